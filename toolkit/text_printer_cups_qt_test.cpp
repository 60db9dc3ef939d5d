// Text printing through a real print queue: a print scheduler of its own,
// started on a private socket and folder, with a queue whose backend
// writes the job it receives into a folder of the test.
#include "toolkit/text_printer_qt.h"

#include "toolkit/data_tools_test_support.h"

#include <QPrinter>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace toolkit;
using namespace toolkit::testing;

namespace {

namespace fs = std::filesystem;

class PrintQueue : public DataToolsTest {
protected:
    pid_t scheduler = -1;
    std::string socket;

    void TearDown() override
    {
        if (scheduler > 0) {
            ::kill(scheduler, SIGTERM);
            ::waitpid(scheduler, nullptr, 0);
        }
        DataToolsTest::TearDown();
    }

    // Writes the scheduler's configuration below dir; the backend "pdfout"
    // copies each job to the folder its device address names.
    void configure(const std::string& dir)
    {
        for (const char* sub : {"etc", "spool", "cache", "state", "tmp", "log", "bin/backend", "out"})
            fs::create_directories(dir + "/" + sub);
        for (const char* link : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"})
            fs::create_directory_symlink(std::string("/usr/lib/cups/") + link, dir + "/bin/" + link);
        fs::permissions(dir + "/out", fs::perms::all);
        fs::permissions(dir + "/tmp", fs::perms::all);
        socket = dir + "/cups.sock";
        writeFile("cups/etc/cupsd.conf", "Listen " + socket +
                                             "\nLogLevel info\nWebInterface No\nBrowsing No\n"
                                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                             "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                             "</Policy>\n");
        writeFile("cups/etc/cups-files.conf", "ServerRoot " + dir + "/etc\nServerBin " + dir + "/bin\nRequestRoot " +
                                                  dir + "/spool\nCacheDir " + dir + "/cache\nStateDir " + dir +
                                                  "/state\nTempDir " + dir + "/tmp\nAccessLog " + dir +
                                                  "/log/access_log\nErrorLog " + dir + "/log/error_log\nPageLog " +
                                                  dir + "/log/page_log\nSandboxing Relaxed\n");
        const std::string backend = writeFile(
            "cups/bin/backend/pdfout", "#!/bin/sh\n"
                                       "if [ $# -eq 0 ]; then echo 'direct pdfout \"Unknown\" \"PDF\"'; exit 0; fi\n"
                                       "out=\"${DEVICE_URI#pdfout:}\"\n"
                                       "if [ -n \"$6\" ]; then cat \"$6\" > \"$out/job-$1.part\"; "
                                       "else cat > \"$out/job-$1.part\"; fi\n"
                                       "mv \"$out/job-$1.part\" \"$out/job-$1.pdf\"\n");
        fs::permissions(backend, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }

    bool startScheduler(const std::string& dir)
    {
        scheduler = ::fork();
        if (scheduler == 0) {
            const std::string c = dir + "/etc/cupsd.conf", s = dir + "/etc/cups-files.conf";
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", c.c_str(), "-s", s.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(socket);
    }
};

TEST_F(PrintQueue, PrintsThroughARealQueue)
{
    if (std::getenv("OSTRAFIN_PRINT_QUEUE"))
        GTEST_SKIP() << "the printing child itself";
    if (!fs::exists("/usr/sbin/cupsd"))
        GTEST_SKIP() << "no print scheduler installed";
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const std::string dir = (root / "cups").string();
    configure(dir);
    ASSERT_TRUE(startScheduler(dir)) << readFile(dir + "/log/error_log");
    const std::string env = "CUPS_SERVER=" + shellQuote(socket) + " ";
    int status = 0;
    runCommand(env + "lpadmin -p Ostrafin -E -v pdfout:" + dir + "/out -m raw 2>/dev/null", &status);
    ASSERT_EQ(status, 0);

    // The printing runs in a child, which finds the queue through the
    // scheduler's socket from its start on.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string out = runCommand(env + "OSTRAFIN_PRINT_QUEUE=Ostrafin QT_QPA_PLATFORM=offscreen " +
                                           shellQuote(self) + " --gtest_filter=PrintQueueChild.* 2>&1",
                                       &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;

    std::string job;
    for (int i = 0; i < 200 && job.empty(); ++i) {
        for (const auto& e : fs::directory_iterator(dir + "/out"))
            if (e.path().extension() == ".pdf")
                job = e.path().string();
        if (job.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(job.empty()) << readFile(dir + "/log/error_log");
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
