// Advanced definitions and the conversions between the dataset model's,
// the advanced and the engine definitions.
#include "engine/base/advanced_defs.h"
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <string>

using namespace engine;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;

namespace {

// The manager has to exist before a test builds its first definition. Objects local to a test body
// are destroyed before TearDown runs, so the count of allocated memory is read after their
// destructors, and a definition or value that keeps a buffer fails the test that used it.
class AdvancedDefs : public ::testing::Test {
protected:
    void SetUp() override { CreateEngineMemoryManager(); }
    void TearDown() override
    {
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
    }
};

// Catches EDIZException only; another exception type passes through and fails the test by itself.
// When nothing is raised, control reaches the return after the handler, and the comparison with
// the expected message fails.
template <typename F> std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.Message();
    }
    return "";
}

// The fields are strings of size 40, so the indexed size of 20 that the index tests expect where
// none is given differs from the field's own size.
data::TFieldDefs PlatformFields(std::initializer_list<const char*> names)
{
    data::TFieldDefs defs;
    for (const char* name : names)
        defs.Add(name, data::ftString, 40);
    return defs;
}

// Runs four fields and three indexes through one conversion and reads the constraints by position:
// those of the fields come first, in field order, then those of the indexes. Nr gives the not null
// (0), Menge the check (1), then PK (2) and UQ (3); Text, Font and the index Plain give none.
TEST_F(AdvancedDefs, AdvancedFieldsBecomeEngineFieldsWithTheirConstraints)
{
    TDIZAdvFieldDefs adv;
    TDIZAdvFieldDef* nr = adv.Add("Nr", aftAutoInc, 0, true);
    nr->AutoincIncrement = 5;
    TDIZAdvFieldDef* text = adv.Add("Text", aftMemo, 0, false, TCompressionAlgorithm::caZLIB, 6);
    // A block size of 0 does not reach the engine field: 102400 is expected there instead.
    text->BLOBBlockSize = 0;
    TDIZAdvFieldDef* amount = adv.Add("Menge", aftInteger, 0, false);
    amount->MinValue().Clear(bftSignedInt32);
    // Zero is a real limit here, not an absent one. The check constraint has to carry it, while
    // the maximum, which is never assigned, has to stay null.
    amount->MinValue().SetAsInteger(0);
    TDIZAdvFieldDef* font = adv.Add("Font", aftString, 30, false);
    font->DefaultValue().SetAsAnsiString("Arial");

    TDIZIndexDefs indexes;
    TDIZIndexDef* pk = indexes.AddCreated();
    pk->SetName("PK");
    pk->SetPrimary(true);
    // Primary and unique are both set, yet one constraint comes out, of the primary key kind: the
    // primary flag decides before the unique one.
    pk->SetUnique(true);
    // The column count is set first because the entries are then filled in place through
    // GetColumn.
    pk->SetColumnCount(2);
    pk->GetColumn(0).FieldName = "A";
    pk->GetColumn(1).FieldName = "B";
    TDIZIndexDef* unique = indexes.AddCreated();
    unique->SetName("UQ");
    unique->SetUnique(true);
    unique->SetColumnCount(1);
    unique->GetColumn(0).FieldName = "A";
    // Neither primary nor unique, so it adds nothing to the constraints. It is used again at the
    // end as the index without a constraint.
    indexes.AddCreated()->SetName("Plain");

    TDIZFieldDefs fields;
    TDIZConstraintDefs constraints;
    AdvFieldDefsToDIZFieldDefs(adv, fields, indexes, false, constraints);
    ASSERT_EQ(fields.Count(), 4);
    EXPECT_EQ(fields.GetFieldDef(0)->AutoincIncrement(), 5);
    EXPECT_EQ(fields.GetFieldDef(1)->BaseFieldType(), bftClob);
    EXPECT_EQ(fields.GetFieldDef(1)->BLOBBlockSize(), 102400);
    EXPECT_EQ(fields.GetFieldDef(1)->BLOBCompressionAlgorithm(), TDIZCompressionAlgorithm::acaZLIB);
    EXPECT_EQ(fields.GetFieldDef(1)->BLOBCompressionMode(), 6);
    EXPECT_EQ(fields.GetFieldDef(3)->DefaultValue().AsAnsiString(), "Arial");
    ASSERT_EQ(constraints.Count(), 4);
    // GetConstraintDef hands out the common base type, so the cast is what proves the concrete
    // class. The ASSERT after it ends the test before a null pointer could be used.
    auto* notNull = dynamic_cast<TDIZConstraintDefNotNull*>(constraints.GetConstraintDef(0));
    ASSERT_NE(notNull, nullptr);
    EXPECT_EQ(notNull->ConstraintType(), TDIZConstraintType::ctNotNull);
    EXPECT_EQ(notNull->ColumnName(), "Nr");
    auto* check = dynamic_cast<TDIZConstraintDefCheck*>(constraints.GetConstraintDef(1));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->ColumnName(), "Menge");
    EXPECT_EQ(check->MinValue().AsInteger(), 0);
    EXPECT_TRUE(check->MaxValue().IsNull());
    // The name is built from C_, the kind and the column names, each column led by a dollar sign:
    // A and B under the primary key give C_PK$A$B. The index's own name is not part of it, as UQ
    // shows: it gives C_Unique$A and appears only as IndexName.
    EXPECT_EQ(constraints.GetConstraintDef(2)->Name(), "C_PK$A$B");
    EXPECT_EQ(constraints.GetConstraintDef(2)->ConstraintType(), TDIZConstraintType::ctPK);
    auto* uq = dynamic_cast<TDIZConstraintDefUnique*>(constraints.GetConstraintDef(3));
    ASSERT_NE(uq, nullptr);
    EXPECT_EQ(uq->Name(), "C_Unique$A");
    EXPECT_EQ(uq->IndexName(), "UQ");
    ASSERT_EQ(uq->Columns().size(), 1u);
    // No field here is named A. The index constraint is built all the same, from the name in the
    // index definition, and its column carries object id 0.
    EXPECT_EQ(uq->Columns()[0].ColumnObjectID, 0);

    // A temporary table gets only the index constraints.
    AdvFieldDefsToDIZFieldDefs(adv, fields, indexes, true, constraints);
    // The constraints still held four entries when they were passed in again, and 2 rather than 6
    // come back, so the conversion empties its output first. The not null of Nr and the check of
    // Menge are gone.
    ASSERT_EQ(constraints.Count(), 2);
    EXPECT_EQ(constraints.GetConstraintDef(0)->Name(), "C_PK$A$B");
    EXPECT_EQ(CreateConstraintDefFromIndexDef(*indexes.GetIndexDef(2), constraints), nullptr);

    TDIZAdvFieldDefs bad;
    bad.Add("X", aftUnknown, 0, false);
    // The message names the type by its text. The conversion from platform fields reports an
    // unsupported type by its number instead.
    EXPECT_EQ(MessageOf([&] { AdvFieldDefsToDIZFieldDefs(bad, fields, indexes, false, constraints); }),
              "Unsupported data type 'Unknown' - Native error: 30007");
}

