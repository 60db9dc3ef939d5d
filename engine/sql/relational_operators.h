// The relational operators a query runs as: a tree whose leaves read one
// table each (TDIZAOTable) and whose inner nodes join two operands
// (TDIZAOJoin), combine two query results (TDIZAOUnion), group and
// aggregate (TDIZAOGroupBy), compute a select list (TDIZAOTableExpr) or cut
// the rows to a TOP count (TDIZAOSQLTopRowCount).
//
// Every operator has a list of columns (field links) and a current row.
// A table operator reads its table component directly: the conditions
// placed on it are the table cursor's SQL filter (index range scans where
// an index serves), so a live query's result is the base table itself.
// Every other operator materialises: Execute runs the operands and writes
// the operator's rows once, applying its filter, DISTINCT, ORDER BY and TOP.
// Inner operators keep their rows in a row store (row_spill.h), which holds
// a bounded amount of memory and moves the rest to an encrypted temporary
// file; sorts are stable external merge sorts over such files.  The root
// writes its rows into its result table, a table of "TEMP" named
// "TEMPORARY_TABLE_" plus a GUID (or the INTO target), which the query's
// result cursor shows.  The root sorts its rows by its ORDER BY (a stable
// external sort, spilling as above) and appends them in that order, so the
// table needs no index and is read in the order it was filled; only an
// order over columns of no known type or over BLOBs becomes an index of the
// table.
//
// Joins with equality keys, grouping, DISTINCT, INTERSECT and EXCEPT find
// equal keys through a hash table (row_hash.h) while their operands' rows
// are in memory.  Otherwise, and for keys that cannot be hashed (a column
// where an integer meets a double), they sort: a join sorts the right
// operand by the keys and finds the partners of the left rows, read in
// their order, by binary search; when the sorted rows do not fit in memory
// both sides are sorted, merged, and the joined rows sorted back into the
// left operand's order.  Either way the rows and their order are the same:
// the left rows in their order, each with its partners in theirs.  A null
// key meets no partner.  Grouping gives the groups in the order of their
// keys (nulls form one group, strings compare case-sensitively) and feeds
// the aggregates group by group; DISTINCT keeps the first of equal rows.
#pragma once

#include "engine/base/engine_types.h"
#include "engine/base/typed_value.h"
#include "engine/expression/query_operator.h"
#include "engine/sql/row_hash.h"
#include "engine/sql/row_spill.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace data {
class TDataSet;
}

namespace engine {

class TDIZCursor;
class TDIZDatabase;
class TDIZExpression;
class TDIZExprNodeAggregated;
class TDIZLocalCursor;
class TDIZTable;

// One column of an operator.
struct TDIZFieldLink {
    std::string FieldName;  // unique within the operator
    std::string DisplayName;  // the alias or the name as written; '' when none
    TDIZAdvancedFieldType FieldType = TDIZAdvancedFieldType::aftUnknown;
    int32_t FieldSize = 0;
    int32_t FieldPrecision = 0;
    // Source: a field of the table (table operator), a column of an operand
    // (Side 1 left, 2 right), or the expression.
    int32_t Side = 0;
    int32_t FieldNo = -1;
    bool IsHidden = true;
    // The column is read by someone (select list, condition, key, order):
    // only such columns are kept when rows are materialised.
    bool Used = false;
    bool IsExpression = false;
    bool IsAggregate = false;
    std::unique_ptr<TDIZExpression> Expr;
};

// Where the root writes its rows (SELECT ... INTO).
struct TDIZResultTarget {
    std::string TableName;
    std::string DatabaseName;
    bool InMemory = false;
};

class TDIZAOOperator : public TDIZAO {
public:
    TDIZAOOperator(std::unique_ptr<TDIZAOOperator> left, std::unique_ptr<TDIZAOOperator> right, std::string tableName,
                   std::string tableAlias);
    ~TDIZAOOperator() override;
    TDIZAOOperator(const TDIZAOOperator&) = delete;
    TDIZAOOperator& operator=(const TDIZAOOperator&) = delete;

