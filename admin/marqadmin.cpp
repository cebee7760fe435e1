// marqadmin: the sysop's tool for the listing table of a door's home.
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "admin/check.h"
#include "admin/fields.h"
#include "admin/formats.h"
#include "admin/htmlpage.h"
#include "admin/listformats.h"
#include "admin/verify.h"
#include "lister/addressfile.h"
#include "lister/listfile.h"
#include "lister/owners.h"
#include "lister/rulebook.h"
#include "lister/screens.h"
#include "lister/sidefile.h"
#include "platform/dosfiles.h"

namespace {

constexpr int ExitOk = 0;
constexpr int ExitError = 1;
constexpr int ExitUsage = 2;

struct Command {
    const char* name;
    const char* usage;
    const char* help;
};

const Command Commands[] = {
    {"list", "list [--json | --csv]",
     "Prints the used slots: slot, board, sysop, city, state, area code,\n"
     "telephone, internet address and the screen files, each marked when it is missing from\n"
     "SCREENS (a regular file right in SCREENS, neither it nor SCREENS a link,\n"
     "as the door shows it). --json and --csv give the same rows for programs\n"
     "(UTF-8); a CSV cell starting with = + - @, a tab or a CR gets a leading\n"
     "apostrophe, so a spreadsheet never runs it as a formula.\n"},
    {"show", "show N", "Prints listing N (1 to 110) whole, the description as the door shows it.\n"},
    {"remove", "remove N",
     "Removes listing N; the listings after it move up, as when a caller\n"
     "deletes theirs. Its screen files go unless another listing names them.\n"},
    {"set", "set N FIELD=VALUE...",
     "Changes fields of listing N. Fields: bbsName sysopName city state\n"
     "areaCode phoneNumber description ansiScreen ripScreen address web.\n"
     "address is telnet://, ssh:// or rlogin:// and host[:port] (a bare host\n"
     "or host:port is telnet), web an http:// or https:// address; each at\n"
     "most 60 characters, empty to remove it. The other values follow the\n"
     "door's form: its widths, the characters a caller can type, upper case\n"
     "where the form makes it so, the telephone as NNN-NNNN; line breaks in a\n"
     "description are kept. A sysop name that another listing has (in any\n"
     "case) is refused: the door finds a caller's listing by it. Nothing is\n"
     "written when any value is refused.\n"},
    {"check", "check [--repair]",
     "Reports every fault of MARQLIN.DAT: its size, length bytes above a\n"
     "field's width, free slots before the last used one, screen files named\n"
     "but missing, files in SCREENS no listing names; and of MARQLIN.ADR (the\n"
     "addresses): a damaged file, records no listing has, addresses that\n"
     "break the rules. --repair clips the lengths, closes the gaps and writes\n"
     "the table whole, writes MARQLIN.ADR anew with the records of the\n"
     "listings there, and says what it changed. Exits 1 while faults remain.\n"},
    {"verify", VerifyUsage, VerifyHelp},
    {"export", "export FORMAT OUT",
     "FORMAT html: writes OUT/index.html, a page of the directory that needs\n"
     "no network or script: a card per board with its ANSI screen drawn as a\n"
     "caller sees it and its addresses as links; each RIP screen is copied to\n"
     "OUT as slot-NNN.rip for download. FORMAT syncterm (a SyncTERM dialing\n"
     "directory of the listings with an address), sbbslist (Synchronet's\n"
     "sbbslist.json), csv (the columns BBS directories publish) or json (the\n"
     "list --json form): OUT is a file, - for standard output.\n"},
    {"import", "import FILE",
     "Adds the listings of FILE into free slots. FILE is the list --json\n"
     "form, a SyncTERM dialing directory (syncterm.lst), Synchronet's\n"
     "sbbslist.json or a BBS directory's CSV list, told apart by their\n"
     "content. A listing whose board name, telephone number, address or\n"
     "sysop name is already listed is refused and reported (exit code 1);\n"
     "the others are added as far as there are free slots, and those left\n"
     "out are counted. Nothing is written when FILE is malformed or a value\n"
     "of the JSON form breaks a field's rules; values from the other lists\n"
     "are fitted to the fields (characters the door's form lacks become\n"
     "blanks, texts are cut at the widths). FILE is a regular file of at most\n"
     "64 MiB; a key that is no field is ignored with a warning.\n"},
};

const Command* FindCommand(const std::string& name)
{
    for (const Command& c : Commands)
        if (name == c.name) return &c;
    return nullptr;
}

void Usage(FILE* out)
{
    std::fprintf(out, "usage: marqadmin [-d DIR] COMMAND [ARGS]\n\n"
                      "Works on the listing table of the door's home: the current directory\n"
                      "or DIR. Commands:\n");
    for (const Command& c : Commands) std::fprintf(out, "  %s\n", c.usage);
    std::fprintf(out, "\nmarqadmin COMMAND --help tells more.\n");
}

int Fail(const std::string& message, int code = ExitError)
{
    std::fprintf(stderr, "marqadmin: %s\n", message.c_str());
    return code;
}

int UsageError(const Command& c, const std::string& message)
{
    std::fprintf(stderr, "marqadmin: %s\nusage: marqadmin [-d DIR] %s\n", message.c_str(), c.usage);
    return ExitUsage;
}

bool ParseSlot(const std::string& text, int& slot)
{
    if (text.empty() || text.size() > 4) return false;
    slot = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        slot = slot * 10 + (c - '0');
    }
    return slot >= 1 && slot <= MaxListings;
}

