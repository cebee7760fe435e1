// Browsing the listings card by card, and the two screen-file views that
// the search shares.
#include "lister/browse.h"

#include <string>

#include "door/console.h"
#include "door/paged.h"
#include "door/screenwriter.h"
#include "door/startup.h"
#include "lister/addressforms.h"
#include "lister/boxes.h"
#include "lister/callboard.h"
#include "lister/listfile.h"
#include "lister/screens.h"
#include "platform/dosfiles.h"
#include "lister/search.h"

namespace {

const char* const PressEnter = "PRESS <ENTER> TO CONTINUE!";
const char* const RipDisplaying = "Displaying Rip to Remote!";
const char* const RipReset = "!|1K|*|#|#|#";

const char* const ContinueButton[2] = {
    "!|1K|w0000271600|Y00000100|1B00000201E4030A000F080700000F07000000|c0F|W00",
    "!|1U6Y8MAM931V20<>Continue<>^M|@0000$COFF$|#|#|#",
};

bool SlotInRange(int number)
{
    return number >= 1 && number <= MaxListings;
}

// A slot outside the table counts as free, so nothing is read from outside it.
bool SlotUsed(int number)
{
    return SlotInRange(number) && !ListerState.table[number].sysopName.empty();
}

Listing* CurrentSlot()
{
    int number = ListerState.currentListing;
    return SlotInRange(number) ? &ListerState.table[number] : nullptr;
}

// The count the advance works with: a damaged count never takes browsing
// outside the table.
int EffectiveCount()
{
    int count = ListerState.listingCount;
    if (count < 1) count = 1;
    if (count > MaxListings) count = MaxListings;
    return count;
}

std::string CurrentScreenName(bool rip)
{
    Listing* l = CurrentSlot();
    if (!l) return {};
    return rip ? l->ripScreen.str() : l->ansiScreen.str();
}

void SendContinueButton()
{
    DoorSendRemote(ContinueButton[0]);
    DoorSendRemote(ContinueButton[1]);
}

void SendNul()
{
    DoorSendRemote(std::string(1, '\0'));
}

std::string PadTo(std::string text, size_t width)
{
    if (text.size() > width) text.resize(width);
    text.append(width - text.size(), ' ');
    return text;
}

const char* const BarText = "  Search  Next  Top  Bottom  Ansi  Rip  Quit";
const struct {
    int column;
    const char* letter;
} BarLetters[] = {
    {3, "S"}, {11, "N"}, {17, "T"}, {22, "B"}, {30, "A"}, {36, "R"}, {41, "Q"},
};

std::string MakerField()
{
    return PadTo(std::string("   ") + MakerLine, 33);
}

// The ANSI bar drawn on the local screen only, under a RIP caller's buttons.
void DrawLocalBrowseBar()
{
    LocalAt(1, 1, 0x70, PadTo(BarText, 80));
    LocalAt(48, 1, 0x17, MakerField());
    for (const auto& b : BarLetters) LocalAt(b.column, 1, 0x74, b.letter);
    const int n = ListerState.currentListing;
    if (SlotUsed(n) && CardCallable(ListerState.table[n], n)) {
        LocalAt(46, 1, 0x70, "Call");
        LocalAt(46, 1, 0x74, "C");
    }
}

void DrawRipBrowseBar()
{
    static const char* const lines[] = {
        "$COFF$",
        "\x0c",
        "!|1K|*|1B00000200LC030F000F080700000F07000000|w0010271610|W00|Y00000200",
        "!|1U0006HR280000<><>|1B0000020PI8030E000F080100000F07000000",
        "!|1U4909D20Y0000<>Marqueline V1.3 RIP<>|Y00000100",
        "!|1B0000020110030E000F080100060F07000000|1U0T182Y1L2B00<>Search<>S",
        "!|1B000002010W030E000F080100060F07000000|1U36184N1L2C00<>Top<>T",
        "!|1U4U186U1L1U00<>Bottom<>B|1U72188X1L2620<>Next<>N",
        "!|1B0000020110030E000F080100060F07000000|1U9518AV1L1T00<>ANSI<>A",
        "!|1UB318CN1L2A00<>Rip<>R|1UCW18EN1L2000<>Help<>H|1UEU18GF1L2900<>Quit<>Q|c00",
    };
    const int n = ListerState.currentListing;
    const bool callable = SlotUsed(n) && CardCallable(ListerState.table[n], n);
    for (const char* line : lines) {
        // A callable card gets a Call button after Quit, its host command C.
        if (callable && line == lines[9])
            DoorSendRemote("!|1UB318CN1L2A00<>Rip<>R|1UCW18EN1L2000<>Help<>H|1UEU18GF1L2900<>Quit<>Q"
                           "|1UGJ18HR1L1V00<>Call<>C|c00");
        else
            DoorSendRemote(line);
    }
    DoorSendRemote(std::string("!|@4Z1W") + MakerLine + "|=00000001|LBS00BS00|w000B271600|#|#");
    DoorSendRemote("!|#");
    if (SlotUsed(ListerState.currentListing)) {
        DoorColor(15, 0);
        DoorClrScr();
        DrawLocalBrowseBar();
    }
}

void DrawAnsiBrowseBar()
{
    DoorColor(0, 0);
    DoorClrScr();
    DoorGotoXY(1, 1);
    DoorColor(0, 7);
    DoorWrite(PadTo(BarText, 80));
    DoorGotoXY(48, 1);
    DoorColor(7, 1);
    DoorWrite(MakerField());
    DoorColor(4, 7);
    for (const auto& b : BarLetters) {
        DoorGotoXY(b.column, 1);
        DoorWrite(b.letter);
    }
    const int n = ListerState.currentListing;
    if (SlotUsed(n) && CardCallable(ListerState.table[n], n)) DrawCallInBar();
}

void WriteAt(int column, int row, const std::string& text)
{
    DoorGotoXY(column, row);
    DoorWrite(text);
}

void WriteRecordLine(int number, const char* word, int total)
{
    std::string text = "Record " + std::to_string(number) + word + std::to_string(total) + " Total";
    DoorColor(11, 0);
    WriteAt(CenterColumn(text, 80), 4, text);
}

// Drops type-ahead, then waits for one of the keys the browse screen takes.
uint8_t ReadBrowseKey()
{
    DoorDropWaitingKeys();
    for (;;) {
        uint8_t key = UpperKey(DoorReadKey());
        switch (key) {
        case 13:
        case 'A':
        case 'B':
        case 'H':
        case 'N':
        case 'Q':
        case 'R':
        case 'S':
        case 'T': return key;
        case CallKey:
            if (SlotUsed(ListerState.currentListing) &&
                CardCallable(ListerState.table[ListerState.currentListing], ListerState.currentListing))
                return key;
            break;
        default: break;
        }
    }
}

void BrowseAnsiScreen()
{
    std::string name = CurrentScreenName(false);
    if (!ScreenFileShown(name)) {
        ListerState.currentListing--;
        return;
    }
    DoorClrScr();
    ShowTextFile(ScreenFilePath(name), false);
    if (ListerState.ripDetected) {
        SendContinueButton();
    } else {
        WriteAt(27, 23, PressEnter);
    }
    DoorReadKey();
    DoorColor(15, 0);
    DoorClrScr();
    ListerState.currentListing--;
}

void BrowseRipScreen()
{
    if (!ListerState.ripDetected) {
        ListerState.currentListing--;
        return;
    }
    std::string name = CurrentScreenName(true);
    if (ScreenFileShown(name)) ShowTextFile(ScreenFilePath(name), false);
    WriterClear(0x2F);
    LocalAt(28, 10, 0x2F, RipDisplaying);
    SendContinueButton();
    DoorReadKey();
    DoorSendRemote(RipReset);
    DoorColor(15, 0);
    DoorClrScr();
    ListerState.currentListing--;
}

void BrowseHelp()
{
    DoorColor(15, 0);
    DoorClrScr();
    ShowTextPaged("HELP.DAT", 23);
    DoorWrite(PressEnter);
    DoorReadKey();
    DoorColor(15, 0);
    DoorClrScr();
    ListerState.currentListing--;
}

} // namespace

