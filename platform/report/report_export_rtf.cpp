/*
 * Writes a prepared report as RTF in which text lines, fills and pictures are frames fixed to
 * places on the page. RTF wants its font and colour tables ahead of the text, but which entries
 * are needed shows only while the items are written. So RtfWriter gathers the body and hands out
 * table numbers as they are asked for, and rtfDocument calls its document method last to put the
 * finished tables in front. Anything that adds a font or colour must therefore happen before that
 * call.
 */
#include "platform/report/report_export_doc.h"

#include "platform/report/page_renderer.h"
#include "platform/report/template_io.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPainter>
#include <QTextDocument>

#include <cmath>
#include <map>

namespace report {

namespace {

// One report unit is 1/96 inch: 15 twips.
long twips(double units)
{
    // Rounded to the nearest twip, so 210 mm, about 793.7 units, becomes 11906.
    return std::lround(units * 15.0);
}

// Collects the body and the tables it refers to. The numbers returned by font and color are final,
// since they are already written into the body; entries may only be appended.
class RtfWriter {
public:
    // The output between the header and the closing brace, appended to directly by rtfDocument.
    std::string body;

    // Returns the font's place in the table, adding it on first use; the size before the insertion
    // is the new index, so the first font gets 0.
    int font(const std::string& name)
    {
        auto it = FFonts.find(name);
        if (it != FFonts.end())
            return it->second;
        int n = static_cast<int>(FFonts.size());
        FFonts[name] = n;
        FFontOrder.push_back(name);
        return n;
    }

    // Works like font but counts from 1, because document opens the colour table with an empty
    // entry that takes number 0.
    int color(Color c)
    {
        auto it = FColors.find(c);
        if (it != FColors.end())
            return it->second;
        int n = static_cast<int>(FColors.size()) + 1;
        FColors[c] = n;
        FColorOrder.push_back(c);
        return n;
    }

    static std::string text(const QString& s)
    {
        std::string out;
        for (QChar ch : s) {
            char16_t c = ch.unicode();
            if (c == '\\' || c == '{' || c == '}') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\t') {
                // The space ends the control word and is not shown; without it a following letter
                // would be read as part of the word.
                out += "\\tab ";
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
            }
        }
        return out;
    }

    // A frame at a place on the page; its content follows, then "\par}".
    std::string frame(double x, double y, double w, double h) const
    {
        // A negative \absh asks for an exact height, where a positive one would be a minimum.
        // Width and height are at least 1 twip, because 0 leaves the size to the reader.
        return "{\\pard\\plain\\pvpg\\phpg\\posx" + std::to_string(twips(x)) + "\\posy" + std::to_string(twips(y)) +
               "\\absw" + std::to_string(std::max(1L, twips(w))) + "\\absh-" + std::to_string(std::max(1L, twips(h))) +
               "\\nowrap\\sl0\\sb0\\sa0";
    }

    // Writes the picture as hex digits in a frame of its own. \picw and \pich give the pixels, the
    // goal values the size on paper: 20 by 10 units become 300 by 150 twips, however many pixels
    // the picture has.
    void picture(const QImage& img, const QRectF& target)
    {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        body += frame(target.left(), target.top(), target.width(), target.height()) + "{\\pict\\pngblip\\picw" +
                std::to_string(img.width()) + "\\pich" + std::to_string(img.height()) + "\\picwgoal" +
                std::to_string(twips(target.width())) + "\\pichgoal" + std::to_string(twips(target.height())) + "\r\n";
        QByteArray hex = bytes.toHex();
        // 128 digits are 64 whole bytes, so a line break never splits a byte; readers ignore the
        // breaks.
        for (qsizetype i = 0; i < hex.size(); i += 128)
            body += hex.mid(i, 128).toStdString() + "\r\n";
        body += "}\\par}\r\n";
    }

