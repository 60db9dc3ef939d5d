// The interpreter against Free Pascal: the cases of testdata/fpc_cases.pas.txt
// run here and print what Free Pascal (Delphi mode, German number settings)
// printed for them, kept in testdata/fpc_expected.txt by
// testdata/generate_fpc_expected.py.
#include "platform/report/script/script.h"

#include "platform/report/script/test_host.h"
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace report::script {
namespace {

// Replays recorded Free Pascal cases through the interpreter and compares the printed lines. Two
// text files are cut into sections by "### " headers: one gives each case its declarations and
// body, the other its expected output, joined by case name. The test wraps each case in a
// procedure Main, runs it with a fresh host, and patches the expected text with the listed
// differences before comparing. A file that cannot be opened reads as empty text.
std::string readFile(const std::string& name)
{
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits at '\n' only: blank lines are kept, a final newline adds no extra line, and a '\r' would
// stay on its line and stop "---" from matching.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);)
        out.push_back(l);
    return out;
}

struct Case {
    std::string name, decls, body, expected;
};

std::vector<Case> readCases()
{
    std::vector<Case> cases;
    bool inBody = false;
    for (const std::string& l : lines(readFile("fpc_cases.pas.txt"))) {
        if (l.rfind("### ", 0) == 0) {
            cases.push_back(Case {l.substr(4), "", "", ""});
            inBody = false;
        } else if (!cases.empty()) {
            if (l == "---")
                inBody = true;
            else
                (inBody ? cases.back().body : cases.back().decls) += l + "\n";
        }
    }
    // Points into the cases vector, which must not grow during this loop. It stays null for a
    // section without a matching case, whose lines are dropped.
    std::string* into = nullptr;
    for (const std::string& l : lines(readFile("fpc_expected.txt"))) {
        if (l.rfind("### ", 0) == 0) {
            into = nullptr;
            for (Case& c : cases)
                if (c.name == l.substr(4))
                    into = &c.expected;
        } else if (into) {
            *into += l + "\n";
        }
    }
    return cases;
}

// Where Free Pascal's library answers otherwise than the runtime the
// templates were written for, the runtime's answer stands.
struct Difference {
    const char* caseName;
    const char* freePascal;
    const char* ours;
    const char* why;
};
const Difference kDifferences[] = {
    {"real arithmetic and FloatToStr", "0,00001", "1E-5",
     "the runtime's general format turns to an exponent below 1E-4"},
    {"IntToStr and StrToIntDef", "2147483647 -2147483648 -2147483648", "2147483647 -1 -2147483648",
     "Free Pascal's Val takes 2147483648 for a 32-bit integer and wraps it"},
    {"Format with German settings", "0,33333333333333331", "0,333333333333333",
     "the runtime's %g shows 15 significant digits, Free Pascal 17"},
    {"Format with German settings", "1,2345000000000000E+003", "1,23450000000000E+003",
     "the runtime's %e shows 15 significant digits, Free Pascal 17"},
};

TEST(ScriptFreePascalTest, SameOutputAsFreePascalInDelphiMode)
{
    const rtl::TFormatSettings saved = rtl::DefaultFormatSettings();
    rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
    const std::string prelude = readFile("fpc_prelude.pas.txt");
    const std::vector<Case> cases = readCases();
    // Without this floor, an unreadable case file would give zero cases and the loop would pass
    // without testing anything.
    ASSERT_GE(cases.size(), 20u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestHost host;
        try {
            // Compiling happens inside the try as well, so a syntax error fails this case only and
            // the next one still runs.
            Script s(prelude + c.decls + "procedure Main;\nbegin\n" + c.body + "end;\n", c.name);
            s.call(host, "Main", {});
        } catch (const ScriptError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        std::string got, want = c.expected;
        for (const std::string& o : host.out)
            got += o + "\n";
        for (const Difference& d : kDifferences) {
            if (c.name != d.caseName)
                continue;
            // The newline ties the match to a line's end: "0,00001" does not match inside
            // "0,000012". Only the first hit is replaced, and its newline stays.
            const std::size_t at = want.find(std::string(d.freePascal) + "\n");
            ASSERT_NE(at, std::string::npos) << "Free Pascal no longer prints " << d.freePascal;
            want.replace(at, std::strlen(d.freePascal), d.ours);
        }
        EXPECT_EQ(got, want);
    }
    rtl::DefaultFormatSettings() = saved;
}

}  // namespace
}  // namespace report::script
