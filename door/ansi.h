// Local ANSI emulation: a byte-at-a-time interpreter that turns the door's
// ANSI sequences into operations on the local text window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

void LocalAnsiWrite(const std::string& text);
void LocalAnsiWrite(const char* text, size_t length);
// What reading sequence, the colour sequence of attr (AttrToAnsi), does.
void LocalAnsiColour(uint8_t attr, const std::string& sequence);
void LocalAnsiChar(char c);
void LocalAnsiReset(); // idle state, saved cursor 1,1 (tests)
// Back to the ground state, a sequence in progress dropped: each shown file
// starts there and leaves nothing half-read for the door's own text.
void LocalAnsiGround();
// A shown file's line, the ground state, and the door's line end: CR LF in
// colour 7 on 0 with the colour put back (colourEnd), or a plain CR LF. The
// same as LocalAnsiWrite, LocalAnsiGround and the line end's calls in turn.
void LocalAnsiFileLine(const char* text, size_t length, bool colourEnd);
