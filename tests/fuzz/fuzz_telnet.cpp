// The telnet codec on any bytes in pieces: answers are whole commands the
// door may give (never DO ECHO, never WILL for what it does not do), at most
// one per option byte read, and what the door encodes decodes back to itself.
// Input: a piece-length byte, then the caller's bytes.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/telnet.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void CheckAnswers(const std::string& reply, int optionBytes)
{
    if (reply.size() % 3 != 0 || reply.size() > 3u * static_cast<size_t>(optionBytes)) std::abort();
    for (size_t i = 0; i < reply.size(); i += 3) {
        const uint8_t iac = static_cast<uint8_t>(reply[i]), verb = static_cast<uint8_t>(reply[i + 1]),
                      option = static_cast<uint8_t>(reply[i + 2]);
        if (iac != TelnetIac || verb < TelnetWill) std::abort();
        const bool ours = option == TelnetOptBinary || option == TelnetOptEcho || option == TelnetOptSga;
        if (verb == TelnetWill && !ours) std::abort();
        if (verb == TelnetDo && option != TelnetOptBinary && option != TelnetOptSga && option != TelnetOptNaws)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 64;
    TelnetState t;
    std::string offers;
    TelnetStart(t, offers);
    std::vector<uint8_t> buf(data + 1, data + size);
    for (size_t i = 0; i < buf.size(); i += piece) {
        const int n = static_cast<int>(buf.size() - i < piece ? buf.size() - i : piece);
        // Option bytes in this piece: a command's option may be its first byte.
        int options = n;
        std::string reply;
        const int kept = TelnetDecode(t, buf.data() + i, n, reply);
        if (kept < 0 || kept > n) std::abort();
        CheckAnswers(reply, options);
    }

    // The door's own bytes, encoded in binary, come back whole.
    std::string wire;
    TelnetEncode(true, data + 1, static_cast<int>(size - 1), wire);
    TelnetState back;
    back.crRule = false;
    std::string reply;
    std::vector<uint8_t> w(wire.begin(), wire.end());
    const int kept = TelnetDecode(back, w.data(), static_cast<int>(w.size()), reply);
    if (!reply.empty() || kept != static_cast<int>(size - 1) || !std::equal(data + 1, data + size, w.begin()))
        std::abort();
    return 0;
}
