/*
 * Runs a subquery that stands inside an expression of an outer query. A node keeps the lexer
 * position where its text starts and parses that text again whenever it needs a tree. A trial
 * build tells whether the subquery is correlated; an uncorrelated one collects its rows once and
 * reuses them, a correlated one runs for each question on a tree kept for its outer operator.
 * RunRows hands rows straight to the caller, and where it cannot, RunThroughResultTable collects
 * them from a result dataset. AssignAO must have named the outer operator before a correlated
 * subquery can use its kept tree.
 */
#include "engine/sql/subquery_node.h"

#include "engine/base/errors.h"
#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/expression/expression.h"
#include "engine/sql/relational_operators.h"
#include "engine/sql/select_statement.h"
#include "platform/rtl/scope_guard.h"

#include <atomic>

namespace engine {

namespace {

// Counts the parses made by the parsing constructor, over all threads of the process; the parses
// for trial builds and runs are not in it. Relaxed order is enough because no other data hangs on
// the number.
std::atomic<int64_t> SyntaxParses {0};

// Searches the whole operator tree: one TOP or grouping at any depth answers for every table below
// the root.
bool OrderCanMatter(TDIZAOOperator* op)
{
    if (op == nullptr)
        return false;
    // TOP takes the first rows read; grouping adds its values up in the
    // order it reads them (a sum of doubles depends on it).
    if (op->HasTopAsSet() || op->IsAOGroupBy())
        return true;
    // An operand that is missing or is no operator becomes null in the cast, which ends the
    // descent with false.
    return OrderCanMatter(dynamic_cast<TDIZAOOperator*>(op->LeftOperand())) ||
           OrderCanMatter(dynamic_cast<TDIZAOOperator*>(op->RightOperand()));
}

template <typename F> void ForEachTable(TDIZAOOperator* op, F&& use)
{
    if (op == nullptr)
        return;
    if (auto* table = dynamic_cast<TDIZAOTable*>(op))
        use(*table);
    ForEachTable(dynamic_cast<TDIZAOOperator*>(op->LeftOperand()), use);
    ForEachTable(dynamic_cast<TDIZAOOperator*>(op->RightOperand()), use);
}

}  // namespace

// FStartToken is taken in the initialisers, before Parse moves the lexer on; every later run
// returns to that token.
TDIZExprNodeSubquery::TDIZExprNodeSubquery(TDIZExpression& parser, bool oneRow, bool oneColumn)
    : TDIZExprNode(true, false), FLexer(parser.LLex), FQuery(parser.LDataset),
      FCommandNo(parser.LLex->CurrentCommandNo), FStartToken(parser.LLex->GetCurrentTokenNo()), FOneRow(oneRow),
      FOneColumn(oneColumn)
{
    // Parsed once here for the syntax; every run parses it again.
    TDIZSQLUnion statement(*FLexer, FQuery);
    statement.Parse();
    // Parse leaves the lexer at the end of the subquery, so the outer parser has to fetch its
    // current token anew before it goes on.
    parser.ReadToken();
    SyntaxParses.fetch_add(1, std::memory_order_relaxed);
}

int64_t TDIZExprNodeSubquery::SyntaxParseCount()
{
    return SyntaxParses.load(std::memory_order_relaxed);
}

// Takes over the text position and what is known of the correlation, but neither the kept tree nor
// collected rows: the copy may be bound to another operator and has to run for itself.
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

// The lexer is shared with the outer query, so its command and token are put back on every way
// out, exceptions included. Nested subqueries rely on this, as each moves the same lexer.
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

// The statement lives only as long as the call of use, so nothing that points into it may be kept
// afterwards.
template <typename F> void TDIZExprNodeSubquery::WithStatement(F&& use)
{
    AtSubqueryText([&] {
        TDIZSQLUnion statement(*FLexer, FQuery);
        statement.Parse();
        use(statement);
    });
}

// Builds the tree as a trial, without running it, and drops it. True means that every condition
// found its place with the given outer operator. An engine error counts as false and is kept for
// RaiseSubqueryBuildError; a later successful trial clears it.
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

// FCorrelated below 0 means not yet known. The test is a build without an outer query: if some
// condition stays unapplied, the subquery needs outer fields. A build that raises an error gives 1
// as well, with the error kept beside it.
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
            // The error goes with the shared answer; otherwise a node that finds the fact already
            // settled would report a correlated subquery and lose the reason why it could not be
            // built.
            FBuildError = facts.BuildError;
        }
        FCorrelated = facts.Correlated;
    }
    return FCorrelated == 1;
}

