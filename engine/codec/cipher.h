// The cipher base: modes of operation over a block cipher, key set-up from
// a password through a hash, the initialisation vector, wiping of the key
// material, the self test and the process-wide list of cipher classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/codec/hashes.h"
#include "engine/codec/protection.h"

namespace engine {

enum TCipherMode : std::uint8_t {
    cmCTS = 0,  // double feedback: C = E(P xor F), F = C xor F (every engine call)
    cmCBC = 1,  // cipher block chaining
    cmCFB = 2,  // 8-bit cipher feedback
    cmOFB = 3,  // 8-bit output feedback
    cmECB = 4,  // electronic code book
    cmCTSMAC = 5,  // MAC over the cmCTS chain: data unchanged, only F evolves
    cmCBCMAC = 6,  // the same over cmCBC
    cmCFBMAC = 7,  // the same over cmCFB
};

// Errors of the cipher calls; ErrorCode 2 = bad key length, 3 = used
// before Init or InitKey.
class ECipherException : public rtl::Exception {
public:
    ECipherException(std::string message, int errorCode) : rtl::Exception(std::move(message)), ErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "ECipherException"; }
    int ErrorCode;
};

constexpr int errKeySize = 2;
constexpr int errNotInitialized = 3;

class TCipher;

// What a cipher class offers without an instance.
struct TCipherClass {
    const char* ClassName;  // also the self-test key: keep these strings
    int BufSize;  // block size in bytes
    int KeySize;  // largest key in bytes
    int UserSize;  // size of the key context
    const std::uint8_t* SelfTestData;  // 32 bytes, see TCipher::SelfTest
    std::shared_ptr<TCipher> (*New)(std::shared_ptr<TProtection> AProtection);
};

class TCipher : public TProtection {
public:
    ~TCipher() override;

    // A cipher of Class with Protection attached; a non-empty Password is
    // set up as key through InitKey with the default hash.
    static std::shared_ptr<TCipher> Create(const TCipherClass& Class, const std::string& Password = {},
                                           std::shared_ptr<TProtection> AProtection = nullptr);

    const TCipherClass& ClassType() const { return FClass; }
    const char* ClassName() const override { return FClass.ClassName; }

    TCipherMode Mode() const { return FMode; }
    void SetMode(TCipherMode Value) { FMode = Value; }
    int KeySize() const { return FClass.KeySize; }
    int BufSize() const { return FClass.BufSize; }
    int UserSize() const { return FClass.UserSize; }

    // The key-derivation hash: created from HashClass on first use.
    const std::shared_ptr<THash>& Hash();
    const THashClass& HashClass() const { return *FHashClass; }
    // Another class releases the current hash object; nullptr restores
    // the default, RIPEMD-256.
    void SetHashClass(const THashClass* Value);

    std::uint8_t* Vector() { return FVector.data(); }
    std::uint8_t* Feedback() { return FFeedback.data(); }
    const std::vector<std::uint8_t>& Buffer() const { return FBuffer; }
    const std::uint8_t* User() const { return reinterpret_cast<const std::uint8_t*>(FUser.data()); }
    bool HasHashKey() const { return FFlags & 1; }
    bool Initialized() const { return FFlags & 2; }

    // Key from a password: the first min(digest, KeySize) bytes of its
    // hash.  IVector null: the vector is E(all 0xFF); else its first
    // BufSize bytes (read after the wipe, so the cipher's own Vector()
    // gives all 0xFF).
    void InitKey(const std::string& Key, const void* IVector);
    // Key set-up from Size raw key bytes: wipe, cut the key to KeySize,
    // build the key context, take the initialisation vector.
    void Init(const void* Key, int Size, const void* IVector);

    // En- or decipher DataSize bytes in the current mode; Source and Dest
    // may be the same.  Raise code 3 when not initialised.
    void EncodeBuffer(const void* Source, void* Dest, int DataSize);
    void DecodeBuffer(const void* Source, void* Dest, int DataSize);

    // Restarts the chain at the vector.
    void Done();
    // Wipes the key material; the cipher must be initialised again.
    void Protect();

    void PrepareAction(TPAction Action) override;
    void FinishAction(TPAction Action) override;
    void ApplyAction(void* Buffer, int Size, TPAction Action) override;

    // One block in place with the key context.
    virtual void EncodeBlock(std::uint8_t* Block) = 0;
    virtual void DecodeBlock(std::uint8_t* Block) = 0;

    // Keyed with the class name's bytes and no vector, enciphers the shared
    // test vector in cmCTS, compares with the class's data, deciphers back.
    static bool SelfTest(const TCipherClass& Class);

protected:
    explicit TCipher(const TCipherClass& Class, std::shared_ptr<TProtection> AProtection);
    // Builds the key context in User() from Size (<= KeySize) key bytes.
    virtual void SetupKey(const std::uint8_t* Key, int Size) = 0;
    std::uint32_t* UserData() { return FUser.data(); }

private:
    // Which way a mode runs its blocks.
    enum class TDirection : std::uint8_t { Encode, Decode };
    // What an enciphering pass leaves: the enciphered data, or only the
    // feedback (the MAC modes leave the data as it is).
    enum class TOutput : std::uint8_t { Data, MacOnly };

    void CheckInitialized() const;
    void InitVector(const void* IVector);
    void EncodeCTS(const std::uint8_t* src, std::uint8_t* dst, int size, TOutput output);
    void DecodeCTS(const std::uint8_t* src, std::uint8_t* dst, int size);
    void EncodeCBC(const std::uint8_t* src, std::uint8_t* dst, int size, TOutput output);
    void DecodeCBC(const std::uint8_t* src, std::uint8_t* dst, int size);
    void CodeCFB(const std::uint8_t* src, std::uint8_t* dst, int size, TDirection direction, TOutput output);
    void CodeOFB(const std::uint8_t* src, std::uint8_t* dst, int size);
    void CodeECB(const std::uint8_t* src, std::uint8_t* dst, int size, TDirection direction);
    void PartialBlock(const std::uint8_t* src, std::uint8_t* dst, int size, TOutput output);

    const TCipherClass& FClass;
    TCipherMode FMode = cmCTS;
    const THashClass* FHashClass;
    std::shared_ptr<THash> FHash;
    std::vector<std::uint8_t> FBuffer, FVector, FFeedback;
    std::vector<std::uint32_t> FUser;  // UserSize bytes
    std::uint8_t FFlags = 0;
};

// Process-wide switches.  Self tests answer false while self tests are
// disabled; with the key-size check on, a key longer than KeySize raises
// code 2 instead of being cut.
void SetCipherSelfTestsEnabled(bool Enabled);
bool CipherSelfTestsEnabled();
void SetCipherKeySizeCheck(bool Enabled);
bool CipherKeySizeCheck();

// The list of cipher classes: entries "name=description" with the class.
struct TCipherListEntry {
    std::string Name;
    std::string Description;
    const TCipherClass* Class;
    std::string Text() const { return Name + "=" + Description; }
};
// False for a null class.  A blank Name becomes the class name without
// its leading "T" and everything up to its first "_".  The entry replaces
// the class's existing one or is added.
bool AddCipherClassEntry(const TCipherClass* Class, const std::string& Name = {}, const std::string& Description = {});
void RemoveCipherClassEntry(const TCipherClass* Class);
const std::vector<TCipherListEntry>& CipherList();

// Start-up and shut-down of the cipher side of the codec: the text formats
// and the cipher list (with Rijndael as its one entry).
void StartUpCiphers();
void ShutDownCiphers();

}  // namespace engine
