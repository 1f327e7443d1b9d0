#pragma once

#include <vector>

class II_circuit;
class TweakUI;
class genericlistener;
class jSimpleArchive;

namespace juce
{
class Component;
}

namespace schematic
{
// Makes every circuit's createPanel build a circuitpanel. The editor calls it
// once; calling it again changes nothing.
void initialise();

// Opens the module tweak page over parent for a copy of a module's circuit
// list; the page deletes itself when it closes.
TweakUI* openTweakPage (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                        std::vector<II_circuit*> circuits);
} // namespace schematic
