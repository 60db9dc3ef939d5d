/*
 * Tests backup and restore, the filter helpers and the address and structure listings against
 * client datasets held in memory. The fixture DataToolsTest supplies a root folder for files and
 * rec, which records messages, questions and progress and plays back prepared answers. The tests
 * fill a small table, call the function and compare field values, filter texts, shown messages and
 * files. The wording of messages and prompts is compared literally, so a changed text in the
 * toolkit breaks them.
 */
#include "toolkit/dataset_backup.h"
#include "toolkit/dataset_filters.h"
#include "toolkit/dataset_structure.h"

#include "toolkit/data_tools_test_support.h"
#include "toolkit/file_types.h"
#include "toolkit/file_utils.h"

#include <gtest/gtest.h>

using namespace toolkit;
using namespace toolkit::testing;

namespace {

class Backup : public DataToolsTest {
protected:
    // Messages quote the file name as it was passed, so the expected texts are built with this
    // same function.
    std::string path(const std::string& name) { return (root / name).string(); }
};

TEST_F(Backup, RoundTripKeepsEveryValueAndTheAutoincrementNumbers)
{
    data::TClientDataSet people;
    makePeople(people);
    // Gaps in the numbers: the restore must not renumber.
    people.First();
    // Deleting the second of three people leaves the numbers 1 and 3, and the added person gets 4.
    people.Next();
    people.Delete();
    addPerson(people, {"Neu", "Graz", 1, 0.5, 0.5, "x"});
    const std::string file = path("adr.cds");
    // Without a client dataset the backup works through its temporary one, and report asks for the
    // message compared next.
    ASSERT_TRUE(dbBackup(&people, nullptr, file, true));
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Backup erstellt: " + file});
    EXPECT_EQ(getFileType(file), "cds");
    // The backup disables the controls of its source, so this checks that they are enabled again.
    EXPECT_FALSE(people.ControlsDisabled());

    data::TClientDataSet copy;
    definePeople(copy);
    ASSERT_EQ(dbRestore(file, &copy), 3);
    EXPECT_FALSE(copy.ControlsDisabled());
    people.First();
    copy.First();
    // Both datasets are walked in step, which works because the restore appends in the order of
    // the file and the count of 3 was asserted before.
    while (!people.Eof()) {
        for (data::TField* f : people.Fields())
            EXPECT_EQ(copy.FieldByName(f->FieldName())->AsString(), f->AsString()) << f->FieldName();
        people.Next();
        copy.Next();
    }
    // Numbers 1, 3, 4 restored; the next one given lies above them.
    copy.Append();
    copy.FieldByName("Name")->SetAsString("danach");
    copy.Post();
    // The highest restored number is 4, so the counter has to continue with 5. A 4 here would mean
    // that the restore left the counter behind the stored numbers.
    EXPECT_EQ(copy.FieldByName("Nr")->AsInteger(), 5);
}

TEST_F(Backup, FailuresAreReportedAndNothingHalfIsWritten)
{
    data::TClientDataSet closed;
    // A closed dataset gives false without a message: the single message expected further down
    // would otherwise be the second.
    EXPECT_FALSE(dbBackup(&closed, nullptr, path("x.cds"), true));

    data::TClientDataSet people;
    makePeople(people);
    // A client dataset given by the caller that refuses one record.
    data::TClientDataSet target;
    int posts = 0;
    // The handler raises at the second post only, so records 1 and 3 are copied and the run must
    // still count as failed.
    target.BeforePost = [&](data::TDataSet&) {
        if (++posts == 2)
            throw rtl::EDatabaseError("Platte voll");
    };
    // The file gets known content first, so the comparison below can show that it was left alone.
    writeFile("alt.cds", "old backup");
    EXPECT_FALSE(dbBackup(&people, &target, path("alt.cds"), true));
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].kind, MsgKind::Error);
    // rfind with position 0 tests for a prefix. The label goes on with the first field and its
    // value, which are not compared here.
    EXPECT_EQ(rec.shown[0].text.rfind("Fehler Backup: " + path("alt.cds") + "\r\nDatensatz 2", 0), 0u)
        << rec.shown[0].text;
    EXPECT_NE(rec.shown[0].text.find("Platte voll"), std::string::npos);
    EXPECT_EQ(errorList().Count(), 1);
    EXPECT_EQ(readFile(path("alt.cds")), "old backup") << "an incomplete backup does not replace the last one";

    // A backup that cannot be written.
    rec.clear();
    // The folder fehlt is not there, so the records are copied and the error comes from saving the
    // file.
    EXPECT_FALSE(dbBackup(&people, nullptr, path("fehlt/x.cds"), true));
    EXPECT_EQ(rec.shown.at(0).text.rfind("Fehler Backup: ", 0), 0u);

    // Stopped by the user.
    rec.clear();
    // The recorder stops the run at the first step. No record has failed by then, so this takes
    // the path for a stopped backup, which saves nothing.
    rec.cancelAtStep = 1;
    EXPECT_FALSE(dbBackup(&people, nullptr, path("stop.cds"), true));
    EXPECT_FALSE(std::filesystem::exists(path("stop.cds")));
    // The 3 is the record count handed to the progress display as its total.
    EXPECT_EQ(rec.progress.front(), "begin Backup: " + path("stop.cds") + " 3 cancellable");
}

