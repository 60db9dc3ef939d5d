/*
 * Connects the expression parser to function implementations that are plugged in at run time.
 * Register calls store function pointers in one shared registry, and the Find and Create calls
 * read them back when an expression is built. Registration therefore has to come before the
 * parsing that needs it. A missing production is reported as null, while a missing node factory
 * yields a TDIZExprNodeUnsupported, so callers of the Find functions must test the result. The
 * word lists are fixed and independent of what has been registered.
 */
#include "engine/expression/expression_functions.h"

#include <map>
#include <utility>

namespace engine {

namespace {

using enum TReservedWord;

struct TRegistry {
    // The key holds both kind and word, so one word can have different productions under different
    // kinds.
    std::map<std::pair<TDIZProductionKind, TReservedWord>, TDIZFunctionProduction> Productions;
    TDIZSubqueryProduction Subquery = nullptr;
    TDIZOperatorNodeFactory Arithmetic = nullptr;
    TDIZOperatorNodeFactory StringFunction = nullptr;
};

// Filled at engine start-up on the one engine thread, read by the parser.
TRegistry& Registry()
{
    // Built on the first call, so it exists however early a registration runs. Access takes no
    // lock.
    static TRegistry registry;
    return registry;
}

}  // namespace

// Returns references to static lists, which stay valid after the call. A word listed here may
// still have no production, in which case FindFunctionProduction gives null for it.
const std::vector<TReservedWord>& FunctionWords(TDIZProductionKind kind)
{
    static const std::vector<TReservedWord> setFunctions = {rwCOUNT, rwAVG, rwMAX, rwMIN, rwSUM};
    static const std::vector<TReservedWord> cast = {rwCAST};
    static const std::vector<TReservedWord> numeric = {
        rwPOSITION, rwPOS, rwEXTRACT, rwLENGTH, rwLAST_AUTOINC, rwROWNUM, rwABS,   rwACOS, rwASIN, rwATAN, rwCEIL,
        rwCOS,      rwEXP, rwFLOOR,   rwLOG,    rwPOWER,        rwRAND,   rwROUND, rwSIGN, rwSIN,  rwSQR,  rwSQRT,
    };
    static const std::vector<TReservedWord> string = {rwUPPER, rwLOWER,    rwTRIM,     rwLTRIM,
                                                      rwRTRIM, rwTOSTRING, rwSUBSTRING};
    static const std::vector<TReservedWord> dateTime = {rwSYSDATE,      rwNOW,          rwCURRENT_TIMESTAMP,
                                                        rwCURRENT_TIME, rwCURRENT_DATE, rwTODATE};
    static const std::vector<TReservedWord> caseExpr = {rwCOALESCE, rwCASE};
    static const std::vector<TReservedWord> blob = {rwMIMETOBIN};
    static const std::vector<TReservedWord> subquery = {rwSELECT};
    switch (kind) {
    case TDIZProductionKind::SetFunction:
        return setFunctions;
    case TDIZProductionKind::Cast:
        return cast;
    case TDIZProductionKind::NumericValueFunction:
        return numeric;
    case TDIZProductionKind::StringValueFunction:
        return string;
    case TDIZProductionKind::DateTimeValueFunction:
        return dateTime;
    case TDIZProductionKind::CaseExpression:
        return caseExpr;
    case TDIZProductionKind::BlobFunction:
        return blob;
    case TDIZProductionKind::Subquery:
        // Leaves the switch for the return below, which also gives a kind outside the enumerators
        // the subquery list.
        break;
    }
    return subquery;
}

void RegisterFunctionProduction(TDIZProductionKind kind, TReservedWord word, TDIZFunctionProduction production)
{
    // Registering the same pair again replaces the earlier production.
    Registry().Productions[{kind, word}] = production;
}

void RegisterSubqueryProduction(TDIZSubqueryProduction production)
{
    Registry().Subquery = production;
}

TDIZFunctionProduction FindFunctionProduction(TDIZProductionKind kind, TReservedWord word)
{
    const auto& productions = Registry().Productions;
    // Uses find because operator[] would insert an empty entry for each unknown pair that is
    // looked up.
    auto it = productions.find({kind, word});
    return it == productions.end() ? nullptr : it->second;
}

TDIZSubqueryProduction FindSubqueryProduction()
{
    return Registry().Subquery;
}

void RegisterArithmeticNodeFactory(TDIZOperatorNodeFactory factory)
{
    Registry().Arithmetic = factory;
}

void RegisterStringFunctionNodeFactory(TDIZOperatorNodeFactory factory)
{
    Registry().StringFunction = factory;
}

TDIZExprNodePtr CreateArithmeticNode(TDIZDataOperator op, bool caseInsensitive, bool partialKey)
{
    // The factory is read at each call, so a change affects only nodes created afterwards. All
    // three arguments are passed on unchanged, to the fallback node as well.
    if (TDIZOperatorNodeFactory f = Registry().Arithmetic)
        return f(op, caseInsensitive, partialKey);
    return std::make_unique<TDIZExprNodeUnsupported>(op, caseInsensitive, partialKey);
}

TDIZExprNodePtr CreateStringFunctionNode(TDIZDataOperator op, bool caseInsensitive, bool partialKey)
{
    if (TDIZOperatorNodeFactory f = Registry().StringFunction)
        return f(op, caseInsensitive, partialKey);
    return std::make_unique<TDIZExprNodeUnsupported>(op, caseInsensitive, partialKey);
}

void ClearExpressionRegistry()
{
    // Assigning a fresh registry drops the map and all three single pointers together. From then
    // on lookups give null and new operator nodes are unsupported ones, until registration runs
    // again.
    Registry() = TRegistry {};
}

}  // namespace engine
