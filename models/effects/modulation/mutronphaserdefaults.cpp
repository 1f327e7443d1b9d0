/*
 * Keeps the phaser's start-up constants in one function-local static and hands each out by const
 * reference. The accessors go through constants(), so the first call builds the whole set and
 * later ones only read it.
 */
#include "models/effects/modulation/mutronphaserdefaults.h"

namespace qv::fx::mutronphaserdefaults
{
namespace
{
struct Constants
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var feedback { 0.0 };
    juce::var depth { 0.4 };
    juce::var mix { 0.5 };
    juce::var lfoRate { 4.0 };
    // The switches and the sync index are held as int vars, the rates and amounts as doubles; the
    // references carry that type to the reader.
    juce::var sync { 0 };
    juce::var stereo { 0 };
    juce::var syncIndex { 10 };
    juce::var syncedRateMaximumHz { 10.0 };
    juce::var syncedRateMinimumHz { 0.1 };
};

const Constants& constants()
{
    // Not a namespace-scope object, so that an accessor called from another file's static
    // initialiser still finds the values built.
    static const Constants c;
    return c;
}

// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const Constants& constantsAtStartUp = constants();
} // namespace

const juce::var& nominalSampleRate() { return constants().nominalSampleRate; }
const juce::var& feedback() { return constants().feedback; }
const juce::var& depth() { return constants().depth; }
const juce::var& mix() { return constants().mix; }
const juce::var& lfoRate() { return constants().lfoRate; }
const juce::var& sync() { return constants().sync; }
const juce::var& stereo() { return constants().stereo; }
const juce::var& syncIndex() { return constants().syncIndex; }
const juce::var& syncedRateMaximumHz() { return constants().syncedRateMaximumHz; }
const juce::var& syncedRateMinimumHz() { return constants().syncedRateMinimumHz; }
} // namespace qv::fx::mutronphaserdefaults
