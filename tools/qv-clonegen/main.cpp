// qv-clonegen --clones XML --out FOLDER: writes every clone the description
// lists into FOLDER (created when missing). Exit code 0 when all were made,
// 1 when the description is wrong or a file cannot be written, 2 for a bad
// command line.
#include "clonegen.h"

#include <iostream>

int main (int argc, char** argv)
{
    juce::String xml, out;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if ((a == "--clones" || a == "--out") && i + 1 < argc)
            (a == "--clones" ? xml : out) = juce::String (argv[++i]);
        else
        {
            std::cerr << "usage: qv-clonegen --clones XML --out FOLDER\n";
            return 2;
        }
    }
    if (xml.isEmpty() || out.isEmpty())
    {
        std::cerr << "usage: qv-clonegen --clones XML --out FOLDER\n";
        return 2;
    }
    juce::String problem;
    const int made = qvclonegen::makeClones (juce::File::getCurrentWorkingDirectory().getChildFile (xml),
                                             juce::File::getCurrentWorkingDirectory().getChildFile (out), problem);
    if (made < 0)
    {
        std::cerr << "qv-clonegen: " << problem << "\n";
        return 1;
    }
    std::cout << "qv-clonegen: " << made << " clones written\n";
    return 0;
}
