/*
 * Builds the clone upload dialog: a form prefilled from a clone's record, and the modal around it
 * that sends the form to the cloud client and reports the outcome. The choice lists, the combo box
 * ids and wireValue depend on each other, since ids decide which row shows and texts decide what
 * is sent. An upload runs from startUpload through the artist lookup and uploadClone to finish, or
 * is dropped by cancelOrClose. Answers arrive later, so callbacks check a weak reference to the
 * dialog before touching it, and the artist answer also checks its attempt number.
 */
#include "account/cloud/clouduploadpage.h"

#include "account/cloud/clonemetadata.h"
#include "account/logincontroller.h"
#include "clones/clonefileaccess.h"
#include "gui/controls/base/notificationdialog.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace
{
// The order fixes the box ids, counted from 1: "Pedal" is 3, the id the page constructor tests and
// selects. The texts are matched word for word in wireValue, so both must change together.
const juce::StringArray cloneTypeChoices { "Amp & Cab", "Amp/Pre-Amp", "Pedal" };
const juce::StringArray ampTypeChoices { "Tube", "Solid State", "Digital", "Hybrid" };
const juce::StringArray pedalTypeChoices { "Overdrive", "Distortion", "Fuzz" };

juce::StringArray builtInGenreList()
{
    juce::StringArray out;
    for (const char* g : qv::clonecloud::builtInGenres)
        out.add (g);
    return out;
}
} // namespace

//==============================================================================
UploadClonePage::InputField::InputField (const juce::String& title)
{
    label.setText (title, juce::dontSendNotification);
    label.setFont (juce::Font (12.0f));
    label.setJustificationType (juce::Justification::centredLeft);
    editor.setFont (juce::Font (10.0f));
    editor.setJustification (juce::Justification::centredLeft);
    editor.setIndents (5, 0);
    editor.setInputRestrictions (40);
    addAndMakeVisible (label);
    addAndMakeVisible (editor);
}

void UploadClonePage::InputField::resized()
{
    auto r = getLocalBounds();
    // The title takes 42.5 % of the height and the editor the rest: a field 29 pixels high gives
    // 12 to the title and 17 to the editor.
    label.setBounds (r.removeFromTop ((int) std::lround (getHeight() * 0.425)));
    editor.setBounds (r);
}

UploadClonePage::InputComboBox::InputComboBox (const juce::String& title, const juce::StringArray& items)
    : box (std::make_unique<juce::ComboBox>())
{
    label.setText (title, juce::dontSendNotification);
    label.setFont (juce::Font (12.0f));
    label.setJustificationType (juce::Justification::centredLeft);
    box->addItemList (items, 1);
    // The notification has to be asynchronous: onChange is not assigned yet, and the message
    // reaches it once the page is built. That is how the amp row becomes visible at first.
    box->setSelectedId (1, juce::sendNotificationAsync);
    box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff393b40));
    box->setColour (juce::ComboBox::arrowColourId, juce::Colours::white);
    box->setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);
    addAndMakeVisible (*box);
}

void UploadClonePage::InputComboBox::resized()
{
    auto r = getLocalBounds();
    label.setBounds (r.removeFromTop ((int) std::lround (getHeight() * 0.425)));
    box->setBounds (r);
}

