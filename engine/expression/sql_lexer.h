// The SQL lexer: cuts a whole SQL text at once into commands (split at ";")
// and each command into tokens with the line and column where they start.
// Comments ("--" to the end of the line, "/* ... */") are dropped; quoted
// strings, bracketed and backquoted names, numbers, operators, parameters
// and reserved words are recognised.  Parameter tokens hold a copy of their
// value, owned by the lexer.  The parsers then walk the tokens of one
// command through the small cursor interface below.
//
// The text is UTF-8.  Columns count characters, not bytes; a carriage
// return does not move the column, a line feed starts the next line.
//
// The parameter list the query component fills before each run lives here
// as well.
#pragma once

#include "engine/base/constants.h"
#include "engine/base/typed_value.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class TTokenType : uint8_t {
    tktNone,
    tktString,  // a plain word, an operator, or a backquoted name
    tktQuotedString,  // text in single or double quotes (quotes removed)
    tktBracketedString,  // a name in square brackets (brackets removed)
    tktInt,
    tktFloat,
    tktReservedWord,
    tktParameter,  // ":name", ":'name'", ":[name]", ':"name"' or "?"
    tktLeftParenthesis,
    tktRightParenthesis,
    tktComma,
    tktDot,
};

// A set of token types: bit n stands for the type of ordinal n.
using TTokenTypes = uint16_t;

constexpr TTokenTypes TokenTypes(std::initializer_list<TTokenType> types)
{
    TTokenTypes mask = 0;
    for (TTokenType t : types)
        mask = static_cast<TTokenTypes>(mask | (1u << static_cast<unsigned>(t)));
    return mask;
}

constexpr bool TokenTypeIn(TTokenType type, TTokenTypes types)
{
    return (types & (1u << static_cast<unsigned>(type))) != 0;
}

// The name of a token type's enumeration member ("tktString").
std::string_view TokenTypeName(TTokenType type);

struct TToken {
    TTokenType TokenType = TTokenType::tktNone;
    TReservedWord ReservedWord = TReservedWord::rwNone;
    // Quotes and brackets removed; for a parameter its name.
    std::string Text;
    // Parameters only: the value bound at lexing time (owned by the lexer).
    TDIZVariant* ParamValue = nullptr;
    int32_t LineNum = 0;
    int32_t ColumnNum = 0;
};

struct TSQLCommand {
    std::vector<TToken> Tokens;
    int32_t NumTokens() const { return static_cast<int32_t>(Tokens.size()); }
    int32_t CurrentTokenNo = 0;
};

// A typed value with a name: one parameter of a query.
class TDIZSQLParam : public TDIZVariant {
public:
    TDIZSQLParam() : TDIZVariant(TDIZBaseFieldType::bftUnknown) {}
    std::string Name;
};

class TDIZSQLParams {
public:
    int32_t Count() const { return static_cast<int32_t>(FParamList.size()); }
    // Out of range raises rtl::EListError.
    TDIZSQLParam& Items(int32_t index) const;
    // A new parameter of type bftUnknown, appended.
    TDIZSQLParam& AddCreated();
    void Clear() { FParamList.clear(); }
    // The first parameter whose name equals name ignoring ASCII letter
    // case; null when none.
    TDIZSQLParam* GetParamByName(std::string_view name) const;

private:
    std::vector<std::unique_ptr<TDIZSQLParam>> FParamList;
};

// True when the token is a reserved word and, unless word is rwNone, that
// word.
bool IsReservedWord(const TToken& token, TReservedWord word);

// How deeply the constructs of one statement may nest inside each other
// (parentheses, subqueries, a CASE inside a CASE, joined references): the
// parsers descend recursively, so a text nested deeper raises 30920 "SQL
// text nested too deeply (more than %d levels) at line %d, column %d"
// instead of exhausting the stack.  Every parse of a statement's text and
// of its subqueries counts on the statement's lexer.
inline constexpr int32_t MaxSqlNestingDepth = 128;

class TDIZLexer {
public:
    // Tokenizes the whole script.  sqlParams may be null; with noParams
    // ":" and "?" words stay words.  Errors (EDIZException):
    //   30059 "Missing symbol ')' at line %d, column %d"
    //   30060 "Unexpected symbol ')' found at line %d, column %d"
    //   30061 "Unterminated string at line %d, column %d"
    //   30062 "Invalid numeric symbol '%s' at line %d, column %d"
    //   30063 "Unterminated comment at line %d, column %d" (a "/*" never
    //         closed: the rest of the text is not silently dropped)
    //   30358 "Value for parameter '%s' not found"
    TDIZLexer(std::string_view sqlScript, const TDIZSQLParams* sqlParams, bool noParams);
    ~TDIZLexer();
    TDIZLexer(const TDIZLexer&) = delete;
    TDIZLexer& operator=(const TDIZLexer&) = delete;

