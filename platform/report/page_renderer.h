// Drawing prepared pages with QPainter, on any device: the preview, a
// printer, a PDF writer, an image.
#pragma once

#include "platform/report/prepared_report.h"

#include <QColor>

class QPainter;

namespace report {

QColor toQColor(Color color);

// Draws the page with its top left corner at the painter's origin; the
// painter's transform must map one report unit to scale device pixels
// (scale = device dots per inch / 96 for actual size).
void renderPage(QPainter& painter, const PreparedPage& page, double scale);

// A picture of the page at the resolution, white behind.
QImage renderPageImage(const PreparedPage& page, double dpi);

}  // namespace report