// The files of SCREENS the door would show.
std::vector<std::string> ScreenFileNames()
{
    std::vector<std::string> names;
    for (const std::string& name : DosDirectoryNames(DosPath("SCREENS")))
        if (ScreenFileShown(name)) names.push_back(name);
    return names;
}

bool ScreenPresent(const std::string& name)
{
    return ScreenFileShown(name);
}

const char* FileKind(const struct stat& st)
{
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "no regular file";
}

// What is wrong with MARQLIN.DAT, in the sysop's words; "" for a regular
// file (a link to one counts: nodes may share a table).
std::string ListingFileTrouble()
{
    const std::string path = DosPath("MARQLIN.DAT");
    const std::string where = " in " + DosGetCurDir();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "no MARQLIN.DAT" + where
                               : "cannot reach MARQLIN.DAT" + where + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) return "MARQLIN.DAT" + where + " is a link to nothing";
    if (S_ISREG(st.st_mode)) return "";
    return "MARQLIN.DAT" + where + " is " + FileKind(st) + ", not a file";
}

// A door home whose last listing was removed (the file goes with it): no
// MARQLIN.DAT at all, but the door's MARQLIN.SEC. Its table is empty.
bool HomeWithoutListings()
{
    struct stat st;
    return lstat(DosPath("MARQLIN.DAT").c_str(), &st) != 0 && errno == ENOENT &&
           DosEntryKind(DosPath("MARQLIN.SEC"), true) == DosEntry::File;
}

// Checked before a change takes the lock, so a directory without the
// listing file gets no lock file either. False (reported) when there is no
// table to change; a home without listings has one, empty.
bool HaveTable()
{
    if (HomeWithoutListings()) return true;
    const std::string trouble = ListingFileTrouble();
    if (trouble.empty()) return true;
    Fail(trouble);
    return false;
}

// A change not made, in the sysop's words; "" when it was made or kept.
std::string UnmadeChange(TableChangeResult result)
{
    switch (result) {
    case TableChangeResult::NoFile: {
        const std::string trouble = ListingFileTrouble();
        return trouble.empty() ? "MARQLIN.DAT changed meanwhile: nothing changed" : trouble;
    }
    case TableChangeResult::Failed: return "cannot write MARQLIN.DAT: nothing changed";
    case TableChangeResult::LockTimedOut:
        return "MARQLIN.LCK: another program held the lock on MARQLIN.DAT for " +
               std::to_string(ListingLockTimeoutMs / 1000) + " seconds: nothing changed, try again";
    case TableChangeResult::LockFileBad:
        return "MARQLIN.LCK is a link or not a regular file: nothing changed (the door saves nothing "
               "either until it is a plain file)";
    default: return "";
    }
}

// The table as the file holds it now; false (reported) when there is none.
bool LoadTable(ListingTable& table, int64_t* size = nullptr, SideValues* sides = nullptr)
{
    if (sides) ClearSideValues(*sides);
    if (HomeWithoutListings()) {
        std::memset(&table, 0, sizeof table);
        if (size) *size = static_cast<int64_t>(ListingFileSize);
        return true;
    }
    const std::string trouble = ListingFileTrouble();
    if (!trouble.empty()) {
        Fail(trouble);
        return false;
    }
    if (!ReadListingTableNow(table, size, sides)) {
        Fail("cannot read MARQLIN.DAT in " + DosGetCurDir());
        return false;
    }
    return true;
}

std::string ScreenCell(const std::string& name)
{
    if (name.empty()) return "-";
    return DisplayText(name) + (ScreenPresent(name) ? "" : " (missing)");
}

