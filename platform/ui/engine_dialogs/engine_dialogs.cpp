/*
 * Fills the dataset components' hooks with Qt dialogs: a factory for the wait dialog, a modal
 * password prompt and three message boxes. Unregistering replaces them with empty callables.
 */
#include "platform/ui/engine_dialogs/engine_dialogs.h"

#include "engine/components/dialog_hooks.h"
#include "platform/ui/engine_dialogs/password_dialog.h"
#include "platform/ui/engine_dialogs/wait_dialog.h"
#include "toolkit/messages.h"

#include <memory>

namespace engine {

void RegisterEngineDialogs()
{
    RegisterWaitDialogFactory([]() -> std::unique_ptr<TDIZWaitDialog> { return std::make_unique<TfrmWait>(); });
    RegisterPasswordPrompt([](TDIZDatabase& database, const std::string& nameText) {
        return TDIZPassDialog::ShowPasswordDialog(database, nameText);
    });
    TDIZMessageHooks hooks;
    // Only the Yes button gives true; any other result of the box counts as a refusal.
    hooks.ConfirmYesNo = [](const std::string& text) {
        return toolkit::msgDlg(text, toolkit::MsgKind::Confirmation, toolkit::MsgButtons::YesNo) == toolkit::mrYes;
    };
    hooks.Information = [](const std::string& text) {
        toolkit::msgDlg(text, toolkit::MsgKind::Information, toolkit::MsgButtons::OK);
    };
    hooks.Warning = [](const std::string& text) {
        toolkit::msgDlg(text, toolkit::MsgKind::Warning, toolkit::MsgButtons::OK);
    };
    // The three message hooks are handed over together as one set, so a new one has to be filled
    // in before this call.
    RegisterMessageHooks(std::move(hooks));
}

void UnregisterEngineDialogs()
{
    RegisterWaitDialogFactory({});
    RegisterPasswordPrompt({});
    RegisterMessageHooks({});
}

}  // namespace engine
