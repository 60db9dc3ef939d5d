// The script compiler: tokens, then a recursive-descent parser that builds
// the syntax tree, resolving variables and constants by scope.
#include "platform/report/script/script_internal.h"

#include "platform/rtl/strings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace report::script::detail {

// Folds ASCII letters only and leaves other bytes alone, so UTF-8 sequences in names or strings
// pass through unharmed and the result does not depend on the locale. Name tables in this file are
// keyed by this form, so a new lookup must fold its key the same way or it will miss.
std::string lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Maps a type name, in any letter case, to a base kind and, for integers, the inclusive range
// lo..hi. The name is kept as the script wrote it. Nothing is returned for a name that fits no
// rule, and type() turns that into an error.
std::optional<VType> typeByName(std::string_view name)
{
    const std::string n = lower(name);
    auto integer = [&](std::int64_t lo, std::int64_t hi) {
        VType t;
        t.base = VType::Int;
        t.lo = lo;
        t.hi = hi;
        t.name = std::string(name);
        return t;
    };
    auto of = [&](VType::Base b) {
        VType t;
        t.base = b;
        t.name = std::string(name);
        return t;
    };
    if (n == "integer" || n == "longint")
        return integer(INT32_MIN, INT32_MAX);
    if (n == "int64")
        return integer(INT64_MIN, INT64_MAX);
    if (n == "cardinal" || n == "longword" || n == "dword")
        return integer(0, UINT32_MAX);
    if (n == "byte")
        return integer(0, 255);
    if (n == "word")
        return integer(0, 65535);
    if (n == "smallint")
        return integer(INT16_MIN, INT16_MAX);
    if (n == "shortint")
        return integer(INT8_MIN, INT8_MAX);
    // These names share one base kind, so after this point only the stored name tells a currency
    // or a date from a double.
    if (n == "double" || n == "extended" || n == "real" || n == "single" || n == "currency" || n == "tdatetime")
        return of(VType::Real);
    if (n == "string" || n == "char" || n == "ansistring" || n == "widestring" || n == "unicodestring")
        return of(VType::Str);
    if (n == "boolean")
        return of(VType::Bool);
    if (n == "variant")
        return of(VType::Variant);
    if (n == "tstringlist" || n == "tstrings")
        return of(VType::List);
    // Any other name starting with T counts as an object type, with no check that such a class
    // exists. This must stay after the exact names, or TDateTime and TStringList would end up
    // here. A bare T is too short and stays unknown.
    if (n.size() > 1 && n[0] == 't')
        return of(VType::Obj);
    return std::nullopt;
}

