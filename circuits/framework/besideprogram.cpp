#include "circuits/framework/besideprogram.h"

#include <dlfcn.h>
#include <unistd.h>

namespace qv
{
juce::File findProgramBesideUs (const juce::String& name)
{
    // The kernel's name for the program: one given relative to the folder
    // it was started from stays right after the process changes folder.
    char exe[4096] = {};
    const ssize_t n = ::readlink ("/proc/self/exe", exe, sizeof (exe) - 1);
    if (n > 0)
    {
        const auto besideProgram = juce::File (juce::String::fromUTF8 (exe, (int) n)).getSiblingFile (name);
        if (besideProgram.existsAsFile())
            return besideProgram;
    }
    Dl_info info {};
    if (::dladdr (reinterpret_cast<void*> (&findProgramBesideUs), &info) != 0 && info.dli_fname != nullptr)
    {
        const juce::String library = juce::String::fromUTF8 (info.dli_fname);
        if (juce::File::isAbsolutePath (library))
        {
            const auto besideLibrary = juce::File (library).getSiblingFile (name);
            if (besideLibrary.existsAsFile())
                return besideLibrary;
        }
    }
    return {};
}
} // namespace qv
