#pragma once
// An ini text in memory: sections of "Key=Value" lines, kept in the order they were read or
// written, looked up without regard to case. It reads CR LF and LF texts and writes CR LF, each
// section followed by an empty line. Numbers are always written with a decimal point, and read
// with either a point or a comma, so that a file reads back as it was written whatever the
// application's current number format is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ergolux {

class IniDocument {
public:
    IniDocument() = default;
    // A document bound to a file: UpdateFile() writes it there. The file is not read here.
    explicit IniDocument(std::string fileName) : fileName_(std::move(fileName)) {}

    // Replaces the content by the parsed text (UTF-8; CR LF or LF line ends).
    void Parse(std::string_view text);
    // Reads the bound file; a missing file gives an empty document and true. False with a
    // reason when the file exists but cannot be read.
    bool ReadFile(std::string* errorText = nullptr);
    // The whole document as text: CR LF line ends, an empty line after each section.
    std::string ToText() const;
    // Writes ToText() to the bound file (beside it first, renamed over it when complete). True
    // without doing anything when the document is bound to no file.
    bool UpdateFile(std::string* errorText = nullptr) const;
    const std::string& FileName() const { return fileName_; }

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // A value that does not convert gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;
    // True for any integer other than 0.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Line breaks inside a value would start new lines in the file: they are written as spaces.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
    // General format, up to 15 significant digits, decimal point.
    void WriteFloat(std::string_view section, std::string_view key, double value);
    // "1" or "0".
    void WriteBool(std::string_view section, std::string_view key, bool value);

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* findSection(std::string_view name) const;
    Section& sectionFor(std::string_view name);

    void reindex();

    std::string fileName_;
    std::vector<Section> sections_;
    // Section names folded to lower case, to their place in sections_: reading a text of many
    // sections stays linear in its size.
    std::unordered_map<std::string, std::size_t> sectionIndex_;
};

// Number texts shared by the ini files and the measurement file.
// Formats like the general float format: up to 15 significant digits, fixed notation unless the
// exponent calls for "1.5E-7" / "1E15", the given decimal separator.
std::string FormatFloatGeneral(double value, char decimalSeparator = '.');
// Parses a whole decimal number (surrounding blanks allowed) with either '.' or ',' as the
// decimal separator; nullopt when it does not convert.
std::optional<double> ParseFloatEitherSeparator(std::string_view text);
// Parses a whole decimal 32-bit integer (surrounding blanks allowed).
std::optional<std::int32_t> ParseInteger(std::string_view text);

// Text written by Windows programs: UTF-8 when the bytes are valid UTF-8, else Windows-1252,
// returned as UTF-8.
std::string DecodeUtf8OrWindows1252(std::string_view bytes);

}  // namespace ergolux
