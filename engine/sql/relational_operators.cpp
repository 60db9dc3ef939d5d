/*
 * Runs SQL queries as a tree of relational operators that read tables, join, group, combine sets
 * and cut to TOP. Column links tie an operator's columns to those of its operands, and marking a
 * column as used passes down through them. Execute normally runs the operands first; ProduceRows
 * then makes rows, which EmitCurrentRow filters and computes and StoreRow sends to a row store, a
 * sink or the result table. Parents read operands by stepping or by setting a stored row as
 * current. Joins, grouping and DISTINCT have ways by hashing and by sorting. ResetForRerun
 * prepares the tree for another run.
 */
#include "engine/sql/relational_operators.h"

#include "engine/base/cursor.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/session.h"
#include "engine/base/unique_names.h"
#include "engine/base/value_compare.h"
#include "engine/components/command_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "engine/expression/expression.h"
#include "engine/expression/function_nodes.h"
#include "engine/expression/index_field_lists.h"
#include "engine/expression/scan_conditions.h"
#include "engine/sql/row_hash.h"
#include "engine/sql/subquery_node.h"
#include "engine/storage/local_cursor.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <numeric>

namespace engine {

using enum TDIZAdvancedFieldType;

namespace {

// Visits the nodes of an expression's tree (a subquery's own tree is none
// of them).
void VisitNodes(TDIZExprNode* node, const std::function<void(TDIZExprNode&)>& visit)
{
    // A null child, or the null root of an empty expression, ends the recursion here, so
    // CanStreamGroups can pass Root() without testing it first.
    if (node == nullptr)
        return;
    visit(*node);
    for (TDIZExprNode* child : node->Children)
        VisitNodes(child, visit);
}

// The node gives the same values when it is evaluated again over the same
// rows.
bool Repeatable(const TDIZExprNode& node)
{
    // Asked before a grouping lets its operand hand rows over while it runs: if that way is given
    // up, the operand runs again and must give the same rows. Row numbers, random numbers and the
    // clock would differ. A subquery node counts as not repeatable whatever it holds, since
    // VisitNodes does not look into its tree.
    switch (node.Operator) {
    case TDIZDataOperator::doROWNUM:
    case TDIZDataOperator::doRAND:
    case TDIZDataOperator::doSYSDATE:
    case TDIZDataOperator::doCURRENT_DATE:
    case TDIZDataOperator::doCURRENT_TIME:
        return false;
    default:
        return dynamic_cast<const TDIZExprNodeSubquery*>(&node) == nullptr;
    }
}

bool SameName(std::string_view a, std::string_view b)
{
    return rtl::AnsiSameText(a, b);
}

void SetNullValue(TDIZVariant& value)
{
    value.Clear(TDIZBaseFieldType::bftUnknown);
}

// The plain type of an autoincrement type (a copied value keeps its number).
TDIZAdvancedFieldType PlainType(TDIZAdvancedFieldType type)
{
    if (!IsAutoincAdvancedFieldType(type))
        return type;
    return BaseToAdvancedFieldType(AdvancedToBaseFieldType(type));
}

[[noreturn]] void RaiseFieldNo(int32_t code, int32_t fieldNo, int32_t count)
{
    throw EDIZException(code, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, count});
}

std::string ExprName()
{
    return MakeUniqueNameWithGUID("Expr");
}

// One key of an order in the three parallel lists of an index; string keys
// compare case-sensitively in SQL.
void AddOrderKey(rtl::TStrings& names, rtl::TStrings& directions, rtl::TStrings& cases, const std::string& name,
                 bool descending)
{
    names.Add(name);
    directions.Add(descending ? "DESC" : "ASC");
    cases.Add("CASE");
}

// The hash of a row's values in these columns of op; false when they cannot
// be hashed (see row_hash.h).  hasNull tells whether one of them is null.
bool HashKey(const TDIZAOOperator& op, const TDIZVariant* row, const std::vector<int32_t>& columns, TDIZKeyKinds& kinds,
             uint64_t& hash, bool& hasNull)
{
    // The columns are hashed in list order from one fixed start value. Rows of two operands are
    // therefore comparable when their column lists correspond position by position and both go
    // through the same kinds. After a false return neither hash nor hasNull is complete.
    hash = KeyHashSeed;
    hasNull = false;
    for (size_t k = 0; k < columns.size(); ++k) {
        const TDIZVariant& v = op.RowValue(row, columns[k]);
        hasNull = hasNull || v.IsNull();
        if (!kinds.Add(k, v, hash))
            return false;
    }
    return true;
}

// Two rows' hashed keys are equal.
bool SameKey(const TDIZAOOperator& a, const TDIZVariant* rowA, const std::vector<int32_t>& columnsA,
             const TDIZAOOperator& b, const TDIZVariant* rowB, const std::vector<int32_t>& columnsB)
{
    // The length of columnsA decides how many pairs are compared, so columnsB needs at least as
    // many entries. The key tables call this for rows whose hashes agree, because equal hashes
    // alone do not prove equal keys.
    for (size_t k = 0; k < columnsA.size(); ++k)
        if (!SameKeyValue(a.RowValue(rowA, columnsA[k]), b.RowValue(rowB, columnsB[k])))
            return false;
    return true;
}

// Adds every row of rows (read by number) to table by its key in these
// columns of op; false when a key cannot be hashed or the table would not
// fit the rows' budget beside them.  Rows with a null in their key stay out
// when skipNullKeys (the partners of a join).
bool BuildKeyTable(const TDIZAOOperator& op, TDIZRowSet& rows, const std::vector<int32_t>& columns, TDIZKeyKinds& kinds,
                   TDIZKeyTable& table, bool skipNullKeys)
{
    const int64_t count = rows.Count();
    for (int64_t r = 0; r < count; ++r) {
        // The memory is tested at rows 4095, 8191, 12287 and so on, so a table outgrowing the
        // budget is given up early, while a small input pays for the one test in the final return.
        if ((r & 4095) == 4095 && !rows.RandomAccess(table.MemoryBytes()))
            return false;
        const TDIZVariant* row = rows.RowAt(r);
        uint64_t hash = 0;
        bool hasNull = false;
        if (!HashKey(op, row, columns, kinds, hash, hasNull))
            return false;
        // The row has gone through HashKey already, so its other values still count for kinds. Its
        // number is left out of the table but not reused: the numbers stored stay positions in
        // rows, which lets an outer join find such a row as unmatched later.
        if (hasNull && skipNullKeys)
            continue;
        // The table is given the hash and the row's number but no key values. The rows must
        // therefore stay readable by number for as long as the table is searched.
        table.Add(hash, r, [&](int64_t first) { return SameKey(op, rows.RowAt(first), columns, op, row, columns); });
    }
    return rows.RandomAccess(table.MemoryBytes());
}

// The hashes of the keys of all rows of an operand held in memory; false
// when one cannot be hashed.
bool HashKeys(const TDIZAOOperator& op, const TDIZRowSet& rows, const std::vector<int32_t>& columns,
              TDIZKeyKinds& kinds, std::vector<uint64_t>& hashes, std::vector<bool>& hasNull)
{
    const auto count = static_cast<size_t>(rows.Count());
    hashes.resize(count);
    hasNull.resize(count);
    for (size_t r = 0; r < count; ++r) {
        // An element of a vector of bool is a proxy object and cannot bind to the bool reference
        // HashKey takes, hence the local variable.
        bool null = false;
        if (!HashKey(op, rows.RowAt(static_cast<int64_t>(r)), columns, kinds, hashes[r], null))
            return false;
        hasNull[r] = null;
    }
    return true;
}

}  // namespace

