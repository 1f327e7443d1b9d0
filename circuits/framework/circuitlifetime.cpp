/*
 * Keeps one process-wide list of circuit and observer pairs and tells each observer when its
 * circuit is going. notifyCircuitGoing drops a pair before calling its observer, so a pair is told
 * once at most. CircuitWatch builds on this: it registers itself and turns the notice into a
 * callback posted to the message thread.
 */
#include "circuits/framework/circuitlifetime.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qv
{
namespace
{
struct Registry
{
    // Re-entrant: an observer told of a going circuit may unwatch others.
    juce::CriticalSection lock;
    // Raw pointers that own nothing; a pair appears once, since watchCircuit skips duplicates.
    std::vector<std::pair<II_circuit*, CircuitLifetimeObserver*>> entries;
    // Most circuits die with nobody watching: they skip the lock.
    std::atomic<int> count { 0 };
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Call with the lock held. It refreshes count too, which the early exits read without the lock.
void eraseIf (Registry& r, const std::function<bool (const std::pair<II_circuit*, CircuitLifetimeObserver*>&)>& pred)
{
    r.entries.erase (std::remove_if (r.entries.begin(), r.entries.end(), pred), r.entries.end());
    r.count.store (static_cast<int> (r.entries.size()));
}
} // namespace

CircuitLifetimeObserver::~CircuitLifetimeObserver()
{
    unwatchAll (this);
}

void watchCircuit (II_circuit* circuit, CircuitLifetimeObserver* observer)
{
    if (circuit == nullptr || observer == nullptr)
        return;
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    for (const auto& e : r.entries)
        if (e.first == circuit && e.second == observer)
            return;
    r.entries.emplace_back (circuit, observer);
    r.count.store (static_cast<int> (r.entries.size()));
}

void unwatchCircuit (II_circuit* circuit, CircuitLifetimeObserver* observer)
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    eraseIf (r, [&] (const auto& e) { return e.first == circuit && e.second == observer; });
}

void unwatchAll (CircuitLifetimeObserver* observer)
{
    auto& r = registry();
    if (r.count.load() == 0)
        return;
    const juce::ScopedLock sl (r.lock);
    eraseIf (r, [&] (const auto& e) { return e.second == observer; });
}

void notifyCircuitGoing (II_circuit* circuit)
{
    auto& r = registry();
    if (r.count.load() == 0)
        return;
    const juce::ScopedLock sl (r.lock);
    // One at a time, re-reading the list: an observer may unwatch or destroy
    // others while it is told.
    for (;;)
    {
        auto found = std::find_if (r.entries.begin(), r.entries.end(),
                                   [&] (const auto& e) { return e.first == circuit; });
        if (found == r.entries.end())
            break;
        auto* observer = found->second;
        // Erased before the call, as the observer may change the list and invalidate the iterator.
        // With X and Y watching, if X unwatches Y while told, the next search finds nothing and Y
        // is not called.
        r.entries.erase (found);
        r.count.store (static_cast<int> (r.entries.size()));
        // Runs with the lock held, so other threads wait to watch or unwatch until it returns.
        observer->circuitGoing (circuit);
    }
}

int countCircuitObservers (II_circuit* circuit)
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    return static_cast<int> (std::count_if (r.entries.begin(), r.entries.end(),
                                            [&] (const auto& e) { return e.first == circuit; }));
}

//==============================================================================
CircuitWatch::CircuitWatch (II_circuit* circuit, std::function<void()> callback)
    : watched (circuit), onGone (std::make_shared<std::function<void()>> (std::move (callback)))
{
    // A null circuit registers nothing, so the callback never fires.
    watchCircuit (circuit, this);
}

CircuitWatch::~CircuitWatch()
{
    // Cleared first, so a callback already posted but not yet run finds false and does nothing.
    alive->store (false);
    unwatchAll (this);
}

// Writes into the shared function, so a notice already posted runs the new callback, or none if it
// is now empty.
void CircuitWatch::setOnGone (std::function<void()> callback)
{
    *onGone = std::move (callback);
}

void CircuitWatch::circuitGoing (II_circuit* circuit)
{
    if (watched.load() != circuit)
        return;
    watched.store (nullptr);
    if (! *onGone)
        return;
    // The lambda holds these shared pointers instead of this, as the watch may be destroyed before
    // the message runs.
    auto keepAlive = alive;
    auto callback = onGone;
    juce::MessageManager::callAsync ([keepAlive, callback] {
        if (keepAlive->load() && *callback)
            (*callback)();
    });
}
} // namespace qv
