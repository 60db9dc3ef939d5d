/*
 * Keeps an open dataset's state, fields and a small ring of record buffers in step with one
 * cursor, which the Internal calls and GetRecord move and read. FBuffers holds one buffer more
 * than FBufferCount: slots below FRecordCount are rows, the slot at FRecordCount takes the next
 * read. FActiveRecord is the user's row, FCurrentRecord the row the cursor stands on, or -1 when
 * unknown. Navigation and editing first settle a pending edit through CheckBrowseMode, then move
 * the cursor, refill the ring and report through DataEvent to the data sources. State changes go
 * through SetState, except temporary ones, which stay silent.
 */
#include "platform/db/dataset.h"

#include "platform/db/data_links.h"
#include "platform/db/native_buffers.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace data {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), FFields(this), FFieldDefs(this), FIndexDefs(this) {}

TDataSet::~TDataSet()
{
    // Comes first so that Destroying() holds for the rest of the teardown, which keeps
    // KeepOrDestroyFields from parking fields and SetBufferCount from reading records.
    BeginDestroy();
    // Subclasses close themselves in their destructors (the hooks are gone
    // by now, so nothing here may call one); the data sources that still
    // show this dataset are told it is gone.
    auto sources = FDataSources;
    // The member list is emptied before the sources are told, so the loop runs over its own copy
    // and a source reacting to the news finds itself already unlisted.
    FDataSources.clear();
    for (TDataSource* s : sources) {
        s->FDataSet = nullptr;
        s->RemoveFreeNotification(this);
        s->NotifyState();
    }
    // Fields are detached here, not deleted; clearing FDataSet keeps a field that outlives this
    // destructor from pointing at a dead dataset.
    for (TField* f : std::vector<TField*>(FFields.begin(), FFields.end()))
        f->FDataSet = nullptr;
    FFields.Clear();
    // Parked fields were taken out of the component's ownership by KeepOrDestroyFields, so they
    // have to be deleted here or they would leak.
    DropKeptFields();
}

// --- opening and closing --------------------------------------------------------

void TDataSet::SetActive(bool value)
{
    // Setting the present value again does nothing, so no event fires twice. In dsOpening the
    // completion is left out on both paths below, because OpenCursorComplete is then called
    // separately.
    if (Active() == value)
        return;
    if (value) {
        DoBeforeOpen();
        try {
            OpenCursor(false);
        } catch (...) {  // not a guard: OpenCursorComplete may raise
            // OpenCursorComplete also serves as the cleanup: with FInternalOpenComplete still
            // false it sets dsInactive and closes whatever was opened. The first exception then
            // goes on to the caller.
            if (FState != dsOpening)
                OpenCursorComplete();
            throw;
        }
        if (FState != dsOpening)
            OpenCursorComplete();
    } else {
        if (!Destroying() && BeforeClose)
            BeforeClose(*this);
        // The state changes before the cursor closes, so the sources hear that the dataset is
        // inactive while its buffers still exist, and do not read them after they are freed.
        SetState(dsInactive);
        CloseCursor();
        if (!Destroying() && AfterClose)
            AfterClose(*this);
    }
}

// With infoQuery the field definitions are read and no records are buffered. In dsOpening nothing
// happens here, as OpenCursorComplete does the actual opening for that state.
void TDataSet::OpenCursor(bool infoQuery)
{
    if (infoQuery)
        InternalInitFieldDefs();
    else if (FState != dsOpening)
        DoInternalOpen();
}

void TDataSet::DoInternalOpen()
{
    // Decided before InternalOpen, which may add fields itself: no fields at this point means that
    // the dataset works with default ones. Fields set up beforehand make the parked default fields
    // useless, so those are dropped.
    FDefaultFields = FieldCount() == 0;
    if (!FDefaultFields)
        DropKeptFields();
    InternalOpen();
    // Must be set before UpdateBufferCount, which fills the ring from the open cursor: from here
    // on a failure counts as one after opening, and OpenCursorComplete and CloseCursor both go by
    // this flag.
    FInternalOpenComplete = true;
    UpdateBufferCount();
    FBOF = true;
}

// Second half of opening. FInternalOpenComplete decides the outcome: true leads to dsBrowse and
// the after-open events, false to dsInactive and a closed cursor. The scroll event is sent just
// when there is a record to stand on.
void TDataSet::OpenCursorComplete()
{
    try {
        if (FState == dsOpening)
            DoInternalOpen();
    } catch (...) {  // not a guard: SetState and CloseCursor may raise
        if (!FInternalOpenComplete) {
            SetState(dsInactive);
            CloseCursor();
        }
        throw;
    }
    if (FInternalOpenComplete) {
        SetState(dsBrowse);
        DoAfterOpen();
        if (!IsEmpty())
            DoAfterScroll();
    } else {
        SetState(dsInactive);
        CloseCursor();
    }
}

void TDataSet::CloseCursor()
{
    FInternalCalcFields = false;
    FreeFieldBuffers();
    // The counts are zeroed before the buffers go, so no index points into a freed ring. The
    // buffers themselves are freed ahead of InternalClose, while the cursor they were allocated
    // for is still open.
    ClearBuffers();
    SetBufListSize(0);
    // IsCursorOpen covers a cursor that was opened without the full open finishing, such as the
    // one InitFieldDefs uses or one left by a failed InternalOpen.
    if (FInternalOpenComplete || IsCursorOpen())
        InternalClose();
    FInternalOpenComplete = false;
    FBufferCount = 0;
    FDefaultFields = false;
}

