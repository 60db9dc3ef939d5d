/*
 * Wraps long dataset work in scope objects whose destructors end what the constructors began, and
 * passes changed records to one hook shared by the whole program.
 */
#include "toolkit/dataset_work.h"

#include "toolkit/message_service.h"

#include <algorithm>
#include <utility>

namespace toolkit {

ControlsDisabled::ControlsDisabled(data::TDataSet* dataSet) : FDataSet(dataSet)
{
    if (FDataSet)
        FDataSet->DisableControls();
}

ControlsDisabled::~ControlsDisabled()
{
    if (!FDataSet)
        return;
    try {
        FDataSet->EnableControls();
    } catch (...) {  // swallowed: refreshing the controls must not fail a clean exit nor replace an error
    }
}

Progress::Progress(const std::string& text, int total, bool cancellable)
    : FTotal(std::max(total, 0)), FInterval(std::max(FTotal / 100, 1))
{
    messageService().beginProgress(text, FTotal, cancellable);
}

Progress::~Progress()
{
    messageService().endProgress();
}

bool Progress::step(int done)
{
    if (FCancelled)
        return false;
    // With a total of 1000 the interval is 10: step(5) answers true without reporting, step(10)
    // reports. A cancel is therefore noticed only at a reported step.
    if (done - FLastReported < FInterval && done != FTotal)
        return true;
    FLastReported = done;
    if (!messageService().stepProgress(done))
        FCancelled = true;
    return !FCancelled;
}

namespace {

BulkChangeHook& hook()
{
    // Built on first use, so the hook can already be installed while other static objects are
    // being set up.
    static BulkChangeHook h;
    return h;
}

}  // namespace

BulkChangeHook setBulkChangeHook(BulkChangeHook h)
{
    return std::exchange(hook(), std::move(h));
}

void notifyBulkChange(data::TDataSet& dataSet, const std::vector<data::TBookmark>& changed)
{
    if (hook() && !changed.empty())
        hook()(dataSet, changed);
}

}  // namespace toolkit