// Constraints point to fields by object id, while the visible list has an order of its own, so
// each flag and limit must find its field across the reordering: object id 13 is field 3 of the
// table but field 0 of the cursor.
TEST_F(AdvancedDefs, EngineFieldsBecomeAdvancedAndPlatformFields)
{
    TDIZFieldDefs table;
    // Returns the new definition so that a caller can set more on it, as the line for Name does
    // with its compression.
    auto add = [&](const char* name, TDIZAdvancedFieldType type, int32_t size, int32_t id) {
        TDIZFieldDef* def = table.AddCreated();
        def->SetName(name);
        def->SetObjectID(id);
        def->SetFieldDefDataType(type, size);
        return def;
    };
    add("Nr", aftAutoInc, 0, 10);
    add("Name", aftString, 30, 11)->SetBLOBCompressionAlgorithm(TDIZCompressionAlgorithm::acaBZIP);
    add("Id", aftGuid, 38, 12);
    add("Menge", aftInteger, 0, 13);
    // The cursor shows Menge, Name, Nr and Id.
    TDIZFieldDefs visible;
    // Visible fields 0, 1, 2, 3 come from table fields 3, 1, 0, 2. SetFieldNoReference records
    // that table number in the visible copy, whose own position no longer tells it.
    for (int32_t tableNo : {3, 1, 0, 2}) {
        TDIZFieldDef* def = visible.AddCreated();
        def->Assign(*table.GetFieldDef(tableNo));
        def->SetFieldNoReference(tableNo);
    }
    TDIZConstraintDefs constraints;
    for (int32_t id : {10, 11}) {
        constraints.AddNotNull()->SetColumnObjectID(id);
    }
    TDIZConstraintDefCheck* check = constraints.AddCheck();
    check->SetColumnObjectID(13);
    check->MaxValue().Clear(bftSignedInt32);
    check->MaxValue().SetAsInteger(99);
    // A constraint that belongs to no single field. Both conversions have to pass over it without
    // raising or changing a field.
    constraints.AddPK();

    TDIZAdvFieldDefs adv;
    DIZFieldDefsToAdvFieldDefs(visible, table, constraints, adv);
    ASSERT_EQ(adv.Count(), 4);
    EXPECT_EQ(adv.GetFieldDef(0)->Name, "Menge");
    EXPECT_EQ(adv.GetFieldDef(0)->MaxValue().AsInteger(), 99);
    EXPECT_TRUE(adv.GetFieldDef(1)->Required);
    EXPECT_EQ(adv.GetFieldDef(1)->BLOBCompressionAlgorithm, TCompressionAlgorithm::caBZIP);
    EXPECT_EQ(adv.GetFieldDef(1)->ObjectID, 11);
    // Nr keeps its not null in the advanced form, while the platform form drops the same
    // constraint for an autoincrement field.
    EXPECT_TRUE(adv.GetFieldDef(2)->Required);
    // The engine field was set up with size 38, but a GUID has a fixed length and is reported with
    // size 0.
    EXPECT_EQ(adv.GetFieldDef(3)->Size, 0);  // GUID

    data::TFieldDefs platform;
    // Takes no table list, so the constraints can be matched only against the visible fields.
    DIZFieldDefsToFieldDefs(visible, constraints, platform);
    ASSERT_EQ(platform.Count(), 4);
    EXPECT_EQ(platform[1].Name, "Name");
    EXPECT_EQ(platform[1].DataType, data::ftString);
    EXPECT_EQ(platform[1].Size, 30);
    EXPECT_TRUE(platform[1].Required);
    EXPECT_FALSE(platform[2].Required);  // an autoincrement field never is
    EXPECT_EQ(platform[3].Size, 0);
    EXPECT_EQ(platform[0].Size, 0);

    // A constraint on a column the table lacks.
    TDIZConstraintDefs lost;
    lost.AddNotNull()->SetColumnObjectID(77);
    EXPECT_EQ(MessageOf([&] { DIZFieldDefsToAdvFieldDefs(visible, table, lost, adv); }),
              "Field #77 not found - Native error: 30032");
    // A second list, because the not null in the first would raise before a check is reached. The
    // text is the same for both kinds and only the code tells them apart: 30032 for not null,
    // 30031 for check.
    TDIZConstraintDefs lostCheck;
    lostCheck.AddCheck()->SetColumnObjectID(78);
    EXPECT_EQ(MessageOf([&] { DIZFieldDefsToAdvFieldDefs(visible, table, lostCheck, adv); }),
              "Field #78 not found - Native error: 30031");
}