    // --- what expressions use (TDIZAO) -------------------------------------
    int32_t FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                        std::vector<int32_t>& columns, bool unhideChildrenOnly, bool scanOnlyVisibleFields) override;
    std::string GetFieldNameByColumnNo(int32_t columnNo) override;
    TDIZAdvancedFieldType GetFieldType(int32_t columnNo) override;
    int32_t GetFieldSize(int32_t columnNo) override;
    int32_t GetFieldPrecision(int32_t columnNo) override;
    void GetFieldValue(TDIZVariant& value, int32_t columnNo, bool copy, bool accessToHidden) override;
    TDIZAO* LeftOperand() override { return FLeftAO.get(); }
    TDIZAO* RightOperand() override { return FRightAO.get(); }
    void SetFilter(std::unique_ptr<TDIZExpression> filter) override;

    // --- configuration by the statement ------------------------------------
    // The result columns from a select list ("*" items, names, expressions);
    // distinct removes repeated result rows.  10305 "Cannot find field %s".
    virtual void SetResultFields(std::vector<TDIZSelectListItem>& selectList,
                                 std::vector<std::unique_ptr<TDIZExpression>>& expressions, bool distinct);
    // Orders the result by these links (each with its direction).
    void SetOrder(std::vector<std::pair<int32_t, bool>> order);
    void SetTopRowCount(int64_t firstRowNo, int64_t topRowCount);
    void SetResultTarget(const TDIZResultTarget& target)
    {
        FTarget = target;
        FHasTarget = true;
    }
    void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }

    // --- execution ----------------------------------------------------------
    virtual bool OpenTables();
    virtual bool LockTables();
    virtual bool UnlockTables();
    // Runs the operands, then produces this operator's rows (the root into
    // its result table).  resultOwner: the query whose session the result
    // table uses.
    virtual void Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor);
    // Makes the tree ready to run again (new values of an outer row or of
    // parameters): the rows of the last run go, the tables stay open and the
    // plan stays as built.  The root's result table of the last run goes,
    // unless reuseResult: then a TEMP result without an index of its own
    // is emptied and filled again by the next run when its columns come out
    // the same.  Either way a result whose cursor a dataset still shows is
    // left as it is (the dataset keeps reading its rows) until no dataset
    // shows it any more (a later rerun) or the operator goes; the next run
    // writes a result table of its own.
    void ResetForRerun(bool reuseResult = false);
    // The next run differs from the last one only in the values of the
    // statement's parameters (a prepared statement run again on values of
    // the same types): a table whose filter takes them only where its
    // search plan follows a new value keeps that plan (see TDIZAOTable).
    virtual void ParametersChangeForNextRun();
    // A run below the root hands its rows to sink one by one instead of
    // keeping them, when nothing (DISTINCT, ORDER BY, TOP) needs them all
    // first; the sink answers false when it needs no more rows, and the run
    // ends there where the operator reads its operand in order (the rows of
    // joins, groups and unions are made all the same, and not passed on).
    // RowsWentToSink tells whether the last run did so; otherwise the rows
    // are read as always.  A row holds SlotCount() values (RowValue).
    // A sink that reads no values (whether there is a row) is handed rows
    // whose plain columns were not read; computed columns are.  A sink
    // that takes every row (a grouping) has a table read in one walk
    // rather than stepped row by row.
    using TRowSink = std::function<bool(const TDIZVariant* row)>;
    void SetRowSink(TRowSink sink, bool readsValues = true, bool takesEveryRow = false)
    {
        FRowSink = std::move(sink);
        FSinkReadsValues = readsValues;
        FSinkTakesEveryRow = takesEveryRow;
    }
    bool RowsWentToSink() const { return FRowsWentToSink; }
    // Every expression the tree holds (filters, computed columns, join
    // conditions), operands first.
    void ForEachExpression(const std::function<void(TDIZExpression&)>& visit);

    // --- rows ----------------------------------------------------------------
    virtual void First();
    virtual void Next();
    virtual bool Eof();
    // Reads the rows from the first on: each sees every row as this
    // operator's current row and answers false to stop.  The row read last
    // stays the current one afterwards (nulls when there was none), as
    // after a walk with First and Next.
    virtual void ForEachRow(const std::function<bool()>& each);
    virtual int64_t RecordCount();
    // The rows as a set that can be read again and again (a table operator
    // copies its filtered rows; other operators have them after Execute).
    virtual TDIZRowSet& RowSet();
    // The rows read from the first on, stably sorted by these columns; with
    // tagged each row carries its number (from 0, in reading order) as an
    // Int64 value after its slots (at SlotCount()).
    std::unique_ptr<TDIZRowSet> SortedRows(const std::vector<int32_t>& columns, bool tagged);
    // The columns then read from row, a row of this operator's rows (its
    // RowSet, its SortedRows) until First is called.
    void SetCurrentRow(const TDIZVariant* row)
    {
        FCurrent = row;
        FRowGiven = true;
        FCurrentTransient = false;
    }
    // The columns are read again as before SetCurrentRow.
    void ClearCurrentRow()
    {
        FCurrent = nullptr;
        FRowGiven = false;
    }
    // A column of one of this operator's rows.
    const TDIZVariant& RowValue(const TDIZVariant* row, int32_t column) const { return Cell(row, column); }
    size_t SlotCount() const { return FSlotCount; }
    // Compares two rows of this operator by these columns (as grouping and
    // DISTINCT compare).
    int CompareRows(const TDIZVariant* a, const TDIZVariant* b, const std::vector<int32_t>& columns) const;

    // --- questions ------------------------------------------------------------
    bool IsAOTable() const { return FIsAOTable; }
    bool IsAOGroupBy() const { return FIsAOGroupBy; }
    bool HasSetResultFields() const { return FHasSetResultFields; }
    bool HasOrder() const { return !FOrder.empty(); }
    bool DistinctApplied() const { return FDistinct; }
    bool HasTop() const { return FTopRowCount >= 0; }
    // A TOP was set (also once a run has applied it).
    bool HasTopAsSet() const { return FTopRowCountAsSet >= 0; }
    int32_t FieldCount() const { return static_cast<int32_t>(FLinks.size()); }
    const TDIZFieldLink& Link(int32_t i) const { return FLinks[static_cast<size_t>(i)]; }
    // The result columns in select-list order: the set result fields, or
    // every column "*" shows.
    std::vector<int32_t> ResultColumns();
    // What "*" over this operator shows (qualified by tableName unless '').
    virtual std::vector<int32_t> StarColumns(const std::string& tableName);
    // The name of the result column visibleNo (from 0): 20243 "Invalid
    // field number in ORDER BY clause: %d" beyond the result.
    std::string GetFieldNameByVisibleNumber(int32_t visibleNo);
    // The result table (the base table for a table operator); null before
    // Execute for the others.
    virtual data::TDataSet* ResultDataset();
    // The cursor a query shows the result through: the result table's own
    // cursor after the table was made, a second cursor of the table (made
    // anew for every run) when it was filled again.
    TDIZCursor* ResultCursor();
    const std::string& TableName() const { return FTableName; }
    const std::string& TableAlias() const { return FTableAlias; }
    // Gives every column the table alias (a subquery in FROM).
    void SetTableAlias(const std::string& alias);
    void SetResultSession(const std::string& sessionName) { FSessionName = sessionName; }
    TDIZAOOperator* Left() const { return FLeftAO.get(); }
    TDIZAOOperator* Right() const { return FRightAO.get(); }
    // Marks a column (and what it reads) as read by someone.
    virtual void MarkUsed(int32_t column);

    // The tree as text, one operator a line, operands indented: what each
    // one is, its keys, group fields, order and filter.
    std::string PlanText(int depth = 0);

    // ORDER BY of an operand taken over by this operator (a table operand
    // orders through an index on a live table only).
    void TakeOverOrderFromLeft();

