/*
 * Holds the candidate conditions of a table search and moves filter nodes between expressions and
 * conditions. Expressions first append index conditions, which are then widened over further key
 * columns; pruning drops the unchosen ones, and the nodes behind the chosen ones are taken out of
 * the expressions and later put back. The chosen start and end numbers are places in the array, so
 * after pruning a caller must go on with the adjusted numbers. Expressions and nodes are only
 * pointed to and must outlive their use here. An own key buffer is returned to
 * EngineMemoryManager, which must therefore still exist when the condition is destroyed.
 */
#include "engine/expression/scan_conditions.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace engine {

TDIZScanSearchCondition::TDIZScanSearchCondition(bool externalKeyRecordBuffer)
    : FExternalKeyRecordBuffer(externalKeyRecordBuffer)
{
}

TDIZScanSearchCondition::~TDIZScanSearchCondition()
{
    try {
        ClearKeyRecordBuffer();
    } catch (...) {  // swallowed: a destructor must not raise
    }
}

// An external buffer is only forgotten, not freed. The size and the ownership flag stay as they
// were, so the pointer, not the size, tells whether there is a key.
void TDIZScanSearchCondition::ClearKeyRecordBuffer()
{
    if (KeyRecordBuffer != nullptr && !FExternalKeyRecordBuffer)
        EngineMemoryManager->FreeAndNillMem(KeyRecordBuffer);
    KeyRecordBuffer = nullptr;
}

void TDIZScanSearchCondition::Assign(const TDIZScanSearchCondition& source)
{
    // Without this test, assigning a condition to itself would free the key buffer before copying
    // from it.
    if (&source == this)
        return;
    Condition = source.Condition;
    // Has to run before the ownership flag is reset below: the flag still describes the old
    // buffer, and clearing it first would free memory that belongs to someone else.
    ClearKeyRecordBuffer();
    if (source.KeyRecordBuffer != nullptr && source.KeyRecordBufferSize > 0) {
        KeyRecordBuffer = static_cast<uint8_t*>(EngineMemoryManager->AllocMem(source.KeyRecordBufferSize));
        std::memcpy(KeyRecordBuffer, source.KeyRecordBuffer, static_cast<size_t>(source.KeyRecordBufferSize));
    }
    FExternalKeyRecordBuffer = false;
    KeyRecordBufferSize = source.KeyRecordBufferSize;
    KeyFieldCount = source.KeyFieldCount;
    IndexID = source.IndexID;
    Expression = source.Expression;
    CreatedFromExpression = source.CreatedFromExpression;
    PartialCompare = source.PartialCompare;
    // The lists are copied but their entries are shared, so source and copy name the same nodes.
    ParentExpressions = source.ParentExpressions;
    ParentExpressionNodes = source.ParentExpressionNodes;
}

// The array keeps ownership. The pointer stays valid while other items are added or deleted,
// because FItems moves only the owning pointers and not the conditions.
TDIZScanSearchCondition* TDIZScanSearchConditionArray::Items(int32_t itemNo) const
{
    if (itemNo < 0 || itemNo >= Count())
        throw EDIZException(ec::ItemsInvalidItemNumber, "Invalid item number - ItemNo = %d, ItemCount = %d",
                            {itemNo, Count()});
    return FItems[static_cast<size_t>(itemNo)].get();
}

TDIZScanSearchCondition* TDIZScanSearchConditionArray::AddExpression(TDIZScanExpression* expression)
{
    auto condition = std::make_unique<TDIZScanSearchCondition>(false);
    condition->Expression = expression;
    FItems.push_back(std::move(condition));
    return FItems.back().get();
}

// The caller may destroy its condition afterwards, as the stored one has its own key buffer even
// if the source's was external.
TDIZScanSearchCondition* TDIZScanSearchConditionArray::AddCondition(const TDIZScanSearchCondition& condition)
{
    if (condition.Expression == nullptr && condition.IndexID < 0)
        throw EDIZException(ec::AddConditionInvalidScanCondition, "Invalid scan condition - indexID = %d, count = %d",
                            {condition.IndexID, Count()});
    auto copy = std::make_unique<TDIZScanSearchCondition>(false);
    copy->Assign(condition);
    FItems.push_back(std::move(copy));
    return FItems.back().get();
}

// Later items move down one place, so item numbers held by a caller must be lowered, as the
// pruning below does.
void TDIZScanSearchConditionArray::Delete(int32_t itemNo)
{
    if (itemNo < 0 || itemNo >= Count())
        throw EDIZException(ec::ItemsInvalidItemNumber, "Invalid item number - ItemNo = %d, ItemCount = %d",
                            {itemNo, Count()});
    if (!FItems[static_cast<size_t>(itemNo)])
        throw EDIZException(ec::DeleteNilPointer, NilPointerMessage);
    FItems.erase(FItems.begin() + itemNo);
}

void TDIZScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(const TDIZIndexDefs* indexDefs,
                                                                            int32_t sessionID)
{
    // The expressions of the items present at the start, in order; the
    // conditions they make are appended behind them.
    std::vector<TDIZScanExpression*> expressions;
    const int32_t initial = Count();
    for (int32_t i = 0; i < initial; ++i)
        if (TDIZScanExpression* expression = FItems[static_cast<size_t>(i)]->Expression)
            expressions.push_back(expression);
    // The expressions append to this same array while the loop runs, which is why it walks a
    // separate list and not FItems.
    for (TDIZScanExpression* expression : expressions)
        expression->CreateIndexScanConditions(indexDefs, *this, sessionID);
    if (expressions.empty() || indexDefs == nullptr)
        return;
    // Count() is read on each pass and covers conditions given directly as well as those just
    // made.
    for (int32_t i = 0; i < Count(); ++i) {
        TDIZScanSearchCondition& condition = *FItems[static_cast<size_t>(i)];
        if (condition.Expression != nullptr)
            continue;
        // The cast also gives null for a definition of another class, and the item is then
        // skipped.
        auto* indexDef = dynamic_cast<const TDIZIndexDef*>(indexDefs->GetDefByObjectId(condition.IndexID));
        if (indexDef == nullptr || indexDef->ColumnCount() < 2)
            continue;
        // Each extension takes one more column: an expression that keeps
        // answering true cannot make this loop endless.
        for (int32_t round = 1; round < indexDef->ColumnCount(); ++round) {
            // Each round starts again with the first expression, so neighbouring columns can be
            // filled by different expressions. An index of three columns allows two rounds.
            bool extended = false;
            for (TDIZScanExpression* expression : expressions)
                if (expression->ExtendMultiFieldIndexCondition(condition, *indexDef)) {
                    extended = true;
                    break;
                }
            if (!extended)
                break;
        }
    }
}

void TDIZScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(int32_t& scanConditionNo,
                                                                                int32_t& scanEndConditionNo)
{
    auto chosen = [&](int32_t i) {
        auto inSet = [](int32_t n, int32_t i) { return n >= 0 && n <= 255 && n == i; };
        return inSet(scanConditionNo, i) || inSet(scanEndConditionNo, i);
    };
    int32_t i = 0;
    // The bound leaves out the last item, and with one item or none nothing happens.
    while (i < Count() - 1) {
        const TDIZScanSearchCondition* item = FItems[static_cast<size_t>(i)].get();
        if (chosen(i) || !item->CreatedFromExpression) {
            ++i;
            continue;
        }
        Delete(i);
        // Only a number above the deleted place shifts; an equal one cannot occur, because chosen
        // items are passed over. With 3 chosen, deleting place 0 makes it 2.
        if (scanConditionNo > i && scanConditionNo <= 255)
            --scanConditionNo;
        if (scanEndConditionNo > i && scanEndConditionNo <= 255)
            --scanEndConditionNo;
        // Starting over is harmless: items kept before are tested again with the same outcome,
        // since the chosen numbers moved along with them.
        i = 0;
    }
}

void TDIZScanSearchConditionArray::ExtractChosenConditionsFromExpressions(int32_t scanConditionNo,
                                                                          int32_t scanEndConditionNo)
{
    // Each expression receives the whole array and both numbers and has to find its own nodes;
    // items that only name an index are skipped.
    for (int32_t i = 0; i < Count(); ++i)
        if (TDIZScanExpression* expression = FItems[static_cast<size_t>(i)]->Expression)
            expression->RemoveExtractedNodes(*this, scanConditionNo, scanEndConditionNo);
}

void TDIZScanSearchConditionArray::ReturnExtractedConditionsToExpressions(int32_t scanConditionNo,
                                                                          int32_t scanEndConditionNo)
{
    // The chosen conditions in ascending order, each once.
    int32_t chosen[2];
    int32_t chosenCount = 0;
    // For the numbers 1 and 1 the second is dropped as a repeat; for -1 and 2 only 2 remains.
    for (int32_t n : {std::min(scanConditionNo, scanEndConditionNo), std::max(scanConditionNo, scanEndConditionNo)})
        if (n >= 0 && n < Count() && (chosenCount == 0 || chosen[0] != n))
            chosen[chosenCount++] = n;
    // A node can stand for several key columns (an index that lists a field
    // twice) or for both chosen conditions: it was taken out once and goes
    // back once, or the tree would hold it twice.
    auto pairs = [this](int32_t n) {
        const TDIZScanSearchCondition& item = *FItems[static_cast<size_t>(n)];
        return std::min(item.ParentExpressions.size(), item.ParentExpressionNodes.size());
    };
    auto same = [this](int32_t n, size_t j, const TDIZScanExpression* e, const TDIZExpressionNode* node) {
        const TDIZScanSearchCondition& item = *FItems[static_cast<size_t>(n)];
        return item.ParentExpressions[j] == e && item.ParentExpressionNodes[j] == node;
    };
    for (int32_t c = 0; c < chosenCount; ++c) {
        const TDIZScanSearchCondition& item = *FItems[static_cast<size_t>(chosen[c])];
        for (size_t j = 0; j < pairs(chosen[c]); ++j) {
            TDIZScanExpression* e = item.ParentExpressions[j];
            TDIZExpressionNode* node = item.ParentExpressionNodes[j];
            bool given = e == nullptr;
            // Looks through all pairs of the earlier chosen condition, but in the current one only
            // those before j. If the same expression and node stand at places 0 and 1, place 1
            // finds place 0 and adds nothing.
            for (int32_t b = 0; b <= c && !given; ++b)
                for (size_t k = 0; k < (b < c ? pairs(chosen[b]) : j) && !given; ++k)
                    given = same(chosen[b], k, e, node);
            if (!given)
                e->AddNode(node);
        }
    }
}

}  // namespace engine
