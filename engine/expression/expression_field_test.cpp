// Column references read from a cursor's record buffers: null flags, text
// columns through their BLOB stream, fields shown under a projection, and
// the binding errors.
#include "engine/base/cursor.h"
#include "engine/base/errors.h"
#include "engine/base/metadata.h"
#include "engine/base/testsupport/fake_cursor.h"
#include "engine/codec/engine_streams.h"
#include "engine/expression/expression.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace engine {
namespace {

using enum TDIZAdvancedFieldType;
using enum TDIZBaseFieldType;

// Turns a throw into one comparable string: the native code, a space, then the message cut before
// " - Native". If that marker is absent, find returns npos and substr keeps the whole message. A
// call that doesn't throw yields "", so a comparison with an expected error text fails. Exceptions
// of other types pass through to the test framework.
template <typename F> std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return std::to_string(e.NativeError) + " " + e.Message().substr(0, e.Message().find(" - Native"));
    }
    return "";
}

// A memo's text is "memo of <Nr>" of the record in the cursor's current
// buffer at the moment the stream is opened.
class MemoCursor : public TDIZFakeCursor {
public:
    using TDIZFakeCursor::TDIZFakeCursor;
    // The number comes from FCurrentRecordBuffer, not from an argument, so the caller must make
    // its own record current before opening the stream. The returned pointer stays owned by Stream
    // and is valid until InternalCloseBLOB or the next open.
    TDIZStream* InternalCreateBlobStream(bool, bool, int32_t fieldNo, TDIZBLOBOpenMode, bool) override
    {
        int32_t nr;
        std::memcpy(&nr, FCurrentRecordBuffer + FieldDefs().GetFieldDef(0)->MemoryOffset(), 4);
        OpenedField = fieldNo;
        Stream = std::make_unique<TDIZMemoryStream>();
        const std::string text = "memo of " + std::to_string(nr);
        Stream->Write(text.data(), static_cast<int64_t>(text.size()));
        return Stream.get();
    }
    void InternalCloseBLOB(int32_t fieldNo) override
    {
        // The close must name the field that was opened last. Closed counts the calls, so a test
        // can tell that a stream was released exactly once.
        EXPECT_EQ(fieldNo, OpenedField);
        Stream.reset();
        ++Closed;
    }
    std::unique_ptr<TDIZMemoryStream> Stream;
    int32_t OpenedField = -1;
    int Closed = 0;
};

// Each test gets a fresh table "T" and one prepared record with Nr = 7. That record is kept apart
// from the cursor's current buffer, so a node has to read the buffer it was handed to see the 7.
class FieldReference : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_unique<TDIZFakeSession>();
        TDIZFieldDefs fields;
        // The order here fixes the field numbers the tests rely on: Nr is 0, Name is 1 and Notiz
        // is 2.
        for (auto [name, type, size] :
             {std::tuple {"Nr", aftInteger, 0}, std::tuple {"Name", aftString, 20}, std::tuple {"Notiz", aftMemo, 0}}) {
            TDIZFieldDef* def = fields.AddCreated();
            def->SetName(name);
            def->SetFieldDefDataType(type, size);
        }
        cursor = std::make_unique<MemoCursor>(session.get());
        cursor->FTableName = "T";
        cursor->CreateTable(fields, TDIZIndexDefs(), TDIZConstraintDefs());
        cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        // The current buffer gets no values here. A memo stream opened on it instead of on the
        // record would have no reason to give "memo of 7".
        cursor->FCurrentRecordBuffer = cursor->AllocateRecordBuffer();
        record = cursor->AllocateRecordBuffer();
        cursor->InternalInitRecord(record, false);
        const int32_t nr = 7;
        std::memcpy(record + cursor->FieldDefs().GetFieldDef(0)->MemoryOffset(), &nr, 4);
        // The value and its null flag are stored separately, so writing the 7 isn't enough: the
        // flag must be cleared too for the field to read as a value.
        SetRecordFieldNull(record, 0, false);
    }
    void TearDown() override
    {
        // Both buffers go back through the cursor that allocated them, so this must come before
        // the cursor is reset. The session goes last because the cursor was built on a raw pointer
        // to it.
        cursor->FreeRecordBuffer(record);
        cursor->FreeRecordBuffer(cursor->FCurrentRecordBuffer);
        cursor.reset();
        session.reset();
    }

    std::unique_ptr<TDIZFakeSession> session;
    std::unique_ptr<MemoCursor> cursor;
    uint8_t* record = nullptr;
};

