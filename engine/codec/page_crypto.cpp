#include "engine/codec/page_crypto.h"

#include "engine/codec/block_ciphers.h"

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

bool CodeBuffer(TDIZCryptoAlgorithm Algorithm, void* Buffer, int DataSize, const std::string& Password, bool decode)
{
    const Pairing* p = Find(Algorithm);
    if (!p || DataSize < 0 || (DataSize > 0 && !Buffer))
        return false;
    try {
        // A cipher created with the password would first be keyed through
        // the default hash; InitKey below wipes all of that, so the cipher
        // is created without one.
        std::shared_ptr<TCipher> cipher = TCipher::Create(p->Cipher());
        cipher->SetHashClass(&p->Hash());
        // The cipher's own vector: the key set-up wipes it to 0xFF bytes
        // before taking it as the initialisation vector.
        cipher->InitKey(Password, cipher->Vector());
        if (decode)
            cipher->DecodeBuffer(Buffer, Buffer, DataSize);
        else
            cipher->EncodeBuffer(Buffer, Buffer, DataSize);
        return true;
    } catch (...) {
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
