// Field input and the description editor.
#include "tests/unit/lister/forms_support.h"

#include <cctype>

#include "lister/input.h"
#include "lister/rulebook.h"
#include "tests/unit/lister/field_cases.h"

using namespace forms;

namespace {

class ReadFieldTest : public FormsTest {};
// EditDescription finds the listing by the caller's exact name, which stands in slot 2. Slot 1
// belongs to someone else and would show a text stored in the wrong place.
class EditorTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        FillListing(ListerState.table[1], "OTHER BOARD", "Someone Else");
        FillListing(ListerState.table[2], "MY BOARD", "Test Caller");
        ListerState.table[2].description.set("the old text");
        ListerState.listingCount = 2;
        SaveListingFile(); // the file as the door loaded it
    }

    std::string Stored() { return ListerState.table[2].description.str(); }

    // Runs the editor on the keys and checks the file holds what memory does.
    std::string Edit(const std::string& keys)
    {
        // Type adds to the queue, so a test that has queued its keys already calls this with an
        // empty string.
        Type(keys);
        EditDescription();
        EXPECT_EQ(TableOnDisk()[2].description.str(), Stored());
        return Stored();
    }
};

// Each value typed into its field as the add form reads it: what the form
// stores is the value itself exactly when the tool takes it too.
TEST_F(ReadFieldTest, TheFormStoresWhatTheRuleBookTakes)
{
    auto read = [](const std::string& keys, size_t width) {
        // A field that is full ends by itself, so Enter is typed only after a shorter value. From
        // a longer value the surplus stays in the queue and is dropped below.
        Type(keys.size() < width ? keys + "\r" : keys);
        const std::string typed = ReadField(1, 1, static_cast<int>(width), 0);
        Keystrokes.clear(); // what the field did not take
        KbdClear();
        return typed;
    };
    for (const FieldCase& c : FormFieldCases()) {
        SCOPED_TRACE(std::string(Fields[c.field].name) + " = " + c.typed);
        std::string stored;
        if (c.field == FieldPhoneNumber) {
            // The dash is put in when the parts are joined, so one typed as the fourth character
            // is skipped: 555-1234 and 5551234 both give 555 and 1234.
            const size_t second = c.typed.size() > 3 && c.typed[3] == '-' ? 4 : 3;
            const std::string first = read(c.typed.substr(0, 3), TelephoneFirstWidth);
            stored = JoinedTelephone(first, read(c.typed.size() > second ? c.typed.substr(second) : "",
                                                 TelephoneSecondWidth));
        } else {
            stored = read(c.typed, Fields[c.field].formWidth);
        }
        stored = AddFormValue(c.field, stored);
        // A value that cannot be stored loses something on its way through the field, so the
        // result must differ from the whole value put through the same conversion.
        if (c.storable)
            EXPECT_EQ(stored, c.stored);
        else
            EXPECT_NE(stored, AddFormValue(c.field, c.typed));
    }
}