// An uncorrelated subquery fits anywhere. A correlated one needs an operator that is no plain
// table and under which a trial build applies all its conditions, so each call for it costs a
// parse and a build.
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

// FFieldCount has to be set for the current run first; both ways of running do so before they read
// a row.
void TDIZExprNodeSubquery::CheckFieldCount() const
{
    if (FOneColumn && FFieldCount != 1)
        throw EDIZException(ec::RunSubqueryMustHave,
                            "Subquery must have only one result field, but subquery's FieldCount=%d", {FFieldCount});
}

bool TDIZExprNodeSubquery::TempFilesDisabled() const
{
    auto* dataset = dynamic_cast<TDIZDataSet*>(FQuery);
    return dataset != nullptr && dataset->Database() != nullptr && dataset->Database()->DisableTempFiles();
}

// False means that nothing ran and take was not called, so the caller can safely start over with
// RunThroughResultTable. With readsValues false the row given to take may hold no values; such a
// caller may only count rows.
bool TDIZExprNodeSubquery::RunRows(const TRowTaker& take, bool readsValues)
{
    const bool correlated = IsCorrelated();
    if (FKeptUnusable || (correlated && FOuterAO == nullptr))
        return false;
    bool ran = false;
    AtSubqueryText([&] {
        // An uncorrelated subquery runs once: its tree goes afterwards.
        std::unique_ptr<TDIZSQLUnion> once;
        TDIZSQLUnion* statement = nullptr;
        if (!correlated || !FKept || FKeptFor != FOuterAO) {
            if (correlated) {
                FKept.reset();
                FKeptFor = nullptr;
            }
            auto built = std::make_unique<TDIZSQLUnion>(*FLexer, FQuery);
            built->Parse();
            built->BuildKeptTree(FQuery, correlated ? FOuterAO : nullptr, nullptr);
            // A plain table as root shows its rows through the table only.
            if (built->RootAO()->IsAOTable()) {
                // Remembered for the node's life, so later calls return at once instead of parsing
                // and building only to find the same plain table.
                FKeptUnusable = true;
                return;
            }
            // What the subquery gives (whether there is a row, its values,
            // its one row) is the same in any order of its rows.
            const bool anyOrder = !OrderCanMatter(built->RootAO());
            ForEachTable(built->RootAO(), [&](TDIZAOTable& table) {
                table.SetAnyOrder(anyOrder);
                // Its runs differ only in the outer row.
                table.SetOnlyOuterRowChanges(correlated);
            });
            if (correlated) {
                FKept = std::move(built);
                FKeptFor = FOuterAO;
            } else {
                once = std::move(built);
            }
        }
        statement = correlated ? FKept.get() : once.get();
        TDIZAOOperator* root = statement->RootAO();
        const std::vector<int32_t> columns = root->ResultColumns();
        FFieldCount = static_cast<int32_t>(columns.size());
        CheckFieldCount();
        // At least one element, so that row[0] exists for the callers even if there are no
        // columns.
        FRowValues = std::make_unique<TDIZVariant[]>(std::max<size_t>(columns.size(), 1));
        bool more = true;
        root->SetRowSink(
            [&](const TDIZVariant* row) {
                if (readsValues)
                    for (size_t i = 0; i < columns.size(); ++i)
                        FRowValues[i].Assign(root->RowValue(row, columns[i]), false);
                more = take(FRowValues.get());
                return more;
            },
            readsValues);
        // The sink refers to locals of this call, while a kept tree outlives it. Without taking
        // the sink off, also after an exception, the next run could call into a dead frame.
        auto noSink = rtl::ScopeExit([root] { root->SetRowSink(nullptr); });
        statement->RunKeptTree(correlated ? FOuterAO : nullptr, nullptr);
        // Rows that had to be made all first (DISTINCT, ORDER BY, TOP).
        if (!root->RowsWentToSink())
            for (root->First(); more && !root->Eof(); root->Next()) {
                for (size_t i = 0; i < columns.size(); ++i)
                    root->GetFieldValue(FRowValues[i], columns[i], false, true);
                more = take(FRowValues.get());
            }
        ran = true;
    });
    if (ran)
        ++FRunCount;
    return ran;
}

