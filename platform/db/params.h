// Parameters of SQL statements and the parser that finds ":name" markers.
#pragma once

#include "platform/db/db_types.h"
#include "platform/rtl/variant.h"

#include <memory>
#include <string>
#include <vector>

namespace data {

class TField;

class TParam {
public:
    TParam() = default;
    TParam(std::string name, TParamType type) : Name(std::move(name)), ParamType(type) {}

    std::string Name;
    TFieldType DataType = ftUnknown;
    TParamType ParamType = ptUnknown;
    // A parameter with a value of its own (not one to be taken from a master).
    bool Bound = false;

    bool IsNull() const { return rtl::VarIsEmptyOrNull(FValue); }
    const rtl::Variant& Value() const { return FValue; }
    // Takes the value; a parameter of unknown type gets the type of the value.
    void SetValue(const rtl::Variant& value);
    void Clear();  // Null, type kept
    void Assign(const TParam& source);
    // Value and type of a field (the name too when the parameter has none).
    void AssignField(const TField& field);
    void AssignFieldValue(const TField& field, const rtl::Variant& value);

    // Typed setters set the data type; getters give 0, "" or false for null.
    std::string AsString() const;
    void SetAsString(const std::string& v);
    std::u16string AsWideString() const;
    void SetAsWideString(const std::u16string& v);
    int32_t AsInteger() const;
    void SetAsInteger(int32_t v);
    void SetAsSmallInt(int16_t v);
    void SetAsWord(uint16_t v);
    int64_t AsLargeInt() const;
    void SetAsLargeInt(int64_t v);
    double AsFloat() const;
    void SetAsFloat(double v);
    rtl::Currency AsCurrency() const;
    void SetAsCurrency(rtl::Currency v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);
    rtl::TDateTime AsDateTime() const;
    void SetAsDateTime(rtl::TDateTime v);
    void SetAsDate(rtl::TDateTime v);
    void SetAsTime(rtl::TDateTime v);
    std::string AsMemo() const { return AsString(); }
    void SetAsMemo(const std::string& v);
    std::string AsBlob() const;  // the bytes
    void SetAsBlob(const std::string& bytes);

private:
    rtl::Variant FValue;
};

// The field type a variant's type suggests (ftUnknown for Empty and Null).
TFieldType VarTypeToDataType(rtl::TVarType type);

class TParams {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TParam& Items(int index);
    const TParam& Items(int index) const;
    TParam& operator[](int index) { return Items(index); }
    const TParam& operator[](int index) const { return Items(index); }

    TParam& CreateParam(TFieldType type, const std::string& name, TParamType paramType);
    TParam& Add() { return CreateParam(ftUnknown, std::string(), ptUnknown); }
    void Clear() { FItems.clear(); }
    void Assign(const TParams& source);
    // Values of the parameters of the same names (case-insensitive).
    void AssignValues(const TParams& source);
    TParam* FindParam(const std::string& name);  // case-insensitive; nullptr when none
    const TParam* FindParam(const std::string& name) const;
    TParam& ParamByName(const std::string& name);  // raises "Parameter '%s' not found"
    bool IsEqual(const TParams& other) const;
    // The SQL text with every parameter marker replaced by "?".  Markers are
    // a ":" followed by a name (letters, digits, "_", non-ASCII letters) or
    // by a name in double quotes, outside '...', "..." and `...` literals;
    // "::" stands for one ":" .  With doCreate the list is cleared and gets
    // one parameter per distinct name, in order of appearance.
    std::string ParseSQL(const std::string& sql, bool doCreate);

private:
    std::vector<std::unique_ptr<TParam>> FItems;
};

}  // namespace data
