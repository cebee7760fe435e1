// The local ANSI interpreter against the cell screen: cursor, attribute and
// cells after each sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "door/ansi.h"
#include "door/console.h"
#include "platform/screen.h"
#include "tests/unit/door/screen_support.h"

namespace {

// The parser alone: bytes in, what it hands the writer out, one event a
// line. Text that follows text is one event: a run cut by a piece's end, or
// by a writer that takes only part of it (this one takes five glyphs).
std::string events;
// True while the last line in events is a text event. It must be cleared together with events:
// with events empty and this still true, Event would pop a character from an empty string.
bool lastWasText = false;

// Appends one line to events, or extends the last one when text follows text. The join drops the
// newline and writes the new glyphs and a newline: "Hello", ", wor" and "ld" end as the single
// line "text Hello, world".
void Event(const std::string& kind, const std::string& what)
{
    if (kind == "text" && lastWasText) {
        events.pop_back();
        events += what + "\n";
        return;
    }
    lastWasText = kind == "text";
    events += kind + " " + what + "\n";
}

// Takes the leading glyphs up to a control byte or DEL, at most five, and returns how many it
// took, so the parser has to offer the rest again. Bytes from 0x80 up count as glyphs. A call that
// starts at a control byte after another control would log an empty text event and fail the case.
size_t RecordText(const uint8_t* glyphs, size_t count)
{
    size_t n = 0;
    while (n < count && n < 5 && glyphs[n] >= 0x20 && glyphs[n] != 0x7F) ++n;
    Event("text", std::string(reinterpret_cast<const char*>(glyphs), n));
    return n;
}

// Logs the byte as a decimal number, so CR reads as 13 and DEL as 127.
void RecordControl(uint8_t c)
{
    Event("control", std::to_string(c));
}

// The bytes include the ESC itself: ESC X comes with length 2, while the first ESC of ESC ESC
// comes alone with length 1.
void RecordEscape(const uint8_t* bytes, size_t length)
{
    Event("escape", std::string(reinterpret_cast<const char*>(bytes), length));
}

// The parameters come without ESC and "[". With none the event keeps both blanks, which is why the
// bare K is expected as "csi", two blanks and "K".
void RecordCsi(const uint8_t* params, size_t length, uint8_t final)
{
    Event("csi", std::string(reinterpret_cast<const char*>(params), length) + " " + static_cast<char>(final));
}

// The functions are matched to the writer's members by position, so their order here has to follow
// the struct.
const AnsiWriter Recorder = {RecordText, RecordControl, RecordEscape, RecordCsi};

// Compares the log of events for each input, cut into pieces of several sizes. Since Event joins
// neighbouring text, the expected log is the same for each size.
TEST(AnsiParser, HandsTextControlsAndWholeSequences)
{
    struct Case {
        const char* name;
        std::string input;
        std::string events;
    };
    // Strings holding a NUL need an explicit length, or they would end at it. The long case sends
    // 300 digits and expects 253 of them to be kept, with the final byte still recognised after
    // the lost ones.
    const Case cases[] = {
        {"text in runs the writer takes", "Hello, world", "text Hello, world\n"},
        {"controls one by one, DEL too", "a\r\n\x07\x7f\tb",
         "text a\ncontrol 13\ncontrol 10\ncontrol 7\ncontrol 127\ncontrol 9\ntext b\n"},
        {"NUL and high bytes", std::string("\0\xdb\x80", 3), "control 0\ntext \xdb\x80\n"},
        {"a colour sequence", "\x1b[0;1;31mX", "csi 0;1;31 m\ntext X\n"},
        {"bare finals", "\x1b[K\x1b[m", "csi  K\ncsi  m\n"},
        {"a semicolon first is the final", "\x1b[;5H", "csi  ;\ntext 5H\n"},
        {"a control byte ends the parameters", "\x1b[12\rx", "csi 12 \r\ntext x\n"},
        {"ESC and a byte that starts no CSI", "\x1bXy", "escape \x1bX\ntext y\n"},
        {"ESC ESC: the second begins the sequence", "\x1b\x1b[2J", "escape \x1b\ncsi 2 J\n"},
        {"ESC and a control", "\x1b\r", "escape \x1b\r\n"},
        {"parameters beyond 253 are lost", "\x1b[" + std::string(300, '1') + "m", "csi " + std::string(253, '1') + " m\n"},
        {"an open sequence hands nothing yet", "ab\x1b[1;3", "text ab\n"},
    };
    for (const Case& c : cases) {
        // The whole input in one call, then pieces of 1, 2 and 7 bytes, so that cuts fall after
        // ESC, after "[" and among the parameters.
        for (size_t piece : {c.input.size(), size_t{1}, size_t{2}, size_t{7}}) {
            // One parser lives through all the pieces of an input, because it carries the open
            // sequence from call to call. A new one for each size keeps an unfinished sequence out
            // of the next run.
            AnsiParser parser;
            events.clear();
            lastWasText = false;
            for (size_t i = 0; i < c.input.size(); i += piece) {
                const std::string part = c.input.substr(i, piece);
                AnsiParse(parser, Recorder, reinterpret_cast<const uint8_t*>(part.data()), part.size());
            }
            EXPECT_EQ(events, c.events) << c.name << ", pieces of " << piece;
        }
    }
}

// Columns and rows are 1-based and relative to the window, as GotoXY and WhereX count them. The
// sequence itself gives the row first, so "12;5H" is expected as column 5, row 12.
struct MoveCase {
    const char* name;
    int startCol, startRow;
    std::string input;
    int col, row;
};

TEST(LocalAnsi, CursorMoves)
{
    // A move that would leave the window is dropped whole and not clamped: up 30 from row 12 stays
    // on row 12. Parameters wrap at 16 bits, so 65537 becomes 1. Tab stops lie at columns 1, 9, 17
    // and so on, and a tab at column 80 goes on to column 1 of the next row.
    const MoveCase cases[] = {
        {"row;col H", 1, 1, "\x1b[12;5H", 5, 12},
        {"row only H", 10, 10, "\x1b[5H", 1, 5},
        {"bare H homes", 10, 10, "\x1b[H", 1, 1},
        {"F is H", 10, 10, "\x1b[3;4F", 4, 3},
        {"bare F homes", 10, 10, "\x1b[F", 1, 1},
        {"row; without column does nothing", 10, 10, "\x1b[5;H", 10, 10},
        {"position outside the window ignored", 10, 10, "\x1b[24;1H", 10, 10},
        {"column 81 ignored", 10, 10, "\x1b[3;81H", 10, 10},
        {"16-bit parameter wraps", 10, 10, "\x1b[65537;2H", 2, 1},
        {"up 3", 7, 12, "\x1b[3A", 7, 9},
        {"up 30 leaves the window: ignored", 7, 12, "\x1b[30A", 7, 12},
        {"down 2", 7, 12, "\x1b[2B", 7, 14},
        {"right 4", 7, 12, "\x1b[4C", 11, 12},
        {"left 6", 7, 12, "\x1b[6D", 1, 12},
        {"short up", 7, 12, "\x1b[A", 7, 11},
        {"short down", 7, 12, "\x1b[B", 7, 13},
        {"short right", 7, 12, "\x1b[C", 8, 12},
        {"short left", 7, 12, "\x1b[D", 6, 12},
        {"short up at row 1 ignored", 7, 1, "\x1b[A", 7, 1},
        {"short down at row 23 ignored", 7, 23, "\x1b[B", 7, 23},
        {"restore before any save", 30, 20, "\x1b[u", 1, 1},
        {"save, move, restore", 30, 20, "\x1b[s\x1b[2;2H\x1b[u", 30, 20},
        {"ESC ESC starts a new sequence", 1, 1, "\x1b\x1b[5H", 1, 5},
        {"2J homes", 30, 20, "\x1b[2J", 1, 1},
        {"1J does nothing", 30, 20, "\x1b[1J", 30, 20},
        {"0J does nothing", 30, 20, "\x1b[J", 30, 20},
        {"form feed homes", 30, 20, "\x0c", 1, 1},
        {"NUL ignored", 30, 20, std::string(1, '\0'), 30, 20},
        {"lowercase f dropped", 10, 10, "\x1b[f", 10, 10},
        {"unknown final after parameters", 10, 10, "\x1b[5;5z", 10, 10},
        {"tab at 1", 1, 3, "\t", 9, 3},
        {"tab at 8", 8, 3, "\t", 9, 3},
        {"tab at 9", 9, 3, "\t", 17, 3},
        {"tab at 80 wraps to the next row", 80, 3, "\t", 1, 4},
        {"backspace at 1 nothing", 1, 3, "\b", 1, 3},
        {"backspace at 10", 10, 3, "\b", 9, 3},
        {"DEL at 10", 10, 3, "\x7f", 9, 3},
        {"CR LF", 10, 3, "\r\n", 1, 4},
    };
    for (const MoveCase& c : cases) {
        // The reset comes before GotoXY, so each case starts from its own position with no
        // sequence left open by the case before.
        FreshWindow();
        GotoXY(c.startCol, c.startRow);
        LocalAnsiWrite(c.input);
        EXPECT_EQ(WhereX(), c.col) << c.name;
        EXPECT_EQ(WhereY(), c.row) << c.name;
    }
}

// The attribute byte holds blink in bit 7, the background in bits 4-6, bright in bit 3 and the
// foreground in bits 0-2.
struct ColourCase {
    const char* name;
    uint8_t startAttr;
    std::string input;
    uint8_t attr;
};

TEST(LocalAnsi, Colours)
{
    // Parameters apply from left to right. For "0;5;31;47" the reset gives 0x07, blink 0x87, red
    // 0x84 and the grey background 0xF4. An empty parameter counts as 0, so "1;;33" loses its
    // bright and ends at 0x06, while a bare m changes nothing.
    const ColourCase cases[] = {
        {"bright yellow on black", 0x1F, "\x1b[0;1;33;40m", 0x0E},
        {"blink red on grey", 0x07, "\x1b[0;5;31;47m", 0xF4},
        {"empty parameter resets", 0x07, "\x1b[1;;33m", 0x06},
        {"bare m has no effect", 0x1F, "\x1b[m", 0x1F},
        {"foreground keeps bright and background", 0x9E, "\x1b[34m", 0x99},
        {"background keeps foreground and blink", 0x8E, "\x1b[46m", 0xBE},
        {"unknown parameters ignored", 0x1F, "\x1b[4;7;39m", 0x1F},
        {"reset alone", 0xFF, "\x1b[0m", 0x07},
        {"split sequence", 0x07, "\x1b[1", 0x07},
    };
    for (const ColourCase& c : cases) {
        FreshWindow();
        // Set after FreshWindow, which puts the attribute back to 7.
        TextAttr = c.startAttr;
        LocalAnsiWrite(c.input);
        EXPECT_EQ(TextAttr, c.attr) << c.name;
    }
}

// The interpreter keeps an open sequence between writes, and nothing takes effect until the final
// byte arrives.
TEST(LocalAnsi, SequenceSplitAcrossWritesActsAsOne)
{
    FreshWindow();
    LocalAnsiWrite("\x1b[1");
    EXPECT_EQ(TextAttr, 0x07);
    LocalAnsiWrite(";31m");
    // Bright and red applied to 0x07 give 0x0F and then 0x0C.
    EXPECT_EQ(TextAttr, 0x0C);
    LocalAnsiWrite("\x1b");
    LocalAnsiWrite("[");
    LocalAnsiWrite("12;");
    LocalAnsiWrite("5H");
    EXPECT_EQ(WhereX(), 5);
    EXPECT_EQ(WhereY(), 12);
    // The split bytes were all read as sequences, so none of them reached the first row as a
    // glyph.
    EXPECT_EQ(RowText(1, 1, 3), "   ");
}

// Covers which bytes of broken or unknown sequences are shown and which vanish.
TEST(LocalAnsi, TextAndGlyphs)
{
    struct Case {
        const char* name;
        std::string input;
        std::string row1;
    };
    // After ESC "[" a byte that is not a digit ends the sequence at once, so "?" is dropped and
    // "7h" is left as plain text. A control byte straight after ESC is drawn as a glyph: the tab
    // in ESC, tab, "!" does not move the cursor.
    const Case cases[] = {
        {"plain text", "Hello", "Hello"},
        {"ESC X shows both", "\x1bX", "\x1bX"},
        {"ESC then a control byte goes straight to the screen", "\x1b\x09!", "\x1b\x09!"},
        {"ESC ESC shows one ESC glyph", "\x1b\x1b[1mA",
         "\x1b"
         "A"},
        {"unknown after ESC [ dropped, rest shown", "\x1b[?7h", "7h"},
        {"ESC [ ! dropped", "\x1b[!x", "x"},
        {"ESC [ ; dropped", "\x1b[;5Hx", "5Hx"},
        {"backspace erases", "abc\b", "ab "},
        {"tab writes blanks", "a\tb", "a       b"},
    };
    for (const Case& c : cases) {
        FreshWindow();
        // Row 1 is filled with dots, so a blank written by a tab or a backspace can be told from a
        // cell that was never touched.
        std::fill(&ScreenCells[0][0], &ScreenCells[0][0] + 80, Cell{'.', 7});
        LocalAnsiWrite(c.input);
        EXPECT_EQ(RowText(1, 1, static_cast<int>(c.row1.size())), c.row1) << c.name;
    }
}

TEST(LocalAnsi, BackspaceBlanksTheCellLeftOfTheCursor)
{
    FreshWindow();
    GotoXY(1, 3);
    LocalAnsiWrite("ABCDEFGHIJ");
    EXPECT_EQ(WhereX(), 11);
    GotoXY(10, 3);
    LocalAnsiWrite("\b");
    EXPECT_EQ(RowText(3, 8, 3), "H J");
    EXPECT_EQ(WhereX(), 9);
}

// Checks that a clear stays within rows 1-23 and that blanks take the current attribute, not the
// one the text had.
TEST(LocalAnsi, ClearsKeepTheStatusRowsAndUseTheAttribute)
{
    FreshWindow();
    // Row 24 lies just below the window. This cell acts as a marker that clears and scrolls must
    // leave alone.
    ScreenCells[23][0] = Cell{'S', 0x70};
    for (int row = 1; row <= 23; ++row) {
        GotoXY(1, row);
        LocalAnsiWrite(std::string(80, 'x'));
    }
    // Differs from the attribute the x's were written in, so the check on the last window cell
    // shows that the clear used the new one.
    TextAttr = 0x1F;
    LocalAnsiWrite("\x1b[1J");
    EXPECT_EQ(ScreenCells[5][5].ch, 'x');
    LocalAnsiWrite("\x1b[2J");
    EXPECT_EQ(ScreenCells[0][0].ch, ' ');
    EXPECT_EQ(ScreenCells[22][79].ch, ' ');
    EXPECT_EQ(ScreenCells[22][79].attr, 0x1F);
    EXPECT_EQ(ScreenCells[23][0].ch, 'S');

    GotoXY(1, 4);
    LocalAnsiWrite("abcdef");
    GotoXY(3, 4);
    // Erases from the cursor to the end of the row and leaves the cursor at column 3, so "ab"
    // survives.
    LocalAnsiWrite("\x1b[K");
    EXPECT_EQ(RowText(4, 1, 6), "ab    ");
    EXPECT_EQ(WhereX(), 3);

    // A form feed clears the window as 2J does, and it too keeps the marker on row 24.
    LocalAnsiWrite("zz\x0c");
    EXPECT_EQ(RowText(4, 1, 2), "  ");
    EXPECT_EQ(ScreenCells[23][0].ch, 'S');
}

// Bright green on blue is 0x0A plus 0x10, or 0x1A. The N after the reset shows that a later
// sequence does not recolour cells already written.
TEST(LocalAnsi, TextIsWrittenInTheAttributeOfTheColourSequence)
{
    FreshWindow();
    LocalAnsiWrite("\x1b[0;1;32;44mG\x1b[0mN");
    EXPECT_EQ(ScreenCells[0][0].ch, 'G');
    EXPECT_EQ(ScreenCells[0][0].attr, 0x1A);
    EXPECT_EQ(ScreenCells[0][1].attr, 0x07);
}

TEST(LocalAnsi, ParametersBeyond255CharactersAreLost)
{
    FreshWindow();
    // A start other than 0x07 makes the reset visible. The zeros that fit read as one parameter of
    // 0; had the ";1" been kept, the result would be 0x0F.
    TextAttr = 0x1F;
    // ESC "[" and 253 zeros fill the sequence; ";1" no longer fits.
    LocalAnsiWrite("\x1b[" + std::string(260, '0') + ";1mA");
    EXPECT_EQ(TextAttr, 0x07);
    EXPECT_EQ(ScreenCells[0][0].ch, 'A');
    // The cursor moved by one cell only, so the surplus parameter bytes were swallowed and not
    // shown as text.
    EXPECT_EQ(WhereX(), 2);
}

// The line feed on row 23 moves "bottom" up to row 22 and pushes "top" off row 1. The marker on
// row 24 must stay where it is.
TEST(LocalAnsi, LineFeedOnTheLastWindowRowScrollsOnlyTheWindow)
{
    FreshWindow();
    ScreenCells[23][0] = Cell{'S', 0x70};
    LocalAnsiWrite("top");
    GotoXY(1, 23);
    LocalAnsiWrite("bottom\r\n");
    EXPECT_EQ(WhereY(), 23);
    EXPECT_EQ(RowText(22, 1, 6), "bottom");
    EXPECT_EQ(RowText(1, 1, 3), "   ");
    EXPECT_EQ(ScreenCells[23][0].ch, 'S');
}

} // namespace

