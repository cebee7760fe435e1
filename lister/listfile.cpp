// The listing table and its files: MARQLIN.DAT, MARQLIN.SEC and ERROR.LOG.
// Every file is opened by its bare name in the current directory.
#include "lister/listfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "door/console.h"
#include "door/detect.h"
#include "door/session.h"
#include "lister/addressfile.h"
#include "lister/boxes.h"
#include "lister/rulebook.h"
#include "lister/sidefile.h"
#include "platform/clock.h"
#include "platform/dosfiles.h"
#include "platform/runerror.h"
#include "platform/exitchain.h"

ListerStateRecord ListerState;

const char* const TitleLine = "Marqueline V1.3 RIP";
const char* const MakerLine = "The board directory door";

namespace {

const char* const ListingFileName = "MARQLIN.DAT";
const char* const SecurityFileName = "MARQLIN.SEC";
const char* const ErrorLogName = "ERROR.LOG";
const char* const LockFileName = "MARQLIN.LCK";

const char* const DayNames[7] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
};

const char* LogErrorText(int kind)
{
    switch (kind) {
    case ReadListingFile: return " ERROR ocurred upon reading MARQLIN.DAT    ";
    case ReadSecurityFile: return " ERROR ocurred upon reading MARQLIN.SEC    ";
    case WriteListingFile: return " ERROR ocurred upon writting MARQLIN.DAT ";
    case FindScreenFile: return " ERROR ocurred while trying to find screen file. ";
    case DeleteScreenFile: return " ERROR ocurred while deleting screen file. ";
    case LockListingFile: return " ERROR ocurred while waiting to lock MARQLIN.DAT ";
    case OpenLockFile: return " ERROR ocurred upon opening MARQLIN.LCK ";
    case WriteSideFiles: return " ERROR ocurred upon writting a side file of MARQLIN.DAT ";
    default: return nullptr;
    }
}

// The run-time I/O error stop for a failed file operation on the named file.
[[noreturn]] void StopWithErrno(int err, const char* fileName)
{
    int code = DosErrorFromErrno(err);
    RunError(code != 0 ? code : 101, fileName);
}

// Where MARQLIN.DAT lives: a linked listing file (shared between nodes) is
// replaced, locked and removed where it lives, not where the link is.
std::string ListingFileTarget(bool* linked = nullptr)
{
    std::string target = DosPath(ListingFileName);
    bool isLink = DosFollowLink(target);
    if (linked) *linked = isLink;
    return target;
}

// The lock of every node on this listing file: MARQLIN.LCK beside it. A
// lock on MARQLIN.DAT itself would not survive the rename that replaces it.
int lockFd = -1;
int lockDepth = 0;
bool lockRefused = false; // the outermost hold could not have the lock
bool saveRefused = false; // the last SaveOwn wrote nothing for want of it
bool lockTimedOut = false; // why the outermost hold was refused

// The table as this door last read or wrote it: an edit's save writes only
// the fields of the caller's listing that differ from it.
ListingTable lastSeen;
bool lastSeenValid = false;

void NoteSeen(const ListingTable& table)
{
    lastSeen = table;
    lastSeenValid = true;
}

std::string LockFilePath()
{
    bool linked = false;
    std::string target = ListingFileTarget(&linked);
    if (linked) return DosDirectoryOf(target) + "/" + LockFileName;
    return DosPath(LockFileName);
}

// Takes the lock (shared for a load, exclusive for a save) or, nested, goes
// on under the one already held. False when a write must not be made: the
// wait ran out (logged), or MARQLIN.LCK is a link or no regular file (logged
// for a save). A lock file the door cannot open otherwise (a directory it
// may not write) gives no lock and no refusal; the file operations that
// follow fail there on their own.
bool AcquireListingLock(bool exclusive)
{
    if (lockDepth++ > 0) return !lockRefused;
    bool timedOut = false;
    lockFd = DosLockFile(LockFilePath(), exclusive, ListingLockTimeoutMs, timedOut);
    if (lockFd >= 0) return true;
    lockTimedOut = timedOut;
    if (timedOut) {
        LogError(LockListingFile); // a stuck node
        lockRefused = true;
    } else if (errno == ELOOP || errno == EINVAL) {
        if (exclusive) LogError(OpenLockFile);
        lockRefused = true;
    }
    return !lockRefused;
}

