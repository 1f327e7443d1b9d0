// qv-irgen: designs the bundled cabinet and microphone impulse responses.
//
//     qv-irgen --data <parameter folder> --out <folder> [--reference <folder>]
//
// reads the parameter files (see irparams.h; the repository's are in
// data/irgen/) and writes below --out:
//
//   composite ir/cabs/<cabinet>/meta.xml, <n>.wav, <n> offaxis.wav,
//       <n> omni.wav for every recording n, and horn.opus, port.opus when
//       the cabinet has them
//   composite ir/mikes/<microphone>/meta.xml, mike.wav
//   impulses/<path>.ogg
//
// Every response is designed as a magnitude curve and made minimum phase (see
// irdesign.h), at 48 kHz, peak 0.5, except the impulses/ files (below). The
// Opus layers start 64 samples late (see kOpusOnset).
//
// A close directional microphone lifts the low end of what it records, and the
// cabinet circuit takes that lift back out with a shelf chosen from the
// recording's "pos" and "distance". So the recordings carry exactly that lift:
// <n>.wav (on axis) for the recording distance d, <n> offaxis.wav for 1.41 d
// (plus the cabinet's <offaxis> sections), and <n> omni.wav none at all. The
// horn and port layers go through the same shelf as the main recording; they
// carry the lift of the cabinet's first recording.
//
// The cabinet meta.xml root carries "SpeakerImpedanceGen2" (and for a cabinet
// with a horn "SpeakerImpedanceGen2_horn", the woofer in parallel with the horn
// driver behind its capacitor): the speaker filters the amplifier's power
// stage runs, as filter specs (irdesign.h, impedanceSpecs) made from the
// magnitude of the speaker's electrical impedance. A guitar speaker's curve
// shows the resonance peak (tens of ohms at fs) and the voice coil's rise
// above a few hundred Hz; the drive follows it as far as the output stage's
// source impedance lets it.
//
// The impulses/ files are played unnormalised by the single-file convolution
// circuit; they are levelled to sound as loud as the layered cabinet circuit
// plays the same cabinet and microphone (which scales a combined response of
// cabinet length + microphone length samples to an RMS of
// 0.0017398191 * 44100 / 48000).
//
// --reference writes, for the tests, each file's design target as
// "<file>.target" (frequency and dB per line, the file's own level) and the
// exact samples of every lossy file as "<file>.wav".
//
// The same parameters give the same bytes: no time stamps, fixed Ogg serial
// numbers. An output folder is replaced only when it is empty or was written
// by this tool.
#include "tools/qv-irgen/irdesign.h"
#include "tools/qv-irgen/irparams.h"
#include "tools/qv-irgen/irwrite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace
{
using namespace irgen;

constexpr const char* kMarker = ".qv-irgen";
constexpr double kOffAxisDistance = 1.41;
constexpr double kReferenceRms = 0.0017398191 * 44100.0 / kRate;
// Opus spreads a sudden onset up to a few milliseconds ahead of itself; cut
// off at the file's start, that pre-echo would leave a broadband error some
// 30 dB down, far above the horn's own level below its crossover. The Opus
// layers therefore start this many samples (1.3 ms) into their files.
constexpr int kOpusOnset = 64;

int usage()
{
    std::fputs ("usage: qv-irgen --data <parameter folder> --out <folder> [--reference <folder>]\n", stderr);
    return 2;
}

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

void check (bool ok, const juce::String& problem)
{
    if (! ok)
        throw Failure (problem.toStdString());
}

// Empties a folder the tool may own: absent, empty, or marked as its output.
void prepareFolder (const juce::File& folder)
{
    if (folder.exists())
    {
        check (folder.isDirectory(), folder.getFullPathName() + " is not a folder");
        const bool empty = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0;
        check (empty || folder.getChildFile (kMarker).existsAsFile(),
               folder.getFullPathName() + " holds files qv-irgen did not write; give an empty or new folder");
        check (folder.deleteRecursively(), "cannot clear " + folder.getFullPathName());
    }
    check (folder.createDirectory(), "cannot make " + folder.getFullPathName());
    check (folder.getChildFile (kMarker).replaceWithText ("written by qv-irgen\n", false, false, "\n"),
           "cannot write into " + folder.getFullPathName());
}

double peakOf (const std::vector<double>& x)
{
    double p = 0.0;
    for (double v : x)
        p = std::max (p, std::abs (v));
    return p;
}

class Generator
{
public:
    Generator (const Parameters& p, const juce::File& out, const juce::File* reference)
        : params (p), out (out), reference (reference)
    {
    }

    void run()
    {
        for (const auto& cab : params.cabinets)
            writeCabinet (cab);
        for (const auto& mic : params.microphones)
            writeMicrophone (mic);
        for (const auto& imp : params.impulses)
            writeImpulse (imp);
        std::printf ("qv-irgen: %d cabinets, %d microphones, %d impulses, %d files\n",
                     static_cast<int> (params.cabinets.size()), static_cast<int> (params.microphones.size()),
                     static_cast<int> (params.impulses.size()), files);
    }

private:
    using Curve = std::function<double (double)>;

    enum class Variant
    {
        onAxis,
        offAxis,
        omni
    };

    static Curve cabinetCurve (const Cabinet& cab, const Recording& r, Variant v)
    {
        return [&cab, &r, v] (double hz) {
            double m = curveMagnitude (cab.response, hz, r.bend) * curveMagnitude (r.extra, hz, r.bend);
            if (v == Variant::onAxis)
                m *= proximityBoost (hz, r.inches);
            else if (v == Variant::offAxis)
                m *= curveMagnitude (cab.offaxis, hz) * proximityBoost (hz, r.inches * kOffAxisDistance);
            return m;
        };
    }

    static Curve microphoneCurve (const Microphone& mic)
    {
        return [&mic] (double hz) { return curveMagnitude (mic.response, hz); };
    }

    // Designs a response; scales it to `peak`, or to the L2 norm `energyNorm`
    // when that is positive.
    static Design design (const Curve& curve, int length, double& scale, double peak, double energyNorm = 0.0)
    {
        auto d = minimumPhase (curve, length);
        if (energyNorm > 0.0)
        {
            double sum = 0.0;
            for (double v : d.samples)
                sum += v * v;
            scale = energyNorm / std::sqrt (sum);
        }
        else
            scale = peak / peakOf (d.samples);
        for (auto& v : d.samples)
            v *= scale;
        return d;
    }

    void writeReference (const juce::String& rel, const Curve& curve, const Design& d, double scale, bool samplesToo)
    {
        if (reference == nullptr)
            return;
        juce::String problem;
        const double floor = d.floorLevel;
        check (writeTarget (reference->getChildFile (rel + ".target"),
                            [&] (double hz) { return std::max (curve (hz), floor); }, scale, problem),
               problem);
        if (samplesToo)
            check (writeWav (reference->getChildFile (rel + ".wav"), d.samples, problem), problem);
    }

    enum class Kind
    {
        wav,
        opus,
        vorbis
    };

    void writeResponse (const juce::String& rel, const Curve& curve, int length, Kind kind, double energyNorm = 0.0)
    {
        double scale = 1.0;
        const int onset = kind == Kind::opus ? kOpusOnset : 0;
        auto d = design (curve, length - onset, scale, 0.5, energyNorm);
        d.samples.insert (d.samples.begin(), static_cast<size_t> (onset), 0.0);
        juce::String problem;
        const auto file = out.getChildFile (rel);
        switch (kind)
        {
            case Kind::wav: check (writeWav (file, d.samples, problem), problem); break;
            case Kind::opus: check (writeOpus (file, d.samples, serialFor (rel), problem), problem); break;
            case Kind::vorbis: check (writeVorbis (file, d.samples, serialFor (rel), problem), problem); break;
        }
        ++files;
        writeReference (rel, curve, d, scale, kind != Kind::wav);
    }

    void writeCabinet (const Cabinet& cab)
    {
        const juce::String folder = "composite ir/cabs/" + cab.name + "/";
        juce::XmlElement meta ("cabinet");
        meta.setAttribute ("sort", cab.sort);
        if (cab.description.isNotEmpty())
            meta.setAttribute ("description", cab.description);
        const auto& woofer = cab.impedance;
        meta.setAttribute ("SpeakerImpedanceGen2",
                           impedanceSpecs ([&] (double hz) { return impedanceMagnitude (woofer, hz); }));
        if (cab.hasHorn)
            meta.setAttribute ("SpeakerImpedanceGen2_horn", impedanceSpecs ([&] (double hz) {
                                   return impedanceMagnitude (woofer, cab.hornImpedance, hz);
                               }));
        meta.setAttribute ("postfilters", cab.postfilters);

        for (const auto& r : cab.recordings)
        {
            auto* e = meta.createNewChildElement ("recording");
            e->setAttribute ("number", r.number);
            e->setAttribute ("pos", r.pos);
            e->setAttribute ("distance", r.distanceText);

            const juce::String n (r.number);
            writeResponse (folder + n + ".wav", cabinetCurve (cab, r, Variant::onAxis), cab.length, Kind::wav);
            writeResponse (folder + n + " offaxis.wav", cabinetCurve (cab, r, Variant::offAxis), cab.length, Kind::wav);
            writeResponse (folder + n + " omni.wav", cabinetCurve (cab, r, Variant::omni), cab.length, Kind::wav);
        }

        const double firstInches = cab.recordings.front().inches;
        auto layer = [firstInches] (const Sections& s) {
            return [&s, firstInches] (double hz) { return curveMagnitude (s, hz) * proximityBoost (hz, firstInches); };
        };
        if (cab.hasHorn)
            writeResponse (folder + "horn.opus", layer (cab.horn), cab.length, Kind::opus);
        if (cab.hasPort)
            writeResponse (folder + "port.opus", layer (cab.port), cab.length, Kind::opus);

        juce::String problem;
        check (writeXml (out.getChildFile (folder + "meta.xml"), meta, problem), problem);
        ++files;
    }

    void writeMicrophone (const Microphone& mic)
    {
        const juce::String folder = "composite ir/mikes/" + mic.name + "/";
        writeResponse (folder + "mike.wav", microphoneCurve (mic), mic.length, Kind::wav);

        juce::XmlElement meta ("microphone");
        meta.setAttribute ("type", mic.type);
        meta.setAttribute ("sort", mic.sort);
        if (mic.description.isNotEmpty())
            meta.setAttribute ("description", mic.description);
        juce::String problem;
        check (writeXml (out.getChildFile (folder + "meta.xml"), meta, problem), problem);
        ++files;
    }

    void writeImpulse (const Impulse& imp)
    {
        const auto& cab = *params.findCabinet (imp.cabinet);
        const auto& mic = *params.findMicrophone (imp.microphone);
        const auto& r = *std::find_if (cab.recordings.begin(), cab.recordings.end(),
                                       [&] (const Recording& x) { return x.number == imp.recording; });
        const auto cabCurve = cabinetCurve (cab, r, Variant::onAxis);
        const auto micCurve = microphoneCurve (mic);
        const double norm = kReferenceRms * std::sqrt (static_cast<double> (cab.length + mic.length));
        writeResponse ("impulses/" + imp.path + ".ogg", [&] (double hz) { return cabCurve (hz) * micCurve (hz); },
                       imp.length, Kind::vorbis, norm);
    }

    const Parameters& params;
    const juce::File out;
    const juce::File* reference;
    int files = 0;
};
} // namespace

int main (int argc, char* argv[])
{
    juce::String data, outPath, referencePath;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a = juce::String::fromUTF8 (argv[i]);
        if (i + 1 >= argc)
            return usage();
        const juce::String value = juce::String::fromUTF8 (argv[++i]);
        if (a == "--data")
            data = value;
        else if (a == "--out")
            outPath = value;
        else if (a == "--reference")
            referencePath = value;
        else
            return usage();
    }
    if (data.isEmpty() || outPath.isEmpty())
        return usage();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    try
    {
        const auto params = readParameters (cwd.getChildFile (data));
        const auto out = cwd.getChildFile (outPath);
        prepareFolder (out);
        juce::File reference;
        if (referencePath.isNotEmpty())
        {
            reference = cwd.getChildFile (referencePath);
            check (reference != out && ! reference.isAChildOf (out) && ! out.isAChildOf (reference),
                   "the reference folder must lie apart from the output folder");
            prepareFolder (reference);
        }
        Generator (params, out, referencePath.isNotEmpty() ? &reference : nullptr).run();
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "qv-irgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
