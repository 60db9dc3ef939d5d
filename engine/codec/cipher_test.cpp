/*
 * Checks the ciphers, their modes and the page routines built on them, mostly against an
 * independent library and otherwise against fixed answers or by round trip. The block functions
 * are compared first, then whole modes, then streams, files and pages, so a failure early on
 * usually explains the later ones. Random data comes from generators with fixed seeds, which makes
 * each run repeat the same bytes. Tests that change a process-wide switch put it back themselves,
 * because the fixture resets only the lists.
 */
#include "engine/codec/cipher.h"

#include <gtest/gtest.h>

#include <crypto++/aes.h>
#include <crypto++/blowfish.h>
#include <crypto++/des.h>
#include <crypto++/modes.h>
#include <crypto++/ripemd.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/codec/block_ciphers.h"
#include "engine/codec/byte_utils.h"
#include "engine/codec/page_crypto.h"
#include "engine/codec/string_formats.h"
#include "platform/rtl/streams.h"

namespace engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The text formats have to be registered before ToHex and FromHex are used, and each test expects
// a list holding Rijndael alone. Clearing it afterwards keeps an entry added by one test out of
// the next.
class CipherTest : public ::testing::Test {
protected:
    void SetUp() override { StartUpCiphers(); }
    void TearDown() override { ShutDownCiphers(); }
};

// Every call moves the shared generator on, so adding or reordering calls within a test changes
// all the data drawn after them.
Bytes RandomBytes(std::size_t n, std::mt19937& rng)
{
    Bytes b(n);
    for (auto& x : b)
        x = std::uint8_t(rng());
    return b;
}

Bytes FromHex(const std::string& hex)
{
    std::string s = DecodeFormattedText(hex, fmtHEX);
    return Bytes(s.begin(), s.end());
}

// Comparing text instead of bytes makes a failed check print both values in readable form. The
// literals use capital digits, so the case matters.
std::string ToHex(const std::uint8_t* p, std::size_t n)
{
    return EncodeFormattedText(p, int(n), fmtHEX);
}
std::string ToHex(const Bytes& b)
{
    return ToHex(b.data(), b.size());
}

// A raw block function of the reference library.
using BlockFn = std::function<void(std::uint8_t*)>;

// The keyed object sits in a shared pointer because std::function needs a copyable callable; every
// copy of the result uses the same key schedule and keeps it alive. The block is replaced in
// place.
template <class Cipher> BlockFn RefEncrypt(const Bytes& key)
{
    auto e = std::make_shared<typename Cipher::Encryption>(key.data(), key.size());
    return [e](std::uint8_t* b) { e->ProcessBlock(b); };
}
// A separate object is needed because the reference library has one type for each direction.
template <class Cipher> BlockFn RefDecrypt(const Bytes& key)
{
    auto d = std::make_shared<typename Cipher::Decryption>(key.data(), key.size());
    return [d](std::uint8_t* b) { d->ProcessBlock(b); };
}

// --- self tests ---------------------------------------------------------

TEST_F(CipherTest, SelfTestVectors)
{
    // The expected text repeats the data stored in each cipher class on purpose: changing both the
    // code and the class's table would satisfy SelfTest, but not this copy.
    struct Case {
        const TCipherClass& cls;
        const char* expected;
        int block, key;
    } cases[] = {
        {TCipher_Rijndael::Class(), "946D2B5EE0AD1B5CA523A513958B3D2D9387F3374551F6589BE7901B3687F9A9", 16, 32},
        {TCipher_Blowfish::Class(), "1971CACD2B9C8529DA8147B7EBCE16C6910E1DC840123E3570EDBC964C13D0B8", 8, 56},
        {TCipher_1DES::Class(), "AD6942BBF668204D53CDC762139398C0300D850BE2AA72096FDB5F8ED3E4CF8A", 8, 8},
        {TCipher_3DES::Class(), "074C14F3E22E08D964BF6F82B5DFF0A22F2D3BDB17DB25B6B51EFA71372FD172", 8, 24},
        {TCipher_3TDES::Class(), "0B12E48BD9CD08BFCAAE3E5FF6FE13CD3F706ECD53563F5A800F1B1EFB9A5796", 24, 24},
        {TCipher_Twofish::Class(), "A5535703EF3348799F22B4549705841987BD831C4DAE1213607C7CD198450219", 16, 32},
        {TCipher_Square::Class(), "439CA6C467E82E472295668506396AC9182120F74436F1617D1490B1A96856C7", 16, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls.ClassName);
        EXPECT_EQ(c.cls.BufSize, c.block);
        EXPECT_EQ(c.cls.KeySize, c.key);
        EXPECT_TRUE(TCipher::SelfTest(c.cls));
        // The same by hand: key = the class name, vector = E(FF...), cmCTS.
        auto cipher = TCipher::Create(c.cls);
        // The full name is passed and Init cuts it, so "TCipher_1DES" yields the same 8-byte key
        // that SelfTest cuts for itself. This relies on the key-size check being off.
        cipher->Init(c.cls.ClassName, int(std::strlen(c.cls.ClassName)), nullptr);
        std::uint8_t buf[32];
        // For most of these ciphers 32 bytes are whole blocks. With the 24-byte block of
        // TCipher_3TDES they are one block and a tail of 8, so the partial-block path is covered
        // as well.
        cipher->EncodeBuffer(SelfTestVector(), buf, 32);
        EXPECT_EQ(ToHex(buf, 32), c.expected);
    }
    // The vectors still match here; the false answer comes from the switch alone. It is
    // process-wide and must be on again for later tests.
    SetCipherSelfTestsEnabled(false);
    EXPECT_FALSE(TCipher::SelfTest(TCipher_Rijndael::Class()));
    SetCipherSelfTestsEnabled(true);
}

