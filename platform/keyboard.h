// The BIOS keyboard as the door sees it: a key-waiting test and a read that
// gives ordinary keys as their byte and special keys as 0 then the PC scan
// code (keys.h: F1-F10 59-68, Home 71, cursor keys 72/75/77/80, Alt+letters ...).
// Keys come from the sysop's terminal (the renderer names it); tests may push keys. They
// wait in the sysop's share of the one key queue (events.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/keys.h"

bool KbdKeyWaiting();
uint8_t KbdReadKey(); // waits (idle.cpp) until a key
// The next key without waiting, 0 when none (else as KbdReadKey).
uint8_t KbdTakeKey();

// Read a line typed on the local keyboard (waiting, idle.cpp), echoed on the
// text screen at the cursor, with backspace editing; Enter ends it (not included, and not
// echoed: the cursor stays after the text). Special keys and other control
// keys are ignored.
std::string KbdReadLine(int maxLen = 255);

// Queue keys as if typed on the sysop's keyboard (tests, and the decoder).
void KbdPush(uint8_t key);
void KbdPushSpecial(uint8_t scanCode); // pushes 0 then the scan code
void KbdClear();
// Takes an extended key with this scan code from the type-ahead, wherever it
// waits (the other keys stay, in order); false when none waits.
bool KbdTakeScan(uint8_t scanCode);
// Reads what the sysop's terminal has sent into the queue, without waiting
// (but for the rest of an escape sequence, briefly).
void KbdReadTerminal();
// The kernel step polled the terminal just now: the next KbdKeyWaiting need
// not read it again.
void KbdTerminalLooked();

// Tests: a key read or an idle wait with no key queued and no terminal ends
// the program with exit code 97 instead of blocking for ever.
extern bool KbdHaltWhenEmpty;

// The key decoder with the sysop terminal's keymap (keydecode.h), exposed
// for tests. Bytes are fed as read; complete keys are queued. A lone ESC (or
// another unfinished sequence) waits for more bytes; KbdDecodeTimeout
// settles it as if the short wait after it (30 ms) had passed with nothing
// more.
void KbdDecodeBytes(const uint8_t* bytes, size_t count);
void KbdDecodeTimeout();
// Input bytes are UTF-8 (the default) or single bytes with 8-bit meta.
void KbdSetUtf8Input(bool utf8);
// Tests: read keys from this descriptor instead of the sysop's terminal
// (-1 goes back to the terminal).
void KbdSetInputFd(int fd);
// The descriptor keys come from now (the test one or the terminal), -1: none.
int KbdInputFd();
// The sysop's terminal (the renderer's, -1: none) and whether its keys come
// as UTF-8. A terminal that hung up is not read again until set anew.
void KbdSetTerminal(int fd, bool utf8);
