// Enumerations and small shared types of the dataset model.
//
// Ordinals are fixed: the field type's ordinal appears in engine messages,
// the bookmark flag is persisted in the engine's record buffers, and the
// toolkit prints the enumeration names ("ftString" -> "String").
#pragma once

#include <compare>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/types.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace data {

enum TFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle
};
constexpr int FieldTypeCount = ftSingle + 1;

// "ftString", "ftWideMemo", ...; "" for an ordinal outside the enumeration.
std::string_view FieldTypeName(TFieldType type);
// The reverse of FieldTypeName (exact name); false when unknown.
bool FieldTypeFromName(std::string_view name, TFieldType& type);

bool IsBlobFieldType(TFieldType type);  // blob, memo, graphic, formatted and wide memo, ...
// String, fixed char, wide string, GUID, fixed wide char.
inline bool IsStringFieldType(TFieldType t)
{
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid || t == ftFixedWideChar;
}

enum TDataSetState : uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

enum TDataEvent : uint8_t {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deReconcileError,
    deDisabledStateChange
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum TDataAction : uint8_t { daFail, daAbort, daRetry };
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// Small sets as bit masks over the enumeration ordinals.
template <class E> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items)
    {
        for (E e : items)
            FBits |= Bit(e);
    }
    constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
    constexpr TSet& Include(E e)
    {
        FBits |= Bit(e);
        return *this;
    }
    constexpr TSet& Exclude(E e)
    {
        FBits &= ~Bit(e);
        return *this;
    }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr uint32_t Bits() const { return FBits; }
    friend constexpr bool operator==(TSet a, TSet b) { return a.FBits == b.FBits; }

private:
    static constexpr uint32_t Bit(E e) { return uint32_t(1) << static_cast<unsigned>(e); }
    uint32_t FBits = 0;
};

enum TResyncModeItem : uint8_t { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeItem>;
enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;
enum TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;
enum TIndexOption : uint8_t { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;

// States in which fields may be written.
// Edit, insert, set key, calc fields, filter, new value, internal calc.
inline bool IsWriteState(TDataSetState s)
{
    switch (s) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
        return true;
    default:
        return false;
    }
}
bool IsEditState(TDataSetState state);  // edit, insert

// Record buffers are raw memory blocks owned by the dataset subclass.
using TRecordBuffer = uint8_t*;
// A bookmark: the dataset's bookmark bytes; empty means none.
using TBookmark = std::vector<uint8_t>;

// The platform's SQL timestamp record.
struct TSQLTimeStamp {
    int16_t Year = 0;
    uint16_t Month = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint32_t Fraction = 0;  // milliseconds
};
static_assert(sizeof(TSQLTimeStamp) == 16);

class TComponent;

// Raises EDatabaseError; with a named component the message starts with
// "Name: ".
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);

// The layer's message texts.
namespace msg {
inline constexpr const char* FieldNotFound = "Field '%s' not found";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* CircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* FieldIndexError = "Field index out of range";
inline constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* ParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* IndexNotFound = "Index '%s' not found";
inline constexpr const char* NoIndexForFields = "No index for fields '%s'";
inline constexpr const char* DataSetMissing = "Field '%s' has no dataset";
inline constexpr const char* FieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* InvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* InvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* InvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* InvalidDateValue = "'%s' is not a valid date and time value for field '%s'";
inline constexpr const char* FieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* NoDataSet = "Missing data set";
inline constexpr const char* BlobNotInEdit = "Field '%s' cannot be written outside edit or insert mode";
}  // namespace msg

// Replaces each "%s" of a message in turn by the arguments.
std::string Msg(std::string_view text, std::initializer_list<std::string_view> args);

// SameName with every step, the inline first one included.
bool SameNameFull(std::string_view a, std::string_view b);

// Case-insensitive equality of field and parameter names.  Names whose
// first bytes are ASCII and differ beyond case, a lookup's usual miss, are
// told apart here without a call.
inline bool SameName(std::string_view a, std::string_view b)
{
    if (!a.empty() && !b.empty()) {
        const char x = a[0], y = b[0];
        if (static_cast<unsigned char>(x) < 0x80 && static_cast<unsigned char>(y) < 0x80 &&
            rtl::AsciiUpper(x) != rtl::AsciiUpper(y))
            return false;
    }
    return SameNameFull(a, b);
}

// The places of the names of a list, found as SameName finds them, by a
// hash of a key of each name in an open-addressed table of places (the
// names stay in the list; nameAt(place) gives one back).  The key is the
// name in upper case where that decides as SameName does: ASCII letters,
// and, while the collation is German, the umlauts and ß (with its capital,
// the collation's equal of it).  Names of other characters (and of ASCII
// control characters, which the collation passes over) are kept aside and
// compared one by one beside the table's answer; for such a name asked for,
// the index cannot answer and the caller compares one by one.  The first
// place of a name is kept.
class TNameIndex {
public:
    static constexpr ptrdiff_t None = -1;  // no such name in the list
    static constexpr ptrdiff_t Unknown = -2;  // compare one by one

