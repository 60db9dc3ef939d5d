/*
 * Turns a filter text into a tree of nodes once and then tests that tree against records. Parser
 * reads the text token by token by recursive descent, one method per precedence level, and
 * resolves field names to indexes while it builds the nodes. TFilterExpression keeps the finished
 * tree together with the field types and options. Each Evaluate call wraps these in a short-lived
 * Evaluator, whose Test gives the truth of a node and whose Value gives its content, the two
 * calling each other down the tree. Field contents come from the caller's function by index, so
 * names, types and that function must share one order.
 */
#include "platform/db/filter_expr.h"

#include "platform/rtl/strings.h"
#include "platform/rtl/variant_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace data {

// One kind-tagged struct serves the whole tree, and which members are meaningful depends on kind.
// Each node owns its operands through kids, so releasing the root releases the tree.
struct TFilterExpression::Node {
    enum Kind { Const, Field, Not, And, Or, Cmp, Like, IsNull, In, Arith, Neg } kind;
    rtl::Variant value;  // Const
    // Index into the field names and types given to the constructor; it stays -1 in nodes of
    // another kind.
    int field = -1;  // Field
    std::string op;  // Cmp / Arith
    // In nodes use this flag as well, for "not in".
    bool negate = false;  // IsNull: "is not null"; Like: "not like"
    // Operands in source order. For In, kids[0] is the tested value and the list follows from
    // index 1.
    std::vector<std::unique_ptr<Node>> kids;
};

namespace {

using NodePtr = std::unique_ptr<TFilterExpression::Node>;
using Node = TFilterExpression::Node;

struct Token {
    enum Type { End, Name, Str, Num, Op, LParen, RParen, Comma } type = End;
    std::string text;
    // Byte offset of the token's start in the filter text, counted from zero.
    size_t pos = 0;
};

class Parser {
public:
    // Loads the first token, because the Parse methods expect FTok to hold the token they are to
    // look at. Both arguments are kept as references and must outlive the parser.
    Parser(const std::string& text, const std::vector<std::string>& names) : FText(text), FNames(names) { Next(); }

    NodePtr ParseAll()
    {
        // Parsing stops at the first token that no rule can use, so leftovers have to be rejected
        // here. In "a = 1 b", ParseOr returns after the 1 and the Name token b raises the error.
        NodePtr n = ParseOr();
        if (FTok.type != Token::End)
            Fail("unexpected '" + FTok.text + "'");
        return n;
    }

private:
    // Reports the start of the current token, counted from 1. Next sets FTok.pos before it scans,
    // so an error inside a token, such as an unterminated text, points to where that token begins.
    [[noreturn]] void Fail(const std::string& what)
    {
        DatabaseError("Filter expression incorrect: " + what + " at position " + std::to_string(FTok.pos + 1) +
                      " in \"" + FText + "\"");
    }

    static bool Keyword(const Token& t, const char* kw) { return t.type == Token::Name && rtl::SameText(t.text, kw); }

