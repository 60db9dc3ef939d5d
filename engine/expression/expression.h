// The expression object: one parsed expression tree with its parse entry
// points, evaluation, binding of column references and the services the
// query planner and the table scans use.
//
// Filters, Locate keys, record-match tests and column defaults come from
// the storage engine; SQL statements parse their WHERE, HAVING, ON, select
// items and values through ParseForBooleanExpression and
// ParseForValueExpression on the statement's lexer.
//
// The grammar is a backtracking recursive descent: each construct is tried
// at a saved token position and gives way to the next alternative when it
// does not match.  The alternative order decides the trees (for example
// that 'a' + x is a concatenation and x + 1 an addition).  Value
// expressions, value expression primaries and subqueries already read at a
// position are remembered for the rest of the parse (as copies), so that
// nested parentheses and nested subqueries cost linear, not exponential,
// time; the trees are the same.
#pragma once

#include "engine/base/containers.h"
#include "engine/base/engine_types.h"
#include "engine/base/expression_hooks.h"
#include "engine/expression/expression_node.h"
#include "engine/expression/scan_conditions.h"
#include "engine/expression/sql_lexer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace rtl {
class Variant;
struct TVarRec;
}  // namespace rtl
namespace data {
class TDataSet;
}

namespace engine {

class TDIZCursor;
class TDIZIndexDefs;

// The database and session names of a dataset of the components (a table
// or query); registered by the components at start-up.  False for a
// dataset that is none of theirs.
using TDIZDatasetNamesReader = bool (*)(const data::TDataSet* dataset, std::string& databaseName,
                                        std::string& sessionName);
// Null forgets the reader (the names then stay as they are).
void RegisterDatasetNamesReader(TDIZDatasetNamesReader reader);

class TDIZExpression final : public TDIZFilterExpression {
public:
    TDIZExpression();
    // Takes ownership of root.
    explicit TDIZExpression(TDIZExprNodePtr root);
    ~TDIZExpression() override;
    TDIZExpression(const TDIZExpression&) = delete;
    TDIZExpression& operator=(const TDIZExpression&) = delete;

    void Clear();
    TDIZExprNode* Root() const { return FRootExprNode; }
    // Replaces (and frees) the root.
    void SetRoot(TDIZExprNodePtr root);
    // Gives up the root; the expression is empty afterwards.
    TDIZExprNodePtr TakeRoot();

    // --- parse entry points ---------------------------------------------------

    // The names LASTAUTOINC opens its table with: the value and row-subquery
    // entry points take the dataset's names; a search condition and a
    // filter take them from the dataset (a filter: the cursor's dataset)
    // only when the caller has set none.

    // A cursor's filter text: a search condition over the cursor's fields,
    // and nothing after it (more words raise 20260 "End of SQL command
    // expected, but '%s' found at line %d, column %d": `Name = 'x' Ort = 'y'` is no
    // filter on Name alone).  An empty text raises 30119 "Blank SQL
    // command"; parameters are not allowed (the lexer's 30358).
    void ParseForFilter(TDIZCursor* cursor, std::string_view filter, bool caseInsensitive, bool partialKey);
    // Equality of each of the ";"-separated fields with its key value (a
    // variant array for several fields): 30112 "Count of FieldNames (%d) not
    // equal counts of KeyValues (%d)".  Two-valued comparisons.
    void ParseForLocate(TDIZCursor* cursor, const std::string& fieldNames, const rtl::Variant& keyValues,
                        bool caseInsensitive, bool partialKey);
    // fieldName op value, two-valued, case-sensitive.
    void ParseForIsAnyRecordMatchCondition(TDIZCursor* cursor, const std::string& fieldName, TDIZDataOperator op,
                                           const TDIZVariant& value);
    // A search condition at the lexer's cursor (tokens after it are left
    // for the caller): 30118 at the end of the command, 30066 when no
    // condition stands there.
    void ParseForBooleanExpression(data::TDataSet* dataset, TDIZLexer* lexer);
    // A value expression at the lexer's cursor; the root may stay empty
    // (IsEmpty).  30136 at the end of the command.
    void ParseForValueExpression(data::TDataSet* dataset, TDIZLexer* lexer);
    // A row subquery; 30497 at the end of the command.
    void ParseForRowSubqueryExpression(data::TDataSet* dataset, TDIZLexer* lexer);
    // A column default: true when the text is exactly one value
    // expression (parameters off).  Failures give false; the tree parsed so
    // far stays.
    bool ParseForDefaultValueExpression(std::string_view defaultValue);

