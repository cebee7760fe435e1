// marqconv run as a program in a scratch directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "lister/listing_record.h"
#include "tests/unit/platform/test_support.h"

namespace {

struct RunResult {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

class MarqconvTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override { ASSERT_TRUE(MakeScratchDir("marqconv-test-", dir)); }
    void TearDown() override { ASSERT_TRUE(RemoveScratchDir(dir)); }

    std::string Path(const std::string& name) const { return dir + "/" + name; }
    void WriteFile(const std::string& name, const std::string& bytes) const { WriteFileBytes(Path(name), bytes); }
    std::string ReadFile(const std::string& name) const { return ReadFileBytes(Path(name)); }
    std::vector<std::string> Entries() const { return DirEntries(dir); }

    // unprivileged: run as an ordinary user even when the tests run as root,
    // so that directory permissions bind.
    RunResult Run(bool unprivileged = false) const
    {
        std::string out = dir + ".out";
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(122);
            if (chdir(dir.c_str()) != 0) _exit(120);
            execl(MARQCONV_PATH, "marqconv", static_cast<char*>(nullptr));
            _exit(121);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        RunResult r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.output = ReadFileBytes(out);
        unlink(out.c_str());
        return r;
    }
};

OldListing OldBoard(int i, bool used)
{
    OldListing o;
    std::memset(&o, 0, sizeof o);
    if (!used) return o;
    std::string n = std::to_string(i);
    o.bbsName.set("Board " + n);
    o.sysopName.set("Sysop " + n);
    o.city.set("City " + n);
    o.state.set("ST");
    o.areaCode.set("555");
    o.phoneNumber.set("555-01" + std::string(n.size() < 2 ? "0" : "") + n);
    o.description.set("Line one of " + n + "\r\nLine two");
    o.ansiScreen.set("B" + n + ".ANS");
    return o;
}

std::string OldFile(int usedSlots)
{
    std::string bytes;
    for (int i = 1; i <= OldListingSlots; i++) {
        OldListing o = OldBoard(i, i <= usedSlots);
        bytes.append(reinterpret_cast<const char*>(&o), sizeof o);
    }
    return bytes;
}

const Listing& SlotOf(const std::string& file, int number)
{
    return *reinterpret_cast<const Listing*>(file.data() + (number - 1) * sizeof(Listing));
}

bool AllZero(const std::string& bytes, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++)
        if (bytes[i] != 0) return false;
    return true;
}

TEST_F(MarqconvTest, ConvertsTwentyListingsSilently)
{
    WriteFile("MARQLIN.DAT", OldFile(20));
    RunResult r = Run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "");
    std::string out = ReadFile("MARQLIN.DAT");
    ASSERT_EQ(out.size(), 42000u);
    for (int i = 1; i <= 20; i++) {
        OldListing o = OldBoard(i, true);
        const Listing& n = SlotOf(out, i);
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_EQ(n.bbsName.str(), o.bbsName.str());
        EXPECT_EQ(n.sysopName.str(), o.sysopName.str());
        EXPECT_EQ(n.city.str(), o.city.str());
        EXPECT_EQ(n.state.str(), o.state.str());
        EXPECT_EQ(n.areaCode.str(), o.areaCode.str());
        EXPECT_EQ(n.phoneNumber.str(), o.phoneNumber.str());
        EXPECT_EQ(n.description.str(), o.description.str());
        EXPECT_EQ(n.ansiScreen.str(), o.ansiScreen.str());
        EXPECT_EQ(n.ripScreen.str(), i == 1 ? "MARQLIN.RIP" : i == 2 ? "KWT.RIP" : "");
    }
    EXPECT_TRUE(AllZero(out, 20 * sizeof(Listing), out.size())) << "slots 21-100 free";
    EXPECT_EQ(Entries(), std::vector<std::string>{"MARQLIN.DAT"});
}

