// Field, index and constraint definitions and their collections: data
// sizes, record offsets, index lookup, name lookups, assignment and the
// computed-default hook.
#include "engine/base/errors.h"
#include "engine/base/expression_hooks.h"
#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

using namespace engine;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;

namespace {

// Tests the engine's field, index and constraint definitions and the collections that hold them.
// Every test runs inside this fixture, which creates the global engine memory manager beforehand
// and afterwards demands that nothing is still allocated from it, so a leak in a definition or
// variant fails the test that caused it. The tests build definitions through small helpers, then
// compare sizes, offsets, lookup results and copies with literal values. Errors are mostly checked
// by their full message including the native error number, because that number tells apart checks
// that share the same text.
class Metadata : public ::testing::Test {
protected:
    void SetUp() override { CreateEngineMemoryManager(); }
    void TearDown() override
    {
        // The services pointer is global and may still point to a fake that lived on the stack of
        // the finished test body, so it is cleared before anything else runs.
        SetExpressionServices(nullptr);
        // The locals of the test body are already destroyed here, so whatever is still counted was
        // leaked. The count has to be read before the manager is freed.
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
    }
};

// Runs the callable and returns the message of the engine exception it raises. Without an
// exception the result is empty, so a missing error shows up as a text mismatch. Exceptions of
// another kind are not caught and fail the test by themselves.
template <typename F> std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.Message();
    }
    return "";
}

std::unique_ptr<rtl::TStringList> List(std::initializer_list<const char*> items)
{
    auto list = std::make_unique<rtl::TStringList>();
    for (const char* item : items)
        list->Add(item);
    return list;
}

// Appends a definition to the collection, which keeps ownership; the returned pointer is only for
// further setup and must not be deleted. The size matters for types with a variable length and
// stays 0 for the others.
TDIZFieldDef* AddField(TDIZFieldDefs& defs, const char* name, TDIZAdvancedFieldType type, int32_t size = 0)
{
    TDIZFieldDef* def = defs.AddCreated();
    def->SetName(name);
    def->SetFieldDefDataType(type, size);
    return def;
}

TEST_F(Metadata, DataSizesFollowTheStorageType)
{
    // Size is the declared length; Memory and Disk are the bytes expected in the two record
    // layouts.
    struct Case {
        TDIZAdvancedFieldType Type;
        int32_t Size;
        int32_t Memory;
        int32_t Disk;
    };
    // Strings reserve room for a terminator: 20 characters take 20 + 1 = 21 bytes, wide ones (20 +
    // 1) * 2 = 42. The BLOB kinds are the only ones here whose two sizes differ, 10 bytes in
    // memory and 6 on disk.
    for (const Case& c : {Case {aftString, 20, 21, 21}, Case {aftWideString, 20, 42, 42}, Case {aftBlob, 0, 10, 6},
                          Case {aftMemo, 0, 10, 6}, Case {aftWideMemo, 0, 10, 6}, Case {aftInteger, 0, 4, 4},
                          Case {aftBoolean, 0, 2, 2}, Case {aftVarBytes, 5, 6, 6}, Case {aftDateTime, 0, 8, 8}}) {
        TDIZFieldDef def;
        def.SetFieldDefDataType(c.Type, c.Size);
        EXPECT_EQ(def.MemoryDataSize(), c.Memory) << int(c.Type);
        EXPECT_EQ(def.DiskDataSize(), c.Disk) << int(c.Type);
    }
    TDIZFieldDef def;
    EXPECT_EQ(MessageOf([&] { def.SetFieldDefDataType(aftUnknown, 0); }),
              "Unsupported data type 'Unknown' - Native error: 30007");
    // Only the first 22 characters, the fixed part of the message, are compared; the type name and
    // error number that follow are left open.
    EXPECT_EQ(MessageOf([&] { def.SetFieldDefDataType(bftBFile, 0); }).substr(0, 22), "Unsupported data type ");
    // Setting a base type also has to derive the matching advanced type, and the length rule stays
    // the same: 3 + 1 = 4 bytes.
    def.SetFieldDefDataType(bftVarchar, 3);
    EXPECT_EQ(def.AdvancedFieldType(), aftString);
    EXPECT_EQ(def.MemoryDataSize(), 4);
}