    // Replaces FTok with the token at FPos and moves FPos behind it. At the end of the text the
    // fresh token keeps its default type End, and further calls yield End again.
    void Next()
    {
        const std::string& s = FText;
        while (FPos < s.size() && (s[FPos] == ' ' || s[FPos] == '\t' || s[FPos] == '\r' || s[FPos] == '\n'))
            ++FPos;
        FTok = Token {};
        FTok.pos = FPos;
        if (FPos >= s.size())
            return;
        char c = s[FPos];
        if (c == '\'' || c == '"') {
            char q = c;
            std::string v;
            ++FPos;
            for (;;) {
                if (FPos >= s.size())
                    Fail("unterminated text");
                // A doubled delimiter stands for one such character, a single one ends the text.
                // 'it''s' gives it's, and the other kind of quote needs no doubling.
                if (s[FPos] == q) {
                    if (FPos + 1 < s.size() && s[FPos + 1] == q) {
                        v += q;
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                v += s[FPos++];
            }
            FTok.type = Token::Str;
            FTok.text = v;
            return;
        }
        // A bracketed name runs to the next ']' and may contain blanks or operator characters.
        // FBracketed records the form, since the token text alone no longer shows it.
        if (c == '[') {
            size_t end = s.find(']', FPos);
            if (end == std::string::npos)
                Fail("missing ']'");
            FTok.type = Token::Name;
            FTok.text = s.substr(FPos + 1, end - FPos - 1);
            FBracketed = true;
            FPos = end + 1;
            return;
        }
        FBracketed = false;
        // A sign is never part of a number token, so "a-1" yields a name, an operator and a
        // number. A leading point is accepted only when a digit follows.
        if ((c >= '0' && c <= '9') || (c == '.' && FPos + 1 < s.size() && s[FPos + 1] >= '0' && s[FPos + 1] <= '9')) {
            size_t start = FPos;
            // The scan is deliberately loose: "1.2.3" or "1e" becomes one Num token, and
            // ParsePrimary rejects it when the conversion does not use up the whole text.
            while (FPos < s.size() && ((s[FPos] >= '0' && s[FPos] <= '9') || s[FPos] == '.'))
                ++FPos;
            if (FPos < s.size() && (s[FPos] == 'e' || s[FPos] == 'E')) {
                ++FPos;
                if (FPos < s.size() && (s[FPos] == '+' || s[FPos] == '-'))
                    ++FPos;
                while (FPos < s.size() && s[FPos] >= '0' && s[FPos] <= '9')
                    ++FPos;
            }
            FTok.type = Token::Num;
            FTok.text = s.substr(start, FPos - start);
            return;
        }
        // Bytes from 0x80 up count as letters, which keeps UTF-8 names with umlauts in one token.
        // The casts are needed because isalpha and isalnum are undefined for negative char values
        // other than EOF.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
            size_t start = FPos;
            while (FPos < s.size() && (std::isalnum(static_cast<unsigned char>(s[FPos])) || s[FPos] == '_' ||
                                       static_cast<unsigned char>(s[FPos]) >= 0x80))
                ++FPos;
            FTok.type = Token::Name;
            FTok.text = s.substr(start, FPos - start);
            return;
        }
        if (c == '(') {
            FTok.type = Token::LParen;
            FTok.text = "(";
            ++FPos;
            return;
        }
        if (c == ')') {
            FTok.type = Token::RParen;
            FTok.text = ")";
            ++FPos;
            return;
        }
        if (c == ',') {
            FTok.type = Token::Comma;
            FTok.text = ",";
            ++FPos;
            return;
        }
        // Two-character operators must stand before their one-character beginnings, otherwise "<="
        // would be read as "<" followed by "=".
        static const char* ops[] = {"<>", "<=", ">=", "!=", "=", "<", ">", "+", "-", "*", "/"};
        for (const char* op : ops) {
            size_t n = std::char_traits<char>::length(op);
            if (s.compare(FPos, n, op) == 0) {
                FTok.type = Token::Op;
                FTok.text = op;
                // Both spellings of "not equal" become "<>", so the parser and the evaluator need
                // to know just one.
                if (FTok.text == "!=")
                    FTok.text = "<>";
                FPos += n;
                return;
            }
        }
        Fail(std::string("unexpected character '") + c + "'");
    }

    NodePtr Make(Node::Kind k)
    {
        auto n = std::make_unique<Node>();
        n->kind = k;
        return n;
    }

    // Lowest precedence level. The loop makes the tree lean left: "a or b or c" becomes Or(Or(a,
    // b), c). Since ParseAnd supplies the operands, "a or b and c" groups as a or (b and c).
    NodePtr ParseOr()
    {
        NodePtr left = ParseAnd();
        while (Keyword(FTok, "or")) {
            Next();
            NodePtr n = Make(Node::Or);
            n->kids.push_back(std::move(left));
            n->kids.push_back(ParseAnd());
            left = std::move(n);
        }
        return left;
    }

    NodePtr ParseAnd()
    {
        NodePtr left = ParseNot();
        while (Keyword(FTok, "and")) {
            Next();
            NodePtr n = Make(Node::And);
            n->kids.push_back(std::move(left));
            n->kids.push_back(ParseNot());
            left = std::move(n);
        }
        return left;
    }

    // Binds weaker than a comparison, so "not a = 1" negates the whole comparison. The recursion
    // accepts repeated "not".
    NodePtr ParseNot()
    {
        if (Keyword(FTok, "not")) {
            Next();
            NodePtr n = Make(Node::Not);
            n->kids.push_back(ParseNot());
            return n;
        }
        return ParseCmp();
    }

    // Handles at most one comparison per operand pair. In "a < b < c" the second "<" is left over
    // and ends in a syntax error. Without a comparison the operand itself is returned, which lets
    // a boolean field stand alone as a condition.
    NodePtr ParseCmp()
    {
        NodePtr left = ParseAdd();
        if (FTok.type == Token::Op && (FTok.text == "=" || FTok.text == "<>" || FTok.text == "<" || FTok.text == ">" ||
                                       FTok.text == "<=" || FTok.text == ">=")) {
            NodePtr n = Make(Node::Cmp);
            // The operator must be copied before Next overwrites FTok.
            n->op = FTok.text;
            Next();
            n->kids.push_back(std::move(left));
            n->kids.push_back(ParseAdd());
            return n;
        }
        bool negate = false;
        // A "not" after an operand can only introduce "like" or "in"; the prefix form has already
        // been taken by ParseNot.
        if (Keyword(FTok, "not")) {
            negate = true;
            Next();
            if (!Keyword(FTok, "like") && !Keyword(FTok, "in"))
                Fail("'like' or 'in' expected");
        }
        if (Keyword(FTok, "like")) {
            Next();
            NodePtr n = Make(Node::Like);
            n->negate = negate;
            n->kids.push_back(std::move(left));
            n->kids.push_back(ParseAdd());
            return n;
        }
        if (Keyword(FTok, "in")) {
            Next();
            if (FTok.type != Token::LParen)
                Fail("'(' expected");
            Next();
            NodePtr n = Make(Node::In);
            n->negate = negate;
            n->kids.push_back(std::move(left));
            for (;;) {
                // An element is parsed before a ')' is looked for, so "in ()" is a syntax error
                // and an In node has at least two kids.
                n->kids.push_back(ParseAdd());
                if (FTok.type == Token::Comma) {
                    Next();
                    continue;
                }
                if (FTok.type != Token::RParen)
                    Fail("')' expected");
                Next();
                break;
            }
            return n;
        }
        if (Keyword(FTok, "is")) {
            Next();
            NodePtr n = Make(Node::IsNull);
            if (Keyword(FTok, "not")) {
                n->negate = true;
                Next();
            }
            if (!Keyword(FTok, "null"))
                Fail("'null' expected");
            Next();
            n->kids.push_back(std::move(left));
            return n;
        }
        return left;
    }

    // Collects its operands from ParseMul, which makes * and / bind tighter: "1 + 2 * 3" becomes 1
    // + (2 * 3). The loop groups from the left, so "5 - 2 - 1" is (5 - 2) - 1 = 2.
    NodePtr ParseAdd()
    {
        NodePtr left = ParseMul();
        while (FTok.type == Token::Op && (FTok.text == "+" || FTok.text == "-")) {
            NodePtr n = Make(Node::Arith);
            n->op = FTok.text;
            Next();
            n->kids.push_back(std::move(left));
            n->kids.push_back(ParseMul());
            left = std::move(n);
        }
        return left;
    }

    NodePtr ParseMul()
    {
        NodePtr left = ParseUnary();
        while (FTok.type == Token::Op && (FTok.text == "*" || FTok.text == "/")) {
            NodePtr n = Make(Node::Arith);
            n->op = FTok.text;
            Next();
            n->kids.push_back(std::move(left));
            n->kids.push_back(ParseUnary());
            left = std::move(n);
        }
        return left;
    }

    NodePtr ParseUnary()
    {
        if (FTok.type == Token::Op && FTok.text == "-") {
            Next();
            NodePtr n = Make(Node::Neg);
            n->kids.push_back(ParseUnary());
            return n;
        }
        return ParsePrimary();
    }

    // Reads a parenthesised expression, a literal or a field. Parentheses restart at ParseOr, so a
    // whole condition may stand where a value is expected. An empty filter text arrives here as
    // End and raises "unexpected end".
    NodePtr ParsePrimary()
    {
        if (FTok.type == Token::LParen) {
            Next();
            NodePtr n = ParseOr();
            if (FTok.type != Token::RParen)
                Fail("')' expected");
            Next();
            return n;
        }
        if (FTok.type == Token::Str) {
            NodePtr n = Make(Node::Const);
            n->value = rtl::Variant(FTok.text);
            Next();
            return n;
        }
        if (FTok.type == Token::Num) {
            NodePtr n = Make(Node::Const);
            int64_t i;
            // Whole numbers stay integers. One too large for 64 bits fails the conversion and is
            // read as a double instead, like texts with a point or an exponent.
            if (FTok.text.find_first_of(".eE") == std::string::npos && rtl::text::TryStrToInt64(FTok.text, i)) {
                n->value = rtl::Variant(static_cast<long long>(i));
            } else {
                char* end = nullptr;
                double d = std::strtod(FTok.text.c_str(), &end);
                // strtod stops at the first character it cannot use; anything left over means the
                // token was malformed.
                if (!end || *end)
                    Fail("invalid number '" + FTok.text + "'");
                n->value = rtl::Variant(d);
            }
            Next();
            return n;
        }
        if (FTok.type == Token::Name) {
            // Bare null, true and false are constants, while a bracketed [True] is looked up as a
            // field.
            bool bracketed = FBracketed;
            std::string name = FTok.text;
            if (!bracketed) {
                if (rtl::SameText(name, "null")) {
                    Next();
                    NodePtr n = Make(Node::Const);
                    n->value = rtl::Null();
                    return n;
                }
                if (rtl::SameText(name, "true")) {
                    Next();
                    NodePtr n = Make(Node::Const);
                    n->value = rtl::Variant(true);
                    return n;
                }
                if (rtl::SameText(name, "false")) {
                    Next();
                    NodePtr n = Make(Node::Const);
                    n->value = rtl::Variant(false);
                    return n;
                }
            }
            // The first matching name wins if the list contains duplicates. An unknown name fails
            // here, during construction, and not when a record is tested.
            for (size_t i = 0; i < FNames.size(); ++i)
                if (SameName(FNames[i], name)) {
                    Next();
                    NodePtr n = Make(Node::Field);
                    n->field = static_cast<int>(i);
                    return n;
                }
            DatabaseError("Filter expression incorrect: " + Msg(msg::FieldNotFound, {name}));
        }
        Fail(FTok.type == Token::End ? std::string("unexpected end") : "unexpected '" + FTok.text + "'");
    }

    const std::string& FText;
    const std::vector<std::string>& FNames;
    size_t FPos = 0;
    bool FBracketed = false;
    Token FTok;
};

bool IsDateType(TFieldType t)
{
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}

// Holds references to the types and the caller's function, so it must not outlive the Evaluate
// call that creates it.
struct Evaluator {
    const std::vector<TFieldType>& types;
    TFilterOptions options;
    const std::function<rtl::Variant(int)>& fieldValue;

