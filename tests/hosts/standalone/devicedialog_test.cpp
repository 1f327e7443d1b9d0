/*
 * Operates the audio device dialog first on devices that exist only in memory and then on a
 * private JACK server. A fake manager creates fake types, these create fake devices, and a device
 * reports the settings it was opened with, so a choice made in the dialog can be read back from
 * the manager. Further checks cover the layout, the reported errors and the device file written on
 * closing. The fixture points the global shared folder path at a temporary folder and collects
 * device errors in a list, then undoes both. It also owns the managers, because a dialog has to be
 * gone before the manager it edits.
 */
#include "hosts/standalone/devicedialog.h"

#include "presets/sharedfolder.h"
#include "tests/support/guitest.h"
#include "tests/support/jackserver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace devicedialog_tests
{
namespace
{

namespace
{
//==============================================================================
// Devices in memory: what they were opened with is what they report, so a
// test can watch every choice arrive at the manager. A device can be made to
// fail opening.
struct FakeSpec
{
    juce::String name;
    int outputs = 2;
    int inputs = 2;
    // open() falls back to the second entry of this list and of the buffer list; with fewer than
    // two entries it would report 0.
    juce::Array<double> rates { 44100.0, 48000.0, 96000.0 };
    juce::Array<int> buffers { 128, 256, 512 };
    // When set, open() returns an error and the device stays closed, though it is listed like the
    // others.
    bool fails = false;
};

// No audio runs through this device: start() and stop() just notify the callback and no block is
// delivered.
class FakeDevice : public juce::AudioIODevice
{
public:
    // The spec is copied. The input and output names are kept apart from the device name because
    // FakeType looks the device up by them.
    FakeDevice (const FakeSpec& s, const juce::String& typeName, const juce::String& in, const juce::String& out)
        : AudioIODevice (s.name, typeName), inputName (in), outputName (out), spec (s)
    {
    }
    // Closing also stops, so a callback that is still attached gets its audioDeviceStopped().
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return names ("Out", spec.outputs); }
    juce::StringArray getInputChannelNames() override { return names ("In", spec.inputs); }
    juce::Array<double> getAvailableSampleRates() override { return spec.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return spec.buffers; }
    int getDefaultBufferSize() override { return spec.buffers.isEmpty() ? 0 : spec.buffers[0]; }

    // An empty result means success, as JUCE expects. The values stored here are what the getters
    // report afterwards.
    juce::String open (const juce::BigInteger& in, const juce::BigInteger& out, double sampleRate,
                       int bufferSize) override
    {
        // Closing first drops the old callback; start() ignores a new one while another is set.
        close();
        if (spec.fails)
            return lastError = "The fake device " + spec.name + " refuses to open";
        activeIn = in;
        // Clears the bits above the device's last channel. A request for channels {0, 1} on a
        // device with one input leaves {0}.
        activeIn.setRange (spec.inputs, 256, false);
        activeOut = out;
        activeOut.setRange (spec.outputs, 256, false);
        // A rate or buffer size the device does not offer is replaced by the second one listed:
        // with the default lists a request for 0 gives 48000 Hz and 256 samples.
        rate = spec.rates.contains (sampleRate) ? sampleRate : spec.rates[1];
        buffer = spec.buffers.contains (bufferSize) ? bufferSize : spec.buffers[1];
        opened = true;
        lastError.clear();
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* cb) override
    {
        // A null callback, or a second start while one is playing, changes nothing.
        if (cb != nullptr && callback == nullptr)
        {
            // The callback is told before it is stored, so isPlaying() is still false during this
            // call.
            cb->audioDeviceAboutToStart (this);
            callback = cb;
        }
    }
    void stop() override
    {
        // The member is cleared before the notification, so a nested or repeated stop() does not
        // notify twice.
        if (auto* cb = std::exchange (callback, nullptr))
            cb->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return buffer; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOut; }
    juce::BigInteger getActiveInputChannels() const override { return activeIn; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Public because FakeType::getIndexOfDevice reads them. Either can be empty when only one
    // direction was chosen.
    const juce::String inputName, outputName;

private:
    // Numbers from 1: a count of 2 gives "Out 1" and "Out 2", and 0 gives an empty list.
    static juce::StringArray names (const juce::String& stem, int count)
    {
        juce::StringArray result;
        for (int i = 0; i < count; ++i)
            result.add (stem + " " + juce::String (i + 1));
        return result;
    }

    FakeSpec spec;
    juce::BigInteger activeIn, activeOut;
    double rate = 0.0;
    int buffer = 0;
    bool opened = false;
    juce::String lastError;
    // Not owned; null whenever the device is not playing.
    juce::AudioIODeviceCallback* callback = nullptr;
};

// A device type with a fixed set of devices. With separate set, input and output are chosen
// independently; otherwise one device serves both directions.
class FakeType : public juce::AudioIODeviceType
{
public:
    FakeType (const juce::String& name, bool separate, std::vector<FakeSpec> s)
        : AudioIODeviceType (name), separateInputsAndOutputs (separate), specs (std::move (s))
    {
    }

    // The list is fixed at construction, so there is nothing to scan.
    void scanForDevices() override {}
    // A device without channels in the wanted direction is left out, so an index is valid for that
    // direction's list only.
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray result;
        for (const auto& s : specs)
            if ((wantInputNames ? s.inputs : s.outputs) > 0)
                result.add (s.name);
        return result;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // Gives -1 for a null or foreign device and for a direction that was not opened, since an
    // empty name is not in the list.
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        auto* fake = dynamic_cast<FakeDevice*> (device);
        return fake == nullptr ? -1 : getDeviceNames (asInput).indexOf (asInput ? fake->inputName : fake->outputName);
    }
    bool hasSeparateInputsAndOutputs() const override { return separateInputsAndOutputs; }
    // The output name decides which spec is used, and the input name counts only when there is no
    // output. Without separate directions both names become the chosen one, so either lookup finds
    // the same device. The caller owns the result, which is null for an unknown name.
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        for (const auto& s : specs)
            if (s.name == name)
                return new FakeDevice (s, getTypeName(), separateInputsAndOutputs ? inputName : name,
                                       separateInputsAndOutputs ? outputName : name);
        return nullptr;
    }

private:
    bool separateInputsAndOutputs;
    std::vector<FakeSpec> specs;
};

// A manager that offers only the device types a test gives it.
class FakeManager : public juce::AudioDeviceManager
{
public:
    explicit FakeManager (std::function<void (juce::OwnedArray<juce::AudioIODeviceType>&)> m) : maker (std::move (m)) {}
    // Closes the device while the derived part of the manager still exists.
    ~FakeManager() override { closeAudioDevice(); }

    // Replaces JUCE's own creation of the platform's types, so the machine's real audio devices
    // stay out of these tests.
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override { maker (types); }

private:
    std::function<void (juce::OwnedArray<juce::AudioIODeviceType>&)> maker;
};

// The order matters: the tests pick devices by box id, which is the position plus one. 1 is "Fake
// Quad", 2 "Fake Mono" and 3 "Fake Broken".
std::vector<FakeSpec> standardDevices()
{
    FakeSpec duo;
    duo.name = "Fake Quad";
    // Four channels each way are more than the two a manager set up with 2 and 2 activates, so the
    // channel lists have something to choose.
    duo.outputs = 4;
    duo.inputs = 4;
    FakeSpec mono;
    mono.name = "Fake Mono";
    mono.outputs = 1;
    mono.inputs = 1;
    FakeSpec broken;
    broken.name = "Fake Broken";
    broken.fails = true;
    return { duo, mono, broken };
}

void addStandardType (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // The array takes ownership of the new type.
    types.add (new FakeType ("Fake", true, standardDevices()));
}

// What the program's start does: no device until the user picks one.
void initialiseWithoutDevice (juce::AudioDeviceManager& manager)
{
    // The element names no device, and the final false forbids a fallback to a default one. The
    // counts 2 and 2 still apply later: a device picked in the dialog starts with channels {0, 1}.
    juce::XmlElement empty ("DEVICESETUP");
    manager.initialise (2, 2, &empty, false);
}

// Texts in display order, where a position is zero-based and not the item's id.
juce::StringArray itemTexts (const juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}

// Builds a channel mask from channel numbers: { 1, 3 } sets bits 1 and 3.
juce::BigInteger bits (const std::vector<int>& set)
{
    juce::BigInteger b;
    for (int i : set)
        b.setBit (i);
    return b;
}

//==============================================================================
class DeviceDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip comes before any global is changed. gtest still calls TearDown afterwards,
        // which therefore checks whether a folder was made.
        if (! qvtest::ensureGui())
            GTEST_SKIP() << "no X display for the GUI tests";
        // Has to be read before the path is replaced below, or TearDown would restore the
        // temporary folder.
        savedFolder = sharedFolderPath;
        // createTempFile only picks an unused name, so the directory is created separately.
        folder = juce::File::createTempFile ("devicedialog");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        sharedFolderPath = folder.getFullPathName();
        // The lambda holds this, so TearDown has to remove it before the fixture dies. Title and
        // text are joined by "|" so that a test can check both in one string.
        qv::setDeviceErrorReporter ([this] (const juce::String& title, const juce::String& error)
                                    { errors.add (title + "|" + error); });
        // The position checks rest on this size: a centred dialog has its middle at (500, 400).
        parent.setSize (1000, 800);
        window = std::make_unique<qvtest::TestWindow> (parent);
    }

    void TearDown() override
    {
        // The order follows the references: the dialog uses a manager and the parent, so it goes
        // first, then the devices, their managers and the window. The error reporter stays until
        // the devices are closed.
        closeDialog();
        for (auto& m : managers)
            m->closeAudioDevice();
        managers.clear();
        window.reset();
        qv::setDeviceErrorReporter ({});
        // An empty folder means that SetUp skipped early; savedFolder was not filled then and must
        // not overwrite the global path.
        if (folder != juce::File())
        {
            sharedFolderPath = savedFolder;
            folder.deleteRecursively();
        }
    }

    jAudioDevices& openDialog (juce::AudioDeviceManager& manager)
    {
        // The fixture does not own the dialog: it goes away after close(), and the SafePointer
        // then turns null.
        dialog = new jAudioDevices (&parent, manager, nullptr);
        qvtest::pump (50);
        return *dialog;
    }

    // The dialog must go before the manager it edits.
    template <typename Manager>
    Manager& own (std::unique_ptr<Manager> manager)
    {
        // The reference stays valid after the move, because only the pointer changes hands. It
        // also keeps the concrete type, while the vector stores the base class.
        auto& m = *manager;
        managers.push_back (std::move (manager));
        return m;
    }

    // Does nothing when no dialog is open, so a test may close the dialog itself and TearDown can
    // call this again.
    void closeDialog()
    {
        if (dialog != nullptr)
        {
            dialog->close ("Done");
            // The dialog is not necessarily gone when close() returns, so messages are run until
            // the pointer is null or 2 seconds have passed. Tests that depend on it assert the
            // null pointer afterwards.
            qvtest::pumpUntil ([this] { return dialog == nullptr; }, 2000);
        }
    }

    // Asks the selector on every call, since a change of device type replaces the panel and leaves
    // older references dangling.
    AudioDeviceSettingsPanel& panel()
    {
        auto* p = dialog->getSelector().getSettingsPanel();
        EXPECT_NE (p, nullptr);
        return *p;
    }

    // The user's choice in a box, as the popup menu delivers it.
    static void choose (juce::ComboBox& box, int id)
    {
        // The synchronous notification makes the dialog react before the call returns; the pump
        // then runs whatever it posted.
        box.setSelectedId (id, juce::sendNotificationSync);
        qvtest::pump (30);
    }

    // A click on a list row's tick box (or, with onName, on its text); far
    // enough apart in time that two clicks on one row are not a double click.
    static void clickRow (juce::ListBox& list, int row, bool onName = false)
    {
        // The middle of the row, less what is scrolled away. Row 3 of an unscrolled list with
        // 22-unit rows is clicked at 3 * 22 + 11 = 77.
        const float y = (float) (row * list.getRowHeight() - list.getViewport()->getViewPositionY())
                        + (float) list.getRowHeight() * 0.5f;
        qvtest::click (list, { onName ? 200.0f : 12.0f, y });
        qvtest::pump (juce::MouseEvent::getDoubleClickTimeout() + 100);
    }

    juce::Component parent;
    std::unique_ptr<qvtest::TestWindow> window;
    juce::Component::SafePointer<jAudioDevices> dialog;
    juce::File folder;
    juce::String savedFolder;
    juce::StringArray errors;
    std::vector<std::unique_ptr<juce::AudioDeviceManager>> managers;
};

