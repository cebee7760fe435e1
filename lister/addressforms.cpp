/*
 * Reads addresses typed into a form, shows them on a card and stops an add when the board is
 * already listed. ReadAddressInForm repeats until the rulebook takes the text, and returns the
 * cleaned form rather than the typed one. RefuseDuplicateAdd reads the disk table into buffers of
 * its own and passes a match to ShowBoardListed, which holds the caller until Enter.
 */
#include "lister/addressforms.h"

#include "door/console.h"
#include "lister/addressfile.h"
#include "lister/boxes.h"
#include "lister/input.h"
#include "lister/listfile.h"
#include "lister/rulebook.h"

namespace {

const char Shade = '\xb0';

void ClearRow(int row)
{
    DoorGotoXY(1, row);
    DoorColor(15, 0);
    DoorWrite(std::string(79, ' '));
}

} // namespace

std::string ReadAddressInForm(int column, int row, bool web, int messageRow, bool dashClears)
{
    const int width = static_cast<int>(web ? WebWidth : AddressWidth);
    bool refused = false;
    for (;;) {
        DoorColor(14, 0);
        const std::string typed = ReadAddressField(column, row, width, 1);
        // Tested before the cleaning, so the lone dash is never judged as an address.
        if (dashClears && typed == "-") return typed;
        std::string stored, why;
        const bool ok = web ? CleanWebField(typed, stored, why) : CleanAddressField(typed, stored, why);
        // The row is blanked only after a refusal has been written there; a first entry that
        // passes leaves it untouched.
        if (refused) ClearRow(messageRow);
        if (ok) {
            DoorGotoXY(column, row);
            DoorColor(14, 0);
            // The blanks cover leftover shade and typed characters. The stored text must fit the
            // width, as the subtraction is unsigned.
            DoorWrite(stored + std::string(static_cast<size_t>(width) - stored.size(), ' '));
            return stored;
        }
        const std::string text = "Not accepted: " + why + "!";
        DoorColor(12, 0);
        DoorGotoXY(CenterColumn(text, 80), messageRow);
        DoorWrite(text);
        DoorBell();
        refused = true;
        DoorGotoXY(column, row);
        DoorColor(15, 0);
        DoorWrite(std::string(static_cast<size_t>(width), Shade));
    }
}

void ShowAddressRows(int slot)
{
    const ListingAddress a = ListerAddress(slot);
    if (!a.address.empty()) {
        DoorGotoXY(11, 13);
        DoorColor(14, 0);
        DoorWrite("Address :");
        DoorColor(15, 0);
        DoorWrite(a.address);
    }
    if (!a.web.empty()) {
        DoorGotoXY(15, 7);
        DoorColor(14, 0);
        DoorWrite("Web :");
        DoorColor(15, 0);
        DoorWrite(a.web);
    }
}

bool RefuseDuplicateAdd(const Listing& l, const std::string& address)
{
    static ListingTable disk;
    static SideValues sides;
    ReadListingTableNow(disk, nullptr, &sides);
    const ListedBoard listed = FindListedBoard(disk, sides, l, address);
    if (listed.slot == 0) return false;
    ShowBoardListed(listed);
    return true;
}

void ShowBoardListed(const ListedBoard& listed)
{
    DoorColor(15, 0);
    DoorClrScr();
    DrawTextBox(5, 9, 70, 2, 15, 15, 0, 14, "",
                "This BBS is already listed (same " + listed.what + ")!",
                " Press Enter to Continue! ");
    const std::string text = "Record " + std::to_string(listed.slot) + ": " + listed.name;
    DoorGotoXY(CenterColumn(text, 80), 13);
    DoorColor(14, 0);
    DoorWrite(text);
    DoorBell();
    for (;;) {
        // Keys typed ahead are dropped before each read, so an earlier Enter cannot dismiss the
        // box unseen.
        DoorDropWaitingKeys();
        if (DoorReadKey() == KeyEnter) break;
    }
}
