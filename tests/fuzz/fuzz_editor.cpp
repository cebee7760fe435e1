// The description editor on keys or caller bytes, for the caller's own
// listing; each edit is saved and the editor starts again until the bytes
// run out.
// Input: a mode byte (source, ANSI, the text already there), then the bytes
// typed.
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

#include "lister/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    fuzz::Input in{data, size};
    uint8_t mode = in.Byte();
    auto source = (mode & 1) ? fuzz::Source::Caller : fuzz::Source::LocalKeys;

    fuzz::ResetDoor();
    DoorSession.AnsiGraphics = !(mode & 2);
    ListerStateRecord& s = ListerState;
    std::memset(&s.table, 0, sizeof s.table);
    s.table[1].bbsName.set("OTHER BOARD");
    s.table[1].sysopName.set("Someone Else");
    s.table[2].bbsName.set("MY BOARD");
    s.table[2].sysopName.set(DoorSession.UserName);
    s.table[2].description.set((mode & 4) ? std::string(250, 'x') : "the old text");
    s.listingCount = 2;
    s.currentListing = 2;
    s.homeDir = fuzz::WorkDir();

    fuzz::StartFeed(source, in.Rest());
    fuzz::RunDoor([] {
        for (;;) EditDescription();
    });
    fuzz::StopFeed();
    return 0;
}
