// The metadata stream forms against byte fixtures built from the layouts
// (testdata/metadata/make_fixtures.py): exact bytes, round trips, a cut
// after every byte in reading and writing, and damaged inputs.
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace engine;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;

namespace {

// A file that cannot be opened records a failure without ending the test and yields an empty
// vector, so the comparison that follows fails too. Binary mode keeps the platform from
// translating line-end bytes, which would shift the offsets the tests rely on.
std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/metadata/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One entry of a form's layout: the bytes from Offset up to, but not including, Offset + Length
// are one transfer. WriteCode and ReadCode are the native errors expected when that transfer comes
// up short.
struct StreamItem {
    size_t Offset;
    size_t Length;
    int32_t WriteCode;
    int32_t ReadCode;
};

// Parses four whitespace-separated numbers per item and stops at the first incomplete group,
// normally the end of the file. A missing file gives an empty list without a failure here, so a
// caller has to check for emptiness before it uses ItemAt.
std::vector<StreamItem> ReadItems(const std::string& name)
{
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/metadata/" + name + ".items");
    std::vector<StreamItem> items;
    StreamItem item {};
    while (in >> item.Offset >> item.Length >> item.WriteCode >> item.ReadCode)
        items.push_back(item);
    return items;
}

// The item a transfer cut after `cut` bytes fails in.
const StreamItem& ItemAt(const std::vector<StreamItem>& items, size_t cut)
{
    // With `cut` bytes present, the byte at offset `cut` is the first one missing, so the item
    // covering that offset is the one that fails. For items at 0 (length 1) and 1 (length 4), a
    // cut of 1 leaves the first whole and lands in the second. Items of length 0 transfer nothing
    // and cannot be cut.
    for (const StreamItem& item : items)
        if (item.Length > 0 && cut >= item.Offset && cut < item.Offset + item.Length)
            return item;
    ADD_FAILURE() << "no item at " << cut;
    // Reached after a recorded failure, just to have a reference to return. It needs a non-empty
    // list, and the result points into the caller's vector, which must outlive it.
    return items.front();
}

// A memory stream that takes at most `limit` bytes.
class ShortWriteStream : public rtl::TMemoryStream {
public:
    explicit ShortWriteStream(int64_t limit) : FLimit(limit) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // The room is measured from the current position, so the limit applies to the stream as a
        // whole and not to one call. With a limit of 10 and the position at 8, a write of 4 is
        // passed on as 2; once the limit is reached the room stays at 0 rather than going
        // negative.
        int64_t room = std::max<int64_t>(0, FLimit - Position());
        return rtl::TMemoryStream::Write(buffer, std::min(count, room));
    }

private:
    int64_t FLimit;
};

// Copies the first `count` bytes, which must not exceed the size of `bytes`. A count of 0 gives an
// empty stream, the case of a cut before the first byte.
std::unique_ptr<rtl::TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes, size_t count)
{
    auto stream = std::make_unique<rtl::TMemoryStream>();
    if (count > 0)
        stream->Write(bytes.data(), static_cast<int64_t>(count));
    // Writing left the position at the end; without the rewind the first read would find nothing.
    stream->SetPosition(0);
    return stream;
}

