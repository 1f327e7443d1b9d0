/*
 * Runs a signal through one impulse response and then through a proximity stage of two first-order
 * filters. Parameter changes arrive in setParameter, which either reloads the response through
 * updateModel or, for the microphone distance and the effect switch, only recomputes figures in
 * updateProximity. Both work under the audio lock on the convolver, designs and gains that the
 * process methods read for each sample. updateModel has to settle the off-axis flag before it
 * calls updateProximity, because the distance depends on it.
 */
#include "circuits/convolution/convolutioncircuit.h"

#include "circuits/framework/moduleservices.h"

#include "circuits/convolution/compositeconvolution.h"
#include "presets/sharedfolder.h"

#include <algorithm>
#include <cmath>

template <typename T>
convolution_circuit<T>::convolution_circuit (const juce::String& typeName,
                                             int suid,
                                             juce::ValueTree properties,
                                             jSimpleArchive* archive,
                                             jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
    lowPassFilter.setNone (false);
    shelfFilter.setNone (false);
}

template <typename T>
void convolution_circuit<T>::declareParameters()
{
    this->addParameter ("cFileName", "impulses/Vantry Collection [z]/7410 4x12/mdx421 (a).ogg", false);
    this->addParameter ("thresholdDB", -48.0, false);
    this->addParameter ("mike_inches", 2.0, false);
    this->addParameter ("mike_offaxis", 0, false);
    this->addParameter ("USE_PROXIMITY_EFFECT", 0, false);
    this->addParameter ("iItemStep", 0, false);
}

// Apart from iItemStep and the meta notices, the value passed in is not used here: the update
// methods read the stored parameters back, so the new value must be stored before they run.
template <typename T>
bool convolution_circuit<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name == "iItemStep")
    {
        // The folder is listed before the locks are taken.
        const juce::String stepped = findSteppedFile (qv::convolution::integerParameter (value));
        if (stepped.isNotEmpty())
        {
            // updateModel reads cFileName back from the store, so the new path has to go in first.
            this->addParameter ("cFileName", stepped, true);
            updateModel();
        }
    }
    else if (name == "mike_inches" || name == "USE_PROXIMITY_EFFECT")
    {
        updateProximity (true);
    }
    else if (name.contains ("<meta>"))
    {
        // Notices between circuits are not parameters; they pass on.
        standard_digital<T>::setParameter (name, value);
    }
    else
    {
        updateModel();
    }
    return false;
}

template <typename T>
void convolution_circuit<T>::updateModel()
{
    const jScopedBusyCount busy (qv::convolution::editingEngineOf (this->module));
    // updateProximity takes the same audio lock again while this one is held, so the lock must
    // allow re-entry by its own thread.
    const qv::ScopedOptionalLock lock (this->audioLock);

    const juce::String name = this->getStoredValue ("cFileName").toString();
    const juce::File file = qv::convolution::resolveImpulseResponseName (name);
    const juce::String path = file != juce::File() ? file.getFullPathName() : qv::convolution::displayPathFor (name);
    offAxis = path.contains ("off axis") || path.contains ("offaxis");

    // Responses up to twice the head run wholly as head; longer ones get a
    // tail in blocks of the head's length (the 1024 only matters without a
    // head).
    convolver.setHeadRequest (headLength);
    qv::convolution::loadImpulseResponse (convolver, name, this->sampleRate, true, 1024, false);

    updateProximity (false);
}

