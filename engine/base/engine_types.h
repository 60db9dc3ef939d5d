// The vocabulary every layer of the engine shares: its enumerations and the
// small records that identify a record, carry a date and time or describe a
// navigation step.  Ordinals are persisted (metadata streams, typed values,
// the database file) and compared, so members are never inserted, removed
// or reordered.  Wherever an enumeration is stored it occupies one byte.
//
// The enumerations are scoped; code that uses many members brings them in
// with `using enum`.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace engine {

// Storage type of a value: how its bytes lie in a record buffer and how a
// typed value holds them.  bftUnknown also marks a value without a type.
enum class TDIZBaseFieldType : uint8_t {
    bftUnknown,
    bftChar,
    bftWideChar,
    bftVarchar,
    bftWideVarchar,
    bftSignedInt8,
    bftSignedInt16,
    bftSignedInt32,
    bftSignedInt64,
    bftUnsignedInt8,
    bftUnsignedInt16,
    bftUnsignedInt32,
    bftSingle,
    bftDouble,
    bftExtended,
    bftDate,
    bftTime,
    bftDateTime,
    bftBlob,
    bftClob,
    bftWideClob,
    bftLogical,
    bftCurrency,
    bftBytes,
    bftVarBytes,
    bftBFile,
};
inline constexpr int BaseFieldTypeCount = 26;

// Column type of a table column as the user and SQL see it.
enum class TDIZAdvancedFieldType : uint8_t {
    aftUnknown,
    aftChar,
    aftString,
    aftWideChar,
    aftWideString,
    aftShortint,
    aftSmallint,
    aftInteger,
    aftLargeint,
    aftByte,
    aftWord,
    aftCardinal,
    aftAutoInc,
    aftAutoIncShortint,
    aftAutoIncSmallint,
    aftAutoIncInteger,
    aftAutoIncLargeint,
    aftAutoIncByte,
    aftAutoIncWord,
    aftAutoIncCardinal,
    aftSingle,
    aftDouble,
    aftExtended,
    aftBoolean,
    aftCurrency,
    aftDate,
    aftTime,
    aftDateTime,
    aftTimeStamp,
    aftBytes,
    aftVarBytes,
    aftBlob,
    aftGraphic,
    aftMemo,
    aftFormattedMemo,
    aftWideMemo,
    aftGuid,
};
inline constexpr int AdvancedFieldTypeCount = 37;

// Operators and built-in functions of expressions (evaluated by the SQL
// engine): an undefined value and 65 operators.
enum class TDIZDataOperator : uint8_t {
    doUNDEFINED,
    doEQ,
    doNE,
    doGT,
    doLT,
    doGE,
    doLE,
    doNOT,
    doAND,
    doOR,
    doIN,
    doNOTIN,
    doEXISTS,
    doBETWEEN,
    doNOTBETWEEN,
    doLIKE,
    doNOTLIKE,
    doISNULL,
    doISNOTNULL,
    doTRUE,
    doFALSE,
    doADD,
    doSUB,
    doMUL,
    doDIV,
    doCONCAT,
    doUPPER,
    doLOWER,
    doTRIM,
    doLTRIM,
    doRTRIM,
    doLENGTH,
    doPOS,
    doSUBSTRING,
    doSUM,
    doAVG,
    doMIN,
    doMAX,
    doCOUNT,
    doCOUNTALL,
    doSYSDATE,
    doCURRENT_DATE,
    doCURRENT_TIME,
    doTODATE,
    doTOSTRING,
    doEXTRACT,
    doCAST,
    doLASTAUTOINC,
    doMIMETOBIN,
    doROWNUM,
    doABS,
    doACOS,
    doASIN,
    doATAN,
    doCEIL,
    doCOS,
    doEXP,
    doFLOOR,
    doLOG,
    doPOWER,
    doRAND,
    doROUND,
    doSIGN,
    doSIN,
    doSQR,
    doSQRT,
};
inline constexpr int DataOperatorCount = 66;

// Table lock types: intent-shared, shared, shared with intent to read-write,
// exclusive intent read-write, read-write, update, exclusive.
enum class TDIZLockType : uint8_t { ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX };

// Result of comparing two typed values where either may be null.
enum class TDIZCompareResult : uint8_t { cmprEqual, cmprLower, cmprGreater, cmprLeftNull, cmprRightNull, cmprBothNull };

// Condition of a key search and of an index scan condition.
enum class TDIZSearchCondition : uint8_t { scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual };

enum class TDIZGetRecordMode : uint8_t { grmCurrent, grmNext, grmPrior };
enum class TDIZGetRecordResult : uint8_t { grrOK, grrBOF, grrEOF, grrError };
enum class TDIZBLOBOpenMode : uint8_t { bomWrite, bomRead, bomReadWrite };

// Internal files of the database file's system directory.
enum class TDIZDBFileType : uint8_t { dbftUnknown, dbftTablesList, dbftActiveSessionsList };

