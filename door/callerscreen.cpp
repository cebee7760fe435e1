// The caller's screen rules: a clear homes, a reset is light grey on black.
// Sequences are read as the caller's terminal reads them (ESC [, digits and
// semicolons, a final byte), which is not quite the local interpreter's
// ANSI.SYS reading: there a semicolon right after ESC [ ends the sequence,
// and parameters past its 253rd byte are lost, while the terminal takes
// ESC [ ; 5 m as one reset and reads every parameter. So this scanner is
// its own and does not ride on door/ansi.h's parser.
#include "door/callerscreen.h"

#include <cstring>
#include <string_view>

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

// The additions for a whole sequence, from its parameter bytes (digits and
// semicolons) and final byte: what goes before the final byte, what after.
struct Added {
    std::string_view before, after;
    bool any() const { return !before.empty() || !after.empty(); }
};

inline Added WholeSequence(const char* p, size_t n, char final)
{
    if (final == 'm') {
        if (n == 0) return {"0;37;40", {}}; // ESC [ m is ANSI.SYS's reset
        bool reset = false, fg = false, bg = false;
        unsigned number = 0;
        for (size_t k = 0; k <= n; k++) {
            if (k < n && p[k] != ';') {
                number = number * 10 + static_cast<unsigned>(p[k] - '0');
                continue;
            }
            if (number == 0)
                reset = true, fg = bg = false;
            else if (number >= 30 && number <= 37)
                fg = true;
            else if (number >= 40 && number <= 47)
                bg = true;
            number = 0;
        }
        if (!reset || (fg && bg)) return {};
        return {fg ? ";40" : bg ? ";37" : ";37;40", {}};
    }
    // J: a full clear (first number 2) homes too.
    unsigned first = 0;
    for (size_t k = 0; k < n && p[k] != ';'; k++) first = first * 10 + static_cast<unsigned>(p[k] - '0');
    return n > 0 && (first & 0xFFFF) == 2 ? Added{{}, "\x1b[H"} : Added{};
}

// Whole sequences seen before, known at one look: a screen file repeats a
// few colour sequences thousands of times. Keyed by the sequence's bytes
// from "[" to its final byte (at most 16).
struct KnownSequence {
    uint64_t lo = 0, hi = 0;
    uint8_t length = 0; // 0: empty slot
    Added added;
};
KnownSequence known[64];

inline uint64_t Load(const char* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint64_t Mask(size_t bytes)
{
    return bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
}

inline bool SameSequence(const KnownSequence& k, uint64_t lo, uint64_t hi)
{
    const size_t n = k.length;
    return n != 0 && ((lo ^ k.lo) & Mask(n)) == 0 && (n <= 8 || ((hi ^ k.hi) & Mask(n - 8)) == 0);
}

// Reads the text, calling fix(position of a final byte, additions) for each
// sequence that needs a change.
template <typename Fix>
void Scan(CallerScreenState& s, const char* data, size_t size, Fix fix)
{
    size_t i = 0;
    while (i < size) {
        if (s.mode == Idle) {
            if (data[i] != Esc) { // a file's line often starts with its colour
                const void* esc = std::memchr(data + i, Esc, size - i);
                if (!esc) break;
                i = static_cast<size_t>(static_cast<const char*>(esc) - data);
            }
            i++;
            s.mode = Escape;
            // A whole sequence in this text is read in one tight pass; one
            // cut by the end of the text goes on byte by byte below.
            if (i + 16 <= size && data[i] == '[') {
                const uint64_t lo = Load(data + i), hi = Load(data + i + 8);
                KnownSequence& k = known[(lo * 0x9E3779B97F4A7C15ull) >> 58];
                if (SameSequence(k, lo, hi)) {
                    const size_t j = i + k.length - 1;
                    if (k.added.any()) fix(j, k.added);
                    s.mode = data[j] == Esc ? Escape : Idle;
                    i = j + 1;
                    continue;
                }
            }
            if (i < size && data[i] == '[') {
                size_t j = i + 1;
                while (j < size && (static_cast<unsigned char>(data[j] - '0') <= 9 || data[j] == ';')) j++;
                if (j == size) continue;
                const char final = data[j];
                Added a;
                if (final == 'm' || final == 'J') a = WholeSequence(data + i + 1, j - i - 1, final);
                if (j + 1 - i <= 16 && i + 16 <= size) {
                    KnownSequence& k = known[(Load(data + i) * 0x9E3779B97F4A7C15ull) >> 58];
                    k.lo = Load(data + i);
                    k.hi = Load(data + i + 8);
                    k.length = static_cast<uint8_t>(j + 1 - i);
                    k.added = a;
                }
                if (a.any()) fix(j, a);
                s.mode = final == Esc ? Escape : Idle;
                i = j + 1;
            }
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
        if (static_cast<unsigned char>(c - '0') <= 9) {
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
        if (before || after) fix(i, Added{before ? before : "", after ? after : ""});
        i++;
    }
}

} // namespace

bool CallerScreenFix(CallerScreenState& s, const std::string& text, std::string& out)
{
    const char* data = text.data();
    bool changed = false;
    size_t copied = 0; // text before this is in out already, once changed
    Scan(s, data, text.size(), [&](size_t at, Added a) __attribute__((always_inline)) {
        if (!changed) {
            out.clear();
            out.reserve(text.size() + 64);
            changed = true;
        }
        out.append(data + copied, at - copied);
        out.append(a.before);
        out.push_back(data[at]);
        out.append(a.after);
        copied = at + 1;
    });
    if (changed) out.append(data + copied, text.size() - copied);
    return changed;
}

void CallerScreenAppend(CallerScreenState& s, std::string_view text, std::string& out)
{
    const char* data = text.data();
    size_t copied = 0; // text before this is in out already
    Scan(s, data, text.size(), [&](size_t at, Added a) __attribute__((always_inline)) {
        if (!a.before.empty()) {
            out.append(data + copied, at - copied);
            out.append(a.before);
            copied = at;
        }
        if (!a.after.empty()) {
            out.append(data + copied, at + 1 - copied);
            out.append(a.after);
            copied = at + 1;
        }
    });
    out.append(data + copied, text.size() - copied);
}

void CallerScreenIdle(CallerScreenState& s)
{
    s.mode = Idle;
}
