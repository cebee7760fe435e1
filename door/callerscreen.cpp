// The caller's screen rules: a clear homes, a reset is light grey on black.
// Sequences are read as the local interpreter reads them (ESC [, digits and
// semicolons, a final byte), so both screens take the same ones.
#include "door/callerscreen.h"

#include <cstring>

namespace {

enum Mode : uint8_t { Idle, Escape, Csi };

constexpr char Esc = '\x1b';

void EndNumber(CallerScreenState& s)
{
    if (!s.firstDone) {
        s.first = s.number;
        s.firstDone = true;
    }
    // SGR parameters as the local interpreter applies them.
    const uint16_t n = s.number;
    if (n == 0) {
        s.reset = true;
        s.foreground = s.background = false;
    } else if (n >= 30 && n <= 37) {
        s.foreground = true;
    } else if (n >= 40 && n <= 47) {
        s.background = true;
    }
    s.number = 0;
}

void StartCsi(CallerScreenState& s)
{
    s.mode = Csi;
    s.anyParam = s.firstDone = s.reset = s.foreground = s.background = false;
    s.first = s.number = 0;
}

// What goes just before the final byte c, and what just after it.
void Additions(CallerScreenState& s, char c, const char*& before, const char*& after)
{
    before = after = nullptr;
    if (c == 'm') {
        if (!s.anyParam) {
            before = "0;37;40"; // ESC [ m is ANSI.SYS's reset
            return;
        }
        EndNumber(s);
        if (!s.reset) return;
        if (!s.foreground && !s.background)
            before = ";37;40";
        else if (!s.foreground)
            before = ";37";
        else if (!s.background)
            before = ";40";
    } else if (c == 'J') {
        if (!s.anyParam) return; // ESC [ J clears nothing on the PC
        EndNumber(s);
        if (s.first == 2) after = "\x1b[H";
    }
}

} // namespace

bool CallerScreenFix(CallerScreenState& s, const std::string& text, std::string& out)
{
    const char* data = text.data();
    const size_t size = text.size();
    bool changed = false;
    size_t copied = 0; // text before this went to out already (once changed)
    size_t i = 0;
    while (i < size) {
        if (s.mode == Idle) {
            const void* esc = std::memchr(data + i, Esc, size - i);
            if (!esc) break;
            i = static_cast<size_t>(static_cast<const char*>(esc) - data) + 1;
            s.mode = Escape;
            continue;
        }
        const char c = data[i];
        if (s.mode == Escape) {
            if (c == '[')
                StartCsi(s);
            else if (c != Esc)
                s.mode = Idle;
            i++;
            continue;
        }
        if (c >= '0' && c <= '9') {
            s.anyParam = true;
            s.number = static_cast<uint16_t>(s.number * 10 + (c - '0'));
            i++;
            continue;
        }
        if (c == ';') {
            s.anyParam = true;
            EndNumber(s);
            i++;
            continue;
        }
        const char* before;
        const char* after;
        Additions(s, c, before, after);
        s.mode = c == Esc ? Escape : Idle;
        if (before || after) {
            if (!changed) {
                out.clear();
                out.reserve(size + 16);
                changed = true;
            }
            out.append(data + copied, i - copied);
            if (before) out += before;
            out += c;
            if (after) out += after;
            copied = i + 1;
        }
        i++;
    }
    if (changed) out.append(data + copied, size - copied);
    return changed;
}
