/*
 * Checks the field manager through its public methods, on small tables built by DefineFields and
 * with fake sessions. The tests cover layouts and conversion, saved counters, generated and
 * supplied autoincrement values, defaults and BLOB block sizes. Most of them work on raw record
 * buffers at offsets worked out by hand, so a change to the layout shows up here. Counters are
 * copied from the definitions, which is why InitLastAutoIncValues is called after the initial
 * values are set.
 */
#include "engine/storage/field_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/file_format.h"
#include "engine/storage/records_test_support.h"

using namespace engine;
using enum TDIZAdvancedFieldType;
using records_test::CodeOf;
using records_test::Column;
using records_test::DefineFields;
using records_test::FakeSession;

namespace {

class FieldManager : public records_test::EngineMemory {};

// Nine fields need a second null-flag byte. The fields then start at offset 2 and the BLOB at 2 +
// 8 * 2 = 18, which makes 28 bytes in memory and 24 on disk.
TEST_F(FieldManager, LayoutsNullFlagsAndConversionKeepTheBlobIdentifier)
{
    TDIZBaseFieldManager fm;
    std::vector<Column> cols;
    for (int i = 0; i < 8; ++i)
        cols.push_back({"I" + std::to_string(i), aftSmallint, 0});
    cols.push_back({"Memo", aftMemo, 0});  // field 8: bit 0 of byte 1
    DefineFields(fm.FieldDefs(), cols);
    ASSERT_EQ(fm.FieldDefs().NullFlagsSize(), 2);
    const TDIZFieldDef* memo = fm.FieldDefs().GetFieldDef(8);
    EXPECT_EQ(memo->MemoryDataSize(), 10);
    EXPECT_EQ(memo->DiskDataSize(), 6);
    EXPECT_EQ(fm.MemoryRecordBufferSize(), 2 + 8 * 2 + 10);
    EXPECT_EQ(fm.DiskRecordBufferSize(), 2 + 8 * 2 + 6);

    // The disk buffer starts as 0xEE, so the values read from it below must have been written by
    // the conversion.
    std::vector<uint8_t> mem(size_t(fm.MemoryRecordBufferSize()), 0), disk(size_t(fm.DiskRecordBufferSize()), 0xEE);
    SetFieldNull(mem.data(), 8, true);
    EXPECT_EQ(mem[1], 0x01);
    SetFieldNull(mem.data(), 8, false);
    for (int i = 0; i < 8; ++i)
        PutU16(mem.data() + 2 + 2 * i, uint16_t(0x1100 + i));
    PutI32(mem.data() + memo->MemoryOffset(), 77);
    PutU16(mem.data() + memo->MemoryOffset() + 4, 3);
    PutU32(mem.data() + memo->MemoryOffset() + 6, 0xDEADBEEF);  // engine handle
    fm.MemRecordBufferToDiskRecordBuffer(mem.data(), disk.data());
    // The BLOB is at 18 on disk as in memory, since the fields before it have the same size in
    // both. Its stored part is 4 bytes at 18 and 2 bytes at 22.
    EXPECT_EQ(GetI32(disk.data() + 18), 77);
    EXPECT_EQ(GetU16(disk.data() + 22), 3);

    // Filled with 0xAA so that the zero handle checked below proves the conversion cleared those
    // bytes.
    std::vector<uint8_t> back(mem.size(), 0xAA);
    fm.DiskRecordBufferToMemRecordBuffer(disk.data(), back.data());
    EXPECT_EQ(GetI32(back.data() + memo->MemoryOffset()), 77);
    EXPECT_EQ(GetU32(back.data() + memo->MemoryOffset() + 6), 0u);  // nil handle
    EXPECT_TRUE(fm.CompareRecordBuffers(mem.data(), back.data()));  // tail ignored

    // Any stored byte or null flag makes records different.
    for (size_t at = 0; at < size_t(memo->MemoryOffset() + 6); ++at) {
        // One bit is flipped at each offset from 0 to 23, the end of the BLOB's stored part.
        // Offsets 0 and 1 hit the null flags of fields 0 and 8. The handle at 24 to 27 is left out
        // because it does not count in a comparison.
        std::vector<uint8_t> other = back;
        other[at] ^= 0x01;
        EXPECT_FALSE(fm.CompareRecordBuffers(mem.data(), other.data())) << at;
    }
}

TEST_F(FieldManager, MostUpdatedCountersRoundTripAndStoredCountWins)
{
    TDIZBaseFieldManager fm;
    DefineFields(fm.FieldDefs(), {{"Id", aftAutoInc}, {"A", aftInteger}, {"B", aftInteger}});
    fm.FieldDefs().GetFieldDef(0)->SetAutoincInitialValue(41);
    fm.InitLastAutoIncValues();
    std::vector<uint8_t> buf(64, 0);
    // A start other than 0 shows that the state is written at the offset and that the offset moves
    // on: 4 + 4 + 24 = 32.
    int32_t off = 4;
    fm.SaveMostUpdated(buf.data(), int32_t(buf.size()), off);
    EXPECT_EQ(off, 4 + 4 + 3 * 8);
    EXPECT_EQ(GetI32(buf.data() + 4), 3);
    EXPECT_EQ(int64_t(GetU64(buf.data() + 8)), 41);

    // A table with four fields loads a state with three counters.
    TDIZBaseFieldManager four;
    DefineFields(four.FieldDefs(), {{"Id", aftAutoInc}, {"A", aftInteger}, {"B", aftInteger}, {"C", aftInteger}});
    off = 4;
    four.LoadMostUpdated(buf.data(), int32_t(buf.size()), off);
    // The vector takes the stored length and is not padded to the four fields.
    EXPECT_EQ(four.LastAutoIncValues().size(), 3u);
    EXPECT_EQ(four.LastAutoIncValues()[0], 41);

    // A damaged count is refused before anything is sized from it.
    PutI32(buf.data() + 4, 0x10000000);
    // The successful load moved the offset to 32, so it is set back. The buffer then has room for
    // (64 - 4 - 4) / 8 = 7 counters, far fewer than the count claims.
    off = 4;
    EXPECT_EQ(CodeOf([&] { four.LoadMostUpdated(buf.data(), int32_t(buf.size()), off); }), 30404);
    // The offset needs no reset here, as a refused load leaves it at 4. A count of -1 would pass
    // the size comparison and is caught by the test for negative counts.
    PutI32(buf.data() + 4, -1);
    EXPECT_EQ(CodeOf([&] { four.LoadMostUpdated(buf.data(), int32_t(buf.size()), off); }), 30404);
}

// One autoincrement definition and the results of successive inserts. Initial is the value before
// the first one, an Increment of 0 counts as 1, and a Max of 0 leaves just the limit of the
// column's type.
struct AutoincCase {
    const char* Name;
    int64_t Initial, Increment, Max, Min;
    bool Cycled;
    std::vector<int64_t> Expected;  // -1: the insert fails with 20160
};

TEST_F(FieldManager, AutoincrementSequences)
{
    // In the third case 3 + 1 = 4 is above the maximum; the counter moves on to 4, so the next
    // insert tries 5 and fails too. In the last case the same step restarts at the minimum, giving
    // 1 and not 2.
    const AutoincCase cases[] = {
        {"increment 0 counts by 1", 0, 0, 0, 0, false, {1, 2, 3}},
        {"initial 100 step 5", 100, 5, 0, 0, false, {105, 110, 115}},
        {"max 3 not cycled", 0, 1, 3, 0, false, {1, 2, 3, -1, -1}},
        {"max 3 cycled from 1", 0, 1, 3, 1, true, {1, 2, 3, 1, 2}},
    };
    for (const AutoincCase& c : cases) {
        TDIZBaseFieldManager fm;
        DefineFields(fm.FieldDefs(), {{"Id", aftAutoInc}});
        TDIZFieldDef* d = fm.FieldDefs().GetFieldDef(0);
        d->SetAutoincInitialValue(c.Initial);
        d->SetAutoincIncrement(c.Increment);
        d->SetAutoincMaxValue(c.Max);
        d->SetAutoincMinValue(c.Min);
        d->SetAutoincCycled(c.Cycled);
        fm.InitLastAutoIncValues();
        FakeSession s;
        for (int64_t want : c.Expected) {
            std::vector<uint8_t> rec(size_t(fm.MemoryRecordBufferSize()), 0);
            // The null flag is what asks for a generated value; with it clear, the zero in the
            // record would count as supplied.
            SetFieldNull(rec.data(), 0, true);
            if (want < 0) {
                EXPECT_EQ(CodeOf([&] { fm.ApplyAutoincsToRecordBuffer(s, rec.data()); }), 20160) << c.Name;
                continue;
            }
            fm.ApplyAutoincsToRecordBuffer(s, rec.data());
            EXPECT_FALSE(IsFieldNull(rec.data(), 0));
            // One field needs one null-flag byte, so the value starts at offset 1.
            EXPECT_EQ(GetI32(rec.data() + 1), want) << c.Name;
            EXPECT_EQ(fm.GetLastAutoinc(s, 0), want) << c.Name;
        }
    }
}

TEST_F(FieldManager, SuppliedAutoincValuesRaiseTheCounterSignExtended)
{
    TDIZBaseFieldManager fm;
    // Id takes 4 bytes from offset 1, and Small 2 bytes from offset 5.
    DefineFields(fm.FieldDefs(), {{"Id", aftAutoInc}, {"Small", aftAutoIncSmallint}});
    fm.InitLastAutoIncValues();
    fm.FieldDefs().GetFieldDef(0);
    FakeSession s;
    std::vector<uint8_t> rec(size_t(fm.MemoryRecordBufferSize()), 0);
    // Supplies Id and leaves Small null, so one call takes both branches of
    // ApplyAutoincsToRecordBuffer.
    auto insert = [&](int32_t id) {
        std::memset(rec.data(), 0, rec.size());
        PutI32(rec.data() + 1, id);
        SetFieldNull(rec.data(), 1, true);
        fm.ApplyAutoincsToRecordBuffer(s, rec.data());
    };
    for (int i = 0; i < 10; ++i) {
        std::memset(rec.data(), 0, rec.size());
        // Bits 0 and 1 mark both fields null, so both values are generated.
        rec[0] = 0x03;
        fm.ApplyAutoincsToRecordBuffer(s, rec.data());
    }
    EXPECT_EQ(fm.LastAutoIncValues()[0], 10);
    insert(50);
    EXPECT_EQ(fm.LastAutoIncValues()[0], 50);
    // A direct increment goes on from the supplied 50.
    EXPECT_EQ(fm.IncrementAutoinc(0), 51);
    // 5 is below the counter's 51 and must not set it back.
    insert(5);
    EXPECT_EQ(fm.LastAutoIncValues()[0], 51);
    // -1 in a signed column is -1, not 4,294,967,295: the counter stays and
    // the next generated value is 52, never a wrapped 0.
    insert(-1);
    EXPECT_EQ(fm.LastAutoIncValues()[0], 51);
    EXPECT_EQ(fm.IncrementAutoinc(0), 52);

    // A generated value beyond the column's type raises instead of wrapping.
    TDIZBaseFieldManager small;
    DefineFields(small.FieldDefs(), {{"S", aftAutoIncSmallint}});
    small.FieldDefs().GetFieldDef(0)->SetAutoincInitialValue(32766);
    small.InitLastAutoIncValues();
    // 32767 is the highest smallint and still allowed; the next step gives 32768 and raises,
    // although no maximum is set.
    EXPECT_EQ(small.IncrementAutoinc(0), 32767);
    EXPECT_EQ(CodeOf([&] { small.IncrementAutoinc(0); }), 20160);
}

TEST_F(FieldManager, LastAutoincAndBadFieldNumbers)
{
    TDIZBaseFieldManager fm;
    DefineFields(fm.FieldDefs(), {{"Id", aftAutoInc}, {"Name", aftString, 10}});
    fm.FieldDefs().GetFieldDef(0)->SetAutoincInitialValue(7);
    fm.InitLastAutoIncValues();
    // Two sessions share one table, so the results differ only by mode and by what each session
    // has recorded.
    FakeSession single, multi;
    multi.Multi = true;
    // Nothing has been generated yet, so the single-user session gets the counter, which still
    // holds the initial value.
    EXPECT_EQ(fm.GetLastAutoinc(single, 0), 7);
    EXPECT_EQ(fm.GetLastAutoinc(single, 1), 0);
    // The same state is an error in multi-user mode, where the table counter does not stand in for
    // a session value.
    EXPECT_EQ(CodeOf([&] { fm.GetLastAutoinc(multi, 0); }), 30012);
    EXPECT_EQ(fm.GetNextAutoinc(multi, 0), 8);
    // GetNextAutoinc recorded 8 in this session, so the call that raised before now succeeds.
    EXPECT_EQ(fm.GetLastAutoinc(multi, 0), 8);
    // The table has fields 0 and 1, so 2 is refused as a field number.
    EXPECT_EQ(CodeOf([&] { fm.IncrementAutoinc(2); }), 30402);

    // Counters read from an older state than the fields: 30403.
    std::vector<uint8_t> buf(16, 0);
    // One counter for two fields: field 1 exists but has no counter, which gives the second error
    // code.
    PutI32(buf.data(), 1);
    int32_t off = 0;
    fm.LoadMostUpdated(buf.data(), int32_t(buf.size()), off);
    EXPECT_EQ(CodeOf([&] { fm.IncrementAutoinc(1); }), 30403);
}

// Each text default is longer than its column, so the cut is tested for bytes, for 2-byte units
// and within a multibyte character.
TEST_F(FieldManager, DefaultsAreCutToTheirColumn)
{
    TDIZBaseFieldManager fm;
    DefineFields(fm.FieldDefs(), {{"Ort", aftString, 5},
                                  {"Next", aftInteger},
                                  {"Wide", aftWideString, 3},
                                  {"Umlaut", aftString, 4},
                                  {"Memo", aftMemo}});
    TDIZVariant v;
    v.SetAsAnsiString("Musterstadt");
    fm.FieldDefs().GetFieldDef(0)->SetDefaultValue(v);
    v.SetAsInteger(12345);
    fm.FieldDefs().GetFieldDef(1)->SetDefaultValue(v);
    TDIZVariant w;
    w.SetAsWideString(u"Köln-Süd");
    fm.FieldDefs().GetFieldDef(2)->SetDefaultValue(w);
    TDIZVariant u;
    u.SetAsAnsiString("Müll");  // M, ü (2 bytes), l, l: 5 bytes for 4 bytes of room
    fm.FieldDefs().GetFieldDef(3)->SetDefaultValue(u);
    TDIZVariant m;
    m.SetAsAnsiString("never");
    fm.FieldDefs().GetFieldDef(4)->SetDefaultValue(m);

    // The 16 extra bytes of 0xCC show a write past the record. The same fill inside it means a
    // string ends correctly only if its terminator was written.
    std::vector<uint8_t> rec(size_t(fm.MemoryRecordBufferSize()) + 16, 0xCC);
    // The five fields start as null, so a cleared flag must come from the call.
    std::memset(rec.data(), 0xFF, 1);
    fm.ApplyDefaultValuesToRecordBuffer(rec.data());
    const TDIZFieldDefs& d = fm.FieldDefs();
    // The column has room for 5 bytes plus the terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + d.GetFieldDef(0)->MemoryOffset())), "Muste");
    EXPECT_EQ(GetI32(rec.data() + d.GetFieldDef(1)->MemoryOffset()), 12345);
    std::u16string wide = records_test::WideAt(rec.data() + d.GetFieldDef(2)->MemoryOffset());
    EXPECT_EQ(wide, u"Köl");
    // The umlaut is not cut in half: "Mü" + "l" fill 4 bytes; the terminator
    // follows.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + d.GetFieldDef(3)->MemoryOffset())), "Mül");
    EXPECT_EQ(rec[0] & 0x0F, 0);  // defaults clear the null flags
    EXPECT_NE(rec[0] & 0x10, 0);  // the BLOB keeps its flag
    // Nothing written past the record.
    for (size_t i = size_t(fm.MemoryRecordBufferSize()); i < rec.size(); ++i)
        EXPECT_EQ(rec[i], 0xCC);
}

TEST_F(FieldManager, EveryBlobFieldNeedsABlockSize)
{
    TDIZBaseFieldManager fm;
    DefineFields(fm.FieldDefs(), {{"A", aftInteger}});
    EXPECT_FALSE(fm.BlobFieldsPresent());
    DefineFields(fm.FieldDefs(), {{"Logo", aftBlob}, {"Text", aftMemo}});
    EXPECT_TRUE(fm.BlobFieldsPresent());
    // The first BLOB field keeps its valid size, so the error is found only if the check goes on
    // past it.
    fm.FieldDefs().GetFieldDef(1)->SetBLOBBlockSize(0);
    EXPECT_EQ(CodeOf([&] { fm.BlobFieldsPresent(); }), 10421);
}

}  // namespace
