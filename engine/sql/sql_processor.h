// The SQL processor the query component hands its text to, and the base
// of the statement classes.
//
// A text of several statements separated by ";" runs statement by
// statement: each one is parsed only after the one before it has run (so
// an INSERT sees the table a CREATE TABLE before it made), and an error
// ends the run with the work of the earlier statements done.  The first
// word of a statement decides its class; the statement classes register
// their factories by kind.  A kind without a registered class raises 30912
// "Statement '%s' is not supported yet at line %d, column %d": nothing
// claims to have run it.
//
// SQL text may carry passwords of other database files; it is never
// logged.
#pragma once

#include "engine/components/query_processor.h"
#include "engine/expression/query_operator.h"
#include "engine/expression/sql_lexer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rtl {
class TStringList;
}
namespace data {
class TDataSet;
}

namespace engine {

class TDIZCursor;
class TDIZDatabase;
class TDIZTable;

// Token sets of the statement parsers.
namespace TokenSets {
inline constexpr TTokenTypes Names =
    TokenTypes({TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString});
inline constexpr TTokenTypes NamesOrWords = Names | TokenTypes({TTokenType::tktReservedWord});
inline constexpr TTokenTypes NamesOrParameters = Names | TokenTypes({TTokenType::tktParameter});
inline constexpr TTokenTypes TableNames = NamesOrWords | TokenTypes({TTokenType::tktParameter});
inline constexpr TTokenTypes TableNamesOrLeftParenthesis = TableNames | TokenTypes({TTokenType::tktLeftParenthesis});
inline constexpr TTokenTypes SortKeys = Names | TokenTypes({TTokenType::tktInt, TTokenType::tktReservedWord});
inline constexpr TTokenTypes TypeNames =
    TokenTypes({TTokenType::tktString, TTokenType::tktBracketedString, TTokenType::tktReservedWord});
inline constexpr TTokenTypes Password = TokenTypes({TTokenType::tktQuotedString, TTokenType::tktParameter});
inline constexpr TTokenTypes Word = TokenTypes({TTokenType::tktReservedWord});
inline constexpr TTokenTypes Integer = TokenTypes({TTokenType::tktInt});
inline constexpr TTokenTypes LeftParenthesis = TokenTypes({TTokenType::tktLeftParenthesis});
inline constexpr TTokenTypes RightParenthesis = TokenTypes({TTokenType::tktRightParenthesis});
inline constexpr TTokenTypes RightParenthesisOrComma =
    TokenTypes({TTokenType::tktRightParenthesis, TTokenType::tktComma});
inline constexpr TTokenTypes ColumnOption =
    NamesOrWords | TokenTypes({TTokenType::tktRightParenthesis, TTokenType::tktComma});
}  // namespace TokenSets

// A parsed statement.  The processor creates it on its command's first
// token (or on the second for CREATE TABLE, DROP INDEX and the like), calls
// Parse and then ExecSQL.
class TDIZSQLCommand {
public:
    TDIZSQLCommand(TDIZLexer& lexer, data::TDataSet* query);
    virtual ~TDIZSQLCommand() = default;
    TDIZSQLCommand(const TDIZSQLCommand&) = delete;
    TDIZSQLCommand& operator=(const TDIZSQLCommand&) = delete;

    virtual void Parse() = 0;
    // isRoot: run by the processor (not inside another statement);
    // parentQueryAO / parentCursor: the outer query of a correlated
    // subquery.  A SELECT sets readOnly.
    virtual void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                         TDIZCursor* parentCursor) = 0;
    virtual TDIZCursor* GetResultCursor() { return nullptr; }
    // A statement that may run again, after a run that succeeded, on new
    // parameter values of the kinds the parse saw, without being parsed
    // again (the processor keeps it while its query stays prepared);
    // RefreshParameters then takes the lexer's new values in.
    virtual bool CanRunAgain() { return false; }
    virtual void RefreshParameters() {}
    virtual data::TDataSet* GetResultDataset() { return nullptr; }

    TDIZLexer* LLex;
    TToken Token;
    data::TDataSet* LQuery;
    int32_t RowsAffected = 0;
    bool IntoMemory = false;

