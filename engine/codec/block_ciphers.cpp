/*
 * Hands out the fixed list of block cipher classes, shared by all callers, and stores its length
 * in the caller's Count.
 */
#include "engine/codec/block_ciphers.h"

namespace engine {

const TCipherClass* const* BlockCipherClasses(int& Count)
{
    static const TCipherClass* const classes[] = {
        &TCipher_Rijndael::Class(), &TCipher_Blowfish::Class(), &TCipher_1DES::Class(),  &TCipher_3DES::Class(),
        &TCipher_3TDES::Class(),    &TCipher_Twofish::Class(),  &TCipher_Square::Class()};
    Count = int(sizeof classes / sizeof classes[0]);
    return classes;
}

}  // namespace engine
