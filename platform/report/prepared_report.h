// Prepared pages: what a report looks like after layout, as a list of
// drawing items per page in page coordinates (report units from the
// paper's top left corner).  Every output draws from these.
#pragma once

#include "platform/report/report_model.h"
#include "platform/report/text_layout.h"

#include <QImage>
#include <QRectF>

#include <memory>
#include <string>
#include <variant>
#include <vector>

class QTextDocument;

namespace report {

struct PreparedText {
    QRectF box;
    LaidText text;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    double padding = 2;
    Color fill = kColorNone;
    FrameSpec frame;
    std::string plain;  // the text as evaluated (exports)
    std::string objectName;
};

struct PreparedLine {
    QPointF from, to;
    double width = 1;
    Color color = kColorBlack;
    bool doubleLine = false;
};

struct PreparedImage {
    QRectF box;  // the object's box
    QRectF target;  // where the picture lands (aspect, centring)
    QImage image;
};

struct PreparedRichText {
    QRectF box;
    Color fill = kColorNone;
    std::shared_ptr<QTextDocument> document;  // laid out at the box width, in units
    std::string plain;
};

using PreparedItem = std::variant<PreparedText, PreparedLine, PreparedImage, PreparedRichText>;

struct PreparedPage {
    double widthMm = 210, heightMm = 297;
    int paperSize = 9;
    bool landscape = false;
    QImage background;
    std::vector<PreparedItem> items;
    double widthUnits() const { return mmToUnits(widthMm); }
    double heightUnits() const { return mmToUnits(heightMm); }
};

struct PreparedReport {
    std::string name;
    std::vector<PreparedPage> pages;
};

}  // namespace report
