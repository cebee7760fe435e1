#include "door/ansi.h"

#include "door/screenwriter.h"

namespace {

constexpr uint8_t Esc = 0x1B;

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

bool IsGlyph(uint8_t c)
{
    return c >= 0x20 && c != 0x7F;
}

void Keep(AnsiParser& p, uint8_t c)
{
    if (p.paramLength < AnsiParser::ParamMax) p.params[p.paramLength++] = c;
}

} // namespace

void AnsiParse(AnsiParser& p, const AnsiWriter& w, const uint8_t* s, size_t length)
{
    const uint8_t* end = s + length;
    while (s < end) {
        const uint8_t c = *s;
        switch (p.state) {
        case AnsiState::Ground:
            if (IsGlyph(c)) {
                s += w.text(s, static_cast<size_t>(end - s));
                continue;
            }
            ++s;
            if (c == Esc) // ESC - ECMA-48 8.3.48
                p.state = AnsiState::Escape;
            else
                w.control(c);
            break;
        case AnsiState::Escape: {
            ++s;
            if (c == '[') { // CSI - ECMA-48 8.3.16
                p.paramLength = 0;
                p.state = AnsiState::CsiEntry;
                break;
            }
            const uint8_t bytes[2] = {Esc, c};
            if (c != Esc) p.state = AnsiState::Ground;
            w.escape(bytes, c == Esc ? 1 : 2);
            break;
        }
        case AnsiState::CsiEntry:
            ++s;
            if (IsDigit(c)) {
                Keep(p, c);
                p.state = AnsiState::CsiParam;
                break;
            }
            p.state = AnsiState::Ground;
            w.csi(p.params, 0, c);
            break;
        case AnsiState::CsiParam: {
            size_t n = p.paramLength;
            for (; s < end && (IsDigit(*s) || *s == ';'); ++s)
                if (n < AnsiParser::ParamMax) p.params[n++] = *s;
            p.paramLength = n;
            if (s == end) break;
            p.state = AnsiState::Ground;
            w.csi(p.params, p.paramLength, *s++);
            break;
        }
        }
    }
}

namespace {

AnsiParser localParser;

} // namespace

void LocalAnsiWrite(const char* text, size_t length)
{
    AnsiParse(localParser, LocalScreenWriter, reinterpret_cast<const uint8_t*>(text), length);
}

void LocalAnsiWrite(const std::string& text)
{
    LocalAnsiWrite(text.data(), text.size());
}

void LocalAnsiChar(char c)
{
    LocalAnsiWrite(&c, 1);
}

void LocalAnsiColour(uint8_t attr, const std::string& sequence)
{
    // From the ground state the sequence sets exactly this attribute.
    if (localParser.state == AnsiState::Ground)
        WriterSetAttr(attr);
    else
        LocalAnsiWrite(sequence);
}

void LocalAnsiFileLine(const char* text, size_t length, bool colourEnd)
{
    LocalAnsiWrite(text, length);
    LocalAnsiGround();
    // From the ground state a colour sequence sets its attribute and CR LF
    // is a new line.
    const uint8_t back = WriterAttr();
    if (colourEnd) WriterSetAttr(0x07);
    WriterNewLine();
    WriterSetAttr(back);
}

void LocalAnsiGround()
{
    localParser.state = AnsiState::Ground;
    localParser.paramLength = 0;
}

void LocalAnsiReset()
{
    LocalAnsiGround();
    WriterReset();
}
