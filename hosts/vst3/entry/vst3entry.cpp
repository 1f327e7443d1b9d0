// The plug-in's VST3 entry point: JUCE's factory (its GetPluginFactory is
// renamed for this target) behind one of ours, whose audio component fits
// the channels a host passes to the layout the plug-in holds before JUCE's
// wrapper sees them. A host that sets a mono input and still passes the two
// channels it counted when it made the plug-in would otherwise play silence:
// the wrapper blanks every block whose channel count differs from its
// layout. Everything else goes to JUCE's objects unchanged.
#undef GetPluginFactory

#include "engine/hostinputs.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <atomic>
#include <mutex>

// Declared by hand with C linkage, so the linker matches it to JUCE's renamed function by its
// plain name.
extern "C" Steinberg::IPluginFactory* PLUGIN_API qvJuceVst3PluginFactory();

namespace
{
using namespace Steinberg;

bool sameIid (const void* a, const TUID b) noexcept
{
    return FUnknownPrivate::iidEqual (a, b);
}

// The audio component: JUCE's, with the host's buses fitted on the way in.
class FittedComponent final : public Vst::IComponent, public Vst::IAudioProcessor
{
public:
    // Takes over one reference to each.
    FittedComponent (Vst::IComponent* componentIn, Vst::IAudioProcessor* processorIn) noexcept
        : component (componentIn), processor (processorIn)
    {
    }

    // FUnknown --------------------------------------------------------------
    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        // Without a place for the answer there is nothing to fill in, and the branches below write
        // through obj.
        if (obj == nullptr)
            return kInvalidArgument;
        // FUnknown is a base of both inherited interfaces, so the cast has to pick one. It goes
        // through IComponent each time, which gives a host comparing FUnknown pointers the same
        // address for the same object.
        if (sameIid (asked, FUnknown_iid) || sameIid (asked, IPluginBase_iid) || sameIid (asked, Vst::IComponent_iid))
            *obj = static_cast<Vst::IComponent*> (this);
        else if (sameIid (asked, Vst::IAudioProcessor_iid))
            *obj = static_cast<Vst::IAudioProcessor*> (this);
        else
            return component->queryInterface (asked, obj); // the connection point, unit info...
        // Counts the pointer just handed out. The delegated case has returned already, as the
        // inner component answers for its own references.
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        // The new count is kept in a local because the member no longer exists after delete this.
        const uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    // IPluginBase, IComponent -------------------------------------------------
    tresult PLUGIN_API initialize (FUnknown* context) override
    {
        const tresult result = component->initialize (context);
        // Read whatever the result was: the counts come from what the component reports now, not
        // from whether the call succeeded.
        readLayout();
        return result;
    }
    tresult PLUGIN_API terminate() override { return component->terminate(); }
    tresult PLUGIN_API getControllerClassId (TUID classId) override { return component->getControllerClassId (classId); }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override { return component->setIoMode (mode); }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override
    {
        return component->getBusCount (type, dir);
    }
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return component->getBusInfo (type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& in, Vst::RoutingInfo& out) override
    {
        return component->getRoutingInfo (in, out);
    }
    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        const tresult result = component->activateBus (type, dir, index, state);
        // Switching a bus can change what the component reports for it, so the counts used by
        // process are refreshed.
        readLayout();
        return result;
    }
    tresult PLUGIN_API setActive (TBool state) override
    {
        const tresult result = component->setActive (state);
        readLayout();
        return result;
    }
    tresult PLUGIN_API setState (IBStream* state) override { return component->setState (state); }
    tresult PLUGIN_API getState (IBStream* state) override { return component->getState (state); }

