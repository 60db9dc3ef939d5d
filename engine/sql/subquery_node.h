// Subqueries inside expressions: scalar values, IN, EXISTS and the
// quantified comparisons (ANY, SOME, ALL).
//
// The node keeps where the subquery's text starts (command and token of
// the statement's lexer) and parses it again when it needs a new tree,
// since a query block is built once per parse.  A subquery that needs no
// column of an outer query runs once and keeps what its use needs: whether
// there is a row (EXISTS), its first row (a value), or the values of its
// column for IN and ANY/ALL (subquery_values.h: bounded memory, spilled to
// a temporary file when large).  A correlated one (its conditions name
// columns of the outer query) keeps its tree, built once for the outer
// operator, and runs it again for every outer row, which reads the outer
// row through the outer operator; it keeps no rows, and ends its run at
// the row that decides the answer (EXISTS at the first row, IN at the
// first equal value, ANY/ALL at the first row that settles them, a value
// at the second row).  Correlation is decided by building the subquery's
// tree without an outer query: when a condition stays unplaced, it needs
// one.
//
// A correlated subquery is evaluated at an operator, never inside a table's
// own filter: a condition holding one is placed above the table operators.
//
// Errors: 20246 "Subquery must have only one result field, but subquery's
// FieldCount=%d", 20247 "Subquery must have only one row", 20249
// "Subquery must have one row, but it contains 0 rows".
#pragma once

#include "engine/expression/expression_node.h"
#include "engine/sql/subquery_values.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace data {
class TDataSet;
}

namespace engine {

class TDIZLexer;
class TDIZExpression;
class TDIZSQLUnion;

class TDIZExprNodeSubquery : public TDIZExprNode, public TDIZSubquerySource {
public:
    // Parses the subquery at the parser's position (the parser stands on
    // SELECT; afterwards on the first token after it).
    TDIZExprNodeSubquery(TDIZExpression& parser, bool oneRow, bool oneColumn);
    ~TDIZExprNodeSubquery() override;

    // The subquery's place in the text and what is known of it without
    // running it; a copy has no result yet.
    TDIZExprNodePtr Clone() const override;
    TDIZExprNodePtr CloneForPlace(bool oneRow, bool oneColumn) const override;

    TDIZVariant& GetDataValue() override;
    bool IsValueIn(const TDIZVariant& value) override;
    bool Exists() override;
    bool QuantifiedCompare(TDIZDataOperator op, TDIZQuantifier quantifier, const TDIZVariant& value) override;
    // A row subquery (UPDATE ... SET (a, b) = (SELECT x, y ...)): the
    // result is read again at the next value asked for; value fieldNo of
    // its one row (null without a row; 20247 for more than one).
    void ResetSubqueryFieldValues() override;
    TDIZVariant* GetSubqueryFieldValue(int32_t fieldNo) override;

    void AssignAO(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;
    void AssignCursor(TDIZCursor* cursor, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;
    bool CanBeAssigned(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool forHavingClause) override;
    TDIZAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;
    bool IsAggregated() override { return false; }
    bool CanBeUsedInGroupBy(const std::string&) override { return true; }

    // The subquery names columns of an outer query.
    bool IsCorrelated();
    // The error of the last attempt to build the subquery's tree (null when
    // it built), so that a subquery that cannot run reports why.
    std::exception_ptr BuildError() const { return FBuildError; }
    // How often the subquery ran (tests).
    int32_t RunCount() const { return FRunCount; }
    // How many subquery texts were parsed for their syntax, in the whole
    // process (tests).
    static int64_t SyntaxParseCount();

private:
    // What a run of an uncorrelated subquery collected: whether there is a
    // row, its first row and whether there is a second, or all values of
    // its first column (and the first row and count).
    enum TCollected { kNothing, kExists, kFirstRows, kValues };
    using TRowTaker = std::function<bool(const TDIZVariant* row)>;

    // A copy of other's place (no parse).
    TDIZExprNodeSubquery(const TDIZExprNodeSubquery& other, bool oneRow, bool oneColumn);
    // Runs the subquery's tree (kept for the outer query when correlated)
    // and hands its rows (FFieldCount values, valid during the call) to
    // take until it answers false: a subquery that needs only its first
    // rows ends there.  False when no tree can serve; then nothing ran.
    // A taker that only counts rows (!readsValues) is handed rows whose
    // values were not read.
    bool RunRows(const TRowTaker& take, bool readsValues = true);
    // Collects what an answer needs (a correlated subquery runs every
    // time, an uncorrelated one when it has less).
    void Collect(TCollected level);
    // The run through the statement's result table: collects everything.
    void RunThroughResultTable(bool correlated);
    void CheckFieldCount() const;
    bool TempFilesDisabled() const;
    // use() with the lexer on the subquery's text; its position is kept.
    template <typename F> void AtSubqueryText(F&& use);
    // A new parse of the subquery's text; the lexer's position is kept.
    template <typename F> void WithStatement(F&& use);
    bool ConditionsApplyUnder(TDIZAO* outer);

    TDIZLexer* FLexer;
    data::TDataSet* FQuery;
    int32_t FCommandNo;
    int32_t FStartToken;
    bool FOneRow, FOneColumn;
    int FCorrelated = -1;  // -1 not known yet
    TDIZAO* FOuterAO = nullptr;
    TCollected FCollected = kNothing;
    int32_t FRunCount = 0;
    std::exception_ptr FBuildError;
    int32_t FFieldCount = 0;
    bool FHaveTypes = false;
    std::vector<TDIZAdvancedFieldType> FFieldTypes;
    std::vector<int32_t> FFieldSizes;
    // The last run's rows (at most two when only the first ones count) and
    // its first row; the first column's values when all were collected.
    int64_t FRowCount = 0;
    std::unique_ptr<TDIZVariant[]> FFirstRow;
    std::unique_ptr<TDIZSubqueryValues> FValues;
    std::unique_ptr<TDIZVariant[]> FRowValues;
    // The parse and tree of a correlated subquery, built for FKeptFor.
    std::unique_ptr<TDIZSQLUnion> FKept;
    TDIZAO* FKeptFor = nullptr;
    bool FKeptUnusable = false;
};

// Whether an expression holds a subquery at all.
bool HasSubquery(TDIZExprNode* node);
// Whether a condition holds a correlated subquery.
bool HasCorrelatedSubquery(TDIZExprNode* node);
// Raises the build error of a subquery of the condition, if one has one.
void RaiseSubqueryBuildError(TDIZExprNode* node);

// The production the expression parser calls at a subquery.
TDIZExprNodePtr ParseSubqueryNode(TDIZExpression& parser, bool oneRow, bool oneColumn);

}  // namespace engine
