// The two keymaps: the keys a caller's terminal sends, and the many more a
// sysop's xterm, Linux console or rxvt sends.
#include "platform/keydecode.h"

#include "platform/keys.h"

namespace {

using enum KeyIntro;

// VT100 and VT220 keys, as xterm, the Linux console and rxvt send them too.
const KeySequence VtKeys[] = {
    // Letters that end CSI and SS3 alike (xterm, VT100 application mode).
    {Either, 'A', 0, ScanUp},
    {Either, 'B', 0, ScanDown},
    {Either, 'C', 0, ScanRight},
    {Either, 'D', 0, ScanLeft},
    {Either, 'H', 0, ScanHome},
    {Either, 'F', 0, ScanEnd},
    {Either, 'P', 0, ScanF1},
    {Either, 'Q', 0, ScanF2},
    {Either, 'R', 0, ScanF3},
    {Either, 'S', 0, ScanF4},
    // ESC [ n ~ (VT220, xterm, the Linux console, rxvt).
    {Csi, '~', 1, ScanHome},
    {Csi, '~', 2, ScanIns},
    {Csi, '~', 3, ScanDel},
    {Csi, '~', 4, ScanEnd},
    {Csi, '~', 5, ScanPgUp},
    {Csi, '~', 6, ScanPgDn},
    {Csi, '~', 7, ScanHome},
    {Csi, '~', 8, ScanEnd},
    {Csi, '~', 11, ScanF1},
    {Csi, '~', 12, ScanF2},
    {Csi, '~', 13, ScanF3},
    {Csi, '~', 14, ScanF4},
    // The Linux console's F1-F4.
    {Linux, 'A', 0, ScanF1},
    {Linux, 'B', 0, ScanF2},
    {Linux, 'C', 0, ScanF3},
    {Linux, 'D', 0, ScanF4},
};

// The rest of a PC keyboard as the sysop's terminal sends it.
const KeySequence PcKeys[] = {
    {Csi, '~', 15, ScanF5},
    {Csi, '~', 17, ScanF6},
    {Csi, '~', 18, ScanF7},
    {Csi, '~', 19, ScanF8},
    {Csi, '~', 20, ScanF9},
    {Csi, '~', 21, ScanF10},
    {Csi, '~', 23, ScanF11},
    {Csi, '~', 24, ScanF12},
    // Shifted F1-F8 as the Linux console and rxvt send them (F13-F20).
    {Csi, '~', 25, ScanF1, ModShift},
    {Csi, '~', 26, ScanF2, ModShift},
    {Csi, '~', 28, ScanF3, ModShift},
    {Csi, '~', 29, ScanF4, ModShift},
    {Csi, '~', 31, ScanF5, ModShift},
    {Csi, '~', 32, ScanF6, ModShift},
    {Csi, '~', 33, ScanF7, ModShift},
    {Csi, '~', 34, ScanF8, ModShift},
    {Linux, 'E', 0, ScanF5},
    {Csi, 'Z', 0, ScanShiftTab},
    {Ss3, 'M', 0, 0, ModNone, KeyEnter}, // keypad Enter
};

} // namespace

const KeyMap SysopKeyMap = {
    .altKeys = true,
    .lineEnter = false,
    .modifiers = true,
    .cursorReports = false,
    .waitFromStart = true,
    .ctrlFinals = "^@",
    .sequences = {VtKeys, PcKeys},
};

const KeyMap CallerKeyMap = {
    .altKeys = false,
    .lineEnter = true,
    .modifiers = false,
    .cursorReports = true,
    .waitFromStart = false,
    .ctrlFinals = nullptr,
    .sequences = {VtKeys, {}},
};
