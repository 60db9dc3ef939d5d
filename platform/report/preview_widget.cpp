/*
 * Shows the pages of a prepared report in a scrolling column and keeps the scroll position, the
 * current page and the selected thumbnail in step. PreviewWidget holds the report pointer, the
 * zoom and the page number; PreviewPages reads them through its owner, works out where each page
 * starts and draws those that touch the viewport. A new report or zoom drops the cached page
 * pictures and lays the column out again before scrolling, because the scroll target is read from
 * the fresh page tops. Keys pressed in either widget end up in handleKey.
 */
#include "platform/report/preview_widget.h"

#include "platform/report/page_renderer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace report {

namespace {
constexpr int kGap = 12;  // pixels between pages and around them
constexpr double kMinZoom = 0.25, kMaxZoom = 6.0;
}  // namespace

PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FThumbs = new QListWidget(this);
    FThumbs->setViewMode(QListView::IconMode);
    FThumbs->setFlow(QListView::TopToBottom);
    FThumbs->setWrapping(false);
    FThumbs->setMovement(QListView::Static);
    FThumbs->setIconSize(QSize(120, 170));
    FThumbs->setFixedWidth(160);
    FThumbs->setFocusPolicy(Qt::NoFocus);
    FThumbs->hide();
    FPages = new PreviewPages(this);
    layout->addWidget(FThumbs);
    layout->addWidget(FPages, 1);
    setFocusProxy(FPages);
    // Rows count from 0 and pages from 1. Row -1, reported when nothing is selected, is skipped,
    // and the comparison stops the echo when setCurrentPage itself selects the row.
    connect(FThumbs, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row + 1 != FCurrent)
            setCurrentPage(row + 1);
    });
    connect(FPages->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
}

PreviewWidget::~PreviewWidget() = default;

// Stores the pointer alone, and painting reads the pages through it, so the report must live for
// as long as it is shown.
void PreviewWidget::setReport(const PreparedReport* report)
{
    FReport = report;
    FPages->clearCache();
    FCurrent = pageCount() > 0 ? 1 : 0;
    applyMode();
    rebuildThumbnails();
    FPages->verticalScrollBar()->setValue(0);
    emit pageChanged(FCurrent);
}

int PreviewWidget::pageCount() const
{
    return FReport ? static_cast<int>(FReport->pages.size()) : 0;
}

void PreviewWidget::setCurrentPage(int page)
{
    if (pageCount() == 0)
        return;
    page = std::clamp(page, 1, pageCount());
    // Moving the bar runs scrolled() at once. Without the flag it would derive the page from the
    // position, and near the end, where the range stops short of the last page's top, it could
    // pick an earlier page.
    FScrolling = true;
    FPages->verticalScrollBar()->setValue(FPages->pageTop(page - 1) - kGap);
    FScrolling = false;
    if (page != FCurrent) {
        FCurrent = page;
        if (FThumbs->count() >= page)
            FThumbs->setCurrentRow(page - 1);
        emit pageChanged(FCurrent);
    }
    FPages->viewport()->update();
}

// The page at a line one third down the viewport counts as current: with a viewport 600 high and
// the bar at 0, that is y = 200.
void PreviewWidget::scrolled()
{
    if (FScrolling || pageCount() == 0)
        return;
    int y = FPages->verticalScrollBar()->value() + FPages->viewport()->height() / 3;
    int page = FPages->pageAt(y) + 1;
    if (page != FCurrent) {
        FCurrent = page;
        if (FThumbs->count() >= page) {
            QSignalBlocker block(FThumbs);
            FThumbs->setCurrentRow(page - 1);
        }
        emit pageChanged(FCurrent);
    }
}

// Leaves the fitted modes even when the factor stays the same, so a later resize no longer changes
// the zoom.
void PreviewWidget::setZoom(double zoom)
{
    FMode = ZoomMode::Custom;
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (std::fabs(zoom - FZoom) < 1e-9)
        return;
    // Saved first, because relayout() can shrink the scroll range, which moves the bar and lets
    // scrolled() change FCurrent.
    int page = FCurrent;
    FZoom = zoom;
    FPages->clearCache();
    FPages->relayout();
    if (page > 0)
        setCurrentPage(page);
    emit zoomChanged(FZoom);
}

