// Code page 437 both ways, and the UTF-8 encoder and decoder.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the code page 437 tables and the UTF-8 routines against fixed values. Single bytes go to
// Unicode and back, then out as UTF-8 of one to three bytes. The decoder tests feed bytes through
// Trace, which turns each step's result into text, so a whole decoding run compares as one string.
TEST(Cp437, KnownGlyphs)
{
    const std::pair<uint8_t, char32_t> cases[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x41, 0x0041}, {0x7F, 0x2302}, {0x81, 0x00FC},
        {0xB0, 0x2591}, {0xC4, 0x2500}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFF, 0x00A0},
    };
    for (auto [byte, u] : cases) EXPECT_EQ(Cp437ToUnicode(byte), u) << int(byte);
}

TEST(Cp437, UpperHalfRoundTripsAndControlGlyphsDoNot)
{
    for (int c = 0; c < 256; c++) {
        uint8_t back = 0;
        bool found = UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(c)), back);
        // Byte 0 is in neither branch: its glyph is U+0020, the same as byte 0x20, so the way back
        // finds a byte, but 0x20 and not 0.
        if (c >= 0x80 || (c >= 0x20 && c < 0x7F)) {
            EXPECT_TRUE(found) << c;
            EXPECT_EQ(back, c) << c;
        } else if (c != 0) {
            EXPECT_FALSE(found) << c; // a smiley must not become a control byte
        }
    }
    uint8_t c;
    // The control code itself passes, although the glyph shown for byte 13 was refused in the loop
    // above.
    EXPECT_TRUE(UnicodeToCp437(U'\r', c));
    EXPECT_EQ(c, '\r');
    EXPECT_FALSE(UnicodeToCp437(0x20AC, c)); // euro
    EXPECT_FALSE(UnicodeToCp437(0x10FFFF, c));
}

TEST(Cp437, Utf8OfBytesAndText)
{
    char out[4];
    ASSERT_EQ(Cp437ToUtf8(0x41, out), 1u);
    EXPECT_EQ(out[0], 'A');
    ASSERT_EQ(Cp437ToUtf8(0x81, out), 2u);
    // No terminator is counted in the returned length, so the string is built from pointer and
    // length.
    EXPECT_EQ(std::string(out, 2), "\xC3\xBC");
    ASSERT_EQ(Cp437ToUtf8(0xDB, out), 3u);
    EXPECT_EQ(std::string(out, 3), "\xE2\x96\x88");
    EXPECT_EQ(Cp437ToUtf8(std::string("J\x81rgen \xC4")), "J\xC3\xBCrgen \xE2\x94\x80");

    EXPECT_EQ(Utf8Encode(0x1F600, out), 4u);
    EXPECT_EQ(std::string(out, 4), "\xF0\x9F\x98\x80");
    // A length of 0 means there is no encoding: a surrogate half, then the first value past
    // U+10FFFF.
    EXPECT_EQ(Utf8Encode(0xD800, out), 0u);
    EXPECT_EQ(Utf8Encode(0x110000, out), 0u);
}

// Feeds bytes one at a time and writes what the decoder said of each.
std::string Trace(const std::string& bytes)
{
    // One decoder lives through the whole string, since it carries an unfinished sequence from
    // byte to byte.
    Utf8Decoder d;
    std::string trace;
    for (size_t i = 0; i < bytes.size(); i++) {
        char32_t ch = 0;
        switch (Utf8Feed(d, static_cast<uint8_t>(bytes[i]), ch)) {
        case Utf8Step::More: trace += "."; break;
        case Utf8Step::Char: trace += "U+" + std::to_string(ch) + " "; break;
        case Utf8Step::Invalid: trace += "! "; break;
        case Utf8Step::Broken:
            trace += "| ";
            // Cancels the loop's increment. For C3 then 'A', 'A' first gives "| " and, fed again,
            // "U+65 ".
            --i;
            break; // the byte is fed again
        }
    }
    return trace + (Utf8Pending(d) ? "pending" : "");
}

TEST(Utf8Decoder, StepByStep)
{
    // Code points appear in decimal, so U+00FC reads 252. E0 80 AF is refused once, at its last
    // byte, but C0 at once, which leaves AF as a second error.
    const std::pair<std::string, std::string> cases[] = {
        {"A", "U+65 "},
        {"\xC3\xBC", ".U+252 "},
        {"\xE2\x94\x80", "..U+9472 "},
        {"\xF0\x9F\x98\x80", "...U+128512 "},
        {"\xC3"
         "A",
         ".| U+65 "},                  // cut short: the next byte stands alone
        {"\x80", "! "},                // stray continuation byte
        {"\xC0\xAF", "! ! "},          // lead of an overlong pair is never valid
        {"\xE0\x80\xAF", "..! "},      // overlong
        {"\xED\xA0\x80", "..! "},      // surrogate
        {"\xF4\x90\x80\x80", "...! "}, // beyond U+10FFFF
        {"\xE2\x94", "..pending"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Trace(in), out);
}

TEST(Utf8Decoder, WholeSequenceAt)
{
    char32_t ch = 0;
    EXPECT_EQ(Utf8DecodeAt("x\xC3\xBCy", 1, ch), 2u);
    EXPECT_EQ(ch, 0xFCu);
    EXPECT_EQ(Utf8DecodeAt("x", 0, ch), 1u);
    // Cut short by the end or by a wrong byte, both give 0.
    EXPECT_EQ(Utf8DecodeAt("\xC3", 0, ch), 0u);
    EXPECT_EQ(Utf8DecodeAt("\xC3(", 0, ch), 0u);
}

} // namespace
