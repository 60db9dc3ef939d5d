/*
 * Keeps a whole table in memory behind the TDataSet interface and saves it to, or loads it from,
 * one checksummed file. FRecords owns the records, FById finds them by id, and FView lists
 * pointers to those that pass the master range and the filter, sorted by FKey. Cursor moves,
 * bookmarks, searches and record numbers work on positions in FView, and GetRecord copies the
 * record there into a buffer. Edits change the buffer and reach the store in InternalPost.
 * Positions are found by binary search, so after FKey changes, FView must be rebuilt before the
 * next lookup.
 */
#include "platform/db/client_dataset.h"

#include "platform/db/filter_expr.h"
#include "platform/db/native_buffers.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant_text.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace data {

// One stored record. Ids start at 1, so 0 can stand for "no record"; the id is also the bookmark
// value and the last sort criterion. BLOB strings are shared and const: copying a record to a
// buffer copies pointers only, and a change must replace the pointer, or the stored record would
// change before the post.
struct TClientDataSet::Record {
    uint32_t Id = 0;
    std::vector<uint8_t> Data;
    std::vector<std::shared_ptr<const std::string>> Blobs;
};

// What a TRecordBuffer handle really points to: a private copy of one record's contents plus the
// state that belongs to the buffer alone. Data and Blobs have the same layout as in Record, so
// loading and posting are plain vector copies.
struct TClientDataSet::Buffer {
    std::vector<uint8_t> Data;
    std::vector<std::shared_ptr<const std::string>> Blobs;
    // Calculated fields sit here and not in Data: at the field's Offset one flag byte (0 means
    // null), then the value.
    std::vector<uint8_t> Calc;
    // Id of the stored record this buffer was loaded from, or 0 for a freshly initialised one.
    uint32_t RecId = 0;
    TBookmarkFlag Flag = bfCurrent;
};

namespace {

using Buffer = TClientDataSet::Buffer;

// The base class handles buffers as opaque pointers. Each one must come from AllocRecordBuffer,
// since this cast has no check.
Buffer* AsBuf(TRecordBuffer b)
{
    return reinterpret_cast<Buffer*>(b);
}

// Bytes of the native value of a field type (0 for BLOBs, -1 unsupported).
int NativeSize(TFieldType type, int size)
{
    // Sizes include terminators and length prefixes: a ftString of size 10 takes 11 bytes, a
    // ftWideString of size 10 takes (10 + 1) * 2 = 22. Record layout and file format both rest on
    // these numbers, so changing one makes files saved earlier unreadable.
    switch (type) {
    case ftString:
    case ftFixedChar:
        return size + 1;
    case ftGuid:
        return 38 + 1;
    case ftWideString:
    case ftFixedWideChar:
        return (size + 1) * 2;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
        return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
        return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
        return 8;
    case ftTimeStamp:
        return static_cast<int>(sizeof(TSQLTimeStamp));
    case ftBytes:
        return size;
    // Two bytes of length come first, then up to size bytes of content.
    case ftVarBytes:
        return size + 2;
    default:
        return IsBlobFieldType(type) ? 0 : -1;
    }
}

bool IsNarrowString(TFieldType t)
{
    return t == ftString || t == ftFixedChar || t == ftGuid;
}
bool IsWideString(TFieldType t)
{
    return t == ftWideString || t == ftFixedWideChar;
}

// Values follow a one-byte flag in a packed record, so p is often not aligned for T; memcpy reads
// it without an unaligned access.
template <class T> T Get(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A stream over a copy of one BLOB value of a record buffer.  A writing
// stream puts its content back into the buffer when it is freed and reports
// the field as changed.
class TClientBlobStream : public rtl::TMemoryStream {
public:
    TClientBlobStream(TDataSet* ds, TField* field, Buffer* buffer, int slot, bool write,
                      std::function<void(TField*)> changed)
        : FDataSet(ds), FField(field), FBuffer(buffer), FSlot(slot), FWrite(write), FChanged(std::move(changed))
    {
    }

    // Puts the content back only while the dataset is still in an edit state; after a post or
    // cancel the text is dropped. The dataset is asked for its state here, so a writing stream
    // must be freed before the dataset is. Errors go to the application's handler because a
    // destructor must not raise.
    ~TClientBlobStream() override
    {
        if (!FWrite || !FBuffer)
            return;
        try {
            if (!IsEditState(FDataSet->State()))
                return;  // the edit ended first
            const uint8_t* p = Memory();
            int64_t n = Size();
            // A new string replaces the old pointer, so the stored record, which may share the old
            // one, keeps its value until the post. Empty content becomes a null pointer: an empty
            // BLOB and a null BLOB are the same thing throughout this class.
            FBuffer->Blobs[static_cast<size_t>(FSlot)] =
                n > 0 ? std::make_shared<const std::string>(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
                      : nullptr;
            FField->Modified = true;
            FChanged(FField);
        } catch (const std::exception& e) {
            ApplicationHandleException(e);
        }
    }

private:
    TDataSet* FDataSet;
    TField* FField;
    Buffer* FBuffer;
    int FSlot;
    bool FWrite;
    std::function<void(TField*)> FChanged;
};

// --- file format ---------------------------------------------------------------

constexpr char kMagic[8] = {'O', 'S', 'T', 'C', 'D', 'S', '\r', '\n'};
// LoadFromBytes accepts this number alone, so any change to what SaveToBytes writes needs a new
// one.
constexpr uint16_t kVersion = 1;

// Thrown while a file is being parsed and turned by LoadFromBytes into a database error that also
// names the source.
struct BadFile {
    std::string reason;
};

// Collects the file image in memory. Numbers are copied byte for byte, so they appear in the byte
// order of the machine that saves.
class Writer {
public:
    std::string out;
    template <class T> void Put(T v)
    {
        char b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        out.append(b, sizeof v);
    }
    void Bytes(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
    // Length-prefixed bytes: a 32-bit count, then the content without a terminator. Used for BLOBs
    // and byte fields as well as for text.
    void Text32(const std::string& s)
    {
        if (s.size() > 0xFFFFFFFFu)
            throw rtl::EDatabaseError("Value too large to save");
        Put<uint32_t>(static_cast<uint32_t>(s.size()));
        out += s;
    }
};

// Reads back what Writer put, in the same order, and throws BadFile instead of reading past end.
// It keeps a reference to the data, and Take returns a pointer into it, so the string must outlive
// both.
class Reader {
public:
    Reader(const std::string& data, size_t end) : FData(data), FEnd(end) {}
    template <class T> T Get()
    {
        Need(sizeof(T));
        T v;
        std::memcpy(&v, FData.data() + FPos, sizeof v);
        FPos += sizeof v;
        return v;
    }
    const char* Take(size_t n)
    {
        Need(n);
        const char* p = FData.data() + FPos;
        FPos += n;
        return p;
    }
    std::string Text32(size_t max)
    {
        uint32_t n = Get<uint32_t>();
        // The length is compared with the field's limit before anything is allocated or copied, so
        // a wrong count cannot ask for a huge string.
        if (n > max)
            throw BadFile {"value longer than its field"};
        return std::string(Take(n), n);
    }
    bool AtEnd() const { return FPos == FEnd; }

private:
    void Need(size_t n)
    {
        // FPos never passes FEnd, so the subtraction cannot wrap, whereas FPos + n could for a
        // large n.
        if (n > FEnd - FPos)
            throw BadFile {"file is truncated"};
    }
    const std::string& FData;
    size_t FEnd;
    size_t FPos = 0;
};

std::string ReadWholeFile(const std::string& fileName)
{
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        throw rtl::EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(err));
    }
    std::string data;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal interrupted the call before any data arrived; the read is simply repeated.
            if (errno == EINTR)
                continue;
            // Saved first, because close may overwrite errno and the message would then give the
            // wrong cause.
            int err = errno;
            ::close(fd);
            throw rtl::EReadError("Cannot read file \"" + fileName + "\". " + std::strerror(err));
        }
        if (n == 0)
            break;
        data.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

// Writes beside the target and renames, so that a crash never leaves a
// half-written backup under the real name.
void WriteWholeFile(const std::string& fileName, const std::string& data)
{
    // The temporary file lies in the target's directory, hence normally on the same file system,
    // which rename needs to replace the target in one step.
    std::string tmp = fileName + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        int err = errno;
        throw rtl::EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(err));
    }
    size_t done = 0;
    // write may take fewer bytes than asked for, so the loop goes on from done until the whole
    // image is out.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw rtl::EWriteError("Cannot write file \"" + fileName + "\". " + std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename; otherwise a crash could leave the real name
    // pointing at content that was never written. A failing close also counts as a failed save,
    // since some file systems report write errors only then.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw rtl::EWriteError("Cannot write file \"" + fileName + "\". " + std::strerror(err));
    }
    if (::rename(tmp.c_str(), fileName.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw rtl::EWriteError("Cannot write file \"" + fileName + "\". " + std::strerror(err));
    }
}

}  // namespace

