/*
 * Runs the table tool as one modal form with a tab page per task. The constructor builds all pages
 * and connects their buttons. A call then shows its page, binds the dataset, fills the controls,
 * runs the form and reads what the button handlers left behind. Resu and Ok carry the outcome,
 * while FileName, FileExt and Fieldx tell the handlers which file and field are meant. showPage
 * clears Resu, so a value set before it is lost. Some handlers change the dataset at once; the
 * memo and image pages write back after the form has closed.
 */
#include "toolkit/table_tool_qt.h"

#include "engine/components/dialog_hooks.h"
#include "platform/db/client_dataset.h"
#include "platform/db/dataset.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/qt_text.h"
#include "toolkit/application.h"
#include "toolkit/convert.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_export.h"
#include "toolkit/dataset_filters.h"
#include "toolkit/dataset_import.h"
#include "toolkit/dataset_structure.h"
#include "toolkit/desktop_qt.h"
#include "toolkit/field_access.h"
#include "toolkit/field_picture_qt.h"
#include "toolkit/messages.h"
#include "toolkit/picture_files_qt.h"
#include "toolkit/text.h"
#include "toolkit/text_printer_qt.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace toolkit {

namespace {

using ui::qs;
using ui::ss;

// Width and height are those of the client area, and sizeable tells whether the user may resize
// the form on that page. The table below is indexed by Page value, so a new page needs its row at
// the same position as its enumerator.
struct PageSize {
    const char* caption;
    int width;
    int height;
    bool sizeable;
};

// The dialog's size per page.
const PageSize kPages[TdbTool::pgCount] = {
    {"Suchen", 512, 188, false},    {"Feld filtern", 512, 188, false}, {"Filtern", 508, 304, false},
    {"Sortieren", 292, 216, false}, {"Felder", 548, 384, false},       {"Felder", 316, 376, false},
    {"Feld", 268, 168, false},      {"Werte setzen", 364, 192, false}, {"Werte ersetzen", 507, 239, false},
    {"Dokument", 628, 356, true},   {"Memo", 635, 332, true},          {"Blob", 563, 156, false},
    {"Image", 628, 404, true},      {"SQL", 646, 346, true},
};

// Shared by the field filter and filter pages. The strings go into the filter text as they stand,
// so an entry must be an operator that the filter syntax knows.
const char* const kComparisons[] = {"=", "<", ">", "<=", ">=", "<>"};

// Cuts the text at each separator and trims the parts. Empty parts are kept so that positions
// hold: "A; B;;C" with ";" gives A, B, an empty item and C, and a trailing separator gives a final
// empty item. An empty text gives no items. The separator must not be empty, since the search
// would then stay on the same spot.
std::vector<std::string> splitItems(const std::string& text, const std::string& sep)
{
    std::vector<std::string> out;
    if (text.empty())
        return out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        out.push_back(rtl::Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        // The part behind the last separator has already been added above, so the loop can end
        // here.
        if (end == std::string::npos)
            break;
        start = end + sep.size();
    }
    return out;
}

// Inserts an item into a list box kept in order ignoring case (the list
// boxes of the mapping page sort as the platform's do).
void insertSorted(QListWidget* list, const QString& text)
{
    // Passing over equal texts as well puts a new item behind those of the same name, so
    // duplicates keep the order in which they came.
    int i = 0;
    while (i < list->count() && QString::compare(list->item(i)->text(), text, Qt::CaseInsensitive) <= 0)
        ++i;
    list->insertItem(i, text);
}

// Gives the row of the first item with the same text ignoring case, or -1. This lets a source
// column "name" find a target field "NAME".
int findNoCase(QListWidget* list, const QString& text)
{
    for (int i = 0; i < list->count(); ++i)
        if (QString::compare(list->item(i)->text(), text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Trimmed text of the current entry, or of what was typed if the box is editable. Handlers for
// which blanks at the ends count read currentText themselves instead.
std::string comboText(const QComboBox* c)
{
    return rtl::Trim(ss(c->currentText()));
}

// Text files of the import: UTF-8 (with or without byte-order mark) when
// they are valid UTF-8, else code page 1252.
bool loadLines(const std::string& file, rtl::TStringList& lines)
{
    // Binary mode hands over the bytes unchanged, which the byte-order mark test and the UTF-8
    // test below depend on.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::stringstream buf;
    buf << in.rdbuf();
    std::string bytes = buf.str();
    // compare looks at no more bytes than there are, so files shorter than three bytes, even empty
    // ones, simply do not match.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3);
    } else {
        const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
        // Decoding puts a replacement character in the place of invalid bytes, so the way back no
        // longer gives the same bytes. A lone E4, which is "ä" in code page 1252, comes back as
        // the three bytes EF BF BD and so shows that the file is not UTF-8.
        if (QString::fromUtf8(raw).toUtf8() != raw)  // not UTF-8
            bytes = rtl::CodePageToUtf8(bytes, rtl::CodePage::Cp1252);
    }
    lines.SetText(bytes);
    return true;
}

}  // namespace

namespace {

const char* const kTextFilter = "Textdatei (*.txt)|*.txt|alle Dateien (*.*)|*.*";

// file goes in as the proposed name and comes out as the chosen one; on cancel it stays as it was
// and the result is false. Callers therefore pass a copy of FileName and take it over only once
// their work has succeeded.
bool askFile(FileDialog::Kind kind, const std::string& filter, const std::string& ext, std::string& file)
{
    FileDialog d;
    d.kind = kind;
    d.Filter = filter;
    d.DefaultExt = ext;
    d.FileName = file;
    // Saving asks before an existing file is replaced, while opening insists on a file that
    // exists.
    d.OverwritePrompt = kind == FileDialog::Save;
    d.FileMustExist = kind == FileDialog::Open;
    if (!messageService().execFileDialog(d))
        return false;
    file = d.FileName;
    return true;
}

// Extension without its dot: "a.tar.gz" gives "gz", while "readme" gives an empty string. A name
// whose only dot is the first character has no extension either.
std::string extensionOf(const std::string& file)
{
    std::string ext = std::filesystem::path(file).extension().string();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    return ext;
}

// Replaces the whole file. Binary mode keeps the line ends as the caller built them. A failed open
// leaves the stream in its error state and the output then does nothing, so the test after the
// output catches that too. The exception is for the caller to show.
void saveText(const std::string& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw rtl::EInOutError("Datei kann nicht gesichert werden: " + file);
}

}  // namespace

// Builds the pages once; the calls later only refill their controls. Handlers capture this and may
// run only while the form exists. ErrList is created here and deleted in the destructor, whereas
// the widgets belong to their Qt parents.
TdbTool::TdbTool(QWidget* parent) : ui::Form(parent), ErrList(new rtl::TStringList), FTabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("dbTool"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FTabs);
    setStayOnTop(true);
    openSpreadsheet = [](const std::string& file) { return openFile(file) == 42; };
    // Reads openSpreadsheet when it is called, not when it is set up here. Replacing
    // openSpreadsheet later therefore also affects the spreadsheets made by this function.
    createSpreadsheet = [this] {
        // With an error code the lookup does not throw when there is no usable temporary folder,
        // and the fallback below takes over.
        std::error_code ec;
        std::string folder = std::filesystem::temp_directory_path(ec).string();
        if (ec || folder.empty())
            folder = "/tmp";
        return std::unique_ptr<SpreadsheetAutomation>(new XlsxSpreadsheet(folder, openSpreadsheet));
    };

    // --- search ---
    {
        QWidget* p = addPage(pgSearch, "Suchen");
        auto* g = new QGridLayout(p);
        seField = new QComboBox(p);
        seValue = new QComboBox(p);
        seValue->setEditable(true);
        seExact = new QCheckBox(QStringLiteral("genaue Suche"), p);
        g->addWidget(new QLabel(QStringLiteral("Feld"), p), 0, 0);
        g->addWidget(seField, 0, 1);
        g->addWidget(new QLabel(QStringLiteral("Wert"), p), 1, 0);
        g->addWidget(seValue, 1, 1);
        g->addWidget(seExact, 2, 1);
        g->setColumnStretch(1, 1);
        auto* bar = new QHBoxLayout;
        btSearch = new QPushButton(QStringLiteral("&Suchen"), p);
        btSearchPrior = new QPushButton(QStringLiteral("&Vorher suchen"), p);
        // The literal is split because a hex escape takes in all hex digits that follow it.
        // Written in one piece, the "c" of "chster" would become part of the escape.
        btSearchNext = new QPushButton(qs("&N\xC3\xA4"
                                          "chster suchen"),
                                       p);
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), p);
        for (QPushButton* b : {btSearch, btSearchPrior, btSearchNext, cancel})
            bar->addWidget(b);
        g->addLayout(bar, 3, 0, 1, 2);
        // The three search buttons leave the form open, so the user can go on from one match to
        // the next. They differ only in the direction they pass: 0, -1 or 1.
        connect(btSearch, &QPushButton::clicked, this, [this] { search(0); });
        connect(btSearchPrior, &QPushButton::clicked, this, [this] { search(-1); });
        connect(btSearchNext, &QPushButton::clicked, this, [this] { search(1); });
        connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    }
    // --- field filter ---
    {
        QWidget* p = addPage(pgFieldFilter, "Feld filtern");
        auto* g = new QGridLayout(p);
        ffField = new QComboBox(p);
        ffComparison = new QComboBox(p);
        for (const char* c : kComparisons)
            ffComparison->addItem(c);
        ffValue = new QComboBox(p);
        ffValue->setEditable(true);
        g->addWidget(ffField, 0, 0);
        g->addWidget(ffComparison, 0, 1);
        g->addWidget(ffValue, 0, 2);
        g->setColumnStretch(2, 1);
        auto* bar = new QHBoxLayout;
        btFieldFilterSet = new QPushButton(QStringLiteral("&Filter setzen"), p);
        btFieldFilterExtend = new QPushButton(QStringLiteral("Filter &erweitern"), p);
        btFieldFilterClear = new QPushButton(QStringLiteral("Filter &aufheben"), p);
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), p);
        for (QPushButton* b : {btFieldFilterSet, btFieldFilterExtend, btFieldFilterClear, cancel})
            bar->addWidget(b);
        g->addLayout(bar, 1, 0, 1, 3);
        // Puts operator and value together as one text for askFilter, with a leading "+" when the
        // present filter is to be extended: operator ">=" and value "100" give ">=100" or
        // "+>=100". The form closes in either case, and Resu holds the answer of askFilter. The
        // connections copy this lambda because it is a local of the constructor.
        auto apply = [this](bool extend) {
            const std::string text = (extend ? "+" : "") + comboText(ffComparison) + comboText(ffValue);
            addHistory(ffValue);
            Resu = askFilter(dataSet(), comboText(ffField), text);
            setModalResult(mrOk);
        };
        connect(btFieldFilterSet, &QPushButton::clicked, this, [apply] { apply(false); });
        connect(btFieldFilterExtend, &QPushButton::clicked, this, [apply] { apply(true); });
        // Clears the filter text and switches filtering off directly on the dataset. Errors are
        // shown here because an exception must not leave a slot and run into Qt's event loop.
        connect(btFieldFilterClear, &QPushButton::clicked, this, [this] {
            if (data::TDataSet* ds = dataSet()) {
                try {
                    ds->SetFilter("");
                    ds->SetFilteredProp(false);
                } catch (const rtl::Exception& e) {
                    msgErr(e.Message());
                }
            }
            Resu = true;
            setModalResult(mrOk);
        });
        connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    }
    // --- filter ---
    {
        QWidget* p = addPage(pgFilter, "Filtern");
        auto* g = new QGridLayout(p);
        filterPreview = new QPlainTextEdit(p);
        filterPreview->setReadOnly(true);
        filterPreview->setMaximumHeight(70);
        g->addWidget(filterPreview, 0, 0, 1, 4);
        // Three rows of one condition each. The first row gets no joiner box, so its joiner stays
        // null, which filterLine tests for. Any change in a row rebuilds the preview at once.
        for (int r = 0; r < 3; ++r) {
            FilterRow& row = filterRows[r];
            if (r > 0) {
                row.joiner = new QComboBox(p);
                row.joiner->addItems({QStringLiteral("or"), QStringLiteral("and")});
                g->addWidget(row.joiner, r + 1, 0);
                connect(row.joiner, &QComboBox::currentTextChanged, this, [this] { buildFilter(); });
            }
            row.field = new QComboBox(p);
            row.comparison = new QComboBox(p);
            // The empty entry comes first and is therefore current in a new row. Such a row counts
            // as incomplete and adds nothing to the filter.
            row.comparison->addItem(QString());
            for (const char* c : kComparisons)
                row.comparison->addItem(c);
            row.value = new QComboBox(p);
            row.value->setEditable(true);
            g->addWidget(row.field, r + 1, 1);
            g->addWidget(row.comparison, r + 1, 2);
            g->addWidget(row.value, r + 1, 3);
            for (QComboBox* c : {row.field, row.comparison, row.value})
                connect(c, &QComboBox::currentTextChanged, this, [this] { buildFilter(); });
        }
        g->setColumnStretch(3, 1);
        auto* bar = new QHBoxLayout;
        btFilterSet = new QPushButton(QStringLiteral("&Filter setzen"), p);
        btFilterClear = new QPushButton(QStringLiteral("Filter &aufheben"), p);
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), p);
        for (QPushButton* b : {btFilterSet, btFilterClear, cancel})
            bar->addWidget(b);
        g->addLayout(bar, 4, 0, 1, 4);
        // Only leaves the finished text in the preview; Filter reads it from there after the form
        // has closed and sets it on the dataset. The histories are filled from the last row to the
        // first.
        connect(btFilterSet, &QPushButton::clicked, this, [this] {
            buildFilter();
            for (int r = 2; r >= 0; --r)
                addHistory(filterRows[r].value);
            Resu = true;
            setModalResult(mrOk);
        });
        // An emptied preview is the signal for clearing: Filter reads an empty text and switches
        // filtering off.
        connect(btFilterClear, &QPushButton::clicked, this, [this] {
            filterPreview->clear();
            Resu = true;
            setModalResult(mrOk);
        });
        connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    }
    // --- sort ---
    {
        QWidget* p = addPage(pgSort, "Sortieren");
        auto* v = new QVBoxLayout(p);
        // The loop variable is a reference to the pointer, so the new boxes land in the soField
        // array itself.
        for (QComboBox*& c : soField) {
            c = new QComboBox(p);
            v->addWidget(c);
        }
        btSort = okCancel(p, v, "&Sortieren");
    }
    // --- field mapping ---
    {
        QWidget* p = addPage(pgFieldMap, "Felder");
        auto* g = new QGridLayout(p);
        fmSource = new QListWidget(p);
        fmTarget = new QListWidget(p);
        fmPairs = new QListWidget(p);
        g->addWidget(new QLabel(QStringLiteral("Quelle (Felder)"), p), 0, 0);
        g->addWidget(new QLabel(QStringLiteral("Verbunden"), p), 0, 1);
        g->addWidget(new QLabel(QStringLiteral("Ziel (Felder)"), p), 0, 2);
        g->addWidget(fmSource, 1, 0);
        g->addWidget(fmPairs, 1, 1);
        g->addWidget(fmTarget, 1, 2);
        auto* buttons = new QHBoxLayout;
        auto* pair = new QPushButton(QStringLiteral("--><--"), p);
        auto* unpair = new QPushButton(QStringLiteral("<-- | -->"), p);
        auto* automatic = new QPushButton(QStringLiteral("> auto <"), p);
        for (QPushButton* b : {pair, unpair, automatic})
            buttons->addWidget(b);
        g->addLayout(buttons, 2, 0, 1, 3);
        connect(pair, &QPushButton::clicked, this, [this] { pairSelected(); });
        connect(unpair, &QPushButton::clicked, this, [this] { unpairSelected(); });
        connect(automatic, &QPushButton::clicked, this, [this] { autoPair(); });
        // okCancel can add its buttons only to a box layout. The page uses a grid, so a vertical
        // box is set into the grid's last row to take them.
        auto* v = new QVBoxLayout;
        g->addLayout(v, 3, 0, 1, 3);
        okCancel(p, v, "OK");
    }
    // --- field choice ---
    {
        QWidget* p = addPage(pgFieldChoice, "Felder");
        auto* g = new QGridLayout(p);
        fcList = new QListWidget(p);
        g->addWidget(fcList, 0, 0, 4, 1);
        auto* all = new QPushButton(QStringLiteral("alle"), p);
        auto* none = new QPushButton(QStringLiteral("keine"), p);
        auto* up = new QPushButton(QString(QChar(0x25B2)), p);
        auto* down = new QPushButton(QString(QChar(0x25BC)), p);
        g->addWidget(all, 0, 1);
        g->addWidget(none, 1, 1);
        g->addWidget(up, 2, 1);
        g->addWidget(down, 3, 1);
        auto tickAll = [this](bool on) {
            for (int i = 0; i < fcList->count(); ++i)
                fcList->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        };
        connect(all, &QPushButton::clicked, this, [tickAll] { tickAll(true); });
        connect(none, &QPushButton::clicked, this, [tickAll] { tickAll(false); });
        // Moves the current item by one row and keeps it current, so that repeated clicks carry
        // the same item along. Nothing happens without a current row or beyond either end.
        // takeItem gives the item up and insertItem hands it back to the list, so its tick goes
        // with it. The order matters because selField builds its result from top to bottom.
        auto move = [this](int by) {
            const int from = fcList->currentRow();
            const int to = from + by;
            if (from < 0 || to < 0 || to >= fcList->count())
                return;
            QListWidgetItem* item = fcList->takeItem(from);
            fcList->insertItem(to, item);
            fcList->setCurrentRow(to);
        };
        connect(up, &QPushButton::clicked, this, [move] { move(-1); });
        connect(down, &QPushButton::clicked, this, [move] { move(1); });
        auto* v = new QVBoxLayout;
        g->addLayout(v, 4, 0, 1, 2);
        okCancel(p, v, "OK");
    }
    // --- one field ---
    {
        QWidget* p = addPage(pgField, "Feld");
        auto* v = new QVBoxLayout(p);
        fField = new QComboBox(p);
        fField->setEditable(true);
        v->addWidget(fField);
        okCancel(p, v, "OK");
    }
    // --- set values ---
    {
        QWidget* p = addPage(pgSetValue, "Werte setzen");
        auto* g = new QGridLayout(p);
        svField = new QComboBox(p);
        svValue = new QComboBox(p);
        svValue->setEditable(true);
        g->addWidget(new QLabel(QStringLiteral("Feld:"), p), 0, 0);
        g->addWidget(svField, 0, 1);
        g->addWidget(new QLabel(QStringLiteral("neuer Wert:"), p), 1, 0);
        g->addWidget(svValue, 1, 1);
        g->setColumnStretch(1, 1);
        auto* v = new QVBoxLayout;
        g->addLayout(v, 2, 0, 1, 2);
        btSetValue = okCancel(p, v, "OK");
        // okCancel has already connected OK to set Resu and close the form. That connection has to
        // go first, or the form would close as done even when the user answers No to the question
        // below.
        disconnect(btSetValue, nullptr, this, nullptr);
        connect(btSetValue, &QPushButton::clicked, this, [this] {
            const std::string field = comboText(svField);
            // Without a field or a dataset the click does nothing and the form stays open, so the
            // user can still choose.
            if (field.empty() || !dataSet())
                return;
            if (!askYes(getMsg(4211, "Werte f\xC3\xBCr alle gefilterte Datens\xC3\xA4tze setzen?")))
                return;
            // The value goes to the field whole (";" and "~" included).
            setFieldValue(dataSet(), field, ss(svValue->currentText()), 0, true);
            Resu = true;
            addHistory(svValue);
            setModalResult(mrOk);
        });
    }
    // --- replace values ---
    {
        QWidget* p = addPage(pgChgValue, "Werte ersetzen");
        auto* g = new QGridLayout(p);
        cvField = new QComboBox(p);
        cvOld = new QComboBox(p);
        cvOld->setEditable(true);
        cvNew = new QComboBox(p);
        cvNew->setEditable(true);
        g->addWidget(new QLabel(QStringLiteral("Feld:"), p), 0, 0);
        g->addWidget(cvField, 0, 1);
        g->addWidget(new QLabel(QStringLiteral("alter Wert:"), p), 1, 0);
        g->addWidget(cvOld, 1, 1);
        g->addWidget(new QLabel(QStringLiteral("neuer Wert:"), p), 2, 0);
        g->addWidget(cvNew, 2, 1);
        auto* change = new QGroupBox(QStringLiteral("Change"), p);
        auto* cl = new QVBoxLayout(change);
        cvWhole = new QRadioButton(QStringLiteral("ganzer Text (volltext)"), change);
        cvPart = new QRadioButton(QStringLiteral("ein Teil (substring)"), change);
        cl->addWidget(cvWhole);
        cl->addWidget(cvPart);
        // Replacing part of the text is the preset. The handler below asks only this button, since
        // the two radio buttons in the group exclude each other.
        cvPart->setChecked(true);
        g->addWidget(change, 0, 2, 3, 1);
        g->setColumnStretch(1, 1);
        auto* v = new QVBoxLayout;
        g->addLayout(v, 3, 0, 1, 3);
        btChgValue = okCancel(p, v, "OK");
        // As on the page for setting values, the ready-made connection must go so that the
        // question can stop the form from closing.
        disconnect(btChgValue, nullptr, this, nullptr);
        connect(btChgValue, &QPushButton::clicked, this, [this] {
            const std::string field = comboText(cvField);
            if (field.empty() || !dataSet())
                return;
            if (!askYes(getMsg(4211, "Werte f\xC3\xBCr alle gefilterte Datens\xC3\xA4tze setzen?")))
                return;
            // Old and new text are read untrimmed, unlike the field name, so blanks at either end
            // can be searched for and put in.
            replaceValues(dataSet(), field, ss(cvOld->currentText()), 0, cvPart->isChecked(), ss(cvNew->currentText()));
            Resu = true;
            addHistory(cvOld);
            addHistory(cvNew);
            setModalResult(mrOk);
        });
    }
    // --- document ---
    {
        QWidget* p = addPage(pgDocument, "Dokument");
        auto* v = new QVBoxLayout(p);
        auto* top = new QHBoxLayout;
        docTitle = new QLineEdit(p);
        top->addWidget(new QLabel(QStringLiteral("Titel"), p));
        top->addWidget(docTitle, 1);
        v->addLayout(top);
        docLines = new QListWidget(p);
        // A fixed-width font, so that columns made with blanks stay in line.
        docLines->setFont(QFont(QStringLiteral("Courier New"), 9));
        v->addWidget(docLines, 1);
        auto* bar = new QHBoxLayout;
        auto* print = new QPushButton(QStringLiteral("&Drucken"), p);
        auto* copy = new QPushButton(QStringLiteral("&Copy"), p);
        auto* save = new QPushButton(QStringLiteral("&Speichern.."), p);
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), p);
        for (QPushButton* b : {print, copy, save, cancel})
            bar->addWidget(b);
        v->addLayout(bar);
        connect(print, &QPushButton::clicked, this, [this] { docPrint(); });
        connect(copy, &QPushButton::clicked, this, [this] { docCopy(); });
        connect(save, &QPushButton::clicked, this, [this] { docSave(); });
        connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    }
    // --- memo ---
    {
        QWidget* p = addPage(pgMemo, "Memo");
        auto* v = new QVBoxLayout(p);
        // The memo has no data source yet. Memo connects it to DBx and a field for the length of
        // one call and releases it afterwards.
        memo = new ui::DbMemo(p);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        v->addWidget(memo, 1);
        auto* bar = new QHBoxLayout;
        auto* print = new QPushButton(QStringLiteral("&Drucken"), p);
        auto* load = new QPushButton(QStringLiteral("&Laden.."), p);
        auto* clear = new QPushButton(qs("&L\xC3\xB6schen"), p);
        auto* save = new QPushButton(QStringLiteral("&Speichern.."), p);
        btMemoOk = new QPushButton(QStringLiteral("OK"), p);
        for (QPushButton* b : {print, load, clear, save, btMemoOk})
            bar->addWidget(b);
        v->addLayout(bar);
        connect(print, &QPushButton::clicked, this, [this] { memoPrint(); });
        connect(load, &QPushButton::clicked, this, [this] { memoLoad(); });
        connect(clear, &QPushButton::clicked, this, [this] { blobClear(); });
        connect(save, &QPushButton::clicked, this, [this] { memoSave(); });
        // Ok tells the OK button from every other way of closing the form. Memo writes the text
        // back only when it is set.
        connect(btMemoOk, &QPushButton::clicked, this, [this] {
            Ok = true;
            setModalResult(mrOk);
        });
    }
    // --- BLOB ---
    {
        QWidget* p = addPage(pgBlob, "Blob");
        auto* v = new QVBoxLayout(p);
        blobSize = new QLabel(QStringLiteral("Size: 0"), p);
        blobFile = new QLabel(p);
        blobKind = new QLabel(p);
        v->addWidget(blobSize);
        v->addWidget(blobFile);
        v->addWidget(blobKind);
        auto* bar = new QHBoxLayout;
        auto* load = new QPushButton(QStringLiteral("&Laden.."), p);
        auto* clear = new QPushButton(qs("&L\xC3\xB6schen"), p);
        auto* save = new QPushButton(QStringLiteral("&Speichern.."), p);
        auto* ok = new QPushButton(QStringLiteral("OK"), p);
        for (QPushButton* b : {load, clear, save, ok})
            bar->addWidget(b);
        v->addLayout(bar);
        connect(load, &QPushButton::clicked, this, [this] { blobLoad(); });
        connect(clear, &QPushButton::clicked, this, [this] { blobClear(); });
        connect(save, &QPushButton::clicked, this, [this] { blobSave(); });
        connect(ok, &QPushButton::clicked, this, [this] {
            Ok = true;
            setModalResult(mrOk);
        });
    }
    // --- image ---
    {
        QWidget* p = addPage(pgImage, "Image");
        auto* v = new QVBoxLayout(p);
        auto* top = new QHBoxLayout;
        imageName = new QLabel(p);
        imageZoom = new QCheckBox(QStringLiteral("Zoom / Page"), p);
        imageToJpg = new QCheckBox(QStringLiteral("Convert -> jpg"), p);
        top->addWidget(imageName, 1);
        top->addWidget(imageZoom);
        top->addWidget(imageToJpg);
        v->addLayout(top);
        auto* scroll = new QScrollArea(p);
        // Created without a parent because setWidget hands it to the scroll area. With resizing
        // switched off the label keeps the size that showPicture gives it, and a picture larger
        // than the area can be scrolled.
        imageView = new QLabel;
        imageView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        scroll->setWidget(imageView);
        scroll->setWidgetResizable(false);
        v->addWidget(scroll, 1);
        auto* bar = new QHBoxLayout;
        auto* load = new QPushButton(QStringLiteral("&Laden.."), p);
        auto* clear = new QPushButton(qs("&L\xC3\xB6schen"), p);
        auto* save = new QPushButton(QStringLiteral("&Speichern.."), p);
        btImageOk = new QPushButton(QStringLiteral("OK"), p);
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), p);
        for (QPushButton* b : {load, clear, save, btImageOk, cancel})
            bar->addWidget(b);
        v->addLayout(bar);
        connect(load, &QPushButton::clicked, this, [this] { imageLoad(); });
        connect(clear, &QPushButton::clicked, this, [this] { imageClear(); });
        connect(save, &QPushButton::clicked, this, [this] { imageSave(); });
        // Redraws from the stored picture and not from what is on the screen, so switching back
        // and forth loses no detail.
        connect(imageZoom, &QCheckBox::toggled, this, [this] { showPicture(); });
        connect(btImageOk, &QPushButton::clicked, this, [this] {
            Ok = true;
            setModalResult(mrOk);
        });
        connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    }
    // --- SQL ---
    {
        QWidget* p = addPage(pgSql, "SQL");
        auto* v = new QVBoxLayout(p);
        sqlText = new QPlainTextEdit(p);
        sqlText->setFont(QFont(QStringLiteral("Courier New"), 10));
        v->addWidget(sqlText, 1);
        auto* bar = new QHBoxLayout;
        auto* load = new QPushButton(QStringLiteral("&Laden.."), p);
        auto* save = new QPushButton(QStringLiteral("&Speichern.."), p);
        auto* ok = new QPushButton(QStringLiteral("OK"), p);
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), p);
        for (QPushButton* b : {load, save, ok, cancel})
            bar->addWidget(b);
        v->addLayout(bar);
        connect(load, &QPushButton::clicked, this, [this] {
            std::string file = FileName;
            if (!askFile(FileDialog::Open, kTextFilter, "txt", file))
                return;
            rtl::TStringList lines;
            if (!loadLines(file, lines)) {
                msgErr("Datei kann nicht geladen werden: " + file);
                return;
            }
            QString text = qs(lines.Text());
            // The editor works with plain line feeds, so the pairs from the file are reduced here;
            // the save handler puts them back.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            sqlText->setPlainText(text);
            FileName = file;
            Resu = true;
        });
        connect(save, &QPushButton::clicked, this, [this] {
            std::string file = FileName;
            if (!askFile(FileDialog::Save, kTextFilter, "txt", file))
                return;
            // toPlainText separates lines with a single line feed, so replacing each one with the
            // pair doubles no carriage return.
            QString text = sqlText->toPlainText();
            text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            try {
                saveText(file, ss(text));
                msg("\"" + file + "\" " + getMsg(1242, "gesichert"));
            } catch (const rtl::Exception& e) {
                msgErr(e.Message());
            }
        });
        connect(ok, &QPushButton::clicked, this, [this] {
            Ok = true;
            setModalResult(mrOk);
        });
        connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    }
    setWindowTitle(qs(applicationTitle()));
}

