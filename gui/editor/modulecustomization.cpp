/*
 * Lets the user change a module's background picture, knobs, knob backdrop and text colour. Each
 * choice is written as a state property of the module, after which the view is asked to rebuild. A
 * background picture is first copied into the shared customisation folder under a name made from
 * its content; the module keeps only that name, and readCustomizationImage() turns it back into an
 * image. One record shared by all views remembers the latest choices, so they can be repeated on
 * another module.
 */
#include "gui/editor/modulecustomization.h"

#include "engine/engine.h"
#include "engine/module.h"
#include "presets/imageeffects.h"
#include "gui/controls/base/programutilities.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/editor/coloureditor.h"
#include "gui/editor/modalmenu.h"
#include "gui/editor/moduleview.h"
#include "presets/archivepathpolicy.h"
#include "presets/atomicfile.h"
#include "presets/hostservices.h"
#include "presets/imagebounds.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>
#include <mutex>

namespace
{
constexpr int backgroundWidth = 750;
constexpr const char* deleteIconName = "icon_delete_discrete.png";
constexpr const char* knobThumbnailPattern = "*_jcontrolfilmstrip_thumbnail.png";
constexpr const char* knobBackdropPattern = "*.bg.png";
constexpr const char* colourKey = "text_and_vector_colour";
constexpr int colourItemId = 455;
// Pictures larger than this are no background anyone picked on purpose.
constexpr juce::int64 maxPictureBytes = 100 * 1024 * 1024;

// Stored names are content hashes with an extension: nothing that could
// name a place outside the store.
bool isPlainStoredName (const juce::String& name)
{
    // The leading-dot test also rules out "..", the step to the parent folder.
    if (name.isEmpty() || name.startsWithChar ('.') || juce::File::isAbsolutePath (name))
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = static_cast<juce::uint32> (*p);
        // Refuses path separators, the drive colon and both ranges of control characters. The loop
        // reads whole Unicode characters, not bytes.
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return false;
    }
    return true;
}

// Size variants of an image entry are picked by the archive itself; a menu
// lists each image once.
bool isSizeVariant (const juce::String& entryName)
{
    // An entry "GUIx2 dial.bg.png" is skipped, while "dial.bg.png" stays in the list.
    return entryName.startsWith ("GUIx2 ") || entryName.startsWith ("GUIx3 ") || entryName.startsWith ("GUIx4 ");
}

// The global archive serves views without an engine. It may be null, in which case the menus offer
// only their first, clearing item.
jSimpleArchive* resourceArchiveOf (jcEngine* engine)
{
    if (engine != nullptr)
        return &engine->getResourceArchive();
    return guiArchive;
}

juce::PopupMenu::Options imageMenuOptions (juce::Component* target)
{
    auto options = juce::PopupMenu::Options().withMinimumNumColumns (3).withStandardItemHeight (48);
    return target != nullptr ? options.withTargetComponent (target) : options;
}

// With prefix "cb_", baseName "amp" and entryName "amp rear", the key is "cb_amp" for all views
// and "cb_amp rear" for this view alone. removeCustomization() relies on the prefixes to find both
// forms.
juce::String storedKey (const juce::String& prefix, bool allViews, const juce::String& baseName,
                        const juce::String& entryName)
{
    return prefix + (allViews ? baseName : entryName);
}
} // namespace

//==============================================================================