namespace {

// What two ways of writing the same bytes must agree on: every cell of the screen, the cursor, the
// attribute and the number of beeps.
struct ScreenState {
    Cell cells[ScreenRows][ScreenCols];
    int x, y;
    uint8_t attr;
    uint32_t beeps;
};

// Reads ScreenCells directly, so the tests that defer scrolls turn the deferral off first;
// otherwise scrolls still waiting could be absent from the copy.
ScreenState Snapshot()
{
    ScreenState s;
    std::copy(&ScreenCells[0][0], &ScreenCells[0][0] + ScreenRows * ScreenCols, &s.cells[0][0]);
    s.x = WhereX();
    s.y = WhereY();
    s.attr = TextAttr;
    s.beeps = ScreenBeeps;
    return s;
}

// Stops at the first cell that differs, since one misplaced scroll would otherwise report a
// failure for nearly every cell. The ASSERT leaves only this function, so the caller goes on with
// its next case. Positions are printed as 1-based column, row.
void ExpectSame(const ScreenState& a, const ScreenState& b, const char* name)
{
    for (int row = 0; row < ScreenRows; ++row)
        for (int col = 0; col < ScreenCols; ++col) {
            ASSERT_EQ(a.cells[row][col].ch, b.cells[row][col].ch) << name << " at " << col + 1 << "," << row + 1;
            ASSERT_EQ(a.cells[row][col].attr, b.cells[row][col].attr) << name << " at " << col + 1 << "," << row + 1;
        }
    EXPECT_EQ(a.x, b.x) << name;
    EXPECT_EQ(a.y, b.y) << name;
    EXPECT_EQ(a.attr, b.attr) << name;
    EXPECT_EQ(a.beeps, b.beeps) << name;
}

} // namespace

