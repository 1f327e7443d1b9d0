// The standalone program's gig-mode processor: slot switching by Program
// Change, the output EQ against JUCE's cookbook designs, the gain ramp, the
// muted routing, gig files and the audio thread's allocations.

#include "hosts/standalone/gigprocessor.h"
#include "tests/support/buildpaths.h"

#include "engine/engine.h"
#include "engine/presetstore.h"
#include "presets/sharedfolder.h"
#include "tests/support/alloccount.h"

#include "tests/hosts/standalone/standalonetestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gigprocessor_tests
{
namespace
{

namespace
{
// Every preset of the bank is the demo preset (bundled modules only).
class demoStore final : public qvtest::examplePresetStore
{
public:
    // The first string is the bank id that the tests pass to loadSlot and expect back as bank_suid
    // in a saved gig file, so the two must stay the same.
    demoStore() : examplePresetStore ("gigbank", "Gigs", "Gig ") {}
};

void useBuildSharedFolder()
{
    // The lambda stands in the place of the registry reader. It ignores both arguments and always
    // answers with the build's own shared folder, so the result does not depend on what is set up
    // on the machine.
    qv::initSharedFolderIn (qv::processSharedFolderState(), "Q5", juce::File(),
                        [] (const juce::String&, const juce::String&) { return juce::String (qvtest::binaryPath() + "/shared"); });
}

class GigProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared folder is set before the processor is constructed, so that anything the
        // processor looks up there comes from the build.
        useBuildSharedFolder();
        // A fatal failure here ends SetUp and keeps the test body from running, so no test goes on
        // with a null processor or an empty preset.
        ASSERT_GT (store.bytes.getSize(), 0u);
        processor = std::make_unique<jAudioProcessorGigEnabled>();
        processor->setPresetStore (&store);
        processor->prepareToPlay (rate, 512);
    }

    void TearDown() override { processor.reset(); }

    // One block of a 220 Hz sine at 0.3 through the processor.
    void block (juce::MidiBuffer& midi, int n = 512)
    {
        // The last argument lets the buffer keep its memory when it is already large enough. Old
        // samples are not cleared, which is fine because the loop below writes each sample of both
        // channels.
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const float v = 0.3f * (float) std::sin (phase);
            // The phase is a member, so the sine runs on without a jump from one block to the
            // next. At 44100 Hz it moves by about 0.0313 radians a sample, roughly 2.55 periods in
            // a block of 512.
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        // The processor works in place: afterwards the buffer holds the output, which peakOf
        // reads. A block left untouched would still show the sine's 0.3.
        processor->processBlock (buffer, midi);
    }
    void block()
    {
        juce::MidiBuffer none;
        block (none);
    }
    static juce::MidiBuffer programChange (int program)
    {
        // JUCE counts MIDI channels from 1 but programs from 0, so the program number is the slot
        // index itself. The event sits at sample 0, the start of the block.
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::programChange (3, program), 0);
        return m;
    }
    float peakOf (int from = 0) const
    {
        // Starting from 0 and taking absolute values means that a result of exactly 0 proves
        // digital silence in both channels.
        float p = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < buffer.getNumSamples(); ++i)
                p = std::max (p, std::abs (buffer.getSample (c, i)));
        return p;
    }

    // Declared before the processor, which is given its address, so that the store outlives it.
    demoStore store;
    std::unique_ptr<jAudioProcessorGigEnabled> processor;
    juce::AudioBuffer<float> buffer;
    double rate = 44100.0;
    double phase = 0.0;
};

// The normalised biquad of a designed filter beside JUCE's.
void expectSameBiquad (const genfilter<float>& f, const juce::IIRCoefficients& c, const char* what)
{
    // This is the order in which JUCE stores its five coefficients: b0, b1, b2, a1, a2, each
    // already divided by a0.
    const float mine[5] = { f.nb0, f.nb1, f.nb2, f.na1, f.na2 };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (mine[i], c.coefficients[i], 2e-5) << what << " coefficient " << i;
}
} // namespace

