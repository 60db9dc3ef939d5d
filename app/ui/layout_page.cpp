/*
 * Builds the layout page with its internal and external report tabs and carries values between the
 * controls and the main form's PrintParams. btReadParamClick loads the parameters and then fills
 * the controls; btWriteParamClick goes the other way, so the keys used in both must agree. The
 * column fields are bound directly to the layout table, and LayoutListClick posts the edited
 * column before it moves to the selected one. FReading silences change handlers while code sets
 * the controls, and FListRow holds the list row last moved to. The external tab picks, edits and
 * restores a report file and reloads it into FStore when that is set.
 */
#include "app/ui/layout_page.h"

#include "app/data_module.h"
#include "app/print_params.h"
#include "app/report_store.h"
#include "app/ui/main_window.h"
#include "app/ui/page_controls.h"
#include "platform/report/designer.h"
#include "platform/ui/data_controls.h"
#include "toolkit/convert.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/desktop_qt.h"
#include "toolkit/message_service.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace app {

namespace {

// A caption in UTF-8 with its color. The lowest byte is red and the third one blue, so 0x0000FF is
// "Rot" and 0xFF0000 is "Blau".
struct NamedColor {
    const char* name;
    unsigned color;
};

const NamedColor BasicColors[] = {
    {"Schwarz", 0x000000}, {"Dunkelrot", 0x000080}, {"Gr\xC3\xBCn", 0x008000},     {"Oliv", 0x008080},
    {"Marine", 0x800000},  {"Violett", 0x800080},   {"Petrol", 0x808000},          {"Grau", 0x808080},
    {"Silber", 0xC0C0C0},  {"Rot", 0x0000FF},       {"Hellgr\xC3\xBCn", 0x00FF00}, {"Gelb", 0x00FFFF},
    {"Blau", 0xFF0000},    {"Magenta", 0xFF00FF},   {"T\xC3\xBCrkis", 0xFFFF00},   {"Wei\xC3\x9F", 0xFFFFFF},
};

// Converts through toQColor, as the stored byte order is not the one QColor takes as a plain
// number.
QIcon swatch(unsigned color)
{
    QPixmap p(16, 12);
    p.fill(toolkit::toQColor(color));
    return QIcon(p);
}

// The spin edits in the order they are stored.
const char* const SpinKeys[] = {"AdrPosX", "AdrPosY", "OrtPosX",  "OrtPosY",  "AbsPosX",  "AbsPosY",
                                "AbsPosL", "AbsPosH", "LogoPosX", "LogoPosY", "LogoPosL", "LogoPosH"};

// The file a stored name means here ("\" as separator, letter case as the
// folder has it); "" when there is none.
std::string existingFile(const std::string& name)
{
    // An empty name must not reach the search, since it stands for no report at all.
    if (name.empty())
        return std::string();
    const std::string found = findFileIgnoringCase(toolkit::toNativePath(name));
    // The isFile test also turns down a folder that has the name.
    return !found.empty() && QFileInfo(QString::fromStdString(found)).isFile() ? found : std::string();
}

}  // namespace

// --- ColorBox --------------------------------------------------------------------------

ColorBox::ColorBox(QWidget* parent) : QComboBox(parent)
{
    // The color goes along as item data; selected reads it back and select searches for it, so the
    // caption is free to change.
    for (const NamedColor& c : BasicColors)
        addItem(swatch(c.color), de(c.name), c.color);
}

// With no current entry the result is 0, the same value as "Schwarz".
unsigned ColorBox::selected() const
{
    return currentIndex() < 0 ? 0 : currentData().toUInt();
}

// Selects the entry with this color. A color outside the basic ones gets an entry of its own,
// captioned with six hex digits, so 0x00001F shows as "$00001F". That entry stays in the box and
// is found again the next time.
void ColorBox::select(unsigned color)
{
    int i = findData(color);
    if (i < 0) {
        addItem(swatch(color), QString("$%1").arg(color, 6, 16, QLatin1Char('0')).toUpper(), color);
        i = count() - 1;
    }
    setCurrentIndex(i);
}

// --- TLayoutPage ------------------------------------------------------------------------

