/*
 * Lets the user edit the first page of a report template and its script in a dialog. Designer owns
 * the design and the selection, and DesignerCanvas draws the bands and turns mouse and keys into
 * changes of the selected object. The property table is driven by lists of getters and setters
 * that are rebuilt from the selection whenever they are needed. Geometry is kept in unscaled
 * units; FScale comes in only for drawing and hit tests. A change of a band's height needs
 * relayout, since the canvas draws from stored band positions, and saving replaces the whole
 * design, so pointers into the old one must be renewed.
 */
#include "platform/report/designer.h"

#include "platform/report/page_renderer.h"
#include "platform/report/template_io.h"
#include "platform/report/text_layout.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace report {

namespace {

constexpr double kStrip = 5 * kUnitsPerMm;  // the name strip above a band, units
// In pixels and not in units, so the handle keeps its size on screen at each scale.
constexpr double kHandle = 6;  // the resize handle, pixels

// One row of the property table. The functions capture raw pointers to the band or object, so a
// list must not be kept beyond the life of the design it was built from.
struct Property {
    QString name;
    std::function<QString()> get;
    // Returns false for text it does not accept and then leaves the value unchanged.
    std::function<bool(const QString&)> set;  // nullptr: read-only
};

QString mmText(double units)
{
    return QString::number(unitsToMm(units), 'f', 2);
}

// Reads millimetres and writes units only on success. "12,5" and "12.5" both give 12.5 mm, while
// "1.234,5" becomes "1.234.5" and is refused.
bool readMm(const QString& text, double& units, bool allowNegative)
{
    bool ok = false;
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) > 5000 || (!allowNegative && v < 0))
        return false;
    units = mmToUnits(v);
    return true;
}

// Takes the German words that boolText shows as well as true, false, 1 and 0, in any case. Other
// text leaves out unchanged.
bool readBool(const QString& text, bool& out)
{
    QString t = text.trimmed().toLower();
    // The comma operator assigns first and then returns true as the result of the function.
    if (t == "ja" || t == "true" || t == "1")
        return out = true, true;
    if (t == "nein" || t == "false" || t == "0")
        return out = false, true;
    return false;
}

QString boolText(bool b)
{
    return b ? QStringLiteral("ja") : QStringLiteral("nein");
}

// Indexed by the numeric value of HAlign in both directions, so the order must match that
// enumeration.
const char* kAlignNames[] = {"Left", "Center", "Right", "Block"};

