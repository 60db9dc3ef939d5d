// Shows the data forms in a real window (under Xvfb) over a filled client
// dataset and an engine table and saves screenshots into the folder given:
//   forms_screenshots <folder>
// record_form.png    the record form as a list window, banded rows
// record_pick.png    the record form as a picker, with the pick bar
// frame_engine.png   a grid frame over an engine table, a cell being edited
// navi_menu.png      the navigator's tool menu dropped down
// data_controls.png  the data-aware controls on one record
// tool_*.png         pages of the table tool
// Exits with 1 when a window could not be shown or saved.
#include "platform/ui/data_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/engine_table_test_support.h"
#include "platform/ui/form.h"
#include "toolkit/application.h"
#include "toolkit/db_form_qt.h"
#include "toolkit/db_frame_qt.h"
#include "toolkit/db_navi_qt.h"
#include "toolkit/desktop_qt.h"
#include "toolkit/table_tool_qt.h"

#include "platform/db/client_dataset.h"

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QMenu>
#include <QScreen>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <string>

namespace {

QString gFolder;
int gFailures = 0;

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// The window as the screen shows it (the window manager's frame aside).
void shoot(QWidget* w, const char* name)
{
    settle();
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect r = w->frameGeometry();
    QPixmap shot = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const QString file = gFolder + "/" + name;
    if (shot.isNull() || !shot.save(file)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
        ++gFailures;
    } else {
        std::printf("%s\n", qPrintable(file));
    }
}

void fillAddresses(data::TClientDataSet& ds)
{
    ds.FieldDefs().Add("AdrNr", data::ftInteger);
    ds.FieldDefs().Add("Firma", data::ftString, 40);
    ds.FieldDefs().Add("Name", data::ftString, 30);
    ds.FieldDefs().Add("Vorname", data::ftString, 30);
    ds.FieldDefs().Add("Strasse", data::ftString, 40);
    ds.FieldDefs().Add("PLZ", data::ftString, 10);
    ds.FieldDefs().Add("Ort", data::ftString, 30);
    ds.FieldDefs().Add("Aktiv", data::ftBoolean);
    ds.FieldDefs().Add("Notiz", data::ftMemo);
    ds.CreateDataSet();
    const char* names[][6] = {
        {"Bäckerei Müller", "Müller", "Jürgen", "Hauptstraße 1", "50667", "Köln"},
        {"Öko-Gärtnerei", "Özdemir", "Ayşe", "Gartenweg 12", "80331", "München"},
        {"Schweißtechnik AG", "Weiß", "Günter", "Industriestr. 7", "8005", "Zürich"},
        {"", "Strauß", "Käthe", "Am Fluß 3", "1010", "Wien"},
        {"Fahrräder Groß", "Groß", "Björn", "Radweg 44", "20095", "Hamburg"},
    };
    for (int i = 0; i < 40; ++i) {
        const auto& n = names[i % 5];
        ds.Append();
        ds.FieldByName("AdrNr")->SetAsInteger(1000 + i);
        ds.FieldByName("Firma")->SetAsString(n[0]);
        ds.FieldByName("Name")->SetAsString(n[1]);
        ds.FieldByName("Vorname")->SetAsString(n[2]);
        ds.FieldByName("Strasse")->SetAsString(n[3]);
        ds.FieldByName("PLZ")->SetAsString(n[4]);
        ds.FieldByName("Ort")->SetAsString(n[5]);
        ds.FieldByName("Aktiv")->SetAsBoolean(i % 3 == 0);
        ds.FieldByName("Notiz")->SetAsString("Lieferung über Hintereingang.\r\nRabatt 3 % ab 500 €.");
        ds.Post();
    }
    ds.First();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    gFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(gFolder);
    toolkit::setApplicationTitle("Ostrafin");
    toolkit::gridBandColor = toolkit::rgbColor(216, 241, 254);

    data::TClientDataSet adressen;
    fillAddresses(adressen);

    // The record form as a list window.
    toolkit::TDBForm form;
    form.resize(784, 420);
    form.exec("Adressen", &adressen, "AdrNr,Firma,Name,Vorname,Strasse,PLZ,Ort", false);
    adressen.SetRecNo(3);
    form.move(10, 10);
    shoot(&form, "record_form.png");

    // As a picker: the pick bar under the grid.
    form.setWindowTitle("Adresse");
    form.pWahl->setVisible(true);
    form.DBFrame->ReadOnly(true);
    adressen.SetRecNo(7);
    shoot(&form, "record_pick.png");
    form.pWahl->setVisible(false);
    form.DBFrame->ReadOnly(false);
    form.closeForm();

    // A grid frame over an engine table, a cell being edited.
    ui::testing::EngineDatabase db(500);
    ui::Form window;
    window.setWindowTitle("Artikel (Datenbank)");
    auto* frame = new toolkit::TDBFrame(&window);
    frame->setObjectName("fArtikel");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    frame->exec(&db.table, "ArtikelNr,Bezeichnung,Einheit,Preis");
    frame->DBNavi->init("w");
    window.resize(784, 420);
    window.move(10, 10);
    window.showNonModal();
    settle();
    db.table.SetRecNo(250);
    frame->DBGrid->setFocus();
    frame->DBGrid->setCurrentIndex(frame->DBGrid->model()->index(frame->DBGrid->currentRecordRow(), 1));
    toolkit::sendChars(frame->DBGrid, "Schraube Ø 6 mm");
    shoot(&window, "frame_engine.png");
    db.table.Cancel();

    // The tool menu dropped down.
    frame->DBNavi->mnTool->popup(window.mapToGlobal(QPoint(360, 30)));
    settle();
    shoot(&window, "navi_menu.png");
    frame->DBNavi->mnTool->hide();
    window.hide();

    // The data-aware controls on one record.
    data::TDataSource src;
    src.SetDataSet(&adressen);
    ui::Form controls;
    controls.setWindowTitle("Adresse bearbeiten");
    auto* fl = new QFormLayout(&controls);
    auto* firma = new ui::DbEdit(&controls);
    firma->setDataSource(&src);
    firma->setDataField("Firma");
    auto* ort = new ui::DbEdit(&controls);
    ort->setDataSource(&src);
    ort->setDataField("Ort");
    auto* name = new ui::DbText(&controls);
    name->setDataSource(&src);
    name->setDataField("Name");
    auto* aktiv = new ui::DbCheckBox(&controls);
    aktiv->setText("Aktiver Kunde");
    aktiv->setDataSource(&src);
    aktiv->setDataField("Aktiv");
    auto* notiz = new ui::DbMemo(&controls);
    notiz->setDataSource(&src);
    notiz->setDataField("Notiz");
    auto* group = new ui::DbRadioGroup(&controls);
    group->setTitle("Ort");
    group->setItems({"Köln", "München", "Zürich"});
    group->setDataSource(&src);
    group->setDataField("Ort");
    fl->addRow("Firma:", firma);
    fl->addRow("Ort:", ort);
    fl->addRow("Name:", name);
    fl->addRow("", aktiv);
    fl->addRow("Notiz:", notiz);
    fl->addRow("", group);
    adressen.SetRecNo(2);
    controls.resize(420, 380);
    controls.move(10, 10);
    controls.showNonModal();
    shoot(&controls, "data_controls.png");
    controls.hide();

    // Pages of the table tool, filled as the user left them.
    toolkit::TdbTool tool;
    tool.DBx.SetDataSet(&adressen);
    const auto fields = tool.listFields("", "s,n,b,d");
    tool.showPage(toolkit::TdbTool::pgFilter);
    for (auto& row : tool.filterRows)
        for (const std::string& f : fields)
            row.field->addItem(QString::fromStdString(f));
    tool.filterRows[0].field->setCurrentText("Name");
    tool.filterRows[0].comparison->setCurrentText("=");
    tool.filterRows[0].value->setEditText(QString::fromUtf8("Mül*"));
    tool.filterRows[1].joiner->setCurrentText("and");
    tool.filterRows[1].field->setCurrentText("Ort");
    tool.filterRows[1].comparison->setCurrentText("<>");
    tool.filterRows[1].value->setEditText(QString::fromUtf8("Köln"));
    tool.buildFilter();
    tool.move(10, 10);
    tool.showNonModal();
    shoot(&tool, "tool_filter.png");
    tool.hide();
    tool.showPage(toolkit::TdbTool::pgChgValue);
    for (const std::string& f : fields)
        tool.cvField->addItem(QString::fromStdString(f));
    tool.showNonModal();
    shoot(&tool, "tool_replace.png");
    tool.hide();
    tool.showPage(toolkit::TdbTool::pgSearch);
    tool.seField->addItem("*");
    tool.showNonModal();
    shoot(&tool, "tool_search.png");
    tool.hide();
    return gFailures ? 1 : 0;
}
