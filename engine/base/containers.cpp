#include "engine/base/containers.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"
#include "platform/rtl/checked.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace engine {

namespace {

[[noreturn]] void RaiseListIndex(int64_t itemNo)
{
    throw rtl::EListError("List index out of bounds (" + std::to_string(itemNo) + ")");
}

// The shared growth rule; gives the new allocation.
template <typename Int>
Int GrowOrShrink(Int newSize, Int count, Int alloc, Int& allocBy, Int& deAllocBy, Int maxAllocBy)
{
    if (newSize < 0)
        throw rtl::EListError("List count out of bounds (" + std::to_string(newSize) + ")");
    if (newSize == 0)
        return 0;
    if (newSize > alloc) {
        allocBy = std::min(rtl::CheckedMul(allocBy, Int {2}), maxAllocBy);
        Int grown = rtl::CheckedAdd(alloc, allocBy);
        return grown > newSize ? grown : newSize;
    }
    if (newSize < count && alloc - newSize > deAllocBy) {
        deAllocBy = std::min(rtl::CheckedMul(deAllocBy, Int {2}), maxAllocBy);
        return newSize;
    }
    return alloc;
}

TDIZKeyPathFactory KeyPathFactory;

}  // namespace

// --- integer array -----------------------------------------------------------

TDIZIntegerArray::TDIZIntegerArray(int32_t size, int32_t defaultAllocBy, int32_t maximumAllocBy)
    : FAllocBy(defaultAllocBy), FDeAllocBy(defaultAllocBy), FMaxAllocBy(maximumAllocBy)
{
    SetSize(size);
}

void TDIZIntegerArray::SetSize(int32_t newSize)
{
    int32_t alloc = GrowOrShrink(newSize, FItemCount, FAllocItemCount, FAllocBy, FDeAllocBy, FMaxAllocBy);
    if (alloc != FAllocItemCount) {
        FItems.resize(static_cast<size_t>(alloc));
        if (alloc == 0)
            FItems.shrink_to_fit();
        FAllocItemCount = alloc;
    }
    // Places that come into use start at zero, not with values of before.
    if (newSize > FItemCount)
        std::fill(FItems.begin() + FItemCount, FItems.begin() + newSize, 0);
    FItemCount = newSize;
}

void TDIZIntegerArray::CheckIndex(int32_t itemNo, int32_t limit) const
{
    if (itemNo < 0 || itemNo >= limit)
        RaiseListIndex(itemNo);
}

int32_t& TDIZIntegerArray::operator[](int32_t itemNo)
{
    CheckIndex(itemNo, FItemCount);
    return FItems[static_cast<size_t>(itemNo)];
}

int32_t TDIZIntegerArray::operator[](int32_t itemNo) const
{
    CheckIndex(itemNo, FItemCount);
    return FItems[static_cast<size_t>(itemNo)];
}

void TDIZIntegerArray::Append(int32_t value)
{
    SetSize(rtl::CheckedAdd(FItemCount, int32_t {1}));
    FItems[static_cast<size_t>(FItemCount - 1)] = value;
}

void TDIZIntegerArray::Insert(int32_t itemNo, int32_t value)
{
    if (itemNo < 0)
        RaiseListIndex(itemNo);
    SetSize(rtl::CheckedAdd(FItemCount, int32_t {1}));
    if (itemNo >= FItemCount - 1) {
        FItems[static_cast<size_t>(FItemCount - 1)] = value;
        return;
    }
    auto at = FItems.begin() + itemNo;
    std::move_backward(at, FItems.begin() + FItemCount - 1, FItems.begin() + FItemCount);
    *at = value;
}

void TDIZIntegerArray::Delete(int32_t itemNo)
{
    CheckIndex(itemNo, FItemCount);
    std::move(FItems.begin() + itemNo + 1, FItems.begin() + FItemCount, FItems.begin() + itemNo);
    SetSize(FItemCount - 1);
}

