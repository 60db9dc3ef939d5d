/*
 * Reads and writes dataset fields as text, with a one-letter type code choosing the conversion.
 * findFieldRef resolves a reference and getFieldTyp derives the letter from it, on which
 * setFieldText and fmtField base their choices. The plain readers turn a missing field, a null or
 * an rtl::Exception into a default value, while blobSize, blobToFile and fileToBlob let exceptions
 * reach the caller. Writers put the record into edit state through dbCmd, except hexToBlob, which
 * needs it there already; posting is left to the caller.
 */
#include "toolkit/field_access.h"

#include "toolkit/convert.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/file_types.h"
#include "toolkit/text.h"

#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace toolkit {

using namespace data;

TField* findFieldRef(TDataSet* ds, std::string_view ref)
{
    if (!ds || ref.empty())
        return nullptr;
    // A reference made of digits is always a position, so a field whose name is a number cannot be
    // reached by that name here.
    if (isDigits(ref)) {
        int64_t index;
        // Rejects numbers too large for 64 bits as well as positions past the end; with three
        // fields "2" is the last valid one. The range check also makes the cast to int below
        // lossless.
        if (!rtl::TryStrToInt64(ref, index) || index < 0 || index >= ds->FieldCount())
            return nullptr;
        return ds->Fields()[static_cast<int>(index)];
    }
    return ds->FindField(std::string(ref));
}

namespace {

// A type without a case gives "", the same answer getFieldTyp gives for a missing field, so
// callers cannot tell the two apart.
std::string Letter(TFieldType t)
{
    switch (t) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
        return "s";
    case ftSmallint:
    case ftInteger:
    case ftWord:
        return "i";
    case ftBoolean:
        return "b";
    case ftFloat:
        return "f";
    case ftCurrency:
    case ftBCD:
        return "c";
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return "d";
    case ftAutoInc:
        return "a";
    case ftBlob:
        return "x";
    case ftMemo:
    case ftWideMemo:
        return "m";
    default:
        return "";
    }
}

}  // namespace

std::string getFieldTyp(TDataSet* ds, std::string_view ref, int mode)
{
    try {
        TField* f = findFieldRef(ds, ref);
        if (!f)
            return std::string();
        std::string l = Letter(f->DataType());
        // Autoincrement counts as a number here, but mode 1 below folds only "a" and leaves the
        // other letters alone.
        if (mode == 0 && (l == "i" || l == "f" || l == "c" || l == "a"))
            return "n";
        if (mode == 1 && l == "a")
            return "i";
        return l;
    } catch (const rtl::Exception&) {
        return std::string();
    }
}

bool isFieldTyp(TDataSet* ds, std::string_view ref, std::string_view typesIn)
{
    TField* f = findFieldRef(ds, ref);
    if (!f)
        return false;
    const std::string types = rtl::LowerCase(typesIn);
    const std::string typeName = rtl::LowerCase(FieldTypeName(f->DataType()));
    // Only longer texts are searched for in the type name; a single letter such as "i" would also
    // be found inside "ftString". A text with a comma that is no part of the name goes on to the
    // letter test.
    if (types.size() > 1) {
        if (typeName.find(types) != std::string::npos)
            return true;
        if (types.find(',') == std::string::npos)
            return false;
    }
    // True when at least one of the letters the field answers to is in the caller's list.
    auto any = [&](std::initializer_list<const char*> letters) {
        for (const char* l : letters)
            if (inList(l, types))
                return true;
        return false;
    };
    switch (f->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
        return any({"s"});
    case ftSmallint:
    case ftInteger:
    case ftWord:
        return any({"i", "n"});
    case ftBoolean:
        return any({"b"});
    case ftFloat:
        return any({"n", "f"});
    case ftCurrency:
    case ftBCD:
        return any({"c", "i", "n", "f"});
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return any({"d"});
    case ftAutoInc:
        return any({"i", "n", "a"});
    case ftMemo:
        return any({"m"});
    default:
        return false;
    }
}