// Takes the whole content whatever the position, so it can be called straight after writing,
// without a rewind.
std::vector<uint8_t> BytesOf(rtl::TMemoryStream& stream)
{
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

// Turns the outcome of a call into a number that can be compared: the native error of an
// EDIZException, or 0 when nothing was raised. Exceptions of unrelated types are not caught and
// end the test as a failure.
template <typename F> int32_t CodeOf(F&& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

// Gives each test its own engine memory manager, created before the body runs. Definitions belong
// in the test body as locals: those are gone when TearDown runs, whereas members of the fixture
// class would still be alive and could hold engine memory.
class MetadataStream : public ::testing::Test {
protected:
    void SetUp() override { CreateEngineMemoryManager(); }
    void TearDown() override
    {
        // The total has to be read before the manager is freed. Because it must be back to 0, the
        // tests that provoke failing reads and writes also prove that partly built definitions
        // release what they took.
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
    }
};

// The definitions the fixtures were built from.

void FillIntegerField(TDIZFieldDef& def)
{
    def.SetName("A");
    def.SetObjectID(5);
    // Setting the column type also sets the storage type and the data sizes. A definition without
    // a type is refused when written, so every field builder here makes this call.
    def.SetFieldDefDataType(aftInteger, 0);
}

void FillBlobField(TDIZFieldDef& def)
{
    def.SetName("B");
    def.SetObjectID(6);
    def.SetFieldDefDataType(aftBlob, 0);
    def.SetBLOBCompressionAlgorithm(TDIZCompressionAlgorithm::acaZLIB);
    def.SetBLOBCompressionMode(6);
    def.SetBLOBBlockSize(102400);
}

// What is not set here keeps the values of a new definition and is part of the expected bytes as
// well, such as root page -1 and a non-primary index.
void FillIndexIX(TDIZIndexDef& def)
{
    def.SetName("IX");
    def.SetObjectID(3);
    def.SetUnique(true);
    // The columns must exist before GetColumn is used, which raises EListError for a number out of
    // range. A new column starts with MaxIndexedSize 0, hence the explicit 20 below.
    def.SetColumnCount(1);
    def.GetColumn(0).FieldName = "A";
    def.GetColumn(0).CaseInsensitive = true;
    def.GetColumn(0).MaxIndexedSize = 20;
}

// The three columns cover a string with a text default, a BLOB type with its own block size, and
// an autoincrement column with every sequence setting changed from its default. The pointers stay
// owned by `defs`; record offsets are left uncomputed because the stream form does not hold them.
void FillFieldDefs(TDIZFieldDefs& defs)
{
    TDIZFieldDef* name = defs.AddCreated();
    name->SetName("Name");
    name->SetObjectID(1);
    name->SetFieldDefDataType(aftString, 20);
    TDIZVariant arial;
    arial.SetAsAnsiString("Arial");
    name->SetDefaultValue(arial);
    TDIZFieldDef* memo = defs.AddCreated();
    memo->SetName("Notiz");
    memo->SetObjectID(2);
    memo->SetFieldDefDataType(aftMemo, 0);
    memo->SetBLOBBlockSize(4096);
    TDIZFieldDef* nr = defs.AddCreated();
    nr->SetName("Nr");
    nr->SetObjectID(3);
    nr->SetFieldDefDataType(aftAutoIncInteger, 0);
    nr->SetAutoincIncrement(2);
    nr->SetAutoincInitialValue(100);
    // A negative bound shows that the 64-bit sequence values keep their sign through the stream.
    nr->SetAutoincMinValue(-5);
    nr->SetAutoincMaxValue(1000);
    nr->SetAutoincCycled(true);
    TDIZVariant seven(bftSignedInt32);
    seven.SetAsInteger(7);
    nr->SetDefaultValue(seven);
}

void FillIndexDefs(TDIZIndexDefs& defs)
{
    TDIZIndexDef* pk = defs.AddCreated();
    pk->SetName("PK");
    pk->SetObjectID(1);
    pk->SetUnique(true);
    pk->SetPrimary(true);
    pk->SetRootPageNo(17);
    pk->SetColumnCount(1);
    // The values follow the member order of TDIZIndexColumn: name, descending, case-insensitive,
    // indexed size. Reordering that struct would silently swap the two flags here.
    pk->GetColumn(0) = {"Nr", false, false, 20};
    // A temporary index between the two never reaches the stream.
    TDIZIndexDef* temp = defs.AddCreated();
    temp->SetName("TEMPORARY_INDEX_1");
    temp->SetTemporary(true);
    temp->SetSessionID(4);
    temp->SetColumnCount(1);
    temp->GetColumn(0) = {"Name", false, false, 20};
    // Third in this collection but second in the stream, so after reading it is found at index 1
    // and the count is 2.
    TDIZIndexDef* name = defs.AddCreated();
    name->SetName("IdxName");
    name->SetObjectID(2);
    name->SetColumnCount(2);
    name->GetColumn(0) = {"Name", true, true, 30};
    name->GetColumn(1) = {"Nr", false, false, 20};
}

// One definition of each constraint kind, so that each of the known type tags appears in the
// fixture. The order matters to the tests: they look up the constraints by position and patch
// bytes at offsets counted from the primary key at the front.
void FillConstraintDefs(TDIZConstraintDefs& defs)
{
    TDIZConstraintDefPrimary* pk = defs.AddPK();
    pk->SetName("C_PK$Nr");
    pk->SetObjectID(11);
    pk->SetTableObjectID(40);
    pk->SetTableName("Artikel");
    pk->SetIndexName("PK");
    pk->SetIndexObjectID(1);
    pk->Columns().push_back({"Nr", 3});
    TDIZConstraintDefUnique* unique = defs.AddUnique();
    unique->SetName("C_Unique$Name$Nr");
    unique->SetObjectID(12);
    unique->SetTableSchemaName("dbo");
    unique->SetTableObjectID(40);
    unique->SetTableName("Artikel");
    unique->SetIndexName("IdxName");
    unique->SetIndexObjectID(2);
    unique->Columns().push_back({"Name", 1});
    unique->Columns().push_back({"Nr", 3});
    TDIZConstraintDefNotNull* notNull = defs.AddNotNull();
    notNull->SetName("NN_Name");
    notNull->SetObjectID(13);
    notNull->SetTableSchemaObjectID(-1);
    notNull->SetTableObjectID(40);
    notNull->SetColumnObjectID(1);
    // The third argument goes to the definition's own SchemaName, which is not stored. The table
    // schema name in the stream is a separate property and stays empty here.
    notNull->SetNames("Name", "Artikel", "");
    TDIZConstraintDefCheck* check = defs.AddCheck();
    check->SetName("CK_Nr");
    check->SetObjectID(14);
    check->SetTableSchemaObjectID(-1);
    check->SetTableObjectID(40);
    check->SetColumnObjectID(3);
    check->SetNames("Nr", "Artikel", "");
    // Clear gives the bound a type and leaves it null, so the value has to be set afterwards. The
    // upper bound below is only cleared: a null that still has a type, which must come back as
    // null.
    check->MinValue().Clear(bftSignedInt32);
    check->MinValue().SetAsInteger(1);
    check->MaxValue().Clear(bftSignedInt32);
}

void FillNotNull254(TDIZConstraintDefNotNull& def)
{
    def.SetName("NN");
    def.SetTableSchemaObjectID(0);
    def.SetTableObjectID(0);
    def.SetColumnObjectID(0);
    // 254 bytes is the longest name the form can hold: its count of L + 1 is then 255, the largest
    // value of one byte.
    def.SetNames(std::string(254, 'x'), "T", "");
}

// One stream form: how to build what the fixture holds, and how to read
// and write it.
struct Form {
    // Name without extension: ".bin" is added for the bytes and ".items" for the layout. The
    // damage cases also pick their form by this name.
    std::string Fixture;
    std::function<void(rtl::TStream&)> Save;  // builds and writes
    std::function<void(rtl::TStream&)> Load;  // reads into a fresh object
};

// Binds one definition type and its fill function into a Form. Each call of Save or Load works on
// a new local object, so no state passes from one cut to the next and the object is destroyed even
// when the transfer raises.
template <typename T> Form MakeForm(std::string fixture, void (*fill)(T&))
{
    return {fixture,
            [fill](rtl::TStream& s) {
                T object;
                fill(object);
                object.SaveToStream(s);
            },
            [](rtl::TStream& s) {
                T object;
                object.LoadFromStream(s);
            }};
}

std::vector<Form> AllForms()
{
    return {
        MakeForm<TDIZFieldDef>("field_integer", FillIntegerField),
        MakeForm<TDIZFieldDef>("field_blob", FillBlobField),
        MakeForm<TDIZIndexDef>("index_ix", FillIndexIX),
        MakeForm<TDIZFieldDefs>("field_defs", FillFieldDefs),
        MakeForm<TDIZIndexDefs>("index_defs", FillIndexDefs),
        MakeForm<TDIZConstraintDefs>("constraint_defs", FillConstraintDefs),
        MakeForm<TDIZConstraintDefNotNull>("not_null_254", FillNotNull254),
    };
}

// Compares with bytes made independently of the C++ code. A round trip alone would miss a mistake
// that the reader and the writer share.
TEST_F(MetadataStream, EveryFormWritesExactlyTheFixtureBytes)
{
    for (const Form& form : AllForms()) {
        SCOPED_TRACE(form.Fixture);
        rtl::TMemoryStream out;
        form.Save(out);
        EXPECT_EQ(BytesOf(out), ReadFixture(form.Fixture + ".bin"));
    }
}

TEST_F(MetadataStream, EveryFormReadsItsFixtureAndWritesItBackUnchanged)
{
    // A generic lambda, because fields, indexes and constraints are loaded and saved by the same
    // calls on different types. The objects are declared outside it so that their properties can
    // be checked afterwards.
    auto roundTrip = [](auto& object, const std::string& fixture) {
        std::vector<uint8_t> bytes = ReadFixture(fixture + ".bin");
        auto in = StreamOf(bytes, bytes.size());
        object.LoadFromStream(*in);
        // The reader must use up the stream exactly. Stopping early would go unnoticed for a
        // single definition but would misplace every later one in a collection.
        EXPECT_EQ(in->Position(), in->Size()) << fixture;
        rtl::TMemoryStream out;
        object.SaveToStream(out);
        EXPECT_EQ(BytesOf(out), bytes) << fixture;
    };
    TDIZFieldDef integer, blob;
    roundTrip(integer, "field_integer");
    roundTrip(blob, "field_blob");
    TDIZIndexDef ix;
    roundTrip(ix, "index_ix");
    TDIZFieldDefs fields;
    roundTrip(fields, "field_defs");
    TDIZIndexDefs indexes;
    roundTrip(indexes, "index_defs");
    TDIZConstraintDefs constraints;
    roundTrip(constraints, "constraint_defs");
    TDIZConstraintDefNotNull notNull;
    roundTrip(notNull, "not_null_254");

    // What was read, checked through the properties.
    EXPECT_EQ(integer.Name(), "A");
    EXPECT_EQ(integer.ObjectID(), 5);
    // The data sizes are not in the stream and are worked out again from the type and field size.
    // The same goes for the BLOB sizes below, 10 in memory and 6 on disk.
    EXPECT_EQ(integer.MemoryDataSize(), 4);
    EXPECT_EQ(blob.BLOBCompressionAlgorithm(), TDIZCompressionAlgorithm::acaZLIB);
    EXPECT_EQ(blob.BLOBCompressionMode(), 6);
    EXPECT_EQ(blob.MemoryDataSize(), 10);
    EXPECT_EQ(blob.DiskDataSize(), 6);
    EXPECT_TRUE(ix.Unique());
    EXPECT_FALSE(ix.Temporary());
    EXPECT_TRUE(ix.GetColumn(0).CaseInsensitive);
    ASSERT_EQ(fields.Count(), 3);
    EXPECT_EQ(fields.LoadedItemCount(), 3);
    EXPECT_EQ(fields.GetFieldDef(0)->DefaultValue().AsAnsiString(), "Arial");
    // 20 declared characters plus the ending zero.
    EXPECT_EQ(fields.GetFieldDef(0)->MemoryDataSize(), 21);
    EXPECT_EQ(fields.GetFieldDef(1)->BLOBBlockSize(), 4096);
    EXPECT_EQ(fields.GetFieldDef(2)->AutoincMinValue(), -5);
    EXPECT_TRUE(fields.GetFieldDef(2)->AutoincCycled());
    EXPECT_EQ(fields.GetFieldDef(2)->DefaultValue().AsInteger(), 7);
    ASSERT_EQ(indexes.Count(), 2);
    EXPECT_EQ(indexes.GetIndexDef(1)->Name(), "IdxName");
    EXPECT_TRUE(indexes.GetIndexDef(1)->GetColumn(0).Descending);
    EXPECT_EQ(indexes.GetIndexDef(0)->RootPageNo(), 17);
    ASSERT_EQ(constraints.Count(), 4);
    EXPECT_EQ(constraints.GetConstraintDef(0)->ConstraintType(), TDIZConstraintType::ctPK);
    // GetConstraintDef returns the common base, so the dynamic cast both reaches the kind's own
    // properties and proves that the tag created the right class.
    auto* unique = dynamic_cast<TDIZConstraintDefUnique*>(constraints.GetConstraintDef(1));
    ASSERT_NE(unique, nullptr);
    EXPECT_EQ(unique->TableSchemaName(), "dbo");
    ASSERT_EQ(unique->Columns().size(), 2u);
    EXPECT_EQ(unique->Columns()[1].ColumnName, "Nr");
    EXPECT_EQ(unique->Columns()[1].ColumnObjectID, 3);
    auto* check = dynamic_cast<TDIZConstraintDefCheck*>(constraints.GetConstraintDef(3));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->ColumnName(), "Nr");
    EXPECT_EQ(check->MinValue().AsInteger(), 1);
    EXPECT_TRUE(check->MaxValue().IsNull());
    EXPECT_EQ(notNull.ColumnName(), std::string(254, 'x'));
}

// Tries each length from 0 up to one byte short of the whole form, so there is always a missing
// byte and every transfer has to fail. Reading and writing share the layout but report different
// codes.
TEST_F(MetadataStream, ACutAfterAnyByteRaisesTheCodeOfTheItemItFallsIn)
{
    for (const Form& form : AllForms()) {
        SCOPED_TRACE(form.Fixture);
        std::vector<uint8_t> bytes = ReadFixture(form.Fixture + ".bin");
        std::vector<StreamItem> items = ReadItems(form.Fixture);
        // ItemAt falls back to the first item, so an empty layout must stop the test here.
        ASSERT_FALSE(items.empty());
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            const StreamItem& item = ItemAt(items, cut);
            auto in = StreamOf(bytes, cut);
            EXPECT_EQ(CodeOf([&] { form.Load(*in); }), item.ReadCode);
            ShortWriteStream out(static_cast<int64_t>(cut));
            EXPECT_EQ(CodeOf([&] { form.Save(out); }), item.WriteCode);
        }
    }
}

