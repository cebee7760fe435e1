// The local ANSI interpreter on fuzzed bytes, in a text window of fuzzed
// size and place, written in pieces so sequences run across writes.
// Input: four bytes for the window, one for the piece length, then the text.
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in{data, size};
    int left = 1 + in.Byte() % ScreenCols;
    int top = 1 + in.Byte() % ScreenRows;
    int right = left + in.Byte() % (ScreenCols - left + 1);
    int bottom = top + in.Byte() % (ScreenRows - top + 1);
    size_t piece = 1 + in.Byte();
    std::string text = in.Rest();

    ScreenReset();
    LocalAnsiReset();
    TextAttr = 7;
    ScreenWindow(left, top, right, bottom);
    for (size_t i = 0; i < text.size(); i += piece) {
        LocalAnsiWrite(text.substr(i, piece));
        fuzz::Check(WhereX() >= 1 && WhereX() <= right - left + 1 && WhereY() >= 1 && WhereY() <= bottom - top + 1,
                    "the cursor stays inside the window");
    }
    return 0;
}
