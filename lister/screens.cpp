#include "lister/screens.h"

#include "lister/listfile.h"
#include "platform/dosfiles.h"

bool ScreenFileShown(const std::string& name)
{
    if (!PlainScreenName(name)) return false;
    // A linked SCREENS could reach anywhere: nothing in it is shown.
    if (DosEntryKind(DosPath(ListerState.homeDir + "\\SCREENS"), false) != DosEntry::Directory) return false;
    const std::string dosName = ScreenFilePath(name);
    return DosEntryKind(DosPath(dosName), false) == DosEntry::File && DosFileExists(dosName);
}
