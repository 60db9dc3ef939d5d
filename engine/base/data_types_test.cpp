/*
 * Checks the engine's type table, type predicates, value sizes, value copying, date and time
 * encoding, SQL literals and wide-string routines through their public functions. The table and
 * enumeration tests take their expectations from tab-separated fixtures, which ReadTsv loads and
 * Names and FixtureRows turn into ordinals and rows; the other tests mostly carry their expected
 * values in local case arrays. Two pieces of global state need a fixed order of calls: the engine
 * memory manager exists only between SetUp and TearDown of WithEngineMemory, and the wide-string
 * routine pointers are valid only between InitWideStringRoutines and DoneWideStringRoutines.
 */
#include "engine/base/data_types.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace engine;
using A = TDIZAdvancedFieldType;
using B = TDIZBaseFieldType;
using F = TFieldType;

// Reads one fixture into rows of cells, leaving out blank lines and lines that start with '#'. A
// file that cannot be opened gives no rows and no error, because the first getline fails at once;
// callers that loop over the result therefore check its size first or look names up with at().
std::vector<std::vector<std::string>> ReadTsv(const std::string& name)
{
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/" + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        std::istringstream fields(line);
        std::string cell;
        // An empty cell between two tabs is kept, but an empty cell after the last tab is dropped:
        // "a\t\tb" gives three cells, "a\t" gives one. Code that indexes a cell by number relies
        // on the last column being filled.
        while (std::getline(fields, cell, '\t'))
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// Member name -> ordinal for the engine's enumerations and the dataset
// field types, from the fixtures.
struct Names {
    // One map serves all the enumerations, so a member name must not occur in two of them; a later
    // one would overwrite the earlier ordinal.
    std::map<std::string, int> ordinal;
    std::map<std::string, std::vector<std::string>> members;  // enumeration -> members in order

    // The two fixtures have different columns: engine_enums.tsv holds enumeration, member and
    // ordinal, while field_types.tsv holds only member and ordinal, so its members are filed under
    // the fixed key "TFieldType".
    Names()
    {
        for (auto& row : ReadTsv("engine_enums.tsv")) {
            ordinal[row[1]] = std::stoi(row[2]);
            members[row[0]].push_back(row[1]);
        }
        for (auto& row : ReadTsv("field_types.tsv")) {
            ordinal[row[0]] = std::stoi(row[1]);
            members["TFieldType"].push_back(row[0]);
        }
    }
    // Uses at() so that a misspelt or absent name throws std::out_of_range instead of quietly
    // becoming ordinal 0. The cast itself does not check that the ordinal belongs to the requested
    // enumeration.
    A Adv(const std::string& n) const { return static_cast<A>(ordinal.at(n)); }
    B Base(const std::string& n) const { return static_cast<B>(ordinal.at(n)); }
    F Field(const std::string& n) const { return static_cast<F>(ordinal.at(n)); }
};

// Builds the name tables on the first call and hands out the same object afterwards, so the
// fixtures are read once per process.
const Names& N()
{
    static const Names names;
    return names;
}

// The expected type table as text; the names become enumeration values only when a test passes
// them through N().
struct Row {
    std::string sqlName, adv, base, field;
};

// Takes columns 1 to 4 and skips column 0, so each line needs at least five cells. The file order
// is kept, and it matters: the lookup test searches these rows for the first match.
std::vector<Row> FixtureRows()
{
    std::vector<Row> rows;
    for (auto& r : ReadTsv("sql_field_types.tsv"))
        rows.push_back({r[1], r[2], r[3], r[4]});
    return rows;
}

// Runs f and returns a copy of the EDIZException it raised, so that a test can examine both the
// code and the message. When nothing is raised, the failure is recorded and a placeholder with
// code 0 is returned, which lets the caller's comparisons run on and fail as well.
EDIZException Raised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e;
    }
    ADD_FAILURE() << "no EDIZException raised";
    return EDIZException(0, "none");
}

