// Texts of report objects: literal text mixed with [expressions].
//
// An expression between "[" and "]" is one of
//   Dataset."Field"  or  <Dataset."Field">   the field's display text
//   Page#  Page                               the number of the page
//   Date  Time                                now, short date / long time
//   SUM(<Dataset."Field">)                    the running sum of the field
//                                             over the master rows placed so far
// Anything else is an error.  A display format ("%2.2n", "%g%%") applies
// to every numeric value of the text and goes through the runtime's Format
// in the application's locale (1234.5 gives "1.234,50").
#pragma once

#include "platform/rtl/exceptions.h"
#include "platform/rtl/variant.h"

#include <string>
#include <vector>

namespace report {

class EExpressionError : public rtl::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EExpressionError"; }
};

struct TextExpr {
    enum class Kind { Field, PageNo, Date, Time, Sum };
    Kind kind = Kind::Field;
    std::string dataSet, field;  // Field and Sum
};

struct TextPart {
    bool isExpr = false;
    std::string literal;
    TextExpr expr;
};

// Splits a text into literal parts and expressions; raises EExpressionError
// "Expression [x]: reason" for an expression it does not know.
std::vector<TextPart> parseText(const std::string& text);

// Parses one expression (without the brackets).
TextExpr parseExpr(const std::string& text);

// A field reference Dataset."Field" (optionally in angle brackets) as the
// scripts and texts write it; false when the text is none.
bool parseFieldRef(const std::string& text, std::string& dataSet, std::string& field);

// The text of a value under a display format: numbers (and numeric text)
// formatted with it, other values as their text; an empty format gives the
// value's plain text.  A format the runtime refuses raises EExpressionError.
std::string formatValue(const rtl::Variant& value, const std::string& displayFormat);

// True when the value is a number (or a text that holds one) and is 0.
bool isZeroValue(const rtl::Variant& value);

}  // namespace report
