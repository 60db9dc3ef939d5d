// The dialogs the program creates once at start-up and the pages of the
// main window call: the entry fills this in right after creating them.  A
// dialog that is not there (a test that needs none) leaves its command
// without effect.
#pragma once

namespace toolkit {
class TDBForm;
}

namespace app {

class TdbMemoForm;
class TDBRtfForm;

struct AppForms {
    toolkit::TDBForm* recordForm = nullptr;  // pick lists (wahl) and record lists
    TdbMemoForm* memoForm = nullptr;  // the plain-text editor
    TDBRtfForm* rtfForm = nullptr;  // the rich-text editor
};

// The program's one set.
AppForms& appForms();

}  // namespace app