int32_t TDIZIntegerArray::IndexOf(int32_t value) const
{
    for (int32_t i = 0; i < FItemCount; ++i)
        if (FItems[static_cast<size_t>(i)] == value)
            return i;
    return -1;
}

void TDIZIntegerArray::Assign(const TDIZIntegerArray& source)
{
    if (&source == this)
        return;
    SetSize(source.FItemCount);
    std::copy(source.FItems.begin(), source.FItems.begin() + source.FItemCount, FItems.begin());
}

void TDIZIntegerArray::MoveTo(int32_t itemNo, int32_t newItemNo)
{
    CheckIndex(itemNo, FItemCount);
    CheckIndex(newItemNo, FItemCount + 1);
    if (itemNo == newItemNo)
        return;
    auto items = FItems.begin();
    if (newItemNo == itemNo + 1 || newItemNo == itemNo - 1) {
        if (newItemNo < FItemCount)
            std::swap(items[itemNo], items[newItemNo]);
        return;
    }
    if (newItemNo < itemNo)
        std::rotate(items + newItemNo, items + itemNo, items + itemNo + 1);
    else
        std::rotate(items + itemNo, items + itemNo + 1, items + newItemNo);
}

void TDIZIntegerArray::CopyTo(int32_t* dest, int32_t itemNo, int32_t count) const
{
    if (FItemCount == 0 || count <= 0)
        return;
    CheckIndex(itemNo, FItemCount);
    if (count > FItemCount - itemNo)
        RaiseListIndex(static_cast<int64_t>(itemNo) + count - 1);
    std::copy(FItems.begin() + itemNo, FItems.begin() + itemNo + count, dest);
}

// --- block headers -----------------------------------------------------------

void TDIZCompressedStreamBlockHeadersArray::SetSize(int64_t newSize)
{
    int64_t alloc = GrowOrShrink(newSize, FItemCount, FAllocItemCount, FAllocBy, FDeAllocBy, FMaxAllocBy);
    if (alloc != FAllocItemCount) {
        FItems.resize(static_cast<size_t>(alloc));
        FPositions.resize(static_cast<size_t>(alloc));
        if (alloc == 0) {
            FItems.shrink_to_fit();
            FPositions.shrink_to_fit();
        }
        FAllocItemCount = alloc;
    }
    for (int64_t i = FItemCount; i < newSize; ++i) {
        FItems[static_cast<size_t>(i)] = TDIZCompressedStreamBlockHeader {};
        FPositions[static_cast<size_t>(i)] = 0;
    }
    FItemCount = newSize;
}

void TDIZCompressedStreamBlockHeadersArray::AppendItem(const TDIZCompressedStreamBlockHeader& value, int64_t pos)
{
    SetSize(rtl::CheckedAdd(FItemCount, int64_t {1}));
    FItems[static_cast<size_t>(FItemCount - 1)] = value;
    FPositions[static_cast<size_t>(FItemCount - 1)] = pos;
}

int64_t TDIZCompressedStreamBlockHeadersArray::FindPosition(int64_t pos) const
{
    auto begin = FPositions.begin();
    auto end = begin + FItemCount;
    auto after = std::upper_bound(begin, end, pos);  // the first block starting after pos
    return after == begin ? 0 : (after - begin) - 1;
}

// --- index position cache ----------------------------------------------------

void SetKeyPathFactory(TDIZKeyPathFactory factory)
{
    KeyPathFactory = factory;
}

TDIZIndexPositionCache::TDIZIndexPositionCache()
{
    if (KeyPathFactory.Create != nullptr) {
        Position = KeyPathFactory.Create();
        FFree = KeyPathFactory.Free;
    }
}

TDIZIndexPositionCache::~TDIZIndexPositionCache()
{
    if (Position != nullptr && FFree != nullptr)
        FFree(Position);
}

// --- scan conditions ---------------------------------------------------------

