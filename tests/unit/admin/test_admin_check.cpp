// The sysop tool's check of a listing table and its repair.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "admin/check.h"
#include "admin/fields.h"

namespace {

ListingTable table;

void Use(int slot, const char* name, const char* ansi = "", const char* rip = "")
{
    table[slot].sysopName.set(name);
    table[slot].bbsName.set(std::string("BOARD OF ") + name);
    table[slot].ansiScreen.set(ansi);
    table[slot].ripScreen.set(rip);
}

std::string Texts(const std::vector<TableFault>& faults)
{
    std::string all;
    for (const TableFault& f : faults) all += std::to_string(f.slot) + ": " + f.text + "\n";
    return all;
}

TEST(AdminCheck, SoundTableHasNoFaults)
{
    std::memset(&table, 0, sizeof table);
    Use(1, "ONE", "ONE.ANS", "SHARED.RIP");
    Use(2, "TWO", "two.ans", "SHARED.RIP");
    EXPECT_TRUE(CheckTable(table, ListingFileSize, {"ONE.ANS", "TWO.ANS", "shared.rip"}).empty());
}

TEST(AdminCheck, EveryFaultIsReported)
{
    std::memset(&table, 0, sizeof table);
    Use(1, "ONE", "ONE.ANS");
    Use(3, "THREE", "GONE.ANS", "..");
    table[3].city.len = 200;
    table[5].city.set("LEFTOVER"); // a free slot after the last used one
    const auto faults = CheckTable(table, 46000, {"ONE.ANS", "EXTRA.RIP"});
    const std::string all = Texts(faults);
    EXPECT_NE(all.find("0: MARQLIN.DAT is 46000 bytes, not 46200"), std::string::npos) << all;
    EXPECT_NE(all.find("2: free slot before the last used one"), std::string::npos) << all;
    EXPECT_NE(all.find("3: city: length byte 200 above the field's width 30"), std::string::npos) << all;
    EXPECT_NE(all.find("3: ansiScreen \"GONE.ANS\" is missing"), std::string::npos) << all;
    EXPECT_NE(all.find("3: ripScreen \"..\" is not a file name inside SCREENS"), std::string::npos) << all;
    EXPECT_NE(all.find("5: free slot holds leftover bytes"), std::string::npos) << all;
    EXPECT_NE(all.find("0: SCREENS/EXTRA.RIP is named by no listing"), std::string::npos) << all;
    EXPECT_EQ(faults.size(), 7u) << all;
}

TEST(AdminCheck, RepairClipsClosesGapsAndClearsFreeSlots)
{
    std::memset(&table, 0, sizeof table);
    Use(1, "ONE");
    Use(4, "FOUR");
    Use(110, "LAST");
    table[4].description.len = 255;
    table[2].state.set("XX");
    const Listing four = table[4];

    const auto changes = RepairTable(table);
    EXPECT_FALSE(changes.empty());
    EXPECT_EQ(FieldBytes(table[1], FieldSysopName), "ONE");
    EXPECT_EQ(FieldBytes(table[2], FieldSysopName), "FOUR");
    EXPECT_EQ(FieldBytes(table[3], FieldSysopName), "LAST");
    EXPECT_EQ(table[2].description.len, 254);
    EXPECT_EQ(std::memcmp(table[2].description.data, four.description.data, 254), 0);
    for (int n = 4; n <= MaxListings; n++) {
        const auto* p = reinterpret_cast<const unsigned char*>(&table[n]);
        for (size_t i = 0; i < sizeof(Listing); i++) ASSERT_EQ(p[i], 0) << "slot " << n;
    }
    // What check would still say: only the missing screens, which repair leaves.
    EXPECT_TRUE(CheckTable(table, ListingFileSize, {}).empty()) << Texts(CheckTable(table, ListingFileSize, {}));
    EXPECT_TRUE(RepairTable(table).empty());
}

} // namespace
