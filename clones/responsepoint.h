#pragma once

namespace kvtTG {

// One point of a magnitude response. The FIR design reads only `frequency`
// and `normalisedGain`; the rest is bookkeeping kept with the point.
template <typename T>
struct ResponsePoint {
    T frequency = 0;         // Hz
    T gainDb = 0;            // dB
    T gain = 0;              // linear, 10^(gainDb / 20)
    T normalisedGainDb = 0;  // 20 log10(normalisedGain)
    T normalisedGain = 0;    // gain over the largest |gain| of its list
    T extra = 0;             // read by nothing; clone files carry a word here

    bool operator==(const ResponsePoint& o) const {
        return frequency == o.frequency && gainDb == o.gainDb && gain == o.gain &&
               normalisedGainDb == o.normalisedGainDb && normalisedGain == o.normalisedGain &&
               extra == o.extra;
    }
    bool operator!=(const ResponsePoint& o) const { return !(*this == o); }
};

}  // namespace kvtTG
