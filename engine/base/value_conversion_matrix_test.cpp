// The conversion matrix, cell by cell, from a table of cases.
#include "engine/base/value_conversion.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace engine;
using enum TDIZBaseFieldType;

// Maps the type names in the table's first and third columns to storage types. The map is built on
// the first call and then reused. The test looks names up with at(), so a misspelt type name
// throws instead of adding an entry.
const std::map<std::string, TDIZBaseFieldType>& TypeNames()
{
    static const std::map<std::string, TDIZBaseFieldType> names = {
        {"Unknown", bftUnknown},
        {"Char", bftChar},
        {"WideChar", bftWideChar},
        {"Varchar", bftVarchar},
        {"WideVarchar", bftWideVarchar},
        {"SignedInt8", bftSignedInt8},
        {"SignedInt16", bftSignedInt16},
        {"SignedInt32", bftSignedInt32},
        {"SignedInt64", bftSignedInt64},
        {"UnsignedInt8", bftUnsignedInt8},
        {"UnsignedInt16", bftUnsignedInt16},
        {"UnsignedInt32", bftUnsignedInt32},
        {"Single", bftSingle},
        {"Double", bftDouble},
        {"Extended", bftExtended},
        {"Date", bftDate},
        {"Time", bftTime},
        {"DateTime", bftDateTime},
        {"Blob", bftBlob},
        {"Clob", bftClob},
        {"WideClob", bftWideClob},
        {"Logical", bftLogical},
        {"Currency", bftCurrency},
        {"Bytes", bftBytes},
        {"VarBytes", bftVarBytes},
        {"BFile", bftBFile},
    };
    return names;
}

