/*
 * Exercises the helpers that reach a dataset field by name: type letters, lenient writing, reading
 * with defaults, and BLOB content moved to and from hex text and files. Each test starts from the
 * fixture's freshly created, empty client dataset, so a record must be appended before anything
 * can be stored. The expected texts depend on the shared format settings, which SetUp assigns and
 * TearDown puts back to the German ones. Two tests run through tables of cases and add the field
 * and input to a failure message. Most writes leave the record pending, and the test itself
 * decides between Post and Cancel.
 */
#include "toolkit/field_access.h"

#include "toolkit/messages.h"

#include "platform/db/client_dataset.h"
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace toolkit;
using data::TClientDataSet;

namespace {

class FieldAccess : public ::testing::Test {
protected:
    TClientDataSet ds;

    void SetUp() override
    {
        // The expected texts use a decimal comma and dates such as 31.12.2011, so the whole German
        // set is assigned before one member is changed; settings left by an earlier test cannot
        // leak in.
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        rtl::DefaultFormatSettings().CurrencyString = "";
        const struct {
            const char* name;
            data::TFieldType type;
            int size;
        } defs[] = {
            {"Name", data::ftString, 20}, {"Nr", data::ftAutoInc, 0},        {"Menge", data::ftInteger, 0},
            {"Preis", data::ftFloat, 0},  {"Betrag", data::ftCurrency, 0},   {"Bezahlt", data::ftBoolean, 0},
            {"Datum", data::ftDate, 0},   {"Notiz", data::ftMemo, 0},        {"Lang", data::ftWideMemo, 0},
            {"Daten", data::ftBlob, 0},   {"Bild", data::ftGraphic, 0},      {"Gross", data::ftLargeint, 0},
            {"Roh", data::ftBytes, 2},    {"Breit", data::ftWideString, 10}, {"Rabatt", data::ftFloat, 0},
        };
        // The order of the definitions matters: a numeric reference counts from zero, so "2" in
        // the TypeLetters cases means Menge, after Name (0) and Nr (1).
        for (const auto& d : defs)
            ds.FieldDefs().Add(d.name, d.type, d.size);
        // Rabatt and Preis are both floats, but only Rabatt gets a precision. The same 2/3 is
        // later shown as 0,67 for one and with fifteen digits for the other. It is set before
        // CreateDataSet, which builds the fields from the definitions.
        ds.FieldDefs()[ds.FieldDefs().IndexOf("Rabatt")].Precision = 2;
        ds.CreateDataSet();
    }
    void TearDown() override { rtl::DefaultFormatSettings() = rtl::GermanFormatSettings(); }
};

}  // namespace

