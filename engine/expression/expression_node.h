// The nodes of an expression tree: the base with its virtual operations
// (evaluation, binding of column references, aggregation, type questions,
// index scan conditions, join keys), column references, constants, the
// Boolean operators and predicates, and comparisons.
//
// A node owns its children.  GetDataValue returns the node's own Value,
// valid until the node is evaluated again; a column reference bound to a
// record buffer points into the buffer without copying.
//
// Logic is three-valued: a Boolean result is True, False or null.  AND lets
// False win over null and null over True, OR lets True win over null, NOT
// of null is null; IS NULL is never null.  Comparisons never give null:
// with three-valued logic a null side makes every comparison False,
// without it a null is lower than any value and equal to another null.
#pragma once

#include "engine/base/engine_types.h"
#include "engine/base/typed_value.h"
#include "engine/expression/query_operator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class TDIZCursor;
class TDIZIndexDef;
class TDIZExpression;
class TDIZScanSearchCondition;
class TDIZScanSearchConditionArray;

// The node type the index scan conditions refer to.
class TDIZExpressionNode {
public:
    virtual ~TDIZExpressionNode() = default;
};

class TDIZExprNode;
using TDIZExprNodePtr = std::unique_ptr<TDIZExprNode>;

class TDIZExprNode : public TDIZExpressionNode {
public:
    TDIZExprNode(bool caseInsensitive, bool partialKey);
    TDIZExprNode(TDIZDataOperator op, bool caseInsensitive, bool partialKey);
    TDIZExprNode(TDIZDataOperator op, TDIZExprNodePtr node, bool caseInsensitive, bool partialKey);
    TDIZExprNode(TDIZDataOperator op, TDIZExprNodePtr node1, TDIZExprNodePtr node2, bool caseInsensitive,
                 bool partialKey);
    TDIZExprNode(TDIZDataOperator op, TDIZExprNodePtr node1, TDIZExprNodePtr node2, TDIZExprNodePtr node3,
                 bool caseInsensitive, bool partialKey);
    ~TDIZExprNode() override;
    TDIZExprNode(const TDIZExprNode&) = delete;
    TDIZExprNode& operator=(const TDIZExprNode&) = delete;

    // Children: owned, in operand order.
    int32_t ChildCount() const { return static_cast<int32_t>(Children.size()); }
    TDIZExprNode* Child(int32_t i) const { return Children[static_cast<size_t>(i)]; }
    void AddChild(TDIZExprNodePtr node);
    void InsertChild(int32_t index, TDIZExprNodePtr node);
    // Takes a child out of the list; the caller owns it.
    TDIZExprNodePtr TakeChild(int32_t index);
    // Removes the child from the list without freeing it; false when it is
    // not a child.
    bool RemoveChild(const TDIZExprNode* node);
    int32_t IndexOfChild(const TDIZExprNode* node) const;

    std::vector<TDIZExprNode*> Children;
    TDIZDataOperator Operator = TDIZDataOperator::doUNDEFINED;
    TDIZVariant Value;
    bool FCaseInsensitive;
    bool FPartialKey;

    // --- virtual operations ------------------------------------------------
    // Adapts constants to the column types (the comparison does it); the
    // base walks the children.
    virtual void AdjustConstantTypes();
    virtual TDIZVariant& GetDataValue() = 0;
    virtual void ResetSubqueryFieldValues() {}
    virtual TDIZVariant* GetSubqueryFieldValue(int32_t /*fieldNo*/) { return nullptr; }
    virtual bool IsAggregated();
    virtual bool IsAggregatedCountAll() { return false; }
    virtual void Init();
    virtual void Accumulate();
    virtual void SetCountAll(int32_t /*recordCount*/) {}
    virtual void AssignAO(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor);
    virtual void AssignCursor(TDIZCursor* cursor, TDIZAO* parentQueryAO, TDIZCursor* parentCursor);
    virtual void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields);
    // The children's types combined left to right; none raises 30283
    // "Cannot determine expression type".
    virtual TDIZAdvancedFieldType GetDataType();
    // For a string-typed +, || or CAST the sum of the children's sizes;
    // otherwise 0.
    virtual int32_t GetDataSize();
    virtual int32_t GetPrecision() { return 0; }
    virtual bool CanBeAssigned(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool forHavingClause);
    virtual bool CanUseIndex(int32_t indexColumnNo, TDIZSearchCondition conditionSearchOperator,
                             const TDIZIndexDef& indexDef, int32_t sessionID);
    virtual void AddAsIndexScanCondition(TDIZScanSearchConditionArray& scanConditions, const TDIZIndexDef& indexDef,
                                         TDIZExpression* expression);
    virtual void ExtendIndexScanCondition(TDIZScanSearchCondition& scanCondition, const TDIZIndexDef& indexDef,
                                          TDIZExpression* expression);
    virtual bool IsJoinCondition(TDIZAO* ao1, TDIZAO* ao2);
    virtual void ReplacePseudonyms(const TDIZFields& selectList);
    virtual bool CanBeUsedInGroupBy(const std::string& groupByFields);

    // A deep copy of the node and its children (the parser reuses subtrees
    // it has already read); null when the node cannot be copied, in which
    // case the text is simply read again.
    virtual TDIZExprNodePtr Clone() const { return nullptr; }

    // Writes value into field fieldNo of the condition's key buffer through
    // the cursor, counts the key column and records (expression, this) as
    // the condition's parents.
    void AddKeyValueToScanCondition(TDIZVariant& value, TDIZCursor* cursor, int32_t fieldNo,
                                    TDIZScanSearchCondition& scanCondition, TDIZExpression* expression);

