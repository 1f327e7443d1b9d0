#pragma once

#include "tools/qv-irgen/irdesign.h"

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <vector>

// The generator's parameter files (data/irgen/), one XML file per item:
//
//   cabs/<cabinet name>.xml
//     <cabinet sort="01" description="..." length="4096" postfilters="">
//       <impedance re="6.4" le="0.009" exponent="0.7" fs="95" qms="5" qes="0.7"/>
//       <response> sections </response>       the speaker in its box
//       <offaxis> sections </offaxis>          added to the off-axis recordings
//       <recording number="0" pos="50, 50" distance="0" lowpass="1" breakup="1">
//         sections                             added to this position only
//       </recording> ...
//       <horn> <impedance ... c="4.7"/> <response> sections </response> </horn>
//       <port> <response> sections </response> </port>
//     </cabinet>
//   mikes/<microphone name>.xml
//     <microphone type="directional" sort="01" description="..." length="2048">
//       <response> sections </response>
//     </microphone>
//   impulses/<path>.xml, written as impulses/<path>.ogg
//     <impulse cabinet="..." recording="0" microphone="..." length="4096"/>
//
// Sections, each a factor of the magnitude curve (frequencies in Hz, gains in
// dB, delay in ms):
//   <highpass f q/> <lowpass f q/> <peak f q db [breakup="1"]/>
//   <lowshelf f db/> <highshelf f db/> <rearwave delay gain fade/>
// A recording's "lowpass" scales every low-pass corner and "breakup" the gain
// of every peak marked breakup="1"; "pos" and "distance" go to meta.xml as they
// stand. Unknown elements or attributes and malformed numbers are errors.
namespace irgen
{
struct ParameterError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Recording
{
    int number = 0;
    juce::String pos;
    juce::String distanceText; // as written, for meta.xml
    double inches = 0.0;       // the recording distance the circuit derives
    Bend bend;
    Sections extra;
};

struct Cabinet
{
    juce::String name, sort, description, postfilters;
    int length = 4096;
    Impedance impedance;
    Sections response, offaxis;
    std::vector<Recording> recordings;
    bool hasHorn = false, hasPort = false;
    HornBranch hornImpedance;
    Sections horn, port;
};

struct Microphone
{
    juce::String name, sort, description, type;
    int length = 2048;
    Sections response;
};

struct Impulse
{
    juce::String path; // below impulses/, '/'-separated, without extension
    juce::String cabinet, microphone;
    int recording = 0;
    int length = 4096;
};

struct Parameters
{
    std::vector<Cabinet> cabinets;
    std::vector<Microphone> microphones;
    std::vector<Impulse> impulses;

    const Cabinet* findCabinet (const juce::String& name) const;
    const Microphone* findMicrophone (const juce::String& name) const;
};

// Reads and checks every parameter file below the folder, in name order.
// Throws ParameterError naming the file and the fault.
Parameters readParameters (const juce::File& folder);
} // namespace irgen