protected:
    // This operator's line of the plan.
    virtual std::string PlanLine();
    // Appends a link to column column of the left operand.
    int32_t AddFieldLinkFromLeft(int32_t column, bool skipHidden);
    int32_t AddFieldLinkFrom(TDIZAOOperator& operand, int32_t side, int32_t column);
    // Makes the column names unique (ID, ID_1, ID_12, ...).
    void MakeUniqueFieldNames();
    // The value of a link before materialisation.
    virtual void InternalGetFieldValue(TDIZVariant& value, int32_t columnNo);
    // Produces the rows: calls EmitCurrentRow for each (the default reads
    // the left operand in order).
    virtual void ProduceRows();
    // The current row (as InternalGetFieldValue reads it) into the rows,
    // unless the filter refuses it.  With a tag sink set, the row goes there
    // instead, followed by the two tags.
    void EmitCurrentRow();
    // A row of this operator's slots (already filtered) into the rows; with
    // DISTINCT only the first of equal rows, while the stored rows can be
    // read by number and hashed.
    void StoreRow(const TDIZVariant* row);
    // Writes the current row's slots (live or given) to writer.
    void WriteCurrentRow(TDIZRowWriter& writer);
    TDIZRowWriter* FTagSink = nullptr;
    int64_t FTag1 = 0, FTag2 = 0;
    void BindExpressions(TDIZAO* parentQueryAO, TDIZCursor* parentCursor);
    TDIZAOOperator* Operand(int32_t side) const { return side == 1 ? FLeftAO.get() : FRightAO.get(); }

    std::vector<TDIZFieldLink> FLinks;
    std::unique_ptr<TDIZAOOperator> FLeftAO, FRightAO;
    std::unique_ptr<TDIZExpression> FFilterExpr;
    // Expressions of a subclass that ForEachExpression visits.
    virtual void ForEachOwnExpression(const std::function<void(TDIZExpression&)>&) {}
    std::string FTableName, FTableAlias;
    std::string FSessionName;
    bool FIsAOTable = false;
    bool FIsAOGroupBy = false;
    bool FIsRootAO = false;
    bool FHasSetResultFields = false;
    std::vector<int32_t> FResultFieldsOrder;
    bool FDistinct = false;
    std::vector<std::pair<int32_t, bool>> FOrder;  // link, descending
    int64_t FTopRowCount = -1;
    int64_t FFirstRowNo = -1;
    int64_t FTopRowCountAsSet = -1;  // applying TOP clears FTopRowCount
    bool FLeftAONull = false, FRightAONull = false;
    bool FDisableTempFiles = false;
    bool FHasTarget = false;
    bool FOperandsExecuted = false;
    TDIZResultTarget FTarget;

    // Rows of a materialised operator: a row holds one value per slot, a
    // link's slot in FSlotOf (-1: a column nobody reads, null), and may
    // carry tags after them.  FCurrent is the current row (its own cursor's,
    // or one given by the operator above); at the end it stays on the last
    // row, as a table does.
    bool FMaterialized = false;
    std::unique_ptr<TDIZRowSet> FOutput;
    std::unique_ptr<TDIZRowCursor> FOutputCursor;
    // The empty output of a run whose rows all went to the sink, with its
    // cursor at the end: kept for the next such run of the same width.
    std::unique_ptr<TDIZRowSet> FSunkOutput;
    std::unique_ptr<TDIZRowCursor> FSunkOutputCursor;
    // FOutput can serve the next run as it is (a table operator's rows of
    // a table that has not changed since): dropping the rows moves them to
    // FKeptOutput instead (DropOutput).
    bool FOutputKept = false;
    std::unique_ptr<TDIZRowSet> FKeptOutput;
    // The rows of the last run go (FOutput and its cursor), kept ones to
    // FKeptOutput.
    void DropOutput();
    const TDIZVariant* FCurrent = nullptr;
    bool FAtEnd = true;
    bool FRowGiven = false;
    // The given row is overwritten by the next one (a table read in one
    // walk): its values are read as copies, as from the table itself.
    bool FCurrentTransient = false;
    // Where EmitCurrentRow stores rows while the operator materialises.
    TDIZRowStore* FEmit = nullptr;
    std::vector<int32_t> FSlotOf;
    std::vector<int32_t> FColumnOfSlot;
    size_t FSlotCount = 0;
    std::unique_ptr<TDIZVariant[]> FScratchRow;
    TDIZVariant FNullValue;
    void PrepareSlots();
    const TDIZVariant& Cell(const TDIZVariant* row, int32_t column) const
    {
        const size_t c = static_cast<size_t>(column);
        if (row == nullptr || c >= FSlotOf.size() || FSlotOf[c] < 0)
            return FNullValue;
        return row[static_cast<size_t>(FSlotOf[c])];
    }
    void OpenOutput();

    // The root's result table: its columns (result columns, then ORDER BY
    // columns that are none) and names.
    std::unique_ptr<TDIZTable> FResultTable;
    // The table's columns as made: name, type and size.
    struct TResultColumn {
        std::string Name;
        TDIZAdvancedFieldType Type = TDIZAdvancedFieldType::aftUnknown;
        int32_t Size = 0;
        bool operator==(const TResultColumn&) const = default;
    };
    std::vector<TResultColumn> FResultColumns;
    // A rerun fills the kept table again (ResetForRerun).
    bool FReuseResultTable = false;
    // The table's own cursor was handed out (the table was just made);
    // otherwise the rows are shown through FResultReader.
    bool FOwnCursorShown = true;
    std::unique_ptr<TDIZCursor> FResultReader;
    // Results of earlier runs that a dataset still showed at the rerun.
    struct TRetiredResult {
        std::unique_ptr<TDIZCursor> Reader;
        std::unique_ptr<TDIZTable> Table;
    };
    std::vector<TRetiredResult> FRetiredResults;
    std::vector<int32_t> FStored;
    std::vector<std::string> FStoredNames;
    size_t FResultColumnCount = 0;
    std::string FResultIndexName;
    // The result table's storage cursor when its rows are built in a record
    // buffer and appended straight to it (no BLOB column), else null; the
    // record every row starts from, and the one being built.
    TDIZLocalCursor* FAppendCursor = nullptr;
    std::vector<uint64_t> FAppendEmpty, FAppendRecord;
    bool FStreaming = false;
    // The root's rows are written to the result table in the order (no
    // index); while streaming they go through this sorter.
    bool FResultSorted = false;
    TDIZRowSorter* FResultSorter = nullptr;
    TDIZVariant FScratch;
    TRowSink FRowSink;
    bool FSinking = false;  // the rows of this run go to FRowSink
    bool FSinkReadsValues = true;
    bool FSinkTakesEveryRow = false;
    bool FSinkSatisfied = false;  // it wants no more
    // TOP without an order or DISTINCT keeps the rows read first: rows are
    // kept only up to this many (-1: no limit), FEmitted so far.
    int64_t FEmitLimit = -1;
    int64_t FEmitted = 0;
    bool FRowsWentToSink = false;