bool setFieldText(TDataSet* ds, std::string_view fieldName, const rtl::Variant& value)
{
    try {
        // Mode 0 folds all numeric letters into "n", so one branch below serves integers, floats,
        // currency and autoincrement.
        const std::string letter = getFieldTyp(ds, fieldName, 0);
        // The empty letter needs its own test, because find("") succeeds at position 0.
        if (letter.empty() || std::string("snbdmx").find(letter) == std::string::npos)
            return false;
        std::string text = varToText(value);
        // Removes one pair only. The length test keeps a lone quote from counting as both ends; a
        // text of just two quotes becomes empty and clears the field.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        rtl::Variant converted;
        // Differs from text only for dates, where it is emptied to request a Clear() below.
        std::string convertedText = text;
        if (letter == "n") {
            converted = rtl::Variant(textToFloatLoc(text));
        } else if (letter == "b") {
            converted = rtl::Variant(textToBool(text));
        } else if (letter == "d") {
            rtl::TDateTime d = textToDateTime(text);
            // A result of 0 stands for a date that could not be read.
            if (d == 0)
                convertedText.clear();
            else
                converted = rtl::VarFromDateTime(d);
        } else if (letter == "m") {
            // A comma or semicolon is ordinary punctuation in a memo, so neither breaks lines: tab
            // or "|" is used in its place.
            std::string sep = getSep(text);
            if (sep == ",")
                sep = "\t";
            else if (sep == ";")
                sep = "|";
            converted = rtl::Variant(replStr(text, sep, "\r\n"));
        } else {
            converted = rtl::Variant(text);
        }
        // Converting comes first, so a value that raises during conversion leaves the record's
        // state untouched.
        if (!dbCmd(ds, "edit"))
            return false;
        TField* f = ds->FieldByName(std::string(fieldName));
        // An empty text stores null for every type, so an empty number is null and not 0.
        if (text.empty() || convertedText.empty()) {
            f->Clear();
        } else if (letter == "x" && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            // Relies on the edit state entered above. A BLOB text without the "0x" prefix takes
            // the other branch and is stored as it stands.
            if (!hexToBlob(text, ds, fieldName))
                return false;
        } else {
            f->SetAsVariant(converted);
        }
        return true;
    } catch (const rtl::Exception&) {
        return false;
    }
}

rtl::Variant getFieldVar(TDataSet* ds, std::string_view fieldName)
{
    try {
        TField* f = ds ? ds->FindField(std::string(fieldName)) : nullptr;
        if (!f)
            return rtl::Variant("");
        if (!f->IsNull())
            return f->Value();
        // The default follows the field's type, so callers can calculate or compare without
        // testing for null first.
        switch (f->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
            return rtl::Variant(0);
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
            // Keeps the variant a date, where a plain 0 would turn it into a number.
            return rtl::VarFromDateTime(0);
        case ftBoolean:
            return rtl::Variant(false);
        default:
            return rtl::Variant("");
        }
    } catch (const rtl::Exception&) {
        return rtl::Variant("");
    }
}

std::string getFieldText(TDataSet* ds, std::string_view fieldName)
{
    try {
        TField* f = ds ? ds->FindField(std::string(fieldName)) : nullptr;
        if (!f || f->IsNull())
            return std::string();
        return f->AsString();
    } catch (const rtl::Exception&) {
        return std::string();
    }
}

int32_t getFieldInt(TDataSet* ds, std::string_view fieldName)
{
    try {
        TField* f = ds ? ds->FindField(std::string(fieldName)) : nullptr;
        if (!f || f->IsNull())
            return 0;
        // A value whose conversion raises an rtl::Exception gives 0, just like a null.
        return f->Value().ToInteger();
    } catch (const rtl::Exception&) {
        return 0;
    }
}

double getFieldFloat(TDataSet* ds, std::string_view fieldName)
{
    try {
        TField* f = ds ? ds->FindField(std::string(fieldName)) : nullptr;
        if (!f || f->IsNull())
            return 0;
        return f->Value().ToDouble();
    } catch (const rtl::Exception&) {
        return 0;
    }
}

