// Component base: an owner frees the components it owns, components have a
// name, and components that asked for it hear when another one goes away.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace data {

enum TOperation { opInsert, opRemove };

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    // Frees the owned components (last first) and tells the components that
    // asked for it.
    virtual ~TComponent();

    virtual const char* ClassName() const { return "TComponent"; }

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name);

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }
    // Owned component of that name (case-insensitive), nullptr when none.
    TComponent* FindComponent(const std::string& name) const;

    void InsertComponent(TComponent* component);  // takes ownership
    void RemoveComponent(TComponent* component);  // gives ownership up

    // other->Notification(this, opRemove) runs when this component is freed,
    // and this->Notification(other, opRemove) when other is freed.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);
    // Whether another component hears when this one is freed.
    bool HasFreeNotifications() const { return !FFreeNotifies.empty(); }

    bool Destroying() const { return FDestroying; }
    bool Loading() const { return FLoading; }
    // Completes a component whose properties were set while Loading().
    virtual void Loaded() { FLoading = false; }

protected:
    virtual void Notification(TComponent* component, TOperation operation);
    void SetLoading(bool value) { FLoading = value; }
    // Derived destructors call this first, so that overridden behaviour
    // sees a component that is going away.
    void BeginDestroy() { FDestroying = true; }

private:
    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    bool FDestroying = false;
    bool FLoading = false;
};

// The program's handler for exceptions that an event raised where they
// cannot be passed on (inside a filter callback, while a BLOB stream is
// freed).  The user interface installs one that shows the message; EAbort
// never reaches it.  Without one such exceptions are dropped.
using TExceptionHandler = std::function<void(const std::exception&)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
void ApplicationHandleException(const std::exception& e);

}  // namespace data
