// The caller-key decoder: each input fed whole, cut in two at every point,
// and a byte at a time, must give the same keys; gaps just inside and just
// past the quiet time decide between one key and several.
#include <gtest/gtest.h>

#include <string>

#include "door/callerkeys.h"

using namespace std::string_literals;

namespace {

// The quiet time in milliseconds that the tests hand the decoder; the arrival times below are
// counted in the same unit.
constexpr int Quiet = 50;

// Makes keys readable in a failure message: an extended key such as NUL and 0x48 prints as
// "<00>H". The loop uses unsigned char so that bytes from 0x80 up give two hex digits and fit the
// buffer.
std::string Show(const std::string& keys)
{
    std::string out;
    for (unsigned char c : keys) {
        char buf[8];
        snprintf(buf, sizeof buf, c >= 32 && c < 127 ? "%c" : "<%02X>", c);
        out += buf;
    }
    return out;
}

// Pieces arrive at the given times; the sequence is settled long after.
std::string Feed(bool utf8, const std::vector<std::pair<std::string, int64_t>>& pieces)
{
    // One state serves all the pieces, so a sequence begun in one can be finished by the next.
    CallerKeyState s;
    CallerKeysStart(s, utf8, Quiet);
    std::string keys;
    for (const auto& [bytes, at] : pieces)
        CallerKeysDecode(s, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), at, keys);
    // The time has to lie beyond every piece: the longest input has 304 bytes, and at 50 ms each
    // its last one comes at 15150.
    CallerKeysExpire(s, 1000000, keys);
    EXPECT_FALSE(CallerKeysPending(s));
    return keys;
}

// An extended key is a NUL followed by its scan code, so such strings carry the s suffix, without
// which they would end at the first NUL.
struct KeyCase {
    const char* name;
    std::string bytes;
    std::string keys;
    bool utf8 = false;
};

// Cursor and function keys become two-byte keys, while reports and unknown sequences vanish whole.
// A lone ESC is a key once the time runs out, but a cut ESC "[" gives nothing. The LF or NUL after
// a CR belongs to the same Enter, so "\r\r\n" makes two.
const KeyCase Cases[] = {
    {"plain letters", "abc", "abc"},
    {"cursor keys CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", "\0\x48\0\x50\0\x4d\0\x4b"s},
    {"cursor keys SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", "\0\x48\0\x50\0\x4d\0\x4b"s},
    {"cursor key with a modifier", "\x1b[1;5A", "\0\x48"s},
    {"Home End letters", "\x1b[H\x1b[F\x1bOH\x1bOF", "\0\x47\0\x4f\0\x47\0\x4f"s},
    {"tilde keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
     "\0\x47\0\x52\0\x53\0\x4f\0\x49\0\x51\0\x47\0\x4f"s},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", "\0\x3b\0\x3c\0\x3d\0\x3e"s},
    {"F1-F4 tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", "\0\x3b\0\x3c\0\x3d\0\x3e"s},
    {"F1-F4 Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D", "\0\x3b\0\x3c\0\x3d\0\x3e"s},
    {"Linux console F5 dropped", "\x1b[[Ex", "x"},
    {"cursor report dropped", "a\x1b[12;40Rb", "ab"},
    {"DEC cursor report dropped", "\x1b[?12;40;1R", ""},
    {"device attributes dropped", "\x1b[?1;2c\x1b[>0;95;0c", ""},
    {"unknown sequences dropped", "\x1b[5z\x1b[200~\x1b[?25h\x1bOx", ""},
    {"endless parameters dropped, key after kept", "\x1b[" + std::string(300, '1') + "Ax", "x"},
    {"ESC then a key", "\x1bx", "\x1bx"},
    {"two ESCs", "\x1b\x1b", "\x1b\x1b"},
    {"ESC ESC and an arrow", "\x1b\x1b[A", "\x1b\0\x48"s},
    {"lone ESC", "\x1b", "\x1b"},
    {"cut CSI gives nothing", "\x1b[12", ""},
    {"Enter breaks a cut sequence and counts", "\x1b[12;4\r", "\r"},
    {"ESC breaks a cut sequence", "\x1b[1\x1b[B", "\0\x50"s},
    {"DEL is Backspace", "ab\x7f", "ab\b"},
    {"CR LF is one Enter", "\r\n\r\n", "\r\r"},
    {"CR NUL is one Enter", "\r\0x"s, "\rx"},
    {"LF alone stays", "\n", "\n"},
    {"NUL alone is no key", "a\0b"s, "ab"},
    {"CR CR", "\r\r\n", "\r\r"},
    {"high bytes from a CP437 terminal", "\xb0\xdb\x80", "\xb0\xdb\x80"},
    {"UTF-8 box and accent", "\xe2\x96\x91\xc3\xa9", "\xb0\x82", true},
    {"UTF-8 without a CP437 glyph gives nothing", "\xe2\x82\xac\xf0\x9f\x98\x80x", "x", true},
    {"UTF-8 control glyph is no key", "\xe2\x99\xaa", "", true},
    {"invalid UTF-8 dropped", "\xff\xc0\x80\xbfx", "x", true},
    {"cut UTF-8 then ASCII", "\xe2\x96q", "q", true},
    {"UTF-8 lead then ESC", "\xc3\x1b[A", "\0\x48"s, true},
    {"DEL in UTF-8 mode", "\x7f", "\b", true},
};

