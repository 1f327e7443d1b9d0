/*
 * Convolves the input with an impulse response mixed from three layers (0 the cabinet recording, 1
 * the horn, 2 the port), then shapes it with a compensation shelf, a distance-dependent low boost
 * and up to two postfilters. loadContents() has buildContents() prepare all of this in a Contents
 * object without holding the audio lock, then swaps it in under that lock unless a later load got
 * there first. Level and distance parameters act in place, while most others start a new load.
 * getKernel() picks the per-sample routine from the state of the mixer and the first postfilter,
 * so refreshKernel() has to follow a change of either. During a fade the routines also run copies
 * of the previous filters and blend the two results.
 */
#include "circuits/convolution/cabmicconvolution.h"

#include "circuits/framework/boundedxml.h"
#include "circuits/framework/moduleservices.h"

#include "circuits/convolution/audiofileloading.h"
#include "presets/simplearchive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Levels and the proximity model.
constexpr double kNepersToDb = 8.656;
// Level of the port layer when its amount is zero or below, where a logarithm has no value.
constexpr double kPortFloorDb = -192.0;
constexpr double kCmPerInch = 2.54;
constexpr double kBoostCm = 162.0;        // k = 162 / distance in cm
constexpr double kBoostScale = 64.0;      // gain = 1 / (1 + k / 64)
// At this distance k is 162 / 1000000, so the boost practically vanishes while the formulas stay
// the same.
constexpr double kOmniDistanceCm = 1000000.0;
// The first factor stretches the distance set by mike_inches, the second the distance at which the
// recording was made.
constexpr double kOffAxisFactor = 1.4;
constexpr double kOffAxisRecordingFactor = 1.41;
// Dividing this by inches gives the same k as dividing kBoostCm by centimetres.
constexpr double kCompensationPerInch = 63.77952755905511; // 162 / 2.54
// Equals kCompensationPerInch / 1000000, the shelf term for the omni distance.
constexpr double kOmniCompensation = 6.377952755905512e-05;
constexpr double kDefaultInches = 2.0;
// Added once per sample, so a fade lasts about 1000 samples, roughly 21 ms at 48 kHz.
constexpr float kFadeStep = 0.001f;
// A meta.xml is a few kilobytes; anything far larger is no meta.xml.
constexpr juce::int64 kLongestMetaBytes = 1 << 20;

// Zero, negative and NaN amplitudes give the lowest finite float instead of minus infinity, so
// callers can narrow the result to float.
double amplitudeToDb (double x)
{
    return x > 0.0 ? kNepersToDb * std::log (x) : static_cast<double> (std::numeric_limits<float>::lowest());
}

// Trims both kinds of slash at both ends, so callers can join the parts with a single "/":
// "/cabs/" becomes "cabs".
juce::String trimSlashes (const juce::String& text)
{
    return text.trimCharactersAtStart ("\\/").trimCharactersAtEnd ("\\/");
}

// Only regular files (and folders laid out as archives) are opened: a
// device or pipe named like a cabinet would block the loader.
bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;
    // stat() follows links, so a link to a regular file passes while a link to a device does not.
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// A cabinet or microphone: a folder laid out like an archive, else the path
// with ".sa" appended, else the path itself as an archive file.
std::unique_ptr<jSimpleArchive> openContentArchive (const juce::File& file)
{
    if (file == juce::File())
        return {};
    if (file.isDirectory())
    {
        auto folder = std::make_unique<jSimpleArchiveDirectory>();
        folder->open (file.getFullPathName());
        if (folder->isValid())
            return folder;
        // A folder that is no valid archive ends the search; the ".sa" file beside it is not
        // tried.
        return {};
    }
    // For "X" this tries "X.sa" and then "X". The second candidate also serves paths that already
    // carry the extension, as those from stepContentName() do.
    for (const auto& candidate : { juce::File (file.getFullPathName() + ".sa"), file })
    {
        if (! isRegularFile (candidate))
            continue;
        auto archive = std::make_unique<jSimpleArchive>();
        archive->open (candidate.getFullPathName());
        if (archive->isValid())
            return archive;
    }
    return {};
}

bool entryExists (const jSimpleArchive& archive, const juce::String& name)
{
    if (! archive.exists (name))
        return false;
    // In a folder archive an entry is a real file system object, so the name alone is not enough:
    // it must also be a regular file, looked up without regard to case.
    if (archive.isDirectory())
        return isRegularFile (qv::resolveChildIgnoringCase (juce::File (archive.getPath()), name));
    return true;
}

// Answers null for an absent entry, which callers treat as nothing to read.
std::unique_ptr<juce::InputStream> openEntry (const jSimpleArchive& archive, const juce::String& name)
{
    if (! entryExists (archive, name))
        return {};
    return archive.createInputStream (name);
}

// The length is checked before reading, so an oversized entry is never pulled into memory. Callers
// take null as a cabinet or microphone without metadata.
std::unique_ptr<juce::XmlElement> readMeta (const jSimpleArchive& archive)
{
    auto stream = openEntry (archive, "meta.xml");
    if (stream == nullptr || stream->getTotalLength() > kLongestMetaBytes)
        return {};
    return qv::parseBoundedXml (stream->readEntireStreamAsString());
}

