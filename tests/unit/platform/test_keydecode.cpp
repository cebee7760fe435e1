// The key decoder with both keymaps: every sequence fed whole, cut in two at
// every point and a byte at a time within its wait gives the same keys; a
// wait that runs out between two pieces settles what came before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "platform/keys.h"

using namespace std::string_literals;

namespace {

// A sequence is overdue exactly this many ms after its ESC: a byte at 29 still belongs to it, one
// at 30 does not.
constexpr int SysopWait = 30;  // the whole sequence, from its ESC
// A gap of exactly this length is still in time; the sequence is overdue one ms later, at 51.
constexpr int CallerQuiet = 50; // each gap inside it

std::string Show(const std::string& keys)
{
    std::string out;
    for (unsigned char c : keys) {
        char buf[8];
        // The space and all control and high bytes come out as hex, so ESC [ A shows as <1B>[A.
        // The unsigned loop variable keeps a byte such as 0xE4 from turning negative here.
        snprintf(buf, sizeof buf, c > 32 && c < 127 ? "%c" : "<%02X>", c);
        out += buf;
    }
    return out;
}

struct Piece {
    std::string bytes;
    // In ms on a time line the test makes up; no real clock is read.
    int64_t at;
};

// Pieces read at their times, as a reader does: an overdue sequence is
// settled before the bytes that came after it; at the end all is settled.
std::string Decode(const KeyMap& map, bool utf8, const std::vector<Piece>& pieces)
{
    KeyDecoder s;
    // The keymap is recognised by its address, so callers must pass the global object itself and
    // not a copy.
    KeyDecoderStart(s, utf8, &map == &SysopKeyMap ? SysopWait : CallerQuiet);
    std::string keys;
    for (const Piece& p : pieces) {
        KeyDecoderTimeout(s, map, p.at, keys);
        for (char c : p.bytes) KeyDecoderFeed(s, map, static_cast<uint8_t>(c), p.at, keys);
    }
    KeyDecoderSettle(s, map, keys);
    EXPECT_FALSE(KeyDecoderPending(s));
    return keys;
}

std::string Ext(uint8_t scan)
{
    // The s suffix keeps the zero byte; made from a plain "\0" the string would start out empty.
    return "\0"s + static_cast<char>(scan);
}

struct Row {
    const char* name;
    std::string bytes;
    std::string sysop, caller; // the keys each keymap gives
    bool utf8 = false;
};

// The caller's keymap takes fewer sequences: Ctrl+Up is just Up and F5 gives nothing. For the
// sysop a high byte that is not part of a valid character counts as Alt plus its low seven bits,
// if there is such a key: 0xC3 holds C, hence Ext(0x2E), and 0xFF holds DEL, hence Ext(0x0E),
// while 0xFE stays as it is.
const Row Rows[] = {
    {"letters", "ab", "ab", "ab"},
    {"DEL is Backspace", "\x7f", "\b", "\b"},
    {"CR LF", "\r\n", "\r\n", "\r"},
    {"lone ESC", "\x1b", "\x1b", "\x1b"},
    {"two ESCs", "\x1b\x1b", "\x1b\x1b", "\x1b\x1b"},
    {"ESC and a letter", "\x1b" "d", Ext(ScanAltD), "\x1b" "d"},
    {"ESC and Enter", "\x1b\r", Ext(0x1C), "\x1b\r"},
    {"ESC and a control key", "\x1b\x01", "\x1b\x01", "\x1b\x01"},
    {"ESC [ alone", "\x1b[", Ext(0x1A), ""},
    {"ESC O alone", "\x1bO", Ext(0x18), ""},
    {"Up", "\x1b[A", Ext(ScanUp), Ext(ScanUp)},
    {"Up, application mode", "\x1bOA", Ext(ScanUp), Ext(ScanUp)},
    {"Ctrl+Up", "\x1b[1;5A", Ext(0x8D), Ext(ScanUp)},
    {"Ctrl+Up, short form", "\x1b[5A", Ext(0x8D), Ext(ScanUp)},
    {"Alt+End", "\x1b[1;3F", Ext(0x9F), Ext(ScanEnd)},
    {"Ctrl+F1, SS3", "\x1bO5P", Ext(ScanCtrlF1), Ext(ScanF1)},
    {"F1, VT220", "\x1b[11~", Ext(ScanF1), Ext(ScanF1)},
    {"Alt+F1, VT220", "\x1b[11;3~", Ext(ScanAltF1), Ext(ScanF1)},
    {"Del", "\x1b[3~", Ext(ScanDel), Ext(ScanDel)},
    {"Ctrl+PgDn", "\x1b[6;5~", Ext(ScanCtrlPgDn), Ext(ScanPgDn)},
    {"F5", "\x1b[15~", Ext(ScanF5), ""},
    {"F10", "\x1b[21~", Ext(ScanF10), ""},
    {"Shift+F11", "\x1b[23;2~", Ext(0x87), ""},
    {"Ctrl+F12", "\x1b[24;5~", Ext(0x8A), ""},
    {"Shift+F8 on the console", "\x1b[34~", Ext(ScanShiftF1 + 7), ""},
    {"Ctrl+Del, rxvt", "\x1b[3^", Ext(0x93), ""},
    {"Ctrl+Ins, rxvt", "\x1b[2@", Ext(0x92), ""},
    {"Shift+Tab", "\x1b[Z", Ext(ScanShiftTab), ""},
    {"keypad Enter", "\x1bOM", "\r", ""},
    {"linux console F1", "\x1b[[A", Ext(ScanF1), Ext(ScanF1)},
    {"linux console F5", "\x1b[[E", Ext(ScanF5), ""},
    {"linux console, no such key", "\x1b[[Hx", "x", "x"},
    {"F3 by SS3", "\x1bOR", Ext(ScanF3), Ext(ScanF3)},
    {"CSI R: Shift+F3, or a cursor report", "\x1b[1;2R", Ext(ScanShiftF1 + 2), ""},
    {"device attributes", "\x1b[?1;2c", "", ""},
    {"unknown key number", "\x1b[99~x", "x", "x"},
    {"parameters too long to keep", "\x1b[" + std::string(20, '1') + "Ax", "x", "x"},
    {"Enter breaks a sequence off and counts", "a\x1b[12;4\rb", "a\rb", "a\rb"},
    {"ESC breaks a sequence off", "\x1b[1\x1b[B", Ext(ScanDown), Ext(ScanDown)},
    {"high bytes, single-byte terminal", "\xe4\xb1\xa0", Ext(ScanAltD) + Ext(0x78) + "\xa0", "\xe4\xb1\xa0"},
    {"UTF-8 letter", "\xc3\xa4", "\x84", "\x84", true},
    {"UTF-8 box drawing", "\xe2\x95\x90", "\xcd", "\xcd", true},
    {"UTF-8 outside code page 437", "\xe2\x82\xac", "", "", true},
    {"UTF-8 Latin-1 letter code page 437 lacks", "\xc3\xa3", Ext(0x2E), "", true},
    {"UTF-8 lead alone", "\xe4", Ext(ScanAltD), "", true},
    {"UTF-8 lead then ESC", "\xc3\x1b[A", Ext(0x2E) + Ext(ScanUp), Ext(ScanUp), true},
    {"not UTF-8", "\xfe\xffx", "\xfe" + Ext(0x0E) + "x", "x", true},
};

TEST(KeyDecoder, EveryCutWithinTheWaitGivesTheSameKeys)
{
    for (const Row& r : Rows) {
        for (const KeyMap* map : {&SysopKeyMap, &CallerKeyMap}) {
            const bool sysop = map == &SysopKeyMap;
            SCOPED_TRACE(std::string(r.name) + (sysop ? ", sysop" : ", caller"));
            const std::string want = Show(sysop ? r.sysop : r.caller);
            EXPECT_EQ(Show(Decode(*map, r.utf8, {{r.bytes, 0}})), want) << "whole";
            // The sysop's whole sequence comes within its wait; each of the
            // caller's gaps may take the whole quiet time.
            const int64_t late = sysop ? SysopWait - 1 : CallerQuiet;
            // Runs from 1 to one below the size, so neither piece is empty; a one-byte row has no
            // cut.
            for (size_t cut = 1; cut < r.bytes.size(); cut++)
                EXPECT_EQ(Show(Decode(*map, r.utf8, {{r.bytes.substr(0, cut), 0}, {r.bytes.substr(cut), late}})), want)
                    << "cut at " << cut;
            std::vector<Piece> bytes;
            // The sysop's bytes come 1 ms apart, so a sequence in the table may have at most 30
            // bytes before its last one is overdue; the longest row has 24. The caller's come a
            // full quiet time apart.
            for (size_t i = 0; i < r.bytes.size(); i++)
                bytes.push_back({r.bytes.substr(i, 1), static_cast<int64_t>(i) * (sysop ? 1 : CallerQuiet)});
            EXPECT_EQ(Show(Decode(*map, r.utf8, bytes)), want) << "byte at a time";
        }
    }
}

TEST(KeyDecoder, WaitRunningOutBetweenPieces)
{
    const struct {
        const char* name;
        // A reference, because Decode tells the keymaps apart by address: a copy of SysopKeyMap
        // would run with the caller's wait.
        const KeyMap& map;
        std::vector<Piece> pieces;
        std::string keys;
        bool utf8 = false;
    } cases[] = {
        {"sysop: the rest just in time", SysopKeyMap, {{"\x1b", 0}, {"[", 20}, {"A", SysopWait - 1}}, Ext(ScanUp)},
        {"sysop: ESC, then too late", SysopKeyMap, {{"\x1b", 0}, {"[A", SysopWait}}, "\x1b[A"},
        // The wait runs from the ESC, however short the last gap.
        {"sysop: ESC [ then too late", SysopKeyMap, {{"\x1b", 0}, {"[", 20}, {"A", SysopWait}}, Ext(0x1A) + "A"},
        {"sysop: cut UTF-8", SysopKeyMap, {{"\xc3", 0}, {"\xa4", SysopWait}}, Ext(0x2E) + "\xa4", true},
        {"sysop: cut parameters", SysopKeyMap, {{"\x1b[1", 0}, {"5~", SysopWait}}, "5~"},
        {"caller: every gap within the time", CallerKeyMap, {{"\x1b", 0}, {"[", 50}, {"1", 100}, {"~", 150}},
         Ext(ScanHome)},
        {"caller: ESC, then too late", CallerKeyMap, {{"\x1b", 0}, {"[A", CallerQuiet + 1}}, "\x1b[A"},
        {"caller: cut parameters", CallerKeyMap, {{"\x1b[12;", 0}, {"40R", CallerQuiet + 1}}, "40R"},
        {"caller: cut UTF-8", CallerKeyMap, {{"\xe2\x96", 0}, {"\x91", CallerQuiet + 1}}, "", true},
        {"caller: CR and LF far apart", CallerKeyMap, {{"\r", 0}, {"\n", 10 * CallerQuiet}}, "\r"},
    };
    // Bytes that come too late are ordinary keys. In "sysop: cut parameters" ESC [ 1 is given up
    // without a key at 30, and 5~ then counts as two typed characters. The LF after a CR is
    // dropped even 500 ms later, so that rule does not hang on the wait.
    for (const auto& c : cases) EXPECT_EQ(Show(Decode(c.map, c.utf8, c.pieces)), Show(c.keys)) << c.name;
}

TEST(KeyDecoder, DeadlineOfEachKeymap)
{
    const uint8_t bytes[] = {0x1b, '[', '1'};
    KeyDecoder sysop, caller;
    KeyDecoderStart(sysop, false, SysopWait);
    KeyDecoderStart(caller, false, CallerQuiet);
    std::string keys;
    // -1 means that no sequence is pending and there is no time to wait for.
    EXPECT_EQ(KeyDecoderDeadline(sysop, SysopKeyMap), -1);
    for (int i = 0; i < 3; i++) {
        // The three bytes come at 1000, 1010 and 1020. The sysop's deadline counts from the first,
        // 1000 + 30 = 1030, the caller's from the last, 1020 + 50 + 1 = 1071.
        KeyDecoderFeed(sysop, SysopKeyMap, bytes[i], 1000 + 10 * i, keys);
        KeyDecoderFeed(caller, CallerKeyMap, bytes[i], 1000 + 10 * i, keys);
    }
    EXPECT_EQ(KeyDecoderDeadline(sysop, SysopKeyMap), 1000 + SysopWait);
    EXPECT_EQ(KeyDecoderDeadline(caller, CallerKeyMap), 1020 + CallerQuiet + 1);
    // 1029 is too early and 1030 settles it; for the caller the same step lies between 1070 and
    // 1071.
    KeyDecoderTimeout(sysop, SysopKeyMap, 1000 + SysopWait - 1, keys);
    EXPECT_TRUE(KeyDecoderPending(sysop));
    KeyDecoderTimeout(sysop, SysopKeyMap, 1000 + SysopWait, keys);
    EXPECT_FALSE(KeyDecoderPending(sysop));
    KeyDecoderTimeout(caller, CallerKeyMap, 1020 + CallerQuiet, keys);
    EXPECT_TRUE(KeyDecoderPending(caller));
    KeyDecoderTimeout(caller, CallerKeyMap, 1020 + CallerQuiet + 1, keys);
    EXPECT_FALSE(KeyDecoderPending(caller));
    // Both decoders append to the same string, so this shows that neither gives a key for an
    // unfinished ESC [ 1.
    EXPECT_EQ(keys, "");
}

TEST(KeyDecoder, CursorReportsOnlyWithTheCallersKeymap)
{
    const std::string bytes = "\x1b[3;17R\x1b[?24;80;1R";
    for (const KeyMap* map : {&SysopKeyMap, &CallerKeyMap}) {
        KeyDecoder s;
        KeyDecoderStart(s, false, CallerQuiet);
        std::string keys;
        // All bytes carry time 0, so no wait can run out and both keymaps can use the same one.
        for (char c : bytes) KeyDecoderFeed(s, *map, static_cast<uint8_t>(c), 0, keys);
        if (map == &CallerKeyMap) {
            // Each report adds to the count, while row and column keep the last one: 24 and 80,
            // not 3 and 17.
            EXPECT_EQ(s.reportCount, 2u);
            EXPECT_EQ(s.reportRow, 24);
            EXPECT_EQ(s.reportColumn, 80); // DEC's form: row, column, page
        } else {
            EXPECT_EQ(s.reportCount, 0u);
        }
    }
}

} // namespace
