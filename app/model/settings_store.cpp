/*
 * Loads and saves the program's settings as an ini file in the data folder, with a company logo
 * file beside it. Load moves an older settings file into place when none exists, reads the file
 * with a size limit, and renames binary or non-ini text aside with a time stamp. It then parses
 * the text and sets every field, taking a default-constructed store's value for each missing key.
 * The parsed document is kept, so that Save can write back keys this code does not know after the
 * ones it does. Save then writes the logo, and two flags decide whether the logo file is written,
 * deleted or left alone.
 */
#include "model/settings_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "data/ini_document.h"
#include "data/replacing_file.h"
#include "diagnostics/error_handler.h"

namespace ergolux {

namespace {

namespace fs = std::filesystem;

// Names this class in every log entry written here.
constexpr const char* kProcess = "TSettingsStore";
constexpr int kCannotReadData = 4;   // "Cannot read data from file: "
constexpr int kErrorWriting = 8;     // "Error writing to file."
// A settings file is a few kilobytes; anything near this size is not one.
constexpr std::uintmax_t kMaxSettingsBytes = 16u << 20;

// Section names shared by loadFrom and writeTo; a key written under one string and read under
// another would read back as its default.
constexpr const char* kView = "View";
constexpr const char* kGeneral = "General";
constexpr const char* kChart = "Chart";
constexpr const char* kCursors = "Predefined Cursors";
constexpr const char* kChartExport = "Chart Export";
constexpr const char* kAnalog = "Analog Display";

// Lower bounds applied only when loading; writeTo stores the fields as they are.
constexpr std::int32_t kMinTreePanelHeight = 140;
constexpr std::int32_t kMinPropertyWindowHeight = 460;
constexpr std::int32_t kMinPropertyWindowWidth = 430;
// Fallback for "StdDev Average Range" when the key is missing; the value goes through
// SetStdDevAverageRange.
constexpr std::int32_t kDefaultStdDevAverageRange = 100;

// Reads a whole file. nullopt with a reason when it exists but cannot be read; an empty text
// when it does not exist.
std::optional<std::string> ReadWholeFile(const fs::path& path, std::uintmax_t maxBytes, std::string& reason) {
    std::error_code ec;
    // A missing file is no error: it reads as an empty text, which parses into all defaults.
    if (!fs::exists(path, ec)) return std::string();
    // The size is checked before reading, so an oversized file is never pulled into memory.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        reason = "cannot read its size: " + ec.message();
        return std::nullopt;
    }
    if (size > maxBytes) {
        reason = "it is " + std::to_string(size) + " bytes long";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in) content << in.rdbuf();
    // A file that cannot be opened leaves the stream failed, which also ends here.
    if (!in || in.bad()) {
        reason = "it cannot be read";
        return std::nullopt;
    }
    return content.str();
}

// Why a text is no ini file, or nullopt when it is one: binary content, or a line that is neither
// blank, a comment, a section header nor a key with a value inside a section.
std::optional<std::string> CorruptionReason(std::string_view text) {
    // A single NUL byte anywhere marks the text as binary, before any line is looked at.
    if (text.find('\0') != std::string_view::npos) return "it holds binary data";
    bool inSection = false;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still checked.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        // Any trimmed line that begins with '[' and ends with ']' counts as a section header.
        if (line.front() == '[' && line.back() == ']') {
            inSection = true;
            continue;
        }
        if (line.find('=') == std::string_view::npos || !inSection)
            return "line " + std::to_string(lineNumber) + " is no ini line";
    }
    return std::nullopt;
}

// Local time as year, month and day, a dash, then hours, minutes and seconds; it names files kept
// aside, so it holds no separator that could make folders.
std::string LocalStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

// The folder above a program folder ("…/Qor Taviron/Ergolux" -> "…/Qor Taviron").
fs::path ParentFolder(const std::string& folder) {
    fs::path p(folder);
    // "a/b/" has an empty filename, so its parent_path "a/b" is taken first and the result is "a",
    // the same as for "a/b".
    if (!p.has_filename()) p = p.parent_path();  // a trailing '/'
    return p.parent_path();
}

