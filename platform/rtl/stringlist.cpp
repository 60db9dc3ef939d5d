/*
 * Implements string lists in two layers: text, delimited and name=value handling written against
 * virtual storage calls, and a vector-backed list that adds sorting, duplicate rules and change
 * events. Loading takes bytes through DecodeText into SetText, which adds line by line; saving
 * writes what Text builds. Because the upper layer goes through the virtual Add, Put and
 * CompareStrings, a sorted or case-sensitive list applies its own rules there too. Compound edits
 * run inside Updating, whose nested count reduces their events to one outer pair.
 */
#include "platform/rtl/stringlist.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <algorithm>
#include <numeric>

namespace rtl {

namespace {

// Runs work with the list in its update state.  Not a scope guard: the
// EndUpdate that closes the update runs OnChange, and an error it raises
// goes to the caller (from a destructor it would end the program).
template <typename F> void Updating(TStrings& list, F&& work)
{
    // Stands outside the try because a BeginUpdate that raises has not raised the count, so there
    // is nothing to close.
    list.BeginUpdate();
    try {
        work();
    } catch (...) {  // not a guard: EndUpdate runs OnChange, which may raise
        list.EndUpdate();
        throw;
    }
    list.EndUpdate();
}

// Pairs the bytes into 16-bit units and converts them: 41 00 in little-endian and 00 41 in
// big-endian order both give 0x0041. Five bytes give two units and one U+FFFD for the odd byte.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t k = 0; k < units.size(); ++k) {
        // Without the unsigned cast, a byte such as 0xE4 could be sign-extended and overwrite the
        // other half of the unit.
        unsigned char a = static_cast<unsigned char>(bytes[2 * k]);
        unsigned char b = static_cast<unsigned char>(bytes[2 * k + 1]);
        units[k] = bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
    }
    std::string out = Utf16ToUtf8(units);
    if (bytes.size() % 2 != 0)
        AppendUtf8(out, 0xFFFD);  // a cut-off last unit
    return out;
}

// Decides for the text as a whole: a single invalid sequence makes all of it read as code page
// 1252. A lone byte E4 is not valid UTF-8, so it becomes U+00E4, stored as C3 A4.
std::string Utf8Or1252(std::string_view bytes)
{
    return IsValidUtf8(bytes) ? std::string(bytes) : CodePageToUtf8(bytes, CodePage::Cp1252);
}

}  // namespace

std::string DecodeText(std::string_view bytes)
{
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        std::string_view rest = bytes.substr(3);
        // The mark does not settle the encoding alone: marked text that is not valid UTF-8 is
        // still read as code page 1252.
        return Utf8Or1252(rest);
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
        return Utf16BytesToUtf8(bytes.substr(2), false);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF")
        return Utf16BytesToUtf8(bytes.substr(2), true);
    return Utf8Or1252(bytes);
}

// --------------------------------------------------------------- TStrings

TStrings::~TStrings() = default;

void TStrings::IndexError(int index)
{
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// General replacement for storage that offers only Insert and Delete. The object is fetched first
// because deleting the line drops it.
void TStrings::Put(int index, const std::string& s)
{
    Updating(*this, [&] {
        void* object = GetObject(index);
        Delete(index);
        InsertObject(index, s, object);
    });
}

// The base keeps no objects: reading gives null and PutObject ignores the pointer. A list that
// stores objects must override both.
void* TStrings::GetObject(int) const
{
    return nullptr;
}

void TStrings::PutObject(int, void*) {}

int TStrings::Add(const std::string& s)
{
    int index = Count();
    Insert(index, s);
    return index;
}

int TStrings::AddObject(const std::string& s, void* object)
{
    // The line may not be the last one, since a sorted list picks its place, so the returned index
    // is used. When dupIgnore finds an equal line, that line's object is replaced.
    int index = Add(s);
    PutObject(index, object);
    return index;
}

void TStrings::InsertObject(int index, const std::string& s, void* object)
{
    Insert(index, s);
    PutObject(index, object);
}

void TStrings::AddStrings(const TStrings& strings)
{
    Updating(*this, [&] {
        for (int i = 0; i < strings.Count(); ++i)
            AddObject(strings.Get(i), strings.GetObject(i));
    });
}

void TStrings::Assign(const TStrings& source)
{
    // Without this check Clear would empty the source before it is copied.
    if (&source == this)
        return;
    Updating(*this, [&] {
        Clear();
        Delimiter = source.Delimiter;
        QuoteChar = source.QuoteChar;
        NameValueSeparator = source.NameValueSeparator;
        StrictDelimiter = source.StrictDelimiter;
        // Lines go in through Add, so a sorted target places them by its own order and duplicate
        // rule; those settings are not copied.
        AddStrings(source);
    });
}

void TStrings::Exchange(int index1, int index2)
{
    Updating(*this, [&] {
        std::string s = Get(index1);
        void* object = GetObject(index1);
        Put(index1, Get(index2));
        PutObject(index1, GetObject(index2));
        Put(index2, s);
        PutObject(index2, object);
    });
}

// newIndex counts in the list after the line is taken out: moving 0 to 2 in a, b, c gives b, c, a.
void TStrings::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    Updating(*this, [&] {
        std::string s = Get(curIndex);
        void* object = GetObject(curIndex);
        Delete(curIndex);
        // Count is already one lower here, so with three lines the highest valid target is 2.
        if (newIndex < 0 || newIndex > Count()) {
            // Put the line back before reporting, so a bad target loses nothing.
            InsertObject(curIndex, s, object);
            IndexError(newIndex);
        }
        InsertObject(newIndex, s, object);
    });
}

