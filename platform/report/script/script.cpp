// The interpreter: walks the syntax tree with the values, frames, string
// lists and limits of one script.
#include "platform/report/script/script.h"

#include "platform/report/script/script_internal.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>

namespace report::script {

using namespace detail;
using Kind = ScriptValue::Kind;

namespace {

// How much of the thread's stack the interpreter's own recursion may use
// before a script is stopped as nested too deeply.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStackBudget = 3u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Instrumented stack frames are larger, so the same depth of nesting needs more room: 3u << 20 is
// 3145728 bytes here, against 1048576 in a plain build.
constexpr std::size_t kStackBudget = 3u << 20;
#else
constexpr std::size_t kStackBudget = 1u << 20;
#endif
#else
constexpr std::size_t kStackBudget = 1u << 20;
#endif

// Making or scanning text costs a step per this many bytes, so the step
// limit also bounds the time spent on long strings and the text a run can
// build: at most maxSteps * kBytesPerStep bytes.
constexpr std::size_t kBytesPerStep = 16;

// How a statement ended. Blocks hand anything but Normal upwards; loops absorb Break and Continue,
// while Exit passes through them up to enter(), which drops the result and so ends the routine.
enum class Flow { Normal, Break, Continue, Exit };

// What compare() gives for a NaN.
constexpr int kUnordered = 2;

// True for the second and later bytes of a UTF-8 character, which have the form 10xxxxxx. In é (C3
// A9) the test gives false for C3 and true for A9.
bool isCont(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Null:
        return "Null";
    case Kind::Boolean:
        return "Boolean";
    case Kind::Integer:
        return "Integer";
    case Kind::Real:
        return "Real";
    case Kind::String:
        return "String";
    case Kind::Object:
        return "Object";
    case Kind::List:
        return "TStringList";
    }
    return "?";
}

// A string list with the share it holds in the totals listItems and listBytes. Whatever changes
// the lines must go through account() or recount(), which take the old share out of the totals and
// put the new one in.
struct ListSlot {
    std::unique_ptr<rtl::TStringList> list;
    std::size_t items = 0;
    std::size_t bytes = 0;
};

enum class Builtin {
    Trim,
    TrimLeft,
    TrimRight,
    Pos,
    Copy,
    Delete,
    Insert,
    Length,
    IntToStr,
    StrToInt,
    StrToIntDef,
    Val,
    FloatToStr,
    StrToFloat,
    StrToFloatDef,
    FormatFloat,
    Format,
    Max,
    Min,
    Abs,
    Round,
    Trunc,
    UpperCase,
    LowerCase,
    AnsiUpperCase,
    AnsiLowerCase,
    StringReplace,
    QuotedStr,
    Chr,
    Ord,
    Inc,
    Dec,
    IntToHex,
    VarToStr,
    Date,
    Time,
    Now,
    DateToStr,
    TimeToStr,
    DateTimeToStr,
    FormatDateTime,
    Assigned,
};

struct BuiltinInfo {
    Builtin id;
    int minArgs, maxArgs;
    unsigned refArgs;  // bit i: argument i is a variable the built-in changes
};

// Keys are in lower case and are looked up by an expression's lname. The last number is the mask
// of variable arguments, counted from bit 0: 1 for Delete is its first argument, 2 for Insert its
// second, and 6 for Val (binary 110) its second and third.
const std::map<std::string, BuiltinInfo>& builtins()
{
    static const std::map<std::string, BuiltinInfo> table = {
        {"trim", {Builtin::Trim, 1, 1, 0}},
        {"trimleft", {Builtin::TrimLeft, 1, 1, 0}},
        {"trimright", {Builtin::TrimRight, 1, 1, 0}},
        {"pos", {Builtin::Pos, 2, 2, 0}},
        {"copy", {Builtin::Copy, 2, 3, 0}},
        {"delete", {Builtin::Delete, 3, 3, 1}},
        {"insert", {Builtin::Insert, 3, 3, 2}},
        {"length", {Builtin::Length, 1, 1, 0}},
        {"inttostr", {Builtin::IntToStr, 1, 1, 0}},
        {"strtoint", {Builtin::StrToInt, 1, 1, 0}},
        {"strtointdef", {Builtin::StrToIntDef, 2, 2, 0}},
        {"val", {Builtin::Val, 3, 3, 6}},
        {"floattostr", {Builtin::FloatToStr, 1, 1, 0}},
        {"strtofloat", {Builtin::StrToFloat, 1, 1, 0}},
        {"strtofloatdef", {Builtin::StrToFloatDef, 2, 2, 0}},
        {"formatfloat", {Builtin::FormatFloat, 2, 2, 0}},
        {"format", {Builtin::Format, 2, 2, 0}},
        {"max", {Builtin::Max, 2, 2, 0}},
        {"min", {Builtin::Min, 2, 2, 0}},
        {"abs", {Builtin::Abs, 1, 1, 0}},
        {"round", {Builtin::Round, 1, 1, 0}},
        {"trunc", {Builtin::Trunc, 1, 1, 0}},
        {"uppercase", {Builtin::UpperCase, 1, 1, 0}},
        {"lowercase", {Builtin::LowerCase, 1, 1, 0}},
        {"ansiuppercase", {Builtin::AnsiUpperCase, 1, 1, 0}},
        {"ansilowercase", {Builtin::AnsiLowerCase, 1, 1, 0}},
        {"stringreplace", {Builtin::StringReplace, 4, 4, 0}},
        {"quotedstr", {Builtin::QuotedStr, 1, 1, 0}},
        {"chr", {Builtin::Chr, 1, 1, 0}},
        {"ord", {Builtin::Ord, 1, 1, 0}},
        {"inc", {Builtin::Inc, 1, 2, 1}},
        {"dec", {Builtin::Dec, 1, 2, 1}},
        {"inttohex", {Builtin::IntToHex, 2, 2, 0}},
        {"vartostr", {Builtin::VarToStr, 1, 1, 0}},
        {"date", {Builtin::Date, 0, 0, 0}},
        {"time", {Builtin::Time, 0, 0, 0}},
        {"now", {Builtin::Now, 0, 0, 0}},
        {"datetostr", {Builtin::DateToStr, 1, 1, 0}},
        {"timetostr", {Builtin::TimeToStr, 1, 1, 0}},
        {"datetimetostr", {Builtin::DateTimeToStr, 1, 1, 0}},
        {"formatdatetime", {Builtin::FormatDateTime, 2, 2, 0}},
        {"assigned", {Builtin::Assigned, 1, 1, 0}},
    };
    return table;
}

// The two rf values are bits that replace() combines with OR, so [rfReplaceAll, rfIgnoreCase]
// becomes 3. They must stay distinct powers of two.
const std::map<std::string, std::int64_t>& builtinConstants()
{
    static const std::map<std::string, std::int64_t> table = {
        {"rfreplaceall", 1}, {"rfignorecase", 2}, {"maxint", INT32_MAX}};
    return table;
}

// A variable an operation writes through: its value and declared type.
struct Ref {
    // Points into globals or at the variable behind a frame slot, so a Ref is meant for immediate
    // use and must not outlive that frame.
    ScriptValue* value;
    const VType* type;
};

// The variables of one routine call. own stores the values; slots is what expressions read and
// write, and points either into own or, for a var parameter, at the caller's variable. own must
// not grow once slots is filled, since that would move the values away from the pointers.
struct Frame {
    const Routine* routine = nullptr;
    std::vector<ScriptValue> own;
    std::vector<ScriptValue*> slots;
};

}  // namespace

// Holds the compiled program and two layers of state. Globals and string lists last from one
// resetState() to the next, so what the main block sets up is there for later events. Host, frame,
// call depth, line and stack base belong to one entry from the host, and guarded() sets them and
// puts them back.
struct Script::Impl {
    std::string name;
    ScriptLimits limits;
    Program prog;

    // State of a run: globals and string lists.
    std::vector<ScriptValue> globals;
    // A list value in the script is just an id into this map. Copies of the value therefore share
    // one list, and an id whose list was freed is found out by listSlot().
    std::unordered_map<std::uint32_t, ListSlot> lists;
    // resetState() does not rewind this counter, so a list reference kept from before a reset
    // finds no list instead of a newer one with the same id.
    std::uint32_t nextList = 1;
    std::size_t listItems = 0, listBytes = 0;

    // State of one call from the host.
    ScriptHost* host = nullptr;
    // Zeroed by resetState() and not by guarded(), so the main block, events, calls and evaluated
    // expressions draw on one budget until the next reset.
    std::uint64_t steps = 0;
    int callDepth = 0;
    // The source line being run, for errors raised where no line is at hand: the limit checks,
    // coerce(), and exceptions from the host or the runtime library that guarded() reports.
    int line = 0;
    Frame* frame = nullptr;
    // Address of a local variable in the outermost guarded() call. guardStack() measures from here
    // how much stack the recursion has used.
    const char* stackBase = nullptr;

    const rtl::TFormatSettings& fs() const { return rtl::DefaultFormatSettings(); }

    // --- limits --------------------------------------------------------------

    void step(std::uint64_t n = 1)
    {
        // Adds first and compares afterwards, so reaching maxSteps exactly is still allowed and
        // one step more fails. Costly operations pass a larger n, mostly before they do the work.
        steps += n;
        if (steps > limits.maxSteps)
            fail(line, "Step limit of " + std::to_string(limits.maxSteps) + " reached (endless loop?)");
    }

