/*
 * Shows a small waiting window during start-up and takes it away once the main window is visible.
 * showStart creates it on demand and pumps the event loop, which is what lets it paint and its
 * timer tick while the caller is busy. Each tick moves the bar and looks at the registered main
 * window; once that is visible, closing clears startForm and leaves the deletion to the event
 * loop. The global pointer can therefore become null during any pumping of events.
 */
#include "app/ui/start_form.h"

#include "app/app_info.h"
#include "toolkit/desktop_qt.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

TStart* startForm = nullptr;

namespace {

// A QPointer turns null when the window is destroyed, so the timer cannot meet a dangling pointer.
QPointer<QWidget> mainWindow;

constexpr toolkit::TColor StartColor = 15389113;  // red 185, green 209, blue 234

}  // namespace

QWidget* applicationMainWindow()
{
    return mainWindow.data();
}

void setApplicationMainWindow(QWidget* window)
{
    mainWindow = window;
}

TStart::TStart(QWidget* parent) : ui::Form(parent)
{
    setWindowTitle(" Please wait...");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setStayOnTop(true);
    setClientSize(375, 122);
    setSizeable(false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, toolkit::toQColor(StartColor));
    setPalette(pal);

    lTitel = new QLabel(this);
    lTitel->setObjectName("lTitel");
    QFont titleFont("MS Sans Serif");
    titleFont.setPixelSize(21);
    titleFont.setBold(true);
    lTitel->setFont(titleFont);
    QPalette navy = lTitel->palette();
    navy.setColor(QPalette::WindowText, toolkit::toQColor(0x800000));  // navy
    lTitel->setPalette(navy);

    pBar = new QProgressBar(this);
    pBar->setObjectName("pBar");
    pBar->setRange(0, 100);
    pBar->setValue(0);
    pBar->setTextVisible(false);

    Label1 = new QLabel("loading...", this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(".", this);
    Label2->setObjectName("Label2");
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lInfo = new QLabel(this);
    lInfo->setObjectName("lInfo");
    lInfo->setWordWrap(true);
    // Reserves two lines of text from the start, since the info arrives only later.
    lInfo->setMinimumHeight(2 * lInfo->fontMetrics().height());

    auto* line = new QHBoxLayout;
    line->addWidget(Label1);
    line->addStretch();
    line->addWidget(Label2);
    auto* box = new QVBoxLayout(this);
    box->addWidget(lTitel);
    box->addWidget(pBar);
    box->addLayout(line);
    box->addWidget(lInfo);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TStart::Timer1Timer);
    Timer1->start();

    // Comes last because it fills lTitel and shows the window, so the widgets and layout must
    // exist.
    FormCreate();
}

TStart::~TStart()
{
    // A closed window is deleted later, and showStart may have made a new one by then; the
    // comparison keeps the old one from clearing the new pointer.
    if (startForm == this)
        startForm = nullptr;
}

void TStart::FormCreate()
{
    lTitel->setText(QString::fromStdString(appTitle));
    centreOn(nullptr);
    showNonModal();
}

void TStart::Timer1Timer()
{
    // A window that is no longer visible needs no ticks, so the timer ends itself.
    if (!isVisible()) {
        Timer1->stop();
        Timer1->setInterval(0);
        return;
    }
    // Step 5; a step past the end starts the bar from the beginning.
    const int next = pBar->value() + 5;
    // 95 goes to 100, which is still shown; the next step would be 105 and starts again at 0.
    pBar->setValue(next > pBar->maximum() ? pBar->minimum() : next);
    QWidget* main = applicationMainWindow();
    if (main && main->isVisible())
        closeForm();
}

void TStart::doClose()
{
    ui::Form::doClose();
    // Deletion has to wait for the event loop, because closing can come from this object's own
    // timer slot, which is still running.
    deleteLater();
    startForm = nullptr;
}

void showStart(const std::string& info)
{
    if (!startForm)
        startForm = new TStart;
    QApplication::processEvents();
    // Asked again because the events just processed may include the tick that closes the window
    // and sets startForm to null.
    if (!info.empty() && startForm && startForm->isVisible())
        startForm->lInfo->setText(QString::fromStdString(info));
    // Lets the new text be painted before the caller goes on with its work.
    QApplication::processEvents();
}

}  // namespace app
