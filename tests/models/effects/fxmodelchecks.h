#pragma once

// What every device-style model's tests check the same way: its registry
// row and the circuits created from it, the parameter list a core declares,
// and the model played through qv-netrun by its type name in mono and
// stereo, float and double.

#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/core/fxcore.h"
#include "tests/circuits/effects/netrunfixture.h"
#include "tests/circuits/effects/registryrows.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace fxmodelchecks
{
// A core with the knobs written in their order, then prepared at `rate`.
template <class Core>
std::unique_ptr<Core> preparedWith (double rate, const std::vector<std::pair<const char*, double>>& knobs)
{
    using T = typename Core::sample_type;
    auto core = std::make_unique<Core>();
    for (const auto& [name, value] : knobs)
        core->setParameter (name, static_cast<T> (value));
    core->prepare (static_cast<T> (rate));
    return core;
}

// n samples of the constant x through a core in mono, what comes out
// dropped: to let glides settle, lines fill or a tail ring down.
template <class Core>
void playConstant (Core& core, int n, typename Core::sample_type x = 0)
{
    for (int i = 0; i < n; ++i)
    {
        auto v = x;
        core.processMono (v);
    }
}

// The registry filled, the row of `type` with these texts in the family's
// category; answers its index, or -1 (after a failure) where it is missing.
inline int expectRegistryRow (const juce::String& type, const juce::String& searchText, const juce::String& description,
                              const juce::String& date)
{
    fillCircuitRegistry();
    const int at = effectrows::registryIndex (type);
    if (at < 0)
    {
        ADD_FAILURE() << type << " is not registered";
        return -1;
    }
    const auto& e = circuitRegistry::get (at);
    EXPECT_EQ (e.searchText, searchText);
    EXPECT_EQ (e.description, description);
    EXPECT_EQ (e.categories, juce::StringArray ("ZEPHFXModels"));
    EXPECT_EQ (e.date, date);
    return at;
}

// The type creates the model's own circuit class in float and in double.
template <template <typename> class Circuit>
void expectCreatesBothPrecisions (const juce::String& type)
{
    EXPECT_NE (dynamic_cast<Circuit<float>*> (createFloatCircuit (type, 1, juce::ValueTree ("circuit"), nullptr, nullptr).get()),
               nullptr);
    EXPECT_NE (dynamic_cast<Circuit<double>*> (createDoubleCircuit (type, 2, juce::ValueTree ("circuit"), nullptr, nullptr).get()),
               nullptr);
}

// In float and in double the type creates a circuit of that precision with
// the pins "In" and "Out" and exactly these declared parameters.
inline void expectInOutCircuitWithParameters (const juce::String& type, const std::vector<effectrows::parameter>& parameters)
{
    for (const bool isDouble : { false, true })
    {
        SCOPED_TRACE (isDouble);
        juce::ValueTree tree ("circuit");
        auto circuit = isDouble ? createDoubleCircuit (type, 7, tree, nullptr, nullptr)
                                : createFloatCircuit (type, 7, tree, nullptr, nullptr);
        ASSERT_NE (circuit, nullptr);
        EXPECT_EQ (circuit->bIs64bit, isDouble);
        effectrows::expectPinsAndParameters (*circuit, tree, { "In" }, { "Out" }, parameters);
    }
}

using ParameterDefaults = std::vector<std::pair<const char*, juce::var>>;

// A core's parameter list: exactly these names in this order, each default
// of the given kind and value (and the current value too where asked).
inline void expectParameters (const std::vector<FxParameter>& list, const ParameterDefaults& expected, bool alsoValue = false)
{
    ASSERT_EQ (list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE (expected[i].first);
        EXPECT_EQ (list[i].name, expected[i].first);
        EXPECT_TRUE (list[i].defaultValue.equalsWithSameType (expected[i].second));
        if (alsoValue)
        {
            EXPECT_TRUE (list[i].value.equalsWithSameType (expected[i].second));
        }
    }
}

// Every channel of a module's output has its strongest peak between
// lo and hi within `tolerance` of `expectedHz` (measured over
// [from, from + n) as fxsignals::peakFrequency does).
inline void expectEveryChannelPeaksAt (const juce::AudioBuffer<float>& audio, double rate, double expectedHz, double lo,
                                       double hi, std::size_t from, std::size_t n, double tolerance)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* y = audio.getReadPointer (ch);
        const std::vector<double> out (y, y + audio.getNumSamples());
        const double measured = fxsignals::peakFrequency (out, from, n, rate, lo, hi);
        EXPECT_NEAR (measured / expectedHz, 1.0, tolerance) << "channel " << ch << ": " << measured << " Hz";
    }
}

