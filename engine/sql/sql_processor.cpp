/*
 * Runs SQL text one command at a time: the first word or two select a statement kind, a registered
 * factory builds the command object for it, and that object parses itself and is executed. The
 * processor, the command and the expression parser share one lexer and its position, while each
 * command also keeps its own copy of the current token, which has to be read again whenever
 * something else has moved the lexer. PrepareStatement stores the text and OpenQuery does the
 * work. A text of one command may stay parsed and be run again with new parameter values.
 */
#include "engine/sql/sql_processor.h"

#include "engine/base/cursor.h"
#include "engine/base/errors.h"
#include "engine/components/command_tables.h"
#include "engine/expression/expression.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/stringlist.h"

#include <array>

namespace engine {

using enum TTokenType;
using enum TReservedWord;

namespace {

// Sizes both the factory table and the name table, which are indexed by the numeric value of the
// kind, so a new kind needs this count and a name at the matching position.
constexpr int StatementKindCount = 14;

// The table is built on the first call, so a registration made during static initialization finds
// it ready. Entries start as null, which means the kind has no implementation.
std::array<TDIZStatementFactory, StatementKindCount>& Statements()
{
    static std::array<TDIZStatementFactory, StatementKindCount> factories {};
    return factories;
}

// True when the text consists of operator characters alone: "||" and "<=" qualify, "a+b" and the
// empty text do not.
bool IsOperatorText(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("<>=+-*/|!") == std::string_view::npos;
}

}  // namespace

// The names follow the order of the enumerators, since the kind's value is the index. The result
// goes into the error for an unregistered kind.
std::string_view StatementKindName(TDIZStatementKind kind)
{
    static constexpr std::string_view names[StatementKindCount] = {
        "SELECT",     "INSERT",     "UPDATE",      "DELETE",       "CREATE TABLE",   "CREATE INDEX",
        "DROP TABLE", "DROP INDEX", "ALTER TABLE", "RENAME TABLE", "TRUNCATE TABLE", "START TRANSACTION",
        "COMMIT",     "ROLLBACK",
    };
    return names[static_cast<size_t>(kind)];
}

// A second registration for the same kind replaces the first.
void RegisterStatement(TDIZStatementKind kind, TDIZStatementFactory factory)
{
    Statements()[static_cast<size_t>(kind)] = factory;
}

// Afterwards each kind is reported as not supported until it is registered again.
void ClearStatementRegistry()
{
    Statements().fill(nullptr);
}

// ---------------------------------------------------------------------------
// Command base

TDIZSQLCommand::TDIZSQLCommand(TDIZLexer& lexer, data::TDataSet* query) : LLex(&lexer), LQuery(query)
{
    // The processor has already placed the lexer on the word where the statement begins, so the
    // token is taken without advancing.
    ReadCurrentToken();
}

void TDIZSQLCommand::RaiseTokenExpected(int32_t code, std::string_view expected) const
{
    throw EDIZException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                        {std::string(expected), Token.Text, Token.LineNum, Token.ColumnNum});
}

void TDIZSQLCommand::RaiseAtToken(int32_t code, std::string_view message) const
{
    throw EDIZException(code, message, {Token.Text, Token.LineNum, Token.ColumnNum});
}

bool TDIZSQLCommand::ReadCurrentToken()
{
    if (LLex->GetCurrentToken(Token))
        return true;
    // At the end of the command the text is emptied, so that an error raised there does not quote
    // an earlier word.
    Token.Text.clear();
    return false;
}

bool TDIZSQLCommand::ReadNextToken()
{
    return LLex->GetNextToken(Token);
}

// Advances and checks the new token. A types value of 0 accepts any token; the end of the text
// raises its own fixed error, so code and message apply just to a token of the wrong type.
void TDIZSQLCommand::ExpectNextToken(TTokenTypes types, int32_t code, std::string_view message)
{
    if (!ReadNextToken())
        throw EDIZException(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd,
                            "Unexpected end of SQL command found at line %d, column %d",
                            {Token.LineNum, Token.ColumnNum});
    if (types != 0 && !TokenTypeIn(Token.TokenType, types))
        RaiseAtToken(code, message);
}

// On false neither the name nor the position has changed, so the caller can try another reading.
// On true the token after the name is current; reaching the end there is no error.
bool TDIZSQLCommand::ReadNameToken(std::string& name)
{
    if (!TokenTypeIn(Token.TokenType, TokenSets::Names))
        return false;
    name = Token.Text;
    ReadNextToken();
    return true;
}

