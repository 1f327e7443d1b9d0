// libFuzzer target for the `.sa` reader: the input is written as an archive
// file, opened, and every entry is looked up and read through the typed
// readers. The same bytes are also fed to the value-tree check, and when it
// accepts them, to JUCE's value-tree reader, and as text to the bounded XML
// reader, which must never let the parser nest past its bound.

#include "circuits/framework/boundedxml.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"
#include "presets/valuetreecheck.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace
{
const juce::File& scratch()
{
    static const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getChildFile ("qv-fuzz-" + juce::String ((int) getpid()));
    return folder;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        qv::setAlertHandler ([] (const juce::String&, const juce::String&) {});
        qv::setAlertSink ([] (const juce::String&) {});
        scratch().createDirectory();
        return true;
    }();
    (void) ready;

    const auto file = scratch().getChildFile ("input.sa");
    file.replaceWithData (data, size);
    qv::resetArchiveFailureNoticeForTesting();

    jSimpleArchive archive (file.getFullPathName());
    juce::StringArray names, tops;
    archive.findEntries ("*", names, false);
    archive.findEntries ("*/?*.x*", names, true);
    archive.getTopLevelFolders (tops);

    int n = 0;
    for (const auto& e : archive.getEntries())
    {
        if (++n > 64)
            break;
        archive.exists (e.name);
        if (auto s = archive.createInputStream (e.name))
            s->readEntireStreamAsString();
        archive.readEntryAsLines (e.name);
        archive.readEntryAsValueTree (e.name);
        archive.readXml (e.name);
    }

    if (archive.getEntries().size() <= 8)
    {
        const auto out = scratch().getChildFile ("out");
        archive.extractAll (out.getFullPathName(), "top", {});
        out.deleteRecursively();
    }

    if (qv::isSafeValueTreeData (data, size))
        juce::ValueTree::readFromData (data, size);
    qv::parseBoundedXml (juce::String::createStringFromData (data, (int) size));
    return 0;
}
