// Lines of DOS text files.
#include "platform/textlines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The bytes that end a line of a DOS text file: CR, LF and Ctrl-Z.
struct LineEndTable {
    bool end[256];
    constexpr LineEndTable() : end()
    {
        end[0x0D] = end[0x0A] = end[0x1A] = true; // CR, LF, Ctrl-Z
    }
};
constexpr LineEndTable lineEnds;

} // namespace

const char* TextLineEndPlain(const char* from, const char* to)
{
    while (from < to && !lineEnds.end[static_cast<uint8_t>(*from)]) ++from;
    return from;
}

const char* TextLineEnd(const char* from, const char* to)
{
#if defined(__SSE2__)
    // Sixteen bytes a step while none of them ends the line.
    const __m128i cr = _mm_set1_epi8(0x0D), lf = _mm_set1_epi8(0x0A), eof = _mm_set1_epi8(0x1A);
    for (; to - from >= 16; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, eof));
        if (const int bits = _mm_movemask_epi8(ends)) return from + std::countr_zero(static_cast<unsigned>(bits));
    }
#endif
    return TextLineEndPlain(from, to);
}

namespace {

// The next byte, the block refilled when it is used up; EOF at the end.
int PeekByte(TextBlockReader& r)
{
    if (r.pos == r.length) {
        if (r.ended) return EOF;
        if (r.block.size() < r.blockSize) r.block.resize(r.blockSize);
        r.pos = 0;
        r.length = std::fread(r.block.data(), 1, r.blockSize, r.f);
        if (r.length == 0) {
            r.ended = true;
            return EOF;
        }
    }
    return static_cast<uint8_t>(r.block[r.pos]);
}

} // namespace

bool ReadTextLineView(TextBlockReader& r, std::string_view& line, size_t maxLen)
{
    line = {};
    if (r.lfPending) {
        r.lfPending = false;
        if (PeekByte(r) == '\n') ++r.pos;
    }
    int c = r.pos < r.length ? static_cast<uint8_t>(r.block[r.pos]) : PeekByte(r);
    if (c == EOF || c == 0x1A) return false; // Ctrl-Z stays: the file ends there
    const char* from = r.block.data() + r.pos;
    const char* to = r.block.data() + r.length;
    const char* end = TextLineEnd(from, to);
    if (end < to) {
        line = std::string_view(from, std::min(static_cast<size_t>(end - from), maxLen));
    } else {
        // The line goes on in the next block: the part kept is gathered.
        r.carried.assign(from, std::min(static_cast<size_t>(to - from), maxLen));
        for (;;) {
            r.pos = r.length;
            if (PeekByte(r) == EOF) {
                line = r.carried;
                return true;
            }
            from = r.block.data() + r.pos;
            to = r.block.data() + r.length;
            end = TextLineEnd(from, to);
            size_t room = maxLen > r.carried.size() ? maxLen - r.carried.size() : 0;
            r.carried.append(from, std::min(static_cast<size_t>(end - from), room));
            if (end < to) break;
        }
        line = r.carried;
    }
    r.pos = static_cast<size_t>(end - r.block.data());
    c = static_cast<uint8_t>(*end);
    if (c == 0x1A) return true;
    ++r.pos;
    if (c == '\r') {
        // The LF of a CR LF split across blocks is looked at by the next
        // read: refilling now would overwrite the line just seen.
        if (r.pos < r.length) {
            if (r.block[r.pos] == '\n') ++r.pos;
        } else {
            r.lfPending = true;
        }
    }
    return true;
}

int TextPeekByte(TextBlockReader& r)
{
    if (r.lfPending) {
        r.lfPending = false;
        if (PeekByte(r) == '\n') ++r.pos;
    }
    const int c = PeekByte(r);
    return c == 0x1A ? EOF : c; // Ctrl-Z stays: the file ends there
}

void TextTakeByte(TextBlockReader& r)
{
    if (r.pos < r.length) ++r.pos;
}

bool ReadTextLine(TextBlockReader& r, std::string& line, size_t maxLen)
{
    std::string_view seen;
    bool read = ReadTextLineView(r, seen, maxLen);
    line.assign(seen);
    return read;
}
