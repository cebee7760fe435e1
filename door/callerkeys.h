// The caller's terminal: the bytes it sends turned into the keys the door
// reads, and the door's text turned into UTF-8 for a terminal that wants it.
// Pure codecs on bytes (state in, keys or bytes out) with a clock input; the
// console does the reading, the sending and the waiting.
//
// - ESC [ ... and ESC O ... sequences are one key: cursor keys, Home, End,
//   PgUp, PgDn, Insert, Delete and F1-F4 become 0 and the PC scan code, as
//   the sysop's keyboard gives them; terminal reports and every other
//   sequence give nothing. A lone ESC (nothing within the quiet time) is ESC.
// - DEL is Backspace; CR LF and CR NUL are one CR; a NUL on its own is no key.
// - From a UTF-8 terminal a multi-byte character is its code page 437 byte,
//   or nothing where code page 437 has none.
#pragma once
#include <cstdint>
#include <string>

#include "platform/cp437.h"

struct CallerKeyState {
    uint8_t mode = 0;        // where the decoder stands in a sequence
    uint8_t params[16] = {}; // parameter bytes of the sequence so far
    uint8_t paramLen = 0;
    bool paramsCut = false; // more parameters came than are kept
    int64_t lastByteMs = 0; // arrival of the last byte of the sequence
    bool afterCr = false;   // the last key given was CR
    bool utf8 = false;      // the terminal sends UTF-8
    Utf8Decoder utf8Char;   // a UTF-8 character so far
    int quietMs = 50;       // longest gap inside one sequence
    // The last cursor position report (ESC [ row ; column R) and how many
    // reports came so far.
    int reportRow = 0, reportColumn = 0;
    uint32_t reportCount = 0;
};

// A fresh state: UTF-8 or single-byte input, the gap allowed inside a sequence.
void CallerKeysStart(CallerKeyState& s, bool utf8, int quietMs);

// Decode len bytes that arrived at nowMs; complete keys are appended to keys
// (an extended key as the two bytes 0 and its scan code). A sequence that
// has waited longer than the quiet time before a byte is settled first.
void CallerKeysDecode(CallerKeyState& s, const uint8_t* bytes, int len, int64_t nowMs, std::string& keys);

// Settle an unfinished sequence once its quiet time has passed at nowMs:
// a lone ESC becomes ESC, a cut sequence or character gives nothing.
void CallerKeysExpire(CallerKeyState& s, int64_t nowMs, std::string& keys);

// True while a sequence is unfinished; CallerKeysDeadline is then the moment
// it will be settled (else -1).
bool CallerKeysPending(const CallerKeyState& s);
int64_t CallerKeysDeadline(const CallerKeyState& s);

// The quiet time for a line speed: a few character times, at least 50 ms.
int CallerKeysQuietMs(int32_t baud);

// Text for a UTF-8 terminal: each byte of the upper half of code page 437
// as its UTF-8 character; control bytes and escape sequences as they are.
// The state carries an escape sequence cut between two texts.
struct CallerTextState {
    uint8_t mode = 0;
};
void CallerTextToUtf8(CallerTextState& s, const std::string& text, std::string& out);
