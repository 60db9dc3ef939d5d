/*
 * These tests pin how the field layer converts, stores and finds values: native date and buffer
 * forms, text under German format settings, field and parameter lookup by name, and the name index
 * behind such lookups. Typical cases define fields on a client dataset, append a record, write
 * through one accessor and read back through another. The index tests take a plain one-by-one
 * comparison as the reference and accept an answer of Unknown, which leaves the decision to the
 * caller. Format settings and collation are shared by the whole process, so tests that change them
 * must put them back.
 */
#include "platform/db/fields.h"

#include "platform/db/client_dataset.h"
#include "platform/db/native_buffers.h"
#include "platform/db/params.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace data;

namespace {

// Only the tests that read or write localised text, or sit beside them, use this fixture; the
// plain TEST cases further down run without its SetUp.
class FieldsTest : public ::testing::Test {
protected:
    // DefaultFormatSettings returns a reference to shared state, so assigning through it resets
    // whatever an earlier test left. The expected texts rely on it: decimal comma, dates as
    // 31.12.2010.
    void SetUp() override { rtl::DefaultFormatSettings() = rtl::GermanFormatSettings(); }
};

// A dataset with one record whose native field buffers are visible, and
// that checks the layer zero-fills every buffer before GetFieldData.
class TNativeDataSet : public TClientDataSet {
public:
    // Once set, the flag stays set, so one check after many reads covers them all.
    bool sawDirtyBuffer = false;

protected:
    // The check has to run before the base class call, because that call writes the value into the
    // same buffer. It reads DataSize() bytes, so a caller's buffer must be at least that large. A
    // null buffer has nothing to inspect and goes straight to the base class.
    bool GetFieldData(TField* field, void* buffer) override
    {
        if (buffer)
            for (int i = 0; i < field->DataSize(); ++i)
                if (static_cast<uint8_t*>(buffer)[i] != 0)
                    sawDirtyBuffer = true;
        return TClientDataSet::GetFieldData(field, buffer);
    }
};

}  // namespace

TEST_F(FieldsTest, NativeDateAndTimeForms)
{
    // Native dates count days with 0001-01-01 as day 1. DateDelta is the native number of day 0 of
    // the floating-point form, 1899-12-30, so converting a date means adding DateDelta to its
    // whole days.
    EXPECT_EQ(DateTimeToNativeDate(EncodeDateTime(1, 1, 1, 0, 0, 0, 0)), 1);
    EXPECT_EQ(DateTimeToNativeDate(0), DateDelta);
    // The fraction .75 is a time of day and must not round the date up to 40544.
    EXPECT_EQ(DateTimeToNativeDate(40543.75), DateDelta + 40543);
    EXPECT_EQ(DateTimeToNativeTime(0.5), MSecsPerDay / 2);
    // Below zero the whole part counts days backwards while the fraction still runs forward from
    // midnight. So -1.25 is day -1 plus a quarter day, not a quarter day before day -1.
    EXPECT_EQ(DateTimeToNativeTime(-1.25), MSecsPerDay / 4);  // 1899-12-29 06:00
    EXPECT_DOUBLE_EQ(NativeDateToDateTime(DateDelta + 2), 2.0);

    // 08:05:00 comes back as 08:05:00, also from a value a hair below it.
    const double when = 40543 + (8 * 3600 + 5 * 60) / 86400.0;
    // The native date-time is a double holding milliseconds: native day times MSecsPerDay plus the
    // time of day, here 29,100 seconds or 29,100,000 ms.
    double native = DateTimeToNativeDateTime(when);
    EXPECT_DOUBLE_EQ(native, (DateDelta + 40543.0) * MSecsPerDay + (8 * 3600 + 5 * 60) * 1000.0);
    int y, mo, d, h, mi, s, ms;
    // Conversion back has to round to the nearest millisecond. With truncation, a value 0.0004 ms
    // short would decode as 08:04:59.999 instead of 08:05:00.
    DecodeDateTime(NativeDateTimeToDateTime(native - 0.0004), y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::vector<int> {y, mo, d, h, mi, s, ms}), (std::vector<int> {2010, 12, 31, 8, 5, 0, 0}));
    // The round trip must keep the sign rule for days before 1899-12-30: day -1 at 06:00 comes
    // back as 29 December, not as the 28th at 18:00.
    DecodeDateTime(NativeDateTimeToDateTime(DateTimeToNativeDateTime(-1.25)), y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::vector<int> {y, mo, d, h}), (std::vector<int> {1899, 12, 29, 6}));

    TSQLTimeStamp ts = DateTimeToSQLTimeStamp(when);
    EXPECT_EQ(ts.Year, 2010);
    EXPECT_EQ(ts.Minute, 5);
    EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(ts), when);
    // The struct's members can be set to anything, so the range check happens on conversion and
    // ends in an exception rather than rolling over into January.
    ts.Month = 13;
    EXPECT_THROW(SQLTimeStampToDateTime(ts), rtl::EConvertError);
}