void TDataSet::InitFieldDefs()
{
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
    } else {
        // The subclass reads the definitions over a cursor opened for the
        // purpose only, and closes it again (an engine dataset would keep
        // its database and table otherwise).
        try {
            OpenCursor(true);
        } catch (...) {  // not a guard: CloseCursor may raise
            CloseCursor();
            throw;
        }
        CloseCursor();
    }
}

void TDataSet::DoOnNewRecord()
{
    if (OnNewRecord)
        OnNewRecord(*this);
}

// --- fields -----------------------------------------------------------------------

void TDataSet::CreateFields()
{
    // Reusing the parked set saves building the same fields again when a dataset is closed and
    // reopened with unchanged definitions.
    if (TakeKeptFields())
        return;
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        const TFieldDef& def = std::as_const(FFieldDefs)[i];
        if (def.DataType == ftUnknown)
            continue;
        TField* f = CreateFieldForType(def.DataType, this);
        if (!f)
            continue;
        // Until SetDataSet has succeeded nobody else is sure to hold the field, and the setters
        // may raise; the guard deletes it in that case and is dismissed once the field has joined.
        auto dropField = rtl::ScopeExit([f] { delete f; });
        f->SetSize(def.Size);
        f->SetFieldName(def.Name);
        f->Required = def.Required;
        f->ReadOnly = def.ReadOnly;
        // CreateFieldForType makes float fields for float and currency
        // definitions, BCD fields for BCD ones.
        if (def.Precision > 0 && (def.DataType == ftFloat || def.DataType == ftCurrency))
            static_cast<TFloatField*>(f)->Precision = def.Precision;
        if (def.DataType == ftBCD)
            static_cast<TBCDField*>(f)->Precision = def.Precision;
        f->SetDataSet(this);
        dropField.Dismiss();
    }
}

// Ties each field to its definition when binding, and resets the numbers when not. Calculated and
// lookup fields have no definition: they are numbered downwards from -1 and given room in the
// calculated area. With data sizes 4 and 8 they get numbers -1 and -2 and offsets 0 and 5, and
// FCalcFieldsSize ends at 14.
void TDataSet::BindFields(bool binding)
{
    FCalcFieldsSize = 0;
    FCalcFieldsCount = 0;
    FInternalCalcFields = false;
    int calcNo = 0;
    for (TField* f : FFields) {
        if (!binding) {
            if (f->FFieldKind != fkData)
                f->FFieldNo = -1;
            else
                f->FFieldNo = 0;
            continue;
        }
        if (f->FFieldKind == fkCalculated || f->FFieldKind == fkLookup) {
            f->FFieldNo = --calcNo;
            f->FOffset = FCalcFieldsSize;
            // One flag byte, then the native value.
            FCalcFieldsSize += f->DataSize() + 1;
            ++FCalcFieldsCount;
            continue;
        }
        int i = FFieldDefs.IndexOf(f->FieldName());
        if (i < 0)
            DatabaseError(Msg(msg::FieldNotFound, {f->DisplayName()}), this);
        const TFieldDef& def = std::as_const(FFieldDefs)[i];
        // The types must match except for three pairs in which the field takes a closely related
        // definition: float for currency, string for fixed char, integer for autoincrement. The
        // reverse pairs raise.
        if (def.DataType != f->DataType() && !(f->DataType() == ftFloat && def.DataType == ftCurrency) &&
            !(f->DataType() == ftString && def.DataType == ftFixedChar) &&
            !(f->DataType() == ftInteger && def.DataType == ftAutoInc))
            DatabaseError("Type mismatch for field '" + f->DisplayName() +
                              "', expecting: " + std::string(FieldTypeName(f->DataType()).substr(2)) +
                              " actual: " + std::string(FieldTypeName(def.DataType).substr(2)),
                          this);
        f->FFieldNo = def.FieldNo;
        // Internally calculated fields do have a definition, so they get its number and no room in
        // the calculated area; the flag makes GetCalcFields run even when FCalcFieldsSize is 0.
        if (f->FFieldKind == fkInternalCalc)
            FInternalCalcFields = true;
    }
}

void TDataSet::DestroyFields()
{
    // Works on a copy with FFields already empty and FDataSet cleared, so a field being deleted
    // cannot change the list that is being walked.
    std::vector<TField*> list(FFields.begin(), FFields.end());
    FFields.Clear();
    for (TField* f : list) {
        f->FDataSet = nullptr;
        delete f;
    }
}

// Parks the default fields for the next open, or deletes them. The set is kept as a whole or not
// at all: one field owned by another component, or watched by one through a free notification, is
// enough to destroy them all, since someone else may rely on its lifetime.
void TDataSet::KeepOrDestroyFields()
{
    DropKeptFields();
    bool keep = FKeepDefaultFields && !Destroying();
    for (TField* f : FFields)
        keep = keep && f->Owner() == this && !f->HasFreeNotifications();
    if (!keep) {
        DestroyFields();
        return;
    }
    FKeptFields.assign(FFields.begin(), FFields.end());
    FFields.Clear();
    for (TField* f : FKeptFields) {
        f->FDataSet = nullptr;
        // From here FKeptFields alone owns the field, until TakeKeptFields gives it back or
        // DropKeptFields deletes it.
        RemoveComponent(f);
    }
}

