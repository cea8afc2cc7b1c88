#include "settings/settings_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "data/ini_document.h"
#include "data/replacing_file.h"
#include "diagnostics/error_handler.h"

namespace ergolux {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProcess = "TSettingsStore";
constexpr int kCannotReadData = 4;  // "Cannot read data from file: "
constexpr int kErrorWriting = 8;    // "Error writing to file."
// A settings file is a few kilobytes; anything near this size is not one.
constexpr std::uintmax_t kMaxSettingsBytes = 16u << 20;

constexpr const char* kView = "View";
constexpr const char* kGeneral = "General";
constexpr const char* kChart = "Chart";
constexpr const char* kCursors = "Predefined Cursors";
constexpr const char* kChartExport = "Chart Export";
constexpr const char* kMeasurementInfo = "MeasurementInfo";
constexpr const char* kAnalog = "Analog Display";
constexpr const char* kRecent = "Recent Files";

constexpr std::int32_t kMinTreePanelHeight = 140;
constexpr std::int32_t kMinPropertyWindowHeight = 460;
constexpr std::int32_t kMinPropertyWindowWidth = 430;

// Reads a whole file. nullopt with a reason when it exists but cannot be read; an empty text
// when it does not exist.
std::optional<std::string> ReadWholeFile(const fs::path& path, std::uintmax_t maxBytes, std::string& reason) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::string();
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
    if (!in || in.bad()) {
        reason = "it cannot be read";
        return std::nullopt;
    }
    return content.str();
}

// Why a text is no ini file, or nullopt when it is one: binary content, or a line that is neither
// blank, a comment, a section header nor a key with a value inside a section.
std::optional<std::string> CorruptionReason(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return "it holds binary data";
    bool inSection = false;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            inSection = true;
            continue;
        }
        if (line.find('=') == std::string_view::npos || !inSection)
            return "line " + std::to_string(lineNumber) + " is no ini line";
    }
    return std::nullopt;
}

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
    if (!p.has_filename()) p = p.parent_path();  // a trailing '/'
    return p.parent_path();
}

void WriteBytes(const fs::path& path, const void* data, std::size_t size) {
    TReplacingFile file(path.string());
    file.Write(data, size);
    file.Commit();
}

}  // namespace

TSettingsStore::TSettingsStore(TSettingsFolders folders) : folders_(std::move(folders)) {
    // Until a file says otherwise, the default record is what an empty file reads as.
    const IniDocument empty;
    DefaultInformation.LoadFromIni(&empty);
}

TSettingsStore::~TSettingsStore() = default;

std::string TSettingsStore::SettingsFilePath() const {
    return (fs::path(folders_.dataFolder) / SettingsFileName).string();
}

std::string TSettingsStore::LogoFilePath() const { return (fs::path(folders_.dataFolder) / LogoFileName).string(); }

void TSettingsStore::SetCompanyLogo(std::vector<std::byte> bytes) {
    companyLogo_ = std::move(bytes);
    logoChanged_ = true;
}

std::pair<std::int32_t, std::int32_t> TSettingsStore::GetExportSize() const {
    const auto scaled = [this](double full) {
        return static_cast<std::int32_t>(std::nearbyint(ExportQuality * full / 100.0));
    };
    return {scaled(1024.0), scaled(768.0)};
}

void TSettingsStore::Load() {
    corruptKeptAs_.clear();
    loaded_ = std::make_unique<IniDocument>();
    try {
        std::error_code ec;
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
        if (!text) {
            keepCorruptFile(reason);
            text = std::string();
        }
        loaded_->Parse(DecodeUtf8OrWindows1252(*text));
    } catch (const std::exception& e) {
        ErrorHandler().LogError(rmLogOnly, kProcess, kCannotReadData, "<" + SettingsFilePath() + ">", e.what());
        loaded_ = std::make_unique<IniDocument>();
    }
    loadFrom(*loaded_);
    loadLogo();
}

void TSettingsStore::keepCorruptFile(const std::string& reason) {
    const std::string path = SettingsFilePath();
    std::string kept = path + ".corrupt-" + LocalStamp();
    std::error_code ec;
    for (int n = 2; fs::exists(kept, ec); ++n) kept = path + ".corrupt-" + LocalStamp() + "-" + std::to_string(n);
    fs::rename(path, kept, ec);
    if (ec) {
        ErrorHandler().LogError(rmLogOnly, kProcess, kCannotReadData, "<" + path + ">",
                                reason + "; defaults used; it could not be kept aside: " + ec.message());
        return;
    }
    corruptKeptAs_ = kept;
    ErrorHandler().LogError(rmLogOnly, kProcess, kCannotReadData, "<" + path + ">",
                            reason + "; defaults used; the file is kept as <" + kept + ">");
}

