// The values IN and ANY/ALL test against: every answer, in memory (hashed)
// and spilled to a temporary file (fences), equals the answer of comparing
// the probe with every value in turn.
#include "engine/sql/subquery_values.h"

#include "engine/base/engine_modules.h"
#include "engine/sql/row_spill.h"
#include "engine/storage/temporary_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using enum TDIZBaseFieldType;
using enum TDIZDataOperator;

// Types other than bftSignedInt64 are stored as four bytes, so type must name a 32-bit integer and
// v must fit into one.
std::unique_ptr<TDIZVariant> Int(int64_t v, TDIZBaseFieldType type = bftSignedInt32)
{
    auto out = std::make_unique<TDIZVariant>();
    if (type == bftSignedInt64)
        out->SetData(&v, sizeof v, type, true);
    else {
        const int32_t n = int32_t(v);
        out->SetData(&n, sizeof n, type, true);
    }
    return out;
}

std::unique_ptr<TDIZVariant> Real(double v)
{
    auto out = std::make_unique<TDIZVariant>();
    out->SetData(&v, sizeof v, bftDouble, true);
    return out;
}

std::unique_ptr<TDIZVariant> Text(const std::string& s)
{
    auto out = std::make_unique<TDIZVariant>();
    // The size counts the terminating zero, which c_str() supplies.
    out->SetData(s.c_str(), int32_t(s.size() + 1), bftVarchar, true);
    return out;
}

std::unique_ptr<TDIZVariant> Null()
{
    // A variant that was never given data is null.
    return std::make_unique<TDIZVariant>();
}

using Values = std::vector<std::unique_ptr<TDIZVariant>>;

// What each question answers when the probe meets every value.
bool BruteCompare(const Values& values, TDIZDataOperator op, TDIZQuantifier q, const TDIZVariant& probe)
{
    // Stops at the first value that decides the answer. When none does, or there are no values,
    // ALL is true and ANY is false. It shares HoldsTwoValued with the class, so the test checks
    // the searches and shortcuts, not the two-valued rule itself.
    for (const auto& v : values) {
        const bool holds = HoldsTwoValued(probe.Compare(*v, false, false, false), op);
        if (q == TDIZQuantifier::qALL && !holds)
            return false;
        if (q != TDIZQuantifier::qALL && holds)
            return true;
    }
    return q == TDIZQuantifier::qALL;
}

class SubqueryValuesTest : public ::testing::Test {
protected:
    void SetUp() override { EngineStartup(); }
    void TearDown() override { EngineShutdown(); }

    // Every question for every probe, against a set kept with this budget.
    void ExpectBruteAnswers(const Values& values, const Values& probes, int64_t budget, bool expectSpilled,
                            bool membershipOnly = false)
    {
        // Passing false leaves temporary files allowed, which the spilled runs depend on.
        TDIZSubqueryValues set(false, budget);
        for (const auto& v : values)
            set.Add(*v);
        set.Finish();
        // Makes sure that the intended path is the one under test; a set that stayed in memory
        // would otherwise pass without touching the fences.
        ASSERT_EQ(set.Spilled(), expectSpilled);
        ASSERT_EQ(set.Count(), int64_t(values.size()));
        for (const auto& p : probes) {
            const std::string shown = p->IsNull() ? "null" : p->AsAnsiString();
            EXPECT_EQ(set.Contains(*p), BruteCompare(values, doEQ, TDIZQuantifier::qANY, *p)) << shown;
            // Leaves out twelve further passes over all values for each probe.
            if (membershipOnly)
                continue;
            // Contains has just seen the same probe, so = ANY and <> ALL also exercise the
            // remembered answer.
            for (TDIZDataOperator op : {doEQ, doNE, doGT, doGE, doLT, doLE})
                for (TDIZQuantifier q : {TDIZQuantifier::qANY, TDIZQuantifier::qALL})
                    EXPECT_EQ(set.Compare(op, q, *p), BruteCompare(values, op, q, *p))
                        << shown << " op " << int(op) << (q == TDIZQuantifier::qALL ? " ALL" : " ANY");
        }
    }
};

