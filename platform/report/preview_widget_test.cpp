/*
 * Drives the preview with key events and direct calls and checks the page number, zoom, signals
 * and thumbnails that follow. Each test declares its report before the widget, so the report is
 * destroyed after the widget that points to it.
 */
#include "platform/report/preview_widget.h"

#include "platform/report/report_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>

using namespace report;

namespace {

// Builds n pages of the default paper size, each with one text naming its number, so a saved
// picture shows which page is in view.
PreparedReport pages(int n)
{
    PreparedReport r;
    for (int i = 0; i < n; ++i) {
        PreparedPage p;
        PreparedText t;
        t.box = QRectF(mmToUnits(20), mmToUnits(20), mmToUnits(100), mmToUnits(10));
        t.text = layoutRuns(plainRuns("Seite " + std::to_string(i + 1), FontSpec {"Arial", 24}), t.box.width(), true);
        p.items.emplace_back(std::in_place_type<PreparedText>, std::move(t));
        r.pages.push_back(std::move(p));
    }
    return r;
}

// sendEvent delivers the key before it returns, so expectations can follow without running the
// event loop.
void key(QWidget* w, int k, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

}  // namespace

TEST(PreviewWidget, NavigatesZoomsAndAnnouncesTheWindowKeys)
{
    PreparedReport r = pages(3);
    PreviewWidget w;
    w.resize(800, 600);
    w.show();
    w.setReport(&r);
    // Keys go to the focus proxy, the page area, as they would with real focus; this also covers
    // the way back to the owner's handleKey.
    QWidget* target = w.focusProxy();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(w.pageCount(), 3);
    EXPECT_EQ(w.currentPage(), 1);
    key(target, Qt::Key_PageDown);
    EXPECT_EQ(w.currentPage(), 2);
    key(target, Qt::Key_End);
    EXPECT_EQ(w.currentPage(), 3);
    key(target, Qt::Key_PageDown);
    EXPECT_EQ(w.currentPage(), 3);
    key(target, Qt::Key_Home);
    EXPECT_EQ(w.currentPage(), 1);
    w.setCurrentPage(99);
    EXPECT_EQ(w.currentPage(), 3);
    w.setCurrentPage(0);
    EXPECT_EQ(w.currentPage(), 1);

    key(target, Qt::Key_Plus, "+");
    EXPECT_NEAR(w.zoom(), 1.05, 1e-9);
    // Two steps of 5 down from 1.05 give 0.95.
    key(target, Qt::Key_Less, "<");
    key(target, Qt::Key_Minus, "-");
    EXPECT_NEAR(w.zoom(), 0.95, 1e-9);
    w.setZoom(10);
    EXPECT_NEAR(w.zoom(), 6.0, 1e-9);
    w.setZoom(0.1);
    EXPECT_NEAR(w.zoom(), 0.25, 1e-9);

    int prints = 0, exports = 0, gotos = 0, closes = 0;
    QObject::connect(&w, &PreviewWidget::printRequested, [&] { ++prints; });
    QObject::connect(&w, &PreviewWidget::exportRequested, [&] { ++exports; });
    QObject::connect(&w, &PreviewWidget::goToPageRequested, [&] { ++gotos; });
    QObject::connect(&w, &PreviewWidget::closeRequested, [&] { ++closes; });
    // Key code 0 leaves just the text to match, which proves that both letter cases are accepted.
    for (const char* k : {"d", "D", "p", "P"})
        key(target, 0, k);
    for (const char* k : {"e", "E", "s", "S"})
        key(target, 0, k);
    for (const char* k : {"g", "G"})
        key(target, 0, k);
    key(target, Qt::Key_Escape);
    EXPECT_EQ(prints, 4);
    EXPECT_EQ(exports, 4);
    EXPECT_EQ(gotos, 2);
    EXPECT_EQ(closes, 1);
}

TEST(PreviewWidget, FitsThePageAndShowsThumbnails)
{
    PreparedReport r = pages(3);
    PreviewWidget w;
    w.resize(800, 600);
    w.show();
    w.setReport(&r);
    w.setZoomMode(PreviewWidget::ZoomMode::WholePage);
    double whole = w.zoom();
    w.setZoomMode(PreviewWidget::ZoomMode::PageWidth);
    double width = w.zoom();
    EXPECT_LT(whole, width) << "a portrait page is higher than wide";
    EXPECT_GT(width, 0.25);
    w.setThumbnailsVisible(true);
    EXPECT_TRUE(w.thumbnailsVisible());
    auto* list = w.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3);
    // Selecting row 2 stands for a click on the third thumbnail; the list's signal has to turn it
    // into page 3.
    list->setCurrentRow(2);
    EXPECT_EQ(w.currentPage(), 3);
    w.setZoom(1.0);
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    QImage shot = w.grab().toImage();
    shot.save("preview_widget.png");  // in the test folder, to look at
    EXPECT_FALSE(shot.isNull());
}
