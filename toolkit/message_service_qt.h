// The message service on Qt Widgets: QMessageBox with the German captions
// and buttons, QInputDialog and QFileDialog.
#pragma once

#include "toolkit/message_service.h"

class QMessageBox;
class QProgressDialog;
class QWidget;

namespace toolkit {

class QtMessageService : public MessageService {
public:
    // parent: the window the dialogs belong to (nullptr: none).
    explicit QtMessageService(QWidget* parent = nullptr) : FParent(parent) {}

    int showMessage(const std::string& text, MsgKind kind, MsgButtons buttons, const std::string& caption) override;
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool execFileDialog(FileDialog& dialog) override;
    // A progress dialog with a "Abbrechen" button when the work can stop;
    // events are processed at every step so the window stays alive.
    void beginProgress(const std::string& text, int total, bool cancellable) override;
    bool stepProgress(int done) override;
    void endProgress() override;
    QProgressDialog* progressDialog() const { return FProgress; }
    bool selectDirectory(const std::string& caption, std::string& directory) override;
    bool chooseFont(FontChoice& font) override;
    bool chooseColor(int& color) override;
    bool execPrintDialog(PrintChoice& print) override;

    // The box showMessage shows, built but not run (for its tests and for
    // callers that need to adjust it).  The caller owns it.
    QMessageBox* createMessageBox(const std::string& text, MsgKind kind, MsgButtons buttons,
                                  const std::string& caption) const;

    // Turns a "description|pattern;pattern|..." filter into Qt's
    // "description (pattern pattern);;..." form.
    static std::string qtFilter(const std::string& filter);

private:
    QWidget* FParent;
    QProgressDialog* FProgress = nullptr;
};

}  // namespace toolkit
