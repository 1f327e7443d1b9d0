#include "hosts/vst3/vst3processor.h"

#include "engine/hostinputs.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

using namespace Steinberg;

// Forwards everything to the wrapper's interface, whose object it lives in:
// its references are that object's, so it goes when the wrapper does.
struct jVst3AudioProcessor::BlockSplitter final : public Vst::IAudioProcessor
{
    explicit BlockSplitter (Vst::IAudioProcessor& own) : wrapped (own) {}
    virtual ~BlockSplitter() = default;

    // Any other interface is the wrapper's; asked for this one, the wrapper
    // answers with this splitter again.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override { return wrapped.queryInterface (iid, obj); }
    uint32 PLUGIN_API addRef() override { return wrapped.addRef(); }
    uint32 PLUGIN_API release() override { return wrapped.release(); }

    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs,
                                           int32 numOuts) override
    {
        const auto result = wrapped.setBusArrangements (inputs, numIns, outputs, numOuts);
        readLayout();
        return result;
    }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return wrapped.getBusArrangement (dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize (int32 size) override { return wrapped.canProcessSampleSize (size); }
    uint32 PLUGIN_API getLatencySamples() override { return wrapped.getLatencySamples(); }
    tresult PLUGIN_API setProcessing (TBool state) override
    {
        readLayout();
        return wrapped.setProcessing (state);
    }
    uint32 PLUGIN_API getTailSamples() override { return wrapped.getTailSamples(); }

    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
    {
        const auto result = wrapped.setupProcessing (setup);
        if (result == kResultTrue)
            announced.store (setup.maxSamplesPerBlock);
        readLayout();
        return result;
    }

    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        // A host that set a mono input and still passes the two channels it
        // counted when it made the plug-in would otherwise play silence: the
        // wrapper blanks every block whose channel count differs from its
        // layout. Only the main buses are fitted; any others pass as given.
        const int wantedIn = inputChannels.load (std::memory_order_relaxed);
        const int wantedOut = outputChannels.load (std::memory_order_relaxed);
        const bool fitIn = needsFit (data.inputs, data.numInputs, wantedIn, data.symbolicSampleSize);
        const bool fitOut = needsFit (data.outputs, data.numOutputs, wantedOut, data.symbolicSampleSize);
        if (! fitIn && ! fitOut)
            return playFitted (data);

        std::array<Vst::AudioBusBuffers, kBuses> inputs {}, outputs {};
        std::array<float*, qv::kMaxFittedChannels> fittedIn {}, fittedOut {};
        Vst::ProcessData fitted = data;
        if (fitIn)
        {
            std::copy_n (data.inputs, data.numInputs, inputs.data());
            inputs[0].numChannels = qv::fitHostChannels (data.inputs[0].channelBuffers32, data.inputs[0].numChannels,
                                                         wantedIn, fittedIn.data());
            inputs[0].channelBuffers32 = fittedIn.data();
            inputs[0].silenceFlags = 0;
            fitted.inputs = inputs.data();
        }
        if (fitOut)
        {
            std::copy_n (data.outputs, data.numOutputs, outputs.data());
            outputs[0].numChannels = qv::fitHostChannels (data.outputs[0].channelBuffers32, data.outputs[0].numChannels,
                                                          wantedOut, fittedOut.data());
            outputs[0].channelBuffers32 = fittedOut.data();
            fitted.outputs = outputs.data();
        }
        const auto result = playFitted (fitted);
        if (fitOut)
        {
            // Host outputs past the layout's play its last channel.
            auto& host = data.outputs[0];
            const float* last = host.channelBuffers32[wantedOut - 1];
            for (int32 c = wantedOut; c < host.numChannels; ++c)
                if (host.channelBuffers32[c] != last)
                    std::copy_n (last, std::max<int32> (0, data.numSamples), host.channelBuffers32[c]);
            host.silenceFlags = 0;
        }
        return result;
    }