TLayoutPage::TLayoutPage(TMainForm& main, DataModule& dm, QWidget* tab) : MainPage(main, dm, tab)
{
    setObjectName("LayoutPage");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    pReport = new QTabWidget(this);
    pReport->setObjectName("pReport");
    box->addWidget(pReport);

    // "Interner Report"
    auto* intern = new QWidget(pReport);
    auto* ig = new QGridLayout(intern);
    // Creates the spin edit for a parameter and files it in spins under its key. Reading and
    // writing use spins[key] for each name in SpinKeys without a check, so each of those names
    // needs an edit made here. The range also limits what is read: a stored 350 shows as 300 and
    // is written back as 300.
    auto spin = [this](QWidget* parent, const char* key) {
        auto* s = new QSpinBox(parent);
        s->setObjectName(QString("e") + key);
        s->setRange(0, 300);
        s->setSuffix(" mm");
        s->setMinimumWidth(80);
        s->setMaximumWidth(90);
        spins[key] = s;
        return s;
    };
    // Makes a titled box with one spin edit per caption and key. The hint goes below the last row,
    // in the column of the edits.
    auto group = [&](const char* title, std::initializer_list<std::pair<const char*, const char*>> rows,
                     const char* hint = nullptr) {
        auto* g = new QGroupBox(de(title), intern);
        auto* gl = new QGridLayout(g);
        for (auto [caption, key] : rows)
            addRow(gl, caption, {spin(g, key)});
        gl->setColumnStretch(2, 1);
        if (hint)
            gl->addWidget(new QLabel(de(hint), g), gl->rowCount(), 1);
        return g;
    };
    ig->addWidget(group("Kopfzeile (Absender)", {{"von Links", "AbsPosX"},
                                                 {"von Oben", "AbsPosY"},
                                                 {"L\xC3\xA4nge", "AbsPosL"},
                                                 {"H\xC3\xB6he", "AbsPosH"}}),
                  0, 0, 2, 1);
    ig->addWidget(group("Firmenlogo",
                        {{"von Links", "LogoPosX"},
                         {"von Oben", "LogoPosY"},
                         {"L\xC3\xA4nge", "LogoPosL"},
                         {"H\xC3\xB6he", "LogoPosH"}},
                        "0 = automatisch"),
                  2, 0, 2, 1);
    ig->addWidget(group("Adresse (Empf\xC3\xA4nger)", {{"von Links", "AdrPosX"}, {"von Oben", "AdrPosY"}}), 0, 1);
    ig->addWidget(group("Ort, Datum", {{"von Links", "OrtPosX"}, {"von Oben", "OrtPosY"}}), 1, 1);

    auto* seite2 = new QGroupBox(de("ab 2. Seite"), intern);
    seite2->setObjectName("gbSeite2");
    auto* sl = new QVBoxLayout(seite2);
    rgSeite2 = new QButtonGroup(seite2);
    rgSeite2->setObjectName("rgSeite2");
    // The button ids 0 and 1 are what ShowSeite2 stores, so the order of these captions is part of
    // the stored format.
    int id = 0;
    for (const char* caption : {"Kopfzeile komplett", "Adresse, Titel, Text ausblenden"}) {
        auto* r = new QRadioButton(de(caption), seite2);
        rgSeite2->addButton(r, id++);
        sl->addWidget(r);
    }
    rgSeite2->button(0)->setChecked(true);
    ig->addWidget(seite2, 2, 1);

    auto* fontBox = new QGroupBox(de("Schriftart"), intern);
    auto* fbl = new QVBoxLayout(fontBox);
    eFont = new QFontComboBox(fontBox);
    eFont->setObjectName("eFont");
    auto* sample = new QLabel("Abc", fontBox);
    lFont = new QLabel(fontBox);
    lFont->setObjectName("lFont");
    auto* fontLine = new QHBoxLayout;
    fontLine->addWidget(eFont, 1);
    fontLine->addWidget(sample);
    fbl->addLayout(fontLine);
    fbl->addWidget(lFont);
    connect(eFont, &QFontComboBox::currentFontChanged, this, [this, sample](const QFont& f) {
        QFont s = sample->font();
        s.setFamily(f.family());
        sample->setFont(s);
        // The sample changes with each signal, but while parameters are being read the font must
        // not be taken as the user's choice.
        if (!FReading)
            eFontSelect(f);
    });
    ig->addWidget(fontBox, 3, 1);

    // The position columns, bound to the layout table.
    auto* cols = new QGroupBox(de("Layout (Spalten)"), intern);
    cols->setObjectName("gbLayout");
    auto* cl = new QHBoxLayout(cols);
    LayoutList = new QListWidget(cols);
    LayoutList->setObjectName("LayoutList");
    // These texts are the keys by which LayoutListClick finds the row in the Name field, so they
    // are more than captions and must match the table.
    for (const char* name : {"Menge", "Einheit", "ArtNr", "Bezeichnung", "MwStC", "Preis", "Total"})
        LayoutList->addItem(name);
    LayoutList->setMaximumWidth(120);
    cl->addWidget(LayoutList);
    auto* colFields = new QGridLayout;
    // The bound controls keep this pointer, while params() asks the main form anew. Both work on
    // the same table as long as printParams() returns the same object.
    data::TDataSource* lay = &main.printParams().dbLayout;
    eLayName = dbEdit(cols, lay, "Name", "eLayName");
    // The name is the key used to locate the row, so it is shown but cannot be edited.
    eLayName->setReadOnly(true);
    eLayText = dbEdit(cols, lay, "Text", "eLayText");
    eLayPos = dbEdit(cols, lay, "Pos", "eLayPos");
    eLayLen = dbEdit(cols, lay, "Len", "eLayLen");
    addRow(colFields, "Name", {eLayName});
    addRow(colFields, "Text", {eLayText});
    addRow(colFields, "Position", {eLayPos});
    addRow(colFields, "L\xC3\xA4nge (0=auto.)", {eLayLen});
    cl->addLayout(colFields, 1);
    rgLayOrient = new ui::DbRadioGroup(cols);
    rgLayOrient->setObjectName("rgLayOrient");
    rgLayOrient->setTitle("Ausrichtung");
    // Captions and field values belong together by position, so "links" goes with 1 and "rechts"
    // with -1. Reordering one list means reordering the other.
    rgLayOrient->setItems({"links", "zentriert", "rechts"}, {"1", "0", "-1"});
    rgLayOrient->setDataSource(lay);
    rgLayOrient->setDataField("Orient");
    cl->addWidget(rgLayOrient);
    rgLayVis = new ui::DbRadioGroup(cols);
    rgLayVis->setObjectName("rgLayVis");
    rgLayVis->setTitle("Sichtbar");
    rgLayVis->setItems({"sichtbar", "unsichtbar", "automatisch"}, {"1", "-1", "0"});
    rgLayVis->setDataSource(lay);
    rgLayVis->setDataField("Vis");
    cl->addWidget(rgLayVis);
    connect(LayoutList, &QListWidget::currentRowChanged, this, [this](int row) {
        // Skips rows set by code during reading, and the row the table has already been moved to.
        if (FReading || row == FListRow)
            return;
        // The list has already moved on when this signal arrives, so a failed post has to put the
        // selection back. The blocker keeps that step from starting another post.
        if (!LayoutListClick()) {
            // The column being edited could not be stored: stay on it.
            QSignalBlocker block(LayoutList);
            LayoutList->setCurrentRow(FListRow);
        }
    });
    ig->addWidget(cols, 4, 0, 1, 2);

    auto* bottom = new QHBoxLayout;
    auto* colorLabel = new QLabel(de("Spaltentitel\nHintergrund-Farbe:"), intern);
    eTitleColorHg = new ColorBox(intern);
    eTitleColorHg->setObjectName("eTitleColorHg");
    Button5 = new QPushButton(de("Vorgabe laden"), intern);
    Button5->setObjectName("Button5");
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    bottom->addWidget(colorLabel);
    bottom->addWidget(eTitleColorHg);
    bottom->addStretch(1);
    bottom->addWidget(Button5);
    ig->addLayout(bottom, 5, 0, 1, 2);
    ig->setRowStretch(6, 1);
    pReport->addTab(intern, de("Interner Report"));

    // "Externer Report"
    auto* extern_ = new QWidget(pReport);
    auto* el = new QVBoxLayout(extern_);
    auto* file = new QGroupBox(de("Report Datei (*.fr3)"), extern_);
    auto* fl = new QHBoxLayout(file);
    eReport = new QLineEdit(file);
    eReport->setObjectName("eReport");
    Button6 = new QPushButton("...", file);
    Button6->setObjectName("Button6");
    Button6->setMaximumWidth(30);
    Button7 = new QPushButton(de("Bearbeiten"), file);
    Button7->setObjectName("Button7");
    Button9 = new QPushButton(de("Wiederherstellen"), file);
    Button9->setObjectName("Button9");
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    fl->addWidget(eReport, 1);
    fl->addWidget(Button6);
    fl->addWidget(Button7);
    fl->addWidget(Button9);
    el->addWidget(file);
    el->addStretch(1);
    pReport->addTab(extern_, de("Externer Report"));
    // Leaving the external sub-page stores the parameters.
    connect(pReport, &QTabWidget::currentChanged, this, [this](int now) {
        // Tab 1 is the external one, so with two tabs any other index means it was just left. The
        // connection is made after both tabs are added, so building the page stores nothing, and
        // FReading covers the tab change in btReadParamClick.
        if (!FReading && now != 1 && this->dm().store().connected())
            mainForm().writePrintParams();
    });

    // These three edits stay hidden on this page. They carry ZFeld1 to ZFeld3 from reading to
    // writing.
    for (int i = 0; i < 3; ++i) {
        eZFeld[i] = new QLineEdit(this);
        eZFeld[i]->setObjectName(QString("eZFeld%1").arg(i + 1));
        eZFeld[i]->hide();
    }
    LayoutList->setCurrentRow(0);
    showFont(printParamDefault("Font"));
}

