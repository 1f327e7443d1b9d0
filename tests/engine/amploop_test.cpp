#include "engine/circuitregistryfill.h"
#include "tests/support/buildpaths.h"
#include "circuits/netlist/spicecircuit.h"
#include "tools/qv-netrun/netrun.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace amploop_tests
{
namespace
{

// The global feedback loop of the bundled amplifiers: the power stage's
// Feedback returns to the splitter's second input one sample late (the
// splitter runs before the power stage), so the loop's gain at the top of
// the band decides whether it rings, latches or stays put. The networks are
// the modules' own circuitnetwork.xml and default presets, played in the
// netrun harness. Each return path runs through a first-order low-pass in
// front of its share, the band limit a real feedback network has.
namespace
{
constexpr double pi = 3.141592653589793;
using cplx = std::complex<double>;

struct Knob
{
    const char* name;
    double value;
};
using Knobs = std::vector<Knob>;

struct LoopAmp
{
    const char* folder;
    int splitter, powerStage;
    int firstStage;
    // The knob corners that move the loop: the pots in it and those that set
    // the splitter's source impedance.
    std::vector<Knobs> corners;
    // Knob moves that re-analyse a stage, in the loop or in front of it.
    Knobs moves;
};

const LoopAmp british { "britishamp", 7, 4, 2,
                        { {}, { { "fGain", 10 }, { "fBass", 0 }, { "fMid", 10 }, { "fTreble", 0 } } },
                        { { "fBass", 8 } } };
const LoopAmp fox { "foxamp", 8, 9, 2,
                    { {}, { { "fGain", 10 }, { "fVolume", 10 }, { "fCut", 0 } },
                      { { "fGain", 10 }, { "fVolume", 0 }, { "fCut", 10 } },
                      { { "fGain", 0 }, { "fVolume", 10 }, { "fBass", 0 }, { "fTreble", 10 }, { "fCut", 10 } } },
                    { { "fTreble", 8 }, { "fCut", 9 } } };
const LoopAmp amp7410 { "amp7410", 12, 13, 2,
                        { {}, { { "fMaster", 0 }, { "fPresence", 10 } }, { { "fMaster", 10 }, { "fPresence", 10 } },
                          { { "fMaster", 0 }, { "fPresence", 0 } }, { { "fMaster", 10 }, { "fPresence", 0 }, { "fChannel", 1 } } },
                        { { "fBass", 8 }, { "fPresence", 9 } } };
const LoopAmp acm900 { "acm900", 8, 9, 2,
                       { {}, { { "fPresence", 0 } }, { { "fPresence", 10 }, { "fGain", 10 }, { "fDrive", 10 } } },
                       { { "fMid", 8 }, { "fPresence", 9 } } };

const LoopAmp* const loopAmps[] = { &british, &fox, &amp7410, &acm900 };

// A module's network and default preset, to edit before it is built.
struct Net
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::ValueTree states;

    explicit Net (const LoopAmp& amp)
    {
        const juce::String folder = qvtest::sourcePath() + "/data/modules/" + juce::String (amp.folder);
        xml = juce::parseXML (juce::File (folder + "/circuitnetwork.xml"));
        auto preset = juce::parseXML (juce::File (folder + "/[nopack]default_preset.xml"));
        if (xml == nullptr || preset == nullptr)
        {
            ADD_FAILURE() << "cannot read " << folder;
            xml = std::make_unique<juce::XmlElement> ("circuitnetwork");
            states = juce::ValueTree ("module");
            return;
        }
        states = juce::ValueTree::fromXml (*preset);
        qv::restoreNumericProperties (states);
    }

    juce::XmlElement* circuit (int suid)
    {
        for (auto* c : xml->getChildWithTagNameIterator ("circuit"))
            if (c->getIntAttribute ("SUID") == suid)
                return c;
        return nullptr;
    }

    juce::ValueTree state (int suid)
    {
        for (auto c : states)
            if ((int) c.getProperty ("suid") == suid)
                return c;
        juce::ValueTree s ("circuit");
        s.setProperty ("suid", suid, nullptr);
        states.appendChild (s, nullptr);
        return s;
    }

    void pin (int suid, const char* name, const juce::String& node)
    {
        if (auto* c = circuit (suid))
            c->getChildByName ("nodemap")->setAttribute (name, node);
        else
            ADD_FAILURE() << "no circuit " << suid;
    }

    juce::ValueTree add (const char* type, int suid, std::initializer_list<std::pair<const char*, juce::String>> pins)
    {
        auto* c = xml->createNewChildElement ("circuit");
        c->setAttribute ("stockname", type);
        c->setAttribute ("SUID", suid);
        auto* map = c->createNewChildElement ("nodemap");
        for (const auto& [p, node] : pins)
            map->setAttribute (p, node);
        auto s = state (suid);
        s.setProperty ("circuitname", type, nullptr);
        return s;
    }

    // A knob as the preset stores it: the circuit parameters mapped to it
    // hold the knob's value, so the decks are built at that setting.
    void knob (const Knob& k)
    {
        bool mapped = false;
        for (auto* c : xml->getChildWithTagNameIterator ("circuit"))
            if (auto* map = c->getChildByName ("parametermap"))
                for (int i = 0; i < map->getNumAttributes(); ++i)
                    if (map->getAttributeValue (i) == k.name)
                    {
                        state (c->getIntAttribute ("SUID")).setProperty (map->getAttributeName (i), k.value, nullptr);
                        mapped = true;
                    }
        EXPECT_TRUE (mapped) << k.name;
    }

    // The circuits that read the power stage's Feedback (the start of the
    // return path) read node `from` instead.
    void feedFeedbackReadersFrom (const LoopAmp& amp, const juce::String& from)
    {
        int readers = 0;
        for (auto* c : xml->getChildWithTagNameIterator ("circuit"))
            if (c->getIntAttribute ("SUID") != amp.powerStage)
                if (auto* map = c->getChildByName ("nodemap"))
                    for (int i = 0; i < map->getNumAttributes(); ++i)
                        if (map->getAttributeValue (i) == "feedback" && c->getIntAttribute ("SUID") < 90)
                        {
                            map->setAttribute (map->getAttributeName (i), from);
                            ++readers;
                        }
        EXPECT_EQ (readers, 1) << amp.folder << ": one circuit starts the return path";
    }

    std::unique_ptr<qv::NetrunModule> build (double rate)
    {
        fillCircuitRegistry();
        auto module = std::make_unique<qv::NetrunModule> ("loop");
        module->loadCircuitNetwork (*xml, states);
        for (const auto& n : module->getNotices())
            ADD_FAILURE() << n.text;
        module->prepare (rate, 256);
        return module;
    }
};

std::unique_ptr<qv::NetrunModule> makeAmp (const LoopAmp& amp, const Knobs& knobs = {},
                                           double rate = 48000.0)
{
    Net net (amp);
    for (const auto& k : knobs)
        net.knob (k);
    return net.build (rate);
}

// The loop gain T of the running loop at the bins of a 512-point analysis:
// a small noise probe is added where the return path starts, T = FB / U
// from the sum U and the power stage's Feedback FB, times the one sample
// the loop waits. The splitter sees the rest of the amp as it is; only the
// first stage's input is silenced.
constexpr int segment = 512, bins = segment / 2;

std::vector<cplx> loopGain (const LoopAmp& amp, const Knobs& knobs, double rate = 48000.0)
{
    Net net (amp);
    for (const auto& k : knobs)
        net.knob (k);
    net.add ("simplegain", 90, { { "In", "guitar" }, { "Out", "quiet" } }).setProperty ("m_fGainCoeff", 0.0, nullptr);
    net.add ("summation_2", 92, { { "In0", "feedback" }, { "In1", "guitar" }, { "Out", "fb_probed" } });
    auto* first = net.circuit (amp.firstStage)->getChildByName ("nodemap");
    for (const char* p : { "InA", "InB" })
        if (first->hasAttribute (p))
            first->setAttribute (p, "quiet");
    net.feedFeedbackReadersFrom (amp, "fb_probed");
    auto module = net.build (rate);
    auto* power = module->findCircuit (amp.powerStage);
    auto* sum = module->findCircuit (92);

    constexpr int settle = 12000, segments = 40;
    juce::Random random (7);
    std::vector<double> u, fb;
    for (int i = 0; i < settle + segment * segments; ++i)
    {
        float x = i >= settle ? (float) (1e-3 * (random.nextDouble() * 2.0 - 1.0)) : 0.0f;
        module->process (&x, nullptr, 1);
        if (i >= settle)
        {
            u.push_back (sum->getOutputValuePtr (0)[0]);
            fb.push_back (power->getOutputValuePtr (1)[0]);
        }
    }
    // Hann-windowed segments, cross-spectrum over auto-spectrum.
    std::vector<double> window ((size_t) segment);
    std::vector<cplx> turn ((size_t) segment);
    for (int n = 0; n < segment; ++n)
    {
        window[(size_t) n] = 0.5 - 0.5 * std::cos (2.0 * pi * n / segment);
        turn[(size_t) n] = std::polar (1.0, -2.0 * pi * n / segment);
    }
    std::vector<cplx> uf ((size_t) bins + 1), uu ((size_t) bins + 1), t ((size_t) bins + 1);
    for (int s = 0; s < segments; ++s)
        for (int k = 1; k <= bins; ++k)
        {
            cplx U = 0.0, F = 0.0;
            for (int n = 0; n < segment; ++n)
            {
                const cplx e = window[(size_t) n] * turn[(size_t) ((k * n) % segment)];
                U += u[(size_t) (s * segment + n)] * e;
                F += fb[(size_t) (s * segment + n)] * e;
            }
            uf[(size_t) k] += std::conj (U) * F;
            uu[(size_t) k] += std::norm (U);
        }
    for (int k = 1; k <= bins; ++k)
        t[(size_t) k] = uf[(size_t) k] / uu[(size_t) k] * std::polar (1.0, -2.0 * pi * k / segment);
    return t;
}

struct Margins
{
    double gainMarginDb = 400.0; // -20 log T where T crosses the positive real axis
    double phaseMargin = 180.0;  // angle of T from the positive real axis where |T| = 1 (180: |T| < 1 throughout)
    double feedbackDb = 0.0;     // 20 log |1 - T| at 1 kHz
};

Margins marginsOf (const std::vector<cplx>& t, double rate)
{
    Margins m;
    const size_t k1 = (size_t) std::lround (1000.0 * segment / rate);
    m.feedbackDb = 20.0 * std::log10 (std::abs (1.0 - t[k1]));
    auto gainMargin = [&] (cplx c) {
        if (c.real() > 0.0)
            m.gainMarginDb = std::min (m.gainMarginDb, -20.0 * std::log10 (c.real()));
    };
    for (size_t k = 2; k < t.size(); ++k)
    {
        const cplx a = t[k - 1], b = t[k];
        if ((a.imag() > 0.0) != (b.imag() > 0.0))
            gainMargin (a + a.imag() / (a.imag() - b.imag()) * (b - a));
        const double ma = std::abs (a), mb = std::abs (b);
        if ((ma - 1.0) * (mb - 1.0) <= 0.0 && ma != mb)
            m.phaseMargin = std::min (m.phaseMargin, std::abs (std::arg (a + (ma - 1.0) / (ma - mb) * (b - a))) * 180.0 / pi);
    }
    gainMargin (t.back()); // real at the Nyquist frequency
    return m;
}

juce::String describe (const LoopAmp& amp, const Knobs& knobs)
{
    juce::String s = amp.folder;
    for (const auto& k : knobs)
        s << " " << k.name << "=" << k.value;
    return s;
}

// A tone through the amp with something done to it at sample `at`; the
// power stage's OutA sample by sample.
std::vector<float> playTone (qv::NetrunModule& module, int powerStage, int count, double hz, double level, int at = -1,
                             const std::function<void()>& event = {})
{
    auto* power = module.findCircuit (powerStage);
    std::vector<float> y;
    y.reserve ((size_t) count);
    const double rate = module.getSampleRate();
    for (int i = 0; i < count; ++i)
    {
        if (i == at && event)
            event();
        float x = (float) (level * std::sin (2.0 * pi * hz * i / rate));
        module.process (&x, nullptr, 1);
        y.push_back (power->getOutputValuePtr (0)[0]);
    }
    return y;
}

// What lies above about 21 kHz at 48 kHz: a 101-tap Blackman-windowed
// high-pass, centred.
std::vector<double> aboveTwentyKilohertz (const std::vector<float>& y)
{
    constexpr int taps = 101, mid = taps / 2;
    constexpr double fc = 21000.0 / 48000.0;
    double k[taps];
    for (int i = 0; i < taps; ++i)
    {
        const int n = i - mid;
        const double sinc = n == 0 ? 2.0 * fc : std::sin (2.0 * pi * fc * n) / (pi * n);
        const double w = 0.42 - 0.5 * std::cos (2.0 * pi * i / (taps - 1)) + 0.08 * std::cos (4.0 * pi * i / (taps - 1));
        k[i] = (n == 0 ? 1.0 : 0.0) - sinc * w;
    }
    std::vector<double> out (y.size(), 0.0);
    for (size_t i = taps; i < y.size(); ++i)
    {
        double a = 0.0;
        for (int j = 0; j < taps; ++j)
            a += k[j] * y[i - (size_t) j];
        out[i - mid] = a;
    }
    return out;
}

template <typename V>
double rmsOf (const V& y, size_t from, size_t n)
{
    double s = 0.0;
    for (size_t i = from; i < from + n; ++i)
        s += (double) y[i] * (double) y[i];
    return std::sqrt (s / (double) n);
}

// The loudest 32-sample stretch above 20 kHz in [from, to) against the
// signal's level, in dB.
double ringDb (const std::vector<float>& y, size_t from, size_t to, double signal)
{
    const auto high = aboveTwentyKilohertz (y);
    double worst = 0.0;
    for (size_t i = from; i + 32 <= to; i += 8)
        worst = std::max (worst, rmsOf (high, i, 32));
    return 20.0 * std::log10 (worst / signal + 1e-30);
}
} // namespace

// A re-prepare that keeps the circuits' states re-analyses the stages
// (their rails moved a little) and swaps their new models in: the stages
// play on from the signal they hold, as the twin that was not re-prepared
// does, instead of restarting from silence.
TEST (AmpFeedbackLoop, AReprepareCarriesTheStagesStatesIntoTheNewModels)
{
    auto reference = makeAmp (british, {});
    auto swapped = makeAmp (british, {});
    // The first re-prepare still settles the splitter's analysis (its InB
    // transfer gains a pole once the rails are known); the one measured
    // swaps designs of the layout in use.
    reference->prepare (true, false, false);
    swapped->prepare (true, false, false);

    constexpr int at = 24000, count = at + 256;
    const auto a = playTone (*reference, british.powerStage, count, 440.0, 0.05);
    const auto b = playTone (*swapped, british.powerStage, count, 440.0, 0.05, at, [&] { swapped->prepare (true, false, false); });
    const double level = rmsOf (a, at - 4800, 4800);
    double worst = 0.0;
    for (size_t i = at; i < (size_t) count; ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    std::printf ("[swap] britishamp: largest step after the re-prepare %.3g V on a tone of %.3g V rms\n", worst, level);
    EXPECT_LT (worst, 0.02 * level);
}

// Under a steady tone, a re-prepare and the knobs that re-analyse a stage
// leave nothing above 20 kHz, in each amp with feedback.
TEST (AmpFeedbackLoop, KnobMovesAndRepreparesLeaveNoNyquistRing)
{
    for (const auto* amp : loopAmps)
        for (int move = -1; move < (int) amp->moves.size(); ++move)
            {
                const juce::String what = move < 0 ? juce::String ("re-prepare")
                                                   : juce::String (amp->moves[(size_t) move].name) + " to "
                                                         + juce::String (amp->moves[(size_t) move].value);
                SCOPED_TRACE (juce::String (amp->folder) + ", " + what);
                auto module = makeAmp (*amp);
                // The first re-prepare settles the analyses (see above).
                module->prepare (true, false, false);
                constexpr int at = 24000, count = at + 4000;
                const auto y = playTone (*module, amp->powerStage, count, 440.0, 0.02, at, [&] {
                    if (move < 0)
                        module->prepare (true, false, false);
                    else
                        module->setParameter (amp->moves[(size_t) move].name, amp->moves[(size_t) move].value);
                });
                const double signal = rmsOf (y, at - 4800, 4800);
                const double before = ringDb (y, at - 4000, at - 64, signal), after = ringDb (y, at - 64, count, signal);
                std::printf ("[ring] %s, %s: above 20 kHz %.1f dB before, %.1f dB after\n", amp->folder,
                             what.toRawUTF8(), before, after);
                EXPECT_LT (after, -55.0);
            }
}

// The return paths at every knob corner that moves the loop: a
// gain margin of 10 dB and a phase margin of 60 degrees, at the module rate
// and at twice it (the double-rate preference); and a loud burst at full
// gain leaves the amp idle again, without a latch or an oscillation.
TEST (AmpFeedbackLoop, TheReturnPathsKeepTheLoopStableAtEveryKnobCorner)
{
    for (const auto* amp : loopAmps)
    {
        for (const auto& knobs : amp->corners)
            for (const double rate : { 48000.0, 96000.0 })
            {
                if (rate > 48000.0 && ! knobs.empty())
                    continue;
                SCOPED_TRACE (describe (*amp, knobs) + " at " + juce::String (rate));
                const auto margins = marginsOf (loopGain (*amp, knobs, rate), rate);
                std::printf ("[loop] %s at %.0f kHz: feedback %.1f dB, gain margin %.1f dB, phase margin %.0f\n",
                             describe (*amp, knobs).toRawUTF8(), rate / 1000.0, margins.feedbackDb,
                             margins.gainMarginDb, margins.phaseMargin);
                EXPECT_GT (margins.gainMarginDb, 10.0);
                EXPECT_GT (margins.phaseMargin, 60.0);
            }

        Knobs loud { { "fGain", 10.0 } };
        for (const auto& k : amp->corners.back())
            if (juce::String (k.name) != "fGain")
                loud.push_back (k);
        SCOPED_TRACE (describe (*amp, loud) + " loud burst");
        auto module = makeAmp (*amp, loud);
        std::vector<float> y = playTone (*module, amp->powerStage, 24000, 220.0, 0.5);
        double peak = 0.0;
        for (float v : y)
            peak = std::max (peak, (double) std::abs (v));
        const auto rest = playTone (*module, amp->powerStage, 48000, 220.0, 0.0);
        const double tail = rmsOf (rest, 36000, 12000);
        y.insert (y.end(), rest.begin(), rest.end());
        const auto nonFinite = std::count_if (y.begin(), y.end(), [] (float v) { return ! std::isfinite (v); });
        const double high = ringDb (y, 24000 + 24000, y.size() - 64, peak);
        std::printf ("[latch] %s: peak %.1f V while loud, %.3g V rms and %.1f dB above 20 kHz a second later\n",
                     amp->folder, peak, tail, high);
        EXPECT_EQ (nonFinite, 0);
        EXPECT_LT (tail, 1e-3 * peak);
        EXPECT_LT (high, -80.0);
    }
}
} // namespace
} // namespace amploop_tests
