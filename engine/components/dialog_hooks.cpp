/*
 * Holds one process-wide set of callbacks behind a mutex and routes the engine's questions to
 * them. Registering moves a callback in under the lock; asking copies it out through Get and calls
 * the copy after the lock is released. An empty callback turns into null, false or no action.
 */
#include "engine/components/dialog_hooks.h"

#include <mutex>
#include <utility>

namespace engine {

namespace {

struct Hooks {
    std::mutex Lock;
    TDIZWaitDialogFactory WaitDialogFactory;
    TDIZPasswordPrompt PasswordPrompt;
    TDIZMessageHooks Messages;
};

// The function-local static is built on the first call, so registration works even from another
// file's static initialiser.
Hooks& TheHooks()
{
    static Hooks hooks;
    return hooks;
}

// The copy is complete before the guard unlocks, so a running callback may register or ask again
// without deadlocking on the non-recursive mutex.
template <class T> T Get(T Hooks::*member)
{
    Hooks& h = TheHooks();
    std::lock_guard guard(h.Lock);
    return h.*member;
}

}  // namespace

void RegisterWaitDialogFactory(TDIZWaitDialogFactory factory)
{
    std::lock_guard guard(TheHooks().Lock);
    TheHooks().WaitDialogFactory = std::move(factory);
}

void RegisterPasswordPrompt(TDIZPasswordPrompt prompt)
{
    std::lock_guard guard(TheHooks().Lock);
    TheHooks().PasswordPrompt = std::move(prompt);
}

// Replaces all three message callbacks together: a member left empty in hooks drops the one
// registered before.
void RegisterMessageHooks(TDIZMessageHooks hooks)
{
    std::lock_guard guard(TheHooks().Lock);
    TheHooks().Messages = std::move(hooks);
}

std::unique_ptr<TDIZWaitDialog> CreateWaitDialog()
{
    TDIZWaitDialogFactory factory = Get(&Hooks::WaitDialogFactory);
    return factory ? factory() : nullptr;
}

bool ShowPasswordDialog(TDIZDatabase& database, const std::string& nameText)
{
    TDIZPasswordPrompt prompt = Get(&Hooks::PasswordPrompt);
    return prompt ? prompt(database, nameText) : false;
}

bool ConfirmYesNo(const std::string& text)
{
    TDIZMessageHooks hooks = Get(&Hooks::Messages);
    return hooks.ConfirmYesNo ? hooks.ConfirmYesNo(text) : false;
}

bool CanShowInformation()
{
    return static_cast<bool>(Get(&Hooks::Messages).Information);
}

void ShowInformation(const std::string& text)
{
    TDIZMessageHooks hooks = Get(&Hooks::Messages);
    if (hooks.Information)
        hooks.Information(text);
}

void ShowWarning(const std::string& text)
{
    TDIZMessageHooks hooks = Get(&Hooks::Messages);
    if (hooks.Warning)
        hooks.Warning(text);
}

}  // namespace engine