void PreviewWidget::setZoomMode(ZoomMode mode)
{
    FMode = mode;
    applyMode();
}

// Computes the fitted factor from the current page; in Custom mode the zoom stays and just the
// layout is redone. A viewport 800 wide leaves 776 pixels between the gaps, so at 96 dpi a page
// 794 units wide gets about 0.98.
void PreviewWidget::applyMode()
{
    double before = FZoom;
    if (FMode != ZoomMode::Custom && pageCount() > 0) {
        const PreparedPage& p = FReport->pages[static_cast<size_t>(std::max(0, FCurrent - 1))];
        double dpiScale = logicalDpiX() / 96.0;
        double availW = FPages->viewport()->width() - 2 * kGap;
        double availH = FPages->viewport()->height() - 2 * kGap;
        double zw = availW / (p.widthUnits() * dpiScale);
        double zh = availH / (p.heightUnits() * dpiScale);
        FZoom = std::clamp(FMode == ZoomMode::PageWidth ? zw : std::min(zw, zh), kMinZoom, kMaxZoom);
    }
    FPages->clearCache();
    FPages->relayout();
    if (FCurrent > 0)
        setCurrentPage(FCurrent);
    if (std::fabs(before - FZoom) > 1e-9)
        emit zoomChanged(FZoom);
}

bool PreviewWidget::thumbnailsVisible() const
{
    // Asks for the strip's own flag, which isVisible() would not give while the window itself is
    // not yet shown.
    return !FThumbs->isHidden();
}

void PreviewWidget::setThumbnailsVisible(bool visible)
{
    FThumbs->setVisible(visible);
    rebuildThumbnails();
    // Showing or hiding the strip changes the width left for the pages.
    if (FMode != ZoomMode::Custom)
        applyMode();
}

// Signals are blocked because clearing and refilling moves the current row, which would otherwise
// scroll the preview. A hidden strip stays empty, so no pages are rendered for it; that is why
// other methods check count() before selecting a row.
void PreviewWidget::rebuildThumbnails()
{
    QSignalBlocker block(FThumbs);
    FThumbs->clear();
    if (FThumbs->isHidden() || !FReport)
        return;
    for (int i = 0; i < pageCount(); ++i) {
        const PreparedPage& p = FReport->pages[static_cast<size_t>(i)];
        // Gives pictures 120 pixels wide: 210 mm is 8.27 inches, hence about 14.5 dpi.
        double dpi = 120.0 / (p.widthMm / 25.4);
        QImage img = renderPageImage(p, dpi);
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(img)), QString::number(i + 1));
        FThumbs->addItem(item);
    }
    if (FCurrent > 0)
        FThumbs->setCurrentRow(FCurrent - 1);
}

// Returns false for keys it does not know, which the callers then pass to their base class.
bool PreviewWidget::handleKey(QKeyEvent* e)
{
    const QString t = e->text();
    if (t == "+" || t == ">") {
        // Rounds to whole percent, so a fitted 0.978 becomes 1.03; setZoom applies the limits.
        setZoom(std::round(FZoom * 100 + 5) / 100);
    } else if (t == "-" || t == "<") {
        setZoom(std::round(FZoom * 100 - 5) / 100);
    } else if (e->key() == Qt::Key_PageUp) {
        prior();
    } else if (e->key() == Qt::Key_PageDown) {
        next();
    } else if (e->key() == Qt::Key_Home) {
        first();
    } else if (e->key() == Qt::Key_End) {
        last();
    } else if (t.compare("d", Qt::CaseInsensitive) == 0 || t.compare("p", Qt::CaseInsensitive) == 0) {
        emit printRequested();
    } else if (t.compare("e", Qt::CaseInsensitive) == 0 || t.compare("s", Qt::CaseInsensitive) == 0) {
        emit exportRequested();
    } else if (t.compare("g", Qt::CaseInsensitive) == 0) {
        emit goToPageRequested();
    } else if (e->key() == Qt::Key_Escape) {
        emit closeRequested();
    } else {
        return false;
    }
    e->accept();
    return true;
}