TEST_F(ReadFieldTest, KeysAndLimits)
{
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    struct Case {
        const char* name;
        std::string keys;
        // With warn set, a bell sounds when two places are left: for a limit of 30 at the 28th
        // key. Enter takes a place in this count, so with a limit of 3 an Enter alone rings, and
        // with a limit of 4 the keys a, b, backspace, Enter ring twice, at b and again at Enter.
        int limit, warn;
        std::string result;
        int bells;
    } cases[] = {
        {"limit reached ends input, bell at the 28th", thirty, 30, 1, thirty, 1},
        {"no bell without warn", thirty, 30, 0, thirty, 0},
        {"Enter first gives empty", "\r", 30, 1, "", 0},
        {"backspace removes the last", "abc\bd\r", 30, 0, "abd", 0},
        {"backspace at the start changes nothing", "\b\bx\r", 30, 0, "x", 0},
        {"ignored keys", std::string("\x1b!/#&()[]\x80\xff\x01\t\x7f", 14) + "a\r", 30, 0, "a", 0},
        {"case kept", "MiXeD\r", 30, 0, "MiXeD", 0},
        {"accepted punctuation", "@ ',-.09\r", 30, 0, "@ ',-.09", 0},
        {"one place", "x", 1, 0, "x", 0},
        {"an Enter that leaves two places rings", "\r", 3, 1, "", 1},
        {"an Enter that brings the count back to two places rings", "ab\b\r", 4, 1, "a", 2},
        {"caller escape sequence: only its letters count", "\x1b[A\r", 30, 0, "A", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallerSent().clear();
        Keystrokes.clear();
        Type(c.keys);
        Type("Z"); // must stay unread
        EXPECT_EQ(ReadField(10, 5, c.limit, c.warn), c.result);
        EXPECT_EQ(Count(CallerSent(), '\x07'), c.bells);
        EXPECT_EQ(Keystrokes.size(), 1u);
        KbdClear();
    }
}

TEST_F(ReadFieldTest, ZeroLimitReadsNothing)
{
    Type("a");
    EXPECT_EQ(ReadField(10, 5, 0, 1), "");
    EXPECT_EQ(Keystrokes.size(), 1u);
}

TEST_F(ReadFieldTest, EchoOverFillerAndBackspaceBlanks)
{
    DoorGotoXY(13, 12);
    DoorWrite(std::string(30, '\xb0'));
    Type("abc\bd\r");
    EXPECT_EQ(ReadField(13, 12, 30, 1), "abd");
    EXPECT_EQ(ScreenText(13, 12, 4), "abd\xb0");
    // The filler ran from column 13 to 42, and typing touched only columns 13 to 15.
    EXPECT_EQ(ScreenText(17, 12, 26), std::string(26, '\xb0'));
    // The caller saw the field start, the typing and the erase.
    EXPECT_NE(CallerSent().find("\x1b[12;13Habc\b \b\x1b[12;15Hd\r"), std::string::npos) << CallerSent();
}

TEST_F(ReadFieldTest, BackspaceOnEmptyFieldErasesNothing)
{
    DoorGotoXY(13, 12);
    DoorWrite(std::string(5, '\xb0'));
    // Emptied after the filler is drawn, so a backspace found later can come only from the field.
    // An erase on the empty field would blank a cell left of its start.
    CallerSent().clear();
    Type("\b\r");
    EXPECT_EQ(ReadField(13, 12, 5, 0), "");
    EXPECT_EQ(ScreenText(13, 12, 5), std::string(5, '\xb0'));
    EXPECT_EQ(CallerSent().find('\b'), std::string::npos);
}

TEST_F(ReadFieldTest, IgnoredKeysAreNotEchoed)
{
    Type("!#/&\x1b"
         "ok\r");
    CallerSent().clear();
    EXPECT_EQ(ReadField(1, 1, 10, 0), "ok");
    EXPECT_EQ(CallerSent(), "\x1b[1;1Hok\r");
}

TEST_F(ReadFieldTest, LocalTypeAheadIsDropped)
{
    // KbdPush fills the local keyboard buffer, a queue apart from the one Type fills. ReadField
    // has to empty the local one before it reads, or the result would begin with ZZZ.
    for (char c : std::string("ZZZ")) KbdPush(static_cast<uint8_t>(c));
    Type("ok\r");
    EXPECT_EQ(ReadField(1, 1, 10, 0), "ok");
}

TEST_F(ReadFieldTest, FloodOfKeysNeverOverflows)
{
    std::string keys;
    // Local special keys arrive as 0 and a scan code; plain bytes only here.
    for (int i = 0; i < 10000; i++) keys += static_cast<char>(i * 37 % 255 + 1);
    // The formula gives bytes 1 to 255 and no 0, in the same order on each run.
    Type(keys);
    std::string got = ReadField(1, 1, 255, 1);
    EXPECT_LE(got.size(), 255u);
    for (char c : got)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("@ ',-.", c))
            << int(static_cast<unsigned char>(c));
}

