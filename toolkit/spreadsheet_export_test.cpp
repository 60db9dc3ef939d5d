/*
 * Tests the export on two levels, with one fixture that fills a small dataset before each test.
 * RecordingSheet takes the place of the spreadsheet and turns calls into lines, so their order and
 * the cell texts can be compared exactly. XlsxSpreadsheet then writes real files, which openpyxl
 * and LibreOffice read back, so a cell's type is judged by other programs than the library that
 * wrote it. The machine therefore needs python3 with openpyxl, and soffice on the path.
 */
#include "toolkit/spreadsheet_export.h"

#include "toolkit/data_tools_test_support.h"
#include "toolkit/dataset_commands.h"

#include "platform/rtl/dateutils.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace toolkit;
using namespace toolkit::testing;

namespace {

// Writes down every call, one line each.
class RecordingSheet : public SpreadsheetAutomation {
public:
    std::vector<std::string> log;
    // Makes addWorkbook throw before it logs, so a failed start leaves no add line behind.
    bool failOnAdd = false;
    void addWorkbook(int kind) override
    {
        if (failOnAdd)
            throw rtl::Exception("no spreadsheet");
        log.push_back("add " + std::to_string(kind));
    }
    void setSheetName(int sheet, const std::string& name) override
    {
        log.push_back("name " + std::to_string(sheet) + " " + name);
    }
    void setCell(int row, int col, const std::string& text) override
    {
        log.push_back("cell " + std::to_string(row) + "," + std::to_string(col) + " " + text);
    }
    void setCellBold(int row, int col) override
    {
        log.push_back("bold " + std::to_string(row) + "," + std::to_string(col));
    }
    void setCellAlignment(int row, int col, int a) override
    {
        log.push_back("align " + std::to_string(row) + "," + std::to_string(col) + " " + std::to_string(a));
    }
    void setColumnWidth(int col, double w) override
    {
        // Logged as a whole number, without the decimals std::to_string would add to a double.
        log.push_back("width " + std::to_string(col) + " " + std::to_string(int(w)));
    }
    void setColumnFont(int col, const std::string& name, int size) override
    {
        log.push_back("font " + std::to_string(col) + " " + name + " " + std::to_string(size));
    }
    void setColumnNumberFormat(int col, const std::string& f) override
    {
        log.push_back("format " + std::to_string(col) + " " + f);
    }
    void setVisible() override { log.push_back("visible"); }
};

class SpreadsheetExport : public DataToolsTest {
protected:
    data::TClientDataSet ds;