//==============================================================================
UploadClonePage::UploadClonePage (const kvtTG::cloneCacheContents& record, juce::KeyListener*)
    : genre ("Genre", builtInGenreList()), cloneType ("Clone Type", cloneTypeChoices), ampType ("Amp Type", ampTypeChoices),
      pedalType ("Pedal Type", pedalTypeChoices), clone (record)
{
    for (auto* c : std::initializer_list<juce::Component*> { &name, &genre, &description, &cloneType, &year })
        addAndMakeVisible (c);
    // Both start hidden because they share one row; the clone type's onChange decides which of
    // them shows.
    addChildComponent (ampType);
    addChildComponent (pedalType);

    cloneType.box->onChange = [this] {
        // Only id 3, "Pedal", brings up the pedal row. The added "SuperClone" entry has id 4 and
        // so keeps the amp row.
        const bool pedal = cloneType.box->getSelectedId() == 3;
        ampType.setVisible (! pedal);
        pedalType.setVisible (pedal);
    };

    year.editor.setInputRestrictions (4, "0123456789");
    year.editor.onTextChange = [this] {
        const auto text = year.editor.getText();
        // Shorter text is left alone, or a year could not be typed digit by digit. Only a fourth
        // digit triggers the clamp: "1850" becomes "1900" and "2345" becomes "2100".
        if (text.length() != 4)
            return;
        // The corrected text is set without a notification, so this handler does not call itself
        // again.
        if (text.getIntValue() < 1900)
            year.editor.setText ("1900", false);
        else if (text.getIntValue() > 2100)
            year.editor.setText ("2100", false);
    };
    year.editor.setText (juce::String (juce::Time::getCurrentTime().getYear()), false);

    name.editor.setText (clone.cName, true);
    description.editor.setInputRestrictions (280);
    description.editor.setText ({}, true);

    if (clone.iDeviceType == 2)
        cloneType.box->setSelectedId (3, juce::sendNotificationAsync);
    // Runs after the device type check, so a super clone wins over a preselected "Pedal".
    if (clone.cType.equalsIgnoreCase ("Super clone"))
    {
        // With three built-in entries the new id is 4. The entry exists only for such records, and
        // the disabled box keeps the user from changing the type.
        const int id = cloneType.box->getNumItems() + 1;
        cloneType.box->addItem ("SuperClone", id);
        cloneType.box->setSelectedId (id, juce::sendNotificationAsync);
        cloneType.box->setEnabled (false);
    }
}

void UploadClonePage::setGenres (const std::vector<std::string>& genres)
{
    if (genres.empty())
        return;
    // Cleared silently, so that the one change reported is the selection below.
    genre.box->clear (juce::dontSendNotification);
    // Ids start at 1 because a ComboBox takes 0 to mean that nothing is selected.
    int id = 1;
    for (const auto& g : genres)
        genre.box->addItem (juce::String::fromUTF8 (g.c_str()), id++);
    genre.box->setSelectedId (1, juce::sendNotificationAsync);
}

// Translates a choice's visible text into the cloud's constant, for example "amp type" with "Solid
// State" into "AMP_TYPE_SOLID_STATE". The comparison is exact and case-sensitive; an unknown
// control or text gives an empty string.
juce::String UploadClonePage::wireValue (const juce::String& control, const juce::String& choice)
{
    if (control == "clone type")
    {
        if (choice == "Amp & Cab") return "AMP_CLONE_TYPE_AMP_CAB";
        if (choice == "Amp/Pre-Amp") return "AMP_CLONE_TYPE_AMP";
        if (choice == "Pedal") return "AMP_CLONE_TYPE_STOMP";
        if (choice == "SuperClone") return "AMP_CLONE_TYPE_SUPERCLONE";
    }
    else if (control == "amp type")
    {
        if (choice == "Tube") return "AMP_TYPE_TUBE";
        if (choice == "Solid State") return "AMP_TYPE_SOLID_STATE";
        // A digital amplifier is a modelling one to the cloud.
        if (choice == "Digital") return "AMP_TYPE_MODELLING";
        if (choice == "Hybrid") return "AMP_TYPE_HYBRID";
    }
    else if (control == "pedal type")
    {
        if (choice == "Overdrive") return "STOMP_TYPE_OVERDRIVE";
        if (choice == "Distortion") return "STOMP_TYPE_DISTORTION";
        if (choice == "Fuzz") return "STOMP_TYPE_FUZZ";
    }
    return {};
}