// The order shared by sorting, merging, binary search and DISTINCT. Two nulls compare equal and a
// null on the left gives -1, so nulls come first in an ascending sort. Callers that must not match
// nulls, such as the joins, have to test for them separately.
int CompareRowValues(const TDIZVariant& a, const TDIZVariant& b)
{
    if (!a.IsNull() && !b.IsNull()) {
        // Numbers of the same kind need no conversion.
        const TDIZBaseFieldType ta = a.DataType(), tb = b.DataType();
        // Integers of different widths are brought to 64 bits and compared there. They are not
        // subtracted, because the difference of two large values could overflow.
        if (IsIntegerCompareType(ta) && IsIntegerCompareType(tb)) {
            const int64_t x = RawIntegerValue(a), y = RawIntegerValue(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        if (ta == TDIZBaseFieldType::bftDouble && tb == TDIZBaseFieldType::bftDouble && a.DataSize() >= 8 &&
            b.DataSize() >= 8) {
            double x = 0, y = 0;
            std::memcpy(&x, a.pData(), sizeof x);
            std::memcpy(&y, b.pData(), sizeof y);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        // Texts of the same characters are equal in every collation (a
        // record's field and a stored row's value hold them in buffers of
        // different sizes); others are ordered by it.
        if (ta == tb && (ta == TDIZBaseFieldType::bftVarchar || ta == TDIZBaseFieldType::bftChar) &&
            SameNarrowTexts(a.pData(), std::max(a.DataSize(), 0), b.pData(), std::max(b.DataSize(), 0), -1))
            return 0;
    }
    switch (a.Compare(b, false, false, false)) {
    case TDIZCompareResult::cmprEqual:
    case TDIZCompareResult::cmprBothNull:
        return 0;
    case TDIZCompareResult::cmprLower:
    case TDIZCompareResult::cmprLeftNull:
        return -1;
    default:
        return 1;
    }
}

// A null ao gives false, since dynamic_cast of a null pointer yields null.
bool IsGroupingOperator(const TDIZAO* ao)
{
    auto* op = dynamic_cast<const TDIZAOOperator*>(ao);
    return op != nullptr && op->IsAOGroupBy();
}

// ---------------------------------------------------------------------------
// Base

TDIZAOOperator::TDIZAOOperator(std::unique_ptr<TDIZAOOperator> left, std::unique_ptr<TDIZAOOperator> right,
                               std::string tableName, std::string tableAlias)
    : FLeftAO(std::move(left)), FRightAO(std::move(right)), FTableName(std::move(tableName)),
      FTableAlias(std::move(tableAlias))
{
    // The right operand is visited last, so its session name wins where both operands have one. A
    // ban on temporary files in either operand also holds for this operator.
    for (TDIZAOOperator* operand : {FLeftAO.get(), FRightAO.get()}) {
        if (operand == nullptr)
            continue;
        if (!operand->FSessionName.empty())
            FSessionName = operand->FSessionName;
        FDisableTempFiles = FDisableTempFiles || operand->FDisableTempFiles;
    }
}

TDIZAOOperator::~TDIZAOOperator()
{
    // Expressions of the links may read the operands: they go first.
    FLinks.clear();
    FFilterExpr.reset();
    DropResultTable();
    FreeRetiredResults(true);
}

namespace {

// Closes a result table and deletes it when it is a TEMP one; the cursors
// over it go first.
void FreeResultTable(std::unique_ptr<TDIZCursor>& reader, std::unique_ptr<TDIZTable>& table)
{
    try {
        reader.reset();
    } catch (...) {  // swallowed: the table goes all the same
    }
    if (!table)
        return;
    // Closing and deleting share one block: if Close raises, the delete is not tried, but the
    // table object is still released below.
    try {
        table->Close();
        if (table->Temporary())
            table->DeleteTable();
    } catch (...) {  // swallowed: the temporary engine forgets an undeletable result with the session
    }
    table.reset();
}

}  // namespace

// Puts the bookkeeping back to the state before a result table exists. FAppendCursor points to the
// table's own cursor, so it is cleared before the table is freed. After RetireResultTable the two
// pointers are empty, and what remains to do here is resetting the flags.
void TDIZAOOperator::DropResultTable()
{
    FReuseResultTable = false;
    FOwnCursorShown = true;
    FResultColumns.clear();
    FAppendCursor = nullptr;
    FreeResultTable(FResultReader, FResultTable);
}

// A cursor counts as shown when a dataset other than the result table itself currently has it as
// its handle. The comparison with Handle() rules out a dataset that has meanwhile moved on to
// another cursor although this one still names it.
bool TDIZAOOperator::CursorShown(TDIZCursor* cursor, TDIZTable* table)
{
    if (cursor == nullptr || cursor->Dataset == nullptr || cursor->Dataset == table)
        return false;
    auto* dataset = dynamic_cast<TDIZDataSet*>(cursor->Dataset);
    return dataset != nullptr && dataset->Handle() == cursor;
}

// Sets aside a result that a dataset still displays, so that the next run can build a new table
// without pulling the old rows away. FreeRetiredResults frees it once it is no longer shown, or at
// destruction.
void TDIZAOOperator::RetireResultTable()
{
    FRetiredResults.push_back({std::move(FResultReader), std::move(FResultTable)});
    DropResultTable();
}

void TDIZAOOperator::FreeRetiredResults(bool all)
{
    // The loop runs from the end, so erasing an entry does not shift those still to be visited. A
    // result with a reader was displayed through it, one without through the table's own cursor,
    // and that is the cursor to test.
    for (size_t i = FRetiredResults.size(); i-- > 0;) {
        TRetiredResult& retired = FRetiredResults[i];
        TDIZCursor* shown = retired.Reader ? retired.Reader.get() : retired.Table->Handle();
        if (!all && CursorShown(shown, retired.Table.get()))
            continue;
        FreeResultTable(retired.Reader, retired.Table);
        FRetiredResults.erase(FRetiredResults.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Returns the whole subtree to its state before Execute while keeping links, filter and order. The
// operands are told not to reuse a result table; reuseResult concerns this operator's table alone.
void TDIZAOOperator::ResetForRerun(bool reuseResult)
{
    for (TDIZAOOperator* operand : {FLeftAO.get(), FRightAO.get()})
        if (operand != nullptr)
            operand->ResetForRerun(false);
    FreeRetiredResults(false);
    // The result table has three ways from here. One still displayed is retired. An undisplayed
    // temporary one without target, index or stored order columns hidden by a projection is kept
    // to be refilled. Anything else is dropped.
    if (FResultTable && CursorShown(ResultCursor(), FResultTable.get()))
        RetireResultTable();
    else if (reuseResult && FResultTable && FResultTable->Temporary() && !FHasTarget && FResultIndexName.empty() &&
             FStored.size() == FResultColumnCount)
        FReuseResultTable = true;
    else
        DropResultTable();
    // After a run into a sink the output is an empty store. It is put aside with its cursor before
    // DropOutput, so that Materialise can take it up again instead of building another one.
    if (FRowsWentToSink && FOutput && FOutputCursor) {
        FSunkOutput = std::move(FOutput);
        FSunkOutputCursor = std::move(FOutputCursor);
    }
    DropOutput();
    FCurrent = nullptr;
    FAtEnd = true;
    FRowGiven = false;
    FMaterialized = false;
    FStreaming = false;
    FRowsWentToSink = false;
    FOperandsExecuted = false;
    // ApplyTop sets FTopRowCount to -1 once it has cut the rows, so the limit has to be restored
    // here or the next run would return them uncut.
    FTopRowCount = FTopRowCountAsSet;
    FLeftAONull = FRightAONull = false;
}

void TDIZAOOperator::ParametersChangeForNextRun()
{
    for (TDIZAOOperator* operand : {FLeftAO.get(), FRightAO.get()})
        if (operand != nullptr)
            operand->ParametersChangeForNextRun();
}

void TDIZAOOperator::ForEachExpression(const std::function<void(TDIZExpression&)>& visit)
{
    for (TDIZAOOperator* operand : {FLeftAO.get(), FRightAO.get()})
        if (operand != nullptr)
            operand->ForEachExpression(visit);
    for (TDIZFieldLink& link : FLinks)
        if (link.Expr)
            visit(*link.Expr);
    if (FFilterExpr)
        visit(*FFilterExpr);
    ForEachOwnExpression(visit);
}

// Finds a field by name, or * for the whole star, and returns the number of matches. Their column
// numbers go into columns without repeats, but a column already listed is still counted. Operand
// columns are found by asking the operand and mapping its answer back through the links; the rest
// are compared by name here.
int32_t TDIZAOOperator::FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                                    std::vector<int32_t>& columns, bool unhideChildrenOnly, bool scanOnlyVisibleFields)
{
    if (FIsAOTable && !tableName.empty() && !QualifierNamesTable(tableName, FTableName, FTableAlias))
        return 0;
    int32_t count = 0;
    // Taking a column also marks it as used, here and down to the table it comes from. A lookup
    // therefore has a lasting effect: even with unhide false, the column gets a slot in the stored
    // rows.
    auto take = [&](int32_t i) {
        if (std::find(columns.begin(), columns.end(), i) == columns.end())
            columns.push_back(i);
        ++count;
        if (unhide && !unhideChildrenOnly && !(fieldName == "*" && FIsAOGroupBy))
            FLinks[static_cast<size_t>(i)].IsHidden = false;
        MarkUsed(i);
    };
    if (fieldName == "*") {
        for (int32_t i : StarColumns(tableName))
            take(i);
        return count;
    }
    for (int32_t side : {1, 2}) {
        TDIZAOOperator* operand = Operand(side);
        if (operand == nullptr)
            continue;
        std::vector<int32_t> found;
        // The operand is searched with its hidden columns included. Whether a match may count is
        // decided below by this operator's own link, which can be hidden where the operand's is
        // not.
        operand->FieldExists(fieldName, tableName, unhide, found, false, false);
        for (int32_t i = 0; i < FieldCount(); ++i) {
            const TDIZFieldLink& link = FLinks[static_cast<size_t>(i)];
            if (link.Side != side || std::find(found.begin(), found.end(), link.FieldNo) == found.end())
                continue;
            if (scanOnlyVisibleFields && link.IsHidden)
                continue;
            take(i);
        }
    }
    const bool tableMatches = tableName.empty() || QualifierNamesTable(tableName, FTableName, FTableAlias);
    if (tableMatches) {
        for (int32_t i = 0; i < FieldCount(); ++i) {
            const TDIZFieldLink& link = FLinks[static_cast<size_t>(i)];
            // Once the select list is set, a column from an operand may carry a pseudonym as its
            // DisplayName, which the operand does not know. These links are then compared by name
            // as well.
            if (link.Side != 0 && !FHasSetResultFields)
                continue;  // found through the operand above
            if (scanOnlyVisibleFields && link.IsHidden)
                continue;
            if (!SameName(link.FieldName, fieldName) && !SameName(link.DisplayName, fieldName))
                continue;
            if (std::find(columns.begin(), columns.end(), i) == columns.end())
                take(i);
            // The first own column with this name ends the search, so equal names at this level
            // add at most one match.
            break;
        }
    }
    return count;
}

// Used columns are the ones PrepareSlots gives a place in the stored row. The early return takes a
// set mark to mean that the path below is marked too, so code that sets Used directly, as the
// union does, has to mark the operand's column itself.
void TDIZAOOperator::MarkUsed(int32_t column)
{
    TDIZFieldLink& link = FLinks[static_cast<size_t>(column)];
    if (link.Used)
        return;
    link.Used = true;
    if (link.Side != 0)
        Operand(link.Side)->MarkUsed(link.FieldNo);
}

// With a select list set, the star is that list in its order. Without one it is the left operand's
// star followed by the right one's, given as this operator's column numbers; computed columns of
// this operator are not part of it then.
std::vector<int32_t> TDIZAOOperator::StarColumns(const std::string& tableName)
{
    std::vector<int32_t> out;
    if (FHasSetResultFields) {
        if (tableName.empty() || QualifierNamesTable(tableName, FTableName, FTableAlias))
            out = FResultFieldsOrder;
        return out;
    }
    for (int32_t side : {1, 2}) {
        TDIZAOOperator* operand = Operand(side);
        if (operand == nullptr)
            continue;
        const std::vector<int32_t> inner = operand->StarColumns(tableName);
        for (int32_t i = 0; i < FieldCount(); ++i) {
            const TDIZFieldLink& link = FLinks[static_cast<size_t>(i)];
            if (link.Side == side && std::find(inner.begin(), inner.end(), link.FieldNo) != inner.end())
                out.push_back(i);
        }
    }
    return out;
}

std::vector<int32_t> TDIZAOOperator::ResultColumns()
{
    if (FHasSetResultFields)
        return FResultFieldsOrder;
    return StarColumns("");
}

std::string TDIZAOOperator::GetFieldNameByColumnNo(int32_t columnNo)
{
    if (columnNo < 0 || columnNo >= FieldCount())
        RaiseFieldNo(ec::GetFieldNameByColumnNoInvalidFieldNumber, columnNo, FieldCount());
    return FLinks[static_cast<size_t>(columnNo)].FieldName;
}

std::string TDIZAOOperator::GetFieldNameByVisibleNumber(int32_t visibleNo)
{
    const std::vector<int32_t> columns = ResultColumns();
    // visibleNo counts from 0, while ORDER BY positions count from 1, so the message adds one:
    // visibleNo 4 is reported as field 5.
    if (visibleNo < 0 || visibleNo >= static_cast<int32_t>(columns.size()))
        throw EDIZException(ec::GetFieldNameByVisibleNumberInvalidFieldNumber,
                            "Invalid field number in ORDER BY clause: %d", {visibleNo + 1});
    const TDIZFieldLink& link = FLinks[static_cast<size_t>(columns[static_cast<size_t>(visibleNo)])];
    return link.DisplayName.empty() ? link.FieldName : link.DisplayName;
}

TDIZAdvancedFieldType TDIZAOOperator::GetFieldType(int32_t columnNo)
{
    if (columnNo < 0 || columnNo >= FieldCount())
        RaiseFieldNo(ec::GetFieldTypeInvalidFieldNumber, columnNo, FieldCount());
    return FLinks[static_cast<size_t>(columnNo)].FieldType;
}

int32_t TDIZAOOperator::GetFieldSize(int32_t columnNo)
{
    if (columnNo < 0 || columnNo >= FieldCount())
        RaiseFieldNo(ec::GetFieldSizeInvalidFieldNumber, columnNo, FieldCount());
    return FLinks[static_cast<size_t>(columnNo)].FieldSize;
}

int32_t TDIZAOOperator::GetFieldPrecision(int32_t columnNo)
{
    if (columnNo < 0 || columnNo >= FieldCount())
        RaiseFieldNo(ec::GetFieldPrecisionInvalidFieldNumber, columnNo, FieldCount());
    return FLinks[static_cast<size_t>(columnNo)].FieldPrecision;
}

// Has two sources. With a stored output, or a row set from outside, the value comes from the row
// FCurrent points to, and a missing row reads as null. Otherwise it is worked out at once from the
// operands' current rows by InternalGetFieldValue.
void TDIZAOOperator::GetFieldValue(TDIZVariant& value, int32_t columnNo, bool, bool)
{
    if (columnNo < 0 || columnNo >= FieldCount())
        RaiseFieldNo(ec::GetFieldValueInvalidFieldNumber, columnNo, FieldCount());
    if (FMaterialized || FRowGiven) {
        if (FCurrent == nullptr) {
            SetNullValue(value);
            return;
        }
        // A transient row is one whose memory the table walk refills for the next record. Its
        // values are assigned with true, as StreamRow does for values that have to outlive their
        // row.
        value.Assign(Cell(FCurrent, columnNo), FRowGiven && FCurrentTransient);
        return;
    }
    InternalGetFieldValue(value, columnNo);
}

void TDIZAOOperator::InternalGetFieldValue(TDIZVariant& value, int32_t columnNo)
{
    TDIZFieldLink& link = FLinks[static_cast<size_t>(columnNo)];
    if (link.IsExpression) {
        TDIZVariant* v = link.Expr ? link.Expr->GetValue(true) : nullptr;
        if (v == nullptr)
            SetNullValue(value);
        else
            value.Assign(*v, false);
        return;
    }
    if (link.Side == 0)
        throw EDIZException(ec::InternalGetFieldValueInvalidFieldLink,
                            "Invalid field link: table name = %s, FieldNo = %d", {FTableName, columnNo});
    // For the missing side of an outer join the operand is not asked at all, since its current row
    // may still be the last partner that was tried.
    if ((link.Side == 1 && FLeftAONull) || (link.Side == 2 && FRightAONull)) {
        SetNullValue(value);
        return;
    }
    Operand(link.Side)->GetFieldValue(value, link.FieldNo, false, true);
}

// A second filter does not replace the first: its nodes are moved into the existing expression. A
// null filter changes nothing, so a filter once set cannot be taken away through here.
void TDIZAOOperator::SetFilter(std::unique_ptr<TDIZExpression> filter)
{
    if (!filter)
        return;
    if (FFilterExpr)
        FFilterExpr->AddAndMoveNodesFromExpression(*filter);
    else
        FFilterExpr = std::move(filter);
}

// Adds a column standing for the operand's column and returns its number here. The name is the
// operand's display name once a select list has been set on it, otherwise its field name. The new
// link is not marked as used; callers that need the value do that themselves.
int32_t TDIZAOOperator::AddFieldLinkFrom(TDIZAOOperator& operand, int32_t side, int32_t column)
{
    const TDIZFieldLink& source = operand.FLinks[static_cast<size_t>(column)];
    TDIZFieldLink link;
    link.FieldName = operand.FHasSetResultFields && !source.DisplayName.empty() ? source.DisplayName : source.FieldName;
    link.FieldType = source.FieldType;
    link.FieldSize = source.FieldSize;
    link.FieldPrecision = source.FieldPrecision;
    link.IsHidden = source.IsHidden;
    link.Side = side;
    link.FieldNo = column;
    FLinks.push_back(std::move(link));
    return FieldCount() - 1;
}

int32_t TDIZAOOperator::AddFieldLinkFromLeft(int32_t column, bool skipHidden)
{
    // A negative result tells the caller that the column was hidden in the operand's select list
    // and got no link.
    if (skipHidden && FLeftAO->FHasSetResultFields && FLeftAO->FLinks[static_cast<size_t>(column)].IsHidden)
        return -1;
    return AddFieldLinkFrom(*FLeftAO, 1, column);
}

// Makes the field names of this operator differ from each other, ignoring case, and gives unnamed
// columns a generated name first. Hidden columns are renamed in a pass of their own before the
// general one.
void TDIZAOOperator::MakeUniqueFieldNames()
{
    for (size_t i = 0; i < FLinks.size(); ++i)
        if (FLinks[i].FieldName.empty())
            FLinks[i].FieldName = ExprName();
    auto rename = [&](size_t i) {
        std::string name = FLinks[i].FieldName;
        int next = 1;
        auto taken = [&](const std::string& candidate) {
            for (size_t j = 0; j < i; ++j)
                if (rtl::UpperCase(FLinks[j].FieldName) == rtl::UpperCase(candidate))
                    return true;
            return false;
        };
        // ID, ID_1, ID_12, ID_123: each further clash appends the next digit.
        bool first = true;
        while (taken(name)) {
            name += first ? std::string("_1") : std::to_string(++next);
            first = false;
        }
        FLinks[i].FieldName = name;
    };
    for (size_t i = 0; i < FLinks.size(); ++i)
        if (FLinks[i].IsHidden)
            rename(i);
    // Each name is tested against those before it, so after step i the first i + 1 names differ.
    // With the visible columns ID, id, ID_1 the second becomes id_1, and the third, now clashing
    // with it, becomes ID_1_1.
    for (size_t i = 1; i < FLinks.size(); ++i)
        rename(i);
}

// Turns the select list into result columns. Plain items are looked up, unhidden and marked as
// used; expressions become new links at the end of FLinks. FResultFieldsOrder keeps the order of
// the list, since the links stay in the order they were added. An empty list selects the star.
void TDIZAOOperator::SetResultFields(std::vector<TDIZSelectListItem>& selectList,
                                     std::vector<std::unique_ptr<TDIZExpression>>& expressions, bool distinct)
{
    FResultFieldsOrder.clear();
    if (selectList.empty()) {
        std::vector<int32_t> columns;
        FieldExists("*", "", true, columns, false, false);
        FResultFieldsOrder = columns;
    }
    for (size_t n = 0; n < selectList.size(); ++n) {
        TDIZSelectListItem& item = selectList[n];
        std::unique_ptr<TDIZExpression>* expr = n < expressions.size() ? &expressions[n] : nullptr;
        if (item.IsExpression) {
            // An entry without an expression, or one that has been moved into a link already, adds
            // no column.
            if (expr == nullptr || !*expr)
                continue;
            const bool aggregated = (*expr)->IsAggregated();
            if (aggregated && !FIsAOGroupBy)
                continue;  // left for the grouping operator above
            TDIZFieldLink link;
            link.FieldName = item.Pseudonym.empty() ? ExprName() : item.Pseudonym;
            link.DisplayName = link.FieldName;
            link.IsExpression = true;
            link.IsAggregate = aggregated;
            link.IsHidden = false;
            link.Used = true;
            link.Expr = std::move(*expr);
            // The expression is bound to this operator before its type, size and precision are
            // asked, as these can depend on the columns it names.
            link.Expr->AssignAO(this, nullptr, nullptr);
            link.FieldType = link.Expr->GetDataType();
            link.FieldSize = link.Expr->GetDataSize();
            link.FieldPrecision = link.Expr->GetPrecision();
            FLinks.push_back(std::move(link));
            FResultFieldsOrder.push_back(FieldCount() - 1);
            if (!FIsAOGroupBy) {
                // The operators above find the computed column by its name.
                item.IsExpression = false;
                item.FieldName = FLinks.back().FieldName;
                item.TableName.clear();
            }
            continue;
        }
        const std::string name = item.AllFields ? std::string("*") : item.FieldName;
        std::vector<int32_t> columns;
        FieldExists(name, item.TableName, true, columns, false, false);
        if (columns.empty())
            throw EDIZException(ec::AOOperatorSetResultFieldsCannotFindField, "Cannot find field %s",
                                {item.TableName.empty() ? name : item.TableName + "." + name});
        // A plain name that several columns answer to takes the first one found. A star keeps its
        // whole list.
        if (name != "*")
            columns.resize(1);
        for (int32_t c : columns)
            FResultFieldsOrder.push_back(c);
        // A pseudonym is applied when the item stands for exactly one column, which includes a
        // star over a single column; on a longer star it has no effect.
        if (columns.size() == 1) {
            TDIZFieldLink& link = FLinks[static_cast<size_t>(columns.front())];
            if (!item.Pseudonym.empty())
                link.DisplayName = item.Pseudonym;
            else if (name != "*")
                link.DisplayName = item.FieldName;
        }
    }
    // Runs over the finished list once more, so that columns from a star also get a display name,
    // and so that the marks reach the operands that have to store these columns.
    for (int32_t c : FResultFieldsOrder) {
        TDIZFieldLink& link = FLinks[static_cast<size_t>(c)];
        if (link.DisplayName.empty())
            link.DisplayName = link.FieldName;
        link.IsHidden = false;
        MarkUsed(c);
    }
    FDistinct = distinct;
    FHasSetResultFields = true;
}

// The pairs hold a column number of this operator and whether it sorts descending. The columns are
// marked as used because the sort reads them from the stored rows, even when the select list
// leaves them out.
void TDIZAOOperator::SetOrder(std::vector<std::pair<int32_t, bool>> order)
{
    FOrder = std::move(order);
    for (const auto& [column, descending] : FOrder)
        MarkUsed(column);
}

// A negative count means no limit. Rows are numbered from 1, and a smaller first row is taken as
// 1. The count is kept twice because a run uses up FTopRowCount while FTopRowCountAsSet survives
// for the next one.
void TDIZAOOperator::SetTopRowCount(int64_t firstRowNo, int64_t topRowCount)
{
    FTopRowCount = FTopRowCountAsSet = topRowCount;
    FFirstRowNo = firstRowNo < 1 ? 1 : firstRowNo;
}

void TDIZAOOperator::SetTableAlias(const std::string& alias)
{
    FTableAlias = alias;
    if (FTableName.empty())
        FTableName = alias;
}

// Moves the operand's order up to this operator, so that the rows are sorted here and not below as
// well. An order already set here wins and the operand keeps its own. Constructors call this, and
// Execute calls it again for an order given to the operand in between.
void TDIZAOOperator::TakeOverOrderFromLeft()
{
    if (!FLeftAO || FLeftAO->FOrder.empty() || !FOrder.empty())
        return;
    std::vector<std::pair<int32_t, bool>> order;
    for (const auto& [column, descending] : FLeftAO->FOrder) {
        int32_t own = -1;
        for (int32_t i = 0; i < FieldCount() && own < 0; ++i)
            if (FLinks[static_cast<size_t>(i)].Side == 1 && FLinks[static_cast<size_t>(i)].FieldNo == column)
                own = i;
        // A sort column this operator has no link for gets one now. It is not entered in the list
        // of result columns.
        if (own < 0)
            own = AddFieldLinkFrom(*FLeftAO, 1, column);
        order.emplace_back(own, descending);
    }
    FLeftAO->FOrder.clear();
    SetOrder(std::move(order));
}

bool TDIZAOOperator::OpenTables()
{
    for (TDIZAOOperator* operand : {FLeftAO.get(), FRightAO.get()})
        if (operand != nullptr && !operand->OpenTables())
            return false;
    return true;
}

// Stops at the first table that cannot be locked. Tables locked before it stay locked, and
// UnlockTables can be called then, since a table that holds no lock reports success there.
bool TDIZAOOperator::LockTables()
{
    for (TDIZAOOperator* operand : {FLeftAO.get(), FRightAO.get()})
        if (operand != nullptr && !operand->LockTables())
            return false;
    return true;
}

bool TDIZAOOperator::UnlockTables()
{
    // Unlike locking, unlocking goes on after a failure, so that the remaining operands still get
    // their locks released; the failure is reported at the end.
    bool ok = true;
    for (TDIZAOOperator* operand : {FLeftAO.get(), FRightAO.get()})
        if (operand != nullptr && !operand->UnlockTables())
            ok = false;
    return ok;
}

void TDIZAOOperator::BindExpressions(TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    if (FFilterExpr && !FFilterExpr->IsEmpty())
        FFilterExpr->AssignAO(this, parentQueryAO, parentCursor);
}

// Runs the operands and then produces this operator's rows. An inner operator keeps them for its
// parent or hands them to its sink. The root writes them to the result table, directly where
// CanStreamResult allows it and otherwise from a finished row store. Operands already run, as by
// the union, are not run twice.
void TDIZAOOperator::Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    FIsRootAO = isRoot;
    BindExpressions(parentQueryAO, parentCursor);
    if (!FOperandsExecuted)
        for (TDIZAOOperator* operand : {FLeftAO.get(), FRightAO.get()})
            if (operand != nullptr)
                operand->Execute(false, parentQueryAO, parentCursor);
    FOperandsExecuted = true;
    if (isRoot && CanStreamResult()) {
        // The rows go straight into the result table; an order sorts them
        // on the way, so that they are appended in their order.
        PrepareSlots();
        // Must be known before CreateResultTable runs, which builds an index for the order when
        // the rows do not arrive sorted.
        FResultSorted = CanSortResult();
        std::unique_ptr<TDIZRowSorter> sorter;
        // The sorted rows go on into the result table, which holds them
        // again: the sort keeps half a store's budget in memory.
        if (FResultSorted)
            sorter = OrderSorter(RowSpillBudget() / 2);
        else
            CreateResultTable();
        {
            // StoreRow chooses the destination of a row by these two members, so they are set for
            // the duration of ProduceRows and cleared at scope exit, even when an expression
            // raises.
            FStreaming = true;
            FResultSorter = sorter.get();
            auto streamed = rtl::ScopeExit([this] {
                FStreaming = false;
                FResultSorter = nullptr;
            });
            ProduceRows();
        }
        if (sorter) {
            // At this point the sorter has the rows. The operands give theirs back before the
            // result table is created and filled, which keeps the two copies from lying in memory
            // together.
            ReleaseOperandRows();
            CreateResultTable();
            sorter->FinishInto([this](const TDIZVariant* row) { WriteResultRow(row); });
        }
        FinishResultTable();
        ReleaseOperandRows();
        return;
    }
    Materialise();
    if (isRoot)
        WriteResultTable();
}

// The way of operators with a single operand that add no row logic: one row out for each operand
// row that passes the filter. Join, grouping and set operations replace it. Returning false from
// the callback ends the reading early.
void TDIZAOOperator::ProduceRows()
{
    FLeftAO->ForEachRow([this] {
        EmitCurrentRow();
        return !FSinkSatisfied;  // not one step further
    });
}

// Makes one output row from the operands' current rows, so these and the null flags of a join have
// to be set beforehand. A row failing the filter is dropped here. FScratchRow is filled again for
// the next row, so a receiver must take over what it wants to keep before it returns.
void TDIZAOOperator::EmitCurrentRow()
{
    if (FFilterExpr && !FFilterExpr->IsEmpty() && !FFilterExpr->GetResult())
        return;
    // False just when the rows go to a sink that does not look at values. Copied columns are then
    // skipped and their slots keep whatever an earlier row left there. Computed columns are
    // evaluated all the same. Tagged and streamed rows are stored, so they are read in full.
    const bool plainColumnsRead = !(FSinking && !FSinkReadsValues && FTagSink == nullptr && !FStreaming);
    for (size_t i = 0; i < FLinks.size(); ++i) {
        const int32_t slot = FSlotOf[i];
        if (slot >= 0 && (plainColumnsRead || FLinks[i].IsExpression))
            InternalGetFieldValue(FScratchRow[static_cast<size_t>(slot)], static_cast<int32_t>(i));
    }
    // The merge ways need the rows sorted back before they count as output. The two tags follow
    // the values in slots FSlotCount and FSlotCount + 1, and the row reaches StoreRow later, after
    // that sort.
    if (FTagSink != nullptr) {
        for (size_t s = 0; s < FSlotCount; ++s)
            FTagSink->AddValue(FScratchRow[s]);
        FTagSink->AddInt64(FTag1);
        FTagSink->AddInt64(FTag2);
        FTagSink->EndRow();
        return;
    }
    StoreRow(FScratchRow.get());
}

// Sends a finished row to the first destination that applies: the root's sorter or result table,
// then the parent's sink, then this operator's own store. TOP and DISTINCT are looked at for the
// store alone, as the other two are not chosen when either is set.
void TDIZAOOperator::StoreRow(const TDIZVariant* row)
{
    if (FStreaming) {
        if (FResultSorter != nullptr)
            FResultSorter->AddRow(row);
        else
            WriteResultRow(row);
        return;
    }
    if (FSinking) {
        if (!FSinkSatisfied && !FRowSink(row))
            FSinkSatisfied = true;
        return;
    }
    if (FEmitLimit >= 0) {
        // The rows after the last one TOP keeps are not produced further.
        if (FEmitted >= FEmitLimit) {
            // A producer may deliver further rows before it notices FSinkSatisfied. They end here
            // without being stored.
            FSinkSatisfied = true;
            return;
        }
        if (++FEmitted >= FEmitLimit)
            FSinkSatisfied = true;
    }
    if (FEmitDistinct && IsRepeatedRow(row))
        return;
    for (size_t s = 0; s < FSlotCount; ++s)
        FEmit->AddValue(row[s]);
    FEmit->EndRow();
}

bool TDIZAOOperator::IsRepeatedRow(const TDIZVariant* row)
{
    TEmitDistinct& d = *FEmitDistinct;
    uint64_t hash = 0;
    bool hasNull = false;
    // A key that cannot be hashed, or too little memory, ends the early removal for the rest of
    // the run. Without FEmitDistinct the following rows are stored unchecked, and
    // RemoveRepeatedRows sees from its absence that the work is still to be done. d refers to the
    // object released here, so the return has to follow at once.
    if (!HashKey(*this, row, d.Columns, d.Kinds, hash, hasNull) || !FEmit->RandomAccess(d.Keys.MemoryBytes())) {
        // The rest is left to RemoveRepeatedRows, which keeps the same rows.
        FEmitDistinct.reset();
        return false;
    }
    const int64_t key = d.Keys.Find(
        hash, [&](int64_t first) { return SameKey(*this, FEmit->RowAt(first), d.Columns, *this, row, d.Columns); });
    if (key >= 0)
        return true;
    // Count() before the append is the number the row is about to get, so StoreRow must store it
    // directly after this call. The callback can say false outright, as Find has just shown that
    // the key is new.
    d.Keys.Add(hash, FEmit->Count(), [](int64_t) { return false; });
    return false;
}

// Writes one value per slot but does not end the row, so that a caller can append more, as
// SortedRows does with its row number. Values come from the current stored row where there is one
// and are computed otherwise.
void TDIZAOOperator::WriteCurrentRow(TDIZRowWriter& writer)
{
    if (FMaterialized || FRowGiven) {
        for (size_t s = 0; s < FSlotCount; ++s)
            writer.AddValue(FCurrent != nullptr ? FCurrent[s] : FNullValue);
        return;
    }
    if (!FScratchRow)
        FScratchRow = std::make_unique<TDIZVariant[]>(std::max<size_t>(FSlotCount, 1));
    for (size_t s = 0; s < FSlotCount; ++s) {
        GetFieldValue(FScratchRow[s], FColumnOfSlot[s], false, true);
        writer.AddValue(FScratchRow[s]);
    }
}

// Takes column numbers, not slots, and the first difference decides. A column without a slot reads
// as null in both rows and thus compares as equal, so the columns to compare must have been marked
// as used.
int TDIZAOOperator::CompareRows(const TDIZVariant* a, const TDIZVariant* b, const std::vector<int32_t>& columns) const
{
    for (int32_t c : columns) {
        const int r = CompareRowValues(Cell(a, c), Cell(b, c));
        if (r != 0)
            return r;
    }
    return 0;
}

namespace {

int64_t TagOf(const TDIZVariant& value)
{
    int64_t tag = 0;
    if (value.DataSize() >= int32_t(sizeof tag))
        std::memcpy(&tag, value.pData(), sizeof tag);
    return tag;
}

int CompareTags(int64_t a, int64_t b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// Writes the first count values of row.
void WriteValues(TDIZRowWriter& writer, const TDIZVariant* row, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        writer.AddValue(row[i]);
}

}  // namespace

// Returns a copy of this operator's rows sorted by these columns and leaves its own output alone.
// With tagged, one more slot after the values holds the row's number in the original order, from
// 0, by which the joins find their way back to that order.
std::unique_ptr<TDIZRowSet> TDIZAOOperator::SortedRows(const std::vector<int32_t>& columns, bool tagged)
{
    // A stored output was written with the present slots, so these must not be laid out anew while
    // it is in use.
    if (!FMaterialized)
        PrepareSlots();
    const size_t width = FSlotCount + (tagged ? 1 : 0);
    TDIZRowSorter sorter(
        width, [this, &columns](const TDIZVariant* a, const TDIZVariant* b) { return CompareRows(a, b, columns); },
        FDisableTempFiles);
    int64_t n = 0;
    ForEachRow([&] {
        WriteCurrentRow(sorter);
        if (tagged)
            sorter.AddInt64(n++);
        sorter.EndRow();
        return true;
    });
    return sorter.Finish();
}

void TDIZAOOperator::PrepareSlots()
{
    // A row holds the columns someone reads; the others read as null.
    // A rerun that reads the same columns keeps the slots and the scratch
    // row of the last run (each row writes every slot of it).
    if (FScratchRow && FSlotOf.size() == FLinks.size()) {
        size_t next = 0;
        bool same = true;
        for (size_t i = 0; same && i < FLinks.size(); ++i) {
            const bool held = FLinks[i].Used || FLinks[i].IsExpression;
            same = FSlotOf[i] == (held ? static_cast<int32_t>(next++) : -1);
        }
        if (same && next == FSlotCount)
            return;
    }
    // With three plain columns of which the first and the last are used, FSlotOf becomes 0, -1, 1,
    // FColumnOfSlot becomes 0, 2 and a row has two slots.
    FSlotOf.assign(FLinks.size(), -1);
    FColumnOfSlot.clear();
    FSlotCount = 0;
    for (size_t i = 0; i < FLinks.size(); ++i)
        if (FLinks[i].Used || FLinks[i].IsExpression) {
            FSlotOf[i] = static_cast<int32_t>(FSlotCount++);
            FColumnOfSlot.push_back(static_cast<int32_t>(i));
        }
    FScratchRow = std::make_unique<TDIZVariant[]>(std::max<size_t>(FSlotCount, 1));
}

// Switches reading over to the stored rows: with FMaterialized set, GetFieldValue no longer looks
// at the operands. The operator stands on its first row afterwards, or at its end when the store
// is empty.
void TDIZAOOperator::OpenOutput()
{
    FMaterialized = true;
    FRowGiven = false;
    FOutputCursor = FOutput->OpenCursor();
    FCurrent = FOutputCursor->Next();
    FAtEnd = FCurrent == nullptr;
}

void TDIZAOOperator::Materialise()
{
    FOutput.reset();
    FOutputCursor.reset();
    FCurrent = nullptr;
    FMaterialized = false;
    PrepareSlots();
    FRowsWentToSink = false;
    // Rows can be handed to the parent one by one as long as nothing here has to see them together
    // first. DISTINCT, an order or TOP rules that out, and the parent learns from RowsWentToSink
    // which way was taken.
    if (FRowSink && !FIsRootAO && !FDistinct && FOrder.empty() && FTopRowCount < 0) {
        {
            FSinking = true;
            FSinkSatisfied = false;
            auto sunk = rtl::ScopeExit([this] { FSinking = FSinkSatisfied = false; });
            ProduceRows();
        }
        FRowsWentToSink = true;
        ReleaseOperandRows();
        // The old empty store fits if a row still has as many slots. If the set of used columns
        // has grown or shrunk, a new one is built below.
        if (FSunkOutput && FSunkOutput->Width() == FSlotCount) {
            // The empty output of the run before, its cursor at the end.
            FOutput = std::move(FSunkOutput);
            FOutputCursor = std::move(FSunkOutputCursor);
            FMaterialized = true;
            FRowGiven = false;
            FCurrent = nullptr;
            FAtEnd = true;
            return;
        }
        FSunkOutput.reset();
        FSunkOutputCursor.reset();
        FOutput = std::make_unique<TDIZRowStore>(FSlotCount, FDisableTempFiles);
        OpenOutput();
        return;
    }
    FSunkOutput.reset();
    FSunkOutputCursor.reset();
    auto store = std::make_unique<TDIZRowStore>(FSlotCount, FDisableTempFiles);
    FEmitDistinct.reset();
    if (FDistinct)
        FEmitDistinct = std::make_unique<TEmitDistinct>(ResultColumns());
    {
        FEmit = store.get();
        // TOP can stop the production early when rows are kept in the order they come. With
        // DISTINCT or an order, the rows to keep are not known before the last one has been seen.
        if (FTopRowCount >= 0 && !FDistinct && FOrder.empty()) {
            // TOP 3 from row 5 gives skip 4 and a limit of 7: seven rows are stored, the seventh
            // ends the production, and ApplyTop drops the first four.
            const int64_t skip = std::max<int64_t>(FFirstRowNo, 1) - 1;
            // Where the sum would exceed the range of int64_t, the limit is left at -1, which
            // StoreRow takes as none.
            FEmitLimit = FTopRowCount > INT64_MAX - skip ? -1 : skip + FTopRowCount;
            FEmitted = 0;
        }
        auto noEmit = rtl::ScopeExit([this] {
            FEmit = nullptr;
            FEmitLimit = -1;
            FSinkSatisfied = false;
        });
        ProduceRows();
    }
    FOutput = std::move(store);
    // Removing repeats also applies the order, so SortRows is called separately just when there is
    // no DISTINCT. TOP comes last because it counts the rows that are left, in their final order.
    if (FDistinct)
        RemoveRepeatedRows();
    else if (!FOrder.empty())
        SortRows();
    if (FTopRowCount >= 0)
        ApplyTop();
    ReleaseOperandRows();
    OpenOutput();
}

// The cursor reads the store and goes first. A store marked as kept is moved to FKeptOutput, where
// RowSet of a table operator finds it in the next run, instead of being freed.
void TDIZAOOperator::DropOutput()
{
    FOutputCursor.reset();
    if (FOutputKept && FOutput)
        FKeptOutput = std::move(FOutput);
    FOutputKept = false;
    FOutput.reset();
}

void TDIZAOOperator::ReleaseOperandRows()
{
    // The operands' rows are in ours now.
    for (TDIZAOOperator* operand : {FLeftAO.get(), FRightAO.get()}) {
        if (operand != nullptr) {
            operand->DropOutput();
            operand->FCurrent = nullptr;
            operand->FAtEnd = true;
        }
    }
}

std::unique_ptr<TDIZRowSorter> TDIZAOOperator::OrderSorter(int64_t budget) const
{
    // The comparison reads FOrder and the slots of this operator at the time it is called. The
    // sorter must not outlive the operator, and neither may change until the sort is finished.
    auto sorter = std::make_unique<TDIZRowSorter>(
        FSlotCount,
        [this](const TDIZVariant* a, const TDIZVariant* b) {
            for (const auto& [column, descending] : FOrder) {
                // A descending column turns the sign, so nulls, which come first ascending, come
                // last there. For ORDER BY a DESC, b the values 5 and 3 of a compare as 1 and
                // return -1, putting 5 in front; b decides when a is equal.
                const int c = CompareRowValues(Cell(a, column), Cell(b, column));
                if (c != 0)
                    return descending ? -c : c;
            }
            return 0;
        },
        FDisableTempFiles, budget);
    // CompareRowValues orders numbers as the sorter's keys do.
    if (!FOrder.empty()) {
        const auto [column, descending] = FOrder.front();
        if (const int32_t slot = FSlotOf[static_cast<size_t>(column)]; slot >= 0)
            sorter->SetLeadingSlot(static_cast<size_t>(slot), descending, FOrder.size() == 1);
    }
    return sorter;
}

void TDIZAOOperator::SortRows()
{
    std::unique_ptr<TDIZRowSorter> sorter = OrderSorter();
    auto cursor = FOutput->OpenCursor();
    while (const TDIZVariant* row = cursor->Next())
        sorter->AddRow(row);
    // The cursor still reads the store that the next statement replaces, so it is released before.
    cursor.reset();
    FOutput = sorter->Finish();
}

void TDIZAOOperator::RemoveRepeatedRows()
{
    // Of equal rows the first stays, and the rows stay in their order (or
    // take the ORDER BY, equal keys in their order): sorted by the result
    // columns with their numbers, the first of each run is kept, and the
    // kept rows are sorted back by number (or by the order and number).
    if (FEmitDistinct) {
        // Only the first of equal rows was stored.
        FEmitDistinct.reset();
        if (!FOrder.empty())
            SortRows();
        return;
    }
    const std::vector<int32_t> columns = ResultColumns();
    if (RemoveRepeatedRowsByHash(columns))
        return;
    const size_t tag = FSlotCount;
    // For the rows B, A, B without an order the numbers are 0, 1, 2. Sorted by value they are A1,
    // B0, B2; B2 is dropped as a repeat, and sorting back by number gives B, A. The comparison
    // leaves the number out and relies on the sorter keeping equal rows in the order they were
    // added.
    TDIZRowSorter byValue(
        FSlotCount + 1, [&](const TDIZVariant* a, const TDIZVariant* b) { return CompareRows(a, b, columns); },
        FDisableTempFiles);
    {
        auto cursor = FOutput->OpenCursor();
        int64_t n = 0;
        while (const TDIZVariant* row = cursor->Next()) {
            WriteValues(byValue, row, FSlotCount);
            byValue.AddInt64(n++);
            byValue.EndRow();
        }
    }
    FOutput.reset();
    std::unique_ptr<TDIZRowSet> sorted = byValue.Finish();
    TDIZRowSorter back(
        FSlotCount + 1,
        [&](const TDIZVariant* a, const TDIZVariant* b) {
            for (const auto& [column, descending] : FOrder) {
                const int c = CompareRowValues(Cell(a, column), Cell(b, column));
                if (c != 0)
                    return descending ? -c : c;
            }
            return CompareTags(TagOf(a[tag]), TagOf(b[tag]));
        },
        FDisableTempFiles);
    {
        auto cursor = sorted->OpenCursor();
        const TDIZVariant* previous = nullptr;
        while (const TDIZVariant* row = cursor->Next()) {
            // Equal rows are neighbours now, so comparing with the row directly before is enough.
            // The row fetched last must stay readable while the cursor moves one further.
            if (previous == nullptr || CompareRows(previous, row, columns) != 0)
                back.AddRow(row);
            previous = row;
        }
    }
    sorted.reset();
    // These rows are one slot wider than FSlotCount, with the row number still behind the values.
    FOutput = back.Finish();
}

// Tries to remove the repeats with a key table. FOutput is replaced only after the whole table has
// been built, so on false the rows are untouched and the way by sorting can start from them.
bool TDIZAOOperator::RemoveRepeatedRowsByHash(const std::vector<int32_t>& columns)
{
    TDIZRowSet& rows = *FOutput;
    if (!rows.RandomAccess())
        return false;
    TDIZKeyKinds kinds(columns.size());
    TDIZKeyTable seen(static_cast<size_t>(rows.Count()), false);
    if (!BuildKeyTable(*this, rows, columns, kinds, seen, false))
        return false;
    // The first row of each key, in their order.
    if (FOrder.empty()) {
        auto store = std::make_unique<TDIZRowStore>(FSlotCount, FDisableTempFiles);
        for (size_t k = 0; k < seen.KeyCount(); ++k)
            store->AddRow(rows.RowAt(seen.FirstRow(k)));
        FOutput = std::move(store);
        return true;
    }
    // The kept rows in their order, stably sorted by the order.
    std::unique_ptr<TDIZRowSorter> sorter = OrderSorter();
    for (size_t k = 0; k < seen.KeyCount(); ++k)
        sorter->AddRow(rows.RowAt(seen.FirstRow(k)));
    FOutput = sorter->Finish();
    return true;
}

void TDIZAOOperator::ApplyTop()
{
    const int64_t skip = std::max<int64_t>(FFirstRowNo, 1) - 1;
    // The width is taken from the output and not from FSlotCount, because RemoveRepeatedRows may
    // have left a row number behind the values.
    auto store = std::make_unique<TDIZRowStore>(FOutput->Width(), FDisableTempFiles);
    auto cursor = FOutput->OpenCursor();
    int64_t n = 0;
    while (const TDIZVariant* row = cursor->Next()) {
        // For TOP 3 from row 5, skip is 4: the rows counted 0 to 3 are passed over, 4 to 6 are
        // kept, and the loop ends at 7. A count of 0 keeps nothing, and a first row beyond the end
        // gives an empty store.
        if (n >= skip + FTopRowCount)
            break;
        if (n++ >= skip)
            store->AddRow(row);
    }
    cursor.reset();
    FOutput = std::move(store);
    // Marks the cut as done. ResetForRerun puts the count back before another run.
    FTopRowCount = -1;
}

// Rows can go straight into the result table when no step has to see them together and the column
// sizes are known beforehand. In the other cases the root stores them first, and CreateResultTable
// can then measure the longest texts.
bool TDIZAOOperator::CanStreamResult()
{
    if (FDistinct || FTopRowCount >= 0)
        return false;
    for (int32_t c : ResultColumns()) {
        const TDIZFieldLink& link = FLinks[static_cast<size_t>(c)];
        const TDIZAdvancedFieldType type = link.FieldType;
        // A computed text's length is known only from its values.
        if (type == aftUnknown || ((IsStringAdvancedFieldType(type) || type == aftBytes || type == aftVarBytes) &&
                                   (link.IsExpression || link.FieldSize <= 0)))
            return false;
    }
    return true;
}

bool TDIZAOOperator::CanSortResult() const
{
    // The rows are sorted as the index of the result table would order the
    // stored values: true for values of the column's own type.  Columns of
    // no known type (stored as text) and BLOBs keep the index.
    if (FOrder.empty())
        return false;
    for (const auto& [column, descending] : FOrder) {
        const TDIZAdvancedFieldType type = FLinks[static_cast<size_t>(column)].FieldType;
        if (type == aftUnknown || IsBlobAdvancedFieldType(type))
            return false;
    }
    return true;
}

// Creates and opens the temporary table for the root's rows, or empties the one of the last run
// when its columns fit. FStored lists which column goes into which table field and FStoredNames
// their names. FResultSorted must have been set before, and FinishResultTable has to follow once
// the rows are written.
void TDIZAOOperator::CreateResultTable()
{
    const std::vector<int32_t> columns = ResultColumns();
    FResultColumnCount = columns.size();
    // Rows written in their order need no index.  Otherwise the ORDER BY
    // becomes an index of the table, and its columns that are no result
    // columns are stored too, hidden by a projection.
    FStored = columns;
    if (!FResultSorted)
        for (const auto& [column, descending] : FOrder)
            if (std::find(FStored.begin(), FStored.end(), column) == FStored.end())
                FStored.push_back(column);

    FStoredNames.clear();
    std::vector<TResultColumn> resultColumns;
    // The number is put behind the original name each time: a second Name becomes Name_1 and a
    // third Name_2. Case is ignored, as the names become fields of one table.
    auto unique = [&](std::string candidate) {
        std::string base = candidate;
        for (int n = 1;; ++n) {
            bool clash = false;
            for (const std::string& taken : FStoredNames)
                clash = clash || rtl::SameText(taken, candidate);
            if (!clash)
                return candidate;
            candidate = base + "_" + std::to_string(n);
        }
    };
    for (int32_t c : FStored) {
        const TDIZFieldLink& link = FLinks[static_cast<size_t>(c)];
        std::string fieldName = unique(link.DisplayName.empty() ? link.FieldName : link.DisplayName);
        FStoredNames.push_back(fieldName);
        TDIZAdvancedFieldType type = PlainType(link.FieldType);
        int32_t size = link.FieldSize;
        if (IsStringAdvancedFieldType(type) || type == aftBytes || type == aftVarBytes) {
            // Computed texts may be longer than their declared size: the
            // column takes the longest value.
            if (FOutput) {
                // There is no stored output to measure when the rows are streamed. CanStreamResult
                // has then refused computed texts, and texts without a size, among the result
                // columns.
                auto cursor = FOutput->OpenCursor();
                while (const TDIZVariant* row = cursor->Next()) {
                    const TDIZVariant& v = Cell(row, c);
                    if (!v.IsNull() && v.IsStringDataType())
                        size = std::max<int32_t>(size, static_cast<int32_t>(v.AsAnsiString().size()));
                }
            }
            size = std::max(size, 1);
        }
        // A column whose type is not known is stored as text, with room for at least one
        // character.
        if (type == aftUnknown)
            type = aftString, size = std::max(size, 1);
        resultColumns.push_back({fieldName, type, size});
    }
    const bool indexed = !FOrder.empty() && !FResultSorted;
    if (FReuseResultTable) {
        // The table of the last run takes the rows when it has these columns.
        if (!indexed && resultColumns == FResultColumns) {
            // Name, type and size of the columns have to agree. A longer computed text than in the
            // last run changes the size and leads to a new table.
            EmptyResultTableForRerun();
            PrepareDirectAppend();
            return;
        }
        DropResultTable();
    }

    auto table = std::make_unique<TDIZTable>(nullptr);
    table->SetSessionName(FSessionName);
    table->SetTemporary(true);
    table->SetDisableTempFiles(FDisableTempFiles);
    std::string name;
    do {
        name = MakeUniqueNameWithGUID(TemporaryTablePrefix);
        table->SetTableName(name);
    } while (table->Exists());
    for (const TResultColumn& column : resultColumns)
        table->AdvFieldDefs().Add(column.Name, column.Type, column.Size, false);
    FResultIndexName.clear();
    if (indexed) {
        rtl::TStringList names, directions, cases;
        for (const auto& [column, descending] : FOrder) {
            // The search finds an entry, as the loop above has added the order's columns to
            // FStored whenever an index is going to be built.
            const size_t pos = static_cast<size_t>(std::find(FStored.begin(), FStored.end(), column) - FStored.begin());
            AddOrderKey(names, directions, cases, FStoredNames[pos], descending);
        }
        std::string fields, desc, caseIns;
        BuildIndexFieldOptions(fields, desc, caseIns, cases, directions, names);
        FResultIndexName = MakeUniqueNameWithGUID(TemporaryIndexPrefix);
        table->AdvIndexDefs().Add(FResultIndexName, fields, data::TIndexOptions {}, false, desc, caseIns);
    }
    table->CreateTable();
    FResultTable = std::move(table);
    FResultColumns = std::move(resultColumns);
    FOwnCursorShown = true;
    FResultTable->Open();
    PrepareDirectAppend();
}

// Prepares a shorter way for WriteResultRow: an empty record is made once and copied for each row.
// FAppendCursor stays null when the table's cursor is not a local one or a field is a BLOB, and
// the rows then go through Append and Post.
void TDIZAOOperator::PrepareDirectAppend()
{
    FAppendCursor = nullptr;
    auto* cursor = dynamic_cast<TDIZLocalCursor*>(FResultTable->Handle());
    if (cursor == nullptr)
        return;
    for (int32_t f = 0; f < cursor->FieldDefs().Count(); ++f)
        if (IsBlobBaseFieldType(cursor->FieldDefs().GetFieldDef(f)->BaseFieldType()))
            return;  // BLOB values go through the table component's streams
    // The size is rounded up to whole eight-byte words: a record of 21 bytes takes 3 words, or 24
    // bytes.
    const size_t words = (static_cast<size_t>(cursor->FRecordBufferSize) + 7) / 8;
    FAppendEmpty.assign(words, 0);
    FAppendRecord.assign(words, 0);
    cursor->InternalInitRecord(reinterpret_cast<uint8_t*>(FAppendEmpty.data()), true);
    FAppendCursor = cursor;
}

namespace {

// The cursor shows its table's fields as they are (no projection).
bool ShowsEveryField(TDIZCursor& cursor)
{
    TDIZFieldDefs& visible = cursor.VisibleFieldDefs();
    TDIZFieldDefs& all = cursor.FieldDefs();
    if (visible.Count() != all.Count())
        return false;
    for (int32_t i = 0; i < all.Count(); ++i)
        if (visible.GetFieldDef(i)->Name() != all.GetFieldDef(i)->Name())
            return false;
    return true;
}

}  // namespace

void TDIZAOOperator::EmptyResultTableForRerun()
{
    FReuseResultTable = false;
    // Nobody shows the last run's rows any more (ResetForRerun).  The
    // cursor that showed them shows the new rows too where the dataset left
    // nothing of its own on it (a filter, range or index order of its own
    // means a new one).
    auto* reader = dynamic_cast<TDIZLocalCursor*>(FResultReader.get());
    // The old reader may stay when it has no index order, no restriction of its view and no
    // projection. FinishResultTable opens another one where it goes.
    const bool keepReader =
        reader != nullptr && reader->IndexID() == -1 && !reader->IsViewRestricted() && ShowsEveryField(*reader);
    if (!keepReader)
        FResultReader.reset();
    if (FOwnCursorShown) {
        // A dataset showed the rows through the table's own cursor and may
        // have left its settings on it: the table opens a cursor of its
        // own again, and the rows are shown through second cursors from
        // now on.
        FResultTable->Close();
        FResultTable->EmptyTable();
        FResultTable->Open();
        FOwnCursorShown = false;
    } else {
        FResultTable->Handle()->EmptyTable();
        FResultTable->First();
    }
    // FResultReader is still set here just when keepReader held, so reader points to it. If it
    // cannot start again on the new rows, it is dropped like an unsuitable one.
    if (FResultReader && !reader->StartAgainOnRefilledTable())
        FResultReader.reset();
}

void TDIZAOOperator::WriteResultRow(const TDIZVariant* row)
{
    if (FAppendCursor != nullptr) {
        // The row as a record of the result table, appended at its end.
        std::copy(FAppendEmpty.begin(), FAppendEmpty.end(), FAppendRecord.begin());
        auto* record = reinterpret_cast<uint8_t*>(FAppendRecord.data());
        // The record starts as a copy of the empty one, so that nothing of the row before is left
        // in it. Field f of the table takes column FStored[f], the same assignment
        // CreateResultTable used for the definitions.
        for (size_t f = 0; f < FStored.size(); ++f) {
            FScratch.Assign(Cell(row, FStored[f]), false);
            FAppendCursor->SetFieldValue(FScratch, static_cast<int32_t>(f), true, record);
        }
        FAppendCursor->AppendFilledRecord(record);
        return;
    }
    FResultTable->Append();
    for (size_t f = 0; f < FStored.size(); ++f) {
        // The row's bytes stay valid while its values are stored (a cast
        // makes its own copy).
        FScratch.Assign(Cell(row, FStored[f]), false);
        FResultTable->SetFieldValue(FScratch, static_cast<int32_t>(f), true);
    }
    FResultTable->Post();
}

void TDIZAOOperator::FinishResultTable()
{
    if (!FResultIndexName.empty())
        FResultTable->SetIndexName(FResultIndexName);
    // More stored columns than result columns means that order columns were appended for the
    // index. The projection shows just the first FResultColumnCount fields, which are the selected
    // ones.
    if (FStored.size() > FResultColumnCount) {
        rtl::TStringList fieldList, aliasList;
        for (size_t f = 0; f < FResultColumnCount; ++f) {
            fieldList.Add(FStoredNames[f]);
            aliasList.Add("");
        }
        FResultTable->ApplyProjection(fieldList, aliasList);
    }
    FResultTable->First();
    // After a refill the table's own cursor is used for writing and no longer shown, so the rows
    // need a second cursor unless the last run's reader could be kept.
    if (!FOwnCursorShown && !FResultReader)
        FResultReader = FResultTable->OpenSecondCursor();
    // The result is read from the table from now on.
    FMaterialized = false;
}

void TDIZAOOperator::WriteResultTable()
{
    // The rows are in the order already (sorted, or sorted back after
    // DISTINCT, then cut to the TOP).
    FResultSorted = CanSortResult();
    CreateResultTable();
    {
        auto cursor = FOutput->OpenCursor();
        while (const TDIZVariant* row = cursor->Next())
            WriteResultRow(row);
    }
    FOutputCursor.reset();
    FOutput.reset();
    FCurrent = nullptr;
    FinishResultTable();
}

// When the callback returns false, Next is not called, so the operator stays on the row that was
// handed over last. After a full pass over stored rows the last one stays current as well, which
// grouping relies on.
void TDIZAOOperator::ForEachRow(const std::function<bool()>& each)
{
    for (First(); !Eof(); Next())
        if (!each())
            break;
}

// Gives up a row set from outside and goes back to the operator's own rows: the result table if
// there is one, else the stored output. Without either it behaves like an empty operator and
// stands at its end.
void TDIZAOOperator::First()
{
    FRowGiven = false;
    if (FResultTable) {
        FResultTable->First();
        return;
    }
    if (!FOutputCursor) {
        FCurrent = nullptr;
        FAtEnd = true;
        return;
    }
    FOutputCursor->Seek(0);
    FCurrent = FOutputCursor->Next();
    FAtEnd = FCurrent == nullptr;
}

void TDIZAOOperator::Next()
{
    if (FResultTable) {
        FResultTable->Next();
        return;
    }
    if (FAtEnd || !FOutputCursor)
        return;
    // At the end the last row stays the current one.
    if (const TDIZVariant* row = FOutputCursor->Next())
        FCurrent = row;
    else
        FAtEnd = true;
}

bool TDIZAOOperator::Eof()
{
    if (FResultTable)
        return FResultTable->Eof();
    return FAtEnd;
}

int64_t TDIZAOOperator::RecordCount()
{
    if (FResultTable)
        return FResultTable->RecordCount();
    return FOutput ? FOutput->Count() : 0;
}

// There is a row set from the time the operator has run until its parent releases the rows. A
// table operator makes its copy when it is asked and so has its own version.
TDIZRowSet& TDIZAOOperator::RowSet()
{
    if (!FOutput)
        throw EDIZException(ec::NilPointer, "Nil pointer occured");
    return *FOutput;
}

data::TDataSet* TDIZAOOperator::ResultDataset()
{
    return FResultTable.get();
}

// A separate reader has precedence over the handle of the table, because it is the cursor through
// which a refilled result is shown.
TDIZCursor* TDIZAOOperator::ResultCursor()
{
    if (FResultReader)
        return FResultReader.get();
    auto* dataset = dynamic_cast<TDIZDataSet*>(ResultDataset());
    return dataset != nullptr ? dataset->Handle() : nullptr;
}

std::string TDIZAOOperator::PlanText(int depth)
{
    std::string text = std::string(size_t(depth) * 2, ' ') + PlanLine();
    if (!FOrder.empty()) {
        text += " order by ";
        for (size_t i = 0; i < FOrder.size(); ++i)
            text += (i ? ", " : "") + FLinks[static_cast<size_t>(FOrder[i].first)].FieldName +
                    (FOrder[i].second ? " desc" : "");
    }
    if (FDistinct)
        text += " distinct";
    // The limit appears as long as FTopRowCount is not negative. After a run that went through
    // ApplyTop it is missing from the text until ResetForRerun restores it.
    if (FTopRowCount >= 0)
        text += " top " + std::to_string(FTopRowCount) + " from row " + std::to_string(FFirstRowNo);
    if (FFilterExpr && !FFilterExpr->IsEmpty())
        text += " where " + ExprTreeText(FFilterExpr->Root());
    text += "\n";
    for (TDIZAOOperator* operand : {FLeftAO.get(), FRightAO.get()})
        if (operand != nullptr)
            text += operand->PlanText(depth + 1);
    return text;
}

std::string TDIZAOOperator::PlanLine()
{
    if (dynamic_cast<TDIZAOSQLTopRowCount*>(this) != nullptr)
        return "Top";
    return "TableExpr";
}

// ---------------------------------------------------------------------------
// Table operator

TDIZAOTable::TDIZAOTable(const std::string& tableName, const std::string& tableAlias, TDIZDatabase* database,
                         TDIZTable* table)
    : TDIZAOOperator(nullptr, nullptr, tableName, tableAlias), FTable(table), FDatabase(database)
{
    FIsAOTable = true;
    FSessionName = table->SessionName();
    FDisableTempFiles = database != nullptr && database->DisableTempFiles();
    // Asked before the attempt to open, because the message below needs it after the table has
    // been given back.
    const bool inMemory = table->InMemory();
    try {
        table->Open();
    } catch (const std::exception& e) {
        // A destructor does not run when its constructor raises, so the table has to be given back
        // right here. The text is copied first, to be used in the new exception.
        const std::string message = e.what();
        FreeCommandTable(FTable, FDatabase);
        throw EDIZException(ec::AOTableErrorOpeningTable,
                            "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                            {tableName, int32_t(inMemory ? 1 : 0), message});
    }
    FOpened = true;
    const TDIZFieldDefs& defs = FTable->Handle()->FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
        const TDIZFieldDef& def = *defs.GetFieldDef(i);
        TDIZFieldLink link;
        link.FieldName = def.Name();
        link.FieldType = def.AdvancedFieldType();
        link.FieldSize = def.FieldSize();
        link.FieldNo = i;
        // The columns start out hidden and unused, with their number in the table. A lookup or a
        // select list shows and marks those the query needs, and the others are not copied into
        // rows.
        link.IsHidden = true;
        FLinks.push_back(std::move(link));
    }
}

TDIZAOTable::~TDIZAOTable()
{
    FLinks.clear();
    FFilterExpr.reset();
    try {
        if (FTable != nullptr) {
            if (FIsLocked && FTable->Handle() != nullptr)
                FTable->Handle()->UnlockTable(TDIZLockType::ltS, true);
            FTable->SetSQLFilter(nullptr, nullptr, nullptr);
        }
    } catch (...) {  // swallowed: a destructor must not raise
    }
    // In a block of its own, so that the table is given back even when releasing the lock or the
    // filter has raised.
    try {
        FreeCommandTable(FTable, FDatabase);
    } catch (...) {  // swallowed: a destructor must not raise
    }
}

void TDIZAOTable::MarkUsed(int32_t column)
{
    FLinks[static_cast<size_t>(column)].Used = true;
}

std::vector<int32_t> TDIZAOTable::StarColumns(const std::string& tableName)
{
    std::vector<int32_t> out;
    if (!tableName.empty() && !QualifierNamesTable(tableName, FTableName, FTableAlias))
        return out;
    for (int32_t i = 0; i < FieldCount(); ++i)
        out.push_back(i);
    return out;
}

// A list of plain columns is set as in the base and can also become a projection of the table.
// With a star in the list the columns are marked as used but no result fields are set, so
// StarColumns goes on giving the whole table. A qualifier that does not name this table raises.
void TDIZAOTable::SetResultFields(std::vector<TDIZSelectListItem>& selectList,
                                  std::vector<std::unique_ptr<TDIZExpression>>& expressions, bool distinct)
{
    if (selectList.empty()) {
        TDIZAOOperator::SetResultFields(selectList, expressions, distinct);
        return;
    }
    rtl::TStringList fields, aliases;
    for (const TDIZSelectListItem& item : selectList) {
        if (!item.TableName.empty() && !QualifierNamesTable(item.TableName, FTableName, FTableAlias))
            throw EDIZException(
                ec::SetResultFieldsInvalidTableName,
                "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                {rtl::UpperCase(FTableName), rtl::UpperCase(FTableAlias), rtl::UpperCase(item.TableName)});
        if (item.AllFields || item.FieldName == "*") {
            // Any "*" shows the whole table.
            for (int32_t i = 0; i < FieldCount(); ++i)
                MarkUsed(i);
            return;
        }
        // An expression is not computed by the table operator. The list is left as it is, without
        // result fields, for the operator above.
        if (item.IsExpression)
            return;
        fields.Add(item.FieldName);
        aliases.Add(item.Pseudonym);
    }
    TDIZAOOperator::SetResultFields(selectList, expressions, distinct);
    if (ApplyProjectionToTable)
        FTable->ApplyProjection(fields, aliases);
}

bool TDIZAOTable::OpenTables()
{
    if (FTable->Active())
        return true;
    try {
        FTable->Open();
        return true;
    } catch (...) {  // swallowed: false tells the caller the table cannot be opened
        try {
            FTable->Close();
        } catch (...) {  // swallowed: the open's failure is the false result
        }
        return false;
    }
}

// FIsLocked remembers whether the lock was obtained, so that UnlockTables and the destructor
// release nothing that was not taken.
bool TDIZAOTable::LockTables()
{
    if (!FTable->Active() || FTable->Handle() == nullptr) {
        FIsLocked = false;
        return false;
    }
    FIsLocked = FTable->Handle()->LockTable(TDIZLockType::ltS, 2, 20, true);
    return FIsLocked;
}

// Holding no lock counts as success. A table that has been closed while locked gives false and
// keeps its mark, as does an unlock that is refused.
bool TDIZAOTable::UnlockTables()
{
    if (!FIsLocked)
        return true;
    if (!FTable->Active() || FTable->Handle() == nullptr)
        return false;
    if (!FTable->Handle()->UnlockTable(TDIZLockType::ltS, true))
        return false;
    FIsLocked = false;
    return true;
}

// Produces no rows of its own: it sets index, DISTINCT and filter on the table component, and the
// rows are read from the table as the parent steps through them. The order becomes an index, found
// or created, instead of a sort.
void TDIZAOTable::Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    FIsRootAO = isRoot;
    if (!FOrder.empty()) {
        rtl::TStringList names, directions, cases;
        for (const auto& [column, descending] : FOrder)
            AddOrderKey(names, directions, cases, FLinks[static_cast<size_t>(column)].FieldName, descending);
        bool created = false;
        const std::string index = FTable->FindOrCreateIndex(names, directions, cases, created);
        FTable->SetIndexName(index);
    }
    if (FDistinct && isRoot) {
        // The order's columns come first and the remaining result columns follow ascending, so one
        // key serves for both the order and the comparison. For SELECT DISTINCT a, b ORDER BY b
        // the key is b, a.
        rtl::TStringList names, directions, cases;
        for (const auto& [column, descending] : FOrder)
            AddOrderKey(names, directions, cases, FLinks[static_cast<size_t>(column)].FieldName, descending);
        for (int32_t c : ResultColumns()) {
            const std::string& name = FLinks[static_cast<size_t>(c)].FieldName;
            if (names.IndexOf(name) < 0)
                AddOrderKey(names, directions, cases, name, false);
        }
        FTable->ApplyDistinct(names, directions, cases);
    }
    TFilterBinding binding;
    binding.Filter = FFilterExpr && !FFilterExpr->IsEmpty() ? FFilterExpr.get() : nullptr;
    binding.Cursor = FTable->Handle();
    binding.ParentQueryAO = parentQueryAO;
    binding.ParentCursor = parentCursor;
    const bool parametersChangeOnly = FParametersChangeOnly;
    FParametersChangeOnly = false;
    // Setting a filter makes the cursor plan its search again, so it is avoided where the last
    // binding still holds. Nothing is done for an unchanged binding without a filter. Where just
    // the values in the filter have changed, the cursor is told so. In the remaining cases the
    // filter is set anew.
    if (FBound && binding == FBinding && binding.Cursor != nullptr && binding.Filter == nullptr) {
        // Still no filter: the cursor keeps its view and search plan.
    } else if ((FOnlyOuterRowChanges || (parametersChangeOnly && FilterFollowsParameters())) && FBound &&
               binding == FBinding && binding.Cursor != nullptr) {
        binding.Cursor->SQLFilterValuesChanged(parametersChangeOnly);
    } else {
        // The mark is cleared first, so that after an exception from SetSQLFilter the next run
        // does not take the old binding as valid.
        FBound = false;
        FTable->SetSQLFilter(binding.Filter, parentQueryAO, parentCursor);
        FBinding = binding;
        FBound = true;
    }
    // Reading through an index changes the order of the rows, so this is limited to tables with no
    // order, DISTINCT or index set. The choice is made once, with the values of that run, and kept
    // for later runs.
    if (FAnyOrder && !FAnyOrderChosen && FOrder.empty() && !FDistinct && FTable->IndexName().empty() &&
        FTable->IndexFieldNames().empty()) {
        FAnyOrderChosen = true;
        FAnyOrderIndex = IndexOfFilterEquality();
        if (!FAnyOrderIndex.empty())
            FTable->SetIndexName(FAnyOrderIndex);
    }
    // An operand is read from its first row by the operator above.
    if (isRoot)
        FTable->First();
}

// Announces that nothing but parameter values will differ in the next run. Execute takes the flag
// and clears it, so the promise has to be given again before each further run.
void TDIZAOTable::ParametersChangeForNextRun()
{
    FParametersChangeOnly = true;
    TDIZAOOperator::ParametersChangeForNextRun();
}

bool TDIZAOTable::FilterFollowsParameters()
{
    TDIZExpression* filter = FFilterExpr.get();
    // The answer is kept per filter object, so a query that is run many times with new parameters
    // examines its filter once.
    if (filter == FParametersCheckedFor)
        return FFilterFollowsParameters;
    FParametersCheckedFor = filter;
    FFilterFollowsParameters = false;
    TDIZExprNode* root = filter ? filter->Root() : nullptr;
    if (root == nullptr)
        return false;
    // The search makes index conditions of the root's comparison or of
    // the parts of the root's AND; the plan checks those that compare a
    // column with a parameter again for each new value.
    std::vector<std::pair<const void*, bool>> uses;
    filter->AppendValueDependentIndexUse(uses);
    // The test compares two counts: parameters that are direct operands of a followed index
    // condition, and parameters in the whole tree. If a = :p is such a condition, it alone gives 1
    // of 1 and true. With AND b + :q > 1 it is 1 of 2 and therefore false, and the filter is set
    // anew.
    size_t followed = 0;
    for (const auto& use : uses)
        for (const TDIZExprNode* operand : static_cast<const TDIZExprNode*>(use.first)->Children)
            if (auto* constant = dynamic_cast<const TDIZExprNodeConst*>(operand); constant && constant->ParamSource)
                ++followed;
    // Parameters anywhere else, or values that change by themselves from
    // run to run, get a new plan at each run.
    std::vector<TDIZExprNodeConst*> parameters;
    CollectParameterConstants(root, parameters);
    FFilterFollowsParameters = filter->DependsOnRecordAlone() && parameters.size() == followed;
    return FFilterFollowsParameters;
}

// Looks for an index that the filter's equality conditions can use and returns its name, or an
// empty string, with which the table keeps its physical order.
std::string TDIZAOTable::IndexOfFilterEquality()
{
    TDIZCursor* cursor = FTable->Handle();
    if (!FFilterExpr || FFilterExpr->IsEmpty() || cursor == nullptr || cursor->Session() == nullptr)
        return std::string();
    // The key conditions the table's search would make of the filter now,
    // with the outer row's and the parameters' values of this run.
    TDIZIndexDefs& defs = cursor->IndexDefs();
    TDIZScanSearchConditionArray conditions;
    conditions.AddExpression(FFilterExpr.get());
    try {
        conditions.CreateIndexScanConditionsFromExpressions(&defs, cursor->Session()->FSessionID);
    } catch (const std::exception&) {
        // The table keeps its physical order; the search meets the same
        // error, where it has it, at its first read.
        return std::string();
    }
    const TDIZScanSearchCondition* best = nullptr;
    for (int32_t i = 0; i < conditions.Count(); ++i) {
        const TDIZScanSearchCondition* c = conditions.Items(i);
        // Conditions that still carry an expression, have no index or test something other than
        // equality are passed over. Of the rest the one covering the most key fields wins; at a
        // tie the first one stays.
        if (c->Expression != nullptr || c->IndexID == -1 || c->Condition != TDIZSearchCondition::scEqual)
            continue;
        if (best == nullptr || c->KeyFieldCount > best->KeyFieldCount)
            best = c;
    }
    if (best == nullptr)
        return std::string();
    auto* def = dynamic_cast<const TDIZIndexDef*>(defs.GetDefByObjectId(best->IndexID));
    return def != nullptr ? def->Name() : std::string();
}

TDIZRowSet& TDIZAOTable::RowSet()
{
    // The rows copied before, unless the operator above has given them back.
    if (FMaterialized && FOutput)
        return *FOutput;
    PrepareSlots();
    uint64_t stamp = 0;
    const bool keepable = RowsCanBeKept(stamp);
    // The kept rows are used again if the stamp is unchanged, the table still has the same cursor
    // and a row has the same number of slots. Otherwise they are released before the table is
    // read, so that two copies do not lie in memory.
    if (keepable && FKeptOutput && FKeptStamp == stamp && FKeptCursor == FTable->Handle() &&
        FKeptOutput->Width() == FSlotCount) {
        // The table has not changed since these rows were read.
        FOutput = std::move(FKeptOutput);
        FOutputKept = true;
        OpenOutput();
        return *FOutput;
    }
    FKeptOutput.reset();
    auto store = std::make_unique<TDIZRowStore>(FSlotCount, FDisableTempFiles);
    ForEachRow([&] {
        WriteCurrentRow(*store);
        store->EndRow();
        return true;
    });
    FOutput = std::move(store);
    // A few rows in memory (a table of codes a join looks up) are kept for
    // the next run.
    constexpr int64_t KeptRowsLimit = 4096;
    FOutputKept = keepable && FOutput->InMemory() && FOutput->Count() <= KeptRowsLimit;
    // The stamp was taken before the rows were read. A change of the table during the reading thus
    // shows up as a different stamp in the next run, and the copy is not used again.
    FKeptStamp = stamp;
    FKeptCursor = FTable->Handle();
    OpenOutput();
    return *FOutput;
}

// The stamp speaks for the content of the table alone, so rows chosen by a filter or arranged by
// an order or DISTINCT are not kept. BLOB columns and tables that are not just being browsed are
// left out too, and the cursor may still refuse a stamp.
bool TDIZAOTable::RowsCanBeKept(uint64_t& stamp)
{
    if ((FFilterExpr && !FFilterExpr->IsEmpty()) || !FOrder.empty() || FDistinct || !FTable->Active() ||
        FTable->State() != data::dsBrowse)
        return false;
    auto* cursor = dynamic_cast<TDIZLocalCursor*>(FTable->Handle());
    if (cursor == nullptr)
        return false;
    const TDIZFieldDefs& defs = cursor->FieldDefs();
    for (size_t s = 0; s < FSlotCount; ++s) {
        const int32_t fieldNo = FLinks[static_cast<size_t>(FColumnOfSlot[s])].FieldNo;
        if (fieldNo < 0 || fieldNo >= defs.Count() || IsBlobBaseFieldType(defs.GetFieldDef(fieldNo)->BaseFieldType()))
            return false;
    }
    return cursor->ContentStamp(stamp);
}

// A dataset that is at its beginning and its end at once has no rows. Its columns then read as
// null, which is what a grouping without rows needs for the values of its single group.
void TDIZAOTable::InternalGetFieldValue(TDIZVariant& value, int32_t columnNo)
{
    if (FTable->Eof() && FTable->Bof()) {
        SetNullValue(value);
        return;
    }
    FTable->GetFieldValue(value, FLinks[static_cast<size_t>(columnNo)].FieldNo, true);
}

void TDIZAOTable::First()
{
    if (FMaterialized)
        TDIZAOOperator::First();
    else {
        FRowGiven = false;
        FTable->First();
    }
}

// Stepping is the way when the walk is refused. This needs a false return to mean that no row has
// been handed over yet, otherwise the first rows would come twice.
void TDIZAOTable::ForEachRow(const std::function<bool()>& each)
{
    if (FMaterialized || !ReadRowsInOneWalk(each))
        TDIZAOOperator::ForEachRow(each);
}

bool TDIZAOTable::ReadRowsInOneWalk(const std::function<bool()>& each)
{
    auto* cursor = dynamic_cast<TDIZLocalCursor*>(FTable->Handle());
    // (A view in an index's order is stepped: the walk is in physical
    // order only.)
    if (cursor == nullptr || !FTable->Active() || FTable->State() != data::dsBrowse || cursor->IndexID() != -1)
        return false;
    FRowGiven = false;
    FCurrent = nullptr;
    PrepareSlots();
    // The table's field of each slot; a BLOB is read through the dataset's
    // stream, step by step.
    const TDIZFieldDefs& defs = cursor->FieldDefs();
    std::vector<int32_t> fieldOfSlot(FSlotCount);
    for (size_t s = 0; s < FSlotCount; ++s) {
        const int32_t fieldNo = FLinks[static_cast<size_t>(FColumnOfSlot[s])].FieldNo;
        if (fieldNo < 0 || fieldNo >= defs.Count() || IsBlobBaseFieldType(defs.GetFieldDef(fieldNo)->BaseFieldType()))
            return false;
        fieldOfSlot[s] = fieldNo;
    }
    // Each record is decoded into the same scratch row, which becomes the operator's current row.
    // It is marked as transient, since the next record overwrites it, and the parent's callback
    // has to copy what it keeps.
    TDIZVariant* row = FScratchRow.get();
    bool any = false;
    const bool walked = cursor->VisitView([&](const TDIZViewRecord& record) {
        for (size_t s = 0; s < FSlotCount; ++s)
            record.GetFieldValue(fieldOfSlot[s], row[s]);
        SetCurrentRow(row);
        FCurrentTransient = true;
        any = true;
        return each();
    });
    if (!walked)
        return false;
    // An empty view leaves no current row, so the columns read as null. After a walk with rows,
    // the last row handed over stays current, and StreamOneGroup takes the values of the group
    // from it.
    if (!any)
        SetCurrentRow(nullptr);
    return true;
}

void TDIZAOTable::Next()
{
    if (FMaterialized)
        TDIZAOOperator::Next();
    else
        FTable->Next();
}

bool TDIZAOTable::Eof()
{
    return FMaterialized ? TDIZAOOperator::Eof() : FTable->Eof();
}

int64_t TDIZAOTable::RecordCount()
{
    return FMaterialized ? TDIZAOOperator::RecordCount() : static_cast<int64_t>(FTable->RecordCount());
}

data::TDataSet* TDIZAOTable::ResultDataset()
{
    return FTable;
}

std::string TDIZAOTable::PlanLine()
{
    return "Table " + FTableName + (FTableAlias.empty() ? std::string() : " " + FTableAlias);
}

// ---------------------------------------------------------------------------
// Join

TDIZAOJoin::TDIZAOJoin(std::unique_ptr<TDIZAOOperator> left, std::unique_ptr<TDIZAOOperator> right,
                       TDIZJoinType joinType, bool isNatural, const TDIZFields& fieldList1,
                       const TDIZFields& fieldList2, std::unique_ptr<TDIZExpression> joinCondition)
    : TDIZAOOperator(std::move(left), std::move(right), "", ""), FJoinType(joinType),
      FJoinCondition(std::move(joinCondition))
{
    if (!isNatural && joinType != TDIZJoinType::ajtCross && fieldList1.size() != fieldList2.size())
        throw EDIZException(ec::AOJoinError, "Error - different list lengths. L1 = %d, L2 = %d",
                            {int32_t(fieldList1.size()), int32_t(fieldList2.size())});
    for (int32_t i = 0; i < FLeftAO->FieldCount(); ++i)
        AddFieldLinkFrom(*FLeftAO, 1, i);
    // The left columns are linked first, so a column number below leftCount belongs to the left
    // operand. With three left columns, column 1 of the right operand is link 4 here.
    const int32_t leftCount = FieldCount();
    for (int32_t i = 0; i < FRightAO->FieldCount(); ++i)
        AddFieldLinkFrom(*FRightAO, 2, i);

    std::vector<int32_t> keys1, keys2;
    if (isNatural) {
        // Left star columns can be used as link numbers directly, while those of the right operand
        // are shifted by leftCount. If the operands share no name, the key lists stay empty and
        // the join runs as a nested loop without condition.
        const std::vector<int32_t> leftStar = FLeftAO->StarColumns(""), rightStar = FRightAO->StarColumns("");
        for (int32_t r : rightStar)
            for (int32_t l : leftStar)
                if (SameName(FLinks[static_cast<size_t>(l)].FieldName,
                             FLinks[static_cast<size_t>(leftCount + r)].FieldName)) {
                    keys1.push_back(l);
                    keys2.push_back(leftCount + r);
                }
    } else if (joinType != TDIZJoinType::ajtCross) {
        for (size_t n = 0; n < fieldList1.size(); ++n) {
            std::vector<int32_t> a, b;
            const int32_t ca = FieldExists(fieldList1[n].FieldName, fieldList1[n].TableName, true, a, false, false);
            // Exactly one match is required. A count of 0 means an unknown field, and 2 or more
            // means that the name is ambiguous between the operands.
            if (ca != 1)
                throw EDIZException(ec::AOJoinInvalidFieldJoin,
                                    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                                    "FieldExists = %d",
                                    {fieldList1[n].TableName, fieldList1[n].FieldName, int32_t(n), ca});
            const int32_t cb = FieldExists(fieldList2[n].FieldName, fieldList2[n].TableName, true, b, false, false);
            if (cb != 1)
                throw EDIZException(ec::AOJoinInvalidFieldJoin2,
                                    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                                    "FieldExists = %d",
                                    {fieldList2[n].TableName, fieldList2[n].FieldName, int32_t(n), cb});
            // The two fields of a pair may be written in either order, as in b.id = a.id. They are
            // swapped where needed, so that keys1 holds left columns and keys2 right ones; two
            // fields of one side are refused.
            int32_t x = a.front(), y = b.front();
            const bool xLeft = x < leftCount, yLeft = y < leftCount;
            if (xLeft == yLeft)
                throw EDIZException(ec::AOJoinBothJoinFields,
                                    "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = "
                                    "%d, No2 = %d.",
                                    {fieldList1[n].FieldName, fieldList2[n].FieldName, x, y});
            if (!xLeft)
                std::swap(x, y);
            keys1.push_back(x);
            keys2.push_back(y);
        }
    }
    // FFields1 and FFields2 hold column numbers of the operands and not of this join, since the
    // join ways read the keys from the operands' rows. Marking them as used makes sure they have a
    // slot there.
    for (size_t n = 0; n < keys1.size(); ++n) {
        MarkUsed(keys1[n]);
        MarkUsed(keys2[n]);
        FFields1.push_back(FLinks[static_cast<size_t>(keys1[n])].FieldNo);
        FFields2.push_back(FLinks[static_cast<size_t>(keys2[n])].FieldNo);
    }
    // An inner join with nothing to join on pairs all rows either way; the changed type is what
    // PlanLine shows.
    if (FJoinType == TDIZJoinType::ajtInner && FFields1.empty() && !FJoinCondition && !isNatural)
        FJoinType = TDIZJoinType::ajtCross;
    // Renaming has to come last, because the comparison of names for a natural join and the
    // lookups of the key fields need the names as the operands gave them.
    MakeUniqueFieldNames();
}

bool TDIZAOJoin::IsOuterJoin() const
{
    return FJoinType == TDIZJoinType::ajtLeftOuter || FJoinType == TDIZJoinType::ajtRightOuter ||
           FJoinType == TDIZJoinType::ajtFullOuter;
}

void TDIZAOJoin::Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    if (FJoinCondition && !FJoinCondition->IsEmpty())
        FJoinCondition->AssignAO(this, parentQueryAO, parentCursor);
    TDIZAOOperator::Execute(isRoot, parentQueryAO, parentCursor);
}

void TDIZAOJoin::InternalGetFieldValue(TDIZVariant& value, int32_t columnNo)
{
    TDIZAOOperator::InternalGetFieldValue(value, columnNo);
}

std::string TDIZAOJoin::PlanLine()
{
    // Indexed by the join type, so the order of the words has to follow the order of the
    // enumeration.
    static const char* const kinds[] = {"cross", "inner", "left", "right", "full"};
    std::string text = std::string("Join ") + kinds[static_cast<int>(FJoinType)];
    for (size_t k = 0; k < FFields1.size(); ++k)
        text += (k ? " and " : " on ") + FLeftAO->Link(FFields1[k]).FieldName + " = " +
                FRightAO->Link(FFields2[k]).FieldName;
    if (FJoinCondition && !FJoinCondition->IsEmpty())
        text += " if " + ExprTreeText(FJoinCondition->Root());
    return text;
}

void TDIZAOJoin::ForEachOwnExpression(const std::function<void(TDIZExpression&)>& visit)
{
    if (FJoinCondition)
        visit(*FJoinCondition);
}

bool TDIZAOJoin::JoinConditionHolds()
{
    if (!FJoinCondition || FJoinCondition->IsEmpty())
        return true;
    return FJoinCondition->GetResult();
}

// The way for joins without key fields: the right rows are gone through again for each left row,
// and the condition, if there is one, decides. rightMatched is indexed by position in the right
// row set and serves the outer joins that keep unmatched right rows.
void TDIZAOJoin::NestedLoopJoin()
{
    const bool keepLeft = FJoinType == TDIZJoinType::ajtLeftOuter || FJoinType == TDIZJoinType::ajtFullOuter;
    const bool keepRight = FJoinType == TDIZJoinType::ajtRightOuter || FJoinType == TDIZJoinType::ajtFullOuter;
    TDIZRowSet& right = FRightAO->RowSet();
    std::vector<bool> rightMatched(static_cast<size_t>(right.Count()), false);
    auto cursor = right.OpenCursor();
    FLeftAO->ForEachRow([&] {
        bool matched = false;
        cursor->Seek(0);
        size_t r = 0;
        while (const TDIZVariant* row = cursor->Next()) {
            FLeftAONull = FRightAONull = false;
            FRightAO->SetCurrentRow(row);
            if (JoinConditionHolds()) {
                EmitCurrentRow();
                matched = true;
                rightMatched[r] = true;
            }
            ++r;
        }
        if (!matched && keepLeft)
            EmitLeftAlone();
        return true;
    });
    if (keepRight) {
        cursor->Seek(0);
        size_t r = 0;
        while (const TDIZVariant* row = cursor->Next()) {
            if (!rightMatched[r++])
                EmitRightAlone(row);
        }
    }
    FLeftAONull = FRightAONull = false;
}

// Emits the left operand's current row with nulls for the right side. The join condition is not
// asked again, but the operator's own filter in EmitCurrentRow still applies to the row.
void TDIZAOJoin::EmitLeftAlone()
{
    FLeftAONull = false;
    FRightAONull = true;
    EmitCurrentRow();
    FRightAONull = false;
}

// The mirror case for a right row. FLeftAONull stays set on return, so the caller clears it once
// its loop over the unmatched rows is over.
void TDIZAOJoin::EmitRightAlone(const TDIZVariant* row)
{
    FRightAO->SetCurrentRow(row);
    FLeftAONull = true;
    FRightAONull = false;
    EmitCurrentRow();
}

// Chooses how to join. Without key fields it is a nested loop. With them hashing is tried first,
// then the right rows are sorted and searched for each left row, and if they do not fit in memory
// both sides are sorted and merged. The ways are meant to give the same rows in the same order.
void TDIZAOJoin::ProduceRows()
{
    if (FFields1.empty()) {
        NestedLoopJoin();
        return;
    }
    // A table on the left meeting a few right rows (or a sink): its rows are
    // read past the hashed right rows rather than copied and decoded first
    // for the hash of both sides.  Where the right keys cannot be hashed,
    // a table on the left is read past the sorted right rows.
    constexpr int64_t FewRightRows = 64;
    const bool streamLeft = FLeftAO->IsAOTable() && (FSinking || FRightAO->RowSet().Count() <= FewRightRows);
    // Both functions return false before they emit anything, so the sort below can begin from the
    // start without producing a row twice.
    if (streamLeft ? StreamLeftPastHashedRight() : HashJoin())
        return;
    const bool keepLeft = FJoinType == TDIZJoinType::ajtLeftOuter || FJoinType == TDIZJoinType::ajtFullOuter;
    const bool keepRight = FJoinType == TDIZJoinType::ajtRightOuter || FJoinType == TDIZJoinType::ajtFullOuter;
    // The right rows in key order, each with its number; the partners of a
    // left key are found by binary search.  A null key meets no partner.
    std::unique_ptr<TDIZRowSet> right = FRightAO->SortedRows(FFields2, true);
    if (!right->InMemory()) {
        MergeJoin(*right);
        return;
    }
    const size_t keys = FFields1.size();
    const size_t rightTag = FRightAO->SlotCount();
    const int64_t rightRows = right->Count();
    std::vector<bool> rightMatched(static_cast<size_t>(rightRows), false);
    std::vector<TDIZVariant> leftKeys(keys);
    // -1: left key below the right row's, 0 equal, 1 above.
    auto compareLeftRight = [&](const TDIZVariant* r) {
        for (size_t k = 0; k < keys; ++k) {
            const int c = CompareRowValues(leftKeys[k], FRightAO->RowValue(r, FFields2[k]));
            if (c != 0)
                return c;
        }
        return 0;
    };
    FLeftAO->ForEachRow([&] {
        bool matched = false;
        bool nullKey = false;
        for (size_t k = 0; k < keys; ++k) {
            FLeftAO->GetFieldValue(leftKeys[k], FFields1[k], false, true);
            nullKey = nullKey || leftKeys[k].IsNull();
        }
        if (!nullKey) {
            // Finds the first right row whose key is not below the left key. With right keys 1, 3,
            // 3, 7 and left key 3, hi goes to 2 and 1, then lo to 1. Rows 1 and 2 are joined from
            // there, and the 7 ends the loop.
            int64_t lo = 0, hi = rightRows;
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (compareLeftRight(right->RowAt(mid)) > 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            for (int64_t i = lo; i < rightRows; ++i) {
                const TDIZVariant* r = right->RowAt(i);
                if (compareLeftRight(r) != 0)
                    break;
                bool rightNull = false;
                for (size_t k = 0; k < keys && !rightNull; ++k)
                    rightNull = FRightAO->RowValue(r, FFields2[k]).IsNull();
                if (rightNull)
                    continue;
                FLeftAONull = FRightAONull = false;
                FRightAO->SetCurrentRow(r);
                if (JoinConditionHolds()) {
                    EmitCurrentRow();
                    matched = true;
                    // The mark is set at the row's number in the right operand, taken from the
                    // tag, and not at its place in key order, so that the unmatched rows can be
                    // given in the operand's order.
                    rightMatched[static_cast<size_t>(TagOf(r[rightTag]))] = true;
                }
            }
        }
        if (!matched && keepLeft)
            EmitLeftAlone();
        return true;
    });
    if (keepRight) {
        // The right rows without partner, in the right operand's order.
        std::vector<const TDIZVariant*> alone(static_cast<size_t>(rightRows), nullptr);
        for (int64_t i = 0; i < rightRows; ++i) {
            const TDIZVariant* r = right->RowAt(i);
            const auto n = static_cast<size_t>(TagOf(r[rightTag]));
            if (!rightMatched[n])
                alone[n] = r;
        }
        for (const TDIZVariant* r : alone)
            if (r != nullptr)
                EmitRightAlone(r);
    }
    FLeftAONull = FRightAONull = false;
}

// Keeps the right rows in a key table and lets the left rows pass by without storing them. It
// returns false, with nothing emitted, when the right side does not fit in memory or has a key
// that cannot be hashed.
bool TDIZAOJoin::StreamLeftPastHashedRight()
{
    TDIZRowSet& right = FRightAO->RowSet();
    const int64_t rightRows = right.Count();
    if (!right.RandomAccess(rightRows * 8))
        return false;
    const size_t keys = FFields1.size();
    TDIZKeyKinds kinds(keys);
    TDIZKeyTable partners(static_cast<size_t>(rightRows));
    partners.ReserveRows(static_cast<size_t>(rightRows));
    if (!BuildKeyTable(*FRightAO, right, FFields2, kinds, partners, true))
        return false;
    const bool keepLeft = FJoinType == TDIZJoinType::ajtLeftOuter || FJoinType == TDIZJoinType::ajtFullOuter;
    const bool keepRight = FJoinType == TDIZJoinType::ajtRightOuter || FJoinType == TDIZJoinType::ajtFullOuter;
    std::vector<bool> rightMatched(keepRight ? static_cast<size_t>(rightRows) : 0, false);
    // Clears the flags at scope exit, since EmitRightAlone leaves one set and an exception may
    // interrupt the loops; a later read of the columns would otherwise still give nulls.
    auto noNulls = rtl::ScopeExit([this] { FLeftAONull = FRightAONull = false; });
    bool matched = false;
    auto meet = [&](int64_t r) {
        FLeftAONull = FRightAONull = false;
        FRightAO->SetCurrentRow(right.RowAt(r));
        if (JoinConditionHolds()) {
            EmitCurrentRow();
            matched = true;
            if (keepRight)
                rightMatched[static_cast<size_t>(r)] = true;
        }
    };
    std::vector<TDIZVariant> leftKeys(keys);
    auto meetLeftRow = [&] {
        matched = false;
        // Has to follow HashKey exactly: same start value, same column order and the same kinds
        // object as for the right rows. Otherwise a left key would not find its partners.
        uint64_t hash = KeyHashSeed;
        bool nullKey = false, hashed = true;
        for (size_t k = 0; k < keys; ++k) {
            FLeftAO->GetFieldValue(leftKeys[k], FFields1[k], false, true);
            nullKey = nullKey || leftKeys[k].IsNull();
            hashed = hashed && kinds.Add(k, leftKeys[k], hash);
        }
        // A null key meets no partner.
        if (!nullKey && hashed) {
            const int64_t key = partners.Find(hash, [&](int64_t first) {
                for (size_t k = 0; k < keys; ++k)
                    if (!SameKeyValue(leftKeys[k], FRightAO->RowValue(right.RowAt(first), FFields2[k])))
                        return false;
                return true;
            });
            // The rows of one key are chained and a negative number ends the chain. The loop also
            // ends as soon as the receiver of the rows wants no more.
            if (key >= 0)
                for (int64_t r = partners.FirstRow(static_cast<size_t>(key)); r >= 0 && !FSinkSatisfied;
                     r = partners.NextRow(r))
                    meet(r);
        } else if (!nullKey) {
            // A key of another kind than the right rows' meets its partners
            // as the join by sorting finds them: equal by comparison, in order.
            for (int64_t r = 0; r < rightRows && !FSinkSatisfied; ++r) {
                bool equal = true;
                for (size_t k = 0; k < keys && equal; ++k) {
                    const TDIZVariant& v = FRightAO->RowValue(right.RowAt(r), FFields2[k]);
                    equal = !v.IsNull() && CompareRowValues(leftKeys[k], v) == 0;
                }
                if (equal)
                    meet(r);
            }
        }
        // A row whose partners all failed the join condition counts as unmatched too. matched is
        // set in meet after the condition has held, whether or not the filter then let the row
        // through.
        if (!matched && keepLeft && !FSinkSatisfied)
            EmitLeftAlone();
    };
    if (FSinking && !FSinkTakesEveryRow) {
        // Stepped: a sink that wants one row ends the steps at the first.
        for (FLeftAO->First(); !FLeftAO->Eof() && !FSinkSatisfied; FLeftAO->Next())
            meetLeftRow();
    } else {
        FLeftAO->ForEachRow([&] {
            meetLeftRow();
            return !FSinkSatisfied;  // a TOP has its rows
        });
    }
    // The right rows without partner, in their order.
    for (int64_t r = 0; keepRight && r < rightRows && !FSinkSatisfied; ++r)
        if (!rightMatched[static_cast<size_t>(r)])
            EmitRightAlone(right.RowAt(r));
    return true;
}

// Joins two sides that are both held in memory. The left rows are visited in their own order, so
// the result needs no sort afterwards.
bool TDIZAOJoin::HashJoin()
{
    // The partners of a left row are the right rows of its key in their
    // order, as the binary search over the stably sorted right rows finds
    // them; the right rows without partner follow in their order.
    TDIZRowSet& right = FRightAO->RowSet();
    const int64_t rightRows = right.Count();
    if (!right.RandomAccess(rightRows * 8))
        return false;
    TDIZRowSet& left = FLeftAO->RowSet();
    const int64_t leftRows = left.Count();
    // Room is asked for the hash of eight bytes and the null mark of each left row, beside the
    // rows themselves.
    if (!left.RandomAccess(leftRows * 9))
        return false;
    // Every key first: a column of two kinds must meet through the sort.
    TDIZKeyKinds kinds(FFields1.size());
    TDIZKeyTable partners(static_cast<size_t>(rightRows));
    partners.ReserveRows(static_cast<size_t>(rightRows));
    std::vector<uint64_t> leftHash;
    std::vector<bool> leftNull;
    // The same kinds object sees both sides. A left key of another kind than the right ones makes
    // HashKeys fail here, before a row has been emitted, and the join turns to sorting.
    if (!BuildKeyTable(*FRightAO, right, FFields2, kinds, partners, true) ||
        !HashKeys(*FLeftAO, left, FFields1, kinds, leftHash, leftNull))
        return false;
    const bool keepLeft = FJoinType == TDIZJoinType::ajtLeftOuter || FJoinType == TDIZJoinType::ajtFullOuter;
    const bool keepRight = FJoinType == TDIZJoinType::ajtRightOuter || FJoinType == TDIZJoinType::ajtFullOuter;
    std::vector<bool> rightMatched(static_cast<size_t>(rightRows), false);
    auto noNulls = rtl::ScopeExit([this] { FLeftAONull = FRightAONull = false; });
    for (int64_t l = 0; l < leftRows; ++l) {
        const TDIZVariant* row = left.RowAt(l);
        FLeftAO->SetCurrentRow(row);
        bool matched = false;
        if (!leftNull[static_cast<size_t>(l)]) {
            const int64_t key = partners.Find(leftHash[static_cast<size_t>(l)], [&](int64_t first) {
                return SameKey(*FLeftAO, row, FFields1, *FRightAO, right.RowAt(first), FFields2);
            });
            if (key >= 0) {
                for (int64_t r = partners.FirstRow(static_cast<size_t>(key)); r >= 0; r = partners.NextRow(r)) {
                    FLeftAONull = FRightAONull = false;
                    FRightAO->SetCurrentRow(right.RowAt(r));
                    if (JoinConditionHolds()) {
                        EmitCurrentRow();
                        matched = true;
                        rightMatched[static_cast<size_t>(r)] = true;
                    }
                }
            }
        }
        if (!matched && keepLeft)
            EmitLeftAlone();
    }
    if (keepRight) {
        for (int64_t r = 0; r < rightRows; ++r) {
            if (!rightMatched[static_cast<size_t>(r)])
                EmitRightAlone(right.RowAt(r));
        }
    }
    return true;
}

void TDIZAOJoin::MergeJoin(TDIZRowSet& right)
{
    // Both sides in key order, each row with its number: the runs of equal
    // keys meet in one pass.  The joined rows carry the left row's number and
    // the right row's place in key order, and are sorted back by them, so
    // they come out as the binary search gives them: in the left operand's
    // order, partners in key order, then the right rows without partner in
    // the right operand's order.
    const bool keepLeft = FJoinType == TDIZJoinType::ajtLeftOuter || FJoinType == TDIZJoinType::ajtFullOuter;
    const bool keepRight = FJoinType == TDIZJoinType::ajtRightOuter || FJoinType == TDIZJoinType::ajtFullOuter;
    const size_t keys = FFields1.size();
    std::unique_ptr<TDIZRowSet> left = FLeftAO->SortedRows(FFields1, true);
    const size_t leftTag = FLeftAO->SlotCount(), rightTag = FRightAO->SlotCount();
    std::vector<bool> rightMatched(static_cast<size_t>(right.Count()), false);
    // The tags carry the final order. The left row numbered 2 meeting the right rows at places 5
    // and 6 gives (2, 5) and (2, 6). An unmatched left row n gives (n, 0), and an unmatched right
    // row n gives (INT64_MAX, n), which sorts behind the joined ones.
    const size_t tag1 = FSlotCount, tag2 = FSlotCount + 1;
    TDIZRowSorter joined(
        FSlotCount + 2,
        [&](const TDIZVariant* a, const TDIZVariant* b) {
            const int c = CompareTags(TagOf(a[tag1]), TagOf(b[tag1]));
            return c != 0 ? c : CompareTags(TagOf(a[tag2]), TagOf(b[tag2]));
        },
        FDisableTempFiles);
    auto compareLeftRight = [&](const TDIZVariant* l, const TDIZVariant* r) {
        for (size_t k = 0; k < keys; ++k) {
            const int c = CompareRowValues(FLeftAO->RowValue(l, FFields1[k]), FRightAO->RowValue(r, FFields2[k]));
            if (c != 0)
                return c;
        }
        return 0;
    };
    {
        // While this is set, EmitCurrentRow writes into the sorter and adds FTag1 and FTag2, which
        // must be up to date before each call.
        FTagSink = &joined;
        auto noSink = rtl::ScopeExit([this] {
            FTagSink = nullptr;
            FLeftAONull = FRightAONull = false;
        });
        auto leftCursor = left->OpenCursor();
        auto rightCursor = right.OpenCursor();
        const TDIZVariant* r = rightCursor->Next();
        while (const TDIZVariant* l = leftCursor->Next()) {
            FLeftAO->SetCurrentRow(l);
            FTag1 = TagOf(l[leftTag]);
            bool matched = false;
            bool nullKey = false;
            for (size_t k = 0; k < keys && !nullKey; ++k)
                nullKey = FLeftAO->RowValue(l, FFields1[k]).IsNull();
            if (!nullKey) {
                // Right rows below the left key cannot match a later left row either, as the left
                // keys ascend, so they are passed for good. r is kept from one left row to the
                // next.
                while (r != nullptr && compareLeftRight(l, r) > 0)
                    r = rightCursor->Next();
                if (r != nullptr && compareLeftRight(l, r) == 0) {
                    // The run of this key; the next left row may have the
                    // same key and walks it again.
                    const int64_t runStart = rightCursor->Position();
                    // The position has to be that of the row fetched last, because Seek followed
                    // by Next must bring back the first row of the run. The place in key order
                    // also serves as the second tag.
                    for (; r != nullptr && compareLeftRight(l, r) == 0; r = rightCursor->Next()) {
                        bool rightNull = false;
                        for (size_t k = 0; k < keys && !rightNull; ++k)
                            rightNull = FRightAO->RowValue(r, FFields2[k]).IsNull();
                        if (rightNull)
                            continue;
                        FLeftAONull = FRightAONull = false;
                        FRightAO->SetCurrentRow(r);
                        FTag2 = rightCursor->Position();
                        if (JoinConditionHolds()) {
                            EmitCurrentRow();
                            matched = true;
                            rightMatched[static_cast<size_t>(TagOf(r[rightTag]))] = true;
                        }
                    }
                    // With right keys 3, 3, 7 and two left rows of key 3, the first left row ends
                    // on the 7. Going back to the start of the run lets the second one meet both
                    // rows of key 3 again; a following left key 7 skips them.
                    rightCursor->Seek(runStart);
                    r = rightCursor->Next();
                }
            }
            if (!matched && keepLeft) {
                // This is the sole row with this left number, so the second tag has nothing to
                // decide; it is set so that no value of an earlier row is written.
                FTag2 = 0;
                EmitLeftAlone();
            }
        }
        if (keepRight) {
            rightCursor->Seek(0);
            while (const TDIZVariant* row = rightCursor->Next()) {
                const int64_t n = TagOf(row[rightTag]);
                if (rightMatched[static_cast<size_t>(n)])
                    continue;
                // The largest first tag puts the unmatched right rows behind those with a left
                // row, and their own number then keeps the right operand's order.
                FTag1 = INT64_MAX;
                FTag2 = n;
                EmitRightAlone(row);
            }
        }
    }
    left.reset();
    std::unique_ptr<TDIZRowSet> rows = joined.Finish();
    // The filter was applied before the sort, so the rows go to StoreRow and not through
    // EmitCurrentRow again. They carry two tag slots at the end, behind the FSlotCount values that
    // belong to the output.
    auto cursor = rows->OpenCursor();
    while (const TDIZVariant* row = cursor->Next())
        StoreRow(row);
}

// ---------------------------------------------------------------------------
// Table expression and TOP

TDIZAOTableExpr::TDIZAOTableExpr(std::unique_ptr<TDIZAOOperator> child)
    : TDIZAOOperator(std::move(child), nullptr, "", "")
{
    // With a select list on the operand, its result columns are taken over in that order;
    // otherwise its columns are linked one to one. Name and alias are taken over as well, so that
    // qualified names still find their columns through this operator.
    if (FLeftAO->HasSetResultFields()) {
        for (int32_t c : FLeftAO->ResultColumns())
            AddFieldLinkFromLeft(c, true);
    } else {
        for (int32_t i = 0; i < FLeftAO->FieldCount(); ++i)
            AddFieldLinkFromLeft(i, false);
    }
    FTableName = FLeftAO->TableName();
    FTableAlias = FLeftAO->TableAlias();
    TakeOverOrderFromLeft();
}

void TDIZAOTableExpr::Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    // An order may have been given to the operand after construction. It has to move up before the
    // operands run, or the operand would sort by it.
    TakeOverOrderFromLeft();
    TDIZAOOperator::Execute(isRoot, parentQueryAO, parentCursor);
}

TDIZAOSQLTopRowCount::TDIZAOSQLTopRowCount(std::unique_ptr<TDIZAOOperator> child)
    : TDIZAOOperator(std::move(child), nullptr, "", "")
{
    // The operator passes its operand's columns on as they are: every one
    // is read (a row holds only the columns read).
    if (FLeftAO->HasSetResultFields()) {
        for (int32_t c : FLeftAO->ResultColumns())
            if (const int32_t n = AddFieldLinkFromLeft(c, true); n >= 0)
                MarkUsed(n);
    } else {
        for (int32_t i = 0; i < FLeftAO->FieldCount(); ++i)
            MarkUsed(AddFieldLinkFromLeft(i, false));
    }
    FTableName = FLeftAO->TableName();
    FTableAlias = FLeftAO->TableAlias();
    TakeOverOrderFromLeft();
}

// Adds no handling of rows: the limit lies in the base's FTopRowCount, and Materialise applies it.
// What is particular to this operator is that the order must be here, since TOP has to cut the
// sorted rows.
void TDIZAOSQLTopRowCount::Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    TakeOverOrderFromLeft();
    TDIZAOOperator::Execute(isRoot, parentQueryAO, parentCursor);
}

// ---------------------------------------------------------------------------
// Grouping

TDIZAOGroupBy::TDIZAOGroupBy(std::unique_ptr<TDIZAOOperator> child, const std::vector<TDIZSelectListItem>& selectList,
                             const TDIZFields& groupByFields)
    : TDIZAOOperator(std::move(child), nullptr, "", "")
{
    FIsAOGroupBy = true;
    // The operand's columns are linked one to one, so column i here is column i there. They start
    // hidden, and those the query names are shown by the lookups that follow.
    for (int32_t i = 0; i < FLeftAO->FieldCount(); ++i) {
        const int32_t n = AddFieldLinkFrom(*FLeftAO, 1, i);
        FLinks[static_cast<size_t>(n)].IsHidden = true;
    }
    for (size_t n = 0; n < groupByFields.size(); ++n) {
        const TDIZSelectListItem& item = groupByFields[n];
        std::vector<int32_t> found;
        int32_t count = FieldExists(item.FieldName, item.TableName, true, found, false, false);
        // A name that is no column may be a pseudonym from the select list. One that stands for a
        // plain column is resolved to that column. One that stands for an expression leaves the
        // count at 0, and the exception below follows.
        if (count == 0) {
            for (const TDIZSelectListItem& selected : selectList) {
                if (selected.Pseudonym.empty() || !SameName(selected.Pseudonym, item.FieldName))
                    continue;
                if (!selected.IsExpression)
                    count = FieldExists(selected.FieldName, selected.TableName, true, found, false, false);
                break;
            }
        }
        if (count == 0)
            throw EDIZException(ec::AOGroupByInvalidFieldGroup,
                                "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, "
                                "FieldExists = %d",
                                {item.TableName, item.FieldName, int32_t(n), count});
        // A column named twice enters the keys once. FGroupByFields, by contrast, gets one name
        // per item, separated by semicolons as in a;b, and is used for checking expressions and
        // for the plan.
        for (int32_t c : found)
            if (std::find(FFields.begin(), FFields.end(), c) == FFields.end())
                FFields.push_back(c);
        FGroupByFields += (FGroupByFields.empty() ? "" : ";") + FLinks[static_cast<size_t>(found.back())].FieldName;
    }
}

// The base adds the computed columns first and the checks follow: an expression must be allowed
// beside the grouped fields, and a plain column must be one of them. DISTINCT is not taken over
// here; the base is given false.
void TDIZAOGroupBy::SetResultFields(std::vector<TDIZSelectListItem>& selectList,
                                    std::vector<std::unique_ptr<TDIZExpression>>& expressions, bool)
{
    const size_t before = FLinks.size();
    TDIZAOOperator::SetResultFields(selectList, expressions, false);
    if (selectList.empty())
        return;
    // The base appends new links at the end, so those from before onwards are the computed columns
    // of this select list.
    for (size_t i = before; i < FLinks.size(); ++i) {
        TDIZFieldLink& link = FLinks[i];
        if (link.IsExpression && !link.IsHidden && !link.Expr->CanBeUsedInGroupBy(FGroupByFields))
            throw EDIZException(ec::SetResultFieldsExpression,
                                "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
                                "expression is not aggregate, but it uses fields not included into group fields",
                                {link.FieldName, link.DisplayName});
    }
    for (const TDIZSelectListItem& item : selectList) {
        if (item.IsExpression)
            continue;
        std::vector<int32_t> found;
        const std::string name = item.AllFields ? std::string("*") : item.FieldName;
        FieldExists(name, item.TableName, false, found, false, false);
        if (found.empty())
            throw EDIZException(ec::AOGroupBySetResultFieldsCannotFindField, "Cannot find field %s in table %s",
                                {name, item.TableName});
        for (int32_t c : found) {
            const TDIZFieldLink& link = FLinks[static_cast<size_t>(c)];
            if (link.IsExpression || std::find(FFields.begin(), FFields.end(), c) != FFields.end())
                continue;
            throw EDIZException(ec::SetResultFieldsFieldNotIncluded,
                                "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', "
                                "FieldNo = %d, Found field name = '%s'",
                                {item.TableName, name, c, link.FieldName});
        }
    }
}

std::string TDIZAOGroupBy::PlanLine()
{
    return FGroupByFields.empty() ? std::string("Group all rows") : "Group by " + FGroupByFields;
}

namespace {

// Groups kept by a grouping whose operand hands its rows over one by one;
// beyond this many, the operand keeps its rows instead.
constexpr size_t MaxStreamedGroups = 4096;

}  // namespace

// The state of a grouping that is fed while its operand runs. Each group has a copy of its last
// row and its own accumulators, and the set functions are switched between the groups. Nodes
// refers to the list in the operator, which has to outlive this object.
struct TDIZAOGroupBy::TStreamedGroups {
    TStreamedGroups(std::vector<int32_t> keys, const std::vector<TDIZExprNodeAggregated*>& nodes)
        : Keys(std::move(keys)), Nodes(nodes), Kinds(Keys.size())
    {
    }
    // The nodes stay behind in the expressions, so they are turned away from the accumulators
    // before the groups holding these are freed.
    ~TStreamedGroups() { Use(nullptr); }
    TStreamedGroups(const TStreamedGroups&) = delete;
    TStreamedGroups& operator=(const TStreamedGroups&) = delete;

    struct TGroup {
        std::unique_ptr<TDIZVariant[]> Last;  // the operand's slots
        std::vector<std::unique_ptr<TDIZAggregateAccumulator>> States;  // one per node of Nodes
    };
    // The set functions accumulate into and read the group's states (null:
    // their own).
    void Use(TGroup* group)
    {
        for (size_t i = 0; i < Nodes.size(); ++i)
            Nodes[i]->SetAccumulator(group != nullptr ? group->States[i].get() : nullptr);
    }

    std::vector<int32_t> Keys;  // the operand's columns
    std::vector<TDIZExpression*> Aggregates;
    const std::vector<TDIZExprNodeAggregated*>& Nodes;
    // Has to be declared after Keys: members are set up in the order of declaration, and this one
    // takes its size from Keys after the constructor has moved the list in.
    TDIZKeyKinds Kinds;
    // The numbers stored here are positions in Groups, not rows of the operand.
    TDIZKeyTable Table {64, false};
    std::vector<TGroup> Groups;
    // Set when a key cannot be hashed or the number of groups reaches its limit. ProduceRows then
    // throws the groups away and takes another way.
    bool Failed = false;
};

TDIZAOGroupBy::~TDIZAOGroupBy() = default;

// Lists the expressions that are fed with the rows: the computed columns and the filter, which
// acts as HAVING here and may contain set functions that are not selected.
std::vector<TDIZExpression*> TDIZAOGroupBy::Aggregates()
{
    std::vector<TDIZExpression*> aggregates;
    for (TDIZFieldLink& link : FLinks)
        if (link.IsExpression && link.Expr)
            aggregates.push_back(link.Expr.get());
    if (FFilterExpr && !FFilterExpr->IsEmpty())
        aggregates.push_back(FFilterExpr.get());
    return aggregates;
}

// FFields has the columns of this operator, while hashing and comparing work on rows of the
// operand, so the numbers are translated through the links.
std::vector<int32_t> TDIZAOGroupBy::OperandKeys() const
{
    std::vector<int32_t> keys;
    for (int32_t c : FFields)
        keys.push_back(FLinks[static_cast<size_t>(c)].FieldNo);
    return keys;
}

// Decides once whether the operand may feed the groups directly and keeps the answer. A table
// operand is left to the ways in ProduceRows, and a grouping without fields needs no key table.
// FAggregateNodes is filled on the way, once, because later calls return at the top.
bool TDIZAOGroupBy::CanStreamGroups()
{
    if (FStreamable)
        return *FStreamable;
    FStreamable = false;
    if (FFields.empty() || FLeftAO->IsAOTable())
        return false;
    bool repeatable = true;
    // If the streaming fails, the operand's expressions are evaluated a second time and these set
    // functions start again, so both have to be repeatable.
    FLeftAO->ForEachExpression([&](TDIZExpression& e) {
        VisitNodes(e.Root(), [&](TDIZExprNode& node) { repeatable = repeatable && Repeatable(node); });
    });
    for (TDIZExpression* e : Aggregates())
        VisitNodes(e->Root(), [&](TDIZExprNode& node) {
            repeatable = repeatable && Repeatable(node);
            if (auto* aggregated = dynamic_cast<TDIZExprNodeAggregated*>(&node))
                FAggregateNodes.push_back(aggregated);
        });
    FStreamable = repeatable;
    return repeatable;
}

// Puts StreamRow in place as the operand's sink before the base runs the operand, and the groups
// then fill while the operand produces its rows. ProduceRows emits them afterwards. The cleanup
// runs in any case, so that neither the sink nor a row of a freed group stays with the operand.
void TDIZAOGroupBy::Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    FParentQueryAO = parentQueryAO;
    FParentCursor = parentCursor;
    auto done = rtl::ScopeExit([this] {
        if (!FStreamed)
            return;
        FLeftAO->SetRowSink(nullptr);
        // The operand's row was a group's, which goes now.
        FLeftAO->SetCurrentRow(nullptr);
        FStreamed.reset();
    });
    if (!FOperandsExecuted && CanStreamGroups()) {
        FStreamed = std::make_unique<TStreamedGroups>(OperandKeys(), FAggregateNodes);
        FStreamed->Aggregates = Aggregates();
        FLeftAO->SetRowSink([this](const TDIZVariant* row) { return StreamRow(row); }, true, true);
    }
    TDIZAOOperator::Execute(isRoot, parentQueryAO, parentCursor);
}

// Takes one row of the operand into its group. Returning false makes the operand stop producing;
// Failed then tells ProduceRows that the groups are incomplete.
bool TDIZAOGroupBy::StreamRow(const TDIZVariant* row)
{
    TStreamedGroups& s = *FStreamed;
    uint64_t hash = 0;
    bool hasNull = false;
    if (!HashKey(*FLeftAO, row, s.Keys, s.Kinds, hash, hasNull)) {
        s.Failed = true;
        return false;
    }
    // The row is compared with the last row of a group whose hash agrees, which has the same key
    // as the other rows of that group. No separate copy of the key is needed.
    int64_t g = s.Table.Find(hash, [&](int64_t first) {
        return SameKey(*FLeftAO, s.Groups[static_cast<size_t>(first)].Last.get(), s.Keys, *FLeftAO, row, s.Keys);
    });
    const size_t width = FLeftAO->SlotCount();
    if (g < 0) {
        if (s.Groups.size() >= MaxStreamedGroups) {
            s.Failed = true;
            return false;
        }
        g = static_cast<int64_t>(s.Groups.size());
        TStreamedGroups::TGroup group;
        group.Last = std::make_unique<TDIZVariant[]>(std::max<size_t>(width, 1));
        for (TDIZExprNodeAggregated* node : s.Nodes)
            group.States.push_back(node->NewAccumulator());
        s.Groups.push_back(std::move(group));
        // The number has to be the position the group has just received in Groups. Find has shown
        // the key to be new, so the callback need not compare.
        s.Table.Add(hash, g, [](int64_t) { return false; });
    }
    TStreamedGroups::TGroup& group = s.Groups[static_cast<size_t>(g)];
    // The group's values are those of its last row.
    for (size_t i = 0; i < width; ++i)
        group.Last[i].Assign(row[i], true);
    // The accumulators are switched before the row is fed, or the values would go to the group of
    // the row before.
    s.Use(&group);
    // The expressions read the operand's columns through its current row, so the row is set for
    // the time of the feeding and cleared again while the operand is still in the middle of its
    // run.
    FLeftAO->SetCurrentRow(row);
    auto operandOwnRow = rtl::ScopeExit([this] { FLeftAO->ClearCurrentRow(); });
    for (TDIZExpression* e : s.Aggregates)
        e->Accumulate();
    return true;
}

void TDIZAOGroupBy::EmitStreamedGroups()
{
    // The groups in the order of their keys, as HashGroups gives them.
    TStreamedGroups& s = *FStreamed;
    std::vector<size_t> order(s.Groups.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Groups have different keys, so it does not matter that std::sort may change the order of
    // equal elements. Sorting positions avoids moving the groups themselves.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return FLeftAO->CompareRows(s.Groups[a].Last.get(), s.Groups[b].Last.get(), s.Keys) < 0;
    });
    auto ownStates = rtl::ScopeExit([&s] { s.Use(nullptr); });
    for (size_t g : order) {
        // Accumulators and last row must belong to the same group when the row is emitted: set
        // functions take their results from the former, plain columns their values from the
        // latter.
        s.Use(&s.Groups[g]);
        FLeftAO->SetCurrentRow(s.Groups[g].Last.get());
        EmitCurrentRow();
    }
}

void TDIZAOGroupBy::ProduceRows()
{
    if (FStreamed) {
        // Three cases follow. If the rows were handed over and grouped, the groups are emitted. If
        // the grouping failed midway, the operand runs again. If the operand did not use the sink,
        // it has stored its rows as usual and they are grouped below.
        const bool handed = FLeftAO->RowsWentToSink();
        if (handed && !FStreamed->Failed) {
            EmitStreamedGroups();
            return;
        }
        // The set functions' own states again.
        FStreamed.reset();
        // The sink goes before the operand is run again, since otherwise the rows would be handed
        // over once more and not be stored.
        FLeftAO->SetRowSink(nullptr);
        if (handed) {
            // Rows that cannot be grouped as they come: the operand runs
            // again and keeps its rows.
            FLeftAO->ResetForRerun(false);
            FLeftAO->Execute(false, FParentQueryAO, FParentCursor);
        }
    }
    std::vector<TDIZExpression*> aggregates = Aggregates();
    auto reset = [&] {
        for (TDIZExpression* e : aggregates)
            e->Init();
    };
    auto feed = [&] {
        for (TDIZExpression* e : aggregates)
            e->Accumulate();
    };
    if (FFields.empty()) {
        // All rows form one group, also when there are none.
        reset();
        // Only COUNT(*) asked for (and no HAVING): the operand's record
        // count, without reading its rows.
        bool countAllOnly = !aggregates.empty() && !(FFilterExpr && !FFilterExpr->IsEmpty());
        for (TDIZExpression* e : aggregates)
            countAllOnly = countAllOnly && e->IsAggregatedCountAll();
        if (countAllOnly) {
            const int64_t count = FLeftAO->RecordCount();
            // SetCountAll takes 32 bits. A larger count, or a negative one, is not used, and the
            // rows are counted by feeding them.
            if (count >= 0 && count <= INT32_MAX) {
                for (TDIZExpression* e : aggregates)
                    e->SetCountAll(static_cast<int32_t>(count));
                EmitCurrentRow();
                return;
            }
        }
        // The operand's last row stays its current one (nulls when it has
        // none).
        FLeftAO->ForEachRow([&] {
            feed();
            return true;
        });
        EmitCurrentRow();
        return;
    }
    const std::vector<int32_t> operandKeys = OperandKeys();
    // For a table it is tried first whether the rows form one group, which needs no copy of them.
    // Then follows hashing and finally sorting. Each way that gives up has emitted nothing, and
    // the next one resets the set functions for each group.
    if (FLeftAO->IsAOTable() && StreamOneGroup(operandKeys, reset, feed))
        return;
    if (HashGroups(operandKeys, reset, feed))
        return;
    std::unique_ptr<TDIZRowSet> rows = FLeftAO->SortedRows(operandKeys, false);
    auto cursor = rows->OpenCursor();
    const TDIZVariant* row = cursor->Next();
    // Each turn of the outer loop is one group. For the keys A, A, B the inner loop feeds two rows
    // and stops on the B, the group is emitted with the second A as its current row, and the next
    // turn starts with the B already fetched.
    while (row != nullptr) {
        reset();
        const TDIZVariant* last = nullptr;
        do {
            FLeftAO->SetCurrentRow(row);
            feed();
            last = row;
            row = cursor->Next();
        } while (row != nullptr && FLeftAO->CompareRows(last, row, operandKeys) == 0);
        // The group's values are those of its last row.
        FLeftAO->SetCurrentRow(last);
        EmitCurrentRow();
    }
}

// Assumes that the rows have one key and gives up at the first that differs; what has been fed
// until then is discarded by the next reset. A table without rows gives true and no group, unlike
// a grouping without fields, which always has one.
bool TDIZAOGroupBy::StreamOneGroup(const std::vector<int32_t>& operandKeys, const std::function<void()>& reset,
                                   const std::function<void()>& feed)
{
    std::vector<TDIZVariant> first(operandKeys.size());
    TDIZVariant value;
    bool any = false;
    reset();
    bool oneGroup = true;
    FLeftAO->ForEachRow([&] {
        for (size_t k = 0; k < operandKeys.size(); ++k) {
            // The first row fills the key to compare with, and the later rows are read into value,
            // so first stays unchanged during the pass.
            TDIZVariant& key = any ? value : first[k];
            FLeftAO->GetFieldValue(key, operandKeys[k], true, true);
            if (any && CompareRowValues(first[k], value) != 0) {
                oneGroup = false;
                return false;
            }
        }
        any = true;
        feed();
        return true;
    });
    if (!oneGroup)
        return false;
    // The group's values are those of its last row, the operand's current
    // one at its end.
    if (any)
        EmitCurrentRow();
    return true;
}

bool TDIZAOGroupBy::HashGroups(const std::vector<int32_t>& operandKeys, const std::function<void()>& reset,
                               const std::function<void()>& feed)
{
    // What the stable sort by the keys gives: the groups in key order, the
    // rows of a group in their order, with only the groups sorted.
    TDIZRowSet& input = FLeftAO->RowSet();
    const int64_t rows = input.Count();
    if (!input.RandomAccess(rows * 8))
        return false;
    TDIZKeyKinds kinds(operandKeys.size());
    TDIZKeyTable groups(static_cast<size_t>(rows));
    groups.ReserveRows(static_cast<size_t>(rows));
    if (!BuildKeyTable(*FLeftAO, input, operandKeys, kinds, groups, false))
        return false;
    std::vector<size_t> order(groups.KeyCount());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return FLeftAO->CompareRows(input.RowAt(groups.FirstRow(a)), input.RowAt(groups.FirstRow(b)), operandKeys) < 0;
    });
    for (size_t g : order) {
        reset();
        int64_t last = -1;
        // The chain gives the rows of the group in the operand's order. A group has at least the
        // row it was made from, so last holds a row number after the loop.
        for (int64_t r = groups.FirstRow(g); r >= 0; r = groups.NextRow(r)) {
            FLeftAO->SetCurrentRow(input.RowAt(r));
            feed();
            last = r;
        }
        // The group's values are those of its last row.
        FLeftAO->SetCurrentRow(input.RowAt(last));
        EmitCurrentRow();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Set operations

TDIZAOUnion::TDIZAOUnion(std::unique_ptr<TDIZAOOperator> left, std::unique_ptr<TDIZAOOperator> right,
                         TDIZUnionType unionType, TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool isCorresponding,
                         bool distinct, const TDIZFields* fieldList)
    : TDIZAOOperator(std::move(left), std::move(right), "", ""), FUnionType(unionType),
      FUnionAll(unionType == TDIZUnionType::autUnion && !distinct)
{
    // The operands run during construction already, with the parent query's operator and cursor.
    // FOperandsExecuted keeps the first Execute from running them a second time.
    FLeftAO->Execute(false, parentQueryAO, parentCursor);
    FRightAO->Execute(false, parentQueryAO, parentCursor);
    FOperandsExecuted = true;
    const std::vector<int32_t> leftColumns = FLeftAO->ResultColumns(), rightColumns = FRightAO->ResultColumns();
    for (int32_t c : leftColumns)
        FLeftAO->MarkUsed(c);
    for (int32_t c : rightColumns)
        FRightAO->MarkUsed(c);
    auto nameOf = [](TDIZAOOperator& op, int32_t c) {
        const TDIZFieldLink& link = op.Link(c);
        return link.DisplayName.empty() ? link.FieldName : link.DisplayName;
    };
    // Each pair holds a left and a right column that become one result column. They are paired by
    // the names of a given list, by equal names for CORRESPONDING, or else by position.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    if (fieldList != nullptr) {
        if (fieldList->empty())
            throw EDIZException(ec::AOUnionEmptyFieldList, "Empty field list, item count = %d", {int32_t(0)});
        // A listed name that is missing on one side is passed over. The exception further down
        // comes when no pair is left at all.
        for (const TDIZSelectListItem& item : *fieldList) {
            int32_t l = -1, r = -1;
            for (int32_t c : leftColumns)
                if (l < 0 && SameName(nameOf(*FLeftAO, c), item.FieldName))
                    l = c;
            for (int32_t c : rightColumns)
                if (r < 0 && SameName(nameOf(*FRightAO, c), item.FieldName))
                    r = c;
            if (l >= 0 && r >= 0)
                pairs.emplace_back(l, r);
        }
    } else {
        // By position, the longer side is cut: left columns a, b, c against right columns x, y
        // give the pairs a, x and b, y, and c is not in the result.
        for (size_t i = 0; i < leftColumns.size(); ++i) {
            int32_t r = -1;
            if (isCorresponding) {
                for (int32_t c : rightColumns)
                    if (r < 0 && SameName(nameOf(*FLeftAO, leftColumns[i]), nameOf(*FRightAO, c)))
                        r = c;
            } else if (i < rightColumns.size()) {
                r = rightColumns[i];
            }
            if (r >= 0)
                pairs.emplace_back(leftColumns[i], r);
        }
    }
    if (pairs.empty())
        throw EDIZException(ec::AOUnionEmptyFieldList2, "Empty field list, item count = %d", {int32_t(0)});
    // Name and type come from the left column, while the size is the larger of the two, so that
    // texts of either side fit. Side names the left operand for the sake of the base; which
    // operand is really read is decided by FShowLeft.
    for (const auto& [l, r] : pairs) {
        const TDIZFieldLink& a = FLeftAO->Link(l);
        const TDIZFieldLink& b = FRightAO->Link(r);
        TDIZFieldLink link;
        link.FieldName = nameOf(*FLeftAO, l);
        link.DisplayName = link.FieldName;
        link.FieldType = a.FieldType;
        link.FieldSize = std::max(a.FieldSize, b.FieldSize);
        link.IsHidden = false;
        link.Used = true;
        link.Side = 1;
        link.FieldNo = l;
        FLinks.push_back(std::move(link));
        FFields1.push_back(l);
        FFields2.push_back(r);
        FResultFieldsOrder.push_back(FieldCount() - 1);
    }
    FHasSetResultFields = true;
    FDistinct = distinct;
    MakeUniqueFieldNames();
    // The renaming changed the field names alone, so the display names are set again to agree with
    // them.
    for (TDIZFieldLink& link : FLinks)
        link.DisplayName = link.FieldName;
}