TEST_F(FieldsTest, NativeBufferFormsOfGetFieldData)
{
    TNativeDataSet ds;
    // The sizes given here are capacities for the value itself; the native buffers need extra room
    // for a terminator or a length prefix, as the DataSize() checks below show.
    ds.FieldDefs().Add("S", ftString, 5);
    ds.FieldDefs().Add("W", ftWideString, 3);
    ds.FieldDefs().Add("SI", ftSmallint);
    ds.FieldDefs().Add("BO", ftBoolean);
    ds.FieldDefs().Add("C", ftCurrency);
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("T", ftTime);
    ds.FieldDefs().Add("DT", ftDateTime);
    ds.FieldDefs().Add("VB", ftVarBytes, 4);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("S")->SetAsString("abc");
    ds.FieldByName("W")->SetAsString("äx");
    ds.FieldByName("SI")->SetAsInteger(-2);
    ds.FieldByName("BO")->SetAsBoolean(true);
    ds.FieldByName("C")->SetAsFloat(3.5);
    ds.FieldByName("D")->SetAsDateTime(2.0);
    ds.FieldByName("T")->SetAsDateTime(0.25);
    ds.FieldByName("DT")->SetAsDateTime(2.5);
    ds.FieldByName("VB")->SetAsString("xy");
    ds.Post();

    uint8_t buf[64];
    // Each read starts from a buffer full of 0xCC, so leftovers of the previous field cannot pass
    // for a correct result. EXPECT_TRUE also demands that GetData reports a value, since all
    // fields were assigned before Post.
    auto get = [&](const char* name) {
        std::memset(buf, 0xCC, sizeof buf);  // the layer must clear this
        EXPECT_TRUE(ds.FieldByName(name)->GetData(buf)) << name;
    };
    get("S");
    // Comparing four bytes includes the terminating zero, which a plain C string comparison would
    // not show.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string("abc\0", 4));
    // Five bytes of text plus one for the terminator.
    EXPECT_EQ(ds.FieldByName("S")->DataSize(), 6);
    get("W");
    // Three UTF-16 units plus a terminator, at two bytes each, make 8.
    EXPECT_EQ(ds.FieldByName("W")->DataSize(), 8);
    char16_t w[4];
    // Values are copied out with memcpy because buf is a byte array without the alignment or type
    // of the value in it.
    std::memcpy(w, buf, 8);
    // Though ä takes two bytes in the UTF-8 source text, it is one UTF-16 unit here, so the third
    // unit compared is the terminator.
    EXPECT_EQ(std::u16string(w, 3), std::u16string(u"äx\0", 3));
    get("SI");
    int16_t si;
    std::memcpy(&si, buf, 2);
    EXPECT_EQ(si, -2);
    get("BO");
    int16_t bo;
    std::memcpy(&bo, buf, 2);
    // In native form a boolean is a 16-bit integer with true as -1, all bits set. Code that
    // compares the native value with 1 would miss it.
    EXPECT_EQ(bo, -1);
    get("C");
    double c;
    std::memcpy(&c, buf, 8);
    EXPECT_EQ(c, 3.5);
    get("D");
    int32_t dd;
    std::memcpy(&dd, buf, 4);
    // A date field gives its day as a 32-bit integer: 2.0 becomes DateDelta + 2.
    EXPECT_EQ(dd, DateDelta + 2);
    get("T");
    int32_t t;
    std::memcpy(&t, buf, 4);
    // A time field gives milliseconds since midnight as a 32-bit integer: a quarter day is
    // 21,600,000.
    EXPECT_EQ(t, MSecsPerDay / 4);
    get("DT");
    double dt;
    std::memcpy(&dt, buf, 8);
    // Exact comparison is fine here, as day and half day are whole milliseconds that a double
    // holds without loss.
    EXPECT_EQ(dt, (DateDelta + 2.0) * MSecsPerDay + MSecsPerDay / 2);
    get("VB");
    // Variable-length bytes start with a 16-bit count, and the data follows at offset 2. Readers
    // have to use the count, since the bytes after the data are only padding.
    uint16_t len;
    std::memcpy(&len, buf, 2);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 2), 2), "xy");
    // This comes after the last read, so it covers every field type fetched above.
    EXPECT_FALSE(ds.sawDirtyBuffer);

    // Writing a native value: a date as its day number.
    ds.Edit();
    // SetData takes the same layout that GetData delivers, so the variable must be exactly the
    // 32-bit day number a date field uses.
    int32_t day = DateDelta + 40543;
    ds.FieldByName("D")->SetData(&day);
    EXPECT_EQ(ds.FieldByName("D")->AsString(), "31.12.2010");
    ds.Cancel();
}