private:
    // The keys of the rows stored so far by a DISTINCT operator.
    struct TEmitDistinct {
        explicit TEmitDistinct(std::vector<int32_t> columns) : Columns(std::move(columns)), Kinds(Columns.size()) {}
        std::vector<int32_t> Columns;
        TDIZKeyKinds Kinds;
        TDIZKeyTable Keys;
    };
    std::unique_ptr<TEmitDistinct> FEmitDistinct;
    bool IsRepeatedRow(const TDIZVariant* row);
    void DropResultTable();
    // Whether a dataset other than the result table shows cursor.
    static bool CursorShown(TDIZCursor* cursor, TDIZTable* table);
    // Keeps the result for the dataset that shows it (FRetiredResults).
    void RetireResultTable();
    // Frees the retired results no dataset shows any more (all: every one).
    void FreeRetiredResults(bool all);
    // The kept table emptied for the next run's rows.
    void EmptyResultTableForRerun();
    void Materialise();
    void ReleaseOperandRows();
    bool CanStreamResult();
    bool CanSortResult() const;
    // A sorter of this operator's rows by its ORDER BY (budget below 0:
    // RowSpillBudget()).
    std::unique_ptr<TDIZRowSorter> OrderSorter(int64_t budget = -1) const;
    void CreateResultTable();
    // Sets up the direct append of rows into the open result table.
    void PrepareDirectAppend();
    void WriteResultRow(const TDIZVariant* row);
    void FinishResultTable();
    void WriteResultTable();
    void SortRows();
    void RemoveRepeatedRows();
    // The first of equal rows through a hash of the result columns, when the
    // rows are in memory and can be hashed; false (the rows unchanged)
    // otherwise.
    bool RemoveRepeatedRowsByHash(const std::vector<int32_t>& columns);
    void ApplyTop();
};