// Seed and FromEditor stop the door on any failure; Save and FromAdd log a
// failed write and go on; Tool only tells its caller.
enum class SaveKind { Seed, Save, FromAdd, FromEditor, Tool };

// MARQLIN.DAT is replaced whole: the table goes to a temporary file in the
// same directory, reaches the disk, and is renamed over the old file, so a
// failure at any point leaves the old listings intact. The caller holds the
// lock. Returns false when the table was not written.
bool WriteListingTable(const ListingTable& table, SaveKind kind)
{
    bool present = DosEntryKind(DosPath(ListingFileName), false) != DosEntry::None;
    if (kind == SaveKind::Seed && present) StopWithErrno(EACCES, ListingFileName);
    std::string target = ListingFileTarget();
    // A save cut short (the door killed while it wrote) leaves its temporary
    // file; the next save removes such files, but only while this node holds
    // the lock, when no other node's save can be writing one.
    if (lockFd >= 0) DosRemoveLeftTempFiles(DosDirectoryOf(target), ListingFileName);
    int err = 0;
    const bool mustStop = kind == SaveKind::Seed || kind == SaveKind::FromEditor;
    const DosReplaceStep step = DosReplaceFile(target, ListingFileName, &table, sizeof table, err);
    if (step == DosReplaceStep::Done) return true;
    if (kind == SaveKind::Tool) return false;
    switch (step) {
    case DosReplaceStep::Done: break;
    case DosReplaceStep::Create:
        if (kind == SaveKind::FromAdd) {
            // The write goes to a file that never opened; the close stops.
            LogError(WriteListingFile);
            RunError(103, ListingFileName);
        }
        StopWithErrno(err, ListingFileName);
    case DosReplaceStep::Write:
        if (mustStop) RunError(101, ListingFileName);
        LogError(WriteListingFile);
        return false;
    case DosReplaceStep::Close: StopWithErrno(err, ListingFileName);
    case DosReplaceStep::Rename:
        if (mustStop) StopWithErrno(err, ListingFileName);
        LogError(WriteListingFile);
        return false;
    }
    return false;
}

void SetSeed(Listing& l, const char* bbs, const char* sysop, const char* city, const char* state, const char* area,
             const char* phone, const char* description, const char* ansi, const char* rip)
{
    l.bbsName.set(bbs);
    l.sysopName.set(sysop);
    l.city.set(city);
    l.state.set(state);
    l.areaCode.set(area);
    l.phoneNumber.set(phone);
    l.description.set(description);
    l.ansiScreen.set(ansi);
    l.ripScreen.set(rip);
}

bool IsWordEnd(int c)
{
    return c == ' ' || c < 0x20 || c == 0x7F;
}

// The first word of MARQLIN.SEC by the number rule of the door's text files.
// A DOS text file ends at Ctrl-Z. Returns false when the word is no number.
bool ReadSecurityLevel(FILE* f, int16_t& level)
{
    int c = fgetc(f);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = fgetc(f);
    std::string word;
    while (c != EOF && c != 0x1A && !IsWordEnd(c)) {
        if (word.size() > 64) return false; // no 16-bit number is that long
        word += static_cast<char>(c);
        c = fgetc(f);
    }
    bool atEnd = (c == EOF || c == 0x1A);
    if (word.empty()) {
        level = 0;
        return atEnd;
    }
    int64_t value = 0;
    if (!ParseNumberToken(word, value)) return false;
    if (value < INT16_MIN || value > INT16_MAX) return false;
    level = static_cast<int16_t>(value);
    return true;
}

// Used slots from slot 1 up to the first free one.
int CountListings(const ListingTable& table)
{
    int count = 0;
    while (count < MaxListings && !table.slot[count].sysopName.empty()) count++;
    return count;
}

