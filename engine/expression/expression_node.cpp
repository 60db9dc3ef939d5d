/*
 * Evaluates the expression trees built from parsed SQL and fits their nodes to query operators,
 * cursors and index scans. A tree is first checked with CanBeAssigned, which also settles whether
 * a column belongs to this query or to the enclosing one, then bound by AssignAO or AssignCursor,
 * and then read row by row through GetDataValue. The base class passes most calls down to the
 * children, while fields, constants and boolean nodes override what concerns them. Each node owns
 * its children and returns a reference to its own Value, so a result lasts only until that node is
 * evaluated again. Parameter constants must be refreshed before an evaluation that is to see new
 * parameter values.
 */
#include "engine/expression/expression_node.h"

#include "engine/base/containers.h"
#include "engine/base/cursor.h"
#include "engine/base/cursor_buffer_scope.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/like_match.h"
#include "engine/base/metadata.h"
#include "engine/base/value_conversion.h"
#include "engine/codec/engine_streams.h"
#include "engine/expression/expression.h"
#include "engine/expression/index_field_lists.h"
#include "engine/expression/scalar_functions.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace engine {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;
using enum TDIZCompareResult;

namespace {

// Names compare without regard to case, so a column written as "id" finds the index column "ID".
bool SameName(std::string_view a, std::string_view b)
{
    return rtl::SameText(a, b);
}

// Makes value a null logical, keeping its buffer for the next result.
void ResetLogical(TDIZVariant& value)
{
    if (value.DataType() == bftLogical)
        value.SetNull();
    else
        value.Clear(bftLogical);
}

// Gives null both for a null node and for a node that is no subquery, so callers can test the
// result alone.
TDIZSubquerySource* SubqueryOf(TDIZExprNode* node)
{
    return dynamic_cast<TDIZSubquerySource*>(node);
}

// The range check lets callers ask about a column past the end of a short index and get null
// instead of a bad reference.
const TDIZIndexColumn* IndexColumn(const TDIZIndexDef& indexDef, int32_t columnNo)
{
    if (columnNo < 0 || columnNo >= indexDef.ColumnCount())
        return nullptr;
    return &indexDef.GetColumn(columnNo);
}

}  // namespace

// ---------------------------------------------------------------------------
// Base

TDIZExprNode::TDIZExprNode(bool caseInsensitive, bool partialKey)
    : Value(bftUnknown), FCaseInsensitive(caseInsensitive), FPartialKey(partialKey)
{
}

// Leaves Children empty; the parser or a clone appends them later.
TDIZExprNode::TDIZExprNode(TDIZDataOperator op, bool caseInsensitive, bool partialKey)
    : TDIZExprNode(caseInsensitive, partialKey)
{
    Operator = op;
}

// Because this delegates to a finished constructor, the destructor still runs if AddChild throws,
// and children already added are freed.
TDIZExprNode::TDIZExprNode(TDIZDataOperator op, TDIZExprNodePtr node, bool caseInsensitive, bool partialKey)
    : TDIZExprNode(op, caseInsensitive, partialKey)
{
    AddChild(std::move(node));
}

TDIZExprNode::TDIZExprNode(TDIZDataOperator op, TDIZExprNodePtr node1, TDIZExprNodePtr node2, bool caseInsensitive,
                           bool partialKey)
    : TDIZExprNode(op, caseInsensitive, partialKey)
{
    // Operands are stored in the order given, and evaluation relies on it: child 0 is the tested
    // value, the following ones are the items, bounds or pattern.
    AddChild(std::move(node1));
    AddChild(std::move(node2));
}

TDIZExprNode::TDIZExprNode(TDIZDataOperator op, TDIZExprNodePtr node1, TDIZExprNodePtr node2, TDIZExprNodePtr node3,
                           bool caseInsensitive, bool partialKey)
    : TDIZExprNode(op, caseInsensitive, partialKey)
{
    AddChild(std::move(node1));
    AddChild(std::move(node2));
    AddChild(std::move(node3));
}

// Children are raw owning pointers, so a node may hang under one parent only. Null entries are
// harmless to delete.
TDIZExprNode::~TDIZExprNode()
{
    for (TDIZExprNode* child : Children)
        delete child;
}

// Takes ownership. A null node is stored as a null entry, which is why the tree walks below test
// each child before they use it.
void TDIZExprNode::AddChild(TDIZExprNodePtr node)
{
    // The pointer is released only after push_back has succeeded; if the vector cannot grow, the
    // unique_ptr still frees the node.
    Children.push_back(node.get());
    node.release();
}

// The index is not checked: it must lie between 0 and the number of children, where the latter
// appends.
void TDIZExprNode::InsertChild(int32_t index, TDIZExprNodePtr node)
{
    Children.insert(Children.begin() + index, node.get());
    node.release();
}

// Hands the child back to the caller and closes the gap, so the indexes of later children drop by
// one. The index must be valid.
TDIZExprNodePtr TDIZExprNode::TakeChild(int32_t index)
{
    TDIZExprNodePtr child(Children[static_cast<size_t>(index)]);
    Children.erase(Children.begin() + index);
    return child;
}

// Only detaches the child and does not delete it: after a true result the caller is responsible
// for the node. False means it was no direct child and nothing changed.
bool TDIZExprNode::RemoveChild(const TDIZExprNode* node)
{
    const int32_t i = IndexOfChild(node);
    if (i < 0)
        return false;
    Children.erase(Children.begin() + i);
    return true;
}

// Compares addresses, not contents, and looks at direct children only; two equal constants are
// still different nodes. Returns -1 when the node is not found.
int32_t TDIZExprNode::IndexOfChild(const TDIZExprNode* node) const
{
    auto it = std::find(Children.begin(), Children.end(), node);
    return it == Children.end() ? -1 : static_cast<int32_t>(it - Children.begin());
}

void TDIZExprNode::AdjustConstantTypes()
{
    for (TDIZExprNode* child : Children)
        if (child != nullptr)
            child->AdjustConstantTypes();
}

// One aggregated node anywhere below is enough, and the search stops there. A node without
// children answers false unless its class overrides this.
bool TDIZExprNode::IsAggregated()
{
    for (TDIZExprNode* child : Children)
        if (child != nullptr && child->IsAggregated())
            return true;
    return false;
}

void TDIZExprNode::Init()
{
    for (TDIZExprNode* child : Children)
        if (child != nullptr)
            child->Init();
}

