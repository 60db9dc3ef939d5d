/*
 * Feeds order, position, company and computed data to the print window's report and starts a print
 * run. The constructor binds four data sets to the report; Pr then saves pending edits,
 * recalculates the invoice, picks a template and hands control to the print window. During the run
 * the report calls back: opening the order data refreshes the VAT values, stepping through the
 * positions accumulates three sums, and each variable request is answered from the tables, the
 * sums or the page number. The template's setPage call stores that page number, which the footer
 * texts read. Since cursor and sums are live, some values depend on when the template asks.
 */
#include "app/print/report_form.h"

#include "app/data_module.h"
#include "app/print/print_window.h"
#include "app/print_params.h"
#include "platform/db/dataset.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "toolkit/convert.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_structure.h"
#include "toolkit/field_access.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"
#include "toolkit/text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace app {

namespace {

const std::vector<std::string>& variableNames()
{
    // Keep this list in step with the comparisons in fDBVarGetValue: a name listed here without a
    // branch there yields the empty text.
    static const std::vector<std::string> names {"Titel",     "AuftragNr", "NrList", "Adresse", "AdrList", "TextOben",
                                                 "TextUnten", "Waehrung",  "FussL",  "FussM",   "FussR",   "FussLines",
                                                 "MwstCode",  "MwstSatz",  "Mwst",   "Netto",   "Brutto",  "ifEof",
                                                 "ifBrutto",  "SumF1",     "SumF2",  "SumF3",   "Params"};
    return names;
}

// The lines of a memo text, each followed by CR LF.
std::string linesWithBreaks(const std::string& text)
{
    // Splitting and rejoining gives the last line its break too, so "a\r\nb" becomes "a\r\nb\r\n",
    // and an empty text stays empty.
    rtl::TStringList lines;
    lines.SetText(text);
    std::string out;
    for (int i = 0; i < lines.Count(); ++i)
        out += lines[i] + "\r\n";
    return out;
}

int lineCount(const std::string& text)
{
    rtl::TStringList lines;
    lines.SetText(text);
    return lines.Count();
}

// Pads to two digits and keeps only the last two: 3 gives "03", 2011 gives "11".
std::string twoDigits(int v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

}  // namespace

// The data sets are declared before FDm and FPr and so are built first; their initializers must
// use the parameter dm, as FDm is not bound yet. The callbacks capture this, which is why the
// class cannot be copied. The names given here are the ones the destructor removes.
TfRep::TfRep(DataModule& dm, TFPr& printWindow)
    : DBAuftrag("DBAuftrag", &dm.aAuftrag()), DBPos("DBPos", &dm.aPos()), DBFirma("DBFirma", &dm.aFirma()),
      DBVar("DBVar", variableNames()), FDm(dm), FPr(printWindow)
{
    DBAuftrag.OnOpen = [this](report::ReportDataSet&) { fDBAuftragOpen(); };
    DBPos.OnFirst = [this](report::ReportDataSet&) { fdbPosFirst(); };
    DBPos.OnNext = [this](report::ReportDataSet&) { fdbPosNext(); };
    DBVar.OnGetValue = [this](const std::string& name, rtl::Variant& v) { fDBVarGetValue(name, v); };
    report::Report& r = FPr.Report1;
    r.addDataSet(DBAuftrag);
    r.addDataSet(DBPos);
    r.addDataSet(DBFirma);
    r.addDataSet(DBVar);
}

// The report belongs to the print window, which must still exist here. Its links to this object's
// data sets and the handler capturing this are taken out before the members go away. The handler
// is cleared only if Pr installed it.
TfRep::~TfRep()
{
    report::Report& r = FPr.Report1;
    for (const char* name : {"DBAuftrag", "DBPos", "DBFirma", "DBVar"})
        r.removeDataSet(name);
    if (PrCt)
        r.OnUserFunction = nullptr;
}

// The pointer is kept, not owned, so the parameters must outlive their use here. Later edits to
// them are seen by the next param call.
void TfRep::setPrintParams(PrintParams* params, std::function<void()> write)
{
    FParams = params;
    FWriteParams = std::move(write);
}

// ---- print entry -------------------------------------------------------------------

bool TfRep::postAll()
{
    // A post that fails has shown its error; the print stops there.
    for (data::TDataSet* ds : {&FDm.aFirma(), &FDm.aPos(), &FDm.aAuftrag()}) {
        if (!ds->Active())
            continue;
        if (!toolkit::dbCmd(ds, "post", true))
            return false;
    }
    return true;
}

// Without a parameter object every key reads as empty text.
std::string TfRep::param(const std::string& key)
{
    return FParams ? FParams->value(key) : std::string();
}

// P_Report equal to 0 selects the internal report and ignores the file path. The file check uses
// the error_code overload, so an unreadable path falls back to "Auftrag1" instead of throwing.
std::string TfRep::chooseTemplate()
{
    if (toolkit::textToInt(param("P_Report")) == 0)
        return "AuftragIntern";
    const std::string path = param("Report");
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_regular_file(toolkit::toNativePath(path), ec))
        return path;
    return "Auftrag1";
}

