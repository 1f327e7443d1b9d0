/*
 * Fills a table of factory callbacks and hands it to the editor, which can then build the cloning
 * views without knowing their classes. The callbacks capture nothing: whatever they need arrives
 * as arguments when the editor calls them, so installing the table needs no open editor. Two
 * further callbacks act on an existing library page, and one reports on the cloning run.
 */
#include "tonegraft/wizard/tonegraftviews.h"

#include "clones/clonelibrary.h"
#include "engine/engine.h"
#include "gui/editor/cloningviews.h"
#include "gui/editor/enginegui.h"
#include "tonegraft/wizard/clonemanagerpage.h"
#include "tonegraft/wizard/clonerwizard.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/cloudpage.h"

void qv::installTonegraftViews()
{
    CloningViewMakers makers;
    makers.clonerWizard = [] (jEngineGUI& editor, juce::Rectangle<int> area) -> juce::Component* {
        return createClonerWizard (&editor, editor.getEngine().getCloningInterface(), &editor.getArchive(), area.getX(),
                                   area.getY(), area.getWidth(), area.getHeight());
    };
    makers.superCloneWizard = [] (jEngineGUI& editor, juce::Rectangle<int> area) -> juce::Component* {
        return createSuperCloneWizard (&editor, &editor.getArchive(), &editor.getEngine(), area.getX(), area.getY(),
                                       area.getWidth(), area.getHeight());
    };
    makers.cloudPage = [] (jEngineGUI&, juce::Rectangle<int> area) -> juce::Component* {
        auto* page = new CloudBrowsePage (area.getWidth(), area.getHeight());
        page->setBounds (area);
        return page;
    };
    makers.cloneManager = [] (jEngineGUI& editor, juce::Rectangle<int> area) -> juce::Component* {
        auto* page = new TonegraftPresetManager (&editor, &editor.getEngine(), &editor.getArchive());
        page->setBounds (area);
        return page;
    };
    makers.setCloneManagerCategory = [] (juce::Component& page, int category) {
        // The editor holds the page as a plain component, so its type is checked here; a component
        // of another type is left alone.
        if (auto* manager = dynamic_cast<TonegraftPresetManager*> (&page))
            manager->setCategory (category);
    };
    makers.refreshCloneManager = [] (juce::Component& page) {
        if (auto* manager = dynamic_cast<TonegraftPresetManager*> (&page))
            if (auto* clones = manager->getClonesBrowser())
            {
                // The clone just written may share the folder's last stamp.
                kvtTG::getCloneLibrary().invalidateCloneCache (false);
                // Must follow the invalidation above, or the list could be rebuilt from cached
                // entries.
                clones->refreshClones();
            }
    };
    // The flag is read at each call, not once at installation.
    makers.cloningRunStarted = [] { return clonerWizardFlags().runStarted.load(); };
    setCloningViewMakers (std::move (makers));
}
