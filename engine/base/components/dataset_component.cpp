/*
 * Ties a dataset to a database component for as long as at least one bit of a 16-bit mask is set.
 * SetDBFlag is the centre: the first flag opens the database through the named session and enters
 * the dataset in the database's list, and clearing the last flag undoes both. FDatabase and
 * FDBFlags record that binding together.
 */
#include "engine/base/components/dataset_component.h"

#include <algorithm>

#include "engine/base/components/database_component.h"
#include "engine/base/components/session_component.h"
#include "engine/base/errors.h"

namespace engine {

TDIZDataSet::TDIZDataSet(data::TComponent* owner) : data::TDataSet(owner)
{
    if (TDIZSession* autoNamed = TDIZSession::AutoNamedSessionOf(owner))
        FSessionName = autoNamed->SessionName();
}

TDIZDataSet::~TDIZDataSet()
{
    BeginDestroy();
    // The hooks of a derived class are gone here: derived classes close the
    // dataset in their own destructors.  A dataset going away never keeps its database held.
    if (FDBFlags != 0) {
        // Collapses all held reasons into one, so that the single clear below is the last one and
        // releases the database.
        FDBFlags = 1;
        try {
            SetDBFlag(0, false);
        } catch (...) {
        }
    }
}

void TDIZDataSet::SetDatabaseName(const std::string& value)
{
    if (Loading()) {
        FDatabaseName = value;
        return;
    }
    if (value == FDatabaseName)
        return;
    CheckInactive();
    // An inactive dataset can still hold the database through a flag other than 0, so being closed
    // is not enough.
    if (FDatabase)
        data::DatabaseError("Cannot perform this operation on an open database", this);
    FDatabaseName = value;
}

void TDIZDataSet::SetSessionName(const std::string& value)
{
    CheckInactive();
    FSessionName = value;
}

void TDIZDataSet::Disconnect() { Close(); }

bool TDIZDataSet::DBFlag(int flag) const
{
    return flag >= 0 && flag <= 15 && (FDBFlags & (1u << flag)) != 0;
}

void TDIZDataSet::SetDBFlag(int flag, bool value)
{
    if (flag < 0 || flag > 15)
        return;
    const auto bit = static_cast<uint16_t>(1u << flag);
    if (value) {
        if (FDBFlags & bit)
            return;
        if (FDBFlags == 0) {
            // Runs before the bit is stored: when the open raises, the mask stays 0 and the next
            // call tries again.
            FDatabase = OpenDatabase();
            FDatabase->FDataSets.push_back(this);
        }
        FDBFlags = static_cast<uint16_t>(FDBFlags | bit);
        return;
    }
    if (!(FDBFlags & bit))
        return;
    // With flags 0 and 3 set the mask is 9; clearing 0 leaves 8 and the database stays held,
    // clearing 3 then leaves 0 and releases it.
    FDBFlags = static_cast<uint16_t>(FDBFlags & ~bit);
    if (FDBFlags != 0 || !FDatabase)
        return;
    TDIZDatabase* database = FDatabase;
    TDIZSession* session = database->Session();
    auto release = [&] {
        auto& list = database->FDataSets;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        FDatabase = nullptr;
        CloseDatabase(database);
    };
    if (session) {
        TDIZSessionLockGuard lock(*session);
        release();
    } else {
        release();
    }
}

TDIZDatabase* TDIZDataSet::OpenDatabase()
{
    TDIZSessionList* list = Sessions();
    if (!list)
        throw EDIZException(20007, "Database Engine is not initialized");
    return list->FindSessionOrRaise(FSessionName)->OpenDatabaseFor(FDatabaseName, Owner());
}

void TDIZDataSet::CloseDatabase(TDIZDatabase* database)
{
    if (database && database->Session())
        database->Session()->CloseDatabase(database);
}

}  // namespace engine