// Removes the listed words with their trailing blank anywhere in the path and in any case, folder
// parts included.
juce::String withoutMakers (juce::String path)
{
    for (const char* maker : { "Neumann ", "Royer ", "Shure " })
        path = path.replace (maker, "", true);
    return path;
}

// Names that older presets used for cabinets and microphones now shipped
// under other names.
juce::String rewriteCabinetPath (const juce::String& path)
{
    // Character 0xe4 is a small a with diaeresis; it becomes a plain "a" before the names are
    // compared.
    auto p = withoutMakers (path.replace (juce::String::charToString (juce::juce_wchar (0xe4)), "a"));
    for (const char* old : { "80'S 7410", "Early 7410" })
        p = p.replace (old, "7410 Prototype", true);
    return p;
}

// Like rewriteCabinetPath(), tried only after the path as given could not be opened, so a file
// that still bears the old name wins.
juce::String rewriteMicrophonePath (const juce::String& path)
{
    return withoutMakers (path).replace ("(Lowcut M)", "(M)", true).replace ("No Mike", "No Mic", true);
}

// The recording distance (inches) for a microphone at r from the speaker's
// centre, on a scale where the speaker spans 0 .. 100.
double distanceForRadius (double r)
{
    // Pairs of radius and distance, in ascending radius, joined by straight lines. A radius of
    // 27.5 lies halfway between 13 and 42, so t = 0.5 and the distance is 3.2 + 0.5 * (0.8 - 3.2)
    // = 2.0.
    static constexpr double points[][2] = { { 0.0, 3.2 }, { 13.0, 3.2 }, { 42.0, 0.8 }, { 43.0, 0.25 }, { 70.0, 15.0 } };
    // Written as a negation so that NaN also lands on the first point.
    if (! (r > points[0][0]))
        return points[0][1];
    for (size_t i = 1; i < std::size (points); ++i)
    {
        if (r <= points[i][0])
        {
            const double t = (r - points[i - 1][0]) / (points[i][0] - points[i - 1][0]);
            return points[i - 1][1] + t * (points[i][1] - points[i - 1][1]);
        }
    }
    // Radii beyond the last point keep its 15 inches; a corner of the 0 .. 100 square, at about
    // 70.7, ends up here.
    return points[std::size (points) - 1][1];
}

// The filters' first-order sections run on the ramp's current values: a new
// design lands at once.
template <typename T>
void land (genfilter<T>& filter)
{
    filter.startCoefficientRamp (0.0);
}

// Takes the new design and keeps the signal histories of the filter in use.
template <typename T>
void adoptDesign (genfilter<T>& live, const genfilter<T>& design)
{
    // The assignment below copies the design's histories too, so those of both channels are put
    // aside first and restored afterwards. Otherwise the running signal would jump at the swap.
    T x1[2], x2[2], y1[2], y2[2];
    for (int c = 0; c < 2; ++c)
    {
        x1[c] = live.x1[c];
        x2[c] = live.x2[c];
        y1[c] = live.y1[c];
        y2[c] = live.y2[c];
    }
    live = design;
    for (int c = 0; c < 2; ++c)
    {
        live.x1[c] = x1[c];
        live.x2[c] = x2[c];
        live.y1[c] = y1[c];
        live.y2[c] = y2[c];
    }
    land (live);
}

// Clears the signal memory of both channels and leaves the coefficients alone.
template <typename T>
void clearHistories (genfilter<T>& filter)
{
    for (int c = 0; c < 2; ++c)
        filter.x1[c] = filter.x2[c] = filter.y1[c] = filter.y2[c] = T (0);
}

template <typename T>
void setNoFilter (genfilter<T>& filter)
{
    filter.setNone();
    land (filter);
}

// Wraps a member routine in a plain function taking void*, as a SampleEntry holds it. The pointer
// must have been made from a Circuit*, because the cast back from void* cannot adjust for a base
// class.
template <class Circuit, void (Circuit::*Routine)() noexcept>
void runRoutine (void* object)
{
    (static_cast<Circuit*> (object)->*Routine)();
}
} // namespace

// What one contents load builds off the audio path, handed over in one swap.
template <typename T>
struct convolution_circuit_ext<T>::Contents
{
    // Taken when the load begins; the commit compares it with committedSerial to drop a load that
    // was overtaken.
    std::uint64_t serial = 0;
    double rate = 0.0;
    bool fade = false;
    juce::String root;
    juce::String cabinetName, microphoneName;
    irlayerset layers;
    // The layers summed at their levels. Size zero means there is nothing to convolve with, which
    // differs from a response full of zeros.
    jbuffer<float> mixed;
    bool archivesOpen = false;
    // " omni", " onaxis" or " offaxis", or empty before a type is known. The leading blank
    // matters, since the text is appended to the recording number to form entry names such as "0
    // onaxis.wav".
    juce::String microphoneType;
    bool hornAvailable = false, portAvailable = false, hornEnabled = false;
    juce::String impedance;
    // Tells whether the cabinet's meta.xml was read; if not, the postfilters in use stay in place
    // at the commit.
    bool cabinetMeta = false;
    genfilter<T> compensation;
    genfilter<T> postfilters[2];
    // In inches; zero or below means unknown, and updateProximity() then adds nothing.
    double recordingDistance = -1.0;
    // One line per problem, joined into a single message after the commit.
    juce::StringArray problems;
};

