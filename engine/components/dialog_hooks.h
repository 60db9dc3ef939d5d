// What the dataset components ask of the user interface: the wait dialog of
// long operations, the password prompt and the message boxes of the
// database component's open (repair question, old-format notice, repair
// log).  The engine uses no widgets: the user interface registers its forms
// here at start-up.  With nothing registered every question gets the answer
// of silent mode: no password, no repair, no wait dialog.
//
// The wait dialog's progress protocol, as every long operation drives it:
//   1. before the work: dialog = CreateWaitDialog(); when it is not null:
//      dialog->SetPosition(0); dialog->Show(text).  Nothing is visible yet:
//      the dialog comes up at the first progress step after 500 ms, and
//      only when the position is then at most 50.
//   2. at every progress step p (0 to 100): dialog->SetPosition(p);
//      dialog->ProcessMessages(); continue = !dialog->Terminated().  The
//      operation stops at the first step whose continue is false.
//   3. after the work (also after an abort or an error): dialog->Close(),
//      then the dialog is destroyed.
// Variants: the repair calls ShowFormOnTimer() right after Show (visible at
// once) and again before every SetPosition; the toolkit's Excel export
// calls HideBackgroundButton() and SetMaximum(record count) before Show and
// ShowFormOnTimer() right after it.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace engine {

class TDIZDatabase;

class TDIZWaitDialog {
public:
    virtual ~TDIZWaitDialog() = default;

    // Sets the message, clears Terminated and starts the 500 ms timer;
    // does not make the dialog visible.
    virtual void Show(const std::string& text) = 0;
    // Shows the dialog now unless it was closed or the position is above
    // 50, then processes pending messages.
    virtual void ShowFormOnTimer() = 0;
    virtual void SetPosition(int position) = 0;
    // The progress bar's maximum (100 unless set).
    virtual void SetMaximum(int maximum) = 0;
    virtual void HideBackgroundButton() = 0;
    // Processes pending window messages (lets the timer fire and the
    // buttons work).
    virtual void ProcessMessages() = 0;
    // "Abort" was pressed since the last Show.
    virtual bool Terminated() const = 0;
    // Hides the dialog, restores a minimised application; the dialog does
    // not appear again.
    virtual void Close() = 0;
};

using TDIZWaitDialogFactory = std::function<std::unique_ptr<TDIZWaitDialog>()>;

// Asks for the password of database; sets database.SetPassword(...) and
// answers true on OK, false on Cancel.  nameText is shown above the edit
// (the database component passes an empty text).
using TDIZPasswordPrompt = std::function<bool(TDIZDatabase& database, const std::string& nameText)>;

// Message boxes (English texts of the engine, shown as they are).
struct TDIZMessageHooks {
    // Confirmation with Yes and No; true for Yes.
    std::function<bool(const std::string& text)> ConfirmYesNo;
    // Information box with OK.
    std::function<void(const std::string& text)> Information;
    // Warning box with OK.
    std::function<void(const std::string& text)> Warning;
};

// Registration (an empty function removes a registration).
void RegisterWaitDialogFactory(TDIZWaitDialogFactory factory);
void RegisterPasswordPrompt(TDIZPasswordPrompt prompt);
void RegisterMessageHooks(TDIZMessageHooks hooks);

// A new wait dialog; null when no factory is registered (silent).
std::unique_ptr<TDIZWaitDialog> CreateWaitDialog();
// The registered prompt; false when none is registered.
bool ShowPasswordDialog(TDIZDatabase& database, const std::string& nameText);
// Yes/No; false (No) when no hook is registered.
bool ConfirmYesNo(const std::string& text);
// Whether an information box can be shown (a hook is registered).
bool CanShowInformation();
void ShowInformation(const std::string& text);  // nothing without a hook
void ShowWarning(const std::string& text);  // nothing without a hook

}  // namespace engine
