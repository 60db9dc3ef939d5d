/*
 * Shows the records of a dataset in a Qt table view and lets the user move through, edit, append
 * and delete them there. The dataset leads: its notifications reach DbGridModel::dataSetEvent
 * through a data link, computeLayout derives rows and current row, and followDataSet then moves
 * the view's selection. The other way, a selection change in the view moves the dataset through
 * moveDataSetTo, and FFollowing keeps the two directions from calling each other in a loop. Cell
 * text comes from the dataset's own record ring if the row is in it, else from a cache of records
 * read in windows. That cache can be filled only while the dataset browses, so visible rows are
 * read ahead of any edit.
 */
#include "platform/ui/db_grid.h"

#include "platform/db/dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/qt_text.h"
#include "toolkit/messages.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {

// The kinds of notification GridLink passes on. dataSetEvent takes them as a plain int.
enum EventKind { kActive, kChanged, kScrolled, kLayout, kRecord, kState };

// Rows read through the window around a row that is not at hand.
constexpr int kFetchBefore = 20;
constexpr int kFetchCount = 80;
// Checked before a window is read, so the cache can pass this limit by one window, up to 4080
// records, before the next fetch empties it whole.
constexpr size_t kCacheLimit = 4000;
// Distances below this are walked with MoveBy, longer ones jump with SetRecNo; see moveDataSetTo.
constexpr int kMaxMoveBy = 50;

bool isNumeric(data::TFieldType t)
{
    switch (t) {
    case data::ftSmallint:
    case data::ftInteger:
    case data::ftWord:
    case data::ftFloat:
    case data::ftCurrency:
    case data::ftBCD:
    case data::ftAutoInc:
    case data::ftLargeint:
    case data::ftFMTBcd:
        return true;
    default:
        return false;
    }
}

// Turns the link's virtual callbacks into dataSetEvent calls. It holds plain references and is
// owned by the model, whose destructor drops it first.
class GridLink : public data::TDataLink {
public:
    explicit GridLink(DbGridModel& model, DbGrid& grid) : FModel(model), FGrid(grid) {}

protected:
    void ActiveChanged() override { FModel.dataSetEvent(kActive, nullptr); }
    void DataSetChanged() override { FModel.dataSetEvent(kChanged, nullptr); }
    void DataSetScrolled(int) override { FModel.dataSetEvent(kScrolled, nullptr); }
    void LayoutChanged() override { FModel.dataSetEvent(kLayout, nullptr); }
    void RecordChanged(data::TField* field) override { FModel.dataSetEvent(kRecord, field); }
    void EditingChanged() override { FModel.dataSetEvent(kState, nullptr); }
    // This one goes to the grid and not the model, because text still being typed lives in the
    // grid's open editor.
    void UpdateData() override { FGrid.updateEditorToField(); }

private:
    DbGridModel& FModel;
    DbGrid& FGrid;
};

// Restores the dataset's active ring record after reading another one.
class ActiveRecordScope {
public:
    // FSaved is taken in the initializer list, before the body changes the active record. The
    // destructor puts it back even when reading a field throws.
    ActiveRecordScope(data::TDataSet& ds, int index) : FDs(ds), FSaved(ds.ActiveRecord()) { ds.SetActiveRecord(index); }
    ~ActiveRecordScope() { FDs.SetActiveRecord(FSaved); }
    ActiveRecordScope(const ActiveRecordScope&) = delete;
    ActiveRecordScope& operator=(const ActiveRecordScope&) = delete;

private:
    data::TDataSet& FDs;
    int FSaved;
};

}  // namespace

// --- the delegate: in-place editor and cell painting ------------------------------------

class DbGridDelegate : public QStyledItemDelegate {
public:
    explicit DbGridDelegate(DbGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        // A string field with a positive size limits what can be typed. Fields of other types, or
        // without a size, keep QLineEdit's default limit.
        if (data::TField* f = FGrid->FModel->fieldOf(index.column()))
            if (f->DataType() == data::ftString && f->Size() > 0)
                e->setMaxLength(f->Size());
        editor = e;
        editIndex = index;
        return e;
    }

    void setEditorData(QWidget* w, const QModelIndex& index) const override
    {
        auto* e = static_cast<QLineEdit*>(w);
        e->setText(index.data(Qt::EditRole).toString());
        // The modified flag separates typed text from loaded text; setModelData and
        // updateEditorToField both rely on it.
        e->setModified(false);
    }

