// Keys typed at the local keyboard one keystroke at a time, each handed over
// only when the door waits and no key is waiting: like a person typing, so
// dropping type-ahead never eats them. An empty keystroke is a wait that
// passes with no key. At each keystroke the local screen and currentListing
// can be kept.
#pragma once
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "lister/listfile.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

struct Snapshot {
    Cell cells[ScreenRows][ScreenCols];
    int listing;
};
inline std::deque<std::string> Keystrokes; // not yet handed over
inline bool TakeSnapshots = false;
inline std::vector<Snapshot> Snapshots;

inline void FeedKeystroke()
{
    if (KbdKeyWaiting() || Keystrokes.empty()) return;
    if (TakeSnapshots) {
        Snapshot s;
        std::memcpy(s.cells, ScreenCells, sizeof s.cells);
        s.listing = ListerState.currentListing;
        Snapshots.push_back(s);
    }
    for (char c : Keystrokes.front()) KbdPush(static_cast<uint8_t>(c));
    Keystrokes.pop_front();
}

// Every byte of text is one keystroke.
inline void Type(const std::string& text)
{
    for (char c : text) Keystrokes.push_back(std::string(1, c));
}

// Nothing typed yet; from now on keystrokes are fed at each wait.
inline void StartTyping(bool takeSnapshots)
{
    IdleAddFlushHook(FeedKeystroke);
    Keystrokes.clear();
    TakeSnapshots = takeSnapshots;
    Snapshots.clear();
}
