/*
 * Runs imports, bulk changes, copies and searches on client datasets that each test creates for
 * itself, and checks the returned counts together with the records left behind. Import texts go
 * through a small fixture helper or, where bytes and encodings matter, through real files.
 * Python's csv module serves as an independent reference for the quoting rules. Several tests also
 * check what a caller relies on afterwards: the controls, the edit state, the filter and the
 * current record.
 */
#include "toolkit/dataset_import.h"

#include "toolkit/data_tools_test_support.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_work.h"
#include "toolkit/text.h"

#include "platform/rtl/codepage.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace toolkit;
using namespace toolkit::testing;

namespace {

class Import : public DataToolsTest {
protected:
    // Splits the text into lines and calls importText directly, so file access and encoding
    // detection stay out of the test.
    static int import(data::TDataSet& ds, const std::string& text, std::string_view fields = "", bool post = true)
    {
        rtl::TStringList lines;
        lines.SetText(text);
        return importText(lines, &ds, fields, post);
    }
    // Walks the whole dataset and leaves it at its end; a test that needs a certain record must
    // move there afterwards.
    static std::vector<std::string> column(data::TDataSet& ds, const char* field)
    {
        std::vector<std::string> out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out.push_back(ds.FieldByName(field)->AsString());
        return out;
    }
};

TEST_F(Import, ColumnsByTheFirstLine)
{
    data::TClientDataSet ds;
    definePeople(ds);
    // Covers three cases at once: the column without a field is ignored, the empty line starts no
    // record, and the short row "2" leaves Name empty.
    EXPECT_EQ(import(ds, "Menge;Name;Unbekannt\r\n1;Meier;x\r\n\r\n2\r\n"), 2);
    EXPECT_EQ(column(ds, "Name"), (std::vector<std::string> {"Meier", ""}));
    EXPECT_EQ(column(ds, "Menge"), (std::vector<std::string> {"1", "2"}));
    EXPECT_EQ(import(ds, " Name -> Ort ;x\r\nBern;1\r\n"), 1) << "trimmed names, -> fills the target";
    ds.Last();
    EXPECT_EQ(ds.FieldByName("Ort")->AsString(), "Bern");
    EXPECT_EQ(import(ds, "a;b\r\n1;2\r\n"), 0) << "no usable column";
    EXPECT_EQ(import(ds, "a;b\r\n1;2\r\n", "Menge;Name"), 1) << "a field list replaces the names";
    // Two records from the first import and one from each of the two later successful ones; the
    // import without a usable column added none.
    EXPECT_EQ(ds.RecordCount(), 4);

    // With post off the second row is never read, so the result is 1 and "Offen" stays in the open
    // record.
    EXPECT_EQ(import(ds, "Name\r\nOffen\r\nZwei\r\n", "", false), 1);
    EXPECT_EQ(ds.State(), data::dsInsert);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Offen");
    ds.Cancel();
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(Import, QuotedValuesFollowTheCsvRulesAsPythonReadsThem)
{
    // The rows hold a separator, doubled quotes and a line break inside quotes, then a quoted
    // empty value and an empty value after the last separator.
    const std::string csv = "Name;Ort;Notiz\r\n"
                            "\"M\xC3\xBCller; Sohn\";\"Z\xC3\xBCrich\";\"sagt \"\"ja\"\"\"\r\n"
                            "Meier;\"Bern\";\"zwei\r\nZeilen\"\r\n"
                            "\"\";leer;\r\n";
    writeFile("in.csv", csv);
    // newline='' keeps Python from translating the CR LF inside the quoted value. The script
    // prints it as "/" so that each record stays on one output line.
    writeFile("read_csv.py", "import csv, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), delimiter=';'))\n"
                             "for r in rows[1:]:\n"
                             "    print('|'.join(v.replace('\\r\\n', '/') for v in r))\n");
    const std::string python = runCommand("/usr/bin/python3 " + shellQuote((root / "read_csv.py").string()) + " " +
                                          shellQuote((root / "in.csv").string()));
    data::TClientDataSet ds;
    definePeople(ds);
    ASSERT_EQ(importFile(&ds, (root / "in.csv").string()), 3);
    std::string ours;
    for (ds.First(); !ds.Eof(); ds.Next())
        ours += ds.FieldByName("Name")->AsString() + "|" + ds.FieldByName("Ort")->AsString() + "|" +
                replStr(ds.FieldByName("Notiz")->AsString(), "\r\n", "/") + "\n";
    EXPECT_EQ(ours, python);
    // Fixes the expected text as well, so the test does not rest on the agreement of the two
    // readers alone.
    EXPECT_EQ(ours, "M\xC3\xBCller; Sohn|Z\xC3\xBCrich|sagt \"ja\"\nMeier|Bern|zwei/Zeilen\n|leer|\n");
}

TEST_F(Import, EncodingsAndRejectedLines)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string text = "Name;Menge\r\nM\xC3\xBCller;1.234,5\r\n";
    // Little-endian UTF-16: the byte-order mark, then each character's low byte followed by a
    // zero. This works because every character here lies below 256.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("Name;Menge\r\nM\xFCller;1.234,5\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    const Case cases[] = {
        {"UTF-8", text},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text},
        {"code page 1252", rtl::Utf8ToCodePage(text, rtl::CodePage::Cp1252)},
        {"UTF-16", utf16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data::TClientDataSet ds;
        ds.FieldDefs().Add("Name", data::ftString, 20);
        ds.FieldDefs().Add("Menge", data::ftFloat);
        ds.CreateDataSet();
        writeFile("e.csv", c.bytes);
        ASSERT_EQ(importFile(&ds, (root / "e.csv").string()), 1);
        EXPECT_EQ(ds.FieldByName("Name")->AsString(), "M\xC3\xBCller");
        // The text "1.234,5" has a point for thousands and a decimal comma, and must arrive as
        // 1234.5.
        EXPECT_DOUBLE_EQ(ds.FieldByName("Menge")->AsFloat(), 1234.5);
    }
    EXPECT_EQ(importFile(nullptr, ""), 0);

