// Shared set-up for the input, add and edit tests: a temporary home
// directory, a caller on a memory line and keys typed one at a time.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "door/console.h"
#include "door/session.h"
#include "lister/listfile.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/unit/lister/lister_support.h"
#include "tests/unit/door/screen_support.h"
#include "tests/unit/platform/test_support.h"

namespace forms {

// The listing table as MARQLIN.DAT holds it.
inline ListingTable& TableOnDisk()
{
    static ListingTable table;
    std::memset(&table, 0, sizeof table);
    std::string bytes = ReadFileBytes("MARQLIN.DAT");
    EXPECT_EQ(bytes.size(), sizeof table);
    std::memcpy(&table, bytes.data(), bytes.size() < sizeof table ? bytes.size() : sizeof table);
    return table;
}

inline void FillListing(Listing& l, const std::string& bbs, const std::string& sysop, const std::string& ansi = "",
                        const std::string& rip = "")
{
    std::memset(&l, 0, sizeof l);
    l.bbsName.set(bbs);
    l.sysopName.set(sysop);
    l.city.set("CITY OF " + bbs);
    l.state.set("ST");
    l.areaCode.set("555");
    l.phoneNumber.set("555-0100");
    l.description.set("About " + bbs);
    l.ansiScreen.set(ansi);
    l.ripScreen.set(rip);
}

// A table whose slot i holds the board of sysops[i-1] ("" leaves it free).
inline ListingTable MakeTable(const std::vector<std::string>& sysops)
{
    ListingTable t;
    std::memset(&t, 0, sizeof t);
    for (size_t i = 0; i < sysops.size(); i++)
        if (!sysops[i].empty()) FillListing(t.slot[i], "BOARD OF " + sysops[i], sysops[i]);
    return t;
}

class FormsTest : public ::testing::Test {
protected:
    std::string home;
    std::string oldDir;

    void SetUp() override
    {
        ASSERT_TRUE(EnterScratchDir("marq-forms-", home, oldDir));
        mkdir("SCREENS", 0755);
        WriteFileBytes("MARQLIN.SEC", "0\r\n");

        DoorSession = DoorSessionRecord{};
        DoorSession.UserName = "Test Caller";
        DoorSession.SecurityLevel = 10;
        DoorSession.TimeLimit = 600;
        DosTime now = DosGetTime();
        DoorSession.LogonTime = {now.hour, now.minute, now.second, now.hundredths};
        CallerOnLine();

        FreshListerState();
        ListerState.homeDir = home;

        ScreenReset();
        ScreenWindow(1, 1, 80, 23);
        KbdClear();
        KbdHaltWhenEmpty = true;
        StartTyping(false);
    }

    void TearDown() override
    {
        ComClose();
        Keystrokes.clear();
        KbdClear();
        EXPECT_TRUE(LeaveScratchDir(home, oldDir));
    }

    // A caller on COM1's memory line; CallerSent() is what they got.
    void CallerOnLine()
    {
        DoorSession.BaudRate = 2400;
        ListerState.localMode = false;
        ASSERT_TRUE(OpenCallerOnMemoryLine());
    }

    // The door on COM1 as the lister sees it, but with no remote output:
    // the terminal checks of a reload then answer at once.
    void LineWithoutCapture()
    {
        DoorSession.BaudRate = 0;
        DoorSession.ComPort = 1;
        ListerState.localMode = false;
        ComClose();
    }

    // The sysop at the local keyboard, no line at all.
    void LocalLogon()
    {
        DoorSession.BaudRate = 0;
        DoorSession.ComPort = 0;
        ListerState.localMode = true;
        ComClose();
    }

    static int Count(const std::string& s, char c)
    {
        int n = 0;
        for (char x : s) n += x == c;
        return n;
    }
};

} // namespace forms
