// Set-up shared by the component tests: the engine started as the program
// starts it up to the sessions (storage, SQL, sessions; tests that need the
// whole engine call RegisterEngine before this set-up), a scratch
// folder, and a dataset component without a cursor that only holds its
// database while it is open, as every dataset does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/engine_modules.h"
#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/components/dialog_hooks.h"
#include "engine/components/session_component.h"
#include "engine/expression/expression_startup.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_session.h"
#include "engine/storage/storage_startup.h"
#include "engine/storage/storage_test_support.h"
#include "platform/rtl/scope_guard.h"

namespace components_test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::RegisterStorageEngine();
        engine::RegisterExpressionEngine();
        engine::RegisterSessionsModule();
        ASSERT_TRUE(engine::EngineStartup());
    }
    void TearDown() override
    {
        engine::EngineShutdown();
        engine::RegisterWaitDialogFactory({});
        engine::RegisterPasswordPrompt({});
        engine::RegisterMessageHooks({});
        engine::RegisterRepairDatabaseHook({});
    }

    // A closed database component "name" on a new file of the scratch
    // folder, with small pages so that tests stay small.
    engine::TDIZDatabase* NewDatabase(const std::string& name, const std::string& file,
                                      data::TComponent* owner = nullptr)
    {
        auto* db = new engine::TDIZDatabase(owner);
        db->SetDatabaseName(name);
        db->SetDatabaseFileName(dir.File(file));
        db->SetPageSize(1024);
        db->SetMaxConnections(8);
        return db;
    }

    storage_test::ScratchDir dir;
};

// Field definitions of one integer column "Nr".
struct NrField {
    NrField()
    {
        engine::TDIZFieldDef* def = Fields.AddCreated();
        def->SetName("Nr");
        def->SetFieldDefDataType(engine::TDIZAdvancedFieldType::aftInteger, 0);
        Fields.RecalcFieldOffsets();
    }
    engine::TDIZFieldDefs Fields;
};

// The engine session of an open database component.
inline engine::TDIZLocalSession& LocalHandle(engine::TDIZDatabase& db)
{
    auto* local = dynamic_cast<engine::TDIZLocalSession*>(db.Handle());
    if (!local)
        throw std::runtime_error("database component not connected");
    return *local;
}

// A dataset component without a cursor: opening it holds its database
// (flag 0) and closing releases it.  Disconnect is logged by name.
class FakeDataSet : public engine::TDIZDataSet {
public:
    FakeDataSet(std::vector<std::string>* log, const std::string& name, bool isQuery = false,
                data::TComponent* owner = nullptr)
        : engine::TDIZDataSet(owner), FLog(log), FIsQuery(isQuery)
    {
        SetName(name);
    }
    ~FakeDataSet() override
    {
        BeginDestroy();
        try {
            Close();
        } catch (...) {  // swallowed: a destructor must not raise
        }
    }

    void Disconnect() override
    {
        if (FLog)
            FLog->push_back(Name());
        engine::TDIZDataSet::Disconnect();
    }
    bool IsQuery() const override { return FIsQuery; }

protected:
    void OpenCursor(bool infoQuery) override
    {
        SetDBFlag(0, true);
        data::TDataSet::OpenCursor(infoQuery);
    }
    void CloseCursor() override
    {
        data::TDataSet::CloseCursor();
        SetDBFlag(0, false);
    }
    void InternalOpen() override { FOpen = true; }
    void InternalClose() override { FOpen = false; }
    void InternalInitFieldDefs() override {}
    bool IsCursorOpen() const override { return FOpen; }
    data::TRecordBuffer AllocRecordBuffer() override { return new uint8_t[1] {}; }
    void FreeRecordBuffer(data::TRecordBuffer& buffer) override
    {
        delete[] buffer;
        buffer = nullptr;
    }
    void InternalInitRecord(data::TRecordBuffer) override {}
    data::TGetResult GetRecord(data::TRecordBuffer, data::TGetMode, bool) override { return data::grEOF; }
    void InternalFirst() override {}
    void InternalLast() override {}
    void GetBookmarkData(data::TRecordBuffer, uint8_t*) override {}
    void SetBookmarkData(data::TRecordBuffer, const uint8_t*) override {}
    data::TBookmarkFlag GetBookmarkFlag(data::TRecordBuffer) override { return data::bfCurrent; }
    void SetBookmarkFlag(data::TRecordBuffer, data::TBookmarkFlag) override {}
    void InternalGotoBookmark(const uint8_t*) override {}
    void InternalSetToRecord(data::TRecordBuffer) override {}
    void InternalDelete() override {}
    bool GetFieldData(data::TField*, void*) override { return false; }
    void SetFieldData(data::TField*, const void*) override {}

private:
    std::vector<std::string>* FLog;
    bool FIsQuery;
    bool FOpen = false;
};

// The message of an exception raised by f; "" when none.
template <class F> std::string ErrorText(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace components_test