// A table of a database, read through its table component.
class TDIZAOTable : public TDIZAOOperator {
public:
    // Opens the table (10303 "Error on opening table \"%s\" (InMemory = %d)
    // in SQL query: %s"); owns table and database (either may be null).
    TDIZAOTable(const std::string& tableName, const std::string& tableAlias, TDIZDatabase* database, TDIZTable* table);
    ~TDIZAOTable() override;

    void SetResultFields(std::vector<TDIZSelectListItem>& selectList,
                         std::vector<std::unique_ptr<TDIZExpression>>& expressions, bool distinct) override;
    bool OpenTables() override;
    bool LockTables() override;
    bool UnlockTables() override;
    void Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;
    void First() override;
    void Next() override;
    bool Eof() override;
    // The rows in one walk over the table's record pages where its cursor
    // allows it (physical order, no BLOB column read): only the columns
    // read are taken from each record, and the records the filter refuses
    // stay where they are stored.  Otherwise step by step.
    void ForEachRow(const std::function<bool()>& each) override;
    int64_t RecordCount() override;
    TDIZRowSet& RowSet() override;
    std::vector<int32_t> StarColumns(const std::string& tableName) override;
    data::TDataSet* ResultDataset() override;
    TDIZTable* Table() const { return FTable; }
    void MarkUsed(int32_t column) override;
    // Nothing above needs the rows in a particular order (a subquery that
    // asks whether there is a row, or which values there are): a table
    // read in physical order is then read along the index an equality of
    // its conditions serves, so that its first match costs one step of the
    // index instead of a walk over the whole key range for the physically
    // first one.  The index is chosen at the first run and kept.
    void SetAnyOrder(bool value) { FAnyOrder = value; }
    // The index chosen for that ('' when none serves).
    const std::string& AnyOrderIndex() const { return FAnyOrderIndex; }
    // The runs of the tree differ only in the outer query's row (the kept
    // tree of a correlated subquery): a run with the same filter, cursor
    // and outer query keeps the filter bound from the run before and only
    // tells the cursor that its values changed.
    void SetOnlyOuterRowChanges(bool value) { FOnlyOuterRowChanges = value; }
    // The same for one run in which only the parameters' values changed,
    // where the filter takes parameters only as the operand of a
    // comparison with one of the table's columns that the search plan
    // checks again with each value (whether the column's key can hold it):
    // the plan is then made again only as far as the values and the
    // table's state since the last run require.
    void ParametersChangeForNextRun() override;
    // A live result shows the select list as the table's projection.
    bool ApplyProjectionToTable = true;

protected:
    void InternalGetFieldValue(TDIZVariant& value, int32_t columnNo) override;
    std::string PlanLine() override;

private:
    // The index of the filter's longest equality ('' when none).
    std::string IndexOfFilterEquality();
    // ForEachRow in one walk; false, with no row read, where the cursor
    // must be stepped.
    bool ReadRowsInOneWalk(const std::function<bool()>& each);

