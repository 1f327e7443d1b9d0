/*
 * Checks how a circuit stores, maps, transforms and applies its parameters, mostly through a probe
 * circuit that records the calls its setter receives. Values sit untransformed in the circuit's
 * property tree; a map ties a module parameter name to one or more circuit parameters, and a
 * transformation is a text expression in x, evaluated on the way from the stored value to its use.
 * Whether a change also reaches the setter depends on the module being prepared or on a flag that
 * forces it. Expression errors become notices of the module, or go to the alert sink when the
 * circuit has no module.
 */
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/logtaper.h"
#include "circuits/framework/showalert.h"
#include "tests/support/testcircuits.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace parameters_tests
{
namespace
{

namespace
{
using Probe = qvtest::probe<float>;

// Captures showAlert for the lifetime of the fixture.
class AlertCapture
{
public:
    AlertCapture()
    {
        // The sink keeps a pointer to this object, so it must not stay installed after the object
        // is gone; the destructor puts the earlier sink back. Captures that overlap therefore have
        // to end in reverse order.
        previous = qv::setAlertSink ([this] (const juce::String& text) { alerts.add (text); });
    }
    ~AlertCapture() { qv::setAlertSink (previous); }

    juce::StringArray alerts;

private:
    qv::AlertSink previous;
};

class Parameters : public ::testing::Test
{
protected:
    void SetUp() override { qvtest::registerTestCircuits(); }

    Probe& addProbe (int suid = 1)
    {
        auto* circuit = dynamic_cast<Probe*> (module.addCircuit ("qvtest probe", suid));
        EXPECT_NE (circuit, nullptr);
        return *circuit;
    }

    // Texts of the module's notices in the order they were raised, which lets tests address the
    // newest one by index.
    juce::StringArray messages() const
    {
        juce::StringArray texts;
        for (const auto& notice : module.getNotices())
            texts.add (notice.text);
        return texts;
    }

    qv::NetrunModule module { "params" };
};

TEST_F (Parameters, PathsNestChildNodesKeyedByInstname)
{
    auto& c = addProbe();
    const auto root = c.getProperties();

    // The last piece of the path names the property and the pieces before it name nodes: this
    // creates a, b and c inside each other and stores 3 as p on c.
    c.addParameter ("a:b|c-p", 3, true);
    const auto a = root.getChildWithProperty ("instname", "a");
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.getType().toString(), "chicken");
    const auto b = a.getChildWithProperty ("instname", "b");
    const auto cNode = b.getChildWithProperty ("instname", "c");
    ASSERT_TRUE (cNode.isValid());
    EXPECT_EQ (cNode.getType().toString(), "chicken");
    EXPECT_EQ (static_cast<int> (cNode["p"]), 3);
    EXPECT_EQ (c.resolvePathTree ("a|b:c-x"), cNode); // every separator works at every level
    EXPECT_EQ (c.resolvePath ("a:b:c:p").property, "p");

    // The same property name without a path belongs to the circuit's own node, so 4 here and 3 at
    // a-b-c-p live side by side.
    c.addParameter ("p", 4, true);
    EXPECT_EQ (static_cast<int> (root["p"]), 4);
    EXPECT_EQ (static_cast<int> (c.getStoredValue ("a-b-c-p")), 3);

    // Reading a missing path creates its (empty) nodes and answers void.
    const int before = root.getNumChildren();
    EXPECT_TRUE (c.getStoredValue ("d:e:q").isVoid());
    // Just one more child, because e is created inside d and not beside it.
    EXPECT_EQ (root.getNumChildren(), before + 1);
    EXPECT_EQ (root.getChild (before).getProperty ("instname").toString(), "d");
    EXPECT_TRUE (c.getParameterValue ("d:e:q").isVoid());

    // A path that names no property stores nothing.
    c.addParameter ("a:", 5, true);
    EXPECT_TRUE (c.getStoredValue ("a:").isVoid());
}

TEST_F (Parameters, AddParameterKeepsStoredValuesUnlessOverwriting)
{
    auto& c = addProbe();
    c.addParameter ("fDrive", 0.25, false);
    // Without the overwrite flag the call counts only if nothing is stored yet, so 0.25 survives.
    c.addParameter ("fDrive", 0.75, false);
    EXPECT_EQ (static_cast<double> (c.getStoredValue ("fDrive")), 0.25);
    c.addParameter ("fDrive", 0.75, true);
    EXPECT_EQ (static_cast<double> (c.getStoredValue ("fDrive")), 0.75);
}

TEST_F (Parameters, MapEntriesAreUniquePerCircuitParameter)
{
    auto& c = addProbe();
    c.setParameterMapEntry ("fGain", "Drive", true);
    // The circuit parameter is the unique key. A module name may occur several times, so one knob
    // can drive both fGain and fTone.
    c.setParameterMapEntry ("fTone", "Drive", false);
    c.setParameterMapEntry ("fGain", "Level", false); // kept: replace is false
    EXPECT_EQ (c.findParameterMapEntry ("fGain"), "Drive");
    c.setParameterMapEntry ("fGain", "Level", true);
    EXPECT_EQ (c.findParameterMapEntry ("fGain"), "Level");
    EXPECT_EQ (c.findParameterMapEntry ("fNothing"), "");

    c.setParameterMapEntry ("fBlank", "", true); // appended, but not listed
    qv::NamePairs map;
    c.getParameterMap (map);
    // fGain was replaced in its own place and so still comes first. fBlank is left out because its
    // module name is empty.
    ASSERT_EQ (map.size(), 2u);
    EXPECT_EQ (map[0], std::make_pair (juce::String ("fGain"), juce::String ("Level")));
    EXPECT_EQ (map[1], std::make_pair (juce::String ("fTone"), juce::String ("Drive")));

    // An empty module name combined with replace deletes the entry, and Level, which no other
    // entry uses, stops being a mapped name.
    c.setParameterMapEntry ("fGain", "", true); // removed; order of the rest kept
    c.getParameterMap (map);
    ASSERT_EQ (map.size(), 1u);
    EXPECT_EQ (map[0].first, "fTone");
    EXPECT_TRUE (c.isMappedParameter ("Drive"));
    EXPECT_FALSE (c.isMappedParameter ("Level"));

    c.addParameter ("fTone", 0.4, true);
    // Goes the other way, from the module name to the stored value of the circuit parameter behind
    // it. Names without an entry answer void.
    EXPECT_EQ (static_cast<double> (c.getMappedParameter ("Drive")), 0.4);
    EXPECT_TRUE (c.getMappedParameter ("Level").isVoid());

    c.setTransformation ("fTone", "x*2", true);
    // Transformations follow the same rules as the map: without replace the first text stays, an
    // empty text is not listed, and an empty text with replace removes the entry.
    c.setTransformation ("fTone", "x*3", false);
    c.setTransformation ("fEmpty", "", true);
    EXPECT_EQ (c.findTransformation ("fTone"), "x*2");
    qv::NamePairs transformations;
    c.getTransformations (transformations);
    ASSERT_EQ (transformations.size(), 1u);
    c.setTransformation ("fTone", "", true);
    EXPECT_EQ (c.findTransformation ("fTone"), "");
}

TEST_F (Parameters, ModuleParameterReachesEveryMappedParameterInMapOrder)
{
    auto& c = addProbe();
    c.setParameterMapEntry ("fGain", "Drive", true);
    c.setParameterMapEntry ("fOther", "Level", true);
    c.setParameterMapEntry ("fTone", "Drive", true);
    c.setTransformation ("fTone", "x * 10", true);
    // Makes the probe's setter answer true for fTone and leaves it false for fGain. The module
    // call below answers true, so one true among the setters is enough.
    c.answerTrueFor.add ("fTone");

    // Not prepared: stored only.
    EXPECT_FALSE (module.setParameter ("Drive", 0.5));
    EXPECT_TRUE (c.calls.empty());
    EXPECT_EQ (static_cast<double> (c.getStoredValue ("fTone")), 0.5);

    module.prepare (48000.0, 64);
    c.calls.clear();
    EXPECT_TRUE (module.setParameter ("Drive", 0.25));
    // Two calls and not three, because fOther listens to Level. The order is that of the map
    // entries.
    ASSERT_EQ (c.calls.size(), 2u);
    EXPECT_EQ (c.calls[0].name, "fGain");
    EXPECT_EQ (static_cast<double> (c.calls[0].value), 0.25);
    EXPECT_EQ (c.calls[1].name, "fTone");
    EXPECT_EQ (static_cast<double> (c.calls[1].value), 2.5);             // transformed for the setter
    EXPECT_EQ (static_cast<double> (c.getStoredValue ("fTone")), 0.25);  // stored untransformed
    EXPECT_FALSE (module.isOrderDirty()); // rebuilt at once, not left to the audio thread

    // The module flag applies changes while the audio is not prepared.
    module.releaseAudio();
    module.setAlwaysApplyTransformations (true);
    c.calls.clear();
    module.setParameter ("Level", 3);
    ASSERT_EQ (c.calls.size(), 1u);
    // fOther has no transformation, so the integer 3 reaches the setter as an integer and is not
    // widened to a double.
    EXPECT_TRUE (c.calls[0].value.isInt());
}

TEST_F (Parameters, BooleanModuleParameterTogglesTheStoredValue)
{
    auto& c = addProbe();
    c.setParameterMapEntry ("bBypass", "Bypass", true);

    struct Step
    {
        juce::var stored;
        bool sent;
        int expected;
    };
    // The result is the opposite of what was stored, whatever was sent: a stored 1 becomes 0 for
    // true and for false alike. A missing value counts as 0 and so becomes 1.
    const Step steps[] = {
        { 1, true, 0 }, { 0, true, 1 }, { 1, false, 0 }, { 0, false, 1 }, { {}, true, 1 }, { {}, false, 1 },
    };
    for (const auto& step : steps)
    {
        // A void step stands for a parameter that was never stored. The property has to be
        // removed, since the previous step left its result there.
        if (step.stored.isVoid())
            c.getProperties().removeProperty ("bBypass", nullptr);
        else
            c.addParameter ("bBypass", step.stored, true);
        // The bool type of the argument is what toggles; a number sent the same way, as in the
        // other tests, is stored as it is.
        c.moduleParameterChanged ("Bypass", step.sent);
        const auto stored = c.getStoredValue ("bBypass");
        // The toggled value is kept as an integer 0 or 1, not as a bool.
        EXPECT_TRUE (stored.isInt());
        EXPECT_EQ (static_cast<int> (stored), step.expected) << step.stored.toString() << " " << step.sent;
    }

    // Stored 1, then true, then false: 0, then 1.
    c.addParameter ("bBypass", 1, true);
    c.moduleParameterChanged ("Bypass", true);
    EXPECT_EQ (static_cast<int> (c.getStoredValue ("bBypass")), 0);
    c.moduleParameterChanged ("Bypass", false);
    EXPECT_EQ (static_cast<int> (c.getStoredValue ("bBypass")), 1);
}

TEST_F (Parameters, StoreAndApplyCallsTheSetterWhenPreparedOrForced)
{
    auto& c = addProbe();
    c.setTransformation ("fLevel", "x + 1", true);

    // The third argument asks for the transformation and the fourth forces the setter call. With
    // neither a prepared module nor force the value is just stored, and the answer is true.
    EXPECT_TRUE (c.storeAndApplyParameter ("fLevel", 2.0, true, false));
    EXPECT_TRUE (c.calls.empty());
    EXPECT_EQ (static_cast<double> (c.getStoredValue ("fLevel")), 2.0);

    // Once the setter runs, its own answer is passed back: false here, as fLevel is not yet in
    // answerTrueFor. It receives 3 + 1 = 4.
    EXPECT_FALSE (c.storeAndApplyParameter ("fLevel", 3.0, true, true));
    ASSERT_EQ (c.calls.size(), 1u);
    EXPECT_EQ (static_cast<double> (c.calls[0].value), 4.0);

    module.prepare (48000.0, 64);
    c.answerTrueFor.add ("fLevel");
    EXPECT_TRUE (c.storeAndApplyParameter ("fLevel", 5.0, false, false));
    ASSERT_EQ (c.calls.size(), 2u);
    EXPECT_EQ (static_cast<double> (c.calls[1].value), 5.0); // untransformed when asked
    // The stored value is still the plain 5. getParameterValue applies x + 1 when reading, which
    // gives 6.
    EXPECT_EQ (static_cast<double> (c.getParameterValue ("fLevel")), 6.0);
}

// With no module there is no prepared state to consult, so force is the one way to the setter
// here, and there is no audio lock to share.
TEST (ParametersWithoutModule, StoreOnlyUnlessForced)
{
    qvtest::registerTestCircuits();
    // The owner has to outlive c, which is merely a reference to the same circuit in its concrete
    // type.
    auto owned = createFloatCircuit ("qvtest probe", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    auto& c = dynamic_cast<Probe&> (*owned);
    c.setParameterMapEntry ("fGain", "Drive", true);

    EXPECT_FALSE (c.moduleParameterChanged ("Drive", 0.5));
    EXPECT_TRUE (c.storeAndApplyParameter ("fGain", 0.7, true, false));
    EXPECT_TRUE (c.calls.empty());
    EXPECT_EQ (static_cast<double> (c.getStoredValue ("fGain")), 0.7);
    EXPECT_EQ (c.getAudioLock(), nullptr);

    c.storeAndApplyParameter ("fGain", 0.9, true, true);
    EXPECT_EQ (c.calls.size(), 1u);
}

// Transformations -------------------------------------------------------------------

struct Case
{
    const char* expression;
    juce::var input;
    // The type counts as well as the value: an expected 2 means an integer result, 2.0 a double
    // one.
    juce::var expected;
};

TEST_F (Parameters, TransformationFunctions)
{
    auto& c = addProbe();
    // Replaces the expression of one and the same parameter for each case, which needs the
    // overwrite flag: without it the first expression would stay in force.
    const auto eval = [&c] (const char* expression, const juce::var& x) {
        c.setTransformation ("p", expression, true);
        return c.applyTransformation ("p", x);
    };

    // lut cuts its index to a whole number and holds it within the table: 1.9 picks entry 1, which
    // is 20, while 99 picks the last and -1 the first. flut interpolates between x, y pairs, so
    // 0.5 between (0, 0) and (1, 10) gives 5, and outside the table it keeps the end value. With
    // no table both answer their first argument. The logarithm of zero or less is a fixed -1e9, so
    // no infinity or NaN comes out.
    const Case cases[] = {
        { "LogTaperA(x)", 1, 1 },
        { "LogTaperA(x)", 0.5, 0.1 },
        { "LogTaperA(x)", "text", "text" },
        { "lut(2.7, 10, 20, 30)", 0.0, 30.0 },
        { "lut(-1, 10, 20)", 0.0, 10.0 },
        { "lut(5)", 0.0, 5.0 },
        { "lut(x, 10, 20, 30)", 1.9, 20.0 },
        { "lut(x, 10, 20, 30)", 99.0, 30.0 },
        { "flut(x, 0, 0, 1, 10)", 0.5, 5.0 },
        { "flut(x, 0, 0, 1, 10)", -1.0, 0.0 },
        { "flut(x, 0, 0, 1, 10)", 2.0, 10.0 },
        { "flut(x, 1, 10, 0, 0)", 0.25, 2.5 }, // descending x column
        { "flut(x)", 0.3, 0.3 },
        { "log(0)", 0.0, -1.0e9 },
        { "log(-3)", 0.0, -1.0e9 },
        { "log(x)", std::exp (2.0), 2.0 },
        { "exp(x)", 1.0, std::exp (1.0) },
        { "x + y", 2.0, 2.0 }, // undefined symbols are 0
        { "min(x, 3, -2)", 1.0, -2.0 },
        { "max(x, 3, -2)", 1.0, 3.0 },
        { "min(x)", 4.0, 4.0 },
        { "abs(x) + fabs(x)", -1.5, 3.0 },
        { "sin(x) + cos(x) + tan(x)", 0.3, std::sin (0.3) + std::cos (0.3) + std::tan (0.3) },
        { "x + 0.5", 2, 2 },    // 2.5 rounds to even
        { "x + 0.5", 3, 4 },    // 3.5 rounds to even
        { "x - 0.5", -1, -2 },  // -1.5 rounds to even
        { "x + 0.6", 2, 3 },
        { "x * 1000000000000", 5, std::numeric_limits<int>::max() },
        { "x + 0.9", juce::int64 (5), juce::int64 (5) },        // 64-bit values truncate
        { "x - 0.9", juce::int64 (-5), juce::int64 (-5) },
        { "x * 3", juce::int64 (4000000000), juce::int64 (12000000000) },
        { "x * 2", true, true },                                 // bools pass unchanged
        { "x * 2", juce::var(), juce::var() },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (juce::String (test.expression) + " at " + test.input.toString());
        const auto result = eval (test.expression, test.input);
        // Doubles are compared with a tolerance that grows with the expected size: 1e-12 up to 1,
        // and 1e-3 for the -1e9 cases.
        if (test.expected.isDouble())
        {
            ASSERT_TRUE (result.isDouble());
            EXPECT_NEAR (static_cast<double> (result), static_cast<double> (test.expected),
                         1e-12 * std::max (1.0, std::abs (static_cast<double> (test.expected))));
        }
        else
        {
            // The types are compared one by one because equality of juce::var converts between
            // number types, so an int 2 would also equal a double 2.0.
            EXPECT_EQ (result.isInt(), test.expected.isInt());
            EXPECT_EQ (result.isInt64(), test.expected.isInt64());
            EXPECT_EQ (result.isString(), test.expected.isString());
            EXPECT_EQ (result.isBool(), test.expected.isBool());
            EXPECT_EQ (result, test.expected);
        }
    }
    // None of the cases above counts as an error, not even the undefined y or the logarithm of
    // zero.
    EXPECT_TRUE (messages().isEmpty()) << messages().joinIntoString ("\n");
}

TEST_F (Parameters, TapersFollowTheirClosedForms)
{
    auto& c = addProbe();
    const auto eval = [&c] (const juce::String& function, double x) {
        c.setTransformation ("p", function + "(x)", true);
        return static_cast<double> (c.applyTransformation ("p", x));
    };

    // The number is the taper's value at half travel. Full travel gives 1 and zero travel gives
    // the square of the middle value, so LogTaperA runs from 0.01 through 0.1 to 1 and does not
    // reach silence at the bottom.
    const std::pair<const char*, double> logTapers[] = {
        { "LogTaperA", 0.1 }, { "LogTaper10", 0.1 }, { "LogTaper05", 0.05 }, { "LogTaper15", 0.15 },
        { "LogTaper20", 0.2 }, { "LogTaper25", 0.25 }, { "LogTaperB", 0.3 }, { "LogTaper30", 0.3 },
    };
    for (const auto& [name, atMid] : logTapers)
    {
        SCOPED_TRACE (name);
        EXPECT_NEAR (eval (name, 0.5), atMid, 1e-15);
        EXPECT_NEAR (eval (name, 1.0), 1.0, 1e-15);
        EXPECT_NEAR (eval (name, 1.7), 1.0, 1e-15); // travel clamps to 0..1
        EXPECT_NEAR (eval (name, 0.0), atMid * atMid, 1e-15);
        EXPECT_NEAR (eval (name, -3.0), atMid * atMid, 1e-15);
    }

    // These curves run from 0 to 1 and bend with b: for b = 0.3, half travel gives about 0.463.
    // They do not undo the tapers above: LogTaperB gives 0.3 at half travel, and InvLogTaperB
    // turns 0.3 into about 0.269, not 0.5.
    const std::pair<const char*, double> invTapers[] = {
        { "InvLogTaperA", 0.1 }, { "InvLogTaper10", 0.1 }, { "InvLogTaper05", 0.05 }, { "InvLogTaper15", 0.15 },
        { "InvLogTaper20", 0.2 }, { "InvLogTaper25", 0.25 }, { "InvLogTaperB", 0.3 }, { "InvLogTaper30", 0.3 },
    };
    for (const auto& [name, b] : invTapers)
    {
        SCOPED_TRACE (name);
        for (double x : { 0.0, 0.3, 0.5, 1.0 })
            EXPECT_NEAR (eval (name, x), (std::exp (b * x) - 1.0) / (std::exp (b) - 1.0), 1e-15);
        EXPECT_EQ (eval (name, 2.0), 1.0);
        EXPECT_EQ (eval (name, -1.0), 0.0);
    }

    // For b near zero the closed form tends to 0 / 0, so x is returned as it is. The formula would
    // give about 0.4194 for 0.42 at b = 0.005, and the second line shows that this branch does not
    // clamp either.
    EXPECT_EQ (invLogTaper (0.42, 0.005), 0.42);
    EXPECT_EQ (invLogTaper (1.5, 0.0), 1.5);
}

TEST_F (Parameters, BrokenTransformationsAreReportedOncePerTextAndGiveZero)
{
    auto& c = addProbe();

    c.setTransformation ("p", "x +", true);
    EXPECT_EQ (static_cast<double> (c.applyTransformation ("p", 2.0)), 0.0);
    // The zero follows the input type as well, an int 0 for the int 7. The text is the same as
    // before, so the list of notices stays at one.
    EXPECT_EQ (c.applyTransformation ("p", 7), juce::var (0));
    ASSERT_EQ (messages().size(), 1);
    EXPECT_TRUE (messages()[0].startsWith ("Equation parse error: ")) << messages()[0];

    c.setTransformation ("p", "foo(x) + 2", true);
    // An evaluation error zeroes the whole result: the + 2 does not survive the unknown function.
    EXPECT_EQ (static_cast<double> (c.applyTransformation ("p", 2.0)), 0.0);
    c.applyTransformation ("p", 3.0);
    ASSERT_EQ (messages().size(), 2);
    EXPECT_EQ (messages()[1], "Equation evaluation error: Unknown function: \"foo\"");

    // Functions of one argument called with two are the library's to refuse.
    c.setTransformation ("p", "log(x, 2)", true);
    c.applyTransformation ("p", 2.0);
    ASSERT_EQ (messages().size(), 3);
    EXPECT_EQ (messages()[2], "Equation evaluation error: Unknown function: \"log\"");

    // A string value is still evaluated, and its errors reported.
    c.setTransformation ("q", "bar(x)", true);
    // Strings are handed back unchanged, yet the fourth notice shows that the expression was run
    // for them too.
    EXPECT_EQ (c.applyTransformation ("q", "keep"), juce::var ("keep"));
    EXPECT_EQ (messages().size(), 4);
}

TEST_F (Parameters, FlutArgumentErrorsAlertAndAnswerX)
{
    AlertCapture capture;
    auto& c = addProbe();

    // Three numbers after x leave one without a partner, so there is no valid table and the input
    // comes back.
    c.setTransformation ("p", "flut(x, 0, 0, 1)", true);
    EXPECT_EQ (static_cast<double> (c.applyTransformation ("p", 0.7)), 0.7);

    juce::String pairs;
    // Builds 20 pairs with y = 2x. A table in use would turn 3.5 into 7, so getting 3.5 back shows
    // that it was refused.
    for (int i = 0; i < 20; ++i)
        pairs << ", " << i << ", " << 2 * i;
    c.setTransformation ("p", "flut(x" + pairs + ")", true);
    EXPECT_EQ (static_cast<double> (c.applyTransformation ("p", 3.5)), 3.5);

    // 19 pairs are still a table.
    juce::String nineteen;
    for (int i = 0; i < 19; ++i)
        nineteen << ", " << i << ", " << 2 * i;
    c.setTransformation ("p", "flut(x" + nineteen + ")", true);
    // Halfway between the pairs (3, 6) and (4, 8).
    EXPECT_EQ (static_cast<double> (c.applyTransformation ("p", 3.5)), 7.0);

    EXPECT_EQ (capture.alerts, juce::StringArray ({ "Syntax error in function evaluation of spice circuit transformation.",
                                                    "Syntax error. Too many input pairs in FLUT expression." }));
    // These two errors go to the alert sink even though the circuit has a module, unlike the parse
    // and evaluation errors, which become notices.
    EXPECT_TRUE (messages().isEmpty());
}

TEST (ParametersWithoutModule, ReportsGoToTheAlert)
{
    qvtest::registerTestCircuits();
    AlertCapture capture;
    auto owned = createFloatCircuit ("qvtest probe", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    auto& c = dynamic_cast<Probe&> (*owned);
    c.setTransformation ("p", "(x", true);
    c.applyTransformation ("p", 1.0);
    // The repeat with the same broken text must not raise a second alert.
    c.applyTransformation ("p", 1.0);
    ASSERT_EQ (capture.alerts.size(), 1);
    EXPECT_TRUE (capture.alerts[0].startsWith ("Equation parse error: "));
}

TEST_F (Parameters, ReportsFromAnotherThreadWaitForTheMessageThread)
{
    // Messages are delivered on this thread and only when it pumps them, which is what makes the
    // empty list below certain and not a matter of timing.
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    auto& c = addProbe();
    c.setTransformation ("p", "nope(x)", true);

    std::thread audio ([&c] { c.applyTransformation ("p", 1.0); });
    audio.join();
    // The other thread has finished by now, so its report exists but is still queued.
    EXPECT_TRUE (module.getNotices().empty());

    qvtest::pumpMessages();
    ASSERT_EQ (messages().size(), 1);
    EXPECT_EQ (messages()[0], "Equation evaluation error: Unknown function: \"nope\"");
}

TEST_F (Parameters, ReplayAfterResetSendsTheStoredValuesUntransformed)
{
    auto& c = addProbe (4);
    // Has the probe send its stored values to its own setter when it is reset.
    c.replay = true;
    c.addParameter ("fA", 1.5, true);
    c.addParameter ("iB", 2, true);
    c.addParameter ("child:fC", 9.0, true); // child nodes are not replayed
    c.setTransformation ("fA", "x * 100", true);

    // Preparing resets the circuit once, and the replay follows in the order the values were
    // stored. fA arrives as 1.5 and not as 150, so its transformation is left out on this path.
    module.prepare (48000.0, 64);
    EXPECT_EQ (c.resets, 1);
    ASSERT_EQ (c.calls.size(), 2u);
    EXPECT_EQ (c.calls[0].name, "fA");
    EXPECT_EQ (static_cast<double> (c.calls[0].value), 1.5);
    EXPECT_EQ (c.calls[1].name, "iB");
    EXPECT_TRUE (c.calls[1].value.isInt());

    c.replay = false;
    c.calls.clear();
    // A second prepare with replay switched off: the stored values are still there, but the setter
    // hears nothing.
    module.prepare (48000.0, 64);
    EXPECT_TRUE (c.calls.empty());
}

// The schematic names and unnames parameters on the message thread while
// the parameter thread delivers a mapped knob: neither sees the other's list
// half changed (the lists grow and shrink under the walk).
TEST (ParametersWithoutModule, GlobalNameEditsRaceNoMappedChange)
{
    qvtest::registerTestCircuits();
    auto owned = createFloatCircuit ("qvtest probe", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    auto& c = *owned;
    c.setParameterMapEntry ("fGain", "Drive", true);

    std::atomic<bool> done { false };
    std::thread knob ([&] {
        for (int i = 0; ! done.load(); ++i)
        {
            // Walks the map on this thread and stores a plain number. With no module the setter is
            // not called, so the loop exercises just the lists and the stored value.
            c.moduleParameterChanged ("Drive", (double) (i % 10));
            c.isMappedParameter ("Level");
            c.getMappedParameter ("Drive");
        }
    });
    for (int round = 0; round < 300; ++round)
    {
        // Each round grows the map from 1 entry to 17 and then takes it back to 1, so the knob
        // thread meets it at many lengths and while its storage may be moving.
        for (int i = 0; i < 16; ++i)
            c.setParameterMapEntry ("fExtra" + juce::String (i), "Level", true);
        for (int i = 0; i < 16; ++i)
            c.setParameterMapEntry ("fExtra" + juce::String (i), {}, true);
        // Adds the transformation in even rounds and removes it in odd ones, so that list changes
        // under the walk as well.
        c.setTransformation ("fGain", round % 2 == 0 ? "x * 2" : "", true);
        EXPECT_EQ (c.findParameterMapEntry ("fGain"), "Drive");
    }
    // Has to come before the join, as the knob thread loops until it sees this flag.
    done = true;
    knob.join();
    qv::NamePairs map;
    c.getParameterMap (map);
    // The extra entries are gone and the one mapping that was in use throughout is intact.
    ASSERT_EQ (map.size(), 1u);
    EXPECT_EQ (map[0].second, "Drive");
}
} // namespace
} // namespace
} // namespace parameters_tests
