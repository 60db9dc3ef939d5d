/*
 * Turns a SQL script into commands and tokens in one pass, then lets parsers walk the result. The
 * lexer's constructor runs the nested Tokenizer, which writes straight into Commands and, for
 * parameters, into two parallel lists holding the copied value and where it came from. Afterwards
 * a command must be selected with GetNextCommand before the token cursor yields anything. Tokens
 * point at the copied values, so RebindParams can run the same parsed text with new values by
 * overwriting the copies in place. PinParam marks values for which that is refused when they
 * change.
 */
#include "engine/expression/sql_lexer.h"

#include "engine/base/errors.h"
#include "platform/rtl/exceptions.h"

#include <cstring>

namespace engine {

namespace {

using enum TTokenType;

// Indexed by the ordinal of TTokenType, so the order here must follow the enumeration.
constexpr std::string_view TokenTypeNames[] = {
    "tktNone",         "tktString",    "tktQuotedString",    "tktBracketedString",  "tktInt",   "tktFloat",
    "tktReservedWord", "tktParameter", "tktLeftParenthesis", "tktRightParenthesis", "tktComma", "tktDot",
};

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsExponent(char c)
{
    return c == 'E' || c == 'e';
}

// Folds only a-z, so bytes outside ASCII must match exactly: "ä" and "Ä" differ.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// The whole UTF-8 character starting at text[pos].
std::string CharacterAt(std::string_view text, size_t pos)
{
    size_t end = pos + 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the scan stops at the next lead byte or
    // at the end of the text.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return std::string(text.substr(pos, end - pos));
}

}  // namespace

std::string_view TokenTypeName(TTokenType type)
{
    size_t i = static_cast<size_t>(type);
    return i < std::size(TokenTypeNames) ? TokenTypeNames[i] : std::string_view("tktUnknown");
}

// ---------------------------------------------------------------------------
// Parameters

TDIZSQLParam& TDIZSQLParams::Items(int32_t index) const
{
    if (index < 0 || index >= Count())
        throw rtl::EListError(rtl::Format("List index out of bounds (%d)", {index}));
    return *FParamList[static_cast<size_t>(index)];
}

TDIZSQLParam& TDIZSQLParams::AddCreated()
{
    // Each parameter is allocated on its own, so the reference returned here stays valid when the
    // vector grows later.
    FParamList.push_back(std::make_unique<TDIZSQLParam>());
    return *FParamList.back();
}

TDIZSQLParam* TDIZSQLParams::GetParamByName(std::string_view name) const
{
    for (const auto& p : FParamList)
        if (EqualsIgnoreAsciiCase(p->Name, name))
            return p.get();
    return nullptr;
}

bool IsReservedWord(const TToken& token, TReservedWord word)
{
    if (token.TokenType != tktReservedWord)
        return false;
    // rwNone serves as a wildcard here: it accepts whichever reserved word the token holds.
    return word == TReservedWord::rwNone || token.ReservedWord == word;
}

// ---------------------------------------------------------------------------
// Tokenizing

class TDIZLexer::Tokenizer {
public:
    explicit Tokenizer(TDIZLexer& lexer) : L(lexer), S(lexer.FSQL) {}

    // Each round consumes at least one byte or throws. Separators and comments are tested before
    // the open token is extended, so "a--b" ends the word "a" and drops the rest of the line.
    // Quoted text is not affected, because StartToken reads it whole and these tests never see its
    // contents.
    void Run()
    {
        const size_t n = S.size();
        while (I < n) {
            char c = S[I];
            if (c == ';') {
                FinishToken();
                // The semicolon itself produces no token, and EndCommand does nothing when no
                // token came before it, so ";;" adds no empty command.
                EndCommand();
                Step();
                continue;
            }
            if (c == '-' && I + 1 < n && S[I + 1] == '-') {
                FinishToken();
                while (I < n && S[I] != '\n')
                    Step();
                if (I < n)
                    Step();
                continue;
            }
            if (c == '/' && I + 1 < n && S[I + 1] == '*') {
                FinishToken();
                SkipBlockComment();
                continue;
            }
            if (IsWhite(c)) {
                FinishToken();
                Step();
                continue;
            }
            // An open token is the last one in the last command and may still grow. Quoted text,
            // parentheses and commas are complete when stored and never reach this branch.
            if (TokOpen) {
                if (IsTokenStart(c)) {
                    FinishToken();
                    StartToken();
                } else {
                    Extend(c);
                }
                continue;
            }
            StartToken();
        }
        // The end of the text closes the last command just as a semicolon would, so the final one
        // needs none.
        FinishToken();
        EndCommand();
    }

private:
    // Moves over one byte, keeping line and column: a line feed starts the
    // next line, a carriage return leaves both, every other character
    // (counted at its first byte) moves the column.
    void Step()
    {
        char c = S[I++];
        if (c == '\n') {
            ++Line;
            Col = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++Col;
        }
    }

