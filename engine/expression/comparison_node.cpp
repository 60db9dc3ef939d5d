#include <cmath>
#include <cstdint>
#include <typeinfo>

#include "engine/base/containers.h"
#include "engine/base/cursor.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/metadata.h"
#include "engine/base/value_compare.h"
#include "engine/expression/expression.h"
#include "engine/expression/expression_node.h"
#include "engine/expression/scalar_functions.h"
#include "platform/rtl/strings.h"

namespace engine {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;
using enum TDIZCompareResult;
using enum TDIZSearchCondition;

TDIZExprNodeComparison::TDIZExprNodeComparison(TDIZDataOperator op, TDIZExprNodePtr node1, TDIZExprNodePtr node2,
                                               bool trueFalseNullLogic, bool caseInsensitive, bool partialKey)
    : TDIZExprNode(op, std::move(node1), std::move(node2), caseInsensitive, partialKey),
      F3ValueLogic(trueFalseNullLogic)
{
    Value.Clear(bftLogical);
}

TDIZExprNodeComparison::TDIZExprNodeComparison(TDIZDataOperator op, TDIZQuantifier quantifier, TDIZExprNodePtr node1,
                                               TDIZExprNodePtr node2, bool trueFalseNullLogic, bool caseInsensitive,
                                               bool partialKey)
    : TDIZExprNodeComparison(op, std::move(node1), std::move(node2), trueFalseNullLogic, caseInsensitive, partialKey)
{
    FQuantifier = quantifier;
}

TDIZVariant& TDIZExprNodeComparison::GetDataValue()
{
    if (FQuantifier != TDIZQuantifier::qUNDEFINED) {
        auto* subquery = dynamic_cast<TDIZSubquerySource*>(Child(1));
        if (subquery == nullptr)
            throw EDIZException(ec::ExprNodeComparisonGetDataValueUnknownOperator, "Unknown operator: '%s'",
                                {OperatorToText(Operator)});
        const bool answer = subquery->QuantifiedCompare(Operator, FQuantifier, Child(0)->GetDataValue());
        Value.SetAsBoolean(answer);
        return Value;
    }
    TDIZVariant& left = Child(0)->GetDataValue();
    TDIZVariant& right = Child(1)->GetDataValue();
    const TDIZCompareResult r = left.Compare(right, F3ValueLogic, FCaseInsensitive, FPartialKey);
    Value.SetAsBoolean(ComparisonHolds(Operator, r, F3ValueLogic));
    return Value;
}

bool ComparisonHolds(TDIZDataOperator op, TDIZCompareResult r, bool trueFalseNullLogic)
{
    switch (op) {
    case doEQ:
        return r == cmprEqual;
    case doNE:
        return trueFalseNullLogic ? (r == cmprLower || r == cmprGreater) : r != cmprEqual;
    case doGT:
        return r == cmprGreater;
    case doLT:
        return r == cmprLower;
    case doGE:
        return r == cmprEqual || r == cmprGreater;
    case doLE:
        return r == cmprEqual || r == cmprLower;
    default:
        throw EDIZException(ec::ExprNodeComparisonGetDataValueUnknownOperator, "Unknown operator: '%s'",
                            {OperatorToText(op)});
    }
}

void TDIZExprNodeComparison::AdjustConstantTypes()
{
    TDIZExprNodeField* field = nullptr;
    TDIZExprNodeConst* constant = nullptr;
    for (TDIZExprNode* child : Children) {
        if (auto* f = dynamic_cast<TDIZExprNodeField*>(child))
            field = f;
        else if (auto* c = dynamic_cast<TDIZExprNodeConst*>(child))
            constant = c;
    }
    if (field == nullptr || constant == nullptr)
        return;
    const TDIZAdvancedFieldType fieldType = field->FFieldType;
    if ((fieldType == aftChar || fieldType == aftString || fieldType == aftGuid) &&
        constant->Value.IsWideStringDataType())
        constant->Value.Cast(bftVarchar);
}

TDIZExprNodeField* TDIZExprNodeComparison::GetFieldNode(TDIZExprNode* node)
{
    if (auto* field = dynamic_cast<TDIZExprNodeField*>(node))
        return field;
    if (node != nullptr && (node->Operator == doUPPER || node->Operator == doLOWER) && node->ChildCount() > 0)
        return dynamic_cast<TDIZExprNodeField*>(node->Child(0));
    return nullptr;
}

void TDIZExprNodeComparison::GetFieldAndConstNodes(TDIZExprNodeField*& fieldNode, TDIZExprNode*& constNode)
{
    fieldNode = nullptr;
    constNode = nullptr;
    TDIZExprNode* fieldOperand = nullptr;
    for (TDIZExprNode* child : Children) {
        // A constant, or a column of the outer query's current row (fixed
        // while a correlated subquery runs); the right child wins.
        if (CanUseNodeAsConst(child))
            constNode = child;
        if (CanUseNodeAsField(child))
            fieldOperand = child;
    }
    if (fieldOperand == nullptr)
        return;
    if (fieldOperand->Operator == doUPPER || fieldOperand->Operator == doLOWER) {
        auto* literal = dynamic_cast<TDIZExprNodeConst*>(constNode);
        if (constNode != nullptr &&
            (literal == nullptr ||
             !(fieldOperand->Operator == doUPPER ? literal->IsUpperCase() : literal->IsLowerCase()))) {
            constNode = nullptr;
            return;
        }
        // UPPER(name) = 'ABC' is name = 'ABC' ignoring letter case.
        FCaseInsensitive = true;
    }
    fieldNode = GetFieldNode(fieldOperand);
}

namespace {

// Whether a field's key holds the value as it is: for a whole-number
// field, no number with a fraction and none past the field's range (a key
// would be cut or wrap round: 1.5 to 1, 2^32 + 2 to 2).
bool KeyHoldsNumber(TDIZBaseFieldType field, const TDIZVariant& value)
{
    using enum TDIZBaseFieldType;
    int64_t low = 0, high = 0;
    bool isSigned = true;
    if (!IntegerRange(field, low, high, isSigned) || value.IsNull() || !value.IsNumericDataType())
        return true;
    const TDIZBaseFieldType type = value.DataType();
    const bool floating = type == bftSingle || type == bftDouble || type == bftExtended || type == bftCurrency;
    const double d = floating ? value.AsDouble() : 0;
    if (floating && !(std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0))
        return false;
    const int64_t v = floating ? int64_t(d) : value.AsInt64();
    return v >= low && v <= high;
}

// Whether a text field's key holds the value as it is: a value as long as
// the field or longer does not fit (the field size counts the terminator:
// one byte, two for wide strings).  Other fields' keys hold any length.
bool KeyHoldsText(const TDIZExprNodeField& field, TDIZExprNode& value)
{
    return !IsStringBaseFieldType(field.FBaseFieldType) ||
           value.GetDataSize() < field.FFieldSize - (IsWideStringBaseFieldType(field.FBaseFieldType) ? 2 : 1);
}

}  // namespace

namespace {

// A column of the outer query's row as an operand.
TDIZExprNodeField* OuterRowField(TDIZExprNode* node)
{
    if (node == nullptr || typeid(*node) != typeid(TDIZExprNodeField))
        return nullptr;
    auto* field = static_cast<TDIZExprNodeField*>(node);
    return field->FGetFromParent ? field : nullptr;
}

// An operand whose value may differ from one run of a kept statement to the
// next: a column of the outer query's row, or a constant read from a
// parameter.
TDIZExprNode* ValueOperand(TDIZExprNode* node)
{
    if (TDIZExprNodeField* outer = OuterRowField(node))
        return outer;
    if (node == nullptr || typeid(*node) != typeid(TDIZExprNodeConst))
        return nullptr;
    return static_cast<TDIZExprNodeConst*>(node)->ParamSource ? node : nullptr;
}

}  // namespace

bool TDIZExprNodeComparison::IndexUseDependsOnValue(bool& keyHoldsValue)
{
    keyHoldsValue = true;
    if (FQuantifier != TDIZQuantifier::qUNDEFINED || ChildCount() != 2)
        return false;
    // Any pair of a column of the table and one of the outer row (more than
    // the pairs an index can serve: the answer only has to stay the same
    // over values where CanUseIndex's does).
    TDIZExprNode* value = ValueOperand(Child(1));
    TDIZExprNode* other = Child(0);
    if (value == nullptr) {
        value = ValueOperand(Child(0));
        other = Child(1);
    }
    TDIZExprNodeField* field = value ? GetFieldNode(other) : nullptr;
    if (field == nullptr || field->FGetFromParent)
        return false;
    keyHoldsValue = KeyHoldsNumber(field->FBaseFieldType, value->GetDataValue());
    // An outer row's column has its declared size; CanUseIndex asks
    // nothing else of its value.  A parameter's text is as long as it is.
    // (A parameter compared with UPPER / LOWER of the field keeps its value
    // while the statement is kept: a new one parses the statement again.)
    if (dynamic_cast<TDIZExprNodeConst*>(value) != nullptr)
        keyHoldsValue = keyHoldsValue && KeyHoldsText(*field, *value);
    return true;
}

bool TDIZExprNodeComparison::CanUseIndex(int32_t indexColumnNo, TDIZSearchCondition conditionSearchOperator,
                                         const TDIZIndexDef& indexDef, int32_t sessionID)
{
    TDIZExprNodeField* field = nullptr;
    TDIZExprNode* constant = nullptr;
    if (FQuantifier != TDIZQuantifier::qUNDEFINED)
        return false;
    GetFieldAndConstNodes(field, constant);
    if (field == nullptr || constant == nullptr)
        return false;
    if (indexColumnNo < 0 || indexColumnNo >= indexDef.ColumnCount())
        return false;
    const TDIZIndexColumn& column = indexDef.GetColumn(indexColumnNo);
    if (!rtl::SameText(field->FFieldName, column.FieldName))
        return false;
    if (indexColumnNo == 0 && indexDef.Temporary() && indexDef.SessionID() != sessionID)
        return false;
    if (IsBlobBaseFieldType(field->FBaseFieldType))
        return false;
    const bool stringField = IsStringBaseFieldType(field->FBaseFieldType);
    if (stringField && column.CaseInsensitive != FCaseInsensitive)
        return false;
    if (FPartialKey)
        return false;
    if (Operator != doEQ && Operator != doGT && Operator != doLT && Operator != doGE && Operator != doLE)
        return false;
    // A constant as long as the field or longer serves no index.
    if (!KeyHoldsText(*field, *constant))
        return false;
    // A number a whole-number field's key cannot hold as it is: the records
    // answer the comparison.
    if (!KeyHoldsNumber(field->FBaseFieldType, constant->GetDataValue()))
        return false;
    if (indexColumnNo > 0)
        return conditionSearchOperator == scEqual && Operator == doEQ;
    return true;
}

void TDIZExprNodeComparison::AddAsIndexScanCondition(TDIZScanSearchConditionArray& scanConditions,
                                                     const TDIZIndexDef& indexDef, TDIZExpression* expression)
{
    TDIZExprNodeField* field = nullptr;
    TDIZExprNode* constant = nullptr;
    GetFieldAndConstNodes(field, constant);
    if (field == nullptr || constant == nullptr)
        throw EDIZException(ec::ExprNodeComparisonAddAsIndexScanConditionPointerNil2, "Pointer is nil");
    if (field->LCursor == nullptr)
        throw EDIZException(ec::ExprNodeComparisonAddAsIndexScanConditionPointerNil, "Pointer is nil");
    if (indexDef.ColumnCount() == 0)
        throw EDIZException(ec::ExprNodeComparisonAddAsIndexScanConditionInvalidIndexSearch,
                            "Invalid index for search");
    TDIZScanSearchCondition condition(false);
    const bool descending = indexDef.GetColumn(0).Descending;
    switch (Operator) {
    case doEQ:
        condition.Condition = scEqual;
        break;
    case doGT:
        condition.Condition = descending ? scLower : scGreater;
        break;
    case doLT:
        condition.Condition = descending ? scGreater : scLower;
        break;
    case doGE:
        condition.Condition = descending ? scLowerEqual : scGreaterEqual;
        break;
    case doLE:
        condition.Condition = descending ? scGreaterEqual : scLowerEqual;
        break;
    default:
        throw EDIZException(ec::ExprNodeComparisonAddAsIndexScanConditionInvalidIndexSearch,
                            "Invalid index for search");
    }
    condition.KeyRecordBuffer = field->LCursor->AllocateRecordBuffer();
    condition.KeyRecordBufferSize = field->LCursor->FRecordBufferSize;
    condition.KeyFieldCount = 0;
    condition.IndexID = indexDef.ObjectID();
    condition.Expression = nullptr;
    condition.CreatedFromExpression = true;
    condition.PartialCompare = FPartialKey;
    AddKeyValueToScanCondition(constant->GetDataValue(), field->LCursor, field->FFieldNo, condition, expression);
    scanConditions.AddCondition(condition);
}

void TDIZExprNodeComparison::ExtendIndexScanCondition(TDIZScanSearchCondition& scanCondition,
                                                      const TDIZIndexDef& /*indexDef*/, TDIZExpression* expression)
{
    TDIZExprNodeField* field = nullptr;
    TDIZExprNode* constant = nullptr;
    for (TDIZExprNode* child : Children) {
        if (TDIZExprNodeField* f = GetFieldNode(child); f != nullptr && !f->FGetFromParent)
            field = f;
        if (CanUseNodeAsConst(child))
            constant = child;
    }
    if (field == nullptr || constant == nullptr || field->LCursor == nullptr)
        return;
    AddKeyValueToScanCondition(constant->GetDataValue(), field->LCursor, field->FFieldNo, scanCondition, expression);
}

bool TDIZExprNodeComparison::IsJoinCondition(TDIZAO* ao1, TDIZAO* ao2)
{
    if (Operator != doEQ || FQuantifier != TDIZQuantifier::qUNDEFINED || ChildCount() != 2)
        return false;
    auto* f1 = dynamic_cast<TDIZExprNodeField*>(Child(0));
    auto* f2 = dynamic_cast<TDIZExprNodeField*>(Child(1));
    if (f1 == nullptr || f2 == nullptr || f1->FGetFromParent || f2->FGetFromParent)
        return false;
    auto count = [](TDIZAO* ao, const TDIZExprNodeField* f) {
        if (ao == nullptr)
            return 0;
        std::vector<int32_t> columns;
        ao->FieldExists(f->FFieldName, f->FTableName, true, columns, false, false);
        return static_cast<int>(columns.size());
    };
    const int n1a = count(ao1, f1), n1b = count(ao2, f1);
    const int n2a = count(ao1, f2), n2b = count(ao2, f2);
    if (n1a + n1b > 1)
        throw EDIZException(ec::ExprNodeComparisonIsJoinConditionAmbiguousFieldReference,
                            "Ambiguous field reference to '%s'", {f1->FFieldName});
    if (n2a + n2b > 1)
        throw EDIZException(ec::ExprNodeComparisonIsJoinConditionAmbiguousFieldReference2,
                            "Ambiguous field reference to '%s'", {f2->FFieldName});
    return n1a + n1b == 1 && n2a + n2b == 1 && n1a != n2a;
}

TDIZExprNodePtr TDIZExprNodeComparison::Clone() const
{
    auto copy = std::make_unique<TDIZExprNodeComparison>(Operator, nullptr, nullptr, F3ValueLogic, FCaseInsensitive,
                                                         FPartialKey);
    copy->Children.clear();
    copy->FQuantifier = FQuantifier;
    if (!CloneBaseInto(*copy))
        return nullptr;
    return copy;
}

}  // namespace engine
