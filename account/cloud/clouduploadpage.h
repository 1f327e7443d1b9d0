#pragma once

#include "account/cloud/cloudclient.h"
#include "clones/clonelibrary.h"
#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class jSimpleArchive;

// The form of the upload dialog: name, genre, description, clone type, amp
// or pedal type and year, filled from the clone's record.
class UploadClonePage : public juce::Component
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

    class InputComboBox : public juce::Component
    {
    public:
        InputComboBox (const juce::String& title, const juce::StringArray& items);
        void resized() override;
        juce::Label label;
        std::unique_ptr<juce::ComboBox> box;
    };

    UploadClonePage (const kvtTG::cloneCacheContents& clone, juce::KeyListener* keys);

    void resized() override;
    // The cloud's genres in place of the built-in ones (an empty list keeps them).
    void setGenres (const std::vector<std::string>& genres);
    // The record's fields that the form gives.
    void fill (qv::clonecloud::CloneUploadInfo& info) const;

    static juce::String wireValue (const juce::String& control, const juce::String& choice);

    InputField name { "Name(*)" }, description { "Description" }, year { "Year" };
    InputComboBox genre, cloneType, ampType, pedalType;

private:
    kvtTG::cloneCacheContents clone;

    JUCE_DECLARE_NON_COPYABLE (UploadClonePage)
};

class UploadPage : public UploadClonePage
{
public:
    using UploadClonePage::UploadClonePage;
};

// The dialog of a clone row's upload button. Upload does not close it: the
// form gives way to a busy view with Cancel while the cloud client works on
// its worker; the outcome is told in a notification, then the dialog closes.
class TonegraftUploadModal : public jpseudomodaldialog,
                             public juce::KeyListener
{
public:
    // cloud: the process's cloud client unless a test gives its own; none
    // when no service is configured (every upload then fails at once).
    TonegraftUploadModal (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                          const kvtTG::cloneCacheContents& clone, qv::clonecloud::CloudClient* cloud = nullptr);
    ~TonegraftUploadModal() override;

    void resized() override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    // What Upload and Cancel do (the buttons call them; tests may too).
    void startUpload();
    void cancelOrClose();

    bool isBusy() const noexcept { return busy; }
    UploadPage& getPage() noexcept { return *page; }
    juce::String getBusyText() const { return busyLabel.getText(); }

    static constexpr const char* uploadCommand = "upload_clone_to_cloud";
    static juce::String textForStage (int stage);

private:
    void setBusy (bool);
    void finish (const qv::clonecloud::CloneUploadResult&);

    std::unique_ptr<UploadPage> page;
    kvtTG::cloneCacheContents clone;
    qv::clonecloud::CloudClient* cloud = nullptr;
    std::shared_ptr<qv::clonecloud::UploadHandle> running;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    bool busy = false;
    int attempt = 0;   // an answer of a cancelled try is not acted on
    double progress = -1.0;
    juce::Label busyLabel;
    juce::ProgressBar spinner { progress };

    JUCE_DECLARE_NON_COPYABLE (TonegraftUploadModal)
};