// Lists the rows for one object, the common ones first and then those of its actual class. The row
// number is the only link between table and setter, so the order must depend on nothing but the
// object's class.
std::vector<Property> objectProperties(ReportObject* o)
{
    std::vector<Property> p;
    // The assignment runs only when the trimmed name is not empty. Names matter beyond display:
    // save finds the selection again by them.
    p.push_back(
        {"Name", [o] { return QString::fromStdString(o->name); },
         [o](const QString& v) { return !v.trimmed().isEmpty() && (o->name = v.trimmed().toStdString(), true); }});
    if (auto* t = dynamic_cast<TextObject*>(o))
        p.push_back({"Text", [t] { return QString::fromStdString(t->text); },
                     [t](const QString& v) { return t->text = v.toStdString(), true; }});
    // Positions may be negative, whereas width and height below may not.
    p.push_back(
        {"Left (mm)", [o] { return mmText(o->left); }, [o](const QString& v) { return readMm(v, o->left, true); }});
    p.push_back(
        {"Top (mm)", [o] { return mmText(o->top); }, [o](const QString& v) { return readMm(v, o->top, true); }});
    p.push_back(
        {"Width (mm)", [o] { return mmText(o->width); }, [o](const QString& v) { return readMm(v, o->width, false); }});
    p.push_back({"Height (mm)", [o] { return mmText(o->height); },
                 [o](const QString& v) { return readMm(v, o->height, false); }});
    p.push_back(
        {"Visible", [o] { return boolText(o->visible); }, [o](const QString& v) { return readBool(v, o->visible); }});
    // Tested a second time so that these rows come after the common geometry, while Text stands
    // right below the name.
    if (auto* t = dynamic_cast<TextObject*>(o)) {
        p.push_back({"Font.Name", [t] { return QString::fromStdString(t->font.name); },
                     [t](const QString& v) {
                         return !v.trimmed().isEmpty() && (t->font.name = v.trimmed().toStdString(), true);
                     }});
        p.push_back({"Font.Size", [t] { return QString::number(t->font.size); },
                     [t](const QString& v) {
                         bool ok = false;
                         // Works on a copy because replace changes the string in place and v is
                         // const.
                         double s = QString(v).replace(',', '.').toDouble(&ok);
                         if (!ok || s <= 0 || s > 1000)
                             return false;
                         t->font.size = s;
                         return true;
                     }});
        p.push_back({"Font.Bold", [t] { return boolText(t->font.bold); },
                     [t](const QString& v) { return readBool(v, t->font.bold); }});
        p.push_back({"ParentFont", [t] { return boolText(t->parentFont); },
                     [t](const QString& v) { return readBool(v, t->parentFont); }});
        p.push_back({"HAlign", [t] { return QString(kAlignNames[static_cast<int>(t->hAlign)]); },
                     [t](const QString& v) {
                         // Compares without regard to case, so "right" is stored as the third
                         // value and shown again as "Right".
                         for (int i = 0; i < 4; ++i)
                             if (v.trimmed().compare(kAlignNames[i], Qt::CaseInsensitive) == 0) {
                                 t->hAlign = static_cast<HAlign>(i);
                                 return true;
                             }
                         return false;
                     }});
        p.push_back({"Format", [t] { return QString::fromStdString(t->displayFormat); },
                     [t](const QString& v) { return t->displayFormat = v.trimmed().toStdString(), true; }});
        p.push_back({"WordWrap", [t] { return boolText(t->wordWrap); },
                     [t](const QString& v) { return readBool(v, t->wordWrap); }});
        p.push_back({"Stretch", [t] { return boolText(t->stretch); },
                     [t](const QString& v) { return readBool(v, t->stretch); }});
        p.push_back({"AutoWidth", [t] { return boolText(t->autoWidth); },
                     [t](const QString& v) { return readBool(v, t->autoWidth); }});
        p.push_back({"DataSet", [t] { return QString::fromStdString(t->dataSet); },
                     [t](const QString& v) { return t->dataSet = v.trimmed().toStdString(), true; }});
        p.push_back({"DataField", [t] { return QString::fromStdString(t->dataField); },
                     [t](const QString& v) { return t->dataField = v.trimmed().toStdString(), true; }});
    } else if (auto* r = dynamic_cast<RichTextObject*>(o)) {
        p.push_back({"DataSet", [r] { return QString::fromStdString(r->dataSet); },
                     [r](const QString& v) { return r->dataSet = v.trimmed().toStdString(), true; }});
        p.push_back({"DataField", [r] { return QString::fromStdString(r->dataField); },
                     [r](const QString& v) { return r->dataField = v.trimmed().toStdString(), true; }});
        p.push_back({"Stretch", [r] { return boolText(r->stretch); },
                     [r](const QString& v) { return readBool(v, r->stretch); }});
    } else if (auto* pi = dynamic_cast<PictureObject*>(o)) {
        p.push_back({"DataSet", [pi] { return QString::fromStdString(pi->dataSet); },
                     [pi](const QString& v) { return pi->dataSet = v.trimmed().toStdString(), true; }});
        p.push_back({"DataField", [pi] { return QString::fromStdString(pi->dataField); },
                     [pi](const QString& v) { return pi->dataField = v.trimmed().toStdString(), true; }});
        p.push_back({"Stretched", [pi] { return boolText(pi->stretched); },
                     [pi](const QString& v) { return readBool(v, pi->stretched); }});
        p.push_back({"KeepAspect", [pi] { return boolText(pi->keepAspect); },
                     [pi](const QString& v) { return readBool(v, pi->keepAspect); }});
    } else if (auto* l = dynamic_cast<LineObject*>(o)) {
        p.push_back({"Double", [l] { return boolText(l->doubleLine); },
                     [l](const QString& v) { return readBool(v, l->doubleLine); }});
    }
    p.push_back({"OnBeforePrint", [o] { return QString::fromStdString(o->onBeforePrint); },
                 [o](const QString& v) { return o->onBeforePrint = v.trimmed().toStdString(), true; }});
    return p;
}

