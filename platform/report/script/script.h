// The script interpreter of the report templates.
//
// A template carries its event handlers as a small Pascal-like program (the
// template's script language "PascalScript"): global variables, procedures
// called by the report engine with the object that fires the event as
// `Sender`, helper functions with `Result`, and an optional main block
// `begin … end.` that the engine runs once per report run.  The language
// ("template language v1"):
//
//   declarations  var (global and local, typed), const, procedure, function;
//                 parameters by value or `var`; types Integer, Int64,
//                 Cardinal, Byte, Word, Smallint, Double, Extended, Real,
//                 Single, Currency, String, Char, Boolean, Variant,
//                 TStringList and any class name (an object reference)
//   statements    :=, procedure calls, begin … end, if … then … else,
//                 for … to/downto … do, while … do, repeat … until, case of
//                 (ordinal and string labels), break, continue, exit,
//                 with is not supported
//   expressions   integer and real literals, 'text' with doubled quotes,
//                 #13#10 character codes, True/False/Null, + - * / div mod,
//                 and or xor not shl shr (Pascal precedence, and/or short
//                 circuit), = <> < <= > >= on numbers, strings and Booleans;
//                 <Dataset."Field"> and <Page#> data reads; Object.Prop.Sub
//                 reads and writes on named report objects; s[i] reads the
//                 character at byte i; TSomeClass(x) casts an object;
//                 Integer(x), String(x), … convert; [a, b] only as the
//                 argument list of Format and the flags of StringReplace
//   built-ins     Trim TrimLeft TrimRight Pos Copy Delete Insert Length
//                 IntToStr StrToInt StrToIntDef Val FloatToStr StrToFloat
//                 StrToFloatDef FormatFloat Format Max Min Abs Round Trunc
//                 UpperCase LowerCase AnsiUpperCase AnsiLowerCase
//                 StringReplace QuotedStr Chr Ord Inc Dec IntToHex
//                 VarToStr Date Time Now DateToStr TimeToStr DateTimeToStr
//                 FormatDateTime Assigned; constants rfReplaceAll,
//                 rfIgnoreCase, MaxInt
//   classes       TStringList: Create, Free, Add, Clear, Delete, IndexOf,
//                 Count, Text, CommaText, Strings[i] (default), Names[i],
//                 Values[name], Sorted
//
// Numbers format with the process-wide settings (German in the program):
// FloatToStr, Format, StrToFloat.
//
// Strings are UTF-8; Length, Pos, Copy and Delete count bytes, as the
// runtime does, and Copy/Delete never leave half a character.  Integers are
// 64-bit and an overflow is an error, never a wrap.  Null (an empty data
// value) reads as '' next to a string, 0 next to a number and False next to
// a Boolean.
//
// The interpreter is a sandbox: templates come from the user's report
// folder and from the path stored in the company record, so their scripts
// are outside input.  A script reaches nothing but its own values, string
// lists and what the host (the report engine) offers through ScriptHost:
// no files, processes, network, settings or database writes.  Steps,
// call depth, string length and string-list size are limited
// (ScriptLimits); each limit, like every other failure, ends the call with
// ScriptError "Script <name> line <n>: <message>".  The interpreter's own
// recursion is held to about 1 MiB of the calling thread's stack (3 MiB
// under AddressSanitizer).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace report::script {

// A report object (page, band, text, picture, line, the "Engine") as the
// host numbers it.  0 is never a valid handle.
using ObjectHandle = std::uint64_t;

// A string list created by the script; the number is the interpreter's own
// and means nothing to the host.
struct ListRef {
    std::uint32_t id = 0;
    bool operator==(const ListRef&) const = default;
};

class ScriptValue {
public:
    enum class Kind { Null, Boolean, Integer, Real, String, Object, List };

    ScriptValue() = default;  // Null
    static ScriptValue boolean(bool v) { return ScriptValue(Storage(std::in_place_index<1>, v)); }
    static ScriptValue integer(std::int64_t v) { return ScriptValue(Storage(std::in_place_index<2>, v)); }
    static ScriptValue real(double v) { return ScriptValue(Storage(std::in_place_index<3>, v)); }
    static ScriptValue string(std::string v) { return ScriptValue(Storage(std::in_place_index<4>, std::move(v))); }
    static ScriptValue object(ObjectHandle v) { return ScriptValue(Storage(std::in_place_index<5>, v)); }
    static ScriptValue list(ListRef v) { return ScriptValue(Storage(std::in_place_index<6>, v)); }