    TToken& Open() { return L.Commands.back().Tokens.back(); }

    void SkipBlockComment()
    {
        const int32_t line = Line, col = Col;
        Step();
        Step();
        while (I < S.size()) {
            if (S[I] == '*' && I + 1 < S.size() && S[I + 1] == '/') {
                Step();
                Step();
                return;
            }
            Step();
        }
        throw EDIZException(ec::IsReservedWordUnterminatedComment, "Unterminated comment at line %d, column %d",
                            {line, col});
    }

    // Decides whether c ends the open token and begins another. It relies on numbers keeping the
    // type tktInt while they are open, even once they hold a point or an exponent; FinishToken
    // sorts out the floats.
    bool IsTokenStart(char c)
    {
        if (std::strchr("><=(),/*:?|", c) != nullptr)
            return true;
        const TToken& t = Open();
        // A digit after a dot continues it as a number, as in ".5"; anything else splits, so "t.x"
        // gives "t", "." and "x".
        if (t.TokenType == tktDot)
            return !IsDigit(c);
        // A point belongs to an open number, as in "1.5", but separates the parts of a name.
        if (c == '.')
            return t.TokenType != tktInt;
        if (c == '+' || c == '-') {
            // A sign stays in a number only directly after the exponent letter: "1e+5" is one
            // token, while "1+5" is three.
            if (t.TokenType == tktInt)
                return !IsExponent(t.Text.back());
            return t.TokenType == tktString;
        }
        return false;
    }

    [[noreturn]] void InvalidNumericSymbol(size_t pos)
    {
        // Called before the offending character is passed, so Line and Col still point at it. The
        // message quotes the whole UTF-8 character, not just its first byte.
        throw EDIZException(ec::IsReservedWordInvalidNumericSymbol, "Invalid numeric symbol '%s' at line %d, column %d",
                            {CharacterAt(S, pos), Line, Col});
    }

    // Adds c to the open token, after checking that a number stays well formed. "1.5.2" fails at
    // the second point, "1e5.2" at the point after the exponent, and "12abc" at the "a", since a
    // letter does not end a number.
    void Extend(char c)
    {
        TToken& t = Open();
        if (t.TokenType == tktInt) {
            const std::string& text = t.Text;
            const bool hasExponent = text.find_first_of("Ee") != std::string::npos;
            bool valid;
            if (IsDigit(c))
                valid = true;
            else if (c == '.')
                valid = !hasExponent && text.find('.') == std::string::npos;
            else if (IsExponent(c))
                valid = !hasExponent;
            else
                valid = (c == '+' || c == '-') && IsExponent(text.back());
            if (!valid)
                InvalidNumericSymbol(I);
        } else if (t.TokenType == tktDot) {
            t.TokenType = tktInt;  // ".5": a number after all
        }
        t.Text.push_back(c);
        Step();
    }

