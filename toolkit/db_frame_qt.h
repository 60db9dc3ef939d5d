// The grid frame: one dataset in a grid under a navigator bar.
//
// The frame chooses and orders the grid's columns from a field list, keeps
// the column layout per frame in the settings store (values "<frame>_F"
// and "<frame>_P" under "#t\Grid"; the frame's name is its objectName),
// opens the table tool's search and filter pages from a click on a column
// title, the memo, image and BLOB pages on a double click, and offers a
// context menu for bookmarks, copy and paste, filters by the selected
// cell's value and the memo, image and BLOB pages.
//
//   TDBFrame fAdresse;
//   fAdresse.setObjectName("fAdresse");
//   fAdresse.exec(&adressen, "AdrNr,Name,Ort");
//   fAdresse.DBNavi->init("w");
//   fAdresse.LoadPos("");          // when the window is shown
//   fAdresse.SavePos("");          // when the database closes
#pragma once

#include "platform/db/component.h"
#include "toolkit/colors.h"

#include <QWidget>

#include <string>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;

namespace data {
class TDataSet;
class TDataSource;
class TField;
}  // namespace data

namespace ui {
class DbGrid;
class DbMemo;
}  // namespace ui

namespace toolkit {

class TDBNavi;

// The field of the grid cell last chosen in any frame (by the context menu
// or a double click).  It is held as its dataset and field name and looked
// up again on every use, so a dataset that was closed and opened again (new
// field objects) or freed meanwhile gives no dangling field.
class SelectedField : public data::TComponent {
public:
    SelectedField() = default;
    ~SelectedField() override;
    void set(data::TField* field);
    void clear();
    // The field now, nullptr when there is none (or it is gone).
    data::TField* field() const;
    data::TDataSet* dataSet() const { return FDataSet; }
    const std::string& fieldName() const { return FFieldName; }

protected:
    void Notification(data::TComponent* component, data::TOperation operation) override;

private:
    data::TDataSet* FDataSet = nullptr;
    std::string FFieldName;
};

extern SelectedField selectedField;
// While not 0, every grid frame paints the cells of odd-numbered records
// in this colour (0x00BBGGRR) unless they are drawn selected or focused.
extern TColor gridBandColor;

class TDBFrame : public QWidget {
    Q_OBJECT
public:
    explicit TDBFrame(QWidget* parent = nullptr);
    ~TDBFrame() override;

    TDBNavi* DBNavi;
    ui::DbGrid* DBGrid;
    QSplitter* Splitter1;
    QWidget* MemoPanel;
    ui::DbMemo* DBMemo;
    QPushButton* MemoPanelEnd;
    QPushButton* MemoPanelc;
    QLabel* Title;
    QMenu* mPop;
    QAction* mnSetBookmark;
    QAction* mnGotoBookmark;
    QAction* mnCopy;
    QAction* mnPaste;
    QMenu* mnFilter;
    QAction* mnFilterSet;
    QAction* mnFilterByValue;
    QAction* mnFilterWithoutValue;
    QAction* mnFilterClear;
    QAction* mnMemo;
    QAction* mnImage;
    QAction* mnBlob;

    data::TDataSet* dataSet() const;

    // Binds (the dataset of a source) and chooses the columns: "#" keeps
    // the current columns, "" and "*" show all fields, anything else is a
    // field list (getFields).  No column is wider than 400 pixels after it.
    void exec(const std::string& fieldList);
    void exec(data::TDataSource* source, const std::string& fieldList);
    void exec(data::TDataSet* dataSet, const std::string& fieldList);
    void setTitle(const std::string& text);
    void setMaxWidth(int width);
    // Widths in the list's own separator, from the first column on; above
    // 400 counts as 400; 0, negative and non-numbers leave a column as it is.
    void setWidth(const std::string& widthList);
    void SavePos(const std::string& suffix);
    void LoadPos(const std::string& suffix);
    void ReadOnly(bool flag);
    void CloseMemo();

    // The context menu's entries for the current cell (what opening it
    // shows), and opening it at a point of the grid.
    void preparePopup();
    void popupAt(const QPoint& gridPos);

    // --- handlers, public for the owner and the tests -----------------------
    void titleClick(int column);
    void cellDoubleClick(int column);
    void copyValue();
    void pasteText();
    void filterSet();
    void filterByValue(bool without);
    void filterClear();
    void openMemo();
    void openImage();
    void openBlob();
    void addRecord();

private:
    std::string settingName(const char* kind, const std::string& suffix) const;
    bool FAutoPopup = true;
};

}  // namespace toolkit
