/*
 * Draws the four action buttons of a clone row and turns their clicks into messages or dialogs.
 * The constructor and setClone both end in applyRules, which decides from the row's record and the
 * cloud client which buttons show. Export and a confirmed delete travel to the row's listener as
 * "export_clone" and "delete_clone", editing opens the metadata dialog, and an upload first waits
 * for two cloud answers. Cells are reused and a question or a cloud answer may outlast a row, so
 * those two work on a path or record copied at the click.
 */
#include "account/cloud/clonefunctions.h"

#include "account/cloud/clonemetadataeditor.h"
#include "account/cloud/cloudclient.h"
#include "account/cloud/clouduploadpage.h"
#include "clones/clonefileaccess.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/widgets/searchtexteditor.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace
{
// The delete question answers for the clone it was asked about, not through
// the row's column: a table may give that cell to another row, or drop it,
// while the question is open.
class DeleteQuestion final : private genericlistener,
                             public mindlessQuestionDialog
{
public:
    // genericlistener is the first base, so it is already built when this goes to the dialog base
    // as its listener. The path is copied, while the target is a plain pointer that is not owned.
    DeleteQuestion (juce::Component* parent, jSimpleArchive* archive, genericlistener* targetListener,
                    const juce::String& clonePath)
        : mindlessQuestionDialog (parent, this, archive, CloneFunctionsColumn::deleteQuestion, "Delete clone", "Delete",
                                  "delete_confirm", "Cancel", {}),
          target (targetListener), path (clonePath)
    {
    }

private:
    void say (const juce::String&, const juce::var& value1, const juce::var&, const juce::var&) override
    {
        // Any value but "delete_confirm" sends nothing, so closing the question in another way
        // leaves the clone alone.
        if (value1.toString().equalsIgnoreCase ("delete_confirm") && target != nullptr)
            target->say ("delete_clone", path, {}, {});
    }

    genericlistener* target = nullptr;
    juce::String path;
};
} // namespace

