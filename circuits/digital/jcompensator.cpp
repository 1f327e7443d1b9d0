/*
 * Each sample goes through a low shelf and a low-pass, is looked up in a precomputed curve, and
 * leaves through a high-pass. The curve is rebuilt from the parameters by buildCurve, while
 * updateModel sets the three filters, so the two kinds of parameter take separate routes. The
 * sample path only reads the curve and the coefficients; the one thing it changes is the filter
 * history, kept per channel. The same curve object can also draw itself as an image for previews.
 */
#include "circuits/digital/jcompensator.h"

#include "circuits/framework/jbuffer.h"
#include "presets/imageeffects.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// jcurvetable

template <typename T>
juce::Image jcurvetable<T>::renderCurve (int width, int height, float from, float to, bool keepProportions,
                                         juce::Colour colour) const
{
    if (width <= 0 || height <= 0)
        return {};

    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    paintDisplayPanel (g, nullptr, 0, width, height);

    juce::Path path;
    bool started = false;
    for (int i = 0; i < width; ++i)
    {
        // The columns divide the range by width, not width - 1, so the last one stops a step short
        // of `to`: from -1 to 1 over 100 columns ends at 0.98.
        const float x = from + (float) i * (to - from) / (float) width;
        const float y = (float) this->evaluate ((T) x);
        // One non-finite coordinate would spoil the bounds and so the scaling of the whole path.
        // Such a column is skipped, and the line runs straight between its finite neighbours.
        if (! std::isfinite (x) || ! std::isfinite (y))
            continue;
        if (! started)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
        started = true;
    }
    // With a side of 6 pixels or less the two 3-pixel margins leave no frame to fit into, so the
    // bare panel is returned.
    if (! started || width <= 6 || height <= 6)
        return image;

    // A flat stretch has no height to scale: give it one so that the line
    // lands in the middle of the panel instead of vanishing.
    auto bounds = path.getBounds();
    // The width is zero when `from` equals `to`, or when just one column gave a finite point. The
    // negated test also catches a NaN width.
    if (! (bounds.getWidth() > 0.0f))
        bounds = bounds.withSizeKeepingCentre (1.0f, bounds.getHeight());
    if (! (bounds.getHeight() > 0.0f))
        bounds = bounds.withSizeKeepingCentre (bounds.getWidth(), 1.0f);

    const juce::Rectangle<float> frame (3.0f, 3.0f, (float) (width - 6), (float) (height - 6));
    const auto placement = keepProportions ? juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                           : juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit);
    const auto toFrame = placement.getTransformToFit (bounds, frame);
    // Image rows count downwards, so the fitted path is mirrored last. The margins are equal, so
    // the frame maps onto itself: y = 3 becomes height - 3.
    const auto yUp = juce::AffineTransform::verticalFlip ((float) height);

    g.setColour (colour.contrasting (1.0f).withAlpha (1.0f));
    // The transform moves the points before the stroke is made, so the line stays one pixel thick
    // however far the curve is stretched.
    g.strokePath (path, juce::PathStrokeType (1.0f), toFrame.followedBy (yUp));
    return image;
}

// Draws the table over its own range; dividing the limits by xDivisor gives the input scale that
// evaluate is called with. An empty size still adds an entry, holding a null image.
template <typename T>
void jcurvetable<T>::renderPreview (std::vector<kernelpreview>& previews, int width, int height)
{
    kernelpreview preview;
    const auto from = (float) (this->xMin / this->xDivisor);
    const auto to = (float) (this->xMax / this->xDivisor);
    preview.image = renderCurve (width, height, from, to, false, juce::Colour (0xFF000000u));
    previews.push_back (preview);
}

// ---------------------------------------------------------------------------
// j_compensator

namespace
{
// Point 21 is the middle one, with 21 points on either side; at a spacing of 0.1 the table reaches
// 2.1 each way from its centre.
constexpr int kCurvePoints = 43;
constexpr int kCentre = 21;
} // namespace