TEST_F(FieldsTest, StringsAreCutAtWholeCharactersAndEmptyIsNull)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("S", ftString, 5);
    ds.FieldDefs().Add("W", ftWideString, 2);
    ds.CreateDataSet();
    ds.Append();
    TField* s = ds.FieldByName("S");
    s->SetAsString("abcdefg");
    EXPECT_EQ(s->AsString(), "abcde");
    // The limit of 5 counts bytes of UTF-8, and this text has 6. Cutting at byte 5 would leave the
    // first half of ä, so the cut moves back to 4.
    s->SetAsString("abcdä");  // ä is 2 bytes: it does not fit any more
    EXPECT_EQ(s->AsString(), "abcd");
    // An empty string is stored as null, so the two cannot be told apart once written.
    s->SetAsString("");
    EXPECT_TRUE(s->IsNull());
    TField* w = ds.FieldByName("W");
    // The limit of 2 counts UTF-16 units. The text needs 3, one for the letter and two for the
    // pair, and a cut after 2 would leave a lone surrogate, so the pair goes as a whole.
    w->SetAsString("a\U0001F600");  // a surrogate pair is never split
    EXPECT_EQ(w->AsString(), "a");
    w->SetAsString("xyz");
    EXPECT_EQ(w->AsString(), "xy");
    ds.Cancel();
}

TEST_F(FieldsTest, TextConversionsFollowTheFormatSettings)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("F", ftFloat);
    ds.FieldDefs().Add("C", ftCurrency);
    ds.FieldDefs().Add("I", ftInteger);
    ds.FieldDefs().Add("SI", ftSmallint);
    ds.FieldDefs().Add("B", ftBoolean);
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("T", ftTime);
    ds.FieldDefs().Add("DT", ftDateTime);
    ds.CreateDataSet();
    rtl::DefaultFormatSettings().CurrencyString = "";
    rtl::DefaultFormatSettings().CurrencyFormat = 0;
    ds.Append();
    struct Case {
        const char* field;
        const char* input;
        const char* text;
        const char* display;
    };
    // Each row goes in through SetText and comes back through both readers. Text is normalised on
    // the way: currency gets two decimals, a time gets its seconds, a boolean accepts a leading
    // part such as "fal", and a date-time at midnight shows the date alone.
    const Case cases[] = {
        {"F", "12,5", "12,5", "12,5"},
        {"F", "1E20", "1E20", "1E20"},
        {"C", "3,5", "3,50", "3,50"},
        {"I", "-42", "-42", "-42"},
        {"B", "T", "True", "True"},
        {"B", "fal", "False", "False"},
        {"D", "31.12.2010", "31.12.2010", "31.12.2010"},
        {"T", "08:05", "08:05:00", "08:05:00"},
        {"DT", "31.12.2010 08:05:00", "31.12.2010 08:05:00", "31.12.2010 08:05:00"},
        {"DT", "31.12.2010", "31.12.2010", "31.12.2010"},
    };
    for (const Case& c : cases) {
        TField* f = ds.FieldByName(c.field);
        f->SetText(c.input);
        EXPECT_EQ(f->Text(), c.text) << c.field << " " << c.input;
        EXPECT_EQ(f->DisplayText(), c.display) << c.field << " " << c.input;
    }
    struct Bad {
        const char* field;
        const char* input;
    };
    // Each input is wrong for its field in its own way: no number, a fraction for an integer, a
    // day February lacks, an unknown word, an hour past 23.
    const Bad bad[] = {{"F", "abc"}, {"I", "1,5"}, {"D", "31.02.2011"}, {"B", "vielleicht"}, {"T", "25:00"}};
    for (const Bad& b : bad) {
        TField* f = ds.FieldByName(b.field);
        // The text is taken before the attempt because a refused input must leave the earlier
        // value in place. For the time field that is 08:05:00 from the cases above.
        std::string before = f->Text();
        EXPECT_THROW(f->SetText(b.input), rtl::EConvertError) << b.field << " " << b.input;
        EXPECT_EQ(f->Text(), before);
    }
    // 40000 is beyond 32767, the top of a 16-bit integer, and must be refused rather than wrapped
    // to a negative number.
    EXPECT_THROW(ds.FieldByName("SI")->SetAsInteger(40000), rtl::EDatabaseError);
    EXPECT_THROW(ds.FieldByName("B")->AsDateTime(), rtl::EDatabaseError);  // no such access
    ds.FieldByName("F")->SetAsFloat(2.5);
    EXPECT_EQ(ds.FieldByName("F")->AsInteger(), 2);
    ds.FieldByName("F")->SetAsFloat(1e12);
    // 1e12 does not fit into 32 bits, so reading it as an integer raises an overflow instead of
    // returning a cut-off value.
    EXPECT_THROW(ds.FieldByName("F")->AsInteger(), rtl::EIntOverflow);
    ds.FieldByName("I")->Clear();
    EXPECT_TRUE(ds.FieldByName("I")->IsNull());
    EXPECT_TRUE(rtl::VarIsNull(ds.FieldByName("I")->Value()));
    // Null reads as 0 through the typed accessor and as empty text, so only IsNull or the variant
    // value tells null from a real zero.
    EXPECT_EQ(ds.FieldByName("I")->AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("I")->Text(), "");
    ds.Cancel();
    // The currency settings changed above are shared, and tests outside this fixture would
    // otherwise run with them.
    rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
}