// Damaged inputs: a fixture with bytes replaced at an offset.
struct Damage {
    const char* What;
    std::string Fixture;
    size_t Offset;
    std::vector<uint8_t> Bytes;
    int32_t Code;
};

// Copies the value as it lies in memory, which is the stream's byte order on a little-endian host.
// Le32(-1) gives four bytes of 0xFF, and Le32(100000) gives A0 86 01 00.
std::vector<uint8_t> Le32(int32_t v)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Two kinds of damage are told apart by the code. A value out of range fails at its own item: a
// field count of -1 gives 10159. A count that is merely too large is accepted, and reading goes on
// until an item is missing or invalid: with 0x7FFFFFFF fields the three real ones are read, then
// the fourth fails at its first item with 10166.
TEST_F(MetadataStream, DamagedCountsSizesAndTypesRaiseTheirReadCodesWithoutOverrun)
{
    // Offsets in the fixtures: field_integer: base type 6, advanced type 7,
    // size 8, default value 45.  field_blob: algorithm 12, block size 14.
    // index_ix: index type 7, column count 10, MaxIndexedSize 22.
    // field_defs / index_defs / constraint_defs: count 0.
    // constraint_defs: PK definition from 5 (name "C_PK$Nr"): schema name
    // count at 5 + 8 + 4 + 12 = 29, its length byte at 33; column count of
    // the PK at 29 + 5 + 12 + 7 = 53.  not_null_254: schema name count at
    // 19, its length byte at 20, column name count at 24.
    const std::vector<Damage> cases = {
        {"unknown base type", "field_integer", 6, {200}, 10187},
        {"base type without a value size", "field_integer", 6, {0}, 10187},
        {"BFile base type", "field_integer", 6, {25}, 10187},
        {"unknown advanced type", "field_integer", 7, {99}, 10188},
        {"negative field size", "field_integer", 8, Le32(-1), 10189},
        {"field size beyond 32-bit value sizes", "field_integer", 8, Le32(0x7FFFFFFF), 10189},
        {"unknown default value type", "field_integer", 45, {77}, 10183},
        {"unknown compression", "field_blob", 12, {9}, 10192},
        {"zero block size", "field_blob", 14, Le32(0), 10194},
        {"negative block size", "field_blob", 14, Le32(-100), 10194},
        {"unknown index type", "index_ix", 7, {5}, 10349},
        {"negative column count", "index_ix", 10, Le32(-1), 10352},
        {"huge column count", "index_ix", 10, Le32(0x7FFFFFFF), 10358},
        {"negative indexed size", "index_ix", 22, Le32(-20), 20168},
        {"negative field count", "field_defs", 0, Le32(-1), 10159},
        {"huge field count", "field_defs", 0, Le32(0x7FFFFFFF), 10166},
        {"huge index count", "index_defs", 0, Le32(1 << 30), 10166},
        {"negative constraint count", "constraint_defs", 0, Le32(-7), 10159},
        {"huge constraint count", "constraint_defs", 0, Le32(0x7FFFFFFF), 10220},
        {"unknown constraint tag", "constraint_defs", 4, {1}, 30316},
        {"string count 0", "constraint_defs", 29, Le32(0), 30305},
        {"negative string count", "constraint_defs", 29, Le32(-5), 30305},
        {"string count beyond a short string", "constraint_defs", 29, Le32(100000), 30305},
        {"length byte beyond the count", "constraint_defs", 33, {40}, 30306},
        {"negative key column count", "constraint_defs", 53, Le32(-3), 30309},
        // The next definition's bytes, read as a second key column, give a
        // name count out of range.
        {"huge key column count", "constraint_defs", 53, Le32(0x7FFFFFFF), 30311},
        {"byte count 0", "not_null_254", 19, {0}, 10252},
        {"length byte beyond the byte count", "not_null_254", 20, {1}, 10253},
        {"column length byte beyond its byte count", "not_null_254", 24, {10}, 10257},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<uint8_t> bytes = ReadFixture(c.Fixture + ".bin");
        // Keeps the copy below inside the vector if a fixture or an offset changes.
        ASSERT_LE(c.Offset + c.Bytes.size(), bytes.size());
        std::copy(c.Bytes.begin(), c.Bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.Offset));
        for (const Form& form : AllForms()) {
            // A case's fixture name must equal a form's name exactly, since only the matching form
            // is run for it.
            if (form.Fixture != c.Fixture)
                continue;
            auto in = StreamOf(bytes, bytes.size());
            EXPECT_EQ(CodeOf([&] { form.Load(*in); }), c.Code);
        }
    }
}