    TDIZTable* FTable;
    TDIZDatabase* FDatabase;
    bool FIsLocked = false;
    bool FOpened = false;
    bool FAnyOrder = false;
    bool FAnyOrderChosen = false;
    std::string FAnyOrderIndex;
    bool FOnlyOuterRowChanges = false;
    bool FParametersChangeOnly = false;
    // Whether the filter takes parameters only where its plan follows them
    // (FilterFollowsParameters), for the filter it was found for.
    bool FilterFollowsParameters();
    const TDIZExpression* FParametersCheckedFor = nullptr;
    bool FFilterFollowsParameters = false;
    // What the filter was bound to at the last run.
    struct TFilterBinding {
        TDIZExpression* Filter = nullptr;
        TDIZCursor* Cursor = nullptr;
        TDIZAO* ParentQueryAO = nullptr;
        TDIZCursor* ParentCursor = nullptr;
        bool operator==(const TFilterBinding&) const = default;
    };
    TFilterBinding FBinding;
    bool FBound = false;
    // Whether RowSet's rows may serve a later run while the table shows
    // the same contents (no filter, order or DISTINCT; no BLOB column; a
    // table with a content stamp): then stamp is the table's now.
    bool RowsCanBeKept(uint64_t& stamp);
    // What the kept rows (FKeptOutput) were read under.
    uint64_t FKeptStamp = 0;
    TDIZCursor* FKeptCursor = nullptr;
};

