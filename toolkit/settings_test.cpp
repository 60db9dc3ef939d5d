/*
 * Tests the settings store from the key rules up to the binding of controls to stored values. The
 * Settings fixture gives each test its own home folder and registry store, and Portable repeats
 * that setup with a portable mode chosen by the test. Files are often written or read directly,
 * past the functions under test, to prove where a value really went. The binding tests use a
 * control made of plain fields, so they need no widgets. Application title, paths, format settings
 * and the store folder are global state, which is why the order of setup matters and changes are
 * undone.
 */
#include "toolkit/settings.h"

#include "toolkit/application.h"
#include "toolkit/control_binding.h"
#include "toolkit/paths.h"
#include "toolkit/toolkit_folders_test_support.h"

#include "platform/rtl/format_settings.h"
#include "platform/rtl/registry.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace toolkit {
namespace {

class Settings : public testing::ToolkitFolders {
protected:
    // The title must be set before initPaths(), because the settings folder carries it
    // (home/.config/Ostrafin). The path in ini can be put together only afterwards, once
    // settingsDir is known.
    void SetUp() override
    {
        ToolkitFolders::SetUp();
        makeDir("home/Documents");
        makeDir("home/.config");
        setApplicationTitle("Ostrafin");
        initPaths(true);
        ini = settingsDir + "ostrafin.ini";
        rtl::SetRegistryStoreFolder(makeDir("registry"));
    }
    void TearDown() override
    {
        // The store folder is global, so it is reset here to keep later tests from using this
        // test's registry.
        rtl::SetRegistryStoreFolder("");
        ToolkitFolders::TearDown();
    }
    // The stored value of the registry store, read directly.
    static std::string registryValue(const std::string& key, const std::string& name)
    {
        // Goes past readSetting(), so the prefix and the redirection to the INI file can be
        // checked from outside. "<no key>" tells a missing key from an empty value.
        rtl::TRegistry reg;
        if (!reg.OpenKeyReadOnly(key))
            return "<no key>";
        return reg.ReadString(name);
    }
    std::string ini;  // the default INI file
};

// Runs without the fixture, so it sets the title and program path itself and puts both back at the
// end.
TEST(SettingsKeys, PathRules)
{
    setApplicationTitle("Ostrafin");
    setProgramFilePath("/opt/x/ostrafin");
    struct Case {
        const char* key;
        const char* path;
    };
    // "#t" gives the title Ostrafin, while "#n" gives the program name ostrafin from the file
    // path, so the two differ in case.
    const Case cases[] = {
        {"#t\\Grid", "\\Software\\Kelvora\\Ostrafin\\Grid"},
        {"", "\\Software\\Kelvora\\"},
        {"\\X\\Y", "\\X\\Y"},
        {"#v", "\\Software\\Kelvora\\Ostrafin\\Var"},
        {"#n\\Fenster", "\\Software\\Kelvora\\ostrafin\\Fenster"},
        {"AdrDB", "\\Software\\Kelvora\\AdrDB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settingsKeyPath(c.key), c.path) << c.key;
    EXPECT_EQ(expandKeyPlaceholders("#t\\Grid"), "Ostrafin\\Grid");
    resetApplicationTitle();
    setProgramFilePath("");
}

TEST(SettingsKeys, BindingNames)
{
    struct Case {
        const char* control;
        const char* key;
    };
    const Case cases[] = {
        {"edName", "Name"}, {"eName", "Name"}, {"lName", "Name"}, {"cbName", "cbName"}, {"EdName", "EdName"},
        {"ed", ""},         {"e", ""},         {"", ""},          {"edit", "it"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bindingName(c.control), c.key) << c.control;
}

TEST_F(Settings, ReadDefaultsAndResolution)
{
    EXPECT_EQ(readIni("S", "K", "dflt"), "dflt");  // no file
    writeFile("home/.config/Ostrafin/ostrafin.ini", "[ostrafin]\r\nDB=/srv/a.auf\r\n[S]\r\nK=v\r\nLeer=\r\n");
    EXPECT_EQ(readIni("", "DB", ""), "/srv/a.auf");  // empty section: the program's name
    EXPECT_EQ(readIni("s", "k", "dflt"), "v");  // names ignore case
    EXPECT_EQ(readIni("S", "fehlt", "dflt"), "dflt");
    // The default stands in for a missing key only; a key with nothing after the "=" gives "".
    EXPECT_EQ(readIni("S", "Leer", "dflt"), "");

    writeFile("prog/ostrafin.ini", "[ostrafin]\r\nPortable=0\r\n");
    EXPECT_EQ(readIni("", "Portable", "x", programDir, ""), "0");  // the given folder, default name
    writeFile("home/Documents/Ostrafin/liste.ini", "[L]\r\na=1\r\n");
    EXPECT_EQ(readIni("L", "a", "", dataDir, "liste.ini"), "1");
    // The folder "*" leads to the same place as dataDir.
    EXPECT_EQ(readIni("L", "a", "", "*", "liste.ini"), "1");
    EXPECT_EQ(iniFileName("", "eigene.ini"), settingsDir + "eigene.ini");
    EXPECT_EQ(iniFileName("", ""), ini);
}

TEST_F(Settings, WriteOnlyWhatChanged)
{
    EXPECT_TRUE(writeIni("S", "K", ""));  // "" for a missing key: nothing to write
    EXPECT_FALSE(fs::exists(ini));

    EXPECT_TRUE(writeIni("S", "K", "1"));
    ASSERT_TRUE(fs::exists(ini));
    const std::string before = readFile(ini);
    // Equal content would not reveal a needless rewrite, so the file's time is compared as well.
    const auto stamp = fs::last_write_time(ini);
    EXPECT_TRUE(writeIni("S", "k", "1"));
    EXPECT_TRUE(writeIni("s", "K", 1));  // the value as text
    EXPECT_EQ(readFile(ini), before);
    EXPECT_EQ(fs::last_write_time(ini), stamp);

    EXPECT_TRUE(writeIni("S", "K", 2));
    EXPECT_EQ(readIni("S", "K"), "2");
    rtl::TFormatSettings saved = rtl::DefaultFormatSettings();
    // Numbers become text by the global format settings, so under the German ones 2.5 is stored as
    // "2,5". The old settings are put back below, as other tests share them.
    rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
    EXPECT_TRUE(writeIni("S", "K", 2.5));
    EXPECT_EQ(readIni("S", "K"), "2,5");
    rtl::DefaultFormatSettings() = saved;
    EXPECT_TRUE(writeIni("S", "N", rtl::Null()));  // Null is "": nothing stored
    EXPECT_EQ(readIni("S", "N", "d"), "d");
}

TEST_F(Settings, ValueThatCannotBeALineIsRefused)
{
    ASSERT_TRUE(writeIni("S", "K", "eins"));
    const std::string before = readFile(ini);
    // Written as it stands, this value would add a second line and with it a key named Bogus.
    EXPECT_FALSE(writeIni("S", "K", "zwei\r\nBogus=1"));
    EXPECT_EQ(readFile(ini), before);
    EXPECT_EQ(readIni("S", "Bogus", "-"), "-");
}

TEST_F(Settings, WriteCreatesTheFolder)
{
    // Two folder levels are missing here, so creating just the last one would not be enough.
    const std::string folder = (root / "neu/ordner").string();
    EXPECT_TRUE(writeIni("S", "K", "v", folder, "x.ini"));
    EXPECT_EQ(readIni("S", "K", "", folder, "x.ini"), "v");
}

TEST_F(Settings, RegistryValues)
{
    EXPECT_EQ(readSetting("#t\\Grid", "G1", "d"), "d");
    EXPECT_TRUE(writeSetting("#t\\Grid", "G1", "w=80;b=12"));
    EXPECT_EQ(readSetting("#t\\Grid", "G1", "d"), "w=80;b=12");
    EXPECT_EQ(registryValue("\\Software\\Kelvora\\Ostrafin\\Grid", "G1"), "w=80;b=12");

    // The registry store keeps its values in this file; its content and time show whether the two
    // calls below wrote anything.
    const std::string store = rtl::RegistryStoreFolder() + "/registry.ini";
    const std::string before = readFile(store);
    const auto stamp = fs::last_write_time(store);
    EXPECT_TRUE(writeSetting("#t\\Grid", "G1", "w=80;b=12"));  // already stored
    EXPECT_TRUE(writeSetting("#t\\Grid", "Neu", ""));  // "" for a missing value
    EXPECT_EQ(readFile(store), before);
    EXPECT_EQ(fs::last_write_time(store), stamp);

    EXPECT_TRUE(writeSetting("\\X\\Y", "n", "v"));  // taken from the root as it stands
    EXPECT_EQ(registryValue("\\X\\Y", "n"), "v");
    // A key that begins with a backslash must not also appear under the prefix.
    EXPECT_EQ(registryValue("\\Software\\Kelvora\\X\\Y", "n"), "<no key>");
    EXPECT_TRUE(writeSetting("", "AdrDB", "/srv/adressen.mdb"));  // the maker's key itself
    EXPECT_EQ(registryValue("\\Software\\Kelvora", "AdrDB"), "/srv/adressen.mdb");

    EXPECT_FALSE(writeSetting("#t", "a\nb", "v"));  // a name the store cannot hold
    // Both functions turn the store's refusal into a plain result: false when writing, the default
    // when reading.
    EXPECT_EQ(readSetting("#t", "a\nb", "d"), "d");
    EXPECT_FALSE(fs::exists(ini)) << "registry values stay out of the INI file";
}

// SetUp() is left empty so that each test can choose its mode through start(); the teardown of
// Settings still applies.
class Portable : public Settings {
protected:
    void SetUp() override {}
    void start(const char* portable)
    {
        Settings::SetUp();
        // Settings::SetUp() has already run initPaths(), and a mode once read is kept, so the
        // paths are cleared before the second run. The INI file must be in place by then, because
        // initPaths(false) takes the mode from it.
        clearPaths();
        writeFile("prog/ostrafin.ini", std::string("[ostrafin]\r\nPortable=") + portable + "\r\n");
        initPaths(false);
    }
};

TEST_F(Portable, OneSendsRegistryValuesToTheIniFile)
{
    start("1");
    EXPECT_EQ(portableMode, 1);
    EXPECT_EQ(dataDir, prog + "data/");
    EXPECT_EQ(settingsDir, prog);
    // Replacing the file after start() works because each read opens it anew. The section is the
    // expanded key without the prefix, so "#t\Grid" is found under [Ostrafin\Grid].
    writeFile("prog/ostrafin.ini", "[ostrafin]\r\nPortable=1\r\n[Ostrafin\\Grid]\r\nG1=aus der INI\r\n");
    EXPECT_EQ(readSetting("#t\\Grid", "G1", "d"), "aus der INI");
    EXPECT_TRUE(writeSetting("#t\\Grid", "G2", "neu"));
    EXPECT_EQ(readIni("Ostrafin\\Grid", "G2", "", programDir), "neu");
    EXPECT_EQ(registryValue("\\Software\\Kelvora\\Ostrafin\\Grid", "G2"), "<no key>");
    // Another root is never redirected.
    EXPECT_TRUE(writeSetting("#t\\Grid", "G3", "m", RegistryRoot::LocalMachine));
    // The "-" shows that the LocalMachine value did not reach the INI file.
    EXPECT_EQ(readIni("Ostrafin\\Grid", "G3", "-", programDir), "-");
}

TEST_F(Portable, TwoMovesFoldersButKeepsTheRegistry)
{
    start("2");
    EXPECT_EQ(portableMode, 2);
    EXPECT_EQ(dataDir, prog + "data/");
    EXPECT_EQ(settingsDir, prog);
    EXPECT_TRUE(writeSetting("#t\\Grid", "G1", "reg"));
    // Mode 2 moves the folders as mode 1 does, but the value is found in the registry store under
    // the full prefix.
    EXPECT_EQ(registryValue("\\Software\\Kelvora\\Ostrafin\\Grid", "G1"), "reg");
    EXPECT_EQ(readSetting("#t\\Grid", "G1", "d"), "reg");
}

TEST_F(Portable, ReadOncePerRun)
{
    start("2");
    writeFile("prog/ostrafin.ini", "[ostrafin]\r\nPortable=0\r\n");
    setApplicationTitle("Ostrafin");
    // The file now says 0, but without clearPaths() in between this second call keeps mode 2.
    initPaths(false);
    EXPECT_EQ(portableMode, 2);
    EXPECT_EQ(settingsDir, prog);
}

// ---- Control binding ---------------------------------------------------------

// A control without widgets: flags say which classes it belongs to.
struct FakeControl : ControlAdapter {
    std::string fName;
    bool edit = false, label = false, check = false, spin = false, combo = false, radio = false, memo = false;
    std::string fText, fCaption;
    // wrapWhenRead holds the word wrap state at the last call of text(), which a test could not
    // see afterwards.
    bool fModified = false, fChecked = false, fWrap = true, wrapWhenRead = true;
    int fValue = 0, fIndex = -1;

    std::string name() const override { return fName; }
    // A memo and a spin edit count as edits too, so for these controls two of the class questions
    // are answered with true.
    bool isEdit() const override { return edit || memo || spin; }
    bool isLabel() const override { return label; }
    bool isCheckBox() const override { return check; }
    bool isSpinEdit() const override { return spin; }
    bool isComboBox() const override { return combo; }
    bool isRadioGroup() const override { return radio; }
    bool isMemo() const override { return memo; }
    std::string text() const override
    {
        // text() is const in the interface, so the cast is needed to record the state. Writing is
        // well defined because the tests create their controls as non-const objects.
        const_cast<FakeControl*>(this)->wrapWhenRead = fWrap;
        return fText;
    }
    void setText(const std::string& t) override { fText = t; }
    bool modified() const override { return fModified; }
    void setModified(bool m) override { fModified = m; }
    std::string caption() const override { return fCaption; }
    void setCaption(const std::string& c) override { fCaption = c; }
    bool checked() const override { return fChecked; }
    void setChecked(bool c) override { fChecked = c; }
    int value() const override { return fValue; }
    void setValue(int v) override { fValue = v; }
    int itemIndex() const override { return fIndex; }
    void setItemIndex(int i) override { fIndex = i; }
    bool wordWrap() const override { return fWrap; }
    void setWordWrap(bool w) override { fWrap = w; }
};

// Mode 0 loads the control from the INI file and mode 1 stores it. The name "eAktiv" leads to the
// key Aktiv in the program's own section.
TEST_F(Settings, CheckBoxes)
{
    FakeControl box;
    box.fName = "eAktiv";
    box.check = true;
    struct Case {
        const char* stored;
        bool checked;
    };
    // Not only "1" counts as checked: "2", "x" and the words for yes do too, while "0", "nein" and
    // an empty value do not.
    const Case cases[] = {{"1", true}, {"ja", true},    {"yes", true}, {"x", true},
                          {"2", true}, {"nein", false}, {"0", false},  {"", false}};
    for (const Case& c : cases) {
        writeFile("home/.config/Ostrafin/ostrafin.ini", std::string("[ostrafin]\r\nAktiv=") + c.stored + "\r\n");
        // Starting from the opposite state makes sure that loading really sets the box, also for
        // the unchecked cases.
        box.fChecked = !c.checked;
        ctrlIni(box, 0);
        EXPECT_EQ(box.fChecked, c.checked) << c.stored;
    }
    box.fChecked = true;
    ctrlIni(box, 1);
    EXPECT_EQ(readIni("", "Aktiv"), "1");
    box.fChecked = false;
    ctrlIni(box, 1);
    EXPECT_EQ(readIni("", "Aktiv"), "0");
}

// The lines of a memo are joined by ";" in the INI file, since a value there cannot hold a line
// break, and are split again on loading.
TEST_F(Settings, MemoLinesRoundTrip)
{
    FakeControl memo;
    memo.fName = "edNotiz";
    memo.memo = true;
    memo.fText = "a\r\nb";
    ctrlIni(memo, 1);
    EXPECT_EQ(readIni("", "Notiz"), "a;b");
    EXPECT_FALSE(memo.wrapWhenRead) << "word wrap is off while the lines are read";
    EXPECT_TRUE(memo.fWrap) << "and restored afterwards";
    // The text is emptied first, so what is compared can come only from the INI file.
    memo.fText.clear();
    ctrlIni(memo, 0);
    EXPECT_EQ(memo.fText, "a\r\nb");

    // One line with "," or "|" stays one line.
    for (const char* line : {"M\xC3\xBCller, Hans", "a|b", "x\ty"}) {
        memo.fText = line;
        ctrlIni(memo, 1);
        memo.fText.clear();
        ctrlIni(memo, 0);
        EXPECT_EQ(memo.fText, line);
    }
}

TEST_F(Settings, EditsAndModifiedFlag)
{
    FakeControl edit;
    edit.fName = "edOrt";
    edit.edit = true;
    edit.fText = "Bonn";
    edit.fModified = false;
    ctrlIni(edit, 2);  // unmodified: neither stored ...
    EXPECT_EQ(readIni("", "Ort", "-"), "-");
    writeFile("home/.config/Ostrafin/ostrafin.ini", "[ostrafin]\r\nOrt=Köln\r\n");
    ctrlIni(edit, 2);  // ... nor loaded
    EXPECT_EQ(edit.fText, "Bonn");

    edit.fModified = true;
    // With the flag set, mode 2 stores: Bonn replaces the Köln written above, and the flag is
    // cleared.
    ctrlIni(edit, 2);
    EXPECT_EQ(readIni("", "Ort"), "Bonn");
    EXPECT_FALSE(edit.fModified);

    edit.fModified = true;
    // Mode 0 loads even though the edit is marked as modified, and clears the flag as well.
    ctrlIni(edit, 0);
    EXPECT_EQ(edit.fText, "Bonn");
    EXPECT_FALSE(edit.fModified);

    edit.fText = "";
    ctrlIni(edit, 1, "Standard");  // an empty text stores the default
    EXPECT_EQ(readIni("", "Ort"), "Standard");
    // Mode -1 does nothing to the edit: the INI file holds "Standard", yet the text stays empty.
    ctrlIni(edit, -1);
    EXPECT_EQ(edit.fText, "");

    FakeControl spin;
    spin.fName = "eAnzahl";
    spin.spin = true;
    spin.fValue = 12;
    spin.fModified = true;
    ctrlIni(spin, 1);
    EXPECT_EQ(readIni("", "Anzahl"), "12");
    // Resetting the number proves that the 12 checked below was parsed back from the stored text.
    spin.fValue = 0;
    ctrlIni(spin, 0);
    EXPECT_EQ(spin.fValue, 12);

    FakeControl radio;
    // The name begins with neither "e" nor "l", so the whole of it is the key.
    radio.fName = "rgArt";
    radio.radio = true;
    radio.fIndex = 2;
    ctrlIni(radio, 1);
    EXPECT_EQ(readIni("", "rgArt"), "2");
    radio.fIndex = -1;
    ctrlIni(radio, 0);
    EXPECT_EQ(radio.fIndex, 2);

    FakeControl label;
    label.fName = "lTitel";
    label.label = true;
    // No key Titel is stored, so the default is used, and for a label it goes into the caption
    // instead of the text.
    ctrlIni(label, 0, "Vorgabe");
    EXPECT_EQ(label.fCaption, "Vorgabe");
}

// The modes match those of ctrlIni(), but work on a string list: 0 reads, 1 stores the given value
// and returns "", and -1 leaves the list alone.
TEST(ListValues, ModesAndControls)
{
    rtl::TStringList list;
    list.SetText("Name=Müller\r\nLeer=\r\n");
    EXPECT_EQ(listValue(list, "name", "x", 0), "Müller");
    // Unlike readIni(), an empty entry counts as missing here.
    EXPECT_EQ(listValue(list, "Leer", "x", 0), "x");  // empty: the given value
    EXPECT_EQ(listValue(list, "Fehlt", "x", 0), "x");
    EXPECT_EQ(listValue(list, "Ort", "Bonn", 1), "");
    EXPECT_EQ(list.Values("Ort"), "Bonn");
    // Köln is not taken over, so Ort keeps the Bonn stored before.
    EXPECT_EQ(listValue(list, "Ort", "Köln", -1), "");
    EXPECT_EQ(list.Values("Ort"), "Bonn");

    FakeControl combo;
    combo.fName = "cbLand";
    combo.combo = true;
    combo.fText = "DE";
    ctrlValue(list, combo, 1);
    EXPECT_EQ(list.Values("cbLand"), "DE");
    combo.fText.clear();
    ctrlValue(list, combo, 0);
    EXPECT_EQ(combo.fText, "DE");

    FakeControl memo;  // no line handling in lists
    memo.fName = "eText";
    memo.memo = true;
    // From an INI file this text would load as two lines; from a list it must arrive unchanged.
    list.SetValue("Text", "a;b");
    ctrlValue(list, memo, 0);
    EXPECT_EQ(memo.fText, "a;b");
    // The given value is ignored as long as the list holds text for the key, and is used below
    // once the entry is empty.
    ctrlValue(list, memo, 0, "leer");
    EXPECT_EQ(memo.fText, "a;b");
    list.SetValue("Text", "");
    ctrlValue(list, memo, 0, "leer");
    EXPECT_EQ(memo.fText, "leer");
}

}  // namespace
}  // namespace toolkit
