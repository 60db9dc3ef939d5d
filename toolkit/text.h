// Texts and lists of the toolkit.
//
// Texts are UTF-8.  Positions are 1-based byte positions, 0 means "not
// found"; sizes and widths count bytes, and nothing here cuts a character in
// half.  A list text is items joined by one separator; functions that take
// an empty separator detect it from the text (getSep).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {
class TStringList;
}

namespace toolkit {

// ---- Search and lists ------------------------------------------------------

// Position of sub in text ignoring case (the runtime's locale-aware lower
// case); 0 when not found or when either is empty.
size_t posNoCase(std::string_view sub, std::string_view text);
// Position of the last occurrence of sub in text ignoring case.
size_t lastPosNoCase(std::string_view sub, std::string_view text);
// As posNoCase, searching only after the first skip bytes; the position
// still counts from the start of the whole text.
size_t posNoCaseFrom(std::string_view sub, std::string_view text, size_t skip);

// True when "," + value + "," occurs in "," + list + "," (so "a,x" is found
// in "a,x,b" too); with ignoreCase both are lower-cased first.
bool inList(std::string_view value, std::string_view list, bool ignoreCase = false);

// True when every byte is "0" to "9" (also for the empty text).
bool isDigits(std::string_view text);

// The separator of a list text.  With candidates (single characters): the
// first of them that occurs in the text, else the first candidate.  Without:
// the last of ",", "<br>", "|", ";", TAB that occurs (TAB beats ";" beats
// "|" beats "<br>" beats ","); TAB when none occurs.
std::string getSep(std::string_view text, std::string_view candidates = "");

// Removes the first item and its separator from text and returns the item;
// without a separator in the text the whole text is the item and text
// becomes empty.  An empty sep is detected with getSep.
std::string cutItem(std::string& text, std::string_view sep = "");

// The n-th item (from 1); "" when n is 0 or beyond the last item.
std::string getItem(std::string_view text, std::string_view sep, int n);

// The list without its n-th item, the others joined again with the
// separator; empty items before the first kept item disappear.
std::string delItem(std::string_view text, std::string_view sep, int n);

// "key = value" (or "key: value"): the trimmed key, "" without "=" and ":".
std::string getKey(std::string_view text);
// The trimmed second item split at "=" (or ":"); "a=b=c" gives "b".
std::string getVal(std::string_view text);

// ---- Replacing and cleaning ------------------------------------------------

// Every occurrence of from replaced by to.  An empty from changes nothing.
std::string replStr(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase = false);
void replace(std::string& text, std::string_view from, std::string_view to, bool ignoreCase = false);

// Removes the first occurrence of sub again and again until none is left
// ("aabb" without "ab" is "").  An empty sub changes nothing.
std::string delStr(std::string_view text, std::string_view sub);

// Removes repetitions of token at the start and at the end of text.
std::string trimToken(std::string_view text, std::string_view token);

// Deletes spans from tag (ignoring case; the opening bracket is put in front
// of it unless it begins with it) through the next closing bracket, up to
// maxCount times (0 or less: all).  brackets holds the opening and the
// closing character; delTags(t, "", 0, "<>") removes every "<...>".
std::string delTags(std::string_view text, std::string_view tag, int maxCount, std::string_view brackets = "<>");

// Appends c until the text is width bytes long; a longer text is unchanged.
std::string padStr(std::string_view text, size_t width, char c = ' ');

// Deletes empty lines from the last line down to the line at fromIndex.
void delEmptyLines(rtl::TStringList& lines, int fromIndex = 0);

// Adds to target the lines of section [name] (the header compared ignoring
// case, text after "]" allowed) up to the next line starting with "[";
// with skipEmpty empty lines are left out.  True when the header was found.
bool getSection(const rtl::TStringList& lines, rtl::TStringList& target, std::string_view name, bool skipEmpty);

// Adds the name of every line that starts with "[" (trimmed, without any
// "[" and "]").
void getSections(const rtl::TStringList& lines, rtl::TStringList& target);

// Code-page conversion for the text editor: dosToWin reads every character
// as its byte in code page 1252 and gives the character of that byte in code
// page 850; winToDos the reverse.  Unmappable characters become "?".
std::string dosToWin(std::string_view text);
std::string winToDos(std::string_view text);

// "ä ö ü Ä Ö Ü ß" and blank become "%E4 %F6 %FC %C4 %D6 %DC %DF %20";
// nothing else is encoded.
std::string urlEncode(std::string_view text);

// HTML entities.  Mode >= 0 encodes the umlauts and ß; > 0 also "<" ">" '"'
// and blank; > 1 also CR LF as "<br>".  Mode < 0 decodes the umlauts;
// < -1 also &lt; &gt; &quot; &nbsp;.  "&" itself is never encoded.
std::string htmlConv(std::string_view text, int mode);

// Two upper-case hexadecimal digits per byte.
std::string binToHexStr(const void* bytes, size_t count);
std::string binToHexStr(std::string_view bytes);

// Bytes from hexadecimal digit pairs (a leading "0x" or "0X" is dropped).
// out receives the bytes (its data() is followed by a zero byte, as the
// string guarantees); conversion stops at the first pair that is not two
// hexadecimal digits.  Returns the number of bytes.
size_t hexStrToBin(std::string_view text, std::string& out);

}  // namespace toolkit
