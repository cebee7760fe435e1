// DOS names on Linux, file services, DOS error numbers, text lines and the run-time error stop.
#include "platform/dosfiles.h"
#include "platform/runerror.h"
#include "platform/exitchain.h"
#include "tests/unit/platform/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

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
    const struct {
        const char* dos;
        std::string linux_;
    } cases[] = {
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
    for (const auto& c : cases) EXPECT_EQ(DosPath(c.dos), c.linux_) << c.dos;
}

TEST_F(DosTree, AbsolutePathsWithDriveLetters)
{
    std::string dosHome = home;
    for (char& c : dosHome)
        if (c == '/') c = '\\';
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
    EXPECT_FALSE(DosMkDir("newdir")); // it exists, whatever the case
}

TEST_F(DosTree, DeleteAndRename)
{
    EXPECT_FALSE(DosDelete("DOWNLOAD")); // files only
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

TEST_F(DosTree, HandlesCreateNewAndReadAt)
{
    int fd = DosCreateNew(home + "/NEW.TXT");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(DosWriteAll(fd, "0123456789", 10));
    EXPECT_TRUE(DosClose(fd));
    errno = 0;
    EXPECT_LT(DosCreateNew(home + "/NEW.TXT"), 0);
    EXPECT_EQ(errno, EACCES) << "never over an existing file";

    fd = DosOpenRead(home + "/NEW.TXT");
    ASSERT_GE(fd, 0);
    char buf[4] = {};
    EXPECT_TRUE(DosReadAt(fd, buf, 4, 6));
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_FALSE(DosReadAt(fd, buf, 4, 8)) << "a short record";
    EXPECT_FALSE(DosReadAt(fd, buf, 1, -1));
    bool failed = false;
    char all[16];
    EXPECT_EQ(DosReadUpTo(fd, all, sizeof all, &failed), 10u);
    EXPECT_FALSE(failed);
    DosClose(fd);
}

TEST_F(DosTree, EntriesAndListing)
{
    ASSERT_EQ(symlink("AB", (home + "/LINK").c_str()), 0);
    EXPECT_EQ(DosEntryKind(home + "/AB", false), DosEntry::File);
    EXPECT_EQ(DosEntryKind(home + "/LINK", false), DosEntry::Link);
    EXPECT_EQ(DosEntryKind(home + "/LINK", true), DosEntry::File);
    EXPECT_EQ(DosEntryKind(home + "/Screens", false), DosEntry::Directory);
    int err = 0;
    EXPECT_EQ(DosEntryKind(home + "/NONE", false, &err), DosEntry::None);
    EXPECT_EQ(err, ENOENT);

    std::string path = home + "/LINK";
    EXPECT_TRUE(DosFollowLink(path));
    EXPECT_EQ(path.substr(path.size() - 3), "/AB");
    EXPECT_FALSE(DosFollowLink(path));

    auto names = DosDirectoryNames(home + "/Screens");
    EXPECT_EQ(names, std::vector<std::string>{"Kwt.ANS"});
    EXPECT_TRUE(DosDirectoryNames(home + "/NONE").empty());
}

TEST_F(DosTree, TextCopyStopsAtCtrlZAndNeverReplaces)
{
    Touch("Download/IN.ANS", std::string("art\x1a"
                                         "SAUCE00",
                                         11));
    const std::string to = home + "/Screens/OUT.ANS";
    EXPECT_TRUE(DosCopyTextFile(home + "/Download/IN.ANS", to));
    EXPECT_EQ(ReadFileBytes(to), "art");
    EXPECT_FALSE(DosCopyTextFile(home + "/Download/IN.ANS", to)) << "the copy exists";
    ASSERT_EQ(symlink("IN.ANS", (home + "/Download/LINK.ANS").c_str()), 0);
    EXPECT_FALSE(DosCopyTextFile(home + "/Download/LINK.ANS", home + "/Screens/L.ANS"));
    EXPECT_FALSE(PathExists(home + "/Screens/L.ANS"));
}

// A door killed while it copies an upload into SCREENS leaves no cut screen
// under the name; a whole copy leaves nothing beside it.
TEST_F(DosTree, ACopyIsNamedOnlyWhenWhole)
{
    const std::string slow = home + "/Download/SLOW.ANS";
    const std::string to = home + "/Screens/SLOW.ANS";
    ASSERT_EQ(mkfifo(slow.c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(DosCopyTextFile(slow, to) ? 0 : 1);
    const int w = open(slow.c_str(), O_WRONLY); // once the copy reads
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, "half a screen", 13), 13);
    // The part read is on the disk before the copy is killed.
    auto written = [&] {
        for (const std::string& name : DosDirectoryNames(home + "/Screens"))
            if (DosFileSize(home + "/Screens/" + name) == 13) return true;
        return false;
    };
    for (int i = 0; i < 1000 && !written(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(written());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(w);
    EXPECT_FALSE(PathExists(to));

    auto temporaries = [&] {
        int n = 0;
        for (const std::string& name : DosDirectoryNames(home + "/Screens")) n += name.rfind("_copy.", 0) == 0;
        return n;
    };
    EXPECT_EQ(temporaries(), 1) << "the killed copy's part, under a name no caller types";
    Touch("Download/IN.ANS", "whole");
    const mode_t mask = umask(022);
    EXPECT_TRUE(DosCopyTextFile(home + "/Download/IN.ANS", home + "/Screens/IN.ANS"));
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((home + "/Screens/IN.ANS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(temporaries(), 1);
}

TEST_F(DosTree, ReplaceKeepsTheModeAndLeavesNoTemporaryFile)
{
    Touch("DATA.DAT", "old");
    ASSERT_EQ(chmod((home + "/DATA.DAT").c_str(), 0640), 0);
    int err = 0;
    EXPECT_EQ(DosReplaceFile(home + "/DATA.DAT", "DATA.DAT", "new", 3, err), DosReplaceStep::Done);
    EXPECT_EQ(ReadFileBytes(home + "/DATA.DAT"), "new");
    struct stat st;
    ASSERT_EQ(stat((home + "/DATA.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A directory in the way: the rename fails and the temporary file goes.
    EXPECT_EQ(DosReplaceFile(home + "/Download", "DATA.DAT", "x", 1, err), DosReplaceStep::Rename);
    EXPECT_NE(err, 0);
    EXPECT_EQ(DosReplaceFile(home + "/NODIR/F", "F", "x", 1, err), DosReplaceStep::Create);

    Touch("DATA.DAT.aB3xY9");
    Touch("DATA.DAT.BAK");
    DosRemoveLeftTempFiles(home, "DATA.DAT");
    EXPECT_FALSE(PathExists(home + "/DATA.DAT.aB3xY9"));
    EXPECT_TRUE(PathExists(home + "/DATA.DAT.BAK"));
    for (const std::string& name : DosDirectoryNames(home))
        EXPECT_FALSE(name.rfind("DATA.DAT.", 0) == 0 && name.size() == 15) << "left: " << name;
}

TEST_F(DosTree, LocksShareReadersAndTimeOutOnAWriter)
{
    const std::string path = home + "/FILE.LCK";
    bool timedOut = true;
    int reader = DosLockFile(path, false, 0, timedOut);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(timedOut);
    int second = DosLockFile(path, false, 0, timedOut);
    EXPECT_GE(second, 0) << "readers share";
    EXPECT_LT(DosLockFile(path, true, 0, timedOut), 0);
    EXPECT_TRUE(timedOut);
    DosUnlockFile(reader);
    DosUnlockFile(second);
    int writer = DosLockFile(path, true, 0, timedOut);
    EXPECT_GE(writer, 0);
    DosUnlockFile(writer);
}

// A node waiting for the lock gets it as soon as the holder lets go, and
// gives up at its time-out while the holder stays.
TEST_F(DosTree, ALockWaitEndsWhenTheHolderLetsGoOrAtItsTimeOut)
{
    const std::string path = home + "/FILE.LCK";
    bool timedOut = false;
    int holder = DosLockFile(path, true, 0, timedOut);
    ASSERT_GE(holder, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LT(DosLockFile(path, true, 300, timedOut), 0);
    EXPECT_TRUE(timedOut);
    EXPECT_GE(ElapsedMs(start), 300) << "waited its time";

    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        DosUnlockFile(holder);
    });
    int waiter = DosLockFile(path, false, 60000, timedOut);
    release.join();
    EXPECT_GE(waiter, 0);
    EXPECT_FALSE(timedOut);
    DosUnlockFile(waiter);
}

// The lock file is made for the nodes' group, and never through a link or
// on anything but a regular file.
TEST_F(DosTree, TheLockFileIsAPlainFileOfTheGroup)
{
    const mode_t oldMask = umask(0);
    bool timedOut = true;
    int fd = DosLockFile(home + "/NEW.LCK", true, 0, timedOut);
    umask(oldMask);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(stat((home + "/NEW.LCK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    DosUnlockFile(fd);

    ASSERT_EQ(symlink((home + "/PLANTED").c_str(), (home + "/LINK.LCK").c_str()), 0);
    ASSERT_EQ(mkfifo((home + "/FIFO.LCK").c_str(), 0600), 0);
    const struct {
        const char* name;
        int err;
    } refused[] = {
        {"/LINK.LCK", ELOOP},
        {"/FIFO.LCK", EINVAL},
        {"/Screens", EINVAL},
    };
    for (const auto& c : refused) {
        errno = 0;
        EXPECT_LT(DosLockFile(home + c.name, true, 0, timedOut), 0) << c.name;
        EXPECT_FALSE(timedOut) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
    }
    EXPECT_FALSE(PathExists(home + "/PLANTED")) << "the link's target was made";
}

// Only regular files open for reading, and none blocks: a device, a FIFO
// without a writer, a directory; a link only when links are followed.
TEST_F(DosTree, OnlyRegularFilesOpenForReading)
{
    ASSERT_EQ(symlink("AB", (home + "/LINK").c_str()), 0);
    ASSERT_EQ(mkfifo((home + "/FIFO").c_str(), 0600), 0);
    const struct {
        std::string path;
        bool followLink;
        bool opens;
    } cases[] = {
        {home + "/AB", false, true},   {home + "/LINK", true, true}, {home + "/LINK", false, false},
        {home + "/FIFO", true, false}, {"/dev/zero", true, false},   {home + "/Screens", true, false},
    };
    for (const auto& c : cases) {
        int fd = DosOpenRead(c.path, c.followLink);
        EXPECT_EQ(fd >= 0, c.opens) << c.path << (c.followLink ? " followed" : "");
        if (fd >= 0) DosClose(fd);
    }
}

TEST(DosErrors, FromErrno)
{
    const struct {
        int err, dos;
    } cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4},  {EACCES, 5},   {EPERM, 5},
        {EROFS, 5},  {EISDIR, 5},  {EBADF, 103}, {ENOSPC, 101}, {EIO, 100},
    };
    for (auto c : cases) EXPECT_EQ(DosErrorFromErrno(c.err), c.dos) << c.err;
}

void NoteExit()
{
    fputs("exit handler ran\n", stderr);
}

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

// Each line read as a copy, or seen in place (and copied before the next read).
std::vector<std::string> ReadLines(const std::string& text, size_t maxLen, size_t blockSize, bool inPlace = false)
{
    std::vector<std::string> lines;
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    if (!f) return lines;
    TextBlockReader reader;
    reader.f = f;
    reader.blockSize = blockSize;
    std::string line;
    std::string_view seen;
    if (inPlace) {
        while (ReadTextLineView(reader, seen, maxLen)) lines.emplace_back(seen);
        EXPECT_FALSE(ReadTextLineView(reader, seen, maxLen)) << "the end stays the end";
    } else {
        while (ReadTextLine(reader, line, maxLen)) lines.push_back(line);
        EXPECT_FALSE(ReadTextLine(reader, line, maxLen)) << "the end stays the end";
    }
    fclose(f);
    return lines;
}

std::vector<std::string> Lines(const std::string& text, size_t maxLen = 255)
{
    std::vector<std::string> lines = ReadLines(text, maxLen, 65536);
    // Read a block at a time, for every block size up to the whole text
    // (a line end split across blocks), the lines are the same.
    for (size_t block = 1; block <= text.size() + 1; ++block) {
        EXPECT_EQ(ReadLines(text, maxLen, block), lines) << "blocks of " << block;
        EXPECT_EQ(ReadLines(text, maxLen, block, true), lines) << "in place, blocks of " << block;
    }
    return lines;
}

// The text-line rules a byte at a time: what the block reader must give.
std::vector<std::string> ByteAtATime(const std::string& text, size_t maxLen)
{
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size() && text[i] != '\x1a') {
        std::string line;
        for (; i < text.size() && text[i] != '\r' && text[i] != '\n' && text[i] != '\x1a'; ++i)
            if (line.size() < maxLen) line += text[i];
        lines.push_back(line);
        if (i == text.size() || text[i] == '\x1a') break;
        if (text[i++] == '\r' && i < text.size() && text[i] == '\n') ++i;
    }
    return lines;
}

TEST(TextLines, LineEndsAndLimits)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(Lines("A\r\nB\nC\rD"), (V{"A", "B", "C", "D"}));
    EXPECT_EQ(Lines("A\r\n"), (V{"A"}));
    EXPECT_EQ(Lines("\r\n\r\n"), (V{"", ""}));
    EXPECT_EQ(Lines("\n\rX"), (V{"", "", "X"})); // LF then a lone CR
    EXPECT_EQ(Lines(""), V{});
    EXPECT_EQ(Lines("ABCDEF\r\nG", 3), (V{"ABC", "G"}));
    // Ctrl-Z ends a DOS text file: what follows (a SAUCE record) is not read.
    EXPECT_EQ(Lines("A\r\n\x1aSAUCE00"), (V{"A"}));
    EXPECT_EQ(Lines("A\x1a"
                    "B"),
              (V{"A"}));
    EXPECT_EQ(Lines("A\r\x1a\r\nB"), (V{"A"}));
    EXPECT_EQ(Lines("long line\rCR\n\nLF", 4), (V{"long", "CR", "", "LF"}));
}

// Each line end at every place in and across the reader's sixteen-byte
// steps, with and without a cut inside a step, in blocks of every size.
TEST(TextLines, EndsAtEveryPlaceOfAScanStep)
{
    for (const std::string end : {"\r", "\n", "\r\n", "\x1a", "\n\r", "\r\r\n"}) {
        for (size_t at = 0; at <= 40; ++at) {
            const std::string text =
                std::string(at, 'a') + end + std::string(37 - at % 19, 'b') + "\r\n" + std::string(at / 2, 'c');
            for (size_t maxLen : {size_t{255}, size_t{20}}) {
                SCOPED_TRACE(testing::Message() << "line end " << int(end[0]) << "/" << end.size() << " at " << at
                                                << ", kept " << maxLen);
                EXPECT_EQ(Lines(text, maxLen), ByteAtATime(text, maxLen));
            }
        }
    }
}

// The sixteen-byte scan against its plain loop: each byte value at each
// place of two steps and a tail, each length.
TEST(TextLines, TheLineEndScanFindsWhatThePlainLoopFinds)
{
    for (int b = 0; b < 256; ++b)
        for (size_t at = 0; at < 40; ++at) {
            std::string text(40, 'a');
            text[at] = static_cast<char>(b);
            for (size_t length : {size_t{0}, at, at + 1, size_t{16}, size_t{31}, size_t{40}}) {
                const char* from = text.data();
                EXPECT_EQ(TextLineEnd(from, from + length), TextLineEndPlain(from, from + length))
                    << "byte " << b << " at " << at << ", length " << length;
            }
        }
}

TEST(TextLines, ALongLineIsCutAcrossBlocks)
{
    const std::string text = std::string(300, 'y') + "\r\n" + std::string(254, 'z') + "\r" + std::string(256, 'w');
    EXPECT_EQ(Lines(text), (std::vector<std::string>{std::string(255, 'y'), std::string(254, 'z'),
                                                      std::string(255, 'w')}));
}

// A screen-like text of mixed line ends, sequences and high bytes.
TEST(TextLines, AMixedTextMatchesTheByteRules)
{
    std::string text;
    uint32_t seed = 15;
    const char pieces[] = {'\r', '\n', '\x1b', '[', '\xdb', 'x', ' ', '\xb0'};
    for (int i = 0; i < 6000; ++i) {
        seed = seed * 1103515245 + 12345;
        const int run = static_cast<int>(seed >> 26); // up to 63 bytes without a line end
        text.append(static_cast<size_t>(run), pieces[2 + (seed >> 8) % 6]);
        text += pieces[(seed >> 4) % 2];
    }
    text += "\x1aSAUCE00\r\n";
    const std::vector<std::string> expected = ByteAtATime(text, 40);
    for (size_t block : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{255}, size_t{4096}, size_t{65536}}) {
        EXPECT_EQ(ReadLines(text, 40, block), expected) << "blocks of " << block;
        EXPECT_EQ(ReadLines(text, 40, block, true), expected) << "in place, blocks of " << block;
    }
}

} // namespace
