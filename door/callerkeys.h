// The caller's keys: the bytes a caller's terminal sends, turned into the
// keys the door reads. A pure codec on bytes with a clock input (state in,
// keys out); the console does the reading and the waiting.
//
// - ESC [ ... and ESC O ... sequences are one key: cursor keys, Home, End,
//   PgUp, PgDn, Insert, Delete and F1-F4 become 0 and the PC scan code, as
//   the sysop's keyboard gives them; terminal reports and every other
//   sequence give nothing. A lone ESC (nothing within the quiet time) is ESC.
// - DEL is Backspace; CR LF and CR NUL are one CR.
// - From a UTF-8 terminal a multi-byte character is its code page 437 byte,
//   or nothing where code page 437 has none.
#pragma once
#include <cstdint>
#include <string>

struct CallerKeyState {
    uint8_t mode = 0;           // where the decoder stands in a sequence
    uint8_t params[16] = {};    // parameter bytes of the sequence so far
    uint8_t paramLen = 0;
    bool paramsCut = false;     // more parameters came than are kept
    int64_t lastByteMs = 0;     // arrival of the last byte of the sequence
    bool afterCr = false;       // the last key given was CR
    bool utf8 = false;          // the terminal sends UTF-8
    uint32_t code = 0;          // UTF-8 character so far
    uint8_t utf8Need = 0;       // continuation bytes still to come
    int quietMs = 50;           // longest gap inside one sequence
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
