// Message digests: MD4, RIPEMD-128 and RIPEMD-256 on one MD4-style base.
// They derive cipher keys from passwords and can digest buffers and
// strings or act as a keystream in a protection chain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/codec/protection.h"

namespace engine {

class THash;

// What a hash class offers without an instance.
struct THashClass {
    const char* ClassName;
    int DigestKeySize;
    const std::uint8_t* SelfTestData;  // digest of the shared self-test vector
    std::shared_ptr<THash> (*Create)(std::shared_ptr<TProtection> AProtection);
};

class THash : public TProtection {
public:
    using TProtection::TProtection;
    ~THash() override;

    virtual const THashClass& ClassType() const = 0;
    const char* ClassName() const override { return ClassType().ClassName; }
    int DigestKeySize() const { return ClassType().DigestKeySize; }

    virtual void Init() = 0;
    // Adds DataSize bytes; nothing for DataSize <= 0.
    virtual void Calc(const void* Data, int DataSize) = 0;
    virtual void Done() = 0;
    // The digest (DigestKeySize bytes), valid after Done until the next Init.
    virtual std::uint8_t* DigestKey() = 0;

    // The digest as text in Format (string_formats.h).
    std::string DigestStr(int Format = -1);

    void PrepareAction(TPAction Action) override;
    void FinishAction(TPAction Action) override;
    void ApplyAction(void* Buffer, int Size, TPAction Action) override;

    // Class-level digests: a fresh object of the class with Protection
    // attached digests the data; the answer is the digest as text in Format.
    static std::string CalcBuffer(const THashClass& Class, const void* Buffer, int BufferSize,
                                  std::shared_ptr<TProtection> Protection = nullptr, int Format = -1);
    static std::string CalcString(const THashClass& Class, const std::string& Data,
                                  std::shared_ptr<TProtection> Protection = nullptr, int Format = -1);
    // Reads pieces of 4,096 bytes from the stream's position (a negative
    // StreamSize: the whole stream from position 0).
    static std::string CalcStream(const THashClass& Class, rtl::TStream* Stream, std::int64_t StreamSize,
                                  std::shared_ptr<TProtection> Protection = nullptr, int Format = -1);
    static std::string CalcFile(const THashClass& Class, const std::string& FileName,
                                std::shared_ptr<TProtection> Protection = nullptr, int Format = -1);
    // Digest of the shared test vector compared with the class's data.
    static bool SelfTest(const THashClass& Class);
};

// MD4 (RFC 1320) and the buffering, padding and digest handling the two
// RIPEMD variants share.
class THash_MD4 : public THash {
public:
    using THash::THash;
    ~THash_MD4() override;
    static const THashClass& Class();
    const THashClass& ClassType() const override { return Class(); }

    void Init() override;
    void Calc(const void* Data, int DataSize) override;
    void Done() override;
    std::uint8_t* DigestKey() override { return FDigest; }

protected:
    // Compresses one 64-byte block into the chaining value.
    virtual void ProcessBlock(const std::uint8_t* Block);
    std::uint32_t DigestWord(int i) const;
    void SetDigestWord(int i, std::uint32_t v);

    std::uint64_t FCount = 0;  // bytes hashed since Init
    std::uint8_t FBuffer[64] = {};
    std::uint8_t FDigest[40] = {};  // chaining words, little-endian
};

class THash_RipeMD128 : public THash_MD4 {
public:
    using THash_MD4::THash_MD4;
    static const THashClass& Class();
    const THashClass& ClassType() const override { return Class(); }

protected:
    void ProcessBlock(const std::uint8_t* Block) override;
};

class THash_RipeMD256 : public THash_MD4 {
public:
    using THash_MD4::THash_MD4;
    static const THashClass& Class();
    const THashClass& ClassType() const override { return Class(); }
    void Init() override;

protected:
    void ProcessBlock(const std::uint8_t* Block) override;
};

}  // namespace engine