    void setModelData(QWidget* w, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* e = static_cast<QLineEdit*>(w);
        // Opening an editor and leaving it without typing must not write to the field, so
        // unmodified text is dropped here.
        if (!e->isModified())
            return;
        model->setData(index, e->text(), Qt::EditRole);
        e->setModified(false);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!FGrid->FDrawCell) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = option.state & QStyle::State_HasFocus;
        // The hook receives the record number, which is 0 for a row being inserted and for the
        // blank row of an empty dataset, and a callable that draws the cell in the default way.
        // The callable captures locals by reference, so it must not be kept after the hook
        // returns.
        FGrid->FDrawCell(painter, option, index.column(), FGrid->FModel->recNoOfRow(index.row()), selected, focused,
                         [&] { QStyledItemDelegate::paint(painter, option, index); });
    }

    // Mutable because createEditor is const in Qt's interface. The QPointer turns null by itself
    // when Qt deletes the editor.
    mutable QPointer<QLineEdit> editor;
    mutable QPersistentModelIndex editIndex;

private:
    DbGrid* FGrid;
};

// --- DbGridModel ---------------------------------------------------------------------------

DbGridModel::DbGridModel(DbGrid* grid) : QAbstractTableModel(grid), FGrid(grid), FLink(new GridLink(*this, *grid)) {}

DbGridModel::~DbGridModel()
{
    // The link leaves its data source before the model goes.
    FLink.reset();
}

data::TDataLink& DbGridModel::link()
{
    return *FLink;
}

data::TDataSet* DbGridModel::dataSet() const
{
    // FLink is null once the destructor has reset it, so a late call finds no dataset.
    return FLink ? FLink->DataSet() : nullptr;
}

// Looks the field up by name on each call, so no field pointer outlives a closed or reopened
// dataset. Callers must handle null: it stands for no dataset, an inactive one, or a column out of
// range.
data::TField* DbGridModel::fieldOf(int logicalColumn) const
{
    data::TDataSet* ds = dataSet();
    if (!ds || !ds->Active() || logicalColumn < 0 || logicalColumn >= static_cast<int>(columns.size()))
        return nullptr;
    return ds->FindField(columns[static_cast<size_t>(logicalColumn)].fieldName);
}

int DbGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRows;
}

int DbGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
}

// Maps a grid row to a 1-based record number, with 0 for a row that has no stored record. A row
// being inserted shifts those below it: with FInsertRow 2, rows 0 and 1 are records 1 and 2, row 2
// gives 0, and row 3 is record 3.
int DbGridModel::recNoOfRow(int row) const
{
    if (row < 0 || row >= FRows)
        return 0;
    if (FInsertRow >= 0) {
        if (row == FInsertRow)
            return 0;
        return row < FInsertRow ? row + 1 : row;
    }
    return FRecordCount == 0 ? 0 : row + 1;
}

// Finds a row's place in the dataset's ring by its distance from the current row. With
// ActiveRecord() 3 and current row 10, row 8 is ring index 1; with 5 buffered records, row 12
// would be index 5 and is refused.
bool DbGridModel::fromRing(int row, int& ringIndex) const
{
    data::TDataSet* ds = dataSet();
    if (!ds || FCurrentRow < 0)
        return false;
    ringIndex = ds->ActiveRecord() + (row - FCurrentRow);
    return ringIndex >= 0 && ringIndex < ds->BufferedRecordCount();
}

// Reads a window of records into the cache as display text, one string per column. It is const
// because it runs from data(), so the cache has to be mutable. Callers make sure that the dataset
// is in browse state and its controls are enabled.
void DbGridModel::fetchAround(int recNo) const
{
    data::TDataSet* ds = dataSet();
    if (FCache.size() > kCacheLimit)
        FCache.clear();
    std::vector<data::TField*> fields;
    // Null fields are kept in the list, so that the position of a text in a cached record equals
    // its column index.
    for (size_t c = 0; c < columns.size(); ++c)
        fields.push_back(fieldOf(static_cast<int>(c)));
    // For record 100 the window starts at 80 and spans up to record 159. For record 5 the start is
    // clamped to 1.
    const int first = std::max(1, recNo - kFetchBefore);
    FRecordsRead += ds->ReadRecordWindow(first, kFetchCount, [&](int n) {
        std::vector<QString> texts;
        texts.reserve(fields.size());
        for (data::TField* f : fields)
            texts.push_back(f ? qs(f->DisplayText()) : QString());
        FCache[n] = std::move(texts);
    });
}

