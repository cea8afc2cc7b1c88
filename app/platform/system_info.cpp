/*
 * Collects facts about the machine, the build and the running executable, and works out the
 * program's XDG folders. TSystem's constructor gathers the fixed facts once: the compiled-in
 * version split by ParseVersionText, the OS name from os-release, the kernel release, the physical
 * memory, the host name and the executable's path. The folder getters read the environment again
 * on every call, so they follow changes to it. SystemInfo() hands out the one shared instance,
 * built on its first call.
 */
#include "platform/system_info.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <system_error>

#ifndef ERGOLUX_FILE_VERSION
// Defaults for builds that do not define these. An epoch of 0 makes GetBuildDateTime give
// 1970-01-01 in local time.
#define ERGOLUX_FILE_VERSION "0.0.0.0"
#endif
#ifndef ERGOLUX_INTERNAL_NAME
#define ERGOLUX_INTERNAL_NAME ""
#endif
#ifndef ERGOLUX_BUILD_EPOCH
#define ERGOLUX_BUILD_EPOCH 0
#endif

namespace fs = std::filesystem;

namespace ergolux {

namespace {

constexpr const char* kMakerFolder = "Qor Taviron";
constexpr const char* kApplicationTitle = "Ergolux";

// Text made only of blanks gives an empty string, not a substring with a bad length.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// An XDG variable counts only when it holds an absolute path.
std::string AbsoluteEnv(const char* name) {
    // A relative or empty value is treated as unset, so the caller falls back to its default.
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return value;
    return {};
}

// HOME first, then the password database, and /tmp only when both fail.
std::string HomeFolder() {
    if (std::string home = AbsoluteEnv("HOME"); !home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// Keeps a lone "/", so the root folder is not shortened to an empty string.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string ProgramFolder(const std::string& base) {
    return WithoutTrailingSlash(base) + "/" + kMakerFolder + "/" + kApplicationTitle;
}

// Date-time (days since 30.12.1899) of a civil date and a time of day.
double CivilToDateTime(int year, unsigned month, unsigned day, int seconds_of_day) {
    // Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
    year -= month <= 2;
    // Rounds toward minus infinity for negative years, which plain integer division would not do.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // Counts days from 1 March, so the leap day falls at the end of the year. Example: January is
    // month 10, giving (153*10+2)/5 = 306.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Check with 1970-01-01: year 1969, era 4, yoe 369, doy 306, doe 135080. Then 4*146097 +
    // 135080 - 719468 = 0, and the result is 25569 (plus 0.5 at noon).
    const long days_since_1970 = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
    constexpr long kDays1899To1970 = 25569;
    return static_cast<double>(days_since_1970 + kDays1899To1970) + seconds_of_day / 86400.0;
}

}  // namespace

TSystem::TSystem() {
    internalName_ = ERGOLUX_INTERNAL_NAME;
    ParseVersionText(ERGOLUX_FILE_VERSION, version_, buildNumber_);

    osName_ = ReadOsReleaseName("/etc/os-release");
    // The second file is read only when the first gave neither name, or names itself "Linux".
    if (osName_ == "Linux" && fs::exists("/usr/lib/os-release")) osName_ = ReadOsReleaseName("/usr/lib/os-release");
    utsname uts{};
    if (uname(&uts) == 0) servicePack_ = uts.release;

    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Multiplies in unsigned long long so that the product cannot overflow a 32-bit long. Example:
    // 4194304 pages of 4096 bytes gives "16384".
    if (pages > 0 && pageSize > 0)
        physicalMemoryMB_ = std::to_string(static_cast<unsigned long long>(pages) *
                                           static_cast<unsigned long long>(pageSize) / 1048576ULL);
    else
        physicalMemoryMB_ = "0";

    char host[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even when the name is
    // cut off.
    if (gethostname(host, sizeof host - 1) == 0) computerName_ = host;

    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        exeFolder_ = WithoutTrailingSlash(exe.parent_path().string());
        exeFileName_ = exe.filename().string();
    } else {
        // When the link cannot be read, the working folder and the title stand in for the
        // executable's path.
        exeFolder_ = WithoutTrailingSlash(fs::current_path(ec).string());
        exeFileName_ = kApplicationTitle;
    }
}

std::string TSystem::GetCommonAppDataFolder() const {
    std::string dirs = AbsoluteEnv("XDG_CONFIG_DIRS");
    // Without a ':' the whole value is taken. A value that begins with ':' leaves the first entry
    // empty, which selects /etc/xdg.
    std::string first = dirs.substr(0, dirs.find(':'));
    if (first.empty() || first[0] != '/') first = "/etc/xdg";
    return ProgramFolder(first);
}

std::string TSystem::GetRoamingAppDataFolder() const {
    std::string base = AbsoluteEnv("XDG_CONFIG_HOME");
    if (base.empty()) base = HomeFolder() + "/.config";
    return ProgramFolder(base);
}

std::string TSystem::GetLocalAppDataFolder() const {
    std::string base = AbsoluteEnv("XDG_DATA_HOME");
    if (base.empty()) base = HomeFolder() + "/.local/share";
    return ProgramFolder(base);
}

std::string TSystem::GetApplicationTitle() const { return kApplicationTitle; }

std::string TSystem::GetTempFolder() const {
    std::string base = AbsoluteEnv("TMPDIR");
    if (base.empty()) base = "/tmp";
    const std::string folder = WithoutTrailingSlash(base) + "/" + kApplicationTitle;
    // Called on every use, so a folder deleted while the program runs is created again.
    fs::create_directories(folder);  // throws filesystem_error on failure
    return folder;
}

// Example: an i686 build on an x86_64 kernel gives true. When uname fails, both sides are equal
// and the result is false.
bool TSystem::IsWow64() const { return GetOSPlatform() != GetSWPlatform(); }

std::string TSystem::GetOSPlatform() const {
    utsname uts{};
    if (uname(&uts) != 0) return GetSWPlatform();
    return uts.machine;
}

std::string TSystem::GetSWPlatform() const {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__i386__)
    return "i686";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__arm__)
    return "armv7l";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return GetOSPlatform();
#endif
}

