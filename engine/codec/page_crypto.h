// Encryption of database pages and of the password check block by a
// database's crypto algorithm: eight pairings of a block cipher with the
// hash that turns the password into its key.
//
// Every buffer is its own chain from the same starting state (key from one
// unsalted hash of the password, feedback register all 0xFF, cmCTS): equal
// buffers give equal ciphertext.  This keeps casual readers out of a
// database file; it is no strong protection.
#pragma once

#include <string>

#include "engine/base/engine_types.h"
#include "engine/codec/cipher.h"

namespace engine {

// Display text of a pairing ("Rijndael_128" ... "Square"); empty for a
// value above 7.
const char* CryptoAlgorithmName(TDIZCryptoAlgorithm Algorithm);

// Cipher and hash class of a pairing; false for a value above 7.
bool CryptoAlgorithmClasses(TDIZCryptoAlgorithm Algorithm, const TCipherClass*& Cipher, const THashClass*& Hash);

// En- or decipher DataSize bytes in place with the pairing's cipher keyed
// by Password (its bytes as given).  The length is kept.  False, with the
// buffer unchanged, for a value above 7 or a negative size; false when the
// cipher raised.
bool EncryptBufferByAlgorithm(TDIZCryptoAlgorithm Algorithm, void* Buffer, int DataSize, const std::string& Password);
bool DecryptBufferByAlgorithm(TDIZCryptoAlgorithm Algorithm, void* Buffer, int DataSize, const std::string& Password);

}  // namespace engine