void TDIZAOUnion::Execute(bool isRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    // The constructor ran the operands; a run again runs them anew.
    if (!FOperandsExecuted) {
        FLeftAO->Execute(false, parentQueryAO, parentCursor);
        FRightAO->Execute(false, parentQueryAO, parentCursor);
        FOperandsExecuted = true;
    }
    TDIZAOOperator::Execute(isRoot, parentQueryAO, parentCursor);
}

std::string TDIZAOUnion::PlanLine()
{
    const char* kind = FUnionType == TDIZUnionType::autIntersect ? "Intersect"
                       : FUnionType == TDIZUnionType::autExcept  ? "Except"
                                                                 : "Union";
    return std::string(kind) + (FUnionAll ? " all" : "");
}

// Both operands deliver the same result columns under different numbers. FShowLeft says whose
// current row is meant, so ProduceRows has to set it before it emits a row.
void TDIZAOUnion::InternalGetFieldValue(TDIZVariant& value, int32_t columnNo)
{
    const size_t c = static_cast<size_t>(columnNo);
    if (FShowLeft)
        FLeftAO->GetFieldValue(value, FFields1[c], false, true);
    else
        FRightAO->GetFieldValue(value, FFields2[c], false, true);
}

// Compares the left operand's current row with a given right row over the paired columns. Nulls
// compare as equal to each other, so in INTERSECT and EXCEPT a null meets a null, unlike in a
// join.
int TDIZAOUnion::CompareLeftRight(const TDIZVariant* right)
{
    TDIZVariant value;
    for (size_t k = 0; k < FFields1.size(); ++k) {
        FLeftAO->GetFieldValue(value, FFields1[k], false, true);
        const int c = CompareRowValues(value, FRightAO->RowValue(right, FFields2[k]));
        if (c != 0)
            return c;
    }
    return 0;
}