// Takes the text from the ring, then from the cache, then by reading a window. Cached records hold
// display text, so editText makes a difference for ring rows only.
QString DbGridModel::cellText(int row, int logicalColumn, bool editText) const
{
    data::TDataSet* ds = dataSet();
    data::TField* f = fieldOf(logicalColumn);
    if (!ds || !f)
        return {};
    // The rows of the dataset's ring are at hand (the current record with
    // its pending changes among them); while the controls are disabled the
    // ring belongs to the work that disabled them.
    int ring = 0;
    if (!ds->ControlsDisabled() && fromRing(row, ring)) {
        ActiveRecordScope scope(*ds, ring);
        return qs(editText ? f->Text() : f->DisplayText());
    }
    const int recNo = recNoOfRow(row);
    if (recNo <= 0)
        return {};
    auto it = FCache.find(recNo);
    if (it == FCache.end()) {
        // Outside browse state no window is read: the cell stays blank unless the record was
        // cached earlier. prefetchVisibleRows exists to fill the cache in time.
        if (ds->State() != data::dsBrowse || ds->ControlsDisabled())
            return {};
        fetchAround(recNo);
        it = FCache.find(recNo);
        if (it == FCache.end())
            return {};
    }
    const auto& texts = it->second;
    return logicalColumn < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(logicalColumn)] : QString();
}

QVariant DbGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Views call this while painting, and an exception must not travel through Qt's event
    // handling.
    try {
        switch (role) {
        case Qt::DisplayRole:
            return cellText(index.row(), index.column(), false);
        case Qt::EditRole:
            return cellText(index.row(), index.column(), true);
        case Qt::TextAlignmentRole:
            if (data::TField* f = fieldOf(index.column()); f && isNumeric(f->DataType()))
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        default:
            return {};
        }
    } catch (const std::exception&) {
        return {};  // a record that cannot be read shows blank
    }
}

bool DbGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    data::TDataSet* ds = dataSet();
    data::TField* f = fieldOf(index.column());
    if (!ds || !f)
        return false;
    try {
        // Writing a field needs an edit state. If the link declines to enter one, the value is
        // refused without a message; an exception is reported to the user.
        if (!data::IsEditState(ds->State()) && !FLink->Edit())
            return false;
        f->SetText(ss(value.toString()));
        return true;
    } catch (const std::exception& e) {
        FGrid->reportError(e);
        return false;
    }
}

QVariant DbGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= static_cast<int>(columns.size()))
            return {};
        return qs(columns[static_cast<size_t>(section)].title);
    }
    // The row header marks the current row and leaves the others empty. Returning an empty string
    // here also keeps the base class from showing row numbers.
    if (section != FCurrentRow || !dataSet() || !dataSet()->Active())
        return QString();
    switch (FState) {
    case data::dsEdit:
        return QStringLiteral("I");
    case data::dsInsert:
        return QStringLiteral("*");
    default:
        return QString(QChar(0x25B6));
    }
}

Qt::ItemFlags DbGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A cell can be edited only if the grid allows editing, is not in row-select mode or
    // read-only, and both the link and the field permit changes. DbGrid::edit checks this flag
    // before it puts the dataset into edit state.
    if (FGrid->FEditing && !FGrid->FRowSelect && !FGrid->FReadOnly && !FLink->ReadOnly())
        if (data::TField* field = fieldOf(index.column()); field && field->CanModify())
            f |= Qt::ItemIsEditable;
    return f;
}

// Default columns are built anew from the visible fields of the open dataset. Columns set by the
// program or reordered by the user stay, and only a title that is empty or equals the field name
// takes the field's display name.
void DbGridModel::rebuildColumns()
{
    data::TDataSet* ds = dataSet();
    if (defaultColumns) {
        columns.clear();
        if (ds && ds->Active())
            for (data::TField* f : ds->Fields())
                if (f->Visible)
                    columns.push_back({f->FieldName(), f->DisplayName(), -1});
        return;
    }
    for (Column& c : columns)
        if (data::TField* f = fieldOf(static_cast<int>(&c - columns.data())))
            if (c.title.empty() || c.title == c.fieldName)
                c.title = f->DisplayName();
}

void DbGridModel::invalidate()
{
    FCache.clear();
}