// The expected keys hold for every way of cutting, because no gap here is longer than the quiet
// time.
TEST(CallerKeys, WholeCutAndByteAtATime)
{
    for (const KeyCase& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(Feed(c.utf8, {{c.bytes, 0}})), Show(c.keys)) << "whole";
        // The second part comes exactly at the quiet time, the last moment that still counts as
        // together. Inputs of one byte have no cut to try.
        for (size_t cut = 1; cut < c.bytes.size(); cut++)
            EXPECT_EQ(Show(Feed(c.utf8, {{c.bytes.substr(0, cut), 0}, {c.bytes.substr(cut), Quiet}})), Show(c.keys))
                << "cut at " << cut;
        // The bytes come 50 ms apart, so ESC "[" A ends at 100. It is still one key, which shows
        // that the time runs from the latest byte and not from the first.
        std::vector<std::pair<std::string, int64_t>> bytes;
        for (size_t i = 0; i < c.bytes.size(); i++)
            bytes.push_back({c.bytes.substr(i, 1), static_cast<int64_t>(i) * Quiet});
        EXPECT_EQ(Show(Feed(c.utf8, bytes)), Show(c.keys)) << "byte at a time";
    }
}

struct GapCase {
    const char* name;
    std::string first, second;
    int gap;
    std::string keys;
    bool utf8 = false;
};

TEST(CallerKeys, GapsAroundTheQuietTime)
{
    // One millisecond decides. After 51 ms an ESC is delivered as a key and "[A" follows as text,
    // while an open ESC "[" is discarded and only the A is left. CR LF is not bound by the time:
    // the LF is dropped even after 500 ms.
    const GapCase cases[] = {
        {"arrow within the time", "\x1b", "[A", Quiet, "\0\x48"s},
        {"ESC then [A too late", "\x1b", "[A", Quiet + 1, "\x1b[A"},
        {"arrow cut late in its parameters", "\x1b[", "A", Quiet + 1, "A"},
        {"report cut late", "\x1b[12;", "40R", Quiet + 1, "40R"},
        {"UTF-8 character within the time", "\xe2\x96", "\x91", Quiet, "\xb0", true},
        {"UTF-8 character cut late", "\xe2\x96", "\x91", Quiet + 1, "", true},
        {"CR LF far apart is still one Enter", "\r", "\n", 10 * Quiet, "\r"},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(Feed(c.utf8, {{c.first, 0}, {c.second, c.gap}})), Show(c.keys));
    }
}