    // --- evaluation ---------------------------------------------------------

    // The root's value (its own object); a null becomes False in place
    // unless trueFalseNullLogic.  Null without a root.
    TDIZVariant* GetValue(bool trueFalseNullLogic);
    // GetValue(false) as a Boolean; 30110 "Value is Null" without a root.
    bool GetResult() override;

    // --- delegations to the root ----------------------------------------------
    void ResetSubqueryFieldValues();
    TDIZVariant* GetSubqueryFieldValue(int32_t fieldNo);
    bool IsAggregated();
    bool IsAggregatedCountAll();
    void Init();
    void Accumulate();
    void SetCountAll(int32_t recordCount);
    TDIZAdvancedFieldType GetDataType();
    int32_t GetDataSize();
    int32_t GetPrecision();
    bool CanBeUsedInGroupBy(const std::string& groupByFields);
    void ReplacePseudonyms(const TDIZFields& selectList);
    void AssignAO(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor);
    void AssignCursor(TDIZCursor* cursor, TDIZAO* parentQueryAO, TDIZCursor* parentCursor) override;
    void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) override;

    // --- questions about the tree ---------------------------------------------
    bool IsEmpty() const override;
    bool IsField() const;
    bool IsFieldsExpression() const;
    bool DependsOnRecordAlone() const override;
    // 30198 "Node is not a field".
    void GetFieldInfo(std::string& tableName, std::string& fieldName) const;
    // Dissolves AND children of an AND root into the root, at any depth.
    void MoveAndNodesToRoot();

    // --- plan services ----------------------------------------------------------
    // Hands each AND part to the lowest operator that can evaluate it
    // (operands first, outer joins not descended into).
    void ApplyFilterParts(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool allowRecurse,
                          bool forHavingClause);
    // Takes out the equalities between a column of ao1 and one of ao2 as
    // merge-join key pairs; answers how many.
    int32_t ExtractJoinConditions(TDIZAO* ao1, TDIZAO* ao2, TDIZFields& fieldList1, TDIZFields& fieldList2);
    void CreateIndexScanConditions(const TDIZIndexDefs* indexDefs, TDIZScanSearchConditionArray& scanConditions,
                                   int32_t sessionID) override;
    void TryCreateIndexScanConditionsFromNode(TDIZExprNode* node, const TDIZIndexDefs* indexDefs,
                                              TDIZScanSearchConditionArray& scanConditions, int32_t sessionID);
    bool ExtendMultiFieldIndexCondition(TDIZScanSearchCondition& scanCondition, const TDIZIndexDef& indexDef) override;
    bool ExtendMultiFieldIndexConditionFromNode(TDIZExprNode* node, TDIZScanSearchCondition& scanCondition,
                                                const TDIZIndexDef& indexDef);
    // The nodes taken out stay owned by whoever holds the scan conditions
    // until AddNode gives them back.
    void RemoveExtractedNodes(TDIZScanSearchConditionArray& scanConditions, int32_t scanConditionNo,
                              int32_t scanEndConditionNo) override;
    void AddNode(TDIZExpressionNode* node) override;
    void AppendValueDependentIndexUse(std::vector<std::pair<const void*, bool>>& uses) override;
    bool AddKeyValueOfNode(TDIZExpressionNode* node, TDIZScanSearchCondition& condition,
                           const TDIZIndexDef& indexDef) override;
    // ANDs expr's tree into this one; expr is left empty.
    void AddAndMoveNodesFromExpression(TDIZExpression& expr);

    // --- state ----------------------------------------------------------------
    TDIZLexer* LLex = nullptr;
    TToken Token;
    TDIZCursor* LCursor = nullptr;
    data::TDataSet* LDataset = nullptr;
    bool FCaseInsensitive = false;
    bool FPartialKey = false;
    bool F3ValueLogic = true;
    bool FInMemory = false;
    std::string FDatabaseName;
    std::string FSessionName;

