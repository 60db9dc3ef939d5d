// The table tool's spreadsheet export over an engine table, with the real
// wait dialog: shown at once without "Background Mode", Abort stops after a
// block of 100 records, and the .xlsx file holds typed cells.
#include "toolkit/table_tool_qt.h"

#include "engine/components/table_test_support.h"
#include "platform/rtl/dateutils.h"
#include "platform/ui/engine_dialogs/dialog_application_test_support.h"
#include "platform/ui/engine_dialogs/engine_dialogs.h"
#include "platform/ui/engine_dialogs/wait_dialog.h"
#include "toolkit/message_recorder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace engine {
namespace {

// Calls OnShown when a wait dialog comes up.
class WaitWatcher : public QObject {
public:
    // A filter on the application object sees events sent to other objects, so the dialog that the
    // export creates for itself can be caught without a pointer to it.
    WaitWatcher() { qApp->installEventFilter(this); }
    ~WaitWatcher() override { qApp->removeEventFilter(this); }
    std::function<void(TfrmWait&)> OnShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An application filter runs before the receiver's own handler, so OnShown is called
        // before the dialog's showEvent has disabled the other windows.
        if (event->type() == QEvent::Show)
            if (auto* dialog = dynamic_cast<TfrmWait*>(watched); dialog && OnShown)
                OnShown(*dialog);
        // Returning false passes the event on; returning true would swallow the show event and the
        // dialog would skip its own handling.
        return false;
    }
};

// Gives each test a table of 250 records positioned on record 5, a private temporary folder and a
// tool that records the files it would open. SetUp replaces process-wide state (message service,
// dialog registration, TMPDIR), and TearDown has to put all of it back.
class SpreadsheetExportOverATable : public table_testing::TableFixture {
protected:
    void SetUp() override
    {
        testing::EnsureApplication();
        table_testing::TableFixture::SetUp();
        RegisterEngineDialogs();
        previous = toolkit::setMessageService(&messages);
        // The process id keeps test processes running side by side apart; remove_all clears what
        // an earlier process with the same id may have left.
        folder = std::filesystem::temp_directory_path() / ("xlsx-export-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The old value is copied before setenv, because the pointer from getenv may become
        // invalid then. hadTmp tells an unset variable from an empty one, so TearDown can unset it
        // again.
        const char* old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        hadTmp = old != nullptr;
        ::setenv("TMPDIR", folder.c_str(), 1);
        tool = std::make_unique<toolkit::TdbTool>();
        // Stands in for opening the file in a spreadsheet program: the path is noted for the
        // checks and success is reported.
        tool->openSpreadsheet = [this](const std::string& file) {
            opened.push_back(file);
            return true;
        };

        table = Table("Kunden");
        table->FieldDefs().Add("Nr", data::ftInteger);
        table->FieldDefs().Add("Name", data::ftString, 30);
        table->FieldDefs().Add("Kdnr", data::ftString, 10);
        table->FieldDefs().Add("Preis", data::ftFloat);
        table->FieldDefs().Add("Betrag", data::ftCurrency);
        table->FieldDefs().Add("Datum", data::ftDate);
        table->FieldDefs().Add("Zeit", data::ftDateTime);
        table->FieldDefs().Add("Aktiv", data::ftBoolean);
        table->FieldDefs().Add("Notiz", data::ftMemo);
        table->CreateTable();
        table->Open();
        // 250 records make two full blocks of 100 and a part of one, so a complete export (250)
        // and one aborted after the first block (100) give different row counts.
        for (int i = 1; i <= 250; ++i) {
            table->Append();
            table->FieldByName("Nr")->SetAsInteger(i);
            if (i != 2) {  // record 2 holds nulls only
                table->FieldByName("Name")->SetAsString("K\xC3\xBChn " + std::to_string(i));
                // A text of digits with leading zeros: it has to come back as '007', which a
                // numeric cell would turn into 7.
                table->FieldByName("Kdnr")->SetAsString(i == 1 ? "007" : std::to_string(i));
                table->FieldByName("Preis")->SetAsFloat(i + 0.25);
                // The raw value counts ten-thousandths: record 1 gets 15000, read back as 1.5, and
                // record 3 gets 35000, read back as 3.5.
                table->FieldByName("Betrag")->SetAsCurrency(rtl::Currency::FromRaw(i * 10000LL + 5000));
                table->FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2011, 3, 5));
                table->FieldByName("Zeit")->SetAsDateTime(rtl::EncodeDate(2011, 3, 5) + rtl::EncodeTime(8, 15, 0, 0));
                table->FieldByName("Aktiv")->SetAsBoolean(i % 2 == 1);
                // The literal is split because a hex escape takes as many hex digits as follow;
                // without the break the "e" would become part of \x9F. The line feed tests a cell
                // with two lines.
                table->FieldByName("Notiz")->SetAsString("Gr\xC3\xBC\xC3\x9F"
                                                         "e\nZeile 2");
            }
            table->Post();
        }
        // Record 5 is neither the first nor the last, so a later RecNo of 5 shows that the export
        // moved back and did not just stop somewhere.
        table->First();
        table->MoveBy(4);
    }

    void TearDown() override
    {
        // The tool and the table go first, while the dialogs, the message service and the base
        // fixture they were used with still exist.
        tool.reset();
        table.reset();
        UnregisterEngineDialogs();
        toolkit::setMessageService(previous);
        if (hadTmp)
            ::setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::filesystem::remove_all(folder);
        table_testing::TableFixture::TearDown();
    }

    // Row count, then rows 2 to 4 of the file as openpyxl reads them.
    std::string readBack(const std::string& file)
    {
        // Reading the file with an independent library checks the cell types too: repr prints '3'
        // for text, 3.25 for a number and None for an empty cell.
        const std::string script = (folder / "rows.py").string();
        std::FILE* f = std::fopen(script.c_str(), "w");
        std::fputs("import sys, openpyxl\n"
                   "s = openpyxl.load_workbook(sys.argv[1]).active\n"
                   "print(s.max_row)\n"
                   "for row in s.iter_rows(min_row=2, max_row=4, values_only=True):\n"
                   "    print(repr(row))\n",
                   f);
        std::fclose(f);
        std::string out;
        // The quotes keep paths with spaces whole, and 2>&1 puts Python's error text into the
        // output, which is printed if the exit status is not 0.
        std::FILE* p = ::popen(("/usr/bin/python3 '" + script + "' '" + file + "' 2>&1").c_str(), "r");
        std::array<char, 512> buf {};
        // A line longer than 511 characters arrives in several pieces; appending them joins it
        // again.
        while (std::fgets(buf.data(), int(buf.size()), p))
            out += buf.data();
        EXPECT_EQ(::pclose(p), 0) << out;
        return out;
    }

    toolkit::RecordingMessageService messages;
    toolkit::MessageService* previous = nullptr;
    std::filesystem::path folder;
    std::string oldTmp;
    bool hadTmp = false;
    std::unique_ptr<toolkit::TdbTool> tool;
    std::unique_ptr<TDIZTable> table;
    std::vector<std::string> opened;
};

