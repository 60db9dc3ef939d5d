// Field lists in one text, as indexes, ORDER BY, DISTINCT and GROUP BY pass
// them between the parts of a query ("Name;Vorname"), and the three
// parallel lists that describe an order: the field names, "ASC" or "DESC"
// for each, and "CASE" or "NO_CASE" for each (what FindOrCreateIndex and
// ApplyDistinct take).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {
class TStrings;
}

namespace engine {

// The item of s that starts at pos (from 0): the characters up to the next
// ";" or the end, blanks and control characters trimmed at both ends.  pos
// moves past the ";", or to the end.
void ExtractListItem(std::string_view s, size_t& pos, std::string& item);

// list := the items of s, ASCII letters upper-cased.  An empty item between
// two ";" is kept as an empty name; nothing follows a final ";" ("a;" is
// one name, "" none).
void SplitUpperCaseList(rtl::TStrings& list, std::string_view s);

// The order described by a field list and the lists of its descending and
// of its case-insensitive fields: the upper-cased names of indexFieldNames
// in order, each with "DESC" when descFields names it (else "ASC") and
// "NO_CASE" when caseInsensitiveFields names it (else "CASE").  Names are
// matched without regard to the case of ASCII letters.
void ParseIndexFieldOptions(std::string_view indexFieldNames, std::string_view descFields,
                            std::string_view caseInsensitiveFields, rtl::TStrings& fieldNamesList,
                            rtl::TStrings& ascDescList, rtl::TStrings& caseSensitivityList);

// The reverse: the names joined by ";", the names marked "DESC" joined by
// ";", the names marked "NO_CASE" joined by ";".
void BuildIndexFieldOptions(std::string& fields, std::string& descFields, std::string& caseInsFields,
                            const rtl::TStrings& caseSensitivityList, const rtl::TStrings& ascDescList,
                            const rtl::TStrings& fieldNamesList);

}  // namespace engine