    // Gives a type for direct field nodes only. Constants and calculated operands report ftUnknown
    // and therefore cause no date conversion on the other side.
    TFieldType TypeOf(const Node& n) const
    {
        return n.kind == Node::Field ? types[static_cast<size_t>(n.field)] : ftUnknown;
    }

    // Computes the content of a node; null operands make arithmetic and negation yield null.
    // Logical kinds are passed to Test, whose default case passes the others back here. Each kind
    // must be handled by name in one of the two methods, or they would call each other without
    // end.
    rtl::Variant Value(const Node& n) const
    {
        switch (n.kind) {
        case Node::Const:
            return n.value;
        case Node::Field:
            return fieldValue(n.field);
        case Node::Neg: {
            rtl::Variant v = Value(*n.kids[0]);
            if (rtl::VarIsEmptyOrNull(v))
                return rtl::Null();
            // Integers are negated as integers to keep their type; booleans and the rest go
            // through double.
            if (rtl::VarIsOrdinal(v) && v.VType() != rtl::varBoolean)
                return rtl::Variant(static_cast<long long>(-v.ToInt64()));
            return rtl::Variant(-v.ToDouble());
        }
        case Node::Arith: {
            rtl::Variant a = Value(*n.kids[0]), b = Value(*n.kids[1]);
            if (rtl::VarIsEmptyOrNull(a) || rtl::VarIsEmptyOrNull(b))
                return rtl::Null();
            if (n.op == "+" && rtl::VarIsStr(a) && rtl::VarIsStr(b))
                return rtl::Variant(a.ToString() + b.ToString());
            // Apart from joining two texts, arithmetic is done in double, even for two integers: 7
            // / 2 gives 3.5, and integers beyond 2^53 may lose digits.
            double x = a.ToDouble(), y = b.ToDouble();
            if (n.op == "+")
                return rtl::Variant(x + y);
            if (n.op == "-")
                return rtl::Variant(x - y);
            if (n.op == "*")
                return rtl::Variant(x * y);
            // Division by zero yields null instead of an error, so a comparison with the quotient
            // is false for that record.
            if (y == 0)
                return rtl::Null();
            return rtl::Variant(x / y);
        }
        default:
            return rtl::Variant(Test(n));
        }
    }