// The order matters: the parameters go into the company record first, then postAll saves that
// record with the other tables, and only then is the invoice recalculated from posted data. An
// early return at any stage leaves the print window unopened.
void TfRep::Pr(const std::string& cmd)
{
    // PrCt lets the function be declared to the report only once, however often Pr runs.
    if (PrCt == 0) {
        FPr.Report1.addFunction("function setPage(p: Integer): Boolean");
        FPr.Report1.OnUserFunction = [this](const std::string& name, const std::vector<rtl::Variant>& args) {
            return Report1UserFunction(name, args);
        };
        PrCt = 1;
    }
    if (!FDm.store().connected())
        return;
    if (FWriteParams)
        FWriteParams();
    if (!postAll())
        return;
    // With no current invoice the calculation is skipped and the run goes on, so a report that
    // needs no invoice can still print.
    data::TDataSet& a = FDm.aAuftrag();
    if (a.Active() && !a.IsEmpty() && !FDm.calcAuftrag())
        return;
    // Drops the page left by the previous run; until the template calls setPage, footers fall back
    // to the preview's page.
    PageNr = 0;
    const std::string templ = chooseTemplate();
    FPr.btDesign->setVisible(toolkit::textToInt(param("P_Report")) != 0);
    FPr.exec(templ, cmd, "");
}

// The name is matched without regard to case. Other names, or a call without arguments, change
// nothing and still return true.
rtl::Variant TfRep::Report1UserFunction(const std::string& MethodName, const std::vector<rtl::Variant>& Params)
{
    if (rtl::SameText(MethodName, "setpage") && !Params.empty())
        SetPageNr(Params[0].ToInteger());
    return rtl::Variant(true);
}

// ---- dataset events -------------------------------------------------------------------

void TfRep::fDBAuftragOpen()
{
    // Refreshes the VAT values in the data module, which the Mwst, Netto and Brutto variables only
    // read.
    FDm.getMwst();
}

// Clears the sums, then reuses fdbPosNext to add the first record, so each pass over the positions
// starts afresh. With no positions the sums stay 0.
void TfRep::fdbPosFirst()
{
    sumf1 = sumf2 = sumf3 = 0;
    fdbPosNext();
}

void TfRep::fdbPosNext()
{
    data::TDataSet& p = FDm.aPos();
    // Stepping past the last record also arrives here; without this return that step could count a
    // record again.
    if (p.Eof())
        return;
    sumf1 += toolkit::textToFloat(toolkit::getFieldText(&p, "Feld1"));
    sumf2 += toolkit::textToFloat(toolkit::getFieldText(&p, "Feld2"));
    sumf3 += toolkit::textToFloat(toolkit::getFieldText(&p, "Feld3"));
}

// ---- variables -------------------------------------------------------------------------

