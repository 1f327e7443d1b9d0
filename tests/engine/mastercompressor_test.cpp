#include "circuits/effects/optocompressor.h"
#include "tests/engine/enginefixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace mastercompressor_tests
{
namespace
{

// The engine's master compressor as a host drives it: the global settings
// switch and shape it, a loud signal is compressed and the read-out reports
// it, and it sits behind the output filter bank. With nothing in the chains
// and no filter, the output stage is the compressor alone, so a model
// prepared with the same settings is the reference.
namespace
{
using enginetest::EngineTest;

class EngineMasterCompressor : public EngineTest
{
protected:
    std::vector<float> sineBlock (int block, int count, float amplitude, double hz = 440.0) const
    {
        std::vector<float> x (static_cast<size_t> (count));
        for (int i = 0; i < count; ++i)
            x[static_cast<size_t> (i)] = amplitude
                                       * static_cast<float> (std::sin (6.283185307179586 * hz
                                                                       * double (block * count + i) / rate));
        return x;
    }
    double currentDb() { return static_cast<double> (engine->getGlobalSetting ("compression_current_db")); }
    void set (const char* name, const juce::var& v) { engine->setGlobalSetting (name, v, true, true); }
};
} // namespace

// Off by default: a loud block passes untouched and the reading is 0 dB.
// On, the output is the model's, sample for sample, and the reading is the
// model's gain reduction; off again, the signal passes once more.
TEST_F (EngineMasterCompressor, SwitchedByTheGlobalSettingAndReportsItsReduction)
{
    for (int b = 0; b < 20; ++b)
    {
        auto x = sineBlock (b, 512, 0.5f);
        const auto dry = x;
        run (x, nullptr);
        ASSERT_EQ (x, dry) << b;
    }
    EXPECT_EQ (currentDb(), 0.0);

    set ("compression_enable", 1);
    simpleOptoCompressor model;
    model.prepare (static_cast<float> (rate), true, 0.08f, 4.0f, 0.0f, 85.0f, 20.0f);
    for (int b = 0; b < 200; ++b)
    {
        auto x = sineBlock (b, 512, 0.4f);
        auto expected = x;
        model.processBlock (expected.data(), nullptr, 512, 1);
        run (x, nullptr);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (x[i], expected[i]) << b << " " << i;
    }
    EXPECT_GT (currentDb(), 3.0);
    EXPECT_FLOAT_EQ (static_cast<float> (currentDb()), model.getCurrentCompressionDb());

    set ("compression_enable", 0);
    EXPECT_EQ (currentDb(), 0.0);
    auto x = sineBlock (0, 512, 0.5f);
    const auto dry = x;
    run (x, nullptr);
    EXPECT_EQ (x, dry);
}

// Silence lights nothing: the dark cell's 0.098 dB, read as soon as
// the first silent block has run (0 dB before any sample).
TEST_F (EngineMasterCompressor, ReadsTheDarkCellOnSilence)
{
    set ("compression_enable", 1);
    engine->prepare();
    EXPECT_EQ (currentDb(), 0.0);
    for (int b = 0; b < 10; ++b)
    {
        auto x = constant (512, 0.0f);
        run (x, nullptr);
        EXPECT_EQ (x, constant (512, 0.0f));
    }
    EXPECT_NEAR (currentDb(), 0.098, 1e-3);
}

// Every setting reaches the running compressor, and a prepare takes them
// all from the stored settings; stereo runs both channels.
TEST_F (EngineMasterCompressor, SettingsReachTheModelAndSurviveAPrepare)
{
    set ("compression_enable", 1);
    set ("compression_threshold", 0.3);
    set ("compression_gain_db", 0.0);
    set ("compression_amount", 0.5);
    set ("compression_bass_hz", 200.0);
    set ("compression_attack_ms", 5.0);
    set ("monoize", 0);
    engine->prepare();

    simpleOptoCompressor model;
    model.prepare (static_cast<float> (rate), true, 0.3f, 0.0f, 0.5f, 200.0f, 5.0f);
    for (int b = 0; b < 50; ++b)
    {
        auto l = sineBlock (b, 256, 0.3f, 300.0), r = sineBlock (b, 256, 0.2f, 700.0);
        auto el = l, er = r;
        model.processBlock (el.data(), er.data(), 256, 2);
        run (l, &r);
        ASSERT_EQ (l, el) << b;
        ASSERT_EQ (r, er) << b;
    }

    // A change while running: the model's setter, the same glide.
    set ("compression_gain_db", 6.0);
    model.setGainDb (6.0f);
    set ("compression_attack_ms", 50.0);
    model.setAttackMs (50.0f);
    for (int b = 50; b < 100; ++b)
    {
        auto l = sineBlock (b, 256, 0.3f, 300.0), r = sineBlock (b, 256, 0.2f, 700.0);
        auto el = l, er = r;
        model.processBlock (el.data(), er.data(), 256, 2);
        run (l, &r);
        ASSERT_EQ (l, el) << b;
        ASSERT_EQ (r, er) << b;
    }
}

// The compressor follows the output filter bank: the output is the model
// run on what a bank of the same design gives (the other order would
// differ, the compressor not being linear).
TEST_F (EngineMasterCompressor, RunsAfterTheOutputFilterBank)
{
    set ("outputfilter_enable", 1);
    set ("outputfilter_1_db", 9.0);
    set ("compression_enable", 1);
    engine->prepare();

    const double hz[7] { 25, 180, 300, 600, 1000, 4000, 19000 };
    const double db[7] { 0, 9, 0, 0, 0, 0, 0 };
    outputfilterbank bank;
    bank.design (rate, hz, db);
    bank.enabled = true;
    simpleOptoCompressor model;
    model.prepare (static_cast<float> (rate), true, 0.08f, 4.0f, 0.0f, 85.0f, 20.0f);
    for (int b = 0; b < 60; ++b)
    {
        auto x = sineBlock (b, 512, 0.1f, 180.0);
        auto expected = x;
        bank.process (expected.data(), nullptr, 512, 1);
        model.processBlock (expected.data(), nullptr, 512, 1);
        run (x, nullptr);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (x[i], expected[i]) << b << " " << i;
    }
    EXPECT_GT (currentDb(), 1.0);
}

// Settings and read-outs from another thread while blocks run: all under
// the processing lock (the sanitizer run checks the races).
TEST_F (EngineMasterCompressor, SettingsChangeWhileProcessing)
{
    set ("compression_enable", 1);
    std::atomic<bool> done { false };
    std::thread editor ([&] {
        for (int i = 0; !done.load(); ++i)
        {
            set ("compression_threshold", 0.05 + 0.01 * (i % 10));
            set ("compression_amount", 0.1 * (i % 5));
            set ("compression_enable", i % 7 == 0 ? 0 : 1);
            (void) currentDb();
            std::this_thread::yield();
        }
    });
    for (int b = 0; b < 200; ++b)
    {
        auto x = sineBlock (b, 256, 0.5f);
        run (x, nullptr);
        for (float v : x)
            ASSERT_TRUE (std::isfinite (v));
    }
    done.store (true);
    editor.join();
    set ("compression_enable", 1);
    EXPECT_GE (currentDb(), 0.0);
}
} // namespace
} // namespace mastercompressor_tests
