#include "hosts/vst3/vst3processor.h"
#include "gui/editor/editorviews.h"
#include "presets/browser/browserinstall.h"
#include "presets/browser/mixerio.h"
#include "presets/sharedfolder.h"
#include "presets/store/presetmanager.h"

#include <new>

// The factory JUCE's plug-in wrappers call for every new instance. A failed
// allocation answers null, which the wrapper reports to its host.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    try
    {
        // Every instance's editor is ours, not JUCE's parameter list.
        qv::installEditorViews();
        // Every instance of the process shares one store of banks over the
        // shared data folder, installed before the first engine is made.
        initSharedFolder();
        qv::setProcessPresetStore (&jPresetManager::getInstance());
        qv::installPresetBrowser();
        qv::installMixers();
        return new jVst3AudioProcessor();
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
