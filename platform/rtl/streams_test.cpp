/*
 * Checks stream behaviour from the caller's side. One script of reads, writes, seeks and resizes
 * runs against memory, string and file streams alike, and further tests cover copying, loading and
 * saving, string access, open modes and sharing. Files live in a temporary directory that each
 * test using them makes for itself. Stream contents are read back through Content, while ReadAll
 * and WriteAll use standard file streams, so what a file stream leaves on disk is checked without
 * the classes under test.
 */
#include "platform/rtl/streams.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace rtl;

// Owns a fresh directory and deletes it with everything inside on destruction. Declare it before
// the streams that use it: locals are destroyed in reverse order, so the streams close before
// their files are removed.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::path(::testing::TempDir()) / "streams_XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, so it needs a writable string
        // and not a literal.
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }

private:
    std::string path_;
};

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as "".
std::string ReadAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& file, const std::string& data)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(file, std::ios::binary) << data;
}

// Reads the whole stream through ReadBuffer, which raises on a short read, and then puts the
// position back, so a check in the middle of a script does not disturb the next step.
std::string Content(TStream& s)
{
    int64_t pos = s.Position();
    s.SetPosition(0);
    std::string data(static_cast<size_t>(s.Size()), '\0');
    s.ReadBuffer(data.data(), s.Size());
    s.SetPosition(pos);
    return data;
}

// The same contract holds for every concrete stream.
struct StreamKind {
    const char* name;
    std::function<std::unique_ptr<TStream>(const TempDir&)> make;
};

// Each factory returns an empty stream, which the script relies on. Only the file stream needs the
// directory.
const StreamKind kKinds[] = {
    {"memory", [](const TempDir&) { return std::make_unique<TMemoryStream>(); }},
    {"string", [](const TempDir&) { return std::make_unique<TStringStream>(); }},
    {"file", [](const TempDir& d) { return std::make_unique<TFileStream>(d.File("contract.bin"), fmCreate); }},
};

TEST(Streams, ReadWriteSeekContractOfEveryStream)
{
    // The steps form one continuous script per stream: each starts from the size and position the
    // previous one left, so moving a step changes the expected numbers after it.
    for (const StreamKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        auto s = kind.make(dir);
        EXPECT_EQ(s->Size(), 0);
        EXPECT_EQ(s->Write("hello", 5), 5);
        EXPECT_EQ(s->Position(), 5);

        // Seek table: origin, offset -> resulting position (or -1, unchanged).
        struct {
            int64_t offset;
            TSeekOrigin origin;
            int64_t result;
            int64_t position;
        } seeks[] = {
            {1, soFromBeginning, 1, 1},    {2, soFromCurrent, 3, 3}, {-1, soFromEnd, 4, 4},
            {-5, soFromCurrent, -1, 4},    {-6, soFromEnd, -1, 4},   {0, soFromEnd, 5, 5},
            {10, soFromBeginning, 10, 10},
        };
        // The rows build on each other. From 1, two forward gives 3; one before the end of 5 bytes
        // gives 4; five back from there would be -1, so the seek is refused and the position stays
        // 4. The last row leaves the position at 10, beyond the end, for the checks that follow.
        for (const auto& k : seeks) {
            EXPECT_EQ(s->Seek(k.offset, k.origin), k.result) << k.offset << "/" << k.origin;
            EXPECT_EQ(s->Position(), k.position);
        }

        // Reading past the end gives nothing; writing there fills the gap with zeros.
        char buf[8];
        EXPECT_EQ(s->Read(buf, sizeof buf), 0);
        EXPECT_EQ(s->Size(), 5);
        // The position is still 10, so bytes 5 to 9 become zeros, "!" lands at 10 and the size
        // becomes 11.
        s->WriteBuffer("!", 1);
        EXPECT_EQ(s->Size(), 11);
        // The explicit length is needed because the literal holds zero bytes, at which a plain
        // conversion would stop.
        EXPECT_EQ(Content(*s), std::string("hello\0\0\0\0\0!", 11));

        // A read that runs past the end is short; ReadBuffer refuses it.
        s->SetPosition(8);
        // From position 8 of 11 only three bytes are left.
        EXPECT_EQ(s->Read(buf, sizeof buf), 3);
        s->SetPosition(8);
        EXPECT_THROW(s->ReadBuffer(buf, 4), EReadError);
        // A zero or negative count reads nothing and raises no error.
        EXPECT_EQ(s->Read(buf, 0), 0);
        EXPECT_EQ(s->Read(buf, -3), 0);

        // Shrinking moves a position beyond the new end to the end; growing keeps it.
        s->SetPosition(9);
        s->SetSize(4);
        EXPECT_EQ(s->Position(), 4);
        EXPECT_EQ(Content(*s), "hell");
        s->SetPosition(1);
        s->SetSize(6);
        EXPECT_EQ(s->Position(), 1);
        EXPECT_EQ(Content(*s), std::string("hell\0\0", 6));
        EXPECT_ANY_THROW(s->SetSize(-1));
        EXPECT_EQ(s->Size(), 6);

        // Position arithmetic never wraps.
        s->Seek(std::numeric_limits<int64_t>::max(), soBeginning);
        // The position already stands at the largest int64_t value, so one more byte, by seeking
        // or by writing, has to raise instead of turning negative.
        EXPECT_THROW(s->Seek(1, soCurrent), EIntOverflow);
        EXPECT_THROW(s->Write("x", 1), EIntOverflow);
        EXPECT_EQ(s->Size(), 6);
    }
}

