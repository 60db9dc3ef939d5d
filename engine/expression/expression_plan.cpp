// The services an expression gives the query planner and the table scans:
// placing the parts of a condition, taking out join keys, and turning
// comparisons with constants into index scan conditions (and back).
#include "engine/base/containers.h"
#include "engine/base/metadata.h"
#include "engine/expression/expression.h"

namespace engine {

using enum TDIZDataOperator;

namespace {

// Null gives false, so callers may ask about FRootExprNode even after the root was taken away, as
// ApplyFilterParts does at its end. A true answer means that Children are the parts of the
// condition, which can be moved or removed one by one.
bool IsAnd(const TDIZExprNode* node)
{
    return node != nullptr && node->Operator == doAND && dynamic_cast<const TDIZExprNodeBoolean*>(node) != nullptr;
}

// A node that may become an index scan condition of its own.
bool IsScanNode(const TDIZExprNode* node)
{
    // A comparison passes whatever its operator is; whether an index can serve it is decided later
    // by CanUseIndex.
    if (dynamic_cast<const TDIZExprNodeComparison*>(node) != nullptr)
        return true;
    return dynamic_cast<const TDIZExprNodeBoolean*>(node) != nullptr &&
           (node->Operator == doISNULL || node->Operator == doISNOTNULL);
}

}  // namespace

// Visits the operands before ao itself, so a part goes to the deepest operator that accepts it and
// only what is left over is offered further up. Each part that is placed leaves this expression,
// and so it can't be applied twice.
void TDIZExpression::ApplyFilterParts(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool allowRecurse,
                                      bool forHavingClause)
{
    if (ao == nullptr)
        return;
    // The walk doesn't enter an outer join: a condition applied to one operand before the join
    // could change which rows are matched or filled with nulls. The parts are offered to the join
    // as a whole instead.
    if (allowRecurse && !ao->IsOuterJoin()) {
        if (TDIZAO* left = ao->LeftOperand())
            ApplyFilterParts(left, parentQueryAO, parentCursor, allowRecurse, forHavingClause);
        if (TDIZAO* right = ao->RightOperand())
            ApplyFilterParts(right, parentQueryAO, parentCursor, allowRecurse, forHavingClause);
    }
    // Tested after the operands, because they may already have taken the whole expression.
    if (FRootExprNode == nullptr)
        return;

    TDIZExprNodePtr filter;
    if (IsAnd(FRootExprNode)) {
        // The parts are collected first and detached afterwards, since RemoveChild changes the
        // Children list this loop walks over.
        std::vector<TDIZExprNode*> placed;
        for (TDIZExprNode* part : FRootExprNode->Children)
            if (part->CanBeAssigned(ao, parentQueryAO, parentCursor, forHavingClause))
                placed.push_back(part);
        // The first part alone; with a second one a new AND of all of them.
        for (TDIZExprNode* part : placed) {
            // RemoveChild gives the node up without freeing it, and owned takes it over at once.
            FRootExprNode->RemoveChild(part);
            TDIZExprNodePtr owned(part);
            // With three parts, the first becomes the filter itself, the second finds
            // placed.front() there and builds a new AND of both, and the third is added to that
            // AND. Comparing with placed.front() instead of asking for an AND keeps a first part
            // intact that is an AND of its own.
            if (!filter)
                filter = std::move(owned);
            else if (placed.size() > 1 && filter.get() == placed.front())
                filter = std::make_unique<TDIZExprNodeBoolean>(doAND, std::move(filter), std::move(owned), true, false);
            else
                filter->AddChild(std::move(owned));
        }
    } else if (FRootExprNode->CanBeAssigned(ao, parentQueryAO, parentCursor, forHavingClause)) {
        filter = TakeRoot();
    }
    // When nothing was placed, SetFilter isn't called and ao keeps the filter it has.
    if (filter)
        ao->SetFilter(std::make_unique<TDIZExpression>(std::move(filter)));
    if (IsAnd(FRootExprNode) && FRootExprNode->ChildCount() == 0)
        Clear();
}

// Moves field pairs out of the condition into the two lists and returns how many. Both lists grow
// together, so entries at the same distance from their ends belong to one comparison. Existing
// entries stay.
int32_t TDIZExpression::ExtractJoinConditions(TDIZAO* ao1, TDIZAO* ao2, TDIZFields& fieldList1, TDIZFields& fieldList2)
{
    if (FRootExprNode == nullptr)
        return 0;
    auto takePair = [&](TDIZExprNode* comparison) {
        TDIZSelectListItem a, b;
        // The static casts check nothing; they rely on IsJoinCondition having accepted the
        // comparison, with a field node on each side.
        static_cast<TDIZExprNodeField*>(comparison->Child(0))->FillItem(a);
        static_cast<TDIZExprNodeField*>(comparison->Child(1))->FillItem(b);
        fieldList1.push_back(std::move(a));
        fieldList2.push_back(std::move(b));
    };
    int32_t pairs = 0;
    if (IsAnd(FRootExprNode)) {
        int32_t i = 0;
        // The index advances only when a part stays, because TakeChild moves the next part into
        // position i. With join, other, join as parts, i goes 0, 0, 1 and two pairs are taken.
        while (i < FRootExprNode->ChildCount()) {
            TDIZExprNode* part = FRootExprNode->Child(i);
            if (part->IsJoinCondition(ao1, ao2)) {
                // The fields must be read before the node is taken out below.
                takePair(part);
                FRootExprNode->TakeChild(i);  // freed here
                ++pairs;
            } else {
                ++i;
            }
        }
        if (FRootExprNode->ChildCount() == 0)
            Clear();
    } else if (dynamic_cast<TDIZExprNodeComparison*>(FRootExprNode) != nullptr && FRootExprNode->Operator == doEQ &&
               FRootExprNode->IsJoinCondition(ao1, ao2)) {
        takePair(FRootExprNode);
        Clear();
        pairs = 1;
    }
    return pairs;
}

// Offers the root, or each direct part of a root AND, to the indexes. Parts below an OR or a
// nested AND are not looked at. The matched nodes are detached later, by RemoveExtractedNodes.
void TDIZExpression::CreateIndexScanConditions(const TDIZIndexDefs* indexDefs,
                                               TDIZScanSearchConditionArray& scanConditions, int32_t sessionID)
{
    if (FRootExprNode == nullptr || indexDefs == nullptr)
        return;
    if (IsScanNode(FRootExprNode)) {
        TryCreateIndexScanConditionsFromNode(FRootExprNode, indexDefs, scanConditions, sessionID);
    } else if (IsAnd(FRootExprNode)) {
        // A copy: the walk must not depend on the list it feeds.
        const std::vector<TDIZExprNode*> parts = FRootExprNode->Children;
        for (TDIZExprNode* part : parts)
            if (IsScanNode(part))
                TryCreateIndexScanConditionsFromNode(part, indexDefs, scanConditions, sessionID);
    }
}

void TDIZExpression::TryCreateIndexScanConditionsFromNode(TDIZExprNode* node, const TDIZIndexDefs* indexDefs,
                                                          TDIZScanSearchConditionArray& scanConditions,
                                                          int32_t sessionID)
{
    // One node can give a scan condition for each index that fits. Position 0 with scNone asks
    // about the first key column, with no condition before it.
    for (int32_t i = 0; i < indexDefs->Count(); ++i) {
        const TDIZIndexDef& indexDef = *indexDefs->GetIndexDef(i);
        if (node->CanUseIndex(0, TDIZSearchCondition::scNone, indexDef, sessionID))
            node->AddAsIndexScanCondition(scanConditions, indexDef, this);
    }
}

// Extends the condition by the first part that fits and then stops, so filling several key columns
// takes several calls.
bool TDIZExpression::ExtendMultiFieldIndexCondition(TDIZScanSearchCondition& scanCondition,
                                                    const TDIZIndexDef& indexDef)
{
    if (FRootExprNode == nullptr)
        return false;
    if (IsScanNode(FRootExprNode))
        return ExtendMultiFieldIndexConditionFromNode(FRootExprNode, scanCondition, indexDef);
    if (IsAnd(FRootExprNode)) {
        for (TDIZExprNode* part : FRootExprNode->Children)
            if (IsScanNode(part) && ExtendMultiFieldIndexConditionFromNode(part, scanCondition, indexDef))
                return true;
    }
    return false;
}

bool TDIZExpression::ExtendMultiFieldIndexConditionFromNode(TDIZExprNode* node, TDIZScanSearchCondition& scanCondition,
                                                            const TDIZIndexDef& indexDef)
{
    // KeyFieldCount is also the zero-based position of the next key column. For an index of two
    // columns, a count of 1 asks about the second column and a count of 2 ends here.
    if (scanCondition.KeyFieldCount >= indexDef.ColumnCount())
        return false;
    if (!node->CanUseIndex(scanCondition.KeyFieldCount, scanCondition.Condition, indexDef, -1))
        return false;
    node->ExtendIndexScanCondition(scanCondition, indexDef, this);
    return true;
}

// Reports the comparisons whose use of an index depends on the value compared with. The node's
// address only identifies it, so an entry has a meaning only while the node exists.
void TDIZExpression::AppendValueDependentIndexUse(std::vector<std::pair<const void*, bool>>& uses)
{
    if (FRootExprNode == nullptr)
        return;
    auto add = [&](TDIZExprNode* node) {
        bool holds = true;
        if (auto* comparison = dynamic_cast<TDIZExprNodeComparison*>(node))
            if (comparison->IndexUseDependsOnValue(holds))
                uses.emplace_back(node, holds);
    };
    if (IsAnd(FRootExprNode)) {
        for (TDIZExprNode* part : FRootExprNode->Children)
            add(part);
    } else {
        add(FRootExprNode);
    }
}

// Unlike ExtendMultiFieldIndexConditionFromNode, this doesn't ask CanUseIndex, so the caller must
// know that the node fits. Success is read from the key count: from 1 to 2 is true, an unchanged 1
// is false.
bool TDIZExpression::AddKeyValueOfNode(TDIZExpressionNode* node, TDIZScanSearchCondition& condition,
                                       const TDIZIndexDef& indexDef)
{
    auto* exprNode = dynamic_cast<TDIZExprNode*>(node);
    if (exprNode == nullptr || !IsScanNode(exprNode))
        return false;
    const int32_t before = condition.KeyFieldCount;
    exprNode->ExtendIndexScanCondition(condition, indexDef, this);
    return condition.KeyFieldCount == before + 1;
}

void TDIZExpression::RemoveExtractedNodes(TDIZScanSearchConditionArray& scanConditions, int32_t scanConditionNo,
                                          int32_t scanEndConditionNo)
{
    for (int32_t no : {scanConditionNo, scanEndConditionNo}) {
        // A number outside 0 to 255 or past the end of the array is passed over, so either
        // argument may stand for no condition.
        if (no < 0 || no > 255 || no >= scanConditions.Count())
            continue;
        const TDIZScanSearchCondition& condition = *scanConditions.Items(no);
        // ParentExpressions and ParentExpressionNodes run in parallel: entry j names a node and
        // the expression it came from. Nodes of other expressions are left alone.
        for (size_t j = 0; j < condition.ParentExpressions.size(); ++j) {
            if (condition.ParentExpressions[j] != this)
                continue;
            auto* node = dynamic_cast<TDIZExprNode*>(condition.ParentExpressionNodes[j]);
            if (node == nullptr)
                continue;
            if (node == FRootExprNode)
                FRootExprNode = nullptr;  // the scan condition holds it now
            else if (FRootExprNode != nullptr)
                FRootExprNode->RemoveChild(node);
        }
    }
}

// Takes ownership of the node. An empty expression becomes X, adding Y makes it X AND Y, and
// adding Z puts a third part into the same AND.
void TDIZExpression::AddNode(TDIZExpressionNode* node)
{
    TDIZExprNodePtr owned(dynamic_cast<TDIZExprNode*>(node));
    if (!owned)
        return;
    if (FRootExprNode == nullptr) {
        FRootExprNode = owned.release();
    } else if (IsAnd(FRootExprNode)) {
        FRootExprNode->AddChild(std::move(owned));
    } else {
        SetRoot(std::make_unique<TDIZExprNodeBoolean>(doAND, TakeRoot(), std::move(owned), true, false));
    }
}

// Joins both conditions with AND and leaves expr empty, as its nodes now belong to this
// expression.
void TDIZExpression::AddAndMoveNodesFromExpression(TDIZExpression& expr)
{
    if (FRootExprNode == nullptr) {
        SetRoot(expr.TakeRoot());
        return;
    }
    // A root of another kind is first wrapped in an AND with one child, so that the other
    // condition is added beside it and not inside it.
    if (!IsAnd(FRootExprNode))
        SetRoot(std::make_unique<TDIZExprNodeBoolean>(doAND, TakeRoot(), true, false));
    // If the other root is itself an AND, it hangs here as one nested part.
    // CreateIndexScanConditions and ExtractJoinConditions see direct parts only, so nesting
    // matters to them.
    if (TDIZExprNodePtr other = expr.TakeRoot())
        FRootExprNode->AddChild(std::move(other));
    MoveAndNodesToRoot();
}

}  // namespace engine
