#include "engine/base/containers.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"
#include "engine/base/unique_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace engine;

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
        if (allocations.empty() || allocations.back() != a.AllocItemCount())
            allocations.push_back(a.AllocItemCount());
    }
    EXPECT_EQ(allocations, (std::vector<int32_t> {20, 60}));
    EXPECT_EQ(a.ItemCount(), 25);
    EXPECT_EQ(a[24], 24);

    a.SetSize(52);  // within the allocation
    EXPECT_EQ(a.AllocItemCount(), 60);
    EXPECT_EQ(a[51], 0);
    a.SetSize(45);  // frees 15, more than the shrink step of 10
    EXPECT_EQ(a.AllocItemCount(), 45);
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
    EXPECT_THROW(a.MoveTo(0, 5), rtl::EListError);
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
    struct Case {
        int64_t pos, block;
    } cases[] = {{0, 0}, {99, 0}, {100, 1}, {249, 1}, {250, 2}, {10000, 2}, {-5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(headers.FindPosition(c.pos), c.block) << c.pos;
    EXPECT_EQ(headers.ItemCount(), 3);
    EXPECT_EQ(headers.AllocItemCount(), 20);
    EXPECT_EQ(+headers.Items(1).UncompressedSize, 101);
    EXPECT_EQ(headers.Positions(2), 250);

    // Against a linear search over many blocks.
    TDIZCompressedStreamBlockHeadersArray many;
    for (int64_t i = 0; i < 3000; ++i)
        many.AppendItem({}, i * 7 + (i % 3));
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

// An expression that records what the scan selection asks of it.
class RecordingExpression : public TDIZScanExpression {
public:
    bool IsEmpty() const override { return false; }
    void AssignCursorBuffer(uint8_t*, bool) override {}
    bool GetResult() override { return true; }
    std::vector<std::string>* log;
    std::string name;
    RecordingExpression(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void CreateIndexScanConditions(const TDIZIndexDefs*, TDIZScanSearchConditionArray&, int32_t) override {}
    bool ExtendMultiFieldIndexCondition(TDIZScanSearchCondition&, const TDIZIndexDef&) override { return false; }
    void RemoveExtractedNodes(TDIZScanSearchConditionArray&, int32_t start, int32_t end) override
    {
        log->push_back(name + ".remove(" + std::to_string(start) + "," + std::to_string(end) + ")");
    }
    void AddNode(TDIZExpressionNode* node) override
    {
        log->push_back(name + ".add(" + std::to_string(reinterpret_cast<intptr_t>(node)) + ")");
    }
};

class ScanConditions : public ::testing::Test {
protected:
    void SetUp() override { CreateEngineMemoryManager(); }
    void TearDown() override
    {
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
    }
};

TEST_F(ScanConditions, AssignTakesAKeyBufferOfItsOwn)
{
    uint8_t external[4] = {1, 2, 3, 4};
    TDIZScanSearchCondition source(true);
    source.KeyRecordBuffer = external;
    source.KeyRecordBufferSize = 4;
    source.KeyFieldCount = 2;
    source.IndexID = 7;
    source.Condition = TDIZSearchCondition::scGreaterEqual;
    source.PartialCompare = true;
    TDIZScanSearchCondition copy;
    copy.Assign(source);
    ASSERT_NE(copy.KeyRecordBuffer, nullptr);
    EXPECT_NE(copy.KeyRecordBuffer, external);
    EXPECT_EQ(std::memcmp(copy.KeyRecordBuffer, external, 4), 0);
    EXPECT_FALSE(copy.IsExternalKeyRecordBuffer());
    EXPECT_EQ(copy.KeyFieldCount, 2);
    EXPECT_EQ(copy.IndexID, 7);
    EXPECT_EQ(copy.Condition, TDIZSearchCondition::scGreaterEqual);
    EXPECT_TRUE(copy.PartialCompare);
    EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 4);
    source.ClearKeyRecordBuffer();  // external: not freed here
    EXPECT_EQ(source.KeyRecordBuffer, nullptr);
}

TEST_F(ScanConditions, ArrayAddsCopiesAndChecksItemNumbers)
{
    std::vector<std::string> log;
    RecordingExpression where(&log, "where");
    TDIZScanSearchConditionArray array;
    TDIZScanSearchCondition* e = array.AddExpression(&where);
    EXPECT_EQ(e->Expression, &where);
    EXPECT_EQ(e->Condition, TDIZSearchCondition::scNone);
    EXPECT_EQ(e->IndexID, -1);

    TDIZScanSearchCondition none;
    EXPECT_EQ(Raised([&] { array.AddCondition(none); }).Message(),
              "Invalid scan condition - indexID = -1, count = 1 - Native error: 10388");
    TDIZScanSearchCondition onIndex;
    onIndex.IndexID = 3;
    array.AddCondition(onIndex);
    array.AddCondition(onIndex);
    EXPECT_EQ(array.Count(), 3);
    EXPECT_EQ(Raised([&] { array.Delete(5); }).Message(),
              "Invalid item number - ItemNo = 5, ItemCount = 3 - Native error: 10413");
    array.Delete(0);
    EXPECT_EQ(array.Count(), 2);
    EXPECT_EQ(array.Items(0)->IndexID, 3);
}

TEST_F(ScanConditions, UnchosenConditionsFromExpressionsAreDropped)
{
    TDIZScanSearchConditionArray array;
    // Items 0..5: x = made from an expression, i = given directly.
    const char kinds[] = "xixxix";
    for (int n = 0; kinds[n]; ++n) {
        TDIZScanSearchCondition c;
        c.IndexID = n;  // remembers the original place
        c.CreatedFromExpression = kinds[n] == 'x';
        array.AddCondition(c);
    }
    int32_t start = 3, end = -1;  // item 3 chosen, no end condition
    array.RemoveUnusedConditionsCreatedFromExpressions(start, end);
    std::vector<int32_t> left;
    for (int i = 0; i < array.Count(); ++i)
        left.push_back(array.Items(i)->IndexID);
    // 0 and 2 go; the chosen 3 moves to place 1; the last item is never examined.
    EXPECT_EQ(left, (std::vector<int32_t> {1, 3, 4, 5}));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, -1);
}

TEST_F(ScanConditions, ChosenNodesLeaveAndReturnToTheirExpressions)
{
    std::vector<std::string> log;
    RecordingExpression a(&log, "a"), b(&log, "b");
    TDIZScanSearchConditionArray array;
    array.AddExpression(&a);
    TDIZScanSearchCondition chosen;
    chosen.IndexID = 1;
    chosen.ParentExpressions = {&a, &b};
    chosen.ParentExpressionNodes = {reinterpret_cast<TDIZExpressionNode*>(11),
                                    reinterpret_cast<TDIZExpressionNode*>(12)};
    array.AddCondition(chosen);
    array.AddExpression(&b);

    array.ExtractChosenConditionsFromExpressions(1, 1);
    array.ReturnExtractedConditionsToExpressions(1, 1);  // the same item once
    EXPECT_EQ(log, (std::vector<std::string> {"a.remove(1,1)", "b.remove(1,1)", "a.add(11)", "b.add(12)"}));
}

// An expression that makes one condition on index 10 and extends conditions
// by one key field while it has fields left to give.
class MakingExpression : public TDIZScanExpression {
public:
    bool IsEmpty() const override { return false; }
    void AssignCursorBuffer(uint8_t*, bool) override {}
    bool GetResult() override { return true; }
    int fieldsToGive;
    std::vector<std::string> log;
    explicit MakingExpression(int fields) : fieldsToGive(fields) {}
    void CreateIndexScanConditions(const TDIZIndexDefs* defs, TDIZScanSearchConditionArray& conditions,
                                   int32_t sessionID) override
    {
        log.push_back("create(" + std::to_string(sessionID) + ")");
        TDIZScanSearchCondition made;
        made.IndexID = 10;
        made.KeyFieldCount = 1;
        made.CreatedFromExpression = true;
        conditions.AddCondition(made);
    }
    bool ExtendMultiFieldIndexCondition(TDIZScanSearchCondition& condition, const TDIZIndexDef& def) override
    {
        log.push_back("extend(" + std::to_string(condition.IndexID) + ")");
        if (fieldsToGive == 0)
            return false;
        --fieldsToGive;
        ++condition.KeyFieldCount;
        return true;
    }
    void RemoveExtractedNodes(TDIZScanSearchConditionArray&, int32_t, int32_t) override {}
    void AddNode(TDIZExpressionNode*) override {}
};

TEST_F(ScanConditions, ExpressionsMakeConditionsAndExtendThemOverIndexColumns)
{
    TDIZIndexDefs defs;
    TDIZIndexDef* threeColumns = defs.AddCreated();
    threeColumns->SetObjectID(10);
    threeColumns->SetColumnCount(3);
    TDIZIndexDef* oneColumn = defs.AddCreated();
    oneColumn->SetObjectID(11);
    oneColumn->SetColumnCount(1);

    MakingExpression where(5);  // more fields than the index has
    TDIZScanSearchConditionArray array;
    array.AddExpression(&where);
    TDIZScanSearchCondition single;
    single.IndexID = 11;
    array.AddCondition(single);
    array.CreateIndexScanConditionsFromExpressions(&defs, 4);

    ASSERT_EQ(array.Count(), 3);
    TDIZScanSearchCondition* made = array.Items(2);
    EXPECT_TRUE(made->CreatedFromExpression);
    EXPECT_EQ(made->KeyFieldCount, 3);  // extended over the two further columns, no more
    EXPECT_EQ(array.Items(1)->KeyFieldCount, 0);  // a one-column index is not extended
    EXPECT_EQ(where.log, (std::vector<std::string> {"create(4)", "extend(10)", "extend(10)"}));

    // Without any expression nothing is extended.
    MakingExpression unused(5);
    TDIZScanSearchConditionArray plain;
    TDIZScanSearchCondition onThree;
    onThree.IndexID = 10;
    plain.AddCondition(onThree);
    plain.CreateIndexScanConditionsFromExpressions(&defs, 4);
    EXPECT_EQ(plain.Items(0)->KeyFieldCount, 0);
}

TEST(UniqueNames, PrefixAndABracedGUID)
{
    std::string first = MakeUniqueNameWithGUID("TEMPORARY_TABLE_");
    std::string second = MakeUniqueNameWithGUID("TEMPORARY_TABLE_");
    EXPECT_EQ(first.size(), 54u);
    std::regex form("^TEMPORARY_TABLE_\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_NE(first, second);
    EXPECT_EQ(MakeUniqueNameWithGUID("").size(), 38u);
}

TEST(UniqueNames, OnlyTheEnginesPrefixMarksATemporaryIndex)
{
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
