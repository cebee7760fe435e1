// The per-line path of a screen file, each figure beside the simplest
// program doing the same work in the same run. Built against the door's
// libraries after a build in build/ (one command line):
//
//   c++ -std=c++20 -O2 -I. bench/screen_lines.cpp build/libmarq_lister.a
//       build/libmarq_door.a build/libmarq_platform.a -lncursesw -ltinfo -lpthread -o /tmp/screen_lines
//   /tmp/screen_lines [MiB]
//
// The caller's row goes through the serial driver to a memory line (the
// tests' line), whose capture costs more than a socket: the glue's share
// of the real door is better read from a profile of bench/run.py's send.
// The file is bench/run.py's screen: coloured lines of shade blocks.
#include "door/ansi.h"
#include "door/console.h"
#include "door/paged.h"
#include "door/serial.h"
#include "door/session.h"
#include "platform/dosfiles.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/screen.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::string ScreenFile(size_t size)
{
    std::string text;
    char head[32];
    for (int i = 0; text.size() < size; ++i) {
        std::snprintf(head, sizeof head, "\x1b[0;1;3%dmLine %6d ", i % 8, i);
        text += head;
        for (int j = 0; j < 16; ++j) text += "\xb0\xb1\xb2\xdb";
        text += "\r\n";
    }
    return text;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Best of three runs, in seconds; what the work returns is kept from being optimised away.
template <typename Work> double Best(Work work, size_t& check)
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t = std::chrono::steady_clock::now();
        check += work();
        double s = Seconds(t);
        if (s < best) best = s;
    }
    return best;
}

// The simplest split: blocks read with fread, lines found with memchr.
size_t MemchrLines(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    static char block[65536];
    size_t lines = 0, bytes = 0, n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        const char* p = block;
        const char* end = block + n;
        while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
            bytes += static_cast<size_t>(lf - p);
            ++lines;
            p = lf + 1;
        }
        bytes += static_cast<size_t>(end - p);
    }
    std::fclose(f);
    return lines + bytes;
}

size_t ReaderLines(const std::string& path, bool inPlace)
{
    TextBlockReader reader;
    reader.f = DosOpenReadText(path);
    size_t lines = 0, bytes = 0;
    std::string line;
    std::string_view seen;
    if (inPlace) {
        while (ReadTextLineView(reader, seen)) bytes += seen.size(), ++lines;
    } else {
        while (ReadTextLine(reader, line)) bytes += line.size(), ++lines;
    }
    std::fclose(reader.f);
    return lines + bytes;
}

// The simplest gathering of the same bytes for a caller: the file read and
// appended to a string in 4 KiB pieces.
size_t CopyFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string out;
    char block[4096];
    size_t n, total = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        out.append(block, n);
        if (out.size() >= 65536) total += out.size(), out.clear();
    }
    std::fclose(f);
    return total + out.size();
}

size_t Show(const std::string& path)
{
    ShowTextFile(path, false);
    PortsDrainOutput(10000);
    return LineTakeOutput(1).size();
}

void Row(const char* what, double seconds, size_t bytes, double baseline, const char* against)
{
    std::printf("| %-44s | %7.2f ns/byte | %-28s | %5.2f |\n", what, seconds * 1e9 / static_cast<double>(bytes),
                against, seconds / baseline);
}

} // namespace

int main(int argc, char** argv)
{
    size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    std::string text = ScreenFile(mib << 20);
    char path[] = "/tmp/screen_lines_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || !DosWriteAll(fd, text.data(), text.size())) return 1;
    close(fd);

    size_t check = 0;
    double memchrSplit = Best([&] { return MemchrLines(path); }, check);
    double inPlace = Best([&] { return ReaderLines(path, true); }, check);
    double copied = Best([&] { return ReaderLines(path, false); }, check);
    double copy = Best([&] { return CopyFile(path); }, check);

    // The door's whole flow: a caller on COM1 as a memory line, and local only.
    ScreenReset();
    ScreenWindow(1, 1, 80, 23);
    DoorSession.TimeLimit = 30000; // minutes from midnight: no send ends for the time
    DoorSession.BaudRate = 38400;
    DoorSession.ComPort = 1;
    LineBindMemory(1);
    LineSetCarrier(1, true);
    ComOpen(1);
    ComSetLine(38400, 8, 0, 1);
    double remote = Best([&] { return Show(path); }, check);
    ComClose();
    DoorSession.BaudRate = 0;
    double local = Best([&] { return Show(path); }, check);
    unlink(path);

    std::printf("%zu MiB screen file, best of 3 (check %zu)\n\n", mib, check);
    std::printf("| %-44s | %-15s | %-28s | ratio |\n", "door", "time", "baseline");
    std::printf("|%s|%s|%s|-------|\n", std::string(46, '-').c_str(), std::string(17, '-').c_str(),
                std::string(30, '-').c_str());
    std::printf("| %-44s | %7.2f ns/byte | %-28s | %5.2f |\n", "baseline: fread + memchr line split", memchrSplit * 1e9 / text.size(), "-", 1.0);
    Row("ReadTextLineView (line in place)", inPlace, text.size(), memchrSplit, "fread + memchr split");
    Row("ReadTextLine (line copied)", copied, text.size(), memchrSplit, "fread + memchr split");
    std::printf("| %-44s | %7.2f ns/byte | %-28s | %5.2f |\n", "baseline: fread + append 4 KiB pieces", copy * 1e9 / text.size(), "-", 1.0);
    Row("ShowTextFile, caller on a memory line", remote, text.size(), copy, "fread + append");
    Row("ShowTextFile, local screen only", local, text.size(), copy, "fread + append");
    return 0;
}