//==============================================================================
TEST_F (DeviceDialogTest, WithoutADeviceTheBoxesSayNoneAndTheRateControlsAreAbsent)
{
    auto& manager = own (std::make_unique<FakeManager> (addStandardType));
    initialiseWithoutDevice (manager);
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);

    auto& d = openDialog (manager);
    auto& selector = d.getSelector();
    // The types decide this: the test further down that offers two of them does get a box.
    EXPECT_EQ (selector.getDeviceTypeBox(), nullptr);   // one type: no type box
    auto& p = panel();
    EXPECT_EQ (p.getY(), 4);

    ASSERT_NE (p.getOutputDeviceBox(), nullptr);
    ASSERT_NE (p.getInputDeviceBox(), nullptr);
    EXPECT_EQ (p.getOutputDeviceLabel()->getText(), "Output:");
    EXPECT_EQ (p.getInputDeviceLabel()->getText(), "Input:");
    EXPECT_EQ (itemTexts (*p.getOutputDeviceBox()),
               juce::StringArray ({ "Fake Quad", "Fake Mono", "Fake Broken", "<< none >>" }));
    // Id -1 belongs to "<< none >>", which is displayed but cannot be picked.
    EXPECT_FALSE (p.getOutputDeviceBox()->isItemEnabled (-1));
    EXPECT_EQ (p.getOutputDeviceBox()->getText(), "<< none >>");
    EXPECT_EQ (p.getInputDeviceBox()->getText(), "<< none >>");
    // Without an open device there are no rates or buffer sizes to offer, so the controls are
    // missing and not just disabled.
    EXPECT_EQ (p.getSampleRateBox(), nullptr);
    EXPECT_EQ (p.getBufferSizeBox(), nullptr);
    EXPECT_EQ (p.getOutputChannelList(), nullptr);
    EXPECT_EQ (p.getControlPanelButton(), nullptr);

    auto* midi = selector.getMidiInputList();
    ASSERT_NE (midi, nullptr);
    EXPECT_EQ (selector.getMidiInputLabel()->getText(), "Midi inputs:");
    EXPECT_EQ (midi->getNoItemsText(), "(No midi inputs available)");
    // MIDI inputs are not faked, so these checks run only on a machine that has none.
    if (midi->getItems().isEmpty())
    {
        EXPECT_EQ (midi->getHeight(), 2 * midi->getRowHeight());
        // The grey text shows in the upper half, over the list's own viewport.
        const auto image = qvtest::snapshot (*midi);
        const int w = midi->getWidth(), h = midi->getHeight();
        // Two areas of equal size, 120 units wide around the centre. Text in the upper one raises
        // its mean brightness, and the margin of 0.01 keeps a tiny difference from passing.
        const juce::Rectangle<int> textArea (w / 2 - 60, 0, 120, h / 2), lowerHalf (w / 2 - 60, h / 2, 120, h / 2);
        EXPECT_GT (qvtest::meanBrightness (image, textArea), qvtest::meanBrightness (image, lowerHalf) + 0.01f);
    }
    EXPECT_EQ (d.getTitleBar()->getTitle(), "Audio & MIDI devices");
    EXPECT_EQ (d.getButtonBar()->getButton (0)->getButtonText(), "Close");
}

