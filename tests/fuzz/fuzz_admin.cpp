// The sysop tool's readers: a listing table of fuzzed bytes through check,
// repair, the texts and the JSON form; JSON of fuzzed bytes through import's
// reader and the field rules; a screen file of fuzzed bytes drawn for the page;
// other programs' board lists (SyncTERM, sbbslist.json, CSV) of fuzzed text.
// Input: a byte choosing the case, then the table, the JSON or the file.
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

#include "admin/check.h"
#include "admin/fields.h"
#include "admin/formats.h"
#include "admin/htmlpage.h"
#include "admin/listformats.h"
#include "lister/rulebook.h"

namespace {

void NoControlBytes(const std::string& text, const char* what)
{
    for (unsigned char c : text) fuzz::Check(c >= 0x20 && c != 0x7F, what);
}

void Table(const std::string& bytes)
{
    static ListingTable table;
    std::memset(&table, 0, sizeof table);
    std::memcpy(&table, bytes.data(), std::min(bytes.size(), sizeof table));
    const std::vector<std::string> screens = {"KWT.ANS", "a.rip"};
    CheckTable(table, static_cast<int64_t>(bytes.size()), screens);

    std::vector<ListingRow> rows;
    for (int n = 1; n <= MaxListings; n++) {
        if (!SlotUsed(table[n])) continue;
        rows.push_back({n, &table[n], false, true});
        for (int f = 0; f < FieldCount; f++) {
            const std::string field = FieldBytes(table[n], f);
            fuzz::Check(field.size() <= Fields[f].width, "a field within its width");
            NoControlBytes(DisplayText(field), "display text without control bytes");
        }
        for (const std::string& row : DescriptionRows(FieldBytes(table[n], FieldDescription)))
            NoControlBytes(row, "description rows without control bytes");
    }
    // The JSON form reads back to the same bytes.
    std::vector<JsonListing> parsed;
    std::string error;
    fuzz::Check(ParseListingsJson(RowsToJson(rows), parsed, error), "the JSON form parses");
    fuzz::Check(parsed.size() == rows.size(), "one listing per row");
    for (size_t i = 0; i < rows.size(); i++)
        for (int f = 0; f < FieldCount; f++) {
            std::string back;
            fuzz::Check(TextToBytes(parsed[i][Fields[f].name], back), "JSON text to bytes");
            fuzz::Check(back == FieldBytes(*rows[i].listing, f), "JSON keeps the bytes");
        }
    RowsToCsv(rows);

    RepairTable(table);
    for (const TableFault& f : CheckTable(table, ListingFileSize, screens))
        fuzz::Check(!f.repairable, "repair leaves nothing it could mend");
}

void Json(const std::string& text)
{
    std::vector<JsonListing> parsed;
    std::string error;
    if (!ParseListingsJson(text, parsed, error)) return;
    for (const JsonListing& l : parsed)
        for (const auto& [key, value] : l) {
            const int field = FindField(key);
            std::string bytes, stored;
            if (field < 0 || !TextToBytes(value, bytes)) continue;
            if (PrepareFieldValue(field, bytes, stored, error))
                fuzz::Check(stored.size() <= Fields[field].width, "a stored value fits");
        }
}

void Screen(const std::string& bytes)
{
    fuzz::WriteFile("AD.ANS", bytes);
    fuzz::ResetDoor();
    fuzz::RunDoor([] {
        std::vector<CellRow> rows;
        RenderAnsiFile("AD.ANS", rows);
        fuzz::Check(rows.size() <= 23, "the window's rows at most");
        const std::string html = CellsToHtml(rows);
        for (unsigned char c : html) fuzz::Check(c >= 0x20, "no control bytes in the page");
    });
}

void Lists(const std::string& text)
{
    DetectListFormat(text);
    std::vector<ForeignBoard> boards;
    std::vector<std::string> notes;
    std::string error, stored, why;
    for (auto read : {ReadSyncTermList, ReadSbbsList, ReadDirectoryCsv}) {
        if (!read(text, boards, notes, error)) continue;
        for (const ForeignBoard& b : boards) {
            fuzz::Check(CleanAddressField(b.address, stored, why), "an imported address keeps the rules");
            fuzz::Check(CleanWebField(b.web, stored, why), "an imported web address keeps the rules");
        }
        // What is written reads back.
        fuzz::Check(ReadSbbsList(WriteSbbsList(boards), boards, notes, error), "sbbslist reads back");
        fuzz::Check(ReadDirectoryCsv(WriteDirectoryCsv(boards), boards, notes, error), "the CSV reads back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InWorkDir inWorkDir;
    fuzz::Input in{data, size};
    const uint8_t which = in.Byte();
    const std::string rest = in.Rest();
    switch (which % 4) {
    case 0: Table(rest); break;
    case 1: Json(rest); break;
    case 2: Screen(rest); break;
    default: Lists(rest); break;
    }
    return 0;
}