    void Clear()
    {
        FSlots.clear();
        FAside.clear();
        FCount = 0;
        FUmlautCollation = 0;
    }
    // Room for count names without growing.
    void Reserve(size_t count);
    template <class NameAt> void Add(std::string_view name, size_t place, const NameAt& nameAt)
    {
        uint32_t hash;
        bool umlauts = false;
        if (!KeyOf(name, hash, umlauts) || ((umlauts || FUmlautCollation != 0) && !KeysHold(umlauts))) {
            FAside.push_back(place);
            return;
        }
        if (umlauts)
            FUmlautCollation = UmlautCollation();
        if ((FCount + 1) * 2 > FSlots.size())
            Grow((FCount + 1) * 2);
        const size_t mask = FSlots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = FSlots[i];
            if (slot.PlacePlusOne == 0) {
                slot = {hash, static_cast<uint32_t>(place + 1)};
                ++FCount;
                return;
            }
            if (slot.Hash == hash && SameKeyed(nameAt(slot.PlacePlusOne - 1), name, umlauts))
                return;
        }
    }
    template <class NameAt> [[gnu::always_inline]] ptrdiff_t Find(std::string_view name, const NameAt& nameAt) const
    {
        uint32_t hash;
        bool umlauts = false;
        if (!KeyOf(name, hash, umlauts) || ((umlauts || FUmlautCollation != 0) && !KeysHold(umlauts)))
            return Unknown;
        ptrdiff_t found = None;
        if (!FSlots.empty()) {
            const size_t mask = FSlots.size() - 1;
            for (size_t i = hash & mask;; i = (i + 1) & mask) {
                const Slot& slot = FSlots[i];
                if (slot.PlacePlusOne == 0)
                    break;
                if (slot.Hash == hash && SameKeyed(nameAt(slot.PlacePlusOne - 1), name, umlauts)) {
                    found = static_cast<ptrdiff_t>(slot.PlacePlusOne - 1);
                    break;
                }
            }
        }
        if (!FAside.empty())
            found = FindAside(name, found, nameAt);
        return found;
    }
    // The names in the table (a repeated name counts once; names kept
    // aside do not count).
    size_t Count() const { return FCount; }

private:
    struct Slot {
        uint32_t Hash = 0;
        uint32_t PlacePlusOne = 0;  // 0: empty
    };
    // A hash of the name's key, and whether it has umlauts; false for a
    // name without a key.
    static bool KeyOf(std::string_view name, uint32_t& hash, bool& umlauts)
    {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < name.size(); ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            if (static_cast<unsigned char>(c - 0x20) >= 0x5f)  // not printable ASCII
                return KeyOfRest(name, i, h, hash, umlauts);
            h = (h ^ static_cast<unsigned char>(rtl::AsciiUpper(static_cast<char>(c)))) * 16777619u;
        }
        hash = h;
        return true;
    }
    // KeyOf from name[i] on, the hash of what comes before being h.
    static bool KeyOfRest(std::string_view name, size_t i, uint32_t h, uint32_t& hash, bool& umlauts);
    // Whether the keys of the table and of a name (with umlauts or not)
    // decide as SameName does: the keys of umlauts hold for the collation
    // they were made under.
    bool KeysHold(bool umlauts) const;
    // SameName for two names of a key: for a name without umlauts the
    // names are the same exactly when they are the same ignoring ASCII
    // case (a name with umlauts has another key than any without).
    static bool SameKeyed(std::string_view a, std::string_view b, bool umlauts)
    {
        return umlauts ? SameName(a, b) : rtl::SameText(a, b);
    }
    // The first of found and the places kept aside whose name is the same.
    template <class NameAt> ptrdiff_t FindAside(std::string_view name, ptrdiff_t found, const NameAt& nameAt) const
    {
        for (const size_t place : FAside)
            if ((found == None || static_cast<ptrdiff_t>(place) < found) && SameName(nameAt(place), name))
                found = static_cast<ptrdiff_t>(place);
        return found;
    }
    // The collation's generation while the umlauts' keys decide as it does,
    // else 0.
    static uint64_t UmlautCollation();
    void Grow(size_t atLeast);

    std::vector<Slot> FSlots;  // a power of two of them, at most half used
    std::vector<size_t> FAside;  // places of names without a key
    size_t FCount = 0;
    // The collation the keys of the umlauts in the table were made under
    // (0: the table holds none).
    uint64_t FUmlautCollation = 0;
};

// Splits a ";"-separated name list ("A;B; C"), trimming blanks and dropping
// empty entries.
std::vector<std::string> SplitNames(std::string_view names);

}  // namespace data
