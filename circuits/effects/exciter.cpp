/*
 * Builds a one-section all-pass from a pole and its mirrored zero and runs it at a divided sample
 * rate. reset() does all the preparation: it sets up the divider, designs the filter for the rate
 * that comes back, and starts it on cleared histories. Per host sample the divider takes the input
 * in, the filter runs only when a divided sample is complete, and the output is read from the
 * divider every time.
 */
#include "circuits/effects/exciter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double kTargetRate = 22000.0;
constexpr double kAllPassRadius = 0.9025;
constexpr double kRootLimit = 1e15;
// Imaginary parts up to this size count as rounding. With f = 1 the angle is pi, whose sine comes
// out near 1e-16 instead of 0, and the root is still stored as a single real one.
constexpr double kComplexLimit = 0.00001;
} // namespace

template <typename T>
exciter_circuit<T>::exciter_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                                     jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
exciter_circuit<T>::~exciter_circuit() = default;

template <typename T>
void exciter_circuit<T>::declareParameters()
{
    this->addParameter ("fAmount", 1.0, false);
}

template <typename T>
void exciter_circuit<T>::addRootPair (filter_type& target, double& overallGain, double f, double r)
{
    // The floor keeps 1 / radius finite: at 0.0001 the zero lies at radius 10000, far inside
    // kRootLimit.
    const double radius = std::max (r, 0.0001);
    const double angle = f * 3.141592653589793;
    auto add = [] (qv::rootlist& list, std::complex<double> root) {
        if (std::abs (root.real()) > kRootLimit || std::abs (root.imag()) > kRootLimit)
            return;
        if (std::abs (root.imag()) > kComplexLimit)
            list.insert (list.begin(), { root, std::conj (root) });
        else
            list.push_back ({ root.real(), 0.0 });
    };
    const auto pole = std::polar (radius, angle);
    add (target.designRoots.pairedPoles, pole);
    add (target.designRoots.pairedZeros, std::polar (1.0 / radius, angle));
    // The factor undoes the level the mirrored zero adds. For r = 0.9025 the zero is at about
    // 1.108; at DC (1 - 1.108) / (1 - 0.9025) is about -1.108, and times 0.9025 that gives -1.
    overallGain *= std::abs (pole.imag()) > kComplexLimit ? radius * radius : radius;
}

template <typename T>
void exciter_circuit<T>::reset()
{
    dividedRate = divider.setup (this->sampleRate, kTargetRate);
    const double amount = static_cast<double> (this->getParameterValue ("fAmount"));

    filter.clear();
    shapePoints = { { { 15000.0, 0.0 },
                      { 2000.0, 0.0 },
                      { 1000.0, 2.0 * amount },
                      { 500.0, 25.0 * amount },
                      { 250.0, 50.0 * amount },
                      { 125.0, 75.0 * amount },
                      { 0.0, 100.0 * amount } } };

    // The shaping points would place further roots along the band; as
    // designed they add none, and the one all-pass section is the response.
    filter.resetDesign();
    double overallGain = 1.0;
    // The roots go in after resetDesign() and before designSections(), and the divided rate is set
    // before the design too. f = 0 puts pole and zero on the real axis, which makes the section
    // first order.
    addRootPair (filter, overallGain, 0.0, kAllPassRadius);
    filter.sampleRate = dividedRate;
    filter.designSections (0);
    filter.designed.gain = static_cast<T> (overallGain);
    // Length 0: the new coefficients sound at once, on cleared histories.
    filter.startTransition (0);
}

template <typename T>
void exciter_circuit<T>::sampleRateChanged()
{
    // The division ratio and the coefficients are not worked out here; that happens in reset().
    divider.reset();
    filter.clearHistories();
}

template <typename T>
bool exciter_circuit<T>::setParameter (const juce::String&, const juce::var&)
{
    // The lock spans the whole reset because the process methods use the same divider and filter.
    // Any parameter change therefore restarts the filter from cleared histories.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    reset();
    return false;
}

template <typename T>
void exciter_circuit<T>::processMono()
{
    // d has no value until accumulateMono() returns true, so it may be read only inside the
    // branch.
    T d;
    if (divider.accumulateMono (static_cast<T> (this->inputs[0].value[0]), d))
        divider.interpolateMono (filter.processSample (d, 0));
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (divider.outputMono());
}

template <typename T>
void exciter_circuit<T>::processStereo()
{
    T dL, dR;
    if (divider.accumulateStereo (static_cast<T> (this->inputs[0].value[0]),
                                  static_cast<T> (this->inputs[0].value[1]), dL, dR))
    {
        // Both channels share one set of coefficients; the second argument selects the history.
        const T yL = filter.processSample (dL, 0);
        const T yR = filter.processSample (dR, 1);
        divider.interpolateStereo (yL, yR);
    }
    T wetL, wetR;
    divider.outputStereo (wetL, wetR);
    this->outputs[0].value[0] = static_cast<float> (wetL);
    this->outputs[0].value[1] = static_cast<float> (wetR);
}

template class exciter_circuit<float>;
template class exciter_circuit<double>;
