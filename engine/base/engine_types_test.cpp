/*
 * Pins down the numeric values and byte layouts that the engine's shared types must keep. One test
 * turns a macro list of enumeration members into a table and compares each compiled ordinal with a
 * tab-separated data file. The others check the ordering of page item identifiers, feed hex
 * strings through a decoder that also writes each record back, and probe the limits of the
 * length-prefixed table name. The tests share no changing state and may run in any order. A
 * failure means that a type no longer agrees with the recorded data, so a change to an enumeration
 * has to be made in the macro list and the data file together.
 */
#include "engine/base/engine_types.h"
#include "engine/base/file_records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace engine;

// Every member of the shared enumerations with its ordinal as compiled.
#define ENGINE_ENUM_MEMBERS(E)                                                                                         \
    E(TDIZBaseFieldType, bftUnknown)                                                                                   \
    E(TDIZBaseFieldType, bftChar)                                                                                      \
    E(TDIZBaseFieldType, bftWideChar)                                                                                  \
    E(TDIZBaseFieldType, bftVarchar)                                                                                   \
    E(TDIZBaseFieldType, bftWideVarchar)                                                                               \
    E(TDIZBaseFieldType, bftSignedInt8)                                                                                \
    E(TDIZBaseFieldType, bftSignedInt16)                                                                               \
    E(TDIZBaseFieldType, bftSignedInt32)                                                                               \
    E(TDIZBaseFieldType, bftSignedInt64)                                                                               \
    E(TDIZBaseFieldType, bftUnsignedInt8)                                                                              \
    E(TDIZBaseFieldType, bftUnsignedInt16)                                                                             \
    E(TDIZBaseFieldType, bftUnsignedInt32)                                                                             \
    E(TDIZBaseFieldType, bftSingle)                                                                                    \
    E(TDIZBaseFieldType, bftDouble)                                                                                    \
    E(TDIZBaseFieldType, bftExtended)                                                                                  \
    E(TDIZBaseFieldType, bftDate)                                                                                      \
    E(TDIZBaseFieldType, bftTime)                                                                                      \
    E(TDIZBaseFieldType, bftDateTime)                                                                                  \
    E(TDIZBaseFieldType, bftBlob)                                                                                      \
    E(TDIZBaseFieldType, bftClob)                                                                                      \
    E(TDIZBaseFieldType, bftWideClob)                                                                                  \
    E(TDIZBaseFieldType, bftLogical)                                                                                   \
    E(TDIZBaseFieldType, bftCurrency)                                                                                  \
    E(TDIZBaseFieldType, bftBytes)                                                                                     \
    E(TDIZBaseFieldType, bftVarBytes)                                                                                  \
    E(TDIZBaseFieldType, bftBFile)                                                                                     \
    E(TDIZAdvancedFieldType, aftUnknown)                                                                               \
    E(TDIZAdvancedFieldType, aftChar)                                                                                  \
    E(TDIZAdvancedFieldType, aftString)                                                                                \
    E(TDIZAdvancedFieldType, aftWideChar)                                                                              \
    E(TDIZAdvancedFieldType, aftWideString)                                                                            \
    E(TDIZAdvancedFieldType, aftShortint)                                                                              \
    E(TDIZAdvancedFieldType, aftSmallint)                                                                              \
    E(TDIZAdvancedFieldType, aftInteger)                                                                               \
    E(TDIZAdvancedFieldType, aftLargeint)                                                                              \
    E(TDIZAdvancedFieldType, aftByte)                                                                                  \
    E(TDIZAdvancedFieldType, aftWord)                                                                                  \
    E(TDIZAdvancedFieldType, aftCardinal)                                                                              \
    E(TDIZAdvancedFieldType, aftAutoInc)                                                                               \
    E(TDIZAdvancedFieldType, aftAutoIncShortint)                                                                       \
    E(TDIZAdvancedFieldType, aftAutoIncSmallint)                                                                       \
    E(TDIZAdvancedFieldType, aftAutoIncInteger)                                                                        \
    E(TDIZAdvancedFieldType, aftAutoIncLargeint)                                                                       \
    E(TDIZAdvancedFieldType, aftAutoIncByte)                                                                           \
    E(TDIZAdvancedFieldType, aftAutoIncWord)                                                                           \
    E(TDIZAdvancedFieldType, aftAutoIncCardinal)                                                                       \
    E(TDIZAdvancedFieldType, aftSingle)                                                                                \
    E(TDIZAdvancedFieldType, aftDouble)                                                                                \
    E(TDIZAdvancedFieldType, aftExtended)                                                                              \
    E(TDIZAdvancedFieldType, aftBoolean)                                                                               \
    E(TDIZAdvancedFieldType, aftCurrency)                                                                              \
    E(TDIZAdvancedFieldType, aftDate)                                                                                  \
    E(TDIZAdvancedFieldType, aftTime)                                                                                  \
    E(TDIZAdvancedFieldType, aftDateTime)                                                                              \
    E(TDIZAdvancedFieldType, aftTimeStamp)                                                                             \
    E(TDIZAdvancedFieldType, aftBytes)                                                                                 \
    E(TDIZAdvancedFieldType, aftVarBytes)                                                                              \
    E(TDIZAdvancedFieldType, aftBlob)                                                                                  \
    E(TDIZAdvancedFieldType, aftGraphic)                                                                               \
    E(TDIZAdvancedFieldType, aftMemo)                                                                                  \
    E(TDIZAdvancedFieldType, aftFormattedMemo)                                                                         \
    E(TDIZAdvancedFieldType, aftWideMemo)                                                                              \
    E(TDIZAdvancedFieldType, aftGuid)                                                                                  \
    E(TDIZLockType, ltIS)                                                                                              \
    E(TDIZLockType, ltS)                                                                                               \
    E(TDIZLockType, ltSIRW)                                                                                            \
    E(TDIZLockType, ltXIRW)                                                                                            \
    E(TDIZLockType, ltRW)                                                                                              \
    E(TDIZLockType, ltU)                                                                                               \
    E(TDIZLockType, ltX)                                                                                               \
    E(TDIZCompareResult, cmprEqual)                                                                                    \
    E(TDIZCompareResult, cmprLower)                                                                                    \
    E(TDIZCompareResult, cmprGreater)                                                                                  \
    E(TDIZCompareResult, cmprLeftNull)                                                                                 \
    E(TDIZCompareResult, cmprRightNull)                                                                                \
    E(TDIZCompareResult, cmprBothNull)                                                                                 \
    E(TDIZSearchCondition, scNone)                                                                                     \
    E(TDIZSearchCondition, scEqual)                                                                                    \
    E(TDIZSearchCondition, scLower)                                                                                    \
    E(TDIZSearchCondition, scGreater)                                                                                  \
    E(TDIZSearchCondition, scLowerEqual)                                                                               \
    E(TDIZSearchCondition, scGreaterEqual)                                                                             \
    E(TDIZGetRecordMode, grmCurrent)                                                                                   \
    E(TDIZGetRecordMode, grmNext)                                                                                      \
    E(TDIZGetRecordMode, grmPrior)                                                                                     \
    E(TDIZGetRecordResult, grrOK)                                                                                      \
    E(TDIZGetRecordResult, grrBOF)                                                                                     \
    E(TDIZGetRecordResult, grrEOF)                                                                                     \
    E(TDIZGetRecordResult, grrError)                                                                                   \
    E(TDIZBLOBOpenMode, bomWrite)                                                                                      \
    E(TDIZBLOBOpenMode, bomRead)                                                                                       \
    E(TDIZBLOBOpenMode, bomReadWrite)                                                                                  \
    E(TDIZDBFileType, dbftUnknown)                                                                                     \
    E(TDIZDBFileType, dbftTablesList)                                                                                  \
    E(TDIZDBFileType, dbftActiveSessionsList)                                                                          \
    E(TDIZShareMode, smExclusive)                                                                                      \
    E(TDIZShareMode, smShareDenyNone)                                                                                  \
    E(TDIZShareMode, smShareDenyWrite)                                                                                 \
    E(TDIZAccessMode, amReadOnly)                                                                                      \
    E(TDIZAccessMode, amReadWrite)                                                                                     \
    E(TDIZJoinType, ajtCross)                                                                                          \
    E(TDIZJoinType, ajtInner)                                                                                          \
    E(TDIZJoinType, ajtLeftOuter)                                                                                      \
    E(TDIZJoinType, ajtRightOuter)                                                                                     \
    E(TDIZJoinType, ajtFullOuter)                                                                                      \
    E(TDIZUnionType, autUnion)                                                                                         \
    E(TDIZUnionType, autIntersect)                                                                                     \
    E(TDIZUnionType, autExcept)                                                                                        \
    E(TDIZTableType, attTable)                                                                                         \
    E(TDIZTableType, attJoinedTable)                                                                                   \
    E(TDIZTableType, attSubQuery)                                                                                      \
    E(TDIZQueryExprType, qetSelect)                                                                                    \
    E(TDIZQueryExprType, qetUnion)                                                                                     \
    E(TDIZQueryExprType, qetExcept)                                                                                    \
    E(TDIZQueryExprType, qetIntersect)                                                                                 \
    E(TDIZBatchMoveType, bmtAppend)                                                                                    \
    E(TDIZBatchMoveType, bmtAppendUpdate)                                                                              \
    E(TDIZBatchMoveType, bmtCopy)                                                                                      \
    E(TDIZBatchMoveType, bmtDelete)                                                                                    \
    E(TDIZBatchMoveType, bmtUpdate)                                                                                    \
    E(TDIZBatchMoveType, bmtSynchronize)                                                                               \
    E(TDIZConstraintType, ctPK)                                                                                        \
    E(TDIZConstraintType, ctFK)                                                                                        \
    E(TDIZConstraintType, ctUnique)                                                                                    \
    E(TDIZConstraintType, ctNotNull)                                                                                   \
    E(TDIZConstraintType, ctCheck)                                                                                     \
    E(TDIZDateTimeExtractField, dtefYear)                                                                              \
    E(TDIZDateTimeExtractField, dtefMonth)                                                                             \
    E(TDIZDateTimeExtractField, dtefDay)                                                                               \
    E(TDIZDateTimeExtractField, dtefHour)                                                                              \
    E(TDIZDateTimeExtractField, dtefMinute)                                                                            \
    E(TDIZDateTimeExtractField, dtefSecond)                                                                            \
    E(TDIZIndexType, itBTree)                                                                                          \
    E(TDIZIndexType, itAnotherOne)                                                                                     \
    E(TDIZDataOperator, doUNDEFINED)                                                                                   \
    E(TDIZDataOperator, doEQ)                                                                                          \
    E(TDIZDataOperator, doNE)                                                                                          \
    E(TDIZDataOperator, doGT)                                                                                          \
    E(TDIZDataOperator, doLT)                                                                                          \
    E(TDIZDataOperator, doGE)                                                                                          \
    E(TDIZDataOperator, doLE)                                                                                          \
    E(TDIZDataOperator, doNOT)                                                                                         \
    E(TDIZDataOperator, doAND)                                                                                         \
    E(TDIZDataOperator, doOR)                                                                                          \
    E(TDIZDataOperator, doIN)                                                                                          \
    E(TDIZDataOperator, doNOTIN)                                                                                       \
    E(TDIZDataOperator, doEXISTS)                                                                                      \
    E(TDIZDataOperator, doBETWEEN)                                                                                     \
    E(TDIZDataOperator, doNOTBETWEEN)                                                                                  \
    E(TDIZDataOperator, doLIKE)                                                                                        \
    E(TDIZDataOperator, doNOTLIKE)                                                                                     \
    E(TDIZDataOperator, doISNULL)                                                                                      \
    E(TDIZDataOperator, doISNOTNULL)                                                                                   \
    E(TDIZDataOperator, doTRUE)                                                                                        \
    E(TDIZDataOperator, doFALSE)                                                                                       \
    E(TDIZDataOperator, doADD)                                                                                         \
    E(TDIZDataOperator, doSUB)                                                                                         \
    E(TDIZDataOperator, doMUL)                                                                                         \
    E(TDIZDataOperator, doDIV)                                                                                         \
    E(TDIZDataOperator, doCONCAT)                                                                                      \
    E(TDIZDataOperator, doUPPER)                                                                                       \
    E(TDIZDataOperator, doLOWER)                                                                                       \
    E(TDIZDataOperator, doTRIM)                                                                                        \
    E(TDIZDataOperator, doLTRIM)                                                                                       \
    E(TDIZDataOperator, doRTRIM)                                                                                       \
    E(TDIZDataOperator, doLENGTH)                                                                                      \
    E(TDIZDataOperator, doPOS)                                                                                         \
    E(TDIZDataOperator, doSUBSTRING)                                                                                   \
    E(TDIZDataOperator, doSUM)                                                                                         \
    E(TDIZDataOperator, doAVG)                                                                                         \
    E(TDIZDataOperator, doMIN)                                                                                         \
    E(TDIZDataOperator, doMAX)                                                                                         \
    E(TDIZDataOperator, doCOUNT)                                                                                       \
    E(TDIZDataOperator, doCOUNTALL)                                                                                    \
    E(TDIZDataOperator, doSYSDATE)                                                                                     \
    E(TDIZDataOperator, doCURRENT_DATE)                                                                                \
    E(TDIZDataOperator, doCURRENT_TIME)                                                                                \
    E(TDIZDataOperator, doTODATE)                                                                                      \
    E(TDIZDataOperator, doTOSTRING)                                                                                    \
    E(TDIZDataOperator, doEXTRACT)                                                                                     \
    E(TDIZDataOperator, doCAST)                                                                                        \
    E(TDIZDataOperator, doLASTAUTOINC)                                                                                 \
    E(TDIZDataOperator, doMIMETOBIN)                                                                                   \
    E(TDIZDataOperator, doROWNUM)                                                                                      \
    E(TDIZDataOperator, doABS)                                                                                         \
    E(TDIZDataOperator, doACOS)                                                                                        \
    E(TDIZDataOperator, doASIN)                                                                                        \
    E(TDIZDataOperator, doATAN)                                                                                        \
    E(TDIZDataOperator, doCEIL)                                                                                        \
    E(TDIZDataOperator, doCOS)                                                                                         \
    E(TDIZDataOperator, doEXP)                                                                                         \
    E(TDIZDataOperator, doFLOOR)                                                                                       \
    E(TDIZDataOperator, doLOG)                                                                                         \
    E(TDIZDataOperator, doPOWER)                                                                                       \
    E(TDIZDataOperator, doRAND)                                                                                        \
    E(TDIZDataOperator, doROUND)                                                                                       \
    E(TDIZDataOperator, doSIGN)                                                                                        \
    E(TDIZDataOperator, doSIN)                                                                                         \
    E(TDIZDataOperator, doSQR)                                                                                         \
    E(TDIZDataOperator, doSQRT)                                                                                        \
    E(TDIZCompressionAlgorithm, acaNone)                                                                               \
    E(TDIZCompressionAlgorithm, acaZLIB)                                                                               \
    E(TDIZCompressionAlgorithm, acaBZIP)                                                                               \
    E(TDIZCompressionAlgorithm, acaPPM)                                                                                \
    E(TDIZCryptoAlgorithm, craRijndael_128)                                                                            \
    E(TDIZCryptoAlgorithm, craRijndael_256)                                                                            \
    E(TDIZCryptoAlgorithm, craDES_Single)                                                                              \
    E(TDIZCryptoAlgorithm, craDES_Triple)                                                                              \
    E(TDIZCryptoAlgorithm, craBlowfish)                                                                                \
    E(TDIZCryptoAlgorithm, craTwofish_128)                                                                             \
    E(TDIZCryptoAlgorithm, craTwofish_256)                                                                             \
    E(TDIZCryptoAlgorithm, craSquare)

