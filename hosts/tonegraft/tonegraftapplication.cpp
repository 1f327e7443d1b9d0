#include "hosts/tonegraft/tonegraftapplication.h"

#include "hosts/tonegraft/cloningprocessor.h"

tonegraftApp::tonegraftApp() : theApp (productPrefixText)
{
    // The cloning path is there from the start; engines come with the parts
    // factory once the capture unit, the profiler and the clone files are in.
    makeProcessor = [] { return std::unique_ptr<jAudioProcessor> (new jAudioProcessorCloning()); };
}
