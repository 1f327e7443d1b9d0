// qv-vst3host: a small VST3 host for tests and for trying a built bundle.
// It loads the plug-in through JUCE's VST3 hosting, exactly as a DAW would
// (the plug-in's own copy of JUCE and its own message thread included), and
// drives it offline: state, parameters, MIDI, tempo and audio.

#include "circuits/framework/boundedxml.h"
#include "tools/common/toolargs.h"
#include "tools/common/toolaudio.h"
#include "tools/common/toolx11.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Runs one VST3 plug-in through a fixed sequence of steps picked by command-line options.
// parseArguments fills an Options, then run loads the bundle and goes on in order: parameter list,
// state restore, round-trip test, editor cycle, offline render or latency report, parameter
// report, saved states, second-instance comparison. A step that returns a nonzero code ends the
// run there. All of this happens on the message thread, so the plug-in's asynchronous notices
// arrive where the code pumps the dispatch loop. Exit codes are 2 for arguments and files, 3 for
// loading or layout, 4 for state differences and 5 for the editor.
const char* const usage =
    "usage: qv-vst3host --plugin BUNDLE.vst3 [options]\n"
    "  --list                 print the host parameters (\"param INDEX NAME\", \"bypass NAME\")\n"
    "  --state FILE           restore a state: a host state this tool saved, or the\n"
    "                         plug-in's own state bytes (a preset stream)\n"
    "  --in WAV --out WAV     process the file (stereo unless --mono)\n"
    "  --mono                 mono in, mono out\n"
    "  --mono-in              mono in, stereo out (a guitar on a mono track)\n"
    "  --first-input-only     stereo in, the file's first channel on the first input\n"
    "                         and silence on the second (an input the host left\n"
    "                         unconnected)\n"
    "  --report-parameters    after everything else, let the plug-in's notices reach\n"
    "                         the host and print \"value NAME V\" per host parameter\n"
    "  --report-latency       after the render (or a prepare without one), let the\n"
    "                         plug-in's notices reach the host and print the latency\n"
    "                         it reported (\"latency N\", in samples)\n"
    "  --then-state FILE      with --report-latency: then restore this state into the\n"
    "                         prepared instance, as a host's preset change does, and\n"
    "                         print the latency again (\"latency of the next state N\")\n"
    "  --rate HZ              processing rate (default: the input file's)\n"
    "  --block N              block size (default 512)\n"
    "  --announce-block N     the largest block the plug-in is prepared for (default:\n"
    "                         --block), as a host that sends more than it announced\n"
    "  --prepare-first HZ,..  before the render, prepare and release the plug-in at\n"
    "                         each rate in turn, as a host's activations do\n"
    "  --tempo BPM            the play head's tempo (default: no tempo reported)\n"
    "  --set NAME=V           a host parameter value (0..1) before processing; handed\n"
    "                         over as written, as a host may (past 0..1, nan, inf)\n"
    "  --automate NAME=V@S    the same at S seconds into the file\n"
    "  --cc CH:CC:V@S         a MIDI control change at S seconds\n"
    "  --save-state FILE      the host state after everything else\n"
    "  --save-plugin-state FILE  the plug-in's own state bytes after everything else\n"
    "  --second-instance      restore the final state into a second instance and\n"
    "                         check that it saves identical bytes (exit 4 if not)\n"
    "  --state-round-trip     a validator's state test, twice: every parameter set to\n"
    "                         a random value, the state taken, the values read, every\n"
    "                         parameter set again, the state restored and the values\n"
    "                         read back; first on the instance as it is, then after\n"
    "                         parameter writes from another thread while it played.\n"
    "                         Prints a line per value that comes back different and\n"
    "                         one per run (exit 4 if any differs)\n"
    "  --seed N               the random values' seed (default 1)\n"
    "  --editor PNG           with an audio thread playing a tone through the plug-in,\n"
    "                         open its editor in a window (needs a display), grab the\n"
    "                         screen into PNG, close the editor, reopen it, open a\n"
    "                         second instance's editor beside it and grab the screen\n"
    "                         again (PNG's name with \"-two\"); prints each phase's level\n";

// One --set or --automate. The value is not held to 0..1 and may be NaN or infinite. A time of 0
// makes it due in the first block of the render.
struct TimedParameter
{
    juce::String name;
    float value = 0.0f;
    double seconds = 0.0;
};

// One --cc, with the numbers already checked by parseArguments: channel 1..16, controller and
// value 0..127, as JUCE's controllerEvent expects them. The time counts from the start of the
// input file.
struct TimedControl
{
    int channel = 1, controller = 0, value = 0;
    double seconds = 0.0;
};

// Zero means "not given" for rate, tempo and announcedBlock: run then uses the file's rate (48000
// without a file), reports no tempo, and announces the block size itself. An empty string likewise
// switches off the step that needs that file.
struct Options
{
    juce::String plugin, state, in, out, saveState, savePluginState, editorShot, thenState;
    bool list = false, mono = false, monoIn = false, firstInputOnly = false, reportParameters = false;
    bool reportLatency = false;
    bool secondInstance = false, stateRoundTrip = false;
    double rate = 0.0, tempo = 0.0;
    int block = 512, announcedBlock = 0, seed = 1;
    std::vector<double> earlierRates;
    std::vector<TimedParameter> parameters;
    std::vector<TimedControl> controls;
};