// The callers wrap this in try blocks and treat an exception from it as a failed write.
void WriteBytes(const fs::path& path, const void* data, std::size_t size) {
    TReplacingFile file(path.string());
    file.Write(data, size);
    file.Commit();
}

}  // namespace

// Touches no disk: loadFrom builds stores with empty folders only to read their default fields.
TSettingsStore::TSettingsStore(TSettingsFolders folders) : folders_(std::move(folders)) {
    // Until a file says otherwise, the default record is what an empty file reads as.
    const IniDocument empty;
    DefaultInformation.LoadFromIni(&empty);
}

TSettingsStore::~TSettingsStore() = default;

std::string TSettingsStore::SettingsFilePath() const {
    return (fs::path(folders_.dataFolder) / SettingsFileName).string();
}

std::string TSettingsStore::LogoFilePath() const {
    return (fs::path(folders_.dataFolder) / LogoFileName).string();
}

void TSettingsStore::SetCompanyLogo(std::vector<std::byte> bytes) {
    companyLogo_ = std::move(bytes);
    logoChanged_ = true;
}

// ExportQuality is a percentage of 1024 by 768, rounded to the nearest pixel: 75 gives 768 by 576;
// 33 gives 337.92 and 253.44, so 338 by 253.
std::pair<std::int32_t, std::int32_t> TSettingsStore::GetExportSize() const {
    const auto scaled = [this](double full) {
        return static_cast<std::int32_t>(std::nearbyint(ExportQuality * full / 100.0));
    };
    return {scaled(1024.0), scaled(768.0)};
}

void TSettingsStore::Load() {
    // Cleared so that it names only a file kept aside by this load.
    corruptKeptAs_.clear();
    loaded_ = std::make_unique<IniDocument>();
    try {
        std::error_code ec;
        // Migration runs only while the data folder has no settings file.
        if (!fs::exists(SettingsFilePath(), ec)) MigrateSettings();
        fs::create_directories(folders_.dataFolder, ec);

        std::string reason;
        std::optional<std::string> text = ReadWholeFile(SettingsFilePath(), kMaxSettingsBytes, reason);
        if (text) {
            if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);  // a byte-order mark some editors add
            if (const auto why = CorruptionReason(*text)) {
                reason = *why;
                text.reset();
            }
        }
        // An unreadable file and a corrupt one take the same path: renamed aside, then an empty
        // text is parsed, so every setting takes its default.
        if (!text) {
            keepCorruptFile(reason);
            text = std::string();
        }
        loaded_->Parse(DecodeUtf8OrWindows1252(*text));
    } catch (const std::exception& e) {
        ErrorHandler().LogError(rmLogOnly, kProcess, kCannotReadData, "<" + SettingsFilePath() + ">", e.what());
        loaded_ = std::make_unique<IniDocument>();
    }
    // Outside the try block: both always run, even after an exception above.
    loadFrom(*loaded_);
    loadLogo();
}

void TSettingsStore::keepCorruptFile(const std::string& reason) {
    const std::string path = SettingsFilePath();
    std::string kept = path + ".corrupt-" + LocalStamp();
    std::error_code ec;
    // A second corrupt file within the same second gets "-2", then "-3" and so on; the stamp is
    // taken again on each try.
    for (int n = 2; fs::exists(kept, ec); ++n) kept = path + ".corrupt-" + LocalStamp() + "-" + std::to_string(n);
    fs::rename(path, kept, ec);
    // When the rename fails the file stays where it was and corruptKeptAs_ stays empty.
    if (ec) {
        ErrorHandler().LogError(rmLogOnly, kProcess, kCannotReadData, "<" + path + ">",
                                reason + "; defaults used; it could not be kept aside: " + ec.message());
        return;
    }
    corruptKeptAs_ = kept;
    ErrorHandler().LogError(rmLogOnly, kProcess, kCannotReadData, "<" + path + ">",
                            reason + "; defaults used; the file is kept as <" + kept + ">");
}

