// The index scan conditions of a table search: one condition over an index
// (a key and a comparison) or over an expression, and the array a search
// chooses its scan from.  The expressions make them; storage's table search
// runs them.
#pragma once

#include "engine/base/engine_types.h"
#include "engine/base/expression_hooks.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

// One condition of an index scan.  The key buffer comes from
// EngineMemoryManager and is freed with the condition unless it belongs to
// someone else (ExternalKeyRecordBuffer).
class TDIZScanSearchCondition {
public:
    explicit TDIZScanSearchCondition(bool externalKeyRecordBuffer = false);
    ~TDIZScanSearchCondition();
    TDIZScanSearchCondition(const TDIZScanSearchCondition&) = delete;
    TDIZScanSearchCondition& operator=(const TDIZScanSearchCondition&) = delete;

    // Frees an own key buffer; the buffer is none afterwards.
    void ClearKeyRecordBuffer();
    // Copies every field and takes a copy of the source's key buffer of its
    // own.
    void Assign(const TDIZScanSearchCondition& source);
    bool IsExternalKeyRecordBuffer() const { return FExternalKeyRecordBuffer; }

    TDIZScanExpression* Expression = nullptr;  // not owned
    TDIZSearchCondition Condition = TDIZSearchCondition::scNone;
    uint8_t* KeyRecordBuffer = nullptr;
    int32_t KeyRecordBufferSize = 0;
    int32_t KeyFieldCount = 0;
    int32_t IndexID = -1;
    bool CreatedFromExpression = false;
    // The expressions the condition's nodes were taken from and the nodes,
    // parallel (the lists are the condition's, their entries are not).
    std::vector<TDIZScanExpression*> ParentExpressions;
    std::vector<TDIZExpressionNode*> ParentExpressionNodes;
    bool PartialCompare = false;

private:
    bool FExternalKeyRecordBuffer;
};

class TDIZScanSearchConditionArray {
public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TDIZScanSearchCondition* Items(int32_t itemNo) const;

    // A new condition over the expression: scNone, no key, index -1.
    TDIZScanSearchCondition* AddExpression(TDIZScanExpression* expression);
    // Appends a copy; a condition with neither an expression nor an index
    // raises 10388 "Invalid scan condition - indexID = %d, count = %d".
    TDIZScanSearchCondition* AddCondition(const TDIZScanSearchCondition& condition);
    // ItemNo outside 0 .. Count - 1 raises 10413 "Invalid item number -
    // ItemNo = %d, ItemCount = %d"; an empty place 10414.
    void Delete(int32_t itemNo);

    // Every item that has an expression appends the index conditions its
    // expression can make; then, when any item has an expression, each item
    // without one whose index (found in indexDefs by object id) has two or
    // more columns is extended over further columns: the expressions are
    // tried in order until one extends it, again as long as one does (at
    // most once per further column of the index).
    void CreateIndexScanConditionsFromExpressions(const TDIZIndexDefs* indexDefs, int32_t sessionID);
    // Drops the conditions made from expressions that were not chosen, and
    // lowers the chosen numbers accordingly.  Numbers outside 0 .. 255 (-1:
    // none) choose nothing.  The last item is never examined.
    void RemoveUnusedConditionsCreatedFromExpressions(int32_t& scanConditionNo, int32_t& scanEndConditionNo);
    // Every expression gives up the nodes that became the chosen conditions.
    void ExtractChosenConditionsFromExpressions(int32_t scanConditionNo, int32_t scanEndConditionNo);
    // Every chosen condition gives its nodes back to their expressions.
    void ReturnExtractedConditionsToExpressions(int32_t scanConditionNo, int32_t scanEndConditionNo);

private:
    std::vector<std::unique_ptr<TDIZScanSearchCondition>> FItems;
};

}  // namespace engine
