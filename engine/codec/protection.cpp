#include "engine/codec/protection.h"

#include <cstring>
#include <stdexcept>

#include "engine/codec/byte_utils.h"
#include "engine/codec/string_formats.h"

namespace engine {

void WipeBytes(void* Buffer, std::size_t Size, std::uint8_t Value) {
    if (!Buffer || !Size) return;
    std::memset(Buffer, Value, Size);
    asm volatile("" : : "r"(Buffer) : "memory");
}

TProtection::TProtection(std::shared_ptr<TProtection> AProtection) : FProtection(std::move(AProtection)) {}

TProtection::~TProtection() = default;

std::uint16_t TProtection::Identity() const {
    const char* name = ClassName();
    return std::uint16_t(~CalculateCRC16(0x1234, name, int(std::strlen(name))));
}

void TProtection::SetProtection(std::shared_ptr<TProtection> AProtection) {
    for (TProtection* p = AProtection.get(); p; p = p->FProtection.get())
        if (p == this) throw EProtection("Circular Protection detected, Protection Object is invalid.");
    FProtection = std::move(AProtection);
}

void TProtection::PrepareAction(TPAction Action) {
    if (FProtection) FProtection->PrepareAction(Action);
}

void TProtection::FinishAction(TPAction Action) {
    if (FProtection) FProtection->FinishAction(Action);
}

void TProtection::ApplyAction(void* Buffer, int Size, TPAction Action) {
    if (FProtection) FProtection->ApplyAction(Buffer, Size, Action);
}

int TProtection::CodeBuffer(void* Buffer, int BufferSize, TPAction Action) {
    PrepareAction(Action);
    try {
        ApplyAction(Buffer, BufferSize, Action);
    } catch (...) {
        FinishAction(Action);
        throw;
    }
    FinishAction(Action);
    return BufferSize;
}

std::string TProtection::CodeString(const std::string& Source, TPAction Action, int Format) {
    if (Source.empty()) return {};
    if (Action == paDecode) {
        std::string bytes = DecodeFormattedText(Source, Format);
        if (!bytes.empty()) CodeBuffer(bytes.data(), CheckedByteCount(bytes.size()), Action);
        return bytes;
    }
    std::string bytes = Source;
    CodeBuffer(bytes.data(), CheckedByteCount(bytes.size()), Action);
    return EncodeFormattedText(bytes, Format);
}

}  // namespace engine
