/*
 * Plays the user's part: calls are logged, and the answers are taken from the front of script
 * queues, each answer being used up once. Dialogs that change their argument log it before the
 * answer is assigned, so the log shows the preset. Scripts must therefore be filled in the order
 * in which the code under test opens its dialogs.
 */
#include "toolkit/message_recorder.h"

namespace toolkit {

// An OK box uses up a scripted answer too, and the answer is not compared with the buttons. With
// answers {mrYes}, an OK box followed by a question returns mrYes for the box and unscriptedAnswer
// for the question.
int RecordingMessageService::showMessage(const std::string& text, MsgKind kind, MsgButtons buttons,
                                         const std::string& caption)
{
    int result;
    if (!answers.empty()) {
        result = answers.front();
        answers.pop_front();
    } else {
        result = buttons == MsgButtons::OK ? mrOk : unscriptedAnswer;
    }
    shown.push_back({text, kind, buttons, caption, result});
    return result;
}

bool RecordingMessageService::inputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    asked.push_back({caption, prompt, value});
    if (inputs.empty())
        return false;
    std::optional<std::string> answer = std::move(inputs.front());
    // A scripted cancel is removed as well, so the next call sees the following entry.
    inputs.pop_front();
    if (!answer)
        return false;
    value = std::move(*answer);
    return true;
}

bool RecordingMessageService::execFileDialog(FileDialog& dialog)
{
    dialogs.push_back(dialog);
    if (fileNames.empty())
        return false;
    std::optional<std::string> answer = std::move(fileNames.front());
    fileNames.pop_front();
    if (!answer)
        return false;
    dialog.FileName = std::move(*answer);
    // A filter entry is used up only by an accepted dialog. A cancelled one leaves it for the
    // next.
    if (!filterIndexes.empty()) {
        dialog.FilterIndex = filterIndexes.front();
        filterIndexes.pop_front();
    }
    return true;
}

void RecordingMessageService::beginProgress(const std::string& text, int total, bool cancellable)
{
    progress.push_back("begin " + text + " " + std::to_string(total) + (cancellable ? " cancellable" : ""));
}

bool RecordingMessageService::stepProgress(int done)
{
    progress.push_back("step " + std::to_string(done));
    // With cancelAtStep 3, steps 1 and 2 continue and step 3 stops the work.
    return cancelAtStep < 0 || done < cancelAtStep;
}

void RecordingMessageService::endProgress()
{
    progress.push_back("end");
}

namespace {

// Shared by the folder, font, colour and print dialogs. value is assigned only when true is
// returned.
template <typename T> bool answer(std::deque<std::optional<T>>& script, T& value)
{
    if (script.empty())
        return false;
    std::optional<T> a = std::move(script.front());
    script.pop_front();
    if (!a)
        return false;
    value = std::move(*a);
    return true;
}

}  // namespace

bool RecordingMessageService::selectDirectory(const std::string& caption, std::string& directory)
{
    otherDialogs.push_back("directory " + caption + "|" + directory);
    return answer(directories, directory);
}

bool RecordingMessageService::chooseFont(FontChoice& font)
{
    otherDialogs.push_back("font " + font.Name + " " + std::to_string(font.Size));
    return answer(fonts, font);
}

bool RecordingMessageService::chooseColor(int& color)
{
    otherDialogs.push_back("color " + std::to_string(color));
    return answer(colors, color);
}

bool RecordingMessageService::execPrintDialog(PrintChoice& print)
{
    otherDialogs.push_back("print " + std::to_string(print.Copies));
    return answer(prints, print);
}

std::vector<std::string> RecordingMessageService::texts() const
{
    std::vector<std::string> out;
    out.reserve(shown.size());
    for (const Shown& s : shown)
        out.push_back(s.text);
    return out;
}

// unscriptedAnswer keeps its value, unlike cancelAtStep, which returns to -1.
void RecordingMessageService::clear()
{
    shown.clear();
    asked.clear();
    dialogs.clear();
    answers.clear();
    inputs.clear();
    fileNames.clear();
    progress.clear();
    cancelAtStep = -1;
    filterIndexes.clear();
    directories.clear();
    fonts.clear();
    colors.clear();
    prints.clear();
    otherDialogs.clear();
}

}  // namespace toolkit
