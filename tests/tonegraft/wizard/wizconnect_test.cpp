// The Routing page over a device manager of fake device types (devices with
// named channels, one that refuses every set-up, a driver with one device
// for both directions), reached the way the program shell hands it over.

#include "gui/editor/modalmenu.h"
#include "presets/sharedfolder.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/jackserver.h"
#include "tests/support/qvtestfiles.h"
#include "tests/tonegraft/wizard/fakecloning.h"
#include "tonegraft/wizard/wizardframe.h"
#include "tonegraft/wizard/wizconnect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace wizconnect_test
{
using Routing = qvtest::FakeCloning::Routing;

// Describes one device. The channel names are the raw ones a driver would report, from which the
// page makes its display texts. With refuses set the device can still be listed and created, but
// opening it fails.
struct FakeDeviceInfo
{
    juce::String name;
    juce::StringArray inputs, outputs;
    bool refuses = false;
};

// A device without any audio: it tells its callback about starting and stopping but does not ask
// it for samples. It remembers the channels, rate and buffer size it was opened with, so tests can
// read what the page really requested.
class FakeDevice final : public juce::AudioIODevice
{
public:
    FakeDevice (const FakeDeviceInfo& s, const juce::String& type) : AudioIODevice (s.name, type), info (s) {}
    // Closing also stops, so a callback that is still attached hears of the end before the device
    // is gone.
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return info.outputs; }
    juce::StringArray getInputChannelNames() override { return info.inputs; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& in, const juce::BigInteger& out, double sampleRate, int bufferSize) override
    {
        // An earlier session ends first, even if the new one is then refused. A non-empty return
        // is an error by the rule of the JUCE interface, and this text is what the page is
        // expected to show.
        close();
        if (info.refuses)
            return "The interface " + info.name + " is in use by another program";
        activeIn = in;
        // Channels the device doesn't have are dropped from the request by clearing 256 bits from
        // the first missing one. With four inputs, bits 4 to 259 are cleared, so the active set
        // names existing channels only.
        activeIn.setRange (info.inputs.size(), 256, false);
        activeOut = out;
        activeOut.setRange (info.outputs.size(), 256, false);
        rate = sampleRate;
        // A size of zero or less means the caller has no preference, so the default of 256 is
        // used.
        buffer = bufferSize > 0 ? bufferSize : 256;
        opened = true;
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
        // A null callback is ignored, and so is a second start without a stop in between. The
        // pointer is stored before the notice goes out, so isPlaying is already true when the
        // callback asks.
        if (cb != nullptr && callback == nullptr)
        {
            callback = cb;
            callback->audioDeviceAboutToStart (this);
        }
    }
    void stop() override
    {
        // The pointer is cleared before the callback is told, so the notice goes out once even
        // though stop is reached again from close and from the destructor.
        if (auto* cb = std::exchange (callback, nullptr))
            cb->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return buffer; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOut; }
    juce::BigInteger getActiveInputChannels() const override { return activeIn; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // A copy, so the device doesn't depend on the list of the type that created it.
    FakeDeviceInfo info;
    juce::BigInteger activeIn, activeOut;
    double rate = 48000.0;
    int buffer = 256;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

// A driver with a fixed list of devices. The flag tells whether inputs and outputs are chosen
// separately, which decides whether the page offers a list of input devices.
class FakeType final : public juce::AudioIODeviceType
{
public:
    FakeType (const juce::String& name, bool separate, std::vector<FakeDeviceInfo> s)
        : AudioIODeviceType (name), separateInputsAndOutputs (separate), specs (std::move (s))
    {
    }

    void scanForDevices() override {}
    // The direction is ignored: each device has both inputs and outputs, so both lists hold the
    // same names in the same order.
    juce::StringArray getDeviceNames (bool) const override
    {
        juce::StringArray names;
        for (const auto& s : specs)
            names.add (s.name);
        return names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        // A null device gives -1, as does a name that is not in the list.
        return device == nullptr ? -1 : getDeviceNames (false).indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return separateInputsAndOutputs; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // The output name decides and the input name is a fallback, so one device object serves
        // both directions. An unknown name gives null; otherwise the caller owns the new device,
        // as JUCE expects.
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        for (const auto& s : specs)
            if (s.name == name)
                return new FakeDevice (s, getTypeName());
        return nullptr;
    }

private:
    bool separateInputsAndOutputs;
    std::vector<FakeDeviceInfo> specs;
};

class FakeManager final : public juce::AudioDeviceManager
{
public:
    ~FakeManager() override { closeAudioDevice(); }
    // This replaces the platform's own driver types, so the tests see the same two drivers on any
    // machine and touch no real hardware. The array takes ownership of the types.
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        // Quad Box has channels to spare, Duo forces the monitors to share, and Busy can be chosen
        // but not opened. The second type has a single device for both directions.
        types.add (new FakeType ("Fake", true,
                                 { { "Quad Box", { "Mic 1", "Mic 2", "Hi-Z INPUT", "channel 4" },
                                     { "Main L", "Main R", "Line output 3", "playback_4" } },
                                   { "Duo", { "In L", "In R" }, { "Out L", "Out R" } },
                                   { "Busy", { "A", "B" }, { "C", "D", "E" }, true } }));
        types.add (new FakeType ("FakeOne", false, { { "Multi", { "1", "2" }, { "1", "2", "3" } } }));
    }
};

juce::StringArray itemTexts (const juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}

void choose (juce::ComboBox& box, int id)
{
    // The page's handler runs before this returns, so a test can check its effect at once, without
    // pumping the message loop.
    box.setSelectedId (id, juce::sendNotificationSync);
}

void chooseText (juce::ComboBox& box, const juce::String& text)
{
    const int index = itemTexts (box).indexOf (text);
    // A missing text fails the test and leaves the box as it was. The assertion leaves this helper
    // only, so the calling test carries on.
    ASSERT_GE (index, 0) << text << " not in " << itemTexts (box).joinIntoString (", ");
    choose (box, box.getItemId (index));
}

// Channels count from 0 here, while the ids in the page's lists count from 1: the list entry with
// id 4 is bit 3.
juce::BigInteger bits (std::initializer_list<int> channels)
{
    juce::BigInteger b;
    for (int c : channels)
        b.setBit (c);
    return b;
}

class WizConnectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        // The setting and the profile are kept in the shared folder, so it is moved to a temporary
        // one before a page can read or write anything there.
        shared.set (folder.folder());
        juce::XmlElement none ("DEVICESETUP");
        // An empty set-up element, with the fallback to a default device turned off, leaves the
        // manager without an open device. The page therefore starts with no channels to offer.
        manager.initialise (2, 2, &none, false);
        qv::TonegraftWizardHost host;
        // The page gets the manager through this host, so it has to be in place before a page is
        // made.
        host.deviceManager = [this] { return &manager; };
        qv::setTonegraftWizardHost (host);
        // The flag is shared by the whole process. It starts as true, goes to false once a routing
        // is applied, and TearDown sets it back for the next test.
        qv::clonerWizardFlags().globalSetup = true;
        record.resetForRun();
        record.cloning = &engine;
        record.outputLevelDb = -12.0f;
    }

    void TearDown() override
    {
        // A menu runner may hold references to variables of the finished test, so it goes first.
        // The page follows while the host, the manager and the engine it uses are still there.
        qv::setModalMenuRunner ({});
        page.reset();
        qv::setTonegraftWizardHost ({});
        qv::clonerWizardFlags().globalSetup = true;
        record.cloning = nullptr;
        shared.restore();
    }

    // The page shown for a run, with the deferred driver switch of a first
    // showing (no profile yet) done.
    tgWizConnect& show (int kind = clonerWizardData::hardwareDevice, int cloneType = clonerWizardData::stackClone)
    {
        // onEnter reads these fields, so they are filled in first. An existing page is shown again
        // with its state; a test that wants a new one resets the pointer beforehand.
        record.deviceKind = kind;
        record.cloneType = cloneType;
        record.instrument = clonerWizardData::guitar;
        if (page == nullptr)
            page = std::make_unique<tgWizConnect> (&record, 1.0f);
        page->onEnter();
        EXPECT_TRUE (qvtest::pumpUntil ([this] { return ! page->isDriverSwitchPending(); }, 2000));
        return *page;
    }

    // Return, guitar, device output, monitor left, monitor right (ids, 0 =
    // none); the device list first.
    void route (const juce::String& device, int r, int g, int o, int ml, int mr)
    {
        // The device has to come first, since choosing it fills the channel lists that the ids
        // below refer to. The return and the device output are skipped at 0, because a software
        // device has neither; the other lists are set to 0 as given.
        chooseText (page->getOutputDeviceList(), device);
        if (r > 0)
            choose (page->getReturnInput(), r);
        choose (page->getGuitarInput(), g);
        if (o > 0)
            choose (page->getDeviceOutput(), o);
        choose (page->getMonitorLeft(), ml);
        choose (page->getMonitorRight(), mr);
    }

    juce::File settingFile() const { return qv::sharedSettingFile (tgWizConnect::outputLevelSetting); }

    qvtest::TempFolder folder;
    qvtest::scopedSharedFolder shared;
    FakeManager manager;
    qvtest::FakeCloning engine;
    clonerWizardData record;
    // Declared last, so it is destroyed before the objects it points to.
    std::unique_ptr<tgWizConnect> page;
};

