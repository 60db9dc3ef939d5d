/*
 * Recognises a content type by comparing the first bytes with a table of signatures.
 */
#include "toolkit/file_types.h"

#include <array>
#include <cstring>

namespace toolkit {

std::string getBufType(std::string_view bytes)
{
    // Contents shorter than 12 bytes leave the rest zero, so each comparison below reads defined
    // bytes.
    std::array<unsigned char, 12> head {};
    std::memcpy(head.data(), bytes.data(), std::min(bytes.size(), head.size()));
    struct Signature {
        std::string_view bytes;
        const char* type;
    };
    using namespace std::string_view_literals;
    // No signature may be longer than the 12 bytes of head, or memcmp would read past it; the
    // longest ones here fill it exactly. The sv suffix keeps zero bytes inside a signature, where
    // a plain C string would end.
    static const Signature kSignatures[] = {
        {"BM"sv, "bmp"},
        {"\xFF\xD8\xFF"sv, "jpg"},
        {"\xD7\xCD\xC6\x9A"sv, "wmf"},
        {"\x00\x00\x01\x00\x01\x00\x20\x20\x04"sv, "ico"},
        {"GIF89a"sv, "gif"},
        {"%PDF-"sv, "pdf"},
        {"MZ"sv, "exe"},
        {"{\\rtf1\\"sv, "rtf"},
        {"VAD0IVEZOVAZ"sv, "diz"},
        {"\x81\x75\xE4\x39\x01\x00"sv, "tdbd"},
        {"\x96\x19\xE0\xBD\x01\x00"sv, "cds"},
        // The client dataset's file here (platform/db/client_dataset.h).
        {"OSTCDS\r\n"sv, "cds"},
        {"\x00\x01\x00\x00Standard"sv, "mdb"},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00"sv, "doc"},
    };
    std::string type;
    // The loop goes on after a match, so the order of the table decides between overlapping
    // signatures.
    for (const Signature& s : kSignatures)
        if (std::memcmp(head.data(), s.bytes.data(), s.bytes.size()) == 0)
            type = s.type;
    return type;
}

}  // namespace toolkit