// One row of the table built from ENGINE_ENUM_MEMBERS. It keeps the names as text beside the
// compiled value, so a failed check can say which member moved.
struct CompiledMember {
    // Both name pointers refer to string literals made by the preprocessor, which live for the
    // whole run, so copying a row is cheap and nothing has to be freed.
    const char* enumeration;
    const char* member;
    int ordinal;
};

// Builds the table on the first call and returns the same vector by reference afterwards. The
// caller must not change or free it. Rows come out in the order of the macro list, although the
// lookup in the test does not depend on that order.
const std::vector<CompiledMember>& CompiledMembers()
{
// ENGINE_ENUM_MEMBERS takes the name of another macro and applies it to each pair. Here
// E(TDIZLockType, ltS) becomes {"TDIZLockType", "ltS", static_cast<int>(TDIZLockType::ltS)}. A
// member that is removed from or renamed in the enumeration therefore breaks the build here. The
// trailing comma separates the rows and is legal after the last one.
#define E(type, name) CompiledMember {#type, #name, static_cast<int>(type::name)},
    static const std::vector<CompiledMember> members = {ENGINE_ENUM_MEMBERS(E)};
#undef E
    return members;
}

// Reads the expected ordinals into a map keyed by enumeration and member name, then looks up each
// compiled member there. The counts are compared before the values, so a member present on one
// side and absent on the other is noticed even where the remaining ordinals agree.
TEST(EngineEnumerations, OrdinalsAreTheListPositions)
{
    // OSTRAFIN_TEST_DATA has to be supplied by the build as a string naming the data directory. If
    // the file cannot be opened, the loop below reads nothing, the map stays empty and the count
    // check reports the failure.
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/engine_enums.tsv");
    // The enumeration name is part of the key, so two enumerations could use the same member name
    // without one entry replacing the other.
    std::map<std::pair<std::string, std::string>, int> expected;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with # carry no data. The test for empty comes first, so
        // line[0] is only looked at when there is a character to see.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string enumeration, member;
        int ordinal;
        // Extraction with >> splits on any whitespace, so tabs and spaces both work as separators,
        // and neither name may contain a blank.
        fields >> enumeration >> member >> ordinal;
        // A pair listed twice in the data file overwrites its earlier entry, which leaves the map
        // one short and makes the count check fail.
        expected[{enumeration, member}] = ordinal;
    }
    // The total is written out so that an unreadable or shortened data file cannot pass as a
    // smaller but matching set. It has to be raised or lowered whenever members are added or
    // removed, together with the macro list and the data file.
    ASSERT_EQ(expected.size(), 212u);
    // With equal sizes and each compiled pair found below, the two sets are the same, provided
    // that the macro list names no member twice.
    ASSERT_EQ(CompiledMembers().size(), expected.size());
    for (const CompiledMember& m : CompiledMembers()) {
        // The braces build a pair of std::string from the literal pointers, so the search compares
        // the text of the names and not their addresses.
        auto it = expected.find({m.enumeration, m.member});
        // This has to be a fatal check, because the next line reads through the iterator and that
        // is undefined for end(). The streamed text names the member that has no entry.
        ASSERT_NE(it, expected.end()) << m.enumeration << "::" << m.member;
        // This check is not fatal, so one run lists all the shifted ordinals. Inserting a member
        // in the middle of an enumeration moves those after it, and seeing the whole run of
        // mismatches points to the place of the insertion.
        EXPECT_EQ(m.ordinal, it->second) << m.enumeration << "::" << m.member;
    }
    // The width is checked during compilation, not when the test runs. Without a one-byte
    // underlying type these enumerations would usually take the size of an int, and a packed
    // record holding one would grow and shift the fields after it.
    static_assert(sizeof(TDIZBaseFieldType) == 1 && sizeof(TDIZAdvancedFieldType) == 1 &&
                  sizeof(TDIZDataOperator) == 1 && sizeof(TDIZLockType) == 1);
}

