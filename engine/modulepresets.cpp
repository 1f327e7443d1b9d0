#include "engine/modulepresets.h"

#include "engine/engine.h"
#include "engine/module.h"
#include "engine/presetstream.h"
#include "presets/atomicfile.h"

namespace
{
// Bounds on the records after the module record: anything larger is not a
// custom image, and the scan stops there.
constexpr juce::uint32 kMaxImagePayloadBytes = 10000000;
constexpr juce::uint32 kMaxImageBytes = 100000000;

const char* const kRefusedImageNamesMessage =
    "Some custom images of this module preset were left out: their names are not plain file names.";

// Custom images are kept under plain file names (the MD5 of their content
// and an extension). A name from a file or a module state that could reach
// outside the customizations folder is refused.
bool isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || juce::File::isAbsolutePath (name))
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = static_cast<juce::uint32> (*p);
        if (c == '/' || c == '\\' || c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return false;
    }
    return true;
}

// Invalid while the shared data folder is not known: images are then
// neither collected nor installed, rather than looked for relative to the
// working folder.
juce::File customizationsFolder (const juce::String& sharedFolder)
{
    if (! juce::File::isAbsolutePath (sharedFolder))
        return {};
    return juce::File (sharedFolder).getChildFile ("presets/customizations");
}

// The file of a plain name directly inside the folder, else invalid.
juce::File imageFileOf (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || ! isPlainFileName (name))
        return {};
    const auto file = folder.getChildFile (name);
    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::uint32 headerField (const juce::MemoryBlock& header, size_t at)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (header.getData()) + at);
}
} // namespace

// Saving ------------------------------------------------------------------------------------

bool jcEngine::saveModulePreset (jcModuleServices* moduleServices, const juce::File& file)
{
    const auto fail = [this] (const juce::String& why) {
        showNotification ("The module preset could not be saved.\n" + why, {});
        return false;
    };

    auto* module = dynamic_cast<jcModule*> (moduleServices);
    if (module == nullptr)
        return fail ("No module was given.");
    if (file == juce::File())
        return fail ("No file name was given.");

    const auto presetName = file.getFileNameWithoutExtension();
    juce::StringArray imageNames;
    juce::MemoryBlock optionalPayload;
    juce::ValueTree tree;
    {
        // Deliveries and edits hold the edit lock, so the module's state
        // stands still while it is copied.
        const juce::ScopedLock edit (editLock);
        module->getCustomizationImages (imageNames);
        module->getOptionalPayload (optionalPayload);
        tree = module->getParameterTree (presetName);
        tree.setProperty ("ChannelsInUse", module->getNumChannels(), nullptr);
    }

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        if (! writeModuleRecord (out, tree, optionalPayload, getModuleRecordUuid (*module)))
            return fail ("Its data could not be written.");

        const auto folder = customizationsFolder (getSharedDataFolder());
        for (const auto& name : imageNames)
        {
            // An image the loader would refuse to install is not stored: it
            // would end the loader's scan and lose the images after it.
            const auto image = imageFileOf (folder, name);
            juce::MemoryBlock bytes;
            if (image == juce::File() || ! image.existsAsFile() || image.getSize() > (juce::int64) kMaxImageBytes
                || ! image.loadFileAsData (bytes))
                continue;
            juce::ValueTree record ("CustomImage");
            record.setProperty ("name", name, nullptr);
            if (! writeModuleRecord (out, record, bytes, qv::kCustomImageRecordUuid))
                return fail ("The custom image " + name + " could not be stored.");
        }
        out.flush();
    }

    juce::String problem;
    if (! qv::replaceFileAtomically (file, block.getData(), block.getSize(), problem))
        return fail (problem);
    return true;
}

// Loading -----------------------------------------------------------------------------------