    const std::string& SQL() const { return FSQL; }
    int32_t NumCommands() const { return static_cast<int32_t>(Commands.size()); }
    int32_t CurrentCommandNo = -1;
    std::vector<TSQLCommand> Commands;

    // Moves to the next command; false when there is none.
    bool GetNextCommand();
    // The token at the cursor; at or past the end tktNone and false.
    bool GetCurrentToken(TToken& token) const;
    // The token after the cursor without moving; past the end tktNone with
    // an empty text, and false.
    bool LookNextToken(TToken& token) const;
    // LookNextToken, then the cursor moves on (also past the end).
    bool GetNextToken(TToken& token);
    int32_t GetCurrentTokenNo() const;
    bool SetCurrentTokenNo(int32_t tokenNo, TToken& token);
    bool SetCurrentTokenNo(int32_t tokenNo);
    // Moves on until a token of one of the types is current (true) or the
    // command ends (false).
    bool GetNextSpecifiedToken(TToken& token, TTokenTypes tokenTypes);
    // An empty command, made current; and a copy of token appended to it
    // with the cursor on it.  A parameter value stays owned by its lexer.
    void AddCommand();
    void AddToken(const TToken& token);

    // "Number of commands: N", then per command "Command #n:" and each
    // token's text, with details its type, reserved word and position;
    // lines end with CR LF.  generate has no effect.
    std::string Test(bool generate, bool showDetails) const;

    // --- running a parsed text again -------------------------------------------
    // A parameter whose value shaped the statement itself (a table name or
    // alias, a TOP count, an ESCAPE character, a password): a new value
    // means a new parse.
    void PinParam(const TDIZVariant* value);
    // Takes the new values of sqlParams into the parameter tokens, for a
    // statement parsed from this text that runs again.  True when every
    // parameter has a value of the kind it had (the same type, null or
    // not) and every pinned one the same value; false changes nothing.
    bool RebindParams(const TDIZSQLParams* sqlParams);

    // --- what is known of a subquery's text, per position -------------------------
    // Whether a subquery needs an outer query is decided without one, so
    // the answer holds for every parse of the same text: the subquery nodes
    // keep it here (keyed by their command and first token) instead of
    // building the subquery again for each new node, which nested
    // subqueries made exponential.  Correlated -1: not known yet.
    struct TSubqueryFacts {
        int8_t Correlated = -1;
        std::exception_ptr BuildError;
    };
    TSubqueryFacts& SubqueryFacts(int32_t commandNo, int32_t tokenNo) { return FSubqueryFacts[{commandNo, tokenNo}]; }

    // --- nesting of the parsers (see MaxSqlNestingDepth) --------------------------
    // One level deeper at token; 30920 (and no change) past the limit.
    void EnterNesting(const TToken& token);
    void LeaveNesting() { --FNestingDepth; }
    int32_t NestingDepth() const { return FNestingDepth; }

private:
    class Tokenizer;
    TSQLCommand* Current();
    const TSQLCommand* Current() const;

    std::string FSQL;
    const TDIZSQLParams* FSQLParams;
    bool FNoParams;
    std::vector<std::unique_ptr<TDIZVariant>> FParamValues;
    // Per value of FParamValues: where it came from and whether it is pinned.
    struct TParamSource {
        std::string Name;  // empty for a positional one
        int32_t Index = 0;  // positional: the index in the list
        bool Pinned = false;
    };
    std::vector<TParamSource> FParamSources;
    // RebindParams' list of the new values, kept from run to run.
    std::vector<const TDIZSQLParam*> FFreshParams;
    int32_t FNestingDepth = 0;
    std::map<std::pair<int32_t, int32_t>, TSubqueryFacts> FSubqueryFacts;
};

// One level of nesting for as long as it lives.
class TDIZNestingLevel {
public:
    TDIZNestingLevel(TDIZLexer& lexer, const TToken& token) : FLexer(lexer) { lexer.EnterNesting(token); }
    ~TDIZNestingLevel() { FLexer.LeaveNesting(); }
    TDIZNestingLevel(const TDIZNestingLevel&) = delete;
    TDIZNestingLevel& operator=(const TDIZNestingLevel&) = delete;

private:
    TDIZLexer& FLexer;
};

}  // namespace engine
