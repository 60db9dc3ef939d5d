/*
 * Runs TMemIniFile and TIniFile against real files. The tests put raw bytes into a file, make
 * calls through one or more objects, and compare both the returned values and the bytes left
 * behind, so untouched lines, line breaks and quotes are checked too. The inode tells a replaced
 * file from one left alone. The number format set by the fixture decides how the float cases read.
 */
#include "platform/rtl/inifile.h"

#include "platform/rtl/format_settings.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace rtl;
using Lines = std::vector<std::string>;

// Gives each test a folder of its own. The format settings are shared by the whole process, so
// TearDown must put the saved ones back or later tests would read numbers the German way.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::path(::testing::TempDir()) / "ini_XXXXXX").string();
        // mkdtemp fills in the name inside tmpl and returns a pointer to it; dir_ takes a copy
        // before tmpl goes out of scope.
        dir_ = ::mkdtemp(tmpl.data());
        file_ = (fs::path(dir_) / "settings.ini").string();
        saved_ = DefaultFormatSettings();
        DefaultFormatSettings() = GermanFormatSettings();
    }
    void TearDown() override
    {
        DefaultFormatSettings() = saved_;
        fs::remove_all(dir_);
    }

    void Put(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
    std::string Bytes() const
    {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // UpdateFile renames a new file over the old one, so a different inode proves a rewrite. A
    // missing file gives 0.
    ino_t Inode() const
    {
        struct stat st;
        return ::stat(file_.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    static Lines LinesOf(const TStrings& list)
    {
        Lines lines;
        for (int i = 0; i < list.Count(); ++i)
            lines.push_back(list[i]);
        return lines;
    }

    std::string dir_, file_;
    TFormatSettings saved_;
};

// The order of the lines matters: name after Name and the second [general] show that the first
// match wins, and the expected lists follow the order here.
const char* const kSample = "; Kopfkommentar\r\n"
                            "[General]\r\n"
                            "Name =  Müller GmbH  \r\n"
                            "name=second\r\n"
                            "Quoted=\"  padded  \"\r\n"
                            "Single='x'\r\n"
                            "Half=\"open\r\n"
                            "Empty=\r\n"
                            " Indented = yes\r\n"
                            "# hash comment=1\r\n"
                            "; semicolon=1\r\n"
                            "Plain line\r\n"
                            "=novalue\r\n"
                            "[general]\r\n"
                            "Other=1\r\n"
                            "[Zahlen] trailing text\r\n"
                            "Int=42\r\n"
                            "Hex=0x1F\r\n"
                            "Dollar=$10\r\n"
                            "Neg=-7\r\n"
                            "Bad=12abc\r\n"
                            "Zero=0\r\n"
                            "Two=2\r\n"
                            "Word=true\r\n"
                            "Float=3,5\r\n"
                            "Dot=3.5\r\n"
                            "[ Spaced ]\r\n"
                            "k=v\r\n"
                            "[Leer]\r\n"
                            "; nothing here\r\n";

TEST_F(IniFileTest, ReadsWithProfileSemantics)
{
    Put(kSample);
    TMemIniFile ini(file_);
    // The text <default> does not occur in the sample, so it tells a missing key from one with an
    // empty value.
    struct {
        const char* section;
        const char* key;
        const char* expected;
    } strings[] = {
        {"General", "Name", "Müller GmbH"},
        {"GENERAL", "name", "Müller GmbH"},  // first match, any case
        {"General", "Quoted", "  padded  "},
        {"General", "Single", "x"},
        {"General", "Half", "\"open"},
        {"General", "Empty", ""},  // present but empty: not the default
        {"General", "Indented", "yes"},
        {" General ", " Indented ", "yes"},
        {"General", "Other", "<default>"},  // only in the second [general]
        {"General", "# hash comment", "<default>"},
        {"General", "; semicolon", "<default>"},
        {"General", "Plain line", "<default>"},
        {"General", "", "<default>"},
        {"Spaced", "k", "v"},
        {"Missing", "k", "<default>"},
        {"Zahlen", "Int", "42"},
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected);
    }

    // 0x1F is 31 and $10 is 16. 12abc gives the default -1 and not the leading 12, and as a
    // boolean it gives the default true.
    struct {
        const char* key;
        int32_t integer;
        bool boolean;
    } numbers[] = {
        {"Int", 42, true},  {"Hex", 31, true}, {"Dollar", 16, true}, {"Neg", -7, true},     {"Bad", -1, true},
        {"Zero", 0, false}, {"Two", 2, true},  {"Word", -1, true},   {"Missing", -1, true},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.key);
        EXPECT_EQ(ini.ReadInteger("Zahlen", n.key, -1), n.integer);
        EXPECT_EQ(ini.ReadBool("Zahlen", n.key, true), n.boolean);
    }
    // Asks for Word again with the other default, since the true above could also have come from
    // the text.
    EXPECT_FALSE(ini.ReadBool("Zahlen", "Word", false));  // not a number: the default
    // The German format has a comma as its decimal sign, so 3,5 is a number and 3.5 falls back to
    // the default.
    EXPECT_EQ(ini.ReadFloat("Zahlen", "Float", -1), 3.5);  // German settings pinned
    EXPECT_EQ(ini.ReadFloat("Zahlen", "Dot", -1), -1);
    EXPECT_EQ(ini.ReadFloat("Zahlen", "Missing", 2.25), 2.25);
}

TEST_F(IniFileTest, ListsSectionsKeysAndValues)
{
    Put(kSample);
    TMemIniFile ini(file_);
    TStringList list;
    list.Add("stale");
    ini.ReadSections(list);
    // The second [general] is folded into the first, the text after [Zahlen] is ignored, and the
    // blanks inside [ Spaced ] are trimmed.
    EXPECT_EQ(LinesOf(list), (Lines {"General", "Zahlen", "Spaced", "Leer"}));
    ini.ReadSection("general", list);
    // name is dropped as a repeat of Name, and Other is absent because it stands under the second
    // [general].
    EXPECT_EQ(LinesOf(list), (Lines {"Name", "Quoted", "Single", "Half", "Empty", "Indented"}));
    ini.ReadSectionValues("Spaced", list);
    EXPECT_EQ(LinesOf(list), (Lines {"k=v"}));
    ini.ReadSection("Missing", list);
    EXPECT_EQ(list.Count(), 0);

    EXPECT_TRUE(ini.SectionExists("zahlen"));
    EXPECT_FALSE(ini.SectionExists("Leer"));  // a section without keys does not count
    EXPECT_FALSE(ini.SectionExists("Missing"));
    EXPECT_TRUE(ini.ValueExists("General", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("General", "Other"));
    EXPECT_FALSE(ini.Modified());
}

TEST_F(IniFileTest, WritesKeepTheFileAndChangeOnlyWhatChanged)
{
    Put("; Kopf\r\n[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\ny=2\r\nunknown line\r\n[A]\r\nx=dup\r\n");
    TMemIniFile ini(file_);
    // z goes in above the blank line and the comment that stand between the last entry of [A] and
    // the header of [B].
    ini.WriteString("A", "z", "3");  // new key after the last entry of [A]
    ini.WriteString("a", "X", "10");  // existing key keeps its spelling
    ini.WriteString("C", "k", " v ");  // new section at the end
    ini.WriteString("B", "q", "\"quoted\"");  // protected by an extra pair of quotes
    ini.WriteString("B", "empty", "");
    // Deletes the first entry of [B], while q and empty, inserted just before, stay above the
    // unknown line.
    ini.DeleteKey("b", "Y");
    ini.WriteInteger("C", "n", -5);
    ini.WriteBool("C", "b", true);
    EXPECT_TRUE(ini.Modified());
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
    // x=dup in the second [A] is unchanged, because writes go to the first section of that name.
    EXPECT_EQ(Bytes(), "; Kopf\r\n[A]\r\nx=10\r\nz=3\r\n\r\n; about B\r\n[B]\r\nq=\"\"quoted\"\"\r\nempty=\r\n"
                       "unknown line\r\n[A]\r\nx=dup\r\n\r\n[C]\r\nk=\" v \"\r\nn=-5\r\nb=1\r\n");

    TMemIniFile back(file_);
    EXPECT_EQ(back.ReadString("C", "k", "?"), " v ");
    EXPECT_EQ(back.ReadString("B", "q", "?"), "\"quoted\"");
    EXPECT_EQ(back.ReadString("B", "empty", "?"), "");
    EXPECT_EQ(back.ReadInteger("C", "n", 0), -5);

    // The comment above [B] and the blank line above [C] lie inside the two [A] sections, so they
    // go as well.
    back.EraseSection("a");  // both [A] sections go
    back.UpdateFile();
    // A section goes with every line up to the next section.
    EXPECT_EQ(Bytes(), "; Kopf\r\n[B]\r\nq=\"\"quoted\"\"\r\nempty=\r\nunknown line\r\n"
                       "[C]\r\nk=\" v \"\r\nn=-5\r\nb=1\r\n");
}

TEST_F(IniFileTest, UnchangedValuesLeaveTheFileUntouched)
{
    Put("[S]\r\nk = v\r\nq=\"a b\"\r\n");
    ino_t before = Inode();
    TIniFile ini(file_);
    // The file has blanks around the equals sign and the next key has quotes that EncodeValue
    // would not add, yet both values decode to the same text, so nothing is written.
    ini.WriteString("s", "K", "v");  // equal to what reads back
    ini.WriteString("S", "q", "a b");
    ini.DeleteKey("S", "missing");
    ini.DeleteKey("Missing", "k");
    ini.EraseSection("Missing");
    ini.UpdateFile();
    EXPECT_EQ(Inode(), before);
    EXPECT_EQ(Bytes(), "[S]\r\nk = v\r\nq=\"a b\"\r\n");

    // Only the line of k is written anew and loses its blanks; q keeps its quotes.
    ini.WriteString("S", "k", "w");  // a real change replaces the file
    EXPECT_NE(Inode(), before);
    EXPECT_EQ(Bytes(), "[S]\r\nk=w\r\nq=\"a b\"\r\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_))
        ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

TEST_F(IniFileTest, WriteThroughFilesSeeEachOtherAndMemFilesWaitForUpdate)
{
    // Both objects load while the file is missing, so b can see the first write only by loading
    // again.
    TIniFile a(file_), b(file_);
    a.WriteString("S", "one", "1");
    EXPECT_EQ(b.ReadString("S", "one", ""), "1");
    b.WriteString("S", "two", "2");
    // The lines held by a do not have two yet. Without the reload in BeforeAccess this write would
    // remove it from the file.
    a.WriteString("S", "three", "3");  // keeps b's change
    EXPECT_EQ(Bytes(), "[S]\r\none=1\r\ntwo=2\r\nthree=3\r\n");
    // Put writes into the same file, so the inode may stay the same; the size drops from 28 to 17
    // bytes, which is enough to change the stamp.
    Put("[S]\r\none=edited\r\n");  // changed by someone else
    EXPECT_EQ(a.ReadString("S", "one", ""), "edited");

    {
        TMemIniFile mem(file_);
        mem.WriteString("S", "one", "memory");
        EXPECT_EQ(mem.ReadString("S", "one", ""), "memory");
        EXPECT_EQ(Bytes(), "[S]\r\none=edited\r\n");
    }  // not saved on destruction
    EXPECT_EQ(Bytes(), "[S]\r\none=edited\r\n");
}

TEST_F(IniFileTest, EncodingsAndLineBreaks)
{
    // In the first case the bytes FC and 80 do not form valid UTF-8, so the file is read as code
    // page 1252 and they become ü and €. The expected bytes after the write are UTF-8 without the
    // mark, also where the input had one.
    struct {
        const char* name;
        std::string bytes;
        std::string value;
        std::string afterWrite;
    } cases[] = {
        {"1252",
         "[Firma]\r\nName=M\xFC"
         "ller \x80\r\n",
         "Müller €", "[Firma]\r\nName=Müller €\r\nNeu=1\r\n"},
        {"utf-8 bom", "\xEF\xBB\xBF[Firma]\r\nName=Grüße\r\n", "Grüße", "[Firma]\r\nName=Grüße\r\nNeu=1\r\n"},
        {"lf only", "[Firma]\nName=x\n", "x", "[Firma]\nName=x\nNeu=1\n"},
        {"no final break", "[Firma]\r\nName=x", "x", "[Firma]\r\nName=x\r\nNeu=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.bytes);
        TIniFile ini(file_);
        EXPECT_EQ(ini.ReadString("Firma", "Name", "?"), c.value);
        // Adding a key forces a rewrite. Lines are written with a break after them, so the file
        // that had no final break gains one.
        ini.WriteString("Firma", "Neu", "1");
        EXPECT_EQ(Bytes(), c.afterWrite);
    }

    fs::remove(file_);
    TIniFile fresh(file_);  // a missing file reads as empty and is created on write
    EXPECT_EQ(fresh.ReadString("S", "k", "default"), "default");
    fresh.WriteString("S", "k", "v");
    // No blank line comes before the header because there were no lines above it, and CR LF is
    // used because there was no break to copy.
    EXPECT_EQ(Bytes(), "[S]\r\nk=v\r\n");
}

TEST_F(IniFileTest, BadNamesValuesAndFilesRaiseAndLoseNothing)
{
    Put("[S]\r\nk=v\r\n");
    TIniFile ini(file_);
    // Covers a line break in the value, the section and the key, then the characters that would
    // make a key or a section read back differently.
    struct {
        const char* section;
        const char* key;
        const char* value;
    } bad[] = {
        {"S", "k", "two\r\nlines"}, {"S", "k", "x\ny"}, {"S", "a=b", "v"},  {"S", "", "v"},     {"S", "[k", "v"},
        {"S", ";k", "v"},           {"S]", "k", "v"},   {"S\nT", "k", "v"}, {"S", "k\rx", "v"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException);
    }
    EXPECT_EQ(Bytes(), "[S]\r\nk=v\r\n");

    // A folder that does not exist: the write fails and memory stays as the disk.
    TIniFile nowhere(dir_ + "/missing/settings.ini");
    // The temporary file cannot be created without its folder. The reload that follows finds no
    // file, so the key is gone from memory too and the next read gives the default.
    EXPECT_THROW(nowhere.WriteString("S", "k", "v"), EFCreateError);
    EXPECT_EQ(nowhere.ReadString("S", "k", "default"), "default");

    // Something that exists but cannot be read is an error, not an empty file.
    fs::create_directory(dir_ + "/folder.ini");
    // stat succeeds on a folder, so it does not count as missing and Load goes on to the read,
    // which raises.
    EXPECT_THROW(TMemIniFile(dir_ + "/folder.ini"), EFOpenError);
}

TEST_F(IniFileTest, ReplacesTheTargetOfASymbolicLinkAndKeepsPermissions)
{
    Put("[S]\r\nk=v\r\n");
    ::chmod(file_.c_str(), 0640);
    std::string link = dir_ + "/link.ini";
    fs::create_symlink(file_, link);
    TIniFile ini(link);
    // A rename onto the link itself would turn it into a plain file and leave the old bytes in the
    // target.
    ini.WriteString("S", "k", "w");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Bytes(), "[S]\r\nk=w\r\n");
    struct stat st;
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // 0640 differs from the 0600 of a file made by mkostemp, so this holds only if the mode was
    // carried over.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
