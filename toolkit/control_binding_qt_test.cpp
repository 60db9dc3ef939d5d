#include "toolkit/control_binding_qt.h"

#include "toolkit/application.h"
#include "toolkit/paths.h"
#include "toolkit/settings.h"
#include "toolkit/toolkit_folders_test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace toolkit {
namespace {

class QtBinding : public testing::ToolkitFolders {
protected:
    void SetUp() override
    {
        ToolkitFolders::SetUp();
        makeDir("home/.config");
        setApplicationTitle("Ostrafin");
        initPaths(true);
    }
};

TEST_F(QtBinding, WidgetsRoundTrip)
{
    QWidget form;
    auto* edit = new QLineEdit(&form);
    edit->setObjectName("edFirma");
    auto* memo = new QPlainTextEdit(&form);
    memo->setObjectName("eNotiz");
    auto* spin = new QSpinBox(&form);
    spin->setObjectName("eKopien");
    auto* check = new QCheckBox(&form);
    check->setObjectName("eVorschau");
    auto* combo = new QComboBox(&form);
    combo->setObjectName("cbLand");
    combo->addItems({"AT", "CH", "DE"});
    auto* group = new QGroupBox(&form);
    group->setObjectName("rgArt");
    auto* layout = new QVBoxLayout(group);
    for (const char* t : {"Rechnung", "Angebot", "Lieferschein"})
        layout->addWidget(new QRadioButton(t));
    auto* label = new QLabel(&form);
    label->setObjectName("lHinweis");

    edit->setText(QString::fromUtf8("M\xC3\xBCller, Hans"));
    edit->setModified(true);
    memo->setPlainText("Zeile 1\nZeile 2, mit Komma");
    spin->setValue(3);
    check->setChecked(true);
    combo->setCurrentIndex(2);
    QtControlAdapter(group).setItemIndex(1);
    label->setText("Text");

    for (QWidget* w : std::initializer_list<QWidget*> {edit, memo, spin, check, combo, group, label})
        ctrlIni(w, 1);
    EXPECT_EQ(readIni("", "Firma"), "M\xC3\xBCller, Hans");
    EXPECT_EQ(readIni("", "Notiz"), "Zeile 1;Zeile 2, mit Komma");
    EXPECT_EQ(readIni("", "Kopien"), "3");
    EXPECT_EQ(readIni("", "Vorschau"), "1");
    EXPECT_EQ(readIni("", "cbLand"), "DE");
    EXPECT_EQ(readIni("", "rgArt"), "1");
    EXPECT_EQ(readIni("", "Hinweis"), "Text");
    EXPECT_FALSE(edit->isModified());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth) << "word wrap restored";

    edit->clear();
    memo->clear();
    spin->setValue(0);
    check->setChecked(false);
    combo->setCurrentIndex(0);
    QtControlAdapter(group).setItemIndex(-1);
    EXPECT_EQ(QtControlAdapter(group).itemIndex(), -1);
    label->clear();
    for (QWidget* w : std::initializer_list<QWidget*> {edit, memo, spin, check, combo, group, label})
        ctrlIni(w, 0);
    EXPECT_EQ(edit->text().toStdString(), "M\xC3\xBCller, Hans");
    EXPECT_EQ(memo->toPlainText().toStdString(), "Zeile 1\nZeile 2, mit Komma");
    EXPECT_EQ(spin->value(), 3);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(combo->currentText().toStdString(), "DE");
    EXPECT_EQ(QtControlAdapter(group).itemIndex(), 1);
    EXPECT_EQ(label->text().toStdString(), "Text");
}

TEST_F(QtBinding, ModeTwoStoresOnlyChangedEdits)
{
    QLineEdit edit;
    edit.setObjectName("edOrt");
    edit.setText("Bonn");  // set by the program: not modified
    ctrlIni(&edit, 2);
    EXPECT_EQ(readIni("", "Ort", "-"), "-");

    QSpinBox spin;
    spin.setObjectName("eTage");
    ctrlIni(&spin, 0, "14");  // loading marks nothing as changed
    EXPECT_EQ(spin.value(), 14);
    ctrlIni(&spin, 2);
    EXPECT_EQ(readIni("", "Tage", "-"), "-");
    spin.setValue(30);  // the user changes it
    ctrlIni(&spin, 2);
    EXPECT_EQ(readIni("", "Tage"), "30");
}

}  // namespace
}  // namespace toolkit
