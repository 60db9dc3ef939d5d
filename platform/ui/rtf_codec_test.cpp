/*
 * Checks the RTF codec from four sides: a round trip of a letter built in memory, samples in the
 * dialect of the rich-edit control and other writers, malformed input, and the external programs
 * unrtf and LibreOffice. Most checks compare blocks by index and characters by offset, so the
 * layout made by buildLetter and the expected positions have to change together. The external
 * tests write that same letter to a temporary directory and are skipped where the programs are not
 * installed.
 */
#include "platform/ui/rtf_codec.h"

#include "platform/ui/qt_text.h"
#include "platform/ui/rtf_parser.h"
#include "platform/ui/widget_test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using ui::qs;
using ui::ss;

std::vector<QTextBlock> blocks(const QTextDocument& doc)
{
    std::vector<QTextBlock> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        out.push_back(b);
    return out;
}

// QTextCursor::charFormat describes the character before the cursor, hence the + 1: offset 0 puts
// the cursor behind the first character of the block.
QTextCharFormat formatAt(const QTextBlock& block, int offset)
{
    QTextCursor c(block);
    c.setPosition(block.position() + offset + 1);
    return c.charFormat();
}

// Returns what the command prints to standard output. A pipe that cannot be opened gives an empty
// string, and the exit status is not reported, so callers judge by the output.
std::string shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// A letter with everything the codec keeps.
void buildLetter(QTextDocument& doc)
{
    // Makes five blocks that the tests address by number: 0 the centred title, 1 the indented
    // right-aligned text, 2 and 3 the bullets, 4 the struck-out word followed by the picture.
    QTextCursor c(&doc);
    QTextBlockFormat centre;
    centre.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centre);
    QTextCharFormat big;
    big.setFontFamilies({"Arial"});
    big.setFontPointSize(16);
    big.setFontWeight(QFont::Bold);
    // Braces and the backslash need escaping, while the umlauts and the euro sign lie outside
    // ASCII but inside code page 1252.
    c.insertText("Müller & Söhne {GmbH} \\ 10 €", big);

    QTextBlockFormat indented;
    indented.setAlignment(Qt::AlignRight);
    // Whole pixels are whole multiples of 15 twips (48 gives 720, -24 gives -360), so the margins
    // can be compared exactly after the round trip.
    indented.setLeftMargin(48);
    indented.setTextIndent(-24);
    indented.setRightMargin(12);
    indented.setTopMargin(4);
    indented.setBottomMargin(8);
    QTextCharFormat plain;
    plain.setFontFamilies({"Times New Roman"});
    plain.setFontPointSize(10);
    c.insertBlock(indented, plain);
    c.insertText("Straße", plain);
    QTextCharFormat red = plain;
    red.setForeground(QColor(200, 10, 20));
    red.setFontItalic(true);
    red.setFontUnderline(true);
    c.insertText("\tκόσμε 日本 😀", red);
    // A line separator breaks the line without starting a new block, so the block count stays at
    // five.
    c.insertText(QString(QChar::LineSeparator) + "zweite Zeile", plain);

    QTextBlockFormat justify;
    justify.setAlignment(Qt::AlignJustify);
    c.insertBlock(justify, plain);
    QTextListFormat lf;
    lf.setStyle(QTextListFormat::ListDisc);
    c.createList(lf);
    c.insertText("Punkt eins", plain);
    // Without arguments the new block takes over the current block format, list membership
    // included, which makes this the second item of the same list.
    c.insertBlock();
    c.insertText("Punkt zwei", plain);
    // A fresh block format carries no list, so the bullets end here.
    c.insertBlock(QTextBlockFormat(), plain);
    QTextCharFormat strike = plain;
    strike.setFontStrikeOut(true);
    c.insertText("alt", strike);

    // The image has 8 by 4 pixels but is displayed at 16 by 8. The different numbers show whether
    // pixel size and display size get mixed up.
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    doc.addResource(QTextDocument::ImageResource, QUrl("test://pic"), image);
    QTextImageFormat imf;
    imf.setName("test://pic");
    imf.setWidth(16);
    imf.setHeight(8);
    c.insertImage(imf);
}

