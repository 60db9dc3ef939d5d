/*
 * Collects rows of values and keeps them within a memory budget, going over to a temporary file
 * beyond it. A row is gathered value by value in a TDIZRowBytes, sealed with a header and from
 * then on copied whole in that stored form. TDIZRowStore appends it to a stream of bytes whose
 * front may lie in the file; TDIZRowSorter copies it into a memory run, which it sorts and writes
 * to a store of runs when the budget is passed. Reading does not copy values back: decoded values
 * point into stored bytes, so the bytes must outlive them. Rows go in first, then Finish or
 * FinishInto merges the runs.
 */
#include "engine/sql/row_spill.h"

#include "engine/base/value_compare.h"
#include "engine/sql/row_hash.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/storage/temporary_engine.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysinfo.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <queue>

namespace engine {

namespace {

// The piece in which a store holds its bytes in memory and moves them to the file, and the least
// size of a block of a memory run.
constexpr int64_t kBlockSize = 65536;
// The most a cursor reads from the file ahead of need; a longer row is read past the buffer.
constexpr int64_t kReadAhead = 65536;
// The default budget stays between these two, 1 MiB and 64 MiB.
constexpr int64_t kDefaultBudgetLimit = int64_t(64) << 20;
constexpr int64_t kDefaultBudgetFloor = int64_t(1) << 20;
// Runs merged at once (each holds a cursor with its read-ahead buffer).
constexpr size_t kFanIn = 64;
// Rows per block of decoded values of a memory run.
constexpr size_t kChunkRows = 256;

// Decoded rows stand in blocks that grow from kFirstChunkRows rows, doubling,
// up to kChunkRows (a set of a few rows does not make a full block of
// values): the block of row n, its place in it and the block's rows.
struct TChunkPlace {
    size_t Chunk;
    size_t Within;
    size_t Rows;
};
constexpr size_t kFirstChunkRows = 16;
constexpr size_t kGrowingChunks = 4;  // 16, 32, 64 and 128 rows, then kChunkRows each
// 16 * 15 = 240 rows stand in the growing blocks; row 240 is the first in a block of full size.
constexpr size_t kGrowingRows = kFirstChunkRows * ((size_t(1) << kGrowingChunks) - 1);
// The doubling must end exactly at the full size, 16 << 4 = 256, or ChunkOf would place rows
// wrongly where the two schemes meet.
static_assert(kFirstChunkRows << kGrowingChunks == kChunkRows);

// Row 50: 50 / 16 + 1 = 4 has three bits, so it is in block 2; blocks 0 and 1 take 16 + 32 = 48
// rows, which leaves place 2 of 64. Row 500 is past the growing blocks: (500 - 240) / 256 = 1
// gives block 5, place 4.
TChunkPlace ChunkOf(size_t n)
{
    if (n < kGrowingRows) {
        const size_t k = size_t(std::bit_width(n / kFirstChunkRows + 1)) - 1;
        return {k, n - kFirstChunkRows * ((size_t(1) << k) - 1), kFirstChunkRows << k};
    }
    return {kGrowingChunks + (n - kGrowingRows) / kChunkRows, (n - kGrowingRows) % kChunkRows, kChunkRows};
}

// Negative while no budget is set; RowSpillBudget then works one out.
std::atomic<int64_t> gBudget {-1};
// Rises with each file opened and is never lowered here, so it is a total and not the number of
// files open now.
std::atomic<int64_t> gFileCount {0};

// Rounds up to a multiple of eight (0 stays 0, 1 to 8 give 8), so that headers and values in a row
// begin at multiples of eight bytes.
size_t Padded(size_t bytes)
{
    return (bytes + 7) & ~size_t(7);
}

// Stands before each value in a stored row. Size is the length without padding and is 0 for a
// null.
struct TValueHeader {
    uint8_t Type;
    uint8_t IsNull;
    uint16_t Unused;
    int32_t Size;
};
static_assert(sizeof(TValueHeader) == 8);

// Opens a stored row. Bytes counts the whole row with this header, so a row's position plus Bytes
// is the position of the next row.
struct TRowHeader {
    uint32_t Bytes;
    uint32_t Values;
};
static_assert(sizeof(TRowHeader) == 8);

// Points the values at the bytes of one stored row (no copy).
void DecodeRow(const uint8_t* row, TDIZVariant* values, size_t width, int64_t position)
{
    TRowHeader header;
    std::memcpy(&header, row, sizeof header);
    // Checked before any value is read: with another count the loop would run past the row or
    // leave values unset. The position serves the message only; a store passes a byte position, a
    // memory run the row's number.
    if (header.Values != width)
        throw EDIZException(ec::RowStoreInvalidRow,
                            "Invalid row in a temporary row store: %d values at position %d, %d expected",
                            {int64_t(header.Values), position, int64_t(width)});
    size_t at = sizeof header;
    for (size_t i = 0; i < width; ++i) {
        TValueHeader v;
        std::memcpy(&v, row + at, sizeof v);
        at += sizeof v;
        const auto type = static_cast<TDIZBaseFieldType>(v.Type);
        if (v.IsNull)
            values[i].Clear(type);
        else
            values[i].SetData(row + at, v.Size, type, false);
        // The padding is skipped along with the value; a null has size 0, so only its header is
        // passed over.
        at += Padded(size_t(v.Size));
    }
}

}  // namespace

// A negative number brings the default back. Stores and sorters take the budget when they are
// constructed, so those that exist already keep theirs.
void SetRowSpillBudget(int64_t bytes)
{
    gBudget = bytes;
}

int64_t RowSpillFileCount()
{
    return gFileCount;
}

// Without a set budget it is a tenth of the free memory, asked anew at each call: 400 MiB free
// give 40 MiB, 2 GiB give the limit of 64 MiB, 5 MiB the floor of 1 MiB.
int64_t RowSpillBudget()
{
    const int64_t set = gBudget;
    if (set >= 0)
        return set;
    const uint64_t physical = EngineMemoryManager != nullptr ? uint64_t(EngineMemoryManager->GetFreeMemorySize())
                                                             : rtl::GetFreePhysicalMemory();
    const int64_t tenth = int64_t(std::min<uint64_t>(physical / 10, uint64_t(kDefaultBudgetLimit)));
    return std::max(tenth, kDefaultBudgetFloor);
}

// --- stored form ----------------------------------------------------------

namespace {

// The bytes of a value that carry it: a text read from a record holds its
// field's whole area, of which only the units up to the terminator count;
// the terminator stays (and an empty text keeps two bytes, so that it stays
// a text and does not become null when it is copied into a record).
int32_t UsedSize(const TDIZVariant& value)
{
    const int32_t size = value.DataSize();
    switch (value.DataType()) {
    case TDIZBaseFieldType::bftChar:
    case TDIZBaseFieldType::bftVarchar: {
        const auto* p = value.pData();
        const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(size)));
        // "abc" in a field of 20 bytes gives 4. An empty text gives 2, but never more than the
        // buffer has, and a text without a terminator counts in full.
        return end == nullptr ? size : std::min(size, std::max(int32_t(end - p) + 1, 2));
    }
    case TDIZBaseFieldType::bftWideChar:
    case TDIZBaseFieldType::bftWideVarchar: {
        const auto* p = value.pData();
        // Goes by whole units of two bytes, so a zero low byte beside a non-zero high one does not
        // end the text. An empty text gives 2 here without further care.
        for (int32_t at = 0; at + 1 < size; at += 2)
            if (p[at] == 0 && p[at + 1] == 0)
                return at + 2;
        return size;
    }
    default:
        return size;
    }
}

}  // namespace

