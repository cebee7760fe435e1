// Changing the caller's listing field by field, and deleting it.
#include "lister/editlisting.h"

#include <cstdint>
#include <cstring>

#include "door/console.h"
#include "door/session.h"
#include "door/startup.h"
#include "lister/addressfile.h"
#include "lister/addressforms.h"
#include "lister/boxes.h"
#include "lister/input.h"
#include "lister/listfile.h"
#include "lister/rulebook.h"
#include "lister/upload.h"
#include "platform/dosfiles.h"

namespace {

void Box(int x, int y, int width, int style, const std::string& text, int part)
{
    DrawBoxLine(x, y, width, style, 15, 0, 14, text, part);
}

bool SameScreenName(const std::string& a, const std::string& b)
{
    return !a.empty() && UpperText(a) == UpperText(b);
}

// A name the listing gives one of its two screens.
bool ListingNamesScreen(const Listing& l, const std::string& name)
{
    return SameScreenName(l.ansiScreen.str(), name) || SameScreenName(l.ripScreen.str(), name);
}

void ShowExistsBox()
{
    DoorColor(15, 0);
    DoorClrScr();
    Box(5, 10, 70, 1, "", BoxTop);
    DrawBoxLine(5, 11, 70, 1, 13, 0, 14, "This File Already Exist Please Change the Name of your file!", BoxMiddle);
    Box(5, 12, 70, 1, " Press Enter to Continue or ESC to cancel upload ", BoxBottom);
    DoorWrite("\x07");
    DoorWrite("\x07");
    DoorDropWaitingKeys();
    DoorReadKey();
}

// The card the caller picks a field on. The plain card leaves an empty row
// between its fields; with the internet fields it packs them one a row and
// shows the address (9) and web address (0) under them.
void DrawCard(const Listing& l, const ListingAddress* internet)
{
    Box(20, 2, 40, 1, "", BoxTop);
    Box(20, 3, 40, 1, TitleLine, BoxMiddle);
    Box(20, 4, 40, 1, MakerLine, BoxMiddle);
    Box(20, 5, 40, 1, "", BoxBottom);

    static const std::string labels[5] = {
        "BBS Name :" + std::string(58, ' '),
        "Sysop Name :" + std::string(56, ' '),
        "City :" + std::string(36, ' ') + "State :" + std::string(19, ' '),
        "Area Code :" + std::string(8, ' ') + "Phone Number :" + std::string(35, ' '),
        "ANSI Screen :" + std::string(19, ' ') + "RIP Screen :" + std::string(24, ' '),
    };
    const int top = internet ? 7 : 8, step = internet ? 1 : 2;
    auto row = [&](int field) { return top + 1 + field * step; };
    Box(5, top, 70, 1, "", BoxTop);
    for (int f = 0; f < 5; ++f) {
        Box(5, row(f), 70, 1, labels[f], BoxMiddle);
        if (!internet && f < 4) Box(5, row(f) + 1, 70, 1, "", BoxMiddle);
    }
    if (internet) {
        Box(5, 13, 70, 1, "", BoxMiddle);
        Box(5, 14, 70, 1, "<9> Address :" + std::string(55, ' '), BoxMiddle);
        Box(5, 15, 70, 1, "", BoxMiddle);
        Box(5, 16, 70, 1, "<0> Web Address :" + std::string(51, ' '), BoxMiddle);
        Box(5, 17, 70, 1, "", BoxMiddle);
    }
    Box(5, 18, 70, 1, "", BoxBottom);

    DoorColor(14, 0);
    const struct {
        int column, row;
        std::string text;
    } values[] = {
        {18, row(0), "<1> " + l.bbsName.str()},    {19, row(1), l.sysopName.str()},
        {13, row(2), "<2> " + l.city.str()},       {56, row(2), "<3> " + l.state.str()},
        {18, row(3), "<4> " + l.areaCode.str()},   {40, row(3), "<5> " + l.phoneNumber.str()},
        {20, row(4), "<7> " + l.ansiScreen.str()}, {51, row(4), "<8> " + l.ripScreen.str()},
    };
    for (const auto& v : values) {
        DoorGotoXY(v.column, v.row);
        DoorWrite(v.text);
    }
    if (internet) {
        DoorGotoXY(11, 15);
        DoorWrite(internet->address);
        DoorGotoXY(11, 17);
        DoorWrite(internet->web);
    }
    DoorWriteLn("");

    DoorColor(15, 0);
    DoorGotoXY(24, 20);
    DoorWrite("Enter Number 6 to change your Decription.");
    DoorGotoXY(24, 21);
    DoorWrite(internet ? "Which field do you wish to change 0 - 9:" : "Which field do you wish to change 1 - 8:");
    DoorGotoXY(33, 22);
    DoorWrite("Or Press ESC to quit");
    DoorGotoXY(64, 23);
}

// Fields 9 and 0: the address and the web address. Enter alone keeps the
// value, a lone "-" removes it. Returns false when nothing changed.
bool EditAddressField(int slot, char key)
{
    const bool web = key == '0';
    DoorColor(15, 0);
    DoorClrScr();
    Box(20, 3, 40, 2, "", BoxTop);
    Box(20, 4, 40, 3, TitleLine, BoxMiddle);
    Box(20, 5, 40, 3, MakerLine, BoxMiddle);
    Box(20, 6, 40, 2, "", BoxBottom);
    Box(5, 10, 70, 1, " EDIT ", BoxTop);
    Box(5, 11, 70, 1, std::string(web ? "    Web :" : "Address :") + std::string(60, ' '), BoxMiddle);
    Box(5, 12, 70, 1, " Enter alone keeps it, - removes it ", BoxBottom);

    std::string value = ReadAddressInForm(16, 11, web, 15, true);
    if (value.empty()) return false;
    if (value == "-") value.clear();
    ListingAddress a = ListerAddress(slot);
    (web ? a.web : a.address) = value;
    SetListerAddress(slot, a);
    SaveOwnListing(slot, ListingChange::Edit);
    return true;
}

// Fields 1 to 5: one edit box and one or two reads. Returns false when the
// caller typed nothing, which changes nothing.
bool EditTextField(int slot, char key)
{
    DoorColor(15, 0);
    DoorClrScr();
    if (key == '3') {
        Box(29, 3, 20, 2, "", BoxTop);
        Box(29, 4, 20, 3, TitleLine, BoxMiddle);
        Box(29, 5, 20, 2, "", BoxBottom);
    } else {
        Box(20, 3, 40, 2, "", BoxTop);
        Box(20, 4, 40, 3, TitleLine, BoxMiddle);
        Box(20, 5, 40, 3, MakerLine, BoxMiddle);
        Box(20, 6, 40, 2, "", BoxBottom);
    }

    struct FieldForm {
        int boxColumn, boxWidth;
        std::string prompt;
        int column, limit, warn;
    };
    auto width = [](int field) { return static_cast<int>(Fields[field].formWidth); };
    static const FieldForm forms[5] = {
        {5, 70, "BBS Name :" + std::string(58, ' '), 17, width(FieldBbsName), 1},
        {5, 70, "City :" + std::string(62, ' '), 13, width(FieldCity), 1},
        {33, 12, "State :   ", 42, width(FieldState), 0},
        {31, 15, "Area code :   ", 43, width(FieldAreaCode), 0},
        {27, 24, "Phone Number :   -     ", 43, TelephoneFirstWidth, 0},
    };
    const FieldForm& f = forms[key - '1'];
    Box(f.boxColumn, 10, f.boxWidth, 1, " EDIT ", BoxTop);
    Box(f.boxColumn, 11, f.boxWidth, 1, f.prompt, BoxMiddle);
    Box(f.boxColumn, 12, f.boxWidth, 1, "", BoxBottom);

    std::string value = ReadField(f.column, 11, f.limit, f.warn);
    // The card keeps what is typed: a part of a number, letters in lower case.
    if (key == '5') value += "-" + ReadField(47, 11, TelephoneSecondWidth, 0);
    if (value.empty()) return false;

    Listing& l = ListerState.table[slot];
    switch (key) {
    case '1': l.bbsName.set(UpperText(value)); break;
    case '2': l.city.set(UpperText(value)); break;
    case '3': l.state.set(UpperText(value)); break;
    case '4': l.areaCode.set(value); break;
    case '5': l.phoneNumber.set(value); break;
    }
    SaveOwnListing(slot, ListingChange::Edit);
    return true;
}

// Fields 7 and 8. Returns false when the caller typed no name.
bool EditScreenField(int slot, char key)
{
    const bool ansi = key == '7';
    Listing& l = ListerState.table[slot];
    ShortStr<13>& field = ansi ? l.ansiScreen : l.ripScreen;

    DoorColor(15, 0);
    DoorClrScr();
    const std::string oldName = field.str();

    bool uploadWanted = false;
    if (!ListerState.localMode) {
        Box(5, 10, 70, 1, "", BoxTop);
        Box(5, 11, 70, 1, ansi ? "Do you Wish to upload a ANSI Screen Y/N?" : "Do you Wish to upload a RIP Screen Y/N?",
            BoxMiddle);
        Box(5, 12, 70, 1, "", BoxBottom);
        uploadWanted = UpperKey(DoorReadKey()) == 'Y';
    }

    Box(5, 10, 70, 1, "", BoxTop);
    Box(5, 11, 70, 1,
        std::string(ansi ? "Name of ANSI file for your screen :" : "Name of RIP file for your screen :") +
            std::string(35, ' '),
        BoxMiddle);
    Box(5, 12, 70, 1, "", BoxBottom);
    std::string name = ReadField(41, 11, static_cast<int>(Fields[FieldAnsiScreen].formWidth), 0);
    if (name.empty()) return false;
    // A typed name is one of the listing's own screens or a file not there
    // yet; a file the listing does not name belongs to someone else.
    if (!ListingNamesScreen(l, name) && ScreenEntryThere(name)) {
        ShowExistsBox();
        return false;
    }

    // The name is saved and the old screen removed under one lock, so no
    // other node names that file in between.
    HoldListingLock();
    field = {};
    field.set(name);
    if (DosFileExists(ListerState.homeDir + "\\MARQLIN.DAT")) slot = SaveOwnListing(slot, ListingChange::Edit);
    // The old screen goes unless this listing still names it or another
    // listing does; a failure to delete it is not reported.
    if (slot != 0 && !ListingNamesScreen(ListerState.table[slot], oldName)) RemoveUnusedScreen(oldName, slot);
    ReleaseListingLock();
    // Into the card's own slot, even when its name differs in case; no
    // protocol menu without a driver to run.
    if (slot != 0 && uploadWanted && UploadAvailable())
        UploadScreenForSlot(ansi ? AnsiScreenKind : RipScreenKind, slot);
    return true;
}

// The screens of a deleted listing, except those another listing names.
void DeleteScreenFiles(const Listing& l)
{
    for (const std::string& name : {l.ansiScreen.str(), l.ripScreen.str()}) {
        if (RemoveUnusedScreen(name, 0) == ScreenRemoval::Failed) LogError(DeleteScreenFile);
    }
}

} // namespace

