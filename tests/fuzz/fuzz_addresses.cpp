// The address rules and the side file: an address or web address of fuzzed
// bytes through the rule book; MARQLIN.ADR of fuzzed bytes read, written
// back and read again.
// Input: a byte choosing the case, then the text or the file.
#include "tests/fuzz/fuzz_support.h"

#include "lister/addressfile.h"
#include "lister/rulebook.h"
#include "lister/sidefile.h"

namespace {

bool PlainAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

void Address(const std::string& text)
{
    BoardAddress a;
    std::string why, stored;
    if (ParseBoardAddress(text, a, why)) {
        fuzz::Check(text.size() <= AddressWidth, "an address within its width");
        fuzz::Check(PlainAscii(text), "an address of plain characters");
        fuzz::Check(a.port >= 1 && a.port <= 65535, "a port in range");
        fuzz::Check(a.scheme == "telnet" || a.scheme == "ssh" || a.scheme == "rlogin", "a known scheme");
        fuzz::Check(!AddressMatchKey(text).empty(), "an address has a match key");
        fuzz::Check(CleanAddressField(text, stored, why) && stored == text, "the field takes it as it is");
    } else {
        fuzz::Check(!why.empty(), "a refusal says why");
    }
    if (CheckWebAddress(text, why)) {
        fuzz::Check(text.size() <= WebWidth && PlainAscii(text), "a web address of plain characters");
        fuzz::Check(text.find_first_of("\"'<>\\`") == std::string::npos, "nothing a page must escape");
        std::string scheme = text.substr(0, text.find("://"));
        for (char& c : scheme) c = static_cast<char>(c | 0x20);
        fuzz::Check(scheme == "http" || scheme == "https", "an http or https address");
    }
}

void SideFile(const std::string& bytes)
{
    fuzz::WriteFile("MARQLIN.ADR", bytes);
    SideRecords records;
    ReadSideFile(AddressFileKind, records);
    fuzz::Check(records.status == SideRecords::Read, "a regular file is read");
    for (const auto& [key, value] : records.byKey) {
        ListingAddress a;
        fuzz::Check(!value.empty() && DecodeListingAddress(value, a), "only sound values are kept");
        fuzz::Check(PlainAscii(a.address) && PlainAscii(a.web), "no byte that acts on a terminal");
    }
    // What is kept writes back whole and reads again the same, without faults.
    fuzz::Check(WriteSideFile(AddressFileKind, records.byKey), "the records write back");
    SideRecords again;
    ReadSideFile(AddressFileKind, again);
    fuzz::Check(again.byKey == records.byKey, "the records read back the same");
    fuzz::Check(records.byKey.empty() ? again.status == SideRecords::Missing : again.faults.empty(),
                "a written file is sound");
    fuzz::RemoveFile("MARQLIN.ADR");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    fuzz::Input in{data, size};
    const uint8_t which = in.Byte();
    const std::string rest = in.Rest();
    if (which % 2 == 0)
        Address(rest);
    else
        SideFile(rest);
    return 0;
}
