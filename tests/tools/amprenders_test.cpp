#include "tests/support/ampsounds.h"
#include "tests/support/buildpaths.h"
#include "tests/support/audiotest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <unistd.h>

namespace amprenders_tests
{
namespace
{

// Each bundled amplifier, followed by the cabinet the editor gives it,
// plays the bundled guitar DI through qv-render at a clean and at its
// highest-gain setting (the device-brand modules at full gain only), each
// tool in a process of its own: qv-factorybank makes the presets from a bank
// description, as the factory bank is made, and qv-render plays them. The
// renders are kept in the build folder (renders/<amp>_clean.wav,
// renders/<amp>_driven.wav, renders/<amp>_full.wav) to be listened to, and
// checked for what a listener would notice first: a level out of the
// playing range, an offset, a whistle that is no part of the guitar's
// sound, a click.
namespace
{
const juce::File sourceDir (qvtest::sourcePath());
const juce::File binaryDir (qvtest::binaryPath());
const juce::File shared = binaryDir.getChildFile ("shared");
const juce::File renders = binaryDir.getChildFile ("renders");
const juce::File guitarDi = sourceDir.getChildFile ("data/examples/guitar_di.wav");

const juce::File factoryBankTool = binaryDir.getChildFile ("tools/qv-factorybank/qv-factorybank");
const juce::File renderTool = binaryDir.getChildFile ("tools/qv-render/qv-render");

using Knobs = std::vector<std::pair<juce::String, double>>;

// One amplifier module's renders: a preset per setting (its name's suffix
// and knobs), each the amp and its cabinet.
struct RenderJob
{
    juce::String folder; // data/modules/<folder>, names the renders
    juce::String moduleName;
    std::vector<std::pair<juce::String, Knobs>> settings;
};

juce::String presetUuid (int job, int setting)
{
    return juce::String::toHexString (64 * job + setting + 1).paddedLeft ('0', 32);
}

// A bank description of the job's presets, each the amp and its cabinet in
// chain A's amp view.
juce::String bankDescription (const RenderJob& job, int index)
{
    const auto meta = juce::parseXML (sourceDir.getChildFile ("data/modules/" + job.folder + "/meta.xml"));
    const auto cabinet = qvtest::automaticCabinet (meta != nullptr ? *meta : juce::XmlElement ("module"));
    std::vector<std::pair<const char*, juce::String>> sends { { "cab_name", cabinet.cabinet },
                                                              { "mike_name", cabinet.microphone } };
    if (cabinet.impulseResponse.isNotEmpty())
        sends = { { "cFileName", cabinet.impulseResponse } };

    juce::XmlElement bank ("bank");
    bank.setAttribute ("name", job.folder + " renders");
    for (int k = 0; k < (int) job.settings.size(); ++k)
    {
        const auto& [suffix, knobs] = job.settings[(size_t) k];
        auto* preset = bank.createNewChildElement ("preset");
        preset->setAttribute ("uuid", presetUuid (index, k));
        preset->setAttribute ("name", job.folder + " " + suffix);
        auto* module = preset->createNewChildElement ("module");
        module->setAttribute ("chain", "A");
        module->setAttribute ("subchain", "amps");
        module->setAttribute ("id", job.moduleName);
        for (const auto& [knob, value] : knobs)
        {
            auto* set = module->createNewChildElement ("set");
            set->setAttribute ("name", knob);
            set->setAttribute ("value", value);
        }
        auto* cab = preset->createNewChildElement ("module");
        cab->setAttribute ("chain", "A");
        cab->setAttribute ("subchain", "amps");
        cab->setAttribute ("id", cabinet.impulseResponse.isNotEmpty() ? qvtest::irCabUuid : qvtest::cabMicUuid);
        for (const auto& [name, value] : sends)
        {
            auto* send = cab->createNewChildElement ("send");
            send->setAttribute ("name", name);
            send->setAttribute ("value", value);
        }
    }
    return bank.toString();
}

struct Render
{
    juce::String name;
    juce::AudioBuffer<float> audio;
};

// Every preset of the jobs, each tool run in a process of its own and the
// runs side by side; the renders are <folder>_<suffix>.
std::vector<Render> render (const std::vector<RenderJob>& jobs)
{
    std::vector<Render> made;
    qvtest::TempFolder work;
    std::vector<juce::StringArray> banks;
    juce::StringArray names, presets;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto& job = jobs[i];
        const auto description = work.file (job.folder + ".xml"), out = work.file (job.folder);
        description.replaceWithText (bankDescription (job, (int) i));
        banks.push_back ({ factoryBankTool.getFullPathName(), "--shared", shared.getFullPathName(), "--bank",
                           description.getFullPathName(), "--out", out.getFullPathName() });
        for (int k = 0; k < (int) job.settings.size(); ++k)
        {
            names.add (job.folder + "_" + job.settings[(size_t) k].first);
            presets.add (out.getChildFile (presetUuid ((int) i, k) + "/preset.dat").getFullPathName());
        }
    }
    for (const auto& run : qvtest::runPrograms (banks))
        EXPECT_EQ (run.code, 0) << run.printed;