protected:
    // Copies operator, flags and deep copies of the children into target;
    // false when a child cannot be copied.
    bool CloneBaseInto(TDIZExprNode& target) const;
};

// ---------------------------------------------------------------------------

class TDIZExprNodeField : public TDIZExprNode {
public:
    // With a cursor the column is bound at once (30115 when missing).
    TDIZExprNodeField(TDIZCursor* cursor, const std::string& fieldName, const std::string& tableName);

    TDIZVariant& GetDataValue() override;
    void AssignAO(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;
    void AssignCursor(TDIZCursor* cursor, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;
    void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) override;
    TDIZAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override { return FFieldSize; }
    bool CanBeAssigned(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool forHavingClause) override;
    void ReplacePseudonyms(const TDIZFields& selectList) override;
    bool CanBeUsedInGroupBy(const std::string& groupByFields) override;
    TDIZExprNodePtr Clone() const override;

    bool TryAssignAO(TDIZAO* aoToAssign);
    bool FindFieldInCursor(TDIZCursor* cursor, int32_t& fieldNo) const;
    void FillItem(TDIZSelectListItem& item) const;

    TDIZCursor* LCursor = nullptr;
    TDIZAO* LAO = nullptr;
    uint8_t* LRecordBuffer = nullptr;
    std::string FTableName;
    std::string FFieldName;
    std::string FFieldNameInAO;
    int32_t FFieldNo = -1;
    int32_t FFieldOffsetInBuffer = 0;
    TDIZAdvancedFieldType FFieldType = TDIZAdvancedFieldType::aftUnknown;
    TDIZBaseFieldType FBaseFieldType = TDIZBaseFieldType::bftUnknown;
    int32_t FFieldSize = 0;
    int32_t FFieldPrecision = 0;
    bool FGetFromParent = false;
    bool FScanOnlyVisibleFieldsInAO = false;

private:
    void ReadBlobText();
};

class TDIZExprNodeConst : public TDIZExprNode {
public:
    TDIZExprNodeConst(bool caseInsensitive = true, bool partialKey = false);

    TDIZVariant& GetDataValue() override { return Value; }
    TDIZAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;
    bool CanBeAssigned(TDIZAO*, TDIZAO*, TDIZCursor*, bool) override { return true; }
    TDIZExprNodePtr Clone() const override;

    // A string of two or more characters whose first "%" is its last one.
    bool IsLikePatternEqualToPartialComparePattern() const;
    // Drops the last character, keeping the string narrow or wide.
    void TruncateForPartialCompare();
    bool IsLowerCase() const;
    bool IsUpperCase() const;

    // The parameter value (owned by the lexer) the constant was read from;
    // null for a literal.
    const TDIZVariant* ParamSource = nullptr;
};

// Reads the parameter values again into the constants of a tree that were
// read from parameters (a statement run again on new values).
void RefreshParameterConstants(TDIZExprNode* node);
// Appends the constants of the tree that take a parameter's value (those
// RefreshParameterConstants renews), in the order that function visits them.
void CollectParameterConstants(TDIZExprNode* node, std::vector<TDIZExprNodeConst*>& constants);
// Reads the parameter values again into constants collected so.
void RefreshParameterConstants(const std::vector<TDIZExprNodeConst*>& constants);

class TDIZExprNodeBoolean : public TDIZExprNode {
public:
    TDIZExprNodeBoolean(bool caseInsensitive, bool partialKey);
    TDIZExprNodeBoolean(TDIZDataOperator op, bool caseInsensitive, bool partialKey, std::string escapeStr = {});
    TDIZExprNodeBoolean(TDIZDataOperator op, TDIZExprNodePtr node, bool caseInsensitive, bool partialKey);
    TDIZExprNodeBoolean(TDIZDataOperator op, TDIZExprNodePtr node1, TDIZExprNodePtr node2, bool caseInsensitive,
                        bool partialKey);
    TDIZExprNodeBoolean(TDIZDataOperator op, TDIZExprNodePtr node1, TDIZExprNodePtr node2, TDIZExprNodePtr node3,
                        bool caseInsensitive, bool partialKey);

    TDIZVariant& GetDataValue() override;
    bool CanUseIndex(int32_t indexColumnNo, TDIZSearchCondition conditionSearchOperator, const TDIZIndexDef& indexDef,
                     int32_t sessionID) override;
    void AddAsIndexScanCondition(TDIZScanSearchConditionArray& scanConditions, const TDIZIndexDef& indexDef,
                                 TDIZExpression* expression) override;
    void ExtendIndexScanCondition(TDIZScanSearchCondition& scanCondition, const TDIZIndexDef& indexDef,
                                  TDIZExpression* expression) override;
    TDIZExprNodePtr Clone() const override;