// The counterpart of objectProperties for a selected band, with the same rule that the row number
// identifies the setter.
std::vector<Property> bandProperties(Band* b)
{
    std::vector<Property> p;
    p.push_back(
        {"Name", [b] { return QString::fromStdString(b->name); },
         [b](const QString& v) { return !v.trimmed().isEmpty() && (b->name = v.trimmed().toStdString(), true); }});
    // A null setter makes the row read-only: refreshProperties takes away the edit flag and
    // applyProperty ignores the row.
    p.push_back({"Type", [b] { return QString(bandKindName(b->kind)); }, nullptr});
    p.push_back({"Height (mm)", [b] { return mmText(b->height); },
                 [b](const QString& v) { return readMm(v, b->height, false); }});
    p.push_back(
        {"Visible", [b] { return boolText(b->visible); }, [b](const QString& v) { return readBool(v, b->visible); }});
    p.push_back(
        {"Stretch", [b] { return boolText(b->stretch); }, [b](const QString& v) { return readBool(v, b->stretch); }});
    p.push_back({"Child", [b] { return QString::fromStdString(b->childName); },
                 [b](const QString& v) { return b->childName = v.trimmed().toStdString(), true; }});
    p.push_back({"PrintChildIfInvisible", [b] { return boolText(b->printChildIfInvisible); },
                 [b](const QString& v) { return readBool(v, b->printChildIfInvisible); }});
    p.push_back({"DataSet", [b] { return QString::fromStdString(b->dataSet); },
                 [b](const QString& v) { return b->dataSet = v.trimmed().toStdString(), true; }});
    p.push_back(
        {"Font.Name", [b] { return QString::fromStdString(b->font.name); },
         [b](const QString& v) { return !v.trimmed().isEmpty() && (b->font.name = v.trimmed().toStdString(), true); }});
    p.push_back({"OnBeforePrint", [b] { return QString::fromStdString(b->onBeforePrint); },
                 [b](const QString& v) { return b->onBeforePrint = v.trimmed().toStdString(), true; }});
    return p;
}

}  // namespace

// ---- Designer --------------------------------------------------------------------

Designer::Designer(const std::string& path, QWidget* parent) : QDialog(parent), FPath(path)
{
    // The design must be loaded before the canvas exists, because page() and sizeHint() read it
    // through the owner.
    FDesign = readTemplateFile(path);
    setWindowTitle(QString::fromUtf8("Report bearbeiten - ") + QString::fromStdString(path));
    resize(1100, 760);
    auto* layout = new QVBoxLayout(this);
    FTabs = new QTabWidget(this);
    auto* split = new QSplitter(Qt::Horizontal);
    auto* scroll = new QScrollArea;
    FCanvas = new DesignerCanvas(this);
    scroll->setWidget(FCanvas);
    // The canvas sets its own fixed size in relayout, and the scroll area must not stretch it to
    // the viewport.
    scroll->setWidgetResizable(false);
    split->addWidget(scroll);
    FProps = new QTableWidget(0, 2);
    FProps->setHorizontalHeaderLabels({QStringLiteral("Eigenschaft"), QStringLiteral("Wert")});
    FProps->horizontalHeader()->setStretchLastSection(true);
    FProps->verticalHeader()->hide();
    FProps->setMinimumWidth(320);
    FProps->setColumnWidth(0, 150);
    split->addWidget(FProps);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    FTabs->addTab(split, QStringLiteral("Seite"));
    FScript = new QPlainTextEdit;
    FScript->setFont(QFont(QStringLiteral("Monospace")));
    // Filled before textChanged is connected; otherwise loading would count as an edit and
    // markModified would use FStatus before it is created.
    FScript->setPlainText(QString::fromStdString(FDesign->script));
    FTabs->addTab(FScript, QStringLiteral("Script"));
    layout->addWidget(FTabs);
    FStatus = new QLabel;
    auto* buttons = new QDialogButtonBox;
    QPushButton* saveButton = buttons->addButton(QStringLiteral("Speichern"), QDialogButtonBox::AcceptRole);
    QPushButton* closeButton = buttons->addButton(QStringLiteral("Schliessen"), QDialogButtonBox::RejectRole);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FStatus, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(FScript, &QPlainTextEdit::textChanged, this, [this] { markModified(); });
    // The signal also fires when the program fills the table, so FFilling filters those calls out.
    // Column 0 holds only names.
    connect(FProps, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (!FFilling && column == 1)
            applyProperty(row);
    });
    FModified = false;
    // Computes the band positions for the first time; until then the canvas has no bands to draw
    // or hit.
    FCanvas->relayout();
    refreshProperties();
}

