/*
 * Holds the state one cloning run shares between its pages, and passes the wizard's calls on to
 * the functions the program shell installed.
 */
#include "tonegraft/wizard/clonerwizarddata.h"

void clonerWizardData::resetForRun()
{
    // These repeat the initialisers in the struct, so a changed default has to be changed in both
    // places.
    deviceKind = hardwareDevice;
    cloneType = noCloneType;
    instrument = noInstrument;
    matchValues = { 50.0f, 50.0f, 50.0f, 50.0f };
    refineValues = { 50.0f, 50.0f, 50.0f, 0.0f, 0.0f, 0.0f, 0.0f, 50.0f };
    cloneFilePath = {};
    skin = {};
}

clonerWizardData& clonerWizardData::get()
{
    static clonerWizardData record;
    return record;
}

namespace qv
{
ClonerWizardFlags& clonerWizardFlags()
{
    static ClonerWizardFlags flags;
    return flags;
}

namespace
{
TonegraftWizardHost& hostSlot()
{
    static TonegraftWizardHost host;
    return host;
}
} // namespace

void setTonegraftWizardHost (TonegraftWizardHost host)
{
    JUCE_ASSERT_MESSAGE_THREAD
    hostSlot() = std::move (host);
}

const TonegraftWizardHost& tonegraftWizardHost() { return hostSlot(); }

juce::AudioDeviceManager* wizardDeviceManager()
{
    const auto& h = hostSlot();
    // Calling an empty std::function throws, so this and the forwards below test it first; without
    // a host the answer is null.
    return h.deviceManager ? h.deviceManager() : nullptr;
}

void wizardLoadDeviceSetup()
{
    if (const auto& h = hostSlot(); h.loadDeviceSetup)
        h.loadDeviceSetup();
}

void wizardRefreshMainMenu()
{
    if (const auto& h = hostSlot(); h.refreshMainMenu)
        h.refreshMainMenu();
}

void wizardScanForPlugins (const juce::String& formatName)
{
    if (const auto& h = hostSlot(); h.scanForPlugins)
        h.scanForPlugins (formatName);
}
} // namespace qv