    data::TClientDataSet ds;
    // Name is a required field, so the row "2;" with its empty name is refused at the post while
    // the rows around it are imported.
    ds.FieldDefs().Add("Name", data::ftString, 20, true);
    ds.FieldDefs().Add("Menge", data::ftInteger);
    ds.CreateDataSet();
    EXPECT_EQ(import(ds, "Menge;Name\r\n1;A\r\n2;\r\n3;C\r\n"), 2);
    ASSERT_GE(errorList().Count(), 1);
    EXPECT_EQ(errorList()[errorList().Count() - 1], "Zeile 3: 2;");
    EXPECT_EQ(ds.State(), data::dsBrowse);
}

TEST_F(Import, BulkToolsTellWhichRecordsChanged)
{
    data::TClientDataSet ds;
    makePeople(ds);
    std::vector<std::string> told;
    // The hook moves the dataset to each reported record and notes its name. It also checks that
    // the controls are already enabled when it is called.
    auto old = setBulkChangeHook([&](data::TDataSet& d, const std::vector<data::TBookmark>& changed) {
        EXPECT_FALSE(d.ControlsDisabled());
        for (const auto& b : changed) {
            d.GotoBookmark(b);
            told.push_back(d.FieldByName("Name")->AsString());
        }
    });
    EXPECT_EQ(setValues(&ds, "Menge=5~Ort=X", 0), 3);
    EXPECT_EQ(told.size(), 3u);
    told.clear();
    EXPECT_EQ(import(ds, "Name\r\nNeu\r\n"), 1);
    EXPECT_EQ(told, std::vector<std::string> {"Neu"});
    told.clear();
    EXPECT_EQ(replaceValues(&ds, "Name", "Meier", 0, false, "Maier"), 1);
    EXPECT_EQ(told, std::vector<std::string> {"Maier"});
    // The lambda refers to told, a local of this test, so the previous hook must be back before
    // the test ends.
    setBulkChangeHook(old);
}

