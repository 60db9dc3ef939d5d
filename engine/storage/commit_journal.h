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
// Layout: a 32-byte header ("OSTJRNL" 0x01, a random nonce, the original
// size, the CRC of those 24 bytes), then records: marker, length, offset,
// CRC (over nonce, offset, length and data), data.  A torn last record
// belongs to a write that never reached the database and is ignored.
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
    // Makes the records written so far durable (fdatasync) when needed.
    int SyncIfNeeded();
    // Ends the change: truncates the journal (and syncs it when durable).
    int Invalidate(bool durable);
    void Close() { FFile.Close(); FActive = false; }

    struct Image {
        int64_t Offset;
        std::vector<uint8_t> Data;
    };

    // Reads a journal left by someone: true when it is valid (a change was
    // in progress); images in the order they were recorded.
    bool ReadHot(int64_t* originalSize, std::vector<Image>* images);

private:
    int EnsureOpen();

    std::string FPath;
    rtl::LockedFile FFile;
    bool FActive = false;
    bool FUnsynced = false;
    uint64_t FNonce = 0;
    int64_t FOriginalSize = 0;
    int64_t FEnd = 0;
    std::map<int64_t, int64_t> FCovered;  // offset -> count
};

}  // namespace engine