    TDIZVariant TempVal {TDIZBaseFieldType::bftLogical};
    std::string EscapeStr;

private:
    void EvaluateLike();
    // The column of IS [NOT] NULL: the first child, or the field inside
    // UPPER / LOWER of it; null when there is none.
    TDIZExprNodeField* ScanField() const;
};

enum class TDIZQuantifier : uint8_t { qUNDEFINED, qALL, qANY };

// What IN, EXISTS and the quantified comparisons need of a subquery node
// (the subquery node implements it besides being a TDIZExprNode).
class TDIZSubquerySource {
public:
    virtual ~TDIZSubquerySource() = default;
    virtual bool IsValueIn(const TDIZVariant& value) = 0;
    virtual bool Exists() = 0;
    virtual bool QuantifiedCompare(TDIZDataOperator op, TDIZQuantifier quantifier, const TDIZVariant& value) = 0;
    // A copy of the freshly parsed subquery for another place of the same
    // text, with that place's demands (the parser reads a subquery once per
    // position, however many alternatives try it).
    virtual TDIZExprNodePtr CloneForPlace(bool oneRow, bool oneColumn) const = 0;
};

class TDIZExprNodeComparison : public TDIZExprNode {
public:
    TDIZExprNodeComparison(TDIZDataOperator op, TDIZExprNodePtr node1, TDIZExprNodePtr node2, bool trueFalseNullLogic,
                           bool caseInsensitive, bool partialKey);
    TDIZExprNodeComparison(TDIZDataOperator op, TDIZQuantifier quantifier, TDIZExprNodePtr node1, TDIZExprNodePtr node2,
                           bool trueFalseNullLogic, bool caseInsensitive, bool partialKey);

    void AdjustConstantTypes() override;
    TDIZVariant& GetDataValue() override;
    bool CanUseIndex(int32_t indexColumnNo, TDIZSearchCondition conditionSearchOperator, const TDIZIndexDef& indexDef,
                     int32_t sessionID) override;
    void AddAsIndexScanCondition(TDIZScanSearchConditionArray& scanConditions, const TDIZIndexDef& indexDef,
                                 TDIZExpression* expression) override;
    void ExtendIndexScanCondition(TDIZScanSearchCondition& scanCondition, const TDIZIndexDef& indexDef,
                                  TDIZExpression* expression) override;
    bool IsJoinCondition(TDIZAO* ao1, TDIZAO* ao2) override;
    TDIZExprNodePtr Clone() const override;

    // The operands an index can serve (field, and a constant or a column of
    // the outer query), with the UPPER / LOWER rule; both null when there is
    // no such pair.
    void GetFieldAndConstNodes(TDIZExprNodeField*& fieldNode, TDIZExprNode*& constNode);
    static TDIZExprNodeField* GetFieldNode(TDIZExprNode* node);
    // Whether an index could serve the comparison or not depending on the
    // value of its other operand (a column of the outer query's row, or a
    // constant read from a parameter); if so, keyHoldsValue tells whether
    // the field's key holds that value now.
    bool IndexUseDependsOnValue(bool& keyHoldsValue);

    bool F3ValueLogic;
    TDIZQuantifier FQuantifier = TDIZQuantifier::qUNDEFINED;
};

// A node of an operator or function whose evaluation this build does not
// have yet.  It keeps its place and children in the tree (so the tree can
// be shown, placed and bound), but asking it for a value or a type raises
// 30910 "Operator '%s' is not supported yet" rather than giving a wrong
// answer.
class TDIZExprNodeUnsupported : public TDIZExprNode {
public:
    TDIZExprNodeUnsupported(TDIZDataOperator op, bool caseInsensitive, bool partialKey);
    TDIZVariant& GetDataValue() override;
    TDIZAdvancedFieldType GetDataType() override;
    TDIZExprNodePtr Clone() const override;
};

// Whether a comparison by op holds for the result r of comparing its left
// operand with its right one (r as TDIZVariant::Compare gives it with the
// same logic); an operator that is no comparison raises 30117 "Unknown
// operator: '%s'".
bool ComparisonHolds(TDIZDataOperator op, TDIZCompareResult r, bool trueFalseNullLogic);

// ---------------------------------------------------------------------------

// A field node not reading the outer query, or UPPER / LOWER of one.
bool CanUseNodeAsField(const TDIZExprNode* node);
// A constant, or a field node reading the outer query's row.
bool CanUseNodeAsConst(const TDIZExprNode* node);

TDIZDataOperator MirrorCompareOperator(TDIZDataOperator op);
TDIZDataOperator NegateCompareOperator(TDIZDataOperator op);

// The operator's enumeration name ("doADD").
std::string DataOperatorName(TDIZDataOperator op);
// A one-line text of a tree for tests and diagnostics: operators by their
// enumeration names with their children in parentheses, columns by their
// (qualified) names, constants as 'text' or numbers, NULL for a null.
std::string ExprTreeText(const TDIZExprNode* node);

}  // namespace engine