    // IAudioProcessor ---------------------------------------------------------
    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                           Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        const tresult result = processor->setBusArrangements (inputs, numIns, outputs, numOuts);
        // The host's request may be refused, so the counts are read back from the plug-in instead
        // of being taken from the arguments.
        readLayout();
        return result;
    }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement (dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize (int32 size) override { return processor->canProcessSampleSize (size); }
    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
    {
        const tresult result = processor->setupProcessing (setup);
        readLayout();
        return result;
    }
    tresult PLUGIN_API setProcessing (TBool state) override { return processor->setProcessing (state); }
    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        // Each count is loaded once per block, so the test and the fitting below work with the
        // same number even if readLayout stores a new one meanwhile. Relaxed order is enough
        // because no other data is published through these counts.
        const int wantedIn = inputChannels.load (std::memory_order_relaxed);
        const int wantedOut = outputChannels.load (std::memory_order_relaxed);
        // The two directions are judged separately: a stereo host on a plug-in with mono input and
        // stereo output gets its input fitted and its output passed through.
        const bool fitIn = needsFit (data.inputs, data.numInputs, wantedIn, data.symbolicSampleSize);
        const bool fitOut = needsFit (data.outputs, data.numOutputs, wantedOut, data.symbolicSampleSize);
        if (! fitIn && ! fitOut)
            return processor->process (data);

        // Only the main buses are fitted; any others pass as the host gave them.
        Vst::AudioBusBuffers inputs[kMaxBuses], outputs[kMaxBuses];
        // These arrays are on the stack, which avoids allocating on the audio thread. The fitted
        // buses point into them, so they have to last until the inner process call returns.
        float* inputChannelsFitted[qv::kMaxFittedChannels];
        float* outputChannelsFitted[qv::kMaxFittedChannels];
        // A shallow copy: events, parameters and context are still the host's, while the bus
        // pointers can be replaced without touching the host's structure.
        Vst::ProcessData fitted = data;
        if (fitIn)
        {
            // The whole list of buses is copied so that changing bus 0 leaves the host's own array
            // alone. needsFit has already limited the count to kMaxBuses, so the copy fits.
            std::copy_n (data.inputs, data.numInputs, inputs);
            inputs[0].numChannels = qv::fitHostChannels (data.inputs[0].channelBuffers32, data.inputs[0].numChannels,
                                                         wantedIn, inputChannelsFitted);
            inputs[0].channelBuffers32 = inputChannelsFitted;
            // The flags hold one bit per channel as the host numbered them, which need not match
            // the fitted channels. Zero marks none as silent, so the plug-in reads the samples.
            inputs[0].silenceFlags = 0;
            fitted.inputs = inputs;
        }
        if (fitOut)
        {
            std::copy_n (data.outputs, data.numOutputs, outputs);
            outputs[0].numChannels = qv::fitHostChannels (data.outputs[0].channelBuffers32,
                                                          data.outputs[0].numChannels, wantedOut, outputChannelsFitted);
            outputs[0].channelBuffers32 = outputChannelsFitted;
            fitted.outputs = outputs;
        }
        const tresult result = processor->process (fitted);
        if (fitOut)
        {
            // Host outputs past the layout's play its last channel.
            auto& host = data.outputs[0];
            const float* last = host.channelBuffers32[wantedOut - 1];
            // With a mono layout and a stereo host, c takes the value 1 and channel 0 is copied
            // into channel 1. With fewer host channels than the layout has, the loop does not run.
            for (int32 c = wantedOut; c < host.numChannels; ++c)
                if (host.channelBuffers32[c] != last)
                    std::copy_n (last, std::max (0, data.numSamples), host.channelBuffers32[c]);
            // The plug-in wrote its flags to the local copy of the bus, so the host's are set
            // here. Zero claims no silence, which also holds for the channels just filled.
            host.silenceFlags = 0;
        }
        return result;
    }

private:
    // Sizes the bus arrays in process. needsFit turns down a longer list, which then goes to the
    // plug-in as the host gave it.
    static constexpr int32 kMaxBuses = 4;

    // Private, so the object can be deleted only through release. It gives back the two references
    // taken over by the constructor.
    ~FittedComponent()
    {
        processor->release();
        component->release();
    }

    // The channel counts of the main buses the plug-in holds, 0 for a bus
    // it has not got or that is switched off (those pass untouched).
    void readLayout() noexcept
    {
        // Answers for bus 0 of one direction. The arrangement has one bit per speaker, so stereo,
        // with two bits set, counts as 2.
        const auto count = [this] (Vst::BusDirection dir) {
            Vst::SpeakerArrangement arrangement = 0;
            Vst::BusInfo info {};
            if (component->getBusInfo (Vst::kAudio, dir, 0, info) != kResultOk || info.busType != Vst::kMain
                || processor->getBusArrangement (dir, 0, arrangement) != kResultOk)
                return 0;
            return static_cast<int> (Vst::SpeakerArr::getChannelCount (arrangement));
        };
        // Called after each forwarded call that can change the buses; process picks the values up
        // at its next block.
        inputChannels.store (count (Vst::kInput), std::memory_order_relaxed);
        outputChannels.store (count (Vst::kOutput), std::memory_order_relaxed);
    }

    static bool needsFit (const Vst::AudioBusBuffers* buses, int32 count, int wanted, int32 sampleSize) noexcept
    {
        // A wanted count of 0 means there is no layout to fit to, and one above kMaxFittedChannels
        // would overrun the pointer arrays in process. Blocks of 64-bit samples pass through
        // because the fitting works on channelBuffers32.
        if (buses == nullptr || count < 1 || count > kMaxBuses || wanted <= 0 || wanted > qv::kMaxFittedChannels
            || sampleSize != Vst::kSample32)
            return false;
        const auto& main = buses[0];
        // Equal counts need no work, and a bus without channels has nothing to fit from.
        if (main.numChannels <= 0 || main.numChannels == wanted || main.channelBuffers32 == nullptr)
            return false;
        // One null channel pointer is enough to leave the bus as it is, since the fitting and the
        // copy afterwards rely on real buffers.
        return std::none_of (main.channelBuffers32, main.channelBuffers32 + main.numChannels,
                             [] (const float* channel) { return channel == nullptr; });
    }

    // Starts at 1 for the creator, which createInstance drops once the host has its own reference.
    std::atomic<uint32> references { 1 };
    Vst::IComponent* component;
    Vst::IAudioProcessor* processor;
    // Zero until the first readLayout, so blocks before that would pass unfitted.
    std::atomic<int> inputChannels { 0 }, outputChannels { 0 };
};

