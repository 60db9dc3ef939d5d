#include "engine/sql/data_statements.h"

#include "engine/components/table_component.h"
#include "engine/base/cursor.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/session.h"
#include "engine/base/typed_value.h"
#include "engine/sql/ddl_statements.h"
#include "engine/expression/expression.h"
#include "platform/db/fields.h"

#include <utility>

namespace engine {

using enum TTokenType;
using enum TReservedWord;

namespace {

constexpr std::string_view TokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr std::string_view UnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
constexpr std::string_view TableNameExpected = "Table name expected, but '%s' found at line %d, column %d";
constexpr std::string_view ParenOrCommaExpected = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr std::string_view CountMismatch =
    "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, column %d";

[[noreturn]] void RaiseEnd(int32_t code, const TToken& at)
{
    throw EDIZException(code, UnexpectedEnd, {at.LineNum, at.ColumnNum});
}

// The target table of a statement, opened; closed and freed with the guard.
class TTargetTable {
public:
    TTargetTable(TDIZSQLCommand& command, data::TDataSet* query, const std::string& databaseFileName, bool inMemory,
                 const std::string& password, const std::string& tableName)
        : FCommand(command)
    {
        command.OpenCommandTable(query, databaseFileName, FDatabase, FTable, inMemory, password, tableName);
        try {
            FTable->Open();
        } catch (...) {
            command.FreeCommandTable(FTable, FDatabase);
            throw;
        }
    }
    ~TTargetTable()
    {
        try {
            FTable->Close();
        } catch (...) {
            // The statement's own error (if any) is the one to report.
        }
        try {
            FCommand.FreeCommandTable(FTable, FDatabase);
        } catch (...) {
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
        } catch (...) {
            // The error that ended the statement is the one to report.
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
        throw EDIZException(30359, "Value is Null");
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
            field.SetAsString(std::string(reinterpret_cast<const char*>(value->pData()),
                                          static_cast<size_t>(value->DataSize())));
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

void TDIZSQLInsert::Parse()
{
    // The current token is INSERT.
    if (!ReadNextToken())
        RaiseEnd(30205, Token);
    if (!IsReservedWord(Token, rwINTO))
        throw EDIZException(30206, TokenExpected, {std::string("INTO"), Token.Text, Token.LineNum, Token.ColumnNum});
    if (!ReadNextToken())
        RaiseEnd(30209, Token);
    if (!TokenTypeIn(Token.TokenType, TokenSets::TableNames))
        RaiseAtToken(30207, TableNameExpected);
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        if (!ReadNextToken())
            RaiseEnd(30209, Token);
        if (!TokenTypeIn(Token.TokenType, TokenSets::TableNames))
            RaiseAtToken(30208, TableNameExpected);
    }
    TableName = NameOf(Token);
    if (!ReadNextToken())
        RaiseEnd(30209, Token);
    if (Token.TokenType == tktDot) {
        DatabaseFileName = TableName;
        if (!ReadNextToken())
            RaiseEnd(30209, Token);
        if (!TokenTypeIn(Token.TokenType, TokenSets::NamesOrParameters))
            RaiseAtToken(30493, TableNameExpected);
        TableName = NameOf(Token);
        if (!ReadNextToken())
            RaiseEnd(30209, Token);
    }
    if (IsReservedWord(Token, rwPASSWORD)) {
        if (!ReadNextToken() || !TokenTypeIn(Token.TokenType, TokenSets::Password))
            RaiseAtToken(30210,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
        Password = NameOf(Token);
        if (!ReadNextToken())
            RaiseEnd(30211, Token);
    }
    if (Token.TokenType == tktLeftParenthesis) {
        TToken next;
        LLex->LookNextToken(next);
        if (IsReservedWord(next, rwSELECT))
            throw EDIZException(30912, "Statement '%s' is not supported yet at line %d, column %d",
                                {std::string("INSERT ... SELECT"), next.LineNum, next.ColumnNum});
        while (true) {
            if (!ReadNextToken())
                RaiseEnd(30161, Token);
            if (!TokenTypeIn(Token.TokenType, TokenSets::NamesOrWords))
                RaiseAtToken(2156, "Field name expected, but '%s' found at line %d, column %d");
            FieldNames.push_back(Token.Text);
            if (!ReadNextToken())
                RaiseEnd(30161, Token);
            if (Token.TokenType == tktRightParenthesis)
                break;
            if (Token.TokenType != tktComma)
                RaiseAtToken(30212, ParenOrCommaExpected);
        }
        if (!ReadNextToken())
            RaiseEnd(30213, Token);
    }
    if (IsReservedWord(Token, rwVALUES)) {
        ParseValues();
        return;
    }
    if (IsReservedWord(Token, rwSELECT))
        throw EDIZException(30912, "Statement '%s' is not supported yet at line %d, column %d",
                            {std::string("INSERT ... SELECT"), Token.LineNum, Token.ColumnNum});
    RaiseEnd(30213, Token);
}

void TDIZSQLInsert::ParseValues()
{
    // The current token is VALUES.
    ExpectNextToken(TokenSets::LeftParenthesis, 30214, "'(' symbol expected, but '%s' found at line %d, column %d");
    while (true) {
        TValuesRow row;
        row.LineNum = Token.LineNum;
        row.ColumnNum = Token.ColumnNum;
        while (true) {
            if (!ReadNextToken())
                RaiseEnd(30203, Token);
            const TToken start = Token;
            auto value = std::make_unique<TDIZExpression>();
            value->ParseForValueExpression(LQuery, LLex);
            if (value->IsEmpty())
                throw EDIZException(30357, "Error parsing parameter '%s' at line %d, column %d",
                                    {start.Text, start.LineNum, start.ColumnNum});
            row.Values.push_back(std::move(value));
            if (!ReadCurrentToken())
                RaiseEnd(30203, Token);
            if (Token.TokenType == tktRightParenthesis)
                break;
            if (Token.TokenType != tktComma)
                RaiseAtToken(30212, ParenOrCommaExpected);
        }
        // Every row against the column list, not only the first: a short
        // row must never be stored into the table's first fields.
        if (!FieldNames.empty() && row.Values.size() != FieldNames.size())
            throw EDIZException(20259, CountMismatch,
                                {static_cast<int>(FieldNames.size()), static_cast<int>(row.Values.size()),
                                 row.LineNum, row.ColumnNum});
        FieldValues.push_back(std::move(row));
        if (!ReadNextToken())
            return;
        if (Token.TokenType != tktComma)
            RaiseAtToken(20260, "End of SQL command expected, but '%s' found at line %d, column %d");
        ExpectNextToken(TokenSets::LeftParenthesis, 30214, "'(' symbol expected, but '%s' found at line %d, column %d");
    }
}

void TDIZSQLInsert::ExecSQL(data::TDataSet* query, bool, bool, bool&, TDIZAO*, TDIZCursor*)
{
    RowsAffected = 0;
    TTargetTable target(*this, query, DatabaseFileName, IntoMemory, Password, TableName);
    TDIZTable& table = target.Table();

    // The target fields: by the column list, else by position.
    std::vector<data::TField*> listed;
    for (const std::string& name : FieldNames)
        listed.push_back(table.FieldByName(name));
    for (const TValuesRow& row : FieldValues)
        if (FieldNames.empty() && static_cast<int>(row.Values.size()) > table.FieldCount())
            throw EDIZException(20259, CountMismatch,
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
                    throw EDIZException(30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                                        {field.FieldName(),
                                         std::string(AdvancedFieldTypeToSQLName(
                                             FieldTypeToAdvancedFieldType(field.DataType())))});
                AssignVariantToField(value, field);
            }
            table.Post();
        } catch (...) {
            table.Cancel();
            throw;
        }
        ++rows;
    }
    batch.Commit();
    RowsAffected = rows;
}

// ---------------------------------------------------------------------------
// Registration

namespace {

template <typename T>
std::unique_ptr<TDIZSQLCommand> Make(TDIZLexer& lexer, data::TDataSet* query)
{
    return std::make_unique<T>(lexer, query);
}

}  // namespace

void RegisterDataStatements()
{
    RegisterStatement(TDIZStatementKind::Insert, Make<TDIZSQLInsert>);
}

void RegisterChangeStatements()
{
    RegisterDDLStatements();
    RegisterDataStatements();
}

}  // namespace engine
