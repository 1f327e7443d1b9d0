#pragma once

#include "engine/modulelibrary.h"
#include "tests/support/buildpaths.h"
#include "presets/sharedfolder.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

// A shared data folder of its own, in which tests write the scanner's
// known-plug-in list and the do-not-use list by hand, and a reloaded
// process-wide plug-in list over it.
namespace qvtest
{
struct PluginEntry
{
    juce::String name, manufacturer, file;
    juce::String format = "VST3";
    juce::String uid = "1a2b3c4d";
};

// One PLUGIN element as the scanner writes it (PluginDescription's XML).
inline juce::String pluginXml (const PluginEntry& p)
{
    juce::XmlElement e ("PLUGIN");
    e.setAttribute ("name", p.name);
    e.setAttribute ("descriptiveName", p.name);
    e.setAttribute ("format", p.format);
    e.setAttribute ("category", "Fx");
    e.setAttribute ("manufacturer", p.manufacturer);
    e.setAttribute ("version", "1.0");
    e.setAttribute ("file", p.file);
    e.setAttribute ("uniqueId", p.uid);
    e.setAttribute ("isInstrument", 0);
    e.setAttribute ("numInputs", 2);
    e.setAttribute ("numOutputs", 2);
    e.setAttribute ("uid", p.uid);
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

inline juce::String blacklistedXml (const juce::String& id)
{
    juce::XmlElement e ("BLACKLISTED");
    e.setAttribute ("id", id);
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// The build's GUI archives (target qv_shared_data) as the process's GUI
// archive while it exists, for the images the look-and-feel and the search
// field draw; nothing when they have not been built.
struct BuiltGuiArchive
{
    std::unique_ptr<jSimpleArchive> common, product;
    jSimpleArchive* previous = nullptr;
    bool installed = false;

    BuiltGuiArchive()
    {
        const juce::File gui (qvtest::binaryPath() + "/shared/gui");
        if (! gui.getChildFile ("Q5.sa").existsAsFile())
            return;
        common = std::make_unique<jSimpleArchive> (gui.getChildFile ("shared.sa").getFullPathName());
        product = std::make_unique<jSimpleArchive> (gui.getChildFile ("Q5.sa").getFullPathName());
        product->setFallback (common.get(), false);
        previous = guiArchive;
        guiArchive = product.get();
        installed = true;
    }

    ~BuiltGuiArchive()
    {
        if (installed)
            guiArchive = previous;
    }

    jSimpleArchive* get() const { return product.get(); }
};

struct PluginListFixture : ::testing::Test
{
    TempFolder shared;
    AlertRecorder alerts;
    juce::String savedShared;

    void SetUp() override
    {
        savedShared = sharedFolderPath;
        sharedFolderPath = shared.folder().getFullPathName();
        jKnownPluginList::reload();
    }

    void TearDown() override
    {
        shared.file ("VST_plugins_64bit.xml").deleteFile();
        shared.file ("AU_plugins_64bit.xml").deleteFile();
        shared.file ("ignore_plugins_64bit.xml").deleteFile();
        jKnownPluginList::reload();
        sharedFolderPath = savedShared;
    }

    void writeKnown (const juce::String& children, const juce::String& fileName = "VST_plugins_64bit.xml")
    {
        shared.writeText (fileName, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KNOWNPLUGINS>" + children
                                        + "</KNOWNPLUGINS>\n");
    }

    void writeKnown (const std::vector<PluginEntry>& plugins, const juce::StringArray& blacklisted = {})
    {
        juce::String body;
        for (const auto& p : plugins)
            body << pluginXml (p);
        for (const auto& b : blacklisted)
            body << blacklistedXml (b);
        writeKnown (body);
    }

    void writeDoNotUse (const juce::StringArray& files)
    {
        juce::String body;
        for (const auto& f : files)
            body << "<PLUGIN manufacturer=\"m\" name=\"n\" uid=\"0\" file=\"" << f << "\"/>";
        shared.writeText ("ignore_plugins_64bit.xml", "<IGNOREPLUGINS>" + body + "</IGNOREPLUGINS>");
    }

    static juce::Array<juce::PluginDescription> types()
    {
        const juce::ScopedLock sl (jKnownPluginList::listLock);
        return jKnownPluginList::getInstance().getTypes();
    }

    static juce::StringArray ignoredFiles()
    {
        const juce::ScopedLock sl (jKnownPluginList::listLock);
        return jKnownPluginList::getInstance().ignoredFiles;
    }

    // The position of the plug-in of that name in the list; -1 for none.
    static int positionOf (const juce::String& name)
    {
        const auto all = types();
        for (int i = 0; i < all.size(); ++i)
            if (all.getReference (i).name == name)
                return i;
        return -1;
    }
};
} // namespace qvtest
