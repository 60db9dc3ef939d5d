// libFuzzer entry: reads the input as a report template.  A template that
// does not read must raise the reader's error, nothing else; one that
// reads must write and read back to the same text.
#include "platform/report/template_io.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<report::ReportDesign> design;
    try {
        design = report::readTemplate(bytes, "fuzz.fr3");
    } catch (const report::ETemplateError&) {
        return 0;
    }
    std::string once = report::writeTemplate(*design);
    std::string twice = report::writeTemplate(*report::readTemplate(once, "again.fr3"));
    if (once != twice)
        std::abort();
    return 0;
}