// A stereo core plays, on both sides, what a mono core plays on the average
// of its two inputs (taken in the core's precision), sample for sample.
template <class Core>
void expectStereoIsMonoOfAverage (Core& stereo, Core& mono, const std::vector<double>& l, const std::vector<double>& r)
{
    using T = typename Core::sample_type;
    std::vector<double> avg (l.size());
    for (std::size_t i = 0; i < l.size(); ++i)
        avg[i] = static_cast<double> ((static_cast<T> (l[i]) + static_cast<T> (r[i])) * T (0.5));
    std::vector<double> outL, outR;
    fxsignals::runStereo (stereo, l, r, outL, outR);
    const auto outM = fxsignals::runMono (mono, avg);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_EQ (outL[i], outR[i]) << i;
        ASSERT_EQ (outL[i], outM[i]) << i;
    }
}

// What a core plays alone for `in` at `rate` with the given knobs set
// before its prepare.
template <class Core>
std::vector<double> coreOutput (const std::vector<float>& in, double rate,
                                std::initializer_list<std::pair<const char*, double>> knobs)
{
    using T = typename Core::sample_type;
    Core core;
    for (const auto& [name, value] : knobs)
        core.setParameter (name, static_cast<T> (value));
    core.prepare (static_cast<T> (rate));
    std::vector<double> out (in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        T v = static_cast<T> (in[i]);
        core.processMono (v);
        out[i] = static_cast<double> (v);
    }
    return out;
}

// The RMS difference of a float and a double core, the knobs set alike
// before their prepare at `rate`, over a run of x, relative to the double
// core's RMS.
template <template <typename> class Core>
double floatAgainstDouble (double rate, std::initializer_list<std::pair<const char*, double>> knobs, const std::vector<double>& x)
{
    Core<float> f;
    Core<double> d;
    for (const auto& [name, value] : knobs)
    {
        f.setParameter (name, static_cast<float> (value));
        d.setParameter (name, value);
    }
    f.prepare (static_cast<float> (rate));
    d.prepare (rate);
    return fxsignals::relativeError (fxsignals::runMono (f, x), fxsignals::runMono (d, x));
}

// A stage oversampled 4x runs at 4x the host rate, halved above 192 kHz
// (multiples of 48 kHz) or 176.4 kHz; rates the converter has no banks for
// run at the host rate, through single unit taps, instead of falling silent.
// Each rate's core plays a 440 Hz sine at 0.3 and must put out more than
// `minEnergy` after its first 4096 samples; `more` checks the channel
// further.
template <class Core>
void expectFourTimesInternalRates (double minEnergy, const std::function<void (const Core&)>& more = {})
{
    const struct
    {
        double host, internal;
        size_t phases;
    } rates[] = {
        { 44100, 176400, 4 }, { 48000, 192000, 4 }, { 88200, 176400, 2 }, { 96000, 192000, 2 },
        { 176400, 176400, 1 }, { 192000, 192000, 1 }, { 32000, 32000, 1 }, { 22050, 22050, 1 },
    };
    for (const auto& r : rates)
    {
        SCOPED_TRACE (r.host);
        Core core;
        using S = std::decay_t<decltype (core.getChannel().internalRate)>;
        core.prepare (static_cast<S> (r.host));
        const auto y = fxsignals::runMono (core, fxsignals::sine (440.0, r.host, 8192, 0.3));
        const auto& ch = core.getChannel();
        EXPECT_EQ (ch.internalRate, static_cast<S> (r.internal));
        EXPECT_EQ (ch.resampler.phases(), r.phases);
        if (r.phases == 1)
        {
            EXPECT_EQ (ch.resampler.upBank.taps, 1u);
            EXPECT_EQ (ch.resampler.upBank.coefficients[0][0], S (1));
            EXPECT_EQ (ch.resampler.downBank.coefficients[0][0], S (1));
        }
        double energy = 0.0;
        for (size_t i = 4096; i < y.size(); ++i)
            energy += y[i] * y[i];
        EXPECT_GT (energy, minEnergy);
        if (more)
            more (core);
    }
}