// The genre goes out as displayed, without wireValue. The artist fields and the upload key are not
// touched here; startUpload adds the artist once the lookup has answered.
void UploadClonePage::fill (qv::clonecloud::CloneUploadInfo& info) const
{
    info.ampType = wireValue ("amp type", ampType.box->getText()).toStdString();
    info.cloneType = wireValue ("clone type", cloneType.box->getText()).toStdString();
    info.stompType = wireValue ("pedal type", pedalType.box->getText()).toStdString();
    info.displayName = name.editor.getText().toStdString();
    info.description = description.editor.getText().toStdString();
    info.year = year.editor.getText().toStdString();
    info.genre = genre.box->getText().toStdString();
}

void UploadClonePage::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float row = h / 6.0f;
    const auto place = [&] (juce::Component& c, int index) {
        c.setBounds (juce::Rectangle<float> (0.2f * w, row * (float) index + 0.2f * row, 0.6f * w, 0.6f * row).toNearestInt());
    };
    place (name, 0);
    place (genre, 1);
    place (description, 2);
    place (cloneType, 3);
    // Amp and pedal type may lie on top of each other because onChange shows just one of them.
    place (ampType, 4);
    place (pedalType, 4);
    place (year, 5);
}

//==============================================================================
TonegraftUploadModal::TonegraftUploadModal (juce::Component* parent, genericlistener* l, jSimpleArchive* a,
                                            const kvtTG::cloneCacheContents& record, qv::clonecloud::CloudClient* c)
    : jpseudomodaldialog (parent, l, a, "Upload Clone to Cloud", "Upload", uploadCommand, "Cancel", {}, {}, {}, 1),
      clone (record), cloud (c != nullptr ? c : qv::clonecloud::processCloudClient())
{
    page = std::make_unique<UploadPage> (clone, this);
    // A missing archive, or a scale that is zero, negative or not finite, falls back to 1, so the
    // dialog cannot end up without a size.
    const double s = a != nullptr ? a->getScale() : 1.0;
    const float pageScale = s > 0.0 && std::isfinite (s) ? (float) s : 1.0f;
    addAndMakeVisible (*page);
    // The page keeps its own 522 by 290 coordinates and the transform enlarges it; only the
    // dialog's size is multiplied. At a scale of 1.5 the dialog asks for 783 by 435.
    page->setTransform (juce::AffineTransform::scale (pageScale));

    busyLabel.setJustificationType (juce::Justification::centred);
    busyLabel.setFont (juce::Font (15.0f));
    addChildComponent (busyLabel);
    addChildComponent (spinner);

    addKeyListener (this);
    centreInParent ((int) (522.0f * pageScale), (int) (290.0f * pageScale));

    // An edit must not bring the Upload button back while setBusy has it hidden.
    page->name.editor.onTextChange = [this] {
        if (! busy)
            setFirstButtonVisible (page->name.editor.getText().isNotEmpty());
    };
    // The page filled in the name before the handler above existed, so the button's first state is
    // set by hand.
    setFirstButtonVisible (page->name.editor.getText().isNotEmpty());

    // The buttons act here: Upload keeps the dialog open while it works.
    if (auto* bar = getButtonBar())
    {
        if (auto* upload = bar->getButton (0))
            upload->onClick = [this] { startUpload(); };
        if (auto* cancel = bar->getButton (1))
            cancel->onClick = [this] { cancelOrClose(); };
    }

    if (cloud != nullptr)
    {
        // The answer may come after the dialog is gone. The weak pointer expires with the dialog,
        // and the test on it comes before any use of this.
        std::weak_ptr<bool> self = alive;
        cloud->getGenres ([this, self] (std::vector<std::string> genres) {
            if (! self.expired() && ! busy)
                page->setGenres (genres);
        });
    }
}

TonegraftUploadModal::~TonegraftUploadModal()
{
    *alive = false;
    // Ends a transfer that nobody is left to hear about.
    if (running != nullptr)
        running->cancel();
    removeKeyListener (this);
    page.reset();
}

