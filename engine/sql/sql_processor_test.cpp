// The processor's run of a text statement by statement, its dispatch on
// the first word, and the parse helpers the statements share; statements
// are stand-ins that record what they were given.
#include "engine/base/engine_modules.h"
#include "engine/base/errors.h"
#include "engine/components/command_tables.h"
#include "engine/expression/expression_startup.h"
#include "engine/sql/sql_processor.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

using enum TTokenType;

// Shared by the whole file and outliving the processor, which is gone once Run returns; that is
// why Processor::SetUp empties it and tests clear it again between runs.
std::vector<std::string> Log;

// Consumes its command's tokens, logs them at ExecSQL and counts one row.
class RecordingCommand : public TDIZSQLCommand {
public:
    using TDIZSQLCommand::TDIZSQLCommand;
    void Parse() override
    {
        // Token already holds the statement's first token when Parse is called, so it is taken
        // before the first move; a plain while loop would lose it. ReadNextToken turns false at
        // the end of the statement, not of the whole text, which gives one log entry per
        // statement.
        do
            Text += (Text.empty() ? "" : " ") + Token.Text;
        while (ReadNextToken());
    }
    void ExecSQL(data::TDataSet*, bool isRoot, bool, bool&, TDIZAO*, TDIZCursor*) override
    {
        EXPECT_TRUE(isRoot);
        // Logged here and not in Parse, so an entry proves that the statement ran, not merely that
        // it was parsed.
        Log.push_back(Text);
        RowsAffected = 1;
    }
    std::string Text;
};

// "SELECT n": reads two tokens and leaves the rest to the processor.
class QueryCommand : public RecordingCommand {
public:
    using RecordingCommand::RecordingCommand;
    void Parse() override
    {
        Text = Token.Text;
        ReadNextToken();
        Text += " " + Token.Text;
        // Steps past the second token so that the processor's check for the end of the command
        // sees what is left over: nothing after "SELECT 1", but y in "SELECT a y", which then
        // raises 20260.
        ReadNextToken();
    }
};

class FailingCommand : public RecordingCommand {
public:
    using RecordingCommand::RecordingCommand;
    // Throws before anything is collected, so ExecSQL is not reached and the log stays as the
    // earlier statements left it.
    void Parse() override { throw EDIZException(20001, "refused"); }
};

template <typename T> std::unique_ptr<TDIZSQLCommand> Make(TDIZLexer& lexer, data::TDataSet* query)
{
    return std::make_unique<T>(lexer, query);
}

// The lexer's tables come with the expression engine's start-up.
class ExpressionEngineStarted : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterExpressionEngine();
        ASSERT_TRUE(EngineStartup());
    }
    void TearDown() override { EngineShutdown(); }
};

class Processor : public ExpressionEngineStarted {
protected:
    void SetUp() override
    {
        ExpressionEngineStarted::SetUp();
        Log.clear();
        // Only the stand-ins: a test before may have registered the engine's
        // own statements, which stay for the rest of the process.
        ClearStatementRegistry();
        RegisterStatement(TDIZStatementKind::Query, Make<QueryCommand>);
        RegisterStatement(TDIZStatementKind::Insert, Make<RecordingCommand>);
        RegisterStatement(TDIZStatementKind::CreateTable, Make<RecordingCommand>);
        RegisterStatement(TDIZStatementKind::RenameTable, Make<RecordingCommand>);
        RegisterStatement(TDIZStatementKind::Delete, Make<RecordingCommand>);
        // DropTable and Commit must stay unregistered: DispatchErrors relies on them to get 30912.
        RegisterStatement(TDIZStatementKind::Update, Make<FailingCommand>);
    }
    void TearDown() override
    {
        ClearStatementRegistry();
        ExpressionEngineStarted::TearDown();
    }

    // Runs text on a processor of its own, so no parse or parameter carries over between calls.
    // Returns 0 on success, else the native error of the EDIZException, with its text in message
    // when one is passed; another kind of exception goes on to the test framework.
    int32_t Run(const std::string& text, std::string* message = nullptr)
    {
        TDIZLocalSQLProcessor p(nullptr);
        p.PrepareStatement(text);
        try {
            p.ExecuteQuery();
            // Set only after a run that got through; a failing run leaves the count of the run
            // before it.
            rows = p.FRowsAffected;
        } catch (const EDIZException& e) {
            if (message)
                *message = e.Message();
            return e.NativeError;
        }
        return 0;
    }
    int64_t rows = 0;
};