// Every field is assigned, so a missing key resets a value from an earlier load to its default
// instead of keeping it.
void TSettingsStore::loadFrom(const IniDocument& ini) {
    const TSettingsStore defaults(TSettingsFolders{});

    ChartMode = ini.ReadBool(kView, "Chart Mode", defaults.ChartMode);
    ChartModeWidth = ini.ReadInteger(kView, "Chart Mode Width", defaults.ChartModeWidth);
    ChartModeHeight = ini.ReadInteger(kView, "Chart Mode Height", defaults.ChartModeHeight);
    WindowTop = ini.ReadInteger(kView, "Window Top", defaults.WindowTop);
    WindowLeft = ini.ReadInteger(kView, "Window Left", defaults.WindowLeft);
    Maximized = ini.ReadBool(kView, "Maximized", defaults.Maximized);
    // Example: a stored height of 100 reads as 140; a missing key gives the default, which is also
    // held to at least 140.
    TreePanelHeight = std::max(ini.ReadInteger(kView, "TreePanelHeight", defaults.TreePanelHeight), kMinTreePanelHeight);
    PropertyWindowHeight = std::max(ini.ReadInteger(kView, "PropertyWindowHeight", defaults.PropertyWindowHeight),
                                    kMinPropertyWindowHeight);
    PropertyWindowWidth = std::max(ini.ReadInteger(kView, "PropertyWindowWidth", defaults.PropertyWindowWidth),
                                   kMinPropertyWindowWidth);

    // The averaging buffer has sizes for 0..3 only; other stored values go to the nearest.
    AverageCountIndex = static_cast<std::uint8_t>(
        std::clamp(ini.ReadInteger(kGeneral, "NumberOfAvgValues", defaults.AverageCountIndex), 0, 3));
    AutoSaveInterval = ini.ReadInteger(kGeneral, "AutoSaveInterval", defaults.AutoSaveInterval);
    OpenSaveDialogOnFinish = ini.ReadBool(kGeneral, "OpenSaveDialogOnFinish", defaults.OpenSaveDialogOnFinish);
    FilenameTemplate = ini.ReadString(kGeneral, "Filename Template", defaults.FilenameTemplate);
    OpenFromFolderFolder = ini.ReadString(kGeneral, "OpenFromFolderFolder", defaults.OpenFromFolderFolder);
    LastUsedPattern = ini.ReadString(kGeneral, "LastUsedPattern", defaults.LastUsedPattern);

    TimeBasedScaling = ini.ReadBool(kChart, "Time Based Scaling", defaults.TimeBasedScaling);
    AverageRange = ini.ReadInteger(kChart, "Average Range", defaults.AverageRange);
    SetStdDevAverageRange(ini.ReadInteger(kChart, "StdDev Average Range", kDefaultStdDevAverageRange));
    ShowLegend = ini.ReadBool(kChart, "ShowLegend", defaults.ShowLegend);

    // Keys are numbered from 1: index 0 is read from "Start 1".
    for (std::size_t i = 0; i < PredefinedCursorStart.size(); ++i)
        PredefinedCursorStart[i] =
            ini.ReadInteger(kCursors, "Start " + std::to_string(i + 1), defaults.PredefinedCursorStart[i]);
    for (std::size_t i = 0; i < PredefinedCursorEnd.size(); ++i)
        PredefinedCursorEnd[i] =
            ini.ReadInteger(kCursors, "End " + std::to_string(i + 1), defaults.PredefinedCursorEnd[i]);

    ExportQuality = ini.ReadInteger(kChartExport, "Quality", defaults.ExportQuality);

    // The default information reads its own keys from the same document.
    DefaultInformation.LoadFromIni(&ini);

    AnalogAutoScale = ini.ReadBool(kAnalog, "AutoScale", defaults.AnalogAutoScale);
    AnalogMinValue = ini.ReadInteger(kAnalog, "MinValue", defaults.AnalogMinValue);
    AnalogMaxValue = ini.ReadInteger(kAnalog, "MaxValue", defaults.AnalogMaxValue);
    AnalogNumberOfMainTicks = ini.ReadInteger(kAnalog, "NumberofMainTicks", defaults.AnalogNumberOfMainTicks);
}