// Returns the parked fields to use if they still fit the definitions, and says whether it did.
// Definitions and fields are compared position by position, skipping ftUnknown as CreateFields
// does, so a changed order counts as a mismatch. A surplus on either side fails too, and then the
// whole set is deleted.
bool TDataSet::TakeKeptFields()
{
    if (FKeptFields.empty())
        return false;
    size_t kept = 0;
    bool same = true;
    for (int i = 0; i < FFieldDefs.Count() && same; ++i) {
        const TFieldDef& def = std::as_const(FFieldDefs)[i];
        if (def.DataType == ftUnknown)
            continue;
        same = kept < FKeptFields.size() && FKeptFields[kept]->AsCreatedFor(def);
        ++kept;
    }
    if (!same || kept != FKeptFields.size()) {
        DropKeptFields();
        return false;
    }
    std::vector<TField*> fields;
    // The list is emptied before the fields become owned components again, so a later
    // DropKeptFields cannot delete fields that are in use.
    fields.swap(FKeptFields);
    for (TField* f : fields) {
        InsertComponent(f);
        f->FDataSet = this;
        f->Modified = false;
        RegisterField(f);
    }
    return true;
}

void TDataSet::DropKeptFields()
{
    std::vector<TField*> fields;
    // Swapped out first, so that FKeptFields holds no dangling pointers while the fields are being
    // deleted.
    fields.swap(FKeptFields);
    for (TField* f : fields)
        delete f;
}

void TDataSet::RegisterField(TField* field)
{
    FFields.Add(field);
}
void TDataSet::UnregisterField(TField* field)
{
    FFields.Remove(field);
}

TField* TDataSet::FieldByName(const std::string& name) const
{
    TField* f = FFields.FindField(name);
    if (!f)
        DatabaseError(Msg(msg::FieldNotFound, {name}), this);
    return f;
}

TField* TDataSet::FindField(const std::string& name) const
{
    return FFields.FindField(name);
}

// One name gives the plain value, several give a variant array in the order of the names. An
// unknown name raises in GetFieldList before any value is read.
rtl::Variant TDataSet::FieldValues(const std::string& names) const
{
    auto list = GetFieldList(names);
    if (list.size() == 1)
        return list[0]->AsVariant();
    std::vector<rtl::Variant> values;
    for (TField* f : list)
        values.push_back(f->AsVariant());
    return rtl::VarArrayOf(values);
}

void TDataSet::SetFieldValues(const std::string& names, const rtl::Variant& values)
{
    auto list = GetFieldList(names);
    // A single field takes a plain value directly. A single field given an array falls through to
    // the loop and receives the array's first element.
    if (list.size() == 1 && !values.IsArray()) {
        list[0]->SetAsVariant(values);
        return;
    }
    // Indexes count from the array's own low bound: with two names, an array starting at 1
    // supplies elements 1 and 2.
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->SetAsVariant(rtl::VarArrayGet(values, {rtl::VarArrayLowBound(values, 1) + static_cast<int>(i)}));
}

std::vector<std::string> TDataSet::GetFieldNames() const
{
    std::vector<std::string> names;
    // Without fields, as on a dataset that was never opened, the names come from the definitions,
    // which are brought up to date first. That is why this const method casts the constness away.
    if (FFields.Count() > 0) {
        for (TField* f : FFields)
            names.push_back(f->FieldName());
    } else {
        const_cast<TFieldDefs&>(FFieldDefs).Update();
        for (int i = 0; i < FFieldDefs.Count(); ++i)
            names.push_back(FFieldDefs[i].Name);
    }
    return names;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const
{
    std::vector<TField*> list;
    for (const auto& n : SplitNames(names))
        list.push_back(FieldByName(n));
    return list;
}

// A null buffer merely asks whether the field has a value. In native format the buffer is zeroed
// over the field's full size first, so a value shorter than the field, or none at all, leaves
// zeros behind and not old bytes.
bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat)
{
    if (!buffer)
        return GetFieldData(field, nullptr);
    if (!nativeFormat)
        return GetConvertedFieldData(field, buffer);
    const int size = field->DataSize();
    if (size > 0)
        std::memset(buffer, 0, static_cast<size_t>(size));
    return GetFieldData(field, buffer);
}

bool TDataSet::GetConvertedFieldData(TField* field, void* buffer)
{
    const int size = field->DataSize();
    // At least one byte even for a field of size 0, because data() of an empty vector may be null,
    // and a null buffer would turn the read into a mere test for a value.
    std::vector<uint8_t> native(static_cast<size_t>(std::max(size, 1)), 0);
    bool has = GetFieldData(field, native.data());
    // Without a value the caller's buffer is left untouched, unlike in the native path, so the
    // result must be checked before the buffer is read.
    if (has)
        DataConvert(field, native.data(), buffer, false);
    return has;
}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat)
{
    // A null buffer carries no value to convert and is passed on as it is, whatever the format.
    if (nativeFormat || !buffer) {
        SetFieldData(field, buffer);
        return;
    }
    std::vector<uint8_t> native(static_cast<size_t>(std::max(field->DataSize(), 1)), 0);
    DataConvert(field, buffer, native.data(), true);
    SetFieldData(field, native.data());
}

