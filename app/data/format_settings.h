#pragma once
// The application's number formatting: the decimal separator that on-screen numbers, exports and
// the plain-text import use. It starts as "." and changes only when the user's data asks for it
// (a text import with the decimal comma). Files that the system reads back itself do not follow
// it: they are always written so that they read back as they were written.

#include <atomic>

namespace ergolux {

class FormatSettings {
public:
    static char DecimalSeparator() { return separator().load(std::memory_order_relaxed); }
    static void SetDecimalSeparator(char c) { separator().store(c, std::memory_order_relaxed); }

private:
    static std::atomic<char>& separator() {
        static std::atomic<char> s{'.'};
        return s;
    }
};

}  // namespace ergolux