// Writes the letter, reads it back and compares the two documents block by block, then samples
// single characters for their run formats.
TEST(RtfCodec, RoundTripKeepsTextParagraphsAndRuns)
{
    QTextDocument doc;
    buildLetter(doc);
    const std::string rtf = ui::documentToRtf(doc);
    // The char is read as unsigned; a signed one would make bytes from 0x80 up negative and let
    // them pass the comparison.
    for (unsigned char ch : rtf)
        ASSERT_LT(ch, 0x80) << "the writer emits 7-bit text";

    QTextDocument back;
    ui::rtfToDocument(rtf, back);
    // Stops the test on a mismatch, because the loop below indexes both block lists with the same
    // number.
    ASSERT_EQ(back.blockCount(), doc.blockCount());
    const auto a = blocks(doc), b = blocks(back);
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        QString expected = a[i].text();
        EXPECT_EQ(b[i].text(), expected);
        const auto fa = a[i].blockFormat(), fb = b[i].blockFormat();
        // The mask removes the vertical alignment bits, which the codec does not carry.
        EXPECT_EQ(fb.alignment() & Qt::AlignHorizontal_Mask, fa.alignment() & Qt::AlignHorizontal_Mask);
        EXPECT_DOUBLE_EQ(fb.leftMargin(), fa.leftMargin());
        EXPECT_DOUBLE_EQ(fb.textIndent(), fa.textIndent());
        EXPECT_DOUBLE_EQ(fb.rightMargin(), fa.rightMargin());
        EXPECT_DOUBLE_EQ(fb.topMargin(), fa.topMargin());
        EXPECT_DOUBLE_EQ(fb.bottomMargin(), fa.bottomMargin());
        EXPECT_EQ(b[i].textList() != nullptr, a[i].textList() != nullptr);
    }
    EXPECT_EQ(b[2].textList(), b[3].textList()) << "consecutive bullets form one list";

    const QTextCharFormat title = formatAt(b[0], 0);
    EXPECT_EQ(title.fontFamilies().toStringList().value(0), "Arial");
    EXPECT_DOUBLE_EQ(title.fontPointSize(), 16);
    EXPECT_EQ(title.fontWeight(), QFont::Bold);
    const QTextCharFormat street = formatAt(b[1], 0);
    EXPECT_EQ(street.fontFamilies().toStringList().value(0), "Times New Roman");
    EXPECT_DOUBLE_EQ(street.fontPointSize(), 10);
    EXPECT_FALSE(street.fontItalic());
    // A run without a colour must come back without one, not with an explicit black.
    EXPECT_FALSE(street.hasProperty(QTextFormat::ForegroundBrush));
    // Offset 8 is the second letter of the Greek word, inside the red italic run.
    const QTextCharFormat greek = formatAt(b[1], 8);
    EXPECT_TRUE(greek.fontItalic());
    EXPECT_TRUE(greek.fontUnderline());
    EXPECT_EQ(greek.foreground().color(), QColor(200, 10, 20));
    EXPECT_TRUE(formatAt(b[4], 0).fontStrikeOut());

    // The picture comes back with its size and its pixels.
    const QTextCharFormat pic = formatAt(b[4], 3);
    // "alt" fills offsets 0 to 2, so the picture is the character at offset 3. The assertion also
    // guards the conversions to an image format that follow.
    ASSERT_TRUE(pic.isImageFormat());
    EXPECT_DOUBLE_EQ(pic.toImageFormat().width(), 16);
    EXPECT_DOUBLE_EQ(pic.toImageFormat().height(), 8);
    // The reader gives pictures names of its own, so the resource is looked up under the name
    // found in the format and not under the one buildLetter used.
    const QImage img = back.resource(QTextDocument::ImageResource, QUrl(pic.toImageFormat().name())).value<QImage>();
    ASSERT_EQ(img.size(), QSize(8, 4));
    EXPECT_EQ(img.pixelColor(3, 2), QColor(10, 200, 30));

    // Comparing the whole text also covers what the samples above leave out, such as the order of
    // the font and colour tables.
    EXPECT_EQ(ui::documentToRtf(back), rtf) << "a second pass writes the same text";
}

