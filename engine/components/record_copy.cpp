#include "engine/components/record_copy.h"

#include "engine/base/advanced_defs.h"
#include "engine/base/errors.h"
#include "engine/base/field_copy.h"
#include "engine/components/table_component.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace engine {

namespace {

constexpr const char* LineBreak = "\r\n";
constexpr const char* UnknownTableName = "unknown";

// What the copy needs to know of an engine table component.  Datasets of
// other kinds are not tables: their log lines say "unknown" and their
// columns are matched by name.
struct TableView {
    bool IsTable = false;
    std::string TableName;
};

TableView ViewOf(const data::TComponent* component)
{
    if (const auto* table = dynamic_cast<const TDIZTable*>(component))
        return {true, table->TableName()};
    return {};
}

// The destination column of source column sourceIndex by the column's object
// identifier: the first restructure definition of the source with the same
// identifier gives the destination field's index.  Null when the datasets are
// not both tables or nothing matches.
data::TField* FieldByObjectID(data::TDataSet& source, data::TDataSet& destination, int sourceIndex)
{
    auto* sourceTable = dynamic_cast<TDIZTable*>(&source);
    if (sourceTable == nullptr || dynamic_cast<TDIZTable*>(&destination) == nullptr)
        return nullptr;
    TDIZAdvFieldDefs& current = sourceTable->AdvFieldDefs();
    TDIZAdvFieldDefs& restructured = sourceTable->RestructureFieldDefs();
    if (sourceIndex < 0 || sourceIndex >= current.Count())
        return nullptr;
    const int32_t objectID = current.GetFieldDef(sourceIndex)->ObjectID;
    for (int32_t j = 0; j < restructured.Count(); ++j) {
        if (restructured.GetFieldDef(j)->ObjectID == objectID)
            return j < destination.FieldCount() ? destination.Fields()[j] : nullptr;
    }
    return nullptr;
}

std::string MessageOf(const std::exception& e)
{
    return e.what();
}

int32_t SaturateToInt32(double value)
{
    if (!(value > std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (!(value < std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Progress after `copied` records: the share of the record count mapped onto
// the range, rounded half to even.  A dataset that cannot count its records
// reports the start of the range.
int32_t ProgressValue(int64_t copied, int32_t progressFrom, int32_t progressTo, int recordCount)
{
    if (recordCount <= 0)
        return progressFrom;
    double span = static_cast<double>(int64_t {progressTo} - int64_t {progressFrom});
    double share = std::nearbyint(static_cast<double>(copied) * span / static_cast<double>(recordCount));
    return SaturateToInt32(share + static_cast<double>(progressFrom));
}

// Records between two progress reports.  The step is never below 1, also for
// a falling range or a dataset without a record count.
int64_t ReportInterval(int recordCount, int32_t progressFrom, int32_t progressTo)
{
    int64_t step = 1;
    if (progressTo != progressFrom)
        step = int64_t {recordCount} / (int64_t {progressTo} - int64_t {progressFrom}) + 1;
    return std::clamp<int64_t>(step, 1, 30);
}

}  // namespace

bool CopyDataSetRecords(data::TComponent* table, data::TDataSet& source, data::TDataSet& destination,
                        int32_t progressFrom, int32_t progressTo, const TDIZCopyProgressEvent& onProgress,
                        bool mapFieldsByObjectID, bool ignoreErrors, bool& cont, std::string& log)
{
    bool result = true;
    const TableView tableView = ViewOf(table);
    const std::string tableName = tableView.IsTable ? tableView.TableName : UnknownTableName;

    source.CheckBrowseMode();
    int64_t recordNo = 1;
    const int64_t interval = ReportInterval(source.RecordCount(), progressFrom, progressTo);

    try {
        source.Refresh();
    } catch (const std::exception&) {
        // A dataset that cannot refresh is copied as it stands.
    }

    data::TBookmark bookmark = source.GetBookmark();
    auto restorePosition = [&] {
        source.GotoBookmark(bookmark);
        source.FreeBookmark(bookmark);
    };

    try {
        const bool mapById = mapFieldsByObjectID && ViewOf(&source).IsTable && ViewOf(&destination).IsTable;
        source.First();
        while (!source.Eof()) {
            destination.Insert();
            data::TFieldDefs& defs = source.FieldDefs();
            for (int i = 0; i < defs.Count(); ++i) {
                data::TField* sourceField = nullptr;
                if (source.FieldCount() == defs.Count()) {
                    sourceField = source.Fields()[i];
                } else {
                    sourceField = source.FindField(defs[i].Name);
                    if (sourceField == nullptr) {
                        const TableView sourceView = ViewOf(&source);
                        std::string line = rtl::Format(
                            "Data type of the field is not supported and should be changed. "
                            "Table name: \"%s\", field name: \"%s\"",
                            {sourceView.IsTable ? sourceView.TableName : std::string(UnknownTableName), defs[i].Name});
                        log += line;
                        if (!ignoreErrors)
                            throw EDIZException(UnsupportedFieldTypeError, line);
                        result = false;
                        continue;
                    }
                }

                data::TField* destField = nullptr;
                if (mapById)
                    destField = FieldByObjectID(source, destination, sourceField->Index());
                if (destField == nullptr)
                    destField = destination.FindField(sourceField->FieldName());
                if (destField == nullptr)
                    continue;

                try {
                    AssignFieldToField(*sourceField, *destField);
                } catch (const std::exception& e) {
                    log += rtl::Format("Error copying table \"%s\". Record #%d, field '%s' was copied with Null value "
                                       "due to error: %s",
                                       {tableName, recordNo, sourceField->FieldName(), MessageOf(e)});
                    log += LineBreak;
                    try {
                        destField->Clear();
                    } catch (const std::exception&) {
                        // The field stays as the failed assignment left it.
                    }
                    if (!ignoreErrors)
                        throw;
                    result = false;
                }
            }

            try {
                destination.Post();
            } catch (const std::exception& e) {
                log += rtl::Format("Error copying table \"%s\". Record #%d was not imported due to error: %s",
                                   {tableName, recordNo, MessageOf(e)});
                log += LineBreak;
                log += LineBreak;
                try {
                    destination.Cancel();
                } catch (const std::exception&) {
                    // Nothing more can be given up.
                }
                if (!ignoreErrors)
                    throw;
                result = false;
            }

            ++recordNo;
            source.Next();

            if ((recordNo - 2) % interval == 0) {
                int32_t progress = ProgressValue(recordNo - 1, progressFrom, progressTo, source.RecordCount());
                if (onProgress)
                    onProgress(table, source, progress, cont);
                if (!cont) {
                    log += "Terminated by User.";
                    log += LineBreak;
                    result = false;
                    break;
                }
            }
        }
    } catch (...) {  // not a guard: restorePosition may raise on the normal way out
        // The failure that ended the copy is the one the caller sees; a
        // source that cannot return to its record does not replace it.
        try {
            restorePosition();
        } catch (...) {  // swallowed: the copy's own error is the one raised
        }
        throw;
    }
    restorePosition();
    return result;
}

}  // namespace engine