TEST_F(Backup, RestoreOfAMissingFileOrCancelledChoiceGivesMinusOne)
{
    data::TClientDataSet people;
    makePeople(people);
    // The open dataset people is only a target here, and both calls fail before a record is
    // appended to it.
    EXPECT_EQ(dbRestore(path("fehlt.cds"), &people), -1);
    EXPECT_TRUE(rec.shown.empty()) << "no dialog";
    writeFile("kaputt.cds", "no backup at all");
    EXPECT_EQ(dbRestore(path("kaputt.cds"), &people), -1);
    // Unlike the missing file, a file that exists but cannot be loaded is reported once.
    EXPECT_EQ(rec.shown.size(), 1u);

    ASSERT_TRUE(dbBackup(&people, nullptr, path("b.cds"), false));
    std::string askedSource;
    // The choice notes the class of its source and then returns false, because that class is not
    // "never". The restore must stop although a usable field list was set. The former choice is
    // kept in old.
    auto old = setRestoreFieldChoice([&](data::TDataSet& source, data::TDataSet&, std::string& fields) {
        askedSource = source.ClassName();
        fields = "Name->Ort";
        return askedSource == "never";
    });
    EXPECT_EQ(dbRestore(path("b.cds"), &people), -1);
    EXPECT_EQ(askedSource, "TClientDataSet");

    // A chosen mapping: names into the town field only.
    setRestoreFieldChoice([](data::TDataSet&, data::TDataSet&, std::string& fields) {
        fields = "Name->Ort";
        return true;
    });
    // Only the pair from Name to Ort exists, so the other fields receive nothing: Ort holds the
    // person's name and Name stays null.
    data::TClientDataSet other;
    definePeople(other);
    EXPECT_EQ(dbRestore(path("b.cds"), &other), 3);
    other.First();
    EXPECT_EQ(other.FieldByName("Ort")->AsString(), "M\xC3\xBCller & Co");
    EXPECT_TRUE(other.FieldByName("Name")->IsNull());
    // The choice outlives the test, so the former one is put back for the tests that follow.
    setRestoreFieldChoice(old);
}

TEST_F(Backup, CopyFieldDefsBetweenClasses)
{
    data::TClientDataSet people;
    makePeople(people);
    data::TClientDataSet same;
    // Both datasets have the same class name, so 1 is the mark for definitions taken over at once.
    // The next line compares the real counts.
    EXPECT_EQ(copyFieldDefs(&people, &same), 1);
    EXPECT_EQ(same.FieldDefs().Count(), people.FieldDefs().Count());

    // Another class: autoincrement as integer, amounts with precision 2.
    class Other : public data::TClientDataSet {
    public:
        // The class name alone decides the path in copyFieldDefs, so overriding it is enough to
        // reach the copy field by field.
        const char* ClassName() const override { return "TOther"; }
    } other;
    other.FieldDefs().Add("Nr", data::ftAutoInc);
    // Required in the source on purpose: the copied definition must not be required, or a backup
    // could refuse an empty value.
    other.FieldDefs().Add("Name", data::ftString, 20, true);
    other.FieldDefs().Add("Betrag", data::ftBCD);
    // The copy between classes walks the fields of the source and not just its definitions, so the
    // dataset is created first.
    other.CreateDataSet();
    data::TClientDataSet cds;
    EXPECT_EQ(copyFieldDefs(&other, &cds), 3);
    EXPECT_EQ(cds.FieldDefs()[0].DataType, data::ftInteger);
    EXPECT_FALSE(cds.FieldDefs()[1].Required);
    EXPECT_EQ(cds.FieldDefs()[1].Size, 20);
    EXPECT_EQ(cds.FieldDefs()[2].Precision, 2);
}

