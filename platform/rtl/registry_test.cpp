/*
 * Tests the registry store through the public calls of TRegistry and, where the stored form
 * matters, through the raw bytes of the INI file. The fixture points the store at a fresh
 * temporary folder for each test, so tests neither see each other's keys nor depend on the user's
 * own settings. LinesOf, Bytes and ErrorOf turn lists, files and exceptions into plain values that
 * a single EXPECT can compare. ScopedEnv swaps environment variables for the one test that looks
 * at the default folder, which asks for names but opens no key.
 */
#include "platform/rtl/registry.h"

#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace rtl;
using Lines = std::vector<std::string>;

Lines LinesOf(const TStrings& list)
{
    Lines lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

std::string Bytes(const std::string& file)
{
    // Binary mode keeps "\r\n" as stored. A file that cannot be opened yields "", the same as an
    // empty one.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the message of an ERegistryException raised by f, or "(no error)" when f returns.
// Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ERegistryException& e) {
        return e.Message();
    }
    return "(no error)";
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::path(::testing::TempDir()) / "registry_XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the writable buffer of tmpl.
        dir_ = ::mkdtemp(tmpl.data());
        store_ = dir_ + "/store";  // created by the first write
        SetRegistryStoreFolder(store_);
    }
    void TearDown() override
    {
        // Back to the default first, so that the setting does not outlive the folder it names.
        SetRegistryStoreFolder("");
        fs::remove_all(dir_);
    }
    std::string dir_, store_;
};

// Sets an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer from getenv. old_ stays empty for a variable that was not set, and the
        // destructor then unsets it again.
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(RegistryTest, StoreFolderFollowsXdgAndCanBeSet)
{
    EXPECT_EQ(RegistryStoreFolder(), store_);
    // Drops the fixture's folder, since a set folder would hide the default that the cases below
    // check.
    SetRegistryStoreFolder("");
    struct {
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/cfg", "/home/nina", "/cfg/Kelvora"},
        {nullptr, "/home/nina", "/home/nina/.config/Kelvora"},
        {"", "/home/nina", "/home/nina/.config/Kelvora"},
        {"relative/cfg", "/home/nina", "/home/nina/.config/Kelvora"},  // ignored, as XDG says
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Both variables are restored at the end of each pass, so no case inherits the environment
        // of the one before.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(RegistryStoreFolder(), c.expected);
        EXPECT_EQ(TRegistry().FileName(), c.expected + "/registry.ini");
    }
}

