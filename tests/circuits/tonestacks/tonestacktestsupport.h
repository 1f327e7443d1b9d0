#pragma once

// Helpers the tone-stack and power-stage tests share: a stage created by
// name as a preset load creates it, prepared as a module prepares it, the
// decks it builds, the response its fitted filters play, and the inverting
// splitter the push-pull stages are wired with. The simulator's own AC
// solution of a deck comes from the tube tests' helpers.

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/framework/standarddigital.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicenumber.h"
#include "circuits/tonestacks/powerstages.h"
#include "circuits/tonestacks/tonestacks.h"
#include "engine/circuitregistryfill.h"
#include "tests/circuits/tubes/tubetestsupport.h"
#include "tests/support/preparestage.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qvtest
{
constexpr double kStageRate = 48000.0;

using settinglist = std::vector<std::pair<juce::String, juce::var>>;

// "NAME=value, NAME=value", or "default" for no setting at all.
inline juce::String settingsLabel(const settinglist& settings)
{
    juce::StringArray parts;
    for (const auto& [name, value] : settings)
        parts.add(name + "=" + value.toString());
    return parts.isEmpty() ? juce::String("default") : parts.joinIntoString(", ");
}

// Each setting applied live, as a knob or switch move.
template <typename T>
void applySettings(spicecircuit<T>& c, const settinglist& settings)
{
    for (const auto& [name, value] : settings)
        c.storeAndApplyParameter(name, value, false, true);
}

inline double dB(double magnitude)
{
    return 20.0 * std::log10(std::max(magnitude, 1e-30));
}

inline double dB(std::complex<double> h)
{
    return dB(std::abs(h));
}

// The tone stacks and power stages registered for this process; a name
// registered more than once is found at its first record.
inline void registerStageFamilies()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerTonestackCircuits();
        registerPowerStageCircuits();
    });
}

// Loaded and declared through the registry, outside any module network:
// null when the name is unknown or not a netlist stage.
template <typename T>
std::unique_ptr<spicecircuit<T>> makeNamed(const juce::String& type, jcModuleServices* module,
                                           juce::ValueTree properties = juce::ValueTree("circuit"), int suid = 1)
{
    registerStageFamilies();
    std::unique_ptr<II_circuit> made = std::is_same_v<T, float>
                                           ? createFloatCircuit(type, suid, properties, nullptr, module)
                                           : createDoubleCircuit(type, suid, properties, nullptr, module);
    auto* stage = dynamic_cast<spicecircuit<T>*>(made.get());
    EXPECT_NE(stage, nullptr) << type << " is not a registered netlist stage";
    if (stage == nullptr)
        return nullptr;
    made.release();
    return std::unique_ptr<spicecircuit<T>>(stage);
}

// The signal deck of one input side (0: InA, 1: InB).
inline int signalDeckFlags(int side = 0)
{
    return qv::deckAC | qv::deckPoleZero | (side == 1 ? qv::deckSideB : 0);
}

// One deck as the stage builds it now, for the given deck flags.
template <typename T>
const qv::spicedeck& buildDeck(spicecircuit<T>& c, int flags = signalDeckFlags())
{
    c.simulate(c.modelA, flags, 0, T(1));
    const qv::spicedeck* deck = qv::selectDeckSlot(c.modelA, flags);
    EXPECT_NE(deck, nullptr) << "no deck slot for flags " << flags;
    static const qv::spicedeck none;
    if (deck == nullptr)
        return none;
    EXPECT_TRUE(deck->valid) << deck->problems.joinIntoString("\n");
    return *deck;
}

// The upper-case element names of a deck.
inline std::set<juce::String> deckElements(const qv::spicedeck& deck)
{
    std::set<juce::String> names;
    for (const auto& line : deck.lines)
        names.insert(line.upToFirstOccurrenceOf(" ", false, false).toUpperCase());
    return names;
}

// The value a deck gives the element of that name (its last field), NaN
// when the deck has no such element.
inline double deckValue(const juce::StringArray& lines, const juce::String& element)
{
    for (const auto& line : lines)
        if (line.upToFirstOccurrenceOf(" ", false, false) == element)
            return qv::readSpiceValue(line.fromLastOccurrenceOf(" ", false, false));
    return std::nan("");
}

// |out / in| of a deck as the simulator solves it at hz; NaN when either
// node is missing from the solution.
inline std::complex<double> simulatorTransfer(const juce::StringArray& deckLines, double hz, const char* inNode = "ina",
                                              const char* outNode = "outa")
{
    const auto nodes = simulatorAcAt(deckLines, hz);
    const auto in = nodes.find(inNode), out = nodes.find(outNode);
    if (in == nodes.end() || out == nodes.end())
        return { std::nan(""), 0.0 };
    return out->second / in->second;
}

// A re-fit cross-fades to its new coefficients over some samples: the
// response a test judges is the one the fade ends on.
inline polefilter<double, 24>& settled(polefilter<double, 24>& f)
{
    while (f.transitionRemaining != 0)
        f.processSample(0.0, 0);
    return f;
}

// The fitted response of one path (a poleFilter index) once its fade has
// ended.
template <typename T>
std::complex<double> pathResponse(spicecircuit<T>& c, int filter, double hz)
{
    return filterResponse(settled(c.modelA.poleFilter[filter]), hz);
}