TEST_F(Processor, RunsStatementsOneByOne)
{
    EXPECT_EQ(Run("CREATE TABLE t (a INTEGER);\n\nINSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"), 0);
    EXPECT_EQ(rows, 3);
    ASSERT_EQ(Log.size(), 3u);
    // CREATE TABLE parses from its second word.
    EXPECT_EQ(Log[0], "TABLE t ( a INTEGER )");
    EXPECT_EQ(Log[2], "INSERT INTO t VALUES ( 2 )");

    // A failing second statement leaves the first one's work done.
    Log.clear();
    std::string message;
    // UPDATE throws in its Parse, when the first INSERT has already run; the third statement is
    // never reached, so the log holds a single entry. The statement's own code comes through the
    // processor unchanged.
    EXPECT_EQ(Run("INSERT INTO t VALUES (1); UPDATE t SET a = 2; INSERT INTO t VALUES (3)", &message), 20001);
    EXPECT_EQ(Log, std::vector<std::string> {"INSERT INTO t VALUES ( 1 )"});

    Log.clear();
    // TABLE is optional after RENAME. With it the statement starts on its second word, as CREATE
    // TABLE does; without it the statement starts on RENAME itself, and both reach the same kind.
    EXPECT_EQ(Run("RENAME TABLE a TO b; RENAME a TO b"), 0);
    EXPECT_EQ(Log, (std::vector<std::string> {"TABLE a TO b", "RENAME a TO b"}));

    EXPECT_EQ(Run("(SELECT 1)"), 20260);  // the stand-in query reads "( SELECT" only
    EXPECT_EQ(Run("SELECT 1"), 0);
}

TEST_F(Processor, AnUnclosedCommentRunsNothing)
{
    std::string message;
    // The open comment hides the WHERE. Were it taken as running to the end of the text, "DELETE
    // FROM t" would be left and would delete every row, so the text must fail before a statement
    // runs. Column 15 is where the comment opens.
    EXPECT_EQ(Run("DELETE FROM t /* WHERE id=5", &message), 30063);
    EXPECT_EQ(message.substr(0, 41), "Unterminated comment at line 1, column 15");
    EXPECT_TRUE(Log.empty());
}

