// The configuration reader on a file of fuzzed bytes, with a valid drop file
// of every kind in the working directory (so a drop path of "." reads one).
// Input: one byte picks the second argument, the rest is the file.
#include "tests/fuzz/fuzz_support.h"

#include <filesystem>

#include "door/startup.h"

namespace {

// The drop files of the readers' tests, and a PCBOARD.SYS with its USERS.
void WriteDropFiles()
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path fixtures = fs::path(MARQ_SOURCE_DIR) / "tests" / "fixtures" / "dropfiles";
    for (const auto& entry : fs::directory_iterator(fixtures, error))
        fs::copy_file(entry.path(), entry.path().filename(), fs::copy_options::overwrite_existing, error);

    std::string pcboard(128, '\0');
    pcboard.replace(0, 9, "-1 0 0 0 ");
    pcboard[10] = '1';
    pcboard[11] = 'Y';
    pcboard.replace(18, 5, "2400 ");
    pcboard[23] = 1;
    pcboard.replace(84, 25, "JOHN DOE                 ");
    pcboard[109] = 60;
    pcboard[111] = 1;
    pcboard[125] = '1';
    fuzz::WriteFile("PCBOARD.SYS", pcboard);
    std::string user(400, ' ');
    user.replace(25, 15, "SPRINGFIELD, IL");
    user[107] = 110;
    fuzz::WriteFile("USERS", user);
}

const char* const SecondArgument[] = {nullptr, "/L", "/l", "5"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    [[maybe_unused]] static const bool ready = (WriteDropFiles(), true); // once, in the shared work directory
    fuzz::Input in{data, size};
    const char* second = SecondArgument[in.Byte() % 4];
    fuzz::WriteFile("MARQ.CFG", in.Rest());

    fuzz::ResetDoor();
    if (second && (second[1] == 'L' || second[1] == 'l'))
        for (char c : std::string("Local Sysop\r")) KbdPush(static_cast<uint8_t>(c));
    char program[] = "marqueline";
    char config[] = "MARQ.CFG";
    std::string secondText = second ? second : "";
    char* argv[] = {program, config, secondText.data(), nullptr};
    int argc = second ? 3 : 2;
    fuzz::RunDoor([&] { ReadConfig(argc, argv); });
    return 0;
}
