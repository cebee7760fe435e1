// The directory as a static web page: one card per board, its ANSI
// advertisement drawn from the cells the door's local screen would show.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "lister/listfile.h"
#include "platform/screen.h"

using CellRow = std::array<Cell, ScreenCols>;

// Shows the screen file (a DOS name) as the door shows an advertisement:
// a cleared 80x23 window, the file's lines through the local ANSI
// emulation, nothing after Ctrl-Z. The rows up to the last one with
// anything on it. False when the file cannot be read.
bool RenderAnsiFile(const std::string& dosName, std::vector<CellRow>& rows);

// The rows as HTML: one line element per row, one span per run of cells of
// one attribute (classes fN, bN, blink), every glyph escaped.
std::string CellsToHtml(const std::vector<CellRow>& rows);

// &, <, >, " and ' as entities.
std::string HtmlEscape(const std::string& utf8);

// Writes DIR/index.html for the used slots of table and copies each RIP
// screen to DIR/slot-NNN.rip; only those names are written, each through
// a temporary file renamed into place. The current directory is the door's
// home. False with error set when DIR cannot be made or written.
// Each card shows the listing's address as a telnet:// (or ssh://,
// rlogin://) link and its web address as a link with rel="nofollow noopener".
bool ExportHtml(const ListingTable& table, const std::string& dir, std::string& error, std::vector<std::string>& notes);