juce::String TonegraftUploadModal::textForStage (int stage)
{
    // Stages 1 to 3 share one text, so the user is not told which step failed. Stage 0, a result's
    // initial value, reads as unknown.
    switch (stage)
    {
        case -1: return "Clone Upload Failed: Reason; couldn't find file to upload";
        case 1:
        case 2:
        case 3: return "Clone Upload Failed: Reason; Failure during upload of Clone File";
        case 4: return "Clone Uploaded Succesfully";
        default: return "Unknown Upload State";
    }
}

void TonegraftUploadModal::resized()
{
    if (page != nullptr)
        page->setBounds (0, 0, 522, 290);
    // The busy view is a centred strip 80 high and at most 360 wide: the text gets the upper 40,
    // the bar 20 within the lower 40.
    auto r = getLocalBounds().withSizeKeepingCentre (juce::jmin (360, getWidth()), 80);
    busyLabel.setBounds (r.removeFromTop (40));
    spinner.setBounds (r.reduced (20, 10));
    jpseudomodaldialog::resized();
}

// The form is hidden rather than destroyed, so its entries are still there when a cancelled upload
// returns to it.
void TonegraftUploadModal::setBusy (bool b)
{
    busy = b;
    page->setVisible (! b);
    busyLabel.setVisible (b);
    spinner.setVisible (b);
    busyLabel.setText (b ? "Uploading \"" + page->name.editor.getText() + "\" to the cloud..." : juce::String(),
                       juce::dontSendNotification);
    setFirstButtonVisible (! b && page->name.editor.getText().isNotEmpty());
    resized();
    repaint();
}

void TonegraftUploadModal::startUpload()
{
    // Also holds when this is called without the button: no second upload beside a running one,
    // none from a closing dialog and none without a name.
    if (busy || isClosing() || page->name.editor.getText().isEmpty())
        return;
    setBusy (true);
    qv::clonecloud::CloneUploadInfo info;
    page->fill (info);
    const auto path = kvtTG::resolveClonePath (clone.cCompositedPath).toStdString();
    if (cloud == nullptr)
    {
        // Stage 1 makes finish show the general failure text, then the dialog closes as after any
        // other failed upload.
        qv::clonecloud::CloneUploadResult r { info, path, 1, "No cloud service is configured." };
        finish (r);
        return;
    }
    std::weak_ptr<bool> self = alive;
    // Tells tries apart when busy alone cannot: the first try is 1, cancelling makes the counter
    // 2, the next try is 3. A late artist answer carrying 1 is then dropped although the dialog is
    // busy again.
    const int mine = ++attempt;
    cloud->getArtistMe ([this, self, info, path, mine] (qv::clonecloud::ArtistProfile artist) mutable {
        if (self.expired() || ! busy || mine != attempt)
            return;
        // An artist answer without a name or id does not stop the upload; the field just stays
        // empty.
        if (! artist.displayName.empty())
            info.artistName = artist.displayName;
        if (! artist.id.empty())
            info.artistId = artist.id;
        // The handle exists only from here on. A cancel during the artist lookup works through the
        // attempt number instead.
        running = cloud->uploadClone (info, path, [this, self] (const qv::clonecloud::CloneUploadResult& r) {
            if (! self.expired())
                finish (r);
        });
    });
}

void TonegraftUploadModal::finish (const qv::clonecloud::CloneUploadResult& r)
{
    running.reset();
    busy = false;
    showNotificationDialog (getHost(), textForStage (r.stage), "Notification message", archive);
    // Closes after a failure as well as after a success; only cancelling leads back to the form.
    close ("jControl", uploadCommand);
}

void TonegraftUploadModal::cancelOrClose()
{
    if (busy)
    {
        // The running transfer ends and no later step starts; the form is
        // back for another try.
        ++attempt;
        if (running != nullptr)
            running->cancel();
        running.reset();
        setBusy (false);
        return;
    }
    // With no upload running, Cancel closes with an empty command, where finish passes
    // uploadCommand.
    close ("jControl", juce::String());
}

bool TonegraftUploadModal::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (origin != nullptr && origin != this)
        return origin->keyPressed (key);
    return jpseudomodaldialog::keyPressed (key);
}
