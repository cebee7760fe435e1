// What a screen file puts on the caller's line and on the local screen, for
// comparing two builds byte for byte. Built like bench/screen_lines.cpp:
//
//   c++ -std=c++20 -O2 -I. bench/caller_bytes.cpp build/libmarq_lister.a
//       build/libmarq_door.a build/libmarq_platform.a -lncursesw -ltinfo -lpthread -o /tmp/caller_bytes
//   /tmp/caller_bytes FILE OUT [cp437|utf8|rip|local] [file|chunks]
//
// OUT gets the caller's bytes; OUT.local the local screen's cells, cursor
// and attribute after it. "file" shows the file as a screen (line by line);
// "chunks" writes its bytes through DoorWrite in pieces of 1 to 97 bytes.
#include "door/console.h"
#include "door/paged.h"
#include "door/serial.h"
#include "door/session.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/screen.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const std::string mode = argc > 3 ? argv[3] : "cp437";
    const std::string how = argc > 4 ? argv[4] : "file";
    ScreenReset();
    ScreenWindow(1, 1, 80, 23);
    DoorSession.TimeLimit = 30000;
    DoorSession.BaudRate = mode == "local" ? 0 : 38400;
    DoorSession.ComPort = 1;
    LineBindMemory(1);
    LineSetCarrier(1, true);
    ComOpen(1);
    ComSetLine(38400, 8, 0, 1);
    DoorSetCallerUtf8(mode == "utf8");
    DoorSetCallerPcScreen(mode != "rip");
    std::string caller;
    if (how == "chunks") {
        std::ifstream in(argv[1], std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        uint32_t seed = 7;
        for (size_t at = 0; at < text.size();) {
            seed = seed * 1103515245u + 12345u;
            size_t n = 1 + (seed >> 16) % 97;
            DoorWrite(text.substr(at, n));
            at += n;
            if (caller.size() < (64u << 20)) {
                PortsDrainOutput(10000);
                caller += LineTakeOutput(1);
            }
        }
    } else {
        ShowTextFile(argv[1], false);
    }
    PortsDrainOutput(10000);
    caller += LineTakeOutput(1);
    ScreenSettle();
    std::ofstream(argv[2], std::ios::binary) << caller;
    std::ofstream local(std::string(argv[2]) + ".local", std::ios::binary);
    local.write(reinterpret_cast<const char*>(ScreenCells), sizeof ScreenCells);
    local << WhereX() << ',' << WhereY() << ',' << int(TextAttr) << '\n';
    return 0;
}