bool BrowseListings()
{
    DoorColor(15, 0);
    DoorClrScr();
    ListerState.currentListing = 1;
    for (;;) {
        DoorClrScr();
        DrawBrowseBar();
        ShowListingCard();
        if (SlotUsed(ListerState.currentListing)) {
            WriteRecordLine(ListerState.currentListing, " OF ", ListerState.listingCount);
        } else {
            DoorGotoXY(34, 10);
            DoorColor(15, 0);
            DoorWrite("NO LISTINGS!");
        }
        DoorGotoXY(1, 23);
        switch (ReadBrowseKey()) {
        case 'S':
            SearchListings();
            ListerState.currentListing--;
            break;
        case 'T': ListerState.currentListing = 0; break;
        case 'B': ListerState.currentListing = EffectiveCount() - 1; break;
        case 'A': BrowseAnsiScreen(); break;
        case 'R': BrowseRipScreen(); break;
        case 'H': BrowseHelp(); break;
        case CallKey:
            CallListedBoard(ListerState.currentListing);
            DoorColor(15, 0);
            DoorClrScr();
            ListerState.currentListing--;
            break;
        case 'Q':
            DoorColor(7, 0);
            DoorClrScr();
            return !ListerState.accessGranted;
        default: // Enter, N: the advance below shows the next listing
            break;
        }
        int count = EffectiveCount();
        if (ListerState.currentListing <= count) ListerState.currentListing++;
        if (ListerState.currentListing == count + 1) {
            ListerState.currentListing = 1;
            DoorBell();
        }
        if (!SlotInRange(ListerState.currentListing)) ListerState.currentListing = 1;
    }
}

