// libFuzzer target on the RTF reader: any bytes, read as a stored letterhead.
#include "platform/ui/rtf_parser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ui::rtf::Document doc = ui::rtf::parseRtf(std::string_view(reinterpret_cast<const char*>(data), size));
    size_t kept = 0;
    for (const auto& p : doc.paragraphs)
        for (const auto& item : p.items)
            kept += item.text.size() + item.picture.bytes.size();
    if (kept > 4 * size + 64)
        __builtin_trap();  // what is kept stays within the input
    return 0;
}
