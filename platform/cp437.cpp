#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

// The glyphs that are not ASCII, in byte order: those of the control bytes
// 01-1F, then the upper half 80-FF (its last, FF, a no-break space).
static const char controlGlyphs[] = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
static const char upperGlyphs[] = "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"       // 80
                                  "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"       // A0
                                  "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"       // C0
                                  "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"; // E0

// Every byte's character: 00 shows as a space, 20-7E are ASCII, 7F is a house.
static const std::array<char32_t, 256>& UnicodeTable()
{
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        auto decode = [&t](const char* glyphs, int first) {
            Utf8Decoder d;
            int next = first;
            for (const char* p = glyphs; *p; p++) {
                char32_t ch;
                if (Utf8Feed(d, static_cast<uint8_t>(*p), ch) == Utf8Step::Char) t[next++] = ch;
            }
        };
        t[0] = U' ';
        decode(controlGlyphs, 0x01);
        for (int c = 0x20; c < 0x7F; c++) t[c] = static_cast<char32_t>(c);
        t[0x7F] = 0x2302;
        decode(upperGlyphs, 0x80);
        return t;
    }();
    return table;
}

char32_t Cp437ToUnicode(uint8_t c)
{
    return UnicodeTable()[c];
}

// The upper half sorted by character, for a binary search.
using Reverse = std::array<std::pair<char32_t, uint8_t>, 128>;

static const Reverse& UpperHalfByCharacter()
{
    static const Reverse table = [] {
        Reverse t;
        for (int i = 0; i < 128; i++) t[i] = {UnicodeTable()[0x80 + i], static_cast<uint8_t>(0x80 + i)};
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

bool UnicodeToCp437(char32_t u, uint8_t& c)
{
    if (u < 0x80) {
        c = static_cast<uint8_t>(u);
        return true;
    }
    const Reverse& t = UpperHalfByCharacter();
    auto it = std::lower_bound(t.begin(), t.end(), std::pair<char32_t, uint8_t>{u, 0});
    if (it == t.end() || it->first != u) return false;
    c = it->second;
    return true;
}

size_t Utf8Encode(char32_t u, char* out)
{
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u >= 0xD800 && u <= 0xDFFF) return 0;
    if (u < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (u >> 12));
        out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (u & 0x3F));
        return 3;
    }
    if (u > 0x10FFFF) return 0;
    out[0] = static_cast<char>(0xF0 | (u >> 18));
    out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (u & 0x3F));
    return 4;
}

size_t Cp437ToUtf8(uint8_t c, char* out)
{
    return Utf8Encode(UnicodeTable()[c], out);
}

std::string Cp437ToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    char glyph[4];
    for (unsigned char c : text) out.append(glyph, Cp437ToUtf8(c, glyph));
    return out;
}

Utf8Step Utf8Feed(Utf8Decoder& d, uint8_t b, char32_t& ch)
{
    if (d.need == 0) {
        if (b < 0x80) {
            ch = b;
            return Utf8Step::Char;
        }
        if (b >= 0xC2 && b <= 0xDF)
            d = {static_cast<char32_t>(b & 0x1F), 0x80, 1};
        else if (b >= 0xE0 && b <= 0xEF)
            d = {static_cast<char32_t>(b & 0x0F), 0x800, 2};
        else if (b >= 0xF0 && b <= 0xF4)
            d = {static_cast<char32_t>(b & 0x07), 0x10000, 3};
        else
            return Utf8Step::Invalid;
        return Utf8Step::More;
    }
    if ((b & 0xC0) != 0x80) {
        Utf8Reset(d);
        return Utf8Step::Broken;
    }
    d.value = (d.value << 6) | (b & 0x3F);
    if (--d.need > 0) return Utf8Step::More;
    char32_t value = d.value;
    bool valid = value >= d.minimum && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    Utf8Reset(d);
    if (!valid) return Utf8Step::Invalid;
    ch = value;
    return Utf8Step::Char;
}

size_t Utf8DecodeAt(const std::string& text, size_t i, char32_t& ch)
{
    Utf8Decoder d;
    for (size_t k = i; k < text.size(); k++) {
        switch (Utf8Feed(d, static_cast<uint8_t>(text[k]), ch)) {
        case Utf8Step::More: continue;
        case Utf8Step::Char: return k - i + 1;
        default: return 0;
        }
    }
    return 0;
}
