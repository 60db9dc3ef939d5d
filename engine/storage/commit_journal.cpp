#include "engine/storage/commit_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include "engine/storage/file_format.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

namespace {

constexpr char kMagic[8] = {'O', 'S', 'T', 'J', 'R', 'N', 'L', 2};
// The layout byte of an unsynced allocation's journal (the header is the
// same; only what a failing record means differs).
constexpr uint8_t kUnsyncedLayout = 3;
// Journals of the first layout (32-byte header without a sealed length)
// may still be left by an older program; they are read as sealed to their
// end, with only a record cut off by the end of the file taken as torn.
constexpr uint8_t kFirstLayout = 1;
constexpr int kFirstLayoutHeaderSize = 32;
constexpr uint32_t kRecordMarker = 0x4345524A;  // "JREC"
constexpr int kHeaderSize = 40;
constexpr int kHeaderCRCOffset = 32;
constexpr int kRecordHeaderSize = 20;
// No single region the engine journals is larger than a page; anything
// bigger in a journal is damage.
constexpr uint32_t kMaxRecord = 1u << 20;
// A journal up to this size is kept for the next change when one ends;
// a longer one is cut to nothing.
constexpr int64_t kKeptJournalSize = 4 << 20;
// The records' buffer up to this size is kept for the next change.
constexpr int64_t kKeptRecordBuffer = 1 << 20;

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
        rtl::LockedFile::SyncFolderOf(FPath);
    }
    return rc;
}

int TDIZCommitJournal::Begin(int64_t originalSize, uint64_t nonce, bool unsynced, const Image* first)
{
    int rc = EnsureOpen();
    if (rc != 0)
        return rc;
    FNonce = nonce;
    FOriginalSize = originalSize;
    FUnsyncedKind = unsynced;
    FCovered.clear();
    // Nothing is written yet: the header (with the first image) goes out
    // in front of the first records, or with the first seal.  Until then
    // the cleared header on disk says what one sealing nothing says, and
    // no region of the database is overwritten before a seal.
    const uint32_t length = first ? uint32_t(first->Data.size()) : 0;
    FPendingHead.assign(size_t(kHeaderSize) + (first ? size_t(kRecordHeaderSize) + length : 0), 0);
    if (first) {
        uint8_t* p = FPendingHead.data() + kHeaderSize;
        PutU32(p, kRecordMarker);
        PutU32(p + 4, length);
        PutU64(p + 8, uint64_t(first->Offset));
        PutU32(p + 16, RecordCRC(FNonce, first->Offset, length, first->Data.data()));
        std::memcpy(p + kRecordHeaderSize, first->Data.data(), length);
        FCovered[first->Offset] = int64_t(length);
    }
    FEnd = FSealed = int64_t(FPendingHead.size());
    HeaderBytes(FSealed, FPendingHead.data());
    FPendingHeadTried = false;
    FActive = true;
    FUnsynced = true;
    return 0;
}

int TDIZCommitJournal::WriteFrom(const uint8_t* data, size_t count, int64_t pos)
{
    if (FPendingHead.empty())
        return FFile.WriteAt(data, int64_t(count), pos);
    // The header still to be written goes out in the same write, in front.
    struct iovec pieces[2] = {{FPendingHead.data(), FPendingHead.size()}, {const_cast<uint8_t*>(data), count}};
    const int rc = FFile.WriteGatherAt(pieces, count > 0 ? 2 : 1, 0);
    if (rc == 0)
        FPendingHead.clear();
    else
        FPendingHeadTried = true;  // a write cut short may have put the header on disk
    return rc;
}

void TDIZCommitJournal::HeaderBytes(int64_t sealed, uint8_t* head) const
{
    std::memset(head, 0, kHeaderSize);
    std::memcpy(head, kMagic, 8);
    if (FUnsyncedKind)
        head[7] = kUnsyncedLayout;
    PutU64(head + 8, FNonce);
    PutU64(head + 16, uint64_t(FOriginalSize));
    PutU64(head + 24, uint64_t(sealed));
    PutU32(head + kHeaderCRCOffset, CalculateCRC32(0, head, kHeaderCRCOffset));
}

int TDIZCommitJournal::WriteHeader(int64_t sealed)
{
    uint8_t head[kHeaderSize];
    HeaderBytes(sealed, head);
    return FFile.WriteAt(head, kHeaderSize, 0);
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
    int rc = WriteFrom(rec.data(), rec.size(), FEnd);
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
    std::vector<std::pair<int64_t, int64_t>> regions;
    regions.reserve(images.size());
    for (const Image& img : images)
        regions.emplace_back(img.Offset, int64_t(img.Data.size()));
    return AppendRegions(regions, [&images](uint8_t* const* data) {
        for (size_t i = 0; i < images.size(); ++i)
            std::memcpy(data[i], images[i].Data.data(), images[i].Data.size());
    });
}

