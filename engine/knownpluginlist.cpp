#include "engine/modulelibrary.h"

#include "circuits/framework/showalert.h"
#include "circuits/framework/boundedxml.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"

namespace
{
// One instance per process, seen through a weak reference so that the
// shutdown's deletion is noticed and a later use builds a fresh one.
juce::WeakReference<jKnownPluginList> processList;

// The scanner writes 64-bit lists only; the number stays in the names so that
// the files match what it writes.
juce::File sharedFile (const char* prefix)
{
    if (sharedFolderPath.isEmpty() || ! juce::File::isAbsolutePath (sharedFolderPath))
        return {};
    return juce::File (sharedFolderPath + prefix + "64" + "bit.xml");
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    return qv::parseBoundedXml (file);
}
} // namespace

juce::CriticalSection jKnownPluginList::listLock;

jKnownPluginList::jKnownPluginList()
{
    formatManager.addDefaultFormats();
}

jKnownPluginList::~jKnownPluginList() = default;

jKnownPluginList& jKnownPluginList::getInstance()
{
    const juce::ScopedLock sl (listLock);
    if (processList == nullptr)
    {
        auto* list = new jKnownPluginList();
        processList = list;
        list->loadFromFiles();
    }
    return *processList.get();
}

void jKnownPluginList::loadFromFiles()
{
    const juce::ScopedLock sl (listLock);
    auto known = readKnownPluginsXml (false);
    auto doNotUse = readDoNotUseList();

    // The element carries no BLACKLISTED children, so this also empties the
    // base list's blacklist: the scanner keeps its own.
    recreateFromXml (*known);

    ignoredFiles.clear();
    if (doNotUse != nullptr && doNotUse->hasTagName ("IGNOREPLUGINS"))
        for (auto* e : doNotUse->getChildWithTagNameIterator ("PLUGIN"))
            ignoredFiles.add (e->getStringAttribute ("file"));
}

void jKnownPluginList::reload()
{
    const juce::ScopedLock sl (listLock);
    const bool fresh = processList == nullptr;
    auto& list = getInstance();
    if (! fresh)
        list.loadFromFiles();
}

std::unique_ptr<juce::XmlElement> jKnownPluginList::readKnownPluginsXml (bool withBlacklisted)
{
    auto result = std::make_unique<juce::XmlElement> ("KNOWNPLUGINS");
    for (const bool au : { false, true })
    {
        auto doc = parseFile (getKnownPluginsFile (au));
        if (doc == nullptr || ! doc->hasTagName ("KNOWNPLUGINS"))
            continue;
        for (auto* child : doc->getChildIterator())
            if (child->hasTagName ("PLUGIN") || (withBlacklisted && child->hasTagName ("BLACKLISTED")))
                result->addChildElement (new juce::XmlElement (*child));
    }
    return result;
}

std::unique_ptr<juce::XmlElement> jKnownPluginList::readDoNotUseList()
{
    return parseFile (getDoNotUseFile());
}

juce::File jKnownPluginList::getKnownPluginsFile (bool auFamily)
{
    return sharedFile (auFamily ? "/AU_plugins_" : "/VST_plugins_");
}

juce::File jKnownPluginList::getDoNotUseFile()
{
    return sharedFile ("/ignore_plugins_");
}

namespace
{
std::unique_ptr<juce::AudioPluginInstance> createFromDescription (juce::AudioPluginFormatManager& formats,
                                                                  const juce::PluginDescription& description,
                                                                  double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);
    if (instance == nullptr)
        showAlert ("The 3rd party plug-in \"" + qv::shownOnOneLine (description.name) + "\" could not be loaded. "
                   + error);
    return instance;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> jKnownPluginList::createPluginInstance (const juce::String& identifier,
                                                                                   double sampleRate, int blockSize)
{
    if (blockSize <= 0)
        blockSize = defaultBlockSize;

    std::unique_ptr<juce::PluginDescription> description;
    {
        const juce::ScopedLock sl (listLock);
        description = getInstance().getTypeForIdentifierString (identifier);
        if (description == nullptr)
        {
            showAlert ("The 3rd party plug-in with the identifier \"" + qv::shownOnOneLine (identifier)
                       + "\" was not found. Was it uninstalled?");
            return {};
        }

        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread())
            return createFromDescription (getInstance().formatManager, *description, sampleRate, blockSize);
    }

    // Off the message thread JUCE's formats build the instance on the message
    // thread while the caller waits. Holding the list's lock through that
    // wait would deadlock the moment the message thread wants the list (a
    // menu being opened), so the message thread does the whole creation under
    // the lock itself, and the caller only waits.
    struct Job
    {
        juce::WaitableEvent done;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };
    auto job = std::make_shared<Job>();
    const bool posted = juce::MessageManager::callAsync ([job, desc = *description, sampleRate, blockSize]
    {
        {
            const juce::ScopedLock sl (listLock);
            job->instance = createFromDescription (getInstance().formatManager, desc, sampleRate, blockSize);
        }
        job->done.signal();
    });
    if (! posted)
    {
        showAlert ("The 3rd party plug-in \"" + qv::shownOnOneLine (description->name) + "\" could not be loaded. "
                   + "The program is shutting down.");
        return {};
    }
    // A message loop that ends before it ran the job (shutdown) never will.
    while (! job->done.wait (100))
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return {};
    return std::move (job->instance);
}

juce::String jKnownPluginList::getIdentifierChosenByMenu (int menuResult)
{
    const juce::ScopedLock sl (listLock);
    auto& list = getInstance();
    const auto types = list.getTypes();
    const auto position = (juce::int64) menuResult - menuIdBase;
    if (position >= 0 && position < types.size())
        return types.getReference ((int) position).createIdentifierString();
    return {};
}