// Derives row count, current row, insert row and state from the dataset, and announces a changed
// row count to the views. Rows are added or removed at the end only, even if the new record
// appears in the middle, so the caller must emit dataChanged for shifted contents.
void DbGridModel::computeLayout()
{
    data::TDataSet* ds = dataSet();
    int rows = 0, count = 0, current = -1, insert = -1;
    int state = ds ? ds->State() : data::dsInactive;
    if (ds && ds->Active()) {
        count = ds->RecordCount();
        // A negative count means the dataset gives no total, so the buffered records are shown
        // instead.
        if (count < 0)
            count = ds->BufferedRecordCount();
        if (ds->State() == data::dsInsert) {
            // A new record appears where the cursor last stood while browsing, or after the last
            // row when appended. With 10 records and FLastBrowseRow 4, the new row is 4 and the
            // grid has 11 rows. FLastBrowseRow stays untouched during the insert, so repeated
            // calls give the same place.
            insert = ds->InsertingAtEnd() ? count : std::clamp(FLastBrowseRow, 0, count);
            rows = count + 1;
            current = insert;
        } else {
            const int recNo = ds->RecNo();
            current = recNo > 0 ? recNo - 1 : 0;
            if (count > 0)
                current = std::min(current, count - 1);
            rows = std::max(count, 1);  // an empty dataset shows one blank row
            FLastBrowseRow = current;
        }
    }
    const int old = FRows;
    if (rows > old) {
        beginInsertRows(QModelIndex(), old, rows - 1);
        FRows = rows;
        endInsertRows();
    } else if (rows < old) {
        beginRemoveRows(QModelIndex(), rows, old - 1);
        FRows = rows;
        endRemoveRows();
    }
    FRecordCount = count;
    FCurrentRow = current;
    FInsertRow = insert;
    FState = state;
}

// Brings the model in line with the dataset after a notification, repaints as little as the kind
// allows, and ends with followDataSet so that the selection agrees. The cache has to be dropped
// before the views are told to repaint, or they would show old texts.
void DbGridModel::dataSetEvent(int kind, data::TField* field)
{
    data::TDataSet* ds = dataSet();
    const int oldCurrent = FCurrentRow;
    switch (kind) {
    case kActive:
    case kLayout: {
        // The editor goes first, since the reset invalidates the index it belongs to.
        if (auto* d = static_cast<DbGridDelegate*>(FGrid->itemDelegate()); d && d->editor)
            FGrid->closeEditor(d->editor, QAbstractItemDelegate::NoHint);
        beginResetModel();
        invalidate();
        // With no rows at the end of the reset, computeLayout announces the new ones as ordinary
        // insertions. The columns must be rebuilt by then, and applyOptions runs last because it
        // sizes header sections that must already exist.
        FRows = 0;
        rebuildColumns();
        endResetModel();
        computeLayout();
        FGrid->applyOptions();
        break;
    }
    case kChanged:
        // Entering insert or edit state changes no other record: what was
        // read stays; a post, cancel, refresh or another order may have.
        if (!ds || ds->State() == data::dsBrowse)
            invalidate();
        computeLayout();
        // index(0, 0) is valid only if there is at least one row and one column.
        if (FRows > 0 && !columns.empty())
            emit dataChanged(index(0, 0), index(FRows - 1, static_cast<int>(columns.size()) - 1));
        emit headerDataChanged(Qt::Vertical, 0, std::max(0, FRows - 1));
        break;
    case kScrolled:
        computeLayout();
        // Scrolling changes no record contents, so the row left and the row entered are enough:
        // their header markers change.
        for (int r : {oldCurrent, FCurrentRow})
            if (r >= 0 && r < FRows && !columns.empty()) {
                emit dataChanged(index(r, 0), index(r, static_cast<int>(columns.size()) - 1));
                emit headerDataChanged(Qt::Vertical, r, r);
            }
        break;
    case kRecord:
        if (FCurrentRow >= 0 && FCurrentRow < FRows && !columns.empty())
            emit dataChanged(index(FCurrentRow, 0), index(FCurrentRow, static_cast<int>(columns.size()) - 1));
        emit headerDataChanged(Qt::Vertical, std::max(0, FCurrentRow), std::max(0, FCurrentRow));
        break;
    case kState:
        // Back in browse state, the edit may have been posted or cancelled, so cached texts could
        // be out of date. On entering an edit state the cache is kept, because it could not be
        // read again.
        if (ds && ds->State() == data::dsBrowse)
            invalidate();
        computeLayout();
        if (FRows > 0 && !columns.empty())
            emit dataChanged(index(0, 0), index(FRows - 1, static_cast<int>(columns.size()) - 1));
        emit headerDataChanged(Qt::Vertical, 0, std::max(0, FRows - 1));
        // An editor must not stay open once the dataset has left its edit state.
        if (!ds || !data::IsEditState(ds->State()))
            if (auto* d = static_cast<DbGridDelegate*>(FGrid->itemDelegate()); d && d->editor)
                FGrid->closeEditor(d->editor, QAbstractItemDelegate::NoHint);
        break;
    default:
        break;
    }
    (void)field;
    FGrid->followDataSet();
}

