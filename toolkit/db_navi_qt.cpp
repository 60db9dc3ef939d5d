/*
 * Turns clicks on a tool bar and its drop-down menu into operations on the one dataset bound to
 * dbx. The constructor builds the actions and hooks dbx's change callbacks to the record counter;
 * exec then binds a dataset, while init, setTool and ReadOnly only switch the visibility of
 * actions. Moving and editing go out as command words through dbCmd, and dialogs, field choices
 * and printing go through the table tool. Commands ask dataSet() when they run, so binding another
 * dataset needs no new connections.
 */
#include "toolkit/db_navi_qt.h"

#include "platform/db/dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/ui/qt_text.h"
#include "toolkit/application.h"
#include "toolkit/convert.h"
#include "toolkit/dataset_backup.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_export.h"
#include "toolkit/dataset_filters.h"
#include "toolkit/dataset_import.h"
#include "toolkit/messages.h"
#include "toolkit/table_tool.h"
#include "toolkit/text.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace toolkit {

namespace {

bool containsNoCase(std::string_view text, std::string_view code)
{
    // posNoCase counts from 1 and gives 0 for no match, so a code at the very start of the text is
    // found too.
    return posNoCase(code, text) > 0;
}

// Case matters here: init asks containsNoCase whether a letter was given at all, and this function
// whether it was given in upper case, which means show.
bool contains(std::string_view text, std::string_view code)
{
    return text.find(code) != std::string_view::npos;
}

// Shared by backup and restore, so that the open dialog lists the same kinds of file the save
// dialog offers.
const char* const kBackupFilter = "Tab. Backup (cds,tab)|*.cds;*.tab";

}  // namespace