TEST_F(EditorTest, StoredForms)
{
    struct Case {
        const char* name;
        std::string keys;
        // Enter puts LF CR into the text, while a wrap at the margin puts CR LF in place of the
        // blank before the word. With 65 letters, a blank in column 66 and wxyzab in columns 67 to
        // 72, the b reaches the margin: the blank turns into the break, the word moves down and c
        // follows it.
        std::string stored;
    } cases[] = {
        {"Escape first stores empty", "\x1b", ""},
        {"Enter stores LF CR", "ab\rcd\x1b", "ab\n\rcd"},
        {"backspace", "ab\b\bc\x1b", "c"},
        {"backspace at column 1 removes the break byte by byte", "a\r\b\bb\x1b", "ab"},
        {"control codes are ignored", "\x01\x7f\x80\xff\ta\x1b", "a"},
        {"a blank in column 72 becomes the break", std::string(71, 'a') + " b\x1b", std::string(71, 'a') + "\r\nb"},
        {"the word reaching column 72 moves down", std::string(65, 'a') + " wxyzabc\x1b",
         std::string(65, 'a') + "\r\nwxyzabc"},
        {"a word filling the line breaks at the margin", std::string(72, 'q') + "\x1b", std::string(71, 'q') + "\r\nq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keystrokes.clear();
        EXPECT_EQ(Edit(c.keys), c.stored);
        EXPECT_TRUE(Keystrokes.empty());
    }
}

// Three short lines ended by Enter, of 59, 58 and third characters: 181
// bytes of text when third is 58.
std::string ThreeLines(size_t third)
{
    // Enter adds two bytes, so the text is 59 + 58 + third + 6 bytes long: 181 when third is 58,
    // and 182 when it is 59.
    return std::string(59, 'a') + "\r" + std::string(58, 'b') + "\r" + std::string(third, 'c') + "\r";
}

TEST_F(EditorTest, FourthEnterEndsWithBell)
{
    CallerSent().clear();
    Type("a\r\r\r\rleft");
    // The fourth Enter ends the editor without an Escape, and its own break is still stored.
    EXPECT_EQ(Edit(""), "a\n\r\n\r\n\r\n\r");
    EXPECT_EQ(Keystrokes.size(), 4u);
    EXPECT_EQ(Count(CallerSent(), '\x07'), 1);
}

TEST_F(EditorTest, EndsAt253Bytes)
{
    // Three short lines and a fourth that takes the text to 253 bytes.
    CallerSent().clear();
    Type(ThreeLines(59) + std::string(71, 'd') + "left");
    std::string text = Edit("");
    // 182 bytes and 71 more make 253, where the editor stops by itself and leaves the last four
    // keys unread.
    EXPECT_EQ(text.size(), 253u);
    EXPECT_EQ(text.back(), 'd');
    EXPECT_EQ(Keystrokes.size(), 4u);
    EXPECT_EQ(Count(CallerSent(), '\x07'), 1);
}

TEST_F(EditorTest, LineBreakFrom252EndsAt254)
{
    Type(ThreeLines(58) + std::string(71, 'd') + " left");
    std::string text = Edit("");
    // 181 and 71 make 252, one short of the end. The blank in column 72 then turns into a break of
    // two bytes, which takes the text past 253 to 254.
    EXPECT_EQ(text.size(), 254u);
    EXPECT_EQ(text.substr(250), "dd\r\n");
    EXPECT_EQ(Keystrokes.size(), 4u);
}

TEST_F(EditorTest, BreakThatWouldNotFitTakesTheCharacterBack)
{
    // 252 bytes with a word from column 1 to 71; the next two characters
    // would need a break of three bytes at the margin.
    Type(ThreeLines(58) + std::string(70, 'd') + "xy\x1b");
    std::string text = Edit("");
    EXPECT_LE(text.size(), 254u);
    // The x is byte 252, in column 71. For y, the break and the letter would make 255, more than
    // the 254 the text may have, so y is dropped and the text ends in dx.
    EXPECT_EQ(text.substr(text.size() - 2), "dx");
}

TEST_F(EditorTest, ScreenAndWrapOnScreen)
{
    Type(std::string(65, 'a') + " wxyzab" + "c\x1b");
    Edit("");
    EXPECT_EQ(ScreenText(1, 1, 20), "Enter the escape key");
    // Cell 10 of row 0 is the e of escape; the 0x80 bit makes it blink.
    EXPECT_EQ(ScreenCells[0][10].attr, 0x80 | 10); // blinking light green
    EXPECT_EQ(ScreenText(1, 2, 72), "---------1---------2---------3---------4---------5---------6---------7--");
    EXPECT_EQ(ScreenText(1, 7, 72), std::string(72, '-'));
    // The word left columns 67 to 72 blank when it moved to row 4. The text has rows 3 to 6,
    // between the ruler and the line in row 7.
    EXPECT_EQ(ScreenText(1, 3, 72), std::string(65, 'a') + std::string(7, ' '));
    EXPECT_EQ(ScreenText(1, 4, 8), "wxyzabc ");
    EXPECT_EQ(WhereX(), 8);
    EXPECT_EQ(WhereY(), 4);
}

TEST_F(EditorTest, StoresOnlyIntoItsSlot)
{
    // No slot matches the user name exactly: nothing is stored anywhere.
    ListerState.table[2].sysopName.set("TEST CALLER");
    // The editor takes these keys even without a slot to store into. Were they left in the queue,
    // the second run below would store lost first.
    Type("lost\x1b");
    EditDescription();
    EXPECT_EQ(ListerState.table[1].description.str(), "About OTHER BOARD");
    EXPECT_EQ(ListerState.table[2].description.str(), "the old text");

    // Given the slot, the text lands there and only there.
    Type("kept\x1b");
    EditDescriptionInSlot(2);
    EXPECT_EQ(ListerState.table[2].description.str(), "kept");
    EXPECT_EQ(TableOnDisk()[2].description.str(), "kept");
    EXPECT_EQ(TableOnDisk()[1].description.str(), "About OTHER BOARD");
}

TEST_F(EditorTest, RandomBytesStayPrintable)
{
    std::string keys;
    for (int i = 0; i < 10000; i++) keys += static_cast<char>((i * 131 + 7) % 255 + 1);
    Type(keys);
    std::string text = Edit("");
    EXPECT_LE(text.size(), 254u);
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Beside printable characters the text may hold only CR and LF, which come from Enter and
        // from wraps.
        EXPECT_TRUE((c >= 32 && c <= 126) || c == '\r' || c == '\n') << i << ": " << int(c);
    }
}

} // namespace
