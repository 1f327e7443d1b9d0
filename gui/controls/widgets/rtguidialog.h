#pragma once

#include "circuits/framework/genericlistener.h"
#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class II_circuit;
class jSimpleArchive;

// The window a circuit's real-time GUI request shows: a picture, a text, a
// progress bar and up to three buttons. It holds no content of its own; on
// command 10 it asks its listener for the current state of its circuit's
// request ("RTGUI" messages) and lays itself out around the answers. When it
// closes it tells the listener the outcome, once:
//   say ("RTGUI", circuitId, result, marker)
// result being the pressed button's label or the close message, marker
// "async" when the circuit ended the request and empty otherwise.
class rtgui_generic : public jpseudomodaldialog
{
public:
    static constexpr int refreshCommand = 10;

    rtgui_generic (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                   const juce::String& circuitId, const juce::String& label1,
                   const juce::String& label2, const juce::String& label3);
    ~rtgui_generic() override;

    void paint (juce::Graphics& g) override;
    void handleCommandMessage (int commandId) override;
    void aboutToClose (const juce::String& message, const juce::var& value1, const juce::var& value2,
                       const juce::var& value3) override;
    void asyncCloseHook() override;

    // What command 10 does: asks the listener for texts, picture and progress.
    void refreshFromListener();

    // The dialog stops talking to its listener (the request list that made it
    // is going away).
    void forgetListener() noexcept { listener = nullptr; }

    const juce::String& getCircuitId() const noexcept { return circuitId; }
    const juce::String& getText() const noexcept { return text; }
    const juce::String& getImageName() const noexcept { return imageName; }
    const juce::Image& getImage() const noexcept { return image; }
    const juce::String& getProgressHeader() const noexcept { return progressHeader; }
    const juce::String& getProgressUnit() const noexcept { return progressUnit; }
    double getProgressValue() const noexcept { return progressValue; }
    double getProgressFrom() const noexcept { return progressFrom; }
    double getProgressTo() const noexcept { return progressTo; }
    bool isAsyncClose() const noexcept { return asyncClose; }

    // Where the content goes for the current state and a body width.
    struct contentLayout
    {
        int dialogWidth = 600;
        int textWidth = 540;
        int height = 15;
        juce::Point<int> imagePosition;          // valid with a picture
        juce::Rectangle<float> textBox;          // empty without text
        juce::Point<float> headerBaseline;       // valid with a progress caption
        juce::Rectangle<int> progressBar;        // empty without a progress caption
        juce::Rectangle<int> progressFill;
    };
    contentLayout computeLayout (int currentWidth) const;

    // The share of the bar that is filled, 0 to 1. With an empty range the
    // bar is full above its start and empty otherwise.
    static double progressFraction (double value, double from, double to);
    // "25%" for the unit "%", else the value with one decimal, a blank and the unit.
    static juce::String progressLabel (double value, double from, double to, const juce::String& unit);

private:
    void applyLayoutSize();
    juce::GlyphArrangement layoutText (int textWidth) const;

    juce::String circuitId;
    juce::String text;
    juce::String imageName;
    juce::Image image;
    juce::String progressHeader;
    juce::String progressUnit;
    double progressValue = 0.0;
    double progressFrom = 0.0;
    double progressTo = 1.0;
    bool asyncClose = false;
    bool resizePending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (rtgui_generic)
};

//==============================================================================
// One pending real-time GUI request of a circuit.
struct RTGUIRequest
{
    juce::String circuitId;
    juce::Component::SafePointer<rtgui_generic> window;
    II_circuit* circuit = nullptr;
    bool isNew = true;
    bool async = false;
    juce::String TEXT;
    juce::String IMAGE;
    juce::String PROGRESS_HEADER;
    double PROGRESS_VALUE = 0.0;
    double PROGRESS_FROM = 0.0;
    double PROGRESS_TO = 1.0;
    juce::String PROGRESS_UNIT;
    juce::String label1, label2, label3;
};

// The editor's list of real-time GUI requests, one record per request under
// one lock. Circuits open, update and end their requests from any thread; the
// windows are made and refreshed on the message thread when the editor
// handles the commands this list posts to it:
//   999  (openCommand)   make windows for new requests and refresh them;
//   1000 (replayCommand) deliver the replies of requests that ended before
//                        their window existed.
// The editor routes those two commands to handleCommand and the "RTGUI"
// messages of its ask and say here; the list may also be the dialogs'
// listener itself (the default), which ignores every other message.
class rtguiRequests : public genericlistener
{
public:
    static constexpr int openCommand = 999;
    static constexpr int replayCommand = 1000;

    // editor: the component the windows open over and the commands go to.
    // dialogListener: the windows' listener; null makes this list the listener.
    rtguiRequests (juce::Component* editor, jSimpleArchive* archive, genericlistener* dialogListener = nullptr);
    ~rtguiRequests() override;

    // Opens or updates a circuit's request: the first record of the id that
    // is not ending is reused, otherwise one is appended; then command 999.
    void openRequest (II_circuit* circuit, const juce::String& circuitId, const juce::String& imageName,
                      const juce::String& text, const juce::String& label1, const juce::String& label2,
                      const juce::String& label3);
    // An empty header hides the progress bar.
    void setProgress (const juce::String& circuitId, const juce::String& header, double value, double from,
                      double to, const juce::String& unit);
    // The circuit ends its request with a message: its window closes
    // asynchronously with it, or the reply is queued when it has none yet.
    void postRTGUIMessage (const juce::String& circuitId, const juce::String& message);
    // The form a circuit calls (jcEditorServices): the request id names the request.
    void postRTGUIMessage (II_circuit* circuit, const juce::String& requestId, const juce::String& message);

    // "RTGUI" only: ask (circuitId, key) answers the record's field;
    // say (circuitId, result, marker) hands the result to the circuit as
    // setParameter (circuitId, result) and forgets the record.
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    juce::var askRequest (const juce::String& circuitId, const juce::String& key);
    // Whether a record took the result.
    bool reply (const juce::String& circuitId, const juce::var& result, bool async);

    // Commands 999 and 1000; false for other commands. Message thread.
    bool handleCommand (int commandId);
    void openPendingWindows();
    void replayQueuedReplies();

    // The circuit is going away: every record of it goes without a reply and
    // its windows close unanswered (on the message thread at once, from
    // another thread by the next command 999).
    void forgetCircuit (II_circuit* circuit);

    int getNumRequests() const;
    std::vector<RTGUIRequest> getRequests() const;
    // The window of the first record of the id that has one, or null.
    rtgui_generic* getWindow (const juce::String& circuitId) const;

private:
    struct queuedReply
    {
        juce::String circuitId;
        juce::String message;
    };

    void postToEditor (int commandId);

    juce::Component::SafePointer<juce::Component> editor;
    jSimpleArchive* archive = nullptr;
    genericlistener* dialogListener = nullptr;

    mutable juce::CriticalSection lock;
    std::vector<RTGUIRequest> requests;
    std::vector<queuedReply> queuedReplies;
    std::vector<juce::Component::SafePointer<rtgui_generic>> discardedWindows;

    JUCE_DECLARE_NON_COPYABLE (rtguiRequests)
};
