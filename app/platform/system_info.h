#pragma once
// Facts about the machine and the program, and the program's folders. One global instance,
// SystemInfo(), created on first use (before the error handler, which asks it for the log folder)
// and destroyed after it. The services that act on the system (deleting a tree, opening the
// manual) are in shell_services.h.
//
// Folders follow the XDG base directories and are worked out on every call, so that tests can
// point XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CONFIG_DIRS and TMPDIR at private folders:
//   local data  = $XDG_DATA_HOME   (default ~/.local/share) / "Qor Taviron" / "Ergolux"
//   roaming     = $XDG_CONFIG_HOME (default ~/.config)      / "Qor Taviron" / "Ergolux"
//   common      = first of $XDG_CONFIG_DIRS (default /etc/xdg) / "Qor Taviron" / "Ergolux"
//   temporary   = $TMPDIR (default /tmp) / "Ergolux"
// No folder carries a trailing '/'.
//
// The collected facts are read-only after creation and may be read from any thread.

#include <string>

namespace ergolux {

class TSystem {
public:
    TSystem();

    // --- folders -------------------------------------------------------------------------
    std::string GetCommonAppDataFolder() const;
    std::string GetRoamingAppDataFolder() const;
    // The program's data folder: settings, automatic saves and (below it) the log.
    std::string GetLocalAppDataFolder() const;
    std::string GetApplicationTitle() const;  // "Ergolux"
    // $TMPDIR/Ergolux, created when missing. Throws std::filesystem::filesystem_error when it
    // cannot be created.
    std::string GetTempFolder() const;
    // Folder of the running executable, without trailing '/'.
    const std::string& ExeFolder() const { return exeFolder_; }
    // File name of the running executable, without folder.
    const std::string& ExeFileName() const { return exeFileName_; }

    // --- machine and program facts -------------------------------------------------------
    const std::string& ComputerName() const { return computerName_; }
    // PRETTY_NAME of /etc/os-release, e.g. "Debian GNU/Linux 12 (bookworm)".
    const std::string& OSName() const { return osName_; }
    // The kernel release, e.g. "6.1.0-18-amd64" (the nearest thing Linux has to a service pack).
    const std::string& ServicePack() const { return servicePack_; }
    // Total physical memory in megabytes, decimal text.
    const std::string& PhysicalMemoryMB() const { return physicalMemoryMB_; }
    // True when the program was built for another architecture than the machine's and runs under
    // its compatibility layer (e.g. an i686 build on x86_64).
    bool IsWow64() const;
    // The machine's architecture ("x86_64", "aarch64", ...).
    std::string GetOSPlatform() const;
    // The architecture the program was built for.
    std::string GetSWPlatform() const;
    // Version "major.minor.release" and build number, from the file version compiled in.
    std::string GetVersion() const { return version_; }
    std::string GetBuildNumber() const { return buildNumber_; }
    // Version, one space, internal name.
    std::string GetVersionText() const;
    // Version of a shared library file, taken from the name its symbolic links resolve to
    // ("libsorvik.so" -> "libsorvik.so.1.3.0" gives "1.3.0"); empty when it has none.
    std::string GetFileVersionText(const std::string& fileName) const;
    // Build time of the program as a date-time (days since 30.12.1899, local time).
    double GetBuildDateTime() const;

    // --- building blocks, public for tests -----------------------------------------------
    // Matches "(\d+.\d+.\d+)[a-zA-Z .]*(\d*)" against a file-version text: version = group 1,
    // build = group 2 trimmed. False (both left empty) without a match.
    static bool ParseVersionText(const std::string& fileVersion, std::string& version, std::string& build);
    // PRETTY_NAME (else NAME) of an os-release file, unquoted; "Linux" when neither is there.
    static std::string ReadOsReleaseName(const std::string& osReleasePath);
    // Seconds since 1970-01-01 UTC to a local date-time (days since 30.12.1899).
    static double UnixTimeToDateTime(long long seconds);

private:
    std::string internalName_;
    std::string buildNumber_;
    std::string version_;
    std::string physicalMemoryMB_;
    std::string computerName_;
    std::string exeFolder_;
    std::string exeFileName_;
    std::string osName_;
    std::string servicePack_;
};

// The global instance.
TSystem& SystemInfo();

// The program's four-part file version "major.minor.release.build", compiled in.
std::string GetExeFileVersion();

}  // namespace ergolux
