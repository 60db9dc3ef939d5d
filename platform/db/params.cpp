/*
 * Prepares parameters for SQL statements: ParseSQL swaps each marker for "?" and can build the
 * list, which typed setters, fields or another list then fill. The typed setters fix DataType
 * first and hand the value to SetValue, which infers a type only while it is still ftUnknown.
 * Lookups by name run through FindParam, where the first match wins. The list owns its parameters
 * on the heap, so references handed out stay valid while it grows and end with Clear or Assign.
 */
#include "platform/db/params.h"

#include "platform/db/fields.h"

namespace data {

TFieldType VarTypeToDataType(rtl::TVarType type)
{
    using namespace rtl;
    // A byte array carries two flags in one type value, so it is tested as a whole; other arrays
    // fall through to ftUnknown.
    if (type == (varArray | varByte))
        return ftBlob;
    switch (type) {
    case varSmallint:
    case varShortInt:
    case varByte:
        return ftSmallint;
    case varWord:
        return ftWord;
    case varInteger:
    case varLongWord:
        return ftInteger;
    case varInt64:
    case varUInt64:
        return ftLargeint;
    case varSingle:
    case varDouble:
        return ftFloat;
    case varCurrency:
        return ftCurrency;
    case varDate:
        return ftDateTime;
    case varBoolean:
        return ftBoolean;
    case varString:
    case varUString:
        return ftString;
    case varOleStr:
        return ftWideString;
    default:
        return ftUnknown;
    }
}

// An Empty value makes the parameter unbound, while Null counts as a value. An inferred type
// sticks: after an integer has set ftInteger, a later string changes the value but not the type.
void TParam::SetValue(const rtl::Variant& value)
{
    Bound = !rtl::VarIsEmpty(value);
    if (DataType == ftUnknown)
        DataType = VarTypeToDataType(value.VType());
    FValue = value;
}

void TParam::Clear()
{
    FValue = rtl::Null();
}

// Copies the members directly instead of through SetValue, so an unbound or untyped source arrives
// unchanged.
void TParam::Assign(const TParam& source)
{
    Name = source.Name;
    DataType = source.DataType;
    ParamType = source.ParamType;
    Bound = source.Bound;
    FValue = source.FValue;
}

void TParam::AssignField(const TField& field)
{
    if (Name.empty())
        Name = field.FieldName();
    AssignFieldValue(field, field.AsVariant());
}

void TParam::AssignFieldValue(const TField& field, const rtl::Variant& value)
{
    // An auto-increment field is passed on as a plain integer; other types are taken as they are.
    DataType = field.DataType() == ftAutoInc ? ftInteger : field.DataType();
    Bound = true;
    // Empty is turned into Null, so a parameter filled from a field is bound even when the field
    // gave nothing.
    FValue = rtl::VarIsEmpty(value) ? rtl::Null() : value;
}

std::string TParam::AsString() const
{
    return IsNull() ? std::string() : FValue.ToString();
}
void TParam::SetAsString(const std::string& v)
{
    DataType = ftString;
    SetValue(rtl::Variant(v));
}
std::u16string TParam::AsWideString() const
{
    return IsNull() ? std::u16string() : FValue.ToOleStr();
}
void TParam::SetAsWideString(const std::u16string& v)
{
    DataType = ftWideString;
    SetValue(rtl::Variant(v));
}
int32_t TParam::AsInteger() const
{
    return IsNull() ? 0 : FValue.ToInteger();
}
void TParam::SetAsInteger(int32_t v)
{
    DataType = ftInteger;
    SetValue(rtl::Variant(v));
}
void TParam::SetAsSmallInt(int16_t v)
{
    DataType = ftSmallint;
    SetValue(rtl::Variant(v));
}
void TParam::SetAsWord(uint16_t v)
{
    DataType = ftWord;
    SetValue(rtl::Variant(v));
}
int64_t TParam::AsLargeInt() const
{
    return IsNull() ? 0 : FValue.ToInt64();
}
void TParam::SetAsLargeInt(int64_t v)
{
    DataType = ftLargeint;
    // int64_t may be a different type from long long on some platforms; the cast names the
    // overload to use.
    SetValue(rtl::Variant(static_cast<long long>(v)));
}
double TParam::AsFloat() const
{
    return IsNull() ? 0.0 : FValue.ToDouble();
}
void TParam::SetAsFloat(double v)
{
    DataType = ftFloat;
    SetValue(rtl::Variant(v));
}
rtl::Currency TParam::AsCurrency() const
{
    return IsNull() ? rtl::Currency {} : FValue.ToCurrency();
}
void TParam::SetAsCurrency(rtl::Currency v)
{
    DataType = ftCurrency;
    SetValue(rtl::Variant(v));
}
bool TParam::AsBoolean() const
{
    return !IsNull() && FValue.ToBoolean();
}
void TParam::SetAsBoolean(bool v)
{
    DataType = ftBoolean;
    SetValue(rtl::Variant(v));
}
rtl::TDateTime TParam::AsDateTime() const
{
    return IsNull() ? 0.0 : FValue.ToDateTime();
}
void TParam::SetAsDateTime(rtl::TDateTime v)
{
    DataType = ftDateTime;
    SetValue(rtl::VarFromDateTime(v));
}
void TParam::SetAsDate(rtl::TDateTime v)
{
    DataType = ftDate;
    SetValue(rtl::VarFromDateTime(v));
}
void TParam::SetAsTime(rtl::TDateTime v)
{
    // The type must be set first: SetValue would infer ftDateTime from a date variant, and the
    // time-only meaning would be lost.
    DataType = ftTime;
    SetValue(rtl::VarFromDateTime(v));
}
void TParam::SetAsMemo(const std::string& v)
{
    // Set before the value, since a string variant would otherwise suggest ftString.
    DataType = ftMemo;
    SetValue(rtl::Variant(v));
}
std::string TParam::AsBlob() const
{
    return IsNull() ? std::string() : rtl::VarToBytes(FValue);
}
void TParam::SetAsBlob(const std::string& bytes)
{
    DataType = ftBlob;
    SetValue(rtl::Variant::FromBytes(bytes));
}

TParam& TParams::Items(int index)
{
    // Tested while the index is still signed, because the cast below would turn -1 into a huge
    // position.
    if (index < 0 || index >= Count())
        DatabaseError("Parameter index out of range");
    return *FItems[static_cast<size_t>(index)];
}

const TParam& TParams::Items(int index) const
{
    if (index < 0 || index >= Count())
        DatabaseError("Parameter index out of range");
    return *FItems[static_cast<size_t>(index)];
}

// Appends without looking for a duplicate name; a caller that wants distinct names asks FindParam
// first, as ParseSQL does.
TParam& TParams::CreateParam(TFieldType type, const std::string& name, TParamType paramType)
{
    auto p = std::make_unique<TParam>(name, paramType);
    p->DataType = type;
    FItems.push_back(std::move(p));
    return *FItems.back();
}

void TParams::Assign(const TParams& source)
{
    // Without this test the clear below would empty the source before it is copied.
    if (&source == this)
        return;
    FItems.clear();
    for (const auto& p : source.FItems) {
        auto copy = std::make_unique<TParam>();
        copy->Assign(*p);
        FItems.push_back(std::move(copy));
    }
}

// Takes value, type and Bound from the source, but keeps this list's own spelling of the name and
// its ParamType. Parameters without a namesake in the source stay as they are.
void TParams::AssignValues(const TParams& source)
{
    for (const auto& p : source.FItems)
        if (TParam* mine = FindParam(p->Name)) {
            std::string name = mine->Name;
            TParamType type = mine->ParamType;
            mine->Assign(*p);
            mine->Name = name;
            mine->ParamType = type;
        }
}

TParam* TParams::FindParam(const std::string& name)
{
    for (auto& p : FItems)
        if (SameName(p->Name, name))
            return p.get();
    return nullptr;
}

const TParam* TParams::FindParam(const std::string& name) const
{
    return const_cast<TParams*>(this)->FindParam(name);
}

TParam& TParams::ParamByName(const std::string& name)
{
    TParam* p = FindParam(name);
    if (!p)
        DatabaseError(Msg(msg::ParameterNotFound, {name}));
    return *p;
}

// Stricter than FindParam: names must agree in case too, and the parameters must stand in the same
// order.
bool TParams::IsEqual(const TParams& other) const
{
    if (Count() != other.Count())
        return false;
    for (int i = 0; i < Count(); ++i) {
        const TParam& a = Items(i);
        const TParam& b = other.Items(i);
        if (a.Name != b.Name || a.DataType != b.DataType || a.ParamType != b.ParamType || a.Bound != b.Bound ||
            !rtl::VarSameValue(a.Value(), b.Value()))
            return false;
    }
    return true;
}

namespace {

bool NameChar(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as name characters, so a multi-byte UTF-8 letter is not cut in
    // half.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || u >= 0x80;
}

}  // namespace

// Makes one pass over the text. "a = :id OR b = :ID" becomes "a = ? OR b = ?", and doCreate adds
// one parameter, "id", because the second name is found again. Without doCreate the list is left
// untouched.
std::string TParams::ParseSQL(const std::string& sql, bool doCreate)
{
    if (doCreate)
        Clear();
    std::string out;
    out.reserve(sql.size());
    size_t i = 0;
    const size_t n = sql.size();
    while (i < n) {
        char c = sql[i];
        // Literals are copied whole, so the colon in '12:30' is not taken for a marker.
        if (c == '\'' || c == '"' || c == '`') {
            // A literal runs to its closing quote; doubled quotes stay inside.
            size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed literal runs to the end of the text.
            size_t end = j < n ? j + 1 : n;
            out.append(sql, i, end - i);
            i = end;
            continue;
        }
        if (c == ':') {
            if (i + 1 < n && sql[i + 1] == ':') {
                out += ':';
                i += 2;
                continue;
            }
            std::string name;
            size_t j = i + 1;
            // Without a closing quote the name stays empty, and the colon is copied below as
            // ordinary text.
            if (j < n && sql[j] == '"') {
                size_t close = sql.find('"', j + 1);
                if (close != std::string::npos) {
                    name = sql.substr(j + 1, close - j - 1);
                    j = close + 1;
                }
            } else {
                while (j < n && NameChar(sql[j]))
                    ++j;
                name = sql.substr(i + 1, j - i - 1);
            }
            // A colon with no name after it, as in ":=", is not a marker and falls through to the
            // plain copy.
            if (!name.empty()) {
                if (doCreate && !FindParam(name))
                    CreateParam(ftUnknown, name, ptInput);
                out += '?';
                i = j;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace data