bool parseTimed (const juce::String& text, juce::String& head, double& seconds)
{
    const int at = text.lastIndexOfChar ('@');
    if (at < 0)
    {
        head = text;
        seconds = 0.0;
        return true;
    }
    head = text.substring (0, at);
    const auto s = text.substring (at + 1).trim();
    if (! qv::isNumber (s))
        return false;
    seconds = s.getDoubleValue();
    return seconds >= 0.0;
}

// The words accepted here and the conversion in hostValueOf must agree: hostValueOf takes every
// one of them except "nan" for an infinity and reads its sign from a leading minus. A word added
// here alone would turn into an infinity.
bool isNonFiniteWord (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    return t == "nan" || t == "inf" || t == "+inf" || t == "-inf";
}

// A parameter value as a float; a number past the float's range is the
// infinity of its sign.
float hostValueOf (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "nan")
        return std::numeric_limits<float>::quiet_NaN();
    const double v = isNonFiniteWord (t) ? (t.startsWith ("-") ? -1.0 : 1.0) * std::numeric_limits<double>::infinity()
                                         : t.getDoubleValue();
    // Converting a double beyond the float's range is not defined by the language, so the range is
    // tested before the cast. For example 1e39 is past the largest float, about 3.4e38, and
    // becomes infinity; the infinities made above also leave through this branch.
    if (std::abs (v) > static_cast<double> (std::numeric_limits<float>::max()))
        return v < 0.0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float> (v);
}

// Reads the options from left to right and stops at the first bad one with its message in problem.
// Rules between options are checked after the loop, once all values are known, so the options may
// come in any order. The caller must pass an empty problem, because its being empty at the end is
// what reports success.
bool parseArguments (const juce::StringArray& args, Options& o, juce::String& problem)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        juce::String value;
        if (arg == "--list")
            o.list = true;
        else if (arg == "--mono")
            o.mono = true;
        else if (arg == "--mono-in")
            o.monoIn = true;
        else if (arg == "--first-input-only")
            o.firstInputOnly = true;
        else if (arg == "--report-parameters")
            o.reportParameters = true;
        else if (arg == "--report-latency")
            o.reportLatency = true;
        else if (arg == "--second-instance")
            o.secondInstance = true;
        else if (arg == "--state-round-trip")
            o.stateRoundTrip = true;
        else if (arg == "--seed")
        {
            // takeValue gets the loop's own index and moves it on to the value; otherwise the next
            // turn would read the value as an option.
            if (! qv::takeValue (args, i, value, problem))
                return false;
            // Digits only shuts out signs, and nine of them reach at most 999999999, which is
            // below the int limit of 2147483647, so getIntValue cannot overflow.
            if (! value.containsOnly ("0123456789") || value.isEmpty() || value.length() > 9)
            {
                problem = "--seed needs a whole number";
                return false;
            }
            o.seed = value.getIntValue();
        }
        else if (arg == "--plugin" || arg == "--state" || arg == "--in" || arg == "--out" || arg == "--save-state"
                 || arg == "--save-plugin-state" || arg == "--editor" || arg == "--then-state")
        {
            if (! qv::takeValue (args, i, value, problem))
                return false;
            // One branch serves all the options that name a file, by picking the field to write. A
            // repeated option replaces the earlier value, unlike --set, --automate, --cc and
            // --prepare-first, which add to their lists.
            auto& target = arg == "--plugin"       ? o.plugin
                           : arg == "--state"      ? o.state
                           : arg == "--then-state" ? o.thenState
                           : arg == "--in"         ? o.in
                           : arg == "--out"        ? o.out
                           : arg == "--save-state" ? o.saveState
                           : arg == "--editor"     ? o.editorShot
                                                   : o.savePluginState;
            target = value;
        }
        else if (arg == "--rate" || arg == "--tempo")
        {
            double v = 0.0;
            if (! qv::takeValue (args, i, value, problem))
                return false;
            if (! qv::parsePositiveNumber (value, v))
            {
                problem = arg + " needs a positive number";
                return false;
            }
            (arg == "--rate" ? o.rate : o.tempo) = v;
        }
        else if (arg == "--block" || arg == "--announce-block")
        {
            if (! qv::takeValue (args, i, value, problem)
                || ! qv::parseBlockOrBits ("--block", value, arg == "--block" ? o.block : o.announcedBlock, problem))
                return false;
        }
        else if (arg == "--prepare-first")
        {
            if (! qv::takeValue (args, i, value, problem))
                return false;
            juce::StringArray rates;
            rates.addTokens (value, ",", "");
            for (const auto& r : rates)
            {
                // Each rate is trimmed, so "44100, 96000" works when it is quoted. One bad entry
                // rejects the whole option.
                double v = 0.0;
                if (! qv::parsePositiveNumber (r.trim(), v))
                {
                    problem = "--prepare-first needs rates separated by commas";
                    return false;
                }
                o.earlierRates.push_back (v);
            }
        }
        else if (arg == "--set" || arg == "--automate")
        {
            if (! qv::takeValue (args, i, value, problem))
                return false;
            TimedParameter p;
            juce::String head, number;
            // The time is cut off first and the name and value are split afterwards, since the
            // time stands at the very end. Words such as "nan" pass here although isNumber may not
            // know them.
            if (! parseTimed (value, head, p.seconds) || ! qv::parseNameValue (head, p.name, number)
                || ! (qv::isNumber (number) || isNonFiniteWord (number)))
            {
                problem = arg + " " + value + ": expected NAME=VALUE" + (arg == "--automate" ? "@SECONDS" : "");
                return false;
            }
            // Handed over as written, as a host's automation may be: past
            // 0..1, or no number at all.
            p.value = hostValueOf (number);
            // A time written after a --set value is dropped, so the value is due in the first
            // block whatever was typed.
            if (arg == "--set")
                p.seconds = 0.0;
            o.parameters.push_back (p);
        }
        else if (arg == "--cc")
        {
            if (! qv::takeValue (args, i, value, problem))
                return false;
            TimedControl c;
            juce::String head;
            juce::StringArray parts;
            // When the time does not parse, parts stays empty and the count test below reports it
            // with the same message as a wrong number of fields.
            if (parseTimed (value, head, c.seconds))
                parts.addTokens (head, ":", "");
            if (parts.size() != 3 || ! parts[0].containsOnly ("0123456789") || ! parts[1].containsOnly ("0123456789")
                || ! parts[2].containsOnly ("0123456789"))
            {
                problem = "--cc " + value + ": expected CHANNEL:CONTROLLER:VALUE@SECONDS";
                return false;
            }
            c.channel = parts[0].getIntValue();
            c.controller = parts[1].getIntValue();
            c.value = parts[2].getIntValue();
            // A minus sign has already failed the digits test, so controller and value need only
            // their upper limits here. Channels count from 1, so 0 has to be refused as well.
            if (c.channel < 1 || c.channel > 16 || c.controller > 127 || c.value > 127)
            {
                problem = "--cc " + value + ": channel 1..16, controller and value 0..127";
                return false;
            }
            o.controls.push_back (c);
        }
        else
        {
            problem = "unknown option " + arg;
            return false;
        }
    }
    // The checks form one chain, so just the first broken rule is reported. The sum of the three
    // flags counts how many of the exclusive channel modes were given; none of them means stereo
    // in and stereo out.
    if (o.plugin.isEmpty())
        problem = "--plugin is required";
    else if (o.in.isEmpty() != o.out.isEmpty())
        problem = "--in and --out go together";
    else if (o.thenState.isNotEmpty() && ! o.reportLatency)
        problem = "--then-state goes with --report-latency";
    else if (int (o.mono) + int (o.monoIn) + int (o.firstInputOnly) > 1)
        problem = "--mono, --mono-in and --first-input-only exclude each other";
    return problem.isEmpty();
}