// --- construction -----------------------------------------------------------------

TClientDataSet::TClientDataSet(TComponent* owner) : TDataSet(owner), FMasterLink(this)
{
    // The link calls back when the master moves or goes away; both handlers rebuild FView, so the
    // detail follows without the caller doing anything.
    FMasterLink.OnMasterChange = [this] { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TClientDataSet::~TClientDataSet()
{
    BeginDestroy();
    // The master is detached before closing, so that it can no longer call into a dataset that is
    // being taken apart.
    FMasterLink.SetDataSource(nullptr);
    try {
        Close();
    } catch (...) {  // swallowed: a destructor must not raise
    }
    DestroyFields();
}

void TClientDataSet::SetMasterSource(TDataSource* source)
{
    // A dataset that is, directly or through others, its own master would trigger its own range
    // updates without end.
    if (source && IsLinkedTo(source))
        DatabaseError(msg::CircularDataLink, this);
    FMasterLink.SetDataSource(source);
}

void TClientDataSet::SetReadOnly(bool value)
{
    FReadOnly = value;
}

// Starts an empty table and opens it. The structure comes from FieldDefs or, if there are none,
// from the data fields already created on the dataset. The dataset must be closed, and all
// definitions are checked before FDefs and the records are replaced, so a rejected structure
// leaves them as they were.
void TClientDataSet::CreateDataSet()
{
    CheckInactive();
    if (FieldDefs().Count() == 0) {
        for (TField* f : Fields())
            if (f->FieldKind() == fkData) {
                TFieldDef& d = FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required);
                // A TFieldDef carries the precision but Add does not take it, so float fields pass
                // it on separately.
                if (auto* ff = dynamic_cast<TFloatField*>(f))
                    d.Precision = ff->Precision;
            }
    }
    if (FieldDefs().Count() == 0)
        DatabaseError("Missing field definitions", this);
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef& d = FieldDefs()[i];
        if (NativeSize(d.DataType, d.Size) < 0)
            DatabaseError("Field type " + std::string(FieldTypeName(d.DataType)) + " of field '" + d.Name +
                              "' is not supported",
                          this);
        // LoadFromBytes enforces the same range, so what can be created can also be loaded again.
        // At the upper limit the content length of a ftVarBytes still fits its 16-bit prefix.
        if (d.Size < 0 || d.Size > 65534)
            DatabaseError("Invalid field size of field '" + d.Name + "'", this);
    }
    // FDefs is the private copy that the layout and the records follow. FieldDefs can be edited by
    // callers; InternalInitFieldDefs overwrites it from FDefs at each open.
    FDefs.Assign(FieldDefs());
    BuildLayout();
    FRecords.clear();
    FById.clear();
    FView.clear();
    FNextId = 1;
    FNextAutoInc = 1;
    FHasData = true;
    // InternalOpen refuses to run without FHasData, so it is set before Open; if Open raises, the
    // guard takes it back and the dataset counts as having no data.
    auto noData = rtl::ScopeExit([this] { FHasData = false; });
    Open();
    noData.Dismiss();
}

// Gives each field a flag byte and its native bytes, packed in definition order. For an integer, a
// string of size 10 and a BLOB the offsets are 0, 5 and 17 and FDataSize is 18. A BLOB has only
// the flag byte in Data, which stays unused, and a slot number in Blobs. LoadFromBytes computes
// the same layout and must be kept in step.
void TClientDataSet::BuildLayout()
{
    FOffsets.assign(static_cast<size_t>(FDefs.Count()), 0);
    FSizes.assign(static_cast<size_t>(FDefs.Count()), 0);
    FBlobSlot.assign(static_cast<size_t>(FDefs.Count()), -1);
    FDataSize = 0;
    FBlobCount = 0;
    for (int i = 0; i < FDefs.Count(); ++i) {
        const TFieldDef& d = FDefs[i];
        int n = NativeSize(d.DataType, d.Size);
        FOffsets[static_cast<size_t>(i)] = FDataSize;
        FSizes[static_cast<size_t>(i)] = n;
        FDataSize += 1 + n;
        if (n == 0)
            FBlobSlot[static_cast<size_t>(i)] = FBlobCount++;
    }
}

// --- opening and closing --------------------------------------------------------------

void TClientDataSet::InternalInitFieldDefs()
{
    if (FHasData)
        FieldDefs().Assign(FDefs);
}

// Needs data supplied by CreateDataSet or LoadFromBytes. The order matters: fields are created and
// bound first, then the scratch record is allocated, the sort key and filter are prepared, and
// last the view is built from all of these.
void TClientDataSet::InternalOpen()
{
    if (!FHasData)
        DatabaseError("Missing data provider or data packet", this);
    InternalInitFieldDefs();
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    // A bookmark is just the 32-bit record id, so it stays usable when the order or the filter
    // changes.
    SetBookmarkSize(static_cast<int>(sizeof(uint32_t)));
    // Undoes the steps so far if a later one raises, for example on a bad filter text or an
    // unknown index field. FCursorOpen is reset first, so field reads return nothing during the
    // cleanup.
    auto undo = rtl::ScopeExit([this] {
        FCursorOpen = false;
        if (FScratch) {
            TRecordBuffer b = reinterpret_cast<TRecordBuffer>(FScratch);
            FreeRecordBuffer(b);
            FScratch = nullptr;
        }
        BindFields(false);
        if (DefaultFields())
            DestroyFields();
    });
    // One record shared by PassesFilter and Lookup for evaluating a record without touching the
    // active buffer. Its content is valid only until the next use by either.
    FScratch = AsBuf(AllocRecordBuffer());
    BuildOrder();
    if (!Filter().empty())
        ParseFilter(Filter(), FilterOptions(), FFilterExpr);
    else
        FFilterExpr.reset();
    // Must precede RebuildView: an OnFilterRecord handler reads fields through GetFieldData, which
    // reports every field as null while the cursor is not open.
    FCursorOpen = true;
    ApplyMasterRange();
    RebuildView();
    undo.Dismiss();
    // Opens before the first record; the first gmNext moves to index 0.
    FCursor = -1;
    FCursorLost = false;
}

// Closing throws the records away. With FHasData cleared, the dataset can be opened again only
// after CreateDataSet or a load, so anything worth keeping must be saved first.
void TClientDataSet::InternalClose()
{
    BindFields(false);
    if (DefaultFields())
        DestroyFields();
    if (FScratch) {
        TRecordBuffer b = reinterpret_cast<TRecordBuffer>(FScratch);
        FreeRecordBuffer(b);
        FScratch = nullptr;
    }
    // FView and FById hold bare pointers into FRecords and are emptied before their targets are
    // destroyed.
    FView.clear();
    FById.clear();
    FRecords.clear();
    FFilterExpr.reset();
    FRangeActive = false;
    FHasData = false;
    FCursorOpen = false;
    FCursor = -1;
}

// --- buffers ------------------------------------------------------------------------------

TRecordBuffer TClientDataSet::AllocRecordBuffer()
{
    // The sizes are those of the current layout, so a buffer must not be kept across a change of
    // structure.
    auto* b = new Buffer;
    b->Data.assign(static_cast<size_t>(FDataSize), 0);
    b->Blobs.assign(static_cast<size_t>(FBlobCount), nullptr);
    b->Calc.assign(static_cast<size_t>(CalcFieldsSize()), 0);
    return reinterpret_cast<TRecordBuffer>(b);
}

void TClientDataSet::FreeRecordBuffer(TRecordBuffer& buffer)
{
    // Deleted through its real type, so that the vectors and the shared BLOB strings are released
    // too.
    delete AsBuf(buffer);
    buffer = nullptr;
}

void TClientDataSet::InternalInitRecord(TRecordBuffer buffer)
{
    // Zeroed flag bytes make every field null, and RecId 0 ties the buffer to no stored record.
    Buffer* b = AsBuf(buffer);
    std::fill(b->Data.begin(), b->Data.end(), 0);
    std::fill(b->Blobs.begin(), b->Blobs.end(), nullptr);
    b->RecId = 0;
}

void TClientDataSet::ClearCalcFields(TRecordBuffer buffer)
{
    Buffer* b = AsBuf(buffer);
    b->Calc.assign(static_cast<size_t>(CalcFieldsSize()), 0);
}

// Copies the stored contents, with BLOBs shared by pointer. Calc is left alone; callers that need
// calculated values clear or compute them afterwards.
void TClientDataSet::LoadBuffer(Buffer& b, const Record& r)
{
    b.Data = r.Data;
    b.Blobs = r.Blobs;
    b.RecId = r.Id;
    b.Flag = bfCurrent;
}

TClientDataSet::Buffer* TClientDataSet::ActiveBuf() const
{
    return AsBuf(ActiveBuffer());
}