// A stage's switches in the order its table pushes them, each with the
// position it loads in; none has been applied to a deck yet.
template <typename T>
void expectSwitchDefaults(spicecircuit<T>& c, const std::vector<std::pair<const char*, int>>& expected)
{
    const auto& switches = c.modelA.definition.switches;
    ASSERT_EQ(switches.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(switches[i].name, expected[i].first);
        EXPECT_EQ(switches[i].currentPosition, -1);
        EXPECT_EQ((int) c.getParameterValue(expected[i].first), expected[i].second);
    }
}

// One setting of a stage's switches and knobs, the elements its deck must
// hold and those it must leave out.
struct deckcase
{
    const char* type;
    settinglist settings;
    std::vector<const char*> kept;
    std::vector<const char*> gone;
};

// A test of stages created by name with a module's services, gathering
// every alert they raise.
class stagetest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    template <typename T>
    std::unique_ptr<spicecircuit<T>> make(const char* type, juce::ValueTree tree = juce::ValueTree("circuit"))
    {
        auto c = makeNamed<T>(type, &module, tree);
        if (c == nullptr)
            throw std::runtime_error(std::string(type) + " cannot be created");
        return c;
    }

    // Each case on a fresh stage: its settings applied live, then the deck
    // of the given flags read, and every switch at the position it was set.
    void expectDecks(const std::vector<deckcase>& cases, int flags = signalDeckFlags())
    {
        for (const auto& dc : cases)
        {
            SCOPED_TRACE(juce::String(dc.type) + " " + settingsLabel(dc.settings));
            auto c = make<float>(dc.type);
            applySettings(*c, dc.settings);
            const auto names = deckElements(buildDeck(*c, flags));
            for (const char* e : dc.kept)
                EXPECT_EQ(names.count(e), 1u) << e << " should stay";
            for (const char* e : dc.gone)
                EXPECT_EQ(names.count(e), 0u) << e << " should be left out";
            for (const auto& sw : c->modelA.definition.switches)
                EXPECT_EQ(sw.currentPosition, (int) c->getParameterValue(sw.name)) << sw.name;
        }
    }

    qv::NetrunModule module { "stages" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

// Power stages --------------------------------------------------------------

// A phase splitter for push-pull networks: "Out" = -"In".
template <typename T>
class invertingsplitter final : public standard_digital<T>
{
public:
    invertingsplitter(const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                      jcModuleServices* module)
        : standard_digital<T>(typeName, suid, std::move(properties), archive, module)
    {
        this->inputs[0].name = "In";
        this->outputs[0].name = "Out";
    }

    void reset() override {}
    qv::SampleEntry getKernel(bool mono) override { return this->template standardKernel<invertingsplitter>(mono); }
    void processMono() override
    {
        this->outputs[0].value[0] = this->outputs[0].value[1] = -this->inputs[0].value[0];
    }
    void processStereo() override
    {
        this->outputs[0].value[0] = -this->inputs[0].value[0];
        this->outputs[0].value[1] = -this->inputs[0].value[1];
    }
};

constexpr const char* kSplitterType = "qvtest inverting splitter";

// The whole registry a module network loads from, with the test splitter.
inline void registerNetworkCircuits()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fillCircuitRegistry();
        circuitRegistry::add(circuitregistryentry(
            kSplitterType, &qv::createCircuit<invertingsplitter<float>>, &qv::createCircuit<invertingsplitter<double>>,
            [](juce::String& k, juce::String& c, juce::String& d, juce::String& t) {
                k = "test splitter";
                c = "";
                d = "An inverting phase splitter for tests.";
                t = "240101";
            }));
    });
}

// The module input drives a power stage's InA and, inverted, its InA_neg;
// its OutA is the module output. More pins of the stage ("HT=\"vht\"") and
// more circuits (in the network's XML) join as given.
inline std::unique_ptr<juce::XmlElement> pushPullNetwork(const juce::String& stageType, int stageSuid, bool is64bit,
                                                         const juce::String& morePins = {},
                                                         const juce::String& moreCircuits = {})
{
    const juce::String bits = is64bit ? "1" : "0";
    juce::String text;
    text << "<circuitnetwork>"
         << "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
         << "<circuit stockname=\"" << kSplitterType << "\" SUID=\"2\" bIs64bit=\"" << bits
         << "\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
         << "<circuit stockname=\"" << stageType << "\" SUID=\"" << stageSuid << "\" bIs64bit=\"" << bits
         << "\"><nodemap InA=\"a\" InA_neg=\"b\" " << (morePins.isEmpty() ? "" : morePins + " ")
         << "OutA=\"out\" Feedback=\"fb\"/></circuit>" << moreCircuits
         << "<circuit stockname=\"moduleoutput\" SUID=\"6\"><nodemap MODULEOUTPUT=\"out\"/></circuit>"
         << "</circuitnetwork>";
    return juce::parseXML(text);
}

inline std::vector<float> sine(double amplitude, double hz, size_t count, double rate = kStageRate)
{
    std::vector<float> y(count);
    for (size_t n = 0; n < count; ++n)
        y[n] = (float) (amplitude * std::sin(2.0 * 3.141592653589793 * hz * (double) n / rate));
    return y;
}
} // namespace qvtest