class TDIZAOJoin : public TDIZAOOperator {
public:
    // Key lists: pairwise equal columns (each item a [table.]column of either
    // side).  10331 / 10332 "Invalid field for join operation ...", 10334
    // "Both join fields are from the same table ...".
    TDIZAOJoin(std::unique_ptr<TDIZAOOperator> left, std::unique_ptr<TDIZAOOperator> right, TDIZJoinType joinType,
               bool isNatural, const TDIZFields& fieldList1, const TDIZFields& fieldList2,
               std::unique_ptr<TDIZExpression> joinCondition);
    bool IsOuterJoin() const override;
    void Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;
    TDIZJoinType JoinType() const { return FJoinType; }
    size_t KeyCount() const { return FFields1.size(); }

protected:
    void InternalGetFieldValue(TDIZVariant& value, int32_t columnNo) override;
    void ProduceRows() override;
    std::string PlanLine() override;
    void ForEachOwnExpression(const std::function<void(TDIZExpression&)>& visit) override;

private:
    bool JoinConditionHolds();
    // A join on keys through a hash of the right rows' keys, when the rows
    // of both operands are in memory and their keys can be hashed; false
    // (nothing emitted) otherwise.
    bool HashJoin();
    // A join on keys over a table as left operand: the left rows are read
    // one by one against the hashed right rows; false (nothing emitted)
    // when the right rows do not fit in memory or cannot be hashed.  Rows
    // that go to a sink end the reading where the sink wants no more: the
    // table is then stepped, not walked with ForEachRow, since the walk
    // reads a whole record page before it hands on that page's matches,
    // while a sink that wants one row (EXISTS, a scalar) ends the steps at
    // the first; a sink that takes every row has the table walked.
    bool StreamLeftPastHashedRight();
    // A join on keys whose sorted right rows do not fit in memory.
    void MergeJoin(TDIZRowSet& right);
    // One pass over the rows of a join without keys.
    void NestedLoopJoin();
    // An outer join's row without partner: the current left row with a
    // null right side, or right row with a null left side.
    void EmitLeftAlone();
    void EmitRightAlone(const TDIZVariant* row);
    TDIZJoinType FJoinType;
    std::vector<int32_t> FFields1, FFields2;  // operand columns of the keys
    std::unique_ptr<TDIZExpression> FJoinCondition;
};

class TDIZAOTableExpr : public TDIZAOOperator {
public:
    explicit TDIZAOTableExpr(std::unique_ptr<TDIZAOOperator> child);
    void Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;
};

class TDIZAOSQLTopRowCount : public TDIZAOOperator {
public:
    explicit TDIZAOSQLTopRowCount(std::unique_ptr<TDIZAOOperator> child);
    void Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;
};

