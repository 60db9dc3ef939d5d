#include "engine/sql/data_statements.h"

#include "engine/base/cursor.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/field_copy.h"
#include "engine/base/session.h"
#include "engine/base/typed_value.h"
#include "engine/base/unique_names.h"
#include "engine/components/engine_error.h"
#include "engine/components/table_component.h"
#include "engine/expression/expression.h"
#include "engine/expression/query_operator.h"
#include "engine/sql/ddl_statements.h"
#include "engine/sql/select_statement.h"
#include "engine/sql/subquery_node.h"
#include "engine/storage/local_cursor.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/waits.h"

#include <cstring>
#include <utility>

namespace engine {

using enum TTokenType;
using enum TReservedWord;

namespace {

constexpr std::string_view UnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
constexpr std::string_view TableNameExpected = "Table name expected, but '%s' found at line %d, column %d";
constexpr std::string_view ParenOrCommaExpected = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr std::string_view CountMismatch =
    "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, column %d";

[[noreturn]] void RaiseEnd(int32_t code, const TToken& at)
{
    throw EDIZException(code, UnexpectedEnd, {at.LineNum, at.ColumnNum});
}

}  // namespace

// The target table of a statement, opened; closed and freed with the guard.
class TTargetTable {
public:
    TTargetTable(TDIZSQLCommand& command, data::TDataSet* query, const std::string& databaseFileName, bool inMemory,
                 const std::string& password, const std::string& tableName)
        : FCommand(command)
    {
        command.OpenCommandTable(query, databaseFileName, FDatabase, FTable, inMemory, password, tableName);
        auto freeOnFailure = rtl::ScopeExit([&] { command.FreeCommandTable(FTable, FDatabase); });
        FTable->Open();
        freeOnFailure.Dismiss();
    }
    ~TTargetTable()
    {
        try {
            FTable->Close();
        } catch (...) {  // swallowed: the statement's own error (if any) is the one to report
        }
        try {
            FCommand.FreeCommandTable(FTable, FDatabase);
        } catch (...) {  // swallowed: a destructor must not raise
        }
    }
    TTargetTable(const TTargetTable&) = delete;
    TTargetTable& operator=(const TTargetTable&) = delete;

    TDIZTable& Table() const { return *FTable; }
    TDIZCursor& Cursor() const { return *FTable->Handle(); }
    bool InTransaction() const
    {
        const TDIZBaseSession* session = FTable->Handle()->Session();
        return session != nullptr && session->InTransaction();
    }

private:
    TDIZSQLCommand& FCommand;
    TDIZDatabase* FDatabase = nullptr;
    TDIZTable* FTable = nullptr;
};

namespace {

// The statement's changes as one batch of the target's cursor outside a
// transaction: committed by Commit, rolled back when the scope is left
// without it.  Inside a transaction it does nothing (the transaction holds
// the changes).
class TStatementBatch {
public:
    explicit TStatementBatch(const TTargetTable& target) : FCursor(target.Cursor()), FActive(!target.InTransaction())
    {
        if (FActive)
            FCursor.BeginBatchUpdate();
    }
    ~TStatementBatch()
    {
        if (!FActive)
            return;
        try {
            FCursor.CancelBatchUpdate();
        } catch (...) {  // swallowed: the error that ended the statement is the one to report
        }
    }
    TStatementBatch(const TStatementBatch&) = delete;
    TStatementBatch& operator=(const TStatementBatch&) = delete;