TEST_F(Metadata, RecordOffsetsFollowTheNullFlagArea)
{
    // A collection without fields has no null flags either, so both record sizes are 0.
    TDIZFieldDefs empty;
    empty.RecalcFieldOffsets();
    EXPECT_EQ(empty.GetMemoryRecordBufferSize(), 0);
    EXPECT_EQ(empty.GetDiskRecordBufferSize(), 0);

    TDIZFieldDefs defs;
    for (int i = 0; i < 8; ++i)
        AddField(defs, ("F" + std::to_string(i)).c_str(), aftInteger);
    AddField(defs, "Blob", aftBlob);
    AddField(defs, "Text", aftString, 10);
    defs.RecalcFieldOffsets();
    // Ten fields: two bytes of null flags.
    EXPECT_EQ(defs.GetFieldDef(0)->MemoryOffset(), 2);
    EXPECT_EQ(defs.GetFieldDef(0)->DiskOffset(), 2);
    // Eight integers of 4 bytes follow the two flag bytes, so the ninth field starts at 2 + 8 * 4
    // = 34 in both layouts.
    EXPECT_EQ(defs.GetFieldDef(8)->MemoryOffset(), 2 + 32);
    // After the BLOB the layouts part: 10 bytes in memory, 6 on disk.
    EXPECT_EQ(defs.GetFieldDef(9)->MemoryOffset(), 2 + 32 + 10);
    EXPECT_EQ(defs.GetFieldDef(9)->DiskOffset(), 2 + 32 + 6);
    // The last field is a string of 10 characters and takes 11 bytes, which gives 55 bytes in
    // memory and 51 on disk.
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), 2 + 32 + 10 + 11);
    EXPECT_EQ(defs.GetDiskRecordBufferSize(), 2 + 32 + 6 + 11);

    // Sizes whose sum leaves 32 bits raise instead of wrapping.
    TDIZFieldDefs huge;
    for (int i = 0; i < 3; ++i)
        AddField(huge, ("W" + std::to_string(i)).c_str(), aftWideString, MaxFieldSize);
    EXPECT_THROW(huge.RecalcFieldOffsets(), rtl::EIntOverflow);
    // Asking for the buffer size must raise as well, even after the failed recalculation; it may
    // not hand out a partial or wrapped sum.
    EXPECT_THROW(huge.GetMemoryRecordBufferSize(), rtl::EIntOverflow);
}

// Gives the source values that differ from the defaults, so a member forgotten in Assign shows up
// in the copy. The two offsets are different numbers, 3 and 5, so that mixing them up is noticed
// too.
TEST_F(Metadata, FieldAssignCopiesEverythingButTheFieldReference)
{
    TDIZFieldDef src;
    src.SetName("Betrag");
    src.SetObjectID(4);
    src.SetSchemaName("s");
    src.SetSchemaID(1);
    src.SetFieldDefDataType(aftDouble, 0);
    src.SetMemoryOffset(3);
    src.SetDiskOffset(5);
    src.SetFieldNoReference(9);
    src.SetAutoincIncrement(3);
    src.SetAutoincCycled(true);
    src.SetBLOBBlockSize(77);
    src.DefaultValue().Clear(bftDouble);
    src.DefaultValue().SetAsDouble(1.5);
    TDIZFieldDef copy;
    copy.Assign(src);
    EXPECT_EQ(copy.Name(), "Betrag");
    EXPECT_EQ(copy.ObjectID(), 4);
    EXPECT_EQ(copy.SchemaName(), "s");
    EXPECT_EQ(copy.SchemaID(), 1);
    EXPECT_EQ(copy.BaseFieldType(), bftDouble);
    EXPECT_EQ(copy.MemoryOffset(), 3);
    EXPECT_EQ(copy.DiskOffset(), 5);
    // The source holds 9 here; the reference is the one member expected to stay at its initial 0.
    EXPECT_EQ(copy.FieldNoReference(), 0);
    EXPECT_EQ(copy.AutoincIncrement(), 3);
    EXPECT_TRUE(copy.AutoincCycled());
    EXPECT_EQ(copy.BLOBBlockSize(), 77);
    EXPECT_DOUBLE_EQ(copy.DefaultValue().AsDouble(), 1.5);
    // The copy owns its default: changing the source leaves it alone.
    src.DefaultValue().SetAsDouble(2.5);
    EXPECT_DOUBLE_EQ(copy.DefaultValue().AsDouble(), 1.5);

    TDIZIndexDef index;
    // Field and index definitions can both be passed to Assign, so the mismatch is only found at
    // run time and has to raise.
    EXPECT_THROW(copy.Assign(index), rtl::Exception);
}