TDBNavi::TDBNavi(QWidget* parent) : QWidget(parent), FBar(new QToolBar(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBar);
    FBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FBar->setIconSize(QSize(16, 16));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    lRec = FBar->addAction(QStringLiteral(" 0/0"));
    lRec->setToolTip(QStringLiteral("Datensatz"));
    connect(lRec, &QAction::triggered, this, [this] { recordPrompt(); });
    // A null command leaves the connecting to the caller. It is used where the handler needs an
    // argument, because addButton takes only members without parameters.
    btFirst = addButton("|\xE2\x97\x80", "Erster Datensatz", nullptr);
    connect(btFirst, &QAction::triggered, this, [this] { dbCmd(dataSet(), "first"); });
    btPrior = addButton("\xE2\x97\x80", "Vorheriger Datensatz", nullptr);
    connect(btPrior, &QAction::triggered, this, [this] { dbCmd(dataSet(), "prior"); });
    // The literal is split because a hex escape runs on through every hex digit that follows:
    // unsplit, the c of "chster" would become part of \xA4.
    btNext = addButton("\xE2\x96\xB6",
                       "N\xC3\xA4"
                       "chster Datensatz",
                       nullptr);
    connect(btNext, &QAction::triggered, this, [this] { dbCmd(dataSet(), "next"); });
    btLast = addButton("\xE2\x96\xB6|", "Letzter Datensatz", nullptr);
    connect(btLast, &QAction::triggered, this, [this] { dbCmd(dataSet(), "last"); });
    btSearch = addButton("Suchen", "Suchen", &TDBNavi::search);
    btFilter = addButton("Filter", "Filtern", &TDBNavi::filter);
    btFilterDel = addButton("Filter aus", "Filter aufheben", &TDBNavi::clearFilter);
    btRefresh = addButton("\xE2\x86\xBB", "Aktualisieren", &TDBNavi::refresh);
    separator = FBar->addSeparator();
    btAdd = addButton("+", "Neuer Datensatz", &TDBNavi::add);
    btDelete = addButton("\xE2\x88\x92", "Datensatz l\xC3\xB6schen", &TDBNavi::deleteRecord);
    btTool = addButton("Tools", "Tools", nullptr);
    // Split like the hint of btNext, since the c after the escape is a hex digit.
    btCancel = addButton("\xE2\x86\xB6",
                         "R\xC3\xBC"
                         "ckg\xC3\xA4ngig",
                         &TDBNavi::cancel);
    btPost = addButton("\xE2\x9C\x94", "Speichern", &TDBNavi::post);
    btPrint = addButton("Drucken", "Datens\xC3\xA4tze drucken", &TDBNavi::print);
    btClose = addButton("Schliessen", "Schliessen", nullptr);
    // onClose is tested at the click, not here, so the owner can set it after construction; while
    // it is empty the button does nothing.
    connect(btClose, &QAction::triggered, this, [this] {
        if (onClose)
            onClose();
    });
    // Neither init nor setTool touches these two buttons; an owner that wants them shows them
    // itself. The code "p" concerns the menu entry mnPrint, not btPrint.
    btPrint->setVisible(false);
    btClose->setVisible(false);

    // addEntry appends to mnTool, so the menu must exist before the first entry, and the order of
    // the calls is the order the user sees.
    mnTool = new QMenu(this);
    mnDup = addEntry("Datensatz duplizieren", &TDBNavi::duplicate);
    mnSetValues = addEntry("Werte setzen", &TDBNavi::setValues);
    mnChgValues = addEntry("Werte ersetzen", &TDBNavi::replaceValues);
    mnDelAll = addEntry("Alle Datens\xC3\xA4tze l\xC3\xB6schen", &TDBNavi::deleteAll);
    mnSetBookmark = addEntry("Set Bookmark", &TDBNavi::setBookmark);
    mnGotoBookmark = addEntry("Goto Bookmark", &TDBNavi::gotoBookmark);
    mnExport = addEntry("Export...", &TDBNavi::exportRecords);
    mnExportExcel = addEntry("Export Excel", &TDBNavi::exportExcel);
    mnImport = addEntry("Import", &TDBNavi::importRecords);
    mnCopy = addEntry("Kopieren", nullptr);
    connect(mnCopy, &QAction::triggered, this, [this] { copyRecords(false); });
    mnCopyAll = addEntry("Alle kopieren", nullptr);
    connect(mnCopyAll, &QAction::triggered, this, [this] { copyRecords(true); });
    mnPaste = addEntry("Einf\xC3\xBCgen", &TDBNavi::pasteRecords);
    mnBackup = addEntry("Tab. Backup", &TDBNavi::backup);
    mnRestore = addEntry("Tab. Restore", &TDBNavi::restore);
    mnPrint = addEntry("Drucken", &TDBNavi::print);
    mnReorg = addEntry("Reorganisieren", nullptr);
    // These entries change or replace many records at once or need a special set-up, so they stay
    // hidden until setTool or init shows them.
    for (QAction* a : {mnSetValues, mnChgValues, mnDelAll, mnBackup, mnRestore, mnReorg})
        a->setVisible(false);
    btTool->setMenu(mnTool);
    // The tool bar creates the button for an action itself, so it has to be fetched back to set
    // the popup mode. InstantPopup opens the menu on a plain click, which is why btTool has no
    // command.
    if (auto* b = qobject_cast<QToolButton*>(FBar->widgetForAction(btTool))) {
        FToolButton = b;
        b->setPopupMode(QToolButton::InstantPopup);
    }

    // Hooked up last, when lRec exists, because updateCounter writes to it. From here on the
    // counter follows moves made elsewhere in the program as well.
    dbx.OnDataChange = [this](data::TDataSource&, data::TField*) { updateCounter(); };
    dbx.OnStateChange = [this](data::TComponent&) { updateCounter(); };
}

TDBNavi::~TDBNavi()
{
    // The callbacks hold this. Members are destroyed after this body has run, so clearing them
    // here keeps dbx from calling into a half-destroyed navigator.
    dbx.OnDataChange = nullptr;
    dbx.OnStateChange = nullptr;
}

