/*
 * Tests how TDIZVariant keeps its own type when written and how it is saved to and loaded from a
 * byte stream. Builders() makes the value of a named row, StreamFixtures() reads that row's
 * expected bytes as hex, and Saved(), Unhex() and StreamOf carry data between the two forms.
 * Further tests cut or damage such bytes and compare the error code that CodeOf() catches. The
 * fixture creates the global EngineMemoryManager before a test and frees it afterwards, so values
 * must live inside a test body.
 */
#include "engine/base/typed_value.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace engine;
using enum TDIZBaseFieldType;

// Values local to a test body are destroyed before TearDown runs, so their blocks are already
// given back when the total is compared with 0.
class TypedValueStorage : public ::testing::Test {
protected:
    void SetUp() override { CreateEngineMemoryManager(); }
    void TearDown() override
    {
        // Every test frees what it allocated.
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        // The check above reads the manager, so freeing it has to come last.
        FreeEngineMemoryManager();
    }
};

// Runs f and turns its EDIZException into the error code. A result of 0 means that f returned
// normally; exceptions of other types pass through.
template <typename F> int32_t CodeOf(F&& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

// Writes two lowercase digits per byte, high half first. Results are compared as text, so the
// fixture file has to use lowercase too.
std::string Hex(const uint8_t* data, size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::vector<uint8_t> Unhex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Reads rows of the form name, tab, hex into a map by name. A file that cannot be opened gives an
// empty map, which the size check in StreamFormMatchesTheFixturesByteForByte reports.
std::map<std::string, std::string> StreamFixtures()
{
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/typed_value_streams.tsv");
    std::map<std::string, std::string> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        auto tab = line.find('\t');
        rows[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return rows;
}

std::string Saved(const TDIZVariant& v)
{
    rtl::TMemoryStream s;
    v.SaveToStream(s);
    return Hex(s.Memory(), static_cast<size_t>(s.Size()));
}

// A memory stream holding the bytes, positioned at its start.
class StreamOf : public rtl::TMemoryStream {
public:
    explicit StreamOf(const std::vector<uint8_t>& bytes)
    {
        if (!bytes.empty())
            Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Writing left the position at the end, where a load would find nothing to read.
        SetPosition(0);
    }
};

// A stream that takes no more than a given number of bytes.
class ShortStream : public rtl::TMemoryStream {
public:
    explicit ShortStream(int64_t capacity) : FCapacity(capacity) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // Offers only the room left. With a capacity of 3, the type and the null flag fit and one
        // of the four size bytes is taken, which SaveToStream reports as 10181.
        int64_t n = std::min(count, FCapacity - Position());
        return n > 0 ? rtl::TMemoryStream::Write(buffer, n) : 0;
    }

private:
    int64_t FCapacity;
};

// The values of the stream fixtures, built through the typed setters.
const std::map<std::string, std::function<void(TDIZVariant&)>>& Builders()
{
    // The keys must equal the names in the fixture file, because the tests look them up with at(),
    // which throws on an unknown name. The functions run on new values that have no type yet, so
    // the setter chooses it.
    static const std::map<std::string, std::function<void(TDIZVariant&)>> builders = {
        {"null_int32", [](TDIZVariant& v) { v.Clear(bftSignedInt32); }},
        {"null_varchar", [](TDIZVariant& v) { v.SetAsAnsiString(""); }},
        {"int32_5", [](TDIZVariant& v) { v.SetAsInteger(5); }},
        {"int8_minus_1", [](TDIZVariant& v) { v.SetAsShortint(-1); }},
        {"int16_minus_300", [](TDIZVariant& v) { v.SetAsSmallint(-300); }},
        {"int64_big", [](TDIZVariant& v) { v.SetAsInt64(-(int64_t {1} << 62) - 7); }},
        {"uint8_200", [](TDIZVariant& v) { v.SetAsByte(200); }},
        {"uint16_65535", [](TDIZVariant& v) { v.SetAsWord(65535); }},
        {"uint32_4000000000", [](TDIZVariant& v) { v.SetAsCardinal(4000000000u); }},
        {"single_1_5", [](TDIZVariant& v) { v.SetAsSingle(1.5f); }},
        {"double_2_25", [](TDIZVariant& v) { v.SetAsDouble(2.25); }},
        {"extended_1", [](TDIZVariant& v) { v.SetAsExtended(1.0L); }},
        {"varchar_abc", [](TDIZVariant& v) { v.SetAsAnsiString("abc"); }},
        {"varchar_mueller", [](TDIZVariant& v) { v.SetAsAnsiString("Müller"); }},
        {"widevarchar_abc", [](TDIZVariant& v) { v.SetAsWideString(u"abc"); }},
        {"date_2011_06_30", [](TDIZVariant& v) { v.SetAsDIZDate(734318); }},
        {"time_noon", [](TDIZVariant& v) { v.SetAsTTime(0.5); }},
        {"datetime_2011_06_30_noon",
         [](TDIZVariant& v) {
             // A day number and the milliseconds since midnight: 12 * 3600 * 1000 = 43200000 is
             // noon.
             v.SetAsDIZDateTime({734318, 43200000});
         }},
        {"logical_true", [](TDIZVariant& v) { v.SetAsBoolean(true); }},
        {"logical_false", [](TDIZVariant& v) { v.SetAsBoolean(false); }},
        {"currency_12_5", [](TDIZVariant& v) { v.SetAsCurrency(12.5); }},
        {"clob_ab", [](TDIZVariant& v) { v.SetData("ab", 2, bftClob, true); }},
        {"blob_bytes", [](TDIZVariant& v) { v.SetData("\x00\x01\x02\xff", 4, bftBlob, true); }},
    };
    return builders;
}

TEST_F(TypedValueStorage, TypedWriteKeepsTheValuesOwnType)
{
    TDIZVariant v(bftSignedInt32);
    v.SetAsDouble(2.9);
    EXPECT_EQ(v.DataType(), bftSignedInt32);
    EXPECT_EQ(v.DataSize(), 4);
    // The fraction is cut off, not rounded.
    EXPECT_EQ(v.AsInteger(), 2);

    // Null keeps type, size and buffer; the next write reuses the buffer.
    const uint8_t* buffer = v.pData();
    v.SetNull();
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), bftSignedInt32);
    EXPECT_EQ(v.DataSize(), 4);
    v.SetAsInteger(7);
    EXPECT_EQ(v.pData(), buffer);
    EXPECT_EQ(v.AsInteger(), 7);

    // A failed conversion on write leaves a null of the value's type.
    TDIZVariant d(bftDate);
    // 30052 says that the two types have no conversion; 30051, below, that there is one but this
    // text does not fit it.
    EXPECT_EQ(CodeOf([&] { d.SetAsBoolean(true); }), 30052);
    EXPECT_TRUE(d.IsNull());
    EXPECT_EQ(d.DataType(), bftDate);
    TDIZVariant n(bftSignedInt32);
    EXPECT_EQ(CodeOf([&] { n.SetAsAnsiString("x"); }), 30051);
    EXPECT_TRUE(n.IsNull());
}

