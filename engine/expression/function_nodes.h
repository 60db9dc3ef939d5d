// Expression nodes of arithmetic and the built-in functions: arithmetic
// and math functions, string functions, set functions (aggregates), ROWNUM,
// CAST, CASE and COALESCE, MIMETOBIN and the date functions.  They compute
// through the evaluation routines of scalar_functions.h,
// aggregate_functions.h and date_functions.h; the parser builds them
// (function_productions.h).
#pragma once

#include "engine/expression/aggregate_functions.h"
#include "engine/expression/date_format.h"
#include "engine/expression/expression_node.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

// +, negation, *, / and ABS .. SQRT with RAND and ROUND.  +, -, * and /
// have the common type of their operands; the functions their own.
class TDIZExprNodeArithmetic : public TDIZExprNode {
public:
    TDIZExprNodeArithmetic(TDIZDataOperator op, bool caseInsensitive, bool partialKey);

    TDIZVariant& GetDataValue() override;
    TDIZAdvancedFieldType GetDataType() override;
    TDIZExprNodePtr Clone() const override;

private:
    std::vector<const TDIZVariant*> FArgs;
};

// ||, UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS and SUBSTRING.
class TDIZExprNodeStringFunction : public TDIZExprNode {
public:
    TDIZExprNodeStringFunction(TDIZDataOperator op, bool caseInsensitive, bool partialKey);

    TDIZVariant& GetDataValue() override;
    TDIZAdvancedFieldType GetDataType() override;
    // For ||: first wraps every operand of another type than the node's in
    // a cast to it, then sums the operands' sizes (overflow raises).
    int32_t GetDataSize() override;
    TDIZExprNodePtr Clone() const override;

private:
    std::vector<const TDIZVariant*> FArgs;
};

// A set function over the rows of a group (see TDIZAggregateAccumulator).
class TDIZExprNodeAggregated : public TDIZExprNode {
public:
    // COUNT(*).
    explicit TDIZExprNodeAggregated(TDIZDataOperator op);
    // COUNT, SUM, AVG, MIN, MAX of the argument.
    TDIZExprNodeAggregated(TDIZDataOperator op, bool distinct, TDIZExprNodePtr argument);

    bool Distinct() const { return FAccumulator.Distinct(); }
    // The state the node accumulates into and reads its value from: its
    // own, or one that a grouping keeps for each of its groups (null: its
    // own again).
    void SetAccumulator(TDIZAggregateAccumulator* accumulator)
    {
        FActive = accumulator != nullptr ? accumulator : &FAccumulator;
    }
    // A fresh state of the node's set function.
    std::unique_ptr<TDIZAggregateAccumulator> NewAccumulator() const;

    TDIZVariant& GetDataValue() override;
    bool IsAggregated() override { return true; }
    bool IsAggregatedCountAll() override { return Operator == TDIZDataOperator::doCOUNTALL; }
    void Init() override;
    void Accumulate() override;
    void SetCountAll(int32_t recordCount) override;
    TDIZAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;
    // Only a grouping operator can compute an aggregate.
    bool CanBeAssigned(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool forHavingClause) override;
    bool CanBeUsedInGroupBy(const std::string&) override { return true; }
    TDIZExprNodePtr Clone() const override;

private:
    TDIZAggregateAccumulator FAccumulator;
    TDIZAggregateAccumulator* FActive = &FAccumulator;
};

// Whether an operator is a grouping operator, the only one an aggregate
// can be placed at; the relational operators register the test (until
// then no operator is one).
using TDIZGroupingOperatorTest = bool (*)(const TDIZAO* ao);
void RegisterGroupingOperatorTest(TDIZGroupingOperatorTest test);

// What LASTAUTOINC needs of a table: the table opened read-only by the
// component that owns tables, asked for its columns' types and the last
// value an auto-increment column handed out.
class TDIZAutoincTable {
public:
    virtual ~TDIZAutoincTable() = default;
    // The column's type; aftUnknown when the table has no such column.
    virtual TDIZAdvancedFieldType FieldType(const std::string& columnName) = 0;
    virtual int64_t LastAutoincValue(const std::string& columnName) = 0;
};
// Opens the table (its errors pass through); registered by the layer that
// owns the table component.  Until one is registered LASTAUTOINC raises
// 30910 "Function 'LASTAUTOINC' is not supported yet at line %d, column %d".
using TDIZAutoincTableOpener = std::unique_ptr<TDIZAutoincTable> (*)(const std::string& sessionName,
                                                                     const std::string& databaseName,
                                                                     const std::string& tableName, bool inMemory);
void RegisterAutoincTableOpener(TDIZAutoincTableOpener opener);
TDIZAutoincTableOpener AutoincTableOpener();

