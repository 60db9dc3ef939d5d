// The block ciphers: Rijndael (AES), Blowfish, DES, triple DES (EDE),
// triple DES over a 24-byte block, Twofish with this system's subkey
// formula, and Square.  Each supplies its key schedule and the encryption
// and decryption of one block; chaining, keys from passwords and wiping
// come from TCipher.
#pragma once

#include "engine/codec/cipher.h"

namespace engine {

// AES: 16-byte block; the key is zero-padded to 16, 24 or 32 bytes
// (10, 12 or 14 rounds).
class TCipher_Rijndael : public TCipher {
public:
    explicit TCipher_Rijndael(std::shared_ptr<TProtection> AProtection = nullptr);
    static const TCipherClass& Class();
    int Rounds() const { return FRounds; }
    void EncodeBlock(std::uint8_t* Block) override;
    void DecodeBlock(std::uint8_t* Block) override;
    // Encrypts count 16-byte blocks each on its own, as EncodeBlock does,
    // several at once with the processor's AES instructions where it has
    // them.
    void EncodeBlocks(std::uint8_t* Blocks, std::size_t Count);
    // Whether EncodeBlocks uses the processor's AES instructions.
    static bool HasAesInstructions();

protected:
    void SetupKey(const std::uint8_t* Key, int Size) override;

private:
    int FRounds = 0;
};

// Blowfish: 8-byte block, keys of up to 56 bytes.
class TCipher_Blowfish : public TCipher {
public:
    explicit TCipher_Blowfish(std::shared_ptr<TProtection> AProtection = nullptr);
    static const TCipherClass& Class();
    void EncodeBlock(std::uint8_t* Block) override;
    void DecodeBlock(std::uint8_t* Block) override;

protected:
    void SetupKey(const std::uint8_t* Key, int Size) override;
};

// DES: 8-byte block and key (zero-padded; parity bits ignored).
class TCipher_1DES : public TCipher {
public:
    explicit TCipher_1DES(std::shared_ptr<TProtection> AProtection = nullptr);
    static const TCipherClass& Class();
    void EncodeBlock(std::uint8_t* Block) override;
    void DecodeBlock(std::uint8_t* Block) override;

protected:
    TCipher_1DES(const TCipherClass& Class, std::shared_ptr<TProtection> AProtection);
    void SetupKey(const std::uint8_t* Key, int Size) override;
    // Schedule number i of the key context (16 rounds of 8 six-bit groups).
    std::uint8_t* Schedule(int i);
    static void BuildSchedule(const std::uint8_t* Key8, bool Decrypt, std::uint8_t* Schedule);
    static void DESBlock(std::uint8_t* Block, const std::uint8_t* Schedule);
};

// Triple DES, encrypt-decrypt-encrypt: key zero-padded to 24 bytes and
// split into K1, K2, K3 (so a 16-byte key gives K3 = eight zero bytes).
class TCipher_3DES : public TCipher_1DES {
public:
    explicit TCipher_3DES(std::shared_ptr<TProtection> AProtection = nullptr);
    static const TCipherClass& Class();
    void EncodeBlock(std::uint8_t* Block) override;
    void DecodeBlock(std::uint8_t* Block) override;

protected:
    TCipher_3DES(const TCipherClass& Class, std::shared_ptr<TProtection> AProtection);
    void SetupKey(const std::uint8_t* Key, int Size) override;
};

// Triple DES over a 24-byte block: three DES lanes per stage, with bytes
// 4..7 and 8..11 exchanged between the stages.  Keys as TCipher_3DES.
class TCipher_3TDES : public TCipher_3DES {
public:
    explicit TCipher_3TDES(std::shared_ptr<TProtection> AProtection = nullptr);
    static const TCipherClass& Class();
    void EncodeBlock(std::uint8_t* Block) override;
    void DecodeBlock(std::uint8_t* Block) override;
};

// Twofish: 16-byte block, key zero-padded to 16, 24 or 32 bytes.  The
// second subkey of each pair is ROL(A + (B >> 1), 9); the published
// schedule (ROL(A + 2B, 9)) is available for checking the algorithm
// against published vectors only.
class TCipher_Twofish : public TCipher {
public:
    explicit TCipher_Twofish(std::shared_ptr<TProtection> AProtection = nullptr);
    static const TCipherClass& Class();
    void EncodeBlock(std::uint8_t* Block) override;
    void DecodeBlock(std::uint8_t* Block) override;
    // Takes effect at the next key set-up.
    void SetPublishedKeySchedule(bool Value) { FPublishedSchedule = Value; }

protected:
    void SetupKey(const std::uint8_t* Key, int Size) override;

private:
    bool FPublishedSchedule = false;
};

// Square: 16-byte block and key (zero-padded).
class TCipher_Square : public TCipher {
public:
    explicit TCipher_Square(std::shared_ptr<TProtection> AProtection = nullptr);
    static const TCipherClass& Class();
    void EncodeBlock(std::uint8_t* Block) override;
    void DecodeBlock(std::uint8_t* Block) override;

protected:
    void SetupKey(const std::uint8_t* Key, int Size) override;
};

// Every block cipher class, in the order above.
const TCipherClass* const* BlockCipherClasses(int& Count);

}  // namespace engine
