/*
 * Runs a block cipher over buffers of any length, while the derived classes supply only the key
 * set-up and the coding of one block. A password goes through the hash in InitKey to Init, which
 * wipes the old state, builds the key context and sets the vector; only then do EncodeBuffer and
 * DecodeBuffer accept data and hand it to the routine of the current mode. FFeedback carries the
 * chain from one call to the next and FBuffer is the scratch block, so one object can run only one
 * chain at a time. Done puts the chain back to the vector, which has to happen between enciphering
 * and deciphering the same data. The class list at the end is shared by the whole process.
 */
#include "engine/codec/cipher.h"

#include <algorithm>
#include <cstring>

#include "engine/codec/block_ciphers.h"
#include "engine/codec/byte_utils.h"
#include "engine/codec/string_formats.h"

namespace engine {

namespace {

bool gSelfTestsEnabled = true;
bool gKeySizeCheck = false;

std::vector<TCipherListEntry>& List()
{
    // A local static is built on first use, so classes may be added while other static objects are
    // still being initialised.
    static std::vector<TCipherListEntry> list;
    return list;
}

}  // namespace

void SetCipherSelfTestsEnabled(bool Enabled)
{
    gSelfTestsEnabled = Enabled;
}
bool CipherSelfTestsEnabled()
{
    return gSelfTestsEnabled;
}
void SetCipherKeySizeCheck(bool Enabled)
{
    gKeySizeCheck = Enabled;
}
bool CipherKeySizeCheck()
{
    return gKeySizeCheck;
}

// --- construction and key set-up -----------------------------------------

TCipher::TCipher(const TCipherClass& Class, std::shared_ptr<TProtection> AProtection)
    : TProtection(std::move(AProtection)), FClass(Class), FHashClass(&THash_RipeMD256::Class()),
      FBuffer(std::size_t(Class.BufSize)), FVector(std::size_t(Class.BufSize)), FFeedback(std::size_t(Class.BufSize)),
      FUser(std::size_t(Class.UserSize + 3) / 4)
{
    // Brings a new object into the same state as a wiped one: vector and feedback all 0xFF, no
    // flags set. FUser holds whole words, hence the rounding up of UserSize.
    Protect();
}

TCipher::~TCipher()
{
    Protect();
}

std::shared_ptr<TCipher> TCipher::Create(const TCipherClass& Class, const std::string& Password,
                                         std::shared_ptr<TProtection> AProtection)
{
    std::shared_ptr<TCipher> c = Class.New(std::move(AProtection));
    // With an empty password the cipher comes back without a key, and coding raises
    // errNotInitialized until Init or InitKey is called.
    if (!Password.empty())
        c->InitKey(Password, nullptr);
    return c;
}

const std::shared_ptr<THash>& TCipher::Hash()
{
    if (!FHash)
        FHash = FHashClass->Create(nullptr);
    return FHash;
}

void TCipher::SetHashClass(const THashClass* Value)
{
    if (!Value)
        Value = &THash_RipeMD256::Class();
    // Setting the class already in use keeps the existing hash object; only a real change drops
    // it, and Hash() then creates the new one on demand.
    if (Value != FHashClass) {
        FHash.reset();
        FHashClass = Value;
    }
}

void TCipher::Protect()
{
    // Clearing the flags makes CheckInitialized refuse further coding. The mode and the hash class
    // survive, so a later Init carries on with both.
    FFlags = 0;
    const std::size_t userBytes = FUser.size() * 4;
    for (std::uint8_t fill : {std::uint8_t(0xAA), std::uint8_t(0x55)}) {
        WipeBytes(FVector.data(), FVector.size(), fill);
        WipeBytes(FFeedback.data(), FFeedback.size(), fill);
        WipeBytes(FBuffer.data(), FBuffer.size(), fill);
        WipeBytes(FUser.data(), userBytes, fill);
    }
    // The final 0xFF in the vector is more than a wipe pattern: InitVector enciphers just these
    // bytes when it gets no vector.
    WipeBytes(FVector.data(), FVector.size(), 0xFF);
    WipeBytes(FFeedback.data(), FFeedback.size(), 0xFF);
    WipeBytes(FBuffer.data(), FBuffer.size(), 0x00);
    WipeBytes(FUser.data(), userBytes, 0x00);
}

void TCipher::Init(const void* Key, int Size, const void* IVector)
{
    FFlags &= std::uint8_t(~2u);
    // The wipe comes before the length check, so a refused key leaves the cipher without its old
    // key too. It also means that Key must not point into this cipher's own context, which is zero
    // by the time SetupKey reads it.
    Protect();
    // A null key or a negative size counts as an empty key, so SetupKey must not read Key when
    // Size is 0.
    if (Size < 0 || !Key)
        Size = 0;
    if (Size > KeySize()) {
        if (gKeySizeCheck)
            throw ECipherException("Length from Encryptionkey is invalid.\nKeysize for " + std::string(ClassName()) +
                                       " must be to 0-" + std::to_string(KeySize()) + " bytes",
                                   errKeySize);
        Size = KeySize();
    }
    SetupKey(static_cast<const std::uint8_t*>(Key), Size);
    InitVector(IVector);
}

void TCipher::InitVector(const void* IVector)
{
    if (IVector) {
        // IVector may be the cipher's own vector, which the wipe has just
        // set to 0xFF bytes.
        std::memmove(FVector.data(), IVector, FVector.size());
    } else {
        // Works only after SetupKey, since it already enciphers with the new key, and after
        // Protect, which left the vector at 0xFF.
        EncodeBlock(FVector.data());
    }
    FFeedback = FVector;
    FFlags |= 2;
}

void TCipher::InitKey(const std::string& Key, const void* IVector)
{
    THash& h = *Hash();
    h.Init();
    h.Calc(Key.data(), CheckedByteCount(Key.size()));
    h.Done();
    const int digestSize = h.DigestKeySize();
    // Taking the smaller of both sizes means that a long digest is cut here and never meets the
    // key-size check in Init.
    Init(h.DigestKey(), std::min(digestSize, KeySize()), IVector);
    // The derived key must not stay readable in the hash object.
    EncodeBuffer(h.DigestKey(), h.DigestKey(), digestSize);
    // Enciphering the digest may have moved the chain; the first user data must start at the
    // vector again.
    Done();
    // Set last, because the Protect inside Init clears every flag.
    FFlags |= 1;
}

void TCipher::Done()
{
    // The end of the chain is kept in FBuffer before the restart, so Buffer() still shows it after
    // Done. If the chain never moved, FBuffer stays as it was.
    if (FFeedback != FVector) {
        FBuffer = FFeedback;
        FFeedback = FVector;
    }
}

void TCipher::CheckInitialized() const
{
    if (!(FFlags & 2))
        throw ECipherException(std::string(ClassName()) + " is not initialized call Init() or InitKey() before.",
                               errNotInitialized);
}

// --- modes -----------------------------------------------------------------

// A final block of fewer than BufSize bytes: B := E(F), data xor B, F := B xor F.
void TCipher::PartialBlock(const std::uint8_t* src, std::uint8_t* dst, int size, TOutput output)
{
    // Enciphering and deciphering share this routine, because xoring twice with the same E(F)
    // gives the data back. All n bytes of F move on even for a tail of one byte, so data coded in
    // several calls must be deciphered with the same splits, unless every piece but the last is a
    // whole number of blocks.
    const int n = BufSize();
    std::uint8_t* B = FBuffer.data();
    std::memcpy(B, FFeedback.data(), std::size_t(n));
    EncodeBlock(B);
    if (output == TOutput::Data)
        XorBlocks(src, B, size, dst);
    XorBlocks(B, FFeedback.data(), n, FFeedback.data());
}

void TCipher::EncodeCTS(const std::uint8_t* src, std::uint8_t* dst, int size, TOutput output)
{
    const int n = BufSize();
    std::uint8_t* F = FFeedback.data();
    std::uint8_t* B = FBuffer.data();
    int pos = 0;
    for (; pos + n <= size; pos += n) {
        // The block is built in B and not in dst, so src may equal dst and the MacOnly pass can
        // leave the data untouched.
        XorBlocks(src + pos, F, n, B);
        EncodeBlock(B);
        if (output == TOutput::Data)
            std::memcpy(dst + pos, B, std::size_t(n));
        XorBlocks(B, F, n, F);
    }
    if (pos < size)
        PartialBlock(src + pos, dst + pos, size - pos, output);
}

void TCipher::DecodeCTS(const std::uint8_t* src, std::uint8_t* dst, int size)
{
    const int n = BufSize();
    std::uint8_t* F = FFeedback.data();
    std::uint8_t* B = FBuffer.data();
    int pos = 0;
    for (; pos + n <= size; pos += n) {
        std::memcpy(B, src + pos, std::size_t(n));
        DecodeBlock(B);
        // Undoes EncodeCTS: D(C) is P xor F, so F has to be xored in before the next line changes
        // it.
        XorBlocks(B, F, n, B);
        XorBlocks(src + pos, F, n, F);  // F := C xor F, before C may be overwritten
        std::memcpy(dst + pos, B, std::size_t(n));
    }
    if (pos < size)
        PartialBlock(src + pos, dst + pos, size - pos, TOutput::Data);
}

void TCipher::EncodeCBC(const std::uint8_t* src, std::uint8_t* dst, int size, TOutput output)
{
    const int n = BufSize();
    std::uint8_t* F = FFeedback.data();
    std::uint8_t* B = FBuffer.data();
    int pos = 0;
    for (; pos + n <= size; pos += n) {
        XorBlocks(src + pos, F, n, B);
        EncodeBlock(B);
        std::memcpy(F, B, std::size_t(n));
        if (output == TOutput::Data)
            std::memcpy(dst + pos, B, std::size_t(n));
    }
    if (pos < size)
        PartialBlock(src + pos, dst + pos, size - pos, output);
}

void TCipher::DecodeCBC(const std::uint8_t* src, std::uint8_t* dst, int size)
{
    const int n = BufSize();
    std::uint8_t* F = FFeedback.data();
    std::uint8_t* B = FBuffer.data();
    int pos = 0;
    for (; pos + n <= size; pos += n) {
        std::memcpy(B, src + pos, std::size_t(n));
        DecodeBlock(B);
        XorBlocks(B, F, n, B);
        // The next block needs this ciphertext as feedback; in place, the copy to dst below would
        // destroy it.
        std::memcpy(F, src + pos, std::size_t(n));
        std::memcpy(dst + pos, B, std::size_t(n));
    }
    if (pos < size)
        PartialBlock(src + pos, dst + pos, size - pos, TOutput::Data);
}

void TCipher::CodeCFB(const std::uint8_t* src, std::uint8_t* dst, int size, TDirection direction, TOutput output)
{
    const std::size_t n = std::size_t(BufSize());
    std::uint8_t* F = FFeedback.data();
    std::uint8_t* B = FBuffer.data();
    // Each data byte costs a full block encipherment, of which only B[0] is used. There is no tail
    // case, so calls may be split anywhere.
    for (int i = 0; i < size; ++i) {
        std::memcpy(B, F, n);
        EncodeBlock(B);
        // Saved first, because dst may be src and deciphering feeds the incoming byte back.
        const std::uint8_t in = src[i];
        const std::uint8_t out = std::uint8_t(in ^ B[0]);
        std::memmove(F, F + 1, n - 1);
        // The ciphertext byte enters the register in both directions: it is the output when
        // enciphering and the input when deciphering.
        F[n - 1] = direction == TDirection::Decode ? in : out;
        if (output == TOutput::Data)
            dst[i] = out;
    }
}

void TCipher::CodeOFB(const std::uint8_t* src, std::uint8_t* dst, int size)
{
    const std::size_t n = std::size_t(BufSize());
    std::uint8_t* F = FFeedback.data();
    std::uint8_t* B = FBuffer.data();
    for (int i = 0; i < size; ++i) {
        std::memcpy(B, F, n);
        EncodeBlock(B);
        dst[i] = std::uint8_t(src[i] ^ B[0]);
        std::memmove(F, F + 1, n - 1);
        // The keystream byte itself is fed back, so the register never depends on the data and the
        // same code enciphers and deciphers.
        F[n - 1] = B[0];
    }
}

// A final partial block is xored with E(F) as in cmCTS, so that it comes
// back on deciphering.
void TCipher::CodeECB(const std::uint8_t* src, std::uint8_t* dst, int size, TDirection direction)
{
    const int n = BufSize();
    std::uint8_t* B = FBuffer.data();
    int pos = 0;
    // Whole blocks leave FFeedback alone; only a tail reads it and moves it on.
    for (; pos + n <= size; pos += n) {
        std::memcpy(B, src + pos, std::size_t(n));
        if (direction == TDirection::Decode)
            DecodeBlock(B);
        else
            EncodeBlock(B);
        std::memcpy(dst + pos, B, std::size_t(n));
    }
    if (pos < size)
        PartialBlock(src + pos, dst + pos, size - pos, TOutput::Data);
}

void TCipher::EncodeBuffer(const void* Source, void* Dest, int DataSize)
{
    // Comes before the size test, so a cipher without a key raises even for 0 bytes.
    CheckInitialized();
    if (DataSize <= 0)
        return;
    auto src = static_cast<const std::uint8_t*>(Source);
    auto dst = static_cast<std::uint8_t*>(Dest);
    switch (FMode) {
    case cmCTS:
        EncodeCTS(src, dst, DataSize, TOutput::Data);
        break;
    case cmCBC:
        EncodeCBC(src, dst, DataSize, TOutput::Data);
        break;
    case cmCFB:
        CodeCFB(src, dst, DataSize, TDirection::Encode, TOutput::Data);
        break;
    case cmOFB:
        CodeOFB(src, dst, DataSize);
        break;
    case cmECB:
        CodeECB(src, dst, DataSize, TDirection::Encode);
        break;
    case cmCTSMAC:
    case cmCBCMAC:
    case cmCFBMAC:
        // The MAC modes hand the data on unchanged, then run the chain over the copy in dst with
        // its output suppressed; the result is left in FFeedback.
        if (src != dst)
            std::memmove(dst, src, std::size_t(DataSize));
        if (FMode == cmCTSMAC)
            EncodeCTS(dst, dst, DataSize, TOutput::MacOnly);
        else if (FMode == cmCBCMAC)
            EncodeCBC(dst, dst, DataSize, TOutput::MacOnly);
        else
            CodeCFB(dst, dst, DataSize, TDirection::Encode, TOutput::MacOnly);
        break;
    }
}

void TCipher::DecodeBuffer(const void* Source, void* Dest, int DataSize)
{
    CheckInitialized();
    if (DataSize <= 0)
        return;
    auto src = static_cast<const std::uint8_t*>(Source);
    auto dst = static_cast<std::uint8_t*>(Dest);
    switch (FMode) {
    case cmCTS:
        DecodeCTS(src, dst, DataSize);
        break;
    case cmCBC:
        DecodeCBC(src, dst, DataSize);
        break;
    case cmCFB:
        CodeCFB(src, dst, DataSize, TDirection::Decode, TOutput::Data);
        break;
    case cmOFB:
        CodeOFB(src, dst, DataSize);
        break;
    case cmECB:
        CodeECB(src, dst, DataSize, TDirection::Decode);
        break;
    case cmCTSMAC:
    case cmCBCMAC:
    case cmCFBMAC:
        // A MAC has no reverse: both directions must run the same chain to reach the same
        // feedback.
        EncodeBuffer(Source, Dest, DataSize);
        break;
    }
}

// --- protection hooks --------------------------------------------------------

void TCipher::PrepareAction(TPAction Action)
{
    CheckInitialized();
    // A wipe starts its chain from clock-scrambled feedback instead of the vector. paCalc leaves
    // the chain where it stands, so that several calculations can follow on from each other; the
    // other actions restart it.
    if (Action == paWipe)
        ScrambleBufferByClock(FFeedback.data(), BufSize());
    else if (Action != paCalc)
        Done();
    TProtection::PrepareAction(Action);
}

void TCipher::FinishAction(TPAction Action)
{
    TProtection::FinishAction(Action);
    if (Action == paWipe)
        ScrambleBufferByClock(FFeedback.data(), BufSize());
    else if (Action != paCalc)
        Done();
}

void TCipher::ApplyAction(void* Buffer, int Size, TPAction Action)
{
    // Enciphering runs the inherited step first and this cipher last. Deciphering has to peel the
    // layers off in the opposite order, so here the cipher comes first.
    if (Action == paDecode) {
        if (HasAction(paDecode))
            DecodeBuffer(Buffer, Buffer, Size);
        TProtection::ApplyAction(Buffer, Size, Action);
    } else {
        TProtection::ApplyAction(Buffer, Size, Action);
        if (HasAction(Action))
            EncodeBuffer(Buffer, Buffer, Size);
    }
}

// --- self test -------------------------------------------------------------

bool TCipher::SelfTest(const TCipherClass& Class)
{
    std::shared_ptr<TCipher> c = Class.New(nullptr);
    c->SetMode(cmCTS);
    // Cut here so that the key-size check cannot refuse the name: "TCipher_1DES" has 12 bytes, of
    // which a cipher with an 8-byte key takes "TCipher_".
    const int keyLen = std::min(int(std::strlen(Class.ClassName)), Class.KeySize);
    c->Init(Class.ClassName, keyLen, nullptr);
    std::uint8_t buf[kSelfTestVectorSize];
    c->EncodeBuffer(SelfTestVector(), buf, kSelfTestVectorSize);
    const bool encoded = CompareBytes(buf, Class.SelfTestData, kSelfTestVectorSize) == 0;
    // Without the restart, deciphering would begin with the feedback left by the last enciphered
    // block.
    c->Done();
    c->DecodeBuffer(buf, buf, kSelfTestVectorSize);
    const bool decoded = CompareBytes(buf, SelfTestVector(), kSelfTestVectorSize) == 0;
    WipeBytes(buf, sizeof buf, 0);
    return encoded && decoded && gSelfTestsEnabled;
}

// --- cipher list -----------------------------------------------------------

bool AddCipherClassEntry(const TCipherClass* Class, const std::string& Name, const std::string& Description)
{
    if (!Class)
        return false;
    std::string name = Name;
    // A name of spaces and tabs counts as blank. "TCipher_Rijndael" first loses its "T" and then
    // everything up to "_", which leaves "Rijndael".
    if (name.find_first_not_of(" \t") == std::string::npos) {
        name = Class->ClassName;
        if (!name.empty() && name[0] == 'T')
            name.erase(0, 1);
        auto pos = name.find('_');
        if (pos != std::string::npos)
            name.erase(0, pos + 1);
    }
    auto& list = List();
    for (auto& e : list)
        if (e.Class == Class) {
            e.Name = name;
            e.Description = Description;
            return true;
        }
    list.push_back({name, Description, Class});
    return true;
}

void RemoveCipherClassEntry(const TCipherClass* Class)
{
    auto& list = List();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const TCipherListEntry& e) { return e.Class == Class; }),
               list.end());
}

const std::vector<TCipherListEntry>& CipherList()
{
    // This is the live list: adding or removing a class can invalidate references to its entries.
    return List();
}

void StartUpCiphers()
{
    AddStringFormatClasses();
    AddCipherClassEntry(&TCipher_Rijndael::Class(), "Rijndael", "");
}

void ShutDownCiphers()
{
    List().clear();
    List().shrink_to_fit();
    RemoveStringFormatClasses();
}

}  // namespace engine