TEST_F(FieldsTest, FieldLookupAndValidation)
{
    TClientDataSet ds;
    ds.SetName("aArtikel");
    ds.FieldDefs().Add("ArtikelNr", ftString, 10);
    ds.FieldDefs().Add("Menge", ftInteger);
    ds.CreateDataSet();
    EXPECT_EQ(ds.FieldByName("artikelnr"), ds.Fields()[0]);
    // FindField reports a missing name with null, while FieldByName throws. The message carries
    // the dataset's name, so a caller can tell which dataset lacked the field.
    EXPECT_EQ(ds.FindField("Fehlt"), nullptr);
    try {
        ds.FieldByName("Fehlt");
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "aArtikel: Field 'Fehlt' not found");
    }
    EXPECT_EQ(ds.GetFieldNames(), (std::vector<std::string> {"ArtikelNr", "Menge"}));
    EXPECT_EQ(FieldTypeName(ds.FieldByName("Menge")->DataType()), "ftInteger");
    EXPECT_EQ(FieldTypeName(ftWideMemo), "ftWideMemo");
    // These numbers are pinned because a new enumerator put in earlier would shift them silently,
    // and any code or data that uses the plain numbers would then mean another type.
    EXPECT_EQ(static_cast<int>(ftWideMemo), 39);
    EXPECT_EQ(static_cast<int>(ftExtended), 45);
    EXPECT_EQ(static_cast<int>(ftSingle), 51);
    EXPECT_EQ(static_cast<int>(bfInserted), 3);

    // OnValidate sees the new value and can refuse it.
    TField* menge = ds.FieldByName("Menge");
    // The handler reads the candidate value through the field itself and refuses it by throwing.
    // The field must then fall back: after the refused -1 it reads 5 again.
    menge->OnValidate = [](TField& f) {
        if (f.AsInteger() < 0)
            DatabaseError("Menge negativ");
    };
    ds.Append();
    menge->SetAsInteger(5);
    EXPECT_THROW(menge->SetAsInteger(-1), rtl::EDatabaseError);
    EXPECT_EQ(menge->AsInteger(), 5);
    // At this point the field has no value yet; reading it by name must simply succeed.
    ds.FieldValues("ArtikelNr");
    // Several names are separated by semicolons, and the array supplies their values in the same
    // order. Reading with such a list gives an array back, while a single name gives a plain
    // value.
    ds.SetFieldValues("ArtikelNr;Menge", rtl::VarArrayOf({"A-1", 7}));
    EXPECT_EQ(ds.FieldValues("Menge").ToInteger(), 7);
    rtl::Variant both = ds.FieldValues("ArtikelNr;Menge");
    EXPECT_EQ(both[0].ToString(), "A-1");
    ds.Post();
    // Post ends the edit state, so a later assignment needs Edit or Append first.
    EXPECT_THROW(menge->SetAsInteger(1), rtl::EDatabaseError) << "not in edit mode";
}

