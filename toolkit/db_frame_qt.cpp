/*
 * Builds the grid frame out of a navigator bar, a grid and a memo panel, and turns clicks and menu
 * choices into calls on the table tool and the navigator. The grid reads through the navigator's
 * data source, so binding another dataset means changing that one source, after which exec
 * rebuilds the columns. LoadPos feeds stored lists back through exec and setWidth, in that order.
 * The menu handlers take their field from the global selectedField, which frames share, so
 * preparePopup or cellDoubleClick has to set it first. Handlers that change a filter finish with
 * the navigator's reapplyFilter.
 */
#include "toolkit/db_frame_qt.h"

#include "platform/db/dataset.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/input.h"
#include "platform/ui/qt_text.h"
#include "toolkit/convert.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_filters.h"
#include "toolkit/db_navi_qt.h"
#include "toolkit/desktop_qt.h"
#include "toolkit/settings.h"
#include "toolkit/table_tool.h"
#include "toolkit/text.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <vector>

namespace toolkit {

SelectedField selectedField;
// Because 0 means no bands, pure black cannot serve as a band colour.
TColor gridBandColor = 0;

namespace {

// The cap in pixels that exec and setWidth apply; a width set directly on the grid may exceed it
// until the next exec that rebuilds the columns.
constexpr int kMaxColumnWidth = 400;
const char* const kGridKey = "#t\\Grid";

// Empty items inside the text are kept, so "50,,60" gives three items and the third still belongs
// to the third column. An empty text gives no items rather than one empty one. The separator must
// not be empty, because start would then never advance.
std::vector<std::string> splitList(const std::string& text, const std::string& sep)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + sep.size();
    }
    return items;
}

std::string joinList(const std::vector<std::string>& items, const std::string& sep = ",")
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += sep;
        out += items[i];
    }
    return out;
}

// Field names match regardless of case, so a stored "plz" finds the column PLZ.
bool sameName(const std::string& a, const std::string& b)
{
    return rtl::AnsiCompareText(a, b) == 0;
}

}  // namespace

// --- SelectedField ------------------------------------------------------------------------

SelectedField::~SelectedField()
{
    BeginDestroy();
    // The selection is released here, while the base class part that RemoveFreeNotification needs
    // still exists.
    clear();
}

void SelectedField::set(data::TField* field)
{
    // Clearing first takes back the notification from the previous dataset before its pointer is
    // overwritten. It also means that a null field, or one without a dataset, leaves nothing
    // selected.
    clear();
    if (!field || !field->DataSet())
        return;
    FDataSet = field->DataSet();
    FFieldName = field->FieldName();
    // Asks to be told when the dataset is freed; Notification then drops the pointer.
    FreeNotification(FDataSet);
}

void SelectedField::clear()
{
    if (FDataSet)
        RemoveFreeNotification(FDataSet);
    FDataSet = nullptr;
    FFieldName.clear();
}

data::TField* SelectedField::field() const
{
    // A closed dataset gives nullptr, but the name is kept, so the selection works again once the
    // dataset is reopened.
    if (!FDataSet || FFieldName.empty() || !FDataSet->Active())
        return nullptr;
    return FDataSet->FindField(FFieldName);
}

void SelectedField::Notification(data::TComponent* component, data::TOperation operation)
{
    data::TComponent::Notification(component, operation);
    // The members are reset directly instead of through clear(), which would call
    // RemoveFreeNotification with a component that is already going away.
    if (operation == data::opRemove && component == FDataSet) {
        FDataSet = nullptr;
        FFieldName.clear();
    }
}

// --- TDBFrame -------------------------------------------------------------------------------