    void StartToken()
    {
        // A command is created only when its first token appears, so stretches of blanks and
        // comments leave none behind. Parenthesis depth and string state start afresh with each
        // command.
        if (!CmdOpen) {
            L.Commands.emplace_back();
            CmdOpen = true;
            Depth = 0;
            StrOpen = false;
        }
        const char c = S[I];
        TToken tok;
        tok.Text.assign(1, c);
        // Taken before any Step, so the token carries the position of its first character,
        // including an opening quote.
        tok.LineNum = Line;
        tok.ColumnNum = Col;
        TSQLCommand& cmd = L.Commands.back();
        const size_t n = S.size();

        switch (c) {
        case '\'':
        case '"':
        case '[':
        case '`': {
            tok.TokenType = c == '[' ? tktBracketedString : c == '`' ? tktString : tktQuotedString;
            Step();
            // TokOpen stays false here, so FinishToken later skips this token: it is neither
            // looked up as a reserved word nor bound as a parameter, even if the text begins with
            // ":".
            tok.Text = ReadQuoted(c == '[' ? ']' : c, c == '`', tok.LineNum, tok.ColumnNum);
            cmd.Tokens.push_back(std::move(tok));
            // A backquoted name is never a reserved word.
            return;
        }
        case ':':
            if (I + 1 < n && (S[I + 1] == '\'' || S[I + 1] == '"' || S[I + 1] == '[')) {
                const char opener = S[I + 1];
                Step();
                Step();
                tok.TokenType = tktString;
                // The colon is put back in front so that the quoted form takes the same path as
                // ":name". For ":[my param]" the text becomes ":my param", and FinishToken then
                // binds "my param".
                tok.Text = ":" + ReadQuoted(opener == '[' ? ']' : opener, false, tok.LineNum, tok.ColumnNum);
                cmd.Tokens.push_back(std::move(tok));
                TokOpen = true;
                FinishToken();
                return;
            }
            break;
        case '(':
        case ')':
            tok.TokenType = c == '(' ? tktLeftParenthesis : tktRightParenthesis;
            // Only the depth and the last position of each kind are kept; EndCommand judges the
            // balance. In "((a)" the depth ends at 1 and the error names column 2, the last "("
            // read.
            if (c == '(') {
                ++Depth;
                LeftLine = tok.LineNum;
                LeftCol = tok.ColumnNum;
            } else {
                --Depth;
                RightLine = tok.LineNum;
                RightCol = tok.ColumnNum;
            }
            cmd.Tokens.push_back(std::move(tok));
            Step();
            return;
        case ',':
            tok.TokenType = tktComma;
            cmd.Tokens.push_back(std::move(tok));
            Step();
            return;
        default:
            break;
        }

        // The first character sets a provisional type. Words, operators and parameters all begin
        // as tktString, and FinishToken refines them once the text is complete.
        tok.TokenType = c == '.' ? tktDot : IsDigit(c) ? tktInt : tktString;
        cmd.Tokens.push_back(std::move(tok));
        TokOpen = true;
        Step();
        TToken& t = Open();
        switch (c) {
        case '-':
        case '+':
        case '*':
        case '/':
        case '=':
            // These operators are one character long, so the token is closed at once and the next
            // character starts a new one.
            FinishToken();
            break;
        case '|':
        case '<':
        case '>': {
            // Step has already passed c, so S[I] is the character after it. Only "||", "<=", "<>"
            // and ">=" are joined, and only when the two characters touch: "< =" gives two tokens.
            const char next = I < n ? S[I] : '\0';
            if ((c == '|' && next == '|') || (c == '<' && (next == '=' || next == '>')) || (c == '>' && next == '=')) {
                t.Text.push_back(next);
                Step();
            }
            FinishToken();
            break;
        }
        default:
            break;
        }
    }

    // Reads up to the closer (the opener already passed); a doubled closer
    // stands for one.  In backquotes a backslash takes the next character
    // literally, except that a backquote after it still closes the name
    // unless doubled.
    std::string ReadQuoted(char closer, bool backquoted, int32_t line, int32_t col)
    {
        // Set until the closer is found. An unclosed string swallows the rest of the text, so Run
        // leaves its loop and EndCommand reports the error from the position saved here.
        StrOpen = true;
        StrLine = line;
        StrCol = col;
        std::string text;
        const size_t n = S.size();
        while (I < n) {
            const char ch = S[I];
            if (ch == closer) {
                // For example, 'it''s' yields it's, and [a]]b] yields a]b.
                if (I + 1 < n && S[I + 1] == closer) {
                    text.push_back(closer);
                    Step();
                    Step();
                    continue;
                }
                Step();
                StrOpen = false;
                break;
            }
            if (backquoted && ch == '\\' && I + 1 < n) {
                Step();
                // The backslash is dropped and the closer is left for the next round, which
                // applies the usual test: single it ends the name, doubled it stands for itself. A
                // backslash that is the last byte of the text misses this branch and is kept as it
                // is.
                if (S[I] == closer)
                    continue;
                text.push_back(S[I]);
                Step();
                continue;
            }
            text.push_back(ch);
            Step();
        }
        return text;
    }

