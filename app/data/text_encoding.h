#pragma once
// UTF-8 as the files and formats we write need it: checked, and turned into UTF-16 code units
// (archive entry names, spreadsheet cells), and back.

#include <string>
#include <string_view>

namespace ergolux {

// True when every byte belongs to a well-formed UTF-8 sequence (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// UTF-8 to UTF-16 code units (characters above U+FFFF as surrogate pairs). Every byte that does
// not start a well-formed sequence becomes U+FFFD, so that a bad byte never breaks a file.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Appends the UTF-8 form of one code point (at most U+10FFFF, not a surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace ergolux
