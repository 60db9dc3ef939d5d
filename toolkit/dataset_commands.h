// Command words for datasets, guarded posts, deletion of all records, field
// lists and the copy of fields and records between datasets.
//
// dbCmd runs an operation named by a word ("post", "edit", "new", "del",
// ...) with the guards that make it safe at any time and answers with a
// Boolean; errors of the runtime's exception class are caught, kept in
// lastError, added to errorList and shown on request.  EAbort, the silent
// exception, passes through; so do exceptions that are not the runtime's.
#pragma once

#include "platform/db/dataset.h"

#include <string>
#include <string_view>

namespace rtl {
class TStrings;
}

namespace toolkit {

// The word "apost" stands for ("refreshx"), and the word "new" and, on an
// empty dataset, "editnew" stand for ("app").
extern std::string apostCmd;
extern std::string newCmd;

// Words (any case): open, reopen, reopenx, cancel, refresh, refreshx, first,
// prior, next, last, edit, update, editadd, editnew, new, neu, ins, insert,
// add, app, append, post, postx, del, del1, apost.  "reopenx" returns to the
// record it stood on (by bookmark, else by record number).
bool dbCmd(data::TDataSet* dataSet, std::string_view word, bool showError = false);

// Posts pending changes; false when there was nothing to post or the post
// failed (then cancelled with cancelOnError, re-raised with reraise).
bool postSafe(data::TDataSet* dataSet, bool cancelOnError, bool reraise);

// Appends (newCmd beginning with "a"), else inserts before the current
// record or appends after the last one.  True.
bool insOrApp(data::TDataSet* dataSet);

// Deletes every record from the first on (a record that cannot be deleted
// is skipped); with report shows "<n> gelöscht".  The number deleted.
int delAll(data::TDataSet* dataSet, bool report);

// Asks "Datensatz löschen?", then deletes all records of the details
// (detail3 first) and the master's current record.  Errors give false.
bool delWithDetails(data::TDataSet* master, data::TDataSet* detail1, data::TDataSet* detail2 = nullptr,
                    data::TDataSet* detail3 = nullptr);

// Field lists: items separated by any list separator; "*" all fields,
// "-Name" leaves a field out, "A->B" copies A into B, "B=text" sets a
// constant.  getFields puts one item a line into target, duplicates keep
// their first place.
void getFields(data::TDataSet* dataSet, rtl::TStrings& target, std::string_view fieldList);
// The expanded list, every item followed by "," ("A,B,"); "" for a closed dataset.
std::string getFieldList(data::TDataSet* dataSet, std::string_view fieldList);
// The field names joined by ";"; "" for a closed dataset.
std::string getFieldNames(data::TDataSet* dataSet);
void listFieldNames(data::TDataSet* dataSet, rtl::TStrings& target);

// Copies one value of the source's current record into the target's edit
// buffer; item is "Name" or "Source->Target"; targetName overrides the
// target.  False when a field is missing or the value cannot be assigned.
bool copyField(data::TDataSet* source, data::TDataSet* target, std::string_view item, std::string_view targetName = "");
// copyField for every item of the expanded list; the number copied.
int copyFields(data::TDataSet* source, data::TDataSet* target, std::string_view fieldList);

// Copies records: count -1 the current source record (left unposted in the
// target), 0 all from the first, n that many from the current one.  With
// key fields ("Nr" or "A,B") a target record with the same key values is
// updated, else a record appended.  Autoincrement and read-only target
// fields are never written.  Both datasets' controls stay disabled
// meanwhile, the source returns to its record.  The number of records
// posted; errors of single records go to errorList.
int copyRecords(data::TDataSet* source, data::TDataSet* target, std::string_view fieldList, std::string_view keyFields,
                int count);

}  // namespace toolkit