QAction* TDBNavi::addButton(const char* caption, const char* hint, void (TDBNavi::*command)())
{
    QAction* a = FBar->addAction(ui::qs(caption));
    a->setToolTip(ui::qs(hint));
    a->setStatusTip(ui::qs(hint));
    // The member pointer is captured by value, so one lambda serves every command; a null pointer
    // must not be connected, as the click would call through it.
    if (command)
        connect(a, &QAction::triggered, this, [this, command] { (this->*command)(); });
    return a;
}

QAction* TDBNavi::addEntry(const char* caption, void (TDBNavi::*command)())
{
    QAction* a = mnTool->addAction(ui::qs(caption));
    if (command)
        connect(a, &QAction::triggered, this, [this, command] { (this->*command)(); });
    return a;
}

// --- configuration -----------------------------------------------------------------------

void TDBNavi::init(std::string_view codes)
{
    // The two modes come first because ReadOnly sets many actions at once; the single letters
    // below then adjust its result. With "r,D" delete is hidden here and shown again further down.
    // A text holding both r and w ends up writable.
    if (containsNoCase(codes, "r"))
        ReadOnly(true);
    if (containsNoCase(codes, "w"))
        ReadOnly(false);
    // A letter that is absent leaves its action as it was, so an empty text changes none of these
    // and repeated calls build on each other.
    if (containsNoCase(codes, "i"))
        mnImport->setVisible(contains(codes, "I"));
    if (containsNoCase(codes, "e"))
        mnExport->setVisible(contains(codes, "E"));
    if (containsNoCase(codes, "p"))
        mnPrint->setVisible(contains(codes, "P"));
    if (containsNoCase(codes, "f"))
        btFilter->setVisible(contains(codes, "F"));
    if (containsNoCase(codes, "s"))
        btSearch->setVisible(contains(codes, "S"));
    if (containsNoCase(codes, "d"))
        btDelete->setVisible(contains(codes, "D"));
    // Runs after the "d" test, which also matches here. "DX" shows both delete actions, "dx" hides
    // both, and "Dx" shows the button but hides the menu entry.
    if (containsNoCase(codes, "dx"))
        mnDelAll->setVisible(contains(codes, "DX"));
    // Done on each call, even without an f in the codes, so that the two filter buttons are shown
    // or hidden together.
    btFilterDel->setVisible(btFilter->isVisible());
}

void TDBNavi::setTool(std::string_view codes)
{
    // An empty text hides only the button. The entries keep their state, and ReadOnly later takes
    // the hidden button as a sign to leave the menu's set-up alone.
    btTool->setVisible(!codes.empty());
    if (codes.empty())
        return;
    // Codes count in either case and are matched as whole items, unlike in init: "reorg" does not
    // count as "r".
    const std::string t = rtl::AnsiLowerCase(std::string(codes));
    auto has = [&t](std::string_view item) { return inList(item, t); };
    // The levels nest: everything includes w, and w includes r. Duplicate, backup and restore need
    // "*", "a" or their own code, so "w" does not show them; reorganise is shown by its own code
    // only.
    const bool all = has("*") || has("a");
    const bool w = has("w") || all;
    const bool rw = w || has("r");
    mnDup->setVisible(all || has("dup"));
    mnSetValues->setVisible(w || has("s"));
    mnChgValues->setVisible(w || has("c"));
    mnDelAll->setVisible(w || has("dx"));
    mnSetBookmark->setVisible(rw || has("b"));
    mnGotoBookmark->setVisible(rw || has("b"));
    mnImport->setVisible(w || has("i"));
    // Reads back the flag set one line above, so paste goes with import; the two copy entries
    // follow export in the same way and must stay below it.
    mnPaste->setVisible(mnImport->isVisible());
    mnExport->setVisible(rw || has("e"));
    mnExportExcel->setVisible(rw || has("ex"));
    mnCopy->setVisible(mnExport->isVisible());
    mnCopyAll->setVisible(mnExport->isVisible());
    mnBackup->setVisible(all || has("br"));
    mnRestore->setVisible(all || has("br"));
    mnPrint->setVisible(rw || has("pr"));
    mnReorg->setVisible(has("reorg"));
    // The items with "-" come last, so that "w,-dx" is "w" without one.
    if (has("-dup"))
        mnDup->setVisible(false);
    if (has("-s"))
        mnSetValues->setVisible(false);
    if (has("-ch"))
        mnChgValues->setVisible(false);
    if (has("-dx"))
        mnDelAll->setVisible(false);
    if (has("-b")) {
        mnSetBookmark->setVisible(false);
        mnGotoBookmark->setVisible(false);
    }
    if (has("-i")) {
        mnImport->setVisible(false);
        mnPaste->setVisible(false);
    }
    // Export Excel has its own code and stays: "r,-e" leaves the bookmarks, Export Excel and
    // print.
    if (has("-e")) {
        mnExport->setVisible(false);
        mnCopy->setVisible(false);
        mnCopyAll->setVisible(false);
    }
    if (has("-ex"))
        mnExportExcel->setVisible(false);
    if (has("-br")) {
        mnBackup->setVisible(false);
        mnRestore->setVisible(false);
    }
    if (has("-pr"))
        mnPrint->setVisible(false);
    if (has("-reorg"))
        mnReorg->setVisible(false);
}