TEST(Params, ParseSqlFindsNamedParametersOutsideLiterals)
{
    TParams p;
    // The text tests the scanner's edges: colons inside single or double quotes stay as they are,
    // a doubled colon becomes one literal colon, and a name may contain letters beyond ASCII.
    std::string out =
        p.ParseSQL("SELECT * FROM AufPos WHERE AuftrNr = :Nr AND Text <> ':kein' AND \":\" = \":\" AND x = :Nr "
                   "AND t = '12:30' AND a::b AND y=:Straße",
                   true);
    EXPECT_EQ(out, "SELECT * FROM AufPos WHERE AuftrNr = ? AND Text <> ':kein' AND \":\" = \":\" AND x = ? "
                   "AND t = '12:30' AND a:b AND y=?");
    // Nr occurs twice and is listed once, though both places become a marker: three question marks
    // stand for two parameters. Parameters are listed in order of first appearance.
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(p[0].Name, "Nr");
    EXPECT_EQ(p[1].Name, "Straße");
    EXPECT_EQ(p[0].ParamType, ptInput);

    // The type follows the assigned value unless it was set.
    struct Case {
        rtl::Variant v;
        TFieldType type;
    };
    // The variant's own type decides, not the size of the value: 7 gives ftInteger, while an
    // int64_t of 1 gives ftLargeint. Null carries no type and leaves ftUnknown.
    const Case cases[] = {{7, ftInteger},
                          {2.5, ftFloat},
                          {"x", ftString},
                          {true, ftBoolean},
                          {rtl::VarFromDateTime(1), ftDateTime},
                          {rtl::Variant(rtl::Currency::FromRaw(1)), ftCurrency},
                          {int64_t(1), ftLargeint},
                          {rtl::Variant::FromBytes("ab"), ftBlob},
                          {rtl::Null(), ftUnknown}};
    for (const Case& c : cases) {
        // A fresh parameter for each row keeps the type taken from one value from affecting the
        // next.
        TParam q;
        q.SetValue(c.v);
        EXPECT_EQ(q.DataType, c.type) << rtl::VarTypeAsText(c.v.VType());
    }
    p.ParamByName("nr").SetAsInteger(42);
    EXPECT_EQ(p[0].AsInteger(), 42);
    EXPECT_TRUE(p[0].Bound);
    EXPECT_EQ(p[1].AsString(), "");
    try {
        p.ParamByName("Fehlt");
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Parameter 'Fehlt' not found");
    }
    TParams q;
    q.ParseSQL("select :NR, :neu", true);
    // Values are matched by name without regard to case. The target keeps its own spelling NR, and
    // a name the source lacks stays null.
    q.AssignValues(p);
    EXPECT_EQ(q.ParamByName("NR").AsInteger(), 42);
    EXPECT_EQ(q.ParamByName("NR").Name, "NR");
    EXPECT_TRUE(q.ParamByName("neu").IsNull());
}

TEST(FieldNames, CompareWithoutCaseAlsoBeyondAscii)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("Größe", ftInteger);
    ds.FieldDefs().Add("Ort", ftString, 10);
    ds.CreateDataSet();
    EXPECT_EQ(ds.FindField("GRÖßE"), ds.Fields()[0]);
    EXPECT_EQ(ds.FindField("größe"), ds.Fields()[0]);
    EXPECT_EQ(ds.FindField("ORT"), ds.Fields()[1]);
    EXPECT_EQ(ds.FindField("Grosse"), nullptr);
    // Longer, shorter and different names, with and without umlauts.
    for (const char* other : {"GRÖSSE", "Grö", "Größer", "Kröße", "Or", "Orte", "Ortä", "Xrt"})
        EXPECT_EQ(ds.FindField(other), nullptr) << other;
    // The rule that finds names without case also applies when defining them, or two fields would
    // answer to one name.
    EXPECT_THROW(ds.FieldDefs().Add("ort", ftInteger), rtl::EDatabaseError);
}

// The index's answer for a name, where it gives one, is the first place
// that comparing one by one finds; names with umlauts and ß are answered
// by the index itself while the collation is German.
namespace names {

// The reference answer: a linear scan that returns the first match, so of two equal names the
// lower place wins.
ptrdiff_t OneByOne(const std::vector<std::string>& list, const std::string& name)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (SameName(list[i], name))
            return static_cast<ptrdiff_t>(i);
    return TNameIndex::None;
}

// Names are added in rising place order, together with a callback that fetches the name at a given
// place. The callback returns a view into the list's strings, so the list must stay unchanged
// meanwhile.
TNameIndex IndexOf(const std::vector<std::string>& list)
{
    TNameIndex index;
    for (size_t i = 0; i < list.size(); ++i)
        index.Add(list[i], i, [&list](size_t place) -> std::string_view { return list[place]; });
    return index;
}

// The list passed here must be the one the index was built from, since places are looked up in it.
// The result is a place, None for a name surely absent, or Unknown when the caller has to compare
// for itself.
ptrdiff_t Indexed(const TNameIndex& index, const std::vector<std::string>& list, const std::string& name)
{
    return index.Find(name, [&list](size_t place) -> std::string_view { return list[place]; });
}

}  // namespace names

