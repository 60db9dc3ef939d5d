// The rollback journal beside a database file ("<file>-journal").
//
// While a process holds the header lock and changes the database file in
// place (a commit, a page allocation or release), every region it
// overwrites is first copied into the journal, together with the file size
// before the change.  The change is complete when the journal is
// invalidated (truncated to zero), which happens before the header lock is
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
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/rtl/locked_file.h"

namespace engine {

class TDIZCommitJournal {
public:
    explicit TDIZCommitJournal(std::string path) : FPath(std::move(path)) {}
    const std::string& Path() const { return FPath; }

    // Starts a journal for a change of a file of originalSize bytes.
    // Returns 0 or an errno value.
    int Begin(int64_t originalSize, uint64_t nonce);
    bool Active() const { return FActive; }
    int64_t OriginalSize() const { return FOriginalSize; }
    // Whether the before-image of the region is already recorded.
    bool Covers(int64_t offset, int64_t count) const;
    int Append(int64_t offset, const uint8_t* data, int64_t count);
    struct Image;
    // Several records with one write.
    int AppendAll(const std::vector<Image>& images);
    // Makes every record written so far part of the journal's sealed
    // length (records synced, then the header, when durable).  Call it
    // before any region the records protect is overwritten.
    int Seal(bool durable);
    // Ends the change: truncates the journal (and syncs it when durable).
    int Invalidate(bool durable);
    void Close()
    {
        FFile.Close();
        FActive = false;
    }

    struct Image {
        int64_t Offset;
        std::vector<uint8_t> Data;
    };

    enum class HotState {
        None,  // no journal, an empty one, or one whose header never reached the disk
        Valid,  // a change was in progress: play the images back
        Damaged,  // header or sealed records fail their checks: play nothing
    };
    // Reads a journal left by someone, or by our own failed change; images
    // (Valid only) in the order they were recorded.  damage: what is wrong
    // with a Damaged one.
    HotState ReadHot(int64_t* originalSize, std::vector<Image>* images, std::string* damage = nullptr);

private:
    int EnsureOpen();
    int WriteHeader(int64_t sealed);

    std::string FPath;
    rtl::LockedFile FFile;
    bool FActive = false;
    bool FUnsynced = false;
    int64_t FSealed = 0;  // the sealed length in the header on disk
    uint64_t FNonce = 0;
    int64_t FOriginalSize = 0;
    int64_t FEnd = 0;
    std::map<int64_t, int64_t> FCovered;  // offset -> count
};

}  // namespace engine