    // Estimates stack use from the distance between a local variable here and stackBase, taken in
    // whichever direction the stack grows. The recursive parts of the interpreter call it on
    // entry, so deep nesting ends in a script error and not in a crash of the process.
    void guardStack()
    {
        char probe = 0;
        const char* here = &probe;
        const std::size_t used =
            stackBase > here ? static_cast<std::size_t>(stackBase - here) : static_cast<std::size_t>(here - stackBase);
        if (used > kStackBudget)
            fail(line, "Script nested too deeply");
    }

    // Makes a string value from text the script has produced, checking its length and charging
    // steps for it. Text under 16 bytes costs nothing; 1600 bytes cost 100 steps.
    ScriptValue str(std::string s)
    {
        checkLength(s.size());
        step(s.size() / kBytesPerStep);
        return ScriptValue::string(std::move(s));
    }

    // Callers also use this ahead of the work, with a size known or estimated beforehand, so that
    // an oversized text is refused before memory is taken for it.
    void checkLength(std::size_t n) const
    {
        if (n > limits.maxStringBytes)
            fail(line, "String too long (" + std::to_string(n) + " bytes, at most " +
                           std::to_string(limits.maxStringBytes) + ")");
    }

    // --- type conversions -----------------------------------------------------

    ScriptValue coerce(const ScriptValue& v, const VType& t)
    {
        // Fits a value to a declared type; assignments, value parameters and type casts pass
        // through here. A Variant takes the value as it is, and the simple types convert it.
        switch (t.base) {
        case VType::Variant:
            return v;
        case VType::Int: {
            if (v.kind() == Kind::Object || v.kind() == Kind::List)
                incompatible(v, t);
            std::int64_t i = v.kind() == Kind::Integer ? v.asInteger() : v.toInteger();
            // Each integer type carries its own bounds. With lo 0 and hi 255, the value 300 fails
            // here and is not cut to 44.
            if (i < t.lo || i > t.hi)
                fail(line, "Range check error: " + std::to_string(i) + " does not fit " + t.name);
            return ScriptValue::integer(i);
        }
        case VType::Real:
            if (v.kind() == Kind::Real)
                return v;
            return ScriptValue::real(v.toReal());
        case VType::Str:
            if (v.kind() == Kind::String)
                return v;
            return ScriptValue::string(v.toText());
        case VType::Bool:
            if (v.kind() == Kind::Boolean)
                return v;
            return ScriptValue::boolean(v.toBoolean());
        case VType::List:
            // Null passes as nil, so a list variable can be cleared by assigning nil; the same
            // holds for objects below.
            if (v.kind() == Kind::List || v.isNull())
                return v;
            incompatible(v, t);
        case VType::Obj:
            if (v.kind() == Kind::Object || v.isNull())
                return v;
            incompatible(v, t);
        }
        return v;
    }

    [[noreturn]] void incompatible(const ScriptValue& v, const VType& t)
    {
        fail(line, std::string("Incompatible types: ") + kindName(v.kind()) + " and " + t.name);
    }

    // The value a variable has before its first assignment. Variants, lists and objects fall to
    // the default and start as Null.
    static ScriptValue initial(const VType& t)
    {
        switch (t.base) {
        case VType::Int:
            return ScriptValue::integer(0);
        case VType::Real:
            return ScriptValue::real(0);
        case VType::Str:
            return ScriptValue::string({});
        case VType::Bool:
            return ScriptValue::boolean(false);
        default:
            return {};
        }
    }

    // A number for arithmetic: numbers as they are, Null as 0, numeric text.
    ScriptValue number(const ScriptValue& v, int ln)
    {
        switch (v.kind()) {
        case Kind::Integer:
        case Kind::Real:
            return v;
        case Kind::Null:
            return ScriptValue::integer(0);
        case Kind::String: {
            ScriptValue n;
            if (textToNumber(v.asString(), n))
                return n;
            fail(ln, "Could not convert " + describe(v) + " to a number");
        }
        default:
            fail(ln, std::string("Number expected but ") + kindName(v.kind()) + " found");
        }
    }

    ScriptValue real(double d, int ln)
    {
        // NaN is tested first because isfinite() is false for it too and would give the overflow
        // message. Real arithmetic returns through here, so its results are finite.
        if (std::isnan(d))
            fail(ln, "Invalid floating point operation");
        if (!std::isfinite(d))
            fail(ln, "Floating point overflow");
        return ScriptValue::real(d);
    }

    // --- expressions -------------------------------------------------------------

    ScriptValue eval(const Expr& e)
    {
        switch (e.kind) {
        case Expr::Literal:
            return e.value;
        case Expr::Global:
            return globals[static_cast<std::size_t>(e.slot)];
        case Expr::Local:
            // Reads through the slot pointer and not from own, so a var parameter shows the
            // current value of the caller's variable.
            return *frame->slots[static_cast<std::size_t>(e.slot)];
        case Expr::Unary:
            return unary(e);
        case Expr::Binary:
            return binary(e);
        case Expr::Data: {
            // Set before the host is called, so that an exception thrown by the host is reported
            // at this line.
            line = e.line;
            ScriptValue v = host->readData(e.name, e.field);
            // Text from the host was not made by str(), so its length is checked here. chain() and
            // call() do the same for properties and function results.
            if (v.kind() == Kind::String)
                checkLength(v.asString().size());
            return v;
        }
        case Expr::Name:
            return nameValue(e);
        case Expr::Call:
            return call(e);
        case Expr::Chain:
            return chain(e, nullptr);
        case Expr::Set:
            fail(e.line, "A set is allowed only as an argument of Format and StringReplace");
        }
        return {};
    }

    ScriptValue unary(const Expr& e)
    {
        guardStack();
        ScriptValue v = eval(*e.a);
        // On a Boolean or Null this is logical, with Null counting as false; on an integer it
        // flips the bits, so not 5 is -6. Numeric text is refused, since number() is applied
        // further down.
        if (e.op == Op::Not) {
            if (v.kind() == Kind::Boolean || v.isNull())
                return ScriptValue::boolean(!v.toBoolean());
            if (v.kind() == Kind::Integer)
                return ScriptValue::integer(~v.asInteger());
            fail(e.line, std::string("'not' needs a Boolean or an integer, not ") + kindName(v.kind()));
        }
        ScriptValue n = number(v, e.line);
        if (e.op == Op::Pos)
            return n;
        if (n.kind() == Kind::Integer) {
            // The smallest 64-bit integer has no positive counterpart, so negating it would
            // overflow.
            if (n.asInteger() == INT64_MIN)
                fail(e.line, "Integer overflow");
            return ScriptValue::integer(-n.asInteger());
        }
        return ScriptValue::real(-n.asReal());
    }

    ScriptValue binary(const Expr& e)
    {
        guardStack();
        const Op op = e.op;
        ScriptValue a = eval(*e.a);
        if (op == Op::And || op == Op::Or) {
            // Booleans short-circuit; integers combine bit by bit.
            if (a.kind() == Kind::Boolean || a.isNull()) {
                const bool av = a.toBoolean();
                if (op == Op::And && !av)
                    return ScriptValue::boolean(false);
                if (op == Op::Or && av)
                    return ScriptValue::boolean(true);
                ScriptValue b = eval(*e.b);
                if (b.kind() != Kind::Boolean && !b.isNull())
                    fail(e.line, std::string("Boolean expected but ") + kindName(b.kind()) + " found");
                // The left side did not decide, so the right side is the result: true and b is b,
                // and false or b is b.
                return ScriptValue::boolean(b.toBoolean());
            }
        }
        ScriptValue b = eval(*e.b);
        switch (op) {
        case Op::Eq:
            return ScriptValue::boolean(compare(a, b, e.line, true) == 0);
        case Op::Ne:
            return ScriptValue::boolean(compare(a, b, e.line, true) != 0);
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge: {
            const int c = compare(a, b, e.line, false);
            // kUnordered is 2, which the tests for > and >= would take as true, so it is turned
            // into false first. Ne needs no such step, as 2 already counts as unequal.
            if (c == kUnordered)
                return ScriptValue::boolean(false);
            return ScriptValue::boolean(op == Op::Lt ? c < 0 : op == Op::Le ? c <= 0 : op == Op::Gt ? c > 0 : c >= 0);
        }
        case Op::And:
        case Op::Or:
        case Op::Xor: {
            // And and Or with a Boolean or Null on the left have returned above, so this pair of
            // tests serves xor. Integers combine by bits: 6 and 3 is 2, 6 or 3 is 7, 6 xor 3 is 5.
            if ((a.kind() == Kind::Boolean || a.isNull()) && (b.kind() == Kind::Boolean || b.isNull())) {
                const bool x = a.toBoolean(), y = b.toBoolean();
                return ScriptValue::boolean(op == Op::And ? x && y : op == Op::Or ? x || y : x != y);
            }
            if (a.kind() == Kind::Integer && b.kind() == Kind::Integer) {
                const std::int64_t x = a.asInteger(), y = b.asInteger();
                return ScriptValue::integer(op == Op::And ? x & y : op == Op::Or ? x | y : x ^ y);
            }
            fail(e.line, std::string("Incompatible types: ") + kindName(a.kind()) + " and " + kindName(b.kind()));
        }
        case Op::Add:
            // One string operand is enough to make + join text, so '1' + 2 is '12'. The other
            // arithmetic operators read the string as a number, so '3' * 2 is 6.
            if (a.kind() == Kind::String || b.kind() == Kind::String) {
                if (a.kind() == Kind::Object || a.kind() == Kind::List || b.kind() == Kind::Object ||
                    b.kind() == Kind::List)
                    fail(e.line, "Incompatible types in '+'");
                const std::string x = a.toText(), y = b.toText();
                // Checked before joining, so the combined text is not built when it would be too
                // long; str() then charges the steps.
                checkLength(x.size() + y.size());
                return str(x + y);
            }
            [[fallthrough]];
        default:
            return arithmetic(op, a, b, e.line);
        }
    }