std::string TfRep::OrderFieldText(const std::string& fieldName)
{
    // A closed table, an unknown field or an exception all end as empty text, so a template
    // variable does not abort the run.
    try {
        data::TDataSet& a = FDm.aAuftrag();
        if (!a.Active() || !a.FindField(fieldName))
            return std::string();
        return toolkit::getFieldText(&a, fieldName);
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string TfRep::FormatOrderNumber()
{
    std::string t = param("RgNrDisp");
    // The default shows the invoice number and the additional number: 1042 and "A7" give "Nr.
    // 1042/A7".
    if (t.empty())
        t = "Nr. #R/#Z";
    const std::string nr = OrderFieldText("AuftrNr");
    const std::string znr = OrderFieldText("AuftrZNr");
    t = toolkit::replStr(t, "#1", nr);
    t = toolkit::replStr(t, "#2", znr);
    t = toolkit::replStr(t, "#a", nr, true);
    t = toolkit::replStr(t, "#z", znr, true);
    t = toolkit::replStr(t, "#r", OrderFieldText("Rechnung"), true);
    // The date is read only if a placeholder is still open after the number replacements.
    if (t.find('#') != std::string::npos) {
        int y = 0, m = 0, d = 0;
        try {
            // Without an open table, a Datum field or a value in it, the parts stay 0: "#jjjj"
            // becomes "0" and "#tt" becomes "00".
            data::TDataSet& a = FDm.aAuftrag();
            if (data::TField* f = a.Active() ? a.FindField("Datum") : nullptr; f && !f->IsNull())
                rtl::DecodeDate(f->AsDateTime(), y, m, d);
        } catch (const std::exception&) {
        }
        // Longer placeholders must go before their own beginnings. For 7 March 2011 "#jjjj" gives
        // "2011"; with "#jj" replaced first it would become "11jj". The same holds for "#mm"
        // before "#m" and "#tt" before "#t".
        t = toolkit::replStr(t, "#jjjj", std::to_string(y), true);
        t = toolkit::replStr(t, "#jj", twoDigits(y), true);
        t = toolkit::replStr(t, "#mm", twoDigits(m), true);
        t = toolkit::replStr(t, "#tt", twoDigits(d), true);
        t = toolkit::replStr(t, "#m", std::to_string(m), true);
        t = toolkit::replStr(t, "#t", std::to_string(d), true);
    }
    return t;
}

std::string TfRep::NrList()
{
    // Empty parts leave no gap: without an invoice number "N//A7" becomes "N/A7"; with only the
    // order number "N//" shrinks to "N/" and then loses its last slash.
    std::string s = OrderFieldText("AuftrNr") + "/" + OrderFieldText("Rechnung") + "/" + OrderFieldText("AuftrZNr");
    s = toolkit::replStr(s, "//", "/");
    if (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

std::string TfRep::AdrList()
{
    std::string s;
    const std::string firma = OrderFieldText("Firma");
    // The comma belongs to the company name, so an address without one starts directly with Name.
    if (!firma.empty())
        s = firma + ", ";
    return s + OrderFieldText("Name") + " " + OrderFieldText("Vorname") + ", " + OrderFieldText("Land") + " " +
           OrderFieldText("PLZ") + " " + OrderFieldText("Ort");
}

std::string TfRep::FooterText(const std::string& side)
{
    // The middle footer is stored in the field FussC, though its variable is called FussM. Any
    // side other than "l" or "m" means the right one.
    const char* field = side == "l" ? "FussL" : side == "m" ? "FussC" : "FussR";
    std::string t = linesWithBreaks(toolkit::getFieldText(&FDm.aFirma(), field));
    if (t.find('#') == std::string::npos)
        return t;
    t = toolkit::replStr(t, "#d", rtl::DateToStr(rtl::Date()));
    t = toolkit::replStr(t, "#z", rtl::TimeToStr(rtl::Now()));
    // A page set by the template wins; 0 means none was set, and the preview's current page is
    // used.
    const int page = PageNr > 0 ? PageNr : FPr.currentPreviewPage();
    return toolkit::replStr(t, "#s", std::to_string(page));
}

// The tallest of the three footers: texts of 1, 3 and 2 lines give 3.
int TfRep::FussLines()
{
    int n = 0;
    for (const char* f : {"FussL", "FussC", "FussR"})
        n = std::max(n, lineCount(toolkit::getFieldText(&FDm.aFirma(), f)));
    return n;
}

bool TfRep::ifBrutto()
{
    // The comparison with 0 is exact, so a VAT amount of 0.01 already counts as VAT.
    return FDm.isMwstInkl() || toolkit::getFieldFloat(&FDm.aAuftrag(), "BetrMwst") == 0;
}

std::string TfRep::ParamsText()
{
    // The parameters were written by Pr before the run; reading them here
    // never writes the database.  A key the record does not hold yet (a
    // company that never saved its layout) prints with its default, as the
    // layout page shows it, and so do the columns without layout rows.
    rtl::TStringList lines;
    lines.SetText(toolkit::getFieldText(&FDm.aFirma(), "Param"));
    int paramAt = -1, layoutAt = -1;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string t = rtl::Trim(lines[i]);
        if (rtl::SameText(t, "[Param]") && paramAt < 0)
            paramAt = i;
        else if (rtl::SameText(t, "[Layout]") && layoutAt < 0)
            layoutAt = i;
    }
    // Text without a [Param] header gets one on top; the remembered [Layout] index moves down with
    // its line.
    if (paramAt < 0) {
        lines.Insert(0, "[Param]");
        paramAt = 0;
        if (layoutAt >= 0)
            ++layoutAt;
    }
    // The section ends at the next line starting with "[" or at the end of the text; paramEnd is
    // the place for the added keys.
    int paramEnd = paramAt + 1;
    while (paramEnd < lines.Count() && rtl::Trim(lines[paramEnd]).rfind('[', 0) != 0)
        ++paramEnd;
    std::vector<std::string> missing;
    for (const PrintParamKey& k : printParamKeys()) {
        bool found = false;
        for (int i = paramAt + 1; i < paramEnd && !found; ++i)
            found = rtl::SameText(toolkit::getKey(lines[i]), k.key);
        if (!found)
            missing.push_back(std::string(k.key) + "=" + k.defaultValue);
    }
    for (size_t i = 0; i < missing.size(); ++i)
        lines.Insert(paramEnd + static_cast<int>(i), missing[i]);
    // The inserted keys push a later [Layout] header down. With [Param] at 0, one stored key and
    // [Layout] at 2, paramEnd is 2 and the header moves to 2 plus the number of added keys. A
    // header before [Param] stays put.
    if (layoutAt >= 0 && layoutAt >= paramEnd)
        layoutAt += static_cast<int>(missing.size());
    // One nonblank line after the header that does not start with "[" is enough to keep the stored
    // layout; otherwise the default rows are appended.
    bool rows = false;
    for (int i = layoutAt + 1; layoutAt >= 0 && i < lines.Count() && !rows; ++i)
        rows = rtl::Trim(lines[i]).rfind('[', 0) != 0 && !rtl::Trim(lines[i]).empty();
    if (!rows) {
        if (layoutAt < 0)
            lines.Add("[Layout]");
        rtl::TStringList defaults;
        defaults.SetText(defaultLayoutText());
        for (int i = 0; i < defaults.Count(); ++i)
            lines.Add(defaults[i]);
    }

    std::string out;
    for (int i = 0; i < lines.Count(); ++i) {
        std::string s = lines[i];
        // A semicolon after one or two leading characters marks a layout row. The one-character
        // form needs at least four characters in all, so "a;b" and "a;" pass through unchanged.
        const bool layoutRow = (s.size() >= 3 && s[2] == ';') || (s.size() >= 4 && s[1] == ';');
        if (layoutRow) {
            std::string rest = s;
            const std::string sep = toolkit::getSep(rest);
            // Drops the leading item and moves the next one before the equals sign:
            // "4;Bezeichnung;Bezeichnung;61;0;1;0" becomes "Bezeichnung=Bezeichnung;61;0;1;0".
            toolkit::cutItem(rest, sep);
            const std::string name = toolkit::cutItem(rest, sep);
            s = name + "=" + rest;
        }
        out += s + "\r\n";
    }
    return out;
}

// Names are compared exactly, including case. Nothing is cached here: ifEof and the sums reflect
// the positions cursor at the moment of the request.
void TfRep::fDBVarGetValue(const std::string& VarName, rtl::Variant& Value)
{
    const std::string& n = VarName;
    auto text = [&Value](const std::string& s) { Value = rtl::Variant(s); };
    if (n == "Titel")
        text(RepTitel);
    else if (n == "AuftragNr")
        text(FormatOrderNumber());
    else if (n == "NrList")
        text(NrList());
    else if (n == "Adresse")
        text(toolkit::getAdrBlock(&FDm.aAuftrag(), true));
    else if (n == "AdrList")
        text(AdrList());
    else if (n == "TextOben")
        text(FDm.getKontxtText("1"));
    else if (n == "TextUnten")
        text(FDm.getKontxtText("2"));
    else if (n == "Waehrung")
        text(FDm.getWaehrung());
    else if (n == "FussL")
        text(FooterText("l"));
    else if (n == "FussM")
        text(FooterText("m"));
    else if (n == "FussR")
        text(FooterText("r"));
    else if (n == "FussLines")
        Value = rtl::Variant(FussLines());
    else if (n == "MwstCode")
        text(FDm.MwstCx);
    else if (n == "MwstSatz")
        text(FDm.MwstSx);
    else if (n == "Mwst")
        text(FDm.Mwstx);
    else if (n == "Netto")
        text(FDm.MwstNx);
    else if (n == "Brutto")
        text(FDm.MwstBx);
    else if (n == "ifEof")
        Value = rtl::Variant(FDm.aPos().Eof());
    else if (n == "ifBrutto")
        Value = rtl::Variant(ifBrutto());
    else if (n == "SumF1")
        Value = rtl::Variant(static_cast<double>(sumf1));
    else if (n == "SumF2")
        Value = rtl::Variant(static_cast<double>(sumf2));
    else if (n == "SumF3")
        Value = rtl::Variant(static_cast<double>(sumf3));
    else if (n == "Params")
        text(ParamsText());
    else
        text(std::string());
}

}  // namespace app
