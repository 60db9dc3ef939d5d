// BLOB values through the local cursor's streams: written in pieces, read
// at any position, kept by the table in the field's compression, handed
// from edit to post, dropped by cancel, seen by other processes.
#include "engine/storage/local_blob_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/blob_pages.h"
#include "engine/storage/blob_test_support.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/memory_engine.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/temporary_engine.h"

using namespace engine;
using namespace storage_test;
using blob_test::BlobCursor;
using blob_test::Bytes;
using enum TDIZAdvancedFieldType;
using enum TDIZBLOBOpenMode;
using enum TDIZCompressionAlgorithm;

namespace {

// A second process driven by text commands. "connect" takes the path, a multi-user flag and
// perhaps a password. "read" takes table, key and field number and answers size and CRC. "rewrite"
// adds a size and a seed; it answers "writing" at the start and sends its result as a second
// answer.
class BlobProcess : public HelperProcess {
public:
    BlobProcess() : HelperProcess(STORAGE_BLOB_HELPER) {}
};

// One way to store the same value: algorithm, mode and block size go into the field Inhalt, the
// two flags into the database and the sessions on it.
struct Storage {
    const char* name;
    TDIZCompressionAlgorithm algorithm;
    uint8_t mode;
    int32_t blockSize;
    bool encrypted;
    bool multiUser;
};

// Fields of "Belege": 0 Nr, 1 Inhalt (BLOB in the storage's settings),
// 2 Notiz (memo, zlib), 3 Bild (graphic, uncompressed).
constexpr int32_t kNr = 0, kInhalt = 1, kNotiz = 2, kBild = 3;

// Gives each test a database file in a scratch folder and sessions on it. A test calls
// CreateDatabase, then Connect, then CreateBelege; NewBelege does all three for a plain file.
class BlobStreamTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDatabaseDataList(); }
    void TearDown() override
    {
        // Sessions go before the database list they were connected under is freed. Reopen and the
        // loops over plain and encrypted files keep the same order.
        sessions.clear();
        FreeDatabaseDataList();
    }

    void Configure(TDIZLocalSession& s, bool multiUser)
    {
        // Reads the member encrypted, so CreateDatabase has to set it before a session is
        // configured; otherwise the password would not fit the file.
        cursor_test::ConfigureSession(s, path, &waits, 4096, multiUser, "", encrypted ? kPassword : "");
    }
    void CreateDatabase(bool encryptedFile)
    {
        encrypted = encryptedFile;
        // Needed just to create the file; it is gone again before the first Connect.
        TDIZLocalSession creator;
        Configure(creator, false);
        creator.CreateDatabase();
    }
    TDIZLocalSession& Connect(bool multiUser)
    {
        // The vector holds pointers, so references returned earlier stay valid when it grows. They
        // end when sessions is cleared, as Reopen does.
        sessions.push_back(std::make_unique<TDIZLocalSession>());
        Configure(*sessions.back(), multiUser);
        sessions.back()->SetConnected(true);
        return *sessions.back();
    }
    // The database closed and opened again in this process.
    TDIZLocalSession& Reopen(bool multiUser)
    {
        sessions.clear();
        FreeDatabaseDataList();
        CreateDatabaseDataList();
        return Connect(multiUser);
    }
    void CreateBelege(TDIZLocalSession& s, TDIZCompressionAlgorithm algorithm = acaZLIB, uint8_t mode = 6,
                      int32_t blockSize = 65536, const std::string& table = "Belege")
    {
        TDIZFieldDefs fields;
        records_test::DefineFields(fields,
                                   {{"Nr", aftInteger}, {"Inhalt", aftBlob}, {"Notiz", aftMemo}, {"Bild", aftGraphic}});
        // Inhalt alone takes the settings under test. Notiz has fixed zlib settings with small
        // blocks, and Bild gets just a block size and keeps the default compression.
        TDIZFieldDef* inhalt = fields.GetFieldDef(kInhalt);
        inhalt->SetBLOBCompressionAlgorithm(algorithm);
        inhalt->SetBLOBCompressionMode(mode);
        inhalt->SetBLOBBlockSize(blockSize);
        fields.GetFieldDef(kNotiz)->SetBLOBCompressionAlgorithm(acaZLIB);
        fields.GetFieldDef(kNotiz)->SetBLOBCompressionMode(1);
        fields.GetFieldDef(kNotiz)->SetBLOBBlockSize(4096);
        fields.GetFieldDef(kBild)->SetBLOBBlockSize(8192);
        cursor_test::CreateTable(s, table, fields);
    }
    // A new plain file with the Belege table, and a session on it.
    TDIZLocalSession& NewBelege(bool multiUser)
    {
        CreateDatabase(false);
        TDIZLocalSession& s = Connect(multiUser);
        CreateBelege(s);
        return s;
    }
    static int32_t LiveCacheEntries(BlobCursor& t)
    {
        // The cast is unchecked, so this may be called for cursors on disk tables only.
        return static_cast<TDIZDiskTableData*>(t.c.TableData())->BlobManager()->LiveCacheEntries();
    }
    // Fetches the value of the current record as it is kept, without unpacking. The cursor has to
    // stand on the record first. The bytes are handed out only when data is given.
    static TDIZPartialTemporaryBLOBDescriptor Stored(BlobCursor& t, int32_t field, Bytes* data = nullptr)
    {
        TDIZPartialTemporaryBLOBDescriptor d {};
        Bytes bytes;
        BlobTableOf(t.c.TableData())->GetDirectBlobData(t.c.Session()->FSessionID, t.buffer, field, d, bytes);
        if (data)
            *data = bytes;
        return d;
    }

    static constexpr const char* kPassword = "Kassenbuch-2026";
    ScratchDir dir;
    // Initialised from dir, so it must be declared after it. Members are destroyed in reverse
    // order, which lets the sessions go before the scratch folder.
    std::string path = dir.File("belege.db");
    bool encrypted = false;
    CountingWaits waits;
    std::vector<std::unique_ptr<TDIZLocalSession>> sessions;
};

// --- large values in every storage form ---------------------------------------

class LargeBlobValues : public BlobStreamTest, public ::testing::WithParamInterface<Storage> {};