TEST_F(RegistryTest, OpenCreateWriteAndReadBack)
{
    {
        TRegistry reg;
        EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
        EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\Kelvora\\Ostrafin\\Grid"));  // missing: no error
        EXPECT_FALSE(reg.OpenKey("\\Software\\Kelvora\\Ostrafin\\Grid", false));
        EXPECT_FALSE(fs::exists(store_));  // looking created nothing
        ASSERT_TRUE(reg.OpenKey("\\Software\\Kelvora\\Ostrafin\\Grid", true));
        EXPECT_EQ(reg.CurrentPath(), "Software\\Kelvora\\Ostrafin\\Grid");
        reg.WriteString("G1", "Nr,80;Name,200");
        reg.WriteInteger("Count", -3);
        reg.WriteBool("Visible", true);
        reg.CloseKey();
        EXPECT_FALSE(reg.HasCurrentKey());
    }
    // Fixes the stored form byte for byte: no leading backslash in the section name, CRLF line
    // ends, entries in the order written, and true as "1".
    EXPECT_EQ(Bytes(store_ + "/registry.ini"),
              "[Software\\Kelvora\\Ostrafin\\Grid]\r\nG1=Nr,80;Name,200\r\nCount=-3\r\nVisible=1\r\n");

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\kelvora\\\\Ostrafin\\grid\\"));  // any case, stray "\"
    EXPECT_EQ(reg.ReadString("g1"), "Nr,80;Name,200");
    EXPECT_EQ(reg.ReadString("missing"), "");
    EXPECT_EQ(reg.ReadInteger("COUNT"), -3);
    EXPECT_TRUE(reg.ReadBool("Visible"));
    EXPECT_TRUE(reg.ValueExists("visible"));
    // On a read-only key a write raises while DeleteValue just returns false; the value must
    // survive both.
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("G1", "x"); }), "Failed to set data for 'G1'");
    EXPECT_FALSE(reg.DeleteValue("G1"));
    EXPECT_EQ(reg.ReadString("G1"), "Nr,80;Name,200");

    // Relative paths go from the open key.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kelvora", false));
    ASSERT_TRUE(reg.OpenKey("Ostrafin\\Grid", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Kelvora\\Ostrafin\\Grid");
    reg.CloseKey();
    EXPECT_TRUE(reg.OpenKey("Software", false));  // relative to the root when none is open
}

TEST_F(RegistryTest, KeysBelowAndDeletion)
{
    TRegistry reg;
    // Each value holds the path of its own key, so a later read shows which key it came from.
    for (const char* key : {"\\Software\\Kelvora\\Ostrafin\\Grid", "\\Software\\Kelvora\\Ostrafin\\Var",
                            "\\Software\\Kelvora\\Other", "\\Software\\Elsewhere"}) {
        ASSERT_TRUE(reg.OpenKey(key, true)) << key;
        reg.WriteString("v", key);
    }
    TStringList names;
    ASSERT_TRUE(reg.OpenKey("\\", false));
    reg.GetKeyNames(names);
    EXPECT_EQ(LinesOf(names), Lines {"Software"});
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kelvora", false));  // exists only through the keys below
    EXPECT_TRUE(reg.KeyExists("Ostrafin"));
    // "Ostra" is only the start of the text "Ostrafin"; a key matches by whole path components.
    EXPECT_FALSE(reg.KeyExists("Ostra"));
    reg.GetKeyNames(names);
    // Ostrafin has two keys below it, Grid and Var, but is listed once. "Software" from the
    // previous call is gone because the list is cleared first.
    EXPECT_EQ(LinesOf(names), (Lines {"Ostrafin", "Other"}));
    reg.GetValueNames(names);
    EXPECT_EQ(names.Count(), 0);

    ASSERT_TRUE(reg.OpenKey("Ostrafin\\Grid", false));
    reg.WriteString("w", "2");
    reg.GetValueNames(names);
    EXPECT_EQ(LinesOf(names), (Lines {"v", "w"}));
    EXPECT_TRUE(reg.DeleteValue("V"));
    EXPECT_FALSE(reg.DeleteValue("V"));
    reg.GetValueNames(names);
    EXPECT_EQ(LinesOf(names), Lines {"w"});

    // The open key, Ostrafin\Grid, is itself among the deleted ones; the checks that follow use
    // paths from the root and so do not depend on it.
    EXPECT_TRUE(reg.DeleteKey("\\software\\kelvora\\ostrafin"));  // with everything below it
    EXPECT_FALSE(reg.DeleteKey("\\Software\\Kelvora\\Ostrafin"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Kelvora\\Ostrafin\\Var"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\Kelvora\\Other"));
    EXPECT_FALSE(reg.DeleteKey("\\"));  // the root stays
    // A second object reads the value while the first still exists, so the data has to come from
    // the shared store.
    TRegistry other;
    ASSERT_TRUE(other.OpenKeyReadOnly("\\Software\\Elsewhere"));
    EXPECT_EQ(other.ReadString("v"), "\\Software\\Elsewhere");
}

TEST_F(RegistryTest, TypedReadsAndRefusedWrites)
{
    TRegistry reg;
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("x", "1"); }), "Failed to set data for 'x'");  // no key open
    ASSERT_TRUE(reg.OpenKey("\\Software\\Test", true));
    reg.WriteString("Text", "abc");
    // Text that is no integer and a missing value must stay distinguishable by their messages.
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("Text"); }), "Invalid data type for 'Text'");
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("Missing"); }), "Failed to get data for 'Missing'");
    EXPECT_EQ(ErrorOf([&] { reg.ReadBool("Missing"); }), "Failed to get data for 'Missing'");
    reg.WriteBool("Off", false);
    EXPECT_FALSE(reg.ReadBool("Off"));

    std::string before = Bytes(reg.FileName());
    // Only the start of the message is checked, because a reason follows the ". ". find returns
    // npos when the expected text is absent.
    EXPECT_NE(ErrorOf([&] { reg.WriteString("Text", "two\nlines"); }).find("Failed to set data for 'Text'. "),
              std::string::npos);
    EXPECT_NE(ErrorOf([&] { reg.WriteString("a=b", "v"); }).find("Failed to set data for 'a=b'. "), std::string::npos);
    EXPECT_EQ(Bytes(reg.FileName()), before);
    // Unlike a bad value name, which raises, a bad key name makes OpenKey return false, even with
    // canCreate. The file must be unchanged in both cases.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Bad]Name", true));
    EXPECT_FALSE(reg.OpenKey("\\Software\\Two\nLines", true));
    EXPECT_EQ(Bytes(reg.FileName()), before);
}

TEST_F(RegistryTest, RootsHaveSeparateStores)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.FileName(), store_ + "/registry-machine.ini");
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kelvora", true));
    reg.WriteString("Scope", "machine");

    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.HasCurrentKey());  // changing the root closes the key
    // The same path was just created under HKEY_LOCAL_MACHINE, so finding it here would mean that
    // the roots share a store.
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\Kelvora"));

    reg.SetRootKey(HKEY_CLASSES_ROOT);
    EXPECT_EQ(reg.FileName(), "");
    EXPECT_FALSE(reg.OpenKey("\\Anything", true));
}

}  // namespace