TEST_F (DeviceDialogTest, ChoicesReachTheManagerAndTheLayoutFollows)
{
    auto& manager = own (std::make_unique<FakeManager> (addStandardType));
    initialiseWithoutDevice (manager);
    auto& d = openDialog (manager);
    auto& p = panel();

    choose (*p.getOutputDeviceBox(), 1);
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Fake Quad");
    EXPECT_EQ (p.getOutputDeviceBox()->getText(), "Fake Quad");
    // Only the output was chosen: the open device has no input side yet.
    EXPECT_EQ (p.getInputDeviceBox()->getText(), "");
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, "");
    choose (*p.getInputDeviceBox(), 1);
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, "Fake Quad");
    EXPECT_EQ (p.getInputDeviceBox()->getText(), "Fake Quad");
    // Fetched again because a new device name makes the manager create another device, which
    // leaves the earlier pointer dangling.
    device = manager.getCurrentAudioDevice();
    // These are the two input channels asked for when the manager was initialised.
    EXPECT_EQ (device->getActiveInputChannels(), bits ({ 0, 1 }));

    ASSERT_NE (p.getSampleRateBox(), nullptr);
    ASSERT_NE (p.getBufferSizeBox(), nullptr);
    EXPECT_EQ (p.getSampleRateLabel()->getText(), "Sample rate:");
    EXPECT_EQ (p.getBufferSizeLabel()->getText(), "Buffer size:");
    EXPECT_EQ (itemTexts (*p.getSampleRateBox()), juce::StringArray ({ "44100 Hz", "48000 Hz", "96000 Hz" }));
    // The rate itself serves as the item id, and so does the buffer size in its box; the choices
    // below pass 48000 or 128 directly.
    EXPECT_EQ (p.getSampleRateBox()->getSelectedId(), juce::roundToInt (device->getCurrentSampleRate()));
    EXPECT_EQ (p.getBufferSizeBox()->getSelectedId(), device->getCurrentBufferSizeSamples());

    choose (*p.getSampleRateBox(), 48000);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
    // 256 samples at 48 kHz are 5.33 ms.
    EXPECT_EQ (p.getBufferSizeBox()->getItemText (1), "256 samples (5.3 ms)");

    // A new rate also changes the buffer texts: 256 / 96000 s is 2.67 ms, shown as 2.7.
    choose (*p.getSampleRateBox(), 96000);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ (p.getBufferSizeBox()->getItemText (1), "256 samples (2.7 ms)");
    choose (*p.getBufferSizeBox(), 128);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 128);
    EXPECT_EQ (p.getSampleRateBox()->getSelectedId(), 96000);
    EXPECT_EQ (p.getBufferSizeBox()->getSelectedId(), 128);

    // The stack: device boxes, rate and buffer side by side, channel lists of
    // four 22-unit rows, each with 24 units of label room above.
    auto* outs = p.getOutputChannelList();
    auto* ins = p.getInputChannelList();
    ASSERT_NE (outs, nullptr);
    ASSERT_NE (ins, nullptr);
    EXPECT_EQ (p.getOutputChannelLabel()->getText(), "Output channels:");
    EXPECT_EQ (p.getInputChannelLabel()->getText(), "Input channels:");
    ASSERT_EQ (outs->getRowHeight(), 22);
    // Every step down adds the control's height, a gap of 10 and 24 for the next label: 24 + 24 +
    // 10 + 24 = 82, then 140, then 198. The output list ends at 286, which puts the input list at
    // 320 and the panel's end at 408.
    EXPECT_EQ (p.getOutputDeviceBox()->getBounds(), juce::Rectangle<int> (0, 24, 500, 24));
    EXPECT_EQ (p.getInputDeviceBox()->getBounds(), juce::Rectangle<int> (0, 82, 500, 24));
    // Two boxes of 245 and a gap of 10 fill the width of 500.
    EXPECT_EQ (p.getSampleRateBox()->getBounds(), juce::Rectangle<int> (0, 140, 245, 24));
    EXPECT_EQ (p.getBufferSizeBox()->getBounds(), juce::Rectangle<int> (255, 140, 245, 24));
    EXPECT_EQ (outs->getBounds(), juce::Rectangle<int> (0, 198, 500, 88));
    EXPECT_EQ (ins->getBounds(), juce::Rectangle<int> (0, 320, 500, 88));
    EXPECT_EQ (p.getHeight(), 408);

    auto& selector = d.getSelector();
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (10, 4, 500, 408));
    auto* midi = selector.getMidiInputList();
    EXPECT_EQ (midi->getY(), 4 + 408 + 10 + 34);
    EXPECT_EQ (selector.getWidth(), 520);
    EXPECT_EQ (selector.getHeight(), midi->getBottom() + 4);

    // The dialog is the viewport, which shows the whole selector here.
    EXPECT_EQ (d.getMaxViewportHeight(), 520);
    // An empty MIDI list of 44 units starts at 456, which makes the selector 456 + 44 + 4 = 504
    // high, below the limit of 520.
    EXPECT_EQ (d.getViewport().getBounds(), juce::Rectangle<int> (0, 0, 520, selector.getHeight()));
    EXPECT_EQ (d.getWidth(), 520);
    // Centred in the parent: half of 1000 less half of the dialog's 520.
    EXPECT_EQ (d.getX(), 500 - 260);

    // The smaller device has one channel each way: nothing to choose, so no
    // lists, and the dialog shrinks to the shorter selector.
    const int tallHeight = d.getHeight();
    // The panel object stays the same for a new device of the same type, so p is still used below;
    // only its controls change.
    choose (*p.getOutputDeviceBox(), 2);
    qvtest::pump (50);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Fake Mono");
    EXPECT_EQ (p.getOutputChannelList(), nullptr);
    EXPECT_EQ (p.getOutputChannelLabel(), nullptr);
    EXPECT_EQ (p.getInputChannelList(), nullptr);
    // The rate and buffer row is now the last one: 140 + 24.
    EXPECT_EQ (p.getHeight(), 164);
    EXPECT_EQ (d.getHeight(), selector.getHeight());
    EXPECT_LT (d.getHeight(), tallHeight);
    // The dialog is centred again after shrinking, around half the parent's height of 800.
    EXPECT_EQ (d.getY(), 400 - d.getHeight() / 2);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
}