void TDBNavi::ReadOnly(bool flag)
{
    // Export and print are hidden too in read-only mode, although they change nothing; the setTool
    // call below brings them back when the tool button is shown.
    for (QAction* a : {separator, btAdd, btDelete, btCancel, btPost, mnImport, mnExport, mnPrint})
        a->setVisible(!flag);
    // This replaces whatever an earlier setTool chose, so a special menu has to be set after
    // ReadOnly or after an init with r or w.
    if (btTool->isVisible())
        setTool(flag ? "r" : "w");
    // Needed when the tool button is hidden and setTool was skipped; otherwise "r" has already
    // hidden both.
    if (flag) {
        mnDelAll->setVisible(false);
        mnReorg->setVisible(false);
    }
}

void TDBNavi::exec(data::TDataSet* ds)
{
    dbx.SetDataSet(ds);
    // Empty codes keep the configuration made so far, so a navigator can be bound to another
    // dataset without being set up again.
    init("");
    updateCounter();
}

void TDBNavi::exec(data::TDataSource* source)
{
    exec(source, "");
}

void TDBNavi::exec(data::TDataSource* source, const std::string&)
{
    // Takes the source's dataset at this moment and does not link to the source itself. A null
    // source keeps the old binding, and the counter is still brought up to date.
    if (source) {
        try {
            dbx.SetDataSet(source->DataSet());
        } catch (const rtl::Exception&) {
            // a source that cannot be shown here leaves the old dataset
        }
    }
    init("");
    updateCounter();
}

int TDBNavi::LoadFromFile(const std::string& fileName)
{
    return importFile(dataSet(), fileName);
}

int TDBNavi::SaveToFile(const std::string& fileName, const std::string&, const std::string&)
{
    // The last argument is the separator; neither of the two unnamed parameters reaches the
    // export.
    return exportFile(dataSet(), fileName, "", 0, "\t");
}

// --- the counter and the record prompt ----------------------------------------------------

std::string TDBNavi::counterCaption() const
{
    data::TDataSet* ds = dataSet();
    if (!ds || !ds->Active())
        return " 0/0";
    // Both start at 0 and are read in turn, so if only the count fails the caption still shows the
    // record number, as in " 3/0". Negative values are shown as 0.
    int recNo = 0, count = 0;
    try {
        recNo = std::max(0, ds->RecNo());
        count = std::max(0, ds->RecordCount());
    } catch (const std::exception&) {
    }
    return " " + std::to_string(recNo) + "/" + std::to_string(count);
}

void TDBNavi::updateCounter()
{
    lRec->setText(ui::qs(counterCaption()));
}