// Copies the value's bytes as they lie in memory, in the machine's own byte order, because that is
// the raw form ConvertValue reads and writes.
template <typename T> std::string Bytes(T v)
{
    std::string b(sizeof v, '\0');
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    // The loop variable must be unsigned: where char is signed, a byte such as 0xE4 would be
    // negative and its shifted value would index before the digits.
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::string Unhex(const std::string& hex)
{
    std::string bytes;
    // Takes two digits per byte, so "e400" gives the bytes E4 00, and an empty cell gives no
    // bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string WideBytes(const std::string& utf8, bool terminated)
{
    std::u16string wide = rtl::Utf8ToUtf16(utf8);
    // The terminator is one UTF-16 unit, thus two zero bytes: "b" becomes 62 00 00 00 with it and
    // 62 00 without.
    if (terminated)
        wide.push_back(0);
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

int32_t Day(const std::string& s)
{
    return s == "NULL" ? NullDateValue : static_cast<int32_t>(std::stol(s));
}

std::string DateTimeBytes(const std::string& s)
{
    // The cell holds day and milliseconds as "734318,43200000"; the day may also be NULL. The
    // result is eight bytes, day first.
    auto comma = s.find(',');
    return Bytes(Day(s.substr(0, comma))) + Bytes(static_cast<int32_t>(std::stol(s.substr(comma + 1))));
}

// The raw value of a table cell, and whether its size is passed (CLOB text
// has no terminator; the others are passed without a size).
std::string Raw(TDIZBaseFieldType t, const std::string& v)
{
    switch (t) {
    case bftChar:
    case bftVarchar:
        // The zero becomes part of the string's size, so when this serves as an expected result
        // the comparison covers the terminator too.
        return v + '\0';
    case bftWideChar:
    case bftWideVarchar:
        return WideBytes(v, true);
    case bftClob:
        return v;
    case bftWideClob:
        return WideBytes(v, false);
    case bftSignedInt8:
        return Bytes(static_cast<int8_t>(std::stoll(v)));
    case bftSignedInt16:
        return Bytes(static_cast<int16_t>(std::stoll(v)));
    case bftSignedInt32:
        return Bytes(static_cast<int32_t>(std::stoll(v)));
    case bftSignedInt64:
        return Bytes(static_cast<int64_t>(std::stoll(v)));
    case bftUnsignedInt8:
        return Bytes(static_cast<uint8_t>(std::stoull(v)));
    case bftUnsignedInt16:
        return Bytes(static_cast<uint16_t>(std::stoull(v)));
    case bftUnsignedInt32:
        return Bytes(static_cast<uint32_t>(std::stoull(v)));
    case bftSingle:
        return Bytes(static_cast<float>(std::strtold(v.c_str(), nullptr)));
    case bftDouble:
    case bftCurrency:
        return Bytes(static_cast<double>(std::strtold(v.c_str(), nullptr)));
    case bftExtended:
        // An extended value is ten bytes; the rest of a long double is padding with no defined
        // content and would spoil a byte comparison.
        return Bytes(std::strtold(v.c_str(), nullptr)).substr(0, 10);
    case bftDate:
        return Bytes(Day(v));
    case bftTime:
        return Bytes(static_cast<int32_t>(std::stol(v)));
    case bftDateTime:
        return DateTimeBytes(v);
    case bftLogical:
        return Bytes(static_cast<uint16_t>(v == "true" ? 0xFFFF : 0));
    default:
        // The remaining types, such as Blob and Bytes, are written in the table as hex digits.
        return Unhex(v);
    }
}

// The expected result in the destination's layout.
std::string Expected(TDIZBaseFieldType t, const std::string& v)
{
    // CLOB results are given as hex, so the row itself spells out every byte, including a
    // terminator if one is expected.
    return t == bftClob || t == bftWideClob ? Unhex(v) : Raw(t, v);
}

TEST(ConversionMatrix, EveryCellOfTheTable)
{
    // The settings are passed to each conversion, so the expected texts do not depend on the
    // process-wide ones.
    rtl::TFormatSettings german = rtl::GermanFormatSettings();
    CreateEngineMemoryManager();
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/conversion_matrix.tsv");
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // A row has four cells separated by tabs: source type, value, destination type and
        // expected result.
        std::istringstream cells(line);
        std::string from, value, to, expected;
        std::getline(cells, from, '\t');
        std::getline(cells, value, '\t');
        std::getline(cells, to, '\t');
        std::getline(cells, expected, '\t');
        if (value == "<empty>")
            value.clear();
        if (expected == "<empty>")
            expected.clear();
        SCOPED_TRACE(line);
        ++cases;
        TDIZBaseFieldType source = TypeNames().at(from);
        TDIZBaseFieldType dest = TypeNames().at(to);
        std::string raw = Raw(source, value);
        // These sources get no terminator from Raw, so ConvertValue must be told where they end.
        // The others go in with -1.
        bool sized = source == bftClob || source == bftWideClob || source == bftBlob || source == bftBytes ||
                     source == bftVarBytes;
        int32_t destSize = -1;
        // An expected cell of E and a digit is an error code: "E30051" means that the conversion
        // must raise native error 30051.
        if (expected.size() > 1 && expected[0] == 'E' && std::isdigit(static_cast<unsigned char>(expected[1]))) {
            try {
                void* block = ConvertValue(raw.data(), sized ? static_cast<int32_t>(raw.size()) : -1, source, destSize,
                                           dest, german);
                // A conversion that wrongly succeeds still has its block freed, so that the leak
                // check at the end does not report a second failure.
                EngineMemoryManager->FreeMem(block);
                ADD_FAILURE() << "converted";
            } catch (const EDIZException& e) {
                EXPECT_EQ(e.NativeError, std::stoi(expected.substr(1)));
                EXPECT_NE(e.Message().find("Cannot cast from '" + std::string(BaseFieldTypeToSQLName(source)) +
                                           "' to '" + std::string(BaseFieldTypeToSQLName(dest)) + "'"),
                          std::string::npos);
            }
            continue;
        }
        void* block = nullptr;
        try {
            block =
                ConvertValue(raw.data(), sized ? static_cast<int32_t>(raw.size()) : -1, source, destSize, dest, german);
        } catch (const std::exception& e) {
            // A failed conversion costs only its own row; the loop goes on with the next one.
            ADD_FAILURE() << e.what();
            continue;
        }
        // The copy is made before the block is freed, and it takes destSize bytes, so terminators
        // and embedded zeros are kept.
        std::string got(static_cast<const char*>(block), static_cast<size_t>(destSize));
        EXPECT_EQ(EngineMemoryManager->GetMemoryBufferSize(block), destSize);
        EngineMemoryManager->FreeMem(block);
        // Both sides are compared as hex so that a failure shows unprintable bytes legibly.
        EXPECT_EQ(Hex(got), Hex(Expected(dest, expected)));
    }
    // If the table cannot be opened the loop runs zero times, and without this check the test
    // would pass having tested nothing.
    EXPECT_GT(cases, 150);
    // Has to be read before the manager is freed on the next line; zero means that failing
    // conversions left no block behind either.
    EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
    FreeEngineMemoryManager();
}

}  // namespace