TEST_F(SpreadsheetExportOverATable, AllRecordsWithTypedCellsAndTheDialogAtOnce)
{
    // OnShown runs inside ExportToExcel, so it copies what it sees into locals that are checked
    // after the dialog has gone. Their start values, -1 and true, fail the checks if it is not
    // called.
    WaitWatcher watcher;
    int shownAt = -1;
    bool backgroundButton = true;
    std::string text;
    watcher.OnShown = [&](TfrmWait& dialog) {
        shownAt = dialog.Position();
        backgroundButton = dialog.btnBgMode->isVisible();
        text = dialog.lMessage->text().toStdString();
        EXPECT_EQ(dialog.pb->maximum(), 250);
    };
    // Nr is left out of the list, so record 2, where nothing else is set, comes back as a row of
    // None.
    tool->ExportToExcel(table.get(), "Name->Kunde;Kdnr;Preis;Betrag;Datum;Zeit;Aktiv;Notiz");
    EXPECT_EQ(shownAt, 0) << "shown at once, before the first record";
    EXPECT_FALSE(backgroundButton);
    EXPECT_EQ(text, "Export to Excel");
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(dynamic_cast<TfrmWait*>(w) && w->isVisible()) << "the dialog is closed afterwards";
    EXPECT_EQ(table->RecNo(), 5) << "back on the record it started on";
    EXPECT_FALSE(table->ControlsDisabled());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::filesystem::path(opened[0]).parent_path(), folder) << "written to the temporary folder";
    // 251 is the header row plus 250 records; rows 2 to 4 are records 1 to 3. Record 1 has 1 +
    // 0.25 = 1.25 as Preis and True as Aktiv because its number is odd.
    EXPECT_EQ(readBack(opened[0]), "251\n"
                                   "('K\xC3\xBChn 1', '007', 1.25, 1.5, datetime.datetime(2011, 3, 5, 0, 0), "
                                   "datetime.datetime(2011, 3, 5, 8, 15), True, 'Gr\xC3\xBC\xC3\x9F"
                                   "e\\nZeile 2')\n"
                                   "(None, None, None, None, None, None, None, None)\n"
                                   "('K\xC3\xBChn 3', '3', 3.25, 3.5, datetime.datetime(2011, 3, 5, 0, 0), "
                                   "datetime.datetime(2011, 3, 5, 8, 15), True, 'Gr\xC3\xBC\xC3\x9F"
                                   "e\\nZeile 2')\n");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SpreadsheetExportOverATable, AbortKeepsTheRowsWrittenAndShowsThem)
{
    WaitWatcher watcher;
    // The click is queued, not made at once, so it runs after the show event has been handled,
    // when events are next processed.
    watcher.OnShown = [&](TfrmWait& dialog) {
        // The user presses "Abort" as soon as the dialog is there; the
        // export notices it after the first block of 100 records.
        QMetaObject::invokeMethod(dialog.btnCancel, &QPushButton::click, Qt::QueuedConnection);
    };
    tool->ExportToExcel(table.get(), "Nr;Name");
    ASSERT_EQ(opened.size(), 1u);
    // The first four characters are the row count with its line end: the header plus one block of
    // 100 records.
    EXPECT_EQ(readBack(opened[0]).substr(0, 4), "101\n");
    EXPECT_EQ(table->RecNo(), 5);
    EXPECT_FALSE(table->ControlsDisabled());
}

TEST_F(SpreadsheetExportOverATable, AFileThatCannotBeWrittenIsReportedAndTheTableIsBack)
{
    // SetUp creates just the folder itself, so its subfolder "fehlt" does not exist and writing
    // there fails.
    tool->createSpreadsheet = [this] {
        return std::make_unique<toolkit::XlsxSpreadsheet>((folder / "fehlt").string(), tool->openSpreadsheet);
    };
    EXPECT_THROW(tool->ExportToExcel(table.get(), "Nr"), rtl::Exception);
    EXPECT_TRUE(opened.empty());
    // The position and the controls have to be restored on the way out of the exception as well.
    EXPECT_EQ(table->RecNo(), 5);
    EXPECT_FALSE(table->ControlsDisabled());
    // A closed table exports nothing.
    table->Close();
    // createSpreadsheet still names the missing folder, so an attempt to write would throw here; a
    // plain return shows that nothing was written.
    tool->ExportToExcel(table.get(), "Nr");
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace engine