TEST(Streams, CopyFromCopiesAllFromTheStartOrCountFromThePosition)
{
    std::string big(200000, '\0');
    // The first term repeats every 256 bytes and the second shifts it: byte 0 is 0 and byte 256 is
    // 1. A copy that dropped or repeated a 256-byte block would therefore not compare equal.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    TStringStream source(big);

    TMemoryStream all;
    source.SetPosition(12345);
    // Count 0 means the whole source, so the position 12345 set before is ignored.
    EXPECT_EQ(all.CopyFrom(source, 0), 200000);
    EXPECT_EQ(Content(all), big);
    EXPECT_EQ(source.Position(), 200000);

    TMemoryStream part;
    part.WriteBuffer("<", 1);
    source.SetPosition(100);
    // With a count, copying starts at the source's position and writes at the target's, here
    // behind "<". The source ends at 100 + 150000 = 150100.
    EXPECT_EQ(part.CopyFrom(source, 150000), 150000);
    EXPECT_EQ(Content(part), "<" + big.substr(100, 150000));
    EXPECT_EQ(source.Position(), 150100);

    TMemoryStream tooMuch;
    source.SetPosition(199990);
    // Only ten bytes remain after 199990, so asking for eleven raises instead of copying fewer.
    EXPECT_THROW(tooMuch.CopyFrom(source, 11), EReadError);
    EXPECT_THROW(tooMuch.CopyFrom(source, -1), EStreamError);

    TStringStream empty;
    TMemoryStream fromEmpty;
    EXPECT_EQ(fromEmpty.CopyFrom(empty, 0), 0);
    EXPECT_EQ(fromEmpty.Size(), 0);
}

TEST(Streams, MemoryStreamFilesAndStreams)
{
    TempDir dir;
    WriteAll(dir.File("in.bin"), std::string("ab\0cd", 5));

    TMemoryStream m;
    // Longer than the five bytes loaded next, so anything left over from it would show in the
    // size.
    m.WriteBuffer("old content", 11);
    m.LoadFromFile(dir.File("in.bin"));
    EXPECT_EQ(m.Size(), 5);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 5), std::string("ab\0cd", 5));

    m.SetPosition(2);  // saving ignores the position
    m.SaveToFile(dir.File("out.bin"));
    EXPECT_EQ(ReadAll(dir.File("out.bin")), std::string("ab\0cd", 5));

    TStringStream source("0123456789");
    source.SetPosition(7);  // loading reads the whole source
    m.LoadFromStream(source);
    EXPECT_EQ(Content(m), "0123456789");

    TStringStream dest("xy");
    dest.SetPosition(1);
    // Saving writes at the target's position: the text replaces "y" and runs on beyond the old
    // end.
    m.SaveToStream(dest);
    EXPECT_EQ(dest.DataString(), "x0123456789");

    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_THROW(m.LoadFromFile(dir.File("missing.bin")), EFOpenError);
}

TEST(Streams, StringStreamOverwritesAndReadsStrings)
{
    TStringStream s("Hallo Welt");
    s.SetPosition(6);
    // Writing from position 6 replaces "Welt" and lengthens the string to 20 bytes.
    s.WriteString("Kunde und mehr");
    EXPECT_EQ(s.DataString(), "Hallo Kunde und mehr");
    s.SetPosition(0);
    s.WriteString("J");
    EXPECT_EQ(s.DataString(), "Jallo Kunde und mehr");  // not cut after the write
    s.SetPosition(6);
    EXPECT_EQ(s.ReadString(5), "Kunde");
    // Only nine bytes are left, so the result is shorter than asked; at the end it is "".
    EXPECT_EQ(s.ReadString(100), " und mehr");
    EXPECT_EQ(s.ReadString(1), "");
}