    ScriptValue arithmetic(Op op, const ScriptValue& av, const ScriptValue& bv, int ln)
    {
        if (av.kind() == Kind::Boolean || bv.kind() == Kind::Boolean)
            fail(ln, "Incompatible types: arithmetic on a Boolean");
        // Both sides become numbers first: Null counts as 0 and numeric text is converted. The
        // result stays an integer when both are integers, except for /, which gives a real: 7 / 2
        // is 3.5.
        const ScriptValue a = number(av, ln), b = number(bv, ln);
        const bool ints = a.kind() == Kind::Integer && b.kind() == Kind::Integer;
        if (op == Op::IntDiv || op == Op::Mod || op == Op::Shl || op == Op::Shr) {
            if (!ints)
                fail(ln, "Integer operands required");
            const std::int64_t x = a.asInteger(), y = b.asInteger();
            // Masking with 63 keeps the shift inside the 64 bits, where C++ defines it, so a shift
            // by 64 acts like a shift by 0. Working on the unsigned value makes shr fill with
            // zeros: -1 shr 1 is the largest integer.
            if (op == Op::Shl)
                return ScriptValue::integer(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << (y & 63)));
            if (op == Op::Shr)
                return ScriptValue::integer(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) >> (y & 63)));
            if (y == 0)
                fail(ln, "Division by zero");
            // Division by -1 is set apart because the smallest integer divided by -1 overflows in
            // C++, even for the remainder, which is 0 here. Otherwise results round towards zero:
            // -7 div 2 is -3 and -7 mod 2 is -1.
            if (op == Op::Mod)
                return ScriptValue::integer(y == -1 ? 0 : x % y);
            if (x == INT64_MIN && y == -1)
                fail(ln, "Integer overflow");
            return ScriptValue::integer(x / y);
        }
        if (op == Op::Div) {
            const double y = b.asReal();
            if (y == 0)
                fail(ln, "Division by zero");
            return real(a.asReal() / y, ln);
        }
        if (ints) {
            std::int64_t r = 0;
            const std::int64_t x = a.asInteger(), y = b.asInteger();
            bool over = op == Op::Add   ? __builtin_add_overflow(x, y, &r)
                        : op == Op::Sub ? __builtin_sub_overflow(x, y, &r)
                                        : __builtin_mul_overflow(x, y, &r);
            if (over)
                fail(ln, "Integer overflow");
            return ScriptValue::integer(r);
        }
        const double x = a.asReal(), y = b.asReal();
        return real(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y, ln);
    }

    // -1, 0, 1; unordered values (NaN) compare unequal to everything.
    int compare(const ScriptValue& a, const ScriptValue& b, int ln, bool equality)
    {
        // The order of the tests matters. Objects and lists come first, then equal kinds and
        // Booleans, then Null and strings, which are converted and compared by another call. Such
        // a call turns a mixed pair into one that an earlier or later test settles, so the
        // recursion is short.
        const Kind ka = a.kind(), kb = b.kind();
        if (ka == Kind::Object || kb == Kind::Object || ka == Kind::List || kb == Kind::List) {
            if (!equality)
                fail(ln, "Objects can only be compared for equality");
            return a == b ? 0 : 1;
        }
        if (ka == Kind::Null && kb == Kind::Null)
            return 0;
        if (ka == Kind::String && kb == Kind::String) {
            // Compares bytes, so case counts and no language rules apply: 'Z' sorts before 'a'.
            const int c = a.asString().compare(b.asString());
            return c < 0 ? -1 : c > 0;
        }
        if (ka == Kind::Boolean || kb == Kind::Boolean) {
            if ((ka != Kind::Boolean && ka != Kind::Null) || (kb != Kind::Boolean && kb != Kind::Null))
                fail(ln, std::string("Incompatible types: ") + kindName(ka) + " and " + kindName(kb));
            // False is below true, and Null counts as false.
            return static_cast<int>(a.toBoolean()) - static_cast<int>(b.toBoolean());
        }
        // Null next to a string is '', next to a number 0.
        if (ka == Kind::Null)
            return compare(kb == Kind::String ? ScriptValue::string({}) : ScriptValue::integer(0), b, ln, equality);
        if (kb == Kind::Null)
            return compare(a, ka == Kind::String ? ScriptValue::string({}) : ScriptValue::integer(0), ln, equality);
        // A string next to a number: as a number when it reads as one, else as text.
        if (ka == Kind::String || kb == Kind::String) {
            ScriptValue n;
            const ScriptValue& s = ka == Kind::String ? a : b;
            // '10' against 9 compares as 10 and 9 and is greater. 'abc' against 9 cannot be read
            // as a number, so the 9 becomes text and the two are compared by bytes.
            if (!textToNumber(s.asString(), n)) {
                return compare(ka == Kind::String ? a : ScriptValue::string(a.toText()),
                               kb == Kind::String ? b : ScriptValue::string(b.toText()), ln, equality);
            }
            return ka == Kind::String ? compare(n, b, ln, equality) : compare(a, n, ln, equality);
        }
        if (ka == Kind::Integer && kb == Kind::Integer) {
            // Compared as integers, because a double cannot tell neighbouring values above 2 to
            // the power of 53 apart.
            const std::int64_t x = a.asInteger(), y = b.asInteger();
            return x < y ? -1 : x > y;
        }
        const double x = a.asReal(), y = b.asReal();
        if (x < y)
            return -1;
        if (x > y)
            return 1;
        if (x == y)
            return 0;
        return kUnordered;  // NaN: unequal, neither less nor greater
    }

    // --- names, calls ------------------------------------------------------------

    const Routine* routine(const std::string& l) const
    {
        // The index is searched with the name as given, so callers pass it in lower case; the
        // entry points of Script apply lower() first.
        auto it = prog.routineIndex.find(l);
        return it == prog.routineIndex.end() ? nullptr : prog.routines[static_cast<std::size_t>(it->second)].get();
    }

    ScriptValue nameValue(const Expr& e)
    {
        // Resolves a name without parentheses, in this order: script routine, built-in, built-in
        // constant, host constant, host function, host object. The first match wins, so a routine
        // in the script hides a built-in or host name.
        line = e.line;
        if (const Routine* r = routine(e.lname))
            return callRoutine(*r, {}, e.line);
        auto b = builtins().find(e.lname);
        if (b != builtins().end()) {
            // With an empty argument list, callBuiltin() accepts the built-ins that need no
            // arguments, such as Now, and reports a wrong argument count for the others.
            std::vector<ExprPtr> none;
            return callBuiltin(b->second, e.name, none, e.line);
        }
        auto c = builtinConstants().find(e.lname);
        if (c != builtinConstants().end())
            return ScriptValue::integer(c->second);
        if (auto v = host->constant(e.name))
            return *v;
        if (host->hasFunction(e.name))
            return host->callFunction(e.name, {});
        if (ObjectHandle h = host->findObject(e.name))
            return ScriptValue::object(h);
        fail(e.line, "Unknown identifier '" + e.name + "'");
    }

    ScriptValue call(const Expr& e)
    {
        guardStack();
        line = e.line;
        if (const Routine* r = routine(e.lname))
            return callRoutine(*r, e.args, e.line);
        auto b = builtins().find(e.lname);
        if (b != builtins().end())
            return callBuiltin(b->second, e.name, e.args, e.line);
        // A type name used like a function converts the value by the rules of coerce(), range
        // check included. Object and list types are left to the class cast further down.
        if (auto t = typeByName(e.name); t && t->base != VType::Obj && t->base != VType::List) {
            if (e.args.size() != 1)
                fail(e.line, "A type cast takes one value");
            return coerce(eval(*e.args[0]), *t);
        }
        if (host->hasFunction(e.name)) {
            std::vector<ScriptValue> args;
            for (auto& a : e.args)
                args.push_back(argValue(*a));
            // Evaluating the arguments may have moved line, so it is set back before the host can
            // throw.
            line = e.line;
            ScriptValue v = host->callFunction(e.name, args);
            if (v.kind() == Kind::String)
                checkLength(v.asString().size());
            return v;
        }
        // TfrxMemoView(Sender): a class cast leaves the reference as it is.
        if (e.args.size() == 1 && e.lname.size() > 1 && e.lname[0] == 't' && host->findObject(e.name) == 0) {
            ScriptValue v = eval(*e.args[0]);
            if (v.kind() != Kind::Object && v.kind() != Kind::List && !v.isNull())
                fail(e.line, "Invalid type cast to " + e.name);
            return v;
        }
        fail(e.line, "Unknown routine '" + e.name + "'");
    }

    ScriptValue argValue(const Expr& a)
    {
        if (a.kind == Expr::Set)
            fail(a.line, "A set is allowed only as an argument of Format and StringReplace");
        return eval(a);
    }

    Ref ref(const Expr& a, int ln)
    {
        // Gives the place behind a variable, with the type that writes must be converted to. A
        // local goes through its slot, so a var parameter handed on to another routine still leads
        // to the original variable.
        if (a.kind == Expr::Global)
            return Ref {&globals[static_cast<std::size_t>(a.slot)],
                        &prog.globalTypes[static_cast<std::size_t>(a.slot)]};
        if (a.kind == Expr::Local)
            return Ref {frame->slots[static_cast<std::size_t>(a.slot)], &a.type};
        fail(ln, "Variable required");
    }

    // Converts before storing; if coerce() fails, the variable keeps its old value.
    void assignRef(const Ref& r, const ScriptValue& v) { *r.value = coerce(v, *r.type); }

    ScriptValue callRoutine(const Routine& r, const std::vector<ExprPtr>& args, int ln)
    {
        if (args.size() != r.params.size())
            fail(ln, "'" + r.name + "' takes " + std::to_string(r.params.size()) + " argument(s), not " +
                         std::to_string(args.size()));
        Frame f;
        f.routine = &r;
        // Parameters take the first slots, in order, so argument i belongs to slot i. own is
        // complete before the addresses are taken in the loop below.
        f.own.reserve(r.localTypes.size());
        for (const VType& t : r.localTypes)
            f.own.push_back(initial(t));
        f.slots.resize(r.localTypes.size());
        for (std::size_t i = 0; i < r.localTypes.size(); ++i)
            f.slots[i] = &f.own[i];
        for (std::size_t i = 0; i < args.size(); ++i) {
            // A var parameter redirects its slot to the caller's variable and leaves own[i]
            // unused. The arguments are evaluated in the caller's frame, because frame changes
            // only in enter().
            if (r.params[i].byRef) {
                Ref rf = ref(*args[i], ln);
                f.slots[i] = rf.value;
            } else {
                f.own[i] = coerce(argValue(*args[i]), r.params[i].type);
            }
        }
        return enter(r, f, ln);
    }

    // The variant for calls from the host, with values already at hand. There is no caller's
    // variable to bind, so runEvent() and call() refuse var parameters before they come here.
    ScriptValue callRoutineWith(const Routine& r, const std::vector<ScriptValue>& args, int ln)
    {
        if (args.size() != r.params.size())
            fail(ln, "'" + r.name + "' takes " + std::to_string(r.params.size()) + " argument(s), not " +
                         std::to_string(args.size()));
        Frame f;
        f.routine = &r;
        for (const VType& t : r.localTypes)
            f.own.push_back(initial(t));
        f.slots.resize(r.localTypes.size());
        for (std::size_t i = 0; i < r.localTypes.size(); ++i)
            f.slots[i] = &f.own[i];
        for (std::size_t i = 0; i < args.size(); ++i)
            f.own[i] = coerce(args[i], r.params[i].type);
        return enter(r, f, ln);
    }

    ScriptValue enter(const Routine& r, Frame& f, int ln)
    {
        // Both limits are tested before the frame is switched, so a refused call leaves callDepth
        // and frame as they were.
        if (callDepth >= limits.maxCallDepth)
            fail(ln, "Too many nested calls (more than " + std::to_string(limits.maxCallDepth) + ")");
        guardStack();
        // Switches to the new frame and puts the old one back in its destructor, so frame and
        // callDepth are also right when the body throws.
        struct Enter {
            Impl& s;
            Frame* saved;
            Enter(Impl& impl, Frame* f) : s(impl), saved(impl.frame)
            {
                s.frame = f;
                ++s.callDepth;
            }
            ~Enter()
            {
                s.frame = saved;
                --s.callDepth;
            }
        } guard(*this, &f);
        exec(*r.body);
        // The body has moved line; it returns to the place of the call, so that a later error in
        // the calling expression names the right line. A function's result is read from its slot,
        // and a procedure gives Null.
        line = ln;
        return r.isFunction ? *f.slots[static_cast<std::size_t>(r.resultSlot)] : ScriptValue();
    }

    // --- chains: objects and string lists -----------------------------------------

    ListSlot& listSlot(const ScriptValue& v, int ln)
    {
        // The variable keeps its id after Free, so using it again fails here and not on a deleted
        // list.
        auto it = lists.find(v.asList().id);
        if (it == lists.end())
            fail(ln, "The string list was freed");
        return it->second;
    }

    void recount(ListSlot& s, int ln)
    {
        // Measures the whole list anew, for operations that replace its contents. The totals are
        // updated before the limits are tested, so they match the list even when the test throws.
        std::size_t items = static_cast<std::size_t>(s.list->Count()), bytes = 0;
        for (int i = 0; i < s.list->Count(); ++i)
            bytes += s.list->Get(i).size();
        step(items / 8);
        const std::size_t newItems = listItems - s.items + items, newBytes = listBytes - s.bytes + bytes;
        listItems = newItems;
        listBytes = newBytes;
        s.items = items;
        s.bytes = bytes;
        if (newItems > limits.maxListItems)
            fail(ln, "String lists too large (more than " + std::to_string(limits.maxListItems) + " lines)");
        if (newBytes > limits.maxListBytes)
            fail(ln, "String lists too large (more than " + std::to_string(limits.maxListBytes) + " bytes)");
    }

    // The list changed by one operation: its line count from the list, its
    // bytes by what the operation added or removed.
    void account(ListSlot& s, std::size_t added, std::size_t removed, int ln)
    {
        const std::size_t items = static_cast<std::size_t>(s.list->Count());
        // Avoids a walk through the list. With 30 bytes held and a line of 10 bytes replaced by
        // one of 4, the new size is 30 + 4 - 10 = 24. A wrong figure from a caller would stay in
        // the totals until recount() runs.
        const std::size_t bytes = s.bytes + added - removed;
        listItems = listItems - s.items + items;
        listBytes = listBytes - s.bytes + bytes;
        s.items = items;
        s.bytes = bytes;
        if (listItems > limits.maxListItems)
            fail(ln, "String lists too large (more than " + std::to_string(limits.maxListItems) + " lines)");
        if (listBytes > limits.maxListBytes)
            fail(ln, "String lists too large (more than " + std::to_string(limits.maxListBytes) + " bytes)");
    }

    // Checks that adding this much keeps the lists within their limits.
    void roomFor(std::size_t items, std::size_t bytes, int ln)
    {
        // Called ahead of the change, so that a refused operation leaves the list as it was. It
        // does not credit text that is about to be replaced.
        if (listItems + items > limits.maxListItems)
            fail(ln, "String lists too large (more than " + std::to_string(limits.maxListItems) + " lines)");
        if (listBytes + bytes > limits.maxListBytes)
            fail(ln, "String lists too large (more than " + std::to_string(limits.maxListBytes) + " bytes)");
    }

    ScriptValue newList(int ln)
    {
        // Counts the lists alive now, so Free makes room for new ones.
        if (lists.size() >= limits.maxLists)
            fail(ln, "Too many string lists (more than " + std::to_string(limits.maxLists) + ")");
        const std::uint32_t id = nextList++;
        // The counter has wrapped round to 0 after the last 32-bit id; going on would hand out ids
        // that may still be in use.
        if (nextList == 0)
            fail(ln, "Too many string lists");
        ListSlot s;
        s.list = std::make_unique<rtl::TStringList>();
        lists.emplace(id, std::move(s));
        return ScriptValue::list(ListRef {id});
    }

    int indexArg(const ScriptValue& v, int ln)
    {
        const std::int64_t i = number(v, ln).toInteger();
        // The list takes an int, and a plain conversion would turn 4294967296 into 0 and reach the
        // wrong line. Whether the line exists is left to the list itself.
        if (i < INT32_MIN || i > INT32_MAX)
            fail(ln, "List index out of bounds (" + std::to_string(i) + ")");
        return static_cast<int>(i);
    }

    std::vector<ScriptValue> selectorArgs(const Selector& s)
    {
        std::vector<ScriptValue> v;
        for (auto& a : s.args)
            v.push_back(argValue(*a));
        return v;
    }

    void expectArgs(const std::vector<ScriptValue>& a, std::size_t n, const std::string& what, int ln)
    {
        if (a.size() != n)
            fail(ln, what + " takes " + std::to_string(n) + " argument(s)");
    }

    // A list member used as a value (or a method called); consumes the
    // selector after it when that is its index or argument list.
    ScriptValue listMember(const ScriptValue& lv, const std::vector<Selector>& sels, std::size_t& i)
    {
        const Selector& s = sels[i];
        const int ln = s.line;
        ListSlot& slot = listSlot(lv, ln);
        rtl::TStringList& L = *slot.list;
        // Takes the argument list that follows, if there is one, and moves i onto it; chain() then
        // steps past it. Without parentheses the result is empty, so L.Clear and L.Clear() both
        // work.
        auto takeArgs = [&]() -> std::vector<ScriptValue> {
            if (i + 1 < sels.size() && sels[i + 1].kind == Selector::Call)
                return selectorArgs(sels[++i]);
            return {};
        };
        auto takeIndex = [&](const char* what) -> ScriptValue {
            if (i + 1 >= sels.size() || sels[i + 1].kind != Selector::Index || sels[i + 1].args.size() != 1)
                fail(ln, std::string(what) + " needs an index");
            return argValue(*sels[++i].args[0]);
        };
        if (s.kind == Selector::Index) {
            if (s.args.size() != 1)
                fail(ln, "A string list takes one index");
            return str(L.Get(indexArg(argValue(*s.args[0]), ln)));
        }
        if (s.kind == Selector::Call)
            fail(ln, "A string list cannot be called");
        const std::string& m = s.lname;
        if (m == "count")
            return ScriptValue::integer(L.Count());
        if (m == "text") {
            // An upper bound taken before the text is built, with two bytes for the break after
            // each line: 3 lines of 30 bytes in all give 36.
            checkLength(slot.bytes + 2 * slot.items);
            return str(L.Text());
        }
        if (m == "commatext") {
            // The worst case for a quoted list: each byte doubled, plus two quotes and a comma per
            // line. For 3 lines with 10 bytes that is 20 + 9 = 29.
            checkLength(2 * slot.bytes + 3 * slot.items);
            return str(L.CommaText());
        }
        if (m == "sorted")
            return ScriptValue::boolean(L.Sorted());
        if (m == "strings")
            return str(L.Get(indexArg(takeIndex("Strings"), ln)));
        if (m == "names")
            return str(L.Names(indexArg(takeIndex("Names"), ln)));
        if (m == "valuefromindex")
            return str(L.ValueFromIndex(indexArg(takeIndex("ValueFromIndex"), ln)));
        if (m == "values") {
            // The search may walk the whole list, so it costs one step per two lines.
            step(slot.items / 2);
            return str(L.Values(takeIndex("Values").toText()));
        }
        if (m == "free") {
            takeArgs();
            // The list's share leaves the totals before erase(), which destroys the slot that
            // holds the figures.
            listItems -= slot.items;
            listBytes -= slot.bytes;
            lists.erase(lv.asList().id);
            return {};
        }
        if (m == "clear") {
            takeArgs();
            L.Clear();
            recount(slot, ln);
            return {};
        }
        if (m == "add" || m == "append") {
            auto a = takeArgs();
            expectArgs(a, 1, "Add", ln);
            std::string t = a[0].toText();
            roomFor(1, t.size(), ln);
            const int before = L.Count();
            const int at = L.Add(t);
            // Add may leave the list as it was, so the new bytes count only if the number of lines
            // has grown.
            account(slot, L.Count() > before ? t.size() : 0, 0, ln);
            return ScriptValue::integer(at);
        }
        if (m == "insert") {
            auto a = takeArgs();
            expectArgs(a, 2, "Insert", ln);
            std::string t = a[1].toText();
            roomFor(1, t.size(), ln);
            L.Insert(indexArg(a[0], ln), t);
            account(slot, t.size(), 0, ln);
            return {};
        }
        if (m == "delete") {
            auto a = takeArgs();
            expectArgs(a, 1, "Delete", ln);
            const int at = indexArg(a[0], ln);
            // The length has to be read while the line still exists, as account() needs it
            // afterwards.
            const std::size_t old = L.Get(at).size();
            L.Delete(at);
            account(slot, 0, old, ln);
            return {};
        }
        if (m == "indexof" || m == "indexofname") {
            auto a = takeArgs();
            expectArgs(a, 1, s.name, ln);
            step(slot.items / 2);
            return ScriptValue::integer(m == "indexof" ? L.IndexOf(a[0].toText()) : L.IndexOfName(a[0].toText()));
        }
        if (m == "sort") {
            takeArgs();
            // Charged before sorting, at a flat 16 steps a line: 1000 lines cost 16000 steps.
            step(slot.items * 16);
            L.Sort();
            return {};
        }
        fail(ln, "Unknown string list member '" + s.name + "'");
    }

    // Sets a list member; true when the selectors from i on name one.
    bool setListMember(const ScriptValue& lv, const std::vector<Selector>& sels, std::size_t i,
                       const ScriptValue& value)
    {
        const Selector& s = sels[i];
        const int ln = s.line;
        // The number of selectors left decides the form: L[0] and L.Text have one, L.Strings[0]
        // has two. Anything else gives false; chain() then reads the member instead and goes on
        // from its value.
        const std::size_t rest = sels.size() - i;
        ListSlot& slot = listSlot(lv, ln);
        rtl::TStringList& L = *slot.list;
        if (rest == 1 && s.kind == Selector::Index && s.args.size() == 1) {
            const int at = indexArg(argValue(*s.args[0]), ln);
            std::string t = value.toText();
            roomFor(0, t.size(), ln);
            const std::size_t old = L.Get(at).size();
            L.Put(at, t);
            account(slot, t.size(), old, ln);
            return true;
        }
        if (rest == 1 && s.kind == Selector::Member) {
            if (s.lname == "text" || s.lname == "commatext") {
                const std::string t = value.toText();
                // The new lines are split into a separate list first, so the limits can be tested
                // while the old contents are still there.
                rtl::TStringList fresh;
                if (s.lname == "text")
                    fresh.SetText(t);
                else
                    fresh.SetCommaText(t);
                std::size_t bytes = 0;
                for (int k = 0; k < fresh.Count(); ++k)
                    bytes += fresh.Get(k).size();
                step(t.size() / kBytesPerStep);
                // The test credits the lines about to be replaced, which roomFor() does not. When
                // it finds too much, roomFor() is certain to fail as well and raises the message.
                if (listItems - slot.items + static_cast<std::size_t>(fresh.Count()) > limits.maxListItems ||
                    listBytes - slot.bytes + bytes > limits.maxListBytes)
                    roomFor(static_cast<std::size_t>(fresh.Count()), bytes, ln);
                L.Clear();
                L.AddStrings(fresh);
                // Measures L itself and not fresh, because L decides how it takes in the lines.
                recount(slot, ln);
                return true;
            }
            if (s.lname == "sorted") {
                step(slot.items * 16);
                L.SetSorted(value.toBoolean());
                return true;
            }
        }
        if (rest == 2 && s.kind == Selector::Member && sels[i + 1].kind == Selector::Index &&
            sels[i + 1].args.size() == 1) {
            ScriptValue key = argValue(*sels[i + 1].args[0]);
            if (s.lname == "strings") {
                const int at = indexArg(key, ln);
                std::string t = value.toText();
                roomFor(0, t.size(), ln);
                const std::size_t old = L.Get(at).size();
                L.Put(at, t);
                account(slot, t.size(), old, ln);
                return true;
            }
            if (s.lname == "values") {
                std::string k = key.toText(), t = value.toText();
                roomFor(1, k.size() + t.size() + 1, ln);
                step(slot.items / 2);
                // The line is looked up before and after, since setting a value may change, add or
                // remove it. Turning A=1 into A=22 gives an old size of 3 and a new one of 4; a
                // line no longer found counts as 0.
                const int was = L.IndexOfName(k);
                const std::size_t old = was >= 0 ? L.Get(was).size() : 0;
                L.SetValue(k, t);
                const int now = L.IndexOfName(k);
                account(slot, now >= 0 ? L.Get(now).size() : 0, old, ln);
                return true;
            }
        }
        return false;
    }

    // Reads a chain, or writes value through it when value is given.
    ScriptValue chain(const Expr& e, const ScriptValue* value)
    {
        // Follows the selectors from left to right. Lists and strings are handled here step by
        // step, but once an object is reached the remaining names are joined into a path, and the
        // host is asked once at the end: Memo1.Font.Name asks object Memo1 for Font.Name.
        guardStack();
        const auto& sels = e.selectors;
        ScriptValue v;
        std::size_t i = 0;
        // TStringList.Create
        if (e.a->kind == Expr::Name && (e.a->lname == "tstringlist" || e.a->lname == "tstrings")) {
            if (sels[0].kind != Selector::Member || sels[0].lname != "create")
                fail(e.line, "TStringList: only Create is allowed here");
            if (value)
                fail(e.line, "Left side cannot be assigned to");
            v = newList(e.line);
            i = 1;
            if (i < sels.size() && sels[i].kind == Selector::Call) {
                if (!sels[i].args.empty())
                    fail(e.line, "Create takes no arguments");
                ++i;
            }
        } else {
            v = eval(*e.a);
        }
        ObjectHandle object = 0;
        std::string path;
        for (; i < sels.size(); ++i) {
            const Selector& s = sels[i];
            line = s.line;
            if (object) {
                if (s.kind != Selector::Member)
                    fail(s.line, "'" + path + "' cannot be indexed or called");
                path += "." + s.name;
                continue;
            }
            switch (v.kind()) {
            case Kind::Object:
                if (s.kind != Selector::Member)
                    fail(s.line, "An object cannot be indexed or called");
                object = v.asObject();
                path = s.name;
                break;
            case Kind::List:
                // When writing, a list first gets the chance to take the value, and the chain ends
                // there if it does. Otherwise the member is read, as in a longer chain whose
                // target lies further on.
                if (value && setListMember(v, sels, i, *value))
                    return {};
                v = listMember(v, sels, i);
                break;
            case Kind::String:
                // s[i]: the character at byte position i.
                if (s.kind == Selector::Index && s.args.size() == 1 && !value) {
                    const std::string& text = v.asString();
                    // Positions count bytes from 1, so 'abc'[2] is 'b'; 0 and positions past the
                    // end are errors, unlike in Copy.
                    const std::int64_t at = number(argValue(*s.args[0]), s.line).toInteger();
                    if (at < 1 || at > static_cast<std::int64_t>(text.size()))
                        fail(s.line, "String index out of range (" + std::to_string(at) + ")");
                    v = ScriptValue::string(copy(text, at, 1));
                    break;
                }
                fail(s.line, "A string can only be read by index");
            case Kind::Null:
                fail(s.line, "Object reference is nil");
            default:
                fail(s.line, std::string("'") + (s.kind == Selector::Member ? "." + s.name : "[…]") +
                                 "' on a value of type " + kindName(v.kind()));
            }
        }
        line = e.line;
        if (value) {
            // List members were assigned inside the loop, so what arrives here has to be a
            // property of an object.
            if (!object)
                fail(e.line, "Left side cannot be assigned to");
            if (value->kind() == Kind::List)
                fail(e.line, "A string list cannot be stored in a report object");
            host->setProperty(object, path, *value);
            return {};
        }
        if (object) {
            ScriptValue r = host->getProperty(object, path);
            if (r.kind() == Kind::String)
                checkLength(r.asString().size());
            return r;
        }
        return v;
    }

    // --- built-ins ------------------------------------------------------------------

    // Byte range [from, to) of s widened or narrowed to whole characters.
    static std::size_t backToStart(const std::string& s, std::size_t i)
    {
        // Moves back from inside a character to its first byte. An index at the end of the text
        // stays there.
        while (i > 0 && i < s.size() && isCont(s[i]))
            --i;
        return i;
    }
    static std::size_t forwardToStart(const std::string& s, std::size_t i)
    {
        while (i < s.size() && isCont(s[i]))
            ++i;
        return i;
    }

    // Works on bytes but returns whole characters, narrowing the range at both ends. For 'aéb' (61
    // C3 A9 62), index 2 with count 2 gives 'é', count 1 gives '' and index 3 with count 2 gives
    // 'b'.
    std::string copy(const std::string& s, std::int64_t index, std::int64_t count)
    {
        if (index < 1)
            index = 1;
        if (count <= 0 || index > static_cast<std::int64_t>(s.size()))
            return {};
        std::size_t from = static_cast<std::size_t>(index - 1);
        // Compares count with what is left before adding, because from + count would overflow for
        // INT64_MAX, which Copy passes when the count is omitted.
        std::size_t to =
            count >= static_cast<std::int64_t>(s.size() - from) ? s.size() : from + static_cast<std::size_t>(count);
        from = forwardToStart(s, from);
        to = backToStart(s, to);
        return to > from ? s.substr(from, to - from) : std::string();
    }

    ScriptValue callBuiltin(const BuiltinInfo& bi, const std::string& shownName, const std::vector<ExprPtr>& args,
                            int ln)
    {
        const int n = static_cast<int>(args.size());
        if (n < bi.minArgs || n > bi.maxArgs)
            fail(ln, "Wrong number of arguments for '" + shownName + "'");
        // Arguments are evaluated first, from left to right: a holds the values and refs the
        // variables to write back to. A variable argument also has its present value in a, which
        // Inc, Delete and Insert start from.
        std::vector<ScriptValue> a(args.size());
        std::vector<Ref> refs(args.size(), Ref {nullptr, nullptr});
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (bi.refArgs & (1u << i)) {
                refs[i] = ref(*args[i], ln);
                a[i] = *refs[i].value;
            } else if (args[i]->kind != Expr::Set) {
                a[i] = eval(*args[i]);
            } else if (!(bi.id == Builtin::Format && i == 1) && !(bi.id == Builtin::StringReplace && i == 3)) {
                // Called for its error: a set is refused here unless it is the second argument of
                // Format or the fourth of StringReplace, which are passed on as expressions.
                argValue(*args[i]);
            }
        }
        line = ln;
        auto text = [&](std::size_t i) { return a[i].toText(); };
        auto integer = [&](std::size_t i) { return number(a[i], ln).toInteger(); };
        auto realArg = [&](std::size_t i) { return number(a[i], ln).toReal(); };
        switch (bi.id) {
        case Builtin::Trim:
            return str(rtl::Trim(text(0)));
        case Builtin::TrimLeft:
            return str(rtl::TrimLeft(text(0)));
        case Builtin::TrimRight:
            return str(rtl::TrimRight(text(0)));
        case Builtin::Pos: {
            const std::string sub = text(0), s = text(1);
            step(s.size() / kBytesPerStep);
            return ScriptValue::integer(static_cast<std::int64_t>(rtl::Pos(sub, s)));
        }
        case Builtin::Copy: {
            const std::string s = text(0);
            return str(copy(s, integer(1), n == 3 ? integer(2) : INT64_MAX));
        }
        case Builtin::Delete: {
            std::string s = text(0);
            std::int64_t index = integer(1), count = integer(2);
            if (index >= 1 && count > 0 && index <= static_cast<std::int64_t>(s.size())) {
                // Delete widens its range to whole characters, where Copy narrows it. Deleting one
                // byte at index 3 of 'aéb' moves the start back to the C3 byte and leaves 'ab'.
                // The end is counted from the index asked for, so it can pass the end of the text
                // and is capped.
                std::size_t from = backToStart(s, static_cast<std::size_t>(index - 1));
                std::size_t to = count >= static_cast<std::int64_t>(s.size() - from)
                                     ? s.size()
                                     : static_cast<std::size_t>(index - 1) + static_cast<std::size_t>(count);
                to = forwardToStart(s, std::min(to, s.size()));
                s.erase(from, to - from);
            }
            assignRef(refs[0], str(std::move(s)));
            return {};
        }
        case Builtin::Insert: {
            const std::string sub = text(0);
            std::string s = a[1].toText();
            checkLength(s.size() + sub.size());
            std::int64_t index = integer(2);
            if (index < 1)
                index = 1;
            // An index past the end appends, and one inside a character moves to its start:
            // inserting x at index 2 of 'é' gives 'xé'.
            std::size_t at = index > static_cast<std::int64_t>(s.size())
                                 ? s.size()
                                 : backToStart(s, static_cast<std::size_t>(index - 1));
            s.insert(at, sub);
            assignRef(refs[1], str(std::move(s)));
            return {};
        }
        case Builtin::Length:
            if (a[0].kind() == Kind::List || a[0].kind() == Kind::Object)
                fail(ln, "Length needs a string");
            // Counts bytes, in line with the positions that Copy, Delete and Insert take, so
            // Length('é') is 2.
            return ScriptValue::integer(static_cast<std::int64_t>(text(0).size()));
        case Builtin::IntToStr:
            return str(std::to_string(integer(0)));
        case Builtin::StrToInt:
            return ScriptValue::integer(rtl::StrToInt(text(0)));
        case Builtin::StrToIntDef:
            return ScriptValue::integer(rtl::StrToIntDef(
                text(0), static_cast<std::int32_t>(std::clamp<std::int64_t>(integer(1), INT32_MIN, INT32_MAX))));
        case Builtin::Val: {
            const std::string s = text(0);
            int code = 0;
            // The declared type of the second argument picks the real or the integer reading; a
            // Variant gets the integer one.
            if (refs[1].type->base == VType::Real) {
                double d = 0;
                rtl::Val(s, d, code);
                assignRef(refs[1], ScriptValue::real(d));
            } else {
                std::int64_t v = 0;
                rtl::Val(s, v, code);
                // A number outside the variable's type is reported through the code and not as a
                // range error. Reading '300' into a type of 0 to 255 stores 0 and sets the code to
                // 4, one past the text.
                if (code == 0 && refs[1].type->base == VType::Int && (v < refs[1].type->lo || v > refs[1].type->hi)) {
                    v = 0;
                    code = static_cast<int>(s.size()) + 1;
                }
                assignRef(refs[1], ScriptValue::integer(code == 0 ? v : 0));
            }
            assignRef(refs[2], ScriptValue::integer(code));
            return {};
        }
        case Builtin::FloatToStr:
            return str(rtl::FloatToStr(realArg(0), fs()));
        case Builtin::StrToFloat:
            return real(rtl::StrToFloat(text(0), fs()), ln);
        case Builtin::StrToFloatDef:
            return real(rtl::StrToFloatDef(text(0), realArg(1), fs()), ln);
        case Builtin::FormatFloat: {
            const std::string mask = text(0);
            checkLength(mask.size() * 4 + 64);
            return str(rtl::FormatFloat(mask, realArg(1), fs()));
        }
        case Builtin::Format:
            return format(text(0), *args[1], ln);
        case Builtin::Max:
        case Builtin::Min: {
            const ScriptValue x = number(a[0], ln), y = number(a[1], ln);
            // On a tie the first argument is taken. With one integer and one real the result is a
            // real, so Max(3, 2.5) is 3.0.
            const bool takeX = bi.id == Builtin::Max ? compare(x, y, ln, false) >= 0 : compare(x, y, ln, false) <= 0;
            if (x.kind() == Kind::Integer && y.kind() == Kind::Integer)
                return takeX ? x : y;
            return ScriptValue::real(takeX ? x.asReal() : y.asReal());
        }
        case Builtin::Abs: {
            const ScriptValue x = number(a[0], ln);
            if (x.kind() == Kind::Integer) {
                if (x.asInteger() == INT64_MIN)
                    fail(ln, "Integer overflow");
                return ScriptValue::integer(std::abs(x.asInteger()));
            }
            return ScriptValue::real(std::fabs(x.asReal()));
        }
        case Builtin::Round:
        case Builtin::Trunc: {
            const ScriptValue x = number(a[0], ln);
            if (x.kind() == Kind::Integer)
                return x;
            // nearbyint() follows the rounding mode, by default to the even neighbour: Round(2.5)
            // is 2 and Round(3.5) is 4. Trunc drops the fraction, so -2.7 becomes -2.
            const double d = bi.id == Builtin::Round ? std::nearbyint(x.asReal()) : std::trunc(x.asReal());
            // The bounds are minus and plus 2 to the power of 63. The lower one fits a 64-bit
            // integer and the upper one does not, hence >= and <; the negated form refuses NaN as
            // well.
            if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
                fail(ln, "Integer overflow");
            return ScriptValue::integer(static_cast<std::int64_t>(d));
        }
        case Builtin::UpperCase:
            return str(rtl::UpperCase(text(0)));
        case Builtin::LowerCase:
            return str(rtl::LowerCase(text(0)));
        case Builtin::AnsiUpperCase:
            return str(rtl::AnsiUpperCase(text(0)));
        case Builtin::AnsiLowerCase:
            return str(rtl::AnsiLowerCase(text(0)));
        case Builtin::StringReplace:
            return replace(text(0), text(1), text(2), *args[3], ln);
        case Builtin::QuotedStr: {
            const std::string s = text(0);
            // The longest result has each character doubled, plus the two enclosing quotes.
            checkLength(2 * s.size() + 2);
            return str(rtl::QuotedStr(s));
        }
        case Builtin::Chr: {
            const std::int64_t c = integer(0);
            // Codes are Unicode code points. The surrogate range D800 to DFFF stands for no
            // character and has no valid UTF-8 form.
            if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                fail(ln, "Character code out of range");
            std::string s;
            rtl::AppendUtf8(s, static_cast<char32_t>(c));
            return ScriptValue::string(s);
        }
        case Builtin::Ord: {
            if (a[0].kind() == Kind::Boolean)
                return ScriptValue::integer(a[0].asBoolean() ? 1 : 0);
            if (a[0].kind() == Kind::Integer)
                return a[0];
            const std::string s = text(0);
            if (s.empty())
                fail(ln, "Ord needs one character");
            std::size_t k = 0;
            return ScriptValue::integer(static_cast<std::int64_t>(rtl::DecodeUtf8(s, k)));
        }
        case Builtin::Inc:
        case Builtin::Dec: {
            const ScriptValue x = number(a[0], ln);
            if (x.kind() != Kind::Integer)
                fail(ln, "Inc and Dec need an integer variable");
            const std::int64_t by = n == 2 ? integer(1) : 1;
            std::int64_t r = 0;
            // The sum is checked for 64-bit overflow here, and assignRef() then checks it against
            // the range of the variable's own type.
            if (bi.id == Builtin::Inc ? __builtin_add_overflow(x.asInteger(), by, &r)
                                      : __builtin_sub_overflow(x.asInteger(), by, &r))
                fail(ln, "Integer overflow");
            assignRef(refs[0], ScriptValue::integer(r));
            return {};
        }
        case Builtin::IntToHex: {
            const std::int64_t digits = integer(1);
            if (digits < 0 || digits > 64)
                fail(ln, "IntToHex: digits out of range");
            return str(rtl::IntToHex(integer(0), static_cast<int>(digits)));
        }
        case Builtin::VarToStr:
            if (a[0].kind() == Kind::List || a[0].kind() == Kind::Object)
                fail(ln, "VarToStr needs a value");
            return str(text(0));
        case Builtin::Date:
            return ScriptValue::real(rtl::Date());
        case Builtin::Time:
            return ScriptValue::real(rtl::Time());
        case Builtin::Now:
            return ScriptValue::real(rtl::Now());
        case Builtin::DateToStr:
            return str(rtl::DateToStr(dateArg(realArg(0), ln), fs()));
        case Builtin::TimeToStr:
            return str(rtl::TimeToStr(dateArg(realArg(0), ln), fs()));
        case Builtin::DateTimeToStr:
            return str(rtl::DateTimeToStr(dateArg(realArg(0), ln), fs()));
        case Builtin::FormatDateTime: {
            const std::string f = text(0);
            checkLength(f.size() * 16 + 64);
            return str(rtl::FormatDateTime(f, dateArg(realArg(1), ln), fs()));
        }
        case Builtin::Assigned:
            // Tests for Null and nothing more, so a list variable still counts as assigned after
            // Free until the script sets it to nil.
            return ScriptValue::boolean(!a[0].isNull());
        }
        return {};
    }

    // Accepts the day numbers the date functions can show. The upper bound is excluded, so a time
    // of day on the last date still passes, and the negated test refuses NaN too.
    double dateArg(double d, int ln)
    {
        // Years 1 to 9999.
        if (!(d >= -693593.0 && d < 2958466.0))
            fail(ln, "Invalid date");
        return d;
    }

    std::vector<ScriptValue> setElements(const Expr& set, int ln)
    {
        std::vector<ScriptValue> out;
        // Null stands for an empty set; another value that is not written as a set is an error.
        if (set.kind != Expr::Set) {
            ScriptValue v = eval(set);
            if (v.kind() != Kind::Null)
                fail(ln, "A list of values in [ ] expected");
            return out;
        }
        for (auto& el : set.args)
            out.push_back(argValue(*el));
        return out;
    }

    ScriptValue format(const std::string& f, const Expr& set, int ln)
    {
        std::vector<ScriptValue> vals = setElements(set, ln);
        // Widths and precisions are written out, at most 1000; no '*'.
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (f[i] != '%')
                continue;
            ++i;
            if (i < f.size() && f[i] == '%')
                continue;
            // Checks one specifier after its percent sign. For %10.2f num reaches 10, restarts at
            // the dot, reaches 2, and the loop stops at f. Testing after each digit also keeps num
            // from overflowing on a long row of digits.
            std::size_t num = 0;
            for (; i < f.size(); ++i) {
                const char c = f[i];
                if (c == '*')
                    fail(ln, "Format: '*' is not supported");
                if (c >= '0' && c <= '9') {
                    num = num * 10 + static_cast<std::size_t>(c - '0');
                    if (num > 1000)
                        fail(ln, "Format: width or precision above 1000");
                } else if (c == '.' || c == ':' || c == '-') {
                    num = 0;
                } else {
                    break;
                }
            }
        }
        // A rough bound before formatting, with 1100 bytes for each value, a little over the
        // widest field of 1000. str() checks the true size afterwards.
        checkLength(f.size() + vals.size() * 1100);
        rtl::TVarRecs recs;
        for (const ScriptValue& v : vals) {
            switch (v.kind()) {
            case Kind::Integer:
                recs.emplace_back(static_cast<long long>(v.asInteger()));
                break;
            case Kind::Real:
                recs.emplace_back(v.asReal());
                break;
            case Kind::Boolean:
                recs.emplace_back(v.asBoolean());
                break;
            case Kind::String:
                recs.emplace_back(v.asString());
                break;
            case Kind::Null:
                recs.emplace_back(std::string());
                break;
            default:
                fail(ln, "Format: an object is not a value");
            }
        }
        return str(rtl::Format(f, recs, fs()));
    }

    ScriptValue replace(const std::string& s, const std::string& from, const std::string& to, const Expr& flagsSet,
                        int ln)
    {
        std::int64_t flags = 0;
        // Combines the elements into one number: bit 0 replaces each match and bit 1 ignores case.
        // An empty set replaces the first exact match.
        for (const ScriptValue& v : setElements(flagsSet, ln))
            flags |= number(v, ln).toInteger();
        const bool all = flags & 1, noCase = flags & 2;
        // An empty search text would match at the same place again and again without moving on.
        if (from.empty())
            return ScriptValue::string(s);
        std::string out;
        std::size_t pos = 0;
        for (;;) {
            std::size_t len = from.size();
            // A match that ignores case may differ in length from the search text, so FindNoCase()
            // reports the length through len, which is set anew for each round.
            const std::size_t at = noCase ? rtl::FindNoCase(s, from, pos, &len) : s.find(from, pos);
            if (at == std::string::npos)
                break;
            checkLength(out.size() + (at - pos) + to.size());
            out.append(s, pos, at - pos);
            out += to;
            // The search goes on in s after the match and not in the new text, so replacing a by
            // aa in 'aaa' ends with six letters.
            pos = at + len;
            step(1 + to.size() / kBytesPerStep);
            if (!all)
                break;
        }
        checkLength(out.size() + s.size() - pos);
        out.append(s, pos, std::string::npos);
        return str(std::move(out));
    }

    // --- statements ---------------------------------------------------------------------

    Flow exec(const Stmt& s)
    {
        // Each statement, even an empty one, costs a step here. That also bounds a while loop with
        // an empty body, since its body is still executed.
        line = s.line;
        step();
        guardStack();
        switch (s.kind) {
        case Stmt::Empty:
            return Flow::Normal;
        case Stmt::Block:
            for (auto& st : s.body) {
                Flow f = exec(*st);
                if (f != Flow::Normal)
                    return f;
            }
            return Flow::Normal;
        case Stmt::Assign: {
            ScriptValue v = eval(*s.value);
            // The right side is evaluated before the target and may have called a routine, so line
            // is set again for errors in the assignment.
            line = s.line;
            assign(*s.target, v);
            return Flow::Normal;
        }
        case Stmt::Call:
            eval(*s.value);
            return Flow::Normal;
        case Stmt::If: {
            const bool c = condition(*s.value);
            if (c)
                return exec(*s.body[0]);
            if (s.body.size() > 1)
                return exec(*s.body[1]);
            return Flow::Normal;
        }
        case Stmt::While:
            // Continue needs no case of its own: the inner statements have already stopped, and
            // the loop goes back to its condition.
            while (condition(*s.value)) {
                Flow f = exec(*s.body[0]);
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
            }
            return Flow::Normal;
        case Stmt::Repeat:
            for (;;) {
                Flow f = Flow::Normal;
                for (auto& st : s.body) {
                    f = exec(*st);
                    if (f != Flow::Normal)
                        break;
                }
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
                // The body may hold no statements at all, so the round itself costs a step;
                // without it, an empty repeat until False would not reach the limit.
                step();
                if (condition(*s.value))
                    break;
            }
            return Flow::Normal;
        case Stmt::For: {
            // Both bounds are evaluated once, before the first round, so later changes to the
            // variables in them have no effect. If the range is empty, the loop variable is left
            // untouched.
            const std::int64_t from = number(eval(*s.value), s.line).toInteger();
            const std::int64_t to = number(eval(*s.limit), s.line).toInteger();
            Ref var = ref(*s.target, s.line);
            if (s.down ? from < to : from > to)
                return Flow::Normal;
            // The count is kept in i and copied to the script's variable each round, so the body
            // can change that variable without changing the number of rounds.
            for (std::int64_t i = from;; s.down ? --i : ++i) {
                line = s.line;
                assignRef(var, ScriptValue::integer(i));
                Flow f = exec(*s.body[0]);
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
                // Tested before i moves on, so a loop that ends at the largest integer does not
                // overflow, and the variable keeps the last value used.
                if (i == to)
                    break;
            }
            return Flow::Normal;
        }
        case Stmt::Case: {
            const ScriptValue v = eval(*s.value);
            for (auto& br : s.branches) {
                // Labels are tried in order and the first hit runs, so an earlier branch wins
                // where ranges overlap. Range ends are included; an unordered value passes the
                // first test with 2 but fails the second.
                for (auto& [lo, hi] : br.labels) {
                    const ScriptValue l = eval(*lo);
                    bool hit = false;
                    if (hi) {
                        const ScriptValue h = eval(*hi);
                        hit = compare(v, l, s.line, false) >= 0 && compare(v, h, s.line, false) <= 0;
                    } else {
                        hit = compare(v, l, s.line, true) == 0;
                    }
                    if (hit)
                        return exec(*br.body);
                }
            }
            if (!s.body.empty())
                return exec(*s.body[0]);
            return Flow::Normal;
        }
        case Stmt::Break:
            return Flow::Break;
        case Stmt::Continue:
            return Flow::Continue;
        case Stmt::Exit:
            return Flow::Exit;
        }
        return Flow::Normal;
    }

    bool condition(const Expr& e)
    {
        // Null counts as false. Numbers and text are refused, not converted.
        ScriptValue v = eval(e);
        if (v.kind() != Kind::Boolean && !v.isNull())
            fail(e.line, std::string("Boolean expected but ") + kindName(v.kind()) + " found");
        return v.toBoolean();
    }

    void assign(const Expr& target, const ScriptValue& v)
    {
        switch (target.kind) {
        case Expr::Global:
        case Expr::Local:
            assignRef(ref(target, target.line), v);
            return;
        case Expr::Chain:
            chain(target, &v);
            return;
        case Expr::Name:
            // Nothing can be assigned to a bare name; this only picks the message, telling an
            // unknown name from one that exists.
            if (!routine(target.lname) && !builtins().count(target.lname) && !host->findObject(target.name))
                fail(target.line, "Unknown identifier '" + target.name + "'");
            fail(target.line, "Left side cannot be assigned to");
        default:
            fail(target.line, "Left side cannot be assigned to");
        }
    }

    // --- entry points ----------------------------------------------------------------------

    template <class F> auto guarded(ScriptHost* h, F&& f) -> decltype(f())
    {
        // Puts back the state of the interrupted call on return and on exceptions. A host function
        // may call this script again while it is running, and the outer call has to carry on with
        // its own host, frame and line.
        struct Saved {
            Impl& s;
            ScriptHost* host;
            int depth, line;
            Frame* frame;
            const char* base;
            ~Saved()
            {
                s.host = host;
                s.callDepth = depth;
                s.line = line;
                s.frame = frame;
                s.stackBase = base;
            }
        } saved {*this, host, callDepth, line, frame, stackBase};
        char probe = 0;
        // An inner call keeps the depth and the stack base of the outer one, so the limits cover
        // the whole recursion through the host and do not start again with each entry.
        const bool outermost = host == nullptr;
        host = h;
        if (outermost) {
            callDepth = 0;
            stackBase = &probe;
        }
        frame = nullptr;
        line = 0;
        // Errors leave as ScriptError. One from an inner call passes unchanged and keeps its own
        // line; exceptions from the runtime library or the host get the current line, which is
        // still in place because saved is destroyed after the handlers.
        try {
            return f();
        } catch (const Failure& e) {
            throw ScriptError(name, e.line, e.message);
        } catch (const ScriptError&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw ScriptError(name, line, "Out of memory");
        } catch (const std::exception& e) {
            throw ScriptError(name, line, e.what());
        }
    }

    void resetState()
    {
        // Gives the globals their initial values, drops the lists and starts a new step budget. It
        // does not run the main block, so assignments made there are gone until runMain() is
        // called again.
        globals.clear();
        for (const VType& t : prog.globalTypes)
            globals.push_back(initial(t));
        lists.clear();
        listItems = listBytes = 0;
        steps = 0;
    }
};

