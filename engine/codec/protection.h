// The base of every cipher and hash object: a shared, chainable protection
// object driven over buffers and strings by one of five actions.  An object
// may have another protection attached, which takes part in every action.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"

namespace rtl {
class TStream;
}

namespace engine {

enum TPAction : std::uint8_t { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };

// Set of actions, bit n = action n.
using TPActions = std::uint8_t;
constexpr TPActions ActionBit(TPAction a)
{
    return TPActions(1u << a);
}
constexpr TPActions kAllActions = 0x1F;

// Raised when attaching a protection would make a circular chain.
class EProtection : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    const char* ClassName() const noexcept override { return "EProtection"; }
};

class TProtection : public std::enable_shared_from_this<TProtection> {
public:
    explicit TProtection(std::shared_ptr<TProtection> AProtection = nullptr);
    virtual ~TProtection();
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    // Name of the most derived class ("TCipher_Rijndael", "THash_MD4", ...).
    virtual const char* ClassName() const { return "TProtection"; }

    // Complement of the CRC-16/ARC of the class name, started from 0x1234.
    std::uint16_t Identity() const;

    const std::shared_ptr<TProtection>& Protection() const { return FProtection; }
    // Attaches another protection (nullptr detaches).  Raises EProtection
    // when the new chain leads back to this object.
    void SetProtection(std::shared_ptr<TProtection> AProtection);

    TPActions Actions() const { return FActions; }
    void SetActions(TPActions Value) { FActions = TPActions(Value & kAllActions); }
    bool HasAction(TPAction a) const { return (FActions & ActionBit(a)) != 0; }

    // The per-action hooks; the base passes each call on to the attached
    // protection.
    virtual void PrepareAction(TPAction Action);
    virtual void FinishAction(TPAction Action);
    virtual void ApplyAction(void* Buffer, int Size, TPAction Action);

    // Prepare, apply over the whole buffer in place, finish (also when the
    // apply step raises); answers BufferSize.
    virtual int CodeBuffer(void* Buffer, int BufferSize, TPAction Action);

    // Processes DataSize bytes of Source into Dest in pieces of 4,096
    // bytes: each piece is read at the running source position, applied and
    // written at the running destination position, so Source and Dest may
    // be one stream.  A null Source does nothing; a null Dest means Source;
    // a negative DataSize means all of Source from position 0.  For paCalc
    // the pieces are not written.  Stops early when Source ends.
    virtual void CodeStream(rtl::TStream* Source, rtl::TStream* Dest, std::int64_t DataSize, TPAction Action);

    // Processes the file Source into a new file Dest (cut at its end), or
    // in place when Dest is blank or the same file; for paCalc Source is
    // only read.
    virtual void CodeFile(const std::string& Source, const std::string& Dest, TPAction Action);

    // paDecode: Source is text in Format, the result bytes.  Other actions:
    // Source is bytes, the result text in Format.  Empty in, empty out.
    virtual std::string CodeString(const std::string& Source, TPAction Action, int Format);

private:
    std::shared_ptr<TProtection> FProtection;
    TPActions FActions = kAllActions;
};

// True when the object behind Object still lives and is a T.
template <class T> bool IsLiveInstance(const std::weak_ptr<TProtection>& Object)
{
    std::shared_ptr<TProtection> p = Object.lock();
    return p && dynamic_cast<T*>(p.get()) != nullptr;
}

// Fills Size bytes with Value in a way the optimiser does not drop.
void WipeBytes(void* Buffer, std::size_t Size, std::uint8_t Value);

}  // namespace engine