int CmdList(const std::vector<std::string>& args)
{
    const Command& c = *FindCommand("list");
    enum { Table, Json, Csv } form = Table;
    for (const std::string& a : args) {
        if (a == "--json")
            form = Json;
        else if (a == "--csv")
            form = Csv;
        else
            return UsageError(c, "unknown option " + DisplayText(a));
    }
    static ListingTable table;
    static SideValues sides;
    if (!LoadTable(table, nullptr, &sides)) return ExitError;
    std::vector<ListingRow> rows;
    for (int n = 1; n <= MaxListings; n++)
        if (SlotUsed(table[n]))
            rows.push_back({n, &table[n], ScreenPresent(FieldBytes(table[n], FieldAnsiScreen)),
                            ScreenPresent(FieldBytes(table[n], FieldRipScreen)), AddressOf(sides, n)});
    if (form == Json) {
        std::fputs(RowsToJson(rows).c_str(), stdout);
        return ExitOk;
    }
    if (form == Csv) {
        std::fputs(RowsToCsv(rows).c_str(), stdout);
        return ExitOk;
    }
    std::vector<std::vector<std::string>> lines = {
        {"Slot", "Board", "Sysop", "City", "State", "Area", "Phone", "Address", "ANSI", "RIP"}};
    for (const ListingRow& r : rows) {
        const Listing& l = *r.listing;
        lines.push_back({std::to_string(r.slot), DisplayText(FieldBytes(l, FieldBbsName)),
                         DisplayText(FieldBytes(l, FieldSysopName)), DisplayText(FieldBytes(l, FieldCity)),
                         DisplayText(FieldBytes(l, FieldState)), DisplayText(FieldBytes(l, FieldAreaCode)),
                         DisplayText(FieldBytes(l, FieldPhoneNumber)),
                         r.address.address.empty() ? "-" : DisplayText(r.address.address),
                         ScreenCell(FieldBytes(l, FieldAnsiScreen)),
                         ScreenCell(FieldBytes(l, FieldRipScreen))});
    }
    PrintTable(lines);
    if (rows.empty()) std::printf("(no listings)\n");
    return ExitOk;
}

int CmdShow(const std::vector<std::string>& args)
{
    const Command& c = *FindCommand("show");
    int slot = 0;
    if (args.size() != 1) return UsageError(c, "one slot number expected");
    if (!ParseSlot(args[0], slot)) return Fail("no slot " + DisplayText(args[0]) + " (slots are 1 to 110)");
    static ListingTable table;
    static SideValues sides;
    if (!LoadTable(table, nullptr, &sides)) return ExitError;
    const Listing& l = table[slot];
    if (!SlotUsed(l)) return Fail("slot " + std::to_string(slot) + " is empty");
    std::printf("Slot %d\n", slot);
    const ListingAddress address = AddressOf(sides, slot);
    for (int f = 0; f < FieldCount; f++) {
        if (f == FieldDescription) continue;
        std::string value = DisplayText(FieldBytes(l, f));
        if (f == FieldAnsiScreen || f == FieldRipScreen) value = ScreenCell(FieldBytes(l, f));
        std::printf("%s %s\n", PadColumns(std::string(Fields[f].name) + ":", 12).c_str(), value.c_str());
    }
    std::printf("%s %s\n", PadColumns("address:", 12).c_str(), DisplayText(address.address).c_str());
    std::printf("%s %s\n", PadColumns("web:", 12).c_str(), DisplayText(address.web).c_str());
    std::printf("description:\n");
    for (const std::string& row : DescriptionRows(FieldBytes(l, FieldDescription))) std::printf("  %s\n", row.c_str());
    return ExitOk;
}

int CmdRemove(const std::vector<std::string>& args)
{
    const Command& c = *FindCommand("remove");
    int slot = 0;
    if (args.size() != 1) return UsageError(c, "one slot number expected");
    if (!ParseSlot(args[0], slot)) return Fail("no slot " + DisplayText(args[0]) + " (slots are 1 to 110)");
    if (!HaveTable()) return ExitError;
    if (HomeWithoutListings()) return Fail("slot " + std::to_string(slot) + " is empty");

    bool empty = false;
    Listing gone{};
    // The save and the screen deletions under one lock, as the door's delete.
    HoldListingLock();
    const TableChangeResult result = ApplyListingChange([&](ListingTable& t) {
        if (!SlotUsed(t[slot])) {
            empty = true;
            return TableChange::Keep;
        }
        gone = t[slot];
        for (int n = slot; n < MaxListings; n++) t[n] = t[n + 1];
        std::memset(&t[MaxListings], 0, sizeof(Listing));
        return TableChange::WriteOrRemoveWhenEmpty;
    });
    std::vector<std::string> removed;
    if (result == TableChangeResult::Written) {
        for (int f : {FieldAnsiScreen, FieldRipScreen}) {
            const std::string name = FieldBytes(gone, f);
            if (RemoveUnusedScreen(name, 0) == ScreenRemoval::Deleted) removed.push_back(name);
        }
    }
    ReleaseListingLock();
    if (!UnmadeChange(result).empty()) return Fail(UnmadeChange(result));
    if (empty) return Fail("slot " + std::to_string(slot) + " is empty");
    std::printf("removed slot %d: %s (%s)\n", slot, DisplayText(FieldBytes(gone, FieldBbsName)).c_str(),
                DisplayText(FieldBytes(gone, FieldSysopName)).c_str());
    for (const std::string& name : removed) std::printf("deleted SCREENS/%s\n", DisplayText(name).c_str());
    return ExitOk;
}