    // Puts the header before the body, with tables that hold what the body has asked for so far.
    // It changes nothing in the writer.
    std::string document(const PreparedReport& report, const std::string& creator)
    {
        std::string head = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl";
        for (size_t i = 0; i < FFontOrder.size(); ++i)
            head += "{\\f" + std::to_string(i) + "\\fswiss " + text(QString::fromStdString(FFontOrder[i])) + ";}";
        // The lone semicolon is colour 0, the reader's automatic colour, which is why color starts
        // at 1.
        head += "}\r\n{\\colortbl;";
        for (Color c : FColorOrder)
            head += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
                    std::to_string((c >> 16) & 0xFF) + ";";
        head += "}\r\n{\\*\\generator " + text(QString::fromStdString(creator)) + ";}\r\n";
        head += "{\\info{\\title " + text(QString::fromStdString(report.name)) + "}{\\author " +
                text(QString::fromStdString(creator)) + "}}\r\n";
        const PreparedPage* first = report.pages.empty() ? nullptr : &report.pages.front();
        // A report without pages still gives a valid document, on A4 paper of 210 by 297 mm.
        double w = first ? first->widthUnits() : mmToUnits(210), h = first ? first->heightUnits() : mmToUnits(297);
        head += "\\paperw" + std::to_string(twips(w)) + "\\paperh" + std::to_string(twips(h)) +
                "\\margl0\\margr0\\margt0\\margb0\\deftab720\r\n";
        // The last brace closes the group opened by {\rtf1.
        return head + body + "}\r\n";
    }

private:
    std::map<std::string, int> FFonts;
    // Names in order of their numbers; the position here must equal the value in FFonts, so the
    // two grow together.
    std::vector<std::string> FFontOrder;
    std::map<Color, int> FColors;
    // The colour numbered n stands at position n - 1.
    std::vector<Color> FColorOrder;
};

// Draws formatted text at two pixels a unit. The format has no transparency and the fill is
// painted into the picture, white if there is none, because rtfDocument writes no separate shading
// for such items. The document must be set.
QImage richTextPicture(const PreparedRichText& r)
{
    double scale = 2;
    QImage img(std::max(1, static_cast<int>(std::ceil(r.box.width() * scale))),
               std::max(1, static_cast<int>(std::ceil(r.box.height() * scale))), QImage::Format_RGB32);
    img.fill(r.fill == kColorNone ? QColor(Qt::white) : toQColor(r.fill));
    QPainter p(&img);
    p.scale(scale / kMeasurePixelsPerUnit, scale / kMeasurePixelsPerUnit);
    QAbstractTextDocumentLayout::PaintContext ctx;
    r.document->documentLayout()->draw(&p, ctx);
    p.end();
    return img;
}

}  // namespace