class Filters : public DataToolsTest {};

TEST_F(Filters, AddFilterPutsTheConditionInFrontOnce)
{
    data::TClientDataSet ds;
    makePeople(ds);
    ds.SetFilter("Menge = 3 or Menge = 12");
    ds.SetFilteredProp(true);
    EXPECT_TRUE(addFilter(&ds, "Menge > 5"));
    // The old filter is put in brackets because "and" binds tighter than "or". Without them, Menge
    // = 12 would pass regardless of the new condition.
    EXPECT_EQ(ds.Filter(), "Menge > 5 and (Menge = 3 or Menge = 12)");
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_TRUE(addFilter(&ds, "Menge > 5"));
    EXPECT_EQ(ds.Filter(), "Menge > 5 and (Menge = 3 or Menge = 12)") << "a second call changes nothing";

    // The text starts and ends with a bracket, but these belong to different pairs, so it needs an
    // outer pair. The next filter already has one and gets no second.
    ds.SetFilter("(Menge = 3) or (Menge = 12)");
    addFilter(&ds, "Aktiv");
    EXPECT_EQ(ds.Filter(), "Aktiv and ((Menge = 3) or (Menge = 12))") << "not one enclosing pair";
    ds.SetFilter("(Menge = 3 or Menge = 12)");
    addFilter(&ds, "Aktiv");
    EXPECT_EQ(ds.Filter(), "Aktiv and (Menge = 3 or Menge = 12)");

    // With filtering switched off the old text no longer applies, so the new condition replaces it
    // instead of being joined to it.
    ds.SetFilteredProp(false);
    EXPECT_TRUE(addFilter(&ds, "Menge = 7"));
    EXPECT_EQ(ds.Filter(), "Menge = 7");
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_FALSE(addFilter(nullptr, "x"));
}

TEST_F(Filters, ShortEntriesBecomeConditions)
{
    data::TClientDataSet ds;
    makePeople(ds);
    struct Case {
        const char* field;
        const char* entry;
        const char* condition;
    };
    // Plain text becomes a prefix search with a closing %, and the wildcards ? and * become _ and
    // %. A pattern already ending in * gets no second %. The number 1.234,5 loses its thousands
    // point and gets a decimal point, and quotes within a value are doubled. The word null works
    // in upper and lower case.
    const Case cases[] = {
        {"Ort", "M\xC3\xBCl", "[Ort] like 'M\xC3\xBCl%'"},
        {"Betrag", ">=100", "[Betrag] >= 100"},
        {"Betrag", "<>1.234,5", "[Betrag] <> 1234.5"},
        {"Menge", "<5", "[Menge] < 5"},
        {"Datum", "<31.12.2011", "[Datum] < '31.12.2011'"},
        {"Name", "M?ller*", "[Name] like 'M_ller%'"},
        {"Name", "O'Brien", "[Name] like 'O''Brien%'"},
        {"Name", "x' or 'a'='a", "[Name] like 'x'' or ''a''=''a%'"},
        {"Name", "=null", "[Name] is null"},
        {"Menge", "<>NULL", "[Menge] is not null"},
        {"Aktiv", "ja", "[Aktiv] = true"},
        {"Name", ">M", "[Name] > 'M'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string condition;
        // Starts as true so that the check below proves the function resets it for entries without
        // a plus.
        bool extend = true;
        ASSERT_TRUE(filterCondition(&ds, c.field, c.entry, condition, extend));
        EXPECT_EQ(condition, c.condition);
        EXPECT_FALSE(extend);
    }
    std::string condition;
    bool extend = false;
    // Two outcomes pass: the entry is refused, or the condition is exactly "[Menge] = 1". Anything
    // that carries the "or" into the filter fails.
    EXPECT_FALSE(filterCondition(&ds, "Menge", "1 or 1=1", condition, extend) && condition != "[Menge] = 1")
        << condition;
    EXPECT_FALSE(filterCondition(&ds, "Menge", "viele", condition, extend)) << "no number, no filter";
}

TEST_F(Filters, AskFilterFiltersAndKeepsTheOldFilterOnFailure)
{
    data::TClientDataSet ds;
    makePeople(ds);
    addPerson(ds, {"M\xC3\xB6ller", "Wien", 2, 0, 0, ""});
    // Two characters stand between M and ller here, so "M?ller" must not find this name. The
    // \xC3\xB6 above is one character in two UTF-8 bytes and must match.
    addPerson(ds, {"Mxyller", "Wien", 2, 0, 0, ""});
    ASSERT_TRUE(askFilter(&ds, "Name", "M?ller"));
    EXPECT_EQ(ds.RecordCount(), 2) << "M\xC3\xBCller & Co and M\xC3\xB6ller, one character for the ?";
    ASSERT_TRUE(askFilter(&ds, "Name", "O'Brien"));
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "O'Brien <x>");
    ASSERT_TRUE(askFilter(&ds, "Name", "x' or 'a'='a"));
    EXPECT_EQ(ds.RecordCount(), 0) << "the entry is a value, not filter syntax";

    ASSERT_TRUE(askFilter(&ds, "Ort", "Wien"));
    // The leading plus extends the current filter: the new condition goes behind the old one,
    // whereas addFilter puts it in front.
    ASSERT_TRUE(askFilter(&ds, "Menge", "+<5"));
    EXPECT_EQ(ds.Filter(), "[Ort] like 'Wien%' and [Menge] < 5");
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.SetFilter("[Menge] = 3 or [Menge] = 2");
    ASSERT_TRUE(askFilter(&ds, "Ort", "+Wien"));
    EXPECT_EQ(ds.Filter(), "([Menge] = 3 or [Menge] = 2) and [Ort] like 'Wien%'");
    EXPECT_EQ(ds.RecordCount(), 2);

    // An entry that is no number must leave both the filter text and its switched-on state as they
    // were.
    EXPECT_FALSE(askFilter(&ds, "Menge", "+viele"));
    EXPECT_EQ(ds.Filter(), "([Menge] = 3 or [Menge] = 2) and [Ort] like 'Wien%'");
    EXPECT_TRUE(ds.Filtered());
    EXPECT_FALSE(askFilter(&ds, "Fehlt", "x"));

    // A lone * and an empty entry both switch the filter off.
    EXPECT_TRUE(askFilter(&ds, "Name", "*"));
    EXPECT_FALSE(ds.Filtered());
    EXPECT_TRUE(askFilter(&ds, "Name", ""));
    EXPECT_FALSE(ds.Filtered());
}

