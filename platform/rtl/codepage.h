// The two 8-bit code pages that file formats of the program still use:
// Windows-1252 (the "ANSI" code page) and 850 (the "OEM" code page).  Text
// inside the program is UTF-8; these convert at the edge of such a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

enum class CodePage { Cp1252, Cp850 };

char32_t CodePageToUnicode(uint8_t byte, CodePage cp);
// The byte for a code point, -1 when the code page has none.
int UnicodeToCodePage(char32_t c, CodePage cp);

std::string CodePageToUtf8(std::string_view bytes, CodePage cp);
// Characters the code page cannot hold (and invalid UTF-8) become "?".
std::string Utf8ToCodePage(std::string_view utf8, CodePage cp);

}  // namespace rtl