// Text written in one piece leaves every cell as the same bytes read one at
// a time: runs of glyphs end at the window's edge, at controls and at ESC.
TEST(LocalAnsi, WholeWritesMatchByteByByte)
{
    struct Case {
        const char* name;
        int startCol, startRow;
        std::string input;
    };
    const std::string row80(80, 'x');
    // In the two longest cases 251 zeros and "35" make 253 parameter bytes, which just fit, while
    // 251 zeros and "1;3" make 254, so the 3 is lost. In "65566m" the parameter wraps to 30,
    // black. Literals are split after escapes such as \x7f because a following d, e or f would be
    // read as another hex digit.
    const Case cases[] = {
        {"run ends exactly at column 80", 1, 3, row80 + "y"},
        {"run wraps at column 80", 70, 3, "0123456789abcdef"},
        {"run wraps on the last row and scrolls", 75, 23, row80 + row80 + "tail"},
        {"run ending in ESC", 1, 1, "abc\x1b[1;31mdef\x1b"},
        {"attributes between runs", 1, 1, "\x1b[0;1;33;44mLine 1 \xb0\xb1\xb2\xdb\x1b[0;5;31mX\r\n"},
        {"controls inside text", 5, 5, "a\tb\bc\x7f" "d\x07" "e\x0c" "f\x00g\rh\ni"},
        {"ESC followed by a glyph", 1, 1, "ab\x1bXcd\x1b\x1b[5Cef"},
        {"lines that scroll the window", 1, 22, "one\r\ntwo\r\nthree\r\n" + row80 + "\r\nfour"},
        {"colour sequences back to back", 1, 1, "\x1b[0;1;36m\x1b[5;44mA\x1b[1;mB\x1b[65566mC\x1b[;5mD\x1b[mE"},
        {"colour sequence unfinished at the end", 1, 1, "ab\x1b[0;1;3"},
        {"a colour sequence again after other colours", 1, 1,
         "\x1b[5;32mthe first time here\x1b[44mx\x1b[5;32mthe second time here\x1b[0m\x1b[5;32mthe third, from 7"},
        {"colour sequence with 253 parameter bytes", 1, 1, "\x1b[" + std::string(251, '0') + "35mX"},
        {"colour sequence with 254 parameter bytes", 1, 1, "\x1b[" + std::string(251, '0') + "1;3mX"},
    };
    for (const Case& c : cases) {
        FreshWindow();
        // The whole screen is filled, the rows below the window too, so a stray write outside it
        // shows up. White on blue also sets old cells apart from blanks written in attribute 7.
        std::fill(&ScreenCells[0][0], &ScreenCells[0][0] + ScreenRows * ScreenCols, Cell{'.', 0x1F});
        GotoXY(c.startCol, c.startRow);
        // The beep count is part of the comparison, so both passes have to start from the same
        // number.
        ScreenBeeps = 0;
        // The reference pass: single characters give the interpreter no run of glyphs to write at
        // once.
        for (char ch : c.input) LocalAnsiChar(ch);
        ScreenState byByte = Snapshot();

        // The second pass repeats the same setup in the same order, so that only the way of
        // writing differs.
        FreshWindow();
        std::fill(&ScreenCells[0][0], &ScreenCells[0][0] + ScreenRows * ScreenCols, Cell{'.', 0x1F});
        GotoXY(c.startCol, c.startRow);
        ScreenBeeps = 0;
        LocalAnsiWrite(c.input);
        ExpectSame(byByte, Snapshot(), c.name);
    }
}

