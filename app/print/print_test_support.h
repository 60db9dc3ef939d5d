// The print window and the report data over the program's real database:
// a data module on a fresh database in a private folder, one invoice with
// VAT rates, positions and a company record, the print window and the
// report data form as the program creates them, and the print parameters
// the main window would hand over.
#pragma once

#include "app/data_module_test_support.h"
#include "app/print/print_window.h"
#include "app/print/report_form.h"
#include "app/print_params.h"
#include "platform/rtl/dateutils.h"
#include "toolkit/text_printer_qt.h"

#include <QPrinter>

#include <filesystem>
#include <memory>
#include <string>

namespace app::testing {

class PrintTest : public DataModuleTest<ProgramStore> {
protected:
    void SetUp() override
    {
        DataModuleTest<ProgramStore>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        open();
        fpr = std::make_unique<TFPr>();
        rep = std::make_unique<TfRep>(*dm, *fpr);
        params.readFrom(dm->aFirma());
        rep->setPrintParams(&params, [this] {
            ++paramWrites;
            params.writeTo(dm->aFirma());
        });
        FOldPrinterFile = toolkit::textPrinter().outputFileName();
    }

    void TearDown() override
    {
        if (fpr)
            toolkit::textPrinter().setOutputFileName(FOldPrinterFile);
        rep.reset();
        fpr.reset();
        DataModuleTest<ProgramStore>::TearDown();
    }

    void company(const std::string& fussL, const std::string& fussC, const std::string& fussR)
    {
        data::TDataSet& f = dm->aFirma();
        if (f.IsEmpty())
            f.Append();
        else
            f.Edit();
        f.FieldByName("Name")->SetAsString("Muster M\xC3\xB6"
                                           "bel AG");
        f.FieldByName("FussL")->SetAsString(fussL);
        f.FieldByName("FussC")->SetAsString(fussC);
        f.FieldByName("FussR")->SetAsString(fussR);
        f.Post();
    }

    // An invoice of n positions at rate "1" (8.1 %), dated 7 March 2011.
    void invoice(int n, int rechnung = 1042, const std::string& znr = "A7")
    {
        if (dm->aMwst().IsEmpty())
            addRate("1", 8.1);
        newInvoice();
        data::TDataSet& a = dm->aAuftrag();
        a.Edit();
        a.FieldByName("Rechnung")->SetAsInteger(rechnung);
        a.FieldByName("AuftrZNr")->SetAsString(znr);
        a.FieldByName("Firma")->SetAsString("Kunde GmbH");
        a.FieldByName("Name")->SetAsString("Meier");
        a.FieldByName("Vorname")->SetAsString("Hans");
        a.FieldByName("Land")->SetAsString("CH");
        a.FieldByName("PLZ")->SetAsString("8000");
        a.FieldByName("Ort")->SetAsString("Z\xC3\xBC"
                                          "rich");
        a.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2011, 3, 7));
        a.Post();
        for (int i = 0; i < n; ++i) {
            data::TDataSet& p = dm->aPos();
            p.Append();
            p.FieldByName("Menge")->SetAsFloat(1 + i % 3);
            p.FieldByName("Preis")->SetAsFloat(12.5 + i);
            p.FieldByName("Bezeichnung")->SetAsString("Artikel " + std::to_string(i + 1));
            p.FieldByName("MwStC")->SetAsString("1");
            p.Post();
        }
    }

    std::string variable(const std::string& name)
    {
        rtl::Variant v;
        rep->fDBVarGetValue(name, v);
        return v.ToString();
    }

    std::string out(const std::string& name) const { return (root / name).string(); }

    std::unique_ptr<TFPr> fpr;
    std::unique_ptr<TfRep> rep;
    PrintParams params;
    int paramWrites = 0;

private:
    QString FOldPrinterFile;
};

}  // namespace app::testing
