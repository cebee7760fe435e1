// The lister's main flow: start-up, the ANSI gate, the main menu and the
// ways back to the board.
#include "lister/mainmenu.h"

#include <string>
#include <string_view>

#include "door/console.h"
#include "door/screenwriter.h"
#include "door/session.h"
#include "door/status.h"
#include "lister/addlisting.h"
#include "lister/boxes.h"
#include "lister/browse.h"
#include "lister/editlisting.h"
#include "lister/upload.h"
#include "lister/listfile.h"
#include "platform/clock.h"
#include "platform/exitchain.h"

namespace {

const char* const MenuItems[4] = {
    "1. Enter Your BBS       ",
    "2. View BBS list        ",
    "3. Edit your listing    ",
    "4. Delete your Listing  ",
};

const char* const MainMenuRip[9] = {
    "$COFF$",
    "\x0C",
    "!|1K|*|w0010271610|S010B|F4T450F|S0103|B2X0WFK2O|B5A3KD28G",
    "!|1B00000200MW030B030F080700000F07000000|Y00000200",
    "!|1U2R0TF52A0000<>Marqueline V1.3 RIP<>|1U503CCI810000<><>",
    "!|1B0000020PIO030E000F080100000F07000000|Y00000100|1U6V3LB0400000<>Main Menu<>",
    "!|1B0A05030QPO030B000F080600060F0700000A|1U6O4O00001X00<> Enter Your BBS<>1",
    "!|1U6O5C00002E00<> View Listings<>2|1U6O6000001W00<> Edit Listing<>3",
    "!|1U6O6O00002A00<> Remove Listing<>4|1U6O7C00002920<> Quit to BBS<>Q|#|#|#",
};

const char* const ReturningText = "RETURNING TO BBS!";

using BoxLineDrawer = void (*)(int, int, int, int, int, int, int, const std::string&, int);

// The title box over the menu screens.
void DrawTitleBox(BoxLineDrawer line, int style, int textColour)
{
    line(20, 2, 40, style, textColour, 0, 14, "", BoxTop);
    line(20, 3, 40, style, textColour, 0, 14, TitleLine, BoxMiddle);
    line(20, 4, 40, style, textColour, 0, 14, MakerLine, BoxMiddle);
    line(20, 5, 40, style, textColour, 0, 14, "", BoxBottom);
}

// The menu box; the door and the local-only drawings differ in the box line
// and where the yellow digits land.
void DrawMenuBox(BoxLineDrawer line, void (*digit)(int row, char key))
{
    line(10, 9, 60, 2, 15, 0, 15, " Main Menu ", BoxTop);
    line(10, 10, 60, 2, 11, 0, 15, "", BoxMiddle);
    for (int i = 0; i < 4; i++) {
        line(10, 11 + i, 60, 2, 11, 0, 15, MenuItems[i], BoxMiddle);
        digit(11 + i, static_cast<char>('1' + i));
    }
    line(10, 15, 60, 2, 11, 0, 15, "", BoxMiddle);
    line(10, 16, 60, 2, 14, 0, 15, "[ESC] or [Q]uit to Exit!", BoxMiddle);
    line(10, 17, 60, 3, 15, 0, 15, " ENTER YOUR CHOICE! ", BoxBottom);
}

void DoorDigit(int row, char key)
{
    DoorGotoXY(29, row);
    DoorColor(14, 0);
    DoorWrite(std::string(1, key));
}

void LocalDigit(int row, char key)
{
    LocalAt(30, row, 14, std::string(1, key));
}

void ShowReturning()
{
    DoorColor(15, 0);
    DoorClrScr();
    DoorGotoXY(CenterColumn(ReturningText, 80), 10);
    DoorWrite(ReturningText);
}

[[noreturn]] void MenuExit()
{
    ShowReturning();
    Delay(1000);
    DoorColor(7, 0);
    Halt(0);
}

} // namespace

