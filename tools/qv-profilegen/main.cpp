// qv-profilegen: makes the clips the amp profilers play and record, the
// templates of the shared data folder's profiles/revexil_templates/:
//
//     qv-profilegen --out data/profiles/revexil_templates [--skip-speech] [--wav <folder>]
//
//   test.opus               the guitar test sequence: the stimulus of a live
//                           profiling run (response, dynamics and demo)
//   basstest.opus           the bass test sequence, for a bass amp, and the
//                           program part of the bass test-tone clip
//   lp_both_pu_short.opus   the instrument parts of the test-tone clip: the
//                           same guitar performance as test.opus, so that a
//                           recorded amp's answer to it compares like for like
//                           with the simulation's answer to the stimulus
//   dist_demo.opus          the demonstration riff of the guitar test-tone clip
//   generic_cab.opus        the cabinet a profiler plays until it has a profile
//   say_original_recording.opus, say_source_amp.opus, say_modeled_amp.opus
//                           the A/B clip's announcements (espeak-ng and sox;
//                           --skip-speech leaves them as they are)
//
// The instruments are the plucked-string model of tools/qv-pluckgen, played
// as a guitarist and a bassist would (see performances.cpp); everything is
// mono at 48 kHz. The test-tone clip's marker tones are not in these files:
// the profilers make them themselves and place these clips between them, so
// no note of the clips reaches the marker band from 1100 Hz up.
//
// --wav also writes every clip as it went into the encoder, as a 32-bit float
// WAV file of the same name, to listen to or to measure.
//
// The same sources give the same clips: fixed random seeds and Ogg serial
// numbers, no time stamps.
#include "tools/qv-irgen/irwrite.h"
#include "tools/qv-profilegen/performances.h"
#include "tools/qv-profilegen/voices.h"

#include <cstdio>
#include <functional>

namespace
{
int usage()
{
    std::fputs ("usage: qv-profilegen --out <folder> [--skip-speech] [--wav <folder>]\n", stderr);
    return 2;
}

// Instruments at a rate that keeps a DI transparent; the cabinet as the
// impulse responses are kept, late by the same onset (see tools/qv-irgen).
const irgen::OpusOptions clipOpus { 64000, false, "qv-profilegen" };
const irgen::OpusOptions speechOpus { 32000, true, "qv-profilegen" };
const irgen::OpusOptions cabinetOpus { 256000, false, "qv-profilegen" };
constexpr int kOpusOnset = 64;
} // namespace

int main (int argc, char* argv[])
{
    juce::String out, wavOut;
    bool speech = true;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a = juce::String::fromUTF8 (argv[i]);
        if (a == "--out" && i + 1 < argc)
            out = juce::String::fromUTF8 (argv[++i]);
        else if (a == "--wav" && i + 1 < argc)
            wavOut = juce::String::fromUTF8 (argv[++i]);
        else if (a == "--skip-speech")
            speech = false;
        else
            return usage();
    }
    if (out.isEmpty())
        return usage();
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "qv-profilegen: cannot make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    int written = 0;
    const auto write = [&] (const char* name, const std::vector<double>& samples, const irgen::OpusOptions& options) {
        juce::String problem;
        const auto wav = wavOut.isEmpty() ? juce::File()
                                          : juce::File::getCurrentWorkingDirectory().getChildFile (wavOut).getChildFile (
                                              juce::File::createLegalFileName (name).upToLastOccurrenceOf (".", false, false) + ".wav");
        if (! irgen::writeOpus (folder.getChildFile (name), samples, irgen::serialFor (name), problem, options)
            || (wav != juce::File() && ! irgen::writeWav (wav, samples, problem)))
        {
            std::fprintf (stderr, "qv-profilegen: %s\n", problem.toRawUTF8());
            return false;
        }
        ++written;
        return true;
    };

    const auto guitar = profilegen::guitarTestSequence();
    bool ok = write ("test.opus", guitar, clipOpus) && write ("lp_both_pu_short.opus", guitar, clipOpus)
              && write ("basstest.opus", profilegen::bassTestSequence(), clipOpus)
              && write ("dist_demo.opus", profilegen::guitarDemo(), clipOpus);
    if (ok)
    {
        auto cabinet = profilegen::genericCabinet();
        cabinet.insert (cabinet.begin(), kOpusOnset, 0.0);
        ok = write ("generic_cab.opus", cabinet, cabinetOpus);
    }
    if (ok && speech)
    {
        const std::pair<const char*, const char*> announcements[] = {
            { "say_original_recording.opus", "Original recording." },
            { "say_source_amp.opus", "Source amp." },
            { "say_modeled_amp.opus", "Modeled amp." },
        };
        for (const auto& [name, text] : announcements)
        {
            std::vector<double> samples;
            juce::String problem;
            if (! profilegen::speak (text, samples, problem))
            {
                std::fprintf (stderr, "qv-profilegen: %s\n", problem.toRawUTF8());
                ok = false;
                break;
            }
            if (! write (name, samples, speechOpus))
            {
                ok = false;
                break;
            }
        }
    }
    std::printf ("qv-profilegen: %d clips written to %s\n", written, folder.getFullPathName().toRawUTF8());
    return ok ? 0 : 1;
}