TEST_F (DeviceDialogTest, ChannelTicksKeepOneAndAtMostTwoActive)
{
    auto& manager = own (std::make_unique<FakeManager> (addStandardType));
    initialiseWithoutDevice (manager);
    openDialog (manager);
    choose (*panel().getOutputDeviceBox(), 1);
    auto* outs = panel().getOutputChannelList();
    ASSERT_NE (outs, nullptr);
    ASSERT_EQ (outs->getItems().size(), 4);
    // Asks the manager each time, so no device pointer is held across a click that may reopen the
    // device.
    const auto active = [&] { return manager.getCurrentAudioDevice()->getActiveOutputChannels(); };
    ASSERT_EQ (active(), bits ({ 0, 1 }));

    // The steps build on each other: each starts from the channels the one before left active. The
    // numbers in after are ascending and not empty, since its first entry is used as a ticked row
    // below.
    struct Step
    {
        int row;
        bool onName;
        std::vector<int> after;
        const char* why;
    };
    // From {0, 1}, a click on 2 would make three, so 0 goes and {1, 2} remains. A click on 0 then
    // lies below the lowest, so 2 goes and {0, 1} is back.
    const Step steps[] = {
        { 2, false, { 1, 2 }, "a third channel above the lowest drops the lowest" },
        { 0, false, { 0, 1 }, "a third channel below the lowest drops the highest" },
        { 3, true, { 0, 1 }, "a click on the name only selects the row" },
        { 0, false, { 1 }, "one of two active channels can go" },
        { 1, false, { 1 }, "the last active channel stays" },
        { 3, false, { 1, 3 }, "a second channel joins" },
    };
    for (const auto& step : steps)
    {
        clickRow (*outs, step.row, step.onName);
        EXPECT_EQ (active(), bits (step.after)) << step.why;
        // The setup has to agree with the device.
        EXPECT_EQ (manager.getAudioDeviceSetup().outputChannels, bits (step.after)) << step.why;
        // A click selects its row even when the tick is refused.
        EXPECT_EQ (outs->getSelectedRow(), step.row) << step.why;
        EXPECT_TRUE (outs->isRowActive (step.after.front()));
    }

    // A double click on the name toggles too.
    const float y = 2.5f * (float) outs->getRowHeight();
    // 2.5 row heights down is the middle of row 2. The steps ended with {1, 3}, so channel 2 joins
    // as a third and one of the others has to go.
    qvtest::doubleClick (*outs, { 200.0f, y });
    qvtest::pump (50);
    EXPECT_TRUE (active()[2]);
    EXPECT_EQ (active().countNumberOfSetBits(), 2);
}