TEST_F(MetadataStream, UnknownConstraintTagNamesTheTag)
{
    std::vector<uint8_t> bytes = ReadFixture("constraint_defs.bin");
    // Byte 4 follows the four-byte count and is the type tag of the first definition. Tag 1 lies
    // inside the range of known tags but belongs to no kind.
    bytes[4] = 1;
    auto in = StreamOf(bytes, bytes.size());
    TDIZConstraintDefs defs;
    try {
        defs.LoadFromStream(*in);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(std::string(e.Message()), "Unknown Constraint Type: '1' - Native error: 30316");
    }
    // The same collection is used for all four tags; this works because reading clears it first,
    // even after a failed read.
    for (uint8_t tag : {0, 2, 3, 4}) {
        bytes[4] = tag;
        auto again = StreamOf(bytes, bytes.size());
        // Any known tag reads a definition of that kind (which may then
        // fail on bytes meant for another kind, but not on the tag).
        int32_t code = CodeOf([&] { defs.LoadFromStream(*again); });
        EXPECT_NE(code, 30316);
        // Holds even when the read failed, because a constraint is added to its collection before
        // its content is read.
        ASSERT_GE(defs.Count(), 1);
        EXPECT_EQ(Ord(defs.GetConstraintDef(0)->ConstraintType()), tag);
    }
}