bool SameName(const ShortStr<30>& a, const ShortStr<30>& b)
{
    return a.size() == b.size() && std::memcmp(a.data, b.data, a.size()) == 0;
}

int FindListing(const ListingTable& table, const ShortStr<30>& key, int hint)
{
    if (key.empty()) return 0;
    const int count = CountListings(table);
    if (hint >= 1 && hint <= count && SameName(table.slot[hint - 1].sysopName, key)) return hint;
    int found = 0;
    for (int i = 1; i <= count; i++)
        if (SameName(table.slot[i - 1].sysopName, key)) found = i;
    return found;
}

// The table as MARQLIN.DAT holds it now, read under the caller's lock:
// empty when there is no file, the rest empty when it is short. A file that
// is there but cannot be read stops the door: a save must never write over
// listings it has not seen.
void ReadTableNow(ListingTable& table)
{
    std::memset(&table, 0, sizeof table);
    const std::string path = DosPath(ListingFileName);
    int err = 0;
    DosEntry kind = DosEntryKind(path, true, &err);
    if (kind == DosEntry::None) {
        if (err == ENOENT || err == ENOTDIR) return;
        StopWithErrno(err, ListingFileName);
    }
    if (kind != DosEntry::File) return; // nothing to keep; replacing it fails and is handled so
    int fd = DosOpenRead(path);
    if (fd < 0) StopWithErrno(errno, ListingFileName);
    bool failed = false;
    DosReadUpTo(fd, &table, sizeof table, &failed);
    DosClose(fd);
    if (failed) RunError(100, ListingFileName);
}

// The merged table becomes the one in memory, counted as a load counts it.
void TakeTable(const ListingTable& table)
{
    ListerStateRecord& s = ListerState;
    s.table = table;
    int count = CountListings(table);
    s.ownListingPresent = false;
    for (int i = 1; i <= count; i++)
        if (s.table[i].sysopName.str() == DoorSession.UserName) s.ownListingPresent = true;
    s.listingCount = static_cast<int16_t>(count == 0 ? 1 : count);
    NoteSeen(table);
    if (s.currentListing > s.listingCount) s.currentListing = s.listingCount;
    if (s.currentListing < 1) s.currentListing = 1;
}

// With listed, the duplicate rule runs first on the table read under the
// lock (the caller's own listing aside); a match turns the change into the
// removal of the caller's listing.
int SaveOwn(int slot, ListingChange change, SaveKind kind, ListedBoard* listed = nullptr)
{
    Listing own;
    std::memset(&own, 0, sizeof own);
    if (slot >= 1 && slot <= MaxListings) own = ListerState.table[slot];

    static ListingTable disk;
    saveRefused = !HoldListingLock();
    if (saveRefused) {
        ReleaseListingLock();
        ShowChangeNotSaved();
        return 0;
    }
    ReadTableNow(disk);
    static ListingTable before;
    before = disk;
    if (listed) {
        const int mine = FindListing(disk, own.sysopName, slot);
        static SideRecords records[SideFileCount];
        for (int f = 0; f < SideFileCount; f++) ReadSideFile(*SideFiles[f], records[f]);
        static SideValues sides;
        SideValuesForTable(disk, records, sides);
        const std::string address = slot >= 1 && slot <= MaxListings ? ListerAddress(slot).address : "";
        *listed = FindListedBoard(disk, sides, own, address, mine);
        if (listed->slot != 0) {
            change = ListingChange::Delete;
            // The removal closes the gap: the match moves up behind it.
            if (mine != 0 && mine < listed->slot) listed->slot--;
        }
    }
    // The listing as it was before this caller's change; one of another
    // owner (memory set by hand) gives no base, and the whole listing goes.
    const Listing* base = nullptr;
    if (lastSeenValid && slot >= 1 && slot <= MaxListings && SameName(lastSeen[slot].sysopName, own.sysopName))
        base = &lastSeen[slot];
    const ListingMerge merge = MergeOwnListing(disk, own, change, slot, base);
    if (merge.changed) {
        // The caller's side values go with the listing; where the caller
        // changed none, the ones on disk now stay.
        static SideCarry carry;
        ClearSideCarry(carry);
        if (merge.slot >= 1 && slot >= 1 && slot <= MaxListings) {
            if (change == ListingChange::Edit) carry.origin[merge.slot - 1] = merge.slot;
            for (int f = 0; f < SideFileCount; f++) {
                const std::string& mine = ListerSides.at(f, slot);
                if (change != ListingChange::Add && mine == ListerSidesLoaded.at(f, slot)) continue;
                carry.set[f][merge.slot - 1] = true;
                carry.values.at(f, merge.slot) = mine;
            }
        }
        static SidePlan plan;
        if (!SideSaveBefore(before, disk, carry, plan)) LogError(WriteSideFiles);
        bool linked = false;
        std::string target = ListingFileTarget(&linked);
        bool written = false;
        // Deleting the last listing removes the file, so the next start
        // seeds it again; a linked file is kept for the nodes sharing it.
        if (change == ListingChange::Delete && CountListings(disk) == 0 && !linked)
            written = DosDelete(target);
        else
            written = WriteListingTable(disk, kind);
        SideSaveAfter(plan, written);
    }
    TakeTable(disk);
    LoadListerSides();
    ReleaseListingLock();
    return merge.slot;
}

