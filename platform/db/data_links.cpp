/*
 * Carries a dataset's events through a data source to its links, and keeps each link's active,
 * editing and window state in step. The source mirrors the dataset's state but reports dsInactive
 * while it is disabled or has no dataset, and record events stop there in that case. A link turns
 * the events into virtual hooks, which the master and field links override to look up their fields
 * again and run their callbacks. Field pointers are borrowed from the dataset, so they are dropped
 * as soon as a link goes inactive.
 */
#include "platform/db/data_links.h"

#include "platform/db/dataset.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>

namespace data {

// --- TDataSource ------------------------------------------------------------------

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource()
{
    // From here on SetState runs no handlers and SetDataSet sends no layout event.
    BeginDestroy();
    while (!FDataLinks.empty())
        FDataLinks.back()->SetDataSource(nullptr);
    SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == FDataSet)
        return;
    // Tested before anything changes, so the exception leaves the source on its old dataset.
    if (dataSet && IsLinkedTo(dataSet))
        DatabaseError(msg::CircularDataLink, this);
    if (FDataSet) {
        FDataSet->RemoveDataSource(this);
        RemoveFreeNotification(FDataSet);
    }
    FDataSet = dataSet;
    if (FDataSet) {
        FreeNotification(FDataSet);
        FDataSet->AddDataSource(this);
    }
    NotifyState();
    // A switched dataset is a new dataset to the links, even when both are
    // in the same state.
    if (FState != dsInactive && !Destroying())
        NotifyDataLinks(deLayoutChange, 0);
}

void TDataSource::Notification(TComponent* component, TOperation operation)
{
    // When this comes from ~TComponent the TDataSet part is already gone, so the pointer is only
    // compared and cleared.
    if (operation == opRemove && component == FDataSet) {
        FDataSet = nullptr;
        NotifyState();
    }
}

void TDataSource::SetEnabled(bool value)
{
    FEnabled = value;
    NotifyState();
}

void TDataSource::Edit()
{
    if (AutoEdit && FDataSet && FState == dsBrowse)
        FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const
{
    // Walks the master chain of dataSet: meeting this source means that
    // dataSet already depends on it.
    for (int guard = 0; dataSet && guard < 1000; ++guard) {
        // Each round climbs one master level. The guard ends the walk after 1000 levels, and such
        // a chain counts as not linked.
        TDataSource* s = dataSet->GetDataSource();
        if (!s)
            return false;
        if (s == this)
            return true;
        dataSet = s->DataSet();
    }
    return false;
}

void TDataSource::NotifyState()
{
    if (FEnabled && FDataSet)
        SetState(FDataSet->State());
    else
        SetState(dsInactive);
}

void TDataSource::SetState(TDataSetState value)
{
    if (FState == value)
        return;
    TDataSetState prior = FState;
    FState = value;
    // The links come before the handlers, so a handler finds their fields already looked up or
    // released.
    NotifyDataLinks(deUpdateState, 0);
    if (!Destroying()) {
        if (OnStateChange)
            OnStateChange(*this);
        // Opening counts as a data change too: dsInactive to dsBrowse runs both handlers, dsBrowse
        // to dsEdit only OnStateChange.
        if (prior == dsInactive && OnDataChange)
            OnDataChange(*this, nullptr);
    }
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info)
{
    // A single link is called without a copy, and the list is not touched afterwards, so the link
    // may detach itself during the call.
    if (FDataLinks.size() == 1) {
        FDataLinks.front()->DataEvent(event, info);
        return;
    }
    // Links may leave during the notification (a control freed by a handler).
    auto links = FDataLinks;
    // A link that has left is skipped without being dereferenced; one added meanwhile is not
    // called in this round.
    for (TDataLink* l : links)
        if (std::find(FDataLinks.begin(), FDataLinks.end(), l) != FDataLinks.end())
            l->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info)
{
    if (event == deUpdateState) {
        NotifyState();
        return;
    }
    if (event == deDisabledStateChange) {
        // The dataset closed while its controls are disabled: the links let
        // go of its fields now (they are freed with the dataset's cursor).
        // Becoming active again waits for EnableControls.
        if (info == 0)
            SetState(dsInactive);
        return;
    }
    if (FState == dsInactive)
        return;
    // Links run first, so on deUpdateRecord the controls have written their text into the fields
    // before OnUpdateData looks at them.
    NotifyDataLinks(event, info);
    switch (event) {
    case deFieldChange:
        if (OnDataChange)
            OnDataChange(*this, reinterpret_cast<TField*>(info));
        break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange)
            OnDataChange(*this, nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(*this);
        break;
    default:
        break;
    }
}

void TDataSource::AddDataLink(TDataLink* link)
{
    FDataLinks.push_back(link);
    // The dataset's buffer count follows the windows of its links, so it is recounted when one
    // joins or leaves.
    if (FDataSet)
        FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link)
{
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), link), FDataLinks.end());
    if (FDataSet)
        FDataSet->UpdateBufferCount();
}