TEST(SQLFieldTypes, TableMatchesTheTypeListCellByCell)
{
    auto rows = FixtureRows();
    // This must stop the test rather than only report: the loop below indexes SQLFieldTypes by
    // fixture row, and operator[] of std::array does not check its bound of 62.
    ASSERT_EQ(rows.size(), 62u);
    ASSERT_EQ(N().members.at("TFieldType").size(), 52u);
    // The dataset layer's field types carry the ordinals of the fixture.
    for (const std::string& name : N().members.at("TFieldType"))
        EXPECT_EQ(data::FieldTypeName(N().Field(name)), name);
    for (size_t i = 0; i < rows.size(); ++i) {
        const TSQLFieldType& t = SQLFieldTypes[i];
        EXPECT_EQ(t.SqlName, rows[i].sqlName) << "row " << i + 1;
        EXPECT_EQ(t.AdvancedFieldType, N().Adv(rows[i].adv)) << "row " << i + 1;
        EXPECT_EQ(t.BaseFieldType, N().Base(rows[i].base)) << "row " << i + 1;
        EXPECT_EQ(t.FieldType, N().Field(rows[i].field)) << "row " << i + 1;
    }
}

// Every lookup against a first-match search of the fixture, for every
// member of the enumeration it takes.
TEST(SQLFieldTypes, LookupsTakeTheFirstMatchingRow)
{
    auto rows = FixtureRows();
    for (const std::string& adv : N().members.at("TDIZAdvancedFieldType")) {
        // Points into rows, which is why the loop below takes its elements by reference and why
        // rows must not change while the pointer is in use. The !first condition keeps the
        // earliest match when later rows repeat the type.
        const Row* first = nullptr;
        for (auto& r : rows)
            if (r.adv == adv && !first)
                first = &r;
        A type = N().Adv(adv);
        EXPECT_EQ(AdvancedToBaseFieldType(type), first ? N().Base(first->base) : B::bftUnknown) << adv;
        EXPECT_EQ(AdvancedToFieldType(type), first ? N().Field(first->field) : F::ftUnknown) << adv;
        EXPECT_EQ(AdvancedFieldTypeToSQLName(type), first ? first->sqlName : "Unknown") << adv;
    }
    for (const std::string& base : N().members.at("TDIZBaseFieldType")) {
        const Row* first = nullptr;
        for (auto& r : rows)
            if (r.base == base && !first)
                first = &r;
        B type = N().Base(base);
        EXPECT_EQ(BaseToAdvancedFieldType(type), first ? N().Adv(first->adv) : A::aftUnknown) << base;
        EXPECT_EQ(BaseFieldTypeToSQLName(type), first ? first->sqlName : "Unknown") << base;
    }
    for (const std::string& field : N().members.at("TFieldType")) {
        const Row* first = nullptr;
        for (auto& r : rows)
            if (r.field == field && !first)
                first = &r;
        F type = N().Field(field);
        if (first) {
            EXPECT_EQ(FieldTypeToAdvancedFieldType(type), N().Adv(first->adv)) << field;
        } else {
            // Field types without a row have no fallback value, unlike the other lookups, so the
            // error is the expected answer. Its message carries the ordinal instead of the member
            // name.
            EDIZException e = Raised([&] { FieldTypeToAdvancedFieldType(type); });
            EXPECT_EQ(e.NativeError, 30289);
            EXPECT_EQ(e.Message(),
                      "Unknown DataType: '" + std::to_string(N().ordinal.at(field)) + "' - Native error: 30289");
        }
    }
}