    // Settles the final type of the open token. It does nothing when no token is open, so callers
    // may invoke it at every boundary without checking.
    void FinishToken()
    {
        if (!TokOpen)
            return;
        TokOpen = false;
        TToken& t = Open();
        if (t.TokenType == tktInt) {
            const char last = t.Text.back();
            if (IsExponent(last) || last == '+' || last == '-') {
                // An exponent without digits.
                throw EDIZException(
                    ec::IsReservedWordInvalidNumericSymbol, "Invalid numeric symbol '%s' at line %d, column %d",
                    {std::string(1, last), t.LineNum, t.ColumnNum + static_cast<int32_t>(t.Text.size()) - 1});
            }
            // "1.5", ".5" and "1e3" become floats; "12" stays tktInt.
            if (t.Text.find_first_of(".Ee") != std::string::npos)
                t.TokenType = tktFloat;
            return;
        }
        if (t.TokenType != tktString)
            return;
        // With FNoParams set, such a word falls through to the reserved word lookup and otherwise
        // stays tktString.
        if (!L.FNoParams && (t.Text[0] == ':' || t.Text[0] == '?')) {
            BindParameter(t);
            return;
        }
        const int32_t word = FindReservedWord(t.Text);
        if (word >= 0) {
            t.TokenType = tktReservedWord;
            // The lookup result is used directly as the ordinal of TReservedWord; a negative one
            // means the word is not reserved.
            t.ReservedWord = static_cast<TReservedWord>(word);
        }
    }

    // Replaces the marker with the parameter's name and attaches a copy of its current value. A
    // parameter without an entry in the list is an error at this point, before any parser sees the
    // token.
    void BindParameter(TToken& t)
    {
        const TDIZSQLParam* param = nullptr;
        TDIZLexer::TParamSource source;
        if (t.Text[0] == ':') {
            t.Text.erase(0, 1);
            if (L.FSQLParams != nullptr)
                param = L.FSQLParams->GetParamByName(t.Text);
            if (param == nullptr)
                throw EDIZException(ec::IsReservedWordParameterValueNotFound, "Value for parameter '%s' not found",
                                    {t.Text});
            source.Name = t.Text;
        } else {
            // Positional: counted over the whole text, not per command.
            if (L.FSQLParams == nullptr)
                throw EDIZException(ec::IsReservedWordParameterValueNotFound, "Value for parameter '%s' not found",
                                    {std::string()});
            // The index counts from 0 and the name from 1: the first "?" reads item 0 and is
            // called "Param1". In "?; ?" the second one reads item 1 and is "Param2". The name is
            // set before the range check so that the error can show it.
            const int32_t index = PositionalCount++;
            t.Text = "Param" + std::to_string(PositionalCount);
            if (index >= L.FSQLParams->Count())
                throw EDIZException(ec::IsReservedWordParameterValueNotFound, "Value for parameter '%s' not found",
                                    {t.Text});
            param = &L.FSQLParams->Items(index);
            source.Index = index;
        }
        t.TokenType = tktParameter;
        auto value = std::make_unique<TDIZVariant>();
        value->Assign(*param, true);
        // The value lives in its own allocation, so this pointer survives growth of FParamValues
        // and is shared by copies of the token.
        t.ParamValue = value.get();
        L.FParamValues.push_back(std::move(value));
        // Both lists grow together; entry i of one describes entry i of the other, which PinParam
        // and RebindParams depend on.
        L.FParamSources.push_back(std::move(source));
    }

    // Closes the current command and raises the errors that can only be known at its end.
    // Parentheses are checked before the string, so an unterminated string after an open "(" is
    // reported as a missing ")".
    void EndCommand()
    {
        FinishToken();
        if (!CmdOpen)
            return;
        CmdOpen = false;
        if (Depth > 0)
            throw EDIZException(ec::IsReservedWordMissingSymbol, "Missing symbol ')' at line %d, column %d",
                                {LeftLine, LeftCol});
        if (Depth < 0)
            throw EDIZException(ec::IsReservedWordUnexpectedSymbolFound,
                                "Unexpected symbol ')' found at line %d, column %d", {RightLine, RightCol});
        if (StrOpen)
            throw EDIZException(ec::IsReservedWordUnterminatedString, "Unterminated string at line %d, column %d",
                                {StrLine, StrCol});
    }