TEST_F (DeviceDialogTest, ADeviceThatFailsToOpenIsReportedAndLeavesNoneSelected)
{
    auto& manager = own (std::make_unique<FakeManager> (addStandardType));
    initialiseWithoutDevice (manager);
    openDialog (manager);
    // A working device is opened first, so that the failure has rate and buffer controls to take
    // away.
    choose (*panel().getOutputDeviceBox(), 1);
    ASSERT_NE (panel().getSampleRateBox(), nullptr);

    // Id 3 is "Fake Broken", whose open() returns the text looked for below.
    choose (*panel().getOutputDeviceBox(), 3);
    qvtest::pump (50);
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    // One failed choice has to give exactly one report.
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Error when trying to open audio device!|")) << errors[0];
    EXPECT_TRUE (errors[0].contains ("refuses to open")) << errors[0];
    EXPECT_EQ (panel().getSampleRateBox(), nullptr);
    EXPECT_EQ (panel().getBufferSizeBox(), nullptr);
    EXPECT_EQ (panel().getOutputDeviceBox()->getText(), "<< none >>");
}

TEST_F (DeviceDialogTest, ATypeWithOneDeviceForBothWaysShowsOneBoxAndTypeChangesReplaceThePanel)
{
    auto& manager = own (std::make_unique<FakeManager> ([] (juce::OwnedArray<juce::AudioIODeviceType>& types)
                                                        {
                                                            // With a second type the selector shows a type box,
                                                            // where "Fake" has id 1 and "Shared" id 2.
                                                            addStandardType (types);
                                                            types.add (new FakeType ("Shared", false, standardDevices()));
                                                        }));
    initialiseWithoutDevice (manager);
    auto& d = openDialog (manager);
    auto& selector = d.getSelector();
    auto* typeBox = selector.getDeviceTypeBox();
    ASSERT_NE (typeBox, nullptr);
    EXPECT_EQ (selector.getDeviceTypeLabel()->getText(), "Audio device type:");
    EXPECT_EQ (itemTexts (*typeBox), juce::StringArray ({ "Fake", "Shared" }));
    // The type box ends at 38 + 24 = 62, and a gap of 10 puts the panel at 72 instead of 4.
    EXPECT_EQ (typeBox->getBounds(), juce::Rectangle<int> (10, 38, 150, 24));
    EXPECT_EQ (panel().getY(), 72);

    EXPECT_EQ (panel().getDeviceType().getTypeName(), "Fake");
    choose (*typeBox, 2);
    qvtest::pump (50);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "Shared");
    // Fetched after the type change, because the panel of the earlier type has been replaced.
    auto& p = panel();
    EXPECT_EQ (p.getDeviceType().getTypeName(), "Shared");
    ASSERT_NE (p.getOutputDeviceBox(), nullptr);
    EXPECT_EQ (p.getOutputDeviceLabel()->getText(), "Device:");
    EXPECT_EQ (p.getInputDeviceBox(), nullptr);

    choose (*p.getOutputDeviceBox(), 1);
    // One box sets both directions, so the input name follows the output name.
    const auto setup = manager.getAudioDeviceSetup();
    EXPECT_EQ (setup.outputDeviceName, "Fake Quad");
    EXPECT_EQ (setup.inputDeviceName, "Fake Quad");
    // No input box: the panel is one row shorter than with separate boxes.
    EXPECT_EQ (p.getSampleRateBox()->getY(), 58 + 24);
    EXPECT_EQ (d.getViewport().getHeight(), juce::jmin (selector.getHeight(), d.getMaxViewportHeight()));
}

