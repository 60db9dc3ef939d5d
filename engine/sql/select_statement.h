// The query statements: a SELECT block (TDIZSQLSelect), a query expression
// of blocks joined by UNION, EXCEPT (MINUS) and INTERSECT (TDIZSQLUnion,
// what the processor creates for every text that starts with SELECT or
// "("), and their common base TDIZSQLCursorCommand, which builds the
// operator tree, runs it under shared table locks and hands out the result.
//
// For the other statements (UPDATE, DELETE, INSERT ... SELECT):
//
//   TDIZSQLSelect select(lexer, query);  // stands on SELECT
//   select.Parse();                      // one block; the lexer stands after it
//   bool readOnly = false;
//   select.ExecSQL(query, false, /*requestLive*/ true, readOnly, parentAO, parentCursor);
//   select.IsPlainTable();               // one table, no grouping, TOP, DISTINCT or computed columns
//   select.GetResultDataset();           // then: the base table component itself, filtered by the
//                                        // WHERE and live; else the TEMP result table
//   select.RootAO();                     // the operator tree
//
// A block is built once per parse: building moves the WHERE, HAVING and
// select-list expressions into the tree.
//
// The lock protocol: the tree opens its tables, then up to 900 times tries
// to take a shared lock on all of them, releasing what it got and sleeping
// 100 ms (rtl::Sleep, replaceable in tests) between attempts; 20225 "Table
// is locked" when it never succeeds.
#pragma once

#include "engine/sql/relational_operators.h"
#include "engine/sql/sql_processor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class TDIZSQLUnion;

// One FROM reference: a table, a joined table or a subquery.
class TDIZTableReference {
public:
    TDIZTableReference();
    ~TDIZTableReference();

    // Turns this reference into a joined table whose left side is its old
    // content.
    void MakeJoin(std::unique_ptr<TDIZTableReference> rightNode, TDIZJoinType joinType, bool isNatural,
                  std::vector<std::string> usingFields, std::unique_ptr<TDIZExpression> onCondition);

    TDIZTableType TableType = TDIZTableType::attTable;
    std::string DatabaseName;
    std::string TableName;
    std::string Pseudonym;
    std::string Password;
    bool InMemory = false;
    bool NaturalJoin = false;
    TDIZJoinType JoinType = TDIZJoinType::ajtInner;
    std::unique_ptr<TDIZTableReference> LeftTable, RightTable;
    std::vector<std::string> UsingFields;
    std::unique_ptr<TDIZExpression> SearchCondition;
    std::unique_ptr<TDIZSQLUnion> SubQuery;
};

class TDIZSQLCursorCommand : public TDIZSQLCommand {
public:
    using TDIZSQLCommand::TDIZSQLCommand;
    ~TDIZSQLCursorCommand() override;

    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;
    TDIZCursor* GetResultCursor() override;
    data::TDataSet* GetResultDataset() override;
    // A prepared query runs its tree again on new parameter values: the
    // tables stay open, the plan stays and the result table is filled
    // again (see TDIZAOOperator::ResetForRerun); not with INTO, nor with a
    // subquery, which keeps its result between runs.
    bool CanRunAgain() override;
    void RefreshParameters() override;

    // A correlated subquery: the tree is built once for its outer query
    // (BuildKeptTree) and run again for every outer row (RunKeptTree),
    // which reads the outer values anew; the root keeps its rows in memory
    // (First, Eof, Next and GetFieldValue of RootAO()).
    void BuildKeptTree(data::TDataSet* query, TDIZAO* parentQueryAO, TDIZCursor* parentCursor);
    void RunKeptTree(TDIZAO* parentQueryAO, TDIZCursor* parentCursor);

    virtual bool AllConditionsApplied() = 0;
    virtual std::unique_ptr<TDIZAOOperator> BuildAOTree(data::TDataSet* query, bool requestLive, TDIZAO* parentQueryAO,
                                                        TDIZCursor* parentCursor, bool allowNotAppliedConditions) = 0;

    TDIZAOOperator* RootAO() const { return FRootAO.get(); }
    // The plan of the last run: the tree as built, before it ran.
    const std::string& PlanText() const { return FPlanText; }
    // The root is one plain table: the result is the base table itself.
    bool IsPlainTable() const { return FRootAO && FRootAO->IsAOTable(); }

    data::TDataSet* ResultDataset = nullptr;
    std::string IntoDatabase, IntoTable;
    bool IntoImmediate = false;
    std::vector<TDIZSortSpecification> OrderBySpecs;

protected:
    // ORDER BY: 30188 without BY, 30187 / 30189 / 30186 for a bad key.
    void ParseOrderBy();
    // Orders op's result by OrderBySpecs: 30195 for a name no column has,
    // 20243 for a column number beyond the result.
    void ApplyOrderBy(TDIZAOOperator& op);
    bool InMemoryQuery() const;

