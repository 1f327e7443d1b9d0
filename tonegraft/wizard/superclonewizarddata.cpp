/*
 * Keeps the one record that the wizard's pages share, clears it for a new run, and switches the
 * engine's output routing when a run starts and ends, if there is an engine.
 */
#include "tonegraft/wizard/superclonewizarddata.h"

#include "engine/engine.h"

void superCloneWizardData::resetForRun()
{
    templateClone = kvtTG::cloneCacheContents();
    levelVolume = false;
    members.clear();
}

superCloneWizardData& superCloneWizardData::get()
{
    static superCloneWizardData record;
    return record;
}

void SuperCloneWizardDefaultBehaviour::onStart()
{
    if (data->engine != nullptr)
        data->engine->setStreamingRouting (mutedRouting);
}

void SuperCloneWizardDefaultBehaviour::onFinish()
{
    if (data->engine != nullptr)
        data->engine->setStreamingRouting (normalRouting);
}
