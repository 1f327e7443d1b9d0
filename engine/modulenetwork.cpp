#include "engine/module.h"

#include "circuits/framework/boundedxml.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "engine/circuitnetworknode.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace
{
const char* const goFixIt = "Go fix it!";
} // namespace

void jcModule::loadCircuitNetwork()
{
    orderDirty = true;
    order.clear();
    slotCount = 0;
    while (! circuits.empty())
        circuits.pop_back();

    const auto text = archive != nullptr ? archive->readEntryAsString ("circuitnetwork.xml") : juce::String();
    juce::String error;
    auto root = qv::parseBoundedXml (text, &error);
    if (root == nullptr)
    {
        if (text.isEmpty())
            error = "the archive holds no circuitnetwork.xml";
        showContentWarning ("Error loading circuitnetwork.xml: " + error, goFixIt);
        return;
    }

    // The defaults are read only for a document that can hold circuits.
    const auto defaults = root->hasTagName ("circuitnetwork") ? archive->readEntryAsValueTree ("default_preset.vt")
                                                              : juce::ValueTree();
    loadCircuitNetwork (*root, defaults);
}

namespace
{
// Takes every number that is not finite (NaN, an infinity) out of a
// circuit's stored values, its nodes' included, and answers their names. The
// circuit then plays, and a save keeps, what a fresh module would: the
// module's own default for the value where it has one (a supply's loads and
// voltages, which its analyses only refine from there), else the value the
// circuit declares, as a component row with no number plays its declared
// value.
void replaceNonFiniteValues (juce::ValueTree tree, const juce::ValueTree& fresh, const juce::String& prefix,
                             const juce::Identifier& keptElsewhere, juce::StringArray& replaced)
{
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName (i);
        const auto v = tree[name];
        if (! v.isDouble() || std::isfinite (static_cast<double> (v)) || name == keptElsewhere)
            continue;
        replaced.add (prefix + name.toString() + " " + v.toString());
        const auto& d = fresh[name];
        const bool freshNumber = (d.isDouble() || d.isInt() || d.isInt64()) && std::isfinite (static_cast<double> (d));
        if (freshNumber && fresh != tree)
            tree.setProperty (name, d, nullptr);
        else
            tree.removeProperty (name, nullptr);
    }
    for (int c = 0; c < tree.getNumChildren(); ++c)
    {
        auto child = tree.getChild (c);
        auto freshChild = fresh.getChild (c);
        replaceNonFiniteValues (child, freshChild.hasType (child.getType()) ? freshChild : juce::ValueTree(),
                                prefix + child.getType().toString() + "/", {}, replaced);
    }
}
} // namespace

std::unique_ptr<II_circuit> jcModule::makeCircuit (const juce::String& typeName, int suid, bool is64bit,
                                                   const juce::ValueTree& defaultStates)
{
    auto state = getCircuitState (typeName, suid, defaultStates);
    juce::StringArray replaced;
    const auto fresh = defaultStates.isValid() ? defaultStates.getChildWithProperty ("suid", suid) : juce::ValueTree();
    // A module input's or output's gain is held to its knob by the load
    // (keepGainsInRange), which says so in words of its own.
    const bool gainStage = typeName.contains ("moduleinput") || typeName.contains ("moduleoutput");
    replaceNonFiniteValues (state, fresh, {}, gainStage ? juce::Identifier ("fCircuitGainAdjustDB") : juce::Identifier(),
                            replaced);
    if (! replaced.isEmpty())
        nonFiniteValues.add (typeName + " (SUID " + juce::String (suid) + ") " + replaced.joinIntoString (", "));
    return (is64bit || forceDoublePrecision) ? createDoubleCircuit (typeName, suid, state, archive.get(), this)
                                             : createFloatCircuit (typeName, suid, state, archive.get(), this);
}