Script::Script(std::string_view source, std::string name, ScriptLimits limits) : FImpl(std::make_unique<Impl>())
{
    FImpl->name = std::move(name);
    FImpl->limits = limits;
    try {
        compileProgram(source, FImpl->limits, FImpl->prog);
    } catch (const Failure& e) {
        throw ScriptError(FImpl->name, e.line, e.message);
    } catch (const std::bad_alloc&) {
        throw ScriptError(FImpl->name, 1, "Out of memory");
    }
    // Comes after compiling because the globals are built from the types the compiler found. The
    // main block has not run yet; that is up to the host.
    FImpl->resetState();
}

// Defined here, where Impl is complete, as the unique_ptr needs for destroying it. After a move
// the source holds no Impl, so it may be destroyed or assigned to but not called.
Script::~Script() = default;
Script::Script(Script&&) noexcept = default;
Script& Script::operator=(Script&&) noexcept = default;

const std::string& Script::name() const
{
    return FImpl->name;
}
const ScriptLimits& Script::limits() const
{
    return FImpl->limits;
}

bool Script::hasRoutine(std::string_view name) const
{
    return FImpl->routine(lower(name)) != nullptr;
}

void Script::runMain(ScriptHost& host)
{
    // A script without a main block is valid and does nothing here.
    if (!FImpl->prog.main)
        return;
    FImpl->guarded(&host, [&] {
        FImpl->exec(*FImpl->prog.main);
        return 0;
    });
}