bool jcEngine::loadModulePreset (jcModule* module, const juce::File& file)
{
    if (module == nullptr)
        return false;

    juce::MemoryBlock data;
    if (file == juce::File() || ! file.existsAsFile() || ! file.loadFileAsData (data) || data.getSize() == 0)
    {
        showNotification ("Could not read module preset file.", {});
        return false;
    }

    // The first record is checked by hand so that each way it can be
    // damaged gets its own message; the sizes are checked against what the
    // file holds before anything is reserved for them.
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const size_t size = data.getSize();
    const auto headerBytes = static_cast<size_t> (qv::kPresetRecordHeaderSize);
    if (size < headerBytes)
    {
        showNotification ("Corrupt module preset file.", {});
        return false;
    }
    if (juce::ByteOrder::littleEndianInt (bytes) != qv::kPresetRecordMagic)
    {
        showNotification ("Incorrect module preset version.", {});
        return false;
    }
    const auto payloadSize = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    const auto extraSize = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 8));
    const size_t afterHeader = size - headerBytes;
    if (payloadSize < 0 || static_cast<size_t> (payloadSize) > afterHeader)
    {
        showNotification ("Bad payload in module preset.", {});
        return false;
    }
    if (extraSize < 0 || static_cast<size_t> (extraSize) > afterHeader - static_cast<size_t> (payloadSize))
    {
        showNotification ("Bad optional payload in module preset.", {});
        return false;
    }

    // A sound first record always comes back from the reader; the records
    // after it are read up to the first damaged one.
    const auto parsed = qv::parsePresetStream (data.getData(), size);
    if (parsed.records.empty())
    {
        showNotification ("Corrupt module preset file.", {});
        return false;
    }
    const auto& first = parsed.records.front();
    if (! first.uuid.equalsIgnoreCase (getModuleRecordUuid (*module)))
    {
        showNotification ("UUID does not match this particular module.", {});
        return false;
    }

    // Custom images first, outside every lock. An image already there is
    // the same image (names are content hashes) and is never rewritten.
    const auto folder = customizationsFolder (getSharedDataFolder());
    bool refusedName = false;
    juce::String writeProblem;
    for (size_t i = 1; i < parsed.records.size(); ++i)
    {
        const auto& record = parsed.records[i];
        if (headerField (record.header, 4) > kMaxImagePayloadBytes || headerField (record.header, 8) > kMaxImageBytes)
            break;
        if (record.kind != qv::PresetRecordKind::customImage)
            continue;
        const auto tree = record.tree();
        if (! tree.isValid())
            continue;
        const auto name = tree.getProperty ("name").toString();
        if (! isPlainFileName (name))
        {
            refusedName = true;
            continue;
        }
        const auto image = imageFileOf (folder, name);
        if (image == juce::File() || image.exists())
            continue;
        juce::String problem;
        if (! qv::replaceFileAtomically (image, record.extra.getData(), record.extra.getSize(), problem)
            && writeProblem.isEmpty())
            writeProblem = problem;
    }
    if (refusedName)
        showNotification (kRefusedImageNamesMessage, {});
    if (writeProblem.isNotEmpty())
        showNotification ("A custom image of this module preset could not be installed.\n" + writeProblem, {});

    jcModule* created = nullptr;
    {
        // The place is looked up under the same locks that replace the
        // module, so no edit moves it in between.
        EditScope scope (*this);
        int chain = -1, subChain = -1, index = -1;
        if (! findModule (module, chain, subChain, index))
            return false;
        // The module's own UUID, not the record's family UUID: a family may
        // hold several modules, and the player replaces this one.
        created = insertModule (module->getUuid(), chain, subChain, first.payload, {}, first.extra, index, true, true);
    }
    return created != nullptr;
}

// Archives ------------------------------------------------------------------------------------

std::unique_ptr<jSimpleArchive> openModuleArchive (const juce::String& path, jSimpleArchive* fallback)
{
    const auto target = qv::fileForPath (path);
    if (target == juce::File())
        return nullptr;

    std::unique_ptr<jSimpleArchive> archive;
    if (target.isDirectory())
    {
        archive = std::make_unique<jSimpleArchiveDirectory>();
        archive->open (path);
    }
    else if (qv::fileForPath (path + ".sa").existsAsFile())
    {
        archive = std::make_unique<jSimpleArchive>();
        archive->open (path + ".sa");
    }
    else if (target.existsAsFile())
    {
        archive = std::make_unique<jSimpleArchive>();
        archive->open (path);
        if (! archive->isValid())
            return nullptr;
    }
    else
    {
        return nullptr;
    }

    if (fallback != nullptr)
        archive->setFallback (fallback, false);
    return archive;
}
