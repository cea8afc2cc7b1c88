#pragma once
// UTF-8 as the files and formats we write need it: checked, and turned into UTF-16 code units
// (archive entry names, spreadsheet cells).

#include <string>
#include <string_view>

namespace ergolux {

// True when every byte belongs to a well-formed UTF-8 sequence (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// UTF-8 to UTF-16 code units (characters above U+FFFF as surrogate pairs). Every byte that does
// not start a well-formed sequence becomes U+FFFD, so that a bad byte never breaks a file.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace ergolux