int TDIZCommitJournal::AppendRegions(const std::vector<std::pair<int64_t, int64_t>>& regions,
                                     const std::function<void(uint8_t* const* data)>& fill)
{
    if (!FActive)
        return EINVAL;
    size_t total = 0;
    for (const auto& [offset, count] : regions)
        total += kRecordHeaderSize + size_t(count);
    if (total == 0)
        return 0;
    if (FRecordsCapacity < total) {
        FRecords = std::make_unique_for_overwrite<uint8_t[]>(total);
        FRecordsCapacity = total;
    }
    // A buffer grown by one large change is not kept for the next ones.
    auto trim = rtl::ScopeExit([this] {
        if (FRecordsCapacity > size_t(kKeptRecordBuffer)) {
            FRecords.reset();
            FRecordsCapacity = 0;
        }
    });
    FRecordData.resize(regions.size());
    uint8_t* p = FRecords.get();
    for (size_t i = 0; i < regions.size(); ++i) {
        FRecordData[i] = p + kRecordHeaderSize;
        p += kRecordHeaderSize + size_t(regions[i].second);
    }
    fill(FRecordData.data());
    p = FRecords.get();
    for (size_t i = 0; i < regions.size(); ++i) {
        const auto [offset, count] = regions[i];
        const uint32_t length = uint32_t(count);
        PutU32(p, kRecordMarker);
        PutU32(p + 4, length);
        PutU64(p + 8, uint64_t(offset));
        PutU32(p + 16, RecordCRC(FNonce, offset, length, FRecordData[i]));
        p += kRecordHeaderSize + length;
    }
    int rc = WriteFrom(FRecords.get(), total, FEnd);
    if (rc != 0)
        return rc;
    FEnd += int64_t(total);
    FUnsynced = true;
    for (const auto& [offset, count] : regions) {
        auto& c = FCovered[offset];
        c = std::max(c, count);
    }
    return 0;
}

int TDIZCommitJournal::Seal(bool durable)
{
    if (!FActive)
        return EINVAL;
    // A journal still unwritten: its header as begun (and its first
    // image) first, as if written then.
    if (!FPendingHead.empty()) {
        int rc = WriteFrom(nullptr, 0, 0);
        if (rc != 0)
            return rc;
    }
    const bool becomesOrdinary = durable && FUnsyncedKind;
    if (FEnd > FSealed || becomesOrdinary) {
        // The records first, then the header that declares them whole: a
        // power loss between the two leaves the old sealed length, and no
        // region behind it has been overwritten yet.  An unsynced
        // allocation's records are synced here before its header says
        // that a failing one is damage.
        if (durable) {
            int rc = FFile.Sync(true);
            if (rc != 0)
                return rc;
            FUnsyncedKind = false;
        }
        int rc = WriteHeader(FEnd);
        if (rc != 0)
            return rc;
        FSealed = FEnd;
        FUnsynced = true;
    }
    if (durable && FUnsynced) {
        int rc = FFile.Sync(true);
        if (rc != 0)
            return rc;
        FUnsynced = false;
    }
    return 0;
}

int TDIZCommitJournal::Invalidate(bool durable)
{
    // When nothing of this change reached the journal, the header on disk
    // is still the cleared one.  (After a failed write of the header it may
    // not be: it is cleared below.)
    const bool onDisk = FFile.IsOpen() && !(FActive && !FPendingHead.empty() && !FPendingHeadTried);
    if (onDisk) {
        // The header is cleared in place: one sector written, and the file
        // keeps its size and blocks, so neither this write nor the next
        // change's appends change its size, and their syncs write data only.
        // What stays behind the cleared header belongs to no journal: a new
        // header's sealed length only ever covers records written after it,
        // and stale records fail their checks under its nonce.  A journal
        // grown large by one big change is cut back instead.
        // A change of this process knows how far it wrote; a journal someone
        // else left is asked for its size.
        int64_t size = FEnd;
        int rc = FActive ? 0 : FFile.GetSize(&size);
        if (rc == 0 && size > kKeptJournalSize)
            rc = FFile.SetSize(0);
        else if (rc == 0 && size > 0) {
            const uint8_t zeros[kHeaderSize] = {};
            rc = FFile.WriteAt(zeros, std::min<int64_t>(size, kHeaderSize), 0);
        }
        // Not cleared: the journal stays whole and active, and the change
        // can still be rolled back from it.
        if (rc != 0)
            return rc;
    }
    FPendingHead.clear();
    FPendingHeadTried = false;
    FActive = FUnsyncedKind = false;
    FCovered.clear();
    FSealed = 0;
    int rc = 0;
    if (durable && onDisk)
        rc = FFile.Sync(true);
    FUnsynced = false;
    return rc;
}

bool TDIZCommitJournal::Holds()
{
    if (FActive)
        return true;
    if (!FFile.IsOpen()) {
        if (::access(FPath.c_str(), F_OK) != 0)
            return false;
        if (EnsureOpen() != 0)
            return true;  // whoever takes the header lock reports it
    }
    uint8_t head[8] = {};
    int64_t done = 0;
    if (FFile.ReadAt(head, sizeof head, 0, &done) != 0)
        return true;  // whoever takes the header lock looks closer
    return std::any_of(head, head + done, [](uint8_t b) { return b != 0; });
}

