// Text formats for binary data (copy, hexadecimal, Base64, UU and XX
// coding), the process-wide registry that finds a format by its number and
// the two conversion routines built on it.
#pragma once

#include <string>

#include "platform/rtl/exceptions.h"

namespace engine {

class EStringFormat : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    const char* ClassName() const noexcept override { return "EStringFormat"; }
};

// Format numbers.
constexpr int fmtDEFAULT = -1;  // stands for fmtMIME64 in every call
constexpr int fmtNONE = 0;
constexpr int fmtCOPY = 1;
constexpr int fmtHEX = 16;
constexpr int fmtHEXL = 1016;
constexpr int fmtMIME64 = 4196;
constexpr int fmtUU = 21845;
constexpr int fmtXX = 22616;

// A text format.  Formats are used as classes: every operation is static in
// spirit, the object only carries the entry points and tables.
struct TStringFormatClass {
    const char* ClassName;  // "TStringFormat_HEX", ...
    const char* Name;  // "Hexadecimal", ...
    int Format;  // the format number
    // Text in this format to bytes.
    std::string (*ToStr)(const TStringFormatClass& Self, const char* Value, int Len);
    // Bytes to text in this format.
    std::string (*StrTo)(const TStringFormatClass& Self, const char* Value, int Len);
    // Whether Value can be decoded (ToStr true) or encoded (ToStr false).
    bool (*IsValid)(const TStringFormatClass& Self, const char* Value, int Len, bool ToStr);
    // Characters of the format: its symbols, then the characters it skips.
    const char* CharTable;
    int CharTableLen;
};

extern const TStringFormatClass TStringFormat;
extern const TStringFormatClass TStringFormat_HEX;
extern const TStringFormatClass TStringFormat_HEXL;
extern const TStringFormatClass TStringFormat_MIME64;
extern const TStringFormatClass TStringFormat_UU;
extern const TStringFormatClass TStringFormat_XX;

// Start-up and shut-down of the registry.  AddStringFormatClasses enters
// the six formats above; RemoveStringFormatClasses empties the registry.
void AddStringFormatClasses();
void RemoveStringFormatClasses();
// Enters one format; an entry with the same number is replaced.  Formats
// numbered -1 are skipped.
void RegisterStringFormat(const TStringFormatClass& Format);

// The registered format with this number (-1 = the default), or nullptr.
const TStringFormatClass* FindStringFormatClass(int Format);

// Bytes to text in Format.  Empty for a null Value, Format 0 or Len 0; a
// negative Len means up to the first zero byte.  Raises EStringFormat for
// an unknown format or input the format refuses.
std::string EncodeFormattedText(const void* Value, int Len, int Format);
std::string EncodeFormattedText(const std::string& Value, int Format);
// Text in Format to bytes; the same rules.
std::string DecodeFormattedText(const void* Value, int Len, int Format);
std::string DecodeFormattedText(const std::string& Value, int Format);

}  // namespace engine
