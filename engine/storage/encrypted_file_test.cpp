// An encrypted database file read back without the engine: the file is
// written through a local session, then read with plain POSIX reads, laid
// out by offsets written here, and every page is deciphered with an
// independent cipher library.  Nothing of the engine's own reader, cipher
// or CRC code is used on the way back.
//
// The page cipher, as the file must hold it:
// - key: the first min(digest size, cipher key size) bytes of the hash of
//   the password's bytes (RIPEMD-128 or RIPEMD-256 by algorithm), zero-padded
//   to the cipher's key length;
// - feedback register F: one block of 0xFF bytes at the start of every
//   buffer (every page and the password check block is a chain of its own);
// - per full block: P = D(C) xor F, then F = C xor F;
// - a final partial block of r bytes: P = C xor the first r bytes of E(F).
// - CRC32 in the page header: the reflected polynomial 0xEDB88320 with no
//   initial and no final inversion, over the plain data.
#include <gtest/gtest.h>

#include <crypto++/aes.h>
#include <crypto++/blowfish.h>
#include <crypto++/crc.h>
#include <crypto++/des.h>
#include <crypto++/ripemd.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/file_format.h"
#include "engine/storage/local_session.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "platform/rtl/locked_file.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using storage_test::CountingWaits;
using storage_test::ExpectDIZ;
using storage_test::ScratchDir;

namespace {

using Bytes = std::vector<uint8_t>;
using BlockFn = std::function<void(uint8_t*)>;

// --- the raw file ---------------------------------------------------------

Bytes ReadRaw(const std::string& path)
{
    Bytes out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    uint8_t buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
        at += n;
    }
    ::close(fd);
    return out;
}

