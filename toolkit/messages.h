// Messages and the shared list of dataset errors.
//
// Every message box of the toolkit and the application goes through msgDlg,
// so that all messages look alike and a line break can be written inside a
// message text as "/n".  The boxes are shown by the installed message
// service (message_service.h).
#pragma once

#include "toolkit/message_service.h"

#include "platform/rtl/variant.h"

#include <string>
#include <string_view>

namespace rtl {
class TStringList;
}

namespace toolkit {

// Turns every "/n" of a message text into CR LF, except inside a path: a
// token that begins with "/" (at the start of the text or of a line, after a
// blank or after one of ( [ " ' <), runs to the next blank and holds a "/"
// followed by anything but "n" is left as it is, so "/home/nina/..." and
// "/net/..." are shown whole.  "/n", "/n/n" and "/nText" stay line breaks.
std::string expandLineBreaks(std::string_view text);

// Shows the message (after expandLineBreaks) with the kind's German caption
// and the given buttons; returns the modal result.
int msgDlg(std::string_view text, MsgKind kind, MsgButtons buttons);

// A message of a kind chosen by a case-sensitive letter: "" a plain box,
// "c" or "?" a yes/no question (true for yes), "i" information, "e" an
// error, "w" a warning, any other letter information.  Only the question
// returns true, and only for yes.  The value is shown as text (varToText:
// Null gives "").
bool msg(const rtl::Variant& value, std::string_view kindLetter = "i");

// An error message with OK.
void msgErr(const rtl::Variant& value);

// A yes/no question; true for yes.
bool askYes(std::string_view text);

// The text of a numbered message: the program's catalogue gives each
// message text a number; the text given is the one returned.
std::string getMsg(int number, std::string_view text);

// The texts of dataset errors caught during batch work (created on first
// use, freed by the toolkit's shut-down), and the last one caught.
rtl::TStringList& errorList();
extern std::string lastError;

// Frees the error list (shut-down).
void freeErrorList();

}  // namespace toolkit
