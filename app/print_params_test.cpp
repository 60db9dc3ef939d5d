// The print parameters: defaults, the stored text read and written back,
// the default column layout, and two workstations writing one record.
#include "app/print_params.h"

#include "platform/db/client_dataset.h"
#include "toolkit/field_access.h"
#include "toolkit/message_recorder.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// The layout page's writing: every key from its control, in the page's order.
void writeControls(PrintParams& p, const std::map<std::string, std::string>& changed = {})
{
    // A key not listed in changed is set to its current value or default, so afterwards every
    // known key has a line in the working copy, even if the text read had none.
    for (const PrintParamKey& k : printParamKeys()) {
        auto it = changed.find(k.key);
        p.set(k.key, it != changed.end() ? it->second : p.valueOrDefault(k.key));
    }
}

// Built during static initialisation, which works because defaultLayoutText creates its text on
// first call. The keys stand in the order of printParamKeys, the order in which writeControls
// appends them.
const std::string FreshText =
    "[Param]\r\nRgNrDisp=\r\nReport=\r\nP_Report=0\r\nShowSeite2=0\r\nFont=Arial\r\nTitleColorHg=12632256\r\n"
    "AdrPosX=120\r\nAdrPosY=35\r\nOrtPosX=0\r\nOrtPosY=0\r\nAbsPosX=20\r\nAbsPosY=20\r\nAbsPosL=100\r\n"
    "AbsPosH=30\r\nLogoPosX=0\r\nLogoPosY=0\r\nLogoPosL=0\r\nLogoPosH=0\r\nZFeld1=\r\nZFeld2=\r\nZFeld3=\r\n"
    "[Layout]\r\n" +
    defaultLayoutText();

TEST(PrintParams, EmptyFieldGivesTheDefaultsAndAFreshTextWithEveryKey)
{
    PrintParams p;
    p.read("");
    EXPECT_EQ(p.intValue("AbsPosX"), 20);
    EXPECT_EQ(p.intValue("AbsPosL"), 100);
    EXPECT_EQ(p.intValue("AdrPosX"), 120);
    EXPECT_EQ(p.intValue("LogoPosH"), 0);
    EXPECT_EQ(p.valueOrDefault("Font"), "Arial");
    EXPECT_EQ(p.intValue("TitleColorHg"), 12632256);
    EXPECT_EQ(p.value("RgNrDisp"), "");
    EXPECT_EQ(p.aLayout.RecordCount(), 11);
    EXPECT_EQ(toolkit::getFieldText(&p.aLayout, "Name"), "Menge");
    writeControls(p);
    EXPECT_EQ(p.text(), FreshText);
    // With an empty base every key and row counts as changed, so merging onto nothing gives the
    // same text as writing out the whole working copy.
    EXPECT_EQ(p.merged(""), FreshText);
}

TEST(PrintParams, UnchangedPageWritesNothing)
{
    PrintParams p;
    p.read(FreshText);
    // Sets each key to the value it already has; ZFeld1 and the like stay empty because their
    // default is empty too.
    writeControls(p);
    EXPECT_EQ(p.merged(FreshText), FreshText);
    // Also when the stored text is written in another style than ours.
    const std::string foreign = "[param]\r\nFoo=1\r\nAbsPosX=33\r\n\r\n[LAYOUT]\r\nId;Name;Text;Pos;Len;Orient;Vis\r\n"
                                "1;Menge;Stk;15;0;1;0\r\n";
    // The lower-case header and the blank line would both be lost if the text were assembled anew,
    // so the exact comparison below shows that it is passed through.
    p.read(foreign);
    EXPECT_EQ(p.intValue("AbsPosX"), 33);  // the header in another case is found
    EXPECT_EQ(p.aLayout.RecordCount(), 1);
    EXPECT_EQ(toolkit::getFieldText(&p.aLayout, "Text"), "Stk");
    p.set("AbsPosX", 33);
    EXPECT_EQ(p.merged(foreign), foreign);
}

TEST(PrintParams, UnknownKeysKeepTheirPlaceAndNewKeysAreAppended)
{
    PrintParams p;
    // Has no "[Layout]" section, so the default rows are loaded and text() writes them too; the
    // comparison below therefore stops at that header.
    p.read("[Param]\r\nFoo=1\r\nAbsPosX=5\r\nBar=x y\r\n");
    EXPECT_EQ(p.value("Foo"), "1");
    p.set("AbsPosX", 7);
    p.set("Font", "Courier New");
    EXPECT_EQ(p.text().substr(0, p.text().find("[Layout]")),
              "[Param]\r\nFoo=1\r\nAbsPosX=7\r\nBar=x y\r\nFont=Courier New\r\n");
}

TEST(PrintParams, UnreadableNumbersAndEmptyValues)
{
    PrintParams p;
    // Three cases: no number at all, an empty value, and a number followed by other text, of which
    // the leading 12 is used.
    p.read("[Param]\r\nAbsPosX=abc\r\nAbsPosY=\r\nAdrPosX=12 mm\r\n");
    EXPECT_EQ(p.intValue("AbsPosX"), 0);
    EXPECT_EQ(p.intValue("AbsPosY"), 20);  // empty: the default
    EXPECT_EQ(p.intValue("AdrPosX"), 12);
}

