// Helpers of the toolkit's long dataset work (exports, imports, backups,
// bulk changes): controls disabled for exactly one scope, progress through
// the message service, and the hook that tells the program which records a
// bulk tool changed.
#pragma once

#include "platform/db/dataset.h"

#include <functional>
#include <string>
#include <vector>

namespace toolkit {

// Disables the dataset's controls for the lifetime of the object and enables
// them again on every way out, exceptions included.  A null dataset is
// allowed (nothing happens).
class ControlsDisabled {
public:
    explicit ControlsDisabled(data::TDataSet* dataSet);
    ~ControlsDisabled();
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    data::TDataSet* FDataSet;
};

// Progress of one piece of long work through messageService(): begun in the
// constructor, ended in the destructor.  step(done) reports at most every
// 1/100 of the total (and at the end) and answers false once the user asked
// to stop; work that cannot stop passes cancellable = false and may ignore
// the answer.
class Progress {
public:
    Progress(const std::string& text, int total, bool cancellable);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool step(int done);
    bool cancelled() const { return FCancelled; }

private:
    int FTotal;
    int FInterval;
    int FLastReported = 0;
    bool FCancelled = false;
};

// Told after a bulk tool (setValues, replaceValues, importText, paste)
// posted records while the dataset's controls were disabled, so that the
// dataset's owner can work out what depends on them (the program's
// position and invoice totals).  changed holds a bookmark of each record
// posted, in the order posted; it is called once per run, with the
// controls enabled again, only when some record changed.
using BulkChangeHook = std::function<void(data::TDataSet& dataSet, const std::vector<data::TBookmark>& changed)>;

// Installs the hook (an empty function removes it) and returns the old one.
BulkChangeHook setBulkChangeHook(BulkChangeHook hook);
// Calls the hook when one is installed and changed is not empty.
void notifyBulkChange(data::TDataSet& dataSet, const std::vector<data::TBookmark>& changed);

}  // namespace toolkit
