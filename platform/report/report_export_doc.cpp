/*
 * Turns laid-out report pages into three kinds of document: absolutely positioned HTML, a
 * plain-text character grid and a worksheet. Each builder walks the pages and their items in
 * order, picks out by variant type what it can show, and has the whole document in memory before
 * the file is written. Helpers supply escaping, CSS values and line positions. The text and
 * worksheet builders get their lines from forEachShownLine, while the HTML builder applies the
 * same cut-off in a loop of its own, so a change to that rule has to be made in both places.
 */
#include "platform/report/report_export_doc.h"

#include "platform/report/page_renderer.h"
#include "platform/report/template_io.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/scope_guard.h"
#include "toolkit/dataset_export.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <map>

namespace report {

namespace {

// Works in a single pass over the bytes, so the ampersand of an entity just added is not escaped a
// second time. The bytes of multi-byte UTF-8 characters reach the default case and pass unchanged,
// which fits the utf-8 charset the page declares.
std::string esc(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Writes a length with at most two decimals: 12.50 becomes 12.5px and 100.00 becomes 100px. The
// "%.2f" always puts a point into the string, so the zero stripping stops there and cannot eat the
// zeros of 100.
std::string px(double units)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", units);
    std::string s = buf;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s + "px";
}

// A Color holds red in its lowest byte and blue in its third, the reverse of the CSS order, so
// 0x0000FF comes out as #ff0000.
std::string cssColor(Color c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<unsigned>(c & 0xFF),
                  static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
    return buf;
}

// Builds the inline style of one text fragment; a nonzero vshift marks raised or lowered text.
std::string fontCss(const FontSpec& f, int vshift)
{
    char size[32];
    // Shifted text is set at 70 percent, so 10 pt becomes 7.0pt. The factor must match the 0.7
    // applied to the ascent in htmlDocument, or the baseline drifts.
    std::snprintf(size, sizeof size, "%.1fpt", vshift ? f.size * 0.7 : f.size);
    std::string s = "font-family:'" + esc(f.name) + "',sans-serif;font-size:" + size + ";";
    if (f.bold)
        s += "font-weight:bold;";
    if (f.italic)
        s += "font-style:italic;";
    // Both decorations go into one property, because a second text-decoration declaration would
    // replace the first.
    if (f.underline || f.strikeOut)
        s += std::string("text-decoration:") + (f.underline ? "underline " : "") + (f.strikeOut ? "line-through" : "") +
             ";";
    // Black is left out to keep the spans short; the style sheet sets no other text colour.
    if (f.color != kColorBlack)
        s += "color:" + cssColor(f.color) + ";";
    return s;
}

// Encodes the picture as PNG in memory and returns it as a data URI, ready to stand in a src
// attribute.
std::string pngData(const QImage& img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return "data:image/png;base64," + bytes.toBase64().toStdString();
}

// Draws the formatted text into a picture, since its layout comes from QTextDocument and not from
// laid-out lines. The caller must have checked that document is set.
QImage richTextImage(const PreparedRichText& r)
{
    double scale = 2;  // two pixels a unit, for a sharp letterhead
    // Rounded up so that the last partial pixel is kept: a box 100.2 units wide gives 201 pixels.
    // The minimum of 1 matters for an empty box, as a QImage of size zero is null and cannot be
    // painted on.
    QImage img(std::max(1, static_cast<int>(std::ceil(r.box.width() * scale))),
               std::max(1, static_cast<int>(std::ceil(r.box.height() * scale))), QImage::Format_ARGB32);
    // The background stays transparent so that the fill, which htmlDocument writes as a separate
    // block underneath, shows through.
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The document is laid out at kMeasurePixelsPerUnit pixels a unit. Dividing by that gives
    // units, and multiplying by scale gives pixels of this picture.
    p.scale(scale / kMeasurePixelsPerUnit, scale / kMeasurePixelsPerUnit);
    QAbstractTextDocumentLayout::PaintContext ctx;
    r.document->documentLayout()->draw(&p, ctx);
    p.end();
    return img;
}

// The x of a line in its box, as the renderer places it.
double lineX(const PreparedText& t, const LaidLine& line)
{
    double avail = t.box.width() - 2 * t.padding;
    double x = t.box.left() + t.padding;
    if (t.hAlign == HAlign::Right)
        x += avail - line.width;
    else if (t.hAlign == HAlign::Center)
        x += (avail - line.width) / 2;
    return x;
}

// Gives the top of the first line after vertical alignment. In a box 40 high, text 16 high leaves
// 24 free, so centred text moves down by 12 and bottom-aligned text by 24. Text taller than its
// box starts at the top whatever its alignment, so its beginning stays visible.
double firstLineY(const PreparedText& t)
{
    double y = t.box.top();
    if (t.vAlign != VAlign::Top && t.text.height < t.box.height()) {
        double free = t.box.height() - t.text.height;
        y += t.vAlign == VAlign::Center ? free / 2 : free;
    }
    return y;
}

// Calls fn(y, line, text) for every line of the text that is drawn (the
// lines that begin below the box are not; the first always is).
template <class Fn> void forEachShownLine(const PreparedText& t, Fn fn)
{
    double y = firstLineY(t);
    bool first = true;
    for (const auto& line : t.text.lines) {
        if (!first && y + line.height * 0.5 > t.box.bottom() + 0.5)
            break;
        first = false;
        QString text;
        for (const auto& f : line.fragments)
            text += f.text;
        fn(y, line, text);
        y += line.height;
    }
}

}  // namespace

// Writes the items in report order. Nothing sets a z-index, so later elements cover earlier ones,
// and the order of the output is the order of painting.
std::string htmlDocument(const PreparedReport& report, const HtmlOptions& o)
{
    // The page block is position:relative, which makes it the origin for everything absolute
    // inside it. The white-space:pre rule keeps runs of spaces in a span, which would otherwise
    // collapse to one.
    std::string out =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">\r\n"
        "<html><head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
        "<meta name=\"Generator\" content=\"" +
        esc(o.generator) +
        "\">\r\n"
        "<title>" +
        esc(o.title) +
        "</title>\r\n"
        "<style type=\"text/css\">\r\n"
        "body{margin:0;background:#ffffff}\r\n"
        "div.page{position:relative;overflow:hidden;background:#ffffff;page-break-after:always}\r\n"
        "div.page div,div.page span,div.page img{position:absolute;margin:0;padding:0}\r\n"
        "span{white-space:pre}\r\n"
        "</style>\r\n</head>\r\n<body>\r\n";
    for (const auto& page : report.pages) {
        out += "<div class=\"page\" style=\"width:" + px(page.widthUnits()) + ";height:" + px(page.heightUnits()) +
               "\">\r\n";
        // The background comes first so that every item of the page lies on top of it.
        if (!page.background.isNull())
            out += "<img src=\"" + pngData(page.background) + "\" style=\"left:0;top:0;width:" + px(page.widthUnits()) +
                   ";height:" + px(page.heightUnits()) + "\" alt=\"\">\r\n";
        for (const auto& item : page.items) {
            if (const auto* t = std::get_if<PreparedText>(&item)) {
                // Fill, text and frame are separate elements in this order; a fill written later
                // would hide the text.
                if (t->fill != kColorNone)
                    out += "<div style=\"left:" + px(t->box.left()) + ";top:" + px(t->box.top()) +
                           ";width:" + px(t->box.width()) + ";height:" + px(t->box.height()) +
                           ";background:" + cssColor(t->fill) + "\"></div>\r\n";
                double y = firstLineY(*t);
                bool first = true;
                for (const auto& line : t->text.lines) {
                    if (!first && y + line.height * 0.5 > t->box.bottom() + 0.5)
                        break;
                    first = false;
                    double x = lineX(*t, line);
                    for (const auto& f : line.fragments) {
                        // Puts all fragments of a line on one baseline: with a line ascent of 12,
                        // a font whose ascent is 10 starts 2 units lower. Raised or lowered text
                        // is first set on that baseline at its reduced size and then moved by a
                        // share of the line's ascent.
                        double top = y + line.ascent - fontAscent(f.font) * (f.vshift ? 0.7 : 1);
                        if (f.vshift > 0)
                            top -= line.ascent * 0.35;
                        if (f.vshift < 0)
                            top += line.ascent * 0.2;
                        out += "<span style=\"left:" + px(x + f.x) + ";top:" + px(top) + ";" +
                               fontCss(f.font, f.vshift) + "\">" + esc(f.text.toStdString()) + "</span>\r\n";
                    }
                    y += line.height;
                }
                // The border-box sizing keeps the borders inside the box; without it they would
                // add to its width and height.
                if (t->frame.any()) {
                    std::string border = px(t->frame.width) + " solid " + cssColor(t->frame.color);
                    std::string css;
                    if (t->frame.top)
                        css += "border-top:" + border + ";";
                    if (t->frame.bottom)
                        css += "border-bottom:" + border + ";";
                    if (t->frame.left)
                        css += "border-left:" + border + ";";
                    if (t->frame.right)
                        css += "border-right:" + border + ";";
                    out += "<div style=\"left:" + px(t->box.left()) + ";top:" + px(t->box.top()) +
                           ";width:" + px(t->box.width()) + ";height:" + px(t->box.height()) +
                           ";box-sizing:border-box;" + css + "\"></div>\r\n";
                }
            } else if (const auto* l = std::get_if<PreparedLine>(&item)) {
                double x0 = std::min(l->from.x(), l->to.x()), y0 = std::min(l->from.y(), l->to.y());
                double w = std::fabs(l->to.x() - l->from.x()), h = std::fabs(l->to.y() - l->from.y());
                std::string style = l->doubleLine ? "double" : "solid";
                // A CSS double border fits two strokes and the gap between them into its width, so
                // it takes three times the width of a single stroke.
                double lw = l->doubleLine ? l->width * 3 : l->width;
                // A border grows to one side only, so the block is moved back by half the stroke
                // to centre it on the line: a stroke of 3 at y 60 begins at 58.5.
                if (h < 0.01)
                    out += "<div style=\"left:" + px(x0) + ";top:" + px(y0 - lw / 2) + ";width:" + px(w) +
                           ";height:0;border-top:" + px(lw) + " " + style + " " + cssColor(l->color) + "\"></div>\r\n";
                else
                    out += "<div style=\"left:" + px(x0 - lw / 2) + ";top:" + px(y0) + ";width:0;height:" + px(h) +
                           ";border-left:" + px(lw) + " " + style + " " + cssColor(l->color) + "\"></div>\r\n";
            } else if (const auto* im = std::get_if<PreparedImage>(&item)) {
                // Skips to the next item, as a null picture has no data to embed.
                if (im->image.isNull())
                    continue;
                out += "<img src=\"" + pngData(im->image) + "\" style=\"left:" + px(im->target.left()) +
                       ";top:" + px(im->target.top()) + ";width:" + px(im->target.width()) +
                       ";height:" + px(im->target.height()) + "\" alt=\"\">\r\n";
            } else if (const auto* r = std::get_if<PreparedRichText>(&item)) {
                if (r->fill != kColorNone)
                    out += "<div style=\"left:" + px(r->box.left()) + ";top:" + px(r->box.top()) +
                           ";width:" + px(r->box.width()) + ";height:" + px(r->box.height()) +
                           ";background:" + cssColor(r->fill) + "\"></div>\r\n";
                // The fill above is written even when there is no formatted text to draw over it.
                if (!r->document)
                    continue;
                out += "<img src=\"" + pngData(richTextImage(*r)) + "\" style=\"left:" + px(r->box.left()) +
                       ";top:" + px(r->box.top()) + ";width:" + px(r->box.width()) + ";height:" + px(r->box.height()) +
                       "\" alt=\"" + esc(r->plain) + "\">\r\n";
            }
        }
        out += "</div>\r\n";
    }
    out += "</body></html>\r\n";
    return out;
}

void exportHtml(const PreparedReport& report, const std::string& path, const HtmlOptions& options)
{
    writeFileAtomically(path, htmlDocument(report, options));
}

// Lays each page's texts on a sparse grid of rows, then prints the rows from top to bottom. The
// grid holds UTF-32, so one element is one code point and an umlaut takes a single column, which
// UTF-8 bytes would not give.
std::string textDocument(const PreparedReport& report)
{
    constexpr double kColumn = 2 * kUnitsPerMm;  // one character
    constexpr double kRow = 4 * kUnitsPerMm;  // one line
    std::string out;
    for (size_t pi = 0; pi < report.pages.size(); ++pi) {
        const PreparedPage& page = report.pages[pi];
        // Ordered by row number, so texts come out top to bottom whatever their order on the page.
        // Rows without text are simply missing.
        std::map<int, std::u32string> rows;
        // Writes a string into a row, widening it with spaces as needed. Where two texts meet, the
        // later one overwrites the earlier. A negative column, possible for long right-aligned or
        // centred text, is moved to 0.
        auto put = [&](int row, int col, const std::u32string& s) {
            if (col < 0)
                col = 0;
            std::u32string& r = rows[row];
            if (r.size() < static_cast<size_t>(col) + s.size())
                r.resize(static_cast<size_t>(col) + s.size(), U' ');
            for (size_t i = 0; i < s.size(); ++i)
                r[static_cast<size_t>(col) + i] = s[i];
        };
        for (const auto& item : page.items) {
            const auto* t = std::get_if<PreparedText>(&item);
            if (!t) {
                if (const auto* r = std::get_if<PreparedRichText>(&item); r && r->document) {
                    QString text = r->document->toPlainText();
                    int row = static_cast<int>(std::lround(r->box.top() / kRow));
                    for (const QString& l : text.split(QLatin1Char('\n'))) {
                        put(row++, static_cast<int>(std::lround(r->box.left() / kColumn)), l.toStdU32String());
                    }
                }
                continue;
            }
            forEachShownLine(*t, [&](double y, const LaidLine&, const QString& text) {
                std::u32string s = text.toStdU32String();
                int row = static_cast<int>(std::lround(y / kRow));
                // Right-aligned text is placed by its end, so amounts of different length line up.
                // With the edge at 200 mm and no padding the end is column 100: "1.234,50" starts
                // at 92 and "99,00" at 95.
                int col;
                if (t->hAlign == HAlign::Right)
                    col = static_cast<int>(std::lround((t->box.right() - t->padding) / kColumn)) -
                          static_cast<int>(s.size());
                else if (t->hAlign == HAlign::Center)
                    col = static_cast<int>(std::lround((t->box.left() + t->box.width() / 2) / kColumn)) -
                          static_cast<int>(s.size() / 2);
                else
                    col = static_cast<int>(std::lround((t->box.left() + t->padding) / kColumn));
                if (!s.empty())
                    put(row, col, s);
            });
        }
        if (pi > 0)
            out += "\f";
        // The page's left margin holds nothing: the text starts at the
        // leftmost column used.
        size_t lead = std::u32string::npos;
        // Finds the smallest indent among the rows that hold more than spaces. If there is none,
        // lead stays npos, but the loop below then skips every row and never uses it.
        for (const auto& [row, s] : rows) {
            size_t first = s.find_first_not_of(U' ');
            if (first != std::u32string::npos)
                lead = std::min(lead, first);
        }
        for (auto& [row, s] : rows) {
            size_t end = s.find_last_not_of(U' ');
            if (end == std::u32string::npos)
                continue;  // no empty lines
            std::u32string line = s.substr(lead, end + 1 - lead);
            out += QString::fromStdU32String(line).toStdString() + "\r\n";
        }
    }
    return out;
}

void exportText(const PreparedReport& report, const std::string& path)
{
    // Converted only here, as the last step, so the grid is laid out on whole characters and not
    // on code page bytes.
    writeFileAtomically(path, rtl::Utf8ToCodePage(textDocument(report), rtl::CodePage::Cp1252));
}

}  // namespace report