// Written the way the Windows rich-edit control writes letterheads.
const char* const kRichEditLetter =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
    "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\froman\\fprq2\\fcharset0 Times New Roman;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}\r\n"
    "{\\*\\generator Msftedit 5.41.21.2510;}\\viewkind4\\uc1\\pard\\qc\\b\\f0\\fs32 Firma M\\'fcller "
    "GmbH\\b0\\fs20\\par\r\n"
    "\\pard\\li720\\ri360\\cf1 Stra\\'dfe 5\\cf0 , \\cf2\\ul 12345 K\\'f6ln\\ulnone\\cf0\\par\r\n"
    "{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 Punkt eins\\par\r\n"
    "{\\pntext\\f1\\'B7\\tab}Punkt zwei\\par\r\n"
    "\\pard\\i\\f2 Preis: 10 \\u8364?\\i0\\tab\\uc2\\u8212\\'97\\'97 Ende\\line\\uc1 neue Zeile\\par\r\n"
    "{\\pict\\wmetafile8\\picw100\\pich100\\picwgoal1500\\pichgoal1500 010009000003}\\par\r\n"
    "}\r\n";

TEST(RtfCodec, ReadsTheRichEditDialect)
{
    QTextDocument doc;
    ui::rtfToDocument(kRichEditLetter, doc);
    const auto b = blocks(doc);
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[0].text(), "Firma Müller GmbH");
    EXPECT_EQ(b[0].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(formatAt(b[0], 0).fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(formatAt(b[0], 0).fontPointSize(), 16);
    EXPECT_EQ(formatAt(b[0], 0).fontFamilies().toStringList().value(0), "Arial");

    EXPECT_EQ(b[1].text(), "Straße 5, 12345 Köln");
    // \li720 and \ri360 divided by 15 give 48 and 24 pixels.
    EXPECT_DOUBLE_EQ(b[1].blockFormat().leftMargin(), 48);
    EXPECT_DOUBLE_EQ(b[1].blockFormat().rightMargin(), 24);
    EXPECT_EQ(formatAt(b[1], 0).foreground().color(), QColor(255, 0, 0));
    // Offset 8 is the comma, written after \cf0. Colour 0 is the automatic one, so no foreground
    // may be set.
    EXPECT_FALSE(formatAt(b[1], 8).hasProperty(QTextFormat::ForegroundBrush));
    // The postcode starts at offset 10, so 12 lies inside the run with the second table colour and
    // the underline.
    EXPECT_EQ(formatAt(b[1], 12).foreground().color(), QColor(0, 0, 128));
    EXPECT_TRUE(formatAt(b[1], 12).fontUnderline());
    EXPECT_DOUBLE_EQ(formatAt(b[1], 0).fontPointSize(), 10);

    EXPECT_EQ(b[2].text(), "Punkt eins") << "the bullet text is not part of the paragraph";
    EXPECT_EQ(b[3].text(), "Punkt zwei");
    ASSERT_NE(b[2].textList(), nullptr);
    EXPECT_EQ(b[2].textList(), b[3].textList());
    // The second bullet paragraph has neither a \pn group nor indents of its own. It keeps those
    // of the first because no \pard stands between them.
    EXPECT_DOUBLE_EQ(b[2].blockFormat().textIndent(), -24);
    EXPECT_DOUBLE_EQ(b[3].blockFormat().leftMargin(), 48);

    EXPECT_EQ(b[4].text(), QString("Preis: 10 €\t— Ende") + QChar::LineSeparator + "neue Zeile");
    EXPECT_EQ(b[4].textList(), nullptr);
    EXPECT_TRUE(formatAt(b[4], 0).fontItalic());
    // \i0 stands before the tab at offset 11, so the dash at 12 is upright.
    EXPECT_FALSE(formatAt(b[4], 12).fontItalic());
    EXPECT_EQ(formatAt(b[4], 0).fontFamilies().toStringList().value(0), "Times New Roman");

    EXPECT_EQ(b[5].text(), "") << "a metafile is not shown";
    // The document shows nothing for the metafile, so the parser's result is checked directly: the
    // paragraph still holds the picture with its decoded bytes.
    const ui::rtf::Document parsed = ui::rtf::parseRtf(kRichEditLetter);
    ASSERT_EQ(parsed.paragraphs.size(), 6u);
    ASSERT_EQ(parsed.paragraphs[5].items.size(), 1u);
    EXPECT_EQ(parsed.paragraphs[5].items[0].picture.format, "wmf");
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(parsed.paragraphs[5].items[0].picture.bytes, std::string("\x01\x00\x09\x00\x00\x03", 6));
}

TEST(RtfCodec, ReadsCodePagesPicturesAndPlainText)
{
    struct Case {
        std::string rtf;
        QString text;
    } cases[] = {
        {"{\\rtf1\\ansi\\ansicpg850 \\'81ber \\'e1}", "über ß"},
        {"{\\rtf1\\ansi Gr\\'fc\\'dfe \\u-3913? \\u55357?\\u56832? ok}", QString("Grüße ") + QChar(0xF0B7) + " 😀 ok"},
        {"{\\rtf1 a\\~b\\_c\\-d\\{\\}\\\\}", QString("a") + QChar(0xA0) + "b" + QChar(0x2011) + "cd{}\\"},
        {"{\\rtf1 {\\*\\unknown hidden}{\\info{\\title T}}{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt shown}}}",
         "shown"},
        {"Kein RTF: nur Text", "Kein RTF: nur Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtf);
        QTextDocument doc;
        ui::rtfToDocument(c.rtf, doc);
        // toRawText is used because toPlainText would turn the no-break space into an ordinary one
        // and hide a wrong result.
        EXPECT_EQ(doc.toRawText(), c.text);
    }

    // A bitmap without its file header, as the rich-edit control embeds it.
    QImage image(3, 2, QImage::Format_RGB888);
    image.fill(QColor(255, 0, 0));
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buf, "BMP"));
    // A BMP file starts with a 14-byte file header; what follows is the bare bitmap that \dibitmap
    // carries.
    const QByteArray dib = bmp.mid(14);
    const std::string rtf = "{\\rtf1 {\\pict\\dibitmap0\\picwgoal300\\pichgoal150 " + dib.toHex().toStdString() + "}}";
    QTextDocument doc;
    ui::rtfToDocument(rtf, doc);
    const QTextCharFormat f = formatAt(doc.begin(), 0);
    ASSERT_TRUE(f.isImageFormat());
    // 300 twips are 20 pixels, although the image itself is 3 pixels wide.
    EXPECT_DOUBLE_EQ(f.toImageFormat().width(), 20);
    const QImage shown = doc.resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name())).value<QImage>();
    ASSERT_EQ(shown.size(), QSize(3, 2));
    // The right colour shows that the rebuilt header points at the start of the pixel data.
    EXPECT_EQ(shown.pixelColor(1, 1), QColor(255, 0, 0));
}

