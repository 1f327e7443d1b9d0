#include "engine/module.h"

#include "circuits/framework/circuitregistry.h"
#include "engine/circuitnetworknode.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"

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
    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        auto error = document.getLastParseError();
        if (error.isEmpty())
            error = text.isEmpty() ? "the archive holds no circuitnetwork.xml" : "not an XML document";
        showContentWarning ("Error loading circuitnetwork.xml: " + error, goFixIt);
        return;
    }

    juce::StringArray missing;
    if (root->hasTagName ("circuitnetwork"))
    {
        const auto defaults = archive->readEntryAsValueTree ("default_preset.vt");
        const auto make = [this, &defaults] (const juce::String& typeName, int suid, bool is64bit) {
            auto state = getCircuitState (typeName, suid, defaults);
            return is64bit ? createDoubleCircuit (typeName, suid, state, archive.get(), this)
                           : createFloatCircuit (typeName, suid, state, archive.get(), this);
        };
        const auto duplicate = [this] { showContentWarning ("The module has circuits with non-unique SUID's", goFixIt); };
        if (qv::loadNetworkCircuits (*root, circuits, make, duplicate, missing))
            tempoNeeded = true;
    }

    if (! missing.isEmpty())
    {
        while (! circuits.empty())
            circuits.pop_back();
        showContentWarning ("Failed to load module '" + name + "' because it refers to circuit(s): "
                                + missing.joinIntoString (", ") + " not available in this program.",
                            "Ok");
        return;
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
        if (! broken)
        {
            const auto text = "The module " + name + " is broken or incompatible and will be permanently disabled.";
            if (engine != nullptr)
                engine->showNotification (text, {});
            else
                showAlert (text);
        }
        broken = true;
        if (overflow)
        {
            order.clear();
            slotCount = 0;
        }
    }

    qv::countNetworkEnds (order, trailingInputs, leadingOutputs);

    orderDirty = false;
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