// --- block primitives against the reference library --------------------

TEST_F(CipherTest, BlockPrimitivesMatchReference)
{
    std::mt19937 rng(1);
    // Twofish is left out because its default key schedule differs from the reference, and it has
    // a test of its own. The Blowfish lengths 5 and 31 are no multiples of 4, so the key wraps in
    // the middle of a word.
    struct Case {
        const TCipherClass& cls;
        std::vector<int> keyLengths;
        std::function<BlockFn(const Bytes&)> enc, dec;
    } cases[] = {
        {TCipher_Rijndael::Class(), {16, 24, 32}, RefEncrypt<CryptoPP::AES>, RefDecrypt<CryptoPP::AES>},
        {TCipher_Blowfish::Class(),
         {4, 5, 8, 16, 31, 32, 56},
         RefEncrypt<CryptoPP::Blowfish>,
         RefDecrypt<CryptoPP::Blowfish>},
        {TCipher_1DES::Class(), {8}, RefEncrypt<CryptoPP::DES>, RefDecrypt<CryptoPP::DES>},
        {TCipher_3DES::Class(), {24}, RefEncrypt<CryptoPP::DES_EDE3>, RefDecrypt<CryptoPP::DES_EDE3>},
        {TCipher_Square::Class(), {16}, RefEncrypt<CryptoPP::Square>, RefDecrypt<CryptoPP::Square>},
    };
    // The 13 pairs of cipher and key length make 260 trials, each with a fresh key and block.
    for (const auto& c : cases)
        for (int keyLen : c.keyLengths)
            for (int trial = 0; trial < 20; ++trial) {
                SCOPED_TRACE(std::string(c.cls.ClassName) + " key " + std::to_string(keyLen));
                Bytes key = RandomBytes(std::size_t(keyLen), rng);
                Bytes block = RandomBytes(std::size_t(c.cls.BufSize), rng);
                auto cipher = TCipher::Create(c.cls);
                // The vector plays no part here, since EncodeBlock and DecodeBlock bypass the mode
                // and the feedback.
                cipher->Init(key.data(), keyLen, nullptr);
                Bytes ours = block, ref = block;
                cipher->EncodeBlock(ours.data());
                c.enc(key)(ref.data());
                ASSERT_EQ(ToHex(ours), ToHex(ref));
                // Both sides decipher their own output. As the ciphertexts were just found equal,
                // a mismatch from here on points to the deciphering half.
                c.dec(key)(ref.data());
                cipher->DecodeBlock(ours.data());
                ASSERT_EQ(ToHex(ours), ToHex(block));
                ASSERT_EQ(ToHex(ref), ToHex(block));
            }
    // The published DES example.
    auto des = TCipher::Create(TCipher_1DES::Class());
    Bytes key = FromHex("133457799BBCDFF1"), block = FromHex("0123456789ABCDEF");
    des->Init(key.data(), 8, nullptr);
    des->EncodeBlock(block.data());
    EXPECT_EQ(ToHex(block), "85E813540F0AB405");
}

// Twofish: the published schedule reproduces the published all-zero
// known answer and the reference library; the system's schedule does not.
TEST_F(CipherTest, TwofishPublishedAndOwnSchedule)
{
    // Built directly and not through Create, which returns the base type without
    // SetPublishedKeySchedule. The switch is set before Init, the call that builds the key
    // context.
    auto published = std::make_shared<TCipher_Twofish>();
    published->SetPublishedKeySchedule(true);
    Bytes zeroKey(16, 0), block(16, 0);
    published->Init(zeroKey.data(), 16, nullptr);
    published->EncodeBlock(block.data());
    EXPECT_EQ(ToHex(block), "9F589F5CF6122C32B6BFEC2F2AE8C35A");

    auto own = TCipher::Create(TCipher_Twofish::Class());
    own->Init(zeroKey.data(), 16, nullptr);
    Bytes ownBlock(16, 0);
    own->EncodeBlock(ownBlock.data());
    // Guards the difference itself: if the default schedule ever gave the published answer, data
    // enciphered so far could no longer be read.
    EXPECT_NE(ToHex(ownBlock), "9F589F5CF6122C32B6BFEC2F2AE8C35A");
    // The default schedule has no outside reference here, so it is only checked to undo itself.
    own->DecodeBlock(ownBlock.data());
    EXPECT_EQ(ownBlock, Bytes(16, 0));

    std::mt19937 rng(2);
    for (int keyLen : {16, 20, 24, 32}) {
        Bytes key = RandomBytes(std::size_t(keyLen), rng);
        Bytes padded = key;
        // The reference gets the key filled up with zeros, 4 of them for the 20-byte key, while
        // the cipher gets the bare key and has to do the same filling itself.
        padded.resize(keyLen <= 16 ? 16 : keyLen <= 24 ? 24 : 32, 0);  // 20 bytes: a 24-byte schedule
        published->Init(key.data(), keyLen, nullptr);
        for (int trial = 0; trial < 10; ++trial) {
            Bytes plain = RandomBytes(16, rng), ours = plain, ref = plain;
            published->EncodeBlock(ours.data());
            RefEncrypt<CryptoPP::Twofish>(padded)(ref.data());
            ASSERT_EQ(ToHex(ours), ToHex(ref)) << keyLen;
            published->DecodeBlock(ours.data());
            ASSERT_EQ(ours, plain);
        }
    }
}

