/*
 * Implements dataset fields: typed objects that convert between application values and the raw
 * bytes a dataset holds for a record. Reads go from an accessor through GetData into a buffer,
 * writes fill a buffer and pass it to SetData, and GetData returns false for null. TField supplies
 * accessors that raise or fall back on one another, and the type classes replace those they
 * support; display and edit text come from GetText. CreateFieldForType picks the class for a type,
 * and TFields lists a dataset's fields and finds them by name through an index with a small cache
 * in front.
 */
#include "platform/db/fields.h"

#include "platform/db/dataset.h"
#include "platform/db/native_buffers.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant_text.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace data {

namespace txt = rtl::text;

namespace {

// A native value buffer big enough for every fixed-size type and its
// non-native form, zeroed; up to 256 bytes it lives on the stack (a field's
// value is read without an allocation).
struct ValueBuf {
    explicit ValueBuf(int size)
    {
        // At least 16 bytes, so a request for 2, 4 or 8 still leaves room for a larger non-native
        // form. A size of 20 clears 64 bytes on the stack, 100 clears all 256, and 300 moves to
        // the heap. The zeros matter: string and byte writers copy just the value and rely on the
        // rest of the buffer being zero.
        const size_t bytes = static_cast<size_t>(std::max(size, 16));
        if (bytes > sizeof local) {
            heap.assign(bytes, 0);
            data = heap.data();
        } else if (bytes <= 64) {
            std::memset(local, 0, 64);  // a fixed size: a few stores
        } else {
            std::memset(local, 0, sizeof local);
        }
    }
    // data may point into the object's own local array, so a copied ValueBuf would keep pointing
    // at the storage of its source.
    ValueBuf(const ValueBuf&) = delete;
    ValueBuf& operator=(const ValueBuf&) = delete;
    void* get() { return data; }
    uint8_t* bytes() { return data; }

private:
    alignas(8) uint8_t local[256];
    std::vector<uint8_t> heap;
    uint8_t* data = local;
};

// Copies with memcpy because the bytes need not be aligned for T and are not objects of that type,
// so reading them through a cast pointer would be undefined behaviour. T must be trivially
// copyable, and p must reach at least sizeof(T) bytes.
template <class T> T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string NumberText(int64_t v)
{
    return std::to_string(v);
}

}  // namespace

// --- TField -------------------------------------------------------------------

TField::TField(TComponent* owner) : TComponent(owner) {}

// The field takes itself off the dataset's list before it goes, so the list keeps no pointer to a
// destroyed object.
TField::~TField()
{
    if (FDataSet)
        FDataSet->UnregisterField(this);
}

// Moves the field between datasets, both of which must be inactive. The checks on the new and the
// old dataset come before the first change, so a raised error leaves the field registered where it
// was. Null just detaches it.
void TField::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == FDataSet)
        return;
    if (dataSet) {
        dataSet->CheckInactive();
        if (!FFieldName.empty() && dataSet->FindField(FFieldName))
            DatabaseError(Msg(msg::DuplicateFieldName, {FFieldName}), dataSet);
    }
    if (FDataSet) {
        FDataSet->CheckInactive();
        FDataSet->UnregisterField(this);
    }
    FDataSet = dataSet;
    if (FDataSet)
        FDataSet->RegisterField(this);
}

void TField::SetFieldName(const std::string& name)
{
    if (FDataSet && name != FFieldName) {
        TField* other = FDataSet->FindField(name);
        // The search may find this very field, as when a rename changes nothing but the case of
        // the name; that is allowed.
        if (other && other != this)
            DatabaseError(Msg(msg::DuplicateFieldName, {name}), FDataSet);
    }
    const bool renamed = name != FFieldName;
    FFieldName = name;
    // FFieldName is set before the list is told, because an index rebuild reads the names from the
    // fields themselves.
    if (renamed && FDataSet)
        FDataSet->Fields().NameChanged();
}

void TField::SetSize(int size)
{
    if (FDataSet)
        FDataSet->CheckInactive();
    if (size < 0)
        DatabaseError("Invalid field size", FDataSet);
    FSize = size;
}