namespace report {

namespace {

// A number as the program writes it ("1.234,50", "-3", "12,5"), else false.
bool germanNumber(const std::string& s, double& out)
{
    // The length limit keeps long digit strings as text.
    if (s.empty() || s.size() > 40)
        return false;
    std::string t;
    bool digit = false, comma = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            t += c;
            digit = true;
        } else if (c == '-' && i == 0) {
            // A minus counts only as the first character; "12-" is refused further down.
            t += c;
        } else if (c == '.' && !comma) {
            // A thousands mark: three digits follow.
            for (size_t k = 1; k <= 3; ++k)
                if (i + k >= s.size() || s[i + k] < '0' || s[i + k] > '9')
                    return false;
        } else if (c == ',' && !comma) {
            // The comma becomes the point that std::stod reads, and thousands marks are not
            // copied: "1.234,50" turns into "1234.50". A second comma, or a point after the comma,
            // ends in the refusal below.
            t += '.';
            comma = true;
        } else {
            return false;
        }
    }
    // Refuses a lone "-" or ",", which pass the character checks.
    if (!digit)
        return false;
    try {
        size_t used = 0;
        out = std::stod(t, &used);
        // The whole string must have been consumed, or the text stays a label.
        return used == t.size();
    } catch (...) {  // swallowed: false means the text is no number
        return false;
    }
}

}  // namespace