template <typename T>
convolution_circuit_ext<T>::convolution_circuit_ext (const juce::String& typeName, int suid, juce::ValueTree properties,
                                                     jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
    // The mixer shares the circuit's audio lock, so its own changes and those made here exclude
    // the same audio processing.
    mixer.setProcessingLock (this->audioLock);
    for (auto* filter : { &proximity, &compensation, &postfilters[0], &postfilters[1] })
        setNoFilter (*filter);
}

template <typename T>
convolution_circuit_ext<T>::~convolution_circuit_ext() = default;

// The numeric defaults are repeated as fallbacks in the parameterNumber() calls, for example -10
// for the horn and kDefaultInches for the distance; change them together. iCabStep and iMikeStep
// act as commands that setParameter() turns into a new name.
template <typename T>
void convolution_circuit_ext<T>::declareParameters()
{
    this->addParameter ("threshold_ms", 15.0, false);
    this->addParameter ("cab_name", "7410 2x12 Combo", false);
    this->addParameter ("mike_name", "R121", false);
    this->addParameter ("cab_recording", 0, false);
    this->addParameter ("mike_gain_db", 0.0, false);
    this->addParameter ("mike_inches", 2.0, false);
    this->addParameter ("mike_offaxis", 0, false);
    this->addParameter ("cContentsRoot", "composite ir", false);
    this->addParameter ("iCabStep", 0, false);
    this->addParameter ("iMikeStep", 0, false);
    this->addParameter ("iDoEnableHorn", 1, false);
    this->addParameter ("fHornGainDb", -10.0, false);
    this->addParameter ("fPortAmount", 0.0, false);
}

template <typename T>
juce::String convolution_circuit_ext<T>::parameterText (const char* name)
{
    const auto v = this->getParameterValue (name);
    return v.isVoid() ? juce::String() : v.toString();
}

// A void or non-finite value gives the fallback, so NaN and infinity never reach the level and
// filter calculations from here.
template <typename T>
double convolution_circuit_ext<T>::parameterNumber (const char* name, double fallback)
{
    const auto v = this->getParameterValue (name);
    if (v.isVoid())
        return fallback;
    const double x = static_cast<double> (v);
    return std::isfinite (x) ? x : fallback;
}

// The four status names are answered from atomics that the last committed load set, not from
// stored parameters, so they can be read without the audio lock.
template <typename T>
juce::var convolution_circuit_ext<T>::getStoredValue (const juce::String& path)
{
    if (path == "HAS_DIRECTIONAL_MIKE")
        return directionalMicrophone.load();
    if (path == "iHornIsAvailable")
        return hornAvailable.load();
    if (path == "iPortIsAvailable")
        return portAvailable.load();
    // hornAvailable is stored before hornEnabled during a commit; asking for both keeps a read
    // between the two stores from reporting an enabled horn in a cabinet without one.
    if (path == "iHornIsEnabled")
        return hornAvailable.load() && hornEnabled.load();
    const auto stored = standard_digital<T>::getStoredValue (path);
    // The older name is only translated in the answer; the stored value stays as it is.
    if (path == "mike_name" && stored.toString() == "No Mike")
        return "No Mic";
    return stored;
}

// Parameters ------------------------------------------------------------------------------

template <typename T>
bool convolution_circuit_ext<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // Metadata names go straight to the base class. Without this they would reach the last branch
    // and start a needless load.
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);

    if (name == "iCabStep" || name == "iMikeStep")
    {
        const bool cabinet = name == "iCabStep";
        const auto next = stepContentName (cabinet ? "cab_name" : "mike_name", cabinet ? "/cabs" : "/mikes",
                                           static_cast<int> (value));
        // An empty name means the folder or the current entry was not found, so the contents in
        // use stay.
        if (next.isEmpty())
            return false;
        this->addParameter (cabinet ? "cab_name" : "mike_name", next, true);
        // Recording numbers belong to a cabinet, so a new cabinet starts again at its recording 0.
        if (cabinet)
            this->addParameter ("cab_recording", 0, true);
        loadContents (true);
    }
    else if (name == "mike_inches")
    {
        // Moves the proximity stage without a load. The layers were built with the distance of
        // their load and take the new one at the next load.
        updateProximity();
    }
    else if (name == "mike_gain_db")
    {
        // Automation writes it continuously: the level moves in place, with
        // the signal history kept, rather than fading in anew each time.
        mixer.setLayerGainDb (0, static_cast<float> (static_cast<double> (value)));
    }
    else if (name == "fHornGainDb")
    {
        mixer.setLayerGainDb (1, static_cast<float> (static_cast<double> (value)));
    }
    else if (name == "fPortAmount")
    {
        const double amount = static_cast<double> (value);
        // This amount is a linear gain, not decibels. Negative and non-finite values mute the
        // port.
        mixer.setLayerLevelGain (2, std::isfinite (amount) ? static_cast<float> (std::max (0.0, amount)) : 0.0f);
    }
    else if (name == "threshold_ms")
    {
        const double ms = static_cast<double> (value);
        if (! std::isfinite (ms))
            return false;
        {
            // The new length, the rebuilt response and the kernel choice belong together, so one
            // lock covers all three.
            const qv::ScopedOptionalLock lock (this->audioLock);
            mixer.setMaximumLength (static_cast<float> (std::clamp (ms, 0.0, static_cast<double> (longestLengthMs))));
            mixer.rebuild (true);
            // The rebuild can change whether the mixer has anything loaded, and getKernel()
            // depends on that.
            refreshKernel();
        }
    }
    else if (name == "cab_name")
    {
        this->addParameter ("cab_recording", 0, true);
        loadContents (true);
    }
    else
    {
        // Reached by the microphone name, the recording number, the off-axis and horn switches and
        // the contents root, all of which are read in buildContents().
        loadContents (true);
    }
    return false;
}