TEST_F(MetadataStream, AFailedCollectionReadKeepsTheDefinitionsReadBefore)
{
    std::vector<uint8_t> bytes = ReadFixture("field_defs.bin");
    std::vector<StreamItem> items = ReadItems("field_defs");
    // Cut inside the third definition's name: two definitions stay.
    size_t third = 0;
    int names = 0;
    // 10167 is the read code of a name's bytes, which follow the length byte. The counter advances
    // only on a match, so `third` becomes the offset of the third name's bytes; the stream then
    // ends just after that name's length byte.
    for (const StreamItem& item : items)
        if (item.ReadCode == 10167 && ++names == 3)
            third = item.Offset;
    ASSERT_GT(third, 0u);
    auto in = StreamOf(bytes, third);
    TDIZFieldDefs fields;
    EXPECT_EQ(CodeOf([&] { fields.LoadFromStream(*in); }), 10167);
    EXPECT_EQ(fields.Count(), 2);
    // The loaded count is the number the stream announced, not the number of definitions that
    // arrived, so it stays at 3 while Count is 2.
    EXPECT_EQ(fields.LoadedItemCount(), 3);

    // A constraint collection also keeps the definition whose read failed.
    std::vector<uint8_t> cBytes = ReadFixture("constraint_defs.bin");
    // Count in bytes 0 to 3, tag in 4, name length in 5, the name "C_PK$Nr" in 6 to 12: ten bytes
    // end in the middle of the first name.
    auto cIn = StreamOf(cBytes, 10);
    TDIZConstraintDefs constraints;
    EXPECT_EQ(CodeOf([&] { constraints.LoadFromStream(*cIn); }), 10167);
    EXPECT_EQ(constraints.Count(), 1);
}

