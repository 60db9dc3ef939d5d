// ScriptValue: the values of the template scripts and their variant
// conversions.
#include "platform/report/script/script.h"

#include "platform/report/script/script_internal.h"

#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <cmath>
#include <limits>

namespace report::script {

namespace {

// The names go into exception messages. The list kind reads "TStringList", the same word asList
// passes as the wanted kind, and the final "?" is reached only by a value outside the enumerators.
const char* kindName(ScriptValue::Kind k)
{
    switch (k) {
    case ScriptValue::Kind::Null:
        return "Null";
    case ScriptValue::Kind::Boolean:
        return "Boolean";
    case ScriptValue::Kind::Integer:
        return "Integer";
    case ScriptValue::Kind::Real:
        return "Real";
    case ScriptValue::Kind::String:
        return "String";
    case ScriptValue::Kind::Object:
        return "Object";
    case ScriptValue::Kind::List:
        return "TStringList";
    }
    return "?";
}

// The strict as... accessors end here with std::logic_error, since asking for the wrong kind is a
// caller's mistake. The to... conversions raise ScriptValueError through noConversion instead.
[[noreturn]] void wrongKind(ScriptValue::Kind have, const char* want)
{
    throw std::logic_error(std::string("script value is ") + kindName(have) + ", not " + want);
}

[[noreturn]] void noConversion(const ScriptValue& v, const char* to)
{
    throw ScriptValueError("Could not convert " + describe(v) + " to " + to);
}

}  // namespace

namespace detail {

// A number in text: blanks around, a sign, digits with '.' or ',' as the
// decimal point, an exponent.  Integers stay integers.
bool textToNumber(std::string_view text, ScriptValue& out)
{
    // out is written only on success; blank text counts as no number and returns false.
    std::string t = rtl::Trim(text);
    if (t.empty())
        return false;
    int64_t i = 0;
    // The search for '$', 'x' and 'X' keeps hexadecimal notations from being taken as integers;
    // such text goes on to the float parse below.
    if (rtl::TryStrToInt64(t, i) && t.find_first_of("$xX") == std::string::npos) {
        out = ScriptValue::integer(i);
        return true;
    }
    // Both decimal signs end up as a point, so "2,5" and "2.5" give 2.5. A comma is not a
    // thousands separator: "1,234" reads as 1.234.
    for (char& c : t)
        if (c == ',')
            c = '.';
    // The separator must match the point the loop above has put in.
    rtl::TFormatSettings fs = rtl::GermanFormatSettings();
    fs.DecimalSeparator = '.';
    double d = 0;
    if (!rtl::TryStrToFloat(t, d, fs) || !std::isfinite(d))
        return false;
    out = ScriptValue::real(d);
    return true;
}

}  // namespace detail

// The number given to std::get is the position of the alternative in FValue. The kind check before
// it makes a mismatch fail with a message naming both kinds.
bool ScriptValue::asBoolean() const
{
    if (kind() != Kind::Boolean)
        wrongKind(kind(), "Boolean");
    return std::get<1>(FValue);
}
std::int64_t ScriptValue::asInteger() const
{
    if (kind() != Kind::Integer)
        wrongKind(kind(), "Integer");
    return std::get<2>(FValue);
}
// Accepts an Integer as well as a Real. toReal relies on this, because textToNumber turns "42"
// into an Integer.
double ScriptValue::asReal() const
{
    if (kind() == Kind::Integer)
        return static_cast<double>(std::get<2>(FValue));
    if (kind() != Kind::Real)
        wrongKind(kind(), "Real");
    return std::get<3>(FValue);
}
// The reference points into this value, so it must not be used after the value is destroyed or
// assigned anew.
const std::string& ScriptValue::asString() const
{
    if (kind() != Kind::String)
        wrongKind(kind(), "String");
    return std::get<4>(FValue);
}
ObjectHandle ScriptValue::asObject() const
{
    if (kind() != Kind::Object)
        wrongKind(kind(), "Object");
    return std::get<5>(FValue);
}
ListRef ScriptValue::asList() const
{
    if (kind() != Kind::List)
        wrongKind(kind(), "TStringList");
    return std::get<6>(FValue);
}

// Null counts as 0 and True as -1, as in variants. Strings go through textToNumber, while objects
// and lists have no numeric form and throw.
std::int64_t ScriptValue::toInteger() const
{
    switch (kind()) {
    case Kind::Null:
        return 0;
    case Kind::Boolean:
        return asBoolean() ? -1 : 0;
    case Kind::Integer:
        return asInteger();
    case Kind::Real: {
        // Variants round to the nearest integer, halves to even.
        double d = std::nearbyint(std::get<3>(FValue));
        // The upper bound is 2^63, which no longer fits an int64_t, so it is excluded; casting it
        // would be undefined. NaN fails both comparisons and therefore throws too.
        if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            noConversion(*this, "Integer");
        return static_cast<int64_t>(d);
    }
    case Kind::String: {
        ScriptValue n;
        if (!detail::textToNumber(asString(), n))
            noConversion(*this, "Integer");
        // Recurses once at most, as n is an Integer or a Real here: "2,5" becomes 2.5 and then 2.
        return n.toInteger();
    }
    default:
        noConversion(*this, "Integer");
    }
}

double ScriptValue::toReal() const
{
    switch (kind()) {
    case Kind::Null:
        return 0;
    case Kind::Boolean:
        return asBoolean() ? -1 : 0;
    case Kind::Integer:
        return static_cast<double>(asInteger());
    case Kind::Real:
        return std::get<3>(FValue);
    case Kind::String: {
        ScriptValue n;
        if (!detail::textToNumber(asString(), n))
            noConversion(*this, "Real");
        return n.asReal();
    }
    default:
        noConversion(*this, "Real");
    }
}

// The words True and False are tried before numbers, in any case of letters. Other text must be a
// number, where 0 is false and the rest true. An empty string throws, unlike Null, which is false.
bool ScriptValue::toBoolean() const
{
    switch (kind()) {
    case Kind::Null:
        return false;
    case Kind::Boolean:
        return asBoolean();
    case Kind::Integer:
        return asInteger() != 0;
    case Kind::Real:
        return std::get<3>(FValue) != 0;
    case Kind::String: {
        const std::string& s = asString();
        if (rtl::SameText(s, "True"))
            return true;
        if (rtl::SameText(s, "False"))
            return false;
        ScriptValue n;
        if (!detail::textToNumber(s, n))
            noConversion(*this, "Boolean");
        return n.toReal() != 0;
    }
    default:
        noConversion(*this, "Boolean");
    }
}

// Reals use the default format settings, so the decimal sign depends on them. Objects and lists
// have no text form and throw; describe covers them for messages.
std::string ScriptValue::toText() const
{
    switch (kind()) {
    case Kind::Null:
        return {};
    case Kind::Boolean:
        return asBoolean() ? "True" : "False";
    case Kind::Integer:
        return rtl::IntToStr(static_cast<long long>(asInteger()));
    case Kind::Real: {
        return rtl::FloatToStr(std::get<3>(FValue), rtl::DefaultFormatSettings());
    }
    case Kind::String:
        return asString();
    default:
        noConversion(*this, "String");
    }
}

// Meant for messages: it handles objects and lists by their number and writes reals with a point
// whatever the default settings are. Strings over 60 bytes are shortened and marked with an
// ellipsis.
std::string describe(const ScriptValue& v)
{
    switch (v.kind()) {
    case ScriptValue::Kind::Null:
        return "Null";
    case ScriptValue::Kind::Boolean:
        return v.asBoolean() ? "True" : "False";
    case ScriptValue::Kind::Integer:
        return std::to_string(v.asInteger());
    case ScriptValue::Kind::Real: {
        rtl::TFormatSettings fs = rtl::GermanFormatSettings();
        fs.DecimalSeparator = '.';
        return rtl::FloatToStr(v.asReal(), fs);
    }
    case ScriptValue::Kind::String: {
        const std::string& s = v.asString();
        std::string shown = s.size() > 60 ? rtl::Utf8Truncate(s, 60) + "…" : s;
        return rtl::QuotedStr(shown);
    }
    case ScriptValue::Kind::Object:
        return "#object " + std::to_string(v.asObject());
    case ScriptValue::Kind::List:
        return "#list " + std::to_string(v.asList().id);
    }
    return "?";
}

ScriptHost::~ScriptHost() = default;

// By default a host knows no constants and no functions. hasFunction and callFunction belong
// together: a host that announces a name must also override the call, or it ends in the exception
// below.
std::optional<ScriptValue> ScriptHost::constant(std::string_view)
{
    return std::nullopt;
}

bool ScriptHost::hasFunction(std::string_view)
{
    return false;
}

ScriptValue ScriptHost::callFunction(std::string_view name, const std::vector<ScriptValue>&)
{
    throw ScriptValueError("Unknown function '" + std::string(name) + "'");
}

namespace {
std::string errorText(const std::string& scriptName, int line, const std::string& detail)
{
    std::string s = "Script ";
    if (!scriptName.empty())
        s += scriptName + " ";
    s += "line " + std::to_string(line) + ": " + detail;
    return s;
}
}  // namespace

// what() carries the composed text, while FLine and FDetail keep the parts, so a handler need not
// take the message apart.
ScriptError::ScriptError(const std::string& scriptName, int line, const std::string& detail)
    : std::runtime_error(errorText(scriptName, line, detail)), FLine(line), FDetail(detail)
{
}

}  // namespace report::script