// Loads without a fade: the new contents sound at full level at once.
template <typename T>
void convolution_circuit_ext<T>::updateModel()
{
    loadContents (false);
}

// Besides clearing the mixer this ends a running fade, leaving the new contents at full level and
// the outgoing copies unused.
template <typename T>
void convolution_circuit_ext<T>::reset()
{
    const qv::ScopedOptionalLock lock (this->audioLock);
    mixer.reset();
    fadeGain = 1;
    fadeStep = 0;
}

// Clears signal memory only, since it was gathered at the old rate. The filter designs take the
// new rate when loadContents() or updateProximity() next runs.
template <typename T>
void convolution_circuit_ext<T>::sampleRateChanged()
{
    const qv::ScopedOptionalLock lock (this->audioLock);
    mixer.reset();
    for (auto* filter : { &proximity, &compensation, &postfilters[0], &postfilters[1] })
        clearHistories (*filter);
}

// A fadeGain below 1 is the sign by which the per-sample routines know that a fade is running, so
// without a fade it must be exactly 1.
template <typename T>
void convolution_circuit_ext<T>::setFade (bool fade) noexcept
{
    fadeGain = fade ? T (0) : T (1);
    fadeStep = fade ? T (kFadeStep) : T (0);
}

// Derives the low boost from the total distance of the microphone. loadContents() calls this while
// already holding the audio lock, so that lock has to be re-entrant.
template <typename T>
void convolution_circuit_ext<T>::updateProximity()
{
    // The microphone type and the recording distance change with each load's
    // swap, under the same lock.
    const qv::ScopedOptionalLock lock (this->audioLock);
    double d = parameterNumber ("mike_inches", kDefaultInches) * kCmPerInch;
    // An omni microphone has no proximity effect to speak of.
    if (! microphoneType.contains ("onaxis"))
        d = microphoneType.contains ("offaxis") ? d * kOffAxisFactor : kOmniDistanceCm;
    // The distance of the recording comes on top of the chosen one; both are in centimetres from
    // here on.
    if (recordingDistance > 0.0)
        d += recordingDistance * kCmPerInch;
    // The floor keeps k finite, at most 1620, when mike_inches is zero or negative.
    d = std::max (d, 0.1);

    proximity.setLowPass (static_cast<float> (this->sampleRate), 12.5, 0.5);
    land (proximity);
    // On axis at 2 inches with a recording distance of 3.2 inches, d = 5.08 + 8.128 = 13.208 cm,
    // so k is about 12.27 and the gain 1 / (1 + 12.27 / 64), about 0.84. The gain makes room for
    // the lows that the boost adds.
    const double k = kBoostCm / d;
    boost = static_cast<T> (k);
    proximityGain = static_cast<T> (1.0 / (1.0 + k / kBoostScale));
}

// Has the module fetch the process functions again. Call it after a change of mixer.isLoaded() or
// of the first postfilter's type, or the old routine keeps running.
template <typename T>
void convolution_circuit_ext<T>::refreshKernel()
{
    if (this->module != nullptr)
        this->module->refreshCircuitProcessFunctions (this);
}

template <typename T>
juce::String convolution_circuit_ext<T>::getLastProblem()
{
    const std::lock_guard<std::mutex> guard (reportLock);
    return lastProblem;
}

// Contents ----------------------------------------------------------------------------------

