// The BIOS keyboard as the door sees it: a key-waiting test and a read that
// gives ordinary keys as their byte and special keys as 0 then the PC scan
// code (F1-F10 59-68, Home 71, cursor keys 72/75/77/80, Alt+letters ...).
// Keys come from the sysop's terminal (render.h); tests may push keys.
#pragma once
#include <cstdint>
#include <string>

bool KbdKeyWaiting();
uint8_t KbdReadKey();          // blocks (through PlatformIdle) until a key

// Read a line typed on the local keyboard, echoed on the text screen at the
// cursor, with backspace editing; Enter ends it (not included).
std::string KbdReadLine(int maxLen = 255);

// Queue keys as if typed on the sysop's keyboard (tests, and the decoder).
void KbdPush(uint8_t key);
void KbdPushSpecial(uint8_t scanCode);   // pushes 0 then the scan code
void KbdClear();

// Tests: a key read or an idle wait with no key queued and no terminal ends
// the program with exit code 97 instead of blocking for ever.
extern bool KbdHaltWhenEmpty;

// Scan codes the door acts on.
enum : uint8_t {
    ScanAltD = 0x20, ScanF1 = 0x3B, ScanF6 = 0x40, ScanF7 = 0x41, ScanF9 = 0x43,
    ScanF10 = 0x44, ScanHome = 0x47, ScanUp = 0x48, ScanLeft = 0x4B,
    ScanRight = 0x4D, ScanDown = 0x50, ScanEnd = 0x4F, ScanPgUp = 0x49, ScanPgDn = 0x51,
    ScanIns = 0x52, ScanDel = 0x53,
};