TEST_F (DeviceDialogTest, ATallSelectorScrollsAndTheScaleSizesTheWrapper)
{
    auto& manager = own (std::make_unique<FakeManager> (addStandardType));
    initialiseWithoutDevice (manager);
    // Both the size and the scale are set before the dialog opens, so its first layout already
    // uses them.
    parent.setSize (900, 500);
    parent.getProperties().set ("GUISCALING", 1.5);
    auto& d = openDialog (manager);
    choose (*panel().getOutputDeviceBox(), 1);
    qvtest::pump (50);

    auto& selector = d.getSelector();
    auto& wrapper = d.getWrapper();
    EXPECT_FLOAT_EQ (wrapper.getScale(), 1.5f);
    // The wrapper carries the scaled size while the selector keeps its own: 520 * 1.5 = 780. The
    // cast drops any fraction.
    EXPECT_EQ (wrapper.getWidth(), (int) (selector.getWidth() * 1.5f));
    EXPECT_EQ (wrapper.getHeight(), (int) (selector.getHeight() * 1.5f));
    // 65 percent of the parent's height of 500, the same share that gave 520 for a height of 800.
    EXPECT_EQ (d.getMaxViewportHeight(), 325);
    EXPECT_EQ (d.getViewport().getHeight(), 325);
    EXPECT_EQ (d.getHeight(), 325);
    // The scaled selector is at least 504 * 1.5 = 756 high, well over the 325 units of the
    // viewport.
    EXPECT_TRUE (d.getViewport().canScrollVertically());
    EXPECT_FALSE (d.getViewport().canScrollHorizontally());
}

TEST_F (DeviceDialogTest, ClosingWritesTheDeviceFileThatANewManagerReopens)
{
    {
        auto& manager = own (std::make_unique<FakeManager> (addStandardType));
        initialiseWithoutDevice (manager);
        openDialog (manager);
        choose (*panel().getOutputDeviceBox(), 1);
        choose (*panel().getInputDeviceBox(), 1);
        choose (*panel().getSampleRateBox(), 44100);
        // 512 is neither the device's default of 128 nor the fallback of 256 in open(), so finding
        // it again shows that the file carried it.
        choose (*panel().getBufferSizeBox(), 512);
        // From {0, 1}, output 3 joins as a third channel and the lowest goes, leaving {1, 3}. On
        // the input side the next click takes 0 away and leaves {1}.
        clickRow (*panel().getOutputChannelList(), 3);
        clickRow (*panel().getInputChannelList(), 0);
        ASSERT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels(), bits ({ 1, 3 }));
        ASSERT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels(), bits ({ 1 }));
        // The choices so far are held by the manager only; the file appears on closing.
        EXPECT_FALSE (qv::deviceStateFile().exists());
        closeDialog();
        ASSERT_EQ (dialog, nullptr);
    }

    const auto file = qv::deviceStateFile();
    EXPECT_EQ (file, folder.getChildFile ("Q5_livedevices.xml"));
    ASSERT_TRUE (file.existsAsFile());
    // The raw text is checked because the parsed element no longer shows the declaration or the
    // line ending.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("DEVICESETUP"));
    EXPECT_EQ (xml->getStringAttribute ("deviceType"), "Fake");
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), "Fake Quad");

    // A local manager without a dialog; its destructor closes the device at the end of the test.
    FakeManager reopened (addStandardType);
    // An empty string means success. The saved masks win over the counts 2 and 2, which would
    // otherwise activate channels {0, 1}.
    EXPECT_EQ (reopened.initialise (2, 2, xml.get(), false), "");
    auto* device = reopened.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Fake Quad");
    EXPECT_EQ (device->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 512);
    EXPECT_EQ (device->getActiveOutputChannels(), bits ({ 1, 3 }));
    EXPECT_EQ (device->getActiveInputChannels(), bits ({ 1 }));
}