void TDIZExprNode::Accumulate()
{
    for (TDIZExprNode* child : Children)
        if (child != nullptr)
            child->Accumulate();
}

// Rebinds the whole subtree. A field that cannot be found raises from within the walk, so children
// before it are already bound by then.
void TDIZExprNode::AssignAO(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    for (TDIZExprNode* child : Children)
        if (child != nullptr)
            child->AssignAO(ao, parentQueryAO, parentCursor);
}

void TDIZExprNode::AssignCursor(TDIZCursor* cursor, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    for (TDIZExprNode* child : Children)
        if (child != nullptr)
            child->AssignCursor(cursor, parentQueryAO, parentCursor);
}

// The flag travels down unchanged and each field decides by it whether the buffer is meant for it;
// see TDIZExprNodeField::AssignCursorBuffer.
void TDIZExprNode::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields)
{
    for (TDIZExprNode* child : Children)
        if (child != nullptr)
            child->AssignCursorBuffer(buffer, applyToParentQueryFields);
}

// Folds the children's types from left to right into one compatible type. With no children, or
// when the outcome is still unknown, it raises rather than let a caller work with an undefined
// type.
TDIZAdvancedFieldType TDIZExprNode::GetDataType()
{
    TDIZAdvancedFieldType type = aftUnknown;
    for (size_t i = 0; i < Children.size(); ++i) {
        if (Children[i] == nullptr)
            continue;
        const TDIZAdvancedFieldType childType = Children[i]->GetDataType();
        type = i == 0 ? childType : GetCompatibleAdvancedFieldType(type, childType, false);
    }
    if (type == aftUnknown)
        throw EDIZException(ec::ExprNodeGetDataTypeCannotDetermineExpression, "Cannot determine expression type");
    return type;
}

// Adds up the operands' sizes for operators that can yield a text: operands of 10 and 5 bytes need
// room for 15. Zero means that the operator is another one or the result is no text.
int32_t TDIZExprNode::GetDataSize()
{
    if (Operator != doADD && Operator != doCONCAT && Operator != doCAST)
        return 0;
    // The type is asked only after the operator test, because GetDataType can raise for nodes
    // whose type cannot be determined.
    if (!IsStringBaseFieldType(AdvancedToBaseFieldType(GetDataType())))
        return 0;
    int32_t size = 0;
    for (TDIZExprNode* child : Children)
        if (child != nullptr)
            size += child->GetDataSize();
    return size;
}

// This is more than a test: field nodes record here where they were found. The walk stops at the
// first failure, so fields after it keep their earlier state.
bool TDIZExprNode::CanBeAssigned(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool forHavingClause)
{
    for (TDIZExprNode* child : Children)
        if (child != nullptr && !child->CanBeAssigned(ao, parentQueryAO, parentCursor, forHavingClause))
            return false;
    return true;
}

// Index use is opt-in: a node class that does not override this is evaluated as a plain filter.
// The two empty methods below belong to the same default, since there is nothing to add for a node
// that refused.
bool TDIZExprNode::CanUseIndex(int32_t, TDIZSearchCondition, const TDIZIndexDef&, int32_t)
{
    return false;
}

void TDIZExprNode::AddAsIndexScanCondition(TDIZScanSearchConditionArray&, const TDIZIndexDef&, TDIZExpression*) {}

void TDIZExprNode::ExtendIndexScanCondition(TDIZScanSearchCondition&, const TDIZIndexDef&, TDIZExpression*) {}

bool TDIZExprNode::IsJoinCondition(TDIZAO*, TDIZAO*)
{
    return false;
}

void TDIZExprNode::ReplacePseudonyms(const TDIZFields& selectList)
{
    for (TDIZExprNode* child : Children)
        if (child != nullptr)
            child->ReplacePseudonyms(selectList);
}

// Every field below must be in the list. A subtree without fields, such as a constant, passes
// because nothing in it objects.
bool TDIZExprNode::CanBeUsedInGroupBy(const std::string& groupByFields)
{
    for (TDIZExprNode* child : Children)
        if (child != nullptr && !child->CanBeUsedInGroupBy(groupByFields))
            return false;
    return true;
}

// Appends one key column to a scan condition whose KeyRecordBuffer must already be allocated.
// Called once for the first index column and again for each further one.
void TDIZExprNode::AddKeyValueToScanCondition(TDIZVariant& value, TDIZCursor* cursor, int32_t fieldNo,
                                              TDIZScanSearchCondition& scanCondition, TDIZExpression* expression)
{
    // The cursor casts what it writes; the node's own value stays as it is.
    TDIZVariant key;
    key.Assign(value, true);
    cursor->SetFieldValue(key, fieldNo, true, scanCondition.KeyRecordBuffer);
    // The count and the two lists grow together, so position i of the lists tells which expression
    // and node supplied key column i. Changing one alone would break that match.
    ++scanCondition.KeyFieldCount;
    scanCondition.ParentExpressions.push_back(expression);
    scanCondition.ParentExpressionNodes.push_back(this);
}

