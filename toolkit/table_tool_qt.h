// The table tool's dialog: one form that stays on top, with a page for each
// piece of work; every public method shows exactly its page (two for the
// combined search and field filter) modally.  Built so far: the search,
// field filter, filter and sort pages, the field choice, one-field and
// field mapping pages, the export and import dialogs, the set and replace
// values, memo, image, BLOB, SQL and document pages, and the spreadsheet
// export (an .xlsx file opened with the desktop's spreadsheet program).
//
//   TdbTool tool;
//   setTableTool(&tool);          // the data forms reach it from now on
#pragma once

#include "platform/db/data_links.h"
#include "platform/ui/form.h"
#include "toolkit/picture_qt.h"
#include "toolkit/spreadsheet_export.h"
#include "toolkit/table_tool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace rtl {
class TStringList;
}

namespace ui {
class DbMemo;
}

namespace toolkit {

class TdbTool : public ui::Form, public TableTool {
    Q_OBJECT
public:
    explicit TdbTool(QWidget* parent = nullptr);
    ~TdbTool() override;

    // --- the state the Parts name ---------------------------------------
    data::TDataSource DBx;
    std::string Fields;  // the field mapping's result
    std::string Field;  // the one-field page's result
    std::string FilterOld;  // the filter before the filter page
    std::string SortStr;  // the sort page's result
    bool Resu = false;

    enum Page {
        pgSearch,
        pgFieldFilter,
        pgFilter,
        pgSort,
        pgFieldMap,
        pgFieldChoice,
        pgField,
        pgSetValue,
        pgChgValue,
        pgDocument,
        pgMemo,
        pgBlob,
        pgImage,
        pgSql,
        pgCount
    };
    // Shows one page alone with its size (width x height of the dialog).
    void showPage(Page page);
    QWidget* page(Page p) const { return FPages[p]; }
    QTabWidget* tabs() const { return FTabs; }

    // The dataset's expanded field list filtered by type letters ("s,n,b,d";
    // "*" keeps every field), one name a line.
    std::vector<std::string> listFields(const std::string& fieldList, const std::string& letters);

    // --- the pages -----------------------------------------------------------
    bool Search(data::TDataSet* dataSet, const std::string& fieldList, const std::string& fieldName) override;
    bool Filter(data::TDataSet* dataSet, const std::string& fieldList, bool apply) override;
    bool FieldFilter(data::TDataSet* dataSet, const std::string& fieldList, const std::string& fieldName) override;
    bool SearchFilter(data::TDataSet* dataSet, const std::string& fieldList, const std::string& fieldName) override;
    bool Sort(data::TDataSet* dataSet, const std::string& fieldList, int count);
    bool getField(data::TDataSet* dataSet);
    bool getField(const std::string& fieldList);
    bool selField(const std::string& fieldList, std::string& out) override;
    bool selField(data::TDataSet* dataSet, std::string& out);
    bool selFields(const std::string& sourceColumns, data::TDataSet* target, const std::string& targetFields,
                   std::string& mapping) override;
    bool selFields(data::TDataSet* source, data::TDataSet* target, const std::string& targetFields,
                   std::string& mapping);
    int DBExport(data::TDataSet* dataSet, const std::string& fieldList) override;
    int DBImport(data::TDataSet* dataSet, const std::string& fieldList) override;
    bool setValue(data::TDataSet* dataSet, const std::string& fieldList) override;
    bool chgValue(data::TDataSet* dataSet, const std::string& fieldList) override;
    bool Memo(data::TDataSet* dataSet, const std::string& fieldName, bool readOnly) override;
    bool Blob(data::TDataSet* dataSet, const std::string& fieldName, const std::string& file) override;
    bool Image(data::TDataSet* dataSet, const std::string& fieldName, const std::string& file) override;
    bool Dok(data::TDataSet* dataSet, const std::string& kind, const std::string& fieldList) override;
    bool Dok(const rtl::TStrings& lines) override;
    bool Dok(const std::string& text);
    // The fields of all records into a new worksheet, with the engine's wait
    // dialog showing the progress (Abort stops after a block of 100
    // records; the rows written so far are shown).  Only for an open
    // dataset.  A failure passes on after the dataset is back where it was.
    void ExportToExcel(data::TDataSet* dataSet, const std::string& fieldList) override;
    // The spreadsheet the export writes to: by default an .xlsx file in the
    // temporary folder, handed to openSpreadsheet.
    std::function<std::unique_ptr<SpreadsheetAutomation>()> createSpreadsheet;
    // Opens a written file with the desktop's program for it (openFile of
    // desktop_qt.h, never a shell).
    SpreadsheetOpener openSpreadsheet;
    // The SQL editor with the text: true when a file was loaded into it;
    // the edited text stays in sqlText for the caller, Ok tells whether the
    // page was closed with OK.
    bool SQL(const std::string& text);
    QPlainTextEdit* sqlText = nullptr;

