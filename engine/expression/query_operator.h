// What expressions need of the SQL engine's relational operators (the
// operator tree a SELECT builds): a select-list item and the operator's
// result columns.  The operators themselves implement TDIZAO.
#pragma once

#include "engine/base/engine_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class TDIZVariant;
class TDIZExpression;

// One item of a select list or of a field-reference list.
struct TDIZSelectListItem {
    std::string TableName;
    std::string FieldName;
    std::string Pseudonym;
    bool IsExpression = false;
    bool AllFields = false;
};
using TDIZFields = std::vector<TDIZSelectListItem>;

// A relational operator as expressions see it: result columns numbered
// from 0, the current row's values, its operands for placing filter parts.
class TDIZAO {
public:
    virtual ~TDIZAO() = default;

    // Appends to columns the numbers of the result columns named fieldName
    // (ignoring ASCII case) that belong to a table the qualifier tableName
    // names (any table when it is empty; see QualifierNamesTable) and
    // answers how many there are.  unhide also finds hidden columns,
    // unhideChildrenOnly only those of the operands, scanOnlyVisibleFields
    // looks at visible columns only.
    virtual int32_t FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                                std::vector<int32_t>& columns, bool unhideChildrenOnly, bool scanOnlyVisibleFields) = 0;
    virtual std::string GetFieldNameByColumnNo(int32_t columnNo) = 0;
    virtual TDIZAdvancedFieldType GetFieldType(int32_t columnNo) = 0;
    virtual int32_t GetFieldSize(int32_t columnNo) = 0;
    virtual int32_t GetFieldPrecision(int32_t columnNo) = 0;
    // The current row's value of a column: a copy when copy is set.
    virtual void GetFieldValue(TDIZVariant& value, int32_t columnNo, bool copy, bool accessToHidden) = 0;

    // Operands (null for a leaf) and whether this is an outer join, whose
    // operands receive no filter parts.
    virtual TDIZAO* LeftOperand() { return nullptr; }
    virtual TDIZAO* RightOperand() { return nullptr; }
    virtual bool IsOuterJoin() const { return false; }
    // ANDs filter into the operator's own filter.
    virtual void SetFilter(std::unique_ptr<TDIZExpression> filter) = 0;
};

// Whether the qualifier written before a column's dot names a table that
// appears under tableName, with alias when it has one.  An aliased table is
// named by its alias only (as standard SQL has it): in
//   SELECT ... FROM t1 WHERE EXISTS (SELECT 1 FROM t1 AS x WHERE x.b < t1.b)
// the inner t1 is x, so t1.b is the outer table's column.  Names compare
// ignoring ASCII case; an empty qualifier names every table.
bool QualifierNamesTable(std::string_view qualifier, std::string_view tableName, std::string_view alias);

}  // namespace engine