namespace {

// --- tokens ------------------------------------------------------------------

enum class Tok { End, Ident, Int, Real, Str, Data, Sym };

// One token. Which fields carry meaning depends on the kind; the parser tests the kind before it
// reads ival, rval or field.
struct Token {
    Tok kind = Tok::End;
    // 1-based line where the token starts, used in error messages and copied into the syntax tree.
    int line = 1;
    std::string text;  // Ident: as written; Sym: the symbol; Str: the value
    std::string lower;  // Ident: lower case
    std::int64_t ival = 0;
    double rval = 0;
    std::string field;  // Data: dataset in text, field here
};

bool isIdentStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isIdentChar(char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
// Serves both as a test and as a conversion: -1 means the character is no hex digit, so callers
// compare with >= 0 before using the value.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns the whole source into tokens in one pass before parsing starts, so an illegal character is
// reported even in text the parser would never reach. Reading works on a shared position and line
// count: each token method starts at the first character of its token and leaves the position just
// behind it.
class Lexer {
public:
    explicit Lexer(std::string_view src) : s(src) {}

    // The list ends with one End token, also for empty source. The parser depends on this: it
    // stops there instead of testing for the end of the vector.
    std::vector<Token> run()
    {
        std::vector<Token> out;
        for (;;) {
            skipBlanks();
            Token t;
            // Taken after the blanks are skipped, so the token gets its own line and not that of
            // the token before it.
            t.line = line;
            if (i >= s.size()) {
                out.push_back(t);
                return out;
            }
            const char c = s[i];
            if (isIdentStart(c)) {
                size_t b = i;
                while (i < s.size() && isIdentChar(s[i]))
                    ++i;
                t.kind = Tok::Ident;
                t.text = std::string(s.substr(b, i - b));
                t.lower = lower(t.text);
            } else if (isDigit(c) || (c == '$' && i + 1 < s.size() && hexDigit(s[i + 1]) >= 0)) {
                number(t);
            } else if (c == '\'' || c == '#') {
                // The order of these tests matters for '<': dataRead gets the first try and
                // consumes nothing unless it matches, so that symbol can then read '<', '<=' or
                // '<>' from the same position.
                text(t);
            } else if (c == '<' && dataRead(t)) {
            } else {
                symbol(t);
            }
            out.push_back(std::move(t));
        }
    }

private:
    // Skips white space and the three comment forms, counting line breaks inside comments as well
    // so that later tokens keep correct lines. Comments do not nest: the first closing mark ends
    // them.
    void skipBlanks()
    {
        while (i < s.size()) {
            const char c = s[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i;
            } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
                while (i < s.size() && s[i] != '\n')
                    ++i;
            } else if (c == '{') {
                // Remembered so that an unterminated comment is reported where it opens and not at
                // the end of the source.
                const int start = line;
                while (i < s.size() && s[i] != '}') {
                    if (s[i] == '\n')
                        ++line;
                    ++i;
                }
                if (i >= s.size())
                    fail(start, "Unterminated comment");
                ++i;
            } else if (c == '(' && i + 1 < s.size() && s[i + 1] == '*') {
                const int start = line;
                // Both opening characters are stepped over first, so the star in "(*)" cannot also
                // serve as the start of the closing mark.
                i += 2;
                while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == ')')) {
                    if (s[i] == '\n')
                        ++line;
                    ++i;
                }
                if (i + 1 >= s.size())
                    fail(start, "Unterminated comment");
                i += 2;
            } else {
                return;
            }
        }
    }

    // Reads a '$' hex integer, a decimal integer or a real. A sign is never part of the number;
    // the parser handles it as an operator.
    void number(Token& t)
    {
        if (s[i] == '$') {
            ++i;
            std::uint64_t v = 0;
            size_t digits = 0;
            while (i < s.size() && hexDigit(s[i]) >= 0) {
                // Sixteen hex digits fill the 64 bits exactly, and a seventeenth is refused.
                // Leading zeros count as digits too.
                if (++digits > 16)
                    fail(line, "Integer constant too large");
                v = v * 16 + static_cast<unsigned>(hexDigit(s[i++]));
            }
            t.kind = Tok::Int;
            // The bits are kept as they are, so $FFFFFFFFFFFFFFFF becomes -1.
            t.ival = static_cast<std::int64_t>(v);
            return;
        }
        size_t b = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        bool real = false;
        // A dot belongs to the number only when a digit follows. In "1..5" the second character
        // after 1 is another dot, so this yields the integer 1, the symbol ".." and the integer 5,
        // which case ranges need.
        if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
            real = true;
            ++i;
            while (i < s.size() && isDigit(s[i]))
                ++i;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            // Looks ahead with j so that the exponent is taken only when a digit really follows:
            // "2e-3" is consumed whole, while "2e" leaves the position on the 'e' and fails in the
            // check below.
            size_t j = i + 1;
            if (j < s.size() && (s[j] == '+' || s[j] == '-'))
                ++j;
            if (j < s.size() && isDigit(s[j])) {
                real = true;
                i = j;
                while (i < s.size() && isDigit(s[i]))
                    ++i;
            }
        }
        // A letter, digit or underscore glued to a decimal number is an error here; otherwise
        // "12ab" would split silently into a number and a name.
        if (i < s.size() && isIdentChar(s[i]))
            fail(line, "Syntax error in number");
        const std::string txt(s.substr(b, i - b));
        if (real) {
            t.kind = Tok::Real;
            t.rval = std::strtod(txt.c_str(), nullptr);
            // A constant such as 1e999 converts to infinity, which is refused here so that no
            // infinite literal enters the tree.
            if (!std::isfinite(t.rval))
                fail(line, "Real constant out of range");
        } else {
            t.kind = Tok::Int;
            std::int64_t v = 0;
            for (char d : txt) {
                // Both steps are checked for overflow, so the largest decimal constant is
                // 9223372036854775807.
                if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, d - '0', &v))
                    fail(line, "Integer constant too large");
            }
            t.ival = v;
        }
    }

    // 'text', doubled quotes, #13 and #$0D character codes, written side by side.
    void text(Token& t)
    {
        t.kind = Tok::Str;
        // Pieces that touch are joined into one token: 'It''s'#13'x' gives It's, a carriage return
        // and x. A blank between two pieces ends the token.
        while (i < s.size() && (s[i] == '\'' || s[i] == '#')) {
            if (s[i] == '\'') {
                ++i;
                for (;;) {
                    // A quoted piece may not run over a line end; a line break in the value has to
                    // be written as a character code.
                    if (i >= s.size() || s[i] == '\n' || s[i] == '\r')
                        fail(line, "Unterminated string");
                    if (s[i] == '\'') {
                        // Two quotes in a row stand for one quote in the value. The test must come
                        // before the closing case, or the first of the pair would end the string.
                        if (i + 1 < s.size() && s[i + 1] == '\'') {
                            t.text += '\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    t.text += s[i++];
                }
            } else {
                ++i;
                std::uint32_t code = 0;
                size_t digits = 0;
                if (i < s.size() && s[i] == '$') {
                    ++i;
                    while (i < s.size() && hexDigit(s[i]) >= 0) {
                        code = code * 16 + static_cast<unsigned>(hexDigit(s[i++]));
                        // The digit count is checked inside the loop so that code cannot overflow:
                        // at most seven hex digits are ever added, which fits in 32 bits. The
                        // decimal loop below stops at the eighth digit for the same reason.
                        if (++digits > 6)
                            fail(line, "Character code out of range");
                    }
                } else {
                    while (i < s.size() && isDigit(s[i])) {
                        code = code * 10 + static_cast<unsigned>(s[i++] - '0');
                        if (++digits > 7)
                            fail(line, "Character code out of range");
                    }
                }
                if (digits == 0)
                    fail(line, "Character code expected after '#'");
                // Accepts Unicode code points up to 10FFFF but not the surrogate range D800 to
                // DFFF, which has no valid UTF-8 form.
                if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    fail(line, "Character code out of range");
                rtl::AppendUtf8(t.text, code);
            }
        }
        // Quoted bytes are copied from the source unchecked, so the joined value is validated once
        // at the end.
        if (!rtl::IsValidUtf8(t.text))
            fail(line, "String is not valid UTF-8");
    }

    // <Dataset."Field"> or <Page#>; anything else is the symbol '<'.
    bool dataRead(Token& t)
    {
        // Scans ahead with j and k and leaves i alone until the whole form has matched. On false
        // the caller can therefore still read '<' as an ordinary operator, as in "a <b".
        size_t j = i + 1;
        if (j >= s.size() || !isIdentStart(s[j]))
            return false;
        size_t b = j;
        while (j < s.size() && isIdentChar(s[j]))
            ++j;
        std::string ds(s.substr(b, j - b));
        if (j + 1 < s.size() && s[j] == '.' && s[j + 1] == '"') {
            size_t f = j + 2, k = f;
            while (k < s.size() && s[k] != '"' && s[k] != '\n')
                ++k;
            // Without a closing quote on the same line followed directly by '>', this is no data
            // token, and '<' is left to symbol.
            if (k + 1 >= s.size() || s[k] != '"' || s[k + 1] != '>')
                return false;
            t.kind = Tok::Data;
            t.text = ds;
            t.field = std::string(s.substr(f, k - f));
            if (!rtl::IsValidUtf8(t.field))
                fail(line, "Field name is not valid UTF-8");
            i = k + 2;
            return true;
        }
        if (j < s.size() && s[j] == '#')
            ++j;
        if (j < s.size() && s[j] == '>') {
            t.kind = Tok::Data;
            // In this form the dataset in text stays empty and the name goes to field, including a
            // trailing '#': <Page#> gives the field "Page#".
            t.field = std::string(s.substr(b, j - b));
            i = j + 1;
            return true;
        }
        return false;
    }

    void symbol(Token& t)
    {
        // Two-character symbols are tried before single ones; otherwise ":=" would come out as ':'
        // and '='.
        static const char* const two[] = {":=", "<=", ">=", "<>", ".."};
        t.kind = Tok::Sym;
        for (const char* p : two) {
            if (s.substr(i, 2) == p) {
                t.text = p;
                i += 2;
                return;
            }
        }
        const char c = s[i];
        if (std::string_view("+-*/=<>()[],;:.").find(c) == std::string_view::npos) {
            // Control characters and bytes above 7F are reported by number, because a lone byte of
            // a multi-byte character would make the message itself invalid UTF-8.
            if (static_cast<unsigned char>(c) >= 0x80 || c < 0x20)
                fail(line,
                     "Illegal character in the script (byte " + std::to_string(static_cast<unsigned char>(c)) + ")");
            fail(line, std::string("Illegal character '") + c + "'");
        }
        t.text = std::string(1, c);
        ++i;
    }

    std::string_view s;
    size_t i = 0;
    int line = 1;
};

// --- parser ------------------------------------------------------------------

bool isReserved(const std::string& w)
{
    // Words such as forward, out, break, continue, exit, true, false and null are not in this
    // list. They stay ordinary identifiers and are recognised by their position, so a script may
    // declare names like these.
    static const char* const words[] = {"and",
                                        "array",
                                        "as",
                                        "asm",
                                        "begin",
                                        "case",
                                        "class",
                                        "const",
                                        "constructor",
                                        "destructor",
                                        "div",
                                        "do",
                                        "downto",
                                        "else",
                                        "end",
                                        "except",
                                        "file",
                                        "finally",
                                        "for",
                                        "function",
                                        "goto",
                                        "if",
                                        "implementation",
                                        "in",
                                        "inherited",
                                        "interface",
                                        "is",
                                        "label",
                                        "mod",
                                        "nil",
                                        "not",
                                        "object",
                                        "of",
                                        "or",
                                        "packed",
                                        "procedure",
                                        "program",
                                        "record",
                                        "repeat",
                                        "set",
                                        "shl",
                                        "shr",
                                        "then",
                                        "to",
                                        "try",
                                        "type",
                                        "unit",
                                        "until",
                                        "uses",
                                        "var",
                                        "while",
                                        "with",
                                        "xor",
                                        "raise"};
    for (const char* p : words)
        if (w == p)
            return true;
    return false;
}

// The names visible inside the one routine being parsed. It lives on the stack of routine(), and
// the parser points to it only while that routine's declarations and body are read.
struct Scope {
    Routine* routine = nullptr;
    // A slot is an index into the routine's localTypes. Parameters come first, then Result for a
    // function, then the declared variables.
    std::unordered_map<std::string, int> locals;  // lower-case name → local slot
    std::unordered_map<std::string, ScriptValue> consts;
};

// Recursive descent over the token list. Declarations are entered into the program as they are
// read, so a name has to be declared before the code that uses it as a variable or constant; other
// names stay in the tree as Name or Call nodes. The grammar methods start on their first token and
// leave the current token just behind what they consumed.
class Parser {
public:
    Parser(std::vector<Token> tokens, const ScriptLimits& limits, Program& program)
        : t(std::move(tokens)), lim(limits), prog(program)
    {
    }

    // Reads declarations in any order up to the main block. A script of declarations alone is
    // accepted and leaves prog.main as it was. Parsing stops after the final "end.", so tokens
    // behind it are not looked at.
    void programText()
    {
        if (kw("program")) {
            next();
            ident();
            expectSym(";");
        }
        if (kw("uses"))
            fail(cur().line, "'uses' is not supported");
        for (;;) {
            if (kw("var")) {
                next();
                varSection(nullptr);
            } else if (kw("const")) {
                next();
                constSection(prog.consts);
            } else if (kw("procedure") || kw("function")) {
                routine();
            } else if (kw("begin")) {
                prog.main = block();
                expectSym(".");
                break;
            } else if (cur().kind == Tok::End) {
                break;
            } else {
                fail(cur().line, "Declaration or 'begin' expected but " + shown(cur()) + " found");
            }
        }
        // Has to wait until all declarations are read, since a definition may come anywhere after
        // its forward declaration. The line reported is that of the forward declaration.
        for (auto& r : prog.routines)
            if (!r->defined)
                fail(r->line, "Routine '" + r->name + "' is declared forward but never defined");
    }

    // The whole source must be one expression; anything left over, as in "a b", is an error and
    // not silently dropped.
    ExprPtr expressionOnly()
    {
        ExprPtr e = expr();
        if (cur().kind != Tok::End)
            fail(cur().line, "End of expression expected but " + shown(cur()) + " found");
        return e;
    }

private:
    // token access
    const Token& cur() const { return t[p]; }
    const Token& peek(size_t k = 1) const { return t[std::min(p + k, t.size() - 1)]; }
    // Stays on the End token once it is reached, so cur() remains valid however often a method
    // advances.
    void next()
    {
        if (p + 1 < t.size())
            ++p;
    }
    // Compares with the folded text, so w must be given in lower case. A string constant with the
    // same content does not match, because the kind is tested first.
    bool kw(const char* w) const { return cur().kind == Tok::Ident && cur().lower == w; }
    bool sym(const char* s) const { return cur().kind == Tok::Sym && cur().text == s; }
    static std::string shown(const Token& tk)
    {
        switch (tk.kind) {
        case Tok::End:
            return "end of script";
        case Tok::Ident:
            return "'" + tk.text + "'";
        case Tok::Int:
            return "number " + std::to_string(tk.ival);
        case Tok::Real:
            return "number";
        case Tok::Str:
            return "string constant";
        case Tok::Data:
            return "data field";
        case Tok::Sym:
            return "'" + tk.text + "'";
        }
        return "?";
    }
    // The usual way to demand punctuation: it either consumes the symbol or fails, so callers need
    // no result to test.
    void expectSym(const char* s)
    {
        if (!sym(s))
            fail(cur().line, std::string("'") + s + "' expected but " + shown(cur()) + " found");
        next();
    }
    void expectKw(const char* w)
    {
        if (!kw(w))
            fail(cur().line, std::string("'") + w + "' expected but " + shown(cur()) + " found");
        next();
    }
    std::string ident()
    {
        if (cur().kind != Tok::Ident || isReserved(cur().lower))
            fail(cur().line, "Identifier expected but " + shown(cur()) + " found");
        std::string s = cur().text;
        next();
        return s;
    }

    // Counts how deeply the parsing methods call one another and stops before hostile or runaway
    // nesting uses up the stack. Several methods hold one each, so a pair of parentheses costs
    // four levels (expr, simple, term, factor): "((1))" reaches twelve, not three.
    struct Nest {
        Parser& ps;
        explicit Nest(Parser& p) : ps(p)
        {
            if (++ps.depth > ps.lim.maxNesting)
                fail(ps.cur().line, "Script nested too deeply");
        }
        ~Nest() { --ps.depth; }
    };

    // Every node made: its depth from its children, within the limit.
    ExprPtr seal(ExprPtr e) const
    {
        int d = 0;
        auto take = [&](const ExprPtr& c) {
            if (c)
                d = std::max(d, c->depth);
        };
        take(e->a);
        take(e->b);
        for (auto& c : e->args)
            take(c);
        // Arguments hang below the selectors and not in args, so they have to be visited
        // separately to count.
        for (auto& s : e->selectors)
            for (auto& c : s.args)
                take(c);
        e->depth = d + 1;
        if (e->depth > lim.maxNesting)
            fail(e->line, "Expression nested too deeply");
        return e;
    }

    // declarations
    bool known(const std::string& l) const
    {
        if (scope && (scope->locals.count(l) || scope->consts.count(l)))
            return true;
        return prog.globalIndex.count(l) || prog.consts.count(l) || prog.routineIndex.count(l);
    }

    VType type()
    {
        const int line = cur().line;
        // These words are reserved, so ident() would reject them anyway; testing them first gives
        // a message that says what is wrong.
        if (kw("array") || kw("set") || kw("record") || kw("file"))
            fail(line, "Type '" + cur().text + "' is not supported");
        std::string n = ident();
        auto ty = typeByName(n);
        if (!ty)
            fail(line, "Unknown type '" + n + "'");
        return *ty;
    }

    // Reads the declarations after 'var'. With a routine they become its locals, and scope must be
    // set; with null they become globals.
    void varSection(Routine* r)
    {
        do {
            std::vector<std::pair<std::string, int>> names;
            names.emplace_back(ident(), t[p - 1].line);
            while (sym(",")) {
                next();
                names.emplace_back(ident(), t[p - 1].line);
            }
            expectSym(":");
            VType ty = type();
            expectSym(";");
            for (auto& [n, line] : names) {
                const std::string l = lower(n);
                if (r) {
                    // Only the routine's own names are checked, so a local variable may hide a
                    // global one. Parameters and a function's Result are already in locals and
                    // therefore cannot be redeclared.
                    if (scope->locals.count(l) || scope->consts.count(l))
                        fail(line, "Identifier redeclared: '" + n + "'");
                    // The slot is the size before the push, so the two lines must stay in this
                    // order. In "function F(a, b: Integer): Integer; var c: Byte;" the slots are a
                    // 0, b 1, Result 2 and c 3.
                    scope->locals[l] = static_cast<int>(r->localTypes.size());
                    r->localTypes.push_back(ty);
                } else {
                    if (known(l))
                        fail(line, "Identifier redeclared: '" + n + "'");
                    // globalNames and globalTypes are parallel and share this index, so they must
                    // grow together.
                    prog.globalIndex[l] = static_cast<int>(prog.globalNames.size());
                    prog.globalNames.push_back(n);
                    prog.globalTypes.push_back(ty);
                }
            }
        } while (cur().kind == Tok::Ident && !isReserved(cur().lower));
    }

    void constSection(std::unordered_map<std::string, ScriptValue>& into)
    {
        do {
            const int line = cur().line;
            std::string n = ident();
            const std::string l = lower(n);
            // Stricter than for local variables: known() also covers globals, so a constant inside
            // a routine may not reuse the name of a global variable, constant or routine.
            if (known(l))
                fail(line, "Identifier redeclared: '" + n + "'");
            expectSym("=");
            // Stored at once, so later constants can build on it: after "A = 5; B = -A;" B holds
            // -5.
            into[l] = constValue();
            expectSym(";");
        } while (cur().kind == Tok::Ident && !isReserved(cur().lower));
    }

    // Accepts a single literal or an earlier constant with an optional sign. Operators are not
    // evaluated here: in "2*3" the value 2 is taken and the caller then fails on the missing ';'.
    ScriptValue constValue()
    {
        bool neg = false;
        if (sym("-") || sym("+")) {
            neg = sym("-");
            next();
        }
        const Token& tk = cur();
        ScriptValue v;
        if (tk.kind == Tok::Int) {
            v = ScriptValue::integer(neg ? -tk.ival : tk.ival);
        } else if (tk.kind == Tok::Real) {
            v = ScriptValue::real(neg ? -tk.rval : tk.rval);
        } else if (tk.kind == Tok::Str && !neg) {
            v = ScriptValue::string(tk.text);
        } else if (tk.kind == Tok::Ident && (tk.lower == "true" || tk.lower == "false") && !neg) {
            v = ScriptValue::boolean(tk.lower == "true");
        } else if (tk.kind == Tok::Ident && lookupConst(tk.lower)) {
            v = *lookupConst(tk.lower);
            if (neg) {
                // The smallest 64-bit integer has no positive counterpart, so negating it would
                // overflow; it falls through to the error instead.
                if (v.kind() == ScriptValue::Kind::Integer && v.asInteger() != INT64_MIN)
                    v = ScriptValue::integer(-v.asInteger());
                else if (v.kind() == ScriptValue::Kind::Real)
                    v = ScriptValue::real(-v.asReal());
                else
                    fail(tk.line, "Constant expression expected");
            }
        } else {
            fail(tk.line, "Constant expression expected");
        }
        next();
        return v;
    }

    // A routine's own constants are searched before the global ones. The pointer refers into the
    // map, and null means there is no such constant.
    const ScriptValue* lookupConst(const std::string& l) const
    {
        if (scope) {
            auto it = scope->consts.find(l);
            if (it != scope->consts.end())
                return &it->second;
        }
        auto it = prog.consts.find(l);
        return it == prog.consts.end() ? nullptr : &it->second;
    }

    // Reads a heading, registers the routine, and then either stops at 'forward' or parses the
    // locals and the body.
    void routine()
    {
        const bool isFunction = kw("function");
        next();
        const int line = cur().line;
        std::string n = ident();
        const std::string l = lower(n);

        auto r = std::make_unique<Routine>();
        r->name = n;
        r->lname = l;
        r->line = line;
        r->isFunction = isFunction;
        if (sym("(")) {
            next();
            if (!sym(")")) {
                for (;;) {
                    // Applies to the whole group: in "var a, b: Integer; c: Byte" both a and b are
                    // by reference and c is not. A 'const' parameter is recorded like a plain one.
                    bool byRef = false;
                    if (kw("var") || kw("out")) {
                        byRef = true;
                        next();
                    } else if (kw("const")) {
                        next();
                    }
                    std::vector<std::string> names {ident()};
                    while (sym(",")) {
                        next();
                        names.push_back(ident());
                    }
                    expectSym(":");
                    VType ty = type();
                    for (auto& pn : names)
                        r->params.push_back(Param {pn, lower(pn), ty, byRef});
                    if (!sym(";"))
                        break;
                    next();
                }
            }
            expectSym(")");
        }
        if (isFunction) {
            expectSym(":");
            r->resultType = type();
        }
        expectSym(";");

        Routine* target = nullptr;
        auto found = prog.routineIndex.find(l);
        if (found != prog.routineIndex.end()) {
            // A known name is acceptable only as the definition, or a repeat, of a forward
            // declaration. The number of parameters and the choice of procedure or function must
            // agree.
            target = prog.routines[found->second].get();
            if (target->defined)
                fail(line, "Identifier redeclared: '" + n + "'");
            if (target->params.size() != r->params.size() || target->isFunction != isFunction)
                fail(line, "Declaration of '" + n + "' differs from its forward declaration");
        } else {
            if (known(l))
                fail(line, "Identifier redeclared: '" + n + "'");
            // Registered before the body is parsed, and the index is taken before the push. The
            // program owns the routine through a pointer, so target stays valid when the vector
            // grows.
            prog.routineIndex[l] = static_cast<int>(prog.routines.size());
            prog.routines.push_back(std::move(r));
            target = prog.routines.back().get();
        }
        if (kw("forward")) {
            next();
            expectSym(";");
            return;
        }
        // r is still set only when the routine was already registered; for a new one it was moved
        // into the program above.
        if (r) {  // a definition after a forward declaration takes the new parameter names
            target->params = std::move(r->params);
            target->resultType = r->resultType;
        }
        target->defined = true;

        // Slots are handed out afresh for the definition, with parameters first in their declared
        // order.
        Scope sc;
        sc.routine = target;
        target->localTypes.clear();
        for (auto& prm : target->params) {
            if (sc.locals.count(prm.lname))
                fail(line, "Identifier redeclared: '" + prm.name + "'");
            sc.locals[prm.lname] = static_cast<int>(target->localTypes.size());
            target->localTypes.push_back(prm.type);
        }
        if (isFunction) {
            target->resultSlot = static_cast<int>(target->localTypes.size());
            target->localTypes.push_back(target->resultType);
            // Makes Result an ordinary local, so designator() needs no special case to read or
            // assign it.
            sc.locals["result"] = target->resultSlot;
        }
        scope = &sc;
        for (;;) {
            if (kw("var")) {
                next();
                varSection(target);
            } else if (kw("const")) {
                next();
                constSection(sc.consts);
            } else if (kw("procedure") || kw("function")) {
                fail(cur().line, "Nested routines are not supported");
            } else {
                break;
            }
        }
        if (!kw("begin"))
            fail(cur().line, "'begin' expected but " + shown(cur()) + " found");
        target->body = block();
        expectSym(";");
        // sc is about to be destroyed, and the global sections that follow must resolve and
        // declare names without it.
        scope = nullptr;
    }

    // statements
    StmtPtr block()
    {
        Nest nest(*this);
        auto s = std::make_unique<Stmt>();
        s->kind = Stmt::Block;
        s->line = cur().line;
        expectKw("begin");
        statementList(s->body, "end");
        expectKw("end");
        return s;
    }

    // Reads statements up to the terminator but leaves that word for the caller. The last ';' is
    // optional. The loop cannot stall: an empty statement consumes nothing, but then a ';' or the
    // terminator must follow, or it fails.
    void statementList(std::vector<StmtPtr>& into, const char* terminator)
    {
        for (;;) {
            if (kw(terminator))
                return;
            into.push_back(statement());
            if (sym(";")) {
                next();
                continue;
            }
            if (!kw(terminator))
                fail(cur().line, "';' expected but " + shown(cur()) + " found");
        }
    }

    StmtPtr statement()
    {
        Nest nest(*this);
        auto s = std::make_unique<Stmt>();
        s->line = cur().line;
        // Nothing is consumed here, since the token belongs to the caller. This is what permits
        // ";;" and an empty branch as in "if a then else b".
        if (sym(";") || kw("end") || kw("until") || kw("else")) {
            s->kind = Stmt::Empty;
            return s;
        }
        if (kw("begin"))
            return block();
        if (kw("if")) {
            next();
            s->kind = Stmt::If;
            s->value = expr();
            expectKw("then");
            // body[0] is the then part and body[1], if present, the else part. The inner
            // statement() takes a following else first, so in "if a then if b then x else y" the
            // else belongs to "if b".
            s->body.push_back(statement());
            if (kw("else")) {
                next();
                s->body.push_back(statement());
            }
            return s;
        }
        if (kw("while")) {
            next();
            s->kind = Stmt::While;
            s->value = expr();
            expectKw("do");
            // loops counts the enclosing loop bodies; break and continue are accepted only while
            // it is above zero.
            ++loops;
            s->body.push_back(statement());
            --loops;
            return s;
        }
        if (kw("repeat")) {
            next();
            s->kind = Stmt::Repeat;
            ++loops;
            statementList(s->body, "until");
            --loops;
            expectKw("until");
            s->value = expr();
            return s;
        }
        if (kw("for")) {
            next();
            s->kind = Stmt::For;
            const int line = cur().line;
            s->target = designator();
            // designator() returns a Chain for "a.b" or "a[1]" and a Literal for a constant, so
            // testing for Global or Local admits declared variables alone.
            if (s->target->kind != Expr::Global && s->target->kind != Expr::Local)
                fail(line, "The control variable of 'for' must be a simple variable");
            if (s->target->type.base != VType::Int && s->target->type.base != VType::Variant)
                fail(line, "The control variable of 'for' must be an integer");
            expectSym(":=");
            s->value = expr();
            if (kw("downto"))
                s->down = true;
            else if (!kw("to"))
                fail(cur().line, "'to' or 'downto' expected but " + shown(cur()) + " found");
            next();
            s->limit = expr();
            expectKw("do");
            ++loops;
            s->body.push_back(statement());
            --loops;
            return s;
        }
        if (kw("case")) {
            next();
            s->kind = Stmt::Case;
            s->value = expr();
            expectKw("of");
            while (!kw("else") && !kw("end")) {
                CaseBranch br;
                for (;;) {
                    // hi stays null for a single label. "1..3, 7:" gives the pairs (1, 3) and (7,
                    // null). Labels are parsed as full expressions, and the parser does not
                    // require them to be constant.
                    ExprPtr lo = expr(), hi;
                    if (sym("..")) {
                        next();
                        hi = expr();
                    }
                    br.labels.emplace_back(std::move(lo), std::move(hi));
                    if (!sym(","))
                        break;
                    next();
                }
                expectSym(":");
                br.body = statement();
                s->branches.push_back(std::move(br));
                // Without a ';' no further branch can follow, only else or end. The ';' also
                // decides who owns an else: in "1: if a then b; else c" it has closed the if, so
                // the else is that of the case.
                if (!sym(";"))
                    break;
                next();
            }
            if (kw("else")) {
                next();
                // The else part may hold several statements without begin, so they are wrapped in
                // a Block and become body[0]; with no else, body stays empty.
                auto els = std::make_unique<Stmt>();
                els->kind = Stmt::Block;
                els->line = cur().line;
                statementList(els->body, "end");
                s->body.push_back(std::move(els));
            }
            expectKw("end");
            return s;
        }
        if (kw("with") || kw("try") || kw("raise") || kw("goto") || kw("asm") || kw("inherited"))
            fail(cur().line, "'" + cur().text + "' is not supported");
        // break, continue and exit are not reserved, so a script's own declaration of such a name
        // takes precedence over the statement.
        if (cur().kind == Tok::Ident && !known(cur().lower) &&
            (cur().lower == "break" || cur().lower == "continue" || cur().lower == "exit")) {
            const std::string w = cur().lower;
            next();
            if (w == "exit") {
                s->kind = Stmt::Exit;
                if (sym("("))
                    fail(cur().line, "Exit with a value is not supported");
            } else {
                if (loops == 0)
                    fail(s->line, "'" + w + "' outside a loop");
                s->kind = w == "break" ? Stmt::Break : Stmt::Continue;
            }
            return s;
        }
        if (cur().kind != Tok::Ident)
            fail(cur().line, "Statement expected but " + shown(cur()) + " found");
        ExprPtr d = designator();
        if (sym(":=")) {
            next();
            s->kind = Stmt::Assign;
            // Constants were already replaced by Literal nodes in designator(), so this also
            // rejects assignments to them.
            if (d->kind == Expr::Literal || d->kind == Expr::Data || d->kind == Expr::Call)
                fail(s->line, "Left side cannot be assigned to");
            // The function's own name stands for its Result.
            if (d->kind == Expr::Name && scope && scope->routine && scope->routine->isFunction &&
                d->lname == scope->routine->lname) {
                // Only the assignment target is rewritten. In "F := F + 1" the F on the right
                // stays a Name node.
                d->kind = Expr::Local;
                d->slot = scope->routine->resultSlot;
                d->type = scope->routine->resultType;
            }
            s->target = std::move(d);
            s->value = expr();
        } else {
            // A bare name is accepted as well, so "Refresh" without parentheses arrives here as a
            // Name node and not a Call.
            s->kind = Stmt::Call;
            s->value = std::move(d);
        }
        return s;
    }

    // expressions
    ExprPtr expr()
    {
        Nest nest(*this);
        ExprPtr a = simple();
        static const std::pair<const char*, Op> rel[] = {{"=", Op::Eq},  {"<>", Op::Ne}, {"<", Op::Lt},
                                                         {"<=", Op::Le}, {">", Op::Gt},  {">=", Op::Ge}};
        for (auto& [s, op] : rel) {
            if (sym(s)) {
                const int line = cur().line;
                next();
                return seal(binary(op, std::move(a), simple(), line));
            }
        }
        if (kw("in") || kw("is") || kw("as"))
            fail(cur().line, "'" + cur().text + "' is not supported");
        return a;
    }

    // Handles + - or xor, all at one level. The loop makes them left-associative: "10-4-3" becomes
    // (10-4)-3, which is 3.
    ExprPtr simple()
    {
        Nest nest(*this);
        ExprPtr a = term();
        for (;;) {
            // Taken before next(), so the node carries the line of its operator even when the
            // right operand starts on another line.
            const int line = cur().line;
            Op op;
            if (sym("+"))
                op = Op::Add;
            else if (sym("-"))
                op = Op::Sub;
            else if (kw("or"))
                op = Op::Or;
            else if (kw("xor"))
                op = Op::Xor;
            else
                return a;
            next();
            a = seal(binary(op, std::move(a), term(), line));
        }
    }

    // Handles * / div mod and shl shr, which bind tighter than the operators in simple(), so "a +
    // b shl 2" shifts b alone.
    ExprPtr term()
    {
        Nest nest(*this);
        ExprPtr a = factor();
        for (;;) {
            const int line = cur().line;
            Op op;
            if (sym("*"))
                op = Op::Mul;
            else if (sym("/"))
                op = Op::Div;
            else if (kw("div"))
                op = Op::IntDiv;
            else if (kw("mod"))
                op = Op::Mod;
            else if (kw("and"))
                op = Op::And;
            else if (kw("shl"))
                op = Op::Shl;
            else if (kw("shr"))
                op = Op::Shr;
            else
                return a;
            next();
            a = seal(binary(op, std::move(a), factor(), line));
        }
    }

    static ExprPtr binary(Op op, ExprPtr a, ExprPtr b, int line)
    {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Binary;
        e->line = line;
        e->op = op;
        e->a = std::move(a);
        e->b = std::move(b);
        return e;
    }

    ExprPtr factor()
    {
        Nest nest(*this);
        // Refers into the token list, which does not change while parsing, so it stays valid after
        // next() has moved on.
        const Token& tk = cur();
        auto e = std::make_unique<Expr>();
        e->line = tk.line;
        // A sign or 'not' applies to the next factor only: "not a = b" means (not a) = b, and "-2"
        // becomes a negation of the literal 2.
        if (kw("not") || sym("-") || sym("+")) {
            e->kind = Expr::Unary;
            e->op = kw("not") ? Op::Not : sym("-") ? Op::Neg : Op::Pos;
            next();
            e->a = factor();
            return seal(std::move(e));
        }
        switch (tk.kind) {
        // Literals and data fields return without looking for selectors, so a string constant
        // cannot be indexed directly; in parentheses, as in ('abc')[1], it can.
        case Tok::Int:
            e->kind = Expr::Literal;
            e->value = ScriptValue::integer(tk.ival);
            next();
            return e;
        case Tok::Real:
            e->kind = Expr::Literal;
            e->value = ScriptValue::real(tk.rval);
            next();
            return e;
        case Tok::Str:
            e->kind = Expr::Literal;
            e->value = ScriptValue::string(tk.text);
            next();
            return e;
        case Tok::Data:
            e->kind = Expr::Data;
            e->name = tk.text;
            e->field = tk.field;
            next();
            return e;
        case Tok::Sym:
            if (sym("(")) {
                next();
                ExprPtr inner = expr();
                expectSym(")");
                return selectors(std::move(inner));
            }
            if (sym("[")) {
                next();
                e->kind = Expr::Set;
                if (!sym("]")) {
                    e->args.push_back(expr());
                    while (sym(",")) {
                        next();
                        e->args.push_back(expr());
                    }
                }
                expectSym("]");
                return seal(std::move(e));
            }
            break;
        case Tok::Ident:
            // nil is a reserved word, so it has to be caught before the test below. The literal
            // keeps the default value of ScriptValue, the same as null in designator().
            if (kw("nil")) {
                e->kind = Expr::Literal;
                next();
                return e;
            }
            if (!isReserved(tk.lower))
                return designator();
            break;
        case Tok::End:
            break;
        }
        // Reached by every case that breaks out of the switch. There is no return after it because
        // fail does not come back.
        fail(tk.line, "Expression expected but " + shown(tk) + " found");
    }

    // A name with its selectors: variables, constants, calls, Object.Prop[…](…).
    ExprPtr designator()
    {
        Nest nest(*this);
        const int line = cur().line;
        std::string n = ident();
        const std::string l = lower(n);
        auto e = std::make_unique<Expr>();
        e->line = line;
        e->name = n;
        e->lname = l;
        // The order sets what hides what: routine locals, then constants, then globals, and only
        // then the built-in words true, false and null. A script's own declaration therefore wins
        // over those words.
        if (scope && scope->locals.count(l)) {
            e->kind = Expr::Local;
            e->slot = scope->locals[l];
            e->type = scope->routine->localTypes[e->slot];
        } else if (const ScriptValue* c = lookupConst(l)) {
            e->kind = Expr::Literal;
            // The value is copied into the node, so the tree no longer depends on the constant
            // tables; the name is kept beside it.
            e->value = *c;
        } else if (prog.globalIndex.count(l)) {
            e->kind = Expr::Global;
            e->slot = prog.globalIndex.at(l);
            e->type = prog.globalTypes[e->slot];
        } else if (l == "true" || l == "false") {
            e->kind = Expr::Literal;
            e->value = ScriptValue::boolean(l == "true");
        } else if (l == "null") {
            e->kind = Expr::Literal;
        } else if (sym("(")) {
            // Only names that are neither variables nor constants get here. Neither a Call nor a
            // Name is checked against the known routines, so an unknown routine is not an error at
            // this point.
            e->kind = Expr::Call;
            e->args = arguments("(", ")");
            e = seal(std::move(e));
        } else {
            e->kind = Expr::Name;
        }
        return selectors(std::move(e));
    }

    // Shared by calls and indexes. The list may be empty, and the number of arguments is not
    // checked here.
    std::vector<ExprPtr> arguments(const char* open, const char* close)
    {
        std::vector<ExprPtr> args;
        expectSym(open);
        if (!sym(close)) {
            args.push_back(expr());
            while (sym(",")) {
                next();
                args.push_back(expr());
            }
        }
        expectSym(close);
        return args;
    }

    // Without a selector the base comes back unchanged, which 'for' and assignment depend on to
    // recognise a simple variable. Otherwise one flat Chain is built: "A.B[1].C(2)" has base A and
    // the selectors Member B, Index 1, Member C and Call 2.
    ExprPtr selectors(ExprPtr base)
    {
        if (!sym(".") && !sym("[") && !sym("("))
            return base;
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Chain;
        e->line = base->line;
        e->a = std::move(base);
        for (;;) {
            Selector s;
            s.line = cur().line;
            if (sym(".")) {
                next();
                s.kind = Selector::Member;
                if (cur().kind != Tok::Ident)
                    fail(cur().line, "Identifier expected but " + shown(cur()) + " found");
                s.name = cur().text;  // reserved words are fine as member names
                s.lname = cur().lower;
                next();
            } else if (sym("[")) {
                s.kind = Selector::Index;
                s.args = arguments("[", "]");
            } else if (sym("(")) {
                s.kind = Selector::Call;
                s.args = arguments("(", ")");
            } else {
                return seal(std::move(e));
            }
            // A flat chain adds no depth however long it gets, so neither Nest nor seal limits it.
            // The 65th selector is refused here.
            if (e->selectors.size() >= 64)
                fail(s.line, "Script nested too deeply");
            e->selectors.push_back(std::move(s));
        }
    }

    std::vector<Token> t;
    size_t p = 0;
    // Held by reference, like the program below, so both must outlive the parser.
    const ScriptLimits& lim;
    Program& prog;
    // Null outside a routine, which makes known() and the lookups see global names only.
    Scope* scope = nullptr;
    int depth = 0;
    int loops = 0;
};

}  // namespace

// Fills program as parsing proceeds, so a failed compile leaves it partly filled. Names already in
// it count as declared, and a script declaring them again is refused.
void compileProgram(std::string_view source, const ScriptLimits& limits, Program& program)
{
    // Checked before the lexer runs, so that an oversized script costs neither time nor memory for
    // its tokens.
    if (source.size() > limits.maxSourceBytes)
        fail(1, "Script too long (" + std::to_string(source.size()) + " bytes, at most " +
                    std::to_string(limits.maxSourceBytes) + ")");
    Parser ps(Lexer(source).run(), limits, program);
    ps.programText();
}

// Compiles one expression against an already compiled program and can refer to its global
// variables and constants, not to a routine's locals. Global variables are stored as slot numbers,
// so the result fits only the program it was compiled with.
ExprPtr compileExpression(std::string_view source, const ScriptLimits& limits, const Program& program)
{
    if (source.size() > limits.maxSourceBytes)
        fail(1, "Expression too long");
    // The parser only reads the program's names when no routine is open.
    Parser ps(Lexer(source).run(), limits, const_cast<Program&>(program));
    return ps.expressionOnly();
}

}  // namespace report::script::detail
