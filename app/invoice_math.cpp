/*
 * Rounds position totals, VAT and invoice sums, and computes sort numbers for moves, keeping no
 * state between calls. A rounded position total goes into a rate's sum, that sum into the VAT
 * functions, and the rounded VAT into invoiceTotals, which only adds or subtracts. The sort number
 * functions work in 64 bits and clamp at the end.
 */
#include "app/invoice_math.h"

#include "toolkit/convert.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace app {

double roundingStep(bool rund05)
{
    return rund05 ? 0.05 : 0.01;
}

double positionTotal(double menge, double preis, double rabatt, bool rund05)
{
    double amount = menge * preis;
    // 3 × 19.90 less 10 % gives 59.7, then 53.73, which step 0.05 turns into 53.75.
    if (rabatt != 0)
        amount = static_cast<double>((100.0L - static_cast<long double>(rabatt)) * amount / 100.0L);
    return toolkit::roundTo(amount, roundingStep(rund05));
}

int vatMode(int invoiceMode, int companyMode)
{
    return invoiceMode != 0 ? invoiceMode : companyMode;
}

double groupVat(double total, double satz, bool included, bool rund05)
{
    const double product = total * satz;
    if (included)
        return toolkit::roundTo(product / (satz + 100), 0.01);
    return toolkit::roundTo(product / 100, roundingStep(rund05));
}

VatLine reportVatLine(double total, double satz, bool included, bool rund05)
{
    const long double product = static_cast<long double>(total) * static_cast<long double>(satz);
    VatLine line;
    if (included) {
        line.vat = toolkit::roundTo(static_cast<double>(product / (static_cast<long double>(satz) + 100)), 0.01);
        // Taken from the rounded VAT, so net and VAT add up to the gross: 100 at 7.7 gives 7.15
        // and 92.85.
        line.net = total - line.vat;
        line.gross = total;
    } else {
        line.vat = toolkit::roundTo(static_cast<double>(product / 100), roundingStep(rund05));
        line.net = total;
        line.gross = total + line.vat;
    }
    return line;
}

InvoiceTotals invoiceTotals(double positionSum, double vat, bool included)
{
    InvoiceTotals t;
    t.vat = vat;
    if (included) {
        t.total = positionSum;
        t.net = positionSum - vat;
    } else {
        t.total = positionSum + vat;
        t.net = positionSum;
    }
    return t;
}

namespace {

int clampToInt(int64_t value)
{
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

int sortNrUp(int sortNr)
{
    // Widened before subtracting, since int arithmetic would overflow near the lower limit.
    return clampToInt(int64_t {sortNr} - 11);
}

int sortNrDown(int sortNr)
{
    return clampToInt(int64_t {sortNr} + 11);
}

std::optional<int> sortNrMoveTo(int sortNr, std::string_view answer)
{
    int64_t a = toolkit::textToInt(answer);
    if (a < 1)
        return std::nullopt;
    const int cur = sortNr / 10;
    // Expects renumbered tens. From 30 to place 2, 3 > 2 lowers a to 1, giving 11; from 10 to
    // place 3, a stays and gives 31.
    if (cur > a)
        a -= 1;
    return clampToInt(a * 10 + 1);
}

}  // namespace app
