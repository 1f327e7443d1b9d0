// libFuzzer target for the clone file reader: the input is read as a model
// image by a single- and a double-precision model at two rates, once from a
// seekable stream (counts checked against the bytes left) and once from a
// forward-only one (counts met by the bytes actually there), with a trace.
// Then each precision that read the image loads it the clone player's way
// into a model that has just played a super clone, as the player's idle slot
// has, and plays it with the morph knob moved; every sample it plays must be
// finite, and the test tone the load checks the clone with must not come out
// silent or far too loud at any of its clones' positions.

#include "clones/clonefilereader.h"
#include "clones/cloneloading.h"
#include "clones/whmodela.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>

namespace
{
class ForwardOnly : public std::streambuf
{
public:
    ForwardOnly (const char* data, size_t size)
    {
        char* p = const_cast<char*> (data);
        setg (p, p, p + size);
    }
};

// True when the image was read.
template <typename T>
bool readAll (const std::string& bytes, T rate)
{
    kvtTG::WHModelParameters<T> params;
    kvtTG::CloneModelState<T> state;
    std::vector<kvtTG::CloneReadStep> trace;
    std::istringstream seekable (bytes);
    const auto a = kvtTG::readCloneModelParameters (seekable, params, state, rate, &trace);
    if (a.ok && a.bytesRead > bytes.size())
        __builtin_trap();

    ForwardOnly buf (bytes.data(), bytes.size());
    std::istream forward (&buf);
    const auto b = kvtTG::readCloneModelParameters (forward, params, state, rate);
    // Both streams hold the same bytes: they must agree on the outcome of
    // every image that fits, and a refusal of either names an element.
    if (a.ok != b.ok)
        __builtin_trap();
    if ((! a.ok && a.error.element.empty()) || (! b.ok && b.error.element.empty()))
        __builtin_trap();
    // Whatever the file's flag says, a read image without clones does not morph.
    if (b.ok && state.morphEnabled && state.morphEntries.empty())
        __builtin_trap();
    return a.ok;
}

// A super clone of three clones whose kernels differ in length, in the
// file form of the model's own precision.
template <typename T>
const std::string& superClone()
{
    static const std::string bytes = [] {
        kvtTG::WHModelA<T> model;
        for (int k = 0; k < 3; ++k)
        {
            kvtTG::MorphEntry<T> e;
            e.name = "clone " + std::to_string (k);
            e.tag = k;
            const size_t length = 100 + 300 * static_cast<size_t> (k);
            for (auto* taps : { &e.params.preDistTaps, &e.params.postDistTaps, &e.params.postDistMinusCabTaps,
                                &e.params.postDistEQMatchTaps })
                for (size_t i = 0; i < length; ++i)
                    taps->push_back (static_cast<T> (std::exp (-static_cast<double> (i) / 40.0) * 0.5));
            e.params.distortionSettings.drive = static_cast<T> (1 + k);
            model.morphEntries.push_back (e);
        }
        // Its FIRs are made from their points, the only way a clone's are.
        model.params.preDistDesignSource = 1;
        model.params.postDistDesignSource = 1;
        model.setMorphingEnabled (true);
        return kvtTG::writeCloneModel (model);
    }();
    return bytes;
}

// Every number the reader takes is one the model can play: an accepted
// clone never plays a sample that is not finite.
template <typename T>
void play (kvtTG::WHModelA<T>& model, int samples)
{
    for (int n = 0; n < samples; ++n)
        if (! std::isfinite (model.processSample (static_cast<T> (0.3 * std::sin (0.05 * n)))))
            __builtin_trap();
}

// The player's idle slot: a model that played a super clone loads the input.
template <typename T>
void loadAfterSuperClone (const std::string& bytes, T rate)
{
    kvtTG::WHModelA<T> model;
    std::istringstream super (superClone<T>());
    if (! kvtTG::loadCloneForPlaying (model, super, rate) || ! model.isMorphing())
        __builtin_trap();
    model.params.morph = T (0.6);
    model.setup (true);
    play (model, 64);

    std::istringstream in (bytes);
    if (! kvtTG::loadCloneForPlaying (model, in, rate))
        return;
    // The load played the clone on a model of its own; this one, which
    // played another clone before, must play it as well at each of its
    // clones' positions: never silence or a blast.
    if (! kvtTG::cloneSoundProblem (model).empty())
        __builtin_trap();
    for (const T morph : { T (0), T (0.5), T (1) })
    {
        model.params.morph = morph;
        model.setup (true);
        play (model, 32);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    // Loading sets up filters and designs FIRs: only images the reader took
    // get that far in the player, so only those are played.
    if (readAll<float> (bytes, 48000.0f))
        loadAfterSuperClone<float> (bytes, 48000.0f);
    if (readAll<double> (bytes, 44100.0))
        loadAfterSuperClone<double> (bytes, 44100.0);
    return 0;
}
