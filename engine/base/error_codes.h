// The engine's native error codes, one line each in code order:
//
//   X(name, code, message, raised by, kind, origin)
//
// name     the constant a raise site writes (ec::name, an int32_t);
// code     the native error code EDIZException carries and its message ends
//          with (" - Native error: " and the code);
// message  the text (or format pattern) the site raises with, byte for byte
//          as users and peers see it, typos included; "" where the site
//          passes its text through a helper, named under "raised by";
// raised   the function (or functions) that raise it; the name says what
//  by      failed there;
// kind     what the code means for the one who meets it, one of the
//          kinds listed with their meaning below the table;
// origin   Given: a code of the engine's published error list, which
//          callers and peers may test for; Own: a code of our own, for a
//          failure the published list has none for.
//
// Taking a new code: a failure the published list gives keeps its code.
// For a failure of our own take the next free number of the 309xx block
// (which holds only our own codes), add its line here in code order,
// marked Own, with its kind, and write ec::<name> at the raise site; never
// reuse or renumber a code, since stored logs and callers compare them.
// Codes are those of their raise site: two sites that fail alike still
// carry two codes.  A name is the raising function followed by what failed
// there; a better name is welcome, the code stays.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// clang-format off
#define DIZ_ENGINE_ERROR_CODES(X) \
    X(ParseColumnConstraintNullExpected, 2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d", "TDIZDDLTableManipulation column options (NOT NULL)", Syntax, Given) \
    X(ParseInsertFieldNameExpected, 2156, "Field name expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Syntax, Given) \
    X(ReadFieldFromRecordBufferInvalidFieldNumber, 10000, "Invalid field number - FieldNo = %d, FieldCount = %d", "ReadFieldFromRecordBuffer and TDIZVolatileTableData::BlobFieldDef", Internal, Given) \
    X(ReadFieldFromRecordBufferErrorGettingField, 10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d", "ReadFieldFromRecordBuffer", Internal, Given) \
    X(ReadFieldFromRecordBufferNilPointer, 10003, "Nil pointer occured", "ReadFieldFromRecordBuffer and WriteFieldToRecordBuffer", Internal, Given) \
    X(WriteFieldToRecordBufferInvalidFieldNumber, 10004, "Invalid field number - FieldNo = %d, FieldCount = %d", "WriteFieldToRecordBuffer", Internal, Given) \
    X(GetFieldDataInvalidFieldNumber, 10005, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZCursor::GetFieldData", Internal, Given) \
    X(SetFieldDataInvalidFieldNumber, 10006, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZCursor::SetFieldData", Internal, Given) \
    X(SetFieldDataDatasetNotEdit, 10007, "Dataset not in edit or insert mode", "TDIZDataSet::SetFieldData", State, Given) \
    X(AddIndexNilPointer, 10009, "Nil pointer occured", "TDIZVolatileTableData::AddIndex and 4 more", Internal, Given) \
    X(VolatileTableDataInsertRecordNilPointer, 10010, "Nil pointer occured", "TDIZVolatileTableData::InsertRecord", Internal, Given) \
    X(MemoryRecordManagerInvalidRecordSize, 10011, "Invalid record size = %d", "TDIZMemoryRecordManager", Internal, Given) \
    X(VolatileTableDataDeleteRecordNilPointer, 10013, "Nil pointer occured", "TDIZVolatileTableData::DeleteRecord", Internal, Given) \
    X(VolatileTableDataUpdateRecordNilPointer, 10014, "Nil pointer occured", "TDIZVolatileTableData::UpdateRecord", Internal, Given) \
    X(IsRecordVisibleNilPointer, 10016, "Nil pointer occured", "TDIZTableData::IsRecordVisible and TDIZTableData::GetRecordBuffer", Internal, Given) \
    X(VolatileTableDataUpdateRecordNilPointer2, 10017, "Nil pointer occured", "TDIZVolatileTableData::UpdateRecord", Internal, Given) \
    X(VolatileTableDataInsertRecordNilPointer2, 10018, "Nil pointer occured", "TDIZVolatileTableData::InsertRecord", Internal, Given) \
    X(GetRecordBufferErrorRetrievingRecord, 10019, "Error retrieving record", "TDIZMemoryRecordManager::GetRecordBuffer", Internal, Given) \
    X(MemoryTableDataCode, 10025, "", "TDIZMemoryTableData", Internal, Given) \
    X(GetRecordCannotRetrieveRecord, 10026, "Cannot retrieve record", "TDIZDataSet::GetRecord", Internal, Given) \
    X(LocalCursorDeleteTableTableNotFound, 10027, "Table not found, table name = %s", "TDIZLocalCursor::DeleteTable", Missing, Given) \
    X(OpenTableTableNotFound, 10028, "Table not found, table name = %s", "TDIZLocalCursor::RebuildIndexes and 2 more", Missing, Given) \
    X(InternalPostDatasetNotOpened, 10029, "Dataset is not opened", "TDIZDataSet::InternalPost", State, Given) \
    X(InternalPostDatasetNotInsert, 10030, "Dataset is not in insert or edit mode", "TDIZDataSet::InternalPost", State, Given) \
    X(InternalPostDatasetReadOnly, 10032, "Dataset is in read only mode", "TDIZDataSet::InternalPost", State, Given) \
    X(MemoryTableDataGetRecNoNilPointer, 10033, "Nil pointer occured", "TDIZMemoryTableData::GetRecNo", Internal, Given) \
    X(DataSetGetBookmarkDataNoBuffer, 10034, "Nil pointer occured", "TDIZDataSet::GetBookmarkData", Internal, Given) \
    X(DataSetGetBookmarkDataNoBookmark, 10035, "Nil pointer occured", "TDIZDataSet::GetBookmarkData", Internal, Given) \
    X(DataSetGetBookmarkDataNilPointer3, 10036, "Nil pointer occured", "TDIZDataSet::GetBookmarkData", Internal, Given) \
    X(DataSetInternalGotoBookmarkNoBookmark, 10037, "Nil pointer occured", "TDIZDataSet::InternalGotoBookmark", Internal, Given) \
    X(DataSetInternalGotoBookmarkNoCursor, 10038, "Nil pointer occured", "TDIZDataSet::InternalGotoBookmark", Internal, Given) \
    X(DataSetClearCalcFieldsNoBuffer, 10039, "Nil pointer occured", "TDIZDataSet::ClearCalcFields", Internal, Given) \
    X(DataSetClearCalcFieldsNoCursor, 10040, "Nil pointer occured", "TDIZDataSet::ClearCalcFields", Internal, Given) \
    X(GetRecordNilPointer, 10041, "Nil pointer occured", "TDIZDataSet::GetRecord", Internal, Given) \
    X(SetRecNoImplNilPointer, 10042, "Nil pointer occured", "TDIZDataSet::SetRecNoImpl", Internal, Given) \
    X(DataSetGetRecNoNilPointer, 10043, "Nil pointer occured", "TDIZDataSet::GetRecNo", Internal, Given) \
    X(InternalFirstNilPointer, 10044, "Nil pointer occured", "TDIZDataSet::InternalFirst", Internal, Given) \
    X(InternalLastNilPointer, 10045, "Nil pointer occured", "TDIZDataSet::InternalLast", Internal, Given) \
    X(DataSetInternalSetToRecordNoCursor, 10046, "Nil pointer occured", "TDIZDataSet::InternalSetToRecord", Internal, Given) \
    X(DataSetInternalSetToRecordNoBuffer, 10047, "Nil pointer occured", "TDIZDataSet::InternalSetToRecord", Internal, Given) \
    X(InternalPostNilPointer, 10048, "Nil pointer occured", "TDIZDataSet::InternalPost", Internal, Given) \
    X(GetFieldDataNilPointer, 10050, "Nil pointer occured", "TDIZDataSet::GetFieldData", Internal, Given) \
    X(SetFieldDataNilPointer, 10051, "Nil pointer occured", "TDIZDataSet::SetFieldData", Internal, Given) \
    X(AllocRecordBufferNilPointer, 10052, "Nil pointer occured", "TDIZDataSet::AllocRecordBuffer", Internal, Given) \
    X(FreeRecordBufferNilPointer, 10053, "Nil pointer occured", "TDIZDataSet::FreeRecordBuffer", Internal, Given) \
    X(InternalInitRecordNilPointer, 10054, "Nil pointer occured", "TDIZDataSet::InternalInitRecord", Internal, Given) \
    X(GetRecordSizeNilPointer, 10055, "Nil pointer occured", "TDIZDataSet::GetRecordSize", Internal, Given) \
    X(GetRecordCountNilPointer, 10056, "Nil pointer occured", "TDIZDataSet::GetRecordCount", Internal, Given) \
    X(SetBookmarkFlagNilPointer, 10057, "Nil pointer occured", "TDIZDataSet::SetBookmarkFlag", Internal, Given) \
    X(DataSetSetBookmarkDataNoCursor, 10058, "Nil pointer occured", "TDIZDataSet::SetBookmarkData", Internal, Given) \
    X(DataSetGetBookmarkFlagNoBuffer, 10059, "Nil pointer occured", "TDIZDataSet::GetBookmarkFlag", Internal, Given) \
    X(DataSetGetBookmarkFlagNoCursor, 10060, "Nil pointer occured", "TDIZDataSet::GetBookmarkFlag", Internal, Given) \
    X(DataSetSetBookmarkDataNoBuffer, 10061, "Nil pointer occured", "TDIZDataSet::SetBookmarkData", Internal, Given) \
    X(CompareBookmarksNilPointer, 10063, "Nil pointer occured", "TDIZDataSet::CompareBookmarks", Internal, Given) \
    X(DataSetInternalEditNoCursor, 10065, "Nil pointer occured", "TDIZDataSet::InternalEdit", Internal, Given) \
    X(InternalCancelNilPointer, 10066, "Nil pointer occured", "TDIZDataSet::InternalCancel", Internal, Given) \
    X(DataSetInternalEditNoActiveBuffer, 10067, "Nil pointer occured", "TDIZDataSet::InternalEdit", Internal, Given) \
    X(InternalDeleteDatasetNotOpened, 10068, "Dataset is not opened", "TDIZDataSet::InternalDelete", State, Given) \
    X(InternalDeleteDatasetReadOnly, 10069, "Dataset is in read only mode", "TDIZDataSet::InternalDelete", State, Given) \
    X(DataSetInternalDeleteNoCursor, 10070, "Nil pointer occured", "TDIZDataSet::InternalDelete", Internal, Given) \
    X(DataSetInternalDeleteNoActiveBuffer, 10071, "Nil pointer occured", "TDIZDataSet::InternalDelete", Internal, Given) \
    X(LocalCursorEmptyTableTableNotFound, 10073, "Table not found, table name = %s", "TDIZLocalCursor::EmptyTable", Missing, Given) \
    X(MemoryTableDataSetRecNoNilPointer, 10074, "Nil pointer occured", "TDIZMemoryTableData::SetRecNo", Internal, Given) \
    X(InternalAddRecordDatasetNotOpened, 10075, "Dataset is not opened", "TDIZDataSet::InternalAddRecord", State, Given) \
    X(InternalAddRecordDatasetNotInsert, 10076, "Dataset is not in insert or edit mode", "TDIZDataSet::InternalAddRecord", State, Given) \
    X(InternalAddRecordDatasetReadOnly, 10077, "Dataset is in read only mode", "TDIZDataSet::InternalAddRecord", State, Given) \
    X(InternalAddRecordNilPointer, 10078, "Nil pointer occured", "TDIZDataSet::InternalAddRecord", Internal, Given) \
    X(CompressedBLOBStreamKSeek, 10079, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream", Stream, Given) \
    X(CompressedBLOBStreamLoadHeadersKSeek, 10080, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::LoadHeaders", Stream, Given) \
    X(CompressedBLOBStreamStreamSize, 10081, "Stream size = %d too small. Should be at least = %d", "TDIZCompressedBLOBStream", Stream, Given) \
    X(LoadHeadersStreamSize, 10082, "Stream size = %d too small. Should be at least = %d", "TDIZCompressedBLOBStream::LoadHeaders", Stream, Given) \
    X(CompressedBLOBStreamLoadHeadersKSeek2, 10083, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::LoadHeaders", Stream, Given) \
    X(CompressedBLOBStreamInvalidBlobDescriptor, 10084, "Invalid BLOB descriptor. CompAlg = %d, CompMode = %d, StartPosition = %d", "TDIZCompressedBLOBStream", Damaged, Own) \
    X(CompressBlockCompressBufferFailed, 10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d", "TDIZCompressedBLOBStream::CompressBlock", Internal, Given) \
    X(ReadBlockKSeek, 10086, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::ReadBlock and TDIZCompressedBLOBStream::DecodeBlock", Stream, Given) \
    X(CompressedBLOBStreamReadBlockDecompressBufferFailed, 10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d", "TDIZCompressedBLOBStream::ReadBlock", Damaged, Given) \
    X(CompressedBLOBStreamReadBlockDecompressBufferFailed2, 10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d", "TDIZCompressedBLOBStream::ReadBlock", Damaged, Given) \
    X(CompressedBLOBStreamReadBlockDecompressBufferFailed3, 10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", "TDIZCompressedBLOBStream::ReadBlock", Damaged, Given) \
    X(ReadCannotReadStream, 10090, "Cannot read from stream. ReadSize = %d", "TDIZCompressedBLOBStream::Read", Stream, Given) \
    X(CompressedBLOBStreamWriteKSeek, 10091, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::Write", Stream, Given) \
    X(WriteInvalidStreamSize, 10092, "Invalid stream size = %d. Should be = %d", "TDIZCompressedBLOBStream::Write", Stream, Given) \
    X(TruncateInvalidStreamSize, 10093, "Invalid stream size = %d. Should be = %d", "TDIZCompressedBLOBStream::Truncate", Stream, Given) \
    X(TruncateKSeek, 10094, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::Truncate", Stream, Given) \
    X(CompressedBLOBStreamTruncateErrorWritingStream, 10095, "Error writing to stream", "TDIZCompressedBLOBStream::Truncate", Stream, Given) \
    X(CompressedBLOBStreamTruncateErrorWritingStream2, 10096, "Error writing to stream", "TDIZCompressedBLOBStream::Truncate", Stream, Given) \
    X(ExtendKWrite, 10097, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZCompressedBLOBStream::Extend", Stream, Given) \
    X(ExtendInvalidExtensionSize, 10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d", "TDIZCompressedBLOBStream::Extend and TDIZCompressedBLOBStream::SetSize", Internal, Given) \
    X(WriteBlockKSeek, 10099, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::WriteBlock", Stream, Given) \
    X(CompressedBLOBStreamWriteBlockKWrite, 10100, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZCompressedBLOBStream::WriteBlock", Stream, Given) \
    X(CompressedBLOBStreamWriteBlockKWrite2, 10101, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZCompressedBLOBStream::WriteBlock", Stream, Given) \
    X(CompressedBLOBStreamWriteKSeek2, 10102, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::Write", Stream, Given) \
    X(CompressedBLOBStreamKSeek2, 10103, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream", Stream, Given) \
    X(FileStreamCannotCreateFile, 10104, "Cannot create file. FileName = %s", "TDIZFileStream and 3 more", File, Given) \
    X(FileStreamCannotOpenFile, 10105, "Cannot open file. FileName = %s, Mode = %d", "TDIZFileStream", File, Given) \
    X(BLOBStreamDatasetReadOnly, 10106, "Dataset is in read only mode", "TDIZBLOBStream", State, Given) \
    X(CreateBlobStreamDatasetReadOnly, 10107, "Dataset is in read only mode", "TDIZDataSet::CreateBlobStream", State, Given) \
    X(CreateCursorBlobStreamNilPointer, 10108, "Nil pointer occured", "TDIZDataSet::CreateCursorBlobStream and TDIZDataSet::CloseBlob", Internal, Given) \
    X(CheckedBlobFieldInvalidFieldNumber, 10110, "Invalid field number - FieldNo = %d, FieldCount = %d", "CheckedBlobField and TDIZLocalCursor::CreateBlobStreamForField", Internal, Given) \
    X(CreateCursorBlobStreamDatasetNotEdit, 10111, "Dataset not in edit or insert mode", "TDIZDataSet::CreateCursorBlobStream and CheckedBlobField", State, Given) \
    X(MemoryTableDataOpenBlobNilPointer, 10112, "Nil pointer occured", "TDIZMemoryTableData::OpenBlob", Internal, Given) \
    X(LocalBLOBStreamNilPointer, 10113, "Nil pointer occured", "TDIZLocalBLOBStream", Internal, Given) \
    X(CreateBlobStreamForFieldEmptyStreamSlot, 10114, "Nil pointer occured", "TDIZLocalCursor::CreateBlobStreamForField", Internal, Given) \
    X(CreateBlobStreamForFieldBlobFieldAlready, 10115, "BLOB field already opened. FieldNo = %d, FieldName = %s", "TDIZLocalBLOBStream::Write and TDIZLocalCursor::CreateBlobStreamForField", State, Given) \
    X(SetSizeCannotWriteRead, 10116, "Cannot write to read only stream", "TDIZLocalBLOBStream::SetSize", Stream, Given) \
    X(WriteBLOBFieldToRecordBufferCannotReadStream, 10117, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d", "TDIZMemoryTableData::WriteBLOBFieldToRecordBuffer", Stream, Given) \
    X(InternalCloseBLOBInvalidFieldNumber, 10118, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZLocalCursor::InternalCloseBLOB and TDIZMemoryTableData::ClearBLOBFieldInRecordBuffer", Internal, Given) \
    X(CloseBlobStreamNilPointer, 10119, "Nil pointer occured", "TDIZLocalCursor::CloseBlobStream", Internal, Given) \
    X(CloseBlobStreamEmptyStreamSlot, 10120, "Nil pointer occured", "TDIZLocalCursor::CloseBlobStream and TDIZLocalCursor::InternalCloseBLOB", Internal, Given) \
    X(ClearBLOBStreamsEmptyStreamSlot, 10121, "Nil pointer occured", "TDIZLocalCursor::ClearBLOBStreams", Internal, Given) \
    X(TemporaryRecordManagerInvalidRecordSize, 10124, "Invalid record size = %d", "TDIZTemporaryRecordManager", Internal, Given) \
    X(SetSizeErrorWritingStream, 10125, "Error writing to stream", "TDIZEncryptedTemporaryStream::SetSize and 3 more", Stream, Given) \
    X(ReadRecordNumberErrorRetrievingRecord, 10127, "Error retrieving record", "TDIZTemporaryRecordManager::ReadRecordNumber", Internal, Given) \
    X(ReadRecordNumberCannotReadStream, 10130, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d", "TDIZTemporaryRecordManager::ReadRecordNumber", Stream, Given) \
    X(GetMemoryRecordSizeErrorCreatingTable, 10131, "Error creating table - no fields were specified", "TDIZTableData::GetMemoryRecordSize", Input, Given) \
    X(TemporaryTableDataCode, 10132, "", "TDIZTemporaryTableData", Internal, Given) \
    X(TemporaryTableDataSetRecNoNilPointer, 10136, "Nil pointer occured", "TDIZTemporaryTableData::SetRecNo", Internal, Given) \
    X(TemporaryTableDataGetRecNoNilPointer, 10137, "Nil pointer occured", "TDIZTemporaryTableData::GetRecNo", Internal, Given) \
    X(TemporaryTableDataOpenBlobNilPointer, 10140, "Nil pointer occured", "TDIZTemporaryTableData::OpenBlob", Internal, Given) \
    X(TemporaryTableDataOpenBlobNilPointer2, 10141, "Nil pointer occured", "TDIZTemporaryTableData::OpenBlob", Internal, Given) \
    X(OpenBlobCannotReadStream, 10142, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d", "TDIZTemporaryTableData::OpenBlob", Stream, Given) \
    X(TemporaryTableDataGetDirectBlobDataNilPointer, 10144, "Nil pointer occured", "TDIZTemporaryTableData::GetDirectBlobData", Internal, Given) \
    X(TemporaryTableDataWriteBLOBFieldToRecordBufferCannotWriteStream, 10145, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZTemporaryTableData::WriteBLOBFieldToRecordBuffer", Stream, Given) \
    X(SaveToStreamKRead, 10146, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d", "TDIZStream::SaveToStream", Stream, Given) \
    X(SaveToStreamKWrite, 10147, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZStream::SaveToStream", Stream, Given) \
    X(LoadFromStreamWithPositionKRead, 10148, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d", "TDIZStream::LoadFromStreamWithPosition", Stream, Given) \
    X(LoadFromStreamWithPositionKWrite, 10149, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZStream::LoadFromStreamWithPosition", Stream, Given) \
    X(DiskTableDataRenameTableCannotRenameTable, 10150, "Cannot rename table '%s'. Table is open by another dataset", "TDIZDiskTableData::RenameTable and TDIZVolatileTableData::RenameTable", Locked, Given) \
    X(LocalCursorRenameTableTableNotFound, 10151, "Table not found, table name = %s", "TDIZLocalCursor::RenameTable", Missing, Given) \
    X(LoadHeadersInvalidCompressedBlock, 10152, "Invalid compressed block header %d. CompressedSize = %d, UncompressedSize = " "%d, OffsetToNextHeader = %d, BlockSize = %d", "TDIZCompressedBLOBStream::LoadHeaders", Internal, Own) \
    X(WriteCannotWriteInside, 10153, "Cannot write inside a compressed BLOB. Position = %d, Size = %d", "TDIZCompressedBLOBStream::Write", Internal, Own) \
    X(SaveToStreamWriteCount, 10158, "", "TDIZMetaObjectDefs::SaveToStream and TDIZConstraintDefs::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(ReadCountReadStream, 10159, "", "TDIZMetaObjectDefs::ReadCount (message: ReadItemCount)", Stream, Given) \
    X(MetaObjectDefSaveToStreamWriteName, 10164, "", "TDIZMetaObjectDef::SaveToStream (message: WriteShortName)", Stream, Given) \
    X(MetaObjectDefSaveToStreamWriteName2, 10165, "", "TDIZMetaObjectDef::SaveToStream (message: WriteShortName)", Stream, Given) \
    X(MetaObjectDefLoadFromStreamReadName, 10166, "", "TDIZMetaObjectDef::LoadFromStream (message: ReadShortName)", Stream, Given) \
    X(MetaObjectDefLoadFromStreamReadName2, 10167, "", "TDIZMetaObjectDef::LoadFromStream (message: ReadShortName)", Stream, Given) \
    X(SaveToStreamWriteObjectID, 10168, "", "TDIZMetaObjectDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(LoadFromStreamReadObjectID, 10169, "", "TDIZMetaObjectDef::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(SaveToStreamWriteBaseFieldType, 10170, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteAdvancedFieldType, 10171, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteFieldSize, 10172, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteBLOBCompressionAlgorithm, 10175, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteBLOBCompressionMode, 10176, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteBLOBBlockSize, 10177, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteDataType, 10179, "", "TDIZVariant::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteIsNull, 10180, "", "TDIZVariant::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteDataSize, 10181, "", "TDIZVariant::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWritePData, 10182, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZVariant::SaveToStream", Stream, Given) \
    X(LoadFromStreamInvalidDataType, 10183, "Invalid data type %d in stream", "TDIZVariant::LoadFromStream", Stream, Given) \
    X(LoadFromStreamReadNullFlag, 10184, "", "TDIZVariant::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(LoadFromStreamReadSize, 10185, "", "TDIZVariant::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(LoadFromStreamInvalidDataSize, 10186, "Invalid data size = %d, bytes left in stream = %d", "TDIZVariant::LoadFromStream", Stream, Given) \
    X(LoadFromStreamReadBaseFieldType, 10187, "", "TDIZFieldDef::LoadFromStream (message: ReadEnum)", Stream, Given) \
    X(LoadFromStreamReadStream, 10188, "", "TDIZFieldDef::LoadFromStream (message: ReadEnum)", Stream, Given) \
    X(LoadFromStreamReadFieldSize, 10189, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(LoadFromStreamReadBLOBCompressionAlgorithm, 10192, "", "TDIZFieldDef::LoadFromStream (message: ReadEnum)", Stream, Given) \
    X(LoadFromStreamReadBLOBCompressionMode, 10193, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(LoadFromStreamReadBLOBBlockSize, 10194, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(SaveToStreamWriteDef, 10219, "", "TDIZConstraintDefs::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(LoadFromStreamReadTag, 10220, "", "TDIZConstraintDefs::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(CheckCodesCode, 10221, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode2, 10222, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode3, 10223, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode4, 10224, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode5, 10225, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode6, 10226, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode7, 10227, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode8, 10228, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode9, 10229, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode10, 10230, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode11, 10231, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode12, 10232, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode13, 10233, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode14, 10234, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode15, 10235, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode16, 10236, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode17, 10237, "", "CheckCodes", Rule, Given) \
    X(CheckCodesCode18, 10238, "", "CheckCodes", Rule, Given) \
    X(NotNullCodesCode, 10240, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode2, 10241, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode3, 10242, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode4, 10243, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode5, 10244, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode6, 10245, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode7, 10246, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode8, 10247, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode9, 10248, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode10, 10249, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode11, 10250, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode12, 10251, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode13, 10252, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode14, 10253, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode15, 10254, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode16, 10255, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode17, 10256, "", "NotNullCodes", Rule, Given) \
    X(NotNullCodesCode18, 10257, "", "NotNullCodes", Rule, Given) \
    X(ImportTableNilPointer, 10259, "Nil pointer occured", "TDIZTable::ImportTable", Internal, Given) \
    X(LockTableDataNilPointer, 10260, "Nil pointer occured", "TDIZLocalCursor::LockTableData", Internal, Given) \
    X(UnlockTableDataNilPointer, 10261, "Nil pointer occured", "TDIZLocalCursor::UnlockTableData", Internal, Given) \
    X(ExportTableNilPointer, 10262, "Nil pointer occured", "TDIZTable::ExportTable", Internal, Given) \
    X(SetFilterDataNilPointer, 10266, "Nil pointer occured", "TDIZDataSet::SetFilterData", Internal, Given) \
    X(SetFilteredNilPointer, 10267, "Nil pointer occured", "TDIZDataSet::SetFiltered", Internal, Given) \
    X(FindRecordNilPointer, 10268, "Nil pointer occured", "TDIZDataSet::FindRecord", Internal, Given) \
    X(ActivateFiltersNilPointer, 10269, "Nil pointer occured", "TDIZDataSet::ActivateFilters", Internal, Given) \
    X(DeactivateFiltersNilPointer, 10270, "Nil pointer occured", "TDIZDataSet::DeactivateFilters", Internal, Given) \
    X(LocateRecordCannotPerformLocate, 10271, "Cannot perform LOCATE on a closed dataset", "TDIZDataSet::LocateRecord", State, Given) \
    X(LocateNilPointer, 10272, "Nil pointer occured", "TDIZTableData::Locate and TDIZTableData::FindKey", Internal, Given) \
    X(SetOnFilterRecordNilPointer, 10275, "Nil pointer occured", "TDIZDataSet::SetOnFilterRecord", Internal, Given) \
    X(IndexDefsFindIndexError, 10276, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZIndexDefs::FindIndex", Damaged, Given) \
    X(IndexDefsFindIndexError2, 10277, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZIndexDefs::FindIndex", Damaged, Given) \
    X(IndexDefAssignByNamesError, 10278, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZIndexDef::AssignByNames", Damaged, Given) \
    X(IndexDefAssignByNamesError2, 10279, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZIndexDef::AssignByNames", Damaged, Given) \
    X(DataSetInitKeyBufferNoCursor, 10280, "Nil pointer occured", "TDIZDataSet::InitKeyBuffer", Internal, Given) \
    X(DataSetInitKeyBufferNoBuffer, 10281, "Nil pointer occured", "TDIZDataSet::InitKeyBuffer", Internal, Given) \
    X(KeyExclusiveNilPointer, 10282, "Nil pointer occured", "TDIZTable::KeyExclusive", Internal, Given) \
    X(SetKeyExclusiveNilPointer, 10283, "Nil pointer occured", "TDIZTable::SetKeyExclusive", Internal, Given) \
    X(KeyFieldCountNilPointer, 10284, "Nil pointer occured", "TDIZTable::KeyFieldCount", Internal, Given) \
    X(SetKeyFieldCountNilPointer, 10285, "Nil pointer occured", "TDIZTable::SetKeyFieldCount", Internal, Given) \
    X(SetKeyBufferNilPointer, 10286, "Nil pointer occured", "TDIZTable::SetKeyBuffer", Internal, Given) \
    X(ResetCursorRangeNilPointer, 10287, "Nil pointer occured", "TDIZDataSet::ResetCursorRange", Internal, Given) \
    X(PostKeyBufferNilPointer, 10288, "Nil pointer occured", "TDIZTable::PostKeyBuffer", Internal, Given) \
    X(SetKeyFieldsNilPointer, 10289, "Nil pointer occured", "TDIZTable::SetKeyFields", Internal, Given) \
    X(GotoKeyNilPointer, 10290, "Nil pointer occured", "TDIZTable::GotoKey", Internal, Given) \
    X(GotoNearestNilPointer, 10291, "Nil pointer occured", "TDIZTable::GotoNearest", Internal, Given) \
    X(SetCursorRangeNilPointer, 10296, "Nil pointer occured", "TDIZTable::SetCursorRange", Internal, Given) \
    X(SetLinkRangeNilPointer, 10299, "Nil pointer occured", "TDIZTable::SetLinkRange", Internal, Given) \
    X(SetSQLFilterNilPointer, 10300, "Nil pointer occured", "TDIZDataSet::SetSQLFilter", Internal, Given) \
    X(AOTableErrorOpeningTable, 10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s", "TDIZAOTable", Internal, Given) \
    X(AOOperatorSetResultFieldsCannotFindField, 10305, "Cannot find field %s", "TDIZAOOperator::SetResultFields", Missing, Given) \
    X(GetFieldNameByColumnNoInvalidFieldNumber, 10306, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZAOOperator::GetFieldNameByColumnNo", Internal, Given) \
    X(GetFieldValueInvalidFieldNumber, 10307, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZAOOperator::GetFieldValue", Internal, Given) \
    X(RunNilPointer, 10308, "Nil pointer occured", "TDIZExprNodeSubquery::Run", Internal, Given) \
    X(InternalGetFieldValueInvalidFieldLink, 10309, "Invalid field link: table name = %s, FieldNo = %d", "TDIZAOOperator::InternalGetFieldValue", Damaged, Given) \
    X(FindOrCreateIndexNilPointer, 10311, "Nil pointer occured", "TDIZTable::FindOrCreateIndex", Internal, Given) \
    X(LastAutoincValueNilPointer, 10313, "Nil pointer occured", "TDIZTable::LastAutoincValue", Internal, Own) \
    X(DataSetGetFieldValueNilPointer, 10315, "Nil pointer occured", "TDIZDataSet::GetFieldValue", Internal, Given) \
    X(DataSetSetFieldValueNilPointer, 10316, "Nil pointer occured", "TDIZDataSet::SetFieldValue", Internal, Given) \
    X(CursorGetFieldValueNilPointer, 10317, "Nil pointer occured", "TDIZCursor::GetFieldValue", Internal, Given) \
    X(ApplyDistinctNilPointer, 10319, "Nil pointer occured", "TDIZTable::ApplyDistinct", Internal, Given) \
    X(ApplyProjectionNilPointer, 10320, "Nil pointer occured", "TDIZDataSet::ApplyProjection", Internal, Given) \
    X(ApplyProjectionError, 10321, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZCursor::ApplyProjection", Damaged, Given) \
    X(ApplyProjectionNoFieldsWere, 10322, "No fields were specified while setting projection", "TDIZCursor::ApplyProjection", Input, Given) \
    X(ApplyProjectionCannotFindField, 10323, "Cannot find field %s", "TDIZCursor::ApplyProjection", Missing, Given) \
    X(DeleteIndexCannotFindIndex, 10324, "Cannot find index by ID = %d", "TDIZDiskTableData::DeleteIndex and TDIZTableData::FindOrCreateIndex", Missing, Given) \
    X(BuildIndexFieldMapCannotFindIndex, 10325, "Cannot find index %s", "TDIZDataSet::BuildIndexFieldMap", Missing, Given) \
    X(IsDistinctAppliedNilPointer, 10326, "Nil pointer occured", "TDIZDataSet::IsDistinctApplied", Internal, Given) \
    X(AOJoinError, 10330, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZAOJoin", Damaged, Given) \
    X(AOJoinInvalidFieldJoin, 10331, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, " "FieldExists = %d", "TDIZAOJoin", Input, Given) \
    X(AOJoinInvalidFieldJoin2, 10332, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, " "FieldExists = %d", "TDIZAOJoin", Input, Given) \
    X(AOJoinBothJoinFields, 10334, "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = " "%d, No2 = %d.", "TDIZAOJoin", Internal, Given) \
    X(ProduceRowsInvalidUnionType, 10336, "Invalid union type = %d", "TDIZAOUnion::ProduceRows", Internal, Given) \
    X(AOUnionEmptyFieldList, 10337, "Empty field list, item count = %d", "TDIZAOUnion", Input, Given) \
    X(AOUnionEmptyFieldList2, 10339, "Empty field list, item count = %d", "TDIZAOUnion", Input, Given) \
    X(AOGroupBySetResultFieldsCannotFindField, 10341, "Cannot find field %s in table %s", "TDIZAOGroupBy::SetResultFields", Missing, Given) \
    X(SetResultFieldsFieldNotIncluded, 10342, "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', " "FieldNo = %d, Found field name = '%s'", "TDIZAOGroupBy::SetResultFields", Internal, Given) \
    X(SaveToStreamWritePersistent, 10343, "", "TDIZIndexDefs::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteIndexType, 10344, "", "TDIZIndexDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteUnique, 10345, "", "TDIZIndexDef::SaveToStream (message: WriteBool)", Stream, Given) \
    X(SaveToStreamWritePrimary, 10346, "", "TDIZIndexDef::SaveToStream (message: WriteBool)", Stream, Given) \
    X(SaveToStreamWriteColumnCount, 10347, "", "TDIZIndexDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteRootPageNo, 10348, "", "TDIZIndexDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(LoadFromStreamReadIndexType, 10349, "", "TDIZIndexDef::LoadFromStream (message: ReadEnum)", Stream, Given) \
    X(LoadFromStreamReadUnique, 10350, "", "TDIZIndexDef::LoadFromStream (message: ReadBool)", Stream, Given) \
    X(LoadFromStreamReadPrimary, 10351, "", "TDIZIndexDef::LoadFromStream (message: ReadBool)", Stream, Given) \
    X(SetColumnCountInvalidIndexCount, 10352, "Invalid index column count = %d", "TDIZIndexDef::SetColumnCount and TDIZIndexDef::LoadFromStream", Stream, Given) \
    X(LoadFromStreamReadRootPageNo, 10353, "", "TDIZIndexDef::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(IndexDefSaveToStreamWriteFieldName, 10354, "", "TDIZIndexDef::SaveToStream (message: WriteShortName)", Stream, Given) \
    X(IndexDefSaveToStreamWriteFieldName2, 10355, "", "TDIZIndexDef::SaveToStream (message: WriteShortName)", Stream, Given) \
    X(SaveToStreamWriteDescending, 10356, "", "TDIZIndexDef::SaveToStream (message: WriteBool)", Stream, Given) \
    X(SaveToStreamWriteCaseInsensitive, 10357, "", "TDIZIndexDef::SaveToStream (message: WriteBool)", Stream, Given) \
    X(IndexDefLoadFromStreamReadFieldName, 10358, "", "TDIZIndexDef::LoadFromStream (message: ReadShortName)", Stream, Given) \
    X(IndexDefLoadFromStreamReadFieldName2, 10359, "", "TDIZIndexDef::LoadFromStream (message: ReadShortName)", Stream, Given) \
    X(LoadFromStreamReadDescending, 10360, "", "TDIZIndexDef::LoadFromStream (message: ReadBool)", Stream, Given) \
    X(LoadFromStreamReadCaseInsensitive, 10361, "", "TDIZIndexDef::LoadFromStream (message: ReadBool)", Stream, Given) \
    X(MemoryPageManagerSaveToStreamWriteStream, 10362, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Stream, Given) \
    X(MemoryPageManagerSaveToStreamWriteStream2, 10363, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Stream, Own) \
    X(MemoryPageManagerSaveToStreamWriteStream3, 10364, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Stream, Own) \
    X(MemoryPageManagerSaveToStreamWriteStream4, 10365, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Stream, Own) \
    X(MemoryPageManagerSaveToStreamWriteStream5, 10366, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Stream, Own) \
    X(MemoryPageManagerSaveToStreamWriteStream6, 10367, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Stream, Own) \
    X(SaveToStreamWriteP, 10368, "", "TDIZMemoryPageManager::SaveToStream (message: WriteStreamBuffer)", Stream, Given) \
    X(LoadFromStreamReadAllocated, 10369, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Stream, Given) \
    X(LoadFromStreamReadLast, 10370, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Stream, Own) \
    X(LoadFromStreamReadAllocateBy, 10371, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Stream, Own) \
    X(LoadFromStreamReadPageSize, 10372, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Stream, Own) \
    X(LoadFromStreamReadHeaderSize, 10373, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Stream, Own) \
    X(LoadFromStreamReadPageCount, 10374, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Stream, Own) \
    X(LoadFromStreamInvalidPageStore, 10375, "Invalid page store in stream", "TDIZMemoryPageManager::LoadFromStream", Stream, Given) \
    X(GetFieldTypeInvalidFieldNumber, 10376, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZAOOperator::GetFieldType", Internal, Given) \
    X(GetFieldSizeInvalidFieldNumber, 10377, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZAOOperator::GetFieldSize", Internal, Given) \
    X(GetFieldPrecisionInvalidFieldNumber, 10378, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZAOOperator::GetFieldPrecision", Internal, Given) \
    X(IsIndexActiveNilPointer, 10381, "Nil pointer occured", "TDIZDataSet::IsIndexActive", Internal, Given) \
    X(RunScanInvalidConditionNumber, 10382, "Invalid condition number = %d, count = %d", "TableSearch::RunScan", Internal, Given) \
    X(BTreeRecordIndexCompareRecordPositionsInIndexNilPointer, 10384, "Nil pointer occured", "TDIZBTreeRecordIndex::CompareRecordPositionsInIndex", Internal, Given) \
    X(BTreeRecordIndexCompareRecordPositionsInIndexNilPointer2, 10385, "Nil pointer occured", "TDIZBTreeRecordIndex::CompareRecordPositionsInIndex", Internal, Given) \
    X(TableSearchScanIndexInOtherOrderCannotFindRecord, 10387, "Cannot find record position in index %d, RecordID = %d %d", "TableSearch::ScanIndexInOtherOrder", Missing, Given) \
    X(AddConditionInvalidScanCondition, 10388, "Invalid scan condition - indexID = %d, count = %d", "TDIZScanSearchConditionArray::AddCondition", Internal, Given) \
    X(IndexDefsFindIndexNilPointer, 10389, "Nil pointer occured", "TDIZIndexDefs::FindIndex", Internal, Given) \
    X(IndexDefsFindIndexNilPointer2, 10390, "Nil pointer occured", "TDIZIndexDefs::FindIndex", Internal, Given) \
    X(IndexDefsFindIndexNilPointer3, 10391, "Nil pointer occured", "TDIZIndexDefs::FindIndex", Internal, Given) \
    X(MemoryPageManagerInternalReadPageAllocationNotReleased, 10392, "Page allocation not released", "TDIZMemoryPageManager::InternalReadPage", State, Given) \
    X(MemoryPageManagerInternalWritePageAllocationNotReleased, 10393, "Page allocation not released", "TDIZMemoryPageManager::InternalWritePage", State, Given) \
    X(GetBitInvalidBitNo, 10394, "Invalid bit no = %d, number of bits = %d", "TDIZBitsArray::GetBit", Internal, Given) \
    X(SetBitInvalidBitNo, 10395, "Invalid bit no = %d, number of bits = %d", "TDIZBitsArray::SetBit", Internal, Given) \
    X(TemporaryPageManagerInternalReadPageAllocationNotReleased, 10396, "Page allocation not released", "TDIZTemporaryPageManager::InternalReadPage", State, Given) \
    X(TemporaryPageManagerInternalWritePageAllocationNotReleased, 10397, "Page allocation not released", "TDIZTemporaryPageManager::InternalWritePage", State, Given) \
    X(SaveToStreamWriteBitCount, 10398, "", "TDIZBitsArray::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamNilPointer, 10399, "Nil pointer occured", "TDIZBitsArray::SaveToStream", Stream, Given) \
    X(SaveToStreamWriteBits, 10400, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZBitsArray::SaveToStream", Stream, Given) \
    X(BitsArrayLoadFromStreamInvalidBitCount, 10401, "Invalid bit count = %d", "TDIZBitsArray::LoadFromStream", Stream, Given) \
    X(BitsArrayLoadFromStreamInvalidBitCount2, 10402, "Invalid bit count = %d, bytes left in stream = %d", "TDIZBitsArray::LoadFromStream", Stream, Given) \
    X(CopyIntoTableErrorImportingTable, 10403, "Error importing table. Cannot copy data due to error: %s\r\n", "TDIZSQLCursorCommand::CopyIntoTable", Internal, Given) \
    X(ExprNodeComparisonIsJoinConditionAmbiguousFieldReference, 10404, "Ambiguous field reference to '%s'", "TDIZExprNodeComparison::IsJoinCondition", Input, Given) \
    X(ExprNodeComparisonIsJoinConditionAmbiguousFieldReference2, 10405, "Ambiguous field reference to '%s'", "TDIZExprNodeComparison::IsJoinCondition", Input, Given) \
    X(ParseNameListUnexpectedTokenFound, 10406, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLCommand::ParseNameList", Syntax, Given) \
    X(SQLCommandParseNameListExpected, 10407, "Field name expected, but expression '%s...' found at line %d, column %d", "TDIZSQLCommand::ParseNameList", Syntax, Given) \
    X(SQLCommandParseNameListExpected2, 10408, "Field name expected, but expression '%s...' found at line %d, column %d", "TDIZSQLCommand::ParseNameList", Syntax, Given) \
    X(SQLCommandParseFieldReferenceListExpected, 10409, "Field name expected, but expression '%s...' found at line %d, column %d", "TDIZSQLCommand::ParseFieldReferenceList", Syntax, Given) \
    X(ParseFieldReferenceListUnexpectedTokenFound, 10410, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLCommand::ParseFieldReferenceList", Syntax, Given) \
    X(SQLCommandParseFieldReferenceListExpected2, 10411, "Field name expected, but expression '%s...' found at line %d, column %d", "TDIZSQLCommand::ParseFieldReferenceList", Syntax, Given) \
    X(ParseFieldReferenceList, 10412, "", "TDIZSQLCommand::ParseFieldReferenceList", Internal, Given) \
    X(ItemsInvalidItemNumber, 10413, "Invalid item number - ItemNo = %d, ItemCount = %d", "TDIZScanSearchConditionArray::Items and TDIZScanSearchConditionArray::Delete", Internal, Given) \
    X(DeleteNilPointer, 10414, "Nil pointer occured", "TDIZScanSearchConditionArray::Delete", Internal, Given) \
    X(TableSearchScanIndexInOtherOrderCannotFindRecord2, 10415, "Cannot find record position in index %d, RecordID = %d %d", "TableSearch::ScanIndexInOtherOrder", Missing, Given) \
    X(SaveToStreamStreamBlockSize, 10418, "Stream block size = %d is not allowed", "TDIZStream::SaveToStream", Stream, Given) \
    X(LoadFromStreamWithPositionStreamBlockSize, 10419, "Stream block size = %d is not allowed", "TDIZStream::LoadFromStreamWithPosition", Stream, Given) \
    X(OpenBlobStreamBlockSize, 10420, "Stream block size = 0 is not allowed", "TDIZMemoryTableData::OpenBlob and TDIZTemporaryTableData::OpenBlob", Stream, Given) \
    X(BlobFieldsPresentBlobBlockSize, 10421, "BLOB block size should be > 0 for field %s", "TDIZBaseFieldManager::BlobFieldsPresent", Internal, Given) \
    X(TemporaryTableDataWriteBLOBFieldToRecordBufferCannotWriteStream2, 10422, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZTemporaryTableData::WriteBLOBFieldToRecordBuffer", Stream, Given) \
    X(AssignDuplicateFieldName, 10424, "Duplicate field name %s", "TDIZMetaObjectDefs::Assign", Input, Given) \
    X(RecordBitmapNilPointer, 10425, "Nil pointer occured", "TDIZRecordBitmap", Internal, Given) \
    X(LoadFromStreamReadStoredSetBits, 10426, "", "TDIZBitsArray::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(SaveToStreamWriteNonZeroBitCount, 10427, "", "TDIZBitsArray::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(GetRecordIDByRecNoInvalidBitPosition, 10428, "Invalid bit position", "TDIZBitsArray::GetBitNoByBitPosition and 2 more", Internal, Given) \
    X(GetBitPositionByBitNoInvalidBitNo, 10429, "Invalid bit no = %d, number of bits = %d", "TDIZBitsArray::GetBitPositionByBitNo", Internal, Given) \
    X(TableSearchScanIndexInOtherOrderCannotFindRecord3, 10432, "Cannot find record position in index %d, RecordID = %d %d", "TableSearch::ScanIndexInOtherOrder and TDIZTableData::SetRecNo", Missing, Given) \
    X(ReadDBHeaderCannotPerformThis, 10459, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::ReadDBHeader and 3 more", File, Given) \
    X(WriteDBHeaderCannotPerformThis, 10460, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::WriteDBHeader and 2 more", File, Given) \
    X(CreateAndOpenDatabaseError, 10461, "Error - database file %s is in use.", "TDIZDiskPageManager::CreateAndOpenDatabase and TDIZDiskPageManager::OpenDatabase", Locked, Given) \
    X(EnsureJournalStartedCannotWriteJournal, 10462, "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s", "TDIZDiskPageManager::WriteDBHeader and 6 more", File, Given) \
    X(ReadDBHeaderCannotReadFile, 10464, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ", "TDIZDiskPageManager::ReadDBHeader and 2 more", File, Given) \
    X(InternalWritePageCannotEncryptDatabase, 10469, "Cannot encrypt database page. PageNo: %d", "TDIZDiskPageManager::InternalWritePage", Internal, Given) \
    X(OpenDatabaseInvalidFileFormat, 10470, "Invalid file format. Found signature: '%s', expected: '%s'", "TDIZDiskPageManager::OpenDatabase", Syntax, Given) \
    X(PageOffsetInvalidPageNo, 10471, "Invalid PageNo = %d", "TDIZDiskPageManager::PageOffset and TDIZDiskPageManager::GetPage", Damaged, Given) \
    X(ReadPageRegionCannotReadFile, 10474, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ", "TDIZDiskPageManager::ReadPageRegion", File, Given) \
    X(WritePageRegionCannotWriteJournal, 10475, "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s", "TDIZDiskPageManager::WritePageRegion", File, Given) \
    X(ReadPageRegionError, 10476, "Error - invalid page offset = %d, page size = %d", "TDIZDiskPageManager::ReadPageRegion", Damaged, Given) \
    X(WritePageRegionError, 10477, "Error - invalid page offset = %d, page size = %d", "TDIZDiskPageManager::WritePageRegion", Damaged, Given) \
    X(NilPointer, 10483, "Nil pointer occured", "TDIZDiskDatabaseData::GetNewObjectId and 24 more", Internal, Given) \
    X(LockTableNilPointer, 10489, "Nil pointer occured", "TDIZTableLocksFile::LockTable", Internal, Given) \
    X(IsTableLockedByAnyOtherSessionNilPointer, 10490, "Nil pointer occured", "TDIZTableLocksFile::IsTableLockedByAnyOtherSession", Internal, Given) \
    X(LockRecordNilPointer, 10491, "Nil pointer occured", "TDIZTableLocksFile::LockRecord", Internal, Given) \
    X(UnlockRecordNilPointer, 10492, "Nil pointer occured", "TDIZTableLocksFile::UnlockRecord", Internal, Given) \
    X(IsRecordLockedByAnyOtherSessionNilPointer, 10493, "Nil pointer occured", "TDIZTableLocksFile::IsRecordLockedByAnyOtherSession", Internal, Given) \
    X(UnlockTableNilPointer, 10494, "Nil pointer occured", "TDIZTableLocksFile::UnlockTable", Internal, Given) \
    X(UnsupportedFieldType, 10499, "", "record_copy.h", Internal, Given) \
    X(DataSetCopyFieldValueNoCursor, 10500, "Nil pointer occured", "TDIZDataSet::CopyFieldValue", Internal, Given) \
    X(CopyFieldValue, 10501, "", "TDIZCursor::CopyFieldValue", Internal, Given) \
    X(CursorCopyFieldValueNilPointer, 10502, "Nil pointer occured", "TDIZCursor::CopyFieldValue and TDIZLocalCursor::CopyBLOBFieldValue", Internal, Given) \
    X(DataSetCopyFieldValueNoDestination, 10503, "Nil pointer occured", "TDIZDataSet::CopyFieldValue", Internal, Given) \
    X(DataSetCopyFieldValueNilPointer3, 10504, "Nil pointer occured", "TDIZDataSet::CopyFieldValue", Internal, Given) \
    X(SetDirectBlobDataCannotWriteStream, 10507, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZTemporaryTableData::SetDirectBlobData", Stream, Given) \
    X(SetDirectBlobDataInvalidBlobData, 10508, "Invalid BLOB data size", "TDIZTemporaryTableData::SetDirectBlobData", Internal, Given) \
    X(TemporaryTableDataGetDirectBlobDataNilPointer2, 10509, "Nil pointer occured", "TDIZTemporaryTableData::GetDirectBlobData", Internal, Given) \
    X(TemporaryTableDataGetDirectBlobDataNilPointer3, 10510, "Nil pointer occured", "TDIZTemporaryTableData::GetDirectBlobData", Internal, Given) \
    X(MemoryTableDataGetDirectBlobDataNilPointer, 10511, "Nil pointer occured", "TDIZMemoryTableData::GetDirectBlobData and TDIZMemoryTableData::SetDirectBlobData", Internal, Given) \
    X(RepairOpenedTableCannotRepairPage, 10512, "Cannot repair page index for large table. Table name: \"%s\"", "TDIZDiskTableData::RepairOpenedTable", Internal, Given) \
    X(IndexExistsNilPointer, 10514, "Nil pointer occured", "TDIZTable::IndexExists", Internal, Given) \
    X(CopyTable, 10515, "", "TDIZTable::CopyTable", Internal, Given) \
    X(OpenCursorErrorCreatingTable, 20001, "Error creating table handle", "TDIZDataSet::OpenCursor and TDIZTable::PrepareCursor", Internal, Given) \
    X(FindSessionOrRaiseInvalidSessionName, 20002, "Invalid session name '%s'", "TDIZSessionList::FindSessionOrRaise", Input, Given) \
    X(CheckSessionNameEngineNotInitialized, 20007, "Database Engine is not initialized", "TDIZDatabase::CheckSessionName and 3 more", State, Given) \
    X(DeleteTableCannotDeleteTable, 20017, "Cannot delete table '%s'. Table is open by another dataset", "TDIZDiskTableData::DeleteTable and TDIZVolatileTableData::CheckDeleteAllowed", Locked, Given) \
    X(OpenIndexIndexNotFound, 20018, "Index not found", "TDIZBaseIndexManager::OpenIndex", Missing, Given) \
    X(SetFieldDataFieldNotCurrent, 20019, "Field %s is not in the current index", "TDIZDataSet::SetFieldData and TDIZBTree::CreateRoot", Internal, Given) \
    X(InsertNodeEntryInternalIndexError, 20020, "Internal index error", "TDIZBTree::InsertNodeEntry", Damaged, Given) \
    X(DeleteIndexCannotDeleteIndex, 20021, "Cannot delete index '%s'. Index not found", "TDIZLocalCursor::DeleteIndex", Missing, Given) \
    X(AddIndexCannotCreateIndex, 20022, "Cannot create index '%s'. Index already exists", "TDIZLocalCursor::AddIndex", State, Given) \
    X(DeleteNodeEntryInternalIndexError, 20024, "Internal index error", "TDIZBTree::DeleteNodeEntry", Damaged, Given) \
    X(DeleteEntryAtIndexError, 20025, "Index error: page is empty", "TDIZBTreePage::DeleteEntryAt", Damaged, Given) \
    X(DeleteRecordIndexError, 20027, "Index error: cannot delete entry. Entry not found", "TDIZBTreeRecordIndex::DeleteRecord", Damaged, Given) \
    X(RaiseIntegrityIndexIntegrityError, 20028, "Index integrity error. PageNo=%d EntryNo=%d", "TDIZBTreePage::GetIndexPage and 7 more", Damaged, Given) \
    X(BTreeCheckPageIndexIntegrityError, 20029, "Index integrity error. PageNo=%d EntryNo=%d", "TDIZBTree::CheckPage", Damaged, Given) \
    X(BTreeCheckPageIndexIntegrityError2, 20030, "Index integrity error. PageNo=%d EntryNo=%d", "TDIZBTree::CheckPage", Damaged, Given) \
    X(BTreeCheckPageIndexIntegrityError3, 20031, "Index integrity error. PageNo=%d EntryNo=%d", "TDIZBTree::CheckPage", Damaged, Given) \
    X(StepIndexIntegrityError, 20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d", "TDIZWalkGuard::Step and 4 more", Damaged, Given) \
    X(BTreeCheckPageIndexIntegrityError4, 20033, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", "TDIZBTree::CheckIntegrity and 3 more", Damaged, Given) \
    X(RunStatementNoSQLStatement, 20034, "No SQL statement available", "TDIZQuery::RunStatement and TDIZBTree::CheckPage", Syntax, Given) \
    X(InternalAddPageAllocationNotReleased, 20037, "Page allocation not released", "TDIZMemoryPageManager::InternalAddPage", State, Given) \
    X(EnlargePageBufferInvalidPageBuffer, 20038, "Invalid page buffer. Buffer is Nil", "TDIZPage::EnlargePageBuffer", Damaged, Given) \
    X(EnlargePageBufferInvalidPageModification, 20039, "Invalid page modification", "TDIZPage::EnlargePageBuffer", Damaged, Given) \
    X(AssignCannotFindIndex, 20043, "Cannot find index field '%s'", "TDIZRecordKeyRef::Assign", Missing, Given) \
    X(AddIndexInvalidIndexName, 20046, "Invalid index name '%s'", "TDIZTable::AddIndex", Input, Given) \
    X(AddIndexCannotFindIndex, 20047, "Cannot find index field '%s'", "TDIZTable::AddIndex", Missing, Given) \
    X(FillDIZIndexDefInvalidIndexName, 20048, "Invalid index name '%s'", "FillDIZIndexDef", Input, Given) \
    X(FillDIZIndexDefCannotFindIndex, 20049, "Cannot find index field '%s'", "FillDIZIndexDef", Missing, Given) \
    X(FillDIZIndexDefCannotFindIndex2, 20050, "Cannot find index field '%s'", "FillDIZIndexDef", Missing, Given) \
    X(ReadEntryInvalidIndexKey, 20051, "Invalid index key path", "TDIZBTree::ReadEntry and 6 more", Internal, Given) \
    X(CompareInvalidIndexKey, 20052, "Invalid index key path", "TDIZKeyPath::Compare", Internal, Given) \
    X(GetRecordBufferInvalidGetRecord, 20053, "Invalid 'get record' mode for index: grmCurrent", "TDIZBTreeRecordIndex::GetRecordBuffer", Internal, Given) \
    X(ExprNodeComparisonAddAsIndexScanConditionPointerNil, 20054, "Pointer is nil", "TDIZExprNodeComparison::AddAsIndexScanCondition", Internal, Given) \
    X(ExprNodeComparisonAddAsIndexScanConditionPointerNil2, 20055, "Pointer is nil", "TDIZExprNodeComparison::AddAsIndexScanCondition", Internal, Given) \
    X(CopyDataToAddressBufferSizeExceeded, 20056, "Buffer size exceeded", "TDIZVariant::CopyDataToAddress", Internal, Given) \
    X(ExprNodeComparisonAddAsIndexScanConditionInvalidIndexSearch, 20057, "Invalid index for search", "TDIZExprNodeComparison::AddAsIndexScanCondition", Internal, Given) \
    X(GetIndexPageInvalidPageNumber, 20064, "Invalid page number", "TDIZBTreePage::GetIndexPage and 2 more", Damaged, Given) \
    X(GetRecordIDByRecNoCannotRetrieveRecord, 20074, "Cannot retrieve record from empty index", "TDIZBTreeRecordIndex::GetRecordIDByRecNo", Internal, Given) \
    X(GetRecordIDByRecNoCannotSetRecNo, 20075, "Cannot set RecNo greater than RecordCount", "TDIZBTreeRecordIndex::GetRecordIDByRecNo", Internal, Given) \
    X(ApplyDistinctToRecordBitmapPointerNil, 20076, "Pointer is nil", "TDIZBTreeRecordIndex::ApplyDistinctToRecordBitmap", Internal, Given) \
    X(FindByScanConditionPointerNil, 20077, "Pointer is nil", "TDIZBTreeRecordIndex::FindByScanCondition and TDIZBTreeRecordIndex::FindRecord", Internal, Given) \
    X(FindRecordIndexError, 20078, "Index error: invalid params", "TDIZBTreeRecordIndex::FindRecord", Damaged, Given) \
    X(ValidateCommitInvalidPage, 20085, "Invalid page", "TDIZPageManager::ValidateCommit", Damaged, Given) \
    X(ValidateCommitCannotWriteUsed, 20086, "Cannot write used page", "TDIZPageManager::ValidateCommit", Internal, Given) \
    X(CancelChangesInvalidIndexPage, 20087, "Invalid index page", "TDIZPageManager::CancelChanges", Damaged, Given) \
    X(CancelChangesCannotRemoveUsed, 20088, "Cannot remove used page", "TDIZPageManager::CancelChanges", Internal, Given) \
    X(GetPagePageUsedOther, 20090, "Page is used by other session", "TDIZPageManager::GetPage and TDIZPageManager::PutPage", Locked, Given) \
    X(CreateDatabaseCannotCreateDatabase, 20092, "Cannot create database. Database is already open", "TDIZLocalSession::CreateDatabase", State, Given) \
    X(MultiUserConnectCannotLockSessions, 20093, "Cannot lock sessions file", "TDIZActiveSessionsFile::MultiUserConnect", Locked, Given) \
    X(MultiUserConnectCannotConnectSession, 20094, "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user " "mode", "TDIZActiveSessionsFile::MultiUserConnect", State, Given) \
    X(MultiUserDisconnectCannotDisconnectSession, 20095, "Cannot disconnect session", "TDIZActiveSessionsFile::MultiUserDisconnect", Internal, Given) \
    X(MultiUserDisconnectCannotUnlockSessions, 20096, "Cannot unlock sessions file", "TDIZActiveSessionsFile::MultiUserDisconnect", File, Given) \
    X(CheckNoUncommittedPagesCannotFreeUncommitted, 20097, "Cannot free non-commited pages", "TDIZPageManager::CheckNoUncommittedPages", Internal, Given) \
    X(GetNextPositionIndexError, 20099, "Index error: invalid position", "TDIZBTree::GetNextPosition and TDIZBTreePageIndex::WalkEntries", Damaged, Given) \
    X(BTreeStep, 20100, "", "TDIZBTree::Step", Internal, Given) \
    X(GetPriorPositionIndexError, 20101, "Index error: invalid position", "TDIZBTree::GetPriorPosition and TDIZBTreePageIndex::WalkEntries", Damaged, Given) \
    X(BTreeStep2, 20102, "", "TDIZBTree::Step", Internal, Given) \
    X(GetPageNoAtPositionIndexError, 20103, "Index error: invalid position", "TDIZBTreePageIndex::GetPageNoAtPosition", Damaged, Given) \
    X(GetNextRecordPageInvalidPageNumber, 20104, "Invalid page number", "TDIZBTreeRecordPageIndex::GetNextRecordPage", Damaged, Given) \
    X(GetPriorRecordPageInvalidPageNumber, 20105, "Invalid page number", "TDIZBTreeRecordPageIndex::GetPriorRecordPage", Damaged, Given) \
    X(AddToPageValueCannotAddData, 20106, "Cannot add data item to page. Page is full", "TDIZBTreePageIndex::AddToPageValue", Internal, Given) \
    X(GetValueAtPositionIndexError, 20107, "Index error: invalid position", "TDIZBTreePageIndex::GetValueAtPosition and 2 more", Damaged, Given) \
    X(SetValueAtPositionIndexError, 20108, "Index error: invalid position", "TDIZBTreePageIndex::SetValueAtPosition", Damaged, Given) \
    X(BTreePageIndexSubtractFromPageValueInvalidPageNumber, 20110, "Invalid page number", "TDIZBTreePageIndex::SubtractFromPageValue", Damaged, Given) \
    X(BTreePageIndexSubtractFromPageValueInvalidPageNumber2, 20111, "Invalid page number", "TDIZBTreePageIndex::SubtractFromPageValue", Damaged, Given) \
    X(SubtractFromPageValueIndexError, 20112, "Index error: page is empty", "TDIZBTreePageIndex::SubtractFromPageValue", Damaged, Given) \
    X(GetRecordByRecNoCannotSetRecNo, 20113, "Cannot set RecNo greater than RecordCount", "TDIZBTreeRecordPageIndex::GetRecordByRecNo", Internal, Given) \
    X(GetRecNoByRecordInvalidPageNumber, 20114, "Invalid page number", "TDIZBTreeRecordPageIndex::GetRecNoByRecord", Damaged, Given) \
    X(GetFirstIndexPositionIndexError, 20115, "Index error: invalid page number", "TDIZBTreePageIndex::GetFirstIndexPosition", Damaged, Given) \
    X(GetLastIndexPositionIndexError, 20116, "Index error: invalid page number", "TDIZBTreePageIndex::GetLastIndexPosition", Damaged, Given) \
    X(BTreePageIndexEmptyIndexIndexError, 20117, "Index error: invalid page number", "TDIZBTreePageIndex::EmptyIndex and TDIZBTreePageIndex::FindPage", Damaged, Given) \
    X(AddToPageValueIndexError, 20118, "Index error: invalid page number", "TDIZBTreePageIndex::AddToPageValue", Damaged, Given) \
    X(DropIndexIndexError, 20119, "Index error: invalid page number", "TDIZBTreeRecordIndex::DropIndex", Damaged, Given) \
    X(BTreeRecordIndexEmptyIndexIndexError, 20120, "Index error: invalid page number", "TDIZBTreeRecordIndex::EmptyIndex", Damaged, Given) \
    X(GetRecordIDByRecNoIndexError, 20121, "Index error: invalid page number", "TDIZBTreeRecordIndex::GetRecordIDByRecNo and 3 more", Damaged, Given) \
    X(GetRecordBufferIndexError, 20123, "Index error: invalid page number", "TDIZBTreeRecordIndex::GetRecordBuffer", Damaged, Given) \
    X(GetIndexPositionIndexError, 20124, "Index error: invalid page number", "TDIZBTreeRecordIndex::GetIndexPosition", Damaged, Given) \
    X(GetApproxRangeRecordCountIndexError, 20125, "Index error: invalid page number", "TDIZBTreeRecordIndex::GetApproxRangeRecordCount", Damaged, Given) \
    X(CanInsertRecordIndexError, 20126, "Index error: invalid page number", "TDIZBTreeRecordIndex::CanInsertRecord", Damaged, Given) \
    X(InsertRecordIndexError, 20127, "Index error: invalid page number", "TDIZBTreeRecordIndex::InsertRecord and 2 more", Damaged, Given) \
    X(CreateTableErrorCreatingTable, 20128, "Error creating table - no fields were specified", "TDIZDiskTableData::CreateTable", Input, Given) \
    X(AddTableToListPointerNil, 20129, "Pointer is nil", "TDIZDiskDatabaseData::AddTableToList and TDIZDiskDatabaseData::FindTableInList", Internal, Given) \
    X(RemoveTableFromListPointerNil, 20130, "Pointer is nil", "TDIZDiskDatabaseData::RemoveTableFromList", Internal, Given) \
    X(RenameTableInListPointerNil, 20131, "Pointer is nil", "TDIZDiskDatabaseData::RenameTableInList", Internal, Given) \
    X(LocalCursorDeleteTableTableNotFound2, 20132, "Table '%s' not found", "TDIZLocalCursor::DeleteTable", Missing, Given) \
    X(LocalCursorEmptyTableTableNotFound2, 20133, "Table '%s' not found", "TDIZLocalCursor::EmptyTable", Missing, Given) \
    X(LocalCursorRenameTableTableNotFound2, 20134, "Table '%s' not found", "TDIZLocalCursor::RenameTable", Missing, Given) \
    X(DiskTableDataInsertRecordNilPointer, 20135, "Nil pointer occured", "TDIZDiskTableData::InsertRecord", Internal, Given) \
    X(DiskTableDataInsertRecordNilPointer2, 20136, "Nil pointer occured", "TDIZDiskTableData::InsertRecord", Internal, Given) \
    X(DiskTableDataDeleteRecordNilPointer, 20137, "Nil pointer occured", "TDIZDiskTableData::DeleteRecord", Internal, Given) \
    X(DiskTableDataUpdateRecordNilPointer, 20138, "Nil pointer occured", "TDIZDiskTableData::UpdateRecord", Internal, Given) \
    X(DiskTableDataUpdateRecordNilPointer2, 20139, "Nil pointer occured", "TDIZDiskTableData::UpdateRecord", Internal, Given) \
    X(SmallRecordPageInvalidNumberRecords, 20140, "Invalid number of records on page", "TDIZSmallRecordPage", Damaged, Given) \
    X(AddRecordCannotAddRecord, 20141, "Cannot add record to page. Page is full", "TDIZSmallRecordPage::AddRecord", Internal, Given) \
    X(InitRecordManagerErrorCreatingTable, 20142, "Error creating table - no fields were specified", "TDIZDiskTableData::InitRecordManager", Input, Given) \
    X(GetFirstRecordIDRecordNotFound, 20143, "Record not found. PageNo=%d, PageRecordCount=%d", "TDIZSmallRecordPage::GetFirstRecordID", Damaged, Given) \
    X(GetLastRecordIDRecordNotFound, 20144, "Record not found", "TDIZSmallRecordPage::GetLastRecordID", Missing, Given) \
    X(GetRecordIDRecordNotFound, 20146, "Record not found", "TDIZSmallRecordPage::GetRecordID", Missing, Given) \
    X(DescriptorOfStreamBlockSize, 20149, "Stream block size = 0 is not allowed", "DescriptorOf", Stream, Given) \
    X(CloseBlobCacheNotReleased, 20150, "Blob cache not released", "TDIZDiskBlobManager::Close", State, Given) \
    X(CreateVolatileTablePointerNil, 20151, "Pointer is nil", "TDIZLocalCursor::CreateVolatileTable", Internal, Given) \
    X(LoadFromStreamSomeSessionPages, 20152, "Some session pages not released", "TDIZMemoryPageManager::LoadFromStream and TDIZPageManager::ValidateCommit", Stream, Given) \
    X(GetPageInvalidPageType, 20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d", "TDIZPageManager::GetPage", Damaged, Given) \
    X(ReadHeaderInvalidPageTypeFound, 20155, "Invalid PageType found: %d but expecting: %d", "TDIZInternalDBDirectAccessFile::ReadHeader and TDIZInternalDBDirectAccessFile::LoadPageList", Damaged, Given) \
    X(InternalDBDirectAccessFileCheckOpenCannotPerformThis, 20156, "Cannot perform this operation (%s) on closed internal file", "TDIZInternalDBDirectAccessFile::CheckOpen", File, Given) \
    X(InternalDBDirectAccessFileCreateFileCannotCreateInternal, 20157, "Cannot create Internal file. File already exists. StartPageNo=%d", "TDIZInternalDBDirectAccessFile::CreateFile", Damaged, Given) \
    X(WriteBufferCannotWriteAfter, 20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d", "TDIZInternalDBDirectAccessFile::WriteBuffer", File, Given) \
    X(LocateSeekPositionBigger, 20159, "Seek position bigger then file size. FileSize=%d. Position=%d", "TDIZInternalDBDirectAccessFile::Locate", File, Given) \
    X(IncrementAutoincAutoincMaxValue, 20160, "Autoinc max value exceeded for field '%s'", "TDIZBaseFieldManager::IncrementAutoinc", Rule, Given) \
    X(CannotReadBlob, 20162, "Cannot read BLOB field value", "CannotRead and TDIZDiskBlobManager::CopyBlobFromRecordBufferToStream", Internal, Given) \
    X(SaveMostUpdatedInvalidTableHeader, 20164, "Invalid table header data", "TDIZDiskTableData::SaveMostUpdated", Damaged, Given) \
    X(SortedPageListDeleteTSortedPageList, 20165, "TSortedPageList.Delete - no elements in array!", "TDIZSortedPageList::Delete", Internal, Given) \
    X(SortedPageListDeleteTSortedPageList2, 20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d", "TDIZSortedPageList::Delete", Missing, Given) \
    X(UpdateLRUPageNotFound, 20167, "Page not found", "TDIZSortedPageList::UpdateLRU", Missing, Given) \
    X(LoadFromStreamReadMaxIndexedSize, 20168, "", "TDIZIndexDef::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(SaveToStreamWriteMaxIndexedSize, 20169, "", "TDIZIndexDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(MakeFullKeyFromRecordIDCannotRetrieveRecord, 20170, "Cannot retrieve record for index", "TDIZRecordKeyRef::MakeFullKeyFromRecordID", Internal, Given) \
    X(DeleteBlobCannotFindBlob, 20171, "Cannot find blob field", "TDIZSmallBlobPage::DeleteBlob and TDIZDiskBlobManager::Field", Missing, Given) \
    X(NewItemIDInvalidBlobField, 20172, "Invalid blob field ID", "TDIZSmallBlobPage::NewItemID", Internal, Given) \
    X(InitCannotCreateTable, 20174, "Cannot create table. Record is too large to fit in current database page. Please increase page " "size of database file or decrease record size", "TDIZDiskRecordManager::Init", File, Given) \
    X(AddIndexCannotPerformOperation, 20175, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::AddIndex", State, Given) \
    X(LoadMostUpdatedPointerNil, 20176, "Pointer is nil", "TDIZDiskTableData::LoadMostUpdated", Internal, Given) \
    X(DeleteIndexCannotPerformOperation, 20177, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::DeleteIndex", State, Given) \
    X(DeleteAllIndexesCannotPerformOperation, 20178, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::DeleteAllIndexes", State, Given) \
    X(RenameFieldCannotPerformOperation, 20179, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::RenameField", State, Given) \
    X(RestructureTableCannotPerformOperation, 20180, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::RestructureTable", State, Given) \
    X(RenameTableCannotPerformOperation, 20181, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::RenameTable", State, Given) \
    X(CreateTableCannotPerformOperation, 20182, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::CreateTable and TDIZTable::RestructureTable", State, Given) \
    X(DeleteTableCannotPerformOperation, 20183, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::DeleteTable", State, Given) \
    X(AddPageInvalidSessionID, 20186, "Invalid Session ID", "TDIZPageManager::AddPage and 3 more", Internal, Given) \
    X(WriteFileTableFileCompression, 20187, "Table file compression error", "TDIZInternalDBTransactedAccessFile::WriteFile", Internal, Given) \
    X(ReadFileTableFileDecompression, 20189, "Table file decompression error. Possible table corruption", "TDIZInternalDBTransactedAccessFile::ReadFile", Damaged, Given) \
    X(DeleteIndexDefIndexNotFound, 20190, "Index '%s' not found", "TDIZAdvIndexDefs::DeleteIndexDef", Missing, Given) \
    X(GetFieldValue, 20191, "", "TDIZCursor::GetFieldValue", Internal, Given) \
    X(SetFieldValue, 20192, "", "TDIZCursor::SetFieldValue", Internal, Given) \
    X(CursorSetFieldValueNilPointer, 20193, "Nil pointer occured", "TDIZCursor::SetFieldValue", Internal, Given) \
    X(BTreeCheckPageIndexIntegrityError5, 20194, "Index integrity error. PageNo=%d EntryNo=%d", "TDIZBTree::CheckPage", Damaged, Given) \
    X(InternalWritePageStateCannotWriteJournal, 20198, "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s", "TDIZDiskPageManager::InternalWritePageState", File, Given) \
    X(RebuildDatabaseFileCopyTableFailed, 20199, "", "TDIZDatabase::RebuildDatabaseFile", Internal, Given) \
    X(CheckSessionCannotSetTable, 20200, "Cannot set table lock. Try to repair database or to increase number of allowed connections", "TDIZTableLocksFile::CheckSession and TDIZDatabaseTableLockManager::List", Locked, Given) \
    X(CheckEmptySomeTableLocks, 20201, "Some table locks still exist", "TDIZTableLockList::CheckEmpty", Locked, Given) \
    X(RemoveLockCannotRemoveTable, 20202, "Cannot remove table lock. Lock not found", "TDIZTableLockList::RemoveLock", Internal, Given) \
    X(LockTableCannotSetTable, 20203, "Cannot set table lock", "TDIZDatabaseTableLockManager::LockTable", Locked, Given) \
    X(UnlockTableCannotUnlockTable, 20204, "Cannot unlock table", "TDIZDatabaseTableLockManager::UnlockTable", Internal, Given) \
    X(LockRecordCannotLockRecord, 20205, "Cannot lock record", "TDIZDatabaseTableLockManager::LockRecord", Locked, Given) \
    X(UnlockRecordCannotUnlockRecord, 20206, "Cannot unlock record", "TDIZDatabaseTableLockManager::UnlockRecord", Internal, Given) \
    X(DiskTableDataOpenTableCannotAccessTable, 20208, "Cannot access table '%s' in exclusive mode. Table is open by another user", "TDIZDiskTableData::OpenTable and 2 more", Locked, Given) \
    X(OpenTableCannotOpenTable, 20209, "Cannot open table '%s'. Table is locked", "TDIZDiskTableData::OpenTable", Locked, Given) \
    X(LockTablesDatabaseTablesLocked, 20210, "Database tables are locked", "TDIZDiskDatabaseData::LockTables", Locked, Given) \
    X(UnlockTablesCannotUnlockDatabase, 20211, "Cannot unlock database tables", "TDIZDiskDatabaseData::UnlockTables", Internal, Given) \
    X(ApplyChanges, 20213, "", "TDIZDiskPageManager::ApplyChanges", Internal, Given) \
    X(LocateTableLocked, 20214, "Table is locked", "TDIZTableData::Locate", Locked, Given) \
    X(FindKeyTableLocked, 20215, "Table is locked", "TDIZTableData::FindKey", Locked, Given) \
    X(SetRecNoTableLocked, 20216, "Table is locked", "TDIZTableData::SetRecNo", Locked, Given) \
    X(GetRecNoTableLocked, 20217, "Table is locked", "TDIZTableData::GetRecNo", Locked, Given) \
    X(InternalCreateBlobStreamTableLocked, 20218, "Table is locked", "TDIZDiskTableData::GetRecordCount and 2 more", Locked, Given) \
    X(InternalSetRecNoSharedRead, 20219, "", "TDIZDiskTableData::InternalSetRecNo (message: SharedRead)", Internal, Given) \
    X(InternalGetRecNoSharedRead, 20220, "", "TDIZDiskTableData::InternalGetRecNo (message: SharedRead)", Internal, Given) \
    X(LockTablePointerNil, 20221, "Pointer is nil", "TDIZLocalCursor::LockTable", Internal, Given) \
    X(UnlockTablePointerNil, 20222, "Pointer is nil", "TDIZLocalCursor::UnlockTable", Internal, Given) \
    X(ExecSQL, 20223, "", "TDIZSQLUpdate::ExecSQL and TDIZSQLDelete::ExecSQL", Internal, Given) \
    X(InsertSelectedCannotCopyRows, 20224, "Cannot copy the rows to insert: %s", "TDIZSQLInsert::InsertSelected", Internal, Given) \
    X(ExecSQLTableLocked, 20225, "Table is locked", "TDIZSQLCursorCommand::ExecSQL", Locked, Given) \
    X(SQLCursorCommandExecSQLCannotUnlockTable, 20226, "Cannot unlock table", "TDIZSQLCursorCommand::ExecSQL", Internal, Given) \
    X(SQLCursorCommandExecSQLCannotUnlockTable2, 20227, "Cannot unlock table", "TDIZSQLCursorCommand::ExecSQL", Internal, Given) \
    X(AddIndexCannotAccessTable, 20228, "Cannot access table '%s' in exclusive mode. Table is open by another user", "TDIZTable::AddIndex", Locked, Given) \
    X(CheckInTransactionDatabaseNotWithin, 20229, "Database is not within a transaction. Cannot perform operation", "TDIZBaseSession::CheckInTransaction", State, Given) \
    X(OpenDatabaseKLocked, 20230, "Database is locked", "TDIZDiskPageManager::OpenDatabase and TDIZDiskPageManager::InternalReadPage", Locked, Given) \
    X(TruncateDatabaseScope, 20231, "", "TDIZDiskPageManager::TruncateDatabase and 2 more (message: scope)", Internal, Given) \
    X(InternalRemovePageScope, 20232, "", "TDIZDiskPageManager::InternalRemovePage and TDIZDatabaseFreeSpaceManager::FreePage (message: scope)", Internal, Given) \
    X(CommitCannotCommitChanges, 20233, "Cannot commit changes. Locks of modified tables failed", "TDIZDiskDatabaseData::Commit and TDIZLocalCursor::EndBatchUpdate", Locked, Given) \
    X(AddRWLocksBeforeCommitSomeTableLocks, 20234, "Some table locks still exist", "TDIZDatabaseTableLockManager::AddRWLocksBeforeCommit", Locked, Given) \
    X(ConnectSessionCannotOpenDatabase, 20235, "Cannot open database in multi-user and signle-user mode at the same time", "TDIZDiskDatabaseData::ConnectSession", State, Given) \
    X(GetPageCountKLocked, 20236, "Database is locked", "TDIZDiskPageManager::GetPageCount", Locked, Given) \
    X(CreateDatabaseInvalidDatabaseFormat, 20237, "Invalid database format", "TDIZDiskDatabaseData::CreateDatabase and 4 more", Damaged, Given) \
    X(RepairOnOpenString, 20238, "", "TDIZDatabase::RepairOnOpen", Internal, Given) \
    X(SingleUserConnectCannotUnlockSessions, 20240, "Cannot unlock sessions file", "TDIZActiveSessionsFile::SingleUserConnect", File, Given) \
    X(SingleUserDisconnectCannotUnlockSessions, 20241, "Cannot unlock sessions file", "TDIZActiveSessionsFile::SingleUserDisconnect", File, Given) \
    X(DiskTableDataOpenTableCannotAccessTable2, 20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors", "TDIZDiskTableData::OpenTable and TDIZDiskTableData::OpenForRepair", Locked, Given) \
    X(GetFieldNameByVisibleNumberInvalidFieldNumber, 20243, "Invalid field number in ORDER BY clause: %d", "TDIZAOOperator::GetFieldNameByVisibleNumber", Input, Given) \
    X(BuildAOTreeHavingNotApplicable, 20244, "'Having' condition is not applicable", "TDIZSQLSelect::BuildAOTree", Input, Given) \
    X(AOGroupByInvalidFieldGroup, 20245, "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, " "FieldExists = %d", "TDIZAOGroupBy", Input, Given) \
    X(RunSubqueryMustHave, 20246, "Subquery must have only one result field, but subquery's FieldCount=%d", "TDIZExprNodeSubquery::Run", Input, Given) \
    X(ExprNodeSubqueryGetDataValueSubqueryMustHave, 20247, "Subquery must have only one row", "TDIZExprNodeSubquery::GetDataValue and TDIZExprNodeSubquery::GetSubqueryFieldValue", Input, Given) \
    X(ForEachBlobFieldInvalidBlobField, 20248, "Invalid blob field size", "ForEachBlobField and TDIZLocalBLOBStream::SetSize", Internal, Given) \
    X(ExprNodeSubqueryGetDataValueSubqueryMustHave2, 20249, "Subquery must have one row, but it contains 0 rows", "TDIZExprNodeSubquery::GetDataValue", Input, Given) \
    X(UpdateRecordIndexError, 20250, "Index error: cannot delete entry. Entry not found", "TDIZBTreeRecordIndex::UpdateRecord", Damaged, Given) \
    X(ExprNodeBooleanAddAsIndexScanConditionPointerNil, 20254, "Pointer is nil", "TDIZExprNodeBoolean::AddAsIndexScanCondition and TDIZExprNodeBoolean::ExtendIndexScanCondition", Internal, Given) \
    X(ExprNodeBooleanAddAsIndexScanConditionInvalidIndexSearch, 20255, "Invalid index for search", "TDIZExprNodeBoolean::AddAsIndexScanCondition", Internal, Given) \
    X(ValidateAdvFieldDefsInvalidBlobCompressionMode, 20257, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot " "create table '%s'", "TDIZTable::ValidateAdvFieldDefs", Internal, Given) \
    X(FindNoActiveIndex, 20258, "No active index is set for Key search. Set Table.IndexName to the index on search fields.", "TableSearch::Find and TDIZTableData::FindKey", Missing, Given) \
    X(ParseValuesCountMismatch, 20259, "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, column %d", "TDIZSQLInsert::ParseValues and 2 more", Syntax, Given) \
    X(ParseForFilterEndSQLCommand, 20260, "End of SQL command expected, but '%s' found at line %d, column %d", "TDIZExpression::ParseForFilter and 4 more", Syntax, Given) \
    X(ParseMathFunction, 20261, "", "ParseMathFunction", Internal, Given) \
    X(ParseMathFunctionRaiseArgumentExpected, 20262, "", "ParseMathFunction (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ParseMathFunction2, 20263, "", "ParseMathFunction", Internal, Given) \
    X(ParsePower, 20264, "", "ParsePower", Internal, Given) \
    X(ParsePowerRaiseArgumentExpected, 20265, "", "ParsePower (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ParsePower2, 20266, "", "ParsePower", Internal, Given) \
    X(ParsePowerComma, 20267, "comma (\",\") expected but not found at line %d, column %d", "ParsePower", Syntax, Given) \
    X(ParsePowerRaiseArgumentExpected2, 20268, "", "ParsePower (message: RaiseArgumentExpected)", Syntax, Given) \
    X(SetResultFieldsExpression, 20269, "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly " "expression is not aggregate, but it uses fields not included into group fields", "TDIZAOGroupBy::SetResultFields", Internal, Given) \
    X(BuildReferenceConditionJoinNotApplicable, 20270, "ON condition for JOIN is not applicable", "TDIZSQLSelect::BuildReference", Input, Given) \
    X(ParseUnionSubselectWithInto, 20272, "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select " "... union select ...) instead", "TDIZSQLUnion::Parse", Internal, Given) \
    X(ChangeDatabaseSettingsMaxConnectionsValueMust, 20274, "MaxConnections value must be positive ( >= 0)", "TDIZDatabase::ChangeDatabaseSettings", Input, Given) \
    X(ParseCoalesce, 20275, "", "ParseCoalesce", Internal, Given) \
    X(ParseCoalesceCoalesceArgumentsMissing, 20276, "COALESCE arguments are missing at line %d, column %d", "ParseCoalesce", Syntax, Given) \
    X(ParseExtract, 20277, "", "ParseExtract", Internal, Given) \
    X(ParseExtractTokenExpected, 20278, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseExtract", Syntax, Given) \
    X(ParseExtractTokenExpected2, 20279, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseExtract", Syntax, Given) \
    X(ParseExtractExpectWord, 20280, "", "ParseExtract (message: ExpectWord)", Syntax, Given) \
    X(ParseExtractRaiseArgumentExpected, 20281, "", "ParseExtract (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ParseExtract2, 20282, "", "ParseExtract", Internal, Given) \
    X(TDateLiteralCode, 20283, "", "TDateLiteral", Internal, Given) \
    X(TDateLiteralCode2, 20284, "", "TDateLiteral", Internal, Given) \
    X(TDateLiteralCode3, 20285, "", "TDateLiteral", Internal, Given) \
    X(TDateLiteralCode4, 20286, "", "TDateLiteral", Internal, Given) \
    X(TDateLiteralCode5, 20287, "", "TDateLiteral", Internal, Given) \
    X(TDateLiteralCode6, 20288, "", "TDateLiteral", Internal, Given) \
    X(CheckTransactionNotFailedCannotCommitChanges, 20289, "Cannot commit changes. A change of the transaction failed; roll the transaction back", "TDIZDatabaseData::CheckTransactionNotFailed and TDIZLocalCursor::EndBatchUpdate", Internal, Own) \
    X(AddSmallBlobCannotAddBlob, 20290, "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, " "SizeInBlobPageIndex=%d", "TDIZDiskBlobManager::AddSmallBlob", Internal, Given) \
    X(GetDirectBlobInfoFromRecordBufferCannotReadBlob, 20291, "Cannot read BLOB field value", "TDIZDiskBlobManager::GetDirectBlobInfoFromRecordBuffer", Internal, Given) \
    X(ValidateInvalidTableRecordPageIndex, 20292, "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, " "MostUpdated.RecordCount=%d", "TDIZBTreeRecordPageIndex::Validate", Internal, Given) \
    X(GetClosestRecordBufferIndexError, 20293, "Index error: invalid page number", "TDIZBTreeRecordIndex::GetClosestRecordBuffer", Damaged, Given) \
    X(ParseLikeInvalidEscapeCharacter, 20294, "Invalid escape character length (should be a single character) at line %d, column %d", "TDIZExpression::ParseLike", Syntax, Given) \
    X(AssignCannotIndexBlob, 20295, "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please use " "CAST(blob_field, string) function to convert BLOB field to a string expression before " "indexing.", "TDIZRecordKeyRef::Assign", Unsupported, Given) \
    X(RebuildDatabaseFileCannotReplaceDatabase, 20296, "Cannot replace database file '%s'. The file is used by other " "connections", "TDIZDatabase::RebuildDatabaseFile and 2 more", File, Own) \
    X(CopyTableCannotCopyTable, 20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created.", "TDIZTable::CopyTable", Internal, Given) \
    X(ConnectDatabasePasswordInvalid, 20298, "Database password is invalid.", "TDIZLocalSession::Connect", Password, Given) \
    X(SynchronizePageErrorReadingDatabase, 20299, "Error reading database file page. Page No: %d, type %d", "TDIZDiskPageManager::SynchronizePage and 3 more", Damaged, Given) \
    X(GetChainPageNoErrorGettingTh, 20300, "Error getting %d-th table file page. Probably database is corrupted and needs repair.", "TDIZInternalDBTransactedAccessFile::GetChainPageNo and TDIZInternalDBTransactedAccessFile::WriteFile", Damaged, Given) \
    X(InitFileHeaderInvalidPageNumber, 20301, "Invalid page number", "TDIZInternalDBTransactedAccessFile::InitFileHeader", Damaged, Given) \
    X(CheckIndexCollationCannotOpenTable, 20302, "Cannot open table '%s'. Its indexes were built under the collation '%s', but the " "collation in use is '%s'. The indexes must be rebuilt", "TDIZDiskTableData::CheckIndexCollation", State, Own) \
    X(RebuildDatabaseFileNotEnoughSpace, 20303, "There is not enough free space on drive to perform required operation with the " "database file.", "TDIZDatabase::RebuildDatabaseFile and 2 more", Internal, Given) \
    X(RebuildIndexesCannotRebuildIndexes, 20305, "Cannot rebuild the indexes of table '%s' inside a transaction or batch update", "TDIZDiskTableData::RebuildIndexes", State, Own) \
    X(RebuildIndexesTableNotFound, 20306, "Table '%s' not found", "TDIZLocalCursor::RebuildIndexes", Missing, Own) \
    X(CheckValueFitsInvalidRecordData, 20310, "Invalid record data for index key. FieldNo=%d", "TDIZRecordKeyRef::CheckValueFits", Internal, Own) \
    X(OpenForRepairCannotRepairTable, 20311, "Cannot repair table '%s' inside a transaction or batch update", "TDIZDiskTableData::OpenForRepair", State, Own) \
    X(InternalWritePageCannotWriteDatabase, 20312, "Cannot write database page %d: its header marks it as removed. Probably database is " "corrupted and needs repair.", "TDIZDiskPageManager::InternalWritePage", Damaged, Own) \
    X(StartedEngineMemoryManagerEngineMemoryManager, 30001, "Engine memory manager is not started", "StartedEngineMemoryManager and TDIZMemoryManager::FreeAndNillBlock", Internal, Given) \
    X(ReallocBlockString, 30002, "", "TDIZMemoryManager::ReallocBlock", Internal, Given) \
    X(GetMemMemoryLimitExceeded, 30004, "Memory limit exceeded (Limit = %d bytes)", "TDIZMemoryManager::GetMem", Internal, Given) \
    X(GetMemoryBufferSizeInvalidPointer, 30005, "Invalid pointer", "TDIZMemoryManager::GetMemoryBufferSize", Internal, Given) \
    X(FieldDefSetFieldDefDataTypeUnsupportedDataType, 30007, "Unsupported data type '%s'", "TDIZFieldDef::SetFieldDefDataType", Unsupported, Given) \
    X(FieldDefSetFieldDefDataTypeUnsupportedDataType2, 30008, "Unsupported data type '%s'", "TDIZFieldDef::SetFieldDefDataType", Unsupported, Given) \
    X(GetLastAutoincNoSequenceLastValueSession, 30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first", "TDIZBaseFieldManager::GetLastAutoinc", Missing, Given) \
    X(ReallocBlockReallocMemError, 30014, "ReallocMem error: %s", "TDIZMemoryManager::ReallocBlock", Internal, Given) \
    X(GetMemError, 30015, "GetMem error: %s", "TDIZMemoryManager::GetMem", Internal, Given) \
    X(GetTypedValueValueNull, 30016, "Value is Null", "TDIZVariant::GetTypedValue", Rule, Given) \
    X(BaseConstraintManagerCheckConstraintsFieldNotFound, 30024, "Field #%d not found", "TDIZBaseConstraintManager::CheckConstraints", Missing, Given) \
    X(BaseConstraintManagerCheckConstraintsConstraintViolated, 30026, "Constraint '%s' violated. Value in field '%s' cannot be null", "TDIZBaseConstraintManager::CheckConstraints", Rule, Given) \
    X(BaseConstraintManagerLinkObjectIdFieldNotFound, 30027, "Field '%s' not found", "TDIZBaseConstraintManager::LinkObjectId", Missing, Given) \
    X(BaseConstraintManagerCheckConstraintsFieldNotFound2, 30028, "Field #%d not found", "TDIZBaseConstraintManager::CheckConstraints", Missing, Given) \
    X(BaseConstraintManagerCheckConstraintsConstraintViolated2, 30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'", "TDIZBaseConstraintManager::CheckConstraints", Rule, Given) \
    X(BaseConstraintManagerCheckConstraintsConstraintViolated3, 30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'", "TDIZBaseConstraintManager::CheckConstraints", Rule, Given) \
    X(FieldDefsToAdvFieldDefsFieldNotFound, 30031, "Field #%d not found", "DIZFieldDefsToAdvFieldDefs", Missing, Given) \
    X(FieldDefsToAdvFieldDefs, 30032, "", "DIZFieldDefsToAdvFieldDefs", Internal, Given) \
    X(AssignNotImplementedYet, 30035, "Not implemented yet", "TDIZConstraintDefs::Assign", Unsupported, Given) \
    X(CheckConstraintsNotImplementedYet, 30036, "Not implemented yet", "TDIZBaseConstraintManager::CheckConstraints", Unsupported, Given) \
    X(LinkObjectIdNotImplementedYet, 30037, "Not implemented yet", "TDIZBaseConstraintManager::LinkObjectId", Unsupported, Given) \
    X(FillConstraintAutoNamesNotImplementedYet, 30038, "Not implemented yet", "TDIZBaseConstraintManager::FillConstraintAutoNames", Unsupported, Given) \
    X(FieldDefsToAdvFieldDefsNotImplementedYet, 30039, "Not implemented yet", "DIZFieldDefsToAdvFieldDefs", Unsupported, Given) \
    X(CreateConstraintManagerNotImplementedYet, 30040, "Not implemented yet", "TDIZMemoryTableData and TDIZTableData::CreateConstraintManager", Unsupported, Given) \
    X(CompareValuesCannotCompareIncompatible, 30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'", "CompareValues", Input, Given) \
    X(CompareWideUnknownReturnCode, 30045, "Unknown return code: %d", "CompareWide", Internal, Given) \
    X(CompareWideUnicodeComparisonFailed, 30046, "Unicode comparison is not supported: the wide-string collation failed", "CompareWide", Unsupported, Given) \
    X(CompareInUnknownDataType, 30047, "Unknown DataType: '%s'", "CompareIn", Input, Given) \
    X(GetDataTypeValueSizeUnknownDataType, 30050, "Unknown DataType: '%s'", "GetDataTypeValueSize", Input, Given) \
    X(ConvertValueCannotCast, 30051, "Cannot cast from '%s' to '%s'", "ConvertValue", Input, Given) \
    X(ConvertValueCannotCast2, 30052, "Cannot cast from '%s' to '%s'", "ConvertValue", Input, Given) \
    X(CopyValueToNewMemoryCannotCopyData, 30054, "Cannot copy data into new memory", "CopyValueToNewMemory", Internal, Given) \
    X(BlobTableOfNotImplementedYet, 30058, "Not implemented yet", "BlobTableOf and TDIZTemporaryTableData", Unsupported, Given) \
    X(IsReservedWordMissingSymbol, 30059, "Missing symbol ')' at line %d, column %d", "IsReservedWord", Syntax, Given) \
    X(IsReservedWordUnexpectedSymbolFound, 30060, "Unexpected symbol ')' found at line %d, column %d", "IsReservedWord", Syntax, Given) \
    X(IsReservedWordUnterminatedString, 30061, "Unterminated string at line %d, column %d", "IsReservedWord", Syntax, Given) \
    X(IsReservedWordInvalidNumericSymbol, 30062, "Invalid numeric symbol '%s' at line %d, column %d", "IsReservedWord", Syntax, Given) \
    X(IsReservedWordUnterminatedComment, 30063, "Unterminated comment at line %d, column %d", "IsReservedWord", Syntax, Own) \
    X(ParseForBooleanExpressionBooleanExpressionExpected, 30066, "Boolean expression expected, but '%s' found at line %d, column %d", "TDIZExpression::ParseForBooleanExpression", Syntax, Given) \
    X(ParseBooleanTestTokenExpected, 30067, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZExpression::ParseBooleanTest", Syntax, Given) \
    X(ParseBooleanTermBooleanExpressionExpected, 30069, "Boolean expression expected, but '%s' found at line %d, column %d", "TDIZExpression::ParseBooleanTerm", Syntax, Given) \
    X(ParseSearchConditionBooleanExpressionExpected, 30070, "Boolean expression expected, but '%s' found at line %d, column %d", "TDIZExpression::ParseSearchCondition", Syntax, Given) \
    X(ParseNumericLiteralIntegerNumberOut, 30072, "Integer number out of range: '%s' at line %d, column %d", "TDIZExpression::ParseNumericLiteral", Syntax, Own) \
    X(ParseSetFunction, 30073, "", "ParseSetFunction", Internal, Given) \
    X(ParseSetFunction2, 30074, "", "ParseSetFunction", Internal, Given) \
    X(ParseSetFunction3, 30075, "", "ParseSetFunction", Internal, Given) \
    X(ParseCast, 30076, "", "ParseCast", Internal, Given) \
    X(ParseCastCannotConvertExpression, 30077, "Cannot convert an expression to specified type: '%s'", "ParseCast", Input, Given) \
    X(ParsePosition, 30078, "", "ParsePosition", Internal, Given) \
    X(ParsePositionRaiseArgumentExpected, 30079, "", "ParsePosition (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ParsePositionTokenExpected, 30080, "Token '%s' expected, but '%s' found at line %d, column %d", "ParsePosition", Syntax, Given) \
    X(ParsePositionRaiseArgumentExpected2, 30081, "", "ParsePosition (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ParsePosition2, 30082, "", "ParsePosition", Internal, Given) \
    X(ParseLength, 30083, "", "ParseLength", Internal, Given) \
    X(ParseLength2, 30084, "", "ParseLength", Internal, Given) \
    X(ParseLengthRaiseArgumentExpected, 30085, "", "ParseLength (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ParseLastAutoinc, 30086, "", "ParseLastAutoinc", Internal, Given) \
    X(ParseLastAutoinc2, 30089, "", "ParseLastAutoinc", Internal, Given) \
    X(ParseCaseFunction, 30090, "", "ParseCaseFunction", Internal, Given) \
    X(ParseCaseFunction2, 30091, "", "ParseCaseFunction", Internal, Given) \
    X(ParseCaseFunctionStringArgumentExpected, 30092, "String argument expected for function '%s', but '%s' found at line %d, column %d", "ParseCaseFunction", Syntax, Given) \
    X(ParseToString, 30093, "", "ParseToString", Internal, Given) \
    X(ParseToStringRaiseArgumentExpected, 30094, "", "ParseToString (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ParseToStringTokenExpected, 30095, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseToString", Syntax, Given) \
    X(ParseToStringDateFormatExpected, 30096, "Const DateFormat string expected, but '%s' found at line %d, column %d", "ParseToString", Syntax, Given) \
    X(ParseToString2, 30097, "", "ParseToString", Internal, Given) \
    X(ParseSubstring, 30098, "", "ParseSubstring", Internal, Given) \
    X(ParseSubstringRaiseArgumentExpected, 30099, "", "ParseSubstring (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ParseSubstringTokenExpected, 30100, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseSubstring", Syntax, Given) \
    X(ParseSubstringRaiseArgumentExpected2, 30101, "", "ParseSubstring (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ArgumentExpectedFunction, 30102, "Argument expected for function '%s' at line %d, column %d", "ParseSetFunction and Arg", Syntax, Given) \
    X(ParseSubstringTokenExpected2, 30103, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseSubstring", Syntax, Given) \
    X(ParseSubstring2, 30104, "", "ParseSubstring", Internal, Given) \
    X(ParseToDate, 30105, "", "ParseToDate", Internal, Given) \
    X(ParseToDate2, 30106, "", "ParseToDate", Internal, Given) \
    X(ParseToDateRaiseArgumentExpected, 30107, "", "ParseToDate (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ParseToDateExpectCloseParenthesis, 30108, "", "ParseToDate (message: Expect)", Syntax, Given) \
    X(ParseToDateDateFormatExpected, 30109, "Const DateFormat string expected, but '%s' found at line %d, column %d", "ParseToDate", Syntax, Given) \
    X(GetResultValueNull, 30110, "Value is Null", "TDIZExpression::GetResult", Rule, Given) \
    X(ParseForLocateCountFieldNames, 30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)", "TDIZExpression::ParseForLocate", Input, Given) \
    X(SetAsVariantUnsupportedVariantType, 30113, "Unsupported Variant Type %s", "TDIZVariant::SetAsVariant", Unsupported, Given) \
    X(AsVariantUnsupportedVariantType, 30114, "Unsupported Variant Type %s", "TDIZVariant::AsVariant", Unsupported, Given) \
    X(AssignCursorFieldNotFound, 30115, "Field '%s' not found", "TDIZExprNodeField::AssignCursor", Missing, Given) \
    X(ExprNodeBooleanGetDataValueUnknownOperator, 30116, "Unknown operator: '%s'", "TDIZExprNodeBoolean::GetDataValue", Input, Given) \
    X(ExprNodeComparisonGetDataValueUnknownOperator, 30117, "Unknown operator: '%s'", "TDIZExprNodeComparison::GetDataValue and Holds", Input, Given) \
    X(ParseForBooleanExpressionUnexpectedEndSQL, 30118, "Unexpected end of SQL command found at line %d, column %d", "TDIZExpression::ParseForBooleanExpression", Syntax, Given) \
    X(ParseForFilterBlankSQLCommand, 30119, "Blank SQL command", "TDIZExpression::ParseForFilter", Syntax, Given) \
    X(EvaluateLikeNotStringArgument, 30120, "Not string argument in function '%s'", "TDIZExprNodeBoolean::EvaluateLike", Input, Given) \
    X(EvaluateArithmeticUnknownOperator, 30121, "Unknown operator: '%s'", "EvaluateArithmetic", Input, Given) \
    X(InvertValueCannotInvertValue, 30123, "Cannot invert value with not numeric type '%s'", "TDIZVariant::InvertValue", Input, Given) \
    X(ArithmeticInCommonType, 30124, "", "TDIZVariant::ArithmeticInCommonType", Internal, Given) \
    X(DivisionError, 30128, "Division error: %s", "TDIZVariant::Division", Input, Given) \
    X(ToDateAMPMWord, 30129, "AM/PM word expected, but '%s' found", "TDateFormater::ToDate", Syntax, Given) \
    X(EvaluateCurrentDateTimeUnknownOperator, 30130, "Unknown operator: '%s'", "EvaluateCurrentDateTime and TDIZExprNodeDateFunction::GetDataValue", Input, Given) \
    X(EvaluateStringFunctionUnknownOperator, 30131, "Unknown operator: '%s'", "EvaluateStringFunction", Input, Given) \
    X(AggregateAccumulatorAccumulateNotNumericArgument, 30132, "Not numeric argument in numeric operator '%s'", "TDIZAggregateAccumulator::Accumulate", Input, Given) \
    X(AggregateAccumulatorAccumulateNotNumericArgument2, 30133, "Not numeric argument in numeric operator '%s'", "TDIZAggregateAccumulator::Accumulate", Input, Given) \
    X(AccumulateUnknownOperator, 30134, "Unknown operator: '%s'", "TDIZAggregateAccumulator::Accumulate", Input, Given) \
    X(ParseForValueExpressionUnexpectedEndSQL, 30136, "Unexpected end of SQL command found at line %d, column %d", "TDIZExpression::ParseForValueExpression", Syntax, Given) \
    X(FreeAndNillBlockMemoryOverrunDetected, 30137, "Memory overrun detected", "TDIZMemoryManager::FreeAndNillBlock", Internal, Given) \
    X(FreeAndNillBlockFreeAndNillMemError, 30138, "FreeAndNillMem error: %s", "TDIZMemoryManager::FreeAndNillBlock", Internal, Given) \
    X(CompareInValueNull, 30140, "Value is Null", "CompareIn and 2 more", Rule, Given) \
    X(SetPreparedStateCannotPerformThis, 30141, "Cannot perform this operation on an open dataset", "TDIZQuery::SetPreparedState", State, Given) \
    X(SetPreparedStateNoSQLStatement, 30142, "No SQL statement available", "TDIZQuery::SetPreparedState", Syntax, Given) \
    X(BuildAOTreeSearchConditionNotApplicable, 30144, "Search condition is not applicable", "TDIZSQLSelect::BuildAOTree", Input, Given) \
    X(ParseNextCommandBlankSQLCommand, 30145, "Blank SQL command", "TDIZSQLProcessor::ParseNextCommand", Syntax, Given) \
    X(InsertSelectedBlankSQLCommand, 30146, "Blank SQL command", "TDIZSQLInsert::InsertSelected and 2 more", Syntax, Given) \
    X(SQLProcessorParseNextCommandObjectExpected, 30147, "Object type keyword expected, but '%s' found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Syntax, Given) \
    X(SQLProcessorParseNextCommandObjectWord, 30148, "", "TDIZSQLProcessor::ParseNextCommand (message: objectWord)", Internal, Given) \
    X(SQLProcessorParseNextCommandObjectExpected2, 30149, "Object type keyword expected, but '%s' found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Syntax, Given) \
    X(SQLProcessorParseNextCommandObjectWord2, 30150, "", "TDIZSQLProcessor::ParseNextCommand (message: objectWord)", Internal, Given) \
    X(SQLProcessorParseNextCommandObjectExpected3, 30151, "Object type keyword expected, but '%s' found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Syntax, Given) \
    X(SQLProcessorParseNextCommandObjectWord3, 30152, "", "TDIZSQLProcessor::ParseNextCommand (message: objectWord)", Internal, Given) \
    X(SQLProcessorParseNextCommandSQLTokenExpected, 30153, "SQL token expected, but '%s' found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Syntax, Given) \
    X(SQLProcessorParseNextCommandSQLTokenExpected2, 30154, "SQL token expected, but '%s' found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Syntax, Given) \
    X(SQLSelectParseBlankSQLCommand, 30155, "Blank SQL command", "TDIZSQLSelect::Parse", Syntax, Given) \
    X(ParseSQLTokenExpected, 30156, "SQL token expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::Parse", Syntax, Given) \
    X(SQLSelectParseCount, 30158, "", "TDIZSQLSelect::Parse (message: ParseCount)", Syntax, Given) \
    X(SQLSelectParseCount2, 30159, "", "TDIZSQLSelect::Parse (message: ParseCount)", Syntax, Given) \
    X(ParseSelectItemExpressionExpected, 30160, "Expression expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseSelectItem", Syntax, Given) \
    X(DDLTableManipulationParseColumnOptionsUnexpectedEnd, 30161, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::Parse and 6 more", Syntax, Given) \
    X(ParseSelectItemFieldPseudonymExpected, 30162, "Field pseudonym expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseSelectItem", Syntax, Given) \
    X(SQLSelectParseTableNameExpected, 30165, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::Parse", Syntax, Given) \
    X(SQLSelectParseTableNameExpected2, 30166, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::Parse", Syntax, Given) \
    X(SQLSelectParseJoinsTokenExpected, 30167, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Syntax, Given) \
    X(SQLSelectParseJoinsUnexpected, 30168, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Syntax, Given) \
    X(SQLSelectParseJoinsUnexpected2, 30169, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Syntax, Given) \
    X(SQLSelectParseJoinsUnexpected3, 30170, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Syntax, Given) \
    X(SQLSelectParseJoins, 30171, "", "TDIZSQLSelect::ParseJoins", Internal, Given) \
    X(SQLSelectParseJoins2, 30172, "", "TDIZSQLSelect::ParseJoins", Internal, Given) \
    X(SQLSelectParseJoins3, 30173, "", "TDIZSQLSelect::ParseJoins", Internal, Given) \
    X(SQLSelectParseJoinsUnexpected4, 30174, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Syntax, Given) \
    X(SQLSelectParseJoinsTokenExpected2, 30175, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Syntax, Given) \
    X(ParseJoinsTableNameExpected, 30176, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Syntax, Given) \
    X(CheckPseudonymFieldPseudonymExpected, 30177, "Field pseudonym expected, but '%s' found at line %d, column %d", "TDIZSQLCommand::CheckPseudonym", Syntax, Given) \
    X(ParseTableReferenceQuotedPasswordExpected, 30178, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, " "column %d", "TDIZSQLSelect::ParseTableReference", Syntax, Given) \
    X(ParseTableReferenceFieldNameExpected, 30179, "Field name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseTableReference", Syntax, Given) \
    X(SQLSelectParseFromTableExpected, 30180, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseFrom and TDIZSQLSelect::ParseTableReference", Syntax, Given) \
    X(SQLSelectParseFromTableExpected2, 30181, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseFrom", Syntax, Given) \
    X(SQLSelectParseFromTableExpected3, 30182, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseFrom", Syntax, Given) \
    X(ParseFrom, 30183, "", "TDIZSQLSelect::ParseFrom", Internal, Given) \
    X(ParseFromTokenExpected, 30184, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseFrom", Syntax, Given) \
    X(SQLSelectParseTokenExpected, 30185, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::Parse", Syntax, Given) \
    X(SQLCursorCommandParseOrderByUnexpectedTokenFound, 30186, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLCursorCommand::ParseOrderBy", Syntax, Given) \
    X(ParseOrderByFieldNameExpected, 30187, "Field name expected, but '%s' found at line %d, column %d", "TDIZSQLCursorCommand::ParseOrderBy", Syntax, Given) \
    X(ParseOrderByTokenExpected, 30188, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLCursorCommand::ParseOrderBy", Syntax, Given) \
    X(SQLCursorCommandParseOrderByUnexpectedTokenFound2, 30189, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLCursorCommand::ParseOrderBy", Syntax, Given) \
    X(ParseCorrespondingTokenExpected, 30193, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUnion::ParseCorresponding", Syntax, Given) \
    X(ParseQueryPrimaryTokenExpected, 30194, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUnion::ParseQueryPrimary", Syntax, Given) \
    X(ApplyOrderByColumnNotFound, 30195, "Column '%s' from ORDER BY clause not found", "TDIZSQLCursorCommand::ApplyOrderBy", Missing, Given) \
    X(GetDataValueDatasetOperatorNotAssigned, 30196, "Dataset and AO not assigned", "TDIZExprNodeField::GetDataValue and TDIZExprNodeField::ReadBlobText", State, Given) \
    X(AssignAOFieldNotFound, 30197, "Field '%s' not found", "TDIZExprNodeField::AssignAO", Missing, Given) \
    X(GetFieldInfoNodeNotField, 30198, "Node is not a field", "TDIZExpression::GetFieldInfo", Input, Given) \
    X(AssignCursorValueNull, 30202, "Value is Null", "TDIZExprNodeField::AssignCursor", Rule, Given) \
    X(ParseValuesUnexpectedEnd, 30203, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::ParseValues", Syntax, Given) \
    X(SQLInsertParseUnexpectedEnd, 30205, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::Parse", Syntax, Given) \
    X(SQLInsertParseTokenExpected, 30206, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Syntax, Given) \
    X(SQLInsertParseTableNameExpected, 30207, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Syntax, Given) \
    X(SQLInsertParseTableNameExpected2, 30208, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Syntax, Given) \
    X(SQLInsertParseUnexpectedEnd2, 30209, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::Parse", Syntax, Given) \
    X(SQLInsertParseQuotedPasswordExpected, 30210, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Syntax, Given) \
    X(SQLInsertParseUnexpectedEnd3, 30211, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::Parse", Syntax, Given) \
    X(SQLInsertParseParenOrCommaExpected, 30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse and TDIZSQLInsert::ParseValues", Syntax, Given) \
    X(SQLInsertParseUnexpectedEnd4, 30213, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::Parse", Syntax, Given) \
    X(ParseValues, 30214, "'(' symbol expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::ParseValues", Syntax, Given) \
    X(SQLUpdateParseTableNameExpected, 30217, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Syntax, Given) \
    X(SQLDeleteParseTokenExpected, 30218, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLDelete::Parse", Syntax, Own) \
    X(ParseDeleteNeedsOne, 30219, "DELETE needs one table to delete from, but '%s' found at line %d, column %d", "TDIZSQLDelete::Parse", Syntax, Own) \
    X(SQLUpdateParseTokenExpected, 30220, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Syntax, Given) \
    X(SQLUpdateParseTokenExpected2, 30221, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Syntax, Given) \
    X(SQLUpdateParseTokenExpected3, 30222, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Syntax, Given) \
    X(SQLUpdateParseUnexpectedEnd, 30223, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLUpdate::Parse", Syntax, Given) \
    X(ParseElementListTokenExpected, 30226, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseElementList and TDIZDDLTableManipulation::ParseIndexFields", Syntax, Given) \
    X(ParseFieldNameExpected, 30227, "Field name expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse and 3 more", Syntax, Given) \
    X(ParseColumnFieldTypeExpected, 30228, "Field type expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumn", Syntax, Given) \
    X(ParseElementListParenOrCommaExpected, 30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseElementList and 5 more", Syntax, Given) \
    X(SQLDeleteParseTableNameExpected, 30230, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLDelete::Parse and 3 more", Syntax, Given) \
    X(SQLCommandParseTableNameExpected, 30231, "Field name expected, but expression '%s...' found at line %d, column %d", "TDIZSQLCommand::ParseTableName", Syntax, Given) \
    X(ParseColumnTypeUnknownFieldType, 30232, "Unknown field type '%s' at line %d, column %d", "TDIZDDLTableManipulation::ParseColumnType", Syntax, Given) \
    X(ParseColumnType, 30233, "'(' symbol expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumnType", Syntax, Given) \
    X(ParseColumnTypeDecimalConstantExpected, 30235, "Decimal constant expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumnType", Syntax, Given) \
    X(ParseColumnTypeParenOrCommaExpected, 30236, "')' or ',' symbol expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumnType", Syntax, Given) \
    X(DDLTableManipulationParseColumnOptionsUnexpectedEnd2, 30237, "Unexpected end of SQL command found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumnOptions", Syntax, Given) \
    X(ParseTableNameQuotedPasswordExpected, 30238, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d", "TDIZSQLCommand::ParseTableName", Syntax, Given) \
    X(ParseUnexpectedToken, 30246, "Unexpected token '%s' found at line %d, column %d", "TDIZDDLTableManipulation::Parse and 2 more", Syntax, Given) \
    X(ExecSQLCannotCreateTable, 30247, "Cannot create table. Table '%s' already exists", "TDIZDDLCreateTable::ExecSQL and TDIZSQLCursorCommand::CopyIntoTable", State, Given) \
    X(ExecSQLErrorCreatingTable, 30248, "Error creating table: '%s'", "TDIZDDLCreateTable::ExecSQL", Internal, Given) \
    X(DDLCreateTableParseBlankSQLCommand, 30249, "Blank SQL command", "TDIZDDLCreateTable::Parse", Syntax, Given) \
    X(ExecSQLErrorDroppingTable, 30250, "Error dropping table: '%s'", "TDIZDDLDropTable::ExecSQL", Internal, Given) \
    X(DDLDropTableParseBlankSQLCommand, 30251, "Blank SQL command", "TDIZDDLDropTable::Parse", Syntax, Given) \
    X(DDLAlterTableParseADD, 30252, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d", "TDIZDDLAlterTable::Parse", Syntax, Given) \
    X(DDLAlterTableParseADD2, 30253, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d", "TDIZDDLAlterTable::Parse", Syntax, Given) \
    X(AlterFieldNotFound, 30259, "Field '%s' not found", "TDIZDDLAlterTable::Alter", Missing, Given) \
    X(DDLAlterTableParseBlankSQLCommand, 30261, "Blank SQL command", "TDIZDDLAlterTable::Parse", Syntax, Given) \
    X(ExecSQLErrorAlteringTable, 30265, "Error altering table: '%s'", "TDIZDDLAlterTable::ExecSQL", Internal, Given) \
    X(DDLCreateIndexParseBlankSQLCommand, 30266, "Blank SQL command", "TDIZDDLCreateIndex::Parse", Syntax, Given) \
    X(DDLTableManipulationParseElementIndexKeywordExpected, 30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseElement and TDIZDDLCreateIndex::Parse", Syntax, Given) \
    X(DDLTableManipulationParseElementIndexKeywordExpected2, 30268, "'INDEX' keyword expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseElement and TDIZDDLCreateIndex::Parse", Syntax, Given) \
    X(ParseElementIndexNameExpected, 30269, "index name expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseElement and TDIZDDLCreateIndex::Parse", Syntax, Given) \
    X(DDLCreateIndexParseKeywordExpected, 30270, "'ON' keyword expected, but '%s' found at line %d, column %d", "TDIZDDLCreateIndex::Parse", Syntax, Given) \
    X(DDLCreateIndexParseKeywordExpected2, 30271, "'ON' keyword expected, but '%s' found at line %d, column %d", "TDIZDDLCreateIndex::Parse", Syntax, Given) \
    X(Parse, 30273, "'(' symbol expected, but '%s' found at line %d, column %d", "TDIZDDLCreateIndex::Parse", Syntax, Given) \
    X(ParseIndexFieldsFieldNameExpected, 30274, "Field name expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseIndexFields and TDIZDDLCreateIndex::Parse", Syntax, Given) \
    X(DDLCreateIndexParseQuotedPasswordExpected, 30275, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d", "TDIZDDLCreateIndex::Parse", Syntax, Given) \
    X(DDLCreateIndexParseParenOrCommaExpected, 30276, "')' or ',' symbol expected, but '%s' found at line %d, column %d", "TDIZDDLCreateIndex::Parse", Syntax, Given) \
    X(DDLDropIndexParseUnexpectedEnd, 30278, "Unexpected end of SQL command found at line %d, column %d", "TDIZDDLDropIndex::Parse", Syntax, Given) \
    X(DDLDropIndexParseUnexpectedEnd2, 30281, "Unexpected end of SQL command found at line %d, column %d", "TDIZDDLDropIndex::Parse", Syntax, Given) \
    X(DDLDropIndexParseQuotedPasswordExpected, 30282, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d", "TDIZDDLDropIndex::Parse", Syntax, Given) \
    X(ExprNodeGetDataTypeCannotDetermineExpression, 30283, "Cannot determine expression type", "TDIZExprNode::GetDataType and 2 more", Input, Given) \
    X(ExprNodeFieldGetDataTypeCannotDetermineExpression, 30284, "Cannot determine expression type", "TDIZExprNodeField::GetDataType", Input, Given) \
    X(GetMemCannotAllocateBytes, 30286, "Cannot allocate %d bytes", "TDIZMemoryManager::GetMem", Internal, Given) \
    X(GetDataTypeUnknownOperator, 30287, "Unknown operator: '%s'", "TDIZExprNodeDateFunction::GetDataType", Input, Given) \
    X(FieldTypeToAdvancedFieldTypeUnknownDataType, 30289, "Unknown DataType: '%s'", "FieldTypeToAdvancedFieldType", Input, Given) \
    X(ParseAutoincOptionsUnexpectedEnd, 30290, "Unexpected end of SQL command found at line %d, column %d", "TDIZDDLTableManipulation::ParseAutoincOptions", Syntax, Given) \
    X(DDLTableManipulationExpectIntegerIntegerExpected, 30291, "Integer expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ExpectInteger and TDIZDDLTableManipulation::ParseColumnOptions", Syntax, Given) \
    X(DDLTableManipulationExpectIntegerIntegerExpected2, 30292, "Integer expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ExpectInteger and TDIZDDLTableManipulation::ExpectBoundText", Syntax, Given) \
    X(ParseAutoincOptionsUnexpectedToken, 30294, "Unexpected token '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseAutoincOptions", Syntax, Given) \
    X(ParseAutoincOptionsUnsupportedAutoincDataType, 30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d", "TDIZDDLTableManipulation::ParseAutoincOptions", Unsupported, Given) \
    X(ParseDefaultErrorParsingParameter, 30297, "Error parsing parameter '%s' at line %d, column %d", "TDIZDDLTableManipulation::ParseDefault", Syntax, Given) \
    X(ParseColumnOptionsDefaultValueDeclared, 30299, "default value for column '%s' declared twice", "TDIZDDLTableManipulation::ParseColumnOptions", Input, Given) \
    X(LoadFromStreamReadTableSchemaObjectID, 30303, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(LoadFromStreamReadTableObjectID, 30304, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(ConstraintDefUniqueLoadFromStreamReadTableSchemaName, 30305, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Stream, Given) \
    X(ConstraintDefUniqueLoadFromStreamReadTableSchemaName2, 30306, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Stream, Given) \
    X(ConstraintDefUniqueLoadFromStreamReadTableName, 30307, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Stream, Given) \
    X(ConstraintDefUniqueLoadFromStreamReadTableName2, 30308, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Stream, Given) \
    X(LoadFromStreamReadColumnCount, 30309, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadItemCount)", Stream, Given) \
    X(LoadFromStreamReadColumnObjectID, 30310, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(ConstraintDefUniqueLoadFromStreamReadColumnName, 30311, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Stream, Given) \
    X(ConstraintDefUniqueLoadFromStreamReadColumnName2, 30312, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Stream, Given) \
    X(SaveToStreamWriteTableSchemaObjectID, 30313, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteTableObjectID, 30314, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteTableSchemaName, 30315, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteCountedString)", Stream, Given) \
    X(LoadFromStreamUnknownConstraintType, 30316, "Unknown Constraint Type: '%d'", "TDIZConstraintDefUnique::SaveToStream and TDIZConstraintDefs::LoadFromStream", Stream, Given) \
    X(LoadFromStreamReadIndexObjectID, 30317, "", "TDIZConstraintDefUnique::LoadFromStream and TDIZConstraintDefUnique::SaveToStream (message: ReadStreamValue)", Stream, Given) \
    X(SaveToStreamWriteIndexObjectID, 30318, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(CheckConstraintsPrimaryKeyConstraint, 30319, "Primary Key constraint '%s' violated. Duplicate found.", "TDIZConstraintDefUnique::SaveToStream and TDIZBaseConstraintManager::CheckConstraints", Rule, Given) \
    X(CheckConstraintsConstraintUniqueViolated, 30320, "Constraint unique '%s' violated. Duplicate found.", "TDIZConstraintDefUnique::SaveToStream and 3 more", Rule, Given) \
    X(ConstraintDefUniqueLoadFromStreamReadIndexName, 30321, "", "TDIZConstraintDefUnique::LoadFromStream and TDIZConstraintDefUnique::SaveToStream (message: ReadCountedString)", Stream, Given) \
    X(ConstraintDefUniqueLoadFromStreamReadIndexName2, 30322, "", "TDIZConstraintDefUnique::LoadFromStream and TDIZConstraintDefUnique::SaveToStream (message: ReadCountedString)", Stream, Given) \
    X(ConstraintDefUniqueSaveToStreamWriteIndexName, 30323, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteCountedString)", Stream, Given) \
    X(ConstraintDefUniqueSaveToStreamWriteIndexName2, 30324, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteCountedString)", Stream, Given) \
    X(BaseConstraintManagerLinkObjectId, 30325, "", "TDIZBaseConstraintManager::LinkObjectId", Internal, Given) \
    X(LinkObjectIdIndexNotFound, 30326, "Index '%s' not found", "TDIZBaseConstraintManager::LinkObjectId", Missing, Given) \
    X(SetResultFieldsInvalidTableName, 30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s", "TDIZSQLUpdate::Parse and TDIZAOTable::SetResultFields", Input, Given) \
    X(BaseConstraintManagerCheckConstraintsFieldNotFound3, 30329, "Field #%d not found", "TDIZBaseConstraintManager::CheckConstraints", Missing, Given) \
    X(BaseConstraintManagerCheckConstraintsConstraintViolated4, 30330, "Constraint '%s' violated. Value in field '%s' cannot be null", "TDIZBaseConstraintManager::CheckConstraints", Rule, Given) \
    X(BaseConstraintManagerLinkObjectId2, 30331, "", "TDIZBaseConstraintManager::LinkObjectId", Internal, Given) \
    X(BaseConstraintManagerLinkObjectIdFieldNotFound2, 30332, "Field '%s' not found", "TDIZBaseConstraintManager::LinkObjectId", Missing, Given) \
    X(ParseLastAutoincExpectCloseParenthesis, 30334, "", "ParseLastAutoinc (message: Expect)", Syntax, Given) \
    X(ExprNodeSystemFieldNotFound, 30337, "Field '%s' not found", "TDIZExprNodeSystem", Missing, Given) \
    X(ExprNodeSystemGetDataValueUnknownOperator, 30338, "Unknown operator: '%s'", "TDIZExprNodeSystem::GetDataValue", Input, Given) \
    X(InternalAddCreatedMethodNotOverrided, 30339, "The method '%s' not overrided in class '%s'", "TDIZMetaObjectDefs::InternalAddCreated", Unsupported, Given) \
    X(ObtainBlockUnknownGetMemMethod, 30340, "Unknown GetMem method type: %d", "ObtainBlock", Internal, Given) \
    X(TableDataRenameFieldFieldNotFound, 30343, "Field '%s' not found", "TDIZTableData::RenameField", Missing, Given) \
    X(TableDataRenameFieldCannotRenameField, 30344, "Cannot rename field '%s'. Field '%s' already exists", "TDIZTableData::RenameField", State, Given) \
    X(CursorRenameFieldFieldNotFound, 30345, "Field '%s' not found", "TDIZCursor::RenameField", Missing, Given) \
    X(CursorRenameFieldCannotRenameField, 30346, "Cannot rename field '%s'. Field '%s' already exists", "TDIZCursor::RenameField", State, Given) \
    X(AlterRestructureTableError, 30347, "Restructure table error: '%s'", "TDIZDDLAlterTable::Alter", Internal, Given) \
    X(DeleteFieldDefFieldNotFound, 30349, "Field '%s' not found", "TDIZAdvFieldDefs::DeleteFieldDef", Missing, Given) \
    X(AlterFieldNameAlready, 30351, "Field by name '%s' already exists", "TDIZDDLAlterTable::Alter", State, Given) \
    X(DDLAlterTableParseTokenExpected, 30352, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLAlterTable::Parse", Syntax, Given) \
    X(ParseNextCommandUnexpectedEndSQL, 30353, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Syntax, Given) \
    X(DDLRenameTableParseBlankSQLCommand, 30354, "Blank SQL command", "TDIZDDLRenameTable::Parse", Syntax, Given) \
    X(DDLRenameTableParseTokenExpected, 30355, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLRenameTable::Parse", Syntax, Given) \
    X(InsertValuesParameterValueUndefined, 30356, "Parameter Value undefined (FieldName='%s', Type='%s')", "TDIZSQLInsert::InsertValues", Internal, Given) \
    X(ParseValuesErrorParsingParameter, 30357, "Error parsing parameter '%s' at line %d, column %d", "TDIZSQLInsert::ParseValues and TDIZSQLUpdate::Parse", Syntax, Given) \
    X(IsReservedWordParameterValueNotFound, 30358, "Value for parameter '%s' not found", "IsReservedWord", Missing, Given) \
    X(AssignVariantToFieldValueNull, 30359, "Value is Null", "AssignVariantToField", Rule, Given) \
    X(DatabaseFileCreateAndOpenFileCannotCreateFile, 30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", "TDIZDatabaseFile::CreateAndOpenFile", File, Given) \
    X(DeleteFileCannotDeleteFile, 30362, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s", "TDIZDatabaseFile::DeleteFile", File, Given) \
    X(OpenFileCannotOpenFile, 30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s", "TDIZDatabaseFile::OpenFile", File, Given) \
    X(CloseFileCannotCloseFile, 30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s", "TDIZDatabaseFile::CloseFile", File, Given) \
    X(OpenFileUnknownAccessMode, 30366, "Unknown Access mode: '%d'", "TDIZDatabaseFile::OpenFile", Internal, Given) \
    X(OpenFileUnknownShareMode, 30367, "Unknown Share mode: '%d'", "TDIZDatabaseFile::OpenFile", Internal, Given) \
    X(SetSizeCannotTruncateFile, 30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s", "TDIZDatabaseFile::SetSize", File, Given) \
    X(GetSizeCannotGetFile, 30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s", "TDIZDatabaseFile::GetSize", File, Given) \
    X(SetPositionCannotSetFile, 30372, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d", "TDIZDatabaseFile::SetPosition and TDIZDatabaseFile::WriteBuffer", File, Given) \
    X(DatabaseFileCreateAndOpenFileCannotCreateFile2, 30374, "Cannot create file with blank FileName", "TDIZDatabaseFile::CreateAndOpenFile", File, Given) \
    X(CheckOpenedCannotPerformThis, 30376, "Cannot perform this operation (%s) on a closed file", "TDIZDatabaseFile::CheckOpened", File, Given) \
    X(CheckClosedCannotPerformThis, 30377, "Cannot perform this operation (%s) on a opened file", "TDIZDatabaseFile::CheckClosed", File, Given) \
    X(RenameFileCannotRenameFile, 30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s", "TDIZDatabaseFile::RenameFile", File, Given) \
    X(FlushFileBuffersCannotFlushFile, 30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s", "TDIZDatabaseFile::FlushFileBuffers", File, Given) \
    X(PageTypeNameUnknownPageType, 30382, "Unknown Page Type: (%d)", "PageTypeName", Internal, Given) \
    X(InternalDBTransactedAccessFileCreateFileCannotCreateInternal, 30383, "Cannot create Internal file. File already exists. StartPageNo=%d", "TDIZInternalDBTransactedAccessFile::CreateFile", Damaged, Given) \
    X(ReadFileCannotReadInternal, 30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d", "TDIZInternalDBTransactedAccessFile::ReadFile", File, Given) \
    X(GetFileSizeCannotReadBytes, 30388, "Cannot Read %d bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d", "TDIZInternalDBTransactedAccessFile::GetFileSize and TDIZInternalDBTransactedAccessFile::ReadFile", File, Given) \
    X(InternalDBTransactedAccessFileCheckOpenCannotPerformThis, 30389, "Cannot perform this operation (%s) on closed internal file", "TDIZInternalDBTransactedAccessFile::CheckOpen and 2 more", File, Given) \
    X(CreateDirectoryErrorCreatingSystemDirectory, 30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.", "TDIZSystemDirectory::CreateDirectory", Damaged, Given) \
    X(OpenFileTableListFile, 30393, "Table list file already opened.", "TDIZTableListFile::OpenFile", State, Given) \
    X(CreateTableCannotCreateTable, 30395, "Cannot create table. Table '%s' already exists", "TDIZDiskTableData::CreateTable and 4 more", State, Given) \
    X(OpenTableTableNotExists, 30396, "Table '%s' not exists.", "TDIZTableListFile::OpenTable", Missing, Given) \
    X(RenameTableTableNotExists, 30397, "Table '%s' not exists.", "TDIZTableListFile::RenameTable", Missing, Given) \
    X(CheckNameInvalidTableName, 30398, "Invalid table name '%s': longer than 255 bytes", "TDIZTableListFile::CheckName", Input, Own) \
    X(GetNextObjectIDCannotPerformThis, 30399, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::GetNextObjectID", File, Given) \
    X(GetNextObjectIDCannotReadFile, 30400, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ", "TDIZDiskPageManager::GetNextObjectID", File, Given) \
    X(GetNextObjectIDCannotGetNextObjectID, 30401, "Cannot get NextObjectID. File area is Locked.", "TDIZDiskPageManager::GetNextObjectID", Locked, Given) \
    X(CheckFieldNoFieldNotFound, 30402, "Field #%d not found", "CheckFieldNo and TDIZBaseFieldManager::GetLastAutoinc", Missing, Given) \
    X(CheckFieldNoFieldNotFound2, 30403, "Field #%d not found", "CheckFieldNo", Missing, Given) \
    X(LoadMostUpdatedInvalidMostUpdated, 30404, "Invalid most-updated state", "TDIZDiskPageManager::GetNextObjectID and 4 more", Internal, Given) \
    X(RemoveTableTableNotExists, 30405, "Table '%s' not exists.", "TDIZTableListFile::RemoveTable", Missing, Given) \
    X(InitObjectIDCannotWriteAfter, 30406, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d", "TDIZDiskPageManager::InitObjectID", File, Given) \
    X(LoadFromStreamReadAutoincIncrement, 30407, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(LoadFromStreamReadAutoincInitialValue, 30408, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(LoadFromStreamReadAutoincMinValue, 30409, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(LoadFromStreamReadAutoincMaxValue, 30410, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Stream, Given) \
    X(LoadFromStreamReadAutoincCycled, 30411, "", "TDIZFieldDef::LoadFromStream (message: ReadBool)", Stream, Given) \
    X(SaveToStreamWriteAutoincIncrement, 30412, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteAutoincInitialValue, 30413, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteAutoincMinValue, 30414, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteAutoincMaxValue, 30415, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Stream, Given) \
    X(SaveToStreamWriteAutoincCycled, 30416, "", "TDIZFieldDef::SaveToStream (message: WriteBool)", Stream, Given) \
    X(SearchEAMErrorReadingDatabase, 30423, "Error reading database file page. Page No: %d, type %d", "TDIZDatabaseFreeSpaceManager::SearchEAM", Damaged, Given) \
    X(SetPFSBitErrorReadingDatabase, 30424, "Error reading database file page. Page No: %d, type %d", "TDIZDatabaseFreeSpaceManager::SetPFSBit", Damaged, Given) \
    X(DatabaseFreeSpaceManagerSetPFSBitPage, 30425, "Page: %d already used", "TDIZDatabaseFreeSpaceManager::SetPFSBit", Damaged, Given) \
    X(DatabaseFreeSpaceManagerSetPFSBitPage2, 30427, "Page: %d already free", "TDIZDatabaseFreeSpaceManager::SetPFSBit", Damaged, Given) \
    X(UpdateEAMErrorReadingDatabase, 30428, "Error reading database file page. Page No: %d, type %d", "TDIZDatabaseFreeSpaceManager::UpdateEAM", Damaged, Given) \
    X(DatabaseFreeSpaceManagerSetPFSBitPage3, 30430, "Page: %d cannot be addressed. TotalPageCount=%d", "TDIZDatabaseFreeSpaceManager::SetPFSBit and 2 more", Damaged, Given) \
    X(UpdateEAMPage, 30431, "Page: %d cannot be addressed. TotalPageCount=%d", "TDIZDatabaseFreeSpaceManager::UpdateEAM", Damaged, Given) \
    X(FindLastUsedPageErrorReadingDatabase, 30432, "Error reading database file page. Page No: %d, type %d", "TDIZDatabaseFreeSpaceManager::FindLastUsedPage", Damaged, Given) \
    X(CheckPageNoForSystemPagesCannotDeletePFS, 30434, "Cannot delete PFS or EAM page. PageNo=%d", "TDIZDatabaseFreeSpaceManager::CheckPageNoForSystemPages", Damaged, Given) \
    X(ReadCryptoHeaderCannotPerformThis, 30436, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::ReadCryptoHeader", File, Given) \
    X(WriteCryptoHeaderCannotPerformThis, 30437, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::WriteCryptoHeader", File, Given) \
    X(CreateAndOpenDatabaseCannotEncryptPassword, 30438, "Cannot encrypt the password check block of database file '%s'", "TDIZDiskPageManager::WriteCryptoHeader and TDIZDiskPageManager::CreateAndOpenDatabase", File, Given) \
    X(ReadCryptoHeaderCannotReadFile, 30439, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ", "TDIZDiskPageManager::ReadCryptoHeader", File, Given) \
    X(ReadLockedBytesCannotPerformThis, 30441, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::ReadLockedBytes", File, Given) \
    X(ReadLockedBytesCannotReadFile, 30442, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ", "TDIZDiskPageManager::ReadLockedBytes", File, Given) \
    X(WriteLockedBytesCannotPerformThis, 30443, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::WriteLockedBytes", File, Given) \
    X(WriteLockedBytesCannotWriteJournal, 30444, "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s", "TDIZDiskPageManager::WriteLockedBytes", File, Given) \
    X(OpenDatabaseCannotOpenDatabase, 30445, "Cannot open database - incorrect password", "TDIZDatabase::OpenOwnHandle and TDIZDiskPageManager::OpenDatabase", Password, Given) \
    X(InternalReadPageDecryptPageError, 30446, "Decrypt page error. Check CRC failed. PageNo: %d", "TDIZDiskPageManager::InternalReadPage", Damaged, Given) \
    X(TableCopyTableTargetExists, 30448, "", "TDIZTable::CopyTable", Internal, Given) \
    X(RebuildDatabaseFileCreateFailed, 30449, "", "TDIZDatabase::RebuildDatabaseFile", Internal, Given) \
    X(TableCopyTableCreateFailed, 30450, "", "TDIZTable::CopyTable", Internal, Given) \
    X(RenameTableTableAlreadyExists, 30451, "Table %s already exists", "TDIZLocalCursor::RenameTable", State, Given) \
    X(LocalCursorRenameTableCannotRenameTable, 30452, "Cannot rename table '%s' into itself", "TDIZLocalCursor::RenameTable", Input, Given) \
    X(ValidateAdvFieldDefsCannotCreateTable, 30453, "Cannot create table '%s' with field: %s %s(%d)", "TDIZTable::ValidateAdvFieldDefs", Input, Given) \
    X(CompactDatabaseOperationFailed, 30456, "Operation %s failed: %s", "TDIZDatabase::CompactDatabase", Internal, Given) \
    X(DDLDropIndexExecSQLBlankSQLCommand, 30457, "Blank SQL command", "TDIZDDLDropIndex::ExecSQL", Syntax, Given) \
    X(DDLDropIndexExecSQLTokenExpected, 30458, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLDropIndex::ExecSQL", Syntax, Given) \
    X(ExecSQLUnexpectedEnd, 30459, "Unexpected end of SQL command found at line %d, column %d", "TDIZDDLDropIndex::ExecSQL", Syntax, Given) \
    X(DDLDropIndexExecSQLTokenExpected2, 30460, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLDropIndex::ExecSQL", Syntax, Given) \
    X(DDLDropIndexExecSQLBlankSQLCommand2, 30461, "Blank SQL command", "TDIZDDLDropIndex::ExecSQL", Syntax, Given) \
    X(DDLDropIndexExecSQLTokenExpected3, 30462, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLDropIndex::ExecSQL", Syntax, Given) \
    X(DDLDropIndexExecSQLBlankSQLCommand3, 30463, "Blank SQL command", "TDIZDDLDropIndex::ExecSQL", Syntax, Given) \
    X(DDLDropIndexExecSQLTokenExpected4, 30464, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLDropIndex::ExecSQL", Syntax, Given) \
    X(ParseCast2, 30465, "", "ParseCast", Internal, Given) \
    X(CastDataSizeUnsupportedDataType, 30466, "Unsupported data type '%s'", "CastDataSize", Unsupported, Given) \
    X(ParseCaseInputExpressionCase, 30467, "Input expression for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Syntax, Given) \
    X(ParseCaseTokenExpected, 30468, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseCase", Syntax, Given) \
    X(ParseCaseWhenExpressionCase, 30469, "When Expression for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Syntax, Given) \
    X(ParseCaseExpectWord, 30470, "", "ParseCase (message: ExpectWord)", Syntax, Given) \
    X(ParseCaseElseResultExpression, 30471, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Syntax, Given) \
    X(ParseCaseExpectWord2, 30472, "", "ParseCase (message: ExpectWord)", Syntax, Given) \
    X(ParseCaseSearchConditionCase, 30474, "Search Condition for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Syntax, Given) \
    X(ParseCaseExpectWord3, 30475, "", "ParseCase (message: ExpectWord)", Syntax, Given) \
    X(ParseCaseWhenExpressionCase2, 30476, "When Expression for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Syntax, Given) \
    X(ParseCaseElseResultExpression2, 30477, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Syntax, Given) \
    X(ParseCaseExpectWord4, 30478, "", "ParseCase (message: ExpectWord)", Syntax, Given) \
    X(ParseMimeToBin, 30479, "", "ParseMimeToBin", Internal, Given) \
    X(ParseMimeToBinStringArgumentExpected, 30480, "String argument expected for function '%s', but '%s' found at line %d, column %d", "ParseMimeToBin", Syntax, Given) \
    X(ParseMimeToBin2, 30481, "", "ParseMimeToBin", Internal, Given) \
    X(InternalReadPageInvalidPointer, 30482, "Invalid pointer", "TDIZTemporaryPageManager::InternalReadPage and TDIZTemporaryRecordManager::ReadRecordNumber", Internal, Given) \
    X(GetDBFileConnectionsCountCannotUnlockSessions, 30484, "Cannot unlock sessions file", "TDIZActiveSessionsFile::GetDBFileConnectionsCount", File, Given) \
    X(DDLDropTableParseTokenExpected, 30485, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLDropTable::Parse", Syntax, Given) \
    X(DDLCreateTableParseTokenExpected, 30486, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLCreateTable::Parse", Syntax, Given) \
    X(DDLCreateTableParseTokenExpected2, 30487, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLCreateTable::Parse", Syntax, Given) \
    X(DDLTableManipulationParseColumnTokenExpected, 30488, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumn", Syntax, Given) \
    X(DDLTableManipulationParseColumnTokenExpected2, 30489, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumn", Syntax, Given) \
    X(DDLTruncateTableParseBlankSQLCommand, 30490, "Blank SQL command", "TDIZDDLTruncateTable::Parse", Syntax, Given) \
    X(ExecSQLErrorTruncatingTable, 30491, "Error truncating table: '%s'", "TDIZDDLTruncateTable::ExecSQL", Internal, Given) \
    X(ParseSubqueryMissingSymbol, 30492, "Missing symbol ')' at line %d, column %d", "TDIZExpression::ParseSubquery", Syntax, Given) \
    X(SQLInsertParseTableNameExpected3, 30493, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Syntax, Given) \
    X(SQLUpdateParseTokenExpected4, 30494, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Syntax, Given) \
    X(SQLUpdateParseTokenExpected5, 30495, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Syntax, Given) \
    X(ParseForRowSubqueryExpressionUnexpectedEndSQL, 30497, "Unexpected end of SQL command found at line %d, column %d", "TDIZExpression::ParseForRowSubqueryExpression", Syntax, Given) \
    X(DDLDropIndexParseTableNameExpected, 30498, "Table name expected, but '%s' found at line %d, column %d", "TDIZDDLDropIndex::Parse", Syntax, Given) \
    X(ValidateAdvFieldDefsMissingFieldName, 30499, "Missing field name. FieldNo=%d, table '%s'", "TDIZTable::ValidateAdvFieldDefs", Internal, Given) \
    X(ParseRound, 30502, "", "ParseRound", Internal, Given) \
    X(ParseRoundRaiseArgumentExpected, 30503, "", "ParseRound (message: RaiseArgumentExpected)", Syntax, Given) \
    X(ParseRoundRaiseArgumentExpected2, 30504, "", "ParseRound (message: RaiseArgumentExpected)", Syntax, Given) \
    X(RoundingModeOfWordArgumentExpectedFunction, 30505, "Argument expected for function '%s' at line %d, column %d", "ParseRound and RoundingModeOfWord", Syntax, Given) \
    X(ParseRound2, 30506, "", "ParseRound", Internal, Given) \
    X(NameTooLong, 30900, "", "metadata.h", Internal, Own) \
    X(NoRecordFieldRoutines, 30901, "", "RaiseFieldNo", Internal, Own) \
    X(NilSavedPosition, 30902, "", "RaiseFieldNo", Internal, Own) \
    X(InvalidDefinitionValue, 30903, "", "metadata.h", Internal, Own) \
    X(RaiseNotSupportedOperationNotSupported, 30910, "Operation '%s' is not supported yet", "RaiseNotSupported and 6 more", Unsupported, Own) \
    X(ParseSubquerySubqueriesNotSupported, 30911, "Subqueries are not supported yet at line %d, column %d", "TDIZExpression::ParseSubquery", Unsupported, Own) \
    X(ParseNextCommandStatementNotSupported, 30912, "Statement '%s' is not supported yet at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Unsupported, Own) \
    X(RecoverHotJournalJournalDamaged, 30913, "The journal file '%s' of database file '%s' is damaged (%s); it is kept as it is and nothing was written to the database. The database needs a repair.", "TDIZDiskPageManager::RecoverHotJournal, TDIZDiskPageManager::RollbackChange and TDIZDiskPageManager::OpenDatabase", Damaged, Own) \
    X(RebuildDatabaseFileCannotSyncFile, 30914, "Cannot flush the rebuilt database file '%s' to the disk: %s", "TDIZDatabase::RebuildDatabaseFile", File, Own) \
    X(ReadBlobToCacheBlobNotFound, 30915, "BLOB value not found: page %d holds no item %d", "TDIZDiskBlobManager::ReadBlobToCache", Damaged, Own) \
    X(ReadBlobInvalidBlobEntry, 30916, "Invalid BLOB entry on page %d, item %d: NumBlocks = %d, StoredSize = %d, UncompressedSize = %d", "TDIZSmallBlobPage::ReadBlob and TDIZDiskBlobManager::ReadLargeBlob", Damaged, Own) \
    X(EnterNestingNestedTooDeeply, 30920, "SQL text nested too deeply (more than %d levels) at line %d, column %d", "TDIZLexer::EnterNesting", Syntax, Own) \
    X(OpenDatabasePagesBeyondFile, 30930, "Database file '%s' is damaged: its header counts %d pages of %d bytes, but the file holds only %d. Nothing was read or written.", "TDIZDiskPageManager::OpenDatabase", Damaged, Own) \
    X(OpenDatabaseFileNoPageInUse, 30931, "Database file '%s' is damaged: its header gives page %d as the last page in use, below the system directory on page %d. Nothing was read or written.", "TDIZDiskDatabaseData::OpenDatabaseFile", Damaged, Own) \
    X(GetUsedPagesEndKLocked, 30932, "Database is locked", "TDIZDiskPageManager::GetUsedPagesEnd", Locked, Own) \
    X(RowStoreCannotWriteRows, 30940, "Cannot write rows to a temporary file: %d of %d bytes written at position %d", "TDIZRowStore::MoveBlockToFile", Stream, Own) \
    X(RowStoreCannotReadRows, 30941, "Cannot read rows from a temporary file: %d of %d bytes read at position %d", "TDIZRowStore::ReadBytes", Stream, Own) \
    X(RowStoreInvalidRow, 30942, "Invalid row in a temporary row store: %d values at position %d, %d expected", "TDIZRowStore cursor", Internal, Own) \
    X(AppendFilledRecordNotTemporary, 30943, "Records can be appended directly only to a temporary table without BLOB fields: '%s'", "TDIZLocalCursor::AppendFilledRecord", Internal, Own) \
    X(AppendFilledRecordFailed, 30944, "Cannot append a record to the temporary table '%s'", "TDIZLocalCursor::AppendFilledRecord", Internal, Own)
// clang-format on

// clang-format off
// The kinds of error and the one-line meaning of each.
#define DIZ_ENGINE_ERROR_KINDS(K) \
    K(Syntax, "The SQL or expression text is not well formed where the message says; nothing was run.") \
    K(Input, "A statement, argument or value asks for what cannot be done with it.") \
    K(Missing, "A named table, field, index, parameter or record does not exist.") \
    K(State, "The object is not in the state the operation needs.") \
    K(Locked, "Another user, session or dataset holds what the operation needs; it may succeed later.") \
    K(Rule, "A value breaks a rule of the table; nothing was written.") \
    K(Password, "The password is missing or wrong.") \
    K(Damaged, "A page, index or header of the database file is not as it was written; the file needs a repair.") \
    K(File, "The operating system refused a file operation; its error stands in the message.") \
    K(Stream, "Reading or writing a stream or a stored definition failed or ran past its end.") \
    K(Unsupported, "The engine does not support the operation or type.") \
    K(Internal, "An object, buffer or number the code relies on is missing or out of range: a program fault.")
// clang-format on

namespace engine {

namespace ec {
// Keeps only the name and the number of a list line and drops the other four arguments, so a raise
// site that uses a constant pulls in no message text. The first line of the list becomes "inline
// constexpr int32_t ParseColumnConstraintNullExpected = 2011;". inline makes the constant one and
// the same entity in all the sources that include this header, and constexpr lets it serve as a
// case label or template argument. The semicolon belongs to the macro because the list puts
// nothing between its entries.
#define DIZ_DEFINE_ERROR_CODE(name, code, message, raisedBy, kind, origin) inline constexpr int32_t name = code;
// Two lines with the same name fail to compile here as a redefinition. Two names with the same
// number do not: that is caught by the order check in error_codes.cpp. Names that differ only by a
// digit at the end keep similar sites apart, as CheckCodesCode to CheckCodesCode18 do for 10221 to
// 10238. Each line of the list but the last ends in a backslash, so appending a code after the
// last line means adding a comma-free backslash to the old last line first.
DIZ_ENGINE_ERROR_CODES(DIZ_DEFINE_ERROR_CODE)
#undef DIZ_DEFINE_ERROR_CODE
}  // namespace ec

// The origin cannot be read off the number alone. The 309xx block holds only Own codes, but Own
// codes also stand among the Given ones, for example 10084, 10152 and 20302, so code that needs to
// know must look at the entry's Origin.
enum class TDIZErrorCodeOrigin : uint8_t { Given, Own };

// Enumerators take their values from their place in the list, Syntax being 0 and Internal 11.
// Inserting or moving a kind renumbers those after it, so the bare number is no stable thing to
// store; the error code is. One byte is enough for the twelve kinds.
enum class TDIZErrorKind : uint8_t {
// Uses the kind's name and drops its meaning, which error_codes.cpp picks up from the same list.
// The comma after the last enumerator is allowed.
#define DIZ_DEFINE_ERROR_KIND(kind, meaning) kind,
    // A line added to the kinds list yields the enumerator here and its case in ErrorKindMeaning
    // together. A misspelt kind in the error code list is not noticed in this header, since the
    // constants ignore that argument; it stops the build in error_codes.cpp, where the table names
    // TDIZErrorKind::kind.
    DIZ_ENGINE_ERROR_KINDS(DIZ_DEFINE_ERROR_KIND)
#undef DIZ_DEFINE_ERROR_KIND
};

// One line of the error list as data. It is filled by position in error_codes.cpp, so reordering,
// adding or removing a member means changing the table macro there too. It must stay an aggregate
// of types usable in constant expressions, because the whole table is constexpr. For 10027 the
// members are 10027, "LocalCursorDeleteTableTableNotFound", "Table not found, table name = %s",
// "TDIZLocalCursor::DeleteTable", Missing and Given.
struct TDIZErrorCodeInfo {
    // The key of the table: unique, strictly rising from entry to entry, and the only member
    // FindErrorCode searches by. The numbers have gaps, 2156 being followed by 10000, so a code is
    // never an index into the table.
    int32_t Code;
    // The identifier of the constant in namespace ec, without the "ec::" prefix. It is made from
    // the list line itself, so it matches the constant letter for letter and can be searched for
    // in the sources.
    std::string_view Name;
    // Not a key: many entries share one text, "Nil pointer occured" above all, and only the code
    // tells them apart. Where it is a pattern, the number and types of its arguments differ by
    // entry, so it must not be formatted without knowing the code: 10011 takes one integer, 10027
    // one string, 10005 two integers. It may be empty, and a reader that shows it has to allow for
    // that.
    std::string_view Message;
    // Text for people, not a symbol to parse. Besides one function it may hold two joined by
    // "and", a shortened list such as "TDIZVolatileTableData::AddIndex and 4 more", a file name
    // such as "metadata.h", or a note in brackets naming the helper that writes the message.
    std::string_view RaisedBy;
    // Belongs to the code, not to the function or the text. TDIZDataSet::InternalPost raises 10029
    // as State and 10048 as Internal, and "Nil pointer occured" is Internal for 10048 but Stream
    // for 10399. Pass it to ErrorKindMeaning for the sentence to show.
    TDIZErrorKind Kind;
    // Tells whether callers and peers may know the code from the published list. It stands last,
    // as in the list lines; being a scoped enum of its own, it cannot be swapped with Kind without
    // a compile error.
    TDIZErrorCodeOrigin Origin;
};

// The whole table in code order.
std::span<const TDIZErrorCodeInfo> ErrorCodeTable();
// The entry of a code; null for a code the table does not hold.
const TDIZErrorCodeInfo* FindErrorCode(int32_t code);
// The one-line meaning of a kind (English).
std::string_view ErrorKindMeaning(TDIZErrorKind kind);

}  // namespace engine
