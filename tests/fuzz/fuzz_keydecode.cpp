// The decoder of the sysop terminal's bytes into PC keys: fuzzed bytes fed
// in pieces, each unfinished sequence settled by the short wait after it,
// then every key read.
// Input: a mode byte (UTF-8 or 8-bit input, piece length), then the bytes.
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in{data, size};
    uint8_t mode = in.Byte();
    size_t piece = 1 + (mode >> 1);
    std::string bytes = in.Rest();

    KbdClear();
    KbdSetUtf8Input(!(mode & 1));
    for (size_t i = 0; i < bytes.size(); i += piece) {
        size_t n = bytes.size() - i < piece ? bytes.size() - i : piece;
        KbdDecodeBytes(reinterpret_cast<const uint8_t*>(bytes.data() + i), n);
        if (mode & 0x80) KbdDecodeTimeout();
    }
    KbdDecodeTimeout();
    while (KbdKeyWaiting()) KbdReadKey();
    return 0;
}