// Answers "computed" for texts starting with "CURRENT_" and records what
// it was asked to parse.
class FakeExpressionServices : public TDIZExpressionServices {
public:
    struct Expression : TDIZDefaultValueExpression {
        // Keeps its own copy of the text, since the string view given to the parser need not
        // outlive the call.
        explicit Expression(std::string text) : Text(std::move(text)) {}
        void GetValue(TDIZVariant& result) override { result.SetAsAnsiString(Text); }
        std::string Text;
    };
    bool IsComputedDefaultValue(const TDIZVariant& value) override
    {
        // Counts before looking at the value, so a question about a null value would be counted as
        // well.
        ++Tests;
        // The null test comes first so that a null value is never read as text. A result of 0 from
        // rfind with start position 0 means the text begins with the prefix.
        return !value.IsNull() && value.AsAnsiString().rfind("CURRENT_", 0) == 0;
    }
    std::unique_ptr<TDIZDefaultValueExpression> ParseForDefaultValueExpression(std::string_view text) override
    {
        return std::make_unique<Expression>(std::string(text));
    }
    int Tests = 0;
};

TEST_F(Metadata, OnlyAComputedDefaultGetsADefaultExpression)
{
    TDIZVariant today;
    today.SetAsAnsiString("CURRENT_DATE");
    TDIZVariant constant;
    constant.SetAsAnsiString("Arial");

    // Without the SQL engine's services there is never an expression.
    TDIZFieldDef def;
    def.SetFieldDefDataType(aftDate, 0);
    def.SetDefaultValue(today);
    EXPECT_EQ(def.DefaultValueExpr(), nullptr);

    FakeExpressionServices services;
    SetExpressionServices(&services);
    // The same default is set a second time now that services are installed; the definition is not
    // expected to catch up on the earlier call by itself.
    def.SetDefaultValue(today);
    ASSERT_NE(def.DefaultValueExpr(), nullptr);
    TDIZVariant value;
    def.DefaultValueExpr()->GetValue(value);
    EXPECT_EQ(value.AsAnsiString(), "CURRENT_DATE");
    // Replacing a computed default by a constant must also drop the old expression, otherwise the
    // field would go on yielding the current date.
    def.SetDefaultValue(constant);
    EXPECT_EQ(def.DefaultValueExpr(), nullptr);

    // Assign and a stream read rebuild it from the value.
    def.SetDefaultValue(today);
    TDIZFieldDef copy;
    copy.Assign(def);
    EXPECT_NE(copy.DefaultValueExpr(), nullptr);
    rtl::TMemoryStream stream;
    def.SaveToStream(stream);
    // Saving leaves the position at the end of the data, so the stream is rewound before it is
    // read.
    stream.SetPosition(0);
    TDIZFieldDef loaded;
    loaded.LoadFromStream(stream);
    EXPECT_NE(loaded.DefaultValueExpr(), nullptr);
    // A null default is not even asked about.
    int before = services.Tests;
    TDIZFieldDef plain;
    plain.SetDefaultValue(TDIZVariant(bftVarchar));
    EXPECT_EQ(services.Tests, before);
    EXPECT_EQ(plain.DefaultValueExpr(), nullptr);
}

