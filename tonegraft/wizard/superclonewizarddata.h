#pragma once

#include "clones/clonelibrary.h"
#include "tonegraft/wizard/wizardframe.h"

#include <juce_gui_basics/juce_gui_basics.h>

class jcEngine;
class jSimpleArchive;

// Everything one super-clone run chooses on its way through the wizard: the
// super clone to be written and its member clones. One record for the
// process: the factory, the behaviour and every page hold it by pointer.
// Message thread only, except that the save thread reads the member list
// while the Save page (which changes nothing) is shown.
struct superCloneWizardData
{
    jSimpleArchive* archive = nullptr;
    juce::Component* parent = nullptr;
    jcEngine* engine = nullptr;

    // The super clone to be written. Its composited path stays empty: the
    // writer chooses a new file in the clones folder.
    kvtTG::cloneCacheContents templateClone;
    // Keeps the morph's volume steady across the members. Not part of the
    // library record, whose cache has no place for it.
    bool levelVolume = false;
    // The members' library paths, in morph order.
    juce::StringArray members;

    // An empty clone record and no members; the three pointers stay.
    void resetForRun();

    static superCloneWizardData& get();
};

// Mutes the player's output for the run (the Assemble page unmutes it while
// it is shown) and restores it at the end.
class SuperCloneWizardDefaultBehaviour : public genWizardDefaultBehaviour
{
public:
    static constexpr int normalRouting = 0;
    static constexpr int mutedRouting = 2;

    explicit SuperCloneWizardDefaultBehaviour (superCloneWizardData& record) : data (&record) {}

    void onStart() override;
    void onFinish() override;

private:
    superCloneWizardData* data;
};