namespace qv
{
// Returns an empty File when the shared path is not absolute, since a relative one would depend on
// the current directory. Callers test for that before using the folder.
juce::File customizationImageFolder()
{
    if (! juce::File::isAbsolutePath (sharedFolderPath))
        return {};
    return juce::File (sharedFolderPath).getChildFile ("presets/customizations");
}

// Returns the name under which the picture is stored, or an empty string on any failure.
juce::String storeCustomizationImage (const juce::File& picture)
{
    const auto folder = customizationImageFolder();
    // The size is tested before loading, so an oversized file is never read into memory.
    if (folder == juce::File() || ! picture.existsAsFile() || picture.getSize() > maxPictureBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! picture.loadFileAsData (bytes) || bytes.getSize() == 0)
        return {};

    // "Photo.JPG" is stored as 32 hex digits followed by ".jpg". Equal bytes give an equal name,
    // so several modules can share one file; the same bytes with another extension make a second
    // one.
    auto name = juce::MD5 (bytes).toHexString();
    const auto extension = picture.getFileExtension().toLowerCase();
    if (extension.length() > 1 && isPlainStoredName (extension.substring (1)))
        name << extension;

    const auto target = folder.getChildFile (name);
    // Same name, same content: a picture stored once is never rewritten.
    if (target.existsAsFile() && target.getSize() == (juce::int64) bytes.getSize())
        return name;

    juce::String problem;
    if (! qv::replaceFileAtomically (target, bytes.getData(), bytes.getSize(), problem))
        return {};
    return name;
}

// On entry width is the wanted width, or below 1 for the natural size; on success width and height
// hold the size of the returned image. On failure the image is null and both are left as they
// were.
juce::Image readCustomizationImage (const juce::String& name, int& width, int& height)
{
    const auto folder = customizationImageFolder();
    // Skins of the cloning program's kinds sit in folders of their own.
    if (folder == juce::File() || ! qv::isNameBelowFolder (name))
        return {};
    const auto file = folder.getChildFile (name);
    // Checks the resolved path as well as the name, so nothing outside the folder is opened.
    if (! file.isAChildOf (folder) || ! file.existsAsFile())
        return {};

    juce::String refusal;
    auto image = qv::decodeBoundedImage (file, &refusal);
    qv::tellPictureRefused (name, refusal);
    if (! image.isValid())
        return {};

    if (width >= 1 && image.getWidth() != width)
    {
        // The height follows the width: a 750x400 picture asked for at 375 becomes 375x200. The
        // lower bound of 1 matters for very flat pictures, whose height would otherwise round to
        // 0.
        const int scaledHeight = juce::jmax (1, juce::roundToInt ((double) image.getHeight() * width / image.getWidth()));
        image = image.rescaled (width, scaledHeight, juce::Graphics::highResamplingQuality);
    }
    width = image.getWidth();
    height = image.getHeight();
    return image;
}

void installCustomizationImageSource()
{
    static std::once_flag once;
    // Repeated calls are harmless, as the source is set by the first one only.
    std::call_once (once, [] { setCustomizationImageSource (&readCustomizationImage); });
}

// The width must match exactly, at single or double size, while the height has some slack. For
// 750x400, a picture of 750x419 passes and 750x420 fails; at double size 1500x839 still passes. A
// required height of 0 or less accepts any height.
bool isSuitableBackgroundSize (int width, int height, int requiredWidth, int requiredHeight)
{
    const bool anyHeight = requiredHeight <= 0;
    if (width == requiredWidth && (anyHeight || std::abs (height - requiredHeight) < 20))
        return true;
    return width == 2 * requiredWidth && (anyHeight || std::abs (height - 2 * requiredHeight) < 40);
}

juce::String unsuitableBackgroundText (int requiredWidth, int requiredHeight)
{
    if (requiredHeight <= 0)
        return "The image dimensions are unsuitable. Please use an image with width " + juce::String (requiredWidth)
               + " pixels.";
    return "The image dimensions are unsuitable. Please use an image with dimensions " + juce::String (requiredWidth)
           + "x" + juce::String (requiredHeight) + " pixels.";
}

// Thumbnails that customizeKnobImages() leaves out of its menu; names are compared without regard
// to case.
const juce::StringArray& excludedKnobThumbnails()
{
    static const juce::StringArray names { "brackenrig variant_jcontrolfilmstrip_thumbnail.png",
                                           "flipswitch 3cm_jcontrolfilmstrip_thumbnail.png",
                                           "flipswitch 2cm_jcontrolfilmstrip_thumbnail.png",
                                           "ad30tc flipswitch_jcontrolfilmstrip_thumbnail.png",
                                           "ostrel echocrest switch_jcontrolfilmstrip_thumbnail.png" };
    return names;
}

// "dial_jcontrolfilmstrip_thumbnail.png" gives "dial". A name without the marker comes back whole.
juce::String knobNameOfThumbnail (const juce::String& entryName)
{
    const int at = entryName.indexOfIgnoreCase ("_jcontrolfilmstrip");
    return at >= 0 ? entryName.substring (0, at) : entryName;
}
} // namespace qv