template <typename T>
j_compensator<T>::j_compensator (const juce::String& typeName, int suid, juce::ValueTree properties,
                                 jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
void j_compensator<T>::sampleRateChanged()
{
    // Clears the history of both channels so that nothing filtered at the old rate rings on. The
    // coefficients are not touched here.
    for (auto* f : { &lowShelf, &lowPass, &highPass })
        for (int c = 0; c < 2; ++c)
            f->x1[c] = f->x2[c] = f->y1[c] = f->y2[c] = T (0);
}

template <typename T>
bool j_compensator<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // The audio thread evaluates the curve that buildCurve empties and refills, so the rebuild
    // happens under the lock. The new value is read back through getParameterValue, not taken from
    // `value`, so it must be stored before this call.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "fRange" || name == "fMiddle" || name == "fGain" || name == "fLowerKnee")
        buildCurve();
    else
        standard_digital<T>::setParameter (name, value);
    return false;
}

template <typename T>
void j_compensator<T>::updateModel()
{
    const double fs = this->sampleRate;
    // An infinite shelf gain would make the section's gain infinite.
    const double lsDb = qv::digital::finiteOr (static_cast<double> (this->getParameterValue ("fLsDb")), 0.0);
    const double lsHz = static_cast<double> (this->getParameterValue ("fLsHz"));
    const double lpHz = static_cast<double> (this->getParameterValue ("fLpHz"));
    const double hpHz = static_cast<double> (this->getParameterValue ("fHpHz"));

    // The shelf is described field by field, and calculateCoefficients has to come last because it
    // works from these fields.
    lowShelf.sampleRate = fs;
    lowShelf.frequency = lsHz;
    lowShelf.gainDB = lsDb;
    lowShelf.q = lowShelf.q2 = 0.5;
    lowShelf.postGainDB = 0.0;
    lowShelf.type = "ls";
    lowShelf.calculateCoefficients();

    lowPass.setLowPass (fs, lpHz, 0.5);
    highPass.setHighPass (fs, hpHz, 0.5);
}

template <typename T>
void j_compensator<T>::reset()
{
    buildCurve();
}

template <typename T>
void j_compensator<T>::declareParameters()
{
    this->addParameter ("fRange", 2.0, false);
    this->addParameter ("fMiddle", 0.66, false);
    this->addParameter ("fGain", -5.0, false);
    this->addParameter ("fLowerKnee", 0.5, false);
    this->addParameter ("fLsHz", 80.0, false);
    this->addParameter ("fLsDb", 0.0, false);
    this->addParameter ("fLpHz", 15000.0, false);
    this->addParameter ("fHpHz", 10, false);
}

