// Measuring and breaking report texts into lines.
//
// Texts are measured once, on a fixed high-resolution measuring device,
// and broken into lines there; every output (preview, printer, PDF,
// images) draws the same lines at the same positions, so page breaks and
// wraps never depend on the device.  All results are report units.
//
// Texts with HTML tags allowed understand b, i, u, s (also strike), sub,
// sup, font (color="#rrggbb" or a colour name, size 1 to 7 or +n/-n, face)
// and br; the entities &amp; &lt; &gt; &quot; &apos; &nbsp; and numeric
// ones.  Every other tag is dropped (its text kept); nothing is ever
// loaded from anywhere.
#pragma once

#include "platform/report/report_model.h"

#include <QFont>
#include <QString>

#include <string>
#include <vector>

namespace report {

struct TextRun {
    QString text;  // "\n" is a line break
    FontSpec font;
    int vshift = 0;  // -1 subscript, +1 superscript
};

// The text as one run; CR LF and CR become line breaks, and one final line
// break is dropped (it adds no empty line).
std::vector<TextRun> plainRuns(const std::string& text, const FontSpec& font);
// The text with the allowed HTML tags applied.
std::vector<TextRun> htmlRuns(const std::string& text, const FontSpec& font);

struct LaidFragment {
    double x = 0;  // from the line's start
    double width = 0;
    QString text;
    FontSpec font;
    int vshift = 0;
};

struct LaidLine {
    std::vector<LaidFragment> fragments;
    double width = 0;
    double ascent = 0;
    double height = 0;
};

struct LaidText {
    std::vector<LaidLine> lines;
    double height = 0;  // sum of the line heights
    double naturalWidth = 0;  // widest line
};

// Breaks the runs into lines no wider than maxWidth (with wordWrap; words
// wider than a line are cut between characters).  Without wordWrap only
// the text's own line breaks count.
LaidText layoutRuns(const std::vector<TextRun>& runs, double maxWidth, bool wordWrap);

// The measuring device (960 dots per inch): rich-text documents are laid
// out on it, ten of its pixels to one unit.
}  // namespace report
class QPaintDevice;
namespace report {
QPaintDevice* measuringDevice();
constexpr double kMeasurePixelsPerUnit = 10;

// The font as Qt draws it, sized in points.
QFont qtFont(const FontSpec& font);
// Height of one line of the font, in units.
double lineHeight(const FontSpec& font);
// Ascent of the font, in units.
double fontAscent(const FontSpec& font);

// Parses a colour name or "#rrggbb" as the font tag gives it; false when unknown.
bool parseHtmlColor(const std::string& text, Color& color);

}  // namespace report