//==============================================================================
// The remembered last customisation

jModuleGUI::RememberedCustomization& jModuleGUI::getRememberedCustomization()
{
    // One record for the whole process, which is how a choice made in one view can be repeated in
    // another. This code does not save it, so it starts empty in each session, with the file
    // chooser pointing at the documents folder.
    static RememberedCustomization remembered = [] {
        RememberedCustomization r;
        r.lastFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        return r;
    }();
    return remembered;
}

bool jModuleGUI::hasRememberedCustomization()
{
    const auto& r = getRememberedCustomization();
    // A colour with alpha 0 stands for "no colour remembered", the value that
    // forgetLastCustomization() restores.
    return r.backgroundPath.isNotEmpty() || r.knobName.isNotEmpty() || r.knobBackground.isNotEmpty()
           || juce::Colour (r.colour).getAlpha() != 0;
}

void jModuleGUI::forgetLastCustomization()
{
    // lastFolder is kept, so the next file chooser still opens where the user last picked a
    // picture.
    auto& r = getRememberedCustomization();
    r.backgroundPath = {};
    r.knobName = {};
    r.knobBackground = {};
    r.colour = 0;
}

//==============================================================================
// Background picture

void jModuleGUI::customizeBackgroundImage (bool allViews, bool rebuild)
{
    if (module == nullptr)
        return;

    // Where the picture is kept: the player's own folder, which an update
    // or a reinstall leaves alone; a project carries only the preset.
    juce::String text = "The background image & knobs of the \"" + module->getName()
                        + "\" module type can be replaced by you. The customization is kept in your data folder ("
                        + qv::customizationImageFolder().getFullPathName()
                        + "), where a reinstall of this program leaves it; a DAW project does not carry it, so on "
                          "another computer the module shows its own face.\n\n";
    text << (allViews ? "For additional customization of different views of this module, please continue customizing "
                        "using the context menu.\n\n"
                      : "This will only customize the particular view currently displayed.\n\n");
    text << "\n\nNow, please select a " << "*.jpg" << " background image with " << "750 pixels width" << ".";

    if (! askOkCancel (text, "Pick image...", "Cancel", qv::productName()))
        return;

    const auto& last = getRememberedCustomization();
    // The chooser is asynchronous: this method returns at once, and nothing is checked or stored
    // until the callback runs.
    fileBrowser.browse (owner, "Images", {}, "*.jpg", false, last.lastFolder.getFullPathName(),
                        [this, allViews, rebuild] (const juce::String& path) {
                            // The height of 0 means that only the width is checked.
                            checkBackgroundImage (juce::File (path), backgroundWidth, 0, allViews, rebuild);
                        });
}

void jModuleGUI::checkBackgroundImage (const juce::File& picked, int requiredWidth, int requiredHeight, bool allViews,
                                       bool rebuild)
{
    auto& last = getRememberedCustomization();
    // Updated before any check, so after a refused picture the next attempt opens in the same
    // folder.
    last.lastFolder = picked.getParentDirectory();

    // Anything that is not a picture loads as a null image and fails the size rule.
    juce::String refusal;
    const auto picture = qv::decodeBoundedImage (picked, &refusal);
    if (refusal.isNotEmpty())
    {
        showAlert ("Error loading " + picked.getFileName() + ": " + refusal);
        return;
    }
    // A null image measures 0x0 and is turned away here with the message about dimensions.
    if (! qv::isSuitableBackgroundSize (picture.getWidth(), picture.getHeight(), requiredWidth, requiredHeight))
    {
        showAlert (qv::unsuitableBackgroundText (requiredWidth, requiredHeight));
        return;
    }

    const auto stored = qv::storeCustomizationImage (picked);
    // The user's original path is remembered, not the stored name, so a later repeat needs that
    // file to be still in place.
    last.backgroundPath = picked.getFullPathName();
    last.backgroundAllViews = allViews;

    if (stored.isEmpty())
    {
        showAlert ("Background could not be saved.");
        return;
    }
    // The module may have gone while the file chooser was open.
    if (module == nullptr)
        return;
    module->setStateProperty (storedKey ("cb_", allViews, baseName, entryName), stored);
    if (rebuild)
        requestViewRebuild();
}

