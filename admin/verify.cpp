// The checks run without any lock held (they take seconds); only the write
// of the records holds MARQLIN.LCK, and it applies them to the listings as
// they are then, so a listing edited, moved or deleted meanwhile gets no
// record that is not its own. A second lock, MARQLIN.VLK, keeps two verify
// runs apart.
#include "admin/verify.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <map>

#include "admin/boardcheck.h"
#include "admin/fields.h"
#include "admin/formats.h"
#include "lister/addressfile.h"
#include "lister/checkaddress.h"
#include "lister/checkrecords.h"
#include "lister/listfile.h"
#include "platform/dosfiles.h"

const char* const VerifyUsage = "verify [-j JOBS] [-t SECONDS] [N...]";
const char* const VerifyHelp =
    "Connects to the address of every listing (or of slots N) and records\n"
    "when it was tried, when it last answered and how the call went\n"
    "(answered, refused, no such host, timed out, closed at once), with the\n"
    "first screen of a telnet or rlogin board (what it sent in its first 3\n"
    "seconds, at most 64 KiB) in CHECKED/. SSH boards: only the server's\n"
    "identification line is read. -j: boards at once (1 to 16, 16 by\n"
    "default); -t: seconds a board may take (1 to 300, 10 by default).\n"
    "A second verify in the same home waits for the first. Exits 1 when a\n"
    "listing's address could not be checked (a bad address).\n";

namespace {

constexpr const char* VerifyLockName = "MARQLIN.VLK";
// Works out to 1,800,000 ms, half an hour. A run that still can't get the lock by then gives up
// with exit code 1.
constexpr int VerifyLockWaitMs = 30 * 60 * 1000;

// One selected listing that has an address. The key, not the slot, ties it to its record, because
// the slot may hold something else by the time the results are written.
struct Job {
    int slot;
    std::string key;
    std::string address;
    std::string name;
    BoardProtocol protocol;
    std::string bad; // why the address cannot be checked
    // Stays -1 when the address could not be split. Otherwise it indexes both the targets and the
    // results, so CheckBoards must return its results in the order of the targets.
    int target = -1; // index into the targets
    CheckRecord recorded;
};

// Digits only, so signs and blanks are refused. The limit of four characters keeps std::stoi from
// overflowing: 9999 is the most it sees, and "0016" gives 16 while "00016" is refused. An
// out-of-range number is still stored in value, so use value only when this returns true.
bool ParseNumber(const std::string& text, int low, int high, int& value)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(text);
    return value >= low && value <= high;
}

int Usage(const std::string& message)
{
    std::fprintf(stderr, "marqadmin: %s\nusage: marqadmin [-d DIR] %s\n", message.c_str(), VerifyUsage);
    return 2;
}

} // namespace