// Many blocks at once (through the processor's AES instructions where it has
// them) give what the published implementation gives block by block, for
// every key size and for counts that leave a tail after groups of four.
TEST_F(CipherTest, RijndaelEncodesManyBlocksAsOneByOne)
{
    std::mt19937 rng(11);
    auto aes = std::make_shared<TCipher_Rijndael>();
    for (const int keySize : {16, 24, 32}) {
        Bytes key = RandomBytes(std::size_t(keySize), rng);
        aes->Init(key.data(), keySize, nullptr);
        // The counts cover nothing at all, less than one group of four, exactly one group, a group
        // with three left over (7), and 4,096 bytes in one go.
        for (const std::size_t count :
             {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(7), std::size_t(256)}) {
            // The trace names the path taken, because a failure may show only on machines with, or
            // only on those without, the instructions.
            SCOPED_TRACE(std::to_string(keySize) + " " + std::to_string(count) +
                         (TCipher_Rijndael::HasAesInstructions() ? " instructions" : " tables"));
            Bytes blocks = RandomBytes(16 * count, rng), expected = blocks;
            // The expected bytes are enciphered block by block without chaining, so EncodeBlocks
            // must not touch or use the feedback.
            for (std::size_t i = 0; i < count; ++i)
                RefEncrypt<CryptoPP::AES>(key)(expected.data() + 16 * i);
            aes->EncodeBlocks(blocks.data(), count);
            EXPECT_EQ(blocks, expected);
        }
    }
}