Designer::~Designer() = default;

void Designer::markModified()
{
    FModified = true;
    FStatus->setText(QStringLiteral("geändert"));
}

// An object is selected together with its band, a band with a null object, and two nulls clear the
// selection. The table follows at once.
void Designer::select(Band* band, ReportObject* object)
{
    FBand = band;
    FObject = object;
    refreshProperties();
    FCanvas->update();
}

// Rebuilds the table from the current selection. With nothing selected the list is empty and so is
// the table.
void Designer::refreshProperties()
{
    // Without this flag each setItem below would end in applyProperty, which calls this method
    // again.
    FFilling = true;
    std::vector<Property> props = FObject ? objectProperties(FObject)
                                  : FBand ? bandProperties(FBand)
                                          : std::vector<Property> {};
    FProps->setRowCount(static_cast<int>(props.size()));
    for (int i = 0; i < static_cast<int>(props.size()); ++i) {
        auto* name = new QTableWidgetItem(props[static_cast<size_t>(i)].name);
        // Enabled without the editable flag: the name can be read but not changed.
        name->setFlags(Qt::ItemIsEnabled);
        FProps->setItem(i, 0, name);
        auto* value = new QTableWidgetItem(props[static_cast<size_t>(i)].get());
        if (!props[static_cast<size_t>(i)].set)
            value->setFlags(Qt::ItemIsEnabled);
        FProps->setItem(i, 1, value);
    }
    FFilling = false;
}

void Designer::applyProperty(int row)
{
    // Built afresh by the same functions that filled the table, so the row finds its setter and
    // the captured pointers belong to the present design.
    std::vector<Property> props = FObject ? objectProperties(FObject)
                                  : FBand ? bandProperties(FBand)
                                          : std::vector<Property> {};
    if (row < 0 || row >= static_cast<int>(props.size()) || !props[static_cast<size_t>(row)].set)
        return;
    QString value = FProps->item(row, 1)->text();
    if (props[static_cast<size_t>(row)].set(value)) {
        markModified();
        // A new band height moves the bands below it, so a repaint alone would not be enough.
        FCanvas->relayout();
    } else {
        FStatus->setText(QStringLiteral("Ungültiger Wert für ") + props[static_cast<size_t>(row)].name);
    }
    // Runs in both cases: refused text is replaced by the stored value, and accepted text appears
    // in its normal form, "12,5" as "12.50".
    refreshProperties();
}

