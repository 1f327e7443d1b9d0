#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class II_circuit;
class SchematicWorkarea;
class circuitpanel;
class genericlistener;

namespace qv
{
class SymbolDrawableCache;

// The schematic library sits above the circuits, so a circuit cannot build
// its own panel: the schematic library installs this factory once (its init
// function, which the editor calls) and every circuit's createPanel builds
// its panel through it. Without one, createPanel answers null.
struct PanelRequest
{
    juce::String circuitName;
    II_circuit* circuit = nullptr;
    juce::Component* host = nullptr;
    SchematicWorkarea* workArea = nullptr;
    genericlistener* openListener = nullptr;
    int section = -1;
    int* designatorCounters = nullptr;
    bool liveView = false;
    SymbolDrawableCache* symbolCache = nullptr;
};

using PanelFactory = circuitpanel* (*) (const PanelRequest& request);

// Message thread; the factory is a plain function so that installing it
// twice (several editors in one process) changes nothing.
void setCircuitPanelFactory (PanelFactory factory) noexcept;
PanelFactory getCircuitPanelFactory() noexcept;
} // namespace qv