TEST_F (GigProcessorTest, OutputEqMatchesTheCookbookDesigns)
{
    // The fixture prepared the processor at 44100 Hz. Preparing it again at 48000 Hz makes the
    // designs below depend on the new rate.
    processor->releaseResources();
    processor->prepareToPlay (48000.0, 512);
    processor->setEqParameter ("m_ls_freq", 80.0);
    processor->setEqParameter ("m_ls_db", 6.0);
    processor->setEqParameter ("m_eq0_freq", 1000.0);
    processor->setEqParameter ("m_eq0_db", -4.0);
    processor->setEqParameter ("m_eq0_q", 1.5);
    processor->setEqParameter ("m_hs_freq", 3000.0);
    processor->setEqParameter ("m_hs_db", 3.0);
    // An unknown name has to be ignored without disturbing the seven real values. Reading an
    // unknown name gives a void var, as checked further down.
    processor->setEqParameter ("not_an_eq_value", 99.0);

    // The filters take their decibels as 20 log10 (the cookbook's gains).
    const auto g = [] (double dB) { return std::pow (10.0, dB / 20.0); };
    // The shelves have no Q setting of their own among the parameters, so 0.7 is the fixed value
    // expected here. A gain of 6 dB becomes a factor of 10^0.3, about 1.995.
    expectSameBiquad (processor->lowShelf, juce::IIRCoefficients::makeLowShelf (48000.0, 80.0, 0.7, g (6.0)), "low shelf");
    expectSameBiquad (processor->peak, juce::IIRCoefficients::makePeakFilter (48000.0, 1000.0, 1.5, g (-4.0)), "peak");
    // The high shelf reads its Q as a slope S = 0.7; the cookbook's Q of the
    // same shelf is 1 / sqrt ((A + 1/A)(1/S - 1) + 2).
    const double A = std::sqrt (g (3.0));
    // With 3 dB the factor is 1.4125 and A is 1.1885. The bracket is then 2.0299 * 0.42857 + 2 =
    // 2.870, which gives a Q of about 0.590 instead of 0.7.
    const double equivalentQ = 1.0 / std::sqrt ((A + 1.0 / A) * (1.0 / 0.7 - 1.0) + 2.0);
    expectSameBiquad (processor->highShelf, juce::IIRCoefficients::makeHighShelf (48000.0, 3000.0, equivalentQ, g (3.0)),
                      "high shelf");

    EXPECT_DOUBLE_EQ ((double) processor->getEqParameter ("m_eq0_q"), 1.5);
    EXPECT_FLOAT_EQ ((float) (double) processor->getEqParameter ("m_ls_freq"), 80.0f);
    EXPECT_TRUE (processor->getEqParameter ("whatever").isVoid());
    EXPECT_FALSE ((bool) processor->getEqParameter ("m_bIsPlayingGigSlot"));

    // The value the filter already has leaves its design alone.
    processor->peak.nb0 = 123.0f;
    processor->setEqParameter ("m_eq0_db", -4.0);
    EXPECT_EQ (processor->peak.nb0, 123.0f);
    processor->setEqParameter ("m_eq0_db", -3.0);
    EXPECT_NE (processor->peak.nb0, 123.0f);
}

