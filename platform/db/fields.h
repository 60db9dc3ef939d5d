// Field objects: the typed view of one column of a dataset's current record.
//
// A field reads and writes its value through its dataset's GetFieldData and
// SetFieldData in the native buffer form of its type (native_buffers.h);
// BLOB fields go through the dataset's BLOB streams.  Text conversions use
// the process-wide format settings.
#pragma once

#include "platform/db/component.h"
#include "platform/db/db_types.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace data {

class TDataSet;
class TField;
class TFieldDef;

using TFieldNotifyEvent = std::function<void(TField&)>;
using TFieldGetTextEvent = std::function<void(TField&, std::string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField&, const std::string& text)>;

class TField : public TComponent {
public:
    explicit TField(TComponent* owner = nullptr);
    ~TField() override;
    const char* ClassName() const override { return "TField"; }

    // --- identity ---------------------------------------------------------
    TDataSet* DataSet() const { return FDataSet; }
    // Adds the field to the dataset's field list (removes it from the old one).
    void SetDataSet(TDataSet* dataSet);
    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& name);
    const std::string& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const std::string& label) { FDisplayLabel = label; }
    const std::string& DisplayName() const { return DisplayLabel(); }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    virtual void SetSize(int size);
    int FieldNo() const { return FFieldNo; }
    int Index() const;  // position in the dataset's Fields, -1 without dataset
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind kind) { FFieldKind = kind; }
    bool Calculated() const { return FFieldKind == fkCalculated || FFieldKind == fkLookup; }
    int Offset() const { return FOffset; }  // in the calculated-fields area
    // Bytes of the native value (0 for BLOBs).
    virtual int DataSize() const { return 0; }
    virtual bool IsBlob() const { return false; }

    // --- display and editing flags ------------------------------------------
    int DisplayWidth() const;
    void SetDisplayWidth(int width) { FDisplayWidth = width; }
    bool Visible = true;
    bool ReadOnly = false;
    bool Required = false;
    bool CanModify() const;
    std::string DisplayFormat;  // numeric and date fields
    std::string EditFormat;  // numeric fields

    // --- values -----------------------------------------------------------
    bool IsNull() const;
    virtual rtl::Variant AsVariant() const;
    virtual void SetAsVariant(const rtl::Variant& value);
    rtl::Variant Value() const { return AsVariant(); }
    void SetValue(const rtl::Variant& value) { SetAsVariant(value); }
    virtual std::string AsString() const;
    virtual void SetAsString(const std::string& value);
    virtual int32_t AsInteger() const;
    virtual void SetAsInteger(int32_t value);
    virtual int64_t AsLargeInt() const;
    virtual void SetAsLargeInt(int64_t value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual rtl::Currency AsCurrency() const;
    virtual void SetAsCurrency(rtl::Currency value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual rtl::TDateTime AsDateTime() const;
    virtual void SetAsDateTime(rtl::TDateTime value);
    virtual std::u16string AsWideString() const;
    virtual void SetAsWideString(const std::u16string& value);
    // Editing text and display text (OnGetText may replace them).
    std::string Text() const;
    void SetText(const std::string& text);
    std::string DisplayText() const;
    virtual void Clear() { SetData(nullptr); }
    // Copies the value of another field (null stays null).
    virtual void Assign(const TField& source);

    // The value in native (or non-native: TDateTime for dates and times)
    // form.  GetData returns false for null; the buffer is zero-filled first.
    bool GetData(void* buffer, bool nativeFormat = true) const;
    void SetData(const void* buffer, bool nativeFormat = true);
    // Runs OnValidate for a value about to be written; GetData inside the
    // handler sees the new value.
    void Validate(const void* buffer);

    bool Modified = false;  // BLOBs: written through a stream

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    // Called by the dataset after a value changed (deFieldChange).
    void Change();
    // Whether the field is as the dataset's CreateFields makes it for def:
    // its name, type, size and flags, and every setting of display, editing
    // and events still at its first value.  (That nothing refers to it is
    // tested when the dataset keeps it: a kept field is in no list.)
    virtual bool AsCreatedFor(const TFieldDef& def) const;
    // For field classes that serve several types (fixed char, formatted memo).
    void SetDataType(TFieldType type) { FDataType = type; }

protected:
    friend class TDataSet;
    friend class TFields;
    virtual std::string GetText(bool displayText) const;
    virtual void SetTextValue(const std::string& text) { SetAsString(text); }
    virtual int DefaultDisplayWidth() const { return 10; }
    [[noreturn]] void AccessError(const char* typeName) const;
    [[noreturn]] void ConvertError(const char* message, const std::string& text) const;
    void CheckDataSet() const;

    TDataSet* FDataSet = nullptr;
    std::string FFieldName;
    std::string FDisplayLabel;
    TFieldType FDataType = ftUnknown;
    int FSize = 0;
    int FFieldNo = 0;
    int FOffset = 0;
    int FDisplayWidth = 0;
    TFieldKind FFieldKind = fkData;
    const void* FValueBuffer = nullptr;  // set while Validate runs
    bool FValidating = false;
};

// 8-bit (here UTF-8) strings of at most Size bytes; native form: Size+1
// bytes, zero-terminated.  A longer text is cut at the last whole UTF-8
// character that fits.
class TStringField : public TField {
public:
    explicit TStringField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TStringField"; }
    int DataSize() const override { return FSize + 1; }
    bool FixedChar = false;
    bool AsCreatedFor(const TFieldDef& def) const override;
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    rtl::TDateTime AsDateTime() const override;
    void SetAsDateTime(rtl::TDateTime value) override;

protected:
    int DefaultDisplayWidth() const override { return FSize; }
};

class TGuidField : public TStringField {
public:
    explicit TGuidField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TGuidField"; }
    void SetSize(int) override { FSize = 38; }
};

// UTF-16 strings of at most Size code units; native form (Size+1)*2 bytes,
// zero-terminated.
class TWideStringField : public TField {
public:
    explicit TWideStringField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TWideStringField"; }
    int DataSize() const override { return (FSize + 1) * 2; }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    std::u16string AsWideString() const override;
    void SetAsWideString(const std::u16string& value) override;
    int32_t AsInteger() const override;
    double AsFloat() const override;

protected:
    int DefaultDisplayWidth() const override { return FSize; }
};

class TNumericField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TNumericField"; }
};

