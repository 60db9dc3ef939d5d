// Initial P-array and S-boxes of Blowfish.
#pragma once

#include <cstdint>

namespace engine {

extern const std::uint32_t kBlowfishInitP[18];
extern const std::uint32_t kBlowfishInitS[4][256];

}  // namespace engine
