// The address, web and duplicate rules shared by the forms and marqadmin.
#include <gtest/gtest.h>

#include <cstring>

#include "lister/rulebook.h"

namespace {

TEST(BoardAddress, TheFormsTakenAndTheOnesRefused)
{
    struct Case {
        const char* text;
        bool ok;
        const char* scheme;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"bbs.example.com", true, "telnet", "bbs.example.com", 23},
        {"bbs.example.com:2323", true, "telnet", "bbs.example.com", 2323},
        {"TELNET://BBS.Example.com:23", true, "telnet", "BBS.Example.com", 23},
        {"ssh://bbs.example.com:22", true, "ssh", "bbs.example.com", 22},
        {"ssh://bbs.example.com", true, "ssh", "bbs.example.com", 22},
        {"rlogin://bbs.example.com", true, "rlogin", "bbs.example.com", 513},
        {"telnet://bbs.example.com/", true, "telnet", "bbs.example.com", 23},
        {"192.0.2.7:6400", true, "telnet", "192.0.2.7", 6400},
        {"[2001:db8::1]:2323", true, "telnet", "2001:db8::1", 2323},
        {"2001:db8::1", true, "telnet", "2001:db8::1", 23},
        {"xn--bcher-kva.example", true, "telnet", "xn--bcher-kva.example", 23},
        {"localhost", true, "telnet", "localhost", 23},
        {"", false, "", "", 0},
        {"bbs.example.com:0", false, "", "", 0},
        {"bbs.example.com:99999", false, "", "", 0},
        {"bbs.example.com:65536", false, "", "", 0},
        {"bbs.example.com:-1", false, "", "", 0},
        {"bbs.example.com:", false, "", "", 0},
        {"bbs example.com", false, "", "", 0},
        {"bbs.example.com\x1b[2J", false, "", "", 0},
        {"b\xc3\xbc" "cher.example", false, "", "", 0},
        {"javascript:alert(1)", false, "", "", 0},
        {"javascript://alert(1)", false, "", "", 0},
        {"data:text/html,<b>x</b>", false, "", "", 0},
        {"http://bbs.example.com", false, "", "", 0},
        {"telnet://user:pass@bbs.example.com", false, "", "", 0},
        {"user@bbs.example.com", false, "", "", 0},
        {"[2001:db8::1", false, "", "", 0},
        {"[bbs.example.com]:23", false, "", "", 0},
        {"2001:db8::1]:23", false, "", "", 0},
        {"2001:db8::1:2323x", false, "", "", 0},
        {"999.1.1.1", false, "", "", 0},
        {"-bbs.example.com", false, "", "", 0},
        {"bbs..example.com", false, "", "", 0},
        {"telnet://bbs.example.com/path", false, "", "", 0},
        {"telnet://", false, "", "", 0},
        {"a234567890123456789012345678901234567890123456789012345678901", false, "", "", 0}, // 61
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BoardAddress a;
        std::string why;
        EXPECT_EQ(ParseBoardAddress(c.text, a, why), c.ok);
        if (c.ok) {
            EXPECT_EQ(a.scheme, c.scheme);
            EXPECT_EQ(a.host, c.host);
            EXPECT_EQ(a.port, c.port);
        } else {
            EXPECT_FALSE(why.empty()) << "a refusal says why";
        }
    }
}

TEST(WebAddress, TheFormsTakenAndTheOnesRefused)
{
    const std::pair<const char*, bool> cases[] = {
        {"http://bbs.example.com", true},
        {"https://bbs.example.com/", true},
        {"HTTPS://bbs.example.com:8443/a/b?c=d&e=%20#top", true},
        {"https://[2001:db8::1]/", true},
        {"ftp://bbs.example.com", false},
        {"bbs.example.com", false},
        {"javascript:alert(1)", false},
        {"data:text/html;base64,PGI+", false},
        {"https://bbs.example.com/\"onmouseover=\"x", false},
        {"https://bbs.example.com/<script>", false},
        {"https://bbs.example.com/a b", false},
        {"https://user:pw@bbs.example.com/", false},
        {"https://bbs.example.com:0/", false},
        {"https://bbs.example.com/%zz", false},
        {"https://2001:db8::1/", false},
        {"https://", false},
    };
    for (const auto& [text, ok] : cases) {
        std::string why;
        EXPECT_EQ(CheckWebAddress(text, why), ok) << text;
    }
}

TEST(AddressFields, BlanksAndPaddingDroppedEmptyAllowed)
{
    std::string stored, why;
    EXPECT_TRUE(CleanAddressField(std::string("  bbs.example.com") + std::string(10, '\0'), stored, why));
    EXPECT_EQ(stored, "bbs.example.com");
    EXPECT_TRUE(CleanAddressField(std::string(60, '\0'), stored, why));
    EXPECT_EQ(stored, "");
    EXPECT_FALSE(CleanWebField("www.example.com", stored, why));
    EXPECT_TRUE(CleanWebField(" ", stored, why));
}

Listing Board(const std::string& name, const char* area, const char* phone)
{
    Listing l;
    std::memset(&l, 0, sizeof l);
    l.bbsName.set(name);
    l.sysopName.set("SOMEONE");
    l.areaCode.set(area);
    l.phoneNumber.set(phone);
    return l;
}

TEST(DuplicateRule, NamePhoneOrAddressMatch)
{
    const Listing listed = Board("THE CAVE", "217", "555-0142");
    struct Case {
        Listing candidate;
        const char* address;
        const char* listedAddress;
        const char* match;
    };
    const Case cases[] = {
        {Board("the cave  ", "", ""), "", "", "board name"},
        {Board(std::string("The Cave") + std::string(5, '\0'), "", ""), "", "", "board name"},
        {Board("OTHER", "217", "555-0142"), "", "", "telephone number"},
        {Board("OTHER", "218", "555-0142"), "", "", ""},
        {Board("OTHER", "", ""), "", "", ""},
        {Board("OTHER", "", ""), "ssh://Cave.Example.org.:23", "cave.example.org", "address"},
        {Board("OTHER", "", ""), "cave.example.org:2323", "cave.example.org", ""},
        {Board("OTHER", "", ""), "[2001:db8:0::1]", "telnet://[2001:db8::1]:23", "address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidate.bbsName.str() + " " + c.address);
        EXPECT_EQ(SameBoard(c.candidate, c.address, listed, c.listedAddress), c.match);
    }
}

} // namespace
