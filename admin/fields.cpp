#include "admin/fields.h"

#include <cstring>

#include "lister/listfile.h"
#include "lister/rulebook.h"
#include "platform/cp437.h"

namespace {

template <size_t N> std::string Clipped(const ShortStr<N>& s)
{
    std::string text = s.str();
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

template <typename F> auto WithField(const Listing& l, int field, F f)
{
    switch (field) {
    case FieldBbsName: return f(l.bbsName);
    case FieldSysopName: return f(l.sysopName);
    case FieldCity: return f(l.city);
    case FieldState: return f(l.state);
    case FieldAreaCode: return f(l.areaCode);
    case FieldPhoneNumber: return f(l.phoneNumber);
    case FieldDescription: return f(l.description);
    case FieldAnsiScreen: return f(l.ansiScreen);
    default: return f(l.ripScreen);
    }
}

std::string Shown(uint8_t c)
{
    std::string s;
    AppendUtf8(s, Cp437ToUnicode(c));
    return s;
}

} // namespace

int FindField(const std::string& name)
{
    for (int i = 0; i < FieldCount; i++)
        if (name == Fields[i].name) return i;
    return -1;
}

std::string FieldBytes(const Listing& l, int field)
{
    return WithField(l, field, [](const auto& s) { return Clipped(s); });
}

uint8_t FieldLengthByte(const Listing& l, int field)
{
    return WithField(l, field, [](const auto& s) { return s.len; });
}

void SetFieldBytes(Listing& l, int field, const std::string& bytes)
{
    Listing& w = l;
    auto put = [&](auto& s) {
        std::memset(&s, 0, sizeof s);
        s.set(bytes);
    };
    switch (field) {
    case FieldBbsName: put(w.bbsName); break;
    case FieldSysopName: put(w.sysopName); break;
    case FieldCity: put(w.city); break;
    case FieldState: put(w.state); break;
    case FieldAreaCode: put(w.areaCode); break;
    case FieldPhoneNumber: put(w.phoneNumber); break;
    case FieldDescription: put(w.description); break;
    case FieldAnsiScreen: put(w.ansiScreen); break;
    default: put(w.ripScreen); break;
    }
}

bool SlotUsed(const Listing& l)
{
    return !l.sysopName.empty();
}

bool PrepareFieldValue(int field, const std::string& value, std::string& stored, std::string& error)
{
    const std::string name = Fields[field].name;
    std::string v = value;
    if (field == FieldDescription) {
        // Line breaks in any common form become the editor's CR LF.
        std::string text;
        for (size_t i = 0; i < v.size(); i++) {
            if (v[i] == '\r' || v[i] == '\n') {
                text += "\r\n";
                if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') i++;
            } else {
                text += v[i];
            }
        }
        v = text;
    }
    const size_t width = Fields[field].formWidth;
    if (v.size() > width) {
        error =
            name + ": too long (" + std::to_string(v.size()) + " characters, at most " + std::to_string(width) + ")";
        return false;
    }
    for (size_t i = 0; i < v.size(); i++) {
        if (!FieldByteTypeable(field, static_cast<uint8_t>(v[i]))) {
            error = name + ": character " + std::to_string(i + 1) + " (" + DisplayText(v.substr(i, 1)) +
                    ") cannot be typed in this field";
            return false;
        }
    }
    switch (field) {
    case FieldSysopName:
        if (v.empty()) {
            error = name + ": empty (a listing needs its sysop's name; use remove)";
            return false;
        }
        // No caller's name is blank: such a listing would be nobody's.
        if (v.find_first_not_of(' ') == std::string::npos) {
            error = name + ": only blanks (a listing needs its sysop's name)";
            return false;
        }
        break;
    case FieldPhoneNumber:
        if (!v.empty() && !TelephoneForm(v)) {
            error = name + ": not a telephone number of the form NNN-NNNN";
            return false;
        }
        break;
    case FieldAnsiScreen:
    case FieldRipScreen:
        if (!v.empty() && !PlainScreenName(v)) {
            error = name + ": not a file name inside SCREENS";
            return false;
        }
        break;
    default: break;
    }
    stored = AddFormValue(field, v);
    return true;
}

void AppendUtf8(std::string& out, char32_t u)
{
    char buf[4];
    out.append(buf, Utf8Encode(u, buf));
}

std::string DisplayText(const std::string& bytes)
{
    std::string out;
    for (char c : bytes) out += Shown(static_cast<uint8_t>(c));
    return out;
}

std::string DataText(const std::string& bytes)
{
    std::string out;
    for (char ch : bytes) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c < 0x20 || c == 0x7F)
            out += ch;
        else
            AppendUtf8(out, Cp437ToUnicode(c));
    }
    return out;
}