    // Brings a text compared with a date field into the date's form.
    rtl::Variant Coerce(const rtl::Variant& v, TFieldType otherType) const
    {
        if (rtl::VarIsStr(v) && IsDateType(otherType)) {
            rtl::TDateTime d;
            // A text that is no valid date is returned unchanged and is left to the comparison.
            if (rtl::text::TryStrToDateTime(v.ToString(), d))
                return rtl::VarFromDateTime(d);
        }
        return v;
    }

    int CompareStrings(const std::string& a, const std::string& b) const
    {
        return options.Contains(foCaseInsensitive) ? rtl::AnsiCompareText(a, b) : rtl::AnsiCompareStr(a, b);
    }

    bool Compare(const Node& n) const
    {
        const Node& ln = *n.kids[0];
        const Node& rn = *n.kids[1];
        // Each side is converted according to the type of the opposite side, so both "[D] = '...'"
        // and "'...' = [D]" work for a date field D.
        rtl::Variant a = Coerce(Value(ln), TypeOf(rn));
        rtl::Variant b = Coerce(Value(rn), TypeOf(ln));
        // This holds for "<>" too: a null field satisfies neither "F = 1" nor "F <> 1".
        if (rtl::VarIsEmptyOrNull(a) || rtl::VarIsEmptyOrNull(b))
            return false;
        int c;
        if (rtl::VarIsStr(a) && rtl::VarIsStr(b)) {
            std::string sa = a.ToString(), sb = b.ToString();
            if ((n.op == "=" || n.op == "<>") && !options.Contains(foNoPartialCompare)) {
                // 'Mü*' compares a leading part.
                const std::string* pat = nullptr;
                std::string* other = nullptr;
                // Only a constant can act as a prefix pattern; a field content ending in '*' is
                // compared literally. The right side is examined first. With "Ort = 'Mü*'", the
                // value Müller is cut to the length of Mü and found equal. The ordering operators
                // treat '*' as a normal character.
                if (rn.kind == Node::Const && !sb.empty() && sb.back() == '*') {
                    pat = &sb;
                    other = &sa;
                } else if (ln.kind == Node::Const && !sa.empty() && sa.back() == '*') {
                    pat = &sa;
                    other = &sb;
                }
                if (pat) {
                    std::string prefix = pat->substr(0, pat->size() - 1);
                    std::string head = rtl::Utf8Truncate(*other, prefix.size());
                    bool eq = CompareStrings(head, prefix) == 0;
                    return n.op == "=" ? eq : !eq;
                }
            }
            c = CompareStrings(sa, sb);
        } else {
            rtl::TVariantRelationship r;
            // Values that cannot be compared count as different, so a mismatch of types makes "<>"
            // true and the other operators false instead of aborting the filter.
            try {
                r = rtl::VarCompareValue(a, b);
            } catch (const rtl::EVariantError&) {
                return n.op == "<>";
            }
            // Unequal without an order between the values: "<", ">", "<=" and ">=" must all fail,
            // which no value of c could express.
            if (r == rtl::vrNotEqual)
                return n.op == "<>";
            c = r == rtl::vrEqual ? 0 : (r == rtl::vrLessThan ? -1 : 1);
        }
        if (n.op == "=")
            return c == 0;
        if (n.op == "<>")
            return c != 0;
        if (n.op == "<")
            return c < 0;
        if (n.op == ">")
            return c > 0;
        if (n.op == "<=")
            return c <= 0;
        return c >= 0;
    }