TEST_F (DeviceDialogTest, AManagerWithoutExplicitSettingsWritesNoFile)
{
    auto& manager = own (std::make_unique<FakeManager> (addStandardType));
    // The manager is not initialised here, unlike in the other tests, so it has no settings to
    // save and closing leaves no file.
    openDialog (manager);
    closeDialog();
    ASSERT_EQ (dialog, nullptr);
    EXPECT_FALSE (qv::deviceStateFile().exists());
}

TEST (DeviceTickListHeight, TwoRowsAtLeastAndAboutAHundredUnitsAtMost)
{
    // No manager is needed: the height is worked out from the row height and the row count passed
    // in.
    AudioDeviceSetupDetails none;
    ChannelSelectorListBox list (none, ChannelSelectorListBox::audioOutputType, "(no audio output channels found)");
    ASSERT_EQ (list.getRowHeight(), 22);
    // One row is raised to the minimum of 2 * 22 = 44. Five rows would need 110, so larger counts
    // stop at four whole rows, which is 88.
    const std::pair<int, int> cases[] = { { 0, 44 }, { 1, 44 }, { 2, 44 }, { 3, 66 }, { 4, 88 }, { 20, 88 } };
    for (auto [rows, height] : cases)
        EXPECT_EQ (qv::tickListHeight (list, rows), height) << rows << " rows";

    juce::AudioDeviceManager unused;
    MidiInputSelectorComponentListBox midi (unused, "(No midi inputs available)");
    // The MIDI list takes up to 100 units: 20 inputs give 100 and scroll.
    if (midi.getItems().isEmpty())
    {
        // An empty MIDI list has the same minimum of two rows.
        EXPECT_EQ (midi.getBestHeight(), 44);
    }
}

//==============================================================================

class DeviceDialogJackTest : public DeviceDialogTest
{
protected:
    void SetUp() override
    {
        DeviceDialogTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Until a test starts a server of its own its clients find none, even
        // beside the servers of other tests and of the user.
        ::setenv ("JACK_DEFAULT_SERVER", qvtest::unusedJackServerName().toRawUTF8(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);
    }

    void TearDown() override
    {
        // The base goes first, so dialogs and devices are closed while the JACK variables still
        // have the values they were opened with.
        DeviceDialogTest::TearDown();
        ::unsetenv ("JACK_DEFAULT_SERVER");
        ::unsetenv ("JACK_NO_START_SERVER");
    }

    // Returns the item's id and not its position. 0 means not found, since a ComboBox item cannot
    // have that id.
    static int indexOfType (const juce::ComboBox& box, const juce::String& name)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == name)
                return box.getItemId (i);
        return 0;
    }
};

