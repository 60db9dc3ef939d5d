// How the built-in functions plug into the expression parser.
//
// A function production starts at its reserved word: the parser, at each
// place of the grammar where a function of some kind may stand, looks the
// current token's word up among the productions registered for that kind
// and calls the one it finds.  A production reads its arguments through
// the parser's public routines (TDIZExpression: ParseValueExpression,
// ParseSearchCondition, Advance, SavePos / RestorePos, RaiseTokenExpected,
// ...) and returns its node, or null (with the position restored by the
// parser) when it does not stand there.
//
// A function word of the dialect with no registered production raises
// 30910 "Function '%s' is not supported yet at line %d, column %d": never a
// silent wrong result.  Likewise the arithmetic and string operator nodes
// the grammar builds itself (+, -, *, /, ||) come from factories; until one
// is registered they are TDIZExprNodeUnsupported nodes, which raise when
// evaluated.
//
// Registration happens at engine start-up (RegisterExpressionEngine, see
// sql_startup.h), one thread, before any parse.
#pragma once

#include "engine/base/constants.h"
#include "engine/base/engine_types.h"
#include "engine/expression/expression_node.h"

#include <vector>

namespace engine {

class TDIZExpression;

enum class TDIZProductionKind : uint8_t {
    SetFunction,  // COUNT, AVG, MAX, MIN, SUM
    Cast,  // CAST
    NumericValueFunction,  // POSITION, POS, EXTRACT, LENGTH, LASTAUTOINC, ROWNUM, ABS .. SQRT
    StringValueFunction,  // UPPER, LOWER, TRIM, LTRIM, RTRIM, TOSTRING, SUBSTRING
    DateTimeValueFunction,  // SYSDATE, NOW, CURRENT_TIMESTAMP, CURRENT_TIME, CURRENT_DATE, TODATE
    CaseExpression,  // COALESCE, CASE
    BlobFunction,  // MIMETOBIN
    Subquery,  // SELECT (after any number of "("); the production gets the demands below
};

using TDIZFunctionProduction = TDIZExprNodePtr (*)(TDIZExpression& parser);
// A subquery: the parser stands on SELECT; oneRow / oneColumn are the
// demands of the place.
using TDIZSubqueryProduction = TDIZExprNodePtr (*)(TDIZExpression& parser, bool oneRow, bool oneColumn);

// The words of the dialect's functions of a kind, in the order the
// grammar tries them.
const std::vector<TReservedWord>& FunctionWords(TDIZProductionKind kind);

void RegisterFunctionProduction(TDIZProductionKind kind, TReservedWord word, TDIZFunctionProduction production);
void RegisterSubqueryProduction(TDIZSubqueryProduction production);
// The registered production of the word, or null.
TDIZFunctionProduction FindFunctionProduction(TDIZProductionKind kind, TReservedWord word);
TDIZSubqueryProduction FindSubqueryProduction();

// Nodes of the operators the grammar builds itself: doADD, doSUB, doMUL,
// doDIV and the one-child doSUB of a sign (arithmetic), doCONCAT (string).
// Children are appended by the parser afterwards.
using TDIZOperatorNodeFactory = TDIZExprNodePtr (*)(TDIZDataOperator op, bool caseInsensitive, bool partialKey);
void RegisterArithmeticNodeFactory(TDIZOperatorNodeFactory factory);
void RegisterStringFunctionNodeFactory(TDIZOperatorNodeFactory factory);
TDIZExprNodePtr CreateArithmeticNode(TDIZDataOperator op, bool caseInsensitive, bool partialKey);
TDIZExprNodePtr CreateStringFunctionNode(TDIZDataOperator op, bool caseInsensitive, bool partialKey);

// Forgets every registration (tests; engine shut-down).
void ClearExpressionRegistry();

}  // namespace engine