template <typename T>
void convolution_circuit<T>::updateProximity (bool fade)
{
    // Only designs and figures change: the lock is held for a moment, and the
    // audio plays on.
    const qv::ScopedOptionalLock lock (this->audioLock);

    const double fs = this->sampleRate;
    shelfFilter.setLowShelf (fs, shelfFrequency, shelfGainDb, 0.5);
    const juce::var stored = this->getStoredValue ("mike_inches");
    double inches = stored.isVoid() ? 0.0 : static_cast<double> (stored);
    // std::clamp would hand a NaN straight back, since every ordering comparison with it is false,
    // so it is caught first. A missing value becomes 0 and is raised to 0.28 inches, which keeps
    // the division below away from zero.
    if (std::isnan (inches))
        inches = minimumInches;
    inches = std::clamp (inches, minimumInches, maximumInches);
    double distance = inches * 2.54;
    lowPassFilter.setLowPass (fs, lowPassFrequency, 0.5);
    if (offAxis)
        distance *= offAxisDistanceFactor;
    // At 2 inches the distance is 5.08 cm, the boost 86.4 / 5.08 = 17.01 and the gain 1 / (1 +
    // 17.01 / 32) = 0.653. Off axis the distance counts as 7.11 cm, giving 12.15 and 0.725.
    const double boost = boostCentimetres / distance;
    effectBoost = T (boost);
    effectGain = T (1.0 / (1.0 + boost / 32.0));

    const bool on = qv::convolution::integerParameter (this->getParameterValue ("USE_PROXIMITY_EFFECT")) != 0;
    proximityBoost = on ? effectBoost : T (0);
    proximityGain = on ? effectGain : T (1);
    const T target = on ? T (1) : T (0);
    if (! fade)
    {
        effectShare = target;
        effectStep = T (0);
    }
    else if (effectShare != target)
    {
        // A full switch takes 1000 steps of 0.001; turning back at a share of 0.4 takes 400.
        effectStep = (on ? T (1) : T (-1)) / T (fadeSamples);
    }
}

template <typename T>
juce::String convolution_circuit<T>::findSteppedFile (int step)
{
    const juce::File file = qv::convolution::resolveImpulseResponseName (this->getStoredValue ("cFileName").toString());
    if (file == juce::File())
        return {};

    const auto list = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.*");
    const juce::String fileName = file.getFileName();
    int position = -1;
    for (int i = 0; i < list.size(); ++i)
    {
        if (list.getReference (i).getFileName() == fileName)
        {
            position = i;
            break;
        }
    }
    if (position < 0)
        return {};

    // Adding in 64 bits keeps a huge step from overflowing. With ten files, position 8 and step 5
    // give 13, which is held to 9.
    const juce::int64 index = juce::jlimit<juce::int64> (0, list.size() - 1, juce::int64 (position) + step);
    return list.getReference (int (index)).getRelativePathFrom (juce::File (sharedFolderPath));
}

template <typename T>
void convolution_circuit<T>::reset()
{
    convolver.reset();
    if (effectStep != T (0))
    {
        // The sign of the step tells where the fade was heading, so it lands there at once.
        effectShare = effectStep > T (0) ? T (1) : T (0);
        effectStep = T (0);
    }
}

template <typename T>
void convolution_circuit<T>::sampleRateChanged()
{
    convolver.reset();
    for (auto* f : { &lowPassFilter, &shelfFilter })
        for (int ch = 0; ch < 2; ++ch)
            f->x1[ch] = f->x2[ch] = f->y1[ch] = f->y2[ch] = T (0);
}

template <typename T>
void convolution_circuit<T>::processMono()
{
    if (effectStep != T (0))
        advanceProximityFade();
    const float y = proximity (convolver.processSample (this->inputs[0].value[0], 0), 0);
    this->outputs[0].value[0] = y;
    this->outputs[0].value[1] = y;
}

template <typename T>
void convolution_circuit<T>::processStereo()
{
    // The fade advances once per frame, not per channel, so left and right mix with the same share
    // and the fade keeps its length.
    if (effectStep != T (0))
        advanceProximityFade();
    const float* in = this->inputs[0].value;
    this->outputs[0].value[0] = proximity (convolver.processSample (in[0], 0), 0);
    this->outputs[0].value[1] = proximity (convolver.processSample (in[1], 1), 1);
}

// The member bodies are visible only here, so another sample type needs its own instantiation
// line.
template class convolution_circuit<float>;
template class convolution_circuit<double>;