// The type mapping is not reversible: ftBCD becomes aftDouble, which goes back as ftFloat. Size
// and the required flag do survive the way through the advanced form.
TEST_F(AdvancedDefs, PlatformFieldsPassThroughTheTypeTable)
{
    data::TFieldDefs platform;
    platform.Add("Name", data::ftWideString, 20, true);
    platform.Add("Preis", data::ftBCD, 0);
    TDIZFieldDefs engine;
    FieldDefsToDIZFieldDefs(platform, engine);
    EXPECT_EQ(engine.GetFieldDef(0)->AdvancedFieldType(), aftWideChar);
    // (20 + 1) * 2 = 42: twenty characters and a terminator, two bytes each.
    EXPECT_EQ(engine.GetFieldDef(0)->MemoryDataSize(), 42);
    EXPECT_EQ(engine.GetFieldDef(1)->AdvancedFieldType(), aftDouble);
    TDIZAdvFieldDefs adv;
    FieldDefsToAdvFieldDefs(platform, adv);
    EXPECT_TRUE(adv.GetFieldDef(0)->Required);
    EXPECT_EQ(adv.GetFieldDef(0)->Size, 20);
    data::TFieldDefs back;
    AdvFieldDefsToFieldDefs(adv, back);
    EXPECT_EQ(back[1].DataType, data::ftFloat);
    EXPECT_TRUE(back[0].Required);

    // The first two fields have just been converted without error, so the message can only come
    // from this third one.
    platform.Add("X", data::ftExtended, 0);
    EXPECT_EQ(MessageOf([&] { FieldDefsToDIZFieldDefs(platform, engine); }),
              "Unknown DataType: '45' - Native error: 30289");
}