int CmdSet(const std::vector<std::string>& args)
{
    const Command& c = *FindCommand("set");
    int slot = 0;
    if (args.size() < 2) return UsageError(c, "a slot number and at least one FIELD=VALUE expected");
    if (!ParseSlot(args[0], slot)) return Fail("no slot " + DisplayText(args[0]) + " (slots are 1 to 110)");
    std::vector<std::pair<int, std::string>> changes;
    std::vector<std::pair<int, std::string>> sideChanges;
    for (size_t i = 1; i < args.size(); i++) {
        const size_t eq = args[i].find('=');
        if (eq == std::string::npos) return UsageError(c, "FIELD=VALUE expected, not " + DisplayText(args[i]));
        if (const int side = FindSideField(args[i].substr(0, eq)); side >= 0) {
            std::string stored, error;
            if (!PrepareSideFieldValue(side, args[i].substr(eq + 1), stored, error)) return Fail(error);
            sideChanges.emplace_back(side, stored);
            continue;
        }
        const int field = FindField(args[i].substr(0, eq));
        if (field < 0)
            return Fail("unknown field " + DisplayText(args[i].substr(0, eq)) +
                        " (fields: bbsName sysopName city state areaCode phoneNumber "
                        "description ansiScreen ripScreen address web)");
        std::string bytes, stored, error;
        if (!TextToBytes(args[i].substr(eq + 1), bytes))
            return Fail(std::string(Fields[field].name) + ": a character that code page 437 lacks");
        if (!PrepareFieldValue(field, bytes, stored, error)) return Fail(error);
        changes.emplace_back(field, stored);
    }
    if (!HaveTable()) return ExitError;
    if (HomeWithoutListings()) return Fail("slot " + std::to_string(slot) + " is empty");
    bool empty = false;
    int ownerSlot = 0;
    std::string owner;
    const TableChangeResult result = ApplyListingChange([&](ListingTable& t, SideCarry& carry) {
        if (!SlotUsed(t[slot])) {
            empty = true;
            return TableChange::Keep;
        }
        Listing changed = t[slot];
        for (const auto& [field, value] : changes) SetFieldBytes(changed, field, value);
        // One owner, one listing: the door would reach only one of them.
        owner = changed.sysopName.str();
        ownerSlot = OwnerListingSlot(t, owner, slot);
        if (ownerSlot != 0) return TableChange::Keep;
        t[slot] = changed;
        carry.origin[slot - 1] = slot; // its addresses stay with it
        if (!sideChanges.empty()) {
            ListingAddress a = AddressOf(carry.current, slot);
            for (const auto& [side, value] : sideChanges) (side == SideFieldAddress ? a.address : a.web) = value;
            carry.set[AddressSide][slot - 1] = true;
            SetAddress(carry.values, slot, a);
        }
        return TableChange::Write;
    });
    if (!UnmadeChange(result).empty()) return Fail(UnmadeChange(result));
    if (empty) return Fail("slot " + std::to_string(slot) + " is empty");
    if (ownerSlot != 0)
        return Fail("sysopName: " + DisplayText(owner) + " already owns slot " + std::to_string(ownerSlot) +
                    " (one listing to a sysop name: the door finds a caller's listing by it); nothing changed");
    std::printf("slot %d changed\n", slot);
    return ExitOk;
}