// Runs a table of searches against five indexes. The result is the object id of the index found,
// not its position, and -1 if none fits. Names, directions and case words are parallel lists with
// one entry per column searched. The field definitions are passed along because the column's type
// decides whether CASE is a restriction.
TEST_F(Metadata, FindIndexMatchesLeadingColumnsDirectionsAndCaseRules)
{
    TDIZFieldDefs fields;
    AddField(fields, "A", aftInteger);
    AddField(fields, "B", aftInteger);
    AddField(fields, "S", aftString, 10);

    TDIZIndexDefs indexes;
    auto addIndex = [&](const char* name, int32_t id, std::initializer_list<TDIZIndexColumn> columns) {
        TDIZIndexDef* def = indexes.AddCreated();
        def->SetName(name);
        def->SetObjectID(id);
        def->SetColumnCount(static_cast<int32_t>(columns.size()));
        int i = 0;
        for (const TDIZIndexColumn& c : columns)
            def->GetColumn(i++) = c;
        return def;
    };
    // Three indexes begin with column A. A search that leaves direction and case blank fits more
    // than one of them and is expected to return this one, which was added first.
    addIndex("IdxAB", 1, {{"A", false, false, 20}, {"B", false, false, 20}});
    // The lower-case column name is deliberate: a search for "A" must still find this index.
    addIndex("IdxADesc", 2, {{"a", true, false, 20}});
    addIndex("IdxANoCase", 3, {{"A", false, true, 20}});
    addIndex("IdxS", 4, {{"S", false, true, 20}});
    TDIZIndexDef* temp = addIndex("TEMPORARY_INDEX_X", 5, {{"B", true, false, 20}});
    // Temporary indexes belong to one session, here 7, and may only be found by a search made for
    // that session.
    temp->SetTemporary(true);
    temp->SetSessionID(7);

    struct Case {
        // The lists are braced directly into the array of cases, which extends the life of their
        // backing arrays to that of the array. Building a Case from a list in some other way would
        // not give this guarantee.
        std::initializer_list<const char*> Names, AscDesc, Case_;
        int32_t Session;
        int32_t Expected;
    };
    const Case cases[] = {
        {{"A"}, {""}, {""}, 0, 1},  // prefix of (A, B)
        {{"A", "B"}, {"", ""}, {"", ""}, 0, 1},  // the whole key
        {{"A"}, {"DESC"}, {""}, 0, 2},  // direction asked: only the descending one
        {{"A"}, {"ASC"}, {"NO_CASE"}, 0, 3},  // NO_CASE asks for it on any type
        {{"A"}, {"ASC"}, {"CASE"}, 0, 1},  // CASE on an integer column asks nothing
        {{"S"}, {""}, {"CASE"}, 0, -1},  // CASE on a string column rejects a NO_CASE column
        {{"S"}, {""}, {"NO_CASE"}, 0, 4},
        {{"B"}, {""}, {""}, 0, -1},  // a temporary index of another session
        {{"B"}, {""}, {""}, 7, 5},  // ... of this session
        {{"A", "B", "S"}, {"", "", ""}, {"", "", ""}, 0, -1},
        {{"a"}, {"ASC"}, {""}, 0, 1},  // names compared in upper case
    };
    for (const Case& c : cases) {
        auto names = List(c.Names), ascDesc = List(c.AscDesc), caseList = List(c.Case_);
        EXPECT_EQ(indexes.FindIndex(names.get(), ascDesc.get(), caseList.get(), c.Session, &fields), c.Expected)
            << (*names)[0] << " " << (*ascDesc)[0] << " " << (*caseList)[0] << " session " << c.Session;
    }

    auto one = List({"A"}), two = List({"A", "B"});
    // Each bad argument has its own number: 10389 to 10391 for a missing names, direction or case
    // list, 10276 and 10277 for a direction or case list whose length differs from that of the
    // names.
    EXPECT_EQ(MessageOf([&] { indexes.FindIndex(nullptr, one.get(), one.get(), 0, &fields); }),
              "Nil pointer occured - Native error: 10389");
    EXPECT_EQ(MessageOf([&] { indexes.FindIndex(one.get(), nullptr, one.get(), 0, &fields); }),
              "Nil pointer occured - Native error: 10390");
    EXPECT_EQ(MessageOf([&] { indexes.FindIndex(one.get(), one.get(), nullptr, 0, &fields); }),
              "Nil pointer occured - Native error: 10391");
    EXPECT_EQ(MessageOf([&] { indexes.FindIndex(two.get(), one.get(), two.get(), 0, &fields); }),
              "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10276");
    EXPECT_EQ(MessageOf([&] { indexes.FindIndex(two.get(), two.get(), one.get(), 0, &fields); }),
              "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10277");

    // A new index definition has object id 0, so it is found as id 0.
    TDIZIndexDefs fresh;
    TDIZIndexDef* def = fresh.AddCreated();
    // The count has to be set first, because GetColumn raises for an index beyond it.
    def->SetColumnCount(1);
    def->GetColumn(0).FieldName = "A";
    auto empty = List({""});
    EXPECT_EQ(fresh.FindIndex(one.get(), empty.get(), empty.get(), 0, &fields), 0);
    // The existence test must compare with -1; treating id 0 as "not found" would miss this index.
    EXPECT_TRUE(fresh.IsIndexExists(one.get(), empty.get(), empty.get(), 0, &fields));
}