// Feeds malformed and extreme input through parser and codec. Most cases pass by returning at all,
// with a limit on how much content the parser may keep.
TEST(RtfCodec, HostileInputNeitherCrashesNorGrows)
{
    // Braces beyond the parser's depth limit are counted but not stored. The closing ones must
    // cancel them exactly, or the text after them would land in the wrong group.
    const std::string deep =
        "{\\rtf1 vorher" + std::string(200000, '{') + "tief\\b fett" + std::string(200000, '}') + " nachher}";
    const std::string cases[] = {
        deep,
        "{\\rtf1 a{\\pict\\pngblip\\bin999999999999999 abc}b}",
        "{\\rtf1 a\\bin-5 b\\bin99999999999999999999}",
        "{\\rtf1{{{{{ offen",
        "{\\rtf1 }}}}}} zu viel}",
        "{\\rtf1 \\u",
        "{\\rtf1 \\'",
        "{\\rtf1 \\'4",
        "{\\rtf1 \\",
        "{\\rtf1 \\fs999999999999999999 \\li-99999999999 \\uc99999 \\u-99999999 x}",
        "{\\rtf1 {\\colortbl\\red999;}\\cf99 \\f-7 x}",
        std::string("{\\rtf1 \0\x01\xff\x80 x}", 12),
        "{\\rtf1" + std::string(300000, 'a') + "}",
    };
    for (const std::string& c : cases) {
        QTextDocument doc;
        ui::rtfToDocument(c, doc);
        const ui::rtf::Document parsed = ui::rtf::parseRtf(c);
        // Adds up text and picture bytes, the two places where item content is stored.
        size_t kept = 0;
        for (const auto& p : parsed.paragraphs)
            for (const auto& item : p.items)
                kept += item.text.size() + item.picture.bytes.size();
        // Text can grow a little: ü is one byte in code page 1252 and two in UTF-8. A \bin length
        // that was believed blindly would break this limit by far.
        EXPECT_LE(kept, 2 * c.size() + 16) << "what is kept stays within the input's size";
    }
    QTextDocument doc;
    ui::rtfToDocument(deep, doc);
    EXPECT_TRUE(doc.toPlainText().startsWith("vorher"));
    EXPECT_TRUE(doc.toPlainText().endsWith("nachher"));

    // Mutations of real documents: truncated, bytes flipped, pieces moved.
    QTextDocument letter;
    buildLetter(letter);
    const std::string seeds[] = {kRichEditLetter, ui::documentToRtf(letter)};
    // The fixed seed makes a failing round come back on the next run of the same build.
    std::mt19937 rnd(17);
    for (int round = 0; round < 400; ++round) {
        std::string s = seeds[round % 2];
        const int edits = 1 + static_cast<int>(rnd() % 8);
        // Truncation can leave an empty string, and the next edit would then compute a remainder
        // by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const size_t at = rnd() % s.size();
            switch (rnd() % 4) {
            case 0:
                s.resize(at);
                break;
            case 1:
                s[at] = static_cast<char>(rnd() % 256);
                break;
            case 2:
                // Copies up to 40 bytes from one place to another, which tends to duplicate half a
                // control word or a lone brace. substr stops at the end of the string by itself.
                s.insert(at, s.substr(rnd() % s.size(), 1 + rnd() % 40));
                break;
            default:
                // Inserts an unmatched brace or a \bin whose length is far larger than the input.
                s.insert(at, rnd() % 2 ? "{" : "\\bin2000000000 ");
                break;
            }
        }
        QTextDocument d;
        ui::rtfToDocument(s, d);
        (void)ui::documentToRtf(d);
    }
}