// One key of the settings file. Loading and saving both walk the one table below, in the file's
// order, so a key cannot be written without being read back, nor get its default or its limits in
// one direction only. The defaults are the members' initial values (read from a fresh store).
struct TSettingsStore::Setting {
    using Store = TSettingsStore;
    using Cursors = std::array<std::int32_t, 6>;
    using Recent = std::array<std::string, RecentFileCount>;
    // The member that holds the value; its type says how it is written: bool as "1"/"0", the
    // integers in decimal, strings as they are. The measurement information record reads and
    // writes its own section.
    using Field = std::variant<bool Store::*, std::int32_t Store::*, std::uint8_t Store::*, std::string Store::*,
                               Cursors Store::*, Recent Store::*, TMeasurementInformation Store::*, double Store::*>;

    const char* section;
    std::string key;
    Field field;
    std::size_t index = 0;  // the element of an array member
    // Limits applied on loading (integers only); a value outside is brought to the nearest.
    std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
    std::int32_t maximum = std::numeric_limits<std::int32_t>::max();
    bool omitWhenEmpty = false;  // an empty string is not written (unused list entries)

    static const std::vector<Setting>& Table();
    // A key of the table (also one left unwritten, such as an unused list entry).
    static bool Known(const std::string& section, const std::string& key) {
        for (const Setting& s : Table())
            if (s.section == section && s.key == key) return true;
        return false;
    }

    // The value the field names in a store (the element, for an array member).
    template <class S, class Member>
    auto& In(S& store, Member member) const {
        if constexpr (std::is_same_v<Member, Cursors Store::*> || std::is_same_v<Member, Recent Store::*>)
            return (store.*member)[index];
        else
            return store.*member;
    }

    void Load(const IniDocument& ini, Store& store, const Store& defaults) const {
        std::visit(
            [&](auto member) {
                auto& value = In(store, member);
                const auto& fallback = In(defaults, member);
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, TMeasurementInformation>) {
                    value.LoadFromIni(&ini);
                } else if constexpr (std::is_same_v<T, bool>) {
                    value = ini.ReadBool(section, key, fallback);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    value = ini.ReadString(section, key, fallback);
                } else if constexpr (std::is_same_v<T, double>) {
                    const double read = ini.ReadFloat(section, key, fallback);
                    value = std::isfinite(read) ? std::clamp<double>(read, minimum, maximum) : fallback;
                } else {
                    // The type's own range bounds the limits, so a byte never wraps.
                    const std::int32_t low = std::max<std::int32_t>(minimum, std::numeric_limits<T>::min());
                    const std::int32_t high = std::min<std::int32_t>(maximum, std::numeric_limits<T>::max());
                    value = static_cast<T>(std::clamp(ini.ReadInteger(section, key, fallback), low, high));
                }
            },
            field);
    }

    void Save(IniDocument& ini, const Store& store) const {
        std::visit(
            [&](auto member) {
                const auto& value = In(store, member);
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, TMeasurementInformation>) {
                    value.SaveToIni(&ini);  // the document is bound to no file: nothing is flushed yet
                } else if constexpr (std::is_same_v<T, bool>) {
                    ini.WriteBool(section, key, value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    if (!(omitWhenEmpty && value.empty())) ini.WriteString(section, key, value);
                } else if constexpr (std::is_same_v<T, double>) {
                    ini.WriteFloat(section, key, value);
                } else {
                    ini.WriteInteger(section, key, value);
                }
            },
            field);
    }
};

const std::vector<TSettingsStore::Setting>& TSettingsStore::Setting::Table() {
    static const std::vector<Setting> table = [] {
        using S = TSettingsStore;
        std::vector<Setting> t = {
            {kView, "Chart Mode", &S::ChartMode},
            {kView, "Chart Mode Width", &S::ChartModeWidth},
            {kView, "Chart Mode Height", &S::ChartModeHeight},
            {kView, "Window Top", &S::WindowTop},
            {kView, "Window Left", &S::WindowLeft},
            {kView, "Maximized", &S::Maximized},
            {.section = kView, .key = "TreePanelHeight", .field = &S::TreePanelHeight, .minimum = kMinTreePanelHeight},
            {.section = kView,
             .key = "PropertyWindowHeight",
             .field = &S::PropertyWindowHeight,
             .minimum = kMinPropertyWindowHeight},
            {.section = kView,
             .key = "PropertyWindowWidth",
             .field = &S::PropertyWindowWidth,
             .minimum = kMinPropertyWindowWidth},

            // The averaging buffer has sizes for 0..3 only; other stored values go to the nearest.
            {.section = kGeneral,
             .key = "NumberOfAvgValues",
             .field = &S::AverageCountIndex,
             .minimum = 0,
             .maximum = 3},
            {kGeneral, "AutoSaveInterval", &S::AutoSaveInterval},
            {kGeneral, "OpenSaveDialogOnFinish", &S::OpenSaveDialogOnFinish},
            {.section = kGeneral, .key = "EnergyTolerance", .field = &S::EnergyTolerance, .minimum = 0, .maximum = 100},
            {kGeneral, "EnergyToleranceAtLeast", &S::EnergyToleranceAtLeast},
            {kGeneral, "Filename Template", &S::FilenameTemplate},
            {kGeneral, "OpenFromFolderFolder", &S::OpenFromFolderFolder},
            {kGeneral, "LastUsedPattern", &S::LastUsedPattern},

            {kChart, "Time Based Scaling", &S::TimeBasedScaling},
            {kChart, "Average Range", &S::AverageRange},
            {.section = kChart,
             .key = "StdDev Average Range",
             .field = &S::stdDevAverageRange_,
             .minimum = MinStdDevAverageRange},
            {kChart, "ShowLegend", &S::ShowLegend},
        };
        for (std::size_t i = 0; i < std::tuple_size_v<Cursors>; ++i)
            t.push_back({kCursors, "Start " + std::to_string(i + 1), &S::PredefinedCursorStart, i});
        for (std::size_t i = 0; i < std::tuple_size_v<Cursors>; ++i)
            t.push_back({kCursors, "End " + std::to_string(i + 1), &S::PredefinedCursorEnd, i});
        t.insert(t.end(), {
                              {kChartExport, "Quality", &S::ExportQuality},
                              {kMeasurementInfo, "", &S::DefaultInformation},  // its keys are the record's own
                              {kAnalog, "AutoScale", &S::AnalogAutoScale},
                              {kAnalog, "MinValue", &S::AnalogMinValue},
                              {kAnalog, "MaxValue", &S::AnalogMaxValue},
                              {kAnalog, "NumberofMainTicks", &S::AnalogNumberOfMainTicks},
                          });
        for (std::size_t i = 0; i < RecentFileCount; ++i)
            t.push_back({.section = kRecent,
                         .key = "File" + std::to_string(i + 1),
                         .field = &S::RecentFiles,
                         .index = i,
                         .omitWhenEmpty = true});
        return t;
    }();
    return table;
}