template <typename T>
void convolution_circuit_ext<T>::loadContents (bool fade)
{
    // Without a usable sample rate no filter can be designed, so nothing is loaded and the current
    // contents stay.
    const double rate = this->sampleRate;
    if (! std::isfinite (rate) || rate <= 0.0)
        return;

    Contents next;
    // Numbered before waiting for buildLock, so that the order of the requests counts and not the
    // order in which they finish.
    next.serial = ++loadSerial;
    next.rate = rate;
    next.fade = fade;
    {
        // Guards the cached archives and loadedMicrophoneType, which loads share. The audio lock
        // is not held here, so sound goes on while files are read and decoded.
        const std::lock_guard<std::mutex> guard (buildLock);
        buildContents (next);
    }

    // Levels written while the layers were being built apply to them too.
    next.layers[0].levelGain = layerGainFromDb (static_cast<float> (parameterNumber ("mike_gain_db", 0.0)));
    if (next.hornEnabled)
        next.layers[1].levelGain = layerGainFromDb (static_cast<float> (parameterNumber ("fHornGainDb", -10.0)));
    if (next.portAvailable)
    {
        const double amount = parameterNumber ("fPortAmount", 0.0);
        next.layers[2].levelGain = layerGainFromDb (static_cast<float> (amount > 0.0 ? amplitudeToDb (amount) : kPortFloorDb));
    }
    // Must come after the levels are set, as the sum is made with them.
    next.layers.mix (next.mixed);

    // A mix that has samples but a peak of zero mutes the output, while an empty mix lets the
    // input pass; the two get different messages.
    const bool silent = next.mixed.getSize() > 0 && next.mixed.getPeak() == 0.0f;
    const bool unconvolved = next.mixed.getSize() == 0;

    bool committed = false;
    {
        const qv::ScopedOptionalLock lock (this->audioLock);
        // If load 5 has already been committed when load 4 gets here, load 4 is dropped, so the
        // latest request wins.
        if (next.serial >= committedSerial)
        {
            committed = true;
            committedSerial = next.serial;
            contentsRoot = next.root;
            microphoneType = next.microphoneType;
            directionalMicrophone = microphoneType.contains ("onaxis") || microphoneType.contains ("offaxis");
            hornAvailable = next.hornAvailable;
            portAvailable = next.portAvailable;
            hornEnabled = next.hornEnabled;
            impedanceText = next.impedance;
            recordingDistance = next.recordingDistance;
            // The copies have to be taken before adoptDesign() and mixer.commit() below overwrite
            // the filters and the response they belong to.
            if (fade)
            {
                // What plays now goes on beside the new contents while the
                // output moves over to them.
                outgoingPassThrough = ! mixer.isLoaded();
                outgoingPostfiltered = postfilters[0].type != "none";
                outgoingProximity = proximity;
                outgoingCompensation = compensation;
                for (int i = 0; i < 2; ++i)
                    outgoingPostfilters[i] = postfilters[i];
                outgoingBoost = boost;
                outgoingProximityGain = proximityGain;
            }
            // Only the design is exchanged; the filter goes on from its present signal history.
            adoptDesign (compensation, next.compensation);
            if (next.cabinetMeta)
                for (int i = 0; i < 2; ++i)
                    adoptDesign (postfilters[i], next.postfilters[i]);
            mixer.commit (std::move (next.layers), std::move (next.mixed), true, fade);
            // Uses microphoneType and recordingDistance, so it has to follow their assignment
            // above.
            updateProximity();
            setFade (fade);
            // Comes after both the mixer and the postfilters have changed, since getKernel() looks
            // at both.
            refreshKernel();

            // Published on change only, but once in any case, so the first load announces even an
            // empty text.
            if (! impedancePublished || publishedImpedance != impedanceText)
            {
                if (this->module != nullptr)
                    this->module->setModuleMeta ("SpeakerImpedanceGen2", impedanceText);
                impedancePublished = true;
                publishedImpedance = impedanceText;
            }
        }
    }
    // An overtaken load stays silent; its problems concern contents that never sounded.
    if (! committed)
        return;

    // One message per load, and none again while the same problem persists.
    juce::String text;
    if (next.problems.size() > 0 || silent || unconvolved)
    {
        auto lines = next.problems;
        if (silent)
            lines.add ("The cabinet module plays silence until another cabinet or recording is chosen.");
        else if (unconvolved)
            lines.add (lines.isEmpty() ? "The cabinet \"" + next.cabinetName
                                             + "\" gave no impulse response: the signal passes unconvolved."
                                       : "The signal passes unconvolved.");
        text = lines.joinIntoString ("\n");
    }
    const std::lock_guard<std::mutex> guard (reportLock);
    // The running number gives each report a name of its own.
    if (text.isNotEmpty() && text != lastProblem)
        this->reportProblem ("contents " + juce::String (++reportNumber), text);
    // A load without problems stores an empty text here, so the same problem is reported again if
    // it returns later.
    lastProblem = text;
}