// Writes the letter to a file in a fresh temporary directory for each test, so the conversions of
// one test cannot leave files for another.
class RtfExternalReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "command -v" prints the location of a program and nothing if there is none. Skipping
        // inside SetUp also keeps the test body from running.
        if (shell("command -v unrtf").empty() || shell("command -v soffice").empty())
            GTEST_SKIP() << "unrtf or LibreOffice missing";
        ASSERT_TRUE(FDir.isValid());
        QTextDocument doc;
        buildLetter(doc);
        FPath = ss(FDir.filePath("brief.rtf"));
        // The stream is a temporary that is closed at the end of the statement, so the file is
        // complete before an external program opens it. Binary mode keeps the line ends as
        // written.
        std::ofstream(FPath, std::ios::binary) << ui::documentToRtf(doc);
    }
    std::string dir() const { return ss(FDir.path()); }

    // Deletes the directory with its contents when the fixture is destroyed.
    QTemporaryDir FDir;
    std::string FPath;
};

TEST_F(RtfExternalReaders, UnrtfKeepsTextAndFormatting)
{
    // unrtf's HTML names every character that is not ASCII.
    const std::string html = shell("unrtf --html '" + FPath + "' 2>/dev/null");
    // Entities stand for the characters and tags for the formats: centring, bold, italic,
    // underline and strike-out.
    for (const char* s : {"M&uuml;ller &amp; S&ouml;hne {GmbH} \\ 10 &euro;", "Stra&szlig;e", "&kappa;", "zweite Zeile",
                          "Punkt eins", "alt", "<center>", "<b>", "<i>", "<u>", "<s>"})
        EXPECT_NE(html.find(s), std::string::npos) << s << "\n" << html;
}

