/*
 * Checks the splitting of field lists and the round trip between the three texts and the parallel
 * lists. Both tests run tables of cases and copy each rtl list into a vector through Items, so
 * that whole lists are compared at once. The failure messages carry the input text, which
 * identifies the table row.
 */
#include "engine/expression/index_field_lists.h"

#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

using Strings = std::vector<std::string>;

// Copies by index, which keeps order, empty names and duplicates visible to the comparison.
Strings Items(const rtl::TStrings& list)
{
    Strings out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

TEST(IndexFieldLists, SplittingKeepsEmptyItemsBetweenSeparatorsAndTrimsEachItem)
{
    struct Case {
        const char* text;
        Strings items;
    } cases[] = {
        {"a;b;c", {"A", "B", "C"}},
        {"a;;b", {"A", "", "B"}},
        {" Name ;\tVorname", {"NAME", "VORNAME"}},
        {"a;", {"A"}},  // nothing follows a final separator
        {";a", {"", "A"}},
        {"", {}},
        // Only ASCII letters are upper-cased; other bytes stay whole.
        {"größe;straße", {"GRößE", "STRAßE"}},
    };
    for (const Case& c : cases) {
        rtl::TStringList list;
        // A leftover entry shows that the split replaces the list's content instead of appending
        // to it.
        list.Add("left over");
        SplitUpperCaseList(list, c.text);
        EXPECT_EQ(Items(list), c.items) << c.text;
    }
    std::string item;
    // Position 2 is the blank before b. The separator is found at 5, " b " is trimmed to "b" and
    // pos becomes 6; the next call reads "c" and stops at the size, 7.
    size_t pos = 2;
    ExtractListItem("a; b ;c", pos, item);
    EXPECT_EQ(item, "b");
    EXPECT_EQ(pos, 6u);
    pos = 6;
    ExtractListItem("a; b ;c", pos, item);
    EXPECT_EQ(item, "c");
    EXPECT_EQ(pos, 7u);
}

TEST(IndexFieldLists, OptionsGoFromTheThreeTextsToTheParallelListsAndBack)
{
    struct Case {
        const char *fields, *desc, *caseIns;
        Strings names, directions, cases;
        const char *builtFields, *builtDesc, *builtCaseIns;
    } cases[] = {
        {"a;b;c", "b", "c", {"A", "B", "C"}, {"ASC", "DESC", "ASC"}, {"CASE", "CASE", "NO_CASE"}, "A;B;C", "B", "C"},
        {"Name;Ort", "ort;NAME", "", {"NAME", "ORT"}, {"DESC", "DESC"}, {"CASE", "CASE"}, "NAME;ORT", "NAME;ORT", ""},
        // A name of the lists that is not among the fields is ignored.
        {"a", "x", "a;y", {"A"}, {"ASC"}, {"NO_CASE"}, "A", "", "A"},
        // Non-ASCII letters: the name finds itself in the other lists.
        {"Größe;Straße",
         "größe",
         "Straße",
         {"GRößE", "STRAßE"},
         {"DESC", "ASC"},
         {"CASE", "NO_CASE"},
         "GRößE;STRAßE",
         "GRößE",
         "STRAßE"},
        {"", "a", "a", {}, {}, {}, "", "", ""},
    };
    for (const Case& c : cases) {
        rtl::TStringList names, directions, caseRules;
        ParseIndexFieldOptions(c.fields, c.desc, c.caseIns, names, directions, caseRules);
        EXPECT_EQ(Items(names), c.names) << c.fields;
        EXPECT_EQ(Items(directions), c.directions) << c.fields;
        EXPECT_EQ(Items(caseRules), c.cases) << c.fields;
        // The outputs start non-empty so that the row with no fields proves they are cleared.
        std::string fields = "x", desc = "x", caseIns = "x";
        // The builder takes the lists in the reverse order of the parser: case rules, directions,
        // names. All three have the same type, so a swap would still compile.
        BuildIndexFieldOptions(fields, desc, caseIns, caseRules, directions, names);
        EXPECT_EQ(fields, c.builtFields);
        EXPECT_EQ(desc, c.builtDesc);
        EXPECT_EQ(caseIns, c.builtCaseIns);
    }
}

}  // namespace
}  // namespace engine
