// The data-changing statements: INSERT, UPDATE and DELETE.
//
// They change tables through the table component of their target, so every
// change takes the engine's ordinary road (defaults, constraints, indexes,
// BLOBs, record locks).  A statement is all or nothing: outside a
// transaction its changes are one batch of the target's cursor, committed
// when the last row is done and rolled back when any row fails (a
// constraint, a lock that does not come, a bad value); inside the user's
// transaction the failure is reported and the transaction can still be
// rolled back.
#pragma once

#include "engine/sql/sql_processor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace data {
class TField;
}

namespace engine {

class TDIZExpression;
class TDIZVariant;
class TTargetTable;
class TDIZExprNodeConst;

// Stores an expression value into a dataset field by the field's type: a
// null clears it; integers, large integers, dates, times and date-times
// through their typed setters; a text into a BLOB or memo field as its
// text, another value there as its raw bytes; anything else through the
// platform's variant.  No value at all: 30359 "Value is Null".
void AssignVariantToField(const TDIZVariant* value, data::TField& field);

class TDIZSQLInsert : public TDIZSQLCommand {
public:
    TDIZSQLInsert(TDIZLexer& lexer, data::TDataSet* query);
    ~TDIZSQLInsert() override;

    // INSERT INTO [MEMORY] [file.]table [PASSWORD 'pw'] [(columns)]
    // VALUES (values) [, (values) ...] | [(]SELECT ...[)].  Every row must
    // have as many values as the column list has names (20259 for the
    // first that differs).  The rows of a SELECT are copied into a
    // temporary table first when the query shows a table itself, so that
    // INSERT INTO t SELECT * FROM t copies each row once.
    void Parse() override;
    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;
    // VALUES without subqueries runs again on new parameter values; inside
    // a transaction the target table stays open from one run to the next.
    bool CanRunAgain() override;
    void RefreshParameters() override;

    std::string TableName;
    std::string DatabaseFileName;
    std::string Password;
    std::vector<std::string> FieldNames;
    struct TValuesRow {
        std::vector<std::unique_ptr<TDIZExpression>> Values;
        int32_t LineNum = 0;
        int32_t ColumnNum = 0;
    };
    std::vector<TValuesRow> FieldValues;
    // INSERT ... SELECT: the query whose rows are copied (a SELECT block or
    // a query expression, in parentheses or not).
    std::unique_ptr<TDIZSQLCommand> InternalSelecter;

private:
    void ParseValues();
    void ParseSelect();
    void InsertValues(data::TDataSet* query);
    void InsertSelected(data::TDataSet* query);
    int32_t SelectLine = 0, SelectColumn = 0;
    // The target of the last run, kept open while the run's transaction
    // lasts.
    std::unique_ptr<TTargetTable> FKeptTarget;
    // The fields of the column list in the target of the last run.
    std::vector<data::TField*> FKeptFields;
    // The constants of the values that stand for a parameter, found once.
    std::vector<TDIZExprNodeConst*> FParamConstants;
    bool FParamConstantsFound = false;
};

// UPDATE [MEMORY] [file.]table [alias] [PASSWORD 'pw'] SET [t.]col = value
// {, [t.]col = value} [WHERE condition], or SET (cols) = (row subquery).
// The rows are found first and then changed one by one, so that a change
// of a column the search uses (an index range over it) meets every row
// exactly once; every value is computed from the row as it was before
// the statement (SET a = b, b = a swaps).
class TDIZSQLUpdate : public TDIZSQLCommand {
public:
    TDIZSQLUpdate(TDIZLexer& lexer, data::TDataSet* query);
    ~TDIZSQLUpdate() override;
    void Parse() override;
    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;

    std::string DatabaseFileName, TableName, Password, TablePseudonym;
    std::vector<std::string> FieldNames;
    std::vector<std::unique_ptr<TDIZExpression>> FieldValues;
    bool IsFieldValuesSubquery = false;
    std::unique_ptr<TDIZExpression> FieldValuesSubqueryExpr;
    std::unique_ptr<TDIZExpression> Where;

private:
    // One pass over the rows; the number changed.
    int32_t UpdateRows(TDIZTable& table, const std::vector<data::TField*>& fields);
};

// DELETE FROM [MEMORY] [file.]table [alias] [PASSWORD 'pw'] [WHERE
// condition].  The rows come from that one table: a join, a list of tables
// or a subquery as the row source is refused (30219), since no base rows
// could be told from it.
class TDIZSQLDelete : public TDIZSQLCommand {
public:
    TDIZSQLDelete(TDIZLexer& lexer, data::TDataSet* query);
    ~TDIZSQLDelete() override;
    void Parse() override;
    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;

    std::string DatabaseFileName, TableName, Password, TablePseudonym;
    std::unique_ptr<TDIZExpression> Where;
};

// Registers INSERT, UPDATE and DELETE with the processor.
void RegisterDataStatements();

// Every statement of this folder that changes tables or structure: the
// DDL, the transaction statements, INSERT, UPDATE and DELETE.
void RegisterChangeStatements();

}  // namespace engine