//==============================================================================
// Knobs and their backdrop

void jModuleGUI::customizeKnobImages (bool allViews, bool rebuild)
{
    if (module == nullptr)
        return;

    juce::String chosen;
    // Without a knob frame to compare sizes with, no menu appears and the empty choice is written
    // straight away.
    if (largestFrameHeight > 0)
    {
        auto* resources = resourceArchiveOf (engine);
        juce::PopupMenu menu;
        juce::StringArray candidates;
        if (resources != nullptr)
        {
            // Id 1 clears the choice and candidate i gets id i + 2, so a result of 5 means
            // candidates[3]. The knob and backdrop menus both use this scheme.
            menu.addItem (1, {}, true, false, scaleImageToFit (resources->getImage (deleteIconName, false, 1.0f), 32, 32));

            juce::StringArray found;
            resources->findEntries (knobThumbnailPattern, found, false);
            for (const auto& entry : found)
                if (! isSizeVariant (entry) && ! qv::excludedKnobThumbnails().contains (entry, true))
                    candidates.add (entry);

            for (int i = 0; i < candidates.size(); ++i)
            {
                const auto thumbnail = resources->getImage (candidates[i], true, 1.0f);
                // Only square thumbnails within one pixel of the view's largest knob frame are
                // offered: for a frame height of 64, those of 63 to 65. Skipped candidates leave
                // gaps in the ids but do not shift them, because ids follow the list index.
                if (thumbnail.isValid() && thumbnail.getWidth() == thumbnail.getHeight()
                    && std::abs (thumbnail.getWidth() - (int) largestFrameHeight) <= 1)
                    menu.addItem (i + 2, {}, true, false, scaleImageToFit (thumbnail, 48, 48));
            }
        }
        else
        {
            menu.addItem (1, {}, true, false, juce::Image());
        }

        const int result = qv::showMenuModally (menu, imageMenuOptions (this));
        // Dismissing the menu leaves the knobs as they are, unlike the backdrop menu.
        if (result <= 0)
            return;
        if (result >= 2 && result - 2 < candidates.size())
            chosen = qv::knobNameOfThumbnail (candidates[result - 2]);
    }

    module->setStateProperty ("ck_from", largestFilmstripName);
    module->setStateProperty (storedKey ("ck_", allViews, baseName, entryName), chosen);
    auto& last = getRememberedCustomization();
    // After the clearing item this is empty, and repeatLastCustomization() then leaves the knobs
    // of the other module alone.
    last.knobName = chosen;
    last.knobAllViews = allViews;
    if (rebuild)
        requestViewRebuild();
}

// The first flag has no effect, as the backdrop has a single key, "ck_back", with no form for one
// view.
void jModuleGUI::customizeBackImage (bool, bool rebuild)
{
    customizeKnobBackground (rebuild);
}