char WaitForKey(const char* accepted, bool upperCase)
{
    std::string_view keys(accepted);
    for (;;) {
        DoorDropWaitingKeys();
        uint8_t read = DoorReadKey();
        char key = static_cast<char>(upperCase ? UpperKey(read) : read);
        if (key != '\0' && keys.find(key) != std::string_view::npos) return key;
    }
}

void ListerMain()
{
    StatusTitle = std::string("MARQUELINE V1.3 RIP") + " " + MakerLine;
    CheckAnsi();
    CreateListingFile();
    LoadListings();
    RemoveLeftUploads();
    RunMainMenu();
    ReturnToBoard();
}

void CheckAnsi()
{
    if (DoorSession.AnsiGraphics) return;
    DoorWriteLn("You must have ANSI Loaded to use this Program!");
    DoorWriteLn("Press enter to continue!");
    WaitForKey("\r", true);
    Halt(0);
}

void RunMainMenu()
{
    for (;;) {
        char choice = '2';
        if (ListerState.accessGranted) {
            ShowMainMenu();
            choice = WaitForKey("1234\x1BQ", true);
        }
        switch (choice) {
        case '1': AddGate(); break;
        case '2':
            if (BrowseListings()) return;
            break;
        case '3':
            DoorClrScr();
            EditListing();
            break;
        case '4': DeleteListing(); break;
        default: MenuExit();
        }
    }
}

void ShowMainMenu()
{
    if (!ListerState.ripDetected) {
        DoorColor(0, 0);
        DoorClrScr();
        DoorColor(15, 0);
        DrawTitleBox(DrawBoxLine, 4, 11);
        DrawMenuBox(DrawBoxLine, DoorDigit);
        DoorGotoXY(1, 23);
        return;
    }
    for (const char* line : MainMenuRip) DoorSendRemote(line);
    // The caller sees the script; the sysop sees a text picture of it.
    WriterClear(0x0F);
    DrawTitleBox(DrawLocalBoxLine, 2, 15);
    DrawMenuBox(DrawLocalBoxLine, LocalDigit);
    LocalGoto(1, 23);
}

void AddGate()
{
    ListerStateRecord& s = ListerState;
    if (s.ownListingPresent) return;
    DoorClrScr();
    if (s.listingCount >= MaxListings) {
        ShowListFullScreen();
        return;
    }
    if (s.listingCount < 1) s.listingCount = 1;
    // An empty table still counts 1; its first slot is the free one then.
    if (!s.table[s.listingCount].sysopName.empty()) s.listingCount++;
    // AddListing marks the caller's listing present once it is stored; an add
    // refused because another node filled the table leaves the flag clear.
    AddListing();
}

void ShowListFullScreen()
{
    DoorColor(15, 0);
    DoorClrScr();
    DrawTitleBox(DrawBoxLine, 2, 15);
    DrawBoxLine(10, 9, 60, 1, 15, 0, 14, "", BoxTop);
    DrawBoxLine(10, 10, 60, 1, 15, 0, 14, "", BoxMiddle);
    DrawBoxLine(10, 11, 60, 1, 15, 0, 14, "Sorry but you are the 111th BBS to register and    ", BoxMiddle);
    DrawBoxLine(10, 12, 60, 1, 15, 0, 14, "this program will only take 110 listings! Ask your ", BoxMiddle);
    DrawBoxLine(10, 13, 60, 1, 15, 0, 14, "Sysop to Start a New Copy in a new directory       ", BoxMiddle);
    DrawBoxLine(10, 14, 60, 1, 15, 0, 14, "", BoxMiddle);
    DrawBoxLine(10, 15, 60, 1, 15, 0, 14, "Thank You for your support!                        ", BoxMiddle);
    DrawBoxLine(10, 16, 60, 1, 15, 0, 14, " PRESS ENTER TO CONTINUE! ", BoxBottom);
    WaitForKey("\r", false);
}

void ReturnToBoard()
{
    ShowReturning();
    DoorColor(7, 0);
    Delay(1000);
    DoorColor(7, 0);
    DoorClrScr();
}
