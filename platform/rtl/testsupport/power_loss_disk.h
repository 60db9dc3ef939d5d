// A disk that loses power, for tests: records every open, write, size
// change, sync, delete and rename that LockedFile makes in one folder, and
// rebuilds from the record the files as a disk would show them after a
// power cut at any point.
//
// The model: what a file held when last synced is kept.  Of the changes
// made since (writes, cut into 512-byte sectors, and size changes), any
// subset may have reached the disk; a chooser picks which.  Names (a file
// created, deleted or renamed) are taken as kept once made: the engine
// syncs the folder where a name matters.  A file a rename moves takes its
// unsynced changes along, so a rename of a file never synced shows it
// short after the cut.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/locked_file.h"

namespace rtl::power_loss {

constexpr int64_t kSectorSize = 512;

struct Event {
    using Kind = LockedFile::IoEvent::Kind;
    Kind What = Kind::Open;
    bool IsMark = false;  // a point the test named (Recorder::Mark)
    std::string Path;
    std::string Target;  // Rename
    int64_t Position = 0;  // Write: where; SetSize: the size
    std::vector<uint8_t> Data;  // Write
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records while it lives (one at a time per process).
class Recorder {
public:
    explicit Recorder(const std::string& folder) : FFolder(folder + "/")
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file())
                FInitial[entry.path().string()] = ReadFileBytes(entry.path().string());
        LockedFile::SetIoObserver([this](const LockedFile::IoEvent& e) { Record(e); });
    }
    ~Recorder() { Stop(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void Stop() { LockedFile::SetIoObserver(nullptr); }
    // Names the point reached now (for example "the commit returned").
    void Mark()
    {
        std::lock_guard<std::mutex> guard(FMutex);
        Event e;
        e.IsMark = true;
        FEvents.push_back(std::move(e));
    }

    const std::vector<Event>& Events() const { return FEvents; }
    const std::map<std::string, std::vector<uint8_t>>& Initial() const { return FInitial; }
    // Event positions of the marks, in order.
    std::vector<size_t> Marks() const
    {
        std::vector<size_t> marks;
        for (size_t i = 0; i < FEvents.size(); ++i)
            if (FEvents[i].IsMark)
                marks.push_back(i);
        return marks;
    }
    std::vector<size_t> Syncs() const
    {
        std::vector<size_t> syncs;
        for (size_t i = 0; i < FEvents.size(); ++i)
            if (!FEvents[i].IsMark && FEvents[i].What == Event::Kind::Sync)
                syncs.push_back(i);
        return syncs;
    }

private:
    void Record(const LockedFile::IoEvent& e)
    {
        if (e.Path.compare(0, FFolder.size(), FFolder) != 0)
            return;
        Event r;
        r.What = e.What;
        r.Path = e.Path;
        r.Position = e.Position;
        if (e.Target)
            r.Target = *e.Target;
        if (e.What == Event::Kind::Write) {
            const auto* p = static_cast<const uint8_t*>(e.Data);
            r.Data.assign(p, p + e.Count);
        }
        std::lock_guard<std::mutex> guard(FMutex);
        FEvents.push_back(std::move(r));
    }

    std::string FFolder;
    std::mutex FMutex;
    std::map<std::string, std::vector<uint8_t>> FInitial;
    std::vector<Event> FEvents;
};

// The files after a cut that came before event `at` (events 0 .. at-1
// happened).  keep(unit) says for each unsynced change (numbered from 0 in
// the order they were made) whether it reached the disk; *unitCount
// receives how many there were.  Files that exist after the cut, by name.
inline std::map<std::string, std::vector<uint8_t>>
Present(const Recorder& recorder, size_t at, const std::function<bool(size_t unit)>& keep, size_t* unitCount = nullptr)
{
    struct Unit {
        bool IsSize = false;
        int64_t Position = 0;  // sector start, or the new size
        std::vector<uint8_t> Data;
        size_t Number = 0;
    };
    struct File {
        std::vector<uint8_t> Bytes;  // as synced
        std::vector<Unit> Pending;
    };
    auto apply = [](std::vector<uint8_t>& bytes, const Unit& u) {
        if (u.IsSize) {
            bytes.resize(size_t(u.Position), 0);
            return;
        }
        if (bytes.size() < size_t(u.Position) + u.Data.size())
            bytes.resize(size_t(u.Position) + u.Data.size(), 0);
        std::memcpy(bytes.data() + u.Position, u.Data.data(), u.Data.size());
    };
    std::vector<File> files;
    std::map<std::string, size_t> names;
    for (const auto& [path, bytes] : recorder.Initial()) {
        names[path] = files.size();
        files.push_back({bytes, {}});
    }
    auto fileOf = [&](const std::string& path) -> File& {
        auto it = names.find(path);
        if (it == names.end()) {
            it = names.emplace(path, files.size()).first;
            files.emplace_back();
        }
        return files[it->second];
    };
    size_t units = 0;
    const std::vector<Event>& events = recorder.Events();
    for (size_t i = 0; i < at && i < events.size(); ++i) {
        const Event& e = events[i];
        if (e.IsMark)
            continue;
        switch (e.What) {
        case Event::Kind::Open:
            fileOf(e.Path);
            break;
        case Event::Kind::Write: {
            File& f = fileOf(e.Path);
            int64_t pos = e.Position;
            const int64_t end = e.Position + int64_t(e.Data.size());
            while (pos < end) {
                const int64_t next = std::min(end, (pos / kSectorSize + 1) * kSectorSize);
                Unit u;
                u.Position = pos;
                u.Data.assign(e.Data.begin() + (pos - e.Position), e.Data.begin() + (next - e.Position));
                u.Number = units++;
                f.Pending.push_back(std::move(u));
                pos = next;
            }
            break;
        }
        case Event::Kind::SetSize: {
            Unit u;
            u.IsSize = true;
            u.Position = e.Position;
            u.Number = units++;
            fileOf(e.Path).Pending.push_back(std::move(u));
            break;
        }
        case Event::Kind::Sync: {
            File& f = fileOf(e.Path);
            for (const Unit& u : f.Pending)
                apply(f.Bytes, u);
            f.Pending.clear();
            break;
        }
        case Event::Kind::Delete:
            names.erase(e.Path);
            break;
        case Event::Kind::Rename: {
            auto it = names.find(e.Path);
            if (it != names.end()) {
                const size_t index = it->second;
                names.erase(it);
                names[e.Target] = index;
            }
            break;
        }
        }
    }
    if (unitCount)
        *unitCount = units;
    std::map<std::string, std::vector<uint8_t>> result;
    for (const auto& [path, index] : names) {
        std::vector<uint8_t> bytes = files[index].Bytes;
        for (const Unit& u : files[index].Pending)
            if (keep(u.Number))
                apply(bytes, u);
        result[path] = std::move(bytes);
    }
    return result;
}

// Makes the folder hold exactly the files given (the test's own files
// elsewhere are untouched).
inline void WriteFiles(const std::string& folder, const std::map<std::string, std::vector<uint8_t>>& files)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
    for (const auto& [path, bytes] : files) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

}  // namespace rtl::power_loss
