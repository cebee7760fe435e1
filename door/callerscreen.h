// The caller's screen as the PC's: what a VT-style terminal (xterm, tmux,
// PuTTY) does differently from ANSI.SYS, put right in the bytes the caller
// gets. A full clear (ESC [ 2 J) also homes the cursor (ESC [ H follows),
// and an attribute reset (ESC [ 0 m, ESC [ m) ends in light grey on black
// rather than the terminal's own colours (";37" and ";40" added where the
// sequence sets no colour after its reset). ANSI.SYS shows the same picture
// either way. A pure codec: state in, bytes out.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct CallerScreenState {
    uint8_t mode = 0;         // idle, ESC seen, in a CSI
    bool anyParam = false;    // the CSI has a parameter byte
    bool firstDone = false;   // its first number is complete
    uint16_t first = 0;       // its first number
    uint16_t number = 0;      // the number being read
    bool reset = false;       // an SGR reset so far...
    bool foreground = false;  // ...and a colour after it
    bool background = false;
};

// The text as the caller gets it, in out; false when it goes unchanged (out
// untouched). A sequence cut between two texts is carried in the state.
bool CallerScreenFix(CallerScreenState& s, const std::string& text, std::string& out);
// The same, appended to out (a block being gathered), changed or not.
void CallerScreenAppend(CallerScreenState& s, std::string_view text, std::string& out);
// After bytes that end every sequence and need nothing (the door's own line
// end, which starts with ESC and ends complete), appended without a look.
void CallerScreenIdle(CallerScreenState& s);
