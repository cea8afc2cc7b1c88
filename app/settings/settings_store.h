#pragma once
// The user's settings: read once from "kivSettings.ini" in the program's data folder when the
// model is created, changed in memory while the program runs, written back once when it ends.
// Besides the settings proper the file holds the default measurement information (section
// "MeasurementInfo"), the analog display's scale (section "Analog Display") and the files opened
// last (section "Recent Files", keys "File1" ... "File10", newest first); the company
// logo lives beside it as "CompanyLogo.bmp", kept here as the file's bytes.
//
// The file is replaced atomically (written beside, flushed, renamed), so a crash while saving
// leaves the old file. A file that cannot be read or is not an ini text gives the defaults and
// is kept beside as "kivSettings.ini.corrupt-<yyyymmdd-hhmmss>" (logged), never overwritten.
// Sections and keys this version does not know are written back after the known ones.
//
// Not thread-safe: the main thread owns it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/measurement_information.h"
#include "data/verdict.h"

namespace ergolux {

class IniDocument;

// Where the settings live and where earlier versions left them. The model fills it from
// SystemInfo(); tests point it at private folders.
struct TSettingsFolders {
    std::string dataFolder;     // the program's data folder (local application data)
    std::string roamingFolder;  // the roaming application-data folder of the program
    std::string commonFolder;   // the common (all users) application-data folder of the program
};

class TSettingsStore {
public:
    static constexpr const char* SettingsFileName = "kivSettings.ini";
    static constexpr const char* LogoFileName = "CompanyLogo.bmp";
    static constexpr const char* DefaultFilenameTemplate = "_<yy><mm><dd>";
    // A logo file larger than this is not loaded (and left alone on saving).
    static constexpr std::uintmax_t MaxLogoBytes = 64u << 20;

    explicit TSettingsStore(TSettingsFolders folders);
    ~TSettingsStore();
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    // --- settings, with their defaults ------------------------------------------------------
    // "View"
    bool ChartMode = true;
    std::int32_t ChartModeWidth = 850;
    std::int32_t ChartModeHeight = 700;
    std::int32_t WindowTop = 10;
    std::int32_t WindowLeft = 10;
    bool Maximized = false;
    std::int32_t TreePanelHeight = 140;       // at least 140 after loading
    std::int32_t PropertyWindowHeight = 460;  // at least 460 after loading
    std::int32_t PropertyWindowWidth = 430;   // at least 430 after loading
    // "General"
    std::uint8_t AverageCountIndex = 3;  // 0..3: 1, 2, 5 or 10 pulses averaged
    std::int32_t AutoSaveInterval = 10;  // minutes
    bool OpenSaveDialogOnFinish = true;
    // The verdict's energy tolerance: per cent of the specified energy (0..100), and whether the
    // mean must be at least the energy less that share rather than within it either way.
    double EnergyTolerance = 10.0;
    bool EnergyToleranceAtLeast = false;
    TEnergyTolerance Tolerance() const {
        return {EnergyTolerance, EnergyToleranceAtLeast ? TToleranceMode::AtLeast : TToleranceMode::Within};
    }
    // Held by the model's file-name constructor while the program runs: the model copies it in
    // after Load and back before Save.
    std::string FilenameTemplate = DefaultFilenameTemplate;
    std::string OpenFromFolderFolder;
    std::string LastUsedPattern;
    // "Chart"
    bool TimeBasedScaling = true;
    std::int32_t AverageRange = 100;
    bool ShowLegend = false;
    // The options' chart switches kept for the run only (never written to the file): a moving
    // average instead of block averages, and drawing every point (the chart draws every pixel of
    // the full line in any case).
    bool MovingAverage = false;
    bool AlwaysDrawAllPoints = false;
    // "Predefined Cursors": index 0..5 holds range 1..6.
    std::array<std::int32_t, 6> PredefinedCursorStart{100, 300, 500, 700, 900, 1100};
    std::array<std::int32_t, 6> PredefinedCursorEnd{200, 400, 600, 800, 1000, 1200};
    // "Chart Export"
    std::int32_t ExportQuality = 100;  // per cent of 1024 x 768
    // "MeasurementInfo": the record copied into every new measurement.
    TMeasurementInformation DefaultInformation;
    // "Analog Display"
    bool AnalogAutoScale = true;
    std::int32_t AnalogMinValue = 0;
    std::int32_t AnalogMaxValue = 250;
    std::int32_t AnalogNumberOfMainTicks = 10;
    // "Recent Files": the measurement files opened or saved last, newest first; the used entries
    // come first, the rest are empty.
    static constexpr std::size_t RecentFileCount = 10;
    std::array<std::string, RecentFileCount> RecentFiles;
    // Puts path at the front (moving it there when it is listed already); the oldest drops out.
    void AddRecentFile(const std::string& path);
    void RemoveRecentFile(const std::string& path);

    // "StdDev Average Range": values below 2 become 2.
    static constexpr std::int32_t MinStdDevAverageRange = 2;
    std::int32_t StdDevAverageRange() const { return stdDevAverageRange_; }
    void SetStdDevAverageRange(std::int32_t value) {
        stdDevAverageRange_ = value < MinStdDevAverageRange ? MinStdDevAverageRange : value;
    }

    // The company logo: the bytes of "CompanyLogo.bmp"; empty when there is none.
    const std::vector<std::byte>& CompanyLogo() const { return companyLogo_; }
    void SetCompanyLogo(std::vector<std::byte> bytes);

    // --- operations -------------------------------------------------------------------------
    // Migrates a settings file of an earlier version when there is none yet, makes sure the data
    // folder exists, then reads every setting (missing or unreadable values keep their defaults,
    // the limits applied) and the company logo. Never throws.
    void Load();
    // Writes every setting in the fixed order, section by section, then the default information
    // and the analog display's scale, then the sections and keys of the loaded file that this
    // version does not know; then writes the logo, or deletes its file when the logo was
    // emptied. False with a reason (also logged) when a file could not be written.
    bool Save(std::string* errorText = nullptr);
    // Moves the settings file an earlier version left in one of the old places into the data
    // folder: the first of <roaming parent>/kivSettings.ini, <roaming parent>/Ergolux/
    // kivSettings.ini, <common parent>/kivSettings.ini, <common parent>/Ergolux/kivSettings.ini
    // that exists is copied (replacing a file there) and, when the copy succeeded, deleted.
    // The parent is the folder above roamingFolder / commonFolder.
    void MigrateSettings();

    // Size of exported chart images: ExportQuality per cent of 1024 x 768, rounded to the
    // nearest integer (halves to even).
    std::pair<std::int32_t, std::int32_t> GetExportSize() const;

    std::string SettingsFilePath() const;
    std::string LogoFilePath() const;
    // Where the last Load put an unreadable settings file; empty when it did not need to.
    const std::string& CorruptFileKeptAs() const { return corruptKeptAs_; }

private:
    struct Setting;  // one key of the file: the table both loading and saving walk
    void loadFrom(const IniDocument& ini);
    void writeTo(IniDocument& ini) const;
    void loadLogo();
    bool saveLogo(std::string& errorText);
    void keepCorruptFile(const std::string& reason);

    TSettingsFolders folders_;
    std::int32_t stdDevAverageRange_ = 100;
    std::vector<std::byte> companyLogo_;
    bool logoChanged_ = false;     // set by SetCompanyLogo
    bool logoLoadFailed_ = false;  // a logo file exists that Load could not take
    std::string corruptKeptAs_;
    std::unique_ptr<IniDocument> loaded_;  // the file as read, for the keys we do not know
};

}  // namespace ergolux