    // --- shared parse helpers -------------------------------------------------
    // The lexer's current token into Token; false at the end.
    bool ReadCurrentToken();
    // Moves on and reads; false at the end.
    bool ReadNextToken();
    // Moves on; at the end 30161 "Unexpected end of SQL command found at
    // line %d, column %d" (the last token's position); a token of another
    // type than types (unless types is 0) raises code with message
    // formatted by the token's text, line and column.
    void ExpectNextToken(TTokenTypes types, int32_t code, std::string_view message);
    // The current token's text when it is a name, and moves on.
    bool ReadNameToken(std::string& name);
    // name {, name}: 10408 / 10407 "Field name expected, but expression
    // '%s...' found at line %d, column %d" for a missing name (first /
    // after a comma), 10406 "Unexpected token '%s' found at line %d, column
    // %d" for a comma followed by no name.
    void ParseNameList(rtl::TStringList& list);
    // Column references [t.]c {, [t.]c} as plain select-list items: 10409
    // when one is an expression, 10412 / 10411 when none stands there,
    // 10410 for a comma followed by no token.
    void ParseFieldReferenceList(TDIZFields& fields);
    // [AS] pseudonym: AS must be followed by a name or parameter (30177
    // "Field pseudonym expected, but '%s' found at line %d, column %d").
    bool CheckPseudonym(std::string& pseudonym);
    // [MEMORY] [database.]table [[AS] pseudonym] [PASSWORD 'pw']; the
    // current token is the first after it on return.  30230 / 30231
    // "Table name expected, but '%s' found at line %d, column %d", 30238
    // for a password that is no quoted string or parameter.
    void ParseTableName(std::string& databaseName, std::string& tableName, bool& inMemory, std::string& password,
                        std::string& pseudonym);

    // The table component for a table the statement names, with a database
    // component of its own for another database file (see
    // command_tables.h); not opened here.  FreeCommandTable frees both.
    void OpenCommandTable(data::TDataSet* query, const std::string& databaseFileName, TDIZDatabase*& database,
                          TDIZTable*& table, bool inMemory, const std::string& password, const std::string& tableName);
    void FreeCommandTable(TDIZTable*& table, TDIZDatabase*& database);

protected:
    [[noreturn]] void RaiseAtToken(int32_t code, std::string_view message) const;
    // "Token '<expected>' expected, but '<current token>' found at ...".
    [[noreturn]] void RaiseTokenExpected(int32_t code, std::string_view expected) const;
    // A name token's text, a parameter's value as text.
    std::string NameOf(const TToken& token) const;
};

enum class TDIZStatementKind : uint8_t {
    Query,  // SELECT or "(": every query form with its set operations
    Insert,
    Update,
    Delete,
    CreateTable,
    CreateIndex,
    DropTable,
    DropIndex,
    AlterTable,
    RenameTable,
    TruncateTable,
    StartTransaction,
    Commit,
    Rollback,
};

// "SELECT", "CREATE TABLE", "START TRANSACTION", ...
std::string_view StatementKindName(TDIZStatementKind kind);

using TDIZStatementFactory = std::unique_ptr<TDIZSQLCommand> (*)(TDIZLexer& lexer, data::TDataSet* query);
// Registered at engine start-up; null forgets the kind's class.
void RegisterStatement(TDIZStatementKind kind, TDIZStatementFactory factory);
void ClearStatementRegistry();

class TDIZSQLProcessor : public TDIZQueryProcessor {
public:
    explicit TDIZSQLProcessor(data::TDataSet* query);
    ~TDIZSQLProcessor() override;
    TDIZSQLProcessor(const TDIZSQLProcessor&) = delete;
    TDIZSQLProcessor& operator=(const TDIZSQLProcessor&) = delete;

    // Stores the text; nothing is parsed yet.
    void PrepareStatement(std::string_view sqlText) override;
    // Lexes the text with the current parameters and runs its statements
    // one by one; the last statement's result cursor, on its first record,
    // or null.  30145 "Blank SQL command" for a text without statements.
    // A text of one statement that can run again (see CanRunAgain) keeps
    // its parse between runs as long as the parameters keep their kinds.
    TDIZCursor* OpenQuery() override;
    void ExecuteQuery() override { OpenQuery(); }

    TDIZSQLParams& SQLParams() override { return FSQLParams; }
    bool ResultReadOnly() const override { return FReadOnly; }
    int64_t RowsAffected() const override { return FRowsAffected; }
    const std::string& SqlText() const { return FSqlText; }
    TDIZSQLCommand* LastCommand() const { return FQuery.get(); }

    data::TDataSet* DIZQuery;
    bool FReadOnly = false;
    bool FRequestLive = false;
    bool FInMemory = false;
    int64_t FRowsAffected = 0;

private:
    // Parses the next statement into FQuery; false when none is left.
    bool ParseNextCommand();
    // The one statement of the text runs again on the new parameter values
    // without a new lexing and parse; false when it cannot.
    bool RunAgain();

    std::unique_ptr<TDIZLexer> FLex;
    std::string FSqlText;
    TDIZSQLParams FSQLParams;
    std::unique_ptr<TDIZSQLCommand> FQuery;
    bool FCanRunAgain = false;
};

// The class the query component creates.
class TDIZLocalSQLProcessor : public TDIZSQLProcessor {
public:
    using TDIZSQLProcessor::TDIZSQLProcessor;
};

}  // namespace engine