// A colour sequence as the console sends it sets its attribute; in the
// middle of another sequence it is read as any bytes would be.
TEST(LocalAnsi, ColourShortcutActsAsItsSequence)
{
    // States the interpreter may be in when the colour arrives: at rest, after ESC, after ESC "["
    // and inside a parameter. After a lone ESC, for example, the sequence's own ESC makes the
    // first one appear as a glyph.
    const std::string lead[] = {"", "\x1b", "\x1b[", "\x1b[3"};
    for (const std::string& before : lead) {
        for (int attr : {0x07, 0x0E, 0x1F, 0x8C, 0xF0}) {
            // Builds the sequence for the attribute: 0x8C gives "0;5;1;31;40m". The leading 0
            // clears what was set before, so the result does not depend on the old attribute.
            std::string sequence = "\x1b[0";
            if (attr & 0x80) sequence += ";5";
            if (attr & 0x08) sequence += ";1";
            // Indexed by the attribute's colour number, whose order differs from that of ANSI:
            // blue is 1 here but 34 there, and red is 4 but 31.
            static const char* const fg[8] = {";30", ";34", ";32", ";36", ";31", ";35", ";33", ";37"};
            static const char* const bg[8] = {";40", ";44", ";42", ";46", ";41", ";45", ";43", ";47"};
            sequence += fg[attr & 7];
            sequence += bg[(attr >> 4) & 7];
            sequence += 'm';
            FreshWindow();
            ScreenBeeps = 0;
            LocalAnsiWrite(before);
            LocalAnsiWrite(sequence);
            // The letter makes the outcome visible in a cell: its attribute, its position and
            // whether a sequence was still open.
            LocalAnsiWrite("A");
            ScreenState read = Snapshot();
            FreshWindow();
            ScreenBeeps = 0;
            LocalAnsiWrite(before);
            // Takes the attribute together with its bytes, because in the middle of another
            // sequence the bytes have to be read one after another.
            LocalAnsiColour(static_cast<uint8_t>(attr), sequence);
            LocalAnsiWrite("A");
            ExpectSame(read, Snapshot(), before.c_str());
        }
    }
}