// Integers of the widths 16 (smallint, word), 32 (integer, autoinc) and 64
// (largeint) bits.  Values outside the type's range raise.
class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TIntegerField"; }
    int DataSize() const override { return 4; }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    int64_t MinValue() const { return FMinRange; }
    int64_t MaxValue() const { return FMaxRange; }

protected:
    std::string GetText(bool displayText) const override;
    virtual bool GetValue64(int64_t& value) const;
    virtual void SetValue64(int64_t value);
    void CheckRange(int64_t value) const;
    int64_t FMinRange;
    int64_t FMaxRange;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TSmallintField"; }
    int DataSize() const override { return 2; }

protected:
    bool GetValue64(int64_t& value) const override;
    void SetValue64(int64_t value) override;
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TWordField"; }
    int DataSize() const override { return 2; }

protected:
    bool GetValue64(int64_t& value) const override;
    void SetValue64(int64_t value) override;
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TAutoIncField"; }
};

class TLargeintField : public TIntegerField {
public:
    explicit TLargeintField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TLargeintField"; }
    int DataSize() const override { return 8; }
    rtl::Variant AsVariant() const override;

protected:
    int DefaultDisplayWidth() const override { return 15; }
    bool GetValue64(int64_t& value) const override;
    void SetValue64(int64_t value) override;
};

// Doubles; Precision significant digits in the texts (15 by default).
// The currency flag shows the value in the currency format.
class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TFloatField"; }
    int DataSize() const override { return 8; }
    static constexpr int DefaultPrecision = 15;
    int Precision = DefaultPrecision;
    bool Currency = false;
    bool AsCreatedFor(const TFieldDef& def) const override;
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    rtl::Currency AsCurrency() const override;
    void SetAsCurrency(rtl::Currency value) override;

protected:
    std::string GetText(bool displayText) const override;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TCurrencyField"; }
    rtl::Variant AsVariant() const override;
};

// Fixed-point numbers; the native form here is the Currency value (int64
// scaled by 10,000), so at most four decimals.
class TBCDField : public TNumericField {
public:
    explicit TBCDField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TBCDField"; }
    int DataSize() const override { return 8; }
    int Precision = 0;
    bool Currency = false;
    bool AsCreatedFor(const TFieldDef& def) const override;
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    rtl::Currency AsCurrency() const override;
    void SetAsCurrency(rtl::Currency value) override;

protected:
    std::string GetText(bool displayText) const override;
};

// Native form: int16, 0 false, anything else true (written as -1).
// DisplayValues "True;False" name the texts of both values.
class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TBooleanField"; }
    int DataSize() const override { return 2; }
    void SetDisplayValues(const std::string& values);
    const std::string& DisplayValues() const { return FDisplayValues; }
    bool AsCreatedFor(const TFieldDef& def) const override;
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;

protected:
    std::string GetText(bool displayText) const override;
    int DefaultDisplayWidth() const override { return 5; }

private:
    static constexpr std::string_view DefaultDisplayValues = "True;False";
    std::string FDisplayValues {DefaultDisplayValues};
    std::string FTrueText = "True";
    std::string FFalseText = "False";
};

// Date-time fields: date-time, date, time.  Texts: the short date, the long
// time, or both (time left out at midnight), unless DisplayFormat is set.
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TDateTimeField"; }
    int DataSize() const override { return 8; }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    rtl::TDateTime AsDateTime() const override;
    void SetAsDateTime(rtl::TDateTime value) override;