// Translates between the native record format and the TDateTime form. Dates and times are a 32-bit
// integer on the native side and a TDateTime on the other, so the two buffers may differ in size;
// date-times are a double on both sides. Values are moved with memcpy because the untyped buffers
// need not be aligned. Other types look the same in both formats and are copied byte for byte.
void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative)
{
    switch (field->DataType()) {
    case ftDate: {
        if (toNative) {
            rtl::TDateTime dt;
            std::memcpy(&dt, source, sizeof dt);
            int32_t n = DateTimeToNativeDate(dt);
            std::memcpy(dest, &n, sizeof n);
        } else {
            int32_t n;
            std::memcpy(&n, source, sizeof n);
            rtl::TDateTime dt = NativeDateToDateTime(n);
            std::memcpy(dest, &dt, sizeof dt);
        }
        break;
    }
    case ftTime: {
        if (toNative) {
            rtl::TDateTime dt;
            std::memcpy(&dt, source, sizeof dt);
            int32_t n = DateTimeToNativeTime(dt);
            std::memcpy(dest, &n, sizeof n);
        } else {
            int32_t n;
            std::memcpy(&n, source, sizeof n);
            rtl::TDateTime dt = NativeTimeToDateTime(n);
            std::memcpy(dest, &dt, sizeof dt);
        }
        break;
    }
    case ftDateTime: {
        double v;
        std::memcpy(&v, source, sizeof v);
        double r = toNative ? DateTimeToNativeDateTime(v) : NativeDateTimeToDateTime(v);
        std::memcpy(dest, &r, sizeof r);
        break;
    }
    default:
        if (field->DataSize() > 0)
            std::memcpy(dest, source, static_cast<size_t>(field->DataSize()));
        break;
    }
}

std::unique_ptr<rtl::TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    // DatabaseError raises and does not come back, so no stream is returned here.
    DatabaseError("BLOB streams are not supported by this dataset", this);
}

// --- states and checks ------------------------------------------------------------

void TDataSet::SetState(TDataSetState value)
{
    // FModified is cleared along with each real change of state, before the sources hear of it.
    // Setting the same state again keeps the flag and sends nothing.
    if (FState != value) {
        FState = value;
        FModified = false;
        DataEvent(deUpdateState, 0);
    }
}

// Switches the state without an event and without touching FModified, for short inner work such as
// calculating fields. The caller has to hand the returned state to RestoreState, also when an
// exception passes.
TDataSetState TDataSet::SetTempState(TDataSetState value)
{
    TDataSetState old = FState;
    FState = value;
    return old;
}

void TDataSet::RestoreState(TDataSetState value)
{
    FState = value;
}

void TDataSet::CheckActive() const
{
    if (FState == dsInactive)
        DatabaseError(msg::DataSetClosed, this);
}

void TDataSet::CheckInactive() const
{
    if (Active())
        DatabaseError(msg::DataSetOpen, this);
}

void TDataSet::CheckCanModify() const
{
    if (!CanModify())
        DatabaseError(msg::DataSetReadOnly, this);
}

// Runs an operation on the active record and lets the error handler decide what follows a database
// error. The action starts as daFail, so without a handler the same exception goes on; daAbort
// turns it into EAbort; another action runs the loop again. The cursor is positioned anew on each
// round, since the failed attempt or the handler may have moved it. Other exception types pass
// straight through.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent)
{
    for (;;) {
        try {
            UpdateCursorPos();
            operation();
            return;
        } catch (rtl::EDatabaseError& e) {
            TDataAction action = daFail;
            if (errorEvent)
                errorEvent(*this, e, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                throw rtl::EAbort("Operation aborted");
        }
    }
}

// Brings the dataset back to browsing before it moves or starts another edit. The controls first
// deliver pending input through UpdateRecord, since that input may be what sets FModified; a
// changed record is then posted and an untouched one cancelled. A failing Post raises and so stops
// the caller's move.
void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (FState) {
    case dsEdit:
    case dsInsert:
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
        break;
    case dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::UpdateRecord()
{
    if (!IsWriteState(FState))
        DatabaseError(msg::NotEditing, this);
    DataEvent(deUpdateRecord, 0);
}

// --- data events and controls -----------------------------------------------------

void TDataSet::DataEvent(TDataEvent event, intptr_t info)
{
    // Settled at the start from the present state. Blocked events still have their effects inside
    // the dataset below; what is held back is the word to the sources.
    bool notify = !(ControlsDisabled() || FState == dsBlockRead);
    switch (event) {
    case deFieldChange: {
        auto* f = reinterpret_cast<TField*>(info);
        // Changes to calculated and lookup fields do not mark the record as modified, as they are
        // not part of what gets posted.
        if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc)
            SetModified(true);
        if (FState != dsSetKey) {
            // Just a data field sets off a recalculation, so a handler that writes calculated
            // fields does not start another one from within.
            if (f->FieldKind() == fkData && AutoCalcFields && FCalcFieldsCount > 0)
                CalculateFields(ActiveBuffer());
            f->Change();
        }
        break;
    }
    case dePropertyChange:
        FFieldDefs.Updated = false;
        break;
    case deLayoutChange:
        // Kept for EnableControls, which then sends a layout change in place of the plain dataset
        // change.
        if (ControlsDisabled())
            FEnableEvent = deLayoutChange;
        break;
    case deUpdateState:
        if (ControlsDisabled()) {
            // Controls still learn that the dataset went (in)active, so that
            // they do not paint a closed dataset; the full state follows at
            // EnableControls, with a layout change when the dataset closed
            // meanwhile (its fields may be others now).
            event = deDisabledStateChange;
            info = FState != dsInactive ? 1 : 0;
            notify = true;
            if (FState == dsInactive)
                FEnableEvent = deLayoutChange;
        }
        break;
    default:
        break;
    }
    if (notify && !FDataSources.empty())
        NotifySources(event, info);
}

void TDataSet::NotifySources(TDataEvent event, intptr_t info)
{
    if (FDataSources.size() == 1) {
        // The usual single source: nothing can leave before it is told.
        FDataSources.front()->DataEvent(event, info);
        return;
    }
    // Sources may leave while others are told (a handler freeing one).
    auto sources = FDataSources;
    for (TDataSource* s : sources)
        if (std::find(FDataSources.begin(), FDataSources.end(), s) != FDataSources.end())
            s->DataEvent(event, info);
}

void TDataSet::DisableControls()
{
    // Calls nest, and the outermost one records the state. Two calls to DisableControls need two
    // to EnableControls before the sources hear of changes again.
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = deDataSetChange;
    }
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    if (FDisableCount == 0)
        return;
    if (--FDisableCount == 0) {
        // A dataset that went inactive meanwhile made its sources inactive;
        // they learn the state again even when it is the old one.
        if (FDisableState != FState || FEnableEvent == deLayoutChange)
            DataEvent(deUpdateState, 0);
        // A dataset that was closed at either end gets no dataset event: the state event above
        // already covers an open or a close.
        if (FDisableState != dsInactive && FState != dsInactive)
            DataEvent(FEnableEvent, 0);
    }
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields)
{
    masterFields.clear();
    detailFields.clear();
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const
{
    // True when source shows this dataset or one of its masters' masters
    // leads back to it: linking it as this dataset's master makes a circle.
    for (int guard = 0; source && guard < 1000; ++guard) {
        const TDataSet* ds = source->DataSet();
        if (!ds)
            return false;
        if (ds == this)
            return true;
        source = ds->GetDataSource();
    }
    return false;
}

void TDataSet::AddDataSource(TDataSource* source)
{
    FDataSources.push_back(source);
    // The ring must be as large as the most demanding link, so it is measured again whenever a
    // source comes or goes.
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source)
{
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source), FDataSources.end());
    UpdateBufferCount();
}