void TDBNavi::recordPrompt()
{
    data::TDataSet* ds = dataSet();
    std::string answer;
    if (!messageService().inputQuery(applicationTitle(), "Go to Record No:", answer))
        return;
    if (!ds || !ds->Active())
        return;
    // Upper-cased so that "s" and "p" work like "S" and "P"; other text is taken as a number.
    answer = rtl::AnsiUpperCase(answer);
    try {
        if (answer == "S") {
            setBookmark();
        } else if (answer == "P") {
            gotoBookmark();
        } else {
            int n = textToInt(answer);
            // A number beyond the end goes to the last record: 999 with 20 records gives 20. With
            // no records the minimum is 0 or less, and the test below then skips the move.
            n = std::min(n, ds->RecordCount());
            if (n > 0)
                ds->SetRecNo(n);
        }
    } catch (const std::exception&) {
        // record numbers and bookmarks fail quietly
    }
}

void TDBNavi::setBookmark()
{
    // There is one bookmark per navigator, and setting it again overwrites the old one.
    if (open())
        Bookmark = dataSet()->GetBookmark();
}

void TDBNavi::gotoBookmark()
{
    // ds may be null here; open() comes first in the condition, so the pointer is not used in that
    // case.
    data::TDataSet* ds = dataSet();
    // A bookmark of a dataset that was closed and opened again may name a
    // record that is gone: it is checked before it is used.
    if (!open() || Bookmark.empty() || !ds->BookmarkValid(Bookmark))
        return;
    try {
        ds->GotoBookmark(Bookmark);
    } catch (const std::exception&) {
    }
}

// --- the buttons ---------------------------------------------------------------------------

bool TDBNavi::open() const
{
    return dataSet() && dataSet()->Active();
}

std::string TDBNavi::importList() const
{
    // With ExportFelder "Name,Ort" and no ImportFelder, import, paste and the value dialogs offer
    // Name and Ort; with both empty the list stays empty, which means all fields.
    return ImportFelder.empty() ? ExportFelder : ImportFelder;
}

void TDBNavi::reapplyFilter()
{
    // Without a fixed filter this does nothing, so after clearFilter the dataset then stays
    // unfiltered.
    if (!Filter.empty() && dataSet())
        addFilter(dataSet(), Filter);
}

void TDBNavi::search()
{
    if (dataSet())
        tableTool().Search(dataSet(), ExportFelder, "");
}

void TDBNavi::filter()
{
    // Only a true result leads to the fixed filter being put back; otherwise the dataset's filter
    // is left as the tool left it.
    if (dataSet() && tableTool().Filter(dataSet(), ExportFelder, true))
        reapplyFilter();
}

void TDBNavi::clearFilter()
{
    data::TDataSet* ds = dataSet();
    if (!ds)
        return;
    // Filtering goes off before the fixed filter is put back, since the reverse order would switch
    // that one off as well. An error is kept in lastError without a message, and the fixed filter
    // is still applied.
    try {
        ds->SetFilteredProp(false);
    } catch (const rtl::Exception& e) {
        lastError = e.Message();
    }
    reapplyFilter();
}

void TDBNavi::refresh()
{
    dbCmd(dataSet(), "refreshx");
}

void TDBNavi::add()
{
    // A handler in onAdd that wants the normal insert must call addRecord; calling add from it
    // would come back here without end.
    if (onAdd)
        onAdd();
    else
        addRecord();
}

void TDBNavi::addRecord()
{
    dbCmd(dataSet(), "new", true);
}

void TDBNavi::deleteRecord()
{
    dbCmd(dataSet(), "del", true);
}

void TDBNavi::cancel()
{
    dbCmd(dataSet(), "cancel");
}

void TDBNavi::post()
{
    dbCmd(dataSet(), "post", true);
}

// --- the tool menu -------------------------------------------------------------------------

void TDBNavi::duplicate()
{
    if (open())
        dupRecord(dataSet());
}

void TDBNavi::setValues()
{
    if (open())
        tableTool().setValue(dataSet(), importList());
}

void TDBNavi::replaceValues()
{
    if (open())
        tableTool().chgValue(dataSet(), importList());
}