// Writes the design, loads it again and restores the selection by name. Returns false with the
// message in the status line when writing or reading raises; the design in memory and the modified
// flag then stay.
bool Designer::save()
{
    // The editor separates lines with a bare line feed, while the template gets CR LF.
    FDesign->script = FScript->toPlainText().replace(QLatin1String("\n"), QLatin1String("\r\n")).toStdString();
    try {
        // Save, then read back what was written: what the designer shows is
        // what the file holds.
        std::string selectedBand = FBand ? FBand->name : std::string();
        // The names must be copied before the design is replaced, because FBand and FObject point
        // into the old one.
        std::string selectedObject = FObject ? FObject->name : std::string();
        writeTemplateFile(*FDesign, FPath);
        FDesign = readTemplateFile(FPath);
        // A name that is no longer found leaves a null selection, which the rest of the code
        // accepts.
        FBand = selectedBand.empty() ? nullptr : FDesign->findBand(selectedBand);
        FObject = selectedObject.empty() ? nullptr : FDesign->findObject(selectedObject);
        // The object's own band takes precedence over the one found by name, so the two always fit
        // together.
        if (FObject)
            FBand = FObject->band;
    } catch (const rtl::Exception& e) {
        FStatus->setText(QString::fromStdString(e.Message()));
        return false;
    }
    {
        // Blocked so that putting back the script just read does not mark the report as modified
        // again.
        QSignalBlocker block(FScript);
        FScript->setPlainText(
            QString::fromStdString(FDesign->script).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    }
    FModified = false;
    FStatus->setText(QStringLiteral("gespeichert"));
    // Must follow the reload before the canvas is used again, because FBandTops still holds
    // pointers to the bands of the old design.
    FCanvas->relayout();
    refreshProperties();
    return true;
}

// ---- DesignerCanvas -----------------------------------------------------------------

DesignerCanvas::DesignerCanvas(Designer* owner) : QWidget(nullptr), FOwner(owner)
{
    setFocusPolicy(Qt::StrongFocus);
    // Move events therefore arrive without a pressed button too; mouseMoveEvent tells them from a
    // drag by FDrag.
    setMouseTracking(true);
}

// Only the first page is shown and edited; null when the design has none.
Page* DesignerCanvas::page() const
{
    auto& pages = FOwner->design().pages;
    return pages.empty() ? nullptr : pages.front().get();
}

std::vector<Band*> DesignerCanvas::orderedBands() const
{
    std::vector<Band*> out;
    if (Page* p = page())
        for (auto& b : p->bands)
            out.push_back(b.get());
    // A stable sort keeps bands with an equal top in the order of the page, so they do not swap
    // places between layouts.
    std::stable_sort(out.begin(), out.end(), [](Band* a, Band* b) { return a->top < b->top; });
    return out;
}

// Stacks the bands below each other in their order, leaving their stored top values alone. Each
// entry is the top of the name strip in units. After a band 100 units high the next strip starts
// kStrip + 102 further down, the 2 being a gap.
void DesignerCanvas::relayout()
{
    FBandTops.clear();
    double y = page() ? mmToUnits(page()->topMargin) : 0;
    for (Band* b : orderedBands()) {
        FBandTops.push_back({b, y});
        y += kStrip + b->height + 2;
    }
    // Comes after the loop because sizeHint reads the last entry of FBandTops.
    setFixedSize(sizeHint());
    update();
}

QSize DesignerCanvas::sizeHint() const
{
    Page* p = page();
    double w = p ? mmToUnits(p->paperWidth) : mmToUnits(210);
    double h = p ? mmToUnits(p->paperHeight) : mmToUnits(297);
    // The strips and gaps take room that the paper does not have, so the stack may be taller than
    // the page. The canvas then grows to fit, with 20 units to spare.
    if (!FBandTops.empty())
        h = std::max(h, FBandTops.back().second + kStrip + FBandTops.back().first->height + 20);
    // The casts cut off fractions; the extra pixel makes up for that.
    return QSize(static_cast<int>(w * FScale) + 1, static_cast<int>(h * FScale) + 1);
}

void DesignerCanvas::setScale(double s)
{
    // A scale of 10 becomes 6 and one of 0 becomes 0.5, which also keeps the division by FScale in
    // mouseMoveEvent defined.
    FScale = std::clamp(s, 0.5, 6.0);
    relayout();
}

// Gives the pixel position of the band's area below its strip, the point from which the
// coordinates of its objects count. A band not in the layout gives (0, 0).
QPointF DesignerCanvas::bandOrigin(const Band& band) const
{
    for (const auto& [b, top] : FBandTops)
        if (b == &band)
            return QPointF(mmToUnits(page()->leftMargin) * FScale, (top + kStrip) * FScale);
    return {};
}

QRectF DesignerCanvas::objectRect(const ReportObject& o) const
{
    QPointF origin = bandOrigin(*o.band);
    // At least 2 pixels each way, so that a line of zero height still has an area to click and to
    // mark.
    QRectF r(origin.x() + o.left * FScale, origin.y() + o.top * FScale, std::max(o.width * FScale, 2.0),
             std::max(o.height * FScale, 2.0));
    return r;
}

void DesignerCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    Page* pg = page();
    if (!pg)
        return;
    double left = mmToUnits(pg->leftMargin) * FScale;
    double width = pg->printableWidth() * FScale;
    QFont label(QStringLiteral("Arial"));
    // Letters 3 mm high fit into the 5 mm strip; at small scales 8 pixels is the lower limit.
    label.setPixelSize(std::max(8, static_cast<int>(3 * kUnitsPerMm * FScale)));
    for (const auto& [b, top] : FBandTops) {
        QRectF strip(left, top * FScale, width, kStrip * FScale);
        // The strip is highlighted only when the band itself is selected, not when one of its
        // objects is.
        bool selected = FOwner->selectedBand() == b && !FOwner->selectedObject();
        p.fillRect(strip, selected ? QColor(160, 190, 230) : QColor(225, 225, 225));
        p.setPen(Qt::black);
        p.setFont(label);
        p.drawText(strip.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(b->name) + ": " + bandKindName(b->kind) +
                       (b->visible ? "" : " (unsichtbar)"));
        QRectF area(left, (top + kStrip) * FScale, width, b->height * FScale);
        p.setPen(QPen(QColor(170, 170, 170), 1, Qt::DashLine));
        p.drawRect(area);
        for (const auto& o : b->objects) {
            QRectF r = objectRect(*o);
            switch (o->kind()) {
            case ReportObject::Kind::Text: {
                auto& t = static_cast<TextObject&>(*o);
                if (t.fillColor != kColorNone)
                    p.fillRect(r, toQColor(t.fillColor));
                // With parentFont set the band's font counts, whatever the object's own font
                // holds.
                FontSpec f = t.parentFont ? b->font : t.font;
                QFont qf = qtFont(f);
                // Points are turned into units at 96 per inch: 12 pt gives 16 units, or 32 pixels
                // at scale 2. The minimum of 1 is needed because Qt rejects a pixel size of 0.
                qf.setPixelSize(std::max(1, static_cast<int>(f.size * 96.0 / 72.0 * FScale)));
                p.setFont(qf);
                p.setPen(o->visible ? Qt::black : Qt::gray);
                // Block has no case of its own and is drawn left-aligned here.
                int align = t.hAlign == HAlign::Right    ? Qt::AlignRight
                            : t.hAlign == HAlign::Center ? Qt::AlignHCenter
                                                         : Qt::AlignLeft;
                p.drawText(r.adjusted(2 * FScale, 0, -2 * FScale, 0), align | Qt::AlignTop | Qt::TextWordWrap,
                           QString::fromStdString(t.text));
                p.setPen(QPen(QColor(120, 160, 220), 1, Qt::DotLine));
                p.drawRect(r);
                break;
            }
            case ReportObject::Kind::Line:
                p.setPen(QPen(Qt::black, std::max(1.0, static_cast<LineObject&>(*o).lineWidth * FScale)));
                // Uses the real height instead of the 2 pixel minimum of the rectangle, so a
                // horizontal line is not drawn slanted.
                p.drawLine(r.topLeft(), QPointF(r.right(), r.top() + o->height * FScale));
                break;
            default:
                p.fillRect(r, QColor(235, 240, 250));
                p.setPen(QPen(QColor(120, 160, 220)));
                p.drawRect(r);
                p.setFont(label);
                p.drawText(r, Qt::AlignCenter,
                           QString::fromStdString(o->name) +
                               (o->kind() == ReportObject::Kind::Picture ? " (Bild)" : " (Rich Text)"));
            }
            // Drawn after the object's own content, so its fill does not cover the frame and the
            // handle.
            if (FOwner->selectedObject() == o.get()) {
                p.setPen(QPen(QColor(0, 90, 200), 2));
                p.drawRect(r);
                p.fillRect(QRectF(r.right() - kHandle, r.bottom() - kHandle, kHandle, kHandle), QColor(0, 90, 200));
            }
        }
    }
}