// --- DbGrid ------------------------------------------------------------------------------------

DbGrid::DbGrid(QWidget* parent) : QTableView(parent), FModel(new DbGridModel(this))
{
    setModel(FModel.get());
    setItemDelegate(new DbGridDelegate(this));
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setTabKeyNavigation(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* v = verticalHeader();
    v->setSectionResizeMode(QHeaderView::Fixed);
    // This fixed height is also what updateBufferCount and prefetchVisibleRows divide the viewport
    // height by.
    v->setDefaultSectionSize(fontMetrics().height() + 6);
    v->setMinimumWidth(18);
    v->setDefaultAlignment(Qt::AlignCenter);
    QHeaderView* h = horizontalHeader();
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Mouse events of the header go to its viewport, so the filter that sets FHeaderPressed has to
    // sit there.
    h->viewport()->installEventFilter(this);
    connect(h, &QHeaderView::sectionClicked, this, [this](int logical) { emit titleClicked(logical); });
    connect(h, &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        // The grid keeps its columns in the order shown: the header goes
        // back to its own order and the model's columns move instead.
        static bool syncing = false;
        // moveSection below emits sectionMoved again; the flag stops that nested call.
        if (syncing)
            return;
        syncing = true;
        horizontalHeader()->moveSection(to, from);
        syncing = false;
        // beginMoveColumns wants the position before which the column lands, counted before the
        // move. Moving A B C D from 1 to 3 gives dest 4 and the order A C D B; moving left needs
        // no correction.
        const int dest = to > from ? to + 1 : to;
        FModel->beginMoveColumns(QModelIndex(), from, from, QModelIndex(), dest);
        auto& cols = FModel->columns;
        DbGridModel::Column moved = cols[static_cast<size_t>(from)];
        cols.erase(cols.begin() + from);
        cols.insert(cols.begin() + to, moved);
        // From now on the order belongs to the user: rebuildColumns would otherwise replace it
        // with the field order at the next open.
        FModel->defaultColumns = false;
        // Cached texts are stored by column position, which has just changed.
        FModel->invalidate();
        FModel->endMoveColumns();
        emit columnMoved(from, to);
        // The platform's grid ends a column drag with a click on the title.
        if (FHeaderPressed)
            QTimer::singleShot(0, this, [this, to] { emit titleClicked(to); });
    });
    connect(h, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Remembers a width set by dragging, so the next applyOptions keeps it.
        if (logical >= 0 && logical < static_cast<int>(FModel->columns.size()))
            FModel->columns[static_cast<size_t>(logical)].width = size;
    });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit cellDoubleClicked(index.column()); });
    applyOptions();
}

DbGrid::~DbGrid()
{
    // FModel is a member and is destroyed before the QTableView base, so the view has to let go of
    // the model first.
    setModel(nullptr);
}

data::TDataSource* DbGrid::dataSource() const
{
    return FModel->link().DataSource();
}

void DbGrid::setDataSource(data::TDataSource* source)
{
    FModel->link().SetDataSource(source);
    // Resets the model for the new source's dataset: columns, rows, cache and selection.
    FModel->dataSetEvent(kActive, nullptr);
    updateBufferCount();
}

data::TDataSet* DbGrid::dataSet() const
{
    return FModel->dataSet();
}

// Goes back to columns built from the dataset's fields. With no open dataset the grid has none
// until one opens.
void DbGrid::clearColumns()
{
    FModel->beginResetModel();
    FModel->columns.clear();
    FModel->defaultColumns = true;
    FModel->invalidate();
    FModel->rebuildColumns();
    FModel->endResetModel();
    FModel->computeLayout();
    applyOptions();
    followDataSet();
}

// The first column added replaces the default set, and later ones are appended; the result is the
// new column's index. While the dataset is closed the field name serves as title, which
// rebuildColumns replaces with the display name on opening.
int DbGrid::addColumn(const std::string& fieldName)
{
    FModel->beginResetModel();
    if (FModel->defaultColumns) {
        FModel->columns.clear();
        FModel->defaultColumns = false;
    }
    data::TDataSet* ds = dataSet();
    data::TField* f = ds && ds->Active() ? ds->FindField(fieldName) : nullptr;
    FModel->columns.push_back({f ? f->FieldName() : fieldName, f ? f->DisplayName() : fieldName, -1});
    FModel->invalidate();
    FModel->endResetModel();
    FModel->computeLayout();
    applyOptions();
    followDataSet();
    return static_cast<int>(FModel->columns.size()) - 1;
}

