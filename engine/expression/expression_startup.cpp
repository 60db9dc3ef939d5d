/*
 * Makes the SQL expression parser available to the metadata layer through the
 * TDIZExpressionServices interface. Registration happens in two stages: the built-in functions at
 * once, the services pointer only when the module's start step runs, and its stop step sets the
 * pointer back to null. A parsed default value owns its expression and evaluates it on each
 * GetValue call.
 */
#include "engine/expression/expression_startup.h"

#include "engine/base/engine_modules.h"
#include "engine/base/expression_hooks.h"
#include "engine/base/typed_value.h"
#include "engine/expression/expression.h"
#include "engine/expression/expression_functions.h"
#include "engine/expression/function_productions.h"

namespace engine {

namespace {

class TSqlDefaultValueExpression : public TDIZDefaultValueExpression {
public:
    explicit TSqlDefaultValueExpression(std::unique_ptr<TDIZExpression> expression) : FExpression(std::move(expression))
    {
    }
    void GetValue(TDIZVariant& result) override
    {
        TDIZVariant* value = FExpression->GetValue(true);
        // No value from the expression counts as null for the column.
        if (value == nullptr)
            result.Clear();
        else
            result.Assign(*value, true);
    }

private:
    std::unique_ptr<TDIZExpression> FExpression;
};

class TSqlExpressionServices : public TDIZExpressionServices {
public:
    bool IsComputedDefaultValue(const TDIZVariant& defaultValue) override
    {
        // The qualifier is needed: the bare name would find this method and call it without end.
        return engine::IsComputedDefaultValue(defaultValue);
    }
    std::unique_ptr<TDIZDefaultValueExpression> ParseForDefaultValueExpression(std::string_view text) override
    {
        auto expression = std::make_unique<TDIZExpression>();
        // Text that fails to parse and text that yields no expression both give null, so callers
        // must test the result.
        if (!expression->ParseForDefaultValueExpression(text) || expression->IsEmpty())
            return nullptr;
        return std::make_unique<TSqlDefaultValueExpression>(std::move(expression));
    }
};

TSqlExpressionServices& Services()
{
    static TSqlExpressionServices services;
    return services;
}

}  // namespace

void RegisterExpressionEngine()
{
    RegisterBuiltInFunctions();
    RegisterEngineModule(TEngineModule::Lexer,
                         {[] { SetExpressionServices(&Services()); }, [] { SetExpressionServices(nullptr); }});
}

}  // namespace engine
