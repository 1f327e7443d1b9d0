/*
 * Lets a derived test build a network file, write an input and run the tool on both, without
 * starting a process. The input must be written before runNetrun(), which takes the network as an
 * argument but finds the input by its fixed name. The steps share one temporary folder, so a test
 * holds one input at a time.
 */
#pragma once

// The effect circuits through qv-netrun, in process: a network between the
// module's input and output written to a file, an input WAV, and a run that
// answers the tool's exit code, its texts and the output WAV.

#include "tests/support/qvtestfiles.h"
#include "tools/qv-netrun/netrun.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace effectnetrun
{
// The audio stays at zero channels and zero samples when no reader could be made for the output.
struct netrunResult
{
    int code = 0;
    std::string out, err;
    juce::AudioBuffer<float> audio;
};

class EffectNetrun : public ::testing::Test
{
protected:
    // The module input on node "a", the given circuits, the module output on
    // node "b".
    juce::File network (const juce::String& circuits)
    {
        // The inserted circuits must read node "a" and drive node "b"; SUIDs 1 and 9 are already
        // taken by the two ends.
        return temp.writeText ("network.xml", "<circuitnetwork>"
                                              "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                                              + circuits
                                              + "<circuit stockname=\"moduleoutput\" SUID=\"9\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
                                                "</circuitnetwork>");
    }

    void writeInput (const juce::AudioBuffer<float>& buffer, double rate)
    {
        const auto file = temp.file ("in.wav");
        // JUCE opens an existing file for appending, so an earlier input has to go first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        // The writer takes over the stream only if it is created, so the stream stays owned here
        // until the check has passed. At 32 bits JUCE writes float samples, which keeps values
        // beyond full scale.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
        // A failure returns from this helper only; the calling test carries on.
        ASSERT_NE (writer, nullptr);
        stream.release();
        // The writer is destroyed on return, which completes the file before a run reads it.
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    void writeInput (const std::vector<float>& x, double rate)
    {
        juce::AudioBuffer<float> buffer (1, static_cast<int> (x.size()));
        buffer.copyFrom (0, 0, x.data(), static_cast<int> (x.size()));
        writeInput (buffer, rate);
    }

    netrunResult runNetrun (const juce::File& networkFile, juce::StringArray extra)
    {
        juce::StringArray args { "--network", networkFile.getFullPathName(), "--in", temp.file ("in.wav").getFullPathName(),
                                 "--out", temp.file ("out.wav").getFullPathName(), "--bits", "32" };
        args.addArray (extra);
        std::ostringstream out, err;
        netrunResult result;
        result.code = qv::runNetrun (args, out, err);
        result.out = out.str();
        result.err = err.str();
        juce::WavAudioFormat wav;
        // The reader owns the released stream; the true argument has it deleted if no reader can
        // be made.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (temp.file ("out.wav").createInputStream().release(), true));
        if (reader != nullptr)
        {
            result.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
            reader->read (&result.audio, 0, result.audio.getNumSamples(), 0, true, true);
        }
        return result;
    }

    // GoogleTest builds a new fixture for each test, so tests do not share this folder object.
    qvtest::TempFolder temp;
};
} // namespace effectnetrun
