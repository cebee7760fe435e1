// The BIOS keyboard as the door sees it: a key-waiting test and a read that
// gives ordinary keys as their byte and special keys as 0 then the PC scan
// code (F1-F10 59-68, Home 71, cursor keys 72/75/77/80, Alt+letters ...).
// Keys come from the sysop's terminal (render.h); tests may push keys. They
// wait in the sysop's share of the one key queue (events.h).
#pragma once
#include <cstdint>
#include <string>

bool KbdKeyWaiting();
uint8_t KbdReadKey(); // blocks (through PlatformIdle) until a key

// Read a line typed on the local keyboard, echoed on the text screen at the
// cursor, with backspace editing; Enter ends it (not included, and not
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

// Tests: a key read or an idle wait with no key queued and no terminal ends
// the program with exit code 97 instead of blocking for ever.
extern bool KbdHaltWhenEmpty;

// Scan codes the door acts on.
enum : uint8_t {
    ScanAltD = 0x20,
    ScanF1 = 0x3B,
    ScanF6 = 0x40,
    ScanF7 = 0x41,
    ScanF9 = 0x43,
    ScanF10 = 0x44,
    ScanHome = 0x47,
    ScanUp = 0x48,
    ScanLeft = 0x4B,
    ScanRight = 0x4D,
    ScanDown = 0x50,
    ScanEnd = 0x4F,
    ScanPgUp = 0x49,
    ScanPgDn = 0x51,
    ScanIns = 0x52,
    ScanDel = 0x53,
};

// The decoder of the sysop terminal's bytes, exposed for tests. Bytes are
// fed as read; complete keys are queued. A lone ESC (or another unfinished
// sequence) waits for more bytes; KbdDecodeTimeout settles it as if the
// short wait after it (30 ms) had passed with nothing more.
void KbdDecodeBytes(const uint8_t* bytes, size_t count);
void KbdDecodeTimeout();
// Input bytes are UTF-8 (the default) or single bytes with 8-bit meta.
void KbdSetUtf8Input(bool utf8);
// Tests: read keys from this descriptor instead of the sysop's terminal
// (-1 goes back to the terminal).
void KbdSetInputFd(int fd);
// The descriptor keys come from now (the test one or the terminal), -1: none.
int KbdInputFd();

// More PC scan codes the decoder gives (F1-F10 follow ScanF1; shifted,
// Ctrl and Alt function keys start at these).
enum : uint8_t {
    ScanShiftF1 = 0x54,
    ScanCtrlF1 = 0x5E,
    ScanAltF1 = 0x68,
    ScanF11 = 0x85,
    ScanF12 = 0x86,
    ScanShiftTab = 0x0F,
    ScanCtrlLeft = 0x73,
    ScanCtrlRight = 0x74,
    ScanCtrlEnd = 0x75,
    ScanCtrlPgDn = 0x76,
    ScanCtrlHome = 0x77,
    ScanCtrlPgUp = 0x84,
};