// Must stay the mirror of loadFrom, key by key, or a saved value would be lost at the next load.
void TSettingsStore::writeTo(IniDocument& ini) const {
    ini.WriteBool(kView, "Chart Mode", ChartMode);
    ini.WriteInteger(kView, "Chart Mode Width", ChartModeWidth);
    ini.WriteInteger(kView, "Chart Mode Height", ChartModeHeight);
    ini.WriteInteger(kView, "Window Top", WindowTop);
    ini.WriteInteger(kView, "Window Left", WindowLeft);
    ini.WriteBool(kView, "Maximized", Maximized);
    ini.WriteInteger(kView, "TreePanelHeight", TreePanelHeight);
    ini.WriteInteger(kView, "PropertyWindowHeight", PropertyWindowHeight);
    ini.WriteInteger(kView, "PropertyWindowWidth", PropertyWindowWidth);

    ini.WriteInteger(kGeneral, "NumberOfAvgValues", AverageCountIndex);
    ini.WriteInteger(kGeneral, "AutoSaveInterval", AutoSaveInterval);
    ini.WriteBool(kGeneral, "OpenSaveDialogOnFinish", OpenSaveDialogOnFinish);
    ini.WriteString(kGeneral, "Filename Template", FilenameTemplate);
    ini.WriteString(kGeneral, "OpenFromFolderFolder", OpenFromFolderFolder);
    ini.WriteString(kGeneral, "LastUsedPattern", LastUsedPattern);

    ini.WriteBool(kChart, "Time Based Scaling", TimeBasedScaling);
    ini.WriteInteger(kChart, "Average Range", AverageRange);
    ini.WriteInteger(kChart, "StdDev Average Range", stdDevAverageRange_);
    ini.WriteBool(kChart, "ShowLegend", ShowLegend);

    for (std::size_t i = 0; i < PredefinedCursorStart.size(); ++i)
        ini.WriteInteger(kCursors, "Start " + std::to_string(i + 1), PredefinedCursorStart[i]);
    for (std::size_t i = 0; i < PredefinedCursorEnd.size(); ++i)
        ini.WriteInteger(kCursors, "End " + std::to_string(i + 1), PredefinedCursorEnd[i]);

    ini.WriteInteger(kChartExport, "Quality", ExportQuality);

    DefaultInformation.SaveToIni(&ini);  // the document is bound to no file: nothing is flushed yet

    ini.WriteBool(kAnalog, "AutoScale", AnalogAutoScale);
    ini.WriteInteger(kAnalog, "MinValue", AnalogMinValue);
    ini.WriteInteger(kAnalog, "MaxValue", AnalogMaxValue);
    ini.WriteInteger(kAnalog, "NumberofMainTicks", AnalogNumberOfMainTicks);
}

bool TSettingsStore::Save(std::string* errorText) {
    std::string error;
    try {
        IniDocument content;
        writeTo(content);
        // What a newer version or a hand edit added is kept, after everything we know.
        if (loaded_) {
            for (const std::string& section : loaded_->Sections())
                for (const std::string& key : loaded_->Keys(section))
                    if (!content.ValueExists(section, key))
                        content.WriteString(section, key, loaded_->ReadString(section, key, ""));
        }
        std::error_code ec;
        fs::create_directories(folders_.dataFolder, ec);
        // The document is built in memory first and bound to the file only here, so nothing
        // reaches the disk before UpdateFile.
        IniDocument file(SettingsFilePath());
        file.Parse(content.ToText());
        std::string reason;
        if (!file.UpdateFile(&reason)) {
            // With no reason given, the error names the file.
            error = reason.empty() ? "Cannot write <" + SettingsFilePath() + ">" : reason;
            ErrorHandler().LogError(rmLogOnly, kProcess, kErrorWriting, "<" + SettingsFilePath() + ">", reason);
        }
    } catch (const std::exception& e) {
        error = e.what();
        ErrorHandler().LogError(rmLogOnly, kProcess, kErrorWriting, "<" + SettingsFilePath() + ">", e.what());
    }
    std::string logoError;
    // The logo is saved even when the settings failed; the settings error then takes precedence in
    // errorText.
    if (!saveLogo(logoError) && error.empty()) error = logoError;
    if (errorText) *errorText = error;
    // True only when both the settings and the logo were written.
    return error.empty();
}

