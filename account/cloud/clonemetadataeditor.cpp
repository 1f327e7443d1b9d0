#include "account/cloud/clonemetadataeditor.h"

#include "clones/clonefileaccess.h"
#include "clones/clonepackage.h"
#include "gui/controls/base/notificationdialog.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <cmath>

//==============================================================================
EditMetadataPage::InputField::InputField (const juce::String& title)
{
    label.setText (title, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (12.0f);
    editor.setJustification (juce::Justification::centredLeft);
    editor.setFont (14.0f);
    editor.setIndents (10, 0);
    addAndMakeVisible (label);
    addAndMakeVisible (editor);
}

void EditMetadataPage::InputField::resized()
{
    const int h = getHeight();
    const int top = std::min (h, (int) (0.35 * h));
    label.setBounds (0, 0, getWidth(), top);
    editor.setBounds (0, top, getWidth(), h - top);
}

//==============================================================================
EditMetadataPage::EditMetadataPage (const kvtTG::cloneCacheContents& record, const juce::StringArray& typeTexts,
                                    juce::KeyListener* keys)
    : clone (record), types (typeTexts), keyListener (keys)
{
    for (auto* field : { &nameField, &ampField, &stompField, &cabField })
        addAndMakeVisible (*field);

    for (const auto& type : types)
    {
        auto button = std::make_unique<juce::ToggleButton> (type);
        button->setRadioGroupId (1);
        button->setToggleState (clone.cType.equalsIgnoreCase (type), juce::dontSendNotification);
        button->setWantsKeyboardFocus (false);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
        typeButtons.push_back (std::move (button));
    }

    typeLabel.setText ("SELECT TYPE", juce::dontSendNotification);
    // A super clone has no type to choose, and no heading for one.
    addChildComponent (typeLabel);
    typeLabel.setVisible (! types.isEmpty());

    nameField.editor.setText (clone.cName, true);
    ampField.editor.setText (clone.cAmp, true);
    stompField.editor.setText (clone.cStomp, true);
    cabField.editor.setText (clone.cCab, true);

    if (keyListener != nullptr)
        for (auto* field : { &nameField, &ampField, &stompField, &cabField })
            field->editor.addKeyListener (keyListener);
}

EditMetadataPage::~EditMetadataPage()
{
    if (keyListener != nullptr)
        for (auto* field : { &nameField, &ampField, &stompField, &cabField })
            field->editor.removeKeyListener (keyListener);
}

void EditMetadataPage::resized()
{
    const double w = getWidth();
    const double h = getHeight();
    const bool withTypes = ! typeButtons.empty();
    const double areaX = withTypes ? 0.4 * w : 0.2 * w;
    const double areaW = 0.6 * w;
    const double row = h / 4.0;
    int k = 0;
    // Name, amp, cab, stomp from the top.
    for (auto* field : { &nameField, &ampField, &cabField, &stompField })
    {
        if (! field->isVisible())
            continue;
        const double y = row * k++;
        field->setBounds ((int) (areaX + 0.1 * areaW), (int) (y + 0.05 * h), (int) (areaW - 0.2 * areaW),
                          (int) (row - 0.1 * h));
    }

    if (! withTypes)
        return;
    const double typeTop = 0.2 * h;
    const double typeWidth = 0.4 * w;
    const double rowHeight = std::min (34.0, (0.6 * h) / (double) (typeButtons.size() + 1));
    auto place = [&] (juce::Component& c, int index) {
        const double y = typeTop + rowHeight * index;
        c.setBounds ((int) (0.2 * typeWidth), (int) (y + 0.2 * rowHeight), (int) (0.6 * typeWidth),
                     (int) (0.6 * rowHeight));
    };
    place (typeLabel, 0);
    for (size_t i = 0; i < typeButtons.size(); ++i)
        place (*typeButtons[i], (int) i + 1);
}

//==============================================================================
CloneEditMetadataPage::CloneEditMetadataPage (const kvtTG::cloneCacheContents& record, juce::KeyListener* keys)
    : EditMetadataPage (record, TonegraftEditMetadataModal::cloneTypes(), keys)
{
}

kvtTG::cloneCacheContents CloneEditMetadataPage::getEditedClone()
{
    auto edited = clone;
    edited.cName = nameField.editor.getText();
    edited.cAmp = ampField.editor.getText();
    edited.cStomp = stompField.editor.getText();
    edited.cCab = cabField.editor.getText();
    for (const auto& b : typeButtons)
        if (b->getToggleState())
        {
            edited.cType = b->getButtonText();
            break;
        }
    return edited;
}

SuperCloneEditMetadataPage::SuperCloneEditMetadataPage (const kvtTG::cloneCacheContents& record, juce::KeyListener* keys)
    : EditMetadataPage (record, {}, keys)
{
}

kvtTG::cloneCacheContents SuperCloneEditMetadataPage::getEditedClone()
{
    auto edited = clone;
    edited.cName = nameField.editor.getText();
    edited.cAmp = ampField.editor.getText();
    edited.cStomp = stompField.editor.getText();
    edited.cCab = cabField.editor.getText();
    return edited;
}

//==============================================================================
TonegraftEditMetadataModal::TonegraftEditMetadataModal (juce::Component* parent, genericlistener* l,
                                                        jSimpleArchive* a, const kvtTG::cloneCacheContents& clone)
    : jpseudomodaldialog (parent, l, a, "Edit Clone Metadata", "Save", saveCommand, "Cancel", {}, {}, {}, 1)
{
    if (clone.bIsSuperClone)
        page = std::make_unique<SuperCloneEditMetadataPage> (clone, this);
    else
    {
        page = std::make_unique<CloneEditMetadataPage> (clone, this);
        for (const auto& b : page->getTypeButtons())
            if (b->getButtonText() == clone.cType)
                b->setToggleState (true, juce::sendNotification);
    }

    const double s = a != nullptr ? a->getScale() : 1.0;
    const float pageScale = s > 0.0 && std::isfinite (s) ? (float) s : 1.0f;
    addAndMakeVisible (*page);
    page->setTransform (juce::AffineTransform::scale (pageScale));
    addKeyListener (this);
    centreInParent ((int) (522.0f * pageScale), (int) (290.0f * pageScale));
}

TonegraftEditMetadataModal::~TonegraftEditMetadataModal()
{
    removeKeyListener (this);
    page.reset();
}

void TonegraftEditMetadataModal::resized()
{
    if (page != nullptr)
        page->setBounds (0, 0, 522, 290);
    jpseudomodaldialog::resized();
}

bool TonegraftEditMetadataModal::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (isClosing())
        return true;
    if (key == juce::KeyPress::escapeKey)
        close ({}, {}, {}, {});
    else if (key == juce::KeyPress::returnKey)
        close (saveCommand, saveCommand);
    else if (origin != nullptr && origin != this)
        origin->keyPressed (key);
    else
        return jpseudomodaldialog::keyPressed (key);
    return true;
}