// A play head that reports a fixed tempo, or nothing at all.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (double bpmOrZero) : bpm (bpmOrZero) {}
    // Without a tempo the field stays unset, which the plug-in can tell apart from any real tempo.
    // Position and the playing flag are reported in both cases.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm > 0.0)
            info.setBpm (bpm);
        info.setTimeInSamples (samples);
        info.setIsPlaying (true);
        return info;
    }
    // run advances this after each block, so during processBlock it holds the position of the
    // block's first sample. Both happen on the same thread, so it needs no lock.
    juce::int64 samples = 0;

private:
    double bpm;
};

// Finds the first parameter whose name matches exactly, case included, or null. The 1024 is the
// longest name asked for, large enough that names are not shortened before they are compared; the
// printing code asks for the same length, so a name from --list can be typed back.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}

// The plug-in's own bytes inside a host state: JUCE keeps the component
// state base64-encoded under "IComponent" and the plug-in's wrapper appends
// a private trailer ("JUCEPrivateData" at the very end).
juce::MemoryBlock pluginBytesOfHostState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock bytes;
    // Data that does not parse as a host state gives an empty block; a host state without an
    // "IComponent" child does too.
    auto xml = qv::parseBoundedXmlFromBinary (hostState.getData(), hostState.getSize());
    if (xml == nullptr)
        return bytes;
    if (auto* component = xml->getChildByName ("IComponent"))
        bytes.fromBase64Encoding (component->getAllSubText());
    const juce::String magic ("JUCEPrivateData");
    const auto magicSize = static_cast<size_t> (magic.length());
    // The magic has 15 characters, so the smallest trailer is 15 + 16 = 31 bytes. Shorter data is
    // returned whole, and the test also keeps the offsets below inside the buffer.
    if (bytes.getSize() < magicSize + 16)
        return bytes;
    const auto* data = static_cast<const char*> (bytes.getData());
    if (juce::String (data + bytes.getSize() - magicSize, magicSize) != magic)
        return bytes;
    juce::uint64 privateSize = 0;
    // The size stands in the 8 bytes just before the magic. It is copied out because that place
    // need not be aligned for a 64-bit read.
    std::memcpy (&privateSize, data + bytes.getSize() - magicSize - 8, 8);
    // The trailer is the private data, 16 more bytes that include the size field, and the magic.
    // With 100 bytes and a private size of 9 it takes 9 + 15 + 16 = 40, so the first 60 are kept.
    // A trailer larger than the data leaves the bytes uncut.
    const auto trailer = privateSize + magicSize + 16;
    if (trailer <= bytes.getSize())
        bytes.setSize (bytes.getSize() - static_cast<size_t> (trailer));
    return bytes;
}

// The counterpart of pluginBytesOfHostState: wraps bare plug-in bytes in the XML form that JUCE's
// hosting takes in setStateInformation. No private trailer is added.
juce::MemoryBlock hostStateOfPluginBytes (const juce::MemoryBlock& pluginBytes)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginBytes.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (state, out);
    return out;
}