TEST (WizConnectNames, ChannelsReadAsTheirSideWithThePrefixWhereTheNameDoesNotSayIt)
{
    // A driver name followed by a number becomes the side with that number. A name that already
    // contains its own side is kept, whatever its case; any other gets a prefix. "Output 1" as an
    // input is prefixed because it names the wrong side, and "capture_x" because it has no number.
    const struct
    {
        const char* raw;
        bool input;
        const char* shown;
    } cases[] = {
        { "channel 3", true, "Input 3" },      { "channel 12", false, "Output 12" },  // ALSA
        { "capture_1", true, "Input 1" },      { "playback_2", false, "Output 2" },   // JACK
        { "capture_x", true, "[IN] capture_x" }, { "monitor_1", false, "[OUT] monitor_1" },
        { "Hi-Z INPUT", true, "Hi-Z INPUT" },  { "line input 2", true, "line input 2" },
        { "Line output 3", false, "Line output 3" }, { "Mic 1", true, "[IN] Mic 1" },
        { "Main L", false, "[OUT] Main L" },   { "Output 1", true, "[IN] Output 1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tgWizConnect::channelDisplayName (c.raw, c.input), juce::String (c.shown)) << c.raw;
}

TEST_F (WizConnectTest, ACompleteHardwareRoutingIsAppliedAndMonitoredOnlyOnceComplete)
{
    auto& p = show();
    // The first thing a showing does is to set the engine to mode 4, so nothing is monitored while
    // the routing is being chosen.
    EXPECT_EQ (engine.calls.front(), "setMode(4)");
    EXPECT_EQ (engine.count ("createEngine"), 1);
    EXPECT_EQ (engine.count ("setPluginDUT"), 1);
    EXPECT_EQ (itemTexts (p.getDriverList()), juce::StringArray ({ "Fake", "FakeOne" }));
    EXPECT_EQ (itemTexts (p.getOutputDeviceList()), juce::StringArray ({ "Quad Box", "Duo", "Busy" }));
    // Channels belong to a device, so with a driver but no device chosen there is nothing to list.
    EXPECT_EQ (p.getGuitarInput().getNumItems(), 0);
    EXPECT_FALSE (p.getNextButton().isEnabled());
    EXPECT_TRUE (p.getHint().isVisible());

    chooseText (p.getOutputDeviceList(), "Quad Box");
    EXPECT_EQ (itemTexts (p.getGuitarInput()), juce::StringArray ({ "[IN] Mic 1", "[IN] Mic 2", "Hi-Z INPUT", "Input 4" }));
    EXPECT_EQ (itemTexts (p.getMonitorRight()),
               juce::StringArray ({ "[OUT] Main L", "[OUT] Main R", "Line output 3", "Output 4" }));

    // Return 4, guitar 3 (the Hi-Z input), device on output 3, monitors 1 and 2.
    choose (p.getReturnInput(), 4);
    choose (p.getGuitarInput(), 3);
    choose (p.getDeviceOutput(), 3);
    choose (p.getMonitorLeft(), 1);
    // With four of the five channels chosen nothing has been sent yet: the engine is still in mode
    // 4 and no routing call was made.
    EXPECT_FALSE (p.getNextButton().isEnabled());
    EXPECT_EQ (engine.mode, 4);
    EXPECT_EQ (engine.routingCalls, 0);

    choose (p.getMonitorRight(), 2);
    EXPECT_TRUE (p.getNextButton().isEnabled());
    EXPECT_FALSE (p.getHint().isVisible());
    EXPECT_FALSE (p.getSetupError().isVisible());
    EXPECT_EQ (engine.mode, 1);
    EXPECT_FALSE (qv::clonerWizardFlags().globalSetup.load());
    // Enabled outputs 0, 1, 2 carry left, right, device; inputs 2 (guitar)
    // and 3 (return) arrive as 0 and 1.
    EXPECT_EQ (engine.routing, (Routing { 0, 1, 0, 1, 2, false }));

    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Quad Box");
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    // Only the channels in use are opened. The first two inputs and the fourth output stay off,
    // which is why the routing counts within the opened channels and not within the whole device.
    EXPECT_EQ (device->getActiveInputChannels(), bits ({ 2, 3 }));
    EXPECT_EQ (device->getActiveOutputChannels(), bits ({ 0, 1, 2 }));

    // Clashing channels take Next away again and leave the engine idle.
    const struct
    {
        juce::ComboBox& box;
        int clash, restore;
    } clashes[] = {
        { p.getGuitarInput(), 4, 3 },  // the return's channel
        { p.getDeviceOutput(), 1, 3 }, // monitor left's
        { p.getDeviceOutput(), 2, 3 }, // monitor right's
    };
    // Each case starts from a complete routing and changes one list, so the clash alone is what
    // takes Next away. Putting the channel back applies the routing again without any further
    // step.
    for (const auto& c : clashes)
    {
        choose (c.box, c.clash);
        EXPECT_FALSE (p.getNextButton().isEnabled()) << c.clash;
        EXPECT_EQ (engine.mode, 4);
        choose (c.box, c.restore);
        EXPECT_TRUE (p.getNextButton().isEnabled());
        EXPECT_EQ (engine.mode, 1);
    }
}

TEST_F (WizConnectTest, OnATwoChannelInterfaceBothMonitorsShareTheChannelTheDeviceDoesNotUse)
{
    auto& p = show();
    chooseText (p.getOutputDeviceList(), "Duo");
    choose (p.getReturnInput(), 1);
    choose (p.getGuitarInput(), 2);
    choose (p.getDeviceOutput(), 1);
    choose (p.getMonitorLeft(), 2);
    // With two outputs and one taken by the device, both monitors have to use the other. Choosing
    // the left one therefore sets the right one as well, which completes the routing.
    EXPECT_EQ (p.getMonitorRight().getSelectedId(), 2);
    EXPECT_TRUE (p.getNextButton().isEnabled());
    // Read as guitar, return, left, right and device: the guitar is on the second input (1), the
    // return on the first (0), both monitors on the second output (1) and the device on the first
    // (0).
    EXPECT_EQ (engine.routing, (Routing { 1, 0, 1, 1, 0, false }));
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels(), bits ({ 0, 1 }));

    // The right list sets the left one too.
    choose (p.getMonitorRight(), 1);
    // Both monitors now sit on output 1, which the device uses, so the routing clashes and Next
    // goes off.
    EXPECT_EQ (p.getMonitorLeft().getSelectedId(), 1);
    EXPECT_FALSE (p.getNextButton().isEnabled());
}

TEST_F (WizConnectTest, ARefusedSetUpShowsWhyKeepsNextOffAndTheEngineIdle)
{
    auto& p = show();
    // The last choice completes the routing, so the device is opened and refuses. The engine has
    // received the routing once by then, but it stays in mode 4 and the set-up flag stays true.
    route ("Busy", 1, 2, 1, 2, 3);
    EXPECT_EQ (engine.routingCalls, 1);
    EXPECT_FALSE (p.getNextButton().isEnabled());
    EXPECT_EQ (engine.mode, 4);
    EXPECT_TRUE (qv::clonerWizardFlags().globalSetup.load());
    EXPECT_TRUE (p.getSetupError().isVisible());
    EXPECT_TRUE (p.getSetupError().getText().contains ("The interface Busy is in use by another program"))
        << p.getSetupError().getText();
    // The choice is complete, so the hint to finish it gives way to the reason for the refusal.
    EXPECT_FALSE (p.getHint().isVisible());

    // Another device that takes it: Next comes on and the message goes.
    route ("Quad Box", 1, 2, 1, 2, 3);
    EXPECT_TRUE (p.getNextButton().isEnabled());
    EXPECT_FALSE (p.getSetupError().isVisible());
    EXPECT_EQ (engine.mode, 1);
}

TEST_F (WizConnectTest, TheDriverSwitchWaitsForTheMessageLoopAndForgetsTheOldChannels)
{
    auto& p = show();
    route ("Quad Box", 1, 2, 1, 2, 3);
    ASSERT_TRUE (p.getNextButton().isEnabled());

    engine.calls.clear();
    chooseText (p.getDriverList(), "FakeOne");
    // Nothing switched inside the list's callback: the meters were cleared
    // and the switch waits for the loop.
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "Fake");
    EXPECT_TRUE (p.isDriverSwitchPending());
    EXPECT_EQ (engine.count ("setLevels"), 1);
    EXPECT_EQ (engine.levels, (std::array<float, 4> {}));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! p.isDriverSwitchPending(); }, 3000));

    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "FakeOne");
    EXPECT_EQ (engine.mode, 4);
    EXPECT_FALSE (p.getNextButton().isEnabled());
    // The new driver has no device chosen yet, so the channels of Quad Box may not remain in the
    // lists.
    EXPECT_EQ (p.getGuitarInput().getNumItems(), 0);
    // One device for both directions: no input device to choose.
    EXPECT_FALSE (p.getInputDeviceList().isVisible());
    EXPECT_FALSE (p.getInputDeviceLabel().isVisible());

    route ("Multi", 1, 2, 1, 2, 3);
    EXPECT_TRUE (p.getNextButton().isEnabled());
    const auto setup = manager.getAudioDeviceSetup();
    // Only the output list was set, yet both names are filled in, since with this driver one
    // device has to serve both directions.
    EXPECT_EQ (setup.outputDeviceName, "Multi");
    EXPECT_EQ (setup.inputDeviceName, "Multi");
}