TDBFrame::TDBFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DBFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The widgets get Qt parents, which own and delete them; the destructor therefore deletes
    // nothing itself.
    DBNavi = new TDBNavi(this);
    Title = new QLabel(this);
    Title->setVisible(false);
    Title->setContentsMargins(4, 2, 4, 2);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    DBGrid = new ui::DbGrid(Splitter1);
    MemoPanel = new QWidget(Splitter1);
    auto* memoLayout = new QHBoxLayout(MemoPanel);
    memoLayout->setContentsMargins(0, 0, 0, 0);
    DBMemo = new ui::DbMemo(MemoPanel);
    DBMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoPanelEnd = new QPushButton(QStringLiteral("Memo schliessen"), MemoPanel);
    MemoPanelEnd->setVisible(false);
    MemoPanelc = new QPushButton(QStringLiteral("<"), MemoPanel);
    MemoPanelc->setFixedWidth(24);
    memoLayout->addWidget(DBMemo, 1);
    memoLayout->addWidget(MemoPanelEnd);
    memoLayout->addWidget(MemoPanelc, 0, Qt::AlignTop);
    MemoPanel->setVisible(false);
    layout->addWidget(DBNavi);
    layout->addWidget(Title);
    layout->addWidget(Splitter1, 1);
    connect(MemoPanelEnd, &QPushButton::clicked, this, [this] { CloseMemo(); });
    connect(MemoPanelc, &QPushButton::clicked, this, [this] { CloseMemo(); });

    // The grid is tied to the navigator's data source once; the exec overloads later swap the
    // dataset behind it.
    DBGrid->setDataSource(&DBNavi->dbx);
    DBNavi->onAdd = [this] { addRecord(); };
    connect(DBGrid, &ui::DbGrid::titleClicked, this, [this](int column) { titleClick(column); });
    // Marks that a column was just moved. titleClick sees the mark, ignores that one click and
    // resets it.
    connect(DBGrid, &ui::DbGrid::columnMoved, this, [this](int, int) { DBGrid->tag = 1; });
    connect(DBGrid, &ui::DbGrid::cellDoubleClicked, this, [this](int column) { cellDoubleClick(column); });
    connect(DBGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { popupAt(pos); });
    // The band is filled before draw(), so that the cell's content ends up on top of it. Record
    // numbers start at 1, so records 1, 3 and 5 are banded. The colour is read at each paint, and
    // a changed gridBandColor shows with the next repaint.
    DBGrid->setDrawCellHook([](QPainter* painter, const QStyleOptionViewItem& option, int, int recNo, bool selected,
                               bool focused, const std::function<void()>& draw) {
        if (gridBandColor != 0 && recNo % 2 == 1 && !selected && !focused)
            painter->fillRect(option.rect, toQColor(gridBandColor));
        draw();
    });

    mPop = new QMenu(this);
    mnSetBookmark = mPop->addAction(QStringLiteral("Set Bookmark"));
    mnGotoBookmark = mPop->addAction(QStringLiteral("Goto Bookmark"));
    mnCopy = mPop->addAction(QStringLiteral("Kopieren"));
    mnPaste = mPop->addAction(ui::qs("Einf\xC3\xBCgen"));
    // A submenu is shown or hidden through its menuAction(), which is what preparePopup switches.
    mnFilter = mPop->addMenu(QStringLiteral("Filter"));
    mnFilterSet = mnFilter->addAction(QStringLiteral("setzen..."));
    mnFilterByValue = mnFilter->addAction(QStringLiteral("nach Wert"));
    mnFilterWithoutValue = mnFilter->addAction(QStringLiteral("ohne Wert"));
    mnFilterClear = mnFilter->addAction(QStringLiteral("aufheben"));
    mnMemo = mPop->addAction(QStringLiteral("Memo..."));
    mnImage = mPop->addAction(QStringLiteral("Bild..."));
    mnBlob = mPop->addAction(QStringLiteral("Blob..."));
    connect(mnSetBookmark, &QAction::triggered, this, [this] { DBNavi->setBookmark(); });
    connect(mnGotoBookmark, &QAction::triggered, this, [this] { DBNavi->gotoBookmark(); });
    connect(mnCopy, &QAction::triggered, this, [this] { copyValue(); });
    connect(mnPaste, &QAction::triggered, this, [this] { pasteText(); });
    connect(mnFilterSet, &QAction::triggered, this, [this] { filterSet(); });
    connect(mnFilterByValue, &QAction::triggered, this, [this] { filterByValue(false); });
    connect(mnFilterWithoutValue, &QAction::triggered, this, [this] { filterByValue(true); });
    connect(mnFilterClear, &QAction::triggered, this, [this] { filterClear(); });
    connect(mnMemo, &QAction::triggered, this, [this] { openMemo(); });
    connect(mnImage, &QAction::triggered, this, [this] { openImage(); });
    connect(mnBlob, &QAction::triggered, this, [this] { openBlob(); });
}

