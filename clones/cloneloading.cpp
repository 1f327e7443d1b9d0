#include "clones/cloneloading.h"

#include "clones/clonefilereader.h"
#include "clones/clonefilewriter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

namespace kvtTG
{
template <typename T>
bool loadCloneModel (WHModelA<T>& model, std::istream& in, std::string* problem)
{
    auto& p = model.params;
    model.resetMorph();
    model.morphEntries.clear();

    CloneModelState<T> state;
    state.fileVersion = model.fileVersion;
    state.fileExtraWord = model.fileExtraWord;
    state.modelRevision = model.modelRevision;
    const auto result = readCloneModelParameters (in, p, state, model.sampleRate);
    model.fileVersion = state.fileVersion;
    model.fileExtraWord = state.fileExtraWord;
    model.modelRevision = state.modelRevision;
    if (! result.ok)
    {
        if (problem != nullptr)
            *problem = result.error.element + " at byte " + std::to_string (result.error.offset) + ": "
                       + result.error.message;
        model.ready = false;
        return false;
    }

    if (const auto why = unplayableMorphList (state); ! why.empty())
    {
        if (problem != nullptr)
            *problem = "morphEntries: " + why;
        model.ready = false;
        return false;
    }
    model.morphEntries = std::move (state.morphEntries);
    for (auto& e : model.morphEntries)
        e.toneRange = toneRangeFromStored (e.params.levelsB[0]);
    model.setMorphingEnabled (state.morphEnabled);
    model.attach (&model.morphEntries, 4);
    model.selectPair (0, 1);

    // Kernels stored at the model's rate go in as they are; whatever the
    // image could not install stays pending (the reader's flags) and is
    // designed from its points at the next setup.
    if (result.install.preDist)
    {
        model.preDistFIR.setTargetResponse (p.preDistPoints, true, true);
        model.preDistFIR.setIRDirect (p.preDistTaps, {});
    }
    if (result.install.post)
    {
        model.postDistFIR.setIRDirect (p.postDistTaps, {});
        model.postDistFIR.setTargetResponse (p.postDistPoints, true, true);
        model.postDistMinusCabFIR.setIRDirect (p.postDistMinusCabTaps, {});
        model.postDistMinusCabFIR.setTargetResponse (p.postDistMinusCabPoints, true, true);
        model.postDistEQMatchFIR.setIRDirect (p.eqMatchIR, p.eqMatchIRMagnitude);
        model.lastCabFlag = state.appliedPostPathSelect;
    }
    return true;
}

namespace
{
// The FIRs a plain clone's load leaves, before anything plays through them.
// The same bytes at the same rate make the same FIRs, so the load of the
// model handed back takes them from the test's load rather than designing
// them a second time.
template <typename T>
struct LoadedFirs
{
    FreqMatchFIR<T> pre, post, minusCab, eqMatch, osCorrection;
    bool lastCabFlag = false;
    bool held = false;
};

template <typename T>
bool loadAndSetUp (WHModelA<T>& model, std::istream& in, T rate, std::string* problem, LoadedFirs<T>& firs)
{
    model.prepare (rate, false);
    model.reset();
    if (! loadCloneModel (model, in, problem))
        return false;
    if (model.isMorphing() && ! model.buildMorph (false))
    {
        if (problem != nullptr)
            *problem = "the super clone's morph could not be built";
        model.ready = false;
        return false;
    }
    // A super clone's filters play its morph table and are not designed.
    const bool plain = ! model.isMorphing();
    if (plain && firs.held)
    {
        model.preDistFIR = firs.pre;
        model.postDistFIR = firs.post;
        model.postDistMinusCabFIR = firs.minusCab;
        model.postDistEQMatchFIR = firs.eqMatch;
        model.osCorrectionFIR = firs.osCorrection;
        model.lastCabFlag = firs.lastCabFlag;
        model.params.preDistFIRDirty = false;
        model.params.postDistFIRDirty = false;
        // The copies name the test model's morph list: they are wired to
        // this model's own again, as its load wired them.
        model.attach (&model.morphEntries, 4);
        model.selectPair (0, 1);
    }
    model.setup (false);
    if (plain && ! firs.held)
    {
        firs.pre = model.preDistFIR;
        firs.post = model.postDistFIR;
        firs.minusCab = model.postDistMinusCabFIR;
        firs.eqMatch = model.postDistEQMatchFIR;
        firs.osCorrection = model.osCorrectionFIR;
        firs.lastCabFlag = model.lastCabFlag;
        firs.held = true;
    }
    model.ready = true;
    return true;
}

// The test tone: 440 Hz at -20 dBFS for 10 ms, long enough for the fitted
// kernels to have given their level, short enough that a super clone of ten
// clones is checked in a few milliseconds; its level is taken over the
// second half.
constexpr double testToneHz = 440.0;
constexpr double testToneAmplitude = 0.1;
constexpr double testToneSeconds = 0.01;
// Fits bring a clone's output near its capture's level: the factory clones
// play the tone 9 to 40 dB down. Past these a stored value has silenced the
// clone or turned it into a blast (above 40 dB up the tone alone plays at
// ten times full scale).
constexpr double silentBelowDb = -100.0;
constexpr double blastAboveDb = 40.0;

template <typename T>
std::string toneProblem (WHModelA<T>& model)
{
    const double rate = static_cast<double> (model.sampleRate);
    const int length = std::max (64, static_cast<int> (rate * testToneSeconds));
    const double step = 2.0 * 3.14159265358979323846 * testToneHz / rate;
    double in = 0.0, out = 0.0;
    model.reset();
    for (int i = 0; i < length; ++i)
    {
        const auto x = static_cast<T> (testToneAmplitude * std::sin (step * i));
        const T y = model.processSample (x);
        if (! std::isfinite (y))
            return "it plays samples that are not numbers on a test tone";
        if (i >= length / 2)
        {
            in += static_cast<double> (x) * static_cast<double> (x);
            out += static_cast<double> (y) * static_cast<double> (y);
        }
    }
    if (! std::isfinite (out))
        return "it plays samples that are not numbers on a test tone";
    if (! (out > 0.0))
        return "it plays silence on a test tone (no signal at all)";
    const double gainDb = 10.0 * std::log10 (out / in);
    if (! (gainDb >= silentBelowDb))
        return "it plays silence on a test tone (" + std::to_string (static_cast<int> (gainDb)) + " dB)";
    if (gainDb > blastAboveDb)
        return "it plays a test tone " + std::to_string (static_cast<int> (gainDb))
               + " dB up, far louder than any fit makes a clone";
    return {};
}
} // namespace

template <typename T>
std::string cloneSoundProblem (WHModelA<T>& model)
{
    if (! model.isMorphing())
        return toneProblem (model);
    const auto count = model.morphEntries.size();
    for (size_t i = 0; i < count; ++i)
    {
        model.params.morph = static_cast<T> (i) / static_cast<T> (count - 1);
        model.setup (false);
        if (const auto why = toneProblem (model); ! why.empty())
            return "morphEntries[" + std::to_string (i) + "], the super clone's clone " + std::to_string (i + 1)
                   + " of " + std::to_string (count) + ": " + why;
    }
    return {};
}

template <typename T>
bool loadCloneForPlaying (WHModelA<T>& model, std::istream& in, T rate, std::string* problem)
{
    // The test tone plays a model of its own from the same bytes, so the
    // model handed back is exactly what a load leaves, at rest; it is freed
    // before the model is loaded, so a load never holds two clones at once.
    std::string copied;
    std::istringstream copy;
    std::istream* source = &in;
    auto start = in.tellg();
    if (start == std::istream::pos_type (-1))
    {
        copied.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        copy.str (copied);
        source = &copy;
        start = 0;
    }
    std::string why;
    auto firs = std::make_unique<LoadedFirs<T>>();
    {
        // Deleted as what it is (the model's destructor is not virtual).
        struct testModel final : WHModelA<T>
        {
        };
        auto tester = std::make_unique<testModel>();
        // A clone the reader refuses is refused by the load below, with its
        // reason.
        if (loadAndSetUp (*tester, *source, rate, nullptr, *firs))
            why = cloneSoundProblem (*tester);
    }
    // A refused clone still leaves the model as a failed load does: it
    // holds no morph pair of the clone it played before.
    source->clear();
    source->seekg (start);
    const bool loaded = loadAndSetUp (model, *source, rate, problem, *firs);
    if (! loaded || why.empty())
        return loaded;
    if (problem != nullptr)
        *problem = "the clone cannot be played: " + why;
    model.ready = false;
    return false;
}

template <typename T>
std::string writeCloneModel (const WHModelA<T>& model, const std::function<std::string (const std::string&)>& storedPath)
{
    CloneModelState<T> state;
    state.fileExtraWord = model.fileExtraWord;
    state.modelRevision = model.modelRevision;
    state.morphEnabled = model.isMorphing();
    state.morphEntries = model.morphEntries;
    if (storedPath)
        for (auto& entry : state.morphEntries)
            entry.filePath = storedPath (entry.filePath);
    return cloneimage::writeCloneImage (cloneimage::cloneImageOf (model.params, state));
}

template std::string writeCloneModel<float> (const WHModelA<float>&, const std::function<std::string (const std::string&)>&);
template std::string writeCloneModel<double> (const WHModelA<double>&, const std::function<std::string (const std::string&)>&);
template bool loadCloneModel<float> (WHModelA<float>&, std::istream&, std::string*);
template bool loadCloneModel<double> (WHModelA<double>&, std::istream&, std::string*);
template bool loadCloneForPlaying<float> (WHModelA<float>&, std::istream&, float, std::string*);
template bool loadCloneForPlaying<double> (WHModelA<double>&, std::istream&, double, std::string*);
template std::string cloneSoundProblem<float> (WHModelA<float>&);
template std::string cloneSoundProblem<double> (WHModelA<double>&);
} // namespace kvtTG