bool ScreenEntryThere(const std::string& name)
{
    return PlainScreenName(name) && DosEntryKind(DosPath(ScreenFilePath(name)), false) != DosEntry::None;
}

void EditListing()
{
    int s = FindOwnListing(DoorSession.UserName, true); // the edit card ignores case
    if (s == 0) return;

    DoorColor(15, 0);
    DoorClrScr();
    const ListingAddress address = InternetSetting ? ListerAddress(s) : ListingAddress{};
    DrawCard(ListerState.table[s], InternetSetting ? &address : nullptr);

    DoorDropWaitingKeys();
    const uint8_t key = UpperKey(DoorReadKey());
    if (key >= '1' && key <= '5') {
        if (!EditTextField(s, static_cast<char>(key))) return;
    } else if (InternetSetting && (key == '9' || key == '0')) {
        if (!EditAddressField(s, static_cast<char>(key))) return;
    } else if (key == '6') {
        s = SaveOwnListing(s, ListingChange::Edit);
        // The card's listing, even when its name differs in case; none when
        // it was deleted meanwhile on another node.
        if (s != 0) EditDescriptionInSlot(s, ListingChange::Edit);
    } else if (key == '7' || key == '8') {
        if (!EditScreenField(s, static_cast<char>(key))) return;
    }

    DoorDropWaitingKeys();
    LoadListings();
}

void DeleteListing()
{
    const int s = FindOwnListing(DoorSession.UserName);
    if (s == 0) return;

    DoorColor(15, 0);
    DoorClrScr();
    Box(5, 10, 70, 1, "", BoxTop);
    Box(5, 11, 70, 1, "Are you Sure You wish to Delete your Listing Y/N", BoxMiddle);
    Box(5, 12, 70, 1, "", BoxBottom);
    DoorDropWaitingKeys();
    // Only Y deletes: a stray Enter or any other key keeps the listing.
    if (UpperKey(DoorReadKey()) != 'Y') return;

    // The listing leaves the table as it is on disk now, closing the gap
    // (the file goes with the last listing); then its screens go, under the
    // same lock, unless another listing names them.
    HoldListingLock();
    const Listing gone = ListerState.table[s];
    SaveOwnListing(s, ListingChange::Delete);
    DeleteScreenFiles(gone);
    ReleaseListingLock();
    LoadListings();
}