TDBFrame::~TDBFrame()
{
    // The data source is a member of DBNavi, and Qt deletes the child widgets after this body.
    // Both controls are detached while the source still exists, so neither is left pointing at a
    // destroyed one.
    DBGrid->setDataSource(nullptr);
    DBMemo->setDataSource(nullptr);
}

data::TDataSet* TDBFrame::dataSet() const
{
    return DBNavi->dataSet();
}

// --- binding and columns --------------------------------------------------------------------

void TDBFrame::exec(const std::string& fieldList)
{
    CloseMemo();
    // Taken from the grid at this moment: with row selection popupAt opens no menu. A later
    // ReadOnly changes the grid's row selection but not this flag, which follows at the next exec.
    FAutoPopup = !DBGrid->rowSelect();
    selectedField.clear();
    // "#" returns before the columns are cleared, so their widths are not capped either.
    if (fieldList == "#")
        return;
    // A lone "*" becomes the empty list, and clearColumns then leaves the grid with its default
    // columns. A longer list such as "*,-Notiz" goes through getFields instead.
    const std::string list = fieldList == "*" ? std::string() : fieldList;
    DBGrid->clearColumns();
    if (!list.empty()) {
        rtl::TStringList items;
        getFields(dataSet(), items, list);
        for (int i = 0; i < items.Count(); ++i) {
            std::string item = items[i];
            std::string title;
            // An item may carry a title after "->". For "Name->Kunde" the arrow is at 4, so the
            // title is the text from 6 on, "Kunde", and the field is the first 4 characters,
            // "Name". The title has to be taken before item is cut.
            if (const size_t arrow = item.find("->"); arrow != std::string::npos) {
                title = item.substr(arrow + 2);
                item = item.substr(0, arrow);
            }
            const int c = DBGrid->addColumn(item);
            if (!title.empty())
                DBGrid->setColumnTitle(c, title);
        }
    }
    setMaxWidth(kMaxColumnWidth);
}

void TDBFrame::exec(data::TDataSource* source, const std::string& fieldList)
{
    // The memo is unbound before the dataset changes. The second CloseMemo, in exec(fieldList),
    // then finds the panel hidden and returns at once.
    CloseMemo();
    if (source) {
        try {
            DBNavi->dbx.SetDataSet(source->DataSet());
        } catch (const rtl::Exception&) {
            // a source that cannot be shown here leaves the old dataset
        }
    }
    exec(fieldList);
}

void TDBFrame::exec(data::TDataSet* ds, const std::string& fieldList)
{
    CloseMemo();
    // A null dataset is passed on to the navigator's source, whereas the overload above skips the
    // binding for a null source. After an exception the field list is still applied, to whatever
    // dataset dataSet() then returns.
    try {
        DBNavi->dbx.SetDataSet(ds);
    } catch (const rtl::Exception&) {
    }
    exec(fieldList);
}

void TDBFrame::setTitle(const std::string& text)
{
    Title->setText(ui::qs(text));
    Title->setVisible(true);
}

