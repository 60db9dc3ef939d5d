/*
 * Keeps a session's registry of named objects and guards transaction-only work with an exception.
 * The registry is a vector that owns its objects and is searched from front to back. SetObject
 * puts an object in and drops one of the same identity, so a pointer got from a lookup is good
 * only until that object is replaced or deleted.
 */
#include "engine/base/session.h"

#include "engine/base/errors.h"
#include "engine/base/metadata.h"
#include "platform/rtl/strings.h"

#include <algorithm>

namespace engine {

TDIZSessionNamedObject::TDIZSessionNamedObject(std::string_view name) : FObjectID(-1), FName(CutDefName(name)) {}

TDIZSessionNamedObject::TDIZSessionNamedObject(int32_t objectID) : FObjectID(objectID) {}

TDIZSessionNamedObject::~TDIZSessionNamedObject() = default;

TDIZBaseSession::TDIZBaseSession() = default;

TDIZBaseSession::~TDIZBaseSession() = default;

void TDIZBaseSession::SetObject(TDIZSessionNamedObject* value)
{
    if (value == nullptr)
        return;
    auto& list = FSessionNamedObjectList;
    // This test has to run before ownership is taken: a second unique_ptr around a registered
    // object would free it twice.
    for (const auto& registered : list)
        if (registered.get() == value)
            return;
    // Own it before anything can fail, so it never leaks.
    std::unique_ptr<TDIZSessionNamedObject> owned(value);
    // A value with id 7 replaces the object with id 7 whatever the names are; a value with id -1
    // is matched by name without regard to case.
    auto sameIdentity = [&](const std::unique_ptr<TDIZSessionNamedObject>& registered) {
        if (value->ObjectID() == -1)
            return rtl::AnsiUpperCase(registered->Name()) == rtl::AnsiUpperCase(value->Name());
        return registered->ObjectID() == value->ObjectID();
    };
    auto old = std::find_if(list.begin(), list.end(), sameIdentity);
    if (old != list.end())
        list.erase(old);
    list.push_back(std::move(owned));
}

TDIZSessionNamedObject* TDIZBaseSession::GetObjectByName(std::string_view objectName) const
{
    std::string wanted = rtl::AnsiUpperCase(objectName);
    for (const auto& registered : FSessionNamedObjectList)
        if (rtl::AnsiUpperCase(registered->Name()) == wanted)
            return registered.get();
    return nullptr;
}

TDIZSessionNamedObject* TDIZBaseSession::GetObjectByID(int32_t id) const
{
    // Objects made from a name carry -1, so asking for -1 gives the first of them.
    for (const auto& registered : FSessionNamedObjectList)
        if (registered->ObjectID() == id)
            return registered.get();
    return nullptr;
}

void TDIZBaseSession::DeleteObject(int32_t id)
{
    auto& list = FSessionNamedObjectList;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& registered) { return registered->ObjectID() == id; });
    if (it != list.end())
        list.erase(it);
}

void TDIZBaseSession::CheckInTransaction() const
{
    if (!FInTransaction)
        throw EDIZException(ec::CheckInTransactionDatabaseNotWithin,
                            "Database is not within a transaction. Cannot perform operation");
}

}  // namespace engine
