#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points the account layer at a folder of the test's own (XDG_DATA_HOME) for
// the fixture's life.
namespace kestrunetest
{
class TemporaryAccountHome
{
public:
    TemporaryAccountHome()
    {
        if (const char* old = std::getenv ("XDG_DATA_HOME"))
            previous = old;
        ::setenv ("XDG_DATA_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryAccountHome()
    {
        if (previous.isEmpty())
            ::unsetenv ("XDG_DATA_HOME");
        else
            ::setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
    }
    juce::File root() const { return folder.getFile(); }

private:
    juce::TemporaryFile folder { "qv-account" };
    juce::String previous;
};
} // namespace kestrunetest
