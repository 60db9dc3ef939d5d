// A table's restructure: the table is renamed aside, a new one is created
// from the edited definitions under its name and every record is copied
// into it; whatever fails, the old table goes back under its name.

#include "engine/components/table_component.h"

#include "engine/base/errors.h"
#include "engine/base/unique_names.h"
#include "engine/components/record_copy.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"

#include <memory>
#include <string>

namespace engine {

void TDIZTable::ProgressBefore(const data::TDataSetNotifyEvent& before, const char* text)
{
    ProgressBeforeFor(*this, before, text, false);
}

void TDIZTable::ProgressStep(const TDIZProgressEvent& progress, int32_t percentDone, bool& continueWork)
{
    ProgressStepFor(*this, progress, percentDone, continueWork);
}

void TDIZTable::ProgressAfter(const data::TDataSetNotifyEvent& after)
{
    ProgressAfterFor(*this, after);
}

std::unique_ptr<TDIZTable> TDIZTable::NewTableBeside(const std::string& tableName) const
{
    auto table = std::make_unique<TDIZTable>(nullptr);
    table->SetSessionName(SessionName());
    table->SetDatabaseName(DatabaseName());
    table->SetTableName(tableName);
    table->FTemporary = FTemporary;
    return table;
}

void TDIZTable::RestoreRestructuredTable(const std::string& oldName)
{
    if (Active())
        Close();
    if (FTableName == oldName)
        return;
    std::unique_ptr<TDIZTable> sameName = NewTableBeside(oldName);
    if (sameName->Exists())
        sameName->DeleteTable();
    RenameTable(oldName);
}

bool TDIZTable::RestructureTable()
{
    std::string log;
    return RestructureTable(log);
}

bool TDIZTable::RestructureTable(std::string& log)
{
    static constexpr const char* LineBreak = "\r\n";
    CheckInactive();
    // The copy reads every record of the table: a detail's link to its
    // master (which would show only the master's records) is undone for
    // the duration and put back with the table closed.
    data::TDataSource* const masterSource = FMasterLink->DataSource();
    FMasterLink->SetDataSource(nullptr);
    auto reattachMaster = rtl::ScopeExit([this, masterSource] {
        try {
            FMasterLink->SetDataSource(masterSource);
        } catch (...) {  // swallowed: only an open table reacts to the link, and the restructure leaves it closed
        }
    });
    bool continueWork = true;
    const std::string oldName = FTableName;
    RenameTable(MakeUniqueNameWithGUID("OLD_" + oldName + "_"));

    std::unique_ptr<TDIZTable> newTable;
    bool result = false;
    try {
        newTable = NewTableBeside(oldName);
        newTable->SetInMemory(InMemory());
        newTable->AdvFieldDefs().Assign(RestructureFieldDefs());
        newTable->AdvIndexDefs().Assign(RestructureIndexDefs(), true);
        try {
            newTable->CreateTable();
        } catch (const std::exception& e) {
            log +=
                rtl::Format("Error restructuring table. Cannot create table due to error: %s", {std::string(e.what())});
            log += LineBreak;
            const auto* engineError = dynamic_cast<const EDIZException*>(&e);
            const bool inTransaction =
                engineError != nullptr && engineError->NativeError == ec::CreateTableCannotPerformOperation;
            newTable.reset();
            RestoreRestructuredTable(oldName);
            if (inTransaction)
                throw EDIZException(ec::RestructureTableCannotPerformOperation,
                                    "Cannot perform '%s' operation on a database in transaction",
                                    {std::string("RestructureTable")});
            return false;
        }

        newTable->Open();
        // Opening loads the present definitions; the copy matches the new
        // columns to the old ones by the edited definitions' object ids.
        TDIZAdvFieldDefs edited;
        edited.Assign(RestructureFieldDefs());
        Open();
        RestructureFieldDefs().Assign(edited);

        ProgressBefore(BeforeRestructure, "Restructure Table...");
        const bool filtered = Filtered();
        try {
            if (filtered)
                SetFilteredProp(false);
            result = CopyDataSetRecords(
                this, *this, *newTable, 0, 99,
                [this](data::TComponent*, data::TDataSet&, int32_t progress, bool& cont) {
                    ProgressStep(OnRestructureProgress, progress, cont);
                },
                true, false, continueWork, log);
        } catch (...) {  // not a guard: SetFilteredProp and the AfterRestructure event may raise
            if (filtered)
                SetFilteredProp(true);
            ProgressAfter(AfterRestructure);
            throw;
        }
        if (filtered)
            SetFilteredProp(true);
        ProgressAfter(AfterRestructure);
        Close();
        newTable->Close();

        if (result) {
            try {
                DeleteTable();
            } catch (const std::exception& e) {
                log += rtl::Format("Error restructuring table. Cannot delete table due to error: %s",
                                   {std::string(e.what())});
                log += LineBreak;
                result = false;
            }
            SetTableName(oldName);
        } else {
            newTable->DeleteTable();
            newTable.reset();
            RestoreRestructuredTable(oldName);
        }
    } catch (...) {  // not a guard: putting the old table back may raise
        // The old table goes back under its name, whatever failed.
        try {
            if (newTable)
                newTable->Close();
            newTable.reset();
            RestoreRestructuredTable(oldName);
        } catch (...) {  // swallowed: the first error is reported; the old table keeps its data as "OLD_..."
        }
        throw;
    }
    return result;
}

}  // namespace engine
