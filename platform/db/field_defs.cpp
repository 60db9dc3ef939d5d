/*
 * Keeps a dataset's field and index definitions in two vectors and answers lookups by position, by
 * name and, for indexes, by the fields they cover. Field names go through a name index that
 * IndexOf builds on demand: methods that hand out a changeable field definition or replace the
 * list clear FNamesIndexed, and the next IndexOf reads the names afresh. Index definitions are
 * searched one by one instead. Pointers and references returned point into the vectors, so a later
 * Add, Clear or Assign can leave them dangling.
 */
#include "platform/db/field_defs.h"

#include "platform/db/dataset.h"

namespace data {

TFieldDef& TFieldDefs::Items(int index)
{
    if (index < 0 || index >= Count())
        DatabaseError(msg::FieldIndexError, FDataSet);
    // The caller may rename the definition through this reference, so the name index is given up;
    // the const overload leaves it in place.
    FNamesIndexed = false;
    return FItems[static_cast<size_t>(index)];
}

const TFieldDef& TFieldDefs::Items(int index) const
{
    if (index < 0 || index >= Count())
        DatabaseError(msg::FieldIndexError, FDataSet);
    return FItems[static_cast<size_t>(index)];
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required)
{
    if (name.empty())
        DatabaseError("Field name missing", FDataSet);
    // This lookup does two jobs: it refuses a duplicate and leaves FNames current, so that the
    // FNames.Add below has one name to add.
    if (IndexOf(name) >= 0)
        DatabaseError(Msg(msg::DuplicateFieldName, {name}), FDataSet);
    FItems.emplace_back(name, type, size, required);
    // Count() already includes the new definition, so the third one added gets FieldNo 3.
    FItems.back().FieldNo = Count();
    FNames.Add(name, FItems.size() - 1, NameAt());  // IndexOf built the index
    Updated = true;
    return FItems.back();
}

TFieldDef& TFieldDefs::AddFieldDef()
{
    FItems.emplace_back();
    Renumber();
    // Its name is given afterwards.
    FNamesIndexed = false;
    return FItems.back();
}

void TFieldDefs::Clear()
{
    FItems.clear();
    FNamesIndexed = false;
}

void TFieldDefs::Assign(const TFieldDefs& source)
{
    if (&source == this)
        return;
    FItems = source.FItems;
    FNamesIndexed = false;
    Renumber();
    Updated = true;
}

int TFieldDefs::IndexOf(const std::string& name) const
{
    if (!FNamesIndexed) {
        FNames.Clear();
        FNames.Reserve(FItems.size());
        for (size_t i = 0; i < FItems.size(); ++i)
            FNames.Add(FItems[i].Name, i, NameAt());
        FNamesIndexed = true;
    }
    const ptrdiff_t place = FNames.Find(name, NameAt());
    // A miss is final too and comes back negative; Unknown alone goes on to the comparison one by
    // one.
    if (place != TNameIndex::Unknown)
        return static_cast<int>(place);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameName(FItems[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name)
{
    int i = IndexOf(name);
    if (i < 0)
        DatabaseError(Msg(msg::FieldNotFound, {name}), FDataSet);
    FNamesIndexed = false;
    return &FItems[static_cast<size_t>(i)];
}

const TFieldDef* TFieldDefs::Find(const std::string& name) const
{
    int i = IndexOf(name);
    if (i < 0)
        DatabaseError(Msg(msg::FieldNotFound, {name}), FDataSet);
    return &FItems[static_cast<size_t>(i)];
}

void TFieldDefs::Update()
{
    if (!Updated && FDataSet) {
        FDataSet->InitFieldDefs();
        Updated = true;
    }
}

void TFieldDefs::Renumber()
{
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i].FieldNo = static_cast<int>(i) + 1;
}

TIndexDef& TIndexDefs::Items(int index)
{
    if (index < 0 || index >= Count())
        DatabaseError("Index out of range", FDataSet);
    return FItems[static_cast<size_t>(index)];
}

const TIndexDef& TIndexDefs::Items(int index) const
{
    if (index < 0 || index >= Count())
        DatabaseError("Index out of range", FDataSet);
    return FItems[static_cast<size_t>(index)];
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options)
{
    TIndexDef& d = AddIndexDef();
    d.Name = name;
    d.Fields = fields;
    d.Options = options;
    return d;
}

TIndexDef& TIndexDefs::AddIndexDef()
{
    FItems.emplace_back();
    Updated = true;
    return FItems.back();
}

void TIndexDefs::Clear()
{
    FItems.clear();
}

void TIndexDefs::Assign(const TIndexDefs& source)
{
    if (&source == this)
        return;
    FItems = source.FItems;
    Updated = true;
}

int TIndexDefs::IndexOf(const std::string& name) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameName(FItems[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& name)
{
    int i = IndexOf(name);
    if (i < 0)
        DatabaseError(Msg(msg::IndexNotFound, {name}), FDataSet);
    return &FItems[static_cast<size_t>(i)];
}

namespace {

// True when the name list `prefix` equals the leading names of `fields`.
bool LeadingFields(const std::string& fields, const std::string& prefix, bool exact)
{
    auto f = SplitNames(fields);
    auto p = SplitNames(prefix);
    // An empty request matches nothing, or every index would serve it. With fields "A;B;C", the
    // prefix "A;B" passes when exact is false and fails when it is true, since 2 != 3.
    if (p.empty() || p.size() > f.size() || (exact && p.size() != f.size()))
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (!SameName(f[i], p[i]))
            return false;
    return true;
}

}  // namespace

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive)
{
    Update();
    auto usable = [&](const TIndexDef& d) {
        if (d.Options.Contains(ixExpression) || d.Options.Contains(ixDescending))
            return false;
        // The option must equal the request in both directions, so a case-insensitive index does
        // not serve a case-sensitive request.
        return d.Options.Contains(ixCaseInsensitive) == caseInsensitive;
    };
    // Three passes let a better match later in the list beat a poorer one before it: for "ID", a
    // plain index on "ID" wins over a primary one on "ID;LINE", which the third pass alone
    // accepts.
    for (auto& d : FItems)
        if (d.Options.Contains(ixPrimary) && usable(d) && LeadingFields(d.Fields, fields, true))
            return &d;
    for (auto& d : FItems)
        if (usable(d) && LeadingFields(d.Fields, fields, true))
            return &d;
    for (auto& d : FItems)
        if (usable(d) && LeadingFields(d.Fields, fields, false))
            return &d;
    return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields)
{
    TIndexDef* d = GetIndexForFields(fields, false);
    if (!d)
        d = GetIndexForFields(fields, true);
    if (!d)
        DatabaseError(Msg(msg::NoIndexForFields, {fields}), FDataSet);
    return d;
}

void TIndexDefs::Update()
{
    if (FDataSet)
        FDataSet->UpdateIndexDefs();
}

}  // namespace data
