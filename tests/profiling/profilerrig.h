#pragma once

// A bench for the amp profiler circuits: a module, an engine and an editor
// that record what the circuit asks of them, a simulated amplifier the
// module's network runs between the profiler's output and its input, and
// Ogg Opus stimuli written into a temporary shared data folder.

#include "circuits/framework/moduleservices.h"
#include "presets/sharedfolder.h"
#include "profiling/vexilprofiler.h"
#include "tests/support/answeringchooser.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <opus/opusenc.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace profilerrig
{
constexpr double kPi = 3.14159265358979323846;

inline int appendBytes (void* user, const unsigned char* ptr, opus_int32 len)
{
    static_cast<juce::MemoryBlock*> (user)->append (ptr, size_t (len));
    return 0;
}
inline int closeNothing (void*) { return 0; }

// A mono Ogg Opus file of 48 kHz samples.
inline bool writeOpus (const juce::File& file, const std::vector<float>& samples)
{
    juce::MemoryBlock out;
    OpusEncCallbacks callbacks { appendBytes, closeNothing };
    OggOpusComments* comments = ope_comments_create();
    int error = 0;
    OggOpusEnc* enc = ope_encoder_create_callbacks (&callbacks, &out, comments, 48000, 1, 0, &error);
    if (enc == nullptr)
    {
        ope_comments_destroy (comments);
        return false;
    }
    ope_encoder_ctl (enc, OPE_SET_SERIALNO (77));
    ope_encoder_ctl (enc, OPUS_SET_BITRATE (128000));
    ope_encoder_write_float (enc, samples.data(), int (samples.size()));
    ope_encoder_drain (enc);
    ope_encoder_destroy (enc);
    ope_comments_destroy (comments);
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (out.getData(), out.getSize());
}

// A guitar-like test sequence: plucked notes over three octaves in a
// scattered order, slightly out of tune and slightly inharmonic as strings
// are, picked from soft to hard, each with a short pick transient.
inline std::vector<float> testSequence (double seconds, unsigned seed = 7)
{
    const int n = int (seconds * 48000.0);
    std::vector<float> out (size_t (n), 0.0f);
    juce::Random random { juce::int64 (seed) };
    int start = 2400;
    int index = 0;
    while (start < n - 4800)
    {
        const int semitone = (index * 17) % 37;
        const double f = 82.4 * std::pow (2.0, (semitone + 0.4 * (random.nextDouble() - 0.5)) / 12.0);
        const double level = 0.25 + 0.75 * random.nextDouble();
        const int length = 9000 + random.nextInt (12000);
        const double b = 0.0002 * random.nextDouble();
        for (int h = 1; h <= 40; ++h)
        {
            const double fh = f * h * std::sqrt (1.0 + b * h * h);
            if (fh > 16000.0)
                break;
            const double a = (0.6 + 0.8 * random.nextDouble()) / h;
            const double phase = random.nextDouble() * 2.0 * kPi;
            const double decay = 2.0 + 0.15 * h;
            for (int k = 0; k < length && start + k < n; ++k)
            {
                const double t = k / 48000.0;
                out[size_t (start + k)] += float (0.3 * level * a * std::exp (-t * decay) * std::sin (2.0 * kPi * fh * t + phase));
            }
        }
        for (int k = 0; k < 480 && start + k < n; ++k)
            out[size_t (start + k)] += float (level * 0.3 * (random.nextDouble() * 2.0 - 1.0) * (1.0 - k / 480.0));
        start += length / 2 + random.nextInt (length / 2);
        ++index;
    }
    float peak = 0.0f;
    for (float v : out)
        peak = std::max (peak, std::abs (v));
    for (float& v : out)
        v = v / peak * 0.9f;
    return out;
}

// The editor: progress requests by id, and the messages posted back, which
// the rig hands to the circuit as a dialog would.
class RecordingEditor final : public jcEditorServices
{
public:
    struct Request
    {
        juce::String id, text, first, second, third;
    };
    void beginProgress (II_circuit*, const juce::String& key, const juce::String&, const juce::String& header,
                        const juce::String& a, const juce::String& b, const juce::String& c) override
    {
        requests.push_back ({ key, header, a, b, c });
    }
    void updateProgress (const juce::String& key, const juce::String&, double value, double, double,
                         const juce::String&) override
    {
        lastProgress[key] = value;
    }
    void postRTGUIMessage (II_circuit*, const juce::String& name, const juce::String& value) override
    {
        posted.push_back ({ name, value });
    }

    std::vector<Request> requests;
    std::map<juce::String, double> lastProgress;
    std::deque<std::pair<juce::String, juce::String>> posted;
};

class RecordingEngine final : public jcEngineServices
{
public:
    juce::var getGlobalSetting (const juce::String&) override { return {}; }
    bool setGlobalSetting (const juce::String&, const juce::var&, bool, bool) override { return true; }
    void addToSamplePump (jcModuleServices* m) override { pumped = m; }
    void removeFromSamplePump (jcModuleServices*) override { pumped = nullptr; }
    void setCaptureModule (jcModuleServices* m) override { capture = m; }
    bool saveModulePreset (jcModuleServices*, const juce::File& file) override
    {
        savedPresets.add (file.getFileNameWithoutExtension());
        return true;
    }
    juce::AudioFormatManager* getAudioFormatManager() override { return nullptr; }
    juce::String getSharedDataFolder() override { return shared; }
    jcEditorServices* getEditor() override { return withEditor ? &editor : nullptr; }
    void raiseBusyCounter() override { ++busy; }
    void lowerBusyCounter() override { --busy; }

    juce::String shared;
    RecordingEditor editor;
    bool withEditor = true;
    int busy = 0;
    jcModuleServices* pumped = nullptr;
    jcModuleServices* capture = nullptr;
    juce::StringArray savedPresets;
};

// The module: its routing and gain parameters, the kernel it caches for the
// profiler, and the circuit parameters it hands on.
class RecordingModule final : public jcModuleServices
{
public:
    juce::CriticalSection* getAudioLock() override { return &lock; }
    void showMessage (const juce::String& text) override { messages.add (text); }
    bool isAudioPrepared() const override { return audioPrepared; }
    bool getAlwaysApplyTransformations() const override { return always; }
    void setAlwaysApplyTransformations (bool a) override { always = a; }
    juce::String getName() const override { return "Amp Profiler"; }
    void prepare (bool, bool, bool) override {}
    void refreshCircuitProcessFunctions (II_circuit* c) override
    {
        ++refreshes;
        if (c != nullptr)
            kernel = c->getKernel (true);
    }
    void refreshControlPanel() override {}
    juce::Component* getEditorComponent() override { return nullptr; }
    void say (const juce::String& message, const juce::var& value, const juce::var&, const juce::var&) override
    {
        values.set (message, value);
    }
    bool setParameter (const juce::String& name, const juce::var& value, bool) override
    {
        values.set (name, value);
        return true;
    }
    juce::var getMessageValue (const juce::String& name) override
    {
        return values.contains (name) ? values[name] : juce::var();
    }
    void setStateProperty (const juce::String& name, const juce::var& value) override { values.set (name, value); }
    jcEngineServices* getEngine() override { return &engine; }
    jcModuleGuiServices* getModuleGui() override { return nullptr; }
    void setCircuitParameter (const juce::String& name, const juce::var& value) override
    {
        circuitParameters.set (name, value);
    }

    double knob (const char* name, double fallback = 0.5) const
    {
        return values.contains (name) ? double (values[name]) : fallback;
    }

    juce::CriticalSection lock;
    RecordingEngine engine;
    bool audioPrepared = true;
    bool always = false;
    int refreshes = 0;
    qv::SampleEntry kernel;
    juce::NamedValueSet values;
    juce::NamedValueSet circuitParameters;
    juce::StringArray messages;
};

// Answers the file dialogs with what a test put in: each request takes the
// next answer (none: cancelled). Records the requests and whether the
// engine was held while one was asked.
struct FileAnswers
{
    explicit FileAnswers (RecordingEngine* engineToWatch = nullptr) : engine (engineToWatch) {}

    RecordingEngine* engine = nullptr;
    std::deque<juce::Array<juce::File>> answers;
    std::vector<qv::FileChooserRequest> requests;
    bool askedWhileBusy = false;
    qvtest::AnsweringChooser chooser { [this] (const qv::FileChooserRequest& r) {
        requests.push_back (r);
        if (engine != nullptr && engine->busy != 0)
            askedWhileBusy = true;
        if (answers.empty())
            return juce::Array<juce::File>();
        auto a = answers.front();
        answers.pop_front();
        return a;
    } };
};

// The shared data folder of the process pointed at a temporary one.
struct SharedFolder
{
    SharedFolder()
    {
        saved = sharedFolderPath;
        sharedFolderPath = temp.folder().getFullPathName();
        // The analyses read the product's own settings.
        qvtest::sourceDir().getChildFile ("data/Q5_vexil.xml").copyFileTo (temp.file ("Q5_vexil.xml"));
    }
    ~SharedFolder() { sharedFolderPath = saved; }
    juce::File templates (const juce::String& name) const
    {
        return temp.file ("profiles/revexil_templates/" + name);
    }
    qvtest::TempFolder temp;
    juce::String saved;
};

// A profiler in the recording module, prepared at 48 kHz. The module's
// network between the profiler's output and its input is `amp`, run while
// the module input is not external; while it is, the input is `external`.
template <class Circuit>
struct Rig
{
    explicit Rig (double rate = 48000.0)
    {
        module.engine.shared = sharedFolderPath;
        circuit = std::make_unique<Circuit> (juce::String (std::is_same_v<Circuit, vexil_profiler<float>>
                                                                   || std::is_same_v<Circuit, vexil_profiler<double>>
                                                               ? "vexil_profiler"
                                                               : "vexil_profiler_v3"),
                                             1, juce::ValueTree ("circuit"), nullptr, &module);
        circuit->declareParameters();
        circuit->sampleRate = rate;
        circuit->updateModel();
        circuit->reset();
        module.kernel = circuit->getKernel (true);
    }

    vexilprofilercore& core() { return circuit->getCore(); }

    float step (float x)
    {
        circuit->getInputPin (0)->value[0] = x;
        circuit->getInputPin (0)->value[1] = x;
        module.kernel();
        return circuit->getOutputValuePtr (0)[0];
    }

    // Runs the module for n samples, then lets the relay and the editor
    // deliver what the circuit posted, as the message thread would.
    void run (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const bool external = module.knob ("MODULE_INPUT_EXTERNAL", 1.0) != 0.0;
            const float in = external ? (externalInput ? externalInput (sampleIndex) : 0.0f) : amp (last);
            last = step (in);
            ++sampleIndex;
        }
        deliver();
    }

    void deliver()
    {
        core().deliverStepEvents();
        auto& posted = module.engine.editor.posted;
        while (! posted.empty())
        {
            const auto message = posted.front();
            posted.pop_front();
            circuit->setParameter (message.first, message.second);
        }
    }

    // Runs until the state is one of the given ones or the budget of samples
    // is used up; answers whether it got there.
    bool runUntil (std::initializer_list<int> states, int budget, int block = 4096)
    {
        for (int used = 0; used < budget; used += block)
        {
            for (int s : states)
                if (core().getState() == s)
                    return true;
            run (block);
        }
        for (int s : states)
            if (core().getState() == s)
                return true;
        return false;
    }

    const RecordingEditor::Request* lastRequest (const juce::String& id) const
    {
        const auto& r = module.engine.editor.requests;
        for (auto it = r.rbegin(); it != r.rend(); ++it)
            if (it->id == id)
                return &*it;
        return nullptr;
    }

    RecordingModule module;
    std::unique_ptr<Circuit> circuit;
    std::function<float (float)> amp = [] (float x) { return x; };
    std::function<float (long)> externalInput;
    float last = 0.0f;
    long sampleIndex = 0;
};
} // namespace profilerrig
