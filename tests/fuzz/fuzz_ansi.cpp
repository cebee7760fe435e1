// The local ANSI interpreter on fuzzed bytes, in a text window of fuzzed
// size and place, written in pieces so sequences run across writes.
// The cells, cursor and attribute end as when the same bytes are read one at
// a time; the glyph and line-end scans that take sixteen bytes a step find
// what their plain loops find.
// Input: four bytes for the window (the top bit of the second turns deferred
// scrolling on for the pieces), one for the piece length, then the text.
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <vector>

#include "platform/dosfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in{data, size};
    int left = 1 + in.Byte() % ScreenCols;
    const uint8_t topByte = in.Byte();
    int top = 1 + (topByte & 0x7F) % ScreenRows;
    const bool deferred = topByte & 0x80;
    int right = left + in.Byte() % (ScreenCols - left + 1);
    int bottom = top + in.Byte() % (ScreenRows - top + 1);
    size_t piece = 1 + in.Byte();
    std::string text = in.Rest();

    ScreenReset();
    LocalAnsiReset();
    TextAttr = 7;
    ScreenWindow(left, top, right, bottom);
    for (char c : text) LocalAnsiChar(c);
    static Cell byByte[ScreenRows][ScreenCols];
    std::memcpy(byByte, ScreenCells, sizeof byByte);
    const int x = WhereX(), y = WhereY();
    const uint8_t attr = TextAttr;

    ScreenReset();
    LocalAnsiReset();
    TextAttr = 7;
    ScreenWindow(left, top, right, bottom);
    ScreenDeferScroll(deferred);
    for (size_t i = 0; i < text.size(); i += piece) {
        LocalAnsiWrite(text.substr(i, piece));
        fuzz::Check(WhereX() >= 1 && WhereX() <= right - left + 1 && WhereY() >= 1 && WhereY() <= bottom - top + 1,
                    "the cursor stays inside the window");
    }
    ScreenDeferScroll(false);
    fuzz::Check(std::memcmp(byByte, ScreenCells, sizeof byByte) == 0 && x == WhereX() && y == WhereY() &&
                    attr == TextAttr,
                "pieces leave the screen as bytes one at a time do");

    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::vector<Cell> fast(text.size(), Cell{'.', 7}), plain = fast;
    for (size_t at = 0; at < text.size(); at += piece) {
        const size_t n = GlyphsToCells(fast.data() + at, bytes + at, text.size() - at, attr);
        fuzz::Check(n == GlyphsToCellsPlain(plain.data() + at, bytes + at, text.size() - at, attr) &&
                        std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(Cell)) == 0,
                    "glyphs sixteen a step as one at a time");
        fuzz::Check(TextLineEnd(text.data() + at, text.data() + text.size()) ==
                        TextLineEndPlain(text.data() + at, text.data() + text.size()),
                    "line ends sixteen bytes a step as one at a time");
    }
    return 0;
}
