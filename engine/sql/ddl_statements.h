// The table and index statements: CREATE TABLE, ALTER TABLE, CREATE
// INDEX, DROP INDEX, DROP TABLE, TRUNCATE [TABLE] and RENAME [TABLE].
//
// Each one works through the table component of the table it names (a
// table of the query's database, of the in-memory database with MEMORY, or
// of another database file written "file.table" with an optional PASSWORD),
// so the engine's structure rules apply as they do for the application's
// own calls.  The statements parse in Parse and run in ExecSQL; they have
// no result cursor and change no rows.
//
// Column definitions: name type[(size)] followed by any of NOT NULL, NULL,
// DEFAULT value, MINVALUE v, MAXVALUE v, NOMINVALUE, NOMAXVALUE, PRIMARY
// [KEY], UNIQUE, BLOBBLOCKSIZE n, BLOBCOMPRESSIONMODE n,
// BLOBCOMPRESSIONALGORITHM name; an autoincrement type takes "(" options
// ")" (INCREMENT, INITIALVALUE / STARTVALUE, MINVALUE, MAXVALUE,
// NOMINVALUE, NOMAXVALUE, CYCLED, NOCYCLED, a width type name).  A word
// that is none of these is refused with its position (30229): a misspelt
// UNIQ or a REFERENCES clause must not be dropped without a word.
// Table-level elements: PRIMARY [KEY] [name] (fields) and [UNIQUE] INDEX
// [name] (fields); an index field is name [ASC|DESC] [CASE|NOCASE].
// Unnamed indexes are named "C_PK$", "C_Unique$" or "i$" followed by their
// fields joined by "$".
#pragma once

#include "engine/base/engine_types.h"
#include "engine/sql/sql_processor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class TDIZTable;
class TDIZAdvFieldDef;
class TDIZVariant;

// One column definition; only the properties that were written are set.
struct TSQLFieldDef {
    std::string FieldName;
    bool CreateIfNotExists = false;
    std::optional<TDIZAdvancedFieldType> FieldType;
    std::optional<int32_t> Length;
    std::optional<bool> Required;
    std::optional<int64_t> AutoincIncrement;
    std::optional<int64_t> AutoincLastValue;
    std::optional<int64_t> AutoincMinValue;
    std::optional<int64_t> AutoincMaxValue;
    std::optional<bool> AutoincCycled;
    std::optional<int32_t> BlobBlockSize;
    std::optional<TCompressionAlgorithm> BlobCompressionAlgorithm;
    std::optional<uint8_t> BlobCompressionMode;
    // DEFAULT: the value (a text for the computed defaults NOW, CURRENT_DATE
    // ... and for quoted texts, as the storage engine evaluates them; else
    // the written value itself); null when DEFAULT NULL was written.
    bool newDefaultValue = false;
    std::shared_ptr<TDIZVariant> DefaultValue;
    // MINVALUE / MAXVALUE; null for NOMINVALUE / NOMAXVALUE.
    bool newMinValue = false;
    std::shared_ptr<TDIZVariant> MinValue;
    bool newMaxValue = false;
    std::shared_ptr<TDIZVariant> MaxValue;

    // The written properties onto an advanced field definition.
    void ApplyTo(TDIZAdvFieldDef& def) const;
};

struct TDIZIndexField {
    std::string FieldName;
    bool desc = false;
    bool nocase = false;
};

struct TDIZDDLIndex {
    std::string IndexName;  // empty: generated
    bool Unique = false;
    bool Primary = false;
    std::vector<TDIZIndexField> IndexFields;

    // The written name, or C_PK$a$b, C_Unique$a, i$a.
    std::string EffectiveName() const;
};

// The target table, the column-definition grammar and the table component
// shared by the table statements.
class TDIZDDLTableManipulation : public TDIZSQLCommand {
public:
    using TDIZSQLCommand::TDIZSQLCommand;

    // The end check: a token after the statement raises 30246.
    void Parse() override;