TLayoutPage::~TLayoutPage() = default;

PrintParams& TLayoutPage::params() const
{
    return mainForm().printParams();
}

void TLayoutPage::showFont(const std::string& family)
{
    // What is stored is the family asked for: a font the system replaces
    // by another one keeps its name.
    FFontName = family;
    QFont f = lFont->font();
    f.setFamily(QString::fromStdString(family));
    lFont->setFont(f);
    lFont->setText(QString::fromStdString(family));
    // Without the blocker, a replacement font picked by the box would come back through
    // eFontSelect and overwrite FFontName with its own family.
    QSignalBlocker block(eFont);
    eFont->setCurrentFont(f);
}

// Loads the parameters from the aFirma table and shows them. FReading is on while the controls are
// set, so that neither the tab change writes half-read parameters nor the list selection posts a
// column. The layout table is moved at the end by a direct call.
void TLayoutPage::btReadParamClick()
{
    PrintParams& p = params();
    p.readFrom(dm().aFirma());
    FReading = true;
    // FRgNrDisp may be null, in which case the number display is left out of both reading and
    // writing.
    if (FRgNrDisp)
        FRgNrDisp->setText(QString::fromStdString(p.value("RgNrDisp")));
    eReport->setText(QString::fromStdString(p.value("Report")));
    // A stored tab number outside the existing tabs leaves the current tab as it is.
    const int page = p.intValue("P_Report");
    if (page >= 0 && page < pReport->count())
        pReport->setCurrentIndex(page);
    // button() returns null for an id that is not in the group, and then the present choice stays.
    if (QAbstractButton* b = rgSeite2->button(p.intValue("ShowSeite2")))
        b->setChecked(true);
    for (const char* key : SpinKeys)
        spins[key]->setValue(p.intValue(key));
    showFont(p.valueOrDefault("Font"));
    eTitleColorHg->select(static_cast<unsigned>(p.intValue("TitleColorHg")));
    for (int i = 0; i < 3; ++i)
        eZFeld[i]->setText(QString::fromStdString(p.value("ZFeld" + std::to_string(i + 1))));
    LayoutList->setCurrentRow(0);
    FListRow = 0;
    FReading = false;
    // Called directly because the handler was silent during reading; it moves the table to the
    // first column, so the bound edits match the list.
    LayoutListClick();
}