int TField::Index() const
{
    return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

int TField::DisplayWidth() const
{
    // A width of 0 means that none was set, and the default for the type applies.
    return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth();
}

bool TField::CanModify() const
{
    if (ReadOnly || !FDataSet)
        return false;
    if (FFieldKind != fkData && FFieldKind != fkInternalCalc)
        return false;
    return FDataSet->CanModify();
}

void TField::CheckDataSet() const
{
    if (!FDataSet)
        DatabaseError(Msg(msg::DataSetMissing, {DisplayName()}));
}

// Returns false for null. A null buffer just asks whether there is a value, as IsNull does;
// otherwise the buffer must hold DataSize() bytes in native format. While Validate runs with a
// pending value, the answer comes from that value and not from the record.
bool TField::GetData(void* buffer, bool nativeFormat) const
{
    CheckDataSet();
    if (FValidating && FValueBuffer) {
        // OnValidate reads the value about to be written.
        if (buffer) {
            if (nativeFormat)
                std::memcpy(buffer, FValueBuffer, static_cast<size_t>(DataSize()));
            else
                FDataSet->DataConvert(const_cast<TField*>(this), FValueBuffer, buffer, false);
        }
        return true;
    }
    return FDataSet->GetFieldData(const_cast<TField*>(this), buffer, nativeFormat);
}

void TField::SetData(const void* buffer, bool nativeFormat)
{
    CheckDataSet();
    FDataSet->SetFieldData(this, buffer, nativeFormat);
}

// Puts the pending value into FValueBuffer while OnValidate runs, so that the handler's own reads
// of this field see it. The former buffer and flag are kept and put back by the scope guard, also
// when the handler throws to refuse the value or causes a nested Validate. A null buffer leaves
// FValidating false, and reads then go to the dataset.
void TField::Validate(const void* buffer)
{
    if (!OnValidate)
        return;
    const void* oldBuffer = FValueBuffer;
    bool oldValidating = FValidating;
    FValueBuffer = buffer;
    FValidating = buffer != nullptr;
    auto restore = rtl::ScopeExit([&] {
        FValueBuffer = oldBuffer;
        FValidating = oldValidating;
    });
    OnValidate(*this);
}

void TField::Change()
{
    if (OnChange)
        OnChange(*this);
}

// Whether the field differs in nothing from what def alone would give: the stored attributes
// match, and label, width, formats, handlers and component name are at their defaults. A new
// property that can be set on a field belongs in this test too, or a change to it would go
// unnoticed; the type classes add tests for their own properties.
bool TField::AsCreatedFor(const TFieldDef& def) const
{
    return FFieldName == def.Name && FDataType == def.DataType && FSize == def.Size && Required == def.Required &&
           ReadOnly == def.ReadOnly && FFieldKind == fkData && FDisplayLabel.empty() && FDisplayWidth == 0 && Visible &&
           DisplayFormat.empty() && EditFormat.empty() && !OnValidate && !OnChange && !OnGetText && !OnSetText &&
           Name().empty();
}

bool TField::IsNull() const
{
    if (FValidating)
        return FValueBuffer == nullptr;
    // A field without a dataset counts as null here, where GetData would raise.
    if (!FDataSet)
        return true;
    return !GetData(nullptr);
}

void TField::AccessError(const char* typeName) const
{
    DatabaseError(Msg(msg::FieldAccessError, {DisplayName(), typeName}));
}

void TField::ConvertError(const char* message, const std::string& text) const
{
    throw rtl::EConvertError(Msg(message, {text, DisplayName()}));
}

// The base accessors raise, so a type class replaces those that make sense for its values.
// AsLargeInt, AsCurrency and AsWideString build on AsInteger, AsFloat and AsString instead, so a
// class that replaces one of those three gets its partner as well; the setters are paired in the
// same way.
rtl::Variant TField::AsVariant() const
{
    AccessError("Variant");
}
void TField::SetAsVariant(const rtl::Variant&)
{
    AccessError("Variant");
}
std::string TField::AsString() const
{
    AccessError("String");
}
void TField::SetAsString(const std::string&)
{
    AccessError("String");
}
int32_t TField::AsInteger() const
{
    AccessError("Integer");
}
void TField::SetAsInteger(int32_t)
{
    AccessError("Integer");
}
int64_t TField::AsLargeInt() const
{
    return AsInteger();
}
void TField::SetAsLargeInt(int64_t value)
{
    // Checked before the narrowing cast: 3000000000 is above 2147483647 and raises instead of
    // turning into a negative number.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw rtl::EIntOverflow("Integer overflow");
    SetAsInteger(static_cast<int32_t>(value));
}
double TField::AsFloat() const
{
    AccessError("Float");
}
void TField::SetAsFloat(double)
{
    AccessError("Float");
}
rtl::Currency TField::AsCurrency() const
{
    return rtl::Variant(AsFloat()).ToCurrency();
}
void TField::SetAsCurrency(rtl::Currency value)
{
    // Raw counts units of 1/Scale, so a Raw of Scale / 2 becomes 0.5. The cast to double comes
    // before the division to keep the fraction.
    SetAsFloat(static_cast<double>(value.Raw) / rtl::Currency::Scale);
}
bool TField::AsBoolean() const
{
    AccessError("Boolean");
}
void TField::SetAsBoolean(bool)
{
    AccessError("Boolean");
}
rtl::TDateTime TField::AsDateTime() const
{
    AccessError("DateTime");
}
void TField::SetAsDateTime(rtl::TDateTime)
{
    AccessError("DateTime");
}
std::u16string TField::AsWideString() const
{
    return txt::Utf8ToUtf16(AsString());
}
void TField::SetAsWideString(const std::u16string& value)
{
    SetAsString(txt::Utf16ToUtf8(value));
}

// The parameter tells display text (true) from edit text (false), a difference this base version
// ignores.
std::string TField::GetText(bool) const
{
    return IsNull() ? std::string() : AsString();
}

std::string TField::Text() const
{
    std::string t = GetText(false);
    // The handler receives the text already made and may replace it; the last argument tells it
    // that edit text is wanted, where DisplayText passes true.
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), t, false);
    return t;
}

std::string TField::DisplayText() const
{
    std::string t = GetText(true);
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), t, true);
    return t;
}

void TField::SetText(const std::string& text)
{
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetTextValue(text);
}

void TField::Assign(const TField& source)
{
    // Null has to be passed on through Clear. Other values travel as a Variant, so the source must
    // support AsVariant and this field SetAsVariant.
    if (source.IsNull())
        Clear();
    else
        SetAsVariant(source.AsVariant());
}

// --- strings --------------------------------------------------------------------

TStringField::TStringField(TComponent* owner) : TField(owner)
{
    FDataType = ftString;
    FSize = 20;
}

std::string TStringField::AsString() const
{
    ValueBuf b(DataSize());
    if (!GetData(b.get()))
        return std::string();
    const char* p = reinterpret_cast<const char*>(b.get());
    // A value that fills all FSize bytes has no terminating zero, so strnlen is bounded by FSize;
    // a shorter one ends at its first zero byte. With FSize 5, "HELLO" yields five characters and
    // "HI" two.
    return std::string(p, strnlen(p, static_cast<size_t>(FSize)));
}

bool TStringField::AsCreatedFor(const TFieldDef& def) const
{
    return TField::AsCreatedFor(def) && FixedChar == (def.DataType == ftFixedChar);
}

void TStringField::SetAsString(const std::string& value)
{
    // Cut at the last whole UTF-8 character that fits into Size bytes.
    std::string cut;
    // v looks into value or into cut, so cut must outlive it. With FSize 4, the five bytes of
    // "abcé" are cut to the three of "abc", as a fourth byte would be half of a character. Empty
    // text still passes a zeroed buffer to SetData, where the number classes call Clear instead.
    std::string_view v = value;
    if (value.size() > static_cast<size_t>(FSize)) {
        cut = rtl::Utf8Truncate(value, static_cast<size_t>(FSize));
        v = cut;
    }
    ValueBuf b(DataSize());
    std::memcpy(b.get(), v.data(), v.size());
    SetData(b.get());
}

rtl::Variant TStringField::AsVariant() const
{
    if (IsNull())
        return rtl::Null();
    return rtl::Variant(AsString());
}

void TStringField::SetAsVariant(const rtl::Variant& value)
{
    if (rtl::VarIsEmptyOrNull(value))
        Clear();
    else
        SetAsString(value.ToString());
}

