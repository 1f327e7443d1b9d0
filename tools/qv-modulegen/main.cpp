/*
 * Reads the arguments as UTF-8 and returns runModuleGen's result as exit code.
 */
#include "tools/qv-modulegen/modulegen.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return qv::runModuleGen (args, std::cout, std::cerr);
}