void TDBNavi::deleteAll()
{
    if (!open())
        return;
    // With a filter on, only the records that pass it are deleted, which is why the question
    // mentions it.
    if (askYes("!!! " + getMsg(4114, "Alle (gefilterte) Datens\xC3\xA4tze l\xC3\xB6schen") + "? !!!"))
        delAll(dataSet(), true);
}

void TDBNavi::exportRecords()
{
    if (open())
        tableTool().DBExport(dataSet(), ExportFelder);
}

void TDBNavi::exportExcel()
{
    if (!open())
        return;
    std::string fields;
    if (!tableTool().selField(getFieldList(dataSet(), ExportFelder), fields))
        return;
    // A failed export ends in a message box here instead of an exception passing out through the
    // Qt signal.
    try {
        tableTool().ExportToExcel(dataSet(), fields);
    } catch (const rtl::Exception& e) {
        msgErr(e.Message());
    }
}

void TDBNavi::importRecords()
{
    if (open())
        tableTool().DBImport(dataSet(), importList());
}

void TDBNavi::copyRecords(bool all)
{
    if (!open())
        return;
    std::string fields;
    if (!tableTool().selField(getFieldList(dataSet(), ExportFelder), fields))
        return;
    rtl::TStringList lines;
    // The last argument limits the number of records: 0 means no limit, 1 takes just the current
    // one. n counts records without the heading, so one copied record gives two lines and "Copy:
    // 1".
    const int n = exportText(dataSet(), lines, fields, true, all ? 0 : 1);
    std::string text;
    for (int i = 0; i < lines.Count(); ++i)
        text += lines[i] + "\r\n";
    QGuiApplication::clipboard()->setText(ui::qs(text));
    msg("Copy: " + std::to_string(n));
}

void TDBNavi::pasteRecords()
{
    if (!open())
        return;
    rtl::TStringList lTemp;
    lTemp.SetText(ui::ss(QGuiApplication::clipboard()->text()));
    // lTemp[0] is read below as the heading line, so an empty clipboard has to stop here.
    if (lTemp.Count() == 0)
        return;
    std::string mapping;
    // The headings of the first line are matched to the fields of importList; the result, such as
    // "Name->Name", tells importText which column goes into which field.
    if (!tableTool().selFields(lTemp[0], dataSet(), getFieldList(dataSet(), importList()), mapping))
        return;
    // The error list is shared with other imports, so it is emptied right before the run; the
    // report below then shows errors of this paste only.
    errorList().Clear();
    const int n = importText(lTemp, dataSet(), mapping, true);
    msg("Import: " + std::to_string(n));
    if (errorList().Count() > 0)
        tableTool().Dok(errorList());
}

void TDBNavi::backup()
{
    if (!open())
        return;
    try {
        dataSet()->SetFilteredProp(false);  // stays off, as the backup holds every record
    } catch (const rtl::Exception& e) {
        lastError = e.Message();
    }
    FileDialog d;
    d.kind = FileDialog::Save;
    d.DefaultExt = "cds";
    d.Filter = kBackupFilter;
    d.OverwritePrompt = true;
    // A cancelled dialog gives false, and no file is written.
    if (messageService().execFileDialog(d))
        dbBackup(dataSet(), nullptr, d.FileName, true);
}

void TDBNavi::restore()
{
    if (!open())
        return;
    FileDialog d;
    d.kind = FileDialog::Open;
    d.DefaultExt = "cds";
    d.Filter = kBackupFilter;
    d.FileMustExist = true;
    if (!messageService().execFileDialog(d))
        return;
    errorList().Clear();
    const int n = dbRestore(d.FileName, dataSet());
    // A negative result gets no count message, while 0 is reported as "0 erstellt". The error list
    // is shown in either case if it holds anything.
    if (n >= 0)
        msg(std::to_string(n) + " erstellt");
    if (errorList().Count() > 0)
        tableTool().Dok(errorList());
}

void TDBNavi::print()
{
    if (open())
        tableTool().Dok(dataSet(), "l", ExportFelder);
}

}  // namespace toolkit