TEST_F(FieldReference, ReadsTheRecordBuffer)
{
    // The column was defined as "Nr", so finding it as "NR" shows that the lookup ignores case.
    TDIZExprNodeField nr(cursor.get(), "NR", "");
    EXPECT_EQ(nr.FFieldNo, 0);
    EXPECT_EQ(nr.GetDataType(), aftInteger);
    nr.AssignCursorBuffer(record, false);
    EXPECT_EQ(nr.GetDataValue().AsInteger(), 7);
    // The null flag decides, whatever the bytes hold.
    SetRecordFieldNull(record, 0, true);
    EXPECT_TRUE(nr.GetDataValue().IsNull());

    // A column of the outer query ignores the buffers of the inner one.
    nr.FGetFromParent = true;
    nr.AssignCursorBuffer(nullptr, false);
    EXPECT_EQ(nr.LRecordBuffer, record);
    // With the second argument true, the buffer is taken even by an outer column, and a null
    // pointer replaces the record.
    nr.AssignCursorBuffer(nullptr, true);
    EXPECT_EQ(nr.LRecordBuffer, nullptr);
}

TEST_F(FieldReference, TextColumnsThroughTheirStream)
{
    SetRecordFieldNull(record, 2, false);
    TDIZExprNodeField memo(cursor.get(), "Notiz", "");
    memo.AssignCursorBuffer(record, false);
    // Reading the memo has to make the record current for a while. The pointer is kept so the test
    // can check that the earlier buffer is restored afterwards.
    uint8_t* const current = cursor->FCurrentRecordBuffer;
    EXPECT_EQ(memo.GetDataValue().AsAnsiString(), "memo of 7");
    EXPECT_EQ(cursor->FCurrentRecordBuffer, current);  // put back
    EXPECT_EQ(cursor->OpenedField, 2);
    EXPECT_EQ(cursor->Closed, 1);

    TDIZExpression like;
    // The same stream path, now reached through a parsed filter: '%of 7' matches because the text
    // built for this record, "memo of 7", ends that way.
    like.ParseForFilter(cursor.get(), "Notiz LIKE '%of 7'", false, false);
    like.AssignCursorBuffer(record, false);
    EXPECT_TRUE(like.GetResult());
}

TEST_F(FieldReference, FieldsShownUnderAProjection)
{
    rtl::TStringList names, aliases;
    names.Add("Nr");
    aliases.Add("Nummer");
    cursor->ApplyProjection(names, aliases);
    TDIZExprNodeField shown(cursor.get(), "Nummer", "");
    // The alias resolves to number 0, the field's place in the table, so the value is still read
    // at the offset of Nr.
    EXPECT_EQ(shown.FFieldNo, 0);
    shown.AssignCursorBuffer(record, false);
    EXPECT_EQ(shown.GetDataValue().AsInteger(), 7);
}

TEST_F(FieldReference, BindingErrors)
{
    // With a cursor given, the name is looked up in the constructor, so the node is built inside
    // the lambda for the throw to be caught.
    EXPECT_EQ(ErrorOf([&] { TDIZExprNodeField f(cursor.get(), "Ort", ""); }), "30115 Field 'Ort' not found");
    // Without a cursor the constructor doesn't throw. The errors come later, from whichever call
    // first needs the binding, and each call has its own code.
    TDIZExprNodeField unbound(nullptr, "Nr", "");
    EXPECT_EQ(ErrorOf([&] { unbound.AssignCursor(nullptr, nullptr, nullptr); }), "30202 Value is Null");
    EXPECT_EQ(ErrorOf([&] { unbound.GetDataValue(); }), "30196 Dataset and AO not assigned");
    EXPECT_EQ(ErrorOf([&] { unbound.GetDataType(); }), "30284 Cannot determine expression type");
    // An AND node with no operands has nothing to take a type from. Its message equals that of the
    // unbound field, so only the code, 30283 against 30284, tells them apart.
    TDIZExprNodeBoolean empty(TDIZDataOperator::doAND, true, false);
    EXPECT_EQ(ErrorOf([&] { empty.GetDataType(); }), "30283 Cannot determine expression type");
    // Nothing was parsed into this expression, so it has no root node to evaluate or to ask for a
    // field.
    TDIZExpression e;
    EXPECT_EQ(ErrorOf([&] { e.GetResult(); }), "30110 Value is Null");
    std::string table, field;
    EXPECT_EQ(ErrorOf([&] { e.GetFieldInfo(table, field); }), "30198 Node is not a field");
}

}  // namespace
}  // namespace engine