// Writes one large and one tiny value, then reads them in the same session, after reopening and
// from another process.
TEST_P(LargeBlobValues, AreWrittenInPiecesReadAnywhereAndSurviveReopenAndOtherProcesses)
{
    const Storage st = GetParam();
    CreateDatabase(st.encrypted);
    TDIZLocalSession& s = Connect(st.multiUser);
    CreateBelege(s, st.algorithm, st.mode, st.blockSize);
    // 3,158,073 bytes: beyond the 1 MiB a work stream keeps in memory, and no multiple of a block
    // size used here, so the last block is partly filled.
    const Bytes big = blob_test::Value(3 * 1024 * 1024 + 12345, 7);
    const Bytes small = blob_test::Value(5, 8);
    {
        BlobCursor t(s, "Belege");
        t.Open();
        t.c.InternalInsert();
        t.c.InternalInitRecord(t.buffer, true);
        t.SetInt(kNr, 1);
        t.Put(kInhalt, big, true, false, bomWrite, blob_test::OddChunks(big.size()));
        t.c.InternalPost(true);
        ASSERT_EQ(t.c.FErrorCode, 0);
        ASSERT_EQ(t.Insert(2, {{kInhalt, small}}), 0);
        // Posting must leave no cached bytes behind for either record.
        EXPECT_EQ(LiveCacheEntries(t), 0);

        // Stored in the field's settings: compressed ones smaller than the
        // value, uncompressed ones exactly the value.
        ASSERT_TRUE(t.Find(1));
        TDIZPartialTemporaryBLOBDescriptor d = Stored(t, kInhalt);
        // The unary plus passes the macro a copied number, not a reference to the descriptor's
        // member.
        EXPECT_EQ(+d.UncompressedSize, int64_t(big.size()));
        if (st.algorithm == acaNone) {
            EXPECT_EQ(+d.CompressedSize, int64_t(big.size()));
        } else {
            // Rounded up to whole blocks: 3,158,073 bytes make 49 blocks of 65536, 32 of 100000 or
            // 7 of 524288.
            EXPECT_EQ(+d.NumBlocks, int32_t((big.size() + size_t(st.blockSize) - 1) / size_t(st.blockSize)));
            // The ceiling is three quarters of the value, 2,368,554 bytes, so data stored unpacked
            // by mistake would show.
            EXPECT_LT(+d.CompressedSize, int64_t(big.size()) * 3 / 4);
        }
    }
    // Run once on the session that wrote the values and once on a fresh one. An ASSERT that fails
    // in here leaves the lambda, not the test.
    auto checkRandomReads = [&](TDIZLocalSession& session) {
        BlobCursor r(session, "Belege");
        r.Open();
        ASSERT_TRUE(r.Find(1));
        // Comparing checksums keeps a failure message to two numbers instead of megabytes of
        // bytes.
        EXPECT_EQ(blob_test::Crc(r.Get(kInhalt)), blob_test::Crc(big));
        TDIZStream* stream = r.c.InternalCreateBlobStream(false, false, kInhalt, bomRead, true);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(stream->Size(), int64_t(big.size()));
        // A fixed seed gives the same 120 positions in every run, so a failure can be repeated.
        std::mt19937 rng(42);
        Bytes got;
        for (int i = 0; i < 120; ++i) {
            const size_t at = rng() % big.size();
            // Capped at the bytes left, so each read must return exactly n. At ten bytes before
            // the end, n is at most 10.
            const size_t n = std::min<size_t>(1 + rng() % 100000, big.size() - at);
            got.assign(n, 0);
            ASSERT_EQ(stream->Seek(int64_t(at), rtl::soBeginning), int64_t(at));
            ASSERT_EQ(stream->Read(got.data(), int64_t(n)), int64_t(n));
            ASSERT_TRUE(std::equal(got.begin(), got.end(), big.begin() + std::ptrdiff_t(at))) << at << "+" << n;
        }
        // Past the end nothing is read.
        stream->Seek(int64_t(big.size()) + 10, rtl::soBeginning);
        EXPECT_EQ(stream->Read(got.data(), 1), 0);
        r.c.InternalCloseBLOB(kInhalt);
        ASSERT_TRUE(r.Find(2));
        EXPECT_EQ(r.Get(kInhalt), small);
        EXPECT_TRUE(r.IsNull(kNotiz));
        EXPECT_EQ(r.Get(kNotiz), Bytes {});  // a null field reads as an empty value
    };
    checkRandomReads(s);
    checkRandomReads(Reopen(st.multiUser));
    // This process lets go of the database before the helper connects, as three of the six forms
    // open it with multiUser false.
    sessions.clear();
    FreeDatabaseDataList();
    CreateDatabaseDataList();

    BlobProcess other;
    ASSERT_EQ(other.Cmd("connect " + path + " " + (st.multiUser ? "1" : "0") +
                        (st.encrypted ? " " + std::string(kPassword) : "")),
              "ok");
    // The helper answers size and CRC separated by a blank. The arguments are the table, the key
    // and the field number, here record 1 and Inhalt.
    EXPECT_EQ(other.Cmd("read Belege 1 1"), std::to_string(big.size()) + " " + std::to_string(blob_test::Crc(big)));
    EXPECT_EQ(other.Cmd("read Belege 2 1"), "5 " + std::to_string(blob_test::Crc(small)));
}

// Each algorithm appears once plain and once encrypted, with both kinds of sharing and three block
// sizes among them. The name becomes part of the test's name, so it holds letters only.
INSTANTIATE_TEST_SUITE_P(EveryStorageForm, LargeBlobValues,
                         ::testing::Values(Storage {"Plain", acaNone, 0, 65536, false, false},
                                           Storage {"ZLib", acaZLIB, 6, 65536, false, true},
                                           Storage {"BZip", acaBZIP, 9, 100000, false, false},
                                           Storage {"PlainEncrypted", acaNone, 0, 65536, true, true},
                                           Storage {"ZLibEncrypted", acaZLIB, 1, 524288, true, false},
                                           Storage {"BZipEncrypted", acaBZIP, 1, 65536, true, true}),
                         [](const ::testing::TestParamInfo<Storage>& info) { return std::string(info.param.name); });

// --- the work data of an encrypted database --------------------------------------

// The bytes of every open file of the process in folder.
std::vector<Bytes> OpenFilesIn(const std::string& folder)
{
    // Looks through the process's own descriptors rather than the folder, so a temporary file that
    // has already been unlinked is found as long as it is open.
    std::vector<Bytes> out;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return out;
    while (dirent* e = ::readdir(d)) {
        // The entries "." and ".." turn into 0 and are skipped together with the three standard
        // descriptors.
        const int fd = std::atoi(e->d_name);
        if (fd <= 2)
            continue;
        // readlink adds no terminator, so the buffer is zeroed and one byte is held back for it.
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) <= 0)
            continue;
        // A prefix test: rfind with position 0 can match at the very beginning only. A deleted
        // file's link still starts with its folder, with a note appended behind the name.
        if (std::string(target).rfind(folder, 0) != 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        Bytes bytes(size_t(st.st_size));
        // pread leaves the file position alone, so the stream that owns the descriptor goes on
        // undisturbed. A file not read in full is left out.
        if (::pread(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()))
            out.push_back(std::move(bytes));
    }
    ::closedir(d);
    return out;
}

