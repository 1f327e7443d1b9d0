#include "tonegraft/wizard/clonerwizardbehaviour.h"

#include "circuits/framework/showalert.h"
#include "engine/cloninginterface.h"

clonerWizardDefaultBehaviour::clonerWizardDefaultBehaviour (clonerWizardData* record) : data (record) {}

void clonerWizardDefaultBehaviour::onStart()
{
    auto& flags = qv::clonerWizardFlags();
    flags.runStarted = false;
    // The wizard's pages choose the devices until the run ends.
    flags.globalAudioMenu = false;
    qv::wizardRefreshMainMenu();

    if (data == nullptr)
        return;
    // Idle also clears the processor's level meters.
    if (data->cloning != nullptr)
        data->cloning->setMode (4);
    data->resetForRun();
}

void clonerWizardDefaultBehaviour::onFinish()
{
    auto& flags = qv::clonerWizardFlags();
    flags.runStarted = false;

    auto* cloning = data != nullptr ? data->cloning : nullptr;
    if (cloning != nullptr)
    {
        cloning->setMode (4);
        cloning->destroyEngine();
        cloning->setPluginDUT ({});
    }

    // The Routing page cleared the flag when it applied a setup of its own;
    // the player would otherwise keep the wizard's routing.
    if (! flags.globalSetup)
    {
        showAlert (resetMessage);
        qv::wizardLoadDeviceSetup();
    }

    if (cloning != nullptr)
        cloning->setMode (0);

    flags.globalAudioMenu = true;
    qv::wizardRefreshMainMenu();
}