// Scrolls gathered during a long output and settled at once leave the same
// cells as scrolling at each line feed, whatever moves the cursor meanwhile.
TEST(LocalAnsi, DeferredScrollsSettleToTheSameScreen)
{
    struct Case {
        const char* name;
        int left, top, right, bottom;
        std::string input;
    };
    std::string lines, longLines;
    // Sixty short lines overrun the 23-row window well over twice, and the 3000 letters of
    // longLines do so by wrapping, without a line feed.
    for (int i = 0; i < 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 30; ++i) longLines += std::string(100, static_cast<char>('a' + i % 26));
    const Case cases[] = {
        {"more lines than the window", 1, 1, 80, 23, lines},
        {"a few lines", 1, 1, 80, 23, "one\r\ntwo\r\nthree"},
        {"one scroll, then a move", 1, 1, 80, 23, "x\r\ny\x1b[1;1Hz"},
        {"text that wraps at the bottom", 1, 1, 80, 23, longLines},
        {"narrow window keeps the cells beside it", 11, 5, 50, 12, lines + longLines},
        {"cursor up while scrolls wait", 1, 1, 80, 23, lines + "\x1b[3Aup\x1b[5;5Hxy\r\nz\r\n"},
        {"erase and clear while scrolls wait", 1, 1, 80, 23, lines + "abc\x1b[K\r\nq\x0cnew\r\n" + lines},
        {"colours on the new rows", 1, 1, 80, 23, "\x1b[0;1;44m" + lines + "\x1b[0;31mred\r\n\r\n"},
        {"one-row window", 1, 10, 80, 10, lines},
    };
    for (const Case& c : cases) {
        // The order matters: the pass without deferral runs first and leaves the reference for the
        // second one.
        for (bool deferred : {false, true}) {
            ScreenReset();
            // Each cell's letter depends on row plus column, so a scroll that moves cells by the
            // wrong distance, or touches those beside the window, changes what is found there.
            for (int row = 0; row < ScreenRows; ++row)
                for (int col = 0; col < ScreenCols; ++col)
                    ScreenCells[row][col] = Cell{static_cast<uint8_t>('A' + (row + col) % 26), 0x1F};
            ScreenWindow(c.left, c.top, c.right, c.bottom);
            TextAttr = 7;
            LocalAnsiReset();
            ScreenBeeps = 0;
            // The bottom row counted within the window: for rows 5 to 12 it is 12 - 5 + 1 = 8.
            // Starting there makes the first line feed scroll.
            GotoXY(1, c.bottom - c.top + 1);
            ScreenDeferScroll(deferred);
            // In pieces, as a file's lines come.
            for (size_t i = 0; i < c.input.size(); i += 7) LocalAnsiWrite(c.input.substr(i, 7));
            // Turning the deferral off settles the waiting scrolls, so it has to come before the
            // snapshot.
            ScreenDeferScroll(false);
            // Static, so that the reference outlives the pass that fills it; a plain local would
            // be gone when the second pass compares.
            static ScreenState plain;
            if (!deferred)
                plain = Snapshot();
            else
                ExpectSame(plain, Snapshot(), c.name);
        }
    }
    // A copy of the screen taken while scrolls wait has them.
    FreshWindow();
    ScreenDeferScroll(true);
    LocalAnsiWrite(lines);
    Cell copy[23 * 80];
    // The save runs while the deferral is still on, so the copy has to take the waiting scrolls
    // into account by itself.
    ScreenSave(1, 1, 80, 23, copy);
    ScreenDeferScroll(false);
    EXPECT_EQ(std::string(1, static_cast<char>(copy[21 * 80 + 5].ch)), "5");
    EXPECT_EQ(RowText(22, 1, 7), "line 59");
}