// ROWNUM (numbers its evaluations 1, 2, 3, ... for as long as it lives) and
// LASTAUTOINC(table, column) (the table is opened when the node is made, so
// a missing column fails while the statement is parsed).
class TDIZExprNodeSystem : public TDIZExprNode {
public:
    explicit TDIZExprNodeSystem(TDIZDataOperator op);
    // LASTAUTOINC: opens the table through the registered opener; a column
    // the table lacks raises 30337 "Field '%s' not found".
    TDIZExprNodeSystem(TDIZDataOperator op, const std::string& sessionName, const std::string& databaseName,
                       const std::string& tableName, const std::string& columnName, bool inMemory);

    TDIZVariant& GetDataValue() override;
    TDIZAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override { return 0; }
    TDIZExprNodePtr Clone() const override;

    std::string FSessionName;
    std::string FDatabaseName;
    std::string FTableName;
    std::string FColumnName;
    bool FInMemory = false;
    std::unique_ptr<TDIZAutoincTable> FTable;
    TDIZAdvancedFieldType FFieldType = TDIZAdvancedFieldType::aftUnknown;
    int32_t FRowNumValue = 0;
};

// CAST(operand AS type [(size)]).
class TDIZExprNodeCast : public TDIZExprNode {
public:
    // sizeNode may be null; it becomes the second child.
    TDIZExprNodeCast(TDIZExprNodePtr node, TDIZAdvancedFieldType castType, TDIZExprNodePtr sizeNode);

    TDIZVariant& GetDataValue() override;
    TDIZAdvancedFieldType GetDataType() override { return FCastType; }
    int32_t GetDataSize() override;
    TDIZExprNodePtr Clone() const override;

    TDIZAdvancedFieldType FCastType;
    TDIZExprNode* LCastSizeNode = nullptr;  // a child, or null
};

// Simple CASE, searched CASE and COALESCE.
class TDIZExprNodeCase : public TDIZExprNode {
public:
    static std::unique_ptr<TDIZExprNodeCase> CreateSimpleCase(TDIZExprNodePtr inputExpression);
    static std::unique_ptr<TDIZExprNodeCase> CreateSearchedCase();
    static std::unique_ptr<TDIZExprNodeCase> CreateCoalesce(std::vector<TDIZExprNodePtr> nodes);

    void AddWhenExpression(TDIZExprNodePtr node);
    void AddResultExpression(TDIZExprNodePtr node);
    void SetElseResultExpression(TDIZExprNodePtr node);

    TDIZVariant& GetDataValue() override;
    // The results' (COALESCE: the operands') types combined left to right,
    // then with the ELSE; never raises.
    TDIZAdvancedFieldType GetDataType() override;
    // Wraps every result of another type than the common one in a cast to
    // it (once; WHEN values are left alone) and answers the largest size.
    int32_t GetDataSize() override;
    TDIZExprNodePtr Clone() const override;

    std::vector<TDIZExprNode*> FWhenExpressions;
    std::vector<TDIZExprNode*> FResultExpressions;
    TDIZExprNode* FElseResultExpression = nullptr;
    TDIZExprNode* FInputExpression = nullptr;
    std::vector<TDIZExprNode*> FCoalesceNodes;
    bool FIsCoalesceExpression = false;

private:
    TDIZExprNodeCase();
    // Replaces the child node by a cast of it to type (unless it already is
    // a cast or of that type) and answers the node now in its place.
    TDIZExprNode* CastTo(TDIZExprNode* node, TDIZAdvancedFieldType type);
};

// MIMETOBIN('base64'): raw bytes typed as a narrow string.
class TDIZExprNodeBlob : public TDIZExprNode {
public:
    explicit TDIZExprNodeBlob(TDIZExprNodePtr textConstant);

    TDIZVariant& GetDataValue() override;
    TDIZAdvancedFieldType GetDataType() override { return TDIZAdvancedFieldType::aftString; }
    int32_t GetDataSize() override { return 0; }
    TDIZExprNodePtr Clone() const override;
};

// SYSDATE, CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING and EXTRACT.
class TDIZExprNodeDateFunction : public TDIZExprNode {
public:
    // SYSDATE, CURRENT_DATE, CURRENT_TIME.
    explicit TDIZExprNodeDateFunction(TDIZDataOperator op);
    // TODATE, TOSTRING: the mask is parsed here, once.
    TDIZExprNodeDateFunction(TDIZDataOperator op, TDIZExprNodePtr node, const std::string& formatStr);
    // EXTRACT.
    TDIZExprNodeDateFunction(TDIZDataOperator op, TDIZDateTimeExtractField extractField, TDIZExprNodePtr source);

    TDIZVariant& GetDataValue() override;
    TDIZAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;
    TDIZExprNodePtr Clone() const override;

    std::unique_ptr<TDateFormater> DateFormater;
    std::string FFormatStr;
    TDIZDateTimeExtractField ExtractDateTimeField = TDIZDateTimeExtractField::dtefYear;
};

}  // namespace engine