// Copies the shared settings and clones the children into a target that must still be childless,
// as they are appended. Value is not copied; subclasses that need it do so themselves. On false
// the target is incomplete and the caller drops it, which frees the clones made so far.
bool TDIZExprNode::CloneBaseInto(TDIZExprNode& target) const
{
    target.Operator = Operator;
    target.FCaseInsensitive = FCaseInsensitive;
    target.FPartialKey = FPartialKey;
    for (const TDIZExprNode* child : Children) {
        if (child == nullptr) {
            // A null child is kept as null so that the positions of the later operands do not
            // shift.
            target.Children.push_back(nullptr);
            continue;
        }
        TDIZExprNodePtr copy = child->Clone();
        if (!copy)
            return false;
        target.AddChild(std::move(copy));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Column references

TDIZExprNodeField::TDIZExprNodeField(TDIZCursor* cursor, const std::string& fieldName, const std::string& tableName)
    : TDIZExprNode(true, false), LCursor(cursor), FTableName(tableName), FFieldName(fieldName)
{
    // During construction this call reaches this class's own AssignCursor, and it raises when the
    // cursor does not have the field.
    if (cursor != nullptr)
        AssignCursor(cursor, nullptr, nullptr);
}

// Tries the name as written first and then the name the column has in the operator, which
// TryAssignAO stored. For each name the cursor's own definitions go before the visible ones.
// fieldNo is written only on success.
bool TDIZExprNodeField::FindFieldInCursor(TDIZCursor* cursor, int32_t& fieldNo) const
{
    if (cursor == nullptr)
        return false;
    TDIZFieldDefs& defs = cursor->FieldDefs();
    TDIZFieldDefs& visible = cursor->VisibleFieldDefs();
    for (const std::string* name : {&FFieldName, &FFieldNameInAO}) {
        if (name->empty())
            continue;
        int32_t n = defs.GetDefNumberByName(*name);
        if (n >= 0) {
            fieldNo = n;
            return true;
        }
        n = visible.GetDefNumberByName(*name);
        if (n >= 0) {
            // The number found counts visible fields, while record buffers are laid out by
            // FieldDefs, so it is translated back. Using n directly could read a different column.
            fieldNo = visible.GetFieldDef(n)->FieldNoReference();
            return true;
        }
    }
    return false;
}

// Binds the field to a cursor and caches its place in the record, so that reading a row needs no
// name lookup. A field of the enclosing query ignores the first cursor and is looked up in the
// parent cursor, then in the parent operator.
void TDIZExprNodeField::AssignCursor(TDIZCursor* cursor, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    if (cursor == nullptr)
        throw EDIZException(ec::AssignCursorValueNull, "Value is Null");
    // The old outer binding is dropped only when a replacement is offered. A call with null
    // parents therefore leaves a field of the enclosing query bound as it was.
    if (parentQueryAO != nullptr)
        LAO = nullptr;
    if (parentCursor != nullptr)
        LCursor = nullptr;
    int32_t fieldNo = -1;
    if (FGetFromParent) {
        if (FindFieldInCursor(parentCursor, fieldNo))
            LCursor = parentCursor;
        else if (TryAssignAO(parentQueryAO))
            LAO = parentQueryAO;
        else
            return;
    } else {
        // A field of this query is searched afresh, its own cursor before the parent's, so an
        // inner column hides an outer one of the same name.
        LAO = nullptr;
        LCursor = nullptr;
        if (FindFieldInCursor(cursor, fieldNo))
            LCursor = cursor;
        else if (FindFieldInCursor(parentCursor, fieldNo))
            LCursor = parentCursor;
    }
    if (LAO == nullptr && LCursor == nullptr)
        throw EDIZException(ec::AssignCursorFieldNotFound, "Field '%s' not found", {FFieldName});
    if (LCursor != nullptr) {
        // Offset, type and size come from the cursor's definition and must be renewed by another
        // AssignCursor call if the cursor changes.
        const TDIZFieldDef* def = LCursor->FieldDefs().GetFieldDef(fieldNo);
        FFieldNo = fieldNo;
        FFieldOffsetInBuffer = def->MemoryOffset();
        FFieldType = def->AdvancedFieldType();
        FBaseFieldType = AdvancedToBaseFieldType(FFieldType);
        FFieldSize = def->MemoryDataSize();
        // Takes the buffer address the cursor has now. If the cursor moves to another buffer,
        // AssignCursorBuffer has to be called again or the field keeps reading the old one.
        AssignCursorBuffer(LCursor->FCurrentRecordBuffer, FGetFromParent);
    }
}

// Binds to the first matching column of the operator and remembers that column's name there, so a
// later AssignCursor can find it under either name. On false nothing in the node has changed.
bool TDIZExprNodeField::TryAssignAO(TDIZAO* aoToAssign)
{
    if (aoToAssign == nullptr)
        return false;
    std::vector<int32_t> columns;
    aoToAssign->FieldExists(FFieldName, FTableName, !FScanOnlyVisibleFieldsInAO, columns, true,
                            FScanOnlyVisibleFieldsInAO);
    if (columns.empty())
        return false;
    FFieldNo = columns.front();
    FFieldNameInAO = aoToAssign->GetFieldNameByColumnNo(FFieldNo);
    FFieldOffsetInBuffer = 0;
    FFieldType = aoToAssign->GetFieldType(FFieldNo);
    FFieldSize = aoToAssign->GetFieldSize(FFieldNo);
    FFieldPrecision = aoToAssign->GetFieldPrecision(FFieldNo);
    FBaseFieldType = AdvancedToBaseFieldType(FFieldType);
    return true;
}

void TDIZExprNodeField::AssignAO(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    // Old bindings are cleared first. A record buffer left over would make GetDataValue read the
    // old record instead of asking the operator.
    LCursor = nullptr;
    LRecordBuffer = nullptr;
    LAO = nullptr;
    // The query's own operator goes before the parent's, so the nearest scope wins. The parent
    // cursor is tried last and only for a field known to come from the enclosing query.
    if (TryAssignAO(ao))
        LAO = ao;
    else if (TryAssignAO(parentQueryAO))
        LAO = parentQueryAO;
    else if (FGetFromParent && parentCursor != nullptr)
        AssignCursor(parentCursor, parentQueryAO, parentCursor);
    if (LAO == nullptr && LCursor == nullptr)
        throw EDIZException(ec::AssignAOFieldNotFound, "Field '%s' not found", {FTableName + "." + FFieldName});
}

// Lets a subquery keep two rows apart: with true the buffer reaches only fields of the enclosing
// query, with false only the query's own fields.
void TDIZExprNodeField::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields)
{
    if (applyToParentQueryFields == FGetFromParent)
        LRecordBuffer = buffer;
}

// With a record buffer the value is read straight from the record; without one the operator is
// asked for it. The null flag is tested before the data, because the bytes of a null field carry
// no value.
TDIZVariant& TDIZExprNodeField::GetDataValue()
{
    if (LRecordBuffer == nullptr) {
        Value.Clear(bftUnknown);
        if (LAO == nullptr || FFieldNo == -1)
            throw EDIZException(ec::GetDataValueDatasetOperatorNotAssigned, "Dataset and AO not assigned");
        LAO->GetFieldValue(Value, FFieldNo, true, true);
        return Value;
    }
    if (IsRecordFieldNull(LRecordBuffer, FFieldNo)) {
        Value.Clear(bftUnknown);
        return Value;
    }
    if (FBaseFieldType == bftClob || FBaseFieldType == bftWideClob) {
        Value.Clear(bftUnknown);
        // A text BLOB is not stored at the field's offset as plain text, so it is read through a
        // stream. Value was cleared before, so an unreadable BLOB stays null.
        ReadBlobText();
        return Value;
    }
    // Points into the record; nothing is copied.
    Value.SetData(LRecordBuffer + FFieldOffsetInBuffer, FFieldSize, FBaseFieldType, false);
    return Value;
}

void TDIZExprNodeField::ReadBlobText()
{
    if (LCursor == nullptr)
        throw EDIZException(ec::GetDataValueDatasetOperatorNotAssigned, "Dataset and AO not assigned");
    TDIZCursor& cursor = *LCursor;
    TDIZStream* stream = nullptr;
    {
        // The cursor opens the BLOB of its current record, so it is pointed at this node's record
        // for the call. The inner block ends that as soon as the stream exists.
        auto useRecord = UseCurrentBuffer(cursor, LRecordBuffer);
        stream = cursor.InternalCreateBlobStream(false, false, FFieldNo, TDIZBLOBOpenMode::bomRead, false);
    }
    if (stream == nullptr)
        return;  // the record can no longer be read: null
    try {
        std::string bytes(static_cast<size_t>(stream->Size()), '\0');
        stream->Seek(0, rtl::soBeginning);
        if (!bytes.empty())
            stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        if (FBaseFieldType == bftWideClob) {
            // Two bytes make one UTF-16 unit and an odd last byte is dropped: 5 bytes give 2
            // units, and 4 bytes are copied.
            std::u16string text(bytes.size() / 2, u'\0');
            std::memcpy(text.data(), bytes.data(), text.size() * 2);
            Value.SetAsWideString(text);
        } else {
            Value.SetAsAnsiString(bytes);
        }
    } catch (...) {  // not a guard: closing the BLOB may raise
        cursor.InternalCloseBLOB(FFieldNo);
        throw;
    }
    cursor.InternalCloseBLOB(FFieldNo);
}

// Asks for a binding first: before AssignAO or AssignCursor has succeeded the type is unknown and
// this raises.
TDIZAdvancedFieldType TDIZExprNodeField::GetDataType()
{
    if (LCursor != nullptr)
        return FFieldType;
    if (LAO != nullptr)
        return LAO->GetFieldType(FFieldNo);
    throw EDIZException(ec::ExprNodeFieldGetDataTypeCannotDetermineExpression, "Cannot determine expression type");
}

// Decides where the name belongs: this query's operator, then the parent operator, then the parent
// cursor. The flags set here steer the later AssignAO and AssignCursor calls, so it has to run
// before them.
bool TDIZExprNodeField::CanBeAssigned(TDIZAO* ao, TDIZAO* parentQueryAO, TDIZCursor* parentCursor, bool forHavingClause)
{
    FGetFromParent = false;
    bool found = false;
    std::vector<int32_t> columns;
    if (ao != nullptr) {
        ao->FieldExists(FFieldName, FTableName, false, columns, forHavingClause, false);
        // Exactly one column must match. A name that fits two joined tables gives two columns and
        // does not count as found here.
        found = columns.size() == 1;
    }
    if (!found && parentQueryAO != nullptr) {
        columns.clear();
        parentQueryAO->FieldExists(FFieldName, FTableName, false, columns, forHavingClause, false);
        found = columns.size() == 1;
        FGetFromParent = found;
    }
    if (!found && parentCursor != nullptr) {
        int32_t fieldNo = -1;
        found = FindFieldInCursor(parentCursor, fieldNo);
        FGetFromParent = found;
    }
    if (found)
        FScanOnlyVisibleFieldsInAO = forHavingClause;
    return found;
}

// Turns a select-list alias into the column behind it: with SELECT Price AS P, a field P becomes
// Price. Expression items are skipped because they have no single column to stand for.
void TDIZExprNodeField::ReplacePseudonyms(const TDIZFields& selectList)
{
    for (const TDIZSelectListItem& item : selectList) {
        if (item.IsExpression || !SameName(FFieldName, item.Pseudonym))
            continue;
        if (!FTableName.empty() && !SameName(FTableName, item.TableName))
            continue;
        FFieldName = item.FieldName;
        FTableName = item.TableName;
    }
}

// Only the column name counts; a table qualifier is not looked at. The list is split in upper
// case, so the field's name is raised as well before the exact comparison.
bool TDIZExprNodeField::CanBeUsedInGroupBy(const std::string& groupByFields)
{
    rtl::TStringList names;
    SplitUpperCaseList(names, groupByFields);
    const std::string own = rtl::UpperCase(FFieldName);
    for (int i = 0; i < names.Count(); ++i)
        if (names[i] == own)
            return true;
    return false;
}

void TDIZExprNodeField::FillItem(TDIZSelectListItem& item) const
{
    item.TableName = FTableName;
    item.FieldName = FFieldName;
}

TDIZExprNodePtr TDIZExprNodeField::Clone() const
{
    // Built with a null cursor so that the constructor does no lookup; the binding is copied
    // below. The copy refers to the same cursor, operator and record buffer as the original and
    // owns none of them.
    auto copy = std::make_unique<TDIZExprNodeField>(nullptr, FFieldName, FTableName);
    if (!CloneBaseInto(*copy))
        return nullptr;
    copy->LCursor = LCursor;
    copy->LAO = LAO;
    copy->LRecordBuffer = LRecordBuffer;
    copy->FFieldNameInAO = FFieldNameInAO;
    copy->FFieldNo = FFieldNo;
    copy->FFieldOffsetInBuffer = FFieldOffsetInBuffer;
    copy->FFieldType = FFieldType;
    copy->FBaseFieldType = FBaseFieldType;
    copy->FFieldSize = FFieldSize;
    copy->FFieldPrecision = FFieldPrecision;
    copy->FGetFromParent = FGetFromParent;
    copy->FScanOnlyVisibleFieldsInAO = FScanOnlyVisibleFieldsInAO;
    return copy;
}

// ---------------------------------------------------------------------------
// Constants

TDIZExprNodeConst::TDIZExprNodeConst(bool caseInsensitive, bool partialKey) : TDIZExprNode(caseInsensitive, partialKey)
{
}

// Follows the value currently held, so the type of a parameter constant can change after a
// refresh.
TDIZAdvancedFieldType TDIZExprNodeConst::GetDataType()
{
    return BaseToAdvancedFieldType(Value.DataType());
}

// Measured in bytes: a wide text of length 3 gives 6. Null and values that are no text give 0.
int32_t TDIZExprNodeConst::GetDataSize()
{
    if (Value.IsNull() || !Value.IsStringDataType())
        return 0;
    if (Value.IsWideStringDataType())
        return 2 * Value.StrLen();
    return static_cast<int32_t>(Value.AsAnsiString().size());
}

// Tells whether a LIKE pattern is just a prefix search. 'abc%' qualifies since its first percent
// sign, at 3, is the last of 4 characters; 'a%c%' does not, as its first one is at 1.
bool TDIZExprNodeConst::IsLikePatternEqualToPartialComparePattern() const
{
    if (Value.IsNull() || !Value.IsStringDataType())
        return false;
    const std::u16string text = Value.AsWideString();
    // A lone '%' has no prefix to search for. The test also guards the comparison below: for an
    // empty text both size() - 1 and a failed find are npos and would count as equal.
    if (text.size() < 2)
        return false;
    const size_t percent = text.find(u'%');
    // "_" stands for any one character, so a prefix holding it is no
    // literal prefix: 'a_c%' must still match 'abcd'.
    return percent == text.size() - 1 && text.find(u'_') == std::u16string::npos;
}

// Drops the last character, so 'abc%' becomes 'abc'. It does not check what that character is, so
// the pattern must have been tested before and this must run only once per value.
void TDIZExprNodeConst::TruncateForPartialCompare()
{
    if (Value.IsNull() || !Value.IsStringDataType())
        return;
    if (Value.IsWideStringDataType()) {
        std::u16string text = Value.AsWideString();
        if (!text.empty())
            text.pop_back();
        Value.SetAsWideString(text);
    } else {
        std::string text = Value.AsAnsiString();
        size_t cut = text.size();
        // Steps back over UTF-8 continuation bytes so that a whole character goes. For 'a'
        // followed by a two-byte letter, cut moves from 3 to 2 and the text is resized to 1,
        // leaving 'a' and no broken sequence.
        while (cut > 0 && (static_cast<unsigned char>(text[cut - 1]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut > 0 ? cut - 1 : 0);
        Value.SetAsAnsiString(text);
    }
}

// True when lowering the text changes nothing, so an empty text or '123' passes both this test and
// IsUpperCase. Null and values that are no text fail both.
bool TDIZExprNodeConst::IsLowerCase() const
{
    if (Value.IsNull() || !Value.IsStringDataType())
        return false;
    if (Value.IsWideStringDataType()) {
        const std::u16string text = Value.AsWideString();
        return text == LowerCaseWideString(text);
    }
    const std::string text = Value.AsAnsiString();
    return text == rtl::AnsiLowerCase(text);
}

bool TDIZExprNodeConst::IsUpperCase() const
{
    if (Value.IsNull() || !Value.IsStringDataType())
        return false;
    if (Value.IsWideStringDataType()) {
        const std::u16string text = Value.AsWideString();
        return text == UpperCaseWideString(text);
    }
    const std::string text = Value.AsAnsiString();
    return text == rtl::AnsiUpperCase(text);
}

TDIZExprNodePtr TDIZExprNodeConst::Clone() const
{
    auto copy = std::make_unique<TDIZExprNodeConst>(FCaseInsensitive, FPartialKey);
    if (!CloneBaseInto(*copy))
        return nullptr;
    // The value is set after the shared part because CloneBaseInto leaves it out. The clone keeps
    // the same ParamSource, so a refresh of either node reads the same parameter.
    copy->Value.Assign(Value, true);
    copy->ParamSource = ParamSource;
    return copy;
}

namespace {

// Calls visit for each constant of the tree that takes a parameter's value,
// parents before their children.
template <typename Visit> void ForEachParameterConstant(TDIZExprNode* node, const Visit& visit)
{
    if (node == nullptr)
        return;
    if (auto* constant = dynamic_cast<TDIZExprNodeConst*>(node); constant != nullptr && constant->ParamSource)
        visit(constant);
    for (TDIZExprNode* child : node->Children)
        ForEachParameterConstant(child, visit);
}

// Replaces whatever Value held, type included. The constant must have a ParamSource, which the
// walk above makes sure of.
void RefreshParameterConstant(TDIZExprNodeConst* constant)
{
    constant->Value.Assign(*constant->ParamSource, true);
}

}  // namespace

void RefreshParameterConstants(TDIZExprNode* node)
{
    ForEachParameterConstant(node, RefreshParameterConstant);
}

// Works through a list made by CollectParameterConstants and so spares walking the tree for each
// execution.
void RefreshParameterConstants(const std::vector<TDIZExprNodeConst*>& constants)
{
    for (TDIZExprNodeConst* constant : constants)
        RefreshParameterConstant(constant);
}

// Appends to the list without clearing it. The pointers are not owned and become invalid when
// their nodes are deleted, so the list must not outlive the tree.
void CollectParameterConstants(TDIZExprNode* node, std::vector<TDIZExprNodeConst*>& constants)
{
    ForEachParameterConstant(node, [&constants](TDIZExprNodeConst* constant) { constants.push_back(constant); });
}

// ---------------------------------------------------------------------------
// Boolean operators and predicates

TDIZExprNodeBoolean::TDIZExprNodeBoolean(bool caseInsensitive, bool partialKey)
    : TDIZExprNode(caseInsensitive, partialKey)
{
}

TDIZExprNodeBoolean::TDIZExprNodeBoolean(TDIZDataOperator op, bool caseInsensitive, bool partialKey,
                                         std::string escapeStr)
    : TDIZExprNode(op, caseInsensitive, partialKey), EscapeStr(std::move(escapeStr))
{
}

TDIZExprNodeBoolean::TDIZExprNodeBoolean(TDIZDataOperator op, TDIZExprNodePtr node, bool caseInsensitive,
                                         bool partialKey)
    : TDIZExprNode(op, std::move(node), caseInsensitive, partialKey)
{
}

TDIZExprNodeBoolean::TDIZExprNodeBoolean(TDIZDataOperator op, TDIZExprNodePtr node1, TDIZExprNodePtr node2,
                                         bool caseInsensitive, bool partialKey)
    : TDIZExprNode(op, std::move(node1), std::move(node2), caseInsensitive, partialKey)
{
}

TDIZExprNodeBoolean::TDIZExprNodeBoolean(TDIZDataOperator op, TDIZExprNodePtr node1, TDIZExprNodePtr node2,
                                         TDIZExprNodePtr node3, bool caseInsensitive, bool partialKey)
    : TDIZExprNode(op, std::move(node1), std::move(node2), std::move(node3), caseInsensitive, partialKey)
{
}

// Computes a logical that may be True, False or null. Value starts as null, so a case that breaks
// out early because of a null operand gives null without further steps.
TDIZVariant& TDIZExprNodeBoolean::GetDataValue()
{
    ResetLogical(Value);
    switch (Operator) {
    case doNOT: {
        TDIZVariant& v = Child(0)->GetDataValue();
        if (!v.IsNull())
            Value.SetAsBoolean(!v.AsBoolean());
        break;
    }
    case doAND:
    case doOR: {
        // AND: False wins over null, null over True; OR the other way round.
        const bool decisive = Operator == doOR;
        bool sawNull = false;
        // Evaluation stops at the first decisive operand, and later ones are not read. AND over
        // null, True, False returns False at the third; over null, True no operand decides and
        // sawNull keeps the result null.
        for (TDIZExprNode* child : Children) {
            TDIZVariant& v = child->GetDataValue();
            if (v.IsNull()) {
                sawNull = true;
            } else if (v.AsBoolean() == decisive) {
                Value.SetAsBoolean(decisive);
                return Value;
            }
        }
        if (!sawNull)
            Value.SetAsBoolean(!decisive);
        break;
    }
    case doIN:
    case doNOTIN: {
        // A subquery as the only item is asked itself whether it holds the value; otherwise the
        // items are compared one by one.
        if (ChildCount() == 2 && SubqueryOf(Child(1)) != nullptr) {
            TempVal.Assign(Child(0)->GetDataValue(), true);
            Value.SetAsBoolean(SubqueryOf(Child(1))->IsValueIn(TempVal));
        } else {
            TDIZVariant& tested = Child(0)->GetDataValue();
            if (tested.IsNull())
                break;
            TempVal.Assign(tested, false);
            bool found = false;
            // Stops at the first match. 5 IN (1, NULL) finds nothing and gives False, so 5 NOT IN
            // (1, NULL) gives True.
            for (int32_t i = 1; i < ChildCount() && !found; ++i) {
                TDIZVariant& item = Child(i)->GetDataValue();
                // A null item never matches and does not make the result null.
                found = !item.IsNull() && TempVal.Compare(item, true, true, false) == cmprEqual;
            }
            Value.SetAsBoolean(found);
        }
        // The negation leaves a null result alone, since calling AsBoolean on it would turn
        // "unknown" into an answer.
        if (Operator == doNOTIN && !Value.IsNull())
            Value.SetAsBoolean(!Value.AsBoolean());
        break;
    }
    case doEXISTS: {
        TDIZSubquerySource* subquery = ChildCount() > 0 ? SubqueryOf(Child(0)) : nullptr;
        if (subquery == nullptr)
            throw EDIZException(ec::ExprNodeBooleanGetDataValueUnknownOperator, "Unknown operator: '%s'",
                                {OperatorToText(Operator)});
        Value.SetAsBoolean(subquery->Exists());
        break;
    }
    case doBETWEEN:
    case doNOTBETWEEN: {
        // A null among the tested value and the two bounds leaves the result null, for the negated
        // form too. Both bounds are inclusive: 5 BETWEEN 5 AND 9 compares as equal and lower,
        // which gives True.
        TDIZVariant& v = Child(0)->GetDataValue();
        if (v.IsNull())
            break;
        TempVal.Assign(v, false);
        TDIZVariant& low = Child(1)->GetDataValue();
        if (low.IsNull())
            break;
        const TDIZCompareResult lowResult = TempVal.Compare(low, true, true, false);
        TDIZVariant& high = Child(2)->GetDataValue();
        if (high.IsNull())
            break;
        const TDIZCompareResult highResult = TempVal.Compare(high, true, true, false);
        const bool inRange = (lowResult == cmprEqual || lowResult == cmprGreater) &&
                             (highResult == cmprEqual || highResult == cmprLower);
        Value.SetAsBoolean(Operator == doBETWEEN ? inRange : !inRange);
        break;
    }
    case doLIKE:
    case doNOTLIKE:
        EvaluateLike();
        // EvaluateLike leaves Value null for a null pattern, and NOT LIKE must keep it so.
        if (Operator == doNOTLIKE && !Value.IsNull())
            Value.SetAsBoolean(!Value.AsBoolean());
        break;
    case doISNULL:
    case doISNOTNULL: {
        const bool isNull = Child(0)->GetDataValue().IsNull();
        Value.SetAsBoolean(Operator == doISNULL ? isNull : !isNull);
        break;
    }
    default:
        throw EDIZException(ec::ExprNodeBooleanGetDataValueUnknownOperator, "Unknown operator: '%s'",
                            {OperatorToText(Operator)});
    }
    return Value;
}

// Picks wide or narrow matching by the common type of both sides and writes the result to Value. A
// null value borrows the pattern's type, so it passes the text test below.
void TDIZExprNodeBoolean::EvaluateLike()
{
    TDIZVariant& value = Child(0)->GetDataValue();
    TDIZVariant& pattern = Child(1)->GetDataValue();
    if (pattern.IsNull())
        return;
    // A null value matches as the empty text.
    const TDIZBaseFieldType valueType = value.IsNull() ? pattern.DataType() : value.DataType();
    const TDIZBaseFieldType common = GetCompatibleBaseFieldType(valueType, pattern.DataType(), false);
    // Both sides must be texts: the operation form's common type of a
    // number and a text is a text, but 5 LIKE 'x' is no string match.
    if (!IsStringBaseFieldType(common) || !IsStringBaseFieldType(valueType) ||
        !IsStringBaseFieldType(pattern.DataType()))
        throw EDIZException(ec::EvaluateLikeNotStringArgument, "Not string argument in function '%s'",
                            {std::string("LIKE")});
    const bool useEscape = !EscapeStr.empty();
    if (IsWideStringBaseFieldType(common)) {
        const std::u16string escape = rtl::Utf8ToUtf16(EscapeStr);
        const char16_t escapeChar = escape.empty() ? u'\0' : escape.front();
        Value.SetAsBoolean(MatchLikePatternWide(value.AsWideString(), pattern.AsWideString(), useEscape, escapeChar,
                                                FCaseInsensitive));
    } else {
        size_t pos = 0;
        // Decodes one whole UTF-8 character, which may take several bytes; anything after it in
        // EscapeStr is ignored.
        const char32_t escapeChar = EscapeStr.empty() ? U'\0' : rtl::DecodeUtf8(EscapeStr, pos);
        Value.SetAsBoolean(
            MatchLikePattern(value.AsAnsiString(), pattern.AsAnsiString(), useEscape, escapeChar, FCaseInsensitive));
    }
}

// Gives the column under test if child 0 is a field of this query, either plain or inside UPPER or
// LOWER. A field of the enclosing query gives null, as it cannot drive a scan here.
TDIZExprNodeField* TDIZExprNodeBoolean::ScanField() const
{
    if (ChildCount() == 0 || !CanUseNodeAsField(Child(0)))
        return nullptr;
    return TDIZExprNodeComparison::GetFieldNode(Child(0));
}

bool TDIZExprNodeBoolean::CanUseIndex(int32_t indexColumnNo, TDIZSearchCondition conditionSearchOperator,
                                      const TDIZIndexDef& indexDef, int32_t sessionID)
{
    if (Operator != doISNULL && Operator != doISNOTNULL)
        return false;
    TDIZExprNodeField* field = ScanField();
    const TDIZIndexColumn* column = IndexColumn(indexDef, indexColumnNo);
    if (field == nullptr || column == nullptr || !SameName(field->FFieldName, column->FieldName))
        return false;
    // As the first index column both IS NULL and IS NOT NULL can start a scan. A temporary index
    // is refused when it belongs to another session.
    if (indexColumnNo == 0)
        return !(indexDef.Temporary() && indexDef.SessionID() != sessionID);
    // A further column can only extend an equality key. With an index on (A, B), A = 5 AND B IS
    // NULL becomes the key (5, null); IS NOT NULL is a range and cannot be part of it.
    return Operator == doISNULL && conditionSearchOperator == TDIZSearchCondition::scEqual;
}

// Starts a new scan condition with a null key for the first index column. The field must be bound
// to a cursor, whose record layout the key buffer uses.
void TDIZExprNodeBoolean::AddAsIndexScanCondition(TDIZScanSearchConditionArray& scanConditions,
                                                  const TDIZIndexDef& indexDef, TDIZExpression* expression)
{
    TDIZExprNodeField* field = ScanField();
    if (field == nullptr || field->LCursor == nullptr)
        throw EDIZException(ec::ExprNodeBooleanAddAsIndexScanConditionPointerNil, "Pointer is nil");
    if (indexDef.ColumnCount() == 0)
        throw EDIZException(ec::ExprNodeBooleanAddAsIndexScanConditionInvalidIndexSearch, "Invalid index for search");
    TDIZScanSearchCondition condition(false);
    // IS NULL looks for keys equal to null. IS NOT NULL takes all keys on the other side of it,
    // which is after null in an ascending index and before it in a descending one.
    if (Operator == doISNULL)
        condition.Condition = TDIZSearchCondition::scEqual;
    else
        condition.Condition =
            indexDef.GetColumn(0).Descending ? TDIZSearchCondition::scLower : TDIZSearchCondition::scGreater;
    condition.KeyRecordBuffer = field->LCursor->AllocateRecordBuffer();
    condition.KeyRecordBufferSize = field->LCursor->FRecordBufferSize;
    // Starts at zero because AddKeyValueToScanCondition counts the key column itself and brings it
    // to 1.
    condition.KeyFieldCount = 0;
    condition.IndexID = indexDef.ObjectID();
    condition.Expression = nullptr;
    condition.CreatedFromExpression = true;
    TDIZVariant nullValue(field->FBaseFieldType);
    AddKeyValueToScanCondition(nullValue, field->LCursor, field->FFieldNo, condition, expression);
    scanConditions.AddCondition(condition);
}

// Adds a null to a key that an earlier column has begun. The condition's operator stays as it is,
// which fits because CanUseIndex allows further columns only for equality.
void TDIZExprNodeBoolean::ExtendIndexScanCondition(TDIZScanSearchCondition& scanCondition,
                                                   const TDIZIndexDef& /*indexDef*/, TDIZExpression* expression)
{
    TDIZExprNodeField* field = ScanField();
    if (field == nullptr || field->LCursor == nullptr)
        throw EDIZException(ec::ExprNodeBooleanAddAsIndexScanConditionPointerNil, "Pointer is nil");
    TDIZVariant nullValue(field->FBaseFieldType);
    AddKeyValueToScanCondition(nullValue, field->LCursor, field->FFieldNo, scanCondition, expression);
}

TDIZExprNodePtr TDIZExprNodeBoolean::Clone() const
{
    // EscapeStr goes in through the constructor, since CloneBaseInto knows only the fields of the
    // base class.
    auto copy = std::make_unique<TDIZExprNodeBoolean>(Operator, FCaseInsensitive, FPartialKey, EscapeStr);
    if (!CloneBaseInto(*copy))
        return nullptr;
    return copy;
}

// ---------------------------------------------------------------------------
// Unsupported operators

TDIZExprNodeUnsupported::TDIZExprNodeUnsupported(TDIZDataOperator op, bool caseInsensitive, bool partialKey)
    : TDIZExprNode(op, caseInsensitive, partialKey)
{
}

TDIZVariant& TDIZExprNodeUnsupported::GetDataValue()
{
    throw EDIZException(ec::RaiseNotSupportedOperationNotSupported, "Operator '%s' is not supported yet",
                        {DataOperatorName(Operator)});
}

// Raises here as well, so a query that needs the column's type fails before any row is read.
// Cloning and printing the tree still work.
TDIZAdvancedFieldType TDIZExprNodeUnsupported::GetDataType()
{
    throw EDIZException(ec::RaiseNotSupportedOperationNotSupported, "Operator '%s' is not supported yet",
                        {DataOperatorName(Operator)});
}

TDIZExprNodePtr TDIZExprNodeUnsupported::Clone() const
{
    auto copy = std::make_unique<TDIZExprNodeUnsupported>(Operator, FCaseInsensitive, FPartialKey);
    if (!CloneBaseInto(*copy))
        return nullptr;
    return copy;
}

// ---------------------------------------------------------------------------
// Helpers

bool CanUseNodeAsField(const TDIZExprNode* node)
{
    if (node == nullptr)
        return false;
    // For a plain field this and CanUseNodeAsConst are exact opposites, decided by FGetFromParent,
    // so CanBeAssigned must have run first.
    if (auto* field = dynamic_cast<const TDIZExprNodeField*>(node))
        return !field->FGetFromParent;
    // Only a field directly inside UPPER or LOWER counts; UPPER(LOWER(A)) does not, because its
    // child is no field.
    if ((node->Operator == doUPPER || node->Operator == doLOWER) && node->ChildCount() > 0) {
        auto* field = dynamic_cast<const TDIZExprNodeField*>(node->Child(0));
        return field != nullptr && !field->FGetFromParent;
    }
    return false;
}

// A field of the enclosing query counts as a constant, because its value stays the same while the
// inner query runs for one outer row.
bool CanUseNodeAsConst(const TDIZExprNode* node)
{
    if (dynamic_cast<const TDIZExprNodeConst*>(node) != nullptr)
        return true;
    auto* field = dynamic_cast<const TDIZExprNodeField*>(node);
    return field != nullptr && field->FGetFromParent;
}

// Gives the operator to use after the two sides are swapped: 5 < A becomes A > 5. This is not
// negation; equality and inequality stay as they are. Other operators give doUNDEFINED, which
// callers must check.
TDIZDataOperator MirrorCompareOperator(TDIZDataOperator op)
{
    switch (op) {
    case doEQ:
    case doNE:
        return op;
    case doGT:
        return doLT;
    case doLT:
        return doGT;
    case doGE:
        return doLE;
    case doLE:
        return doGE;
    default:
        return doUNDEFINED;
    }
}

// Gives the operator that is true exactly when the original is false, for values that can be
// compared: NOT (A < 5) becomes A >= 5. The sides stay where they are.
TDIZDataOperator NegateCompareOperator(TDIZDataOperator op)
{
    switch (op) {
    case doEQ:
        return doNE;
    case doNE:
        return doEQ;
    case doGT:
        return doLE;
    case doLT:
        return doGE;
    case doGE:
        return doLT;
    case doLE:
        return doGT;
    default:
        return doUNDEFINED;
    }
}

// The operator's number is the index into the table, so the names must stand in the order of the
// enum.
std::string DataOperatorName(TDIZDataOperator op)
{
    static constexpr std::string_view names[] = {
        "doUNDEFINED",    "doEQ",     "doNE",       "doGT",      "doLT",        "doGE",          "doLE",
        "doNOT",          "doAND",    "doOR",       "doIN",      "doNOTIN",     "doEXISTS",      "doBETWEEN",
        "doNOTBETWEEN",   "doLIKE",   "doNOTLIKE",  "doISNULL",  "doISNOTNULL", "doTRUE",        "doFALSE",
        "doADD",          "doSUB",    "doMUL",      "doDIV",     "doCONCAT",    "doUPPER",       "doLOWER",
        "doTRIM",         "doLTRIM",  "doRTRIM",    "doLENGTH",  "doPOS",       "doSUBSTRING",   "doSUM",
        "doAVG",          "doMIN",    "doMAX",      "doCOUNT",   "doCOUNTALL",  "doSYSDATE",     "doCURRENT_DATE",
        "doCURRENT_TIME", "doTODATE", "doTOSTRING", "doEXTRACT", "doCAST",      "doLASTAUTOINC", "doMIMETOBIN",
        "doROWNUM",       "doABS",    "doACOS",     "doASIN",    "doATAN",      "doCEIL",        "doCOS",
        "doEXP",          "doFLOOR",  "doLOG",      "doPOWER",   "doRAND",      "doROUND",       "doSIGN",
        "doSIN",          "doSQR",    "doSQRT",
    };
    // Catches a missing or surplus name but not two names in the wrong order, so a new operator
    // needs its name at the same position as in the enum.
    static_assert(std::size(names) == DataOperatorCount);
    return std::string(names[static_cast<size_t>(op)]);
}

namespace {

// Meant for reading, not for parsing again: quotes inside a text are not doubled.
std::string ConstText(const TDIZVariant& v)
{
    if (v.IsNull())
        return "NULL";
    if (v.IsStringDataType())
        return "'" + v.AsAnsiString() + "'";
    switch (v.DataType()) {
    case bftLogical:
        return v.AsBoolean() ? "TRUE" : "FALSE";
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
        return std::to_string(v.AsInt64());
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: {
        char buf[64];
        // Writes the shortest digits that read back as the same double, such as 0.1, whatever the
        // locale. No terminator is written, so the string is built from the end pointer.
        auto r = std::to_chars(buf, buf + sizeof buf, v.AsDouble());
        return std::string(buf, r.ptr);
    }
    default: {
        // Cast changes a value in place, so it works on a copy and the node's constant keeps its
        // type.
        TDIZVariant text;
        text.Assign(v, true);
        text.Cast(bftVarchar);
        return text.AsAnsiString();
    }
    }
}

}  // namespace

// Prints the tree in prefix form, for instance doAND(doEQ(T.A, 5), doISNULL(B)). Fields and
// constants are handled first because they print as a name or value without brackets.
std::string ExprTreeText(const TDIZExprNode* node)
{
    if (node == nullptr)
        return "nil";
    if (auto* field = dynamic_cast<const TDIZExprNodeField*>(node))
        return field->FTableName.empty() ? field->FFieldName : field->FTableName + "." + field->FFieldName;
    if (auto* constant = dynamic_cast<const TDIZExprNodeConst*>(node))
        return ConstText(constant->Value);
    std::string out = node->Operator == doUNDEFINED ? std::string("node") : DataOperatorName(node->Operator);
    if (auto* cmp = dynamic_cast<const TDIZExprNodeComparison*>(node);
        cmp && cmp->FQuantifier != TDIZQuantifier::qUNDEFINED)
        out += cmp->FQuantifier == TDIZQuantifier::qALL ? " ALL" : " ANY";
    out += '(';
    for (int32_t i = 0; i < node->ChildCount(); ++i) {
        if (i > 0)
            out += ", ";
        out += ExprTreeText(node->Child(i));
    }
    out += ')';
    return out;
}

}  // namespace engine

namespace engine {

// An alias hides the table's own name: for table Orders with alias O the qualifier "o" fits and
// "Orders" does not. Without an alias the table name is compared. An empty qualifier fits every
// table, so the caller has to deal with ambiguous columns.
bool QualifierNamesTable(std::string_view qualifier, std::string_view tableName, std::string_view alias)
{
    if (qualifier.empty())
        return true;
    const std::string q = rtl::UpperCase(qualifier);
    return q == rtl::UpperCase(alias.empty() ? tableName : alias);
}

}  // namespace engine
