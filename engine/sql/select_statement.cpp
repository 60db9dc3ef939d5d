/*
 * Turns the text of a query into a tree of operators and runs it. Recursive descent over one
 * shared lexer gives a tree of UNION, EXCEPT and INTERSECT nodes with SELECT blocks as leaves, and
 * a block keeps its FROM references as trees of joins. BuildAOTree makes the operators bottom up
 * and hands the parts of WHERE, ON and HAVING to operators that can evaluate them; a condition
 * left empty counts as applied. ExecSQL builds or reuses the tree, then opens, locks, executes and
 * unlocks, and copies the result for INTO. FRunAgain and FTreeRan decide whether a built tree is
 * run again.
 */
#include "engine/sql/select_statement.h"

#include "engine/base/cursor.h"
#include "engine/base/errors.h"
#include "engine/components/command_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "engine/expression/expression.h"
#include "engine/expression/expression_functions.h"
#include "engine/expression/function_nodes.h"
#include "engine/sql/subquery_node.h"
#include "platform/db/field_defs.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/waits.h"

#include <algorithm>
#include <charconv>

namespace engine {

using enum TTokenType;
using enum TReservedWord;

namespace {

constexpr int32_t LockAttempts = 900;
constexpr uint32_t LockSleepMs = 100;

// True when the text consists of operator characters alone, such as "<="; an empty text gives
// false. ParseSelectItem needs this so that an operator standing after an expression is not read
// as its pseudonym.
bool IsOperatorText(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("<>=+-*/|!") == std::string_view::npos;
}

// A table name given by a parameter whose value begins with a double quote
// names the database file in the quotes and the table after them, one
// separating character between ("C:\Daten\alt.auf".Kunden): a file name
// may hold dots.  A value that is only a quoted name is that table.  False
// when the closing quote or the table name is missing.
bool SplitQuotedParameterTableName(std::string value, std::string& databaseName, std::string& tableName)
{
    // The search starts at 1 because the caller has already seen the opening quote at 0. For
    // "a.auf".Kunden the closing quote is at 6, the quoted part is the 5 characters from 1, and
    // the table name starts at 8, past the quote and the separator.
    const size_t close = value.find('"', 1);
    if (close == std::string::npos)
        return false;
    const std::string quoted = value.substr(1, close - 1);
    if (close + 1 >= value.size()) {
        tableName = quoted;
        return !quoted.empty();
    }
    // A separator with nothing after it names no table.
    if (close + 2 >= value.size())
        return false;
    databaseName = quoted;
    tableName = value.substr(close + 2);
    return true;
}

// The token type is tested as well as the text, so a "*" that arrives as a quoted or bracketed
// name is not taken for all fields.
bool IsStar(const TToken& token)
{
    return token.TokenType == tktString && token.Text == "*";
}

bool SameName(std::string_view a, std::string_view b)
{
    return rtl::AnsiSameText(a, b);
}

// The whole text must be the number. "12" gives 12; "12a", "+12", " 12" and a number too large for
// 64 bits give false. The value may already be overwritten when the result is false, as with
// "12a", so callers use it only after true.
bool IsInteger(const std::string& text, int64_t& value)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// ---------------------------------------------------------------------------
// FROM references

TDIZTableReference::TDIZTableReference() = default;
TDIZTableReference::~TDIZTableReference() = default;

// Turns this node into a join in place: its present content moves into a new left child and
// rightNode becomes the right child. The caller's reference to the node stays valid, so ParseJoins
// can wrap the same target again and again. For "a JOIN b ON p JOIN c ON q" the node is first a,
// then (a b), then ((a b) c).
void TDIZTableReference::MakeJoin(std::unique_ptr<TDIZTableReference> rightNode, TDIZJoinType joinType, bool isNatural,
                                  std::vector<std::string> usingFields, std::unique_ptr<TDIZExpression> onCondition)
{
    auto left = std::make_unique<TDIZTableReference>();
    left->TableType = TableType;
    left->DatabaseName = DatabaseName;
    left->TableName = TableName;
    left->Pseudonym = Pseudonym;
    left->Password = Password;
    left->InMemory = InMemory;
    left->NaturalJoin = NaturalJoin;
    left->JoinType = JoinType;
    // The owning members are moved, which empties them here before the new join's own children and
    // condition are stored below. The names were only copied, so a joined node still carries those
    // of its former self; TableType tells that they no longer count.
    left->LeftTable = std::move(LeftTable);
    left->RightTable = std::move(RightTable);
    left->UsingFields = std::move(UsingFields);
    left->SearchCondition = std::move(SearchCondition);
    left->SubQuery = std::move(SubQuery);
    LeftTable = std::move(left);
    RightTable = std::move(rightNode);
    TableType = TDIZTableType::attJoinedTable;
    JoinType = joinType;
    NaturalJoin = isNatural;
    UsingFields = std::move(usingFields);
    SearchCondition = std::move(onCondition);
}

// ---------------------------------------------------------------------------
// Cursor command

TDIZSQLCursorCommand::~TDIZSQLCursorCommand()
{
    // The operators go first, while the other members of the command still exist.
    FRootAO.reset();
}

// False when there is no query or when it is a dataset of another class. The answer is the default
// for tables and expressions that do not ask for MEMORY themselves.
bool TDIZSQLCursorCommand::InMemoryQuery() const
{
    auto* dataset = dynamic_cast<TDIZDataSet*>(LQuery);
    return dataset != nullptr && dataset->InMemory();
}

// Null until a tree has been built. The cursor belongs to the tree and goes away with it, at the
// latest when ExecSQL builds a new one.
TDIZCursor* TDIZSQLCursorCommand::GetResultCursor()
{
    return FRootAO ? FRootAO->ResultCursor() : nullptr;
}

data::TDataSet* TDIZSQLCursorCommand::GetResultDataset()
{
    return FRootAO ? FRootAO->ResultDataset() : nullptr;
}

// Called with the token on ORDER and returns with it on the first token after the list. A column
// given by number is kept here as text, like a name; ApplyOrderBy tells the two apart once the
// columns are known.
void TDIZSQLCursorCommand::ParseOrderBy()
{
    ExpectNextToken(0, 0, "");
    if (!IsReservedWord(Token, rwBY))
        RaiseTokenExpected(ec::ParseOrderByTokenExpected, "BY");
    ExpectNextToken(0, 0, "");
    constexpr TTokenTypes keys = TokenSets::SortKeys | TokenTypes({tktParameter});
    while (true) {
        if (!TokenTypeIn(Token.TokenType, keys))
            RaiseAtToken(ec::ParseOrderByFieldNameExpected,
                         "Field name expected, but '%s' found at line %d, column %d");
        TDIZSortSpecification sortKey;
        sortKey.ColumnName = NameOf(Token);
        ReadNextToken();
        if (Token.TokenType == tktDot) {
            ExpectNextToken(TokenSets::TableNames, ec::SQLCursorCommandParseOrderByUnexpectedTokenFound,
                            "Unexpected token '%s' found at line %d, column %d");
            // The dot shows that the name read first was the table, so it moves to TableName and
            // the name after the dot becomes the column.
            sortKey.TableName = sortKey.ColumnName;
            sortKey.ColumnName = NameOf(Token);
            ReadNextToken();
        }
        if (IsReservedWord(Token, rwASC)) {
            ReadNextToken();
        } else if (IsReservedWord(Token, rwDESC)) {
            sortKey.Descending = true;
            ReadNextToken();
        }
        OrderBySpecs.push_back(std::move(sortKey));
        if (Token.TokenType != tktComma)
            return;
        ExpectNextToken(keys, ec::SQLCursorCommandParseOrderByUnexpectedTokenFound2,
                        "Unexpected token '%s' found at line %d, column %d");
    }
}

// Turns the parsed sort keys into pairs of column index and descending flag for the operator. It
// needs the result columns, so BuildAOTree calls it after SetResultFields. An empty list leaves
// the operator's order untouched.
void TDIZSQLCursorCommand::ApplyOrderBy(TDIZAOOperator& op)
{
    if (OrderBySpecs.empty())
        return;
    std::vector<std::pair<int32_t, bool>> order;
    const std::vector<int32_t> resultColumns = op.ResultColumns();
    for (const TDIZSortSpecification& sortKey : OrderBySpecs) {
        std::string column = sortKey.ColumnName;
        int64_t number = 0;
        // A number counts from 1 in the statement and from 0 in the operator: ORDER BY 2 asks for
        // visible field 1. A key with a table name is not tried as a number.
        if (sortKey.TableName.empty() && IsInteger(column, number))
            column = op.GetFieldNameByVisibleNumber(static_cast<int32_t>(number - 1));
        std::vector<int32_t> found;
        op.FieldExists(column, sortKey.TableName, !op.IsAOGroupBy(), found, false, false);
        if (found.empty())
            throw EDIZException(ec::ApplyOrderByColumnNotFound, "Column '%s' from ORDER BY clause not found", {column});
        // A result column of the name comes first.
        int32_t chosen = found.front();
        // With matches 0 and 3 and result columns 3 and 4, column 3 is chosen. When no match is a
        // result column, the first match stays, so rows can be ordered by a column that is not
        // selected.
        for (int32_t c : found)
            if (std::find(resultColumns.begin(), resultColumns.end(), c) != resultColumns.end()) {
                chosen = c;
                break;
            }
        order.emplace_back(chosen, sortKey.Descending);
    }
    op.SetOrder(std::move(order));
}

// Runs the statement in one of two ways. After RefreshParameters, and if the last run finished,
// the existing tree is reset and used again; otherwise a new tree is built. FRunAgain is cleared
// on both ways, so each reuse needs its own call of RefreshParameters.
void TDIZSQLCursorCommand::ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly,
                                   TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    RowsAffected = 0;
    if (FRunAgain && FRootAO && FTreeRan) {
        FRunAgain = false;
        FRootAO->ResetForRerun(isRoot);
        // Only the parameters' values are new (RefreshParameters).
        FRootAO->ParametersChangeForNextRun();
    } else {
        FRunAgain = false;
        FTreeRan = false;
        // The old tree is destroyed before the new one is built. The assignment alone would keep
        // it alive, with whatever it holds, until BuildAOTree had returned, and would leave it in
        // place if the build raised.
        FRootAO.reset();
        FRootAO = BuildAOTree(query, requestLive, parentQueryAO, parentCursor, false);
        FPlanText = FRootAO->PlanText();
    }
    RunTree(true, parentQueryAO, parentCursor);
    FinishRun(query, isRoot, requestLive, readOnly);
}

// Opens, locks, executes and unlocks, in that order, for ExecSQL and RunKeptTree alike. FRootAO
// must exist. FTreeRan becomes true only at the very end, so an exception at any step leaves it
// false.
void TDIZSQLCursorCommand::RunTree(bool asRoot, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    // A tree that failed part way is never run again.
    FTreeRan = false;
    if (!FRootAO->OpenTables())
        throw EDIZException(ec::ExecSQLTableLocked, "Table is locked");
    bool locked = false;
    // At most 900 attempts with a sleep of 100 ms after each failure, so about 90 seconds of
    // waiting before the statement gives up with "Table is locked".
    for (int32_t attempt = 0; attempt < LockAttempts && !locked; ++attempt) {
        if (FRootAO->LockTables()) {
            locked = true;
            break;
        }
        // What a failed attempt may have locked is released before the sleep. Otherwise two
        // statements that each hold a part of the other's tables would wait for each other until
        // both gave up.
        if (!FRootAO->UnlockTables())
            throw EDIZException(ec::SQLCursorCommandExecSQLCannotUnlockTable, "Cannot unlock table");
        rtl::Sleep(LockSleepMs);
    }
    if (!locked)
        throw EDIZException(ec::ExecSQLTableLocked, "Table is locked");
    // In the handler a false from UnlockTables is ignored, so that the caller gets the error of
    // Execute. A guard would unlock in a destructor, where an exception raised during unwinding
    // ends the program.
    try {
        FRootAO->Execute(asRoot, parentQueryAO, parentCursor);
    } catch (...) {  // not a guard: UnlockTables may raise
        FRootAO->UnlockTables();
        throw;
    }
    if (!FRootAO->UnlockTables())
        throw EDIZException(ec::SQLCursorCommandExecSQLCannotUnlockTable2, "Cannot unlock table");
    FTreeRan = true;
}

// Does what only follows a finished run: the read-only state for a root query and the copy for
// INTO. It needs the result of RunTree, so it comes after it. For a query that is not the root,
// readOnly keeps the caller's value.
void TDIZSQLCursorCommand::FinishRun(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly)
{
    if (isRoot) {
        // A live request on a single table gives false. A live request whose tree is something
        // else, such as a join, gives true unless there is an INTO. Without a live request the
        // result is read only.
        readOnly = !requestLive || (!FRootAO->IsAOTable() && IntoTable.empty());
        // The flag is set both on the cursor behind the result dataset and on the tree's own
        // result cursor, as either may be the one in use.
        if (auto* dataset = dynamic_cast<TDIZDataSet*>(FRootAO->ResultDataset()))
            if (TDIZCursor* cursor = dataset->Handle())
                cursor->FReadOnly = readOnly;
        if (TDIZCursor* cursor = FRootAO->ResultCursor())
            cursor->FReadOnly = readOnly;
    }
    if (!IntoTable.empty())
        CopyIntoTable(query);
}

// Tells whether new parameter values are enough for another run. The tree must have finished its
// last run. INTO rules it out, since CopyIntoTable also removes field definitions from the result,
// and so does a subquery in any expression of the tree. Ask this before RefreshParameters, which
// does not check it.
bool TDIZSQLCursorCommand::CanRunAgain()
{
    if (!FRootAO || !FTreeRan || !IntoTable.empty())
        return false;
    bool subquery = false;
    FRootAO->ForEachExpression([&](TDIZExpression& e) { subquery = subquery || HasSubquery(e.Root()); });
    return !subquery;
}

// Writes the current parameter values into the constants of the tree's expressions and marks the
// tree for reuse by the next ExecSQL. Without a tree there is nothing to refresh, and ExecSQL
// builds one anyway. Values that were read as plain numbers while parsing, as in ParseCount, are
// not reached from here.
void TDIZSQLCursorCommand::RefreshParameters()
{
    if (!FRootAO)
        return;
    FRootAO->ForEachExpression([](TDIZExpression& e) { RefreshParameterConstants(e.Root()); });
    FRunAgain = true;
}

// Builds the tree without running it, for a caller that then calls RunKeptTree as often as it
// needs. The tree is not a live one. FTreeRan is false afterwards, which tells RunKeptTree that
// the first run needs no reset.
void TDIZSQLCursorCommand::BuildKeptTree(data::TDataSet* query, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    RowsAffected = 0;
    FRunAgain = false;
    FTreeRan = false;
    FRootAO.reset();
    FRootAO = BuildAOTree(query, false, parentQueryAO, parentCursor, false);
    FPlanText = FRootAO->PlanText();
}

// BuildKeptTree must have been called before. Every run after a finished one resets the tree
// first. FinishRun is not called, so neither the read-only flags nor INTO are dealt with here.
void TDIZSQLCursorCommand::RunKeptTree(TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    if (FTreeRan)
        FRootAO->ResetForRerun();
    RunTree(false, parentQueryAO, parentCursor);
}

// Creates the INTO table from the result of the finished run. The command table is opened and
// freed within this call, and the query's database is silent only during the import, whatever way
// the function is left.
void TDIZSQLCursorCommand::CopyIntoTable(data::TDataSet* query)
{
    data::TDataSet* result = FRootAO->ResultDataset();
    TDIZDatabase* database = nullptr;
    TDIZTable* table = nullptr;
    // The new table is in memory when INTO MEMORY says so or when the query itself runs in memory.
    engine::OpenCommandTable(query, IntoDatabase, database, table, IntoMemory || InMemoryQuery(), "", IntoTable);
    auto* queryDataset = dynamic_cast<TDIZDataSet*>(query);
    TDIZDatabase* queryDatabase = queryDataset != nullptr ? queryDataset->Database() : nullptr;
    const bool silent = queryDatabase != nullptr && queryDatabase->SilentMode();
    // Guards run in reverse order of their declaration: on an exception the silent mode is
    // restored first and the table is freed after it. Both must be declared before the first
    // statement that can raise.
    auto freeTable = rtl::ScopeExit([&] { engine::FreeCommandTable(table, database); });
    auto restoreSilent = rtl::ScopeExit([&] {
        if (queryDatabase != nullptr)
            queryDatabase->SetSilentMode(silent);
    });
    {
        // An existing table is never replaced.
        if (table->Exists())
            throw EDIZException(ec::ExecSQLCannotCreateTable, "Cannot create table. Table '%s' already exists",
                                {IntoTable});
        if (queryDatabase != nullptr)
            queryDatabase->SetSilentMode(true);
        // Columns stored only for the order are no columns of the copy.
        if (auto* source = dynamic_cast<TDIZDataSet*>(result)) {
            // The names are collected first and deleted in a second loop, because deleting during
            // the first would shift the definitions still to be visited. A definition is hidden
            // when the dataset has no field of that name.
            std::vector<std::string> hidden;
            for (int32_t i = 0; i < source->AdvFieldDefs().Count(); ++i) {
                const std::string& name = source->AdvFieldDefs().GetFieldDef(i)->Name;
                if (source->FindField(name) == nullptr)
                    hidden.push_back(name);
            }
            for (const std::string& name : hidden)
                source->AdvFieldDefs().DeleteFieldDef(name);
        }
        std::string log;
        data::TIndexDefs noIndexes;
        const bool ok = table->ImportTable(*result, log, &noIndexes);
        // Silent mode ends before the result is judged, so an import error is raised in the mode
        // the database had before.
        if (queryDatabase != nullptr)
            queryDatabase->SetSilentMode(silent);
        if (!ok)
            throw EDIZException(ec::CopyIntoTableErrorImportingTable,
                                "Error importing table. Cannot copy data due to error: %s\r\n", {log});
        // The result stays on its first row.
        result->First();
    }
    // The mode has been put back above already, so the guard has nothing left to do; freeTable
    // still runs.
    restoreSilent.Dismiss();
}

// ---------------------------------------------------------------------------
// SELECT block

TDIZSQLSelect::TDIZSQLSelect(TDIZLexer& lexer, data::TDataSet* query) : TDIZSQLCursorCommand(lexer, query) {}

TDIZSQLSelect::~TDIZSQLSelect()
{
    // This body runs before the members of the block are destroyed, so the operators built from
    // the select list and the expressions go while those still exist. The reset in the base class
    // would come too late for that.
    FRootAO.reset();
}

// Reads the number of a TOP clause from an integer or a parameter and leaves the token on it; the
// caller moves on. The code is the error raised for anything else.
int64_t TDIZSQLSelect::ParseCount(int32_t code)
{
    if (Token.TokenType == tktParameter && Token.ParamValue != nullptr) {
        // The value is taken now, as a plain number, and no expression keeps it for
        // RefreshParameterConstants to renew. Pinning tells the lexer that the parameter was used
        // up in this way.
        LLex->PinParam(Token.ParamValue);
        return Token.ParamValue->AsInt64();
    }
    int64_t value = 0;
    if (Token.TokenType != tktInt || !IsInteger(Token.Text, value))
        RaiseAtToken(code, "Integer expected, but '%s' found at line %d, column %d");
    return value;
}

// Expects the token on the first word of the condition. The expression reads from the lexer on its
// own, so the command's token is out of date afterwards and must be read again before the next
// clause is looked for.
std::unique_ptr<TDIZExpression> TDIZSQLSelect::ParseCondition()
{
    auto condition = std::make_unique<TDIZExpression>();
    condition->FInMemory = InMemoryQuery();
    condition->ParseForBooleanExpression(LQuery, LLex);
    ReadCurrentToken();
    return condition;
}

// Reads the clauses in their fixed order; each step ends with the token on the first word it does
// not know, which the next step then tests. A word that no clause takes is left for the caller,
// such as UNION or a closing parenthesis for TDIZSQLUnion.
void TDIZSQLSelect::Parse()
{
    if (Token.TokenType == tktNone)
        throw EDIZException(ec::SQLSelectParseBlankSQLCommand, "Blank SQL command");
    if (!IsReservedWord(Token, rwSELECT))
        RaiseAtToken(ec::ParseSQLTokenExpected, "SQL token expected, but '%s' found at line %d, column %d");
    ExpectNextToken(0, 0, "");
    if (IsReservedWord(Token, rwALL)) {
        ExpectNextToken(0, 0, "");
    } else if (IsReservedWord(Token, rwDISTINCT)) {
        Distinct = true;
        ExpectNextToken(0, 0, "");
    }
    // The count comes first and the first row after the comma: TOP 10, 21 sets TopRowCount to 10
    // and FirstRowNo to 21.
    if (IsReservedWord(Token, rwTOP)) {
        ExpectNextToken(0, 0, "");
        TopRowCount = ParseCount(ec::SQLSelectParseCount);
        ExpectNextToken(0, 0, "");
        if (Token.TokenType == tktComma) {
            ExpectNextToken(0, 0, "");
            FirstRowNo = ParseCount(ec::SQLSelectParseCount2);
            ExpectNextToken(0, 0, "");
        }
    }
    while (true) {
        ParseSelectItem();
        if (Token.TokenType != tktComma)
            break;
        ExpectNextToken(0, 0, "");
    }
    // A lone star is kept as the AllFields flag with both lists empty. "t.*" or a star beside
    // other items stays in the list, since there the table or the position matters.
    if (SelectList.size() == 1 && SelectList.front().AllFields && SelectList.front().TableName.empty()) {
        AllFields = true;
        SelectList.clear();
        SelectExprs.clear();
    }
    if (IsReservedWord(Token, rwINTO)) {
        ExpectNextToken(TokenSets::TableNames, ec::SQLSelectParseTableNameExpected,
                        "Table name expected, but '%s' found at line %d, column %d");
        if (IsReservedWord(Token, rwMEMORY)) {
            IntoMemory = true;
            ExpectNextToken(TokenSets::TableNames, ec::SQLSelectParseTableNameExpected,
                            "Table name expected, but '%s' found at line %d, column %d");
            if (IsReservedWord(Token, rwIMMEDIATE)) {
                IntoImmediate = true;
                ExpectNextToken(TokenSets::TableNames, ec::SQLSelectParseTableNameExpected,
                                "Table name expected, but '%s' found at line %d, column %d");
            }
        }
        // The first name is taken for the table until a dot follows: for INTO db.t it moves to
        // IntoDatabase and t becomes the table.
        IntoTable = NameOf(Token);
        ReadNextToken();
        if (Token.TokenType == tktDot) {
            ExpectNextToken(TokenSets::NamesOrParameters, ec::SQLSelectParseTableNameExpected2,
                            "Table name expected, but '%s' found at line %d, column %d");
            IntoDatabase = IntoTable;
            IntoTable = NameOf(Token);
            ReadNextToken();
        }
    }
    ParseFrom();
    if (IsReservedWord(Token, rwWHERE)) {
        ExpectNextToken(0, 0, "");
        SearchCondition = ParseCondition();
    }
    if (IsReservedWord(Token, rwGROUP)) {
        ExpectNextToken(0, 0, "");
        if (!IsReservedWord(Token, rwBY))
            RaiseTokenExpected(ec::SQLSelectParseTokenExpected, "BY");
        ExpectNextToken(0, 0, "");
        ParseFieldReferenceList(GroupByFields);
        ReadCurrentToken();
    }
    if (IsReservedWord(Token, rwHAVING)) {
        ExpectNextToken(0, 0, "");
        HavingCondition = ParseCondition();
    }
    if (IsReservedWord(Token, rwORDER))
        ParseOrderBy();
    // This waits until all conditions have been parsed. With AllFields the select list is empty
    // and there are no pseudonyms to replace.
    if (!AllFields) {
        // A condition may name a column by its pseudonym.
        if (SearchCondition)
            SearchCondition->ReplacePseudonyms(SelectList);
        if (HavingCondition)
            HavingCondition->ReplacePseudonyms(SelectList);
        // The ON conditions sit at any depth of the join trees, so the nodes are walked with a
        // stack of their own instead of recursion. The pointers do not own the nodes, and the
        // order of the visits does not matter.
        std::vector<TDIZTableReference*> pending;
        for (auto& ref : FromTables)
            pending.push_back(ref.get());
        while (!pending.empty()) {
            TDIZTableReference* ref = pending.back();
            pending.pop_back();
            if (ref->SearchCondition)
                ref->SearchCondition->ReplacePseudonyms(SelectList);
            if (ref->LeftTable)
                pending.push_back(ref->LeftTable.get());
            if (ref->RightTable)
                pending.push_back(ref->RightTable.get());
        }
    }
}

// Adds one entry to SelectList and one to SelectExprs each time, so that an index means the same
// item in both, as BuildAOTree expects. A star or a plain field has a null expression; a computed
// item or a repeated field keeps its own.
void TDIZSQLSelect::ParseSelectItem()
{
    TDIZSelectListItem item;
    if (IsStar(Token)) {
        item.AllFields = true;
        item.FieldName = "*";
        SelectList.push_back(std::move(item));
        SelectExprs.push_back(nullptr);
        ExpectNextToken(0, 0, "");
        return;
    }
    auto expr = std::make_unique<TDIZExpression>();
    expr->FInMemory = InMemoryQuery();
    expr->ParseForValueExpression(LQuery, LLex);
    ReadCurrentToken();
    if (expr->IsEmpty())
        RaiseAtToken(ec::ParseSelectItemExpressionExpected,
                     "Expression expected, but '%s' found at line %d, column %d");
    if (IsReservedWord(Token, rwAS)) {
        ExpectNextToken(TokenSets::Names, ec::ParseSelectItemFieldPseudonymExpected,
                        "Field pseudonym expected, but '%s' found at line %d, column %d");
        item.Pseudonym = Token.Text;
        // A name that follows without AS is a pseudonym too, as in "price * 2 total".
        ReadNextToken();
    } else if ((Token.TokenType == tktString && !IsOperatorText(Token.Text)) || Token.TokenType == tktQuotedString ||
               Token.TokenType == tktBracketedString) {
        item.Pseudonym = Token.Text;
        ReadNextToken();
    }
    item.IsExpression = !expr->IsField();
    if (!item.IsExpression) {
        std::string tableName, fieldName;
        expr->GetFieldInfo(tableName, fieldName);
        // A field that was already listed from the same table is kept as an expression, so it
        // becomes a column of its own rather than a second entry for the same field. For "SELECT
        // a, a" the second item is an expression with the pseudonym a_1. Stars are not compared.
        bool duplicate = false;
        if (fieldName != "*") {
            for (const TDIZSelectListItem& earlier : SelectList)
                if (!earlier.IsExpression && SameName(earlier.FieldName, fieldName) &&
                    SameName(earlier.TableName, tableName))
                    duplicate = true;
        }
        if (duplicate) {
            item.IsExpression = true;
            if (item.Pseudonym.empty()) {
                for (int n = 1;; ++n) {
                    const std::string candidate = fieldName + "_" + std::to_string(n);
                    bool taken = false;
                    for (const TDIZSelectListItem& earlier : SelectList)
                        if (SameName(earlier.TableName, tableName) &&
                            (SameName(earlier.FieldName, candidate) || SameName(earlier.Pseudonym, candidate)))
                            taken = true;
                    if (!taken) {
                        item.Pseudonym = candidate;
                        break;
                    }
                }
            }
        } else {
            // From here on the item is found by table and field name alone. The null expression is
            // what marks it as a plain field in the later checks of SelectExprs.
            item.TableName = tableName;
            item.FieldName = fieldName;
            item.AllFields = fieldName == "*";
            expr.reset();
        }
    }
    SelectList.push_back(std::move(item));
    SelectExprs.push_back(std::move(expr));
}

// Reads the references between commas. It returns only with at least one entry in FromTables, or
// raises; BuildAOTree and BuildFromTree rely on that when they take the front entry.
void TDIZSQLSelect::ParseFrom()
{
    static constexpr std::string_view tableExpected = "Table name expected, but '%s' found at line %d, column %d";
    if (!IsReservedWord(Token, rwFROM))
        RaiseTokenExpected(ec::ParseFromTokenExpected, "FROM");
    ExpectNextToken(TokenSets::TableNamesOrLeftParenthesis, ec::SQLSelectParseFromTableExpected, tableExpected);
    bool first = true;
    while (true) {
        auto reference = std::make_unique<TDIZTableReference>();
        if (!ParseTableReference(*reference))
            RaiseAtToken(first ? ec::ParseFrom : ec::SQLSelectParseFromTableExpected3, tableExpected);
        FromTables.push_back(std::move(reference));
        if (Token.TokenType != tktComma)
            return;
        ExpectNextToken(TokenSets::TableNamesOrLeftParenthesis, ec::SQLSelectParseFromTableExpected2, tableExpected);
        first = false;
    }
}

// Reads one table, subquery or parenthesised reference and then the joins that follow it. In "(a
// JOIN b ON p) JOIN c ON q" the inner call takes the join with b and stops at the parenthesis, and
// the outer one adds c. False means that the token cannot start a reference; the caller raises the
// error that fits its place.
bool TDIZSQLSelect::ParseTableReference(TDIZTableReference& target)
{
    const TDIZNestingLevel level(*LLex, Token);
    if (TokenTypeIn(Token.TokenType, TokenSets::TableNames)) {
        // SELECT passes the test for table names, so it has to be recognised before the token is
        // used as a name.
        if (IsReservedWord(Token, rwSELECT)) {
            target.TableType = TDIZTableType::attSubQuery;
            target.SubQuery = std::make_unique<TDIZSQLUnion>(*LLex, LQuery);
            target.SubQuery->Parse();
            ReadCurrentToken();
        } else {
            target.TableType = TDIZTableType::attTable;
            target.InMemory = InMemoryQuery();
            if (IsReservedWord(Token, rwMEMORY)) {
                target.InMemory = true;
                ExpectNextToken(TokenSets::TableNames, ec::SQLSelectParseFromTableExpected,
                                "Table name expected, but '%s' found at line %d, column %d");
            }
            target.TableName = NameOf(Token);
            // Only a parameter can hold the database and the table in one value. The split works
            // on its own copy of the text, so TableName can be both the input and the place for
            // the result.
            if (Token.TokenType == tktParameter && target.TableName.starts_with('"') &&
                !SplitQuotedParameterTableName(target.TableName, target.DatabaseName, target.TableName))
                RaiseAtToken(ec::SQLSelectParseFromTableExpected,
                             "Table name expected, but '%s' found at line %d, column %d");
            ReadNextToken();
            if (Token.TokenType == tktDot) {
                ExpectNextToken(TokenSets::TableNames, ec::SQLSelectParseFromTableExpected,
                                "Table name expected, but '%s' found at line %d, column %d");
                // As with INTO, a dot turns the name read so far into the database.
                target.DatabaseName = target.TableName;
                target.TableName = NameOf(Token);
                ReadNextToken();
            }
            if (!CheckPseudonym(target.Pseudonym))
                target.Pseudonym.clear();
            if (IsReservedWord(Token, rwPASSWORD)) {
                ExpectNextToken(TokenSets::Password, ec::ParseTableReferenceQuotedPasswordExpected,
                                "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, "
                                "column %d");
                target.Password = NameOf(Token);
                ReadNextToken();
            }
        }
    } else if (Token.TokenType == tktLeftParenthesis) {
        ExpectNextToken(0, 0, "");
        if (!ParseTableReference(target))
            RaiseAtToken(ec::ParseTableReferenceFieldNameExpected,
                         "Field name expected, but '%s' found at line %d, column %d");
        if (Token.TokenType == tktRightParenthesis)
            ReadNextToken();
        // The name for the whole of a parenthesised reference stands after the parenthesis, as in
        // "(SELECT ...) t", so it is read here and not by the inner call.
        target.Pseudonym.clear();
        CheckPseudonym(target.Pseudonym);
    } else {
        return false;
    }
    return ParseJoins(target);
}

// Wraps target in one join after another. The right side is read by ParseTableReference, which
// looks for joins itself, so the place of ON decides the shape: "a JOIN b ON p JOIN c ON q"
// becomes ((a b) c), while "a JOIN b JOIN c ON q" becomes (a (b c)) and leaves the outer join
// without an ON.
bool TDIZSQLSelect::ParseJoins(TDIZTableReference& target)
{
    static constexpr std::string_view unexpected = "Unexpected token '%s' found at line %d, column %d";
    while (true) {
        TDIZJoinType type = TDIZJoinType::ajtInner;
        bool natural = false;
        bool keyword = false;
        // CROSS must be followed by JOIN at once, so it is kept apart from the words that can be
        // combined, such as NATURAL LEFT OUTER JOIN.
        if (IsReservedWord(Token, rwCROSS)) {
            ExpectNextToken(TokenSets::Word, ec::SQLSelectParseJoinsUnexpected, unexpected);
            if (!IsReservedWord(Token, rwJOIN))
                RaiseTokenExpected(ec::SQLSelectParseJoinsTokenExpected2, "JOIN");
            type = TDIZJoinType::ajtCross;
        } else {
            if (IsReservedWord(Token, rwNATURAL)) {
                natural = keyword = true;
                ExpectNextToken(TokenSets::Word, ec::SQLSelectParseJoinsUnexpected2, unexpected);
            }
            if (IsReservedWord(Token, rwINNER)) {
                keyword = true;
                ExpectNextToken(TokenSets::Word, ec::SQLSelectParseJoinsUnexpected3, unexpected);
            } else if (IsReservedWord(Token, rwLEFT) || IsReservedWord(Token, rwRIGHT) ||
                       IsReservedWord(Token, rwFULL)) {
                keyword = true;
                int32_t code = ec::SQLSelectParseJoins;
                if (IsReservedWord(Token, rwLEFT)) {
                    type = TDIZJoinType::ajtLeftOuter;
                } else if (IsReservedWord(Token, rwRIGHT)) {
                    type = TDIZJoinType::ajtRightOuter;
                    code = ec::SQLSelectParseJoins2;
                } else {
                    type = TDIZJoinType::ajtFullOuter;
                    code = ec::SQLSelectParseJoins3;
                }
                ExpectNextToken(TokenSets::Word, code, unexpected);
                if (IsReservedWord(Token, rwOUTER))
                    ExpectNextToken(TokenSets::Word, ec::SQLSelectParseJoinsUnexpected4, unexpected);
            }
            // Without JOIN the list of joins ends here, unless a word such as NATURAL or LEFT has
            // already been read; then JOIN is required.
            if (!IsReservedWord(Token, rwJOIN)) {
                if (keyword)
                    RaiseTokenExpected(ec::SQLSelectParseJoinsTokenExpected2, "JOIN");
                return true;
            }
        }
        ExpectNextToken(TokenSets::TableNamesOrLeftParenthesis, ec::ParseJoinsTableNameExpected,
                        "Table name expected, but '%s' found at line %d, column %d");
        auto right = std::make_unique<TDIZTableReference>();
        if (!ParseTableReference(*right))
            RaiseAtToken(ec::ParseJoinsTableNameExpected, "Table name expected, but '%s' found at line %d, column %d");
        // Both stay empty when neither ON nor USING follows. BuildReference then looks for the
        // keys in the conditions of the children.
        std::unique_ptr<TDIZExpression> on;
        std::vector<std::string> usingFields;
        if (IsReservedWord(Token, rwON)) {
            ExpectNextToken(0, 0, "");
            on = ParseCondition();
        } else if (IsReservedWord(Token, rwUSING)) {
            ExpectNextToken(0, 0, "");
            if (Token.TokenType != tktLeftParenthesis)
                RaiseTokenExpected(ec::SQLSelectParseJoinsTokenExpected, "(");
            ExpectNextToken(0, 0, "");
            rtl::TStringList names;
            ParseNameList(names);
            for (int i = 0; i < names.Count(); ++i)
                usingFields.push_back(names.Strings(i));
            if (Token.TokenType == tktRightParenthesis)
                ReadNextToken();
        }
        target.MakeJoin(std::move(right), type, natural, std::move(usingFields), std::move(on));
    }
}

// Of use only after BuildAOTree, which empties the conditions as operators take their parts. A
// condition still holding something, here or in a subquery of FROM, gives false.
bool TDIZSQLSelect::AllConditionsApplied()
{
    return !FSubqueryHasNotAppliedConditions && (!SearchCondition || SearchCondition->IsEmpty()) &&
           (!HavingCondition || HavingCondition->IsEmpty());
}

// Builds the operators for one reference and, for a join, for both of its sides first. The
// conditions are used up on the way: what becomes a key or a filter leaves its expression.
// keepUnplacedOn lets a part of ON that fits nowhere stay behind for the join above instead of
// raising an error.
std::unique_ptr<TDIZAOOperator> TDIZSQLSelect::BuildReference(TDIZTableReference& reference, data::TDataSet* query,
                                                              TDIZAO* parentQueryAO, TDIZCursor* parentCursor,
                                                              bool allowNotAppliedConditions, bool keepUnplacedOn)
{
    switch (reference.TableType) {
    case TDIZTableType::attTable: {
        TDIZDatabase* database = nullptr;
        TDIZTable* table = nullptr;
        engine::OpenCommandTable(query, reference.DatabaseName, database, table, reference.InMemory || InMemoryQuery(),
                                 reference.Password, reference.TableName);
        return std::make_unique<TDIZAOTable>(reference.TableName, reference.Pseudonym, database, table);
    }
    case TDIZTableType::attSubQuery: {
        // The subquery is built as if live. A plain select from one table then stays a table
        // operator, where a request that is not live would put another operator on top of it.
        std::unique_ptr<TDIZAOOperator> root =
            reference.SubQuery->BuildAOTree(query, true, parentQueryAO, parentCursor, allowNotAppliedConditions);
        // The flag only ever goes from false to true within one build, so one subquery with
        // conditions left over is enough, whatever the others report.
        FSubqueryHasNotAppliedConditions =
            FSubqueryHasNotAppliedConditions || !reference.SubQuery->AllConditionsApplied();
        root->SetTableAlias(reference.Pseudonym);
        return root;
    }
    case TDIZTableType::attJoinedTable:
        break;
    }
    const TDIZJoinType type = reference.JoinType;
    const bool outer =
        type == TDIZJoinType::ajtLeftOuter || type == TDIZJoinType::ajtRightOuter || type == TDIZJoinType::ajtFullOuter;
    // A join without ON, USING or NATURAL of its own takes its keys from
    // the ON of the joins below it: "a JOIN b JOIN c ON a.x = b.x AND
    // b.y = c.y" reads a JOIN (b JOIN c ON ...), whose ON holds a.x = b.x
    // for the join with a.
    const bool takesChildrenOn = !reference.NaturalJoin && type != TDIZJoinType::ajtCross &&
                                 reference.UsingFields.empty() && !reference.SearchCondition;
    // In the example the join of b and c uses b.y = c.y as its key and cannot place a.x = b.x. As
    // takesChildrenOn is passed down, that part stays in the child's ON, where this join finds it
    // below.
    std::unique_ptr<TDIZAOOperator> left = BuildReference(*reference.LeftTable, query, parentQueryAO, parentCursor,
                                                          allowNotAppliedConditions, takesChildrenOn);
    std::unique_ptr<TDIZAOOperator> right = BuildReference(*reference.RightTable, query, parentQueryAO, parentCursor,
                                                           allowNotAppliedConditions, takesChildrenOn);
    TDIZFields keys1, keys2;
    if (!reference.NaturalJoin && type != TDIZJoinType::ajtCross) {
        if (!reference.UsingFields.empty()) {
            // USING (id) on a and b gives the key a.id on the left and b.id on the right. The two
            // lists are filled in step, since a key is the pair at the same index. The pseudonym
            // goes before the table name.
            for (const std::string& name : reference.UsingFields) {
                TDIZSelectListItem a, b;
                a.FieldName = b.FieldName = name;
                a.TableName = reference.LeftTable->Pseudonym.empty() ? reference.LeftTable->TableName
                                                                     : reference.LeftTable->Pseudonym;
                b.TableName = reference.RightTable->Pseudonym.empty() ? reference.RightTable->TableName
                                                                      : reference.RightTable->Pseudonym;
                // A joined side still carries the name of its first table, left there by MakeJoin.
                // With that qualifier the column would be looked for in that table alone, so the
                // name is cleared.
                if (reference.LeftTable->TableType == TDIZTableType::attJoinedTable)
                    a.TableName.clear();
                if (reference.RightTable->TableType == TDIZTableType::attJoinedTable)
                    b.TableName.clear();
                keys1.push_back(std::move(a));
                keys2.push_back(std::move(b));
            }
        } else {
            if (reference.SearchCondition) {
                reference.SearchCondition->ExtractJoinConditions(left.get(), right.get(), keys1, keys2);
            } else if (takesChildrenOn) {
                // What the children's ON leaves besides the keys is this
                // join's ON from here on.
                for (TDIZTableReference* child : {reference.LeftTable.get(), reference.RightTable.get()}) {
                    // An outer join below has already taken over what was left of its ON, so the
                    // pointer can be null here.
                    if (!child->SearchCondition || child->SearchCondition->IsEmpty())
                        continue;
                    child->SearchCondition->ExtractJoinConditions(left.get(), right.get(), keys1, keys2);
                    if (child->SearchCondition->IsEmpty())
                        continue;
                    // The first remainder is taken over whole; a second one is added to it, so
                    // this join ends up with a single condition.
                    if (!reference.SearchCondition)
                        reference.SearchCondition = std::move(child->SearchCondition);
                    else
                        reference.SearchCondition->AddAndMoveNodesFromExpression(*child->SearchCondition);
                }
            }
            // Comparisons in WHERE can serve an inner join as keys. For an outer join this would
            // change the result: rows without a match would be kept and filled with nulls,
            // although WHERE is meant to drop them.
            if (!outer && SearchCondition)
                SearchCondition->ExtractJoinConditions(left.get(), right.get(), keys1, keys2);
        }
    }
    std::unique_ptr<TDIZExpression> joinCondition;
    // In an outer join the rest of ON decides which rows match and does not remove rows, so the
    // join operator itself has to evaluate it. In an inner join the rest works like a filter and
    // is placed after the join has been made.
    if (outer && reference.SearchCondition && !reference.SearchCondition->IsEmpty())
        joinCondition = std::move(reference.SearchCondition);
    // The keys had to be extracted before this, because both sides move into the join and left and
    // right are null from here on.
    auto join = std::make_unique<TDIZAOJoin>(std::move(left), std::move(right), type, reference.NaturalJoin, keys1,
                                             keys2, std::move(joinCondition));
    if (!outer && reference.SearchCondition && !reference.SearchCondition->IsEmpty()) {
        reference.SearchCondition->ApplyFilterParts(join.get(), nullptr, nullptr, true, false);
        if (!reference.SearchCondition->IsEmpty() && !keepUnplacedOn)
            throw EDIZException(ec::BuildReferenceConditionJoinNotApplicable,
                                "ON condition for JOIN is not applicable");
    }
    return join;
}

// Joins the references between the commas from left to right. For "FROM a, b, c WHERE a.x = b.x"
// the result is an inner join of a and b on x, crossed with c.
std::unique_ptr<TDIZAOOperator> TDIZSQLSelect::BuildFromTree(data::TDataSet* query, TDIZAO* parentQueryAO,
                                                             TDIZCursor* parentCursor, bool allowNotAppliedConditions)
{
    std::unique_ptr<TDIZAOOperator> root =
        BuildReference(*FromTables.front(), query, parentQueryAO, parentCursor, allowNotAppliedConditions);
    for (size_t i = 1; i < FromTables.size(); ++i) {
        std::unique_ptr<TDIZAOOperator> next =
            BuildReference(*FromTables[i], query, parentQueryAO, parentCursor, allowNotAppliedConditions);
        TDIZFields keys1, keys2;
        // Must come before the move below, as it looks up the columns in both operators. A
        // reference that shares no key with those before it is joined as a cross join.
        if (SearchCondition)
            SearchCondition->ExtractJoinConditions(root.get(), next.get(), keys1, keys2);
        const TDIZJoinType type = keys1.empty() ? TDIZJoinType::ajtCross : TDIZJoinType::ajtInner;
        root = std::make_unique<TDIZAOJoin>(std::move(root), std::move(next), type, false, keys1, keys2, nullptr);
    }
    return root;
}

// Stacks the operators in the order in which SQL evaluates a block: source, WHERE, grouping,
// result fields, HAVING, order, and TOP last. Conditions are used up while they are placed. What
// stays unplaced raises an error, unless allowNotAppliedConditions is set; then the caller has to
// ask AllConditionsApplied.
std::unique_ptr<TDIZAOOperator> TDIZSQLSelect::BuildAOTree(data::TDataSet* query, bool requestLive,
                                                           TDIZAO* parentQueryAO, TDIZCursor* parentCursor,
                                                           bool allowNotAppliedConditions)
{
    ResultDataset = query;
    FSubqueryHasNotAppliedConditions = false;
    std::unique_ptr<TDIZAOOperator> root;
    if (FromTables.size() == 1 && FromTables.front()->TableType == TDIZTableType::attTable)
        root = BuildReference(*FromTables.front(), query, parentQueryAO, parentCursor, allowNotAppliedConditions);
    else
        root = BuildFromTree(query, parentQueryAO, parentCursor, allowNotAppliedConditions);
    if (auto* table = dynamic_cast<TDIZAOTable*>(root.get()))
        table->ApplyProjectionToTable = requestLive;

    // A condition with a correlated subquery is evaluated row by row above
    // the table, never inside the table's own filter.
    if (root->IsAOTable() && SearchCondition && HasCorrelatedSubquery(SearchCondition->Root()))
        root = std::make_unique<TDIZAOTableExpr>(std::move(root));

    // An aggregate in the select list makes a grouped query even without GROUP BY, as in SELECT
    // COUNT(*) FROM t. The test for null skips the plain fields.
    bool grouped = !GroupByFields.empty();
    if (!AllFields)
        for (auto& expr : SelectExprs)
            grouped = grouped || (expr && expr->IsAggregated());

    if (grouped || root->IsAOTable()) {
        bool computed = false;
        // Looks for items computed row by row, as opposed to aggregates, because these need an
        // operator that can hold computed columns.
        for (size_t i = 0; i < SelectList.size(); ++i)
            computed = computed || (SelectList[i].IsExpression && SelectExprs[i] && !SelectExprs[i]->IsAggregated());
        if (computed && !grouped) {
            root = std::make_unique<TDIZAOTableExpr>(std::move(root));
        } else if (computed) {
            // For "SELECT x + 1 AS y, COUNT(*) ... GROUP BY y" the column y must exist before the
            // rows are grouped. An operator below the grouping then computes the select list, so
            // that the grouping finds y as a column.
            bool groupsByAlias = false;
            for (size_t i = 0; i < SelectList.size(); ++i) {
                if (!SelectList[i].IsExpression || !SelectExprs[i] || SelectExprs[i]->IsAggregated() ||
                    SelectList[i].Pseudonym.empty())
                    continue;
                for (const TDIZSelectListItem& g : GroupByFields)
                    groupsByAlias = groupsByAlias || SameName(g.FieldName, SelectList[i].Pseudonym);
            }
            if (groupsByAlias) {
                root = std::make_unique<TDIZAOTableExpr>(std::move(root));
                root->SetResultFields(SelectList, SelectExprs, false);
            }
        }
    }
    // The first pass over WHERE comes before the grouping operator is made, because WHERE chooses
    // the rows that are grouped. What cannot be placed yet stays in the expression for the second
    // pass further down.
    if (SearchCondition)
        SearchCondition->ApplyFilterParts(root.get(), parentQueryAO, parentCursor, true, false);
    // Keeps hold of the grouping operator, as root may be wrapped by another one below while
    // HAVING still needs it. The pointer does not own it; root does.
    TDIZAOOperator* grouping = nullptr;
    if (grouped) {
        root = std::make_unique<TDIZAOGroupBy>(std::move(root), SelectList, GroupByFields);
        grouping = root.get();
    }
    // The result fields are set on an operator that has none yet, so one that already has them
    // gets a new operator on top.
    if (root->HasSetResultFields())
        root = std::make_unique<TDIZAOTableExpr>(std::move(root));
    // A plain table that need not be live and has no TOP gets its filter and order first and is
    // then covered by an expression operator at the end. DISTINCT is left to that operator, so it
    // is not asked for here. TopRowCount below zero means no TOP; TOP 0 counts as one.
    const bool direct = !requestLive && root->IsAOTable() && TopRowCount < 0;
    root->SetResultFields(SelectList, SelectExprs, Distinct && !direct);
    if (grouped && HavingCondition) {
        // What the top operator cannot take is offered to the grouping operator under it. Without
        // a wrapper both calls reach the same operator.
        HavingCondition->ApplyFilterParts(root.get(), parentQueryAO, parentCursor, false, true);
        HavingCondition->ApplyFilterParts(grouping, parentQueryAO, parentCursor, true, true);
        if (!allowNotAppliedConditions && !HavingCondition->IsEmpty())
            throw EDIZException(ec::BuildAOTreeHavingNotApplicable, "'Having' condition is not applicable");
    } else if (HavingCondition && !HavingCondition->IsEmpty() && !allowNotAppliedConditions) {
        // Without groups no operator evaluates it: refused rather than
        // silently giving the rows it was written to leave out.
        throw EDIZException(ec::BuildAOTreeHavingNotApplicable, "'Having' condition is not applicable");
    }
    // The order, and the rest of WHERE after it, must be in place before the TOP operator is
    // added, since TOP counts rows of the filtered and ordered result.
    ApplyOrderBy(*root);
    if (SearchCondition) {
        // The second pass offers the remainder to the finished operator, whose result fields are
        // known by now.
        SearchCondition->ApplyFilterParts(root.get(), parentQueryAO, parentCursor, true, false);
        if (!allowNotAppliedConditions && !SearchCondition->IsEmpty()) {
            // A subquery that cannot be built says why.
            RaiseSubqueryBuildError(SearchCondition->Root());
            throw EDIZException(ec::BuildAOTreeSearchConditionNotApplicable, "Search condition is not applicable");
        }
    }
    if (TopRowCount >= 0) {
        root = std::make_unique<TDIZAOSQLTopRowCount>(std::move(root));
        root->SetTopRowCount(FirstRowNo, TopRowCount);
    }
    if (direct) {
        root = std::make_unique<TDIZAOTableExpr>(std::move(root));
        root->SetResultFields(SelectList, SelectExprs, Distinct);
    }
    return root;
}

// ---------------------------------------------------------------------------
// Query expressions

bool TDIZQueryExprNode::AllConditionsApplied()
{
    // A node is either a leaf with a SELECT block or an operation with two sides, so the block
    // decides alone when there is one. A side that is absent counts as applied.
    if (SelectCommand)
        return SelectCommand->AllConditionsApplied();
    return (!Left || Left->AllConditionsApplied()) && (!Right || Right->AllConditionsApplied());
}

bool TDIZQueryExprNode::HasInto() const
{
    // Looks through all blocks below the node. TDIZSQLUnion::Parse uses it to refuse INTO inside a
    // set operation.
    if (SelectCommand)
        return !SelectCommand->IntoTable.empty();
    return (Left && Left->HasInto()) || (Right && Right->HasInto());
}

TDIZSQLUnion::TDIZSQLUnion(TDIZLexer& lexer, data::TDataSet* query) : TDIZSQLCursorCommand(lexer, query) {}

TDIZSQLUnion::~TDIZSQLUnion()
{
    // The operators go before the nodes, whose SELECT blocks they were built from.
    FRootAO.reset();
    FRootNode.reset();
}

// Reads the whole query expression, then lifts to this command what belongs to the statement and
// not to one block: the ORDER BY after a set operation, and INTO.
void TDIZSQLUnion::Parse()
{
    FRootNode = ParseQueryExpression();
    ReadCurrentToken();
    // The last block reads a trailing ORDER BY as its own. In "SELECT a FROM t UNION SELECT a FROM
    // u ORDER BY a" the keys are therefore moved from the block of u to the union and cleared
    // there, or u alone would be sorted. ORDER is still the current token only when no block has
    // taken it, as after a parenthesis.
    if (IsReservedWord(Token, rwORDER)) {
        ParseOrderBy();
    } else if (FRootNode->NodeType != TDIZQueryExprType::qetSelect && FRootNode->Right &&
               FRootNode->Right->SelectCommand) {
        // An ORDER BY after the last block orders the whole expression.
        OrderBySpecs = std::move(FRootNode->Right->SelectCommand->OrderBySpecs);
        FRootNode->Right->SelectCommand->OrderBySpecs.clear();
    }
    // With a single block the INTO moves up, because this command runs the tree and FinishRun
    // looks at its own IntoTable. A single block keeps its ORDER BY and applies it itself.
    if (FRootNode->SelectCommand) {
        TDIZSQLSelect& block = *FRootNode->SelectCommand;
        IntoTable = block.IntoTable;
        IntoDatabase = block.IntoDatabase;
        IntoMemory = block.IntoMemory;
        IntoImmediate = block.IntoImmediate;
        block.IntoTable.clear();
    } else if (FRootNode->HasInto()) {
        throw EDIZException(ec::ParseUnionSubselectWithInto,
                            "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select "
                            "... union select ...) instead");
    }
}

// CORRESPONDING alone sets the flag and leaves CorrespondingFields null. With BY the list exists,
// even if it is empty, and BuildNode passes it on; the difference between null and empty is kept
// up to the operator.
void TDIZSQLUnion::ParseCorresponding(TDIZQueryExprNode& node)
{
    if (!IsReservedWord(Token, rwCORRESPONDING))
        return;
    node.Corresponding = true;
    ExpectNextToken(0, 0, "");
    if (!IsReservedWord(Token, rwBY))
        return;
    ExpectNextToken(0, 0, "");
    if (Token.TokenType != tktLeftParenthesis)
        RaiseTokenExpected(ec::ParseCorrespondingTokenExpected, "(");
    ExpectNextToken(0, 0, "");
    node.CorrespondingFields = std::make_unique<std::vector<std::string>>();
    if (Token.TokenType != tktRightParenthesis) {
        rtl::TStringList names;
        ParseNameList(names);
        for (int i = 0; i < names.Count(); ++i)
            node.CorrespondingFields->push_back(names.Strings(i));
    }
    if (Token.TokenType == tktRightParenthesis)
        ReadNextToken();
}

// UNION, EXCEPT and MINUS have the same rank and group from the left: a UNION b EXCEPT c is (a
// UNION b) EXCEPT c. MINUS is another word for EXCEPT and gives the same node type.
std::unique_ptr<TDIZQueryExprNode> TDIZSQLUnion::ParseQueryExpression()
{
    std::unique_ptr<TDIZQueryExprNode> node = ParseQueryTerm();
    while (IsReservedWord(Token, rwUNION) || IsReservedWord(Token, rwMINUS) || IsReservedWord(Token, rwEXCEPT)) {
        auto parent = std::make_unique<TDIZQueryExprNode>();
        parent->NodeType = IsReservedWord(Token, rwUNION) ? TDIZQueryExprType::qetUnion : TDIZQueryExprType::qetExcept;
        ExpectNextToken(0, 0, "");
        if (IsReservedWord(Token, rwALL)) {
            parent->All = true;
            ExpectNextToken(0, 0, "");
        }
        ParseCorresponding(*parent);
        parent->Left = std::move(node);
        parent->Right = ParseQueryTerm();
        node = std::move(parent);
    }
    return node;
}

// INTERSECT binds tighter, because the operands of UNION and EXCEPT are read here: a UNION b
// INTERSECT c becomes a UNION (b INTERSECT c). Several INTERSECT in a row group from the left.
std::unique_ptr<TDIZQueryExprNode> TDIZSQLUnion::ParseQueryTerm()
{
    std::unique_ptr<TDIZQueryExprNode> node = ParseQueryPrimary();
    while (IsReservedWord(Token, rwINTERSECT)) {
        auto parent = std::make_unique<TDIZQueryExprNode>();
        parent->NodeType = TDIZQueryExprType::qetIntersect;
        ExpectNextToken(0, 0, "");
        if (IsReservedWord(Token, rwALL)) {
            parent->All = true;
            ExpectNextToken(0, 0, "");
        }
        ParseCorresponding(*parent);
        parent->Left = std::move(node);
        parent->Right = ParseQueryPrimary();
        node = std::move(parent);
    }
    return node;
}

// Reads a SELECT block or a parenthesised expression. The parenthesis starts again at the lowest
// rank, so (a UNION b) INTERSECT c keeps the union together.
std::unique_ptr<TDIZQueryExprNode> TDIZSQLUnion::ParseQueryPrimary()
{
    const TDIZNestingLevel level(*LLex, Token);
    if (Token.TokenType == tktLeftParenthesis) {
        ExpectNextToken(0, 0, "");
        std::unique_ptr<TDIZQueryExprNode> node = ParseQueryExpression();
        if (Token.TokenType == tktRightParenthesis)
            ReadNextToken();
        return node;
    }
    if (!IsReservedWord(Token, rwSELECT))
        RaiseTokenExpected(ec::ParseQueryPrimaryTokenExpected, "SELECT");
    auto node = std::make_unique<TDIZQueryExprNode>();
    // The block shares the lexer but has its own current token, so this command reads the token
    // again once the block is done.
    node->SelectCommand = std::make_unique<TDIZSQLSelect>(*LLex, LQuery);
    node->SelectCommand->Parse();
    ReadCurrentToken();
    return node;
}

bool TDIZSQLUnion::AllConditionsApplied()
{
    return FRootNode->AllConditionsApplied();
}

// Builds both sides of a set operation before the operator that joins them. Only a single block
// gets the caller's requestLive; the sides of an operation are built with true, which keeps a
// plain table select from being covered by another operator.
std::unique_ptr<TDIZAOOperator> TDIZSQLUnion::BuildNode(TDIZQueryExprNode& node, data::TDataSet* query,
                                                        bool requestLive, TDIZAO* parentQueryAO,
                                                        TDIZCursor* parentCursor, bool allowNotAppliedConditions)
{
    if (node.SelectCommand)
        return node.SelectCommand->BuildAOTree(query, requestLive, parentQueryAO, parentCursor,
                                               allowNotAppliedConditions);
    std::unique_ptr<TDIZAOOperator> left =
        BuildNode(*node.Left, query, true, parentQueryAO, parentCursor, allowNotAppliedConditions);
    std::unique_ptr<TDIZAOOperator> right =
        BuildNode(*node.Right, query, true, parentQueryAO, parentCursor, allowNotAppliedConditions);
    TDIZUnionType type = TDIZUnionType::autUnion;
    if (node.NodeType == TDIZQueryExprType::qetExcept)
        type = TDIZUnionType::autExcept;
    else if (node.NodeType == TDIZQueryExprType::qetIntersect)
        type = TDIZUnionType::autIntersect;
    TDIZFields fields;
    if (node.CorrespondingFields) {
        for (const std::string& name : *node.CorrespondingFields) {
            TDIZSelectListItem item;
            item.FieldName = name;
            fields.push_back(std::move(item));
        }
    }
    // ALL is passed negated: a plain UNION gives true and UNION ALL gives false. The field list
    // lives only until this function returns.
    return std::make_unique<TDIZAOUnion>(std::move(left), std::move(right), type, parentQueryAO, parentCursor,
                                         node.Corresponding, !node.All, node.CorrespondingFields ? &fields : nullptr);
}

std::unique_ptr<TDIZAOOperator> TDIZSQLUnion::BuildAOTree(data::TDataSet* query, bool requestLive,
                                                          TDIZAO* parentQueryAO, TDIZCursor* parentCursor,
                                                          bool allowNotAppliedConditions)
{
    ResultDataset = query;
    std::unique_ptr<TDIZAOOperator> root =
        BuildNode(*FRootNode, query, requestLive, parentQueryAO, parentCursor, allowNotAppliedConditions);
    // Filled only for a set operation or for an ORDER BY after a parenthesis, as a single block
    // sorts its own tree.
    if (!OrderBySpecs.empty()) {
        // Over a TOP the order must sort the rows already picked and not change which ones are
        // picked, so it is set on a new operator above. A bare table gets one too.
        if (root->IsAOTable() || root->HasTop())
            root = std::make_unique<TDIZAOTableExpr>(std::move(root));
        ApplyOrderBy(*root);
    }
    return root;
}

// ---------------------------------------------------------------------------

void RegisterSelectStatements()
{
    // Every query statement becomes a TDIZSQLUnion; a single SELECT is just an expression tree
    // with one leaf. This must run before the first query is parsed, since the statement kind, the
    // test for grouping operators and the parsing of subqueries are made known only here.
    RegisterStatement(TDIZStatementKind::Query, [](TDIZLexer& lexer, data::TDataSet* query) {
        return std::unique_ptr<TDIZSQLCommand>(std::make_unique<TDIZSQLUnion>(lexer, query));
    });
    RegisterGroupingOperatorTest(IsGroupingOperator);
    RegisterSubqueryProduction(ParseSubqueryNode);
}

}  // namespace engine