TEST (GigStage, RampsInOverATenthOfASecondAndFadesOutWhileMuted)
{
    genfilter<float> hs, pk, ls;
    // With 0 dB of gain all three filters pass the signal unchanged, so whatever differs between
    // input and output below comes from the ramp.
    ls.setLowShelf (44100.0, 60.0, 0.0, 0.7);
    pk.setEqualizer (44100.0, 750.0, 0.0, 0.7);
    hs.setHighShelf (44100.0, 2500.0, 0.0, 0.7);
    // The gain moves by 1/4410 a sample, about 0.000227, and so crosses the whole range from 0 to
    // 1 in 4410 samples.
    const float step = (float) (10.0 / 44100.0);
    // One gain for each channel, kept by the caller. The stage updates them in place, which is how
    // a ramp carries on over block borders.
    float gains[2] { 0.0f, 0.0f };

    std::vector<float> left (6000, 1.0f), right (6000, 0.5f);
    float* ch[2] { left.data(), right.data() };
    jAudioProcessorGigEnabled::applyGigStage (ch, 2, 6000, hs, pk, ls, gains, step, false);
    // The gain is raised before it is applied, hence i + 1: sample 0 already gets one step, sample
    // 2205 gets 2206 steps, about 0.5002, and sample 4000 about 0.907.
    for (int i : { 0, 1, 999, 2205, 4000 })
    {
        EXPECT_NEAR (left[(size_t) i], (i + 1) * step, 1e-4) << i;
        EXPECT_NEAR (right[(size_t) i], 0.5f * (i + 1) * step, 1e-4) << i;
    }
    // Full level after 4410 samples (0.1 s), and no scaling from then on.
    EXPECT_NEAR (left[4410], 1.0f, 1e-4);
    EXPECT_NEAR (left[5999], 1.0f, 1e-4);
    // The comparison is exact on purpose: the ramp has to stop at 1 itself, not at a sum of
    // rounded steps close to it.
    EXPECT_EQ (gains[0], 1.0f);
    EXPECT_EQ (gains[1], 1.0f);

    // The first call overwrote its input, so the left channel is filled again. The gains are kept,
    // and the fade therefore starts from 1.
    std::fill (left.begin(), left.end(), 1.0f);
    jAudioProcessorGigEnabled::applyGigStage (ch, 2, 6000, hs, pk, ls, gains, step, true);
    EXPECT_NEAR (left[0], 1.0f - step, 1e-4);
    EXPECT_NEAR (left[2204], 0.5f, 1e-3);
    // Starting one sample after the nominal end at 4410 leaves room for rounding in the summed
    // steps. From there the output has to be exactly 0.
    for (size_t i = 4411; i < 6000; ++i)
        ASSERT_EQ (left[i], 0.0f) << i;
    EXPECT_EQ (gains[0], 0.0f);
}

TEST_F (GigProcessorTest, ProgramChangeSwitchesSlotsBetweenBlocks)
{
    ASSERT_TRUE (processor->loadSlot (0, "gigbank", "p0"));
    ASSERT_TRUE (processor->loadSlot (1, "gigbank", "p1"));
    EXPECT_EQ (processor->slots[1].presetId, "p1");
    // Loading only fills a slot. The main slot goes on playing until a program change picks
    // another.
    EXPECT_EQ (processor->currentSlot.load(), processor->getMainSlot());

    block();
    EXPECT_EQ (processor->gain[0], 0.0f) << "the main engine is never ramped";

    auto pc1 = programChange (1);
    block (pc1);
    // The switch takes effect within the block that carries the event, which is why the gain below
    // has already climbed 512 steps, to about 0.116.
    EXPECT_EQ (processor->currentSlot.load(), &processor->slots[1]);
    EXPECT_TRUE (processor->isPlayingGigSlot.load());
    EXPECT_TRUE ((bool) processor->getEqParameter ("m_bIsPlayingGigSlot"));
    EXPECT_EQ (pc1.getNumEvents(), 1) << "the events stay in the buffer";
    EXPECT_NEAR (processor->gain[0], 512.0f * (float) (10.0 / rate), 1e-5) << "the first gig block fades in";

    // Program 9 and an empty slot change nothing.
    for (int program : { 9, 3 })
    {
        auto pc = programChange (program);
        block (pc);
        EXPECT_EQ (processor->currentSlot.load(), &processor->slots[1]) << program;
    }

    auto pc0 = programChange (0);
    block (pc0);
    EXPECT_EQ (processor->currentSlot.load(), &processor->slots[0]);

    // The check follows a block, so it holds whether the call switches at once or the next block
    // does.
    processor->selectMainSlot();
    block();
    EXPECT_EQ (processor->currentSlot.load(), processor->getMainSlot());
    EXPECT_FALSE (processor->isPlayingGigSlot.load());
}