TEST_F(Filters, AskFilterWithQuestionMarkAsks)
{
    data::TClientDataSet ds;
    makePeople(ds);
    // An answer without a value stands for a cancelled question, which gives false. The text
    // "Bern" pushed later is then used like a typed entry.
    rec.inputs.push_back(std::nullopt);
    EXPECT_FALSE(askFilter(&ds, "Ort", "?"));
    ASSERT_EQ(rec.asked.size(), 1u);
    EXPECT_EQ(rec.asked[0].caption, "Datensatz filtern: (Ort)");
    EXPECT_EQ(rec.asked[0].prompt,
              "Feld: Ort\r\n= , < , > , <= , >= , <>  (Vergleich und Wert)\r\n\r\nleer  (Filter aufheben)\r\n"
              "+     (Filter erweitern)");
    EXPECT_EQ(rec.asked[0].preset, "");
    rec.inputs.push_back(std::string("Bern"));
    EXPECT_TRUE(askFilter(&ds, "Ort", "?"));
    EXPECT_EQ(ds.RecordCount(), 1);
}

class Structure : public DataToolsTest {
protected:
    data::TClientDataSet ds;
    void address(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        // The fields are defined for every address, also those without a value, so a test can fill
        // them later through Edit and Post.
        for (const char* f : {"Firma", "Anrede", "Vorname", "Name", "Zusatz", "Strasse", "Land", "PLZ", "Ort"})
            ds.FieldDefs().Add(f, data::ftString, 40);
        ds.CreateDataSet();
        ds.Append();
        for (const auto& [f, v] : values)
            ds.FieldByName(f)->SetAsString(v);
        ds.Post();
    }
};