// Collects the shown text lines as cells, derives columns and rows from their positions, merges
// texts that meet in one place, and writes the result in row order.
void exportXls(const PreparedReport& report, const std::string& path)
{
    struct Cell {
        int page;
        long top, left;  // millimetres
        std::string text;
    };
    std::vector<Cell> cells;
    // Rounding to whole millimetres brings texts that are slightly apart into one row or column:
    // 49.8 and 50.2 both become 50.
    auto mm = [](double units) { return std::lround(unitsToMm(units)); };
    for (size_t pi = 0; pi < report.pages.size(); ++pi) {
        for (const auto& item : report.pages[pi].items) {
            const auto* t = std::get_if<PreparedText>(&item);
            if (!t)
                continue;
            forEachShownLine(*t, [&](double y, const LaidLine&, const QString& text) {
                if (!text.trimmed().isEmpty())
                    cells.push_back(Cell {static_cast<int>(pi), mm(y), mm(t->box.left()), text.toStdString()});
            });
        }
    }
    // The sorted, distinct left edges over all pages; the index in this list is the column number,
    // so equal edges share a column on every page.
    std::vector<long> lefts;
    for (const auto& c : cells)
        lefts.push_back(c.left);
    std::sort(lefts.begin(), lefts.end());
    lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
    if (lefts.size() > 256)
        lefts.resize(256);  // the format's columns
    // Rows: the distinct tops of each page, pages one below the other.
    std::map<std::pair<int, long>, int> rowOf;
    // Holds the index of the first row of each page after the first.
    std::vector<uint16_t> breaks;
    int row = 0;
    for (size_t pi = 0; pi < report.pages.size(); ++pi) {
        std::vector<long> tops;
        for (const auto& c : cells)
            if (c.page == static_cast<int>(pi))
                tops.push_back(c.top);
        std::sort(tops.begin(), tops.end());
        tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
        // The row limit is checked only after this loop, so the test keeps a larger row from
        // wrapping in the cast.
        if (pi > 0 && row <= 0xFFFF)
            breaks.push_back(static_cast<uint16_t>(row));
        for (long t : tops)
            rowOf[{static_cast<int>(pi), t}] = row++;
    }
    if (row > 0xFFFF)
        throw rtl::EWriteError("Cannot write file \"" + path + "\". More than 65,535 rows");
    std::map<std::pair<int, int>, std::string> grid;
    for (const auto& c : cells) {
        auto col = std::lower_bound(lefts.begin(), lefts.end(), c.left);
        // An edge beyond the 256 kept columns goes into the last one, so its text is not lost.
        if (col == lefts.end())
            col = std::prev(lefts.end());
        auto key = std::make_pair(rowOf[{c.page, c.top}], static_cast<int>(col - lefts.begin()));
        std::string& v = grid[key];
        // Texts with the same row and column are joined by a space in report order.
        v += (v.empty() ? "" : " ") + c.text;
    }
    toolkit::XlsSheet sheet(breaks);
    // The key is row, then column, so cells come out row by row; the sheet's calls take the column
    // first.
    for (const auto& [key, text] : grid) {
        double number = 0;
        if (germanNumber(text, number))
            sheet.number(static_cast<uint16_t>(key.second), static_cast<uint16_t>(key.first), number);
        else
            sheet.label(static_cast<uint16_t>(key.second), static_cast<uint16_t>(key.first), text);
    }
    writeFileAtomically(path, sheet.finish());
}

}  // namespace report
