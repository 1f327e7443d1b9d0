#pragma once

#include "circuits/framework/showalert.h"
#include "circuits/netlist/deckbuilder.h"
#include "circuits/pedalstages/diodegate.h"
#include "circuits/pedalstages/effectloop.h"
#include "circuits/pedalstages/greener.h"
#include "tests/support/playablecircuit.h"

#include <gtest/gtest.h>

#include <memory>

// A stage as the registry will create it once the netlist engine plays its
// kind.
template <template <typename> class Stage, typename T>
using teststage = qvtest::playable<Stage<T>>;

// Creates a stage the way createFloatCircuit does (creator, loadNetlist,
// declareParameters) over a property tree that may already hold values.
template <template <typename> class Stage, typename T = float>
std::unique_ptr<teststage<Stage, T>> makeStage(const char* type, juce::ValueTree properties = juce::ValueTree("circuit"))
{
    auto c = std::make_unique<teststage<Stage, T>>(type, 1, properties, nullptr, nullptr);
    c->loadNetlist();
    c->declareParameters();
    c->sampleRate = 48000.0;
    return c;
}

// Collects alerts for the lifetime of a test.
struct alertcollector
{
    alertcollector() { previous = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); }); }
    ~alertcollector() { qv::setAlertSink(previous); }
    juce::StringArray alerts;
    qv::AlertSink previous;
};

// Builds one deck of model A and answers it.
template <class Circuit>
const qv::spicedeck& buildDeck(Circuit& c, int flags)
{
    c.simulate(c.modelA, flags, 0, 1.0f);
    return *qv::selectDeckSlot(c.modelA, flags);
}