template <typename T>
void j_compensator<T>::buildCurve()
{
    const double m = qv::digital::finiteOr (static_cast<double> (this->getParameterValue ("fMiddle")), 0.0);
    double q = static_cast<double> (this->getParameterValue ("fGain"));
    // NaN and minus infinity become -100 and plus infinity becomes 100, so build always gets a
    // finite number.
    q = (q < -100.0 || std::isnan (q)) ? -100.0 : std::min (q, 100.0);
    // A negative (or NaN) knee would make every averaging window below
    // empty; such a knee is taken as 0, whose windows hold one point.
    double k = qv::digital::finiteOr (static_cast<double> (this->getParameterValue ("fLowerKnee")), 0.0);
    k = std::clamp (k, 0.0, 1.0e6);

    curve.reset();

    // The unit-slope clip between -1 and +1 over 43 points, 0.1 apart.
    jbuffer<T> base;
    base.allocate (kCurvePoints);
    // The order of the fills matters: the ramp is written last, over the inner ends of both flat
    // parts. It runs from -0.9 at point 12 through 0 at point 21 to 0.9 at point 30, leaving -1
    // below and +1 above.
    base.fill (T (0), 0, -1);
    base.fill (T (1), kCentre, kCurvePoints);
    base.fill (T (-1), 0, 19);
    for (int i = 12; i <= 30; ++i)
        base[i] = static_cast<T> ((i - kCentre) * 0.1);

    // Round the lower knee: the lower half blends from the base into a moving
    // average of half-width d points, fully averaged below the middle point
    // 10 and not at all at the centre.
    T rounded[kCurvePoints];
    // With the default knee of 0.5, d is 3.5. Point 10 then averages points 7 to 13, five at -1
    // and one each at -0.9 and -0.8, which gives about -0.957 in place of -1.
    const double d = k * 0.7 * 10.0;
    for (int i = 0; i <= kCentre; ++i)
    {
        // Windows that reach past an end are cut there, and the sum is divided by the points
        // really used: for d = 3.5, point 0 averages just points 0 to 3.
        const double loD = std::max (0.0, std::trunc (i - d + 1.0));
        const double hiD = std::min (static_cast<double> (kCurvePoints), std::trunc (i + d + 1.0));
        const int lo = static_cast<int> (loD);
        const int hi = static_cast<int> (hiD);
        T g;
        if (lo < hi)
        {
            T sum = 0;
            for (int j = lo; j < hi; ++j)
                sum += base[j];
            g = sum / static_cast<T> (hi - lo);
        }
        else
            g = base[std::min (lo, kCurvePoints - 1)];
        // The share of the average is 1 up to point 10, 20/21 at point 11, and falls evenly to 0
        // at point 21, so the rounded half meets the untouched upper half without a jump.
        const double h = std::min ((42.0 - 2.0 * i) / 21.0, 1.0);
        rounded[i] = static_cast<T> (static_cast<double> (base[i]) * (1.0 - h) + static_cast<double> (g) * h);
    }
    for (int i = kCentre + 1; i < kCurvePoints; ++i)
        rounded[i] = base[i];

    // The centre lands at 2m - 1, so 0.5 means no shift. The default 0.66 puts it at 0.32, and an
    // input of 0 then reads about -0.32 from the curve.
    for (int i = 0; i < kCurvePoints; ++i)
        curve.addPoint ((m - (1.0 - m)) + (i - kCentre) * 0.1, static_cast<double> (rounded[i]), false);

    // Extend both ends along their end slopes, scale the input by fGain (or,
    // for 0, by the curve's own slope at 0) and fit with Akima segments; a
    // curve flat at 0 falls back to the line y = -x.
    curve.build (qv::lutExtendLinear | qv::lutAkima | qv::lutNormaliseSlope, static_cast<float> (q));
}

template <typename T>
T j_compensator<T>::processChannel (T x, int c) noexcept
{
    // The first-order sections run on the designed targets (the coefficient
    // ramp of genfilter is not used here).
    auto section = [c] (genfilter<T>& f, T in) noexcept {
        // The pole term is added, so `pole` carries its own sign. The flushed result is both
        // returned and stored, which keeps the feedback equal to the output.
        T y = f.gain * in + f.zero * f.x1[c] + f.pole * f.y1[c];
        y = genfilter<T>::flushTiny (y);
        f.x1[c] = in;
        f.y1[c] = y;
        return y;
    };
    const T u = section (lowShelf, x);
    const T w = section (lowPass, u);
    const T v = curve.evaluate (w);
    return section (highPass, v);
}

template <typename T>
void j_compensator<T>::processMono()
{
    // Mono runs on the history of channel 0 alone and copies the result to both outputs.
    const T y = processChannel (static_cast<T> (this->inputs[0].value[0]), 0);
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void j_compensator<T>::processStereo()
{
    this->outputs[0].value[0] = static_cast<float> (processChannel (static_cast<T> (this->inputs[0].value[0]), 0));
    this->outputs[0].value[1] = static_cast<float> (processChannel (static_cast<T> (this->inputs[0].value[1]), 1));
}

// The header declares these as extern templates, so other units rely on the code generated here.
template class jcurvetable<float>;
template class jcurvetable<double>;
template class j_compensator<float>;
template class j_compensator<double>;