// Faults of MARQLIN.ADR against table: its own (damage, a link, a FIFO),
// records for no listing, listings that share one record.
void CheckAddressFile(const ListingTable& table, std::vector<TableFault>& faults)
{
    SideRecords records;
    ReadSideFile(AddressFileKind, records);
    for (const std::string& f : records.faults)
        faults.push_back({0, f, records.status != SideRecords::Unreadable});
    std::map<std::string, int> slotOf;
    for (int n = 1; n <= MaxListings; n++) {
        if (!SlotUsed(table[n])) continue;
        const std::string key = ListingKey(table[n]);
        auto [it, fresh] = slotOf.emplace(key, n);
        if (!fresh && records.byKey.count(key))
            faults.push_back({n, "the same listing byte for byte as slot " + std::to_string(it->second) +
                                     ": both show one address (change one of them)",
                              false});
    }
    int orphans = 0;
    for (const auto& [key, value] : records.byKey) orphans += slotOf.count(key) ? 0 : 1;
    if (orphans > 0)
        faults.push_back({0, std::string(AddressFileKind.name) + ": " + std::to_string(orphans) +
                                 (orphans == 1 ? " record" : " records") + " for no listing",
                          true});
}

int CmdCheck(const std::vector<std::string>& args)
{
    const Command& c = *FindCommand("check");
    bool repair = false;
    for (const std::string& a : args) {
        if (a == "--repair")
            repair = true;
        else
            return UsageError(c, "unknown option " + DisplayText(a));
    }
    static ListingTable table;
    int64_t size = 0;
    if (!LoadTable(table, &size)) return ExitError;
    std::vector<TableFault> faults = CheckTable(table, size, ScreenFileNames());
    bool tableRepairable = false;
    for (const TableFault& f : faults) tableRepairable |= f.repairable;
    const size_t tableFaults = faults.size();
    CheckAddressFile(table, faults);
    bool sideRepairable = false;
    for (size_t i = tableFaults; i < faults.size(); i++) sideRepairable |= faults[i].repairable;
    for (const TableFault& f : faults) {
        std::string where = f.slot ? "slot " + std::to_string(f.slot) + ": " : "";
        std::printf("%s%s\n", where.c_str(), f.text.c_str());
    }
    bool repairable = false;
    for (const TableFault& f : faults) repairable |= f.repairable;
    if (!repair || !repairable) {
        if (faults.empty()) std::printf("no faults\n");
        return faults.empty() ? ExitOk : ExitError;
    }

    std::vector<std::string> changes;
    if (tableRepairable) {
        const TableChangeResult result = ApplyListingChange([&](ListingTable& t) {
            changes = RepairTable(t);
            return TableChange::Write;
        });
        if (!UnmadeChange(result).empty()) return Fail(UnmadeChange(result));
    }
    // MARQLIN.ADR anew: the sound records of the listings there.
    if (sideRepairable && ApplySideChange(AddressFileKind, [](const ListingTable&, SideRecords&) { return true; }))
        changes.push_back(std::string(AddressFileKind.name) + " written with the records of the listings there");
    std::printf("repaired:\n");
    if (tableRepairable && size != static_cast<int64_t>(ListingFileSize))
        std::printf("  MARQLIN.DAT written as %zu bytes\n", ListingFileSize);
    for (const std::string& line : changes) std::printf("  %s\n", line.c_str());
    if (!LoadTable(table, &size)) return ExitError;
    faults = CheckTable(table, size, ScreenFileNames());
    CheckAddressFile(table, faults);
    for (const TableFault& f : faults) {
        std::string where = f.slot ? "slot " + std::to_string(f.slot) + ": " : "";
        std::printf("left: %s%s\n", where.c_str(), f.text.c_str());
    }
    return faults.empty() ? ExitOk : ExitError;
}

constexpr size_t MaxImportBytes = 64u << 20;

// The whole of a regular file of at most MaxImportBytes; false with error
// set otherwise. Opened without blocking, so a FIFO is refused at once.
bool ReadImportFile(const std::string& path, const std::string& shown, std::string& data, std::string& error)
{
    data.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = "cannot read " + shown + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    const std::string tooLarge = shown + " is too large (at most " + std::to_string(MaxImportBytes >> 20) + " MiB)";
    bool ok = true;
    if (!S_ISREG(st.st_mode)) {
        error = shown + " is " + FileKind(st) + ", not a file";
        ok = false;
    } else if (static_cast<uint64_t>(st.st_size) > MaxImportBytes) {
        error = tooLarge;
        ok = false;
    }
    char buf[65536];
    while (ok) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + shown + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (data.size() + static_cast<size_t>(n) > MaxImportBytes) {
            error = tooLarge; // it grew while read
            ok = false;
        } else {
            data.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return ok;
}

// Keys of the --json form that are no field and hold no string.
bool OutputOnlyKey(const std::string& key)
{
    return key == "slot" || key == "ansiScreenPresent" || key == "ripScreenPresent";
}

struct ImportItem {
    Listing listing;
    ListingAddress address;
};

// UTF-8 text as code page 437 bytes; a character the code page lacks
// becomes '?', which the fitting then turns into a blank.
std::string LossyBytes(const std::string& utf8)
{
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        size_t n = 1;
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        std::string b;
        out += TextToBytes(utf8.substr(i, n), b) ? b : std::string("?");
        i += n;
    }
    return out;
}