void TDIZRowBytes::Add(const TDIZVariant& value)
{
    const bool isNull = value.IsNull();
    const int32_t size = isNull ? 0 : UsedSize(value);
    const size_t need = Bytes + sizeof(TValueHeader) + Padded(size_t(size));
    // need is a multiple of eight, as every part added is padded, so need / 8 loses nothing.
    // Doubling at least keeps the number of copies low for rows with many values.
    if (Words.size() * 8 < need)
        Words.resize(std::max(need / 8, Words.size() * 2));
    // Taken only after the resize, which may move the words.
    auto* base = reinterpret_cast<uint8_t*>(Words.data());
    TValueHeader header {static_cast<uint8_t>(value.DataType()), uint8_t(isNull ? 1 : 0), 0, size};
    std::memcpy(base + Bytes, &header, sizeof header);
    Bytes += sizeof header;
    if (size > 0) {
        std::memcpy(base + Bytes, value.pData(), size_t(size));
        const TDIZBaseFieldType type = value.DataType();
        const bool narrowText = type == TDIZBaseFieldType::bftChar || type == TDIZBaseFieldType::bftVarchar;
        if (narrowText && size == 2 && base[Bytes] == 0)
            base[Bytes + 1] = 0;  // an empty text: nothing of the field's old bytes
        const size_t padded = Padded(size_t(size));
        // The padding is cleared so that the stored row carries no bytes left from earlier use of
        // the words.
        std::memset(base + Bytes + size_t(size), 0, padded - size_t(size));
        Bytes += padded;
    }
    ++Values;
}

