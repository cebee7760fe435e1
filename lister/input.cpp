// Field input and the description editor. Keys come only through
// DoorReadKey and output goes only through the door console, so the caller
// and the sysop see the same thing.
#include "lister/input.h"

#include <cstdint>
#include <cstring>

#include "door/console.h"
#include "door/session.h"
#include "lister/listfile.h"
#include "lister/owners.h"
#include "lister/rulebook.h"
#include "platform/keyboard.h"

namespace {

// Local type-ahead is dropped before every character of a field.
uint8_t ReadFieldKey(bool address)
{
    for (;;) {
        while (KbdKeyWaiting()) DoorReadKey();
        uint8_t key = DoorReadKey();
        if ((address ? AddressFieldKey(key) : NameFieldKey(key)) || key == KeyBackspace || key == KeyEnter)
            return key;
    }
}

// The editor's keys: printable, Backspace, Enter, Escape; a NUL starts a
// two-byte key, which is swallowed whole (returned as NUL).
uint8_t ReadEditorKey()
{
    for (;;) {
        uint8_t key = DoorReadKey();
        if (key == 0) {
            DoorReadKey();
            return 0;
        }
        if (EditorKey(key) || key == KeyBackspace || key == KeyEnter || key == KeyEscape) return key;
    }
}

constexpr int WrapColumn = 72;           // last column a line of text takes
constexpr size_t DescriptionLimit = 253; // the editor stops at this length
constexpr size_t DescriptionCapacity = 254; // the field's width

struct Editor {
    std::string text; // bytes to be stored, CR LF / LF CR line breaks
    std::string word; // characters since the last blank or line break
    int column = 1;   // where the next character goes
    int enterCount = 0;
};

// c was typed in the last column and is already on the screen.
void WrapLine(Editor& e, char c)
{
    if (c == ' ') {
        e.word.clear();
        e.text += "\r\n";
        DoorWrite("\r\n");
        e.column = 1;
        return;
    }
    // The word's earlier characters end the text; the byte before them is
    // the blank that becomes the line break, when the word follows one.
    const size_t L = e.word.size() + 1;
    if (L < static_cast<size_t>(WrapColumn) && e.text.size() >= L && e.text[e.text.size() - L] == ' ') {
        e.text.replace(e.text.size() - L, 1, "\r\n");
        e.text += c;
        e.word += c;
        DoorWrite(std::string(L, '\b') + std::string(L, ' ') + "\r\n" + e.word);
        e.column = 1 + static_cast<int>(L);
        return;
    }
    // No blank before the word on this line: break it at the margin.
    if (e.text.size() + 3 > DescriptionCapacity) {
        // No room for the break and the character: take the character back.
        DoorWrite("\b \b");
        e.column = WrapColumn;
        return;
    }
    e.text += "\r\n";
    e.text += c;
    e.word.assign(1, c);
    DoorWrite(std::string("\b \r\n") + c);
    e.column = 2;
}

void TypeCharacter(Editor& e, char c)
{
    DoorWrite(std::string(1, c));
    e.column++;
    if (e.column == WrapColumn + 1) {
        WrapLine(e, c);
        return;
    }
    if (c == ' ')
        e.word.clear();
    else
        e.word += c;
    e.text += c;
}

void Backspace(Editor& e)
{
    DoorWrite("\b");
    DoorWrite(" \b");
    if (e.column > 1) e.column--;
    if (!e.text.empty()) e.text.pop_back();
    if (!e.word.empty()) e.word.pop_back();
}

void DrawEditorScreen()
{
    DoorWrite("Enter the ");
    DoorColor(10, 8);
    DoorWrite("escape key");
    DoorColor(2, 0);
    DoorWriteLn(" to exit and save your Decription of your BBS!");
    DoorWriteLn("---------1---------2---------3---------4---------5---------6---------7--");
    DoorGotoXY(1, 7);
    DoorWriteLn(std::string(72, '-'));
    DoorGotoXY(1, 3);
}

} // namespace

std::string ReadField(int column, int row, int limit, int warn)
{
    return ReadFieldOf(column, row, limit, warn, false);
}

std::string ReadAddressField(int column, int row, int limit, int warn)
{
    return ReadFieldOf(column, row, limit, warn, true);
}

std::string ReadFieldOf(int column, int row, int limit, int warn, bool address)
{
    DoorGotoXY(column, row);
    std::string text;
    int count = 0;
    int cursor = column;
    if (limit < 1) return text;
    if (limit > 255) limit = 255;
    int index = 1;
    for (;;) {
        uint8_t key = ReadFieldKey(address);
        count++;
        if (key == KeyEnter) index = limit;
        if (key == KeyBackspace) {
            if (!text.empty()) {
                DoorWrite("\b \b");
                text.pop_back();
                cursor--;
                DoorGotoXY(cursor, row);
            } else {
                cursor = column;
                DoorGotoXY(column, row);
            }
            // As if the removed character had never been typed.
            count = static_cast<int>(text.size());
            index = count;
        } else {
            text += static_cast<char>(key);
            DoorWrite(std::string(1, static_cast<char>(key)));
            cursor++;
        }
        if (warn > 0 && count == limit - 2) DoorBell();
        if (index >= limit) break;
        index++;
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

int FindOwnListing(const std::string& name, bool caseBlind)
{
    int found = 0;
    int count = ListerState.listingCount;
    if (count > MaxListings) count = MaxListings;
    for (int i = 1; i <= count; i++) {
        const std::string sysop = ListerState.table[i].sysopName.str();
        if (!sysop.empty() && (caseBlind ? SameOwner(sysop, name) : sysop == name)) found = i;
    }
    return found;
}

void EditDescription()
{
    EditDescriptionInSlot(FindOwnListing(DoorSession.UserName));
}

int EditDescriptionInSlot(int slot, ListingChange change)
{
    DoorColor(2, 0);
    DoorClrScr();
    DrawEditorScreen();

    Editor e;
    for (;;) {
        uint8_t key = ReadEditorKey();
        if (key == 0) continue;
        if (key == KeyEscape) break;
        if (key == KeyBackspace) {
            Backspace(e);
        } else if (key == KeyEnter) {
            DoorWrite("\r");
            DoorWrite("\n");
            e.text += "\n\r";
            e.column = 1;
            e.word.clear();
            e.enterCount++;
        } else {
            TypeCharacter(e, static_cast<char>(key));
        }
        bool rang = false;
        if (e.enterCount >= 4) {
            DoorBell();
            rang = true;
        }
        if (e.text.size() >= DescriptionLimit) {
            DoorBell();
            rang = true;
        }
        if (rang) break;
    }

    if (slot >= 1 && slot <= MaxListings) ListerState.table[slot].description.set(e.text);
    return SaveOwnListingFromEditor(slot, change);
}
