// Adding the caller's listing: the form, the description and the questions
// about the board's ANSI and RIP screens.
#include "lister/addlisting.h"

#include <cstdint>
#include <cstring>

#include "door/console.h"
#include "door/session.h"
#include "door/startup.h"
#include "lister/addressfile.h"
#include "lister/addressforms.h"
#include "lister/boxes.h"
#include "lister/editlisting.h"
#include "lister/input.h"
#include "lister/listfile.h"
#include "platform/dosfiles.h"
#include "lister/mainmenu.h"
#include "lister/rulebook.h"
#include "lister/upload.h"

namespace {

const char Shade = '\xb0';

void Box(int x, int y, int width, const std::string& text, int part, int textColour = 15)
{
    DrawBoxLine(x, y, width, 1, textColour, 0, 14, text, part);
}

// Keys other than Enter are ignored; with a bell when asked.
void WaitForEnter(bool bellOnOther)
{
    for (;;) {
        DoorDropWaitingKeys();
        if (DoorReadKey() == KeyEnter) return;
        if (bellOnOther) DoorBell();
    }
}

// A field of the form: the typed text over width NUL bytes.
std::string PaddedField(const std::string& typed, size_t width)
{
    std::string value(width, '\0');
    value.replace(0, typed.size() < width ? typed.size() : width, typed.substr(0, width));
    return value;
}

int FormWidth(int field)
{
    return static_cast<int>(Fields[field].formWidth);
}

std::string ReadFormField(int column, int row, int limit, int warn)
{
    std::string value = PaddedField(ReadField(column, row, limit, warn), static_cast<size_t>(limit));
    DoorGotoXY(column, row);
    DoorWrite(value);
    return value;
}

void DrawTitleBox()
{
    Box(20, 2, 40, "", BoxTop);
    Box(20, 3, 40, TitleLine, BoxMiddle);
    Box(20, 4, 40, MakerLine, BoxMiddle);
    Box(20, 5, 40, "", BoxBottom);
}

void DrawForm()
{
    Box(5, 7, 70, "", BoxTop);
    Box(5, 8, 70, "Your BBS Name :" + std::string(30, Shade) + std::string(24, ' '), BoxMiddle);
    Box(5, 9, 70, "", BoxMiddle);
    Box(5, 10, 70, "Sysop Name :" + std::string(56, ' '), BoxMiddle);
    DoorColor(14, 0);
    DoorGotoXY(19, 10);
    DoorWrite(DoorSession.UserName);
    DoorColor(15, 0);
    Box(5, 11, 70, "", BoxMiddle);
    Box(5, 12, 70,
        "City :" + std::string(30, Shade) + std::string(6, ' ') + "State :" + std::string(2, Shade) +
            std::string(17, ' '),
        BoxMiddle);
    Box(5, 13, 70, "", BoxMiddle);
    Box(5, 14, 70,
        "Area Code :" + std::string(3, Shade) + std::string(5, ' ') + "Phone Number :" + std::string(3, Shade) + "-" +
            std::string(4, Shade) + std::string(27, ' '),
        BoxMiddle);
    Box(5, 15, 70, "", BoxMiddle);
    if (!InternetSetting) {
        Box(5, 16, 70, "", BoxBottom);
        return;
    }
    Box(5, 16, 70, "Address :" + std::string(60, Shade), BoxMiddle);
    Box(5, 17, 70, "", BoxMiddle);
    Box(5, 18, 70, "    Web :" + std::string(60, Shade), BoxMiddle);
    Box(5, 19, 70, "", BoxMiddle);
    Box(5, 20, 70, "", BoxBottom);
}

// The slot the new listing goes into: the first free one, which is the
// slot the gate counted (or slot 1 when the table was empty), so the next
// load finds it.
int NewListingSlot()
{
    int count = ListerState.listingCount;
    if (count < 1) count = 1;
    if (count > MaxListings) count = MaxListings;
    for (int i = 1; i < count; i++)
        if (ListerState.table[i].sysopName.empty()) return i;
    return count;
}

struct ScreenQuestion {
    const char* question;
    const char* namePrompt;
    ShortStr<13> Listing::*field;
    ScreenKind kind;
};

const ScreenQuestion ScreenQuestions[2] = {
    {"Do you Wish to Upload a ANSI File? [Y/N]", "Name of ANSI file that you will Upload :", &Listing::ansiScreen,
     AnsiScreenKind},
    {"Do you Wish to Upload a RIP File? [Y/N]", "Name of RIP file that you will Upload :", &Listing::ripScreen,
     RipScreenKind},
};

// One question for the listing in slot; returns where the listing stands
// after its save (0: deleted meanwhile on another node under this name).
int AskScreenFile(const ScreenQuestion& q, int slot)
{
    DoorColor(15, 0);
    DoorClrScr();
    Box(5, 10, 70, "", BoxTop);
    Box(5, 11, 70, q.question, BoxMiddle);
    Box(5, 12, 70, "", BoxBottom);
    DoorDropWaitingKeys();
    if (UpperKey(DoorReadKey()) != 'Y') {
        DoorColor(15, 0);
        DoorClrScr();
        Box(2, 10, 76, "", BoxTop);
        Box(2, 11, 76, "You may edit you listing at a later time and upload a ANSI or RIP file then!", BoxMiddle);
        Box(2, 12, 76, " Press Enter to Continue! ", BoxBottom, 14);
        DoorBell();
        WaitForEnter(false);
        return slot;
    }

    std::string name;
    bool uploadOn = false;
    for (;;) {
        DoorColor(15, 0);
        DoorClrScr();
        Box(5, 10, 70, "", BoxTop);
        Box(5, 11, 70, q.namePrompt + std::string(28, ' '), BoxMiddle);
        Box(5, 12, 70, "", BoxBottom);
        name = ReadField(47, 11, FormWidth(FieldAnsiScreen), 0);
        // A new listing names no screen yet: any file of that name is
        // someone else's.
        if (!ScreenEntryThere(name)) {
            uploadOn = true;
            break;
        }
        DoorColor(15, 0);
        DoorClrScr();
        Box(5, 10, 70, "", BoxTop);
        Box(5, 11, 70, "This File Already Exist Please Change the Name of your file!", BoxMiddle, 13);
        Box(5, 12, 70, " Press Enter to Continue or ESC to cancel upload ", BoxBottom);
        DoorWrite("\x07");
        DoorWrite("\x07");
        if (DoorReadKey() == KeyEscape) {
            // The file is someone else's: the listing does not take its name.
            name.clear();
            break;
        }
    }

    ShortStr<13>& field = ListerState.table[slot].*q.field;
    field = {};
    field.set(name);
    slot = SaveOwnListing(slot, ListingChange::Edit);
    // Not in local mode, and only with GSZ.EXE in the home directory.
    if (slot != 0 && uploadOn && UploadAvailable()) UploadScreenForSlot(q.kind, slot);
    return slot;
}

void AskScreenFilesInSlot(int slot)
{
    for (const ScreenQuestion& q : ScreenQuestions) {
        if (slot == 0) return;
        slot = AskScreenFile(q, slot);
    }
}

} // namespace

