/*
 * Checks the text formats against fixed examples, against their own round trips and against
 * outside tools run through a shell, then the byte_utils helpers. The fixture fills the registry
 * before each of its tests and empties it afterwards, since lookups fail on an empty one. Random
 * data comes from fixed seeds, so a failure can be repeated. The outside tools receive their bytes
 * as hexadecimal text, so those comparisons also depend on fmtHEXL encoding correctly.
 */
#include "engine/codec/string_formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "engine/codec/byte_utils.h"

namespace engine {
namespace {

class StringFormatTest : public ::testing::Test {
protected:
    void SetUp() override { AddStringFormatClasses(); }
    void TearDown() override { RemoveStringFormatClasses(); }
};

std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(rng());
    return s;
}

// Returns what the command writes to standard output. The exit status is dropped, and a pipe that
// fails to open looks the same as a silent command, so callers have to test for an empty result.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST_F(StringFormatTest, RegistryAndDefault)
{
    EXPECT_EQ(FindStringFormatClass(-1), &TStringFormat_MIME64);
    EXPECT_EQ(FindStringFormatClass(fmtXX), &TStringFormat_XX);
    EXPECT_EQ(FindStringFormatClass(7), nullptr);
    EXPECT_EQ(EncodeFormattedText("abc", 4196), "YWJj");
    EXPECT_EQ(EncodeFormattedText("abc", -1), "YWJj");
    EXPECT_EQ(EncodeFormattedText("abc", fmtCOPY), "abc");
    EXPECT_EQ(EncodeFormattedText("abc\0def", -1, fmtHEX), "616263");  // negative length: up to the zero byte
    try {
        EncodeFormattedText("abc", 7);
        FAIL() << "format 7 accepted";
    } catch (const EStringFormat& e) {
        EXPECT_STREQ(e.what(), "String Format \"7\" not exists.");
    }
    EXPECT_THROW(DecodeFormattedText("abc", 7), EStringFormat);
    // fmtNONE has no registered class, yet it belongs in this list because empty input returns
    // before the lookup.
    for (int format : {fmtNONE, fmtCOPY, fmtHEX, fmtHEXL, fmtMIME64, fmtUU, fmtXX}) {
        EXPECT_EQ(EncodeFormattedText("", format), "");
        EXPECT_EQ(DecodeFormattedText("", format), "");
    }
    // fmtNONE discards data that is not empty too, whereas fmtCOPY hands it back.
    EXPECT_EQ(EncodeFormattedText("abc", fmtNONE), "");
    EXPECT_EQ(DecodeFormattedText("YWJj", fmtNONE), "");
    EXPECT_EQ(EncodeFormattedText(nullptr, 3, fmtHEX), "");
}

TEST_F(StringFormatTest, Decoding)
{
    // The less obvious cases: "YWI" and "YQ" lack their padding, "0x61X62" has a second prefix
    // mark that is skipped, and "6162a" ends in a single nibble that is dropped. In UU and XX the
    // first symbol, '#' or '1', is the length 3.
    struct Case {
        int format;
        const char* text;
        std::string bytes;
    } cases[] = {
        {fmtMIME64, "YW Jj\r\n", "abc"}, {fmtMIME64, "YWI", "ab"},   {fmtMIME64, "YQ==", "a"},
        {fmtMIME64, "YQ", "a"},          {fmtHEX, "616263", "abc"},  {fmtHEX, "0x61 62 63", "abc"},
        {fmtHEX, "$616263", "abc"},      {fmtHEX, "0x61X62", "ab"},  {fmtHEX, "6162a", "ab"},
        {fmtHEX, "6a6B", "jk"},          {fmtHEXL, "0x6a 6B", "jk"}, {fmtHEXL, "$616263", "abc"},
        {fmtUU, "#86)C", "abc"},         {fmtXX, "1MK7X", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in format " + std::to_string(c.format));
        EXPECT_EQ(DecodeFormattedText(c.text, c.format), c.bytes);
    }
}

TEST_F(StringFormatTest, InvalidInputIsRefused)
{
    // The XX text is a complete line for "abc" followed by one foreign character, so it is refused
    // only if the whole input is checked against the table.
    struct Case {
        int format;
        const char* text;
        const char* message;
    } cases[] = {
        {fmtHEX, "61G2", "Input is not an valid Hexadecimal Format."},
        {fmtHEXL, "61G2", "Input is not an valid Hexadecimal lowercase Format."},
        {fmtMIME64, "YW#Jj", "Input is not an valid MIME Base 64 Format."},
        {fmtUU, "N86)C", "Input is not an valid UU Coding Format."},  // length 46 > 45
        {fmtUU, "#86)", "Input is not an valid UU Coding Format."},  // group cut short
        {fmtXX, "1MK7X~", "Input is not an valid XX Coding Format."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            DecodeFormattedText(c.text, c.format);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const EStringFormat& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(StringFormatTest, Encoding)
{
    EXPECT_EQ(EncodeFormattedText("abc", fmtHEX), "616263");
    EXPECT_EQ(EncodeFormattedText("\xAB\xCD", 2, fmtHEX), "ABCD");
    EXPECT_EQ(EncodeFormattedText("\xAB\xCD", 2, fmtHEXL), "abcd");
    // UU: lines of 45 bytes, each its length symbol and four symbols per
    // three bytes, one after the other without separators; 0 is "`".
    std::string uu = EncodeFormattedText(std::string(46, '\0'), fmtUU);
    // 46 bytes split into 45 and 1. 'M' stands for 45 and is followed by 15 groups of four
    // symbols; '!' stands for 1, and its single byte still takes a full group.
    EXPECT_EQ(uu, "M" + std::string(60, '`') + "!" + std::string(4, '`'));
    EXPECT_EQ(DecodeFormattedText(uu, fmtUU), std::string(46, '\0'));
}

// UU against the line format every uuencoder writes ("M" lines of 60
// symbols with "`" for 0), compared once its line breaks are removed.
TEST_F(StringFormatTest, UUMatchesPythonBinascii)
{
    // 100 bytes make two full lines and one of 10 bytes, which ends in an incomplete group.
    const std::string data = RandomBytes(100, 3);
    std::string hex = EncodeFormattedText(data, fmtHEXL);
    // b2a_uu takes at most 45 bytes a call, hence the slices. The [:-1] cuts the newline it
    // appends, and backtick=True makes it write "`" for 0 instead of a blank.
    std::string py =
        Shell("python3 -c \"import binascii,sys;d=bytes.fromhex('" + hex +
              "');sys.stdout.write(''.join(binascii.b2a_uu(d[i:i+45],backtick=True).decode()[:-1] for i in "
              "range(0,len(d),45)))\"");
    ASSERT_FALSE(py.empty()) << "python3 not available";
    EXPECT_EQ(EncodeFormattedText(data, fmtUU), py);
    // Line breaks between the lines are skipped on decoding.
    std::string withBreaks = py.substr(0, 61) + "\r\n" + py.substr(61) + "\n";
    EXPECT_EQ(DecodeFormattedText(withBreaks, fmtUU), data);
}

// Base64 against coreutils at every length around the group boundaries.
TEST_F(StringFormatTest, Mime64MatchesCoreutils)
{
    const std::string data = RandomBytes(70, 11);
    std::string script;
    for (std::size_t len = 0; len <= data.size(); ++len)
        script += "printf '" + EncodeFormattedText(data.substr(0, len), fmtHEXL) + "' | xxd -r -p | base64 -w0; echo;";
    // xxd may be missing: fall back to python for the hex step only.
    std::string out = Shell("command -v xxd >/dev/null && (" + script + ")");
    // Without xxd the && chain prints nothing. With it the output cannot be empty, as even length
    // 0 produces a newline.
    if (out.empty()) {
        script.clear();
        for (std::size_t len = 0; len <= data.size(); ++len)
            script += "python3 -c \"import sys;sys.stdout.buffer.write(bytes.fromhex('" +
                      EncodeFormattedText(data.substr(0, len), fmtHEXL) + "'))\" | base64 -w0; echo;";
        out = Shell(script);
    }
    ASSERT_FALSE(out.empty());
    std::size_t pos = 0;
    for (std::size_t len = 0; len <= data.size(); ++len) {
        std::size_t nl = out.find('\n', pos);
        // Has to stop the test: without a newline the next start position would be wrong and each
        // later comparison misaligned.
        ASSERT_NE(nl, std::string::npos);
        std::string expected = out.substr(pos, nl - pos);
        pos = nl + 1;
        EXPECT_EQ(EncodeFormattedText(data.substr(0, len), fmtMIME64), expected) << len;
    }
}

TEST_F(StringFormatTest, RoundTripsAtEveryLength)
{
    const std::string data = RandomBytes(200, 5);
    // Length 0 is left to RegistryAndDefault. 200 bytes pass four full UU lines of 45, so line
    // ends and all three group remainders are covered.
    for (int format : {fmtCOPY, fmtHEX, fmtHEXL, fmtMIME64, fmtUU, fmtXX})
        for (std::size_t len = 1; len <= data.size(); ++len) {
            std::string part = data.substr(0, len);
            ASSERT_EQ(DecodeFormattedText(EncodeFormattedText(part, format), format), part)
                << "format " << format << " length " << len;
        }
}

// A plain TEST, because these helpers do not use the format registry.
TEST(ByteUtils, Helpers)
{
    EXPECT_EQ(CalculateCRC16(0, "123456789", 9), 0xBB3D);  // CRC-16/ARC check value
    EXPECT_EQ(CalculateCRC16(0x1234, nullptr, 5), 0x1234);
    EXPECT_EQ(CalculateCRC16(0x1234, "x", 0), 0x1234);
    // Expects the difference of the first unequal bytes, here -1, and not merely its sign.
    EXPECT_EQ(CompareBytes("abc", "abd", 3), 'c' - 'd');
    EXPECT_EQ(CompareBytes("abc", "abc", 3), 0);
    EXPECT_EQ(ReverseWordBytes(0x11223344u), 0x44332211u);
    EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(RotateRight32(0x00000003u, 1), 0x80000001u);
    // A count of 0 deserves its own check: the usual formula would shift by 32, which is undefined
    // for a 32-bit value.
    EXPECT_EQ(RotateLeft32(0x12345678u, 0), 0x12345678u);
    EXPECT_EQ(ClassNameTail("TCipher_Rijndael"), "Rijndael");
    std::uint8_t a[3] = {1, 2, 3}, b[3] = {3, 2, 1};
    // The output is also the first input, so this covers working in place: 1^3, 2^2 and 3^1 give
    // 2, 0, 2.
    XorBlocks(a, b, 3, a);
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 2);
    std::uint8_t w[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in words of four bytes, not in bytes. Each word is reversed by itself, so 5
    // ends up last and 4 first.
    ReverseWordBytesBuffer(w, w, 2);
    EXPECT_EQ(w[0], 4);
    EXPECT_EQ(w[7], 5);
}

}  // namespace
}  // namespace engine
