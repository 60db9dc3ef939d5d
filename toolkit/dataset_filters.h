// Filters of a dataset: a fixed condition in front of the user's filter,
// and a filter on one field built from a short entry.
#pragma once

#include "platform/db/dataset.h"

#include <string>
#include <string_view>

namespace toolkit {

// Puts condition in front of the dataset's filter ("c and (old)"), unless
// the filter already begins with it, and switches filtering on.  The
// filtered flag afterwards; errors are swallowed.
bool addFilter(data::TDataSet* dataSet, std::string_view condition);

// Filters one field by a short entry: "Mül" (texts beginning with it, "*"
// and "?" as wildcards), "=x", "<x", ">x", "<=x", ">=x", "<>x", "null";
// a leading "+" adds the condition to the current filter; "" or "*"
// switches filtering off.  "?" asks for the entry.  The entry is always a
// value: quotes are doubled, numbers are written in the filter's own number
// form.  False for a missing dataset or field, a cancelled question or an
// entry that gives no filter (the old filter then stays).
bool askFilter(data::TDataSet* dataSet, std::string_view fieldName, std::string_view entry);

// The filter condition askFilter builds for an entry ("" when the entry
// switches filtering off); extend receives whether it had a leading "+".
// False when the entry gives no condition for the field.
bool filterCondition(data::TDataSet* dataSet, std::string_view fieldName, std::string_view entry,
                     std::string& condition, bool& extend);

// A text as a value of a filter condition: in single quotes, a quote inside
// doubled ("O'Brien" gives 'O''Brien').
std::string filterQuoted(std::string_view value);
// A number as the user types it ("1,5", "1.250,50") in the filter's own
// form ("1.5", "1250.5"); false when the text holds no digit.
bool filterNumber(std::string_view text, std::string& out);

}  // namespace toolkit
