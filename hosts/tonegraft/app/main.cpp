// The cloning program's entry: JUCE creates tonegraftApp, calls its
// initialise, runs the message loop, calls shutdown and deletes the object.
// The cloud page's web view starts this same program again as its browser
// process, which runs before anything of the application is made.
#include "hosts/tonegraft/cloudwebview.h"
#include "hosts/tonegraft/tonegraftapplication.h"

JUCE_CREATE_APPLICATION_DEFINE (tonegraftApp)

extern "C" int main (int argc, char* argv[])
{
    if (const int browserExit = qv::runCloudWebViewProcess (argc, argv); browserExit >= 0)
        return browserExit;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