// Runs of glyphs written sixteen cells a step and sequences read straight
// from the text, in any window and in pieces of any size, with scrolls
// waiting or not: the same screen as the bytes one at a time.
TEST(LocalAnsi, FastPathsMatchByteByByteInAnyWindow)
{
    struct Case {
        const char* name;
        int left, top, right, bottom;
        int startCol, startRow;
        std::string input;
    };
    std::string glyphs;
    // Letters alternate with the bytes 0xB1 and 0xB3, so neighbouring cells differ and a run
    // shifted by one cell is noticed.
    for (int i = 0; i < 200; ++i) glyphs += static_cast<char>(i % 2 ? 0xB0 + i % 4 : 'A' + i % 26);
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "\x1b[0;1;3" + std::to_string(i % 8) + "mLine " + std::to_string(i) + "\r\n";
    // Start positions are window-relative and chosen around the sixteen-cell step: column 66 of 80
    // leaves 15 cells before the wrap, and column 4 of a 20-column window leaves 17. In the
    // parameter case, 252 zeros and "12" make 254 bytes, so the 2 is lost and the cursor moves
    // right by 1, not 12.
    const Case cases[] = {
        {"run wraps inside a step at a narrow window's edge", 11, 5, 30, 12, 15, 3, glyphs.substr(0, 40)},
        {"run crosses the window's edge on its last row", 11, 5, 30, 12, 1, 8, glyphs.substr(0, 70)},
        {"run in a one-column window", 40, 3, 40, 10, 1, 1, glyphs.substr(0, 20)},
        {"run wraps fifteen cells on", 1, 1, 80, 23, 66, 4, glyphs.substr(0, 40)},
        {"run wraps seventeen cells on in a narrow window", 11, 5, 30, 12, 4, 2, glyphs.substr(0, 60)},
        {"run ends in the screen's last columns", 1, 1, 80, 23, 66, 4, "abcdefgh\x1b[K" + glyphs.substr(0, 13)},
        {"run stops at a control inside a step", 1, 1, 80, 23, 1, 1, "abcdefghij\x07klmnopqrstuvwxyz\x08" "0123\x7f" "xyz"},
        {"control bytes that are glyphs", 1, 1, 80, 23, 1, 1, "abc\x01" "def\x1fghi\x0b\x0e" + glyphs.substr(0, 30)},
        {"glyphs and moves along the row after waiting scrolls", 1, 1, 80, 23, 1, 23,
         lines + glyphs.substr(0, 50) + "\x1b[20D" "ab\x1b[5Ccd\x1b[3D\x1b[Kef\x1b[C\x1b[D" + glyphs.substr(0, 90) + "\r\n"},
        {"moves off the row while scrolls wait", 11, 5, 30, 12, 1, 8, lines + "ab\x1b[2Acd\x1b[3;4He\x1b[s\r\n\x1b[u" "f"},
        {"colour sequences among glyphs", 1, 1, 80, 23, 1, 1,
         "\x1b[1;33;44mAB\x1b[0m\x1b[5;31mC\x1b[47;32;1mD\x1b[65566;31mE\x1b[;;44mF\x1b[1;mG\x1b[0;1;5;36;41m" +
             glyphs.substr(0, 20)},
        {"sequences with 252 to 255 parameter bytes", 1, 1, 80, 23, 5, 5,
         "\x1b[" + std::string(250, '0') + "31mA\x1b[" + std::string(251, '0') + ";1mB\x1b[" + std::string(252, '0') +
             "5Cc\x1b[" + std::string(252, '0') + "12Cd\x1b[" + std::string(260, '1') + ";44me"},
        {"sequences that are not whole", 1, 1, 80, 23, 10, 10, "\x1b[\x1b[5Hx\x1b[3;\x1b" "a\x1b[12;4\x07H\x1b[1;4" "2mQ"},
    };
    for (const Case& c : cases) {
        ScreenState byByte{};
        // Size 0 stands for the reference and has to stay first, since the other sizes compare
        // with the state it leaves in byByte. Sizes 16 and 17 put the cuts at the step width and
        // just past it.
        for (size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{7}, size_t{16}, size_t{17}, size_t{100}}) {
            for (bool deferred : {false, true}) {
                if (piece == 0 && deferred) continue;
                ScreenReset();
                for (int row = 0; row < ScreenRows; ++row)
                    for (int col = 0; col < ScreenCols; ++col)
                        ScreenCells[row][col] = Cell{static_cast<uint8_t>('a' + (row + col) % 26), 0x1F};
                ScreenWindow(c.left, c.top, c.right, c.bottom);
                GotoXY(c.startCol, c.startRow);
                TextAttr = 7;
                LocalAnsiReset();
                ScreenBeeps = 0;
                if (piece == 0) { // the reference: one byte at a time
                    for (char ch : c.input) LocalAnsiChar(ch);
                    byByte = Snapshot();
                    continue;
                }
                ScreenDeferScroll(deferred);
                // Taken after the setup and compared before the deferral ends, so the change must
                // come from the writes themselves and not from preparing the screen or settling
                // its scrolls.
                uint32_t generation = ScreenGeneration;
                for (size_t i = 0; i < c.input.size(); i += piece) LocalAnsiWrite(c.input.substr(i, piece));
                EXPECT_NE(ScreenGeneration, generation) << c.name;
                ScreenDeferScroll(false);
                std::string name = std::string(c.name) + ", pieces of " + std::to_string(piece) +
                                   (deferred ? ", scrolls deferred" : "");
                ExpectSame(byByte, Snapshot(), name.c_str());
            }
        }
    }
}

