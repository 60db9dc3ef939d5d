// The preview control: prepared pages one below the other, at a zoom of
// 25 to 600 percent or fitted to the page width or the whole page, with an
// optional strip of thumbnails.
//
// Keys while it has focus: "+" or ">" zoom in by 5, "-" or "<" zoom out by
// 5, Page Up / Page Down the previous / next page, Home / End the first /
// last page; D/P (print), E/S (export), G (go to page) and Escape (close)
// are announced through signals for the window around it.  The mouse
// wheel scrolls by its delta.
#pragma once

#include "platform/report/prepared_report.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <map>

class QListWidget;

namespace report {

class PreviewPages;

class PreviewWidget : public QWidget {
    Q_OBJECT
public:
    enum class ZoomMode { Custom, PageWidth, WholePage };

    explicit PreviewWidget(QWidget* parent = nullptr);
    ~PreviewWidget() override;

    // The pages shown; the widget keeps a pointer (nullptr shows nothing).
    void setReport(const PreparedReport* report);
    const PreparedReport* report() const { return FReport; }

    int pageCount() const;
    int currentPage() const { return FCurrent; }  // from 1; 0 without pages
    // Shows the page, limited to 1..pageCount.
    void setCurrentPage(int page);
    void first() { setCurrentPage(1); }
    void prior() { setCurrentPage(FCurrent - 1); }
    void next() { setCurrentPage(FCurrent + 1); }
    void last() { setCurrentPage(pageCount()); }

    // Zoom as a factor (1.0 = 100 percent), limited to 0.25..6.
    double zoom() const { return FZoom; }
    void setZoom(double zoom);
    ZoomMode zoomMode() const { return FMode; }
    void setZoomMode(ZoomMode mode);

    bool thumbnailsVisible() const;
    void setThumbnailsVisible(bool visible);

    // Stops a long preparation or printing (nothing runs in the background
    // here; kept for the window's close).
    void cancel() {}

signals:
    void pageChanged(int page);
    void zoomChanged(double zoom);
    void printRequested();
    void exportRequested();
    void goToPageRequested();
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PreviewPages;
    void applyMode();
    void rebuildThumbnails();
    void scrolled();
    bool handleKey(QKeyEvent* event);

    const PreparedReport* FReport = nullptr;
    QListWidget* FThumbs;
    PreviewPages* FPages;
    double FZoom = 1.0;
    ZoomMode FMode = ZoomMode::Custom;
    int FCurrent = 0;
    bool FScrolling = false;
};

// The scrolling page area of the preview.
class PreviewPages : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PreviewPages(PreviewWidget* owner);
    void relayout();
    // Top of the page (0-based) in the scrolled area, in pixels.
    int pageTop(int index) const;
    int pageAt(int y) const;
    double pixelsPerUnit() const;
    QSize pageSize(int index) const;
    void clearCache() { FCache.clear(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    PreviewWidget* FOwner;
    std::vector<int> FTops;
    int FTotalHeight = 0;
    int FMaxWidth = 0;
    std::map<int, QImage> FCache;
};

}  // namespace report