TEST_F(MarqconvTest, FreeSlotsStayFreeAndUnusedBytesAreZero)
{
    std::string old = OldFile(10);
    // Remains of an earlier, longer value behind a field's length, and a
    // damaged length byte above the field's width.
    OldListing* first = reinterpret_cast<OldListing*>(old.data());
    std::memset(first->city.data, 'x', sizeof first->city.data);
    first->city.len = 3;
    first->areaCode.len = 200;
    WriteFile("MARQLIN.DAT", old);
    ASSERT_EQ(Run().exitCode, 0);
    std::string out = ReadFile("MARQLIN.DAT");
    ASSERT_EQ(out.size(), 42000u);
    for (int i = 11; i <= 100; i++) EXPECT_TRUE(SlotOf(out, i).sysopName.empty()) << "slot " << i;
    const Listing& n = SlotOf(out, 1);
    EXPECT_EQ(n.city.str(), "xxx");
    EXPECT_TRUE(AllZero(out, 62 + 1 + 3, 62 + 31)) << "bytes behind the city are zero";
    EXPECT_EQ(n.areaCode.len, 3);
    EXPECT_TRUE(AllZero(out, 10 * sizeof(Listing), 11 * sizeof(Listing)));
}

TEST_F(MarqconvTest, LongerFileCountsOnlyItsFirstRecord)
{
    WriteFile("MARQLIN.DAT", OldFile(3) + std::string(5000, 'Z'));
    ASSERT_EQ(Run().exitCode, 0);
    std::string out = ReadFile("MARQLIN.DAT");
    ASSERT_EQ(out.size(), 42000u);
    EXPECT_EQ(SlotOf(out, 3).bbsName.str(), "Board 3");
    EXPECT_TRUE(AllZero(out, 3 * sizeof(Listing), out.size()));
}

TEST_F(MarqconvTest, FailuresReportAndLeaveTheFileAlone)
{
    struct Case {
        const char* name;
        std::string contents; // empty with missing: no file
        bool missing;
        bool readOnly;
        int exitCode;
    };
    const Case cases[] = {
        {"missing file", "", true, false, 1},
        {"short file", OldFile(20).substr(0, 8119), false, false, 2},
        {"empty file", "", false, false, 2},
        {"read-only file", OldFile(20), false, true, 1},
        {"already converted, 100 slots", std::string(42000, '\x01'), false, false, 3},
        {"already converted, 110 slots", std::string(46200, '\x02'), false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(Path("MARQLIN.DAT").c_str());
        if (!c.missing) WriteFile("MARQLIN.DAT", c.contents);
        if (c.readOnly) chmod(Path("MARQLIN.DAT").c_str(), 0444);
        RunResult r = Run();
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.output.find("MARQLIN.DAT"), std::string::npos) << r.output;
        if (c.missing) {
            EXPECT_TRUE(Entries().empty());
        } else {
            EXPECT_EQ(ReadFile("MARQLIN.DAT"), c.contents);
            EXPECT_EQ(Entries(), std::vector<std::string>{"MARQLIN.DAT"});
        }
        chmod(Path("MARQLIN.DAT").c_str(), 0644);
    }
}

TEST_F(MarqconvTest, FindsTheFileWhateverItsCase)
{
    WriteFile("marqlin.dat", OldFile(2));
    ASSERT_EQ(Run().exitCode, 0);
    EXPECT_EQ(ReadFile("marqlin.dat").size(), 42000u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"marqlin.dat"});
}

TEST_F(MarqconvTest, ReplacementFailureKeepsTheOldFile)
{
    // The file may be rewritten but no new file can be made beside it.
    std::string old = OldFile(5);
    WriteFile("MARQLIN.DAT", old);
    chmod(Path("MARQLIN.DAT").c_str(), 0666);
    chmod(dir.c_str(), 0555);
    RunResult r = Run(true);
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(ReadFile("MARQLIN.DAT"), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"MARQLIN.DAT"});
}

} // namespace
