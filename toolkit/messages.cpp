#include "toolkit/messages.h"

#include "toolkit/convert.h"

#include "platform/rtl/stringlist.h"

#include <memory>

namespace toolkit {

std::string lastError;

namespace {

std::unique_ptr<rtl::TStringList> gErrorList;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool opensPath(char c)
{
    switch (c) {
    case '(': case '[': case '"': case '\'': case '<':
        return true;
    default:
        return false;
    }
}

// True when text[from, to) is "/n" repeated.
bool onlyLineBreaks(std::string_view text, size_t from, size_t to)
{
    if (from == to || (to - from) % 2 != 0)
        return false;
    for (size_t i = from; i < to; i += 2)
        if (text[i] != '/' || text[i + 1] != 'n')
            return false;
    return true;
}

}  // namespace

std::string expandLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '/' && (i == 0 || isBlank(text[i - 1]) || opensPath(text[i - 1]))) {
            size_t end = i;
            while (end < text.size() && !isBlank(text[end]))
                ++end;
            if (!onlyLineBreaks(text, i, end)) {
                out.append(text.substr(i, end - i));
                i = end;
                continue;
            }
        }
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += "\r\n";
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

int msgDlg(std::string_view text, MsgKind kind, MsgButtons buttons)
{
    return messageService().showMessage(expandLineBreaks(text), kind, buttons, msgCaption(kind));
}

bool msg(const rtl::Variant& value, std::string_view kindLetter)
{
    const std::string text = varToText(value);
    if (kindLetter.empty()) {
        msgDlg(text, MsgKind::Custom, MsgButtons::OK);
        return false;
    }
    if (kindLetter == "c" || kindLetter == "?")
        return msgDlg(text, MsgKind::Confirmation, MsgButtons::YesNo) == mrYes;
    MsgKind kind = MsgKind::Information;
    if (kindLetter == "e")
        kind = MsgKind::Error;
    else if (kindLetter == "w")
        kind = MsgKind::Warning;
    msgDlg(text, kind, MsgButtons::OK);
    return false;
}

void msgErr(const rtl::Variant& value)
{
    msgDlg(varToText(value), MsgKind::Error, MsgButtons::OK);
}

bool askYes(std::string_view text)
{
    return msgDlg(text, MsgKind::Confirmation, MsgButtons::YesNo) == mrYes;
}

std::string getMsg(int, std::string_view text)
{
    return std::string(text);
}

rtl::TStringList& errorList()
{
    if (!gErrorList)
        gErrorList = std::make_unique<rtl::TStringList>();
    return *gErrorList;
}

void freeErrorList()
{
    gErrorList.reset();
}

}  // namespace toolkit
