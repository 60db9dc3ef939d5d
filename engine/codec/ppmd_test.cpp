#include "engine/codec/ppmd.h"

#include "engine/codec/crc32.h"
#include "engine/codec/testhelpers/pmd_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

std::vector<uint8_t> Encode(const std::string& text, int mode)
{
    PPMModeParameters p {};
    EXPECT_TRUE(PPMParametersForMode(mode, p));
    std::vector<uint8_t> out(size_t(PPMCompressBound(int32_t(text.size()))));
    int32_t n = PPMCompressBuffer(text.data(), int32_t(text.size()), out.data(), p.MaxOrder, p.MemoryMB);
    EXPECT_GT(n, 0);
    out.resize(size_t(n > 0 ? n : 0));
    return out;
}

std::string Decode(const std::vector<uint8_t>& coded, int32_t capacity, int32_t& produced)
{
    std::string out(size_t(capacity), '\0');
    produced = PPMDecompressBuffer(coded.data(), int32_t(coded.size()), out.data(), capacity);
    out.resize(size_t(produced > 0 ? produced : 0));
    return out;
}

// Streams made by the published variant-G coder.
TEST(PPMd, ReferenceVectors)
{
    const struct {
        const char* text;
        int mode;
        std::vector<uint8_t> coded;
    } cases[] = {
        {"abc", 5, {0x56, 0x61, 0x00, 0x00, 0xB4, 0x1C, 0x94, 0x81, 0x06, 0xE2, 0xC4, 0x00}},
        {"A", 1, {0x11, 0x60, 0x00, 0x00, 0x5F, 0x27, 0xA8, 0x2D, 0x00}},
        {"hello hello hello hello",
         9,
         {0x3F, 0x66, 0x00, 0x00, 0xB7, 0x70, 0x28, 0x73, 0x7C, 0xDD, 0xCF, 0x36, 0xC7, 0xF6, 0x7B, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Encode(c.text, c.mode), c.coded);
        int32_t n = 0;
        EXPECT_EQ(Decode(c.coded, 100, n), c.text);
        EXPECT_EQ(n, int32_t(std::strlen(c.text)));
    }
}

TEST(PPMd, HeaderAndModeTable)
{
    const struct {
        int mode, order, memory;
        uint8_t b0, b1;
    } cases[] = {{1, 2, 2, 0x11, 0x60},   {2, 3, 3, 0x22, 0x60},    {3, 4, 7, 0x63, 0x60},
                 {4, 5, 16, 0xF4, 0x60},  {5, 7, 22, 0x56, 0x61},   {6, 8, 25, 0x87, 0x61},
                 {7, 10, 40, 0x79, 0x62}, {8, 13, 100, 0x3C, 0x66}, {9, 16, 100, 0x3F, 0x66}};
    for (const auto& c : cases) {
        PPMModeParameters p {};
        ASSERT_TRUE(PPMParametersForMode(c.mode, p));
        EXPECT_EQ(p.MaxOrder, c.order);
        EXPECT_EQ(p.MemoryMB, c.memory);
        std::vector<uint8_t> coded = Encode("x", c.mode);
        ASSERT_GE(coded.size(), 4u);
        EXPECT_EQ(coded[0], c.b0) << c.mode;
        EXPECT_EQ(coded[1], c.b1) << c.mode;
        EXPECT_EQ(coded[2], 0);
        EXPECT_EQ(coded[3], 0);
    }
    PPMModeParameters p {};
    EXPECT_FALSE(PPMParametersForMode(0, p));
    EXPECT_FALSE(PPMParametersForMode(10, p));
}

TEST(PPMd, RejectsForeignOrShortStreams)
{
    std::vector<uint8_t> coded = Encode("some text to code", 5);
    int32_t n = -1;
    std::vector<uint8_t> other = coded;
    other[2] = 0x01;  // variant bits no longer 6
    Decode(other, 100, n);
    EXPECT_EQ(n, 0);
    other = coded;
    other[1] = 0x71;  // variant H
    Decode(other, 100, n);
    EXPECT_EQ(n, 0);
    Decode(std::vector<uint8_t>(coded.begin(), coded.begin() + 3), 100, n);
    EXPECT_EQ(n, 0);
}

TEST(PPMd, NeverWritesPastTheExpectedSize)
{
    const std::string text(5000, 'q');
    std::vector<uint8_t> coded = Encode(text, 3);
    std::vector<char> out(4000 + 16, '#');
    int32_t n = PPMDecompressBuffer(coded.data(), int32_t(coded.size()), out.data(), 4000);
    EXPECT_EQ(n, 0);
    for (size_t i = 4000; i < out.size(); ++i)
        EXPECT_EQ(out[i], '#');
    int32_t ok = 0;
    EXPECT_EQ(Decode(coded, 5000, ok), text);
}

TEST(PPMd, OneByteAndRandomDataThroughModelRestarts)
{
    int32_t n = 0;
    EXPECT_EQ(Decode(Encode("Z", 5), 1, n), "Z");
    EXPECT_EQ(n, 1);

    // 3 MB of random bytes fill the 2 MB model of mode 1 many times over.
    std::string noise(3 * 1000 * 1000, '\0');
    std::mt19937 rng(1234);
    for (auto& c : noise)
        c = char(rng());
    std::vector<uint8_t> coded = Encode(noise, 1);
    ASSERT_FALSE(coded.empty());
    EXPECT_LE(int64_t(coded.size()), PPMCompressBound(int32_t(noise.size())));
    EXPECT_EQ(Decode(coded, int32_t(noise.size()), n), noise);
}

// The archive decoder of Debian's unar speaks variant G.  Our stream, after
// its 4-byte header, goes into that archive format (whose info word is our
// header's low 16 bits); unar's exit code 1 "Wrong checksum" comes from a
// fixed check of its parser and says nothing about the data.
std::string DecodeWithUnar(const std::vector<uint8_t>& coded, const std::string& tag)
{
    // The process id keeps test runs of other checkouts out of the way.
    const std::string dir = testing::TempDir() + "ostrafin_pmd_" + std::to_string(getpid()) + "_" + tag;
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    const std::string name = "x.out";
    const std::string archive = PmdArchive(coded, name);
    std::ofstream(dir + "/a.pmd", std::ios::binary) << archive;
    std::system(("unar -q -f -o '" + dir + "/o' '" + dir + "/a.pmd' >/dev/null 2>&1").c_str());
    std::ifstream in(dir + "/o/" + name, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), {});
    std::system(("rm -rf '" + dir + "'").c_str());
    return out;
}

