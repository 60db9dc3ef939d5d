// The engine's native error codes, one line each in code order:
//
//   X(name, code, message, raised by, origin)
//
// name     the constant a raise site writes (ec::name, an int32_t);
// code     the native error code EDIZException carries and its message ends
//          with (" - Native error: " and the code);
// message  the text (or format pattern) the site raises with, byte for byte
//          as users and peers see it, typos included; "" where the site
//          passes its text through a helper, named under "raised by";
// raised   the function (or functions) that raise it; the name says what
//  by      failed there;
// origin   Given: a code of the engine's published error list, which
//          callers and peers may test for; Own: a code of our own, for a
//          failure the published list has none for.
//
// Taking a new code: a failure the published list gives keeps its code.
// For a failure of our own take the next free number of the 309xx block
// (which holds only our own codes), add its line here in code order,
// marked Own, and write ec::<name> at the raise site; never reuse or
// renumber a code, since stored logs and callers compare them.  Codes are
// those of their raise site: two sites that fail alike still carry two
// codes.  The names were made from the raising function and the message;
// a better name is welcome, the code stays.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// clang-format off
#define DIZ_ENGINE_ERROR_CODES(X) \
    X(ReadFieldFromRecordBufferInvalidFieldNumber, 10000, "Invalid field number - FieldNo = %d, FieldCount = %d", "ReadFieldFromRecordBuffer and TDIZVolatileTableData::BlobFieldDef", Given) \
    X(ReadFieldFromRecordBufferErrorGettingField, 10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d", "ReadFieldFromRecordBuffer", Given) \
    X(ReadFieldFromRecordBufferNilPointer, 10003, "Nil pointer occured", "ReadFieldFromRecordBuffer and WriteFieldToRecordBuffer", Given) \
    X(WriteFieldToRecordBufferInvalidFieldNumber, 10004, "Invalid field number - FieldNo = %d, FieldCount = %d", "WriteFieldToRecordBuffer", Given) \
    X(GetFieldDataInvalidFieldNumber, 10005, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZCursor::GetFieldData", Given) \
    X(SetFieldDataInvalidFieldNumber, 10006, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZCursor::SetFieldData", Given) \
    X(SetFieldDataDatasetNotEdit, 10007, "Dataset not in edit or insert mode", "TDIZDataSet::SetFieldData", Given) \
    X(AddIndexNilPointer, 10009, "Nil pointer occured", "TDIZVolatileTableData::AddIndex and 4 more", Given) \
    X(VolatileTableDataInsertRecordNilPointer, 10010, "Nil pointer occured", "TDIZVolatileTableData::InsertRecord", Given) \
    X(MemoryRecordManagerInvalidRecordSize, 10011, "Invalid record size = %d", "TDIZMemoryRecordManager", Given) \
    X(VolatileTableDataDeleteRecordNilPointer, 10013, "Nil pointer occured", "TDIZVolatileTableData::DeleteRecord", Given) \
    X(VolatileTableDataUpdateRecordNilPointer, 10014, "Nil pointer occured", "TDIZVolatileTableData::UpdateRecord", Given) \
    X(IsRecordVisibleNilPointer, 10016, "Nil pointer occured", "TDIZTableData::IsRecordVisible and TDIZTableData::GetRecordBuffer", Given) \
    X(VolatileTableDataUpdateRecordNilPointer2, 10017, "Nil pointer occured", "TDIZVolatileTableData::UpdateRecord", Given) \
    X(VolatileTableDataInsertRecordNilPointer2, 10018, "Nil pointer occured", "TDIZVolatileTableData::InsertRecord", Given) \
    X(GetRecordBufferErrorRetrievingRecord, 10019, "Error retrieving record", "TDIZMemoryRecordManager::GetRecordBuffer", Given) \
    X(MemoryTableDataCode, 10025, "", "TDIZMemoryTableData", Given) \
    X(GetRecordCannotRetrieveRecord, 10026, "Cannot retrieve record", "TDIZDataSet::GetRecord", Given) \
    X(LocalCursorDeleteTableTableNotFound, 10027, "Table not found, table name = %s", "TDIZLocalCursor::DeleteTable", Given) \
    X(OpenTableTableNotFound, 10028, "Table not found, table name = %s", "TDIZLocalCursor::RebuildIndexes and 2 more", Given) \
    X(InternalPostDatasetNotOpened, 10029, "Dataset is not opened", "TDIZDataSet::InternalPost", Given) \
    X(InternalPostDatasetNotInsert, 10030, "Dataset is not in insert or edit mode", "TDIZDataSet::InternalPost", Given) \
    X(InternalPostDatasetReadOnly, 10032, "Dataset is in read only mode", "TDIZDataSet::InternalPost", Given) \
    X(MemoryTableDataGetRecNoNilPointer, 10033, "Nil pointer occured", "TDIZMemoryTableData::GetRecNo", Given) \
    X(DataSetGetBookmarkDataNilPointer, 10034, "Nil pointer occured", "TDIZDataSet::GetBookmarkData", Given) \
    X(DataSetGetBookmarkDataNilPointer2, 10035, "Nil pointer occured", "TDIZDataSet::GetBookmarkData", Given) \
    X(DataSetGetBookmarkDataNilPointer3, 10036, "Nil pointer occured", "TDIZDataSet::GetBookmarkData", Given) \
    X(DataSetInternalGotoBookmarkNilPointer, 10037, "Nil pointer occured", "TDIZDataSet::InternalGotoBookmark", Given) \
    X(DataSetInternalGotoBookmarkNilPointer2, 10038, "Nil pointer occured", "TDIZDataSet::InternalGotoBookmark", Given) \
    X(DataSetClearCalcFieldsNilPointer, 10039, "Nil pointer occured", "TDIZDataSet::ClearCalcFields", Given) \
    X(DataSetClearCalcFieldsNilPointer2, 10040, "Nil pointer occured", "TDIZDataSet::ClearCalcFields", Given) \
    X(GetRecordNilPointer, 10041, "Nil pointer occured", "TDIZDataSet::GetRecord", Given) \
    X(SetRecNoImplNilPointer, 10042, "Nil pointer occured", "TDIZDataSet::SetRecNoImpl", Given) \
    X(DataSetGetRecNoNilPointer, 10043, "Nil pointer occured", "TDIZDataSet::GetRecNo", Given) \
    X(InternalFirstNilPointer, 10044, "Nil pointer occured", "TDIZDataSet::InternalFirst", Given) \
    X(InternalLastNilPointer, 10045, "Nil pointer occured", "TDIZDataSet::InternalLast", Given) \
    X(DataSetInternalSetToRecordNilPointer, 10046, "Nil pointer occured", "TDIZDataSet::InternalSetToRecord", Given) \
    X(DataSetInternalSetToRecordNilPointer2, 10047, "Nil pointer occured", "TDIZDataSet::InternalSetToRecord", Given) \
    X(InternalPostNilPointer, 10048, "Nil pointer occured", "TDIZDataSet::InternalPost", Given) \
    X(GetFieldDataNilPointer, 10050, "Nil pointer occured", "TDIZDataSet::GetFieldData", Given) \
    X(SetFieldDataNilPointer, 10051, "Nil pointer occured", "TDIZDataSet::SetFieldData", Given) \
    X(AllocRecordBufferNilPointer, 10052, "Nil pointer occured", "TDIZDataSet::AllocRecordBuffer", Given) \
    X(FreeRecordBufferNilPointer, 10053, "Nil pointer occured", "TDIZDataSet::FreeRecordBuffer", Given) \
    X(InternalInitRecordNilPointer, 10054, "Nil pointer occured", "TDIZDataSet::InternalInitRecord", Given) \
    X(GetRecordSizeNilPointer, 10055, "Nil pointer occured", "TDIZDataSet::GetRecordSize", Given) \
    X(GetRecordCountNilPointer, 10056, "Nil pointer occured", "TDIZDataSet::GetRecordCount", Given) \
    X(SetBookmarkFlagNilPointer, 10057, "Nil pointer occured", "TDIZDataSet::SetBookmarkFlag", Given) \
    X(DataSetSetBookmarkDataNilPointer, 10058, "Nil pointer occured", "TDIZDataSet::SetBookmarkData", Given) \
    X(DataSetGetBookmarkFlagNilPointer, 10059, "Nil pointer occured", "TDIZDataSet::GetBookmarkFlag", Given) \
    X(DataSetGetBookmarkFlagNilPointer2, 10060, "Nil pointer occured", "TDIZDataSet::GetBookmarkFlag", Given) \
    X(DataSetSetBookmarkDataNilPointer2, 10061, "Nil pointer occured", "TDIZDataSet::SetBookmarkData", Given) \
    X(CompareBookmarksNilPointer, 10063, "Nil pointer occured", "TDIZDataSet::CompareBookmarks", Given) \
    X(DataSetInternalEditNilPointer, 10065, "Nil pointer occured", "TDIZDataSet::InternalEdit", Given) \
    X(InternalCancelNilPointer, 10066, "Nil pointer occured", "TDIZDataSet::InternalCancel", Given) \
    X(DataSetInternalEditNilPointer2, 10067, "Nil pointer occured", "TDIZDataSet::InternalEdit", Given) \
    X(InternalDeleteDatasetNotOpened, 10068, "Dataset is not opened", "TDIZDataSet::InternalDelete", Given) \
    X(InternalDeleteDatasetReadOnly, 10069, "Dataset is in read only mode", "TDIZDataSet::InternalDelete", Given) \
    X(DataSetInternalDeleteNilPointer, 10070, "Nil pointer occured", "TDIZDataSet::InternalDelete", Given) \
    X(DataSetInternalDeleteNilPointer2, 10071, "Nil pointer occured", "TDIZDataSet::InternalDelete", Given) \
    X(LocalCursorEmptyTableTableNotFound, 10073, "Table not found, table name = %s", "TDIZLocalCursor::EmptyTable", Given) \
    X(MemoryTableDataSetRecNoNilPointer, 10074, "Nil pointer occured", "TDIZMemoryTableData::SetRecNo", Given) \
    X(InternalAddRecordDatasetNotOpened, 10075, "Dataset is not opened", "TDIZDataSet::InternalAddRecord", Given) \
    X(InternalAddRecordDatasetNotInsert, 10076, "Dataset is not in insert or edit mode", "TDIZDataSet::InternalAddRecord", Given) \
    X(InternalAddRecordDatasetReadOnly, 10077, "Dataset is in read only mode", "TDIZDataSet::InternalAddRecord", Given) \
    X(InternalAddRecordNilPointer, 10078, "Nil pointer occured", "TDIZDataSet::InternalAddRecord", Given) \
    X(CompressedBLOBStreamKSeek, 10079, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream", Given) \
    X(CompressedBLOBStreamLoadHeadersKSeek, 10080, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::LoadHeaders", Given) \
    X(CompressedBLOBStreamStreamSize, 10081, "Stream size = %d too small. Should be at least = %d", "TDIZCompressedBLOBStream", Given) \
    X(LoadHeadersStreamSize, 10082, "Stream size = %d too small. Should be at least = %d", "TDIZCompressedBLOBStream::LoadHeaders", Given) \
    X(CompressedBLOBStreamLoadHeadersKSeek2, 10083, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::LoadHeaders", Given) \
    X(CompressedBLOBStreamInvalidBlobDescriptor, 10084, "Invalid BLOB descriptor. CompAlg = %d, CompMode = %d, StartPosition = %d", "TDIZCompressedBLOBStream", Own) \
    X(CompressBlockCompressBufferFailed, 10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d", "TDIZCompressedBLOBStream::CompressBlock", Given) \
    X(ReadBlockKSeek, 10086, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::ReadBlock and TDIZCompressedBLOBStream::DecodeBlock", Given) \
    X(CompressedBLOBStreamReadBlockDecompressBufferFailed, 10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d", "TDIZCompressedBLOBStream::ReadBlock", Given) \
    X(CompressedBLOBStreamReadBlockDecompressBufferFailed2, 10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d", "TDIZCompressedBLOBStream::ReadBlock", Given) \
    X(CompressedBLOBStreamReadBlockDecompressBufferFailed3, 10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", "TDIZCompressedBLOBStream::ReadBlock", Given) \
    X(ReadCannotReadFrom, 10090, "Cannot read from stream. ReadSize = %d", "TDIZCompressedBLOBStream::Read", Given) \
    X(CompressedBLOBStreamWriteKSeek, 10091, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::Write", Given) \
    X(WriteInvalidStreamSize, 10092, "Invalid stream size = %d. Should be = %d", "TDIZCompressedBLOBStream::Write", Given) \
    X(TruncateInvalidStreamSize, 10093, "Invalid stream size = %d. Should be = %d", "TDIZCompressedBLOBStream::Truncate", Given) \
    X(TruncateKSeek, 10094, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::Truncate", Given) \
    X(CompressedBLOBStreamTruncateErrorWritingStream, 10095, "Error writing to stream", "TDIZCompressedBLOBStream::Truncate", Given) \
    X(CompressedBLOBStreamTruncateErrorWritingStream2, 10096, "Error writing to stream", "TDIZCompressedBLOBStream::Truncate", Given) \
    X(ExtendKWrite, 10097, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZCompressedBLOBStream::Extend", Given) \
    X(ExtendInvalidExtensionSize, 10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d", "TDIZCompressedBLOBStream::Extend and TDIZCompressedBLOBStream::SetSize", Given) \
    X(WriteBlockKSeek, 10099, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::WriteBlock", Given) \
    X(CompressedBLOBStreamWriteBlockKWrite, 10100, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZCompressedBLOBStream::WriteBlock", Given) \
    X(CompressedBLOBStreamWriteBlockKWrite2, 10101, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZCompressedBLOBStream::WriteBlock", Given) \
    X(CompressedBLOBStreamWriteKSeek2, 10102, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream::Write", Given) \
    X(CompressedBLOBStreamKSeek2, 10103, "Cannot set stream position to %d. Position = %d, Size = %d", "TDIZCompressedBLOBStream", Given) \
    X(FileStreamCannotCreateFile, 10104, "Cannot create file. FileName = %s", "TDIZFileStream and 3 more", Given) \
    X(FileStreamCannotOpenFile, 10105, "Cannot open file. FileName = %s, Mode = %d", "TDIZFileStream", Given) \
    X(BLOBStreamDatasetReadOnly, 10106, "Dataset is in read only mode", "TDIZBLOBStream", Given) \
    X(CreateBlobStreamDatasetReadOnly, 10107, "Dataset is in read only mode", "TDIZDataSet::CreateBlobStream", Given) \
    X(CreateCursorBlobStreamNilPointer, 10108, "Nil pointer occured", "TDIZDataSet::CreateCursorBlobStream and TDIZDataSet::CloseBlob", Given) \
    X(CheckedBlobFieldInvalidFieldNumber, 10110, "Invalid field number - FieldNo = %d, FieldCount = %d", "CheckedBlobField and TDIZLocalCursor::CreateBlobStreamForField", Given) \
    X(CreateCursorBlobStreamDatasetNotEdit, 10111, "Dataset not in edit or insert mode", "TDIZDataSet::CreateCursorBlobStream and CheckedBlobField", Given) \
    X(MemoryTableDataOpenBlobNilPointer, 10112, "Nil pointer occured", "TDIZMemoryTableData::OpenBlob", Given) \
    X(LocalBLOBStreamNilPointer, 10113, "Nil pointer occured", "TDIZLocalBLOBStream", Given) \
    X(CreateBlobStreamForFieldWriteI, 10114, "Nil pointer occured", "TDIZLocalCursor::CreateBlobStreamForField", Given) \
    X(CreateBlobStreamForFieldBlobFieldAlready, 10115, "BLOB field already opened. FieldNo = %d, FieldName = %s", "TDIZLocalBLOBStream::Write and TDIZLocalCursor::CreateBlobStreamForField", Given) \
    X(SetSizeCannotWriteRead, 10116, "Cannot write to read only stream", "TDIZLocalBLOBStream::SetSize", Given) \
    X(WriteBLOBFieldToRecordBufferCannotReadFrom, 10117, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d", "TDIZMemoryTableData::WriteBLOBFieldToRecordBuffer", Given) \
    X(InternalCloseBLOBInvalidFieldNumber, 10118, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZLocalCursor::InternalCloseBLOB and TDIZMemoryTableData::ClearBLOBFieldInRecordBuffer", Given) \
    X(CloseBlobStreamNilPointer, 10119, "Nil pointer occured", "TDIZLocalCursor::CloseBlobStream", Given) \
    X(CloseBlobStreamWriteIndex, 10120, "Nil pointer occured", "TDIZLocalCursor::CloseBlobStream and TDIZLocalCursor::InternalCloseBLOB", Given) \
    X(ClearBLOBStreamsWriteI, 10121, "Nil pointer occured", "TDIZLocalCursor::ClearBLOBStreams", Given) \
    X(TemporaryRecordManagerInvalidRecordSize, 10124, "Invalid record size = %d", "TDIZTemporaryRecordManager", Given) \
    X(SetSizeErrorWritingStream, 10125, "Error writing to stream", "TDIZEncryptedTemporaryStream::SetSize and 3 more", Given) \
    X(ReadRecordNumberErrorRetrievingRecord, 10127, "Error retrieving record", "TDIZTemporaryRecordManager::ReadRecordNumber", Given) \
    X(ReadRecordNumberCannotReadFrom, 10130, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d", "TDIZTemporaryRecordManager::ReadRecordNumber", Given) \
    X(GetMemoryRecordSizeErrorCreatingTable, 10131, "Error creating table - no fields were specified", "TDIZTableData::GetMemoryRecordSize", Given) \
    X(TemporaryTableDataCode, 10132, "", "TDIZTemporaryTableData", Given) \
    X(TemporaryTableDataSetRecNoNilPointer, 10136, "Nil pointer occured", "TDIZTemporaryTableData::SetRecNo", Given) \
    X(TemporaryTableDataGetRecNoNilPointer, 10137, "Nil pointer occured", "TDIZTemporaryTableData::GetRecNo", Given) \
    X(TemporaryTableDataOpenBlobNilPointer, 10140, "Nil pointer occured", "TDIZTemporaryTableData::OpenBlob", Given) \
    X(TemporaryTableDataOpenBlobNilPointer2, 10141, "Nil pointer occured", "TDIZTemporaryTableData::OpenBlob", Given) \
    X(OpenBlobCannotReadFrom, 10142, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d", "TDIZTemporaryTableData::OpenBlob", Given) \
    X(TemporaryTableDataGetDirectBlobDataNilPointer, 10144, "Nil pointer occured", "TDIZTemporaryTableData::GetDirectBlobData", Given) \
    X(TemporaryTableDataWriteBLOBFieldToRecordBufferCannotWriteStream, 10145, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZTemporaryTableData::WriteBLOBFieldToRecordBuffer", Given) \
    X(SaveToStreamKRead, 10146, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d", "TDIZStream::SaveToStream", Given) \
    X(SaveToStreamKWrite, 10147, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZStream::SaveToStream", Given) \
    X(LoadFromStreamWithPositionKRead, 10148, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d", "TDIZStream::LoadFromStreamWithPosition", Given) \
    X(LoadFromStreamWithPositionKWrite, 10149, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZStream::LoadFromStreamWithPosition", Given) \
    X(DiskTableDataRenameTableCannotRenameTable, 10150, "Cannot rename table '%s'. Table is open by another dataset", "TDIZDiskTableData::RenameTable and TDIZVolatileTableData::RenameTable", Given) \
    X(LocalCursorRenameTableTableNotFound, 10151, "Table not found, table name = %s", "TDIZLocalCursor::RenameTable", Given) \
    X(LoadHeadersInvalidCompressedBlock, 10152, "Invalid compressed block header %d. CompressedSize = %d, UncompressedSize = " "%d, OffsetToNextHeader = %d, BlockSize = %d", "TDIZCompressedBLOBStream::LoadHeaders", Own) \
    X(WriteCannotWriteInside, 10153, "Cannot write inside a compressed BLOB. Position = %d, Size = %d", "TDIZCompressedBLOBStream::Write", Own) \
    X(SaveToStreamWriteCount, 10158, "", "TDIZMetaObjectDefs::SaveToStream and TDIZConstraintDefs::SaveToStream (message: WriteStreamValue)", Given) \
    X(ReadCountReadStream, 10159, "", "TDIZMetaObjectDefs::ReadCount (message: ReadItemCount)", Given) \
    X(MetaObjectDefSaveToStreamWriteName, 10164, "", "TDIZMetaObjectDef::SaveToStream (message: WriteShortName)", Given) \
    X(MetaObjectDefSaveToStreamWriteName2, 10165, "", "TDIZMetaObjectDef::SaveToStream (message: WriteShortName)", Given) \
    X(MetaObjectDefLoadFromStreamReadName, 10166, "", "TDIZMetaObjectDef::LoadFromStream (message: ReadShortName)", Given) \
    X(MetaObjectDefLoadFromStreamReadName2, 10167, "", "TDIZMetaObjectDef::LoadFromStream (message: ReadShortName)", Given) \
    X(SaveToStreamWriteObjectID, 10168, "", "TDIZMetaObjectDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(LoadFromStreamReadObjectID, 10169, "", "TDIZMetaObjectDef::LoadFromStream (message: ReadStreamValue)", Given) \
    X(SaveToStreamWriteBaseFieldType, 10170, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteAdvancedFieldType, 10171, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteFieldSize, 10172, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteBLOBCompressionAlgorithm, 10175, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteBLOBCompressionMode, 10176, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteBLOBBlockSize, 10177, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteDataType, 10179, "", "TDIZVariant::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteIsNull, 10180, "", "TDIZVariant::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteDataSize, 10181, "", "TDIZVariant::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWritePData, 10182, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZVariant::SaveToStream", Given) \
    X(LoadFromStreamInvalidDataType, 10183, "Invalid data type %d in stream", "TDIZVariant::LoadFromStream", Given) \
    X(LoadFromStreamReadNullFlag, 10184, "", "TDIZVariant::LoadFromStream (message: ReadStreamValue)", Given) \
    X(LoadFromStreamReadSize, 10185, "", "TDIZVariant::LoadFromStream (message: ReadStreamValue)", Given) \
    X(LoadFromStreamInvalidDataSize, 10186, "Invalid data size = %d, bytes left in stream = %d", "TDIZVariant::LoadFromStream", Given) \
    X(LoadFromStreamReadBaseFieldType, 10187, "", "TDIZFieldDef::LoadFromStream (message: ReadEnum)", Given) \
    X(LoadFromStreamReadStream, 10188, "", "TDIZFieldDef::LoadFromStream (message: ReadEnum)", Given) \
    X(LoadFromStreamReadFieldSize, 10189, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Given) \
    X(LoadFromStreamReadBLOBCompressionAlgorithm, 10192, "", "TDIZFieldDef::LoadFromStream (message: ReadEnum)", Given) \
    X(LoadFromStreamReadBLOBCompressionMode, 10193, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Given) \
    X(LoadFromStreamReadBLOBBlockSize, 10194, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Given) \
    X(SaveToStreamWriteDef, 10219, "", "TDIZConstraintDefs::SaveToStream (message: WriteStreamValue)", Given) \
    X(LoadFromStreamReadTag, 10220, "", "TDIZConstraintDefs::LoadFromStream (message: ReadStreamValue)", Given) \
    X(CheckCodesCode, 10221, "", "CheckCodes", Given) \
    X(CheckCodesCode2, 10222, "", "CheckCodes", Given) \
    X(CheckCodesCode3, 10223, "", "CheckCodes", Given) \
    X(CheckCodesCode4, 10224, "", "CheckCodes", Given) \
    X(CheckCodesCode5, 10225, "", "CheckCodes", Given) \
    X(CheckCodesCode6, 10226, "", "CheckCodes", Given) \
    X(CheckCodesCode7, 10227, "", "CheckCodes", Given) \
    X(CheckCodesCode8, 10228, "", "CheckCodes", Given) \
    X(CheckCodesCode9, 10229, "", "CheckCodes", Given) \
    X(CheckCodesCode10, 10230, "", "CheckCodes", Given) \
    X(CheckCodesCode11, 10231, "", "CheckCodes", Given) \
    X(CheckCodesCode12, 10232, "", "CheckCodes", Given) \
    X(CheckCodesCode13, 10233, "", "CheckCodes", Given) \
    X(CheckCodesCode14, 10234, "", "CheckCodes", Given) \
    X(CheckCodesCode15, 10235, "", "CheckCodes", Given) \
    X(CheckCodesCode16, 10236, "", "CheckCodes", Given) \
    X(CheckCodesCode17, 10237, "", "CheckCodes", Given) \
    X(CheckCodesCode18, 10238, "", "CheckCodes", Given) \
    X(NotNullCodesCode, 10240, "", "NotNullCodes", Given) \
    X(NotNullCodesCode2, 10241, "", "NotNullCodes", Given) \
    X(NotNullCodesCode3, 10242, "", "NotNullCodes", Given) \
    X(NotNullCodesCode4, 10243, "", "NotNullCodes", Given) \
    X(NotNullCodesCode5, 10244, "", "NotNullCodes", Given) \
    X(NotNullCodesCode6, 10245, "", "NotNullCodes", Given) \
    X(NotNullCodesCode7, 10246, "", "NotNullCodes", Given) \
    X(NotNullCodesCode8, 10247, "", "NotNullCodes", Given) \
    X(NotNullCodesCode9, 10248, "", "NotNullCodes", Given) \
    X(NotNullCodesCode10, 10249, "", "NotNullCodes", Given) \
    X(NotNullCodesCode11, 10250, "", "NotNullCodes", Given) \
    X(NotNullCodesCode12, 10251, "", "NotNullCodes", Given) \
    X(NotNullCodesCode13, 10252, "", "NotNullCodes", Given) \
    X(NotNullCodesCode14, 10253, "", "NotNullCodes", Given) \
    X(NotNullCodesCode15, 10254, "", "NotNullCodes", Given) \
    X(NotNullCodesCode16, 10255, "", "NotNullCodes", Given) \
    X(NotNullCodesCode17, 10256, "", "NotNullCodes", Given) \
    X(NotNullCodesCode18, 10257, "", "NotNullCodes", Given) \
    X(ImportTableNilPointer, 10259, "Nil pointer occured", "TDIZTable::ImportTable", Given) \
    X(LockTableDataNilPointer, 10260, "Nil pointer occured", "TDIZLocalCursor::LockTableData", Given) \
    X(UnlockTableDataNilPointer, 10261, "Nil pointer occured", "TDIZLocalCursor::UnlockTableData", Given) \
    X(ExportTableNilPointer, 10262, "Nil pointer occured", "TDIZTable::ExportTable", Given) \
    X(SetFilterDataNilPointer, 10266, "Nil pointer occured", "TDIZDataSet::SetFilterData", Given) \
    X(SetFilteredNilPointer, 10267, "Nil pointer occured", "TDIZDataSet::SetFiltered", Given) \
    X(FindRecordNilPointer, 10268, "Nil pointer occured", "TDIZDataSet::FindRecord", Given) \
    X(ActivateFiltersNilPointer, 10269, "Nil pointer occured", "TDIZDataSet::ActivateFilters", Given) \
    X(DeactivateFiltersNilPointer, 10270, "Nil pointer occured", "TDIZDataSet::DeactivateFilters", Given) \
    X(LocateRecordCannotPerformLocate, 10271, "Cannot perform LOCATE on a closed dataset", "TDIZDataSet::LocateRecord", Given) \
    X(LocateNilPointer, 10272, "Nil pointer occured", "TDIZTableData::Locate and TDIZTableData::FindKey", Given) \
    X(SetOnFilterRecordNilPointer, 10275, "Nil pointer occured", "TDIZDataSet::SetOnFilterRecord", Given) \
    X(IndexDefsFindIndexError, 10276, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZIndexDefs::FindIndex", Given) \
    X(IndexDefsFindIndexError2, 10277, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZIndexDefs::FindIndex", Given) \
    X(IndexDefAssignByNamesError, 10278, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZIndexDef::AssignByNames", Given) \
    X(IndexDefAssignByNamesError2, 10279, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZIndexDef::AssignByNames", Given) \
    X(DataSetInitKeyBufferNilPointer, 10280, "Nil pointer occured", "TDIZDataSet::InitKeyBuffer", Given) \
    X(DataSetInitKeyBufferNilPointer2, 10281, "Nil pointer occured", "TDIZDataSet::InitKeyBuffer", Given) \
    X(KeyExclusiveNilPointer, 10282, "Nil pointer occured", "TDIZTable::KeyExclusive", Given) \
    X(SetKeyExclusiveNilPointer, 10283, "Nil pointer occured", "TDIZTable::SetKeyExclusive", Given) \
    X(KeyFieldCountNilPointer, 10284, "Nil pointer occured", "TDIZTable::KeyFieldCount", Given) \
    X(SetKeyFieldCountNilPointer, 10285, "Nil pointer occured", "TDIZTable::SetKeyFieldCount", Given) \
    X(SetKeyBufferNilPointer, 10286, "Nil pointer occured", "TDIZTable::SetKeyBuffer", Given) \
    X(ResetCursorRangeNilPointer, 10287, "Nil pointer occured", "TDIZDataSet::ResetCursorRange", Given) \
    X(PostKeyBufferNilPointer, 10288, "Nil pointer occured", "TDIZTable::PostKeyBuffer", Given) \
    X(SetKeyFieldsNilPointer, 10289, "Nil pointer occured", "TDIZTable::SetKeyFields", Given) \
    X(GotoKeyNilPointer, 10290, "Nil pointer occured", "TDIZTable::GotoKey", Given) \
    X(GotoNearestNilPointer, 10291, "Nil pointer occured", "TDIZTable::GotoNearest", Given) \
    X(SetCursorRangeNilPointer, 10296, "Nil pointer occured", "TDIZTable::SetCursorRange", Given) \
    X(SetLinkRangeNilPointer, 10299, "Nil pointer occured", "TDIZTable::SetLinkRange", Given) \
    X(SetSQLFilterNilPointer, 10300, "Nil pointer occured", "TDIZDataSet::SetSQLFilter", Given) \
    X(AOTableErrorOpeningTable, 10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s", "TDIZAOTable", Given) \
    X(AOOperatorSetResultFieldsCannotFindField, 10305, "Cannot find field %s", "TDIZAOOperator::SetResultFields", Given) \
    X(GetFieldNameByColumnNoInvalidFieldNumber, 10306, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZAOOperator::GetFieldNameByColumnNo", Given) \
    X(GetFieldValueInvalidFieldNumber, 10307, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZAOOperator::GetFieldValue", Given) \
    X(RunNilPointer, 10308, "Nil pointer occured", "TDIZExprNodeSubquery::Run", Given) \
    X(InternalGetFieldValueInvalidFieldLink, 10309, "Invalid field link: table name = %s, FieldNo = %d", "TDIZAOOperator::InternalGetFieldValue", Given) \
    X(FindOrCreateIndexNilPointer, 10311, "Nil pointer occured", "TDIZTable::FindOrCreateIndex", Given) \
    X(LastAutoincValueNilPointer, 10313, "Nil pointer occured", "TDIZTable::LastAutoincValue", Own) \
    X(DataSetGetFieldValueNilPointer, 10315, "Nil pointer occured", "TDIZDataSet::GetFieldValue", Given) \
    X(DataSetSetFieldValueNilPointer, 10316, "Nil pointer occured", "TDIZDataSet::SetFieldValue", Given) \
    X(CursorGetFieldValueNilPointer, 10317, "Nil pointer occured", "TDIZCursor::GetFieldValue", Given) \
    X(ApplyDistinctNilPointer, 10319, "Nil pointer occured", "TDIZTable::ApplyDistinct", Given) \
    X(ApplyProjectionNilPointer, 10320, "Nil pointer occured", "TDIZDataSet::ApplyProjection", Given) \
    X(ApplyProjectionError, 10321, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZCursor::ApplyProjection", Given) \
    X(ApplyProjectionNoFieldsWere, 10322, "No fields were specified while setting projection", "TDIZCursor::ApplyProjection", Given) \
    X(ApplyProjectionCannotFindField, 10323, "Cannot find field %s", "TDIZCursor::ApplyProjection", Given) \
    X(DeleteIndexCannotFindIndex, 10324, "Cannot find index by ID = %d", "TDIZDiskTableData::DeleteIndex and TDIZTableData::FindOrCreateIndex", Given) \
    X(BuildIndexFieldMapCannotFindIndex, 10325, "Cannot find index %s", "TDIZDataSet::BuildIndexFieldMap", Given) \
    X(IsDistinctAppliedNilPointer, 10326, "Nil pointer occured", "TDIZDataSet::IsDistinctApplied", Given) \
    X(AOJoinError, 10330, "Error - different list lengths. L1 = %d, L2 = %d", "TDIZAOJoin", Given) \
    X(AOJoinInvalidFieldJoin, 10331, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, " "FieldExists = %d", "TDIZAOJoin", Given) \
    X(AOJoinInvalidFieldJoin2, 10332, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, " "FieldExists = %d", "TDIZAOJoin", Given) \
    X(AOJoinBothJoinFields, 10334, "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = " "%d, No2 = %d.", "TDIZAOJoin", Given) \
    X(ProduceRowsInvalidUnionType, 10336, "Invalid union type = %d", "TDIZAOUnion::ProduceRows", Given) \
    X(AOUnionEmptyFieldList, 10337, "Empty field list, item count = %d", "TDIZAOUnion", Given) \
    X(AOUnionEmptyFieldList2, 10339, "Empty field list, item count = %d", "TDIZAOUnion", Given) \
    X(AOGroupBySetResultFieldsCannotFindField, 10341, "Cannot find field %s in table %s", "TDIZAOGroupBy::SetResultFields", Given) \
    X(SetResultFieldsFieldNotIncluded, 10342, "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', " "FieldNo = %d, Found field name = '%s'", "TDIZAOGroupBy::SetResultFields", Given) \
    X(SaveToStreamWritePersistent, 10343, "", "TDIZIndexDefs::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteIndexType, 10344, "", "TDIZIndexDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteUnique, 10345, "", "TDIZIndexDef::SaveToStream (message: WriteBool)", Given) \
    X(SaveToStreamWritePrimary, 10346, "", "TDIZIndexDef::SaveToStream (message: WriteBool)", Given) \
    X(SaveToStreamWriteColumnCount, 10347, "", "TDIZIndexDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteRootPageNo, 10348, "", "TDIZIndexDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(LoadFromStreamReadIndexType, 10349, "", "TDIZIndexDef::LoadFromStream (message: ReadEnum)", Given) \
    X(LoadFromStreamReadUnique, 10350, "", "TDIZIndexDef::LoadFromStream (message: ReadBool)", Given) \
    X(LoadFromStreamReadPrimary, 10351, "", "TDIZIndexDef::LoadFromStream (message: ReadBool)", Given) \
    X(SetColumnCountInvalidIndexCount, 10352, "Invalid index column count = %d", "TDIZIndexDef::SetColumnCount and TDIZIndexDef::LoadFromStream", Given) \
    X(LoadFromStreamReadRootPageNo, 10353, "", "TDIZIndexDef::LoadFromStream (message: ReadStreamValue)", Given) \
    X(IndexDefSaveToStreamWriteFieldName, 10354, "", "TDIZIndexDef::SaveToStream (message: WriteShortName)", Given) \
    X(IndexDefSaveToStreamWriteFieldName2, 10355, "", "TDIZIndexDef::SaveToStream (message: WriteShortName)", Given) \
    X(SaveToStreamWriteDescending, 10356, "", "TDIZIndexDef::SaveToStream (message: WriteBool)", Given) \
    X(SaveToStreamWriteCaseInsensitive, 10357, "", "TDIZIndexDef::SaveToStream (message: WriteBool)", Given) \
    X(IndexDefLoadFromStreamReadFieldName, 10358, "", "TDIZIndexDef::LoadFromStream (message: ReadShortName)", Given) \
    X(IndexDefLoadFromStreamReadFieldName2, 10359, "", "TDIZIndexDef::LoadFromStream (message: ReadShortName)", Given) \
    X(LoadFromStreamReadDescending, 10360, "", "TDIZIndexDef::LoadFromStream (message: ReadBool)", Given) \
    X(LoadFromStreamReadCaseInsensitive, 10361, "", "TDIZIndexDef::LoadFromStream (message: ReadBool)", Given) \
    X(MemoryPageManagerSaveToStreamWriteStream, 10362, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Given) \
    X(MemoryPageManagerSaveToStreamWriteStream2, 10363, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Own) \
    X(MemoryPageManagerSaveToStreamWriteStream3, 10364, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Own) \
    X(MemoryPageManagerSaveToStreamWriteStream4, 10365, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Own) \
    X(MemoryPageManagerSaveToStreamWriteStream5, 10366, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Own) \
    X(MemoryPageManagerSaveToStreamWriteStream6, 10367, "", "TDIZMemoryPageManager::SaveToStream (message: WriteValue)", Own) \
    X(SaveToStreamWriteP, 10368, "", "TDIZMemoryPageManager::SaveToStream (message: WriteStreamBuffer)", Given) \
    X(LoadFromStreamReadAllocated, 10369, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Given) \
    X(LoadFromStreamReadLast, 10370, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Own) \
    X(LoadFromStreamReadAllocateBy, 10371, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Own) \
    X(LoadFromStreamReadPageSize, 10372, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Own) \
    X(LoadFromStreamReadHeaderSize, 10373, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Own) \
    X(LoadFromStreamReadPageCount, 10374, "", "TDIZMemoryPageManager::LoadFromStream (message: ReadValue)", Own) \
    X(LoadFromStreamInvalidPageStore, 10375, "Invalid page store in stream", "TDIZMemoryPageManager::LoadFromStream", Given) \
    X(GetFieldTypeInvalidFieldNumber, 10376, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZAOOperator::GetFieldType", Given) \
    X(GetFieldSizeInvalidFieldNumber, 10377, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZAOOperator::GetFieldSize", Given) \
    X(GetFieldPrecisionInvalidFieldNumber, 10378, "Invalid field number - FieldNo = %d, FieldCount = %d", "TDIZAOOperator::GetFieldPrecision", Given) \
    X(IsIndexActiveNilPointer, 10381, "Nil pointer occured", "TDIZDataSet::IsIndexActive", Given) \
    X(RunScanInvalidConditionNumber, 10382, "Invalid condition number = %d, count = %d", "TableSearch::RunScan", Given) \
    X(BTreeRecordIndexCompareRecordPositionsInIndexNilPointer, 10384, "Nil pointer occured", "TDIZBTreeRecordIndex::CompareRecordPositionsInIndex", Given) \
    X(BTreeRecordIndexCompareRecordPositionsInIndexNilPointer2, 10385, "Nil pointer occured", "TDIZBTreeRecordIndex::CompareRecordPositionsInIndex", Given) \
    X(TableSearchScanIndexInOtherOrderCannotFindRecord, 10387, "Cannot find record position in index %d, RecordID = %d %d", "TableSearch::ScanIndexInOtherOrder", Given) \
    X(AddConditionInvalidScanCondition, 10388, "Invalid scan condition - indexID = %d, count = %d", "TDIZScanSearchConditionArray::AddCondition", Given) \
    X(IndexDefsFindIndexNilPointer, 10389, "Nil pointer occured", "TDIZIndexDefs::FindIndex", Given) \
    X(IndexDefsFindIndexNilPointer2, 10390, "Nil pointer occured", "TDIZIndexDefs::FindIndex", Given) \
    X(IndexDefsFindIndexNilPointer3, 10391, "Nil pointer occured", "TDIZIndexDefs::FindIndex", Given) \
    X(MemoryPageManagerInternalReadPagePageAllocationNot, 10392, "Page allocation not released", "TDIZMemoryPageManager::InternalReadPage", Given) \
    X(MemoryPageManagerInternalWritePagePageAllocationNot, 10393, "Page allocation not released", "TDIZMemoryPageManager::InternalWritePage", Given) \
    X(GetBitInvalidBitNo, 10394, "Invalid bit no = %d, number of bits = %d", "TDIZBitsArray::GetBit", Given) \
    X(SetBitInvalidBitNo, 10395, "Invalid bit no = %d, number of bits = %d", "TDIZBitsArray::SetBit", Given) \
    X(TemporaryPageManagerInternalReadPagePageAllocationNot, 10396, "Page allocation not released", "TDIZTemporaryPageManager::InternalReadPage", Given) \
    X(TemporaryPageManagerInternalWritePagePageAllocationNot, 10397, "Page allocation not released", "TDIZTemporaryPageManager::InternalWritePage", Given) \
    X(SaveToStreamWriteBitCount, 10398, "", "TDIZBitsArray::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamNilPointer, 10399, "Nil pointer occured", "TDIZBitsArray::SaveToStream", Given) \
    X(SaveToStreamWriteBits, 10400, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZBitsArray::SaveToStream", Given) \
    X(BitsArrayLoadFromStreamInvalidBitCount, 10401, "Invalid bit count = %d", "TDIZBitsArray::LoadFromStream", Given) \
    X(BitsArrayLoadFromStreamInvalidBitCount2, 10402, "Invalid bit count = %d, bytes left in stream = %d", "TDIZBitsArray::LoadFromStream", Given) \
    X(CopyIntoTableErrorImportingTable, 10403, "Error importing table. Cannot copy data due to error: %s\r\n", "TDIZSQLCursorCommand::CopyIntoTable", Given) \
    X(ExprNodeComparisonIsJoinConditionAmbiguousFieldReference, 10404, "Ambiguous field reference to '%s'", "TDIZExprNodeComparison::IsJoinCondition", Given) \
    X(ExprNodeComparisonIsJoinConditionAmbiguousFieldReference2, 10405, "Ambiguous field reference to '%s'", "TDIZExprNodeComparison::IsJoinCondition", Given) \
    X(ParseNameListUnexpectedTokenFound, 10406, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLCommand::ParseNameList", Given) \
    X(SQLCommandParseNameListExpected, 10407, "Field name expected, but expression '%s...' found at line %d, column %d", "TDIZSQLCommand::ParseNameList", Given) \
    X(SQLCommandParseNameListExpected2, 10408, "Field name expected, but expression '%s...' found at line %d, column %d", "TDIZSQLCommand::ParseNameList", Given) \
    X(SQLCommandParseFieldReferenceListExpected, 10409, "Field name expected, but expression '%s...' found at line %d, column %d", "TDIZSQLCommand::ParseFieldReferenceList", Given) \
    X(ParseFieldReferenceListUnexpectedTokenFound, 10410, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLCommand::ParseFieldReferenceList", Given) \
    X(SQLCommandParseFieldReferenceListExpected2, 10411, "Field name expected, but expression '%s...' found at line %d, column %d", "TDIZSQLCommand::ParseFieldReferenceList", Given) \
    X(ParseFieldReferenceList, 10412, "", "TDIZSQLCommand::ParseFieldReferenceList", Given) \
    X(ItemsInvalidItemNumber, 10413, "Invalid item number - ItemNo = %d, ItemCount = %d", "TDIZScanSearchConditionArray::Items and TDIZScanSearchConditionArray::Delete", Given) \
    X(DeleteNilPointer, 10414, "Nil pointer occured", "TDIZScanSearchConditionArray::Delete", Given) \
    X(TableSearchScanIndexInOtherOrderCannotFindRecord2, 10415, "Cannot find record position in index %d, RecordID = %d %d", "TableSearch::ScanIndexInOtherOrder", Given) \
    X(SaveToStreamStreamBlockSize, 10418, "Stream block size = %d is not allowed", "TDIZStream::SaveToStream", Given) \
    X(LoadFromStreamWithPositionStreamBlockSize, 10419, "Stream block size = %d is not allowed", "TDIZStream::LoadFromStreamWithPosition", Given) \
    X(OpenBlobStreamBlockSize, 10420, "Stream block size = 0 is not allowed", "TDIZMemoryTableData::OpenBlob and TDIZTemporaryTableData::OpenBlob", Given) \
    X(BlobFieldsPresentBlobBlockSize, 10421, "BLOB block size should be > 0 for field %s", "TDIZBaseFieldManager::BlobFieldsPresent", Given) \
    X(TemporaryTableDataWriteBLOBFieldToRecordBufferCannotWriteStream2, 10422, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZTemporaryTableData::WriteBLOBFieldToRecordBuffer", Given) \
    X(AssignDuplicateFieldName, 10424, "Duplicate field name %s", "TDIZMetaObjectDefs::Assign", Given) \
    X(RecordBitmapNilPointer, 10425, "Nil pointer occured", "TDIZRecordBitmap", Given) \
    X(LoadFromStreamReadStoredSetBits, 10426, "", "TDIZBitsArray::LoadFromStream (message: ReadStreamValue)", Given) \
    X(SaveToStreamWriteNonZeroBitCount, 10427, "", "TDIZBitsArray::SaveToStream (message: WriteStreamValue)", Given) \
    X(GetRecordIDByRecNoInvalidBitPosition, 10428, "Invalid bit position", "TDIZBitsArray::GetBitNoByBitPosition and 2 more", Given) \
    X(GetBitPositionByBitNoInvalidBitNo, 10429, "Invalid bit no = %d, number of bits = %d", "TDIZBitsArray::GetBitPositionByBitNo", Given) \
    X(TableSearchScanIndexInOtherOrderCannotFindRecord3, 10432, "Cannot find record position in index %d, RecordID = %d %d", "TableSearch::ScanIndexInOtherOrder and TDIZTableData::SetRecNo", Given) \
    X(ReadDBHeaderCannotPerformThis, 10459, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::ReadDBHeader and 3 more", Given) \
    X(WriteDBHeaderCannotPerformThis, 10460, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::WriteDBHeader and 2 more", Given) \
    X(CreateAndOpenDatabaseError, 10461, "Error - database file %s is in use.", "TDIZDiskPageManager::CreateAndOpenDatabase and TDIZDiskPageManager::OpenDatabase", Given) \
    X(EnsureJournalStartedCannotWriteJournal, 10462, "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s", "TDIZDiskPageManager::WriteDBHeader and 6 more", Given) \
    X(ReadDBHeaderCannotReadFrom, 10464, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ", "TDIZDiskPageManager::ReadDBHeader and 2 more", Given) \
    X(InternalWritePageCannotEncryptDatabase, 10469, "Cannot encrypt database page. PageNo: %d", "TDIZDiskPageManager::InternalWritePage", Given) \
    X(OpenDatabaseInvalidFileFormat, 10470, "Invalid file format. Found signature: '%s', expected: '%s'", "TDIZDiskPageManager::OpenDatabase", Given) \
    X(PageOffsetInvalidPageNo, 10471, "Invalid PageNo = %d", "TDIZDiskPageManager::PageOffset and TDIZDiskPageManager::GetPage", Given) \
    X(ReadPageRegionCannotReadFrom, 10474, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ", "TDIZDiskPageManager::ReadPageRegion", Given) \
    X(WritePageRegionCannotWriteJournal, 10475, "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s", "TDIZDiskPageManager::WritePageRegion", Given) \
    X(ReadPageRegionError, 10476, "Error - invalid page offset = %d, page size = %d", "TDIZDiskPageManager::ReadPageRegion", Given) \
    X(WritePageRegionError, 10477, "Error - invalid page offset = %d, page size = %d", "TDIZDiskPageManager::WritePageRegion", Given) \
    X(GetNewObjectIdNilPointer, 10483, "Nil pointer occured", "TDIZDiskDatabaseData::GetNewObjectId and 24 more", Given) \
    X(LockTableNilPointer, 10489, "Nil pointer occured", "TDIZTableLocksFile::LockTable", Given) \
    X(IsTableLockedByAnyOtherSessionNilPointer, 10490, "Nil pointer occured", "TDIZTableLocksFile::IsTableLockedByAnyOtherSession", Given) \
    X(LockRecordNilPointer, 10491, "Nil pointer occured", "TDIZTableLocksFile::LockRecord", Given) \
    X(UnlockRecordNilPointer, 10492, "Nil pointer occured", "TDIZTableLocksFile::UnlockRecord", Given) \
    X(IsRecordLockedByAnyOtherSessionNilPointer, 10493, "Nil pointer occured", "TDIZTableLocksFile::IsRecordLockedByAnyOtherSession", Given) \
    X(UnlockTableNilPointer, 10494, "Nil pointer occured", "TDIZTableLocksFile::UnlockTable", Given) \
    X(UnsupportedFieldType, 10499, "", "record_copy.h", Given) \
    X(DataSetCopyFieldValueNilPointer, 10500, "Nil pointer occured", "TDIZDataSet::CopyFieldValue", Given) \
    X(CopyFieldValue, 10501, "", "TDIZCursor::CopyFieldValue", Given) \
    X(CursorCopyFieldValueNilPointer, 10502, "Nil pointer occured", "TDIZCursor::CopyFieldValue and TDIZLocalCursor::CopyBLOBFieldValue", Given) \
    X(DataSetCopyFieldValueNilPointer2, 10503, "Nil pointer occured", "TDIZDataSet::CopyFieldValue", Given) \
    X(DataSetCopyFieldValueNilPointer3, 10504, "Nil pointer occured", "TDIZDataSet::CopyFieldValue", Given) \
    X(SetDirectBlobDataCannotWriteStream, 10507, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d", "TDIZTemporaryTableData::SetDirectBlobData", Given) \
    X(SetDirectBlobDataInvalidBlobData, 10508, "Invalid BLOB data size", "TDIZTemporaryTableData::SetDirectBlobData", Given) \
    X(TemporaryTableDataGetDirectBlobDataNilPointer2, 10509, "Nil pointer occured", "TDIZTemporaryTableData::GetDirectBlobData", Given) \
    X(TemporaryTableDataGetDirectBlobDataNilPointer3, 10510, "Nil pointer occured", "TDIZTemporaryTableData::GetDirectBlobData", Given) \
    X(MemoryTableDataGetDirectBlobDataNilPointer, 10511, "Nil pointer occured", "TDIZMemoryTableData::GetDirectBlobData and TDIZMemoryTableData::SetDirectBlobData", Given) \
    X(RepairOpenedTableCannotRepairPage, 10512, "Cannot repair page index for large table. Table name: \"%s\"", "TDIZDiskTableData::RepairOpenedTable", Given) \
    X(IndexExistsNilPointer, 10514, "Nil pointer occured", "TDIZTable::IndexExists", Given) \
    X(CopyTable, 10515, "", "TDIZTable::CopyTable", Given) \
    X(OpenCursorErrorCreatingTable, 20001, "Error creating table handle", "TDIZDataSet::OpenCursor and TDIZTable::PrepareCursor", Given) \
    X(FindSessionOrRaiseInvalidSessionName, 20002, "Invalid session name '%s'", "TDIZSessionList::FindSessionOrRaise", Given) \
    X(CheckSessionNameDatabaseEngineNot, 20007, "Database Engine is not initialized", "TDIZDatabase::CheckSessionName and 3 more", Given) \
    X(DeleteTableCannotDeleteTable, 20017, "Cannot delete table '%s'. Table is open by another dataset", "TDIZDiskTableData::DeleteTable and TDIZVolatileTableData::CheckDeleteAllowed", Given) \
    X(OpenIndexIndexNotFound, 20018, "Index not found", "TDIZBaseIndexManager::OpenIndex", Given) \
    X(SetFieldDataFieldNotCurrent, 20019, "Field %s is not in the current index", "TDIZDataSet::SetFieldData and TDIZBTree::CreateRoot", Given) \
    X(InsertNodeEntryInternalIndexError, 20020, "Internal index error", "TDIZBTree::InsertNodeEntry", Given) \
    X(DeleteIndexCannotDeleteIndex, 20021, "Cannot delete index '%s'. Index not found", "TDIZLocalCursor::DeleteIndex", Given) \
    X(AddIndexCannotCreateIndex, 20022, "Cannot create index '%s'. Index already exists", "TDIZLocalCursor::AddIndex", Given) \
    X(DeleteNodeEntryInternalIndexError, 20024, "Internal index error", "TDIZBTree::DeleteNodeEntry", Given) \
    X(DeleteEntryAtIndexError, 20025, "Index error: page is empty", "TDIZBTreePage::DeleteEntryAt", Given) \
    X(DeleteRecordIndexError, 20027, "Index error: cannot delete entry. Entry not found", "TDIZBTreeRecordIndex::DeleteRecord", Given) \
    X(RaiseIntegrityIndexIntegrityError, 20028, "Index integrity error. PageNo=%d EntryNo=%d", "TDIZBTreePage::GetIndexPage and 7 more", Given) \
    X(BTreeCheckPageIndexIntegrityError, 20029, "Index integrity error. PageNo=%d EntryNo=%d", "TDIZBTree::CheckPage", Given) \
    X(BTreeCheckPageIndexIntegrityError2, 20030, "Index integrity error. PageNo=%d EntryNo=%d", "TDIZBTree::CheckPage", Given) \
    X(BTreeCheckPageIndexIntegrityError3, 20031, "Index integrity error. PageNo=%d EntryNo=%d", "TDIZBTree::CheckPage", Given) \
    X(StepIndexIntegrityError, 20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d", "TDIZWalkGuard::Step and 4 more", Given) \
    X(BTreeCheckPageIndexIntegrityError4, 20033, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", "TDIZBTree::CheckIntegrity and 3 more", Given) \
    X(RunStatementNoSQLStatement, 20034, "No SQL statement available", "TDIZQuery::RunStatement and TDIZBTree::CheckPage", Given) \
    X(InternalAddPagePageAllocationNot, 20037, "Page allocation not released", "TDIZMemoryPageManager::InternalAddPage", Given) \
    X(EnlargePageBufferInvalidPageBuffer, 20038, "Invalid page buffer. Buffer is Nil", "TDIZPage::EnlargePageBuffer", Given) \
    X(EnlargePageBufferInvalidPageModification, 20039, "Invalid page modification", "TDIZPage::EnlargePageBuffer", Given) \
    X(AssignCannotFindIndex, 20043, "Cannot find index field '%s'", "TDIZRecordKeyRef::Assign", Given) \
    X(AddIndexInvalidIndexName, 20046, "Invalid index name '%s'", "TDIZTable::AddIndex", Given) \
    X(AddIndexCannotFindIndex, 20047, "Cannot find index field '%s'", "TDIZTable::AddIndex", Given) \
    X(FillDIZIndexDefInvalidIndexName, 20048, "Invalid index name '%s'", "FillDIZIndexDef", Given) \
    X(FillDIZIndexDefCannotFindIndex, 20049, "Cannot find index field '%s'", "FillDIZIndexDef", Given) \
    X(FillDIZIndexDefCannotFindIndex2, 20050, "Cannot find index field '%s'", "FillDIZIndexDef", Given) \
    X(ReadEntryInvalidIndexKey, 20051, "Invalid index key path", "TDIZBTree::ReadEntry and 6 more", Given) \
    X(CompareInvalidIndexKey, 20052, "Invalid index key path", "TDIZKeyPath::Compare", Given) \
    X(GetRecordBufferInvalidGetRecord, 20053, "Invalid 'get record' mode for index: grmCurrent", "TDIZBTreeRecordIndex::GetRecordBuffer", Given) \
    X(ExprNodeComparisonAddAsIndexScanConditionPointerNil, 20054, "Pointer is nil", "TDIZExprNodeComparison::AddAsIndexScanCondition", Given) \
    X(ExprNodeComparisonAddAsIndexScanConditionPointerNil2, 20055, "Pointer is nil", "TDIZExprNodeComparison::AddAsIndexScanCondition", Given) \
    X(CopyDataToAddressBufferSizeExceeded, 20056, "Buffer size exceeded", "TDIZVariant::CopyDataToAddress", Given) \
    X(ExprNodeComparisonAddAsIndexScanConditionInvalidIndexSearch, 20057, "Invalid index for search", "TDIZExprNodeComparison::AddAsIndexScanCondition", Given) \
    X(GetIndexPageInvalidPageNumber, 20064, "Invalid page number", "TDIZBTreePage::GetIndexPage and 2 more", Given) \
    X(GetRecordIDByRecNoCannotRetrieveRecord, 20074, "Cannot retrieve record from empty index", "TDIZBTreeRecordIndex::GetRecordIDByRecNo", Given) \
    X(GetRecordIDByRecNoCannotSetRecNo, 20075, "Cannot set RecNo greater than RecordCount", "TDIZBTreeRecordIndex::GetRecordIDByRecNo", Given) \
    X(ApplyDistinctToRecordBitmapPointerNil, 20076, "Pointer is nil", "TDIZBTreeRecordIndex::ApplyDistinctToRecordBitmap", Given) \
    X(FindByScanConditionPointerNil, 20077, "Pointer is nil", "TDIZBTreeRecordIndex::FindByScanCondition and TDIZBTreeRecordIndex::FindRecord", Given) \
    X(FindRecordIndexError, 20078, "Index error: invalid params", "TDIZBTreeRecordIndex::FindRecord", Given) \
    X(ValidateCommitInvalidPage, 20085, "Invalid page", "TDIZPageManager::ValidateCommit", Given) \
    X(ValidateCommitCannotWriteUsed, 20086, "Cannot write used page", "TDIZPageManager::ValidateCommit", Given) \
    X(CancelChangesInvalidIndexPage, 20087, "Invalid index page", "TDIZPageManager::CancelChanges", Given) \
    X(CancelChangesCannotRemoveUsed, 20088, "Cannot remove used page", "TDIZPageManager::CancelChanges", Given) \
    X(GetPagePageUsedOther, 20090, "Page is used by other session", "TDIZPageManager::GetPage and TDIZPageManager::PutPage", Given) \
    X(CreateDatabaseCannotCreateDatabase, 20092, "Cannot create database. Database is already open", "TDIZLocalSession::CreateDatabase", Given) \
    X(MultiUserConnectCannotLockSessions, 20093, "Cannot lock sessions file", "TDIZActiveSessionsFile::MultiUserConnect", Given) \
    X(MultiUserConnectCannotConnectSession, 20094, "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user " "mode", "TDIZActiveSessionsFile::MultiUserConnect", Given) \
    X(MultiUserDisconnectCannotDisconnectSession, 20095, "Cannot disconnect session", "TDIZActiveSessionsFile::MultiUserDisconnect", Given) \
    X(MultiUserDisconnectCannotUnlockSessions, 20096, "Cannot unlock sessions file", "TDIZActiveSessionsFile::MultiUserDisconnect", Given) \
    X(CheckNoUncommittedPagesCannotFreeNon, 20097, "Cannot free non-commited pages", "TDIZPageManager::CheckNoUncommittedPages", Given) \
    X(GetNextPositionIndexError, 20099, "Index error: invalid position", "TDIZBTree::GetNextPosition and TDIZBTreePageIndex::WalkEntries", Given) \
    X(BTreeStep, 20100, "", "TDIZBTree::Step", Given) \
    X(GetPriorPositionIndexError, 20101, "Index error: invalid position", "TDIZBTree::GetPriorPosition and TDIZBTreePageIndex::WalkEntries", Given) \
    X(BTreeStep2, 20102, "", "TDIZBTree::Step", Given) \
    X(GetPageNoAtPositionIndexError, 20103, "Index error: invalid position", "TDIZBTreePageIndex::GetPageNoAtPosition", Given) \
    X(GetNextRecordPageInvalidPageNumber, 20104, "Invalid page number", "TDIZBTreeRecordPageIndex::GetNextRecordPage", Given) \
    X(GetPriorRecordPageInvalidPageNumber, 20105, "Invalid page number", "TDIZBTreeRecordPageIndex::GetPriorRecordPage", Given) \
    X(AddToPageValueCannotAddData, 20106, "Cannot add data item to page. Page is full", "TDIZBTreePageIndex::AddToPageValue", Given) \
    X(GetValueAtPositionIndexError, 20107, "Index error: invalid position", "TDIZBTreePageIndex::GetValueAtPosition and 2 more", Given) \
    X(SetValueAtPositionIndexError, 20108, "Index error: invalid position", "TDIZBTreePageIndex::SetValueAtPosition", Given) \
    X(BTreePageIndexSubtractFromPageValueInvalidPageNumber, 20110, "Invalid page number", "TDIZBTreePageIndex::SubtractFromPageValue", Given) \
    X(BTreePageIndexSubtractFromPageValueInvalidPageNumber2, 20111, "Invalid page number", "TDIZBTreePageIndex::SubtractFromPageValue", Given) \
    X(SubtractFromPageValueIndexError, 20112, "Index error: page is empty", "TDIZBTreePageIndex::SubtractFromPageValue", Given) \
    X(GetRecordByRecNoCannotSetRecNo, 20113, "Cannot set RecNo greater than RecordCount", "TDIZBTreeRecordPageIndex::GetRecordByRecNo", Given) \
    X(GetRecNoByRecordInvalidPageNumber, 20114, "Invalid page number", "TDIZBTreeRecordPageIndex::GetRecNoByRecord", Given) \
    X(GetFirstIndexPositionIndexError, 20115, "Index error: invalid page number", "TDIZBTreePageIndex::GetFirstIndexPosition", Given) \
    X(GetLastIndexPositionIndexError, 20116, "Index error: invalid page number", "TDIZBTreePageIndex::GetLastIndexPosition", Given) \
    X(BTreePageIndexEmptyIndexIndexError, 20117, "Index error: invalid page number", "TDIZBTreePageIndex::EmptyIndex and TDIZBTreePageIndex::FindPage", Given) \
    X(AddToPageValueIndexError, 20118, "Index error: invalid page number", "TDIZBTreePageIndex::AddToPageValue", Given) \
    X(DropIndexIndexError, 20119, "Index error: invalid page number", "TDIZBTreeRecordIndex::DropIndex", Given) \
    X(BTreeRecordIndexEmptyIndexIndexError, 20120, "Index error: invalid page number", "TDIZBTreeRecordIndex::EmptyIndex", Given) \
    X(GetRecordIDByRecNoIndexError, 20121, "Index error: invalid page number", "TDIZBTreeRecordIndex::GetRecordIDByRecNo and 3 more", Given) \
    X(GetRecordBufferIndexError, 20123, "Index error: invalid page number", "TDIZBTreeRecordIndex::GetRecordBuffer", Given) \
    X(GetIndexPositionIndexError, 20124, "Index error: invalid page number", "TDIZBTreeRecordIndex::GetIndexPosition", Given) \
    X(GetApproxRangeRecordCountIndexError, 20125, "Index error: invalid page number", "TDIZBTreeRecordIndex::GetApproxRangeRecordCount", Given) \
    X(CanInsertRecordIndexError, 20126, "Index error: invalid page number", "TDIZBTreeRecordIndex::CanInsertRecord", Given) \
    X(InsertRecordIndexError, 20127, "Index error: invalid page number", "TDIZBTreeRecordIndex::InsertRecord and 2 more", Given) \
    X(CreateTableErrorCreatingTable, 20128, "Error creating table - no fields were specified", "TDIZDiskTableData::CreateTable", Given) \
    X(AddTableToListPointerNil, 20129, "Pointer is nil", "TDIZDiskDatabaseData::AddTableToList and TDIZDiskDatabaseData::FindTableInList", Given) \
    X(RemoveTableFromListPointerNil, 20130, "Pointer is nil", "TDIZDiskDatabaseData::RemoveTableFromList", Given) \
    X(RenameTableInListPointerNil, 20131, "Pointer is nil", "TDIZDiskDatabaseData::RenameTableInList", Given) \
    X(LocalCursorDeleteTableTableNotFound2, 20132, "Table '%s' not found", "TDIZLocalCursor::DeleteTable", Given) \
    X(LocalCursorEmptyTableTableNotFound2, 20133, "Table '%s' not found", "TDIZLocalCursor::EmptyTable", Given) \
    X(LocalCursorRenameTableTableNotFound2, 20134, "Table '%s' not found", "TDIZLocalCursor::RenameTable", Given) \
    X(DiskTableDataInsertRecordNilPointer, 20135, "Nil pointer occured", "TDIZDiskTableData::InsertRecord", Given) \
    X(DiskTableDataInsertRecordNilPointer2, 20136, "Nil pointer occured", "TDIZDiskTableData::InsertRecord", Given) \
    X(DiskTableDataDeleteRecordNilPointer, 20137, "Nil pointer occured", "TDIZDiskTableData::DeleteRecord", Given) \
    X(DiskTableDataUpdateRecordNilPointer, 20138, "Nil pointer occured", "TDIZDiskTableData::UpdateRecord", Given) \
    X(DiskTableDataUpdateRecordNilPointer2, 20139, "Nil pointer occured", "TDIZDiskTableData::UpdateRecord", Given) \
    X(SmallRecordPageInvalidNumberRecords, 20140, "Invalid number of records on page", "TDIZSmallRecordPage", Given) \
    X(AddRecordCannotAddRecord, 20141, "Cannot add record to page. Page is full", "TDIZSmallRecordPage::AddRecord", Given) \
    X(InitRecordManagerErrorCreatingTable, 20142, "Error creating table - no fields were specified", "TDIZDiskTableData::InitRecordManager", Given) \
    X(GetFirstRecordIDRecordNotFound, 20143, "Record not found. PageNo=%d, PageRecordCount=%d", "TDIZSmallRecordPage::GetFirstRecordID", Given) \
    X(GetLastRecordIDRecordNotFound, 20144, "Record not found", "TDIZSmallRecordPage::GetLastRecordID", Given) \
    X(GetRecordIDRecordNotFound, 20146, "Record not found", "TDIZSmallRecordPage::GetRecordID", Given) \
    X(DescriptorOfStreamBlockSize, 20149, "Stream block size = 0 is not allowed", "DescriptorOf", Given) \
    X(CloseBlobCacheNot, 20150, "Blob cache not released", "TDIZDiskBlobManager::Close", Given) \
    X(CreateVolatileTablePointerNil, 20151, "Pointer is nil", "TDIZLocalCursor::CreateVolatileTable", Given) \
    X(LoadFromStreamSomeSessionPages, 20152, "Some session pages not released", "TDIZMemoryPageManager::LoadFromStream and TDIZPageManager::ValidateCommit", Given) \
    X(GetPageInvalidPageType, 20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d", "TDIZPageManager::GetPage", Given) \
    X(ReadHeaderInvalidPageTypeFound, 20155, "Invalid PageType found: %d but expecting: %d", "TDIZInternalDBDirectAccessFile::ReadHeader and TDIZInternalDBDirectAccessFile::LoadPageList", Given) \
    X(InternalDBDirectAccessFileCheckOpenCannotPerformThis, 20156, "Cannot perform this operation (%s) on closed internal file", "TDIZInternalDBDirectAccessFile::CheckOpen", Given) \
    X(InternalDBDirectAccessFileCreateFileCannotCreateInternal, 20157, "Cannot create Internal file. File already exists. StartPageNo=%d", "TDIZInternalDBDirectAccessFile::CreateFile", Given) \
    X(WriteBufferCannotWriteAfter, 20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d", "TDIZInternalDBDirectAccessFile::WriteBuffer", Given) \
    X(LocateSeekPositionBigger, 20159, "Seek position bigger then file size. FileSize=%d. Position=%d", "TDIZInternalDBDirectAccessFile::Locate", Given) \
    X(IncrementAutoincAutoincMaxValue, 20160, "Autoinc max value exceeded for field '%s'", "TDIZBaseFieldManager::IncrementAutoinc", Given) \
    X(CannotReadBlob, 20162, "Cannot read BLOB field value", "CannotRead and TDIZDiskBlobManager::CopyBlobFromRecordBufferToStream", Given) \
    X(SaveMostUpdatedInvalidTableHeader, 20164, "Invalid table header data", "TDIZDiskTableData::SaveMostUpdated", Given) \
    X(SortedPageListDeleteTSortedPageList, 20165, "TSortedPageList.Delete - no elements in array!", "TDIZSortedPageList::Delete", Given) \
    X(SortedPageListDeleteTSortedPageList2, 20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d", "TDIZSortedPageList::Delete", Given) \
    X(UpdateLRUPageNotFound, 20167, "Page not found", "TDIZSortedPageList::UpdateLRU", Given) \
    X(LoadFromStreamReadMaxIndexedSize, 20168, "", "TDIZIndexDef::LoadFromStream (message: ReadStreamValue)", Given) \
    X(SaveToStreamWriteMaxIndexedSize, 20169, "", "TDIZIndexDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(MakeFullKeyFromRecordIDCannotRetrieveRecord, 20170, "Cannot retrieve record for index", "TDIZRecordKeyRef::MakeFullKeyFromRecordID", Given) \
    X(DeleteBlobCannotFindBlob, 20171, "Cannot find blob field", "TDIZSmallBlobPage::DeleteBlob and TDIZDiskBlobManager::Field", Given) \
    X(NewItemIDInvalidBlobField, 20172, "Invalid blob field ID", "TDIZSmallBlobPage::NewItemID", Given) \
    X(InitCannotCreateTable, 20174, "Cannot create table. Record is too large to fit in current database page. Please increase page " "size of database file or decrease record size", "TDIZDiskRecordManager::Init", Given) \
    X(AddIndexCannotPerformOperation, 20175, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::AddIndex", Given) \
    X(LoadMostUpdatedPointerNil, 20176, "Pointer is nil", "TDIZDiskTableData::LoadMostUpdated", Given) \
    X(DeleteIndexCannotPerformOperation, 20177, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::DeleteIndex", Given) \
    X(DeleteAllIndexesCannotPerformOperation, 20178, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::DeleteAllIndexes", Given) \
    X(RenameFieldCannotPerformOperation, 20179, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::RenameField", Given) \
    X(RestructureTableCannotPerformOperation, 20180, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::RestructureTable", Given) \
    X(RenameTableCannotPerformOperation, 20181, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::RenameTable", Given) \
    X(CreateTableCannotPerformOperation, 20182, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::CreateTable and TDIZTable::RestructureTable", Given) \
    X(DeleteTableCannotPerformOperation, 20183, "Cannot perform '%s' operation on a database in transaction", "TDIZTable::DeleteTable", Given) \
    X(AddPageInvalidSessionID, 20186, "Invalid Session ID", "TDIZPageManager::AddPage and 3 more", Given) \
    X(WriteFileTableFileCompression, 20187, "Table file compression error", "TDIZInternalDBTransactedAccessFile::WriteFile", Given) \
    X(ReadFileTableFileDecompression, 20189, "Table file decompression error. Possible table corruption", "TDIZInternalDBTransactedAccessFile::ReadFile", Given) \
    X(DeleteIndexDefIndexNotFound, 20190, "Index '%s' not found", "TDIZAdvIndexDefs::DeleteIndexDef", Given) \
    X(GetFieldValue, 20191, "", "TDIZCursor::GetFieldValue", Given) \
    X(SetFieldValue, 20192, "", "TDIZCursor::SetFieldValue", Given) \
    X(CursorSetFieldValueNilPointer, 20193, "Nil pointer occured", "TDIZCursor::SetFieldValue", Given) \
    X(BTreeCheckPageIndexIntegrityError5, 20194, "Index integrity error. PageNo=%d EntryNo=%d", "TDIZBTree::CheckPage", Given) \
    X(InternalWritePageStateCannotWriteJournal, 20198, "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s", "TDIZDiskPageManager::InternalWritePageState", Given) \
    X(DatabaseRebuildDatabaseFileText, 20199, "", "TDIZDatabase::RebuildDatabaseFile", Given) \
    X(CheckSessionCannotSetTable, 20200, "Cannot set table lock. Try to repair database or to increase number of allowed connections", "TDIZTableLocksFile::CheckSession and TDIZDatabaseTableLockManager::List", Given) \
    X(CheckEmptySomeTableLocks, 20201, "Some table locks still exist", "TDIZTableLockList::CheckEmpty", Given) \
    X(RemoveLockCannotRemoveTable, 20202, "Cannot remove table lock. Lock not found", "TDIZTableLockList::RemoveLock", Given) \
    X(LockTableCannotSetTable, 20203, "Cannot set table lock", "TDIZDatabaseTableLockManager::LockTable", Given) \
    X(UnlockTableCannotUnlockTable, 20204, "Cannot unlock table", "TDIZDatabaseTableLockManager::UnlockTable", Given) \
    X(LockRecordCannotLockRecord, 20205, "Cannot lock record", "TDIZDatabaseTableLockManager::LockRecord", Given) \
    X(UnlockRecordCannotUnlockRecord, 20206, "Cannot unlock record", "TDIZDatabaseTableLockManager::UnlockRecord", Given) \
    X(DiskTableDataOpenTableCannotAccessTable, 20208, "Cannot access table '%s' in exclusive mode. Table is open by another user", "TDIZDiskTableData::OpenTable and 2 more", Given) \
    X(OpenTableCannotOpenTable, 20209, "Cannot open table '%s'. Table is locked", "TDIZDiskTableData::OpenTable", Given) \
    X(LockTablesDatabaseTablesLocked, 20210, "Database tables are locked", "TDIZDiskDatabaseData::LockTables", Given) \
    X(UnlockTablesCannotUnlockDatabase, 20211, "Cannot unlock database tables", "TDIZDiskDatabaseData::UnlockTables", Given) \
    X(ApplyChanges, 20213, "", "TDIZDiskPageManager::ApplyChanges", Given) \
    X(LocateTableLocked, 20214, "Table is locked", "TDIZTableData::Locate", Given) \
    X(FindKeyTableLocked, 20215, "Table is locked", "TDIZTableData::FindKey", Given) \
    X(SetRecNoTableLocked, 20216, "Table is locked", "TDIZTableData::SetRecNo", Given) \
    X(GetRecNoTableLocked, 20217, "Table is locked", "TDIZTableData::GetRecNo", Given) \
    X(InternalCreateBlobStreamTableLocked, 20218, "Table is locked", "TDIZDiskTableData::GetRecordCount and 2 more", Given) \
    X(InternalSetRecNoSharedRead, 20219, "", "TDIZDiskTableData::InternalSetRecNo (message: SharedRead)", Given) \
    X(InternalGetRecNoSharedRead, 20220, "", "TDIZDiskTableData::InternalGetRecNo (message: SharedRead)", Given) \
    X(LockTablePointerNil, 20221, "Pointer is nil", "TDIZLocalCursor::LockTable", Given) \
    X(UnlockTablePointerNil, 20222, "Pointer is nil", "TDIZLocalCursor::UnlockTable", Given) \
    X(ExecSQL, 20223, "", "TDIZSQLUpdate::ExecSQL and TDIZSQLDelete::ExecSQL", Given) \
    X(InsertSelectedCannotCopyRows, 20224, "Cannot copy the rows to insert: %s", "TDIZSQLInsert::InsertSelected", Given) \
    X(ExecSQLTableLocked, 20225, "Table is locked", "TDIZSQLCursorCommand::ExecSQL", Given) \
    X(SQLCursorCommandExecSQLCannotUnlockTable, 20226, "Cannot unlock table", "TDIZSQLCursorCommand::ExecSQL", Given) \
    X(SQLCursorCommandExecSQLCannotUnlockTable2, 20227, "Cannot unlock table", "TDIZSQLCursorCommand::ExecSQL", Given) \
    X(AddIndexCannotAccessTable, 20228, "Cannot access table '%s' in exclusive mode. Table is open by another user", "TDIZTable::AddIndex", Given) \
    X(CheckInTransactionDatabaseNotWithin, 20229, "Database is not within a transaction. Cannot perform operation", "TDIZBaseSession::CheckInTransaction", Given) \
    X(OpenDatabaseKLocked, 20230, "Database is locked", "TDIZDiskPageManager::OpenDatabase and TDIZDiskPageManager::InternalReadPage", Given) \
    X(TruncateDatabaseScope, 20231, "", "TDIZDiskPageManager::TruncateDatabase and 2 more (message: scope)", Given) \
    X(InternalRemovePageScope, 20232, "", "TDIZDiskPageManager::InternalRemovePage and TDIZDatabaseFreeSpaceManager::FreePage (message: scope)", Given) \
    X(CommitCannotCommitChanges, 20233, "Cannot commit changes. Locks of modified tables failed", "TDIZDiskDatabaseData::Commit and TDIZLocalCursor::EndBatchUpdate", Given) \
    X(AddRWLocksBeforeCommitSomeTableLocks, 20234, "Some table locks still exist", "TDIZDatabaseTableLockManager::AddRWLocksBeforeCommit", Given) \
    X(ConnectSessionCannotOpenDatabase, 20235, "Cannot open database in multi-user and signle-user mode at the same time", "TDIZDiskDatabaseData::ConnectSession", Given) \
    X(GetPageCountKLocked, 20236, "Database is locked", "TDIZDiskPageManager::GetPageCount", Given) \
    X(CreateDatabaseInvalidDatabaseFormat, 20237, "Invalid database format", "TDIZDiskDatabaseData::CreateDatabase and 4 more", Given) \
    X(RepairOnOpenString, 20238, "", "TDIZDatabase::RepairOnOpen", Given) \
    X(SingleUserConnectCannotUnlockSessions, 20240, "Cannot unlock sessions file", "TDIZActiveSessionsFile::SingleUserConnect", Given) \
    X(SingleUserDisconnectCannotUnlockSessions, 20241, "Cannot unlock sessions file", "TDIZActiveSessionsFile::SingleUserDisconnect", Given) \
    X(DiskTableDataOpenTableCannotAccessTable2, 20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors", "TDIZDiskTableData::OpenTable and TDIZDiskTableData::OpenForRepair", Given) \
    X(GetFieldNameByVisibleNumberInvalidFieldNumber, 20243, "Invalid field number in ORDER BY clause: %d", "TDIZAOOperator::GetFieldNameByVisibleNumber", Given) \
    X(BuildAOTreeHavingConditionNot, 20244, "'Having' condition is not applicable", "TDIZSQLSelect::BuildAOTree", Given) \
    X(AOGroupByInvalidFieldGroup, 20245, "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, " "FieldExists = %d", "TDIZAOGroupBy", Given) \
    X(RunSubqueryMustHave, 20246, "Subquery must have only one result field, but subquery's FieldCount=%d", "TDIZExprNodeSubquery::Run", Given) \
    X(ExprNodeSubqueryGetDataValueSubqueryMustHave, 20247, "Subquery must have only one row", "TDIZExprNodeSubquery::GetDataValue and TDIZExprNodeSubquery::GetSubqueryFieldValue", Given) \
    X(ForEachBlobFieldInvalidBlobField, 20248, "Invalid blob field size", "ForEachBlobField and TDIZLocalBLOBStream::SetSize", Given) \
    X(ExprNodeSubqueryGetDataValueSubqueryMustHave2, 20249, "Subquery must have one row, but it contains 0 rows", "TDIZExprNodeSubquery::GetDataValue", Given) \
    X(UpdateRecordIndexError, 20250, "Index error: cannot delete entry. Entry not found", "TDIZBTreeRecordIndex::UpdateRecord", Given) \
    X(ExprNodeBooleanAddAsIndexScanConditionPointerNil, 20254, "Pointer is nil", "TDIZExprNodeBoolean::AddAsIndexScanCondition and TDIZExprNodeBoolean::ExtendIndexScanCondition", Given) \
    X(ExprNodeBooleanAddAsIndexScanConditionInvalidIndexSearch, 20255, "Invalid index for search", "TDIZExprNodeBoolean::AddAsIndexScanCondition", Given) \
    X(ValidateAdvFieldDefsInvalidBlobCompressionMode, 20257, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot " "create table '%s'", "TDIZTable::ValidateAdvFieldDefs", Given) \
    X(FindNoActiveIndex, 20258, "No active index is set for Key search. Set Table.IndexName to the index on search fields.", "TableSearch::Find and TDIZTableData::FindKey", Given) \
    X(ParseValuesCountMismatch, 20259, "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, column %d", "TDIZSQLInsert::ParseValues and 2 more", Given) \
    X(ParseForFilterEndSQLCommand, 20260, "End of SQL command expected, but '%s' found at line %d, column %d", "TDIZExpression::ParseForFilter and 4 more", Given) \
    X(ParseMathFunction, 20261, "", "ParseMathFunction", Given) \
    X(ParseMathFunctionRaiseArgumentExpected, 20262, "", "ParseMathFunction (message: RaiseArgumentExpected)", Given) \
    X(ParseMathFunction2, 20263, "", "ParseMathFunction", Given) \
    X(ParsePower, 20264, "", "ParsePower", Given) \
    X(ParsePowerRaiseArgumentExpected, 20265, "", "ParsePower (message: RaiseArgumentExpected)", Given) \
    X(ParsePower2, 20266, "", "ParsePower", Given) \
    X(ParsePowerComma, 20267, "comma (\",\") expected but not found at line %d, column %d", "ParsePower", Given) \
    X(ParsePowerRaiseArgumentExpected2, 20268, "", "ParsePower (message: RaiseArgumentExpected)", Given) \
    X(SetResultFieldsExpression, 20269, "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly " "expression is not aggregate, but it uses fields not included into group fields", "TDIZAOGroupBy::SetResultFields", Given) \
    X(BuildReferenceConditionJoinNot, 20270, "ON condition for JOIN is not applicable", "TDIZSQLSelect::BuildReference", Given) \
    X(ParseUnionSubselectCannot, 20272, "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select " "... union select ...) instead", "TDIZSQLUnion::Parse", Given) \
    X(ChangeDatabaseSettingsMaxConnectionsValueMust, 20274, "MaxConnections value must be positive ( >= 0)", "TDIZDatabase::ChangeDatabaseSettings", Given) \
    X(ParseCoalesce, 20275, "", "ParseCoalesce", Given) \
    X(ParseCoalesceCoalesceArgumentsMissing, 20276, "COALESCE arguments are missing at line %d, column %d", "ParseCoalesce", Given) \
    X(ParseExtract, 20277, "", "ParseExtract", Given) \
    X(ParseExtractTokenExpected, 20278, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseExtract", Given) \
    X(ParseExtractTokenExpected2, 20279, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseExtract", Given) \
    X(ParseExtractExpectWord, 20280, "", "ParseExtract (message: ExpectWord)", Given) \
    X(ParseExtractRaiseArgumentExpected, 20281, "", "ParseExtract (message: RaiseArgumentExpected)", Given) \
    X(ParseExtract2, 20282, "", "ParseExtract", Given) \
    X(TDateLiteralCode, 20283, "", "TDateLiteral", Given) \
    X(TDateLiteralCode2, 20284, "", "TDateLiteral", Given) \
    X(TDateLiteralCode3, 20285, "", "TDateLiteral", Given) \
    X(TDateLiteralCode4, 20286, "", "TDateLiteral", Given) \
    X(TDateLiteralCode5, 20287, "", "TDateLiteral", Given) \
    X(TDateLiteralCode6, 20288, "", "TDateLiteral", Given) \
    X(CheckTransactionNotFailedCannotCommitChanges, 20289, "Cannot commit changes. A change of the transaction failed; roll the transaction back", "TDIZDatabaseData::CheckTransactionNotFailed and TDIZLocalCursor::EndBatchUpdate", Own) \
    X(AddSmallBlobCannotAddBlob, 20290, "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, " "SizeInBlobPageIndex=%d", "TDIZDiskBlobManager::AddSmallBlob", Given) \
    X(GetDirectBlobInfoFromRecordBufferCannotReadBlob, 20291, "Cannot read BLOB field value", "TDIZDiskBlobManager::GetDirectBlobInfoFromRecordBuffer", Given) \
    X(ValidateInvalidTableRecordPageIndex, 20292, "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, " "MostUpdated.RecordCount=%d", "TDIZBTreeRecordPageIndex::Validate", Given) \
    X(GetClosestRecordBufferIndexError, 20293, "Index error: invalid page number", "TDIZBTreeRecordIndex::GetClosestRecordBuffer", Given) \
    X(ParseLikeInvalidEscapeCharacter, 20294, "Invalid escape character length (should be a single character) at line %d, column %d", "TDIZExpression::ParseLike", Given) \
    X(AssignCannotIndexBlob, 20295, "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please use " "CAST(blob_field, string) function to convert BLOB field to a string expression before " "indexing.", "TDIZRecordKeyRef::Assign", Given) \
    X(RebuildDatabaseFileCannotReplaceDatabase, 20296, "Cannot replace database file '%s'. The file is used by other " "connections", "TDIZDatabase::RebuildDatabaseFile and 2 more", Own) \
    X(CopyTableCannotCopyTable, 20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created.", "TDIZTable::CopyTable", Given) \
    X(ConnectDatabasePasswordInvalid, 20298, "Database password is invalid.", "TDIZLocalSession::Connect", Given) \
    X(SynchronizePageErrorReadingDatabase, 20299, "Error reading database file page. Page No: %d, type %d", "TDIZDiskPageManager::SynchronizePage and 3 more", Given) \
    X(GetChainPageNoErrorGettingTh, 20300, "Error getting %d-th table file page. Probably database is corrupted and needs repair.", "TDIZInternalDBTransactedAccessFile::GetChainPageNo and TDIZInternalDBTransactedAccessFile::WriteFile", Given) \
    X(InitFileHeaderInvalidPageNumber, 20301, "Invalid page number", "TDIZInternalDBTransactedAccessFile::InitFileHeader", Given) \
    X(CheckIndexCollationCannotOpenTable, 20302, "Cannot open table '%s'. Its indexes were built under the collation '%s', but the " "collation in use is '%s'. The indexes must be rebuilt", "TDIZDiskTableData::CheckIndexCollation", Own) \
    X(RebuildDatabaseFileThereNotEnough, 20303, "There is not enough free space on drive to perform required operation with the " "database file.", "TDIZDatabase::RebuildDatabaseFile and 2 more", Given) \
    X(RebuildIndexesCannotRebuildIndexes, 20305, "Cannot rebuild the indexes of table '%s' inside a transaction or batch update", "TDIZDiskTableData::RebuildIndexes", Own) \
    X(RebuildIndexesTableNotFound, 20306, "Table '%s' not found", "TDIZLocalCursor::RebuildIndexes", Own) \
    X(CheckValueFitsInvalidRecordData, 20310, "Invalid record data for index key. FieldNo=%d", "TDIZRecordKeyRef::CheckValueFits", Own) \
    X(OpenForRepairCannotRepairTable, 20311, "Cannot repair table '%s' inside a transaction or batch update", "TDIZDiskTableData::OpenForRepair", Own) \
    X(InternalWritePageCannotWriteDatabase, 20312, "Cannot write database page %d: its header marks it as removed. Probably database is " "corrupted and needs repair.", "TDIZDiskPageManager::InternalWritePage", Own) \
    X(StartedEngineMemoryManagerEngineMemoryManager, 30001, "Engine memory manager is not started", "StartedEngineMemoryManager and TDIZMemoryManager::FreeAndNillBlock", Given) \
    X(ReallocBlockString, 30002, "", "TDIZMemoryManager::ReallocBlock", Given) \
    X(GetMemMemoryLimitExceeded, 30004, "Memory limit exceeded (Limit = %d bytes)", "TDIZMemoryManager::GetMem", Given) \
    X(GetMemoryBufferSizeInvalidPointer, 30005, "Invalid pointer", "TDIZMemoryManager::GetMemoryBufferSize", Given) \
    X(FieldDefSetFieldDefDataTypeUnsupportedDataType, 30007, "Unsupported data type '%s'", "TDIZFieldDef::SetFieldDefDataType", Given) \
    X(FieldDefSetFieldDefDataTypeUnsupportedDataType2, 30008, "Unsupported data type '%s'", "TDIZFieldDef::SetFieldDefDataType", Given) \
    X(GetLastAutoincNoSequenceLastValueSession, 30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first", "TDIZBaseFieldManager::GetLastAutoinc", Given) \
    X(ReallocBlockReallocMemError, 30014, "ReallocMem error: %s", "TDIZMemoryManager::ReallocBlock", Given) \
    X(GetMemError, 30015, "GetMem error: %s", "TDIZMemoryManager::GetMem", Given) \
    X(GetTypedValueValueNull, 30016, "Value is Null", "TDIZVariant::GetTypedValue", Given) \
    X(BaseConstraintManagerCheckConstraintsFieldNotFound, 30024, "Field #%d not found", "TDIZBaseConstraintManager::CheckConstraints", Given) \
    X(BaseConstraintManagerCheckConstraintsConstraintViolated, 30026, "Constraint '%s' violated. Value in field '%s' cannot be null", "TDIZBaseConstraintManager::CheckConstraints", Given) \
    X(BaseConstraintManagerLinkObjectIdFieldNotFound, 30027, "Field '%s' not found", "TDIZBaseConstraintManager::LinkObjectId", Given) \
    X(BaseConstraintManagerCheckConstraintsFieldNotFound2, 30028, "Field #%d not found", "TDIZBaseConstraintManager::CheckConstraints", Given) \
    X(BaseConstraintManagerCheckConstraintsConstraintViolated2, 30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'", "TDIZBaseConstraintManager::CheckConstraints", Given) \
    X(BaseConstraintManagerCheckConstraintsConstraintViolated3, 30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'", "TDIZBaseConstraintManager::CheckConstraints", Given) \
    X(FieldDefsToAdvFieldDefsFieldNotFound, 30031, "Field #%d not found", "DIZFieldDefsToAdvFieldDefs", Given) \
    X(FieldDefsToAdvFieldDefs, 30032, "", "DIZFieldDefsToAdvFieldDefs", Given) \
    X(AssignNotImplementedYet, 30035, "Not implemented yet", "TDIZConstraintDefs::Assign", Given) \
    X(CheckConstraintsNotImplementedYet, 30036, "Not implemented yet", "TDIZBaseConstraintManager::CheckConstraints", Given) \
    X(LinkObjectIdNotImplementedYet, 30037, "Not implemented yet", "TDIZBaseConstraintManager::LinkObjectId", Given) \
    X(FillConstraintAutoNamesNotImplementedYet, 30038, "Not implemented yet", "TDIZBaseConstraintManager::FillConstraintAutoNames", Given) \
    X(FieldDefsToAdvFieldDefsNotImplementedYet, 30039, "Not implemented yet", "DIZFieldDefsToAdvFieldDefs", Given) \
    X(CreateConstraintManagerNotImplementedYet, 30040, "Not implemented yet", "TDIZMemoryTableData and TDIZTableData::CreateConstraintManager", Given) \
    X(CompareValuesCannotCompareIncompatible, 30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'", "CompareValues", Given) \
    X(CompareWideUnknownReturnCode, 30045, "Unknown return code: %d", "CompareWide", Given) \
    X(CompareWideUnicodeComparisonNot, 30046, "Unicode comparison is not supported: the wide-string collation failed", "CompareWide", Given) \
    X(CompareInUnknownDataType, 30047, "Unknown DataType: '%s'", "CompareIn", Given) \
    X(GetDataTypeValueSizeUnknownDataType, 30050, "Unknown DataType: '%s'", "GetDataTypeValueSize", Given) \
    X(ConvertValueCannotCastFrom, 30051, "Cannot cast from '%s' to '%s'", "ConvertValue", Given) \
    X(ConvertValueCannotCastFrom2, 30052, "Cannot cast from '%s' to '%s'", "ConvertValue", Given) \
    X(CopyValueToNewMemoryCannotCopyData, 30054, "Cannot copy data into new memory", "CopyValueToNewMemory", Given) \
    X(BlobTableOfNotImplementedYet, 30058, "Not implemented yet", "BlobTableOf and TDIZTemporaryTableData", Given) \
    X(IsReservedWordMissingSymbol, 30059, "Missing symbol ')' at line %d, column %d", "IsReservedWord", Given) \
    X(IsReservedWordUnexpectedSymbolFound, 30060, "Unexpected symbol ')' found at line %d, column %d", "IsReservedWord", Given) \
    X(IsReservedWordUnterminatedString, 30061, "Unterminated string at line %d, column %d", "IsReservedWord", Given) \
    X(IsReservedWordInvalidNumericSymbol, 30062, "Invalid numeric symbol '%s' at line %d, column %d", "IsReservedWord", Given) \
    X(IsReservedWordUnterminatedComment, 30063, "Unterminated comment at line %d, column %d", "IsReservedWord", Own) \
    X(ParseForBooleanExpressionBooleanExpressionExpected, 30066, "Boolean expression expected, but '%s' found at line %d, column %d", "TDIZExpression::ParseForBooleanExpression", Given) \
    X(ParseBooleanTestTokenExpected, 30067, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZExpression::ParseBooleanTest", Given) \
    X(ParseBooleanTermBooleanExpressionExpected, 30069, "Boolean expression expected, but '%s' found at line %d, column %d", "TDIZExpression::ParseBooleanTerm", Given) \
    X(ParseSearchConditionBooleanExpressionExpected, 30070, "Boolean expression expected, but '%s' found at line %d, column %d", "TDIZExpression::ParseSearchCondition", Given) \
    X(ParseNumericLiteralIntegerNumberOut, 30072, "Integer number out of range: '%s' at line %d, column %d", "TDIZExpression::ParseNumericLiteral", Own) \
    X(ParseSetFunction, 30073, "", "ParseSetFunction", Given) \
    X(ParseSetFunction2, 30074, "", "ParseSetFunction", Given) \
    X(ParseSetFunction3, 30075, "", "ParseSetFunction", Given) \
    X(ParseCast, 30076, "", "ParseCast", Given) \
    X(ParseCastCannotConvertExpression, 30077, "Cannot convert an expression to specified type: '%s'", "ParseCast", Given) \
    X(ParsePosition, 30078, "", "ParsePosition", Given) \
    X(ParsePositionRaiseArgumentExpected, 30079, "", "ParsePosition (message: RaiseArgumentExpected)", Given) \
    X(ParsePositionTokenExpected, 30080, "Token '%s' expected, but '%s' found at line %d, column %d", "ParsePosition", Given) \
    X(ParsePositionRaiseArgumentExpected2, 30081, "", "ParsePosition (message: RaiseArgumentExpected)", Given) \
    X(ParsePosition2, 30082, "", "ParsePosition", Given) \
    X(ParseLength, 30083, "", "ParseLength", Given) \
    X(ParseLength2, 30084, "", "ParseLength", Given) \
    X(ParseLengthRaiseArgumentExpected, 30085, "", "ParseLength (message: RaiseArgumentExpected)", Given) \
    X(ParseLastAutoinc, 30086, "", "ParseLastAutoinc", Given) \
    X(ParseLastAutoinc2, 30089, "", "ParseLastAutoinc", Given) \
    X(ParseCaseFunction, 30090, "", "ParseCaseFunction", Given) \
    X(ParseCaseFunction2, 30091, "", "ParseCaseFunction", Given) \
    X(ParseCaseFunctionStringArgumentExpected, 30092, "String argument expected for function '%s', but '%s' found at line %d, column %d", "ParseCaseFunction", Given) \
    X(ParseToString, 30093, "", "ParseToString", Given) \
    X(ParseToStringRaiseArgumentExpected, 30094, "", "ParseToString (message: RaiseArgumentExpected)", Given) \
    X(ParseToStringTokenExpected, 30095, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseToString", Given) \
    X(ParseToStringDateFormatExpected, 30096, "Const DateFormat string expected, but '%s' found at line %d, column %d", "ParseToString", Given) \
    X(ParseToString2, 30097, "", "ParseToString", Given) \
    X(ParseSubstring, 30098, "", "ParseSubstring", Given) \
    X(ParseSubstringRaiseArgumentExpected, 30099, "", "ParseSubstring (message: RaiseArgumentExpected)", Given) \
    X(ParseSubstringTokenExpected, 30100, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseSubstring", Given) \
    X(ParseSubstringRaiseArgumentExpected2, 30101, "", "ParseSubstring (message: RaiseArgumentExpected)", Given) \
    X(ArgumentExpectedFunction, 30102, "Argument expected for function '%s' at line %d, column %d", "ParseSetFunction and Arg", Given) \
    X(ParseSubstringTokenExpected2, 30103, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseSubstring", Given) \
    X(ParseSubstring2, 30104, "", "ParseSubstring", Given) \
    X(ParseToDate, 30105, "", "ParseToDate", Given) \
    X(ParseToDate2, 30106, "", "ParseToDate", Given) \
    X(ParseToDateRaiseArgumentExpected, 30107, "", "ParseToDate (message: RaiseArgumentExpected)", Given) \
    X(ParseToDateExpectCloseParenthesis, 30108, "", "ParseToDate (message: Expect)", Given) \
    X(ParseToDateDateFormatExpected, 30109, "Const DateFormat string expected, but '%s' found at line %d, column %d", "ParseToDate", Given) \
    X(GetResultValueNull, 30110, "Value is Null", "TDIZExpression::GetResult", Given) \
    X(ParseForLocateCountFieldNames, 30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)", "TDIZExpression::ParseForLocate", Given) \
    X(SetAsVariantUnsupportedVariantType, 30113, "Unsupported Variant Type %s", "TDIZVariant::SetAsVariant", Given) \
    X(AsVariantUnsupportedVariantType, 30114, "Unsupported Variant Type %s", "TDIZVariant::AsVariant", Given) \
    X(AssignCursorFieldNotFound, 30115, "Field '%s' not found", "TDIZExprNodeField::AssignCursor", Given) \
    X(ExprNodeBooleanGetDataValueUnknownOperator, 30116, "Unknown operator: '%s'", "TDIZExprNodeBoolean::GetDataValue", Given) \
    X(ExprNodeComparisonGetDataValueUnknownOperator, 30117, "Unknown operator: '%s'", "TDIZExprNodeComparison::GetDataValue and Holds", Given) \
    X(ParseForBooleanExpressionUnexpectedEndSQL, 30118, "Unexpected end of SQL command found at line %d, column %d", "TDIZExpression::ParseForBooleanExpression", Given) \
    X(ParseForFilterBlankSQLCommand, 30119, "Blank SQL command", "TDIZExpression::ParseForFilter", Given) \
    X(EvaluateLikeNotStringArgument, 30120, "Not string argument in function '%s'", "TDIZExprNodeBoolean::EvaluateLike", Given) \
    X(EvaluateArithmeticUnknownOperator, 30121, "Unknown operator: '%s'", "EvaluateArithmetic", Given) \
    X(InvertValueCannotInvertValue, 30123, "Cannot invert value with not numeric type '%s'", "TDIZVariant::InvertValue", Given) \
    X(ArithmeticInCommonType, 30124, "", "TDIZVariant::ArithmeticInCommonType", Given) \
    X(DivisionError, 30128, "Division error: %s", "TDIZVariant::Division", Given) \
    X(ToDateAMPMWord, 30129, "AM/PM word expected, but '%s' found", "TDateFormater::ToDate", Given) \
    X(EvaluateCurrentDateTimeUnknownOperator, 30130, "Unknown operator: '%s'", "EvaluateCurrentDateTime and TDIZExprNodeDateFunction::GetDataValue", Given) \
    X(EvaluateStringFunctionUnknownOperator, 30131, "Unknown operator: '%s'", "EvaluateStringFunction", Given) \
    X(AggregateAccumulatorAccumulateNotNumericArgument, 30132, "Not numeric argument in numeric operator '%s'", "TDIZAggregateAccumulator::Accumulate", Given) \
    X(AggregateAccumulatorAccumulateNotNumericArgument2, 30133, "Not numeric argument in numeric operator '%s'", "TDIZAggregateAccumulator::Accumulate", Given) \
    X(AccumulateUnknownOperator, 30134, "Unknown operator: '%s'", "TDIZAggregateAccumulator::Accumulate", Given) \
    X(ParseForValueExpressionUnexpectedEndSQL, 30136, "Unexpected end of SQL command found at line %d, column %d", "TDIZExpression::ParseForValueExpression", Given) \
    X(FreeAndNillBlockMemoryOverrunDetected, 30137, "Memory overrun detected", "TDIZMemoryManager::FreeAndNillBlock", Given) \
    X(FreeAndNillBlockFreeAndNillMemError, 30138, "FreeAndNillMem error: %s", "TDIZMemoryManager::FreeAndNillBlock", Given) \
    X(CompareInValueNull, 30140, "Value is Null", "CompareIn and 2 more", Given) \
    X(SetPreparedStateCannotPerformThis, 30141, "Cannot perform this operation on an open dataset", "TDIZQuery::SetPreparedState", Given) \
    X(SetPreparedStateNoSQLStatement, 30142, "No SQL statement available", "TDIZQuery::SetPreparedState", Given) \
    X(BuildAOTreeSearchConditionNot, 30144, "Search condition is not applicable", "TDIZSQLSelect::BuildAOTree", Given) \
    X(ParseNextCommandBlankSQLCommand, 30145, "Blank SQL command", "TDIZSQLProcessor::ParseNextCommand", Given) \
    X(InsertSelectedBlankSQLCommand, 30146, "Blank SQL command", "TDIZSQLInsert::InsertSelected and 2 more", Given) \
    X(SQLProcessorParseNextCommandObjectExpected, 30147, "Object type keyword expected, but '%s' found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Given) \
    X(SQLProcessorParseNextCommandObjectWord, 30148, "", "TDIZSQLProcessor::ParseNextCommand (message: objectWord)", Given) \
    X(SQLProcessorParseNextCommandObjectExpected2, 30149, "Object type keyword expected, but '%s' found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Given) \
    X(SQLProcessorParseNextCommandObjectWord2, 30150, "", "TDIZSQLProcessor::ParseNextCommand (message: objectWord)", Given) \
    X(SQLProcessorParseNextCommandObjectExpected3, 30151, "Object type keyword expected, but '%s' found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Given) \
    X(SQLProcessorParseNextCommandObjectWord3, 30152, "", "TDIZSQLProcessor::ParseNextCommand (message: objectWord)", Given) \
    X(SQLProcessorParseNextCommandSQLTokenExpected, 30153, "SQL token expected, but '%s' found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Given) \
    X(SQLProcessorParseNextCommandSQLTokenExpected2, 30154, "SQL token expected, but '%s' found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Given) \
    X(SQLSelectParseBlankSQLCommand, 30155, "Blank SQL command", "TDIZSQLSelect::Parse", Given) \
    X(ParseSQLTokenExpected, 30156, "SQL token expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::Parse", Given) \
    X(SQLSelectParseCount, 30158, "", "TDIZSQLSelect::Parse (message: ParseCount)", Given) \
    X(SQLSelectParseCount2, 30159, "", "TDIZSQLSelect::Parse (message: ParseCount)", Given) \
    X(ParseSelectItemExpressionExpected, 30160, "Expression expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseSelectItem", Given) \
    X(DDLTableManipulationParseColumnOptionsUnexpectedEnd, 30161, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::Parse and 6 more", Given) \
    X(ParseSelectItemFieldPseudonymExpected, 30162, "Field pseudonym expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseSelectItem", Given) \
    X(SQLSelectParseTableNameExpected, 30165, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::Parse", Given) \
    X(SQLSelectParseTableNameExpected2, 30166, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::Parse", Given) \
    X(SQLSelectParseJoinsTokenExpected, 30167, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Given) \
    X(SQLSelectParseJoinsUnexpected, 30168, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Given) \
    X(SQLSelectParseJoinsUnexpected2, 30169, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Given) \
    X(SQLSelectParseJoinsUnexpected3, 30170, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Given) \
    X(SQLSelectParseJoins, 30171, "", "TDIZSQLSelect::ParseJoins", Given) \
    X(SQLSelectParseJoins2, 30172, "", "TDIZSQLSelect::ParseJoins", Given) \
    X(SQLSelectParseJoins3, 30173, "", "TDIZSQLSelect::ParseJoins", Given) \
    X(SQLSelectParseJoinsUnexpected4, 30174, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Given) \
    X(SQLSelectParseJoinsTokenExpected2, 30175, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Given) \
    X(ParseJoinsTableNameExpected, 30176, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseJoins", Given) \
    X(CheckPseudonymFieldPseudonymExpected, 30177, "Field pseudonym expected, but '%s' found at line %d, column %d", "TDIZSQLCommand::CheckPseudonym", Given) \
    X(ParseTableReferenceQuotedPasswordExpected, 30178, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, " "column %d", "TDIZSQLSelect::ParseTableReference", Given) \
    X(ParseTableReferenceFieldNameExpected, 30179, "Field name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseTableReference", Given) \
    X(SQLSelectParseFromTableExpected, 30180, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseFrom and TDIZSQLSelect::ParseTableReference", Given) \
    X(SQLSelectParseFromTableExpected2, 30181, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseFrom", Given) \
    X(SQLSelectParseFromTableExpected3, 30182, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseFrom", Given) \
    X(ParseFrom, 30183, "", "TDIZSQLSelect::ParseFrom", Given) \
    X(ParseFromTokenExpected, 30184, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::ParseFrom", Given) \
    X(SQLSelectParseTokenExpected, 30185, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLSelect::Parse", Given) \
    X(SQLCursorCommandParseOrderByUnexpectedTokenFound, 30186, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLCursorCommand::ParseOrderBy", Given) \
    X(ParseOrderByFieldNameExpected, 30187, "Field name expected, but '%s' found at line %d, column %d", "TDIZSQLCursorCommand::ParseOrderBy", Given) \
    X(ParseOrderByTokenExpected, 30188, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLCursorCommand::ParseOrderBy", Given) \
    X(SQLCursorCommandParseOrderByUnexpectedTokenFound2, 30189, "Unexpected token '%s' found at line %d, column %d", "TDIZSQLCursorCommand::ParseOrderBy", Given) \
    X(ParseCorrespondingTokenExpected, 30193, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUnion::ParseCorresponding", Given) \
    X(ParseQueryPrimaryTokenExpected, 30194, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUnion::ParseQueryPrimary", Given) \
    X(ApplyOrderByFromOrderClause, 30195, "Column '%s' from ORDER BY clause not found", "TDIZSQLCursorCommand::ApplyOrderBy", Given) \
    X(GetDataValueDatasetAONot, 30196, "Dataset and AO not assigned", "TDIZExprNodeField::GetDataValue and TDIZExprNodeField::ReadBlobText", Given) \
    X(AssignAOFieldNotFound, 30197, "Field '%s' not found", "TDIZExprNodeField::AssignAO", Given) \
    X(GetFieldInfoNodeNotField, 30198, "Node is not a field", "TDIZExpression::GetFieldInfo", Given) \
    X(AssignCursorValueNull, 30202, "Value is Null", "TDIZExprNodeField::AssignCursor", Given) \
    X(ParseValuesUnexpectedEnd, 30203, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::ParseValues", Given) \
    X(SQLInsertParseUnexpectedEnd, 30205, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::Parse", Given) \
    X(SQLInsertParseTokenExpected, 30206, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Given) \
    X(SQLInsertParseTableNameExpected, 30207, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Given) \
    X(SQLInsertParseTableNameExpected2, 30208, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Given) \
    X(SQLInsertParseUnexpectedEnd2, 30209, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::Parse", Given) \
    X(SQLInsertParseQuotedPasswordExpected, 30210, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Given) \
    X(SQLInsertParseUnexpectedEnd3, 30211, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::Parse", Given) \
    X(SQLInsertParseParenOrCommaExpected, 30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse and TDIZSQLInsert::ParseValues", Given) \
    X(SQLInsertParseUnexpectedEnd4, 30213, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLInsert::Parse", Given) \
    X(ParseValues, 30214, "'(' symbol expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::ParseValues", Given) \
    X(SQLUpdateParseTableNameExpected, 30217, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Given) \
    X(SQLDeleteParseTokenExpected, 30218, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLDelete::Parse", Own) \
    X(ParseDeleteNeedsOne, 30219, "DELETE needs one table to delete from, but '%s' found at line %d, column %d", "TDIZSQLDelete::Parse", Own) \
    X(SQLUpdateParseTokenExpected, 30220, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Given) \
    X(SQLUpdateParseTokenExpected2, 30221, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Given) \
    X(SQLUpdateParseTokenExpected3, 30222, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Given) \
    X(SQLUpdateParseUnexpectedEnd, 30223, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLUpdate::Parse", Given) \
    X(ParseElementListTokenExpected, 30226, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseElementList and TDIZDDLTableManipulation::ParseIndexFields", Given) \
    X(ParseFieldNameExpected, 30227, "Field name expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse and 3 more", Given) \
    X(ParseColumnFieldTypeExpected, 30228, "Field type expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumn", Given) \
    X(ParseElementListParenOrCommaExpected, 30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseElementList and 5 more", Given) \
    X(SQLDeleteParseTableNameExpected, 30230, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLDelete::Parse and 3 more", Given) \
    X(SQLCommandParseTableNameExpected, 30231, "Field name expected, but expression '%s...' found at line %d, column %d", "TDIZSQLCommand::ParseTableName", Given) \
    X(ParseColumnTypeUnknownFieldType, 30232, "Unknown field type '%s' at line %d, column %d", "TDIZDDLTableManipulation::ParseColumnType", Given) \
    X(ParseColumnType, 30233, "'(' symbol expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumnType", Given) \
    X(ParseColumnTypeDecimalConstantExpected, 30235, "Decimal constant expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumnType", Given) \
    X(ParseColumnTypeParenOrCommaExpected, 30236, "')' or ',' symbol expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumnType", Given) \
    X(DDLTableManipulationParseColumnOptionsUnexpectedEnd2, 30237, "Unexpected end of SQL command found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumnOptions", Given) \
    X(ParseTableNameQuotedPasswordExpected, 30238, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d", "TDIZSQLCommand::ParseTableName", Given) \
    X(ParseUnexpectedToken, 30246, "Unexpected token '%s' found at line %d, column %d", "TDIZDDLTableManipulation::Parse and 2 more", Given) \
    X(ExecSQLCannotCreateTable, 30247, "Cannot create table. Table '%s' already exists", "TDIZDDLCreateTable::ExecSQL and TDIZSQLCursorCommand::CopyIntoTable", Given) \
    X(ExecSQLErrorCreatingTable, 30248, "Error creating table: '%s'", "TDIZDDLCreateTable::ExecSQL", Given) \
    X(DDLCreateTableParseBlankSQLCommand, 30249, "Blank SQL command", "TDIZDDLCreateTable::Parse", Given) \
    X(ExecSQLErrorDroppingTable, 30250, "Error dropping table: '%s'", "TDIZDDLDropTable::ExecSQL", Given) \
    X(DDLDropTableParseBlankSQLCommand, 30251, "Blank SQL command", "TDIZDDLDropTable::Parse", Given) \
    X(DDLAlterTableParseADD, 30252, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d", "TDIZDDLAlterTable::Parse", Given) \
    X(DDLAlterTableParseADD2, 30253, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d", "TDIZDDLAlterTable::Parse", Given) \
    X(AlterFieldNotFound, 30259, "Field '%s' not found", "TDIZDDLAlterTable::Alter", Given) \
    X(DDLAlterTableParseBlankSQLCommand, 30261, "Blank SQL command", "TDIZDDLAlterTable::Parse", Given) \
    X(ExecSQLErrorAlteringTable, 30265, "Error altering table: '%s'", "TDIZDDLAlterTable::ExecSQL", Given) \
    X(DDLCreateIndexParseBlankSQLCommand, 30266, "Blank SQL command", "TDIZDDLCreateIndex::Parse", Given) \
    X(DDLTableManipulationParseElementIndexKeywordExpected, 30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseElement and TDIZDDLCreateIndex::Parse", Given) \
    X(DDLTableManipulationParseElementIndexKeywordExpected2, 30268, "'INDEX' keyword expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseElement and TDIZDDLCreateIndex::Parse", Given) \
    X(ParseElementIndexNameExpected, 30269, "index name expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseElement and TDIZDDLCreateIndex::Parse", Given) \
    X(DDLCreateIndexParseKeywordExpected, 30270, "'ON' keyword expected, but '%s' found at line %d, column %d", "TDIZDDLCreateIndex::Parse", Given) \
    X(DDLCreateIndexParseKeywordExpected2, 30271, "'ON' keyword expected, but '%s' found at line %d, column %d", "TDIZDDLCreateIndex::Parse", Given) \
    X(Parse, 30273, "'(' symbol expected, but '%s' found at line %d, column %d", "TDIZDDLCreateIndex::Parse", Given) \
    X(ParseIndexFieldsFieldNameExpected, 30274, "Field name expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseIndexFields and TDIZDDLCreateIndex::Parse", Given) \
    X(DDLCreateIndexParseQuotedPasswordExpected, 30275, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d", "TDIZDDLCreateIndex::Parse", Given) \
    X(DDLCreateIndexParseParenOrCommaExpected, 30276, "')' or ',' symbol expected, but '%s' found at line %d, column %d", "TDIZDDLCreateIndex::Parse", Given) \
    X(DDLDropIndexParseUnexpectedEnd, 30278, "Unexpected end of SQL command found at line %d, column %d", "TDIZDDLDropIndex::Parse", Given) \
    X(DDLDropIndexParseUnexpectedEnd2, 30281, "Unexpected end of SQL command found at line %d, column %d", "TDIZDDLDropIndex::Parse", Given) \
    X(DDLDropIndexParseQuotedPasswordExpected, 30282, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d", "TDIZDDLDropIndex::Parse", Given) \
    X(ExprNodeGetDataTypeCannotDetermineExpression, 30283, "Cannot determine expression type", "TDIZExprNode::GetDataType and 2 more", Given) \
    X(ExprNodeFieldGetDataTypeCannotDetermineExpression, 30284, "Cannot determine expression type", "TDIZExprNodeField::GetDataType", Given) \
    X(GetMemCannotAllocateBytes, 30286, "Cannot allocate %d bytes", "TDIZMemoryManager::GetMem", Given) \
    X(GetDataTypeUnknownOperator, 30287, "Unknown operator: '%s'", "TDIZExprNodeDateFunction::GetDataType", Given) \
    X(FieldTypeToAdvancedFieldTypeUnknownDataType, 30289, "Unknown DataType: '%s'", "FieldTypeToAdvancedFieldType", Given) \
    X(ParseAutoincOptionsUnexpectedEnd, 30290, "Unexpected end of SQL command found at line %d, column %d", "TDIZDDLTableManipulation::ParseAutoincOptions", Given) \
    X(DDLTableManipulationExpectIntegerIntegerExpected, 30291, "Integer expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ExpectInteger and TDIZDDLTableManipulation::ParseColumnOptions", Given) \
    X(DDLTableManipulationExpectIntegerIntegerExpected2, 30292, "Integer expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ExpectInteger and TDIZDDLTableManipulation::ExpectBoundText", Given) \
    X(ParseAutoincOptionsUnexpectedToken, 30294, "Unexpected token '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseAutoincOptions", Given) \
    X(ParseAutoincOptionsUnsupportedAutoincDataType, 30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d", "TDIZDDLTableManipulation::ParseAutoincOptions", Given) \
    X(ParseDefaultErrorParsingParameter, 30297, "Error parsing parameter '%s' at line %d, column %d", "TDIZDDLTableManipulation::ParseDefault", Given) \
    X(ParseColumnOptionsDefaultValueDeclared, 30299, "default value for column '%s' declared twice", "TDIZDDLTableManipulation::ParseColumnOptions", Given) \
    X(LoadFromStreamReadTableSchemaObjectID, 30303, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadStreamValue)", Given) \
    X(LoadFromStreamReadTableObjectID, 30304, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadStreamValue)", Given) \
    X(ConstraintDefUniqueLoadFromStreamReadTableSchemaName, 30305, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Given) \
    X(ConstraintDefUniqueLoadFromStreamReadTableSchemaName2, 30306, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Given) \
    X(ConstraintDefUniqueLoadFromStreamReadTableName, 30307, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Given) \
    X(ConstraintDefUniqueLoadFromStreamReadTableName2, 30308, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Given) \
    X(LoadFromStreamReadColumnCount, 30309, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadItemCount)", Given) \
    X(LoadFromStreamReadColumnObjectID, 30310, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadStreamValue)", Given) \
    X(ConstraintDefUniqueLoadFromStreamReadColumnName, 30311, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Given) \
    X(ConstraintDefUniqueLoadFromStreamReadColumnName2, 30312, "", "TDIZConstraintDefUnique::LoadFromStream (message: ReadCountedString)", Given) \
    X(SaveToStreamWriteTableSchemaObjectID, 30313, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteTableObjectID, 30314, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteTableSchemaName, 30315, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteCountedString)", Given) \
    X(LoadFromStreamUnknownConstraintType, 30316, "Unknown Constraint Type: '%d'", "TDIZConstraintDefUnique::SaveToStream and TDIZConstraintDefs::LoadFromStream", Given) \
    X(LoadFromStreamReadIndexObjectID, 30317, "", "TDIZConstraintDefUnique::LoadFromStream and TDIZConstraintDefUnique::SaveToStream (message: ReadStreamValue)", Given) \
    X(SaveToStreamWriteIndexObjectID, 30318, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteStreamValue)", Given) \
    X(CheckConstraintsPrimaryKeyConstraint, 30319, "Primary Key constraint '%s' violated. Duplicate found.", "TDIZConstraintDefUnique::SaveToStream and TDIZBaseConstraintManager::CheckConstraints", Given) \
    X(CheckConstraintsConstraintUniqueViolated, 30320, "Constraint unique '%s' violated. Duplicate found.", "TDIZConstraintDefUnique::SaveToStream and 3 more", Given) \
    X(ConstraintDefUniqueLoadFromStreamReadIndexName, 30321, "", "TDIZConstraintDefUnique::LoadFromStream and TDIZConstraintDefUnique::SaveToStream (message: ReadCountedString)", Given) \
    X(ConstraintDefUniqueLoadFromStreamReadIndexName2, 30322, "", "TDIZConstraintDefUnique::LoadFromStream and TDIZConstraintDefUnique::SaveToStream (message: ReadCountedString)", Given) \
    X(ConstraintDefUniqueSaveToStreamWriteIndexName, 30323, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteCountedString)", Given) \
    X(ConstraintDefUniqueSaveToStreamWriteIndexName2, 30324, "", "TDIZConstraintDefUnique::SaveToStream (message: WriteCountedString)", Given) \
    X(BaseConstraintManagerLinkObjectId, 30325, "", "TDIZBaseConstraintManager::LinkObjectId", Given) \
    X(LinkObjectIdIndexNotFound, 30326, "Index '%s' not found", "TDIZBaseConstraintManager::LinkObjectId", Given) \
    X(SetResultFieldsInvalidTableName, 30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s", "TDIZSQLUpdate::Parse and TDIZAOTable::SetResultFields", Given) \
    X(BaseConstraintManagerCheckConstraintsFieldNotFound3, 30329, "Field #%d not found", "TDIZBaseConstraintManager::CheckConstraints", Given) \
    X(BaseConstraintManagerCheckConstraintsConstraintViolated4, 30330, "Constraint '%s' violated. Value in field '%s' cannot be null", "TDIZBaseConstraintManager::CheckConstraints", Given) \
    X(BaseConstraintManagerLinkObjectId2, 30331, "", "TDIZBaseConstraintManager::LinkObjectId", Given) \
    X(BaseConstraintManagerLinkObjectIdFieldNotFound2, 30332, "Field '%s' not found", "TDIZBaseConstraintManager::LinkObjectId", Given) \
    X(ParseLastAutoincExpectCloseParenthesis, 30334, "", "ParseLastAutoinc (message: Expect)", Given) \
    X(ExprNodeSystemFieldNotFound, 30337, "Field '%s' not found", "TDIZExprNodeSystem", Given) \
    X(ExprNodeSystemGetDataValueUnknownOperator, 30338, "Unknown operator: '%s'", "TDIZExprNodeSystem::GetDataValue", Given) \
    X(InternalAddCreatedMethodNotOverrided, 30339, "The method '%s' not overrided in class '%s'", "TDIZMetaObjectDefs::InternalAddCreated", Given) \
    X(ObtainBlockUnknownGetMemMethod, 30340, "Unknown GetMem method type: %d", "ObtainBlock", Given) \
    X(TableDataRenameFieldFieldNotFound, 30343, "Field '%s' not found", "TDIZTableData::RenameField", Given) \
    X(TableDataRenameFieldCannotRenameField, 30344, "Cannot rename field '%s'. Field '%s' already exists", "TDIZTableData::RenameField", Given) \
    X(CursorRenameFieldFieldNotFound, 30345, "Field '%s' not found", "TDIZCursor::RenameField", Given) \
    X(CursorRenameFieldCannotRenameField, 30346, "Cannot rename field '%s'. Field '%s' already exists", "TDIZCursor::RenameField", Given) \
    X(AlterRestructureTableError, 30347, "Restructure table error: '%s'", "TDIZDDLAlterTable::Alter", Given) \
    X(DeleteFieldDefFieldNotFound, 30349, "Field '%s' not found", "TDIZAdvFieldDefs::DeleteFieldDef", Given) \
    X(AlterFieldNameAlready, 30351, "Field by name '%s' already exists", "TDIZDDLAlterTable::Alter", Given) \
    X(DDLAlterTableParseTokenExpected, 30352, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLAlterTable::Parse", Given) \
    X(ParseNextCommandUnexpectedEndSQL, 30353, "Unexpected end of SQL command found at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Given) \
    X(DDLRenameTableParseBlankSQLCommand, 30354, "Blank SQL command", "TDIZDDLRenameTable::Parse", Given) \
    X(DDLRenameTableParseTokenExpected, 30355, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLRenameTable::Parse", Given) \
    X(InsertValuesParameterValueUndefined, 30356, "Parameter Value undefined (FieldName='%s', Type='%s')", "TDIZSQLInsert::InsertValues", Given) \
    X(ParseValuesErrorParsingParameter, 30357, "Error parsing parameter '%s' at line %d, column %d", "TDIZSQLInsert::ParseValues and TDIZSQLUpdate::Parse", Given) \
    X(IsReservedWordValueParameterNot, 30358, "Value for parameter '%s' not found", "IsReservedWord", Given) \
    X(AssignVariantToFieldValueNull, 30359, "Value is Null", "AssignVariantToField", Given) \
    X(DatabaseFileCreateAndOpenFileCannotCreateFile, 30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", "TDIZDatabaseFile::CreateAndOpenFile", Given) \
    X(DeleteFileCannotDeleteFile, 30362, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s", "TDIZDatabaseFile::DeleteFile", Given) \
    X(OpenFileCannotOpenFile, 30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s", "TDIZDatabaseFile::OpenFile", Given) \
    X(CloseFileCannotCloseFile, 30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s", "TDIZDatabaseFile::CloseFile", Given) \
    X(OpenFileUnknownAccessMode, 30366, "Unknown Access mode: '%d'", "TDIZDatabaseFile::OpenFile", Given) \
    X(OpenFileUnknownShareMode, 30367, "Unknown Share mode: '%d'", "TDIZDatabaseFile::OpenFile", Given) \
    X(SetSizeCannotTruncateFile, 30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s", "TDIZDatabaseFile::SetSize", Given) \
    X(GetSizeCannotGetFile, 30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s", "TDIZDatabaseFile::GetSize", Given) \
    X(SetPositionCannotSetFile, 30372, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d", "TDIZDatabaseFile::SetPosition and TDIZDatabaseFile::WriteBuffer", Given) \
    X(DatabaseFileCreateAndOpenFileCannotCreateFile2, 30374, "Cannot create file with blank FileName", "TDIZDatabaseFile::CreateAndOpenFile", Given) \
    X(CheckOpenedCannotPerformThis, 30376, "Cannot perform this operation (%s) on a closed file", "TDIZDatabaseFile::CheckOpened", Given) \
    X(CheckClosedCannotPerformThis, 30377, "Cannot perform this operation (%s) on a opened file", "TDIZDatabaseFile::CheckClosed", Given) \
    X(RenameFileCannotRenameFile, 30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s", "TDIZDatabaseFile::RenameFile", Given) \
    X(FlushFileBuffersCannotFlushFile, 30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s", "TDIZDatabaseFile::FlushFileBuffers", Given) \
    X(PageTypeNameUnknownPageType, 30382, "Unknown Page Type: (%d)", "PageTypeName", Given) \
    X(InternalDBTransactedAccessFileCreateFileCannotCreateInternal, 30383, "Cannot create Internal file. File already exists. StartPageNo=%d", "TDIZInternalDBTransactedAccessFile::CreateFile", Given) \
    X(ReadFileCannotReadInternal, 30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d", "TDIZInternalDBTransactedAccessFile::ReadFile", Given) \
    X(GetFileSizeCannotReadBytes, 30388, "Cannot Read %d bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d", "TDIZInternalDBTransactedAccessFile::GetFileSize and TDIZInternalDBTransactedAccessFile::ReadFile", Given) \
    X(InternalDBTransactedAccessFileCheckOpenCannotPerformThis, 30389, "Cannot perform this operation (%s) on closed internal file", "TDIZInternalDBTransactedAccessFile::CheckOpen and 2 more", Given) \
    X(CreateDirectoryErrorCreatingSystemDirectory, 30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.", "TDIZSystemDirectory::CreateDirectory", Given) \
    X(OpenFileTableListFile, 30393, "Table list file already opened.", "TDIZTableListFile::OpenFile", Given) \
    X(CreateTableCannotCreateTable, 30395, "Cannot create table. Table '%s' already exists", "TDIZDiskTableData::CreateTable and 4 more", Given) \
    X(OpenTableTableNotExists, 30396, "Table '%s' not exists.", "TDIZTableListFile::OpenTable", Given) \
    X(RenameTableTableNotExists, 30397, "Table '%s' not exists.", "TDIZTableListFile::RenameTable", Given) \
    X(CheckNameInvalidTableName, 30398, "Invalid table name '%s': longer than 255 bytes", "TDIZTableListFile::CheckName", Own) \
    X(GetNextObjectIDCannotPerformThis, 30399, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::GetNextObjectID", Given) \
    X(GetNextObjectIDCannotReadFrom, 30400, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ", "TDIZDiskPageManager::GetNextObjectID", Given) \
    X(GetNextObjectIDCannotGetNextObjectID, 30401, "Cannot get NextObjectID. File area is Locked.", "TDIZDiskPageManager::GetNextObjectID", Given) \
    X(CheckFieldNoFieldNotFound, 30402, "Field #%d not found", "CheckFieldNo and TDIZBaseFieldManager::GetLastAutoinc", Given) \
    X(CheckFieldNoFieldNotFound2, 30403, "Field #%d not found", "CheckFieldNo", Given) \
    X(LoadMostUpdatedInvalidMostUpdated, 30404, "Invalid most-updated state", "TDIZDiskPageManager::GetNextObjectID and 4 more", Given) \
    X(RemoveTableTableNotExists, 30405, "Table '%s' not exists.", "TDIZTableListFile::RemoveTable", Given) \
    X(InitObjectIDCannotWriteAfter, 30406, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d", "TDIZDiskPageManager::InitObjectID", Given) \
    X(LoadFromStreamReadAutoincIncrement, 30407, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Given) \
    X(LoadFromStreamReadAutoincInitialValue, 30408, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Given) \
    X(LoadFromStreamReadAutoincMinValue, 30409, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Given) \
    X(LoadFromStreamReadAutoincMaxValue, 30410, "", "TDIZFieldDef::LoadFromStream (message: ReadStreamValue)", Given) \
    X(LoadFromStreamReadAutoincCycled, 30411, "", "TDIZFieldDef::LoadFromStream (message: ReadBool)", Given) \
    X(SaveToStreamWriteAutoincIncrement, 30412, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteAutoincInitialValue, 30413, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteAutoincMinValue, 30414, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteAutoincMaxValue, 30415, "", "TDIZFieldDef::SaveToStream (message: WriteStreamValue)", Given) \
    X(SaveToStreamWriteAutoincCycled, 30416, "", "TDIZFieldDef::SaveToStream (message: WriteBool)", Given) \
    X(SearchEAMErrorReadingDatabase, 30423, "Error reading database file page. Page No: %d, type %d", "TDIZDatabaseFreeSpaceManager::SearchEAM", Given) \
    X(SetPFSBitErrorReadingDatabase, 30424, "Error reading database file page. Page No: %d, type %d", "TDIZDatabaseFreeSpaceManager::SetPFSBit", Given) \
    X(DatabaseFreeSpaceManagerSetPFSBitPage, 30425, "Page: %d already used", "TDIZDatabaseFreeSpaceManager::SetPFSBit", Given) \
    X(DatabaseFreeSpaceManagerSetPFSBitPage2, 30427, "Page: %d already free", "TDIZDatabaseFreeSpaceManager::SetPFSBit", Given) \
    X(UpdateEAMErrorReadingDatabase, 30428, "Error reading database file page. Page No: %d, type %d", "TDIZDatabaseFreeSpaceManager::UpdateEAM", Given) \
    X(DatabaseFreeSpaceManagerSetPFSBitPage3, 30430, "Page: %d cannot be addressed. TotalPageCount=%d", "TDIZDatabaseFreeSpaceManager::SetPFSBit and 2 more", Given) \
    X(UpdateEAMPage, 30431, "Page: %d cannot be addressed. TotalPageCount=%d", "TDIZDatabaseFreeSpaceManager::UpdateEAM", Given) \
    X(FindLastUsedPageErrorReadingDatabase, 30432, "Error reading database file page. Page No: %d, type %d", "TDIZDatabaseFreeSpaceManager::FindLastUsedPage", Given) \
    X(CheckPageNoForSystemPagesCannotDeletePFS, 30434, "Cannot delete PFS or EAM page. PageNo=%d", "TDIZDatabaseFreeSpaceManager::CheckPageNoForSystemPages", Given) \
    X(ReadCryptoHeaderCannotPerformThis, 30436, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::ReadCryptoHeader", Given) \
    X(WriteCryptoHeaderCannotPerformThis, 30437, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::WriteCryptoHeader", Given) \
    X(CreateAndOpenDatabaseCannotEncryptPassword, 30438, "Cannot encrypt the password check block of database file '%s'", "TDIZDiskPageManager::WriteCryptoHeader and TDIZDiskPageManager::CreateAndOpenDatabase", Given) \
    X(ReadCryptoHeaderCannotReadFrom, 30439, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ", "TDIZDiskPageManager::ReadCryptoHeader", Given) \
    X(ReadLockedBytesCannotPerformThis, 30441, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::ReadLockedBytes", Given) \
    X(ReadLockedBytesCannotReadFrom, 30442, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ", "TDIZDiskPageManager::ReadLockedBytes", Given) \
    X(WriteLockedBytesCannotPerformThis, 30443, "Cannot perform this operation (%s) on a closed file", "TDIZDiskPageManager::WriteLockedBytes", Given) \
    X(WriteLockedBytesCannotWriteJournal, 30444, "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s", "TDIZDiskPageManager::WriteLockedBytes", Given) \
    X(OpenDatabaseCannotOpenDatabase, 30445, "Cannot open database - incorrect password", "TDIZDatabase::OpenOwnHandle and TDIZDiskPageManager::OpenDatabase", Given) \
    X(InternalReadPageDecryptPageError, 30446, "Decrypt page error. Check CRC failed. PageNo: %d", "TDIZDiskPageManager::InternalReadPage", Given) \
    X(TableCopyTableText, 30448, "", "TDIZTable::CopyTable", Given) \
    X(DatabaseRebuildDatabaseFileText2, 30449, "", "TDIZDatabase::RebuildDatabaseFile", Given) \
    X(TableCopyTableText2, 30450, "", "TDIZTable::CopyTable", Given) \
    X(RenameTableTableAlreadyExists, 30451, "Table %s already exists", "TDIZLocalCursor::RenameTable", Given) \
    X(LocalCursorRenameTableCannotRenameTable, 30452, "Cannot rename table '%s' into itself", "TDIZLocalCursor::RenameTable", Given) \
    X(ValidateAdvFieldDefsCannotCreateTable, 30453, "Cannot create table '%s' with field: %s %s(%d)", "TDIZTable::ValidateAdvFieldDefs", Given) \
    X(CompactDatabaseOperationFailed, 30456, "Operation %s failed: %s", "TDIZDatabase::CompactDatabase", Given) \
    X(DDLDropIndexExecSQLBlankSQLCommand, 30457, "Blank SQL command", "TDIZDDLDropIndex::ExecSQL", Given) \
    X(DDLDropIndexExecSQLTokenExpected, 30458, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLDropIndex::ExecSQL", Given) \
    X(ExecSQLUnexpectedEnd, 30459, "Unexpected end of SQL command found at line %d, column %d", "TDIZDDLDropIndex::ExecSQL", Given) \
    X(DDLDropIndexExecSQLTokenExpected2, 30460, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLDropIndex::ExecSQL", Given) \
    X(DDLDropIndexExecSQLBlankSQLCommand2, 30461, "Blank SQL command", "TDIZDDLDropIndex::ExecSQL", Given) \
    X(DDLDropIndexExecSQLTokenExpected3, 30462, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLDropIndex::ExecSQL", Given) \
    X(DDLDropIndexExecSQLBlankSQLCommand3, 30463, "Blank SQL command", "TDIZDDLDropIndex::ExecSQL", Given) \
    X(DDLDropIndexExecSQLTokenExpected4, 30464, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLDropIndex::ExecSQL", Given) \
    X(ParseCast2, 30465, "", "ParseCast", Given) \
    X(CastDataSizeUnsupportedDataType, 30466, "Unsupported data type '%s'", "CastDataSize", Given) \
    X(ParseCaseInputExpressionCase, 30467, "Input expression for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Given) \
    X(ParseCaseTokenExpected, 30468, "Token '%s' expected, but '%s' found at line %d, column %d", "ParseCase", Given) \
    X(ParseCaseWhenExpressionCase, 30469, "When Expression for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Given) \
    X(ParseCaseExpectWord, 30470, "", "ParseCase (message: ExpectWord)", Given) \
    X(ParseCaseElseResultExpression, 30471, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Given) \
    X(ParseCaseExpectWord2, 30472, "", "ParseCase (message: ExpectWord)", Given) \
    X(ParseCaseSearchConditionCase, 30474, "Search Condition for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Given) \
    X(ParseCaseExpectWord3, 30475, "", "ParseCase (message: ExpectWord)", Given) \
    X(ParseCaseWhenExpressionCase2, 30476, "When Expression for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Given) \
    X(ParseCaseElseResultExpression2, 30477, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d", "ParseCase", Given) \
    X(ParseCaseExpectWord4, 30478, "", "ParseCase (message: ExpectWord)", Given) \
    X(ParseMimeToBin, 30479, "", "ParseMimeToBin", Given) \
    X(ParseMimeToBinStringArgumentExpected, 30480, "String argument expected for function '%s', but '%s' found at line %d, column %d", "ParseMimeToBin", Given) \
    X(ParseMimeToBin2, 30481, "", "ParseMimeToBin", Given) \
    X(InternalReadPageInvalidPointer, 30482, "Invalid pointer", "TDIZTemporaryPageManager::InternalReadPage and TDIZTemporaryRecordManager::ReadRecordNumber", Given) \
    X(GetDBFileConnectionsCountCannotUnlockSessions, 30484, "Cannot unlock sessions file", "TDIZActiveSessionsFile::GetDBFileConnectionsCount", Given) \
    X(DDLDropTableParseTokenExpected, 30485, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLDropTable::Parse", Given) \
    X(DDLCreateTableParseTokenExpected, 30486, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLCreateTable::Parse", Given) \
    X(DDLCreateTableParseTokenExpected2, 30487, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLCreateTable::Parse", Given) \
    X(DDLTableManipulationParseColumnTokenExpected, 30488, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumn", Given) \
    X(DDLTableManipulationParseColumnTokenExpected2, 30489, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZDDLTableManipulation::ParseColumn", Given) \
    X(DDLTruncateTableParseBlankSQLCommand, 30490, "Blank SQL command", "TDIZDDLTruncateTable::Parse", Given) \
    X(ExecSQLErrorTruncatingTable, 30491, "Error truncating table: '%s'", "TDIZDDLTruncateTable::ExecSQL", Given) \
    X(ParseSubqueryMissingSymbol, 30492, "Missing symbol ')' at line %d, column %d", "TDIZExpression::ParseSubquery", Given) \
    X(SQLInsertParseTableNameExpected3, 30493, "Table name expected, but '%s' found at line %d, column %d", "TDIZSQLInsert::Parse", Given) \
    X(SQLUpdateParseTokenExpected4, 30494, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Given) \
    X(SQLUpdateParseTokenExpected5, 30495, "Token '%s' expected, but '%s' found at line %d, column %d", "TDIZSQLUpdate::Parse", Given) \
    X(ParseForRowSubqueryExpressionUnexpectedEndSQL, 30497, "Unexpected end of SQL command found at line %d, column %d", "TDIZExpression::ParseForRowSubqueryExpression", Given) \
    X(DDLDropIndexParseTableNameExpected, 30498, "Table name expected, but '%s' found at line %d, column %d", "TDIZDDLDropIndex::Parse", Given) \
    X(ValidateAdvFieldDefsMissingFieldName, 30499, "Missing field name. FieldNo=%d, table '%s'", "TDIZTable::ValidateAdvFieldDefs", Given) \
    X(ParseRound, 30502, "", "ParseRound", Given) \
    X(ParseRoundRaiseArgumentExpected, 30503, "", "ParseRound (message: RaiseArgumentExpected)", Given) \
    X(ParseRoundRaiseArgumentExpected2, 30504, "", "ParseRound (message: RaiseArgumentExpected)", Given) \
    X(RoundingModeOfWordArgumentExpectedFunction, 30505, "Argument expected for function '%s' at line %d, column %d", "ParseRound and RoundingModeOfWord", Given) \
    X(ParseRound2, 30506, "", "ParseRound", Given) \
    X(NameTooLong, 30900, "", "metadata.h", Own) \
    X(NoRecordFieldRoutines, 30901, "", "RaiseFieldNo", Own) \
    X(NilSavedPosition, 30902, "", "RaiseFieldNo", Own) \
    X(InvalidDefinitionValue, 30903, "", "metadata.h", Own) \
    X(RaiseNotSupportedOperationNotSupported, 30910, "Operation '%s' is not supported yet", "RaiseNotSupported and 6 more", Own) \
    X(ParseSubquerySubqueriesNotSupported, 30911, "Subqueries are not supported yet at line %d, column %d", "TDIZExpression::ParseSubquery", Own) \
    X(ParseNextCommandStatementNotSupported, 30912, "Statement '%s' is not supported yet at line %d, column %d", "TDIZSQLProcessor::ParseNextCommand", Own) \
    X(RecoverHotJournalJournalDamaged, 30913, "The journal file '%s' of database file '%s' is damaged (%s); it is kept as it is and nothing was written to the database. The database needs a repair.", "TDIZDiskPageManager::RecoverHotJournal, TDIZDiskPageManager::RollbackChange and TDIZDiskPageManager::OpenDatabase", Own)
// clang-format on

namespace engine {

namespace ec {
#define DIZ_DEFINE_ERROR_CODE(name, code, message, raisedBy, origin) inline constexpr int32_t name = code;
DIZ_ENGINE_ERROR_CODES(DIZ_DEFINE_ERROR_CODE)
#undef DIZ_DEFINE_ERROR_CODE
}  // namespace ec

enum class TDIZErrorCodeOrigin : uint8_t { Given, Own };

struct TDIZErrorCodeInfo {
    int32_t Code;
    std::string_view Name;
    std::string_view Message;
    std::string_view RaisedBy;
    TDIZErrorCodeOrigin Origin;
};

// The whole table in code order.
std::span<const TDIZErrorCodeInfo> ErrorCodeTable();
// The entry of a code; null for a code the table does not hold.
const TDIZErrorCodeInfo* FindErrorCode(int32_t code);

}  // namespace engine
