/*
 * Checks the shared containers and the unique-name helpers through their public methods, using
 * googletest without fixtures. The array tests compare stored values, allocation sizes and raised
 * errors with worked-out lists, and the block-header test also compares FindPosition with a plain
 * linear search. The key-path test swaps a process-wide factory, so the order of its blocks
 * matters, and it leaves that factory empty for whatever runs next.
 */
#include "engine/base/containers.h"

#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"
#include "engine/base/unique_names.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace engine;

// Takes only the used places, since the allocation behind Items() can be longer than ItemCount().
std::vector<int32_t> Values(const TDIZIntegerArray& a)
{
    return std::vector<int32_t>(a.Items(), a.Items() + a.ItemCount());
}

TEST(IntegerArray, GrowsByADoublingStepAndShrinksPastTheSlack)
{
    TDIZIntegerArray a(0, 10, 100);
    std::vector<int32_t> allocations;
    for (int i = 0; i < 25; ++i) {
        a.Append(i);
        // An allocation is noted only when it changes, so 25 appends leave one entry per growth.
        if (allocations.empty() || allocations.back() != a.AllocItemCount())
            allocations.push_back(a.AllocItemCount());
    }
    // The step doubles before it is used: 10 becomes 20 for the first allocation, then 40 is added
    // to that when the 21st value arrives.
    EXPECT_EQ(allocations, (std::vector<int32_t> {20, 60}));
    EXPECT_EQ(a.ItemCount(), 25);
    EXPECT_EQ(a[24], 24);

    a.SetSize(52);  // within the allocation
    EXPECT_EQ(a.AllocItemCount(), 60);
    EXPECT_EQ(a[51], 0);
    a.SetSize(45);  // frees 15, more than the shrink step of 10
    EXPECT_EQ(a.AllocItemCount(), 45);
    // The shrink step has risen from 10 to 20, which is why the next cut of 15 leaves the
    // allocation alone.
    EXPECT_EQ(a.DeAllocBy(), 20);
    a.SetSize(30);  // frees 15, not more than the step of 20 now
    EXPECT_EQ(a.AllocItemCount(), 45);
    a.SetSize(0);
    EXPECT_EQ(a.AllocItemCount(), 0);
    EXPECT_EQ(a.ItemCount(), 0);

    TDIZIntegerArray big(0, 10, 100);
    big.SetSize(1000);  // beyond one step: straight to the size
    EXPECT_EQ(big.AllocItemCount(), 1000);
}

TEST(IntegerArray, ValuesComingBackIntoUseStartAtZero)
{
    TDIZIntegerArray a(0, 10, 100);
    for (int i = 1; i <= 5; ++i)
        a.Append(i * 11);
    a.SetSize(2);
    a.SetSize(5);
    // Places 2 to 4 held 33, 44 and 55 before the cut and must not show them again.
    EXPECT_EQ(Values(a), (std::vector<int32_t> {11, 22, 0, 0, 0}));
}

TEST(IntegerArray, InsertDeleteMoveAndCopy)
{
    auto abcd = [] {
        TDIZIntegerArray a(0, 10, 100);
        for (int v : {'a', 'b', 'c', 'd'})
            a.Append(v);
        return a;
    };
    // From 0 to 2 puts a in front of c. From 0 to 1 that rule would change nothing, so the two
    // neighbours swap instead. Target 4 equals the item count and means the end.
    struct Move {
        int32_t from, to;
        std::vector<int32_t> result;
    } moves[] = {
        {0, 1, {'b', 'a', 'c', 'd'}}, {0, 2, {'b', 'a', 'c', 'd'}}, {3, 1, {'a', 'd', 'b', 'c'}},
        {0, 4, {'b', 'c', 'd', 'a'}}, {2, 2, {'a', 'b', 'c', 'd'}}, {3, 0, {'d', 'a', 'b', 'c'}},
        {1, 0, {'b', 'a', 'c', 'd'}},
    };
    for (const Move& m : moves) {
        TDIZIntegerArray a = abcd();
        a.MoveTo(m.from, m.to);
        EXPECT_EQ(Values(a), m.result) << m.from << "->" << m.to;
    }

    TDIZIntegerArray a(0, 10, 100);
    a.Insert(5, 1);  // the only item goes to place 0
    a.Insert(0, 0);
    a.Insert(9, 3);  // beyond the last place: appended
    // Place 2 holds 3 at this point, so the new value goes in front of it and the list comes out
    // in order.
    a.Insert(2, 2);
    EXPECT_EQ(Values(a), (std::vector<int32_t> {0, 1, 2, 3}));
    a.Delete(1);
    EXPECT_EQ(Values(a), (std::vector<int32_t> {0, 2, 3}));
    EXPECT_EQ(a.IndexOf(3), 2);
    EXPECT_EQ(a.IndexOf(1), -1);
    EXPECT_TRUE(a.IsValueExists(2));

    int32_t copied[2] = {-1, -1};
    a.CopyTo(copied, 1, 2);
    EXPECT_EQ(copied[0], 2);
    EXPECT_EQ(copied[1], 3);
    TDIZIntegerArray b(0, 10, 100);
    b.Assign(a);
    EXPECT_EQ(Values(b), Values(a));

    // Places outside the array are refused instead of touching memory.
    EXPECT_THROW(a.Delete(3), rtl::EListError);
    EXPECT_THROW(a.Delete(-1), rtl::EListError);
    EXPECT_THROW(a.Insert(-1, 0), rtl::EListError);
    // With three items the highest target is 3, the end.
    EXPECT_THROW(a.MoveTo(0, 5), rtl::EListError);
    // Places 2 and 3 are asked for, but 2 is the last one.
    EXPECT_THROW(a.CopyTo(copied, 2, 2), rtl::EListError);
    EXPECT_THROW(a[3], rtl::EListError);
    EXPECT_THROW(a.SetSize(-1), rtl::EListError);
    TDIZIntegerArray empty(0, 10, 100);
    empty.CopyTo(copied, 0, 5);  // nothing to copy from an empty array
}