TEST_F(CipherTest, KeyPaddingAndCutting)
{
    std::mt19937 rng(3);
    Bytes key = RandomBytes(40, rng);
    auto aes = std::make_shared<TCipher_Rijndael>();
    // size is what Init gets, rounds what it must choose, and refLength the key length of the
    // matching reference. 25 bytes, for example, become a 32-byte key with 7 zeros and 14 rounds;
    // 40 bytes are cut to 32.
    struct Case {
        int size, rounds, refLength;
    } cases[] = {{0, 10, 16}, {5, 10, 16}, {16, 10, 16}, {20, 12, 24}, {24, 12, 24}, {25, 14, 32}, {40, 14, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        aes->Init(key.data(), c.size, nullptr);
        EXPECT_EQ(aes->Rounds(), c.rounds);
        // Models the expected rule: cut at 32 bytes, then zeros up to the next valid length. Size
        // 0 gives a key of 16 zeros.
        Bytes padded(key.begin(), key.begin() + std::min(c.size, 32));
        padded.resize(std::size_t(c.refLength), 0);
        Bytes block = RandomBytes(16, rng), ref = block;
        aes->EncodeBlock(block.data());
        RefEncrypt<CryptoPP::AES>(padded)(ref.data());
        EXPECT_EQ(block, ref);
    }
    // With the key-size check on, a long key is refused instead of cut.
    SetCipherKeySizeCheck(true);
    try {
        aes->Init(key.data(), 40, nullptr);
        // Reached only if Init did not raise; without this line, a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "40-byte key accepted";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode, 2);
        EXPECT_STREQ(e.what(),
                     "Length from Encryptionkey is invalid.\nKeysize for TCipher_Rijndael must be to 0-32 bytes");
    }
    SetCipherKeySizeCheck(false);
    // Init wipes before it checks the length, so the key from the last case above must be gone as
    // well.
    EXPECT_FALSE(aes->Initialized());
}

// --- modes -----------------------------------------------------------------

// Chaining over full blocks against the reference library's modes, and the
// MAC modes ending with the chain's last block in the feedback register.
TEST_F(CipherTest, ModesMatchReference)
{
    std::mt19937 rng(4);
    // 64 bytes are four whole blocks. No tail may occur here, because the tail rule of these
    // ciphers is their own and the reference modes do not follow it.
    Bytes key = RandomBytes(16, rng), iv = RandomBytes(16, rng), plain = RandomBytes(64, rng);
    auto aes = TCipher::Create(TCipher_Rijndael::Class());

    // Every run calls Init again, so each starts its chain at iv whatever the run before left in
    // the feedback.
    auto run = [&](TCipherMode mode, const Bytes& in, bool decode) {
        aes->SetMode(mode);
        aes->Init(key.data(), 16, iv.data());
        Bytes out(in.size());
        if (decode)
            aes->DecodeBuffer(in.data(), out.data(), int(in.size()));
        else
            aes->EncodeBuffer(in.data(), out.data(), int(in.size()));
        return out;
    };
    auto ref = [&](auto&& mode) {
        Bytes out(plain.size());
        mode.ProcessData(out.data(), plain.data(), plain.size());
        return out;
    };
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cbc(key.data(), 16, iv.data());
    // The last argument sets the feedback size to one byte, to match cmCFB; the library's default
    // is a whole block.
    CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption cfb(key.data(), 16, iv.data(), 1);
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption ecb(key.data(), 16);
    // Each reference object runs just once, since processing data moves its internal chain on.
    const Bytes cbcRef = ref(cbc), cfbRef = ref(cfb), ecbRef = ref(ecb);
    EXPECT_EQ(run(cmCBC, plain, false), cbcRef);
    EXPECT_EQ(run(cmCBC, cbcRef, true), plain);
    EXPECT_EQ(run(cmCFB, plain, false), cfbRef);
    EXPECT_EQ(run(cmCFB, cfbRef, true), plain);
    EXPECT_EQ(run(cmECB, plain, false), ecbRef);
    EXPECT_EQ(run(cmECB, ecbRef, true), plain);

    EXPECT_EQ(run(cmCBCMAC, plain, false), plain);
    // The feedback is read before any Done, which would put the vector back in its place.
    EXPECT_EQ(Bytes(aes->Feedback(), aes->Feedback() + 16), Bytes(cbcRef.end() - 16, cbcRef.end()));
    EXPECT_EQ(run(cmCBCMAC, plain, true), plain);  // deciphering does what enciphering does
    EXPECT_EQ(Bytes(aes->Feedback(), aes->Feedback() + 16), Bytes(cbcRef.end() - 16, cbcRef.end()));
    EXPECT_EQ(run(cmCFBMAC, plain, false), plain);
    // With one byte shifted in at a time, the register ends up holding the last 16 ciphertext
    // bytes, just as a block-wise chain would.
    EXPECT_EQ(Bytes(aes->Feedback(), aes->Feedback() + 16), Bytes(cfbRef.end() - 16, cfbRef.end()));
    // The library has no counterpart of cmCTS, so the expected feedback is worked out from the
    // ciphertext: iv xor C0 xor C1 xor C2 xor C3 for the four blocks.
    const Bytes cts = run(cmCTS, plain, false);
    EXPECT_EQ(run(cmCTSMAC, plain, false), plain);
    // The cmCTS chain's F after the last block is C xor F of that block.
    Bytes f(16);
    {
        Bytes F = iv;
        for (std::size_t pos = 0; pos < plain.size(); pos += 16)
            for (int i = 0; i < 16; ++i)
                F[std::size_t(i)] ^= cts[pos + std::size_t(i)];
        f = F;
    }
    EXPECT_EQ(Bytes(aes->Feedback(), aes->Feedback() + 16), f);
}

// Every mode gives back what it was given at every length around the block
// boundaries, in place and between buffers.
TEST_F(CipherTest, ModesRoundTripAtEveryLength)
{
    std::mt19937 rng(5);
    const Bytes plain = RandomBytes(80, rng);
    // The three classes stand for the block sizes 16, 8 and 24. With five modes and the lengths 0
    // to 80 this makes 1,215 round trips.
    for (const TCipherClass* cls : {&TCipher_Rijndael::Class(), &TCipher_Blowfish::Class(), &TCipher_3TDES::Class()})
        for (TCipherMode mode : {cmCTS, cmCBC, cmCFB, cmOFB, cmECB}) {
            auto cipher = TCipher::Create(*cls, "Passwort");
            cipher->SetMode(mode);
            for (std::size_t len = 0; len <= plain.size(); ++len) {
                Bytes data(plain.begin(), plain.begin() + std::ptrdiff_t(len));
                Bytes out(len);
                cipher->EncodeBuffer(data.data(), out.data(), int(len));
                // Deciphering has to start where enciphering did. The second Done below does the
                // same for the next length, as the key is set up only once per mode.
                cipher->Done();
                // Very short data could match its ciphertext by chance, one byte in about 1 of 256
                // cases, and empty data always does.
                if (len >= 8) {
                    ASSERT_NE(out, data) << cls->ClassName << " mode " << int(mode) << " len " << len;
                }
                // Enciphering went from one buffer to another; this direction works in place, so
                // both ways of calling are covered.
                cipher->DecodeBuffer(out.data(), out.data(), int(len));
                cipher->Done();
                ASSERT_EQ(out, data) << cls->ClassName << " mode " << int(mode) << " len " << len;
            }
        }
}

TEST_F(CipherTest, DoubleFeedbackChaining)
{
    auto aes = TCipher::Create(TCipher_Rijndael::Class());
    // Must come before InitKey, which derives the key with whatever hash class is set at that
    // moment.
    aes->SetHashClass(&THash_RipeMD128::Class());
    // Passing the cipher's own vector is a special case: it is read after the wipe, so the chain
    // starts at plain 0xFF bytes and not at their encipherment, as it would with nullptr.
    aes->InitKey("geheim", aes->Vector());
    EXPECT_EQ(Bytes(aes->Vector(), aes->Vector() + 16), Bytes(16, 0xFF));
    Bytes plain(32, 0x41), data = plain;
    aes->EncodeBuffer(data.data(), data.data(), 32);
    // The two plaintext blocks are equal, so only the feedback can make their ciphertexts differ.
    EXPECT_NE(Bytes(data.begin(), data.begin() + 16), Bytes(data.begin() + 16, data.end()));
    aes->Done();
    // Deciphering from the middle of a chain with a fresh start fails.
    Bytes second(data.begin() + 16, data.end());
    // The second block was enciphered with C0 xor the vector as feedback. Starting at the vector,
    // the result is off by exactly C0.
    aes->DecodeBuffer(second.data(), second.data(), 16);
    EXPECT_NE(second, Bytes(16, 0x41));
    aes->Done();
    aes->DecodeBuffer(data.data(), data.data(), 32);
    EXPECT_EQ(data, plain);
    // A 0-byte buffer is left alone.
    std::uint8_t untouched = 0x5A;
    aes->EncodeBuffer(&untouched, &untouched, 0);
    EXPECT_EQ(untouched, 0x5A);
}

TEST_F(CipherTest, UninitialisedAndProtect)
{
    // No password, so the object exists without a key.
    auto aes = TCipher::Create(TCipher_Rijndael::Class());
    std::uint8_t buf[16] = {};
    try {
        aes->EncodeBuffer(buf, buf, 16);
        ADD_FAILURE() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode, 3);
        EXPECT_STREQ(e.what(), "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
    }
    EXPECT_THROW(aes->DecodeBuffer(buf, buf, 16), ECipherException);
    // The inherited entry point has to refuse too, not only the cipher's own two calls.
    EXPECT_THROW(aes->CodeBuffer(buf, 16, paEncode), ECipherException);

    aes->InitKey("Passwort", nullptr);
    EXPECT_TRUE(aes->Initialized());
    EXPECT_TRUE(aes->HasHashKey());
    aes->Protect();
    EXPECT_FALSE(aes->Initialized());
    EXPECT_FALSE(aes->HasHashKey());
    // Pins the exact state after a wipe. The 0xFF bytes matter most, since the default vector of
    // the next Init is computed from them.
    EXPECT_EQ(Bytes(aes->Vector(), aes->Vector() + 16), Bytes(16, 0xFF));
    EXPECT_EQ(Bytes(aes->Feedback(), aes->Feedback() + 16), Bytes(16, 0xFF));
    EXPECT_EQ(aes->Buffer(), Bytes(16, 0));
    // Also fixes the size of the context, because the vectors are equal only if UserSize is 480.
    EXPECT_EQ(Bytes(aes->User(), aes->User() + aes->UserSize()), Bytes(480, 0));
}

TEST_F(CipherTest, CipherListAndProtectionChain)
{
    ASSERT_EQ(CipherList().size(), 1u);
    EXPECT_EQ(CipherList()[0].Text(), "Rijndael=");
    EXPECT_FALSE(AddCipherClassEntry(nullptr));
    // The blank name becomes "Square", taken from the class name. The second call has to replace
    // the description and not add a third entry.
    EXPECT_TRUE(AddCipherClassEntry(&TCipher_Square::Class(), " ", "Square 128"));
    EXPECT_TRUE(AddCipherClassEntry(&TCipher_Square::Class(), "", "Square"));
    ASSERT_EQ(CipherList().size(), 2u);
    EXPECT_EQ(CipherList()[1].Text(), "Square=Square");

    // A chain of a cipher over a hash keystream: encoded as text and back.
    auto inner = THash_RipeMD128::Class().Create(nullptr);
    // The cipher holds the hash as its attached protection, so both take part in coding the text.
    auto outer = TCipher::Create(TCipher_Blowfish::Class(), "Passwort", inner);
    const std::string text = "Ostrafin Rechnung Nr. 4711";
    const std::string encoded = outer->CodeString(text, paEncode, fmtMIME64);
    // Compared with the text merely written as MIME64, to prove that the data was really coded and
    // not just reformatted.
    EXPECT_NE(encoded, EncodeFormattedText(text, fmtMIME64));
    EXPECT_EQ(outer->CodeString(encoded, paDecode, fmtMIME64), text);
    EXPECT_EQ(outer->CodeString("", paEncode, fmtMIME64), "");

    std::weak_ptr<TProtection> weakInner = inner;
    EXPECT_TRUE(IsLiveInstance<THash>(weakInner));
    // The object is still alive here; the answer is false because it is a hash and not a cipher.
    EXPECT_FALSE(IsLiveInstance<TCipher>(weakInner));

    // outer already holds inner, so attaching outer to inner would close a ring of shared pointers
    // that never frees itself. A cipher attached to itself is the shortest such ring.
    EXPECT_THROW(inner->SetProtection(outer), EProtection);
    EXPECT_THROW(outer->SetProtection(outer), EProtection);
    EXPECT_EQ(inner->Protection(), nullptr);
    // The cipher has to let go first; otherwise its reference would keep the hash alive after the
    // reset below.
    outer->SetProtection(nullptr);
    inner.reset();
    EXPECT_FALSE(IsLiveInstance<THash>(weakInner));
}

// Streams and files in pieces of 4,096 bytes: in place, between streams,
// and the digest of a file.
TEST_F(CipherTest, StreamsAndFiles)
{
    std::mt19937 rng(8);
    // 10,000 bytes are read as 4,096 + 4,096 + 1,808. All three are multiples of 16, so no tail
    // falls between the pieces and the result must equal the one-call encipherment below.
    const Bytes plain = RandomBytes(10000, rng);  // more than two pieces
    Bytes expected = plain;
    TCipher::Create(TCipher_Rijndael::Class(), "Passwort")->CodeBuffer(expected.data(), int(expected.size()), paEncode);

    rtl::TMemoryStream source, dest;
    source.WriteBuffer(plain.data(), std::int64_t(plain.size()));
    auto cipher = TCipher::Create(TCipher_Rijndael::Class(), "Passwort");
    // The source stands at its end after the write, yet all its bytes are expected in dest: a
    // count of -1 means the whole stream from its beginning.
    cipher->CodeStream(&source, &dest, -1, paEncode);
    ASSERT_EQ(dest.Size(), std::int64_t(plain.size()));
    Bytes got(plain.size());
    dest.SetPosition(0);
    dest.ReadBuffer(got.data(), std::int64_t(got.size()));
    EXPECT_EQ(got, expected);
    // In place, back again.
    cipher->CodeStream(&dest, nullptr, -1, paDecode);
    dest.SetPosition(0);
    dest.ReadBuffer(got.data(), std::int64_t(got.size()));
    EXPECT_EQ(got, plain);
    // paCalc reads and applies, but writes nothing.
    cipher->CodeStream(&dest, nullptr, -1, paCalc);
    dest.SetPosition(0);
    dest.ReadBuffer(got.data(), std::int64_t(got.size()));
    EXPECT_EQ(got, plain);

    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char dirTemplate[] = "/tmp/ostrafin-cipher-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate, a = dir + "/plain.bin", b = dir + "/coded.bin";
    {
        // The block closes the file before CodeFile opens it by name.
        rtl::TFileStream f(a, rtl::fmCreate);
        f.WriteBuffer(plain.data(), std::int64_t(plain.size()));
    }
    {  // a longer old file is cut at the end of the new content
        rtl::TFileStream f(b, rtl::fmCreate);
        Bytes junk(20000, 0xEE);
        f.WriteBuffer(junk.data(), std::int64_t(junk.size()));
    }
    auto fileCipher = TCipher::Create(TCipher_Rijndael::Class(), "Passwort");
    fileCipher->CodeFile(a, b, paEncode);
    auto readFile = [](const std::string& name) {
        rtl::TFileStream f(name, rtl::fmOpenRead);
        Bytes content(std::size_t(f.Size()));
        f.ReadBuffer(content.data(), std::int64_t(content.size()));
        return content;
    };
    // Comparing the whole content also checks the length, so leftovers of the 20,000 old bytes
    // would show.
    EXPECT_EQ(readFile(b), expected);
    // Another name of the same file is processed in place, not emptied.
    fileCipher->CodeFile(b, dir + "/./coded.bin", paDecode);
    EXPECT_EQ(readFile(b), plain);
    // An empty target name means in place, like the null stream above.
    fileCipher->CodeFile(b, "", paEncode);
    EXPECT_EQ(readFile(b), expected);

    const std::string plainText(plain.begin(), plain.end());
    EXPECT_EQ(THash::CalcFile(THash_RipeMD256::Class(), a, nullptr, fmtHEX),
              THash::CalcString(THash_RipeMD256::Class(), plainText, nullptr, fmtHEX));
    // With an explicit count, reading starts at the current position, so the digest must cover
    // bytes 123 to 1122.
    source.SetPosition(123);
    EXPECT_EQ(THash::CalcStream(THash_MD4::Class(), &source, 1000, nullptr, fmtHEX),
              THash::CalcString(THash_MD4::Class(), plainText.substr(123, 1000), nullptr, fmtHEX));
    EXPECT_THROW(THash::CalcFile(THash_MD4::Class(), dir + "/missing.bin"), rtl::EFOpenError);
    // The files go first, because rmdir removes only empty directories.
    std::remove(a.c_str());
    std::remove(b.c_str());
    rmdir(dir.c_str());
}

// --- page encryption ---------------------------------------------------------

// The page routines against the reference library: key = the first
// min(digest, key size) bytes of the hash of the password, F = all 0xFF,
// C = E(P xor F) and F = C xor F per block, a tail xored with E(F).
TEST_F(CipherTest, PageEncryptionMatchesReference)
{
    const std::string password = "Kennwort 2026";
    // The password is hashed by the reference library too, so the key derivation is checked along
    // with the ciphers.
    auto ripemd = [&](int bits) {
        Bytes d(std::size_t(bits / 8));
        if (bits == 128)
            CryptoPP::RIPEMD128().CalculateDigest(d.data(), reinterpret_cast<const CryptoPP::byte*>(password.data()),
                                                  password.size());
        else
            CryptoPP::RIPEMD256().CalculateDigest(d.data(), reinterpret_cast<const CryptoPP::byte*>(password.data()),
                                                  password.size());
        return d;
    };
    // Rebuilds the 24-byte triple DES block from single DES: three stages (encipher, decipher,
    // encipher), each over three 8-byte lanes. Before the second and third stage, bytes 4 to 7 and
    // 8 to 11 change places, which mixes the first two lanes.
    auto lanes = [](const Bytes& k1, const Bytes& k2, const Bytes& k3) -> BlockFn {
        auto e1 = RefEncrypt<CryptoPP::DES>(k1), d2 = RefDecrypt<CryptoPP::DES>(k2), e3 = RefEncrypt<CryptoPP::DES>(k3);
        return [=](std::uint8_t* b) {
            for (const BlockFn* stage : {&e1, &d2, &e3}) {
                if (stage != &e1) {
                    std::uint8_t t[4];
                    std::memcpy(t, b + 4, 4);
                    std::memcpy(b + 4, b + 8, 4);
                    std::memcpy(b + 8, t, 4);
                }
                for (int lane = 0; lane < 3; ++lane)
                    (*stage)(b + 8 * lane);
            }
        };
    };
    const Bytes r128 = ripemd(128), r256 = ripemd(256);
    const Bytes des8(r128.begin(), r128.begin() + 8);
    const Bytes k2(r128.begin() + 8, r128.end());
    struct Case {
        TDIZCryptoAlgorithm alg;
        const char* name;
        int block;
        BlockFn enc;
    };
    // Uses the project's own class, as the reference cannot reproduce its key schedule. For
    // Twofish this test therefore checks the key derivation and the chaining, but not the block
    // function.
    auto ownTwofish = [](const Bytes& key) -> BlockFn {
        auto c = std::make_shared<TCipher_Twofish>();
        c->Init(key.data(), int(key.size()), nullptr);
        return [c](std::uint8_t* b) { c->EncodeBlock(b); };
    };
    std::vector<Case> cases = {
        {TDIZCryptoAlgorithm::craRijndael_128, "Rijndael_128", 16, RefEncrypt<CryptoPP::AES>(r128)},
        {TDIZCryptoAlgorithm::craRijndael_256, "Rijndael_256", 16, RefEncrypt<CryptoPP::AES>(r256)},
        {TDIZCryptoAlgorithm::craDES_Single, "DES_Single", 8, RefEncrypt<CryptoPP::DES>(des8)},
        {TDIZCryptoAlgorithm::craDES_Triple, "DES_Triple", 24, lanes(des8, k2, Bytes(8, 0))},
        {TDIZCryptoAlgorithm::craBlowfish, "Blowfish", 8, RefEncrypt<CryptoPP::Blowfish>(r256)},
        {TDIZCryptoAlgorithm::craTwofish_128, "Twofish_128", 16, ownTwofish(r128)},
        {TDIZCryptoAlgorithm::craTwofish_256, "Twofish_256", 16, ownTwofish(r256)},
        {TDIZCryptoAlgorithm::craSquare, "Square", 16, RefEncrypt<CryptoPP::Square>(r128)},
    };
    std::mt19937 rng(6);
    // 4,056 bytes are 507 blocks of 8 or 169 of 24, but 253 blocks of 16 with a tail of 8.
    const Bytes page = RandomBytes(4056, rng);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(CryptoAlgorithmName(c.alg), c.name);
        std::vector<std::size_t> lengths;
        // From nothing to one byte past three blocks, which takes in every tail length; for the
        // 24-byte block these are the lengths 0 to 73.
        for (std::size_t len = 0; len <= 3 * std::size_t(c.block) + 1; ++len)
            lengths.push_back(len);
        lengths.push_back(page.size());
        for (std::size_t len : lengths) {
            Bytes data(page.begin(), page.begin() + std::ptrdiff_t(len));
            Bytes expected = data;
            // The chain of a page starts at the 0xFF bytes themselves, without enciphering them
            // first.
            Bytes F(std::size_t(c.block), 0xFF);
            std::size_t pos = 0;
            for (; pos + std::size_t(c.block) <= len; pos += std::size_t(c.block)) {
                for (int i = 0; i < c.block; ++i)
                    expected[pos + std::size_t(i)] ^= F[std::size_t(i)];
                c.enc(expected.data() + pos);
                for (int i = 0; i < c.block; ++i)
                    F[std::size_t(i)] ^= expected[pos + std::size_t(i)];
            }
            // Needed for a tail only; at a block boundary the loop below runs zero times and B
            // goes unused.
            Bytes B = F;
            c.enc(B.data());
            for (std::size_t i = 0; pos + i < len; ++i)
                expected[pos + i] ^= B[i];

            ASSERT_TRUE(EncryptBufferByAlgorithm(c.alg, data.data(), int(len), password));
            ASSERT_EQ(ToHex(data), ToHex(expected)) << "length " << len;
            ASSERT_TRUE(DecryptBufferByAlgorithm(c.alg, data.data(), int(len), password));
            ASSERT_EQ(data, Bytes(page.begin(), page.begin() + std::ptrdiff_t(len))) << "length " << len;
        }
        // Equal buffers give equal ciphertext; another password another one.
        Bytes a = page, b = page, other = page;
        EncryptBufferByAlgorithm(c.alg, a.data(), int(a.size()), password);
        EncryptBufferByAlgorithm(c.alg, b.data(), int(b.size()), password);
        EncryptBufferByAlgorithm(c.alg, other.data(), int(other.size()), "Kennwort 2027");
        EXPECT_EQ(a, b);
        EXPECT_NE(a, other);
        DecryptBufferByAlgorithm(c.alg, other.data(), int(other.size()), password);
        EXPECT_NE(other, page);  // a wrong password gives other bytes
    }
}