// A state file into the instance: a host state this tool saved, or the
// plug-in's own bytes.
bool restoreState (juce::AudioPluginInstance& instance, const juce::String& path)
{
    juce::MemoryBlock bytes;
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (path).loadFileAsData (bytes))
    {
        std::cerr << "qv-vst3host: cannot read " << path << "\n";
        return false;
    }
    auto xml = qv::parseBoundedXmlFromBinary (bytes.getData(), bytes.getSize());
    // The root tag decides which kind of file this is. Whatever does not parse, or parses with
    // another root, counts as the plug-in's own bytes and gets wrapped, so a preset that happens
    // to be XML is still passed on whole.
    const bool hostState = xml != nullptr && xml->hasTagName ("VST3PluginState");
    // JUCE's hosting code parses the host state with JUCE's parser: it
    // is given what the bounded reader read.
    const auto blob = hostState ? qv::xmlStateForJuce (bytes.getData(), bytes.getSize()) : hostStateOfPluginBytes (bytes);
    // setStateInformation returns nothing, so true here means that the file was read and handed
    // over, not that the plug-in accepted it.
    instance.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    return true;
}

// What a host's delay compensation reads once the plug-in's notices (a
// latency change arrives as one) have reached it.
void printLatency (juce::AudioPluginInstance& instance, const char* label)
{
    // Half a second of message loop gives the notice time to arrive; reading the latency straight
    // away could still give the old value. The instance should be prepared, since the callers want
    // the latency that belongs to a running plug-in.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    std::cout << label << " " << instance.getLatencySamples() << "\n";
}

bool writeBytes (const juce::String& path, const juce::MemoryBlock& bytes)
{
    juce::String problem;
    if (qv::replaceFileAtomically (juce::File (path), bytes, problem))
        return true;
    std::cerr << "qv-vst3host: " << problem << "\n";
    return false;
}

// The host parameters a validator's state test moves: all but bypass.
std::vector<juce::AudioProcessorParameter*> movableParameters (juce::AudioPluginInstance& instance)
{
    // These are plain pointers to parameters the instance owns, so the list must not outlive it.
    // The order is the instance's own, which makes the random values fall on the same parameters
    // for a given seed.
    std::vector<juce::AudioProcessorParameter*> out;
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter() && p->isAutomatable())
            out.push_back (p);
    return out;
}

// One pass of the state test. Answers how many values came back different.
int stateRoundTrip (juce::AudioPluginInstance& instance, juce::Random& random, const char* label)
{
    const auto parameters = movableParameters (instance);
    for (auto* p : parameters)
        p->setValue (random.nextFloat());
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    std::vector<float> saved;
    // The value is read back from the parameter and not taken from the random draw, so a parameter
    // that rounds to steps is compared with what it really held when the state was taken.
    for (auto* p : parameters)
        saved.push_back (p->getValue());

    // The second set of values moves the parameters away from the saved state. Without it a
    // restore that did nothing would pass: saved 0.25, then set to 0.7, a read of 0.7 shows that
    // the restore missed this one.
    std::vector<float> second;
    for (auto* p : parameters)
    {
        second.push_back (random.nextFloat());
        p->setValue (second.back());
    }
    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    int differ = 0;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const float read = parameters[i]->getValue();
        // The comparison is exact, so even a rounding difference in the last bit counts. Six
        // decimals are printed, which means a tiny difference can show two equal numbers.
        if (read != saved[i])
        {
            ++differ;
            std::cout << "round trip " << label << ": " << parameters[i]->getName (1024) << " saved "
                      << juce::String (saved[i], 6) << " read " << juce::String (read, 6) << " (set before the restore "
                      << juce::String (second[i], 6) << ")\n";
        }
    }
    std::cout << "round trip " << label << ": " << parameters.size() << " parameters, " << differ << " differ\n";
    return differ;
}