// A shown file's line in one call leaves the screen as the line, the ground
// state and the line end's calls do one by one, whatever the line leaves
// open, with and without deferred scrolls and with either line end.
TEST(LocalAnsi, FileLineActsAsItsCalls)
{
    const std::string row80(80, '\xdb');
    const std::string lines[] = {
        "\x1b[0;1;32mLine      1 \xb0\xb1\xb2\xdb",
        "",
        row80,
        row80 + "wrapped",
        "left open \x1b[0;1;3",
        "left after ESC \x1b",
        "left after CSI \x1b[",
        "controls\ta\bb\x7f\x0c" "c",
        "\x1b[44;33mcolour kept",
        "moves \x1b[2A\x1b[5Cx\x1b[s\x1b[u\x1b[K",
    };
    // Each line runs in all four combinations of deferral and line end, first through the separate
    // calls and then through LocalAnsiFileLine.
    for (bool deferred : {false, true})
        for (bool colourEnd : {false, true})
            for (const std::string& line : lines) {
                const std::string name = "\"" + line + "\"" + (deferred ? " deferred" : "") + (colourEnd ? " colour end" : "");
                FreshWindow();
                // One row above the bottom of the window, so the three repeats both move down and
                // scroll.
                GotoXY(3, 22);
                TextAttr = 0x1E;
                ScreenDeferScroll(deferred);
                // Repeating the line shows whether what it left open, or the colour it kept,
                // carries over correctly into the next one.
                for (int i = 0; i < 3; ++i) {
                    LocalAnsiWrite(line);
                    // Without this, a line that ends in "0;1;3" would take the CR as the final
                    // byte of its open sequence, and the cursor would not return to column 1.
                    LocalAnsiGround();
                    // Read after the line, which may have changed the colour, so that the line's
                    // last attribute is put back after the line end and not the one it started
                    // with.
                    const uint8_t attr = TextAttr;
                    if (colourEnd) LocalAnsiColour(0x07, AttrToAnsi(0x07));
                    LocalAnsiWrite("\r\n");
                    if (colourEnd) LocalAnsiColour(attr, AttrToAnsi(attr));
                }
                ScreenDeferScroll(false);
                const ScreenState calls = Snapshot();

                FreshWindow();
                GotoXY(3, 22);
                TextAttr = 0x1E;
                ScreenDeferScroll(deferred);
                for (int i = 0; i < 3; ++i) LocalAnsiFileLine(line.data(), line.size(), colourEnd);
                ScreenDeferScroll(false);
                ExpectSame(calls, Snapshot(), name.c_str());
            }
}