TEST_F (GigProcessorTest, NoSlotPlayingGivesSilenceNotTheInput)
{
    ASSERT_TRUE (processor->loadSlot (0, "gigbank", "p0"));
    auto pc0 = programChange (0);
    block (pc0);
    ASSERT_EQ (processor->currentSlot.load(), &processor->slots[0]);

    // Clearing the playing slot leaves no slot to play.
    processor->clearSlot (0);
    // Checked before another block runs: clearing the playing slot takes the pointer away at once,
    // and the processor does not fall back to the main slot.
    EXPECT_EQ (processor->currentSlot.load(), nullptr);
    EXPECT_FALSE (processor->slots[0].hasEngine());
    EXPECT_TRUE (processor->slots[0].presetId.isEmpty());
    block();
    EXPECT_EQ (peakOf(), 0.0f);

    // A preset that cannot be loaded leaves its slot empty.
    EXPECT_FALSE (processor->loadSlot (4, "gigbank", "missing-id"));
    // A failed load must not leave half a slot behind, so both the engine and the stored bank id
    // are checked.
    EXPECT_FALSE (processor->slots[4].hasEngine());
    EXPECT_TRUE (processor->slots[4].bankId.isEmpty());
}

TEST_F (GigProcessorTest, MutedRoutingFadesTheGigSlotToSilence)
{
    ASSERT_TRUE (processor->loadSlot (2, "gigbank", "p2"));
    auto pc = programChange (2);
    block (pc);
    // The ramp needs 4410 samples, nine blocks. These twenty take it well past its end, so the
    // gain is exactly 1 before muting starts.
    for (int i = 0; i < 20; ++i)
        block();
    ASSERT_EQ (processor->gain[0], 1.0f);
    ASSERT_GT (peakOf(), 0.0f) << "the slot's engine plays";

    processor->setOutputMuted (true);
    block();
    EXPECT_NEAR (processor->gain[0], 1.0f - 512.0f * (float) (10.0 / rate), 1e-4);
    // With the block above this makes ten muted blocks. The gain reaches 0 during the ninth, after
    // 4410 of its 4608 samples, so only the tenth is silent from its first sample, as the peak
    // check needs.
    for (int i = 0; i < 9; ++i)
        block();
    EXPECT_EQ (processor->gain[0], 0.0f);
    EXPECT_EQ (processor->gain[1], 0.0f);
    EXPECT_EQ (peakOf(), 0.0f);

    processor->setOutputMuted (false);
    block();
    EXPECT_GT (processor->gain[0], 0.0f);
}

TEST_F (GigProcessorTest, BusyCountSuspendsAndNests)
{
    processor->raiseBusyCount();
    processor->raiseBusyCount();
    EXPECT_TRUE (processor->isSuspended());
    // The test calls processBlock directly, so the silence has to come from the processor itself
    // and not from a player that skips suspended processors.
    block();
    EXPECT_EQ (peakOf(), 0.0f);
    processor->lowerBusyCount();
    EXPECT_TRUE (processor->isSuspended());
    processor->lowerBusyCount();
    processor->lowerBusyCount(); // never below 0
    EXPECT_FALSE (processor->isSuspended());
    // If the extra call had taken the count to -1, the next raise would only bring it back to 0
    // and would not suspend anything.
    EXPECT_EQ (processor->getBusyCount(), 0);
}

