// Set-up shared by the tests that work through local sessions and cursors:
// a session configured on a test database file, index definitions by field
// name, and a cursor with its record buffers as a dataset holds them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/record_layout.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"

namespace cursor_test {

// A session on the database file at path: short header-lock waits on the
// given clock, room for 8 sessions, extents of 8 pages.
inline void ConfigureSession(engine::TDIZLocalSession& s, const std::string& path, engine::WaitServices* waits,
                             int32_t pageSize, bool multiUser = false, const std::string& name = "",
                             const std::string& password = "")
{
    s.SetWaits(waits);
    s.SetHeaderLockWait(20, 1);
    s.FDatabaseName = s.FDatabaseFileName = path;
    s.FMultiUser = multiUser;
    s.FSessionName = name;
    s.FMaxSessionCount = 8;
    s.SetPageSize(pageSize);
    s.SetPageCountInExtent(8);
    s.Password()->Password = password;
}

// A new index of defs over one field; dir "ASC" / "DESC", cs "CASE" /
// "NO_CASE".
inline engine::TDIZIndexDef* AddIndexDef(engine::TDIZIndexDefs& defs, const std::string& name, const std::string& field,
                                         const std::string& dir = "ASC", const std::string& cs = "NO_CASE")
{
    engine::TDIZIndexDef* ix = defs.AddCreated();
    ix->SetName(name);
    rtl::TStringList names, asc, css;
    names.Add(field);
    asc.Add(dir);
    css.Add(cs);
    ix->AssignByNames(names, asc, css);
    return ix;
}

// Creates the table through a cursor of the session, as a program does.
inline void CreateTable(engine::TDIZLocalSession& s, const std::string& table, const engine::TDIZFieldDefs& fields,
                        const engine::TDIZIndexDefs& indexes = engine::TDIZIndexDefs(),
                        const engine::TDIZConstraintDefs& constraints = engine::TDIZConstraintDefs())
{
    engine::TDIZLocalCursor creator(&s);
    creator.FTableName = table;
    creator.CreateTable(fields, indexes, constraints);
}

// A cursor on a table with its current and edit record buffers.  Field
// numbers are visible field numbers.  A cursor whose table may already be
// gone when it is destroyed (its session closed under it) is made with
// quietClose.
struct RecordCursor {
    RecordCursor(engine::TDIZLocalSession& s, const std::string& table, bool quietClose = false)
        : c(&s), FQuietClose(quietClose)
    {
        c.FTableName = table;
    }
    ~RecordCursor()
    {
        if (FQuietClose) {
            try {
                c.CloseTable();
            } catch (...) {  // swallowed: the test asked for a quiet close
            }
        } else {
            c.CloseTable();
        }
        FreeBuffers();
    }
    RecordCursor(const RecordCursor&) = delete;
    RecordCursor& operator=(const RecordCursor&) = delete;

    void FreeBuffers()
    {
        if (buffer)
            engine::EngineMemoryManager->FreeAndNillMem(buffer);
        if (edit)
            engine::EngineMemoryManager->FreeAndNillMem(edit);
    }
    void Open(const std::string& index = "")
    {
        c.SetIndexName(index);
        c.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        FreeBuffers();
        buffer = c.AllocateRecordBuffer();
        edit = c.AllocateRecordBuffer();
        c.FCurrentRecordBuffer = buffer;
    }

    void SetInt(int32_t field, int32_t v) { engine::WriteFieldToRecordBuffer(field, c.FieldDefs(), &v, buffer); }
    // Text cut to the field's size (less its terminator), into the current
    // buffer unless another is given.
    void SetText(int32_t field, const std::string& v, uint8_t* into = nullptr)
    {
        std::vector<char> b(size_t(c.FieldDefs().GetFieldDef(field)->MemoryDataSize()), 0);
        std::memcpy(b.data(), v.data(), std::min(v.size(), b.size() - 1));
        engine::WriteFieldToRecordBuffer(field, c.FieldDefs(), b.data(), into ? into : buffer);
    }
    // -999 for null.
    int32_t Int(int32_t field)
    {
        int32_t v = 0;
        return engine::ReadFieldFromRecordBuffer(field, c.FieldDefs(), &v, buffer) ? v : -999;
    }
    // "<null>" for null.
    std::string Text(int32_t field)
    {
        std::vector<char> b(size_t(c.FieldDefs().GetFieldDef(field)->MemoryDataSize()) + 1, 0);
        return engine::ReadFieldFromRecordBuffer(field, c.FieldDefs(), b.data(), buffer) ? std::string(b.data())
                                                                                         : "<null>";
    }
    bool IsNull(int32_t field) { return !engine::ReadFieldFromRecordBuffer(field, c.FieldDefs(), nullptr, buffer); }

    // Inserts a record with the values set by fill; answers the result code.
    int Insert(const std::function<void()>& fill)
    {
        c.InternalInsert();
        c.InternalInitRecord(buffer, true);
        fill();
        c.InternalPost(true);
        return c.FErrorCode;
    }
    // Positions on the first record with that value of field 0.
    bool Find(int32_t key)
    {
        c.InternalFirst();
        while (c.GetRecordBuffer(engine::TDIZGetRecordMode::grmNext) == engine::TDIZGetRecordResult::grrOK)
            if (Int(0) == key)
                return true;
        return false;
    }
    // Puts the current record in edit, as the dataset does: the edit buffer
    // starts as a copy of the current one.  The result is in c.FErrorCode.
    void BeginEdit()
    {
        std::memcpy(edit, buffer, size_t(c.FRecordBufferSize));
        c.FEditRecordBuffer = edit;
        c.InternalEdit();
    }
    // Edit of the current record: change runs between edit and post (or
    // cancel, after which the record shows as stored again); answers the
    // result code.
    int Edit(const std::function<void()>& change, bool post = true)
    {
        BeginEdit();
        if (c.FErrorCode != 0)
            return c.FErrorCode;
        change();
        if (post)
            c.InternalPost(false);
        else {
            c.InternalCancel(false);
            c.GetRecordBuffer(engine::TDIZGetRecordMode::grmCurrent);
        }
        return c.FErrorCode;
    }
    // The integer field of every record in the cursor's order, at most
    // `most` of them (a walk that does not end stops there).
    std::vector<int32_t> Ints(int32_t field, size_t most)
    {
        std::vector<int32_t> out;
        c.InternalFirst();
        while (c.GetRecordBuffer(engine::TDIZGetRecordMode::grmNext) == engine::TDIZGetRecordResult::grrOK &&
               out.size() < most)
            out.push_back(Int(field));
        return out;
    }

    engine::TDIZLocalCursor c;
    uint8_t* buffer = nullptr;
    uint8_t* edit = nullptr;

private:
    bool FQuietClose;
};

}  // namespace cursor_test
