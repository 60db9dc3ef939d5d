#include "engine/sql/subquery_node.h"

#include "engine/base/errors.h"
#include "engine/components/dataset_component.h"
#include "engine/expression/expression.h"
#include "engine/sql/relational_operators.h"
#include "engine/sql/select_statement.h"
#include "platform/rtl/scope_guard.h"

#include <atomic>

namespace engine {

namespace {

std::atomic<int64_t> SyntaxParses {0};

bool Holds(TDIZCompareResult r, TDIZDataOperator op)
{
    using enum TDIZDataOperator;
    using enum TDIZCompareResult;
    // Two-valued: a null is lower than any value and equal to a null.
    if (r == cmprBothNull)
        r = cmprEqual;
    else if (r == cmprLeftNull)
        r = cmprLower;
    else if (r == cmprRightNull)
        r = cmprGreater;
    switch (op) {
    case doEQ:
        return r == cmprEqual;
    case doNE:
        return r != cmprEqual;
    case doGT:
        return r == cmprGreater;
    case doLT:
        return r == cmprLower;
    case doGE:
        return r != cmprLower;
    case doLE:
        return r != cmprGreater;
    default:
        throw EDIZException(ec::ExprNodeComparisonGetDataValueUnknownOperator, "Unknown operator: '%s'",
                            {DataOperatorName(op)});
    }
}

}  // namespace

TDIZExprNodeSubquery::TDIZExprNodeSubquery(TDIZExpression& parser, bool oneRow, bool oneColumn)
    : TDIZExprNode(true, false), FLexer(parser.LLex), FQuery(parser.LDataset),
      FCommandNo(parser.LLex->CurrentCommandNo), FStartToken(parser.LLex->GetCurrentTokenNo()), FOneRow(oneRow),
      FOneColumn(oneColumn)
{
    // Parsed once here for the syntax; every run parses it again.
    TDIZSQLUnion statement(*FLexer, FQuery);
    statement.Parse();
    parser.ReadToken();
    SyntaxParses.fetch_add(1, std::memory_order_relaxed);
}

int64_t TDIZExprNodeSubquery::SyntaxParseCount()
{
    return SyntaxParses.load(std::memory_order_relaxed);
}

TDIZExprNodeSubquery::TDIZExprNodeSubquery(const TDIZExprNodeSubquery& other, bool oneRow, bool oneColumn)
    : TDIZExprNode(other.FCaseInsensitive, other.FPartialKey), FLexer(other.FLexer), FQuery(other.FQuery),
      FCommandNo(other.FCommandNo), FStartToken(other.FStartToken), FOneRow(oneRow), FOneColumn(oneColumn),
      FCorrelated(other.FCorrelated), FBuildError(other.FBuildError)
{
    Operator = other.Operator;
}

TDIZExprNodeSubquery::~TDIZExprNodeSubquery() = default;

TDIZExprNodePtr TDIZExprNodeSubquery::Clone() const
{
    return CloneForPlace(FOneRow, FOneColumn);
}

TDIZExprNodePtr TDIZExprNodeSubquery::CloneForPlace(bool oneRow, bool oneColumn) const
{
    return TDIZExprNodePtr(new TDIZExprNodeSubquery(*this, oneRow, oneColumn));
}

template <typename F> void TDIZExprNodeSubquery::AtSubqueryText(F&& use)
{
    const int32_t command = FLexer->CurrentCommandNo;
    const int32_t token = FLexer->GetCurrentTokenNo();
    FLexer->CurrentCommandNo = FCommandNo;
    FLexer->SetCurrentTokenNo(FStartToken);
    auto restore = rtl::ScopeExit([this, command, token] {
        FLexer->CurrentCommandNo = command;
        FLexer->SetCurrentTokenNo(token);
    });
    use();
}

template <typename F> void TDIZExprNodeSubquery::WithStatement(F&& use)
{
    AtSubqueryText([&] {
        TDIZSQLUnion statement(*FLexer, FQuery);
        statement.Parse();
        use(statement);
    });
}

bool TDIZExprNodeSubquery::ConditionsApplyUnder(TDIZAO* outer)
{
    bool applied = false;
    try {
        WithStatement([&](TDIZSQLUnion& statement) {
            std::unique_ptr<TDIZAOOperator> root = statement.BuildAOTree(FQuery, false, outer, nullptr, true);
            applied = statement.AllConditionsApplied();
        });
    } catch (const EDIZException&) {
        FBuildError = std::current_exception();
        return false;
    }
    FBuildError = nullptr;
    return applied;
}

bool TDIZExprNodeSubquery::IsCorrelated()
{
    if (FCorrelated < 0) {
        // Once per text, not per node: every parse of the outer query makes
        // new nodes of its subqueries.
        TDIZLexer::TSubqueryFacts& facts = FLexer->SubqueryFacts(FCommandNo, FStartToken);
        if (facts.Correlated < 0) {
            facts.Correlated = ConditionsApplyUnder(nullptr) ? 0 : 1;
            facts.BuildError = FBuildError;
        } else {
            FBuildError = facts.BuildError;
        }
        FCorrelated = facts.Correlated;
    }
    return FCorrelated == 1;
}

bool TDIZExprNodeSubquery::CanBeAssigned(TDIZAO* ao, TDIZAO*, TDIZCursor*, bool)
{
    if (!IsCorrelated())
        return true;
    auto* op = dynamic_cast<TDIZAOOperator*>(ao);
    if (op == nullptr || op->IsAOTable())
        return false;
    return ConditionsApplyUnder(ao);
}

void TDIZExprNodeSubquery::AssignAO(TDIZAO* ao, TDIZAO*, TDIZCursor*)
{
    FOuterAO = ao;
    // The kept tree reads the outer query it was built for.  (An operator
    // binds its expressions at every run: the same outer query keeps it.)
    if (ao != FKeptFor) {
        FKept.reset();
        FKeptFor = nullptr;
    }
}

void TDIZExprNodeSubquery::AssignCursor(TDIZCursor*, TDIZAO*, TDIZCursor*) {}

void TDIZExprNodeSubquery::Run(bool firstRowOnly)
{
    const bool correlated = IsCorrelated();
    if (FHaveResult && !correlated)
        return;
    if (!correlated || FOuterAO == nullptr || !RunKept(firstRowOnly)) {
        RunThroughResultTable(correlated);
        return;
    }
    ++FRunCount;
    FHaveResult = true;
    if (FOneColumn && FFieldCount != 1)
        throw EDIZException(ec::RunSubqueryMustHave,
                            "Subquery must have only one result field, but subquery's FieldCount=%d", {FFieldCount});
}

bool TDIZExprNodeSubquery::RunKept(bool firstRowOnly)
{
    if (FKeptUnusable)
        return false;
    AtSubqueryText([&] {
        if (!FKept || FKeptFor != FOuterAO) {
            FKept.reset();
            FKeptFor = nullptr;
            auto statement = std::make_unique<TDIZSQLUnion>(*FLexer, FQuery);
            statement->Parse();
            statement->BuildKeptTree(FQuery, FOuterAO, nullptr);
            // A plain table as root shows its rows through the table only.
            if (statement->RootAO()->IsAOTable()) {
                FKeptUnusable = true;
                return;
            }
            FKept = std::move(statement);
            FKeptFor = FOuterAO;
        }
        FKept->RunKeptTree(FOuterAO, nullptr);
    });
    if (FKeptUnusable)
        return false;
    TDIZAOOperator* root = FKept->RootAO();
    const std::vector<int32_t> columns = root->ResultColumns();
    FFieldCount = static_cast<int32_t>(columns.size());
    FRows.clear();
    TDIZVariant value;
    for (root->First(); !root->Eof(); root->Next()) {
        std::unique_ptr<TDIZVariant[]> row(new TDIZVariant[columns.size()]);
        if (!firstRowOnly) {
            for (size_t i = 0; i < columns.size(); ++i) {
                root->GetFieldValue(value, columns[i], false, true);
                row[i].Assign(value, true);
            }
        }
        FRows.push_back(std::move(row));
        if (firstRowOnly)
            break;
    }
    return true;
}

void TDIZExprNodeSubquery::RunThroughResultTable(bool correlated)
{
    FRows.clear();
    WithStatement([&](TDIZSQLUnion& statement) {
        bool readOnly = true;
        statement.ExecSQL(FQuery, false, false, readOnly, correlated ? FOuterAO : nullptr, nullptr);
        auto* result = dynamic_cast<TDIZDataSet*>(statement.GetResultDataset());
        if (result == nullptr)
            throw EDIZException(ec::RunNilPointer, NilPointerMessage);
        FFieldCount = result->FieldCount();
        FFieldTypes.clear();
        FFieldSizes.clear();
        TDIZCursor* cursor = result->Handle();
        for (int32_t i = 0; i < FFieldCount; ++i) {
            const TDIZFieldDef* def = cursor->VisibleFieldDefs().GetFieldDef(i);
            FFieldTypes.push_back(def->AdvancedFieldType());
            FFieldSizes.push_back(def->FieldSize());
        }
        TDIZVariant value;
        for (result->First(); !result->Eof(); result->Next()) {
            std::unique_ptr<TDIZVariant[]> row(new TDIZVariant[static_cast<size_t>(FFieldCount)]);
            for (int32_t i = 0; i < FFieldCount; ++i) {
                result->GetFieldValue(value, i, false);
                row[static_cast<size_t>(i)].Assign(value, true);
            }
            FRows.push_back(std::move(row));
        }
    });
    ++FRunCount;
    FHaveResult = true;
    if (FOneColumn && FFieldCount != 1)
        throw EDIZException(ec::RunSubqueryMustHave,
                            "Subquery must have only one result field, but subquery's FieldCount=%d", {FFieldCount});
}

TDIZVariant& TDIZExprNodeSubquery::GetDataValue()
{
    Run();
    if (FRows.size() > 1)
        throw EDIZException(ec::ExprNodeSubqueryGetDataValueSubqueryMustHave, "Subquery must have only one row");
    if (FRows.empty()) {
        if (FOneRow)
            throw EDIZException(ec::ExprNodeSubqueryGetDataValueSubqueryMustHave2,
                                "Subquery must have one row, but it contains 0 rows");
        Value.Clear(TDIZBaseFieldType::bftUnknown);
        return Value;
    }
    Value.Assign(FRows.front()[0], true);
    return Value;
}

void TDIZExprNodeSubquery::ResetSubqueryFieldValues()
{
    FHaveResult = false;
}

TDIZVariant* TDIZExprNodeSubquery::GetSubqueryFieldValue(int32_t fieldNo)
{
    Run();
    if (FRows.size() > 1)
        throw EDIZException(ec::ExprNodeSubqueryGetDataValueSubqueryMustHave, "Subquery must have only one row");
    if (fieldNo < 0 || fieldNo >= FFieldCount)
        return nullptr;
    if (FRows.empty()) {
        Value.Clear(TDIZBaseFieldType::bftUnknown);
        return &Value;
    }
    return &FRows.front()[static_cast<size_t>(fieldNo)];
}

bool TDIZExprNodeSubquery::IsValueIn(const TDIZVariant& value)
{
    return QuantifiedCompare(TDIZDataOperator::doEQ, TDIZQuantifier::qANY, value);
}

bool TDIZExprNodeSubquery::Exists()
{
    Run(true);
    return !FRows.empty();
}

bool TDIZExprNodeSubquery::QuantifiedCompare(TDIZDataOperator op, TDIZQuantifier quantifier, const TDIZVariant& value)
{
    Run();
    for (const auto& row : FRows) {
        const bool holds = Holds(value.Compare(row[0], false, false, false), op);
        if (quantifier == TDIZQuantifier::qALL && !holds)
            return false;
        if (quantifier != TDIZQuantifier::qALL && holds)
            return true;
    }
    return quantifier == TDIZQuantifier::qALL;
}

TDIZAdvancedFieldType TDIZExprNodeSubquery::GetDataType()
{
    // The types are those of the result table's columns.
    if (IsCorrelated())
        RunThroughResultTable(true);
    else
        Run();
    return FFieldTypes.empty() ? TDIZAdvancedFieldType::aftUnknown : FFieldTypes.front();
}

int32_t TDIZExprNodeSubquery::GetDataSize()
{
    if (IsCorrelated())
        RunThroughResultTable(true);
    else
        Run();
    return FFieldSizes.empty() ? 0 : FFieldSizes.front();
}

bool HasSubquery(TDIZExprNode* node)
{
    if (node == nullptr)
        return false;
    if (dynamic_cast<TDIZExprNodeSubquery*>(node) != nullptr)
        return true;
    for (TDIZExprNode* child : node->Children)
        if (HasSubquery(child))
            return true;
    return false;
}

bool HasCorrelatedSubquery(TDIZExprNode* node)
{
    if (node == nullptr)
        return false;
    if (auto* subquery = dynamic_cast<TDIZExprNodeSubquery*>(node))
        return subquery->IsCorrelated();
    for (TDIZExprNode* child : node->Children)
        if (HasCorrelatedSubquery(child))
            return true;
    return false;
}

void RaiseSubqueryBuildError(TDIZExprNode* node)
{
    if (node == nullptr)
        return;
    if (auto* subquery = dynamic_cast<TDIZExprNodeSubquery*>(node); subquery != nullptr && subquery->BuildError())
        std::rethrow_exception(subquery->BuildError());
    for (TDIZExprNode* child : node->Children)
        RaiseSubqueryBuildError(child);
}

TDIZExprNodePtr ParseSubqueryNode(TDIZExpression& parser, bool oneRow, bool oneColumn)
{
    return std::make_unique<TDIZExprNodeSubquery>(parser, oneRow, oneColumn);
}

}  // namespace engine
