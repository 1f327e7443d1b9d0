/*
 * Passes a problem text to the user the first time its key turns up and drops repeats. reportOnce
 * records the key under the lock, then delivers at once or queues the delivery, depending on the
 * calling thread. A key counts as reported before its text is shown, so a queued delivery that is
 * later dropped is not tried again.
 */
#include "circuits/framework/problemreport.h"

#include "circuits/framework/moduleservices.h"
#include "circuits/framework/showalert.h"

#include <juce_events/juce_events.h>

namespace qv
{
ProblemReporter::ProblemReporter (jcModuleServices* module)
    : target (std::make_shared<Target>())
{
    target->module = module;
}

ProblemReporter::~ProblemReporter() = default;

bool ProblemReporter::reportOnce (const juce::String& key, const juce::String& text, Route route)
{
    {
        // The guard ends with this block, before any delivery, so a display that calls back into
        // reportOnce cannot deadlock on the non-recursive mutex.
        const std::lock_guard<std::mutex> guard (lock);
        if (! reported.insert (key).second)
            return false;
    }

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        deliver (*target, text, route);
        return true;
    }

    std::weak_ptr<Target> weakTarget = target;
    const bool queued = juce::MessageManager::callAsync ([weakTarget, text, route] {
        if (auto t = weakTarget.lock())
            deliver (*t, text, route);
    });

    // A message loop that is shutting down takes no more messages; telling
    // the user from here beats losing the report.
    if (! queued)
        deliver (*target, text, route);
    return true;
}

int ProblemReporter::getReportCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return static_cast<int> (reported.size());
}

void ProblemReporter::deliver (const Target& t, const juce::String& text, Route route)
{
    if (route == Route::moduleDisplay && t.module != nullptr)
        t.module->showMessage (text);
    else
        showAlert (text);
}
} // namespace qv
