// String routines of the runtime on UTF-8 std::string.
//
// Positions and lengths count bytes and are 1-based where the runtime's
// are (0 = not found).  Routines that cut or pad never split a UTF-8
// sequence.  "Ansi" routines are the locale-aware ones: case mapping is
// ICU's simple per-code-point mapping (so "ß" stays "ß"), comparison goes
// through an ICU collator (German unless SetCollationLocale says otherwise).
// The plain ones (UpperCase, CompareText, ...) touch ASCII letters only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// --- case mapping and comparison --------------------------------------------

constexpr char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
constexpr char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string UpperCase(std::string_view s);  // ASCII letters only
std::string LowerCase(std::string_view s);
std::string AnsiUpperCase(std::string_view s);  // every letter, ß unchanged
std::string AnsiLowerCase(std::string_view s);

// Byte-wise; result < 0, 0 or > 0.
int CompareStr(std::string_view a, std::string_view b);
bool SameStr(std::string_view a, std::string_view b);
// ASCII letters compared ignoring case, everything else byte-wise.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// Collation of the collation locale: -1, 0 or 1.  AnsiCompareStr tells
// upper from lower case, AnsiCompareText does not (accents still count).
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

// Sets the locale of AnsiCompare* ("de", "tr_TR", ...); "" restores German.
// Returns false (and keeps the current collation) when ICU has no collator
// for the name.  Thread-safe against concurrent comparisons.
bool SetCollationLocale(const std::string& icuLocale);
std::string CollationLocale();
// A number that changes with every SetCollationLocale: what was worked
// out for one collation can be kept while it stays the same.
uint64_t CollationGeneration();

// The base letters (primary weights) of two texts of the collation
// locale compared through a table of the weights of printable ASCII and
// of U+00A0..U+00FF (characters that take part in a contraction after
// its first character are left out of it).  False when a text holds
// another character or the locale's weights cannot be tabled; else order
// is -1 or 1 at the first weight that differs, and when none does,
// shorter is -1 or 1 when the weights of a (of b) begin those of the
// other, 0 when both have the same weights (the lower levels decide).
bool ComparePrimaryWeights(std::string_view a, std::string_view b, int& order, int& shorter);
// That table's weight of each printable ASCII character that has exactly
// one weight (nonzero), 0 for every other byte; null where the locale's
// weights cannot be tabled.  Where two texts of such characters first
// differ in bytes whose weights differ, and the character after that
// byte is one of them or the end of its text, those weights order the
// texts as ComparePrimaryWeights does.  The table stays valid on the
// calling thread until its next collation call after SetCollationLocale.
// (The end of a text that was cut is not the end of the text: see
// CollationStablePrefix.)
const uint32_t* SinglePrimaryWeights();
// What a text cut after its last byte tells of the whole: the byte length
// of its longest prefix whose primary weights in the collation of the
// collation locale begin those of every text that begins with it.  All of
// it, unless the characters it ends with may join what follows into a
// letter of other weights (Slovak "c" before "h", Danish "a" before "a",
// a Swedish "a" before a combining ring, a Cyrillic "и" before a combining
// breve) or it ends in combining marks that carry weights of their own (a
// mark that follows can be ordered in before them); then the prefix before
// those characters, moved back to a place no contraction or mark reaches
// across.  0 where the collation's contractions cannot be listed.
size_t CollationStablePrefix(std::string_view text);
// ComparePrimaryWeights of a and b, each of them (cutA, cutB) taken as far
// as CollationStablePrefix keeps it where it may have been cut.
bool ComparePrimaryWeightsOfCut(std::string_view a, bool cutA, std::string_view b, bool cutB, int& order, int& shorter);
// Of each ASCII character (128 entries), whether CollationStablePrefix of
// a text that ends in it is the whole text, told without the call; valid
// as long as SinglePrimaryWeights' table.
const bool* CutKeepingAsciiEnds();

// --- searching and editing (1-based byte positions) ---------------------------

// Position of sub in s, 0 when not found; an empty sub gives 0.
size_t Pos(std::string_view sub, std::string_view s);
// The same, starting the search at byte position offset (1-based).
size_t PosEx(std::string_view sub, std::string_view s, size_t offset = 1);
inline size_t AnsiPos(std::string_view sub, std::string_view s)
{
    return Pos(sub, s);
}

// Byte offset (0-based) of the first match of sub in s at or after `from`,
// comparing characters by their simple case folding; std::string_view::npos
// when none or sub is empty.  matchLength receives the length of the match
// in s, which can differ from sub's length.
size_t FindNoCase(std::string_view s, std::string_view sub, size_t from = 0, size_t* matchLength = nullptr);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;
// An empty oldPattern returns s unchanged.
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);

// Copy of count bytes from index (1-based); out-of-range parts are clipped.
std::string Copy(std::string_view s, long long index, long long count);
void Delete(std::string& s, long long index, long long count);
void Insert(std::string_view sub, std::string& s, long long index);

// Remove leading/trailing characters up to and including blank (controls).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string StringOfChar(char c, long long count);
std::string QuotedStr(std::string_view s);
std::string AnsiQuotedStr(std::string_view s, char quote);
// Removes the quotes of a quoted text and undoubles inner quotes; a text
// that does not start with the quote is returned as it stands.
std::string AnsiDequotedStr(std::string_view s, char quote);

// Upper-case hexadecimal with at least `digits` digits; negative values in
// two's complement of their width (8 digits for 32 bits, 16 for 64).
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(int64_t value, int digits);
std::string IntToHex(uint64_t value, int digits);

// --- UTF-8 -----------------------------------------------------------------

bool IsValidUtf8(std::string_view s);
// Number of code points (an invalid byte counts as one).
size_t Utf8Length(std::string_view s);
// The first `count` characters (an invalid byte counts as one).
std::string_view Utf8Left(std::string_view s, size_t count);
// At most maxBytes bytes, cut before a character that would not fit.
std::string Utf8Truncate(std::string_view s, size_t maxBytes);
// Byte length of the longest prefix of at most maxBytes that ends on a
// character boundary.
size_t Utf8PrefixBytes(std::string_view s, size_t maxBytes);
// Pads with `pad` up to byteLength bytes; a longer text is returned as it is.
std::string Utf8PadRight(std::string_view s, size_t byteLength, char pad = ' ');
// Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// Decodes one code point at s[i], advancing i; an invalid or truncated
// sequence yields U+FFFD and advances by one byte.
char32_t DecodeUtf8(std::string_view s, size_t& i);
void AppendUtf8(std::string& out, char32_t c);

}  // namespace rtl
