#include "engine/codec/page_crypto.h"

#include "engine/codec/block_ciphers.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace engine {

namespace {

struct Pairing {
    const char* Name;
    const TCipherClass& (*Cipher)();
    const THashClass& (*Hash)();
};

const Pairing kPairings[8] = {
    {"Rijndael_128", &TCipher_Rijndael::Class, &THash_RipeMD128::Class},
    {"Rijndael_256", &TCipher_Rijndael::Class, &THash_RipeMD256::Class},
    {"DES_Single", &TCipher_1DES::Class, &THash_RipeMD128::Class},
    {"DES_Triple", &TCipher_3TDES::Class, &THash_RipeMD128::Class},
    {"Blowfish", &TCipher_Blowfish::Class, &THash_RipeMD256::Class},
    {"Twofish_128", &TCipher_Twofish::Class, &THash_RipeMD128::Class},
    {"Twofish_256", &TCipher_Twofish::Class, &THash_RipeMD256::Class},
    {"Square", &TCipher_Square::Class, &THash_RipeMD128::Class},
};

const Pairing* Find(TDIZCryptoAlgorithm a)
{
    const unsigned v = static_cast<unsigned>(a);
    return v < 8 ? &kPairings[v] : nullptr;
}

// Keying a cipher hashes the password and builds the key schedule: far
// more work than coding one page.  A few keyed ciphers stay ready, one per
// pairing and password in use (an open database uses one), and every
// buffer restarts the chain at the vector, so each still gets the same
// starting state as with a fresh cipher.  A cipher that leaves the cache
// has its key material wiped.
class KeyedCiphers {
public:
    ~KeyedCiphers()
    {
        for (Entry& e : FEntries)
            e.Cipher->Protect();
    }
    TCipher& Get(const Pairing& p, unsigned algorithm, const std::string& password)
    {
        for (size_t i = 0; i < FEntries.size(); ++i) {
            if (FEntries[i].Algorithm == algorithm && FEntries[i].Password == password) {
                std::rotate(FEntries.begin(), FEntries.begin() + std::ptrdiff_t(i),
                            FEntries.begin() + std::ptrdiff_t(i) + 1);
                return *FEntries.front().Cipher;
            }
        }
        // A cipher created with the password would first be keyed through
        // the default hash; InitKey below wipes all of that, so the cipher
        // is created without one.
        std::shared_ptr<TCipher> cipher = TCipher::Create(p.Cipher());
        cipher->SetHashClass(&p.Hash());
        // The cipher's own vector: the key set-up wipes it to 0xFF bytes
        // before taking it as the initialisation vector.
        cipher->InitKey(password, cipher->Vector());
        if (FEntries.size() == kKept) {
            FEntries.back().Cipher->Protect();
            FEntries.pop_back();
        }
        FEntries.insert(FEntries.begin(), Entry {algorithm, password, std::move(cipher)});
        return *FEntries.front().Cipher;
    }

private:
    static constexpr size_t kKept = 4;
    struct Entry {
        unsigned Algorithm;
        std::string Password;
        std::shared_ptr<TCipher> Cipher;
    };
    std::vector<Entry> FEntries;
};

bool CodeBuffer(TDIZCryptoAlgorithm Algorithm, void* Buffer, int DataSize, const std::string& Password, bool decode)
{
    const Pairing* p = Find(Algorithm);
    if (!p || DataSize < 0 || (DataSize > 0 && !Buffer))
        return false;
    thread_local KeyedCiphers ciphers;
    try {
        TCipher& cipher = ciphers.Get(*p, static_cast<unsigned>(Algorithm), Password);
        cipher.Done();
        if (decode)
            cipher.DecodeBuffer(Buffer, Buffer, DataSize);
        else
            cipher.EncodeBuffer(Buffer, Buffer, DataSize);
        cipher.Done();
        return true;
    } catch (...) {  // swallowed: false tells the caller the page could not be ciphered
        return false;
    }
}

}  // namespace

const char* CryptoAlgorithmName(TDIZCryptoAlgorithm Algorithm)
{
    const Pairing* p = Find(Algorithm);
    return p ? p->Name : "";
}

bool CryptoAlgorithmClasses(TDIZCryptoAlgorithm Algorithm, const TCipherClass*& Cipher, const THashClass*& Hash)
{
    const Pairing* p = Find(Algorithm);
    if (!p)
        return false;
    Cipher = &p->Cipher();
    Hash = &p->Hash();
    return true;
}

bool EncryptBufferByAlgorithm(TDIZCryptoAlgorithm Algorithm, void* Buffer, int DataSize, const std::string& Password)
{
    return CodeBuffer(Algorithm, Buffer, DataSize, Password, false);
}

bool DecryptBufferByAlgorithm(TDIZCryptoAlgorithm Algorithm, void* Buffer, int DataSize, const std::string& Password)
{
    return CodeBuffer(Algorithm, Buffer, DataSize, Password, true);
}

}  // namespace engine