TEST(SQLFieldTypes, LookupsGiveTheDocumentedAnswers)
{
    // The lookups are not inverses of each other. aftTimeStamp is stored as bftDateTime, but
    // bftDateTime leads back to aftDateTime, because the first row with that storage type decides.
    EXPECT_EQ(AdvancedToBaseFieldType(A::aftTimeStamp), B::bftDateTime);
    EXPECT_EQ(BaseToAdvancedFieldType(B::bftDateTime), A::aftDateTime);
    EXPECT_EQ(BaseToAdvancedFieldType(B::bftBFile), A::aftUnknown);
    EXPECT_EQ(BaseFieldTypeToSQLName(B::bftClob), "MEMO");
    EXPECT_EQ(BaseFieldTypeToSQLName(B::bftVarchar), "STRING");
    EXPECT_EQ(BaseFieldTypeToSQLName(B::bftDouble), "FLOAT");
    EXPECT_EQ(BaseFieldTypeToSQLName(B::bftWideClob), "WIDEMEMO");
    EXPECT_EQ(BaseFieldTypeToSQLName(B::bftUnknown), "Unknown");
    EXPECT_EQ(AdvancedFieldTypeToSQLName(A::aftUnknown), "Unknown");
    EXPECT_EQ(FieldTypeToAdvancedFieldType(F::ftWideString), A::aftWideChar);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(F::ftBCD), A::aftDouble);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(F::ftWord), A::aftWord);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(F::ftOraClob), A::aftBlob);
    EXPECT_EQ(Raised([] { FieldTypeToAdvancedFieldType(F::ftExtended); }).Message(),
              "Unknown DataType: '45' - Native error: 30289");
    EXPECT_EQ(Raised([] { FieldTypeToAdvancedFieldType(F::ftFMTBcd); }).Message(),
              "Unknown DataType: '37' - Native error: 30289");
    // Several column types share one dataset field type, so going through the dataset layer can
    // lose the exact type: aftCardinal and aftAutoIncLargeint both give ftLargeint, and aftByte
    // gives ftWord, which the lookup above turns into aftWord.
    EXPECT_EQ(AdvancedToFieldType(A::aftByte), F::ftWord);
    EXPECT_EQ(AdvancedToFieldType(A::aftCardinal), F::ftLargeint);
    EXPECT_EQ(AdvancedToFieldType(A::aftAutoIncLargeint), F::ftLargeint);
    EXPECT_EQ(AdvancedToFieldType(A::aftDouble), F::ftFloat);
}

