// Search by one field: a prefix match, letter case ignored, shown as a run
// of listing cards.
#include "lister/search.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "door/console.h"
#include "door/screenwriter.h"
#include "door/session.h"
#include "door/startup.h"
#include "lister/addressfile.h"
#include "lister/boxes.h"
#include "lister/browse.h"
#include "lister/input.h"
#include "lister/listfile.h"

int SearchResultPosition = 0;

namespace {

constexpr int MaxMatches = 100;
constexpr size_t SearchTextWidth = 30;

struct MatchList {
    uint8_t slot[MaxMatches];
    uint8_t count;
};

// One member of the search family.
struct SearchKind {
    char key;
    const char* prompt;
    int column, limit, warn;
    const char* word; // between the numbers of the record line
};

const SearchKind Kinds[] = {
    {'B', "BBS to search for :", 25, 30, 1, " of "},      {'Y', "Sysop to search for :", 27, 30, 1, " OF "},
    {'C', "City to search for :", 26, 30, 1, " OF "},     {'S', "State to search for :", 27, 2, 0, " OF "},
    {'A', "Area Code to search for :", 31, 3, 0, " OF "}, {'P', "Phone Number to search for :   -", 33, 3, 0, " OF "},
    {'I', "Address to search for :", 29, 30, 1, " OF "},
};

// An address without its scheme: the search ignores it.
std::string WithoutScheme(const std::string& address)
{
    const size_t sep = address.find("://");
    return sep == std::string::npos ? address : address.substr(sep + 3);
}

std::string FieldOf(const Listing& l, int slot, char key)
{
    switch (key) {
    case 'I': return WithoutScheme(ListerAddress(slot).address);
    case 'B': return l.bbsName.str();
    case 'Y': return l.sysopName.str();
    case 'C': return l.city.str();
    case 'S': return l.state.str();
    case 'A': return l.areaCode.str();
    default: return l.phoneNumber.str();
    }
}

void DoorAt(int column, int row, int foreground, int background, const std::string& text)
{
    DoorGotoXY(column, row);
    DoorColor(foreground, background);
    DoorWrite(text);
}

// A bar of key letters on row 1, drawn either on both sides or locally only.
struct BarLetter {
    int column;
    const char* letter;
};

void DrawBar(bool localOnly, const std::string& bar, const BarLetter* letters, int n, bool wide = false)
{
    auto at = [localOnly](int column, int row, int fg, int bg, const std::string& text) {
        if (localOnly) {
            LocalAt(column, row, static_cast<uint8_t>(fg | (bg << 4)), text);
        } else {
            DoorAt(column, row, fg, bg, text);
        }
    };
    at(1, 1, 0, 7, bar);
    if (wide) {
        // The internet field's bar leaves no room for the arrows.
        at(73, 1, 4, 15, "SEARCH");
    } else {
        at(62, 1, 0, 7, ">>>>>        <<<<<");
        at(68, 1, 4, 15, "SEARCH");
    }
    for (int i = 0; i < n; i++) at(letters[i].column, 1, 4, 7, letters[i].letter);
}

const BarLetter MenuLetters[] = {
    {3, "B"}, {14, "y"}, {25, "C"}, {31, "S"}, {38, "A"}, {49, "P"}, {56, "Q"},
};
const BarLetter InternetMenuLetters[] = {
    {3, "B"}, {14, "y"}, {25, "C"}, {31, "S"}, {38, "A"}, {49, "P"}, {56, "I"}, {66, "Q"},
};
const BarLetter ResultLetters[] = {{3, "N"}, {10, "A"}, {17, "R"}, {23, "Q"}};

void DrawMenuBar(bool localOnly)
{
    if (InternetSetting)
        DrawBar(localOnly,
                std::string("  BBS Name  Sysop Name  City  State  Area Code  Phone  Internet  Quit") +
                    std::string(11, ' '),
                InternetMenuLetters, static_cast<int>(std::size(InternetMenuLetters)), true);
    else
        DrawBar(localOnly,
                std::string("  BBS Name  Sysop Name  City  State  Area Code  Phone  Quit") + std::string(21, ' '),
                MenuLetters, static_cast<int>(std::size(MenuLetters)));
    const std::string choice = "ENTER YOUR CHOICE!";
    int column = CenterColumn(choice, 80);
    if (localOnly) {
        LocalAt(column, 11, 0x0F, choice);
    } else {
        DoorAt(column, 11, 15, 0, choice);
    }
}

void ShowSearchMenu()
{
    if (ListerState.ripDetected) {
        static const char* const lines[] = {
            "\x0c",
            "!|1K|*|w0010271610|1B00000200LC030F000F080700000F07000000|Y00000100",
            "!|1U0L0AH7270000<><>|1B0000020PHC030E000F080100000F07000000",
            "!|1U6I0DAR0Z0000<>Search Menu<>|1B0000020Q9S030E000F080900060F07000000",
            "!|1U1J15441I1U00<>BBS Name<>B|1U47156P1I2H00<>Sysop<>Y|1U6S15941I1V00<>City<>C",
            "!|1U9715BD1I2B00<>State<>S|1UBF15DR1I1T00<>Area code<>A",
            "!|1UDT15G21I2800<>Phone<>P|1U4O1MCT1Z2900<>>>>>>>>>>>> Quit <<<<<<<<<<<>Q",
        };
        for (const char* line : lines) DoorSendRemote(line);
        if (InternetSetting) DoorSendRemote("!|1UDT1MG21Z2100<>Internet<>I");
        DoorSendRemote(std::string("!|w000B271600|c00|@1Q0LMarqueline V1.3 RIP|@B30K") + MakerLine + "|#|#|#");
        WriterClear(0x0F);
        DrawMenuBar(true);
    } else {
        DoorColor(15, 0);
        DoorClrScr();
        DrawMenuBar(false);
    }
}

void DrawResultBar()
{
    const std::string bar = std::string("  Next   Ansi   Rip   Quit") + std::string(54, ' ');
    if (ListerState.ripDetected) {
        DoorSendRemote("\x0c");
        DoorSendRemote("!|1K|*|1B00000200LC030F000F080700000F07000000|w0010271610|W00|Y00000100");
        DoorSendRemote("!|1U0W07H20U0000<><>|1B00000201DW030E000F080700060F07000000");
        DoorSendRemote("!|1U140D3I0O2600<>Next<>N|1U3U0D680O1T00<>Ansi<>A|1U6I0D8W0O2A00<>RIP<>R");
        DoorSendRemote("!|1U970DBL0O2900<>Quit<>Q|c01|Y00000200|@DE0BSearch|w0006271600|#|#|#");
    }
    DrawBar(ListerState.ripDetected, bar, ResultLetters, static_cast<int>(std::size(ResultLetters)));
}

void ShowNotFound()
{
    DoorColor(15, 0);
    DoorClrScr();
    DrawTextBox(30, 9, 20, 1, 15, 15, 1, 14, "", "Not Found!", "");
    DoorColor(15, 0);
    DoorGotoXY(29, 14);
    DoorWrite("PRESS ANY KEY TO CONTINUE!");
    DoorBell();
    DoorReadKey();
}

std::string ReadSearchText(const SearchKind& kind)
{
    std::string text = kind.key == 'I' ? WithoutScheme(ReadAddressField(kind.column, 11, kind.limit, kind.warn))
                                       : ReadField(kind.column, 11, kind.limit, kind.warn);
    if (kind.key == 'P') text += "-" + ReadField(37, 11, 4, 0);
    if (text.size() > SearchTextWidth) text.resize(SearchTextWidth);
    return UpperText(text);
}

// Every slot up to listingCount whose field begins with the text; the list
// keeps the first MaxMatches.
void CollectMatches(char key, const std::string& text, MatchList& matches)
{
    matches.count = 0;
    if (text.empty()) return;
    int count = ListerState.listingCount;
    if (count > MaxListings) count = MaxListings;
    for (int i = 1; i <= count && matches.count < MaxMatches; i++) {
        std::string field = FieldOf(ListerState.table[i], i, key);
        if (field.size() < text.size()) continue;
        if (UpperText(field.substr(0, text.size())) == text) {
            matches.slot[matches.count++] = static_cast<uint8_t>(i);
        }
    }
}

void ShowMatches(const SearchKind& kind, const MatchList& matches)
{
    const bool rip = ListerState.ripDetected;
    const int m = matches.count;
    for (SearchResultPosition = 1; SearchResultPosition <= m; SearchResultPosition++) {
        if (rip) {
            DoorSendRemote(std::string(1, '\0'));
            DoorSendRemote("!|1K|*|#|#|#");
        }
        DoorColor(15, 0);
        DoorClrScr();
        DrawResultBar();
        ListerState.currentListing = matches.slot[SearchResultPosition - 1];
        std::string record =
            "Record " + std::to_string(SearchResultPosition) + kind.word + std::to_string(m) + " Total";
        DoorColor(11, 0);
        DoorGotoXY(CenterColumn(record, 80), 4);
        DoorWrite(record);
        ShowListingCard();
        DoorGotoXY(1, 23);
        uint8_t key = UpperKey(DoorReadKey());
        if (key == KeyEscape || key == 'Q') return;
        if (key == 'A') ShowAnsiScreenFile();
        if (key == 'R') ShowRipScreenFile();
    }
}

void RunSearch(const SearchKind& kind)
{
    DoorClrScr();
    DoorGotoXY(5, 11);
    DoorWrite(kind.prompt);
    std::string text = ReadSearchText(kind);
    MatchList matches;
    CollectMatches(kind.key, text, matches);
    if (matches.count == 0) {
        ShowNotFound();
        return;
    }
    ShowMatches(kind, matches);
}

} // namespace

void SearchListings()
{
    ShowSearchMenu();
    uint8_t key;
    for (;;) {
        key = UpperKey(DoorReadKey());
        if (key == 'A' || key == 'B' || key == 'C' || key == 'P' || key == 'Q' || key == 'S' || key == 'T' ||
            key == 'Y' || (key == 'I' && InternetSetting)) {
            break;
        }
    }
    if (ListerState.ripDetected) DoorSendRemote("!|1K|#|#|#");
    if (key == 'Q') {
        if (ListerState.currentListing > 1)
            ListerState.currentListing--;
        else
            ListerState.currentListing = 1;
        return;
    }
    if (key == 'T') return;
    for (const SearchKind& kind : Kinds) {
        if (kind.key == key) RunSearch(kind);
    }
}
