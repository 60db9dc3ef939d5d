/*
 * Builds a small modal window with the program line, two coloured bars, three links and an OK
 * button. The constructor lays everything out but leaves the program line empty; doShow fills it
 * in, so title and version are read when the box is shown. The links keep pointers to the three
 * global target strings instead of copies, so a target changed at run time counts from the next
 * click on.
 */
#include "app/ui/about_box.h"

#include "app/app_info.h"
#include "platform/ui/qt_text.h"
#include "toolkit/desktop_qt.h"
#include "toolkit/file_utils.h"
#include "toolkit/message_service.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

std::string makerHomePage = "https://www.kelvora.de/";
std::string makerSupportPage = "https://www.kelvora.de/support/";
std::string makerMail = "mailto:info@kelvora.de";

using ui::qs;

namespace {

QFrame* colourBar(QWidget* parent, const QColor& colour)
{
    // A plain frame paints the Window colour of its palette only with automatic background filling
    // on; without it the bar would stay invisible.
    auto* bar = new QFrame(parent);
    bar->setFixedHeight(6);
    bar->setAutoFillBackground(true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, colour);
    bar->setPalette(p);
    return bar;
}

// A link that the desktop opens (never a shell).
QLabel* link(QWidget* parent, const QString& caption, const std::string* target)
{
    // The "#" is a placeholder: with external opening off, a click only emits linkActivated, and
    // the lambda reads the target at that moment. The string behind the pointer must outlive the
    // label, which the globals above do.
    auto* l = new QLabel("<a href=\"#\">" + caption.toHtmlEscaped() + "</a>", parent);
    l->setTextFormat(Qt::RichText);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    l->setOpenExternalLinks(false);
    QObject::connect(l, &QLabel::linkActivated, l, [target] { toolkit::openFile(*target); });
    return l;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : ui::Form(parent)
{
    setObjectName("AboutBox");
    setWindowTitle("Info");
    setClientSize(340, 230);
    auto* layout = new QVBoxLayout(this);
    lProgram = new QLabel(this);
    lProgram->setObjectName("lProgram");
    QFont big = lProgram->font();
    // Sized relative to the label's own font, so the heading grows along with the desktop's font
    // setting.
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    lProgram->setFont(big);
    layout->addWidget(lProgram);
    layout->addWidget(colourBar(this, Qt::white));
    layout->addWidget(colourBar(this, Qt::red));
    layout->addSpacing(8);
    lHome = link(this, "Homepage", &makerHomePage);
    lSupport = link(this, "Support", &makerSupportPage);
    lMail = link(this, "E-Mail", &makerMail);
    layout->addWidget(lHome);
    layout->addWidget(lSupport);
    layout->addWidget(lMail);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    btOk = new QPushButton("OK", this);
    btOk->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(btOk, &QPushButton::clicked, this, [this] { setModalResult(toolkit::mrOk); });
}

std::string TAboutBox::programLine()
{
    return appTitle + "  v " + toolkit::getFileVersion();
}

void TAboutBox::doShow()
{
    ui::Form::doShow();
    lProgram->setText(qs(programLine()));
}

void TAboutBox::exec(const std::string&, const std::string&)
{
    showModal();
}

}  // namespace app