// The deadline is the last byte's time plus the quiet time, 1000 + 50 = 1050, or -1 when nothing
// is waiting. Expiry needs a time past it: at 1050 the ESC still waits, and at 1051 it becomes a
// key.
TEST(CallerKeys, DeadlineAndExpiry)
{
    CallerKeyState s;
    CallerKeysStart(s, false, Quiet);
    std::string keys;
    EXPECT_EQ(CallerKeysDeadline(s), -1);
    const uint8_t esc = 0x1b;
    CallerKeysDecode(s, &esc, 1, 1000, keys);
    EXPECT_TRUE(CallerKeysPending(s));
    EXPECT_EQ(CallerKeysDeadline(s), 1000 + Quiet);
    CallerKeysExpire(s, 1000 + Quiet, keys);
    EXPECT_EQ(keys, "") << "not yet at the deadline";
    CallerKeysExpire(s, 1000 + Quiet + 1, keys);
    EXPECT_EQ(keys, "\x1b");
    EXPECT_EQ(CallerKeysDeadline(s), -1);
}

TEST(CallerKeys, CursorReportIsRecorded)
{
    CallerKeyState s;
    CallerKeysStart(s, false, Quiet);
    std::string keys;
    // Two cursor reports with a device attributes answer between them. Only the two that end in R
    // are counted, and the later one, row 24 and column 80, replaces the first.
    std::string bytes = "\x1b[3;17R\x1b[?1;2c\x1b[24;80R";
    CallerKeysDecode(s, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), 0, keys);
    EXPECT_EQ(keys, "");
    EXPECT_EQ(s.reportCount, 2u);
    EXPECT_EQ(s.reportRow, 24);
    EXPECT_EQ(s.reportColumn, 80);
}

// A slow line needs a longer wait, since at 300 baud a ten-bit character alone takes about 33 ms.
// The other speeds, and 0, give 50.
TEST(CallerKeys, QuietTimeFollowsTheLineSpeed)
{
    struct {
        int baud, ms;
    } cases[] = {{0, 50}, {300, 133}, {1200, 50}, {2400, 50}, {115200, 50}};
    for (auto c : cases) EXPECT_EQ(CallerKeysQuietMs(c.baud), c.ms) << c.baud;
}

TEST(CallerText, Utf8ForTheTerminal)
{
    const struct {
        const char* name;
        std::string text, out;
    } cases[] = {
        {"ASCII as it is", "Hello\r\n", "Hello\r\n"},
        {"upper half as UTF-8", "\xc9\xcd\xbb \xb0\xdb\x82", "\u2554\u2550\u2557 \u2591\u2588\u00e9"},
        {"controls as they are", "\x01\x07\x08\x0c\x7f", "\x01\x07\x08\x0c\x7f"},
        {"escape sequences as they are", "\x1b[0;1;33;40m\xdb\x1b[12;5H\x1b[2J",
         "\x1b[0;1;33;40m\u2588\x1b[12;5H\x1b[2J"},
        {"two-byte escape",
         "\x1b"
         "7\xb0",
         "\x1b"
         "7\u2591"},
        {"high byte breaks a sequence off", "\x1b[1\xb0", "\x1b[1\u2591"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallerTextState whole;
        std::string out;
        CallerTextToUtf8(whole, c.text, out);
        EXPECT_EQ(Show(out), Show(c.out));
        // Cut in two anywhere, the same bytes.
        for (size_t cut = 1; cut < c.text.size(); cut++) {
            // Both halves share one state, so a cut inside an escape sequence is remembered, and
            // both append to the same string.
            CallerTextState s;
            std::string split;
            CallerTextToUtf8(s, c.text.substr(0, cut), split);
            CallerTextToUtf8(s, c.text.substr(cut), split);
            EXPECT_EQ(Show(split), Show(c.out)) << "cut at " << cut;
        }
    }
}

// A round trip over all 128 upper bytes: 0xDB goes out as the three bytes of the full block and
// has to come back from the key decoder as 0xDB. The counter is an int because a byte could never
// pass 0xFF to end the loop.
TEST(CallerText, EveryUpperByteComesBackAsItsKey)
{
    // What the door writes, a UTF-8 terminal types back as the same byte.
    for (int b = 0x80; b <= 0xFF; b++) {
        CallerTextState t;
        std::string utf8;
        CallerTextToUtf8(t, std::string(1, static_cast<char>(b)), utf8);
        EXPECT_EQ(Show(Feed(true, {{utf8, 0}})), Show(std::string(1, static_cast<char>(b)))) << b;
    }
}

} // namespace
