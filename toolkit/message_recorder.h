// A message service for tests: records every message, input box and file
// dialog, and answers them from scripts.
//
//   RecordingMessageService rec;
//   ScopedMessageService use(rec);
//   rec.answers.push_back(mrYes);
//   ... code under test ...
//   EXPECT_EQ(rec.shown.at(0).text, "Ordner neu erstellen (/x)?");
//
// Without a scripted answer a message box answers with its first button:
// OK for an OK box, and for questions the unscriptedAnswer (mrNo unless set).
// Input boxes and the file, folder, font, colour and print dialogs without
// a script are cancelled.  A file dialog answered from fileNames takes the
// filter entry from filterIndexes when one is scripted (as if the user
// chose that entry), else keeps the preset entry.
#pragma once

#include "toolkit/message_service.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

class RecordingMessageService : public MessageService {
public:
    struct Shown {
        std::string text;
        MsgKind kind;
        MsgButtons buttons;
        std::string caption;
        int result;
    };
    struct Asked {
        std::string caption;
        std::string prompt;
        std::string preset;
    };

    std::vector<Shown> shown;
    std::vector<Asked> asked;
    std::vector<FileDialog> dialogs;  // as they were when opened
    // Progress of long work, one entry per call: "begin <text> <total>"
    // (with " cancellable" when it can stop), "step <done>", "end".
    std::vector<std::string> progress;
    // stepProgress answers false (stop) from this step count on (-1: never).
    int cancelAtStep = -1;

    std::deque<int> answers;  // for message boxes
    std::deque<std::optional<std::string>> inputs;  // nullopt: cancel
    std::deque<std::optional<std::string>> fileNames;  // nullopt: cancel
    std::deque<int> filterIndexes;  // 1-based entries
    std::deque<std::optional<std::string>> directories;
    std::deque<std::optional<FontChoice>> fonts;
    std::deque<std::optional<int>> colors;
    std::deque<std::optional<PrintChoice>> prints;
    // The other dialogs as they were opened: "directory <caption>|<preset>",
    // "font <name> <size>", "color <value>", "print <copies>".
    std::vector<std::string> otherDialogs;
    int unscriptedAnswer = mrNo;

    int showMessage(const std::string& text, MsgKind kind, MsgButtons buttons, const std::string& caption) override;
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool execFileDialog(FileDialog& dialog) override;
    void beginProgress(const std::string& text, int total, bool cancellable) override;
    bool stepProgress(int done) override;
    void endProgress() override;
    bool selectDirectory(const std::string& caption, std::string& directory) override;
    bool chooseFont(FontChoice& font) override;
    bool chooseColor(int& color) override;
    bool execPrintDialog(PrintChoice& print) override;

    // The texts of all messages shown, in order.
    std::vector<std::string> texts() const;
    void clear();
};

}  // namespace toolkit
