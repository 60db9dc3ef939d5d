// The cursor's concrete operations and the session's registry, driven
// through the in-memory fake cursor, and the fake's own table behaviour.
#include "engine/base/errors.h"
#include "engine/base/expression_hooks.h"
#include "engine/base/memory_manager.h"
#include "engine/base/testsupport/fake_cursor.h"
#include "engine/base/unique_names.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

using namespace engine;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;

namespace {

// Drives TDIZCursor's concrete operations through TDIZFakeCursor and checks the fake's own table
// behaviour and the session's named objects as well. Tests typically open a small table through
// the fixture, write typed values into FCurrentRecordBuffer, post them and then compare buffer
// bytes, positions or result codes. MessageOf and CodeOf turn a raised EDIZException into its text
// or native code, answering "" or 0 when nothing was raised; an exception of another type passes
// through. The cursors of a test share the fixture's session, which holds the tables, and the
// engine's memory manager must exist before the first buffer is allocated and go after the last
// one.
template <typename F> std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.Message();
    }
    return "";
}

template <typename F> int32_t CodeOf(F&& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

// Builds the parallel lists the cursor calls take: entry i of the names belongs to entry i of the
// aliases, or of the directions and case settings. The caller keeps ownership through the
// unique_ptr and passes the list by reference.
std::unique_ptr<rtl::TStringList> List(std::initializer_list<const char*> items)
{
    auto list = std::make_unique<rtl::TStringList>();
    for (const char* item : items)
        list->Add(item);
    return list;
}

// Holds up to two cursors on one session. A test that needs neither leaves both pointers null,
// which TearDown allows for. Because cursors receive a raw session pointer, the session has to
// outlive them.
class Cursor : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateEngineMemoryManager();
        session = std::make_unique<TDIZFakeSession>();
        // Temporary indexes belong to a session id, so the id is fixed here; a test changes it
        // later to look at the same table as another session.
        session->FSessionID = 1;
    }
    void TearDown() override
    {
        // The current record buffer is not owned by its cursor, so it must be released here while
        // the cursor still exists. A test that has already freed its buffer leaves a null pointer
        // behind, and FreeRecordBuffer is then called with null.
        for (TDIZFakeCursor* c : {cursor.get(), other.get()})
            if (c != nullptr)
                c->FreeRecordBuffer(c->FCurrentRecordBuffer);
        cursor.reset();
        other.reset();
        session.reset();
        // The record field routines are global to the process. Emptying them keeps one test's
        // registration from reaching the next, which matters to the test that expects error 30901
        // while none are registered.
        SetRecordFieldRoutines({});
        // A leak check for the whole test: every record buffer, key buffer and saved position must
        // have been given back by now. It has to come after the cursors and the session are gone
        // and before the manager itself is freed.
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
    }

    // Table "Artikel": Nr INTEGER, Name VARCHAR(20), Preis FLOAT, with an
    // index on Name and a NOT NULL constraint on Name.
    std::unique_ptr<TDIZFakeCursor> OpenArticles(const char* tableName = "Artikel")
    {
        // The definitions are locals that end with this function, so the cursor returned works
        // from the copies CreateTable and the opening made.
        TDIZFieldDefs fields;
        for (auto [name, type, size] : {std::tuple {"Nr", aftInteger, 0}, std::tuple {"Name", aftString, 20},
                                        std::tuple {"Preis", aftDouble, 0}}) {
            TDIZFieldDef* def = fields.AddCreated();
            def->SetName(name);
            def->SetFieldDefDataType(type, size);
        }
        TDIZIndexDefs indexes;
        TDIZIndexDef* byName = indexes.AddCreated();
        byName->SetName("IdxName");
        auto names = List({"Name"}), asc = List({"ASC"}), cs = List({"CASE"});
        byName->AssignByNames(*names, *asc, *cs);
        TDIZConstraintDefs constraints;
        constraints.AddNotNull()->SetNames("Name", tableName, "");
        auto c = std::make_unique<TDIZFakeCursor>(session.get());
        c->FTableName = tableName;
        // CreateTable leaves the cursor closed, so it must be opened separately. The table exists
        // by then, and the opening can take null definitions.
        c->CreateTable(fields, indexes, constraints);
        c->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        // The buffer can only be allocated after the opening, since its size, FRecordBufferSize,
        // comes from the layout worked out from the field definitions.
        c->FCurrentRecordBuffer = c->AllocateRecordBuffer();
        return c;
    }

    // Fills the current buffer and posts it as a new record: the init step marks every field null
    // and writes defaults, and each SetFieldValue then clears one null flag. The buffer afterwards
    // holds the posted record, and the cursor stands on it. Whatever the buffer held before is
    // lost.
    void Insert(TDIZFakeCursor& c, int32_t nr, const char* name, double price)
    {
        c.InternalInitRecord(c.FCurrentRecordBuffer, true);
        TDIZVariant v(bftSignedInt32);
        v.SetAsInteger(nr);
        c.SetFieldValue(v, 0, true);
        TDIZVariant s;
        s.SetAsAnsiString(name);
        c.SetFieldValue(s, 1, true);
        TDIZVariant d(bftDouble);
        d.SetAsDouble(price);
        c.SetFieldValue(d, 2, true);
        c.InternalPost(true);
        // A failed post does not raise, so the code has to be looked at. A fatal assertion here
        // leaves only this helper; the calling test runs on.
        ASSERT_EQ(c.FErrorCode, 0) << c.FErrorMessage;
    }

    std::string NameOfCurrent(TDIZFakeCursor& c)
    {
        TDIZVariant v;
        c.GetFieldValue(v, 1, true);
        return v.AsAnsiString();
    }

    std::unique_ptr<TDIZFakeSession> session;
    std::unique_ptr<TDIZFakeCursor> cursor, other;
};

