#include "engine/storage/commit_journal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "engine/storage/file_format.h"

namespace engine {

namespace {

constexpr char kMagic[8] = {'O', 'S', 'T', 'J', 'R', 'N', 'L', 1};
constexpr uint32_t kRecordMarker = 0x4345524A;  // "JREC"
constexpr int kHeaderSize = 32;
constexpr int kRecordHeaderSize = 20;
// No single region the engine journals is larger than a page; anything
// bigger in a journal is damage.
constexpr uint32_t kMaxRecord = 1u << 20;

uint32_t RecordCRC(uint64_t nonce, int64_t offset, uint32_t length, const uint8_t* data)
{
    uint8_t head[20];
    PutU64(head, nonce);
    PutU64(head + 8, uint64_t(offset));
    PutU32(head + 16, length);
    uint32_t crc = CalculateCRC32(0, head, 20);
    return CalculateCRC32(crc, data, length);
}

}  // namespace

int TDIZCommitJournal::EnsureOpen()
{
    if (FFile.IsOpen())
        return 0;
    const bool existed = ::access(FPath.c_str(), F_OK) == 0;
    int rc = FFile.Open(FPath, rtl::LockedFile::Access::ReadWrite, rtl::LockedFile::Share::DenyNone,
                        rtl::LockedFile::Disposition::OpenAlways);
    if (rc == 0 && !existed) {
        // A new journal's name must survive a power loss as well as its
        // content: sync the folder once.
        const size_t slash = FPath.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : FPath.substr(0, slash);
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return rc;
}

int TDIZCommitJournal::Begin(int64_t originalSize, uint64_t nonce)
{
    int rc = EnsureOpen();
    if (rc != 0)
        return rc;
    uint8_t head[kHeaderSize] = {};
    std::memcpy(head, kMagic, 8);
    PutU64(head + 8, nonce);
    PutU64(head + 16, uint64_t(originalSize));
    PutU32(head + 24, CalculateCRC32(0, head, 24));
    rc = FFile.WriteAt(head, kHeaderSize, 0);
    if (rc != 0)
        return rc;
    FActive = true;
    FUnsynced = true;
    FNonce = nonce;
    FOriginalSize = originalSize;
    FEnd = kHeaderSize;
    FCovered.clear();
    return 0;
}

bool TDIZCommitJournal::Covers(int64_t offset, int64_t count) const
{
    auto it = FCovered.upper_bound(offset);
    if (it == FCovered.begin())
        return false;
    --it;
    return it->first <= offset && offset + count <= it->first + it->second;
}

int TDIZCommitJournal::Append(int64_t offset, const uint8_t* data, int64_t count)
{
    if (!FActive)
        return EINVAL;
    std::vector<uint8_t> rec(size_t(kRecordHeaderSize + count));
    PutU32(rec.data(), kRecordMarker);
    PutU32(rec.data() + 4, uint32_t(count));
    PutU64(rec.data() + 8, uint64_t(offset));
    PutU32(rec.data() + 16, RecordCRC(FNonce, offset, uint32_t(count), data));
    std::memcpy(rec.data() + kRecordHeaderSize, data, size_t(count));
    int rc = FFile.WriteAt(rec.data(), int64_t(rec.size()), FEnd);
    if (rc != 0)
        return rc;
    FEnd += int64_t(rec.size());
    FUnsynced = true;
    auto& c = FCovered[offset];
    c = std::max(c, count);
    return 0;
}

int TDIZCommitJournal::AppendAll(const std::vector<Image>& images)
{
    if (!FActive)
        return EINVAL;
    size_t total = 0;
    for (const Image& img : images)
        total += kRecordHeaderSize + img.Data.size();
    if (total == 0)
        return 0;
    std::vector<uint8_t> buf(total);
    uint8_t* p = buf.data();
    for (const Image& img : images) {
        const uint32_t length = uint32_t(img.Data.size());
        PutU32(p, kRecordMarker);
        PutU32(p + 4, length);
        PutU64(p + 8, uint64_t(img.Offset));
        PutU32(p + 16, RecordCRC(FNonce, img.Offset, length, img.Data.data()));
        std::memcpy(p + kRecordHeaderSize, img.Data.data(), length);
        p += kRecordHeaderSize + length;
    }
    int rc = FFile.WriteAt(buf.data(), int64_t(total), FEnd);
    if (rc != 0)
        return rc;
    FEnd += int64_t(total);
    FUnsynced = true;
    for (const Image& img : images) {
        auto& c = FCovered[img.Offset];
        c = std::max(c, int64_t(img.Data.size()));
    }
    return 0;
}

int TDIZCommitJournal::SyncIfNeeded()
{
    if (!FUnsynced)
        return 0;
    int rc = FFile.Sync(true);
    if (rc == 0)
        FUnsynced = false;
    return rc;
}

int TDIZCommitJournal::Invalidate(bool durable)
{
    FActive = false;
    FCovered.clear();
    if (!FFile.IsOpen())
        return 0;
    int rc = FFile.SetSize(0);
    if (rc == 0 && durable)
        rc = FFile.Sync(true);
    FUnsynced = false;
    return rc;
}

bool TDIZCommitJournal::ReadHot(int64_t* originalSize, std::vector<Image>* images)
{
    images->clear();
    if (!FFile.IsOpen()) {
        if (::access(FPath.c_str(), F_OK) != 0)
            return false;
        if (EnsureOpen() != 0)
            return false;
    }
    int64_t size = 0;
    if (FFile.GetSize(&size) != 0 || size < kHeaderSize)
        return false;
    uint8_t head[kHeaderSize];
    int64_t done = 0;
    if (FFile.ReadAt(head, kHeaderSize, 0, &done) != 0 || done != kHeaderSize)
        return false;
    if (std::memcmp(head, kMagic, 8) != 0 || GetU32(head + 24) != CalculateCRC32(0, head, 24))
        return false;
    const uint64_t nonce = GetU64(head + 8);
    *originalSize = int64_t(GetU64(head + 16));
    int64_t pos = kHeaderSize;
    while (pos + kRecordHeaderSize <= size) {
        uint8_t rh[kRecordHeaderSize];
        if (FFile.ReadAt(rh, kRecordHeaderSize, pos, &done) != 0 || done != kRecordHeaderSize)
            break;
        const uint32_t length = GetU32(rh + 4);
        if (GetU32(rh) != kRecordMarker || length > kMaxRecord || pos + kRecordHeaderSize + length > size)
            break;
        Image img;
        img.Offset = int64_t(GetU64(rh + 8));
        img.Data.resize(length);
        if (FFile.ReadAt(img.Data.data(), length, pos + kRecordHeaderSize, &done) != 0 || done != length)
            break;
        if (GetU32(rh + 16) != RecordCRC(nonce, img.Offset, length, img.Data.data()))
            break;
        images->push_back(std::move(img));
        pos += kRecordHeaderSize + length;
    }
    return true;
}

}  // namespace engine