int32_t TStringField::AsInteger() const
{
    int64_t v;
    std::string s = AsString();
    // The text is parsed as 64 bits and then tested against 32, so "3000000000" is reported as an
    // invalid integer, with its text in the message, and is not cut to fit.
    if (!txt::TryStrToInt64(s, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        ConvertError(msg::InvalidIntegerValue, s);
    return static_cast<int32_t>(v);
}

void TStringField::SetAsInteger(int32_t value)
{
    SetAsString(NumberText(value));
}

int64_t TStringField::AsLargeInt() const
{
    int64_t v;
    std::string s = AsString();
    if (!txt::TryStrToInt64(s, v))
        ConvertError(msg::InvalidIntegerValue, s);
    return v;
}

void TStringField::SetAsLargeInt(int64_t value)
{
    SetAsString(NumberText(value));
}

double TStringField::AsFloat() const
{
    double v;
    std::string s = AsString();
    if (!txt::TryStrToFloat(s, v))
        ConvertError(msg::InvalidFloatValue, s);
    return v;
}

void TStringField::SetAsFloat(double value)
{
    SetAsString(txt::FloatToStr(value));
}

bool TStringField::AsBoolean() const
{
    std::string s = AsString();
    // Just the first character counts: "Yes" and "true" are true, while "1", "no" and the empty
    // text that a null field gives are false without an error.
    return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

void TStringField::SetAsBoolean(bool value)
{
    SetAsString(value ? "T" : "F");
}

rtl::TDateTime TStringField::AsDateTime() const
{
    rtl::TDateTime v;
    std::string s = AsString();
    if (!txt::TryStrToDateTime(s, v))
        ConvertError(msg::InvalidDateValue, s);
    return v;
}

void TStringField::SetAsDateTime(rtl::TDateTime value)
{
    SetAsString(txt::DateTimeToStr(value));
}

TGuidField::TGuidField(TComponent* owner) : TStringField(owner)
{
    FDataType = ftGuid;
    FSize = 38;
}

TWideStringField::TWideStringField(TComponent* owner) : TField(owner)
{
    FDataType = ftWideString;
    FSize = 20;
}

std::u16string TWideStringField::AsWideString() const
{
    ValueBuf b(DataSize());
    if (!GetData(b.get()))
        return std::u16string();
    std::u16string out;
    // FSize counts UTF-16 units of two bytes each. The value ends at the first zero unit or, when
    // it fills the field, after FSize units.
    for (int i = 0; i < FSize; ++i) {
        char16_t c = Load<char16_t>(b.bytes() + 2 * i);
        if (c == 0)
            break;
        out += c;
    }
    return out;
}

void TWideStringField::SetAsWideString(const std::u16string& value)
{
    std::u16string v = value;
    if (v.size() > static_cast<size_t>(FSize)) {
        // With FSize 3, "ab" followed by an emoji is four units long; the cut leaves "ab" and a
        // high surrogate, which is dropped, so "ab" is stored. A low surrogate at the end
        // completes its pair and stays.
        v.resize(static_cast<size_t>(FSize));
        // Never leave half of a surrogate pair.
        if (!v.empty() && v.back() >= 0xD800 && v.back() < 0xDC00)
            v.pop_back();
    }
    ValueBuf b(DataSize());
    std::memcpy(b.get(), v.data(), v.size() * 2);
    SetData(b.get());
}

std::string TWideStringField::AsString() const
{
    return txt::Utf16ToUtf8(AsWideString());
}
void TWideStringField::SetAsString(const std::string& value)
{
    SetAsWideString(txt::Utf8ToUtf16(value));
}

rtl::Variant TWideStringField::AsVariant() const
{
    if (IsNull())
        return rtl::Null();
    return rtl::Variant(AsWideString());
}

void TWideStringField::SetAsVariant(const rtl::Variant& value)
{
    if (rtl::VarIsEmptyOrNull(value))
        Clear();
    else
        SetAsWideString(value.ToOleStr());
}

int32_t TWideStringField::AsInteger() const
{
    int64_t v;
    std::string s = AsString();
    if (!txt::TryStrToInt64(s, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        ConvertError(msg::InvalidIntegerValue, s);
    return static_cast<int32_t>(v);
}

double TWideStringField::AsFloat() const
{
    double v;
    std::string s = AsString();
    if (!txt::TryStrToFloat(s, v))
        ConvertError(msg::InvalidFloatValue, s);
    return v;
}

// --- integers ----------------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* owner)
    : TNumericField(owner), FMinRange(std::numeric_limits<int32_t>::min()),
      FMaxRange(std::numeric_limits<int32_t>::max())
{
    FDataType = ftInteger;
}

// The integer classes differ in GetValue64 and SetValue64, which know the stored width; the other
// accessors work on int64_t and go through this pair. On null it returns false and leaves value
// unset, so callers must test the result before using it.
bool TIntegerField::GetValue64(int64_t& value) const
{
    ValueBuf b(4);
    if (!GetData(b.get()))
        return false;
    value = Load<int32_t>(b.get());
    return true;
}

void TIntegerField::SetValue64(int64_t value)
{
    // The range test has to come before the narrowing cast, which would turn an oversized value
    // into a different one without any error.
    CheckRange(value);
    int32_t v = static_cast<int32_t>(value);
    SetData(&v);
}

void TIntegerField::CheckRange(int64_t value) const
{
    // Both bounds are allowed: with the range TWordField sets up, 65535 is accepted and 65536
    // raises.
    if (value < FMinRange || value > FMaxRange)
        DatabaseError(Msg(msg::FieldRangeError,
                          {NumberText(value), DisplayName(), NumberText(FMinRange), NumberText(FMaxRange)}));
}

rtl::Variant TIntegerField::AsVariant() const
{
    int64_t v;
    if (!GetValue64(v))
        return rtl::Null();
    return rtl::Variant(static_cast<int32_t>(v));
}

void TIntegerField::SetAsVariant(const rtl::Variant& value)
{
    if (rtl::VarIsEmptyOrNull(value))
        Clear();
    else
        SetValue64(value.ToInt64());
}

std::string TIntegerField::AsString() const
{
    int64_t v;
    return GetValue64(v) ? NumberText(v) : std::string();
}

void TIntegerField::SetAsString(const std::string& value)
{
    // Empty text makes the field null, while other text that is no integer raises.
    if (value.empty()) {
        Clear();
        return;
    }
    int64_t v;
    if (!txt::TryStrToInt64(value, v))
        ConvertError(msg::InvalidIntegerValue, value);
    SetValue64(v);
}

int32_t TIntegerField::AsInteger() const
{
    int64_t v;
    // Null reads as 0, so a caller that must tell the two apart asks IsNull or AsVariant. The
    // range test that follows matters for TLargeintField, whose values can exceed 32 bits.
    if (!GetValue64(v))
        return 0;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw rtl::EIntOverflow("Integer overflow");
    return static_cast<int32_t>(v);
}

void TIntegerField::SetAsInteger(int32_t value)
{
    SetValue64(value);
}

int64_t TIntegerField::AsLargeInt() const
{
    int64_t v;
    return GetValue64(v) ? v : 0;
}

void TIntegerField::SetAsLargeInt(int64_t value)
{
    SetValue64(value);
}

double TIntegerField::AsFloat() const
{
    return static_cast<double>(AsLargeInt());
}

void TIntegerField::SetAsFloat(double value)
{
    // In the default rounding mode nearbyint takes halves to the even neighbour: 2.5 becomes 2 and
    // 3.5 becomes 4. The test below is a negated conjunction so that NaN, for which both
    // comparisons are false, is refused as well. The message shows the value as it was before
    // rounding.
    double r = std::nearbyint(value);
    if (!(r >= static_cast<double>(FMinRange) && r <= static_cast<double>(FMaxRange)))
        DatabaseError(Msg(msg::FieldRangeError,
                          {txt::FloatToStr(value), DisplayName(), NumberText(FMinRange), NumberText(FMaxRange)}));
    SetValue64(static_cast<int64_t>(r));
}

std::string TIntegerField::GetText(bool displayText) const
{
    int64_t v;
    if (!GetValue64(v))
        return std::string();
    // Display text uses DisplayFormat; edit text uses EditFormat and falls back on DisplayFormat
    // when that is empty. With no format to apply, the plain digits are returned.
    const std::string& fmt = displayText || EditFormat.empty() ? DisplayFormat : EditFormat;
    if (!fmt.empty())
        return txt::FormatFloat(fmt, static_cast<double>(v));
    return NumberText(v);
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner)
{
    FDataType = ftSmallint;
    FMinRange = -32768;
    FMaxRange = 32767;
}

bool TSmallintField::GetValue64(int64_t& value) const
{
    ValueBuf b(2);
    if (!GetData(b.get()))
        return false;
    // Read as signed, the bytes FF FF give -1; TWordField reads the same bytes as 65535.
    value = Load<int16_t>(b.get());
    return true;
}

void TSmallintField::SetValue64(int64_t value)
{
    // 70000 is refused here; cast to int16_t it would have been stored as 4464.
    CheckRange(value);
    int16_t v = static_cast<int16_t>(value);
    SetData(&v);
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner)
{
    FDataType = ftWord;
    FMinRange = 0;
    FMaxRange = 65535;
}

bool TWordField::GetValue64(int64_t& value) const
{
    ValueBuf b(2);
    if (!GetData(b.get()))
        return false;
    value = Load<uint16_t>(b.get());
    return true;
}

void TWordField::SetValue64(int64_t value)
{
    CheckRange(value);
    uint16_t v = static_cast<uint16_t>(value);
    SetData(&v);
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner)
{
    FDataType = ftAutoInc;
}

TLargeintField::TLargeintField(TComponent* owner) : TIntegerField(owner)
{
    FDataType = ftLargeint;
    FMinRange = std::numeric_limits<int64_t>::min();
    FMaxRange = std::numeric_limits<int64_t>::max();
}

bool TLargeintField::GetValue64(int64_t& value) const
{
    ValueBuf b(8);
    if (!GetData(b.get()))
        return false;
    value = Load<int64_t>(b.get());
    return true;
}

void TLargeintField::SetValue64(int64_t value)
{
    SetData(&value);
}

// Replaces the inherited version, whose cast to int32_t would cut values that need more than 32
// bits.
rtl::Variant TLargeintField::AsVariant() const
{
    int64_t v;
    if (!GetValue64(v))
        return rtl::Null();
    return rtl::Variant(static_cast<long long>(v));
}

// --- floats ---------------------------------------------------------------------------

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner)
{
    FDataType = ftFloat;
}

bool TFloatField::AsCreatedFor(const TFieldDef& def) const
{
    // CreateFields takes a definition's precision over the field's own.
    const int precision = def.Precision > 0 ? def.Precision : DefaultPrecision;
    // Currency has to agree with the definition's type: a plain TFloatField whose Currency flag
    // was switched on no longer matches an ftFloat definition.
    return TField::AsCreatedFor(def) && Precision == precision && Currency == (def.DataType == ftCurrency);
}

// Null reads as 0 here, which is why AsVariant, AsString and GetText ask IsNull first.
double TFloatField::AsFloat() const
{
    ValueBuf b(8);
    if (!GetData(b.get()))
        return 0;
    return Load<double>(b.get());
}

void TFloatField::SetAsFloat(double value)
{
    SetData(&value);
}

rtl::Variant TFloatField::AsVariant() const
{
    if (IsNull())
        return rtl::Null();
    return rtl::Variant(AsFloat());
}

void TFloatField::SetAsVariant(const rtl::Variant& value)
{
    if (rtl::VarIsEmptyOrNull(value))
        Clear();
    else
        SetAsFloat(value.ToDouble());
}

std::string TFloatField::AsString() const
{
    if (IsNull())
        return std::string();
    return txt::FloatToStr(AsFloat());
}

void TFloatField::SetAsString(const std::string& value)
{
    if (value.empty()) {
        Clear();
        return;
    }
    double v;
    if (!txt::TryStrToFloat(value, v))
        ConvertError(msg::InvalidFloatValue, value);
    SetAsFloat(v);
}

int32_t TFloatField::AsInteger() const
{
    double r = std::nearbyint(AsFloat());
    // Both bounds are exact as doubles: 2147483647.4 rounds to 2147483647 and passes, while
    // 2147483647.5 rounds to 2147483648 and raises. NaN fails the comparisons and raises too.
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        throw rtl::EIntOverflow("Integer overflow");
    return static_cast<int32_t>(r);
}

void TFloatField::SetAsInteger(int32_t value)
{
    SetAsFloat(value);
}

int64_t TFloatField::AsLargeInt() const
{
    double r = std::nearbyint(AsFloat());
    // The upper bound is 2^63 and is excluded: 2^63 - 1 has no exact double, and 2^63 itself does
    // not fit an int64_t. The lower bound, -2^63, does fit and is allowed.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
        throw rtl::EIntOverflow("Integer overflow");
    return static_cast<int64_t>(r);
}

void TFloatField::SetAsLargeInt(int64_t value)
{
    SetAsFloat(static_cast<double>(value));
}

rtl::Currency TFloatField::AsCurrency() const
{
    return rtl::Variant(AsFloat()).ToCurrency();
}

void TFloatField::SetAsCurrency(rtl::Currency value)
{
    SetAsFloat(static_cast<double>(value.Raw) / rtl::Currency::Scale);
}

std::string TFloatField::GetText(bool displayText) const
{
    if (IsNull())
        return std::string();
    double v = AsFloat();
    const std::string& fmt = displayText || EditFormat.empty() ? DisplayFormat : EditFormat;
    // A format string wins over the Currency flag, which is looked at only when the chosen format
    // is empty.
    if (!fmt.empty())
        return txt::FormatFloat(fmt, v);
    if (Currency)
        return txt::FloatToStrF(v, displayText ? 4 : 2, Precision, txt::CurrencyDecimals());
    return txt::FloatToStrF(v, 0, Precision, 0);
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner)
{
    FDataType = ftCurrency;
    Currency = true;
}

rtl::Variant TCurrencyField::AsVariant() const
{
    if (IsNull())
        return rtl::Null();
    // The stored value is a double, as in TFloatField, but the Variant carries a currency value.
    return rtl::Variant(AsCurrency());
}

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner)
{
    FDataType = ftBCD;
    FSize = 4;
}

bool TBCDField::AsCreatedFor(const TFieldDef& def) const
{
    // The definition's precision is compared as it stands, with no default put in for 0 as
    // TFloatField does.
    return TField::AsCreatedFor(def) && Precision == def.Precision && !Currency;
}

rtl::Currency TBCDField::AsCurrency() const
{
    ValueBuf b(8);
    if (!GetData(b.get()))
        return rtl::Currency {};
    // The buffer holds the scaled integer itself, so the value does not pass through a double
    // here; SetAsCurrency writes the same form.
    return rtl::Currency::FromRaw(Load<int64_t>(b.get()));
}

void TBCDField::SetAsCurrency(rtl::Currency value)
{
    SetData(&value.Raw);
}

rtl::Variant TBCDField::AsVariant() const
{
    if (IsNull())
        return rtl::Null();
    return rtl::Variant(AsCurrency());
}

void TBCDField::SetAsVariant(const rtl::Variant& value)
{
    if (rtl::VarIsEmptyOrNull(value))
        Clear();
    else
        SetAsCurrency(value.ToCurrency());
}

double TBCDField::AsFloat() const
{
    return static_cast<double>(AsCurrency().Raw) / rtl::Currency::Scale;
}
void TBCDField::SetAsFloat(double value)
{
    SetAsCurrency(rtl::Variant(value).ToCurrency());
}
int32_t TBCDField::AsInteger() const
{
    // The conversion is left to Variant, so its rules for fractions and for values out of range
    // apply.
    return rtl::Variant(AsCurrency()).ToInteger();
}
void TBCDField::SetAsInteger(int32_t value)
{
    SetAsCurrency(rtl::Variant(value).ToCurrency());
}
int64_t TBCDField::AsLargeInt() const
{
    return rtl::Variant(AsCurrency()).ToInt64();
}

std::string TBCDField::AsString() const
{
    if (IsNull())
        return std::string();
    return txt::CurrToStr(AsCurrency());
}

void TBCDField::SetAsString(const std::string& value)
{
    if (value.empty()) {
        Clear();
        return;
    }
    rtl::Currency c;
    if (!txt::TryStrToCurr(value, c))
        ConvertError(msg::InvalidFloatValue, value);
    SetAsCurrency(c);
}

std::string TBCDField::GetText(bool displayText) const
{
    if (IsNull())
        return std::string();
    double v = AsFloat();
    const std::string& fmt = displayText || EditFormat.empty() ? DisplayFormat : EditFormat;
    if (!fmt.empty())
        return txt::FormatFloat(fmt, v);
    // Precision plays no part in this text, unlike in TFloatField: both calls ask for 15 digits.
    if (Currency)
        return txt::FloatToStrF(v, displayText ? 4 : 2, 15, txt::CurrencyDecimals());
    return txt::FloatToStrF(v, 0, 15, 0);
}

// --- booleans --------------------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* owner) : TField(owner)
{
    FDataType = ftBoolean;
}

bool TBooleanField::AsCreatedFor(const TFieldDef& def) const
{
    return TField::AsCreatedFor(def) && FDisplayValues == DefaultDisplayValues;
}

void TBooleanField::SetDisplayValues(const std::string& values)
{
    // The first semicolon parts the two texts: "Yes;No" gives "Yes" for true and "No" for false,
    // and a further semicolon would stay in the false text. The check comes before the
    // assignments, so a string without a semicolon leaves the old texts in place.
    size_t semi = values.find(';');
    if (semi == std::string::npos)
        DatabaseError("Invalid boolean display values '" + values + "'");
    FDisplayValues = values;
    FTrueText = values.substr(0, semi);
    FFalseText = values.substr(semi + 1);
}

bool TBooleanField::AsBoolean() const
{
    int16_t v = 0;
    if (!GetData(&v))
        return false;
    return v != 0;
}

void TBooleanField::SetAsBoolean(bool value)
{
    // True is stored as -1, which sets all 16 bits, and a non-zero value of another kind also
    // reads as true. AsInteger uses the same -1.
    int16_t v = value ? -1 : 0;
    SetData(&v);
}

rtl::Variant TBooleanField::AsVariant() const
{
    if (IsNull())
        return rtl::Null();
    return rtl::Variant(AsBoolean());
}

void TBooleanField::SetAsVariant(const rtl::Variant& value)
{
    if (rtl::VarIsEmptyOrNull(value))
        Clear();
    else
        SetAsBoolean(value.ToBoolean());
}

std::string TBooleanField::AsString() const
{
    if (IsNull())
        return std::string();
    return AsBoolean() ? FTrueText : FFalseText;
}

void TBooleanField::SetAsString(const std::string& value)
{
    if (value.empty()) {
        Clear();
        return;
    }
    // A leading part of either text is enough ("T", "fal").
    auto starts = [&](const std::string& full) {
        return value.size() <= full.size() && rtl::AnsiSameText(value, full.substr(0, value.size()));
    };
    // The false text is tried first, so it wins when the value starts both texts. With the text
    // "False", the value "fal" is compared with its first three characters and matches, while
    // "Falsey" is longer than the text and cannot match it.
    if (starts(FFalseText))
        SetAsBoolean(false);
    else if (starts(FTrueText))
        SetAsBoolean(true);
    else
        ConvertError(msg::InvalidBoolValue, value);
}

int32_t TBooleanField::AsInteger() const
{
    return AsBoolean() ? -1 : 0;
}
void TBooleanField::SetAsInteger(int32_t value)
{
    SetAsBoolean(value != 0);
}

std::string TBooleanField::GetText(bool) const
{
    return AsString();
}

// --- dates and times -----------------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner)
{
    FDataType = ftDateTime;
}

rtl::TDateTime TDateTimeField::AsDateTime() const
{
    ValueBuf b(DataSize());
    // Passing false asks for the non-native form, which for this class is a TDateTime held as a
    // double, however the dataset keeps it in the record. Null reads as 0.
    if (!GetData(b.get(), false))
        return 0;
    return Load<double>(b.get());
}

void TDateTimeField::SetAsDateTime(rtl::TDateTime value)
{
    SetData(&value, false);
}

rtl::Variant TDateTimeField::AsVariant() const
{
    if (IsNull())
        return rtl::Null();
    return rtl::VarFromDateTime(AsDateTime());
}

void TDateTimeField::SetAsVariant(const rtl::Variant& value)
{
    if (rtl::VarIsEmptyOrNull(value))
        Clear();
    else
        SetAsDateTime(value.ToDateTime());
}

double TDateTimeField::AsFloat() const
{
    return AsDateTime();
}
void TDateTimeField::SetAsFloat(double value)
{
    SetAsDateTime(value);
}

std::string TDateTimeField::AsString() const
{
    // Edit text leaves DisplayFormat out, so the string has the plain form for the data type, in
    // line with the parser that SetAsString picks.
    return GetText(false);
}

void TDateTimeField::SetAsString(const std::string& value)
{
    if (value.empty()) {
        Clear();
        return;
    }
    rtl::TDateTime v;
    // Goes by FDataType and not by class, so TDateField and TTimeField need no version of their
    // own. Other types, time stamps included, are parsed as a date with a time.
    bool ok = FDataType == ftDate   ? txt::TryStrToDate(value, v)
              : FDataType == ftTime ? txt::TryStrToTime(value, v)
                                    : txt::TryStrToDateTime(value, v);
    if (!ok)
        ConvertError(msg::InvalidDateValue, value);
    SetAsDateTime(v);
}

std::string TDateTimeField::GetText(bool displayText) const
{
    if (IsNull())
        return std::string();
    rtl::TDateTime v = AsDateTime();
    if (displayText && !DisplayFormat.empty())
        return txt::FormatDateTime(DisplayFormat, v);
    switch (FDataType) {
    case ftDate:
        return txt::DateToStr(v);
    case ftTime:
        return txt::TimeToStr(v);
    default:
        return txt::DateTimeToStr(v);
    }
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner)
{
    FDataType = ftDate;
}
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner)
{
    FDataType = ftTime;
}

TSQLTimeStampField::TSQLTimeStampField(TComponent* owner) : TDateTimeField(owner)
{
    FDataType = ftTimeStamp;
}

// Here the non-native form is a TSQLTimeStamp and not a double, which is why AsDateTime and
// SetAsDateTime are replaced below: the inherited ones would take the buffer for a double.
// Variant, text and float access keep their inherited code and work through that pair.
TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const
{
    TSQLTimeStamp t;
    if (!GetData(&t, false))
        return TSQLTimeStamp {};
    return t;
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& value)
{
    SetData(&value, false);
}

rtl::TDateTime TSQLTimeStampField::AsDateTime() const
{
    if (IsNull())
        return 0;
    return SQLTimeStampToDateTime(AsSQLTimeStamp());
}

void TSQLTimeStampField::SetAsDateTime(rtl::TDateTime value)
{
    SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(value));
}

// --- bytes ------------------------------------------------------------------------------------

TBytesField::TBytesField(TComponent* owner) : TField(owner)
{
    FDataType = ftBytes;
    FSize = 16;
}

std::string TBytesField::GetBytes(bool& isNull) const
{
    ValueBuf b(DataSize());
    isNull = !GetData(b.get());
    if (isNull)
        return std::string();
    return std::string(reinterpret_cast<const char*>(b.get()), static_cast<size_t>(FSize));
}

void TBytesField::SetBytes(const std::string& bytes)
{
    ValueBuf b(DataSize());
    // Excess bytes are dropped, and a short value is padded by the zeros of ValueBuf: with FSize
    // 16, three bytes are stored with 13 zeros behind them. GetBytes returns FSize bytes, so the
    // padding is part of what it gives back.
    std::memcpy(b.get(), bytes.data(), std::min(bytes.size(), static_cast<size_t>(FSize)));
    SetData(b.get());
}

rtl::Variant TBytesField::AsVariant() const
{
    bool isNull;
    std::string bytes = GetBytes(isNull);
    if (isNull)
        return rtl::Null();
    return rtl::Variant::FromBytes(bytes);
}

void TBytesField::SetAsVariant(const rtl::Variant& value)
{
    if (rtl::VarIsEmptyOrNull(value))
        Clear();
    else
        SetBytes(rtl::VarToBytes(value));
}

std::string TBytesField::AsString() const
{
    bool isNull;
    // The null flag is dropped, so a null field gives an empty string; AsVariant keeps the
    // difference.
    return GetBytes(isNull);
}

void TBytesField::SetAsString(const std::string& value)
{
    if (value.empty())
        Clear();
    else
        SetBytes(value);
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBytesField(owner)
{
    FDataType = ftVarBytes;
}

std::string TVarBytesField::GetBytes(bool& isNull) const
{
    ValueBuf b(DataSize());
    isNull = !GetData(b.get());
    if (isNull)
        return std::string();
    // The first two bytes hold the length in the machine's own byte order. It is capped at FSize,
    // so a larger stored number does not carry the copy beyond the field's data.
    uint16_t len = Load<uint16_t>(b.get());
    if (len > FSize)
        len = static_cast<uint16_t>(FSize);
    return std::string(reinterpret_cast<const char*>(b.bytes() + 2), len);
}

void TVarBytesField::SetBytes(const std::string& bytes)
{
    ValueBuf b(DataSize());
    // The length must fit the two-byte prefix, hence the limit of 65535 besides FSize. DataSize()
    // has to cover the prefix and FSize bytes, because the data starts at offset 2.
    uint16_t len = static_cast<uint16_t>(std::min(bytes.size(), static_cast<size_t>(std::min(FSize, 65535))));
    std::memcpy(b.get(), &len, 2);
    std::memcpy(b.bytes() + 2, bytes.data(), len);
    SetData(b.get());
}

// --- BLOBs ---------------------------------------------------------------------------------------

TBlobField::TBlobField(TComponent* owner) : TField(owner)
{
    FDataType = ftBlob;
}
TMemoField::TMemoField(TComponent* owner) : TBlobField(owner)
{
    FDataType = ftMemo;
}
TWideMemoField::TWideMemoField(TComponent* owner) : TBlobField(owner)
{
    FDataType = ftWideMemo;
}
TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner)
{
    FDataType = ftGraphic;
}

// Tells text BLOBs from binary ones by FDataType; AsVariant and GetText choose their result by it.
bool TBlobField::IsMemo() const
{
    return FDataType == ftMemo || FDataType == ftFmtMemo || FDataType == ftWideMemo || FDataType == ftOraClob;
}

int64_t TBlobField::BlobSize() const
{
    CheckDataSet();
    auto s = FDataSet->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    return s ? s->Size() : 0;
}

void TBlobField::LoadFromStream(rtl::TStream& stream)
{
    CheckDataSet();
    auto s = FDataSet->CreateBlobStream(this, bmWrite);
    // The data is copied in pieces of 64 KiB, so this buffer does not grow with the BLOB. The
    // source is not rewound, so what lies before its current position is left out, and a count of
    // zero or less ends the loop.
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        int64_t n = stream.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
        if (n <= 0)
            break;
        s->WriteBuffer(chunk.data(), n);
    }
}

