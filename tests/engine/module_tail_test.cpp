#include "tests/engine/modulefixture.h"

#include <cmath>
#include <vector>

namespace module_tail_tests
{
namespace
{

using namespace moduletest;

// A module stops running once its input and output have stayed quiet for
// its level follower's release; a circuit with a longer tail (a long delay
// still to play its echo) keeps it running for that tail first.
namespace
{
juce::ValueTree reverseDefaults (double delayMs)
{
    juce::ValueTree defaults ("module");
    juce::ValueTree reverse ("circuit");
    reverse.setProperty ("suid", 2, nullptr);
    reverse.setProperty ("fDelay", delayMs, nullptr);
    reverse.setProperty ("fFeedback", 0.0, nullptr);
    reverse.setProperty ("fMix", 0.9, nullptr);
    defaults.appendChild (reverse, nullptr);
    return defaults;
}

// A 0.1 s tone, then silence; the module's mono output, block by block,
// and the calls the counting circuit behind the reverse had seen after
// each second.
struct Played
{
    std::vector<float> out;
    std::vector<int> callsAfterSecond;
};

Played playBurst (jcModule& module, source<float>& counter, double seconds)
{
    constexpr int rate = 48000, block = 480;
    Played p;
    Block b (block);
    for (int at = 0; at < int (seconds * rate); at += block)
    {
        for (int i = 0; i < block; ++i)
            b.left()[i] = at + i < rate / 10 ? 0.5f * float (std::sin (0.0576 * double (at + i))) : 0.0f;
        module.process (&b.buffers, nullptr, nullptr, nullptr, nullptr, block, 1, false);
        p.out.insert (p.out.end(), b.left(), b.left() + block);
        if ((at + block) % rate == 0)
            p.callsAfterSecond.push_back (counter.calls);
    }
    return p;
}

double energy (const std::vector<float>& y, double from, double to)
{
    double sum = 0.0;
    for (size_t i = size_t (from * 48000); i < size_t (to * 48000) && i < y.size(); ++i)
        sum += double (y[i]) * y[i];
    return sum;
}
} // namespace

// The reverse at 5 s plays its burst back reversed about 9.9 s later, long
// after input and output went quiet.
TEST_F (ModuleTest, LongReverseEchoPlaysAfterTheInputWentSilent)
{
    auto module = make (archive (lineNetwork ({ "reverseZEPH_circuit", "qvtest source" }), reverseDefaults (5000.0)));
    module->reset();
    auto& counter = dynamic_cast<source<float>&> (*module->findCircuit (3));
    const auto p = playBurst (*module, counter, 11.0);

    EXPECT_LT (energy (p.out, 0.2, 9.7), 1e-9);
    EXPECT_GT (energy (p.out, 9.7, 10.1), 100.0);
    // It ran all the way through.
    EXPECT_EQ (p.callsAfterSecond.back(), 11 * 48000);
    release (module);
}

// With a short delay the module still stops: its tail (three delays) and
// the usual release after the last echo, then no more samples.
TEST_F (ModuleTest, ShortReverseStopsAfterItsTail)
{
    auto module = make (archive (lineNetwork ({ "reverseZEPH_circuit", "qvtest source" }), reverseDefaults (100.0)));
    module->reset();
    auto& counter = dynamic_cast<source<float>&> (*module->findCircuit (3));
    const auto p = playBurst (*module, counter, 8.0);

    EXPECT_GT (energy (p.out, 0.15, 0.4), 1.0);
    EXPECT_LT (p.callsAfterSecond[4], 5 * 48000);
    EXPECT_EQ (p.callsAfterSecond[4], p.callsAfterSecond[7]);
    release (module);
}

// A module without a tail stops once its levels have fallen under the
// threshold: about 1.8 s after a full-scale tone, whose level halves every
// 0.1 s.
TEST_F (ModuleTest, ModuleWithoutTailStopsAfterItsRelease)
{
    auto module = make (archive (lineNetwork ({ "qvtest source" })));
    module->reset();
    auto& counter = dynamic_cast<source<float>&> (*module->findCircuit (2));
    const auto p = playBurst (*module, counter, 4.0);
    EXPECT_GT (p.callsAfterSecond[1], 48000 + 24000);
    EXPECT_LT (p.callsAfterSecond[2], 3 * 48000);
    EXPECT_EQ (p.callsAfterSecond[2], p.callsAfterSecond[3]);
    release (module);
}
} // namespace
} // namespace module_tail_tests
