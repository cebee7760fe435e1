// Running programs: command lines split into words, fork and exec without a shell.
#include "platform/exec.h"
#include "tests/unit/platform/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(CommandLine, SplitOnBlanks)
{
    using V = std::vector<std::string>;
    const struct {
        const char* line;
        V words;
    } cases[] = {
        {"", V{}},
        {"   ", V{}},
        {"GSZ.EXE", V{"GSZ.EXE"}},
        {"  portx 1,0 rz  ", V{"portx", "1,0", "rz"}},
        {"a\tb  c", V{"a", "b", "c"}},
        {"sb \"two words\"", V{"sb", "\"two", "words\""}}, // no quoting rules: blanks split
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << '"' << c.line << '"';
}

class ExecDir : public ::testing::Test {
protected:
    std::string dir, oldDir;
    void SetUp() override { ASSERT_TRUE(EnterScratchDir("marq-exec-", dir, oldDir)); }
    void TearDown() override { ASSERT_TRUE(LeaveScratchDir(dir, oldDir)); }
    // A program that records its arguments one a line and exits with the first.
    void MakeProgram(const std::string& name)
    {
        FILE* f = fopen(name.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> args.txt; done\nexit \"$1\"\n", f);
        fclose(f);
        ASSERT_EQ(chmod(name.c_str(), 0755), 0);
    }
    // What the program recorded; empty when it never ran.
    std::string Args() { return ReadFileBytes("args.txt"); }
};

TEST_F(ExecDir, RunsTheProgramFoundCaseBlindWithItsArguments)
{
    MakeProgram("Gsz.Exe");
    // The argument with a blank and the shell characters arrive untouched.
    EXPECT_EQ(DosExec("GSZ.EXE", {"3", "my file.ans", "$HOME;ls"}), 3);
    EXPECT_EQ(Args(), "3\nmy file.ans\n$HOME;ls\n");
}

TEST_F(ExecDir, ExitStatusAndFailures)
{
    EXPECT_EQ(DosExec("/bin/true", {}), 0);
    EXPECT_EQ(DosExec("/bin/false", {}), 1);
    EXPECT_EQ(DosExec("NOSUCH.EXE", {}), -1);
    // No PATH search: a bare name is a file in the current directory.
    EXPECT_EQ(DosExec("true", {}), -1);
    FILE* f = fopen("PLAIN.TXT", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(DosExec("PLAIN.TXT", {}), -1); // not executable
}

TEST_F(ExecDir, ChildOutputToAnotherDescriptor)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    DosExecFds io;
    io.stdoutFd = fds[1];
    EXPECT_EQ(DosExecWith("/bin/echo", {"a  b"}, io), 0);
    close(fds[1]);
    char buf[32] = {};
    ASSERT_GT(read(fds[0], buf, sizeof buf - 1), 0);
    close(fds[0]);
    EXPECT_STREQ(buf, "a  b\n");
}

} // namespace