TEST_F(TypedValueStorage, TimeWithinHalfAMillisecondOfMidnightCarriesIntoTheDate)
{
    TDIZVariant dt;
    // 0.4 ms before midnight is 86399999.6 ms, which rounds to a full day of 86400000. The time
    // becomes 0 and day 734318 becomes 734319.
    dt.SetAsTDateTime(40724.0 + (86400000.0 - 0.4) / 86400000.0);
    EXPECT_EQ(dt.AsDIZDateTime(), (TDIZDateTime {734319, 0}));
    // A time alone has no date: it is midnight.
    TDIZVariant t;
    t.SetAsTTime(1.0 - 1e-9);
    EXPECT_EQ(t.AsDIZTime(), 0);
}

TEST_F(TypedValueStorage, SetDataTypeCastsOrClears)
{
    TDIZVariant v;
    v.SetAsAnsiString("42");
    v.SetDataType(bftSignedInt16);
    EXPECT_EQ(v.DataType(), bftSignedInt16);
    EXPECT_EQ(v.AsSmallint(), 42);
    v.SetDataType(bftDate);  // 42 as a day number
    EXPECT_EQ(v.AsDIZDate(), 42);
    EXPECT_EQ(CodeOf([&] { v.SetAsAnsiString("x"); }), 30051);
    EXPECT_TRUE(v.IsNull());  // "x" is no date: the write left a null
    TDIZVariant b;
    b.SetAsBoolean(true);
    b.SetDataType(bftTime);  // no conversion: a null of the new type
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(b.DataType(), bftTime);
}

TEST_F(TypedValueStorage, StreamFormMatchesTheFixturesByteForByte)
{
    auto fixtures = StreamFixtures();
    // Comparing the counts also catches a builder without a row, which the loop over the rows
    // would not notice.
    ASSERT_EQ(fixtures.size(), Builders().size());
    for (const auto& [name, hex] : fixtures) {
        SCOPED_TRACE(name);
        TDIZVariant built;
        Builders().at(name)(built);
        EXPECT_EQ(Saved(built), hex);

        StreamOf stream(Unhex(hex));
        // Starts with another type, so the load has to replace it with the one in the stream.
        TDIZVariant loaded(bftDouble);
        loaded.LoadFromStream(stream);
        EXPECT_EQ(stream.Position(), stream.Size());
        EXPECT_EQ(loaded.DataType(), built.DataType());
        EXPECT_EQ(loaded.IsNull(), built.IsNull());
        EXPECT_FALSE(loaded.IsDataLinked());
        EXPECT_EQ(Saved(loaded), hex);
    }
}