// The module runs of one model, which sits between the module's input and
// output as circuit 2 ("2:fDrive=0.8" sets its knob).
class ModelNetrun : public effectnetrun::EffectNetrun
{
protected:
    juce::File single (const juce::String& type)
    {
        return network ("<circuit stockname=\"" + type + "\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>");
    }

    // `seconds` of a plucked 330 Hz note written as the runs' input; the
    // samples the runs read.
    std::vector<float> writePluck (double rate, double seconds)
    {
        std::vector<float> in (static_cast<size_t> (seconds * rate));
        const auto x = fxsignals::pluck (330.0, rate, in.size(), 0.5, 100);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float (x[i]);
        writeInput (in, rate);
        return in;
    }

    // One run of `file` in mono and stereo, float and double, with the given
    // settings; each that succeeds with `samples` samples is handed to
    // `check` with its precision (a failed run ends the sweep, as a fatal
    // failure would).
    void eachRun (const juce::File& file, std::initializer_list<const char*> settings, int samples,
                  const std::function<void (const juce::AudioBuffer<float>&, bool is64)>& check)
    {
        for (const char* mode : { "--mono", "--stereo" })
            for (const bool is64 : { false, true })
            {
                SCOPED_TRACE (testing::Message() << mode << (is64 ? " double" : " float"));
                juce::StringArray extra;
                for (const char* s : settings)
                    extra.addArray ({ "--set", s });
                extra.add (mode);
                if (is64)
                    extra.add ("--double");
                const auto result = runNetrun (file, extra);
                ASSERT_EQ (result.code, 0) << result.err;
                ASSERT_EQ (result.audio.getNumSamples(), samples);
                check (result.audio, is64);
                if (testing::Test::HasFatalFailure())
                    return;
            }
    }

    // Every output channel of every run plays what the core plays alone (in
    // the run's precision) to within `tolerance` of its RMS over
    // [from, end), where it carries more energy than `minEnergy` (over all
    // channels, or over each where `perChannel`); every sample there finite.
    void expectPlaysAsTheCore (const juce::File& file, std::initializer_list<const char*> settings,
                               const std::vector<double>& expectedFloat, const std::vector<double>& expectedDouble,
                               double tolerance, double minEnergy, std::size_t from = 0, bool perChannel = false)
    {
        eachRun (file, settings, static_cast<int> (expectedFloat.size()),
                 [&] (const juce::AudioBuffer<float>& audio, bool is64)
                 {
                     const auto& expected = is64 ? expectedDouble : expectedFloat;
                     ASSERT_EQ (expected.size(), static_cast<std::size_t> (audio.getNumSamples()));
                     double err = 0.0, sig = 0.0;
                     for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                     {
                         SCOPED_TRACE (ch);
                         for (std::size_t i = from; i < expected.size(); ++i)
                         {
                             const double y = audio.getSample (ch, static_cast<int> (i));
                             ASSERT_TRUE (std::isfinite (y));
                             err += (y - expected[i]) * (y - expected[i]);
                             sig += expected[i] * expected[i];
                         }
                         if (perChannel)
                         {
                             EXPECT_GT (sig, minEnergy);
                             EXPECT_LT (std::sqrt (err / sig), tolerance);
                             err = sig = 0.0;
                         }
                     }
                     if (! perChannel)
                     {
                         EXPECT_GT (sig, minEnergy);
                         EXPECT_LT (std::sqrt (err / sig), tolerance);
                     }
                 });
    }

    void expectPlaysAsTheCore (const juce::File& file, std::initializer_list<const char*> settings,
                               const std::vector<double>& expected, double tolerance, double minEnergy)
    {
        expectPlaysAsTheCore (file, settings, expected, expected, tolerance, minEnergy);
    }
};
} // namespace fxmodelchecks