TEST(FieldNames, TheNameIndexAnswersAsComparingOneByOne)
{
    // Name and NAME are equal without case, so a lookup of either has to give place 1, not 7.
    const std::vector<std::string> ascii = {"Nr", "Name", "Strasse", "PLZ", "Ort", "Aerger", "Groesse", "NAME"};
    const std::vector<std::string> umlauts = {"Nr",       "ungültig", "Größe", "Straße", "Ärger",  "Strasse",
                                              "UNGÜLTIG", "Grösse",   "Ort",   "Maß",    "Übersee"};
    // Names the index keeps aside: other letters, a combining mark, a
    // control character the collation passes over.
    const std::vector<std::string> mixed = {"Nr",     "Café", "a\xCC\x88rger", "Stra\x01sse", "Größe",
                                            "Straẞe", "Ort",  "ÆON",           "\tTab",       "ungültig"};
    const std::vector<std::string> asked = {
        "nr",     "NAME",     "name",     "Strasse",       "STRASSE",     "Straße",     "STRAßE",  "STRAẞE",  "straße",
        "Strase", "ungültig", "UNGÜLTIG", "Ungültig",      "ungultig",    "ungueltig",  "Größe",   "GRÖßE",   "GRÖẞE",
        "größe",  "GRÖSSE",   "Groesse",  "Grosse",        "Grösse",      "GRÖSSE",     "Ärger",   "ärger",   "ÄRGER",
        "Aerger", "Arger",    "Maß",      "MASS",          "maẞ",         "Übersee",    "übersee", "Ubersee", "CAFÉ",
        "café",   "Cafe",     "Ärger",    "a\xCC\x88rger", "Stra\x01sse", "Stra\x01ße", "\tTAB",   "ÆON",     "æon",
        "Ort",    "ORT",      "",         "Fehlt",         "ß",           "ss",         "ẞ",       "Ä",       "ä"};
    for (const auto* list : {&ascii, &umlauts, &mixed}) {
        const TNameIndex index = names::IndexOf(*list);
        for (const std::string& name : asked) {
            const ptrdiff_t found = names::Indexed(index, *list, name);
            // Unknown is a permitted answer and is skipped here. An index that knew nothing would
            // pass this loop, which is why the checks below demand real answers.
            if (found != TNameIndex::Unknown) {
                EXPECT_EQ(found, names::OneByOne(*list, name)) << name << " in a list of " << list->size();
            }
        }
    }
    // The application's names with umlauts and ß are answered by the index.
    const TNameIndex index = names::IndexOf(umlauts);
    for (const char* name : {"UNGÜLTIG", "ungültig", "GRÖßE", "GRÖSSE", "Straße", "STRASSE", "Maẞ", "Strasse"})
        EXPECT_NE(names::Indexed(index, umlauts, name), TNameIndex::Unknown) << name;
    // The equal name UNGÜLTIG stands at place 6.
    EXPECT_EQ(names::Indexed(index, umlauts, "UNGÜLTIG"), 1) << "the first of two equal names";
    // Place 3 holds Straße, which must not be taken for it.
    EXPECT_EQ(names::Indexed(index, umlauts, "STRASSE"), 5) << "ß is a letter of its own";
    EXPECT_EQ(names::Indexed(index, umlauts, "GRÖẞE"), 2) << "the capital ẞ is the collation's equal of ß";
    // The é is outside the letters the index decides on, so it must say Unknown and not None, even
    // though the list has no such name.
    EXPECT_EQ(names::Indexed(index, umlauts, "Café"), TNameIndex::Unknown);
}

// Random names of letters whose case rules differ (umlauts, ß and its
// capital, an accent, a combining mark, blanks and a control character):
// every answer the index gives is the one of comparing one by one.
TEST(FieldNames, TheNameIndexAgreesOnRandomNames)
{
    // The letters are strings because several take more than one byte in UTF-8; picking single
    // bytes would produce broken text.
    const std::vector<std::string> letters = {"a", "A", "s", "S",        "e", "ä", "Ä",
                                              "ß", "ẞ", "é", "\xCC\x88", " ", "-", "\x01"};
    // A fixed seed makes every run produce the same names, so a failure in a given round can be
    // repeated.
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
        // The unsigned arithmetic wraps by definition. The result comes from the upper 16 bits,
        // since the low bits of such a generator repeat after short cycles. The argument n must
        // not be 0.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const auto randomName = [&] {
        std::string name;
        // The length is drawn once, in the loop's initialiser, and is 1 to 4 letters. Such short
        // names make equal ones within a list likely.
        for (uint32_t i = 0, n = 1 + next(4); i < n; ++i)
            name += letters[next(static_cast<uint32_t>(letters.size()))];
        return name;
    };
    size_t answered = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> list;
        for (int i = 0; i < 12; ++i)
            list.push_back(randomName());
        const TNameIndex index = names::IndexOf(list);
        for (int i = 0; i < 40; ++i) {
            // Every fourth query is an upper-cased name from the list, which makes sure that hits
            // are tested too; purely random names would often miss.
            const std::string name = i % 4 == 0 ? rtl::AnsiUpperCase(list[next(12)]) : randomName();
            const ptrdiff_t found = names::Indexed(index, list, name);
            if (found == TNameIndex::Unknown)
                continue;
            ++answered;
            ASSERT_EQ(found, names::OneByOne(list, name)) << name << " in round " << round;
        }
    }
    // There are 200 rounds of 40 queries, 8000 in all, so more than half must get a definite
    // answer. Without this bound, the loop could pass by skipping everything.
    EXPECT_GT(answered, 4000u) << "most names are answered by the index";
}

