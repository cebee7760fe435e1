// The keys as the door reads them, from either keyboard: an ordinary key is
// its byte, a special key is 0 then its PC scan code (as the BIOS gives it).
#pragma once
#include <cstdint>

// Ordinary keys the door acts on.
constexpr uint8_t KeyBackspace = 8, KeyTab = 9, KeyFormFeed = 12, KeyEnter = 13, KeyEscape = 27, KeyDelete = 127;

// PC scan codes: F1-F10 follow ScanF1; the shifted, Ctrl and Alt function
// keys start at ScanShiftF1, ScanCtrlF1 and ScanAltF1.
enum : uint8_t {
    ScanShiftTab = 0x0F,
    ScanAltD = 0x20,
    ScanF1 = 0x3B,
    ScanF2 = 0x3C,
    ScanF3 = 0x3D,
    ScanF4 = 0x3E,
    ScanF5 = 0x3F,
    ScanF6 = 0x40,
    ScanF7 = 0x41,
    ScanF8 = 0x42,
    ScanF9 = 0x43,
    ScanF10 = 0x44,
    ScanHome = 0x47,
    ScanUp = 0x48,
    ScanPgUp = 0x49,
    ScanLeft = 0x4B,
    ScanRight = 0x4D,
    ScanEnd = 0x4F,
    ScanDown = 0x50,
    ScanPgDn = 0x51,
    ScanIns = 0x52,
    ScanDel = 0x53,
    ScanShiftF1 = 0x54,
    ScanCtrlF1 = 0x5E,
    ScanAltF1 = 0x68,
    ScanCtrlLeft = 0x73,
    ScanCtrlRight = 0x74,
    ScanCtrlEnd = 0x75,
    ScanCtrlPgDn = 0x76,
    ScanCtrlHome = 0x77,
    ScanCtrlPgUp = 0x84,
    ScanF11 = 0x85,
    ScanF12 = 0x86,
};
