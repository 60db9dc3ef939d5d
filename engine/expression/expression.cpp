/*
 * Parses SQL conditions and values into a tree of expression nodes and passes evaluation on to
 * that tree. An entry point binds a lexer with BeginParse, descends through the grammar methods
 * and stores the result as the root; EndParse then drops the lexer and the memo. Grammar methods
 * share the lexer position and Token, and backtrack: they return null when their construct isn't
 * there, the caller rewinds with RestorePos and tries the next one, and an exception means that no
 * other reading is left. ParseForLocate and ParseForIsAnyRecordMatchCondition build their trees
 * without text. Trees parsed without a cursor are bound later through AssignAO or AssignCursor,
 * which also fit the constants to the column types.
 */
#include "engine/expression/expression.h"

#include "engine/base/cursor.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/metadata.h"
#include "engine/expression/expression_functions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

namespace engine {

using enum TTokenType;
using enum TReservedWord;
using enum TDIZDataOperator;
using enum TDIZBaseFieldType;

namespace {

// The constructs whose results are remembered per token position.
constexpr int32_t MemoValueExpression = 1;
constexpr int32_t MemoValueExpressionPrimary = 2;
// Used by ParseSubquery itself and not by Memoised, because a remembered subquery is copied with
// the row and column demands of the new place.
constexpr int32_t MemoSubquery = 3;

// Stays nullptr until RegisterDatasetNamesReader is called; until then TakeDatasetNames changes
// nothing.
TDIZDatasetNamesReader DatasetNamesReader = nullptr;

// True if the text consists of operator characters alone: "<=" and "||" are operators, "a-b" and
// the empty text are not. ParseColumnReference uses it to keep an operator from being taken as a
// column name.
bool IsOperatorText(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("<>=+-*/|!") == std::string_view::npos;
}

TDIZExprNodePtr NewBoolean(TDIZDataOperator op, TDIZExprNodePtr node)
{
    return std::make_unique<TDIZExprNodeBoolean>(op, std::move(node), true, false);
}

// Leaving out b makes a node with one child: the grammar writes -x as SUB with the single child x,
// and x / y as DIV with two.
TDIZExprNodePtr NewArithmetic(TDIZDataOperator op, TDIZExprNodePtr a, TDIZExprNodePtr b = nullptr)
{
    TDIZExprNodePtr node = CreateArithmeticNode(op, true, false);
    node->AddChild(std::move(a));
    if (b)
        node->AddChild(std::move(b));
    return node;
}

bool IsConst(const TDIZExprNode* node)
{
    return dynamic_cast<const TDIZExprNodeConst*>(node) != nullptr;
}

bool IsFieldNode(const TDIZExprNode* node)
{
    return dynamic_cast<const TDIZExprNodeField*>(node) != nullptr;
}

// Searches the whole tree below the node, depth first, and accepts null children.
bool RefersToField(const TDIZExprNode* node)
{
    if (node == nullptr)
        return false;
    if (IsFieldNode(node))
        return true;
    for (const TDIZExprNode* child : node->Children)
        if (RefersToField(child))
            return true;
    return false;
}

// Tests the operator and the node class, since the callers go on to move children between such
// nodes.
bool IsAndNode(const TDIZExprNode* node)
{
    return node != nullptr && node->Operator == doAND && dynamic_cast<const TDIZExprNodeBoolean*>(node) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TDIZExpression::TDIZExpression() = default;

// The expression owns its root through a raw pointer: release() hands it over here, and the
// destructor, Clear and TakeRoot are the other places where ownership ends.
TDIZExpression::TDIZExpression(TDIZExprNodePtr root) : FRootExprNode(root.release()) {}

TDIZExpression::~TDIZExpression()
{
    delete FRootExprNode;
}

void TDIZExpression::Clear()
{
    delete FRootExprNode;
    FRootExprNode = nullptr;
}

// Replaces the tree and deletes the old one. If the argument already is the root, it is released
// and nothing else happens; otherwise Clear would delete the node that is about to be stored. A
// null argument leaves the expression empty.
void TDIZExpression::SetRoot(TDIZExprNodePtr root)
{
    if (root.get() == FRootExprNode) {
        root.release();
        return;
    }
    Clear();
    FRootExprNode = root.release();
}

// Hands the tree to the caller and leaves the expression empty, so that its destructor doesn't
// delete the nodes a second time.
TDIZExprNodePtr TDIZExpression::TakeRoot()
{
    TDIZExprNodePtr root(FRootExprNode);
    FRootExprNode = nullptr;
    return root;
}

// ---------------------------------------------------------------------------
// Token handling

void TDIZExpression::ReadToken()
{
    if (!LLex->GetCurrentToken(Token))
        Token.Text.clear();  // the end: the last position stays for messages
}

// Moves to the next token. At the end of the command the type and text are cleared but the line
// and column are kept, so that an error about a missing token still names the last position.
bool TDIZExpression::Advance()
{
    if (LLex->GetNextToken(Token))
        return true;
    Token.TokenType = tktNone;
    Token.Text.clear();
    return false;
}

int32_t TDIZExpression::SavePos() const
{
    return LLex->GetCurrentTokenNo();
}

// Rewinds the lexer and reloads Token. The two must move together: the grammar methods look at
// Token, and setting the lexer position alone would leave the token of the abandoned attempt
// there.
void TDIZExpression::RestorePos(int32_t pos)
{
    LLex->SetCurrentTokenNo(pos);
    ReadToken();
}

// Matches plain tokens only: a quoted '+' has another token type and stays a text value instead of
// being taken as an operator.
bool TDIZExpression::IsText(std::string_view text) const
{
    return Token.TokenType == tktString && Token.Text == text;
}

// Adds the token's line and column after the caller's arguments, so a pattern has to end with two
// %d for them, behind the placeholders of its own arguments.
void TDIZExpression::RaiseAtToken(int32_t code, std::string_view pattern, std::vector<rtl::TVarRec> args) const
{
    args.emplace_back(Token.LineNum);
    args.emplace_back(Token.ColumnNum);
    throw EDIZException(code, pattern, rtl::TVarRecs(args.begin(), args.end()));
}

void TDIZExpression::RaiseTokenExpected(int32_t code, std::string_view expected) const
{
    RaiseAtToken(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                 {std::string(expected), Token.Text});
}

// Remembers a construct's result per start position, failures included. A hit returns a clone and
// moves to the position behind the construct; a remembered failure returns null without moving. A
// node that can't be cloned isn't stored and is parsed again on the next try. The stored copy is
// separate from the returned one, because the caller may change or cut the node it gets.
template <typename F> TDIZExprNodePtr TDIZExpression::Memoised(int32_t construct, F&& parse)
{
    const TMemoKey key {construct, SavePos()};
    if (auto it = FMemo.find(key); it != FMemo.end()) {
        if (!it->second.Node)
            return nullptr;
        if (TDIZExprNodePtr copy = it->second.Node->Clone()) {
            RestorePos(it->second.EndPos);
            return copy;
        }
    }
    TDIZExprNodePtr result = parse();
    if (!result)
        FMemo[key] = TMemoEntry {nullptr, 0};
    else if (TDIZExprNodePtr copy = result->Clone())
        FMemo[key] = TMemoEntry {std::move(copy), SavePos()};
    return result;
}

void RegisterDatasetNamesReader(TDIZDatasetNamesReader reader)
{
    DatasetNamesReader = reader;
}

// Reads into local strings first, so a reader that reports failure leaves the present names as
// they are. With onlyWhenUnset a database name that is already set wins over the one from the
// dataset.
void TDIZExpression::TakeDatasetNames(const data::TDataSet* dataset, bool onlyWhenUnset)
{
    if (dataset == nullptr || DatasetNamesReader == nullptr)
        return;
    if (onlyWhenUnset && !FDatabaseName.empty())
        return;
    std::string databaseName;
    std::string sessionName;
    if (!DatasetNamesReader(dataset, databaseName, sessionName))
        return;
    FDatabaseName = std::move(databaseName);
    FSessionName = std::move(sessionName);
}

void TDIZExpression::BeginParse(data::TDataSet* dataset, TDIZLexer* lexer)
{
    LDataset = dataset;
    LLex = lexer;
    // The keys are token positions, which mean something only within one lexer and command;
    // entries of an earlier parse would return wrong nodes.
    FMemo.clear();
    ReadToken();
}

// The lexer may be a local variable of the entry point, so the pointer mustn't outlive the parse.
// PinParameter relies on the null to do nothing outside a parse.
void TDIZExpression::EndParse()
{
    FMemo.clear();
    LLex = nullptr;
}

// ---------------------------------------------------------------------------
// Entry points

void TDIZExpression::ParseForFilter(TDIZCursor* cursor, std::string_view filter, bool caseInsensitive, bool partialKey)
{
    // These members have to be set before the parse: column nodes take the cursor, and the
    // comparison and LIKE methods read the two flags.
    LCursor = cursor;
    FCaseInsensitive = caseInsensitive;
    FPartialKey = partialKey;
    TDIZLexer lexer(filter, nullptr, false);
    if (lexer.NumCommands() == 0)
        throw EDIZException(ec::ParseForFilterBlankSQLCommand, "Blank SQL command");
    lexer.GetNextCommand();
    if (cursor != nullptr)
        TakeDatasetNames(cursor->Dataset, true);
    ParseForBooleanExpression(nullptr, &lexer);
    // A filter is one condition: words after it (or a second command) are
    // an error, not silently ignored.
    if (Token.TokenType == tktNone && lexer.NumCommands() > 1) {
        // The first command is used up but another one exists. Its first token is loaded so that
        // the error below can name the word and its position.
        lexer.GetNextCommand();
        lexer.GetCurrentToken(Token);
    }
    if (Token.TokenType != tktNone) {
        // The tree was already stored by ParseForBooleanExpression; it is dropped so that a
        // rejected filter doesn't remain in force.
        Clear();
        throw EDIZException(ec::ParseForFilterEndSQLCommand,
                            "End of SQL command expected, but '%s' found at line %d, column %d",
                            {Token.Text, Token.LineNum, Token.ColumnNum});
    }
}

// Builds "field = value" comparisons joined by AND from a list of names separated by semicolons.
// Names are trimmed and upper-cased: "id; name" gives ID and NAME. An empty list still counts as
// one empty name, and a trailing semicolon adds another, so the number of values has to match that
// count. An array is required for more than one name.
void TDIZExpression::ParseForLocate(TDIZCursor* cursor, const std::string& fieldNames, const rtl::Variant& keyValues,
                                    bool caseInsensitive, bool partialKey)
{
    Clear();
    LCursor = cursor;
    F3ValueLogic = false;
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        size_t end = fieldNames.find(';', start);
        std::string name = rtl::Trim(fieldNames.substr(start, end == std::string::npos ? end : end - start));
        names.push_back(rtl::AnsiUpperCase(name));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const bool isArray = keyValues.IsArray();
    // Variant arrays may start at an index other than 0, so the low bound enters both the count
    // and the element access: bounds 1 to 3 give three values, read at 1, 2 and 3.
    const int low = isArray ? rtl::VarArrayLowBound(keyValues, 1) : 0;
    const int valueCount = isArray ? rtl::VarArrayHighBound(keyValues, 1) - low + 1 : 1;
    if (valueCount != static_cast<int>(names.size()))
        throw EDIZException(ec::ParseForLocateCountFieldNames,
                            "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                            {static_cast<int>(names.size()), valueCount});

    // An array gets an AND root even if it holds a single value; a plain value becomes the root
    // comparison itself.
    auto root = isArray ? std::make_unique<TDIZExprNodeBoolean>(doAND, true, false) : nullptr;
    TDIZExprNodePtr single;
    for (size_t i = 0; i < names.size(); ++i) {
        auto field = std::make_unique<TDIZExprNodeField>(cursor, names[i], std::string());
        rtl::Variant value = isArray ? keyValues[low + static_cast<int>(i)] : keyValues;
        const TDIZBaseFieldType type = field->FBaseFieldType;
        const rtl::TVarType vt = value.VType() & rtl::varTypeMask;
        // A date may arrive as a plain number of days. It is turned into a date variant here, so
        // that a date column is compared with a date and not with a number.
        if ((type == bftDate || type == bftTime || type == bftDateTime) &&
            (vt == rtl::varInteger || vt == rtl::varDouble))
            value = rtl::Variant::FromDateTime(value.ToDouble());
        auto constant = std::make_unique<TDIZExprNodeConst>();
        constant->Value.SetAsVariant(value);
        auto cmp = std::make_unique<TDIZExprNodeComparison>(doEQ, std::move(field), std::move(constant), false,
                                                            caseInsensitive, partialKey);
        if (root)
            root->AddChild(std::move(cmp));
        else
            single = std::move(cmp);
    }
    // The constants are fitted to the column types only when a cursor is there to supply those
    // types.
    SetRoot(root ? TDIZExprNodePtr(std::move(root)) : std::move(single));
    if (LCursor != nullptr)
        FRootExprNode->AdjustConstantTypes();
}

// Builds the single comparison "field op value" directly, without case folding or prefix matching,
// and replaces the tree held so far.
void TDIZExpression::ParseForIsAnyRecordMatchCondition(TDIZCursor* cursor, const std::string& fieldName,
                                                       TDIZDataOperator op, const TDIZVariant& value)
{
    Clear();
    LCursor = cursor;
    F3ValueLogic = false;
    auto field = std::make_unique<TDIZExprNodeField>(cursor, fieldName, std::string());
    auto constant = std::make_unique<TDIZExprNodeConst>();
    constant->Value.Assign(value, true);
    SetRoot(std::make_unique<TDIZExprNodeComparison>(op, std::move(field), std::move(constant), false, false, false));
    if (LCursor != nullptr)
        FRootExprNode->AdjustConstantTypes();
}

// Parses a condition and raises if none is found. The old tree is cleared first, so a failed parse
// leaves the expression empty. Tokens after the condition are not examined here: the lexer is left
// standing on them for the caller, and ParseForFilter checks them.
void TDIZExpression::ParseForBooleanExpression(data::TDataSet* dataset, TDIZLexer* lexer)
{
    Clear();
    TakeDatasetNames(dataset, true);
    BeginParse(dataset, lexer);
    auto endParse = rtl::ScopeExit([this] { EndParse(); });  // however the parse ends
    if (AtEnd())
        RaiseAtToken(ec::ParseForBooleanExpressionUnexpectedEndSQL,
                     "Unexpected end of SQL command found at line %d, column %d", {});
    const int32_t start = SavePos();
    TDIZExprNodePtr root = ParseSearchCondition();
    if (!root) {
        // Rewinds so that the message names the first word of the condition and not the place
        // where the last alternative gave up.
        RestorePos(start);
        RaiseAtToken(ec::ParseForBooleanExpressionBooleanExpressionExpected,
                     "Boolean expression expected, but '%s' found at line %d, column %d", {Token.Text});
    }
    SetRoot(std::move(root));
    // Flattened before the constants are adjusted, so that the later steps see one level of
    // conditions.
    MoveAndNodesToRoot();
    if (LCursor != nullptr)
        FRootExprNode->AdjustConstantTypes();
}

// Parses a value. Unlike the boolean entry point it doesn't raise when no value is found: it
// rewinds, stores an empty root and leaves the decision to the caller. The previous tree is
// replaced only at the end, so it stays in place if the parse throws.
void TDIZExpression::ParseForValueExpression(data::TDataSet* dataset, TDIZLexer* lexer)
{
    TakeDatasetNames(dataset, false);
    BeginParse(dataset, lexer);
    auto endParse = rtl::ScopeExit([this] { EndParse(); });  // however the parse ends
    if (AtEnd())
        RaiseAtToken(ec::ParseForValueExpressionUnexpectedEndSQL,
                     "Unexpected end of SQL command found at line %d, column %d", {});
    const int32_t start = SavePos();
    TDIZExprNodePtr root = ParseValueExpression();
    if (!root)
        RestorePos(start);
    SetRoot(std::move(root));
}

void TDIZExpression::ParseForRowSubqueryExpression(data::TDataSet* dataset, TDIZLexer* lexer)
{
    TakeDatasetNames(dataset, false);
    BeginParse(dataset, lexer);
    auto endParse = rtl::ScopeExit([this] { EndParse(); });  // however the parse ends
    if (AtEnd())
        RaiseAtToken(ec::ParseForRowSubqueryExpressionUnexpectedEndSQL,
                     "Unexpected end of SQL command found at line %d, column %d", {});
    const int32_t start = SavePos();
    // The row subquery stands alone, so neither a single row nor a single column is demanded.
    TDIZExprNodePtr root = ParseSubquery(false, false);
    if (!root)
        RestorePos(start);
    SetRoot(std::move(root));
}

// Returns true if the text is one complete value expression. If nothing could be parsed,
// ParseForValueExpression has rewound to the start, so a token is still waiting and the last test
// gives false. On success the tree stays in this object for evaluation.
bool TDIZExpression::ParseForDefaultValueExpression(std::string_view defaultValue)
{
    try {
        TDIZLexer lexer(defaultValue, nullptr, true);
        if (lexer.NumCommands() == 0)
            return false;
        lexer.GetNextCommand();
        ParseForValueExpression(nullptr, &lexer);
        // Exactly one expression and nothing after it.
        TToken rest;
        return lexer.NumCommands() == 1 && !lexer.GetCurrentToken(rest);
    } catch (...) {  // swallowed: false means the text is no valid default
        return false;
    }
}

// ---------------------------------------------------------------------------
// Evaluation and delegations

TDIZVariant* TDIZExpression::GetValue(bool trueFalseNullLogic)
{
    if (FRootExprNode == nullptr)
        return nullptr;
    // The variant belongs to the node, so the returned pointer is good only while the tree lives.
    // In two-valued mode a null is overwritten in place by a logical false.
    TDIZVariant& value = FRootExprNode->GetDataValue();
    if (value.IsNull() && !trueFalseNullLogic) {
        value.Clear(bftLogical);
        value.SetAsBoolean(false);
    }
    return &value;
}

// Gives the verdict on a record: an unknown (null) result counts as false. The root is tested
// first, so the pointer from GetValue can't be null here.
bool TDIZExpression::GetResult()
{
    if (FRootExprNode == nullptr)
        throw EDIZException(ec::GetResultValueNull, "Value is Null");
    return GetValue(false)->AsBoolean();
}

void TDIZExpression::ResetSubqueryFieldValues()
{
    if (FRootExprNode)
        FRootExprNode->ResetSubqueryFieldValues();
}

TDIZVariant* TDIZExpression::GetSubqueryFieldValue(int32_t fieldNo)
{
    return FRootExprNode ? FRootExprNode->GetSubqueryFieldValue(fieldNo) : nullptr;
}

bool TDIZExpression::IsAggregated()
{
    return FRootExprNode && FRootExprNode->IsAggregated();
}

bool TDIZExpression::IsAggregatedCountAll()
{
    return FRootExprNode && FRootExprNode->IsAggregatedCountAll();
}

void TDIZExpression::Init()
{
    if (FRootExprNode)
        FRootExprNode->Init();
}

void TDIZExpression::Accumulate()
{
    if (FRootExprNode)
        FRootExprNode->Accumulate();
}

void TDIZExpression::SetCountAll(int32_t recordCount)
{
    if (FRootExprNode)
        FRootExprNode->SetCountAll(recordCount);
}

TDIZAdvancedFieldType TDIZExpression::GetDataType()
{
    return FRootExprNode ? FRootExprNode->GetDataType() : TDIZAdvancedFieldType::aftUnknown;
}

int32_t TDIZExpression::GetDataSize()
{
    return FRootExprNode ? FRootExprNode->GetDataSize() : 0;
}

int32_t TDIZExpression::GetPrecision()
{
    return FRootExprNode ? FRootExprNode->GetPrecision() : 0;
}

// An empty expression has nothing that could clash with the grouping and so counts as usable,
// unlike IsAggregated, which answers false for it.
bool TDIZExpression::CanBeUsedInGroupBy(const std::string& groupByFields)
{
    return FRootExprNode == nullptr || FRootExprNode->CanBeUsedInGroupBy(groupByFields);
}

void TDIZExpression::ReplacePseudonyms(const TDIZFields& selectList)
{
    if (FRootExprNode)
        FRootExprNode->ReplacePseudonyms(selectList);
}

// Binds the fields and then adjusts the constants. The order matters, because the column types the
// constants are fitted to come with the binding; the parse skipped this step if it had no cursor.
void TDIZExpression::AssignAO(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    if (FRootExprNode == nullptr)
        return;
    FRootExprNode->AssignAO(ao, parentQueryAO, parentCursor);
    FRootExprNode->AdjustConstantTypes();
}

void TDIZExpression::AssignCursor(TDIZCursor* cursor, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    if (FRootExprNode == nullptr)
        return;
    FRootExprNode->AssignCursor(cursor, parentQueryAO, parentCursor);
    FRootExprNode->AdjustConstantTypes();
}

void TDIZExpression::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields)
{
    // Called for every record tested; the column types do not change with
    // the buffer, so the constants need no new adjustment here.
    if (FRootExprNode)
        FRootExprNode->AssignCursorBuffer(buffer, applyToParentQueryFields);
}

// ---------------------------------------------------------------------------
// Questions about the tree

bool TDIZExpression::IsEmpty() const
{
    // The child count first: a failed cast costs far more, and a search
    // asks this of its filter at every step.
    return FRootExprNode == nullptr ||
           (FRootExprNode->ChildCount() == 0 && dynamic_cast<const TDIZExprNodeBoolean*>(FRootExprNode) != nullptr);
}

bool TDIZExpression::IsField() const
{
    return IsFieldNode(FRootExprNode);
}

// Looks at the root and its direct children only; a field deeper in the tree isn't found, unlike
// with RefersToField.
bool TDIZExpression::IsFieldsExpression() const
{
    if (FRootExprNode == nullptr)
        return false;
    if (IsFieldNode(FRootExprNode))
        return true;
    for (const TDIZExprNode* child : FRootExprNode->Children)
        if (IsFieldNode(child))
            return true;
    return false;
}

namespace {

// Tells whether the node would give the same result again for the same record. Row number, random,
// clock and last auto-increment operators can change between two evaluations, and one of them
// anywhere in the tree makes the answer false.
bool NodeDependsOnRecordAlone(const TDIZExprNode& node)
{
    switch (node.Operator) {
    case doROWNUM:
    case doRAND:
    case doSYSDATE:
    case doCURRENT_DATE:
    case doCURRENT_TIME:
    case doLASTAUTOINC:
        return false;
    default:
        break;
    }
    // A subquery reads tables (and may read this one).
    if (dynamic_cast<const TDIZSubquerySource*>(&node))
        return false;
    return std::all_of(node.Children.begin(), node.Children.end(),
                       [](const TDIZExprNode* child) { return !child || NodeDependsOnRecordAlone(*child); });
}

}  // namespace

// An empty expression depends on nothing, so it answers true.
bool TDIZExpression::DependsOnRecordAlone() const
{
    return !FRootExprNode || NodeDependsOnRecordAlone(*FRootExprNode);
}

void TDIZExpression::GetFieldInfo(std::string& tableName, std::string& fieldName) const
{
    // The cast of a null root gives null as well, so an empty expression raises the same error as
    // a root of another kind.
    auto* field = dynamic_cast<const TDIZExprNodeField*>(FRootExprNode);
    if (field == nullptr)
        throw EDIZException(ec::GetFieldInfoNodeNotField, "Node is not a field");
    tableName = field->FTableName;
    fieldName = field->FFieldName;
}

// Lifts the conditions of nested AND nodes up to the root. "a AND (b AND c) AND d" begins as a,
// AND(b, c), d and ends as a, d, b, c: the lifted conditions go to the end, so their order can
// change. An OR root is left alone, as its operands can't be split.
void TDIZExpression::MoveAndNodesToRoot()
{
    if (!IsAndNode(FRootExprNode))
        return;
    TDIZExprNode& root = *FRootExprNode;
    int32_t i = 0;
    while (i < root.ChildCount()) {
        if (!IsAndNode(root.Child(i))) {
            ++i;
            continue;
        }
        // The index isn't advanced: after the removal another child stands at i. Lifted children
        // that are AND nodes themselves are reached later in the same loop.
        TDIZExprNodePtr nested = root.TakeChild(i);
        while (nested->ChildCount() > 0)
            root.AddChild(nested->TakeChild(0));
    }
}

// ---------------------------------------------------------------------------
// Grammar

TDIZExprNodePtr TDIZExpression::ParseSearchCondition()
{
    const TDIZNestingLevel level(*LLex, Token);
    TDIZExprNodePtr left = ParseBooleanTerm();
    if (!left)
        return nullptr;
    // OR nests to the left: "a OR b OR c" becomes OR(OR(a, b), c). A missing first operand returns
    // null so that the caller can try another reading, but once OR has been read a missing operand
    // is an error.
    while (IsWord(rwOR)) {
        Advance();
        TDIZExprNodePtr right = ParseBooleanTerm();
        if (!right)
            RaiseAtToken(ec::ParseSearchConditionBooleanExpressionExpected,
                         "Boolean expression expected, but '%s' found at line %d, column %d", {Token.Text});
        left = std::make_unique<TDIZExprNodeBoolean>(doOR, std::move(left), std::move(right), true, false);
    }
    return left;
}

// A single factor is returned as it is, without an AND node around it. Several factors become
// children of one flat node: "a AND b AND c" is AND(a, b, c). Since ParseSearchCondition calls
// this for its operands, AND binds tighter than OR.
TDIZExprNodePtr TDIZExpression::ParseBooleanTerm()
{
    TDIZExprNodePtr first = ParseBooleanFactor();
    if (!first || !IsWord(rwAND))
        return first;
    auto node = std::make_unique<TDIZExprNodeBoolean>(doAND, std::move(first), true, false);
    while (IsWord(rwAND)) {
        Advance();
        TDIZExprNodePtr next = ParseBooleanFactor();
        if (!next)
            RaiseAtToken(ec::ParseBooleanTermBooleanExpressionExpected,
                         "Boolean expression expected, but '%s' found at line %d, column %d", {Token.Text});
        node->AddChild(std::move(next));
    }
    return node;
}

// NOT covers the whole test that follows it, including the IS part: it is applied after
// ParseBooleanTest has read "a IS UNKNOWN" as one operand.
TDIZExprNodePtr TDIZExpression::ParseBooleanFactor()
{
    if (!IsWord(rwNOT))
        return ParseBooleanTest();
    Advance();
    TDIZExprNodePtr test = ParseBooleanTest();
    if (!test)
        return nullptr;
    return NewBoolean(doNOT, std::move(test));
}

TDIZExprNodePtr TDIZExpression::ParseBooleanTest()
{
    TDIZExprNodePtr primary = ParseBooleanPrimary();
    if (!primary || !IsWord(rwIS))
        return primary;
    Advance();
    bool negated = false;
    if (IsWord(rwNOT)) {
        negated = true;
        Advance();
    }
    if (IsWord(rwTRUE)) {
        Advance();
        return negated ? NewBoolean(doNOT, std::move(primary)) : std::move(primary);
    }
    if (IsWord(rwFALSE)) {
        Advance();
        return negated ? std::move(primary) : NewBoolean(doNOT, std::move(primary));
    }
    // An unknown truth value is held as a null, so this becomes a null test of the operand.
    if (IsWord(rwUNKNOWN)) {
        Advance();
        return NewBoolean(negated ? doISNOTNULL : doISNULL, std::move(primary));
    }
    // IS NULL has already been taken by ParseNullPredicate, so with IS read and none of these
    // words following, no other reading remains.
    RaiseTokenExpected(ec::ParseBooleanTestTokenExpected, "TRUE, FALSE or UNKNOWN");
}

// The order settles what a parenthesis means. A predicate is tried first, so "(a + b) > 3" is read
// as a comparison with a parenthesized operand. If that fails, "(a = 1 OR b = 2)" is read as a
// nested condition, and a bare value comes last. The position is restored before each new attempt.
TDIZExprNodePtr TDIZExpression::ParseBooleanPrimary()
{
    const int32_t pos = SavePos();
    if (TDIZExprNodePtr predicate = ParsePredicate())
        return predicate;
    RestorePos(pos);
    if (Token.TokenType == tktLeftParenthesis) {
        Advance();
        TDIZExprNodePtr condition = ParseSearchCondition();
        if (condition && Token.TokenType == tktRightParenthesis) {
            Advance();
            return condition;
        }
    }
    RestorePos(pos);
    if (TDIZExprNodePtr value = ParseRowValueConstructor())
        return value;
    RestorePos(pos);
    return nullptr;
}

TDIZExprNodePtr TDIZExpression::ParsePredicate()
{
    using TAlternative = TDIZExprNodePtr (TDIZExpression::*)();
    static constexpr TAlternative alternatives[] = {
        &TDIZExpression::ParseTruthValue,
        &TDIZExpression::ParseQuantifiedComparison,
        &TDIZExpression::ParseComparison,
        &TDIZExpression::ParseLike,
        &TDIZExpression::ParseNullPredicate,
        &TDIZExpression::ParseBetween,
        &TDIZExpression::ParseIn,
        &TDIZExpression::ParseExists,
    };
    // The alternatives share this start and the first one that succeeds wins. Several of them read
    // the same left operand again, which stays cheap because values and subqueries are remembered
    // by position.
    const int32_t pos = SavePos();
    for (TAlternative alternative : alternatives) {
        RestorePos(pos);
        if (TDIZExprNodePtr node = (this->*alternative)())
            return node;
    }
    RestorePos(pos);
    return nullptr;
}

TDIZExprNodePtr TDIZExpression::ParseTruthValue()
{
    auto constant = std::make_unique<TDIZExprNodeConst>();
    if (IsWord(rwTRUE) || IsWord(rwFALSE)) {
        constant->Value.SetAsBoolean(IsWord(rwTRUE));
    } else if (Token.TokenType == tktParameter && Token.ParamValue->DataType() == bftLogical) {
        constant->Value.Assign(*Token.ParamValue, true);
        // Keeps the link to the parameter the value came from, so that a kept statement can take
        // the parameter's new value on its next run; PinParameter cuts this link.
        constant->ParamSource = Token.ParamValue;
    } else {
        return nullptr;
    }
    Advance();
    return constant;
}

// Compares the whole token, so "<" doesn't match the beginning of "<=" and the table order doesn't
// matter. If it returns false, op is left unset and nothing is consumed; the callers return at
// once in that case.
bool TDIZExpression::ReadComparisonOperator(TDIZDataOperator& op)
{
    static constexpr std::pair<std::string_view, TDIZDataOperator> operators[] = {
        {"=", doEQ}, {"<>", doNE}, {">", doGT}, {"<", doLT}, {">=", doGE}, {"<=", doLE},
    };
    if (Token.TokenType != tktString)
        return false;
    for (const auto& [text, value] : operators) {
        if (Token.Text == text) {
            op = value;
            Advance();
            return true;
        }
    }
    return false;
}

// Reads "value op ALL|ANY|SOME (subquery)"; SOME is the same as ANY. Without a quantifier word it
// returns null, and ParsePredicate rewinds and lets ParseComparison read the plain form.
TDIZExprNodePtr TDIZExpression::ParseQuantifiedComparison()
{
    TDIZExprNodePtr left = ParseRowValueConstructor();
    TDIZDataOperator op;
    if (!left || !ReadComparisonOperator(op))
        return nullptr;
    TDIZQuantifier quantifier;
    if (IsWord(rwALL))
        quantifier = TDIZQuantifier::qALL;
    else if (IsWord(rwANY) || IsWord(rwSOME))
        quantifier = TDIZQuantifier::qANY;
    else
        return nullptr;
    Advance();
    // Several rows are wanted here, so just the single column is demanded.
    TDIZExprNodePtr subquery = ParseSubquery(false, true);
    if (!subquery)
        return nullptr;
    return std::make_unique<TDIZExprNodeComparison>(op, quantifier, std::move(left), std::move(subquery), F3ValueLogic,
                                                    FCaseInsensitive, FPartialKey);
}

// Ties the tree to the present value of a parameter. It is called wherever that value has shaped
// the tree, before the value is read or cut. It does nothing for literals, which have no
// parameter, or for a constant already pinned.
void TDIZExpression::PinParameter(TDIZExprNodeConst* constant)
{
    if (LLex == nullptr || constant == nullptr || constant->ParamSource == nullptr)
        return;
    LLex->PinParam(constant->ParamSource);
    // The value stays what it is while the tree is kept, and the parse may
    // have cut it ('ab%' to the prefix 'ab'): a run again must not copy the
    // parameter back over it.
    constant->ParamSource = nullptr;
}

// Reads "left op right" and picks the form of the node in a fixed order: prefix constants are cut,
// values that matter for the form are pinned, a comparison with a typed null becomes a null test,
// and the logic is chosen last. It returns null when an operand or the operator is missing, so
// that the other predicates get their turn.
TDIZExprNodePtr TDIZExpression::ParseComparison()
{
    TDIZExprNodePtr left = ParseRowValueConstructor();
    TDIZDataOperator op;
    if (!left || !ReadComparisonOperator(op))
        return nullptr;
    TDIZExprNodePtr right = ParseRowValueConstructor();
    if (!right)
        return nullptr;

    // Partial key: a trailing "*" of a string constant asks for a prefix.
    bool partial = false;
    if (FPartialKey) {
        for (TDIZExprNode* operand : {left.get(), right.get()}) {
            auto* c = dynamic_cast<TDIZExprNodeConst*>(operand);
            if (c == nullptr || c->Value.IsNull() || !c->Value.IsStringDataType())
                continue;
            // The value decides the comparison's shape: a statement run
            // again takes it only with the same value (a new one parses it
            // again).
            PinParameter(c);
            const std::u16string text = c->Value.AsWideString();
            if (!text.empty() && text.back() == u'*') {
                // The constant 'Sm*' is cut to the prefix 'Sm', and the partial flag makes the
                // comparison match texts that begin with it.
                c->TruncateForPartialCompare();
                partial = true;
            }
        }
    }

    // Finds the field and the constant whichever side they stand on, so "5 = a" is treated like "a
    // = 5". The pointers are borrowed from left and right and are of no use once those have been
    // moved.
    auto fieldAndConst = [&](TDIZExprNode*& field, TDIZExprNodeConst*& constant) {
        field = nullptr;
        constant = nullptr;
        if (IsFieldNode(left.get()) && IsConst(right.get())) {
            field = left.get();
            constant = static_cast<TDIZExprNodeConst*>(right.get());
        } else if (IsFieldNode(right.get()) && IsConst(left.get())) {
            field = right.get();
            constant = static_cast<TDIZExprNodeConst*>(left.get());
        }
        return field != nullptr;
    };
    TDIZExprNode* field;
    TDIZExprNodeConst* constant;
    const bool hasFieldAndConst = fieldAndConst(field, constant);
    // UPPER (LOWER) of a field serves an index only for a value in that
    // case, and the comparison ignores letter case from then on.
    for (auto [a, b] : {std::pair {left.get(), right.get()}, std::pair {right.get(), left.get()}})
        if ((a->Operator == doUPPER || a->Operator == doLOWER) && IsConst(b))
            PinParameter(static_cast<TDIZExprNodeConst*>(b));

    // Null test: a field compared with a typed null string or date.
    if ((op == doEQ || op == doNE) && hasFieldAndConst && constant->Value.IsNull() &&
        (constant->Value.IsStringDataType() || constant->Value.IsDateTimeDataType())) {
        // The literal '' is read as a null of type bftVarchar, so "name = ''" becomes "name IS
        // NULL" and "name <> ''" becomes "name IS NOT NULL". A plain NULL has an integer type, so
        // "name = NULL" doesn't come here and stays a comparison.
        TDIZExprNodePtr fieldNode = field == left.get() ? std::move(left) : std::move(right);
        return NewBoolean(op == doEQ ? doISNULL : doISNOTNULL, std::move(fieldNode));
    }

    // Two-valued logic where a field meets a null, string or date constant,
    // or a string value meets a null (nodes hold no value at parse time).
    bool threeValued = true;
    if (hasFieldAndConst &&
        (constant->Value.IsNull() || constant->Value.IsStringDataType() || constant->Value.IsDateTimeDataType()))
        threeValued = false;
    // Constants carry their value from the parse, so in effect this catches a string constant
    // against NULL, such as 'x' = NULL. The references must be read before the operands are moved
    // into the node below.
    const TDIZVariant& lv = left->Value;
    const TDIZVariant& rv = right->Value;
    if ((!lv.IsNull() && lv.IsStringDataType() && rv.IsNull()) ||
        (!rv.IsNull() && rv.IsStringDataType() && lv.IsNull()))
        threeValued = false;

    return std::make_unique<TDIZExprNodeComparison>(op, std::move(left), std::move(right), threeValued,
                                                    FCaseInsensitive, partial);
}

// Reads "value [NOT] LIKE pattern [ESCAPE c]". A constant pattern that amounts to a prefix becomes
// a partial comparison, with doEQ for LIKE and doNE for NOT LIKE: 'Sm%' is cut to 'Sm'. Other
// patterns, and those with an escape character, become a LIKE node.
TDIZExprNodePtr TDIZExpression::ParseLike()
{
    TDIZExprNodePtr value = ParseRowValueConstructor();
    if (!value)
        return nullptr;
    bool negated = false;
    if (IsWord(rwNOT)) {
        negated = true;
        Advance();
    }
    if (!IsWord(rwLIKE))
        return nullptr;
    Advance();
    TDIZExprNodePtr pattern = ParseRowValueConstructor();
    if (!pattern)
        return nullptr;
    bool hasEscape = false;
    std::string escape;
    if (IsWord(rwESCAPE)) {
        Advance();
        // The escape character is copied into the node as text, without a link to the parameter,
        // so the parameter's value has to be pinned.
        if (Token.TokenType == tktParameter)
            LLex->PinParam(Token.ParamValue);
        escape = Token.TokenType == tktParameter ? Token.ParamValue->AsAnsiString() : Token.Text;
        // Counts characters and not bytes, so a character of several UTF-8 bytes is accepted as an
        // escape.
        if (rtl::Utf8Length(escape) != 1)
            RaiseAtToken(ec::ParseLikeInvalidEscapeCharacter,
                         "Invalid escape character length (should be a single character) at line %d, column %d", {});
        hasEscape = true;
        Advance();
    }
    auto* constant = dynamic_cast<TDIZExprNodeConst*>(pattern.get());
    // A pattern of a parameter decides whether the predicate is a prefix
    // comparison or a LIKE.
    if (!hasEscape && constant != nullptr)
        PinParameter(constant);
    if (!hasEscape && constant != nullptr && constant->IsLikePatternEqualToPartialComparePattern()) {
        // 'Sm%' is a prefix comparison an index can serve.
        constant->TruncateForPartialCompare();
        return std::make_unique<TDIZExprNodeComparison>(negated ? doNE : doEQ, std::move(value), std::move(pattern),
                                                        false, FCaseInsensitive, true);
    }
    auto node = std::make_unique<TDIZExprNodeBoolean>(negated ? doNOTLIKE : doLIKE, FCaseInsensitive, false, escape);
    node->AddChild(std::move(value));
    node->AddChild(std::move(pattern));
    return node;
}

TDIZExprNodePtr TDIZExpression::ParseNullPredicate()
{
    TDIZExprNodePtr value = ParseRowValueConstructor();
    if (!value || !IsWord(rwIS))
        return nullptr;
    Advance();
    bool negated = false;
    if (IsWord(rwNOT)) {
        negated = true;
        Advance();
    }
    // "a IS TRUE" ends here with null; the caller rewinds, and ParseBooleanTest reads the IS.
    if (!IsWord(rwNULL))
        return nullptr;
    Advance();
    return NewBoolean(negated ? doISNOTNULL : doISNULL, std::move(value));
}

// Reads "value [NOT] BETWEEN low AND high". The bounds are read as row values, which don't take in
// an AND, so in "a BETWEEN 1 AND 5 AND b = 2" the first AND belongs to this predicate and the
// second is left for ParseBooleanTerm.
TDIZExprNodePtr TDIZExpression::ParseBetween()
{
    TDIZExprNodePtr value = ParseRowValueConstructor();
    if (!value)
        return nullptr;
    bool negated = false;
    if (IsWord(rwNOT)) {
        negated = true;
        Advance();
    }
    if (!IsWord(rwBETWEEN))
        return nullptr;
    Advance();
    TDIZExprNodePtr low = ParseRowValueConstructor();
    if (!low || !IsWord(rwAND))
        return nullptr;
    Advance();
    TDIZExprNodePtr high = ParseRowValueConstructor();
    if (!high)
        return nullptr;
    return std::make_unique<TDIZExprNodeBoolean>(negated ? doNOTBETWEEN : doBETWEEN, std::move(value), std::move(low),
                                                 std::move(high), true, false);
}

// Reads "value [NOT] IN (...)" into a node whose first child is the tested value, followed by
// either one subquery or the list items. An empty list returns null, because the loop needs an
// item first.
TDIZExprNodePtr TDIZExpression::ParseIn()
{
    TDIZExprNodePtr value = ParseRowValueConstructor();
    if (!value)
        return nullptr;
    bool negated = false;
    if (IsWord(rwNOT)) {
        negated = true;
        Advance();
    }
    if (!IsWord(rwIN))
        return nullptr;
    Advance();
    if (Token.TokenType != tktLeftParenthesis)
        return nullptr;
    auto node = std::make_unique<TDIZExprNodeBoolean>(negated ? doNOTIN : doIN, std::move(value), true, false);
    const int32_t open = SavePos();
    Advance();
    if (IsWord(rwSELECT)) {
        // ParseSubquery reads the opening parenthesis itself and matches it with the closing one,
        // so it has to start in front of it.
        RestorePos(open);
        TDIZExprNodePtr subquery = ParseSubquery(false, true);
        if (!subquery)
            return nullptr;
        node->AddChild(std::move(subquery));
        return node;
    }
    // Items up to ")": commas between them may be left out, but a comma
    // must be followed by an item ("n IN (1, 2, )" is no list).
    while (true) {
        TDIZExprNodePtr item = ParseValueExpression();
        if (!item)
            return nullptr;
        node->AddChild(std::move(item));
        if (Token.TokenType == tktComma) {
            Advance();
            continue;
        }
        if (Token.TokenType == tktRightParenthesis) {
            Advance();
            return node;
        }
        if (AtEnd())
            return nullptr;
    }
}

TDIZExprNodePtr TDIZExpression::ParseExists()
{
    if (!IsWord(rwEXISTS))
        return nullptr;
    Advance();
    // Only the existence of rows matters, so neither one row nor one column is demanded.
    TDIZExprNodePtr subquery = ParseSubquery(false, false);
    if (!subquery)
        return nullptr;
    return NewBoolean(doEXISTS, std::move(subquery));
}

TDIZExprNodePtr TDIZExpression::ParseSubquery(bool oneRow, bool oneColumn)
{
    // Most alternatives of a predicate begin with a row value, and each
    // tries a subquery there: it is read once per position and copied for
    // every later try, or nested subqueries would cost exponential time.
    const TMemoKey key {MemoSubquery, SavePos()};
    if (auto it = FMemo.find(key); it != FMemo.end()) {
        // An entry may come from a place with other demands, so the copy is made for this one: the
        // same text can be read first where one row is required and then where several are
        // allowed.
        if (auto* source = dynamic_cast<const TDIZSubquerySource*>(it->second.Node.get())) {
            RestorePos(it->second.EndPos);
            return source->CloneForPlace(oneRow, oneColumn);
        }
    }
    TDIZExprNodePtr subquery = ParseSubqueryUncached(oneRow, oneColumn);
    // Failures aren't remembered: without a SELECT behind the parentheses the attempt ends after a
    // few tokens and costs little to repeat.
    if (subquery && dynamic_cast<const TDIZSubquerySource*>(subquery.get()) != nullptr)
        if (TDIZExprNodePtr copy = subquery->Clone())
            FMemo[key] = TMemoEntry {std::move(copy), SavePos()};
    return subquery;
}

TDIZExprNodePtr TDIZExpression::ParseSubqueryUncached(bool oneRow, bool oneColumn)
{
    const TDIZNestingLevel level(*LLex, Token);
    const int32_t pos = SavePos();
    // Counts the parentheses in front of SELECT, so that the same number is required behind the
    // query: "((SELECT ...))" needs two.
    int32_t opened = 0;
    while (Token.TokenType == tktLeftParenthesis) {
        Advance();
        ++opened;
    }
    if (!IsWord(rwSELECT)) {
        RestorePos(pos);
        return nullptr;
    }
    // The query itself is parsed by a production registered elsewhere, as this unit knows
    // expressions only. Once SELECT has been seen nothing else can match, so a missing production
    // is an error and not a null.
    TDIZSubqueryProduction production = FindSubqueryProduction();
    if (production == nullptr)
        RaiseAtToken(ec::ParseSubquerySubqueriesNotSupported, "Subqueries are not supported yet at line %d, column %d",
                     {});
    TDIZExprNodePtr subquery = production(*this, oneRow, oneColumn);
    if (!subquery)
        return nullptr;
    for (int32_t i = 0; i < opened; ++i) {
        if (Token.TokenType != tktRightParenthesis)
            RaiseAtToken(ec::ParseSubqueryMissingSymbol, "Missing symbol ')' at line %d, column %d", {});
        Advance();
    }
    return subquery;
}

// Reads an operand of a predicate. The subquery comes first because here it must give a single
// row, a demand that the value expression below wouldn't make. NULL is tried next, and other
// values last.
TDIZExprNodePtr TDIZExpression::ParseRowValueConstructor()
{
    const int32_t pos = SavePos();
    if (TDIZExprNodePtr subquery = ParseSubquery(true, true))
        return subquery;
    RestorePos(pos);
    if (TDIZExprNodePtr null = ParseNullLiteral())
        return null;
    RestorePos(pos);
    return ParseValueExpression();
}

// An untyped NULL gets the 32-bit integer type, while a null parameter keeps its own type. The
// type matters later: in ParseComparison a null string parameter turns "col = :p" into a null
// test, an untyped one doesn't.
TDIZExprNodePtr TDIZExpression::ParseNullLiteral()
{
    auto constant = std::make_unique<TDIZExprNodeConst>();
    if (IsWord(rwNULL)) {
        constant->Value.Clear(bftSignedInt32);
    } else if (Token.TokenType == tktParameter && Token.ParamValue->IsNull()) {
        const TDIZBaseFieldType type = Token.ParamValue->DataType();
        constant->Value.Clear(type == bftUnknown ? bftSignedInt32 : type);
    } else {
        return nullptr;
    }
    Advance();
    return constant;
}

// Remembered by position because the predicate alternatives ask for the same operand again and
// again, and nested parentheses would multiply that work.
TDIZExprNodePtr TDIZExpression::ParseValueExpression()
{
    return Memoised(MemoValueExpression, [this] { return ParseValueExpressionUncached(); });
}

namespace {

// A production of the function registry at the current token: null when
// no function of the kind starts here; a function of the dialect without a
// registered production raises.
TDIZExprNodePtr CallProduction(TDIZExpression& e, TDIZProductionKind kind)
{
    if (e.Token.TokenType != tktReservedWord)
        return nullptr;
    const auto& words = FunctionWords(kind);
    if (std::find(words.begin(), words.end(), e.Token.ReservedWord) == words.end())
        return nullptr;
    TDIZFunctionProduction production = FindFunctionProduction(kind, e.Token.ReservedWord);
    if (production == nullptr)
        e.RaiseAtToken(ec::RaiseNotSupportedOperationNotSupported,
                       "Function '%s' is not supported yet at line %d, column %d",
                       {std::string(ReservedWordText(e.Token.ReservedWord))});
    // The production may have consumed tokens before giving up, so the position is put back for
    // callers that go on with the current token.
    const int32_t pos = e.SavePos();
    TDIZExprNodePtr node = production(e);
    if (!node)
        e.RestorePos(pos);
    return node;
}

}  // namespace

TDIZExprNodePtr TDIZExpression::ParseValueExpressionUncached()
{
    const TDIZNestingLevel level(*LLex, Token);
    using TAlternative = TDIZExprNodePtr (TDIZExpression::*)();
    // The order decides how "+" is read. "a + b" with two columns is taken as a sum by the first
    // alternative. In "a + 'x'" the text is no numeric operand, so the first alternative fails and
    // the string expression reads a concatenation.
    static constexpr TAlternative alternatives[] = {
        &TDIZExpression::ParseNumericValueExpression,
        &TDIZExpression::ParseDateTimeArithmetic,
        &TDIZExpression::ParseDateTimeValueFunction,
        &TDIZExpression::ParseStringValueExpression,
        &TDIZExpression::ParseTruthValue,
        &TDIZExpression::ParseNullLiteral,
    };
    const int32_t pos = SavePos();
    for (TAlternative alternative : alternatives) {
        RestorePos(pos);
        if (TDIZExprNodePtr node = (this->*alternative)())
            return node;
    }
    RestorePos(pos);
    if (TDIZExprNodePtr blob = CallProduction(*this, TDIZProductionKind::BlobFunction))
        return blob;
    RestorePos(pos);
    return nullptr;
}

TDIZExprNodePtr TDIZExpression::ParseNumericValueExpression()
{
    TDIZExprNodePtr term = ParseTerm();
    if (!term)
        return nullptr;
    if (IsText("+") || IsText("-")) {
        TDIZExprNodePtr chain = CreateArithmeticNode(doADD, true, false);
        chain->AddChild(std::move(term));
        while (IsText("+") || IsText("-")) {
            // The factor reads the sign: a - b + c is ADD(a, SUB(b), c).
            TDIZExprNodePtr next = ParseTerm();
            // Returns null and doesn't raise, because the text may still be a concatenation with
            // "+".
            if (!next)
                return nullptr;
            chain->AddChild(std::move(next));
        }
        term = std::move(chain);
    }
    if (IsText("||"))
        return nullptr;  // a concatenation, read as a string expression
    return term;
}

// Products nest to the left: "a / b * c" becomes MUL(DIV(a, b), c), so the operators apply in the
// order written.
TDIZExprNodePtr TDIZExpression::ParseTerm()
{
    TDIZExprNodePtr term = ParseFactor();
    if (!term)
        return nullptr;
    while (IsText("*") || IsText("/")) {
        const TDIZDataOperator op = IsText("*") ? doMUL : doDIV;
        Advance();
        TDIZExprNodePtr factor = ParseFactor();
        if (!factor)
            return nullptr;
        term = NewArithmetic(op, std::move(term), std::move(factor));
    }
    return term;
}

// Reads an optional sign and an operand. A minus becomes SUB with one child, which is also how
// ParseNumericValueExpression gets its subtractions; a plus is dropped.
TDIZExprNodePtr TDIZExpression::ParseFactor()
{
    bool negative = false;
    if (IsText("+") || IsText("-")) {
        negative = IsText("-");
        Advance();
    }
    TDIZExprNodePtr primary = ParseNumericPrimary();
    if (!primary)
        return nullptr;
    return negative ? NewArithmetic(doSUB, std::move(primary)) : std::move(primary);
}

TDIZExprNodePtr TDIZExpression::ParseNumericPrimary()
{
    const int32_t pos = SavePos();
    if (TDIZExprNodePtr primary = ParseValueExpressionPrimary()) {
        auto* constant = dynamic_cast<TDIZExprNodeConst*>(primary.get());
        // Text and date constants are refused, so that the string and date alternatives get them.
        // Columns, subqueries and the like are accepted whatever their type, as the test applies
        // to constants alone.
        if (constant == nullptr || constant->Value.IsNumericDataType())
            return primary;
    }
    RestorePos(pos);
    return CallProduction(*this, TDIZProductionKind::NumericValueFunction);
}

TDIZExprNodePtr TDIZExpression::ParseValueExpressionPrimary()
{
    return Memoised(MemoValueExpressionPrimary, [this] { return ParseValueExpressionPrimaryUncached(); });
}

// Tries the primaries in turn, rewinding between them. A subquery comes before the parenthesized
// value, so "(SELECT ..." isn't first taken for a nested expression. A column reference gives up
// if a parenthesis follows the name, which leaves function calls to the later productions.
TDIZExprNodePtr TDIZExpression::ParseValueExpressionPrimaryUncached()
{
    const int32_t pos = SavePos();
    if (TDIZExprNodePtr literal = ParseNumericLiteral())
        return literal;
    RestorePos(pos);
    if (TDIZExprNodePtr literal = ParseGeneralLiteral())
        return literal;
    RestorePos(pos);
    if (TDIZExprNodePtr column = ParseColumnReference())
        return column;
    RestorePos(pos);
    if (TDIZExprNodePtr set = CallProduction(*this, TDIZProductionKind::SetFunction))
        return set;
    RestorePos(pos);
    if (TDIZExprNodePtr subquery = ParseSubquery(false, true))
        return subquery;
    RestorePos(pos);
    if (TDIZExprNodePtr caseExpr = CallProduction(*this, TDIZProductionKind::CaseExpression))
        return caseExpr;
    RestorePos(pos);
    if (Token.TokenType == tktLeftParenthesis) {
        Advance();
        TDIZExprNodePtr inner = ParseValueExpression();
        if (inner && Token.TokenType == tktRightParenthesis) {
            Advance();
            return inner;
        }
    }
    RestorePos(pos);
    if (TDIZExprNodePtr cast = CallProduction(*this, TDIZProductionKind::Cast))
        return cast;
    RestorePos(pos);
    return nullptr;
}

TDIZExprNodePtr TDIZExpression::ParseNumericLiteral()
{
    auto constant = std::make_unique<TDIZExprNodeConst>();
    const std::string& text = Token.Text;
    if (Token.TokenType == tktInt) {
        int64_t v = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        // The number must fit and use up the whole token. Failure raises at once, since a numeric
        // token can't be read as something else.
        if (r.ec != std::errc() || r.ptr != text.data() + text.size())
            RaiseAtToken(ec::ParseNumericLiteralIntegerNumberOut,
                         "Integer number out of range: '%s' at line %d, column %d", {text});
        if (v < 2147483647)
            constant->Value.SetAsInteger(static_cast<int32_t>(v));
        else
            constant->Value.SetAsInt64(v);
    } else if (Token.TokenType == tktFloat) {
        double v = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size())
            RaiseAtToken(ec::ParseNumericLiteralIntegerNumberOut, "Invalid number: '%s' at line %d, column %d", {text});
        constant->Value.SetAsDouble(v);
    } else if (Token.TokenType == tktParameter && Token.ParamValue->IsNumericDataType()) {
        // Parameters of other types fall through to null here and are picked up by the
        // alternatives for text, dates, truth values or nulls.
        constant->Value.Assign(*Token.ParamValue, true);
        constant->ParamSource = Token.ParamValue;
    } else {
        return nullptr;
    }
    Advance();
    return constant;
}

// Reads "field" or "table.field". Nothing here checks that the column exists; the node just gets
// the names and the present cursor, which may be null until a later AssignAO or AssignCursor.
TDIZExprNodePtr TDIZExpression::ParseColumnReference()
{
    if (Token.TokenType != tktString && Token.TokenType != tktBracketedString && Token.TokenType != tktReservedWord)
        return nullptr;
    // A reserved word names no column here (brackets or backquotes do), and
    // an operator is no name.
    if (Token.ReservedWord != rwNone || (Token.TokenType == tktString && IsOperatorText(Token.Text)))
        return nullptr;
    std::string tableName;
    std::string fieldName = Token.Text;
    Advance();
    if (Token.TokenType == tktDot) {
        Advance();
        if (AtEnd())
            return nullptr;
        // The first name turns out to be the table once a dot follows, so it changes places before
        // the field name is read.
        tableName = std::move(fieldName);
        fieldName = Token.Text;
        Advance();
    }
    if (Token.TokenType == tktLeftParenthesis)
        return nullptr;  // a function call
    return std::make_unique<TDIZExprNodeField>(LCursor, fieldName, tableName);
}

// The concatenation goes first: the single operand also matches the beginning of one and would
// leave the rest unread.
TDIZExprNodePtr TDIZExpression::ParseStringValueExpression()
{
    const int32_t pos = SavePos();
    if (TDIZExprNodePtr concatenation = ParseConcatenation())
        return concatenation;
    RestorePos(pos);
    return ParseCharacterPrimary();
}

// Collects the operands in one flat node: "a || b || 'c'" is CONCAT(a, b, 'c'). A single operand
// without an operator returns null, and the caller then reads it as a plain value.
TDIZExprNodePtr TDIZExpression::ParseConcatenation()
{
    TDIZExprNodePtr first = ParseCharacterPrimary();
    if (!first || !(IsText("||") || IsText("+")))
        return nullptr;
    TDIZExprNodePtr node = CreateStringFunctionNode(doCONCAT, true, false);
    node->AddChild(std::move(first));
    while (IsText("||") || IsText("+")) {
        const int32_t before = SavePos();
        Advance();
        TDIZExprNodePtr next = ParseCharacterPrimary();
        if (!next) {
            // The operator adds nothing; it is left for the caller.
            RestorePos(before);
            break;
        }
        node->AddChild(std::move(next));
    }
    return node;
}

// Date functions are accepted as well, so a concatenation such as 'Today: ' || SYSDATE can be
// read.
TDIZExprNodePtr TDIZExpression::ParseCharacterPrimary()
{
    const int32_t pos = SavePos();
    if (TDIZExprNodePtr primary = ParseValueExpressionPrimary())
        return primary;
    RestorePos(pos);
    if (TDIZExprNodePtr function = CallProduction(*this, TDIZProductionKind::StringValueFunction))
        return function;
    RestorePos(pos);
    return ParseDateTimeValueFunction();
}

TDIZExprNodePtr TDIZExpression::ParseGeneralLiteral()
{
    auto constant = std::make_unique<TDIZExprNodeConst>();
    if (Token.TokenType == tktQuotedString) {
        constant->Value.SetAsWideString(rtl::Utf8ToUtf16(Token.Text));
        constant->Value.TryToReduceWideStringToAnsiString();
        if (Token.Text.empty())
            constant->Value.Clear(bftVarchar);  // '' is the empty (null) text
        Advance();
        return constant;
    }
    if (Token.TokenType == tktParameter) {
        const TDIZVariant& p = *Token.ParamValue;
        // Parameters of other types are refused here without consuming the token, so the
        // alternatives for their type can read them.
        if (!(p.IsStringDataType() || p.IsBlobDataType()))
            return nullptr;
        constant->Value.Assign(p, true);
        constant->ParamSource = &p;
        Advance();
        return constant;
    }
    struct TDateLiteral {
        TReservedWord Word;
        bool (*Parse)(std::string_view, rtl::TDateTime&);
        TDIZBaseFieldType Type;
        const char* Expected;
        int32_t NotQuotedCode, NoParseCode;
        const char* NotQuotedMessage;
    };
    // One row per literal word: its parse function, the type it produces, the expected form for
    // messages and the error codes. The loop below works from the row alone, so a further kind of
    // literal needs a row here and a case in its switch if its type has a setter of its own.
    static const TDateLiteral literals[] = {
        {rwDATE, TryParseSQLDate, bftDate, "YYYY-MM-DD", ec::TDateLiteralCode, ec::TDateLiteralCode2,
         "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d"},
        {rwTIME, TryParseSQLTime, bftTime, "HH:MM:SS", ec::TDateLiteralCode3, ec::TDateLiteralCode4,
         "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d"},
        {rwTIMESTAMP, TryParseSQLDateTime, bftDateTime, "YYYY-MM-DD", ec::TDateLiteralCode5, ec::TDateLiteralCode6,
         "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d"},
    };
    for (const TDateLiteral& literal : literals) {
        if (!IsWord(literal.Word))
            continue;
        Advance();
        // DATE, TIME and TIMESTAMP are reserved and can't name a column here, so a missing or
        // malformed string raises instead of letting another alternative try.
        if (Token.TokenType != tktQuotedString)
            RaiseAtToken(literal.NotQuotedCode, literal.NotQuotedMessage, {Token.Text});
        rtl::TDateTime value = 0;
        if (!literal.Parse(Token.Text, value))
            RaiseTokenExpected(literal.NoParseCode, literal.Expected);
        switch (literal.Type) {
        case bftDate:
            constant->Value.SetAsTDate(value);
            break;
        case bftTime:
            constant->Value.SetAsTTime(value);
            break;
        default:
            constant->Value.SetAsTDateTime(value);
            break;
        }
        Advance();
        return constant;
    }
    return nullptr;
}

// Reads a date function or a date parameter. A null parameter is refused even if its type is a
// date; ParseNullLiteral reads it and keeps the type.
TDIZExprNodePtr TDIZExpression::ParseDateTimeValueFunction()
{
    if (TDIZExprNodePtr function = CallProduction(*this, TDIZProductionKind::DateTimeValueFunction))
        return function;
    if (Token.TokenType == tktParameter && !Token.ParamValue->IsNull() && Token.ParamValue->IsDateTimeDataType()) {
        auto constant = std::make_unique<TDIZExprNodeConst>();
        constant->Value.Assign(*Token.ParamValue, true);
        constant->ParamSource = Token.ParamValue;
        Advance();
        return constant;
    }
    return nullptr;
}

// Reads a date function plus or minus a value, and a text or column minus a date function. Both
// become an ADD whose second child carries the sign: "SYSDATE - 1" is ADD(SYSDATE, SUB(1)), and "d
// - SYSDATE" is ADD(d, SUB(SYSDATE)).
TDIZExprNodePtr TDIZExpression::ParseDateTimeArithmetic()
{
    const int32_t pos = SavePos();
    if (TDIZExprNodePtr function = ParseDateTimeValueFunction()) {
        if (IsText("+") || IsText("-")) {
            const TDIZDataOperator op = IsText("+") ? doADD : doSUB;
            Advance();
            if (TDIZExprNodePtr value = ParseValueExpression())
                return NewArithmetic(doADD, std::move(function), NewArithmetic(op, std::move(value)));
        }
        // A date function without an operator isn't arithmetic; the next alternative in the list
        // reads it again on its own.
        return nullptr;
    }
    RestorePos(pos);
    if (TDIZExprNodePtr text = ParseStringValueExpression()) {
        if (IsText("-")) {
            Advance();
            if (TDIZExprNodePtr function = ParseDateTimeValueFunction())
                return NewArithmetic(doADD, std::move(text), NewArithmetic(doSUB, std::move(function)));
        }
    }
    // A parenthesized date-time expression is read by the value expression
    // primary.
    return nullptr;
}

// ---------------------------------------------------------------------------
// The one default-value test

bool IsComputedDefaultValue(const TDIZVariant& defaultValue)
{
    // Decides whether a stored default is a formula or a plain text by evaluating it and comparing
    // the outcome with the text. "5" evaluates to 5 and counts as a constant, while "1+1" gives 2
    // and counts as computed. Nulls and non-text defaults are constants from the outset.
    if (defaultValue.IsNull() || !defaultValue.IsStringDataType())
        return false;
    const std::string text = defaultValue.AsAnsiString();
    if (text.empty())
        return false;
    try {
        TDIZExpression expression;
        // A bare word such as abc parses as a column name, but a default has no record to read it
        // from, so it is taken as plain text. This must be settled before GetValue, because the
        // field isn't bound to a cursor.
        if (!expression.ParseForDefaultValueExpression(text) || expression.IsEmpty() ||
            RefersToField(expression.Root()))
            return false;
        TDIZVariant* value = expression.GetValue(true);
        if (value == nullptr || value->IsNull())
            return false;
        TDIZVariant asText;
        asText.Assign(*value, true);
        // The result may be a number or a date, so it is brought to text before it can be compared
        // with the stored text.
        asText.Cast(bftVarchar);
        return asText.AsAnsiString() != text;
    } catch (...) {  // swallowed: a default that does not evaluate is taken as a constant
        return false;
    }
}

}  // namespace engine