// Gives each property that is not stored a value unlike its default, so that finding the default
// in `back` proves it was left out and not stored by accident.
TEST_F(MetadataStream, FieldRoundTripKeepsAllButSchemaOffsetsAndFieldReference)
{
    TDIZFieldDef def;
    def.SetName("Preis");
    def.SetObjectID(9);
    def.SetSchemaName("dbo");
    def.SetSchemaID(2);
    def.SetFieldDefDataType(aftCurrency, 0);
    def.SetMemoryOffset(7);
    def.SetDiskOffset(7);
    def.SetFieldNoReference(3);
    // BLOB settings on a column that is not a BLOB are not stored.
    def.SetBLOBCompressionAlgorithm(TDIZCompressionAlgorithm::acaBZIP);
    def.SetBLOBCompressionMode(3);
    def.SetBLOBBlockSize(5);
    // Unlike the BLOB settings, the autoincrement settings are stored for a column of any type,
    // here a currency column.
    def.SetAutoincMaxValue(42);
    TDIZVariant price(bftCurrency);
    price.SetAsCurrency(12.5);
    def.SetDefaultValue(price);

    rtl::TMemoryStream stream;
    def.SaveToStream(stream);
    stream.SetPosition(0);
    TDIZFieldDef back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.Name(), "Preis");
    EXPECT_EQ(back.ObjectID(), 9);
    EXPECT_EQ(back.SchemaName(), "");
    EXPECT_EQ(back.SchemaID(), -1);
    EXPECT_EQ(back.BaseFieldType(), bftCurrency);
    EXPECT_EQ(back.AdvancedFieldType(), aftCurrency);
    EXPECT_EQ(back.MemoryDataSize(), 8);
    EXPECT_EQ(back.DiskDataSize(), 8);
    EXPECT_EQ(back.MemoryOffset(), 0);
    EXPECT_EQ(back.DiskOffset(), 0);
    EXPECT_EQ(back.FieldNoReference(), 0);
    EXPECT_EQ(back.BLOBCompressionAlgorithm(), TDIZCompressionAlgorithm::acaNone);
    EXPECT_EQ(back.BLOBCompressionMode(), 0);
    // The block size of 5 was dropped when writing, and the reader keeps the value of a new
    // definition.
    EXPECT_EQ(back.BLOBBlockSize(), 102400);
    EXPECT_EQ(back.AutoincMaxValue(), 42);
    EXPECT_DOUBLE_EQ(back.DefaultValue().AsCurrency(), 12.5);
}

