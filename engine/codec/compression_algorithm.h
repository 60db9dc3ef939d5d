// The compression algorithm of a BLOB field or table file.
#pragma once

#include <cstdint>

namespace engine {

enum TDIZCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

}  // namespace engine
