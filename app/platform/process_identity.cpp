/*
 * Identifies a process by its pid, host name, kernel boot id and start time in clock ticks, so
 * that a recorded pid can be told apart from a later process that reused it. Current and OfProcess
 * read these values from the system. ToText and Parse turn them into key=value lines and back.
 * StillRunning and IsCurrentProcess compare a record against the live system.
 */
#include "platform/process_identity.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace ergolux {

namespace {

std::string HostName() {
    char name[256] = {};
    // One byte is held back so that the zeroed buffer stays terminated even if the name is cut.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// Field 22 of /proc/<pid>/stat; the second field (the command) may hold blanks and parentheses,
// so the fields are counted from its last ')'.
std::optional<std::uint64_t> StartTicks(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // In "42 (my prog) S 1 ...", the text after ')' begins with "S", which is field 3.
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // After ')' come field 3 (state) onwards: the start time is the 20th of them.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return std::nullopt;
    try {
        // A field that is not a number gives nullopt rather than throwing.
        return std::stoull(field);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

TProcessIdentity TProcessIdentity::Current() {
    TProcessIdentity me;
    me.pid = ::getpid();
    me.host = HostName();
    me.bootId = BootId();
    // 0 when /proc cannot be read.
    me.startTicks = StartTicks(me.pid).value_or(0);
    return me;
}

std::optional<TProcessIdentity> TProcessIdentity::OfProcess(long pid) {
    if (pid <= 0) return std::nullopt;
    const auto ticks = StartTicks(pid);
    if (!ticks) return std::nullopt;
    TProcessIdentity p;
    p.pid = pid;
    p.host = HostName();
    p.bootId = BootId();
    p.startTicks = *ticks;
    return p;
}

std::string TProcessIdentity::ToText() const {
    return "pid=" + std::to_string(pid) + "\nhost=" + host + "\nboot=" + bootId +
           "\nstart=" + std::to_string(startTicks) + "\n";
}

TProcessIdentity TProcessIdentity::Parse(const std::string& text) {
    TProcessIdentity p;
    std::istringstream in(text);
    std::string line;
    auto number = [](const std::string& s) -> long long {
        try {
            return std::stoll(s);
        } catch (...) {
            return 0;
        }
    };
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            // A line without '=' is taken as a bare pid, but only while no pid has been set yet.
            if (p.pid == 0) p.pid = static_cast<long>(number(line));
            continue;
        }
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "pid") p.pid = static_cast<long>(number(value));
        else if (key == "host") p.host = value;
        else if (key == "boot") p.bootId = value;
        else if (key == "start") p.startTicks = static_cast<std::uint64_t>(number(value));
    }
    return p;
}

bool TProcessIdentity::StillRunning() const {
    if (pid <= 0) return false;
    const TProcessIdentity here = Current();
    // An older record without host and boot: only the process id can be judged.
    if (!host.empty() && host != here.host) return true;
    // A different boot id means the machine has restarted since, so the process is gone.
    if (!bootId.empty() && bootId != here.bootId) return false;
    if (host.empty() && bootId.empty())
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    const auto now = OfProcess(pid);
    // The same pid with another start time belongs to a newer process that reused the number.
    return now && now->startTicks == startTicks;
}

bool TProcessIdentity::IsCurrentProcess() const {
    const TProcessIdentity here = Current();
    return pid == here.pid && startTicks == here.startTicks && bootId == here.bootId && host == here.host;
}

}  // namespace ergolux