    Kind kind() const { return static_cast<Kind>(FValue.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Real; }

    // Exact accessors: the value must be of that kind (else std::logic_error).
    bool asBoolean() const;
    std::int64_t asInteger() const;
    double asReal() const;  // also takes an Integer
    const std::string& asString() const;
    ObjectHandle asObject() const;
    ListRef asList() const;

    // Conversions as the language applies them to variants; they raise
    // ScriptValueError when the value cannot be taken as that type
    // ("Could not convert 'abc' to Integer").  Null gives 0, 0.0, '' and
    // False.  Strings convert to numbers with '.' or ',' as the decimal
    // point, Booleans to -1/0 and 'True'/'False'.
    std::int64_t toInteger() const;
    double toReal() const;
    bool toBoolean() const;
    std::string toText() const;  // reals as FloatToStr with the process-wide settings

    // Same kind and value (reals bitwise equal); for tests.
    bool operator==(const ScriptValue& other) const { return FValue == other.FValue; }

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, ObjectHandle, ListRef>;
    explicit ScriptValue(Storage v) : FValue(std::move(v)) {}
    Storage FValue;
};

// Printable form for test messages: Null, True, 12, 1.5, 'text', #object 3.
std::string describe(const ScriptValue& value);

// A value that does not convert; the interpreter reports it with the line.
class ScriptValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one error type of the interpreter: syntax errors, run-time errors,
// exhausted limits and errors the host raised while serving the script.
class ScriptError : public std::runtime_error {
public:
    ScriptError(const std::string& scriptName, int line, const std::string& detail);
    int line() const { return FLine; }
    // The message without "Script <name> line <n>: ".
    const std::string& detail() const { return FDetail; }

private:
    int FLine;
    std::string FDetail;
};

struct ScriptLimits {
    std::uint64_t maxSteps = 10'000'000;  // statements and loop rounds in one run (until reset())
    int maxCallDepth = 100;  // nested procedure and function calls
    std::size_t maxStringBytes = 1 << 20;  // length of any one string value
    std::size_t maxListItems = 100'000;  // items in all live string lists together
    std::size_t maxListBytes = 16u << 20;  // bytes in all live string lists together
    std::size_t maxLists = 10'000;  // string lists alive at once
    std::size_t maxSourceBytes = 256u << 10;  // size of the script text
    int maxNesting = 200;  // nesting of statements, and depth of an expression, in the source
};

// What the report engine offers the script.  Names reach the host as the
// script wrote them; the host compares them ignoring case.  Any exception
// the host throws (preferably ScriptValueError or std::runtime_error) ends
// the script call as ScriptError with the host's message and the line.
class ScriptHost {
public:
    virtual ~ScriptHost();

    // The report object of that name ("MasterData1", "Page1", "Engine"),
    // 0 when the report has none.  Called for names that are not variables,
    // constants or routines of the script.
    virtual ObjectHandle findObject(std::string_view name) = 0;

    // Reads and writes a property by its dotted path below the object:
    // "Visible", "Left", "Text", "Font.Name", "CurY".  Positions and sizes
    // are report units (Real).
    virtual ScriptValue getProperty(ObjectHandle object, std::string_view path) = 0;
    virtual void setProperty(ObjectHandle object, std::string_view path, const ScriptValue& value) = 0;

    // Named constants of the report (haLeft, haCenter, haRight, clRed, …);
    // nullopt when unknown.  Asked after the script's own names.
    virtual std::optional<ScriptValue> constant(std::string_view name);

    // A data read: <DBVar."Adresse"> gives ("DBVar", "Adresse");
    // <Page#> gives ("", "Page#").
    virtual ScriptValue readData(std::string_view dataset, std::string_view field) = 0;

    // Functions the application registers with the report (setPage).
    // Asked after the script's own routines and the built-ins.
    virtual bool hasFunction(std::string_view name);
    virtual ScriptValue callFunction(std::string_view name, const std::vector<ScriptValue>& args);
};

class Script {
public:
    // Compiles the script; raises ScriptError on a syntax error.  The name
    // is the one the messages show (the template's file name).
    explicit Script(std::string_view source, std::string name = {}, ScriptLimits limits = {});
    ~Script();
    Script(Script&&) noexcept;
    Script& operator=(Script&&) noexcept;

    const std::string& name() const;
    const ScriptLimits& limits() const;

    // Does the script declare a procedure or function of that name?
    bool hasRoutine(std::string_view name) const;

    // Runs the main block `begin … end.`, if there is one.  Call once at the
    // start of a report run, after reset().
    void runMain(ScriptHost& host);

    // Calls an event procedure: one parameter (Sender) gets `sender`, a
    // procedure without parameters is called without it.
    void runEvent(ScriptHost& host, std::string_view procedure, ObjectHandle sender);

    // Calls any routine of the script with arguments; the result of a
    // function, Null for a procedure.
    ScriptValue call(ScriptHost& host, std::string_view routine, const std::vector<ScriptValue>& args);

    // Evaluates one expression of the language against the globals
    // ("<DBVar.""ifBrutto""> and (<Page#> = 1)").
    ScriptValue evaluate(ScriptHost& host, std::string_view expression);

    // Global variables back to their initial values, every string list
    // freed and the step count back to 0: the state right after compiling,
    // for the next report run.  Globals, lists and the steps taken
    // otherwise live from call to call, so one run of a report, however
    // many events it fires, ends after ScriptLimits::maxSteps.
    void reset();

    // The current value of a global variable (nullopt when there is none);
    // for the host's diagnostics and for tests.
    std::optional<ScriptValue> global(std::string_view name) const;

    // Text of a string list value (for tests and the host's diagnostics).
    std::optional<std::string> listText(ListRef list) const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

}  // namespace report::script
