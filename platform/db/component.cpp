/*
 * Keeps a tree of owned components and a web of death notices between them. An owner holds raw
 * pointers to its children and deletes them in its destructor; a child that dies first takes
 * itself out of its owner. Free notifications are stored in both partners' lists, so whichever
 * goes first can tell the other and remove the entry pointing back at itself.
 */
#include "platform/db/component.h"

#include "platform/db/db_types.h"

#include <algorithm>

namespace data {

TComponent::TComponent(TComponent* owner)
{
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    FDestroying = true;
    // Tell the others first: they drop their references to us.
    auto notifies = FFreeNotifies;
    // The loop walks the copy, so a handler that calls RemoveFreeNotification on this object
    // cannot disturb it.
    FFreeNotifies.clear();
    for (TComponent* c : notifies) {
        auto& back = c->FFreeNotifies;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        c->Notification(this, opRemove);
    }
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        FComponents.pop_back();
        // With FOwner cleared, the child's destructor does not call back into RemoveComponent.
        c->FOwner = nullptr;
        delete c;
    }
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name)
{
    FName = name;
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    // Unnamed components have an empty FName, which an empty search would otherwise match.
    if (name.empty())
        return nullptr;
    for (TComponent* c : FComponents)
        if (SameName(c->FName, name))
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* component)
{
    if (!component || component->FOwner == this)
        return;
    // The old owner gets an opRemove notification although the component lives on.
    if (component->FOwner)
        component->FOwner->RemoveComponent(component);
    component->FOwner = this;
    FComponents.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component)
{
    auto it = std::find(FComponents.begin(), FComponents.end(), component);
    if (it == FComponents.end())
        return;
    FComponents.erase(it);
    component->FOwner = nullptr;
    // When a child's destructor calls this, only its TComponent part is left, so overrides should
    // compare the pointer and not use derived members.
    if (!FDestroying)
        Notification(component, opRemove);
}

void TComponent::FreeNotification(TComponent* other)
{
    if (!other || other == this)
        return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), other) == FFreeNotifies.end())
        FFreeNotifies.push_back(other);
    if (std::find(other->FFreeNotifies.begin(), other->FFreeNotifies.end(), this) == other->FFreeNotifies.end())
        other->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other)
{
    if (!other)
        return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), other), FFreeNotifies.end());
    auto& back = other->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

namespace {
TExceptionHandler& Handler()
{
    static TExceptionHandler handler;
    return handler;
}
}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler)
{
    Handler() = std::move(handler);
}

void ApplicationHandleException(const std::exception& e)
{
    if (dynamic_cast<const rtl::EAbort*>(&e))
        return;
    if (Handler())
        Handler()(e);
}

}  // namespace data