TEST(PPMd, ReferenceDecoderReadsOurStreams)
{
    ASSERT_EQ(std::system("command -v unar >/dev/null 2>&1"), 0) << "unar missing: run scripts/install-deps";
    auto randomText = [](const char* alphabet, size_t n, unsigned seed) {
        std::mt19937 rng(seed);
        const size_t k = std::strlen(alphabet);
        std::string t(n, ' ');
        for (auto& c : t)
            c = alphabet[rng() % k];
        return t;
    };
    std::string invoices;
    for (int i = 0; i < 300; ++i)
        invoices += "Rechnung 0001;";
    std::string pattern;
    for (int i = 0; i < 500; ++i)
        pattern += "abcabcabd";
    // Random two- and three-letter texts reach every context order, so the
    // suffix updates, the inherited counts of new states, the secondary
    // escape rows and the longest-context rules all take part.
    const struct {
        const char* tag;
        std::string text;
        std::vector<int> modes;
    } cases[] = {
        {"empty", "", {1, 5, 9}},
        {"one", "Q", {1, 5, 9}},
        {"hello", "hello hello hello hello", {5, 9}},
        {"xy", randomText("xy", 20000, 9), {1}},
        {"abc", randomText("abc", 20000, 1), {1, 9}},
        {"invoices", invoices, {1, 5, 9}},
        {"pattern", pattern, {5, 9}},
        {"zeros", std::string(3000, '\0'), {5, 9}},
    };
    for (const auto& c : cases)
        for (int mode : c.modes) {
            SCOPED_TRACE(std::string(c.tag) + " mode " + std::to_string(mode));
            EXPECT_EQ(DecodeWithUnar(Encode(c.text, mode), c.tag + std::to_string(mode)), c.text);
        }
}