// Levels rise from kNothing to kValues, and a higher one answers the questions of the lower. An
// uncorrelated subquery that has reached the level is not run again; a correlated one runs at each
// call, since the outer row may have moved.
void TDIZExprNodeSubquery::Collect(TCollected level)
{
    const bool correlated = IsCorrelated();
    if (!correlated && FCollected >= level)
        return;
    // Cleared before the run, so that an exception halfway leaves nothing that looks collected.
    FCollected = kNothing;
    FRowCount = 0;
    FFirstRow.reset();
    FValues.reset();
    if (level == kValues)
        FValues = std::make_unique<TDIZSubqueryValues>(TempFilesDisabled());
    // Two rows suffice to show that there is more than one. With 500 rows, kFirstRows stops at the
    // second (2 < 2 is false), so FRowCount is then 2 and not the true count; kValues reads all
    // 500.
    const int64_t enough = level == kExists ? 1 : 2;
    const bool ran = RunRows([&](const TDIZVariant* row) {
        if (FRowCount == 0) {
            FFirstRow = std::make_unique<TDIZVariant[]>(std::max<size_t>(static_cast<size_t>(FFieldCount), 1));
            for (int32_t i = 0; i < FFieldCount; ++i)
                FFirstRow[static_cast<size_t>(i)].Assign(row[i], true);
        }
        ++FRowCount;
        if (FValues) {
            FValues->Add(row[0]);
            return true;
        }
        return FRowCount < enough;
    });
    if (!ran) {
        // This sets the rows, the values and FCollected itself, so the steps below must not follow
        // it.
        RunThroughResultTable(correlated);
        return;
    }
    if (FValues)
        FValues->Finish();
    FCollected = level;
}

// Collects everything in one pass, whatever level was asked for, and is also the place where the
// column types and sizes become known.
void TDIZExprNodeSubquery::RunThroughResultTable(bool correlated)
{
    FCollected = kNothing;
    FRowCount = 0;
    FFirstRow.reset();
    FValues = std::make_unique<TDIZSubqueryValues>(TempFilesDisabled());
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
        FHaveTypes = true;
        CheckFieldCount();
        FRowValues = std::make_unique<TDIZVariant[]>(std::max<size_t>(static_cast<size_t>(FFieldCount), 1));
        for (result->First(); !result->Eof(); result->Next()) {
            for (int32_t i = 0; i < FFieldCount; ++i)
                result->GetFieldValue(FRowValues[static_cast<size_t>(i)], i, false);
            if (FRowCount == 0) {
                FFirstRow = std::make_unique<TDIZVariant[]>(std::max<size_t>(static_cast<size_t>(FFieldCount), 1));
                for (int32_t i = 0; i < FFieldCount; ++i)
                    FFirstRow[static_cast<size_t>(i)].Assign(FRowValues[static_cast<size_t>(i)], true);
            }
            ++FRowCount;
            if (FFieldCount > 0)
                FValues->Add(FRowValues[0]);
        }
    });
    FValues->Finish();
    ++FRunCount;
    // The highest level, so an uncorrelated subquery needs no further run for any later question.
    FCollected = kValues;
}