// Linear search for the first match. Equality comes from the virtual CompareStrings, so case
// sensitivity follows the concrete list.
int TStrings::IndexOf(const std::string& s) const
{
    for (int i = 0, n = Count(); i < n; ++i)
        if (CompareStrings(Get(i), s) == 0)
            return i;
    return -1;
}

int TStrings::IndexOfName(const std::string& name) const
{
    for (int i = 0, n = Count(); i < n; ++i) {
        std::string s = Get(i);
        size_t p = s.find(NameValueSeparator);
        // Lines without a separator are skipped, while "=x" counts as a line with an empty name.
        if (p != std::string::npos && CompareStrings(s.substr(0, p), name) == 0)
            return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const void* object) const
{
    // Searching for null finds the first line that has no object.
    for (int i = 0, n = Count(); i < n; ++i)
        if (GetObject(i) == object)
            return i;
    return -1;
}

std::string TStrings::Names(int index) const
{
    std::string s = Get(index);
    size_t p = s.find(NameValueSeparator);
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::Values(const std::string& name) const
{
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& name, const std::string& value)
{
    int i = IndexOfName(name);
    if (!value.empty()) {
        // Adding an empty line first gives Put an index to fill, so new and existing names share
        // one path. An empty value for an unknown name does nothing.
        if (i < 0)
            i = Add(std::string());
        Put(i, name + NameValueSeparator + value);
    } else if (i >= 0) {
        Delete(i);
    }
}

std::string TStrings::ValueFromIndex(int index) const
{
    std::string s = Get(index);
    size_t p = s.find(NameValueSeparator);
    // Only the first separator splits the line: "a=b=c" has the name "a" and the value "b=c".
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// Keeps the name and replaces the value: "a=1" with "2" becomes "a=2". A negative index appends a
// line, which has no name yet and so becomes "=2".
void TStrings::SetValueFromIndex(int index, const std::string& value)
{
    if (!value.empty()) {
        if (index < 0)
            index = Add(std::string());
        Put(index, Names(index) + NameValueSeparator + value);
    } else if (index >= 0) {
        Delete(index);
    }
}

std::string TStrings::Text() const
{
    std::string result;
    for (int i = 0, n = Count(); i < n; ++i) {
        result += Get(i);
        // Ending the last line as well keeps a list with one empty line, "\r\n", distinct from an
        // empty list, "".
        result += "\r\n";
    }
    return result;
}

void TStrings::SetText(std::string_view text)
{
    Updating(*this, [&] {
        Clear();
        size_t i = 0;
        while (i < text.size()) {
            size_t start = i;
            while (i < text.size() && text[i] != '\r' && text[i] != '\n')
                ++i;
            Add(std::string(text.substr(start, i - start)));
            // Testing CR and then LF takes CR LF as one break and either character alone as one
            // too. "a\r\n\nb" gives "a", "" and "b", while LF followed by CR counts as two breaks.
            if (i < text.size() && text[i] == '\r')
                ++i;
            if (i < text.size() && text[i] == '\n')
                ++i;
        }
    });
}

std::string TStrings::JoinDelimited(char delimiter, char quoteChar, bool strict) const
{
    int n = Count();
    // A single empty line is written as two quotes, because an empty text would read back as no
    // lines.
    if (n == 1 && Get(0).empty())
        return std::string(2, quoteChar);
    std::string result;
    for (int i = 0; i < n; ++i) {
        std::string s = Get(i);
        bool quote = std::any_of(s.begin(), s.end(), [&](char ch) {
            // As unsigned values, the bytes of non-ASCII UTF-8 characters lie above the space and
            // do not force quoting.
            unsigned char c = static_cast<unsigned char>(ch);
            return ch == quoteChar || ch == delimiter || c == 0 || (!strict && c <= ' ');
        });
        if (quote) {
            std::string q(1, quoteChar);
            // Inner quotes are doubled so that reading can tell them from the closing one: a"b
            // becomes "a""b".
            for (char ch : s) {
                q += ch;
                if (ch == quoteChar)
                    q += ch;
            }
            q += quoteChar;
            s = std::move(q);
        }
        if (i > 0)
            result += delimiter;
        result += s;
    }
    return result;
}

// Each pass reads one item at p and then at most one delimiter. Blanks around items are skipped
// unless strict, so "a b,c" gives a, b and c, but strictly "a b" and c.
void TStrings::SplitDelimited(std::string_view text, char delimiter, char quoteChar, bool strict)
{
    Updating(*this, [&] {
        Clear();
        const size_t n = text.size();
        size_t p = 0;
        // The bounds test is part of the condition, so skipping blanks stops at the end of the
        // text.
        auto isBlank = [&](size_t i) { return i < n && static_cast<unsigned char>(text[i]) <= ' '; };
        auto skipBlanks = [&] {
            if (!strict)
                while (isBlank(p))
                    ++p;
        };
        skipBlanks();
        while (p < n) {
            std::string s;
            if (text[p] == quoteChar) {
                ++p;
                while (p < n) {
                    if (text[p] == quoteChar) {
                        // Two quotes in a row stand for one and the item goes on; a single one
                        // closes it. An item without a closing quote runs to the end of the text.
                        if (p + 1 < n && text[p + 1] == quoteChar) {
                            s += quoteChar;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    s += text[p++];
                }
            } else {
                size_t start = p;
                while (p < n && text[p] != delimiter && (strict || !isBlank(p)))
                    ++p;
                s.assign(text.substr(start, p - start));
            }
            Add(s);
            skipBlanks();
            if (p < n && text[p] == delimiter) {
                // A delimiter as the very last character is followed by an empty item that the
                // loop would not reach, so "a," gives "a" and "".
                if (p + 1 == n)
                    Add(std::string());
                ++p;
                skipBlanks();
            }
        }
    });
}

std::string TStrings::DelimitedText() const
{
    return JoinDelimited(Delimiter, QuoteChar, StrictDelimiter);
}

void TStrings::SetDelimitedText(std::string_view text)
{
    SplitDelimited(text, Delimiter, QuoteChar, StrictDelimiter);
}

std::string TStrings::CommaText() const
{
    return JoinDelimited(',', '"', false);
}

void TStrings::SetCommaText(std::string_view text)
{
    SplitDelimited(text, ',', '"', false);
}

void TStrings::BeginUpdate()
{
    // Signals before counting, because TStringList passes events on only while the count is 0. If
    // the handler raises, the count is unchanged.
    if (FUpdateCount == 0)
        SetUpdateState(true);
    ++FUpdateCount;
}

void TStrings::EndUpdate()
{
    if (FUpdateCount <= 0)
        return;
    // Lowered before the signal, so the closing event passes and a handler that raises does not
    // leave the list in its update state. Calls beyond the matching ones are ignored above.
    --FUpdateCount;
    if (FUpdateCount == 0)
        SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

int TStrings::CompareStrings(const std::string& a, const std::string& b) const
{
    return AnsiCompareText(a, b);
}

void TStrings::LoadFromStream(TStream& stream)
{
    int64_t size = stream.Size() - stream.Position();
    // A position beyond the end makes the difference negative; it then counts as 0 and the list
    // ends up empty.
    std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    if (!bytes.empty())
        stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The list is cleared only here, after reading and decoding, so a read error leaves the old
    // lines in place.
    SetText(DecodeText(bytes));
}

void TStrings::LoadFromFile(const std::string& fileName)
{
    // Other readers may share the file, but writers are kept out while it is being read.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStrings::SaveToStream(TStream& stream) const
{
    std::string text = Text();
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStrings::SaveToFile(const std::string& fileName) const
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// ------------------------------------------------------------ TStringList

TStringList::~TStringList() = default;

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        IndexError(index);
}

// Called before each modification, so a handler sees the old content and can stop the change by
// raising. Changed runs afterwards, when an error no longer undoes anything.
void TStringList::Changing()
{
    if (UpdateCount() == 0 && OnChanging)
        OnChanging(*this);
}

void TStringList::Changed()
{
    if (UpdateCount() == 0 && OnChange)
        OnChange(*this);
}

void TStringList::SetUpdateState(bool updating)
{
    // Called while the update count is still 0 (begin) or already 0 again
    // (end), so the events pass.
    if (updating)
        Changing();
    else
        Changed();
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const
{
    return FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

std::string TStringList::Get(int index) const
{
    CheckIndex(index);
    return FList[static_cast<size_t>(index)].String;
}

void TStringList::Put(int index, const std::string& s)
{
    // New text could break the order that Find depends on. Objects play no part in it, so
    // PutObject has no such check.
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
    CheckIndex(index);
    Changing();
    FList[static_cast<size_t>(index)].String = s;
    Changed();
}

void* TStringList::GetObject(int index) const
{
    CheckIndex(index);
    return FList[static_cast<size_t>(index)].Object;
}

void TStringList::PutObject(int index, void* object)
{
    CheckIndex(index);
    Changing();
    FList[static_cast<size_t>(index)].Object = object;
    Changed();
}

// Common insertion path without the sorted check, which lets Add use it on a sorted list. The
// caller must pass an index from 0 to Count.
void TStringList::InsertItem(int index, const std::string& s, void* object)
{
    Changing();
    FList.insert(FList.begin() + index, Item {s, object});
    Changed();
}

void TStringList::Insert(int index, const std::string& s)
{
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
    if (index < 0 || index > Count())
        IndexError(index);
    InsertItem(index, s, nullptr);
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    Changing();
    FList.erase(FList.begin() + index);
    Changed();
}

void TStringList::Clear()
{
    // Clearing an empty list changes nothing and so raises no events of its own.
    if (FList.empty())
        return;
    Changing();
    FList.clear();
    Changed();
}

int TStringList::Add(const std::string& s)
{
    if (!FSorted) {
        int index = Count();
        InsertItem(index, s, nullptr);
        return index;
    }
    int index;
    // Find sets index either way, to the match or to the place where s belongs. With dupAccept the
    // new line goes in before the lines equal to it.
    if (Find(s, index)) {
        if (Duplicates == dupIgnore)
            return index;
        if (Duplicates == dupError)
            throw EStringListError("String list does not allow duplicates");
    }
    InsertItem(index, s, nullptr);
    return index;
}

int TStringList::IndexOf(const std::string& s) const
{
    if (!FSorted)
        return TStrings::IndexOf(s);
    int index;
    return Find(s, index) ? index : -1;
}

void TStringList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
    Changed();
}

// Valid only while the lines are in CompareStrings order. Looking for e in b, d, f: d is smaller,
// so low becomes 2; f is greater, so high becomes 1; the result is false with index 2.
bool TStringList::Find(const std::string& s, int& index) const
{
    bool found = false;
    int low = 0, high = Count() - 1;
    while (low <= high) {
        int i = low + (high - low) / 2;
        int c = CompareStrings(FList[static_cast<size_t>(i)].String, s);
        if (c < 0) {
            low = i + 1;
        } else {
            high = i - 1;
            if (c == 0) {
                found = true;
                // Unless duplicates are accepted, the first hit ends the search, since low now
                // exceeds high. With dupAccept it goes on to the left until low is the first of
                // the equal lines.
                if (Duplicates != dupAccept)
                    low = i;
            }
        }
    }
    index = low;
    return found;
}

void TStringList::CustomSort(const TStringListSortCompare& compare)
{
    // A sorted list is left alone, because a foreign order would make Find miss lines.
    if (FSorted || FList.size() < 2)
        return;
    Changing();
    // The comparison sees the list unchanged while the order is worked out.
    std::vector<int> order(FList.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(FList.size());
    // Sorting moved only the indexes: an order of 2, 0, 1 puts the third item first. Each index
    // occurs once, so each item is moved exactly once.
    for (int i : order)
        sorted.push_back(std::move(FList[static_cast<size_t>(i)]));
    FList = std::move(sorted);
    Changed();
}

void TStringList::Sort()
{
    CustomSort([](TStringList& list, int a, int b) {
        return list.CompareStrings(list.FList[static_cast<size_t>(a)].String,
                                   list.FList[static_cast<size_t>(b)].String);
    });
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted == FSorted)
        return;
    // Must come before the flag is set, because CustomSort does nothing on a sorted list. Equal
    // lines already present stay; the duplicate rule applies only to later additions.
    if (sorted)
        Sort();
    FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive)
{
    if (caseSensitive == FCaseSensitive)
        return;
    FCaseSensitive = caseSensitive;
    if (FSorted) {
        // The new comparison can order the same lines differently, so they are sorted again; the
        // flag is lowered meanwhile because CustomSort would otherwise return at once.
        FSorted = false;
        Sort();
        FSorted = true;
    }
}

}  // namespace rtl
