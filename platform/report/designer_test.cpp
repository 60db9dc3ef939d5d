/*
 * Drives the designer as a user would, by synthetic mouse events and edits in its property table,
 * and compares the design in memory with the template file read back after saving. One test walks
 * a single template through moving, resizing, property edits, a script edit and save, each step
 * building on the state the previous one left. The other checks that a file which is no template
 * raises. Expected positions are in millimetres, while the mouse works in canvas pixels, so
 * distances go through mmToUnits and the canvas scale.
 */
#include "platform/report/designer.h"

#include "platform/report/template_io.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <fstream>

using namespace report;

namespace {

// The expected values below follow from these numbers: Left 37.7953 is 10 mm, Top 18.89765 is 5 mm
// and Width 226.7718 is 60 mm.
const char* kTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"
    "<Report Version=\"1\" Name=\"T\" ScriptLanguage=\"PascalScript\" Script=\"begin&#13;&#10;end.\">\r\n"
    "  <Page Name=\"Page1\" LeftMargin=\"15\" TopMargin=\"10\" RightMargin=\"10\" BottomMargin=\"5\">\r\n"
    "    <Band Name=\"PageHeader1\" Type=\"PageHeader\" Height=\"75.5906\">\r\n"
    "      <Text Name=\"Titel\" Left=\"37.7953\" Top=\"18.89765\" Width=\"226.7718\" Height=\"26.45671\" "
    "Text=\"Rechnung [Page#]\" Font.Size=\"16\" Font.Style=\"Bold\"/>\r\n"
    "      <Line Name=\"Line1\" Top=\"60\" Width=\"699.21305\"/>\r\n"
    "    </Band>\r\n"
    "    <Band Name=\"MasterData1\" Type=\"MasterData\" Top=\"100\" Height=\"15.11812\" DataSet=\"DBPos\"/>\r\n"
    "  </Page>\r\n"
    "</Report>\r\n";

// sendEvent delivers at once, so a test can check the result on the next line. It does not take
// ownership, which is why the event may live on the stack.
void mouse(QWidget* w, QEvent::Type type, QPointF at)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Finds a row by its label in column 0, or gives -1. The labels are part of what the test relies
// on: a renamed property has to be renamed here too.
int rowOf(QTableWidget* t, const QString& name)
{
    for (int i = 0; i < t->rowCount(); ++i)
        if (t->item(i, 0)->text() == name)
            return i;
    return -1;
}

}  // namespace

TEST(Designer, MovesResizesEditsAndSavesBackToTheFile)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("T.fr3").toStdString();
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the designer opens it. Binary mode keeps the CRLF line ends as written.
    std::ofstream(path, std::ios::binary) << kTemplate;
    Designer d(path);
    d.show();
    DesignerCanvas* c = d.canvas();
    ReportObject* titel = d.design().findObject("Titel");
    ASSERT_NE(titel, nullptr);
    // Drag the title 10 mm right and 5 mm down.
    QPointF start = c->objectRect(*titel).center();
    mouse(c, QEvent::MouseButtonPress, start);
    EXPECT_EQ(d.selectedObject(), titel);
    QPointF by(mmToUnits(10) * c->scale(), mmToUnits(5) * c->scale());
    mouse(c, QEvent::MouseMove, start + by);
    mouse(c, QEvent::MouseButtonRelease, start + by);
    EXPECT_NEAR(unitsToMm(titel->left), 20, 0.01);
    EXPECT_NEAR(unitsToMm(titel->top), 10, 0.01);
    // Resize with the handle at the bottom right corner.
    QRectF r = c->objectRect(*titel);
    // Two pixels inside the corner, so that the press lands on the resize handle and not beside
    // the object.
    QPointF corner = r.bottomRight() - QPointF(2, 2);
    mouse(c, QEvent::MouseButtonPress, corner);
    mouse(c, QEvent::MouseMove, corner + QPointF(mmToUnits(20) * c->scale(), 0));
    mouse(c, QEvent::MouseButtonRelease, corner + QPointF(mmToUnits(20) * c->scale(), 0));
    EXPECT_NEAR(unitsToMm(titel->width), 80, 0.3);
    EXPECT_NEAR(unitsToMm(titel->left), 20, 0.01) << "resizing keeps the place";
    // The property list: text, alignment, a bad value refused.
    QTableWidget* props = d.properties();
    int textRow = rowOf(props, "Text");
    ASSERT_GE(textRow, 0);
    // setText makes the table emit itemChanged synchronously, so the design can be checked right
    // after the edits.
    props->item(textRow, 1)->setText("Gutschrift [Page#]");
    props->item(rowOf(props, "HAlign"), 1)->setText("Right");
    props->item(rowOf(props, "Width (mm)"), 1)->setText("abc");
    EXPECT_EQ(static_cast<TextObject*>(titel)->text, "Gutschrift [Page#]");
    EXPECT_EQ(static_cast<TextObject*>(titel)->hAlign, HAlign::Right);
    EXPECT_NEAR(unitsToMm(titel->width), 80, 0.3) << "a bad value changes nothing";
    // A band: click its strip.
    Band* master = d.design().findBand("MasterData1");
    // Subtracting (-10, 5) gives a point 10 pixels right of the band's origin and 5 above it,
    // which is in its strip.
    QPointF strip = c->bandOrigin(*master) - QPointF(-10, 5);
    mouse(c, QEvent::MouseButtonPress, strip);
    mouse(c, QEvent::MouseButtonRelease, strip);
    EXPECT_EQ(d.selectedBand(), master);
    EXPECT_EQ(d.selectedObject(), nullptr);
    props->item(rowOf(props, "Height (mm)"), 1)->setText("6");
    EXPECT_NEAR(unitsToMm(master->height), 6, 1e-9);
    // The script.
    d.scriptEditor()->setPlainText("begin\n  { edited }\nend.");
    EXPECT_TRUE(d.modified());
    QImage shot = d.grab().toImage();
    shot.save("designer.png");  // in the test folder, to look at
    ASSERT_TRUE(d.save());
    EXPECT_FALSE(d.modified());
    auto back = readTemplateFile(path);
    // Looked up in a design read separately from the file, so this checks what was written and not
    // what the designer holds.
    auto* t = dynamic_cast<TextObject*>(back->findObject("Titel"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "Gutschrift [Page#]");
    EXPECT_EQ(t->hAlign, HAlign::Right);
    EXPECT_NEAR(unitsToMm(t->left), 20, 0.01);
    // The height has been through the file's text here, hence a wider tolerance than for the value
    // in memory above.
    EXPECT_NEAR(unitsToMm(back->findBand("MasterData1")->height), 6, 1e-4);
    // The editor works with bare line feeds; the template gets its script with CRLF.
    EXPECT_EQ(back->script, "begin\r\n  { edited }\r\nend.");
    EXPECT_TRUE(t->font.bold) << "what was not edited stays";
    // After saving the designer shows what the file holds.
    EXPECT_EQ(static_cast<TextObject*>(d.design().findObject("Titel"))->text, "Gutschrift [Page#]");
}

TEST(Designer, AFileItCannotReadIsRefused)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("bad.fr3").toStdString();
    // Well-formed XML, so the refusal has to come from reading it as a template.
    std::ofstream(path) << "<Report><Nonsense/></Report>";
    EXPECT_THROW(Designer d(path), rtl::Exception);
}