TEST_F (WizConnectTest, NextWritesTheProfileThatTheNextShowingRestoresAndBackWritesNothing)
{
    auto& p = show();
    route ("Quad Box", 4, 3, 3, 1, 2);
    ASSERT_TRUE (p.getNextButton().isEnabled());
    const auto file = tgWizConnect::getProfileFile();
    EXPECT_EQ (file, folder.file ("livedevices_profile.xml"));

    // The page stands alone without a frame, so Back leads nowhere and the same page can be used
    // for Next afterwards. Back comes first to show that it leaves no file behind.
    p.getBackButton().triggerClick();
    qvtest::pump (50);
    EXPECT_FALSE (file.exists());
    p.getNextButton().triggerClick();
    qvtest::pump (50);
    ASSERT_TRUE (file.existsAsFile());

    const auto text = file.loadFileAsString();
    // The XML declaration ends in a carriage return and a line feed, whatever the platform.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("livedevices"));
    // The attributes are checked by position, so their order is part of the format. The channels
    // are stored as shown in the lists, "Input 4" and not the driver's "channel 4", since they are
    // matched against those texts on restoring.
    const std::pair<const char*, const char*> expected[] = {
        { "m_pDriverType", "Fake" },
        { "m_pOneDevice", "Quad Box" },
        { "m_pOneInputDevice", "Quad Box" },
        { "m_pChannelInputDUT", "Input 4" },
        { "m_pChannelInputGuitar", "Hi-Z INPUT" },
        { "m_pChannelOutputDUT", "Line output 3" },
        { "m_pChannelOutputMonitorL", "[OUT] Main L" },
        { "m_pChannelOutputMonitorR", "[OUT] Main R" },
    };
    ASSERT_EQ (xml->getNumAttributes(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), juce::String (expected[i].first));
        EXPECT_EQ (xml->getAttributeValue (i), juce::String (expected[i].second));
    }

    // A fresh page and a device closed meanwhile: the routing comes back
    // and is applied at once.
    p.onLeave (false);
    page.reset();
    // With the page gone and the device closed, neither can supply the old routing, so what comes
    // back has to be read from the profile.
    manager.closeAudioDevice();
    engine.calls.clear();
    auto& again = show();
    // The stored texts follow the order of the attributes above, so index 4 is the guitar input.
    EXPECT_EQ (again.getStoredTexts()[4], "Hi-Z INPUT");
    EXPECT_EQ (again.getReturnInput().getSelectedId(), 4);
    EXPECT_EQ (again.getMonitorRight().getSelectedId(), 2);
    EXPECT_TRUE (again.getNextButton().isEnabled());
    EXPECT_EQ (engine.mode, 1);
    EXPECT_EQ (engine.routing, (Routing { 0, 1, 0, 1, 2, false }));
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Quad Box");
}

