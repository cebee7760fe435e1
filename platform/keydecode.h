// The one decoder of a keyboard's bytes into the door's keys (keys.h), for
// the sysop's terminal and the caller's line alike: a keymap says what each
// one sends. Pure: bytes and the time they came in, keys out (an ordinary
// key as its byte, a special key as 0 and its scan code); the readers do the
// reading and the waiting.
//
// The states follow ECMA-48: after ESC a CSI ("[") or SS3 ("O") introducer,
// then parameter and intermediate bytes (0x20-0x3F), then one final byte
// (0x40-0x7E); the Linux console's F-keys are "ESC [ [" and a letter. A
// sequence whose parameters are not numbers, or too long to keep, is no
// key. A control byte or ESC inside a sequence breaks it off and counts
// itself. From a UTF-8 terminal a character is its code page 437 byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/cp437.h"

// Shift, Alt and Ctrl of a key sequence; Shift with an editing key is the key.
enum KeyModifier : uint8_t { ModNone, ModShift, ModAlt, ModCtrl };

// How a key sequence starts after ESC.
enum class KeyIntro : uint8_t { Either, Csi, Ss3, Linux };

// One key sequence of a keymap and the key it is.
struct KeySequence {
    KeyIntro intro;
    uint8_t final;           // the final byte
    uint8_t number = 0;      // the key number of a numbered key ("ESC [ 5 ~"), 0 for any
    uint8_t scan = 0;        // the scan code without modifiers; 0: the ordinary key below
    KeyModifier forced = ModNone; // a modifier the sequence itself stands for
    uint8_t key = 0;
};

struct KeyMap {
    // ESC then a key, and a byte with the eighth bit set, are Alt with that
    // key; else ESC is a key of its own and a high byte is code page 437
    // (from a UTF-8 terminal: no key).
    bool altKeys;
    // CR LF and CR NUL are one Enter and a NUL is no key (a telnet line);
    // else every byte is a key.
    bool lineEnter;
    // xterm's modifier parameter counts (else Ctrl+Up is Up).
    bool modifiers;
    // "ESC [ row ; column R" is a cursor position report, never a key.
    bool cursorReports;
    // A sequence must be whole within the state's quietMs of its first byte;
    // else quietMs is the longest gap allowed between two of its bytes.
    bool waitFromStart;
    // Finals that end a numbered key with Ctrl, as "~" ends it plain (rxvt).
    const char* ctrlFinals;
    // The key sequences, looked up in order.
    std::span<const KeySequence> sequences[2];
};

// What the sysop's terminal sends (xterm, the Linux console, rxvt, with
// modifiers and Meta) and what a caller's terminal sends (VT100/VT220 keys,
// reports, a telnet Enter).
extern const KeyMap SysopKeyMap;
extern const KeyMap CallerKeyMap;

struct KeyDecoder {
    uint8_t mode = 0;        // where the decoder stands in a sequence
    uint8_t params[16] = {}; // parameter bytes of the sequence so far
    uint8_t paramLen = 0;
    bool paramsCut = false;  // more parameters came than are kept
    uint8_t utf8Lead = 0;    // the first byte of a UTF-8 character so far
    int64_t startMs = 0;     // arrival of the sequence's first byte
    int64_t lastByteMs = 0;  // arrival of its last byte
    bool afterCr = false;    // the last key given was CR
    bool utf8 = false;       // the terminal sends UTF-8
    Utf8Decoder utf8Char;    // a UTF-8 character so far
    int quietMs = 50;        // the wait for the rest of a sequence (KeyMap::waitFromStart)
    // The last cursor position report and how many reports came so far.
    int reportRow = 0, reportColumn = 0;
    uint32_t reportCount = 0;
};

// A fresh state: UTF-8 or single-byte input, the wait for a sequence's rest.
void KeyDecoderStart(KeyDecoder& s, bool utf8, int quietMs);

// Decode one byte that came at nowMs; complete keys are appended to keys.
// Bytes that came after a wait: settle with KeyDecoderTimeout first.
void KeyDecoderFeed(KeyDecoder& s, const KeyMap& map, uint8_t byte, int64_t nowMs, std::string& keys);

// True while a sequence is unfinished; KeyDecoderDeadline is then the first
// moment it is settled by KeyDecoderTimeout (else -1).
bool KeyDecoderPending(const KeyDecoder& s);
int64_t KeyDecoderDeadline(const KeyDecoder& s, const KeyMap& map);

// Settle an unfinished sequence once its deadline has come at nowMs, or at
// once with KeyDecoderSettle: a lone ESC is ESC; with altKeys "ESC [" and
// "ESC O" are Alt with the bracket or the O and a cut UTF-8 character is
// Meta with its first byte; anything else cut gives nothing.
void KeyDecoderTimeout(KeyDecoder& s, const KeyMap& map, int64_t nowMs, std::string& keys);
void KeyDecoderSettle(KeyDecoder& s, const KeyMap& map, std::string& keys);
