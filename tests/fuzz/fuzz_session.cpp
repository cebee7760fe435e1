// A whole visit from the main menu on keys or caller bytes: browsing,
// searching, adding, editing and deleting a listing, with the demo's help
// text and screen files, until the bytes run out or the caller leaves.
// Input: a mode byte (source, RIP, the caller's own listing there, access
// level), then the bytes typed.
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <filesystem>

#include "lister/listing_record.h"
#include "lister/mainmenu.h"

namespace {

namespace fs = std::filesystem;

// The working directory as a fresh door home: the demo's files, and two
// listings (three with the caller's own).
void FreshHome(bool ownListing)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(".", error)) fs::remove_all(entry.path(), error);
    fs::path demo = fs::path(MARQ_SOURCE_DIR) / "demo";
    fs::copy(demo, ".", fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    fuzz::WriteFile("MARQLIN.SEC", "10\r\n");

    static ListingTable table;
    std::memset(&table, 0, sizeof table);
    auto fill = [](Listing& l, const char* bbs, const char* sysop, const char* ansi, const char* rip) {
        l.bbsName.set(bbs);
        l.sysopName.set(sysop);
        l.city.set("Springfield");
        l.state.set("IL");
        l.areaCode.set("217");
        l.phoneNumber.set("555-0142");
        l.description.set("A board.\r\nFiles and games.");
        l.ansiScreen.set(ansi);
        l.ripScreen.set(rip);
    };
    fill(table[1], "Marqueline V1.3 RIP", "Marqueline Sysop", "MARQLIN.ANS", "MARQLIN.RIP");
    fill(table[2], "KILOWATT TERMINAL", "Dana Whitfield", "KWT.ANS", "KWT.RIP");
    if (ownListing) fill(table[3], "FUZZ BOARD", "Fuzz Caller", "KWT.ANS", "");
    fuzz::WriteFile("MARQLIN.DAT", std::string(reinterpret_cast<const char*>(&table), sizeof table));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    fuzz::Input in{data, size};
    uint8_t mode = in.Byte();
    auto source = (mode & 1) ? fuzz::Source::Caller : fuzz::Source::LocalKeys;

    fuzz::ResetDoor();
    FreshHome(mode & 4);
    // Below the access level, on a line (locally the sysop always has access).
    if (mode & 8) {
        DoorSession.SecurityLevel = 0;
        DoorSession.ComPort = 1;
    }
    bool loaded = false;
    fuzz::RunDoor([&] {
        LoadListings();
        loaded = true;
    });
    if (!loaded) return 0;
    fuzz::StartFeed(source, in.Rest());
    ListerState.localMode = source == fuzz::Source::LocalKeys;
    ListerState.ripDetected = mode & 2;
    fuzz::RunDoor([] {
        RunMainMenu();
        ReturnToBoard();
    });
    fuzz::StopFeed();
    return 0;
}