// The mirror of LoadFromStream: the data goes in at the target's current position, and the target
// is neither rewound nor emptied first.
void TBlobField::SaveToStream(rtl::TStream& stream) const
{
    CheckDataSet();
    auto s = FDataSet->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        int64_t n = s->Read(chunk.data(), static_cast<int64_t>(chunk.size()));
        if (n <= 0)
            break;
        stream.WriteBuffer(chunk.data(), n);
    }
}

void TBlobField::LoadFromFile(const std::string& fileName)
{
    rtl::TFileStream f(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    LoadFromStream(f);
}

void TBlobField::SaveToFile(const std::string& fileName) const
{
    rtl::TFileStream f(fileName, rtl::fmCreate);
    SaveToStream(f);
}

std::string TBlobField::AsString() const
{
    CheckDataSet();
    auto s = FDataSet->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    std::string out;
    int64_t size = s->Size();
    if (size > 0) {
        out.resize(static_cast<size_t>(size));
        s->SetPosition(0);
        // Read may deliver fewer bytes than Size() announced, or a negative count; the second
        // resize cuts the string to what arrived.
        int64_t n = s->Read(out.data(), size);
        out.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    }
    return out;
}

void TBlobField::SetAsString(const std::string& value)
{
    CheckDataSet();
    // Opening the stream for writing already empties the value, so empty text needs no write and
    // ends up as Clear does.
    auto s = FDataSet->CreateBlobStream(this, bmWrite);
    if (!value.empty())
        s->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
}

void TBlobField::Clear()
{
    CheckDataSet();
    // An emptied BLOB is null; the write stream truncates it.
    FDataSet->CreateBlobStream(this, bmWrite);
}

rtl::Variant TBlobField::AsVariant() const
{
    if (IsNull())
        return rtl::Null();
    // Memo types give text and the others a byte array, so that binary data is not taken for
    // characters.
    if (IsMemo())
        return rtl::Variant(AsString());
    return rtl::Variant::FromBytes(AsString());
}

void TBlobField::SetAsVariant(const rtl::Variant& value)
{
    // Arrays are stored as their raw bytes, other values as their text, so the number 12 becomes
    // the two characters "12".
    if (rtl::VarIsEmptyOrNull(value))
        Clear();
    else if (value.IsArray())
        SetAsString(rtl::VarToBytes(value));
    else
        SetAsString(value.ToString());
}

// Copies through strings and not through Variants as the base does, so no memo test comes between:
// a BLOB source hands over its bytes, and an integer field its digits.
void TBlobField::Assign(const TField& source)
{
    if (source.IsNull())
        Clear();
    else
        SetAsString(source.AsString());
}

std::string TBlobField::ClassDesc() const
{
    std::string name;
    switch (FDataType) {
    case ftMemo:
        name = "MEMO";
        break;
    case ftFmtMemo:
        name = "FMTMEMO";
        break;
    case ftWideMemo:
        name = "WIDEMEMO";
        break;
    case ftGraphic:
        name = "GRAPHIC";
        break;
    default:
        name = "BLOB";
        break;
    }
    // The case shows whether there is a value: "(MEMO)" has one and "(memo)" is null.
    if (IsNull())
        name = rtl::LowerCase(name);
    return "(" + name + ")";
}

std::string TBlobField::GetText(bool displayText) const
{
    // Editors see a memo's text; lists show what kind of value it is.
    if (!displayText && IsMemo())
        return AsString();
    return ClassDesc();
}

std::u16string TWideMemoField::AsWideString() const
{
    return txt::Utf8ToUtf16(AsString());
}
void TWideMemoField::SetAsWideString(const std::u16string& value)
{
    SetAsString(txt::Utf16ToUtf8(value));
}

// --- creation and the field list ----------------------------------------------------------------------

TField* CreateFieldForType(TFieldType type, TComponent* owner)
{
    // Types that share a class get their own code through SetDataType, because IsMemo, ClassDesc
    // and AsCreatedFor go by FDataType: an ftFmtMemo field left at ftMemo would not match its own
    // definition. A type without a case gives nullptr, which the caller has to test for.
    switch (type) {
    case ftString:
        return new TStringField(owner);
    case ftFixedChar: {
        auto* f = new TStringField(owner);
        f->SetDataType(ftFixedChar);
        // Set together with the type, as TStringField::AsCreatedFor expects FixedChar to be true
        // exactly for ftFixedChar.
        f->FixedChar = true;
        return f;
    }
    case ftGuid:
        return new TGuidField(owner);
    case ftWideString:
        return new TWideStringField(owner);
    case ftFixedWideChar: {
        auto* f = new TWideStringField(owner);
        f->SetDataType(ftFixedWideChar);
        return f;
    }
    case ftSmallint:
        return new TSmallintField(owner);
    case ftInteger:
        return new TIntegerField(owner);
    case ftWord:
        return new TWordField(owner);
    case ftAutoInc:
        return new TAutoIncField(owner);
    case ftLargeint:
        return new TLargeintField(owner);
    case ftFloat:
        return new TFloatField(owner);
    case ftCurrency:
        return new TCurrencyField(owner);
    case ftBCD:
        return new TBCDField(owner);
    case ftBoolean:
        return new TBooleanField(owner);
    case ftDate:
        return new TDateField(owner);
    case ftTime:
        return new TTimeField(owner);
    case ftDateTime:
        return new TDateTimeField(owner);
    case ftTimeStamp:
        return new TSQLTimeStampField(owner);
    case ftBytes:
        return new TBytesField(owner);
    case ftVarBytes:
        return new TVarBytesField(owner);
    case ftBlob:
        return new TBlobField(owner);
    case ftMemo:
        return new TMemoField(owner);
    case ftFmtMemo: {
        auto* f = new TMemoField(owner);
        f->SetDataType(ftFmtMemo);
        return f;
    }
    case ftWideMemo:
        return new TWideMemoField(owner);
    case ftGraphic:
        return new TGraphicField(owner);
    case ftTypedBinary:
    case ftOraBlob:
    case ftParadoxOle:
    case ftDBaseOle: {
        auto* f = new TBlobField(owner);
        f->SetDataType(type);
        return f;
    }
    case ftOraClob: {
        auto* f = new TMemoField(owner);
        f->SetDataType(ftOraClob);
        return f;
    }
    default:
        return nullptr;
    }
}

TField* TFields::operator[](int index) const
{
    if (index < 0 || index >= Count())
        DatabaseError(msg::FieldIndexError, FDataSet);
    return FList[static_cast<size_t>(index)];
}

int TFields::IndexOf(const TField* field) const
{
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i] == field)
            return static_cast<int>(i);
    return -1;
}