TEST_F (WizConnectTest, AnIncompleteOrBrokenProfileLeavesTheRoutingToChoose)
{
    const auto file = folder.file ("livedevices_profile.xml");
    // The stale profile has another root name and is still read, so the attributes alone count.
    // The huge one is well formed but holds more than 70000 characters and is refused by its size.
    // A refused profile counts as none at all.
    const struct
    {
        const char* what;
        juce::String content;
        bool parses;
    } cases[] = {
        // A device gone since: the first one stands in; a channel gone and
        // missing attributes leave their lists unchosen.
        { "stale", "<?xml version=\"1.0\"?><other m_pDriverType=\"Fake\" m_pOneDevice=\"Gone\" "
                   "m_pChannelInputDUT=\"[IN] Mic 1\" m_pChannelInputGuitar=\"[IN] Mic 9\"/>",
          true },
        { "cut short", "<livedevices m_pDriverType=\"Fake\"", false },
        { "not xml", "m_pDriverType=Fake", false },
        { "empty", "", false },
        { "huge", "<livedevices m_pDriverType=\"Fake\" x=\"" + juce::String::repeatedString ("x", 70000) + "\"/>",
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.replaceWithText (c.content);
        // The old page is dropped so that each case is read by a new one, after the file has been
        // written.
        page.reset();
        auto& p = show();
        EXPECT_FALSE (p.getNextButton().isEnabled());
        if (c.parses)
        {
            // The stored text keeps the name from the file even though the device is gone; the
            // list beside it shows the first device there is.
            EXPECT_EQ (p.getStoredTexts()[1], "Gone");
            EXPECT_EQ (p.getStoredTexts()[2], "");
            EXPECT_EQ (p.getOutputDeviceList().getText(), "Quad Box");
            EXPECT_EQ (p.getReturnInput().getText(), "[IN] Mic 1");
            // "[IN] Mic 9" matches no channel of Quad Box, so the list has no selection and
            // doesn't show the stale name either.
            EXPECT_EQ (p.getGuitarInput().getSelectedId(), 0);
            EXPECT_EQ (p.getGuitarInput().getText(), "");
            EXPECT_EQ (p.getDeviceOutput().getSelectedId(), 0);
        }
        else
        {
            EXPECT_EQ (p.getStoredTexts()[0], "");
            EXPECT_EQ (p.getGuitarInput().getNumItems(), 0);
            EXPECT_EQ (p.getDriverList().getText(), manager.getCurrentAudioDeviceType());
        }
    }
}

TEST_F (WizConnectTest, TheOutputLevelComesFromTheSettingAndGoesBackOnLeaving)
{
    const struct
    {
        // Stored values are limited to -40 to 20 dB: 500 becomes 20 and -1e9 becomes -40. The case
        // without a setting comes first because it shows the record's own -12, which the later
        // cases overwrite.
        const char* stored;
        float shown;
    } cases[] = { { nullptr, -12.0f }, { "-20.5", -20.5f }, { "500", 20.0f }, { "-1e9", -40.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "none");
        // Leaving the page in the round before wrote the setting, so it is removed to give each
        // case its own start.
        settingFile().deleteFile();
        if (c.stored != nullptr)
            writeSharedSetting (tgWizConnect::outputLevelSetting, c.stored);
        auto& p = show();
        EXPECT_FLOAT_EQ (record.outputLevelDb, c.shown);
        EXPECT_FLOAT_EQ (engine.outputLevelDb, c.shown);
        qvtest::pump (20);
        EXPECT_FLOAT_EQ ((float) p.getOutputSlider().getValue(), c.shown);
        p.onLeave (false);
    }

    auto& p = show();
    p.getOutputSlider().setValue (-6.5, juce::sendNotificationSync);
    // Moving the slider reaches the record and the engine at once, while the setting is written on
    // leaving.
    EXPECT_FLOAT_EQ (record.outputLevelDb, -6.5f);
    EXPECT_FLOAT_EQ (engine.outputLevelDb, -6.5f);
    p.onLeave (false);
    EXPECT_DOUBLE_EQ (readSharedSettingDouble (tgWizConnect::outputLevelSetting, 0.0), -6.5);

    // A software device sends 0 dB, greys the slider and keeps the setting.
    auto& soft = show (clonerWizardData::softwareDevice);
    EXPECT_FLOAT_EQ (engine.outputLevelDb, 0.0f);
    EXPECT_FALSE (soft.getOutputSlider().isEnabled());
    EXPECT_NEAR (soft.getOutputSlider().getAlpha(), 0.25f, 0.01f);
    soft.onLeave (false);
    // The engine was sent 0 dB for the software device, but the setting must still hold the -6.5
    // for the next hardware run.
    EXPECT_DOUBLE_EQ (readSharedSettingDouble (tgWizConnect::outputLevelSetting, 0.0), -6.5);
}

TEST_F (WizConnectTest, ASoftwareDeviceNeedsItsPluginAndRoutesOnlyGuitarAndMonitors)
{
    std::vector<juce::StringArray> menus;
    int answer = 0;
    // Stands in for showing a menu: it notes the texts without the separators and returns the
    // answer as the chosen id, where 0 means dismissed. The captures are references, so the test
    // can change the answer between two menus.
    qv::setModalMenuRunner ([&] (juce::PopupMenu& menu, const juce::PopupMenu::Options&) {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text);
        menus.push_back (texts);
        return answer;
    });

    auto& p = show (clonerWizardData::softwareDevice);
    EXPECT_EQ (engine.count ("setPluginDUT"), 0);
    EXPECT_TRUE (p.getPluginList().isVisible());
    EXPECT_EQ (p.getPluginList().getText(), "Select a plugin");
    EXPECT_FALSE (p.getReturnInput().isVisible());
    EXPECT_FALSE (p.getDeviceOutput().isVisible());

    // The zeros leave the two hidden lists alone. Both monitors may share an output here, because
    // no device output competes for it. The routing is complete, and Next waits for the plug-in
    // alone.
    route ("Quad Box", 0, 2, 0, 1, 1);
    EXPECT_FALSE (p.getNextButton().isEnabled());
    EXPECT_TRUE (p.getHint().isVisible());

    engine.pluginName = "Gain Thing";
    p.showPluginMenu(); // dismissed: validates with the plug-in now there
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menus[0][0], "Remove \"Gain Thing\"");
    EXPECT_EQ (menus[0][1], "Reopen GUI");
    EXPECT_EQ (menus[0][2], "Scan system for (64 bit) VST plug-ins...");
    EXPECT_EQ (menus[0][3], "Manage scanned plug-ins...");
    EXPECT_TRUE (p.getNextButton().isEnabled());
    EXPECT_EQ (engine.mode, 1);
    // The second input is the only one opened, so the guitar arrives as 0. The return and the
    // device output don't exist and are given as -1, both monitors use output 0, and the last
    // field marks a software device.
    EXPECT_EQ (engine.routing, (Routing { 0, -1, 0, 0, -1, true }));
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels(), bits ({ 1 }));
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels(), bits ({ 0 }));

    // Removing it takes Next away.
    answer = -2;
    p.showPluginMenu();
    EXPECT_EQ (engine.pluginIdentifier, "");
    EXPECT_FALSE (p.getNextButton().isEnabled());
    qvtest::pump (20);
    EXPECT_EQ (p.getPluginList().getText(), "Select a plugin");
}

