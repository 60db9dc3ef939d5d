/*
 * Checks getBufType against a table of leading bytes, with near misses among the real signatures.
 */
#include "toolkit/file_types.h"

#include <gtest/gtest.h>

using namespace toolkit;
using namespace std::string_view_literals;

TEST(FileTypes, SignaturesOfTheFirstBytes)
{
    struct Case {
        std::string_view bytes;
        const char* type;
    };
    // The inputs are views with a length, so zero bytes count as content. The near misses show how
    // strict a match is: "GIF87a" differs from the signature in one character and gives nothing,
    // while "BMP" passes because only "BM" is compared.
    const Case cases[] = {
        {"BM\x36\x00"sv, "bmp"},
        {"\xFF\xD8\xFF\xE0\x00\x10JFIF"sv, "jpg"},
        {"\xD7\xCD\xC6\x9A\x00\x00"sv, "wmf"},
        {"\x00\x00\x01\x00\x01\x00\x20\x20\x04\x00"sv, "ico"},
        {"\x00\x00\x01\x00\x01\x00\x10\x10\x04\x00"sv, ""},  // another icon size is not recognised
        {"GIF89a"sv, "gif"},
        {"GIF87a"sv, ""},
        {"%PDF-1.4"sv, "pdf"},
        {"MZ\x90\x00"sv, "exe"},
        {"{\\rtf1\\ansi"sv, "rtf"},
        {"VAD0IVEZOVAZIDAR"sv, "diz"},
        {"\x96\x19\xE0\xBD\x01\x00"sv, "cds"},
        {"\x00\x01\x00\x00Standard Jet DB"sv, "mdb"},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00"sv, "doc"},
        {"\x00\x12\x34"sv, ""},
        {""sv, ""},
        {"BMP"sv, "bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getBufType(c.bytes), c.type) << c.type;
}