// FCursor runs from -1 (before the first record) to the size of FView (after the last). With 3
// records, gmNext from 2 moves to 3 and returns grEOF, and a following gmPrior returns to 2. The
// buffer is filled only when the result is grOK.
TGetResult TClientDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck)
{
    const int n = static_cast<int>(FView.size());
    switch (mode) {
    case gmCurrent:
        // Set when a bookmark's record was not in the view. FCursor still holds the old position
        // then, and handing out that record would present the wrong one as current.
        if (FCursorLost)
            return grError;
        if (FCursor < 0)
            return grBOF;
        if (FCursor >= n)
            return grEOF;
        break;
    case gmNext:
        FCursorLost = false;
        if (FCursor < n)
            ++FCursor;
        if (FCursor >= n) {
            FCursor = n;
            return grEOF;
        }
        break;
    case gmPrior:
        FCursorLost = false;
        if (FCursor >= 0)
            --FCursor;
        if (FCursor < 0) {
            FCursor = -1;
            return grBOF;
        }
        break;
    }
    Buffer* b = AsBuf(buffer);
    LoadBuffer(*b, *FView[static_cast<size_t>(FCursor)]);
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    return grOK;
}

// --- positions and bookmarks ------------------------------------------------------------------

void TClientDataSet::InternalFirst()
{
    FCursor = -1;
    FCursorLost = false;
}

void TClientDataSet::InternalLast()
{
    FCursor = static_cast<int>(FView.size());
    FCursorLost = false;
}

void TClientDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data)
{
    std::memcpy(data, &AsBuf(buffer)->RecId, sizeof(uint32_t));
}

void TClientDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data)
{
    if (data)
        std::memcpy(&AsBuf(buffer)->RecId, data, sizeof(uint32_t));
}

TBookmarkFlag TClientDataSet::GetBookmarkFlag(TRecordBuffer buffer)
{
    return AsBuf(buffer)->Flag;
}

void TClientDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value)
{
    AsBuf(buffer)->Flag = value;
}

// Looks the id up and then finds its place in FView by binary search. A record that is deleted or
// filtered out does not raise; it sets FCursorLost, which the next gmCurrent reports as grError.
void TClientDataSet::InternalGotoBookmark(const uint8_t* bookmark)
{
    // Bookmark bytes have no guaranteed alignment, so the id is copied out instead of being read
    // through a cast pointer.
    uint32_t id;
    std::memcpy(&id, bookmark, sizeof id);
    auto it = FById.find(id);
    int pos = it == FById.end() ? -1 : PositionOf(it->second);
    if (pos < 0) {
        FCursorLost = true;
    } else {
        FCursor = pos;
        FCursorLost = false;
    }
}

void TClientDataSet::InternalSetToRecord(TRecordBuffer buffer)
{
    InternalGotoBookmark(reinterpret_cast<const uint8_t*>(&AsBuf(buffer)->RecId));
}

// Existing in the store is not enough: the record must also be in the current view, or going to
// the bookmark would lose the cursor.
bool TClientDataSet::BookmarkValid(const TBookmark& bookmark)
{
    if (!FCursorOpen || bookmark.size() != sizeof(uint32_t))
        return false;
    uint32_t id;
    std::memcpy(&id, bookmark.data(), sizeof id);
    auto it = FById.find(id);
    return it != FById.end() && PositionOf(it->second) >= 0;
}

// Orders two bookmarks as their records sort, without needing either in the view. If a record no
// longer exists, the ids decide, so that the answer stays consistent between calls.
int TClientDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b)
{
    if (a.empty() || b.empty())
        return TDataSet::CompareBookmarks(a, b);
    if (a.size() != sizeof(uint32_t) || b.size() != sizeof(uint32_t))
        return 0;
    uint32_t ia, ib;
    std::memcpy(&ia, a.data(), sizeof ia);
    std::memcpy(&ib, b.data(), sizeof ib);
    if (ia == ib)
        return 0;
    auto ra = FById.find(ia), rb = FById.find(ib);
    if (ra == FById.end() || rb == FById.end())
        return ia < ib ? -1 : 1;
    return RecordBefore(ra->second, rb->second) ? -1 : 1;
}

int TClientDataSet::GetRecordCount() const
{
    if (!FCursorOpen)
        return 0;
    return static_cast<int>(FView.size());
}

// Record numbers are 1-based positions in FView. While calculated fields are computed, the record
// in question is the one in CalcBuffer and not the active one. A buffer not flagged bfCurrent,
// such as one being inserted, has no number and gives -1.
int TClientDataSet::GetRecNo() const
{
    if (!FCursorOpen)
        return -1;
    Buffer* b = State() == dsCalcFields ? AsBuf(CalcBuffer()) : (IsEmpty() ? nullptr : ActiveBuf());
    if (!b || b->Flag != bfCurrent)
        return -1;
    auto it = FById.find(b->RecId);
    if (it == FById.end())
        return -1;
    int pos = PositionOf(it->second);
    return pos < 0 ? -1 : pos + 1;
}

void TClientDataSet::SetRecNoImpl(int value)
{
    CheckBrowseMode();
    // Numbers outside 1 to the view's size, and the current number itself, are ignored without an
    // error or scroll events.
    if (value < 1 || value > static_cast<int>(FView.size()) || value == GetRecNo())
        return;
    DoBeforeScroll();
    FCursor = value - 1;
    FCursorLost = false;
    Resync(TResyncMode {rmCenter});
    DoAfterScroll();
}

// Moves the cursor alone, without events or a resync, and tells the caller by the result whether
// the number existed.
bool TClientDataSet::InternalSetToRecNo(int recNo)
{
    if (!FCursorOpen || recNo < 1 || recNo > static_cast<int>(FView.size()))
        return false;
    FCursor = recNo - 1;
    FCursorLost = false;
    return true;
}

// --- order, filter, range ----------------------------------------------------------------------

void TClientDataSet::SetIndexFieldNames(const std::string& names)
{
    if (Active())
        CheckBrowseMode();
    // The two ways to name an order exclude each other, so setting one clears the other; both old
    // values are kept for the way back.
    std::string oldNames = FIndexFieldNames, oldIndex = FIndexName;
    FIndexFieldNames = names;
    FIndexName.clear();
    if (Active()) {
        try {
            // FIndexFieldNames must already hold the new names, as BuildOrder reads them from
            // there. If a name is unknown or a BLOB, the old names return and the key is built
            // again from them, so the order stays as it was.
            BuildOrder();
        } catch (...) {  // not a guard: BuildOrder may raise
            FIndexFieldNames = oldNames;
            FIndexName = oldIndex;
            BuildOrder();
            throw;
        }
        // The detail key names come from the index, so a new order can change which fields the
        // master range compares.
        ApplyMasterRange();
        ResyncKeepCurrent();
    }
}

void TClientDataSet::SetIndexName(const std::string& name)
{
    if (Active())
        CheckBrowseMode();
    std::string oldNames = FIndexFieldNames, oldIndex = FIndexName;
    FIndexName = name;
    FIndexFieldNames.clear();
    if (Active()) {
        try {
            // Falls back like SetIndexFieldNames: the previous order is restored before the error
            // goes on to the caller.
            BuildOrder();
        } catch (...) {  // not a guard: BuildOrder may raise
            FIndexFieldNames = oldNames;
            FIndexName = oldIndex;
            BuildOrder();
            throw;
        }
        ApplyMasterRange();
        ResyncKeepCurrent();
    }
}

// Turns the index name or the field list into FKey. With neither, the key is empty and records
// sort by id, which is the order of insertion. FView is still sorted the old way when this
// returns, so the callers rebuild it before looking up positions.
void TClientDataSet::BuildOrder()
{
    std::vector<KeyPart> key;
    auto defOf = [&](const std::string& name) {
        int i = FDefs.IndexOf(name);
        if (i < 0)
            DatabaseError(Msg(msg::FieldNotFound, {name}), this);
        if (FSizes[static_cast<size_t>(i)] == 0)
            DatabaseError("Cannot order by the BLOB field '" + FDefs[i].Name + "'", this);
        return i;
    };
    if (!FIndexName.empty()) {
        TIndexDef* d = IndexDefs().Find(FIndexName);
        auto desc = SplitNames(d->DescFields);
        auto ci = SplitNames(d->CaseInsFields);
        auto listed = [](const std::vector<std::string>& list, const std::string& n) {
            for (const auto& x : list)
                if (SameName(x, n))
                    return true;
            return false;
        };
        // Descending and case-insensitive order can apply to the whole index through its options
        // or to single fields through its lists; either one is enough.
        for (const auto& n : SplitNames(d->Fields))
            key.push_back({defOf(n), d->Options.Contains(ixDescending) || listed(desc, n),
                           d->Options.Contains(ixCaseInsensitive) || listed(ci, n)});
    } else {
        for (const auto& n : SplitNames(FIndexFieldNames))
            key.push_back({defOf(n), false, false});
    }
    // Stored only once every name has been resolved, so an error leaves the previous key
    // untouched.
    FKey = std::move(key);
}