// Under another collation the umlauts' keys do not decide: an index made
// under German gives no answers there, one made there keeps such names
// aside and answers the others as comparing one by one does.
TEST(FieldNames, TheNameIndexFollowsTheCollation)
{
    const std::vector<std::string> list = {"Nr", "Ärger", "ungültig", "Aerger", "Straße"};
    const std::vector<std::string> asked = {"NR", "ÄRGER", "AERGER", "UNGÜLTIG", "STRASSE", "Straße", "Fehlt"};
    // This index must be built before the collation changes, as the test asks it again under the
    // other one.
    const TNameIndex german = names::IndexOf(list);
    // The destructor puts the collation back on every way out, including the early return of a
    // failed ASSERT_TRUE.
    struct German {
        ~German() { rtl::SetCollationLocale(""); }
    } restore;
    ASSERT_TRUE(rtl::SetCollationLocale("sv"));
    for (const std::string& name : asked)
        EXPECT_EQ(names::Indexed(german, list, name), TNameIndex::Unknown) << name;
    const TNameIndex swedish = names::IndexOf(list);
    for (const std::string& name : asked) {
        const ptrdiff_t found = names::Indexed(swedish, list, name);
        if (found != TNameIndex::Unknown) {
            EXPECT_EQ(found, names::OneByOne(list, name)) << name;
        }
    }
    EXPECT_EQ(names::Indexed(swedish, list, "NR"), 0);
    EXPECT_EQ(names::Indexed(swedish, list, "AERGER"), 3);
    // Unknown, not place 1 or None: the index leaves such a name to comparison.
    EXPECT_EQ(names::Indexed(swedish, list, "ÄRGER"), TNameIndex::Unknown);
    rtl::SetCollationLocale("");
    // With the collation back, a newly built index answers the same name by itself again.
    EXPECT_EQ(names::Indexed(names::IndexOf(list), list, "ÄRGER"), 1);
}

TEST(FieldNames, SearchFollowsRenamesAndListChanges)
{
    TClientDataSet ds;
    auto* nr = new TIntegerField(&ds);
    nr->SetFieldName("AuftrNr");
    // The name is set before the field joins the dataset; later renames happen while it is in the
    // list, which is the other path a lookup has to follow.
    nr->SetDataSet(&ds);
    auto* name = new TStringField(&ds);
    name->SetFieldName("Name");
    name->SetDataSet(&ds);
    // Searched first so that the names are known before they change.
    for (const char* asked : {"AUFTRNR", "auftrnr", "AuftrNr"})
        EXPECT_EQ(ds.FindField(asked), nr) << asked;
    // A trailing blank is part of the name and is not trimmed.
    EXPECT_EQ(ds.FindField("AuftrNr "), nullptr);
    EXPECT_EQ(ds.FindField(""), nullptr);
    const std::string longName(80, 'x');
    EXPECT_EQ(ds.FindField(longName), nullptr);

    name->SetFieldName("Kunde");
    // The old name must vanish at once, although the field was just found under other names and
    // still sits in the list.
    EXPECT_EQ(ds.FindField("name"), nullptr);
    EXPECT_EQ(ds.FindField("KUNDE"), name);
    EXPECT_THROW(nr->SetFieldName("kunde"), rtl::EDatabaseError) << "a name is taken whatever its case";

    // A field taken out of the list and others put in, one with a name
    // beyond any short buffer, one beyond ASCII.
    name->SetDataSet(nullptr);
    EXPECT_EQ(ds.FindField("Kunde"), nullptr);
    auto* extra = new TIntegerField(&ds);
    extra->SetFieldName(longName);
    extra->SetDataSet(&ds);
    EXPECT_EQ(ds.FindField(std::string(80, 'X')), extra);
    auto* umlaut = new TIntegerField(&ds);
    umlaut->SetFieldName("Größe");
    umlaut->SetDataSet(&ds);
    EXPECT_EQ(ds.FindField("GRÖßE"), umlaut);
    EXPECT_EQ(ds.FindField("auftrnr"), nr);
    EXPECT_EQ(ds.FindField("Kunde"), nullptr);
}