// Keyed ciphers are kept between calls: calls that interleave more
// pairings and passwords than are kept, in any order and with partial
// failures between them, give every buffer the bytes of its first call.
TEST_F(CipherTest, PageEncryptionGivesEveryBufferTheSameStartWhateverCameBefore)
{
    std::mt19937 rng(9);
    const Bytes page = RandomBytes(1000, rng);
    struct Key {
        TDIZCryptoAlgorithm Alg;
        std::string Password;
    };
    std::vector<Key> keys;
    // Four algorithms with two passwords each make eight keys.
    for (unsigned a : {0u, 3u, 4u, 7u})
        for (const char* pw : {"eins", "zwei"})
            keys.push_back({static_cast<TDIZCryptoAlgorithm>(a), pw});
    // Each key codes its own length, so that a tail block is coded too.
    auto lengthOf = [](size_t i) { return int(1000 - 7 * i); };
    std::vector<Bytes> first;
    // Records what each key yields on its first use, as the yardstick for the rounds below.
    for (size_t i = 0; i < keys.size(); ++i) {
        Bytes b(page.begin(), page.begin() + lengthOf(i));
        ASSERT_TRUE(EncryptBufferByAlgorithm(keys[i].Alg, b.data(), int(b.size()), keys[i].Password));
        first.push_back(b);
    }
    for (int round = 0; round < 200; ++round) {
        // The generator also drew the page, so the order of the keys is the same in every run.
        const size_t i = rng() % keys.size();
        const int len = lengthOf(i);
        Bytes b(page.begin(), page.begin() + len);
        ASSERT_TRUE(EncryptBufferByAlgorithm(keys[i].Alg, b.data(), len, keys[i].Password));
        ASSERT_EQ(b, first[i]) << "round " << round;
        // Deciphering right after enciphering with the same key would fail if a kept cipher went
        // on with its old chain.
        ASSERT_TRUE(DecryptBufferByAlgorithm(keys[i].Alg, b.data(), len, keys[i].Password));
        ASSERT_EQ(b, Bytes(page.begin(), page.begin() + len));
        // A refused call in every round shows that a failure does not disturb the keys kept for
        // the next one.
        Bytes junk(16, 1);
        EXPECT_FALSE(EncryptBufferByAlgorithm(static_cast<TDIZCryptoAlgorithm>(9), junk.data(), 16, "x"));
    }
}

