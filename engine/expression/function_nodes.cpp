/*
 * Evaluates the built-in function nodes of an expression tree: a node asks its children for their
 * values, computes into its own Value and returns a reference to it. Types and sizes are found by
 * the same descent, but asking || or CASE for its size also changes the tree, by wrapping operands
 * in cast nodes. Children are owned through the base class, while the additional pointers to them,
 * such as a cast's size or the roles of a CASE, only refer to them. Clone answers null when some
 * part of the subtree cannot be copied, and callers must check for that. Aggregates and
 * LASTAUTOINC also depend on function pointers that other layers register at run time.
 */
#include "engine/expression/function_nodes.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/value_conversion.h"
#include "engine/expression/date_functions.h"
#include "engine/expression/scalar_functions.h"
#include "platform/rtl/checked.h"

#include <algorithm>

namespace engine {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;

namespace {

TDIZGroupingOperatorTest GroupingOperatorTest = nullptr;

// Evaluates the children from left to right and keeps pointers to the values they return, so the
// list must be used before the children are evaluated again. A null child leaves a null entry,
// which keeps the later arguments at their positions. Callers pass a member vector, so its storage
// is reused from row to row.
void CollectChildValues(const TDIZExprNode& node, std::vector<const TDIZVariant*>& args)
{
    args.clear();
    for (TDIZExprNode* child : node.Children)
        args.push_back(child != nullptr ? &child->GetDataValue() : nullptr);
}

// Relies on the four operators standing next to each other in the enumeration: an operator
// inserted between doADD and doDIV would count as arithmetic too.
bool IsArithmeticOperator(TDIZDataOperator op)
{
    return op >= doADD && op <= doDIV;
}

}  // namespace

void RegisterGroupingOperatorTest(TDIZGroupingOperatorTest test)
{
    GroupingOperatorTest = test;
}

// --- arithmetic --------------------------------------------------------------------

TDIZExprNodeArithmetic::TDIZExprNodeArithmetic(TDIZDataOperator op, bool caseInsensitive, bool partialKey)
    : TDIZExprNode(op, caseInsensitive, partialKey)
{
}

TDIZVariant& TDIZExprNodeArithmetic::GetDataValue()
{
    CollectChildValues(*this, FArgs);
    EvaluateArithmetic(Operator, FArgs, Value);
    return Value;
}

TDIZAdvancedFieldType TDIZExprNodeArithmetic::GetDataType()
{
    if (IsArithmeticOperator(Operator))
        return TDIZExprNode::GetDataType();
    // Only ABS and SQR hand their operand's type on. For the other functions the operand is not
    // asked, and aftUnknown goes in as its type.
    const bool ownType = Operator == doABS || Operator == doSQR;
    const TDIZAdvancedFieldType first = ownType && ChildCount() > 0 ? Child(0)->GetDataType() : aftUnknown;
    // The argument count takes part because it can change the result: ROUND(2.5) is an integer,
    // ROUND(2.5, 1) a double.
    const TDIZAdvancedFieldType type = MathFunctionType(Operator, ChildCount(), first);
    if (type == aftUnknown)
        throw EDIZException(ec::ExprNodeGetDataTypeCannotDetermineExpression, "Cannot determine expression type");
    return type;
}

TDIZExprNodePtr TDIZExprNodeArithmetic::Clone() const
{
    // FArgs is not carried over, since each evaluation fills it anew.
    auto copy = std::make_unique<TDIZExprNodeArithmetic>(Operator, FCaseInsensitive, FPartialKey);
    if (!CloneBaseInto(*copy))
        return nullptr;
    return copy;
}

// --- strings -------------------------------------------------------------------------

TDIZExprNodeStringFunction::TDIZExprNodeStringFunction(TDIZDataOperator op, bool caseInsensitive, bool partialKey)
    : TDIZExprNode(op, caseInsensitive, partialKey)
{
}

TDIZVariant& TDIZExprNodeStringFunction::GetDataValue()
{
    CollectChildValues(*this, FArgs);
    EvaluateStringFunction(Operator, FArgs, Value);
    return Value;
}

// Three ways to a type: || combines its operands' types in the base class, LENGTH and POS are
// integers whatever they are given, and the rest follow their first operand, which therefore must
// exist.
TDIZAdvancedFieldType TDIZExprNodeStringFunction::GetDataType()
{
    if (Operator == doCONCAT)
        return TDIZExprNode::GetDataType();
    if (Operator == doLENGTH || Operator == doPOS)
        return aftInteger;
    if (ChildCount() == 0)
        throw EDIZException(ec::ExprNodeGetDataTypeCannotDetermineExpression, "Cannot determine expression type");
    return StringFunctionType(Operator, Child(0)->GetDataType());
}

int32_t TDIZExprNodeStringFunction::GetDataSize()
{
    switch (Operator) {
    case doCONCAT: {
        // The common type is fixed before the loop, so wrapping one operand cannot change the
        // target of the next.
        const TDIZAdvancedFieldType type = GetDataType();
        int32_t size = 0;
        for (int32_t i = 0; i < ChildCount(); ++i) {
            TDIZExprNode* child = Child(i);
            // An operand that already is a cast keeps its own type, even when that differs from
            // the common one.
            if (child->GetDataType() != type && dynamic_cast<TDIZExprNodeCast*>(child) == nullptr) {
                // TakeChild runs first, as part of the argument, so the operand has left its place
                // when the cast goes in at the same index. The operand now belongs to the cast,
                // and child must be read again to measure the cast instead. In 'abc' || 12 the 12
                // is wrapped and adds 11 to the size.
                InsertChild(i, std::make_unique<TDIZExprNodeCast>(TakeChild(i), type, nullptr));
                child = Child(i);
            }
            size = rtl::CheckedAdd<int32_t>(size, child->GetDataSize());
        }
        return size;
    }
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
        return ChildCount() > 0 ? Child(0)->GetDataSize() : 0;
    case doSUBSTRING: {
        // The source's size serves as the upper bound, even if a smaller count is given:
        // SUBSTRING(s, 2, 3) over a column of size 50 answers 50.
        const int32_t size = ChildCount() > 0 ? Child(0)->GetDataSize() : 0;
        if (size != 0 || !IsStringAdvancedFieldType(GetDataType()))
            return size;
        // A memo source has no size of its own.
        return ChildCount() >= 3 ? Child(2)->GetDataValue().AsInteger() : DefaultCastStringLength;
    }
    default:
        return 0;
    }
}

TDIZExprNodePtr TDIZExprNodeStringFunction::Clone() const
{
    auto copy = std::make_unique<TDIZExprNodeStringFunction>(Operator, FCaseInsensitive, FPartialKey);
    if (!CloneBaseInto(*copy))
        return nullptr;
    return copy;
}

// --- set functions --------------------------------------------------------------------

TDIZExprNodeAggregated::TDIZExprNodeAggregated(TDIZDataOperator op)
    : TDIZExprNode(op, true, false), FAccumulator(op, false)
{
}

TDIZExprNodeAggregated::TDIZExprNodeAggregated(TDIZDataOperator op, bool distinct, TDIZExprNodePtr argument)
    : TDIZExprNode(op, std::move(argument), true, false), FAccumulator(op, distinct)
{
}

// The value comes from the accumulator in use, which may belong to a grouping. The node does not
// own that one, so it must stay alive until SetAccumulator replaces it.
TDIZVariant& TDIZExprNodeAggregated::GetDataValue()
{
    FActive->GetValue(Value);
    return Value;
}

void TDIZExprNodeAggregated::Init()
{
    FActive->Init();
}

// Called once for each row: evaluates the argument and feeds it to the active accumulator. A null
// pointer means that there is no argument, which is different from an argument whose value is
// NULL, as that still arrives as a variant.
void TDIZExprNodeAggregated::Accumulate()
{
    FActive->Accumulate(Operator == doCOUNTALL || ChildCount() == 0 ? nullptr : &Child(0)->GetDataValue());
}

void TDIZExprNodeAggregated::SetCountAll(int32_t recordCount)
{
    FActive->SetCountAll(recordCount);
}

std::unique_ptr<TDIZAggregateAccumulator> TDIZExprNodeAggregated::NewAccumulator() const
{
    // The settings are taken from the node's own accumulator, not from the active one, so the
    // answer does not depend on which group is current. The caller owns the result, and it is
    // already initialized.
    auto accumulator = std::make_unique<TDIZAggregateAccumulator>(FAccumulator.Operator(), FAccumulator.Distinct());
    accumulator->Init();
    return accumulator;
}

TDIZAdvancedFieldType TDIZExprNodeAggregated::GetDataType()
{
    // Counts are integers whatever they count, so their argument's type is not asked. SUM and AVG
    // may change it: SUM of an integer is aftLargeint, AVG a double.
    if (Operator == doCOUNT || Operator == doCOUNTALL || ChildCount() == 0)
        return aftInteger;
    return TDIZAggregateAccumulator::ResultType(Operator, Child(0)->GetDataType());
}

int32_t TDIZExprNodeAggregated::GetDataSize()
{
    // MIN and MAX answer one of the argument's own values and so need its size. The other set
    // functions report 0.
    if ((Operator == doMIN || Operator == doMAX) && ChildCount() > 0)
        return Child(0)->GetDataSize();
    return 0;
}

bool TDIZExprNodeAggregated::CanBeAssigned(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool)
{
    // The order matters: the registered test is called only after both the operator and the test
    // are known to be present.
    if (ao == nullptr || GroupingOperatorTest == nullptr || !GroupingOperatorTest(ao))
        return false;
    // The last argument of the caller is dropped, and the base class is asked with false in its
    // place.
    return TDIZExprNode::CanBeAssigned(ao, parentQueryAO, parentCursor, false);
}

// The copy starts with its own empty accumulator: neither the rows counted so far nor an
// accumulator set by a grouping go with it. COUNT(*) has to be handled first because it has no
// child, and any other childless aggregate answers null.
TDIZExprNodePtr TDIZExprNodeAggregated::Clone() const
{
    if (Operator == doCOUNTALL)
        return std::make_unique<TDIZExprNodeAggregated>(doCOUNTALL);
    if (ChildCount() == 0)
        return nullptr;
    TDIZExprNodePtr argument = Child(0)->Clone();
    if (!argument)
        return nullptr;
    return std::make_unique<TDIZExprNodeAggregated>(Operator, FAccumulator.Distinct(), std::move(argument));
}

// --- system values ----------------------------------------------------------------------

namespace {

TDIZAutoincTableOpener Opener = nullptr;

}  // namespace

// Affects only LASTAUTOINC nodes made afterwards, as a node keeps the table it opened in its
// constructor.
void RegisterAutoincTableOpener(TDIZAutoincTableOpener opener)
{
    Opener = opener;
}
TDIZAutoincTableOpener AutoincTableOpener()
{
    return Opener;
}

// For operators that need no table. LASTAUTOINC must go through the other constructor, since
// GetDataValue reads FTable.
TDIZExprNodeSystem::TDIZExprNodeSystem(TDIZDataOperator op) : TDIZExprNode(op, true, false) {}

TDIZExprNodeSystem::TDIZExprNodeSystem(TDIZDataOperator op, const std::string& sessionName,
                                       const std::string& databaseName, const std::string& tableName,
                                       const std::string& columnName, bool inMemory)
    : TDIZExprNode(op, true, false), FSessionName(sessionName), FDatabaseName(databaseName), FTableName(tableName),
      FColumnName(columnName), FInMemory(inMemory)
{
    if (Operator != doLASTAUTOINC)
        return;
    if (Opener == nullptr)
        throw EDIZException(ec::RaiseNotSupportedOperationNotSupported, "Function '%s' is not supported yet",
                            {std::string("LASTAUTOINC")});
    // The table stays open as long as the node lives. If the column turns out to be missing, the
    // exception leaves the constructor and the FTable member closes the table on the way out.
    FTable = Opener(sessionName, databaseName, tableName, inMemory);
    FFieldType = FTable->FieldType(columnName);
    if (FFieldType == aftUnknown)
        throw EDIZException(ec::ExprNodeSystemFieldNotFound, "Field '%s' not found", {columnName});
}

TDIZVariant& TDIZExprNodeSystem::GetDataValue()
{
    switch (Operator) {
    case doROWNUM:
        // Counts before answering, so the first value is 1. Every evaluation advances the number,
        // also a second one for the same row, so callers should read it once per row. Running past
        // the 32-bit range raises instead of wrapping round.
        FRowNumValue = rtl::CheckedAdd<int32_t>(FRowNumValue, 1);
        Value.Clear(bftSignedInt32);
        Value.SetAsInteger(FRowNumValue);
        return Value;
    case doLASTAUTOINC: {
        // Asked of the table at each evaluation, not remembered from parsing. Clear gives Value
        // the column's base type before the number is stored.
        const int64_t last = FTable->LastAutoincValue(FColumnName);
        Value.Clear(AdvancedToBaseFieldType(FFieldType));
        Value.SetAsInt64(last);
        return Value;
    }
    default:
        throw EDIZException(ec::ExprNodeSystemGetDataValueUnknownOperator, "Unknown operator: '%s'",
                            {OperatorToText(Operator)});
    }
}

TDIZAdvancedFieldType TDIZExprNodeSystem::GetDataType()
{
    return Operator == doLASTAUTOINC ? FFieldType : aftInteger;
}

TDIZExprNodePtr TDIZExprNodeSystem::Clone() const
{
    // A second LASTAUTOINC node would open the table again: the parser
    // reads the text anew instead.
    if (Operator == doLASTAUTOINC)
        return nullptr;
    // A copied ROWNUM does not take over the count and starts at 1 again.
    return std::make_unique<TDIZExprNodeSystem>(Operator);
}

// --- CAST -----------------------------------------------------------------------------------

TDIZExprNodeCast::TDIZExprNodeCast(TDIZExprNodePtr node, TDIZAdvancedFieldType castType, TDIZExprNodePtr sizeNode)
    : TDIZExprNode(doCAST, std::move(node), true, false), FCastType(castType)
{
    if (sizeNode) {
        // The pointer has to be taken before the move, which leaves sizeNode empty. It stays valid
        // because the node itself does not move when its ownership passes to the child list.
        LCastSizeNode = sizeNode.get();
        AddChild(std::move(sizeNode));
    }
}

TDIZVariant& TDIZExprNodeCast::GetDataValue()
{
    Value.Assign(Child(0)->GetDataValue(), true);
    // The size is an expression and is evaluated each time; -1 tells CastValue that none was
    // given. CAST('abcdefghij' AS VARCHAR(3)) passes 3 and yields 'abc'.
    const int32_t maxLength = LCastSizeNode != nullptr ? LCastSizeNode->GetDataValue().AsInteger() : -1;
    CastValue(Value, FCastType, maxLength);
    return Value;
}

int32_t TDIZExprNodeCast::GetDataSize()
{
    // An explicit size wins: VARCHAR(7) answers 7 whatever the operand is. Without one, types
    // other than strings answer 0, and strings derive the size from the operand, so that CAST(1 AS
    // VARCHAR) answers 11.
    if (LCastSizeNode != nullptr)
        return LCastSizeNode->GetDataValue().AsInteger();
    if (!IsStringAdvancedFieldType(FCastType))
        return 0;
    return CastDataSize(FCastType, Child(0)->GetDataType(), Child(0)->GetDataSize());
}

TDIZExprNodePtr TDIZExprNodeCast::Clone() const
{
    TDIZExprNodePtr operand = Child(0)->Clone();
    TDIZExprNodePtr size = LCastSizeNode != nullptr ? LCastSizeNode->Clone() : nullptr;
    // A missing size copy is a failure only if the original has a size node. Without one, null is
    // the normal case and is passed on as it is.
    if (!operand || (LCastSizeNode != nullptr && !size))
        return nullptr;
    return std::make_unique<TDIZExprNodeCast>(std::move(operand), FCastType, std::move(size));
}

// --- CASE and COALESCE ------------------------------------------------------------------------

TDIZExprNodeCase::TDIZExprNodeCase() : TDIZExprNode(true, false) {}

// A set FInputExpression is what makes the CASE a simple one: GetDataValue then compares the WHEN
// values with it instead of reading them as conditions. Plain new is used here and below because
// make_unique cannot reach the private constructor.
std::unique_ptr<TDIZExprNodeCase> TDIZExprNodeCase::CreateSimpleCase(TDIZExprNodePtr inputExpression)
{
    std::unique_ptr<TDIZExprNodeCase> node(new TDIZExprNodeCase());
    node->FInputExpression = inputExpression.get();
    node->AddChild(std::move(inputExpression));
    return node;
}

std::unique_ptr<TDIZExprNodeCase> TDIZExprNodeCase::CreateSearchedCase()
{
    return std::unique_ptr<TDIZExprNodeCase>(new TDIZExprNodeCase());
}

std::unique_ptr<TDIZExprNodeCase> TDIZExprNodeCase::CreateCoalesce(std::vector<TDIZExprNodePtr> nodes)
{
    std::unique_ptr<TDIZExprNodeCase> node(new TDIZExprNodeCase());
    node->FIsCoalesceExpression = true;
    for (TDIZExprNodePtr& n : nodes) {
        node->FCoalesceNodes.push_back(n.get());
        node->AddChild(std::move(n));
    }
    return node;
}

// WHEN and THEN belong together by position: the second call here pairs with the second call of
// AddResultExpression. The two must therefore be called equally often and in the order of the
// text.
void TDIZExprNodeCase::AddWhenExpression(TDIZExprNodePtr node)
{
    FWhenExpressions.push_back(node.get());
    AddChild(std::move(node));
}

void TDIZExprNodeCase::AddResultExpression(TDIZExprNodePtr node)
{
    FResultExpressions.push_back(node.get());
    AddChild(std::move(node));
}

void TDIZExprNodeCase::SetElseResultExpression(TDIZExprNodePtr node)
{
    FElseResultExpression = node.get();
    AddChild(std::move(node));
}

TDIZVariant& TDIZExprNodeCase::GetDataValue()
{
    // Clearing first makes NULL the answer when no operand or branch is chosen: CASE 5 WHEN 1 THEN
    // 'a' END falls through to here without an ELSE.
    Value.Clear();
    if (FIsCoalesceExpression) {
        // Operands after the first that is not NULL are not evaluated, so errors in them do not
        // show.
        for (TDIZExprNode* node : FCoalesceNodes) {
            TDIZVariant& v = node->GetDataValue();
            if (!v.IsNull()) {
                Value.Assign(v, false);
                return Value;
            }
        }
        return Value;
    }
    // The input is evaluated once, before the branches, and then compared with one WHEN after the
    // other until one matches.
    const TDIZVariant* input = FInputExpression != nullptr ? &FInputExpression->GetDataValue() : nullptr;
    for (size_t i = 0; i < FWhenExpressions.size() && i < FResultExpressions.size(); ++i) {
        TDIZVariant& when = FWhenExpressions[i]->GetDataValue();
        // In a simple CASE, NULL matches NULL: CASE NULL WHEN NULL THEN 1 END gives 1. In a
        // searched CASE a NULL condition is simply not taken, and it is tested first so that
        // AsBoolean is not asked of it.
        const bool taken = input != nullptr ? input->Compare(when, false, true, false) == TDIZCompareResult::cmprEqual
                                            : !when.IsNull() && when.AsBoolean();
        if (taken) {
            Value.Assign(FResultExpressions[i]->GetDataValue(), false);
            return Value;
        }
    }
    if (FElseResultExpression != nullptr)
        Value.Assign(FElseResultExpression->GetDataValue(), false);
    return Value;
}

TDIZAdvancedFieldType TDIZExprNodeCase::GetDataType()
{
    const std::vector<TDIZExprNode*>& branches = FIsCoalesceExpression ? FCoalesceNodes : FResultExpressions;
    TDIZAdvancedFieldType type = aftUnknown;
    for (size_t i = 0; i < branches.size(); ++i) {
        const TDIZAdvancedFieldType t = branches[i]->GetDataType();
        // The first branch sets the type as it stands, so that the initial aftUnknown does not
        // enter the combination. An integer followed by a double gives a double.
        type = i == 0 ? t : GetCompatibleAdvancedFieldType(type, t, false);
    }
    if (FElseResultExpression != nullptr) {
        const TDIZAdvancedFieldType t = FElseResultExpression->GetDataType();
        type = branches.empty() ? t : GetCompatibleAdvancedFieldType(type, t, false);
    }
    return type;
}

TDIZExprNode* TDIZExprNodeCase::CastTo(TDIZExprNode* node, TDIZAdvancedFieldType type)
{
    // Results without a common type keep their own ones.
    if (type == aftUnknown || node->GetDataType() == type || dynamic_cast<TDIZExprNodeCast*>(node) != nullptr)
        return node;
    // The index must be found while the node is still a child. The cast's address is likewise kept
    // before its ownership moves to the child list.
    const int32_t index = IndexOfChild(node);
    auto cast = std::make_unique<TDIZExprNodeCast>(TakeChild(index), type, nullptr);
    TDIZExprNode* placed = cast.get();
    InsertChild(index, std::move(cast));
    return placed;
}

int32_t TDIZExprNodeCase::GetDataSize()
{
    const TDIZAdvancedFieldType type = GetDataType();
    std::vector<TDIZExprNode*>& branches = FIsCoalesceExpression ? FCoalesceNodes : FResultExpressions;
    int32_t size = 0;
    for (TDIZExprNode*& branch : branches) {
        // branch is a reference into the role list, so the list now points at the cast. If it
        // still pointed at the operand inside, GetDataValue would go on answering the value
        // without the cast. The ELSE pointer is replaced below for the same reason.
        branch = CastTo(branch, type);
        size = std::max(size, branch->GetDataSize());
    }
    if (FElseResultExpression != nullptr) {
        FElseResultExpression = CastTo(FElseResultExpression, type);
        size = std::max(size, FElseResultExpression->GetDataSize());
    }
    return size;
}

TDIZExprNodePtr TDIZExprNodeCase::Clone() const
{
    std::unique_ptr<TDIZExprNodeCase> copy(new TDIZExprNodeCase());
    copy->FCaseInsensitive = FCaseInsensitive;
    copy->FPartialKey = FPartialKey;
    copy->FIsCoalesceExpression = FIsCoalesceExpression;
    // Every node of the roles is a child: copy the children, then point the
    // roles at the copies.
    std::vector<std::pair<const TDIZExprNode*, TDIZExprNode*>> copies;
    for (const TDIZExprNode* child : Children) {
        TDIZExprNodePtr c = child->Clone();
        if (!c)
            return nullptr;
        // Pairs each original child with its copy, so that copyOf can translate a role pointer.
        copies.emplace_back(child, c.get());
        copy->AddChild(std::move(c));
    }
    // A role that is not set is null, matches no child and stays null in the copy, so a searched
    // CASE remains one without an input.
    auto copyOf = [&](const TDIZExprNode* node) -> TDIZExprNode* {
        for (const auto& [original, duplicate] : copies)
            if (original == node)
                return duplicate;
        return nullptr;
    };
    // The lists are copied in order, which keeps each WHEN at the index of its THEN.
    for (TDIZExprNode* node : FWhenExpressions)
        copy->FWhenExpressions.push_back(copyOf(node));
    for (TDIZExprNode* node : FResultExpressions)
        copy->FResultExpressions.push_back(copyOf(node));
    for (TDIZExprNode* node : FCoalesceNodes)
        copy->FCoalesceNodes.push_back(copyOf(node));
    copy->FElseResultExpression = copyOf(FElseResultExpression);
    copy->FInputExpression = copyOf(FInputExpression);
    return copy;
}

// --- MIMETOBIN ----------------------------------------------------------------------------------

TDIZExprNodeBlob::TDIZExprNodeBlob(TDIZExprNodePtr textConstant)
    : TDIZExprNode(doMIMETOBIN, std::move(textConstant), true, false)
{
}

TDIZVariant& TDIZExprNodeBlob::GetDataValue()
{
    EvaluateMimeToBin(Child(0)->GetDataValue(), Value);
    return Value;
}

TDIZExprNodePtr TDIZExprNodeBlob::Clone() const
{
    TDIZExprNodePtr text = Child(0)->Clone();
    if (!text)
        return nullptr;
    return std::make_unique<TDIZExprNodeBlob>(std::move(text));
}

// --- date functions -------------------------------------------------------------------------------

TDIZExprNodeDateFunction::TDIZExprNodeDateFunction(TDIZDataOperator op) : TDIZExprNode(op, true, false) {}

// Only TODATE and TOSTRING come through here and have a DateFormater. The other two constructors
// leave it null, so no other operator may use it.
TDIZExprNodeDateFunction::TDIZExprNodeDateFunction(TDIZDataOperator op, TDIZExprNodePtr node,
                                                   const std::string& formatStr)
    : TDIZExprNode(op, std::move(node), true, false), DateFormater(std::make_unique<TDateFormater>(formatStr)),
      FFormatStr(formatStr)
{
}

TDIZExprNodeDateFunction::TDIZExprNodeDateFunction(TDIZDataOperator op, TDIZDateTimeExtractField extractField,
                                                   TDIZExprNodePtr source)
    : TDIZExprNode(op, std::move(source), true, false), ExtractDateTimeField(extractField)
{
}

TDIZVariant& TDIZExprNodeDateFunction::GetDataValue()
{
    switch (Operator) {
    case doSYSDATE:
    case doCURRENT_DATE:
    case doCURRENT_TIME:
        EvaluateCurrentDateTime(Operator, Value);
        break;
    case doTODATE:
        EvaluateToDate(*DateFormater, Child(0)->GetDataValue(), Value);
        break;
    case doTOSTRING:
        EvaluateToString(*DateFormater, Child(0)->GetDataValue(), Value);
        break;
    case doEXTRACT:
        EvaluateExtract(ExtractDateTimeField, Child(0)->GetDataValue(), Value);
        break;
    default:
        throw EDIZException(ec::EvaluateCurrentDateTimeUnknownOperator, "Unknown operator: '%s'",
                            {OperatorToText(Operator)});
    }
    return Value;
}

TDIZAdvancedFieldType TDIZExprNodeDateFunction::GetDataType()
{
    switch (Operator) {
    case doSYSDATE:
        return aftDateTime;
    case doCURRENT_DATE:
        return aftDate;
    case doCURRENT_TIME:
        return aftTime;
    case doTODATE:
        // The mask decides the type: 'HH24:NN' gives a time, 'DD.MM.YYYY' a date.
        return DateFormater->GetDataType();
    case doTOSTRING:
        return aftString;
    case doEXTRACT:
        return aftWord;
    default:
        throw EDIZException(ec::GetDataTypeUnknownOperator, "Unknown operator: '%s'", {OperatorToText(Operator)});
    }
}

int32_t TDIZExprNodeDateFunction::GetDataSize()
{
    // The size is bounded by the mask, not by the value: 'DD.MM.YYYY' answers 10.
    return Operator == doTOSTRING ? DateFormater->GetStringMaxSize() : 0;
}

TDIZExprNodePtr TDIZExprNodeDateFunction::Clone() const
{
    // The clock functions are the ones without a child. EXTRACT needs its own constructor below,
    // as it has a field and no mask.
    if (ChildCount() == 0)
        return std::make_unique<TDIZExprNodeDateFunction>(Operator);
    TDIZExprNodePtr child = Child(0)->Clone();
    if (!child)
        return nullptr;
    if (Operator == doEXTRACT)
        return std::make_unique<TDIZExprNodeDateFunction>(Operator, ExtractDateTimeField, std::move(child));
    // The formatter is held by a unique_ptr and cannot be shared, so the copy parses the kept mask
    // text again.
    return std::make_unique<TDIZExprNodeDateFunction>(Operator, std::move(child), FFormatStr);
}

}  // namespace engine