// Checks that the page number decides first and the item number only breaks ties, then decodes one
// identifier from raw bytes. The cases use extreme values, because small positive numbers would
// order the same way whatever the signedness of the fields.
TEST(PageItemID, OrdersByPageThenUnsignedItem)
{
    // The sign field holds the expected result of comparing a with b: -1 for lower, 0 for equal
    // and 1 for greater. For {1, 65535} against {1, 1} it is 1, whereas a signed 16-bit item would
    // turn 65535 into -1 and give the opposite answer. The last case, {2, 0} against {1, 65535},
    // shows that even the largest item number cannot outweigh a higher page.
    struct Case {
        TDIZPageItemID a, b;
        int sign;
    } cases[] = {
        {{1, 65535}, {1, 1}, 1},  // the item number is unsigned
        {{1, 0}, {2, 0}, -1},    {{-1, 9}, {0, 0}, -1},  // the page number is signed
        {{7, 3}, {7, 3}, 0},     {{2, 0}, {1, 65535}, 1},
    };
    for (const Case& c : cases) {
        auto order = c.a <=> c.b;
        // The result of <=> is an ordering object and not an integer, and it may only be compared
        // with a literal 0. It is reduced to -1, 0 or 1 here so that it can be matched with the
        // table and printed on failure.
        int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
        EXPECT_EQ(sign, c.sign) << c.a.PageNo << "/" << c.a.PageItemNo << " vs " << c.b.PageNo << "/" << c.b.PageItemNo;
        // Equality is checked separately because C++20 does not derive == from <=>. The two
        // operators could disagree if one of them were changed by hand, and only the pair {7, 3}
        // and {7, 3} may compare equal here.
        EXPECT_EQ(c.a == c.b, c.sign == 0);
    }
    // The low byte comes first, so A0 86 01 00 is 0x000186A0, which is 100000, and FF FF is 65535.
    // The record takes 4 + 2 = 6 bytes; with natural alignment it would be padded to 8 and no
    // longer match this array.
    uint8_t bytes[6] = {0xA0, 0x86, 0x01, 0x00, 0xFF, 0xFF};
    auto id = ReadRecord<TDIZPageItemID>(bytes);
    // The unary plus makes a temporary copy of the field. The gtest macros take their arguments by
    // reference, and a reference cannot safely be bound to a misaligned member of a packed record.
    // It also promotes narrow types to int, so a one-byte field is printed as a number and not as
    // a character. The same idiom is used for the scalar fields in the tests below.
    EXPECT_EQ(+id.PageNo, 100000);
    EXPECT_EQ(+id.PageItemNo, 65535);
}

