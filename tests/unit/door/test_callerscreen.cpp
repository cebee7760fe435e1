// The caller's screen rules on their own: a full clear homes the cursor, a
// colour reset ends in light grey on black; nothing else changes, however
// the text is cut between sends.
#include "door/callerscreen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives the text as it should go out: `out` when CallerScreenFix reports a change, else the input
// itself. The state comes in by reference because a sequence may begin in one call and end in the
// next.
std::string Fix(CallerScreenState& s, const std::string& text)
{
    std::string out;
    return CallerScreenFix(s, text, out) ? out : text;
}

// Each case takes two routes, CallerScreenFix and CallerScreenAppend, first in one piece and then
// cut in two at each inner position. The five bytes of "\x1b[2JX" are cut at 1 to 4: after ESC,
// the bracket, the digit and the J.
TEST(CallerScreen, Table)
{
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"plain text", "abc\r\n", "abc\r\n"},
        {"full clear homes", "\x1b[2JX", "\x1b[2J\x1b[HX"},
        {"clear with a leading zero", "\x1b[02J", "\x1b[02J\x1b[H"},
        {"other clears unchanged", "\x1b[J\x1b[1J\x1b[0J", "\x1b[J\x1b[1J\x1b[0J"},
        {"the door's colours unchanged", "\x1b[0;1;33;40mA\x1b[0;5;31;47m", "\x1b[0;1;33;40mA\x1b[0;5;31;47m"},
        {"reset alone", "\x1b[0mA", "\x1b[0;37;40mA"},
        {"empty reset", "\x1b[mA", "\x1b[0;37;40mA"},
        {"reset then bright foreground", "\x1b[0;1;33m", "\x1b[0;1;33;40m"},
        {"reset then background", "\x1b[0;44m", "\x1b[0;44;37m"},
        {"colour before the reset counts for nothing", "\x1b[33;44;0m", "\x1b[33;44;0;37;40m"},
        {"empty parameter is a reset", "\x1b[1;;33m", "\x1b[1;;33;40m"},
        {"no reset, no change", "\x1b[1;33m\x1b[44m", "\x1b[1;33m\x1b[44m"},
        {"other sequences unchanged", "\x1b[12;5H\x1b[s\x1b[u\x1b[K\x1b[6n", "\x1b[12;5H\x1b[s\x1b[u\x1b[K\x1b[6n"},
        {"an open query is no clear", "\x1b[!\b \b2J", "\x1b[!\b \b2J"},
        {"ESC inside a sequence starts another", "\x1b[1\x1b[2J", "\x1b[1\x1b[2J\x1b[H"},
        {"ESC ESC [", "\x1b\x1b[0m", "\x1b\x1b[0;37;40m"},
        {"code page 437 bytes pass", "\xc9\xcd\xbb\x1b[2J\xdb", "\xc9\xcd\xbb\x1b[2J\x1b[H\xdb"},
        // Long enough for sequences seen before to be known at one look.
        {"a long text repeating its sequences",
         "\x1b[0;1;33m0123456789abcdef\x1b[0;1;33m0123456789abcdef\x1b[0;1;33;40m0123456789abcdef"
         "\x1b[0;1;33;40m0123456789abcdef\x1b[2J0123456789abcdef\x1b[2J0123456789abcdef\x1b[12;5H0123456789abcdef"
         "\x1b[12;5H0123456789abcdef\x1b[0m0123456789abcdef\x1b[0m0123456789abcdef",
         "\x1b[0;1;33;40m0123456789abcdef\x1b[0;1;33;40m0123456789abcdef\x1b[0;1;33;40m0123456789abcdef"
         "\x1b[0;1;33;40m0123456789abcdef\x1b[2J\x1b[H0123456789abcdef\x1b[2J\x1b[H0123456789abcdef"
         "\x1b[12;5H0123456789abcdef\x1b[12;5H0123456789abcdef\x1b[0;37;40m0123456789abcdef"
         "\x1b[0;37;40m0123456789abcdef"},
    };
    for (const auto& c : cases) {
        // A fresh state for each run: one left over from an earlier text could still stand inside
        // an open sequence and change how the next text is read.
        CallerScreenState whole;
        EXPECT_EQ(Fix(whole, c.in), c.out) << c.name;
        // A block gathered piece by piece gets the same bytes.
        CallerScreenState block;
        // Text already gathered must stay in front, so appending starts from a string that is not
        // empty.
        std::string gathered = "head";
        CallerScreenAppend(block, c.in, gathered);
        EXPECT_EQ(gathered, "head" + c.out) << c.name << ", appended";
        for (size_t cut = 1; cut < c.in.size(); ++cut) {
            // Both pieces go through the same state. With a new one for the second piece, a lone
            // "2J" would pass as plain text and gain no cursor move.
            CallerScreenState s;
            std::string out = Fix(s, c.in.substr(0, cut));
            out += Fix(s, c.in.substr(cut));
            EXPECT_EQ(out, c.out) << c.name << ", cut at " << cut;
            CallerScreenState b;
            std::string appended;
            CallerScreenAppend(b, std::string_view(c.in).substr(0, cut), appended);
            CallerScreenAppend(b, std::string_view(c.in).substr(cut), appended);
            EXPECT_EQ(appended, c.out) << c.name << ", appended, cut at " << cut;
        }
    }
}

TEST(CallerScreen, UnchangedTextIsNotCopied)
{
    CallerScreenState s;
    std::string out = "untouched";
    // The reset already names light grey on black and the other sequence moves the cursor, so
    // nothing needs adding. On false `out` keeps its old content, which is why Fix falls back to
    // its input.
    EXPECT_FALSE(CallerScreenFix(s, "\x1b[0;37;40mabc\x1b[5;1H", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(CallerScreenFix(s, "\x1b[2J", out));
    EXPECT_EQ(out, "\x1b[2J\x1b[H");
}

} // namespace