TEST_F (GigProcessorTest, GigFileRoundTripsSlotsAndEq)
{
    ASSERT_TRUE (processor->loadSlot (2, "gigbank", "p2"));
    ASSERT_TRUE (processor->loadSlot (5, "gigbank", "p5"));
    processor->setEqParameter ("m_ls_db", 4.5);
    processor->setEqParameter ("m_eq0_q", 2.25);
    processor->setEqParameter ("m_hs_freq", 4000.0);

    juce::TemporaryFile temp;
    // The temporary name is used for a folder, not a file, so the test deletes it with its
    // contents at the end.
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory());
    juce::String problem;
    ASSERT_TRUE (processor->saveGigFile (folder.getChildFile ("set one"), problem)) << problem;
    // The name was given without an extension; saving adds .xml.
    const auto file = folder.getChildFile ("set one.xml");
    ASSERT_TRUE (file.existsAsFile());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "gig");
    // The attributes are compared by position, so their order in the file is part of what is
    // tested, not just their presence.
    const char* order[] = { "m_ls_freq", "m_ls_db", "m_eq0_freq", "m_eq0_db", "m_eq0_q", "m_hs_freq", "m_hs_db" };
    ASSERT_EQ (xml->getNumAttributes(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (xml->getAttributeName (i), order[i]);
    EXPECT_EQ (xml->getStringAttribute ("m_ls_db"), "4.5");
    ASSERT_EQ (xml->getNumChildElements(), 2);
    // Only filled slots are written, in rising order: child 0 is slot 2 and child 1 is slot 5.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("slot_number"), "2");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("preset_suid"), "p5");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("bank_suid"), "gigbank");

    auto other = std::make_unique<jAudioProcessorGigEnabled>();
    // Needed before the gig is loaded, since the file holds only bank and preset ids. This second
    // processor is never prepared, so loading has to work without prepareToPlay.
    other->setPresetStore (&store);
    ASSERT_TRUE (other->loadGigFile (file, problem)) << problem;
    EXPECT_TRUE (other->slots[2].hasEngine());
    EXPECT_EQ (other->slots[5].presetId, "p5");
    EXPECT_FALSE (other->slots[0].hasEngine());
    EXPECT_FLOAT_EQ (other->m_ls_db, 4.5f);
    EXPECT_FLOAT_EQ (other->m_eq0_q, 2.25f);
    EXPECT_FLOAT_EQ (other->m_hs_freq, 4000.0f);
    // The loaded value has to reach the filter's design, not just the field that stores it.
    EXPECT_EQ ((float) other->peak.q, 2.25f);
    EXPECT_EQ (other->currentSlot.load(), other->getMainSlot());

    // A file that does not parse, or is no gig, leaves the slots as they were.
    const auto broken = folder.getChildFile ("broken.xml");
    // The text breaks off inside a tag but already holds a gain of 1. If any of it were applied,
    // the check for 4.5 below would fail.
    broken.replaceWithText ("<gig m_ls_db=\"1\"><slot slot_number=\"1\"");
    EXPECT_FALSE (other->loadGigFile (broken, problem));
    EXPECT_FALSE (problem.isEmpty());
    const auto notGig = folder.getChildFile ("other.xml");
    notGig.replaceWithText ("<options/>");
    EXPECT_FALSE (other->loadGigFile (notGig, problem));
    EXPECT_TRUE (other->slots[2].hasEngine());
    EXPECT_FLOAT_EQ (other->m_ls_db, 4.5f);
    folder.deleteRecursively();
}

TEST_F (GigProcessorTest, LoadGigIgnoresBadSlotNumbersAndLaterDuplicatesWin)
{
    ASSERT_TRUE (processor->loadSlot (7, "gigbank", "p7"));
    processor->setEqParameter ("m_eq0_freq", 1234.0);
    // Traced through: slot 3 is given p1 and then p4, and 8 and -1 are outside the slots. The
    // entry without a number reads as 0, the one without a bank fails to load, and the element
    // that is not a slot is passed over, so slot 1 stays empty.
    const auto xml = juce::parseXML ("<gig>"
                                     "<slot bank_suid=\"gigbank\" preset_suid=\"p1\" slot_number=\"3\"/>"
                                     "<slot bank_suid=\"gigbank\" preset_suid=\"p4\" slot_number=\"3\"/>"
                                     "<slot bank_suid=\"gigbank\" preset_suid=\"p2\" slot_number=\"8\"/>"
                                     "<slot bank_suid=\"gigbank\" preset_suid=\"p2\" slot_number=\"-1\"/>"
                                     "<slot bank_suid=\"gigbank\" preset_suid=\"p6\"/>"
                                     "<slot preset_suid=\"p5\" slot_number=\"5\"/>"
                                     "<other slot_number=\"1\"/>"
                                     "</gig>");
    ASSERT_NE (xml, nullptr);
    // Entries that are skipped or fail to load do not make the gig as a whole fail.
    EXPECT_TRUE (processor->loadGig (*xml));

    EXPECT_EQ (processor->slots[3].presetId, "p4");
    EXPECT_EQ (processor->slots[0].presetId, "p6") << "a missing slot number is slot 0";
    EXPECT_FALSE (processor->slots[5].hasEngine()) << "no bank: the load fails";
    EXPECT_FALSE (processor->slots[7].hasEngine()) << "loading a gig empties every slot first";
    for (int i : { 1, 2, 4, 6 })
        EXPECT_FALSE (processor->slots[(size_t) i].hasEngine()) << i;
    EXPECT_FLOAT_EQ (processor->m_eq0_freq, 1234.0f) << "missing EQ attributes keep their values";

    // All slots empty: the seven attributes and no children.
    const auto empty = juce::parseXML ("<gig/>");
    processor->loadGig (*empty);
    const auto saved = processor->createGigXml();
    EXPECT_EQ (saved->getNumAttributes(), 7);
    EXPECT_EQ (saved->getNumChildElements(), 0);
}

// The gig stage's EQ comes after the engine's limiter: a boost took a slot
// playing at the ceiling past it (+12 dB mid: 2.986). The whole block of the
// processor meets the ceiling, by a gain, whatever the knobs say.
TEST_F (GigProcessorTest, TheGigStageMeetsTheEnginesCeiling)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, double>> eq;
    };
    const Case cases[] = {
        { "mid +12 dB", { { "m_eq0_db", 12.0 } } },
        { "low shelf +12 dB", { { "m_ls_db", 12.0 } } },
        { "all at +6 dB", { { "m_ls_db", 6.0 }, { "m_eq0_db", 6.0 }, { "m_hs_db", 6.0 } } },
        { "high shelf 200 dB, Q 0", { { "m_hs_db", 200.0 }, { "m_eq0_q", 0.0 } } },
    };
    for (const auto& c : cases)
    {
        // Each case gets a new processor, so the EQ values of one case do not carry over into the
        // next.
        processor = std::make_unique<jAudioProcessorGigEnabled>();
        processor->setPresetStore (&store);
        processor->prepareToPlay (rate, 512);
        ASSERT_TRUE (processor->loadSlot (0, "gigbank", "p0"));
        // The engine's output is raised by 32 dB to drive it to its limit before the EQ adds its
        // boost. The setting belongs to this slot's engine, so the slot has to be loaded first.
        processor->slots[0].getEngine()->setGlobalSetting ("outputadjustdb", 32.0, true, true);
        for (const auto& [name, value] : c.eq)
            processor->setEqParameter (name, value);
        auto change = programChange (0);
        block (change);
        float peak = 0.0f;
        for (int b = 0; b < 40; ++b)
        {
            block();
            // The switching block and blocks 0 to 10 make 6144 samples, past the 4410 of the
            // fade-in, so the peak is taken at full gain. The check for finite samples covers all
            // forty blocks.
            if (b > 10)
                peak = std::max (peak, peakOf());
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << c.what;
        }
        EXPECT_LE (peak, 0.75f) << c.what;
        // Without a lower bound, a stage that went silent would pass the ceiling check.
        EXPECT_GT (peak, 0.0f) << c.what << ": the stage plays on";
    }
    // A knob's value, set or read back, is within the knob's range.
    EXPECT_EQ ((double) processor->getEqParameter ("m_hs_db"), 12.0);
    EXPECT_FLOAT_EQ ((float) (double) processor->getEqParameter ("m_eq0_q"), 0.2f);
}

