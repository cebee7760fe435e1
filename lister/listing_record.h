// The MARQLIN.DAT record layout, shared by the door and marqconv: nine
// length-prefixed fields, 420 bytes a listing, no padding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

template <size_t N> struct ShortStr {
    uint8_t len;
    char data[N];

    // The text as stored: the length byte clamped to the field's width, so a
    // damaged length never reads outside the field.
    std::string str() const { return std::string(data, len <= N ? len : N); }
    void set(const std::string& s)
    {
        size_t n = s.size() < N ? s.size() : N;
        len = static_cast<uint8_t>(n);
        std::memcpy(data, s.data(), n);
    }
    size_t size() const { return len <= N ? len : N; }
    bool empty() const { return len == 0; }
};

#pragma pack(push, 1)
struct Listing {
    ShortStr<30> bbsName;
    ShortStr<30> sysopName; // empty: the slot is free
    ShortStr<30> city;
    ShortStr<30> state;
    ShortStr<3> areaCode;
    ShortStr<8> phoneNumber;
    ShortStr<254> description;
    ShortStr<13> ansiScreen;
    ShortStr<13> ripScreen;
};
#pragma pack(pop)

static_assert(sizeof(Listing) == 420, "listing record is 420 bytes");
static_assert(offsetof(Listing, sysopName) == 31);
static_assert(offsetof(Listing, areaCode) == 124);
static_assert(offsetof(Listing, phoneNumber) == 128);
static_assert(offsetof(Listing, description) == 137);
static_assert(offsetof(Listing, ansiScreen) == 392);
static_assert(offsetof(Listing, ripScreen) == 406);

constexpr int MaxListings = 110;
constexpr size_t ListingFileSize = MaxListings * sizeof(Listing); // 46200

// The older layout marqconv reads: 20 slots without the RIP screen field.
#pragma pack(push, 1)
struct OldListing {
    ShortStr<30> bbsName;
    ShortStr<30> sysopName;
    ShortStr<30> city;
    ShortStr<30> state;
    ShortStr<3> areaCode;
    ShortStr<8> phoneNumber;
    ShortStr<254> description;
    ShortStr<13> ansiScreen;
};
#pragma pack(pop)
static_assert(sizeof(OldListing) == 406, "old listing record is 406 bytes");
constexpr int OldListingSlots = 20;
