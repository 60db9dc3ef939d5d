/*
 * Turns RTF into the contents of a QTextDocument and a QTextDocument back into RTF. Reading lets
 * the parser build a list of paragraphs and items, then replays it through one text cursor.
 * Writing walks blocks and their fragments and collects the body text, while fonts and colours get
 * their table numbers as they are first met. Both directions share the fixed ratio of twips to
 * pixels, so lengths survive a round trip. Rich-text controls reach both functions through the
 * codec installed at the end.
 */
#include "platform/ui/rtf_codec.h"

#include "platform/rtl/codepage.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rtf_parser.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QUrl>

#include <cmath>
#include <map>
#include <vector>

namespace ui {

namespace {

// A colour is set just when the source named one. The writer tests for that property, so a run
// without it does not come back with an explicit black.
QTextCharFormat charFormat(const rtf::CharProps& p)
{
    QTextCharFormat f;
    // The name is empty when the font number had no table entry; the family then stays unset and
    // the document's default font applies.
    if (!p.font.empty())
        f.setFontFamilies(QStringList {qs(p.font)});
    // RTF counts half points: 21 becomes 10.5, which needs the division to be done in floating
    // point.
    f.setFontPointSize(p.halfPoints / 2.0);
    f.setFontWeight(p.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(p.italic);
    f.setFontUnderline(p.underline);
    f.setFontStrikeOut(p.strike);
    if (p.hasColor)
        f.setForeground(QColor(p.color.red, p.color.green, p.color.blue));
    return f;
}

// Lengths are divided without rounding, so 720 twips give 48 pixels and a hanging first line of
// -360 gives -24.
QTextBlockFormat blockFormat(const rtf::ParaProps& p)
{
    QTextBlockFormat f;
    switch (p.align) {
    case rtf::Align::Left:
        f.setAlignment(Qt::AlignLeft);
        break;
    case rtf::Align::Center:
        f.setAlignment(Qt::AlignHCenter);
        break;
    case rtf::Align::Right:
        f.setAlignment(Qt::AlignRight);
        break;
    case rtf::Align::Justify:
        f.setAlignment(Qt::AlignJustify);
        break;
    }
    f.setLeftMargin(p.leftTwips / kTwipsPerPixel);
    f.setTextIndent(p.firstTwips / kTwipsPerPixel);
    f.setRightMargin(p.rightTwips / kTwipsPerPixel);
    f.setTopMargin(p.spaceBeforeTwips / kTwipsPerPixel);
    f.setBottomMargin(p.spaceAfterTwips / kTwipsPerPixel);
    return f;
}

// Rounds to the nearest twip instead of truncating. A length such as 100 twips has no exact pixel
// value, and the rounding brings 100 / 15 * 15 back to 100.
int toTwips(qreal px)
{
    return static_cast<int>(std::lround(px * kTwipsPerPixel));
}

}  // namespace

void rtfToDocument(std::string_view rtf, QTextDocument& doc)
{
    doc.clear();
    if (!rtf::looksLikeRtf(rtf)) {
        doc.setPlainText(qs(rtf));
        return;
    }
    const rtf::Document parsed = rtf::parseRtf(rtf);
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    // The list that the previous paragraph belonged to, or null if it had no bullet. Neighbouring
    // bullets thus join one list, and a plain paragraph between them starts a new one.
    QTextList* list = nullptr;
    int pictureNo = 0;
    bool first = true;
    for (const rtf::Paragraph& para : parsed.paragraphs) {
        const QTextBlockFormat bf = blockFormat(para.props);
        // An empty paragraph has no item to take a format from, so it gets the default character
        // properties.
        const QTextCharFormat startFormat =
            para.items.empty() ? charFormat(rtf::CharProps {}) : charFormat(para.items.front().props);
        // A cleared document still holds one block. The first paragraph formats that block;
        // inserting one here would leave an empty line at the top.
        if (first) {
            cursor.setBlockFormat(bf);
            cursor.setBlockCharFormat(startFormat);
            first = false;
        } else {
            cursor.insertBlock(bf, startFormat);
        }
        if (para.props.bullet) {
            if (list) {
                list->add(cursor.block());
            } else {
                QTextListFormat lf;
                lf.setStyle(QTextListFormat::ListDisc);
                // The block's own left margin already carries the indent from the file, so the
                // list must not add a level of its own.
                lf.setIndent(0);
                list = cursor.createList(lf);
            }
        } else {
            list = nullptr;
        }
        for (const rtf::Item& item : para.items) {
            if (!item.isPicture) {
                cursor.insertText(qs(item.text), charFormat(item.props));
                continue;
            }
            // The parser renames a headerless bitmap to "bmp" once it has added the file header.
            // One too short for that keeps the name "dib" and is passed over here.
            if (item.picture.format != "png" && item.picture.format != "jpeg" && item.picture.format != "bmp")
                continue;  // metafiles: no reader here
            QImage image;
            const QByteArray bytes(item.picture.bytes.data(), static_cast<qsizetype>(item.picture.bytes.size()));
            if (!image.loadFromData(bytes))
                continue;
            // The name has to be unique within the document, since it links the inserted image to
            // its resource. The writer finds the pixels again by the same name.
            const QString name = QStringLiteral("rtfimage://%1").arg(++pictureNo);
            doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
            QTextImageFormat imf;
            imf.setName(name);
            // A size given in the file wins: 300 twips show as 20 pixels. Zero means that no size
            // was given, and the image's own pixel count is used.
            imf.setWidth(item.picture.widthTwips > 0 ? item.picture.widthTwips / kTwipsPerPixel : image.width());
            imf.setHeight(item.picture.heightTwips > 0 ? item.picture.heightTwips / kTwipsPerPixel : image.height());
            cursor.insertImage(imf);
        }
    }
    cursor.endEditBlock();
    // Filling the document counts as a change in Qt; the flag is reset so that a freshly loaded
    // text does not look edited.
    doc.setModified(false);
}

namespace {

// Holds the state of one conversion. The table numbers already written into the body must stay
// valid, so entries are appended to the font and colour lists and not moved or removed.
class Writer {
public:
    explicit Writer(const QTextDocument& doc) : FDoc(doc) {}

