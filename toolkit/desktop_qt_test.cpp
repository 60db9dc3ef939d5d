/*
 * Tests the desktop helpers against real Qt widgets while a recording function stands in for the
 * desktop's URL opener. The Desktop fixture installs that function before each test and restores
 * the earlier one afterwards, so opened holds the URLs openFile let through, and rec shows the
 * messages it raised. The list box tests depend on shown, sized widgets, and the history test on a
 * data directory below the fixture's root.
 */
#include "toolkit/desktop_qt.h"

#include "toolkit/data_tools_test_support.h"
#include "toolkit/file_utils.h"
#include "toolkit/geometry.h"
#include "toolkit/history_lists.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace toolkit;
using namespace toolkit::testing;

namespace {

class Desktop : public DataToolsTest {
protected:
    std::vector<std::string> opened;
    UrlOpener previous;
    void SetUp() override
    {
        DataToolsTest::SetUp();
        // Returning true makes openFile report 42 without starting an application.
        previous = setUrlOpener([this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        });
    }
    void TearDown() override
    {
        // The installed function captures this, so it must be gone before the fixture is
        // destroyed.
        setUrlOpener(previous);
        DataToolsTest::TearDown();
    }
};

TEST_F(Desktop, OpenFileOpensOnlyWhatItMayAndNeverThroughAShell)
{
    const std::string local = writeFile("rechnung.pdf", "%PDF-1.4");
    struct Case {
        std::string target;
        bool fromData;
        const char* opens;  // nullptr: refused
    };
    // The same local file appears twice to show that fromData alone decides: opened when false,
    // refused when true.
    const Case cases[] = {
        {"https://www.example.org/a?b=c", true, "https://www.example.org/a?b=c"},
        {"http://example.org", true, "http://example.org"},
        {"mailto:info@example.org", true, "mailto:info@example.org"},
        {"info@example.org", true, "mailto:info@example.org"},
        {"www.example.org", true, "http://www.example.org"},
        {local, false, nullptr},  // filled in below
        {local, true, nullptr},
        {"file:///etc/passwd", true, nullptr},
        {"javascript:alert(1)", true, nullptr},
        {"smb://server/share", true, nullptr},
        {"/bin/sh", true, nullptr},
        {"x; rm -rf ~", true, nullptr},
        {"$(touch " + (root / "owned").string() + ")", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        opened.clear();
        rec.clear();
        const int result = openFile(c.target, "", c.fromData);
        // The expected URL depends on the path made at run time, so this case is checked here and
        // not through its nullptr entry.
        if (c.target == local && !c.fromData) {
            EXPECT_EQ(result, 42);
            EXPECT_EQ(opened, std::vector<std::string> {"file://" + local});
        } else if (c.opens) {
            EXPECT_EQ(result, 42);
            EXPECT_EQ(opened, std::vector<std::string> {c.opens});
            EXPECT_TRUE(rec.shown.empty());
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(opened.empty());
            // An ASSERT, because the next line reads element 0 and must not run on an empty list.
            ASSERT_EQ(rec.shown.size(), 1u);
            EXPECT_EQ(rec.shown[0].kind, MsgKind::Error);
        }
    }
    // The file would exist if a shell had expanded the "$(touch ...)" target.
    EXPECT_FALSE(std::filesystem::exists(root / "owned"));
    EXPECT_EQ(openFile(""), 0);

    opened.clear();
    versionPageBase = "https://example.org/";
    checkVersion();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://example.org/ver.php?e=", 0), 0u) << opened[0];
}

TEST_F(Desktop, ColoursOfFormsAndToolBars)
{
    QMainWindow form;
    auto* bar = form.addToolBar("Werkzeuge");
    setColors(clBtnFace, &form);
    // The window takes the palette's button colour, while the tool bar gets the light grey for the
    // same clBtnFace.
    EXPECT_EQ(form.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(bar->property("gradientEndColor").value<QColor>(), QColor(0xD6, 0xD6, 0xD6));
    // 14079702 is 0xD6D6D6; the mask removes the alpha byte that rgb() includes.
    EXPECT_EQ(bar->property("hotTrackColor").value<QColor>().rgb() & 0xFFFFFF, 14079702u);
    // Stored colours are BGR.
    setColors(rgbColor(0x10, 0x20, 0x30), &form);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    // Red sits in the lowest byte, so 0x0000FF is red and not blue.
    EXPECT_EQ(toQColor(0x0000FF), QColor(Qt::red));
    EXPECT_EQ(bar->property("gradientEndColor").value<QColor>(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(mkRect(1, 2, 11, 22).Width(), 10);
    EXPECT_EQ(mkPoint(3, 4), (TPoint {3, 4}));
}

TEST_F(Desktop, KeystrokesListsAndHistories)
{
    QLineEdit edit;
    // Two characters here take several bytes in UTF-8, two for the umlaut and three for the euro
    // sign, and each must arrive whole.
    sendChars(&edit, "M\xC3\xBCller \xE2\x82\xAC");
    EXPECT_EQ(edit.text().toStdString(), "M\xC3\xBCller \xE2\x82\xAC");
    struct TabCounter : QObject {
        int tabs = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab)
                ++tabs;
            // Returning false lets the event travel on to the edit line; the filter only counts.
            return false;
        }
    } counter;
    edit.installEventFilter(&counter);
    sendTab(&edit);
    EXPECT_EQ(counter.tabs, 0) << "posted, not sent";
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.tabs, 1);
    edit.removeEventFilter(&counter);

    QListWidget list;
    list.addItems({"a", "b", "c"});
    // Size and visibility give the items a layout for itemAt; y = 290 then lies below the three
    // rows and hits no item.
    list.resize(200, 300);
    list.show();
    list.setCurrentRow(1);
    // Row 1 goes to the end: a, b, c becomes a, c, b.
    dropInList(&list, &list, 5, 290);  // below the last item
    EXPECT_EQ(list.item(2)->text().toStdString(), "b");
    EXPECT_EQ(list.item(1)->text().toStdString(), "c");
    list.setCurrentRow(2);
    const QRect first = list.visualItemRect(list.item(0));
    // The centre of the first row finds row 0, so b moves from row 2 to the top and the list reads
    // b, a, c.
    dropInList(&list, &list, first.center().x(), first.center().y());
    EXPECT_EQ(list.item(0)->text().toStdString(), "b");

    QListWidget other;
    other.addItem("x");
    other.resize(200, 300);
    other.show();
    list.setCurrentRow(0);
    // The point lies below "x", so b is appended to the other list and leaves a and c behind.
    dropFromList(&other, &list, 5, 290);
    EXPECT_EQ(other.count(), 2);
    EXPECT_EQ(other.item(1)->text().toStdString(), "b");
    EXPECT_EQ(list.count(), 2);

    initPaths(true);
    // Stops the test before a history file could be written outside the fixture's root.
    ASSERT_EQ(dataDir.rfind(root.string(), 0), 0u) << dataDir;
    QComboBox box;
    box.setEditable(true);
    box.setEditText("Wien");
    addHistory(&box, "orte.txt");
    box.setEditText("wien");
    addHistory(&box, "orte.txt");
    EXPECT_EQ(box.count(), 1) << "found ignoring case";
    // The first spelling stays in the file, which shows that the second call added nothing.
    EXPECT_EQ(readFile(dataDir + "orte.txt"), "Wien\r\n");

    rtl::TStringList items;
    // The directory "fehlt" does not exist, so saving fails with a message, yet "a" stays in the
    // list, as the last check shows.
    addListItem("a", items, (root / "fehlt" / "x.txt").string());
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Datei kann nicht gesichert werden!"});
    // Index 0 puts "b" in front of "a"; the empty file name means nothing is saved.
    addListItem("b", items, "", 0);
    EXPECT_EQ(items.Text(), "b\r\na\r\n");
}

}  // namespace
