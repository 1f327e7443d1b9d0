// The model's chain against an independent numpy model of it
// (clone_chain_reference.py), on the amp-like test clone at three rates, in
// both sample types, through each path of the nonlinear stage. The C++ side
// hands over the clone's parameters, the designed FIR taps and the
// oversampling filter's sections (each checked by its own tests); the gains,
// fixed filters, tone stack, nonlinearity, bias follower and resamplers are
// the script's own.

#include "clones/whmodela.h"
#include "tests/clones/clonemodelfixture.h"
#include "tests/support/buildpaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace clonereference_test
{
using kvtTG::WHModelA;

class Dump
{
public:
    template <typename V>
    void value (const char* key, V v)
    {
        out << key << ' ' << static_cast<double> (v) << '\n';
    }
    template <typename It>
    void list (const char* key, It begin, It end)
    {
        out << key;
        for (auto it = begin; it != end; ++it)
            out << ' ' << static_cast<double> (*it);
        out << '\n';
    }
    template <typename C>
    void list (const char* key, const C& c)
    {
        list (key, std::begin (c), std::end (c));
    }
    Dump() { out << std::setprecision (17); }
    std::ostringstream out;
};

template <typename T>
void dumpFIR (Dump& d, const std::string& key, const kvtTG::FreqMatchFIR<T>& fir)
{
    d.list (key.c_str(), fir.getTaps());
    d.value ((key + "_gain").c_str(), fir.outputGain);
}

template <typename T>
std::string dumpModel (const WHModelA<T>& m, const std::vector<float>& in)
{
    const auto& p = m.params;
    Dump d;
    d.value ("fs", m.sampleRate);
    for (const auto& [key, v] : std::initializer_list<std::pair<const char*, double>> {
             { "preGainDb", p.preGainDb }, { "driveDb", p.driveDb }, { "gain", p.gain }, { "masterDb", p.masterDb },
             { "cabFlag", p.cabFlag }, { "postFIRMode", p.postFIRMode }, { "keepCabInPostFIR", p.keepCabInPostFIR },
             { "hasMinusCabFIR", p.hasMinusCabFIR }, { "preDistEnabled", p.preDistEnabled },
             { "distortionEnabled", p.distortionEnabled }, { "postFIREnabled", p.postFIREnabled },
             { "toneStackEnabled", p.toneStackEnabled }, { "oversamplingEnabled", p.oversamplingEnabled },
             { "unscaledDrive", p.unscaledDrive }, { "antiderivativeEnabled", p.antiderivativeEnabled },
             { "bypassNonlinearityOversampled", p.bypassNonlinearityOversampled }, { "chugAmount", p.chugAmount },
             { "drive", p.distortionSettings.drive }, { "clipMix", p.distortionSettings.hardClipMix },
             { "biasDepth", p.biasSettings.biasDepth }, { "lookupMode", p.biasSettings.lookupMode },
             { "preFilterMode", p.toneSettings.preFilterMode }, { "bass", p.toneSettings.bass },
             { "mid", p.toneSettings.mid }, { "treble", p.toneSettings.treble },
             { "presence", p.toneSettings.presence }, { "tone", p.toneSettings.tone },
             { "lowGain", p.toneSettings.lowGain }, { "highGain", p.toneSettings.highGain },
             { "toneStackMode", p.toneSettings.toneStackMode }, { "lowRange", p.toneSettings.lowRange },
             { "presenceBoostOnly", p.toneSettings.presenceBoostOnly } })
        d.value (key, v);
    d.list ("levels", p.levels);
    d.list ("biasTable", p.biasSettings.biasTable);
    for (const auto& [key, points] : { std::pair { "breakpointsA", &p.biasSettings.breakpointsA },
                                        std::pair { "breakpointsB", &p.biasSettings.breakpointsB } })
    {
        std::vector<double> flat;
        for (const auto& b : *points)
            flat.insert (flat.end(), { static_cast<double> (b.biasValue), static_cast<double> (b.slope),
                                       static_cast<double> (b.inputLevel), 0.0 });
        d.list (key, flat);
    }
    dumpFIR (d, "fir_pre", m.preDistFIR);
    dumpFIR (d, "fir_post", m.postDistFIR);
    dumpFIR (d, "fir_eq", m.postDistEQMatchFIR);
    dumpFIR (d, "fir_mc", m.postDistMinusCabFIR);
    for (const auto& [key, f] : { std::pair { "os_up", &m.oversampler.upFilter },
                                   std::pair { "os_down", &m.oversampler.downFilter } })
    {
        std::vector<double> flat;
        for (const auto& s : f->sections)
            flat.insert (flat.end(), s.coefficients.begin(), s.coefficients.begin() + 5);
        d.list (key, flat);
    }
    d.value ("os_order", m.oversampler.upFilter.settings.order);
    d.list ("input", in);
    return d.out.str();
}

// Runs the script on a dump; the reference output, or empty with a failure.
std::vector<double> runReference (const std::string& dump, const std::string& name)
{
    const auto dir = juce::File::createTempFile ("clone_reference");
    dir.createDirectory();
    const auto dumpFile = dir.getChildFile (name + ".txt");
    const auto outFile = dir.getChildFile (name + ".out");
    dumpFile.replaceWithText (dump);
    const auto script = qvtest::sourceDir().getChildFile ("tests/clones/clone_chain_reference.py");
    juce::ChildProcess python;
    std::vector<double> y;
    if (! python.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), dumpFile.getFullPathName(),
                                            outFile.getFullPathName() }))
    {
        ADD_FAILURE() << "could not start /usr/bin/python3";
        return y;
    }
    const auto output = python.readAllProcessOutput();
    if (! python.waitForProcessToFinish (120000) || python.getExitCode() != 0)
    {
        ADD_FAILURE() << "the reference failed:\n" << output;
        dir.deleteRecursively();
        return y;
    }
    std::ifstream f (outFile.getFullPathName().toStdString());
    double v = 0.0;
    while (f >> v)
        y.push_back (v);
    dir.deleteRecursively();
    return y;
}

