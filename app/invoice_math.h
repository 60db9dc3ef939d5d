// The invoice arithmetic on plain numbers: position totals with discount
// and rounding, the VAT of one VAT rate in both VAT modes, the invoice's
// total and net, and the sort numbers of the position moves.
//
// All amounts are doubles.  Rounding goes through toolkit::roundTo (the
// quotient by the step is rounded in extended precision, exact halves to the
// even multiple).  VAT is rounded per rate: an invoice's VAT is the sum of
// the rounded amounts of its rates, never the rounded sum.
//
// The data module (data_module.h) reads the values from its tables and
// queries and calls these functions; they know nothing of datasets.
#pragma once

#include <optional>
#include <string_view>

namespace app {

// The rounding step of position totals and of added VAT: 0.05 when the
// company rounds to 0.05, else 0.01.
double roundingStep(bool rund05);

// Menge × Preis as a double; a discount other than 0 then takes
// (100 − Rabatt) percent of it, computed in extended precision; the result
// rounded to the company's step.  Rabatt 100 gives 0, a negative discount
// raises the amount.
double positionTotal(double menge, double preis, double rabatt, bool rund05);

// The VAT mode of an invoice: its own MwStArt when it is not 0, else the
// company's (0 none chosen, 1 prices without VAT, 2 prices with VAT).
int vatMode(int invoiceMode, int companyMode);
// Prices include VAT (mode above 1).
inline bool isVatIncluded(int mode)
{
    return mode > 1;
}

// The VAT of one rate as it is stored with the invoice: the group's total ×
// rate (a double); with VAT included that product / (rate + 100) rounded to
// 0.01, else product / 100 rounded to the company's step.
double groupVat(double total, double satz, bool included, bool rund05);

// One VAT line of the printed invoice: the product is formed in extended
// precision and each quotient becomes a double before it is rounded (so the
// line agrees with the stored VAT except in the last bit of a product).
struct VatLine {
    double vat = 0;
    double net = 0;
    double gross = 0;
};
VatLine reportVatLine(double total, double satz, bool included, bool rund05);

// The invoice's Total and Netto from the sum of its position totals and its
// VAT: with VAT included Total = sum and Netto = sum − VAT, else Total =
// sum + VAT and Netto = sum.
struct InvoiceTotals {
    double total = 0;
    double net = 0;
    double vat = 0;
};
InvoiceTotals invoiceTotals(double positionSum, double vat, bool included);

// Sort numbers of the position moves.  Up and down put the position 11
// before or behind its place (30 → 19, between 10 and 20); the renumbering
// afterwards makes 10, 20, 30 ... of it again.
// Sort numbers far outside the usual range (an import) stop at the limits
// of the integer instead of wrapping.
int sortNrUp(int sortNr);
int sortNrDown(int sortNr);
// "Move to position a": the answer read leniently; nothing below 1.  The
// position lands just behind the one that holds place a − 1 (moving up) or
// a (moving down), so that it is the a-th position after renumbering.
std::optional<int> sortNrMoveTo(int sortNr, std::string_view answer);

}  // namespace app
