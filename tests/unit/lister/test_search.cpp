// Search: the menu, the six field searches, the result run and what each
// way out leaves in currentListing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "door/console.h"
#include "door/session.h"
#include "door/startup.h"
#include "lister/addressfile.h"
#include "lister/browse.h"
#include "lister/listfile.h"
#include "lister/search.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/unit/lister/lister_support.h"

namespace fs = std::filesystem;

namespace {

class SearchTest : public ListerTest {
protected:
    // Listings 1..n, each with its own value in the field the key searches.
    void Fill(char key, const std::vector<std::string>& values)
    {
        std::memset(&ListerState.table, 0, sizeof ListerState.table);
        int i = 1;
        for (const std::string& v : values) {
            Listing& l = ListerState.table[i];
            l.bbsName.set("BOARD " + std::to_string(i));
            l.sysopName.set("SYSOP " + std::to_string(i));
            l.city.set("Springfield");
            l.state.set("IL");
            l.areaCode.set("217");
            l.phoneNumber.set("555-0142");
            switch (key) {
            case 'B': l.bbsName.set(v); break;
            case 'Y': l.sysopName.set(v); break;
            case 'C': l.city.set(v); break;
            case 'S': l.state.set(v); break;
            case 'A': l.areaCode.set(v); break;
            case 'P': l.phoneNumber.set(v); break;
            }
            i++;
        }
        ListerState.listingCount = static_cast<int16_t>(values.size());
    }

    void Search(const std::string& keys)
    {
        Keystrokes.clear();
        Type(keys);
        SearchListings();
    }

    // The record lines sent, as (position, total) pairs.
    std::vector<std::pair<int, int>> Records(const char* word)
    {
        std::vector<std::pair<int, int>> found;
        std::regex re(std::string("Record (\\d+)") + word + "(\\d+) Total");
        for (auto it = std::sregex_iterator(CallerSent().begin(), CallerSent().end(), re); it != std::sregex_iterator();
             ++it)
            found.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
        return found;
    }

