// The type of a file's content from its first bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace toolkit {

// "bmp", "jpg", "wmf", "ico", "gif", "pdf", "exe", "rtf", "diz", "tdbd",
// "cds" (also for the client dataset files written here), "mdb", "doc",
// or "" for none of them.  Only the first 12 bytes
// count; shorter contents count as zero-filled.  Every signature is tested
// in that order and a later match replaces an earlier one.
std::string getBufType(std::string_view bytes);

}  // namespace toolkit