void AddListing()
{
    int slot = NewListingSlot();
    ListerState.listingCount = static_cast<int16_t>(slot);

    DoorColor(15, 0);
    DoorClrScr();
    DrawTitleBox();
    DrawForm();
    DoorColor(14, 0);
    DoorGotoXY(22, 8);

    std::string bbsName = ReadFormField(22, 8, FormWidth(FieldBbsName), 1);
    ListerState.table[slot].sysopName.set(DoorSession.UserName);
    std::string city = ReadFormField(13, 12, FormWidth(FieldCity), 1);
    std::string state = ReadFormField(56, 12, FormWidth(FieldState), 0);
    std::string areaCode = ReadFormField(18, 14, FormWidth(FieldAreaCode), 0);
    const std::string first = ReadField(40, 14, TelephoneFirstWidth, 0);
    const std::string phone = JoinedTelephone(first, ReadField(44, 14, TelephoneSecondWidth, 0));
    DoorGotoXY(40, 14);
    DoorWrite(phone);

    ListingAddress address;
    if (InternetSetting) {
        address.address = ReadAddressInForm(16, 16, false, 22);
        address.web = ReadAddressInForm(16, 18, true, 22);
        Listing candidate{};
        candidate.bbsName.set(AddFormValue(FieldBbsName, bbsName));
        candidate.areaCode.set(AddFormValue(FieldAreaCode, areaCode));
        candidate.phoneNumber.set(AddFormValue(FieldPhoneNumber, phone));
        if (RefuseDuplicateAdd(candidate, address.address)) {
            // Nothing was stored: the slot the gate counted is free again.
            std::memset(&ListerState.table[slot], 0, sizeof(Listing));
            ListerState.listingCount = static_cast<int16_t>(slot > 1 ? slot - 1 : 1);
            return;
        }
    }

    DoorColor(14, 0);
    const std::string prompt = "PRESS ENTER TO CONTINUE!";
    DoorGotoXY(CenterColumn(prompt, 80), 23);
    DoorWrite(prompt);
    DoorBell();
    WaitForEnter(true);

    DoorClrScr();
    // The first save appends the listing to the table as it is on disk now;
    // another node may have taken the last free slot meanwhile, and then
    // the caller sees the full table's screen and nothing is stored.
    slot = EditDescriptionInSlot(slot, ListingChange::Add);
    if (slot == 0) {
        // A save refused for want of the lock has told the caller already.
        if (!LastSaveRefused()) ShowListFullScreen();
        return;
    }

    Listing& l = ListerState.table[slot];
    l.areaCode.set(AddFormValue(FieldAreaCode, areaCode));
    l.phoneNumber.set(AddFormValue(FieldPhoneNumber, phone));
    l.city.set(AddFormValue(FieldCity, city));
    l.state.set(AddFormValue(FieldState, state));
    l.bbsName.set(AddFormValue(FieldBbsName, bbsName));
    l.sysopName.set(DoorSession.UserName);
    if (InternetSetting) {
        SetListerAddress(slot, address);
        // The form's check again under the lock: another node may have
        // saved the same board while this caller wrote the description.
        ListedBoard listed;
        slot = SaveNewBoardFromAdd(slot, listed);
        if (listed.slot != 0) {
            ShowBoardListed(listed);
            return;
        }
    } else {
        slot = SaveOwnListingFromAdd(slot, ListingChange::Edit);
    }
    // Set here rather than from the name: a user name longer than the field
    // never matches the stored one, and still owns this listing now.
    ListerState.ownListingPresent = true;

    AskScreenFilesInSlot(slot);
}

void AskScreenFiles()
{
    AskScreenFilesInSlot(ListerState.listingCount);
}
