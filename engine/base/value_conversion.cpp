#include "engine/base/value_conversion.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"

#include <cstring>
#include <string>

namespace engine {

namespace {

// Bytes of a terminated or fixed-size value, bounded by a given size.
int32_t SourceBytes(const uint8_t* data, int32_t size, TDIZBaseFieldType type, bool& terminated)
{
    using enum TDIZBaseFieldType;
    terminated = false;
    if (type == bftChar || type == bftVarchar) {
        size_t limit = size >= 0 ? static_cast<size_t>(size) : SIZE_MAX;
        size_t n = 0;
        while (n < limit && data[n] != 0)
            ++n;
        terminated = true;
        return static_cast<int32_t>(n);
    }
    if (type == bftWideChar || type == bftWideVarchar) {
        size_t limit = size >= 0 ? static_cast<size_t>(size) / 2 : SIZE_MAX;
        size_t n = 0;
        for (; n < limit; ++n) {
            char16_t unit;
            std::memcpy(&unit, data + 2 * n, sizeof unit);
            if (unit == 0)
                break;
        }
        terminated = true;
        return static_cast<int32_t>(2 * n);
    }
    if (size >= 0)
        return size;
    return GetDataTypeValueSize(type, 0);
}

}  // namespace

void* ConvertValue(const void* sourceData, int32_t sourceSize, TDIZBaseFieldType sourceType, int32_t& destSize,
                   TDIZBaseFieldType destType)
{
    if (sourceType != destType)
        throw EDIZException(30052, "Cannot cast from '%s' to '%s'",
                            {std::string(BaseFieldTypeToSQLName(sourceType)), std::string(BaseFieldTypeToSQLName(destType))});
    auto* source = static_cast<const uint8_t*>(sourceData);
    bool terminated;
    int32_t bytes = SourceBytes(source, sourceSize, sourceType, terminated);
    int32_t terminator = !terminated ? 0 : IsWideStringBaseFieldType(sourceType) ? 2 : 1;
    int32_t size = bytes + terminator;
    auto* block = static_cast<uint8_t*>(EngineMemoryManager->AllocMem(size));
    if (bytes > 0)
        std::memcpy(block, source, static_cast<size_t>(bytes));
    destSize = size;
    return block;
}

void* ConvertToNewBuffer(const void* sourceData, int32_t sourceSize, TDIZBaseFieldType sourceType,
                         TDIZBaseFieldType destType)
{
    int32_t size;
    return ConvertValue(sourceData, sourceSize, sourceType, size, destType);
}

}  // namespace engine