// The whole table written, or the "not saved" box when the lock is refused.
void SaveUnderLock(SaveKind kind)
{
    if (HoldListingLock()) {
        // Side values follow the listings' text; a value changed in memory
        // is written for its slot.
        static ListingTable before;
        ReadTableNow(before);
        static SideCarry carry;
        ClearSideCarry(carry);
        for (int f = 0; f < SideFileCount; f++)
            for (int i = 1; i <= MaxListings; i++)
                if (ListerSides.at(f, i) != ListerSidesLoaded.at(f, i)) {
                    carry.set[f][i - 1] = true;
                    carry.values.at(f, i) = ListerSides.at(f, i);
                }
        static SidePlan plan;
        if (!SideSaveBefore(before, ListerState.table, carry, plan)) LogError(WriteSideFiles);
        SideSaveAfter(plan, WriteListingTable(ListerState.table, kind));
        LoadListerSides();
        NoteSeen(ListerState.table);
    } else {
        ShowChangeNotSaved();
    }
    ReleaseListingLock();
}

} // namespace

void CreateListingFile()
{
    if (DosFileExists(ListingFileName)) return;
    // Another node may have seeded it while this one waited for the lock; a
    // lock not had seeds nothing (logged), and the table stays empty.
    if (!HoldListingLock() || DosFileExists(ListingFileName)) {
        ReleaseListingLock();
        return;
    }
    static ListingTable seed;
    std::memset(&seed, 0, sizeof seed);
    SetSeed(seed[1], TitleLine, "Marqueline Sysop", "Springfield", "IL", "217", "555-0142",
            "Welcome to the board directory!\r\n"
            "Page through the listings, search them by any\r\n"
            "field and add your own board from the main menu.\r\n"
            "Upload an ANSI or RIP screen to show it off.",
            "MARQLIN.ANS", "MARQLIN.RIP");
    SetSeed(seed[2], "KILOWATT TERMINAL", "Dana Whitfield", "Riverton", "WY", "307", "555-0187",
            "Files, message bases and online games.\r\n"
            "Open around the clock at 300 to 28800 baud.\r\n"
            "New callers get full access on their first call.\r\n"
            "Drop in and say hello in the chat area!",
            "KWT.ANS", "KWT.RIP");
    WriteListingTable(seed, SaveKind::Seed);
    ReleaseListingLock();
}