void DrawBrowseBar()
{
    if (ListerState.ripDetected) {
        DrawRipBrowseBar();
    } else {
        DrawAnsiBrowseBar();
    }
}

void ShowListingCard()
{
    if (!SlotUsed(ListerState.currentListing)) return;
    Listing& l = *CurrentSlot();

    const struct {
        int column, row;
        const char* label;
        std::string value;
    } fields[] = {
        {13, 6, "BBS Name :", l.bbsName.str()},    {13, 8, "Sysop :", l.sysopName.str()},
        {13, 10, "City :", l.city.str()},          {50, 10, "State :", l.state.str()},
        {13, 12, "Area Code :", l.areaCode.str()}, {40, 12, "Phone Number :", l.phoneNumber.str()},
    };
    for (const auto& f : fields) {
        DoorGotoXY(f.column, f.row);
        DoorColor(14, 0);
        DoorWrite(f.label);
        DoorColor(15, 0);
        DoorWrite(f.value);
    }

    DoorColor(5, 0);
    if (l.bbsName.str() == "Quil's World") l.ansiScreen.set("MARQLIN.ANS");

    std::string ansi = l.ansiScreen.str();
    bool ansiThere = !ansi.empty() && ScreenFileShown(ansi);
    bool ripThere = ScreenFileShown(l.ripScreen.str());
    const char* availability = nullptr;
    if (ansiThere && ripThere) {
        availability = ">>>>>> ANSI and RIP screen available! <<<<<<";
    } else if (ansiThere) {
        availability = ">>>>> ANSI screen available! <<<<<";
    } else if (ripThere) {
        availability = ">>>>> RIP screen available! <<<<<";
    }
    if (availability) WriteAt(CenterColumn(availability, 80), 14, availability);
    if (InternetSetting) ShowAddressRows(ListerState.currentListing);

    // Each character is placed on its own; a CR or LF counts as a break and
    // fifteen breaks end the description. The break bytes themselves are not
    // written: the next character is placed anyway, and an LF on row 23
    // would scroll the local window and push the whole card up.
    DoorColor(15, 0);
    std::string description = l.description.str();
    int column = 7, row = 16, breaks = 0;
    for (char c : description) {
        DoorGotoXY(column, row);
        if (c == '\r') {
            breaks++;
            row++;
            column = 6;
        } else if (c == '\n') {
            breaks++;
            column = 6;
        } else {
            DoorWrite(std::string(1, c));
        }
        column++;
        if (breaks >= 15) break;
    }
    ShowCheckedRow(ListerState.currentListing);
    DoorColor(15, 0);
}

void ShowAnsiScreenFile()
{
    std::string name = CurrentScreenName(false);
    if (!ScreenFileShown(name)) return;
    DoorClrScr();
    ShowTextFile(ScreenFilePath(name), false);
    if (ListerState.ripDetected) {
        SendNul();
        SendContinueButton();
    } else {
        WriteAt(27, 23, PressEnter);
    }
    DoorReadKey();
    DoorColor(15, 0);
    if (ListerState.ripDetected) {
        SendNul();
        DoorSendRemote("!|*|1K|#|#|#");
    }
    DoorClrScr();
    SearchResultPosition--;
}

void ShowRipScreenFile()
{
    if (!ListerState.ripDetected) {
        SearchResultPosition--;
        return;
    }
    std::string name = CurrentScreenName(true);
    if (ScreenFileShown(name)) {
        SendNul();
        ShowTextFile(ScreenFilePath(name), false);
    }
    WriterClear(0x0F);
    LocalAt(28, 10, 0x0F, RipDisplaying);
    SendContinueButton();
    DoorReadKey();
    SendNul();
    DoorSendRemote(RipReset);
    DoorColor(15, 0);
    DoorClrScr();
    SearchResultPosition--;
}
