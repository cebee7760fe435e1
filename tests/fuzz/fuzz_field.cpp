// Field input on keys or caller bytes: each field ends at Enter or its
// limit and the next one starts, until the bytes run out.
// Input: a mode byte (source, ANSI, warning bell, place), the limit, then
// the bytes typed.
#include "tests/fuzz/fuzz_support.h"

#include "lister/input.h"

namespace {

// Where the forms put their fields, and a corner of the window.
const struct {
    int column, row;
} Places[] = {{24, 9}, {47, 11}, {40, 14}, {1, 23}, {72, 1}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    fuzz::Input in{data, size};
    uint8_t mode = in.Byte();
    int limit = in.Byte();
    auto source = (mode & 1) ? fuzz::Source::Caller : fuzz::Source::LocalKeys;
    int warn = (mode >> 2) & 1;
    const auto& place = Places[(mode >> 3) % 5];

    fuzz::ResetDoor();
    DoorSession.AnsiGraphics = !(mode & 2);
    fuzz::StartFeed(source, in.Rest());
    fuzz::RunDoor([&] {
        // A field with no room reads nothing and returns at once.
        do {
            std::string text = ReadField(place.column, place.row, limit, warn);
            fuzz::Check(text.size() <= static_cast<size_t>(limit), "a field holds at most its limit");
            for (char c : text) fuzz::Check(c != '\r' && c != '\b', "Enter and Backspace are never part of a field");
        } while (limit >= 1);
    });
    fuzz::StopFeed();
    return 0;
}