    std::string run()
    {
        // The body comes first although it is written last: building it fills the font and colour
        // tables that have to stand in front of it.
        std::string body;
        for (QTextBlock block = FDoc.begin(); block.isValid(); block = block.next()) {
            paragraph(block, body);
        }
        std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
        // \deff0 refers to font 0, so the table needs an entry even if the body registered none.
        if (FFonts.empty())
            fontIndex(ss(FDoc.defaultFont().family()));
        for (size_t i = 0; i < FFonts.size(); ++i) {
            out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
            escapeText(qs(FFonts[i]), out, true);
            out += ";}";
        }
        // The lone semicolon is entry 0, the automatic colour. Real colours therefore count from
        // 1, as colorIndex returns them.
        out += "}{\\colortbl ;";
        for (const QColor& c : FColors)
            out += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
                   std::to_string(c.blue()) + ";";
        out += "}\n\\viewkind4";
        out += body;
        out += "}\n";
        return out;
    }

private:
    int fontIndex(const std::string& family)
    {
        for (size_t i = 0; i < FFonts.size(); ++i)
            if (FFonts[i] == family)
                return static_cast<int>(i);
        FFonts.push_back(family);
        return static_cast<int>(FFonts.size() - 1);
    }

    int colorIndex(const QColor& c)
    {
        // rgb() ignores transparency, so two colours that differ just in alpha share one entry.
        for (size_t i = 0; i < FColors.size(); ++i)
            if (FColors[i].rgb() == c.rgb())
                return static_cast<int>(i + 1);
        FColors.push_back(c);
        return static_cast<int>(FColors.size());
    }

    void paragraph(const QTextBlock& block, std::string& out)
    {
        const QTextBlockFormat bf = block.blockFormat();
        // Resets the paragraph properties, which would otherwise carry over from the previous
        // paragraph. That is why left alignment and zero lengths need no word of their own.
        out += "\n\\pard";
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignHCenter)
            out += "\\qc";
        else if (a & Qt::AlignRight)
            out += "\\qr";
        else if (a & Qt::AlignJustify)
            out += "\\qj";
        auto num = [&](const char* word, qreal px) {
            const int tw = toTwips(px);
            if (tw != 0)
                out += std::string("\\") + word + std::to_string(tw);
        };
        num("fi", bf.textIndent());
        num("li", bf.leftMargin());
        num("ri", bf.rightMargin());
        num("sb", bf.topMargin());
        num("sa", bf.bottomMargin());
        if (block.textList()) {
            // The rich-edit control's bullet: a numbering group for readers
            // that know it and the bullet text for those that do not.
            out += "{\\pntext\\f" + std::to_string(fontIndex(family(block.charFormat()))) +
                   "\\'95\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'95}}";
        }
        // Still true after the loop if the block had no fragment; the block's own character format
        // is then written for the empty paragraph.
        bool firstRun = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            const QTextCharFormat cf = frag.charFormat();
            runFormat(cf, out, firstRun);
            firstRun = false;
            if (cf.isImageFormat()) {
                picture(cf.toImageFormat(), out);
                continue;
            }
            QString text = frag.text();
            // This character marks the place of an embedded object and has no meaning as text.
            text.remove(QChar::ObjectReplacementCharacter);
            escapeText(text, out, false);
        }
        if (firstRun)
            runFormat(block.charFormat(), out, true);
        out += "\\par";
    }

