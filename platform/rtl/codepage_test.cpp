#include "platform/rtl/codepage.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

namespace rtl {
namespace {

// The byte's character according to glibc's converter, or "" when glibc
// has none for it.
std::string IconvToUtf8(unsigned char byte, const char* codePage)
{
    iconv_t cd = iconv_open("UTF-8", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no converter>";
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return "";
    return std::string(out, static_cast<size_t>(op - out));
}

TEST(CodePage, TablesAgreeWithIconv)
{
    const struct {
        CodePage cp;
        const char* name;
    } pages[] = {{CodePage::Cp1252, "CP1252"}, {CodePage::Cp850, "CP850"}};
    for (const auto& p : pages) {
        for (int b = 0; b < 256; ++b) {
            std::string ref = IconvToUtf8(static_cast<unsigned char>(b), p.name);
            std::string ours = CodePageToUtf8(std::string(1, static_cast<char>(b)), p.cp);
            if (ref.empty()) {
                // Undefined in glibc: we keep the C1 control of the same number.
                EXPECT_EQ(CodePageToUnicode(static_cast<uint8_t>(b), p.cp), static_cast<char32_t>(b)) << p.name << b;
            } else {
                EXPECT_EQ(ours, ref) << p.name << " byte " << b;
            }
            // Every byte survives the round trip.
            EXPECT_EQ(Utf8ToCodePage(ours, p.cp), std::string(1, static_cast<char>(b))) << p.name << b;
        }
    }
}

TEST(CodePage, UnmappableBecomesQuestionMark)
{
    // "Łódź €": Ł and ź are in neither page; € is in 1252 only.
    const std::string text = "\xC5\x81\xC3\xB3"
                             "d\xC5\xBA \xE2\x82\xAC";
    EXPECT_EQ(Utf8ToCodePage(text, CodePage::Cp1252), "?\xF3"
                                                      "d? \x80");
    EXPECT_EQ(Utf8ToCodePage(text, CodePage::Cp850), "?\xA2"
                                                     "d? ?");
    EXPECT_EQ(Utf8ToCodePage("a\xFF"
                             "b",
                             CodePage::Cp1252),
              "a?b");  // invalid UTF-8
    EXPECT_EQ(Utf8ToCodePage("", CodePage::Cp850), "");
}

TEST(CodePage, OemAnsiRoundTripOfGermanText)
{
    // ä is 0x84 in 850; read as 1252 that byte is „ (U+201E).
    const std::string ae = "\xC3\xA4";
    std::string asOem = Utf8ToCodePage(ae, CodePage::Cp850);
    EXPECT_EQ(asOem, "\x84");
    EXPECT_EQ(CodePageToUtf8(asOem, CodePage::Cp1252), "\xE2\x80\x9E");
    EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage("\xE2\x80\x9E", CodePage::Cp1252), CodePage::Cp850), ae);
}

}  // namespace
}  // namespace rtl