// Traces the offsets for three fields. One byte of null flags puts the values at 1; 4 + 21 + 8
// bytes of values end at 34, where the bookmark begins. A key buffer adds the 6-byte identifier
// and gets 40 bytes, a record adds the flag byte too and gets 41. Without calculated fields the
// record buffer is no larger than the record.
TEST_F(Cursor, RecordBufferLayoutFollowsTheFieldDefinitions)
{
    cursor = OpenArticles();
    // Memory sizes 4, 21 and 8 after one byte of null flags.
    EXPECT_EQ(cursor->FFieldValuesOffset, 1);
    EXPECT_EQ(cursor->FBookmarkOffset, 34);
    EXPECT_EQ(cursor->FKeyOffset, 34);
    EXPECT_EQ(cursor->FKeyBufferSize, 40);
    EXPECT_EQ(cursor->FRecordSize, 41);
    EXPECT_EQ(cursor->FRecordBufferSize, 41);
    EXPECT_EQ(cursor->FCalculatedFieldsOffset, 41);
    EXPECT_EQ(EngineMemoryManager->GetMemoryBufferSize(cursor->FCurrentRecordBuffer), 41);

    uint8_t* key = cursor->AllocateKeyRecordBuffer();
    EXPECT_EQ(EngineMemoryManager->GetMemoryBufferSize(key), 40);
    // Key buffers are not cleared when allocated. Filling this one with a non-zero pattern first
    // proves that InternalInitKeyBuffer does the zeroing, including the 6 identifier bytes at the
    // end.
    std::memset(key, 0xAB, 40);
    cursor->InternalInitKeyBuffer(key);
    // All eight bits are set although the table has only three fields, because the null flags are
    // filled by whole bytes.
    EXPECT_EQ(key[0], 0xFF);  // every field null
    for (int i = 1; i < 40; ++i)
        EXPECT_EQ(key[i], 0) << i;
    cursor->FreeRecordBuffer(key);
    EXPECT_EQ(key, nullptr);

    // A table without fields.
    TDIZFakeCursor empty(session.get());
    // With no fields there are no null flags and no values, so the bookmark starts at 0: 6 bytes
    // of identifier for the key buffer, and 7 with the flag byte for the record.
    empty.FTableName = "Leer";
    empty.CreateTable(TDIZFieldDefs(), TDIZIndexDefs(), TDIZConstraintDefs());
    empty.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    EXPECT_EQ(empty.FFieldValuesOffset, 0);
    EXPECT_EQ(empty.FBookmarkOffset, 0);
    EXPECT_EQ(empty.FKeyBufferSize, 6);
    EXPECT_EQ(empty.FRecordBufferSize, 7);
}

// An unknown name raises nothing and gives the same index id, -1, as physical order. A caller that
// needs the index must therefore check IsIndexApplied after setting the name.
TEST_F(Cursor, IndexNameSelectsAnIndexOrPhysicalOrder)
{
    cursor = OpenArticles();
    cursor->SetIndexName("nope");
    EXPECT_EQ(cursor->IndexID(), -1);
    EXPECT_FALSE(cursor->IsIndexApplied());
    // Index names are matched ignoring case: "idxname" finds IdxName.
    cursor->SetIndexName("idxname");
    EXPECT_EQ(cursor->IndexID(), cursor->IndexDefs().GetIndexDef(0)->ObjectID());
    EXPECT_TRUE(cursor->IsIndexApplied());
    cursor->SetIndexName("");
    EXPECT_EQ(cursor->IndexID(), -1);
    EXPECT_EQ(cursor->IndexName(), "");
}

// A projection may list one table field several times. Each visible field keeps the number of its
// table field in FieldNoReference, and each new projection replaces the one before it.
TEST_F(Cursor, ProjectionShowsTheListedFieldsUnderUniqueAliases)
{
    cursor = OpenArticles();
    auto fields = List({"Name", "Name"}), aliases = List({"X", "X"});
    cursor->ApplyProjection(*fields, *aliases);
    ASSERT_EQ(cursor->VisibleFieldDefs().Count(), 2);
    EXPECT_EQ(cursor->VisibleFieldDefs().GetDef(0)->Name(), "X");
    EXPECT_EQ(cursor->VisibleFieldDefs().GetDef(1)->Name(), "X_1");
    // The second visible field still refers to table field 1, Name; the changed alias X_1 does not
    // affect where its value is read from.
    EXPECT_EQ(cursor->VisibleFieldDefs().GetFieldDef(1)->FieldNoReference(), 1);

    auto noAliases = List({"", ""}), three = List({"Preis", "Nr", "Preis"}), threeAliases = List({"", "N", ""});
    // Only given aliases are made unique. With empty ones both fields keep the name of the table
    // field, so two visible fields called Name are allowed side by side.
    cursor->ApplyProjection(*fields, *noAliases);
    EXPECT_EQ(cursor->VisibleFieldDefs().GetDef(0)->Name(), "Name");
    EXPECT_EQ(cursor->VisibleFieldDefs().GetDef(1)->Name(), "Name");
    cursor->ApplyProjection(*three, *threeAliases);
    EXPECT_EQ(cursor->VisibleFieldDefs().GetDef(1)->Name(), "N");
    EXPECT_EQ(cursor->VisibleFieldDefs().GetFieldDef(2)->FieldNoReference(), 2);

    auto one = List({"X"}), none = List({}), unknown = List({"Z"});
    EXPECT_EQ(MessageOf([&] { cursor->ApplyProjection(*fields, *one); }),
              "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10321");
    // Both lists have length 0, so they pass the length comparison and reach the check for an
    // empty projection.
    EXPECT_EQ(MessageOf([&] { cursor->ApplyProjection(*none, *none); }),
              "No fields were specified while setting projection - Native error: 10322");
    EXPECT_EQ(MessageOf([&] { cursor->ApplyProjection(*unknown, *one); }), "Cannot find field Z - Native error: 10323");
    // A refused projection leaves the visible fields as they were.
    EXPECT_EQ(cursor->VisibleFieldDefs().Count(), 3);
}

