/*
 * Prepares message texts and hands them to the installed message service. msg, msgErr and askYes
 * all end in msgDlg, which expands the line breaks and adds the caption; its modal result travels
 * back and becomes a bool where a question was asked. The list of error texts is separate,
 * process-wide state that is built on first use.
 */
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
    case '(':
    case '[':
    case '"':
    case '\'':
    case '<':
        return true;
    default:
        return false;
    }
}

// A token that begins with "/" is a path when one of its "/" is followed
// by anything but "n" ("/home/nina", "/net/daten/"); in "/nText" the "/n"
// is a line break.
bool isPathToken(std::string_view token)
{
    // A "/" at the very end counts as well, so "/net/" is a path.
    for (size_t i = 0; i < token.size(); ++i)
        if (token[i] == '/' && (i + 1 == token.size() || token[i + 1] != 'n'))
            return true;
    return false;
}

}  // namespace

std::string expandLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    // True where a path may begin. In "a/b" the "/" follows a letter, so no path is looked for
    // there.
    bool tokenStart = true;
    size_t i = 0;
    while (i < text.size()) {
        if (tokenStart && text[i] == '/') {
            // Line breaks in front of a path: "/n/home/nina".
            while (i + 1 < text.size() && text[i] == '/' && text[i + 1] == 'n' &&
                   (i + 2 == text.size() || text[i + 2] == '/' || isBlank(text[i + 2]))) {
                out += "\r\n";
                i += 2;
            }
            // The breaks may have used up the text or uncovered a blank; the main loop then
            // decides afresh, with tokenStart still true.
            if (i == text.size() || text[i] != '/')
                continue;
            size_t end = i;
            while (end < text.size() && !isBlank(text[end]))
                ++end;
            // The path is copied in one piece, so a "/n" inside it never reaches the test below.
            // In "/n/home/nina" the first pair has already become a break and "/home/nina" is
            // copied whole.
            if (isPathToken(text.substr(i, end - i))) {
                out.append(text.substr(i, end - i));
                i = end;
                tokenStart = false;
                continue;
            }
        }
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += "\r\n";
            i += 2;
            tokenStart = true;
            continue;
        }
        const char c = text[i++];
        out += c;
        tokenStart = isBlank(c) || opensPath(c);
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

// References obtained from errorList() are invalid after this; the next call to errorList() builds
// a new, empty list.
void freeErrorList()
{
    gErrorList.reset();
}

}  // namespace toolkit
