#pragma once

#include "circuits/framework/genericlistener.h"
#include "clones/clonelibrary.h"
#include "gui/controls/base/lookandfeelquorvane.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class jSimpleArchive;

// The action buttons in the last column of a clone manager row: edit the
// clone's metadata, delete it (after a question), export it. Which buttons a
// clone gets follows from its record: a clone inside a packed archive can
// only be exported. The upload button appears only while a cloud service is
// configured, and only for a plain clone file. Message thread.
class CloneFunctionsColumn : public juce::Component,
                             private juce::Button::Listener,
                             public genericlistener
{
public:
    class IconButton : public juce::TextButton
    {
    public:
        class IconButtonLookAndFeel : public lookAndFeelQuorvane
        {
        public:
            void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
        };

        explicit IconButton (std::unique_ptr<juce::Drawable> icon);
        ~IconButton() override;

        const juce::Drawable* getIcon() const noexcept { return icon.get(); }

    private:
        std::unique_ptr<juce::Drawable> icon;
        IconButtonLookAndFeel lookAndFeel;

        JUCE_DECLARE_NON_COPYABLE (IconButton)
    };

    CloneFunctionsColumn (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                          const kvtTG::cloneCacheContents& clone);
    ~CloneFunctionsColumn() override;

    // A reused cell shows another row's clone.
    void setClone (const kvtTG::cloneCacheContents& clone);

    void resized() override;
    // The delete question's answer: "delete_confirm" as the first value.
    void say (const juce::String& message, const juce::var& value1, const juce::var& value2,
              const juce::var& value3) override;

    static constexpr const char* deleteQuestion =
        "This will delete the clone and there is no way to undo.\nAre you sure you want to continue?";

    // ---- inspection ----
    IconButton& getEditButton() noexcept { return *editButton; }
    IconButton& getDeleteButton() noexcept { return *deleteButton; }
    IconButton& getExportButton() noexcept { return *exportButton; }
    IconButton& getUploadButton() noexcept { return *uploadButton; }
    const kvtTG::cloneCacheContents& getClone() const noexcept { return clone; }

private:
    void buttonClicked (juce::Button*) override;
    void applyRules();
    void editClone();
    void uploadClone();
    // An in-house clone's kind from the skins of its product folder; false
    // when the folder has none, and no editor opens.
    bool settleInhouseDeviceType();

    juce::Component* parent = nullptr;
    genericlistener* listener = nullptr;
    jSimpleArchive* archive = nullptr;
    kvtTG::cloneCacheContents clone;
    std::unique_ptr<IconButton> editButton;
    std::unique_ptr<IconButton> deleteButton;
    std::unique_ptr<IconButton> exportButton;
    std::unique_ptr<IconButton> uploadButton;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (CloneFunctionsColumn)
};
