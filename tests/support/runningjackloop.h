#pragma once

// qv-jackloop started in the background for a test, its output gathered
// until it says it is ready.

#include "circuits/framework/childprocess.h"

#include <juce_core/juce_core.h>

namespace qvtest
{
struct RunningJackLoop
{
    qv::ChildProcess child;
    juce::String printed;

    bool waitUntilReady (int timeoutMs)
    {
        char bytes[4096];
        for (int waited = 0; waited < timeoutMs && ! printed.contains ("ready "); waited += 100)
        {
            const int n = child.read (bytes, sizeof (bytes), 100);
            if (n < 0)
                return false;
            printed += juce::String::fromUTF8 (bytes, n);
        }
        return printed.contains ("ready ");
    }
};
} // namespace qvtest