// Selects what lies under the mouse and starts a drag if it is an object. Bands and objects are
// searched in reverse of the painting order, so the one drawn on top wins.
void DesignerCanvas::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    QPointF pos = e->position();
    // The topmost object under the mouse, then the band strip or area.
    for (auto it = FBandTops.rbegin(); it != FBandTops.rend(); ++it) {
        Band* b = it->first;
        for (auto o = b->objects.rbegin(); o != b->objects.rend(); ++o) {
            // Two extra pixels on each side make thin objects easier to hit.
            QRectF r = objectRect(**o).adjusted(-2, -2, 2, 2);
            if (r.contains(pos)) {
                FOwner->select(b, o->get());
                QRectF exact = objectRect(**o);
                // The handle zone is measured from the exact rectangle. With the right edge at 100
                // and the bottom at 50 it starts at x 92 and y 42 and ends at the margin of the
                // hit area.
                bool onHandle = pos.x() >= exact.right() - kHandle - 2 && pos.y() >= exact.bottom() - kHandle - 2;
                FDrag = onHandle ? Drag::Resize : Drag::Move;
                FDragStart = pos;
                // Kept in units, like the object, so the scale does not enter the start values.
                FStartRect = QRectF((*o)->left, (*o)->top, (*o)->width, (*o)->height);
                return;
            }
        }
    }
    for (const auto& [b, top] : FBandTops) {
        // Only the height counts, so a click in the page margin beside a band selects it too.
        if (pos.y() >= top * FScale && pos.y() < (top + kStrip + b->height) * FScale) {
            FOwner->select(b, nullptr);
            return;
        }
    }
    // Reached in the gap between two bands or outside them all; it clears the selection.
    FOwner->select(nullptr, nullptr);
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent* e)
{
    ReportObject* o = FOwner->selectedObject();
    if (FDrag == Drag::None || !o)
        return;
    // The distance is measured from the press and not from the last event. Small steps thus add up
    // instead of being lost in the rounding.
    QPointF d = (e->position() - FDragStart) / FScale;
    // Positions snap to 0.5 mm.
    auto snap = [](double units) { return std::round(units / (0.5 * kUnitsPerMm)) * 0.5 * kUnitsPerMm; };
    if (FDrag == Drag::Move) {
        // The resulting position is snapped, not the distance: an object at 10.3 mm goes to 10.5
        // mm with the first small move.
        o->left = snap(FStartRect.left() + d.x());
        o->top = snap(FStartRect.top() + d.y());
    } else {
        // Dragging the handle past the left or top edge stops at zero instead of giving a negative
        // size.
        o->width = std::max(0.0, snap(FStartRect.width() + d.x()));
        o->height = std::max(0.0, snap(FStartRect.height() + d.y()));
    }
    FOwner->markModified();
    update();
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent*)
{
    // The table is not updated during the drag; the final values are shown here.
    if (FDrag != Drag::None)
        FOwner->refreshProperties();
    FDrag = Drag::None;
}

// Moves the selected object by half a millimetre per arrow key. Unlike dragging this does not
// snap, so 10.3 mm becomes 10.8 mm.
void DesignerCanvas::keyPressEvent(QKeyEvent* e)
{
    ReportObject* o = FOwner->selectedObject();
    if (!o)
        return QWidget::keyPressEvent(e);
    double step = 0.5 * kUnitsPerMm;
    switch (e->key()) {
    case Qt::Key_Left:
        o->left -= step;
        break;
    case Qt::Key_Right:
        o->left += step;
        break;
    case Qt::Key_Up:
        o->top -= step;
        break;
    case Qt::Key_Down:
        o->top += step;
        break;
    default:
        // Other keys go to the base class, which lets them travel on to the dialog, so Escape
        // still closes it.
        return QWidget::keyPressEvent(e);
    }
    FOwner->markModified();
    FOwner->refreshProperties();
    update();
}

}  // namespace report