// wanted is true for INTERSECT and false for EXCEPT. For the left rows 1, 2, 2, 5 and the right
// rows 2, 5 the first gives 2, 2, 5 and the second gives 1. On a false return nothing has been
// emitted and the way by sorting follows.
bool TDIZAOUnion::HashSetRows(bool wanted)
{
    TDIZRowSet& right = FRightAO->RowSet();
    if (!right.RandomAccess())
        return false;
    TDIZRowSet& left = FLeftAO->RowSet();
    if (!left.RandomAccess(left.Count() * 9))
        return false;
    // Nulls are values of their own here: a null meets a null.
    TDIZKeyKinds kinds(FFields1.size());
    TDIZKeyTable present(static_cast<size_t>(right.Count()), false);
    std::vector<uint64_t> leftHash;
    std::vector<bool> leftNull;
    if (!BuildKeyTable(*FRightAO, right, FFields2, kinds, present, false) ||
        !HashKeys(*FLeftAO, left, FFields1, kinds, leftHash, leftNull))
        return false;
    // Whether an equal right row exists is enough here, so the table holds no chains to walk, and
    // a left row comes out at most once however many right rows equal it.
    for (int64_t l = 0; l < left.Count(); ++l) {
        const TDIZVariant* row = left.RowAt(l);
        const bool found = present.Find(leftHash[static_cast<size_t>(l)], [&](int64_t first) {
            return SameKey(*FLeftAO, row, FFields1, *FRightAO, right.RowAt(first), FFields2);
        }) >= 0;
        if (found == wanted) {
            FLeftAO->SetCurrentRow(row);
            EmitCurrentRow();
        }
    }
    return true;
}