// Invoice-like text from a seed: German (with umlauts, UTF-8) or English
// positions with amounts, as BLOBs of an invoicing program hold them.
std::string InvoiceText(bool german, size_t size, unsigned seed)
{
    static const char* const de[] = {"Rechnung",    "Lieferschein", "Gutschrift",  "Kunde",        "Artikel",
                                     "Menge",       "Einzelpreis",  "Gesamtpreis", "Umsatzsteuer", "netto",
                                     "brutto",      "Skonto",       "zahlbar",     "innerhalb",    "Tagen",
                                     "Überweisung", "Müller",       "Schäfer",     "Größe",        "Straße",
                                     "München",     "Köln",         "Stück",       "Stunden",      "Pauschale"};
    static const char* const en[] = {"invoice", "delivery", "note",  "credit",   "customer", "item",   "quantity",
                                     "unit",    "price",    "total", "VAT",      "net",      "gross",  "discount",
                                     "payable", "within",   "days",  "transfer", "Smith",    "Street", "London",
                                     "pieces",  "hours",    "flat",  "fee"};
    std::mt19937 rng(seed);
    std::string t;
    while (t.size() < size) {
        const int words = 4 + int(rng() % 8);
        for (int i = 0; i < words; ++i) {
            if (i)
                t += ' ';
            t += german ? de[rng() % 25] : en[rng() % 25];
        }
        char line[64];
        std::snprintf(line, sizeof line, german ? "   %u,%02u EUR; Pos. %u\n" : "   %u.%02u GBP; item %u\n",
                      unsigned(rng() % 10000), unsigned(rng() % 100), 1 + unsigned(rng() % 99));
        t += line;
    }
    t.resize(size);
    return t;
}

std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string t(size, '\0');
    for (auto& c : t)
        c = char(rng());
    return t;
}

// Inputs whose streams the reference decoder reads byte-exactly: invoice
// text, random bytes (short of the point where the 2 MB model of mode 1
// fills), runs of zeros right at the start (the start model's chain of
// contexts on 0), and a context followed by 60 different bytes (the rows
// of the secondary escape table).
struct CheckedInput {
    const char* tag;
    std::string text;
};

std::vector<CheckedInput> CheckedInputs()
{
    std::string zeros("\0\0\0abc\0\0d", 9);
    zeros += RandomBytes(100, 3);
    zeros += std::string("\0\0e\0\0f", 6);
    std::string fan = "a";
    for (int c = 1; c <= 61; ++c)
        fan += char(c) + std::string("a");
    fan += std::string("\x01a\x03", 3);
    return {{"german", InvoiceText(true, 40000, 1)},
            {"english", InvoiceText(false, 40000, 2)},
            {"random", RandomBytes(60000, 5)},
            {"zeros", zeros},
            {"fan", fan}};
}

// The streams of those inputs, as they were when the reference decoder
// read them: a change here breaks compatibility with the published coder.
TEST(PPMd, StreamsStayAsTheReferenceDecoderReadThem)
{
    const struct {
        const char* tag;
        int mode;
        size_t size;
        uint32_t crc;
    } expected[] = {
        {"german", 1, 6306, 0xC972314D},  {"german", 5, 4825, 0xC9326E17},  {"german", 9, 5006, 0xB65777CE},
        {"english", 1, 7290, 0x7DE39630}, {"english", 5, 5840, 0xAEBBC1E9}, {"english", 9, 6025, 0x943B6B06},
        {"random", 1, 61362, 0xA5FCDB68}, {"random", 5, 61377, 0x3D803106}, {"random", 9, 61377, 0xD0520265},
        {"zeros", 1, 125, 0x4FBA959E},    {"zeros", 5, 125, 0xEAA43BBD},    {"zeros", 9, 125, 0x95F226A7},
        {"fan", 1, 103, 0x6EDD6627},      {"fan", 5, 104, 0x8CD7E8CE},      {"fan", 9, 104, 0x0A672A19},
    };
    const auto inputs = CheckedInputs();
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(e.tag) + " mode " + std::to_string(e.mode));
        const std::string* text = nullptr;
        for (const auto& in : inputs)
            if (std::string(in.tag) == e.tag)
                text = &in.text;
        ASSERT_NE(text, nullptr);
        std::vector<uint8_t> coded = Encode(*text, e.mode);
        EXPECT_EQ(coded.size(), e.size);
        EXPECT_EQ(CalculateCRC32(0, coded.data(), int64_t(coded.size())), e.crc);
        int32_t n = 0;
        EXPECT_EQ(Decode(coded, int32_t(text->size()), n), *text);
    }
}