TEST_F(Processor, DispatchErrors)
{
    struct Case {
        const char* text;
        int32_t code;
        const char* message;
    } cases[] = {
        {"", 30145, "Blank SQL command"},
        {"-- nothing\n/* at all */", 30145, "Blank SQL command"},
        {"CREATE VIEW v AS SELECT 1", 30147, "Object type keyword expected, but 'VIEW' found at line 1, column 8"},
        {"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
        {"DROP VIEW v", 30149, "Object type keyword expected, but 'VIEW' found at line 1, column 6"},
        {"DROP", 30150, "Unexpected end of SQL command found at line 1, column 1"},
        {"ALTER INDEX i", 30151, "Object type keyword expected, but 'INDEX' found at line 1, column 7"},
        {"ALTER", 30152, "Unexpected end of SQL command found at line 1, column 1"},
        {"RENAME", 30353, "Unexpected end of SQL command found at line 1, column 1"},
        {"WITH x AS (SELECT 1) SELECT 2", 30153, "SQL token expected, but 'WITH' found at line 1, column 1"},
        {"EXPLAIN SELECT 1", 30154, "SQL token expected, but 'EXPLAIN' found at line 1, column 1"},
        {"SELECT a y", 20260, "End of SQL command expected, but 'y' found at line 1, column 10"},
        {"INSERT INTO t VALUES (1);\n  DROP TABLE t", 30912,
         "Statement 'DROP TABLE' is not supported yet at line 2, column 3"},
        {"COMMIT", 30912, "Statement 'COMMIT' is not supported yet at line 1, column 1"},
        {"SELECT :p", 30358, "Value for parameter 'p' not found"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(Run(c.text, &message), c.code) << c.text;
        // Compares only the beginning, as long as the expected text, so a message may carry more
        // after it.
        EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << c.text;
    }
}

// Exposes the shared helpers on a text.
class Probe : public TDIZSQLCommand {
public:
    // The helpers tried here work on the lexer's tokens and need no query.
    Probe(TDIZLexer& lexer) : TDIZSQLCommand(lexer, nullptr) {}
    void Parse() override {}
    void ExecSQL(data::TDataSet*, bool, bool, bool&, TDIZAO*, TDIZCursor*) override {}
};

struct ProbeText {
    explicit ProbeText(const char* text) : lexer(text, nullptr, false)
    {
        // The lexer has to stand on the command before the probe is built on it, since the helpers
        // start from the current token.
        lexer.GetNextCommand();
        probe = std::make_unique<Probe>(lexer);
    }
    // Declared before the probe, which points to it, so that it is built first and destroyed last.
    TDIZLexer lexer;
    std::unique_ptr<Probe> probe;
};

// Gives 0 when f raises nothing, so a missing error shows up as a mismatch with the expected code.
template <typename F> int32_t CodeOf(F&& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

class SqlCommand : public ExpressionEngineStarted {};

TEST_F(SqlCommand, TableNames)
{
    ProbeText p("MEMORY Kunden.db.Adressen AS a PASSWORD 'geheim' WHERE");
    std::string database, table, password, pseudonym;
    bool inMemory = false;
    // "Kunden.db" is no single name: the dot splits it.
    p.probe->ParseTableName(database, table, inMemory, password, pseudonym);
    EXPECT_TRUE(inMemory);
    EXPECT_EQ(database, "Kunden");
    EXPECT_EQ(table, "db");
    EXPECT_EQ(pseudonym, "");
    EXPECT_EQ(p.probe->Token.Text, ".");

    database.clear();
    // The quotes make "kunden.auf" one token, so its dot does not split it and the next dot
    // separates database from table. WHERE is left as the current token for the caller.
    ProbeText r("`kunden.auf`.Adressen AS a PASSWORD 'geheim' WHERE");
    r.probe->ParseTableName(database, table, inMemory, password, pseudonym);
    EXPECT_EQ(database, "kunden.auf");
    EXPECT_EQ(table, "Adressen");
    EXPECT_EQ(pseudonym, "a");
    EXPECT_EQ(password, "geheim");
    EXPECT_TRUE(IsReservedWord(r.probe->Token, TReservedWord::rwWHERE));

    EXPECT_EQ(CodeOf([] {
                  ProbeText x(", t");
                  std::string a, b, c, d;
                  bool m;
                  x.probe->ParseTableName(a, b, m, c, d);
              }),
              30230);
    EXPECT_EQ(CodeOf([] {
                  ProbeText x("t AS ,");
                  std::string a, b, c, d;
                  bool m;
                  x.probe->ParseTableName(a, b, m, c, d);
              }),
              30177);
    EXPECT_EQ(CodeOf([] {
                  // An unquoted word is a name token, which TokenSets::Password does not contain.
                  ProbeText x("t PASSWORD geheim");
                  std::string a, b, c, d;
                  bool m;
                  x.probe->ParseTableName(a, b, m, c, d);
              }),
              30238);
}

TEST_F(SqlCommand, NameAndFieldLists)
{
    // One name in each form that TokenSets::Names allows: plain, bracketed and quoted. ORDER is a
    // reserved word and no comma precedes it, so the list ends there without an error.
    ProbeText names("a, [b c], 'd' ORDER");
    rtl::TStringList list;
    names.probe->ParseNameList(list);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[1], "b c");
    EXPECT_TRUE(IsReservedWord(names.probe->Token, TReservedWord::rwORDER));

    struct Case {
        const char* text;
        // After a comma, 10407 means that the text ended and 10406 that something other than a
        // name follows.
        int32_t code;
    } nameErrors[] = {{"1, a", 10408}, {"a,", 10407}, {"a, 1", 10406}};
    for (const Case& c : nameErrors)
        EXPECT_EQ(CodeOf([&] {
                      ProbeText p(c.text);
                      rtl::TStringList l;
                      p.probe->ParseNameList(l);
                  }),
                  c.code)
            << c.text;

    ProbeText fields("a, t.b ORDER");
    TDIZFields items;
    fields.probe->ParseFieldReferenceList(items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].TableName + "." + items[1].FieldName, "t.b");
    EXPECT_FALSE(items[1].IsExpression);
    EXPECT_TRUE(IsReservedWord(fields.probe->Token, TReservedWord::rwORDER));

    // Here 10410 is the text ending after a comma and 10411 a token that starts no item; 10412 is
    // the same at the first place.
    Case fieldErrors[] = {{"a, b + 1", 10409}, {"ORDER", 10412}, {"a, ORDER", 10411}, {"a,", 10410}};
    for (const Case& c : fieldErrors)
        EXPECT_EQ(CodeOf([&] {
                      ProbeText p(c.text);
                      TDIZFields f;
                      p.probe->ParseFieldReferenceList(f);
                  }),
                  c.code)
            << c.text;

    ProbeText end("a");
    // Types 0 accepts any token but still demands one, so the end of the text raises 30161 and not
    // the passed code 1.
    EXPECT_EQ(CodeOf([&] { end.probe->ExpectNextToken(0, 1, ""); }), 30161);
    ProbeText wrong("a b");
    // The token b is a name, not an integer, so the caller's own code is raised; the message needs
    // its three placeholders for text, line and column.
    EXPECT_EQ(CodeOf([&] { wrong.probe->ExpectNextToken(TokenSets::Integer, 30999, "x '%s' %d %d"); }), 30999);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Without the components, a statement cannot reach a table: a clear engine
// error, never a silent null table.
TEST_F(SqlCommand, CommandTablesNeedTheComponents)
{
    // Clears whatever an earlier test in the same process may have registered.
    RegisterCommandTables(nullptr, nullptr);
    TDIZDatabase* database = nullptr;
    TDIZTable* table = nullptr;
    try {
        OpenCommandTable(nullptr, "other.auf", database, table, false, "", "Artikel");
        FAIL();
    } catch (const EDIZException& ex) {
        EXPECT_EQ(ex.NativeError, 30910);
        EXPECT_NE(ex.Message().find("Operation 'OpenCommandTable' is not supported yet"), std::string::npos);
    }
    // Both stay null when the call throws, so a caller can hand them to FreeCommandTable whatever
    // happened.
    EXPECT_EQ(database, nullptr);
    EXPECT_EQ(table, nullptr);
    // Nothing to free is no error.
    FreeCommandTable(table, database);
}

}  // namespace
}  // namespace engine
