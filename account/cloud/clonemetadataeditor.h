#pragma once

#include "clones/clonelibrary.h"
#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class jSimpleArchive;

// The dialog of a clone row's edit button: the clone's name and the names of
// the captured amp, stomp and cab, and for a normal clone its tone type.
// Saving writes them into the clone file's embedded description, which
// renames the file when the name changed; the listener (the clone manager)
// then hears "clone_metadata_saved" with the old path, the new path and
// whether the file was written, before the close itself. Message thread.
class EditMetadataPage : public juce::Component
{
public:
    class InputField : public juce::Component
    {
    public:
        explicit InputField (const juce::String& title);
        void resized() override;

        juce::TextEditor editor;
        juce::Label label;
    };

    EditMetadataPage (const kvtTG::cloneCacheContents& clone, const juce::StringArray& types,
                      juce::KeyListener* keys);
    ~EditMetadataPage() override;

    void resized() override;
    // The record with the edited texts put in.
    virtual kvtTG::cloneCacheContents getEditedClone() = 0;

    InputField& getNameField() noexcept { return nameField; }
    InputField& getAmpField() noexcept { return ampField; }
    InputField& getStompField() noexcept { return stompField; }
    InputField& getCabField() noexcept { return cabField; }
    const std::vector<std::unique_ptr<juce::ToggleButton>>& getTypeButtons() const noexcept { return typeButtons; }
    juce::Label& getTypeLabel() noexcept { return typeLabel; }

protected:
    kvtTG::cloneCacheContents clone;
    InputField nameField { "Clone Name" };
    InputField ampField { "Captured Amp" };
    InputField stompField { "Captured Stomp" };
    InputField cabField { "Captured Cab" };
    std::vector<std::unique_ptr<juce::ToggleButton>> typeButtons;
    juce::Label typeLabel;
    juce::StringArray types;
    juce::KeyListener* keyListener = nullptr;

    JUCE_DECLARE_NON_COPYABLE (EditMetadataPage)
};

class CloneEditMetadataPage : public EditMetadataPage
{
public:
    CloneEditMetadataPage (const kvtTG::cloneCacheContents& clone, juce::KeyListener* keys);
    kvtTG::cloneCacheContents getEditedClone() override;
};

class SuperCloneEditMetadataPage : public EditMetadataPage
{
public:
    SuperCloneEditMetadataPage (const kvtTG::cloneCacheContents& clone, juce::KeyListener* keys);
    kvtTG::cloneCacheContents getEditedClone() override;
};

class TonegraftEditMetadataModal : public jpseudomodaldialog,
                                   public juce::KeyListener
{
public:
    TonegraftEditMetadataModal (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                                const kvtTG::cloneCacheContents& clone);
    ~TonegraftEditMetadataModal() override;

    void resized() override;
    void aboutToClose (const juce::String& message, const juce::var& value1, const juce::var& value2,
                       const juce::var& value3) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    EditMetadataPage& getPage() noexcept { return *page; }

    static constexpr const char* saveCommand = "update_clone_metadata";
    static constexpr const char* savedMessage = "clone_metadata_saved";
    // Type texts of a normal clone, in their order.
    static juce::StringArray cloneTypes() { return { "Clean", "Crunch", "Hi-Gain", "Bass" }; }

private:
    std::unique_ptr<EditMetadataPage> page;

    JUCE_DECLARE_NON_COPYABLE (TonegraftEditMetadataModal)
};
