#include "hosts/tonegraft/tonegraftapplication.h"

#include "hosts/tonegraft/cloningprocessor.h"

tonegraftApp::tonegraftApp() : theApp (productPrefixText)
{
    makeProcessor = &tonegraftApp::createProcessor;
}

std::unique_ptr<jAudioProcessor> tonegraftApp::createProcessor()
{
    // Engines come with the parts factory once the capture unit, the
    // profiler and the clone files are in; until then no run can start.
    return std::make_unique<jAudioProcessorCloning>();
}