void PreviewWidget::keyPressEvent(QKeyEvent* e)
{
    if (!handleKey(e))
        QWidget::keyPressEvent(e);
}

void PreviewWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (FMode != ZoomMode::Custom)
        applyMode();
}

// ---- the page area ---------------------------------------------------------------

PreviewPages::PreviewPages(PreviewWidget* owner) : QAbstractScrollArea(owner), FOwner(owner)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    viewport()->setPalette(pal);
}

double PreviewPages::pixelsPerUnit() const
{
    return FOwner->FZoom * logicalDpiX() / 96.0;
}

QSize PreviewPages::pageSize(int index) const
{
    const PreparedPage& p = FOwner->FReport->pages[static_cast<size_t>(index)];
    double s = pixelsPerUnit();
    return QSize(std::max(1, static_cast<int>(std::lround(p.widthUnits() * s))),
                 std::max(1, static_cast<int>(std::lround(p.heightUnits() * s))));
}

// Must run after a change of report, zoom or viewport size, since painting and pageTop() rely on
// FTops. Pages 500 and 700 pixels high get the tops 12 and 524 and a total height of 1236.
void PreviewPages::relayout()
{
    FTops.clear();
    FTotalHeight = kGap;
    FMaxWidth = 0;
    int n = FOwner->pageCount();
    for (int i = 0; i < n; ++i) {
        QSize s = pageSize(i);
        FTops.push_back(FTotalHeight);
        FTotalHeight += s.height() + kGap;
        FMaxWidth = std::max(FMaxWidth, s.width());
    }
    verticalScrollBar()->setRange(0, std::max(0, FTotalHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, std::max(0, FMaxWidth + 2 * kGap - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    viewport()->update();
}

int PreviewPages::pageTop(int index) const
{
    if (index < 0 || index >= static_cast<int>(FTops.size()))
        return 0;
    return FTops[static_cast<size_t>(index)];
}

// The tops ascend, so the last one not below y wins. The gap under a page belongs to that page,
// and a y above the first page gives 0.
int PreviewPages::pageAt(int y) const
{
    int found = 0;
    for (size_t i = 0; i < FTops.size(); ++i)
        if (FTops[i] <= y)
            found = static_cast<int>(i);
    return found;
}

void PreviewPages::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    if (!FOwner->FReport)
        return;
    int dy = verticalScrollBar()->value();
    int dx = horizontalScrollBar()->value();
    int vw = viewport()->width(), vh = viewport()->height();
    for (int i = 0; i < static_cast<int>(FTops.size()); ++i) {
        QSize s = pageSize(i);
        int top = FTops[static_cast<size_t>(i)] - dy;
        if (top > vh || top + s.height() < 0) {
            // Pages out of view give up their picture, which bounds the memory a long report
            // takes.
            FCache.erase(i);
            continue;
        }
        int left = std::max(kGap, (vw - s.width()) / 2) - dx;
        auto it = FCache.find(i);
        if (it == FCache.end()) {
            // The cache key is the page index without the zoom, so a picture is valid just until
            // clearCache() is called on a zoom change.
            QImage img(s, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter ip(&img);
            renderPage(ip, FOwner->FReport->pages[static_cast<size_t>(i)], pixelsPerUnit());
            // The painter has to let go of the image before it is moved into the cache.
            ip.end();
            it = FCache.emplace(i, std::move(img)).first;
        }
        p.fillRect(QRect(left + 3, top + 3, s.width(), s.height()), QColor(60, 60, 60));
        p.drawImage(left, top, it->second);
    }
}

void PreviewPages::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void PreviewPages::keyPressEvent(QKeyEvent* e)
{
    if (!FOwner->handleKey(e))
        QAbstractScrollArea::keyPressEvent(e);
}

void PreviewPages::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    QAbstractScrollArea::mousePressEvent(e);
}

}  // namespace report
