// Inside the script interpreter: the syntax tree the parser builds and the
// interpreter walks.  Not for use outside platform/report/script.
#pragma once

#include "platform/report/script/script.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace report::script::detail {

// Raised inside the interpreter; the public entry points turn it into
// ScriptError with the script's name.
struct Failure {
    int line;
    std::string message;
};
[[noreturn]] inline void fail(int line, std::string message)
{
    throw Failure {line, std::move(message)};
}

// A declared type.  Integer types carry their range.
struct VType {
    enum Base { Variant, Int, Real, Str, Bool, List, Obj } base = Variant;
    std::int64_t lo = 0, hi = 0;
    std::string name = "Variant";
};

enum class Op {
    // unary
    Neg,
    Pos,
    Not,
    // binary
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    And,
    Or,
    Xor,
    Shl,
    Shr,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Selector {
    enum Kind { Member, Index, Call } kind;
    std::string name;  // Member: as written
    std::string lname;  // Member: lower case
    std::vector<ExprPtr> args;  // Index, Call
    int line = 0;
};

struct Expr {
    // Longest path to a leaf; the parser keeps it small, so walking and
    // freeing the tree never recurse deeply.
    int depth = 1;
    enum Kind {
        Literal,  // value
        Global,  // slot
        Local,  // slot
        Name,  // unresolved name: routine, built-in, host constant, function or object
        Call,  // name(args): routine, built-in, cast or host function
        Data,  // <dataset."field">: name = dataset, field
        Unary,  // op, a
        Binary,  // op, a, b
        Chain,  // a followed by selectors
        Set,  // [a, b, …] (only as an argument of Format and StringReplace)
    } kind;
    int line = 0;
    ScriptValue value;
    int slot = -1;
    VType type;  // Global, Local: the declared type
    std::string name, lname, field;
    Op op = Op::Add;
    ExprPtr a, b;
    std::vector<ExprPtr> args;
    std::vector<Selector> selectors;
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;

struct CaseBranch {
    std::vector<std::pair<ExprPtr, ExprPtr>> labels;  // value, or range lo..hi (second set)
    StmtPtr body;
};

struct Stmt {
    enum Kind { Empty, Block, Assign, Call, If, For, While, Repeat, Case, Break, Continue, Exit } kind;
    int line = 0;
    ExprPtr target, value,
        limit;  // Assign: target := value; For: target := value to limit; If/While/Repeat: value = condition
    bool down = false;  // For downto
    std::vector<StmtPtr> body;  // Block, Repeat; If: [then, else]; For/While: [body]; Case: [else block]
    std::vector<CaseBranch> branches;
};

struct Param {
    std::string name, lname;
    VType type;
    bool byRef = false;
};

struct Routine {
    std::string name, lname;
    int line = 0;
    bool isFunction = false;
    bool defined = false;
    std::vector<Param> params;
    VType resultType;
    std::vector<VType> localTypes;  // params, then Result (functions), then local variables
    int resultSlot = -1;
    StmtPtr body;
};

// Everything the compiler produces; the interpreter's state lives beside it.
struct Program {
    std::vector<std::string> globalNames;
    std::vector<VType> globalTypes;
    std::unordered_map<std::string, int> globalIndex;  // lower-case name → slot
    std::unordered_map<std::string, ScriptValue> consts;  // lower-case name → value
    std::vector<std::unique_ptr<Routine>> routines;
    std::unordered_map<std::string, int> routineIndex;  // lower-case name → routine
    StmtPtr main;
};

// Compiles a whole script into program (raises Failure).
void compileProgram(std::string_view source, const ScriptLimits& limits, Program& program);
// Compiles one expression against the program's globals and constants.
ExprPtr compileExpression(std::string_view source, const ScriptLimits& limits, const Program& program);

// Type of a name in a declaration: "Integer", "TStringList", …; nullopt when unknown.
std::optional<VType> typeByName(std::string_view name);

std::string lower(std::string_view s);

// A number written as text (blanks around, a sign, '.' or ',' as the
// decimal point, an exponent); integers stay integers.  False when the text
// is no number.
bool textToNumber(std::string_view text, ScriptValue& out);

}  // namespace report::script::detail