// Must follow the last value, since the header holds the row's final length and count. It goes to
// the very front, where DecodeRow expects it.
void TDIZRowBytes::Seal()
{
    TRowHeader header {uint32_t(Bytes), Values};
    std::memcpy(Words.data(), &header, sizeof header);
}

void TDIZRowWriter::AddInt64(int64_t value)
{
    FInt64.SetData(&value, sizeof value, TDIZBaseFieldType::bftSignedInt64, true);
    AddValue(FInt64);
}

// --- store ------------------------------------------------------------------

namespace {

// Reads a store's rows from a byte position on. Next alternates between two sets of buffers, so a
// row it returned, values and stored form alike, stands through one further call and is
// overwritten by the one after that. Seek must be given the start of a row, and the store must
// outlive the cursor.
class TStoreCursor final : public TDIZRowCursor {
public:
    explicit TStoreCursor(const TDIZRowStore& store) : FStore(store)
    {
        for (auto& row : FDecoded)
            row = std::make_unique<TDIZVariant[]>(store.Width());
    }

    const TDIZVariant* Next() override
    {
        if (FNext >= FStore.ByteSize())
            return nullptr;
        // The header comes first to learn the length; then the row is fetched from the same
        // position again, header included, so that the words are a complete stored row for
        // AddStoredRow.
        TRowHeader header;
        Fetch(FNext, &header, sizeof header);
        std::vector<uint64_t>& words = FWords[FWhich];
        if (words.size() * 8 < header.Bytes)
            words.resize(std::max<size_t>(header.Bytes / 8, words.size() * 2));
        Fetch(FNext, words.data(), header.Bytes);
        TDIZVariant* row = FDecoded[FWhich].get();
        DecodeRow(reinterpret_cast<const uint8_t*>(words.data()), row, FStore.Width(), FNext);
        FPosition = FNext;
        FNext += header.Bytes;
        FStored = words.data();
        FWhich ^= 1;
        return row;
    }
    int64_t Position() const override { return FPosition; }
    void Seek(int64_t position) override { FNext = position; }
    const uint64_t* StoredRow() const override { return FStored; }

private:
    void Fetch(int64_t position, void* buffer, int64_t count)
    {
        // Bytes behind the file part are in memory already, so buffering them would only add a
        // copy.
        if (position >= FStore.FileBytes() || count > kReadAhead) {
            FStore.ReadBytes(position, buffer, count);
            return;
        }
        if (position < FBufferStart || position + count > FBufferStart + int64_t(FBuffer.size())) {
            // May reach beyond the file part, as ReadBytes joins both. With 131072 bytes in the
            // file and 140000 in the store, a read at 131000 takes 9000 bytes: 72 from the file,
            // 8928 from the blocks.
            const int64_t length = std::min(kReadAhead, FStore.ByteSize() - position);
            FBuffer.resize(size_t(length));
            FStore.ReadBytes(position, FBuffer.data(), length);
            FBufferStart = position;
        }
        std::memcpy(buffer, FBuffer.data() + (position - FBufferStart), size_t(count));
    }

    const TDIZRowStore& FStore;
    int64_t FNext = 0;
    int64_t FPosition = 0;
    std::vector<uint64_t> FWords[2];
    std::unique_ptr<TDIZVariant[]> FDecoded[2];
    const uint64_t* FStored = nullptr;
    int FWhich = 0;
    std::vector<uint8_t> FBuffer;
    int64_t FBufferStart = 0;
};

}  // namespace

// A negative budget takes the one in force now. A budget of 0 opens the file with the first block,
// after which only the unfilled tail stays in memory.
TDIZRowStore::TDIZRowStore(size_t width, bool disableTempFiles, int64_t budget)
    : FWidth(width), FDisableTempFiles(disableTempFiles), FBudget(budget >= 0 ? budget : RowSpillBudget())
{
}

TDIZRowStore::~TDIZRowStore() = default;

void TDIZRowStore::AddValue(const TDIZVariant& value)
{
    FRow.Add(value);
}

void TDIZRowStore::EndRow()
{
    FRow.Seal();
    Append(FRow.Words.data(), int64_t(FRow.Bytes));
    FRow.Reset();
    ++FCount;
}

void TDIZRowStore::AddRow(const TDIZVariant* row)
{
    for (size_t i = 0; i < FWidth; ++i)
        FRow.Add(row[i]);
    EndRow();
}

