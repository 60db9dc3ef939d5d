// The message and dialog service.
//
// Every message box, yes/no question, input box and file dialog of the
// toolkit and the application goes through the one MessageService installed
// for the process.  The desktop program installs the Qt implementation
// (message_service_qt.h); tests install a RecordingMessageService
// (message_recorder.h), so that every message can be checked and every
// question answered without a screen.  Before anything is installed a
// console service writes messages to stderr and answers every question with
// no.
#pragma once

#include <string>
#include <string_view>

namespace toolkit {

enum class MsgKind { Warning, Error, Information, Confirmation, Custom };

// YesNoCancelYesToAll: Yes, No, Cancel and "Yes to all" (writing several
// files that may exist).
enum class MsgButtons { OK, YesNo, YesNoCancel, YesNoCancelYesToAll };

// Modal results with the numbers the stored forms and callers use.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrYesToAll = 10,
};

// The German caption of a message box of that kind: "Warnung", "Fehler",
// "Informationen", "Bestätigen"; a plain box (Custom) carries the
// application title.
std::string msgCaption(MsgKind kind);

// The German text of a dialog button by its modal result: "OK", "&Ja",
// "&Nein", "&Abbrechen", "Ja, &alle"; "" for a result without a button.
std::string buttonCaption(ModalResult button);

// An open or save dialog's settings, filled in by the caller and, on OK, by
// the dialog (FileName).  Filter uses the "description|pattern|..." form,
// several patterns of one entry separated by ";".
struct FileDialog {
    enum Kind { Open, Save };
    Kind kind = Open;
    std::string Title;
    std::string Filter;
    int FilterIndex = 1;  // 1-based entry of Filter
    std::string DefaultExt;  // without or with the leading dot
    std::string InitialDir;
    std::string FileName;
    bool OverwritePrompt = false;  // save: ask before replacing a file
    bool FileMustExist = false;  // open: only an existing file
    bool HideReadOnly = false;
};

// The font dialog's choice: face, size in points, style and colour
// (0x00BBGGRR).
struct FontChoice {
    std::string Name = "Arial";
    int Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Color = 0;
};

// The print dialog's choice.  Pages count from 1; FromPage and ToPage 0
// mean all pages.  MaxPage 0: the document's page count is not known.
struct PrintChoice {
    std::string PrinterName;  // "" the default printer
    int Copies = 1;
    bool Collate = true;
    int FromPage = 0;
    int ToPage = 0;
    int MinPage = 1;
    int MaxPage = 0;
};

// When set (the toolkit's start-up does), a file dialog without an initial
// folder opens in the process's current directory.
extern bool fileDialogsStartInCurrentDir;

class MessageService {
public:
    virtual ~MessageService();

    // Shows a modal message box, centred on the screen, without help
    // button, and returns the button pressed (mrOk, mrYes, mrNo, mrCancel).
    // Closing the box without a button gives mrCancel, or mrNo for YesNo.
    virtual int showMessage(const std::string& text, MsgKind kind, MsgButtons buttons, const std::string& caption) = 0;

    // The folder, font, colour and print dialogs: the argument holds the
    // preset and, on OK, the choice; cancelled they return false and leave
    // it unchanged.  The base cancels them all (no window system).
    virtual bool selectDirectory(const std::string& caption, std::string& directory);
    virtual bool chooseFont(FontChoice& font);
    virtual bool chooseColor(int& color);
    virtual bool execPrintDialog(PrintChoice& print);

    // Asks for one line of text; value holds the preset and, on OK, the
    // answer.  Returns false (value unchanged) when cancelled.
    virtual bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;

    // Runs a file dialog; on OK dialog.FileName holds the chosen file (a
    // native path), dialog.FilterIndex the filter entry chosen (1-based)
    // and the result is true.
    virtual bool execFileDialog(FileDialog& dialog) = 0;

    // Long work (a backup, an export or import of many records, a bulk
    // change): beginProgress shows the text and how many steps there are
    // (0: unknown), stepProgress the number of steps done so far and answers
    // false once the user asked to stop, endProgress takes the display away.
    // cancellable tells whether the work can stop half-way.  The base shows
    // nothing and never stops the work.
    virtual void beginProgress(const std::string& text, int total, bool cancellable);
    virtual bool stepProgress(int done);
    virtual void endProgress();
};

// The installed service (the console service when none is installed).
MessageService& messageService();

// Installs a service (nullptr: back to the console service) and returns the
// one installed before.  The service is not owned.
MessageService* setMessageService(MessageService* service);

// Installs a service for the lifetime of the object.
class ScopedMessageService {
public:
    explicit ScopedMessageService(MessageService& service) : FPrevious(setMessageService(&service)) {}
    ~ScopedMessageService() { setMessageService(FPrevious); }
    ScopedMessageService(const ScopedMessageService&) = delete;
    ScopedMessageService& operator=(const ScopedMessageService&) = delete;

private:
    MessageService* FPrevious;
};

}  // namespace toolkit