namespace {

// Whether size bytes at a and b are the same, eight at a time (short names
// without a call).
bool SameBytes(const char* a, const char* b, size_t size)
{
    size_t i = 0;
    // With 11 bytes, one step compares the first 8 and the loop below the other 3. memcpy is used
    // because the names need not be aligned for uint64_t.
    for (; i + 8 <= size; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return false;
    }
    for (; i < size; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

}  // namespace

// A Size of 0 marks an entry as unused: FindField turns empty names away before it looks here, so
// no search matches it. FLastFound points into FRecent and has to be dropped along with the
// entries.
void TFields::ForgetRecentNames() const
{
    for (auto& set : FRecent)
        for (RecentName& recent : set)
            recent.Size = 0;
    FLastFound = nullptr;
}

void TFields::IndexNames() const
{
    // Cached places are positions in FList, which may have shifted, so the cache is emptied
    // together with the index. FNamesIndexed is set last: if adding a name throws, the next search
    // starts over.
    ForgetRecentNames();
    FNames.Clear();
    FNames.Reserve(FList.size());
    for (size_t i = 0; i < FList.size(); ++i)
        FNames.Add(FList[i]->FieldName(), i, FieldNameAt());
    FNamesIndexed = true;
}

// Searches from cheap to dear: the name found last, the two cache entries of its set, the name
// index and, for names the index does not take, a comparison with the fields one by one. The cache
// compares bytes exactly, so "id" asked after "ID" goes on to the index. Misses are not cached, so
// a field added later is found without emptying the cache.
TField* TFields::FindField(const std::string& name) const
{
    // Has to come before the cache is used: a stale index means stale cached places too, and
    // IndexNames renews both.
    if (!FNamesIndexed)
        IndexNames();
    // Also protects the lines below, where byteAt(size - 1) needs at least one byte.
    if (name.empty())
        return nullptr;
    const bool cacheable = name.size() <= sizeof RecentName::Name;
    // The name asked for last, asked again (a loop over records reading
    // one field), needs no hash.
    if (FLastFound && FLastFound->Size == name.size() && SameBytes(FLastFound->Name, name.data(), name.size()))
        return FList[FLastFound->Place];
    // The set: from the length and three of the name's bytes.
    const size_t size = name.size();
    const auto byteAt = [&name](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
    // For "ID" the sum is 2 * 7 + 73 + 68 * 5 + 68 * 3 = 631, and its remainder by RecentSets
    // picks the set. Names that share a set cost time but cannot be mixed up, since length and
    // bytes are compared in full.
    RecentName* set = FRecent[(size * 7 + byteAt(0) + byteAt(size / 2) * 5 + byteAt(size - 1) * 3) % RecentSets];
    if (cacheable)
        for (int way = 0; way < 2; ++way) {
            RecentName& recent = set[way];
            if (recent.Size == size && SameBytes(recent.Name, name.data(), size)) {
                FLastFound = &recent;
                return FList[recent.Place];
            }
        }
    ptrdiff_t place = FNames.Find(name, FieldNameAt());
    // None is a firm answer that no field has the name; another negative place means that the
    // index could not judge it.
    if (place == TNameIndex::None)
        return nullptr;
    if (place < 0) {
        // Names the index does not take are compared one by one.
        place = TNameIndex::None;
        for (size_t i = 0; i < FList.size() && place < 0; ++i)
            if (SameName(FList[i]->FieldName(), name))
                place = static_cast<ptrdiff_t>(i);
        if (place < 0)
            return nullptr;
    }
    if (cacheable) {
        // The newer entry moves to slot 1, and the one that was there is lost. FLastFound may have
        // pointed at either slot, so it is set anew below.
        set[1] = set[0];
        std::copy(name.begin(), name.end(), set[0].Name);
        // The length is kept in a uint8_t, so the Name array must not grow beyond 255 bytes; names
        // longer than the array skip the cache.
        set[0].Size = static_cast<uint8_t>(name.size());
        set[0].Place = static_cast<uint32_t>(place);
        FLastFound = &set[0];
    }
    return FList[static_cast<size_t>(place)];
}

TField* TFields::FieldByName(const std::string& name) const
{
    TField* f = FindField(name);
    if (!f)
        DatabaseError(Msg(msg::FieldNotFound, {name}), FDataSet);
    return f;
}

// Numbers have no index: the list is walked, the first match wins, and nullptr is returned when
// there is none.
TField* TFields::FieldByNumber(int fieldNo) const
{
    for (TField* f : FList)
        if (f->FieldNo() == fieldNo)
            return f;
    return nullptr;
}

void TFields::Add(TField* field)
{
    // A field already in the list is left where it is. Adding at the end moves no other field, so
    // cached places stay valid.
    if (IndexOf(field) < 0) {
        FList.push_back(field);
        // A current index takes the new name in (fields are added one by
        // one as a dataset opens, each after a search for its name).
        if (FNamesIndexed)
            FNames.Add(field->FieldName(), FList.size() - 1, FieldNameAt());
    }
}

void TFields::Remove(TField* field)
{
    int i = IndexOf(field);
    if (i >= 0) {
        // Later fields move down one place: with the second of four gone, places 2 and 3 become 1
        // and 2. Clearing the flag makes the next FindField rebuild the index and empty the cache.
        FList.erase(FList.begin() + i);
        FNamesIndexed = false;
    }
}

}  // namespace data
