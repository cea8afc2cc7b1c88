#pragma once
// Who a process is, well enough to tell later whether it still runs. A process id alone is not
// enough: ids are reused after a reboot and, on a busy machine, within one boot. So the host, the
// boot (the kernel's random boot id) and the process's start time (clock ticks since boot, from
// /proc) are kept beside it. A record written by a process on another host cannot be judged here
// and counts as running, so that nothing of a colleague's measurement on a shared home folder is
// taken over.
//
//   const TProcessIdentity me = TProcessIdentity::Current();
//   write(me.ToText());  ...  if (!TProcessIdentity::Parse(text).StillRunning()) recover();

#include <cstdint>
#include <optional>
#include <string>

namespace ergolux {

struct TProcessIdentity {
    long pid = 0;
    std::string host;
    std::string bootId;
    std::uint64_t startTicks = 0;  // field 22 of /proc/<pid>/stat

    static TProcessIdentity Current();
    // The identity of a running process, or nothing when it does not run (or cannot be read).
    static std::optional<TProcessIdentity> OfProcess(long pid);

    // "pid=..", "host=..", "boot=..", "start=.." lines.
    std::string ToText() const;
    // Reads what ToText wrote; a bare number (an older record: the pid alone) gives only the pid.
    static TProcessIdentity Parse(const std::string& text);

    // Whether the process this record names may still run: true for another host, false after a
    // reboot, and on this boot true only when a process of that id runs that started when it did.
    bool StillRunning() const;
    bool IsCurrentProcess() const;
};

}  // namespace ergolux