void TonegraftEditMetadataModal::aboutToClose (const juce::String& message, const juce::var& value1,
                                               const juce::var& value2, const juce::var& value3)
{
    jpseudomodaldialog::aboutToClose (message, value1, value2, value3);
    if (page == nullptr || ! value1.toString().equalsIgnoreCase (saveCommand))
        return;

    const auto edited = page->getEditedClone();
    kvtTG::ClonePackageUpdate update;
    update.clonePath = edited.cCompositedPath;
    update.isPacked = edited.bIsReadOnly;

    // The package is written anew from what is given: what the editor does
    // not show (the embedded thumbnail, the cabinet options) is carried over.
    juce::MemoryBlock bytes;
    if (kvtTG::readCloneBytes (edited.cCompositedPath, bytes))
    {
        juce::Image image;
        kvtTG::extractCloneEmbeddedFiles (bytes, image, update.thumbnailData, update.meta);
    }
    update.meta["amp"] = edited.cAmp;
    update.meta["cab"] = edited.cCab;
    update.meta["stomp"] = edited.cStomp;
    update.meta["type"] = edited.cType;
    update.meta["name"] = edited.cName;
    update.meta["device"] = juce::String (edited.iDeviceType);
    update.meta["skin"] = edited.cSkin;

    const bool saved = kvtTG::updateClonePackage (update, true);
    if (! saved)
        showNotificationDialog (getHost(),
                                edited.bIsReadOnly
                                    ? "The clone " + edited.cCompositedPath
                                          + " is part of a packed archive and cannot be changed."
                                    : "The details could not be saved into the clone file " + edited.cCompositedPath
                                          + ". The file was left as it was.",
                                {}, archive);
    if (listener != nullptr)
        listener->say (savedMessage, edited.cCompositedPath, saved ? update.clonePath : edited.cCompositedPath, saved);
}
