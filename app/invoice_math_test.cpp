// The invoice arithmetic: the worked examples as a table, and a few thousand
// generated positions against an independent reference built on GNU MPFR
// (64-bit significands with round-to-nearest reproduce the extended
// precision steps, 53-bit ones the double steps).
#include "app/invoice_math.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace app {
namespace {

TEST(InvoiceMath, PositionTotalExamples)
{
    struct Case {
        double menge, preis, rabatt;
        bool rund05;
        double expected;
    };
    // Expected values must match to the last bit. The first one differs from the literal 53.73
    // because the rounded result is 5373 times the double nearest 0.01. A discount of -10 raises
    // 59.7 to 65.67, and 65.67 / 0.05 = 1313.4 rounds down to 1313 steps, or 65.65.
    const Case cases[] = {
        {3, 19.90, 10, false, 53.730000000000004},
        {3, 19.90, 10, true, 53.75},
        {3, 19.90, 100, false, 0},
        {3, 19.90, 100, true, 0},
        {3, 19.90, -10, false, 65.67},
        {3, 19.90, -10, true, 65.65},
        {3, 19.90, 0, false, 59.7},
        {3, 19.90, 0, true, 59.7},
        {1, 12.345, 0, false, 12.35},  // 1234.5 is not exact: the double lies above the half
        {0, 19.90, 10, false, 0},
        {2.5, 4.02, 0, true, 10.05},
        {-2, 9.99, 0, false, -19.98},  // credit position
    };
    for (const Case& c : cases)
        EXPECT_EQ(positionTotal(c.menge, c.preis, c.rabatt, c.rund05), c.expected)
            << c.menge << " x " << c.preis << " - " << c.rabatt << "% step " << roundingStep(c.rund05);
}

TEST(InvoiceMath, VatOfOneRateAndInvoiceTotals)
{
    // Prices with VAT: 770 / 107.7 = 7.149... → 7.15.
    EXPECT_DOUBLE_EQ(groupVat(100, 7.7, true, false), 7.15);
    EXPECT_DOUBLE_EQ(groupVat(100, 7.7, true, true), 7.15);  // contained VAT always to 0.01
    InvoiceTotals incl = invoiceTotals(100, groupVat(100, 7.7, true, false), true);
    EXPECT_DOUBLE_EQ(incl.total, 100);
    EXPECT_DOUBLE_EQ(incl.net, 92.85);
    EXPECT_DOUBLE_EQ(incl.vat, 7.15);
    // Prices without VAT: 7.70 with either step.
    EXPECT_DOUBLE_EQ(groupVat(100, 7.7, false, true), 7.7);
    EXPECT_DOUBLE_EQ(groupVat(100, 7.7, false, false), 7.7);
    InvoiceTotals added = invoiceTotals(100, 7.7, false);
    EXPECT_DOUBLE_EQ(added.total, 107.7);
    EXPECT_DOUBLE_EQ(added.net, 100);
    // Two rates: the sum of the rounded amounts (0.51 + 0.51), not the
    // rounded sum (0.51436 + 0.51425 = 1.02861 → 1.03).
    const double vat = groupVat(6.68, 7.7, false, false) + groupVat(20.57, 2.5, false, false);
    EXPECT_DOUBLE_EQ(vat, 1.02);
    // The stored and the printed VAT agree also on an exact half.
    EXPECT_EQ(groupVat(1.00, 2.5, false, false), reportVatLine(1.00, 2.5, false, false).vat);
    // With VAT included the gross stays at the 100 passed in, and the net absorbs the rounding of
    // the VAT.
    const VatLine line = reportVatLine(100, 7.7, true, false);
    EXPECT_DOUBLE_EQ(line.vat, 7.15);
    EXPECT_DOUBLE_EQ(line.net, 92.85);
    EXPECT_DOUBLE_EQ(line.gross, 100);
}

TEST(InvoiceMath, VatMode)
{
    EXPECT_EQ(vatMode(2, 1), 2);  // the invoice's own mode wins
    EXPECT_EQ(vatMode(0, 1), 1);  // 0 falls back to the company's
    EXPECT_EQ(vatMode(0, 0), 0);
    EXPECT_FALSE(isVatIncluded(vatMode(0, 0)));  // nothing set: VAT added
    EXPECT_FALSE(isVatIncluded(1));
    EXPECT_TRUE(isVatIncluded(2));
}

TEST(InvoiceMath, PositionMoves)
{
    EXPECT_EQ(sortNrUp(30), 19);
    EXPECT_EQ(sortNrDown(20), 31);
    EXPECT_EQ(sortNrUp(10), -1);  // the first stays first
    // At the limits the result stays put; plain int arithmetic would overflow here.
    EXPECT_EQ(sortNrUp(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
    EXPECT_EQ(sortNrDown(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
    struct Case {
        int sortNr;
        const char* answer;
        std::optional<int> expected;
    };
    // The refused answers all fail the same test for values below 1. The last one becomes
    // 999999999991 in 64 bits before it is clamped.
    const Case cases[] = {
        {30, "2", 11},  // up: behind the first
        {10, "3", 31},  // down: behind the third
        {20, "2", 21},  // its own place
        {20, "0", std::nullopt},
        {20, "abc", std::nullopt},
        {20, "-4", std::nullopt},
        {10, "99", 991},  // beyond the count: last
        {10, "99999999999", std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortNrMoveTo(c.sortNr, c.answer), c.expected) << c.sortNr << " -> " << c.answer;
}

// ---- the reference ----------------------------------------------------------

class Num {
public:
    // The fresh value is NaN until an MPFR call stores a result in it.
    explicit Num(mpfr_prec_t precision) { mpfr_init2(v, precision); }
    // Both precisions in use hold any double exactly, so loading an operand adds no rounding
    // error.
    Num(mpfr_prec_t precision, double d) : Num(precision) { mpfr_set_d(v, d, MPFR_RNDN); }
    ~Num() { mpfr_clear(v); }
    // A member-wise copy would share the significand's memory, and both destructors would free it.
    Num(const Num&) = delete;
    Num& operator=(const Num&) = delete;
    // For a 64-bit value this is a second rounding, matching the cast from long double to double
    // in the tested code.
    double toDouble() const { return mpfr_get_d(v, MPFR_RNDN); }
    mpfr_t v;
};

constexpr mpfr_prec_t Ext = 64;
constexpr mpfr_prec_t Dbl = 53;

// One rounding to 53 bits, as in a plain double product. MPFR's exponent range is wider than a
// double's, so the match relies on amounts far from overflow and underflow.
double refMul(double a, double b)
{
    Num x(Dbl, a), y(Dbl, b), r(Dbl);
    mpfr_mul(r.v, x.v, y.v, MPFR_RNDN);
    return r.toDouble();
}

double refDiv(double a, double b)
{
    Num x(Dbl, a), y(Dbl, b), r(Dbl);
    mpfr_div(r.v, x.v, y.v, MPFR_RNDN);
    return r.toDouble();
}

// The quotient, the whole number of steps and the product stay in 64 bits; only the return rounds
// to double. The step is the double nearest 0.05 or 0.01, not the exact decimal, and this decides
// which quotients are exact halves. 53.73 at 0.05 gives about 1074.6, then 1075, then 53.75.
double refRoundTo(double value, double step)
{
    // Keeps a zero step from dividing by zero.
    if (step == 0)
        step = 0.01;
    Num v(Ext, value), s(Ext, step), q(Ext), r(Ext);
    mpfr_div(q.v, v.v, s.v, MPFR_RNDN);
    // A quotient of 2.5 becomes 2 and 3.5 becomes 4.
    mpfr_rint(r.v, q.v, MPFR_RNDN);  // nearest, ties to even
    mpfr_mul(q.v, r.v, s.v, MPFR_RNDN);
    return q.toDouble();
}

// Follows positionTotal rounding by rounding: the product in 53 bits, the discount in 64, then
// back to 53 before the step is applied. Merging or reordering these steps could change the last
// bit.
double refPositionTotal(double menge, double preis, double rabatt, bool rund05)
{
    double amount = refMul(menge, preis);
    if (rabatt != 0) {
        Num hundred(Ext, 100), r(Ext, rabatt), a(Ext, amount), t(Ext);
        mpfr_sub(t.v, hundred.v, r.v, MPFR_RNDN);
        // MPFR allows the result to be one of its operands, so t carries the running value.
        mpfr_mul(t.v, t.v, a.v, MPFR_RNDN);
        mpfr_div(t.v, t.v, hundred.v, MPFR_RNDN);
        amount = t.toDouble();
    }
    return refRoundTo(amount, rund05 ? 0.05 : 0.01);
}

// Every intermediate is cut to 53 bits, including the sum of rate and 100, because groupVat
// computes in doubles throughout.
double refGroupVat(double total, double satz, bool included, bool rund05)
{
    const double product = refMul(total, satz);
    if (included) {
        Num s(Dbl, satz), h(Dbl, 100), d(Dbl);
        mpfr_add(d.v, s.v, h.v, MPFR_RNDN);
        return refRoundTo(refDiv(product, d.toDouble()), 0.01);
    }
    return refRoundTo(refDiv(product, 100), rund05 ? 0.05 : 0.01);
}

// Here the product and divisor keep 64 bits and only the quotient is narrowed. The last bit can
// therefore differ from refGroupVat, which is why the printed line has its own reference.
double refReportVat(double total, double satz, bool included, bool rund05)
{
    Num t(Ext, total), s(Ext, satz), p(Ext), d(Ext), h(Ext, 100);
    mpfr_mul(p.v, t.v, s.v, MPFR_RNDN);
    if (included) {
        mpfr_add(d.v, s.v, h.v, MPFR_RNDN);
        mpfr_div(p.v, p.v, d.v, MPFR_RNDN);
        return refRoundTo(p.toDouble(), 0.01);
    }
    mpfr_div(p.v, p.v, h.v, MPFR_RNDN);
    return refRoundTo(p.toDouble(), rund05 ? 0.05 : 0.01);
}

// The zero clause is needed because a credit of -3 at price 0 yields -0.0, whose bits differ from
// those of +0.0.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0 && b == 0);
}

TEST(InvoiceMath, GeneratedCasesAgreeWithExtendedPrecisionReference)
{
    // The fixed seed repeats the same cases on each run with the same standard library. All draws
    // share this generator, so adding or removing one shifts every case after it.
    std::mt19937_64 rng(20261227);
    // Both bounds are inclusive.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const double rates[] = {2.5, 2.6, 3.7, 3.8, 7.0, 7.7, 8.1, 10.0, 19.0, 20.0};
    int halves = 0;
    int mismatches = 0;
    for (int i = 0; i < 5000; ++i) {
        double menge;
        // Quantities are whole numbers, quarters up to 100, thousandths up to 99.999, or negative
        // whole numbers as in credit positions.
        switch (pick(0, 3)) {
        case 0:
            menge = pick(1, 20);
            break;
        case 1:
            menge = pick(1, 400) / 4.0;
            break;
        case 2:
            menge = pick(1, 99999) / 1000.0;
            break;
        default:
            menge = -pick(1, 10);
            break;
        }
        // Prices run from 0.00 to 20000.00 in hundredths.
        const double preis = pick(0, 2'000'000) / 100.0;
        double rabatt = 0;
        // Discounts are none, whole percents, tenths from -20 to 100, or hundredths below 10. The
        // negative ones act as surcharges.
        switch (pick(0, 3)) {
        case 0:
            break;
        case 1:
            rabatt = pick(1, 100);
            break;
        case 2:
            rabatt = pick(-200, 1000) / 10.0;
            break;
        default:
            rabatt = pick(1, 999) / 100.0;
            break;
        }
        const bool rund05 = pick(0, 1) == 1;
        const bool included = pick(0, 1) == 1;
        // The upper bound must follow the number of entries in rates.
        const double satz = rates[pick(0, 9)];

        const double total = positionTotal(menge, preis, rabatt, rund05);
        const double refTotal = refPositionTotal(menge, preis, rabatt, rund05);
        const double vat = groupVat(total, satz, included, rund05);
        // The reference chain continues from its own total, so neither side borrows a result from
        // the other.
        const double refVat = refGroupVat(refTotal, satz, included, rund05);
        const double line = reportVatLine(total, satz, included, rund05).vat;
        const double refLine = refReportVat(refTotal, satz, included, rund05);
        if (!sameBits(total, refTotal) || !sameBits(vat, refVat) || !sameBits(line, refLine)) {
            // Every mismatch is counted, but only the first five are printed, so a systematic
            // error does not flood the log.
            if (++mismatches <= 5)
                ADD_FAILURE() << "menge " << menge << " preis " << preis << " rabatt " << rabatt << " rund05 " << rund05
                              << " incl " << included << " satz " << satz << ": total " << total << "/" << refTotal
                              << " vat " << vat << "/" << refVat << " line " << line << "/" << refLine;
        }
        // How many cases met a rounding tie at the step (the case the
        // even rule decides).
        const double step = rund05 ? 0.05 : 0.01;
        const long double q = static_cast<long double>(menge * preis) / step;
        // Floor rounds downward, so negative quotients work too: -2.5 - (-3) is 0.5.
        if (q - std::floor(q) == 0.5L)
            ++halves;
    }
    EXPECT_EQ(mismatches, 0);
    // Recorded in the test report for information; no number of ties is required to pass.
    RecordProperty("ties", halves);
}

}  // namespace
}  // namespace app
