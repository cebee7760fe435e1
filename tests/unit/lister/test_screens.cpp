// The one rule for "this screen is shown", used by the door and the tool.
#include "tests/unit/lister/lister_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include "lister/screens.h"

namespace {

class ScreensTest : public ListerTest {};

TEST_F(ScreensTest, OnlyPlainFilesRightInAPlainScreensAreShown)
{
    const std::filesystem::path screens = dir / "SCREENS";
    WriteFile(screens / "AD.ANS", "x");
    WriteFile(screens / "Mixed.Rip", "x");
    WriteFile(dir / "OUTSIDE.ANS", "x");
    WriteFile(screens / "RO.ANS", "x");
    chmod((screens / "RO.ANS").c_str(), 0444);
    ASSERT_EQ(symlink((dir / "OUTSIDE.ANS").c_str(), (screens / "LINK.ANS").c_str()), 0);
    ASSERT_EQ(mkfifo((screens / "FIFO.ANS").c_str(), 0644), 0);
    std::filesystem::create_directory(screens / "DIR.ANS");
    const struct {
        const char* name;
        bool shown;
    } cases[] = {
        {"AD.ANS", true},      {"ad.ans", true},     {"MIXED.RIP", true}, {"LINK.ANS", false},
        {"FIFO.ANS", false},   {"DIR.ANS", false},   {"NONE.ANS", false}, {"../OUTSIDE.ANS", false},
        {"RO.ANS", false}, // DOS's test: a read-only file is not there
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ScreenFileShown(c.name), c.shown) << c.name;

    // A SCREENS that is a link shows nothing, even a plain file in it.
    std::filesystem::rename(screens, dir / "REAL");
    ASSERT_EQ(symlink((dir / "REAL").c_str(), screens.c_str()), 0);
    EXPECT_FALSE(ScreenFileShown("AD.ANS"));
}

} // namespace
