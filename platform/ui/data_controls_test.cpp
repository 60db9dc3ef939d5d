/*
 * Drives the data-bound controls against in-memory datasets and checks both directions of the
 * binding: moving the dataset changes what a control shows, and changing a control puts the
 * dataset into edit or insert state. The usual path is to bind a control to a data source and
 * field, change it by keys or by a setter, then post or cancel the dataset and read the field
 * back. The field keeps its old value until the post, so several tests read it after posting.
 * Tests on the shared fixture depend on the order of their steps, because a control shows whatever
 * record the dataset stands on.
 */
#include "platform/ui/data_controls.h"

#include "platform/db/dataset.h"
#include "platform/ui/input.h"
#include "platform/ui/widget_test_support.h"

#include <QTest>

namespace ui {
namespace {

using testing::fillAddresses;

// Gives each test a fresh dataset of five address records behind one data source. Controls are
// locals of the test body, so they are gone before the source and dataset they are bound to are
// destroyed.
class DataControls : public testing::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        fillAddresses(ds, 5);
        src.SetDataSet(&ds);
    }
    // Declared before src because members are destroyed in reverse order: the source goes first
    // and never outlives its dataset.
    data::TClientDataSet ds;
    data::TDataSource src;
};

TEST_F(DataControls, TypingEditsTheDataSetAndThePostWritesTheText)
{
    DbEdit name;
    name.setDataSource(&src);
    name.setDataField("Name");
    EXPECT_EQ(name.textValue(), "Name1");
    ds.Next();
    EXPECT_EQ(name.textValue(), "Name2");  // follows the record

    QTest::keyClicks(&name, "x");
    EXPECT_EQ(ds.State(), data::dsEdit);
    EXPECT_EQ(name.textValue(), "Name2x");  // the record shown again did not replace it
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Name2");  // not yet written
    ds.Post();  // pending edits are written first
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Name2x");
    EXPECT_FALSE(name.modified());

    // Escape gives the change up; cancel shows the stored value again.
    QTest::keyClicks(&name, "yz");
    QTest::keyClick(&name, Qt::Key_Escape);
    EXPECT_EQ(name.textValue(), "Name2x");
    // A new change is needed here, since Escape already dropped "yz". This one is given up from
    // the dataset's side, by Cancel instead of by the control.
    QTest::keyClicks(&name, "q");
    ds.Cancel();
    EXPECT_EQ(name.textValue(), "Name2x");
    EXPECT_EQ(ds.State(), data::dsBrowse);
}

TEST_F(DataControls, TypingIntoAnEmptyDataSetInserts)
{
    data::TClientDataSet empty;
    fillAddresses(empty, 0);
    data::TDataSource s;
    s.SetDataSet(&empty);
    DbEdit ort;
    ort.setDataSource(&s);
    ort.setDataField("Ort");
    sendChars(&ort, "Müllheim");
    EXPECT_EQ(empty.State(), data::dsInsert);
    empty.Post();
    // An assertion that stops the test, because the next line reads the field of the inserted
    // record.
    ASSERT_EQ(empty.RecordCount(), 1);
    EXPECT_EQ(empty.FieldByName("Ort")->AsString(), "Müllheim");
}

TEST_F(DataControls, AReadOnlyControlOrDataSetRefusesTheChange)
{
    DbEdit name;
    name.setDataSource(&src);
    name.setDataField("Name");
    name.setReadOnly(true);
    QTest::keyClicks(&name, "x");
    EXPECT_EQ(ds.State(), data::dsBrowse);
    EXPECT_EQ(name.textValue(), "Name1");
    name.setReadOnly(false);
    ds.SetReadOnly(true);
    // Setting the text counts as a change like typing, so the refused edit makes the control show
    // the field again and "Name1" comes back.
    name.setTextValue("by the program");
    EXPECT_EQ(name.textValue(), "Name1");
    EXPECT_EQ(ds.State(), data::dsBrowse);
}

TEST_F(DataControls, ARefusedValueFailsThePostAndKeepsTheRecordInEdit)
{
    DbEdit nr;
    nr.setDataSource(&src);
    nr.setDataField("AdrNr");
    // The setter accepts the text although the field is numeric; the conversion happens when the
    // post writes the pending change. The failed post leaves "zwölf" in the control, so it can be
    // replaced by "12" and posted again.
    nr.setTextValue("zwölf");
    EXPECT_EQ(ds.State(), data::dsEdit);
    EXPECT_THROW(ds.Post(), rtl::Exception);
    EXPECT_EQ(ds.State(), data::dsEdit);
    EXPECT_EQ(nr.textValue(), "zwölf");
    nr.setTextValue("12");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("AdrNr")->AsInteger(), 12);
}