// Takes a row that is already sealed without decoding it. The length is checked because a wrong
// one would shift every row read after it, and because rows must stay at multiples of eight bytes.
void TDIZRowStore::AddStoredRow(const uint64_t* row)
{
    TRowHeader header;
    std::memcpy(&header, row, sizeof header);
    if (header.Values != FWidth || header.Bytes < sizeof header || header.Bytes % 8 != 0)
        throw EDIZException(ec::RowStoreInvalidRow,
                            "Invalid row in a temporary row store: %d values at position %d, %d expected",
                            {int64_t(header.Values), FSize, int64_t(FWidth)});
    Append(row, int64_t(header.Bytes));
    ++FCount;
}

// The stream's first FFileSize bytes are in the file and the rest in FBlocks, so places in the
// blocks are counted from FFileSize. A row may cross blocks: 100 bytes added at 65500 put 36 into
// the first block and 64 into the next.
void TDIZRowStore::Append(const void* bytes, int64_t count)
{
    const auto* from = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const int64_t offset = FSize - FFileSize;
        const size_t block = size_t(offset / kBlockSize);
        const int64_t within = offset % kBlockSize;
        if (block == FBlocks.size())
            FBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(size_t(kBlockSize)));
        const int64_t n = std::min(count, kBlockSize - within);
        std::memcpy(FBlocks[block].get() + within, from, size_t(n));
        from += n;
        count -= n;
        FSize += n;
        // The budget is measured in blocks allocated, not bytes used: with 1 MiB the file is
        // opened when the 17th block is made. Once open, it stays in use for the life of the
        // store.
        if (FFile == nullptr && !FDisableTempFiles && int64_t(FBlocks.size()) * kBlockSize > FBudget) {
            FFile = std::make_unique<TDIZEncryptedTempFile>();
            ++gFileCount;
        }
        // Right after opening, this moves the full blocks gathered so far; later, each block as it
        // fills.
        while (FFile != nullptr && FSize - FFileSize >= kBlockSize)
            MoveBlockToFile();
    }
}

// The front block must be full. FFileSize rises only after a complete write, so after a failed one
// the block still counts as being in memory.
void TDIZRowStore::MoveBlockToFile()
{
    const int64_t written = FFile->WriteAt(FFileSize, FBlocks.front().get(), kBlockSize);
    if (written != kBlockSize)
        throw EDIZException(ec::RowStoreCannotWriteRows,
                            "Cannot write rows to a temporary file: %d of %d bytes written at position %d",
                            {written, kBlockSize, FFileSize});
    FFileSize += kBlockSize;
    // The block serves again at the end.
    std::rotate(FBlocks.begin(), FBlocks.begin() + 1, FBlocks.end());
    // The written block now stands last. It is kept when it is the only one, to take the coming
    // bytes, and given back when others are still behind it.
    if (FBlocks.size() > 1)
        FBlocks.pop_back();
}

// The range may begin in the file and end in the blocks; the first part moves position up to
// FFileSize, where the second goes on.
void TDIZRowStore::ReadBytes(int64_t position, void* buffer, int64_t count) const
{
    auto* to = static_cast<uint8_t*>(buffer);
    if (position < FFileSize) {
        const int64_t n = std::min(count, FFileSize - position);
        const int64_t got = FFile->ReadAt(position, to, n);
        if (got != n)
            throw EDIZException(ec::RowStoreCannotReadRows,
                                "Cannot read rows from a temporary file: %d of %d bytes read at position %d",
                                {got, n, position});
        to += n;
        position += n;
        count -= n;
    }
    while (count > 0) {
        const int64_t offset = position - FFileSize;
        const size_t block = size_t(offset / kBlockSize);
        const int64_t within = offset % kBlockSize;
        const int64_t n = std::min(count, kBlockSize - within);
        if (block >= FBlocks.size())
            throw EDIZException(ec::RowStoreCannotReadRows,
                                "Cannot read rows from a temporary file: %d of %d bytes read at position %d",
                                {int64_t(0), count, position});
        std::memcpy(to, FBlocks[block].get() + within, size_t(n));
        to += n;
        position += n;
        count -= n;
    }
}

std::unique_ptr<TDIZRowCursor> TDIZRowStore::OpenCursor()
{
    return std::make_unique<TStoreCursor>(*this);
}

