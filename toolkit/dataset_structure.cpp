/*
 * Turns a dataset into plain text: one record as a postal address, or the field definitions as
 * lines of a report or a column list. The address builder reads the current record by fixed German
 * field names and appends only the lines that have content, the town line excepted. Both structure
 * functions refresh the definitions through the same helper, walk them in order and append to the
 * caller's list without clearing it.
 */
#include "toolkit/dataset_structure.h"

#include "toolkit/field_access.h"
#include "toolkit/text.h"

#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace toolkit {

namespace {

// Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx), so the
// length limits of the address block also hold for umlauts: "Österreich" has 11 bytes but counts
// 10.
size_t characters(std::string_view s)
{
    size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void addLine(std::string& block, const std::string& line)
{
    block += line;
    block += "\r\n";
}

// The type name without the "ft" of its enumeration name ("String").
std::string typeName(data::TFieldType type)
{
    std::string_view name = data::FieldTypeName(type);
    return std::string(name.size() > 2 ? name.substr(2) : name);
}

// The field definitions, read from the dataset when it has none yet.
const data::TFieldDefs& definitions(data::TDataSet* ds)
{
    try {
        // A library exception here is swallowed, so the caller works with whatever definitions the
        // dataset already holds, possibly none.
        ds->FieldDefs().Update();
    } catch (const rtl::Exception&) {
    }
    return ds->FieldDefs();
}

}  // namespace

std::string getAdrBlock(data::TDataSet* ds, bool withSalutation)
{
    std::string block;
    const std::string company = getFieldText(ds, "Firma");
    if (!company.empty())
        addLine(block, company);
    std::string line;
    if (withSalutation) {
        const std::string salutation = getFieldText(ds, "Anrede");
        if (!salutation.empty()) {
            // Without a company, or with more than 6 characters ("Familie" has 7), the salutation
            // gets its own line; beside a company "Herr" is held back to start the name line.
            if (company.empty() || characters(salutation) > 6)
                addLine(block, salutation);
            else
                line = salutation + " ";
        }
    }
    const std::string first = getFieldText(ds, "Vorname");
    line += first + (first.empty() ? "" : " ") + getFieldText(ds, "Name");
    // Drops the blank left when the last name is missing. With all parts empty nothing remains and
    // no line is written.
    line = rtl::TrimRight(line);
    if (!line.empty())
        addLine(block, line);
    const std::string addition = getFieldText(ds, "Zusatz");
    // A match implies that the addition is not empty, so the post-box branch below the street
    // needs no test for that.
    const bool postBox = posNoCase("postfach", addition) > 0;
    if (!addition.empty() && !postBox)
        addLine(block, addition);
    const std::string street = getFieldText(ds, "Strasse");
    if (!street.empty())
        addLine(block, street);
    if (postBox)
        addLine(block, addition);
    std::string town = rtl::Trim(getFieldText(ds, "PLZ") + " " + getFieldText(ds, "Ort"));
    const std::string country = getFieldText(ds, "Land");
    const size_t countryLength = characters(country);
    if (countryLength >= 1 && countryLength <= 3)
        town = country + "-" + town;
    addLine(block, town);
    if (countryLength > 3)
        addLine(block, country);
    return block;
}

int listStructure(data::TDataSet* ds, rtl::TStrings& lines)
{
    if (!ds)
        return 0;
    const data::TFieldDefs& defs = definitions(ds);
    lines.Add("Tabelle");
    lines.Add("");
    lines.Add(padStr("Nr", 6) + padStr("Name", 20) + padStr("Typ", 20) + padStr("Size", 20) + "Null");
    lines.Add(std::string(70, '-'));
    for (int i = 0; i < defs.Count(); ++i) {
        const data::TFieldDef& d = defs[i];
        const std::string type = typeName(d.DataType);
        // A field without a size shows the first letter of its type instead: an Integer of size 0
        // gives "I", a size of 15 with precision 2 gives "15.2".
        std::string size = d.Size > 0 ? std::to_string(d.Size) : type.substr(0, 1);
        if (d.Precision > 0)
            size += "." + std::to_string(d.Precision);
        lines.Add(padStr(std::to_string(i + 1), 6) + padStr(d.Name, 20) + padStr(type, 20) + padStr(size, 20) +
                  (d.Required ? "no" : "yes"));
    }
    return defs.Count();
}

int mkCreateTable(data::TDataSet* ds, rtl::TStrings& lines, bool asSql)
{
    if (!ds)
        return 0;
    const data::TFieldDefs& defs = definitions(ds);
    for (int i = 0; i < defs.Count(); ++i) {
        const data::TFieldDef& d = defs[i];
        const std::string type = typeName(d.DataType);
        if (!asSql) {
            lines.Add(std::to_string(i + 1) + ";" + d.Name + ";" + type + ";" + std::to_string(d.Size) + "." +
                      std::to_string(d.Precision) + ";" + (d.Required ? "-1" : "0"));
            continue;
        }
        // The tests below are not exclusive and the last match wins, so their order matters:
        // "datetime" matches "time", "date" and "datetime" in turn and ends as TIMESTAMP. A type
        // that matches none keeps the CHAR default.
        const std::string lower = rtl::LowerCase(type);
        std::string sql = "CHAR(" + std::to_string(d.Size) + ")";
        auto has = [&](const char* s) { return lower.find(s) != std::string::npos; };
        if (has("int"))
            sql = "INTEGER";
        if (has("auto"))
            sql = "AUTOINC";
        if (has("float"))
            sql = "DOUBLE " + std::to_string(d.Precision);
        if (has("curr"))
            sql = "DOUBLE 2";
        if (has("bcd"))
            sql = "DOUBLE 2";
        if (has("bool"))
            sql = "BOOLEAN";
        if (has("time"))
            sql = "TIME";
        if (has("date"))
            sql = "DATE";
        if (has("datetime"))
            sql = "TIMESTAMP";
        if (has("memo"))
            sql = "LONGVARCHAR";
        if (has("blob"))
            sql = "LONGVARBINARY";
        if (d.Required)
            sql += " NOT NULL";
        if (i + 1 < defs.Count())
            sql += ",";
        lines.Add(d.Name + "  " + sql);
    }
    return defs.Count();
}

}  // namespace toolkit
