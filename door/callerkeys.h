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

#include "platform/keydecode.h"

// The key decoder with the caller's keymap (platform/keydecode.h).
using CallerKeyState = KeyDecoder;

// A fresh state: UTF-8 or single-byte input, the gap allowed inside a sequence.
inline void CallerKeysStart(CallerKeyState& s, bool utf8, int quietMs)
{
    KeyDecoderStart(s, utf8, quietMs);
}

// Decode len bytes that arrived at nowMs; complete keys are appended to keys
// (an extended key as the two bytes 0 and its scan code). A sequence that
// has waited longer than the quiet time before a byte is settled first.
void CallerKeysDecode(CallerKeyState& s, const uint8_t* bytes, int len, int64_t nowMs, std::string& keys);

// Settle an unfinished sequence once its quiet time has passed at nowMs:
// a lone ESC becomes ESC, a cut sequence or character gives nothing.
inline void CallerKeysExpire(CallerKeyState& s, int64_t nowMs, std::string& keys)
{
    KeyDecoderTimeout(s, CallerKeyMap, nowMs, keys);
}

// True while a sequence is unfinished; CallerKeysDeadline is then the last
// moment before it is settled (else -1).
inline bool CallerKeysPending(const CallerKeyState& s)
{
    return KeyDecoderPending(s);
}
inline int64_t CallerKeysDeadline(const CallerKeyState& s)
{
    return KeyDecoderPending(s) ? KeyDecoderDeadline(s, CallerKeyMap) - 1 : -1;
}

// The quiet time for a line speed: a few character times, at least 50 ms.
int CallerKeysQuietMs(int32_t baud);

// Text for a UTF-8 terminal: each byte of the upper half of code page 437
// as its UTF-8 character; control bytes and escape sequences as they are.
// The state carries an escape sequence cut between two texts.
struct CallerTextState {
    uint8_t mode = 0;
};
void CallerTextToUtf8(CallerTextState& s, const std::string& text, std::string& out);