void TDIZAOUnion::ProduceRows()
{
    if (FUnionType == TDIZUnionType::autUnion) {
        // Duplicates of UNION go through the base's DISTINCT.
        auto emit = [this] {
            EmitCurrentRow();
            return true;
        };
        // The left rows come first, then the right ones. The flag is returned to the left side
        // afterwards, which is what the other set operations and a later read expect.
        FShowLeft = true;
        FLeftAO->ForEachRow(emit);
        FShowLeft = false;
        FRightAO->ForEachRow(emit);
        FShowLeft = true;
        return;
    }
    if (FUnionType != TDIZUnionType::autIntersect && FUnionType != TDIZUnionType::autExcept)
        throw EDIZException(ec::ProduceRowsInvalidUnionType, "Invalid union type = %d", {int32_t(FUnionType)});
    // Every left row that has (INTERSECT) or has not (EXCEPT) an equal right
    // row, in the left operand's order; repeats stay unless DISTINCT removes
    // them.
    const bool wanted = FUnionType == TDIZUnionType::autIntersect;
    FShowLeft = true;
    if (HashSetRows(wanted))
        return;
    std::unique_ptr<TDIZRowSet> right = FRightAO->SortedRows(FFields2, false);
    if (right->InMemory()) {
        const int64_t rightRows = right->Count();
        FLeftAO->ForEachRow([&] {
            // Finds the first right row that is not below the left one. lo equals rightRows when
            // the left row is above them all, so this is tested before the row is compared for
            // equality.
            int64_t lo = 0, hi = rightRows;
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (CompareLeftRight(right->RowAt(mid)) > 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            const bool found = lo < rightRows && CompareLeftRight(right->RowAt(lo)) == 0;
            if (found == wanted)
                EmitCurrentRow();
            return true;
        });
        return;
    }
    // Too many right rows for memory: the left rows in the same order, merged,
    // and the result sorted back by the left rows' numbers.
    std::unique_ptr<TDIZRowSet> left = FLeftAO->SortedRows(FFields1, true);
    const size_t leftTag = FLeftAO->SlotCount();
    const size_t tag1 = FSlotCount;
    // The width leaves room for both tags because EmitCurrentRow writes two, but the comparison
    // needs the left row's number alone: a left row is emitted at most once.
    TDIZRowSorter kept(
        FSlotCount + 2,
        [&](const TDIZVariant* a, const TDIZVariant* b) { return CompareTags(TagOf(a[tag1]), TagOf(b[tag1])); },
        FDisableTempFiles);
    {
        FTagSink = &kept;
        auto noSink = rtl::ScopeExit([this] { FTagSink = nullptr; });
        auto leftCursor = left->OpenCursor();
        auto rightCursor = right->OpenCursor();
        const TDIZVariant* r = rightCursor->Next();
        while (const TDIZVariant* l = leftCursor->Next()) {
            FLeftAO->SetCurrentRow(l);
            // The right row is not passed when it matches, so a following left row with the same
            // values finds it again. Going back to the start of a run, as the merge join does, is
            // not needed, because one equal row settles the question.
            while (r != nullptr && CompareLeftRight(r) > 0)
                r = rightCursor->Next();
            const bool found = r != nullptr && CompareLeftRight(r) == 0;
            if (found == wanted) {
                FTag1 = TagOf(l[leftTag]);
                FTag2 = 0;
                EmitCurrentRow();
            }
        }
    }
    left.reset();
    right.reset();
    std::unique_ptr<TDIZRowSet> rows = kept.Finish();
    // As in the merge join, the filter was applied before the sort, so the sorted rows go directly
    // to StoreRow.
    auto cursor = rows->OpenCursor();
    while (const TDIZVariant* row = cursor->Next())
        StoreRow(row);
}

}  // namespace engine