    // currentListing at each key read after the first `skip` keys.
    std::vector<int> ListingsFrom(size_t skip)
    {
        std::vector<int> shown;
        for (size_t i = skip; i < Snapshots.size(); i++) shown.push_back(Snapshots[i].listing);
        return shown;
    }
};

// A search by the field of key over the values in slots 1 on: what is typed
// after the key, and the slots it finds.
struct SearchCase {
    const char* what;
    char key;
    std::vector<std::string> values;
    std::string typed;
    std::vector<int> matches = {};
};

TEST_F(SearchTest, EachFieldByPrefix)
{
    const SearchCase cases[] = {
        {"board name, case ignored", 'B', {"MY BOARD", "THE MY BOARD", "My Place", "Mx"}, "my\r", {1, 3}},
        {"sysop", 'Y', {"JOE", "Bob", "john", "J"}, "jo\r", {1, 3}},
        {"city", 'C', {"Austin", "Houston", "AUSTRALIA"}, "aus\r", {1, 3}},
        {"state, one letter", 'S', {"TX", "TN", "CA"}, "t\r", {1, 2}},
        {"state ends at its limit", 'S', {"TX", "TN", "tx"}, "tx", {1, 3}},
        {"area code ends at its limit", 'A', {"512", "513", "512"}, "512", {1, 3}},
        {"phone, empty second part", 'P', {"555-1234", "5551234", "555-9876", "556-5555"}, "555\r", {1, 3}},
        {"phone, both parts", 'P', {"555-1234", "555-9876"}, "5551234", {1}},
        {"NUL padding compared as bytes", 'B', {std::string("AB\0\0\0", 5), "AB"}, "ab\r", {1, 2}},
        {"NUL inside the prefix", 'B', {std::string("A\0B", 3), "AB"}, "ab\r", {2}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        CallerSent().clear();
        Snapshots.clear();
        Fill(c.key, c.values);
        std::string keys = std::string(1, c.key) + c.typed + std::string(c.matches.size(), 'N');
        Search(keys);
        EXPECT_TRUE(Keystrokes.empty());
        EXPECT_EQ(ListingsFrom(1 + c.typed.size()), c.matches);
        const char* word = c.key == 'B' ? " of " : " OF ";
        std::vector<std::pair<int, int>> expected;
        for (size_t k = 1; k <= c.matches.size(); k++)
            expected.emplace_back(static_cast<int>(k), static_cast<int>(c.matches.size()));
        EXPECT_EQ(Records(word), expected);
        EXPECT_EQ(ListerState.currentListing, c.matches.back());
    }
}

TEST_F(SearchTest, PromptsAndFieldPositions)
{
    struct Case {
        char key;
        const char* prompt;
        std::string typed;
    } cases[] = {
        {'B', "BBS to search for :", "\r"},       {'Y', "Sysop to search for :", "\r"},
        {'C', "City to search for :", "\r"},      {'S', "State to search for :", "\r"},
        {'A', "Area Code to search for :", "\r"}, {'P', "Phone Number to search for :   -", "\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CallerSent().clear();
        Snapshots.clear();
        Fill('B', {"ANY"});
        Search(std::string(1, c.key) + c.typed + "x");
        ASSERT_GE(Snapshots.size(), 2u);
        EXPECT_EQ(CellText(Snapshots[1].cells, 5, 11, static_cast<int>(std::strlen(c.prompt))), c.prompt);
        EXPECT_NE(CallerSent().find(std::string("\x1b[11;5H") + c.prompt), std::string::npos);
    }
}

TEST_F(SearchTest, NotFound)
{
    const SearchCase cases[] = {
        {"Enter at once", 'B', {"MY BOARD", "ANY"}, "\r"},
        {"field shorter than the text", 'B', {"MY BOARD"}, "my boards\r"},
        {"NUL is not a blank", 'B', {std::string("AB\0\0", 4)}, "ab \r"},
        {"phone prefix misses the hyphen", 'P', {"555-1234", "551-2345"}, "55\r\r"},
        {"prefix must start the field", 'C', {"NEW YORK"}, "york\r"},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        CallerSent().clear();
        Snapshots.clear();
        Fill(c.key, c.values);
        ListerState.currentListing = 2;
        Search(std::string(1, c.key) + c.typed + "x");
        EXPECT_EQ(ListerState.currentListing, 2);
        EXPECT_TRUE(Records(" (?:of|OF) ").empty());
        ASSERT_FALSE(Snapshots.empty());
        const auto& cells = Snapshots.back().cells;
        EXPECT_EQ(static_cast<uint8_t>(CellText(cells, 30, 9, 1)[0]), 0xC9);
        EXPECT_EQ(CellText(cells, 36, 10, 10), "Not Found!");
        EXPECT_EQ(Attr(cells, 36, 10), 0x1F);
        EXPECT_EQ(CellText(cells, 29, 14, 26), "PRESS ANY KEY TO CONTINUE!");
        EXPECT_EQ(std::count(CallerSent().begin(), CallerSent().end(), '\x07'), 1);
    }
}

TEST_F(SearchTest, WaysOutAndWhatTheyLeave)
{
    struct Case {
        const char* what;
        int start;
        std::string keys;
        int left;
        size_t records;
    } cases[] = {
        {"Q on a result stays on it", 1, "Bmatch\rNQ", 3, 2},
        {"Escape on a result stays on it", 1, "Bmatch\r\x1b", 2, 1},
        {"after the last match", 1, "Bmatch\rxyz", 4, 3},
        {"Q in the menu goes back one", 3, "Q", 2, 0},
        {"Q in the menu stops at 1", 1, "Q", 1, 0},
        {"T in the menu changes nothing", 3, "T", 3, 0},
        {"Escape and other keys in the menu are ignored", 3, "\x1bxZ1 \rT", 3, 0},
        {"lower-case choice", 3, "bzzz\r", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerSent().clear();
        Snapshots.clear();
        Fill('B', {"OTHER", "MATCH 1", "MATCH 2", "match 3"});
        ListerState.currentListing = static_cast<int16_t>(c.start);
        Search(c.keys + "x"); // the x answers a Not Found! that should not come
        EXPECT_EQ(ListerState.currentListing, c.left);
        EXPECT_EQ(Records(" of ").size(), c.records);
        if (std::toupper(static_cast<unsigned char>(c.keys[0])) != 'B') {
            EXPECT_EQ(CallerSent().find("to search for"), std::string::npos);
        }
    }
}

TEST_F(SearchTest, MoreThanOneHundredMatchesKeepTheFirstHundred)
{
    std::vector<std::string> same(110, "SAME");
    Fill('B', same);
    Search("Bsame\r" + std::string(100, 'N'));
    std::vector<std::pair<int, int>> records = Records(" of ");
    ASSERT_EQ(records.size(), 100u);
    EXPECT_EQ(records.front(), std::make_pair(1, 100));
    EXPECT_EQ(records.back(), std::make_pair(100, 100));
    EXPECT_EQ(ListerState.currentListing, 100);
    EXPECT_TRUE(Keystrokes.empty());
}

TEST_F(SearchTest, RecordLineAndResultBar)
{
    Fill('Y', {"AL", "ALMA", "ALF"});
    Search("Yal\rNQ");
    EXPECT_NE(CallerSent().find("\x1b[4;31HRecord 1 OF 3 Total"), std::string::npos);
    EXPECT_EQ(ListerState.currentListing, 2);
    ASSERT_EQ(Snapshots.size(), 6u);
    const auto& cells = Snapshots[4].cells; // waiting at the first result
    EXPECT_EQ(CellText(cells, 1, 1, 26), "  Next   Ansi   Rip   Quit");
    EXPECT_EQ(CellText(cells, 62, 1, 18), ">>>>> SEARCH <<<<<");
    EXPECT_EQ(CellText(cells, 68, 1, 6), "SEARCH");
    EXPECT_EQ(Attr(cells, 68, 1), 0xF4);
    for (int column : {3, 10, 17, 23}) EXPECT_EQ(Attr(cells, column, 1), 0x74) << column;
    EXPECT_EQ(Attr(cells, 2, 1), 0x70);
    EXPECT_EQ(CellText(cells, 31, 4, 19), "Record 1 OF 3 Total");
    EXPECT_EQ(Attr(cells, 31, 4), 0x0B);
    EXPECT_EQ(CellText(cells, 20, 8, 2), "AL"); // the card under it
}

TEST_F(SearchTest, MenuCells)
{
    for (bool rip : {false, true}) {
        SCOPED_TRACE(rip ? "RIP" : "ANSI");
        CallerSent().clear();
        Snapshots.clear();
        ListerState.ripDetected = rip;
        Search("T");
        ASSERT_EQ(Snapshots.size(), 1u);
        const auto& cells = Snapshots[0].cells;
        EXPECT_EQ(CellText(cells, 1, 1, 80),
                  std::string("  BBS Name  Sysop Name  City  State  Area Code  Phone  Quit") + "  " + ">>>>>" + " " +
                      "SEARCH" + " " + "<<<<<" + " ");
        EXPECT_EQ(Attr(cells, 1, 1), 0x70);
        EXPECT_EQ(Attr(cells, 68, 1), 0xF4);
        EXPECT_EQ(CellText(cells, 14, 1, 1), "y");
        for (int column : {3, 14, 25, 31, 38, 49, 56}) EXPECT_EQ(Attr(cells, column, 1), 0x74) << column;
        EXPECT_EQ(CellText(cells, 31, 11, 18), "ENTER YOUR CHOICE!");
        EXPECT_EQ(Attr(cells, 31, 11), 0x0F);
        EXPECT_EQ(CallerSent().find("BBS Name  Sysop") != std::string::npos, !rip);
    }
}

TEST_F(SearchTest, RipMenuAndResultScripts)
{
    ListerState.ripDetected = true;
    Fill('B', {"RIP BOARD"});
    Search("Brip\rN");
    SentInOrder({
        "\x0c",
        "!|1K|*|w0010271610|1B00000200LC030F000F080700000F07000000|Y00000100",
        "!|1U0L0AH7270000<><>|1B0000020PHC030E000F080100000F07000000",
        "!|1U6I0DAR0Z0000<>Search Menu<>|1B0000020Q9S030E000F080900060F07000000",
        "!|1U1J15441I1U00<>BBS Name<>B|1U47156P1I2H00<>Sysop<>Y|1U6S15941I1V00<>City<>C",
        "!|1U9715BD1I2B00<>State<>S|1UBF15DR1I1T00<>Area code<>A",
        "!|1UDT15G21I2800<>Phone<>P|1U4O1MCT1Z2900<>>>>>>>>>>>> Quit <<<<<<<<<<<>Q",
        std::string("!|w000B271600|c00|@1Q0LMarqueline V1.3 RIP|@B30K") + MakerLine + "|#|#|#",
        "!|1K|#|#|#",
        std::string(1, '\0'),
        "!|1K|*|#|#|#",
        "\x0c",
        "!|1K|*|1B00000200LC030F000F080700000F07000000|w0010271610|W00|Y00000100",
        "!|1U0W07H20U0000<><>|1B00000201DW030E000F080700060F07000000",
        "!|1U140D3I0O2600<>Next<>N|1U3U0D680O1T00<>Ansi<>A|1U6I0D8W0O2A00<>RIP<>R",
        "!|1U970DBL0O2900<>Quit<>Q|c01|Y00000200|@DE0BSearch|w0006271600|#|#|#",
    });
    EXPECT_EQ(CallerSent().find("  Next   Ansi"), std::string::npos);
    ASSERT_EQ(Snapshots.size(), 6u);
    EXPECT_EQ(CellText(Snapshots[5].cells, 1, 1, 26), "  Next   Ansi   Rip   Quit");
}

TEST_F(SearchTest, InternetFieldByAddressPrefixSchemeIgnored)
{
    // Rows: the address of each listing, and what is typed; the slots found.
    Fill('B', {"ONE", "TWO", "THREE", "FOUR"});
    SetListerAddress(1, {"telnet://cave.example.org:2323", ""});
    SetListerAddress(2, {"CAVE.example.net", ""});
    SetListerAddress(3, {"ssh://other.example.org", ""});
    InternetSetting = true;
    for (const bool rip : {false, true}) {
        SCOPED_TRACE(rip ? "RIP" : "ANSI");
        ListerState.ripDetected = rip;
        CallerSent().clear();
        Snapshots.clear();
        Search("Irlogin://cave.ex\rNN");
        EXPECT_TRUE(Keystrokes.empty());
        EXPECT_EQ(Records(" OF "), (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
        // The card shows the address under the telephone, in both variants.
        EXPECT_NE(CallerSent().find("Address :\x1b[0;1;37;40mCAVE.example.net"), std::string::npos) << Visible(CallerSent());
        EXPECT_EQ(CallerSent().find("Internet<>I") != std::string::npos, rip);
        EXPECT_EQ(CallerSent().find("Phone  Internet  Quit") != std::string::npos, !rip);
    }
    InternetSetting = false;
    ListerState.ripDetected = false;
    CallerSent().clear();
    Search("IQ"); // not a field with the setting off: the menu waits for Q
    EXPECT_EQ(CallerSent().find("Address to search for"), std::string::npos);
    EXPECT_EQ(CallerSent().find("Internet"), std::string::npos);
}

const std::vector<std::string> Continue = {
    "!|1K|w0000271600|Y00000100|1B00000201E4030A000F080700000F07000000|c0F|W00",
    "!|1U6Y8MAM931V20<>Continue<>^M|@0000$COFF$|#|#|#",
};

TEST_F(SearchTest, ScreensFromAResult)
{
    struct Case {
        const char* what;
        bool rip;
        char key;
        bool file;
        std::vector<int> shown; // currentListing at each result key
    } cases[] = {
        {"A shows the screen, then the same result", false, 'A', true, {1, 1, 2}},
        {"A without a screen goes on", false, 'A', false, {1, 2}},
        {"R without RIP: the same result", false, 'R', true, {1, 1, 2}},
        {"A for a RIP caller", true, 'A', true, {1, 1, 2}},
        {"R for a RIP caller", true, 'R', true, {1, 1, 2}},
        {"R for a RIP caller, no file", true, 'R', false, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerSent().clear();
        Snapshots.clear();
        fs::remove_all(dir / "SCREENS");
        fs::create_directory(dir / "SCREENS");
        if (c.file) {
            WriteFile(dir / "SCREENS" / "AD.ANS", "ANSI ADVERT\r\n");
            WriteFile(dir / "SCREENS" / "AD.RIP", "!|RIP ADVERT\r\n");
        }
        Fill('B', {"AD ONE", "AD TWO"});
        for (int i = 1; i <= 2; i++) {
            ListerState.table[i].ansiScreen.set("AD.ANS");
            ListerState.table[i].ripScreen.set("AD.RIP");
        }
        ListerState.ripDetected = c.rip;
        // The key after the screen answers its Continue prompt.
        bool waits = (c.key == 'A' && c.file) || (c.key == 'R' && c.rip);
        std::string keys = std::string("Bad\r") + c.key + (waits ? "x" : "") + std::string(c.shown.size() - 1, 'N');
        Search(keys);
        EXPECT_TRUE(Keystrokes.empty());
        std::vector<int> atResults;
        for (size_t i = 4; i < Snapshots.size(); i++)
            if (!(waits && i == 5)) atResults.push_back(Snapshots[i].listing);
        EXPECT_EQ(atResults, c.shown);

        bool ansiShown = c.key == 'A' && c.file;
        bool ripShown = c.key == 'R' && c.rip && c.file;
        EXPECT_EQ(CallerSent().find("ANSI ADVERT") != std::string::npos, ansiShown);
        EXPECT_EQ(CallerSent().find("RIP ADVERT") != std::string::npos, ripShown);
        const std::string nul(1, '\0');
        if (ansiShown && !c.rip) {
            EXPECT_NE(CallerSent().find("\x1b[23;27HPRESS <ENTER> TO CONTINUE!"), std::string::npos);
            EXPECT_EQ(CellText(Snapshots[5].cells, 1, 1, 11), "ANSI ADVERT");
        }
        if (ansiShown && c.rip) {
            size_t at = CallerSent().find("ANSI ADVERT");
            SentInOrder({nul, Continue[0], Continue[1], nul, "!|*|1K|#|#|#"}, at);
        }
        if (c.key == 'R' && c.rip) {
            size_t at = c.file ? CallerSent().find("RIP ADVERT") : CallerSent().find("|w0006271600|#|#|#");
            SentInOrder({Continue[0], Continue[1], nul, "!|1K|*|#|#|#"}, at);
            if (c.file) {
                size_t bar = CallerSent().find("|w0006271600|#|#|#");
                EXPECT_LT(CallerSent().find(nul + "\r\n", bar), CallerSent().find("RIP ADVERT"));
            }
            EXPECT_EQ(CellText(Snapshots[5].cells, 28, 10, 25), "Displaying Rip to Remote!");
            EXPECT_EQ(Attr(Snapshots[5].cells, 28, 10), 0x0F);
            EXPECT_EQ(CallerSent().find("Displaying Rip"), std::string::npos);
        }
    }
}

TEST_F(SearchTest, KeyFloodAtTheMenuIsIgnored)
{
    std::mt19937 random(1994);
    std::string keys;
    while (keys.size() < 10000) {
        char k = static_cast<char>(random() & 0xFF);
        if (k == 0 || std::strchr("ABCPQSTYabcpqsty", k)) continue;
        keys += k;
    }
    Fill('B', {"ONE", "TWO"});
    TakeSnapshots = false;
    ListerState.currentListing = 2;
    Search(keys + "t");
    EXPECT_TRUE(Keystrokes.empty());
    EXPECT_EQ(ListerState.currentListing, 2);
    EXPECT_EQ(CallerSent().find("to search for"), std::string::npos);
}

} // namespace