private:
    tresult playFitted (Vst::ProcessData& data)
    {
        const int largest = announced.load();
        if (largest <= 0 || data.numSamples <= largest)
            return wrapped.process (data);
        return processInPieces (data, largest);
    }

    // The channel counts of the main buses as the plug-in's layout holds
    // them (0 for a bus it has not got: those pass untouched).
    void readLayout() noexcept
    {
        const auto count = [this] (Vst::BusDirection dir) {
            Vst::SpeakerArrangement arrangement = 0;
            if (wrapped.getBusArrangement (dir, 0, arrangement) != kResultTrue)
                return 0;
            return static_cast<int> (Vst::SpeakerArr::getChannelCount (arrangement));
        };
        inputChannels.store (count (Vst::kInput), std::memory_order_relaxed);
        outputChannels.store (count (Vst::kOutput), std::memory_order_relaxed);
    }

    static bool needsFit (const Vst::AudioBusBuffers* buses, int32 count, int wanted, int32 sampleSize) noexcept
    {
        if (buses == nullptr || count < 1 || count > kBuses || wanted <= 0 || wanted > qv::kMaxFittedChannels
            || sampleSize != Vst::kSample32)
            return false;
        const auto& main = buses[0];
        if (main.numChannels <= 0 || main.numChannels == wanted || main.channelBuffers32 == nullptr)
            return false;
        return std::none_of (main.channelBuffers32, main.channelBuffers32 + main.numChannels,
                             [] (const float* channel) { return channel == nullptr; });
    }

    // Buses and channels a piece can carry; the plug-in has one bus each way
    // of at most two channels.
    static constexpr int kBuses = 4, kChannels = 8;
    using Pointers = std::array<std::array<void*, kChannels>, kBuses>;

    static bool fits (const Vst::AudioBusBuffers* buses, int32 count)
    {
        if (count < 0 || count > kBuses || (count > 0 && buses == nullptr))
            return false;
        for (int32 b = 0; b < count; ++b)
            if (buses[b].numChannels < 0 || buses[b].numChannels > kChannels)
                return false;
        return true;
    }

    // The buses of a piece: the host's, their channels moved on to `start`.
    static void shift (const Vst::AudioBusBuffers* from, int32 count, bool doubles, int32 start, Vst::AudioBusBuffers* to,
                       Pointers& pointers)
    {
        for (int32 b = 0; b < count; ++b)
        {
            to[b] = from[b];
            auto** channels = reinterpret_cast<void**> (doubles ? static_cast<void*> (from[b].channelBuffers64)
                                                                : static_cast<void*> (from[b].channelBuffers32));
            auto& own = pointers[static_cast<size_t> (b)];
            for (int32 c = 0; c < from[b].numChannels; ++c)
            {
                void* p = channels != nullptr ? channels[c] : nullptr;
                own[static_cast<size_t> (c)] =
                    p == nullptr ? nullptr
                                 : static_cast<char*> (p) + static_cast<size_t> (start) * (doubles ? sizeof (double) : sizeof (float));
            }
            if (channels == nullptr)
                continue;
            if (doubles)
                to[b].channelBuffers64 = reinterpret_cast<Vst::Sample64**> (own.data());
            else
                to[b].channelBuffers32 = reinterpret_cast<Vst::Sample32**> (own.data());
        }
    }

    tresult processInPieces (Vst::ProcessData& data, int largest)
    {
        const bool doubles = data.symbolicSampleSize == Vst::kSample64;
        if (! fits (data.inputs, data.numInputs) || ! fits (data.outputs, data.numOutputs))
        {
            // Nothing this can cut safely: the block is refused, and the
            // outputs it can reach play silence.
            for (int32 b = 0; fits (data.outputs, data.numOutputs) && b < data.numOutputs; ++b)
                for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                    if (auto** channels = reinterpret_cast<void**> (data.outputs[b].channelBuffers32);
                        channels != nullptr && channels[c] != nullptr)
                        std::memset (channels[c], 0,
                                     static_cast<size_t> (data.numSamples) * (doubles ? sizeof (double) : sizeof (float)));
            return kResultOk;
        }

        std::array<Vst::AudioBusBuffers, kBuses> inputs {}, outputs {};
        Pointers inputPointers {}, outputPointers {};
        Vst::ProcessContext context {};
        tresult result = kResultOk;
        for (int32 start = 0; start < data.numSamples && result == kResultOk; start += largest)
        {
            const int32 n = std::min<int32> (largest, data.numSamples - start);
            Vst::ProcessData piece = data;
            piece.numSamples = n;
            shift (data.inputs, data.numInputs, doubles, start, inputs.data(), inputPointers);
            shift (data.outputs, data.numOutputs, doubles, start, outputs.data(), outputPointers);
            piece.inputs = data.numInputs > 0 ? inputs.data() : nullptr;
            piece.outputs = data.numOutputs > 0 ? outputs.data() : nullptr;
            // The host's parameter changes and events arrive with the first
            // piece; what the plug-in tells the host leaves with the last.
            if (start > 0)
            {
                piece.inputParameterChanges = nullptr;
                piece.inputEvents = nullptr;
            }
            if (start + n < data.numSamples)
            {
                piece.outputParameterChanges = nullptr;
                piece.outputEvents = nullptr;
            }
            if (data.processContext != nullptr)
            {
                context = *data.processContext;
                context.projectTimeSamples += start;
                context.continousTimeSamples += start;
                piece.processContext = &context;
            }
            result = wrapped.process (piece);
        }
        return result;
    }

    Vst::IAudioProcessor& wrapped;
    std::atomic<int32> announced { 0 };
    std::atomic<int> inputChannels { 0 }, outputChannels { 0 };
};

jVst3AudioProcessor::jVst3AudioProcessor() = default;

jVst3AudioProcessor::~jVst3AudioProcessor() = default;

int32_t jVst3AudioProcessor::queryIAudioProcessor (const Steinberg::TUID iid, void** obj)
{
    *obj = nullptr;
    if (! FUnknownPrivate::iidEqual (iid, Vst::IAudioProcessor_iid))
        return kNoInterface;
    if (splitter == nullptr)
    {
        // The wrapper makes itself the processor's play head when it makes
        // the processor; it is also the interface the splitter stands for.
        auto* own = dynamic_cast<Vst::IAudioProcessor*> (getPlayHead());
        if (own == nullptr)
            return kNoInterface;
        splitter = std::make_unique<BlockSplitter> (*own);
    }
    // The wrapper's answer too, in a build with JUCE's assertions on (which
    // then notes that both answered): this one is taken.
    splitter->addRef();
    *obj = static_cast<Vst::IAudioProcessor*> (splitter.get());
    return kResultOk;
}
