// A screen or help file of fuzzed bytes shown through the console, straight
// through or a page at a time with keys at the page prompt. Callers upload
// the screen files the door shows.
// Input: a mode byte (paged, page length, ANSI, a caller on the line), the
// number of keys, the keys, then the file. After it the door's own text
// must show as written, whatever the file left half done.
#include "tests/fuzz/fuzz_support.h"

#include "door/paged.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    fuzz::Input in{data, size};
    uint8_t mode = in.Byte();
    std::string keys = in.Take(in.Byte());
    fuzz::WriteFile("SCREEN.ANS", in.Rest());

    fuzz::ResetDoor();
    DoorSession.AnsiGraphics = !(mode & 1);
    if (mode & 2) fuzz::CallerOnLine();
    for (char key : keys) KbdPush(static_cast<uint8_t>(key ? key : '\r'));
    int pageLines = (mode >> 3) - 2;
    fuzz::RunDoor([&] {
        if (mode & 4)
            ShowTextPaged("SCREEN.ANS", static_cast<int16_t>(pageLines));
        else
            ShowTextFile("SCREEN.ANS", false);
    });
    fuzz::RemoteOutput().clear();
    // Whatever the file left open, the door's own sequences act afterwards
    // and never show as text (an ANSI caller's door sends them).
    DoorSession.AnsiGraphics = true;
    DoorGotoXY(1, 1);
    DoorColor(14, 1);
    DoorWrite("Z");
    fuzz::Check(ScreenCells[0][0].ch == 'Z' && ScreenCells[0][0].attr == 0x1E,
                "the door's text after a screen file shows as written");
    return 0;
}