struct Path
{
    const char* name;
    bool oversampling;
    bool unscaled;
    bool keepCab;
};

const Path kPaths[] = {
    { "iir_oversampled", true, true, true },
    { "polyphase", true, false, true },
    { "direct_scaled", false, false, false },
};

// The difference above 20 Hz (two DC blockers), relative to the peak: what
// is left once sub-audio wander is taken out.
double audioBandError (const std::vector<double>& ours, const std::vector<double>& ref, double rate, double peak)
{
    const double r = std::exp (-2.0 * M_PI * 20.0 / rate);
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0, worst = 0.0;
    for (size_t i = 0; i < ref.size(); ++i)
    {
        const double d = ours[i] - ref[i];
        const double a = d - x1 + r * y1;
        x1 = d;
        y1 = a;
        const double b = a - x2 + r * y2;
        x2 = a;
        y2 = b;
        worst = std::max (worst, std::abs (b));
    }
    return worst / peak;
}

template <typename T>
void compareWithReference (double rate, const Path& path, double tolerance, double bandTolerance)
{
    SCOPED_TRACE (::testing::Message() << path.name << " at " << rate << " Hz, " << sizeof (T) * 8 << "-bit");
    auto m = std::make_unique<WHModelA<T>>();
    ::testing::internal::CaptureStdout();
    clonefixture::playAmpClone (*m, rate);
    m->params.chugAmount = T (0.4);
    m->params.oversamplingEnabled = path.oversampling;
    m->params.unscaledDrive = path.unscaled;
    m->params.keepCabInPostFIR = path.keepCab;
    m->setup (true);
    ::testing::internal::GetCapturedStdout();

    const auto in = clonefixture::guitarSignal (rate, 0.12);
    const auto dump = dumpModel (*m, in);
    std::vector<double> ours (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ours[i] = static_cast<double> (m->processSample (static_cast<T> (in[i])));

    const auto ref = runReference (dump, path.name);
    ASSERT_EQ (ref.size(), ours.size());
    double peak = 0.0, worst = 0.0;
    for (size_t i = 0; i < ref.size(); ++i)
    {
        peak = std::max (peak, std::abs (ref[i]));
        worst = std::max (worst, std::abs (ref[i] - ours[i]));
    }
    EXPECT_GT (peak, 0.02) << "the clone should sound";
    const double band = audioBandError (ours, ref, rate, peak);
    EXPECT_LT (worst / peak, tolerance) << "worst difference " << worst << " against a peak of " << peak;
    EXPECT_LT (band, bandTolerance);
    std::printf ("%s %d Hz %zu-bit: relative error %.3g, above 20 Hz %.3g\n", path.name, static_cast<int> (rate),
                 sizeof (T) * 8, worst / peak, band);
    ::testing::Test::RecordProperty (std::string (path.name) + "_" + std::to_string (static_cast<int> (rate)) + "_"
                        + std::to_string (sizeof (T) * 8) + "_relative_error",
                    std::to_string (worst / peak));
}

// The double form rounds between stages to single precision and matches to
// about 2e-7 of the peak: within 1e-5, at every rate and above 20 Hz alike.
//
// The float form computes its stages in single precision (its two 5 Hz
// high-passes excepted, whose poles single precision cannot place at the
// higher rates) and matches within 2e-3 of the peak at every rate (1.1e-3
// measured at 96 kHz on the direct path, 1e-4 to 4e-4 elsewhere).
TEST (CloneReference, TheFloatChainMatchesTheNumpyChain)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& path : kPaths)
            compareWithReference<float> (rate, path, 2e-3, 2e-3);
}

TEST (CloneReference, TheDoubleChainMatchesTheNumpyChain)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& path : kPaths)
            compareWithReference<double> (rate, path, 1e-5, 1e-5);
}
} // namespace clonereference_test
