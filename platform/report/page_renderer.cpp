/*
 * Paints a prepared page, either onto a painter supplied by the caller or into a new image.
 * Positions are in units of 1/96 inch; renderPage scales the painter once, so the helpers draw in
 * units and only font sizes need the device's resolution. The background goes first and the items
 * follow in list order, so later ones cover earlier ones. Nothing is laid out here: line breaks
 * and positions come ready from the prepared page.
 */
#include "platform/report/page_renderer.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace report {

// Red sits in the lowest byte: 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF.
QColor toQColor(Color c)
{
    if (c == kColorNone)
        return Qt::transparent;
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

namespace {

// A font for this device: its size chosen so that, through the painter's
// scale, the glyphs are as large as the measured ones.
QFont deviceFont(const FontSpec& font, double deviceDpi, int vshift)
{
    // Example: 10 pt at 300 dpi becomes 3.2 pt, which is 13.33 pixels; the page scale of 300/96
    // then brings it to 41.67 pixels, the true size of 10 pt at 300 dpi.
    QFont f = qtFont(font);
    // Points on the device give size*dpi/72 pixels, which the transform
    // scales like every unit; wanted: size*96/72 units.
    double pt = font.size * 96.0 / deviceDpi;
    if (vshift)
        pt *= 0.7;
    f.setPointSizeF(pt);
    return f;
}

void drawText(QPainter& p, const PreparedText& t, double dpi)
{
    if (t.fill != kColorNone)
        p.fillRect(t.box, toQColor(t.fill));
    double avail = t.box.width() - 2 * t.padding;
    double y = t.box.top();
    // Text taller than its box starts at the top whatever its alignment, so it loses its end and
    // not its beginning. With 8 units free, centred text moves down 4 and bottom-aligned text 8.
    if (t.vAlign != VAlign::Top && t.text.height < t.box.height()) {
        double free = t.box.height() - t.text.height;
        y += t.vAlign == VAlign::Center ? free / 2 : free;
    }
    double limit = t.box.bottom() + 0.5;
    bool firstLine = true;
    for (const auto& line : t.text.lines) {
        // Lines that begin below the box are not drawn (the first always is).
        if (!firstLine && y + line.height * 0.5 > limit)
            break;
        firstLine = false;
        double x = t.box.left() + t.padding;
        // For a line wider than the box the difference is negative: it sticks out to the left, or
        // on both sides when centred.
        if (t.hAlign == HAlign::Right)
            x = t.box.left() + t.padding + avail - line.width;
        else if (t.hAlign == HAlign::Center)
            x = t.box.left() + t.padding + (avail - line.width) / 2;
        double baseline = y + line.ascent;
        for (const auto& frag : line.fragments) {
            p.setFont(deviceFont(frag.font, dpi, frag.vshift));
            p.setPen(toQColor(frag.font.color));
            // y grows downwards, so a raised fragment gets a negative offset: with an ascent of 10
            // it moves up 3.5, a lowered one down 2.
            double dy = frag.vshift > 0 ? -line.ascent * 0.35 : frag.vshift < 0 ? line.ascent * 0.2 : 0;
            p.drawText(QPointF(x + frag.x, baseline + dy), frag.text);
        }
        y += line.height;
    }
    if (t.frame.any()) {
        QPen pen(toQColor(t.frame.color));
        pen.setWidthF(t.frame.width);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        const QRectF& b = t.box;
        if (t.frame.top)
            p.drawLine(b.topLeft(), b.topRight());
        if (t.frame.bottom)
            p.drawLine(b.bottomLeft(), b.bottomRight());
        if (t.frame.left)
            p.drawLine(b.topLeft(), b.bottomLeft());
        if (t.frame.right)
            p.drawLine(b.topRight(), b.bottomRight());
    }
}

void drawLine(QPainter& p, const PreparedLine& l)
{
    QPen pen(toQColor(l.color));
    pen.setWidthF(l.width);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    if (!l.doubleLine) {
        p.drawLine(l.from, l.to);
        return;
    }
    // Two lines, one width apart on either side of the line's position.
    QPointF d = l.to - l.from;
    double len = std::hypot(d.x(), d.y());
    // The normal of the line, as long as the pen is wide; each stroke is centred one width away,
    // which leaves a gap of one width between them. A line of no length has no direction and is
    // offset vertically, avoiding a division by zero.
    QPointF n = len > 0 ? QPointF(-d.y() / len, d.x() / len) * l.width : QPointF(0, l.width);
    p.drawLine(l.from - n, l.to - n);
    p.drawLine(l.from + n, l.to + n);
}

}  // namespace

void renderPage(QPainter& p, const PreparedPage& page, double scale)
{
    p.save();
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Used for font sizes only; the scale covers the rest.
    double dpi = p.device() ? p.device()->logicalDpiY() : 96;
    if (!page.background.isNull())
        p.drawImage(QRectF(0, 0, page.widthUnits(), page.heightUnits()), page.background);
    for (const auto& item : page.items) {
        if (const auto* t = std::get_if<PreparedText>(&item)) {
            drawText(p, *t, dpi);
        } else if (const auto* l = std::get_if<PreparedLine>(&item)) {
            drawLine(p, *l);
        } else if (const auto* im = std::get_if<PreparedImage>(&item)) {
            if (!im->image.isNull())
                p.drawImage(im->target, im->image);
        } else if (const auto* r = std::get_if<PreparedRichText>(&item)) {
            if (r->fill != kColorNone)
                p.fillRect(r->box, toQColor(r->fill));
            if (r->document) {
                p.save();
                p.translate(r->box.topLeft());
                // The clip is set before the second scale because the box is in units, while the
                // document draws in measuring pixels. The inner save and restore keep it from
                // cutting later items.
                p.setClipRect(QRectF(0, 0, r->box.width(), r->box.height()));
                p.scale(1.0 / kMeasurePixelsPerUnit, 1.0 / kMeasurePixelsPerUnit);
                QAbstractTextDocumentLayout::PaintContext ctx;
                ctx.palette.setColor(QPalette::Text, Qt::black);
                r->document->documentLayout()->draw(&p, ctx);
                p.restore();
            }
        }
    }
    p.restore();
}

QImage renderPageImage(const PreparedPage& page, double dpi)
{
    int w = std::max(1, static_cast<int>(std::lround(page.widthMm / 25.4 * dpi)));
    int h = std::max(1, static_cast<int>(std::lround(page.heightMm / 25.4 * dpi)));
    QImage img(w, h, QImage::Format_RGB32);
    // Must be set before painting: renderPage reads the image's resolution to size the fonts, and
    // a wrong one would give glyphs that do not match their positions. At 96 dpi this is 3780.
    int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(Qt::white);
    QPainter p(&img);
    renderPage(p, page, dpi / 96.0);
    // Ends painting before the image is handed out, as the painter must not outlive its access to
    // it.
    p.end();
    return img;
}

}  // namespace report