bool Contains(const Bytes& haystack, const std::string& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Runs the same steps on a plain and an encrypted database and looks for a known text in the
// temporary files that are open meanwhile.
TEST_F(BlobStreamTest, WorkDataOfAnEncryptedDatabaseNeverReachesTemporaryFilesInTheClear)
{
    const std::string tmp = dir.File("tmp");
    std::filesystem::create_directory(tmp);
    // The value is copied into a string at once, because the setenv below may invalidate the
    // pointer.
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const std::string marker = "VERTRAULICH Kunde 4711 Kontostand";
    Bytes value;
    // Repeats the marker up to at least 3 MiB, so the value outgrows the memory limit and nearly
    // any stretch of it shows the marker.
    while (value.size() < 3 * 1024 * 1024)
        value.insert(value.end(), marker.begin(), marker.end());

    // The same steps on a plain database show that the scan sees work data
    // that spilled to a file.
    for (bool encryptedFile : {false, true}) {
        SCOPED_TRACE(encryptedFile ? "encrypted" : "plain");
        sessions.clear();
        FreeDatabaseDataList();
        CreateDatabaseDataList();
        // Both rounds use the same path, so the first database has to go before the second is
        // created.
        std::filesystem::remove(path);
        CreateDatabase(encryptedFile);
        TDIZLocalSession& s = Connect(false);
        // Stored without compression, because packed data would hide the marker even in a file
        // that is not encrypted.
        CreateBelege(s, acaNone, 0, 65536);
        BlobCursor t(s, "Belege");
        t.Open();
        t.c.InternalInsert();
        t.c.InternalInitRecord(t.buffer, true);
        t.SetInt(kNr, 1);
        TDIZStream* w = t.c.InternalCreateBlobStream(true, false, kInhalt, bomWrite, false);
        WriteStreamBuffer(value.data(), int64_t(value.size()), *w, 1);
        // Scanned while the stream is still open: its temporary file is held by the work stream
        // and would no longer be among the open files after the close.
        std::vector<Bytes> whileWriting = OpenFilesIn(tmp);
        t.c.InternalCloseBLOB(kInhalt);
        t.c.InternalPost(true);
        ASSERT_EQ(t.c.FErrorCode, 0);
        ASSERT_TRUE(t.Find(1));
        TDIZStream* r = t.c.InternalCreateBlobStream(false, false, kInhalt, bomRead, true);
        ASSERT_EQ(r->Size(), int64_t(value.size()));
        std::vector<Bytes> whileReading = OpenFilesIn(tmp);
        t.c.InternalCloseBLOB(kInhalt);

        // Without a spilled file the search below would find nothing in either round and prove
        // nothing.
        ASSERT_FALSE(whileWriting.empty());  // the value is beyond the memory limit
        ASSERT_FALSE(whileReading.empty());
        bool plainSeen = false;
        for (const auto* files : {&whileWriting, &whileReading})
            for (const Bytes& f : *files)
                plainSeen = plainSeen || Contains(f, marker);
        // One comparison serves both rounds: the plain one must show the marker, the encrypted one
        // must not.
        EXPECT_EQ(plainSeen, !encryptedFile);
        EXPECT_EQ(t.Get(kInhalt), value);
    }
    // The variable belongs to the whole process. One that was not set before is removed again
    // rather than left empty.
    if (oldTmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// --- what closing a stream hands on --------------------------------------------------

TEST_F(BlobStreamTest, OnlyAWrittenStreamChangesTheValueWhenTheEditIsPosted)
{
    TDIZLocalSession& s = NewBelege(true);
    const Bytes old = blob_test::Value(200000, 1), other = blob_test::Value(70000, 2), tail = blob_test::Value(999, 3);
    // Each case names an open mode, what is done to the stream, and the value and null state
    // expected after the post.
    struct Case {
        const char* what;
        TDIZBLOBOpenMode mode;
        std::function<void(TDIZStream&)> work;
        Bytes expected;
        bool null;
    };
    // The two untouched cases and the one that only reads keep the old 200,000 bytes. Writing,
    // appending and a call to SetSize count as changes, even SetSize(0) on a stream that is empty
    // already.
    const Case cases[] = {
        {"write stream left untouched", bomWrite, [](TDIZStream&) {}, old, false},
        {"read-write stream left untouched", bomReadWrite, [](TDIZStream&) {}, old, false},
        {"read-write stream only read", bomReadWrite,
         [](TDIZStream& st) {
             Bytes b(100);
             st.Read(b.data(), 100);
         },
         old, false},
        {"write stream written", bomWrite,
         [&](TDIZStream& st) { WriteStreamBuffer(other.data(), int64_t(other.size()), st, 1); }, other, false},
        {"read-write stream appended to", bomReadWrite,
         [&](TDIZStream& st) {
             // A compressed value can only be written on at its end, so the position moves there
             // first.
             st.Seek(0, rtl::soEnd);
             WriteStreamBuffer(tail.data(), int64_t(tail.size()), st, 1);
         },
         [&] {
             // The expected value is the old one plus the tail, 200,999 bytes.
             Bytes b = old;
             b.insert(b.end(), tail.begin(), tail.end());
             return b;
         }(),
         false},
        {"read-write stream emptied", bomReadWrite, [](TDIZStream& st) { st.SetSize(0); }, Bytes {}, true},
        {"write stream emptied on purpose", bomWrite, [](TDIZStream& st) { st.SetSize(0); }, Bytes {}, true},
    };
    int32_t key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlobCursor t(s, "Belege");
        t.Open();
        // Every case gets a record of its own, keys 1 to 7, so none depends on what an earlier one
        // stored.
        ASSERT_EQ(t.Insert(++key, {{kInhalt, old}}), 0);
        ASSERT_TRUE(t.Find(key));
        ASSERT_EQ(t.Edit([&] {
            TDIZStream* st = t.c.InternalCreateBlobStream(false, true, kInhalt, c.mode, false);
            // A write stream starts empty, a read-write one with the value.
            EXPECT_EQ(st->Size(), c.mode == bomWrite ? 0 : int64_t(old.size()));
            c.work(*st);
            // Closing hands a written value to the buffer; the post that Edit makes afterwards
            // stores it.
            t.c.InternalCloseBLOB(kInhalt);
        }),
                  0);
        // Read through a second cursor, whose buffer has no part in the edit, so the stored value
        // is what counts.
        BlobCursor r(s, "Belege");
        r.Open();
        ASSERT_TRUE(r.Find(key));
        EXPECT_EQ(r.IsNull(kInhalt), c.null);
        EXPECT_EQ(r.Get(kInhalt), c.expected);
        EXPECT_EQ(LiveCacheEntries(t), 0);
    }
}

TEST_F(BlobStreamTest, StreamsFollowTheirOpenModeAndTheOneWriterRule)
{
    TDIZLocalSession& s = NewBelege(false);
    const Bytes v = blob_test::Value(5000, 4);
    BlobCursor t(s, "Belege");
    t.Open();
    ASSERT_EQ(t.Insert(1, {{kInhalt, v}}), 0);
    ASSERT_TRUE(t.Find(1));

    // Readers may share a field; a second writer may not, whoever read it.
    TDIZStream* r1 = t.c.InternalCreateBlobStream(false, false, kInhalt, bomRead, true);
    TDIZStream* r2 = t.c.InternalCreateBlobStream(false, false, kInhalt, bomRead, true);
    // Two opens of one field give two streams, each with its own position.
    ASSERT_NE(r1, r2);
    TDIZStream* w = t.c.InternalCreateBlobStream(false, true, kInhalt, bomReadWrite, false);
    for (TDIZBLOBOpenMode mode : {bomWrite, bomReadWrite}) {
        try {
            t.c.InternalCreateBlobStream(false, true, kInhalt, mode, false);
            ADD_FAILURE() << "second writer accepted";
        } catch (const EDIZException& e) {
            EXPECT_EQ(e.NativeError, 10115);
            // The text is checked too, because a write to a read stream raises the same code
            // 10115.
            EXPECT_NE(std::string(e.what()).find("BLOB field already opened. FieldNo = 1, FieldName = Inhalt"),
                      std::string::npos)
                << e.what();
        }
    }
    // The limit of one writer holds for each field by itself, so Notiz can be written while Inhalt
    // has its writer.
    EXPECT_NE(t.c.InternalCreateBlobStream(false, true, kNotiz, bomWrite, false), nullptr);  // another field

    // A read stream refuses every change, with the text that says so.
    const uint8_t byte = 1;
    // The two refusals share their text and differ by code: 10115 for Write, 10116 for SetSize.
    struct Refused {
        std::function<void()> call;
        int code;
    };
    for (const Refused& c : {Refused {[&] { r1->Write(&byte, 1); }, 10115}, Refused {[&] { r1->SetSize(0); }, 10116}}) {
        try {
            c.call();
            ADD_FAILURE() << "a read stream changed";
        } catch (const EDIZException& e) {
            EXPECT_EQ(e.NativeError, c.code);
            EXPECT_NE(std::string(e.what()).find("Cannot write to read only stream"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(r1->Size(), int64_t(v.size()));
    EXPECT_EQ(w->Size(), int64_t(v.size()));
    // Two readers, the writer on Inhalt and the one on Notiz. The refused writers were not added
    // to the list.
    EXPECT_EQ(t.c.BLOBStreams().size(), 4u);

    // Bad field numbers and fields that hold no BLOB.
    EXPECT_EQ(ExpectDIZ([&] { t.c.InternalCreateBlobStream(false, false, 4, bomRead, true); }), 10110);
    EXPECT_EQ(ExpectDIZ([&] { t.c.InternalCreateBlobStream(false, false, -1, bomRead, true); }), 10110);
    // Number 0 is in range, so this passes the range check and fails on the type, with a code of
    // its own.
    EXPECT_EQ(ExpectDIZ([&] { t.c.InternalCreateBlobStream(false, false, kNr, bomRead, true); }), 10111);
    EXPECT_EQ(ExpectDIZ([&] { t.c.InternalCloseBLOB(4); }), 10118);
    // The refused calls neither added a stream nor closed one.
    EXPECT_EQ(t.c.BLOBStreams().size(), 4u);

    // Closing the field closes all its streams.
    t.c.InternalCloseBLOB(kInhalt);
    // Three streams were open on Inhalt; the writer on Notiz is left.
    EXPECT_EQ(t.c.BLOBStreams().size(), 1u);
    t.c.InternalCloseBLOB(kNotiz);
    EXPECT_TRUE(t.c.BLOBStreams().empty());
    EXPECT_EQ(LiveCacheEntries(t), 0);
}

TEST_F(BlobStreamTest, ClearingTheStreamsEndsAndTellsTheirUsers)
{
    TDIZLocalSession& s = NewBelege(false);
    const Bytes v = blob_test::Value(3000, 5), memo = blob_test::Value(400, 6);
    BlobCursor t(s, "Belege");
    t.Open();
    ASSERT_EQ(t.Insert(1, {{kInhalt, v}}), 0);
    ASSERT_TRUE(t.Find(1));
    t.BeginEdit();

    // Streams with and without a user stream attached.
    int detached = 0;
    TDIZMemoryStream user;
    // The cursor returns the base type, while attaching a user stream needs the derived class.
    auto* reader =
        static_cast<TDIZLocalBLOBStream*>(t.c.InternalCreateBlobStream(false, true, kInhalt, bomRead, false));
    reader->SetUserBLOBStream(&user, [&] { ++detached; });
    t.c.InternalCreateBlobStream(false, true, kBild, bomRead, false);
    auto* writer =
        static_cast<TDIZLocalBLOBStream*>(t.c.InternalCreateBlobStream(false, true, kNotiz, bomWrite, false));
    // Both streams report to the same counter, so the counts below show when each of them was let
    // go.
    writer->SetUserBLOBStream(&user, [&] { ++detached; });
    WriteStreamBuffer(memo.data(), int64_t(memo.size()), *writer, 1);
    t.c.InternalCreateBlobStream(false, true, kInhalt, bomWrite, false);  // untouched

    // With true only the writers are closed. Of the two, the one on Notiz has a user attached, so
    // the counter goes to 1.
    t.c.ClearBLOBStreams(true);
    EXPECT_EQ(t.c.BLOBStreams().size(), 2u);  // the readers stay
    EXPECT_EQ(detached, 1);
    // Now the readers go as well. The one on Inhalt raises the counter to 2, while the one on Bild
    // has no user to tell.
    t.c.ClearBLOBStreams(false);
    EXPECT_TRUE(t.c.BLOBStreams().empty());
    EXPECT_EQ(detached, 2);

    // The written memo went to the buffer and is stored by the post; the
    // untouched writer changed nothing.
    t.c.InternalPost(false);
    ASSERT_EQ(t.c.FErrorCode, 0);
    BlobCursor r(s, "Belege");
    r.Open();
    ASSERT_TRUE(r.Find(1));
    // No explicit close came before the post, so this shows that clearing the streams handed the
    // written memo on.
    EXPECT_EQ(r.Get(kNotiz), memo);
    EXPECT_EQ(r.Get(kInhalt), v);

    // A table closed with open streams lets them go.
    TDIZStream* left = r.c.InternalCreateBlobStream(false, false, kInhalt, bomRead, true);
    ASSERT_NE(left, nullptr);
    // The cursor closes the stream itself, so the pointer left must not be used after this.
    r.c.CloseTable();
    EXPECT_TRUE(r.c.BLOBStreams().empty());
    EXPECT_EQ(LiveCacheEntries(t), 0);
}

// --- cancel ------------------------------------------------------------------------

TEST_F(BlobStreamTest, ACancelledEditOrInsertLeavesTheStoredValues)
{
    TDIZLocalSession& s = NewBelege(true);
    const Bytes v = blob_test::Value(150000, 9), w = blob_test::Value(90000, 10);
    BlobCursor t(s, "Belege");
    t.Open();
    ASSERT_EQ(t.Insert(1, {{kInhalt, v}}), 0);
    ASSERT_TRUE(t.Find(1));

    // Written and closed, written and left open: both dropped by cancel.
    ASSERT_EQ(t.Edit(
                  [&] {
                      // Put closes its stream, so this value waits in the buffer, while the one
                      // written below is still in an open stream. Cancel has to deal with both.
                      t.Put(kInhalt, w, false, true);
                      TDIZStream* open = t.c.InternalCreateBlobStream(false, true, kNotiz, bomWrite, false);
                      WriteStreamBuffer(w.data(), int64_t(w.size()), *open, 1);
                  },
                  false),
              0);
    // Checked before the values are read again: the cancel alone must have closed the open stream
    // and emptied the cache.
    EXPECT_TRUE(t.c.BLOBStreams().empty());
    EXPECT_EQ(LiveCacheEntries(t), 0);
    EXPECT_EQ(t.Get(kInhalt), v);
    EXPECT_TRUE(t.IsNull(kNotiz));

    // Another edit after the cancel posts as usual.
    ASSERT_EQ(t.Edit([&] { t.Put(kNotiz, w, false, true); }), 0);
    EXPECT_EQ(t.Get(kNotiz), w);
    EXPECT_EQ(t.Get(kInhalt), v);

    // An insert cancelled after its BLOB was written leaves no record and
    // nothing cached.
    t.c.InternalInsert();
    t.c.InternalInitRecord(t.buffer, true);
    t.SetInt(kNr, 2);
    t.Put(kInhalt, w, true, false);
    t.c.InternalCancel(true);
    EXPECT_EQ(LiveCacheEntries(t), 0);
    // Record 1 alone is counted; the cancelled insert added none.
    EXPECT_EQ(t.c.GetRecordCount(), 1);
}

// --- a post that fails ------------------------------------------------------------------

TEST_F(BlobStreamTest, APostThatFailsKeepsTheWrittenValuesForTheNextTry)
{
    // Lets the post fail at one step after another and checks that the table keeps the old values
    // while the edit keeps the new ones.
    TDIZLocalSession& s = NewBelege(false);
    const Bytes old = blob_test::Value(30000, 100), fresh = blob_test::Value(200000, 101),
                memo = blob_test::Value(500, 102);
    BlobCursor t(s, "Belege");
    t.Open();
    ASSERT_EQ(t.Insert(1, {{kInhalt, old}}), 0);
    ASSERT_TRUE(t.Find(1));
    TDIZDiskTableData* table = t.c.DiskTableData();
    // Each step of the change fails once: the record, its indexes, the
    // table's state.
    for (int failingStep : {1, 2, 3}) {
        SCOPED_TRACE(failingStep);
        t.BeginEdit();
        t.Put(kInhalt, fresh, false, true);
        t.Put(kNotiz, memo, false, true);
        // Called by the table at each step of a change; raising from it stands for a failure at
        // that step. It refers to the loop variable, so it is removed before the round ends.
        table->SetChangeStepHook([&](int step) {
            if (step == failingStep)
                RaiseDIZ(99999, "disk full");
        });
        // The error has to come out of the post unchanged, not replaced by one from the clean-up.
        EXPECT_EQ(ExpectDIZ([&] { t.c.InternalPost(false); }), 99999);
        table->SetChangeStepHook({});
        // The stored record is untouched, and the edit's values are still
        // there for the next post.
        {
            // A separate cursor sees the stored record and not the edit still open in t. Its scope
            // ends before the edit goes on.
            BlobCursor r(s, "Belege");
            r.Open();
            ASSERT_TRUE(r.Find(1));
            EXPECT_EQ(r.Get(kInhalt), old);
            EXPECT_TRUE(r.IsNull(kNotiz));
        }
        // After steps 1 and 2 the edit is given up, so the next round again starts from the old
        // value. After step 3 it is posted once more.
        if (failingStep < 3) {
            t.c.InternalCancel(false);
            // Reads the stored record into the buffer again in place of the cancelled edit.
            t.c.GetRecordBuffer(TDIZGetRecordMode::grmCurrent);
            EXPECT_EQ(LiveCacheEntries(t), 0);
            continue;
        }
        // No value is written again before this post: it can succeed only with the pending values
        // put back by the failed one.
        t.c.InternalPost(false);
        ASSERT_EQ(t.c.FErrorCode, 0);
    }
    BlobCursor r(s, "Belege");
    r.Open();
    ASSERT_TRUE(r.Find(1));
    // Compares with the new value, which shows that the repeated post stored the bytes and not
    // just a reference to them.
    EXPECT_EQ(r.Get(kInhalt), fresh);
    EXPECT_EQ(r.Get(kNotiz), memo);
    EXPECT_EQ(LiveCacheEntries(t), 0);
}

// --- truncating and rewriting ---------------------------------------------------------

TEST_F(BlobStreamTest, ValuesAreCutAndWrittenOnInEveryCompression)
{
    // Plain and encrypted: the work data of the larger value lives in a
    // temporary file, plain or encrypted, that is cut too.
    for (bool encryptedFile : {false, true}) {
        SCOPED_TRACE(encryptedFile ? "encrypted" : "plain");
        sessions.clear();
        FreeDatabaseDataList();
        CreateDatabaseDataList();
        std::filesystem::remove(path);
        CreateDatabase(encryptedFile);
        TDIZLocalSession& s = Connect(false);
        struct Form {
            const char* table;
            TDIZCompressionAlgorithm algorithm;
        };
        const Form forms[] = {{"Roh", acaNone}, {"Zlib", acaZLIB}, {"Bzip", acaBZIP}};
        // Uncompressed, 1,300,000 bytes pass the 1,048,576 a work stream keeps in memory and
        // 300,000 do not, so cutting is tried on both kinds of storage.
        const Bytes original = blob_test::Value(encryptedFile ? 1300000 : 300000, 11),
                    more = blob_test::Value(50001, 12);
        for (const Form& f : forms) {
            SCOPED_TRACE(f.table);
            // A table of its own for each algorithm, all with blocks of 65536 bytes, so the same
            // cuts fall at the same places.
            CreateBelege(s, f.algorithm, 5, 65536, f.table);
            BlobCursor t(s, f.table);
            t.Open();
            ASSERT_EQ(t.Insert(1, {{kInhalt, original}}), 0);
            ASSERT_TRUE(t.Find(1));
            // Follows the stored value through the cuts. From 300,000 bytes: cut at 100,000 and
            // written on gives 150,001, cut at 131,072 gives 181,073, and cut at 0 leaves the
            // 50,001 new ones. 100,000 lies in the second block, 131,072 is exactly two blocks.
            Bytes model = original;
            // Cut inside a block, then on a block boundary, each time written on.
            for (int64_t cut : {int64_t(100000), int64_t(131072), int64_t(0)}) {
                SCOPED_TRACE(cut);
                ASSERT_EQ(t.Edit([&] {
                    TDIZStream* st = t.c.InternalCreateBlobStream(false, true, kInhalt, bomReadWrite, false);
                    st->SetSize(cut);
                    EXPECT_EQ(st->Size(), cut);
                    // The new bytes belong behind the cut, so the position is set to the new end
                    // and not taken for granted.
                    st->Seek(0, rtl::soEnd);
                    WriteStreamBuffer(more.data(), int64_t(more.size()), *st, 1);
                    t.c.InternalCloseBLOB(kInhalt);
                }),
                          0);
                model.resize(size_t(cut));
                model.insert(model.end(), more.begin(), more.end());
                EXPECT_EQ(t.Get(kInhalt), model);
            }
            // Nothing of the cut-off bytes is kept with the value.
            TDIZPartialTemporaryBLOBDescriptor d = Stored(t, kInhalt);
            // The last cut was at 0, so the value now consists of the appended bytes alone.
            EXPECT_EQ(+d.UncompressedSize, int64_t(more.size()));
            if (f.algorithm == acaNone)
                EXPECT_EQ(+d.CompressedSize, int64_t(more.size()));
            else
                EXPECT_LT(+d.CompressedSize, int64_t(more.size()) + 2 * 20);

            // A compressed value is only appended to: a write inside it is
            // refused and the value stays; an uncompressed one is overwritten.
            const Bytes patch = blob_test::Value(1000, 13);
            // Set inside the edit and tested after it. It is 0 when the write raised nothing.
            int code = 0;
            ASSERT_EQ(t.Edit([&] {
                TDIZStream* st = t.c.InternalCreateBlobStream(false, true, kInhalt, bomReadWrite, false);
                // Position 10 lies inside the first block, so the 1000 bytes would replace
                // existing ones and not extend the value.
                st->Seek(10, rtl::soBeginning);
                code = ExpectDIZ([&] { st->Write(patch.data(), int64_t(patch.size())); });
                t.c.InternalCloseBLOB(kInhalt);
            }),
                      0);
            if (f.algorithm == acaNone) {
                EXPECT_EQ(code, 0);
                // The patch covers bytes 10 to 1009 and the length stays the same.
                std::copy(patch.begin(), patch.end(), model.begin() + 10);
            } else {
                // The refused write does not mark the stream modified, so closing it hands nothing
                // on and the post keeps the value.
                EXPECT_EQ(code, 10153);
            }
            EXPECT_EQ(t.Get(kInhalt), model);
        }
    }
}

// --- memo text --------------------------------------------------------------------------

TEST_F(BlobStreamTest, MemoTextKeepsItsUtf8BytesWhereverThePiecesEnd)
{
    TDIZLocalSession& s = NewBelege(false);
    std::string text;
    // The length counts bytes, not characters, so the umlauts, dashes and signs count for two or
    // three each.
    for (int i = 0; text.size() < 200000; ++i)
        text += "Grüße aus Köln – Straße " + std::to_string(i) + ", Fußnote „Maß“ ✓ €\n";
    const Bytes memo(text.begin(), text.end());
    BlobCursor t(s, "Belege");
    t.Open();
    t.c.InternalInsert();
    t.c.InternalInitRecord(t.buffer, true);
    t.SetInt(kNr, 1);
    // Pieces of 1, 7, 4093, ... bytes end inside multi-byte characters.
    t.Put(kNotiz, memo, true, false, bomWrite, blob_test::OddChunks(memo.size()));
    t.c.InternalPost(true);
    ASSERT_EQ(t.c.FErrorCode, 0);
    ASSERT_TRUE(t.Find(1));
    const Bytes back = t.Get(kNotiz);
    // Compared as text after a round trip in bytes: a piece boundary that changed part of a
    // character would show here.
    EXPECT_EQ(std::string(back.begin(), back.end()), text);
}

// --- the BLOB store follows the records ---------------------------------------------------

TEST_F(BlobStreamTest, ReplacedAndDeletedValuesGiveTheirPagesBack)
{
    CreateDatabase(false);
    TDIZLocalSession& s = Connect(false);
    // Without compression a value of 400,000 bytes needs at least that much of the file, so the
    // file size tells whether pages are used again.
    CreateBelege(s, acaNone, 0, 65536);
    BlobCursor t(s, "Belege");
    t.Open();
    ASSERT_EQ(t.Insert(1, {{kInhalt, blob_test::Value(400000, 20)}, {kNotiz, blob_test::Value(300, 21)}}), 0);
    ASSERT_TRUE(t.Find(1));
    auto fileSize = [&] { return std::filesystem::file_size(path); };
    std::vector<uintmax_t> sizes;
    for (uint32_t round = 0; round < 6; ++round) {
        // Seeds and lengths change with the round, so a value left from the round before would not
        // compare equal.
        const Bytes big = blob_test::Value(400000, 30 + round), small = blob_test::Value(300 + round, 40 + round);
        ASSERT_EQ(t.Edit([&] {
            t.Put(kInhalt, big, false, true);
            t.Put(kNotiz, small, false, true);
        }),
                  0);
        EXPECT_EQ(t.Get(kInhalt), big);
        EXPECT_EQ(t.Get(kNotiz), small);
        sizes.push_back(fileSize());
    }
    // The old value's pages are given back once the new one is stored: the
    // file holds at most the two of them (it would hold six without).
    const uintmax_t bound = 2 * 400000 + 200000;
    // The bound is 1,000,000 bytes: two large values, the old one and the new one side by side,
    // plus 200,000 for the rest.
    for (uintmax_t z : sizes)
        EXPECT_LT(z, bound);
    // A deleted record's value goes with it.
    t.c.InternalDelete();
    ASSERT_EQ(t.c.FErrorCode, 0);
    for (int32_t key = 2; key < 5; ++key) {
        // Each round stores and deletes a large value, so without reuse the file would pass the
        // bound.
        ASSERT_TRUE(t.Insert(key, {{kInhalt, blob_test::Value(400000, 50)}, {kNotiz, blob_test::Value(305, 51)}}) == 0);
        ASSERT_TRUE(t.Find(key));
        t.c.InternalDelete();
        ASSERT_EQ(t.c.FErrorCode, 0);
        EXPECT_LT(fileSize(), bound);
    }
    EXPECT_EQ(LiveCacheEntries(t), 0);
    // Emptying the table gives every value's pages back.
    auto fillThree = [&] {
        // The seed is the key, so each record can be checked against a value of its own. The
        // lambda returns nothing, as ASSERT requires.
        for (int32_t key = 10; key < 13; ++key)
            ASSERT_EQ(t.Insert(key, {{kInhalt, blob_test::Value(400000, uint32_t(key))}}), 0);
    };
    fillThree();
    // Taken with three values stored, before the table is emptied and filled again.
    const uintmax_t filled = fileSize();
    t.c.EmptyTable();
    EXPECT_EQ(t.c.GetRecordCount(), 0);
    fillThree();
    // The second filling may add less than a single value, so it has to take the pages that were
    // given back.
    EXPECT_LT(fileSize(), filled + 400000);  // not another 1.2 MB
    // Reading one value back shows that the reused pages hold the new data.
    ASSERT_TRUE(t.Find(11));
    EXPECT_EQ(t.Get(kInhalt), blob_test::Value(400000, 11));
}

// --- copies between cursors -------------------------------------------------------------------

TEST_F(BlobStreamTest, CopiesMoveTheKeptBlocksOrRecompressForOtherSettings)
{
    CreateDatabase(false);
    TDIZLocalSession& s = Connect(false);
    // Gleich has the settings of Quelle, so kept blocks fit it as they are. Anders differs in
    // algorithm, mode and block size and needs the value packed anew.
    CreateBelege(s, acaZLIB, 6, 65536, "Quelle");
    CreateBelege(s, acaZLIB, 6, 65536, "Gleich");
    CreateBelege(s, acaBZIP, 3, 100000, "Anders");
    const Bytes v = blob_test::Value(250000, 60);
    BlobCursor src(s, "Quelle");
    src.Open();
    ASSERT_EQ(src.Insert(1, {{kInhalt, v}}), 0);
    ASSERT_TRUE(src.Find(1));
    Bytes srcBytes;
    // Kept for both rounds as the measure of what the destination holds.
    const TDIZPartialTemporaryBLOBDescriptor srcStored = Stored(src, kInhalt, &srcBytes);

    for (const char* table : {"Gleich", "Anders"}) {
        SCOPED_TRACE(table);
        BlobCursor dst(s, table);
        dst.Open();
        dst.c.InternalInsert();
        dst.c.InternalInitRecord(dst.buffer, true);
        // The arguments are the source field, the null flag, the destination field and the
        // destination cursor.
        src.c.CopyFieldValue(kNr, false, kNr, dst.c);
        src.c.CopyFieldValue(kInhalt, false, kInhalt, dst.c);
        src.c.CopyFieldValue(kNotiz, true, kNotiz, dst.c);  // a null value stays null
        dst.c.InternalPost(true);
        ASSERT_EQ(dst.c.FErrorCode, 0);
        ASSERT_TRUE(dst.Find(1));
        // Whichever way the copy took, the unpacked value has to be the same.
        EXPECT_EQ(dst.Get(kInhalt), v);
        EXPECT_TRUE(dst.IsNull(kNotiz));
        Bytes dstBytes;
        const TDIZPartialTemporaryBLOBDescriptor d = Stored(dst, kInhalt, &dstBytes);
        if (std::string(table) == "Gleich") {
            // The same blocks, CRCs and all.
            EXPECT_EQ(+d.NumBlocks, +srcStored.NumBlocks);
            // Equal bytes in the kept form show that the blocks were taken over as they were.
            EXPECT_EQ(dstBytes, srcBytes);
        } else {
            // 250,000 bytes fill two blocks of 100,000 and half a third; blocks of 65536 would
            // have made 4.
            EXPECT_EQ(+d.NumBlocks, 3);  // the destination's block size
            EXPECT_NE(dstBytes, srcBytes);
        }
        EXPECT_EQ(LiveCacheEntries(dst), 0);
    }
    // Reading the source for a copy puts stored bytes into its cache, and these must be gone as
    // well.
    EXPECT_EQ(LiveCacheEntries(src), 0);
}

// --- other processes --------------------------------------------------------------------------

TEST_F(BlobStreamTest, AReaderGetsTheValueAsCommittedNotAsItFirstReadTheRecord)
{
    TDIZLocalSession& s = NewBelege(true);
    const Bytes v = blob_test::Value(120000, 70);
    BlobCursor t(s, "Belege");
    t.Open();
    ASSERT_EQ(t.Insert(1, {{kInhalt, v}}), 0);
    ASSERT_TRUE(t.Find(1));  // the record is read here

    BlobProcess writer;
    ASSERT_EQ(writer.Cmd("connect " + path + " 1"), "ok");
    ASSERT_EQ(writer.Cmd("rewrite Belege 1 1 90000 71"), "writing");
    // The second answer arrives when the rewrite is done, so the read below cannot come too early.
    ASSERT_EQ(writer.Answer(), "0");
    // The stored value this cursor's buffer named is gone; the stream
    // shows the new one.
    EXPECT_EQ(t.Get(kInhalt), blob_test::Value(90000, 71));
    // A second open must give the same value, with the buffer as the first one left it.
    EXPECT_EQ(t.Get(kInhalt), blob_test::Value(90000, 71));
}

// A writer's lock held for good must end in an error, since an empty stream could be taken for an
// empty value.
TEST_F(BlobStreamTest, AValueThatCannotBeReadNowRaisesInsteadOfLookingEmpty)
{
    TDIZLocalSession& s = NewBelege(true);
    const Bytes v = blob_test::Value(5000, 75);
    BlobCursor t(s, "Belege");
    t.Open();
    ASSERT_EQ(t.Insert(1, {{kInhalt, v}}), 0);
    ASSERT_TRUE(t.Find(1));
    // Another connection (a database object of its own) writes the table.
    sessions.push_back(std::make_unique<TDIZLocalSession>());
    Configure(*sessions.back(), true);
    // A name of its own keeps this session apart from the first one in the same process.
    sessions.back()->FSessionName = "zweite";
    sessions.back()->SetConnected(true);
    BlobCursor writer(*sessions.back(), "Belege");
    writer.Open();
    ASSERT_TRUE(writer.c.LockTable(TDIZLockType::ltRW, 1, 0, true));
    // The waits object is shared by the sessions, so the count before the attempt is subtracted
    // below.
    const uint64_t slept = waits.SleptMs;
    EXPECT_EQ(ExpectDIZ([&] { t.c.InternalCreateBlobStream(false, false, kInhalt, bomRead, true); }), 20218);
    // Between 2,250 tries lie 2,249 waits of 20 ms, 44,980 ms in all. The clock counts them, so
    // the test does not have to sit them out.
    EXPECT_GE(waits.SleptMs - slept, uint64_t(2249) * 20);  // 2,250 tries, on the injected clock
    // The open that failed must not leave a stream behind in the list.
    EXPECT_TRUE(t.c.BLOBStreams().empty());
    ASSERT_TRUE(writer.c.UnlockTable(TDIZLockType::ltRW, false));
    // The same cursor reads the value once the lock is gone, so the error did no lasting harm.
    EXPECT_EQ(t.Get(kInhalt), v);
}

TEST_F(BlobStreamTest, AProcessKilledWhileWritingAValueLeavesTheOldOneOrTheNewOneWhole)
{
    CreateDatabase(false);
    // Large enough that writing takes a while, which spreads the kills over different stages of
    // the work.
    const size_t size = 6 * 1024 * 1024;
    const Bytes old = blob_test::Value(size, 80);
    {
        TDIZLocalSession& s = Connect(true);
        // Uncompressed, so the full size has to be written to the file.
        CreateBelege(s, acaNone, 0, 65536);
        BlobCursor t(s, "Belege");
        t.Open();
        ASSERT_EQ(t.Insert(1, {{kInhalt, old}}), 0);
    }
    sessions.clear();
    FreeDatabaseDataList();
    CreateDatabaseDataList();
    // The checksums accepted as the value before the round, at first that of the original.
    std::set<uint32_t> known = {blob_test::Crc(old)};
    int oldSeen = 0, newSeen = 0;
    for (int round = 0; round < 6; ++round) {
        // A different seed in each round gives each new value its own checksum, so the rounds can
        // be told apart.
        const uint32_t seed = 81 + uint32_t(round);
        const uint32_t crcNew = blob_test::Crc(blob_test::Value(size, seed));
        {
            BlobProcess writer;
            ASSERT_EQ(writer.Cmd("connect " + path + " 1"), "ok");
            // Answered when the rewrite begins, so the delay that follows runs while it is going
            // on.
            ASSERT_EQ(writer.Cmd("rewrite Belege 1 1 " + std::to_string(size) + " " + std::to_string(seed)), "writing");
            // Killed while it writes the value, posts or commits it.
            ::usleep(useconds_t(round * 25000));
            // The delay grows from 0 to 125 ms in steps of 25, so the kill falls later in each
            // round.
            writer.Kill();
        }
        BlobProcess reader;
        ASSERT_EQ(reader.Cmd("connect " + path + " 1"), "ok");
        const std::string got = reader.Cmd("read Belege 1 1");
        const std::string crc = got.substr(got.find(' ') + 1);
        // Old and new value have the same size, so this shows a shortened value, while a mixture
        // of both is caught by the checksum below.
        ASSERT_EQ(got.substr(0, got.find(' ')), std::to_string(size)) << got;
        ASSERT_TRUE(known.count(uint32_t(std::stoul(crc))) || crc == std::to_string(crcNew)) << "round " << round;
        if (crc == std::to_string(crcNew)) {
            ++newSeen;
            // Once the new value has been seen, it alone counts as the old one: an earlier value
            // coming back in a later round would be an error.
            known = {crcNew};
        } else {
            ++oldSeen;
        }
    }
    EXPECT_GT(oldSeen, 0);  // at least the first kill came before the post
    // The file goes on: an unkilled writer stores its value.
    BlobProcess writer;
    ASSERT_EQ(writer.Cmd("connect " + path + " 1"), "ok");
    ASSERT_EQ(writer.Cmd("rewrite Belege 1 1 1000 99"), "writing");
    ASSERT_EQ(writer.Answer(), "0");
    EXPECT_EQ(writer.Cmd("read Belege 1 1"), "1000 " + std::to_string(blob_test::Crc(blob_test::Value(1000, 99))));
    (void)newSeen;
}

// --- tables of every engine --------------------------------------------------------------------

enum class Engine { Disk, Memory, Temp };

// Runs one test against the disk, memory and temporary engines, whose tables BlobTableOf serves
// through different adapters.
class BlobsOfEveryEngine : public BlobStreamTest, public ::testing::WithParamInterface<Engine> {
protected:
    TDIZLocalSession& ConnectTo(Engine e)
    {
        if (e == Engine::Disk) {
            CreateDatabase(false);
            return Connect(false);
        }
        sessions.push_back(std::make_unique<TDIZLocalSession>());
        TDIZLocalSession& s = *sessions.back();
        // These engines are chosen by a reserved database name, so there is no file to create and
        // nothing to configure.
        s.FDatabaseName = e == Engine::Memory ? kMemoryDatabaseName : kTemporaryDatabaseName;
        s.SetConnected(true);
        return s;
    }
};

// Takes the same cursor calls through insert, cancel, reading, copying and editing on each engine.
TEST_P(BlobsOfEveryEngine, ValuesAreWrittenReadKeptAndCancelledThroughTheSameCursorCalls)
{
    const Engine kind = GetParam();
    TDIZLocalSession& s = ConnectTo(kind);
    CreateBelege(s, acaZLIB, 1, 65536);
    // 1,500,000 bytes are more than a work stream holds in memory, while the memo is small enough
    // for one block.
    const Bytes big = blob_test::Value(1500000, 90), memo = blob_test::Value(777, 91);
    BlobCursor t(s, "Belege");
    t.Open();
    t.c.InternalInsert();
    t.c.InternalInitRecord(t.buffer, true);
    t.SetInt(kNr, 1);
    t.Put(kInhalt, big, true, false, bomWrite, blob_test::OddChunks(big.size()));
    t.Put(kNotiz, memo, true, false);
    // Opened but neither written nor closed, so the post has to close it without making a value of
    // it.
    TDIZStream* untouched = t.c.InternalCreateBlobStream(true, false, kBild, bomWrite, false);
    ASSERT_NE(untouched, nullptr);
    t.c.InternalPost(true);  // closes the untouched stream: Bild stays null
    ASSERT_EQ(t.c.FErrorCode, 0);
    // A record without values, used below to read a null BLOB field.
    ASSERT_EQ(t.Insert(2, {}), 0);
    // An insert cancelled after writing its value.
    t.c.InternalInsert();
    t.c.InternalInitRecord(t.buffer, true);
    t.SetInt(kNr, 3);
    t.Put(kInhalt, memo, true, false);
    t.c.InternalCancel(true);
    // The cancelled third insert must not count.
    EXPECT_EQ(t.c.GetRecordCount(), 2);

    BlobCursor r(s, "Belege");
    r.Open();
    ASSERT_TRUE(r.Find(1));
    EXPECT_EQ(r.Get(kInhalt), big);
    EXPECT_EQ(r.Get(kNotiz), memo);
    EXPECT_TRUE(r.IsNull(kBild));
    TDIZStream* st = r.c.InternalCreateBlobStream(false, false, kInhalt, bomRead, true);
    std::mt19937 rng(5);
    for (int i = 0; i < 40; ++i) {
        // The length is capped at what is left of the value, so every read can be expected to
        // return all n bytes.
        const size_t at = rng() % big.size(), n = std::min<size_t>(1 + rng() % 70000, big.size() - at);
        Bytes got(n);
        st->Seek(int64_t(at), rtl::soBeginning);
        ASSERT_EQ(st->Read(got.data(), int64_t(n)), int64_t(n));
        ASSERT_TRUE(std::equal(got.begin(), got.end(), big.begin() + std::ptrdiff_t(at)));
    }
    r.c.InternalCloseBLOB(kInhalt);
    ASSERT_TRUE(r.Find(2));
    EXPECT_TRUE(r.IsNull(kInhalt));
    EXPECT_EQ(r.Get(kInhalt), Bytes {});

    // Copied into a table of "MEMORY" without recompressing.
    TDIZLocalSession mem;
    mem.FDatabaseName = kMemoryDatabaseName;
    mem.SetConnected(true);
    // The number of the engine goes into the name, giving Kopie0, Kopie1 and Kopie2, so the runs
    // do not meet in one table.
    CreateBelege(mem, acaZLIB, 1, 65536, "Kopie" + std::to_string(int(kind)));
    {
        // The inner block closes this cursor before the session it works on is destroyed.
        BlobCursor copy(mem, "Kopie" + std::to_string(int(kind)));
        copy.Open();
        // The copies below take their values from the current record of r, so it has to stand on
        // record 1 first.
        ASSERT_TRUE(r.Find(1));
        copy.c.InternalInsert();
        copy.c.InternalInitRecord(copy.buffer, true);
        r.c.CopyFieldValue(kNr, false, kNr, copy.c);
        r.c.CopyFieldValue(kInhalt, false, kInhalt, copy.c);
        r.c.CopyFieldValue(kNotiz, false, kNotiz, copy.c);
        copy.c.InternalPost(true);
        ASSERT_EQ(copy.c.FErrorCode, 0);
        ASSERT_TRUE(copy.Find(1));
        EXPECT_EQ(copy.Get(kInhalt), big);
        EXPECT_EQ(copy.Get(kNotiz), memo);
    }

    if (kind == Engine::Temp)
        return;  // records of temporary tables are never changed
    ASSERT_TRUE(t.Find(1));
    // Written, then cancelled: the stored value stays.
    ASSERT_EQ(t.Edit([&] { t.Put(kInhalt, memo, false, true); }, false), 0);
    EXPECT_EQ(t.Get(kInhalt), big);
    // Opened for writing and left: the value stays.
    ASSERT_EQ(t.Edit([&] {
        // Opened empty but never written: closing it must not replace the stored value by an empty
        // one.
        t.c.InternalCreateBlobStream(false, true, kInhalt, bomWrite, false);
        t.c.InternalCloseBLOB(kInhalt);
    }),
              0);
    EXPECT_EQ(t.Get(kInhalt), big);
    // Cut and written on.
    ASSERT_EQ(t.Edit([&] {
        TDIZStream* w = t.c.InternalCreateBlobStream(false, true, kInhalt, bomReadWrite, false);
        // 70,000 lies 4,464 bytes into the second block, so a packed block has to be cut in the
        // middle.
        w->SetSize(70000);
        w->Seek(0, rtl::soEnd);
        WriteStreamBuffer(memo.data(), int64_t(memo.size()), *w, 1);
        t.c.InternalCloseBLOB(kInhalt);
    }),
              0);
    // 70,000 old bytes and 777 new ones, 70,777 in all.
    Bytes expected(big.begin(), big.begin() + 70000);
    expected.insert(expected.end(), memo.begin(), memo.end());
    // The record is looked up again, because the buffer of r was filled before the edit.
    ASSERT_TRUE(r.Find(1));
    EXPECT_EQ(r.Get(kInhalt), expected);
    // Emptied.
    ASSERT_EQ(t.Edit([&] {
        TDIZStream* w = t.c.InternalCreateBlobStream(false, true, kNotiz, bomReadWrite, false);
        // Cutting a value to nothing makes the field null at the post, where an untouched stream
        // would have kept the memo.
        w->SetSize(0);
        t.c.InternalCloseBLOB(kNotiz);
    }),
              0);
    ASSERT_TRUE(r.Find(1));
    EXPECT_TRUE(r.IsNull(kNotiz));
    EXPECT_EQ(r.Get(kNotiz), Bytes {});
}

INSTANTIATE_TEST_SUITE_P(Engines, BlobsOfEveryEngine, ::testing::Values(Engine::Disk, Engine::Memory, Engine::Temp),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             // Spells out the engine in the test's name; without this the runs
                             // would be told apart by number.
                             return std::string(info.param == Engine::Disk     ? "Disk"
                                                : info.param == Engine::Memory ? "Memory"
                                                                               : "Temp");
                         });

}  // namespace
