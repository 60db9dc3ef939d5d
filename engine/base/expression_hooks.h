// What the metadata definitions and the cursor need of the expression engine's
// expression objects, as narrow interfaces.  The expression engine implements them
// and registers its services at start-up; until then no default value is a
// computed default and no filter can be parsed.
#pragma once

#include "engine/base/containers.h"

#include <memory>
#include <string_view>

namespace engine {

class TDIZVariant;
class TDIZCursor;
class TDIZAO;  // a query operator of the SQL engine

// The parsed form of a computed column default (a function such as the
// current date); the storage engine evaluates it when it fills defaults.
class TDIZDefaultValueExpression {
public:
    virtual ~TDIZDefaultValueExpression() = default;
    // The default's current value.
    virtual void GetValue(TDIZVariant& result) = 0;
};

// A filter condition bound to a cursor: the cursor's parsed filter text, or
// the condition the SQL engine sets on a cursor of a statement.  A table
// search uses it as one of its scan expressions.
class TDIZFilterExpression : public TDIZScanExpression {
public:
    // Binds the expression to the cursor whose records it tests, and for a
    // correlated condition to the outer query's operator and cursor (either
    // may be null).
    virtual void AssignCursor(TDIZCursor* cursor, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) = 0;
};

class TDIZExpressionServices {
public:
    virtual ~TDIZExpressionServices() = default;

    // The one default-value test: true only when the value is a non-null,
    // non-empty string whose text parses as a default-value expression that
    // refers to no field, has a value, and whose value as text differs from
    // the text itself (a computed default, not a constant).
    virtual bool IsComputedDefaultValue(const TDIZVariant& defaultValue) = 0;

    // The text parsed as a default-value expression; null when it is none.
    virtual std::unique_ptr<TDIZDefaultValueExpression> ParseForDefaultValueExpression(std::string_view text) = 0;
};

// The registered services, or null.  Not owned; the expression engine's start-up
// registers them and its shut-down sets null again.
void SetExpressionServices(TDIZExpressionServices* services);
TDIZExpressionServices* ExpressionServices();

}  // namespace engine
