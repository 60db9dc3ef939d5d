// Field and index definitions of a dataset.
#pragma once

#include "platform/db/db_types.h"

#include <memory>
#include <string>
#include <vector>

namespace data {

class TDataSet;

class TFieldDef {
public:
    TFieldDef() = default;
    TFieldDef(std::string name, TFieldType type, int size, bool required)
        : Name(std::move(name)), DataType(type), Size(size), Required(required)
    {
    }

    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    bool Required = false;
    bool ReadOnly = false;  // attribute faReadonly
    int FieldNo = 0;  // 1-based; set by the collection
    bool InternalCalcField = false;
};

class TFieldDefs {
public:
    explicit TFieldDefs(TDataSet* dataSet = nullptr) : FDataSet(dataSet) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    // A definition to change: its name is looked up afresh afterwards.
    TFieldDef& Items(int index);
    const TFieldDef& Items(int index) const;
    TFieldDef& operator[](int index) { return Items(index); }
    const TFieldDef& operator[](int index) const { return Items(index); }

    // Appends a definition; a duplicate name raises "Duplicate field name".
    // The name of the definition returned stays as given.
    TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
    TFieldDef& AddFieldDef();
    void Clear();
    void Assign(const TFieldDefs& source);
    int IndexOf(const std::string& name) const;  // case-insensitive; -1 when none
    TFieldDef* Find(const std::string& name);  // raises "Field '%s' not found"
    const TFieldDef* Find(const std::string& name) const;

    bool Updated = false;
    // Reads the definitions from the dataset (InitFieldDefs) unless Updated.
    void Update();

private:
    void Renumber();
    auto NameAt() const
    {
        return [this](size_t place) -> std::string_view { return FItems[place].Name; };
    }
    TDataSet* FDataSet;
    std::vector<TFieldDef> FItems;
    // The definitions' names to their places, built on the first lookup
    // after a definition was handed out for change, kept as names are
    // added.
    mutable TNameIndex FNames;
    mutable bool FNamesIndexed = false;
};

class TIndexDef {
public:
    std::string Name;
    std::string Fields;  // ";"-separated
    std::string DescFields;
    std::string CaseInsFields;
    std::string Expression;
    TIndexOptions Options;
};

class TIndexDefs {
public:
    explicit TIndexDefs(TDataSet* dataSet = nullptr) : FDataSet(dataSet) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    TIndexDef& Items(int index);
    const TIndexDef& Items(int index) const;
    TIndexDef& operator[](int index) { return Items(index); }
    const TIndexDef& operator[](int index) const { return Items(index); }

    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    TIndexDef& AddIndexDef();
    void Clear();
    void Assign(const TIndexDefs& source);
    int IndexOf(const std::string& name) const;  // case-insensitive
    TIndexDef* Find(const std::string& name);  // raises "Index '%s' not found"

    // The index whose leading fields are the given ones (";"-separated):
    // the primary index first, then one whose fields are exactly these, then
    // any whose fields begin with them; only not descending and
    // case-sensitive ones unless caseInsensitive. nullptr when none.
    TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
    // As GetIndexForFields, but raises "No index for fields '%s'".
    TIndexDef* FindIndexForFields(const std::string& fields);

    bool Updated = false;
    void Update();  // the dataset's UpdateIndexDefs

private:
    TDataSet* FDataSet;
    std::vector<TIndexDef> FItems;
};

}  // namespace data