// --- TDataLink ------------------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink()
{
    // Only leaves the list. UpdateState is not called, as its virtual hooks no longer reach a
    // derived class from here; destroying a link therefore runs no callbacks.
    if (FDataSource) {
        FDataSource->RemoveDataLink(this);
        FDataSource = nullptr;
    }
}

void TDataLink::SetDataSource(TDataSource* source)
{
    if (source == FDataSource)
        return;
    if (FDataSource)
        FDataSource->RemoveDataLink(this);
    FDataSource = source;
    // Joining comes before UpdateState, because the dataset adjusts its buffers here and
    // UpdateRange then works with the new count.
    if (FDataSource)
        FDataSource->AddDataLink(this);
    UpdateState();
}

TDataSet* TDataLink::DataSet() const
{
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value)
{
    if (FReadOnly != value) {
        FReadOnly = value;
        UpdateState();
    }
}

void TDataLink::SetBufferCount(int value)
{
    if (value < 1)
        value = 1;
    if (FBufferCount == value)
        return;
    FBufferCount = value;
    if (FActive) {
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

int TDataLink::ActiveRecord() const
{
    if (!FActive || !DataSet())
        return 0;
    // While a key is being entered the link shows one row: index 0, and RecordCount gives 1.
    if (FDataSource->State() == dsSetKey)
        return 0;
    return DataSet()->ActiveRecord() - FFirstRecord;
}

void TDataLink::SetActiveRecord(int value)
{
    // Moves the dataset's own active buffer, so fields then read from that row. A caller that
    // paints several rows has to put the old value back.
    if (FActive && DataSet())
        DataSet()->SetActiveRecord(value + FFirstRecord);
}

int TDataLink::RecordCount() const
{
    if (!FActive || !DataSet())
        return 0;
    if (FDataSource->State() == dsSetKey)
        return 1;
    // With 5 buffered records, a window of 4 and FFirstRecord 2, 3 rows are left to show.
    int n = DataSet()->BufferedRecordCount() - FFirstRecord;
    if (n > FBufferCount)
        n = FBufferCount;
    return n < 0 ? 0 : n;
}

bool TDataLink::Edit()
{
    if (!FReadOnly && FDataSource)
        FDataSource->Edit();
    // FEditing was updated during the call above, when the dataset's state change came back as
    // deUpdateState. With AutoEdit off it simply keeps its value.
    return FEditing;
}

void TDataLink::UpdateRecord()
{
    // While this is set, DataEvent ignores field changes, so a control writing its own field is
    // not refreshed halfway through. The scope guard resets it even if UpdateData throws.
    FUpdating = true;
    auto updated = rtl::ScopeExit([this] { FUpdating = false; });
    UpdateData();
}

void TDataLink::UpdateState()
{
    // Active goes first, so that on opening a field link has its field by the time EditingChanged
    // runs.
    SetActive(FDataSource && FDataSource->State() != dsInactive);
    SetEditing(FDataSource && IsEditState(FDataSource->State()) && !FReadOnly);
}

void TDataLink::SetActive(bool value)
{
    if (FActive == value)
        return;
    FActive = value;
    if (value)
        UpdateRange();
    else
        FFirstRecord = 0;
    ActiveChanged();
}

void TDataLink::SetEditing(bool value)
{
    if (FEditing == value)
        return;
    FEditing = value;
    EditingChanged();
}

void TDataLink::UpdateRange()
{
    TDataSet* ds = DataSet();
    if (!ds)
        return;
    // The window must contain the active record and stay inside the buffers. With active record 4,
    // a window of 3 and 5 buffers, min and max are both 2, so the window covers buffers 2 to 4.
    int min = ds->ActiveRecord() - FBufferCount + 1;
    if (min < 0)
        min = 0;
    int max = ds->BufferCount() - FBufferCount;
    if (max < 0)
        max = 0;
    // Without this cap a window much smaller than the buffers could start below the active record.
    if (max > ds->ActiveRecord())
        max = ds->ActiveRecord();
    if (FFirstRecord < min)
        FFirstRecord = min;
    if (FFirstRecord > max)
        FFirstRecord = max;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info)
{
    // Handled before the FActive test, since this event is what makes an inactive link active.
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        if (!FUpdating)
            RecordChanged(reinterpret_cast<TField*>(info));
        break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
        int count = 0;
        if (FDataSource->State() != dsSetKey) {
            int active = DataSet()->ActiveRecord();
            // info shifts the window's start, then count moves it just far enough to show the
            // active record. From FFirstRecord 2, a window of 3 and info -1, first is 1 and last
            // is 3; active record 4 gives count 1, so the window starts at 2 again.
            int first = FFirstRecord + static_cast<int>(info);
            int last = first + FBufferCount - 1;
            if (active > last)
                count = active - last;
            else if (active < first)
                count = active - first;
            FFirstRecord = first + count;
            if (FFirstRecord < 0)
                FFirstRecord = 0;
        }
        if (event == deDataSetChange)
            DataSetChanged();
        else if (event == deDataSetScroll)
            DataSetScrolled(count);
        else
            LayoutChanged();
        break;
    }
    case deUpdateRecord:
        UpdateRecord();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case deFocusControl:
        FocusControl(reinterpret_cast<TField**>(info));
        break;
    default:
        break;
    }
}

