#pragma once

// Helpers the tube-stage family tests share: making a stage the way a
// preset load would, finding a type in a test's own table, comparing the
// float and double records, and reading the simulator's answers.

#include "circuits/netlist/deckbuilder.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <thread>
#include <cmath>
#include <complex>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qvtest
{
template <typename T>
using stageptr = std::unique_ptr<spicecircuit<T>>;

using stagesettings = std::vector<std::pair<const char*, double>>;

// Loaded and declared, nothing analysed: what a test sees of a stage the
// moment a host has created it.
template <class Circuit>
std::unique_ptr<Circuit> makeStage(const juce::String& type, juce::ValueTree properties = juce::ValueTree("circuit"),
                                   jcModuleServices* module = nullptr, int id = 5)
{
    auto stage = std::make_unique<Circuit>(type, id, properties, nullptr, module);
    stage->loadNetlist();
    stage->declareParameters();
    return stage;
}

// Values already in the property tree stand for a restored preset, which the
// switch declarations must leave alone.
template <template <typename> class Stage, typename T>
stageptr<T> buildStored(const stagesettings& stored)
{
    juce::ValueTree properties("circuit");
    for (const auto& [name, value] : stored)
        properties.setProperty(name, value, nullptr);
    return makeStage<Stage<T>>(Stage<T>::getTable().typeName, properties, nullptr, 1);
}

// A mistyped name fails the test where it is asked for, and the caller still
// gets a usable entry so the rest of the test runs.
template <class Entry, std::size_t N>
const Entry& typeNamed(const Entry (&table)[N], const juce::String& name)
{
    for (const auto& t : table)
        if (name == t.name)
            return t;
    ADD_FAILURE() << "no such type " << name;
    return table[0];
}

inline juce::StringArray words(const juce::String& s, const char* separators = " ")
{
    juce::StringArray w;
    w.addTokens(s, separators, "");
    w.removeEmptyStrings();
    return w;
}

// The float and double stages come from one template: everything read from
// the netlist text has to agree between them.
inline void expectSameTextsAndComponents(const spicedefinition& a, const spicedefinition& b)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.netlistText[i], b.netlistText[i]);
    ASSERT_EQ(a.components.size(), b.components.size());
    for (std::size_t i = 0; i < a.components.size(); ++i)
    {
        EXPECT_EQ(a.components[i].name, b.components[i].name);
        EXPECT_EQ(a.components[i].value, b.components[i].value);
        EXPECT_EQ(a.components[i].text, b.components[i].text);
        EXPECT_EQ(a.components[i].taper, b.components[i].taper);
    }
}

// Every text opens with the title the registry files it under.
inline void expectTextsTitled(const spicedefinition& d, const juce::String& type)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(d.netlistText[i].startsWith("* Circuit name: " + type + "\n")) << "text " << i;
}

// Hosts ask for pin names before any analysis has run.
template <typename F, typename D>
void expectPinNames(const F& f, const D& d, const juce::StringArray& inputs, const juce::StringArray& outputs)
{
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(f.getInputPinName(i), inputs[i]) << "input " << i;
        EXPECT_EQ(d.getOutputPinName(i), outputs[i]) << "output " << i;
    }
}

inline bool deckHas(const juce::StringArray& lines, const juce::String& element)
{
    for (const auto& l : lines)
        if (l.upToFirstOccurrenceOf(" ", false, false).equalsIgnoreCase(element))
            return true;
    return false;
}

inline bool deckHas(const qv::spicedeck& deck, const juce::String& element)
{
    return deckHas(deck.lines, element);
}

// Both decks a switch shapes, as the stage builds them now. The
// operating-point deck never holds capacitors, so a capacitor expected
// present is looked for in the signal deck only.
template <typename T>
void expectDecksHold(spicecircuit<T>& s, const juce::String& present, const juce::String& absent)
{
    const int signalDeck = qv::deckAC | qv::deckPoleZero;
    for (int flags : { signalDeck, (int) qv::deckOperatingPoint })
    {
        s.simulate(s.modelA, flags, 0, T(1));
        const qv::spicedeck* deck = qv::selectDeckSlot(s.modelA, flags);
        ASSERT_NE(deck, nullptr);
        ASSERT_TRUE(deck->valid) << deck->problems.joinIntoString("; ");
        for (const auto& e : words(present))
            if (flags == signalDeck || !e.startsWithIgnoreCase("C"))
            {
                EXPECT_TRUE(deckHas(*deck, e)) << e << " flags " << flags;
            }
        for (const auto& e : words(absent))
            EXPECT_FALSE(deckHas(*deck, e)) << e << " flags " << flags;
    }
}