TEST_F (WizConnectTest, TheMetersAndWarningsFollowTheEngineLevels)
{
    auto& p = show();
    // Level 0 is the guitar and level 1 the return. 0.95 is about -0.4 dB and brings up the
    // warning, while 0.1 is about -20 dB and does not.
    engine.levels = { 0.95f, 0.1f, 0.0f, 0.0f };
    qvtest::pump (120);
    EXPECT_TRUE (p.getInstrumentWarning().isVisible());
    EXPECT_FALSE (p.getReturnWarning().isVisible());
    EXPECT_NEAR (p.getGuitarMeter().getLevel(), 8.656f * std::log (0.95f), 0.01f);
    EXPECT_NEAR (p.getReturnMeter().getLevel(), 8.656f * std::log (0.1f), 0.01f);
    EXPECT_EQ (p.getReturnWarning().getMessage(),
               "The return from the amp is too hot.\nPlease lower the output volume on the device.");

    // The timer stops with the page.
    p.onLeave (false);
    engine.levels = { 0.2f, 0.2f, 0.0f, 0.0f };
    qvtest::pump (80);
    // A poll after leaving would have moved the meter to about -14 dB for 0.2. It still shows the
    // last level from before.
    EXPECT_NEAR (p.getGuitarMeter().getLevel(), 8.656f * std::log (0.95f), 0.01f);
}