bool TClientDataSet::GetIsIndexField(const TField* field) const
{
    // FieldNo counts from 1, definitions from 0.
    for (const auto& k : FKey)
        if (k.Def == field->FieldNo() - 1)
            return true;
    return false;
}

// Decodes one field from the stored bytes into a Variant for sorting, filtering, ranges and
// searches. A clear flag byte, or a missing or empty BLOB, gives Null.
rtl::Variant TClientDataSet::ValueOf(const Record& r, int def) const
{
    const TFieldDef& d = FDefs[def];
    const int slot = FBlobSlot[static_cast<size_t>(def)];
    if (slot >= 0) {
        const auto& blob = r.Blobs[static_cast<size_t>(slot)];
        if (!blob || blob->empty())
            return rtl::Null();
        // Text BLOBs become strings and can be compared as text; all other BLOBs become byte
        // arrays.
        if (d.DataType == ftMemo || d.DataType == ftFmtMemo || d.DataType == ftWideMemo || d.DataType == ftOraClob)
            return rtl::Variant(*blob);
        return rtl::Variant::FromBytes(*blob);
    }
    const uint8_t* p = r.Data.data() + FOffsets[static_cast<size_t>(def)];
    if (!p[0])
        return rtl::Null();
    ++p;
    switch (d.DataType) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
        // FSizes includes the terminator, so at most size characters are read even if none is
        // found.
        return rtl::Variant(
            std::string(reinterpret_cast<const char*>(p),
                        strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(FSizes[def] - 1))));
    case ftWideString:
    case ftFixedWideChar: {
        std::u16string s;
        // Stops before the terminator unit: for size 10, FSizes is 22, that is 11 units, and i
        // runs from 0 to 9.
        for (int i = 0; i + 1 < FSizes[static_cast<size_t>(def)] / 2; ++i) {
            char16_t c = Get<char16_t>(p + 2 * i);
            if (!c)
                break;
            s += c;
        }
        return rtl::Variant(s);
    }
    case ftSmallint:
        return rtl::Variant(Get<int16_t>(p));
    case ftWord:
        return rtl::Variant(Get<uint16_t>(p));
    case ftBoolean:
        return rtl::Variant(Get<int16_t>(p) != 0);
    case ftInteger:
    case ftAutoInc:
        return rtl::Variant(Get<int32_t>(p));
    case ftLargeint:
        return rtl::Variant(static_cast<long long>(Get<int64_t>(p)));
    case ftFloat:
        return rtl::Variant(Get<double>(p));
    case ftCurrency:
        return rtl::Variant(rtl::Variant(Get<double>(p)).ToCurrency());
    // Held as the raw 64-bit integer of a Currency, not as a double like ftCurrency.
    case ftBCD:
        return rtl::Variant(rtl::Currency::FromRaw(Get<int64_t>(p)));
    case ftDate:
        return rtl::VarFromDateTime(NativeDateToDateTime(Get<int32_t>(p)));
    case ftTime:
        return rtl::VarFromDateTime(NativeTimeToDateTime(Get<int32_t>(p)));
    case ftDateTime:
        return rtl::VarFromDateTime(NativeDateTimeToDateTime(Get<double>(p)));
    case ftTimeStamp: {
        try {
            return rtl::VarFromDateTime(SQLTimeStampToDateTime(Get<TSQLTimeStamp>(p)));
        } catch (const rtl::EConvertError&) {
            // A stored timestamp that is not a real date counts as null, so that it cannot break a
            // sort or a filter.
            return rtl::Null();
        }
    }
    case ftBytes:
        return rtl::Variant::FromBytes(p, static_cast<size_t>(FSizes[static_cast<size_t>(def)]));
    case ftVarBytes: {
        // The stored length is cut to the room in the slot, so that the copy stays inside the
        // field.
        uint16_t len =
            std::min<uint16_t>(Get<uint16_t>(p), static_cast<uint16_t>(FSizes[static_cast<size_t>(def)] - 2));
        return rtl::Variant::FromBytes(p + 2, len);
    }
    default:
        return rtl::Null();
    }
}

namespace {

// Three-way comparison behind sorting and the master range. Nulls are equal to each other and less
// than any value. Values that cannot be compared count as equal, which leaves the decision to the
// next key part or the id.
int CompareValues(const rtl::Variant& a, const rtl::Variant& b, bool caseInsensitive)
{
    const bool na = rtl::VarIsEmptyOrNull(a), nb = rtl::VarIsEmptyOrNull(b);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);  // nulls first
    if (rtl::VarIsStr(a) && rtl::VarIsStr(b)) {
        std::string sa = a.ToString(), sb = b.ToString();
        int c = caseInsensitive ? rtl::AnsiCompareText(sa, sb) : rtl::AnsiCompareStr(sa, sb);
        // Texts that collate as equal may still differ in their bytes; the byte comparison gives
        // them a fixed order when case matters.
        if (c == 0 && !caseInsensitive)
            c = sa.compare(sb);
        return c;
    }
    try {
        switch (rtl::VarCompareValue(a, b)) {
        case rtl::vrLessThan:
            return -1;
        case rtl::vrGreaterThan:
            return 1;
        default:
            return 0;
        }
    } catch (const rtl::EVariantError&) {
        return 0;
    }
}

}  // namespace

// Tries the key parts in turn, and the first difference decides; a descending part turns its
// result round, which puts nulls last. The unique id settles ties, so no two records compare as
// equal. PositionOf depends on that: binary search can then land on exactly one record.
bool TClientDataSet::RecordBefore(const Record* a, const Record* b) const
{
    for (const auto& k : FKey) {
        int c = CompareValues(ValueOf(*a, k.Def), ValueOf(*b, k.Def), k.CaseInsensitive);
        if (c != 0)
            return k.Descending ? c > 0 : c < 0;
    }
    return a->Id < b->Id;
}

// The index where the record belongs in FView, whether or not it is there now. It is only
// meaningful while FView is sorted by the current FKey and the listed records have not changed
// since.
int TClientDataSet::InsertPosition(const Record* r) const
{
    auto it = std::lower_bound(FView.begin(), FView.end(), r,
                               [this](const Record* x, const Record* y) { return RecordBefore(x, y); });
    return static_cast<int>(it - FView.begin());
}

// Finds a record in O(log n) comparisons or returns -1 if it is not in the view. It reads the
// record's current values, so it must be called before these change or the record is destroyed.
int TClientDataSet::PositionOf(const Record* r) const
{
    int pos = InsertPosition(r);
    if (pos < static_cast<int>(FView.size()) && FView[static_cast<size_t>(pos)] == r)
        return pos;
    return -1;
}

// The expression is tested first and the handler runs only for records that pass it. For the
// handler the record is loaded into FScratch and the dataset is switched to dsFilter, so that
// field reads see this record and not the active one.
bool TClientDataSet::PassesFilter(const Record& r, const TFilterExpression* expr)
{
    if (expr && !expr->Evaluate([&](int i) { return ValueOf(r, i); }))
        return false;
    if (OnFilterRecord()) {
        LoadBuffer(*FScratch, r);
        ClearCalcFields(reinterpret_cast<TRecordBuffer>(FScratch));
        TRecordBuffer oldFilter = FilterBuffer();
        SetFilterBuffer(reinterpret_cast<TRecordBuffer>(FScratch));
        TDataSetState old = SetTempState(dsFilter);
        bool accept = true;
        try {
            OnFilterRecord()(*this, accept);
        } catch (const std::exception& e) {
            // The handler's error is shown; the record counts as Accept says.
            RestoreState(old);
            SetFilterBuffer(oldFilter);
            ApplicationHandleException(e);
            return accept;
        }
        RestoreState(old);
        SetFilterBuffer(oldFilter);
        return accept;
    }
    return true;
}

bool TClientDataSet::InRange(const Record& r) const
{
    if (!FRangeActive)
        return true;
    // FRangeDefs and FRangeValues run in parallel: entry i pairs a detail field with the master's
    // value for it. Every pair must match, and text is compared with case.
    for (size_t i = 0; i < FRangeDefs.size(); ++i) {
        const rtl::Variant& m = FRangeValues[i];
        rtl::Variant v = ValueOf(r, FRangeDefs[i]);
        // A master without a key (a new master not yet posted) has no details.
        if (rtl::VarIsEmptyOrNull(m) || rtl::VarIsEmptyOrNull(v))
            return false;
        if (CompareValues(v, m, false) != 0)
            return false;
    }
    return true;
}