// Follows one field through its states: set, null with its old bytes, refused, cast and null
// again. The order matters, as each step relies on the null flag and the bytes the step before
// left in the buffer.
TEST_F(Cursor, FieldValuesMoveBetweenTypedValuesAndTheRecordBuffer)
{
    cursor = OpenArticles();
    uint8_t* buffer = cursor->FCurrentRecordBuffer;
    cursor->InternalInitRecord(buffer, false);

    TDIZVariant name;
    name.SetAsAnsiString("Schraube");
    cursor->SetFieldValue(name, 1, true);
    // Name starts at byte 5: one byte of null flags, then the 4 bytes of Nr.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 5)), "Schraube");
    EXPECT_FALSE(IsRecordFieldNull(buffer, 1));

    TDIZVariant read(bftSignedInt32);
    // Without a projection the visible numbering equals the table's, so field 1 is Name either
    // way. The variant begins as an integer to show that reading replaces its type; the size 21 is
    // 20 characters and the terminator.
    cursor->GetFieldValue(read, 1, false);
    EXPECT_EQ(read.DataType(), bftVarchar);
    EXPECT_EQ(read.DataSize(), 21);
    EXPECT_EQ(read.AsAnsiString(), "Schraube");

    // A null field gives a null value that keeps its type.
    TDIZVariant price(bftDouble);
    price.SetAsDouble(2.5);
    cursor->GetFieldValue(price, 2, true);
    EXPECT_TRUE(price.IsNull());
    EXPECT_EQ(price.DataType(), bftDouble);

    // A null value sets only the null flag; the bytes stay.
    TDIZVariant nullName(bftVarchar);
    cursor->SetFieldValue(nullName, 1, false);
    EXPECT_TRUE(IsRecordFieldNull(buffer, 1));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 5)), "Schraube");

    // A value too long for the field is refused and changes nothing.
    TDIZVariant tooLong;
    // 21 characters need 22 bytes with the terminator, one more than the field's 21. The copy is
    // refused before the null flag is cleared, so the field is still null afterwards.
    tooLong.SetAsAnsiString(std::string(21, 'x'));
    EXPECT_EQ(MessageOf([&] { cursor->SetFieldValue(tooLong, 1, true); }),
              "Buffer size exceeded - Native error: 20056");
    EXPECT_TRUE(IsRecordFieldNull(buffer, 1));

    // A value of another type is cast in place to the field's type.
    TDIZVariant number(bftSignedInt32);
    number.SetAsInteger(42);
    cursor->SetFieldValue(number, 1, true);
    // The cast changes the caller's own variant, not a copy. Code that wants to use the number
    // again as an integer must keep its own.
    EXPECT_EQ(number.DataType(), bftVarchar);
    EXPECT_EQ(std::memcmp(buffer + 5, "42\0", 3), 0);
    EXPECT_FALSE(IsRecordFieldNull(buffer, 1));
    cursor->SetFieldValue(nullName, 1, false);

    // Into another buffer than the current one.
    uint8_t* second = cursor->AllocateRecordBuffer();
    cursor->InternalInitRecord(second, false);
    TDIZVariant nr(bftSignedInt32);
    nr.SetAsInteger(42);
    cursor->SetFieldValue(nr, 0, true, second);
    // The value lies at offset 1, which is not aligned for an int32_t, so it is copied out instead
    // of being read through a cast pointer.
    int32_t stored;
    std::memcpy(&stored, second + 1, 4);
    EXPECT_EQ(stored, 42);
    // Nr is still null in the current buffer, which shows that the write went to the buffer passed
    // in and nowhere else.
    EXPECT_TRUE(IsRecordFieldNull(buffer, 0));
    cursor->FreeRecordBuffer(second);

    // Field numbers out of range, each with its own code.
    TDIZVariant v;
    // Valid numbers run from 0 to 2, so 3 is the first one refused. Reading and writing, by table
    // or by visible number, each have their own code, which tells from the error alone which
    // access went wrong.
    EXPECT_EQ(MessageOf([&] { cursor->GetFieldValue(v, 3, true); }),
              "Invalid field number - FieldNo = 3, FieldCount = 3 - Native error: 20191");
    EXPECT_EQ(CodeOf([&] { cursor->GetFieldValue(v, -1, false); }), 10317);
    EXPECT_EQ(CodeOf([&] { cursor->SetFieldValue(v, 3, true); }), 20192);
    EXPECT_EQ(CodeOf([&] { cursor->SetFieldValue(v, 7, false); }), 20193);
}

// Raw copies of the memory layout, standing in for the storage engine's
// conversions to the dataset's field format.
bool RawRead(int32_t fieldNo, const TDIZFieldDefs& defs, void* buffer, const uint8_t* record)
{
    const TDIZFieldDef* def = defs.GetFieldDef(fieldNo);
    std::memcpy(buffer, record + def->MemoryOffset(), static_cast<size_t>(def->MemoryDataSize()));
    return !IsRecordFieldNull(record, fieldNo);
}

// The field number selects both the memory offset and the null bit, so it must be a number of the
// definitions passed with it. The cursor turns a visible number into the table's number before it
// calls.
void RawWrite(int32_t fieldNo, const TDIZFieldDefs& defs, const void* buffer, uint8_t* record)
{
    const TDIZFieldDef* def = defs.GetFieldDef(fieldNo);
    std::memcpy(record + def->MemoryOffset(), buffer, static_cast<size_t>(def->MemoryDataSize()));
    SetRecordFieldNull(record, fieldNo, buffer == nullptr);
}

// The field number given to GetFieldData and SetFieldData is a visible one. With only Preis
// projected, visible field 0 must reach table field 2, and the null flag that is cleared must be
// bit 2, not bit 0.
TEST_F(Cursor, FieldDataGoesThroughTheStorageRoutinesOfTheVisibleField)
{
    cursor = OpenArticles();
    uint8_t* buffer = cursor->FCurrentRecordBuffer;
    cursor->InternalInitRecord(buffer, false);
    double price = 0;
    EXPECT_EQ(CodeOf([&] { cursor->GetFieldData(2, &price, buffer); }), 30901);  // nothing registered

    SetRecordFieldRoutines({RawRead, RawWrite});
    auto fields = List({"Preis"}), aliases = List({"P"});
    cursor->ApplyProjection(*fields, *aliases);
    double value = 9.75;
    cursor->SetFieldData(0, &value, buffer);  // visible 0 is table field 2
    EXPECT_FALSE(IsRecordFieldNull(buffer, 2));
    EXPECT_TRUE(cursor->GetFieldData(0, &price, buffer));
    EXPECT_DOUBLE_EQ(price, 9.75);

    // The limit is the number of visible fields, 1 after the projection, although the table has
    // three. So field 1 is refused as well.
    EXPECT_EQ(MessageOf([&] { cursor->GetFieldData(5, &price, buffer); }),
              "Invalid field number - FieldNo = 5, FieldCount = 1 - Native error: 10005");
    EXPECT_EQ(CodeOf([&] { cursor->SetFieldData(1, &price, buffer); }), 10006);
}

