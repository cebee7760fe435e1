// Paints the cell screen on the sysop's terminal with ncurses, and reads the
// sysop's keyboard from it in raw mode. Without a sysop terminal (the door's
// standard I/O is not a terminal, or it is the caller's line) nothing is
// shown and no local key ever arrives.
#pragma once
#include <cstdint>

// Take the sysop's terminal if standard input and output are a terminal and
// not bound to a line. Returns false (and stays headless) otherwise.
// Fails with a message when the terminal is smaller than 80x25.
bool RenderInit();
bool RenderActive();

// Paint what changed since the last call; cheap when nothing did.
void RenderFlush();

// Give the terminal back in its original modes (for the command shell, and at
// exit); RenderResume takes it again and repaints everything.
void RenderSuspend();
void RenderResume();
void RenderEnd();

// File descriptor to poll for sysop keys, or -1 when headless.
int RenderKeyFd();

// Code page 437 byte to the Unicode character shown for it.
char32_t Cp437ToUnicode(uint8_t c);