protected:
    std::string GetText(bool displayText) const override;
    int DefaultDisplayWidth() const override { return 18; }
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TDateField"; }
    int DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TTimeField"; }
    int DataSize() const override { return 4; }
};

// Native form: TSQLTimeStamp.
class TSQLTimeStampField : public TDateTimeField {
public:
    explicit TSQLTimeStampField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TSQLTimeStampField"; }
    int DataSize() const override { return static_cast<int>(sizeof(TSQLTimeStamp)); }
    rtl::TDateTime AsDateTime() const override;
    void SetAsDateTime(rtl::TDateTime value) override;
    TSQLTimeStamp AsSQLTimeStamp() const;
    void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
};

// Raw bytes: fixed Size bytes; var-bytes carry a 2-byte length prefix
// before at most Size bytes.  Values are byte-array variants; AsString
// gives the bytes.
class TBytesField : public TField {
public:
    explicit TBytesField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TBytesField"; }
    int DataSize() const override { return FSize; }
    rtl::Variant AsVariant() const override;
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;

protected:
    virtual std::string GetBytes(bool& isNull) const;
    virtual void SetBytes(const std::string& bytes);
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TVarBytesField"; }
    int DataSize() const override { return FSize + 2; }

protected:
    std::string GetBytes(bool& isNull) const override;
    void SetBytes(const std::string& bytes) override;
};

// BLOB fields: values only through the dataset's BLOB streams.  Memo texts
// are UTF-8.  DisplayText shows the kind ("(MEMO)", "(memo)" when empty).
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TBlobField"; }
    bool IsBlob() const override { return true; }
    int64_t BlobSize() const;
    void LoadFromStream(rtl::TStream& stream);  // from the stream's position to its end
    void SaveToStream(rtl::TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;
    rtl::Variant AsVariant() const override;  // byte array; memos: string
    void SetAsVariant(const rtl::Variant& value) override;
    std::string AsString() const override;  // the bytes
    void SetAsString(const std::string& value) override;
    void Clear() override;
    void Assign(const TField& source) override;
    // Whether the value is a text (memo kinds).
    bool IsMemo() const;

protected:
    std::string GetText(bool displayText) const override;
    std::string ClassDesc() const;
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TMemoField"; }
};

class TWideMemoField : public TBlobField {
public:
    explicit TWideMemoField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TWideMemoField"; }
    std::u16string AsWideString() const override;
    void SetAsWideString(const std::u16string& value) override;
};

class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* owner = nullptr);
    const char* ClassName() const override { return "TGraphicField"; }
};

// Creates the field object for a field type (nullptr for types without one).
TField* CreateFieldForType(TFieldType type, TComponent* owner);

// A dataset's field list (not owning).
class TFields {
public:
    explicit TFields(TDataSet* dataSet) : FDataSet(dataSet) {}
    // The last hit points into the list's own recent names: a copy would
    // point into its source.
    TFields(const TFields&) = delete;
    TFields& operator=(const TFields&) = delete;
    int Count() const { return static_cast<int>(FList.size()); }
    TField* operator[](int index) const;
    TField* Fields(int index) const { return (*this)[index]; }
    int IndexOf(const TField* field) const;
    TField* FindField(const std::string& name) const;  // case-insensitive
    TField* FieldByName(const std::string& name) const;  // raises "Field '%s' not found"
    TField* FieldByNumber(int fieldNo) const;
    void Add(TField* field);
    void Remove(TField* field);
    void Clear()
    {
        FList.clear();
        FNamesIndexed = false;
    }
    auto begin() const { return FList.begin(); }
    auto end() const { return FList.end(); }
    // A field of the list changed its name: the name index is built again.
    void NameChanged() const { FNamesIndexed = false; }

private:
    void IndexNames() const;
    auto FieldNameAt() const
    {
        return [this](size_t place) -> std::string_view { return FList[place]->FieldName(); };
    }

    TDataSet* FDataSet;
    std::vector<TField*> FList;
    // The fields' names in ASCII upper case, each to its field's first
    // place in the list; built on the first search after a field left the
    // list or changed its name, kept as fields join.  Names with other than
    // ASCII letters are searched one by one, as the runtime's case rules
    // compare them.
    mutable TNameIndex FNames;
    // Names found lately, as they were asked for, each with its field's
    // place: the same names asked again (a loop over records that sets or
    // reads a few fields by name) need no lookup while the index stands.
    // A name's length and three of its bytes pick a set of two; a name found anew goes first into
    // its set and the older one stays second.  Fields joining do not change
    // what a name found.
    struct RecentName {
        char Name[27] = {};
        uint8_t Size = 0;  // 0: slot empty
        uint32_t Place = 0;
    };
    static constexpr size_t RecentSets = 16;
    void ForgetRecentNames() const;
    mutable RecentName FRecent[RecentSets][2];
    // The entry that answered last (its name may be replaced meanwhile:
    // it is compared like any other).
    mutable const RecentName* FLastFound = nullptr;
    mutable bool FNamesIndexed = false;
};

}  // namespace data