void LoadListings()
{
    ListerStateRecord& s = ListerState;
    s.ownListingPresent = false;
    s.accessGranted = false;
    s.ripDetected = false;
    s.localMode = false;
    s.listingCount = 0;
    s.currentListing = 1;
    s.homeDir = DosGetCurDir();
    std::memset(&s.table, 0, sizeof s.table);

    DetectAnsi();
    s.ripDetected = DetectRip();
    DetectUtf8();
    DoorCheckCallerSize();
    s.localMode = DoorSession.ComPort == 0;

    if (!DosFileExists(SecurityFileName)) Halt(0);
    FILE* sec = DosOpenReadText(DosPath(SecurityFileName));
    if (!sec) StopWithErrno(errno, SecurityFileName);
    int16_t level = 0;
    if (!ReadSecurityLevel(sec, level)) {
        fclose(sec);
        LogError(ReadSecurityFile);
        Halt(0);
    }
    if (fclose(sec) != 0) StopWithErrno(errno, SecurityFileName);
    s.requiredLevel = level;

    s.accessGranted = DoorSession.SecurityLevel >= s.requiredLevel || s.localMode;

    AcquireListingLock(false);
    if (DosFileExists(ListingFileName)) {
        int fd = DosOpenRead(DosPath(ListingFileName));
        if (fd < 0) StopWithErrno(errno, ListingFileName);
        // A short file leaves the rest of the table empty; a longer one
        // gives its first 46200 bytes.
        DosReadUpTo(fd, &s.table, sizeof s.table);
        if (!DosClose(fd)) StopWithErrno(errno, ListingFileName);
    }
    LoadListerSides();
    ReleaseListingLock();

    for (int i = 1; i <= MaxListings; i++) {
        const Listing& l = s.table[i];
        if (l.sysopName.empty()) break;
        s.listingCount++;
        if (l.sysopName.str() == DoorSession.UserName) s.ownListingPresent = true;
    }
    if (s.listingCount == 0) s.listingCount = 1;
    NoteSeen(s.table);
}

void SaveListingFile()
{
    SaveUnderLock(SaveKind::Save);
}

void SaveListingFileFromAdd()
{
    SaveUnderLock(SaveKind::FromAdd);
}

void SaveListingFileFromEditor()
{
    SaveUnderLock(SaveKind::FromEditor);
}

bool HoldListingLock()
{
    return AcquireListingLock(true);
}

void ReleaseListingLock()
{
    if (lockDepth == 0 || --lockDepth > 0) return;
    DosUnlockFile(lockFd);
    lockFd = -1;
    lockRefused = false;
}

bool LastSaveRefused()
{
    return saveRefused;
}

void ShowChangeNotSaved()
{
    static ListingTable disk;
    ReadTableNow(disk);
    TakeTable(disk);
    LoadListerSides();
    DoorColor(15, 0);
    DoorClrScr();
    DrawTextBox(5, 10, 70, 1, 15, 15, 0, 14, "", "Your change could not be saved, please try again!",
                " Press Enter to Continue! ");
    DoorBell();
    DoorDropWaitingKeys();
    DoorReadKey();
}

namespace {

template <size_t N> bool SameField(const ShortStr<N>& a, const ShortStr<N>& b)
{
    return a.size() == b.size() && std::memcmp(a.data, b.data, a.size()) == 0;
}

// The fields the caller changed, whole, onto the listing as it is on disk.
void ApplyChangedFields(Listing& disk, const Listing& own, const Listing& base)
{
    auto apply = [](auto& to, const auto& mine, const auto& before) {
        if (!SameField(mine, before)) to = mine;
    };
    apply(disk.bbsName, own.bbsName, base.bbsName);
    apply(disk.sysopName, own.sysopName, base.sysopName);
    apply(disk.city, own.city, base.city);
    apply(disk.state, own.state, base.state);
    apply(disk.areaCode, own.areaCode, base.areaCode);
    apply(disk.phoneNumber, own.phoneNumber, base.phoneNumber);
    apply(disk.description, own.description, base.description);
    apply(disk.ansiScreen, own.ansiScreen, base.ansiScreen);
    apply(disk.ripScreen, own.ripScreen, base.ripScreen);
}

} // namespace