//==============================================================================
// The page over the built art, as the frame shows it.
class WizConnectPictureTest : public WizConnectTest
{
protected:
    void SetUp() override
    {
        // The base set-up makes no page, so the archive can be put in place afterwards and is
        // still there before the first page loads its pictures.
        WizConnectTest::SetUp();
        const auto gui = qvtest::binaryDir().getChildFile ("shared/gui");
        ASSERT_TRUE (gui.getChildFile ("TG.sa").existsAsFile()) << "build the qv_shared_data target";
        common.open (gui.getChildFile ("shared.sa").getFullPathName());
        product.open (gui.getChildFile ("TG.sa").getFullPathName());
        product.setFallback (&common, false);
        saved = guiArchive;
        guiArchive = &product;
    }
    void TearDown() override
    {
        // The base goes first because it destroys the page, which should happen while the archive
        // it drew from is still current.
        WizConnectTest::TearDown();
        guiArchive = saved;
    }

    jSimpleArchive common, product;
    jSimpleArchive* saved = nullptr;
};

TEST_F (WizConnectPictureTest, HardwareAndSoftwarePages)
{
    // The frame's dark floor under the page.
    class Floor : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF16161F)); }
    };
    Floor floor;
    floor.setSize (tgWizConnect::pageWidth, tgWizConnect::pageHeight);
    qvtest::TestWindow window (floor);
    {
        auto& p = show (clonerWizardData::hardwareDevice, clonerWizardData::stackClone);
        EXPECT_TRUE (p.getPageImage().isValid());
        EXPECT_TRUE (p.getInstrumentImage().isValid());
        floor.addAndMakeVisible (p);
        route ("Quad Box", 4, 3, 3, 1, 2);
        // Here the return, at 0.9, is the one that is too hot. The longer pump gives the page's
        // timer time to take over the levels before the picture is made.
        engine.levels = { 0.5f, 0.9f, 0.0f, 0.0f };
        qvtest::pump (150);
        EXPECT_TRUE (p.getReturnWarning().isVisible());
        EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (floor), qvtest::screenshotFile ("wizconnect_hardware")));
        p.onLeave (false);
    }
    // The hardware page is dropped, which also takes it off the floor, so the software page is
    // built from scratch.
    page.reset();
    {
        engine.pluginName = "Gain Thing";
        auto& p = show (clonerWizardData::softwareDevice);
        floor.addAndMakeVisible (p);
        // The device that refuses is used on purpose, so the picture shows the set-up error within
        // the software layout.
        route ("Busy", 0, 1, 0, 2, 3);
        engine.levels = { 0.3f, 0.0f, 0.0f, 0.0f };
        qvtest::pump (150);
        EXPECT_TRUE (p.getSetupError().isVisible());
        EXPECT_FALSE (p.getReturnWarning().isVisible());
        EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (floor), qvtest::screenshotFile ("wizconnect_software")));
        p.onLeave (false);
    }
}