// Turns a string of hex digits into bytes, two digits at a time and in the order written, so
// "E803" gives E8 followed by 03. Upper and lower case both work and an empty text gives an empty
// vector. The digits must stand without separators, and std::stoi throws if a pair does not begin
// with something it can read as a number.
std::vector<uint8_t> Hex(std::string_view text)
{
    std::vector<uint8_t> bytes;
    // Testing i + 1 instead of i ensures that a full pair is left, so a single digit at the end is
    // ignored. Writing it as an addition also avoids subtracting from an unsigned size, which
    // would wrap around for an empty text.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Reads a record of type T from the bytes, writes it out again and expects the same bytes back,
// then returns the record so that the caller can check single fields. The round trip covers bytes
// that have no field check of their own, and the field checks catch what a plain copy would hide,
// such as two fields in swapped places.
template <typename T> T DecodeAndCheckRoundTrip(const std::vector<uint8_t>& bytes)
{
    // This ties the size of the type to the length of the sample, so added padding or a field of
    // another width shows up here first. A fatal ASSERT cannot be used, since it needs a function
    // returning void; execution goes on after a mismatch.
    EXPECT_EQ(bytes.size(), sizeof(T));
    // Only a pointer is handed over and no length, so the vector must hold at least sizeof(T)
    // bytes.
    T record = ReadRecord<T>(bytes.data());
    // The buffer starts out as zeros, so a byte that the writer skipped is noticed wherever the
    // sample has a value other than zero.
    std::vector<uint8_t> written(sizeof(T));
    WriteRecord(record, written.data());
    EXPECT_EQ(written, bytes);
    return record;
}

// The byte strings were made with Python's struct module from the layouts
// (little-endian, no padding).
TEST(FileRecords, LayoutsMatchTheFileBytes)
{
    // The sample adds up to 16 + 2 + 8 + 2 + 2 + 4 + 4 + 4 + 1 + 1 + 32 = 76 bytes. The version
    // starts at offset 18, which is not a multiple of 8, so the layout depends on the record being
    // packed.
    auto db = DecodeAndCheckRoundTrip<TDIZDBHeader>(
        Hex("564144304956455A4F56415A494441524C0000000000000008400010080040E20100FFFFFFFF070000000201"
            "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"));
    // The signature fills its 16 bytes completely and the next field follows at once, so there is
    // no terminating zero. The length must be given, or the string would run on into the header
    // size.
    EXPECT_EQ(std::string(db.Signature, 16), DBHeaderSignature);
    // The stored value equals the size of the record itself, 0x004C or 76, so a change to the
    // header layout affects this number as well.
    EXPECT_EQ(+db.HeaderSize, 76);
    // An exact comparison is fine because 3.0 has an exact binary form. The bytes 00 00 00 00 00
    // 00 08 40 are 0x4008000000000000, which is 1.5 times 2 to the power of 1.
    EXPECT_EQ(+db.Version, 3.0);
    EXPECT_EQ(+db.PageSize, 4096);
    EXPECT_EQ(+db.PageCountInExtent, 8);
    // The bytes 40 E2 01 00 are 0x0001E240. The two fields before it take two bytes each, 00 10
    // for 4096 and 08 00 for 8, so a wider type for either of them would spoil this value too.
    EXPECT_EQ(+db.TotalPageCount, 123456);
    EXPECT_EQ(+db.LastUsedPageNo, -1);
    EXPECT_EQ(+db.State, 7);
    EXPECT_EQ(+db.WriteChangesState, 2);
    EXPECT_EQ(+db.Encrypted, 1);
    // Each reserved byte in the sample holds its own index, 00 to 1F. Finding 31 in the last
    // element shows that the array starts where it should and reaches the end of the record.
    EXPECT_EQ(db.Reserved[31], 31);

    // The sample is 40 bytes long. Its first four and last eight bytes have no field check below
    // and are covered only by the size and round-trip checks in the helper.
    auto page = DecodeAndCheckRoundTrip<TDIZDiskPageHeader>(
        Hex("50414745050000000C00FFFFFFFFEFBEADDE010203044D000000A0860100FFFF0000000000000000"));
    EXPECT_EQ(+page.State, 5);
    EXPECT_EQ(+page.PageType, 12);
    EXPECT_EQ(+page.NextPageNo, -1);
    // The bytes EF BE AD DE read with the lowest first give 0xDEADBEEF. A value with four
    // different bytes would expose a wrong byte order, which a repeated byte would not.
    EXPECT_EQ(+page.CRC32, 0xDEADBEEFu);
    // The four one-byte fields hold 1, 2, 3 and 4 in storage order, so exchanging any two of them
    // in the record makes two checks fail.
    EXPECT_EQ(+page.CRCType, 1);
    EXPECT_EQ(+page.HashType, 2);
    EXPECT_EQ(+page.Cipherype, 3);
    EXPECT_EQ(+page.MACType, 4);
    EXPECT_EQ(+page.ObjectID, 77);
    // The parentheses around the braced value are needed, because the preprocessor does not treat
    // braces as grouping and would split the macro argument at the comma. The identifier is
    // embedded as six bytes, A0 86 01 00 FF FF, the same ones as in the PageItemID test.
    EXPECT_TRUE(page.RecordID == (TDIZPageItemID {100000, 65535}));

    // The name field takes 256 bytes: a length byte of 07, seven characters and 248 bytes of
    // filler. The filler needs 2 * 248 = 496 digits, and one zero already ends the first literal,
    // hence the minus 1. The four numbers after it take 4 bytes each, which brings the record to
    // 272 bytes.
    std::string tableItem = "07417566747261670" + std::string(2 * 248 - 1, '0') + "2A0000000A0000000B000000FFFFFFFF";
    auto table = DecodeAndCheckRoundTrip<TDIZTableListItem>(Hex(tableItem));
    // The name is cut off by its length byte, so the zeros behind it must not appear in the
    // result.
    EXPECT_EQ(table.GetTableName(), "Auftrag");
    EXPECT_EQ(+table.TableID, 42);
    EXPECT_EQ(+table.MetaDataFilePageNo, 10);
    EXPECT_EQ(+table.MostUpdatedFilePageNo, 11);
    EXPECT_EQ(+table.LocksFilePageNo, -1);

    // The sample takes 4 + 8 + 8 + 8 + 1 + 1 bytes for the fields checked below and two more zero
    // bytes at the end, 32 in all.
    auto blob = DecodeAndCheckRoundTrip<TDIZBLOBDescriptor>(
        Hex("009001000300000000000000E093040000000000FEFFFFFFFFFFFFFF01060000"));
    EXPECT_EQ(+blob.BlockSize, 102400);
    // The numbers fit together: two blocks of 102400 hold only 204800 bytes, so 300000 bytes need
    // a third, partly filled one. The count is stored in eight bytes here, while the partial
    // descriptor further down uses four.
    EXPECT_EQ(+blob.NumBlocks, 3);
    EXPECT_EQ(+blob.UncompressedSize, 300000);
    EXPECT_EQ(+blob.StartPosition, -2);
    EXPECT_EQ(+blob.CompressionAlgorithm, 1);
    EXPECT_EQ(+blob.CompressionMode, 6);

    // The header takes 4 + 4 + 4 + 8 = 20 bytes. In this sample the offset of 1020 is the
    // compressed size of 1000 plus those 20 bytes.
    auto block =
        DecodeAndCheckRoundTrip<TDIZCompressedStreamBlockHeader>(Hex("E80300000090010004030201FC03000000000000"));
    EXPECT_EQ(+block.CompressedSize, 1000);
    EXPECT_EQ(+block.UncompressedSize, 102400);
    EXPECT_EQ(+block.Crc32, 0x01020304u);
    EXPECT_EQ(+block.OffsetToNextHeader, 1020);

    auto partial =
        DecodeAndCheckRoundTrip<TDIZPartialTemporaryBLOBDescriptor>(Hex("0200000000F2052A01000000FFFFFFFFFFFFFFFF"));
    EXPECT_EQ(+partial.NumBlocks, 2);
    // The value is above the range of 32 bits on purpose: 00 F2 05 2A 01 00 00 00 is 0x12A05F200.
    // A field cut to four bytes would yield 705032704 instead.
    EXPECT_EQ(+partial.UncompressedSize, 5000000000);
    EXPECT_EQ(+partial.CompressedSize, -1);

    // One byte for the file type and four for the page number make five bytes in all. The number
    // therefore starts at offset 1, which works only without alignment padding. The byte 02 is the
    // position of dbftActiveSessionsList in its enumeration, so this check also depends on that
    // order.
    auto dir = DecodeAndCheckRoundTrip<TDIZSystemDirectoryListItem>(Hex("02F9FFFFFF"));
    EXPECT_EQ(dir.FileID, TDIZDBFileType::dbftActiveSessionsList);
    EXPECT_EQ(+dir.FirstPageNo, -7);

    // Collects the digits for a 256-byte block in which each byte equals its index, so a block
    // that is shifted or cut short cannot go unnoticed.
    std::string control;
    for (int i = 0; i < 256; ++i) {
        // Room for two digits and the terminating zero. That is enough because i stops at 255,
        // which is FF.
        char two[3];
        // The width of 2 with zero filling matters: without it, 5 would give the single digit "5"
        // and every pair after it would be split in the wrong place.
        std::snprintf(two, sizeof two, "%02X", i);
        control += two;
    }
    // The record takes 2 + 1 + 1 + 256 + 4 bytes up to the checksum and 16 zero bytes after it,
    // together 280. The first two bytes, 18 01, are 0x0118 and store that same size.
    auto crypto =
        DecodeAndCheckRoundTrip<TDIZCryptoHeader>(Hex("18010301" + control + "BEBAFECA" + std::string(32, '0')));
    EXPECT_EQ(+crypto.CryptoHeaderSize, 280);
    EXPECT_EQ(+crypto.CryptoAlgorithm, 3);
    EXPECT_EQ(+crypto.CryptoMode, 1);
    EXPECT_EQ(crypto.ControlBlock[255], 255);
    // The checksum follows directly after the block, so its value also confirms that the block is
    // exactly 256 bytes long. The number is only sample data and is not computed from the block.
    EXPECT_EQ(+crypto.ControlBlockCRC, 0xCAFEBABEu);
}

// Follows one item through a name of the greatest length, one that is too long and a shorter one,
// in that order. The later steps depend on what the earlier ones left behind.
TEST(FileRecords, TableNameMustFitItsLengthByte)
{
    TDIZTableListItem item {};
    EXPECT_TRUE(item.SetTableName(std::string(255, 'x')));
    // A single byte can count to 255 at most, so this is the longest name that can be stored, and
    // it uses the 256 bytes of the field completely.
    EXPECT_EQ(item.TableName[0], 255);
    EXPECT_EQ(item.GetTableName(), std::string(255, 'x'));
    // A length of 256 would wrap to 0 in the length byte and read back as an empty name. The
    // setter has to refuse it and report false, not shorten it.
    EXPECT_FALSE(item.SetTableName(std::string(256, 'y')));
    // A refused name must leave the item as it was, so the length and the characters may be
    // changed only after the check has passed. The rejected name uses a different letter so that a
    // partial overwrite would show.
    EXPECT_EQ(item.GetTableName(), std::string(255, 'x'));
    // The literal is split before the last letter because a hex escape takes in as many hex digits
    // as follow, and "\x9Fe" would be read as one oversized character. The new name is also
    // shorter than the one it replaces, so none of the old letters may show up behind it.
    EXPECT_TRUE(item.SetTableName("Stra\xC3\x9F"
                                  "e"));  // bytes, UTF-8 kept whole
    EXPECT_EQ(item.GetTableName(), "Stra\xC3\x9F"
                                   "e");
    // The length counts bytes and not characters: the name has six letters, but one of them takes
    // the two bytes C3 9F, so 4 + 2 + 1 = 7.
    EXPECT_EQ(item.TableName[0], 7);
}

}  // namespace
