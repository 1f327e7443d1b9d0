/*
 * Builds the six start-up values together in one object and hands out const references into it, so
 * callers share a single copy.
 */
#include "models/effects/modulation/rotarydefaults.h"

namespace qv::fx::rotarydefaults
{
namespace
{
struct Constants
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var balance { 0.0 };
    juce::var mix { 1.0 };
    juce::var cabinet { 1 };
    juce::var speedKind { 0 };
    juce::var move { 1 };
};

const Constants& constants()
{
    // Built by whichever call comes first, so another file's static initialiser that asks before
    // constantsAtStartUp is set still gets finished values.
    static const Constants c;
    return c;
}

// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const Constants& constantsAtStartUp = constants();
} // namespace

const juce::var& nominalSampleRate() { return constants().nominalSampleRate; }
const juce::var& balance() { return constants().balance; }
const juce::var& mix() { return constants().mix; }
const juce::var& cabinet() { return constants().cabinet; }
const juce::var& speedKind() { return constants().speedKind; }
const juce::var& move() { return constants().move; }
} // namespace qv::fx::rotarydefaults