TEST_F(Import, ControlsAreEnabledAgainWhenABulkToolFails)
{
    data::TClientDataSet ds;
    makePeople(ds);
    // The exception is deliberately not an rtl::Exception: it passes the catch clauses of the bulk
    // tools, so only the destructors can enable the controls again.
    ds.AfterPost = [](data::TDataSet&) { throw std::runtime_error("Regel verletzt"); };
    EXPECT_THROW(setValues(&ds, "Menge=1", 0), std::runtime_error);
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_THROW(replaceValues(&ds, "Ort", "Bern", 0, false, "Basel"), std::runtime_error);
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_THROW(import(ds, "Name\r\nNeu\r\n"), std::runtime_error);
    EXPECT_FALSE(ds.ControlsDisabled());
    // A progress display that was started must also have been ended, although the exception cut
    // the run short.
    EXPECT_TRUE(rec.progress.empty() || rec.progress.back() == "end");
}

TEST_F(Import, CopyToNewAndDupRecord)
{
    data::TClientDataSet ds;
    makePeople(ds);
    ds.Last();
    EXPECT_EQ(dupRecord(&ds), 8) << "every field but the autoincrement key";
    EXPECT_EQ(ds.State(), data::dsInsert);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "O'Brien <x>");
    // The key stays null in the open record and is assigned by the post, here 4 after three
    // existing records.
    EXPECT_TRUE(ds.FieldByName("Nr")->IsNull());
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 4);

    data::TClientDataSet target;
    target.FieldDefs().Add("Firma", data::ftString, 30);
    target.FieldDefs().Add("Land", data::ftString, 3);
    target.FieldDefs().Add("Ort", data::ftString, 30);
    target.CreateDataSet();
    ds.First();
    // One renamed field and one fixed text are set; "Fehlt" has no field in the target and is not
    // counted, which gives 2.
    EXPECT_EQ(copyToNew(&ds, &target, "Name->Firma,Land=AT,Fehlt"), 2);
    EXPECT_EQ(target.FieldByName("Firma")->AsString(), "M\xC3\xBCller & Co");
    EXPECT_EQ(target.FieldByName("Land")->AsString(), "AT");
    EXPECT_EQ(target.State(), data::dsInsert);
    // Never created, so it is not active and serves as the closed source.
    data::TClientDataSet closed;
    EXPECT_EQ(copyToNew(&closed, &target, ""), 0);
}

TEST_F(Import, SetValuesOverRecords)
{
    data::TClientDataSet ds;
    makePeople(ds);
    EXPECT_EQ(setValues(&ds, "Preis=10;Menge=2;Fehlt=1", 0, true), 3);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        EXPECT_DOUBLE_EQ(ds.FieldByName("Preis")->AsFloat(), 10);
        EXPECT_EQ(ds.FieldByName("Menge")->AsInteger(), 2);
    }
    EXPECT_FALSE(ds.ControlsDisabled());
    ds.Last();
    // Five records are asked for from the last one, but only that one exists.
    EXPECT_EQ(setValues(&ds, "Menge=9", 5), 1) << "never past the last record";
    ds.First();
    EXPECT_EQ(setValues(&ds, "Menge=1", 1, false), 1);
    EXPECT_EQ(ds.State(), data::dsEdit);
    ds.Cancel();
    EXPECT_EQ(setValues(&ds, "Fehlt=1", 0), 0);

    // Records that leave the filter by the change: each visited once.
    ds.SetFilter("Menge < 10");
    ds.SetFilteredProp(true);
    // Menge is 2, 2 and 9 at this point, so the filter shows all three records. Each leaves the
    // view once it is set to 30, and the walk must not skip the one that moves up.
    EXPECT_EQ(setValues(&ds, "Menge=30", 0), 3);
    EXPECT_EQ(ds.RecordCount(), 0);
    ds.SetFilteredProp(false);
    EXPECT_EQ(ds.RecordCount(), 3);

    rec.cancelAtStep = 1;
    EXPECT_EQ(setValues(&ds, "Menge=4", 0), 1) << "stopped after the first";
}

