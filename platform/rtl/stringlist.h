// Lists of text lines with the runtime's behaviour: name=value lines,
// comma and delimited texts, sorting, change notification and loading from
// files in any of the encodings such files come in.
//
// Behaviour callers rely on:
//  - Text joins the lines with CR LF and ends with CR LF ("" for no lines);
//    setting Text splits at CR LF, LF or CR, and a final line break does not
//    start another line.
//  - Names, values, IndexOf and IndexOfName compare with the collation of
//    strings.h ignoring case (AnsiCompareText; AnsiCompareStr once a
//    TStringList is made case-sensitive), and sorting uses the same order;
//    the first match wins.  Assigning "" to a value deletes its line.
//  - An index outside the list raises EStringListError "List index out of
//    bounds (<index>)".
//  - Strings are UTF-8; positions and lengths count bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TStream;

class TStrings {
public:
    TStrings() = default;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;
    virtual ~TStrings();

    // --- the storage a concrete list provides
    virtual int Count() const = 0;
    virtual std::string Get(int index) const = 0;
    virtual void Put(int index, const std::string& s);
    virtual void* GetObject(int index) const;
    virtual void PutObject(int index, void* object);
    virtual void Insert(int index, const std::string& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    // --- built on the storage
    virtual int Add(const std::string& s);
    int AddObject(const std::string& s, void* object);
    void InsertObject(int index, const std::string& s, void* object);
    void Append(const std::string& s) { Add(s); }
    void AddStrings(const TStrings& strings);
    // Copies the lines, their objects and the delimiter settings.
    virtual void Assign(const TStrings& source);
    virtual void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);

    std::string Strings(int index) const { return Get(index); }
    std::string operator[](int index) const { return Get(index); }
    void SetStrings(int index, const std::string& s) { Put(index, s); }
    void* Objects(int index) const { return GetObject(index); }
    void SetObjects(int index, void* object) { PutObject(index, object); }

    virtual int IndexOf(const std::string& s) const;
    int IndexOfName(const std::string& name) const;
    int IndexOfObject(const void* object) const;

    // The part before the first NameValueSeparator; "" for a line without one.
    std::string Names(int index) const;
    // The part after the separator of the first line named name; "".
    std::string Values(const std::string& name) const;
    // Replaces the first line named name, or appends one; "" deletes it.
    void SetValue(const std::string& name, const std::string& value);
    std::string ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const std::string& value);

    std::string Text() const;
    void SetText(std::string_view text);

    // Items separated by Delimiter; an item holding a space, a control
    // character, the quote or the delimiter is quoted with QuoteChar (quotes
    // inside doubled).  Unless StrictDelimiter, spaces and control characters
    // also separate items when the text is read.
    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view text);
    // DelimitedText with "," and '"' and StrictDelimiter off.
    std::string CommaText() const;
    void SetCommaText(std::string_view text);

    char Delimiter = ',';
    char QuoteChar = '"';
    char NameValueSeparator = '=';
    bool StrictDelimiter = false;

    // Change notification is held back between BeginUpdate and the matching
    // EndUpdate; the outermost pair signals "changing" and "changed" once.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Reads from the stream's position to its end (see DecodeText).
    virtual void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);
    // Writes Text as UTF-8 without a byte-order mark.
    virtual void SaveToStream(TStream& stream) const;
    void SaveToFile(const std::string& fileName) const;

protected:
    virtual void SetUpdateState(bool updating);
    // 0 when equal; the list's notion of equality and order.
    virtual int CompareStrings(const std::string& a, const std::string& b) const;
    [[noreturn]] static void IndexError(int index);

private:
    std::string JoinDelimited(char delimiter, char quoteChar, bool strict) const;
    void SplitDelimited(std::string_view text, char delimiter, char quoteChar, bool strict);

    int FUpdateCount = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
using TStringListSortCompare = std::function<int(TStringList& list, int index1, int index2)>;
using TNotifyEvent = std::function<void(TStrings& sender)>;

class TStringList : public TStrings {
public:
    TStringList() = default;
    ~TStringList() override;

    int Count() const override { return static_cast<int>(FList.size()); }
    std::string Get(int index) const override;
    // Raises EStringListError "Operation not allowed on sorted list" when
    // sorted.
    void Put(int index, const std::string& s) override;
    void* GetObject(int index) const override;
    void PutObject(int index, void* object) override;
    // Raises "Operation not allowed on sorted list" when sorted.
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    // A sorted list inserts at the sorted place and treats an equal line as
    // Duplicates says: dupIgnore returns its index without adding, dupError
    // raises "String list does not allow duplicates", dupAccept adds.
    int Add(const std::string& s) override;
    int IndexOf(const std::string& s) const override;
    void Exchange(int index1, int index2) override;

    // Binary search of a sorted list: true when found, index of the (first)
    // match; otherwise the index where s would be inserted.
    bool Find(const std::string& s, int& index) const;
    // Sorts an unsorted list (stable); Sorted lists stay in order anyway.
    void Sort();
    void CustomSort(const TStringListSortCompare& compare);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool caseSensitive);
    TDuplicates Duplicates = dupIgnore;

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool updating) override;
    int CompareStrings(const std::string& a, const std::string& b) const override;
    void Changed();
    void Changing();

private:
    struct Item {
        std::string String;
        void* Object = nullptr;
    };
    void CheckIndex(int index) const;
    void InsertItem(int index, const std::string& s, void* object);

    std::vector<Item> FList;
    bool FSorted = false;
    bool FCaseSensitive = false;
};

// Turns the bytes of a text file into UTF-8: a UTF-8, UTF-16LE or UTF-16BE
// byte-order mark selects that encoding (and is dropped); without one, valid
// UTF-8 is taken as it is and anything else is read as code page 1252.
// Unpaired UTF-16 surrogates become U+FFFD.
std::string DecodeText(std::string_view bytes);

}  // namespace rtl