// --- TMasterDataLink ---------------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& names)
{
    if (FFieldNames != names) {
        FFieldNames = names;
        ActiveChanged();
    }
}

void TMasterDataLink::ActiveChanged()
{
    FFields.clear();
    if (Active())
        FFields = DataSet()->GetFieldList(FFieldNames);  // on failure FFields stays empty
    // A closed or dying detail hears nothing. Otherwise it follows the master if there are link
    // fields, and is told to let go if the master closed or no fields were found.
    if (FDetail->Active() && !FDetail->Destroying()) {
        if (Active() && !FFields.empty()) {
            if (OnMasterChange)
                OnMasterChange();
        } else if (OnMasterDisable) {
            OnMasterDisable();
        }
    }
}

void TMasterDataLink::CheckBrowseMode()
{
    // The master leaves its record: a pending change of the detail is
    // posted first.
    if (FDetail->Active())
        FDetail->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field)
{
    // A null field stands for the whole record. With FieldNames "Name", a change to another master
    // field leaves the detail alone.
    if (DataSource()->State() != dsSetKey && FDetail->Active() && !FFields.empty() &&
        (field == nullptr || std::find(FFields.begin(), FFields.end(), field) != FFields.end()) && OnMasterChange)
        OnMasterChange();
}

// --- TFieldDataLink ------------------------------------------------------------------------

void TFieldDataLink::SetFieldName(const std::string& name)
{
    if (FFieldName != name) {
        FFieldName = name;
        UpdateField();
    }
}

void TFieldDataLink::UpdateField()
{
    TField* f = nullptr;
    if (Active() && !FFieldName.empty())
        f = DataSet()->FieldByName(FFieldName);
    if (f != FField) {
        FField = f;
        // A pending change belonged to the old field and must not be written to the new one.
        FModified = false;
        if (OnDataChange)
            OnDataChange();
    }
}

bool TFieldDataLink::CanModify() const
{
    return !ReadOnly() && FField && FField->CanModify();
}

bool TFieldDataLink::Edit()
{
    if (CanModify())
        TDataLink::Edit();
    return Editing();
}

void TFieldDataLink::Reset()
{
    FModified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::ActiveChanged()
{
    UpdateField();
    if (OnActiveChange)
        OnActiveChange();
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::LayoutChanged()
{
    UpdateField();
}

void TFieldDataLink::RecordChanged(TField* field)
{
    if (field == nullptr || field == FField) {
        FModified = false;
        if (OnDataChange)
            OnDataChange();
    }
}

void TFieldDataLink::UpdateData()
{
    if (FModified) {
        if (FField && OnUpdateData)
            OnUpdateData();
        // Cleared only after the handler returns: if it throws, the change still counts and the
        // next deUpdateRecord asks for it again.
        FModified = false;
    }
}

void TFieldDataLink::FocusControl(TField** field)
{
    // Clearing the caller's pointer marks the request as taken, so links called later fail the
    // test and do not claim it too.
    if (field && *field && *field == FField)
        *field = nullptr;
}

}  // namespace data
