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

        for (auto* element : root->getChildWithTagNameIterator ("circuit"))
        {
            const auto typeName = element->getStringAttribute ("stockname");
            const int suid = element->getIntAttribute ("SUID", 0);

            if (findCircuit (suid) != nullptr)
            {
                showContentWarning ("The module has circuits with non-unique SUID's", goFixIt);
                continue;
            }

            const bool is64bit = element->getBoolAttribute ("bIs64bit", false);

            auto state = getCircuitState (typeName, suid, defaults);
            auto circuit = is64bit ? createDoubleCircuit (typeName, suid, state, archive.get(), this)
                                   : createFloatCircuit (typeName, suid, state, archive.get(), this);
            if (circuit == nullptr)
            {
                missing.add (typeName);
                continue;
            }

            if (qv::applyCircuitNetworkNode (*circuit, *element))
                tempoNeeded = true;
            circuits.push_back (std::move (circuit));
        }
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
    for (auto& source : circuits)
    {
        for (int pin = 0; pin < qv::kPinsPerSide; ++pin)
        {
            const auto label = source->getOutputPinLabel (pin);
            if (label.isEmpty())
                continue;
            auto* output = jcCircuitOutput::fromValuePtr (source->getOutputValuePtr (pin));
            for (auto& circuit : circuits)
                circuit->connectInput (output, label);
        }
    }
}

void jcModule::cacheProcessEntry (int slot)
{
    auto& s = slots[slot];
    auto* c = s.circuit;
    const bool wrapped = c->bIsOversampled || c->iPostLp_kHz > 0;

    s.mono = wrapped ? c->getProcessEntry (true) : c->getKernel (true);
    c->monoEntry = s.mono;
    s.stereo = wrapped ? c->getProcessEntry (false) : c->getKernel (false);
    c->stereoEntry = s.stereo;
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

    trailingInputs = 0;
    leadingOutputs = 0;
    for (auto it = order.rbegin(); it != order.rend() && (*it)->getName().contains ("moduleinput"); ++it)
        ++trailingInputs;
    for (auto it = order.begin(); it != order.end() && (*it)->getName().contains ("moduleoutput"); ++it)
        ++leadingOutputs;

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