// Works in order: arguments, verify lock, a first reading of the listings, the slow checks, the
// write under the listing lock, then the table. Once the verify lock is taken, every return has to
// release it by hand.
int CmdVerify(const std::vector<std::string>& args)
{
    CheckOptions options;
    std::vector<int> slots;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        int v = 0;
        if (a == "-j" || a == "-t") {
            if (i + 1 >= args.size()) return Usage(a + " needs a number");
            // Steps past the number so the loop doesn't take it for a slot: "-j 4 7" means four
            // jobs and slot 7.
            const std::string& n = args[++i];
            if (a == "-j") {
                if (!ParseNumber(n, 1, CheckJobsLimit, v)) return Usage("-j takes 1 to 16");
                options.jobs = v;
            } else {
                if (!ParseNumber(n, 1, 300, v)) return Usage("-t takes 1 to 300 seconds");
                options.timeLimitMs = v * 1000;
            }
        } else if (ParseNumber(a, 1, MaxListings, v)) {
            slots.push_back(v);
        } else {
            return Usage("not a slot: " + DisplayText(a));
        }
    }
    // Capturing a screen can't outlast the board's whole time: with -t 1 it gets at most 1000 ms.
    options.captureMs = std::min(options.captureMs, options.timeLimitMs);

    bool timedOut = false;
    const std::string lockPath = DosPath(VerifyLockName);
    // The first try doesn't wait, so the notice can be printed before the long wait starts. A
    // failure other than a timeout skips the second try.
    int lock = DosLockFile(lockPath, true, 0, timedOut);
    if (lock < 0 && timedOut) {
        std::fprintf(stderr, "marqadmin: another verify is running in %s; waiting for it\n", DosGetCurDir().c_str());
        lock = DosLockFile(lockPath, true, VerifyLockWaitMs, timedOut);
    }
    if (lock < 0) {
        std::fprintf(stderr, "marqadmin: cannot lock %s%s\n", VerifyLockName, timedOut ? " (still held)" : "");
        return 1;
    }

    static ListingTable table;
    static SideValues sides;
    if (DosEntryKind(DosPath("MARQLIN.DAT"), true) != DosEntry::File || !ReadListingTableNow(table, nullptr, &sides)) {
        std::fprintf(stderr, "marqadmin: no readable MARQLIN.DAT in %s\n", DosGetCurDir().c_str());
        DosUnlockFile(lock);
        return 1;
    }
    std::vector<Job> jobs;
    std::vector<CheckTarget> targets;
    for (int n = 1; n <= MaxListings; n++) {
        if (!SlotUsed(table[n])) continue;
        // No slots given means all of them. Going by table order lists the boards by slot and
        // checks a slot named twice only once.
        if (!slots.empty() && std::find(slots.begin(), slots.end(), n) == slots.end()) continue;
        Job j{n, ListingKey(table[n]), AddressOf(sides, n).address, DisplayText(table[n].bbsName.str()),
              BoardProtocol::Telnet, "", -1, {}};
        // A listing without an address is left out silently, even when its slot was named, and
        // doesn't affect the exit code.
        if (j.address.empty()) continue;
        std::string host;
        int port = 0;
        // A bad address still becomes a job, so the table can show the reason and the exit code
        // can be 1.
        if (!SplitBoardAddress(j.address, j.protocol, host, port, j.bad)) {
            jobs.push_back(j);
            continue;
        }
        // Taken before the push, so it is the new target's own index. If the second of three
        // listings is bad, their targets are 0, -1 and 1.
        j.target = static_cast<int>(targets.size());
        targets.push_back({j.protocol, host, port});
        jobs.push_back(j);
    }
    for (int s : slots)
        if (!SlotUsed(table[s])) std::fprintf(stderr, "marqadmin: slot %d is free\n", s);

    const std::vector<CheckResult> results = CheckBoards(targets, options);
    // Read once after all the checks, so every record of this run carries the same time.
    const int64_t now = static_cast<int64_t>(time(nullptr));

    // Applied under the listing lock to the listings as they are then: a
    // listing deleted, edited or given another address meanwhile gets
    // nothing; the records of the others stay as they were.
    std::string error;
    const bool written = ApplySideChange(CheckFileKind, [&](const ListingTable& current, SideRecords& records) {
        SideRecords addressRecords;
        // Read again because the addresses loaded earlier may have changed during the checks.
        ReadSideFile(AddressFileKind, addressRecords);
        std::map<std::string, std::string> addressNow;
        for (int n = 1; n <= MaxListings; n++)
            if (SlotUsed(current[n])) addressNow[ListingKey(current[n])] = AddressOf(addressRecords, current[n]).address;
        for (Job& j : jobs) {
            if (j.target < 0) continue;
            const auto k = addressNow.find(j.key);
            if (k == addressNow.end() || k->second != j.address) continue;
            const CheckResult& res = results[j.target];
            CheckRecord r;
            const auto old = records.byKey.find(j.key);
            // Starting from the old record lets a failed try keep the last answer's time and
            // screen.
            if (old != records.byKey.end()) DecodeCheckRecord(old->second, r);
            r.tried = now;
            r.outcome = CheckOutcomeName(res.outcome);
            r.protocol = BoardProtocolName(j.protocol);
            if (res.outcome == CheckOutcome::Answered) {
                r.answered = now;
                r.failingSince = 0;
                // A board that did not answer keeps the last screen it showed.
                r.screen = "";
                if (j.protocol != BoardProtocol::Ssh && !res.screen.empty()) {
                    const std::string name = CheckScreenName(j.key);
                    if (WriteCheckScreen(name, res.screen, error))
                        r.screen = name;
                    else
                        std::fprintf(stderr, "marqadmin: %s\n", error.c_str());
                }
            } else if (r.failingSince == 0) {
                // Set only on the first failure in a row. Failures at 1000 and 2000 leave 1000; an
                // answer resets it to 0, and a failure at 4000 then sets 4000.
                r.failingSince = now;
            }
            records.byKey[j.key] = EncodeCheckRecord(r);
            j.recorded = r;
        }
        // The records of listings that are gone, or have no address now, go.
        for (auto it = records.byKey.begin(); it != records.byKey.end();) {
            const auto k = addressNow.find(it->first);
            // Covers all records, not just the selected slots. erase returns the next iterator, so
            // the loop itself must not advance.
            it = k == addressNow.end() || k->second.empty() ? records.byKey.erase(it) : std::next(it);
        }
        // Must follow the pruning, since it goes by the records that remain.
        RemoveStaleCheckScreens(records);
        return true;
    });
    DosUnlockFile(lock);
    if (!written) std::fprintf(stderr, "marqadmin: the results could not be recorded in %s\n", CheckFileKind.name);

    // The table.
    bool bad = false;
    std::vector<std::vector<std::string>> rows = {{"Slot", "Board", "Address", "Outcome", "Last answered", "Screen"}};
    for (const Job& j : jobs) {
        std::vector<std::string> row = {std::to_string(j.slot), j.name, DisplayText(j.address)};
        if (j.target < 0) {
            bad = true;
            row.push_back("bad address: " + j.bad);
            row.push_back("-");
            row.push_back("-");
        } else {
            const CheckResult& res = results[j.target];
            row.push_back(CheckOutcomeName(res.outcome));
            const CheckRecord& r = j.recorded;
            // May date from an earlier run, so a board that refused today can still show a date.
            row.push_back(r.answered ? CheckDateText(r.answered) : "never");
            if (j.protocol == BoardProtocol::Ssh)
                row.push_back(res.banner.empty() ? "-" : DisplayText(res.banner));
            else
                row.push_back(res.screen.empty() ? "-" : std::to_string(res.screen.size()) + " bytes");
        }
        rows.push_back(row);
    }
    PrintTable(rows);
    if (jobs.empty()) std::printf("No listing has an address to check.\n");
    // A board that refused or timed out was still checked, so it doesn't make the exit code 1.
    return bad || !written ? 1 : 0;
}