// Prepares RowAt by decoding rows in place, going on where the last call stopped. It refuses once
// there is a file, or when rows, decoded values and the caller's besideBytes together would pass
// the budget; with temporary files disabled the budget is not asked.
bool TDIZRowStore::RandomAccess(int64_t besideBytes)
{
    if (FFile != nullptr)
        return false;
    const int64_t decodedBytes = FCount * int64_t(std::max<size_t>(FWidth, 1) * sizeof(TDIZVariant));
    if (!FDisableTempFiles && FSize + decodedBytes + besideBytes > FBudget)
        return false;
    while (FDecodedCount < FCount) {
        const TChunkPlace place = ChunkOf(size_t(FDecodedCount));
        if (place.Within == 0)
            FDecoded.push_back(std::make_unique<TDIZVariant[]>(place.Rows * std::max<size_t>(FWidth, 1)));
        TRowHeader header;
        ReadBytes(FDecodedAt, &header, sizeof header);
        // Positions need no correction by FFileSize here: without a file it is 0.
        const size_t block = size_t(FDecodedAt / kBlockSize);
        const int64_t within = FDecodedAt % kBlockSize;
        const uint8_t* row = FBlocks[block].get() + within;
        // Values need their row in one piece. A row of 48 bytes at 65520 crosses into the next
        // block, so it gets a copy of its own, kept in FSpanning as long as the values point at
        // it; other rows are decoded where they lie.
        if (within + int64_t(header.Bytes) > kBlockSize) {
            FSpanning.push_back(std::make_unique_for_overwrite<uint64_t[]>((header.Bytes + 7) / 8));
            ReadBytes(FDecodedAt, FSpanning.back().get(), header.Bytes);
            row = reinterpret_cast<const uint8_t*>(FSpanning.back().get());
        }
        DecodeRow(row, FDecoded.back().get() + place.Within * FWidth, FWidth, FDecodedAt);
        FDecodedAt += header.Bytes;
        ++FDecodedCount;
    }
    return true;
}

// Rows added since the last RandomAccess are not decoded yet and give null until it is called
// again.
const TDIZVariant* TDIZRowStore::RowAt(int64_t i) const
{
    // Once rows went to the file, blocks were reused: no decoded row holds.
    if (i < 0 || i >= FDecodedCount || FFile != nullptr)
        return nullptr;
    const TChunkPlace place = ChunkOf(size_t(i));
    return FDecoded[place.Chunk].get() + place.Within * FWidth;
}

// --- sort -------------------------------------------------------------------

namespace {

// The key of a value that is no null in a leading number slot (see
// SetLeadingSlot): keys compare as unsigned numbers in the order the
// values have.  Its kind: 1 for an integer, 2 for a double, 0 (no key) for
// anything else and for NaN.
int SlotKey(const TDIZVariant& v, uint64_t& key)
{
    const TDIZBaseFieldType type = v.DataType();
    if (IsIntegerCompareType(type)) {
        // Turning the sign bit puts negative numbers below the others in unsigned order: -1
        // becomes 0x7fffffffffffffff and 0 becomes 0x8000000000000000.
        key = uint64_t(RawIntegerValue(v)) ^ (uint64_t(1) << 63);
        return 1;
    }
    if (type != TDIZBaseFieldType::bftDouble || v.DataSize() < 8)
        return 0;
    double x = 0;
    std::memcpy(&x, v.pData(), sizeof x);
    // The comparison finds a NaN equal to every number, which no single key can express.
    if (std::isnan(x))
        return 0;
    if (x == 0)
        x = 0;  // -0 equals 0
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    // Bits of negative doubles grow with the magnitude, so they are inverted; the others get the
    // top bit and land above. -2 gives 0x3fffffffffffffff, -1 gives 0x400fffffffffffff, 0 gives
    // 0x8000000000000000 and 1 gives 0xbff0000000000000.
    key = (bits >> 63) != 0 ? ~bits : bits | (uint64_t(1) << 63);
    return 2;
}

}  // namespace

// Rows in memory: their stored bytes in blocks (a row never spans two) and
// values that point at them.
class TDIZRowSorter::TMemoryRun final : public TDIZRowSet {
public:
    explicit TMemoryRun(size_t width) : FWidth(width) {}

    // Copies the row and decodes it at once. Blocks and chunks stay where they were allocated,
    // even as the vectors holding them grow, so the decoded values and the pointers in FStored
    // remain good for the life of the run.
    void Add(const TDIZRowBytes& row)
    {
        const size_t words = row.Bytes / 8;
        // A row that does not fit leaves the rest of the block unused. One longer than a block
        // gets a block of its own size: 100000 bytes make 12500 words instead of 8192.
        if (FBlocks.empty() || FBlockUsed + words > FBlockWords) {
            FBlockWords = std::max(size_t(kBlockSize / 8), words);
            FBlocks.push_back(std::make_unique_for_overwrite<uint64_t[]>(FBlockWords));
            FBlockUsed = 0;
            // Counts the memory when it is allocated, filled or not, because MemoryBytes is what
            // the sorter holds against its budget.
            FBytes += int64_t(FBlockWords * 8);
        }
        uint64_t* at = FBlocks.back().get() + FBlockUsed;
        std::memcpy(at, row.Words.data(), row.Bytes);
        FBlockUsed += words;
        const size_t n = FOrder.size();
        const TChunkPlace place = ChunkOf(n);
        // The chunk must be there before Decoded(n) looks it up below.
        if (place.Within == 0) {
            FChunks.push_back(std::make_unique<TDIZVariant[]>(place.Rows * FWidth));
            FBytes += int64_t(place.Rows * FWidth * sizeof(TDIZVariant));
        }
        DecodeRow(reinterpret_cast<const uint8_t*>(at), Decoded(n), FWidth, int64_t(n));
        FOrder.push_back(n);
        FStored.push_back(at);
        FBytes += int64_t(sizeof(size_t) + sizeof(const uint64_t*));
    }

