#pragma once

#include "circuits/framework/jbuffer.h"

#include <juce_core/juce_core.h>

#include <vector>

class II_circuit;

// Where a module's test run records one output pin. The caller owns it and
// reads the result under its lock: the run fills the staging block sample by
// sample and, each time a block is full, copies it into the result buffer
// and counts it. A block length of 0 or less collects nothing.
struct probecollector
{
    explicit probecollector (int samplesPerBlock = 0) { setBlockLength (samplesPerBlock); }

    // Sizes the staging block and starts it again; not during a run.
    void setBlockLength (int samplesPerBlock)
    {
        blockLength = juce::jmax (0, samplesPerBlock);
        staging.assign (static_cast<size_t> (blockLength), 0.0);
        fillCount = 0;
    }

    jbuffer<double> result;
    std::vector<double> staging;
    int blockLength = 0;
    int fillCount = 0;
    juce::CriticalSection lock;
    int completedBlocks = 0;
};

namespace qv
{
// One measuring point of a module's test run: the circuit (by its index in
// the module's circuit list) and output pin it reads, and whether that
// circuit is in the processing order (only those collect).
struct testprobe
{
    probecollector* collector = nullptr; // not owned
    int circuitIndex = -1;
    int pin = 0;
    bool active = false;
    II_circuit* circuit = nullptr;
};
} // namespace qv
