#pragma once

#include "circuits/effects/ratedivider.h"
#include "circuits/framework/polefilter.h"
#include "circuits/framework/standarddigital.h"

#include <array>
#include <utility>

// The exciter: the input taken down to about 22 kHz by a rate divider, run
// through a first-order all-pass with its pole at z = 0.9025 and brought
// back to the host rate through the divider's 11 kHz low-pass. Magnitudes
// stay; the phase turns from 180 degrees at DC (a constant comes out
// inverted) to 0 at the top of the divided band, passing 90 degrees near
// 359 Hz at a divided rate of 22050 Hz. The output carries no dry part.
//
// Pins: input 0 "In", output 0 "Out".
// Parameter: "fAmount" (1). It is read into the shaping points at every
// prepare, which the all-pass design does not consult: any value gives the
// same sound.
template <typename T>
class exciter_circuit : public standard_digital<T>
{
public:
    using filter_type = polefilter<T, 1024>;
    using point = std::pair<double, double>; // (Hz, value)

    exciter_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                     jSimpleArchive* archive, jcModuleServices* module);
    ~exciter_circuit() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<exciter_circuit> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // Adds a pole at radius r and angle f * pi and its mirrored zero at
    // radius 1 / r to the filter's design lists (a complex pole with its
    // conjugate in front, a real one at the end) and scales the overall
    // gain by r (r squared for a complex pair). r is held to 0.0001 at
    // least; a root beyond 1e15 is left out, the gain scaled all the same.
    static void addRootPair (filter_type& filter, double& overallGain, double f, double r);

    const ratedivider<T>& getDivider() const noexcept { return divider; }
    const filter_type& getFilter() const noexcept { return filter; }
    double getDividedRate() const noexcept { return dividedRate; }
    const std::array<point, 7>& getShapePoints() const noexcept { return shapePoints; }

private:
    ratedivider<T> divider;
    filter_type filter;
    double dividedRate = 0.0;
    std::array<point, 7> shapePoints {};
};

extern template class exciter_circuit<float>;
extern template class exciter_circuit<double>;