// More than one row is an error in every place. No row is an error only where FOneRow asks for
// one; elsewhere the value is cleared to an unknown type.
TDIZVariant& TDIZExprNodeSubquery::GetDataValue()
{
    Collect(kFirstRows);
    if (FRowCount > 1)
        throw EDIZException(ec::ExprNodeSubqueryGetDataValueSubqueryMustHave, "Subquery must have only one row");
    if (FRowCount == 0) {
        if (FOneRow)
            throw EDIZException(ec::ExprNodeSubqueryGetDataValueSubqueryMustHave2,
                                "Subquery must have one row, but it contains 0 rows");
        Value.Clear(TDIZBaseFieldType::bftUnknown);
        return Value;
    }
    Value.Assign(FFirstRow[0], true);
    return Value;
}

// Makes the next Collect run even an uncorrelated subquery again. The kept tree stays, as only the
// rows are out of date.
void TDIZExprNodeSubquery::ResetSubqueryFieldValues()
{
    FCollected = kNothing;
}

// The pointer goes into FFirstRow, which the next Collect replaces. A correlated subquery collects
// at every call, so use one field's value before asking for the next. A number out of range gives
// null, and an empty result gives the cleared Value for every field.
TDIZVariant* TDIZExprNodeSubquery::GetSubqueryFieldValue(int32_t fieldNo)
{
    Collect(kFirstRows);
    if (FRowCount > 1)
        throw EDIZException(ec::ExprNodeSubqueryGetDataValueSubqueryMustHave, "Subquery must have only one row");
    if (fieldNo < 0 || fieldNo >= FFieldCount)
        return nullptr;
    if (FRowCount == 0) {
        Value.Clear(TDIZBaseFieldType::bftUnknown);
        return &Value;
    }
    return &FFirstRow[static_cast<size_t>(fieldNo)];
}

bool TDIZExprNodeSubquery::IsValueIn(const TDIZVariant& value)
{
    return QuantifiedCompare(TDIZDataOperator::doEQ, TDIZQuantifier::qANY, value);
}

// A correlated subquery stops at its first row and reads no values; an uncorrelated one keeps its
// answer through Collect.
bool TDIZExprNodeSubquery::Exists()
{
    if (IsCorrelated()) {
        bool any = false;
        if (RunRows(
                [&](const TDIZVariant*) {
                    any = true;
                    return false;
                },
                false))
            return any;
        RunThroughResultTable(true);
        return FRowCount > 0;
    }
    Collect(kExists);
    return FRowCount > 0;
}

// An empty subquery makes ALL true and ANY false, the starting answer. For 5 > ALL over 3, 5, 9: 5
// > 3 holds and the run goes on, 5 > 5 fails and settles it as false, and 9 is not looked at.
bool TDIZExprNodeSubquery::QuantifiedCompare(TDIZDataOperator op, TDIZQuantifier quantifier, const TDIZVariant& value)
{
    if (IsCorrelated()) {
        // Row by row, up to the row that settles the answer.
        const bool all = quantifier == TDIZQuantifier::qALL;
        bool answer = all;
        if (RunRows([&](const TDIZVariant* row) {
                const bool holds = HoldsTwoValued(value.Compare(row[0], false, false, false), op);
                if (holds == all)
                    return true;  // ALL goes on while it holds, ANY while it does not
                answer = holds;
                return false;
            }))
            return answer;
        RunThroughResultTable(true);
    } else {
        Collect(kValues);
    }
    return FValues->Compare(op, quantifier, value);
}

// Runs the subquery through a result table if the types are not known yet, even when its rows were
// collected before, because RunRows records no types. The first column speaks for the subquery.
TDIZAdvancedFieldType TDIZExprNodeSubquery::GetDataType()
{
    // The types are those of the result table's columns.
    if (!FHaveTypes)
        RunThroughResultTable(IsCorrelated());
    return FFieldTypes.empty() ? TDIZAdvancedFieldType::aftUnknown : FFieldTypes.front();
}

int32_t TDIZExprNodeSubquery::GetDataSize()
{
    if (!FHaveTypes)
        RunThroughResultTable(IsCorrelated());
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

// The search does not go down into a subquery found; its own answer covers its text. Asking may
// cause the trial build.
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

// Raises the first stored error, parents before children. A node has one only after IsCorrelated
// or CanBeAssigned tried a build, so call this after those.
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