// Decides whether a record is listed in FView. The master range applies even when Filtered is off;
// expression and handler count only when it is on.
bool TClientDataSet::Accept(const Record& r)
{
    if (!InRange(r))
        return false;
    if (!Filtered())
        return true;
    return PassesFilter(r, FFilterExpr.get());
}

void TClientDataSet::RebuildView()
{
    // Built aside and swapped in at the end, so FView stays complete if evaluating a record
    // raises, and while handlers run.
    std::vector<Record*> view;
    view.reserve(FRecords.size());
    for (const auto& r : FRecords)
        if (Accept(*r))
            view.push_back(r.get());
    std::stable_sort(view.begin(), view.end(), [this](const Record* a, const Record* b) { return RecordBefore(a, b); });
    FView = std::move(view);
    FCursorLost = false;
    // A shorter view could leave the cursor beyond its end, so it is held at "after the last".
    if (FCursor > static_cast<int>(FView.size()))
        FCursor = static_cast<int>(FView.size());
}

// Rebuilds the view and stays on the same record at its new position. The id must be taken before
// the rebuild. Without a current record id stays 0, which no record has, and the dataset goes to
// the first record, as it does when the record is no longer listed.
void TClientDataSet::ResyncKeepCurrent()
{
    uint32_t id = 0;
    if (!IsEmpty() && ActiveBuf()->Flag == bfCurrent)
        id = ActiveBuf()->RecId;
    RebuildView();
    auto it = FById.find(id);
    int pos = it == FById.end() ? -1 : PositionOf(it->second);
    FCursor = pos >= 0 ? pos : -1;
    if (pos < 0) {
        First();
        return;
    }
    CursorPosChanged();
    Resync(TResyncMode {});
}

void TClientDataSet::ParseFilter(const std::string& text, TFilterOptions options,
                                 std::unique_ptr<TFilterExpression>& out) const
{
    if (text.empty()) {
        out.reset();
        return;
    }
    std::vector<std::string> names;
    std::vector<TFieldType> types;
    // Names are passed in definition order, so the field index the expression hands back in
    // PassesFilter can go straight to ValueOf.
    for (int i = 0; i < FDefs.Count(); ++i) {
        names.push_back(FDefs[i].Name);
        types.push_back(FDefs[i].DataType);
    }
    // Assigned only after the parse succeeds; a bad text leaves out as it was.
    out = std::make_unique<TFilterExpression>(text, names, types, options);
}

void TClientDataSet::SetFiltered(bool value)
{
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    TDataSet::SetFiltered(value);
    // Switching the filter on goes to the first match, because the current record may no longer be
    // listed.
    if (value) {
        RebuildView();
        First();
    } else {
        Refresh();  // keeps the current record
    }
}

void TClientDataSet::SetFilterText(const std::string& text)
{
    if (!Active()) {
        TDataSet::SetFilterText(text);
        return;
    }
    CheckBrowseMode();
    std::unique_ptr<TFilterExpression> expr;
    ParseFilter(text, FilterOptions(), expr);  // a bad text raises and changes nothing
    TDataSet::SetFilterText(text);
    // Kept up to date even while Filtered is off, since SetFiltered does not parse the text again.
    FFilterExpr = std::move(expr);
    if (Filtered()) {
        RebuildView();
        First();
    }
}

void TClientDataSet::SetFilterOptions(TFilterOptions options)
{
    if (!Active()) {
        TDataSet::SetFilterOptions(options);
        return;
    }
    CheckBrowseMode();
    std::unique_ptr<TFilterExpression> expr;
    // The options go into the parsed expression, so the unchanged text has to be parsed again
    // under the new ones.
    ParseFilter(Filter(), options, expr);
    TDataSet::SetFilterOptions(options);
    FFilterExpr = std::move(expr);
    if (Filtered()) {
        RebuildView();
        First();
    }
}

void TClientDataSet::SetOnFilterRecord(TFilterRecordEvent handler)
{
    if (Active())
        CheckBrowseMode();
    TDataSet::SetOnFilterRecord(std::move(handler));
    if (Active() && Filtered()) {
        RebuildView();
        First();
    }
}

// There is no outside source to read again; a refresh only filters and sorts the records in memory
// anew. If the current record drops out, the cursor stays at the same index, or at the end if the
// view is now shorter.
void TClientDataSet::InternalRefresh()
{
    uint32_t id = 0;
    if (FCursor >= 0 && FCursor < static_cast<int>(FView.size()))
        id = FView[static_cast<size_t>(FCursor)]->Id;
    int old = FCursor;
    RebuildView();
    auto it = FById.find(id);
    int pos = it == FById.end() ? -1 : PositionOf(it->second);
    FCursor = pos >= 0 ? pos : std::min(old, static_cast<int>(FView.size()));
}

// --- master-detail ------------------------------------------------------------------------------

std::vector<std::string> TClientDataSet::DetailKeyNames() const
{
    // The detail's side of the link is the first n fields of its order, n being the number of
    // master fields. An index over CustNo and OrderNo with one master field gives CustNo alone.
    const size_t n = FMasterLink.Fields().size();
    std::vector<std::string> names;
    TIndexDefs& indexDefs = const_cast<TClientDataSet*>(this)->IndexDefs();
    if (!FIndexName.empty() && indexDefs.IndexOf(FIndexName) >= 0)
        names = SplitNames(indexDefs.Find(FIndexName)->Fields);
    else
        names = SplitNames(FIndexFieldNames);
    if (names.size() >= n) {
        names.resize(n);
        return names;
    }
    // Without an order over them, the detail's fields carry the master's names.
    names.clear();
    for (TField* f : FMasterLink.Fields())
        names.push_back(f->FieldName());
    return names;
}

void TClientDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields)
{
    masterFields.clear();
    detailFields.clear();
    // Without an active link both lists stay empty.
    if (!FMasterLink.Active() || FMasterLink.Fields().empty())
        return;
    masterFields = FMasterLink.Fields();
    for (const auto& n : DetailKeyNames())
        detailFields.push_back(FieldByName(n));
}

// Takes a snapshot of the master's key values, so it has to run again when the master moves. It
// changes only the range: each caller must rebuild the view afterwards.
void TClientDataSet::ApplyMasterRange()
{
    FRangeActive = false;
    FRangeDefs.clear();
    FRangeValues.clear();
    if (!FMasterLink.Active() || FMasterLink.Fields().empty())
        return;
    auto names = DetailKeyNames();
    for (size_t i = 0; i < names.size(); ++i) {
        int def = FDefs.IndexOf(names[i]);
        if (def < 0)
            DatabaseError(Msg(msg::FieldNotFound, {names[i]}), this);
        FRangeDefs.push_back(def);
        FRangeValues.push_back(FMasterLink.Fields()[i]->AsVariant());
    }
    // Switched on only when all pairs are in place, so an unknown field name leaves no half-built
    // range in force.
    FRangeActive = true;
}

// The old detail record belongs to another master, so there is nothing to keep and the dataset
// goes to the first record.
void TClientDataSet::MasterChanged()
{
    if (!Active())
        return;
    CheckBrowseMode();
    ApplyMasterRange();
    RebuildView();
    First();
}

void TClientDataSet::MasterDisabled()
{
    if (!Active())
        return;
    CheckBrowseMode();
    // With no master there is nothing to compare with, and the records are limited by the filter
    // alone.
    FRangeActive = false;
    RebuildView();
    First();
}

void TClientDataSet::DoOnNewRecord()
{
    // Copies the master's key into the new record; without it the record would fall outside the
    // range and vanish from the view when posted.
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
        auto names = DetailKeyNames();
        for (size_t i = 0; i < names.size(); ++i)
            FieldByName(names[i])->SetAsVariant(FMasterLink.Fields()[i]->AsVariant());
    }
    TDataSet::DoOnNewRecord();
}

// --- editing ---------------------------------------------------------------------------------------