    TDIZLexer& L;
    // Refers to the lexer's own copy of the script, not to the caller's text.
    const std::string& S;
    // Byte offset of the next unread character; Step is what moves it, keeping Line and Col in
    // agreement.
    size_t I = 0;
    int32_t Line = 1;
    int32_t Col = 1;
    // True while the last entry of Commands still takes tokens.
    bool CmdOpen = false;
    // True while the last token may still grow; Open may only be relied on when a token has been
    // stored in the current command.
    bool TokOpen = false;
    int32_t Depth = 0;
    int32_t LeftLine = 0, LeftCol = 0, RightLine = 0, RightCol = 0;
    bool StrOpen = false;
    int32_t StrLine = 0, StrCol = 0;
    int32_t PositionalCount = 0;
};

// ---------------------------------------------------------------------------
// Lexer

TDIZLexer::TDIZLexer(std::string_view sqlScript, const TDIZSQLParams* sqlParams, bool noParams)
    : FSQL(sqlScript), FSQLParams(sqlParams), FNoParams(noParams)
{
    // An error raised here leaves the constructor, so a lexer that exists holds a completely
    // tokenized script.
    Tokenizer(*this).Run();
    // The command cursor starts before the first command, while each token cursor starts on the
    // first token. A parser therefore calls GetNextCommand, then GetCurrentToken; GetNextToken at
    // that point would already return the second token.
    CurrentCommandNo = -1;
    for (TSQLCommand& cmd : Commands)
        cmd.CurrentTokenNo = 0;
}

TDIZLexer::~TDIZLexer() = default;

void TDIZLexer::EnterNesting(const TToken& token)
{
    // Tested before counting, so a refused level leaves the depth unchanged. That matches
    // TDIZNestingLevel, whose destructor does not run when its constructor throws. Level 128 is
    // accepted, and the next one raises the error.
    if (FNestingDepth >= MaxSqlNestingDepth)
        throw EDIZException(ec::EnterNestingNestedTooDeeply,
                            "SQL text nested too deeply (more than %d levels) at line %d, column %d",
                            {MaxSqlNestingDepth, token.LineNum, token.ColumnNum});
    ++FNestingDepth;
}

void TDIZLexer::PinParam(const TDIZVariant* value)
{
    for (size_t i = 0; i < FParamValues.size(); ++i)
        if (FParamValues[i].get() == value)
            FParamSources[i].Pinned = true;
}

namespace {

bool SameValue(const TDIZVariant& a, const TDIZVariant& b)
{
    if (a.DataType() != b.DataType() || a.IsNull() != b.IsNull())
        return false;
    // Two nulls of one type count as equal without looking at their data.
    if (a.IsNull())
        return true;
    // A bytewise comparison, so text that differs only in letter case counts as changed.
    return a.DataSize() == b.DataSize() && std::memcmp(a.pData(), b.pData(), static_cast<size_t>(a.DataSize())) == 0;
}

}  // namespace

bool TDIZLexer::RebindParams(const TDIZSQLParams* sqlParams)
{
    if (FParamValues.empty())
        return true;
    if (sqlParams == nullptr || FNoParams)
        return false;
    // The work is done in two passes: this one only checks and collects, and the second assigns. A
    // mismatch in the last parameter thus cannot leave earlier ones already overwritten.
    std::vector<const TDIZSQLParam*>& fresh = FFreshParams;
    fresh.resize(FParamValues.size());
    for (size_t i = 0; i < FParamValues.size(); ++i) {
        const TParamSource& source = FParamSources[i];
        const TDIZSQLParam* param = nullptr;
        // An empty name marks a positional parameter, which is found again by the index recorded
        // in BindParameter.
        if (!source.Name.empty())
            param = sqlParams->GetParamByName(source.Name);
        else if (source.Index < sqlParams->Count())
            param = &sqlParams->Items(source.Index);
        if (param == nullptr)
            return false;
        const TDIZVariant& old = *FParamValues[i];
        if (param->DataType() != old.DataType() || param->IsNull() != old.IsNull())
            return false;
        if (source.Pinned && !SameValue(*param, old))
            return false;
        fresh[i] = param;
    }
    for (size_t i = 0; i < FParamValues.size(); ++i)
        FParamValues[i]->Assign(*fresh[i], true);
    return true;
}

TSQLCommand* TDIZLexer::Current()
{
    // Null both before the first command (-1) and after the last (NumCommands), which the cursor
    // methods treat as having no tokens.
    if (CurrentCommandNo < 0 || CurrentCommandNo >= NumCommands())
        return nullptr;
    return &Commands[static_cast<size_t>(CurrentCommandNo)];
}

const TSQLCommand* TDIZLexer::Current() const
{
    return const_cast<TDIZLexer*>(this)->Current();
}

bool TDIZLexer::GetNextCommand()
{
    // The cursor stops one past the last command, so further calls keep returning false.
    if (CurrentCommandNo < NumCommands())
        ++CurrentCommandNo;
    return CurrentCommandNo < NumCommands();
}

bool TDIZLexer::GetCurrentToken(TToken& token) const
{
    const TSQLCommand* cmd = Current();
    if (cmd == nullptr || cmd->CurrentTokenNo < 0 || cmd->CurrentTokenNo >= cmd->NumTokens()) {
        // The position of the last token read stays for messages.
        token.TokenType = tktNone;
        return false;
    }
    token = cmd->Tokens[static_cast<size_t>(cmd->CurrentTokenNo)];
    return true;
}

bool TDIZLexer::LookNextToken(TToken& token) const
{
    const TSQLCommand* cmd = Current();
    const int32_t next = cmd == nullptr ? 0 : cmd->CurrentTokenNo + 1;
    if (cmd == nullptr || next < 0 || next >= cmd->NumTokens()) {
        // Only type and text are reset; the line and column in token keep their earlier values.
        token.TokenType = tktNone;
        token.Text.clear();
        return false;
    }
    token = cmd->Tokens[static_cast<size_t>(next)];
    return true;
}

bool TDIZLexer::GetNextToken(TToken& token)
{
    const bool found = LookNextToken(token);
    // The cursor stops at NumTokens. With three tokens and the cursor on index 2, the call returns
    // false and moves it to 3, where it stays.
    if (TSQLCommand* cmd = Current(); cmd != nullptr && cmd->CurrentTokenNo < cmd->NumTokens())
        ++cmd->CurrentTokenNo;
    return found;
}

int32_t TDIZLexer::GetCurrentTokenNo() const
{
    const TSQLCommand* cmd = Current();
    // Without a current command the result is 0, the same as for the first token.
    return cmd == nullptr ? 0 : cmd->CurrentTokenNo;
}

bool TDIZLexer::SetCurrentTokenNo(int32_t tokenNo, TToken& token)
{
    SetCurrentTokenNo(tokenNo);
    return GetCurrentToken(token);
}

bool TDIZLexer::SetCurrentTokenNo(int32_t tokenNo)
{
    TSQLCommand* cmd = Current();
    if (cmd == nullptr)
        return false;
    // Stored as given; GetCurrentToken and LookNextToken check the range when they read. Parsers
    // can save a number and return to it to read tokens again.
    cmd->CurrentTokenNo = tokenNo;
    return tokenNo < cmd->NumTokens();
}

bool TDIZLexer::GetNextSpecifiedToken(TToken& token, TTokenTypes tokenTypes)
{
    // The search begins after the cursor, so the token it stands on is not considered. On failure
    // token has type tktNone.
    while (GetNextToken(token))
        if (TokenTypeIn(token.TokenType, tokenTypes))
            return true;
    return false;
}

void TDIZLexer::AddCommand()
{
    // Growing the vector may move the commands, so a TSQLCommand pointer obtained earlier must be
    // fetched again.
    Commands.emplace_back();
    CurrentCommandNo = NumCommands() - 1;
}

void TDIZLexer::AddToken(const TToken& token)
{
    TSQLCommand* cmd = Current();
    if (cmd == nullptr) {
        AddCommand();
        cmd = Current();
    }
    // Goes to the end of the current command, wherever its cursor stood. The token copy shares its
    // ParamValue pointer, so the lexer owning that value must outlive its use here.
    cmd->Tokens.push_back(token);
    cmd->CurrentTokenNo = cmd->NumTokens() - 1;
}

std::string TDIZLexer::Test(bool /*generate*/, bool showDetails) const
{
    static constexpr std::string_view CRLF = "\r\n";
    std::string out = "Number of commands: " + std::to_string(NumCommands());
    for (int32_t c = 0; c < NumCommands(); ++c) {
        out += CRLF;
        // Numbered from 1 in the output, while CurrentCommandNo counts from 0.
        out += "Command #" + std::to_string(c + 1) + ":";
        out += CRLF;
        for (const TToken& t : Commands[static_cast<size_t>(c)].Tokens) {
            out += t.Text;
            out += CRLF;
            if (showDetails) {
                out += "Type = ";
                out += TokenTypeName(t.TokenType);
                out += CRLF;
                if (t.ReservedWord == TReservedWord::rwNone)
                    out += "ReservedWord = None";
                else
                    out += "ReservedWord = " + std::string(ReservedWordText(t.ReservedWord));
                out += CRLF;
                out += "Line = " + std::to_string(t.LineNum);
                out += CRLF;
                out += "Column = " + std::to_string(t.ColumnNum);
                out += CRLF;
            }
        }
    }
    return out;
}

}  // namespace engine
