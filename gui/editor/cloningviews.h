#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class jEngineGUI;

namespace qv
{
// The cloning program's views, which live in libraries above the editor: the
// program installs their makers when it starts, and the editor asks for each
// the first time it needs it. A maker builds its view over the editor in the
// area given and returns it (hidden); the editor adds it as a child when it
// has no parent yet and owns it from then on. While a maker is empty the
// editor goes without that view.
struct CloningViewMakers
{
    using Maker = std::function<juce::Component* (jEngineGUI& editor, juce::Rectangle<int> area)>;

    // Made when the editor first lays out its views; started by command
    // 2023 when shown.
    Maker clonerWizard;
    Maker superCloneWizard;
    Maker cloudPage;
    // The library page, made the first time BROWSER is chosen.
    Maker cloneManager;
    // Opens the library page on a category (1 the clones, 0 the presets).
    std::function<void (juce::Component& page, int category)> setCloneManagerCategory;
    // Brings the library page's lists up to date (a run has written a clone).
    std::function<void (juce::Component& page)> refreshCloneManager;
    // Whether a cloning run is under way, which leaving the cloner view
    // would throw away.
    std::function<bool()> cloningRunStarted;
};

// Message thread; read by every editor made afterwards.
void setCloningViewMakers (CloningViewMakers makers);
const CloningViewMakers& getCloningViewMakers();

// The question the editor asks before it leaves a cloning run.
constexpr const char* leaveClonerQuestion =
    "You are about to leave the Rezudo page.\n\n You will lose all progress on your current Amp Clone.\n\nContinue?";
} // namespace qv
