#include "tools/common/toolengine.h"

#include "circuits/digital/tcccircuit.h"
#include "engine/engine.h"
#include "engine/paramthread.h"
#include "engine/modulelibrary.h"
#include "presets/hostservices.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <set>

namespace qv
{
ToolMessagePrinter::ToolMessagePrinter (jcEngine& e, std::ostream& err) : engine (e)
{
    // Notices come on the threads that raise them, several at once (the C
    // programs' builders each say why theirs did not start): each is printed
    // whole, on its own line, or they ran together. A set-up that is loaded
    // again (a render's chain, composed into a preset and played from it)
    // meets the same problems again in new modules: each is printed once.
    struct Printed
    {
        std::mutex lock;
        std::set<juce::String> lines;
    };
    auto printed = std::make_shared<Printed>();
    auto printOnce = [printed, &err] (const juce::String& line) {
        const std::lock_guard<std::mutex> guard (printed->lock);
        if (printed->lines.insert (line).second)
            err << (line + "\n") << std::flush;
    };
    previousBox = setWarningBoxHandler (
        [printOnce] (const juce::String& title, const juce::String& text, const juce::String& button) {
            printOnce (title + ": " + text + " [" + button + "]");
        });
    engine.setNotificationSink ([printOnce] (const EngineNotification& n) {
        printOnce ((n.title.isNotEmpty() ? n.title + ": " : juce::String()) + n.message);
    });
    previousNoOneToAsk = setNoOneToAsk (true);
}

ToolMessagePrinter::~ToolMessagePrinter()
{
    engine.setNotificationSink ({});
    setWarningBoxHandler (std::move (previousBox));
    setNoOneToAsk (previousNoOneToAsk);
}

void takeOverParameterThread (jcEngine& engine)
{
    engine.setOfflineRendering (true);
}

void runParameterThread (jcEngine& engine)
{
    engine.runParameterWork();
}

void renderThroughEngine (jcEngine& engine, juce::AudioBuffer<float>& audio, int blockSize)
{
    const int channels = juce::jlimit (1, 2, audio.getNumChannels());
    const int length = audio.getNumSamples();
    if (audio.getNumChannels() < 1 || blockSize < 1)
        return;
    // The modules' C programs are compiled and started off the engine's lock;
    // the render plays them from its first block.
    qv::tccAwaitPrograms();
    for (int pos = 0; pos < length; pos += blockSize)
    {
        const int n = juce::jmin (blockSize, length - pos);
        float* io[2] = { audio.getWritePointer (0) + pos, channels > 1 ? audio.getWritePointer (1) + pos : nullptr };
        engine.processBlock (io, io, n);
        runParameterThread (engine);
    }
}

int playerSubChain (const ModuleLibraryEntry& entry)
{
    auto has = [&entry] (const char* category) {
        for (const auto& c : entry.categories)
            if (c.trim().equalsIgnoreCase (category))
                return true;
        return false;
    };
    const auto type = entry.type.trim();
    if (has ("Amps") || has ("Amplifiers") || has ("Speakers") || type.equalsIgnoreCase ("amp")
        || type.equalsIgnoreCase ("cab") || type.equalsIgnoreCase ("speaker"))
        return 1;
    const bool pedal = has ("Pedals") || type.equalsIgnoreCase ("stomp") || type.equalsIgnoreCase ("pedal");
    const bool effect = has ("Effects") || type.equalsIgnoreCase ("effect") || type.equalsIgnoreCase ("rack");
    return effect && ! pedal ? 2 : 0;
}
} // namespace qv
