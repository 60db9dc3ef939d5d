// The abstract engine session: one connection of one session to one
// database, with its identity, flags, transaction state and a registry of
// named objects that live as long as the session (the last values of
// autoincrement columns).  The storage engine implements the abstract
// operations.
//
// One session is used by one thread at a time; the registry has no lock of
// its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {
class TStrings;
}

namespace engine {

class TDIZSessionComponentManager;

// An object registered in a session under its id, or under its name when
// its id is -1.
class TDIZSessionNamedObject {
public:
    explicit TDIZSessionNamedObject(std::string_view name);  // ObjectID -1
    explicit TDIZSessionNamedObject(int32_t objectID);  // empty name
    virtual ~TDIZSessionNamedObject();
    TDIZSessionNamedObject(const TDIZSessionNamedObject&) = delete;
    TDIZSessionNamedObject& operator=(const TDIZSessionNamedObject&) = delete;

    int32_t ObjectID() const { return FObjectID; }
    const std::string& Name() const { return FName; }  // at most 255 bytes

private:
    int32_t FObjectID;
    std::string FName;
};

// The last value an autoincrement column (the object id) got in this session.
class TDIZSessionNamedObjectSequenceValue : public TDIZSessionNamedObject {
public:
    TDIZSessionNamedObjectSequenceValue(int32_t objectID, int64_t value)
        : TDIZSessionNamedObject(objectID), FValue(value)
    {
    }
    int64_t Value() const { return FValue; }
    void SetValue(int64_t value) { FValue = value; }

private:
    int64_t FValue;
};

class TDIZBaseSession {
public:
    TDIZBaseSession();
    virtual ~TDIZBaseSession();
    TDIZBaseSession(const TDIZBaseSession&) = delete;
    TDIZBaseSession& operator=(const TDIZBaseSession&) = delete;

    // --- abstract operations ---------------------------------------------

    virtual bool Connected() const = 0;
    // true: joins (or creates) the database object of the file in the
    // process-wide list, takes a session slot, checks the password of an
    // encrypted database (20298 "Database password is invalid."); false:
    // leaves the database.
    virtual void SetConnected(bool value) = 0;
    virtual bool SuppressDBHeaderErrors() const = 0;
    virtual void SetSuppressDBHeaderErrors(bool value) = 0;
    // 20092 "Cannot create database. Database is already open" when the
    // file's database object exists in the process; not left connected.
    virtual void CreateDatabase() = 0;
    virtual void DeleteDatabase() = 0;
    virtual void RenameDatabase(const std::string& newDatabaseFileName) = 0;
    virtual void GetTablesList(rtl::TStrings& list) = 0;
    virtual bool TableExists(const std::string& tableName) = 0;

    // --- named objects ------------------------------------------------------

    // Registers value and takes ownership of it.  A registered object of
    // the same identity (by name when value's ObjectID is -1, else by
    // ObjectID) is freed and removed first; the new one goes to the end.
    // Registering an object that is itself registered changes nothing.
    virtual void SetObject(TDIZSessionNamedObject* value);
    void SetObject(std::unique_ptr<TDIZSessionNamedObject> value) { SetObject(value.release()); }
    // The first object whose name equals objectName, both upper-cased by
    // the locale's rules; null when none.
    virtual TDIZSessionNamedObject* GetObjectByName(std::string_view objectName) const;
    virtual TDIZSessionNamedObject* GetObjectByID(int32_t id) const;
    // Frees and unregisters the object with that id; nothing when none.
    virtual void DeleteObject(int32_t id);
    int32_t NamedObjectCount() const { return static_cast<int32_t>(FSessionNamedObjectList.size()); }
    TDIZSessionNamedObject* NamedObject(int32_t index) const
    {
        return FSessionNamedObjectList.at(static_cast<size_t>(index)).get();
    }

    // --- transactions -------------------------------------------------------

    virtual void StartTransaction() = 0;
    // Outside a transaction: 20229 "Database is not within a transaction.
    // Cannot perform operation" (CheckInTransaction).
    virtual void Commit(bool doFlushBuffers) = 0;
    virtual void Rollback() = 0;
    virtual void FlushBuffers() = 0;

    bool InTransaction() const { return FInTransaction; }
    TDIZSessionComponentManager* SessionComponentManager() const { return FSessionHandle; }
    void SetSessionComponentManager(TDIZSessionComponentManager* manager) { FSessionHandle = manager; }

    std::string FDatabaseName;
    std::string FDatabaseFileName;
    int32_t FSessionID = -1;
    bool FReadOnly = false;
    bool FExclusive = false;
    bool FInMemory = false;
    std::string FLogin;
    int32_t FMaxSessionCount = 0;
    bool FRepairNeeded = false;
    bool FMultiUser = false;
    std::string FSessionName;

protected:
    // Raises 20229 outside a transaction; Commit and Rollback call it first.
    void CheckInTransaction() const;

    bool FInTransaction = false;
    TDIZSessionComponentManager* FSessionHandle = nullptr;

private:
    std::vector<std::unique_ptr<TDIZSessionNamedObject>> FSessionNamedObjectList;
};

}  // namespace engine