void TClientDataSet::InternalPost()
{
    // Moves the active buffer into the store and then puts the record at its sorted place in
    // FView, if range and filter accept it.
    TDataSet::InternalPost();
    if (FReadOnly)
        DatabaseError(msg::DataSetReadOnly, this);
    Buffer* b = ActiveBuf();
    // Fills null autoincrement fields from the counter and lifts the counter above values entered
    // by hand: with FNextAutoInc at 7, a posted 41 makes the next value 42. The counter is 64 bits
    // wide so that it can pass the largest 32-bit value and be caught here instead of wrapping.
    auto bumpAutoInc = [&](Record& r) {
        for (int i = 0; i < FDefs.Count(); ++i) {
            if (FDefs[i].DataType != ftAutoInc)
                continue;
            uint8_t* p = r.Data.data() + FOffsets[static_cast<size_t>(i)];
            if (!p[0]) {
                if (FNextAutoInc > std::numeric_limits<int32_t>::max())
                    DatabaseError("Autoincrement value out of range for field '" + FDefs[i].Name + "'", this);
                int32_t v = static_cast<int32_t>(FNextAutoInc++);
                p[0] = 1;
                std::memcpy(p + 1, &v, sizeof v);
            } else {
                int32_t v = Get<int32_t>(p + 1);
                if (v >= FNextAutoInc)
                    FNextAutoInc = static_cast<int64_t>(v) + 1;
            }
        }
    };
    Record* r;
    if (State() == dsInsert) {
        auto rec = std::make_unique<Record>();
        rec->Data = b->Data;
        rec->Blobs = b->Blobs;
        // May raise, so it runs before an id is taken and before the record enters FRecords and
        // FById.
        bumpAutoInc(*rec);
        rec->Id = FNextId++;
        r = rec.get();
        FRecords.push_back(std::move(rec));
        FById[r->Id] = r;
    } else {
        auto it = FById.find(b->RecId);
        if (it == FById.end())
            DatabaseError(msg::RecordNotFound, this);
        r = it->second;
        // Changes go into a copy first; if the autoincrement step raises, the stored record is
        // still intact.
        Record updated = *r;
        updated.Data = b->Data;
        updated.Blobs = b->Blobs;
        bumpAutoInc(updated);
        // The record has to leave the view while its old values are still in place, because
        // PositionOf searches by them. With keys 10, 20, 30 and 10 changed to 25, the view becomes
        // 20, 30 and InsertPosition then returns 1.
        int old = PositionOf(r);
        if (old >= 0)
            FView.erase(FView.begin() + old);
        *r = std::move(updated);
    }
    // An inserted record gets its id only here; the buffer needs it to be found again by bookmark.
    b->RecId = r->Id;
    int pos = InsertPosition(r);
    if (Accept(*r))
        FView.insert(FView.begin() + pos, r);
    // If the record was not accepted, this index is the one of the record that would follow it, so
    // the cursor stays near the edit.
    FCursor = pos;
    FCursorLost = false;
}

void TClientDataSet::InternalDelete()
{
    if (FReadOnly)
        DatabaseError(msg::DataSetReadOnly, this);
    Buffer* b = ActiveBuf();
    auto it = FById.find(b->RecId);
    if (it == FById.end())
        DatabaseError(msg::RecordNotFound, this);
    Record* r = it->second;
    // Must come before the record is destroyed, because the search reads its values.
    int pos = PositionOf(r);
    if (pos >= 0) {
        FView.erase(FView.begin() + pos);
        // The following record has moved up into this index; after deleting the last one, the
        // index equals the view's size and means "after the last".
        FCursor = pos;
    }
    FById.erase(it);
    // This frees the record, so FView and FById must have dropped their pointers by now.
    FRecords.erase(std::find_if(FRecords.begin(), FRecords.end(), [r](const auto& p) { return p.get() == r; }));
    FCursorLost = false;
}

// --- field data -------------------------------------------------------------------------------------

bool TClientDataSet::GetFieldData(TField* field, void* buffer)
{
    // Copies a field's native value from the buffer that suits the current state and returns false
    // for null. A null buffer argument only asks whether there is a value. For BLOBs the answer is
    // presence alone; the content is read through CreateBlobStream.
    Buffer* b = AsBuf(GetActiveRecordBuffer());
    if (!b || !FCursorOpen)
        return false;
    if (field->Calculated()) {
        size_t off = static_cast<size_t>(field->Offset());
        if (off >= b->Calc.size() || !b->Calc[off])
            return false;
        if (buffer)
            std::memcpy(buffer, b->Calc.data() + off + 1, static_cast<size_t>(field->DataSize()));
        return true;
    }
    int def = field->FieldNo() - 1;
    if (def < 0 || def >= FDefs.Count())
        return false;
    int slot = FBlobSlot[static_cast<size_t>(def)];
    if (slot >= 0) {
        const auto& blob = b->Blobs[static_cast<size_t>(slot)];
        return blob && !blob->empty();
    }
    const uint8_t* p = b->Data.data() + FOffsets[static_cast<size_t>(def)];
    if (!p[0])
        return false;
    // Copies no more than the smaller of the slot and the field's own size, so neither side is
    // overrun.
    if (buffer)
        std::memcpy(buffer, p + 1,
                    static_cast<size_t>(std::min(FSizes[static_cast<size_t>(def)], std::max(field->DataSize(), 0))));
    return true;
}

void TClientDataSet::SetFieldData(TField* field, const void* buffer)
{
    // Writes into the record buffer, not into the store; a cancelled edit therefore leaves the
    // stored record as it was. A null buffer argument clears the field.
    if (!IsWriteState(State()))
        DatabaseError(msg::NotEditing, this);
    Buffer* b = AsBuf(GetActiveRecordBuffer());
    if (!b)
        DatabaseError(msg::NotEditing, this);
    if (field->Calculated()) {
        size_t off = static_cast<size_t>(field->Offset());
        if (off >= b->Calc.size())
            return;
        b->Calc[off] = buffer ? 1 : 0;
        if (buffer)
            std::memcpy(b->Calc.data() + off + 1, buffer, static_cast<size_t>(field->DataSize()));
        else
            std::memset(b->Calc.data() + off + 1, 0, static_cast<size_t>(field->DataSize()));
    } else {
        int def = field->FieldNo() - 1;
        if (def < 0 || def >= FDefs.Count())
            DatabaseError(Msg(msg::FieldNotFound, {field->FieldName()}), this);
        if (FBlobSlot[static_cast<size_t>(def)] >= 0) {
            // A BLOB is written through its stream; only clearing comes here.
            if (!buffer)
                b->Blobs[static_cast<size_t>(FBlobSlot[static_cast<size_t>(def)])] = nullptr;
        } else {
            // Runs before any byte changes, so a rejected value leaves the old one in place.
            field->Validate(buffer);
            uint8_t* p = b->Data.data() + FOffsets[static_cast<size_t>(def)];
            const size_t n = static_cast<size_t>(FSizes[static_cast<size_t>(def)]);
            const TFieldType t = FDefs[def].DataType;
            // An empty text is stored as null, as in the engine's tables.
            bool empty = buffer && ((IsNarrowString(t) && static_cast<const char*>(buffer)[0] == 0) ||
                                    (IsWideString(t) && Get<char16_t>(static_cast<const uint8_t*>(buffer)) == 0));
            if (!buffer || empty) {
                p[0] = 0;
                std::memset(p + 1, 0, n);
            } else {
                p[0] = 1;
                // The slot is wiped first, so that a shorter value leaves no remains of a longer
                // one behind its terminator.
                std::memset(p + 1, 0, n);
                std::memcpy(p + 1, buffer, std::min(n, static_cast<size_t>(std::max(field->DataSize(), 0))));
                // The value occupies p[1] to p[n], since p[0] is the flag. For size 10, n is 11
                // and p[11] is the terminator; for a wide string of size 10, n is 22 and the last
                // unit is p[21] and p[22].
                if (IsNarrowString(t))
                    p[n] = 0;  // keep the terminator
                if (IsWideString(t)) {
                    p[n] = 0;
                    p[n - 1] = 0;
                }
            }
        }
    }
    // Values set while calculating, filtering or supplying new values are not user edits, so no
    // field change is announced for them.
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

// Returns a stream over a copy of the BLOB; the caller owns it, and a change reaches the buffer
// only when the stream is freed.
std::unique_ptr<rtl::TStream> TClientDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    if (!field || field->DataSet() != this)
        DatabaseError("Field does not belong to this dataset", this);
    int def = field->FieldNo() - 1;
    if (def < 0 || def >= FDefs.Count() || FBlobSlot[static_cast<size_t>(def)] < 0)
        DatabaseError("Field '" + field->DisplayName() + "' is not a BLOB field", this);
    const int slot = FBlobSlot[static_cast<size_t>(def)];
    const bool write = mode != bmRead;
    if (write) {
        if (FReadOnly)
            DatabaseError(msg::DataSetReadOnly, this);
        if (!IsEditState(State()))
            DatabaseError(msg::NotEditing, this);
    }
    Buffer* b = AsBuf(GetActiveRecordBuffer());
    auto stream = std::make_unique<TClientBlobStream>(
        this, field, b, slot, write, [this](TField* f) { DataEvent(deFieldChange, reinterpret_cast<intptr_t>(f)); });
    // bmWrite starts empty, so freeing such a stream without writing to it clears the BLOB. The
    // other modes start with the present content, positioned at its beginning.
    if (b && mode != bmWrite) {
        const auto& blob = b->Blobs[static_cast<size_t>(slot)];
        if (blob && !blob->empty()) {
            stream->WriteBuffer(blob->data(), static_cast<int64_t>(blob->size()));
            stream->SetPosition(0);
        }
    }
    return stream;
}

// --- search -------------------------------------------------------------------------------------------