TEST_F (DeviceDialogJackTest, TheJackDeviceIsListedSetUpAndReopenedFromTheFile)
{
    // The server lives until the end of the test body, but the fixture's managers live until
    // TearDown; their device has to be closed before that. The argument 4 matches the number of
    // output channels listed below.
    qvtest::PrivateJackServer server (4);
    juce::String problem;
    if (! server.start (problem))
        GTEST_SKIP() << "no private JACK server: " << problem;
    ::setenv ("JACK_DEFAULT_SERVER", server.getName().toRawUTF8(), 1);

    {
        // A real JUCE manager, so the types in the box depend on the platform and the build, and
        // JACK is looked up by name.
        auto& manager = own (std::make_unique<juce::AudioDeviceManager>());
        initialiseWithoutDevice (manager);
        auto& d = openDialog (manager);
        auto* typeBox = d.getSelector().getDeviceTypeBox();
        ASSERT_NE (typeBox, nullptr);
        const int jackId = indexOfType (*typeBox, "JACK");
        ASSERT_GT (jackId, 0) << itemTexts (*typeBox).joinIntoString (", ");
        choose (*typeBox, jackId);
        qvtest::pump (100);

        auto& p = panel();
        EXPECT_EQ (p.getDeviceType().getTypeName(), "JACK");
        ASSERT_NE (p.getOutputDeviceBox(), nullptr);
        EXPECT_TRUE (itemTexts (*p.getOutputDeviceBox()).contains ("system"))
            << itemTexts (*p.getOutputDeviceBox()).joinIntoString (", ");
        // Device ids are the list position plus one, so "system" in first place has id 1. A
        // missing input entry would give -1 + 1 = 0, which selects nothing.
        choose (*p.getOutputDeviceBox(), itemTexts (*p.getOutputDeviceBox()).indexOf ("system") + 1);
        choose (*p.getInputDeviceBox(), itemTexts (*p.getInputDeviceBox()).indexOf ("system") + 1);
        qvtest::pump (100);
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr) << errors.joinIntoString ("\n");
        EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "system");

        // The server fixes rate and period: one choice each, shown as chosen.
        ASSERT_NE (p.getSampleRateBox(), nullptr);
        EXPECT_EQ (itemTexts (*p.getSampleRateBox()), juce::StringArray ({ "48000 Hz" }));
        EXPECT_EQ (itemTexts (*p.getBufferSizeBox()), juce::StringArray ({ "256 samples (5.3 ms)" }));
        // The only entry is already selected, and selecting it again sends no notification. The
        // value is therefore set silently and the handler called directly, so that the dialog
        // still applies the choice.
        p.getSampleRateBox()->setSelectedId (48000, juce::dontSendNotification);
        p.comboBoxChanged (p.getSampleRateBox());
        p.getBufferSizeBox()->setSelectedId (256, juce::dontSendNotification);
        p.comboBoxChanged (p.getBufferSizeBox());
        qvtest::pump (100);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 256);

        auto* outs = p.getOutputChannelList();
        ASSERT_NE (outs, nullptr);
        EXPECT_EQ (outs->getItems().size(), 4);
        // The same rule as for the fake devices: from {0, 1}, channel 3 joins and 0 goes.
        clickRow (*outs, 3);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels(), bits ({ 1, 3 }));
        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");

        qvtest::pump (200);
        qvtest::savePng (qvtest::snapshot (parent), qvtest::screenshotFile ("devicedialog_jack"));
        closeDialog();
        ASSERT_EQ (dialog, nullptr);
        // The fixture keeps this manager until TearDown, after the server is gone, so its client
        // is closed here, before the second manager opens the device.
        manager.closeAudioDevice();
    }

    auto xml = juce::parseXML (qv::deviceStateFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("deviceType"), "JACK");

    // The environment still names the private server, so this manager reaches the same device from
    // the saved file alone.
    juce::AudioDeviceManager reopened;
    EXPECT_EQ (reopened.initialise (2, 2, xml.get(), false), "");
    auto* device = reopened.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (reopened.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (device->getName(), "system");
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ (device->getActiveOutputChannels(), bits ({ 1, 3 }));
    reopened.closeAudioDevice();
}

TEST_F (DeviceDialogJackTest, WithoutAServerNoDeviceOpensAndTheDialogSaysNone)
{
    // The server name is this process's own and nothing runs under it.
    auto& manager = own (std::make_unique<juce::AudioDeviceManager>());
    initialiseWithoutDevice (manager);
    auto& d = openDialog (manager);
    auto* typeBox = d.getSelector().getDeviceTypeBox();
    ASSERT_NE (typeBox, nullptr);

    // The texts are copied before the loop, so changing the type inside it does not disturb the
    // iteration.
    for (const auto& type : itemTexts (*typeBox))
    {
        choose (*typeBox, indexOfType (*typeBox, type));
        qvtest::pump (100);
        auto& p = panel();
        // Types other than JACK may reach real hardware, and then the expectations for "none" do
        // not apply.
        if (manager.getCurrentAudioDevice() != nullptr)
            GTEST_SKIP() << "this machine has a usable " << type << " device";

        ASSERT_NE (p.getOutputDeviceBox(), nullptr) << type;
        EXPECT_EQ (p.getOutputDeviceBox()->getText(), "<< none >>") << type;
        EXPECT_EQ (p.getSampleRateBox(), nullptr) << type;
        EXPECT_EQ (p.getBufferSizeBox(), nullptr) << type;
        if (type == "JACK")
        {
            // JACK devices come from a running server, so without one only the "none" entry
            // remains.
            EXPECT_EQ (itemTexts (*p.getOutputDeviceBox()), juce::StringArray ({ "<< none >>" }));
        }

        // Choosing a listed device that cannot open says why and keeps "none".
        if (p.getOutputDeviceBox()->getNumItems() > 1)
        {
            // Drops the reports of earlier types, so the count below covers this one attempt.
            errors.clear();
            // "<< none >>" comes last, so with more than one entry the first is a device.
            choose (*p.getOutputDeviceBox(), p.getOutputDeviceBox()->getItemId (0));
            qvtest::pump (100);
            if (manager.getCurrentAudioDevice() != nullptr)
                GTEST_SKIP() << "this machine has a usable " << type << " device";
            EXPECT_EQ (errors.size(), 1) << type;
            EXPECT_EQ (p.getOutputDeviceBox()->getText(), "<< none >>") << type;
        }
    }
    // The picture is saved only without MIDI inputs, whose names would differ from machine to
    // machine.
    if (auto* midi = d.getSelector().getMidiInputList(); midi->getItems().isEmpty())
    {
        qvtest::pump (100);
        qvtest::savePng (qvtest::snapshot (parent), qvtest::screenshotFile ("devicedialog_nodevice"));
    }
}
} // namespace
} // namespace
} // namespace devicedialog_tests