TDIZScanSearchCondition::TDIZScanSearchCondition(bool externalKeyRecordBuffer)
    : FExternalKeyRecordBuffer(externalKeyRecordBuffer)
{
}

TDIZScanSearchCondition::~TDIZScanSearchCondition()
{
    try {
        ClearKeyRecordBuffer();
    } catch (...) {
        // A destructor must not raise.
    }
}

void TDIZScanSearchCondition::ClearKeyRecordBuffer()
{
    if (KeyRecordBuffer != nullptr && !FExternalKeyRecordBuffer)
        EngineMemoryManager->FreeAndNillMem(KeyRecordBuffer);
    KeyRecordBuffer = nullptr;
}

void TDIZScanSearchCondition::Assign(const TDIZScanSearchCondition& source)
{
    if (&source == this)
        return;
    Condition = source.Condition;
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
    ParentExpressions = source.ParentExpressions;
    ParentExpressionNodes = source.ParentExpressionNodes;
}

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
    for (TDIZScanExpression* expression : expressions)
        expression->CreateIndexScanConditions(indexDefs, *this, sessionID);
    if (expressions.empty() || indexDefs == nullptr)
        return;
    for (int32_t i = 0; i < Count(); ++i) {
        TDIZScanSearchCondition& condition = *FItems[static_cast<size_t>(i)];
        if (condition.Expression != nullptr)
            continue;
        auto* indexDef = dynamic_cast<const TDIZIndexDef*>(indexDefs->GetDefByObjectId(condition.IndexID));
        if (indexDef == nullptr || indexDef->ColumnCount() < 2)
            continue;
        // Each extension takes one more column: an expression that keeps
        // answering true cannot make this loop endless.
        for (int32_t round = 1; round < indexDef->ColumnCount(); ++round) {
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
    while (i < Count() - 1) {
        const TDIZScanSearchCondition* item = FItems[static_cast<size_t>(i)].get();
        if (chosen(i) || !item->CreatedFromExpression) {
            ++i;
            continue;
        }
        Delete(i);
        if (scanConditionNo > i && scanConditionNo <= 255)
            --scanConditionNo;
        if (scanEndConditionNo > i && scanEndConditionNo <= 255)
            --scanEndConditionNo;
        i = 0;
    }
}

void TDIZScanSearchConditionArray::ExtractChosenConditionsFromExpressions(int32_t scanConditionNo,
                                                                          int32_t scanEndConditionNo)
{
    for (int32_t i = 0; i < Count(); ++i)
        if (TDIZScanExpression* expression = FItems[static_cast<size_t>(i)]->Expression)
            expression->RemoveExtractedNodes(*this, scanConditionNo, scanEndConditionNo);
}

void TDIZScanSearchConditionArray::ReturnExtractedConditionsToExpressions(int32_t scanConditionNo,
                                                                          int32_t scanEndConditionNo)
{
    std::set<int32_t> chosen;
    for (int32_t n : {scanConditionNo, scanEndConditionNo})
        if (n >= 0 && n < Count())
            chosen.insert(n);
    // A node can stand for several key columns (an index that lists a field
    // twice) or for both chosen conditions: it was taken out once and goes
    // back once, or the tree would hold it twice.
    std::set<std::pair<TDIZScanExpression*, TDIZExpressionNode*>> given;
    for (int32_t n : chosen) {
        const TDIZScanSearchCondition& item = *FItems[static_cast<size_t>(n)];
        size_t pairs = std::min(item.ParentExpressions.size(), item.ParentExpressionNodes.size());
        for (size_t j = 0; j < pairs; ++j)
            if (item.ParentExpressions[j] != nullptr &&
                given.insert({item.ParentExpressions[j], item.ParentExpressionNodes[j]}).second)
                item.ParentExpressions[j]->AddNode(item.ParentExpressionNodes[j]);
    }
}

}  // namespace engine