    // --- what the function productions use of the parser -------------------
    // (see expression_functions.h)
    void ReadToken();
    // Moves on one token and reads it; false at the end of the command.
    bool Advance();
    int32_t SavePos() const;
    void RestorePos(int32_t pos);
    bool AtEnd() const { return Token.TokenType == TTokenType::tktNone; }
    bool IsWord(TReservedWord word) const { return IsReservedWord(Token, word); }
    bool IsText(std::string_view text) const;

    TDIZExprNodePtr ParseSearchCondition();
    TDIZExprNodePtr ParseValueExpression();
    TDIZExprNodePtr ParseNumericValueExpression();
    TDIZExprNodePtr ParseStringValueExpression();
    TDIZExprNodePtr ParseValueExpressionPrimary();
    TDIZExprNodePtr ParseRowValueConstructor();
    TDIZExprNodePtr ParseNullLiteral();

    // Raises code with pattern formatted by args followed by the current
    // token's line and column (the pattern ends in "at line %d, column %d").
    [[noreturn]] void RaiseAtToken(int32_t code, std::string_view pattern, std::vector<rtl::TVarRec> args) const;
    // "Token '<expected>' expected, but '<found>' found at line %d, column %d".
    [[noreturn]] void RaiseTokenExpected(int32_t code, std::string_view expected) const;

private:
    // FDatabaseName and FSessionName from the dataset (see above).
    void TakeDatasetNames(const data::TDataSet* dataset, bool onlyWhenUnset);
    void BeginParse(data::TDataSet* dataset, TDIZLexer* lexer);
    void EndParse();

    TDIZExprNodePtr ParseBooleanTerm();
    TDIZExprNodePtr ParseBooleanFactor();
    TDIZExprNodePtr ParseBooleanTest();
    TDIZExprNodePtr ParseBooleanPrimary();
    TDIZExprNodePtr ParsePredicate();
    TDIZExprNodePtr ParseTruthValue();
    TDIZExprNodePtr ParseQuantifiedComparison();
    TDIZExprNodePtr ParseComparison();
    // A constant read from a parameter whose value shaped the parsed tree:
    // the statement runs again only with the same value, and the constant
    // keeps the value the parse left in it.
    void PinParameter(TDIZExprNodeConst* constant);
    TDIZExprNodePtr ParseLike();
    TDIZExprNodePtr ParseNullPredicate();
    TDIZExprNodePtr ParseBetween();
    TDIZExprNodePtr ParseIn();
    TDIZExprNodePtr ParseExists();
    TDIZExprNodePtr ParseSubquery(bool oneRow, bool oneColumn);
    TDIZExprNodePtr ParseSubqueryUncached(bool oneRow, bool oneColumn);
    TDIZExprNodePtr ParseValueExpressionUncached();
    TDIZExprNodePtr ParseTerm();
    TDIZExprNodePtr ParseFactor();
    TDIZExprNodePtr ParseNumericPrimary();
    TDIZExprNodePtr ParseValueExpressionPrimaryUncached();
    TDIZExprNodePtr ParseNumericLiteral();
    TDIZExprNodePtr ParseColumnReference();
    TDIZExprNodePtr ParseConcatenation();
    TDIZExprNodePtr ParseCharacterPrimary();
    TDIZExprNodePtr ParseGeneralLiteral();
    TDIZExprNodePtr ParseDateTimeArithmetic();
    TDIZExprNodePtr ParseDateTimeValueFunction();
    bool ReadComparisonOperator(TDIZDataOperator& op);

    using TMemoKey = std::pair<int32_t, int32_t>;  // construct, token number
    struct TMemoEntry {
        TDIZExprNodePtr Node;  // null: the construct does not stand there
        int32_t EndPos = 0;
    };
    template <typename F> TDIZExprNodePtr Memoised(int32_t construct, F&& parse);

    TDIZExprNode* FRootExprNode = nullptr;
    std::map<TMemoKey, TMemoEntry> FMemo;
};

// The one default-value test of the engine (see expression_hooks.h): true
// for a non-null, non-empty string that parses as a default-value
// expression referring to no column, has a value, and whose value as text
// differs from the text itself (CURRENT_DATE, NOW: a computed default).
bool IsComputedDefaultValue(const TDIZVariant& defaultValue);

}  // namespace engine
