/*
 * Implements IniDocument and the number and text helpers it reads and writes with. ReadFile loads
 * the whole file, decodes it as UTF-8 or Windows-1252 and passes it to Parse. sections_ keeps
 * sections in order, and sectionIndex_ maps each lower-cased name to its position, so any removal
 * from sections_ must be followed by reindex. Section names and keys compare ASCII
 * case-insensitively. Write calls replace the first matching key's value or append a new entry.
 * ToText turns the document back into CR LF text, which UpdateFile writes through TReplacingFile.
 */
#include "data/ini_document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/replacing_file.h"
#include "data/text_encoding.h"

namespace ergolux {

namespace {

// Only spaces and tabs count as blanks; Parse removes a trailing CR itself.
std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only. Bytes of other UTF-8 letters stay as they are, so "Ä" and "ä" are
// different names.
std::string foldedCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Uses the same folding as foldedCase, so the index lookup and the linear comparisons agree on
// what matches.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// A value must stay on its own line.
std::string oneLine(std::string_view value) {
    std::string out(value);
    // Each CR and each LF becomes its own space: "a\r\nb" becomes "a  b".
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

}  // namespace

// --- numbers ------------------------------------------------------------------------------

std::string FormatFloatGeneral(double value, char decimalSeparator) {
    // Special values get fixed words, and zero gets "0", so the exponent parsing below only sees
    // finite nonzero values.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0.0) return "0";
    constexpr int precision = 15;
    char buf[64];
    // The exponent after rounding to 15 significant digits decides the notation.
    std::snprintf(buf, sizeof buf, "%.*E", precision - 1, value);
    // %E output of a finite value always contains 'E', so e is never null here.
    const char* e = std::strchr(buf, 'E');
    const int exponent = std::atoi(e + 1);
    std::string out;
    // Fixed notation needs an exponent below 15 and a magnitude of at least 1e-5. 123.456 has
    // exponent 2, while 1.5e-7 and 1e15 take the exponent branch.
    if (exponent < precision && std::fabs(value) >= 1e-5) {
        // 14 - exponent decimals keep 15 significant digits. For 123.456 that is 12 decimals, then
        // the trailing zeros and a bare point are trimmed, giving "123.456".
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, precision - 1 - exponent), value);
        out = buf;
        if (out.find('.') != std::string::npos) {
            while (out.back() == '0') out.pop_back();
            if (out.back() == '.') out.pop_back();
        }
    } else {
        // The mantissa is trimmed the same way, and the exponent is written without a plus sign or
        // leading zeros: 1.5e-7 gives "1.5E-7" and 1e15 gives "1E15".
        std::string mantissa(buf, static_cast<std::size_t>(e - buf));
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
        }
        out = mantissa + "E" + (exponent < 0 ? "-" : "") + std::to_string(std::abs(exponent));
    }
    if (decimalSeparator != '.') std::replace(out.begin(), out.end(), '.', decimalSeparator);
    return out;
}

std::optional<double> ParseFloatEitherSeparator(std::string_view text) {
    text = trim(text);
    // std::from_chars rejects a leading '+', so it is removed here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 400) return std::nullopt;
    std::string s(text);
    // At most one separator of either kind is allowed, so "1,234.5" is rejected rather than read
    // wrongly once commas become points.
    if (std::count(s.begin(), s.end(), ',') + std::count(s.begin(), s.end(), '.') > 1) return std::nullopt;
    std::replace(s.begin(), s.end(), ',', '.');
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must convert: "12abc" fails, out-of-range input gives an error code, and
    // "inf" or "nan" parse but are rejected as non-finite.
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Values outside the 32-bit range give result_out_of_range and so nullopt, as do empty text
    // and trailing characters.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// --- text encodings -----------------------------------------------------------------------

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 code points.
constexpr std::uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string DecodeUtf8OrWindows1252(std::string_view bytes) {
    // Text that is valid UTF-8 is returned unchanged; otherwise every byte is read as
    // Windows-1252.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    // Reserves for about half the bytes becoming two-byte UTF-8 sequences.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Bytes 0xA0..0xFF have the same number as their code point, so only 0x80..0x9F go through
        // kCp1252High, indexed from 0x80.
        if (c < 0x80)
            out += ch;
        else if (c < 0xA0)
            AppendUtf8(out, kCp1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
    return out;
}

// --- the document -------------------------------------------------------------------------

void IniDocument::Parse(std::string_view text) {
    // Both containers are cleared together, so the index never points into an old section list.
    sections_.clear();
    sectionIndex_.clear();
    // A UTF-8 byte order mark is dropped so that it does not end up in the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Section* current = nullptr;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // The last line may lack an LF; npos then consumes the rest of the text.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            // A repeated header continues the section already there, under its first spelling.
            // "[]" gives a section with an empty name.
            current = &sectionFor(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        if (current == nullptr) continue;  // lines before the first section belong to none
        const std::size_t eq = line.find('=');
        // Lines without '=' are dropped. Only the first '=' splits, so a value may contain further
        // '=' signs.
        if (eq == std::string_view::npos) continue;
        // Duplicate keys are all kept; Value and WriteString act on the first one.
        current->entries.push_back({std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1)))});
    }
}

