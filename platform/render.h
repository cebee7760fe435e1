// Paints the cell screen on the sysop's terminal, and reads the sysop's
// keyboard from it in raw mode. Without a sysop terminal (the door's
// standard I/O is not a terminal, or it is the caller's line) nothing is
// shown and no local key ever arrives.
//
// The terminal's own screen is used, never the alternate one, so what the
// door showed last stays there when it ends; the cursor is then left where
// the door's cursor was. Painting goes through terminfo (ncurses' tinfo):
// only cells that changed are sent.
#pragma once
#include <cstdint>

// Take the sysop's terminal if standard input and output are a terminal and
// not bound to a line. Returns false (and stays headless) otherwise.
// Fails when the terminal is smaller than 80x25; RenderTooSmall() then tells
// that case apart, and RenderReportTooSmall() says so on standard error. The
// door decides once it knows whether that terminal is the caller's line.
bool RenderInit();
bool RenderActive();
bool RenderTooSmall();
void RenderReportTooSmall();

// Paint what changed since the last call; cheap when nothing did.
void RenderFlush();

// Give the terminal back in its original modes (for the command shell, and at
// exit), with the cursor at the door's cursor; RenderResume takes it again and
// repaints everything.
// With keysKept (the protocol driver, which writes on the terminal but reads
// the caller's line) the door still reads the sysop's keys meanwhile: the
// terminal's output is as it was, its input unbuffered and not echoed.
void RenderSuspend(bool keysKept = false);
void RenderResume();
void RenderEnd();

// The renderer tells the keyboard (KbdSetTerminal) the descriptor of the
// sysop's keys while it has the terminal, and whether they come as UTF-8.
