// An invoice printed through a real print queue: the print entry's direct
// print goes to the current printer, a queue of a private print scheduler,
// and arrives there as a PDF of the invoice's pages.
#include "app/print/print_test_support.h"

#include "toolkit/data_tools_test_support.h"
#include "toolkit/print_queue_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using toolkit::testing::PrivatePrintQueue;
using toolkit::testing::runCommand;
using toolkit::testing::shellQuote;

// Runs this same executable a second time as a child, because the printing process has to start
// with the private scheduler's environment. The child reports its page count on stdout, and the
// parent compares it with the job that arrived.
TEST(InvoicePrintQueue, ArrivesWithItsPages)
{
    // The child inherits this variable. It splits the roles: when set, this test skips; when
    // unset, InvoicePrintQueueChild skips.
    if (std::getenv("OSTRAFIN_PRINT_QUEUE"))
        GTEST_SKIP() << "the printing child itself";
    if (!PrivatePrintQueue::installed())
        GTEST_SKIP() << "no print scheduler installed";
    // mkdtemp replaces the X characters in place, so the name must be a writable array.
    char tmpl[] = "/tmp/ostrafin-queue-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    // mkdtemp creates the folder for its owner alone; this opens it for processes running as
    // another user.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    {
        // The inner scope destroys the queue before remove_all deletes its folder.
        PrivatePrintQueue queue(dir.string());
        ASSERT_TRUE(queue.start()) << queue.log();
        ASSERT_TRUE(queue.addQueue("Rechnungen"));
        // Resolved here, since inside the child's shell /proc/self would mean another process.
        const std::string self = fs::canonical("/proc/self/exe").string();
        int status = 0;
        const std::string out =
            runCommand(queue.childEnvironment() + "OSTRAFIN_PRINT_QUEUE=Rechnungen QT_QPA_PLATFORM=offscreen " +
                           shellQuote(self) + " --gtest_filter=InvoicePrintQueueChild.* 2>&1",
                       &status);
        ASSERT_EQ(status, 0) << out;
        // Exit status 0 is not enough: a skipped test also ends with 0, but does not count as
        // passed.
        ASSERT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        const size_t at = out.find("pages printed: ");
        ASSERT_NE(at, std::string::npos) << out;
        // 15 is the length of "pages printed: "; atoi stops at the line end.
        const int pages = std::atoi(out.c_str() + at + 15);
        EXPECT_GE(pages, 2);

        const std::string job = queue.waitForJob();
        ASSERT_FALSE(job.empty()) << queue.log();
        EXPECT_EQ(runCommand("pdfinfo " + shellQuote(job) + " | sed -n 's/^Pages: *//p'"),
                  std::to_string(pages) + "\n");
        const std::string text = runCommand("pdftotext -layout " + shellQuote(job) + " -");
        EXPECT_NE(text.find("\xC3\x9C"
                            "bertrag"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Artikel 45"), std::string::npos) << text;
    }
    fs::remove_all(dir);
}

class InvoicePrintQueueChild : public PrintTest {};

TEST_F(InvoicePrintQueueChild, PrintsTheInvoice)
{
    const char* name = std::getenv("OSTRAFIN_PRINT_QUEUE");
    if (!name)
        GTEST_SKIP() << "run by InvoicePrintQueue.ArrivesWithItsPages";
    invoice(45);
    QPrinter& current = toolkit::textPrinter();
    // An empty file name takes the printer out of file output, so the job goes to the queue.
    current.setOutputFileName(QString());
    current.setPrinterName(name);
    ASSERT_EQ(current.printerName().toStdString(), name);
    rep->Pr("p");
    EXPECT_TRUE(rec.shown.empty()) << ::testing::PrintToString(rec.texts());
    EXPECT_EQ(fpr->Printer->printerName().toStdString(), name);
    EXPECT_EQ(fpr->Printer->outputFormat(), QPrinter::NativeFormat);
    // The parent searches for exactly this wording.
    std::printf("pages printed: %zu\n", fpr->FR->prepared().pages.size());
}

}  // namespace
}  // namespace app::testing
