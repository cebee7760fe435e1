// Shared set-up for the lister's menu, browse and search tests: keys typed
// one at a time, the screen kept at each, and a temporary home with a caller
// on a memory line.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "door/console.h"
#include "door/session.h"
#include "lister/listfile.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/unit/lister/keys_support.h"
#include "tests/unit/door/caller_support.h"
#include "tests/unit/door/screen_support.h"
#include "tests/unit/platform/test_support.h"

inline uint8_t Attr(const Cell (&cells)[ScreenRows][ScreenCols], int column, int row)
{
    return cells[row - 1][column - 1].attr;
}

// The lister as a call starts: a zeroed table with one listing counted and
// current, access granted, no own listing, no RIP, not local.
inline void FreshListerState()
{
    std::memset(&ListerState.table, 0, sizeof ListerState.table);
    ListerState.listingCount = 1;
    ListerState.currentListing = 1;
    ListerState.accessGranted = true;
    ListerState.ownListingPresent = false;
    ListerState.ripDetected = false;
    ListerState.localMode = false;
}

// Noon on Monday 7 March 1994; TEST CALLER with ANSI on a 2400 memory line
// (CallerSent()); a temporary home with a SCREENS directory.
class ListerTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string oldDir;

    void SetUp() override
    {
        StartTyping(true);

        static const DosTime noon{12, 0, 0, 0};
        static const DosDate day{1994, 3, 7, 1};
        ClockOverride(&noon, &day);
        DoorSession = DoorSessionRecord{};
        DoorSession.UserName = "TEST CALLER";
        DoorSession.BaudRate = 2400;
        DoorSession.AnsiGraphics = true;
        DoorSession.TimeLimit = 600;
        DoorSession.LogonTime = {12, 0, 0, 0};
        ASSERT_TRUE(OpenCallerOnMemoryLine());

        ScreenReset();
        ScreenWindow(1, 1, 80, 23);
        KbdClear();
        KbdHaltWhenEmpty = true;

        std::string home;
        ASSERT_TRUE(EnterScratchDir("marqlister", home, oldDir));
        dir = home;
        std::filesystem::create_directory(dir / "SCREENS");

        FreshListerState();
        ListerState.homeDir = home;
    }

    void TearDown() override
    {
        ComClose();
        ClockOverride(nullptr, nullptr);
        EXPECT_TRUE(LeaveScratchDir(dir.string(), oldDir));
    }

    void WriteFile(const std::filesystem::path& path, const std::string& content)
    {
        WriteFileBytes(path.string(), content);
    }

    // True when each line, with its CR LF, was sent after the one before.
    bool SentInOrder(const std::vector<std::string>& lines, size_t from = 0)
    {
        for (const std::string& line : lines) {
            size_t at = CallerSent().find(line + "\r\n", from);
            if (at == std::string::npos) {
                ADD_FAILURE() << "missing or out of order: " << line;
                return false;
            }
            from = at + line.size();
        }
        return true;
    }
};