TEST_F(MetadataStream, BooleansReadAnyNonZeroByteAsTrue)
{
    std::vector<uint8_t> bytes = ReadFixture("index_ix.bin");
    // Name length, two name bytes, a four-byte object id and the index type fill bytes 0 to 7,
    // which puts the unique flag at 8.
    bytes[8] = 0x01;  // unique
    bytes[20] = 0x7F;  // descending
    auto in = StreamOf(bytes, bytes.size());
    TDIZIndexDef def;
    def.LoadFromStream(*in);
    EXPECT_TRUE(def.Unique());
    EXPECT_TRUE(def.GetColumn(0).Descending);
    rtl::TMemoryStream out;
    def.SaveToStream(out);
    // Writing does not preserve the byte that was read: 0x01 and 0x7F both become 0xFF. A stream
    // with other true values is therefore read correctly but not reproduced byte for byte.
    EXPECT_EQ(BytesOf(out)[8], 0xFF);
    EXPECT_EQ(BytesOf(out)[20], 0xFF);
}

TEST_F(MetadataStream, NamesThatTheirCountCannotHoldAreRefusedNotCorrupted)
{
    // NOT NULL and CHECK names are written behind a count of L + 1 in one
    // byte: 254 bytes fit, 255 are refused and change nothing.
    TDIZConstraintDefNotNull notNull;
    notNull.SetNames("Nr", "Artikel", "");
    // One byte over the limit: its count would be 256, which does not fit in one byte.
    const std::string tooLong(255, 'n');
    EXPECT_EQ(CodeOf([&] { notNull.SetNames(tooLong, "T", ""); }), NameTooLongErrorCode);
    // The column name is valid here and only the table name is too long. Had the names been
    // assigned one after the other, the column would now be "c"; the check below that it is still
    // "Nr" shows that all are tested before any is set.
    EXPECT_EQ(CodeOf([&] { notNull.SetNames("c", tooLong, ""); }), NameTooLongErrorCode);
    EXPECT_EQ(CodeOf([&] { notNull.SetColumnName(tooLong); }), NameTooLongErrorCode);
    EXPECT_EQ(CodeOf([&] { notNull.SetTableName(tooLong); }), NameTooLongErrorCode);
    EXPECT_EQ(CodeOf([&] { notNull.SetTableSchemaName(tooLong); }), NameTooLongErrorCode);
    EXPECT_EQ(notNull.ColumnName(), "Nr");
    EXPECT_EQ(notNull.TableName(), "Artikel");
    TDIZConstraintDefCheck check;
    EXPECT_EQ(CodeOf([&] { check.SetNames(tooLong, "T", ""); }), NameTooLongErrorCode);

    // An index column name is a plain string; one that its length byte
    // cannot hold is refused before anything is written.
    TDIZIndexDef index;
    index.SetColumnCount(1);
    index.GetColumn(0).FieldName = std::string(256, 'i');
    rtl::TMemoryStream out;
    EXPECT_EQ(CodeOf([&] { index.SaveToStream(out); }), NameTooLongErrorCode);
    // The refusal has to come before the first byte, otherwise the stream would hold the start of
    // a definition that nobody can read. It also lets the same stream serve the next check.
    EXPECT_EQ(out.Size(), 0);
    TDIZConstraintDefUnique unique;
    unique.Columns().push_back({std::string(256, 'u'), 1});
    EXPECT_EQ(CodeOf([&] { unique.SaveToStream(out); }), NameTooLongErrorCode);
    EXPECT_EQ(out.Size(), 0);

    try {
        // That this call raises is already checked above; here only the text matters, which has to
        // tell the user the limit.
        notNull.SetColumnName(tooLong);
    } catch (const EDIZException& e) {
        EXPECT_NE(std::string(e.Message()).find("at most 254 bytes fit"), std::string::npos) << e.Message();
    }
}