int TClientDataSet::LocateIndex(const std::string& keyFields, const rtl::Variant& keyValues, TLocateOptions options)
{
    auto fields = GetFieldList(keyFields);
    if (fields.empty())
        return -1;
    std::vector<rtl::Variant> keys;
    // A single field takes a plain value; several fields need an array with exactly one value for
    // each.
    if (fields.size() == 1 && !keyValues.IsArray()) {
        keys.push_back(keyValues);
    } else {
        int low = rtl::VarArrayLowBound(keyValues, 1), high = rtl::VarArrayHighBound(keyValues, 1);
        for (int i = low; i <= high; ++i)
            keys.push_back(rtl::VarArrayGet(keyValues, {i}));
        if (keys.size() != fields.size())
            DatabaseError("Locate: number of values does not match the fields", this);
    }
    std::vector<int> defs;
    for (TField* f : fields) {
        int def = f->FieldNo() - 1;
        if (f->Calculated() || def < 0)
            DatabaseError("Locate on the calculated field '" + f->FieldName() + "'", this);
        defs.push_back(def);
    }
    const bool ci = options.Contains(loCaseInsensitive), partial = options.Contains(loPartialKey);
    auto matches = [&](const Record& r) {
        for (size_t i = 0; i < defs.size(); ++i) {
            const rtl::Variant& k = keys[i];
            rtl::Variant v = ValueOf(r, defs[i]);
            // A null key matches null fields, unlike in the master range, where null matches
            // nothing.
            if (rtl::VarIsEmptyOrNull(k)) {
                if (!rtl::VarIsEmptyOrNull(v))
                    return false;
                continue;
            }
            if (rtl::VarIsEmptyOrNull(v))
                return false;
            if (rtl::VarIsStr(v)) {
                std::string s = v.ToString(), key;
                try {
                    key = rtl::VarToStr(k);
                } catch (const rtl::EVariantError&) {
                    return false;
                }
                // The field's text is cut to the key's length and then compared whole: "Smithson"
                // with the key "Smith" becomes "Smith" and matches.
                if (partial)
                    s = rtl::Utf8Truncate(s, key.size());
                if (ci ? !rtl::AnsiSameText(s, key) : s != key)
                    return false;
                continue;
            }
            try {
                // The key is converted to the field's type first, so the text "42" finds the
                // integer 42. A key that cannot be converted means no match and raises no error.
                if (rtl::VarCompareValue(v, rtl::VarAsType(k, v.VType())) != rtl::vrEqual)
                    return false;
            } catch (const rtl::EVariantError&) {
                return false;
            }
        }
        return true;
    };
    for (size_t i = 0; i < FView.size(); ++i)
        if (matches(*FView[i]))
            return static_cast<int>(i);
    return -1;
}

bool TClientDataSet::Locate(const std::string& keyFields, const rtl::Variant& keyValues, TLocateOptions options)
{
    // The before-scroll event fires even if nothing is found; the cursor is then left where it was
    // and the after-scroll event does not fire.
    DoBeforeScroll();
    CheckBrowseMode();
    CursorPosChanged();
    int pos = LocateIndex(keyFields, keyValues, options);
    if (pos < 0)
        return false;
    FCursor = pos;
    FCursorLost = false;
    Resync(TResyncMode {rmExact, rmCenter});
    DoAfterScroll();
    return true;
}

rtl::Variant TClientDataSet::Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                                    const std::string& resultFields)
{
    CheckBrowseMode();
    int pos = LocateIndex(keyFields, keyValues, TLocateOptions {});
    if (pos < 0)
        return rtl::Null();
    // The record found is read through the scratch buffer in the dsCalcFields state, so the active
    // record and the cursor stay as they are.
    LoadBuffer(*FScratch, *FView[static_cast<size_t>(pos)]);
    TRecordBuffer scratch = reinterpret_cast<TRecordBuffer>(FScratch);
    TRecordBuffer oldCalc = CalcBuffer();
    TDataSetState old = SetTempState(dsCalcFields);
    SetCalcBuffer(scratch);
    auto restore = rtl::ScopeExit([&] {
        SetCalcBuffer(oldCalc);
        RestoreState(old);
    });
    if (CalcFieldsSize() > 0)
        CalculateFields(scratch);
    // The result is computed before the guard restores buffer and state, since local objects are
    // destroyed only after the return value is built.
    return FieldValues(resultFields);
}

bool TClientDataSet::FindRecord(bool restart, bool goForward)
{
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    UpdateCursorPos();
    CursorPosChanged();
    // An unfiltered dataset searches with its filter settings all the same.
    std::unique_ptr<TFilterExpression> expr;
    if (!Filtered())
        ParseFilter(Filter(), FilterOptions(), expr);
    // With Filtered on, FView already holds matching records only, so each one qualifies.
    // Otherwise the expression parsed above and the OnFilterRecord handler decide for each record.
    auto qualifies = [&](const Record& r) { return Filtered() || PassesFilter(r, expr.get()); };
    const int n = static_cast<int>(FView.size());
    int start;
    if (restart)
        start = goForward ? -1 : n;
    else {
        // start is the index next to which the search begins. On record number 3 it is 2, so a
        // forward search begins at 3 and a backward one at 1. Without a current record the search
        // runs from the end that lies behind it, as with restart.
        int cur = GetRecNo();
        start = cur > 0 ? cur - 1 : (goForward ? -1 : n);
    }
    int found = -1;
    if (goForward) {
        for (int i = start + 1; i < n && found < 0; ++i)
            if (qualifies(*FView[static_cast<size_t>(i)]))
                found = i;
    } else {
        for (int i = start - 1; i >= 0 && found < 0; --i)
            if (qualifies(*FView[static_cast<size_t>(i)]))
                found = i;
    }
    if (found >= 0) {
        FCursor = found;
        FCursorLost = false;
        Resync(TResyncMode {rmExact, rmCenter});
        SetFound(true);
        DoAfterScroll();
    }
    return Found();
}

// --- file ---------------------------------------------------------------------------------------------

std::string TClientDataSet::SaveToBytes()
{
    CheckActive();
    CheckBrowseMode();
    Writer w;
    w.Bytes(kMagic, sizeof kMagic);
    w.Put<uint16_t>(kVersion);
    w.Put<uint16_t>(0);
    if (FDefs.Count() > 0xFFFF)
        DatabaseError("Too many fields to save", this);
    w.Put<uint16_t>(static_cast<uint16_t>(FDefs.Count()));
    for (int i = 0; i < FDefs.Count(); ++i) {
        const TFieldDef& d = FDefs[i];
        if (d.Name.size() > 0xFFFF)
            DatabaseError("Field name too long to save", this);
        w.Put<uint16_t>(static_cast<uint16_t>(d.Name.size()));
        w.Bytes(d.Name.data(), d.Name.size());
        // The type is stored as its enumerator's number, so renumbering TFieldType would change
        // the meaning of existing files.
        w.Put<uint8_t>(static_cast<uint8_t>(d.DataType));
        w.Put<int32_t>(d.Size);
        w.Put<int32_t>(d.Precision);
        w.Put<uint8_t>(static_cast<uint8_t>((d.Required ? 1 : 0) | (d.ReadOnly ? 2 : 0)));
    }
    w.Put<int64_t>(FNextAutoInc);
    if (FRecords.size() > 0xFFFFFFFFu)
        DatabaseError("Too many records to save", this);
    w.Put<uint32_t>(static_cast<uint32_t>(FRecords.size()));
    // One bit for each field, rounded up to whole bytes: 10 fields need (10 + 7) / 8 = 2.
    const size_t bitmapSize = (static_cast<size_t>(FDefs.Count()) + 7) / 8;
    for (const auto& rp : FRecords) {
        const Record& r = *rp;
        std::string bitmap(bitmapSize, '\0');
        std::vector<rtl::Variant> values;
        for (int i = 0; i < FDefs.Count(); ++i) {
            bool isNull;
            int slot = FBlobSlot[static_cast<size_t>(i)];
            if (slot >= 0)
                isNull = !r.Blobs[static_cast<size_t>(slot)] || r.Blobs[static_cast<size_t>(slot)]->empty();
            else
                isNull = r.Data[static_cast<size_t>(FOffsets[static_cast<size_t>(i)])] == 0;
            // A set bit means null. Field 10 is bit 2 of byte 1, mask 4.
            if (isNull)
                bitmap[static_cast<size_t>(i) / 8] =
                    static_cast<char>(bitmap[static_cast<size_t>(i) / 8] | (1 << (i % 8)));
        }
        w.Bytes(bitmap.data(), bitmap.size());
        for (int i = 0; i < FDefs.Count(); ++i) {
            if (bitmap[static_cast<size_t>(i) / 8] & (1 << (i % 8)))
                continue;
            const TFieldType t = FDefs[i].DataType;
            const int slot = FBlobSlot[static_cast<size_t>(i)];
            const uint8_t* p = r.Data.data() + FOffsets[static_cast<size_t>(i)] + 1;
            const size_t n = static_cast<size_t>(FSizes[static_cast<size_t>(i)]);
            if (slot >= 0) {
                w.Text32(*r.Blobs[static_cast<size_t>(slot)]);
            } else if (IsNarrowString(t)) {
                w.Text32(
                    std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n - 1)));
            } else if (IsWideString(t)) {
                // Wide text is written as UTF-8, through ValueOf, and converted back on loading.
                w.Text32(ValueOf(r, i).ToString());
            } else if (t == ftBytes) {
                w.Text32(std::string(reinterpret_cast<const char*>(p), n));
            } else if (t == ftVarBytes) {
                uint16_t len = std::min<uint16_t>(Get<uint16_t>(p), static_cast<uint16_t>(n - 2));
                w.Text32(std::string(reinterpret_cast<const char*>(p + 2), len));
            } else {
                // Numbers, dates and timestamps go out as their native bytes; they need no length
                // because the type fixes it.
                w.Bytes(p, n);
            }
        }
    }
    // Covers everything written so far, header included; the four bytes of the sum itself follow
    // and are not part of it.
    uint32_t crc = static_cast<uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(w.out.data()), static_cast<uInt>(w.out.size())));
    w.Put<uint32_t>(crc);
    // out is a member of a local object, so a plain return would copy the whole image.
    return std::move(w.out);
}