class TDIZAOGroupBy : public TDIZAOOperator {
public:
    // 20245 "Invalid field for 'GROUP BY.' ..." for a group field that names
    // no column.
    TDIZAOGroupBy(std::unique_ptr<TDIZAOOperator> child, const std::vector<TDIZSelectListItem>& selectList,
                  const TDIZFields& groupByFields);
    ~TDIZAOGroupBy() override;
    // 20269 for an expression over fields outside the group, 10341 / 10342
    // for a plain column that is no group field.
    void SetResultFields(std::vector<TDIZSelectListItem>& selectList,
                         std::vector<std::unique_ptr<TDIZExpression>>& expressions, bool distinct) override;
    const std::string& GroupByFields() const { return FGroupByFields; }
    // An operand that is no table hands its rows to the groups as it makes
    // them (its row sink), where they can be hashed and their set functions
    // are kept for each group, so that its rows are not stored first.
    void Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;

protected:
    void ProduceRows() override;
    std::string PlanLine() override;

private:
    // The expressions that hold set functions: the computed columns and
    // the HAVING condition.
    std::vector<TDIZExpression*> Aggregates();
    // The operand's columns of the group fields.
    std::vector<int32_t> OperandKeys() const;
    // CanStreamGroups' verdict and the set function nodes of Aggregates(),
    // found at the first run (the trees do not change between runs).
    std::optional<bool> FStreamable;
    std::vector<TDIZExprNodeAggregated*> FAggregateNodes;
    // The groups of the rows handed over so far, each with its last row and
    // a state of every set function.
    struct TStreamedGroups;
    std::unique_ptr<TStreamedGroups> FStreamed;
    TDIZAO* FParentQueryAO = nullptr;
    TDIZCursor* FParentCursor = nullptr;
    // Whether the operand's rows can go to the groups as they are made:
    // every expression of the operand and of the set functions gives the
    // same values when evaluated again (the operand is run again, keeping
    // its rows, where the rows handed over cannot be grouped so).
    bool CanStreamGroups();
    // One row of the operand into its group; false (the operand need make
    // no more rows) when its key cannot be hashed or there are too many
    // groups.
    bool StreamRow(const TDIZVariant* row);
    // The groups handed over, in the order of their keys.
    void EmitStreamedGroups();
    // The groups through a hash of the operand's rows by the keys, when the
    // rows are in memory and the keys can be hashed; false (nothing
    // emitted) otherwise.
    bool HashGroups(const std::vector<int32_t>& operandKeys, const std::function<void()>& reset,
                    const std::function<void()>& feed);
    // The one group of a table operand whose rows all have the same keys
    // (a WHERE that fixes them: an invoice's positions grouped by its
    // number), fed as the rows are read, without keeping them; false at
    // the first row of another group (nothing emitted, the operand is read
    // again from its first row by the caller).
    bool StreamOneGroup(const std::vector<int32_t>& operandKeys, const std::function<void()>& reset,
                        const std::function<void()>& feed);
    std::vector<int32_t> FFields;
    std::string FGroupByFields;
};

class TDIZAOUnion : public TDIZAOOperator {
public:
    // Executes both operands at once; columns paired by position, by name
    // (corresponding) or by the names of fieldList (10337 for an empty one).
    TDIZAOUnion(std::unique_ptr<TDIZAOOperator> left, std::unique_ptr<TDIZAOOperator> right, TDIZUnionType unionType,
                TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool isCorresponding, bool distinct,
                const TDIZFields* fieldList);
    void Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;

protected:
    void InternalGetFieldValue(TDIZVariant& value, int32_t columnNo) override;
    void ProduceRows() override;
    std::string PlanLine() override;

private:
    // Compares the left operand's current row with a right row.
    int CompareLeftRight(const TDIZVariant* right);
    // INTERSECT (wanted) or EXCEPT through a hash of the right rows, when
    // the rows of both operands are in memory and can be hashed; false
    // (nothing emitted) otherwise.
    bool HashSetRows(bool wanted);
    TDIZUnionType FUnionType;
    bool FUnionAll;
    std::vector<int32_t> FFields1, FFields2;
    bool FShowLeft = true;
};

// Compares two rows' values as grouping, DISTINCT and set operations do:
// case-sensitive, a null equal to another null and lower than any value.
int CompareRowValues(const TDIZVariant& a, const TDIZVariant& b);

// The test the aggregates use to find a grouping operator (registered at
// start-up).
bool IsGroupingOperator(const TDIZAO* ao);

}  // namespace engine