// The three texts after the platform fields are the indexed sizes, the case-insensitive fields and
// the descending fields, in this order. TDIZAdvIndexDefs::Add takes them as descending,
// case-insensitive, sizes, so arguments can't be moved from one call to the other as they stand.
// One definition is refilled throughout, so a call must also replace what the previous one left.
TEST_F(AdvancedDefs, FillDIZIndexDefReadsTheFieldListsAndOptions)
{
    data::TFieldDefs fields = PlatformFields({"A", "B"});
    TDIZIndexDef def;
    // The comma separates fields as the semicolon does, and the lower-case b still finds column B,
    // which alone becomes descending.
    FillDIZIndexDef(def, "Idx", "A,B", fields, "", "", "b", false, {});
    ASSERT_EQ(def.ColumnCount(), 2);
    EXPECT_FALSE(def.GetColumn(0).Descending);
    EXPECT_TRUE(def.GetColumn(1).Descending);
    EXPECT_EQ(def.GetColumn(0).MaxIndexedSize, 20);
    EXPECT_EQ(def.GetColumn(1).MaxIndexedSize, 20);

    // With no field lists given, the descending and case-insensitive options cover both columns.
    // The blank after the semicolon is not part of the name B, and the temporary flag comes from
    // its own argument, not from the options.
    FillDIZIndexDef(def, "Idx", "A; B", fields, "20;30", "", "", true,
                    {data::ixDescending, data::ixUnique, data::ixCaseInsensitive});
    EXPECT_TRUE(def.GetColumn(0).Descending);
    EXPECT_TRUE(def.GetColumn(1).Descending);
    EXPECT_TRUE(def.GetColumn(1).CaseInsensitive);
    EXPECT_EQ(def.GetColumn(1).FieldName, "B");
    EXPECT_EQ(def.GetColumn(1).MaxIndexedSize, 30);
    EXPECT_TRUE(def.Unique());
    EXPECT_FALSE(def.Primary());
    EXPECT_TRUE(def.Temporary());

    // An empty entry keeps its place: the second column gets 25.
    FillDIZIndexDef(def, "Idx", "A;B", fields, ";25", "A", "", false, {data::ixCaseInsensitive});
    EXPECT_EQ(def.GetColumn(0).MaxIndexedSize, 20);
    EXPECT_EQ(def.GetColumn(1).MaxIndexedSize, 25);
    // When a list accompanies the option, the list decides column by column; without one, as in
    // the call before, the option holds for all columns.
    EXPECT_TRUE(def.GetColumn(0).CaseInsensitive);
    EXPECT_FALSE(def.GetColumn(1).CaseInsensitive);  // the list names only A

    EXPECT_EQ(MessageOf([&] { FillDIZIndexDef(def, "", "A", fields, "", "", "", false, {}); }),
              "Invalid index name '' - Native error: 20048");
    EXPECT_EQ(MessageOf([&] { FillDIZIndexDef(def, "Idx", "", fields, "", "", "", false, {}); }),
              "Cannot find index field '' - Native error: 20049");
    // The text is that of the case before, but a name the platform fields lack has its own code,
    // 20050 instead of 20049.
    EXPECT_EQ(MessageOf([&] { FillDIZIndexDef(def, "Idx", "A;Z", fields, "", "", "", false, {}); }),
              "Cannot find index field 'Z' - Native error: 20050");
    // A text that is no number fails in the conversion itself, with EConvertError. -4 converts and
    // reaches the range check, which reports the value and the index name.
    EXPECT_THROW(FillDIZIndexDef(def, "Idx", "A", fields, "x", "", "", false, {}), rtl::EConvertError);
    EXPECT_EQ(MessageOf([&] { FillDIZIndexDef(def, "Idx", "A", fields, "-4", "", "", false, {}); }),
              "Invalid maximum indexed size = -4 in definition 'Idx' - Native error: 30903");
}