    std::string Password;
    std::string DatabaseName;  // a database file; empty: the query's database
    std::string TableName;
    std::string TableAlias;
    std::vector<TSQLFieldDef> SQLFieldDefs;
    std::vector<TDIZDDLIndex> Indexes;

protected:
    // [MEMORY] [file.]table [alias] [PASSWORD 'pw'] at the current token.
    void ParseTarget();
    // "(" element {, element} ")"; the ")" stays current.
    void ParseElementList();
    // The index records onto the component: to its advanced index
    // definitions (cleared first when clearFirst) and to its restructure
    // index definitions.
    void ApplyIndexRecords(TDIZTable& table, bool clearFirst) const;

    // The table component of the target (not opened) with a database
    // component of its own for another file; freed with the guard.
    struct TTableHolder {
        explicit TTableHolder(TDIZDDLTableManipulation& command);
        ~TTableHolder();
        TTableHolder(const TTableHolder&) = delete;
        TTableHolder& operator=(const TTableHolder&) = delete;
        TDIZTable& operator*() const { return *Table; }
        TDIZTable* operator->() const { return Table; }
        TDIZDDLTableManipulation& Command;
        TDIZDatabase* Database = nullptr;
        TDIZTable* Table = nullptr;
    };

private:
    void ParseElement();
    void ParseIndexFields(TDIZDDLIndex& index);
    void ParseColumn(TSQLFieldDef& def);
    void ParseColumnType(TSQLFieldDef& def);
    void ParseAutoincOptions(TSQLFieldDef& def);
    void ParseColumnOptions(TSQLFieldDef& def);
    void ParseDefault(TSQLFieldDef& def);
    // An integer token (with an optional sign) as a 64-bit integer: 30292
    // for another token, 30291 when it does not convert.
    int64_t ExpectInteger();
    // A bound's value: a number (signed) or a quoted text.
    std::string ExpectBoundText();
    // After an option that left its last token current: the next token
    // must be a name, word, ")" or "," (30229).
    void NextOptionToken();
};

class TDIZDDLCreateTable : public TDIZDDLTableManipulation {
public:
    using TDIZDDLTableManipulation::TDIZDDLTableManipulation;
    void Parse() override;
    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;

    bool FCreateIfNotExists = false;
};

enum class TAlterType : uint8_t { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TDIZDDLAlterTable : public TDIZDDLTableManipulation {
public:
    using TDIZDDLTableManipulation::TDIZDDLTableManipulation;
    void Parse() override;
    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;

    TAlterType AlterType = TAlterType::atAdd;
    std::vector<std::string> DropColumnNames;
    std::string RenameColumnOldName;
    std::string RenameColumnNewName;
    std::string NewTableName;

protected:
    void Alter();
};

// RENAME [TABLE] old TO new (the processor has skipped TABLE).
class TDIZDDLRenameTable : public TDIZDDLAlterTable {
public:
    using TDIZDDLAlterTable::TDIZDDLAlterTable;
    void Parse() override;
};

class TDIZDDLDropTable : public TDIZDDLTableManipulation {
public:
    using TDIZDDLTableManipulation::TDIZDDLTableManipulation;
    void Parse() override;
    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;
};

class TDIZDDLTruncateTable : public TDIZDDLTableManipulation {
public:
    using TDIZDDLTableManipulation::TDIZDDLTableManipulation;
    void Parse() override;
    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;
};

class TDIZDDLCreateIndex : public TDIZSQLCommand {
public:
    using TDIZSQLCommand::TDIZSQLCommand;
    void Parse() override;
    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;

    bool Unique = false;
    std::string IndexName, DatabaseFileName, TableName, TableAlias, Password;
    bool InMemory = false;
    std::vector<TDIZIndexField> DIZIndexFields;
};

class TDIZDDLDropIndex : public TDIZSQLCommand {
public:
    using TDIZSQLCommand::TDIZSQLCommand;
    void Parse() override;
    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;

    std::string IndexName, DatabaseFileName, TableName, TableAlias, Password;
    bool InMemory = false;
};

// Registers the table and index statements with the processor.
void RegisterDDLStatements();

}  // namespace engine
