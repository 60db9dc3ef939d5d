// The matcher behind SQL's LIKE: "%" stands for any run of characters
// (also none), "_" for exactly one character; with useEscape the escape
// character makes the next pattern character literal ("%" and "_"
// included).  An escape character at the very end of the pattern matches
// nothing.  Characters are compared as the collation of the runtime
// compares them (see value_compare.h), ignoring letter case when asked;
// "_" takes one whole character, never part of a UTF-8 sequence or of a
// surrogate pair.  Texts end at their first zero character.
//
// A run of "%" is one "%": it matches any run of characters, also an empty
// one ("ab" LIKE "ab%%" holds).  Matching costs at most the value length
// times the pattern length, however many "%" the pattern holds, and needs
// no recursion.
#pragma once

#include <string_view>

namespace engine {

bool MatchLikePattern(std::string_view value, std::string_view pattern, bool useEscape, char32_t escapeChar,
                      bool caseInsensitive);
bool MatchLikePatternWide(std::u16string_view value, std::u16string_view pattern, bool useEscape, char16_t escapeChar,
                          bool caseInsensitive);

// The flags in the other order (escape character last) would convert
// silently; such a call does not compile.
bool MatchLikePattern(std::string_view, std::string_view, bool, bool, char32_t) = delete;
bool MatchLikePatternWide(std::u16string_view, std::u16string_view, bool, bool, char16_t) = delete;

}  // namespace engine