    static std::string family(const QTextCharFormat& cf)
    {
        const QStringList families = cf.fontFamilies().toStringList();
        if (!families.isEmpty())
            return ss(families.front());
        return ss(cf.font().family());
    }

    // Builds the complete format, starting from \plain, so a run does not depend on what came
    // before it. An equal format is not repeated within a paragraph, but the first run of a
    // paragraph writes it regardless.
    void runFormat(const QTextCharFormat& cf, std::string& out, bool first)
    {
        std::string f = "\\plain\\f" + std::to_string(fontIndex(family(cf)));
        qreal pt = cf.fontPointSize();
        // The size is 0 when the run sets none, and the default font reports -1 when it is
        // measured in pixels; 12 points is the last resort.
        if (pt <= 0)
            pt = FDoc.defaultFont().pointSizeF();
        if (pt <= 0)
            pt = 12;
        f += "\\fs" + std::to_string(std::lround(pt * 2));
        if (cf.fontWeight() >= QFont::DemiBold)
            f += "\\b";
        if (cf.fontItalic())
            f += "\\i";
        if (cf.fontUnderline())
            f += "\\ul";
        if (cf.fontStrikeOut())
            f += "\\strike";
        if (cf.hasProperty(QTextFormat::ForegroundBrush) && cf.foreground().style() != Qt::NoBrush)
            f += "\\cf" + std::to_string(colorIndex(cf.foreground().color()));
        if (!first && f == FLastRun)
            return;
        FLastRun = f;
        // The space ends the last control word. Without it, text starting with a digit would join
        // the number: "\fs20" before "10" would read as \fs2010.
        out += f + " ";
    }

    // Writes nothing if the resource is not an image or cannot be encoded. \picw holds the image's
    // own pixels and \picwgoal the displayed size in twips, so an 8 pixel image shown 16 wide
    // gives 8 and 240.
    void picture(const QTextImageFormat& imf, std::string& out)
    {
        const QVariant res = FDoc.resource(QTextDocument::ImageResource, QUrl(imf.name()));
        QImage image = res.value<QImage>();
        if (image.isNull())
            return;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return;
        const qreal w = imf.width() > 0 ? imf.width() : image.width();
        const qreal h = imf.height() > 0 ? imf.height() : image.height();
        out += "{\\pict\\pngblip\\picw" + std::to_string(image.width()) + "\\pich" + std::to_string(image.height()) +
               "\\picwgoal" + std::to_string(toTwips(w)) + "\\pichgoal" + std::to_string(toTwips(h)) + "\n";
        static const char hex[] = "0123456789abcdef";
        for (qsizetype i = 0; i < png.size(); ++i) {
            const auto b = static_cast<unsigned char>(png[i]);
            out += hex[b >> 4];
            out += hex[b & 15];
            // Breaks the line after 64 bytes, which are 128 digits; the reader passes over line
            // breaks between hex digits.
            if (i % 64 == 63)
                out += '\n';
        }
        out += "}";
    }

    // Works on whole code points, so that a character beyond 16 bits is split into surrogates here
    // and not cut by accident. In a font name, tabs and line breaks are dropped, as control words
    // have no place there.
    static void escapeText(const QString& text, std::string& out, bool fontName)
    {
        const std::u32string chars = text.toStdU32String();
        for (char32_t c : chars) {
            if (c == '\\' || c == '{' || c == '}') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\t' && !fontName) {
                out += "\\tab ";
            } else if ((c == 0x2028 || c == '\n' || c == '\r') && !fontName) {
                out += "\\line ";
            } else if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                continue;
            } else {
                const int b = rtl::UnicodeToCodePage(c, rtl::CodePage::Cp1252);
                if (b >= 0x80) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\'";
                    out += hex[b >> 4];
                    out += hex[b & 15];
                } else if (c > 0xFFFF) {
                    const char32_t v = c - 0x10000;
                    for (int half : {static_cast<int>(0xD800 + (v >> 10)), static_cast<int>(0xDC00 + (v & 0x3FF))})
                        out += "\\u" + std::to_string(half - 65536) + "?";
                } else {
                    out +=
                        "\\u" + std::to_string(c >= 0x8000 ? static_cast<int>(c) - 65536 : static_cast<int>(c)) + "?";
                }
            }
        }
    }

    const QTextDocument& FDoc;
    std::vector<std::string> FFonts;
    std::vector<QColor> FColors;
    // The format written last, compared as text in runFormat.
    std::string FLastRun;
};

}  // namespace

std::string documentToRtf(const QTextDocument& doc)
{
    return Writer(doc).run();
}

}  // namespace ui

namespace ui {

void installRichTextCodec()
{
    DbRichEdit::setCodec([](const std::string& stored, QTextDocument& doc) { rtfToDocument(stored, doc); },
                         [](const QTextDocument& doc) { return documentToRtf(doc); });
}

}  // namespace ui