bool IniDocument::ReadFile(std::string* errorText) {
    sections_.clear();
    sectionIndex_.clear();
    std::error_code ec;
    // A file that does not exist, or whose existence cannot be checked, gives an empty document
    // and true.
    if (!std::filesystem::exists(fileName_, ec)) return true;
    std::ifstream in(fileName_, std::ios::binary);
    if (!in) {
        if (errorText) *errorText = "Cannot read " + fileName_;
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // Only a stream error counts as a read failure. The whole content is decoded before parsing.
    if (in.bad()) {
        if (errorText) *errorText = "Cannot read " + fileName_;
        return false;
    }
    Parse(DecodeUtf8OrWindows1252(content.str()));
    return true;
}

std::string IniDocument::ToText() const {
    std::string out;
    for (const Section& s : sections_) {
        out += '[';
        out += s.name;
        out += "]\r\n";
        for (const Entry& e : s.entries) {
            out += e.key;
            out += '=';
            out += e.value;
            out += "\r\n";
        }
        // The empty line after each section also ends the text, so a non-empty document ends with
        // two line breaks.
        out += "\r\n";
    }
    return out;
}

bool IniDocument::UpdateFile(std::string* errorText) const {
    // A document bound to no file has nowhere to go, and that counts as success.
    if (fileName_.empty()) return true;
    const std::string text = ToText();
    try {
        TReplacingFile file(fileName_);
        file.Write(text.data(), text.size());
        // Commit follows the complete write. Only TReplacingFile::Error is turned into false here.
        file.Commit();
        return true;
    } catch (const TReplacingFile::Error& e) {
        if (errorText) *errorText = "Cannot write " + fileName_ + ": " + e.code().message();
        return false;
    }
}

const IniDocument::Section* IniDocument::findSection(std::string_view name) const {
    const auto found = sectionIndex_.find(foldedCase(name));
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

IniDocument::Section& IniDocument::sectionFor(std::string_view name) {
    // The new section's index is the current size, so the index and sections_ stay in step. A
    // returned reference becomes invalid when the next section is added; Parse takes current again
    // at each header.
    const auto [at, added] = sectionIndex_.try_emplace(foldedCase(name), sections_.size());
    if (added) sections_.push_back({std::string(name), {}});
    return sections_[at->second];
}

void IniDocument::reindex() {
    sectionIndex_.clear();
    // Positions shift after a removal, so the whole index is rebuilt; try_emplace keeps the first
    // of any same-named sections.
    for (std::size_t i = 0; i < sections_.size(); ++i) sectionIndex_.try_emplace(foldedCase(sections_[i].name), i);
}

bool IniDocument::SectionExists(std::string_view section) const { return findSection(section) != nullptr; }

bool IniDocument::ValueExists(std::string_view section, std::string_view key) const {
    return Value(section, key).has_value();
}

std::vector<std::string> IniDocument::Sections() const {
    std::vector<std::string> names;
    for (const Section& s : sections_) names.push_back(s.name);
    return names;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries) keys.push_back(e.key);
    return keys;
}

void IniDocument::EraseSection(std::string_view section) {
    // reindex runs only when a section was really removed.
    if (std::erase_if(sections_, [&](const Section& s) { return equalsNoCase(s.name, section); }) > 0) reindex();
}

void IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    // Only entries change, so section positions and the index stay valid. A section left with no
    // keys stays in the document.
    const auto found = sectionIndex_.find(foldedCase(section));
    if (found != sectionIndex_.end())
        std::erase_if(sections_[found->second].entries, [&](const Entry& e) { return equalsNoCase(e.key, key); });
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            if (equalsNoCase(e.key, key)) return e.value;
    return std::nullopt;
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    const auto v = Value(section, key);
    return v ? *v : std::string(defaultValue);
}

std::int32_t IniDocument::ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
    const auto v = Value(section, key);
    if (!v) return defaultValue;
    // A value that is not a whole integer, such as "abc" or "3.5", gives the default.
    return ParseInteger(*v).value_or(defaultValue);
}

double IniDocument::ReadFloat(std::string_view section, std::string_view key, double defaultValue) const {
    const auto v = Value(section, key);
    if (!v) return defaultValue;
    return ParseFloatEitherSeparator(*v).value_or(defaultValue);
}

bool IniDocument::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    const auto v = Value(section, key);
    if (!v) return defaultValue;
    const auto i = ParseInteger(*v);
    // "2" reads as true, "0" as false, and "yes" as the default.
    return i ? *i != 0 : defaultValue;
}

void IniDocument::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Section& s = sectionFor(section);
    for (Entry& e : s.entries) {
        if (equalsNoCase(e.key, key)) {
            // A matching key keeps its original spelling; only its value is replaced.
            e.value = oneLine(value);
            return;
        }
    }
    // sectionFor has already created the section when it was missing, so a new key always has a
    // place.
    s.entries.push_back({oneLine(key), oneLine(value)});
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniDocument::WriteFloat(std::string_view section, std::string_view key, double value) {
    // The point is fixed regardless of FormatSettings, and ReadFloat accepts it alongside a comma.
    WriteString(section, key, FormatFloatGeneral(value, '.'));
}

void IniDocument::WriteBool(std::string_view section, std::string_view key, bool value) {
    // "1" and "0" read back through ReadBool's integer rule.
    WriteString(section, key, value ? "1" : "0");
}

}  // namespace ergolux
