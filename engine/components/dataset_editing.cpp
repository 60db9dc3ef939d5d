// The dataset component's editing hooks, filters, searches, the typed field
// access and cursor shaping of the SQL engine, and provider support.
#include "engine/components/dataset_component.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/session.h"
#include "engine/components/component_blob_stream.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_error.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"

namespace engine {

using data::TDataSetState;
using data::TField;
using data::TRecordBuffer;

namespace {

[[noreturn]] void NilPointer(int32_t code)
{
    throw EDIZException(code, NilPointerMessage);
}

// A flag of its own holds the database while a projection closes and opens
// the dataset again, so that a database that keeps no connection does not
// disconnect (and close the cursor) in between.
constexpr int ProjectionDBFlag = 12;

}  // namespace

// --- editing ------------------------------------------------------------------------

void TDIZDataSet::InternalInsert()
{
    if (!FReadOnly && FHandle)
        FHandle->InternalInsert();
}

void TDIZDataSet::InternalEdit()
{
    if (FReadOnly)
        return;
    CheckCursor(ec::DataSetInternalEditNoCursor);
    TRecordBuffer active = ActiveBuffer();
    if (!active)
        NilPointer(ec::DataSetInternalEditNoActiveBuffer);
    FreeEditRecordBuffer();
    FEditRecordBuffer = FHandle->AllocateRecordBuffer();
    std::memcpy(FEditRecordBuffer, active, static_cast<size_t>(FHandle->FRecordSize));
    FHandle->FCurrentRecordBuffer = active;
    try {
        FHandle->InternalEdit();
        CheckCursorResult(FHandle->FErrorCode, FHandle->FErrorMessage);
    } catch (...) {  // not a guard: freeing checks the block marks and may raise
        FreeEditRecordBuffer();
        throw;
    }
}

void TDIZDataSet::InternalPost()
{
    data::TDataSet::InternalPost();
    if (!Active())
        throw EDIZException(ec::InternalPostDatasetNotOpened, "Dataset is not opened");
    const TDataSetState state = State();
    if (state != data::dsEdit && state != data::dsInsert)
        throw EDIZException(ec::InternalPostDatasetNotInsert, "Dataset is not in insert or edit mode");
    if (FReadOnly)
        throw EDIZException(ec::InternalPostDatasetReadOnly, "Dataset is in read only mode");
    CheckCursor(ec::InternalPostNilPointer);
    FHandle->FCurrentRecordBuffer = ActiveBuffer();
    const bool editing = state == data::dsEdit;
    if (editing)
        FHandle->FEditRecordBuffer = FEditRecordBuffer;
    FHandle->InternalPost(!editing);
    // A failed post of an edit keeps the pre-edit image for a retry.
    if (editing && FHandle->FErrorCode == CursorResultOK)
        FreeEditRecordBuffer();
    CheckCursorResult(FHandle->FErrorCode, FHandle->FErrorMessage);
}

void TDIZDataSet::InternalCancel()
{
    CheckCursor(ec::InternalCancelNilPointer);
    FreeEditRecordBuffer();
    FHandle->FCurrentRecordBuffer = GetActiveRecordBuffer();
    FHandle->InternalCancel(State() == data::dsInsert);
    CheckCursorResult(FHandle->FErrorCode, FHandle->FErrorMessage);
}

void TDIZDataSet::InternalDelete()
{
    if (!Active())
        throw EDIZException(ec::InternalDeleteDatasetNotOpened, "Dataset is not opened");
    if (FReadOnly)
        throw EDIZException(ec::InternalDeleteDatasetReadOnly, "Dataset is in read only mode");
    CheckCursor(ec::DataSetInternalDeleteNoCursor);
    TRecordBuffer active = ActiveBuffer();
    if (!active)
        NilPointer(ec::DataSetInternalDeleteNoActiveBuffer);
    FHandle->FCurrentRecordBuffer = active;
    if (State() == data::dsEdit) {
        // Deleting the record being edited drops the changes: the cursor
        // lets go of the edit (its locks, the BLOB values written) and
        // deletes the record as it was read, which it checks against the
        // stored one (the changed values would read as another user's).
        FHandle->InternalCancel(false);
        CheckCursorResult(FHandle->FErrorCode, FHandle->FErrorMessage);
        if (FEditRecordBuffer)
            std::memcpy(active, FEditRecordBuffer, static_cast<size_t>(FHandle->FRecordSize));
        FreeEditRecordBuffer();
        FHandle->FCurrentRecordBuffer = active;
    }
    FHandle->InternalDelete();
    CheckCursorResult(FHandle->FErrorCode, FHandle->FErrorMessage);
}

void TDIZDataSet::InternalAddRecord(TRecordBuffer buffer, bool)
{
    if (!Active())
        throw EDIZException(ec::InternalAddRecordDatasetNotOpened, "Dataset is not opened");
    if (State() != data::dsInsert)
        throw EDIZException(ec::InternalAddRecordDatasetNotInsert, "Dataset is not in insert or edit mode");
    if (FReadOnly)
        throw EDIZException(ec::InternalAddRecordDatasetReadOnly, "Dataset is in read only mode");
    CheckCursor(ec::InternalAddRecordNilPointer);
    FHandle->FCurrentRecordBuffer = buffer;
    FHandle->InternalPost(true);
    CheckCursorResult(FHandle->FErrorCode, FHandle->FErrorMessage);
}

// --- filters ---------------------------------------------------------------------------

void TDIZDataSet::ActivateFilters()
{
    CheckCursor(ec::ActivateFiltersNilPointer);
    if (!Filter().empty())
        FHandle->ActivateFilters(Filter(), FilterOptions().Contains(data::foCaseInsensitive),
                                 !FilterOptions().Contains(data::foNoPartialCompare));
    else
        FHandle->DeactivateFilters();
    if (OnFilterRecord()) {
        FHandle->FilterRecord = [](const uint8_t* buffer, data::TDataSet* dataset) {
            auto* owner = dynamic_cast<TDIZDataSet*>(dataset);
            return owner ? owner->InternalFilterRecord(buffer) : true;
        };
    } else {
        FHandle->FilterRecord = nullptr;
    }
    // The cursor's cached selection was made under the old settings.
    FHandle->DisableRecordBitmap();
}

void TDIZDataSet::DeactivateFilters()
{
    CheckCursor(ec::DeactivateFiltersNilPointer);
    FHandle->DeactivateFilters();
}

bool TDIZDataSet::IsRecordFilterActive() const
{
    return (Filtered() || FFindingRecord) && OnFilterRecord();
}

bool TDIZDataSet::InternalFilterRecord(const uint8_t* buffer)
{
    if (!IsRecordFilterActive())
        return true;
    const TDataSetState old = SetTempState(data::dsFilter);
    TRecordBuffer oldFilterBuffer = FilterBuffer();
    // The handler reads (and may write) the candidate through the fields;
    // the cursor hands a copy of the record.
    SetFilterBuffer(const_cast<uint8_t*>(buffer));
    bool accept = true;
    try {
        OnFilterRecord()(*this, accept);
    } catch (const rtl::EAbort&) {
    } catch (const std::exception& e) {
        data::ApplicationHandleException(e);
    } catch (...) {  // swallowed: the application is told and the record stays accepted; an abort stays silent
    }
    SetFilterBuffer(oldFilterBuffer);
    RestoreState(old);
    return accept;
}

void TDIZDataSet::SetFiltered(bool value)
{
    if (!Active()) {
        data::TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    CheckCursor(ec::SetFilteredNilPointer);
    if (value != Filtered()) {
        if (value)
            ActivateFilters();
        else
            DeactivateFilters();
        data::TDataSet::SetFiltered(value);
    }
    if (value)
        First();
    else
        Refresh();
}

void TDIZDataSet::SetFilterText(const std::string& text)
{
    SetFilterData(text, FilterOptions());
}

void TDIZDataSet::SetFilterOptions(data::TFilterOptions options)
{
    SetFilterData(Filter(), options);
}

void TDIZDataSet::SetFilterData(const std::string& text, data::TFilterOptions options)
{
    if (Active()) {
        CheckBrowseMode();
        CheckCursor(ec::SetFilterDataNilPointer);
    }
    const std::string oldText = Filter();
    const data::TFilterOptions oldOptions = FilterOptions();
    data::TDataSet::SetFilterText(text);
    data::TDataSet::SetFilterOptions(options);
    if (Active() && Filtered()) {
        // A text that does not parse leaves the filter in force as it was
        // (the cursor kept its expression).
        auto keepOld = rtl::ScopeExit([&] {
            data::TDataSet::SetFilterText(oldText);
            data::TDataSet::SetFilterOptions(oldOptions);
        });
        ActivateFilters();
        keepOld.Dismiss();
        First();
    }
}

void TDIZDataSet::SetOnFilterRecord(data::TFilterRecordEvent handler)
{
    if (!Active()) {
        data::TDataSet::SetOnFilterRecord(std::move(handler));
        return;
    }
    CheckCursor(ec::SetOnFilterRecordNilPointer);
    CheckBrowseMode();
    const bool had = static_cast<bool>(OnFilterRecord());
    const bool has = static_cast<bool>(handler);
    data::TDataSet::SetOnFilterRecord(std::move(handler));
    if (had != has) {
        if (Filtered())
            ActivateFilters();
        else
            DeactivateFilters();
    } else if (Filtered()) {
        // Another handler selects other records.
        FHandle->DisableRecordBitmap();
    }
    if (Filtered())
        First();
}

// --- searching ---------------------------------------------------------------------------

bool TDIZDataSet::FindRecord(bool restart, bool goForward)
{
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    CheckCursor(ec::FindRecordNilPointer);
    UpdateCursorPos();
    CursorPosChanged();
    // An unfiltered dataset searches with its filter settings all the same.
    const bool searchFilters = !Filtered();
    data::TGetResult result = data::grError;
    auto endSearch = [&] {
        if (!searchFilters)
            return;
        FFindingRecord = false;
        DeactivateFilters();
    };
    try {
        if (searchFilters) {
            FFindingRecord = true;
            ActivateFilters();
        }
        uint8_t* scratch = FHandle->AllocateRecordBuffer();
        try {
            if (goForward) {
                if (restart)
                    InternalFirst();
                result = GetRecord(scratch, data::gmNext, false);
            } else {
                if (restart)
                    InternalLast();
                result = GetRecord(scratch, data::gmPrior, false);
            }
        } catch (...) {  // not a guard: freeing checks the block marks and may raise
            FreeRecordBuffer(scratch);
            throw;
        }
        FreeRecordBuffer(scratch);
    } catch (...) {  // not a guard: endSearch may raise on the normal way out
        try {
            endSearch();
        } catch (...) {  // swallowed: the search's own error is the one raised
        }
        throw;
    }
    endSearch();
    if (result == data::grOK) {
        Resync(data::TResyncMode {data::rmExact, data::rmCenter});
        SetFound(true);
    }
    if (Found())
        DoAfterScroll();
    return Found();
}

bool TDIZDataSet::LocateRecord(const std::string& keyFields, const rtl::Variant& keyValues,
                               data::TLocateOptions options)
{
    if (!FHandle)
        throw EDIZException(ec::LocateRecordCannotPerformLocate, "Cannot perform LOCATE on a closed dataset");
    CheckBrowseMode();
    CursorPosChanged();
    const TDataSetState old = SetTempState(data::dsFilter);
    TRecordBuffer oldFilterBuffer = FilterBuffer();
    TRecordBuffer scratch = TempBuffer();
    SetFilterBuffer(scratch);
    FHandle->FCurrentRecordBuffer = scratch;
    auto restore = rtl::ScopeExit([&] {
        SetFilterBuffer(oldFilterBuffer);
        RestoreState(old);
    });
    rtl::Variant keys = keyValues;
    return FHandle->Locate(keyFields, keys, options.Contains(data::loCaseInsensitive),
                           options.Contains(data::loPartialKey));
}

bool TDIZDataSet::Locate(const std::string& keyFields, const rtl::Variant& keyValues, data::TLocateOptions options)
{
    DoBeforeScroll();
    const bool found = LocateRecord(keyFields, keyValues, options);
    if (found) {
        Resync(data::TResyncMode {data::rmExact, data::rmCenter});
        DoAfterScroll();
    }
    return found;
}

rtl::Variant TDIZDataSet::Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                                 const std::string& resultFields)
{
    rtl::Variant result = rtl::Null();
    const bool found = LocateRecord(keyFields, keyValues, data::TLocateOptions {});
    // The search moved the cursor; it goes back under the current record,
    // which the dataset keeps (an insert cancelled next re-reads the
    // records from the cursor's place).
    if (!found) {
        UpdateCursorPos();
        return result;
    }
    TRecordBuffer scratch = TempBuffer();
    const TDataSetState old = SetTempState(data::dsCalcFields);
    TRecordBuffer oldCalc = CalcBuffer();
    SetCalcBuffer(scratch);
    try {
        CalculateFields(scratch);
        result = FieldValues(resultFields);
    } catch (...) {  // not a guard: UpdateCursorPos may raise
        SetCalcBuffer(oldCalc);
        RestoreState(old);
        UpdateCursorPos();
        throw;
    }
    SetCalcBuffer(oldCalc);
    RestoreState(old);
    UpdateCursorPos();
    return result;
}

// --- the SQL engine's access ------------------------------------------------------------------

void TDIZDataSet::SetSQLFilter(TDIZFilterExpression* filterExpr, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    CheckCursor(ec::SetSQLFilterNilPointer);
    FHandle->SetSQLFilter(filterExpr, parentQueryAO, parentCursor);
}

bool TDIZDataSet::IsDistinctApplied() const
{
    CheckCursor(ec::IsDistinctAppliedNilPointer);
    return FHandle->FDistinctFieldCount > 0;
}

void TDIZDataSet::ApplyProjection(const rtl::TStrings& fieldNamesList, const rtl::TStrings& aliasList)
{
    CheckCursor(ec::ApplyProjectionNilPointer);
    TDIZCursor* cursor = FHandle;
    cursor->ApplyProjection(fieldNamesList, aliasList);
    const bool held = FDBFlags != 0;
    if (held)
        SetDBFlag(ProjectionDBFlag, true);
    // The rule DestroyHandle follows: a cursor handed in from outside (a
    // query's result, which its statement frees) is never the dataset's;
    // only a cursor the dataset made becomes its own again.
    const bool owned = FExternalHandle == nullptr;
    const bool settingProjection = cursor->FSettingProjection;
    auto release = [&] {
        if (owned) {
            cursor->FSettingProjection = false;
            FExternalHandle = nullptr;
            // Nobody holds the cursor any more when the dataset could not
            // be opened over it again.
            if (FHandle != cursor)
                delete cursor;
        } else {
            cursor->FSettingProjection = settingProjection;
            FExternalHandle = FHandle == cursor ? cursor : nullptr;
        }
        if (held)
            SetDBFlag(ProjectionDBFlag, false);
    };
    cursor->FSettingProjection = true;
    FExternalHandle = cursor;
    cursor->FirstPosition = true;
    try {
        Close();
        FExternalHandle = cursor;
        Open();
    } catch (...) {  // not a guard: opening again may raise
        try {
            Close();
        } catch (...) {  // swallowed: the failed projection's error is the one raised
        }
        cursor->FSettingProjection = false;
        FExternalHandle = cursor;
        try {
            Open();
        } catch (...) {  // swallowed: the failed projection's error is the one raised
        }
        release();
        throw;
    }
    release();
}

void TDIZDataSet::GetFieldValue(TDIZVariant& value, int32_t fieldNo, bool directAccess)
{
    CheckCursor(ec::DataSetGetFieldValueNilPointer);
    FHandle->FCurrentRecordBuffer = GetActiveRecordBuffer();
    const TDIZFieldDefs& defs = directAccess ? FHandle->FieldDefs() : FHandle->VisibleFieldDefs();
    if (fieldNo < 0 || fieldNo >= defs.Count() || !IsBlobBaseFieldType(defs.GetFieldDef(fieldNo)->BaseFieldType())) {
        FHandle->GetFieldValue(value, fieldNo, directAccess);
        return;
    }
    const TDIZBaseFieldType type = defs.GetFieldDef(fieldNo)->BaseFieldType();
    value.Clear(type);
    int32_t index = fieldNo;
    if (directAccess) {
        index = -1;
        const TDIZFieldDefs& visible = FHandle->VisibleFieldDefs();
        for (int32_t i = 0; i < visible.Count() && index < 0; ++i)
            if (visible.GetFieldDef(i)->FieldNoReference() == fieldNo)
                index = i;
    }
    if (index < 0 || index >= FieldCount())
        NilPointer(ec::DataSetGetFieldValueNilPointer);
    TDIZBLOBStream stream(Fields()[index], data::bmRead);
    const int64_t size = stream.Size();
    if (size <= 0)
        return;
    if (size > INT32_MAX)
        throw rtl::EIntOverflow("BLOB value too large for a typed value");
    void* data = EngineMemoryManager->GetMem(size);
    try {
        stream.ReadBuffer(data, size);
        value.SetData(data, static_cast<int32_t>(size), type, true);
    } catch (...) {  // not a guard: freeing checks the block marks and may raise
        EngineMemoryManager->FreeMem(data);
        throw;
    }
    EngineMemoryManager->FreeMem(data);
}

void TDIZDataSet::SetFieldValue(TDIZVariant& value, int32_t fieldNo, bool directAccess)
{
    CheckCursor(ec::DataSetSetFieldValueNilPointer);
    FHandle->FCurrentRecordBuffer = GetActiveRecordBuffer();
    TField* field = fieldNo >= 0 && fieldNo < FieldCount() ? Fields()[fieldNo] : nullptr;
    if (!field || !field->IsBlob() || value.IsNull()) {
        FHandle->SetFieldValue(value, fieldNo, directAccess);
        return;
    }
    // A text value goes into a memo without its terminator.
    int32_t size = value.DataSize();
    switch (value.DataType()) {
    case TDIZBaseFieldType::bftChar:
    case TDIZBaseFieldType::bftVarchar:
        size = std::max(size - 1, 0);
        break;
    case TDIZBaseFieldType::bftWideChar:
    case TDIZBaseFieldType::bftWideVarchar:
        size = std::max(size - 2, 0);
        break;
    default:
        break;
    }
    TDIZBLOBStream stream(field, data::bmWrite);
    if (size > 0)
        stream.WriteBuffer(value.pData(), size);
}

void TDIZDataSet::CopyFieldValue(int32_t srcFieldNo, bool useDirectFieldAccess, TDIZDataSet* destDataset,
                                 int32_t destFieldNo)
{
    CheckCursor(ec::DataSetCopyFieldValueNoCursor);
    if (!destDataset)
        NilPointer(ec::DataSetCopyFieldValueNoDestination);
    if (!destDataset->FHandle)
        NilPointer(ec::DataSetCopyFieldValueNilPointer3);
    FHandle->FCurrentRecordBuffer = GetActiveRecordBuffer();
    destDataset->FHandle->FCurrentRecordBuffer = destDataset->GetActiveRecordBuffer();
    FHandle->CopyFieldValue(srcFieldNo, useDirectFieldAccess, destFieldNo, *destDataset->FHandle);
}

// --- provider support --------------------------------------------------------------------------

bool TDIZDataSet::PSInTransaction() const
{
    return FHandle && FHandle->Session() && FHandle->Session()->InTransaction();
}

void TDIZDataSet::PSStartTransaction()
{
    SetDBFlag(dbfProvider, true);
    try {
        FDatabase->StartTransaction();
    } catch (...) {  // not a guard: clearing the flag closes the database, which may raise
        SetDBFlag(dbfProvider, false);
        throw;
    }
}

void TDIZDataSet::PSEndTransaction(bool commit)
{
    // The database closed in between and took the transaction with it.
    if (!FDatabase && commit)
        data::DatabaseError("Cannot perform this operation on a closed database", this);
    try {
        if (FDatabase) {
            if (commit)
                FDatabase->Commit(true);
            else
                FDatabase->Rollback();
        }
    } catch (...) {  // not a guard: clearing the flag closes the database, which may raise
        SetDBFlag(dbfProvider, false);
        throw;
    }
    SetDBFlag(dbfProvider, false);
}

bool TDIZDataSet::PSUpdateRecord(TUpdateKind updateKind, data::TDataSet& delta)
{
    if (!OnUpdateRecord)
        return false;
    TUpdateAction action = TUpdateAction::uaFail;
    OnUpdateRecord(delta, updateKind, action);
    return action == TUpdateAction::uaApplied;
}

void TDIZDataSet::PSReset()
{
    if (Active()) {
        Close();
        Open();
    }
}

}  // namespace engine
