/*
 * Checks the reading and writing of report templates against one sample text and a table of
 * malformed ones. The sample feeds the reader test, the round trip and the file test, so changing
 * it can upset all three. The reader test inspects the parsed objects, the round trip compares two
 * written forms, and the malformed texts must each raise an error that names source and line. The
 * last test goes through real files in a temporary folder.
 */
#include "platform/report/template_io.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>

using namespace report;

namespace {

// Line breaks in Script stand as &#13;&#10; because an XML parser turns raw line breaks inside an
// attribute into spaces.
const char* kSample =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"
    "<Report Version=\"1\" Name=\"Auftrag\" ScriptLanguage=\"PascalScript\" DataSets=\"DBPos;DBVar\" "
    "Script=\"procedure A(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;  if 2 &gt; 1 then X.Visible := "
    "True;&#13;&#10;end;\" "
    "PropData=\"0102\">\r\n"
    "  <Page Name=\"Page1\" LeftMargin=\"15\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"5\" "
    "OnBeforePrint=\"A\">\r\n"
    "    <Band Name=\"MasterData1\" Type=\"MasterData\" Height=\"15.11812\" DataSet=\"DBPos\" Stretch=\"true\" "
    "Child=\"Child1\" Font.Style=\"Bold\">\r\n"
    "      <Text Name=\"Total\" Left=\"616.06339\" Width=\"83.14966\" Height=\"15.11812\" HAlign=\"Right\" "
    "Format=\"%2.2n\" Text=\"[DBPos.&quot;Total&quot;]\" Frame=\"Top,Bottom\" Color=\"12632256\"/>\r\n"
    "      <Line Name=\"Line1\" Width=\"699.21305\" Double=\"true\"/>\r\n"
    "      <Picture Name=\"Logo\" DataSet=\"DBFirma\" DataField=\"Logo\" KeepAspect=\"false\"/>\r\n"
    "      <RichText Name=\"Rich\" DataSet=\"DBFirma\" DataField=\"Briefkopf\" Stretch=\"true\"/>\r\n"
    "    </Band>\r\n"
    "    <Band Name=\"Child1\" Type=\"Child\" PrintChildIfInvisible=\"true\" Visible=\"false\"/>\r\n"
    "  </Page>\r\n"
    "</Report>\r\n";

}  // namespace