enum class TDIZShareMode : uint8_t { smExclusive, smShareDenyNone, smShareDenyWrite };
enum class TDIZAccessMode : uint8_t { amReadOnly, amReadWrite };

enum class TDIZJoinType : uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };
enum class TDIZUnionType : uint8_t { autUnion, autIntersect, autExcept };
enum class TDIZTableType : uint8_t { attTable, attJoinedTable, attSubQuery };
enum class TDIZQueryExprType : uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };
enum class TDIZBatchMoveType : uint8_t { bmtAppend, bmtAppendUpdate, bmtCopy, bmtDelete, bmtUpdate, bmtSynchronize };

// Kind of a constraint definition; the ordinal is its tag in the metadata
// stream.  ctFK has no definition.
enum class TDIZConstraintType : uint8_t { ctPK, ctFK, ctUnique, ctNotNull, ctCheck };

// The part the SQL EXTRACT function takes from a date or time.
enum class TDIZDateTimeExtractField : uint8_t { dtefYear, dtefMonth, dtefDay, dtefHour, dtefMinute, dtefSecond };

// Index structure; every index the engine creates is itBTree.
enum class TDIZIndexType : uint8_t { itBTree, itAnotherOne };

// BLOB compression of a field.
enum class TDIZCompressionAlgorithm : uint8_t { acaNone, acaZLIB, acaBZIP, acaPPM };
enum class TDIZCompressionLevel : uint8_t { aclNone, aclFastest, aclNormal, aclMaximum };
// The same choice as the dataset components publish it.
enum class TCompressionAlgorithm : uint8_t { caNone, caZLIB, caBZIP, caPPM };

// Cipher and hash pairing with which a database file's pages are encrypted.
enum class TDIZCryptoAlgorithm : uint8_t {
    craRijndael_128,
    craRijndael_256,
    craDES_Single,
    craDES_Triple,
    craBlowfish,
    craTwofish_128,
    craTwofish_256,
    craSquare,
};

#pragma pack(push, 1)

// Identifier of a record or of a BLOB entry: page number and item number on
// that page.  Identifiers order by page first, then item (unsigned).
struct TDIZPageItemID {
    int32_t PageNo = 0;
    uint16_t PageItemNo = 0;

    friend bool operator==(const TDIZPageItemID& a, const TDIZPageItemID& b)
    {
        return a.PageNo == b.PageNo && a.PageItemNo == b.PageItemNo;
    }
    friend std::strong_ordering operator<=>(const TDIZPageItemID& a, const TDIZPageItemID& b)
    {
        int32_t pa = a.PageNo, pb = b.PageNo;
        if (pa != pb)
            return pa <=> pb;
        uint16_t ia = a.PageItemNo, ib = b.PageItemNo;
        return ia <=> ib;
    }
};

// The engine's date and time: day number with 1 = 0001-01-01 and
// milliseconds since midnight (0 .. 86,399,999).
struct TDIZDateTime {
    int32_t Date = 0;
    int32_t Time = 0;

    friend bool operator==(const TDIZDateTime& a, const TDIZDateTime& b)
    {
        return a.Date == b.Date && a.Time == b.Time;
    }
};

// A field's BLOB compression choice.
struct TDIZCompression {
    TDIZCompressionAlgorithm CompressionAlgorithm = TDIZCompressionAlgorithm::acaNone;
    uint8_t CompressionMode = 0;
    TDIZCompressionLevel CompressionLevel = TDIZCompressionLevel::aclNone;
};

#pragma pack(pop)

static_assert(sizeof(TDIZPageItemID) == 6);
static_assert(sizeof(TDIZDateTime) == 8);
static_assert(sizeof(TDIZCompression) == 3);

// One navigation step of the storage engine (memory only).
struct TDIZNavigationInfo {
    TDIZGetRecordMode GetRecordMode = TDIZGetRecordMode::grmCurrent;
    int32_t IndexID = -1;  // -1: physical order
    TDIZPageItemID RecordID;
    uint8_t* RecordBuffer = nullptr;
    bool FirstPosition = false;
    bool LastPosition = false;
    TDIZGetRecordResult GetRecordResult = TDIZGetRecordResult::grrOK;
    // grrError because another process held the table (the shared read
    // lock did not come).
    bool LockRefused = false;
};

// One sort key of the SQL engine (memory only).
struct TDIZSortSpecification {
    std::string TableName;
    std::string ColumnName;
    bool Descending = false;
};

// A database's password and the pairing its pages are encrypted with.  The
// password is a secret: never log it or put it into a message.
struct TDIZPassword {
    std::string Password;
    TDIZCryptoAlgorithm CryptoAlgorithm = TDIZCryptoAlgorithm::craRijndael_128;
};

// The storage engine's in-memory cache of one BLOB's data.
struct TDIZDiskBLOBCache {
    int32_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    bool Modified = false;
    uint8_t* BlobData = nullptr;
};

// Ordinal of an engine enumeration as stored in a byte.
template <typename E> constexpr uint8_t Ord(E value)
{
    return static_cast<uint8_t>(value);
}

}  // namespace engine
