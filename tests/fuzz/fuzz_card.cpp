// The browse bar and the listing card on a listing of fuzzed bytes, with the
// demo's screen files in SCREENS.
// Input: a flags byte (ANSI, RIP, a caller on the line), the current listing
// number, then the 420 bytes of the listing (a short input leaves the rest
// zero).
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <filesystem>

#include "lister/browse.h"

namespace {

void CopyDemoScreens()
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directory("SCREENS", error);
    fs::path demo = fs::path(MARQ_SOURCE_DIR) / "demo" / "SCREENS";
    for (const auto& entry : fs::directory_iterator(demo, error))
        fs::copy_file(entry.path(), fs::path("SCREENS") / entry.path().filename(), fs::copy_options::overwrite_existing,
                      error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    [[maybe_unused]] static const bool ready = (CopyDemoScreens(), true); // once, in the shared work directory
    fuzz::Input in{data, size};
    uint8_t flags = in.Byte();
    int current = static_cast<int>(in.Byte()) - 8;
    std::string bytes = in.Take(sizeof(Listing));

    fuzz::ResetDoor();
    DoorSession.AnsiGraphics = !(flags & 1);
    if (flags & 4) fuzz::CallerOnLine();
    ListerStateRecord& s = ListerState;
    std::memset(&s.table, 0, sizeof s.table);
    s.ripDetected = flags & 2;
    s.localMode = !(flags & 4);
    s.listingCount = static_cast<int16_t>((flags >> 3) * 4);
    s.currentListing = static_cast<int16_t>(current);
    s.homeDir = fuzz::WorkDir();
    int slot = current < 1 ? 1 : current > MaxListings ? MaxListings : current;
    std::memcpy(&s.table[slot], bytes.data(), bytes.size());

    fuzz::RunDoor([] {
        DrawBrowseBar();
        ShowListingCard();
    });
    fuzz::RemoteOutput().clear();
    return 0;
}