uint16_t LE16(const Bytes& b, size_t at)
{
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}
uint32_t LE32(const Bytes& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

// Offsets of the areas of a database that starts at byte 0 of its file.
constexpr size_t kHeaderAt = 0;
constexpr size_t kCryptoHeaderAt = 76;
constexpr size_t kLockAreaAt = 356;
constexpr size_t kFirstPageAt = 380;
constexpr size_t kPageHeaderSize = 40;

struct RawHeader {
    std::string Signature;
    uint16_t HeaderSize, PageSize;
    int32_t TotalPageCount;
    uint8_t Encrypted;
    uint16_t CryptoHeaderSize;
    uint8_t CryptoAlgorithm;
    Bytes ControlBlock;
    uint32_t ControlBlockCRC;
    uint16_t LockAreaSize;
};

RawHeader ReadHeader(const Bytes& f)
{
    RawHeader h;
    h.Signature.assign(f.begin() + kHeaderAt, f.begin() + kHeaderAt + 16);
    h.HeaderSize = LE16(f, kHeaderAt + 16);
    h.PageSize = LE16(f, kHeaderAt + 26);
    h.TotalPageCount = int32_t(LE32(f, kHeaderAt + 30));
    h.Encrypted = f.at(kHeaderAt + 43);
    h.CryptoHeaderSize = LE16(f, kCryptoHeaderAt);
    h.CryptoAlgorithm = f.at(kCryptoHeaderAt + 2);
    h.ControlBlock.assign(f.begin() + kCryptoHeaderAt + 4, f.begin() + kCryptoHeaderAt + 260);
    h.ControlBlockCRC = LE32(f, kCryptoHeaderAt + 260);
    h.LockAreaSize = LE16(f, kLockAreaAt);
    return h;
}

struct RawPage {
    std::string Signature;
    uint16_t PageType;
    uint32_t CRC32;
    uint8_t CipherType;
    Bytes Data;
};

RawPage ReadPage(const Bytes& f, const RawHeader& h, int32_t pageNo)
{
    const size_t at = kFirstPageAt + size_t(pageNo) * h.PageSize;
    RawPage p;
    p.Signature.assign(f.begin() + long(at), f.begin() + long(at) + 4);
    p.PageType = LE16(f, at + 8);
    p.CRC32 = LE32(f, at + 14);
    p.CipherType = f.at(at + 20);
    p.Data.assign(f.begin() + long(at + kPageHeaderSize), f.begin() + long(at + h.PageSize));
    return p;
}

// --- the reference cipher -------------------------------------------------

// The engine's CRC32 without inversions, from the library's standard one:
// CRC is linear, so raw(0, d) = std(d) xor std(zeros of d's length).
uint32_t PlainCRC32(const Bytes& data)
{
    auto standard = [](const uint8_t* p, size_t n) {
        CryptoPP::CRC32 crc;
        crc.Update(p, n);
        uint8_t d[4];
        crc.Final(d);
        return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
    };
    const Bytes zeros(data.size(), 0);
    return standard(data.data(), data.size()) ^ standard(zeros.data(), zeros.size());
}

Bytes Digest(int bits, const std::string& password)
{
    Bytes d(size_t(bits / 8));
    const auto* in = reinterpret_cast<const CryptoPP::byte*>(password.data());
    if (bits == 128)
        CryptoPP::RIPEMD128().CalculateDigest(d.data(), in, password.size());
    else
        CryptoPP::RIPEMD256().CalculateDigest(d.data(), in, password.size());
    return d;
}

template <class C> BlockFn Enc(const Bytes& key)
{
    auto c = std::make_shared<typename C::Encryption>(key.data(), key.size());
    return [c](uint8_t* b) { c->ProcessBlock(b); };
}

template <class C> BlockFn Dec(const Bytes& key)
{
    auto c = std::make_shared<typename C::Decryption>(key.data(), key.size());
    return [c](uint8_t* b) { c->ProcessBlock(b); };
}

// Twofish with the file's own key schedule: the library computes the
// published subkeys K[2i] = A + B and K[2i+1] = rol(A + 2B, 9); A and B
// are recovered from them and the odd subkey becomes rol(A + (B >> 1), 9).
template <class Final> class OwnScheduleTwofish : public Final {
public:
    explicit OwnScheduleTwofish(const Bytes& key)
    {
        this->SetKey(key.data(), key.size());
        for (int i = 0; i < 40; i += 2) {
            const uint32_t k0 = this->m_k[i], k1 = this->m_k[i + 1];
            const uint32_t b = ((k1 >> 9) | (k1 << 23)) - k0;
            const uint32_t a = k0 - b;
            const uint32_t s = a + (b >> 1);
            this->m_k[i + 1] = (s << 9) | (s >> 23);
        }
    }
};
using TwofishEnc = OwnScheduleTwofish<CryptoPP::Twofish::Encryption>;
using TwofishDec = OwnScheduleTwofish<CryptoPP::Twofish::Decryption>;

// Triple DES over a 24-byte block: three DES lanes per stage, the second
// half of lane A swapped with the first half of lane B between stages.
BlockFn TripleLanes(BlockFn s1, BlockFn s2, BlockFn s3)
{
    return [=](uint8_t* b) {
        auto lanes = [b](const BlockFn& f) {
            for (int lane = 0; lane < 3; ++lane)
                f(b + 8 * lane);
        };
        auto swap = [b] {
            uint8_t t[4];
            std::memcpy(t, b + 4, 4);
            std::memcpy(b + 4, b + 8, 4);
            std::memcpy(b + 8, t, 4);
        };
        lanes(s1);
        swap();
        lanes(s2);
        swap();
        lanes(s3);
    };
}

struct ReferenceCipher {
    size_t Block;
    BlockFn Encrypt, Decrypt;
};

ReferenceCipher MakeReference(TDIZCryptoAlgorithm alg, const std::string& password)
{
    using enum TDIZCryptoAlgorithm;
    const Bytes r128 = Digest(128, password), r256 = Digest(256, password);
    switch (alg) {
    case craRijndael_128:
        return {16, Enc<CryptoPP::AES>(r128), Dec<CryptoPP::AES>(r128)};
    case craRijndael_256:
        return {16, Enc<CryptoPP::AES>(r256), Dec<CryptoPP::AES>(r256)};
    case craDES_Single: {
        const Bytes k(r128.begin(), r128.begin() + 8);
        return {8, Enc<CryptoPP::DES>(k), Dec<CryptoPP::DES>(k)};
    }
    case craDES_Triple: {
        // A 16-byte digest in a 24-byte key: the third DES key is zero.
        const Bytes k1(r128.begin(), r128.begin() + 8), k2(r128.begin() + 8, r128.end()), k3(8, 0);
        return {24, TripleLanes(Enc<CryptoPP::DES>(k1), Dec<CryptoPP::DES>(k2), Enc<CryptoPP::DES>(k3)),
                TripleLanes(Dec<CryptoPP::DES>(k3), Enc<CryptoPP::DES>(k2), Dec<CryptoPP::DES>(k1))};
    }
    case craBlowfish:
        return {8, Enc<CryptoPP::Blowfish>(r256), Dec<CryptoPP::Blowfish>(r256)};
    case craTwofish_128:
    case craTwofish_256: {
        const Bytes& k = alg == craTwofish_128 ? r128 : r256;
        auto e = std::make_shared<TwofishEnc>(k);
        auto d = std::make_shared<TwofishDec>(k);
        return {16, [e](uint8_t* b) { e->ProcessBlock(b); }, [d](uint8_t* b) { d->ProcessBlock(b); }};
    }
    case craSquare:
        return {16, Enc<CryptoPP::Square>(r128), Dec<CryptoPP::Square>(r128)};
    }
    return {};
}

Bytes ReferenceDecrypt(const ReferenceCipher& c, Bytes data)
{
    const size_t n = c.Block;
    Bytes f(n, 0xFF), save(n);
    size_t pos = 0;
    for (; pos + n <= data.size(); pos += n) {
        uint8_t* b = data.data() + pos;
        std::memcpy(save.data(), b, n);
        c.Decrypt(b);
        for (size_t i = 0; i < n; ++i) {
            b[i] ^= f[i];
            f[i] ^= save[i];
        }
    }
    if (pos < data.size()) {
        c.Encrypt(f.data());
        for (size_t i = 0; pos + i < data.size(); ++i)
            data[pos + i] ^= f[i];
    }
    return data;
}

bool Contains(const Bytes& haystack, const std::string& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// --- the database ---------------------------------------------------------

const std::string kPassword = "Kassenbuch 2026!";

// What the test writes: a text marker page, a page filled to its last byte
// (with the partial final block where the block size leaves one), and a
// page changed in a second commit.
const std::string kMarker = "RECHNUNG-RE-2026-0815 Kundin Erika Musterfrau IBAN DE02120300000000202051";
const std::string kFirstText = "ERSTFASSUNG-Angebot-4711";
const std::string kSecondText = "ZWEITFASSUNG-Auftrag-4711";

// The page sizes: the usual one, and one whose data area leaves a partial
// final block for every block size (990 = 61 x 16 + 14 = 123 x 8 + 6 =
// 41 x 24 + 6).
class EncryptedFileTest : public ::testing::TestWithParam<std::tuple<TDIZCryptoAlgorithm, uint16_t>> {
protected:
    static TDIZCryptoAlgorithm Alg() { return std::get<0>(GetParam()); }
    static uint16_t PageSize() { return std::get<1>(GetParam()); }

    static Bytes FullPattern()
    {
        Bytes b(PageSize() - kPageHeaderSize);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t((i * 131 + 7) ^ (i >> 3));
        return b;
    }
    static Bytes TextData(const std::string& text)
    {
        Bytes b(PageSize() - kPageHeaderSize, 0);
        std::memcpy(b.data(), text.data(), text.size());
        return b;
    }
    void SetUp() override { CreateDatabaseDataList(); }
    void TearDown() override { FreeDatabaseDataList(); }

    static TDIZDiskPageManager* PM(TDIZLocalSession& s)
    {
        return static_cast<TDIZDiskDatabaseData*>(s.DatabaseData())->DiskPageManager();
    }
    static int32_t AddPage(TDIZLocalSession& s, uint16_t type, const Bytes& data)
    {
        TDIZPage* p = PM(s)->AddPage(s.FSessionID, type);
        std::memcpy(p->PageData(), data.data(), data.size());
        const int32_t no = p->PageNo;
        PM(s)->PutPage(p);
        return no;
    }
    static void SetPage(TDIZLocalSession& s, int32_t pageNo, const Bytes& data)
    {
        TDIZPage* p = PM(s)->GetPage(s.FSessionID, pageNo, ptAny, true);
        std::memcpy(p->PageData(), data.data(), data.size());
        p->IsDirty = true;
        PM(s)->PutPage(p);
    }
    static Bytes GetPage(TDIZLocalSession& s, int32_t pageNo)
    {
        TDIZPage* p = PM(s)->GetPage(s.FSessionID, pageNo, ptAny, true);
        Bytes b(p->PageData(), p->PageData() + p->PageDataSize());
        PM(s)->PutPage(p);
        return b;
    }
    void Configure(TDIZLocalSession& s, const std::string& password)
    {
        s.SetWaits(&waits);
        s.SetHeaderLockWait(20, 1);
        s.FDatabaseName = s.FDatabaseFileName = path;
        s.FMaxSessionCount = 4;
        s.SetPageSize(PageSize());
        s.SetPageCountInExtent(8);
        s.Password()->Password = password;
        s.Password()->CryptoAlgorithm = Alg();
    }

    CountingWaits waits;
    ScratchDir dir;
    std::string path = dir.File("buchhaltung.db");
};

// Which pages the file keeps plain: the free-space maps, and the files
// whose bytes carry other processes' locks.
bool StoredPlain(uint16_t type)
{
    return type == ptPFS || type == ptEAM || type == ptActiveSessionList || type == ptTableLocks;
}

// Reads the database file at path raw and deciphers every page with the
// reference cipher: the header fields, the password check block, and per
// page either plain storage (by type) or the algorithm's cipher with the
// CRC of the deciphered data in its header.  plain gets each page's data
// as the engine meant it (empty for room never written).
void DecipherFile(const std::string& path, TDIZCryptoAlgorithm alg, uint16_t pageSize, const std::string& password,
                  std::vector<Bytes>& plain, int& enciphered)
{
    enciphered = 0;
    const Bytes file = ReadRaw(path);
    ASSERT_GE(file.size(), kFirstPageAt);
    const RawHeader h = ReadHeader(file);
    ASSERT_EQ(h.Signature, "VAD0IVEZOVAZIDAR");
    ASSERT_EQ(h.HeaderSize, 76);
    ASSERT_EQ(h.CryptoHeaderSize, 280);
    ASSERT_EQ(h.LockAreaSize, 20);
    ASSERT_EQ(h.PageSize, pageSize);
    EXPECT_EQ(h.Encrypted, 0xFF);
    EXPECT_EQ(h.CryptoAlgorithm, uint8_t(alg));
    ASSERT_EQ(file.size(), kFirstPageAt + size_t(h.TotalPageCount) * h.PageSize);

    const ReferenceCipher ref = MakeReference(alg, password);

    // The check block: random bytes below 255 whose CRC is stored beside it.
    const Bytes block = ReferenceDecrypt(ref, h.ControlBlock);
    EXPECT_EQ(PlainCRC32(block), h.ControlBlockCRC) << "password check block";
    for (uint8_t v : block)
        ASSERT_LE(v, 0xFE);

    plain.assign(size_t(h.TotalPageCount), Bytes());
    for (int32_t n = 0; n < h.TotalPageCount; ++n) {
        const RawPage p = ReadPage(file, h, n);
        SCOPED_TRACE("page " + std::to_string(n) + ", type " + std::to_string(p.PageType));
        if (p.Signature != "DIZP" && p.Signature != "DIZ1") {
            // Room the file was extended by and no page was written to.
            EXPECT_EQ(p.Signature, std::string(4, '\0'));
            EXPECT_EQ(p.Data, Bytes(p.Data.size(), 0));
            continue;
        }
        if (StoredPlain(p.PageType)) {
            plain[size_t(n)] = p.Data;
            continue;
        }
        ++enciphered;
        EXPECT_EQ(p.CipherType, uint8_t(alg));
        EXPECT_NE(p.Data, Bytes(p.Data.size(), 0)) << "an enciphered page is never all zero";
        plain[size_t(n)] = ReferenceDecrypt(ref, p.Data);
        EXPECT_EQ(PlainCRC32(plain[size_t(n)]), p.CRC32) << "CRC of the plain data";
    }
}

// No text of the list in any file of the folder (the database and a
// journal beside it).
void ExpectNoText(const std::string& folder, const std::vector<std::string>& texts)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const Bytes raw = ReadRaw(entry.path().string());
        for (const std::string& text : texts)
            EXPECT_FALSE(Contains(raw, text)) << entry.path().filename().string() << ": " << text;
    }
}

