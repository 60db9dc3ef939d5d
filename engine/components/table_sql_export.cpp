// The table as an SQL script of the engine's own dialect: DROP TABLE,
// CREATE TABLE with every column and index, and one INSERT per record.

#include "engine/components/table_component.h"

#include "engine/base/advanced_defs.h"
#include "engine/base/constants.h"
#include "engine/base/data_types.h"
#include "engine/base/engine_types.h"
#include "engine/base/typed_value.h"
#include "engine/codec/string_formats.h"
#include "engine/components/name_lists.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <cmath>
#include <string>
#include <vector>

namespace engine {

namespace {

using enum TDIZAdvancedFieldType;

// Writes a closed table as script text: the stream overload of ExportToSQL opens the table, writes
// the structure as one block, then an INSERT line per record, and closes the table again. The file
// and string overloads only supply a stream for it. Column defaults and bounds share their date
// and time forms with the record values, so both read back alike. Numbers take their decimal
// separator from the default format settings, which are switched for the duration of the export.
constexpr const char* CrLf = "\r\n";

// A name with a blank or a "-", or a reserved word, goes between single
// quotes.
std::string QuoteSQLName(const std::string& name)
{
    // FindReservedWord gives a negative number for a word that isn't reserved, so 0 already counts
    // as a hit. First Name and Order come out in quotes, Preis stays bare.
    if (name.find(' ') != std::string::npos || name.find('-') != std::string::npos || FindReservedWord(name) >= 0)
        return rtl::QuotedStr(name);
    return name;
}

const char* CompressionName(TCompressionAlgorithm algorithm)
{
    switch (algorithm) {
    case TCompressionAlgorithm::caZLIB:
        return "ZLIB";
    case TCompressionAlgorithm::caBZIP:
        return "BZIP";
    case TCompressionAlgorithm::caPPM:
        return "PPM";
    // Leaves the switch, so that caNone and a value outside the cases share the NONE below.
    case TCompressionAlgorithm::caNone:
        break;
    }
    return "NONE";
}

std::string DateText(rtl::TDateTime value)
{
    int year = 0, month = 0, day = 0;
    rtl::DecodeDate(value, year, month, day);
    // The quotes are part of the result, so callers add none. The precision pads with zeros: 29
    // June 2011 gives '2011-06-29'.
    return rtl::Format("'%.4d-%.2d-%.2d'", {year, month, day});
}

std::string TimeText(rtl::TDateTime value)
{
    int hour = 0, minute = 0, second = 0, msec = 0;
    rtl::DecodeTime(value, hour, minute, second, msec);
    // A time goes through ToDate with its format spelled out. The milliseconds are decoded but not
    // written, so 08:05:00 is the finest form a time gets.
    return rtl::Format("ToDate('%.2d:%.2d:%.2d','HH24:NN:SS')", {hour, minute, second});
}

std::string DateTimeText(rtl::TDateTime value)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    rtl::DecodeDate(value, year, month, day);
    rtl::DecodeTime(value, hour, minute, second, msec);
    // Fractions of a second are cut off, not rounded: 08:05:09.700 is written as 08:05:09.
    return rtl::Format("'%.4d-%.2d-%.2d %.2d:%.2d:%.2d'", {year, month, day, hour, minute, second});
}

std::string Base64Value(const std::string& bytes)
{
    // The encoded text can hold line breaks. The loop below drops them, so that a long value
    // leaves its INSERT on one line; the bytes abc become MimeToBin('YWJj').
    std::string text = EncodeFormattedText(bytes, fmtMIME64);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return "MimeToBin('" + out + "')";
}

// A default, minimum or maximum: quoted for the string types, else its text.
// A date or time value is written in the form the INSERT lines use, so
// that the statement reads it back whatever the locale's date format.
std::string ValueText(const TDIZVariant& value, TDIZAdvancedFieldType type)
{
    // The column's type decides about quoting, while the switch below goes by the type of the
    // value itself. QuotedStr doubles inner quotes, so O'Brien becomes 'O''Brien'.
    if (IsStringAdvancedFieldType(type))
        return rtl::QuotedStr(value.AsAnsiString());
    switch (value.DataType()) {
    case TDIZBaseFieldType::bftDate:
        return DateText(value.AsTDate());
    case TDIZBaseFieldType::bftTime:
        return TimeText(value.AsTDate());
    case TDIZBaseFieldType::bftDateTime:
        return DateTimeText(value.AsTDate());
    default:
        return value.AsAnsiString();
    }
}

// The text of a field in an INSERT.
std::string FieldValueText(data::TField& field, TDIZAdvancedFieldType type)
{
    // Tested before any conversion, so a null of whatever type is the bare word NULL and not an
    // empty string or a zero.
    if (field.IsNull())
        return "NULL";
    switch (type) {
    case aftChar:
    case aftString:
    case aftWideChar:
    case aftWideString:
    case aftGuid:
    case aftMemo:
        return rtl::QuotedStr(field.AsString());
    case aftDate:
        return DateText(field.AsDateTime());
    case aftTime:
        return TimeText(field.AsDateTime());
    case aftDateTime:
    case aftTimeStamp:
        return DateTimeText(field.AsDateTime());
    case aftBoolean:
        return field.AsBoolean() ? "True" : "False";
    case aftBlob:
    case aftGraphic:
    case aftFormattedMemo:
    case aftWideMemo:
    case aftBytes:
    case aftVarBytes:
        // These go out as encoded bytes, so binary content and line breaks can't disturb the
        // statement. A plain aftMemo is written as quoted text instead.
        return Base64Value(field.AsString());
    default:
        // Numbers end up here and use the default decimal separator, so the caller must hold a
        // TDecimalPoint; with a comma, 1.5 would read as two values.
        return field.AsString();
    }
}

// The decimal separator is "." while the script is written.
class TDecimalPoint {
public:
    TDecimalPoint() : FSaved(rtl::DefaultFormatSettings().DecimalSeparator)
    {
        rtl::DefaultFormatSettings().DecimalSeparator = '.';
    }
    // Runs on an exception too, so a failed export also puts the separator back.
    ~TDecimalPoint() { rtl::DefaultFormatSettings().DecimalSeparator = FSaved; }
    // A copy would restore the separator a second time, perhaps after someone else had changed it.
    TDecimalPoint(const TDecimalPoint&) = delete;
    TDecimalPoint& operator=(const TDecimalPoint&) = delete;

private:
    char FSaved;
};

void WriteSQLText(rtl::TStream& stream, const std::string& text)
{
    if (!text.empty())
        stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace

void TDIZTable::ExportToSQL(rtl::TStream& stream)
{
    // Stands before the try, so an open table is refused without being closed by the handler below
    // and with nothing written.
    CheckInactive();
    Open();
    try {
        // Lives inside the try block, so the separator is restored before Close runs, on the
        // normal way and after an error alike.
        TDecimalPoint decimalPoint;
        const TDIZExportToSqlOptions& options = FExportToSqlOptions;
        const std::string tableName = QuoteSQLName(FTableName);
        if (options.Structure) {
            // The whole structure is gathered here and written in one go, so an error while
            // building it leaves none of it in the stream.
            std::string text;
            if (options.AddDropTable)
                text += "DROP TABLE " + tableName + ";" + CrLf;
            text += "CREATE TABLE " + tableName + " (" + CrLf;
            for (int32_t i = 0; i < AdvFieldDefs().Count(); ++i) {
                const TDIZAdvFieldDef& def = *AdvFieldDefs().GetFieldDef(i);
                if (i > 0)
                    text += std::string(",") + CrLf;
                text += "  " + QuoteSQLName(def.Name);
                if (def.DataType == aftString)
                    text += " VARCHAR";
                else
                    text += " " + std::string(AdvancedFieldTypeToSQLName(def.DataType));
                // Only string and bytes types carry a size, as in VARCHAR(40) or BYTES(4). A GUID
                // column has a size in its definition but is written without it.
                if (IsStringOrBytesAdvancedFieldType(def.DataType))
                    text += "(" + std::to_string(def.Size) + ")";
                if (options.BlobSettings && IsBlobAdvancedFieldType(def.DataType)) {
                    text += " BLOBBlockSize " + std::to_string(def.BLOBBlockSize);
                    text += std::string(" BLOBCompressionAlgorithm ") + CompressionName(def.BLOBCompressionAlgorithm);
                    text += " BLOBCompressionMode " + std::to_string(def.BLOBCompressionMode);
                }
                // A null variant means that no default was set. The clauses keep the order
                // DEFAULT, NOT NULL, MINVALUE, MAXVALUE.
                if (!def.DefaultValue().IsNull())
                    text += " DEFAULT " + ValueText(def.DefaultValue(), def.DataType);
                if (def.Required)
                    text += " NOT NULL";
                if (!def.MinValue().IsNull())
                    text += " MINVALUE " + ValueText(def.MinValue(), def.DataType);
                if (!def.MaxValue().IsNull())
                    text += " MAXVALUE " + ValueText(def.MaxValue(), def.DataType);
            }
            for (int32_t i = 0; i < AdvIndexDefs().Count(); ++i) {
                const TDIZAdvIndexDef& def = *AdvIndexDefs().GetIndexDef(i);
                // Each index brings the comma that ends the line before it, so a table without
                // indexes has no comma after its last column.
                text += std::string(", ") + CrLf;
                // Primary is tested first, so an index with both options is written as PRIMARY KEY
                // only.
                if (def.Options.Contains(data::ixPrimary))
                    text += "  PRIMARY KEY";
                else if (def.Options.Contains(data::ixUnique))
                    text += "  UNIQUE INDEX";
                else
                    text += "  INDEX";
                if (!def.Name.empty())
                    text += " " + QuoteSQLName(def.Name);
                text += " (";
                bool firstField = true;
                for (const std::string& name : SplitNameList(def.Fields)) {
                    if (!firstField)
                        text += ", ";
                    firstField = false;
                    text += QuoteSQLName(name);
                    // DescFields and CaseInsFields are name lists of their own, matched to the key
                    // field without regard to case. Fields "First Name;Preis" with "Preis"
                    // descending and "First Name" case-insensitive give ('First Name' NOCASE,
                    // Preis DESC).
                    auto listed = [&name](const std::string& list) {
                        for (const std::string& item : SplitNameList(list))
                            if (rtl::AnsiSameText(item, name))
                                return true;
                        return false;
                    };
                    if (listed(def.DescFields))
                        text += " DESC";
                    if (listed(def.CaseInsFields))
                        text += " NOCASE";
                }
                text += ")";
            }
            text += std::string(CrLf) + ");" + CrLf;
            WriteSQLText(stream, text);
        }

        if (options.Data) {
            // Filled once in field order, so types[i] belongs to Fields()[i] for every record.
            std::vector<TDIZAdvancedFieldType> types;
            std::string columns;
            for (int i = 0; i < FieldCount(); ++i) {
                data::TField* field = Fields()[i];
                // The definition holds the exact column type; the field's own type is only mapped
                // when no definition is found under the name.
                const TDIZAdvFieldDef* def = AdvFieldDefs().Find(rtl::UpperCase(field->FieldName()));
                types.push_back(def != nullptr ? def->DataType : FieldTypeToAdvancedFieldType(field->DataType()));
                if (i > 0)
                    columns += ", ";
                columns += QuoteSQLName(field->FieldName());
            }
            const std::string head = "INSERT INTO " + tableName + " " +
                                     (options.FieldNamesInInserts ? "(" + columns + ") values (" : "values (");
            // Each record is written as soon as its line is complete, so memory holds one line and
            // not the whole script.
            for (First(); !Eof(); Next()) {
                std::string text = head;
                for (int i = 0; i < FieldCount(); ++i) {
                    if (i > 0)
                        text += ", ";
                    text += FieldValueText(*Fields()[i], types[size_t(i)]);
                }
                text += std::string(");") + CrLf;
                WriteSQLText(stream, text);
            }
        }
        // Written whatever the options are: with both parts off, the script is just this line
        // break.
        WriteSQLText(stream, CrLf);
    } catch (...) {  // not a guard: Close may raise on the normal way out
        try {
            Close();
        } catch (...) {  // swallowed: the first error is the one to report
        }
        throw;
    }
    Close();
}

void TDIZTable::ExportToSQL(const std::string& fileName)
{
    // Other programs may read the file while it is written, but not write to it.
    rtl::TFileStream file(fileName, rtl::fmCreate | rtl::fmShareDenyWrite);
    ExportToSQL(file);
}

std::string TDIZTable::ExportToSQL()
{
    rtl::TStringStream stream;
    ExportToSQL(stream);
    return stream.DataString();
}

}  // namespace engine
