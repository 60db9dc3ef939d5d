/*
 * Splits report texts into literals and expressions, and turns values into display text. parseText
 * cuts the text at brackets and hands each inside to parseExpr, which knows a few keywords and
 * leaves field references to parseFieldRef. On the value side, formatValue and isZeroValue share
 * numericOf, so both agree on what counts as a number. Expressions are classified here, not
 * evaluated.
 */
#include "platform/report/text_expr.h"

#include "platform/rtl/format.h"
#include "platform/rtl/variant_text.h"

#include <algorithm>
#include <cctype>

namespace report {

namespace {

// The casts to unsigned char matter: isspace is undefined for negative values, which UTF-8 bytes
// can give where char is signed.
std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

bool isIdent(const std::string& s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

// Sets the outputs only on success. <DBPos."Total"> loses its angle brackets, the dot is found at
// 5 in 13 characters, and the field is the 13 - 5 - 3 = 5 characters from position 7: Total.
bool parseFieldRef(const std::string& textIn, std::string& dataSet, std::string& field)
{
    std::string t = trim(textIn);
    if (t.size() >= 2 && t.front() == '<' && t.back() == '>')
        t = trim(t.substr(1, t.size() - 2));
    size_t dot = t.find(".\"");
    // The length check refuses a lone opening quote as in DB." where the subtraction below would
    // wrap around.
    if (dot == std::string::npos || t.size() < dot + 3 || t.back() != '"')
        return false;
    std::string ds = trim(t.substr(0, dot));
    std::string f = t.substr(dot + 2, t.size() - dot - 3);
    // A quote left inside the field means more than one reference, as in A."x" + B."y", which is
    // refused.
    if (!isIdent(ds) || f.empty() || f.find('"') != std::string::npos)
        return false;
    dataSet = ds;
    field = f;
    return true;
}

TextExpr parseExpr(const std::string& textIn)
{
    std::string t = trim(textIn);
    std::string u = upper(t);
    TextExpr e;
    if (u == "PAGE#" || u == "PAGE") {
        e.kind = TextExpr::Kind::PageNo;
        return e;
    }
    if (u == "DATE") {
        e.kind = TextExpr::Kind::Date;
        return e;
    }
    if (u == "TIME") {
        e.kind = TextExpr::Kind::Time;
        return e;
    }
    if (u.rfind("SUM", 0) == 0) {
        // Cut from the original text, not the upper-case copy, so that dataset and field keep
        // their spelling.
        std::string rest = trim(t.substr(3));
        if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')') {
            if (parseFieldRef(rest.substr(1, rest.size() - 2), e.dataSet, e.field)) {
                e.kind = TextExpr::Kind::Sum;
                return e;
            }
        }
        throw EExpressionError("Expression [" + t + "]: SUM needs one field, as SUM(<Dataset.\"Field\">)");
    }
    if (parseFieldRef(t, e.dataSet, e.field)) {
        e.kind = TextExpr::Kind::Field;
        return e;
    }
    throw EExpressionError("Expression [" + t + "]: unknown");
}

// Empty text gives no parts, and empty literals are not stored. Errors from parseExpr pass through
// to the caller.
std::vector<TextPart> parseText(const std::string& text)
{
    std::vector<TextPart> parts;
    std::string literal;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '[') {
            // The matching "]": quotes inside a field name may hold brackets.
            size_t j = i + 1;
            bool inQuote = false;
            while (j < text.size() && (inQuote || text[j] != ']')) {
                if (text[j] == '"')
                    inQuote = !inQuote;
                ++j;
            }
            // No closing bracket, or a quote left open before it: the rest, with its "[", becomes
            // literal text and is stored after the loop.
            if (j >= text.size()) {
                literal.append(text, i, std::string::npos);
                break;
            }
            if (!literal.empty()) {
                parts.push_back(TextPart {false, literal, {}});
                literal.clear();
            }
            TextPart p;
            p.isExpr = true;
            p.expr = parseExpr(text.substr(i + 1, j - i - 1));
            parts.push_back(std::move(p));
            i = j + 1;
            continue;
        }
        literal += c;
        ++i;
    }
    if (!literal.empty())
        parts.push_back(TextPart {false, literal, {}});
    return parts;
}

namespace {

bool numericOf(const rtl::Variant& v, double& out)
{
    if (v.IsEmpty() || v.IsNull())
        return false;
    if (v.VType() == rtl::varBoolean)
        return false;
    // Dates are kept out, so a numeric display format leaves them as text instead of printing
    // their day number.
    if (rtl::VarIsNumeric(v) && v.VType() != rtl::varDate) {
        out = v.ToDouble();
        return true;
    }
    if (rtl::VarIsStr(v)) {
        std::string s = trim(rtl::VarToStr(v));
        if (s.empty())
            return false;
        return rtl::text::TryStrToFloat(s, out);
    }
    return false;
}

}  // namespace

std::string formatValue(const rtl::Variant& value, const std::string& displayFormat)
{
    if (displayFormat.empty()) {
        if (value.VType() == rtl::varDate) {
            double d = value.RawDouble();
            // The fraction of a date value is its time of day: 45000.0 shows the date alone,
            // 45000.5 date and time.
            return d == static_cast<double>(static_cast<int64_t>(d)) ? rtl::text::DateToStr(d)
                                                                     : rtl::text::DateTimeToStr(d);
        }
        return rtl::VarToStr(value);
    }
    double d = 0;
    if (!numericOf(value, d))
        return rtl::VarToStr(value);
    try {
        return rtl::Format(displayFormat, {d});
    } catch (const rtl::Exception& e) {
        // Raised again as EExpressionError so that the message names the display format that was
        // refused.
        throw EExpressionError("Display format " + displayFormat + ": " + e.Message());
    }
}

// Empty, null, Boolean, date and non-numeric values are not zero, since numericOf refuses them.
bool isZeroValue(const rtl::Variant& value)
{
    double d = 0;
    return numericOf(value, d) && d == 0;
}

}  // namespace report