    // --- more state of the pages ------------------------------------------------
    std::string Fieldx;  // the memo and BLOB pages' field
    std::string FileName;  // the file last loaded or saved there
    std::string FileExt;  // its extension without the point
    int64_t Size = 0;  // the BLOB's size
    bool Ok = false;  // the memo or BLOB page was closed with OK
    rtl::TStringList* ErrList;  // the lines of the document kind "err"

    // Set and replace values.
    QComboBox* svField = nullptr;
    QComboBox* svValue = nullptr;
    QPushButton* btSetValue = nullptr;
    QComboBox* cvField = nullptr;
    QComboBox* cvOld = nullptr;
    QComboBox* cvNew = nullptr;
    QRadioButton* cvWhole = nullptr;
    QRadioButton* cvPart = nullptr;
    QPushButton* btChgValue = nullptr;
    // Memo.
    ui::DbMemo* memo = nullptr;
    QPushButton* btMemoOk = nullptr;
    void memoPrint();
    void memoLoad();
    void memoSave();
    // BLOB.
    QLabel* blobSize = nullptr;
    QLabel* blobFile = nullptr;
    QLabel* blobKind = nullptr;
    void blobLoad();
    void blobClear();
    void blobSave();
    void showBlobSize();
    // Image.
    Picture picture;
    QLabel* imageName = nullptr;
    QLabel* imageView = nullptr;
    QCheckBox* imageZoom = nullptr;
    QCheckBox* imageToJpg = nullptr;
    QPushButton* btImageOk = nullptr;
    // Loads a picture file; a format the picture cannot keep (PNG, GIF, ...)
    // is converted to JPEG.  False when the file is no picture.
    bool loadPictureFile(const std::string& file);
    void imageLoad();
    void imageClear();
    void imageSave();
    void showPicture();
    // Document.
    QLineEdit* docTitle = nullptr;
    QListWidget* docLines = nullptr;
    void docPrint();
    void docCopy();
    void docSave();
    std::vector<std::string> documentLines() const;

    // --- the filter page's rows (public for the tests) ------------------------
    struct FilterRow {
        QComboBox* joiner = nullptr;  // rows 2 and 3
        QComboBox* field = nullptr;
        QComboBox* comparison = nullptr;
        QComboBox* value = nullptr;
    };
    FilterRow filterRows[3];
    QPlainTextEdit* filterPreview = nullptr;
    // Rebuilds the preview from the rows; the filter text (lines joined by
    // CR LF).
    std::string buildFilter();
    // One row's condition ("" when the row adds none); first: no condition
    // before it, so it gets no joiner.
    std::string filterLine(const FilterRow& row, bool first) const;
    QPushButton* btFilterSet = nullptr;
    QPushButton* btFilterClear = nullptr;

    // The field filter page.
    QComboBox* ffField = nullptr;
    QComboBox* ffComparison = nullptr;
    QComboBox* ffValue = nullptr;
    QPushButton* btFieldFilterSet = nullptr;
    QPushButton* btFieldFilterExtend = nullptr;
    QPushButton* btFieldFilterClear = nullptr;

    // The search page.
    QComboBox* seField = nullptr;
    QComboBox* seValue = nullptr;
    QCheckBox* seExact = nullptr;
    QPushButton* btSearch = nullptr;
    QPushButton* btSearchPrior = nullptr;
    QPushButton* btSearchNext = nullptr;

    // The sort page.
    QComboBox* soField[3] = {};
    QPushButton* btSort = nullptr;

    // The field choice, one-field and mapping pages.
    QListWidget* fcList = nullptr;
    QComboBox* fField = nullptr;
    QListWidget* fmSource = nullptr;
    QListWidget* fmTarget = nullptr;
    QListWidget* fmPairs = nullptr;
    std::vector<std::string> fmSourceOrder;
    std::string fmSeparator;
    void autoPair();
    void pairSelected();
    void unpairSelected();

    void search(int direction);  // 0 from the first, -1 backward, 1 forward

private:
    QWidget* addPage(Page p, const char* caption);
    QPushButton* okCancel(QWidget* page, QLayout* layout, const char* okCaption);
    void fillCombo(QComboBox* combo, const std::vector<std::string>& items, bool keepText = true);
    data::TDataSet* dataSet() const { return DBx.DataSet(); }
    void bind(data::TDataSet* dataSet);

    QTabWidget* FTabs;
    QWidget* FPages[pgCount] = {};
};

}  // namespace toolkit