void TClientDataSet::SaveToFile(const std::string& fileName)
{
    WriteWholeFile(fileName, SaveToBytes());
}

void TClientDataSet::LoadFromFile(const std::string& fileName)
{
    LoadFromBytes(ReadWholeFile(fileName), fileName);
}

// Parses and checks the whole image into local variables first; the open dataset is closed and
// replaced only after that. A file that fails any check therefore raises an error and leaves the
// present data untouched.
void TClientDataSet::LoadFromBytes(const std::string& bytes, const std::string& sourceName)
{
    TFieldDefs defs(nullptr);
    std::vector<std::unique_ptr<Record>> records;
    int64_t nextAutoInc = 1;
    // Layout of the loaded structure, computed like BuildLayout.
    std::vector<int> offsets, sizes, slots;
    int dataSize = 0, blobCount = 0;
    try {
        if (bytes.size() < sizeof kMagic + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
            throw BadFile {"not a dataset file"};
        // The last four bytes are the checksum, so the reader ends before them.
        const size_t body = bytes.size() - 4;
        uint32_t stored;
        std::memcpy(&stored, bytes.data() + body, 4);
        Reader rd(bytes, body);
        rd.Take(sizeof kMagic);
        uint16_t version = rd.Get<uint16_t>();
        // Tested before the checksum, so that a file of another version is reported as such and
        // not as damaged.
        if (version != kVersion)
            throw BadFile {"unsupported version " + std::to_string(version)};
        uint32_t crc =
            static_cast<uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(body)));
        if (crc != stored)
            throw BadFile {"checksum mismatch (file damaged)"};
        if (rd.Get<uint16_t>() != 0)
            throw BadFile {"unknown flags"};
        uint16_t fieldCount = rd.Get<uint16_t>();
        if (fieldCount == 0)
            throw BadFile {"no fields"};
        for (int i = 0; i < fieldCount; ++i) {
            uint16_t nameLen = rd.Get<uint16_t>();
            std::string name(rd.Take(nameLen), nameLen);
            uint8_t type = rd.Get<uint8_t>();
            int32_t size = rd.Get<int32_t>();
            int32_t precision = rd.Get<int32_t>();
            uint8_t attrs = rd.Get<uint8_t>();
            if (name.empty() || !rtl::IsValidUtf8(name))
                throw BadFile {"invalid field name"};
            if (type >= FieldTypeCount)
                throw BadFile {"invalid field type"};
            if (size < 0 || size > 65534 || precision < 0)
                throw BadFile {"invalid field size"};
            if (attrs & ~3u)
                throw BadFile {"invalid field attributes"};
            int n = NativeSize(static_cast<TFieldType>(type), size);
            if (n < 0)
                throw BadFile {"unsupported field type"};
            if (defs.IndexOf(name) >= 0)
                throw BadFile {"duplicate field name"};
            TFieldDef& d = defs.Add(name, static_cast<TFieldType>(type), size, (attrs & 1) != 0);
            d.Precision = precision;
            d.ReadOnly = (attrs & 2) != 0;
            offsets.push_back(dataSize);
            sizes.push_back(n);
            slots.push_back(n == 0 ? blobCount++ : -1);
            dataSize += 1 + n;
        }
        nextAutoInc = rd.Get<int64_t>();
        if (nextAutoInc < 1)
            throw BadFile {"invalid autoincrement counter"};
        uint32_t recordCount = rd.Get<uint32_t>();
        const size_t bitmapSize = (static_cast<size_t>(fieldCount) + 7) / 8;
        uint32_t nextId = 1;
        // The count is not used to reserve memory. Each record takes at least one bitmap byte, so
        // a count that is too high soon ends in "file is truncated".
        for (uint32_t k = 0; k < recordCount; ++k) {
            const char* bitmap = rd.Take(bitmapSize);
            auto r = std::make_unique<Record>();
            // Records are numbered afresh from 1 in file order, so bookmarks taken before a load
            // do not carry over.
            r->Id = nextId++;
            r->Data.assign(static_cast<size_t>(dataSize), 0);
            r->Blobs.assign(static_cast<size_t>(blobCount), nullptr);
            for (int i = 0; i < fieldCount; ++i) {
                if (bitmap[i / 8] & (1 << (i % 8)))
                    continue;
                const TFieldType t = defs[i].DataType;
                const size_t n = static_cast<size_t>(sizes[static_cast<size_t>(i)]);
                uint8_t* p = r->Data.data() + offsets[static_cast<size_t>(i)];
                p[0] = 1;
                if (slots[static_cast<size_t>(i)] >= 0) {
                    // A BLOB's presence is its entry in Blobs, not the flag.
                    p[0] = 0;
                    std::string v = rd.Text32(bytes.size());
                    if (!v.empty())
                        r->Blobs[static_cast<size_t>(slots[static_cast<size_t>(i)])] =
                            std::make_shared<const std::string>(std::move(v));
                } else if (IsNarrowString(t)) {
                    // One byte less than the slot, which leaves the zeroed terminator in place.
                    std::string v = rd.Text32(n - 1);
                    if (v.find('\0') != std::string::npos)
                        throw BadFile {"invalid text"};
                    std::memcpy(p + 1, v.data(), v.size());
                } else if (IsWideString(t)) {
                    // Only a rough limit on the UTF-8 bytes; the exact test counts UTF-16 units
                    // below. For size 10, n is 22: 44 bytes are allowed here, enough for 10 units
                    // of at most 3 bytes each, and then n / 2 - 1 = 10 units.
                    std::string v = rd.Text32(n * 2);
                    std::u16string w = rtl::Utf8ToUtf16(v);
                    if (w.size() > n / 2 - 1)
                        throw BadFile {"value longer than its field"};
                    std::memcpy(p + 1, w.data(), w.size() * 2);
                } else if (t == ftBytes) {
                    std::string v = rd.Text32(n);
                    if (v.size() != n)
                        throw BadFile {"invalid bytes value"};
                    std::memcpy(p + 1, v.data(), n);
                } else if (t == ftVarBytes) {
                    std::string v = rd.Text32(n - 2);
                    uint16_t len = static_cast<uint16_t>(v.size());
                    // The length prefix goes right after the flag byte, and the content starts two
                    // bytes later.
                    std::memcpy(p + 1, &len, 2);
                    std::memcpy(p + 3, v.data(), v.size());
                } else {
                    std::memcpy(p + 1, rd.Take(n), n);
                }
            }
            records.push_back(std::move(r));
        }
        if (!rd.AtEnd())
            throw BadFile {"unexpected data after the records"};
    } catch (const BadFile& bad) {
        DatabaseError("Cannot load \"" + sourceName + "\": " + bad.reason, this);
    }
    // The file is sound: replace structure and records.
    Close();
    FieldDefs().Assign(defs);
    FDefs.Assign(defs);
    BuildLayout();
    FRecords = std::move(records);
    FById.clear();
    for (const auto& r : FRecords)
        FById[r->Id] = r.get();
    // Continues after the ids just given out; 5 loaded records have ids 1 to 5 and the next insert
    // gets 6.
    FNextId = static_cast<uint32_t>(FRecords.size()) + 1;
    FNextAutoInc = nextAutoInc;
    FHasData = true;
    // If Open raises, for instance because the index names a field the new structure lacks, the
    // loaded records are dropped and the dataset stays closed without data.
    auto noData = rtl::ScopeExit([this] {
        FRecords.clear();
        FById.clear();
        FHasData = false;
    });
    Open();
    noData.Dismiss();
}

}  // namespace data