// --- the buffer ring ----------------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const
{
    if (FBuffers.empty() || FActiveRecord >= static_cast<int>(FBuffers.size()))
        return nullptr;
    return FBuffers[static_cast<size_t>(FActiveRecord)];
}

// The spare slot behind the last row, into which the next read goes. Its content lasts until the
// ring is next read into or moved.
TRecordBuffer TDataSet::TempBuffer() const
{
    if (FBuffers.empty())
        return nullptr;
    return FBuffers[static_cast<size_t>(FRecordCount)];
}

// Tells which buffer the fields read from, depending on the state. ReadRecordWindow,
// CalculateFields and filtering thereby point the fields at another record without touching the
// ring. A null result means that there is no record to read.
TRecordBuffer TDataSet::GetActiveRecordBuffer() const
{
    switch (FState) {
    case dsBrowse:
        if (FWindowBuffer)
            return FWindowBuffer;
        return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
        return ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc:
        return FCalcBuffer;
    case dsFilter:
        return FFilterBuffer;
    default:
        return nullptr;
    }
}

void TDataSet::SetActiveRecord(int index)
{
    if (index >= 0 && index < FRecordCount && index != FActiveRecord) {
        FActiveRecord = index;
    }
}

// Reads up to count records from the 1-based recNo into a private buffer and calls visit for each,
// while the fields show that record. The ring and the active row stay as they are. Returns the
// number visited, and 0 when not browsing, with controls disabled, on an empty dataset or when
// called from within visit.
int TDataSet::ReadRecordWindow(int recNo, int count, const std::function<void(int recNo)>& visit)
{
    if (FState != dsBrowse || ControlsDisabled() || FWindowBuffer || count <= 0 || recNo < 1 || IsEmpty())
        return 0;
    TRecordBuffer buffer = AllocRecordBuffer();
    const int savedCurrent = FCurrentRecord;
    // However the reading ends, the cursor goes back to the ring's record
    // it stood on, so that the next operation finds it where it left it.
    auto restore = rtl::ScopeExit([this, &buffer, savedCurrent] {
        FWindowBuffer = nullptr;
        // Marks the position as unknown, as SetCurrentRecord returns at once when the index seems
        // unchanged and would leave the cursor where the reading ended.
        FCurrentRecord = -1;
        try {
            if (savedCurrent >= 0 && savedCurrent < FRecordCount)
                SetCurrentRecord(savedCurrent);
        } catch (...) {  // swallowed: a guard must not raise; the next operation positions again
            FCurrentRecord = -1;
        }
        FreeRecordBuffer(buffer);
    });
    FCurrentRecord = -1;
    int read = 0;
    TGetMode mode = gmCurrent;
    // Without direct positioning the records are counted off from the start. For recNo 3 two
    // records are read and passed over, and gmNext then brings the third; after direct positioning
    // the first read is gmCurrent instead.
    if (!InternalSetToRecNo(recNo)) {
        InternalFirst();
        for (int skip = 1; skip < recNo; ++skip)
            if (GetRecord(buffer, gmNext, false) != grOK)
                return 0;
        mode = gmNext;
    }
    while (read < count) {
        if (GetRecord(buffer, mode, false) != grOK)
            break;
        mode = gmNext;
        FWindowBuffer = buffer;
        visit(recNo + read);
        FWindowBuffer = nullptr;
        ++read;
    }
    return read;
}

// Append flags its buffer bfEOF while Insert does not, and this tells the two apart.
bool TDataSet::InsertingAtEnd()
{
    TRecordBuffer b = ActiveBuffer();
    return FState == dsInsert && b && GetBookmarkFlag(b) == bfEOF;
}

void TDataSet::UpdateBufferCount()
{
    if (!IsCursorOpen())
        return;
    int maxCount = 1;
    for (TDataSource* s : FDataSources)
        for (TDataLink* l : s->DataLinks())
            maxCount = std::max(maxCount, l->BufferCount());
    SetBufferCount(maxCount);
}