// An unknown algorithm byte (a damaged page header) or a negative size
// changes nothing and is reported as a failure, never as a success.
TEST_F(CipherTest, PageEncryptionRefusesUnknownAlgorithmAndBadSize)
{
    Bytes data(64, 0x33);
    // 8 and 9 lie just above 7, which the test before this one uses as a valid number; 255 is the
    // largest value of a byte.
    for (unsigned v : {8u, 9u, 255u}) {
        auto alg = static_cast<TDIZCryptoAlgorithm>(v);
        EXPECT_STREQ(CryptoAlgorithmName(alg), "");
        EXPECT_FALSE(EncryptBufferByAlgorithm(alg, data.data(), 64, "pw"));
        EXPECT_FALSE(DecryptBufferByAlgorithm(alg, data.data(), 64, "pw"));
        EXPECT_EQ(data, Bytes(64, 0x33));
    }
    EXPECT_FALSE(EncryptBufferByAlgorithm(TDIZCryptoAlgorithm::craSquare, data.data(), -1, "pw"));
    EXPECT_EQ(data, Bytes(64, 0x33));
    // Size 0 is valid and succeeds without touching the data, unlike the negative size above.
    EXPECT_TRUE(EncryptBufferByAlgorithm(TDIZCryptoAlgorithm::craSquare, data.data(), 0, "pw"));
    EXPECT_EQ(data, Bytes(64, 0x33));
}

}  // namespace
}  // namespace engine
