// Typed values for the expression tests, made in one line each.
#pragma once

#include "engine/base/typed_value.h"

#include <memory>
#include <string>
#include <vector>

namespace engine::testing_values {

// Owns the values it makes and hands out plain pointers to them. These stay valid as long as the
// TValues object lives, so it must outlast whatever uses them.
class TValues {
public:
    const TDIZVariant* Int(int32_t v)
    {
        auto& x = Add(TDIZBaseFieldType::bftSignedInt32);
        x.SetAsInteger(v);
        return &x;
    }
    const TDIZVariant* Int64(int64_t v)
    {
        auto& x = Add(TDIZBaseFieldType::bftSignedInt64);
        x.SetAsInt64(v);
        return &x;
    }
    const TDIZVariant* Dbl(double v)
    {
        auto& x = Add(TDIZBaseFieldType::bftDouble);
        x.SetAsDouble(v);
        return &x;
    }
    const TDIZVariant* Curr(double v)
    {
        auto& x = Add(TDIZBaseFieldType::bftCurrency);
        x.SetAsCurrency(v);
        return &x;
    }
    const TDIZVariant* Str(const std::string& v)
    {
        auto& x = Add(TDIZBaseFieldType::bftVarchar);
        x.SetAsAnsiString(v);
        return &x;
    }
    const TDIZVariant* Wide(const std::u16string& v)
    {
        auto& x = Add(TDIZBaseFieldType::bftWideVarchar);
        x.SetAsWideString(v);
        return &x;
    }
    // Calls no setter, so the value keeps only its type and the state it was constructed with.
    const TDIZVariant* Null(TDIZBaseFieldType type = TDIZBaseFieldType::bftSignedInt32) { return &Add(type); }
    const TDIZVariant* Typed(TDIZBaseFieldType type, const std::string& text)
    {
        auto& x = Add(TDIZBaseFieldType::bftVarchar);
        x.SetAsAnsiString(text);
        // The text is stored as a Varchar first and then converted in place, which lets a test
        // write a value of another type as a string.
        x.Cast(type);
        return &x;
    }

private:
    TDIZVariant& Add(TDIZBaseFieldType type)
    {
        // Each value has its own allocation, so growth of the vector moves the owning pointers but
        // not the values already handed out.
        FValues.push_back(std::make_unique<TDIZVariant>(type));
        return *FValues.back();
    }
    std::vector<std::unique_ptr<TDIZVariant>> FValues;
};

}  // namespace engine::testing_values