// Runs each predicate over all members of its enumeration and compares the answer with membership
// in a set. That catches a type wrongly accepted as well as one wrongly refused, and a new member
// in the fixture is tested without a change here: it is expected to be false unless a set names
// it.
TEST(TypePredicates, AreTrueExactlyForTheirTypes)
{
    using S = std::set<std::string>;
    const S numericBase = {"bftSignedInt8",   "bftSignedInt16",   "bftSignedInt32",   "bftSignedInt64",
                           "bftUnsignedInt8", "bftUnsignedInt16", "bftUnsignedInt32", "bftSingle",
                           "bftDouble",       "bftExtended",      "bftCurrency"};
    const S dateBase = {"bftDate", "bftTime", "bftDateTime"};
    struct BaseCase {
        const char* name;
        bool (*predicate)(B);
        S members;
    } baseCases[] = {
        {"IsBlobBaseFieldType", IsBlobBaseFieldType, {"bftBlob", "bftClob", "bftWideClob"}},
        {"IsStringBaseFieldType", IsStringBaseFieldType, {"bftChar", "bftWideChar", "bftVarchar", "bftWideVarchar"}},
        {"IsWideStringBaseFieldType", IsWideStringBaseFieldType, {"bftWideChar", "bftWideVarchar"}},
        {"IsNumericBaseFieldType", IsNumericBaseFieldType, numericBase},
        {"IsDateTimeBaseFieldType", IsDateTimeBaseFieldType, dateBase},
    };
    for (const BaseCase& c : baseCases)
        for (const std::string& m : N().members.at("TDIZBaseFieldType"))
            EXPECT_EQ(c.predicate(N().Base(m)), c.members.count(m) == 1) << c.name << "(" << m << ")";

    // Column types whose storage type is numeric or a date/time, by the type table.
    S numericAdv, dateAdv;
    for (auto& r : FixtureRows()) {
        if (numericBase.count(r.base))
            numericAdv.insert(r.adv);
        if (dateBase.count(r.base))
            dateAdv.insert(r.adv);
    }
    // aftGuid counts as a string here, yet it is missing from the set for
    // IsStringOrBytesAdvancedFieldType below, so that predicate is not simply the union of the
    // string and bytes predicates.
    const S strings = {"aftChar", "aftString", "aftWideChar", "aftWideString", "aftGuid"};
    struct AdvCase {
        const char* name;
        bool (*predicate)(A);
        S members;
    } advCases[] = {
        {"IsBlobAdvancedFieldType",
         IsBlobAdvancedFieldType,
         {"aftBlob", "aftGraphic", "aftMemo", "aftFormattedMemo", "aftWideMemo"}},
        {"IsStringAdvancedFieldType", IsStringAdvancedFieldType, strings},
        {"IsWideStringAdvancedFieldType", IsWideStringAdvancedFieldType, {"aftWideChar", "aftWideString"}},
        {"IsBytesAdvancedFieldType", IsBytesAdvancedFieldType, {"aftBytes", "aftVarBytes"}},
        {"IsAutoincAdvancedFieldType",
         IsAutoincAdvancedFieldType,
         {"aftAutoInc", "aftAutoIncShortint", "aftAutoIncSmallint", "aftAutoIncInteger", "aftAutoIncLargeint",
          "aftAutoIncByte", "aftAutoIncWord", "aftAutoIncCardinal"}},
        {"IsNumericAdvancedFieldType", IsNumericAdvancedFieldType, numericAdv},
        {"IsDateTimeAdvancedFieldType", IsDateTimeAdvancedFieldType, dateAdv},
        {"IsStringOrBytesAdvancedFieldType",
         IsStringOrBytesAdvancedFieldType,
         {"aftChar", "aftString", "aftWideChar", "aftWideString", "aftBytes", "aftVarBytes"}},
    };
    for (const AdvCase& c : advCases)
        for (const std::string& m : N().members.at("TDIZAdvancedFieldType"))
            EXPECT_EQ(c.predicate(N().Adv(m)), c.members.count(m) == 1) << c.name << "(" << m << ")";

    // Lists the exceptions because they are fewer than the accepted types. The memo types are
    // accepted although they are BLOB types too; only aftBlob and aftGraphic are refused among
    // those.
    const S notComparable = {"aftUnknown", "aftBytes", "aftVarBytes", "aftBlob", "aftGraphic", "aftGuid"};
    for (const std::string& m : N().members.at("TDIZAdvancedFieldType"))
        EXPECT_EQ(IsComparableAdvancedFieldType(N().Adv(m)), notComparable.count(m) == 0) << m;
    // Spot checks that the derived sets really picked up members, since an empty set would only
    // demand that the predicate be false everywhere.
    EXPECT_EQ(numericAdv.count("aftAutoIncCardinal"), 1u);
    EXPECT_EQ(dateAdv.count("aftTimeStamp"), 1u);
}