    // The stored form of row i (in the run's order).
    const uint64_t* StoredRowAt(int64_t i) const { return FStored[FOrder[size_t(i)]]; }

    // Only the row numbers in FOrder move. The sort is stable, so rows that compare equal stay in
    // the order they were added.
    void Sort(const TCompare& compare)
    {
        std::stable_sort(FOrder.begin(), FOrder.end(),
                         [&](size_t a, size_t b) { return compare(Decoded(a), Decoded(b)) < 0; });
    }

    // Sorts on a key made of the value in slot (see SetLeadingSlot); false,
    // and nothing sorted, when the values are not all integers or all
    // doubles.
    bool SortOnSlot(size_t slot, bool descending, bool alone, const TCompare& compare)
    {
        // Most comparisons are settled by these few bytes, without a visit to the decoded rows.
        struct TKeyed {
            uint64_t Key;
            uint32_t Row;
            uint32_t Null;
        };
        // Row numbers are held in 32 bits; a larger run is left to Sort.
        if (FOrder.size() > UINT32_MAX)
            return false;
        std::vector<TKeyed> keyed(FOrder.size());
        int kind = 0;  // 1 integers, 2 doubles
        for (size_t i = 0; i < FOrder.size(); ++i) {
            const TDIZVariant& v = Decoded(FOrder[i])[slot];
            TKeyed& k = keyed[i];
            k.Row = uint32_t(FOrder[i]);
            k.Null = v.IsNull() ? 1 : 0;
            k.Key = 0;
            // A null does not fix the kind, so a slot with nothing but nulls is sorted here too.
            if (k.Null)
                continue;
            const int thisKind = SlotKey(v, k.Key);
            // Keys of integers and doubles do not compare with each other. FOrder is untouched so
            // far, so the caller can still sort the ordinary way.
            if (thisKind == 0 || (kind != 0 && thisKind != kind))
                return false;
            kind = thisKind;
        }
        // A null is below every value; descending turns both around.
        std::stable_sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
            if (a.Null != b.Null)
                return descending ? b.Null != 0 : a.Null != 0;
            if (a.Key != b.Key)
                return descending ? a.Key > b.Key : a.Key < b.Key;
            // With alone, rows with equal slots count as equal and keep their order; otherwise the
            // full comparison settles them.
            return !alone && compare(Decoded(a.Row), Decoded(b.Row)) < 0;
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            FOrder[i] = keyed[i].Row;
        return true;
    }

    int64_t MemoryBytes() const { return FBytes; }
    int64_t Count() const override { return int64_t(FOrder.size()); }
    size_t Width() const override { return FWidth; }
    bool InMemory() const override { return true; }
    const TDIZVariant* RowAt(int64_t i) const override { return Decoded(FOrder[size_t(i)]); }

    // Positions of this cursor are row numbers in the run's order, not byte positions as in a
    // store. The run must outlive the cursor.
    std::unique_ptr<TDIZRowCursor> OpenCursor() override
    {
        class TCursor final : public TDIZRowCursor {
        public:
            explicit TCursor(const TMemoryRun& run) : FRun(run) {}
            const TDIZVariant* Next() override
            {
                if (FNext >= FRun.Count())
                    return nullptr;
                FPosition = FNext++;
                return FRun.RowAt(FPosition);
            }
            int64_t Position() const override { return FPosition; }
            void Seek(int64_t position) override { FNext = position; }
            const uint64_t* StoredRow() const override { return FRun.StoredRowAt(FPosition); }

        private:
            const TMemoryRun& FRun;
            int64_t FNext = 0;
            int64_t FPosition = 0;
        };
        return std::make_unique<TCursor>(*this);
    }

private:
    TDIZVariant* Decoded(size_t n) const
    {
        const TChunkPlace place = ChunkOf(n);
        return FChunks[place.Chunk].get() + place.Within * FWidth;
    }

