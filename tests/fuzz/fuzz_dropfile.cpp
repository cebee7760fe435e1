// Every drop-file reader on a file of fuzzed bytes.
// Input: one byte picks the kind and how its name is written on disk, the
// rest is the file. PCBOARD.SYS takes the first 128 bytes of the rest and
// USERS what follows.
#include "tests/fuzz/fuzz_support.h"

#include "platform/line.h"

#include <vector>

#include "door/dropfiles.h"

namespace {

struct Kind {
    const char* keyword;
    const char* fileName; // as the board writes it
};

const Kind Kinds[] = {
    {"GAP", "DOOR.SYS"},    {"PCB", "PCBOARD.SYS"},   {"SF", "SFDOORS.DAT"}, {"RBBS", "DORINFO1.DEF"},
    {"WC", "CALLINFO.BBS"}, {"TRIBBS", "TRIBBS.SYS"}, {"WWIV", "CHAIN.TXT"}, {"DOOR32", "DOOR32.SYS"},
};
constexpr int KindCount = sizeof Kinds / sizeof Kinds[0];

// Other DORINFOn.DEF names: the reader takes the only one there when
// DORINFO1.DEF is missing.
const char* const DorinfoNames[] = {"DORINFO1.DEF", "DORINFO2.DEF", "dorinfo3.def", "DORINFOA.DEF"};

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<std::string> written;

void Write(const std::string& name, const std::string& bytes)
{
    fuzz::WriteFile(name, bytes);
    written.push_back(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    fuzz::Input in{data, size};
    uint8_t pick = in.Byte();
    const Kind& kind = Kinds[pick % KindCount];
    bool lowerCase = (pick / KindCount) & 1;
    int variant = (pick / KindCount / 2) % 4;

    for (const std::string& name : written) fuzz::RemoveFile(name);
    written.clear();

    std::string name = kind.fileName;
    std::string rest = in.Rest();
    if (std::string(kind.keyword) == "PCB") {
        std::string users = rest.size() > 128 ? rest.substr(128) : std::string();
        rest.resize(rest.size() < 128 ? rest.size() : 128);
        Write(lowerCase ? "users" : "USERS", users);
    } else if (std::string(kind.keyword) == "RBBS") {
        name = DorinfoNames[variant];
    }
    Write(lowerCase ? Lower(name) : name, rest);

    fuzz::ResetDoor();
    // A DOOR32.SYS binds COM1 to the door's standard I/O, where a start-up
    // error waits for the caller to read it: no input leaves it to the next.
    LineBind(1, "");
    DoorSession.DropPath = fuzz::WorkDir() + "/";
    fuzz::RunDoor([&] { ReadDropFile(kind.keyword); });
    return 0;
}
