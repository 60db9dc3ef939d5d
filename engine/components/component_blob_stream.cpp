/*
 * Connects the BLOB stream that a field hands out to the stream of the engine's cursor.
 * TDIZDataSet::CreateBlobStream builds a TDIZBLOBStream, whose constructor asks the dataset for
 * the cursor stream and then forwards reads, writes and seeks to it. Changes are noted in a flag
 * on the cursor stream; the destructor closes the BLOB through the dataset and, if the flag was
 * set, reports a field change. Without a cursor stream the object stays usable but empty: its
 * calls return 0 or do nothing.
 */
#include "engine/components/component_blob_stream.h"

#include "engine/base/cursor_buffer_scope.h"
#include "engine/base/errors.h"
#include "engine/components/dataset_component.h"
#include "engine/storage/local_blob_stream.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

namespace {

TDIZBLOBOpenMode ToCursorOpenMode(data::TBlobStreamMode mode)
{
    switch (mode) {
    case data::bmRead:
        return TDIZBLOBOpenMode::bomRead;
    case data::bmWrite:
        return TDIZBLOBOpenMode::bomWrite;
    default:
        return TDIZBLOBOpenMode::bomReadWrite;
    }
}

}  // namespace

// --- the component stream -----------------------------------------------------------------

TDIZBLOBStream::TDIZBLOBStream(data::TField* field, data::TBlobStreamMode mode)
{
    auto* dataset = field ? dynamic_cast<TDIZDataSet*>(field->DataSet()) : nullptr;
    if (!dataset)
        throw rtl::EInvalidArgument("The field does not belong to an engine dataset");
    if (mode != data::bmRead && dataset->ReadOnly())
        throw EDIZException(ec::BLOBStreamDatasetReadOnly, "Dataset is in read only mode");
    data::TField* current = dataset->FieldByName(field->FieldName());
    FBLOBStream = dataset->CreateCursorBlobStream(current, mode);
    if (!FBLOBStream)
        return;
    FBlockSize = FBLOBStream->FBlockSize;
    // The callback lets the local stream make this object drop its pointer. After that, reads and
    // writes return 0 and the destructor has nothing left to close.
    if (auto* local = dynamic_cast<TDIZLocalBLOBStream*>(FBLOBStream))
        local->SetUserBLOBStream(this, [this] { FBLOBStream = nullptr; });
    FField = field;
    FDataSet = dataset;
    // Write mode replaces the contents, so the old data is cut off here. It comes last because
    // Truncate works through FBLOBStream.
    if (mode == data::bmWrite)
        Truncate();
}

TDIZBLOBStream::~TDIZBLOBStream()
{
    if (!FBLOBStream)
        return;
    // The flag has to be copied before CloseBlob, as the cursor stream is not touched again after
    // that. The callback is withdrawn first too, so that closing cannot call back into an object
    // being destroyed.
    FModified = FBLOBStream->FModified;
    if (auto* local = dynamic_cast<TDIZLocalBLOBStream*>(FBLOBStream))
        local->SetUserBLOBStream(nullptr);
    FBLOBStream = nullptr;
    try {
        FDataSet->CloseBlob(FField);
    } catch (const std::exception& e) {
        data::ApplicationHandleException(e);
    } catch (...) {  // swallowed: a destructor must not raise
    }
    if (!FModified)
        return;
    // Reached even when CloseBlob failed, so the field still counts as modified and its listeners
    // are told.
    FField->Modified = true;
    try {
        FDataSet->DataEvent(data::deFieldChange, reinterpret_cast<intptr_t>(FField));
    } catch (const rtl::EAbort&) {
    } catch (const std::exception& e) {
        data::ApplicationHandleException(e);
    } catch (...) {  // swallowed: a destructor must not raise
    }
}

int64_t TDIZBLOBStream::Read(void* buffer, int64_t count)
{
    return FBLOBStream ? FBLOBStream->Read(buffer, count) : 0;
}

int64_t TDIZBLOBStream::Write(const void* buffer, int64_t count)
{
    if (!FBLOBStream)
        return 0;
    const int64_t written = FBLOBStream->Write(buffer, count);
    if (written > 0)
        FBLOBStream->FModified = true;
    return written;
}