TEST_F(Metadata, AssignByNamesBuildsColumnsFromThreeLists)
{
    TDIZIndexDef def;
    auto names = List({"A", "B", "C"}), ascDesc = List({"DESC", "desc", "ASC"}),
         caseList = List({"NO_CASE", "CASE", "no_case"});
    // Only the exact words "DESC" and "NO_CASE" switch a flag on. Anything else, such as "desc" or
    // "no_case", quietly leaves it off and raises no error.
    def.AssignByNames(*names, *ascDesc, *caseList);
    ASSERT_EQ(def.ColumnCount(), 3);
    EXPECT_TRUE(def.GetColumn(0).Descending);
    EXPECT_TRUE(def.GetColumn(0).CaseInsensitive);
    // The words are compared exactly.
    EXPECT_FALSE(def.GetColumn(1).Descending);
    EXPECT_FALSE(def.GetColumn(2).CaseInsensitive);
    EXPECT_EQ(def.GetColumn(2).MaxIndexedSize, 20);

    auto two = List({"X", "Y"});
    EXPECT_EQ(MessageOf([&] { def.AssignByNames(*names, *two, *caseList); }),
              "Error - different list lengths. L1 = 3, L2 = 2 - Native error: 10278");
    EXPECT_EQ(MessageOf([&] { def.AssignByNames(*names, *ascDesc, *two); }),
              "Error - different list lengths. L1 = 3, L2 = 2 - Native error: 10279");

    // Shrinking discards the columns behind the new count. Growing again yields a blank second
    // column, not the former "B".
    def.SetColumnCount(1);
    EXPECT_EQ(def.GetColumn(0).FieldName, "A");
    def.SetColumnCount(2);
    EXPECT_EQ(def.GetColumn(1).FieldName, "");
    EXPECT_THROW(def.GetColumn(2), rtl::EListError);
}