//==============================================================================
// A real device manager on a private JACK server with the dummy driver.
TEST (WizConnectJack, JackPortsReadAsNumberedInputsAndOutputsAndTheRoutingOpens)
{
    ASSERT_TRUE (qvtest::ensureGui());
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    // The first variable keeps the JACK client from starting a server by itself, so the test talks
    // to this private one or to none. Where it can't be started the test is skipped, not failed.
    qvtest::PrivateJackServer server (4);
    juce::String problem;
    if (! server.start (problem))
        GTEST_SKIP() << "no private JACK server: " << problem;
    ::setenv ("JACK_DEFAULT_SERVER", server.getName().toRawUTF8(), 1);

    qvtest::TempFolder folder;
    qvtest::scopedSharedFolder shared;
    shared.set (folder.folder());
    // The plain JUCE manager with the platform's own driver types, so this test covers real port
    // names and a real opening of the device.
    juce::AudioDeviceManager manager;
    juce::XmlElement none ("DEVICESETUP");
    manager.initialise (2, 2, &none, false);
    qv::TonegraftWizardHost host;
    host.deviceManager = [&manager] { return &manager; };
    qv::setTonegraftWizardHost (host);
    qvtest::FakeCloning engine;
    clonerWizardData record;
    record.cloning = &engine;
    record.cloneType = clonerWizardData::stackClone;

    {
        tgWizConnect page (&record, 1.0f);
        // The driver and the device are set directly, without onEnter, so no profile is read and
        // no deferred switch has to be waited for.
        page.setDriverType ("JACK");
        EXPECT_TRUE (itemTexts (page.getOutputDeviceList()).contains ("system"))
            << itemTexts (page.getOutputDeviceList()).joinIntoString (", ");
        page.setDevices ("system", "system");
        // The four ports of each side appear as plain numbers, without a prefix, which shows the
        // display rule working on names from a real driver.
        EXPECT_EQ (itemTexts (page.getGuitarInput()), juce::StringArray ({ "Input 1", "Input 2", "Input 3", "Input 4" }));
        EXPECT_EQ (itemTexts (page.getDeviceOutput()),
                   juce::StringArray ({ "Output 1", "Output 2", "Output 3", "Output 4" }));

        choose (page.getReturnInput(), 2);
        choose (page.getGuitarInput(), 1);
        choose (page.getDeviceOutput(), 3);
        choose (page.getMonitorLeft(), 1);
        choose (page.getMonitorRight(), 2);
        EXPECT_TRUE (page.getNextButton().isEnabled()) << page.getSetupError().getText();
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "system");
        EXPECT_EQ (engine.mode, 1);
        page.onLeave (false);
    }
    // The page has ended with its block, so the device can be closed while the server still runs.
    // The host goes next, as its function refers to the local manager.
    manager.closeAudioDevice();
    qv::setTonegraftWizardHost ({});
    ::unsetenv ("JACK_DEFAULT_SERVER");
    ::unsetenv ("JACK_NO_START_SERVER");
}
} // namespace wizconnect_test