void TDBFrame::setMaxWidth(int width)
{
    // Wide columns are narrowed; narrower ones are never stretched to the limit.
    for (int c = 0; c < DBGrid->columnCount(); ++c)
        if (DBGrid->columnWidthPx(c) > width)
            DBGrid->setColumnWidthPx(c, width);
}

void TDBFrame::setWidth(const std::string& widthList)
{
    const std::vector<std::string> widths = splitList(widthList, getSep(widthList));
    // The shorter side decides: surplus widths are ignored, and columns beyond the list keep their
    // width.
    const int n = std::min(static_cast<int>(widths.size()), DBGrid->columnCount());
    for (int c = 0; c < n; ++c) {
        int w = textToInt(rtl::Trim(widths[static_cast<size_t>(c)]));
        // Zero or less works as a placeholder: "-5,70" leaves the first column alone and sets the
        // second to 70.
        if (w <= 0)
            continue;
        DBGrid->setColumnWidthPx(c, std::min(w, kMaxColumnWidth));
    }
}

// For the frame fAdresse, kind "P" and suffix "X" give "fAdresse_P_X"; without a suffix it is
// "fAdresse_P". The object name must be set before a layout is saved or loaded, since frames that
// keep the constructor's "DBFrame" would share one layout.
std::string TDBFrame::settingName(const char* kind, const std::string& suffix) const
{
    std::string name = ui::ss(objectName()) + "_" + kind;
    if (!suffix.empty())
        name += "_" + suffix;
    return name;
}

void TDBFrame::SavePos(const std::string& suffix)
{
    data::TDataSet* ds = dataSet();
    // Leaving early keeps a closed dataset or an empty grid from replacing the stored layout with
    // an empty one.
    if (!ds || !ds->Active() || DBGrid->columnCount() == 0)
        return;
    // The two lists run in parallel: the width at position i belongs to the name at position i.
    // LoadPos relies on that.
    std::vector<std::string> names, widths;
    for (int c = 0; c < DBGrid->columnCount(); ++c) {
        names.push_back(DBGrid->columnFieldName(c));
        widths.push_back(std::to_string(DBGrid->columnWidthPx(c)));
    }
    // The store writes only values that changed.
    writeSetting(kGridKey, settingName("F", suffix), joinList(names));
    writeSetting(kGridKey, settingName("P", suffix), joinList(widths));
}