// The same inputs at modes 1, 5 and 9 through our decoder always, and
// through unar when it is installed.
TEST(PPMd, InvoiceTextAndRandomBytesDecodeWithTheReferenceDecoder)
{
    const bool haveUnar = std::system("command -v unar >/dev/null 2>&1") == 0;
    for (const auto& in : CheckedInputs())
        for (int mode : {1, 5, 9}) {
            SCOPED_TRACE(std::string(in.tag) + " mode " + std::to_string(mode));
            std::vector<uint8_t> coded = Encode(in.text, mode);
            int32_t n = 0;
            EXPECT_EQ(Decode(coded, int32_t(in.text.size()), n), in.text);
            if (haveUnar) {
                EXPECT_EQ(DecodeWithUnar(coded, std::string("c") + in.tag + std::to_string(mode)), in.text);
            }
        }
    if (!haveUnar)
        GTEST_SKIP() << "unar is not installed; only our own decoder was checked";
}

// Text, random bytes and binary records, mixed in pieces of 1 to 80 KB.
std::string MixedInput(size_t size)
{
    std::mt19937 rng(77);
    std::string mixed;
    unsigned seed = 100;
    while (mixed.size() < size) {
        switch (rng() % 3) {
        case 0:
            mixed += InvoiceText(rng() % 2 == 0, 1000 + rng() % 50000, seed++);
            break;
        case 1:
            mixed += RandomBytes(1000 + rng() % 80000, seed++);
            break;
        default:
            for (uint32_t i = 0, n = 100 + rng() % 5000; i < n; ++i) {
                uint32_t v = i * (1 + rng() % 4);
                mixed.append(reinterpret_cast<const char*>(&v), 4);
                mixed += std::string("\0\0", 2) + char(rng() % 3) + ' ';
            }
        }
    }
    mixed.resize(size);
    return mixed;
}

// 3 MB of text, random bytes and binary records mixed fill the 2 MB model of
// mode 1 many times; every restart must come at the same point in the
// decoder.
TEST(PPMd, MixedInputRoundTripsThroughModelRestarts)
{
    const std::string mixed = MixedInput(3000000);
    std::vector<uint8_t> coded = Encode(mixed, 1);
    ASSERT_FALSE(coded.empty());
    int32_t n = 0;
    EXPECT_EQ(Decode(coded, int32_t(mixed.size()), n), mixed);
    EXPECT_EQ(n, int32_t(mixed.size()));
}

// "same" for equal texts, else where they part (large texts printed whole
// help nobody).
std::string Difference(const std::string& got, const std::string& want)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    if (i == got.size() && i == want.size())
        return "same";
    return "differs at byte " + std::to_string(i) + " of " + std::to_string(want.size()) + " (got " +
           std::to_string(got.size()) + " bytes)";
}

// Uniformly random letters, the first `letters` of the alphabet.
std::string RandomLetters(size_t size, unsigned letters, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string t(size, '\0');
    for (auto& c : t)
        c = char('a' + rng() % letters);
    return t;
}

// Inputs that fill the model memory once or many times, so the model
// restarts: the published decoder must restart at the same points.  Every
// mode is here, invoice text at the highest order in 1 and 2 MB (the text's
// long contexts fill a small heap quickly), and random text of few letters
// at the highest order, where the model runs far below that order when the
// heap runs out.  The sizes and CRCs pin
// the streams as unar read them, so that a change of where the model fills
// shows also where unar is missing.
struct RestartCase {
    const char* tag;
    enum { Noise, Mixed, German, English, Letters } source;
    size_t length;
    int order, memory;
    size_t size;
    uint32_t crc;
    unsigned letters = 0;  // for Letters
};