// Calls a check before every write of any file of the process.
class WriteHookGuard {
public:
    explicit WriteHookGuard(std::function<void()> check)
    {
        rtl::LockedFile::SetWriteHook([check](const rtl::LockedFile&, int64_t, int64_t) {
            check();
            return 0;
        });
    }
    ~WriteHookGuard() { rtl::LockedFile::SetWriteHook(nullptr); }
    WriteHookGuard(const WriteHookGuard&) = delete;
    WriteHookGuard& operator=(const WriteHookGuard&) = delete;
};

TEST_P(EncryptedFileTest, EveryPageDecryptsWithTheReferenceCipherAndNoTextLeaks)
{
    const TDIZCryptoAlgorithm alg = Alg();
    int32_t markerPage, fullPage, changedPage;
    {
        TDIZLocalSession creator;
        Configure(creator, kPassword);
        creator.CreateDatabase();

        TDIZLocalSession s;
        Configure(s, kPassword);
        s.SetConnected(true);
        // Before every write of the two commits, the files as a crash at
        // that point would leave them (the journal included) hold no text.
        int writes = 0;
        WriteHookGuard hook([&] {
            ++writes;
            ExpectNoText(dir.Path, {kMarker.substr(0, 24), kFirstText, kSecondText});
        });
        s.StartTransaction();
        markerPage = AddPage(s, ptTableRecord, TextData(kMarker));
        fullPage = AddPage(s, ptTableBlob, FullPattern());
        changedPage = AddPage(s, ptTableMetaData, TextData(kFirstText));
        s.Commit(false);
        s.StartTransaction();
        SetPage(s, changedPage, TextData(kSecondText));
        s.Commit(false);
        EXPECT_GT(writes, 6);
    }

    std::vector<Bytes> plain;
    int enciphered = 0;
    ASSERT_NO_FATAL_FAILURE(DecipherFile(path, alg, PageSize(), kPassword, plain, enciphered));
    EXPECT_EQ(enciphered, 5) << "the directory, the table list and the three pages written";
    ASSERT_GT(plain.size(), size_t(changedPage));

    EXPECT_EQ(plain.at(size_t(markerPage)), TextData(kMarker));
    EXPECT_EQ(plain.at(size_t(fullPage)), FullPattern());
    EXPECT_EQ(plain.at(size_t(changedPage)), TextData(kSecondText));

    // No written text in the file, nor in a journal left beside it, nor a
    // run of the filled page's plain bytes.
    const Bytes pattern = FullPattern();
    ExpectNoText(dir.Path, {kMarker.substr(0, 24), kFirstText, kSecondText, "Musterfrau",
                            std::string(pattern.begin() + 200, pattern.begin() + 232)});

    // The engine reads back what the reference cipher found.
    TDIZLocalSession again;
    Configure(again, kPassword);
    again.SetConnected(true);
    EXPECT_EQ(GetPage(again, markerPage), TextData(kMarker));
    EXPECT_EQ(GetPage(again, fullPage), FullPattern());
}

