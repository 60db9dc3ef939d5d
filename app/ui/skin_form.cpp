/*
 * Lets the user pick a background colour from a fixed table, trying it on the dialog before it
 * reaches the other windows. The table, the list rows and the delegate that paints them share one
 * index. Selecting a row changes only FPreview and the dialog's own colours; saving passes
 * FPreview to apply, which records it in FApplied and colours all windows, and then writes the
 * setting. Ini takes the same path at start-up, from the stored number.
 */
#include "app/ui/skin_form.h"

#include "toolkit/convert.h"
#include "toolkit/desktop_qt.h"
#include "toolkit/settings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <string>

namespace app {

// Colours are written blue, green, red from the high byte down: "Hellblau" 0xFFE1D7 is red D7,
// green E1, blue FF. The first entry is a system colour instead of a fixed mixture. The order
// matters, since a list row is used directly as the index here.
const SkinScheme skinSchemes[kSkinSchemes] = {
    {"Klassisch (hellgrau)", toolkit::clBtnFace},
    {"Hellblau", 0xFFE1D7},
    {"Hellrot", 0xD2E0FF},
    {"Hellgr\xC3\xBCn", 0xD5FFD5},
    {"Hellbraun", 0x63C6F5},
    {"Blau", 0xFFB093},
    {"Gelb", 0x9BFFFF},
    {"Orange", 0x48A4FF},
    {"Rot", 0x5A48FF},
    {"Gr\xC3\xBCn", 0xBAF829},
    {"Gras", 0x80FF80},
    {"Sand", 0xCAF8FF},
    {"Braun", 0xA7B9D6},
    {"Grau", 0xDADADA},
    {"Pink", 0xE2C6FF},
    {"Gr\xC3\xBCnblau", 0xEAD1B9},
    {"Himmelblau", 0xF0CAA6},
    {"Mischgr\xC3\xBCn", 0xC0DCC0},
    {"Weiss", 0xFFFFFF},
};

namespace {

// Each scheme drawn as a bar of its colour with its name 20 pixels in; the
// chosen one framed.
class SchemeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        // The row indexes the table directly, so a row outside it is left unpainted.
        if (row < 0 || row >= kSkinSchemes)
            return;
        // The view paints its items with one painter, so pen changes must not reach the next item.
        painter->save();
        painter->fillRect(option.rect, toolkit::toQColor(skinSchemes[row].color));
        painter->setPen(toolkit::toQColor(toolkit::clWindowText));
        painter->drawText(option.rect.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
        if (option.state & QStyle::State_Selected) {
            painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
            // A one-pixel outline extends one pixel beyond the rectangle at the right and bottom;
            // the smaller rectangle keeps it inside the item.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 20));
        return s;
    }
};

}  // namespace

TSkin::TSkin(QWidget* parent)
    : ui::Form(parent), FPreview(kDefaultFormColor), FApplied(static_cast<toolkit::TColor>(kDefaultFormColor))
{
    setObjectName("Skin");
    setWindowTitle("Skin");
    setClientSize(260, 470);
    auto* layout = new QVBoxLayout(this);
    lHeading = new QLabel("Hintergrundfarbe w\xC3\xA4hlen", this);
    QFont bold = lHeading->font();
    bold.setBold(true);
    lHeading->setFont(bold);
    layout->addWidget(lHeading);
    lbColors = new QListWidget(this);
    lbColors->setObjectName("lbColors");
    lbColors->setItemDelegate(new SchemeDelegate(lbColors));
    // Filled before the signal is connected below, so adding rows cannot start a preview.
    for (const SkinScheme& s : skinSchemes)
        lbColors->addItem(QString::fromUtf8(s.name));
    layout->addWidget(lbColors, 1);
    auto* buttons = new QHBoxLayout;
    btSave = new QPushButton("Speichern", this);
    btCancel = new QPushButton("Abbrechen", this);
    buttons->addStretch();
    buttons->addWidget(btSave);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    // Qt reports row -1 when no row is current; that must not replace the preview.
    connect(lbColors, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            preview(row);
    });
    connect(btSave, &QPushButton::clicked, this, [this] { save(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { closeForm(); });
}

toolkit::TColor TSkin::SkinColor(int index) const
{
    if (index < 0 || index >= kSkinSchemes)
        return FApplied;
    return skinSchemes[index].color;
}

void TSkin::apply(toolkit::TColor color)
{
    FApplied = color;
    toolkit::setColors(color);
}

void TSkin::Ini(int32_t c)
{
    // The fallback c is turned into text too, so stored and default values go through the same
    // conversion. A stored -16777201 becomes 0xFF00000F, the button-face system colour, by the
    // cast. Nothing is written back here.
    const std::string stored = toolkit::readIni("", "FormColor", std::to_string(c));
    const auto color = static_cast<toolkit::TColor>(toolkit::textToInt(stored));
    FPreview = color;
    apply(color);
}

void TSkin::choose()
{
    // FPreview survives a cancelled dialog, so the dialog is coloured with it again before it
    // shows. Saving without a new click then applies that colour.
    toolkit::setColors(FPreview, this);
    showModal();
}

void TSkin::preview(int index)
{
    FPreview = SkinColor(index);
    toolkit::setColors(FPreview, this);
}

void TSkin::save()
{
    // From here on SkinColor(-1) also answers with this colour, because apply updates FApplied.
    apply(FPreview);
    // Stored as the signed number the setting always held (a system colour
    // is negative).
    toolkit::writeIni("", "FormColor", std::to_string(static_cast<int32_t>(FPreview)));
    closeForm();
}

}  // namespace app