TEST_F(MetadataStream, DefinitionNamesAreCutAtACharacterBoundary)
{
    TDIZFieldDef def;
    // 127 two-byte characters and one more: 256 bytes cut to 254, not 255.
    std::string umlauts;
    for (int i = 0; i < 128; ++i)
        umlauts += "\xC3\xBC";  // ü
    def.SetName(umlauts);
    // A cut at 255 bytes would keep the first half of the 128th character, so the cut moves back
    // to 127 whole characters, 254 bytes.
    EXPECT_EQ(def.Name().size(), 254u);
    def.SetName(std::string(300, 'a'));
    EXPECT_EQ(def.Name().size(), 255u);
    rtl::TMemoryStream out;
    // Needed before saving, because a definition without a type is not written.
    def.SetFieldDefDataType(aftInteger, 0);
    def.SaveToStream(out);
    // The first byte is the name's length, and 255 is the most it can say. This is why definition
    // names are cut at that size.
    EXPECT_EQ(BytesOf(out)[0], 255);
}

}  // namespace

namespace {

// The setters accept these values unchecked, so SaveToStream is the place that keeps them out of a
// stream. Each definition has one value that its reader would refuse.
TEST_F(MetadataStream, DefinitionsThatCouldNotBeReadBackAreNotWritten)
{
    TDIZFieldDef negativeSize;
    negativeSize.SetName("S");
    negativeSize.SetFieldDefDataType(aftString, 1);
    // Set after the type, because SetFieldDefDataType sets the field size itself and would replace
    // the -1.
    negativeSize.SetFieldSize(-1);
    TDIZFieldDef zeroBlock;
    zeroBlock.SetName("B");
    zeroBlock.SetFieldDefDataType(aftBlob, 0);
    zeroBlock.SetBLOBBlockSize(0);
    TDIZIndexDef negativeIndexed;
    negativeIndexed.SetColumnCount(1);
    negativeIndexed.GetColumn(0) = {"A", false, false, -1};
    TDIZFieldDef untyped;  // never given a type
    for (const TDIZMetaObjectDef* def :
         std::initializer_list<const TDIZMetaObjectDef*> {&negativeSize, &zeroBlock, &negativeIndexed, &untyped}) {
        // A new stream for each definition, so that a size of 0 speaks for that definition alone.
        rtl::TMemoryStream out;
        EXPECT_EQ(CodeOf([&] { def->SaveToStream(out); }), InvalidDefinitionValueErrorCode);
        EXPECT_EQ(out.Size(), 0);
    }
    // A BLOB block size of 0 on a column that is not a BLOB is not stored
    // and does not matter.
    TDIZFieldDef plain;
    plain.SetFieldDefDataType(aftInteger, 0);
    plain.SetBLOBBlockSize(0);
    rtl::TMemoryStream out;
    plain.SaveToStream(out);
    // An empty name takes 1 byte, the object id 4, the two types 2, the field size 4, the four
    // autoincrement values 32, the cycled flag 1 and the null default 2, together 46. BLOB
    // settings would add 6 more: algorithm, mode and a four-byte block size.
    EXPECT_EQ(out.Size(), 46);
}

}  // namespace
