/*
 * Runs the dataset exports on small in-memory tables and compares the results with exact bytes,
 * exact lines and the verdict of independent readers. The worksheet tests rebuild BIFF records by
 * hand and then have xlrd and LibreOffice read the same file, while markup goes through xmllint
 * and code page text through iconv. Files live under the fixture's root directory, and messages
 * and progress calls are read back from its recorder rec. Several tests move the dataset's cursor
 * before an export, since a positive record count starts at the current record. The last tests
 * cover short record ranges, exceptions inside the walk, and cancelling.
 */
#include "toolkit/dataset_export.h"

#include "toolkit/data_tools_test_support.h"
#include "toolkit/file_utils.h"
#include "toolkit/text.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace toolkit;
using namespace toolkit::testing;

namespace {

class Export : public DataToolsTest {
protected:
    std::string path(const std::string& name) { return (root / name).string(); }

    // BIFF stores its 16-bit values low byte first, so 12 becomes the bytes 0C 00. Building them
    // by shifting keeps the expected bytes independent of the machine's own byte order.
    static std::string le16(uint16_t v) { return std::string {char(v & 0xFF), char(v >> 8)}; }

    static std::vector<std::string> lines(const rtl::TStringList& l)
    {
        std::vector<std::string> out;
        for (int i = 0; i < l.Count(); ++i)
            out.push_back(l[i]);
        return out;
    }

