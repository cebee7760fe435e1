// DOS names on Linux, DOS error numbers, text lines and the run-time error stop.
#include "platform/dosfiles.h"
#include "platform/exitchain.h"
#include "tests/unit/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A door home in a temporary directory:
//   MarqLin.DAT  Screens/Kwt.ANS  Download/  AB  ab
class DosTree : public ::testing::Test {
protected:
    std::string home, oldDir;

    void SetUp() override
    {
        ASSERT_TRUE(EnterScratchDir("marq-dosfiles-", home, oldDir));
        Touch("MarqLin.DAT");
        ASSERT_EQ(mkdir((home + "/Screens").c_str(), 0755), 0);
        Touch("Screens/Kwt.ANS");
        ASSERT_EQ(mkdir((home + "/Download").c_str(), 0755), 0);
        Touch("AB");
        Touch("ab");
    }
    void TearDown() override { ASSERT_TRUE(LeaveScratchDir(home, oldDir)); }
    void Touch(const std::string& name, const std::string& text = "")
    {
        FILE* f = fopen((home + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
};

TEST_F(DosTree, PathsFoundWhateverTheirCase)
{
    const struct { const char* dos; std::string linux_; } cases[] = {
        {"MARQLIN.DAT", "MarqLin.DAT"},
        {"marqlin.dat", "MarqLin.DAT"},
        {"MarqLin.DAT", "MarqLin.DAT"},
        {"SCREENS\\KWT.ANS", "Screens/Kwt.ANS"},
        {"screens\\kwt.ans", "Screens/Kwt.ANS"},
        {".\\SCREENS\\KWT.ANS", "./Screens/Kwt.ANS"},
        {"DOWNLOAD\\", "Download/"},
        // What does not exist keeps the name the door gives it.
        {"SCREENS\\NEW.ANS", "Screens/NEW.ANS"},
        {"NODIR\\FILE.TXT", "NODIR/FILE.TXT"},
        {"ERROR.LOG", "ERROR.LOG"},
        // An exact match wins; otherwise the smallest of several.
        {"ab", "ab"},
        {"AB", "AB"},
        {"Ab", "AB"},
        // A drive letter goes; a drive-relative name stays relative.
        {"C:MARQLIN.DAT", "MarqLin.DAT"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DosPath(c.dos), c.linux_) << c.dos;
}

TEST_F(DosTree, AbsolutePathsWithDriveLetters)
{
    std::string dosHome = home;
    for (char& c : dosHome)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(DosPath("C:" + dosHome + "\\SCREENS\\"), home + "/Screens/");
    EXPECT_EQ(DosPath("d:" + dosHome + "\\screens\\kwt.ANS"), home + "/Screens/Kwt.ANS");
    EXPECT_EQ(DosPath("C:\\"), "/");
}

TEST_F(DosTree, DirectoryServices)
{
    ASSERT_TRUE(DosChDir("SCREENS"));
    EXPECT_EQ(DosGetCurDir(), home + "/Screens");
    ASSERT_TRUE(DosChDir(".."));
    EXPECT_FALSE(DosChDir("NOWHERE"));

    ASSERT_TRUE(DosMkDir("NEWDIR"));
    EXPECT_TRUE(PathExists(home + "/NEWDIR"));
    EXPECT_FALSE(DosMkDir("newdir"));   // it exists, whatever the case
}

TEST_F(DosTree, DeleteAndRename)
{
    EXPECT_FALSE(DosDelete("DOWNLOAD"));   // files only
    EXPECT_TRUE(PathExists(home + "/Download"));
    EXPECT_TRUE(DosDelete("screens\\KWT.ANS"));
    EXPECT_FALSE(PathExists(home + "/Screens/Kwt.ANS"));
    EXPECT_FALSE(DosDelete("screens\\KWT.ANS"));
    EXPECT_EQ(errno, ENOENT);

    // Never over an existing file.
    EXPECT_FALSE(DosRename("MARQLIN.DAT", "AB"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(PathExists(home + "/MarqLin.DAT"));

    EXPECT_TRUE(DosRename("MARQLIN.DAT", "MARQLIN.BAK"));
    EXPECT_TRUE(PathExists(home + "/MARQLIN.BAK"));
    EXPECT_FALSE(PathExists(home + "/MarqLin.DAT"));

    // Only the case changes: the file takes the new spelling.
    EXPECT_TRUE(DosRename("marqlin.bak", "MarqLin.Bak"));
    EXPECT_TRUE(PathExists(home + "/MarqLin.Bak"));
    EXPECT_FALSE(PathExists(home + "/MARQLIN.BAK"));
}

TEST(DosErrors, FromErrno)
{
    const struct { int err, dos; } cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EROFS, 5}, {EISDIR, 5},
        {EBADF, 103}, {ENOSPC, 101}, {EIO, 100},
    };
    for (auto c : cases)
        EXPECT_EQ(DosErrorFromErrno(c.err), c.dos) << c.err;
}

void NoteExit() { fputs("exit handler ran\n", stderr); }

TEST(DosErrors, RunErrorReportsAndRunsTheExitHandlers)
{
    EXPECT_EXIT(
        {
            ExitProcAdd(NoteExit);
            RunError(5, "MARQLIN.DAT");
        },
        ::testing::ExitedWithCode(5), "exit handler ran\nRuntime error 5: access denied \\(MARQLIN.DAT\\)");
    EXPECT_EXIT(RunError(101), ::testing::ExitedWithCode(101), "Runtime error 101: disk write error");
}

std::vector<std::string> Lines(const std::string& text, size_t maxLen = 255)
{
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    std::vector<std::string> lines;
    if (!f)
        return lines;
    std::string line;
    while (ReadTextLine(f, line, maxLen))
        lines.push_back(line);
    fclose(f);
    return lines;
}

TEST(TextLines, LineEndsAndLimits)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(Lines("A\r\nB\nC\rD"), (V{"A", "B", "C", "D"}));
    EXPECT_EQ(Lines("A\r\n"), (V{"A"}));
    EXPECT_EQ(Lines("\r\n\r\n"), (V{"", ""}));
    EXPECT_EQ(Lines("\n\rX"), (V{"", "", "X"}));   // LF then a lone CR
    EXPECT_EQ(Lines(""), V{});
    EXPECT_EQ(Lines("ABCDEF\r\nG", 3), (V{"ABC", "G"}));
    // Ctrl-Z ends a DOS text file: what follows (a SAUCE record) is not read.
    EXPECT_EQ(Lines("A\r\n\x1aSAUCE00"), (V{"A"}));
    EXPECT_EQ(Lines("A\x1a" "B"), (V{"A"}));
}

}  // namespace