void jModuleGUI::customizeKnobBackground (bool rebuild)
{
    if (module == nullptr)
        return;

    auto* resources = resourceArchiveOf (engine);
    juce::PopupMenu menu;
    juce::StringArray candidates;
    if (resources != nullptr)
    {
        menu.addItem (1, {}, true, false, resources->getImage (deleteIconName, true, 1.0f));
        juce::StringArray found;
        resources->findEntries (knobBackdropPattern, found, false);
        for (const auto& entry : found)
            if (! isSizeVariant (entry))
                candidates.add (entry);
        for (int i = 0; i < candidates.size(); ++i)
        {
            // White silhouettes read on the menu's dark and light looks alike.
            auto icon = scaleImageToFit (resources->getImage (candidates[i], true, 1.0f), 64, 64);
            tintImageKeepingAlpha (icon, juce::Colours::white);
            menu.addItem (i + 2, {}, true, false, icon);
        }
    }
    else
    {
        menu.addItem (1, {}, true, false, juce::Image());
    }

    const int result = qv::showMenuModally (menu, imageMenuOptions (this));
    // A dismissed menu clears the backdrop, as the first item does.
    const juce::String chosen = result >= 2 && result - 2 < candidates.size() ? candidates[result - 2] : juce::String();

    module->setStateProperty ("ck_back", chosen);
    getRememberedCustomization().knobBackground = chosen;
    if (rebuild)
        requestViewRebuild();
}

//==============================================================================
// Text and vector colour

void jModuleGUI::setTextAndVectorColour()
{
    if (module == nullptr)
        return;

    const auto stored = module->getMessageValue (colourKey);
    // Falls back to opaque black when no colour is stored as text.
    const auto text = stored.isString() && stored.toString().isNotEmpty() ? stored.toString() : juce::String ("0xff000000");
    const auto before = juce::Colour::fromString (text);

    // The menu only refers to this component, so it must outlive the menu. Declared first, it is
    // destroyed last.
    ColourEditorComponent swatch;
    swatch.setSize (64, 32);
    swatch.setColour (before);

    juce::PopupMenu menu;
    // The final false keeps a click on the swatch from closing the menu, so the colour can be
    // edited in place.
    menu.addCustomItem (colourItemId, swatch, 96, 48, false);
    qv::showMenuModally (menu, juce::PopupMenu::Options().withTargetComponent (this));

    // The colour is read from the swatch, not from the menu's result, so dismissing the menu also
    // keeps an edited colour.
    const auto after = swatch.getColour();
    getRememberedCustomization().colour = after.getARGB();
    // An unchanged colour is remembered for repeating, but neither written to the module nor
    // followed by a rebuild.
    if (after != before)
    {
        module->setStateProperty (colourKey, after.toString());
        requestViewRebuild();
    }
}

//==============================================================================
// Repeat and remove

void jModuleGUI::repeatLastCustomization()
{
    if (module == nullptr)
        return;
    // Applies only the parts that are remembered; the module keeps its other settings.
    const auto& last = getRememberedCustomization();

    if (last.backgroundPath.isNotEmpty())
    {
        // Stores the picture again from its original path. If that file has gone, the background
        // is skipped without a message and the other parts still apply.
        const auto stored = qv::storeCustomizationImage (juce::File (last.backgroundPath));
        if (stored.isNotEmpty())
            module->setStateProperty (storedKey ("cb_", last.backgroundAllViews, baseName, entryName), stored);
    }
    if (last.knobName.isNotEmpty())
    {
        // The filmstrip name and the keys come from this view, not from the one where the choice
        // was made; only the values are carried over.
        module->setStateProperty ("ck_from", largestFilmstripName);
        module->setStateProperty (storedKey ("ck_", last.knobAllViews, baseName, entryName), last.knobName);
    }
    if (last.knobBackground.isNotEmpty())
        module->setStateProperty ("ck_back", last.knobBackground);
    if (juce::Colour (last.colour).getAlpha() != 0)
        module->setStateProperty (colourKey, juce::Colour (last.colour).toString());
    requestViewRebuild();
}

void jModuleGUI::removeCustomization (bool rebuild)
{
    if (module == nullptr)
        return;
    // The wildcards cover the keys for all views and for single ones, and "ck_*" also takes
    // "ck_from" and "ck_back". Only properties go: the stored picture files stay, and so does the
    // remembered customisation, which can still be repeated.
    module->removeStatePropertiesMatching ("cb_*");
    module->removeStatePropertiesMatching ("ck_*");
    module->removeStatePropertiesMatching (colourKey);
    if (rebuild)
        requestViewRebuild();
}