// Follows one collection through lookup, reordering, replacement and copying, then checks how
// Assign treats repeated names. Lookup by name or id returns a position or a pointer, with -1 or
// null when nothing matches.
TEST_F(Metadata, CollectionsLookUpNamesByTheLocaleAndOwnTheirDefinitions)
{
    TDIZFieldDefs defs;
    AddField(defs, "NAME", aftInteger)->SetObjectID(10);
    AddField(defs, "UNGÜLTIG", aftInteger)->SetObjectID(11);
    AddField(defs, "Datum", aftDate)->SetObjectID(12);
    EXPECT_EQ(defs.GetDefNumberByName("name"), 0);
    EXPECT_EQ(defs.GetDefNumberByName("ungültig"), 1);
    EXPECT_EQ(defs.GetFieldDefByName("DATUM"), defs.GetFieldDef(2));
    EXPECT_EQ(defs.GetDefNumberByName("nope"), -1);
    EXPECT_EQ(defs.GetFieldDefByName("nope"), nullptr);
    EXPECT_EQ(defs.GetDefNumberByObjectId(12), 2);
    EXPECT_EQ(defs.GetDefByObjectId(99), nullptr);
    // Letter by letter, also where a longer character upper-cases to an
    // ASCII letter ("ſ" to "S"); a name longer or shorter is another.
    TDIZFieldDefs kasse;
    AddField(kasse, "KASSE", aftInteger);
    // In UTF-8 "ſ" takes two bytes, so "kaſſe" has seven bytes against five in "KASSE". A shortcut
    // that rejects names of different byte length would lose this match.
    for (const auto& [name, number] : std::vector<std::pair<std::string, int32_t>> {
             {"kasse", 0}, {"kaſſe", 0}, {"KASSEN", -1}, {"KASS", -1}, {"KASSÉ", -1}, {"", -1}})
        EXPECT_EQ(kasse.GetDefNumberByName(name), number) << name;

    // The order changes from NAME, UNGÜLTIG, Datum to UNGÜLTIG, Datum, NAME: the definition is
    // taken out and put back at position 2, and the others move up.
    defs.Move(0, 2);
    EXPECT_EQ(defs.GetDef(2)->Name(), "NAME");
    EXPECT_EQ(defs.GetDef(0)->Name(), "UNGÜLTIG");
    auto extra = std::make_unique<TDIZFieldDef>();
    extra->SetName("Extra");
    defs.Insert(1, std::move(extra));
    EXPECT_EQ(defs.GetDef(1)->Name(), "Extra");
    defs.Delete(1);
    EXPECT_EQ(defs.Count(), 3);
    auto replacement = std::make_unique<TDIZFieldDef>();
    replacement->SetName("Neu");
    // The collection takes over the new definition in place of the one at position 0, so the count
    // stays 3.
    defs.SetDef(0, std::move(replacement));
    EXPECT_EQ(defs.GetDef(0)->Name(), "Neu");
    EXPECT_THROW(defs.GetDef(3), rtl::EListError);
    EXPECT_THROW(defs.Delete(-1), rtl::EListError);

    TDIZFieldDefs copy;
    copy.Assign(defs);
    ASSERT_EQ(copy.Count(), 3);
    // Different pointers show that the copy made definitions of its own and does not share those
    // of the source.
    EXPECT_NE(copy.GetDef(0), defs.GetDef(0));
    EXPECT_EQ(copy.GetDef(1)->Name(), "Datum");

    TDIZFieldDefs twice;
    AddField(twice, "A", aftInteger);
    AddField(twice, "a", aftInteger);
    // The duplicate test ignores case just as the lookup does, and the message quotes the later
    // name in its own spelling. Adding the two fields raised nothing; only Assign refuses them.
    EXPECT_EQ(MessageOf([&] { copy.Assign(twice); }), "Duplicate field name a - Native error: 10424");
    // Beyond ASCII the upper-cased names decide ("ß" stays as it is).
    TDIZFieldDefs umlauts;
    AddField(umlauts, "Größe", aftInteger);
    AddField(umlauts, "GRÖSSE", aftInteger);
    copy.Assign(umlauts);
    EXPECT_EQ(copy.Count(), 2);
    // This upper-cases to "GRÖßE", the same as "Größe", while "GRÖSSE" is a different name because
    // "ß" is not expanded to "SS".
    AddField(umlauts, "grÖße", aftInteger);
    EXPECT_EQ(MessageOf([&] { copy.Assign(umlauts); }), "Duplicate field name grÖße - Native error: 10424");
    // The first name that repeats an earlier one is named, whatever the
    // alphabet says; a refused copy leaves the copy as it was.
    TDIZFieldDefs late;
    for (const char* name : {"Zahl", "Anzahl", "ZAHL", "anzahl"})
        AddField(late, name, aftInteger);
    // "ZAHL" at position 2 is the first repetition. A check that sorts the names and reports the
    // first equal pair would name "anzahl" instead.
    EXPECT_EQ(MessageOf([&] { copy.Assign(late); }), "Duplicate field name ZAHL - Native error: 10424");
    // The two fields are those of the earlier successful copy, so the check has to finish before
    // the old content is dropped.
    EXPECT_EQ(copy.Count(), 2);

    TDIZConstraintDefs constraints;
    EXPECT_EQ(MessageOf([&] { constraints.InternalAddCreated(); }),
              "The method 'InternalAddCreated' not overrided in class 'TDIZConstraintDefs' - Native error: 30339");
}