void TSettingsStore::loadLogo() {
    // The flags are reset on each load, so a change set earlier is dropped.
    companyLogo_.clear();
    logoChanged_ = false;
    logoLoadFailed_ = false;
    std::string reason;
    // A missing logo file reads as an empty logo with no failure; one over MaxLogoBytes or
    // unreadable counts as failed.
    const std::optional<std::string> bytes = ReadWholeFile(LogoFilePath(), MaxLogoBytes, reason);
    if (!bytes) {
        // Left where it is: an empty logo must not delete a file we merely could not read.
        logoLoadFailed_ = true;
        ErrorHandler().LogError(rmLogOnly, kProcess, kCannotReadData, "<" + LogoFilePath() + ">", reason);
        return;
    }
    const auto* p = reinterpret_cast<const std::byte*>(bytes->data());
    companyLogo_.assign(p, p + bytes->size());
}

// A logo is written only when it changed or its file is missing. An empty logo deletes the file
// unless the load failed and nothing was set since, so a file that merely could not be read is
// left alone.
bool TSettingsStore::saveLogo(std::string& errorText) {
    const fs::path path = LogoFilePath();
    std::error_code ec;
    try {
        if (!companyLogo_.empty()) {
            if (logoChanged_ || !fs::exists(path, ec)) WriteBytes(path, companyLogo_.data(), companyLogo_.size());
        } else if (!logoLoadFailed_ || logoChanged_) {
            // Removing an absent file reports no error, so an empty logo with no file succeeds.
            fs::remove(path, ec);
            if (ec) throw fs::filesystem_error("Cannot delete", path, ec);
        }
        // Reached only on success: after a failed write logoChanged_ stays set and the next Save
        // tries again.
        logoChanged_ = false;
        return true;
    } catch (const std::exception& e) {
        errorText = e.what();
        ErrorHandler().LogError(rmLogOnly, kProcess, kErrorWriting, "<" + path.string() + ">", e.what());
        return false;
    }
}

void TSettingsStore::MigrateSettings() {
    std::vector<fs::path> candidates;
    // Candidates in order: beside the roaming folder, then in its "Ergolux" folder, then the same
    // two for the common folder; the first regular file found is the only one moved.
    for (const std::string* folder : {&folders_.roamingFolder, &folders_.commonFolder}) {
        if (folder->empty()) continue;
        const fs::path parent = ParentFolder(*folder);
        candidates.push_back(parent / SettingsFileName);
        candidates.push_back(parent / "Ergolux" / SettingsFileName);
    }
    const fs::path target = SettingsFilePath();
    std::error_code ec;
    for (const fs::path& candidate : candidates) {
        if (!fs::is_regular_file(candidate, ec)) continue;
        // The old place may be the new one (XDG folders pointed at one place): nothing to move,
        // and deleting the "source" would delete the settings.
        if (fs::exists(target, ec) && fs::equivalent(candidate, target, ec)) return;
        std::string reason;
        const std::optional<std::string> text = ReadWholeFile(candidate, kMaxSettingsBytes, reason);
        // An unreadable old file is left in place and nothing else is tried.
        if (!text) return;  // the old file stays, the program starts with defaults
        try {
            fs::create_directories(folders_.dataFolder);
            WriteBytes(target, text->data(), text->size());
        } catch (const std::exception& e) {
            ErrorHandler().LogError(rmLogOnly, kProcess, kErrorWriting, "<" + target.string() + ">", e.what());
            return;
        }
        // The source is removed only after the copy is written; a failed removal leaves it, and
        // with the target now present no further migration runs.
        fs::remove(candidate, ec);
        char step[64];
        // Padded to 30 characters like the step names in the other log lines.
        std::snprintf(step, sizeof step, "%-30s", "Settings migrated from");
        ErrorHandler().LogInformation(rmLogOnly, kProcess, std::string(step) + " <" + candidate.string() + ">");
        return;
    }
}

}  // namespace ergolux
