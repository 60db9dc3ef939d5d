// Filter expressions of the in-memory dataset:
//
//   [Ort] like 'Mül%' and ([Betrag] >= 100 or Bezahlt = -1) and not Name is null
//
// Field names bare or in square brackets; string literals in single quotes
// ('' for a quote); numbers with "." as decimal point; true, false, null;
// = <> < > <= >= like, is [not] null, in (...), and, or, not, + - * /.
// A comparison with null is false.  Strings compare by the collation, and
// without case with foCaseInsensitive; "= 'Mü*'" matches a prefix unless
// foNoPartialCompare.  A text compared with a date or number field is read
// as a date or number first.
#pragma once

#include "platform/db/db_types.h"
#include "platform/rtl/variant.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace data {

class TFilterExpression {
public:
    struct Node;
    // fieldNames: the names an expression may use (case-insensitive);
    // fieldTypes: their types, same order.  Raises EDatabaseError with the
    // position for a syntax error or an unknown field.
    TFilterExpression(const std::string& text, const std::vector<std::string>& fieldNames,
                      const std::vector<TFieldType>& fieldTypes, TFilterOptions options);
    ~TFilterExpression();

    // fieldValue(i) gives the value of field i of the record tested.
    bool Evaluate(const std::function<rtl::Variant(int)>& fieldValue) const;

private:
    std::unique_ptr<Node> FRoot;
    std::vector<TFieldType> FTypes;
    TFilterOptions FOptions;
};

// SQL LIKE with % and _; caseInsensitive compares letters without case.
bool LikeMatch(const std::string& text, const std::string& pattern, bool caseInsensitive);

}  // namespace data