std::string TDIZSQLCommand::NameOf(const TToken& token) const
{
    // A parameter may stand where a name is expected. Its value becomes plain text in the parsed
    // statement, so the lexer is told that this parameter was used up while parsing. Without a
    // value the token's own text is the name.
    if (token.TokenType == tktParameter && token.ParamValue != nullptr) {
        LLex->PinParam(token.ParamValue);
        return token.ParamValue->AsAnsiString();
    }
    return token.Text;
}

// Reads one or more names separated by commas and adds them to what the list already holds. For
// "a, b)" it adds a and b and stops with the parenthesis current.
void TDIZSQLCommand::ParseNameList(rtl::TStringList& list)
{
    static constexpr std::string_view expected =
        "Field name expected, but expression '%s...' found at line %d, column %d";
    std::string name;
    if (!ReadNameToken(name))
        RaiseAtToken(ec::SQLCommandParseNameListExpected2, expected);
    list.Add(name);
    while (Token.TokenType == tktComma) {
        if (!ReadNextToken())
            RaiseAtToken(ec::SQLCommandParseNameListExpected, expected);
        if (!TokenTypeIn(Token.TokenType, TokenSets::Names))
            RaiseAtToken(ec::ParseNameListUnexpectedTokenFound, "Unexpected token '%s' found at line %d, column %d");
        ReadNameToken(name);
        list.Add(name);
    }
}

// Reads references through the expression parser, so that each is taken as a whole: "a + 1" is
// parsed completely and then refused because it is not a plain field. At least one reference is
// required.
void TDIZSQLCommand::ParseFieldReferenceList(TDIZFields& fields)
{
    static constexpr std::string_view expected =
        "Field name expected, but expression '%s...' found at line %d, column %d";
    bool first = true;
    while (true) {
        if (Token.TokenType == tktNone)
            RaiseAtToken(first ? ec::ParseFieldReferenceList : ec::SQLCommandParseFieldReferenceListExpected2,
                         expected);
        TDIZExpression reference;
        reference.ParseForValueExpression(LQuery, LLex);
        if (reference.IsEmpty())
            RaiseAtToken(first ? ec::ParseFieldReferenceList : ec::SQLCommandParseFieldReferenceListExpected2,
                         expected);
        if (!reference.IsField())
            RaiseAtToken(ec::SQLCommandParseFieldReferenceListExpected, expected);
        TDIZSelectListItem item;
        reference.GetFieldInfo(item.TableName, item.FieldName);
        fields.push_back(std::move(item));
        // The expression parser moved the lexer but not Token; without this the comma test would
        // look at the first token of the reference.
        ReadCurrentToken();
        if (Token.TokenType != tktComma)
            return;
        if (!ReadNextToken())
            RaiseAtToken(ec::ParseFieldReferenceListUnexpectedTokenFound,
                         "Unexpected token '%s' found at line %d, column %d");
        // From here on a missing reference is reported with the code for the place after a comma.
        first = false;
    }
}

// Takes an optional alias and tells whether there was one. After AS a name or parameter is
// required; without AS a token that does not fit is left current for the caller, which is how a
// following reserved word ends the table name.
bool TDIZSQLCommand::CheckPseudonym(std::string& pseudonym)
{
    if (IsReservedWord(Token, rwAS)) {
        if (!ReadNextToken() || !TokenTypeIn(Token.TokenType, TokenSets::NamesOrParameters))
            RaiseAtToken(ec::CheckPseudonymFieldPseudonymExpected,
                         "Field pseudonym expected, but '%s' found at line %d, column %d");
        pseudonym = NameOf(Token);
        ReadNextToken();
        return true;
    }
    // Operators can arrive as string tokens too, so "||" after an expression must not be taken for
    // its alias.
    const bool bare = (Token.TokenType == tktString && !IsOperatorText(Token.Text)) ||
                      Token.TokenType == tktBracketedString || Token.TokenType == tktParameter;
    if (!bare)
        return false;
    pseudonym = NameOf(Token);
    ReadNextToken();
    return true;
}