    // Rendered in this process's own folder: the tests of this file run as
    // processes of their own at once, and each renders the same files.
    std::vector<juce::StringArray> plays;
    for (int i = 0; i < names.size(); ++i)
        plays.push_back ({ renderTool.getFullPathName(), "--shared", shared.getFullPathName(), "--preset", presets[i],
                           "--in", guitarDi.getFullPathName(), "--out", work.file (names[i] + ".wav").getFullPathName(),
                           "--bits", "32", "--block", "128" });
    const auto runs = qvtest::runPrograms (plays);
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (runs[(size_t) i].code, 0) << names[i] << ": " << runs[(size_t) i].printed;
        EXPECT_FALSE (runs[(size_t) i].printed.contains ("qv-render:")) << names[i] << ": " << runs[(size_t) i].printed;
        const auto file = work.file (names[i] + ".wav");
        if (! file.existsAsFile())
            continue;
        made.push_back ({ names[i], qvtest::readWav (file) });
        // Kept for listening; a rename, so that a copy in place is never half
        // written (the partial copy named by this process, as another test
        // process may keep the same render at once).
        renders.createDirectory();
        const auto kept = renders.getChildFile (names[i] + ".wav");
        const auto partial = renders.getChildFile (names[i] + ".wav." + juce::String (static_cast<int> (::getpid())));
        if (file.copyFileTo (partial))
            partial.moveFileTo (kept);
    }
    return made;
}

Knobs knobsOf (const std::vector<std::pair<const char*, double>>& knobs)
{
    Knobs k;
    for (const auto& [name, value] : knobs)
        k.emplace_back (name, value);
    return k;
}

// Both presets of every amp, rendered once for the tests of this file.
const std::vector<Render>& amplifierRenders()
{
    static std::vector<Render> made;
    static bool tried = false;
    if (tried)
        return made;
    tried = true;
    std::vector<RenderJob> jobs;
    for (const auto& amp : qvtest::bundledAmps())
        jobs.push_back ({ amp.folder, amp.name, { { "clean", knobsOf (amp.clean) }, { "driven", knobsOf (amp.fullGain) } } });
    made = render (jobs);
    return made;
}

// The bundled modules of the device-brand amplifiers (those playing a
// brimwave_model circuit) at full gain: every knob that turns one of the
// circuit's gain controls at 10, the rest where the module's default preset
// has them.
std::vector<RenderJob> brimwaveModulesAtFullGain()
{
    std::vector<RenderJob> jobs;
    for (const auto& folder : sourceDir.getChildFile ("data/modules").findChildFiles (juce::File::findDirectories, false))
    {
        const auto network = juce::parseXML (folder.getChildFile ("circuitnetwork.xml"));
        const auto meta = juce::parseXML (folder.getChildFile ("meta.xml"));
        if (network == nullptr || meta == nullptr)
            continue;
        for (auto* circuit : network->getChildWithTagNameIterator ("circuit"))
        {
            if (! circuit->getStringAttribute ("stockname").startsWith ("brimwave_model_"))
                continue;
            juce::StringArray gains;
            if (auto* map = circuit->getChildByName ("parametermap"))
                for (int a = 0; a < map->getNumAttributes(); ++a)
                    if (map->getAttributeName (a).startsWith ("fGain"))
                        gains.addIfNotAlreadyThere (map->getAttributeValue (a));
            Knobs knobs;
            for (const auto& g : gains)
                knobs.emplace_back (g, 10.0);
            jobs.push_back ({ folder.getFileName(), meta->getStringAttribute ("name"), { { "full", knobs } } });
        }
    }
    std::sort (jobs.begin(), jobs.end(), [] (const RenderJob& a, const RenderJob& b) { return a.folder < b.folder; });
    return jobs;
}

constexpr double rate = 48000.0;
// The top octave: above the guitar's harmonics after the cabinet, where a
// folded tone would stand out of the noise.
constexpr double topOctaveHz = 12000.0, nyquistMarginHz = 23500.0;
constexpr int spectrumFrame = 8192;
// A line this far over the median of the bins within 500 Hz of it is a
// whistle; the renders' own top octave, the DI's noise and all, comes within
// about 12 dB.
constexpr double whistleDb = 20.0;

struct Findings
{
    double rmsDb, peak, mean;
    qvtest::spectrum::Peak line;
    qvtest::Click click;
};

Findings examine (const float* x, int n)
{
    double sum = 0.0, squares = 0.0, peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sum += x[i];
        squares += (double) x[i] * x[i];
        peak = std::max (peak, (double) std::abs (x[i]));
    }
    const auto spectrum = qvtest::spectrum::averagePower (x, n, spectrumFrame);
    return { 10.0 * std::log10 (squares / n), peak, sum / n,
             qvtest::spectrum::mostProminentLine (spectrum, rate, topOctaveHz, nyquistMarginHz),
             qvtest::loudestClick (x, n) };
}

