// The dataset component: the common base of the table and query components.
// It binds itself to a database component through its session while it
// needs the engine (the DB flags, one per reason) and answers the dataset
// model's hooks with the operations of one engine cursor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/dataset.h"

namespace engine {

class TDIZDatabase;
class TDIZSession;

class TDIZDataSet : public data::TDataSet {
public:
    // Created with an owner that holds a session with AutoSessionName on,
    // the dataset takes that session's name.
    explicit TDIZDataSet(data::TComponent* owner = nullptr);
    ~TDIZDataSet() override;
    const char* ClassName() const override { return "TDIZDataSet"; }

    const std::string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string& value);
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& value);

    // The database component held while any DB flag is set; null otherwise.
    TDIZDatabase* Database() const { return FDatabase; }
    // Closes the dataset; the database component calls it on each of its
    // datasets when it closes.  Closing releases the database (flag 0).
    virtual void Disconnect();
    // The query component answers true: a closing database closes its
    // queries before the other datasets.
    virtual bool IsQuery() const { return false; }

    // Holds the database for reason flag (0 to 15; 0: an open cursor).
    // The first flag opens the database through the session and registers
    // the dataset in it; clearing the last flag unregisters it and releases
    // one use of the database.
    void SetDBFlag(int flag, bool value);
    bool DBFlag(int flag) const;
    uint16_t DBFlags() const { return FDBFlags; }

    // The session named SessionName (EDIZException 20002 when none) opens
    // the database for this dataset.
    TDIZDatabase* OpenDatabase();
    void CloseDatabase(TDIZDatabase* database);

protected:
    friend class TDIZSession;  // writes FSessionName directly (AutoSessionName)

    std::string FSessionName;
    std::string FDatabaseName;
    uint16_t FDBFlags = 0;
    TDIZDatabase* FDatabase = nullptr;
};

}  // namespace engine