// What a validator's fuzz, thread-safety and automation tests leave behind:
// blocks played while another thread writes random values into random
// parameters, then the instance released again.
void writeWhilePlaying (juce::AudioPluginInstance& instance, juce::Random& random, double rate, int block)
{
    const auto parameters = movableParameters (instance);
    // nextInt needs a range above zero, so an instance with nothing to move is left alone, and not
    // even prepared.
    if (parameters.empty())
        return;
    instance.setRateAndBufferSizeDetails (rate, block);
    instance.prepareToPlay (rate, block);
    std::atomic<bool> playing { true };
    // juce::Random is not made for use by two threads, so the writer gets a generator of its own,
    // seeded before it starts. The values it draws then follow from --seed, although their timing
    // against the blocks does not.
    const auto seed = random.nextInt64();
    std::thread writer ([&] {
        juce::Random own (seed);
        while (playing.load())
        {
            parameters[static_cast<size_t> (own.nextInt (static_cast<int> (parameters.size())))]->setValue (
                own.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // Forty blocks are played back to back without waiting for real time. Each carries fresh noise
    // between -0.1 and 0.1, and one more parameter is changed from this thread before it.
    for (int n = 0; n < 40; ++n)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
        // The host's automation between blocks, delivered inside the next.
        parameters[static_cast<size_t> (random.nextInt (static_cast<int> (parameters.size())))]->setValue (
            random.nextFloat());
        instance.processBlock (buffer, midi);
    }
    // The writer has to be stopped and joined before the resources are released, and before this
    // function returns, because it uses playing and parameters from this stack frame.
    playing.store (false);
    writer.join();
    instance.releaseResources();
    // JUCE's hosting keeps a write from a thread other than the message
    // thread until its timer hands it to the plug-in's controller; a host
    // whose message loop runs gets there before its next call.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

// A sound card's thread: a 220 Hz tone through the instance, block by block
// at the pace a device would ask for it, for as long as the host runs. What
// comes out is summed per phase of the host's editor cycle, so each phase's
// level tells whether the plug-in kept playing while its editor came and went.
class ToneThread final : public juce::Thread
{
public:
    // The phase numbers passed to enterPhase index these names as well as levels and blocks, so
    // runEditorCycle and this list must keep the same order.
    static constexpr int phases = 5;
    static constexpr const char* phaseNames[phases] = { "before editor", "with editor", "after closing",
                                                         "after reopening", "of first with two editors" };

    ToneThread (juce::AudioPluginInstance& p, double sampleRate, int blockSize)
        : juce::Thread ("qv-vst3host audio"), instance (p), rate (sampleRate), block (blockSize)
    {
    }

    // The thread is stopped here, before the members go, because run uses them until it ends.
    // stopThread waits up to 5 seconds and does no harm when the thread has already been stopped.
    ~ToneThread() override { stopThread (5000); }

    // Called on the message thread; the next block counts for the new phase.
    void enterPhase (int phase) { current.store (juce::jlimit (0, phases - 1, phase)); }

    // Only once the thread has stopped.
    void printLevels (std::ostream& out) const
    {
        for (int p = 0; p < phases; ++p)
        {
            const auto& l = levels[static_cast<size_t> (p)];
            // A phase in which no block was played prints 0 instead of dividing by zero.
            out << "level " << phaseNames[p] << " " << (l.count > 0.0 ? std::sqrt (l.sum / l.count) : 0.0) << " ("
                << blocks[static_cast<size_t> (p)] << " blocks)\n";
        }
    }

private:
    void run() override
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        double phase = 0.0;
        // The time one block lasts in milliseconds: 512 samples at 48000 Hz make about 10.67.
        const double blockMs = 1000.0 * block / rate;
        // Every deadline is counted from this one start time. wait takes whole milliseconds, so a
        // wait of 10.67 is cut to 10, and a fixed start keeps these lost fractions from adding up
        // over many blocks.
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (juce::int64 n = 0; ! threadShouldExit(); ++n)
        {
            for (int i = 0; i < block; ++i)
            {
                const auto x = static_cast<float> (0.25 * std::sin (phase));
                // Wrapping the phase at one turn keeps it small, so the sine stays as exact after
                // minutes as at the start.
                phase = std::fmod (phase + juce::MathConstants<double>::twoPi * 220.0 / rate,
                                   juce::MathConstants<double>::twoPi);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            // A plug-in may leave events of its own in the buffer, so it is emptied before each
            // call.
            midi.clear();
            // The phase is read once, before the block is processed, so that its level and its
            // count go to the same entry even if the message thread changes the phase meanwhile.
            const auto p = static_cast<size_t> (current.load());
            instance.processBlock (buffer, midi);
            levels[p].add (buffer.getReadPointer (0), static_cast<size_t> (block));
            ++blocks[p];

            // A device asks for the next block when the last one has played;
            // a slow block is not made up for by rushing the following ones.
            const double due = start + static_cast<double> (n + 1) * blockMs;
            // wait is called only when time is left, since JUCE takes a negative timeout as "for
            // ever". stopThread wakes a waiting thread, so closing down need not sit out the
            // interval.
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (due > now)
                wait (static_cast<int> (due - now));
        }
    }

    juce::AudioPluginInstance& instance;
    const double rate;
    const int block;
    // Just this field is shared while the thread runs. levels and blocks are written by the audio
    // thread without a lock, which is why printLevels has to come after stopThread.
    std::atomic<int> current { 0 };
    std::array<qv::levelsum, phases> levels {};
    std::array<juce::int64, phases> blocks {};
};

// Runs the message loop for a while, so that the plug-in's editor lays
// itself out, paints and runs its timers.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The whole screen into a PNG, as a player sees it: the editor lives in the
// plug-in's own window inside ours, which only the display server can
// picture.
bool grabScreen (const juce::File& png)
{
    // The old picture goes first, so the file existing afterwards proves that this grab wrote it.
    // The result rests on that test alone: a tool that cannot be started or leaves no file answers
    // false.
    png.deleteFile();
    juce::ChildProcess grab;
    if (grab.start (juce::StringArray { "import", "-window", "root", png.getFullPathName() }))
        grab.waitForProcessToFinish (20000);
    return png.existsAsFile();
}

// What a DAW does with a plug-in's editor while its audio thread plays: open
// it in a window of its own, close it, open it again, and show a second
// instance's editor beside it. The screen is grabbed with the first editor
// open (into PNG) and with both (beside it, "-two" added to the name).
int runEditorCycle (const Options& o, juce::AudioPluginFormat& format, const juce::PluginDescription& description,
                    juce::AudioPluginInstance& instance, double rate)
{
    if (! instance.hasEditor())
    {
        std::cerr << "qv-vst3host: the plug-in has no editor\n";
        return 5;
    }
    // Without a display JUCE's window embedding dereferences a null
    // connection; a host started by a script without DISPLAY gets told so.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "qv-vst3host: --editor needs a display (is DISPLAY set to a running X server?)\n";
        return 5;
    }
    const auto shot = juce::File::getCurrentWorkingDirectory().getChildFile (o.editorShot);
    // For example "shot.png" gets "shot-two.png" beside it.
    const auto shotOfTwo = shot.getSiblingFile (shot.getFileNameWithoutExtension() + "-two" + shot.getFileExtension());

    auto openIn = [] (juce::AudioPluginInstance& p, int x) -> std::unique_ptr<juce::DocumentWindow> {
        // Opens the editor in its own window, or returns null when the plug-in makes none. The
        // instance remembers the editor as its active one, which is how closeIn finds it again.
        auto* editor = p.createEditorIfNeeded();
        if (editor == nullptr)
            return nullptr;
        auto window = std::make_unique<juce::DocumentWindow> ("qv-vst3host", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        // The window takes its size from the editor but does not own it, so destroying the window
        // leaves the editor alive for closeIn to delete.
        window->setContentNonOwned (editor, true);
        window->setTopLeftPosition (x, 0);
        window->setVisible (true);
        return window;
    };
    auto closeIn = [] (juce::AudioPluginInstance& p, std::unique_ptr<juce::DocumentWindow>& window) {
        // The order matters here. The editor is looked up while the instance still knows it, the
        // window goes next so that it no longer shows the editor, and the deletion comes last. An
        // empty window or a missing editor passes through without effect.
        auto* editor = p.getActiveEditor();
        window.reset();
        if (editor != nullptr)
        {
            // The processor must forget its active editor before the delete; otherwise
            // getActiveEditor would return a dangling pointer, and the next createEditorIfNeeded
            // would hand it out again.
            p.editorBeingDeleted (editor);
            delete editor;
        }
    };
    auto sizeOf = [] (const std::unique_ptr<juce::DocumentWindow>& window) {
        const auto* c = window != nullptr ? window->getContentComponent() : nullptr;
        return c != nullptr ? juce::String (c->getWidth()) + "x" + juce::String (c->getHeight()) : juce::String ("0x0");
    };

    instance.setRateAndBufferSizeDetails (rate, o.block);
    instance.prepareToPlay (rate, o.block);
    // The instance is prepared before this thread starts and released after it stops, because
    // processBlock may run at any moment in between. From here on the editor work and the audio
    // overlap on purpose.
    ToneThread audio (instance, rate, o.block);
    audio.startThread (juce::Thread::Priority::high);
    int code = 0;

    pump (1000);
    // Each phase is entered before its action, so blocks played while the editor is being opened
    // or closed count for the new phase. An interruption caused by the opening thus shows up under
    // "with editor".
    audio.enterPhase (1);
    auto window = openIn (instance, 0);
    if (window == nullptr)
    {
        std::cerr << "qv-vst3host: the plug-in made no editor\n";
        code = 5;
    }
    else
    {
        pump (2500);
        std::cout << "editor " << sizeOf (window) << "\n";
        std::cout << "screenshot " << (grabScreen (shot) ? "written" : "missing") << "\n";

        audio.enterPhase (2);
        closeIn (instance, window);
        pump (1000);

        audio.enterPhase (3);
        // If the second opening fails, window is empty: the size prints as 0x0 and the cycle goes
        // on, with closeIn coping with the empty window.
        window = openIn (instance, 0);
        pump (1500);
        std::cout << "reopened " << sizeOf (window) << "\n";

        audio.enterPhase (4);
        juce::String error;
        auto second = format.createInstanceFromDescription (description, rate, o.block, error);
        if (second == nullptr)
        {
            std::cerr << "qv-vst3host: cannot instantiate a second instance: " << error << "\n";
            code = 3;
        }
        else
        {
            // The second instance is prepared but never given audio; the tone goes on through the
            // first, and that is the level the last phase measures.
            second->prepareToPlay (rate, o.block);
            auto secondWindow = openIn (*second, 400);
            pump (1500);
            // Both editors must exist and be different objects. A plug-in that shared one editor
            // between its instances would fail here with code 5.
            const bool distinct = secondWindow != nullptr && second->getActiveEditor() != nullptr
                                  && second->getActiveEditor() != instance.getActiveEditor();
            std::cout << "second editor " << (distinct ? "distinct" : "missing") << "\n";
            std::cout << "screenshot of two editors " << (grabScreen (shotOfTwo) ? "written" : "missing") << "\n";
            if (! distinct)
                code = 5;
            // The second editor is closed before its instance is destroyed, since an editor refers
            // to its processor. The first window stays open during this.
            closeIn (*second, secondWindow);
            second->releaseResources();
            second.reset();
        }
        closeIn (instance, window);
        pump (300);
    }

    // Stopping comes first: the levels may be read and the resources released only when no block
    // can still be running.
    audio.stopThread (5000);
    audio.printLevels (std::cout);
    instance.releaseResources();
    return code;
}

int run (const Options& o)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // getChildFile keeps an absolute path as it is and resolves a relative one against the working
    // directory.
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (o.plugin);
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        std::cerr << "qv-vst3host: no VST3 plug-in found in " << bundle.getFullPathName() << "\n";
        return 3;
    }
    // A bundle may hold several plug-in types, and the first is used. This is a reference into
    // types, so types has to stay alive as long as description is used, down to the second
    // instance at the end.
    const auto& description = *types.getFirst();
    std::cout << "plugin " << description.name << " by " << description.manufacturerName << " ("
              << description.category << ")\n";

    juce::AudioBuffer<float> audio;
    // Without --rate a file plays at its own rate: the reader resamples only
    // to a rate it is given.
    double rate = o.rate;
    if (o.in.isNotEmpty())
    {
        juce::String problem;
        if (! qv::readInputAudio (juce::File::getCurrentWorkingDirectory().getChildFile (o.in),
                                  o.mono || o.monoIn ? 1 : 2, rate, audio, problem))
        {
            std::cerr << "qv-vst3host: " << problem << "\n";
            return 2;
        }
    }
    // The rate is still 0 when neither --rate nor an input file supplied one. The instance and
    // every later prepare need a real rate.
    if (rate <= 0.0)
        rate = 48000.0;

    juce::String error;
    auto instance = format.createInstanceFromDescription (description, rate, o.block, error);
    if (instance == nullptr)
    {
        std::cerr << "qv-vst3host: cannot instantiate: " << error << "\n";
        return 3;
    }
    if (o.mono || o.monoIn)
    {
        // The layout is changed right after loading, before any prepareToPlay, because a
        // processor's buses must not change while it is prepared. Without these options the
        // instance keeps its default layout.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (o.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        if (! instance->setBusesLayout (layout))
        {
            std::cerr << "qv-vst3host: the plug-in refuses mono in, " << (o.mono ? "mono" : "stereo") << " out\n";
            return 3;
        }
    }

    if (o.list)
    {
        // Bypass is listed under its own word because the state test and --report-parameters leave
        // it out. Listing does not end the run; the steps after it still take place.
        for (auto* p : instance->getParameters())
        {
            if (p == instance->getBypassParameter())
                std::cout << "bypass " << p->getName (1024) << "\n";
            else
                std::cout << "param " << p->getParameterIndex() << " " << p->getName (1024) << "\n";
        }
    }

    // The state comes before the parameter changes, so --set values handed over in the render
    // override what the state contained.
    if (o.state.isNotEmpty() && ! restoreState (*instance, o.state))
        return 2;

    // All names are checked before anything is processed. The render loop depends on this, as it
    // uses the result of findParameter without testing it for null.
    for (const auto& p : o.parameters)
        if (findParameter (*instance, p.name) == nullptr)
        {
            std::cerr << "qv-vst3host: no parameter named \"" << p.name << "\"\n";
            return 2;
        }

    if (o.stateRoundTrip)
    {
        // One generator runs through both passes and the playing between them, so a failure can be
        // repeated with the same --seed, apart from the writer thread's timing.
        juce::Random random (o.seed);
        // Both passes run even if the first finds differences, and the counts are added up. The
        // instance is left with the random values last restored, so later steps do not start from
        // the loaded state.
        int differ = stateRoundTrip (*instance, random, "as loaded");
        writeWhilePlaying (*instance, random, rate, o.block);
        differ += stateRoundTrip (*instance, random, "after writes");
        if (differ > 0)
            return 4;
    }

    // The cycle releases the instance when it is done, so a render that follows prepares it
    // afresh. A nonzero code ends the run before the render.
    if (o.editorShot.isNotEmpty())
        if (const int code = runEditorCycle (o, format, description, *instance, rate); code != 0)
            return code;

    if (o.in.isNotEmpty())
    {
        // The instance keeps a bare pointer to this object on the stack, which is why the play
        // head is set back to null after the render.
        FixedTempoPlayHead head (o.tempo);
        instance->setPlayHead (&head);
        // An offline render, and the plug-in is told so.
        instance->setNonRealtime (true);
        // Just the prepare calls see this number; the loop still sends blocks of o.block. With
        // --block 512 and --announce-block 256 the plug-in is prepared for 256 and gets 512.
        const int announced = o.announcedBlock > 0 ? o.announcedBlock : o.block;
        for (const double earlier : o.earlierRates)
        {
            instance->setRateAndBufferSizeDetails (earlier, announced);
            instance->prepareToPlay (earlier, announced);
            instance->releaseResources();
        }
        instance->setRateAndBufferSizeDetails (rate, announced);
        instance->prepareToPlay (rate, announced);

        // The file's channels go to the inputs; the output has its own
        // count (mono in, stereo out plays into two).
        const int inputs = audio.getNumChannels();
        const int channels = o.mono ? 1 : 2;
        // The buffer also receives the output, so for mono in and stereo out it grows to two
        // channels, keeping the input and clearing the new one. The number of inputs was taken
        // before this and stays 1.
        if (o.monoIn)
            audio.setSize (2, audio.getNumSamples(), true, true);
        const int total = audio.getNumSamples();
        juce::AudioBuffer<float> block (channels, o.block);
        juce::MidiBuffer midi;
        // Each change is handed over once. Without these flags an early --set would be written
        // again before every block and undo later automation of the same parameter.
        std::vector<bool> parameterDone (o.parameters.size(), false);
        std::vector<bool> controlDone (o.controls.size(), false);
        for (int start = 0; start < total; start += o.block)
        {
            const int n = juce::jmin (o.block, total - start);
            // At 48000 Hz with blocks of 512, a change at 0.5 s is sample 24000, which lies in the
            // block from 23552 to 24064 and applies from 23552. Times at or past the end of the
            // file are never reached.
            const double blockStart = start / rate, blockEnd = (start + n) / rate;
            // Parameter changes take effect with the block they fall in, as a
            // host's automation does at block granularity.
            for (size_t k = 0; k < o.parameters.size(); ++k)
                if (! parameterDone[k] && o.parameters[k].seconds < blockEnd)
                {
                    // Changes due in the same block are made in command-line order, so for one
                    // parameter the last one written wins there, whatever the times say.
                    findParameter (*instance, o.parameters[k].name)->setValueNotifyingHost (o.parameters[k].value);
                    parameterDone[k] = true;
                }
            midi.clear();
            for (size_t k = 0; k < o.controls.size(); ++k)
                if (! controlDone[k] && o.controls[k].seconds < blockEnd)
                {
                    const auto& c = o.controls[k];
                    // Unlike parameters, controls keep their place inside the block. At 48000 Hz,
                    // 0.4911 s is sample 23572.8; in the block that starts at 23552 the offset is
                    // 20.8, cut to 20. The limit keeps rounding from pushing an event outside the
                    // block.
                    const int offset = juce::jlimit (0, n - 1, static_cast<int> ((c.seconds - blockStart) * rate));
                    midi.addEvent (juce::MidiMessage::controllerEvent (c.channel, c.controller, c.value), offset);
                    controlDone[k] = true;
                }
            // The last block is shorter when the length is no multiple: 1200 samples run as 512,
            // 512 and 176. The final argument keeps the memory already allocated, so shrinking
            // does not allocate again.
            block.setSize (channels, n, false, false, true);
            // Clearing first makes a channel that gets no input silent: the second one with
            // --mono-in or --first-input-only. Otherwise the plug-in would find its own previous
            // output there.
            block.clear();
            for (int c = 0; c < inputs; ++c)
                if (! (o.firstInputOnly && c == 1))
                    block.copyFrom (c, 0, audio, c, start, n);
            instance->processBlock (block, midi);
            // The output replaces the input in the same buffer, which works because this stretch
            // has already been copied into block. Nothing is shifted for latency, so the file
            // keeps its length and the result starts with the plug-in's delay.
            for (int c = 0; c < channels; ++c)
                audio.copyFrom (c, start, block, c, 0, n);
            head.samples += n;
        }
        if (o.reportLatency)
        {
            // This happens before releaseResources, so the instance is still prepared, and a
            // following state arrives as it would in a host that is running.
            printLatency (*instance, "latency");
            if (o.thenState.isNotEmpty())
            {
                if (! restoreState (*instance, o.thenState))
                    return 2;
                printLatency (*instance, "latency of the next state");
            }
        }
        instance->releaseResources();
        instance->setPlayHead (nullptr);

        juce::String problem;
        if (! qv::writeWav (juce::File::getCurrentWorkingDirectory().getChildFile (o.out), audio, rate, 32, problem))
        {
            std::cerr << "qv-vst3host: " << problem << "\n";
            return 2;
        }
        qv::levelsum levels;
        // The level covers all output channels together and is taken from the buffer that was just
        // written to the file.
        for (int c = 0; c < audio.getNumChannels(); ++c)
            levels.add (audio.getReadPointer (c), static_cast<size_t> (audio.getNumSamples()));
        levels.print (std::cout, "output");
    }
    else if (o.reportLatency)
    {
        instance->setRateAndBufferSizeDetails (rate, o.block);
        instance->prepareToPlay (rate, o.block);
        printLatency (*instance, "latency");
        if (o.thenState.isNotEmpty())
        {
            if (! restoreState (*instance, o.thenState))
                return 2;
            printLatency (*instance, "latency of the next state");
        }
        instance->releaseResources();
    }

    if (o.reportParameters)
    {
        // A DAW's message loop runs on: what the plug-in tells its host
        // from its own message thread lands here.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        for (auto* p : movableParameters (*instance))
            std::cout << "value " << p->getName (1024) << " " << juce::String (p->getValue(), 6) << "\n";
    }

    juce::MemoryBlock finalState;
    // The state is fetched once, after every step that can change it, so the saved files and the
    // second instance all work from the same bytes.
    if (o.saveState.isNotEmpty() || o.savePluginState.isNotEmpty() || o.secondInstance)
        instance->getStateInformation (finalState);
    if (o.saveState.isNotEmpty() && ! writeBytes (o.saveState, finalState))
        return 2;
    if (o.savePluginState.isNotEmpty() && ! writeBytes (o.savePluginState, pluginBytesOfHostState (finalState)))
        return 2;

    if (o.secondInstance)
    {
        auto second = format.createInstanceFromDescription (description, rate, o.block, error);
        if (second == nullptr)
        {
            std::cerr << "qv-vst3host: cannot instantiate a second instance: " << error << "\n";
            return 3;
        }
        second->setStateInformation (finalState.getData(), static_cast<int> (finalState.getSize()));
        juce::MemoryBlock again;
        second->getStateInformation (again);
        // The plug-in's own bytes are compared, not the whole host states, so JUCE's wrapping and
        // private trailer play no part in the verdict.
        const bool same = pluginBytesOfHostState (again) == pluginBytesOfHostState (finalState);
        std::cout << "second instance state: " << (same ? "identical" : "differs") << " ("
                  << pluginBytesOfHostState (again).getSize() << " bytes)\n";
        second.reset();
        if (! same)
            return 4;
    }
    // The instance goes while the format that made it and the JUCE initialiser held by main still
    // exist.
    instance.reset();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    // Help wins wherever it stands on the line, before the other arguments are checked, and
    // returns 0.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }
    Options options;
    juce::String problem;
    if (! parseArguments (args, options, problem))
    {
        std::cerr << "qv-vst3host: " << problem << "\n" << usage;
        return 2;
    }
    // Before any copy of JUCE (ours, the plug-in's) connects to the display:
    // each looks the window-manager atoms up once, when it connects, and a
    // bare server such as xvfb-run's has none of them.
    if (options.editorShot.isNotEmpty())
        if (const char* display = std::getenv ("DISPLAY"); display != nullptr && *display != 0)
            qv::internWindowManagerAtoms (display);
    // This thread is the host's message thread; the plug-in runs its own.
    const juce::ScopedJuceInitialiser_GUI juce;
    // run finishes and destroys its instances before the initialiser above is destroyed, so the
    // message manager outlives them.
    return run (options);
}