    void Commit()
    {
        if (!FActive)
            return;
        FActive = false;
        FCursor.EndBatchUpdate();
    }

private:
    TDIZCursor& FCursor;
    bool FActive;
};

}  // namespace

// ---------------------------------------------------------------------------
// Values into fields

void AssignVariantToField(const TDIZVariant* value, data::TField& field)
{
    if (value == nullptr)
        throw EDIZException(ec::AssignVariantToFieldValueNull, "Value is Null");
    if (value->IsNull()) {
        field.Clear();
        return;
    }
    switch (field.DataType()) {
    case data::ftInteger:
        field.SetAsInteger(value->AsInteger());
        break;
    case data::ftDate:
        field.SetAsDateTime(value->AsTDate());
        break;
    case data::ftTime:
        field.SetAsDateTime(value->AsTTime());
        break;
    case data::ftDateTime:
    case data::ftTimeStamp:
        field.SetAsDateTime(value->AsTDateTime());
        break;
    case data::ftLargeint:
        field.SetAsLargeInt(value->AsInt64());
        break;
    case data::ftBlob:
    case data::ftGraphic:
    case data::ftMemo:
    case data::ftFmtMemo:
        if (value->IsWideStringDataType())
            field.SetAsWideString(value->AsWideString());
        else if (value->IsStringDataType())
            field.SetAsString(value->AsAnsiString());
        else
            field.SetAsString(
                std::string(reinterpret_cast<const char*>(value->pData()), static_cast<size_t>(value->DataSize())));
        break;
    case data::ftString:
        // A narrow text as it stands (the platform's variant would carry
        // the same text through a copy).
        if (value->DataType() == TDIZBaseFieldType::bftChar || value->DataType() == TDIZBaseFieldType::bftVarchar)
            field.SetAsString(value->AsAnsiString());
        else
            field.SetAsVariant(value->AsVariant());
        break;
    default:
        field.SetAsVariant(value->AsVariant());
        break;
    }
}

// ---------------------------------------------------------------------------
// INSERT

TDIZSQLInsert::TDIZSQLInsert(TDIZLexer& lexer, data::TDataSet* query) : TDIZSQLCommand(lexer, query) {}

TDIZSQLInsert::~TDIZSQLInsert() = default;

bool TDIZSQLInsert::CanRunAgain()
{
    // A subquery keeps its result between runs: such a statement is parsed
    // afresh.
    if (InternalSelecter)
        return false;
    for (const TValuesRow& row : FieldValues)
        for (const auto& value : row.Values)
            if (HasSubquery(value->Root()))
                return false;
    return true;
}

void TDIZSQLInsert::RefreshParameters()
{
    // The value trees stay as parsed from run to run: their parameter
    // constants are looked for once.
    if (!FParamConstantsFound) {
        for (const TValuesRow& row : FieldValues)
            for (const auto& value : row.Values)
                CollectParameterConstants(value->Root(), FParamConstants);
        FParamConstantsFound = true;
    }
    RefreshParameterConstants(FParamConstants);
}

void TDIZSQLInsert::Parse()
{
    // The current token is INSERT.
    if (!ReadNextToken())
        RaiseEnd(ec::SQLInsertParseUnexpectedEnd, Token);
    if (!IsReservedWord(Token, rwINTO))
        RaiseTokenExpected(ec::SQLInsertParseTokenExpected, "INTO");
    if (!ReadNextToken())
        RaiseEnd(ec::SQLInsertParseUnexpectedEnd2, Token);
    if (!TokenTypeIn(Token.TokenType, TokenSets::TableNames))
        RaiseAtToken(ec::SQLInsertParseTableNameExpected, TableNameExpected);
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        if (!ReadNextToken())
            RaiseEnd(ec::SQLInsertParseUnexpectedEnd2, Token);
        if (!TokenTypeIn(Token.TokenType, TokenSets::TableNames))
            RaiseAtToken(ec::SQLInsertParseTableNameExpected2, TableNameExpected);
    }
    TableName = NameOf(Token);
    if (!ReadNextToken())
        RaiseEnd(ec::SQLInsertParseUnexpectedEnd2, Token);
    if (Token.TokenType == tktDot) {
        DatabaseFileName = TableName;
        if (!ReadNextToken())
            RaiseEnd(ec::SQLInsertParseUnexpectedEnd2, Token);
        if (!TokenTypeIn(Token.TokenType, TokenSets::NamesOrParameters))
            RaiseAtToken(ec::SQLInsertParseTableNameExpected3, TableNameExpected);
        TableName = NameOf(Token);
        if (!ReadNextToken())
            RaiseEnd(ec::SQLInsertParseUnexpectedEnd2, Token);
    }
    if (IsReservedWord(Token, rwPASSWORD)) {
        if (!ReadNextToken() || !TokenTypeIn(Token.TokenType, TokenSets::Password))
            RaiseAtToken(
                ec::SQLInsertParseQuotedPasswordExpected,
                "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
        Password = NameOf(Token);
        if (!ReadNextToken())
            RaiseEnd(ec::SQLInsertParseUnexpectedEnd3, Token);
    }
    TToken next;
    if (Token.TokenType == tktLeftParenthesis) {
        LLex->LookNextToken(next);
        if (IsReservedWord(next, rwSELECT)) {
            ParseSelect();
            return;
        }
        while (true) {
            if (!ReadNextToken())
                RaiseEnd(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd, Token);
            if (!TokenTypeIn(Token.TokenType, TokenSets::NamesOrWords))
                RaiseAtToken(ec::ParseInsertFieldNameExpected,
                             "Field name expected, but '%s' found at line %d, column %d");
            FieldNames.push_back(Token.Text);
            if (!ReadNextToken())
                RaiseEnd(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd, Token);
            if (Token.TokenType == tktRightParenthesis)
                break;
            if (Token.TokenType != tktComma)
                RaiseAtToken(ec::SQLInsertParseParenOrCommaExpected, ParenOrCommaExpected);
        }
        if (!ReadNextToken())
            RaiseEnd(ec::SQLInsertParseUnexpectedEnd4, Token);
    }
    if (IsReservedWord(Token, rwVALUES)) {
        ParseValues();
        return;
    }
    if (IsReservedWord(Token, rwSELECT) ||
        (Token.TokenType == tktLeftParenthesis && LLex->LookNextToken(next) && IsReservedWord(next, rwSELECT))) {
        ParseSelect();
        return;
    }
    RaiseEnd(ec::SQLInsertParseUnexpectedEnd4, Token);
}

void TDIZSQLInsert::ParseSelect()
{
    // The current token is SELECT or the "(" before it.
    SelectLine = Token.LineNum;
    SelectColumn = Token.ColumnNum;
    InternalSelecter = std::make_unique<TDIZSQLUnion>(*LLex, LQuery);
    InternalSelecter->Parse();
    if (ReadCurrentToken())
        RaiseAtToken(ec::ParseForFilterEndSQLCommand,
                     "End of SQL command expected, but '%s' found at line %d, column %d");
}

void TDIZSQLInsert::ParseValues()
{
    // The current token is VALUES.
    ExpectNextToken(TokenSets::LeftParenthesis, ec::ParseValues,
                    "'(' symbol expected, but '%s' found at line %d, column %d");
    while (true) {
        TValuesRow row;
        row.LineNum = Token.LineNum;
        row.ColumnNum = Token.ColumnNum;
        while (true) {
            if (!ReadNextToken())
                RaiseEnd(ec::ParseValuesUnexpectedEnd, Token);
            const TToken start = Token;
            auto value = std::make_unique<TDIZExpression>();
            value->ParseForValueExpression(LQuery, LLex);
            if (value->IsEmpty())
                throw EDIZException(ec::ParseValuesErrorParsingParameter,
                                    "Error parsing parameter '%s' at line %d, column %d",
                                    {start.Text, start.LineNum, start.ColumnNum});
            row.Values.push_back(std::move(value));
            if (!ReadCurrentToken())
                RaiseEnd(ec::ParseValuesUnexpectedEnd, Token);
            if (Token.TokenType == tktRightParenthesis)
                break;
            if (Token.TokenType != tktComma)
                RaiseAtToken(ec::SQLInsertParseParenOrCommaExpected, ParenOrCommaExpected);
        }
        // Every row against the column list, not only the first: a short
        // row must never be stored into the table's first fields.
        if (!FieldNames.empty() && row.Values.size() != FieldNames.size())
            throw EDIZException(
                ec::ParseValuesCountMismatch, CountMismatch,
                {static_cast<int>(FieldNames.size()), static_cast<int>(row.Values.size()), row.LineNum, row.ColumnNum});
        FieldValues.push_back(std::move(row));
        if (!ReadNextToken())
            return;
        if (Token.TokenType != tktComma)
            RaiseAtToken(ec::ParseForFilterEndSQLCommand,
                         "End of SQL command expected, but '%s' found at line %d, column %d");
        ExpectNextToken(TokenSets::LeftParenthesis, ec::ParseValues,
                        "'(' symbol expected, but '%s' found at line %d, column %d");
    }
}

void TDIZSQLInsert::ExecSQL(data::TDataSet* query, bool, bool, bool&, TDIZAO*, TDIZCursor*)
{
    RowsAffected = 0;
    if (InternalSelecter)
        InsertSelected(query);
    else
        InsertValues(query);
}

void TDIZSQLInsert::InsertValues(data::TDataSet* query)
{
    // The table of the last run serves while its transaction lasts (no one
    // can have changed its structure under the open cursor).
    if (FKeptTarget && !(FKeptTarget->Table().Active() && FKeptTarget->InTransaction()))
        FKeptTarget.reset();
    std::unique_ptr<TTargetTable> opened;
    if (!FKeptTarget)
        opened = std::make_unique<TTargetTable>(*this, query, DatabaseFileName, IntoMemory, Password, TableName);
    TTargetTable& target = opened ? *opened : *FKeptTarget;
    TDIZTable& table = target.Table();
    // The statement only appends and never shows the rows it writes: a
    // post need not read its row back.
    table.SetReadBackAfterPost(false);

    // The target fields: by the column list, else by position; looked up
    // once for a table kept open.
    if (opened) {
        FKeptFields.clear();
        for (const std::string& name : FieldNames)
            FKeptFields.push_back(table.FieldByName(name));
    }
    const std::vector<data::TField*>& listed = FKeptFields;
    for (const TValuesRow& row : FieldValues)
        if (FieldNames.empty() && static_cast<int>(row.Values.size()) > table.FieldCount())
            throw EDIZException(ec::ParseValuesCountMismatch, CountMismatch,
                                {table.FieldCount(), static_cast<int>(row.Values.size()), row.LineNum, row.ColumnNum});

    int32_t rows = 0;
    TStatementBatch batch(target);
    for (const TValuesRow& row : FieldValues) {
        table.Insert();
        try {
            for (size_t i = 0; i < row.Values.size(); ++i) {
                data::TField& field = listed.empty() ? *table.Fields()[static_cast<int>(i)] : *listed[i];
                TDIZVariant* value = row.Values[i]->GetValue(true);
                if (value == nullptr)
                    throw EDIZException(ec::InsertValuesParameterValueUndefined,
                                        "Parameter Value undefined (FieldName='%s', Type='%s')",
                                        {field.FieldName(), std::string(AdvancedFieldTypeToSQLName(
                                                                FieldTypeToAdvancedFieldType(field.DataType())))});
                AssignVariantToField(value, field);
            }
            table.Post();
        } catch (...) {  // not a guard: Cancel may raise
            table.Cancel();
            throw;
        }
        ++rows;
    }
    batch.Commit();
    RowsAffected = rows;
    if (opened && target.InTransaction())
        FKeptTarget = std::move(opened);
}

// ---------------------------------------------------------------------------
// UPDATE and DELETE

namespace {

constexpr int32_t WriteLockTries = 1125;
constexpr uint32_t WriteLockDelayMs = 80;
constexpr int UpdateAttempts = 15;
constexpr uint32_t UpdateRetryDelayMs = 100;

// The statement's write lock on its table outside a transaction: ltRW,
// tried up to 1,125 times 80 ms apart (20223 "Table is locked" when it
// never comes), then ltXIRW once without waiting.  Both are given back
// when the statement ends.  Inside a transaction the transaction's own
// locking applies.  UPDATE and DELETE raise 20223, INSERT ... SELECT 20224.
class TStatementWriteLock {
public:
    TStatementWriteLock(const TTargetTable& target, int32_t lockedCode) : FCursor(target.Cursor())
    {
        if (target.InTransaction())
            return;
        for (int32_t attempt = 1;; ++attempt) {
            if (FCursor.LockTable(TDIZLockType::ltRW, 1, 0, true))
                break;
            if (attempt >= WriteLockTries)
                throw EDIZException(lockedCode, "Table is locked");
            rtl::Sleep(WriteLockDelayMs);
        }
        FHeldRW = true;
        FHeldXIRW = FCursor.LockTable(TDIZLockType::ltXIRW, 1, 0, true);
    }
    ~TStatementWriteLock()
    {
        // Each lock is given back on its own: a refused first unlock must not
        // leave the write lock held for the rest of the session.
        if (FHeldXIRW) {
            try {
                FCursor.UnlockTable(TDIZLockType::ltXIRW, true);
            } catch (...) {  // swallowed: a lock the batch's commit gave back already is no error
            }
        }
        if (FHeldRW) {
            try {
                FCursor.UnlockTable(TDIZLockType::ltRW, true);
            } catch (...) {  // swallowed: a lock the batch's commit gave back already is no error
            }
        }
    }
    TStatementWriteLock(const TStatementWriteLock&) = delete;
    TStatementWriteLock& operator=(const TStatementWriteLock&) = delete;

private:
    TDIZCursor& FCursor;
    bool FHeldRW = false;
    bool FHeldXIRW = false;
};

// A conflict with another user (the record changed, deleted or locked by
// someone else, the table locked): worth another pass.  Any other failure
// (a constraint, a bad value) would fail the same way again.
bool IsConflict(const std::exception& e)
{
    const auto* engineError = dynamic_cast<const EDIZEngineError*>(&e);
    if (engineError == nullptr)
        return false;
    switch (engineError->ErrorCode()) {
    case CursorResultUpdateChangedByOther:
    case CursorResultUpdateDeletedByOther:
    case CursorResultDeleteChangedByOther:
    case CursorResultDeleteDeletedByOther:
    case CursorResultRecordLocked:
    case CursorResultTableLocked:
        return true;
    default:
        return false;
    }
}

// The conflict that stayed through every try: the table locked by another
// connection is the statement's own lockedCode "Table is locked"; the
// others (a record locked or changed by another) stand as they are.
[[noreturn]] void RaiseStatementConflict(const std::exception& e, int32_t lockedCode)
{
    const auto* engineError = dynamic_cast<const EDIZEngineError*>(&e);
    if (engineError != nullptr && engineError->ErrorCode() == CursorResultTableLocked)
        throw EDIZException(lockedCode, "Table is locked");
    throw;
}

// A record buffer of the cursor for the row as it was before the
// statement changed it.
class TRowImage {
public:
    explicit TRowImage(TDIZCursor& cursor) : FCursor(cursor), FBuffer(cursor.AllocateRecordBuffer()) {}
    ~TRowImage() { FCursor.FreeRecordBuffer(FBuffer); }
    TRowImage(const TRowImage&) = delete;
    TRowImage& operator=(const TRowImage&) = delete;
    uint8_t* Buffer() const { return FBuffer; }

private:
    TDIZCursor& FCursor;
    uint8_t* FBuffer;
};

// The current row of the target table as an operator: what a correlated
// subquery in UPDATE or DELETE reads the outer row through (t.k in
// "WHERE u.k = t.k").  Columns are the table's fields.
class TTargetRowAO : public TDIZAO {
public:
    TTargetRowAO(TDIZTable& table, std::string tableName, std::string alias)
        : FTable(table), FTableName(std::move(tableName)), FAlias(std::move(alias))
    {
    }
    int32_t FieldExists(const std::string& fieldName, const std::string& tableName, bool, std::vector<int32_t>& columns,
                        bool, bool) override
    {
        if (!QualifierNamesTable(tableName, FTableName, FAlias))
            return 0;
        int32_t found = 0;
        for (int i = 0; i < FTable.FieldCount(); ++i)
            if (rtl::SameText(FTable.Fields()[i]->FieldName(), fieldName)) {
                columns.push_back(i);
                ++found;
            }
        return found;
    }
    std::string GetFieldNameByColumnNo(int32_t columnNo) override { return Def(columnNo).Name(); }
    TDIZAdvancedFieldType GetFieldType(int32_t columnNo) override { return Def(columnNo).AdvancedFieldType(); }
    int32_t GetFieldSize(int32_t columnNo) override { return Def(columnNo).FieldSize(); }
    int32_t GetFieldPrecision(int32_t) override { return 0; }
    void GetFieldValue(TDIZVariant& value, int32_t columnNo, bool, bool) override
    {
        TDIZVariant read;
        FTable.GetFieldValue(read, columnNo, false);
        value.Assign(read, true);
    }
    void SetFilter(std::unique_ptr<TDIZExpression>) override {}

private:
    const TDIZFieldDef& Def(int32_t columnNo) const
    {
        return *FTable.Handle()->VisibleFieldDefs().GetFieldDef(columnNo);
    }
    TDIZTable& FTable;
    std::string FTableName;
    std::string FAlias;
};

bool IsCorrelated(const std::unique_ptr<TDIZExpression>& expression)
{
    return expression && HasCorrelatedSubquery(expression->Root());
}

// The target table of UPDATE and DELETE with its qualifier: [MEMORY]
// [file.]table [alias] [PASSWORD 'pw'], the current token the one after.
void ParseChangeTarget(TDIZSQLCommand& command, int32_t code, std::string& databaseFileName, std::string& tableName,
                       bool& inMemory, std::string& password, std::string& pseudonym)
{
    if (!command.ReadNextToken() || !TokenTypeIn(command.Token.TokenType, TokenSets::TableNames))
        throw EDIZException(code, TableNameExpected,
                            {command.Token.Text, command.Token.LineNum, command.Token.ColumnNum});
    command.ParseTableName(databaseFileName, tableName, inMemory, password, pseudonym);
}

// [WHERE condition] and the end of the command.
std::unique_ptr<TDIZExpression> ParseWhere(TDIZSQLCommand& command)
{
    std::unique_ptr<TDIZExpression> where;
    if (IsReservedWord(command.Token, rwWHERE)) {
        command.ReadNextToken();
        where = std::make_unique<TDIZExpression>();
        where->ParseForBooleanExpression(command.LQuery, command.LLex);
        command.ReadCurrentToken();
    }
    if (command.Token.TokenType != tktNone)
        throw EDIZException(ec::ParseForFilterEndSQLCommand,
                            "End of SQL command expected, but '%s' found at line %d, column %d",
                            {command.Token.Text, command.Token.LineNum, command.Token.ColumnNum});
    return where;
}

// The record id of the table's current row, from its bookmark.
TDIZPageItemID CurrentRowID(TDIZTable& table)
{
    const data::TBookmark bookmark = table.GetBookmark();
    TDIZPageItemID id;
    if (bookmark.size() < 6)
        RaiseEngineError(CursorResultUpdateDeletedByOther);
    std::memcpy(&id.PageNo, bookmark.data(), 4);
    std::memcpy(&id.PageItemNo, bookmark.data() + 4, 2);
    return id;
}

// A bookmark of the table's dataset for a record id, kept from row to row.
class TRowBookmark {
public:
    const data::TBookmark& Of(const TDIZPageItemID& id)
    {
        std::memcpy(FBookmark.data(), &id.PageNo, 4);
        std::memcpy(FBookmark.data() + 4, &id.PageItemNo, 2);
        return FBookmark;
    }

private:
    data::TBookmark FBookmark = data::TBookmark(DataSetBookmarkSize, 0);
};

// The record ids of the rows the condition takes, found before anything
// changes.  A condition with a correlated subquery is tested row by row
// against the row operator (outerRow); another one is the table's filter,
// whose matches one walk over the table's record pages hands out (tested
// on the stored records where the filter can), or the table's steps where
// the view cannot be walked.
std::vector<TDIZPageItemID> CollectRows(TDIZTable& table, TDIZExpression* where, TDIZAO* outerRow)
{
    std::vector<TDIZPageItemID> rows;
    if (where != nullptr && outerRow != nullptr) {
        where->AssignAO(outerRow, nullptr, nullptr);
        for (table.First(); !table.Eof(); table.Next())
            if (where->GetResult())
                rows.push_back(CurrentRowID(table));
        return rows;
    }
    table.SetSQLFilter(where, nullptr, nullptr);
    try {
        auto* cursor = dynamic_cast<TDIZLocalCursor*>(table.Handle());
        const bool walked = cursor != nullptr && cursor->VisitView([&rows](const TDIZViewRecord& record) {
            rows.push_back(record.ID);
            return true;
        });
        if (!walked) {
            rows.clear();
            for (table.First(); !table.Eof(); table.Next())
                rows.push_back(CurrentRowID(table));
        }
    } catch (...) {  // not a guard: SetSQLFilter may raise
        table.SetSQLFilter(nullptr, nullptr, nullptr);
        throw;
    }
    table.SetSQLFilter(nullptr, nullptr, nullptr);
    return rows;
}

void CancelQuietly(TDIZTable& table)
{
    try {
        table.Cancel();
    } catch (...) {  // swallowed: the error that ended the change is the one to report
    }
}

}  // namespace

void TDIZSQLInsert::InsertSelected(data::TDataSet* query)
{
    bool readOnly = true;
    InternalSelecter->ExecSQL(query, false, false, readOnly, nullptr, nullptr);
    data::TDataSet* result = InternalSelecter->GetResultDataset();
    if (result == nullptr)
        throw EDIZException(ec::InsertSelectedBlankSQLCommand, "Blank SQL command");

    // A query that shows a table itself (the target, it may be) is copied
    // first: the rows to insert are fixed before the first one is posted.
    std::unique_ptr<TDIZTable> copy;
    auto dropCopy = rtl::ScopeExit([&copy] {
        if (!copy)
            return;
        try {
            copy->Close();
            copy->DeleteTable();
        } catch (...) {  // swallowed: a temporary table goes with the session at the latest
        }
    });
    auto* resultSelect = dynamic_cast<TDIZSQLCursorCommand*>(InternalSelecter.get());
    if (resultSelect != nullptr && resultSelect->IsPlainTable()) {
        copy = std::make_unique<TDIZTable>(nullptr);
        auto* dizQuery = dynamic_cast<TDIZDataSet*>(query);
        if (dizQuery != nullptr)
            copy->SetSessionName(dizQuery->SessionName());
        copy->SetTemporary(true);
        copy->SetTableName(MakeUniqueNameWithGUID("TmpTableForInsert"));
        std::string log;
        if (!copy->ImportTable(*result, log, nullptr))
            throw EDIZException(ec::InsertSelectedCannotCopyRows, "Cannot copy the rows to insert: %s", {log});
        copy->Open();
        result = copy.get();
    }

    TTargetTable target(*this, query, DatabaseFileName, IntoMemory, Password, TableName);
    TDIZTable& table = target.Table();
    table.SetReadBackAfterPost(false);
    const int columns = result->FieldCount();
    const int expected = FieldNames.empty() ? table.FieldCount() : static_cast<int>(FieldNames.size());
    if (FieldNames.empty() ? columns > expected : columns != expected)
        throw EDIZException(ec::ParseValuesCountMismatch, CountMismatch, {expected, columns, SelectLine, SelectColumn});
    std::vector<data::TField*> targets;
    for (int i = 0; i < columns; ++i)
        targets.push_back(FieldNames.empty() ? table.Fields()[i]
                                             : table.FieldByName(FieldNames[static_cast<size_t>(i)]));

    TStatementWriteLock lock(target, ec::InsertSelectedCannotCopyRows);
    TStatementBatch batch(target);
    int32_t rows = 0;
    for (result->First(); !result->Eof(); result->Next()) {
        table.Insert();
        {
            auto cancel = rtl::ScopeExit([&table] { CancelQuietly(table); });
            for (int i = 0; i < columns; ++i)
                AssignFieldToField(*result->Fields()[i], *targets[static_cast<size_t>(i)]);
            table.Post();
            cancel.Dismiss();
        }
        ++rows;
    }
    batch.Commit();
    RowsAffected = rows;
}

TDIZSQLUpdate::TDIZSQLUpdate(TDIZLexer& lexer, data::TDataSet* query) : TDIZSQLCommand(lexer, query) {}

TDIZSQLUpdate::~TDIZSQLUpdate() = default;

void TDIZSQLUpdate::Parse()
{
    // The current token is UPDATE.
    ParseChangeTarget(*this, ec::SQLUpdateParseTableNameExpected, DatabaseFileName, TableName, IntoMemory, Password,
                      TablePseudonym);
    if (!IsReservedWord(Token, rwSET))
        RaiseTokenExpected(ec::SQLUpdateParseTokenExpected, "SET");
    if (!ReadNextToken())
        RaiseEnd(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd, Token);
    auto columnName = [this]() {
        if (!TokenTypeIn(Token.TokenType, TokenSets::NamesOrWords))
            RaiseAtToken(ec::ParseFieldNameExpected, "Field name expected, but '%s' found at line %d, column %d");
        std::string name = Token.Text;
        TToken next;
        if (LLex->LookNextToken(next) && next.TokenType == tktDot) {
            // t.col: the qualifier names the target (by name or alias) and
            // is dropped.
            if (!rtl::AnsiSameText(name, TableName) && !rtl::AnsiSameText(name, TablePseudonym))
                RaiseAtToken(ec::SetResultFieldsInvalidTableName, "Invalid table name in reference. Table name = %s");
            ReadNextToken();
            ExpectNextToken(TokenSets::NamesOrWords, ec::ParseFieldNameExpected,
                            "Field name expected, but '%s' found at line %d, column %d");
            name = Token.Text;
        }
        return name;
    };
    if (Token.TokenType == tktLeftParenthesis) {
        IsFieldValuesSubquery = true;
        while (true) {
            ExpectNextToken(0, 0, {});
            FieldNames.push_back(columnName());
            ExpectNextToken(0, 0, {});
            if (Token.TokenType == tktRightParenthesis)
                break;
            if (Token.TokenType != tktComma)
                RaiseTokenExpected(ec::SQLUpdateParseTokenExpected4, ")");
        }
        ExpectNextToken(0, 0, {});
        if (Token.Text != "=")
            RaiseTokenExpected(ec::SQLUpdateParseTokenExpected5, "=");
        if (!ReadNextToken())
            RaiseEnd(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd, Token);
        FieldValuesSubqueryExpr = std::make_unique<TDIZExpression>();
        FieldValuesSubqueryExpr->ParseForRowSubqueryExpression(LQuery, LLex);
        ReadCurrentToken();
    } else {
        while (true) {
            FieldNames.push_back(columnName());
            ExpectNextToken(0, 0, {});
            if (Token.Text != "=")
                RaiseTokenExpected(ec::SQLUpdateParseTokenExpected2, "=");
            if (!ReadNextToken())
                RaiseEnd(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd, Token);
            const TToken start = Token;
            auto value = std::make_unique<TDIZExpression>();
            value->ParseForValueExpression(LQuery, LLex);
            if (value->IsEmpty())
                throw EDIZException(ec::ParseValuesErrorParsingParameter,
                                    "Error parsing parameter '%s' at line %d, column %d",
                                    {start.Text, start.LineNum, start.ColumnNum});
            FieldValues.push_back(std::move(value));
            if (!ReadCurrentToken() || IsReservedWord(Token, rwWHERE))
                break;
            if (Token.TokenType != tktComma)
                RaiseTokenExpected(ec::SQLUpdateParseTokenExpected3, ",");
            if (!ReadNextToken())
                RaiseEnd(ec::SQLUpdateParseUnexpectedEnd, Token);
        }
    }
    Where = ParseWhere(*this);
}

void TDIZSQLUpdate::ExecSQL(data::TDataSet* query, bool, bool, bool&, TDIZAO*, TDIZCursor*)
{
    RowsAffected = 0;
    for (int attempt = 1;; ++attempt) {
        // Inside the user's transaction a failed pass may have changed rows
        // already: only a failure before the first change is tried again.
        bool changedInTransaction = false;
        try {
            // Every pass on a table opened afresh: nothing of a cancelled
            // pass stays in the cursor.  The open reads the table, which
            // another connection's write lock can refuse.
            TTargetTable target(*this, query, DatabaseFileName, IntoMemory, Password, TableName);
            TDIZTable& table = target.Table();
            std::vector<data::TField*> fields;
            for (const std::string& name : FieldNames)
                fields.push_back(table.FieldByName(name));
            TStatementWriteLock lock(target, ec::ExecSQL);
            if (target.InTransaction()) {
                changedInTransaction = true;
                RowsAffected = UpdateRows(table, fields);
                return;
            }
            TStatementBatch batch(target);
            const int32_t rows = UpdateRows(table, fields);
            batch.Commit();
            // The count of the pass that succeeded only.
            RowsAffected = rows;
            return;
        } catch (const std::exception& e) {
            if (changedInTransaction || !IsConflict(e))
                throw;
            if (attempt >= UpdateAttempts)
                RaiseStatementConflict(e, ec::ExecSQL);
        }
        rtl::Sleep(UpdateRetryDelayMs);
    }
}

int32_t TDIZSQLUpdate::UpdateRows(TDIZTable& table, const std::vector<data::TField*>& fields)
{
    TDIZCursor& cursor = *table.Handle();
    TRowImage image(cursor);
    // The values read the row image: every right-hand side sees the row as
    // it was before the statement.  Values with a correlated subquery read
    // the table's current row (the row before its edit) through the row
    // operator, which the subquery's outer references need.
    TTargetRowAO outerRow(table, TableName, TablePseudonym);
    auto bind = [&](TDIZExpression& value) {
        if (HasCorrelatedSubquery(value.Root())) {
            value.AssignAO(&outerRow, nullptr, nullptr);
            return;
        }
        value.AssignCursor(&cursor, nullptr, nullptr);
        value.AssignCursorBuffer(image.Buffer(), false);
    };
    for (auto& value : FieldValues)
        bind(*value);
    if (FieldValuesSubqueryExpr)
        bind(*FieldValuesSubqueryExpr);

    const std::vector<TDIZPageItemID> rows = CollectRows(table, Where.get(), IsCorrelated(Where) ? &outerRow : nullptr);
    // Each post leaves the table's buffers empty: the next row is read at
    // its bookmark anyway.
    table.SetReadBackAfterPost(false);
    TRowBookmark bookmark;
    int32_t count = 0;
    std::vector<std::unique_ptr<TDIZVariant>> values(fields.size());
    for (const TDIZPageItemID& row : rows) {
        table.GotoBookmark(bookmark.Of(row));
        // The row as it was: the record the step to the bookmark just read
        // (a record gone since raises there).
        if (table.IsEmpty())
            RaiseEngineError(CursorResultUpdateDeletedByOther);
        std::memcpy(image.Buffer(), table.ActiveBuffer(), static_cast<size_t>(cursor.FRecordSize));
        if (FieldValuesSubqueryExpr)
            FieldValuesSubqueryExpr->ResetSubqueryFieldValues();
        for (size_t i = 0; i < fields.size(); ++i) {
            TDIZVariant* value = FieldValuesSubqueryExpr
                                     ? FieldValuesSubqueryExpr->GetSubqueryFieldValue(static_cast<int32_t>(i))
                                     : FieldValues[i]->GetValue(true);
            if (value == nullptr) {
                values[i].reset();
                continue;
            }
            if (!values[i])
                values[i] = std::make_unique<TDIZVariant>();
            values[i]->Assign(*value, true);
        }
        table.Edit();
        {
            auto cancel = rtl::ScopeExit([&table] { CancelQuietly(table); });
            for (size_t i = 0; i < fields.size(); ++i)
                AssignVariantToField(values[i].get(), *fields[i]);
            table.Post();
            cancel.Dismiss();
        }
        ++count;
    }
    return count;
}

TDIZSQLDelete::TDIZSQLDelete(TDIZLexer& lexer, data::TDataSet* query) : TDIZSQLCommand(lexer, query) {}

TDIZSQLDelete::~TDIZSQLDelete() = default;

void TDIZSQLDelete::Parse()
{
    // The current token is DELETE.
    if (!ReadNextToken())
        RaiseEnd(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd, Token);
    if (!IsReservedWord(Token, rwFROM))
        RaiseTokenExpected(ec::SQLDeleteParseTokenExpected, "FROM");
    if (ReadNextToken() && Token.TokenType == tktLeftParenthesis)
        RaiseAtToken(ec::ParseDeleteNeedsOne,
                     "DELETE needs one table to delete from, but '%s' found at line %d, column %d");
    if (!TokenTypeIn(Token.TokenType, TokenSets::TableNames))
        RaiseAtToken(ec::SQLDeleteParseTableNameExpected, TableNameExpected);
    ParseTableName(DatabaseFileName, TableName, IntoMemory, Password, TablePseudonym);
    // A join or a list of tables gives no base rows to delete.
    if (Token.TokenType == tktComma || IsReservedWord(Token, rwJOIN) || IsReservedWord(Token, rwINNER) ||
        IsReservedWord(Token, rwLEFT) || IsReservedWord(Token, rwRIGHT) || IsReservedWord(Token, rwFULL) ||
        IsReservedWord(Token, rwCROSS) || IsReservedWord(Token, rwNATURAL))
        RaiseAtToken(ec::ParseDeleteNeedsOne,
                     "DELETE needs one table to delete from, but '%s' found at line %d, column %d");
    Where = ParseWhere(*this);
}

void TDIZSQLDelete::ExecSQL(data::TDataSet* query, bool, bool, bool&, TDIZAO*, TDIZCursor*)
{
    RowsAffected = 0;
    try {
        TTargetTable target(*this, query, DatabaseFileName, IntoMemory, Password, TableName);
        TDIZTable& table = target.Table();
        TStatementWriteLock lock(target, ec::ExecSQL);
        TStatementBatch batch(target);
        TTargetRowAO outerRow(table, TableName, TablePseudonym);
        // Each row is deleted by its id: no step onto it and none onto the
        // row after it.
        auto* cursor = dynamic_cast<TDIZLocalCursor*>(table.Handle());
        if (cursor == nullptr)
            throw EDIZException(ec::ExecSQL, "DELETE needs the table open on a local cursor");
        const std::vector<TDIZPageItemID> rows =
            CollectRows(table, Where.get(), IsCorrelated(Where) ? &outerRow : nullptr);
        int32_t count = 0;
        for (const TDIZPageItemID& row : rows) {
            cursor->DeleteRecordByID(row);
            CheckCursorResult(cursor->FErrorCode, cursor->FErrorMessage);
            ++count;
        }
        batch.Commit();
        RowsAffected = count;
    } catch (const EDIZEngineError& e) {
        // A read that another connection's write lock refused (after the
        // cursor's own waits) is the statement's "Table is locked".
        if (e.ErrorCode() == CursorResultTableLocked)
            RaiseStatementConflict(e, ec::ExecSQL);
        throw;
    }
}

// ---------------------------------------------------------------------------
// Registration

namespace {

template <typename T> std::unique_ptr<TDIZSQLCommand> Make(TDIZLexer& lexer, data::TDataSet* query)
{
    return std::make_unique<T>(lexer, query);
}

}  // namespace

void RegisterDataStatements()
{
    RegisterStatement(TDIZStatementKind::Insert, Make<TDIZSQLInsert>);
    RegisterStatement(TDIZStatementKind::Update, Make<TDIZSQLUpdate>);
    RegisterStatement(TDIZStatementKind::Delete, Make<TDIZSQLDelete>);
}

void RegisterChangeStatements()
{
    RegisterDDLStatements();
    RegisterDataStatements();
}

}  // namespace engine