TEST_F(SubqueryValuesTest, SmallSetsAnswerAsEveryValueWould)
{
    // Values holds unique pointers and cannot be copied, so each case carries functions that build
    // its lists when needed.
    struct Case {
        const char* name;
        std::function<Values()> values;
        std::function<Values()> probes;
    } cases[] = {
        {"empty", [] { return Values(); },
         [] {
             Values p;
             p.push_back(Int(1));
             p.push_back(Null());
             return p;
         }},
        {"numbers with a null and repeats",
         [] {
             Values v;
             for (int x : {5, 3, 5, 9, 3})
                 v.push_back(Int(x));
             v.push_back(Null());
             v.push_back(Int(7, bftSignedInt64));
             return v;
         },
         [] {
             // Besides hits, these cover a gap (4), a probe above the greatest value (10) and one
             // below the least number (0).
             Values p;
             for (int x : {3, 4, 5, 7, 9, 10, 0})
                 p.push_back(Int(x));
             p.push_back(Real(7.0));  // equal to the integer 7
             p.push_back(Real(7.5));
             p.push_back(Null());  // finds the null
             return p;
         }},
        {"one value only",
         [] {
             // Equal values throughout: the least and the greatest coincide, so = ALL is true and
             // <> ANY false for the probe 4.
             Values v;
             v.push_back(Int(4));
             v.push_back(Int(4));
             return v;
         },
         [] {
             Values p;
             p.push_back(Int(4));
             p.push_back(Int(5));
             p.push_back(Null());
             return p;
         }},
        {"texts case-sensitive",
         [] {
             Values v;
             for (const char* s : {"Müller", "abc", "ABC", "", "z"})
                 v.push_back(Text(s));
             return v;
         },
         [] {
             // Two probes, "müller" and "Abc", differ from stored texts only in case.
             Values p;
             for (const char* s : {"Müller", "müller", "abc", "Abc", "", "zz"})
                 p.push_back(Text(s));
             p.push_back(Null());  // no null among the values
             return p;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectBruteAnswers(c.values(), c.probes(), -1, false);
    }
}

TEST_F(SubqueryValuesTest, ManyValuesAnswerAlikeInMemoryAndSpilled)
{
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937 random(7);
    Values values, probes;
    for (int i = 0; i < 20000; ++i) {
        // About one value in a hundred is null; the others lie between -5000 and 24999, so many
        // repeat.
        const int pick = int(random() % 100);
        if (pick == 0)
            values.push_back(Null());
        else
            values.push_back(Int(int64_t(random() % 30000) - 5000));
    }
    // Probes run from -6000 to 25999 and so can fall outside the values on both sides.
    for (int i = 0; i < 300; ++i)
        probes.push_back(Int(int64_t(random() % 32000) - 6000));
    probes.push_back(Null());
    // A double among integers, which equals none of them.
    probes.push_back(Real(100.5));
    const int64_t filesBefore = RowSpillFileCount();
    ExpectBruteAnswers(values, probes, -1, false);
    // No new spill file shows that the first run stayed in memory, as a check beside Spilled().
    EXPECT_EQ(RowSpillFileCount(), filesBefore);
    // 128 KiB for 20,000 values: they go to a file.
    ExpectBruteAnswers(values, probes, 128 << 10, true);
    EXPECT_GT(RowSpillFileCount(), filesBefore);

    // More values than the fences hold at their first spacing: the fences
    // are thinned out, and every value is still found.
    Values many, manyProbes;
    // 4096 * 64 + 5000 = 267144 values: the fences fill up at row 262144, are halved once, and the
    // remaining rows are fenced at a step of 128.
    for (int i = 0; i < int(TDIZSubqueryValues::kMaxFences) * 64 + 5000; ++i)
        many.push_back(Int(int64_t(random() % 400000)));
    for (int i = 0; i < 8; ++i)
        manyProbes.push_back(Int(int64_t(random() % 400000)));
    // The value added last is certainly present, so at least one probe must be found.
    manyProbes.push_back(Int(many.back()->AsInteger()));
    // Membership only, because each brute-force answer may walk all 267144 values.
    ExpectBruteAnswers(many, manyProbes, 1 << 20, true, true);

    Values texts, textProbes;
    // 12000 texts drawn from 9000 possible ones must contain repeats. The probes below draw from
    // 10000, so those numbered 9000 and up are sure misses.
    for (int i = 0; i < 12000; ++i)
        texts.push_back(Text("Kunde " + std::to_string(random() % 9000)));
    for (int i = 0; i < 200; ++i)
        textProbes.push_back(Text("Kunde " + std::to_string(random() % 10000)));
    // Differs from every stored text at least in the case of its first letter.
    textProbes.push_back(Text("kunde 17"));
    ExpectBruteAnswers(texts, textProbes, -1, false);
    ExpectBruteAnswers(texts, textProbes, 128 << 10, true);
}

}  // namespace
}  // namespace engine