TdbTool::~TdbTool()
{
    // The memo is a child widget and is destroyed only in the base class's destructor, when the
    // members of this class are already gone. It must therefore let go of its data source here.
    memo->setDataSource(nullptr);
    delete ErrList;
}

// Creates the page without a parent, since addTab takes it over. The pointer kept in FPages is
// what showPage uses to find the tab, so tab positions need not match the Page values.
QWidget* TdbTool::addPage(Page p, const char* caption)
{
    auto* w = new QWidget;
    FTabs->addTab(w, qs(caption));
    FPages[p] = w;
    return w;
}

// Adds the two buttons most input pages end with. OK sets Resu and closes with mrOk, while cancel
// leaves Resu alone. The OK button is returned so that a page with work of its own can disconnect
// it and put in another handler.
QPushButton* TdbTool::okCancel(QWidget* page, QLayout* layout, const char* okCaption)
{
    auto* bar = new QHBoxLayout;
    auto* ok = new QPushButton(qs(okCaption), page);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), page);
    bar->addStretch(1);
    bar->addWidget(ok);
    bar->addWidget(cancel);
    // For any other kind of layout the cast gives null and the buttons would be in no layout,
    // which is why callers with a grid pass a nested box.
    if (auto* box = qobject_cast<QBoxLayout*>(layout))
        box->addLayout(bar);
    connect(ok, &QPushButton::clicked, this, [this] {
        Resu = true;
        setModalResult(mrOk);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    return ok;
}

// Starts each call: one page visible, the form at that page's size and Resu false. Anything a call
// wants to change about this, such as a second visible tab, has to come after it.
void TdbTool::showPage(Page p)
{
    // The title is fetched anew for each page, so a change of the application title since the form
    // was built shows up.
    setWindowTitle(qs(applicationTitle()));
    for (int i = 0; i < FTabs->count(); ++i)
        FTabs->setTabVisible(i, false);
    const int index = FTabs->indexOf(FPages[p]);
    FTabs->setTabVisible(index, true);
    FTabs->setCurrentIndex(index);
    // The page shown before may have left the form fixed, so it is made sizeable for the change of
    // size and gets the setting of the new page afterwards.
    setSizeable(true);
    setClientSize(kPages[p].width, kPages[p].height);
    setSizeable(kPages[p].sizeable);
    Resu = false;
}

// Makes ds the dataset behind DBx. Exceptions are dropped so that the page can still open. ds may
// be null, as Filter binds it before testing it.
void TdbTool::bind(data::TDataSet* ds)
{
    try {
        DBx.SetDataSet(ds);
    } catch (const rtl::Exception&) {
    }
}

// Replaces the entries of a box. With keepText an editable box gets its text back as it was, and
// any other box selects the same entry again ignoring case, or nothing if the entry is gone.
// Without keepText the first new entry becomes current.
void TdbTool::fillCombo(QComboBox* combo, const std::vector<std::string>& items, bool keepText)
{
    const QString text = combo->currentText();
    // Clearing and adding would each report a changed text. On the filter page every such signal
    // would run buildFilter on half-filled boxes.
    QSignalBlocker block(combo);
    combo->clear();
    for (const std::string& i : items)
        combo->addItem(qs(i));
    if (keepText) {
        const int at = combo->findText(text, Qt::MatchFixedString);
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(at);
    }
}

// Names of the fields whose type letter occurs in letters; "*" takes all of them without asking
// for the type. A field for which no type is found is left out.
std::vector<std::string> TdbTool::listFields(const std::string& fieldList, const std::string& letters)
{
    std::vector<std::string> out;
    data::TDataSet* ds = dataSet();
    rtl::TStringList lFelder;
    getFields(ds, lFelder, fieldList);
    for (int i = 0; i < lFelder.Count(); ++i) {
        std::string name = lFelder[i];
        // Entries may carry a second part behind "->", and only the name before it is wanted:
        // "NAME->Text" gives "NAME". Without an arrow find returns npos and the name stays whole.
        name = name.substr(0, name.find("->"));
        if (letters != "*") {
            const std::string t = getFieldTyp(ds, name, 0);
            if (t.empty() || !inList(t, letters))
                continue;
        }
        out.push_back(name);
    }
    return out;
}

// --- filter ----------------------------------------------------------------------------------

std::string TdbTool::filterLine(const FilterRow& row, bool first) const
{
    // Turns one row into a condition, or into an empty string when a part is missing, the value
    // does not fit the field's type, or the type is none of s, n, b and d. buildFilter then skips
    // the row, so a filter in the making shows no broken piece.
    data::TDataSet* ds = dataSet();
    const std::string field = comboText(row.field);
    std::string cmp = comboText(row.comparison);
    std::string value = comboText(row.value);
    if (field.empty() || cmp.empty() || value.empty())
        return {};
    std::string v;
    // The word null in any spelling goes into the filter unquoted and without a look at the
    // field's type. Quoted, it would be an ordinary text.
    if (rtl::LowerCase(value) == "null") {
        v = value;
    } else {
        const std::string t = getFieldTyp(ds, field, 0);
        if (t == "s") {
            // Only "=" on a text field becomes a pattern search: "Mei*" turns into like with
            // "Mei%", and "?" into "_". With the other operators both characters stay as typed.
            if (cmp == "=") {
                cmp = "like";
                value = replStr(replStr(value, "*", "%"), "?", "_");
            }
            // Quotes inside are doubled: "O'Brien" is a value, never syntax.
            v = filterQuoted(value);
        } else if (t == "n") {
            // The filter's own number form, whatever the user's decimal mark.
            if (!filterNumber(value, v))
                return {};
        } else if (t == "b") {
            const bool on = textToBool(value);
            // A client dataset gets the numbers -1 and 0 in its filter, other datasets the words
            // true and false.
            if (dynamic_cast<data::TClientDataSet*>(ds))
                v = on ? "-1" : "0";
            else
                v = on ? "true" : "false";
        } else if (t == "d") {
            const rtl::TDateTime dt = textToDateTime(value);
            // Written as a negated comparison so that a value that is not a number fails as well;
            // every comparison with it is false.
            if (!(dt >= 100))  // before 9 April 1900, or unreadable
                return {};
            // The whole part of the value is the day and the fraction the time. 45000 is therefore
            // written as a date alone, while 45000.5 also gets its time, noon.
            std::string text = dt == std::floor(dt) ? rtl::DateToStr(dt) : rtl::DateTimeToStr(dt);
            // A fraction of less than a second can still read as midnight in the text, so such an
            // ending is cut off. The test for more than nine characters makes sure that a date is
            // left and that the subtraction does not wrap around.
            if (text.size() > 9 && text.compare(text.size() - 9, 9, " 00:00:00") == 0)
                text.erase(text.size() - 9);
            v = filterQuoted(text);
        } else {
            return {};
        }
    }
    // The first condition has no joiner, also when an earlier row was left
    // incomplete.
    std::string line = first || !row.joiner ? std::string() : comboText(row.joiner) + " ";
    // For a number field AMOUNT in the second row with ">", 5 and the joiner "and", this gives
    // "and [AMOUNT] > 5 ", provided an earlier row was complete. The blank at the end keeps the
    // condition apart from what follows.
    return line + "[" + field + "] " + cmp + " " + v + " ";
}

// Collects the conditions of the complete rows, shows them in the preview and returns them with
// carriage return and line feed between them. Both the row signals and the set button come through
// here, so the preview always matches the rows.
std::string TdbTool::buildFilter()
{
    std::vector<std::string> lines;
    for (const FilterRow& row : filterRows) {
        // Whether a row counts as the first depends on the lines collected so far, not on its
        // position. If row one is incomplete, row two starts the filter and its joiner is left
        // out.
        const std::string line = filterLine(row, lines.empty());
        if (!line.empty())
            lines.push_back(line);
    }
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\r\n" : "") + lines[i];
    QString shown = qs(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    filterPreview->setPlainText(shown);
    return text;
}

// Without an active dataset the answer is false and the form does not open. With apply false the
// dataset is left alone, and the result only tells whether the user set or cleared the filter.
bool TdbTool::Filter(data::TDataSet* ds, const std::string& fieldList, bool apply)
{
    showPage(pgFilter);
    bind(ds);
    if (!ds || !ds->Active())
        return false;
    // Remembered only while the filter is in force, for the case that the dataset refuses the new
    // one below.
    FilterOld = ds->Filtered() ? ds->Filter() : std::string();
    const std::vector<std::string> fields = listFields(fieldList, "s,n,b,d");
    for (FilterRow& row : filterRows)
        fillCombo(row.field, fields);
    // fillCombo holds back the signals of the boxes, so the preview would still show the old state
    // without this call.
    buildFilter();
    showModal();
    if (!Resu || !apply)
        return Resu;
    // The preview is read-only, so it holds either what buildFilter made or nothing, after a
    // clear. Its line feeds become pairs again before the text goes to the dataset.
    QString preview = filterPreview->toPlainText();
    const std::string text = ss(preview.replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    try {
        ds->SetFilter(text);
        // An empty text switches filtering off, which is how the clear button takes effect.
        ds->SetFilteredProp(!text.empty());
    } catch (const rtl::Exception&) {
        // A filter the dataset refuses: the one before comes back.
        try {
            ds->SetFilter(FilterOld);
            ds->SetFilteredProp(true);
        } catch (const rtl::Exception&) {
        }
    }
    return Resu;
}

// Only prepares the page; the button handlers set, extend or clear the filter themselves while the
// form is open and leave the answer in Resu.
bool TdbTool::FieldFilter(data::TDataSet* ds, const std::string& fieldList, const std::string& fieldName)
{
    showPage(pgFieldFilter);
    bind(ds);
    fillCombo(ffField, listFields(fieldList, "s,n,b,d"), false);
    // The search ignores case. A name that is not in the list gives -1, which leaves the box
    // without a selection instead of on some other field.
    ffField->setCurrentIndex(ffField->findText(qs(fieldName), Qt::MatchFixedString));
    if (ffComparison->currentIndex() < 0)
        ffComparison->setCurrentIndex(0);
    Fields = fieldName;
    Resu = false;
    showModal();
    return Resu;
}

// Combines two pages: showPage brings up the search, and the field filter tab is made visible
// after it. Both pages have the same size in the table, so moving between the tabs needs no new
// form size.
bool TdbTool::SearchFilter(data::TDataSet* ds, const std::string& fieldList, const std::string& fieldName)
{
    showPage(pgSearch);
    bind(ds);
    std::vector<std::string> fields = {"*"};
    for (const std::string& f : listFields(fieldList, "s,n,b,d,m"))
        fields.push_back(f);
    // This list also offers fields of type m, whereas the field filter below takes only the types
    // that a condition can be built for.
    fillCombo(seField, fields, false);
    seField->setCurrentIndex(std::max(0, seField->findText(qs(fieldName), Qt::MatchFixedString)));
    fillCombo(ffField, listFields(fieldList, "s,n,b,d"), false);
    ffField->setCurrentIndex(ffField->findText(qs(fieldName), Qt::MatchFixedString));
    // Has to come after showPage, which hides all tabs but one.
    FTabs->setTabVisible(FTabs->indexOf(FPages[pgFieldFilter]), true);
    Fields = fieldName;
    Resu = false;
    showModal();
    return Resu;
}

// --- search ----------------------------------------------------------------------------------

bool TdbTool::Search(data::TDataSet* ds, const std::string& fieldList, const std::string& fieldName)
{
    showPage(pgSearch);
    bind(ds);
    // "*" is always the first entry and so also the fallback: an unknown field name gives -1, and
    // max turns that into row 0.
    std::vector<std::string> fields = {"*"};
    for (const std::string& f : listFields(fieldList, "s,n,b,d,m"))
        fields.push_back(f);
    fillCombo(seField, fields, false);
    seField->setCurrentIndex(std::max(0, seField->findText(qs(fieldName), Qt::MatchFixedString)));
    showModal();
    return Resu;
}

// Runs one search with the form left open. Field and value go to findRecord as one text, for
// instance "NAME=Meier". An empty value or a missing dataset ends it without a message. The value
// joins the history whether it was found or not.
void TdbTool::search(int direction)
{
    const std::string value = comboText(seValue);
    if (value.empty() || !dataSet())
        return;
    const bool found = findRecord(dataSet(), comboText(seField) + "=" + value, direction, seExact->isChecked());
    if (!found)
        msgErr(getMsg(1211, "Nicht gefunden") + " \"" + value + "\"");
    addHistory(seValue);
}

// --- sort ------------------------------------------------------------------------------------

bool TdbTool::Sort(data::TDataSet* ds, const std::string& fieldList, int count)
{
    showPage(pgSort);
    bind(ds);
    // The empty first entry lets the user leave a box unused; such boxes are skipped when the
    // result is put together.
    std::vector<std::string> fields = {""};
    for (const std::string& f : listFields(fieldList, "s,n,b,d"))
        fields.push_back(f);
    for (int i = 0; i < 3; ++i) {
        fillCombo(soField[i], fields, false);
        soField[i]->setCurrentIndex(0);
        // At least one box is shown and at most the three there are: count 0 still gives one,
        // count 2 gives two and count 5 gives three.
        soField[i]->setVisible(i < std::max(1, count));
    }
    Resu = false;
    showModal();
    if (!Resu)
        return false;
    std::vector<std::string> chosen;
    // isHidden asks whether the box itself was switched off above. isVisible would not do, because
    // by now the form is closed and nothing in it is visible any more.
    for (QComboBox* c : soField)
        if (!c->isHidden() && !comboText(c).empty())
            chosen.push_back(comboText(c));
    // The separator depends on the kind of dataset: the fields ORT and NAME give "ORT;NAME" for a
    // client dataset and "ORT,NAME" for others. The result is left in SortStr, which a cancelled
    // call does not touch.
    const std::string sep = dynamic_cast<data::TClientDataSet*>(ds) ? ";" : ",";
    SortStr.clear();
    for (size_t i = 0; i < chosen.size(); ++i)
        SortStr += (i ? sep : "") + chosen[i];
    return true;
}

// --- field choice, one field, mapping -------------------------------------------------------

bool TdbTool::selField(const std::string& fieldList, std::string& out)
{
    showPage(pgFieldChoice);
    fcList->clear();
    // The list may use commas or semicolons, as getSep finds out. Empty items are dropped and the
    // others start out ticked, so a plain OK takes them all.
    for (const std::string& f : splitItems(fieldList, getSep(fieldList, ",;")))
        if (!f.empty()) {
            auto* item = new QListWidgetItem(qs(f), fcList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
    if (fcList->count() > 0)
        fcList->setCurrentRow(0);
    showModal();
    if (!Resu)
        return false;
    std::string list;
    // The order is that of the list box, moves by the user included, and the separator is always a
    // comma. From A, B, C with C moved to the top and B unticked comes "C,A". With nothing ticked
    // the call still succeeds and gives an empty list.
    for (int i = 0; i < fcList->count(); ++i)
        if (fcList->item(i)->checkState() == Qt::Checked)
            list += (list.empty() ? "" : ",") + ss(fcList->item(i)->text());
    out = list;
    return true;
}

bool TdbTool::selField(data::TDataSet* ds, std::string& out)
{
    return selField(getFieldList(ds, ""), out);
}

// The box is editable, so Field may hold a name that is not in the list. Field is also overwritten
// on cancel; only the result tells whether it was confirmed and is not empty.
bool TdbTool::getField(const std::string& fieldList)
{
    showPage(pgField);
    fillCombo(fField, splitItems(fieldList, getSep(fieldList, ",;")), false);
    showModal();
    Field = comboText(fField);
    return Resu && !Field.empty();
}

bool TdbTool::getField(data::TDataSet* ds)
{
    return getField(getFieldList(ds, ""));
}

// Starts over by undoing all pairs, those made by hand included, and then joins source and target
// names that are equal ignoring case. A target leaves its list once it is used, so it cannot be
// given to two source columns.
void TdbTool::autoPair()
{
    // Every pair goes back to its lists first.
    while (fmPairs->count() > 0) {
        // The text is copied before the item is deleted. It is then cut at the first arrow, so
        // "Name->NAME" gives back "Name" on the left and, two characters further, "NAME" on the
        // right.
        const QString pair = fmPairs->item(0)->text();
        delete fmPairs->takeItem(0);
        const qsizetype arrow = pair.indexOf(QStringLiteral("->"));
        insertSorted(fmSource, pair.left(arrow));
        insertSorted(fmTarget, pair.mid(arrow + 2));
    }
    // From the last source name to the first.
    for (int i = fmSource->count() - 1; i >= 0; --i) {
        // Going backwards keeps the loop right while rows are taken out: removing row i moves only
        // the rows behind it, which have already been handled.
        const QString source = fmSource->item(i)->text();
        const int t = findNoCase(fmTarget, source);
        if (t < 0)
            continue;
        const QString target = fmTarget->item(t)->text();
        // takeItem only releases the item from the list, so it has to be deleted here. The target
        // name was copied just before for that reason.
        delete fmTarget->takeItem(t);
        delete fmSource->takeItem(i);
        insertSorted(fmPairs, source + QStringLiteral("->") + target);
    }
}

// Joins the current items of both lists whatever their names are; without a current item on either
// side nothing happens. The pair's text is put together first, because the two items are deleted
// afterwards.
void TdbTool::pairSelected()
{
    QListWidgetItem* s = fmSource->currentItem();
    QListWidgetItem* t = fmTarget->currentItem();
    if (!s || !t)
        return;
    insertSorted(fmPairs, s->text() + QStringLiteral("->") + t->text());
    delete fmSource->takeItem(fmSource->row(s));
    delete fmTarget->takeItem(fmTarget->row(t));
}

void TdbTool::unpairSelected()
{
    QListWidgetItem* p = fmPairs->currentItem();
    if (!p)
        return;
    // Copied first, since the item it comes from is deleted on the next line.
    const QString pair = p->text();
    delete fmPairs->takeItem(fmPairs->row(p));
    const qsizetype arrow = pair.indexOf(QStringLiteral("->"));
    insertSorted(fmSource, pair.left(arrow));
    insertSorted(fmTarget, pair.mid(arrow + 2));
}

// Lets the user connect source columns with target fields, starting from the automatic pairs. The
// two lists are sorted for display, so fmSourceOrder keeps the real order of the columns and the
// result is built from it. On cancel mapping stays as it was.
bool TdbTool::selFields(const std::string& sourceColumns, data::TDataSet* target, const std::string& targetFields,
                        std::string& mapping)
{
    showPage(pgFieldMap);
    fmSource->clear();
    fmTarget->clear();
    fmPairs->clear();
    fmSeparator = getSep(sourceColumns);
    fmSourceOrder = splitItems(sourceColumns, fmSeparator);
    for (const std::string& s : fmSourceOrder)
        insertSorted(fmSource, qs(s));
    // An empty list of target fields means all fields of the target.
    const std::string targets = targetFields.empty() ? getFieldList(target, "") : targetFields;
    for (const std::string& t : splitItems(targets, getSep(targets)))
        if (!t.empty())
            insertSorted(fmTarget, qs(t));
    autoPair();
    showModal();
    if (!Resu)
        return false;
    // One item per source column in the file's order; a pair goes to the
    // place of its source column (the first one of that name not yet taken).
    std::vector<std::string> items(fmSourceOrder.size());
    // Marks columns that already have their pair. With two columns of the same name the second
    // pair would otherwise overwrite the first one's item.
    std::vector<bool> taken(fmSourceOrder.size(), false);
    for (int i = 0; i < fmPairs->count(); ++i) {
        const std::string pair = ss(fmPairs->item(i)->text());
        const std::string source = pair.substr(0, pair.find("->"));
        for (size_t k = 0; k < fmSourceOrder.size(); ++k)
            if (!taken[k] && fmSourceOrder[k] == source) {
                // Unpaired columns keep an empty item and so their place: for the columns A;B;C
                // with the pairs A->X and C->Z the mapping becomes "A->X;;C->Z;".
                items[k] = pair;
                taken[k] = true;
                break;
            }
    }
    Fields.clear();
    // Uses the separator found in the source columns, so that the mapping divides in the same way
    // as the lines it describes. Every item is followed by one, the last included.
    for (const std::string& item : items)
        Fields += item + fmSeparator;
    mapping = Fields;
    return true;
}

bool TdbTool::selFields(data::TDataSet* source, data::TDataSet* target, const std::string& targetFields,
                        std::string& mapping)
{
    return selFields(getFieldNames(source), target, targetFields, mapping);
}

// --- export and import -----------------------------------------------------------------------

int TdbTool::DBExport(data::TDataSet* ds, const std::string& fieldList)
{
    std::string chosen;
    // The field choice comes before the file dialog. Without a dataset, or when either of the two
    // is cancelled, nothing is written and the answer is 0.
    if (!ds || !selField(getFieldList(ds, fieldList), chosen))
        return 0;
    FileDialog d;
    d.kind = FileDialog::Save;
    d.DefaultExt = "txt";
    d.Filter = "Textdatei (txt)|*.txt|Datei (csv)|*.csv|HTML (htm)|*.htm|XML (xml)|*.xml";
    d.OverwritePrompt = true;
    if (!messageService().execFileDialog(d))
        return 0;
    std::string file = d.FileName;
    if (std::filesystem::path(file).extension().empty()) {
        // The chosen filter entry's extension: item 2 x index, its first
        // pattern, the part after ".".
        const std::string pattern = getItem(getItem(d.Filter, "|", 2 * d.FilterIndex), ";", 1);
        const size_t dot = pattern.find('.');
        if (dot != std::string::npos)
            file += pattern.substr(dot);
    }
    int n = 0;
    try {
        n = exportFile(ds, file, chosen, 0, "");
    } catch (const rtl::Exception& e) {
        msgErr(e.Message());
        return 0;
    }
    msg(std::to_string(n) + " exportiert -> " + file);
    return n;
}

// The first line of the file names the columns and is offered for mapping onto the dataset's
// fields. An unreadable or empty file ends the call without a message. The number of imported
// records appears only in the message, as the result is 0 in every case.
int TdbTool::DBImport(data::TDataSet* ds, const std::string& fieldList)
{
    if (!ds)
        return 0;
    FileDialog d;
    d.kind = FileDialog::Open;
    d.DefaultExt = "txt";
    d.Filter = "Textdatei (txt,csv)|*.txt;*.csv";
    d.FileMustExist = true;
    if (!messageService().execFileDialog(d) || !std::filesystem::exists(d.FileName))
        return 0;
    rtl::TStringList lData;
    if (!loadLines(d.FileName, lData) || lData.Count() == 0)
        return 0;
    std::string mapping;
    if (!selFields(lData[0], ds, getFieldList(ds, fieldList), mapping))
        return 0;
    // Emptied before the import, so that the list shown at the end holds no errors from an earlier
    // run.
    errorList().Clear();
    const int n = importText(lData, ds, mapping, true);
    lData.Clear();
    msg(std::to_string(n) + " importiert <- " + d.FileName);
    if (errorList().Count() > 0)
        Dok(errorList());
    return 0;
}

// --- set and replace values ----------------------------------------------------------------

bool TdbTool::setValue(data::TDataSet* ds, const std::string& fieldList)
{
    // The values are set by the OK handler while the form is still open; this method only prepares
    // the page and passes on Resu.
    showPage(pgSetValue);
    bind(ds);
    fillCombo(svField, listFields(fieldList, "s,n,b,d"), false);
    // Only the text is emptied; the entries in the drop-down list stay available.
    svValue->setEditText(QString());
    Resu = false;
    showModal();
    return Resu;
}

bool TdbTool::chgValue(data::TDataSet* ds, const std::string& fieldList)
{
    showPage(pgChgValue);
    bind(ds);
    // Old and new text are not reset here, so they are still there from the last call when the
    // page opens again.
    fillCombo(cvField, listFields(fieldList, "s,n,b,d"), false);
    Resu = false;
    showModal();
    return Resu;
}

// --- memo --------------------------------------------------------------------------------------

bool TdbTool::Memo(data::TDataSet* ds, const std::string& fieldName, bool readOnly)
{
    // Resu, Ok and FileName outlive a call, so they are reset before the page opens. The print,
    // load and save handlers then start without a file from an earlier field.
    Resu = false;
    Ok = false;
    FileName.clear();
    showPage(pgMemo);
    bind(ds);
    // Tells blobClear, which this page shares with the BLOB page, which field to empty.
    Fieldx = fieldName;
    memo->setDataSource(&DBx);
    memo->setDataField(fieldName);
    memo->setReadOnly(readOnly);
    showModal();
    try {
        // The text goes to the record only after OK and only if it was changed. In all other cases
        // reset drops what was typed.
        if (Ok && memo->modified()) {
            // Blank lines alone are no text.
            if (rtl::Trim(memo->textValue()).empty())
                memo->setTextValue("");
            memo->binding().updateRecord();
            Resu = true;
        } else {
            memo->binding().reset();
        }
    } catch (const rtl::Exception& e) {
        msgErr(e.Message());
    }
    // Releases the memo, so that the closed form no longer follows the dataset from record to
    // record.
    memo->setDataField("");
    memo->setDataSource(nullptr);
    return Resu;
}

void TdbTool::memoPrint()
{
    rtl::TStringList lines;
    lines.SetText(memo->textValue());
    if (!askYes(std::to_string(lines.Count()) + " " + getMsg(4212, "Zeilen drucken?")))
        return;
    try {
        printStrings(lines, "Memo", "A", 0, 8);
    } catch (const rtl::Exception& e) {
        msgErr(e.Message());
    }
}

void TdbTool::memoLoad()
{
    std::string file = FileName;
    if (!askFile(FileDialog::Open, kTextFilter, "txt", file))
        return;
    // The dataset has to be in an edit state before the memo's text is replaced. If that is
    // refused, nothing is loaded.
    if (!dbCmd(dataSet(), "editadd", true))
        return;
    rtl::TStringList lines;
    if (!loadLines(file, lines)) {
        msgErr("Datei kann nicht geladen werden: " + file);
        return;
    }
    // Reached only after the file was read, so a failed load leaves the text in the memo as it
    // was.
    memo->setFocus();
    memo->setTextValue(lines.Text());
    FileName = file;
    FileExt = extensionOf(file);
    Resu = true;
}

// Writes what the memo shows at the moment, including changes that are not in the record yet.
void TdbTool::memoSave()
{
    std::string file = FileName;
    if (!askFile(FileDialog::Save, kTextFilter, "txt", file))
        return;
    try {
        saveText(file, memo->textValue());
        msg("\"" + file + "\" " + getMsg(1242, "gesichert"));
    } catch (const rtl::Exception& e) {
        msgErr(e.Message());
    }
}

// --- BLOB --------------------------------------------------------------------------------------

bool TdbTool::Blob(data::TDataSet* ds, const std::string& fieldName, const std::string& file)
{
    // Field and file name have to be set before showBlobSize, which reads both. The file's
    // extension decides the kind shown; only without one is the content of the field asked.
    Resu = false;
    Ok = false;
    FileName = file;
    FileExt = extensionOf(file);
    showPage(pgBlob);
    bind(ds);
    Fieldx = fieldName;
    showBlobSize();
    if (FileExt.empty())
        FileExt = toolkit::blobType(ds, fieldName);
    if (!FileExt.empty() && FileExt[0] == '.')
        FileExt.erase(0, 1);
    blobKind->setText(qs(FileExt));
    showModal();
    // Loading or clearing may have changed the file while the form was open, so the extension is
    // taken once more from the final name. Without a file it is empty, even if a kind was found in
    // the content.
    FileExt = extensionOf(FileName);
    return Resu;
}

void TdbTool::showBlobSize()
{
    try {
        // If the size cannot be determined, the page shows 0 bytes instead of an error.
        Size = toolkit::blobSize(dataSet(), Fieldx);
    } catch (const std::exception&) {
        Size = 0;
    }
    blobSize->setText(qs("Size: " + rtl::FormatFloat("#,##0", static_cast<double>(Size)) + " byte"));
    blobFile->setText(qs(FileName));
}

// File dialog, edit state and loading come in this order, so a cancelled dialog does not put the
// dataset into edit. FileName and Resu change only after the field has taken the file.
void TdbTool::blobLoad()
{
    std::string file = FileName;
    if (!askFile(FileDialog::Open, "alle Dateien (*.*)|*.*", "", file))
        return;
    if (!dbCmd(dataSet(), "editadd", true))
        return;
    try {
        fileToBlob(dataSet(), Fieldx, file);
    } catch (const rtl::Exception& e) {
        msgErr(e.Message());
        return;
    }
    FileName = file;
    FileExt = extensionOf(file);
    Resu = true;
    showBlobSize();
}

// Serves the memo page and the BLOB page. After the question the field in Fieldx is emptied at
// once, and the two tests of the current page decide which display has to be renewed.
void TdbTool::blobClear()
{
    if (!askYes(getMsg(1131, "L\xC3\xB6schen?")) || !dbCmd(dataSet(), "edit", true))
        return;
    if (data::TField* f = dataSet() ? dataSet()->FindField(Fieldx) : nullptr) {
        try {
            f->Clear();
        } catch (const rtl::Exception& e) {
            msgErr(e.Message());
            return;
        }
    }
    // The memo keeps a text of its own and would go on showing the old one.
    if (FTabs->currentWidget() == FPages[pgMemo])
        memo->binding().refresh();
    FileName.clear();
    FileExt.clear();
    Resu = true;
    if (FTabs->currentWidget() == FPages[pgBlob])
        showBlobSize();
}

void TdbTool::blobSave()
{
    std::string file = FileName;
    if (!askFile(FileDialog::Save, "alle Dateien (*.*)|*.*", "", file))
        return;
    try {
        // An empty BLOB writes nothing and says nothing.
        if (blobToFile(dataSet(), Fieldx, file))
            msg("\"" + file + "\" " + getMsg(1242, "gesichert"));
    } catch (const rtl::Exception& e) {
        msgErr(e.Message());
    }
}

// --- document ----------------------------------------------------------------------------------

bool TdbTool::Dok(data::TDataSet* ds, const std::string& kindIn, const std::string& fieldList)
{
    showPage(pgDocument);
    bind(ds);
    Fields = fieldList;
    // Kinds are compared in lower case, so the caller may write them in any way. An unknown kind
    // opens an empty page.
    const std::string kind = rtl::AnsiLowerCase(kindIn);
    rtl::TStringList lines;
    try {
        if (kind == "l") {
            recordsToText(ds, lines, fieldList, 90, 0);
        } else if (kind == "recdok") {
            listStructure(ds, lines);
        } else if (kind == "rep") {
            // Three parts in one document: the structure, followed by the create statement in both
            // of its forms.
            listStructure(ds, lines);
            mkCreateTable(ds, lines, false);
            mkCreateTable(ds, lines, true);
        } else if (kind == "csv") {
            exportText(ds, lines, fieldList, true, 0, ";");
        } else if (kind == "htmltab") {
            // The export gives only the table, so it is collected separately and wrapped here into
            // a page that can stand alone.
            rtl::TStringList table;
            exportHtml(ds, table, fieldList, 0);
            lines.Add("<html><body>");
            lines.AddStrings(table);
            lines.Add("</body></html>");
        } else if (kind == "err") {
            lines.AddStrings(*ErrList);
        }
    } catch (const rtl::Exception& e) {
        // The error is shown, and the page then opens with the lines collected up to that point.
        msgErr(e.Message());
    }
    docLines->clear();
    for (int i = 0; i < lines.Count(); ++i)
        docLines->addItem(qs(lines[i]));
    Resu = false;
    showModal();
    return Resu;
}

// Needs no dataset and binds none, because printing, copying and saving on this page work from the
// list box and the title alone.
bool TdbTool::Dok(const rtl::TStrings& lines)
{
    showPage(pgDocument);
    docLines->clear();
    for (int i = 0; i < lines.Count(); ++i)
        docLines->addItem(qs(lines[i]));
    Resu = false;
    showModal();
    return Resu;
}

bool TdbTool::Dok(const std::string& text)
{
    rtl::TStringList lines;
    lines.SetText(text);
    return Dok(lines);
}

// Common source for printing, copying and saving, so all three give exactly the lines that are on
// the screen.
std::vector<std::string> TdbTool::documentLines() const
{
    std::vector<std::string> out;
    for (int i = 0; i < docLines->count(); ++i)
        out.push_back(ss(docLines->item(i)->text()));
    return out;
}

void TdbTool::docPrint()
{
    rtl::TStringList lines;
    for (const std::string& l : documentLines())
        lines.Add(l);
    if (!askYes(std::to_string(lines.Count()) + " " + getMsg(4212, "Zeilen drucken?")))
        return;
    try {
        printStrings(lines, ss(docTitle->text()), "C", 0, 8);
    } catch (const rtl::Exception& e) {
        msgErr(e.Message());
    }
}

void TdbTool::docCopy()
{
    std::string text;
    const std::vector<std::string> lines = documentLines();
    // Puts line ends between the lines but none after the last one. docSave ends each line, so the
    // lines a and b are saved with two line ends and copied with one.
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\r\n" : "") + lines[i];
    QGuiApplication::clipboard()->setText(qs(text));
    msg(getMsg(1243, "Kopiert"));
}

void TdbTool::docSave()
{
    std::string file;
    if (!askFile(FileDialog::Save, kTextFilter, "txt", file))
        return;
    std::string text;
    for (const std::string& l : documentLines())
        text += l + "\r\n";
    try {
        saveText(file, text);
        msg("\"" + file + "\" " + getMsg(1242, "gesichert"));
    } catch (const rtl::Exception& e) {
        msgErr(e.Message());
    }
}

// --- spreadsheet export --------------------------------------------------------------------------

void TdbTool::ExportToExcel(data::TDataSet* ds, const std::string& fieldList)
{
    // Runs through the dataset with the controls detached and afterwards brings back the cursor,
    // the controls and the record. Errors are therefore held in failure and thrown again at the
    // very end, when all of that is done.
    if (!ds || !ds->Active())
        return;
    rtl::TStringList items;
    getFields(ds, items, fieldList);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Keeps bound controls from following each record during the export. It needs the matching
    // EnableControls below, whatever happens in between.
    ds->DisableControls();
    data::TBookmark bookmark = ds->GetBookmark();
    std::exception_ptr failure;
    // The engine's wait dialog, at once and without "Background Mode"
    // (none is registered when the program runs without windows).
    std::unique_ptr<engine::TDIZWaitDialog> wait = engine::CreateWaitDialog();
    try {
        if (wait) {
            wait->HideBackgroundButton();
            wait->SetMaximum(ds->RecordCount());
            wait->Show("Export to Excel");
            QCoreApplication::processEvents();
            wait->ShowFormOnTimer();
        }
        // Inside the try block, so a spreadsheet that cannot be created goes through the same
        // cleanup as a failed transfer.
        std::unique_ptr<SpreadsheetAutomation> sheet = createSpreadsheet();
        transferToSpreadsheet(ds, items, *sheet, [&](int written) {
            if (wait)
                wait->SetPosition(written);
            // The position is updated for every row, but events are handled only at rows 100, 200
            // and so on, since doing it each time would slow the export down. A press on the
            // dialog's cancel is noticed at the next such row.
            if (written % 100 != 0)
                return true;
            if (!wait) {
                QCoreApplication::processEvents();
                return true;
            }
            wait->ProcessMessages();
            return !wait->Terminated();
        });
    } catch (...) {  // held until the wait dialog and the dataset are restored
        failure = std::current_exception();
    }
    if (wait) {
        // The dialog goes before the dataset is moved and before any error is thrown again, so
        // that no message appears behind it.
        wait->Close();
        wait.reset();
    }
    try {
        // Gives the dataset a defined position in case the bookmark can no longer be reached.
        ds->First();
    } catch (...) {  // held: an earlier error wins
        if (!failure)
            failure = std::current_exception();
    }
    ds->EnableControls();
    try {
        ds->GotoBookmark(bookmark);
    } catch (...) {  // swallowed: the record may be gone; the dataset stays on the first one
    }
    ds->FreeBookmark(bookmark);
    QApplication::restoreOverrideCursor();
    // Has to stay last: an exception any earlier would leave the wait cursor or the detached
    // controls behind.
    if (failure)
        std::rethrow_exception(failure);
}

// --- image -----------------------------------------------------------------------------------

bool TdbTool::Image(data::TDataSet* ds, const std::string& fieldName, const std::string& file)
{
    Resu = false;
    FileName = file;
    showPage(pgImage);
    imageToJpg->setChecked(false);
    bind(ds);
    Fieldx = fieldName;
    Ok = false;
    // Null for a missing or inactive dataset as well as for an unknown field. An empty field, in
    // contrast, stays on this page with no picture, so that one can be loaded.
    data::TField* f = ds && ds->Active() ? ds->FindField(fieldName) : nullptr;
    // Fills picture from the field and gives the extension that goes with the content. From here
    // on the handlers change only picture; the field is written after the form has closed.
    FileExt = blobToPicture(ds, fieldName, picture);
    // Bytes that are no picture go to the BLOB page.
    if (!f || (!f->IsNull() && !picture.hasGraphic()))
        return Blob(ds, fieldName, file);
    imageName->setText(qs(FileName.empty() ? FileExt : std::filesystem::path(FileName).filename().string()));
    if (picture.kind() == Picture::Kind::Metafile)
        imageName->setText(imageName->text() + qs(" (Metafile: wird nicht angezeigt, bleibt erhalten)"));
    showPicture();
    showModal();
    // A picture loaded from a file goes by that file's extension; otherwise the one found in the
    // field still holds.
    if (!FileName.empty())
        FileExt = extensionOf(FileName);
    // Without OK the loaded or cleared picture is dropped and the record stays untouched.
    if (!Ok)
        return false;
    // The tick for conversion counts as a change even if no new picture was loaded. Only the
    // extension "jpg" is left out, so "jpeg" is converted too.
    if (imageToJpg->isChecked() && rtl::LowerCase(FileExt) != "jpg")
        Resu = true;
    if (Resu) {
        // The field can be written only in an edit state, and if that is refused the call reports
        // no change. Conversion comes before writing, so that the field receives the JPEG.
        if (!dbCmd(ds, "editadd", true))
            return false;
        if (imageToJpg->isChecked() && picture.hasGraphic())
            pictureToJpg(picture, "", 100);
        pictureToBlob(picture, ds, fieldName);
    }
    return Resu;
}

void TdbTool::showPicture()
{
    // Also covers a picture that has data but no image to draw, such as a metafile. Its data is
    // kept even though the view is empty.
    if (!picture.hasGraphic() || picture.image().isNull()) {
        imageView->clear();
        imageView->resize(10, 10);
        return;
    }
    QPixmap pix = QPixmap::fromImage(picture.image());
    if (imageZoom->isChecked()) {
        // The label's parent is the visible part of the scroll area. Keeping the proportions, a
        // picture of 800 by 600 in an area of 400 by 400 becomes 400 by 300; smaller pictures are
        // enlarged in the same way.
        const QSize area = imageView->parentWidget() ? imageView->parentWidget()->size() : pix.size();
        pix = pix.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    imageView->setPixmap(pix);
    // The scroll area does not size the label, so without this it would keep the size of the
    // picture before and cut off the new one.
    imageView->resize(pix.size());
}

bool TdbTool::loadPictureFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string bytes = buf.str();
    // Qt finds the format from the content of the file, so a PNG with the extension "jpg" is
    // treated as a PNG.
    const QByteArray format = QImageReader::imageFormat(qs(file)).toLower();
    Picture::Kind kind = Picture::Kind::None;
    if (format == "bmp")
        kind = Picture::Kind::Bitmap;
    else if (format == "jpeg" || format == "jpg")
        kind = Picture::Kind::Jpeg;
    else if (format == "ico")
        kind = Picture::Kind::Icon;
    // Bitmap, JPEG and icon files are handed over with their bytes unchanged and are not encoded
    // again.
    if (kind != Picture::Kind::None)
        return picture.load(kind, bytes);
    // PNG, GIF and the other formats Qt reads are kept as JPEG, which the
    // field's readers know.
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
        return false;
    // JPEG has no transparency, so the image is brought into a format without it before it is
    // converted.
    picture.setImage(image.convertToFormat(QImage::Format_RGB32));
    pictureToJpg(picture, "", 100);
    imageName->setText(imageName->text() + qs(" (in JPEG umgewandelt)"));
    return true;
}

void TdbTool::imageLoad()
{
    std::string file = FileName;
    if (!askFile(FileDialog::Open, "Bilder (*.bmp,*.jpg,*.jpeg,*.png,*.gif,*.ico)|*.bmp;*.jpg;*.jpeg;*.png;*.gif;*.ico",
                 "", file))
        return;
    // The name is set before loading because loadPictureFile appends its note about the conversion
    // to this label. Set afterwards, it would wipe the note out.
    imageName->setText(qs(std::filesystem::path(file).filename().string()));
    if (!loadPictureFile(file)) {
        msgErr("Datei kann nicht geladen werden: " + file);
        return;
    }
    FileName = file;
    // Marks a change only; Image writes the picture to the field if the user also presses OK.
    Resu = true;
    showPicture();
}

// Unlike blobClear, this asks no question and leaves the record alone. The empty picture reaches
// the field only after OK, so cancel still brings the old state back.
void TdbTool::imageClear()
{
    picture.clear();
    FileName.clear();
    FileExt.clear();
    imageName->clear();
    Resu = true;
    showPicture();
}

void TdbTool::imageSave()
{
    // Works on a copy of the name: saving a picture elsewhere does not change FileName and is no
    // change to the record.
    std::string file = FileName;
    if (!askFile(FileDialog::Save, "JPEG-Grafikdatei (*.jpg)|*.jpg", "jpg", file))
        return;
    if (!savePicture(picture, file))
        msgErr("Datei kann nicht gesichert werden: " + file);
}

// --- SQL -------------------------------------------------------------------------------------

bool TdbTool::SQL(const std::string& text)
{
    // The flags and the file name are reset because the load and save handlers propose FileName,
    // which may still come from another page.
    Resu = false;
    Ok = false;
    FileName.clear();
    showPage(pgSql);
    QString shown = qs(text);
    // The same change of line ends as in the load handler, so that both ways of filling the editor
    // give the same text.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    sqlText->setPlainText(shown);
    showModal();
    return Resu;
}

}  // namespace toolkit