// JUCE's factory, making our component in place of its own.
class FittingFactory final : public IPluginFactory3
{
public:
    explicit FittingFactory (IPluginFactory* innerIn) noexcept : inner (innerIn)
    {
        // A successful query adds a reference, so inner2 and inner3 are counted separately from
        // inner. Each stays null when the inner factory lacks that version.
        void* obj = nullptr;
        if (inner->queryInterface (IPluginFactory2_iid, &obj) == kResultOk)
            inner2 = static_cast<IPluginFactory2*> (obj);
        obj = nullptr;
        if (inner->queryInterface (IPluginFactory3_iid, &obj) == kResultOk)
            inner3 = static_cast<IPluginFactory3*> (obj);
    }

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        // The newer versions are offered only when the inner factory has them, so a host can fall
        // back to an older one. The interfaces derive from one another in a single line, so one
        // pointer serves for all four.
        if (sameIid (asked, FUnknown_iid) || sameIid (asked, IPluginFactory_iid) || (sameIid (asked, IPluginFactory2_iid) && inner2)
            || (sameIid (asked, IPluginFactory3_iid) && inner3))
        {
            *obj = static_cast<IPluginFactory3*> (this);
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return inner->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return inner->getClassInfo (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        return inner2 != nullptr ? inner2->getClassInfo2 (index, info) : kNotImplemented;
    }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return inner3 != nullptr ? inner3->getClassInfoUnicode (index, info) : kNotImplemented;
    }
    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return inner3 != nullptr ? inner3->setHostContext (context) : kNotImplemented;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString asked, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        // Created first as plain FUnknown, so that its interfaces can be examined before the host
        // receives anything.
        void* made = nullptr;
        // The audio component comes as JUCE makes it for any interface it has
        // (a host may ask for the component or for its processor); the edit
        // controller, which has neither, is JUCE's own.
        if (inner->createInstance (cid, FUnknown_iid, &made) != kResultOk || made == nullptr)
            return inner->createInstance (cid, asked, obj);
        auto* unknown = static_cast<FUnknown*> (made);
        void* asComponent = nullptr;
        void* asProcessor = nullptr;
        // Each successful query adds a reference, which either passes to FittedComponent or is
        // released below.
        const bool isComponent = unknown->queryInterface (Vst::IComponent_iid, &asComponent) == kResultOk && asComponent;
        const bool isProcessor = unknown->queryInterface (Vst::IAudioProcessor_iid, &asProcessor) == kResultOk && asProcessor;
        if (! (isComponent && isProcessor))
        {
            if (asComponent != nullptr)
                static_cast<FUnknown*> (asComponent)->release();
            if (asProcessor != nullptr)
                static_cast<FUnknown*> (asProcessor)->release();
            // An object that is not both goes out unwrapped. The query takes the host's reference
            // before the creation reference is dropped; if the query fails, that last release
            // frees the object.
            const tresult result = unknown->queryInterface (asked, obj);
            unknown->release();
            return result;
        }
        // The component and processor references keep the object alive from here, and the wrapper
        // takes them over.
        unknown->release();
        auto* fitted = new FittedComponent (static_cast<Vst::IComponent*> (asComponent),
                                            static_cast<Vst::IAudioProcessor*> (asProcessor));
        // The wrapper starts at 1, a query it answers itself makes 2, and the release leaves the
        // host's 1. If the query fails, the release reaches 0 and deletes the wrapper, which
        // releases the inner references too.
        const tresult result = fitted->queryInterface (asked, obj);
        fitted->release();
        return result;
    }

private:
    ~FittingFactory()
    {
        if (inner3 != nullptr)
            inner3->release();
        if (inner2 != nullptr)
            inner2->release();
        inner->release();
    }

    std::atomic<uint32> references { 1 };
    IPluginFactory* inner;
    IPluginFactory2* inner2 = nullptr;
    IPluginFactory3* inner3 = nullptr;
};

// Guards the shared factory pointer together with the count reaching zero.
std::mutex factoryLock;
FittingFactory* factory = nullptr;

uint32 PLUGIN_API FittingFactory::release()
{
    // Holding the lock across the decrement and the clearing keeps GetPluginFactory from handing
    // out a factory that is about to be deleted. The mutex is a global, so it can still be
    // unlocked after delete this.
    const std::lock_guard<std::mutex> lock (factoryLock);
    const uint32 left = --references;
    if (left == 0)
    {
        // Cleared so that the next GetPluginFactory call builds a new factory instead of returning
        // a deleted one.
        factory = nullptr;
        delete this;
    }
    return left;
}
} // namespace

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    const std::lock_guard<std::mutex> lock (factoryLock);
    if (factory != nullptr)
    {
        // Each caller receives a reference of its own and has to release it.
        factory->addRef();
        return factory;
    }
    auto* inner = qvJuceVst3PluginFactory();
    if (inner == nullptr)
        return nullptr;
    // The new factory's initial count of 1 is this caller's reference, so there is no addRef here.
    // It also takes over the reference to inner and releases it in its destructor.
    factory = new FittingFactory (inner);
    return factory;
}
