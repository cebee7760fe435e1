// The telnet protocol from the calling side, for the door's calls to other
// boards and the board checks: the board's requests are answered (binary,
// suppress go-ahead and echo from the board; binary, suppress go-ahead,
// terminal type "ANSI" and window size 80x25 from us), everything else is
// refused. Commands are taken out of what the board sends.
#pragma once
#include <cstdint>
#include <string>

#include "platform/telnet.h"

constexpr uint8_t TelnetOptTtype = 24;
constexpr uint8_t TelnetTtypeIs = 0;
constexpr uint8_t TelnetTtypeSend = 1;

// At most this many answers to a terminal-type question or a repeated
// switch of one option: a board that keeps asking gets silence after that.
constexpr int TelnetClientAnswerLimit = 16;
// Subnegotiation bytes kept; the rest of a longer one is read and dropped.
constexpr int TelnetClientSubLimit = 32;

struct TelnetClientState {
    TelnetFramer frame;
    uint8_t us[256] = {};      // our side: TelnetNo / TelnetYes
    uint8_t him[256] = {};     // the board's side
    uint8_t answers[256] = {}; // answers given per option
    uint8_t sub[TelnetClientSubLimit] = {};
    int subLength = 0;
    int ttypeAnswers = 0;
};

// A fresh state; we offer nothing, the board leads.
void TelnetClientStart(TelnetClientState& t);

// Decodes len bytes from the board in place: returns how many data bytes
// are left at the start of buf; our answers are appended to reply. Each
// received byte adds at most a bounded answer, and never one for a request
// of the state already agreed, so two ends never loop.
int TelnetClientDecode(TelnetClientState& t, uint8_t* buf, int len, std::string& reply);

// What the caller types, for the board: 0xFF doubled; a CR goes as CR NUL
// unless the board agreed to binary from us.
void TelnetClientEncode(const TelnetClientState& t, const uint8_t* buf, int len, std::string& out);
