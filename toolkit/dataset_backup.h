// Backups of whole datasets into client-dataset files and their restore.
#pragma once

#include "platform/db/client_dataset.h"
#include "platform/db/dataset.h"

#include <functional>
#include <string>

namespace toolkit {

// Gives the client dataset the source's field definitions (cleared first).
// The same class: all definitions at once, result 1.  Another class: one
// definition a field in field order, with the field's name, type and size,
// not required, the precision of the source's definition at that place;
// autoincrement becomes integer (so the stored numbers are kept as they
// are), currency and BCD get precision 2.  The number of definitions.
int copyFieldDefs(data::TDataSet* source, data::TClientDataSet* clientDataSet);

// Copies every record of an open dataset into a client dataset (a
// temporary one when none is given) and, with a file name, saves it there.
// The file is replaced only when every record was copied.  With report,
// "Backup erstellt: <file>" is shown.  Any failure, also of single records
// (listed in the message and in errorList), shows "Fehler Backup: <file>"
// and gives false; so does stopping it.  False for a closed dataset.
bool dbBackup(data::TDataSet* dataSet, data::TClientDataSet* clientDataSet, const std::string& file, bool report);

// The field choice of a restore: source is the backup, target the table;
// fields receives a field list ("A,B->C"; empty or "*" for all fields of
// the backup the table has).  False cancels the restore.  The table tool
// installs its field selection here; without one every field is taken.
using RestoreFieldChoice = std::function<bool(data::TDataSet& source, data::TDataSet& target, std::string& fields)>;
RestoreFieldChoice setRestoreFieldChoice(RestoreFieldChoice choice);

// Appends the records of a backup file to the target with the chosen
// fields.  Stored values of autoincrement fields are kept (so detail
// records still point at their masters; the table's counter then lies above
// them).  The number of records posted; -1 when the file does not exist, is
// no backup, or the choice was cancelled.  Records that cannot be posted are
// cancelled and listed in errorList.
int dbRestore(const std::string& file, data::TDataSet* target);

}  // namespace toolkit