// The tool's own JSON: every value by the field's rules, or nothing at all.
bool ItemsFromJson(const std::string& text, const std::string& shown, std::vector<ImportItem>& items,
                   std::string& error)
{
    std::vector<JsonListing> parsed;
    std::vector<std::vector<std::string>> otherKeys;
    if (!ParseListingsJson(text, parsed, error, &otherKeys)) {
        error = shown + ": " + error;
        return false;
    }
    for (size_t i = 0; i < parsed.size(); i++) {
        const std::string where = shown + ": listing " + std::to_string(i + 1) + ": ";
        for (const std::string& key : otherKeys[i]) {
            if (OutputOnlyKey(key)) continue;
            if (FindField(key) >= 0 || FindSideField(key) >= 0) {
                error = where + key + ": a string expected";
                return false;
            }
            std::fprintf(stderr, "marqadmin: %s%s is no field: its value is ignored\n", where.c_str(),
                         DisplayText(key).c_str());
        }
        ImportItem item{};
        for (const auto& [key, value] : parsed[i]) {
            std::string bytes, stored;
            if (const int side = FindSideField(key); side >= 0) {
                if (!PrepareSideFieldValue(side, value, stored, error)) {
                    error = where + error;
                    return false;
                }
                (side == SideFieldAddress ? item.address.address : item.address.web) = stored;
                continue;
            }
            const int field = FindField(key);
            if (field < 0) {
                error = where + "unknown field " + DisplayText(key);
                return false;
            }
            if (!TextToBytes(value, bytes)) {
                error = where + key + ": a character that code page 437 lacks";
                return false;
            }
            if (!PrepareFieldValue(field, bytes, stored, error)) {
                error = where + error;
                return false;
            }
            SetFieldBytes(item.listing, field, stored);
        }
        if (!SlotUsed(item.listing)) {
            error = where + "no sysopName";
            return false;
        }
        items.push_back(item);
    }
    return true;
}

// A field set from another list's text, fitted to the field.
void SetFitted(Listing& l, int field, const std::string& utf8)
{
    std::string stored, error;
    const std::string fitted = FitFieldValue(field, LossyBytes(utf8));
    if (PrepareFieldValue(field, fitted, stored, error)) SetFieldBytes(l, field, stored);
}

ImportItem ItemFromBoard(const ForeignBoard& b)
{
    ImportItem item{};
    Listing& l = item.listing;
    SetFitted(l, FieldBbsName, b.name);
    // A list without the sysop's name: the listing still needs an owner,
    // one no caller has (the board's own name, marked).
    SetFitted(l, FieldSysopName, b.sysop.empty() ? "Sysop of " + b.name : b.sysop);
    if (l.sysopName.empty()) l.sysopName.set("Sysop of an imported board");
    std::string city, state;
    SplitLocation(b.location, city, state);
    SetFitted(l, FieldCity, city);
    SetFitted(l, FieldState, state);
    std::string digits;
    for (char c : b.phone)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.size() == 11 && digits[0] == '1') digits.erase(0, 1);
    if (digits.size() == 10) {
        l.areaCode.set(digits.substr(0, 3));
        l.phoneNumber.set(digits.substr(3, 3) + "-" + digits.substr(6));
    } else if (digits.size() == 7) {
        l.phoneNumber.set(digits.substr(0, 3) + "-" + digits.substr(3));
    }
    SetFitted(l, FieldDescription, b.description);
    item.address.address = b.address;
    item.address.web = b.web;
    return item;
}

// A listing as the other lists write it: display text, never a control byte.
ForeignBoard BoardFromListing(const Listing& l, const ListingAddress& a)
{
    ForeignBoard b;
    auto text = [&l](int field) {
        std::string t = DisplayText(FieldBytes(l, field));
        for (char& c : t)
            if (c == '[') c = '(';
            else if (c == ']') c = ')';
        return t;
    };
    b.name = text(FieldBbsName);
    b.sysop = text(FieldSysopName);
    const std::string city = text(FieldCity), state = text(FieldState);
    b.location = city + (!city.empty() && !state.empty() ? ", " : "") + state;
    const std::string area = FieldBytes(l, FieldAreaCode), phone = FieldBytes(l, FieldPhoneNumber);
    if (!phone.empty()) b.phone = DisplayText(area.empty() ? phone : area + "-" + phone);
    std::string description;
    for (const std::string& row : DescriptionRows(FieldBytes(l, FieldDescription)))
        description += (description.empty() ? "" : "\n") + row;
    b.description = description;
    b.address = a.address;
    b.web = a.web;
    return b;
}

