// The caller's terminal: its key bytes through the key decoder, the door's
// text to UTF-8.
#include "door/callerkeys.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/keys.h"

void CallerKeysDecode(CallerKeyState& s, const uint8_t* bytes, int len, int64_t nowMs, std::string& keys)
{
    for (int i = 0; i < len; i++) {
        KeyDecoderTimeout(s, CallerKeyMap, nowMs, keys);
        KeyDecoderFeed(s, CallerKeyMap, bytes[i], nowMs, keys);
    }
}

int CallerKeysQuietMs(int32_t baud)
{
    // Four characters of ten bits each.
    constexpr int Floor = 50;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz inputs arrive at once; a real-time wait per ESC only slows them.
    (void)baud;
    return 1;
#endif
    if (baud <= 0) return Floor;
    int64_t ms = 40000 / baud;
    return ms > Floor ? static_cast<int>(ms) : Floor;
}

namespace {

// The upper half of code page 437 as UTF-8, made once: two or three bytes each.
struct UpperUtf8 {
    char bytes[128][3];
    uint8_t length[128];
    UpperUtf8()
    {
        for (int i = 0; i < 128; ++i) {
            char buffer[4] = {};
            length[i] = static_cast<uint8_t>(Cp437ToUtf8(static_cast<uint8_t>(0x80 + i), buffer));
            std::memcpy(bytes[i], buffer, 3);
        }
    }
};

} // namespace

void CallerTextToUtf8(CallerTextState& s, const std::string& text, std::string& out)
{
    enum : uint8_t { Text, AfterEsc, InCsi };
    static const UpperUtf8 upper;
    // Written in place into room for the longest result, then cut to size.
    const size_t start = out.size();
    out.resize(start + 3 * text.size());
    char* o = out.data() + start;
    for (char ch : text) {
        const uint8_t b = static_cast<uint8_t>(ch);
        if (s.mode == AfterEsc) {
            if (b == '[') {
                s.mode = InCsi;
                *o++ = ch;
                continue;
            }
            s.mode = Text;
            if (b >= 0x20 && b <= 0x7E) { // a two-byte escape sequence
                *o++ = ch;
                continue;
            }
        } else if (s.mode == InCsi) {
            if (b >= 0x20 && b <= 0x7E) {
                if (b >= 0x40) s.mode = Text; // the final byte
                *o++ = ch;
                continue;
            }
            s.mode = Text; // not a sequence after all
        }
        if (b == KeyEscape) s.mode = AfterEsc;
        if (b < 0x80) {
            *o++ = ch;
            continue;
        }
        std::memcpy(o, upper.bytes[b - 0x80], 3);
        o += upper.length[b - 0x80];
    }
    out.resize(static_cast<size_t>(o - out.data()));
}