TDIZCommitJournal::HotState TDIZCommitJournal::ReadHot(int64_t* originalSize, std::vector<Image>* images,
                                                       std::string* damage)
{
    images->clear();
    auto damaged = [damage](std::string what) {
        if (damage)
            *damage = std::move(what);
        return HotState::Damaged;
    };
    if (!FFile.IsOpen()) {
        if (::access(FPath.c_str(), F_OK) != 0)
            return HotState::None;
        if (EnsureOpen() != 0)
            return damaged("it cannot be opened");
    }
    // The header first: an empty journal or a cleared header (the usual
    // case, on every take of the header lock) needs no size.
    uint8_t head[kHeaderSize] = {};
    int64_t done = 0;
    if (FFile.ReadAt(head, kHeaderSize, 0, &done) != 0)
        return damaged("its header cannot be read");
    // A header that never reached the disk (the journal was begun, and
    // nothing of the database was changed before it was synced).
    if (std::all_of(head, head + done, [](uint8_t b) { return b == 0; }))
        return HotState::None;
    int64_t size = 0;
    if (FFile.GetSize(&size) != 0)
        return damaged("its size cannot be read");
    if (std::memcmp(head, kMagic, 7) != 0)
        return damaged("its header is not that of a journal");
    const uint8_t layout = uint8_t(head[7]);
    const bool firstLayout = layout == kFirstLayout;
    int64_t headerSize = kHeaderSize;
    int64_t limit = 0;  // records are whole up to here
    if (firstLayout) {
        headerSize = kFirstLayoutHeaderSize;
        if (size < headerSize || GetU32(head + 24) != CalculateCRC32(0, head, 24))
            return damaged("its header fails its check");
        limit = size;
    } else {
        if (layout != uint8_t(kMagic[7]) && layout != kUnsyncedLayout)
            return damaged("its header has an unknown version");
        if (size < kHeaderSize || GetU32(head + kHeaderCRCOffset) != CalculateCRC32(0, head, kHeaderCRCOffset))
            return damaged("its header fails its check");
        limit = int64_t(GetU64(head + 24));
        if (limit < kHeaderSize)
            return damaged("it is shorter than its header says");
    }
    const uint64_t nonce = GetU64(head + 8);
    *originalSize = int64_t(GetU64(head + 16));
    if (*originalSize < 0)
        return damaged("its header fails its check");
    std::string what = "it is shorter than its header says";
    const HotState state =
        limit > size ? HotState::Damaged : ReadRecords(headerSize, limit, firstLayout, nonce, images, &what);
    if (state == HotState::Damaged && layout == kUnsyncedLayout) {
        // Written without a sync and torn by a power loss: the maps and
        // the header it guards are good in whatever mix reached the disk.
        images->clear();
        return HotState::Torn;
    }
    if (state == HotState::Damaged)
        return damaged(what);
    return state;
}

TDIZCommitJournal::HotState TDIZCommitJournal::ReadRecords(int64_t headerSize, int64_t limit, bool firstLayout,
                                                           uint64_t nonce, std::vector<Image>* images,
                                                           std::string* what)
{
    int64_t pos = headerSize;
    int64_t done = 0;
    while (pos < limit) {
        uint8_t rh[kRecordHeaderSize];
        const bool headWhole = pos + kRecordHeaderSize <= limit;
        const uint32_t length =
            headWhole && FFile.ReadAt(rh, kRecordHeaderSize, pos, &done) == 0 && done == kRecordHeaderSize
                ? GetU32(rh + 4)
                : 0;
        if (!headWhole || pos + kRecordHeaderSize + int64_t(length) > limit) {
            // A record cut off by the end of a journal of the first layout
            // is its torn last append.
            if (firstLayout)
                break;
            *what = "a record at byte " + std::to_string(pos) + " is cut off";
            return HotState::Damaged;
        }
        if (GetU32(rh) != kRecordMarker || length > kMaxRecord) {
            *what = "the record at byte " + std::to_string(pos) + " is not a record";
            return HotState::Damaged;
        }
        Image img;
        img.Offset = int64_t(GetU64(rh + 8));
        img.Data.resize(length);
        if (FFile.ReadAt(img.Data.data(), length, pos + kRecordHeaderSize, &done) != 0 || done != length) {
            *what = "the record at byte " + std::to_string(pos) + " cannot be read";
            return HotState::Damaged;
        }
        if (img.Offset < 0 || GetU32(rh + 16) != RecordCRC(nonce, img.Offset, length, img.Data.data())) {
            *what = "the record at byte " + std::to_string(pos) + " fails its check";
            return HotState::Damaged;
        }
        images->push_back(std::move(img));
        pos += kRecordHeaderSize + length;
    }
    return HotState::Valid;
}

}  // namespace engine
