#pragma once
// Pieces of the window's log lines: steps padded to their column ("%-30s"), class names of the
// worker loops to theirs ("%-18s"), thread ids in hexadecimal.

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace ergolux {

// text padded on the right with blanks to width characters (longer texts stay whole).
inline std::string Pad(const std::string& text, std::size_t width) {
    std::string s = text;
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// A thread id as at least six upper-case hexadecimal digits.
inline std::string HexId(pid_t id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(id));
    return buf;
}

}  // namespace ergolux