TEST_F(FieldAccess, TypeLetters)
{
    struct Case {
        const char* ref;
        int mode;
        const char* letter;
    };
    // Mode 0 puts the autoincrement, integer, float and currency fields together as "n", while
    // mode 2 tells them apart as a, i, f and c. Mode 1 lies between: Nr is "i" there. A type
    // without a letter, an unknown name and an index past the end all give an empty text.
    const Case cases[] = {
        {"Name", 0, "s"},    {"Nr", 0, "n"},    {"Nr", 1, "i"},    {"Nr", 2, "a"},     {"Menge", 0, "n"},
        {"Menge", 2, "i"},   {"Preis", 0, "n"}, {"Preis", 2, "f"}, {"Betrag", 0, "n"}, {"Betrag", 2, "c"},
        {"Bezahlt", 0, "b"}, {"Datum", 0, "d"}, {"Notiz", 0, "m"}, {"Lang", 0, "m"},   {"Daten", 0, "x"},
        {"Bild", 0, ""},     {"Gross", 0, ""},  {"Roh", 0, ""},    {"Breit", 0, "s"},  {"Fehlt", 0, ""},
        {"2", 2, "i"},       {"99", 0, ""},     {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getFieldTyp(&ds, c.ref, c.mode), c.letter) << c.ref << " " << c.mode;

    struct Is {
        const char* ref;
        const char* types;
        bool result;
    };
    // The types argument may be a comma list and ignores case. It is not a plain comparison with
    // the mode 0 letter: Lang answers to "memo" but not to "m", though its letter is "m", and the
    // currency field Betrag also counts as "i".
    const Is is[] = {
        {"Lang", "memo", true},  {"Lang", "m", false},  {"Notiz", "m", true},      {"Betrag", "i", true},
        {"Menge", "s,n", true},  {"Name", "s,n", true}, {"Bezahlt", "s,n", false}, {"Nr", "a", true},
        {"Datum", "date", true}, {"Datum", "d", true},  {"Fehlt", "s", false},     {"Name", "STRING", true},
    };
    for (const Is& c : is)
        EXPECT_EQ(isFieldTyp(&ds, c.ref, c.types), c.result) << c.ref << " " << c.types;
}

TEST_F(FieldAccess, SetFieldTextConvertsLeniently)
{
    EXPECT_FALSE(setFieldText(&ds, "Name", "x")) << "an empty dataset cannot be edited";
    // One pending record takes all writes below and is dropped by Cancel at the end, so nothing is
    // ever posted.
    ds.Append();
    struct Case {
        const char* field;
        rtl::Variant value;
        const char* text;
    };
    // The rows for one field build on each other. Datum first takes a real date, so the empty text
    // after the impossible 31.02.2011 proves that the old value was replaced and not just kept.
    // Name likewise goes from "abc" to empty.
    const Case cases[] = {
        {"Name", "\"abc\"", "abc"},  {"Preis", "12,5", "12,5"}, {"Preis", "12 Stk", "12"},
        {"Preis", "x", "0"},  // an unreadable number stores 0
        {"Bezahlt", "ja", "True"},   {"Bezahlt", "0", "False"}, {"Datum", "31.12.2011", "31.12.2011"},
        {"Datum", "31.02.2011", ""}, {"Menge", 7, "7"},         {"Name", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(setFieldText(&ds, c.field, c.value)) << c.field;
        EXPECT_EQ(getFieldText(&ds, c.field), c.text) << c.field << " " << rtl::VarToStr(c.value);
    }
    // In a memo "|" and "<br>" become CR LF line breaks, but a comma is ordinary text.
    EXPECT_TRUE(setFieldText(&ds, "Notiz", "a|b|c"));
    EXPECT_EQ(getFieldText(&ds, "Notiz"), "a\r\nb\r\nc");
    EXPECT_TRUE(setFieldText(&ds, "Notiz", "a,b,c"));
    EXPECT_EQ(getFieldText(&ds, "Notiz"), "a,b,c");
    EXPECT_TRUE(setFieldText(&ds, "Notiz", "a<br>b"));
    EXPECT_EQ(getFieldText(&ds, "Notiz"), "a\r\nb");
    // Hex text with the 0x prefix is stored as bytes: four digits give the two bytes 41 and 42.
    EXPECT_TRUE(setFieldText(&ds, "Daten", "0x4142"));
    EXPECT_EQ(blobSize(&ds, "Daten"), 2);
    EXPECT_EQ(blobToHex(&ds, "Daten"), "4142");
    EXPECT_FALSE(setFieldText(&ds, "Bild", "x")) << "no type letter";
    EXPECT_FALSE(setFieldText(&ds, "Fehlt", "x"));
    ds.Cancel();
}

TEST_F(FieldAccess, ReadingGivesSafeDefaults)
{
    ds.Append();
    ds.Post();  // every field null
    EXPECT_EQ(getFieldVar(&ds, "Datum"), rtl::Variant(0));
    EXPECT_EQ(getFieldVar(&ds, "Bezahlt"), rtl::Variant(false));
    EXPECT_EQ(getFieldVar(&ds, "Name"), rtl::Variant(""));
    EXPECT_EQ(getFieldVar(&ds, "Fehlt"), rtl::Variant(""));
    EXPECT_EQ(getFieldInt(&ds, "Menge"), 0);
    EXPECT_EQ(getFieldFloat(&ds, "Fehlt"), 0.0);
    EXPECT_EQ(fmtField(&ds, "Betrag"), "");
    EXPECT_EQ(fmtField(&ds, "Daten"), "") << "an empty binary BLOB";
    EXPECT_EQ(blobToHex(&ds, "Daten"), "");
    EXPECT_EQ(blobSize(&ds, "Daten"), 0);
    // Unlike the readers above, which answer an unknown field with a default, blobSize raises for
    // it. A null BLOB is still a plain size of 0.
    EXPECT_THROW(blobSize(&ds, "Fehlt"), rtl::EDatabaseError);

    ds.Edit();
    ds.FieldByName("Name")->SetAsString("12x");
    ds.FieldByName("Betrag")->SetAsFloat(3.5);
    ds.FieldByName("Preis")->SetAsFloat(2.0 / 3);
    ds.FieldByName("Rabatt")->SetAsFloat(2.0 / 3);
    hexToBlob("01FF", &ds, "Daten");
    ds.Post();
    EXPECT_EQ(getFieldInt(&ds, "Name"), 0) << "a text that is no number";
    // The integer reader rounds 3.5 up to 4 and does not cut it to 3; the variant reader keeps the
    // fraction.
    EXPECT_EQ(getFieldInt(&ds, "Betrag"), 4);
    EXPECT_EQ(getFieldVar(&ds, "Betrag").ToDouble(), 3.5);
    EXPECT_EQ(fmtField(&ds, "Betrag"), "3,50");
    // hexToBlob took the digits without a prefix; fmtField adds 0x in front, which blobToHex does
    // not.
    EXPECT_EQ(fmtField(&ds, "Daten"), "0x01FF");
    EXPECT_EQ(fmtField(&ds, "Preis"), "0,666666666666667") << "no precision in the definition";
    EXPECT_EQ(fmtField(&ds, "Rabatt"), "0,67");
}

TEST_F(FieldAccess, BlobsToAndFromFiles)
{
    // The process id in the name keeps test runs side by side from sharing a directory.
    std::string dir = ::testing::TempDir() + "fa_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::string in = dir + "/in.bin", out = dir + "/out.bin";
    {
        std::ofstream f(in, std::ios::binary);
        // The explicit length of 10 keeps the zero byte and the byte after it; without it the
        // string would end after the eight characters of "%PDF-1.4".
        f << std::string("%PDF-1.4\0\1", 10);
    }
    EXPECT_TRUE(fileToBlob(&ds, "Daten", in)) << "editadd appends on an empty table";
    // fileToBlob leaves the new record pending, so the caller has to post it.
    EXPECT_EQ(ds.State(), data::dsInsert);
    ds.Post();
    EXPECT_EQ(blobType(&ds, "Daten"), "pdf");
    EXPECT_EQ(blobType(&ds, "Notiz"), "") << "null";
    EXPECT_EQ(blobType(&ds, "Name"), "") << "no BLOB";
    EXPECT_EQ(blobSize(&ds, "Daten"), 10);
    EXPECT_TRUE(blobToFile(&ds, "Daten", out));
    std::ifstream back(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), std::string("%PDF-1.4\0\1", 10));
    EXPECT_FALSE(blobToFile(&ds, "Notiz", out)) << "null";
    EXPECT_FALSE(fileToBlob(&ds, "Name", in)) << "no BLOB";
    // A missing file raises, whereas an unsuitable field only gives false. The Cancel that follows
    // returns to the posted record before the next call.
    EXPECT_THROW(fileToBlob(&ds, "Daten", dir + "/missing"), rtl::EFOpenError);
    ds.Cancel();
    EXPECT_TRUE(fileToBlob(&ds, "Daten", ""));
    ds.Post();
    EXPECT_EQ(blobSize(&ds, "Daten"), 0);
    std::filesystem::remove_all(dir);
}