// A gig file's EQ values are held to their knobs' ranges, and the player is
// told which, by the knobs' names.
TEST_F (GigProcessorTest, AGigFilesEqValuesAreHeldToTheirKnobs)
{
    juce::TemporaryFile temp;
    // Changing the extension gives a different path from the one the temporary object cleans up,
    // so the test deletes this file itself.
    const auto file = temp.getFile().withFileExtension ("xml");
    file.replaceWithText ("<gig m_ls_freq=\"60\" m_ls_db=\"3\" m_eq0_freq=\"750\" m_eq0_db=\"-40\" m_eq0_q=\"0\" "
                          "m_hs_freq=\"2500\" m_hs_db=\"200\"/>");
    juce::String problem;
    // Loading succeeds although values were changed: on success the text carries notes for the
    // player, not an error.
    ASSERT_TRUE (processor->loadGigFile (file, problem)) << problem;
    EXPECT_FLOAT_EQ (processor->m_hs_db, 12.0f);
    EXPECT_FLOAT_EQ (processor->m_eq0_db, -12.0f);
    EXPECT_FLOAT_EQ (processor->m_eq0_q, 0.2f);
    EXPECT_FLOAT_EQ (processor->m_ls_db, 3.0f);
    EXPECT_EQ ((float) processor->highShelf.gainDB, 12.0f);
    EXPECT_TRUE (problem.contains ("High shelf gain +200 dB was brought to +12 dB, the end of its control")) << problem;
    EXPECT_TRUE (problem.contains ("Mid gain -40 dB was brought to -12 dB")) << problem;
    EXPECT_TRUE (problem.contains ("Mid Q 0 was brought to 0.2")) << problem;
    EXPECT_FALSE (problem.contains ("Low shelf gain")) << problem;

    file.replaceWithText ("<gig m_ls_db=\"2\"/>");
    ASSERT_TRUE (processor->loadGigFile (file, problem));
    // A load with nothing to report has to empty the text left by the one before. The values this
    // file omits are already within range and cause no note.
    EXPECT_TRUE (problem.isEmpty()) << problem;
    file.deleteFile();
}