TEST_F(DataControls, AMemoChangedByTheProgramIsStoredAtTheNextPost)
{
    DbMemo notiz;
    notiz.setDataSource(&src);
    notiz.setDataField("Notiz");
    notiz.setTextValue("Zeile 1\r\nZeile 2");
    EXPECT_EQ(ds.State(), data::dsEdit);
    EXPECT_TRUE(notiz.modified());
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Notiz")->AsString(), "Zeile 1\r\nZeile 2");
    ds.Next();
    EXPECT_EQ(notiz.textValue(), "");
    ds.Prior();
    // The editor separates lines with a bare LF, while textValue() and the stored field use CR LF.
    EXPECT_EQ(notiz.toPlainText(), "Zeile 1\nZeile 2");
    // Typed lines, Enter included.
    QTest::keyClick(&notiz, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&notiz, Qt::Key_Return);
    sendChars(&notiz, "Ä");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Notiz")->AsString(), "Zeile 1\r\nZeile 2\r\nÄ");
}

TEST_F(DataControls, LabelCheckBoxRadioGroupAndLookup)
{
    DbText ort;
    ort.setDataSource(&src);
    ort.setDataField("Ort");
    EXPECT_EQ(ort.text(), "Zürich");
    ds.Next();
    EXPECT_EQ(ort.text(), "Köln");

    DbCheckBox aktiv;
    aktiv.setDataSource(&src);
    aktiv.setDataField("Aktiv");
    EXPECT_EQ(aktiv.checkState(), Qt::Unchecked);
    aktiv.click();
    EXPECT_EQ(ds.State(), data::dsEdit);
    ds.Post();
    EXPECT_TRUE(ds.FieldByName("Aktiv")->AsBoolean());
    ds.Next();  // record 3 is active
    EXPECT_EQ(aktiv.checkState(), Qt::Checked);

    DbRadioGroup group;
    // No values are given, so the captions themselves are what the field holds: "Zürich" is index
    // 1, and checking index 0 stores "Köln".
    group.setItems({"Köln", "Zürich"});
    group.setDataSource(&src);
    group.setDataField("Ort");
    EXPECT_EQ(group.itemIndex(), 1);
    group.setItemIndex(0);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Ort")->AsString(), "Köln");

    // Lookup: the places of a list dataset; the list stays where it was.
    data::TClientDataSet orte;
    orte.FieldDefs().Add("Kurz", data::ftString, 5);
    orte.FieldDefs().Add("Lang", data::ftString, 30);
    orte.CreateDataSet();
    for (auto [k, l] : {std::pair {"K", "Köln"}, std::pair {"Z", "Zürich"}}) {
        orte.Append();
        orte.FieldByName("Kurz")->SetAsString(k);
        orte.FieldByName("Lang")->SetAsString(l);
        orte.Post();
    }
    // Puts the list on its first record, so that RecNo() still being 1 later shows that filling
    // the lookup did not move it.
    orte.First();
    data::TDataSource orteSrc;
    orteSrc.SetDataSet(&orte);
    DbLookupComboBox lookup;
    lookup.setListSource(&orteSrc, "Lang", "Lang");
    lookup.setDataSource(&src);
    lookup.setDataField("Ort");
    ASSERT_EQ(lookup.count(), 2);
    EXPECT_EQ(lookup.currentText(), "Köln");
    EXPECT_EQ(orte.RecNo(), 1);
    lookup.setCurrentIndex(1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // to stand in for a pick from the list.
    emit lookup.activated(1);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Ort")->AsString(), "Zürich");

    // Several list fields: the drop-down has a column for each, the box
    // shows the first, the key goes into the field.
    DbLookupComboBox columns;
    columns.setListSource(&orteSrc, "Lang", "Kurz;Lang");
    columns.setDataSource(&src);
    columns.setDataField("Ort");
    ASSERT_EQ(columns.count(), 2);
    ASSERT_EQ(columns.model()->columnCount(), 2);
    EXPECT_EQ(columns.model()->index(0, 1).data().toString(), "Köln");
    EXPECT_EQ(columns.currentText(), "Z");  // the record shows Zürich
    columns.setCurrentIndex(0);
    emit columns.activated(0);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Ort")->AsString(), "Köln");
    // A list field that does not exist gives an empty list, not a crash.
    columns.setListSource(&orteSrc, "Lang", "Kurz;Fehlt");
    EXPECT_EQ(columns.count(), 0);
}

TEST_F(DataControls, RichEditUsesTheInstalledCodec)
{
    DbRichEdit::setCodec(
        [](const std::string& stored, QTextDocument& doc) { doc.setPlainText(QString::fromStdString(stored)); },
        [](const QTextDocument& doc) { return "<" + doc.toPlainText().toStdString() + ">"; });
    DbRichEdit edit;
    edit.setDataSource(&src);
    edit.setDataField("Notiz");
    edit.setPlainText("fett");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Notiz")->AsString(), "<fett>");
    EXPECT_EQ(edit.toPlainText(), "<fett>");  // read back through the reader
    // The codec is static and shared by the rich-text controls, so it is put back to plain text
    // for whatever runs afterwards.
    DbRichEdit::setCodec({}, {});
}

}  // namespace
}  // namespace ui