std::string TSystem::GetVersionText() const { return version_ + " " + internalName_; }

std::string TSystem::GetFileVersionText(const std::string& fileName) const {
    std::error_code ec;
    const fs::path real = fs::canonical(fileName, ec);
    if (ec) return {};
    const std::string name = real.filename().string();
    // Takes everything after the first ".so." of the resolved name. A file that cannot be resolved
    // gives an empty string.
    const auto pos = name.find(".so.");
    if (pos == std::string::npos) return {};
    return name.substr(pos + 4);
}

double TSystem::GetBuildDateTime() const { return UnixTimeToDateTime(static_cast<long long>(ERGOLUX_BUILD_EPOCH)); }

bool TSystem::ParseVersionText(const std::string& fileVersion, std::string& version, std::string& build) {
    version.clear();
    build.clear();
    static const std::regex pattern(R"((\d+.\d+.\d+)[a-zA-Z .]*(\d*))");
    std::smatch match;
    if (!std::regex_search(fileVersion, match, pattern)) return false;
    version = match[1].str();
    build = Trim(match[2].str());
    return true;
}

std::string TSystem::ReadOsReleaseName(const std::string& osReleasePath) {
    std::ifstream in(osReleasePath);
    std::string line, pretty, name;
    auto unquote = [](std::string v) {
        v = Trim(v);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    };
    while (std::getline(in, line)) {
        // A prefix test. If a key appears more than once, the later line wins.
        if (line.rfind("PRETTY_NAME=", 0) == 0)
            pretty = unquote(line.substr(12));
        else if (line.rfind("NAME=", 0) == 0)
            name = unquote(line.substr(5));
    }
    if (!pretty.empty()) return pretty;
    if (!name.empty()) return name;
    return "Linux";
}

double TSystem::UnixTimeToDateTime(long long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Converts to the local time zone, so the same seconds give different date-times on machines
    // in different zones.
    localtime_r(&t, &local);
    return CivilToDateTime(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                           static_cast<unsigned>(local.tm_mday),
                           local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

TSystem& SystemInfo() {
    // Built on the first call. C++ makes this first construction safe when several threads call at
    // once.
    static TSystem instance;
    return instance;
}

std::string GetExeFileVersion() { return ERGOLUX_FILE_VERSION; }

}  // namespace ergolux