// The length counts for strings and bytes only: bftWideChar with length 3 takes (3 + 1) * 2 = 8
// bytes, while bftSignedInt8 stays at 1 byte even with length 99.
TEST(ValueSize, FollowsTheStorageType)
{
    struct Case {
        const char* type;
        int32_t length;
        int32_t size;
    } cases[] = {
        {"bftChar", 10, 11},        {"bftVarchar", 0, 1},       {"bftWideChar", 3, 8},    {"bftWideVarchar", 10, 22},
        {"bftBytes", 5, 6},         {"bftVarBytes", 5, 6},      {"bftSignedInt8", 99, 1}, {"bftUnsignedInt8", 0, 1},
        {"bftSignedInt16", 0, 2},   {"bftUnsignedInt16", 0, 2}, {"bftLogical", 0, 2},     {"bftSignedInt32", 0, 4},
        {"bftUnsignedInt32", 0, 4}, {"bftSingle", 0, 4},        {"bftDate", 0, 4},        {"bftTime", 0, 4},
        {"bftSignedInt64", 0, 8},   {"bftDouble", 0, 8},        {"bftDateTime", 0, 8},    {"bftCurrency", 0, 8},
        {"bftExtended", 0, 10},     {"bftBlob", 0, 10},         {"bftClob", 0, 10},       {"bftWideClob", 0, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDataTypeValueSize(N().Base(c.type), c.length), c.size) << c.type << " " << c.length;
    EXPECT_EQ(Raised([] { GetDataTypeValueSize(B::bftUnknown, 0); }).Message(),
              "Unknown DataType: 'Unknown' - Native error: 30050");
    EXPECT_EQ(Raised([] { GetDataTypeValueSize(B::bftBFile, 0); }).NativeError, 30050);
    // INT32_MAX / 2 is 1,073,741,823; one more character times two bytes is 2,147,483,648, one
    // above the largest int32_t. It is the smallest length that overflows for wide strings.
    EXPECT_THROW(GetDataTypeValueSize(B::bftWideVarchar, INT32_MAX / 2), rtl::EIntOverflow);
    EXPECT_THROW(GetDataTypeValueSize(B::bftVarchar, INT32_MAX), rtl::EIntOverflow);
}

// Gives each test its own engine memory manager. A test must free every block it takes from it
// before it ends.
class WithEngineMemory : public ::testing::Test {
protected:
    void SetUp() override { CreateEngineMemoryManager(); }
    void TearDown() override
    {
        // The balance has to be read before the manager is freed. It also covers the error paths,
        // where a block left behind by a failed copy would show up as a total other than 0.
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
    }
};

using CopyValue = WithEngineMemory;

// Each case holds more bytes than should be copied where that is possible, so an overrun changes
// the size. Strings end at their first terminator, whereas bftVarBytes is not treated as a string:
// with length 0 its size is 0 + 1, so only the 7 of {7, 8, 9} is copied.
TEST_F(CopyValue, CopiesStringsToTheirTerminatorAndOtherTypesBySize)
{
    struct Case {
        B type;
        std::vector<uint8_t> value;
        std::vector<uint8_t> copied;
    } cases[] = {
        {B::bftVarchar, {0}, {0}},
        {B::bftChar, {'a', 'b', 0, 'x'}, {'a', 'b', 0}},
        {B::bftWideVarchar, {0, 0}, {0, 0}},
        {B::bftWideChar, {'a', 0, 0xE4, 0, 0, 0, 'x', 0}, {'a', 0, 0xE4, 0, 0, 0}},
        {B::bftSignedInt32, {1, 2, 3, 4, 5}, {1, 2, 3, 4}},
        {B::bftExtended, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {B::bftVarBytes, {7, 8, 9}, {7}},
    };
    for (const Case& c : cases) {
        void* block = nullptr;
        // Starts at a value no copy can produce, so a size that is never written fails the
        // comparison.
        int32_t size = -1;
        // Wide text in a record buffer need not be aligned.
        std::vector<uint8_t> shifted(1);
        // One filler byte in front moves the value to an odd offset, which makes the copy work on
        // unaligned UTF-16 characters.
        shifted.insert(shifted.end(), c.value.begin(), c.value.end());
        CopyValueToNewMemory(c.type, shifted.data() + 1, block, size);
        ASSERT_EQ(size, static_cast<int32_t>(c.copied.size()));
        EXPECT_EQ(EngineMemoryManager->GetMemoryBufferSize(block), size);
        EXPECT_EQ(std::memcmp(block, c.copied.data(), c.copied.size()), 0);
        EngineMemoryManager->FreeAndNillMem(block);
    }
    void* block = nullptr;
    int32_t size = 0;
    // A missing value must leave the caller's pointer null, so that there is nothing to free
    // afterwards; TearDown confirms that no memory stays allocated.
    EXPECT_EQ(Raised([&] { CopyValueToNewMemory(B::bftSignedInt32, nullptr, block, size); }).Message(),
              "Cannot copy data into new memory - Native error: 30054");
    EXPECT_EQ(block, nullptr);
    // Here the value is present but the type has no size, so the error is the 30050 of
    // GetDataTypeValueSize and not 30054.
    EXPECT_EQ(Raised([&] { CopyValueToNewMemory(B::bftBFile, "x", block, size); }).NativeError, 30050);
}

TEST(DayNumbers, MatchTheProlepticGregorianOrdinal)
{
    auto rows = ReadTsv("day_numbers.tsv");
    // Keeps a missing or shortened fixture from passing as a loop that checks nothing.
    ASSERT_GE(rows.size(), 50u);
    for (auto& row : rows) {
        // A value far from any date in the fixture, so a parser that answers true without setting
        // the result is noticed.
        rtl::TDateTime dt = -1e9;
        ASSERT_TRUE(TryParseSQLDate(row[0], dt)) << row[0];
        int32_t day = std::stoi(row[1]);
        EXPECT_EQ(DateTimeToDIZDate(dt), day) << row[0];
        EXPECT_EQ(DIZDateToDateTime(day), dt) << row[0];
    }
    EXPECT_EQ(DateTimeToDIZDate(0.0), 693594);
    // Day 1 is 1 - 693594 = -693593 in the runtime's count.
    EXPECT_EQ(DIZDateToDateTime(1), -693593.0);
    // -0.75 truncates to 0 and so stays on day 693594, while -1.25 truncates to -1 and gives
    // 693593. Rounding down instead would put both one day too early.
    EXPECT_EQ(DateTimeToDIZDate(-0.75), 693594);  // truncation toward zero
    EXPECT_EQ(DateTimeToDIZDate(-1.25), 693593);
    EXPECT_THROW(DateTimeToDIZDate(1e300), rtl::EConvertError);
    EXPECT_THROW(DateTimeToDIZDate(std::nan("")), rtl::EConvertError);
}

// Traces -1.25 both ways: the whole part -1 gives day 693593 and the fraction without its sign
// gives 0.25 * 86,400,000 = 21,600,000 ms; going back, day -1 takes the quarter away from zero
// again. The cases are exact binary fractions, so plain equality is enough.
TEST(TimeOfDay, DateTimesBefore1899KeepTheirTimeOfDay)
{
    // The date-time double -1.25 is 1899-12-29 06:00: days count down from
    // 1899-12-30, the time of day counts up.
    struct Case {
        rtl::TDateTime value;
        TDIZDateTime pair;
    } cases[] = {
        {-1.25, {693593, 21600000}},
        {-693593.5, {1, 43200000}},  // 0001-01-01 12:00
        {-2.0, {693592, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTimeToDIZDateTime(c.value), c.pair) << c.value;
        EXPECT_EQ(DIZDateTimeToDateTime(c.pair), c.value) << c.value;
    }
    // -0.75 and 0.75 are both 1899-12-30 18:00; the pair comes back as 0.75.
    EXPECT_EQ(DateTimeToDIZDateTime(-0.75), (TDIZDateTime {693594, 64800000}));
}

TEST(TimeOfDay, RoundsToMillisecondsAndCarriesIntoTheDate)
{
    EXPECT_EQ(DateTimeToDIZTime(0.5), 43200000);
    EXPECT_EQ(DateTimeToDIZTime(40000.25), 21600000);
    EXPECT_EQ(DIZTimeToDateTime(43200000), 0.5);
    EXPECT_EQ(DIZTimeToDateTime(0), 0.0);
    // The time alone rounds up to 86,400,000 and keeps no day.
    EXPECT_EQ(DateTimeToDIZTime(1 - 1e-9), 86400000);

    // Within half a millisecond of midnight the pair moves to the next day
    // instead of falling back to the start of the same day.
    double lateEvening = 40725.0 + (86400000.0 - 0.3) / 86400000.0;  // 2011-07-01 23:59:59.9997
    TDIZDateTime pair = DateTimeToDIZDateTime(lateEvening);
    // Day 40725 would be 693594 + 40725 = 734319; the carry from the rounded time makes it 734320
    // with time 0.
    EXPECT_EQ(pair.Date, 734320);
    EXPECT_EQ(pair.Time, 0);
    // The carry moves the instant by 0.3 ms, about 3.5e-9 days. The tolerance of 1e-8 days is
    // about 0.86 ms, so losing or adding a whole day would fail clearly.
    EXPECT_NEAR(DIZDateTimeToDateTime(pair), lateEvening, 1e-8);

    TDIZDateTime noon = DateTimeToDIZDateTime(40724.5);  // 2011-06-30 12:00
    EXPECT_EQ(noon.Date, 734318);
    EXPECT_EQ(noon.Time, 43200000);
    EXPECT_EQ(DIZDateTimeToDateTime(noon), 40724.5);
    EXPECT_EQ(DIZDateTimeToDateTime({693595, 43200000}), 1.5);
}

// Sends each text to all three parsers, which shows that a literal is claimed by one form at most
// and that a text of another form gives false without an exception. One character after the last
// group is accepted, as in "00:00:00x", but the three in "2011-06-30 12" are not. Groups have a
// fixed width, so "2011-6-30" and "02011-06-30" both fail.
TEST(SQLLiterals, AcceptTheirFormsOnly)
{
    struct Case {
        const char* text;
        bool date, time, dateTime;
    } cases[] = {
        {"2011-06-30", true, false, false},
        {"2011-06-30 ", true, false, false},
        {"2011/06/30", true, false, false},
        {"2011.06.30", true, false, false},
        {"2011-06-30 12", false, false, false},
        {"2011-6-30", false, false, false},
        {"02011-06-30", false, false, false},
        {"", false, false, false},
        {"23:59:59", false, true, false},
        {"00:00:00x", false, true, false},
        {"2011-06-30 23:59:59", false, false, true},
        {"2011-06-30T23:59:59", false, false, true},
        {"2011-06-30 23:59", false, false, false},
    };
    for (const Case& c : cases) {
        rtl::TDateTime dt = 0;
        EXPECT_EQ(TryParseSQLDate(c.text, dt), c.date) << c.text;
        EXPECT_EQ(TryParseSQLTime(c.text, dt), c.time) << c.text;
        EXPECT_EQ(TryParseSQLDateTime(c.text, dt), c.dateTime) << c.text;
    }
    rtl::TDateTime dt = 0;
    ASSERT_TRUE(TryParseSQLDateTime("2011-06-30 12:00:00", dt));
    EXPECT_EQ(dt, 40724.5);
    ASSERT_TRUE(TryParseSQLTime("18:00:00", dt));
    EXPECT_EQ(dt, 0.75);

    // Out-of-range parts are a conversion error, not "no literal".
    for (const char* text : {"2011-13-01", "2011-02-29", "0000-01-01"})
        EXPECT_THROW(TryParseSQLDate(text, dt), rtl::EConvertError) << text;
    for (const char* text : {"24:00:00", "12:60:00", "12:00:60"})
        EXPECT_THROW(TryParseSQLTime(text, dt), rtl::EConvertError) << text;
    EXPECT_TRUE(TryParseSQLDate("2012-02-29", dt));
}

TEST(SQLLiterals, ReadFixedDigitsStepsPastTheGroupEnd)
{
    uint16_t value = 0;
    int pos = 1;
    EXPECT_TRUE(ReadFixedDigits("2011-06", 4, value, pos));
    EXPECT_EQ(value, 2011);
    // The four digits take positions 1 to 4 and the '-' is position 5, so the next group starts at
    // 6.
    EXPECT_EQ(pos, 6);
    EXPECT_TRUE(ReadFixedDigits("2011-06", 2, value, pos));
    EXPECT_EQ(value, 6);
    // The second group ends with the text at position 7. The step past the end is taken as if a
    // character stood at position 8, which leaves pos at 9, two beyond the length.
    EXPECT_EQ(pos, 9);
    pos = 1;
    // The whole run of 12 digits is read although only 4 are wanted: the group ends at position 13
    // and pos becomes 14. A longer group is thus refused as a whole instead of being split.
    EXPECT_FALSE(ReadFixedDigits("123456789012", 4, value, pos));
    EXPECT_EQ(pos, 14);
}

// Kept outside the test because the routine pointers are plain function pointers, and a lambda
// with captures could not be installed there.
int caseRoutineCalls = 0;

// Stands in for a case routine and leaves the buffer alone, so a call shows only in the counter.
uint32_t CountingRoutine(char16_t*, uint32_t length)
{
    ++caseRoutineCalls;
    return length;
}

TEST(WideCase, MapsEachUnitByTheSimpleMapping)
{
    InitWideStringRoutines();
    // "ß" has no single-unit upper-case form under the simple mapping, so it stays and the string
    // keeps its length.
    EXPECT_EQ(UpperCaseWideString(u"Stra\u00DFe \u00E4\u00F6\u00FC"), u"STRA\u00DFE \u00C4\u00D6\u00DC");
    EXPECT_EQ(LowerCaseWideString(u"\u00C4RGER \u0130"), u"\u00E4rger i");
    // Surrogate pairs pass unchanged.
    EXPECT_EQ(UpperCaseWideString(u"a\U0001F600"), u"A\U0001F600");

    CharUpperBuffWRoutine = CountingRoutine;
    // An empty string must come back without reaching the routine, which the unchanged counter
    // proves.
    EXPECT_EQ(UpperCaseWideString(u""), u"");
    EXPECT_EQ(caseRoutineCalls, 0);
    EXPECT_EQ(UpperCaseWideString(u"x"), u"x");  // the installed routine is the one called
    EXPECT_EQ(caseRoutineCalls, 1);
    // Clearing the pointers also removes the counting routine, so a later test has to call
    // InitWideStringRoutines before it uses them.
    DoneWideStringRoutines();
    EXPECT_EQ(CharUpperBuffWRoutine, nullptr);
    EXPECT_EQ(CompareStringWRoutine, nullptr);
}

// Two results differ from a comparison by code unit: "abc" sorts before "ABC" although 'a' (0x61)
// is above 'A' (0x41), and "ä" (0xE4) sorts before "b" (0x62). The cases also mix explicit lengths
// with -1, so "abcdef" cut to 3 characters equals "abc", and an empty text is equal whether its
// length is given as -1 or 0.
TEST(WideCompare, CollatesWithOrWithoutLetterCase)
{
    InitWideStringRoutines();
    // Stops here if start-up installed another routine, because the expected results below hold
    // for the default collation.
    ASSERT_EQ(CompareStringWRoutine, DefaultCompareStringW);
    const uint32_t sort = CompareStringSort;
    struct Case {
        const char16_t* a;
        int32_t lengthA;
        const char16_t* b;
        int32_t lengthB;
        uint32_t flags;
        int result;
    } cases[] = {
        {u"abc", -1, u"ABD", -1, sort | CompareIgnoreCase, CompareLessThan},
        {u"abc", -1, u"ABC", -1, sort | CompareIgnoreCase, CompareEqual},
        {u"abc", -1, u"ABC", -1, sort, CompareLessThan},  // lower case first
        {u"abcdef", 3, u"abc", -1, sort, CompareEqual},  // a length limits the text
        {u"\u00E4", -1, u"b", -1, sort, CompareLessThan},  // collation, not code points
        {u"b", -1, u"a", -1, sort, CompareGreaterThan},
        {u"", -1, u"", 0, sort, CompareEqual},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareStringWRoutine(LocaleUserDefault, c.flags, c.a, c.lengthA, c.b, c.lengthB), c.result);
    DoneWideStringRoutines();
}

}  // namespace
