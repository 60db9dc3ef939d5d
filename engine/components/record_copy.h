// Copy of every record of one dataset into another, field by field.
//
// The table component's import, export, copy and restructure run their
// records through CopyDataSetRecords.  Source and destination can be any
// datasets; only matching the columns by their object identity (a
// restructure) needs two engine table components.
#pragma once

#include "engine/base/error_codes.h"
#include "platform/db/component.h"
#include "platform/db/dataset.h"

#include <cstdint>
#include <functional>
#include <string>

namespace engine {

// Progress of a record copy: Sender is the component the copy runs for,
// dataSet the source, progress the value between ProgressFrom and
// ProgressTo; setting cont to false stops the copy.
using TDIZCopyProgressEvent =
    std::function<void(data::TComponent* sender, data::TDataSet& dataSet, int32_t progress, bool& cont)>;

// Native error code of a source field definition that has no field object.
inline constexpr int32_t UnsupportedFieldTypeError = ec::UnsupportedFieldType;

// Copies the records of source (from its first record, in its order) into
// destination, appending each as a new record, and returns the source to the
// record it stood on.
//
//  - table: the component the copy runs for; log lines name its TableName
//    when it is a table component, else "unknown".  May be null.
//  - progressFrom, progressTo: the range of the reported progress values.
//    A report follows the first record and then every Min(step, 30)-th one,
//    where step is the record count over the range, plus one.
//  - onProgress: may be empty; it is called with table as the sender.
//  - mapFieldsByObjectID: with two table components, a destination column
//    is found by the object identifier of the source column (restructuring);
//    otherwise, and for columns without a match, by name.  A source field
//    without a destination field of its name is left out silently.
//  - ignoreErrors: a failed field conversion leaves the destination field
//    null, a failed post gives up that record; both are logged and the copy
//    goes on (the result is then false).  Without it the first failure is
//    logged and raised; a failed record then stays unposted in the
//    destination.
//  - cont: the caller's continue flag (initialised by the caller); when the
//    progress event clears it, "Terminated by User." is logged and the copy
//    ends with the result false.  Records posted so far stay.
//  - log: lines are appended.
// Returns true when every record and field was copied.
bool CopyDataSetRecords(data::TComponent* table, data::TDataSet& source, data::TDataSet& destination,
                        int32_t progressFrom, int32_t progressTo, const TDIZCopyProgressEvent& onProgress,
                        bool mapFieldsByObjectID, bool ignoreErrors, bool& cont, std::string& log);

}  // namespace engine