TEST_P(EncryptedFileTest, AWrongPasswordIsRefusedAtOpenAndChangesNothing)
{
    {
        TDIZLocalSession creator;
        Configure(creator, kPassword);
        creator.CreateDatabase();
        TDIZLocalSession s;
        Configure(s, kPassword);
        s.SetConnected(true);
        s.StartTransaction();
        AddPage(s, ptTableRecord, TextData(kMarker));
        s.Commit(false);
    }
    const Bytes before = ReadRaw(path);

    // The password check block stops a wrong password before any page is
    // read: the reference cipher with it fails the block's CRC too.
    const RawHeader h = ReadHeader(before);
    for (const std::string& wrong :
         {std::string("kassenbuch 2026!"), std::string("Kassenbuch 2026"), std::string("x")}) {
        SCOPED_TRACE(wrong);
        EXPECT_NE(PlainCRC32(ReferenceDecrypt(MakeReference(Alg(), wrong), h.ControlBlock)), h.ControlBlockCRC);
        TDIZDiskPageManager pm(&waits);
        bool readOnly = false, repair = false, multiUser = false;
        EXPECT_EQ(ExpectDIZ([&] {
                      pm.OpenDatabase(path, TDIZPassword {wrong, Alg()}, readOnly, repair, false, multiUser);
                  }),
                  30445);
        EXPECT_FALSE(pm.IsOpened());

        TDIZLocalSession s;
        Configure(s, wrong);
        EXPECT_NE(ExpectDIZ([&] { s.SetConnected(true); }), 0);
        EXPECT_FALSE(s.Connected());
    }
    EXPECT_EQ(ReadRaw(path), before) << "a refused open writes nothing";
}

