// Text printing through a real print queue: a print scheduler of its own,
// started on a private socket and folder, with a queue whose backend
// writes the job it receives into a folder of the test.
#include "toolkit/text_printer_qt.h"

#include "toolkit/data_tools_test_support.h"
#include "toolkit/print_queue_test_support.h"

#include <QPrinter>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using namespace toolkit;
using namespace toolkit::testing;

namespace {

namespace fs = std::filesystem;

using PrintQueue = DataToolsTest;

TEST_F(PrintQueue, PrintsThroughARealQueue)
{
    if (std::getenv("OSTRAFIN_PRINT_QUEUE"))
        GTEST_SKIP() << "the printing child itself";
    if (!PrivatePrintQueue::installed())
        GTEST_SKIP() << "no print scheduler installed";
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    PrivatePrintQueue queue((root / "cups").string());
    ASSERT_TRUE(queue.start()) << queue.log();
    ASSERT_TRUE(queue.addQueue("Ostrafin"));

    // The printing runs in a child, which finds the queue through the
    // scheduler's socket from its start on.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    int status = 0;
    const std::string out =
        runCommand(queue.childEnvironment() + "OSTRAFIN_PRINT_QUEUE=Ostrafin QT_QPA_PLATFORM=offscreen " +
                       shellQuote(self) + " --gtest_filter=PrintQueueChild.* 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;

    const std::string job = queue.waitForJob();
    ASSERT_FALSE(job.empty()) << queue.log();
    EXPECT_EQ(runCommand("pdfinfo " + shellQuote(job) + " | sed -n 's/^Pages: *//p'"), "2\n");
    const std::string text = runCommand("pdftotext -layout " + shellQuote(job) + " -");
    EXPECT_NE(text.find("Warteschlange Seite 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Zeile 80"), std::string::npos) << text;
}

TEST(PrintQueueChild, PrintsToTheQueue)
{
    const char* queue = std::getenv("OSTRAFIN_PRINT_QUEUE");
    if (!queue)
        GTEST_SKIP() << "run by PrintQueue.PrintsThroughARealQueue";
    QPrinter& printer = textPrinter();
    printer.setPrinterName(queue);
    ASSERT_EQ(printer.printerName().toStdString(), queue);
    ASSERT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
    RecordingMessageService rec;
    ScopedMessageService use(rec);
    rtl::TStringList lines;
    for (int i = 1; i <= 80; ++i)
        lines.Add("Zeile " + std::to_string(i));
    printStrings(lines, "Warteschlange Seite #p", "C", 60, 0);
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Druck beendet"});
}

}  // namespace