// The four fields lie at offsets 1, 7, 15 and 18 after one byte of null flags: 6 bytes for S, 8
// for W (three 2-byte characters and a terminator), 3 for N and 4 for I.
TEST_F(Cursor, ClearStringFieldsGarbageZeroesTheBytesAfterEveryTerminator)
{
    TDIZFieldDefs fields;
    for (auto [name, type, size] : {std::tuple {"S", aftString, 5}, std::tuple {"W", aftWideString, 3},
                                    std::tuple {"N", aftString, 2}, std::tuple {"I", aftInteger, 0}}) {
        TDIZFieldDef* def = fields.AddCreated();
        def->SetName(name);
        def->SetFieldDefDataType(type, size);
    }
    cursor = std::make_unique<TDIZFakeCursor>(session.get());
    cursor->FTableName = "Strings";
    cursor->CreateTable(fields, TDIZIndexDefs(), TDIZConstraintDefs());
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    uint8_t* buffer = cursor->FCurrentRecordBuffer = cursor->AllocateRecordBuffer();
    // Null flags: S, W and I set, N null.
    buffer[0] = 0x04;
    const uint8_t s[6] = {'a', 'b', 0, 'x', 'y', 'z'};
    std::memcpy(buffer + 1, s, 6);
    // The zero in byte 1 is the upper half of 'q', not the terminator, which is the pair in bytes
    // 2 and 3. The search must go in steps of two bytes, or it would stop half a character early.
    const uint8_t w[8] = {'q', 0, 0, 0, 'r', 0, 's', 0};
    std::memcpy(buffer + 7, w, 8);
    const uint8_t n[3] = {'g', 'h', 'i'};
    std::memcpy(buffer + 15, n, 3);
    // The integer contains a zero byte followed by a 3, so treating it as a string would change
    // its value.
    const uint8_t i[4] = {1, 2, 0, 3};
    std::memcpy(buffer + 18, i, 4);

    cursor->ClearStringFieldsGarbage(buffer);
    const uint8_t expectS[6] = {'a', 'b', 0, 0, 0, 0};
    const uint8_t expectW[8] = {'q', 0, 0, 0, 0, 0, 0, 0};
    const uint8_t expectN[3] = {0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer + 1, expectS, 6), 0);
    EXPECT_EQ(std::memcmp(buffer + 7, expectW, 8), 0);
    EXPECT_EQ(std::memcmp(buffer + 15, expectN, 3), 0);
    EXPECT_EQ(std::memcmp(buffer + 18, i, 4), 0);  // not a string: untouched
}

// A saved position is 8 bytes: the two end flags and the 6-byte record identifier. Restoring it
// brings back all three, so a cursor that has run past the end is on its record again. The block
// stays the caller's and can be restored until FreePosition releases it and clears the pointer.
TEST_F(Cursor, SavedPositionsBracketAMove)
{
    cursor = OpenArticles();
    Insert(*cursor, 1, "A", 1);
    Insert(*cursor, 2, "B", 2);
    cursor->InternalFirst();
    ASSERT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext), TDIZGetRecordResult::grrOK);
    TDIZPageItemID first = cursor->CurrentRecordID;
    void* position = cursor->SavePosition();
    EXPECT_EQ(EngineMemoryManager->GetMemoryBufferSize(position), 8);
    ASSERT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext), TDIZGetRecordResult::grrOK);
    // Running past the second record sets LastPosition, so the restore has a flag to take back as
    // well as an identifier.
    EXPECT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext), TDIZGetRecordResult::grrEOF);
    EXPECT_TRUE(cursor->LastPosition);
    cursor->RestorePosition(position);
    EXPECT_FALSE(cursor->FirstPosition);
    EXPECT_FALSE(cursor->LastPosition);
    EXPECT_EQ(cursor->CurrentRecordID, first);
    cursor->FreePosition(position);
    EXPECT_EQ(position, nullptr);
    EXPECT_EQ(CodeOf([&] { cursor->RestorePosition(nullptr); }), 30902);
}

// Records what the cursor bound it to.
struct BoundFilter : TDIZFilterExpression {
    bool IsEmpty() const override { return true; }
    void AssignCursorBuffer(uint8_t*, bool) override {}
    bool GetResult() override { return true; }
    void CreateIndexScanConditions(const TDIZIndexDefs*, TDIZScanSearchConditionArray&, int32_t) override {}
    bool ExtendMultiFieldIndexCondition(TDIZScanSearchCondition&, const TDIZIndexDef&) override { return false; }
    void RemoveExtractedNodes(TDIZScanSearchConditionArray&, int32_t, int32_t) override {}
    void AddNode(TDIZExpressionNode*) override {}
    // Called from SetSQLFilter: the cursor passes itself first, then the outer query's operator
    // and cursor as it received them.
    void AssignCursor(TDIZCursor* c, TDIZAO* ao, TDIZCursor* parent) override
    {
        Cursor = c;
        AO = ao;
        Parent = parent;
    }
    TDIZCursor* Cursor = nullptr;
    TDIZAO* AO = nullptr;
    TDIZCursor* Parent = nullptr;
};

// Sets each restriction alone and removes it before the next, so that every answer of
// IsViewRestricted has a single cause. The bitmap's clear count rises by one with each change of
// the range, both when it is set and when it is reset.
TEST_F(Cursor, RangesFiltersAndDistinctRestrictTheViewAndClearTheBitmap)
{
    cursor = OpenArticles();
    other = OpenArticles("Pos");
    EXPECT_FALSE(cursor->IsViewRestricted());
    uint8_t* start = cursor->AllocateKeyRecordBuffer();
    // One bound is enough to make a range; the missing end bound leaves that side open. The key
    // buffer's contents are not set, because nothing here reads along the range.
    cursor->ApplyRange(start, nullptr, 1, 0, true, false);
    EXPECT_TRUE(cursor->IsRangeApplied());
    EXPECT_TRUE(cursor->IsViewRestricted());
    EXPECT_EQ(cursor->FRangeStartKeyFieldCount, 1);
    EXPECT_TRUE(cursor->FRangeStartExclusive);
    EXPECT_EQ(cursor->FakeBitmap()->ClearCount, 1);
    cursor->ResetRange();
    EXPECT_FALSE(cursor->IsRangeApplied());
    EXPECT_EQ(cursor->FakeBitmap()->ClearCount, 2);
    cursor->DisableRecordBitmap();
    EXPECT_EQ(cursor->FakeBitmap()->ClearCount, 3);
    // The cursor only borrows the range buffer, so it is freed after ResetRange has dropped the
    // pointer.
    cursor->FreeRecordBuffer(start);

    BoundFilter filter;
    cursor->SetSQLFilter(&filter, nullptr, other.get());
    EXPECT_EQ(filter.Cursor, cursor.get());
    EXPECT_EQ(filter.Parent, other.get());
    EXPECT_TRUE(cursor->IsFilterApplied());
    // The filter is a local that ends with the test body, before TearDown destroys the cursor.
    // Unbinding it keeps the cursor from holding a pointer to an object that is gone.
    cursor->SetSQLFilter(nullptr, nullptr, nullptr);
    EXPECT_FALSE(cursor->IsFilterApplied());
    cursor->FilterRecord = [](const uint8_t*, data::TDataSet*) { return true; };
    EXPECT_TRUE(cursor->IsFilterApplied());
    cursor->FilterRecord = nullptr;
    cursor->FDistinctFieldCount = 1;
    EXPECT_TRUE(cursor->IsDistinctApplied());
    EXPECT_TRUE(cursor->IsViewRestricted());
}