// Fills the Contents from the two archives without touching what is playing; it does update the
// archive cache and loadedMicrophoneType, so buildLock must be held. Problems are collected and do
// not stop the build, except when an archive cannot be opened.
template <typename T>
bool convolution_circuit_ext<T>::buildContents (Contents& c)
{
    c.layers.sampleRate = static_cast<float> (c.rate);
    c.layers.maximumLengthMs = contentsLengthMs;
    c.layers.clearAll();
    // Starts from the type of the previous load, which stands when the microphone's meta.xml is
    // absent or names another type.
    c.microphoneType = loadedMicrophoneType;
    setNoFilter (c.compensation);
    for (auto& filter : c.postfilters)
        setNoFilter (filter);

    c.root = trimSlashes (parameterText ("cContentsRoot"));
    c.cabinetName = parameterText ("cab_name").trimCharactersAtStart ("\\/");
    c.microphoneName = parameterText ("mike_name").trimCharactersAtStart ("\\/");
    const juce::String prefix = c.root.isEmpty() ? juce::String() : c.root + "/";

    auto open = [&c] (const juce::String& kind, const juce::String& folder, const juce::String& name,
                      juce::String (*rewrite) (const juce::String&), std::unique_ptr<jSimpleArchive>& archive,
                      juce::String& openPath) -> const jSimpleArchive* {
        const juce::String relative = folder + name;
        const auto file = name.isEmpty() ? juce::File() : qv::resolveSharedDataPath (relative);
        if (file == juce::File())
        {
            c.problems.add ("The " + kind + " name \"" + name
                            + "\" does not name anything inside the shared data folder.");
            return nullptr;
        }
        // The same path as last time reuses the open archive, so changing only a recording or a
        // switch does not open it again.
        if (archive != nullptr && openPath == file.getFullPathName())
            return archive.get();
        archive.reset();
        // The requested path is remembered even if a renamed file is opened below, so the next
        // load with the old name still finds the cache. After a failure the archive is null and
        // the next load tries again.
        openPath = file.getFullPathName();
        archive = openContentArchive (file);
        if (archive == nullptr)
        {
            const auto renamed = qv::resolveSharedDataPath (rewrite (relative));
            if (renamed != juce::File() && renamed != file)
                archive = openContentArchive (renamed);
        }
        if (archive == nullptr)
            c.problems.add ("The " + kind + " \"" + name + "\" was not found in \"" + folder.dropLastCharacters (1)
                            + "\" of the shared data folder.");
        return archive.get();
    };
    const auto* cab = open ("cabinet", prefix + "cabs/", c.cabinetName, &rewriteCabinetPath, cabinetArchive, cabinetPath);
    // Opened even if the cabinet failed, so one message can name both problems.
    const auto* mic = open ("microphone", prefix + "mikes/", c.microphoneName, &rewriteMicrophonePath, microphoneArchive,
                            microphonePath);
    c.archivesOpen = cab != nullptr && mic != nullptr;
    // The layers are still cleared at this point, so the mix comes out empty and the signal passes
    // unconvolved.
    if (! c.archivesOpen)
        return false;

    if (const auto meta = readMeta (*mic))
    {
        const auto type = meta->getStringAttribute ("type");
        if (type == "omni")
            c.microphoneType = " omni";
        else if (type == "directional")
            c.microphoneType = static_cast<int> (parameterNumber ("mike_offaxis", 0.0)) != 0 ? " offaxis" : " onaxis";
    }
    loadedMicrophoneType = c.microphoneType;

    c.hornAvailable = entryExists (*cab, "horn.opus");
    c.hornEnabled = c.hornAvailable && static_cast<int> (parameterNumber ("iDoEnableHorn", 1.0)) == 1;
    c.portAvailable = entryExists (*cab, "port.opus");

    const int n = static_cast<int> (parameterNumber ("cab_recording", 0.0));
    const float inches = static_cast<float> (parameterNumber ("mike_inches", kDefaultInches));
    const bool haveMike = entryExists (*mic, "mike.wav");
    if (! haveMike)
        c.problems.add ("The microphone \"" + c.microphoneName
                        + "\" holds no mike.wav: the cabinet plays without the microphone.");

    // Up to three layers read the same mike.wav; the flag keeps its problem from being listed
    // three times.
    bool microphoneReported = false;
    auto loadLayer = [&] (const juce::String& entry, int index, double dB) {
        irlayerproblems problems;
        // A layer gets its own microphone stream because reading uses a stream up. An empty entry
        // name passes a null cabinet stream.
        c.layers.loadLayer (entry.isEmpty() ? nullptr : openEntry (*cab, entry),
                            haveMike ? openEntry (*mic, "mike.wav") : nullptr, index, inches,
                            static_cast<float> (dB), &problems);
        if (problems.cabinetUnreadable)
            c.problems.add ("The recording \"" + entry + "\" of the cabinet \"" + c.cabinetName
                            + "\" could not be read.");
        if (problems.microphoneUnreadable && ! microphoneReported)
        {
            microphoneReported = true;
            c.problems.add ("The impulse response of the microphone \"" + c.microphoneName
                            + "\" could not be read: the cabinet plays without the microphone.");
        }
    };

    juce::String recording;
    // Recordings made for the microphone type come before general ones: for number 0 on axis, "0
    // onaxis.wav", ".ogg" and ".opus" are tried, then "0.wav", "0.ogg" and "0.opus". The first hit
    // stays.
    for (const auto& suffix : { c.microphoneType, juce::String() })
    {
        for (const char* extension : { ".wav", ".ogg", ".opus" })
        {
            const auto candidate = juce::String (n) + suffix + extension;
            if (recording.isEmpty() && entryExists (*cab, candidate))
                recording = candidate;
        }
    }
    if (recording.isEmpty())
        c.problems.add ("The cabinet \"" + c.cabinetName + "\" has no recording " + juce::String (n)
                        + " for this microphone.");
    loadLayer (recording, 0, parameterNumber ("mike_gain_db", 0.0));

    if (c.hornEnabled)
        loadLayer ("horn.opus", 1, parameterNumber ("fHornGainDb", -10.0));
    else
        c.layers.clearLayer (1);

    if (c.portAvailable)
    {
        const double amount = parameterNumber ("fPortAmount", 0.0);
        // The port is loaded even at amount zero, only at the floor level, so that a later
        // fPortAmount can raise it without a load.
        loadLayer ("port.opus", 2, amount > 0.0 ? amplitudeToDb (amount) : kPortFloorDb);
    }
    else
        c.layers.clearLayer (2);

    const auto meta = readMeta (*cab);
    c.cabinetMeta = meta != nullptr;
    // Without metadata there is no compensation shelf, the recording distance stays unknown and
    // the impedance text is empty.
    if (meta == nullptr)
        return true;

    c.impedance = meta->getStringAttribute (c.hornEnabled ? "SpeakerImpedanceGen2_horn" : "SpeakerImpedanceGen2");
    const auto specs = juce::StringArray::fromTokens (meta->getStringAttribute ("postfilters"), ",", "");
    // Only the first two specs count; a filter without a spec keeps the "none" set at the top.
    for (int i = 0; i < 2; ++i)
    {
        if (i < specs.size())
        {
            c.postfilters[i].setFromSpec (c.rate, specs[i], 1.0);
            land (c.postfilters[i]);
        }
    }

    for (auto* element : meta->getChildWithTagNameIterator ("recording"))
    {
        // An element without a number reads as -1 and so does not match a recording numbered from
        // 0.
        if (element->getIntAttribute ("number", -1) != n)
            continue;
        double distance = -1.0;
        if (element->hasAttribute ("pos"))
        {
            const auto pos = element->getStringAttribute ("pos", "50, 50");
            // The position reads "x, y" with the speaker's centre at 50, 50. For "63, 50" the
            // number before the comma gives x = 63 and the text after the blank y = 50, so the
            // radius is 13 and the distance 3.2 inches.
            const double x = pos.getDoubleValue();
            const int blank = pos.indexOfChar (' ');
            const double y = blank >= 0 ? pos.substring (blank + 1).getDoubleValue() : 0.0;
            distance = distanceForRadius (std::hypot (x - 50.0, y - 50.0));
            if (element->hasAttribute ("distance"))
                distance += element->getDoubleAttribute ("distance");
        }
        double a = 0.0;
        bool shelf = true;
        if (c.microphoneType.contains ("offaxis") || c.microphoneType.contains ("onaxis"))
        {
            // An unknown distance of -1 stays negative here, so the test below skips the shelf.
            if (c.microphoneType.contains ("offaxis"))
                distance *= kOffAxisRecordingFactor;
            if (distance > 0.0)
                a = kCompensationPerInch / distance;
            else
                shelf = false;
        }
        else
        {
            distance = kOmniDistanceCm;
            a = kOmniCompensation;
        }
        c.recordingDistance = distance;
        if (shelf)
        {
            // Takes out the low boost the recording already contains, so that updateProximity()
            // can add that of the total distance. At 3.2 inches a is about 19.9, and the shelf
            // cuts by about 26.3 dB.
            c.compensation.setLowShelf (c.rate, 12.0, -amplitudeToDb (1.0 + a), 0.5);
            land (c.compensation);
        }
        // The first element with the right number decides; later duplicates are ignored.
        break;
    }
    return true;
}

