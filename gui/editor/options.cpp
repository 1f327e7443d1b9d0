/*
 * Turns the options XML file into process-wide flags and a GUI scale, and writes changes back.
 * Reading goes through readOptions, which answers null for anything unusable, so callers either
 * fall back to defaults or leave their flags alone. Both public writers go through writeOptions,
 * which reads the file again under one lock, lets a callback change attributes and then replaces
 * the file as a whole. The GUI-scale flag file is separate from this: only its existence counts,
 * and it is handled without the lock.
 */
#include "gui/editor/options.h"

#include "circuits/framework/boundedxml.h"
#include "presets/atomicfile.h"
#include "presets/sharedfolder.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// Each flag stands alone and announces no other data, so relaxed loads and stores are enough.
std::atomic<bool> alwaysOnTopPlugins { false };
std::atomic<bool> retainTextEditorFocus { false };

// A real options file is a few hundred bytes; anything far beyond that is not
// one, and parsing it would only cost time and memory.
constexpr juce::int64 largestOptionsFile = 1 << 20;

// Serialises the read-modify-write of every writer in this process, so that
// two pages (or a page and the editor's reset) closing at once cannot drop
// each other's attributes.
juce::CriticalSection& writeLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// Keeps the content of a file we are about to replace because we cannot use it.
bool keepCopyOfUnusableFile (const juce::File& file, juce::String& problem)
{
    // A missing or empty file has no content to lose, so this counts as success and the caller
    // goes on to write.
    if (! file.existsAsFile() || file.getSize() == 0)
        return true;
    // For Q5_options.xml the names tried are Q5_options.xml.bak, then "Q5_options.xml (2).bak" and
    // so on up to (999).
    auto backup = file.getSiblingFile (file.getFileName() + ".bak");
    for (int n = 2; backup.exists() && n < 1000; ++n)
        backup = file.getSiblingFile (file.getFileName() + " (" + juce::String (n) + ").bak");
    // The loop can also end with its last name taken; testing again keeps an older backup from
    // being overwritten.
    if (backup.exists() || ! file.copyFileTo (backup))
    {
        problem = "Could not keep a copy of the unusable options file as " + backup.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

void setAlwaysOnTopPlugins (bool on) { alwaysOnTopPlugins.store (on, std::memory_order_relaxed); }
bool getAlwaysOnTopPlugins() { return alwaysOnTopPlugins.load (std::memory_order_relaxed); }
void setRetainTextEditorFocus (bool on) { retainTextEditorFocus.store (on, std::memory_order_relaxed); }
bool getRetainTextEditorFocus() { return retainTextEditorFocus.load (std::memory_order_relaxed); }

namespace qv
{
bool guiScalesDiffer (double a, double b)
{
    // With this tolerance 1.5 and 1.51 are the same choice, while 1.5 and 1.53 differ.
    return std::abs (a - b) > 0.02;
}

juce::File optionsFile()
{
    if (sharedFolderPath.isEmpty())
        return {};
    const auto prefix = productPrefix.isNotEmpty() ? productPrefix : juce::String ("Q5");
    return juce::File (sharedFolderPath + "/" + prefix + "_options.xml");
}

juce::File keepGuiSettingsFile()
{
    if (sharedFolderPath.isEmpty())
        return {};
    return juce::File (sharedFolderPath + "/keepguisettings");
}

std::unique_ptr<juce::XmlElement> readOptions (const juce::File& file)
{
    // The size is checked before loading, so an oversized file is never read into memory.
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > largestOptionsFile)
        return nullptr;
    auto xml = qv::parseBoundedXml (file.loadFileAsString());
    // Well-formed XML with another root name is refused too, which makes writeOptions treat it as
    // foreign content to back up.
    if (xml == nullptr || xml->getTagName() != optionNames::root)
        return nullptr;
    return xml;
}

bool optionBool (const juce::XmlElement* options, const char* name, bool fallback)
{
    return options != nullptr ? options->getBoolAttribute (name, fallback) : fallback;
}

double storedGuiScaling (const juce::XmlElement* options)
{
    if (options == nullptr || ! options->hasAttribute (optionNames::guiScaling))
        return defaultGuiScaling;
    const double scale = options->getDoubleAttribute (optionNames::guiScaling, defaultGuiScaling);
    // Infinity is caught here because clampGuiScaling would turn it into 2.0 instead of the
    // default.
    return std::isfinite (scale) ? scale : defaultGuiScaling;
}

double clampGuiScaling (double scale)
{
    // NaN needs its own test: comparisons with it are false, so jlimit would hand it back
    // unchanged. Other values are limited, 3.0 to 2.0 and 0.2 to 0.5.
    if (std::isnan (scale))
        return defaultGuiScaling;
    return juce::jlimit (minimumGuiScaling, maximumGuiScaling, scale);
}

namespace
{
bool writeOptions (const juce::File& file, const std::function<void (juce::XmlElement&)>& change,
                   juce::String* problem, bool onlyIntoUsableFile)
{
    juce::String why;
    // Taken before the read and held until the file is replaced, so the change callback runs under
    // the lock as well.
    const juce::ScopedLock hold (writeLock());

    auto options = readOptions (file);
    if (options == nullptr)
    {
        if (onlyIntoUsableFile)
        {
            if (problem != nullptr)
                *problem = "There is no usable options file.";
            return false;
        }
        if (file != juce::File() && ! keepCopyOfUnusableFile (file, why))
        {
            if (problem != nullptr)
                *problem = why;
            return false;
        }
        // The new element starts without attributes; what the unusable file held survives only in
        // its backup.
        options = std::make_unique<juce::XmlElement> (optionNames::root);
    }

    if (change)
        change (*options);

    // The default format: declaration with UTF-8, no DTD, lines wrapped at 60.
    const auto text = options->toString (juce::XmlElement::TextFormat());
    // The pointer refers to storage owned by text, which must stay alive and unchanged until the
    // write is done.
    const auto bytes = text.toRawUTF8();
    const bool written = replaceFileAtomically (file, bytes, std::strlen (bytes), why);
    if (problem != nullptr)
        *problem = why;
    return written;
}
} // namespace

bool updateOptions (const juce::File& file, const std::function<void (juce::XmlElement&)>& change,
                    juce::String* problem)
{
    return writeOptions (file, change, problem, false);
}

void applyEngineOptions (const juce::File& file)
{
    const auto options = readOptions (file);
    if (options == nullptr)
        return;
    // In a usable file a missing attribute still sets its flag, to the default given here,
    // replacing any earlier value.
    setQualityModeIgnoreSR (optionBool (options.get(), optionNames::qualityModeIgnoreSR, false));
    setIgnoreOldVexilProfiles (optionBool (options.get(), optionNames::ignoreOldProfiles, false));
    setVexilComboDemo (optionBool (options.get(), optionNames::comboDemo, false));
    setIRNormalization (optionBool (options.get(), optionNames::irNormalization, true));
}

double applyEditorOptions (const juce::File& file, int guiPlatform)
{
    if (guiPlatform != 0)
        return defaultGuiScaling;
    const auto options = readOptions (file);
    if (options == nullptr)
        return defaultGuiScaling;
    setRetainTextEditorFocus (optionBool (options.get(), optionNames::retainTextEditorFocus, false));
    setAlwaysOnTopPlugins (optionBool (options.get(), optionNames::alwaysOnTopPlugins, false));
    return clampGuiScaling (storedGuiScaling (options.get()));
}

double splashGuiScaling (const juce::File& file)
{
    // No null check is needed: storedGuiScaling answers the default for a null element.
    const auto options = readOptions (file);
    return clampGuiScaling (storedGuiScaling (options.get()));
}

bool resetGuiScalingToNormal (const juce::File& file)
{
    // A missing or foreign file is neither created nor replaced by the reset.
    return writeOptions (file, [] (juce::XmlElement& options)
                         { options.setAttribute (optionNames::guiScaling, defaultGuiScaling); },
                         nullptr, true);
}

bool takeKeepGuiSettingsFlag (const juce::File& flagFile)
{
    if (flagFile == juce::File() || ! flagFile.existsAsFile())
        return false;
    // Removing the file uses up the request, so the question is not repeated at the next check.
    flagFile.deleteFile();
    return true;
}

void updateKeepGuiSettingsFlag (const juce::File& flagFile, double chosenScale)
{
    if (flagFile == juce::File())
        return;
    // A choice of 2.0 creates the file if needed, and a choice of 1.5 removes it.
    if (guiScalesDiffer (chosenScale, defaultGuiScaling))
    {
        if (! flagFile.existsAsFile())
            flagFile.create();
    }
    else if (flagFile.existsAsFile())
    {
        flagFile.deleteFile();
    }
}
} // namespace qv