ListingMerge MergeOwnListing(ListingTable& disk, const Listing& own, ListingChange change, int hint, const Listing* base)
{
    // A free slot is nobody's listing.
    if (own.sysopName.empty()) return {false, 0};
    const int count = CountListings(disk);
    const int found = FindListing(disk, own.sysopName, hint);
    switch (change) {
    case ListingChange::Add:
        if (count >= MaxListings) return {false, 0};
        disk.slot[count] = own;
        return {true, count + 1};
    case ListingChange::Edit:
        if (found == 0) return {false, 0};
        if (base)
            ApplyChangedFields(disk.slot[found - 1], own, *base);
        else
            disk.slot[found - 1] = own;
        return {true, found};
    case ListingChange::Delete:
        if (found == 0) return {false, 0};
        for (int i = found; i < count; i++) disk.slot[i - 1] = disk.slot[i];
        std::memset(&disk.slot[count - 1], 0, sizeof(Listing));
        return {true, 0};
    }
    return {false, 0};
}

int SaveOwnListing(int slot, ListingChange change)
{
    return SaveOwn(slot, change, SaveKind::Save);
}

int SaveOwnListingFromAdd(int slot, ListingChange change)
{
    return SaveOwn(slot, change, SaveKind::FromAdd);
}

int SaveOwnListingFromEditor(int slot, ListingChange change)
{
    return SaveOwn(slot, change, SaveKind::FromEditor);
}

int SaveNewBoardFromAdd(int slot, ListedBoard& listed)
{
    listed = ListedBoard{};
    return SaveOwn(slot, ListingChange::Edit, SaveKind::FromAdd, &listed);
}

bool ScreenFileInUse(const std::string& name, int exceptSlot)
{
    if (name.empty()) return false;
    ShortStr<30> key{};
    if (exceptSlot >= 1 && exceptSlot <= MaxListings) key = ListerState.table[exceptSlot].sysopName;
    static ListingTable disk;
    // Without the lock no other node's table can be trusted to be seen:
    // the file counts as named, so it is not removed.
    const bool locked = HoldListingLock();
    if (locked) ReadTableNow(disk);
    ReleaseListingLock();
    if (!locked) return true;
    const int own = FindListing(disk, key, exceptSlot);
    const std::string wanted = UpperText(name);
    for (int i = 1; i <= MaxListings; i++) {
        const Listing& l = disk.slot[i - 1];
        if (i == own || l.sysopName.empty()) continue;
        if (UpperText(l.ansiScreen.str()) == wanted || UpperText(l.ripScreen.str()) == wanted) return true;
    }
    return false;
}

ScreenRemoval RemoveUnusedScreen(const std::string& name, int exceptSlot)
{
    if (!PlainScreenName(name) || !DosFileExists(ScreenFilePath(name)) || ScreenFileInUse(name, exceptSlot))
        return ScreenRemoval::Kept;
    return DosDelete(ScreenFilePath(name)) ? ScreenRemoval::Deleted : ScreenRemoval::Failed;
}

void LogError(int kind)
{
    DosDate date = DosGetDate();
    std::string stamp = std::string(DayNames[date.dayOfWeek % 7]) + " " + std::to_string(date.month) + "/" +
                        std::to_string(date.day) + "/" + std::to_string(date.year);
    const char* text = LogErrorText(kind);
    if (!text) return;
    std::string path = DosPath(ErrorLogName);
    int fd = DosFileExists(ErrorLogName) ? DosOpenAppend(path) : DosCreateNew(path);
    if (fd < 0) StopWithErrno(errno, ErrorLogName);
    std::string line = stamp + text + DoorSession.UserName + "\r\n";
    if (!DosWriteAll(fd, line.data(), line.size())) {
        DosClose(fd);
        RunError(101, ErrorLogName);
    }
    if (!DosClose(fd)) StopWithErrno(errno, ErrorLogName);
}

bool PlainScreenName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    // A drive letter or any separator would reach outside SCREENS.
    return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

std::string ScreenFilePath(const std::string& name)
{
    return ListerState.homeDir + "\\SCREENS\\" + name;
}