// The engine form keeps flags and sizes per column, the advanced form keeps them as lists in text,
// and the platform form has lists plus options for the whole index. The test follows the same
// facts through these forms and back.
TEST_F(AdvancedDefs, IndexDefinitionsConvertBetweenTheThreeForms)
{
    TDIZIndexDef def;
    def.SetName("IdxAB");
    def.SetUnique(true);
    def.SetTemporary(true);
    def.SetColumnCount(2);
    // The values are name, descending, case-insensitive and indexed size. A is descending only and
    // B case-insensitive only, so swapped flags would show.
    def.GetColumn(0) = {"A", true, false, 20};
    def.GetColumn(1) = {"B", false, true, 30};
    TDIZAdvIndexDef adv;
    DIZIndexDefToAdvIndexDef(def, adv);
    EXPECT_EQ(adv.Fields, "A;B");
    EXPECT_EQ(adv.DescFields, "A");
    EXPECT_EQ(adv.CaseInsFields, "B");
    // The sizes have one entry per column, in column order, whereas the two lists before name just
    // the columns that carry the flag.
    EXPECT_EQ(adv.MaxIndexedSizes, "20;30");
    EXPECT_TRUE(adv.Options.Contains(data::ixUnique));
    EXPECT_FALSE(adv.Options.Contains(data::ixPrimary));
    EXPECT_TRUE(adv.Temporary);

    // And back into an engine definition, column for column.
    data::TFieldDefs fields = PlatformFields({"A", "B"});
    TDIZIndexDef again;
    AdvIndexDefToDIZIndexDef(adv, again, fields);
    EXPECT_TRUE(again.GetColumn(0).Descending);
    EXPECT_TRUE(again.GetColumn(1).CaseInsensitive);
    EXPECT_EQ(again.GetColumn(1).MaxIndexedSize, 30);

    TDIZAdvIndexDefs advs;
    // The descending list names both fields but has a blank after its semicolon. Trimming and
    // upper case turn it into "A; B", which as a text still differs from "A;B", so the option is
    // not set below.
    advs.Add("All", "A;B", {data::ixPrimary}, false, "a; b", "", "");
    advs.Add("Some", "A;B", {}, false, "A", "A;B", "");
    data::TIndexDefs platform;
    AdvIndexDefsToIndexDefs(advs, platform);
    ASSERT_EQ(platform.Count(), 2);
    // The flag only when the list covers the fields (compared trimmed, in
    // upper case, as texts).
    EXPECT_FALSE(platform[0].Options.Contains(data::ixDescending));
    EXPECT_TRUE(platform[0].Options.Contains(data::ixPrimary));
    EXPECT_FALSE(platform[1].Options.Contains(data::ixDescending));
    // Here the case-insensitive list is the same text as the field list, so the option is set; the
    // descending list names just A and stays a list without an option.
    EXPECT_TRUE(platform[1].Options.Contains(data::ixCaseInsensitive));
    EXPECT_EQ(platform[1].DescFields, "A");

    TDIZAdvIndexDefs fromPlatform;
    IndexDefsToAdvIndexDefs(platform, fromPlatform);
    EXPECT_EQ(fromPlatform.GetIndexDef(1)->CaseInsFields, "A;B");
    EXPECT_EQ(fromPlatform.GetIndexDef(1)->MaxIndexedSizes, "");

    TDIZIndexDefs engine;
    AdvIndexDefsToDIZIndexDefs(advs, engine, fields);
    ASSERT_EQ(engine.Count(), 2);
    EXPECT_TRUE(engine.GetIndexDef(0)->Primary());
    TDIZAdvIndexDefs roundTrip;
    DIZIndexDefsToAdvIndexDefs(engine, roundTrip);
    // The engine definition keeps no list text, so "A;B" has been put together again from the
    // flags of the two columns.
    EXPECT_EQ(roundTrip.GetIndexDef(1)->CaseInsFields, "A;B");
}