void TDBFrame::LoadPos(const std::string& suffix)
{
    std::string fields = readSetting(kGridKey, settingName("F", suffix));
    std::string widths = readSetting(kGridKey, settingName("P", suffix));
    // Only the layout without a suffix is matched against the current columns; one with a suffix
    // is applied as stored.
    if (suffix.empty()) {
        std::vector<std::string> current;
        for (int c = 0; c < DBGrid->columnCount(); ++c)
            current.push_back(DBGrid->columnFieldName(c));
        if (!current.empty()) {
            // A stored field that is no current column goes together with
            // its width (item by item, so the other widths keep their
            // places); current columns the stored list lacks are appended
            // without a width.
            std::vector<std::string> f = splitList(fields, ","), p = splitList(widths, ",");
            // Runs from the end so that an erase does not shift items still to be visited. With
            // the columns AdrNr, Name and PLZ, the stored "Name,Ort" and "120,80" lose Ort and 80
            // at index 1, leaving "Name" and "120".
            for (size_t i = f.size(); i-- > 0;) {
                const bool known = std::any_of(current.begin(), current.end(),
                                               [&](const std::string& c) { return sameName(c, f[i]); });
                if (!known || f[i].empty()) {
                    f.erase(f.begin() + static_cast<std::ptrdiff_t>(i));
                    // The width list may be shorter than the field list.
                    if (i < p.size())
                        p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            // Appended names get no entry in p; setWidth stops at the end of its list and leaves
            // those columns alone.
            for (const std::string& c : current)
                if (std::none_of(f.begin(), f.end(), [&](const std::string& s) { return sameName(s, c); }))
                    f.push_back(c);
            if (p.size() > f.size())
                p.resize(f.size());
            fields = joinList(f);
            widths = joinList(p);
        }
    }
    // An empty list must not reach exec, where it would mean all fields.
    if (!fields.empty())
        exec(fields);
    // Widths come after exec, which rebuilds the columns and would discard them.
    if (!widths.empty())
        setWidth(widths);
}

void TDBFrame::ReadOnly(bool flag)
{
    DBNavi->ReadOnly(flag);
    DBMemo->setReadOnly(flag);
    // Row selection also makes preparePopup hide the editing entries and addRecord move the focus
    // away.
    DBGrid->setRowSelect(flag);
    if (!flag)
        DBGrid->setEditingAllowed(true);
}

void TDBFrame::CloseMemo()
{
    // isVisibleTo ignores whether the frame itself is on screen, so an open memo is also closed in
    // a frame that is not shown.
    if (!MemoPanel->isVisibleTo(this))
        return;
    MemoPanel->setVisible(false);
    DBMemo->setDataField("");
    DBMemo->setDataSource(nullptr);
}

// --- title click, double click ----------------------------------------------------------------

void TDBFrame::titleClick(int column)
{
    // Clears the mark after one click, so the next click on a title works normally.
    if (DBGrid->tag == 1) {
        // The click that ends a column drag.
        DBGrid->tag = 0;
        return;
    }
    data::TDataSet* ds = dataSet();
    if (!ds)
        return;
    const std::string field = DBGrid->columnFieldName(column);
    // The filter button decides which page opens. After the filter page, the filter is reapplied
    // only if SearchFilter returned true.
    if (DBNavi->btFilter->isVisible()) {
        if (tableTool().SearchFilter(ds, DBNavi->ExportFelder, field))
            DBNavi->reapplyFilter();
    } else {
        tableTool().Search(ds, DBNavi->ExportFelder, field);
    }
}

namespace {

enum class BlobPage { None, Memo, Image, Blob };

BlobPage pageOf(const data::TField* f)
{
    // Null maps to None, so cellDoubleClick can switch on the result without touching a missing
    // field.
    if (!f)
        return BlobPage::None;
    // Memo and graphic types are picked out first, because IsBlob in the default branch is true
    // for memos too and would send them to the general page.
    switch (f->DataType()) {
    case data::ftMemo:
    case data::ftWideMemo:
    case data::ftFmtMemo:
        return BlobPage::Memo;
    case data::ftGraphic:
        return BlobPage::Image;
    default:
        return f->IsBlob() ? BlobPage::Blob : BlobPage::None;
    }
}

}  // namespace

void TDBFrame::cellDoubleClick(int column)
{
    data::TDataSet* ds = dataSet();
    data::TField* f = ds && ds->Active() ? ds->FindField(DBGrid->columnFieldName(column)) : nullptr;
    // Done for plain fields as well, although they open no page; a null f clears the selection.
    selectedField.set(f);
    switch (pageOf(f)) {
    case BlobPage::Memo:
        tableTool().Memo(ds, f->FieldName(), false);
        break;
    case BlobPage::Image:
        tableTool().Image(ds, f->FieldName(), "");
        break;
    case BlobPage::Blob:
        tableTool().Blob(ds, f->FieldName(), "");
        break;
    case BlobPage::None:
        break;
    }
}

// --- the context menu -------------------------------------------------------------------------

void TDBFrame::preparePopup()
{
    // The chosen cell's field, held by name (see SelectedField).
    selectedField.set(DBGrid->selectedField());
    // Row selection leaves no single cell to act on, so the cell entries go. The bookmark and memo
    // entries stay.
    if (DBGrid->rowSelect()) {
        for (QAction* a : {mnCopy, mnPaste, mnFilter->menuAction(), mnImage, mnBlob})
            a->setVisible(false);
        return;
    }
    mnCopy->setVisible(true);
    // Pasting needs a record that can be saved, which the visible post button stands for.
    mnPaste->setVisible(DBNavi->btPost->isVisible());
    if (data::TField* f = selectedField.field()) {
        mnFilter->menuAction()->setVisible(DBNavi->btFilter->isVisible() && !f->IsBlob());
        // Image and Blob are offered for any BLOB kind, memos included; the double click instead
        // picks one page by type.
        mnImage->setVisible(f->IsBlob());
        mnBlob->setVisible(f->IsBlob());
    }
}

void TDBFrame::popupAt(const QPoint& gridPos)
{
    if (!FAutoPopup)
        return;
    // Has to run before the menu opens, since it sets both the entries and the field they act on.
    // popup() returns at once, so the handlers run later and look the field up again.
    preparePopup();
    mPop->popup(DBGrid->viewport()->mapToGlobal(gridPos));
}

void TDBFrame::copyValue()
{
    if (data::TField* f = selectedField.field())
        QGuiApplication::clipboard()->setText(ui::qs(f->Text()));
}

void TDBFrame::pasteText()
{
    // Typed into the grid as the user would type it.
    toolkit::sendChars(DBGrid, ui::ss(QGuiApplication::clipboard()->text()));
}

void TDBFrame::filterSet()
{
    data::TField* f = selectedField.field();
    // A false result leaves the navigator's filter untouched.
    if (f && tableTool().FieldFilter(f->DataSet(), DBNavi->ExportFelder, f->FieldName()))
        DBNavi->reapplyFilter();
}

void TDBFrame::filterByValue(bool without)
{
    // For "O'Brien" the condition is "=O'Brien" or "<>O'Brien", which end up as [Name] like
    // 'O''Brien%' and [Name] <> 'O''Brien'. So "with" matches a prefix, "without" the whole value.
    data::TField* f = selectedField.field();
    if (!f)
        return;
    // askFilter quotes the value and writes numbers in the filter's own
    // form; "=" on a text is a prefix match ("Meier" finds "Meierhofer"),
    // as the user knows it from the filter page.
    askFilter(f->DataSet(), f->FieldName(), (without ? "<>" : "=") + f->Text());
    DBNavi->reapplyFilter();
}

void TDBFrame::filterClear()
{
    data::TDataSet* ds = dataSet();
    if (!ds)
        return;
    try {
        ds->SetFilter("");
    } catch (const rtl::Exception&) {
    }
    // Brings back the navigator's own fixed filter: with "AdrNr > 10" set there, clearing ends at
    // that filter and not at an empty one.
    DBNavi->reapplyFilter();
}

void TDBFrame::openMemo()
{
    // The menu opens the page that was chosen, whatever the field's type; without a field nothing
    // happens.
    if (data::TField* f = selectedField.field())
        tableTool().Memo(f->DataSet(), f->FieldName(), false);
}

void TDBFrame::openImage()
{
    if (data::TField* f = selectedField.field())
        tableTool().Image(f->DataSet(), f->FieldName(), "");
}

void TDBFrame::openBlob()
{
    if (data::TField* f = selectedField.field())
        tableTool().Blob(f->DataSet(), f->FieldName(), "");
}

void TDBFrame::addRecord()
{
    data::TDataSet* ds = dataSet();
    // Checked before the focus is moved, so a closed dataset changes nothing at all.
    if (!ds || !ds->Active())
        return;
    // A row-select grid would keep the new record from being typed into:
    // the focus moves on first.
    if (DBGrid->hasFocus() && (DBGrid->readOnly() || DBGrid->rowSelect())) {
        toolkit::sendTab(this);
        // Lets pending events run, so that the focus change is dealt with before the insert
        // starts.
        ui::processMessages();
    }
    // The add button arrives here through onAdd; the navigator then does the actual insert.
    DBNavi->addRecord();
}

}  // namespace toolkit
