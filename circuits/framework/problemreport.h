#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

class jcModuleServices;

namespace qv
{
// Delivers a circuit's content errors (broken transformations, unavailable
// features) to the user once per distinct problem. Reports may come from the
// audio thread (tempo updates, entry-table rebuilds); they are never shown
// from there but queued for the message thread. Where no message loop exists
// (command-line tools, tests) they are delivered at once.
class ProblemReporter
{
public:
    enum class Route
    {
        moduleDisplay, // the module's message display; showAlert without a module
        alert          // always showAlert
    };

    explicit ProblemReporter (jcModuleServices* module);
    ~ProblemReporter();

    ProblemReporter (const ProblemReporter&) = delete;
    ProblemReporter& operator= (const ProblemReporter&) = delete;

    // Reports text unless a report with the same key was made before. Answers
    // whether this call reported.
    bool reportOnce (const juce::String& key, const juce::String& text, Route route);

    // How many distinct problems were reported so far.
    int getReportCount() const;

private:
    struct Target
    {
        jcModuleServices* module = nullptr;
    };

    static void deliver (const Target& target, const juce::String& text, Route route);

    // Queued deliveries hold a weak reference, so a circuit destroyed before
    // the message thread gets to them drops them.
    std::shared_ptr<Target> target;
    mutable std::mutex lock;
    std::set<juce::String> reported;
};
} // namespace qv