TEST(Streams, FileStreamOpenModesAndErrors)
{
    TempDir dir;
    const std::string file = dir.File("data.bin");
    WriteAll(file, "previous");

    {
        TFileStream s(file, fmOpenRead);
        EXPECT_EQ(s.Size(), 8);
        EXPECT_EQ(s.FileName(), file);
        // Close-on-exec keeps the descriptor from leaking into programs this process starts.
        EXPECT_NE(fcntl(s.Handle(), F_GETFD) & FD_CLOEXEC, 0);
        // Write reports the failure as 0 bytes, while WriteBuffer turns it into an exception
        // carrying the system's error text.
        EXPECT_EQ(s.Write("x", 1), 0);
        try {
            s.WriteBuffer("x", 1);
            ADD_FAILURE() << "write to a read-only stream succeeded";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Message(), "Stream write error (Bad file descriptor)");
        }
    }
    {
        TFileStream s(file, fmOpenReadWrite);
        // Opening for update keeps the content and starts at 0, so appending needs this seek.
        s.Seek(0, soFromEnd);
        s.WriteBuffer("+", 1);
    }
    EXPECT_EQ(ReadAll(file), "previous+");
    {
        TFileStream s(file, fmOpenWrite);
        s.WriteBuffer("P", 1);
        char c;
        EXPECT_EQ(s.Read(&c, 1), 0);
    }
    EXPECT_EQ(ReadAll(file), "Previous+");
    {
        TFileStream s(file, fmCreate);  // empties an existing file
        EXPECT_EQ(s.Size(), 0);
        s.WriteBuffer("new", 3);
    }
    EXPECT_EQ(ReadAll(file), "new");

    struct {
        std::string name;
        uint16_t mode;
        bool create;
        std::string message;
    } failures[] = {
        {dir.File("missing.bin"), fmOpenRead, false,
         "Cannot open file \"" + dir.File("missing.bin") + "\". No such file or directory"},
        {dir.File("no/such/dir.bin"), fmCreate, true,
         "Cannot create file \"" + dir.File("no/such/dir.bin") + "\". No such file or directory"},
        {dir.File(""), fmOpenRead, false, "Cannot open file \"" + dir.File("") + "\". Is a directory"},
        {file, 3, false, "Cannot open file \"" + file + "\". Invalid argument"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        try {
            TFileStream s(f.name, f.mode);
            ADD_FAILURE() << "opened";
        } catch (const EFCreateError& e) {
            // The exception type tells a failed create from a failed open, and the row says which
            // one is due.
            EXPECT_TRUE(f.create);
            EXPECT_EQ(e.Message(), f.message);
        } catch (const EFOpenError& e) {
            EXPECT_FALSE(f.create);
            EXPECT_EQ(e.Message(), f.message);
        }
    }
}

TEST(Streams, FileStreamShareFlagsExcludeConflictingOpens)
{
    TempDir dir;
    const std::string file = dir.File("shared.bin");
    WriteAll(file, "keep me");

    struct {
        uint16_t first, second;
        bool secondOpens;
    } cases[] = {
        {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyWrite, false},
        {fmOpenReadWrite | fmShareExclusive, fmCreate | fmShareExclusive, false},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareExclusive, false},
        {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareExclusive, true},
        {fmOpenRead | fmShareDenyRead, fmOpenRead | fmShareDenyWrite, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
        // Stays open until the end of the iteration, so the second open meets its share flags and
        // the next row starts with the file free. Both opens happen in this one process, so
        // conflicts must be detected per open stream.
        TFileStream first(file, c.first);
        if (c.secondOpens) {
            EXPECT_NO_THROW(TFileStream(file, c.second));
        } else {
            try {
                TFileStream second(file, c.second);
                ADD_FAILURE() << "second open succeeded";
            } catch (const EStreamError& e) {
                EXPECT_NE(e.Message().find("in use by another process"), std::string::npos) << e.Message();
            }
        }
    }
    // A refused create must not have emptied the file.
    EXPECT_EQ(ReadAll(file), "keep me");
}

}  // namespace
