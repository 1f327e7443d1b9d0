#include "tests/presets/store/storetestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace storethreads_tests
{
namespace
{

using namespace qvtest;

// A Program Change reads presets on the engine's parameter thread while the
// browser lists and saves on the message thread, and a second process (here
// a second store over the same folder) follows both.
TEST (StoreThreads, SavesAndLookupsOnSeveralThreadsStayConsistent)
{
    StoreFixture fx;
    const juce::StringArray noModules;
    fx.makeBank (fixedUuid (1), "Bank", &noModules);
    auto mine = fx.makeStore();
    auto other = fx.makeStore();

    constexpr int saves = 24;
    std::atomic<bool> done { false };
    std::atomic<int> badReads { 0 };

    std::thread writer ([&]
    {
        juce::String reason;
        for (int i = 0; i < saves; ++i)
        {
            const auto text = "stream " + juce::String (i);
            if (! mine->savePreset (fixedUuid (1), fixedUuid (100 + i), "Preset " + juce::String (i),
                                    juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), {}, {}, reason))
                ADD_FAILURE() << reason;
        }
        done = true;
    });

    auto reader = [&] (jPresetManager& store)
    {
        while (! done.load())
        {
            std::vector<bankinfo> banks;
            store.getBanks (banks);
            for (const auto& p : store.getPresets (fixedUuid (1)))
            {
                juce::MemoryBlock bytes;
                const auto used = store.readPreset (fixedUuid (1), p.uuid, bytes);
                // A listed preset is always whole: its name and its data.
                if (used != p.uuid || bytes.getSize() == 0 || store.getPresetName (fixedUuid (1), p.uuid).isEmpty())
                    ++badReads;
            }
            store.getNeighbourPreset (fixedUuid (1), store.getPresetUUIDAt (fixedUuid (1), 0), 1);
        }
    };
    std::thread lister ([&] { reader (*mine); });
    std::thread follower ([&] { reader (*other); });
    writer.join();
    lister.join();
    follower.join();

    EXPECT_EQ (badReads.load(), 0);
    EXPECT_EQ (mine->getPresets (fixedUuid (1)).size(), (size_t) saves);
    ASSERT_EQ (other->getPresets (fixedUuid (1)).size(), (size_t) saves);
    // The newest save is listed first in both.
    EXPECT_EQ (other->getPresetUUIDAt (fixedUuid (1), 0), fixedUuid (100 + saves - 1));
}
} // namespace
} // namespace storethreads_tests
