#include "schematic/schematicinit.h"

#include "circuits/framework/panelfactory.h"
#include "schematic/circuitpanel.h"
#include "schematic/tweakui.h"

namespace schematic
{
namespace
{
circuitpanel* makePanel (const qv::PanelRequest& r)
{
    return new circuitpanel (r.circuitName, r.circuit, r.host, r.workArea, r.openListener, r.section,
                             r.designatorCounters, r.liveView, r.symbolCache);
}
} // namespace

void initialise()
{
    qv::setCircuitPanelFactory (&makePanel);
}

TweakUI* openTweakPage (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                        std::vector<II_circuit*> circuits)
{
    initialise();
    // The dialog owns itself: its close posts its deletion.
    return new TweakUI (parent, listener, archive, std::move (circuits));
}
} // namespace schematic
