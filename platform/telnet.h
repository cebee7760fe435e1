// The telnet protocol on a socket line: commands and option negotiation are
// taken out of what the caller sends, 0xFF is escaped in what the door sends.
// The door's own bytes are otherwise unchanged.
#pragma once
#include <cstdint>
#include <string>

constexpr uint8_t TelnetIac = 255;
constexpr uint8_t TelnetDont = 254;
constexpr uint8_t TelnetDo = 253;
constexpr uint8_t TelnetWont = 252;
constexpr uint8_t TelnetWill = 251;
constexpr uint8_t TelnetSb = 250;
constexpr uint8_t TelnetSe = 240;

constexpr uint8_t TelnetOptBinary = 0;
constexpr uint8_t TelnetOptEcho = 1;
constexpr uint8_t TelnetOptSga = 3;
constexpr uint8_t TelnetOptNaws = 31; // the caller's window size

// State of one option on one side: off, on, or asked for and not yet answered.
enum TelnetOptionState : uint8_t { TelnetNo = 0, TelnetYes = 1, TelnetWantYes = 2 };

struct TelnetState {
    uint8_t mode = 0;           // where the decoder stands in a command
    uint8_t command = 0;        // WILL, WONT, DO or DONT waiting for its option
    bool afterCr = false;       // the last byte delivered was CR
    bool crRule = true;         // CR NUL and CR LF become CR
    bool binaryKeepsCr = false; // ...except while the caller sends binary
    uint8_t us[256] = {};       // options on the door's side (WILL/WONT)
    uint8_t him[256] = {};      // options on the caller's side (DO/DONT)
    uint8_t sub[8] = {};        // the subnegotiation so far (its first bytes)
    uint8_t subLen = 0;
    // The caller's window as NAWS last gave it; 0 while unknown (a 0 from
    // the caller means unknown too).
    uint16_t windowCols = 0, windowRows = 0;
};

// A fresh state and the door's opening offers: WILL ECHO, WILL SUPPRESS-GO-
// AHEAD, WILL and DO TRANSMIT-BINARY (character at a time, 8-bit clean), DO
// NAWS (the caller's window size, taken from its subnegotiations).
void TelnetStart(TelnetState& t, std::string& reply);

// Decode len received bytes in place: returns how many data bytes are left at
// the start of buf; answers to the caller's requests are appended to reply.
// A command split across calls is carried over in the state.
int TelnetDecode(TelnetState& t, uint8_t* buf, int len, std::string& reply);

// Encode what the door sends: 0xFF doubled; while the door may not send
// binary (the caller refused it), a CR not followed by LF goes as CR NUL.
void TelnetEncode(bool binary, const uint8_t* buf, int len, std::string& out);

// The door sends binary: TRANSMIT-BINARY is agreed on its side.
bool TelnetSendsBinary(const TelnetState& t);
