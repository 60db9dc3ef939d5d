/*
 * Compiles the front of a filter's AND chain into a flat list of tests and runs them on the raw
 * bytes of a record. Compile flattens the chain and passes each operand to AddTest, which settles
 * whatever does not depend on the record: the column's offset, the converted constant, the way to
 * compare and a bit mask of the results that count as true. Accepts then runs Holds for one test
 * after another; Holds finds the comparison result and looks up its bit. Compile replaces the
 * shared test list, while Accepts only reads it.
 */
#include "engine/expression/stored_record_filter.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "engine/base/cursor.h"
#include "engine/base/data_types.h"
#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"
#include "engine/base/value_compare.h"
#include "engine/base/value_conversion.h"
#include "engine/expression/expression.h"
#include "engine/expression/expression_node.h"

namespace engine {

using enum TDIZBaseFieldType;
using enum TDIZCompareResult;
using enum TDIZDataOperator;

namespace {

// The operands of a conjunction in the order AND evaluates them.
void Conjuncts(TDIZExprNode* node, std::vector<TDIZExprNode*>& out)
{
    // The exact type is required, so a class derived from the Boolean node stays whole as one
    // operand. (a AND b) AND c yields a, b, c in this order, while an OR is passed on as a single
    // operand.
    if (typeid(*node) == typeid(TDIZExprNodeBoolean) && node->Operator == doAND) {
        for (TDIZExprNode* child : node->Children)
            Conjuncts(child, out);
        return;
    }
    out.push_back(node);
}

}  // namespace

void TDIZStoredRecordFilter::Clear()
{
    // Without tests Accepts returns true, and with FComplete set that is the final answer: an
    // empty filter lets every record through.
    FTests.clear();
    FComplete = true;
}

void TDIZStoredRecordFilter::Compile(TDIZExpression* expression, const TDIZFieldDefs& fieldDefs, bool memoryLayout)
{
    Clear();
    if (!expression || expression->IsEmpty() || !expression->Root())
        return;
    std::vector<TDIZExprNode*> conjuncts;
    Conjuncts(expression->Root(), conjuncts);
    // AND stops at the first operand that is False: tests taken from the
    // front of the chain refuse a record exactly where the expression
    // does, before any later operand could raise.
    for (TDIZExprNode* node : conjuncts)
        if (!AddTest(node, fieldDefs, memoryLayout)) {
            // Later operands are dropped even if they could be compiled. When the second of three
            // operands fits no test, only the first is tested and the expression must still decide
            // the records that pass.
            FComplete = false;
            return;
        }
}

namespace {

// A column of the record the expression reads, from the record's own
// bytes at its stored offset; null when the node is none.
const TDIZFieldDef* StoredField(TDIZExprNode* node, const TDIZFieldDefs& fieldDefs)
{
    if (typeid(*node) != typeid(TDIZExprNodeField))
        return nullptr;
    auto* field = static_cast<TDIZExprNodeField*>(node);
    // The range check must come before GetFieldDef, which is called with this number.
    if (field->FGetFromParent || field->LAO || !field->LRecordBuffer || field->FFieldNo < 0 ||
        field->FFieldNo >= fieldDefs.Count())
        return nullptr;
    // The definition must agree with the node in type, memory offset and size, or the tests would
    // read other bytes than the expression does. Equal disk and memory sizes let AddTest use one
    // size for both layouts.
    const TDIZFieldDef* def = fieldDefs.GetFieldDef(field->FFieldNo);
    // BLOB texts are read from their stream, not from the record.
    if (!def || IsBlobBaseFieldType(field->FBaseFieldType) || def->BaseFieldType() != field->FBaseFieldType ||
        def->MemoryOffset() != field->FFieldOffsetInBuffer || def->DiskDataSize() != field->FFieldSize ||
        def->MemoryDataSize() != field->FFieldSize)
        return nullptr;
    return def;
}

}  // namespace

bool TDIZStoredRecordFilter::AddTest(TDIZExprNode* node, const TDIZFieldDefs& fieldDefs, bool memoryLayout)
{
    if (typeid(*node) == typeid(TDIZExprNodeBoolean) && (node->Operator == doISNULL || node->Operator == doISNOTNULL) &&
        node->ChildCount() == 1) {
        // A null test needs only the field number, because Holds answers it from the null flags.
        // Offset, size and answer masks keep their defaults.
        if (!StoredField(node->Child(0), fieldDefs))
            return false;
        Test t;
        t.Operator = node->Operator;
        t.FieldNo = static_cast<TDIZExprNodeField*>(node->Child(0))->FFieldNo;
        FTests.push_back(std::move(t));
        return true;
    }
    auto* comparison = dynamic_cast<TDIZExprNodeComparison*>(node);
    // Derived comparison nodes are refused along with quantified ones, since their rules may
    // differ from those of the plain comparison.
    if (!comparison || typeid(*comparison) != typeid(TDIZExprNodeComparison) ||
        comparison->FQuantifier != TDIZQuantifier::qUNDEFINED || comparison->ChildCount() != 2)
        return false;
    switch (comparison->Operator) {
    case doEQ:
    case doNE:
    case doGT:
    case doLT:
    case doGE:
    case doLE:
        break;
    default:
        return false;
    }
    TDIZExprNode* left = comparison->Child(0);
    TDIZExprNode* right = comparison->Child(1);
    // When neither side is a column, the right one is taken as the column and StoredField rejects
    // it. When both are columns, the right one fails the check for a constant.
    const bool fieldOnLeft = typeid(*left) == typeid(TDIZExprNodeField);
    TDIZExprNode* fieldNode = fieldOnLeft ? left : right;
    TDIZExprNode* constNode = fieldOnLeft ? right : left;
    const TDIZFieldDef* def = StoredField(fieldNode, fieldDefs);
    if (!def || typeid(*constNode) != typeid(TDIZExprNodeConst))
        return false;
    auto* field = static_cast<TDIZExprNodeField*>(fieldNode);
    auto* constant = static_cast<TDIZExprNodeConst*>(constNode);
    const TDIZBaseFieldType fieldType = field->FBaseFieldType;
    // A partial comparison counts the right operand's characters: only a
    // constant's are known before the record.
    if (comparison->FPartialKey && !fieldOnLeft)
        return false;
    const TDIZVariant& value = constant->Value;
    Test t;
    t.Operator = comparison->Operator;
    t.FieldOnLeft = fieldOnLeft;
    t.ThreeValued = comparison->F3ValueLogic;
    t.CaseInsensitive = comparison->FCaseInsensitive;
    t.FieldNo = field->FFieldNo;
    t.Offset = memoryLayout ? def->MemoryOffset() : def->DiskOffset();
    t.Size = field->FFieldSize;
    t.FieldType = fieldType;
    t.ConstType = value.DataType();
    // For a null constant no bytes are copied and no fast path is set. Holds settles such a test
    // before it would touch them.
    t.ConstNull = value.IsNull();
    if (!t.ConstNull) {
        // Types the comparison cannot meet in stay with the expression,
        // which raises for them.
        if (!(IsIntegerCompareType(fieldType) && IsIntegerCompareType(t.ConstType)) && fieldType != t.ConstType &&
            GetCompatibleBaseFieldType(fieldType, t.ConstType, true) == bftUnknown)
            return false;
        t.Const.assign(value.pData(), value.pData() + value.DataSize());
        // Two integers may differ in width: both are loaded as 64-bit values, so the constant
        // needs no conversion to the column's type.
        t.BothIntegers = IsIntegerCompareType(fieldType) && IsIntegerCompareType(t.ConstType);
        if (t.BothIntegers)
            t.ConstInteger = LoadIntegerValue(t.Const.data(), t.ConstType);
        else
            ConvertConstToFieldType(t);
        // Must follow the conversion above, which may have changed the constant's type and bytes.
        // An integer 5 beside a Double column can become 5.0 and take this path. The size checks
        // keep the 8-byte copies here and in Holds within their data.
        t.BothDoubles = (t.FieldType == bftDouble || t.FieldType == bftCurrency) && t.ConstType == t.FieldType &&
                        t.Const.size() == sizeof(double) && t.Size >= int32_t(sizeof(double));
        if (t.BothDoubles)
            std::memcpy(&t.ConstDouble, t.Const.data(), sizeof(double));
        if (comparison->FPartialKey)
            t.Length = value.StrLen();
        const bool narrow = t.FieldType == bftChar || t.FieldType == bftVarchar || t.FieldType == bftBytes;
        t.TextEquality =
            narrow && t.ConstType == t.FieldType && !t.CaseInsensitive && (t.Operator == doEQ || t.Operator == doNE);
        if (t.TextEquality) {
            // The constant's text ends at its first zero byte, or at its full size if there is
            // none: the bytes "ab" plus a terminator give 2.
            const void* end = std::memchr(t.Const.data(), 0, t.Const.size());
            t.ConstTextSize = int32_t(end ? static_cast<const uint8_t*>(end) - t.Const.data() : t.Const.size());
        }
    }
    // What each result of the comparison answers, found once instead of
    // for every record.
    for (int r = 0; r <= int(cmprBothNull); ++r) {
        const auto result = TDIZCompareResult(r);
        if (ComparisonHolds(t.Operator, t.ThreeValued ? result : NullsAsValues(result), t.ThreeValued))
            t.Answers |= uint8_t(1u << r);
    }
    // Holds compares numbers as column against constant, whichever side the constant was written
    // on. For 5 < col and a column value of 7 it finds cmprGreater; turned round this is
    // cmprLower, which satisfies the "<", so the bit for cmprGreater is set.
    for (const TDIZCompareResult order : {cmprEqual, cmprLower, cmprGreater}) {
        const TDIZCompareResult turned = t.FieldOnLeft          ? order
                                         : order == cmprLower   ? cmprGreater
                                         : order == cmprGreater ? cmprLower
                                                                : order;
        if ((t.Answers >> int(turned)) & 1u)
            t.NumberAnswers |= uint8_t(1u << int(order));
    }
    // Nothing is appended before all checks have passed, so a false return leaves the list as it
    // was.
    FTests.push_back(std::move(t));
    return true;
}

void TDIZStoredRecordFilter::ConvertConstToFieldType(Test& t)
{
    // A number constant beside a column of a floating type is compared in
    // the column's type: converted here once, as the comparison would
    // convert it for every record.
    auto floating = [](TDIZBaseFieldType type) {
        return type == bftSingle || type == bftDouble || type == bftCurrency || type == bftExtended;
    };
    // An integer column beside a floating constant is left alone too: converting the constant to
    // the column's type could lose its fraction.
    if (!floating(t.FieldType) || t.ConstType == t.FieldType ||
        !(floating(t.ConstType) || IsIntegerCompareType(t.ConstType)))
        return;
    // The types are passed in the order in which the operands are written, as the result may
    // depend on it.
    const TDIZBaseFieldType common = t.FieldOnLeft ? GetCompatibleBaseFieldType(t.FieldType, t.ConstType, true)
                                                   : GetCompatibleBaseFieldType(t.ConstType, t.FieldType, true);
    if (common != t.FieldType)
        return;
    void* converted = nullptr;
    int32_t size = 0;
    try {
        converted = ConvertValue(t.Const.data(), int32_t(t.Const.size()), t.ConstType, size, common);
    } catch (const std::exception&) {
        return;  // the comparison meets the same error at its first record
    }
    const auto* bytes = static_cast<const uint8_t*>(converted);
    // The converted value lies in a buffer of the engine's memory manager, so its bytes are copied
    // before it is released.
    t.Const.assign(bytes, bytes + size);
    EngineMemoryManager->FreeMem(converted);
    // The type has to change together with the bytes, because AddTest and Holds interpret the
    // constant by it.
    t.ConstType = common;
}

bool TDIZStoredRecordFilter::Holds(const Test& t, const uint8_t* stored)
{
    const bool fieldNull = IsRecordFieldNull(stored, t.FieldNo);
    // Has to return here: null tests have empty answer masks, so the lookup at the end would
    // refuse every record.
    if (t.Operator == doISNULL || t.Operator == doISNOTNULL)
        return fieldNull == (t.Operator == doISNULL);
    TDIZCompareResult r;
    if (fieldNull || t.ConstNull) {
        // With one null, the equality below finds its side. A null column on the left gives true
        // == true and a null constant on the left gives false == false, both cmprLeftNull; the
        // other two combinations give cmprRightNull.
        if (fieldNull && t.ConstNull)
            r = cmprBothNull;
        else
            r = fieldNull == t.FieldOnLeft ? cmprLeftNull : cmprRightNull;
    } else if (t.BothIntegers || t.BothDoubles) {
        // The column against the constant; NumberAnswers turns the order
        // round where the constant stands on the left.
        TDIZCompareResult order;
        if (t.BothIntegers) {
            const int64_t a = LoadIntegerValue(stored + t.Offset, t.FieldType);
            const int64_t b = t.ConstInteger;
            order = a < b ? cmprLower : b < a ? cmprGreater : cmprEqual;
        } else {
            // As the comparison orders doubles: a NaN is equal to all.
            double a;
            std::memcpy(&a, stored + t.Offset, sizeof a);
            const double b = t.ConstDouble;
            order = std::isnan(a) || std::isnan(b) ? cmprEqual : a < b ? cmprLower : b < a ? cmprGreater : cmprEqual;
        }
        return (t.NumberAnswers >> int(order)) & 1u;
    } else if (t.TextEquality) {
        // The field's text ends at its terminator or its size.
        const uint8_t* field = stored + t.Offset;
        const int32_t n = t.ConstTextSize;
        // The length is checked first, so memcmp stays within the field. For a field of size 10
        // and the constant "ab", n is 2: a stored "ab" has its terminator at field[2] and matches,
        // while "abc" has a letter there and does not.
        const bool same =
            t.Length >= 0
                ? SameNarrowTexts(field, t.Size, t.Const.data(), int32_t(t.Const.size()), t.Length)
                : n <= t.Size && std::memcmp(field, t.Const.data(), size_t(n)) == 0 && (n == t.Size || field[n] == 0);
        // Only = and <> come here, and they need to know just whether the texts differ, so
        // cmprLower stands for either order.
        r = same ? cmprEqual : cmprLower;
    } else {
        // The remaining type pairs go through the general comparison. Here the operands keep their
        // written order, so the result is looked up in Answers and needs no turning.
        TDIZCompareValuesArgs args;
        const uint8_t* fieldData = stored + t.Offset;
        args.Value1 = t.FieldOnLeft ? static_cast<const void*>(fieldData) : t.Const.data();
        args.Value2 = t.FieldOnLeft ? static_cast<const void*>(t.Const.data()) : fieldData;
        args.DataType1 = t.FieldOnLeft ? t.FieldType : t.ConstType;
        args.DataType2 = t.FieldOnLeft ? t.ConstType : t.FieldType;
        args.Size1 = t.FieldOnLeft ? t.Size : int32_t(t.Const.size());
        args.Size2 = t.FieldOnLeft ? int32_t(t.Const.size()) : t.Size;
        args.Length = t.Length;
        args.CaseInsensitive = t.CaseInsensitive;
        r = CompareValues(args);
    }
    return (t.Answers >> int(r)) & 1u;
}

bool TDIZStoredRecordFilter::Accepts(const uint8_t* stored) const
{
    // Tests run in the order of the AND chain and stop at the first refusal, so a later comparison
    // that could raise an error is not reached.
    for (const Test& t : FTests)
        if (!Holds(t, stored))
            return false;
    return true;
}

}  // namespace engine