TEST_F(Structure, AddressBlocks)
{
    address({{"Firma", "ACME"},
             {"Anrede", "Herr"},
             {"Vorname", "Max"},
             {"Name", "Muster"},
             {"Strasse", "Weg 1"},
             {"Land", "AT"},
             {"PLZ", "1010"},
             {"Ort", "Wien"}});
    // A short country code goes in front of the postal code. A country written out, as further
    // down, gets a line of its own at the end.
    EXPECT_EQ(getAdrBlock(&ds, true), "ACME\r\nHerr Max Muster\r\nWeg 1\r\nAT-1010 Wien\r\n");
    EXPECT_EQ(getAdrBlock(&ds, false), "ACME\r\nMax Muster\r\nWeg 1\r\nAT-1010 Wien\r\n");
    ds.Edit();
    ds.FieldByName("Firma")->Clear();
    ds.FieldByName("Land")->SetAsString("\xC3\x96sterreich");
    ds.FieldByName("Zusatz")->SetAsString("Postfach 12");
    ds.Post();
    EXPECT_EQ(getAdrBlock(&ds, true),
              "Herr\r\nMax Muster\r\nWeg 1\r\nPostfach 12\r\n1010 Wien\r\n\xC3\x96sterreich\r\n");
    ds.Edit();
    // An addition starting with c/o belongs above the street, while the Postfach before stood
    // below it. Familie keeps its own line even with a company.
    ds.FieldByName("Zusatz")->SetAsString("c/o Meier");
    ds.FieldByName("Firma")->SetAsString("ACME");
    ds.FieldByName("Anrede")->SetAsString("Familie");
    ds.FieldByName("Land")->SetAsString("D");
    ds.Post();
    EXPECT_EQ(getAdrBlock(&ds, true), "ACME\r\nFamilie\r\nMax Muster\r\nc/o Meier\r\nWeg 1\r\nD-1010 Wien\r\n");
    ds.Edit();
    ds.FieldByName("Anrede")->SetAsString("Herr");
    ds.FieldByName("Vorname")->Clear();
    ds.FieldByName("Name")->Clear();
    ds.Post();
    // Without first and last name the salutation still gets its line.
    EXPECT_EQ(getAdrBlock(&ds, true), "ACME\r\nHerr\r\nc/o Meier\r\nWeg 1\r\nD-1010 Wien\r\n");
}

TEST_F(Structure, ListingAndColumnDefinitions)
{
    ds.FieldDefs().Add("Name", data::ftString, 30);
    ds.FieldDefs().Add("Nr", data::ftAutoInc, 0, true);
    ds.FieldDefs().Add("Datum", data::ftDateTime);
    ds.FieldDefs().Add("Zeit", data::ftTimeStamp);
    ds.FieldDefs().Add("Klein", data::ftSmallint);
    ds.FieldDefs().Add("Gross", data::ftLargeint);
    ds.FieldDefs().Add("Wort", data::ftWord);
    ds.FieldDefs().Add("Bild", data::ftGraphic);
    ds.FieldDefs().Add("Text", data::ftMemo);
    ds.FieldDefs().Add("Daten", data::ftBlob);
    ds.FieldDefs().Add("Betrag", data::ftCurrency);
    // Add returns the new definition, so the precision can be set on it directly.
    ds.FieldDefs().Add("Wert", data::ftFloat).Precision = 15;
    ds.CreateDataSet();
    rtl::TStringList l;
    EXPECT_EQ(listStructure(&ds, l), 12);
    EXPECT_EQ(l[0], "Tabelle");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "Nr    Name                Typ                 Size                Null");
    // The rule is as wide as the heading: 6 for the number, three columns of 20 and 4 for Null
    // make 70.
    EXPECT_EQ(l[3], std::string(70, '-'));
    EXPECT_EQ(l[4], "1     Name                String              30                  yes");
    EXPECT_EQ(l[5], "2     Nr                  AutoInc             A                   no");
    // Four heading lines come first, so field 12 stands at index 15. The result 12 counts fields,
    // not lines.
    EXPECT_EQ(l[15], "12    Wert                Float               F.15                yes");

    rtl::TStringList sql;
    EXPECT_EQ(mkCreateTable(&ds, sql, true), 12);
    // The last column has no comma, since nothing follows it. Word and graphic fields are expected
    // as CHAR with their size 0.
    const std::vector<std::string> expected = {"Name  CHAR(30),",       "Nr  AUTOINC NOT NULL,", "Datum  TIMESTAMP,",
                                               "Zeit  TIME,",           "Klein  INTEGER,",       "Gross  INTEGER,",
                                               "Wort  CHAR(0),",        "Bild  CHAR(0),",        "Text  LONGVARCHAR,",
                                               "Daten  LONGVARBINARY,", "Betrag  DOUBLE 2,",     "Wert  DOUBLE 15"};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sql[static_cast<int>(i)], expected[i]);
    rtl::TStringList plain;
    mkCreateTable(&ds, plain, false);
    // In this form the last item is 0 for the optional Name and -1 for the required Nr.
    EXPECT_EQ(plain[0], "1;Name;String;30.0;0");
    EXPECT_EQ(plain[1], "2;Nr;AutoInc;0.0;-1");
}

}  // namespace
