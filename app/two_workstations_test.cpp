// Two processes on one database file, as two workstations: both create
// invoices with automatic numbers at the same time, and no number is given
// twice.
#include "app/data_module_test_support.h"
#include "toolkit/dataset_commands.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

namespace app::testing {
namespace {

class TwoWorkstations : public DataModuleTest<ProgramStore> {};

// Appends invoices with automatic numbers; the number of invoices posted.
int createInvoices(DataModule& dm, int count)
{
    int posted = 0;
    for (int i = 0; i < count; ++i) {
        dm.aAuftrag().Append();
        if (toolkit::dbCmd(&dm.aAuftrag(), "post"))
            ++posted;
    }
    return posted;
}

TEST_F(TwoWorkstations, InvoiceNumbersStayUniqueWhenBothCreateAtOnce)
{
    constexpr int PerWorkstation = 25;
    autoRechNr = true;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 3;
        try {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) == 1) {
                // The closed data module the process had before the fork;
                // it opens the file anew, with locks of its own.
                dm->SetActive();
                code = createInvoices(*dm, PerWorkstation) == PerWorkstation ? 0 : 1;
                dm->CloseDB();
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "second workstation: %s\n", e.what());
            code = 2;
        }
        ::_exit(code);
    }
    ::close(go[0]);
    open();
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    EXPECT_EQ(createInvoices(*dm, PerWorkstation), PerWorkstation);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    data::TDataSet& a = dm->aAuftrag();
    a.Refresh();
    std::set<int> numbers;
    int invoices = 0;
    for (a.First(); !a.Eof(); a.Next()) {
        ++invoices;
        numbers.insert(toolkit::getFieldInt(&a, "Rechnung"));
    }
    EXPECT_EQ(invoices, 2 * PerWorkstation);
    EXPECT_EQ(numbers.size(), size_t(2 * PerWorkstation));
    EXPECT_EQ(numbers.count(0), 0u);
}

}  // namespace
}  // namespace app::testing
