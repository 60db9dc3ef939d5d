/*
 * Checks the report store in two settings. The first test reads the real embedded store and
 * verifies its layout and, once the templates are in it, the rebuilt files. The other tests use a
 * fixture that swaps in a store of a few lines, points ReportPath to a folder below the test root
 * and sets a recording Target as Report1, while a recording message service supplies answers and
 * keeps the shown boxes. They compare the files, return values and records that writing, asking,
 * lookup and a forced failure leave.
 */
#include "app/report_store.h"

#include "toolkit/message_recorder.h"
#include "toolkit/toolkit_folders_test_support.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace app {
namespace {

namespace fs = std::filesystem;
using toolkit::mrCancel;
using toolkit::mrNo;
using toolkit::mrYes;
using toolkit::mrYesToAll;

// Records what the report component was given.
struct Target : ReportTarget {
    // The value "unset" tells a setFileName() that was not called from one called with "", which
    // marks an embedded template.
    std::string bytes, file, fileName = "unset";
    void loadFromStream(const std::string& b) override { bytes = b; }
    void loadFromFile(const std::string& p) override { file = p; }
    void setFileName(const std::string& n) override { fileName = n; }
};

// The sections of the store: (name, content lines).
std::vector<std::pair<std::string, int>> sections(const rtl::TStringList& store)
{
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < store.Count(); ++i) {
        const std::string l = store.Get(i);
        // A line starting with "[" is taken as a header, so template content must not begin a line
        // that way. Empty lines count as content; lines before the first header are dropped.
        if (!l.empty() && l[0] == '[')
            out.emplace_back(l, 0);
        else if (!out.empty())
            ++out.back().second;
    }
    return out;
}

