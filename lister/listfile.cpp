#include "lister/listfile.h"

ListerStateRecord ListerState;
const char* const TitleLine = "Marqueline V1.3 RIP";
const char* const MakerLine = "A directory of boards for your callers";

bool FileExists(const std::string&) { return false; }
void CreateListingFile() {}
void LoadListings() {}
void SaveListingFile() {}
void SaveListingFileFromAdd() {}
void LogError(int) {}
bool PlainScreenName(const std::string&) { return false; }
std::string ScreenFilePath(const std::string& name) { return ListerState.homeDir + "\\SCREENS\\" + name; }