    // Logic is two-valued. A comparison with null is plain false, so "not (F = 1)" is true for a
    // null F although "F <> 1" is false.
    bool Test(const Node& n) const
    {
        switch (n.kind) {
        case Node::Not:
            return !Test(*n.kids[0]);
        case Node::And:
            // Short-circuits: when the left side decides, the right side is not evaluated and its
            // fields are not requested.
            return Test(*n.kids[0]) && Test(*n.kids[1]);
        case Node::Or:
            return Test(*n.kids[0]) || Test(*n.kids[1]);
        case Node::Cmp:
            return Compare(n);
        case Node::IsNull: {
            bool isNull = rtl::VarIsEmptyOrNull(Value(*n.kids[0]));
            return n.negate ? !isNull : isNull;
        }
        case Node::Like: {
            rtl::Variant a = Value(*n.kids[0]), b = Value(*n.kids[1]);
            // Tested before negate is applied, so a null operand fails "not like" as well as
            // "like".
            if (rtl::VarIsEmptyOrNull(a) || rtl::VarIsEmptyOrNull(b))
                return false;
            bool m = LikeMatch(rtl::VarToStr(a), rtl::VarToStr(b), options.Contains(foCaseInsensitive));
            return n.negate ? !m : m;
        }
        case Node::In: {
            rtl::Variant a = Value(*n.kids[0]);
            // A null value is neither in nor "not in" a list; the early return bypasses the
            // negation.
            if (rtl::VarIsEmptyOrNull(a))
                return false;
            bool found = false;
            for (size_t i = 1; i < n.kids.size() && !found; ++i) {
                // List elements are converted by the type of the tested operand. Texts follow the
                // case option, but a trailing '*' has no special meaning here, unlike with "=".
                rtl::Variant b = Coerce(Value(*n.kids[i]), TypeOf(*n.kids[0]));
                if (rtl::VarIsStr(a) && rtl::VarIsStr(b))
                    found = CompareStrings(a.ToString(), b.ToString()) == 0;
                else
                    found = rtl::VarSameValue(a, b);
            }
            return n.negate ? !found : found;
        }
        default: {
            // A value used as a condition, such as a lone boolean field. Null and contents that
            // cannot be read as a boolean count as false.
            rtl::Variant v = Value(n);
            if (rtl::VarIsEmptyOrNull(v))
                return false;
            try {
                return v.ToBoolean();
            } catch (const rtl::EVariantError&) {
                return false;
            }
        }
        }
    }
};

}  // namespace

TFilterExpression::TFilterExpression(const std::string& text, const std::vector<std::string>& fieldNames,
                                     const std::vector<TFieldType>& fieldTypes, TFilterOptions options)
    : FTypes(fieldTypes), FOptions(options)
{
    // The parser refers to the caller's strings, but the nodes hold copies and indexes, so the
    // arguments may go away after construction. ParseAll either returns a tree or raises, hence
    // Evaluate can rely on FRoot being set.
    Parser p(text, fieldNames);
    FRoot = p.ParseAll();
}

// Defined here because destroying the unique_ptr needs the complete Node type, which the header
// only declares.
TFilterExpression::~TFilterExpression() = default;

bool TFilterExpression::Evaluate(const std::function<rtl::Variant(int)>& fieldValue) const
{
    Evaluator e {FTypes, FOptions, fieldValue};
    return e.Test(*FRoot);
}

bool LikeMatch(const std::string& text, const std::string& pattern, bool caseInsensitive)
{
    std::string t = caseInsensitive ? rtl::AnsiUpperCase(text) : text;
    std::string p = caseInsensitive ? rtl::AnsiUpperCase(pattern) : pattern;
    // Work on code points so that "_" stands for one character.
    std::u32string tc, pc;
    // There is no increment in the loop header: DecodeUtf8 moves i past the character it reads.
    for (size_t i = 0; i < t.size();)
        tc += rtl::DecodeUtf8(t, i);
    for (size_t i = 0; i < p.size();)
        pc += rtl::DecodeUtf8(p, i);
    size_t ti = 0, pi = 0, star = std::u32string::npos, mark = 0;
    while (ti < tc.size()) {
        if (pi < pc.size() && (pc[pi] == U'_' || pc[pi] == tc[ti])) {
            ++ti;
            ++pi;
        } else if (pi < pc.size() && pc[pi] == U'%') {
            // Remembers the position of the latest '%' and where its run in the text begins, first
            // trying an empty run.
            star = pi++;
            mark = ti;
        } else if (star != std::u32string::npos) {
            // On a mismatch the latest '%' takes one more character and matching resumes behind
            // it. For "abcbd" and "a%bd", the b at index 1 fits but c does not fit d; the run
            // grows to "bc" and the final "bd" matches. Returning to the latest '%' is enough, so
            // no recursion is needed.
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    // With the text used up, the remaining pattern may consist only of '%': "ab" fits "ab%%" but
    // not "ab_".
    while (pi < pc.size() && pc[pi] == U'%')
        ++pi;
    return pi == pc.size();
}

}  // namespace data