TEST_F(RtfExternalReaders, LibreOfficeKeepsTextAndFormatting)
{
    // HOME points into the temporary directory, so the office program keeps its profile there and
    // not in the user's own. The limit of 120 seconds stops a hanging conversion, and && runs the
    // second one just if the first succeeded.
    shell("cd '" + dir() + "' && HOME='" + dir() +
          "' timeout 120 soffice --headless --convert-to txt:Text:UTF8 brief.rtf"
          " >/dev/null 2>&1 && HOME='" +
          dir() + "' timeout 120 soffice --headless --convert-to html brief.rtf >/dev/null 2>&1");
    // If the conversion failed, the file does not open and the text stays empty, so the searches
    // below report it.
    std::ifstream txt(dir() + "/brief.txt");
    std::stringstream t;
    t << txt.rdbuf();
    const std::string text = t.str();
    for (const char* s :
         {"Müller & Söhne {GmbH} \\ 10 €", "Straße", "κόσμε 日本 😀", "zweite Zeile", "Punkt zwei", "alt"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    std::ifstream htm(dir() + "/brief.html");
    std::stringstream h;
    h << htm.rdbuf();
    const std::string html = h.str();
    EXPECT_NE(html.find("<b>"), std::string::npos) << html;
    EXPECT_NE(html.find("<i>"), std::string::npos);
    EXPECT_NE(html.find("<u>"), std::string::npos);
    EXPECT_NE(html.find("<strike>"), std::string::npos);
    EXPECT_NE(html.find("align=\"center\""), std::string::npos);
    EXPECT_NE(html.find("align=\"right\""), std::string::npos);
    EXPECT_NE(html.find("margin-left: 0.5in"), std::string::npos) << "48 px = 720 twips = half an inch";
    EXPECT_NE(html.find("<li"), std::string::npos) << "the bullets are a list";
}

// RTF that LibreOffice writes comes back through our reader.
TEST_F(RtfExternalReaders, ReadsWhatLibreOfficeWrites)
{
    // The result goes to a subdirectory because it has the same name as the source file.
    shell("cd '" + dir() + "' && mkdir lo && HOME='" + dir() +
          "' timeout 120 soffice --headless --convert-to rtf --outdir lo brief.rtf"
          " >/dev/null 2>&1");
    std::ifstream in(dir() + "/lo/brief.rtf", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // Tells a conversion that did not happen apart from a fault in our reader.
    ASSERT_FALSE(s.str().empty());
    QTextDocument doc;
    ui::rtfToDocument(s.str(), doc);
    const auto b = blocks(doc);
    // Asks for a minimum and not an exact count, since another writer may add paragraphs of its
    // own.
    ASSERT_GE(b.size(), 5u) << doc.toPlainText().toStdString();
    EXPECT_EQ(b[0].text(), "Müller & Söhne {GmbH} \\ 10 €");
    EXPECT_EQ(b[0].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(formatAt(b[0], 0).fontWeight(), QFont::Bold);
    // Compares the beginning only, as the block goes on with the second line behind the separator.
    EXPECT_TRUE(b[1].text().startsWith("Straße\tκόσμε 日本 😀")) << b[1].text().toStdString();
    EXPECT_DOUBLE_EQ(b[1].blockFormat().leftMargin(), 48);
    EXPECT_TRUE(formatAt(b[1], 8).fontItalic());
    EXPECT_EQ(b[2].text(), "Punkt eins");
    EXPECT_NE(b[2].textList(), nullptr);
}

}  // namespace
