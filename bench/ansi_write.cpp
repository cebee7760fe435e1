// The local screen's share of showing a screen file: each line through the
// same calls the paged display makes (the line, back to the ground state,
// colour 7, CR LF, the line's colour again), scrolls deferred, in a 80x23
// window. Two texts: the lines of bench/run.py's screen file, and denser
// ANSI art (a colour change every few glyphs, cursor moves). Printed: ns per
// byte beside memcpy of the same lines into a buffer, and the ratio.
//   c++ -std=c++20 -O2 -I . bench/ansi_write.cpp build/libmarq_door.a
//       build/libmarq_platform.a -lncursesw -ltinfo -lpthread
// Arguments: MiB of each text (default 4), rounds (default 5, the best
// counts), and "screen" or "art" for one text only.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door/ansi.h"
#include "door/console.h"
#include "platform/screen.h"

namespace {

std::vector<std::string> ScreenFileLines(size_t size)
{
    std::vector<std::string> lines;
    size_t total = 0;
    for (int i = 0; total < size; ++i) {
        char head[64];
        std::snprintf(head, sizeof head, "\x1b[0;1;3%dmLine %6d ", i % 8, i);
        std::string line = head;
        for (int k = 0; k < 16; ++k) line += "\xb0\xb1\xb2\xdb";
        total += line.size() + 2;
        lines.push_back(line);
    }
    return lines;
}

uint32_t rng = 12345;
uint32_t Next(uint32_t n)
{
    rng = rng * 1103515245u + 12345u;
    return (rng >> 16) % n;
}

std::vector<std::string> ArtLines(size_t size)
{
    static const char* const glyphs[] = {"\xb0", "\xb1", "\xb2", "\xdb", "\xdc", "\xdf", " ", "\xfe", "o", "#"};
    std::vector<std::string> lines;
    size_t total = 0;
    while (total < size) {
        std::string line;
        int col = 0;
        while (col < 79) {
            char seq[32];
            switch (Next(6)) {
            case 0: std::snprintf(seq, sizeof seq, "\x1b[0;1;3%d;4%dm", Next(8), Next(8)); break;
            case 1: std::snprintf(seq, sizeof seq, "\x1b[3%dm", Next(8)); break;
            case 2: std::snprintf(seq, sizeof seq, "\x1b[1;3%dm", Next(8)); break;
            case 3: std::snprintf(seq, sizeof seq, "\x1b[4%d;3%dm", Next(8), Next(8)); break;
            case 4: std::snprintf(seq, sizeof seq, "\x1b[0m"); break;
            default: {
                int n = 1 + Next(6);
                if (col + n > 79) n = 79 - col;
                std::snprintf(seq, sizeof seq, "\x1b[%dC", n);
                col += n;
                break;
            }
            }
            line += seq;
            int run = 1 + Next(8);
            for (int k = 0; k < run && col < 79; ++k, ++col) line += glyphs[Next(10)];
        }
        total += line.size() + 2;
        lines.push_back(line);
    }
    return lines;
}

double Seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

__attribute__((noinline)) void ShowThrough(const std::vector<std::string>& lines)
{
    static std::string* sequences = new std::string[256];
    ScreenDeferScroll(true);
    LocalAnsiGround();
    for (const std::string& line : lines) {
        LocalAnsiWrite(line);
        LocalAnsiGround();
        uint8_t attr = TextAttr;
        if (sequences[7].empty()) sequences[7] = AttrToAnsi(7);
        LocalAnsiColour(7, sequences[7]);
        LocalAnsiWrite("\r\n", 2);
        if (sequences[attr].empty()) sequences[attr] = AttrToAnsi(attr);
        LocalAnsiColour(attr, sequences[attr]);
    }
    ScreenDeferScroll(false);
}

std::vector<char> sink;
void CopyThrough(const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        std::memcpy(sink.data() + at, line.data(), line.size());
        at += line.size();
        std::memcpy(sink.data() + at, "\r\n", 2);
        at += 2;
    }
}

int rounds = 5;

void Measure(const char* name, const std::vector<std::string>& lines)
{
    size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size() + 2;
    sink.assign(bytes, 0);
    double best = 1e9, bestCopy = 1e9;
    for (int round = 0; round < rounds; ++round) {
        ScreenReset();
        LocalAnsiReset();
        ScreenWindow(1, 1, 80, 23);
        double t = Seconds();
        ShowThrough(lines);
        t = Seconds() - t;
        if (t < best) best = t;
        t = Seconds();
        CopyThrough(lines);
        t = Seconds() - t;
        if (t < bestCopy) bestCopy = t;
    }
    double ns = best * 1e9 / bytes, nsCopy = bestCopy * 1e9 / bytes;
    std::printf("%-12s %8.2f MiB  ansi %6.3f ns/byte  memcpy %6.3f ns/byte  ratio %6.1f  (%d)\n", name,
                bytes / 1048576.0, ns, nsCopy, ns / nsCopy, ScreenCells[5][5].ch + sink[bytes / 2] % 2);
}

} // namespace

int main(int argc, char** argv)
{
    size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
    if (mib == 0) mib = 4;
    if (argc > 2) rounds = std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 1;
    const char* only = argc > 3 ? argv[3] : "";
    if (std::strcmp(only, "art") != 0) Measure("screen file", ScreenFileLines(mib << 20));
    if (std::strcmp(only, "screen") != 0) Measure("ansi art", ArtLines(mib << 20));
    return 0;
}
