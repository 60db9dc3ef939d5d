// The data-changing statements: INSERT, UPDATE and DELETE.
//
// They change tables through the table component of their target, so every
// change takes the engine's ordinary road (defaults, constraints, indexes,
// BLOBs, record locks).  A statement is all or nothing: outside a
// transaction its changes are one batch of the target's cursor, committed
// when the last row is done and rolled back when any row fails (a
// constraint, a lock that does not come, a bad value); inside the user's
// transaction the failure is reported and the transaction can still be
// rolled back.
#pragma once

#include "engine/sql/sql_processor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace data {
class TField;
}

namespace engine {

class TDIZExpression;
class TDIZVariant;

// Stores an expression value into a dataset field by the field's type: a
// null clears it; integers, large integers, dates, times and date-times
// through their typed setters; a text into a BLOB or memo field as its
// text, another value there as its raw bytes; anything else through the
// platform's variant.  No value at all: 30359 "Value is Null".
void AssignVariantToField(const TDIZVariant* value, data::TField& field);

class TDIZSQLInsert : public TDIZSQLCommand {
public:
    TDIZSQLInsert(TDIZLexer& lexer, data::TDataSet* query);
    ~TDIZSQLInsert() override;

    // INSERT INTO [MEMORY] [file.]table [PASSWORD 'pw'] [(columns)]
    // VALUES (values) [, (values) ...].  Every row must have as many values
    // as the column list has names (20259 for the first that differs).
    void Parse() override;
    void ExecSQL(data::TDataSet* query, bool isRoot, bool requestLive, bool& readOnly, TDIZAO* parentQueryAO,
                 TDIZCursor* parentCursor) override;

    std::string TableName;
    std::string DatabaseFileName;
    std::string Password;
    std::vector<std::string> FieldNames;
    struct TValuesRow {
        std::vector<std::unique_ptr<TDIZExpression>> Values;
        int32_t LineNum = 0;
        int32_t ColumnNum = 0;
    };
    std::vector<TValuesRow> FieldValues;

private:
    void ParseValues();
};

// Registers INSERT, UPDATE and DELETE with the processor.
void RegisterDataStatements();

// Every statement of this folder that changes tables or structure: the
// DDL, the transaction statements, INSERT, UPDATE and DELETE.
void RegisterChangeStatements();

}  // namespace engine
