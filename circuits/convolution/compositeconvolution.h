#pragma once

#include "circuits/convolution/convolver.h"
#include "circuits/convolution/ratereducer.h"
#include "circuits/framework/standarddigital.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <mutex>
#include <tuple>

class jcEngineServices;

namespace qv::convolution
{
// Impulse-response files named by presets, banks and host states stay inside
// the shared data folder. Leading separators of the name are dropped (the
// name is relative to the folder); an empty name, one with a ".." component,
// a "~" or a drive, or anything else that would leave the folder, gives an
// invalid File.
juce::File resolveImpulseResponseName (const juce::String& name);

// How the user sees a name that does not lead to a file: the shared folder,
// "/" and the name.
juce::String displayPathFor (const juce::String& name);

// Tells the user that the file could not be loaded, in the loader's words
// and the loader's way (handed to the message thread from other threads),
// for names that never reach the loader.
void reportUnloadableFile (const juce::String& displayPath);

// Loads the named file into the convolver (the loader reports a missing or
// unreadable file), or unloads it and reports a name that leaves the shared
// folder. Answers whether an impulse response is loaded.
bool loadImpulseResponse (irconvolver& convolver, const juce::String& name, double sampleRate, bool mono,
                          int tailBlock, bool normalise);

// A parameter value read as an integer: text is parsed, a number truncated
// and held to the int range, anything else (void, NaN) is 0.
int integerParameter (const juce::var& value) noexcept;

// The engine behind a circuit's module when it runs the editing protocol
// (busy counter, processing lock); null without one.
jcEngineServices* editingEngineOf (jcModuleServices* module) noexcept;

// Asks the circuit's module to fetch the circuit's per-sample routines again.
void refreshProcessFunctions (jcModuleServices* module, II_circuit* circuit);
} // namespace qv::convolution

// Convolves its input with an impulse-response file. The response can be
// split into a direct head of one block and an FFT tail, or go whole through
// the FFT convolver (twice the level, one block of latency); when the circuit
// runs at a multiple of the target rate, the convolution runs at the rate
// divided by that factor (2 .. 8) through rate reducers, and the FFT block
// may shrink with it. Without a loadable file the input passes unchanged.
//
// Per sample one of 34 routines runs, chosen at every model update (mono or
// stereo, factor, head or not, or the pass-through), so the audio path never
// branches on the parameters.
//
// A change of a model parameter reads the file again and sets the new IR up
// on the thread that made it, while the IR in use plays on; the two are then
// exchanged under the processing lock and the old one, with its history and
// its rate reducers, plays on beside the new one for fadeSamples while the
// output moves over, so that a switch never steps the signal.
template <typename T>
class composite_convolution : public standard_digital<T>
{
public:
    // Blocks are powers of two in this range after the rate division (the
    // FFT convolver needs 16 at least).
    static constexpr int minimumBlockSize = flipconvolver::Convolver::minimumBlockSize;
    static constexpr int maximumBlockSize = flipconvolver::Convolver::maximumBlockSize;
    static constexpr int maximumFactor = 8;
    static constexpr int fadeSamples = 1000;

    composite_convolution (const juce::String& typeName,
                           int suid,
                           juce::ValueTree properties,
                           jSimpleArchive* archive,
                           jcModuleServices* module);

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void updateModel() override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override;
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // The rate-reduction factor for a circuit rate and a target rate: the
    // whole number of times fs exceeds the target, 1 .. 8; 1 for a target of
    // 0 or below and for rates that are not positive numbers.
    static int factorFor (double fs, int targetRate) noexcept;
    // The FFT block for a requested chunk size: raised to a power of two,
    // divided with the factor when asked, then held to the block range.
    static int blockFor (int chunkSize, int factor, bool allowRadixChange) noexcept;

    // What the last model update chose.
    int getFactor() const noexcept { return factor; }
    int getBlockSize() const noexcept { return block; }
    bool usesHeadBlock() const noexcept { return usesHead; }
    bool allowsRadixChange() const noexcept { return allowRadixChange; }
    bool isLoaded() const noexcept { return loaded; }
    double getReducedRate() const noexcept { return reducedRate; }
    irconvolver& getConvolver() noexcept { return convolver; }
    // The new IR's share of the output while a change crosses over (1: none;
    // below 0 while the new IR's block latency runs).
    float getFadeGain() const noexcept { return fadeGain; }

private:
    using reducerSet = std::tuple<ratereducer<T, 2>, ratereducer<T, 3>, ratereducer<T, 4>, ratereducer<T, 5>,
                                  ratereducer<T, 6>, ratereducer<T, 7>, ratereducer<T, 8>>;

    template <int N>
    ratereducer<T, N>& reducer (int channel) noexcept
    {
        return std::get<N - 2> (reducers[channel]);
    }

    // One sample of row r through the whole response (head and tail) or
    // through the tail convolver alone.
    template <bool Head>
    float convolve (float x, int row) noexcept
    {
        if constexpr (Head)
            return convolver.processSample (x, row);
        else
            return convolver.getTail (row).processSample (x);
    }

    template <int Factor, bool Head>
    float runRow (float x, int row) noexcept
    {
        if constexpr (Factor == 1)
            return convolve<Head> (x, row);
        else
            return float (reducer<Factor> (row).processSample (T (x), [this, row] (float v) {
                return convolve<Head> (v, row);
            }));
    }

    // The IR that played before the last change, through the rate reducer
    // and the head it played with.
    float convolveOutgoing (float x, int row) noexcept
    {
        return outgoingHead ? outgoing.processSample (x, row) : outgoing.getTail (row).processSample (x);
    }

    template <int N>
    float outgoingThrough (float x, int row) noexcept
    {
        return float (std::get<N - 2> (outgoingReducers[row]).processSample (T (x), [this, row] (float v) {
            return convolveOutgoing (v, row);
        }));
    }

    float runOutgoing (float x, int row) noexcept;
    // Moves the fade on by a sample.
    void advanceFade() noexcept { fadeGain += fadeStep; }
    // The new IR's sample y of input x moved towards from the old one's.
    float crossfade (float y, float x, int row) noexcept
    {
        const float leaving = outgoingLoaded ? runOutgoing (x, row) : x;
        return leaving + std::clamp (fadeGain, 0.0f, 1.0f) * (y - leaving);
    }

    // A model parameter changed: the new IR set up aside, then exchanged.
    void reloadCrossingOver();

    template <int Factor, bool Head>
    static void monoRoutine (void* object) noexcept;
    template <int Factor, bool Head>
    static void stereoRoutine (void* object) noexcept;
    static void passMono (void* object) noexcept;
    static void passStereo (void* object) noexcept;

    template <int Factor>
    qv::SampleEntry::Function routineFor (bool mono) const noexcept;

    irconvolver convolver;
    reducerSet reducers[2];
    int factor = 1;
    int block = 256;
    double reducedRate = 0.0;
    bool allowRadixChange = true;
    bool usesHead = false;
    bool loaded = false;

    // What played before the last change, while the output moves over.
    irconvolver outgoing;
    reducerSet outgoingReducers[2];
    int outgoingFactor = 1;
    bool outgoingHead = false, outgoingLoaded = false;
    float fadeGain = 1.0f, fadeStep = 0.0f;
    std::mutex reloadLock; // one change set up at a time
};

extern template class composite_convolution<float>;
extern template class composite_convolution<double>;