// With skipping on, two of five indexes go: Flagged by its flag and temporary_index_{0} by its
// name. A name that merely contains "Temporary" is no reason to drop an index, and the order of
// the remaining three is kept.
TEST_F(AdvancedDefs, SkippingTemporaryIndexesKeepsUserIndexesNamedTemporary)
{
    TDIZAdvIndexDefs src;
    src.Add("IdxTemporaryStock", "A", {});
    src.Add("myTemporaryIdx", "A", {});
    src.Add("Flagged", "A", {}, true);
    src.Add("temporary_index_{0}", "A", {});
    src.Add("Plain", "A", {});
    TDIZAdvIndexDefs copy;
    copy.Assign(src, true);
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.GetIndexDef(0)->Name, "IdxTemporaryStock");
    EXPECT_EQ(copy.GetIndexDef(1)->Name, "myTemporaryIdx");
    EXPECT_EQ(copy.GetIndexDef(2)->Name, "Plain");
    // The copy held three entries before this call and holds 5 after it, not 8: Assign replaces
    // the contents.
    copy.Assign(src, false);
    EXPECT_EQ(copy.Count(), 5);
}

TEST_F(AdvancedDefs, CollectionsFindAndDeleteByName)
{
    TDIZAdvFieldDefs fields;
    fields.Add("Straße", aftString, 40, false);
    fields.Add("Nr", aftInteger, 0, false);
    // Find returns the stored object itself, not a copy.
    EXPECT_EQ(fields.Find("nr"), fields.GetFieldDef(1));
    // Find upper-cases ASCII only; deleting ignores case by the locale.
    EXPECT_EQ(fields.Find("STRASSE"), nullptr);
    fields.DeleteFieldDef("STRAßE");
    EXPECT_EQ(fields.Count(), 1);
    EXPECT_EQ(MessageOf([&] { fields.DeleteFieldDef("X"); }), "Field 'X' not found - Native error: 30349");
    TDIZAdvFieldDefs copy;
    // Nr has moved to position 0 now that the first field is deleted.
    fields.GetFieldDef(0)->DefaultValue().Clear(bftSignedInt32);
    fields.GetFieldDef(0)->DefaultValue().SetAsInteger(3);
    copy.Assign(fields);
    EXPECT_EQ(copy.GetFieldDef(0)->DefaultValue().AsInteger(), 3);
    // One field was copied, so position 1 lies past the end. The access raises instead of
    // returning null.
    EXPECT_THROW(copy.GetFieldDef(1), rtl::EListError);

    TDIZAdvIndexDefs indexes;
    indexes.Add("IdxÄ", "A", {});
    // The index collection matches Ä and ä, unlike Find of the field collection above, which folds
    // only ASCII letters.
    EXPECT_NE(indexes.Find("idxä"), nullptr);
    EXPECT_EQ(MessageOf([&] { indexes.DeleteIndexDef("X"); }), "Index 'X' not found - Native error: 20190");
    indexes.DeleteIndexDef("IDXÄ");
    EXPECT_EQ(indexes.Count(), 0);
    indexes.Update();  // no dataset: nothing to do

    rtl::TStringList list;
    // Comma and semicolon both separate, blanks around a name are dropped, and the separator at
    // the end adds no fourth entry.
    SplitFieldNamesList(&list, " A , B;C ;");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "A");
    EXPECT_EQ(list[2], "C");
    // The list still holds three names here, so the split has to clear it even when it adds
    // nothing.
    SplitFieldNamesList(&list, "");
    EXPECT_EQ(list.Count(), 0);
    // A null list is accepted. There is no result to compare; the call just has to return.
    SplitFieldNamesList(nullptr, "A");

    data::TFieldDefs platform = PlatformFields({"ungültig"});
    EXPECT_TRUE(FieldDefsHasName(platform, "UNGÜLTIG"));
    // The whole name is compared: this text is the tail of the field's name and must not match.
    EXPECT_FALSE(FieldDefsHasName(platform, "gültig"));
    EXPECT_EQ(DIZToCompressionAlgorithm(TDIZCompressionAlgorithm::acaPPM), TCompressionAlgorithm::caPPM);
    EXPECT_EQ(DIZToCompressionAlgorithm(TDIZCompressionAlgorithm::acaNone), TCompressionAlgorithm::caNone);
}

}  // namespace
