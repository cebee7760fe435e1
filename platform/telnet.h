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

// The command syntax both ends read: IAC IAC is a data 0xFF; IAC WILL, WONT,
// DO or DONT takes an option byte; IAC SB opens a subnegotiation (0xFF
// doubled inside) that IAC SE closes; any other command is the IAC and one
// byte. An IAC inside a subnegotiation before anything but IAC or SE ends it
// unclosed and starts that command.
enum class TelnetEvent : uint8_t {
    None,     // the byte is part of a command
    Data,     // the byte is data
    Option,   // the byte is the option of the verb in the framer
    SubStart, // a subnegotiation opens
    SubByte,  // the byte is one of its bytes
    SubEnd,   // it closed (IAC SE)
};

struct TelnetFramer {
    uint8_t mode = 0; // where the reader stands in a command
    uint8_t verb = 0; // WILL, WONT, DO or DONT waiting for its option
};

inline TelnetEvent TelnetFrame(TelnetFramer& f, uint8_t b)
{
    enum Mode : uint8_t { Data, Command, Option, Sub, SubIac };
    switch (f.mode) {
    case Data:
        if (b != TelnetIac) return TelnetEvent::Data;
        f.mode = Command;
        return TelnetEvent::None;
    case Option: f.mode = Data; return TelnetEvent::Option;
    case Sub:
        if (b != TelnetIac) return TelnetEvent::SubByte;
        f.mode = SubIac;
        return TelnetEvent::None;
    case SubIac:
        if (b == TelnetIac) {
            f.mode = Sub;
            return TelnetEvent::SubByte;
        }
        if (b == TelnetSe) {
            f.mode = Data;
            return TelnetEvent::SubEnd;
        }
        break; // unclosed: b is a command
    default: break;
    }
    // b follows an IAC.
    if (b == TelnetIac) {
        f.mode = Data;
        return TelnetEvent::Data;
    }
    if (b >= TelnetWill) {
        f.verb = b;
        f.mode = Option;
        return TelnetEvent::None;
    }
    if (b == TelnetSb) {
        f.mode = Sub;
        return TelnetEvent::SubStart;
    }
    f.mode = Data; // NOP, GA, AYT and the like: nothing to do
    return TelnetEvent::None;
}

inline void TelnetSend(std::string& reply, uint8_t verb, uint8_t option)
{
    reply += static_cast<char>(TelnetIac);
    reply += static_cast<char>(verb);
    reply += static_cast<char>(option);
}

struct TelnetState {
    TelnetFramer frame;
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
