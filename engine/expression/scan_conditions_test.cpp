/*
 * Drives the condition array with small scripted expressions that log the calls they receive, so
 * the number and order of calls can be compared as text. Index definitions are built in memory,
 * and nodes are plain numbers cast to pointers that must not be dereferenced. The fixture gives
 * each test a memory manager of its own and requires that nothing is left allocated, so every test
 * also checks who frees the key buffers. This works because a test's local conditions are
 * destroyed before TearDown runs.
 */
#include "engine/expression/scan_conditions.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace engine;

// Returns a copy, so the message can be examined after the handler has ended. If nothing is
// raised, the failure is recorded and an error with code 0 lets the test go on.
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

// An expression that records what the scan selection asks of it.
class RecordingExpression : public TDIZScanExpression {
public:
    bool IsEmpty() const override { return false; }
    void AssignCursorBuffer(uint8_t*, bool) override {}
    bool GetResult() override { return true; }
    // Several expressions can share one log, which then also shows the order of calls between
    // them.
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
        // Only the pointer's number is written, so a node made from 11 appears as add(11).
        log->push_back(name + ".add(" + std::to_string(reinterpret_cast<intptr_t>(node)) + ")");
    }
};

class ScanConditions : public ::testing::Test {
protected:
    // A manager of the test's own, so its count starts at nothing; the
    // engine's (started for the whole test program) comes back after.
    void SetUp() override
    {
        // Leaves the global pointer null while the engine's manager is set aside, so the new
        // manager does not overwrite the only reference to it.
        FEngines = std::exchange(EngineMemoryManager, nullptr);
        CreateEngineMemoryManager();
    }
    void TearDown() override
    {
        // The count must be read before the manager is freed, and the engine's pointer must come
        // back last, or the free would hit the engine's manager.
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
        EngineMemoryManager = FEngines;
    }

private:
    TDIZMemoryManager* FEngines = nullptr;
};

TEST_F(ScanConditions, AssignTakesAKeyBufferOfItsOwn)
{
    // Lies on the stack, so it must never reach the memory manager; the true passed to source
    // marks it as external.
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
    // Ownership is not copied: the source is external, but the copy has to free its own buffer.
    EXPECT_FALSE(copy.IsExternalKeyRecordBuffer());
    EXPECT_EQ(copy.KeyFieldCount, 2);
    EXPECT_EQ(copy.IndexID, 7);
    EXPECT_EQ(copy.Condition, TDIZSearchCondition::scGreaterEqual);
    EXPECT_TRUE(copy.PartialCompare);
    // Only the copy's four bytes come from the manager.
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
    // The count in the message is the one before adding: the expression item is already there, and
    // the refused condition does not count.
    EXPECT_EQ(Raised([&] { array.AddCondition(none); }).Message(),
              "Invalid scan condition - indexID = -1, count = 1 - Native error: 10388");
    TDIZScanSearchCondition onIndex;
    onIndex.IndexID = 3;
    array.AddCondition(onIndex);
    // Adding the same condition twice gives two items; the array does not look for duplicates.
    array.AddCondition(onIndex);
    EXPECT_EQ(array.Count(), 3);
    EXPECT_EQ(Raised([&] { array.Delete(5); }).Message(),
              "Invalid item number - ItemNo = 5, ItemCount = 3 - Native error: 10413");
    // Removes the expression item, so the first index condition moves to place 0.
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
        // The index number also satisfies AddCondition, which refuses a condition with neither an
        // expression nor an index of 0 or more.
        c.IndexID = n;  // remembers the original place
        c.CreatedFromExpression = kinds[n] == 'x';
        array.AddCondition(c);
    }
    int32_t start = 3, end = -1;  // item 3 chosen, no end condition
    // The first deletion, at place 0, lowers start to 2. Original item 2 then stands at place 1
    // behind the kept item 1, and its deletion lowers start to 1.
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
    // The lists are parallel: node 11 belongs to a and node 12 to b, whatever expression the array
    // items themselves hold.
    chosen.ParentExpressions = {&a, &b};
    chosen.ParentExpressionNodes = {reinterpret_cast<TDIZExpressionNode*>(11),
                                    reinterpret_cast<TDIZExpressionNode*>(12)};
    array.AddCondition(chosen);
    array.AddExpression(&b);

    // The array has three items, but the chosen one at place 1 has no expression, so only a and b
    // are asked.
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
    // Each granted extension uses up one; at 0 the expression refuses.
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
        // The array stores a copy, so the local condition may end with this call.
        conditions.AddCondition(made);
    }
    bool ExtendMultiFieldIndexCondition(TDIZScanSearchCondition& condition, const TDIZIndexDef& def) override
    {
        // Logged before the answer, so refusals would appear too. The column count of def is
        // ignored, which leaves the limit entirely to the array.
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

    // Starting from one key field, a three-column index leaves room for two extensions, so three
    // of the five fields stay unused.
    MakingExpression where(5);  // more fields than the index has
    TDIZScanSearchConditionArray array;
    array.AddExpression(&where);
    TDIZScanSearchCondition single;
    single.IndexID = 11;
    array.AddCondition(single);
    array.CreateIndexScanConditionsFromExpressions(&defs, 4);

    ASSERT_EQ(array.Count(), 3);
    // Places 0 and 1 hold the expression and the one-column condition; the made one was appended
    // behind them.
    TDIZScanSearchCondition* made = array.Items(2);
    EXPECT_TRUE(made->CreatedFromExpression);
    EXPECT_EQ(made->KeyFieldCount, 3);  // extended over the two further columns, no more
    EXPECT_EQ(array.Items(1)->KeyFieldCount, 0);  // a one-column index is not extended
    // There is no third extend(10), since the array stops asking once the columns are used up, and
    // no extend(11), since one column leaves nothing to add.
    EXPECT_EQ(where.log, (std::vector<std::string> {"create(4)", "extend(10)", "extend(10)"}));

    // Without any expression nothing is extended.
    MakingExpression unused(5);
    TDIZScanSearchConditionArray plain;
    TDIZScanSearchCondition onThree;
    onThree.IndexID = 10;
    plain.AddCondition(onThree);
    // The condition sits on the same three-column index, but no item has an expression, so the
    // call returns before any extension.
    plain.CreateIndexScanConditionsFromExpressions(&defs, 4);
    EXPECT_EQ(plain.Items(0)->KeyFieldCount, 0);
}

}  // namespace
