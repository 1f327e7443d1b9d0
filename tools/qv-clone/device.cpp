/*
 * Turns command-line options into a VST3 instance that is set up but not yet prepared.
 * takeDeviceOption gathers the arguments into a DeviceOptions, openDevice loads the bundle and
 * applies the state and then the settings, and describeDevice reads those settings back from the
 * live instance. Both of the latter look parameters up through findParameter.
 */
#include "device.h"

#include "circuits/framework/boundedxml.h"
#include "tools/common/toolargs.h"

namespace qvclone
{
// True means the argument was recognised, not that it was usable: a missing value also returns
// true, with error set and i unmoved. Otherwise i ends on the value itself, not after it. A
// repeated --plugin or --state replaces the earlier one, while --set accumulates in order.
bool takeDeviceOption (const std::vector<std::string>& args, size_t& i, DeviceOptions& options, std::string& error)
{
    const auto& a = args[i];
    std::string* into = a == "--plugin" ? &options.plugin : a == "--state" ? &options.state : nullptr;
    if (into == nullptr && a != "--set")
        return false;
    if (i + 1 >= args.size())
    {
        error = a + " needs a value";
        return true;
    }
    if (into != nullptr)
        *into = args[++i];
    else
        options.settings.push_back (args[++i]);
    return true;
}

// The match is exact and case-sensitive, and the first of several equal names wins. The length of
// 1024 keeps long names from being cut before they are compared.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}

namespace
{
// A preset stream given as the state becomes the host state a VST3 host
// keeps: the plug-in's bytes as the component's.
juce::MemoryBlock hostStateOf (const juce::MemoryBlock& bytes)
{
    auto xml = qv::parseBoundedXmlFromBinary (bytes.getData(), bytes.getSize());
    // JUCE's hosting code parses a host state with JUCE's parser: it is
    // given what the bounded reader read.
    if (xml != nullptr && xml->hasTagName ("VST3PluginState"))
        return qv::xmlStateForJuce (bytes.getData(), bytes.getSize());
    // Any other bytes, XML with another root included, count as the component's own. The base64 is
    // JUCE's own form, which its VST3 hosting decodes, and copyXmlToBinary adds the header that
    // JUCE expects on a binary state.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (bytes.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (state, out);
    return out;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> openDevice (const DeviceOptions& options, double rate, int blockSize,
                                                       std::string& error)
{
    if (options.plugin.empty())
    {
        error = "--plugin names the device under test (a VST3 bundle)";
        return nullptr;
    }
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.plugin));
    if (! bundle.exists())
    {
        error = "no VST3 bundle at " + bundle.getFullPathName().toStdString();
        return nullptr;
    }
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName().toStdString();
        return nullptr;
    }
    juce::String problem;
    auto instance = format.createInstanceFromDescription (*types.getFirst(), rate, blockSize, problem);
    if (instance == nullptr)
    {
        error = "the plug-in could not be started: " + problem.toStdString();
        return nullptr;
    }
    // The device is played offline, faster than real time: told so, a
    // plug-in that works out its settings in the background (ours does)
    // finishes that work between blocks, so the capture and the comparison
    // hear the device as set, however busy the machine is.
    instance->setNonRealtime (true);
    if (! options.state.empty())
    {
        juce::MemoryBlock bytes;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.state)).loadFileAsData (bytes)
            || bytes.getSize() == 0)
        {
            error = "cannot read the state " + options.state;
            return nullptr;
        }
        const auto state = hostStateOf (bytes);
        instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }
    // Settings follow the state so that they override what it restored. A bad one gives up the
    // whole instance rather than returning it half set.
    for (const auto& s : options.settings)
    {
        juce::String name, value;
        if (! qv::parseNameValue (juce::String (s), name, value))
        {
            error = "--set wants NAME=VALUE, not " + s;
            return nullptr;
        }
        auto* p = findParameter (*instance, name);
        if (p == nullptr)
        {
            error = "the plug-in has no parameter named \"" + name.toStdString() + "\"";
            return nullptr;
        }
        if (qv::isNumber (value))
        {
            const float v = value.getFloatValue();
            // Written as a negated range so that NaN is refused too. Gain=0.5 goes on as 0.5;
            // Gain=7 is refused, not tried as the parameter's text.
            if (! (v >= 0.0f && v <= 1.0f))
            {
                error = "--set " + s + ": a number is the host's value from 0 to 1";
                return nullptr;
            }
            p->setValueNotifyingHost (v);
        }
        else
            p->setValueNotifyingHost (p->getValueForText (value));
    }
    return instance;
}

// Values come from the instance, not from the options, so the text shows what the plug-in made of
// each setting. Settings that do not parse or match no parameter are left out.
std::string describeDevice (juce::AudioPluginInstance& instance, const DeviceOptions& options)
{
    juce::String text = instance.getName();
    for (const auto& s : options.settings)
    {
        juce::String name, value;
        if (qv::parseNameValue (juce::String (s), name, value))
            if (auto* p = findParameter (instance, name))
                text << ", " << name << " " << p->getCurrentValueAsText();
    }
    return text.toStdString();
}
} // namespace qvclone
