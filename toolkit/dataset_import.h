// Import of delimited text and the bulk record tools: copying a record into
// a new one, setting and replacing values over a run of records, and
// searching records by text.
//
// The bulk tools disable the dataset's controls for exactly their own
// duration, show progress through the message service (the user may stop
// them there) and tell the bulk-change hook (dataset_work.h) which records
// they posted.
#pragma once

#include "platform/db/dataset.h"

#include <string>
#include <string_view>

namespace rtl {
class TStrings;
}

namespace toolkit {

// Imports a text file whose first line names the columns: the file's
// encoding by its byte-order mark, else UTF-8 when it is valid UTF-8, else
// code page 1252.  The number of records imported; 0 for an empty name or
// a missing file.
int importFile(data::TDataSet* dataSet, const std::string& fileName);

// Imports delimited lines: the first names the columns (the separator is
// detected on it; a field list replaces the names one by one; "A->B" fills
// the field B; unknown columns are ignored).  Values follow the usual CSV
// rules: a value in double quotes may hold the separator, line breaks and
// doubled quotes.  Every further non-empty line starts a record ("new"); a
// record that cannot be posted is cancelled and "Zeile <n>: <line>" added
// to errorList.  The number of records posted; with post off the first
// record is left unposted and the result is 1.  0 when nothing could be
// done.
int importText(const rtl::TStrings& lines, data::TDataSet* dataSet, std::string_view fieldList = "", bool post = true);

// Starts a new record in target with values of source's current record:
// items "Name", "Source->Target" and "Target=text"; an empty list copies
// every field.  Read-only and autoincrement fields are left to the target.
// The record stays unposted.  The number of fields set; 0 for a missing or
// closed dataset.
int copyToNew(data::TDataSet* source, data::TDataSet* target, std::string_view mapping = "");
// copyToNew of a dataset onto itself.
int dupRecord(data::TDataSet* dataSet, std::string_view mapping = "");

// Sets "Name=value" entries (separated by ";" or "~") on n records from the
// current one (0: all from the first) and posts each (post off: only the
// current record is changed and left unposted; the result is 1).  The
// number of records posted.
int setValues(data::TDataSet* dataSet, std::string_view values, int n = 0, bool post = true);

// As setValues for one field and a value taken whole (it may hold ";" or
// "~").
int setFieldValue(data::TDataSet* dataSet, std::string_view fieldName, std::string_view value, int n = 0,
                  bool post = true);

// Replaces oldText by newText in one field over n records from the current
// one (0: all from the first; negative: all, with the filter switched off):
// records whose stored text equals oldText, or with substring set contains
// it, get its first occurrence replaced (case matters).  The filter and the
// position are restored.  The number of records changed.
int replaceValues(data::TDataSet* dataSet, std::string_view fieldName, std::string_view oldText, int n, bool substring,
                  std::string_view newText);

// Finds a record by "Fields=text" (fields "*", one or a list; no field part:
// all fields) from the first record (direction 0), the next one (above 0)
// or backward from the previous one (below 0).  The text matches a field's
// text ignoring case, as a whole, or without exact also as a part; quotes
// around the text are dropped.  A text whose part before "=" names no field
// is searched as a whole.  True when found (the dataset stands on it); else
// the dataset returns to its record.
bool findRecord(data::TDataSet* dataSet, std::string_view searchText, int direction = 0, bool exact = false);

}  // namespace toolkit