// The starting ids differ between the kinds: -1 for field and unique definitions, 0 for index,
// not-null and check definitions. They are pinned one by one so that unifying them does not pass
// unnoticed.
TEST_F(Metadata, DefinitionsStartWithTheirDocumentedIds)
{
    EXPECT_EQ(TDIZFieldDef().ObjectID(), -1);
    EXPECT_EQ(TDIZFieldDef().SchemaID(), -1);
    EXPECT_EQ(TDIZIndexDef().ObjectID(), 0);
    EXPECT_EQ(TDIZConstraintDefNotNull().ObjectID(), 0);
    EXPECT_EQ(TDIZConstraintDefCheck().SchemaID(), 0);
    EXPECT_EQ(TDIZConstraintDefUnique().ObjectID(), -1);
    EXPECT_EQ(TDIZConstraintDefPrimary().ConstraintType(), TDIZConstraintType::ctPK);
    TDIZFieldDef field;
    EXPECT_EQ(field.BLOBBlockSize(), 102400);
    EXPECT_EQ(field.AutoincIncrement(), 1);
    EXPECT_EQ(field.AutoincMaxValue(), INT64_MAX);
    EXPECT_TRUE(field.DefaultValue().IsNull());
    TDIZIndexDef index;
    EXPECT_EQ(index.RootPageNo(), -1);
    EXPECT_EQ(index.SessionID(), -1);
}

// Copies a mixed collection and checks that each definition arrives as its own class with the
// members special to that class, in the same order.
TEST_F(Metadata, ConstraintCollectionAssignCopiesEachKind)
{
    TDIZConstraintDefs src;
    TDIZConstraintDefCheck* check = src.AddCheck();
    check->SetName("CK");
    check->SetNames("Menge", "Pos", "dbo");
    // Clear gives the variant its type before the value is stored. The limit 0 is chosen because
    // it must stay distinct from "no limit", which is a null variant as in the untouched maximum.
    check->MinValue().Clear(bftSignedInt32);
    check->MinValue().SetAsInteger(0);
    TDIZConstraintDefPrimary* pk = src.AddPK();
    pk->SetName("C_PK$Nr");
    pk->SetIndexName("PK");
    pk->Columns().push_back({"Nr", 2});
    // Constraint collections have no duplicate check.
    src.AddNotNull()->SetName("NN");
    src.AddNotNull()->SetName("NN");

    TDIZConstraintDefs copy;
    copy.Assign(src);
    ASSERT_EQ(copy.Count(), 4);
    // The cast fails with null if the copy was made as a more general class, so it checks the kind
    // and gives access to the limits at once.
    auto* checkCopy = dynamic_cast<TDIZConstraintDefCheck*>(copy.GetConstraintDef(0));
    ASSERT_NE(checkCopy, nullptr);
    EXPECT_EQ(checkCopy->ColumnName(), "Menge");
    EXPECT_EQ(checkCopy->TableName(), "Pos");
    EXPECT_EQ(checkCopy->SchemaName(), "dbo");
    EXPECT_EQ(checkCopy->MinValue().AsInteger(), 0);
    EXPECT_TRUE(checkCopy->MaxValue().IsNull());
    auto* pkCopy = dynamic_cast<TDIZConstraintDefPrimary*>(copy.GetConstraintDef(1));
    ASSERT_NE(pkCopy, nullptr);
    EXPECT_EQ(pkCopy->IndexName(), "PK");
    ASSERT_EQ(pkCopy->Columns().size(), 1u);
    EXPECT_EQ(pkCopy->Columns()[0].ColumnObjectID, 2);
    EXPECT_EQ(copy.GetConstraintDef(3)->ConstraintType(), TDIZConstraintType::ctNotNull);

    // A definition takes only a source of its own kind.
    TDIZConstraintDefNotNull notNull;
    TDIZConstraintDefUnique unique;
    EXPECT_THROW(notNull.Assign(*check), rtl::Exception);
    EXPECT_THROW(unique.Assign(*pk), rtl::Exception);
    // The refused assignments must not have changed the kind of their targets.
    EXPECT_EQ(notNull.ConstraintType(), TDIZConstraintType::ctNotNull);
    EXPECT_EQ(unique.ConstraintType(), TDIZConstraintType::ctUnique);
}

}  // namespace
