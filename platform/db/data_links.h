// Data sources and data links: how controls and detail datasets follow a
// dataset.  A dataset sends its data events to its data sources; each
// source passes them on to its links.
#pragma once

#include "platform/db/component.h"
#include "platform/db/db_types.h"

#include <functional>
#include <string>
#include <vector>

namespace data {

class TDataSet;
class TDataLink;
class TField;
class TDataSource;

using TNotifyEvent = std::function<void(TComponent&)>;
using TDataChangeEvent = std::function<void(TDataSource&, TField* field)>;

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner = nullptr);
    ~TDataSource() override;
    const char* ClassName() const override { return "TDataSource"; }

    TDataSet* DataSet() const { return FDataSet; }
    // May be switched at run time; the links see the new dataset's state.
    void SetDataSet(TDataSet* dataSet);
    TDataSetState State() const { return FState; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool AutoEdit = true;
    // Puts the dataset in edit mode when AutoEdit allows it (controls call
    // this before they change a field).
    void Edit();
    // True when dataSet has this source in its chain of masters (so showing
    // dataSet through this source would make a circle).
    bool IsLinkedTo(const TDataSet* dataSet) const;
    const std::vector<TDataLink*>& DataLinks() const { return FDataLinks; }

    TDataChangeEvent OnDataChange;
    TNotifyEvent OnStateChange;
    TNotifyEvent OnUpdateData;

    void DataEvent(TDataEvent event, intptr_t info);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataLink;
    friend class TDataSet;
    void NotifyState();
    void SetState(TDataSetState value);
    void NotifyDataLinks(TDataEvent event, intptr_t info);
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);

    TDataSet* FDataSet = nullptr;
    TDataSetState FState = dsInactive;
    bool FEnabled = true;
    std::vector<TDataLink*> FDataLinks;
};

class TDataLink {
public:
    TDataLink();
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    bool Active() const { return FActive; }
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // The link's window on the dataset's buffers (grids: the visible rows).
    int BufferCount() const { return FBufferCount; }
    void SetBufferCount(int value);
    int ActiveRecord() const;
    void SetActiveRecord(int value);
    int RecordCount() const;
    // Asks the data source to edit; true when the dataset is editing then.
    bool Edit();
    void UpdateRecord();

    virtual void DataEvent(TDataEvent event, intptr_t info);

protected:
    friend class TDataSource;
    friend class TDataSet;
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField** field) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* field) {}
    virtual void UpdateData() {}
    virtual TDataSet* GetDetailDataSet() const { return nullptr; }

    void UpdateState();
    void SetActive(bool value);
    void SetEditing(bool value);
    void UpdateRange();

private:
    TDataSource* FDataSource = nullptr;
    int FFirstRecord = 0;
    int FBufferCount = 1;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

class TDetailDataLink : public TDataLink {
public:
    TDataSet* DetailDataSet() const { return GetDetailDataSet(); }
};

// The link of a detail dataset to its master.  Fields are the master's
// fields named by FieldNames (";"-separated).  OnMasterChange runs when the
// master's record changes (scroll, refresh, post, a change of a link field),
// OnMasterDisable when the master goes inactive or the link loses its
// fields.
class TMasterDataLink : public TDetailDataLink {
public:
    explicit TMasterDataLink(TDataSet* detail) : FDetail(detail) {}
    const std::string& FieldNames() const { return FFieldNames; }
    void SetFieldNames(const std::string& names);
    const std::vector<TField*>& Fields() const { return FFields; }
    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(TField* field) override;
    TDataSet* GetDetailDataSet() const override { return FDetail; }

private:
    TDataSet* FDetail;
    std::string FFieldNames;
    std::vector<TField*> FFields;
};

// The link of a control to one field.
class TFieldDataLink : public TDataLink {
public:
    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& name);
    TField* Field() const { return FField; }
    bool Modified() const { return FModified; }
    void Modify() { FModified = true; }
    // Edit the dataset; false when it cannot (read-only field or dataset).
    bool Edit();
    void Reset();  // forget the control's change and show the field again
    bool CanModify() const;

    std::function<void()> OnDataChange;
    std::function<void()> OnEditingChange;
    std::function<void()> OnUpdateData;
    std::function<void()> OnActiveChange;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;
    void FocusControl(TField** field) override;

private:
    void UpdateField();
    std::string FFieldName;
    TField* FField = nullptr;
    bool FModified = false;
};

}  // namespace data