// Collects the controls into the parameters, settles the pending column edit, then writes to the
// table if the store is connected. The edit must be posted or cancelled before writeTo, so that
// the layout is not written with a row still being edited.
void TLayoutPage::btWriteParamClick()
{
    PrintParams& p = params();
    if (FRgNrDisp)
        p.set("RgNrDisp", FRgNrDisp->text().toStdString());
    p.set("Report", eReport->text().toStdString());
    // The tab index itself is stored, and btReadParamClick selects by it, so the tab order is part
    // of the stored format.
    p.set("P_Report", pReport->currentIndex());
    p.set("ShowSeite2", rgSeite2->checkedId());
    // Takes the remembered family and not the box's current font, which may be a replacement.
    p.set("Font", FFontName);
    p.set("TitleColorHg", std::to_string(eTitleColorHg->selected()));
    for (const char* key : SpinKeys)
        p.set(key, spins[key]->value());
    for (int i = 0; i < 3; ++i)
        p.set("ZFeld" + std::to_string(i + 1), eZFeld[i]->text().toStdString());
    // A column text the stored format cannot hold: the message is shown,
    // that column keeps its stored text, everything else is stored.
    if (!toolkit::dbCmd(&p.aLayout, "post", true))
        p.aLayout.Cancel();
    if (dm().store().connected())
        p.writeTo(dm().aFirma());
    // Moves the table back to the column selected in the list, whatever row it was left on.
    LayoutListClick();
}

