#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class II_circuit;

namespace qv
{
// Told when a circuit it watches is being destroyed. Windows and dialogs that
// keep a raw II_circuit* (the schematic panels, the tweak editors) watch
// their circuit so that a deleted module or a preset change never leaves them
// pointing at freed memory.
//
// circuitGoing runs on the thread that deletes the circuit, from inside the
// circuit's destructor: the circuit's own parts are already gone, so it must
// not call the circuit, only forget it. (The engine deletes modules that may
// have views on the message thread.) An observer is unwatched from every
// circuit when it is destroyed.
class CircuitLifetimeObserver
{
public:
    virtual ~CircuitLifetimeObserver();
    virtual void circuitGoing (II_circuit* circuit) = 0;
};

// Registration, safe from any thread. Watching a null circuit does nothing.
void watchCircuit (II_circuit* circuit, CircuitLifetimeObserver* observer);
void unwatchCircuit (II_circuit* circuit, CircuitLifetimeObserver* observer);
void unwatchAll (CircuitLifetimeObserver* observer);
// Called by II_circuit's destructor: tells and drops every observer of it.
void notifyCircuitGoing (II_circuit* circuit);
// How many observers watch the circuit (for tests).
int countCircuitObservers (II_circuit* circuit);

// The one-call form for a component that holds a circuit: get() answers the
// circuit until it goes, then null; onGone, when given, runs afterwards on
// the message thread (posted, so it may delete the component that owns the
// watch), and not at all once the watch itself is destroyed.
class CircuitWatch final : private CircuitLifetimeObserver
{
public:
    explicit CircuitWatch (II_circuit* circuit, std::function<void()> onGone = {});
    ~CircuitWatch() override;

    CircuitWatch (const CircuitWatch&) = delete;
    CircuitWatch& operator= (const CircuitWatch&) = delete;

    II_circuit* get() const noexcept { return watched.load(); }
    II_circuit* operator->() const noexcept { return get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }

    // Sets what runs once the circuit has gone (replaces the one given).
    void setOnGone (std::function<void()> callback);

private:
    void circuitGoing (II_circuit* circuit) override;

    std::atomic<II_circuit*> watched;
    // Shared with the posted callback, which runs only while this is true.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::shared_ptr<std::function<void()>> onGone;
};
} // namespace qv
