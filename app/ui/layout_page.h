// The page "Layout": how an invoice is laid out on paper, edited as the
// print parameters of the company record (app/print_params.h).
//
// Sub-page "Interner Report": positions and sizes of the sender block, the
// logo, the recipient address and the place and date (millimetres), the
// look of the second page, the font, the columns of the positions (text,
// position, length, alignment, visibility) and the background colour of
// the column titles.  Sub-page "Externer Report": a template file of one's
// own, chosen, edited in the report designer, or the program's templates
// written out again.
//
// The controls are the working copy of the parameters: btReadParamClick
// fills them from the company record, btWriteParamClick stores what they
// show (the main window calls both).
#pragma once

#include "app/ui/main_page.h"

#include "platform/rtl/stringlist.h"

#include <QComboBox>

#include <map>
#include <string>

class QButtonGroup;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace ui {
class DbEdit;
class DbRadioGroup;
}  // namespace ui

namespace app {

class PrintParams;
class ReportStore;

// A drop-down of colours holding colour numbers (0x00BBGGRR): the sixteen
// basic colours, and any other number as an entry of its own.
class ColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit ColorBox(QWidget* parent = nullptr);
    unsigned selected() const;
    void select(unsigned color);
};

class TLayoutPage : public MainPage {
    Q_OBJECT
public:
    TLayoutPage(TMainForm& main, DataModule& dm, QWidget* tab);
    ~TLayoutPage() override;

    PrintParams& params() const;

    QTabWidget* pReport;  // 0 "Interner Report", 1 "Externer Report"
    std::map<std::string, QSpinBox*> spins;  // by key: eAbsPosX ... eLogoPosH
    QButtonGroup* rgSeite2;  // "ab 2. Seite"
    QFontComboBox* eFont;
    QLabel* lFont;  // the chosen font's name, in that font
    QListWidget* LayoutList;
    ui::DbEdit* eLayName;
    ui::DbEdit* eLayText;
    ui::DbEdit* eLayPos;
    ui::DbEdit* eLayLen;
    ui::DbRadioGroup* rgLayOrient;
    ui::DbRadioGroup* rgLayVis;
    ColorBox* eTitleColorHg;
    QPushButton* Button5;  // "Vorgabe laden"
    QLineEdit* eReport;
    QPushButton* Button6;  // "..."
    QPushButton* Button7;  // "Bearbeiten"
    QPushButton* Button9;  // "Wiederherstellen"
    QLineEdit* eZFeld[3];  // names of the extra position fields, not shown

    // The company page's edit of the printed invoice number's template.
    void setRgNrDispEdit(QLineEdit* edit) { FRgNrDisp = edit; }
    // The print window's store, whose report component is loaded again
    // after a template was edited or written out (nullptr: a store of the
    // page's own, writing into the report folder).
    void setReportStore(ReportStore* store) { FStore = store; }

    // Reads the company record's parameters into the controls.
    void btReadParamClick();
    // Stores the controls into the company record when that changes it
    // (a column text the format cannot hold is refused with a message, and
    // the rest is still stored).
    void btWriteParamClick();

    // The layout table on the listed column.  False when the column being
    // edited could not be stored (the message was shown; the list stays).
    bool LayoutListClick();
    // "Vorgabe laden": the default columns after a question.
    void Button5Click();
    // A font chosen in the drop-down.
    void eFontSelect(const QFont& font);
    // "...": the template file (starts at eReport's file, else at the
    // program's invoice template in the report folder).
    void Button6Click();
    // "Bearbeiten": eReport's file in the report designer.
    void Button7Click();
    // "Wiederherstellen": the program's templates into the report folder,
    // asking before each existing file.
    void Button9Click();

private:
    void showFont(const std::string& family);
    void reloadReport();
    QLineEdit* FRgNrDisp = nullptr;
    ReportStore* FStore = nullptr;
    std::string FFontName;
    int FListRow = 0;
    bool FReading = false;
};

}  // namespace app