// Accepts MEMORY, a database name with a dot, the table name, an alias and PASSWORD with its text,
// in that order; all but the table name are optional. The database name, memory flag and password
// are written just when present, so the caller sets their defaults, whereas a missing alias clears
// pseudonym.
void TDIZSQLCommand::ParseTableName(std::string& databaseName, std::string& tableName, bool& inMemory,
                                    std::string& password, std::string& pseudonym)
{
    static constexpr std::string_view expected = "Table name expected, but '%s' found at line %d, column %d";
    if (!TokenTypeIn(Token.TokenType, TokenSets::TableNames))
        RaiseAtToken(ec::SQLDeleteParseTableNameExpected, expected);
    if (IsReservedWord(Token, rwMEMORY)) {
        inMemory = true;
        if (!ReadNextToken() || !TokenTypeIn(Token.TokenType, TokenSets::TableNames))
            RaiseAtToken(ec::SQLCommandParseTableNameExpected, expected);
    }
    tableName = NameOf(Token);
    ReadNextToken();
    // The first name proves to be the database only when a dot follows: "Db.T" first puts Db into
    // tableName, then moves it to databaseName and reads T.
    if (Token.TokenType == tktDot) {
        databaseName = tableName;
        if (!ReadNextToken() || !TokenTypeIn(Token.TokenType, TokenSets::TableNames))
            RaiseAtToken(ec::SQLDeleteParseTableNameExpected, expected);
        tableName = NameOf(Token);
        ReadNextToken();
    }
    if (!CheckPseudonym(pseudonym))
        pseudonym.clear();
    if (IsReservedWord(Token, rwPASSWORD)) {
        if (!ReadNextToken() || !TokenTypeIn(Token.TokenType, TokenSets::Password))
            RaiseAtToken(
                ec::ParseTableNameQuotedPasswordExpected,
                "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
        password = NameOf(Token);
        ReadNextToken();
    }
}

void TDIZSQLCommand::OpenCommandTable(data::TDataSet* query, const std::string& databaseFileName,
                                      TDIZDatabase*& database, TDIZTable*& table, bool inMemory,
                                      const std::string& password, const std::string& tableName)
{
    // The namespace qualifier is needed: the unqualified name would find this method and recurse.
    engine::OpenCommandTable(query, databaseFileName, database, table, inMemory, password, tableName);
}

void TDIZSQLCommand::FreeCommandTable(TDIZTable*& table, TDIZDatabase*& database)
{
    engine::FreeCommandTable(table, database);
}

// ---------------------------------------------------------------------------
// Processor

TDIZSQLProcessor::TDIZSQLProcessor(data::TDataSet* query) : DIZQuery(query) {}

TDIZSQLProcessor::~TDIZSQLProcessor()
{
    // The command refers to the lexer: it goes first.
    FQuery.reset();
    FLex.reset();
}

void TDIZSQLProcessor::PrepareStatement(std::string_view sqlText)
{
    FSqlText = sqlText;
    // A command kept from the previous text must not be run for the new one.
    FCanRunAgain = false;
}

// Executes the kept command with the present parameter values. False means nothing was executed
// and the caller has to parse the text; the lexer can cause this by refusing to rebind the
// parameters.
bool TDIZSQLProcessor::RunAgain()
{
    if (!FCanRunAgain || !FQuery || !FLex || !FLex->RebindParams(&FSQLParams))
        return false;
    // Stays off during execution, so that after an exception the next OpenQuery parses afresh.
    FCanRunAgain = false;
    FQuery->RefreshParameters();
    FQuery->ExecSQL(DIZQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
    FRowsAffected = FQuery->RowsAffected;
    FCanRunAgain = true;
    return true;
}

TDIZCursor* TDIZSQLProcessor::OpenQuery()
{
    FRowsAffected = 0;
    if (!RunAgain()) {
        FCanRunAgain = false;
        // The old command refers to the old lexer and is released before it.
        FQuery.reset();
        FLex.reset();
        FLex = std::make_unique<TDIZLexer>(FSqlText, &FSQLParams, false);
        // Each command is executed before the next is parsed, so a later one can use a table that
        // an earlier one created. If a later one fails, the earlier ones have already run.
        while (ParseNextCommand()) {
            FQuery->ExecSQL(DIZQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
            // Counts add up over the text: 3 rows and then 2 give 5. The addition is checked for
            // overflow.
            FRowsAffected = rtl::CheckedAdd<int64_t>(FRowsAffected, FQuery->RowsAffected);
        }
        // With several commands just the last object still exists, so repeating the text would
        // need all of them parsed again.
        FCanRunAgain = FLex->NumCommands() == 1 && FQuery && FQuery->CanRunAgain();
    }
    // The cursor comes from the last command, and is null if that one yields no result.
    TDIZCursor* cursor = FQuery ? FQuery->GetResultCursor() : nullptr;
    if (cursor != nullptr)
        cursor->InternalFirst();
    return cursor;
}

// Moves to the next command, builds its object and parses it, leaving execution to the caller.
// Returns false after the last command and raises an error if the text holds none.
bool TDIZSQLProcessor::ParseNextCommand()
{
    if (FLex->NumCommands() == 0)
        throw EDIZException(ec::ParseNextCommandBlankSQLCommand, "Blank SQL command");
    if (!FLex->GetNextCommand())
        return false;
    // The previous command is released once another is known to follow, so the last one survives
    // the loop for its cursor.
    FQuery.reset();
    TToken token;
    if (!FLex->GetCurrentToken(token))
        throw EDIZException(ec::InsertSelectedBlankSQLCommand, "Blank SQL command");

    using enum TDIZStatementKind;
    auto raise = [](int32_t code, std::string_view message, const TToken& t) {
        throw EDIZException(code, message, {t.Text, t.LineNum, t.ColumnNum});
    };
    // The second word of CREATE, DROP and ALTER: the processor stands on it
    // when the statement parses.
    auto objectWord = [&](int32_t endCode) {
        TToken next;
        if (!FLex->GetNextToken(next))
            throw EDIZException(endCode, "Unexpected end of SQL command found at line %d, column %d",
                                {token.LineNum, token.ColumnNum});
        return next;
    };
    static constexpr std::string_view objectExpected =
        "Object type keyword expected, but '%s' found at line %d, column %d";

    TDIZStatementKind kind;
    // A query may also begin with a parenthesis, before any SELECT is seen.
    if (token.TokenType == tktLeftParenthesis || IsReservedWord(token, rwSELECT)) {
        kind = Query;
    } else if (token.TokenType != tktReservedWord) {
        raise(ec::SQLProcessorParseNextCommandSQLTokenExpected2,
              "SQL token expected, but '%s' found at line %d, column %d", token);
    } else {
        switch (token.ReservedWord) {
        case rwINSERT:
            kind = Insert;
            break;
        case rwUPDATE:
            kind = Update;
            break;
        case rwDELETE:
            kind = Delete;
            break;
        case rwCREATE: {
            const TToken next = objectWord(ec::SQLProcessorParseNextCommandObjectWord);
            if (IsReservedWord(next, rwTABLE))
                kind = CreateTable;
            else if (IsReservedWord(next, rwUNIQUE) || IsReservedWord(next, rwINDEX))
                kind = CreateIndex;
            else
                raise(ec::SQLProcessorParseNextCommandObjectExpected, objectExpected, next);
            break;
        }
        case rwDROP: {
            const TToken next = objectWord(ec::SQLProcessorParseNextCommandObjectWord2);
            if (IsReservedWord(next, rwTABLE))
                kind = DropTable;
            else if (IsReservedWord(next, rwINDEX))
                kind = DropIndex;
            else
                raise(ec::SQLProcessorParseNextCommandObjectExpected2, objectExpected, next);
            break;
        }
        case rwALTER: {
            const TToken next = objectWord(ec::SQLProcessorParseNextCommandObjectWord3);
            if (!IsReservedWord(next, rwTABLE))
                raise(ec::SQLProcessorParseNextCommandObjectExpected3, objectExpected, next);
            kind = AlterTable;
            break;
        }
        case rwRENAME: {
            TToken next;
            // Looks ahead without moving, because TABLE is optional here and the next word may
            // already be the old name.
            if (!FLex->LookNextToken(next))
                throw EDIZException(ec::ParseNextCommandUnexpectedEndSQL,
                                    "Unexpected end of SQL command found at line %d, column %d",
                                    {token.LineNum, token.ColumnNum});
            // RENAME TABLE a TO b and RENAME a TO b: the statement stands
            // on the word before the old name either way.
            if (IsReservedWord(next, rwTABLE))
                FLex->GetNextToken(next);
            kind = RenameTable;
            break;
        }
        case rwTRUNCATE:
            kind = TruncateTable;
            break;
        case rwSTART:
            kind = StartTransaction;
            break;
        case rwCOMMIT:
            kind = Commit;
            break;
        case rwROLLBACK:
            kind = Rollback;
            break;
        default:
            raise(ec::SQLProcessorParseNextCommandSQLTokenExpected,
                  "SQL token expected, but '%s' found at line %d, column %d", token);
        }
    }

    // Looked up before parsing, so an unregistered kind is reported as such whatever follows its
    // first words.
    TDIZStatementFactory factory = Statements()[static_cast<size_t>(kind)];
    if (factory == nullptr)
        throw EDIZException(ec::ParseNextCommandStatementNotSupported,
                            "Statement '%s' is not supported yet at line %d, column %d",
                            {std::string(StatementKindName(kind)), token.LineNum, token.ColumnNum});
    FQuery = factory(*FLex, DIZQuery);
    FQuery->Parse();
    // A query has to use up its whole command; a token still current after Parse is an error.
    if (kind == Query) {
        TToken rest;
        if (FLex->GetCurrentToken(rest))
            raise(ec::ParseForFilterEndSQLCommand, "End of SQL command expected, but '%s' found at line %d, column %d",
                  rest);
    }
    return true;
}

}  // namespace engine