TEST(TemplateIo, ReadsTheVocabulary)
{
    auto d = readTemplate(kSample);
    EXPECT_EQ(d->name, "Auftrag");
    EXPECT_EQ(d->scriptLanguage, "PascalScript");
    EXPECT_NE(d->script.find("if 2 > 1 then"), std::string::npos);
    EXPECT_NE(d->script.find("\r\n"), std::string::npos);
    EXPECT_EQ(d->dataSets, (std::vector<std::string> {"DBPos", "DBVar"}));
    ASSERT_EQ(d->pages.size(), 1u);
    Page& p = *d->pages[0];
    EXPECT_DOUBLE_EQ(p.leftMargin, 15);
    // The sample gives no paper width, so this also pins the default: 210 mm less the margins of
    // 15 and 10 leaves 185.
    EXPECT_NEAR(unitsToMm(p.printableWidth()), 185, 1e-9);
    // Lower case on purpose: the sample spells the name MasterData1, so the lookup must ignore
    // case.
    Band* m = p.findBand("masterdata1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, BandKind::MasterData);
    EXPECT_TRUE(m->font.bold);
    EXPECT_EQ(m->childName, "Child1");
    auto* t = dynamic_cast<TextObject*>(m->findObject("Total"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "[DBPos.\"Total\"]");
    EXPECT_EQ(t->hAlign, HAlign::Right);
    EXPECT_TRUE(t->frame.top && t->frame.bottom && !t->frame.left);
    EXPECT_EQ(t->fillColor, 12632256);
    // 616.06339 + 83.14966 = 699.21305 units, the right edge of the printable width. The wider
    // tolerance allows for the five decimals in the sample.
    EXPECT_NEAR(unitsToMm(t->left + t->width), 185, 1e-4);
    EXPECT_TRUE(dynamic_cast<LineObject*>(m->findObject("Line1"))->doubleLine);
    EXPECT_FALSE(dynamic_cast<PictureObject*>(m->findObject("Logo"))->keepAspect);
    EXPECT_TRUE(dynamic_cast<RichTextObject*>(m->findObject("Rich"))->stretch);
    Band* c = p.findBand("Child1");
    EXPECT_TRUE(c->printChildIfInvisible);
    EXPECT_FALSE(c->visible);
}

// Compares the first written form with the second, not with the sample, because the writer leaves
// out attributes at their default and need not keep the sample's exact bytes.
TEST(TemplateIo, WritesAndReadsBackTheSame)
{
    auto d = readTemplate(kSample);
    std::string once = writeTemplate(*d);
    std::string twice = writeTemplate(*readTemplate(once));
    EXPECT_EQ(once, twice);
    EXPECT_EQ(once.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n", 0), 0u);
    // The report element is one line; attributes never hold a raw ">".
    size_t secondLineEnd = once.find("\r\n", once.find("\r\n") + 2);
    std::string reportLine = once.substr(once.find("\r\n") + 2, secondLineEnd - once.find("\r\n") - 2);
    // The first ">" must also be the last character. This proves that the tag ends on its own line
    // and that the "2 > 1" of the script was escaped.
    EXPECT_EQ(reportLine.find('>'), reportLine.size() - 1);
    EXPECT_NE(reportLine.find("ScriptLanguage=\"PascalScript\""), std::string::npos);
    // Every line ends with CR LF.
    for (size_t i = 0; i < once.size(); ++i)
        if (once[i] == '\n') {
            ASSERT_EQ(once[i - 1], '\r') << "at byte " << i;
        }
    EXPECT_EQ(once.substr(once.size() - 2), "\r\n");
}

TEST(TemplateIo, RefusesWhatItDoesNotKnowWithTheLine)
{
    // Each message is a fragment of the full error text. The margins row fails because 150 + 100 =
    // 250 mm exceeds the default paper width of 210. The unclosed and the empty text pin just the
    // line, not the reason.
    struct Case {
        const char* xml;
        const char* message;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<Report>&x;</Report>",
         "line 2: document type declarations are not allowed"},
        {"<Report>\n<Page>\n<Band Type=\"Nope\"/></Page></Report>", "line 3: unknown band Type Nope"},
        {"<Report>\n<Page>\n<Band Type=\"Child\">\n<Text Colour=\"1\"/></Band></Page></Report>",
         "line 4: unknown attribute Colour of Text"},
        {"<Report>\n<Page>\n<Band Type=\"Child\">\n<Memo/></Band></Page></Report>", "line 4: unknown element Memo"},
        {"<Report>\n<Page>\n<Band Type=\"Child\" Height=\"abc\"/></Page></Report>",
         "line 3: bad number for Height: abc"},
        {"<Report><Page LeftMargin=\"150\" RightMargin=\"100\"/></Report>", "bad margins"},
        {"<Report><Page>", "line 1:"},
        {"<Other/>", "expected the Report element"},
        {"", "line 1:"},
    };
    for (const auto& c : cases) {
        try {
            readTemplate(c.xml, "t.fr3");
            // Reached when the reader raises nothing. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "accepted: " << c.xml;
        } catch (const ETemplateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("Template t.fr3 line ", 0), 0u) << e.what();
        }
    }
}

TEST(TemplateIo, FileWriteReplacesThroughATemporaryFile)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("x.fr3").toStdString();
    {
        // The unnamed stream is destroyed at the end of the statement, which closes the file
        // before it is replaced.
        std::ofstream(path) << "old";
    }
    auto d = readTemplate(kSample);
    writeTemplateFile(*d, path);
    auto back = readTemplateFile(path);
    EXPECT_EQ(back->name, "Auftrag");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file stays behind";
    // The folder "missing" does not exist, so the temporary file, which belongs in the target's
    // folder, cannot be created there.
    EXPECT_THROW(writeTemplateFile(*d, dir.filePath("missing/x.fr3").toStdString()), rtl::Exception);
    EXPECT_THROW(readTemplateFile(dir.filePath("none.fr3").toStdString()), rtl::Exception);
}