inline double opValue(const spicecircuit<double>& s, const juce::String& name)
{
    const auto* v = qv::spiceFindValue(s.modelA.opValues, name);
    return v != nullptr ? v->second : std::nan("");
}

// Operating point and DC transfer first, since the DC sweep derives the
// transconductances the small-signal decks need (a kind 1 stage has no
// supply to bias), then every transfer from one input. Returns whether the
// DC transfer succeeded.
inline bool runTransfers(spicecircuit<double>& s, bool fromB, spicetransfers& tr)
{
    bool dcOk = false;
    if (s.modelA.definition.kind != 1)
    {
        s.runOperatingPoint(s.modelA, 1.0);
        dcOk = s.analyseDcTransfer(s.modelA, 1.0, 0.0f, 0.0f);
    }
    const int flags = qv::deckAC | qv::deckPoleZero | (fromB ? 2 : 0);
    s.simulate(s.modelA, flags, 0, 1.0);
    const qv::spicedeck* deck = qv::selectDeckSlot(s.modelA, flags);
    tr.wantAll();
    EXPECT_EQ(SpiceRunTransfer(deck->lines, fromB ? "InB" : "InA", &tr, nullptr, &s.modelA.definition.nodeAliases), 0);
    return dcOk;
}

// The simulator's own AC solution of a deck at one frequency, per volt of the
// measured source, by vector name with any "v(...)" taken off. The deck's
// analysis cards and the output-impedance probe are left out; the stock
// triodes' large-signal form is linearised at the simulator's own bias.
inline std::map<std::string, std::complex<double>> simulatorAcAt(const juce::StringArray& deckLines, double hz)
{
    std::map<std::string, std::complex<double>> result;
    std::set<std::string> bare;
    std::lock_guard<std::recursive_mutex> guard(qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    std::vector<std::string> cards;
    for (const auto& l : deckLines)
        if (!(l.startsWith(".ac") || l.startsWith(".pz") || l.startsWith(".op") || l.startsWith("Rout_OUTZ")))
            cards.push_back(l.toStdString());
    cards.push_back(".end");
    if (session.load(cards) != 0)
        return result;
    if (session.analyse("ac lin 1 " + std::to_string(hz) + " " + std::to_string(hz)) == 0)
    {
        qv::spiceplot plot;
        session.readPlot(plot);
        for (const auto& v : plot.vectors)
            if (!v.values.empty())
            {
                // A vector under the bare node name wins over its "v(...)" form.
                const std::string& name = v.name;
                if (name.rfind("v(", 0) == 0 && name.back() == ')')
                    result.emplace(name.substr(2, name.size() - 3), v.values[0]);
                else if (result.count(name) == 0 || !bare.count(name))
                {
                    result[name] = v.values[0];
                    bare.insert(name);
                }
            }
    }
    session.unload();
    return result;
}

// The z-domain response at hz of the coefficients a pole filter plays (or,
// with designed, of those a fade is heading for).
inline std::complex<double> filterResponse(const polefilter<double, 24>& f, double hz, bool designed = false)
{
    using cd = std::complex<double>;
    const auto& s = designed ? f.designed : f.active;
    const double fs = f.sampleRate > 0.0 ? f.sampleRate : 48000.0;
    const cd w = std::polar(1.0, -2.0 * 3.141592653589793 * hz / fs);
    cd h = s.gain;
    const int full = s.poleCount / 2;
    for (int r = 0; r < full; ++r)
    {
        const double* k = s.coefficients + 4 * r;
        h *= (1.0 + k[1] * w + k[0] * w * w) / (1.0 - k[3] * w - k[2] * w * w);
    }
    if ((s.poleCount & 1) != 0)
    {
        const double* k = s.coefficients + 4 * full;
        h *= (1.0 + k[0] * w) / (1.0 - k[2] * w);
    }
    return h;
}

// Runs work(i) for every i below count on up to maxThreads threads (no more
// than the simulator runs at once), each taking the next index as it frees.
template <typename Work>
void runOnSimulatorThreads(size_t count, int maxThreads, Work&& work)
{
    std::atomic<size_t> next { 0 };
    const int threads = std::max(1, std::min<int>(qv::spiceParallelRuns(), maxThreads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++)
                work(i);
        });
    for (auto& t : pool)
        t.join();
}
} // namespace qvtest