// The file OUT ("-": standard output) with data, through a temporary file
// renamed into place.
bool WriteOut(const std::string& out, const std::string& data, std::string& error)
{
    if (out == "-") {
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() || std::fflush(stdout) != 0) {
            error = "cannot write to standard output";
            return false;
        }
        return true;
    }
    struct stat st;
    if (lstat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = out + " is " + FileKind(st) + ", not a file";
        return false;
    }
    int err = 0;
    if (DosReplaceFile(out, ".marqadmin-export", data.data(), data.size(), err) != DosReplaceStep::Done) {
        error = "cannot write " + out + ": " + std::strerror(err);
        return false;
    }
    return true;
}

int CmdExport(const std::vector<std::string>& args)
{
    const Command& c = *FindCommand("export");
    if (args.size() != 2) return UsageError(c, "a format (html, syncterm, sbbslist, csv, json) and OUT expected");
    const std::string& format = args[0];
    if (format != "html" && format != "syncterm" && format != "sbbslist" && format != "csv" && format != "json")
        return UsageError(c, "unknown format " + DisplayText(format) + " (html, syncterm, sbbslist, csv, json)");
    static ListingTable table;
    static SideValues sides;
    if (!LoadTable(table, nullptr, &sides)) return ExitError;
    std::string error;
    if (format == "html") {
        std::vector<std::string> notes;
        if (!ExportHtml(table, args[1], error, notes)) return Fail(error);
        for (const std::string& n : notes) std::printf("%s\n", n.c_str());
        std::printf("wrote %s/index.html\n", args[1].c_str());
        return ExitOk;
    }
    std::vector<ForeignBoard> boards;
    std::vector<ListingRow> rows;
    for (int n = 1; n <= MaxListings; n++) {
        if (!SlotUsed(table[n])) continue;
        boards.push_back(BoardFromListing(table[n], AddressOf(sides, n)));
        rows.push_back({n, &table[n], ScreenPresent(FieldBytes(table[n], FieldAnsiScreen)),
                        ScreenPresent(FieldBytes(table[n], FieldRipScreen)), AddressOf(sides, n)});
    }
    std::string data;
    if (format == "syncterm") data = WriteSyncTermList(boards);
    if (format == "sbbslist") data = WriteSbbsList(boards);
    if (format == "csv") data = WriteDirectoryCsv(boards);
    if (format == "json") data = RowsToJson(rows);
    if (!WriteOut(args[1], data, error)) return Fail(error);
    if (args[1] != "-") std::printf("wrote %s (%zu listings)\n", args[1].c_str(), boards.size());
    return ExitOk;
}