// Names asked for in turn (a loop that sets a record's fields by name),
// more of them than the recently found names keep, in a list of ASCII names
// and in one the index does not take (an umlaut): each finds its own field
// however often it is asked, also after a rename or a field leaving.
TEST(FieldNames, NamesAskedInTurnFindTheirFieldsThroughChanges)
{
    for (const bool umlauts : {false, true}) {
        SCOPED_TRACE(umlauts ? "with an umlaut" : "ASCII only");
        TClientDataSet ds;
        std::vector<TField*> fields;
        std::vector<std::string> names;
        for (int i = 0; i < 40; ++i) {
            auto* f = new TIntegerField(&ds);
            // Names share long beginnings and differ in length and ending: number 5 is Feld5_x5,
            // number 6 is Feld6_xx6. The trailing number keeps them distinct, and in the second
            // pass only the first name has an umlaut.
            names.push_back((umlauts && i == 0 ? std::string("Länge") : "Feld") + std::to_string(i % 7) + "_" +
                            std::string(static_cast<size_t>(i % 4), 'x') + std::to_string(i));
            f->SetFieldName(names.back());
            f->SetDataSet(&ds);
            fields.push_back(f);
        }
        // The first round meets names not asked before; the later ones repeat them after 39 others
        // have been asked in between. Each is asked in its own spelling and in capitals.
        for (int round = 0; round < 3; ++round)
            for (size_t i = 0; i < fields.size(); ++i) {
                ASSERT_EQ(ds.FindField(names[i]), fields[i]) << names[i];
                ASSERT_EQ(ds.FindField(rtl::AnsiUpperCase(names[i])), fields[i]) << names[i];
            }
        fields[5]->SetFieldName("Neu");
        EXPECT_EQ(ds.FindField(names[5]), nullptr);
        EXPECT_EQ(ds.FindField("neu"), fields[5]);
        fields[6]->SetDataSet(nullptr);
        EXPECT_EQ(ds.FindField(names[6]), nullptr);
        // Field 7 has moved one place forward in the list, so a remembered position would now
        // point to its neighbour.
        EXPECT_EQ(ds.FindField(names[7]), fields[7]);
        // The field was detached first and is deleted only after the last lookup.
        delete fields[6];
    }
}

TEST(FieldNames, DefinitionsAreFoundByNameThroughEveryChange)
{
    TFieldDefs defs;
    // Enough names for the name index to grow a few times.
    for (int i = 0; i < 100; ++i)
        defs.Add("Feld" + std::to_string(i), ftInteger);
    for (int i = 0; i < 100; i += 7) {
        EXPECT_EQ(defs.IndexOf("FELD" + std::to_string(i)), i);
        EXPECT_EQ(defs.IndexOf("feld" + std::to_string(i)), i);
    }
    EXPECT_EQ(defs.IndexOf("Feld100"), -1);
    EXPECT_EQ(defs.IndexOf(""), -1);
    // FieldNo counts from 1 while places count from 0.
    EXPECT_EQ(defs[99].FieldNo, 100);
    EXPECT_THROW(defs.Add("FELD42", ftString, 5), rtl::EDatabaseError);
    EXPECT_EQ(defs.Count(), 100);

    // A definition renamed through its reference is found by its new name.
    defs[3].Name = "Kunde";
    EXPECT_EQ(defs.IndexOf("Feld3"), -1);
    EXPECT_EQ(defs.IndexOf("KUNDE"), 3);
    defs.Find("kunde")->Name = "Lieferant";
    EXPECT_EQ(defs.IndexOf("Lieferant"), 3);
    EXPECT_EQ(defs.IndexOf("Kunde"), -1);
    // The definition is added without a name and named afterwards. It still takes place 100, which
    // puts the next one at 101.
    defs.AddFieldDef().Name = "Spät";
    EXPECT_EQ(defs.IndexOf("SPÄT"), 100);

    // Names beyond ASCII follow the runtime's case rules.
    defs.Add("Größe", ftInteger);
    EXPECT_EQ(defs.IndexOf("GRÖßE"), 101);
    EXPECT_EQ(defs.IndexOf("Feld7"), 7);
    EXPECT_THROW(defs.Add("größe", ftInteger), rtl::EDatabaseError);

    TFieldDefs copy;
    copy.Add("Nr", ftInteger);
    // Assign replaces the contents rather than adding to them, so Nr is gone and the copied names
    // keep their places.
    copy.Assign(defs);
    EXPECT_EQ(copy.IndexOf("Nr"), -1);
    EXPECT_EQ(copy.IndexOf("feld99"), 99);
    copy.Clear();
    EXPECT_EQ(copy.IndexOf("Feld1"), -1);
    // After Clear the same name goes in at place 0; an entry left over from its former place 1
    // would give a wrong answer.
    copy.Add("feld1", ftInteger);
    EXPECT_EQ(copy.IndexOf("FELD1"), 0);
}