// Buffers are taken from the back when shrinking, so rows to be kept must already sit in the front
// slots.
void TDataSet::SetBufListSize(int value)
{
    const size_t want = value > 0 ? static_cast<size_t>(value) : 0;
    while (FBuffers.size() > want) {
        TRecordBuffer b = FBuffers.back();
        FBuffers.pop_back();
        FreeRecordBuffer(b);
    }
    while (FBuffers.size() < want)
        FBuffers.push_back(AllocRecordBuffer());
}

// Resizes the ring around the active record and tops it up from the cursor. The list is one longer
// than value for the spare slot.
void TDataSet::SetBufferCount(int value)
{
    if (value < 1)
        value = 1;
    if (FBufferCount == value)
        return;
    if (FBufferCount > value && FRecordCount > 0) {
        // Keep the active record inside the smaller ring.
        int delta = std::max(0, FActiveRecord - (value - 1));
        // Shrinking from five rows a to e with e active to a size of 3 gives delta 2; the three
        // moves turn a b c d e into c d e a b. The active index goes from 4 to 2 and stays on e,
        // and a and b are among the buffers then freed.
        for (int i = 0; i < value; ++i)
            MoveBuffer(i + delta, i);
        FActiveRecord -= delta;
        if (FCurrentRecord != -1)
            FCurrentRecord -= delta;
        if (FRecordCount > value)
            FRecordCount = value;
        for (TDataSource* s : FDataSources)
            for (TDataLink* l : s->DataLinks())
                l->FFirstRecord = std::max(0, l->FFirstRecord - delta);
    }
    SetBufListSize(value + 1);
    FBufferCount = value;
    if (FCurrentRecord >= FRecordCount)
        FCurrentRecord = -1;
    if (!Destroying()) {
        GetNextRecords();
        if (FRecordCount < FBufferCount) {
            // Reached when there are no more records ahead. Each prior record goes in at the front
            // and pushes the rows down by one, so the links' first rows move along by the same
            // number.
            int added = GetPriorRecords();
            for (TDataSource* s : FDataSources)
                for (TDataLink* l : s->DataLinks())
                    l->FFirstRecord += added;
        }
    }
}

// Leaves an empty ring with both BOF and EOF true, which is how a dataset without records looks.
// The buffers stay allocated.
void TDataSet::ClearBuffers()
{
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

void TDataSet::ActivateBuffers()
{
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
}

// Takes one buffer out and puts it back at newIndex, shifting those in between by one. On a b c d,
// moving 0 to 3 gives b c d a, and moving 3 to 0 gives d a b c. Just pointers move, no record
// data.
void TDataSet::MoveBuffer(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    TRecordBuffer b = FBuffers[static_cast<size_t>(curIndex)];
    if (curIndex < newIndex) {
        for (int i = curIndex; i < newIndex; ++i)
            FBuffers[static_cast<size_t>(i)] = FBuffers[static_cast<size_t>(i + 1)];
    } else {
        for (int i = curIndex; i > newIndex; --i)
            FBuffers[static_cast<size_t>(i)] = FBuffers[static_cast<size_t>(i - 1)];
    }
    FBuffers[static_cast<size_t>(newIndex)] = b;
}

// Puts the cursor on the record of a ring row, unless FCurrentRecord says it is already there.
// Code that moves the cursor by other means has to reset FCurrentRecord, or this shortcut would
// skip a move that is needed.
void TDataSet::SetCurrentRecord(int index)
{
    if (FCurrentRecord == index)
        return;
    TRecordBuffer b = FBuffers[static_cast<size_t>(index)];
    switch (GetBookmarkFlag(b)) {
    // An inserted buffer carries the bookmark of the record it was inserted
    // before: the cursor goes there (a cancelled insert comes back to it).
    case bfCurrent:
    case bfInserted:
        InternalSetToRecord(b);
        break;
    case bfBOF:
        InternalFirst();
        break;
    case bfEOF:
        InternalLast();
        break;
    default:
        break;
    }
    FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos()
{
    if (FRecordCount > 0)
        SetCurrentRecord(FActiveRecord);
}

// Reads the record after the last row into the spare slot. While the ring has room the spare
// simply becomes a row; in a full ring the first row is rotated to the back and turns into the new
// spare, and the rest move up by one. FActiveRecord keeps its index, so in a full ring it then
// stands for the next record.
bool TDataSet::GetNextRecord()
{
    TGetMode mode = gmNext;
    if (FRecordCount > 0) {
        SetCurrentRecord(FRecordCount - 1);
        if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
            mode = gmCurrent;
    }
    bool ok = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], mode, true) == grOK;
    if (ok) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            if (FRecordCount < FBufferCount)
                ++FRecordCount;
            else
                MoveBuffer(0, FRecordCount);
        }
        FCurrentRecord = FRecordCount - 1;
    } else {
        CursorPosChanged();
    }
    return ok;
}

// Mirror of GetNextRecord at the front. With room in the ring FActiveRecord goes up by one and
// stays on its record; in a full ring it keeps its index, and the last row drops into the spare
// slot.
bool TDataSet::GetPriorRecord()
{
    if (FRecordCount > 0)
        SetCurrentRecord(0);
    bool ok = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmPrior, true) == grOK;
    if (ok) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(FRecordCount, 0);
            if (FRecordCount < FBufferCount) {
                ++FRecordCount;
                ++FActiveRecord;
            }
        }
        FCurrentRecord = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords()
{
    int n = 0;
    while (FRecordCount < FBufferCount && GetNextRecord())
        ++n;
    return n;
}

int TDataSet::GetPriorRecords()
{
    int n = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord())
        ++n;
    return n;
}