// The second table differs in field order and in the string's length, which leads to both ways of
// copying: integer to integer as bytes, VARCHAR(20) to VARCHAR(30) through a typed value.
TEST_F(Cursor, CopyFieldValueCopiesBytesNullsAndConvertedValues)
{
    cursor = OpenArticles();
    // The destination: Name VARCHAR(30) and Nr INTEGER.
    TDIZFieldDefs fields;
    TDIZFieldDef* wide = fields.AddCreated();
    wide->SetName("Bez");
    wide->SetFieldDefDataType(aftString, 30);
    TDIZFieldDef* nr = fields.AddCreated();
    nr->SetName("Nr");
    nr->SetFieldDefDataType(aftInteger, 0);
    other = std::make_unique<TDIZFakeCursor>(session.get());
    other->FTableName = "Ziel";
    other->CreateTable(fields, TDIZIndexDefs(), TDIZConstraintDefs());
    other->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    other->FCurrentRecordBuffer = other->AllocateRecordBuffer();
    // Every destination field starts out null, so a value read back later can only have come from
    // the copy, which must also have cleared the null flag.
    other->InternalInitRecord(other->FCurrentRecordBuffer, false);

    Insert(*cursor, 7, "Mutter", 0.5);
    cursor->CopyFieldValue(0, true, 1, *other);  // equal layouts: bytes
    cursor->CopyFieldValue(1, false, 0, *other);  // VARCHAR(20) into VARCHAR(30): a typed value
    TDIZVariant v;
    other->GetFieldValue(v, 1, true);
    EXPECT_EQ(v.AsInteger(), 7);
    other->GetFieldValue(v, 0, true);
    EXPECT_EQ(v.AsAnsiString(), "Mutter");

    // The destination holds 7 from the copy above. Copying the null again must set its null flag
    // and not leave the old value visible.
    SetRecordFieldNull(cursor->FCurrentRecordBuffer, 0, true);
    cursor->CopyFieldValue(0, true, 1, *other);
    EXPECT_TRUE(IsRecordFieldNull(other->FCurrentRecordBuffer, 1));

    EXPECT_EQ(MessageOf([&] { cursor->CopyFieldValue(3, true, 0, *other); }),
              "Invalid field number - FieldNo = 3, FieldCount = 3 - Native error: 10501");
    // The source number is valid here and the destination has fields 0 and 1 only, so the second
    // code, 10502, names the destination as the side at fault.
    EXPECT_EQ(MessageOf([&] { cursor->CopyFieldValue(0, true, 2, *other); }),
              "Invalid field number - FieldNo = 2, FieldCount = 2 - Native error: 10502");
}

// Names are compared ignoring case, so "name" collides with the field Name. A field does not
// collide with itself, which is why Nr can become NR.
TEST_F(Cursor, RenameFieldChecksTheNames)
{
    cursor = OpenArticles();
    EXPECT_EQ(MessageOf([&] { cursor->RenameField("X", "Y"); }), "Field 'X' not found - Native error: 30345");
    EXPECT_EQ(MessageOf([&] { cursor->RenameField("Nr", "name"); }),
              "Cannot rename field 'Nr'. Field 'name' already exists - Native error: 30346");
    cursor->RenameField("Nr", "NR");  // only the letter case changes
    cursor->RenameField("Preis", "Betrag");
    EXPECT_EQ(cursor->FieldDefs().GetDef(0)->Name(), "NR");
    EXPECT_EQ(cursor->FieldDefs().GetDef(2)->Name(), "Betrag");
    // The fake renames the field in the session's table as well as in the cursor's copy, so the
    // new name is still there when the table is opened again.
    EXPECT_EQ(session->FindTable("Artikel")->FieldDefs.GetDef(2)->Name(), "Betrag");
}

// InternalFirst and InternalLast go to the gaps before the first and after the last record, not
// onto a record; the following grmNext or grmPrior reads one. Record numbers count from 1 and are
// -1 in the gaps.
TEST_F(Cursor, FakeNavigatesCountsAndNumbersVisibleRecords)
{
    cursor = OpenArticles();
    EXPECT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext), TDIZGetRecordResult::grrEOF);
    cursor->InternalFirst();
    Insert(*cursor, 1, "Anker", 1);
    Insert(*cursor, 2, "Bolzen", 2);
    Insert(*cursor, 3, "Dübel", 3);
    EXPECT_EQ(cursor->RecordCount(), 3);

    cursor->InternalFirst();
    EXPECT_EQ(cursor->GetRecNo(), -1);
    EXPECT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmPrior), TDIZGetRecordResult::grrBOF);
    ASSERT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext), TDIZGetRecordResult::grrOK);
    EXPECT_EQ(NameOfCurrent(*cursor), "Anker");
    EXPECT_EQ(cursor->GetRecNo(), 1);
    cursor->InternalLast();
    ASSERT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmPrior), TDIZGetRecordResult::grrOK);
    EXPECT_EQ(NameOfCurrent(*cursor), "Dübel");
    cursor->SetRecNo(99);  // beyond the count: the last
    EXPECT_EQ(cursor->GetRecNo(), 3);
    cursor->SetRecNo(2);
    EXPECT_EQ(NameOfCurrent(*cursor), "Bolzen");
    EXPECT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmCurrent), TDIZGetRecordResult::grrOK);

    // The record filter hides rows from counts, numbers and navigation.
    cursor->FilterRecord = [this](const uint8_t*, data::TDataSet*) { return NameOfCurrent(*cursor) != "Bolzen"; };
    EXPECT_EQ(cursor->RecordCount(), 2);
    cursor->InternalFirst();
    ASSERT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext), TDIZGetRecordResult::grrOK);
    ASSERT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext), TDIZGetRecordResult::grrOK);
    EXPECT_EQ(NameOfCurrent(*cursor), "Dübel");
    // Dübel was number 3 before; with Bolzen hidden it is number 2, because record numbers count
    // visible records only.
    EXPECT_EQ(cursor->GetRecNo(), 2);
    cursor->FilterRecord = nullptr;

    TDIZPageItemID a {1, 0}, b {2, 0};
    // No index is set, so the order is that of the record identifiers: page 1 comes before page 2.
    EXPECT_EQ(cursor->CompareRecordsOrder(a, b), -1);
    EXPECT_EQ(cursor->CompareRecordsOrder(b, a), 1);
    EXPECT_EQ(cursor->CompareRecordsOrder(a, a), 0);
}