void PrintTo(const RestartCase& c, std::ostream* os)
{
    *os << c.tag;
}

std::string RestartInput(const RestartCase& c)
{
    switch (c.source) {
    case RestartCase::Noise:
        return RandomBytes(c.length, 2024);
    case RestartCase::Mixed:
        return MixedInput(c.length);
    case RestartCase::German:
        return InvoiceText(true, c.length, 11);
    case RestartCase::English:
        return InvoiceText(false, c.length, 12);
    case RestartCase::Letters:
        return RandomLetters(c.length, c.letters, c.letters);
    }
    return {};
}

class PPMdRestarts : public testing::TestWithParam<RestartCase> {};

TEST_P(PPMdRestarts, ReferenceDecoderReadsOurStreamsThroughModelRestarts)
{
    ASSERT_EQ(std::system("command -v unar >/dev/null 2>&1"), 0) << "unar missing: run scripts/install-deps";
    const RestartCase& c = GetParam();
    const std::string text = RestartInput(c);
    std::vector<uint8_t> coded(size_t(PPMCompressBound(int32_t(text.size()))));
    const int32_t n = PPMCompressBuffer(text.data(), int32_t(text.size()), coded.data(), c.order, c.memory);
    ASSERT_GT(n, 0);
    coded.resize(size_t(n));
    EXPECT_EQ(coded.size(), c.size);
    EXPECT_EQ(CalculateCRC32(0, coded.data(), int64_t(coded.size())), c.crc);
    int32_t produced = 0;
    EXPECT_EQ(Difference(Decode(coded, int32_t(text.size()), produced), text), "same");
    EXPECT_EQ(Difference(DecodeWithUnar(coded, c.tag), text), "same");
}

INSTANTIATE_TEST_SUITE_P(
    PPMd, PPMdRestarts,
    testing::Values(RestartCase {"random_m1", RestartCase::Noise, 3000000, 2, 2, 3070870, 0x641F6F22},
                    RestartCase {"mixed_m1", RestartCase::Mixed, 3000000, 2, 2, 1633779, 0xCA8BE7FE},
                    RestartCase {"mixed_m2", RestartCase::Mixed, 1000000, 3, 3, 618364, 0x61CD943D},
                    RestartCase {"mixed_m3", RestartCase::Mixed, 1000000, 4, 7, 615982, 0x76101022},
                    RestartCase {"mixed_m4", RestartCase::Mixed, 3000000, 5, 16, 1518177, 0x5D2BD6E0},
                    RestartCase {"random_m5", RestartCase::Noise, 1500000, 7, 22, 1541465, 0xED39BAA7},
                    RestartCase {"random_m6", RestartCase::Noise, 1500000, 8, 25, 1539912, 0xAC3F77FB},
                    RestartCase {"random_m7", RestartCase::Noise, 2000000, 10, 40, 2047332, 0xDD23E3C0},
                    RestartCase {"random_m8", RestartCase::Noise, 4000000, 13, 100, 4077612, 0x77835FE2},
                    RestartCase {"random_m9", RestartCase::Noise, 4000000, 16, 100, 4077612, 0xE3EDAF4C},
                    RestartCase {"german_16_1", RestartCase::German, 90000, 16, 1, 11783, 0x8EF10E89},
                    RestartCase {"english_16_2", RestartCase::English, 300000, 16, 2, 43006, 0xDF3F5AB6},
                    RestartCase {"english_16_1", RestartCase::English, 200000, 16, 1, 30998, 0xEC5B0312},
                    RestartCase {"letters4_16_1", RestartCase::Letters, 200000, 16, 1, 55306, 0x61715EF5, 4},
                    RestartCase {"letters5_16_1", RestartCase::Letters, 300000, 16, 1, 94912, 0x5EBB7D76, 5},
                    RestartCase {"letters16_16_1", RestartCase::Letters, 160000, 16, 1, 84249, 0xE1F23E18, 16}),
    [](const testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.tag); });

}  // namespace
}  // namespace engine