// Rebuilds the ring around the cursor's record after the data or the position changed. With
// rmExact that record must still exist, otherwise an error is raised; without it the next record
// and then the prior one may stand in, and when none is found the ring ends up empty.
void TDataSet::Resync(TResyncMode mode)
{
    TRecordBuffer spare = FBuffers[static_cast<size_t>(FRecordCount)];
    if (mode.Contains(rmExact)) {
        CursorPosChanged();
        if (GetRecord(spare, gmCurrent, true) != grOK)
            DatabaseError(msg::RecordNotFound, this);
    } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
               GetRecord(spare, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // The number of rows wanted above the record, taken before ActivateBuffers resets
    // FActiveRecord. With rmCenter a ring of 10 gives 4; otherwise the record keeps its old row,
    // so the display does not jump.
    int count = mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    try {
        while (count > 0 && GetPriorRecord())
            --count;
        GetNextRecords();
        // Near the end of the data the next records may not fill the ring, so further prior ones
        // are fetched.
        GetPriorRecords();
    } catch (...) {  // not a guard: DataEvent notifies the links, which may raise
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

// --- calculated fields -------------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer buffer)
{
    if (FCalcFieldsSize > 0 || FInternalCalcFields)
        CalculateFields(buffer);
}

// Runs OnCalcFields with the state and FCalcBuffer pointing the fields at the given buffer. Both
// old values are put back even when the handler raises, so calls may nest. The calculated area is
// cleared first, so fields the handler leaves alone are empty and not left from another record.
void TDataSet::CalculateFields(TRecordBuffer buffer)
{
    TDataSetState old = SetTempState(dsCalcFields);
    TRecordBuffer oldCalc = FCalcBuffer;
    FCalcBuffer = buffer;
    auto restore = rtl::ScopeExit([&] {
        FCalcBuffer = oldCalc;
        RestoreState(old);
    });
    ClearCalcFields(buffer);
    if (OnCalcFields)
        OnCalcFields(*this);
}

// --- navigation ---------------------------------------------------------------------

void TDataSet::DoBeforeScroll()
{
    if (BeforeScroll)
        BeforeScroll(*this);
}

void TDataSet::DoAfterScroll()
{
    if (AfterScroll)
        AfterScroll(*this);
}

void TDataSet::First()
{
    CheckBrowseMode();
    DoBeforeScroll();
    // With the counts at zero GetNextRecord does not reposition the cursor, so the read starts
    // from where InternalFirst put it.
    ClearBuffers();
    try {
        InternalFirst();
        // A dataset without a first record has no further ones: asking
        // again would search the whole view a second time.
        if (GetNextRecord())
            GetNextRecords();
    } catch (...) {  // not a guard: DataEvent notifies the links, which may raise
        FBOF = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    // Set again after reading, because ActivateBuffers clears it with the first record. On an
    // empty dataset FEOF stays true as well, from ClearBuffers.
    FBOF = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Last()
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        // The records are read backwards from the end, and each one put in front raises
        // FActiveRecord, so the active row remains the last record.
        GetPriorRecord();
        GetPriorRecords();
    } catch (...) {  // not a guard: DataEvent notifies the links, which may raise
        FEOF = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    FEOF = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

// Moves up to distance records and returns the number really moved, negative when going back; it
// stops early at either end and sets FEOF or FBOF. In a full ring of 5 with row 3 active,
// MoveBy(3) takes one step inside the ring and two reads, so it returns 3 with a scroll of -2.
int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
        FBOF = false;
        FEOF = false;
        const int oldRecordCount = FRecordCount;
        int scroll = 0;
        // A changed row count calls for a full redraw, while an unchanged one lets the links shift
        // their rows by scroll. It also runs after an exception, as the ring may have moved by
        // then.
        auto finish = [&] {
            if (FRecordCount != oldRecordCount)
                DataEvent(deDataSetChange, 0);
            else
                DataEvent(deDataSetScroll, scroll);
        };
        try {
            while (distance > 0) {
                if (FActiveRecord < FRecordCount - 1) {
                    ++FActiveRecord;
                } else {
                    // Worked out before the read, which may itself raise FRecordCount.
                    int shift = FRecordCount < FBufferCount ? 0 : 1;
                    if (GetNextRecord()) {
                        scroll -= shift;
                    } else {
                        FEOF = true;
                        break;
                    }
                }
                --distance;
                ++result;
            }
            while (distance < 0) {
                if (FActiveRecord > 0) {
                    --FActiveRecord;
                } else {
                    int shift = FRecordCount < FBufferCount ? 0 : 1;
                    if (GetPriorRecord()) {
                        scroll += shift;
                    } else {
                        FBOF = true;
                        break;
                    }
                }
                ++distance;
                --result;
            }
        } catch (...) {  // not a guard: finish notifies the links, which may raise
            finish();
            throw;
        }
        finish();
        DoAfterScroll();
    }
    return result;
}

void TDataSet::Refresh()
{
    CheckBrowseMode();
    if (BeforeRefresh)
        BeforeRefresh(*this);
    // The cursor may stand on another row of the ring; the refresh and the Resync after it are
    // meant to start from the active record.
    UpdateCursorPos();
    InternalRefresh();
    Resync(TResyncMode {});
    if (AfterRefresh)
        AfterRefresh(*this);
}

// --- bookmarks ------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark()
{
    TBookmark b;
    if (FBookmarkSize > 0 && FState != dsInactive && !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
        b.resize(static_cast<size_t>(FBookmarkSize));
        GetBookmarkData(ActiveBuffer(), b.data());
    }
    return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    // An empty bookmark, as GetBookmark gives for an empty dataset, is ignored before any event
    // fires or a pending edit is posted.
    if (bookmark.empty())
        return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    Resync(TResyncMode {rmExact, rmCenter});
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&)
{
    return false;
}

// Looks at emptiness alone: an empty bookmark sorts after a filled one, and two filled ones give 0
// whatever they hold.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b)
{
    if (a.empty() && b.empty())
        return 0;
    if (a.empty())
        return 1;
    if (b.empty())
        return -1;
    return 0;
}

// --- editing ----------------------------------------------------------------------------

void TDataSet::InitRecord(TRecordBuffer buffer)
{
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    // Insert on an empty dataset and Append replace this flag, so they have to set theirs after
    // InitRecord.
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend()
{
    CheckBrowseMode();
    CheckCanModify();
    if (BeforeInsert)
        BeforeInsert(*this);
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend()
{
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {  // not a guard: the cancel and the resync may raise
        // The new record is given up; the ring shows the records again.
        UpdateCursorPos();
        InternalCancel();
        SetState(dsBrowse);
        Resync(TResyncMode {});
        throw;
    }
    // Values that OnNewRecord filled in count as defaults, not as the user's changes, so a record
    // left untouched is cancelled and not posted by CheckBrowseMode.
    FModified = false;
    DataEvent(deDataSetChange, 0);
    if (AfterInsert)
        AfterInsert(*this);
    DoAfterScroll();
}

void TDataSet::Insert()
{
    BeginInsertAppend();
    // Must be taken before the move, after which the active row is the new, blank buffer.
    TBookmark oldCurrent = GetBookmark();
    // The spare slot becomes the active row and the rows from there on shift down: a b c with b
    // active turns into a, new, b, c. In a full ring the last row drops out into the spare slot.
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer b = ActiveBuffer();
    InitRecord(b);
    if (FRecordCount == 0)
        SetBookmarkFlag(b, bfBOF);
    else
        SetBookmarkData(b, oldCurrent.empty() ? nullptr : oldCurrent.data());
    if (FRecordCount < FBufferCount)
        ++FRecordCount;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append()
{
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer b = FBuffers[0];
    InitRecord(b);
    // GetPriorRecords depends on this flag: it makes SetCurrentRecord call InternalLast, so the
    // rows filled in above the new one are the last records of the dataset.
    SetBookmarkFlag(b, bfEOF);
    FRecordCount = 1;
    FBOF = false;
    GetPriorRecords();
    // Reading the prior records moved the cursor up, so it is sent back to the end, where the new
    // record belongs.
    InternalLast();
    EndInsertAppend();
}

void TDataSet::Edit()
{
    if (FState == dsEdit || FState == dsInsert)
        return;
    // There is nothing to edit in an empty dataset, so a new record is started instead.
    if (FRecordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    if (BeforeEdit)
        BeforeEdit(*this);
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    // Calculated while still browsing, so the fields are up to date when the sources learn of the
    // edit state and redraw the record.
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    if (AfterEdit)
        AfterEdit(*this);
}

void TDataSet::InternalPost()
{
    for (TField* f : FFields) {
        // Autoincrement and read-only fields are exempt, as the user cannot be asked to fill them
        // in.
        if (f->Required && !f->ReadOnly && f->FieldKind() == fkData && f->DataType() != ftAutoInc && f->IsNull())
            DatabaseError(Msg(msg::FieldRequired, {f->DisplayName()}), this);
    }
}

// Writes the pending edit or insert. A failure in CheckOperation leaves the state and the buffers
// as they were, so the user can correct the record and post again.
void TDataSet::Post()
{
    UpdateRecord();
    if (FState == dsEdit || FState == dsInsert) {
        DataEvent(deCheckBrowseMode, 0);
        if (BeforePost)
            BeforePost(*this);
        CheckOperation([this] { InternalPost(); }, OnPostError);
        FreeFieldBuffers();
        SetState(dsBrowse);
        if (FReadBackAfterPost) {
            Resync(TResyncMode {});
        } else {
            // Without reading back, the ring is left empty and the sources redraw from that; the
            // posted record is not looked up again.
            ClearBuffers();
            DataEvent(deDataSetChange, 0);
        }
        if (AfterPost)
            AfterPost(*this);
    }
}

void TDataSet::Cancel()
{
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode, 0);
    if (BeforeCancel)
        BeforeCancel(*this);
    // Remembered before SetState changes it. Giving up an insert moves the user to another record,
    // so it counts as scrolling; giving up an edit stays on the same one.
    const bool scrollEvents = FState == dsInsert;
    if (scrollEvents)
        DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(TResyncMode {});
    if (AfterCancel)
        AfterCancel(*this);
    if (scrollEvents)
        DoAfterScroll();
}

void TDataSet::Delete()
{
    CheckActive();
    // A record being inserted is not stored yet, so giving it up takes the place of deleting.
    if (FState == dsInsert || FState == dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0)
        DatabaseError(msg::DataSetEmpty, this);
    DataEvent(deCheckBrowseMode, 0);
    if (BeforeDelete)
        BeforeDelete(*this);
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    // Without rmExact the vanished record is no error: the following record takes its row, or the
    // prior one when the last was deleted.
    Resync(TResyncMode {});
    if (AfterDelete)
        AfterDelete(*this);
    DoAfterScroll();
}

// --- search --------------------------------------------------------------------------------

bool TDataSet::Locate(const std::string&, const rtl::Variant&, TLocateOptions)
{
    return false;
}

rtl::Variant TDataSet::Lookup(const std::string&, const rtl::Variant&, const std::string&)
{
    return rtl::Null();
}

bool TDataSet::FindRecord(bool, bool)
{
    return false;
}

}  // namespace data