void TSettingsStore::loadFrom(const IniDocument& ini) {
    const TSettingsStore defaults(TSettingsFolders{});
    for (const Setting& setting : Setting::Table()) setting.Load(ini, *this, defaults);
    // Gaps and repeats of a hand-edited list close up, newest first as listed.
    const auto listed = RecentFiles;
    RecentFiles = {};
    for (auto it = listed.rbegin(); it != listed.rend(); ++it)
        if (!it->empty()) AddRecentFile(*it);
}

void TSettingsStore::AddRecentFile(const std::string& path) {
    if (path.empty()) return;
    RemoveRecentFile(path);
    std::move_backward(RecentFiles.begin(), RecentFiles.end() - 1, RecentFiles.end());
    RecentFiles.front() = path;
}

void TSettingsStore::RemoveRecentFile(const std::string& path) {
    const auto end = std::remove(RecentFiles.begin(), RecentFiles.end(), path);
    std::fill(end, RecentFiles.end(), std::string());
}

void TSettingsStore::writeTo(IniDocument& ini) const {
    for (const Setting& setting : Setting::Table()) setting.Save(ini, *this);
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
                    if (!content.ValueExists(section, key) && !Setting::Known(section, key))
                        content.WriteString(section, key, loaded_->ReadString(section, key, ""));
        }
        std::error_code ec;
        fs::create_directories(folders_.dataFolder, ec);
        IniDocument file(SettingsFilePath());
        file.Parse(content.ToText());
        std::string reason;
        if (!file.UpdateFile(&reason)) {
            error = reason.empty() ? "Cannot write <" + SettingsFilePath() + ">" : reason;
            ErrorHandler().LogError(rmLogOnly, kProcess, kErrorWriting, "<" + SettingsFilePath() + ">", reason);
        }
    } catch (const std::exception& e) {
        error = e.what();
        ErrorHandler().LogError(rmLogOnly, kProcess, kErrorWriting, "<" + SettingsFilePath() + ">", e.what());
    }
    std::string logoError;
    if (!saveLogo(logoError) && error.empty()) error = logoError;
    if (errorText) *errorText = error;
    return error.empty();
}

void TSettingsStore::loadLogo() {
    companyLogo_.clear();
    logoChanged_ = false;
    logoLoadFailed_ = false;
    std::string reason;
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

bool TSettingsStore::saveLogo(std::string& errorText) {
    const fs::path path = LogoFilePath();
    std::error_code ec;
    try {
        if (!companyLogo_.empty()) {
            if (logoChanged_ || !fs::exists(path, ec)) WriteBytes(path, companyLogo_.data(), companyLogo_.size());
        } else if (!logoLoadFailed_ || logoChanged_) {
            fs::remove(path, ec);
            if (ec) throw fs::filesystem_error("Cannot delete", path, ec);
        }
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
        if (!text) return;  // the old file stays, the program starts with defaults
        try {
            fs::create_directories(folders_.dataFolder);
            WriteBytes(target, text->data(), text->size());
        } catch (const std::exception& e) {
            ErrorHandler().LogError(rmLogOnly, kProcess, kErrorWriting, "<" + target.string() + ">", e.what());
            return;
        }
        fs::remove(candidate, ec);
        char step[64];
        std::snprintf(step, sizeof step, "%-30s", "Settings migrated from");
        ErrorHandler().LogInformation(rmLogOnly, kProcess, std::string(step) + " <" + candidate.string() + ">");
        return;
    }
}

}  // namespace ergolux
