// The rollback journal beside a database file ("<file>-journal").
//
// While a process holds the header lock and changes the database file in
// place (a commit, a page allocation or release), every region it
// overwrites is first copied into the journal, together with the file size
// before the change.  The change is complete when the journal is
// invalidated (its header cleared to zeros in place; a journal grown past
// a few MiB is truncated instead), which happens before the header lock is
// released.  A valid journal found by whoever next takes the header lock
// therefore belongs to a process that died in mid-change: writing its
// before-images back and restoring the size gives the file exactly as it
// was before that change.
//
// Layout: a 40-byte header ("OSTJRNL" 0x02, a random nonce, the original
// size, the sealed length, the CRC of those 32 bytes, 4 zero bytes), then
// records:
// marker, length, offset, CRC (over nonce, offset, length and data), data.
//
// The sealed length says how much of the journal is complete.  Records are
// written, synced, and only then does the header take the new length (and
// is synced again); no region of the database is overwritten before the
// header covering its before-image is on disk.  So after a power loss the
// records up to the sealed length are whole, and anything behind it belongs
// to writes that never reached the database and is ignored.  A journal
// whose header or sealed records fail their checks is damage: it is never
// played in part (ReadHot reports it, the journal stays as it is).
//
// A change that only marks pages used in the free-space maps (a page
// allocation from pages the file already has) journals without syncing:
// its journal says so in its header (layout 3 instead of 2).  A killed
// process leaves such a journal whole in the system's cache and it is
// played back like any other.  After a power loss it may be found torn;
// then it is not played at all: what it guards is only which of those
// pages the maps mark used and the header's last used page, and every mix
// of old and new map and header bytes is a state the allocator works on
// (pages marked used that nothing references are unused space).  Once such
// a change is sealed durably (it has to grow the file, say) its journal
// becomes an ordinary one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/locked_file.h"

namespace engine {

class TDIZCommitJournal {
public:
    explicit TDIZCommitJournal(std::string path) : FPath(std::move(path)) {}
    const std::string& Path() const { return FPath; }

    struct Image;
    // Starts a journal for a change of a file of originalSize bytes;
    // unsynced: the change is an allocation whose journal is never synced
    // (see above) until a durable Seal.  first (unsynced only): a
    // before-image written and sealed with the header in one write, so no
    // disk keeps this journal's header without it.  Nothing is written
    // yet: the header goes out in the same write as the first records, or
    // with the first Seal.  Returns 0 or an errno value.
    int Begin(int64_t originalSize, uint64_t nonce, bool unsynced = false, const Image* first = nullptr);
    bool Active() const { return FActive; }
    int64_t OriginalSize() const { return FOriginalSize; }
    // Whether the before-image of the region is already recorded.
    bool Covers(int64_t offset, int64_t count) const;
    int Append(int64_t offset, const uint8_t* data, int64_t count);
    // Several records with one write.
    int AppendAll(const std::vector<Image>& images);
    // Several records with one write, their before-images read straight
    // into the records: fill gets, in the order of regions (offset, count),
    // where each region's bytes go.  What fill raises leaves the journal as
    // it was.
    int AppendRegions(const std::vector<std::pair<int64_t, int64_t>>& regions,
                      const std::function<void(uint8_t* const* data)>& fill);
    // Makes every record written so far part of the journal's sealed
    // length (records synced, then the header, when durable).  Call it
    // before any region the records protect is overwritten.  A durable
    // seal of an unsynced allocation's journal makes it an ordinary one.
    int Seal(bool durable);
    bool Unsynced() const { return FUnsyncedKind; }
    // Ends the change: clears the journal's header (and syncs it when
    // durable).  Nothing behind a cleared header is ever played.
    int Invalidate(bool durable);
    // Whether the journal may hold a change: one is in progress here, or
    // the file's header is not cleared (its first bytes read, no check).
    bool Holds();
    void Close()
    {
        FFile.Close();
        FActive = false;
        FPendingHead.clear();
    }

    struct Image {
        int64_t Offset;
        std::vector<uint8_t> Data;
    };

    enum class HotState {
        None,  // no journal, an empty one, one whose change ended (header cleared), or whose header never reached the
               // disk
        Valid,  // a change was in progress: play the images back
        Damaged,  // header or sealed records fail their checks: play nothing
        Torn,  // an unsynced allocation's journal that a power loss tore: nothing to play, nothing to keep
    };
    // Reads a journal left by someone, or by our own failed change; images
    // (Valid only) in the order they were recorded.  damage: what is wrong
    // with a Damaged one.
    HotState ReadHot(int64_t* originalSize, std::vector<Image>* images, std::string* damage = nullptr);

private:
    int EnsureOpen();
    int WriteHeader(int64_t sealed);
    // Writes count bytes at pos, with the pending head in front when there
    // is one (pos is then where it ends).
    int WriteFrom(const uint8_t* data, size_t count, int64_t pos);
    void HeaderBytes(int64_t sealed, uint8_t* head) const;
    HotState ReadRecords(int64_t headerSize, int64_t limit, bool firstLayout, uint64_t nonce,
                         std::vector<Image>* images, std::string* what);

    std::string FPath;
    rtl::LockedFile FFile;
    bool FActive = false;
    bool FUnsynced = false;
    bool FUnsyncedKind = false;  // the header on disk says layout 3
    // Begun, and nothing written yet: the header (and an unsynced
    // journal's first image), written in front of the first records or by
    // the first seal.
    std::vector<uint8_t> FPendingHead;
    // A write of the pending head failed: its bytes, the header's among
    // them, may have reached the disk in part or whole.
    bool FPendingHeadTried = false;
    int64_t FSealed = 0;  // the sealed length in the header on disk
    uint64_t FNonce = 0;
    int64_t FOriginalSize = 0;
    int64_t FEnd = 0;
    std::map<int64_t, int64_t> FCovered;  // offset -> count
    // The records of the last AppendRegions, kept for the next one (up to
    // kKeptRecordBuffer bytes).
    std::unique_ptr<uint8_t[]> FRecords;
    size_t FRecordsCapacity = 0;
    std::vector<uint8_t*> FRecordData;
};

}  // namespace engine