std::string rtfDocument(const PreparedReport& report, const std::string& creator)
{
    RtfWriter w;
    // Registered first so that it gets number 0, which \deff0 in the header names as the default
    // font.
    w.font("Arial");
    for (size_t pi = 0; pi < report.pages.size(); ++pi) {
        const PreparedPage& page = report.pages[pi];
        // Font sizes are in half points, so \fs2 makes the paragraph that carries the page break 1
        // pt high.
        if (pi > 0)
            w.body += "\\pard\\plain\\fs2\\page\\par\r\n";
        for (const auto& item : page.items) {
            if (const auto* t = std::get_if<PreparedText>(&item)) {
                // Fill and borders go into an empty frame ahead of the text, as each text line
                // below gets a frame of its own.
                if (t->fill != kColorNone || t->frame.any()) {
                    std::string box = w.frame(t->box.left(), t->box.top(), t->box.width(), t->box.height());
                    if (t->fill != kColorNone)
                        box += "\\cbpat" + std::to_string(w.color(t->fill)) + "\\shading10000";
                    // Asks for the colour while the body is being built, so it is in the table by
                    // the time the header is written.
                    auto border = [&](const char* side) {
                        return std::string("\\brdr") + side + "\\brdrs\\brdrw" +
                               std::to_string(std::max(1L, twips(t->frame.width))) + "\\brdrcf" +
                               std::to_string(w.color(t->frame.color));
                    };
                    if (t->frame.top)
                        box += border("t");
                    if (t->frame.bottom)
                        box += border("b");
                    if (t->frame.left)
                        box += border("l");
                    if (t->frame.right)
                        box += border("r");
                    w.body += box + "\\fs2 \\par}\r\n";
                }
                // Same start and cut-off as firstLineY and forEachShownLine use for the other
                // formats; they must agree, or the formats show different lines of an overfull
                // box.
                double y = t->box.top();
                if (t->vAlign != VAlign::Top && t->text.height < t->box.height()) {
                    double free = t->box.height() - t->text.height;
                    y += t->vAlign == VAlign::Center ? free / 2 : free;
                }
                bool firstLine = true;
                for (const auto& line : t->text.lines) {
                    if (!firstLine && y + line.height * 0.5 > t->box.bottom() + 0.5)
                        break;
                    firstLine = false;
                    // An empty line gets no frame, but y still moves on below, so the gap it makes
                    // is kept.
                    if (!line.fragments.empty()) {
                        // The frame is the object's box (word processors draw
                        // frames opaque, so they must not reach into their
                        // neighbours); a line that nearly fills it gets a little
                        // room on the side it grows to, as word processors
                        // measure a little differently and would wrap it.
                        double x = t->box.left(), width = t->box.width();
                        double inner = width - 2 * t->padding;
                        // With a box 100 wide and padding 2, inner is 96. A line of 95 exceeds 92,
                        // so spare is 5 and the frame grows to 105, which leaves 6 units of room
                        // beyond the line. Right-aligned text moves the frame left by those 5, so
                        // its right edge stays in place; centred text moves it by half.
                        if (line.width > inner - 4) {
                            double spare = line.width - inner + 6;
                            if (t->hAlign == HAlign::Right)
                                x -= spare;
                            else if (t->hAlign == HAlign::Center)
                                x -= spare / 2;
                            width += spare;
                        }
                        std::string para = w.frame(x, y, width, line.height);
                        para += "\\li" + std::to_string(twips(t->padding)) + "\\ri" + std::to_string(twips(t->padding));
                        para += t->hAlign == HAlign::Right ? "\\qr" : t->hAlign == HAlign::Center ? "\\qc" : "\\ql";
                        for (const auto& f : line.fragments) {
                            // Sizes are in half points, so 10 pt is \fs20. Raised and lowered text
                            // keeps its full size here, as \super and \sub leave shrinking and
                            // shifting to the reader. The space after the colour number ends the
                            // control word and does not show.
                            para += "{\\f" + std::to_string(w.font(f.font.name)) + "\\fs" +
                                    std::to_string(std::lround(f.font.size * 2)) + (f.font.bold ? "\\b" : "") +
                                    (f.font.italic ? "\\i" : "") + (f.font.underline ? "\\ul" : "") +
                                    (f.font.strikeOut ? "\\strike" : "") + (f.vshift > 0 ? "\\super" : "") +
                                    (f.vshift < 0 ? "\\sub" : "") + "\\cf" + std::to_string(w.color(f.font.color)) +
                                    " " + RtfWriter::text(f.text) + "}";
                        }
                        w.body += para + "\\par}\r\n";
                    }
                    y += line.height;
                }
            } else if (const auto* l = std::get_if<PreparedLine>(&item)) {
                double x0 = std::min(l->from.x(), l->to.x()), y0 = std::min(l->from.y(), l->to.y());
                double len = std::max(std::fabs(l->to.x() - l->from.x()), 1.0);
                std::string box = w.frame(x0, y0, len, std::max(l->width, 1.0) * (l->doubleLine ? 3 : 1));
                box += std::string("\\brdrt") + (l->doubleLine ? "\\brdrdb" : "\\brdrs") + "\\brdrw" +
                       std::to_string(std::max(1L, twips(l->width))) + "\\brdrcf" + std::to_string(w.color(l->color));
                w.body += box + "\\fs2 \\par}\r\n";
            } else if (const auto* im = std::get_if<PreparedImage>(&item)) {
                if (!im->image.isNull())
                    w.picture(im->image, im->target);
            } else if (const auto* r = std::get_if<PreparedRichText>(&item)) {
                // Items without a document are passed over, because richTextPicture uses the
                // pointer unchecked.
                if (r->document)
                    w.picture(richTextPicture(*r), r->box);
            }
        }
    }
    // Must come after the loop, when all fonts and colours are known.
    return w.document(report, creator);
}

void exportRtf(const PreparedReport& report, const std::string& path, const std::string& creator)
{
    writeFileAtomically(path, rtfDocument(report, creator));
}

}  // namespace report