int DbGrid::columnCount() const
{
    return static_cast<int>(FModel->columns.size());
}

std::string DbGrid::columnFieldName(int column) const
{
    return column >= 0 && column < columnCount() ? FModel->columns[static_cast<size_t>(column)].fieldName
                                                 : std::string();
}

std::string DbGrid::columnTitle(int column) const
{
    return column >= 0 && column < columnCount() ? FModel->columns[static_cast<size_t>(column)].title : std::string();
}

void DbGrid::setColumnTitle(int column, const std::string& title)
{
    if (column < 0 || column >= columnCount())
        return;
    FModel->columns[static_cast<size_t>(column)].title = title;
    emit FModel->headerDataChanged(Qt::Horizontal, column, column);
}

int DbGrid::columnWidthPx(int column) const
{
    return column >= 0 && column < columnCount() ? horizontalHeader()->sectionSize(column) : 0;
}

void DbGrid::setColumnWidthPx(int column, int width)
{
    if (column < 0 || column >= columnCount() || width < 0)
        return;
    FModel->columns[static_cast<size_t>(column)].width = width;
    // Also fires sectionResized, whose handler stores the same width again.
    horizontalHeader()->resizeSection(column, width);
}

bool DbGrid::defaultColumns() const
{
    return FModel->defaultColumns;
}

// Without a current cell this gives the first column, or -1 if there are no columns; fieldOf turns
// -1 into null for selectedField.
int DbGrid::selectedColumn() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : (columnCount() > 0 ? 0 : -1);
}

data::TField* DbGrid::selectedField() const
{
    return FModel->fieldOf(selectedColumn());
}

int DbGrid::currentRecordRow() const
{
    return FModel->currentRow();
}

void DbGrid::setRowSelect(bool value)
{
    FRowSelect = value;
    applyOptions();
}

void DbGrid::setEditingAllowed(bool value)
{
    FEditing = value;
    applyOptions();
}

void DbGrid::setReadOnly(bool value)
{
    FReadOnly = value;
    applyOptions();
}

void DbGrid::setDrawCellHook(DrawCellHook hook)
{
    FDrawCell = std::move(hook);
    viewport()->update();
}

// Applies the selection mode and the column widths. It runs after each change of options or
// columns, and columns that already have a width keep it.
void DbGrid::applyOptions()
{
    setSelectionBehavior(FRowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    // The widths: a column's own, else the field's display width in
    // average characters (at least its title's width).
    const QFontMetrics fm(font());
    const QFontMetrics hfm(horizontalHeader()->font());
    for (int c = 0; c < columnCount(); ++c) {
        const DbGridModel::Column& col = FModel->columns[static_cast<size_t>(c)];
        int w = col.width;
        if (w < 0) {
            data::TField* f = FModel->fieldOf(c);
            // For a field 20 characters wide with an average character of 7 pixels this gives 20 *
            // 7 + 8 = 148, unless the title plus 12 needs more. Field widths are held between 1
            // and 64 characters, and a column without a field counts as 10.
            const int chars = f ? std::max(1, std::min(f->DisplayWidth(), 64)) : 10;
            w = std::max(chars * fm.averageCharWidth() + 8, hfm.horizontalAdvance(qs(col.title)) + 12);
        }
        // Blocked so that this resize does not run the sectionResized handler.
        QSignalBlocker block(horizontalHeader());
        horizontalHeader()->resizeSection(c, w);
        // Stored as the column's own width, so the computation is done once per column.
        FModel->columns[static_cast<size_t>(c)].width = w;
    }
    viewport()->update();
}

// Shown and logical positions are the same, because the sectionMoved handler undoes the header's
// move and reorders the columns instead.
int DbGrid::logicalColumn(int column) const
{
    return column;
}

// Puts the view's current cell on the dataset's current row and keeps the column, limited to the
// last one. FFollowing is set meanwhile, so currentChanged does not take this for a move by the
// user.
void DbGrid::followDataSet()
{
    if (FFollowing || !selectionModel())
        return;
    FFollowing = true;
    const int row = FModel->currentRow();
    if (row >= 0 && row < FModel->rowCount() && columnCount() > 0) {
        const QModelIndex cur = currentIndex();
        const int col = cur.isValid() ? cur.column() : 0;
        const QModelIndex target = FModel->index(row, std::min(col, columnCount() - 1));
        if (cur != target)
            selectionModel()->setCurrentIndex(
                target, QItemSelectionModel::ClearAndSelect |
                            (FRowSelect ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate));
        scrollTo(target);
    }
    FFollowing = false;
    prefetchVisibleRows();
}

void DbGrid::prefetchVisibleRows()
{
    // Rows on the screen are read now, while the dataset browses: once it
    // edits or inserts, rows that are not at hand cannot be read.
    data::TDataSet* ds = dataSet();
    if (!ds || !ds->Active() || ds->State() != data::dsBrowse || ds->ControlsDisabled() || columnCount() == 0)
        return;
    const int rows = FModel->rowCount();
    if (rows == 0)
        return;
    int first = rowAt(0);
    int last = rowAt(viewport()->height() - 1);
    if (first < 0)
        first = 0;
    // rowAt gives -1 below the last row, so the end is estimated from the row height: 300 pixels
    // at 20 each reach 15 rows past the first, but not beyond the last row.
    if (last < 0)
        last = std::min(
            rows - 1, first + std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize())));
    try {
        for (int r = first; r <= last; ++r) {
            int ring = 0;
            const int recNo = FModel->recNoOfRow(r);
            // Ring rows need no reading. A fetch around record 100 covers records up to 159, so
            // the following rows are mostly found in the cache and cause no further fetch.
            if (recNo > 0 && !FModel->fromRing(r, ring) && !FModel->FCache.count(recNo))
                FModel->fetchAround(recNo);
        }
    } catch (const std::exception&) {
        // a record that cannot be read shows blank
    }
}

void DbGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Only a change of row started in the view moves the dataset. A step to another column in the
    // same row does not.
    if (FFollowing || !current.isValid() || (previous.isValid() && current.row() == previous.row()))
        return;
    moveDataSetTo(current.row());
}

// Moves the dataset to the record of a grid row. If posting the row being left fails, the
// exception skips the move, the error is shown, and the selection returns to the row where the
// dataset still stands.
void DbGrid::moveDataSetTo(int row)
{
    data::TDataSet* ds = dataSet();
    if (!ds || !ds->Active() || row == FModel->currentRow())
        return;
    try {
        const int target = FModel->recNoOfRow(row);
        // Leaving a changed row posts it; an untouched new row goes.
        if (data::IsEditState(ds->State()))
            ds->CheckBrowseMode();
        // The insert row and the blank row of an empty dataset have number 0, and there is nothing
        // to move to.
        if (target > 0) {
            const int cur = ds->RecNo();
            // From record 10 to 30 this is MoveBy(20). From 10 to 60 the distance is 50, no longer
            // below the limit, so SetRecNo jumps there.
            if (cur > 0 && std::abs(target - cur) < kMaxMoveBy)
                ds->MoveBy(target - cur);
            else
                ds->SetRecNo(std::min(target, ds->RecordCount()));
        }
    } catch (const std::exception& e) {
        reportError(e);
    }
    // The grid shows where the dataset stands (also when the move failed).
    QTimer::singleShot(0, this, [this] { followDataSet(); });
    followDataSet();
}

void DbGrid::appendAtEnd()
{
    data::TDataSet* ds = dataSet();
    if (!ds || !ds->Active() || !FEditing || FRowSelect || FReadOnly || !ds->CanModify())
        return;
    // Pressing Down repeatedly on a fresh row would otherwise start one append after another.
    if (ds->State() == data::dsInsert && !ds->Modified())
        return;  // the new row is still untouched
    try {
        ds->Append();
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void DbGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    auto* d = static_cast<DbGridDelegate*>(itemDelegate());
    // Forgotten before the base class closes it, so dataset events raised meanwhile find no editor
    // and do not close it a second time.
    if (d && editor == d->editor)
        d->editor = nullptr;
    else if (d && d->editor == nullptr && editor && !editor->isVisible())
        return;  // closed already
    QTableView::closeEditor(editor, hint);
}

bool DbGrid::editorOpen() const
{
    auto* d = static_cast<DbGridDelegate*>(itemDelegate());
    return d && d->editor;
}

// Reached through GridLink::UpdateData, it hands typed text to the field while the editor stays
// open. Clearing the flag keeps setModelData from writing the text again. If SetText throws, the
// flag stays set and the exception goes to the caller.
void DbGrid::updateEditorToField()
{
    auto* d = static_cast<DbGridDelegate*>(itemDelegate());
    if (!d || !d->editor || !d->editor->isModified())
        return;
    data::TField* f = FModel->fieldOf(d->editIndex.column());
    if (!f)
        return;
    f->SetText(ss(d->editor->text()));
    d->editor->setModified(false);
}

// Puts the dataset into edit state before an editor opens, so nobody types into a record that
// cannot be edited. If that fails, no editor opens.
bool DbGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Qt calls this for many triggers that open nothing, so the same conditions are tested first;
    // otherwise a mere click could start an edit.
    const bool opening = index.isValid() && state() != QAbstractItemView::EditingState && (editTriggers() & trigger) &&
                         (FModel->flags(index) & Qt::ItemIsEditable);
    if (opening) {
        data::TDataSet* ds = dataSet();
        if (!ds)
            return false;
        if (!data::IsEditState(ds->State())) {
            try {
                if (!FModel->link().Edit())
                    return false;
            } catch (const std::exception& e) {
                reportError(e);
                return false;
            }
        }
        // Editing an empty dataset inserted a record: edit its row.
        const QModelIndex target = FModel->index(FModel->currentRow(), index.column());
        if (target.isValid() && target != index) {
            followDataSet();
            return QTableView::edit(target, trigger, event);
        }
    }
    return QTableView::edit(index, trigger, event);
}