TEST(ReportStoreData, EmbeddedStoreHasItsShape)
{
    ReportStore store;
    const rtl::TStringList& s = store.Reports;
    ASSERT_GE(s.Count(), 4);
    EXPECT_EQ(s.Get(0), "[Reports]\t\t");
    const auto secs = sections(s);
    ASSERT_EQ(secs.size(), 4u);
    EXPECT_EQ(secs[0], std::make_pair(std::string("[Reports]\t\t"), 0));
    EXPECT_EQ(secs[1].first, "[Auftrag1.fr3]\t");
    EXPECT_EQ(secs[2].first, "[AuftragIntern.fr3]\t");
    EXPECT_EQ(secs[3].first, "[Auftrag_Liste.fr3]\t");
    EXPECT_EQ(store.sectionNames(),
              (std::vector<std::string> {"Reports", "Auftrag1.fr3", "AuftragIntern.fr3", "Auftrag_Liste.fr3"}));
    // A line that is valid UTF-8 by itself shows that no multi-byte character was cut in two when
    // a long line was split.
    for (int i = 0; i < s.Count(); ++i) {
        EXPECT_LE(s.Get(i).size(), 1025u) << "line " << i + 1;
        EXPECT_TRUE(rtl::IsValidUtf8(s.Get(i))) << "line " << i + 1;
    }
    if (secs[1].second == 0 || secs[2].second == 0 || secs[3].second == 0)
        GTEST_SKIP() << "the templates are not in app/reports yet";

    // Four header lines plus 94, 109 and 43 content lines make 250.
    EXPECT_EQ(s.Count(), 250);
    EXPECT_EQ(secs[1].second, 94);
    EXPECT_EQ(secs[2].second, 109);
    EXPECT_EQ(secs[3].second, 43);

    // Each template rebuilt: the declaration, CR LF after every line, the
    // report element one line of more than 3,000 characters, no BOM.
    for (const char* name : {"Auftrag1.fr3", "AuftragIntern.fr3", "Auftrag_Liste.fr3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(store.SaveRep(name, ""));
        const std::string bytes = ReportStore::templateBytes(store.TemplateLines);
        const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n";
        EXPECT_EQ(bytes.substr(0, decl.size()), decl);
        // With fewer than two bytes, size() - 2 below would wrap around and substr() would throw.
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        // Cuts out the second line of the file: it starts two bytes after the first CR LF begins
        // and ends before the next one.
        const std::size_t second = bytes.find("\r\n") + 2, end = bytes.find("\r\n", second);
        const std::string element = bytes.substr(second, end - second);
        EXPECT_GT(element.size(), 3000u);
        EXPECT_NE(element.find("ScriptLanguage=\"PascalScript\""), std::string::npos);
        for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
            EXPECT_EQ(bytes[at - 1], '\r');
    }
    ASSERT_TRUE(store.SaveRep("Auftrag1.fr3", ""));
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_NE(ReportStore::templateBytes(store.TemplateLines)
                  .find("\xC3\x9C"
                        "bertrag"),
              std::string::npos);
}

class ReportStoreTest : public toolkit::testing::ToolkitFolders {
protected:
    void SetUp() override
    {
        ToolkitFolders::SetUp();
        // A small store in the same form as the embedded one.
        store.Reports.Clear();
        // The five content lines of Auftrag1.fr3 make three file lines, because the second and the
        // empty fourth hold no ">".
        for (const char* l : {"[Reports]\t\t", "[Auftrag1.fr3]\t", "<?xml version=\"1.0\"?>", "<Report a=\"x",
                              "y\" b=\"\xC3\x9C"
                              "bertrag\">",
                              "", "</Report>", "[AuftragIntern.fr3]\t", "<I/>", "[Auftrag_Liste.fr3]\t", "<L/>"})
            store.Reports.Add(l);
        // The trailing slash is needed, since reportFile() appends the name directly. The folder
        // does not exist yet, so the tests can see whether a call creates it.
        store.ReportPath = (root / "data" / "report").string() + "/";
        store.Report1 = &target;
    }

    std::string reportFile(const std::string& name) const { return store.ReportPath + name; }

    ReportStore store;
    Target target;
    // The member use is built from rec, so rec must be declared first; it is then also destroyed
    // after it.
    toolkit::RecordingMessageService rec;
    toolkit::ScopedMessageService use {rec};
};

TEST_F(ReportStoreTest, SectionsAreCopiedAndWrittenAsTemplateFiles)
{
    EXPECT_FALSE(store.SaveRep("Reports", reportFile("Reports")));
    EXPECT_FALSE(store.SaveRep("nonexistent", reportFile("x")));
    EXPECT_FALSE(store.SaveRep("  ", ""));
    // None of the three refused calls may leave a file or folder behind.
    EXPECT_FALSE(fs::exists(store.ReportPath));

    ASSERT_TRUE(store.SaveRep("auftrag1.FR3", ""));  // headers compared ignoring case
    EXPECT_EQ(store.TemplateLines.Count(), 5);  // the empty line is kept

    fs::create_directories(store.ReportPath);
    ASSERT_TRUE(store.SaveRep("Auftrag1.fr3", reportFile("A.fr3")));
    // Pieces without ">" continue in the next line; the empty piece too.
    const std::string want = "<?xml version=\"1.0\"?>\r\n<Report a=\"xy\" b=\"\xC3\x9C"
                             "bertrag\">\r\n</Report>\r\n";
    EXPECT_EQ(readFile(reportFile("A.fr3")), want);

    // SaveRep() left the lines in TemplateLines, and a null target falls back to Report1, which
    // points to target.
    ASSERT_TRUE(store.LoadFromRep1());
    EXPECT_EQ(target.bytes, want);
}

TEST_F(ReportStoreTest, SkipModeWritesOnlyMissingFilesAndCreatesTheFolder)
{
    EXPECT_EQ(store.SaveAllRep("", 0, "Auftrag1.fr3"), 1);
    EXPECT_TRUE(fs::exists(reportFile("Auftrag1.fr3")));
    EXPECT_FALSE(fs::exists(reportFile("AuftragIntern.fr3")));
    writeFile("data/report/Auftrag1.fr3", "mine");
    EXPECT_EQ(store.SaveAllRep("", 0, "Auftrag1.fr3"), 0);
    EXPECT_EQ(readFile(reportFile("Auftrag1.fr3")), "mine");
    // The filter is case-sensitive.
    EXPECT_EQ(store.SaveAllRep("", 0, "auftrag1.fr3,auftragintern.fr3"), 0);
    // Auftrag1.fr3 exists and Reports holds no lines, so just the two other templates are written.
    EXPECT_EQ(store.SaveAllRep("", 0, ""), 2);
    EXPECT_FALSE(fs::exists(reportFile("Reports")));
    EXPECT_TRUE(rec.shown.empty());
    // Another folder, resolved against the report folder.
    EXPECT_EQ(store.SaveAllRep((root / "elsewhere").string(), 2, "Auftrag_Liste.fr3"), 1);
    EXPECT_TRUE(fs::exists(root / "elsewhere" / "Auftrag_Liste.fr3"));
}

TEST_F(ReportStoreTest, AskingModeFollowsTheAnswers)
{
    struct Case {
        std::vector<int> answers;
        int written;
        int asked;
        std::vector<bool> replaced;
    };
    // With No, Yes, No the second file alone is replaced: written 1, asked 3. With Yes, Cancel the
    // loop ends at the second box, so the third file is neither asked about nor written.
    const Case cases[] = {
        {{mrYesToAll}, 3, 1, {true, true, true}},         {{mrYes, mrCancel}, 1, 2, {true, false, false}},
        {{mrNo, mrCancel}, 0, 2, {false, false, false}},  {{mrNo, mrYes, mrNo}, 1, 3, {false, true, false}},
        {{toolkit::mrNone}, 0, 1, {false, false, false}},  // the box closed
    };
    const char* names[] = {"Auftrag1.fr3", "AuftragIntern.fr3", "Auftrag_Liste.fr3"};
    for (const Case& c : cases) {
        // The three files are put back to "old", so in each case every template meets an existing
        // file.
        for (const char* n : names)
            writeFile(std::string("data/report/") + n, "old");
        rec.clear();
        rec.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(store.SaveAllRep("", 1, ""), c.written);
        ASSERT_EQ(static_cast<int>(rec.shown.size()), c.asked);
        EXPECT_EQ(rec.shown[0].text, "Report \xC3\xBC"
                                     "berschreiben?\r\n" +
                                         reportFile("Auftrag1.fr3"));
        EXPECT_EQ(rec.shown[0].buttons, toolkit::MsgButtons::YesNoCancelYesToAll);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(readFile(reportFile(names[i])) != "old", c.replaced[static_cast<std::size_t>(i)]) << names[i];
    }
}

TEST_F(ReportStoreTest, LookupPrefersTheFileAndFallsBackToTheStore)
{
    // No file: the embedded section, and no file name.
    ASSERT_TRUE(store.LoadReport("auftrag1"));
    EXPECT_EQ(target.fileName, "");
    EXPECT_EQ(target.bytes.substr(0, 21), "<?xml version=\"1.0\"?>");
    EXPECT_TRUE(target.file.empty());

    // A file in the report folder wins, found ignoring case, and keeps its name.
    const std::string user = writeFile("data/report/AUFTRAG1.Fr3", "<x/>\r\n");
    // Assigning a fresh Target resets the records, while Report1 keeps pointing at the same
    // object.
    target = Target {};
    ASSERT_TRUE(store.LoadReport("Auftrag1"));
    EXPECT_EQ(target.file, user);
    EXPECT_EQ(target.fileName, user);
    EXPECT_TRUE(target.bytes.empty());

    // A full path to a file of its own.
    const std::string own = writeFile("own/Mein.fr3", "<y/>\r\n");
    target = Target {};
    ASSERT_TRUE(store.LoadReport(own));
    EXPECT_EQ(target.file, own);

    // Neither file nor section.
    target = Target {};
    EXPECT_FALSE(store.LoadReport("Fehlt"));
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].text, "Report not found!\r\nFehlt.fr3");
    // A failed lookup leaves the target untouched.
    EXPECT_EQ(target.fileName, "unset");
    EXPECT_TRUE(target.bytes.empty());
}

TEST_F(ReportStoreTest, AFileThatCannotBeWrittenRaisesAndKeepsWhatWasWritten)
{
    fs::create_directories(store.ReportPath);
    // findFileIgnoringCase() accepts regular files only, so this folder does not count as existing
    // and SaveRep() tries to write to its path. Auftrag1.fr3 comes earlier in the store and is
    // already written when the exception leaves SaveAllRep().
    fs::create_directories(reportFile("AuftragIntern.fr3"));  // a folder where the file should go
    EXPECT_THROW(store.SaveAllRep("", 2, ""), rtl::Exception);
    EXPECT_TRUE(fs::is_regular_file(reportFile("Auftrag1.fr3")));
}

}  // namespace
}  // namespace app
