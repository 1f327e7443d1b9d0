#pragma once

#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizardframe.h"

// What the cloning wizard does when a run starts and ends: the engine's
// mode, the plug-in under test, the program's global device setup and the
// main menu's device entry. Message thread only.
class clonerWizardDefaultBehaviour : public genWizardDefaultBehaviour
{
public:
    static constexpr const char* resetMessage = "The audio interface will now be reset to the global configuration.";

    explicit clonerWizardDefaultBehaviour (clonerWizardData* record);

    // Idles the engine, greys the global device entry and clears the record.
    void onStart() override;
    // Frees the engine and the plug-in under test, puts back the global
    // device setup if a page replaced it, and turns cloning off.
    void onFinish() override;

private:
    clonerWizardData* data = nullptr;
};
