#pragma once

// The British Crunch chain in the harness: the amplifier that the digital
// models' benchmarks are measured beside.

#include "bench/modulebench.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicedriver.h"
#include "tests/support/ampchainnetworks.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <memory>

namespace modulebench
{
// Alerts are silenced while it lives.
struct British
{
    std::unique_ptr<qv::NetrunModule> module;
    qv::AlertSink previousSink;
    bool ok = false;

    British()
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink ([] (const juce::String&) {});
        const auto xml = juce::parseXML (juce::String (qvtest::kBritish));
        module = std::make_unique<qv::NetrunModule> ("british");
        module->loadCircuitNetwork (*xml, qvtest::chainStatesOf (qvtest::kBritish));
        ok = module->getNotices().empty();
        module->prepare (kRate, kBlock);
    }
    ~British()
    {
        module.reset();
        qv::setAlertSink (previousSink);
    }
};
} // namespace modulebench