TEST_F(TypedValueStorage, TruncatedStreamsRaiseTheCodeOfTheMissingItem)
{
    for (const auto& [name, hex] : StreamFixtures()) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = Unhex(hex);
        for (size_t k = 0; k < bytes.size(); ++k) {
            SCOPED_TRACE(k);
            // The form is the type at byte 0, the null flag at byte 1, the size in bytes 2 to 5,
            // then the data. The load fails at the first item it cannot fill: k = 4 leaves half a
            // size and gives 10185. Null rows are two bytes long and reach only the first two
            // codes.
            int32_t expected = k == 0 ? 10183 : k == 1 ? 10184 : k < 6 ? 10185 : 10186;
            StreamOf stream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + k));
            TDIZVariant v;
            // Non-null beforehand, so the check below shows that a failed load clears the old
            // value.
            v.SetAsInteger(1);
            EXPECT_EQ(CodeOf([&] { v.LoadFromStream(stream); }), expected);
            EXPECT_TRUE(v.IsNull());
        }
        TDIZVariant built;
        Builders().at(name)(built);
        for (size_t k = 0; k < bytes.size(); ++k) {
            SCOPED_TRACE(k);
            int32_t expected = k == 0 ? 10179 : k == 1 ? 10180 : k < 6 ? 10181 : 10182;
            ShortStream stream(static_cast<int64_t>(k));
            EXPECT_EQ(CodeOf([&] { built.SaveToStream(stream); }), expected);
        }
    }
}

TEST_F(TypedValueStorage, ReadErrorMessageNamesPositionSizeAndCounts)
{
    // Type and flag are complete, but the size has two of its four bytes. The failing read
    // therefore starts at position 2, wants 4 and gets 2.
    StreamOf stream({0x07, 0x00, 0x04, 0x00});
    TDIZVariant v;
    try {
        v.LoadFromStream(stream);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.Message(), "Cannot read from stream. Position = 2, Stream size = 4, Block size = 4, Bytes Read = 2"
                               " - Native error: 10185");
    }
}

TEST_F(TypedValueStorage, DamagedStreamsAreRefusedBeforeAnythingIsAllocated)
{
    struct Case {
        const char* what;
        std::string hex;
        int32_t code;
    };
    // Sizes of zero or less give 30286. A size larger than the rest of the stream, one that does
    // not suit the type, or text without its terminator gives 10186, as if data were lacking. A
    // type number past the last gives 10183, the code of an absent type byte.
    const Case cases[] = {
        {"size 0", "070000000000", 30286},
        {"negative size", "0700ffffffff05000000", 30286},
        {"smallest size", "070000000080", 30286},
        {"size beyond the stream", "0700ffffff7f05000000", 10186},
        {"size one beyond", "07000500000005000000", 10186},
        {"int32 of 3 bytes", "070003000000050000", 10186},
        {"double of 4 bytes", "0d000400000000000000", 10186},
        {"text without terminator", "030003000000616263", 10186},
        {"wide text of odd size", "040003000000610000", 10186},
        {"wide text without terminator", "0400040000006100620000", 10186},
        {"type beyond the last", "1a00010000000000", 10183},
        {"type 255", "ffff", 10183},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamOf stream(Unhex(c.hex));
        TDIZVariant v;
        EXPECT_EQ(CodeOf([&] { v.LoadFromStream(stream); }), c.code);
        EXPECT_TRUE(v.IsNull());
    }
    // Any non-zero null flag reads as null.
    StreamOf stream({0x07, 0x01});
    TDIZVariant v;
    // The load ends after a set null flag, so two bytes are a complete value.
    v.LoadFromStream(stream);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), bftSignedInt32);
}

TEST_F(TypedValueStorage, VariantErrorsNameTheType)
{
    TDIZVariant v;
    try {
        v.SetAsVariant(rtl::VarArrayCreate({{0, 1}}, rtl::varVariant));
        FAIL();
    } catch (const EDIZException& e) {
        // 8204 is the array flag 8192 plus 12 for varVariant.
        EXPECT_EQ(e.Message(), "Unsupported Variant Type 8204 - Native error: 30113");
    }
    TDIZVariant blob;
    blob.SetData("ab", 2, bftBlob, true);
    EXPECT_EQ(CodeOf([&] { blob.AsVariant(); }), 30052);
}

}  // namespace
