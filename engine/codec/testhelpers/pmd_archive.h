// Wraps one of our PPMd streams in the archive format whose variant-G
// entries Debian's unar decodes: its 16-byte header (signature, attributes,
// info word = our header's low 16 bits, name length, time, date), the
// entry's name, then the coded data after our 4-byte header.  Used by the
// PPMd tests and the probing tool to let the reference decoder read our
// output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::string PmdArchive(const std::vector<uint8_t>& coded, const std::string& name)
{
    std::string archive;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            archive.push_back(char((v >> (8 * i)) & 0xFF));
    };
    put(0x84ACAF8Fu, 4);
    put(0x20, 4);
    put(uint32_t(coded[0]) | (uint32_t(coded[1]) << 8), 2);
    put(uint32_t(name.size()), 2);
    put(0, 2);
    put(0x5000, 2);
    archive += name;
    archive.append(reinterpret_cast<const char*>(coded.data()) + 4, coded.size() - 4);
    return archive;
}