TEST_F(Import, SetFieldValueTakesTheValueWhole)
{
    data::TClientDataSet ds;
    makePeople(ds);
    // The value holds both separators of setValues, which would cut it into pieces.
    EXPECT_EQ(setFieldValue(&ds, "Name", "Meier; Huber ~ Co", 0, true), 3);
    for (ds.First(); !ds.Eof(); ds.Next())
        EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Meier; Huber ~ Co");
    EXPECT_EQ(setFieldValue(&ds, "Fehlt", "x"), 0);
}

TEST_F(Import, ReplaceValuesInTheStoredText)
{
    data::TClientDataSet ds;
    makePeople(ds);
    ds.First();
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("aXbX");
    ds.Post();
    auto* betrag = ds.FieldByName("Betrag");
    // Gives the field a display text that differs from its stored text, for the replacement in
    // Betrag below.
    betrag->DisplayFormat = "#,##0.00 EUR";
    ds.SetFilter("Menge < 10");
    ds.SetFilteredProp(true);
    // Stands away from the first record, where the replacement starts, so that a position not
    // restored would show.
    ds.Last();
    const std::string at = ds.FieldByName("Name")->AsString();

    // "aXbX" contains the text twice, but only the first occurrence changes, giving "aYbX", and
    // the record counts once.
    EXPECT_EQ(replaceValues(&ds, "Name", "X", 0, true, "Y"), 1);
    EXPECT_EQ(replaceValues(&ds, "Name", "y", 0, true, "Z"), 0) << "case matters";
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), at) << "back on its record";
    EXPECT_TRUE(ds.Filtered());
    ds.First();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "aYbX");

    // The display text "3,99 EUR" is not the value.
    EXPECT_EQ(replaceValues(&ds, "Betrag", "3,99", -1, false, "4,5"), 1);
    EXPECT_TRUE(ds.Filtered()) << "the filter is on again";
    ds.First();
    EXPECT_DOUBLE_EQ(ds.FieldByName("Betrag")->AsFloat(), 4.5);
    // The name contains "a", yet equal old and new texts return 0 before any record is touched.
    EXPECT_EQ(replaceValues(&ds, "Name", "a", 0, true, "a"), 0);
}

TEST_F(Import, FindRecordByText)
{
    data::TClientDataSet ds;
    makePeople(ds);
    ds.Last();
    EXPECT_TRUE(findRecord(&ds, "Name=meier", 0, true));
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Meier");
    ds.Last();
    EXPECT_TRUE(findRecord(&ds, "Name=\"MEIER\"", 0, true));
    EXPECT_EQ(ds.RecNo(), 2);
    // "eie" is only a part of "Meier", so the exact search fails; the same text succeeds below
    // without exact and without a field part.
    EXPECT_FALSE(findRecord(&ds, "Name=eie", 0, true));
    EXPECT_EQ(ds.RecNo(), 2) << "back where it stood";
    EXPECT_TRUE(findRecord(&ds, "eie", 0, false));
    EXPECT_TRUE(findRecord(&ds, "*=dub", 0, false));
    EXPECT_EQ(ds.RecNo(), 3);
    // The backward search begins at the record before the third one, so it meets record 2 first.
    EXPECT_TRUE(findRecord(&ds, "Ort=bern", -1, true));
    EXPECT_EQ(ds.RecNo(), 2);
    ds.First();
    EXPECT_FALSE(findRecord(&ds, "Name=meier", -1, true));
    EXPECT_EQ(ds.RecNo(), 1) << "backward from the first record finds nothing";
    EXPECT_TRUE(findRecord(&ds, "Name=meier", 1, true));
    // Repeating the search from the match starts behind it, finds nothing more and returns to
    // record 2.
    EXPECT_FALSE(findRecord(&ds, "Name=meier", 1, true));
    EXPECT_EQ(ds.RecNo(), 2);

    // A search text holding "=" whose first part names no field.
    ds.Edit();
    ds.FieldByName("Notiz")->SetAsString("a=b");
    ds.Post();
    ds.First();
    // No field is called "a", so the whole "a=b" is searched in all fields and found in Notiz.
    EXPECT_TRUE(findRecord(&ds, "a=b", 0, true));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_FALSE(ds.ControlsDisabled());
}

}  // namespace
