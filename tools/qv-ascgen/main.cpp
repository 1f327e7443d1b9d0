// qv-ascgen --symbols FOLDER --pictures FOLDER --out FOLDER: writes the
// drawing of every netlist circuit type and the picture of every symbol source
// into the output folder (created when missing). The symbols folder holds the
// drawn symbols' SVGs (data/gui/circuits), the pictures folder the sources of
// the picture symbols (tools/qv-ascgen/pictures). Exit code 0 when all were
// made, 1 when a symbol, a file or an element could not be handled, 2 for a
// bad command line.
//
// The committed drawings are made again, from the source folder, with
//   build/release/tools/qv-ascgen/qv-ascgen --symbols data/gui/circuits
//       --pictures tools/qv-ascgen/pictures --out data/gui/circuits
#include "ascgen.h"

#include <iostream>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String symbols, pictures, out;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a(argv[i]);
        if ((a == "--symbols" || a == "--pictures" || a == "--out") && i + 1 < argc)
            (a == "--symbols" ? symbols : a == "--pictures" ? pictures : out) = juce::String(argv[++i]);
        else
            symbols.clear(), i = argc;
    }
    if (symbols.isEmpty() || pictures.isEmpty() || out.isEmpty())
    {
        std::cerr << "usage: qv-ascgen --symbols FOLDER --pictures FOLDER --out FOLDER\n";
        return 2;
    }
    const auto here = juce::File::getCurrentWorkingDirectory();
    juce::String problem;
    const int made = qvascgen::makeDrawings(here.getChildFile(symbols), here.getChildFile(pictures),
                                            here.getChildFile(out), problem);
    if (made < 0)
    {
        std::cerr << "qv-ascgen: " << problem << "\n";
        return 1;
    }
    std::cout << "qv-ascgen: " << made << " drawings written\n";
    return 0;
}