std::string fmtField(TDataSet* ds, std::string_view fieldName)
{
    std::string text;
    try {
        TField* f = ds ? ds->FindField(std::string(fieldName)) : nullptr;
        if (!f || f->IsNull())
            return std::string();
        // Mode 2 leaves the letters unfolded; currency and float need different formatting and
        // would both be "n" in mode 0.
        const std::string letter = getFieldTyp(ds, fieldName, 2);
        if (letter == "x") {
            std::string hex = blobToHex(ds, fieldName);
            // Without the test, a BLOB that yields no digits would be written as a lone "0x".
            return hex.empty() ? std::string() : "0x" + hex;
        }
        text = f->AsString();
        if (letter == "c") {
            text = rtl::FormatFloat("0.00", f->AsFloat());
        } else if (letter == "f") {
            // The decimals of the field definition; a float field object's
            // own precision (15 significant digits) is no number of decimals.
            int i = ds->FieldDefs().IndexOf(f->FieldName());
            // A field without a definition counts as precision 0 and keeps its plain text. With
            // precision 3, a value of 2.5 is written with three decimals.
            int precision = i >= 0 ? ds->FieldDefs()[i].Precision : 0;
            if (precision >= 1)
                text = rtl::Format("%.*f", {precision, textToFloat(text)});
        }
    } catch (const rtl::Exception&) {
    }
    // After an exception this is whatever was assigned last: the unformatted field text, or ""
    // when reading it failed.
    return text;
}

int64_t blobSize(TDataSet* ds, std::string_view fieldName)
{
    // The dataset must not be null here, unlike in the readers above.
    TField* f = ds->FieldByName(std::string(fieldName));
    // The cast gives nullptr for other field classes, so they report size 0.
    auto* b = dynamic_cast<TBlobField*>(f);
    if (!b || b->IsNull())
        return 0;
    return b->BlobSize();
}

std::string blobType(TDataSet* ds, std::string_view fieldName)
{
    try {
        TField* f = ds ? ds->FindField(std::string(fieldName)) : nullptr;
        if (!f || !f->IsBlob() || f->IsNull())
            return std::string();
        auto stream = ds->CreateBlobStream(f, bmRead);
        char head[12] = {};
        int64_t n = stream->Read(head, sizeof head);
        // Only the bytes really read are passed on, so a BLOB shorter than 12 bytes is not judged
        // by padding zeros. The max turns a negative count into 0, which would otherwise become a
        // huge size.
        return getBufType(std::string_view(head, static_cast<size_t>(std::max<int64_t>(n, 0))));
    } catch (const rtl::Exception&) {
        return std::string();
    }
}

std::string blobToHex(TDataSet* ds, std::string_view fieldName)
{
    try {
        TField* f = ds ? ds->FindField(std::string(fieldName)) : nullptr;
        if (!f || !f->IsBlob() || f->IsNull())
            return std::string();
        // The string serves as a byte container here: the two bytes "AB" become "4142".
        return binToHexStr(f->AsString());
    } catch (const rtl::Exception&) {
        return std::string();
    }
}

bool hexToBlob(std::string_view text, TDataSet* ds, std::string_view fieldName)
{
    try {
        TField* f = ds ? ds->FindField(std::string(fieldName)) : nullptr;
        // An empty text is refused before the field is touched, so it never wipes existing
        // content.
        if (!f || !f->IsBlob() || text.empty())
            return false;
        std::string bytes;
        hexStrToBin(text, bytes);
        f->SetAsString(bytes);
        return true;
    } catch (const rtl::Exception&) {
        return false;
    }
}

bool blobToFile(TDataSet* ds, std::string_view fieldName, const std::string& fileName)
{
    // Needs a dataset that is not null; FieldByName raises for an unknown name, so a nullptr here
    // means the field is no BLOB.
    auto* b = dynamic_cast<TBlobField*>(ds->FieldByName(std::string(fieldName)));
    if (!b || b->IsNull())
        return false;
    b->SaveToFile(fileName);
    return true;
}

bool fileToBlob(TDataSet* ds, std::string_view fieldName, const std::string& fileName)
{
    auto* b = dynamic_cast<TBlobField*>(ds->FieldByName(std::string(fieldName)));
    // Checked before dbCmd, so a field of the wrong type does not put the record into edit state.
    if (!b)
        return false;
    if (fileName.empty()) {
        if (!dbCmd(ds, "edit"))
            return false;
        // Clearing needs the record in edit state, hence dbCmd before it.
        b->Clear();
        return true;
    }
    if (!dbCmd(ds, "editadd"))
        return false;
    // A file error raises after the record has entered edit state, so the caller has to cancel or
    // go on editing.
    b->LoadFromFile(fileName);
    return true;
}

}  // namespace toolkit
