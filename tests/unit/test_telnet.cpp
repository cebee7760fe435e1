// The telnet codec alone: what the caller sends becomes the bytes the door
// reads plus the answers it owes, however the stream is cut into reads.
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Iac = "\xff";
const std::string Will = "\xfb", Wont = "\xfc", Do = "\xfd", Dont = "\xfe";
const std::string Sb = "\xfa", Se = "\xf0";
const std::string Binary(1, '\0'), Echo = "\x01", Sga = "\x03";
const std::string Ttype = "\x18", Naws = "\x1f";

std::string Bytes(const char* text, size_t n) { return std::string(text, n); }

struct Decoded {
    std::string data, reply;
};

// Feeds the pieces to one fresh state, after the door's own offers.
Decoded Feed(const std::vector<std::string>& pieces, bool crRule = true)
{
    TelnetState t;
    std::string offers;
    TelnetStart(t, offers);
    t.crRule = crRule;
    Decoded d;
    for (const std::string& piece : pieces) {
        std::string buf = piece;
        int n = TelnetDecode(t, reinterpret_cast<uint8_t*>(buf.data()), static_cast<int>(buf.size()), d.reply);
        d.data += buf.substr(0, n);
    }
    return d;
}

struct DecodeCase {
    const char* name;
    std::string in, data, reply;
};

TEST(Telnet, OpeningOffers)
{
    TelnetState t;
    std::string reply;
    TelnetStart(t, reply);
    EXPECT_EQ(reply, Iac + Will + Echo + Iac + Will + Sga + Iac + Will + Binary + Iac + Do + Binary);
    EXPECT_FALSE(TelnetSendsBinary(t)) << "not before the caller agrees";
}

TEST(Telnet, DecodeTable)
{
    const DecodeCase cases[] = {
        {"plain text", "abc", "abc", ""},
        {"escaped 0xFF", "a" + Iac + Iac + "b", "a\xff" "b", ""},
        {"CR NUL", Bytes("x\r\0y", 4), "x\ry", ""},
        {"CR LF", "x\r\ny", "x\ry", ""},
        {"CR CR LF", "\r\r\n", "\r\r", ""},
        {"LF alone stays", "a\nb", "a\nb", ""},
        {"NUL alone stays", Bytes("a\0b", 3), Bytes("a\0b", 3), ""},
        {"CR 0xFF", "\r" + Iac + Iac, "\r\xff", ""},
        {"answers to the door's offers need no answer",
         Iac + Do + Echo + Iac + Do + Sga + Iac + Do + Binary + Iac + Will + Binary + "k", "k", ""},
        {"an agreed option asked again gets nothing",
         Iac + Do + Echo + Iac + Do + Echo + Iac + Will + Binary + Iac + Will + Binary, "", ""},
        {"window size and terminal type refused",
         Iac + Will + Naws + Iac + Do + Ttype, "", Iac + Dont + Naws + Iac + Wont + Ttype},
        {"the caller may not echo", Iac + Will + Echo, "", Iac + Dont + Echo},
        {"the caller's go-ahead suppression taken once", Iac + Will + Sga + Iac + Will + Sga, "",
         Iac + Do + Sga},
        {"binary switched off after agreement, once",
         Iac + Do + Binary + Iac + Dont + Binary + Iac + Dont + Binary, "", Iac + Wont + Binary},
        {"a refused offer is only noted", Iac + Dont + Echo + Iac + Wont + Binary, "", ""},
        {"switched off then asked again", Iac + Do + Echo + Iac + Dont + Echo + Iac + Do + Echo, "",
         Iac + Wont + Echo + Iac + Will + Echo},
        {"subnegotiation dropped, 0xFF inside it too",
         "a" + Iac + Sb + Ttype + Bytes("\0", 1) + "x" + Iac + Iac + "y" + Iac + Se + "b", "ab", ""},
        {"NOP, go-ahead, are-you-there consumed", "a" + Iac + "\xf1" + Iac + "\xf9" + Iac + "\xf6" + "b", "ab",
         ""},
        {"subnegotiation cut short by a command",
         Iac + Sb + Naws + "\x01\x02" + Iac + Will + Naws + "z", "z", Iac + Dont + Naws},
        {"CR, a command, then LF", "\r" + Iac + Do + Echo + "\n", "\r", ""},
    };
    for (const DecodeCase& c : cases) {
        Decoded whole = Feed({c.in});
        EXPECT_EQ(whole.data, c.data) << c.name;
        EXPECT_EQ(whole.reply, c.reply) << c.name;

        // Every cut into two reads, and one byte a read.
        for (size_t cut = 1; cut < c.in.size(); ++cut) {
            Decoded split = Feed({c.in.substr(0, cut), c.in.substr(cut)});
            EXPECT_EQ(split.data, c.data) << c.name << ", cut at " << cut;
            EXPECT_EQ(split.reply, c.reply) << c.name << ", cut at " << cut;
        }
        std::vector<std::string> single;
        for (char ch : c.in) single.emplace_back(1, ch);
        Decoded bytes = Feed(single);
        EXPECT_EQ(bytes.data, c.data) << c.name << ", a byte at a time";
        EXPECT_EQ(bytes.reply, c.reply) << c.name << ", a byte at a time";
    }
}

// A child program's transfer on a line not in binary mode keeps the CR rule;
// with it off, CR LF and CR NUL pass.
TEST(Telnet, CrRuleOff)
{
    Decoded d = Feed({Bytes("\r\n\r\0", 4)}, false);
    EXPECT_EQ(d.data, Bytes("\r\n\r\0", 4));
}

TEST(Telnet, SendsBinaryOnceAgreed)
{
    TelnetState t;
    std::string reply;
    TelnetStart(t, reply);
    std::string in = Iac + Do + Binary;
    TelnetDecode(t, reinterpret_cast<uint8_t*>(in.data()), static_cast<int>(in.size()), reply);
    EXPECT_TRUE(TelnetSendsBinary(t));
    in = Iac + Dont + Binary;
    TelnetDecode(t, reinterpret_cast<uint8_t*>(in.data()), static_cast<int>(in.size()), reply);
    EXPECT_FALSE(TelnetSendsBinary(t));
}

TEST(Telnet, EncodeTable)
{
    const struct {
        const char* name;
        bool binary;
        std::string in, out;
    } cases[] = {
        {"0xFF doubled", true, "a\xff" "b\xff", "a" + Iac + Iac + "b" + Iac + Iac},
        {"binary: CR as it is", true, "\r\n\rx\r", "\r\n\rx\r"},
        {"text: bare CR gets a NUL", false, "a\rb\r", Bytes("a\r\0b\r\0", 6)},
        {"text: CR LF stays", false, "a\r\nb", "a\r\nb"},
        {"ESC sequences untouched", true, "\x1b[2J\x1b[0;37;40m", "\x1b[2J\x1b[0;37;40m"},
    };
    for (const auto& c : cases) {
        std::string out;
        TelnetEncode(c.binary, reinterpret_cast<const uint8_t*>(c.in.data()), static_cast<int>(c.in.size()), out);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

}  // namespace