// Counting, numbering and comparing all follow the index in use. The same four rows are walked in
// the order of insertion, by name and by name in reverse, without the table being changed.
TEST_F(Cursor, FakeFollowsTheCurrentIndexAndFindsKeys)
{
    cursor = OpenArticles();
    Insert(*cursor, 1, "Dübel", 4);
    Insert(*cursor, 2, "Anker", 1);
    Insert(*cursor, 3, "bolzen", 2);
    Insert(*cursor, 4, "Chrom", 3);
    auto names = [&] {
        std::string seen;
        cursor->InternalFirst();
        while (cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext) == TDIZGetRecordResult::grrOK)
            seen += NameOfCurrent(*cursor) + ",";
        return seen;
    };
    EXPECT_EQ(names(), "Dübel,Anker,bolzen,Chrom,");  // physical order
    cursor->SetIndexName("IdxName");
    // bolzen stands between Anker and Chrom, so the index does not sort by plain byte values,
    // where lower-case letters follow all the capitals.
    EXPECT_EQ(names(), "Anker,bolzen,Chrom,Dübel,");
    cursor->SetRecNo(3);
    EXPECT_EQ(NameOfCurrent(*cursor), "Chrom");
    ASSERT_EQ(cursor->GetRecordBuffer(TDIZGetRecordMode::grmPrior), TDIZGetRecordResult::grrOK);
    EXPECT_EQ(NameOfCurrent(*cursor), "bolzen");
    EXPECT_EQ(cursor->GetRecNo(), 2);
    // Record 1 (Dübel) comes after record 2 (Anker) in this order.
    TDIZPageItemID first {1, 0}, second {2, 0};
    EXPECT_EQ(cursor->CompareRecordsOrder(first, second), 1);
    // The table has four records, so identifier 99 belongs to none of them. Such an identifier is
    // expected to compare as lower than an existing record.
    EXPECT_EQ(cursor->CompareRecordsOrder(TDIZPageItemID {99, 0}, second), -1);

    TDIZIndexDef byNameDesc;
    byNameDesc.SetName("IdxNameDesc");
    byNameDesc.SetColumnCount(1);
    byNameDesc.GetColumn(0) = {"Name", true, false, 20};
    cursor->AddIndex(byNameDesc);
    cursor->SetIndexName("IdxNameDesc");
    EXPECT_EQ(names(), "Dübel,Chrom,bolzen,Anker,");

    // Key search over the key buffer.
    cursor->SetIndexName("IdxName");
    uint8_t* key = cursor->AllocateKeyRecordBuffer();
    // The key buffer comes uncleared and has the layout of a record. Once it is initialised,
    // SetFieldValue can write the wanted value into it under the table's own field number.
    cursor->InternalInitKeyBuffer(key);
    TDIZVariant wanted;
    wanted.SetAsAnsiString("C");
    cursor->SetFieldValue(wanted, 1, true, key);
    cursor->FKeyBuffer = key;
    // Only this many leading index columns take part in the comparison; here the one column Name.
    cursor->FKeyFieldCount = 1;
    // No name equals "C". The first entry not below it is Chrom, the last one below it is bolzen,
    // and an exact search finds nothing.
    EXPECT_TRUE(cursor->FindKey(TDIZSearchCondition::scGreaterEqual));
    EXPECT_EQ(NameOfCurrent(*cursor), "Chrom");
    EXPECT_TRUE(cursor->FindKey(TDIZSearchCondition::scLower));
    EXPECT_EQ(NameOfCurrent(*cursor), "bolzen");
    EXPECT_FALSE(cursor->FindKey(TDIZSearchCondition::scEqual));
    TDIZPageItemID before = cursor->CurrentRecordID;
    wanted.SetAsAnsiString("Zz");
    cursor->SetFieldValue(wanted, 1, true, key);
    // Nothing sorts after "Zz", so the search fails. A failed search must leave the cursor on the
    // record it had, as callers go on from there.
    EXPECT_FALSE(cursor->FindKey(TDIZSearchCondition::scGreater));
    EXPECT_EQ(cursor->CurrentRecordID, before);  // unchanged
    wanted.SetAsAnsiString("Chrom");
    cursor->SetFieldValue(wanted, 1, true, key);
    EXPECT_TRUE(cursor->FindKey(TDIZSearchCondition::scEqual));
    EXPECT_EQ(cursor->GetRecNo(), 3);
    // The cursor does not own the key buffer, so the pointer is cleared before the memory is
    // released.
    cursor->FKeyBuffer = nullptr;
    cursor->FreeRecordBuffer(key);
}

// The record operations report through FErrorCode and do not raise, so each call is followed by a
// look at the code. The steps build on each other: the row count that one part leaves is what the
// next expects.
TEST_F(Cursor, FakePostsUpdatesAndDeletesWithResultCodes)
{
    cursor = OpenArticles();
    Insert(*cursor, 1, "Anker", 1);
    uint8_t* buffer = cursor->FCurrentRecordBuffer;
    // The flag byte comes right after the 6-byte identifier in the bookmark area. An insert fills
    // in both, which makes the new record the one that a following edit or delete works on.
    EXPECT_EQ(buffer[cursor->FBookmarkOffset + 6], BookmarkFlagInserted);
    TDIZPageItemID id;
    std::memcpy(&id, buffer + cursor->FBookmarkOffset, 6);
    EXPECT_EQ(id, cursor->CurrentRecordID);

    // Update the current record.
    cursor->InternalEdit();
    EXPECT_EQ(cursor->FErrorCode, 0);
    TDIZVariant name;
    name.SetAsAnsiString("Anker groß");
    cursor->SetFieldValue(name, 1, true);
    cursor->InternalPost(false);
    EXPECT_EQ(cursor->FErrorCode, 0);
    // Walking back to the record reads it from the table again; without this the name would only
    // be the one still in the buffer.
    cursor->InternalFirst();
    cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext);
    EXPECT_EQ(NameOfCurrent(*cursor), "Anker groß");

    // The NOT NULL constraint on Name: -8 with a text.
    cursor->InternalInitRecord(buffer, true);
    cursor->InternalPost(true);
    EXPECT_EQ(cursor->FErrorCode, -8);
    EXPECT_EQ(cursor->FErrorMessage, "Field 'Name' must have a value");
    EXPECT_EQ(cursor->RecordCount(), 1);

    // A CHECK constraint on Nr between 1 and 100.
    TDIZFakeTable* table = session->FindTable("Artikel");
    TDIZConstraintDefCheck* check = table->ConstraintDefs.AddCheck();
    check->SetNames("Nr", "Artikel", "");
    // The limits get the column's type first and then their value, so that they are compared as
    // integers.
    check->MinValue().Clear(bftSignedInt32);
    check->MinValue().SetAsInteger(1);
    check->MaxValue().Clear(bftSignedInt32);
    check->MaxValue().SetAsInteger(100);
    // The constraint was added to the session's table directly. The cursor checks against its own
    // copies of the definitions, which have to be rebuilt before it knows of the new one.
    cursor->InternalInitFieldDefs();
    // 0 and 101 lie just outside the limits and are refused with -8. 100 is the upper limit itself
    // and is accepted, so the range includes its ends. Of the three posts one adds a row, which
    // gives 2 with Anker.
    for (int32_t nr : {0, 101, 100}) {
        cursor->InternalInitRecord(buffer, true);
        TDIZVariant v(bftSignedInt32);
        v.SetAsInteger(nr);
        cursor->SetFieldValue(v, 0, true);
        TDIZVariant n;
        n.SetAsAnsiString("Kette");
        cursor->SetFieldValue(n, 1, true);
        cursor->InternalPost(true);
        EXPECT_EQ(cursor->FErrorCode, nr == 100 ? 0 : -8) << nr;
    }
    EXPECT_EQ(cursor->RecordCount(), 2);
    cursor->InternalFirst();
    cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext);
    cursor->InternalDelete();

    // Delete takes the record from the bookmark area.
    cursor->InternalFirst();
    cursor->GetRecordBuffer(TDIZGetRecordMode::grmNext);
    cursor->InternalDelete();
    EXPECT_EQ(cursor->FErrorCode, 0);
    EXPECT_EQ(cursor->RecordCount(), 0);
    // The table is empty now, so there is no record left to delete or update: -3 and -2 answer for
    // the two operations.
    cursor->InternalDelete();
    EXPECT_EQ(cursor->FErrorCode, -3);
    cursor->InternalPost(false);
    EXPECT_EQ(cursor->FErrorCode, -2);
    // On a temporary cursor the edit and the delete are refused as such. The table is still empty,
    // yet the delete gives -10 and not -3, so this check comes before the search for the record. A
    // cancel resets the code to 0.
    cursor->FTemporary = true;
    cursor->InternalEdit();
    EXPECT_EQ(cursor->FErrorCode, -9);
    cursor->InternalDelete();
    EXPECT_EQ(cursor->FErrorCode, -10);
    cursor->InternalCancel(false);
    EXPECT_EQ(cursor->FErrorCode, 0);
}