    size_t FWidth;
    std::vector<std::unique_ptr<uint64_t[]>> FBlocks;
    // Capacity and use of the last block, in words; earlier blocks get no more rows.
    size_t FBlockWords = 0;
    size_t FBlockUsed = 0;
    std::vector<std::unique_ptr<TDIZVariant[]>> FChunks;
    // Numbers of the rows, as added, in the run's present order; FStored and the chunks are
    // indexed by these numbers.
    std::vector<size_t> FOrder;
    std::vector<const uint64_t*> FStored;  // by the order rows were added
    int64_t FBytes = 0;
};

TDIZRowSorter::TDIZRowSorter(size_t width, TCompare compare, bool disableTempFiles, int64_t budget)
    : FWidth(width), FCompare(std::move(compare)), FDisableTempFiles(disableTempFiles),
      FBudget(budget >= 0 ? budget : RowSpillBudget()), FRun(std::make_unique<TMemoryRun>(width))
{
}

// Defined here because deleting FRun needs the complete TMemoryRun.
TDIZRowSorter::~TDIZRowSorter() = default;

void TDIZRowSorter::AddValue(const TDIZVariant& value)
{
    FRow.Add(value);
}

void TDIZRowSorter::EndRow()
{
    FRow.Seal();
    FRun->Add(FRow);
    FRow.Reset();
    // Checked after the row is in, so a run may pass the budget by what its last row needed and a
    // spilled run has at least one row, however small the budget.
    if (!FDisableTempFiles && FRun->MemoryBytes() > FBudget)
        SpillRun();
}

void TDIZRowSorter::AddRow(const TDIZVariant* row)
{
    for (size_t i = 0; i < FWidth; ++i)
        FRow.Add(row[i]);
    EndRow();
}

void TDIZRowSorter::SortRun()
{
    // A leading slot outside the row's width means there is none. When SortOnSlot declines, the
    // order is still as the rows were added.
    if (FLeadingSlot < FWidth && FRun->SortOnSlot(FLeadingSlot, FLeadingDescending, FLeadingAlone, FCompare))
        return;
    FRun->Sort(FCompare);
}

void TDIZRowSorter::SpillRun()
{
    SortRun();
    // The budget of 0 sends the runs to a file at once; the memory they would take is what the
    // spill is to free.
    if (!FRunStore)
        FRunStore = std::make_unique<TDIZRowStore>(FWidth, false, 0);
    // The start is taken before the rows are written. The store marks no border between runs, so
    // start and count are the only way to find one again.
    const TRun run {FRunStore->ByteSize(), FRun->Count()};
    for (int64_t i = 0; i < run.Count; ++i)
        FRunStore->AddStoredRow(FRun->StoredRowAt(i));
    FRuns.push_back(run);
    FRun = std::make_unique<TMemoryRun>(FWidth);
}

// Merges count sorted runs, beginning at first, and hands take the rows in order, each decoded and
// in stored form. The runs must stand in the order in which their rows were added, since the run
// number decides between equal rows.
void TDIZRowSorter::MergeRuns(TDIZRowStore& from, const std::vector<TRun>& runs, size_t first, size_t count,
                              const TTakeStored& take)
{
    struct THead {
        const TDIZVariant* Row;
        size_t Run;
        uint64_t Key;  // of the leading slot, when Kind > 0
        int Kind;  // see SlotKey; -1 for a null
    };
    std::vector<std::unique_ptr<TDIZRowCursor>> cursors;
    std::vector<int64_t> left;
    const bool keyed = FLeadingSlot < FWidth;
    auto head = [&](const TDIZVariant* row, size_t run) {
        THead h {row, run, 0, 0};
        if (keyed)
            h.Kind = row[FLeadingSlot].IsNull() ? -1 : SlotKey(row[FLeadingSlot], h.Key);
        return h;
    };
    // The top of the heap is the least row; of equal rows the one of the
    // earlier run, so equal rows keep their order.  Two rows whose leading
    // slot holds numbers of one kind (or nulls) are ordered by it first, as
    // the comparison would order them.
    auto after = [&](const THead& a, const THead& b) {
        // Keys decide only between numbers of one kind or where a null is involved; an integer 3
        // against a double 2.5 goes to the full comparison below.
        if (keyed && a.Kind != 0 && b.Kind != 0 && (a.Kind == b.Kind || a.Kind < 0 || b.Kind < 0)) {
            if (a.Kind < 0 || b.Kind < 0) {
                if (a.Kind != b.Kind)  // a null is below every value
                    return FLeadingDescending ? a.Kind < 0 : b.Kind < 0;
            } else if (a.Key != b.Key) {
                return FLeadingDescending ? a.Key < b.Key : a.Key > b.Key;
            }
            if (FLeadingAlone)
                return a.Run > b.Run;
        }
        const int c = FCompare(a.Row, b.Row);
        return c > 0 || (c == 0 && a.Run > b.Run);
    };
    // A priority_queue keeps its greatest element on top, so the order given to it is reversed:
    // after is true when a comes later than b.
    std::priority_queue<THead, std::vector<THead>, decltype(after)> heap(after);
    for (size_t r = 0; r < count; ++r) {
        const TRun& run = runs[first + r];
        cursors.push_back(from.OpenCursor());
        cursors.back()->Seek(run.Start);
        left.push_back(run.Count);
        if (left.back() > 0) {
            // left is what ends a run: the cursor itself would read on into the next one. An empty
            // run never enters the heap.
            --left.back();
            heap.push(head(cursors.back()->Next(), r));
        }
    }
    while (!heap.empty()) {
        const THead top = heap.top();
        heap.pop();
        // Must come before this run's cursor moves on, as StoredRow belongs to the cursor's latest
        // row. A run has one row in the heap at a time, so that is the row on top.
        take(top.Row, cursors[top.Run]->StoredRow());
        if (left[top.Run] > 0) {
            --left[top.Run];
            heap.push(head(cursors[top.Run]->Next(), top.Run));
        }
    }
}

