// The main menu drawn, then its key wait on keys or caller bytes, again and
// again until the bytes run out.
// Input: a mode byte (source, ANSI, RIP), then the bytes typed.
#include "tests/fuzz/fuzz_support.h"

#include "lister/mainmenu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    fuzz::Input in{data, size};
    uint8_t mode = in.Byte();
    auto source = (mode & 1) ? fuzz::Source::Caller : fuzz::Source::LocalKeys;

    fuzz::ResetDoor();
    DoorSession.AnsiGraphics = !(mode & 2);
    ListerState.ripDetected = mode & 4;
    fuzz::StartFeed(source, in.Rest());
    fuzz::RunDoor([] {
        ShowMainMenu();
        for (;;) WaitForKey("1234\x1BQ", true);
    });
    fuzz::StopFeed();
    return 0;
}
