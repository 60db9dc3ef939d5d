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

namespace records_test {

class EngineMemory : public ::testing::Test {
protected:
    void SetUp() override { engine::CreateEngineMemoryManager(); }
    void TearDown() override { engine::FreeEngineMemoryManager(); }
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

template <class F>
int CodeOf(F&& f)
{
    try {
        f();
    } catch (const engine::EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

}  // namespace records_test