// Folder steps --------------------------------------------------------------------------------

template <typename T>
juce::String convolution_circuit_ext<T>::stepContentName (const juce::String& parameter, const juce::String& folderName,
                                                          int step)
{
    const auto current = this->getParameterValue (parameter).toString();
    const auto root = trimSlashes (parameterText ("cContentsRoot"));
    const auto relative = (root.isEmpty() ? juce::String() : root + "/") + folderName.trimCharactersAtStart ("\\/");
    const auto folder = qv::resolveSharedDataPath (relative);
    if (folder == juce::File() || ! folder.isDirectory())
        return {};

    struct Entry
    {
        juce::File file;
        juce::String name;
        juce::String sort;
    };
    std::vector<Entry> entries;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.sa"))
    {
        if (! isRegularFile (file))
            continue;
        const auto archive = openContentArchive (file);
        if (archive == nullptr)
            continue;
        // The archive is opened for its sort key, so a step reads the metadata of the whole
        // folder.
        const auto meta = readMeta (*archive);
        entries.push_back ({ file, file.getFileNameWithoutExtension(),
                             meta != nullptr ? meta->getStringAttribute ("sort") : juce::String() });
    }
    // Entries with a sort key come first, by key and then by name; the rest follow by name. Keys
    // compare as text, so "10" comes before "2".
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) {
        const bool aKeyed = a.sort.isNotEmpty(), bKeyed = b.sort.isNotEmpty();
        if (aKeyed != bKeyed)
            return aKeyed;
        if (aKeyed && a.sort != b.sort)
            return a.sort.compare (b.sort) < 0;
        return a.name.compare (b.name) < 0;
    });

    int found = -1;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].name == current)
        {
            found = static_cast<int> (i);
            break;
        }
    }
    // Past this point the list holds at least one entry, which the clamp below needs for a valid
    // range.
    if (found < 0)
        return {};
    // Steps stop at the ends and do not wrap: with 5 entries, index 3 and step 4 give 7, clamped
    // to 4. The sum is made in 64 bits so that a huge step cannot overflow.
    const auto target = static_cast<size_t> (std::clamp (static_cast<juce::int64> (found) + step, juce::int64 (0),
                                                         static_cast<juce::int64> (entries.size()) - 1));
    const auto path = entries[target].file.getRelativePathFrom (folder);
    const int dot = path.lastIndexOfChar ('.');
    return dot >= 0 ? path.substring (0, dot) : path;
}

// Per-sample routines ------------------------------------------------------------------------------

template <typename T>
qv::SampleEntry convolution_circuit_ext<T>::getKernel (bool mono)
{
    // With no response loaded there is nothing to convolve, and processMono() and processStereo()
    // copy the input through.
    if (! mixer.isLoaded())
        return this->template standardKernel<convolution_circuit_ext> (mono);
    using C = convolution_circuit_ext;
    // Decided once here so that the per-sample code need not test it. The first filter speaks for
    // both, as buildContents() fills the specs from index 0.
    const bool plain = postfilters[0].type == "none";
    void* object = this;
    if (mono)
        return { object, plain ? &runRoutine<C, &C::processMonoPlain> : &runRoutine<C, &C::processMonoPostfiltered> };
    return { object, plain ? &runRoutine<C, &C::processStereoPlain> : &runRoutine<C, &C::processStereoPostfiltered> };
}