// A table written through the table layer by a multi-user session: its
// name (table list), its field and index names (metadata), its records and
// index keys, inserted, updated and deleted, are all enciphered; only the
// sessions and table-locks files are plain.
TEST_P(EncryptedFileTest, ATablesNamesRecordsAndIndexKeysAreStoredEnciphered)
{
    using enum TDIZAdvancedFieldType;
    const TDIZCryptoAlgorithm alg = Alg();
    TDIZFieldDefs fields;
    TDIZIndexDefs indexes;
    records_test::DefineFields(fields, {{"Kundennummer", aftInteger}, {"Kundenname", aftString, 60}});
    TDIZIndexDef* ix = indexes.AddCreated();
    ix->SetName("IX_KUNDENNAME");
    rtl::TStringList names, asc, cs;
    names.Add("Kundenname");
    asc.Add("ASC");
    cs.Add("CASE");
    ix->AssignByNames(names, asc, cs);

    constexpr int32_t kRecords = 60;
    auto name = [](int32_t nr) { return "Musterkundin Nr. " + std::to_string(1000 + nr) + " GmbH"; };
    auto renamed = [](int32_t nr) { return "Umbenannt Nr. " + std::to_string(1000 + nr) + " KG"; };
    {
        TDIZLocalSession creator;
        Configure(creator, kPassword);
        creator.CreateDatabase();
        TDIZLocalSession s;
        Configure(s, kPassword);
        s.FMultiUser = true;
        s.SetConnected(true);
        auto* db = static_cast<TDIZDiskDatabaseData*>(s.DatabaseData());
        auto* created = new TDIZDiskTableData(db, "Kundenstamm");
        created->CreateTable(fields, indexes);
        ASSERT_TRUE(created->FreeIfNoCursorsConnected());

        auto* t = new TDIZDiskTableData(db, "Kundenstamm");
        const int cursor = 0;
        t->OpenTable(&cursor, s.FSessionID, false);
        std::vector<uint8_t> r(size_t(t->FieldManager()->MemoryRecordBufferSize()));
        // Memory layout: a null byte, the number at 1, the name at 5.
        auto record = [&](int32_t nr, const std::string& n) {
            std::fill(r.begin(), r.end(), 0);
            PutI32(r.data() + 1, nr);
            std::memcpy(r.data() + 5, n.data(), n.size());
            return r.data();
        };
        const TDIZTableWork work {s.FSessionID, false, false};
        std::vector<TDIZPageItemID> ids(kRecords);
        for (int32_t nr = 0; nr < kRecords; ++nr)
            ASSERT_TRUE(t->InsertRecord(work, record(nr, name(nr)), ids[size_t(nr)]));
        for (int32_t nr = 3; nr < kRecords; nr += 10)
            ASSERT_TRUE(t->UpdateRecord(work, record(nr, renamed(nr)), ids[size_t(nr)]));
        for (int32_t nr = 5; nr < kRecords; nr += 10)
            ASSERT_TRUE(t->DeleteRecord(work, ids[size_t(nr)]));
        EXPECT_EQ(t->GetRecordCount(s.FSessionID), kRecords - kRecords / 10);
        t->CloseTable(&cursor, s.FSessionID, false);
        t->FreeIfNoCursorsConnected();
    }

    std::vector<Bytes> plain;
    int enciphered = 0;
    ASSERT_NO_FATAL_FAILURE(DecipherFile(path, alg, PageSize(), kPassword, plain, enciphered));
    EXPECT_GE(enciphered, 6) << "directory, table list, metadata, most-updated, record and index pages";

    // The table name (table list) and the customer names, old and new
    // (record and index pages), are on deciphered pages; the metadata file is compressed, so
    // its field and index names are only looked for in the raw bytes.
    std::vector<std::string> stored = {"Kundenstamm"};
    for (int32_t nr = 0; nr < kRecords; nr += 7)
        if (nr % 10 != 5)
            stored.push_back(name(nr));
    for (int32_t nr = 3; nr < kRecords; nr += 10)
        stored.push_back(renamed(nr));
    for (const std::string& text : stored) {
        bool found = false;
        for (const Bytes& p : plain)
            found = found || Contains(p, text);
        EXPECT_TRUE(found) << "deciphered pages hold " << text;
    }
    std::vector<std::string> texts = stored;
    texts.insert(texts.end(), {"KUNDENSTAMM", "Kundenname", "Kundennummer", "IX_KUNDENNAME", name(35)});
    ExpectNoText(dir.Path, texts);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<TDIZCryptoAlgorithm, uint16_t>>& info)
{
    static const char* const names[] = {"Rijndael128", "Rijndael256", "DesSingle",  "DesTriple",
                                        "Blowfish",    "Twofish128",  "Twofish256", "Square"};
    return std::string(names[unsigned(std::get<0>(info.param))]) + "_Page" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    AllPairings, EncryptedFileTest,
    ::testing::Combine(::testing::Values(TDIZCryptoAlgorithm::craRijndael_128, TDIZCryptoAlgorithm::craRijndael_256,
                                         TDIZCryptoAlgorithm::craDES_Single, TDIZCryptoAlgorithm::craDES_Triple,
                                         TDIZCryptoAlgorithm::craBlowfish, TDIZCryptoAlgorithm::craTwofish_128,
                                         TDIZCryptoAlgorithm::craTwofish_256, TDIZCryptoAlgorithm::craSquare),
                       ::testing::Values(uint16_t(4096), uint16_t(1030))),
    CaseName);

}  // namespace
