#include "admin/formats.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "admin/fields.h"

namespace {

std::string JsonString(const std::string& utf8)
{
    std::string out = "\"";
    for (char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

// Control bytes other than the line breaks show as their glyphs, so the
// table never carries an escape sequence to a terminal.
std::string CsvText(const std::string& bytes)
{
    std::string out;
    for (char ch : bytes) {
        if (ch == '\r' || ch == '\n')
            out += ch;
        else
            out += DisplayText(std::string(1, ch));
    }
    return out;
}

struct Parser {
    const std::string& s;
    size_t pos = 0;
    std::string error;

    void Blank()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n')) pos++;
    }
    bool Fail(const std::string& what)
    {
        if (error.empty()) error = what + " at byte " + std::to_string(pos + 1);
        return false;
    }
    bool Take(char c)
    {
        Blank();
        if (pos < s.size() && s[pos] == c) {
            pos++;
            return true;
        }
        return false;
    }
    int Hex(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool Hex4(char32_t& u)
    {
        if (pos + 4 > s.size()) return Fail("short \\u escape");
        u = 0;
        for (int i = 0; i < 4; i++) {
            int h = Hex(s[pos++]);
            if (h < 0) return Fail("bad \\u escape");
            u = (u << 4) | static_cast<char32_t>(h);
        }
        return true;
    }
    bool String(std::string& out)
    {
        if (!Take('"')) return Fail("a string expected");
        out.clear();
        while (pos < s.size()) {
            const char c = s[pos++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= s.size()) break;
            const char e = s[pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t u = 0;
                if (!Hex4(u)) return false;
                if (u >= 0xD800 && u <= 0xDBFF) {
                    char32_t low = 0;
                    if (pos + 2 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u') return Fail("lone surrogate");
                    pos += 2;
                    if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail("lone surrogate");
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    return Fail("lone surrogate");
                }
                AppendUtf8(out, u);
                break;
            }
            default: return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }
    // Any other value, skipped; depth bounds nesting.
    bool Skip(int depth)
    {
        Blank();
        if (depth > 64) return Fail("nested too deep");
        if (pos >= s.size()) return Fail("a value expected");
        const char c = s[pos];
        if (c == '"') {
            std::string ignored;
            return String(ignored);
        }
        if (c == '[' || c == '{') {
            const char close = c == '[' ? ']' : '}';
            pos++;
            if (Take(close)) return true;
            do {
                if (c == '{') {
                    std::string key;
                    if (!String(key) || !Take(':')) return Fail("an object member expected");
                }
                if (!Skip(depth + 1)) return false;
            } while (Take(','));
            return Take(close) || Fail("',' or the end expected");
        }
        const size_t start = pos;
        while (pos < s.size() &&
               (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '-' || s[pos] == '+' || s[pos] == '.'))
            pos++;
        const std::string word = s.substr(start, pos - start);
        if (word == "true" || word == "false" || word == "null" || Number(word)) return true;
        pos = start;
        return Fail("a value expected");
    }
    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    static bool Number(const std::string& w)
    {
        size_t i = 0;
        auto digits = [&] {
            const size_t from = i;
            while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) i++;
            return i > from;
        };
        if (i < w.size() && w[i] == '-') i++;
        if (i < w.size() && w[i] == '0')
            i++;
        else if (!digits())
            return false;
        if (i < w.size() && w[i] == '.' && (++i, !digits())) return false;
        if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
            i++;
            if (i < w.size() && (w[i] == '+' || w[i] == '-')) i++;
            if (!digits()) return false;
        }
        return i == w.size();
    }
};

} // namespace

std::string CsvField(std::string text)
{
    // Spreadsheets run a cell that starts so as a formula.
    if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos) text.insert(0, 1, '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string RowsToJson(const std::vector<ListingRow>& rows)
{
    std::string out = "[";
    for (size_t r = 0; r < rows.size(); r++) {
        const ListingRow& row = rows[r];
        out += r == 0 ? "\n  {" : ",\n  {";
        out += "\"slot\": " + std::to_string(row.slot);
        for (int f = 0; f < FieldCount; f++)
            out += std::string(", \"") + Fields[f].name + "\": " + JsonString(DataText(FieldBytes(*row.listing, f)));
        out += ", \"address\": " + JsonString(row.address.address);
        out += ", \"web\": " + JsonString(row.address.web);
        out += std::string(", \"ansiScreenPresent\": ") + (row.ansiPresent ? "true" : "false");
        out += std::string(", \"ripScreenPresent\": ") + (row.ripPresent ? "true" : "false");
        out += "}";
    }
    out += rows.empty() ? "]\n" : "\n]\n";
    return out;
}

std::string RowsToCsv(const std::vector<ListingRow>& rows)
{
    std::string out = "slot";
    for (int f = 0; f < FieldCount; f++) out += std::string(",") + Fields[f].name;
    // The side fields last, so columns counted by older scripts stay put.
    out += ",ansiScreenPresent,ripScreenPresent,address,web\r\n";
    for (const ListingRow& row : rows) {
        out += std::to_string(row.slot);
        for (int f = 0; f < FieldCount; f++) out += "," + CsvField(CsvText(FieldBytes(*row.listing, f)));
        out += std::string(",") + (row.ansiPresent ? "yes" : "no");
        out += std::string(",") + (row.ripPresent ? "yes" : "no");
        out += "," + CsvField(row.address.address) + "," + CsvField(row.address.web);
        out += "\r\n";
    }
    return out;
}

bool ParseListingsJson(const std::string& text, std::vector<JsonListing>& out, std::string& error,
                       std::vector<std::vector<std::string>>* otherKeys)
{
    Parser p{text, 0, {}};
    out.clear();
    if (otherKeys) otherKeys->clear();
    bool ok = p.Take('[');
    if (!ok) p.Fail("a JSON array of listings expected");
    if (ok && !p.Take(']')) {
        do {
            if (!p.Take('{')) {
                ok = p.Fail("a listing (a JSON object) expected");
                break;
            }
            JsonListing listing;
            std::vector<std::string> others;
            if (!p.Take('}')) {
                do {
                    std::string key, value;
                    if (!p.String(key) || !p.Take(':')) {
                        ok = p.Fail("a member expected");
                        break;
                    }
                    p.Blank();
                    if (p.pos < text.size() && text[p.pos] == '"') {
                        if (!p.String(value)) {
                            ok = false;
                            break;
                        }
                        listing[key] = value;
                    } else if (!p.Skip(1)) {
                        ok = false;
                        break;
                    } else {
                        others.push_back(key);
                    }
                } while (p.Take(','));
                if (ok && !p.Take('}')) ok = p.Fail("',' or '}' expected");
            }
            if (!ok) break;
            out.push_back(listing);
            if (otherKeys) otherKeys->push_back(others);
        } while (p.Take(','));
        if (ok && !p.Take(']')) ok = p.Fail("',' or ']' expected");
    }
    if (ok) {
        p.Blank();
        if (p.pos != text.size()) ok = p.Fail("text after the array");
    }
    if (!ok) error = p.error;
    return ok;
}

namespace {

size_t Columns(const std::string& utf8)
{
    size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) n++;
    return n;
}

} // namespace

std::string PadColumns(const std::string& utf8, size_t width)
{
    const size_t n = Columns(utf8);
    return n >= width ? utf8 : utf8 + std::string(width - n, ' ');
}

void PrintTable(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); i++) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], Columns(row[i]));
        }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); i++)
            line += i + 1 < row.size() ? PadColumns(row[i], widths[i]) + "  " : row[i];
        std::printf("%s\n", line.c_str());
    }
}
