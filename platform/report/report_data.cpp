/*
 * Runs a report's walk over its datasets and reads their fields by name. The public open, first
 * and next do the virtual step and then fire the event, so a handler sees the dataset already
 * moved. The adapter looks a field up in the live cursor at every read, while the user dataset
 * asks its handler. A null dataset, a closed cursor or an unknown field gives an empty result.
 */
#include "platform/report/report_data.h"

#include "platform/db/dataset.h"
#include "platform/rtl/variant_text.h"

#include <algorithm>
#include <cctype>

namespace report {

namespace {
bool sameName(const std::string& a, const std::string& b)
{
    // The size test comes first because this form of std::equal would read past the end of a
    // shorter b. The casts matter because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

void ReportDataSet::open()
{
    doOpen();
    if (OnOpen)
        OnOpen(*this);
}

void ReportDataSet::first()
{
    doFirst();
    if (OnFirst)
        OnFirst(*this);
}

void ReportDataSet::next()
{
    doNext();
    if (OnNext)
        OnNext(*this);
}

std::string ReportDataSet::displayText(const std::string& field)
{
    rtl::Variant v = value(field);
    if (v.VType() == rtl::varDate) {
        // A value without a fraction shows as a date alone: 45000.0 gives only the date, 45000.5
        // the date and the time.
        double d = v.RawDouble();
        return d == static_cast<double>(static_cast<int64_t>(d)) ? rtl::text::DateToStr(d)
                                                                 : rtl::text::DateTimeToStr(d);
    }
    return rtl::VarToStr(v);
}

std::string ReportDataSet::bytes(const std::string& field)
{
    rtl::Variant v = value(field);
    if (rtl::VarIsByteArray(v))
        return rtl::VarToBytes(v);
    return rtl::VarToStr(v);
}

// ---- DataSetAdapter -----------------------------------------------------------

data::TField* DataSetAdapter::field(const std::string& name) const
{
    return FDataSet ? FDataSet->FindField(name) : nullptr;
}

void DataSetAdapter::doOpen()
{
    if (FDataSet && !FDataSet->Active())
        FDataSet->Open();
}

void DataSetAdapter::doFirst()
{
    if (FDataSet && FDataSet->Active())
        FDataSet->First();
}

void DataSetAdapter::doNext()
{
    if (FDataSet && FDataSet->Active())
        FDataSet->Next();
}

bool DataSetAdapter::eof() const
{
    // A missing or closed dataset counts as finished; doNext does nothing for it, so a loop
    // waiting for eof would otherwise not end.
    return !FDataSet || !FDataSet->Active() || FDataSet->Eof();
}

bool DataSetAdapter::hasField(const std::string& name) const
{
    return field(name) != nullptr;
}

std::vector<std::string> DataSetAdapter::fieldNames() const
{
    return FDataSet ? FDataSet->GetFieldNames() : std::vector<std::string> {};
}

rtl::Variant DataSetAdapter::value(const std::string& name)
{
    data::TField* f = field(name);
    // A field found here implies that FDataSet is set, so Active() needs no null check of its own.
    if (!f || !FDataSet->Active())
        return rtl::Variant();
    if (f->IsNull())
        return rtl::Null();
    if (f->IsBlob())
        return rtl::Variant(f->AsString());
    return f->AsVariant();
}

std::string DataSetAdapter::displayText(const std::string& name)
{
    data::TField* f = field(name);
    if (!f || !FDataSet->Active() || f->IsNull())
        return "";
    if (f->IsBlob())
        return f->AsString();
    return f->DisplayText();
}

std::string DataSetAdapter::bytes(const std::string& name)
{
    data::TField* f = field(name);
    if (!f || !FDataSet->Active() || f->IsNull())
        return "";
    return f->AsString();
}

// ---- UserDataSet ----------------------------------------------------------------

bool UserDataSet::hasField(const std::string& field) const
{
    return std::any_of(FFields.begin(), FFields.end(), [&](const std::string& f) { return sameName(f, field); });
}

rtl::Variant UserDataSet::value(const std::string& field)
{
    rtl::Variant v;
    // The name is not checked against FFields; without a handler, or if it leaves v alone, the
    // result is Empty.
    if (OnGetValue)
        OnGetValue(field, v);
    return v;
}

}  // namespace report