// Every channel of every render: finite throughout, its findings printed,
// then checked by check.
template <typename Check>
void examineEveryChannel (const std::vector<Render>& all, Check&& check)
{
    for (const auto& r : all)
    {
        SCOPED_TRACE (r.name);
        ASSERT_GT (r.audio.getNumSamples(), (int) (2 * rate));
        for (int ch = 0; ch < r.audio.getNumChannels(); ++ch)
        {
            const float* x = r.audio.getReadPointer (ch);
            const int n = r.audio.getNumSamples();
            int nonFinite = 0;
            for (int i = 0; i < n; ++i)
                nonFinite += std::isfinite (x[i]) ? 0 : 1;
            ASSERT_EQ (nonFinite, 0);
            const auto f = examine (x, n);
            std::printf ("[render] %s: rms %.1f dBFS, peak %.3f, mean %.1e, top-octave line %.1f dB at %.0f Hz, "
                         "loudest click %.1fx at %.3f s\n",
                         r.name.toRawUTF8(), f.rmsDb, f.peak, f.mean, f.line.dB, f.line.hz, f.click.ratio,
                         f.click.at / rate);
            check (f);
        }
    }
}
} // namespace

TEST (AmpRenders, PlayInTheRangeWithoutOffsetWhistleOrClick)
{
    const auto& all = amplifierRenders();
    ASSERT_EQ (all.size(), 2 * qvtest::bundledAmps().size());
    examineEveryChannel (all, [] (const Findings& f) {
        // Between a quiet clean amp and the engine's output limiter.
        EXPECT_GT (f.rmsDb, -55.0);
        EXPECT_LT (f.rmsDb, -10.0);
        EXPECT_LT (f.peak, 0.8);
        EXPECT_LT (std::abs (f.mean), 0.01 * std::pow (10.0, f.rmsDb / 20.0)) << "DC";
        EXPECT_LT (f.line.dB, whistleDb) << "a whistle at " << f.line.hz << " Hz";
        EXPECT_LT (f.click.ratio, qvtest::clickRatio) << "a click at " << f.click.at / rate << " s";
    });
}

// Each device-brand amplifier module at full gain with its cabinet plays the
// DI without a problem reported, well above silence and, as the amps above,
// under the engine's output limiter: it holds block peaks at 0.75 but lets
// the head of a block that leaps far over it through, so a render peaking
// past 0.8 clips. The other findings are printed.
TEST (AmpRenders, DeviceBrandModulesAtFullGainPlayWithoutProblemSilenceOrClipping)
{
    const auto jobs = brimwaveModulesAtFullGain();
    EXPECT_EQ (jobs.size(), 37u);
    for (const auto& job : jobs)
        EXPECT_FALSE (job.settings.front().second.empty()) << job.folder << " has no gain knob";
    const auto all = render (jobs);
    ASSERT_EQ (all.size(), jobs.size());
    examineEveryChannel (all, [] (const Findings& f) {
        EXPECT_GT (f.rmsDb, -55.0) << "silent";
        EXPECT_LT (f.peak, 0.8) << "clips";
    });
}

// The checks find what they look for: a faint steady tone in the top octave
// of a driven render, and a single sample out of line in a clean one.
TEST (AmpRenders, TheChecksFindAWhistleAndAClick)
{
    const auto& all = amplifierRenders();
    ASSERT_GE (all.size(), 2u);
    for (const auto& r : { all[0], all[1] })
    {
        SCOPED_TRACE (r.name);
        const int n = r.audio.getNumSamples();
        std::vector<float> x (r.audio.getReadPointer (0), r.audio.getReadPointer (0) + n);
        const auto before = examine (x.data(), n);
        // 60 dB under the render's peak.
        for (int i = 0; i < n; ++i)
            x[(size_t) i] += (float) (1e-3 * before.peak * std::sin (2.0 * qvtest::spectrum::pi * 17000.0 * i / rate));
        const auto whistle = examine (x.data(), n);
        EXPECT_GT (whistle.line.dB, whistleDb);
        EXPECT_NEAR (whistle.line.hz, 17000.0, 10.0);
        x[(size_t) n / 2] += (float) (0.1 * before.peak);
        EXPECT_GT (examine (x.data(), n).click.ratio, qvtest::clickRatio);
    }
}
} // namespace
} // namespace amprenders_tests