int CmdImport(const std::vector<std::string>& args, const std::string& startDir)
{
    const Command& c = *FindCommand("import");
    if (args.size() != 1) return UsageError(c, "one file expected");
    std::string path = args[0];
    if (!path.empty() && path[0] != '/') path = startDir + "/" + path;
    std::string text, error;
    if (!ReadImportFile(path, args[0], text, error)) return Fail(error);

    std::vector<ImportItem> wanted;
    std::vector<std::string> notes;
    const ListFormat format = DetectListFormat(text);
    if (format == ListFormat::OwnJson) {
        if (!ItemsFromJson(text, args[0], wanted, error)) return Fail(error);
    } else {
        std::vector<ForeignBoard> boards;
        bool ok = false;
        switch (format) {
        case ListFormat::SyncTerm: ok = ReadSyncTermList(text, boards, notes, error); break;
        case ListFormat::SbbsList: ok = ReadSbbsList(text, boards, notes, error); break;
        case ListFormat::Csv: ok = ReadDirectoryCsv(text, boards, notes, error); break;
        default: error = "neither marqadmin JSON, a SyncTERM list, sbbslist.json nor a BBS directory CSV";
        }
        if (!ok) return Fail(args[0] + " (" + ListFormatName(format) + "): " + error);
        for (const ForeignBoard& b : boards) wanted.push_back(ItemFromBoard(b));
    }
    for (const std::string& n : notes) std::fprintf(stderr, "marqadmin: %s\n", DisplayText(n).c_str());

    if (!HaveTable()) return ExitError;
    const bool create = HomeWithoutListings();
    std::vector<std::string> added, refused;
    int leftOut = 0;
    const TableChangeResult result = ApplyListingChange([&](ListingTable& t, SideCarry& carry) {
        added.clear();
        refused.clear();
        leftOut = 0;
        std::vector<const ImportItem*> accepted;
        // The door's duplicate rule, and one owner to a sysop name.
        auto clash = [&](const ImportItem& a, const Listing& b, const std::string& bAddress) -> std::string {
            std::string what = SameBoard(a.listing, a.address.address, b, bAddress);
            if (what.empty() && SameOwner(a.listing.sysopName.str(), b.sysopName.str())) what = "sysop name";
            return what;
        };
        for (const ImportItem& item : wanted) {
            std::string why;
            for (int n = 1; n <= MaxListings && why.empty(); n++)
                if (SlotUsed(t[n]) && !(why = clash(item, t[n], AddressOf(carry.current, n).address)).empty())
                    why += " already listed in slot " + std::to_string(n);
            for (const ImportItem* a : accepted)
                if (why.empty() && !(why = clash(item, a->listing, a->address.address)).empty())
                    why += " twice in the file";
            if (why.empty())
                accepted.push_back(&item);
            else
                refused.push_back(DisplayText(FieldBytes(item.listing, FieldBbsName)) + ": " + why);
        }
        size_t next = 0;
        for (int n = 1; n <= MaxListings && next < accepted.size(); n++) {
            if (SlotUsed(t[n])) continue;
            t[n] = accepted[next]->listing;
            carry.set[AddressSide][n - 1] = true;
            SetAddress(carry.values, n, accepted[next]->address);
            next++;
            added.push_back("added slot " + std::to_string(n) + ": " + DisplayText(FieldBytes(t[n], FieldBbsName)));
        }
        leftOut = static_cast<int>(accepted.size() - next);
        return added.empty() ? TableChange::Keep : TableChange::Write;
    }, create);
    if (!UnmadeChange(result).empty()) return Fail(UnmadeChange(result));
    for (const std::string& a : added) std::printf("%s\n", a.c_str());
    for (const std::string& r : refused) std::fprintf(stderr, "marqadmin: refused %s\n", r.c_str());
    if (leftOut > 0)
        std::fprintf(stderr, "marqadmin: the table is full: %d listing%s left out\n", leftOut, leftOut == 1 ? "" : "s");
    return refused.empty() && leftOut == 0 ? ExitOk : ExitError;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string home;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i] == "-d" && rest.empty()) {
            if (i + 1 >= args.size()) return Fail("-d needs a directory", ExitUsage);
            home = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.empty() || rest[0] == "--help" || rest[0] == "-h" || rest[0] == "help") {
        if (rest.size() >= 2 && FindCommand(rest[1])) {
            const Command& c = *FindCommand(rest[1]);
            std::printf("usage: marqadmin [-d DIR] %s\n\n%s", c.usage, c.help);
            return ExitOk;
        }
        Usage(rest.empty() ? stderr : stdout);
        return rest.empty() ? ExitUsage : ExitOk;
    }
    const Command* c = FindCommand(rest[0]);
    if (!c) {
        Fail("unknown command " + DisplayText(rest[0]), ExitUsage);
        Usage(stderr);
        return ExitUsage;
    }
    std::vector<std::string> cmdArgs(rest.begin() + 1, rest.end());
    for (const std::string& a : cmdArgs)
        if (a == "--help" || a == "-h") {
            std::printf("usage: marqadmin [-d DIR] %s\n\n%s", c->usage, c->help);
            return ExitOk;
        }

    char* cwd = getcwd(nullptr, 0);
    const std::string startDir = cwd ? cwd : ".";
    std::free(cwd);
    if (!home.empty()) {
        struct stat st;
        if (stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail("no door home at " + DisplayText(home));
        if (chdir(home.c_str()) != 0) return Fail("cannot enter " + DisplayText(home) + ": " + std::strerror(errno));
    }
    ListerState.homeDir = DosGetCurDir();

    const std::string name = c->name;
    if (name == "list") return CmdList(cmdArgs);
    if (name == "show") return CmdShow(cmdArgs);
    if (name == "remove") return CmdRemove(cmdArgs);
    if (name == "set") return CmdSet(cmdArgs);
    if (name == "check") return CmdCheck(cmdArgs);
    if (name == "verify") return CmdVerify(cmdArgs);
    if (name == "export") {
        // DIR is taken from where marqadmin was started.
        if (cmdArgs.size() == 2 && !cmdArgs[1].empty() && cmdArgs[1][0] != '/' && cmdArgs[1] != "-")
            cmdArgs[1] = startDir + "/" + cmdArgs[1];
        return CmdExport(cmdArgs);
    }
    return CmdImport(cmdArgs, startDir);
}