// Leaves one of two states: no runs in FRuns and FRun sorted, or the rows in at most kFanIn runs
// and FRun empty.
void TDIZRowSorter::PrepareFinalMerge()
{
    if (FRuns.empty()) {
        SortRun();
        return;
    }
    // The rest is spilled even when it is small, so that the merge has a single source. It holds
    // the latest rows and becomes the last run, which keeps equal rows in order.
    if (FRun->Count() > 0)
        SpillRun();
    // Each pass merges neighbouring groups of up to 64 runs: 200 runs become 4, from groups of 64,
    // 64, 64 and 8. Neighbours only, so the order of equal rows survives.
    while (FRuns.size() > kFanIn) {
        auto next = std::make_unique<TDIZRowStore>(FWidth, false, 0);
        std::vector<TRun> merged;
        for (size_t first = 0; first < FRuns.size(); first += kFanIn) {
            const size_t n = std::min(kFanIn, FRuns.size() - first);
            TRun run {next->ByteSize(), 0};
            for (size_t r = first; r < first + n; ++r)
                run.Count += FRuns[r].Count;
            MergeRuns(*FRunStore, FRuns, first, n,
                      [&next](const TDIZVariant*, const uint64_t* stored) { next->AddStoredRow(stored); });
            merged.push_back(run);
        }
        // The old store can go only now that its last group is merged; during a pass the rows
        // exist twice.
        FRunStore = std::move(next);
        FRuns = std::move(merged);
    }
}

// Rows that were never spilled are handed over as the sorted run itself, without a copy. Otherwise
// they are merged into a store with the sorter's own budget. Either way the sorter is left empty.
std::unique_ptr<TDIZRowSet> TDIZRowSorter::Finish()
{
    PrepareFinalMerge();
    if (FRuns.empty()) {
        std::unique_ptr<TDIZRowSet> rows = std::move(FRun);
        FRun = std::make_unique<TMemoryRun>(FWidth);
        return rows;
    }
    auto out = std::make_unique<TDIZRowStore>(FWidth, FDisableTempFiles, FBudget);
    MergeRuns(*FRunStore, FRuns, 0, FRuns.size(),
              [&out](const TDIZVariant*, const uint64_t* stored) { out->AddStoredRow(stored); });
    FRunStore.reset();
    FRuns.clear();
    return out;
}

// Passes the rows on without storing the merged result. Their values point into the run or a
// cursor's buffers, so take must copy what it wants to keep.
void TDIZRowSorter::FinishInto(const TTake& take)
{
    PrepareFinalMerge();
    if (FRuns.empty()) {
        // Held locally, so the rows are released on return and also when take raises.
        const std::unique_ptr<TMemoryRun> rows = std::move(FRun);
        FRun = std::make_unique<TMemoryRun>(FWidth);
        for (int64_t i = 0; i < rows->Count(); ++i)
            take(rows->RowAt(i));
        return;
    }
    // The runs go even when take raises.
    auto release = rtl::ScopeExit([this] {
        FRunStore.reset();
        FRuns.clear();
    });
    MergeRuns(*FRunStore, FRuns, 0, FRuns.size(), [&take](const TDIZVariant* row, const uint64_t*) { take(row); });
}

}  // namespace engine