    std::unique_ptr<TDIZAOOperator> FRootAO;
    std::string FPlanText;

private:
    void CopyIntoTable(data::TDataSet* query);
    // Opens and locks the tables (the lock protocol), runs the tree and
    // unlocks; asRoot: the root writes its result table.
    void RunTree(bool asRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor);
    void FinishRun(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly);

    bool FRunAgain = false;  // RefreshParameters was called: ExecSQL reruns the tree
    bool FTreeRan = false;
};

class TDIZSQLSelect : public TDIZSQLCursorCommand {
public:
    TDIZSQLSelect(TDIZLexer& lexer, data::TDataSet* query);
    ~TDIZSQLSelect() override;

    void Parse() override;
    bool AllConditionsApplied() override;
    std::unique_ptr<TDIZAOOperator> BuildAOTree(data::TDataSet* query, bool requestLive, TDIZAO* parentQueryAO,
                                                TDIZCursor* parentCursor, bool allowNotAppliedConditions) override;

    bool Distinct = false;
    int64_t TopRowCount = -1;
    int64_t FirstRowNo = -1;
    bool AllFields = false;
    std::vector<TDIZSelectListItem> SelectList;
    std::vector<std::unique_ptr<TDIZExpression>> SelectExprs;  // parallel to SelectList
    std::vector<std::unique_ptr<TDIZTableReference>> FromTables;
    std::unique_ptr<TDIZExpression> SearchCondition;
    TDIZFields GroupByFields;
    std::unique_ptr<TDIZExpression> HavingCondition;

private:
    void ParseSelectItem();
    void ParseFrom();
    // One reference with its joins into target.
    bool ParseTableReference(TDIZTableReference& target);
    bool ParseJoins(TDIZTableReference& target);
    std::unique_ptr<TDIZExpression> ParseCondition();
    int64_t ParseCount(int32_t code);

    // The operator of a reference.  keepUnplacedOn: an inner join keeps the
    // parts of its ON that no operator of its own can take in its
    // SearchCondition (the join above, which has no ON of its own, takes
    // its keys from them) instead of raising 20270.
    std::unique_ptr<TDIZAOOperator> BuildReference(TDIZTableReference& reference, data::TDataSet* query,
                                                   TDIZAO* parentQueryAO, TDIZCursor* parentCursor,
                                                   bool allowNotAppliedConditions, bool keepUnplacedOn = false);
    std::unique_ptr<TDIZAOOperator> BuildFromTree(data::TDataSet* query, TDIZAO* parentQueryAO,
                                                  TDIZCursor* parentCursor, bool allowNotAppliedConditions);

    bool FSubqueryHasNotAppliedConditions = false;
};

class TDIZQueryExprNode {
public:
    TDIZQueryExprType NodeType = TDIZQueryExprType::qetSelect;
    std::unique_ptr<TDIZQueryExprNode> Left, Right;
    bool All = false;
    bool Corresponding = false;
    std::unique_ptr<std::vector<std::string>> CorrespondingFields;
    std::unique_ptr<TDIZSQLSelect> SelectCommand;

    bool AllConditionsApplied();
    bool HasInto() const;
};

class TDIZSQLUnion : public TDIZSQLCursorCommand {
public:
    TDIZSQLUnion(TDIZLexer& lexer, data::TDataSet* query);
    ~TDIZSQLUnion() override;

    void Parse() override;
    bool AllConditionsApplied() override;
    std::unique_ptr<TDIZAOOperator> BuildAOTree(data::TDataSet* query, bool requestLive, TDIZAO* parentQueryAO,
                                                TDIZCursor* parentCursor, bool allowNotAppliedConditions) override;
    TDIZQueryExprNode* RootNode() const { return FRootNode.get(); }

private:
    std::unique_ptr<TDIZQueryExprNode> ParseQueryExpression();
    std::unique_ptr<TDIZQueryExprNode> ParseQueryTerm();
    std::unique_ptr<TDIZQueryExprNode> ParseQueryPrimary();
    void ParseCorresponding(TDIZQueryExprNode& node);
    std::unique_ptr<TDIZAOOperator> BuildNode(TDIZQueryExprNode& node, data::TDataSet* query, bool requestLive,
                                              TDIZAO* parentQueryAO, TDIZCursor* parentCursor,
                                              bool allowNotAppliedConditions);

    std::unique_ptr<TDIZQueryExprNode> FRootNode;
};

// Registers the query statement with the processor, the grouping test
// with the aggregates and the subquery production with the expression
// parser (RegisterSqlEngine calls it).
void RegisterSelectStatements();

}  // namespace engine