template <typename T>
void convolution_circuit_ext<T>::processMono()
{
    this->outputs[0].value[0] = this->inputs[0].value[0];
    this->outputs[0].value[1] = this->inputs[0].value[0];
}

template <typename T>
void convolution_circuit_ext<T>::processStereo()
{
    this->outputs[0].value[0] = this->inputs[0].value[0];
    this->outputs[0].value[1] = this->inputs[0].value[1];
}

// Applies compensation and proximity to one convolved sample. Adding boost times the low-passed
// signal raises the deepest lows by a factor of about 1 + k and leaves the highs near
// proximityGain.
template <typename T>
T convolution_circuit_ext<T>::stage (float convolved, int channel) noexcept
{
    const T v = compensation.processSampleFirstOrder (static_cast<T> (convolved), channel);
    const T s = v * proximityGain;
    return s + boost * proximity.processSampleFirstOrder (s, channel);
}

// Computes what the previous contents would have played, from the copies taken at the commit. The
// chain must match stage() and the postfilter order, or the sound would change as the fade starts.
template <typename T>
T convolution_circuit_ext<T>::outgoingSample (float x, int channel) noexcept
{
    if (outgoingPassThrough)
        return static_cast<T> (x);
    const T v = outgoingCompensation.processSampleFirstOrder (static_cast<T> (mixer.processOutgoing (x, channel)), channel);
    const T s = v * outgoingProximityGain;
    T o = s + outgoingBoost * outgoingProximity.processSampleFirstOrder (s, channel);
    if (outgoingPostfiltered)
        o = outgoingPostfilters[0].processSampleFirstOrder (outgoingPostfilters[1].processSampleFirstOrder (o, channel),
                                                            channel);
    return o;
}

// Linear blend: with a share of 0.25, 0.8 leaving and 0.4 incoming give 0.7. The share is capped
// because fadeGain can step slightly past 1.
template <typename T>
T convolution_circuit_ext<T>::crossfade (T incoming, T leaving) const noexcept
{
    const T share = std::min (fadeGain, T (1));
    return leaving + share * (incoming - leaving);
}

template <typename T>
void convolution_circuit_ext<T>::processMonoPlain() noexcept
{
    const float x = this->inputs[0].value[0];
    T o = stage (mixer.processSample (x, 0), 0);
    // The outgoing chain costs a second convolution, so it runs only until fadeGain reaches 1.
    if (fadeGain < T (1))
    {
        fadeGain += fadeStep;
        o = crossfade (o, outgoingSample (x, 0));
    }
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (o);
}

template <typename T>
void convolution_circuit_ext<T>::processMonoPostfiltered() noexcept
{
    const float x = this->inputs[0].value[0];
    T o = stage (mixer.processSample (x, 0), 0);
    // Filter 1 runs before filter 0, in the same order as in outgoingSample().
    o = postfilters[1].processSampleFirstOrder (o, 0);
    o = postfilters[0].processSampleFirstOrder (o, 0);
    if (fadeGain < T (1))
    {
        fadeGain += fadeStep;
        o = crossfade (o, outgoingSample (x, 0));
    }
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (o);
}

template <typename T>
void convolution_circuit_ext<T>::processStereoPlain() noexcept
{
    const float xl = this->inputs[0].value[0], xr = this->inputs[0].value[1];
    T l = stage (mixer.processSample (xl, 0), 0);
    T r = stage (mixer.processSample (xr, 1), 1);
    if (fadeGain < T (1))
    {
        // Advanced once per stereo pair, so both channels share one gain and the fade lasts as
        // long as in mono.
        fadeGain += fadeStep;
        l = crossfade (l, outgoingSample (xl, 0));
        r = crossfade (r, outgoingSample (xr, 1));
    }
    this->outputs[0].value[0] = static_cast<float> (l);
    this->outputs[0].value[1] = static_cast<float> (r);
}

template <typename T>
void convolution_circuit_ext<T>::processStereoPostfiltered() noexcept
{
    const float xl = this->inputs[0].value[0], xr = this->inputs[0].value[1];
    T l = stage (mixer.processSample (xl, 0), 0);
    T r = stage (mixer.processSample (xr, 1), 1);
    l = postfilters[0].processSampleFirstOrder (postfilters[1].processSampleFirstOrder (l, 0), 0);
    r = postfilters[0].processSampleFirstOrder (postfilters[1].processSampleFirstOrder (r, 1), 1);
    if (fadeGain < T (1))
    {
        fadeGain += fadeStep;
        l = crossfade (l, outgoingSample (xl, 0));
        r = crossfade (r, outgoingSample (xr, 1));
    }
    this->outputs[0].value[0] = static_cast<float> (l);
    this->outputs[0].value[1] = static_cast<float> (r);
}

// The member bodies stand in this source file, so both sample types are instantiated here for
// other sources to link against.
template class convolution_circuit_ext<float>;
template class convolution_circuit_ext<double>;
