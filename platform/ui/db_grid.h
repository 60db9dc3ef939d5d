// The data-aware grid: the records of a data source's dataset in rows, its
// fields in columns, over Qt's model/view.
//
// - The grid's current row is the dataset's current record, both ways: a
//   move of the dataset moves the grid, a click or a cursor key in the grid
//   moves the dataset.
// - The rows on screen are read through the dataset's record window
//   (TDataSet::ReadRecordWindow): painting never moves the current record.
//   While the dataset is not browsing, or its controls are disabled, rows
//   that are not at hand stay blank until it is browsing again.
// - Editing: typing into a cell opens the in-place editor and puts the
//   dataset into edit state (insert state on an empty dataset); the
//   editor's text is written into the field when the row is left, when
//   Enter or Tab is pressed and before every post of the dataset.  Leaving
//   a changed row posts it; Escape gives up the editor's text, a second
//   Escape cancels the record; the cursor key Down on the last row appends
//   a record; Ctrl+Delete deletes the record after a question.  An
//   appended record that was not changed is cancelled when the grid loses
//   the focus.  Failures are shown through the message service and leave
//   the record in edit state.
// - Columns: added by field name (title = the field's display name, width
//   from its display width).  Without columns the grid shows every visible
//   field of the dataset (default columns).  Column indexes count the
//   columns in the order they are shown (after the user dragged them).
// - The row header shows the state of the current record: a triangle
//   while browsing, "I" while editing, "*" while inserting.
#pragma once

#include "platform/db/data_links.h"

#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace data {
class TField;
class TDataSet;
}  // namespace data

namespace ui {

class DbGridModel;

class DbGrid : public QTableView {
    Q_OBJECT
public:
    explicit DbGrid(QWidget* parent = nullptr);
    ~DbGrid() override;

    data::TDataSource* dataSource() const;
    void setDataSource(data::TDataSource* source);
    data::TDataSet* dataSet() const;

    // --- columns -------------------------------------------------------
    void clearColumns();
    // Adds a column for the field (a name the dataset lacks gives an empty
    // column).  Returns its index.
    int addColumn(const std::string& fieldName);
    int columnCount() const;
    std::string columnFieldName(int column) const;
    std::string columnTitle(int column) const;
    void setColumnTitle(int column, const std::string& title);
    int columnWidthPx(int column) const;
    void setColumnWidthPx(int column, int width);
    // True while no column is defined and all visible fields are shown.
    bool defaultColumns() const;
    // The field of the current column (nullptr without one).
    data::TField* selectedField() const;
    int selectedColumn() const;

    // --- options ---------------------------------------------------------
    // Row select: whole rows are selected and nothing is edited.
    bool rowSelect() const { return FRowSelect; }
    void setRowSelect(bool value);
    // Editing in the grid (on by default).
    bool editingAllowed() const { return FEditing; }
    void setEditingAllowed(bool value);
    bool readOnly() const { return FReadOnly; }
    void setReadOnly(bool value);
    bool confirmDelete = true;
    bool cancelOnExit = true;

    // A free number for the owner (the grid frame's drag guard).
    int tag = 0;

    // --- cell painting -----------------------------------------------------
    // Called for every cell with its record number (1-based; 0 for the
    // blank row of an empty dataset or an unread row), whether it is drawn
    // selected or with the focus, and the default drawing.
    using DrawCellHook =
        std::function<void(QPainter* painter, const QStyleOptionViewItem& option, int column, int recNo, bool selected,
                           bool focused, const std::function<void()>& defaultDraw)>;
    void setDrawCellHook(DrawCellHook hook);

    // --- what the view and tests drive ---------------------------------
    // Writes an open editor's change into its field (raises when refused).
    void updateEditorToField();
    bool editorOpen() const;
    DbGridModel* gridModel() const { return FModel.get(); }
    // The row of the dataset's current record (-1 without).
    int currentRecordRow() const;

signals:
    // A click on a column title (also the click that ends a column drag,
    // as the platform delivers it).
    void titleClicked(int column);
    void columnMoved(int from, int to);
    void cellDoubleClicked(int column);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class DbGridModel;
    friend class DbGridDelegate;
    int logicalColumn(int column) const;
    void followDataSet();
    void prefetchVisibleRows();
    void moveDataSetTo(int row);
    void appendAtEnd();
    void updateBufferCount();
    void applyOptions();
    void reportError(const std::exception& e);

    std::unique_ptr<DbGridModel> FModel;
    DrawCellHook FDrawCell;
    bool FRowSelect = false;
    bool FEditing = true;
    bool FReadOnly = false;
    bool FFollowing = false;
    bool FForwarding = false;
    bool FHeaderPressed = false;
    bool FMovedWhilePressed = false;
    int FPressedSection = -1;
};

// The model behind the grid (public for the grid's tests and benchmark,
// which drive it as the view does).
class DbGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DbGridModel(DbGrid* grid);
    ~DbGridModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    data::TDataLink& link();
    data::TDataSet* dataSet() const;
    data::TField* fieldOf(int logicalColumn) const;
    // The record number a row shows (0: none).
    int recNoOfRow(int row) const;
    int currentRow() const { return FCurrentRow; }
    int insertRow() const { return FInsertRow; }
    // Records read through the window since the model was made (for the
    // tests: scrolling must not read the whole table).
    long long recordsRead() const { return FRecordsRead; }

    struct Column {
        std::string fieldName;
        std::string title;
        int width = -1;  // -1: from the field
    };
    std::vector<Column> columns;
    bool defaultColumns = true;

    void rebuildColumns();
    void dataSetEvent(int kind, data::TField* field);

private:
    friend class DbGrid;
    void computeLayout();
    void invalidate();
    QString cellText(int row, int logicalColumn, bool editText) const;
    bool fromRing(int row, int& ringIndex) const;
    void fetchAround(int recNo) const;

    DbGrid* FGrid;
    std::unique_ptr<data::TDataLink> FLink;
    int FRows = 0;
    int FRecordCount = 0;
    int FCurrentRow = -1;
    int FInsertRow = -1;
    int FLastBrowseRow = 0;
    int FState = 0;
    // Display texts of rows read through the window, by record number.
    mutable std::unordered_map<int, std::vector<QString>> FCache;
    mutable long long FRecordsRead = 0;
};

}  // namespace ui
