// The navigator frame: the tool bar that drives one dataset.
//
// Buttons move to the first, previous, next and last record, search,
// filter, clear the filter, refresh, add, delete, cancel and save; a record
// counter " <record>/<count>" doubles as a prompt for a record number or a
// bookmark; the "Tools" button drops down the menu of record tools
// (duplicate, set and replace values, delete all, bookmarks, export,
// spreadsheet export, import, copy, paste, table backup and restore,
// print).  Record operations go through the command words (dbCmd), dialogs
// through the table tool (table_tool.h).
//
// The owner configures the bar with letter codes:
//   navi.exec(&adressen);   // bind
//   navi.init("w");         // writable list: every editing button
//   navi.init("r,f,DX");    // read-only, no filter, delete and delete all
// init tests each code as a substring of the whole text (so "DX" also
// shows the delete button, and any code holding an "r" makes the bar
// read-only): that is how the program's lists are configured, and the
// tests pin it.
#pragma once

#include "platform/db/data_links.h"
#include "platform/db/db_types.h"

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;

namespace data {
class TDataSet;
}

namespace toolkit {

class TDBNavi : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavi(QWidget* parent = nullptr);
    ~TDBNavi() override;

    // --- fields the owner sets ---------------------------------------------
    data::TBookmark Bookmark;
    std::string ExportFelder;  // search, filter, export, copy, print ("": all)
    std::string ImportFelder;  // import, paste, set and replace values ("": ExportFelder)
    std::string Filter;  // the fixed filter, put back after every filter change

    // The navigated dataset is dbx's.
    data::TDataSource dbx;
    data::TDataSet* dataSet() const { return dbx.DataSet(); }

    // --- configuration ---------------------------------------------------------
    void init(std::string_view codes);
    void setTool(std::string_view codes);
    void ReadOnly(bool flag);
    void exec(data::TDataSet* dataSet);
    void exec(data::TDataSource* source);
    void exec(data::TDataSource* source, const std::string& fieldList);
    int LoadFromFile(const std::string& fileName);
    // Exports all fields of all records by the file's extension, TAB
    // between the values of text files (delimiter and field list are not
    // used).
    int SaveToFile(const std::string& fileName, const std::string& delimiter = "", const std::string& fieldList = "");

    // --- the bar (actions of the tool bar, in order) -----------------------
    QAction* lRec;
    QAction* btFirst;
    QAction* btPrior;
    QAction* btNext;
    QAction* btLast;
    QAction* btSearch;
    QAction* btFilter;
    QAction* btFilterDel;
    QAction* btRefresh;
    QAction* separator;
    QAction* btAdd;
    QAction* btDelete;
    QAction* btTool;
    QAction* btCancel;
    QAction* btPost;
    QAction* btPrint;
    QAction* btClose;

    // --- the tool menu ----------------------------------------------------------
    QMenu* mnTool;
    QAction* mnDup;
    QAction* mnSetValues;
    QAction* mnChgValues;
    QAction* mnDelAll;
    QAction* mnSetBookmark;
    QAction* mnGotoBookmark;
    QAction* mnExport;
    QAction* mnExportExcel;
    QAction* mnImport;
    QAction* mnCopy;
    QAction* mnCopyAll;
    QAction* mnPaste;
    QAction* mnBackup;
    QAction* mnRestore;
    QAction* mnPrint;
    QAction* mnReorg;

    // The counter's caption: " " + record number + "/" + record count.
    std::string counterCaption() const;

    // --- commands (the buttons and menu entries run these) -----------------
    void recordPrompt();
    void setBookmark();
    void gotoBookmark();
    void search();
    void filter();
    void clearFilter();
    void refresh();
    // The add button: onAdd when set (the grid frame's), else addRecord.
    void add();
    void addRecord();
    void deleteRecord();
    void cancel();
    void post();
    void duplicate();
    void setValues();
    void replaceValues();
    void deleteAll();
    void exportRecords();
    void exportExcel();
    void importRecords();
    // The current record (all from the first with all) as TAB-separated
    // text with a heading line to the clipboard.
    void copyRecords(bool all);
    void pasteRecords();
    void backup();
    void restore();
    void print();

    // The fixed filter back in front of the dataset's filter.
    void reapplyFilter();

    std::function<void()> onAdd;  // replaces the add command
    std::function<void()> onClose;  // the close button

private:
    QAction* addButton(const char* caption, const char* hint, void (TDBNavi::*command)());
    QAction* addEntry(const char* caption, void (TDBNavi::*command)());
    std::string importList() const;
    bool open() const;
    void updateCounter();

    QToolBar* FBar;
    QToolButton* FToolButton = nullptr;
};

}  // namespace toolkit