int64_t TDIZBLOBStream::Seek(int64_t offset, rtl::TSeekOrigin origin)
{
    return FBLOBStream ? FBLOBStream->Seek(offset, origin) : 0;
}

void TDIZBLOBStream::SetSize(int64_t newSize)
{
    if (!FBLOBStream)
        return;
    FBLOBStream->SetSize(newSize);
    // Only a size that was really reached counts as a change. An unchanged size counts as well:
    // opening an empty BLOB for writing sets 0 to 0 and marks it modified, even if nothing is
    // written.
    if (FBLOBStream->GetSize() == newSize)
        FBLOBStream->FModified = true;
}

void TDIZBLOBStream::Truncate()
{
    // Seeking by 0 from the current position only returns it, so everything behind it is cut: at
    // position 10 of 50 bytes, 10 remain.
    SetSize(Seek(0, rtl::soCurrent));
}

// --- the dataset's side ----------------------------------------------------------------------

std::unique_ptr<rtl::TStream> TDIZDataSet::CreateBlobStream(data::TField* field, data::TBlobStreamMode mode)
{
    if (mode != data::bmRead && FReadOnly)
        throw EDIZException(ec::CreateBlobStreamDatasetReadOnly, "Dataset is in read only mode");
    auto stream = std::make_unique<TDIZBLOBStream>(field, mode);
    // The stream is returned empty even after the refresh; it is not opened again. FIsRefreshing
    // keeps a BLOB read during Refresh from starting another one, and the guard clears it even if
    // Refresh raises.
    if (!stream->BLOBStream() && !FIsRefreshing) {
        // The record could not be read: show what is stored now.
        FIsRefreshing = true;
        auto refreshed = rtl::ScopeExit([this] { FIsRefreshing = false; });
        Refresh();
    }
    return stream;
}

// Opens the BLOB for the record in the active buffer, which need not be the one the cursor stands
// on. The position is therefore saved, the cursor pointed at the record's ID, and the position
// restored on success and failure alike.
TDIZStream* TDIZDataSet::CreateCursorBlobStream(data::TField* field, data::TBlobStreamMode mode)
{
    CheckCursor(ec::CreateCursorBlobStreamNilPointer);
    const data::TDataSetState state = State();
    if (mode != data::bmRead && !data::IsEditState(state))
        throw EDIZException(ec::CreateCursorBlobStreamDatasetNotEdit, "Dataset not in edit or insert mode");
    data::TRecordBuffer record = GetActiveRecordBuffer();
    auto scope = UseCurrentBuffer(*FHandle, record);
    // Field numbers start at 1 in the component and at 0 in the cursor; CloseBlob converts the
    // same way.
    const int32_t fieldNo = field->FieldNo() - 1;
    // Without a record buffer there is no ID to go to, so the stream is opened with the flags of
    // an insert and the position is left alone.
    if (!record)
        return FHandle->InternalCreateBlobStream(true, false, fieldNo, ToCursorOpenMode(mode), false);
    void* position = FHandle->SavePosition();
    TDIZStream* stream = nullptr;
    try {
        FHandle->CurrentRecordID = BookmarkID(record);
        stream = FHandle->InternalCreateBlobStream(state == data::dsInsert, state == data::dsEdit, fieldNo,
                                                   ToCursorOpenMode(mode), state == data::dsBrowse);
    } catch (...) {  // not a guard: RestorePosition may raise
        FHandle->RestorePosition(position);
        FHandle->FreePosition(position);
        throw;
    }
    FHandle->RestorePosition(position);
    FHandle->FreePosition(position);
    return stream;
}

void TDIZDataSet::CloseBlob(data::TField* field)
{
    CheckCursor(ec::CreateCursorBlobStreamNilPointer);
    // The cursor must work on the same record buffer as when the stream was created, or it would
    // close the field of another record.
    auto scope = UseCurrentBuffer(*FHandle, GetActiveRecordBuffer());
    FHandle->InternalCloseBLOB(field->FieldNo() - 1);
}

}  // namespace engine