bool TextToBytes(const std::string& utf8, std::string& bytes)
{
    bytes.clear();
    for (size_t i = 0; i < utf8.size();) {
        char32_t u = 0;
        const size_t n = Utf8DecodeAt(utf8, i, u);
        uint8_t c = 0;
        if (n == 0 || !UnicodeToCp437(u, c)) return false;
        bytes += static_cast<char>(c);
        i += n;
    }
    return true;
}

std::vector<std::string> DescriptionRows(const std::string& bytes)
{
    // Rows of cells; a cell not written stays blank.
    std::vector<std::string> rows(1);
    std::vector<std::vector<uint8_t>> cells(1);
    size_t column = 0;
    int breaks = 0;
    for (char ch : bytes) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c == '\r') {
            breaks++;
            cells.emplace_back();
            column = 0;
        } else if (c == '\n') {
            breaks++;
            column = 0;
        } else {
            auto& row = cells.back();
            if (row.size() <= column) row.resize(column + 1, ' ');
            row[column++] = c;
        }
        if (breaks >= 15) break;
    }
    rows.clear();
    for (const auto& row : cells) rows.push_back(DisplayText(std::string(row.begin(), row.end())));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

std::string NameKey(const std::string& bytes)
{
    return BoardNameKey(bytes);
}

const FieldInfo SideFieldInfo[SideFieldCount] = {
    {"address", "Address", AddressWidth, AddressWidth, FieldKeys::Printable, false},
    {"web", "Web", WebWidth, WebWidth, FieldKeys::Printable, false},
};

int FindSideField(const std::string& name)
{
    for (int i = 0; i < SideFieldCount; i++)
        if (name == SideFieldInfo[i].name) return i;
    return -1;
}

bool PrepareSideFieldValue(int field, const std::string& value, std::string& stored, std::string& error)
{
    std::string why;
    const bool ok = field == SideFieldAddress ? CleanAddressField(value, stored, why) : CleanWebField(value, stored, why);
    if (!ok) error = std::string(SideFieldInfo[field].name) + ": " + why;
    return ok;
}

std::string FitFieldValue(int field, const std::string& bytes)
{
    std::string v;
    for (size_t i = 0; i < bytes.size(); i++) {
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        if (field == FieldDescription && (c == '\r' || c == '\n')) {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') i++;
            while (!v.empty() && v.back() == ' ') v.pop_back();
            v += "\r\n";
            continue;
        }
        // A description's line breaks were taken above.
        const char put = FieldByteTypeable(field, c) ? static_cast<char>(c) : ' ';
        if (put == ' ' && (v.empty() || v.back() == ' ' || v.back() == '\n')) continue;
        v += put;
    }
    while (!v.empty() && (v.back() == ' ' || v.back() == '\n' || v.back() == '\r')) v.pop_back();
    const size_t width = Fields[field].formWidth;
    if (v.size() > width) {
        v.resize(width);
        // A line break is never cut in two.
        if (!v.empty() && v.back() == '\r') v.pop_back();
        while (!v.empty() && v.back() == ' ') v.pop_back();
    }
    return v;
}