void Script::runEvent(ScriptHost& host, std::string_view procedure, ObjectHandle sender)
{
    FImpl->guarded(&host, [&] {
        const Routine* r = FImpl->routine(lower(procedure));
        if (!r)
            fail(0, "Unknown event procedure '" + std::string(procedure) + "'");
        // An event procedure may leave out Sender. With one parameter it gets the object, or nil
        // when the handle is 0.
        if (r->params.size() > 1)
            fail(r->line, "Event procedure '" + r->name + "' must take no parameter or Sender only");
        std::vector<ScriptValue> args;
        if (r->params.size() == 1) {
            if (r->params[0].byRef)
                fail(r->line, "Sender of '" + r->name + "' cannot be a var parameter");
            args.push_back(sender ? ScriptValue::object(sender) : ScriptValue());
        }
        FImpl->callRoutineWith(*r, args, r->line);
        return 0;
    });
}

ScriptValue Script::call(ScriptHost& host, std::string_view routine, const std::vector<ScriptValue>& args)
{
    return FImpl->guarded(&host, [&] {
        const Routine* r = FImpl->routine(lower(routine));
        if (!r)
            fail(0, "Unknown routine '" + std::string(routine) + "'");
        // Values from the host have no variable behind them, so a routine that writes back through
        // var parameters cannot be served.
        for (auto& p : r->params)
            if (p.byRef)
                fail(r->line, "'" + r->name + "' has var parameters and cannot be called from outside");
        return FImpl->callRoutineWith(*r, args, r->line);
    });
}

ScriptValue Script::evaluate(ScriptHost& host, std::string_view expression)
{
    return FImpl->guarded(&host, [&] {
        // Compiled anew on each call against this script's program, so the expression can use its
        // globals and routines. There is no current frame, so it has no local variables to refer
        // to.
        ExprPtr e = compileExpression(expression, FImpl->limits, FImpl->prog);
        return FImpl->eval(*e);
    });
}

void Script::reset()
{
    FImpl->resetState();
}

std::optional<ScriptValue> Script::global(std::string_view name) const
{
    // Finds a global without regard to case and returns a copy of its value, or nothing when the
    // script declares no such name.
    auto it = FImpl->prog.globalIndex.find(lower(name));
    if (it == FImpl->prog.globalIndex.end())
        return std::nullopt;
    return FImpl->globals[static_cast<std::size_t>(it->second)];
}

std::optional<std::string> Script::listText(ListRef list) const
{
    // Lets the host read a list it got as a result or from a global. An id that was freed or dates
    // from before a reset gives nothing, where a script would get an error.
    auto it = FImpl->lists.find(list.id);
    if (it == FImpl->lists.end())
        return std::nullopt;
    return it->second.list->Text();
}

}  // namespace report::script
