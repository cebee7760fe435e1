// The access file MARQLIN.SEC and the listing file MARQLIN.DAT read at
// start-up, in local mode (terminal detection answers at once).
// Input: a flags byte (which files exist, which session), the length of
// MARQLIN.SEC, its bytes, then MARQLIN.DAT.
#include "tests/fuzz/fuzz_support.h"

#include "lister/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    fuzz::Input in{data, size};
    uint8_t flags = in.Byte();
    std::string security = in.Take(in.Byte());
    std::string listings = in.Rest();

    fuzz::RemoveFile("MARQLIN.SEC");
    fuzz::RemoveFile("MARQLIN.DAT");
    fuzz::RemoveFile("ERROR.LOG");
    if (!(flags & 1)) fuzz::WriteFile("MARQLIN.SEC", security);
    if (!(flags & 2)) fuzz::WriteFile("MARQLIN.DAT", listings);

    fuzz::ResetDoor();
    // A sysop at the keyboard, or a caller's session on COM1 with no line open.
    DoorSession.ComPort = (flags & 4) ? 1 : 0;
    DoorSession.SecurityLevel = static_cast<int16_t>((flags >> 3) * 10 - 20);
    DoorSession.UserName = "Dana Whitfield";
    fuzz::RunDoor([] {
        LoadListings();
        FindOwnListing(DoorSession.UserName);
    });
    return 0;
}