// Nr is not set by the test, so its value can only come from the post; Font gets its default from
// InternalInitRecord in insert mode.
TEST_F(Cursor, FakeWritesDefaultsAndAutoincValuesIntoTheSession)
{
    TDIZFieldDefs fields;
    TDIZFieldDef* nr = fields.AddCreated();
    nr->SetName("Nr");
    nr->SetFieldDefDataType(aftAutoInc, 0);
    TDIZFieldDef* font = fields.AddCreated();
    font->SetName("Font");
    font->SetFieldDefDataType(aftString, 10);
    TDIZVariant arial;
    arial.SetAsAnsiString("Arial");
    font->SetDefaultValue(arial);
    cursor = std::make_unique<TDIZFakeCursor>(session.get());
    cursor->FTableName = "Firma";
    cursor->CreateTable(fields, TDIZIndexDefs(), TDIZConstraintDefs());
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    cursor->FCurrentRecordBuffer = cursor->AllocateRecordBuffer();

    // Before the first insert the session holds no sequence value for the column, and asking for
    // one raises 30012 instead of answering 0.
    EXPECT_EQ(CodeOf([&] { cursor->LastAutoincValue(0); }), 30012);
    for (int i = 0; i < 2; ++i) {
        cursor->InternalInitRecord(cursor->FCurrentRecordBuffer, true);
        cursor->InternalPost(true);
        ASSERT_EQ(cursor->FErrorCode, 0);
    }
    // Two inserts number the rows 1 and 2. The session keeps just the latest value, so the count
    // of named objects stays at 1.
    EXPECT_EQ(cursor->LastAutoincValue(0), 2);
    TDIZVariant v;
    cursor->GetFieldValue(v, 1, true);
    EXPECT_EQ(v.AsAnsiString(), "Arial");
    // One sequence object per column, replaced on every insert.
    EXPECT_EQ(session->NamedObjectCount(), 1);

    // Deleting the table deletes the named objects of its columns.
    cursor->FreeRecordBuffer(cursor->FCurrentRecordBuffer);
    cursor->DeleteTable();
    EXPECT_EQ(session->NamedObjectCount(), 0);
    EXPECT_FALSE(session->TableExists("Firma"));
    EXPECT_EQ(MessageOf([&] { cursor->DeleteTable(); }), "Table 'Firma' not found - Native error: 20132");
}

