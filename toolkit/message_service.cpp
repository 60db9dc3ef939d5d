/*
 * Keeps the process-wide pointer to the installed message service and falls back to a console
 * service while that pointer is null. It also supplies the German captions and the base class
 * defaults, so an implementation only has to provide message boxes, text input and file dialogs.
 */
#include "toolkit/message_service.h"

#include "toolkit/application.h"

#include <cstdio>

namespace toolkit {

bool fileDialogsStartInCurrentDir = false;

MessageService::~MessageService() = default;

void MessageService::beginProgress(const std::string&, int, bool) {}

bool MessageService::stepProgress(int)
{
    // True means carry on, so work without a progress display runs to its end.
    return true;
}

void MessageService::endProgress() {}
bool MessageService::selectDirectory(const std::string&, std::string&)
{
    return false;
}
bool MessageService::chooseFont(FontChoice&)
{
    return false;
}
bool MessageService::chooseColor(int&)
{
    return false;
}
bool MessageService::execPrintDialog(PrintChoice&)
{
    return false;
}

std::string msgCaption(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Warning:
        return "Warnung";
    case MsgKind::Error:
        return "Fehler";
    case MsgKind::Information:
        return "Informationen";
    case MsgKind::Confirmation:
        // The two escaped bytes are "ä" in UTF-8. The t after them is no hex digit, so it ends the
        // escape.
        return "Best\xC3\xA4tigen";
    case MsgKind::Custom:
        break;
    }
    return applicationTitle();
}

// The ampersand marks the shortcut letter, and code that needs plain text has to remove it.
std::string buttonCaption(ModalResult button)
{
    switch (button) {
    case mrOk:
        return "OK";
    case mrYes:
        return "&Ja";
    case mrNo:
        return "&Nein";
    case mrCancel:
        return "&Abbrechen";
    case mrYesToAll:
        return "Ja, &alle";
    default:
        return {};
    }
}

namespace {

// Used while no window system is up: messages go to stderr, questions are
// answered with no (or cancel), input and file dialogs are cancelled.
class ConsoleMessageService final : public MessageService {
public:
    int showMessage(const std::string& text, MsgKind, MsgButtons buttons, const std::string& caption) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        switch (buttons) {
        case MsgButtons::OK:
            return mrOk;
        case MsgButtons::YesNo:
            return mrNo;
        case MsgButtons::YesNoCancel:
        case MsgButtons::YesNoCancelYesToAll:
            return mrCancel;
        }
        return mrCancel;
    }
    bool inputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool execFileDialog(FileDialog&) override { return false; }
};

// The service is built on first use, so messages work even during static initialisation.
ConsoleMessageService& consoleService()
{
    static ConsoleMessageService service;
    return service;
}

MessageService* gService = nullptr;

}  // namespace

MessageService& messageService()
{
    return gService ? *gService : consoleService();
}

// The caller keeps ownership and must keep the service alive while it is installed. Passing the
// returned pointer back later restores the earlier state, which lets installations nest.
MessageService* setMessageService(MessageService* service)
{
    MessageService* previous = gService;
    gService = service;
    return previous;
}

}  // namespace toolkit
