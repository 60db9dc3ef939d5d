// A dataset described as text: the postal address block of an address
// record, a structure listing and column definitions.
#pragma once

#include "platform/db/dataset.h"

#include <string>

namespace rtl {
class TStrings;
}

namespace toolkit {

// The address block of the current record, every line ended by CR LF:
// company, salutation (with the name when it is short and there is a
// company), name, an addition, street, a post-office box addition, and the
// town line ("AT-1010 Wien" for a country code, the country on a line of
// its own after it when longer).
std::string getAdrBlock(data::TDataSet* dataSet, bool withSalutation);

// Adds "Tabelle", an empty line, a heading, a rule and one line a field
// (number, name, type, size, nullable).  The number of fields.
int listStructure(data::TDataSet* dataSet, rtl::TStrings& lines);

// Adds one line a field: with asSql a column definition ("Name  CHAR(30),"),
// else "1;Name;String;30.0;0".  The number of fields.  The SQL is a
// description for documents, not the engine's own dialect.
int mkCreateTable(data::TDataSet* dataSet, rtl::TStrings& lines, bool asSql);

}  // namespace toolkit
