// Helpers the tests share: whole files in and out, a scratch directory to
// work in, bytes made readable, elapsed time and a fixed clock.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline bool PathExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The names in a directory, without . and .., sorted.
inline std::vector<std::string> DirEntries(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh directory /tmp/<prefix>XXXXXX.
inline ::testing::AssertionResult MakeScratchDir(const std::string& prefix, std::string& dir)
{
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return ::testing::AssertionFailure() << "could not make " << pattern;
    dir = name.data();
    return ::testing::AssertionSuccess();
}

// Removes the directory and all below it; tests may have left parts read-only.
inline ::testing::AssertionResult RemoveScratchDir(const std::string& dir)
{
    std::string cmd = "chmod -R u+w '" + dir + "' && rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) return ::testing::AssertionFailure() << "could not remove " << dir;
    return ::testing::AssertionSuccess();
}

// A fresh directory made the working directory; oldCwd keeps the one before.
inline ::testing::AssertionResult EnterScratchDir(const std::string& prefix, std::string& dir, std::string& oldCwd)
{
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return ::testing::AssertionFailure() << "no working directory";
    oldCwd = cwd;
    ::testing::AssertionResult made = MakeScratchDir(prefix, dir);
    if (!made) return made;
    if (chdir(dir.c_str()) != 0) return ::testing::AssertionFailure() << "could not enter " << dir;
    return ::testing::AssertionSuccess();
}

// Back to oldCwd, and the scratch directory removed.
inline ::testing::AssertionResult LeaveScratchDir(const std::string& dir, const std::string& oldCwd)
{
    if (chdir(oldCwd.c_str()) != 0) return ::testing::AssertionFailure() << "could not go back to " << oldCwd;
    return RemoveScratchDir(dir);
}

// Control bytes made visible, for messages and death-test output.
inline std::string Visible(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b)
            out += "\\e";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

inline int ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// The time of day DosGetTime answers while a test has set it.
inline DosTime fixedNow;

inline void SetClock(int h, int m, int s)
{
    fixedNow = DosTime{static_cast<uint16_t>(h), static_cast<uint16_t>(m), static_cast<uint16_t>(s), 0};
    ClockOverride(&fixedNow, nullptr);
}
