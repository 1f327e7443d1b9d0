#include "presets/store/presetmanager.h"

#include "engine/modulepresets.h"
#include "presets/hostservices.h"
#include "presets/imageeffects.h"
#include "presets/imagebounds.h"
#include "presets/imageresample.h"
#include "presets/simplearchive.h"
#include "presets/store/storefiles.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>

namespace
{
constexpr const char* doubleResolutionPrefix = "GUIx2 ";
constexpr int doubleResolutionPrefixLength = 6;
// Larger requests than this are refused rather than allocated.
constexpr int largestImageSide = 8192;

bool isDigestText (const juce::String& text)
{
    if (text.length() != 32)
        return false;
    for (auto c : text)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Image names are content digests, optionally marked as the double
// resolution variant. Nothing else is ever used as a file name, so names that
// come from banks or callers cannot reach outside the images folder.
bool isImageName (const juce::String& name)
{
    return isDigestText (name.startsWith (doubleResolutionPrefix) ? name.substring (doubleResolutionPrefixLength) : name);
}

juce::String digestOf (const juce::MemoryBlock& bytes)
{
    return juce::MD5 (bytes.getData(), bytes.getSize()).toHexString();
}

// One path component naming a bank in a store folder; invalid otherwise.
juce::File bankChild (const juce::File& folder, const juce::String& bankId)
{
    if (bankId.isEmpty() || bankId == "." || bankId == ".." || bankId.containsAnyOf ("/\\"))
        return {};
    return qv::resolveChildIgnoringCase (folder, bankId);
}

juce::File presetChild (const juce::File& bankFolder, const juce::String& presetUuid)
{
    return bankChild (bankFolder, presetUuid);
}

// Copies a file's bytes to a target that does not exist yet, atomically.
bool copyIfAbsent (const juce::File& source, const juce::File& target)
{
    juce::MemoryBlock bytes;
    if (target.exists() || ! source.loadFileAsData (bytes))
        return false;
    juce::String problem;
    return qv::store::writeBytes (target, bytes.getData(), bytes.getSize(), problem);
}

// The size the other side gets when one side is given: given x (other / one),
// in single precision, truncated; at least 1. 0 when it does not fit.
int scaledSide (int given, int otherSide, int oneSide)
{
    const float value = (float) given * (float) otherSide / (float) oneSide;
    if (! std::isfinite (value) || value > (float) largestImageSide)
        return 0;
    return juce::jmax (1, (int) value);
}
} // namespace

juce::String jPresetManager::storeCustomizationImage (const juce::File& source)
{
    const juce::ScopedLock sl (lock);
    juce::MemoryBlock bytes;
    if (! source.existsAsFile() || ! source.loadFileAsData (bytes))
        return {};

    // Named by content: the same picture chosen again costs a digest only.
    const auto name = digestOf (bytes);
    const auto target = getCustomizationsFolder().getChildFile (name);
    if (target.existsAsFile())
        return name;

    juce::String problem;
    return qv::store::writeBytes (target, bytes.getData(), bytes.getSize(), problem) ? name : juce::String();
}

juce::Image jPresetManager::getCustomizationImage (const juce::String& name, int& width, int& height)
{
    const juce::ScopedLock sl (lock);
    if (! isImageName (name))
        return {};

    const auto folder = getCustomizationsFolder();
    auto file = folder.getChildFile (name);
    const auto variant = folder.getChildFile (doubleResolutionPrefix + file.getFileName());
    if (variant.existsAsFile())
        file = variant;
    if (! file.existsAsFile())
        return {};

    // A file that is no image gives no image, not a transparent pixel.
    {
        juce::FileInputStream in (file);
        char head[64] = {};
        if (in.failedToOpen()
            || qv::readImageHeader (head, (size_t) juce::jmax (0, in.read (head, (int) sizeof (head)))).format
                   == qv::ImageFormat::unknown)
            return {};
    }
    auto image = loadImageFileAsARGB (file.getFullPathName());
    if (! image.isValid())
        return {};

    const int imageWidth = image.getWidth();
    const int imageHeight = image.getHeight();
    const bool widthGiven = width > 0;
    const bool heightGiven = height > 0;

    if (! widthGiven && ! heightGiven)
    {
        width = imageWidth;
        height = imageHeight;
        return image;
    }

    int newWidth = width;
    int newHeight = height;
    if (widthGiven)
        newHeight = scaledSide (width, imageHeight, imageWidth);
    else
        newWidth = scaledSide (height, imageWidth, imageHeight);

    if (newWidth <= 0 || newHeight <= 0 || newWidth > largestImageSide || newHeight > largestImageSide)
        return {};

    width = newWidth;
    height = newHeight;
    return resizeImageAreaAverage (image, newWidth, newHeight);
}

void jPresetManager::collectBankCustomizationImages (const juce::String& bankId)
{
    const juce::ScopedLock sl (lock);
    const auto bankFolder = bankChild (getPresetsFolder(), bankId);
    if (! bankFolder.isDirectory())
        return;

    const auto names = qv::store::readLines (bankFolder.getChildFile ("customization_images.txt"));
    const auto bankImages = bankFolder.getChildFile ("customizations");
    if (! bankImages.isDirectory())
        bankImages.createDirectory();

    const auto sharedImages = getCustomizationsFolder();
    for (const auto& line : names)
    {
        const auto name = line.trim();
        if (! isImageName (name))
            continue;
        const auto source = sharedImages.getChildFile (name);
        if (source.existsAsFile())
            copyIfAbsent (source, bankImages.getChildFile (name));
    }
}

void jPresetManager::installBankCustomizationImages (const juce::String& bankId)
{
    // The import calls this with the lock held; taking it again is harmless.
    const juce::ScopedLock sl (lock);

    std::unique_ptr<jSimpleArchive> bank;
    for (const auto& folder : { getPresetsFolder(), getPackedFolder() })
    {
        const auto file = bankChild (folder, bankId);
        if (file != juce::File() && (bank = openModuleArchive (file.getFullPathName(), nullptr)) != nullptr)
            break;
    }
    if (bank == nullptr)
        return;

    const auto sharedImages = getCustomizationsFolder();
    for (const auto& line : bank->readEntryAsLines ("customization_images.txt"))
    {
        const auto name = line.trim();
        if (! isImageName (name))
            continue;
        const auto target = sharedImages.getChildFile (name);
        if (target.exists())
            continue;   // images already here are never overwritten

        juce::MemoryBlock bytes;
        if (! bank->readEntry ("customizations/" + name, bytes))
            continue;
        // A plain name is a promise about the content; bytes that break it
        // would stand in for another image everywhere that name is used.
        if (! name.startsWith (doubleResolutionPrefix) && digestOf (bytes) != name)
            continue;

        juce::String problem;
        qv::store::writeBytes (target, bytes.getData(), bytes.getSize(), problem);
    }
}

juce::Image jPresetManager::getPresetScreenshot (const bankinfo& bank, const juce::String& presetUuid)
{
    const juce::ScopedLock sl (lock);
    if (! bank.packed && ! bank.file.existsAsFile())
        return readScreenshotFile (bank, presetUuid);

    if (presetUuid.isEmpty() || presetUuid.containsAnyOf ("/\\") || presetUuid == "." || presetUuid == "..")
        return {};
    const auto archive = openModuleArchive (bank.file.getFullPathName(), nullptr);
    const auto entry = presetUuid + "/screenshot.jpg";
    if (archive == nullptr || ! archive->exists (entry))
        return {};
    return archive->getImage (entry, false, 1.0f);
}

juce::Image jPresetManager::readScreenshotFile (const bankinfo& bank, const juce::String& presetUuid)
{
    const juce::ScopedLock sl (lock);
    const auto folder = presetChild (bank.file, presetUuid);
    if (folder == juce::File() || ! folder.isDirectory())
        return {};

    const auto file = folder.getChildFile ("screenshot.jpg");
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    if (qv::readImageHeader (bytes.getData(), bytes.getSize()).format != qv::ImageFormat::jpeg)
        return {};
    juce::String refusal;
    auto image = qv::decodeBoundedImage (bytes.getData(), bytes.getSize(), &refusal);
    qv::tellPictureRefused (file.getFullPathName(), refusal);
    return image;
}