TEST(BlockHeaders, FindPositionGivesTheBlockHoldingAPosition)
{
    TDIZCompressedStreamBlockHeadersArray headers;
    EXPECT_EQ(headers.FindPosition(0), 0);
    EXPECT_EQ(headers.FindPosition(500), 0);
    for (int64_t pos : {0, 100, 250}) {
        TDIZCompressedStreamBlockHeader h {};
        h.UncompressedSize = static_cast<int32_t>(pos + 1);
        headers.AppendItem(h, pos);
    }
    // A start position belongs to its own block: 100 gives 1 while 99 still gives 0.
    struct Case {
        int64_t pos, block;
    } cases[] = {{0, 0}, {99, 0}, {100, 1}, {249, 1}, {250, 2}, {10000, 2}, {-5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(headers.FindPosition(c.pos), c.block) << c.pos;
    EXPECT_EQ(headers.ItemCount(), 3);
    EXPECT_EQ(headers.AllocItemCount(), 20);
    // The unary plus yields a plain value, so the macro does not bind a reference to the header's
    // field.
    EXPECT_EQ(+headers.Items(1).UncompressedSize, 101);
    EXPECT_EQ(headers.Positions(2), 250);

    // Against a linear search over many blocks.
    TDIZCompressedStreamBlockHeadersArray many;
    // Starts run 0, 8, 16, 21, 29 and so on: ascending, but with uneven gaps of 8, 8 and 5.
    for (int64_t i = 0; i < 3000; ++i)
        many.AppendItem({}, i * 7 + (i % 3));
    // Probes from before the first block to beyond the last start, which is 20995.
    for (int64_t pos = -3; pos < 3000 * 7 + 10; pos += 5) {
        int64_t expected = 0;
        for (int64_t i = 0; i < many.ItemCount(); ++i)
            if (many.Positions(i) <= pos)
                expected = i;
        ASSERT_EQ(many.FindPosition(pos), expected) << pos;
    }
    many.SetSize(0);
    EXPECT_EQ(many.AllocItemCount(), 0);
    EXPECT_EQ(many.FindPosition(10), 0);
}

// At namespace scope because the factory takes plain function pointers, and only lambdas without
// captures convert to those.
int keyPathsAlive = 0;

TEST(IndexPositionCache, OwnsAKeyPathOfTheStorageEngine)
{
    {
        TDIZIndexPositionCache cache;
        EXPECT_EQ(cache.Position, nullptr);  // no factory registered
        EXPECT_EQ(cache.IndexID, -1);
        EXPECT_EQ(cache.TableState, -1);
        EXPECT_TRUE(cache.RecordID == TDIZPageItemID {});
    }
    // Only the address serves as a key path; nothing reads through it.
    static int token;
    SetKeyPathFactory({[]() -> TDIZKeyPath* {
                           ++keyPathsAlive;
                           return reinterpret_cast<TDIZKeyPath*>(&token);
                       },
                       [](TDIZKeyPath* p) {
                           EXPECT_EQ(p, reinterpret_cast<TDIZKeyPath*>(&token));
                           --keyPathsAlive;
                       }});
    {
        TDIZIndexPositionCache cache;
        EXPECT_NE(cache.Position, nullptr);
        EXPECT_EQ(keyPathsAlive, 1);
    }
    EXPECT_EQ(keyPathsAlive, 0);
    // A cache made before the factory was set again frees its path with
    // the factory that made it.
    {
        TDIZIndexPositionCache cache;
        SetKeyPathFactory({});
        EXPECT_EQ(keyPathsAlive, 1);
    }
    EXPECT_EQ(keyPathsAlive, 0);
}

TEST(UniqueNames, PrefixAndABracedGUID)
{
    std::string first = MakeUniqueNameWithGUID("TEMPORARY_TABLE_");
    std::string second = MakeUniqueNameWithGUID("TEMPORARY_TABLE_");
    // 16 characters of prefix plus 38 for the GUID: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(first.size(), 54u);
    std::regex form("^TEMPORARY_TABLE_\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_NE(first, second);
    EXPECT_EQ(MakeUniqueNameWithGUID("").size(), 38u);
}

TEST(UniqueNames, OnlyTheEnginesPrefixMarksATemporaryIndex)
{
    // The lower-case entry shows that neither letter case nor a full GUID matters, while the last
    // five show that part of the prefix, or its words elsewhere, is not enough.
    struct Case {
        std::string name;
        bool temporary;
    } cases[] = {
        {MakeUniqueNameWithGUID(std::string(TemporaryIndexPrefix)), true},
        {"temporary_index_{0}", true},
        {"IdxTemporaryStock", false},
        {"myTemporaryIdx", false},
        {"TEMPORARY", false},
        {"TEMPORARY_TABLE_{x}", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTemporaryIndexName(c.name), c.temporary) << c.name;
}

}  // namespace