// Uses two tables so that name conflicts have something to meet. The cursor's table name is
// changed on the way to one that does not exist, and from then on each operation on it must fail
// with its own code.
TEST_F(Cursor, FakeTableOperationsAndTheirErrors)
{
    cursor = OpenArticles();
    other = OpenArticles("Pos");
    cursor->FreeRecordBuffer(cursor->FCurrentRecordBuffer);
    // Pos exists and names are compared ignoring case, so "pos" is taken. For its own table a
    // cursor may change the case, but not pass the identical name.
    EXPECT_EQ(MessageOf([&] { cursor->RenameTable("pos"); }), "Table pos already exists - Native error: 30451");
    EXPECT_EQ(CodeOf([&] { cursor->RenameTable("Artikel"); }), 30452);
    cursor->RenameTable("ARTIKEL");  // only the case changes
    EXPECT_EQ(cursor->FTableName, "ARTIKEL");
    EXPECT_FALSE(cursor->FIsOpen);
    cursor->FTableName = "Fehlt";
    EXPECT_EQ(CodeOf([&] { cursor->EmptyTable(); }), 20133);
    EXPECT_EQ(CodeOf([&] { cursor->RenameTable("X"); }), 20134);
    EXPECT_EQ(MessageOf([&] { cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr); }),
              "Table not found, table name = Fehlt - Native error: 10028");
    EXPECT_EQ(CodeOf([&] { cursor->LockTableData(); }), 10260);
    EXPECT_EQ(CodeOf([&] { cursor->UnlockTableData(); }), 10261);
    EXPECT_EQ(CodeOf([&] { cursor->LockTable(TDIZLockType::ltS, 1, 0, false); }), 20221);
    EXPECT_EQ(CodeOf([&] { cursor->UnlockTable(TDIZLockType::ltS, false); }), 20222);

    // Design mode creates a missing in-memory table, and closing deletes it.
    cursor->FIsDesignMode = true;
    cursor->FInMemory = true;
    // Outside design mode the same call raised 10028 a few steps earlier. Now the missing table is
    // created from the field definitions of the other cursor; indexes and constraints may be null.
    cursor->OpenTableByFieldDefs(&other->FieldDefs(), nullptr, nullptr);
    EXPECT_TRUE(cursor->FIsOpen);
    EXPECT_EQ(cursor->FieldDefs().Count(), 3);
    EXPECT_TRUE(session->TableExists("Fehlt"));
    cursor->CloseTable();
    EXPECT_FALSE(session->TableExists("Fehlt"));

    // Indexes.
    TDIZIndexDef byNr;
    byNr.SetName("IdxNr");
    byNr.SetColumnCount(1);
    byNr.GetColumn(0).FieldName = "Nr";
    other->AddIndex(byNr);
    EXPECT_EQ(other->IndexDefs().Count(), 2);
    EXPECT_EQ(MessageOf([&] { other->AddIndex(byNr); }),
              "Cannot create index 'IdxNr'. Index already exists - Native error: 20022");
    other->DeleteIndex("idxnr");
    EXPECT_EQ(MessageOf([&] { other->DeleteIndex("IdxNr"); }),
              "Cannot delete index 'IdxNr'. Index not found - Native error: 20021");

    auto names = List({"Preis"}), asc = List({"DESC"}), cs = List({""});
    EXPECT_FALSE(other->IndexExists(*names, *asc, *cs));
    bool created = false;
    std::string name = other->FindOrCreateIndex(*names, *asc, *cs, created);
    EXPECT_TRUE(created);
    EXPECT_TRUE(IsTemporaryIndexName(name));
    EXPECT_TRUE(other->IndexDefs().GetIndexDefByName(name)->Temporary());
    // The second search matches the index the first one made, returns the same name and sets
    // created back to false. Without this reuse every sort request would add another temporary
    // index.
    EXPECT_EQ(other->FindOrCreateIndex(*names, *asc, *cs, created), name);
    EXPECT_FALSE(created);
    // Another session does not see the temporary index.
    session->FSessionID = 2;
    EXPECT_FALSE(other->IndexExists(*names, *asc, *cs));
    // Deletes the permanent IdxName and also the temporary index, although that belongs to session
    // 1 and the session's id is now 2.
    other->DeleteAllIndexes();
    EXPECT_EQ(other->IndexDefs().Count(), 0);

    // A visible field's alias is replaced by the table field's name.
    auto fields = List({"Name"}), aliases = List({"Bezeichnung"});
    other->ApplyProjection(*fields, *aliases);
    auto byAlias = List({"Bezeichnung"}), empty = List({""});
    // The list is changed in place: the caller finds the table field's name Name where its alias
    // stood. A caller that needs the alias later must keep a copy.
    other->FindOrCreateIndex(*byAlias, *empty, *empty, created);
    EXPECT_EQ((*byAlias)[0], "Name");

    EXPECT_EQ(CodeOf([&] { other->ActivateFilters("Nr > 1", false, false); }), 30035);
}

// Rows are restored to their state at StartTransaction. Commit and Rollback both need an open
// transaction and raise 20229 without one.
TEST_F(Cursor, FakeTransactionsRollBackTheRows)
{
    cursor = OpenArticles();
    Insert(*cursor, 1, "Anker", 1);
    EXPECT_EQ(MessageOf([&] { session->Commit(true); }),
              "Database is not within a transaction. Cannot perform operation - Native error: 20229");
    EXPECT_EQ(CodeOf([&] { session->Rollback(); }), 20229);
    EXPECT_FALSE(session->InTransaction());

    session->StartTransaction();
    cursor->BeginBatchUpdate();
    // The call is ignored and raises nothing, so code that batches its updates can run unchanged
    // inside a transaction.
    EXPECT_FALSE(cursor->InBatchUpdate());  // not inside a transaction
    Insert(*cursor, 2, "Bolzen", 2);
    session->Rollback();
    EXPECT_FALSE(session->InTransaction());
    EXPECT_EQ(cursor->RecordCount(), 1);
    session->StartTransaction();
    Insert(*cursor, 3, "Dübel", 3);
    session->Commit(true);
    // One flush in total: neither the refused commit nor the rollback counts. The two rows left
    // are Anker and Dübel, as Bolzen went with the rollback.
    EXPECT_EQ(session->FlushCount, 1);
    EXPECT_EQ(cursor->RecordCount(), 2);

    cursor->BeginBatchUpdate();
    EXPECT_TRUE(cursor->InBatchUpdate());
    cursor->EndBatchUpdate();
    EXPECT_FALSE(cursor->InBatchUpdate());
}

// SetObject takes ownership. An object with the same identity is deleted and the new one goes to
// the end of the list, so pointers to the old object must not be used after that.
TEST_F(Cursor, SessionRegistryReplacesByIdentityAndOwnsItsObjects)
{
    TDIZFakeSession s;
    auto* first = new TDIZSessionNamedObjectSequenceValue(5, 10);
    s.SetObject(first);
    s.SetObject(new TDIZSessionNamedObject("Zähler"));
    s.SetObject(new TDIZSessionNamedObjectSequenceValue(6, 1));
    // The same id again: the old object goes, the new one is appended.
    auto* second = new TDIZSessionNamedObjectSequenceValue(5, 11);
    s.SetObject(second);
    ASSERT_EQ(s.NamedObjectCount(), 3);
    // The remaining order is Zähler, id 6 and then the replacement for id 5 at position 2; it does
    // not take over the old place.
    EXPECT_EQ(s.NamedObject(2), second);
    EXPECT_EQ(s.GetObjectByID(5), second);
    // Registering a registered object again keeps it (no use after free).
    s.SetObject(second);
    EXPECT_EQ(s.NamedObjectCount(), 3);
    EXPECT_EQ(static_cast<TDIZSessionNamedObjectSequenceValue*>(s.GetObjectByID(5))->Value(), 11);
    // Without an id the name decides, ignoring case.
    auto* renamed = new TDIZSessionNamedObject("ZÄHLER");
    // The name matches through its umlaut too, so the comparison folds more than the ASCII
    // letters. The count stays at 3 because the old Zähler is replaced.
    s.SetObject(renamed);
    EXPECT_EQ(s.NamedObjectCount(), 3);
    EXPECT_EQ(s.GetObjectByName("zähler"), renamed);
    EXPECT_EQ(s.GetObjectByName("nope"), nullptr);
    // Deleting an unknown id does nothing and raises nothing.
    s.DeleteObject(99);
    EXPECT_EQ(s.NamedObjectCount(), 3);
    s.DeleteObject(6);
    EXPECT_EQ(s.GetObjectByID(6), nullptr);
    EXPECT_EQ(s.NamedObjectCount(), 2);
    // Names are cut to 255 characters. An object made from a name alone has the id -1, which marks
    // it as one to be identified by its name.
    EXPECT_EQ(TDIZSessionNamedObject(std::string(300, 'n')).Name().size(), 255u);
    EXPECT_EQ(TDIZSessionNamedObject(7).ObjectID(), 7);
    EXPECT_EQ(TDIZSessionNamedObject("x").ObjectID(), -1);
}

}  // namespace
