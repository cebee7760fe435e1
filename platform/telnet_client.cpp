// Telnet from the calling side. Each option keeps one state per side and an
// answer count, so a board that floods requests costs bounded output.
#include "platform/telnet_client.h"

namespace {

// What we do: 8-bit output, no go-aheads, tell our terminal and its size.
bool WeWill(uint8_t option)
{
    return option == TelnetOptBinary || option == TelnetOptSga || option == TelnetOptTtype || option == TelnetOptNaws;
}

// What we let the board do: 8-bit output, no go-aheads, echo our keys.
bool BoardMay(uint8_t option)
{
    return option == TelnetOptBinary || option == TelnetOptSga || option == TelnetOptEcho;
}

void SendWindowSize(std::string& reply)
{
    // IAC SB NAWS 0 80 0 25 IAC SE
    reply += std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9);
}

void Negotiate(TelnetClientState& t, uint8_t verb, uint8_t option, std::string& reply)
{
    const bool boardSide = verb == TelnetWill || verb == TelnetWont;
    const bool wantsOn = verb == TelnetWill || verb == TelnetDo;
    uint8_t& state = boardSide ? t.him[option] : t.us[option];
    if (wantsOn == (state == TelnetYes)) return; // already so: no answer
    if (t.answers[option] >= TelnetClientAnswerLimit) return;
    t.answers[option]++;
    if (!wantsOn) {
        state = TelnetNo;
        TelnetSend(reply, boardSide ? TelnetDont : TelnetWont, option);
        return;
    }
    const bool allowed = boardSide ? BoardMay(option) : WeWill(option);
    if (!allowed) {
        // Refused options stay off; a repeated request gets the same refusal
        // until the answer limit.
        TelnetSend(reply, boardSide ? TelnetDont : TelnetWont, option);
        return;
    }
    state = TelnetYes;
    TelnetSend(reply, boardSide ? TelnetDo : TelnetWill, option);
    if (!boardSide && option == TelnetOptNaws) SendWindowSize(reply);
}

void Subnegotiation(TelnetClientState& t, std::string& reply)
{
    if (t.subLength < 2) return;
    if (t.sub[0] == TelnetOptTtype && t.sub[1] == TelnetTtypeSend && t.us[TelnetOptTtype] == TelnetYes &&
        t.ttypeAnswers < TelnetClientAnswerLimit) {
        t.ttypeAnswers++;
        // IAC SB TTYPE IS "ANSI" IAC SE
        reply += std::string("\xff\xfa\x18\x00"
                             "ANSI"
                             "\xff\xf0",
                             10);
    }
}

} // namespace

void TelnetClientStart(TelnetClientState& t)
{
    t = TelnetClientState{};
}

int TelnetClientDecode(TelnetClientState& t, uint8_t* buf, int len, std::string& reply)
{
    int out = 0;
    for (int i = 0; i < len; ++i) {
        const uint8_t b = buf[i];
        switch (TelnetFrame(t.frame, b)) {
        case TelnetEvent::Data: buf[out++] = b; break;
        case TelnetEvent::Option: Negotiate(t, t.frame.verb, b, reply); break;
        case TelnetEvent::SubStart: t.subLength = 0; break;
        case TelnetEvent::SubByte:
            if (t.subLength < TelnetClientSubLimit) t.sub[t.subLength++] = b;
            break;
        case TelnetEvent::SubEnd: Subnegotiation(t, reply); break;
        case TelnetEvent::None: break;
        }
    }
    return out;
}

void TelnetClientEncode(const TelnetClientState& t, const uint8_t* buf, int len, std::string& out)
{
    TelnetEncode(t.us[TelnetOptBinary] == TelnetYes, buf, len, out);
}