TEST(PrintParams, DefaultLayoutRestoresEveryRow)
{
    PrintParams p;
    p.read(FreshText);
    data::TDataSet& l = p.aLayout;
    // Locate makes the found row the current one, which the edit and the delete below then act on.
    ASSERT_TRUE(l.Locate("Name", rtl::Variant("Rabatt"), {}));
    l.Edit();
    l.FieldByName("Pos")->SetAsInteger(170);
    l.Post();
    ASSERT_TRUE(l.Locate("Name", rtl::Variant("Feld2"), {}));
    l.Delete();
    // Makes sure the edits really show in the text, or the restored text at the end would prove
    // nothing.
    EXPECT_NE(p.text(), FreshText);
    p.loadDefaultLayout();
    EXPECT_EQ(l.RecordCount(), 11);
    EXPECT_EQ(p.text(), FreshText);
}

TEST(PrintParams, AColumnTextWithASeparatorIsRefused)
{
    PrintParams p;
    p.read("");
    data::TDataSet& l = p.aLayout;
    for (const char* text : {"Menge; Stk", "a|b"}) {
        l.First();
        l.Edit();
        l.FieldByName("Text")->SetAsString(text);
        EXPECT_THROW(l.Post(), rtl::EDatabaseError) << text;
        // The refused post leaves the record in edit with the bad text; cancelling drops it, so
        // that the next pass starts afresh and the last check sees the stored text.
        l.Cancel();
    }
    EXPECT_EQ(toolkit::getFieldText(&l, "Text"), "Menge");
}

TEST(PrintParams, TwoWorkstationsKeepEachOthersChanges)
{
    // Both start from the same text, so each one's FBase is the common ancestor of the two
    // changes.
    PrintParams a, b;
    a.read(FreshText);
    b.read(FreshText);
    // B moves the sender block and the price column and writes first.
    writeControls(b, {{"AbsPosX", "50"}});
    ASSERT_TRUE(b.aLayout.Locate("Name", rtl::Variant("Preis"), {}));
    b.aLayout.Edit();
    b.aLayout.FieldByName("Pos")->SetAsInteger(160);
    b.aLayout.Post();
    // Only the AbsPosX line (20 to 50) and row 6 (Pos 162 to 160) differ from B's base; this
    // stands for what the database holds after B's write.
    const std::string storedByB = b.merged(FreshText);
    // A, with its older copy, changes the font and the total column.
    writeControls(a, {{"Font", "Liberation Serif"}});
    ASSERT_TRUE(a.aLayout.Locate("Name", rtl::Variant("Total"), {}));
    a.aLayout.Edit();
    a.aLayout.FieldByName("Orient")->SetAsInteger(0);
    a.aLayout.Post();
    // A still has AbsPosX=20 and Pos 162 in its working copy, but both equal its base, so they are
    // not carried over. Only Font and row 8 are put into B's text.
    const std::string storedByA = a.merged(storedByB);
    PrintParams check;
    check.read(storedByA);
    EXPECT_EQ(check.intValue("AbsPosX"), 50);
    EXPECT_EQ(check.valueOrDefault("Font"), "Liberation Serif");
    ASSERT_TRUE(check.aLayout.Locate("Name", rtl::Variant("Preis"), {}));
    EXPECT_EQ(toolkit::getFieldInt(&check.aLayout, "Pos"), 160);
    ASSERT_TRUE(check.aLayout.Locate("Name", rtl::Variant("Total"), {}));
    EXPECT_EQ(toolkit::getFieldInt(&check.aLayout, "Orient"), 0);
    // Changed rows replace those with the same Id, so the merge must not add any.
    EXPECT_EQ(check.aLayout.RecordCount(), 11);
}

TEST(PrintParams, WritingIntoTheCompanyRecord)
{
    // Collects messages instead of showing them, so the last check can tell that no write reported
    // an error.
    toolkit::RecordingMessageService rec;
    toolkit::ScopedMessageService use(rec);
    data::TClientDataSet firma;
    firma.FieldDefs().Add("Name", data::ftString, 30);
    firma.FieldDefs().Add("Param", data::ftMemo);
    firma.CreateDataSet();
    PrintParams p;
    // The dataset is open but has no record, so this reads as an empty text and loads the
    // defaults.
    p.readFrom(firma);
    writeControls(p);
    EXPECT_TRUE(p.writeTo(firma));  // no company record: one is appended
    ASSERT_EQ(firma.RecordCount(), 1);
    EXPECT_EQ(toolkit::getFieldText(&firma, "Param"), FreshText);
    // The first write read its own result back as the base, so setting the same values again
    // leaves no difference to store.
    writeControls(p);
    EXPECT_FALSE(p.writeTo(firma));  // nothing changed
    writeControls(p, {{"ShowSeite2", "1"}});
    EXPECT_TRUE(p.writeTo(firma));
    // A second object reads from the record itself, so the value is seen to have reached the
    // dataset and not just p's working copy.
    PrintParams again;
    again.readFrom(firma);
    EXPECT_EQ(again.intValue("ShowSeite2"), 1);
    EXPECT_TRUE(rec.shown.empty());
}

}  // namespace
}  // namespace app