    // Cell texts as xlrd reads them, one row a line, cells joined by "|".
    std::string xlrdCells(const std::string& file)
    {
        // The encoding is passed explicitly because the sheet carries no record that names its
        // code page. Printing repr keeps numbers and texts apart: 3.0 is a number cell, '3.0'
        // would be a text, and a line break in a cell shows as \n instead of splitting the row.
        const std::string script = "import sys, xlrd\n"
                                   "b = xlrd.open_workbook(sys.argv[1], encoding_override='cp1252')\n"
                                   "s = b.sheet_by_index(0)\n"
                                   "for r in range(s.nrows):\n"
                                   "    print('|'.join(repr(s.cell_value(r, c)) for c in range(s.ncols)))\n";
        writeFile("read_xls.py", script);
        int status = 0;
        // Standard error is merged into the output so that a Python traceback appears in the
        // failure message.
        std::string out = runCommand(
            "/usr/bin/python3 " + shellQuote(path("read_xls.py")) + " " + shellQuote(file) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
};

TEST_F(Export, EmptyTableGivesBofHeadingsAndEof)
{
    data::TClientDataSet ds;
    definePeople(ds);
    const std::string file = path("leer.xls");
    EXPECT_EQ(exportXls(&ds, file, "Name;Menge"), 0);
    // The two binary literals get an explicit length because they contain NUL bytes, at which a
    // plain literal would end. A label record is the opcode, the length of the rest, row, column,
    // a zero word, the text length and the text: for "Name" the length is 8 + 4 = 12, for "Menge"
    // 8 + 5 = 13.
    const std::string expected = std::string("\x09\x08\x08\x00\x00\x00\x10\x00\x00\x00\x00\x00", 12) + "\x04\x02" +
                                 le16(12) + le16(0) + le16(0) + le16(0) + le16(4) + "Name" + "\x04\x02" + le16(13) +
                                 le16(0) + le16(1) + le16(0) + le16(5) + "Menge" + std::string("\x0A\x00\x00\x00", 4);
    EXPECT_EQ(readFile(file), expected);
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(Export, XlsCellsAreTheBiffRecordsAndRealReadersAgree)
{
    data::TClientDataSet ds;
    makePeople(ds);
    const std::string file = path("adressen.xls");
    ASSERT_EQ(exportXls(&ds, file, "Name->Kunde;Menge;Betrag;Preis;Notiz"), 3);
    const std::string bytes = readFile(file);
    // "Müller & Co" in row 1, column 0: code page 1252, one byte a letter.
    const std::string label = "\x04\x02" + le16(8 + 11) + le16(1) + le16(0) + le16(0) + le16(11) + "M\xFCller & Co";
    EXPECT_NE(bytes.find(label), std::string::npos);
    // Menge 3 at row 1, column 1, as an IEEE double.
    double three = 3;
    // The length 14 covers row, column and a zero word of 2 bytes each plus the 8-byte double.
    // With the 4 bytes of opcode and length in front, the value starts at offset 10, where the
    // next line copies it.
    std::string number = "\x03\x02" + le16(14) + le16(1) + le16(1) + le16(0) + std::string(8, '\0');
    std::memcpy(number.data() + 10, &three, 8);
    EXPECT_NE(bytes.find(number), std::string::npos);

    // Amounts keep their cents; the memo's CR LF is a LF in the cell.
    EXPECT_EQ(xlrdCells(file), "'Kunde'|'Menge'|'Betrag'|'Preis'|'Notiz'\n"
                               "'M\xC3\xBCller & Co'|3.0|3.99|2.5|'a\\nb'\n"
                               "'Meier'|12.0|1234.5|0.125|''\n"
                               "\"O'Brien <x>\"|7.0|-0.01|1000000.0|'\xE2\x82\xAC 5'\n");

    // LibreOffice reads the same sheet.
    const std::string outDir = makeDir("csv");
    int status = 0;
    // HOME points into the test directory so that LibreOffice keeps its profile there and not in
    // the user's own. In the filter options 44 and 34 are the character codes of the comma and the
    // double quote, and the output is expected in UTF-8.
    runCommand("cd " + shellQuote(outDir) + " && HOME=" + shellQuote(outDir) +
                   " soffice --headless --convert-to csv:\"Text - txt - csv (StarCalc)\":44,34,76 --outdir " +
                   shellQuote(outDir) + " " + shellQuote(file) + " >/dev/null 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    const std::string csv = readFile(outDir + "/adressen.csv");
    EXPECT_NE(csv.find("M\xC3\xBCller & Co,3,3.99,2.5"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Meier,12,1234.5,0.125"), std::string::npos) << csv;
    EXPECT_NE(csv.find("-0.01"), std::string::npos) << csv;
}

TEST_F(Export, XlsRefusesMoreRowsThanTheFormatHoldsAndCutsLongTexts)
{
    data::TClientDataSet ds;
    ds.FieldDefs().Add("T", data::ftString, 400);
    ds.CreateDataSet();
    std::string longText;
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape before it. The text has 260 characters, which are 390 bytes in UTF-8 but 260 in code
    // page 1252, so the cut at 255 shows which of the two is counted.
    for (int i = 0; i < 130; ++i)
        longText += "\xC3\xA4"
                    "b";  // 260 characters
    ds.Append();
    ds.FieldByName("T")->SetAsString(longText);
    ds.Post();
    const std::string file = path("lang.xls");
    ASSERT_EQ(exportXls(&ds, file), 1);
    const std::string bytes = readFile(file);
    // Finds the label of row 1 by its opcode, its length 8 + 255 and its row number. From there
    // the text length stands at offset 10 and the text itself at 12.
    const size_t at = bytes.find("\x04\x02" + le16(8 + 255) + le16(1));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.substr(at + 10, 2), le16(255));
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + 12]), 0xE4);
    // Index 254 is even and so falls on an "ä" of the repeated pair, E4 in code page 1252. A cut
    // made at 255 bytes of UTF-8 would have left just 170 characters.
    EXPECT_EQ(bytes.substr(at + 12 + 254, 1), "\xE4") << "255 whole characters";

    // Adds 65535 rows to the long one already there, which makes 65536, one more than the sheet
    // holds.
    for (int i = 1; i <= kXlsMaxDataRows; ++i) {
        ds.Append();
        ds.FieldByName("T")->SetAsString("x");
        ds.Post();
    }
    // Drops what was recorded so far, so that the count below sees the refusal alone.
    rec.clear();
    const std::string big = path("gross.xls");
    EXPECT_EQ(exportXls(&ds, big), 0);
    EXPECT_FALSE(std::filesystem::exists(big)) << "no file with wrapped rows";
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].kind, MsgKind::Error);
    EXPECT_NE(rec.shown[0].text.find("65.535"), std::string::npos);
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(Export, ExportFileChoosesTheFormatByExtension)
{
    data::TClientDataSet ds;
    makePeople(ds);
    struct Case {
        const char* name;
        const char* separator;
        const char* startsWith;
    };
    // The odd names pin down the matching: "r.HTML" that case is ignored, "r.xmlx" that the
    // beginning of the extension is enough, "r" that a missing extension means text with TAB. The
    // comma case writes to r2.csv because r.csv is compared in full after the loop.
    const Case cases[] = {
        {"r.HTML", "", "<html>\r\n"},
        {"r.htm", "", "<html>\r\n"},
        {"r.xmlx", "", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"},
        {"r.txt", "", "Name\tMenge\r\n"},
        {"r", "", "Name\tMenge\r\n"},
        {"r.csv", "", "Name;Menge\r\n"},
        {"r2.csv", ",", "Name,Menge\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exportFile(&ds, path(c.name), "Name;Menge", 0, c.separator), 3);
        const std::string text = readFile(path(c.name));
        EXPECT_EQ(text.substr(0, std::strlen(c.startsWith)), c.startsWith);
    }
    // Text files are code page 1252 without byte-order mark; HTML is UTF-8.
    EXPECT_EQ(readFile(path("r.csv")), "Name;Menge\r\nM\xFCller & Co;3\r\nMeier;12\r\nO'Brien <x>;7\r\n");
    // The code page as glibc's iconv writes it, the euro sign included.
    rtl::TStringList utf8;
    // The list holds UTF-8, so converting it with iconv gives the bytes the text file must have.
    exportText(&ds, utf8, "Name;Notiz", true, 0, ";");
    writeFile("utf8.txt", utf8.Text());
    EXPECT_EQ(exportFile(&ds, path("cp.txt"), "Name;Notiz", 0, ";"), 3);
    EXPECT_EQ(readFile(path("cp.txt")), runCommand("iconv -f UTF-8 -t CP1252 " + shellQuote(path("utf8.txt"))));
    // 80 is the euro sign in code page 1252.
    EXPECT_NE(readFile(path("cp.txt")).find("\x80 5"), std::string::npos);
    EXPECT_NE(readFile(path("r.htm")).find("M&uuml;ller&nbsp;&amp;&nbsp;Co"), std::string::npos);
    EXPECT_EQ(exportFile(&ds, "", "Name"), 0);
}

TEST_F(Export, HtmlPageHasItsLinesAndIsValidMarkup)
{
    data::TClientDataSet ds;
    // The page heading checked below is "Adresse", without the leading "a" of this name.
    ds.SetName("aAdresse");
    makePeople(ds);
    const std::string file = path("liste.htm");
    ASSERT_EQ(exportFile(&ds, file, "Name;Betrag;Aktiv;Notiz"), 3);
    rtl::TStringList page;
    page.SetText(readFile(file));
    std::vector<std::string> l = lines(page);
    ASSERT_GT(l.size(), 20u);
    EXPECT_EQ(l[0], "<html>");
    // Compares just the beginning of the comment line, up to the version and the separator after
    // it.
    EXPECT_EQ(l[1].rfind("<!--  / " + appVersion() + " / ", 0), 0u) << l[1];
    EXPECT_NE(std::find(l.begin(), l.end(), "<title>Tabelle</title>"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "<h1>Adresse</h1>"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "  <th class=\"th_s\">Name</th>"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "  <td class=\"td_n\">3,99</td>"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "  <td class=\"td_m\">a<br>b</td>"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "  <td class=\"td_m\">&nbsp;</td>"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "  <td class=\"td_s\">O'Brien&nbsp;&lt;x&gt;</td>"), l.end());
    EXPECT_EQ(l.back(), "</html>");

    int status = 0;
    std::string errors = runCommand("xmllint --html --noout " + shellQuote(file) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "");
    // The text a browser shows: every value as it stands.
    std::string text = runCommand("xmllint --html --xpath '//table//td/text()' " + shellQuote(file) + " 2>/dev/null");
    // The text nodes come back with the non-breaking spaces as C2 A0 and the ampersand still
    // escaped. The literal is split before "Co" because "C" is a hex digit.
    EXPECT_NE(text.find("M\xC3\xBCller\xC2\xA0&amp;\xC2\xA0"
                        "Co"),
              std::string::npos)
        << text;
}

TEST_F(Export, XmlIsWellFormedWhateverTheValuesAndNames)
{
    data::TClientDataSet ds;
    ds.FieldDefs().Add("Name", data::ftString, 30);
    // A blank cannot stand in an XML element name, so this field must come out as Ort_und_PLZ.
    ds.FieldDefs().Add("Ort und PLZ", data::ftString, 30);
    ds.FieldDefs().Add("Betrag", data::ftCurrency);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("Name")->SetAsString("M\xC3\xBCller & Co <AG>\n");
    ds.FieldByName("Ort und PLZ")->SetAsString("\xE2\x82\xAC \"x\"");
    ds.FieldByName("Betrag")->SetAsFloat(3.5);
    ds.Post();
    rtl::TStringList out;
    ASSERT_EQ(exportXml(&ds, out, "Name->Kunde;Ort und PLZ;Betrag"), 1);
    std::vector<std::string> l = lines(out);
    EXPECT_EQ(l[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(l[2], " <table>");
    EXPECT_EQ(l[4], "  <th class=\"th_s\">Kunde</th>");
    // The element is named after the field, although its heading above is the alias "Kunde". The
    // value's trailing line break does not reach the cell.
    EXPECT_EQ(l[9], "  <Name class=\"td_s\">M\xC3\xBCller &amp; Co &lt;AG&gt;</Name>");
    EXPECT_EQ(l[10], "  <Ort_und_PLZ class=\"td_s\">\xE2\x82\xAC &quot;x&quot;</Ort_und_PLZ>");
    EXPECT_EQ(l[11], "  <Betrag class=\"td_n\">3,50</Betrag>");
    EXPECT_EQ(l.back(), " </table>");

    const std::string file = path("t.xml");
    writeFile("t.xml", out.Text());
    int status = 0;
    std::string errors = runCommand("xmllint --noout " + shellQuote(file) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << errors;
    // The line break at the end is xmllint's own, as the cell has none.
    EXPECT_EQ(runCommand("xmllint --xpath 'string(//Name)' " + shellQuote(file)), "M\xC3\xBCller & Co <AG>\n");
}

TEST_F(Export, TextListingAndMergeFollowTheirLayouts)
{
    data::TClientDataSet ds;
    makePeople(ds);
    rtl::TStringList text;
    ASSERT_EQ(exportText(&ds, text, "Name->Kunde;Notiz;Menge", true, 0, ";"), 3);
    EXPECT_EQ(lines(text), (std::vector<std::string> {"Kunde;Notiz;Menge", "M\xC3\xBCller & Co;a|b;3", "Meier;;12",
                                                      "O'Brien <x>;\xE2\x82\xAC 5;7"}));

    // Listing: name padded to 12, continuation after 14 blanks, pieces of
    // at most w - 14 characters.
    ds.First();
    ds.Edit();
    // At w = 90 a piece holds 90 - 14 = 76 characters, so the 80 "x" split into 76 and 4, and the
    // text after the line break starts a line of its own.
    ds.FieldByName("Notiz")->SetAsString(std::string(80, 'x') + "\r\nzwei");
    ds.Post();
    rtl::TStringList listing;
    ds.First();
    EXPECT_EQ(recordsToText(&ds, listing, "Name;Notiz;Ort", 90, 1), 0);
    EXPECT_EQ(lines(listing),
              (std::vector<std::string> {"Name:         M\xC3\xBCller & Co", "Notiz:        " + std::string(76, 'x'),
                                         std::string(14, ' ') + "xxxx", std::string(14, ' ') + "zwei",
                                         "Ort:          Z\xC3\xBCrich"}));
    listing.Clear();
    // At w = 20 a piece holds 6 characters. "Müller" fits although it takes 7 bytes in UTF-8, so
    // the width counts characters, and the blank before "&" is kept at the start of the next
    // piece.
    recordsToText(&ds, listing, "Name", 20, 0);
    EXPECT_EQ(lines(listing),
              (std::vector<std::string> {std::string(20, '-'),
                                         "Name:         M\xC3\xBC"
                                         "ller",
                                         std::string(14, ' ') + " & Co", std::string(20, '-'), "Name:         Meier",
                                         std::string(20, '-'), "Name:         O'Brie", std::string(14, ' ') + "n <x>",
                                         std::string(20, '-')}));

    // Merge: placeholders ignoring case; a value holding a placeholder is
    // not filled again; records separated by one empty line.
    ds.First();
    EXPECT_EQ(fillFieldText(&ds, "Hallo [name]"), "Hallo M\xC3\xBCller & Co\r\n");
    ds.Edit();
    // Makes the value itself look like a placeholder. If merged values were searched again, the
    // first record would read "Zürich in Zürich" instead of "[Ort] in Zürich". The "[x]" in the
    // template names no field and stays as it is.
    ds.FieldByName("Name")->SetAsString("[Ort]");
    ds.Post();
    rtl::TStringList merge;
    merge.SetText("[Name] in [ORT] [x]");
    EXPECT_EQ(mergeRecords(&ds, merge, "", 2), 2);
    EXPECT_EQ(merge.Text(), "[Ort] in Z\xC3\xBCrich [x]\r\n\r\nMeier in Bern [x]\r\n");
}

TEST_F(Export, RecordCountBeyondTheLastRecordStopsAtTheEnd)
{
    data::TClientDataSet ds;
    makePeople(ds);
    // From the last record a count of 5 can yield just one. The cursor is set again before the
    // other exports, so that none depends on where the walk before it ended.
    ds.Last();
    rtl::TStringList out;
    EXPECT_EQ(exportText(&ds, out, "Name", false, 5), 1);
    EXPECT_EQ(out.Count(), 1);
    ds.Last();
    out.Clear();
    EXPECT_EQ(exportHtml(&ds, out, "Name", 5), 1);
    ds.Last();
    out.Clear();
    EXPECT_EQ(exportXml(&ds, out, "Name", 5), 1);
    ds.Last();
    out.SetText("[Name]");
    EXPECT_EQ(mergeRecords(&ds, out, "", 5), 1);
    ds.Last();
    EXPECT_EQ(exportXls(&ds, path("x.xls"), "Name", 5), 1);
}

TEST_F(Export, FailuresInsideTheRecordLoopEnableTheControlsAgain)
{
    data::TClientDataSet ds;
    makePeople(ds);
    int scrolls = 0;
    // Lets the first scroll pass and throws on the second, so the failure comes after the table
    // has been opened. The last line must still be the closing tag, and the controls must be
    // enabled again.
    ds.AfterScroll = [&](data::TDataSet&) {
        if (++scrolls == 2)
            throw std::runtime_error("Lesefehler");
    };
    rtl::TStringList out;
    EXPECT_THROW(exportHtml(&ds, out, "Name", 0), std::runtime_error);
    EXPECT_EQ(out[out.Count() - 1], "</table>");
    EXPECT_FALSE(ds.ControlsDisabled());
    // Starts the count afresh, or the XML export would not get past its first scroll.
    scrolls = 0;
    out.Clear();
    EXPECT_THROW(exportXml(&ds, out, "Name", 0), std::runtime_error);
    EXPECT_EQ(out[out.Count() - 1], " </table>");
    EXPECT_FALSE(ds.ControlsDisabled());
    // Without the handler, the failures below can come only from creating the file. This test
    // makes no directory "fehlt".
    ds.AfterScroll = nullptr;

    // A file that cannot be written raises, and nothing stays disabled.
    EXPECT_THROW(exportXls(&ds, path("fehlt/x.xls")), rtl::EFCreateError);
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_THROW(exportFile(&ds, path("fehlt/x.csv")), rtl::EFCreateError);
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(Export, LongExportsShowProgressAndCanBeStopped)
{
    data::TClientDataSet ds;
    definePeople(ds);
    for (int i = 0; i < 300; ++i)
        addPerson(ds, {"P", "O", i, 1, 1, ""});
    rtl::TStringList out;
    ASSERT_EQ(exportText(&ds, out, "Menge", false, 0), 300);
    // At least three entries are needed for the begin, the last step and the end looked up below.
    ASSERT_GE(rec.progress.size(), 3u);
    EXPECT_EQ(rec.progress.front(), "begin Export 300 cancellable");
    EXPECT_EQ(rec.progress[rec.progress.size() - 2], "step 300");
    EXPECT_EQ(rec.progress.back(), "end");
    EXPECT_LE(rec.progress.size(), 110u) << "a step every percent, not every record";

    rec.clear();
    // One percent of 300 records is 3, so 30 falls on a step that is reported. Finding 30 lines
    // afterwards also shows that the 300 of the first export were cleared.
    rec.cancelAtStep = 30;
    EXPECT_EQ(exportText(&ds, out, "Menge", false, 0), 30);
    EXPECT_EQ(out.Count(), 30);
    EXPECT_EQ(rec.progress.back(), "end");
}

}  // namespace
