// Helpers of the record, key and index tests: an engine memory manager for
// the test's life, table layouts built from a few column types, and a
// session stand-in for autoincrement values.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/storage_support.h"

#include <cstring>
#include <stdexcept>

namespace records_test {

// The engine's memory manager for the test.  It stays after the test: the
// fixture's members (page managers holding page buffers) are destroyed only
// after TearDown, and the test program frees the manager at its end.
class EngineMemory : public ::testing::Test {
protected:
    void SetUp() override { engine::CreateEngineMemoryManager(); }
    void TearDown() override {}
};

struct Column {
    std::string Name;
    engine::TDIZAdvancedFieldType Type;
    int32_t Size = 0;
};

inline void DefineFields(engine::TDIZFieldDefs& defs, const std::vector<Column>& columns)
{
    defs.Clear();
    int32_t id = 1;
    for (const Column& c : columns) {
        engine::TDIZFieldDef* def = defs.AddCreated();
        def->SetName(c.Name);
        def->SetObjectID(id++);
        def->SetFieldDefDataType(c.Type, c.Size);
    }
    defs.RecalcFieldOffsets();
}

class FakeSession : public engine::TDIZAutoincSession {
public:
    bool Multi = false;
    std::map<int32_t, int64_t> Values;
    bool MultiUser() const override { return Multi; }
    void SetSequenceValue(int32_t id, int64_t v) override { Values[id] = v; }
    bool FindSequenceValue(int32_t id, int64_t& v) const override
    {
        auto it = Values.find(id);
        if (it == Values.end())
            return false;
        v = it->second;
        return true;
    }
};

// A zero-terminated UTF-16 text at an unaligned place of a buffer.
inline std::u16string WideAt(const uint8_t* at)
{
    std::u16string s;
    for (size_t i = 0;; i += 2) {
        char16_t c = char16_t(at[i] | (at[i + 1] << 8));
        if (c == 0)
            return s;
        s.push_back(c);
    }
}

template <class F> int CodeOf(F&& f)
{
    try {
        f();
    } catch (const engine::EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

// A page manager over a map with a chosen page size.  FailAt makes the
// n-th page access (get or add) raise, to show what a failure in the
// middle of a change leaves behind.
class MemoryPages : public engine::TDIZPageManager {
public:
    explicit MemoryPages(uint16_t pageSize = 256)
    {
        FPageSize = pageSize;
        FPageHeaderSize = engine::kDiskPageHeaderSize;
        FPageDataSize = uint16_t(pageSize - engine::kDiskPageHeaderSize);
        FCacheCapacity = 1 << 20;
    }
    std::map<int32_t, std::vector<uint8_t>> Store;
    int32_t Next = 1;
    int64_t Accesses = 0;
    int64_t FailAt = -1;

    engine::TDIZPage* GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool sync) override
    {
        Touch();
        return engine::TDIZPageManager::GetPage(sessionID, pageNo, pageType, sync);
    }
    int32_t GetPageCount() override { return Next; }
    // The committed image of a page.
    const std::vector<uint8_t>& Image(int32_t pageNo) const { return Store.at(pageNo); }

protected:
    void Touch()
    {
        if (++Accesses == FailAt)
            engine::RaiseDIZ(10469, "Injected page failure");
    }
    void InternalAddPage(engine::TDIZPage* page) override
    {
        Touch();
        page->PageNo = Next++;
        page->AllocPageBuffer();
    }
    void InternalRemovePage(int32_t pageNo) override { Store.erase(pageNo); }
    bool InternalReadPage(engine::TDIZPage* page) override
    {
        auto it = Store.find(page->PageNo);
        if (it == Store.end())
            return false;
        if (!page->PageBufferPtr())
            page->AllocPageBuffer();
        std::memcpy(page->PageBufferPtr(), it->second.data(), FPageSize);
        return true;
    }
    void InternalWritePage(engine::TDIZPage* page) override
    {
        Store[page->PageNo].assign(page->PageBufferPtr(), page->PageBufferPtr() + FPageSize);
    }
};

}  // namespace records_test