    // Every kind of value a table holds, a row of nulls and one of edge values.
    void SetUp() override
    {
        DataToolsTest::SetUp();
        ds.FieldDefs().Add("Name", data::ftString, 30);
        ds.FieldDefs().Add("Kdnr", data::ftString, 10);
        ds.FieldDefs().Add("Menge", data::ftInteger);
        ds.FieldDefs().Add("Preis", data::ftFloat);
        ds.FieldDefs().Add("Betrag", data::ftCurrency);
        ds.FieldDefs().Add("Datum", data::ftDate);
        ds.FieldDefs().Add("Zeit", data::ftDateTime);
        ds.FieldDefs().Add("Aktiv", data::ftBoolean);
        ds.FieldDefs().Add("Notiz", data::ftMemo);
        ds.FieldDefs().Add("Bild", data::ftBlob);
        ds.FieldDefs().Add("Lang", data::ftString, 80);
        ds.CreateDataSet();
        ds.Append();
        ds.FieldByName("Name")->SetAsString("M\xC3\xBCller & S\xC3\xB6hne");
        // Looks like a number but has to keep its zeros, which only a text cell does.
        ds.FieldByName("Kdnr")->SetAsString("007");
        ds.FieldByName("Menge")->SetAsInteger(3);
        ds.FieldByName("Preis")->SetAsFloat(1234.5);
        // Raw counts ten-thousandths, so this is 1234.5, the same amount as Preis but reached
        // through the currency branch.
        ds.FieldByName("Betrag")->SetAsCurrency(rtl::Currency::FromRaw(12345000));
        ds.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2011, 3, 5));
        ds.FieldByName("Zeit")->SetAsDateTime(rtl::EncodeDate(2011, 3, 5) + rtl::EncodeTime(14, 30, 15, 0));
        ds.FieldByName("Aktiv")->SetAsBoolean(true);
        ds.FieldByName("Notiz")->SetAsString("Zeile 1\nZeile 2");
        // The length is given because of the zero byte inside; without it the string would end
        // after PNG.
        ds.FieldByName("Bild")->SetAsString(std::string("\x89PNG\0\x01", 6));
        // A text in the very form of a date: only the apostrophe put before it keeps it from
        // becoming a date cell.
        ds.FieldByName("Lang")->SetAsString("03-05-2011");
        ds.Post();
        // No field is set, so the text and memo fields export as a lone apostrophe and the others
        // as an empty text.
        ds.Append();  // nulls
        ds.Post();
        ds.Append();
        // The value itself starts with an apostrophe, so it goes over with two and is read back
        // with one.
        ds.FieldByName("Name")->SetAsString("'zitiert");
        ds.FieldByName("Kdnr")->SetAsString("1e5");
        ds.FieldByName("Menge")->SetAsInteger(-2147483647);
        ds.FieldByName("Preis")->SetAsFloat(-0.1);
        // This is -0.0001, the negative amount closest to zero: its whole part is 0, so both the
        // sign and the padding zeros are at stake.
        ds.FieldByName("Betrag")->SetAsCurrency(rtl::Currency::FromRaw(-1));
        ds.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(1999, 12, 31));
        // Midnight in a date-time field: there is no time to write, so the text is 02-29-2024 and
        // the cell gets the date format without a time.
        ds.FieldByName("Zeit")->SetAsDateTime(rtl::EncodeDate(2024, 2, 29));
        ds.FieldByName("Aktiv")->SetAsBoolean(false);
        ds.FieldByName("Lang")->SetAsString("TRUE");
        ds.Post();
        ds.First();
    }

    // The caller owns the sheet, so its log can be read even when the transfer throws and nothing
    // is returned.
    std::vector<std::string> run(
        const std::string& fieldList, RecordingSheet& sheet, std::function<bool(int)> after = [](int) { return true; })
    {
        rtl::TStringList items;
        getFields(&ds, items, fieldList);
        transferToSpreadsheet(&ds, items, sheet, after);
        return sheet.log;
    }

    // The cells as openpyxl reads them: "type:value" joined by "|", a row a
    // line; dates in ISO form; "fmt" lines give the number formats of row 2.
    std::string openpyxlCells(const std::string& file)
    {
        // The script tests bool before int, because in Python a bool is an int too and True would
        // come out as a number. Widths are cut to whole numbers.
        const std::string script =
            "import sys, openpyxl, datetime\n"
            "b = openpyxl.load_workbook(sys.argv[1])\n"
            "print(b.sheetnames)\n"
            "s = b.active\n"
            "for row in s.iter_rows():\n"
            "    out = []\n"
            "    for c in row:\n"
            "        v = c.value\n"
            "        if v is None: out.append('-')\n"
            "        elif isinstance(v, bool): out.append('b:' + str(v))\n"
            "        elif isinstance(v, datetime.datetime): out.append('d:' + v.isoformat())\n"
            "        elif isinstance(v, (int, float)): out.append('n:' + repr(v))\n"
            "        else: out.append('s:' + repr(v))\n"
            "    print('|'.join(out))\n"
            "print('fmt ' + '|'.join(c.number_format for c in s[2]))\n"
            "h = s[1]\n"
            "print('head ' + '|'.join(('B' if c.font.b else '') + (c.alignment.horizontal or '') + ':' + "
            "str(c.font.name) + str(int(c.font.sz)) for c in h))\n"
            "print('width ' + '|'.join(str(int(s.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width)) "
            "for i in range(s.max_column)))\n";
        writeFile("read_xlsx.py", script);
        int status = 0;
        // Error output is joined to the normal output, so a Python traceback shows up in the
        // failed check below.
        std::string out = runCommand("/usr/bin/python3 " + shellQuote((root / "read_xlsx.py").string()) + " " +
                                         shellQuote(file) + " 2>&1",
                                     &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
};

TEST_F(SpreadsheetExport, CallSequenceHeadingsAndValueTexts)
{
    ds.FieldByName("Aktiv")->Visible = false;
    RecordingSheet sheet;
    // Fehlt and Aktiv sit in the middle of the list, so a column number that counted skipped items
    // would shift all that follows.
    const std::vector<std::string> log =
        run("Name->Kunde;Kdnr;Fehlt;Aktiv;Preis;Betrag;Datum;Zeit;Notiz;Bild;Lang", sheet);
    // Name with a display width of 30 gives 32, while Lang with 80 is held at 50. The float and
    // date columns get an align line; Betrag gets a number format instead.
    const std::vector<std::string> head = {
        "add -4167",
        "name 1 Table",
        "cell 1,1 Kunde",
        "bold 1,1",
        "width 1 32",
        "font 1 Arial 10",
        // Fehlt is no field and Aktiv is hidden: Preis takes column 3.
        "cell 1,2 Kdnr",
        "bold 1,2",
        "width 2 12",
        "font 2 Arial 10",
        "cell 1,3 Preis",
        "bold 1,3",
        "width 3 12",
        "font 3 Arial 10",
        "align 1,3 -4152",
        "cell 1,4 Betrag",
        "bold 1,4",
        "width 4 12",
        "font 4 Arial 10",
        "format 4 #,##0.00",
        "cell 1,5 Datum",
        "bold 1,5",
        "width 5 20",
        "font 5 Arial 10",
        "align 1,5 -4152",
        "cell 1,6 Zeit",
        "bold 1,6",
        "width 6 20",
        "font 6 Arial 10",
        "align 1,6 -4152",
        "cell 1,7 Notiz",
        "bold 1,7",
        "width 7 12",
        "font 7 Arial 10",
        "cell 1,8 Bild",
        "bold 1,8",
        "width 8 12",
        "font 8 Arial 10",
        "cell 1,9 Lang",
        "bold 1,9",
        "width 9 50",
        "font 9 Arial 10",
    };
    // Fatal, since the iterator below would run past the end of a shorter log.
    ASSERT_GE(log.size(), head.size());
    for (size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(log[i], head[i]) << i;
    const std::vector<std::string> rows(log.begin() + long(head.size()), log.end());
    // The headings take row 1, so the first record is on row 2. The comparison covers the whole
    // rest of the log, so a call after visible would fail it too.
    const std::vector<std::string> expected = {
        "cell 2,1 'M\xC3\xBCller & S\xC3\xB6hne",
        "cell 2,2 '007",
        "cell 2,3 1234.5",
        "cell 2,4 1234.5",
        "cell 2,5 03-05-2011",
        "cell 2,6 03-05-2011 14:30:15",
        "cell 2,7 'Zeile 1\nZeile 2",
        "cell 2,8 ",
        "cell 2,9 '03-05-2011",
        "cell 3,1 '",
        "cell 3,2 '",
        "cell 3,3 ",
        "cell 3,4 ",
        "cell 3,5 ",
        "cell 3,6 ",
        "cell 3,7 '",
        "cell 3,8 ",
        "cell 3,9 '",
        "cell 4,1 ''zitiert",
        "cell 4,2 '1e5",
        "cell 4,3 -0.1",
        "cell 4,4 -0.0001",
        "cell 4,5 12-31-1999",
        "cell 4,6 02-29-2024",
        "cell 4,7 '",
        "cell 4,8 ",
        "cell 4,9 'TRUE",
        "visible",
    };
    EXPECT_EQ(rows, expected);
    // The transfer skips a hidden field but must not change its visibility.
    EXPECT_EQ(ds.FieldByName("Aktiv")->Visible, false);
}

TEST_F(SpreadsheetExport, StopAndFailureStillShowTheSheet)
{
    {
        RecordingSheet sheet;
        int calls = 0;
        // Answers true after record 1 and false after record 2, so record 3 is never written. The
        // second record is the one of nulls, which is why the last cell is an empty text in row 3.
        const std::vector<std::string> log = run("Menge", sheet, [&](int n) {
            ++calls;
            return n < 2;
        });
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(log.back(), "visible");
        EXPECT_EQ(log[log.size() - 2], "cell 3,1 ") << "the second record was written, the third not";
    }
    {
        RecordingSheet sheet;
        // The return type is spelled out because a lambda that only throws would deduce void,
        // which does not convert to a callback returning bool.
        EXPECT_THROW(run("Menge", sheet, [](int) -> bool { throw std::runtime_error("kaputt"); }), std::runtime_error);
        EXPECT_EQ(sheet.log.back(), "visible");
    }
    {
        RecordingSheet sheet;
        sheet.failOnAdd = true;
        EXPECT_THROW(run("Menge", sheet), rtl::Exception);
        // The add line is missing because the call threw, and no heading or cell may follow it;
        // setVisible is still called.
        EXPECT_EQ(sheet.log, std::vector<std::string> {"visible"});
    }
}

TEST_F(SpreadsheetExport, XlsxCellsReadBackWithTheirTypes)
{
    const std::string folder = makeDir("out");
    std::vector<std::string> opened;
    // Answers true like an opener that worked, so setVisible shows no message; the check on rec
    // below depends on it.
    XlsxSpreadsheet sheet(folder, [&](const std::string& f) {
        opened.push_back(f);
        return true;
    });
    rtl::TStringList items;
    getFields(&ds, items, "Name->Kunde;Kdnr;Menge;Preis;Betrag;Datum;Zeit;Aktiv;Notiz;Bild;Lang");
    ASSERT_EQ(transferToSpreadsheet(&ds, items, sheet, [](int) { return true; }), 3);
    // Fatal, because opened[0] is used from here on.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], sheet.fileName());
    // rfind limited to position 0 is a prefix test: the file must lie in the folder that was
    // passed in.
    EXPECT_EQ(opened[0].rfind(folder, 0), 0u) << opened[0];
    EXPECT_EQ(opened[0].substr(opened[0].size() - 5), ".xlsx");
    // Only the finished file is left: no temporary file beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        ++files;
        EXPECT_EQ(e.path().string(), opened[0]);
    }
    EXPECT_EQ(files, 1);
    EXPECT_TRUE(rec.shown.empty()) << "no message when the file was opened";

    // A dash is a cell without a value: the whole null record, the blob, and Notiz in the last
    // record, which was not set. The look-alikes 007, 1e5, 03-05-2011 and TRUE must come back as
    // strings. The width of 7 belongs to Aktiv.
    EXPECT_EQ(openpyxlCells(opened[0]),
              "['Table']\n"
              "s:'Kunde'|s:'Kdnr'|s:'Menge'|s:'Preis'|s:'Betrag'|s:'Datum'|s:'Zeit'|s:'Aktiv'|s:'Notiz'|s:'Bild'|"
              "s:'Lang'\n"
              "s:'M\xC3\xBCller & S\xC3\xB6hne'|s:'007'|n:3|n:1234.5|n:1234.5|d:2011-03-05T00:00:00|"
              "d:2011-03-05T14:30:15|b:True|s:'Zeile 1\\nZeile 2'|-|s:'03-05-2011'\n"
              "-|-|-|-|-|-|-|-|-|-|-\n"
              "s:\"'zitiert\"|s:'1e5'|n:-2147483647|n:-0.1|n:-0.0001|d:1999-12-31T00:00:00|d:2024-02-29T00:00:00|"
              "b:False|-|-|s:'TRUE'\n"
              "fmt General|General|General|General|#,##0.00|dd.mm.yyyy|dd.mm.yyyy hh:mm:ss|General|General|"
              "General|General\n"
              "head B:Arial10|B:Arial10|B:Arial10|Bright:Arial10|B:Arial10|Bright:Arial10|Bright:Arial10|"
              "B:Arial10|B:Arial10|B:Arial10|B:Arial10\n"
              "width 32|12|12|12|12|20|20|7|12|12|50\n");

    // LibreOffice reads the same sheet; its text export shows the date
    // and the currency as formatted.
    const std::string outDir = makeDir("csv");
    int status = 0;
    // HOME points to the output folder, so soffice keeps its profile there and does not depend on
    // the user's own.
    runCommand("cd " + shellQuote(outDir) + " && HOME=" + shellQuote(outDir) +
                   " soffice --headless --convert-to csv:\"Text - txt - csv (StarCalc)\":44,34,76 --outdir " +
                   shellQuote(outDir) + " " + shellQuote(opened[0]) + " >/dev/null 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    // soffice names the csv after the input file, so only the extension differs.
    const std::string base = std::filesystem::path(opened[0]).stem().string();
    const std::string csv = readFile(outDir + "/" + base + ".csv");
    // 1,234.50 stands in quotes because its grouping comma is also the field separator. The dates
    // appear day first, which shows that the cell formats decide the display and not the
    // month-first texts of the transfer.
    EXPECT_NE(csv.find("M\xC3\xBCller & S\xC3\xB6hne,007,3,1234.5,\"1,234.50\",05.03.2011,05.03.2011 14:30:15,TRUE"),
              std::string::npos)
        << csv;
    // -0.0001 shows as 0.00 under the two-decimal format, while openpyxl above still read the full
    // value.
    EXPECT_NE(csv.find("'zitiert,1e5,-2147483647,-0.1,0.00,31.12.1999"), std::string::npos) << csv;
}

TEST_F(SpreadsheetExport, XlsxFileThatCannotBeWrittenLeavesNothing)
{
    RecordingMessageService messages;
    ScopedMessageService scoped(messages);
    {
        // The folder does not exist. Whether addWorkbook or setVisible notices it first, the
        // transfer passes the error on as rtl::Exception.
        XlsxSpreadsheet sheet((root / "fehlt" / "nicht").string(), nullptr);
        rtl::TStringList items;
        getFields(&ds, items, "Menge");
        EXPECT_THROW(transferToSpreadsheet(&ds, items, sheet, [](int) { return true; }), rtl::Exception);
        // The name is set only after a successful rename, so a failed export leaves it empty.
        EXPECT_EQ(sheet.fileName(), "");
    }
    // Without an opener the user learns where the file is.
    const std::string folder = makeDir("ohne");
    XlsxSpreadsheet sheet(folder, nullptr);
    rtl::TStringList items;
    getFields(&ds, items, "Menge");
    transferToSpreadsheet(&ds, items, sheet, [](int) { return true; });
    // One message for the whole test: the failed export above raised its exception and showed
    // nothing.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(sheet.fileName()), std::string::npos) << messages.shown[0].text;
}

}  // namespace