//==============================================================================
void CloneFunctionsColumn::IconButton::IconButtonLookAndFeel::drawButtonText (juce::Graphics& g,
                                                                              juce::TextButton& button, bool, bool)
{
    // The icon takes the place of the button's text; centred placement fits it into the bounds and
    // keeps its proportions.
    auto* iconButton = dynamic_cast<IconButton*> (&button);
    if (iconButton == nullptr || iconButton->getIcon() == nullptr)
        return;
    iconButton->getIcon()->drawWithin (g, button.getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

CloneFunctionsColumn::IconButton::IconButton (std::unique_ptr<juce::Drawable> iconToUse) : icon (std::move (iconToUse))
{
    // Only pure black is recoloured, so an icon's other colours stay as drawn.
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, juce::Colours::white);
    setLookAndFeel (&lookAndFeel);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

CloneFunctionsColumn::IconButton::~IconButton()
{
    // The look-and-feel is a member and goes before the TextButton base, which must not be left
    // pointing at it.
    setLookAndFeel (nullptr);
}

//==============================================================================
CloneFunctionsColumn::CloneFunctionsColumn (juce::Component* p, genericlistener* l, jSimpleArchive* a,
                                            const kvtTG::cloneCacheContents& record)
    : parent (p), listener (l), archive (a), clone (record)
{
    // A missing archive and a scale that is zero, negative, infinite or not a number all give 1,
    // so the icon size computed in resized stays finite and positive.
    const double s = archive != nullptr ? archive->getScale() : 1.0;
    scale = s > 0.0 && std::isfinite (s) ? (float) s : 1.0f;

    auto make = [this] (const char* entry) {
        auto button = std::make_unique<IconButton> (qv::readArchiveSvg (archive, entry));
        addAndMakeVisible (*button);
        button->addListener (this);
        return button;
    };
    editButton = make ("SVG/EditIcon.svg");
    deleteButton = make ("SVG/DeleteIcon.svg");
    exportButton = make ("SVG/ExportIcon.svg");
    uploadButton = make ("SVG/UploadIcon.svg");
    // Must come last: it uses all four buttons, and addAndMakeVisible has just shown each of them,
    // so hiding has to follow.
    applyRules();
}

CloneFunctionsColumn::~CloneFunctionsColumn()
{
    for (auto* b : { editButton.get(), deleteButton.get(), exportButton.get(), uploadButton.get() })
        b->removeListener (this);
}

// Only the record and the visibility change; the buttons stay. A delete question or an upload
// already under way keeps the clone it was started for.
void CloneFunctionsColumn::setClone (const kvtTG::cloneCacheContents& record)
{
    clone = record;
    applyRules();
}

void CloneFunctionsColumn::applyRules()
{
    editButton->setVisible (! clone.bIsReadOnly);
    editButton->setTooltip ("Edit the metadata for this Clone");
    deleteButton->setVisible (! clone.bIsReadOnly);
    deleteButton->setTooltip ("Delete this Clone");
    exportButton->setVisible (true);
    exportButton->setTooltip ("Export this Clone (you can add this to your Brimwave device via USB Transfer)");
    // A '@' in the path marks an entry inside an archive, which is not offered for upload. The
    // client is looked up on each call, so a change there shows at the next setClone.
    uploadButton->setVisible (qv::clonecloud::processCloudClient() != nullptr && ! clone.cCompositedPath.contains ("@"));
    uploadButton->setTooltip ("Upload this Clone to Brimwave Cloud");
}

// Three slots of 23% and one of 31% fill the width, and a hidden button keeps its slot so the
// icons line up from row to row. At 100 x 60 and scale 1 the 12 pixel icons start at x 5, 28 and
// 51, and the 15 x 14 upload icon at 77.
void CloneFunctionsColumn::resized()
{
    const double w = getWidth();
    const double h = getHeight();
    const double icon = 12.0 * scale;
    const double slot = 0.23 * w;
    int k = 0;
    for (auto* b : { editButton.get(), deleteButton.get(), exportButton.get() })
    {
        const double x = slot * k++ + (slot - icon) / 2.0;
        b->setBounds ((int) x, (int) ((h - icon) / 2.0), (int) icon, (int) icon);
    }
    const double uploadSlot = 0.31 * w, uw = icon * 1.25, uh = icon * 1.225;
    uploadButton->setBounds ((int) (slot * 3 + (uploadSlot - uw) / 2.0), (int) ((h - uh) / 2.0), (int) uw, (int) uh);
}

void CloneFunctionsColumn::buttonClicked (juce::Button* button)
{
    if (button == deleteButton.get())
    {
        // applyRules hides this button for a read-only clone; the check keeps the rule for a click
        // that arrives all the same.
        if (clone.bIsReadOnly)
        {
            showNotificationDialog (parent, "Cannot delete a read-only clone", qv::notificationTitle, archive);
            return;
        }
        // Without a parent, or off the message thread, no question opens and so nothing is
        // deleted. getInstanceWithoutCreating keeps this test from creating a MessageManager
        // itself.
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (parent != nullptr && messages != nullptr && messages->isThisTheMessageThread())
            new DeleteQuestion (parent, archive, listener, clone.cCompositedPath);
    }
    else if (button == exportButton.get())
    {
        // The second value decides the extension of the exported file: ".sc" for a super clone,
        // ".tg" otherwise.
        if (listener != nullptr)
            listener->say ("export_clone", clone.cCompositedPath, clone.bIsSuperClone, {});
    }
    else if (button == editButton.get())
        editClone();
    else if (button == uploadButton.get())
        uploadClone();
}

void CloneFunctionsColumn::uploadClone()
{
    auto* cloud = qv::clonecloud::processCloudClient();
    if (cloud == nullptr)
        return;
    // Both checks run on the account worker; the row may be gone (or show
    // another clone) by the time they answer, so the clone is taken now.
    // The clone manager, which listens to the page, may be closed by then
    // too: its answers are dropped. A listener that is no component cannot
    // be watched, so the page is not given it.
    juce::Component::SafePointer<juce::Component> host (parent);
    juce::Component::SafePointer<juce::Component> manager (dynamic_cast<juce::Component*> (listener));
    // Noted now because a null pointer later could mean a listener that never was a component or
    // one deleted since, and only the second may stop the upload.
    const bool watched = manager != nullptr;
    const auto stillWanted = [host, manager, watched] {
        if (host == nullptr)
            return false;
        if (! watched)
            return true;
        if (auto* dialog = dynamic_cast<jpseudomodaldialog*> (manager.getComponent()))
            return ! dialog->isClosing();
        return manager != nullptr;
    };
    const auto record = clone;
    auto* a = archive;
    cloud->checkHealth ([cloud, host, manager, stillWanted, record, a] (bool reachable) {
        if (! stillWanted())
            return;
        if (! reachable)
        {
            showNotificationDialog (host.getComponent(),
                                    "Couldn't reach Brimwave Cloud server, check your internet connection and try again",
                                    qv::notificationTitle, a);
            return;
        }
        cloud->getArtistMe ([cloud, host, manager, stillWanted, record, a] (qv::clonecloud::ArtistProfile artist) {
            // Asked again because the dialog may have closed during the second wait as well.
            if (! stillWanted())
                return;
            if (artist.displayName.empty())
            {
                showNotificationDialog (host.getComponent(),
                                        "Profile Incomplete: Please go to File->Edit Profile... and populate your Display Name before continuing",
                                        qv::notificationTitle, a);
                return;
            }
            // For an unwatched listener the pointer is null, the cast stays null, and the page
            // opens without a listener.
            new TonegraftUploadModal (host.getComponent(), dynamic_cast<genericlistener*> (manager.getComponent()), a,
                                      record, cloud);
        });
    });
}

void CloneFunctionsColumn::say (const juce::String&, const juce::var& value1, const juce::var&, const juce::var&)
{
    if (value1.toString().equalsIgnoreCase ("delete_confirm") && listener != nullptr)
        listener->say ("delete_clone", clone.cCompositedPath, {}, {});
}

bool CloneFunctionsColumn::settleInhouseDeviceType()
{
    juce::String productName;
    // When no folder is found, every has() below is false, so the method ends in the alert and
    // returns false.
    const auto folder = kvtTG::findInhouseProductFolder (clone.cCompositedPath, productName);
    const auto has = [&folder] (const char* name) {
        return folder != juce::File() && folder.getChildFile (name).existsAsFile();
    };
    // A png skin settles the kind as 2 without a question, even with a jpg beside it. With jpg
    // skins alone the user chooses between 0 and 1.
    if (has ("sc.png") || has ("tg.png"))
    {
        clone.iDeviceType = 2;
        return true;
    }
    if (! has ("sc.jpg") && ! has ("tg.jpg"))
    {
        showAlert ("The inhouse product folder: " + folder.getFullPathName()
                   + " lack skins. Please save skins into the folder before continuing.");
        return false;
    }
    clone.iDeviceType = askOkCancel ("Is this an Amp & Cab, or a preamp?", "Amp & Cab", "Preamp", "Quorvane") ? 0 : 1;
    return true;
}

void CloneFunctionsColumn::editClone()
{
    // The kind is written into this cell's own copy of the record, which the editor then receives,
    // so it has to be settled first. The next setClone replaces that copy.
    if (clone.bIsInhouseClone && ! settleInhouseDeviceType())
        return;
    new TonegraftEditMetadataModal (parent, listener, archive, clone);
}