// Posts the column being edited, then moves the table to the one selected in the list. If the post
// fails it returns false with table and FListRow unmoved, which lets the list handler return to
// the old row. With no selection it still posts and returns true.
bool TLayoutPage::LayoutListClick()
{
    PrintParams& p = params();
    if (!toolkit::dbCmd(&p.aLayout, "post", true))
        return false;
    const int row = LayoutList->currentRow();
    if (row >= 0) {
        p.aLayout.Locate("Name", rtl::Variant(LayoutList->item(row)->text().toStdString()), {});
        FListRow = row;
    }
    return true;
}

void TLayoutPage::Button5Click()
{
    if (!toolkit::askYes("Layout zur\xC3\xBC"
                         "ckstellen?"))
        return;
    PrintParams& p = params();
    // A half-finished edit is dropped before the default rows are loaded, since it belongs to the
    // layout being replaced.
    if (p.aLayout.State() != data::dsBrowse)
        p.aLayout.Cancel();
    p.loadDefaultLayout();
    // The handler is silenced and LayoutListClick called directly below. If row 0 was already
    // selected, setCurrentRow would send no signal and the table would not be moved to it.
    FReading = true;
    LayoutList->setCurrentRow(0);
    FReading = false;
    FListRow = 0;
    LayoutListClick();
}

void TLayoutPage::eFontSelect(const QFont& font)
{
    showFont(font.family().toStdString());
}

void TLayoutPage::Button6Click()
{
    toolkit::FileDialog d;
    d.kind = toolkit::FileDialog::Open;
    d.Title = "Report";
    d.Filter = "Reports (*.fr3)|*.fr3";
    d.DefaultExt = ".fr3";
    d.FileMustExist = true;
    d.HideReadOnly = true;
    // The dialog starts at the file in the edit if it exists, otherwise at the default report. The
    // default path is kept even when that file is missing, so the dialog still gets a start folder
    // from it.
    d.FileName = existingFile(eReport->text().toStdString());
    if (d.FileName.empty()) {
        const std::string deflt = toolkit::toNativePath(toolkit::getFileName("Report\\Auftrag1.fr3"));
        const std::string found = existingFile(deflt);
        d.FileName = found.empty() ? deflt : found;
    }
    d.InitialDir = QFileInfo(QString::fromStdString(d.FileName)).absolutePath().toStdString();
    // The edit changes on confirmation alone; the path reaches the parameters with the next
    // btWriteParamClick.
    if (toolkit::messageService().execFileDialog(d))
        eReport->setText(QString::fromStdString(d.FileName));
}

// Loads the file named in the edit into the attached store's report. It does nothing without a
// store, a report in it or an existing file, so callers need no checks of their own.
void TLayoutPage::reloadReport()
{
    const std::string file = existingFile(eReport->text().toStdString());
    if (FStore && FStore->Report1 && !file.empty())
        FStore->Report1->loadFromFile(file);
}

void TLayoutPage::Button7Click()
{
    const std::string file = existingFile(eReport->text().toStdString());
    if (file.empty())
        return;
    try {
        report::Designer designer(file, this);
        // The first page's background picture is not edited here.
        if (!designer.design().pages.empty())
            designer.design().pages.front()->backgroundImage.clear();
        designer.exec();
        // Runs however the designer was closed, so the report in the store matches the file on
        // disk. Errors from opening, editing or reloading all end in the message below.
        reloadReport();
    } catch (const std::exception& e) {
        toolkit::msgErr(rtl::Variant(std::string(e.what())));
    }
}

// Works with the attached store, or with a temporary one that own deletes on leaving the block,
// also when an exception is thrown. In the temporary case reloadReport has nothing to do, because
// FStore is still null.
void TLayoutPage::Button9Click()
{
    try {
        std::unique_ptr<ReportStore> own;
        ReportStore* store = FStore;
        if (!store) {
            own = std::make_unique<ReportStore>();
            store = own.get();
        }
        store->SaveAllRep("", 1, "");
        reloadReport();
    } catch (const std::exception& e) {
        toolkit::msgErr(rtl::Variant(std::string(e.what())));
    }
}

}  // namespace app
