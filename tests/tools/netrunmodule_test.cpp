/*
 * Loads small circuit networks from XML text into a NetrunModule, runs a few samples through it
 * and checks the notices, circuits, parameters and output that result. Most tests follow the order
 * the module works in: state first where a test has one, then the network, then prepare, then
 * process, which overwrites the buffer it is given. Stored parameters are matched to circuits
 * while the network loads, and a parameter or tempo set later reaches the circuits through the
 * maps read from that network. The fixture registers the test circuits beforehand, because stock
 * names are resolved during loading. The last test needs no module and checks how texts become
 * typed values.
 */
#include "circuits/framework/denormal.h"
#include "circuits/framework/moduleio.h"
#include "engine/circuitnetworknode.h"
#include "engine/circuitregistryfill.h"
#include "tests/support/testcircuits.h"
#include "tools/qv-netrun/netrun.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace netrunmodule_tests
{
namespace
{

namespace
{
// Flattens each notice to "text | button", or to the text alone when there is no button, so that
// one comparison covers number, order and wording.
juce::StringArray texts (const qv::NetrunModule& module)
{
    juce::StringArray result;
    for (const auto& notice : module.getNotices())
        result.add (notice.text + (notice.button.isEmpty() ? "" : " | " + notice.button));
    return result;
}

// The text must be well formed: callers dereference the result at once. The check is an EXPECT
// because a gtest ASSERT returns without a value and so cannot stand in a function that returns
// one. In calls such as *xml (...) the element lives only until the end of that statement.
std::unique_ptr<juce::XmlElement> xml (const char* text)
{
    auto element = juce::parseXML (juce::String (text));
    EXPECT_NE (element, nullptr);
    return element;
}

class NetrunModuleTest : public ::testing::Test
{
protected:
    // gtest calls this before every test of the fixture, so the registration is repeated within
    // one process.
    void SetUp() override { qvtest::registerTestCircuits(); }
};

TEST_F (NetrunModuleTest, LoadingReportsProblemsAndGoesOn)
{
    qv::NetrunModule module ("Broken Amp");
    // Six children, two of which load: SUID 1 as moduleinput and SUID 3. The second SUID 1 is
    // dropped in favour of the first, "fancy amp" is not registered, "Moduleinput" fails because
    // names are case sensitive, and an element that is not a circuit is passed over.
    module.loadCircuitNetwork (*xml (R"(
        <circuitnetwork>
          <circuit stockname="moduleinput" SUID="1"><nodemap MODULEINPUT="a"/></circuit>
          <circuit stockname="fancy amp" SUID="2"/>
          <circuit stockname="moduleoutput" SUID="1"/>
          <circuit stockname="moduleoutput" SUID="3" bIs64bit="true" bIsSaggy="0" bAConly="1"
                   bSimplified="true" bObfuscatedUI="true" iPostLp_kHz="0" x="10" y="20">
            <nodemap MODULEOUTPUT="a"/>
            <unknown whatever="1"/>
          </circuit>
          <circuit stockname="Moduleinput" SUID="4"/>
          <other stockname="moduleinput" SUID="5"/>
        </circuitnetwork>)"));

    // One notice per kind of problem, not per circuit: both missing names share the second. The
    // other and unknown elements are ignored without a notice.
    EXPECT_EQ (texts (module), juce::StringArray ({
        "The module has circuits with non-unique SUID's | Go fix it!",
        "Failed to load module 'Broken Amp' because it refers to circuit(s): fancy amp, Moduleinput"
        " not available in this program. | Go fix it!",
    }));
    ASSERT_EQ (module.getCircuits().size(), 2u);

    auto* out = module.findCircuit (3);
    ASSERT_NE (out, nullptr);
    EXPECT_TRUE (out->bIs64bit);
    // The flag picks the template instance, not just a member's value, hence the cast to the
    // double version.
    EXPECT_NE (dynamic_cast<moduleoutput<double>*> (out), nullptr);
    // Flags may be spelled "true", "1" or "0"; this one is written out because leaving it away
    // would give true.
    EXPECT_FALSE (out->bIsSaggy);
    EXPECT_TRUE (out->bAConly && out->bSimplified && out->bObfuscatedUI);
    // Absent here means false, unlike bIsSaggy below.
    EXPECT_FALSE (out->bIsOversampled);
    EXPECT_EQ (out->getSchematicPosition(), juce::Point<float> (10.0f, 20.0f));
    auto* in = module.findCircuit (1);
    EXPECT_TRUE (in->bIsSaggy); // absent means true
    EXPECT_EQ (in->getSchematicPosition(), juce::Point<float>());
    EXPECT_FALSE (in->bIs64bit);
    EXPECT_EQ (in->getName(), "moduleinput");

    // What loaded still plays.
    module.prepare (44100.0, 64);
    float block[3] = { 0.5f, -0.25f, 0.125f };
    module.process (block, nullptr, 3);
    // Input and output share node "a", so the sample passes at unity gain and the comparison can
    // be exact once the expected value has gone through antiDenormal too.
    EXPECT_EQ (block[1], qv::antiDenormal (-0.25f));
    EXPECT_FALSE (module.isBroken());
}

// A loop read one sample late is part of the format; one that runs away
// (a sum that feeds itself twice over) used to reach infinity within its
// first block, and then, held at the loop bound, played a constant
// full-scale level. Reaching the bound silences the module (until a reset),
// so its output stays finite and quiet; the samples of a loop that stays in
// bounds are its own.
TEST_F (NetrunModuleTest, AFeedbackLoopStaysBounded)
{
    // Must come before the load, which would otherwise report any name it cannot find and leave
    // that circuit out.
    fillCircuitRegistry();
    for (const double loopGain : { 2.0, 0.5 })
    {
        // The loop gain is handed over as a stored parameter: the node with suid 3 is matched to
        // the simplegain of SUID 3, so setState has to precede the load.
        juce::ValueTree state ("module");
        juce::ValueTree gain ("circuit");
        gain.setProperty ("circuitname", "simplegain", nullptr);
        gain.setProperty ("suid", 3, nullptr);
        gain.setProperty ("m_fGainCoeff", loopGain, nullptr);
        state.appendChild (gain, nullptr);
        qv::NetrunModule module ("loop");
        module.setState (state);
        module.loadCircuitNetwork (*xml (R"(
            <circuitnetwork>
              <circuit stockname="moduleinput" SUID="1"><nodemap MODULEINPUT="in"/></circuit>
              <circuit stockname="summation_2" SUID="2"><nodemap In0="in" In1="back" Out="out"/></circuit>
              <circuit stockname="simplegain" SUID="3"><nodemap In="out" Out="back"/></circuit>
              <circuit stockname="moduleoutput" SUID="4"><nodemap MODULEOUTPUT="out"/></circuit>
            </circuitnetwork>)"));
        ASSERT_EQ (module.getCircuits().size(), 4u);
        module.prepare (48000.0, 64);
        float largest = 0.0f;
        bool finite = true;
        // Carried over from block to block like the module's own loop. At gain 2 it outgrows even
        // a double within the 2560 samples, which does no harm as worst is read only for gain 0.5.
        double y = 0.0; // the loop in double, for the bounded case
        double worst = 0.0;
        for (int block = 0; block < 40; ++block)
        {
            float x[64];
            // The index runs on across blocks, so the sine has no jump at a block's edge.
            for (int i = 0; i < 64; ++i)
                x[i] = 0.5f * (float) std::sin (0.05 * (block * 64 + i));
            // process overwrites x, and the reference loop below still needs the input.
            float in[64];
            std::copy (std::begin (x), std::end (x), std::begin (in));
            module.process (x, nullptr, 64);
            for (int i = 0; i < 64; ++i)
            {
                finite = finite && std::isfinite (x[i]);
                largest = std::max (largest, std::abs (x[i]));
                // Each output is the input plus the gain times the output one sample earlier. At
                // gain 0.5 the first inputs 0, 0.02499 and 0.04992 give 0, 0.02499 and 0.06241;
                // with inputs of at most 0.5 the sum stays below 0.5 / (1 - 0.5) = 1.
                y = in[i] + loopGain * y;
                worst = std::max (worst, std::abs (x[i] - y));
            }
        }
        EXPECT_TRUE (finite) << loopGain;
        if (loopGain < 1.0)
        {
            EXPECT_LT (worst, 1e-5) << "a loop within bounds plays as it did; largest " << largest;
            EXPECT_TRUE (module.takeLoopNotice().isEmpty());
        }
        else
        {
            // The maximum covers the very first block too, so exact zero means that the samples
            // before the bound was reached are cleared along with the rest.
            EXPECT_EQ (largest, 0.0f) << "silenced, not held at the bound";
            EXPECT_TRUE (module.takeLoopNotice().contains ("ran away"));
        }
    }
}

TEST_F (NetrunModuleTest, EmptyOrUnreadableNetworks)
{
    {
        qv::NetrunModule module ("m");
        module.loadCircuitNetwork (*xml ("<circuitnetwork/>"));
        EXPECT_EQ (texts (module), juce::StringArray ("The module has no circuits! | Go fix it!"));
    }
    {
        qv::NetrunModule module ("m");
        // The circuit itself is valid, but under another root tag it is not read, and the result
        // is the same as for an empty network.
        module.loadCircuitNetwork (*xml (R"(<network><circuit stockname="moduleinput" SUID="1"/></network>)"));
        EXPECT_EQ (texts (module), juce::StringArray ("The module has no circuits! | Go fix it!"));
    }
    {
        juce::TemporaryFile temporary (".xml");
        ASSERT_TRUE (temporary.getFile().replaceWithText ("<circuitnetwork><circuit"));
        qv::NetrunModule module ("m");
        EXPECT_FALSE (module.loadCircuitNetworkFile (temporary.getFile()));
        ASSERT_EQ (module.getNotices().size(), 1u);
        // The notice speaks of circuitnetwork.xml although the file on disk has a temporary name.
        EXPECT_TRUE (module.getNotices()[0].text.startsWith ("Error loading circuitnetwork.xml: ")) << module.getNotices()[0].text;
        // The prefix is 34 characters long, so this asks for at least three more: the parser's own
        // message has to follow it.
        EXPECT_GT (module.getNotices()[0].text.length(), 36);
        EXPECT_EQ (module.getNotices()[0].button, "Go fix it!");

        // An empty module processes nothing and is not broken.
        module.prepare (48000.0, 16);
        float x = 0.3f;
        module.process (&x, nullptr, 1);
        EXPECT_EQ (x, 0.3f);
        EXPECT_FALSE (module.isBroken());
    }
}

TEST_F (NetrunModuleTest, StoredParametersComeFromTheStateTree)
{
    auto network = xml (R"(
        <circuitnetwork>
          <circuit stockname="moduleinput" SUID="1"><nodemap MODULEINPUT="a"/></circuit>
          <circuit stockname="moduleoutput" SUID="3"><nodemap MODULEOUTPUT="a"/></circuit>
        </circuitnetwork>)");

    // Circuit 3 finds its values in the state and circuit 1 only in the defaults, so both sources
    // are used in one load.
    juce::ValueTree state ("module");
    state.setProperty ("iResamplePreference", 1, nullptr);
    juce::ValueTree stored ("circuit");
    stored.setProperty ("circuitname", "moduleoutput", nullptr);
    stored.setProperty ("suid", 3, nullptr);
    stored.setProperty ("fCircuitGainAdjustDB", -8.656, nullptr);
    state.appendChild (stored, nullptr);

    juce::ValueTree defaults ("preset");
    juce::ValueTree input ("circuit");
    input.setProperty ("suid", 1, nullptr);
    input.setProperty ("fCircuitGainAdjustDB", 8.656, nullptr);
    defaults.appendChild (input, nullptr);

    qv::NetrunModule module ("m");
    module.setState (state);
    module.loadCircuitNetwork (*network, defaults);
    // ValueTree's == asks whether both refer to the same node, not whether their contents match:
    // the circuit holds the stored node itself.
    EXPECT_EQ (module.findCircuit (3)->getProperties(), stored);
    EXPECT_EQ (module.findCircuit (1)->getProperties(), input); // used as it is
    EXPECT_EQ (module.getState().getNumChildren(), 1);         // and not added to the state

    module.prepare (48000.0, 8);
    EXPECT_EQ (module.getResampleMode(), 0); // the host rate, whatever the state prefers
    EXPECT_EQ (module.findCircuit (3)->sampleRate, 48000.0);
    float x = 0.5f;
    module.process (&x, nullptr, 1);
    // A gain of 8.656 dB is a factor of e here, so the two cancel. Had only the input's been
    // applied, the result would be 1.359; with only the output's, 0.184.
    EXPECT_NEAR (x, 0.5f, 1e-6f); // +8.656 dB in, -8.656 dB out

    // Without stored nodes every circuit gets a new one in the state tree.
    qv::NetrunModule fresh ("m");
    fresh.loadCircuitNetwork (*network);
    // New nodes follow the order of the network, which makes child 1 the moduleoutput.
    ASSERT_EQ (fresh.getState().getNumChildren(), 2);
    EXPECT_EQ (fresh.getState().getChild (1).getProperty ("circuitname").toString(), "moduleoutput");
    EXPECT_EQ (static_cast<int> (fresh.getState().getChild (1).getProperty ("suid")), 3);
    EXPECT_EQ (static_cast<double> (fresh.getState().getChild (1).getProperty ("fCircuitGainAdjustDB")), 0.0);
}

TEST_F (NetrunModuleTest, MapsTransformationsAndTempo)
{
    qv::NetrunModule module ("m");
    module.loadCircuitNetwork (*xml (R"(
        <circuitnetwork>
          <circuit stockname="moduleinput" SUID="1"><nodemap MODULEINPUT="a"/></circuit>
          <circuit stockname="qvtest probe" SUID="2">
            <nodemap In="a" Out="b"/>
            <parametermap iTremoloSyncIndex="Sync" fDepth="Depth"/>
            <parametertransformation fDepth="x / 2"/>
          </circuit>
          <circuit stockname="moduleoutput" SUID="3"><nodemap MODULEOUTPUT="b"/></circuit>
        </circuitnetwork>)"));
    EXPECT_TRUE (module.getNotices().empty());
    // Without bIs64bit the circuit is the float version; a cast to the wrong type would throw and
    // fail the test.
    auto& probe = dynamic_cast<qvtest::probe<float>&> (*module.findCircuit (2));
    // The network maps no tempo for this circuit. Loading adds the entry from fTempo to "TEMPO" by
    // itself, as the checks below show.
    EXPECT_TRUE (probe.usesTempo);
    EXPECT_TRUE (module.needsTempo());
    EXPECT_EQ (probe.findParameterMapEntry ("fTempo"), "TEMPO");
    EXPECT_EQ (probe.findTransformation ("fDepth"), "x / 2");

    module.prepare (48000.0, 8);
    module.setHostTempo (133.0);
    float x[4] = {};
    module.process (x, nullptr, 4);
    module.process (x, nullptr, 4); // an unchanged tempo is not sent again
    // The ASSERT also guards the indexing that follows.
    ASSERT_EQ (probe.calls.size(), 1u);
    EXPECT_EQ (probe.calls[0].name, "fTempo");
    EXPECT_EQ (static_cast<double> (probe.calls[0].value), 133.0);

    module.setParameter ("Depth", 0.5);
    ASSERT_EQ (probe.calls.size(), 2u);
    // "Depth" leads to fDepth, whose transformation x / 2 turns 0.5 into 0.25 before the circuit
    // receives it.
    EXPECT_EQ (static_cast<double> (probe.calls[1].value), 0.25);
}

TEST_F (NetrunModuleTest, SwitchMovesRebuildTheOrder)
{
    qv::NetrunModule module ("m");
    module.loadCircuitNetwork (*xml (R"(
        <circuitnetwork>
          <circuit stockname="moduleinput" SUID="1"><nodemap MODULEINPUT="in"/></circuit>
          <circuit stockname="qvtest gain" SUID="2"><nodemap In="in" Out="a"/></circuit>
          <circuit stockname="qvtest gain" SUID="3"><nodemap In="in" Out="b"/></circuit>
          <circuit stockname="qvtest switch" SUID="4">
            <nodemap InA="a" InB="b" Out="o"/>
            <parametermap iSelect="Channel"/>
          </circuit>
          <circuit stockname="moduleoutput" SUID="5"><nodemap MODULEOUTPUT="o"/></circuit>
        </circuitnetwork>)"));
    module.prepare (48000.0, 8);
    // Gives branch B a factor of 1/e while branch A stays at 1, so the output tells which branch
    // was heard.
    module.findCircuit (3)->storeAndApplyParameter ("fGainDB", -8.656, true, true);

    float x = 0.5f;
    module.process (&x, nullptr, 1);
    EXPECT_EQ (module.getProcessingOrder().size(), 4u); // branch B does not run
    EXPECT_NEAR (x, 0.5f, 1e-6f);

    // The order is looked at only after the next process call, by which time it must have been
    // rebuilt.
    EXPECT_TRUE (module.setParameter ("Channel", 1));
    x = 0.5f;
    module.process (&x, nullptr, 1);
    EXPECT_EQ (module.getProcessingOrder()[2], module.findCircuit (3));
    // 0.5 / e is about 0.184; branch A would have given 0.5 again.
    EXPECT_NEAR (x, 0.5 / std::exp (1.0), 1e-6);
}

// Circuits speak from threads of their own, several at once (twelve C
// programs refused together): each notice is kept and printed whole, one
// at a time, where their texts ran together.
TEST_F (NetrunModuleTest, NoticesFromManyThreadsAreKeptAndPrintedOneAtATime)
{
    qv::NetrunModule module ("m");
    std::atomic<int> inside { 0 }, most { 0 };
    // Counts how many threads are inside the sink at once. The sleep keeps each one there long
    // enough for the others to arrive, so that calls which were not serialised would overlap.
    module.setNoticeSink ([&] (const qv::NetrunNotice&) {
        const int now = ++inside;
        most = std::max (most.load(), now);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        --inside;
    });
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&module, t] {
            for (int i = 0; i < 5; ++i)
                module.showMessage ("notice " + juce::String (t) + "." + juce::String (i));
        });
    // All threads must have ended before the counters and notices are read, and before the locals
    // they refer to go out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (most.load(), 1);
    const auto said = texts (module);
    // 8 threads with 5 notices each. Together with the search for all 40 different texts, this
    // shows that none was lost, doubled or mixed with another.
    EXPECT_EQ (said.size(), 40);
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE (said.contains ("notice " + juce::String (t) + "." + juce::String (i))) << t << "." << i;
}

TEST (NetrunValues, SetTextsTakeTheStoredType)
{
    // The second argument is the value already stored, and its type decides. The type is checked
    // apart from the value because juce::var compares an int and a double by value.
    EXPECT_TRUE (qv::parseParameterValue ("3", 1).isInt());
    EXPECT_EQ (qv::parseParameterValue ("3", 1), juce::var (3));
    EXPECT_TRUE (qv::parseParameterValue ("3", 1.5).isDouble());
    EXPECT_EQ (qv::parseParameterValue ("true", false), juce::var (true));
    // With nothing stored, a text that reads as a number becomes a double, even a whole one, and
    // anything else stays text.
    EXPECT_TRUE (qv::parseParameterValue ("-6", {}).isDouble());
    EXPECT_EQ (qv::parseParameterValue ("clean", {}), juce::var ("clean"));
    EXPECT_EQ (qv::parseParameterValue ("12", "x"), juce::var ("12"));

    juce::ValueTree tree ("module");
    juce::ValueTree child ("circuit");
    child.setProperty ("suid", "3", nullptr);
    child.setProperty ("fGain", "-6.5", nullptr);
    child.setProperty ("sName", "Plexi", nullptr);
    tree.appendChild (child, nullptr);
    // Works in place and reaches the children; child refers to the same node as the one inside
    // tree, so it sees the new types.
    qv::restoreNumericProperties (tree);
    EXPECT_TRUE (child["suid"].isInt());
    EXPECT_TRUE (child["fGain"].isDouble());
    EXPECT_TRUE (child["sName"].isString());
}
} // namespace
} // namespace
} // namespace netrunmodule_tests