void DbGrid::keyPressEvent(QKeyEvent* event)
{
    auto* d = static_cast<DbGridDelegate*>(itemDelegate());
    // Keys sent to the grid while its editor is open go to the editor (the
    // editor's own handling closes it on Enter, Tab and Escape).
    if (!FForwarding && d && d->editor && !d->editor->hasFocus() && state() == QAbstractItemView::EditingState &&
        event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) {
        // A key the editor ignores comes back here: it is not sent again.
        FForwarding = true;
        QCoreApplication::sendEvent(d->editor, event);
        FForwarding = false;
        return;
    }
    data::TDataSet* ds = dataSet();
    if (ds && ds->Active()) {
        // With a cell editor closed, Escape cancels the changes to the whole record. The key is
        // accepted even when there is nothing to cancel, so it does not travel on to a parent
        // widget.
        if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState) {
            if (data::IsEditState(ds->State())) {
                try {
                    ds->Cancel();
                } catch (const std::exception& e) {
                    reportError(e);
                }
            }
            event->accept();
            return;
        }
        // Down on the last row appends a record. An empty dataset shows one blank row, so it works
        // there too.
        if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier &&
            FModel->currentRow() == FModel->rowCount() - 1) {
            if (d && d->editor) {
                commitData(d->editor);
                // Tested again because committing can raise dataset events that close the editor.
                if (d->editor)
                    closeEditor(d->editor, QAbstractItemDelegate::SubmitModelCache);
            }
            appendAtEnd();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
            // A new record can be deleted even if the dataset is otherwise empty. Row-select mode
            // does not prevent deletion, unlike appending.
            if (FEditing && !FReadOnly && ds->CanModify() && (!ds->IsEmpty() || ds->State() == data::dsInsert)) {
                if (!confirmDelete || toolkit::askYes("Datensatz löschen?")) {
                    try {
                        ds->Delete();
                    } catch (const std::exception& e) {
                        reportError(e);
                    }
                }
            }
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DbGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    QWidget* now = QApplication::focusWidget();
    if (now && now != this && isAncestorOf(now))
        return;  // into the grid's own editor
    data::TDataSet* ds = dataSet();
    // An untouched new row is discarded when the focus leaves the grid. One with changes, or with
    // its editor open, stays.
    if (cancelOnExit && ds && ds->Active() && ds->State() == data::dsInsert && !ds->Modified() && !editorOpen()) {
        try {
            ds->Cancel();
        } catch (const std::exception& e) {
            reportError(e);
        }
    }
}

void DbGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    updateBufferCount();
}

// Asks the link for enough ring records to fill the viewport. At 205 pixels and 20 per row this is
// 10 + 1 = 11, the extra one for a partly visible row.
void DbGrid::updateBufferCount()
{
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    FModel->link().SetBufferCount(std::max(1, viewport()->height() / rowHeight + 1));
}

bool DbGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            FHeaderPressed = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, [this] { FHeaderPressed = false; });
    }
    return QTableView::eventFilter(watched, event);
}

void DbGrid::reportError(const std::exception& e)
{
    // The platform's own exceptions carry their text in Message(); others are shown through
    // what().
    if (auto* re = dynamic_cast<const rtl::Exception*>(&e))
        toolkit::msgErr(re->Message());
    else
        toolkit::msgErr(std::string(e.what()));
}

}  // namespace ui