TEST_F (GigProcessorTest, SwitchingSlotsDoesNotAllocateOnTheAudioThread)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";
    ASSERT_TRUE (processor->loadSlot (0, "gigbank", "p0"));
    ASSERT_TRUE (processor->loadSlot (1, "gigbank", "p1"));
    // The events are built in advance, because adding one to a MidiBuffer can allocate and would
    // be counted.
    std::vector<juce::MidiBuffer> midi;
    for (int i = 0; i < 12; ++i)
        midi.push_back (programChange (i % 2));
    // Both engines warm up first (buffers, first-block work).
    for (int i = 0; i < 4; ++i)
        block (midi[(size_t) i]);

    buffer.setSize (2, 512);
    long allocations = 0, frees = 0;
    {
        qvtest::AllocationCount count;
        for (int i = 4; i < 12; ++i)
        {
            // The input is written straight into the buffer sized above, so nothing but
            // processBlock does real work inside the counted stretch.
            for (int s = 0; s < 512; ++s)
                buffer.setSample (0, s, 0.2f * (float) std::sin (0.03 * s)), buffer.setSample (1, s, 0.1f);
            processor->processBlock (buffer, midi[(size_t) i]);
        }
        // The counts are read while the counting object is still alive, and checked only after it
        // has gone, so the test's own checks add nothing.
        allocations = qvtest::AllocationCount::allocations();
        frees = qvtest::AllocationCount::frees();
    }
    // The last program is 11 % 2 = 1. This shows that the counted blocks really did switch slots,
    // eight times in all.
    EXPECT_EQ (processor->currentSlot.load(), &processor->slots[1]);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}
} // namespace
} // namespace gigprocessor_tests
