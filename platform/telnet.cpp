// Telnet decoding and encoding for socket lines. Each option keeps one state
// per side; a request for the state already agreed gets no answer, so two
// ends never loop on an option.
#include "platform/telnet.h"

namespace {

// What the door does itself: echo, no go-aheads, 8-bit output.
bool DoorWill(uint8_t option)
{
    return option == TelnetOptBinary || option == TelnetOptEcho || option == TelnetOptSga;
}

// What the door lets the caller do: 8-bit input, no go-aheads, tell its
// window size. Never echo: both ends echoing would bounce every key.
bool DoorAllows(uint8_t option)
{
    return option == TelnetOptBinary || option == TelnetOptSga || option == TelnetOptNaws;
}

// IAC SB NAWS width(2) height(2) IAC SE, each 16-bit value high byte first.
void SubnegotiationEnd(TelnetState& t)
{
    if (t.subLen == 5 && t.sub[0] == TelnetOptNaws && t.him[TelnetOptNaws] == TelnetYes) {
        t.windowCols = static_cast<uint16_t>(t.sub[1] << 8 | t.sub[2]);
        t.windowRows = static_cast<uint16_t>(t.sub[3] << 8 | t.sub[4]);
    }
    t.subLen = 0;
}

void SubnegotiationByte(TelnetState& t, uint8_t b)
{
    if (t.subLen < sizeof t.sub) t.sub[t.subLen] = b;
    if (t.subLen < 255) t.subLen++;
}

void Negotiate(TelnetState& t, uint8_t verb, uint8_t option, std::string& reply)
{
    bool onHisSide = verb == TelnetWill || verb == TelnetWont;
    bool wantsOn = verb == TelnetWill || verb == TelnetDo;
    uint8_t& state = onHisSide ? t.him[option] : t.us[option];
    bool allowed = onHisSide ? DoorAllows(option) : DoorWill(option);
    uint8_t yes = onHisSide ? TelnetDo : TelnetWill;
    uint8_t no = onHisSide ? TelnetDont : TelnetWont;

    if (wantsOn) {
        if (state == TelnetYes) return;
        if (state == TelnetWantYes) {
            state = TelnetYes; // the answer to our own offer
        } else if (allowed) {
            state = TelnetYes;
            TelnetSend(reply, yes, option);
        } else {
            TelnetSend(reply, no, option);
        }
    } else {
        if (state == TelnetNo) return;
        if (state == TelnetYes) TelnetSend(reply, no, option); // acknowledge the switch off
        state = TelnetNo;                                      // a refused offer is simply off
    }
}

} // namespace

void TelnetStart(TelnetState& t, std::string& reply)
{
    t = TelnetState{};
    t.us[TelnetOptEcho] = TelnetWantYes;
    t.us[TelnetOptSga] = TelnetWantYes;
    t.us[TelnetOptBinary] = TelnetWantYes;
    t.him[TelnetOptBinary] = TelnetWantYes;
    t.him[TelnetOptNaws] = TelnetWantYes;
    TelnetSend(reply, TelnetWill, TelnetOptEcho);
    TelnetSend(reply, TelnetWill, TelnetOptSga);
    TelnetSend(reply, TelnetWill, TelnetOptBinary);
    TelnetSend(reply, TelnetDo, TelnetOptBinary);
    TelnetSend(reply, TelnetDo, TelnetOptNaws);
}

int TelnetDecode(TelnetState& t, uint8_t* buf, int len, std::string& reply)
{
    int out = 0;
    for (int i = 0; i < len; ++i) {
        const uint8_t b = buf[i];
        switch (TelnetFrame(t.frame, b)) {
        case TelnetEvent::Data:
            // Enter arrives as CR NUL or CR LF, in binary mode too from
            // some clients; the door wants the CR alone. A transfer wants
            // them as sent from the byte after the caller's WILL BINARY on,
            // even within the read that brought it.
            if (t.afterCr && t.crRule && !(t.binaryKeepsCr && t.him[TelnetOptBinary] == TelnetYes) &&
                (b == 0 || b == '\n')) {
                t.afterCr = false;
                break;
            }
            t.afterCr = b == '\r';
            buf[out++] = b;
            break;
        case TelnetEvent::Option: Negotiate(t, t.frame.verb, b, reply); break;
        case TelnetEvent::SubStart: t.subLen = 0; break;
        case TelnetEvent::SubByte: SubnegotiationByte(t, b); break;
        case TelnetEvent::SubEnd: SubnegotiationEnd(t); break;
        case TelnetEvent::None: break;
        }
    }
    return out;
}

void TelnetEncode(bool binary, const uint8_t* buf, int len, std::string& out)
{
    out.reserve(out.size() + len + 8);
    // Runs of plain bytes go at once; only IAC and a lone CR need more.
    int run = 0;
    for (int i = 0; i < len; ++i) {
        uint8_t b = buf[i];
        if (b == TelnetIac) {
            out.append(reinterpret_cast<const char*>(buf + run), i + 1 - run);
            out += static_cast<char>(TelnetIac);
            run = i + 1;
        } else if (b == '\r' && !binary && (i + 1 >= len || buf[i + 1] != '\n')) {
            out.append(reinterpret_cast<const char*>(buf + run), i + 1 - run);
            out += '\0';
            run = i + 1;
        }
    }
    out.append(reinterpret_cast<const char*>(buf + run), len - run);
}

bool TelnetSendsBinary(const TelnetState& t)
{
    return t.us[TelnetOptBinary] == TelnetYes;
}
