/*
 * Connects the standalone shell to the cloning wizard and supplies the parts an engine is built
 * from. The constructor sets the processor maker and the views, and initialise installs the
 * wizard's callbacks before the shell starts. Engines come later: the processor holds a factory
 * that calls makeEngineParts for a fresh set of parts.
 */
#include "hosts/tonegraft/tonegraftapplication.h"

#include "hosts/common/pluginscan.h"
#include "hosts/standalone/mainwindow.h"
#include "hosts/tonegraft/cloningprocessor.h"
#include "hosts/tonegraft/cloudwebview.h"
#include "tonegraft/engine/capture/captureunit.h"
#include "tonegraft/engine/clonefiles/tgclonefiles.h"
#include "tonegraft/engine/fitting/tgprofiler.h"
#include "tonegraft/wizard/tonegraftviews.h"
#include "tonegraft/wizard/clonerwizarddata.h"

tonegraftApp::tonegraftApp() : theApp (productPrefixText)
{
    makeProcessor = &tonegraftApp::createProcessor;
    qv::installTonegraftViews();
}

void tonegraftApp::initialise (const juce::String& commandLine)
{
    // The wizard's calls into the shell. Whatever else was installed (a
    // test's hooks) stays.
    auto host = qv::tonegraftWizardHost();
    host.createCloudWebView = &qv::createCloudWebView;
    host.deviceManager = [] { return getDeviceManager(); };
    host.loadDeviceSetup = [] {
        auto& flags = qv::clonerWizardFlags();
        // The exchange lets the first call through and turns later ones away, even when that first
        // load failed.
        if (flags.globalSetup.exchange (true))
            return;
        // A set-up that does not apply leaves the manager's own error, which
        // the device dialog shows when the player next opens it.
        (void) ::loadDeviceSetup();
    };
    host.refreshMainMenu = [this] {
        // The session and window are looked up when the posted call runs, since either may be gone
        // by then.
        juce::MessageManager::callAsync ([this] {
            if (auto* session = getSession())
                if (auto* window = session->getWindow())
                    window->menuItemsChanged();
        });
    };
    host.scanForPlugins = [] (const juce::String& formatName) { scanForPlugins (formatName); };
    qv::setTonegraftWizardHost (std::move (host));
    theApp::initialise (commandLine);
    // Comes after the base start-up, because the session and its window are looked up here;
    // without them the menu hook is left unset.
    if (auto* session = getSession())
        if (auto* window = session->getWindow())
            window->isDeviceMenuEnabled = [] { return qv::clonerWizardFlags().globalAudioMenu.load(); };
}

kvtTG::TGEngineParts tonegraftApp::makeEngineParts()
{
    return makeEngineParts (FitOptions {});
}

kvtTG::TGEngineParts tonegraftApp::makeEngineParts (FitOptions options)
{
    kvtTG::TGEngineParts parts;
    parts.firstUnit = std::make_unique<kvtTG::TGStimCap>();
    parts.secondUnit = std::make_unique<kvtTG::TGStimCap>();
    parts.cloneFiles = std::make_unique<kvtTG::TGCloneFiles>();
    // Default options take the stock maker. A fixed seed or a single thread needs the lambda: seed
    // 7 with multiThreaded true sets the seed and still searches on several threads.
    if (! options.fixedSeed && options.multiThreaded)
        parts.makeProfiler = &kvtTG::makeFittingProfiler;
    else
        parts.makeProfiler = [options]() -> std::unique_ptr<kvtTG::ITGProfiler> {
            // Runs after this function has returned, so options is captured by value.
            auto profiler = std::make_unique<kvtTG::TGProfiler_mkI>();
            if (options.fixedSeed)
                profiler->setSearchSeed (options.seed);
            profiler->multiThreadedSearch = options.multiThreaded;
            return profiler;
        };
    return parts;
}

std::unique_ptr<jAudioProcessor> tonegraftApp::createProcessor()
{
    return std::make_unique<jAudioProcessorCloning> ([] { return makeEngineParts(); });
}
