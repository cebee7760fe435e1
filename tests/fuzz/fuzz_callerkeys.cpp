// The caller-key decoder on any bytes at any speed: pieces of the input
// arrive with gaps the input chooses, around the quiet time. Whatever comes,
// an extended key is 0 and a known scan code, DEL never gets through, and
// once the quiet time has passed nothing is left pending.
// Input: a mode byte (UTF-8, piece length), then pairs of a gap byte and a
// piece.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/callerkeys.h"
#include "platform/keys.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool utf8 = data[0] & 1;
    const size_t piece = 1 + (data[0] >> 4);
    CallerKeyState s;
    CallerKeysStart(s, utf8, 50);
    std::string keys;
    int64_t now = 0;
    for (size_t i = 1; i < size;) {
        now += data[i++] % 101; // 0 to 100 ms: inside and past the quiet time
        size_t n = size - i < piece ? size - i : piece;
        CallerKeysDecode(s, data + i, static_cast<int>(n), now, keys);
        i += n;
        if (n > 0 && CallerKeysPending(s) && CallerKeysDeadline(s) < now)
            std::abort(); // a settled sequence is never left waiting
    }
    CallerKeysExpire(s, now + 51, keys);
    if (CallerKeysPending(s)) std::abort();
    static const std::string scans{ScanF1, ScanF2, ScanF3, ScanF4, ScanHome, ScanUp, ScanPgUp,
                                   ScanLeft, ScanRight, ScanEnd, ScanDown, ScanPgDn, ScanIns, ScanDel};
    for (size_t k = 0; k < keys.size(); k++) {
        uint8_t key = static_cast<uint8_t>(keys[k]);
        if (key == KeyDelete) std::abort();
        if (key == 0) {
            if (++k >= keys.size() || scans.find(keys[k]) == std::string::npos) std::abort();
        }
    }
    return 0;
}
