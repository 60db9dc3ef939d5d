// TfRep, the report data: what the invoice templates read, and Pr, the
// print entry of the main window's preview, print and PDF buttons.
//
// The form is never shown.  It holds the report datasets the templates name:
//
//   DBAuftrag  the invoice table (its open builds the invoice's VAT lines)
//   DBPos      the positions table, walked on its live cursor (the first
//              record zeroes the sums of Feld1..Feld3, every record adds)
//   DBFirma    the company table
//   DBVar      computed values, asked afresh on every use: Titel,
//              AuftragNr, NrList, Adresse, AdrList, TextOben, TextUnten,
//              Waehrung, FussL, FussM, FussR, FussLines, MwstCode,
//              MwstSatz, Mwst, Netto, Brutto, ifEof, ifBrutto, SumF1,
//              SumF2, SumF3, Params
//
// and the report function "function setPage(p: Integer): Boolean" that the
// templates call from their page header, so that "#s" in a footer shows
// the page being printed.
//
// Pr writes the print parameters, posts the company record, the positions
// and the invoice, and recomputes the invoice before anything is printed;
// when one of these fails the error is shown and nothing is printed, so a
// printed invoice never shows values that are not saved.  Reading the
// variable Params never writes the database.
#pragma once

#include "platform/report/report_data.h"

#include <functional>
#include <string>

namespace data {
class TDataSet;
}

namespace app {

class DataModule;
class PrintParams;
class TFPr;

class TfRep {
public:
    TfRep(DataModule& dm, TFPr& printWindow);
    ~TfRep();
    TfRep(const TfRep&) = delete;
    TfRep& operator=(const TfRep&) = delete;

    // The print parameters the main window edits, and its writing of them
    // into the company record (Pr writes them before every report).
    void setPrintParams(PrintParams* params, std::function<void()> write);

    TFPr& printWindow() { return FPr; }

    // Prints the current invoice: "v" previews, "p" prints, "e" exports.
    void Pr(const std::string& cmd);

    // The title of a list report (the variable Titel); not cleared by a run.
    std::string RepTitel;
    int PageNr = 0;  // the page the footers show; 0 = not set
    int PrCt = 0;  // 1 once setPage is registered
    long double sumf1 = 0, sumf2 = 0, sumf3 = 0;

    report::DataSetAdapter DBAuftrag, DBPos, DBFirma;
    report::UserDataSet DBVar;

    // The value request of DBVar (an unknown name gives the empty text).
    void fDBVarGetValue(const std::string& VarName, rtl::Variant& Value);
    rtl::Variant Report1UserFunction(const std::string& MethodName, const std::vector<rtl::Variant>& Params);

    // The variables' parts.
    std::string FormatOrderNumber();
    std::string NrList();
    std::string AdrList();
    // side "l", "m" or "r".
    std::string FooterText(const std::string& side);
    int FussLines();
    bool ifBrutto();
    // The print parameters as name=value lines (layout rows as
    // Name=Text;Pos;Len;Orient;Vis), each followed by CR LF.
    std::string ParamsText();
    // The current invoice's field as text; "" when there is no such field.
    std::string OrderFieldText(const std::string& fieldName);
    void SetPageNr(int value) { PageNr = value; }

    // The template Pr runs: "AuftragIntern" for the internal report, else
    // the external report file, or "Auftrag1" when that file is missing.
    std::string chooseTemplate();

private:
    void fDBAuftragOpen();
    void fdbPosFirst();
    void fdbPosNext();
    bool postAll();
    std::string param(const std::string& key);

    DataModule& FDm;
    TFPr& FPr;
    PrintParams* FParams = nullptr;
    std::function<void()> FWriteParams;
};

}  // namespace app