bool ReadListingTableNow(ListingTable& table, int64_t* fileSize, SideValues* sides)
{
    std::memset(&table, 0, sizeof table);
    if (fileSize) *fileSize = 0;
    AcquireListingLock(false);
    const std::string path = DosPath(ListingFileName);
    bool ok = DosEntryKind(path, true) == DosEntry::File;
    int fd = ok ? DosOpenRead(path) : -1;
    ok = fd >= 0;
    if (ok) {
        bool failed = false;
        int64_t size = static_cast<int64_t>(DosReadUpTo(fd, &table, sizeof table, &failed));
        // The rest of a longer file only counts.
        static char rest[65536];
        while (!failed) {
            const size_t n = DosReadUpTo(fd, rest, sizeof rest, &failed);
            size += static_cast<int64_t>(n);
            if (n < sizeof rest) break;
        }
        ok = !failed;
        if (fileSize) *fileSize = size;
        DosClose(fd);
    }
    if (!ok) std::memset(&table, 0, sizeof table);
    if (sides) {
        static SideRecords records[SideFileCount];
        for (int f = 0; f < SideFileCount; f++) ReadSideFile(*SideFiles[f], records[f]);
        SideValuesForTable(table, records, *sides);
    }
    ReleaseListingLock();
    return ok;
}

TableChangeResult ApplyListingChange(const std::function<TableChange(ListingTable&)>& change, bool createWhenMissing)
{
    return ApplyListingChange([&change](ListingTable& t, SideCarry&) { return change(t); }, createWhenMissing);
}

TableChangeResult ApplyListingChange(const std::function<TableChange(ListingTable&, SideCarry&)>& change,
                                     bool createWhenMissing)
{
    static ListingTable disk;
    std::memset(&disk, 0, sizeof disk);
    // Nothing is written without the lock (the wait ran out, or MARQLIN.LCK
    // is a link): logged, and the change is not made.
    if (!HoldListingLock()) {
        ReleaseListingLock();
        return lockTimedOut ? TableChangeResult::LockTimedOut : TableChangeResult::LockFileBad;
    }
    const std::string path = DosPath(ListingFileName);
    int err = 0;
    const DosEntry kind = DosEntryKind(path, true, &err);
    const bool missing = kind == DosEntry::None && err == ENOENT && DosEntryKind(path, false) == DosEntry::None;
    if (kind != DosEntry::File && !(missing && createWhenMissing)) {
        ReleaseListingLock();
        return TableChangeResult::NoFile;
    }
    const int fd = missing ? -1 : DosOpenRead(path);
    bool failed = !missing && fd < 0;
    if (fd >= 0) {
        DosReadUpTo(fd, &disk, sizeof disk, &failed);
        DosClose(fd);
    }
    if (failed) {
        ReleaseListingLock();
        return TableChangeResult::Failed;
    }
    TableChangeResult result = TableChangeResult::Unchanged;
    static ListingTable before;
    before = disk;
    static SideCarry carry;
    ClearSideCarry(carry);
    {
        static SideRecords records[SideFileCount];
        for (int f = 0; f < SideFileCount; f++) ReadSideFile(*SideFiles[f], records[f]);
        SideValuesForTable(disk, records, carry.current);
    }
    const TableChange what = change(disk, carry);
    if (what != TableChange::Keep) {
        static SidePlan plan;
        // A side file that cannot be read or written refuses the change, so
        // no address is lost by it.
        if (!SideSaveBefore(before, disk, carry, plan)) {
            SideSaveAfter(plan, false);
            ReleaseListingLock();
            return TableChangeResult::Failed;
        }
        bool linked = false;
        const std::string target = ListingFileTarget(&linked);
        // As the door's delete: no listing left removes the file, unless it
        // is linked for other nodes.
        if (what == TableChange::WriteOrRemoveWhenEmpty && CountListings(disk) == 0 && !linked)
            result = DosDelete(target) ? TableChangeResult::Written : TableChangeResult::Failed;
        else
            result = WriteListingTable(disk, SaveKind::Tool) ? TableChangeResult::Written : TableChangeResult::Failed;
        SideSaveAfter(plan, result == TableChangeResult::Written);
    }
    ReleaseListingLock();
    return result;
}