void jcModule::loadCircuitNetwork (const juce::XmlElement& network, const juce::ValueTree& defaultStates)
{
    orderDirty = true;

    // Every circuit made is wired and kept until the module goes: a network
    // that cannot run is refused before the first one is made.
    if (network.hasTagName ("circuitnetwork"))
    {
        int count = 0;
        for (auto* element : network.getChildWithTagNameIterator ("circuit"))
            if (element != nullptr && ++count > qv::kModuleProcessingSlots)
            {
                showContentWarning ("The module has more than " + juce::String (qv::kModuleProcessingSlots)
                                        + " circuits, the most a module can run.",
                                    goFixIt);
                disableForGood();
                return;
            }
    }

    juce::StringArray missing;
    const auto make = [this, &defaultStates] (const juce::String& typeName, int suid, bool is64bit) {
        return makeCircuit (typeName, suid, is64bit, defaultStates);
    };
    const auto duplicate = [this] { showContentWarning ("The module has circuits with non-unique SUID's", goFixIt); };
    if (qv::loadNetworkCircuits (network, circuits, make, duplicate, missing))
        tempoNeeded = true;

    if (! missing.isEmpty())
    {
        const auto text = "Failed to load module '" + qv::shownOnOneLine (name) + "' because it refers to circuit(s): "
                          + qv::shownOnOneLine (missing.joinIntoString (", ")) + " not available in this program.";
        if (! loadsPartialNetworks)
        {
            while (! circuits.empty())
                circuits.pop_back();
            showContentWarning (text, "Ok");
            return;
        }
        showContentWarning (text, goFixIt);
    }

    if (circuits.empty())
        showContentWarning ("The module has no circuits!", goFixIt);

    int inputs = 0;
    bool chainInput = false;
    for (auto& circuit : circuits)
    {
        const auto type = circuit->getName();
        if (type.contains ("moduleinput"))
            ++inputs;
        if (type.contains ("moduleinput chaininput"))
            chainInput = true;
    }
    if (inputs >= 2)
        kind = chainInput ? 1 : 7;
    const char* const branchMarks[] = { "[1]", "[2]", "[3]", "[4]", "[5]" };
    for (int i = 0; i < 5; ++i)
        if (name.contains (branchMarks[i]))
            kind = 2 + i;

    wireCircuits();
}

II_circuit* jcModule::addCircuit (const juce::String& typeName, int suid, bool is64bit)
{
    auto circuit = makeCircuit (typeName, suid, is64bit, {});
    if (circuit == nullptr)
    {
        showContentWarning ("Failed to load module '" + qv::shownOnOneLine (name) + "' because it refers to circuit(s): "
                                + qv::shownOnOneLine (typeName)
                                + " not available in this program.",
                            goFixIt);
        return nullptr;
    }
    circuits.push_back (std::move (circuit));
    orderDirty = true;
    return circuits.back().get();
}

void jcModule::wireCircuits()
{
    qv::wireNetwork (circuits);
}

void jcModule::cacheProcessEntry (int slot)
{
    qv::chooseSampleEntries (*slots[slot].circuit, slots[slot].mono, slots[slot].stereo);
}

void jcModule::rebuildCircuitOrder()
{
    order.clear();
    loopTaps.clear();

    if (circuits.empty())
    {
        orderDirty = false;
        return;
    }

    slotCount = 0;
    // An order longer than the slots is refused whole: running part of a
    // network would play something the module never describes.
    const bool overflow = ! qv::walkProcessingOrder (circuits, [this] (II_circuit* circuit) {
        if (slotCount >= qv::kModuleProcessingSlots)
            return false;
        order.push_back (circuit);
        slots[slotCount].circuit = circuit;
        cacheProcessEntry (slotCount);
        ++slotCount;
        return true;
    });

    if (overflow || order.empty() || ! order.front()->getName().contains ("moduleoutput")
        || ! order.back()->getName().contains ("moduleinput"))
    {
        disableForGood();
        if (overflow)
        {
            order.clear();
            slotCount = 0;
        }
    }

    qv::countNetworkEnds (order, trailingInputs, leadingOutputs);
    qv::findLoopTaps (order, loopTaps);

    orderDirty = false;
}

void jcModule::disableForGood()
{
    if (! broken)
    {
        const auto text = "The module " + qv::shownOnOneLine (name)
                          + " is broken or incompatible and will be permanently disabled.";
        if (engine != nullptr)
            engine->showNotification (text, {});
        else
            showAlert (text);
    }
    broken = true;
}

void jcModule::refreshCircuitProcessFunctions (II_circuit* circuit)
{
    for (int i = 0; i < slotCount; ++i)
    {
        if (slots[i].circuit == circuit)
        {
            cacheProcessEntry (i);
            return;
        }
    }
}

void jcModule::followHostTempoInEveryCircuit()
{
    for (auto& circuit : circuits)
    {
        if (circuit->usesTempo || ! circuit->getProperties().hasProperty ("fTempo"))
            continue;
        circuit->usesTempo = true;
        circuit->setParameterMapEntry ("fTempo", "TEMPO", true);
        tempoNeeded = true;
    }
    // The tempo goes out again at the next block, now to these too.
    lastTempo = 0.0f;
}
