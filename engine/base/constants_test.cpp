/*
 * Checks constant tables against expectations kept outside them: the reserved words against a
 * fixture file, their lookup against a list of cases, and the page type names against a literal
 * list. Position matters as much as text, since the reserved word enumerators and the lookup
 * results are indices into the word table.
 */
#include "engine/base/constants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace engine;

// The reserved words as the SQL dialect lists them, one "index<TAB>word" a line.
std::vector<std::pair<int, std::string>> ReadReservedWordsFixture()
{
    // A file that cannot be opened yields no rows rather than an error; the row count check in the
    // test then fails.
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/reserved_words.tsv");
    std::vector<std::pair<int, std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int index;
        std::string word;
        fields >> index >> word;
        rows.emplace_back(index, word);
    }
    return rows;
}

TEST(ReservedWords, TableMatchesTheDialectListEntryByEntry)
{
    auto rows = ReadReservedWordsFixture();
    // Both sizes are asserted, not just expected, because the loop below indexes the two tables
    // with one counter.
    ASSERT_EQ(rows.size(), 292u);
    ASSERT_EQ(ReservedWords.size(), 292u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, static_cast<int>(i));
        EXPECT_EQ(ReservedWords[i], rows[i].second) << "index " << i;
    }
    // rwNone is one past the last word: 292 entries have the indices 0 to 291.
    EXPECT_EQ(static_cast<int>(TReservedWord::rwNone), 292);
    EXPECT_EQ(ReservedWordText(TReservedWord::rwSELECT), "SELECT");
    EXPECT_EQ(ReservedWordText(TReservedWord::rwEND_EXEC), "END-EXEC");
    EXPECT_EQ(ReservedWordText(TReservedWord::rwLAST_AUTOINC), "LASTAUTOINC");
    EXPECT_EQ(static_cast<int>(TReservedWord::rwRNDUP), 291);
}

TEST(ReservedWords, LookupUpperCasesAndMatchesExactly)
{
    // LAST_AUTOINC is the enumerator's spelling, not the word's text, hence -1; SELECTX and SELEC
    // would catch a lookup that accepts prefixes.
    struct Case {
        const char* word;
        int32_t index;
    } cases[] = {
        {"select", 179},      {"SELECT", 179},      {"SeLeCt", 179},    {"END-EXEC", 74}, {"end-exec", 74},
        {"LAST_AUTOINC", -1}, {"lastautoinc", 234}, {"absolute", 0},    {"rndup", 291},   {"", -1},
        {"SELECTX", -1},      {"SELEC", -1},        {"\xC3\xA4nd", -1},  // non-ASCII letters are not folded onto ASCII
                                                                         // ones
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindReservedWord(c.word), c.index) << c.word;
}

TEST(PageTypeNames, NameEveryStoragePageType)
{
    const char* expected[] = {
        "Unknown Page",           "Empty Page",     "EAM Page",        "PFS Page",           "FileSystemDirectory Page",
        "ActiveSessionList Page", "TableList Page", "TableLocks Page", "TableMetaData Page", "TableMostUpdated Page",
        "TableRecord Page",       "TableBlob Page", "TableIndex Page"};
    ASSERT_EQ(PageTypeNames.size(), 13u);
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ(PageTypeNames[i], expected[i]);
}

}  // namespace
