// What the metadata definitions and the cursor need of the expression engine's
// expression objects, as narrow interfaces.  The expression engine implements them
// and registers its services at start-up; until then no default value is a
// computed default and no filter can be parsed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class TDIZVariant;
class TDIZCursor;
class TDIZAO;  // a query operator of the SQL engine
class TDIZIndexDefs;
class TDIZIndexDef;
class TDIZExpressionNode;
class TDIZScanSearchCondition;
class TDIZScanSearchConditionArray;

// What a table search needs of the expression engine's expression object
// (the expression class implements it): the index scan conditions it can
// make, and the check of a record against the rest.
class TDIZScanExpression {
public:
    virtual ~TDIZScanExpression() = default;
    // Whether the expression holds no condition (then every record passes).
    virtual bool IsEmpty() const = 0;
    // Points the expression's fields at the record buffer they read.
    virtual void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) = 0;
    // The condition's result for the record the fields point at.
    virtual bool GetResult() = 0;
    // Appends to the array the index scan conditions the expression can make.
    virtual void CreateIndexScanConditions(const TDIZIndexDefs* indexDefs, TDIZScanSearchConditionArray& conditions,
                                           int32_t sessionID) = 0;
    // Whether the result for a record depends on nothing but the record's
    // fields and the values the expression is bound to: no subquery, no
    // function that reads a table, the clock, a random source or a row
    // counter.  Such an expression gives the same answer when a record is
    // tested before a step reaches it (a step may test records ahead).
    // False where the expression cannot tell.
    virtual bool DependsOnRecordAlone() const { return false; }
    // Extends the condition over the next column of a multi-column index.
    virtual bool ExtendMultiFieldIndexCondition(TDIZScanSearchCondition& condition, const TDIZIndexDef& indexDef) = 0;
    // Takes out of the expression the nodes that became the chosen conditions.
    virtual void RemoveExtractedNodes(TDIZScanSearchConditionArray& conditions, int32_t scanConditionNo,
                                      int32_t scanEndConditionNo) = 0;
    // ANDs a node back into the expression.
    virtual void AddNode(TDIZExpressionNode* node) = 0;
    // The comparisons whose use of an index depends on the value their
    // other operand holds now (a column of the outer query's row), each
    // with whether an index key can hold that value: the conditions made
    // from the expression keep their shape over new values while these
    // answers stay.
    virtual void AppendValueDependentIndexUse(std::vector<std::pair<const void*, bool>>& uses) { (void)uses; }
    // Writes the value node (one of the expression's comparisons that made
    // the condition) holds now into the condition's key as its next column,
    // as making the condition did; false where the node cannot.
    virtual bool AddKeyValueOfNode(TDIZExpressionNode* node, TDIZScanSearchCondition& condition,
                                   const TDIZIndexDef& indexDef)
    {
        (void)node;
        (void)condition;
        (void)indexDef;
        return false;
    }
};

// The parsed form of a computed column default (a function such as the
// current date); the storage engine evaluates it when it fills defaults.
class TDIZDefaultValueExpression {
public:
    virtual ~TDIZDefaultValueExpression() = default;
    // The default's current value.
    virtual void GetValue(TDIZVariant& result) = 0;
};

// A filter condition bound to a cursor: the cursor's parsed filter text, or
// the condition the SQL engine sets on a cursor of a statement.  A table
// search uses it as one of its scan expressions.
class TDIZFilterExpression : public TDIZScanExpression {
public:
    // Binds the expression to the cursor whose records it tests, and for a
    // correlated condition to the outer query's operator and cursor (either
    // may be null).
    virtual void AssignCursor(TDIZCursor* cursor, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) = 0;
};

class TDIZExpressionServices {
public:
    virtual ~TDIZExpressionServices() = default;

    // The one default-value test: true only when the value is a non-null,
    // non-empty string whose text parses as a default-value expression that
    // refers to no field, has a value, and whose value as text differs from
    // the text itself (a computed default, not a constant).
    virtual bool IsComputedDefaultValue(const TDIZVariant& defaultValue) = 0;

    // The text parsed as a default-value expression; null when it is none.
    virtual std::unique_ptr<TDIZDefaultValueExpression> ParseForDefaultValueExpression(std::string_view text) = 0;
};

// The registered services, or null.  Not owned; the expression engine's start-up
// registers them and its shut-down sets null again.
void SetExpressionServices(TDIZExpressionServices* services);
TDIZExpressionServices* ExpressionServices();

}  // namespace engine
