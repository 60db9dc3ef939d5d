// A real print queue for tests: a print scheduler of its own, started on a
// private socket and folder, with queues whose backend writes every job it
// receives as a file into the folder's "out".
//
//   PrivatePrintQueue q(dir);          // dir must be readable by all (the
//   ASSERT_TRUE(q.start()) << q.log();  // scheduler runs the backend as lp)
//   ASSERT_TRUE(q.addQueue("Ostrafin"));
//   ... print, with CUPS_SERVER=q.socket() in the printing process ...
//   std::string job = q.waitForJob();  // "" when none arrived
//
// Printing must happen in a process that finds the scheduler from its
// start on (CUPS_SERVER in its environment): run the printing part of the
// test in a child, as childEnvironment() prepares.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace toolkit::testing {

class PrivatePrintQueue {
public:
    explicit PrivatePrintQueue(std::string dir) : FDir(std::move(dir)) {}
    ~PrivatePrintQueue() { stop(); }
    PrivatePrintQueue(const PrivatePrintQueue&) = delete;
    PrivatePrintQueue& operator=(const PrivatePrintQueue&) = delete;

    static bool installed() { return std::filesystem::exists("/usr/sbin/cupsd"); }

    const std::string& socket() const { return FSocket; }
    std::string outDir() const { return FDir + "/out"; }
    std::string log() const { return read(FDir + "/log/error_log"); }
    // "CUPS_SERVER='<socket>' " for the front of a command line.
    std::string childEnvironment() const { return "CUPS_SERVER='" + FSocket + "' "; }

    // Writes the configuration and starts the scheduler; true when its
    // socket appeared.
    bool start()
    {
        namespace fs = std::filesystem;
        for (const char* sub : {"etc", "spool", "cache", "state", "tmp", "log", "bin/backend", "out"})
            fs::create_directories(FDir + "/" + sub);
        for (const char* link : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"})
            if (!fs::exists(FDir + "/bin/" + link))
                fs::create_directory_symlink(std::string("/usr/lib/cups/") + link, FDir + "/bin/" + link);
        fs::permissions(FDir + "/out", fs::perms::all);
        fs::permissions(FDir + "/tmp", fs::perms::all);
        FSocket = FDir + "/cups.sock";
        write(FDir + "/etc/cupsd.conf", "Listen " + FSocket +
                                            "\nLogLevel info\nWebInterface No\nBrowsing No\n"
                                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                            "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                            "</Policy>\n");
        write(FDir + "/etc/cups-files.conf", "ServerRoot " + FDir + "/etc\nServerBin " + FDir + "/bin\nRequestRoot " +
                                                 FDir + "/spool\nCacheDir " + FDir + "/cache\nStateDir " + FDir +
                                                 "/state\nTempDir " + FDir + "/tmp\nAccessLog " + FDir +
                                                 "/log/access_log\nErrorLog " + FDir + "/log/error_log\nPageLog " +
                                                 FDir + "/log/page_log\nSandboxing Relaxed\n");
        const std::string backend = FDir + "/bin/backend/pdfout";
        write(backend, "#!/bin/sh\n"
                       "if [ $# -eq 0 ]; then echo 'direct pdfout \"Unknown\" \"PDF\"'; exit 0; fi\n"
                       "out=\"${DEVICE_URI#pdfout:}\"\n"
                       "if [ -n \"$6\" ]; then cat \"$6\" > \"$out/job-$1.part\"; "
                       "else cat > \"$out/job-$1.part\"; fi\n"
                       "mv \"$out/job-$1.part\" \"$out/job-$1.pdf\"\n");
        fs::permissions(backend, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        FScheduler = ::fork();
        if (FScheduler == 0) {
            const std::string c = FDir + "/etc/cupsd.conf", s = FDir + "/etc/cups-files.conf";
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", c.c_str(), "-s", s.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !fs::exists(FSocket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(FSocket);
    }

    // A raw queue whose jobs arrive in outDir(); true when lpadmin agreed.
    bool addQueue(const std::string& name)
    {
        const std::string cmd =
            childEnvironment() + "lpadmin -p '" + name + "' -E -v pdfout:'" + outDir() + "' -m raw >/dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
    }

    // The first job that arrived within about ten seconds ("" for none).
    std::string waitForJob() const
    {
        for (int i = 0; i < 200; ++i) {
            for (const auto& e : std::filesystem::directory_iterator(outDir()))
                if (e.path().extension() == ".pdf")
                    return e.path().string();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::string();
    }

    void stop()
    {
        if (FScheduler > 0) {
            ::kill(FScheduler, SIGTERM);
            ::waitpid(FScheduler, nullptr, 0);
            FScheduler = -1;
        }
    }

private:
    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string FDir;
    std::string FSocket;
    pid_t FScheduler = -1;
};

}  // namespace toolkit::testing
