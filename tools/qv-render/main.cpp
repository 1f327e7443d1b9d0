/*
 * Passes the arguments after the program name to runRender and returns its exit code.
 */
#include "tools/qv-render/render.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return qv::runRender (args, std::cout, std::cerr);
}
