/*
 * Fills the process-wide circuit registry and checks its records, its lookup by name and the
 * creation of circuits from it. Records added by a test stay for the rest of the process, so index
 * checks are limited to the leading IO records and growth is measured against a size taken
 * beforehand. Small describer functions feed the record constructor, and a logging circuit shows
 * in which order creation calls it. The final test appends records while a second thread looks
 * names up.
 */
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace registry_tests
{
namespace
{

namespace
{
// Expected texts of one record. The position in ioRecords is also the expected registry index.
struct IoRecord
{
    const char* type;
    const char* keywords;
    const char* description;
    const char* date;
};

// The order matters: entries 0 to 5 are inputs and 6 and 7 are outputs, and the creator
// comparisons below use these indices.
const IoRecord ioRecords[] = {
    { "moduleinput", "io input", "This represent the input to your schematic. It is mandatory.", "140618" },
    { "moduleinput secondary", "io input", "This represent a second input to your schematic. It is not needed unless you are building a merger module.", "140618" },
    { "moduleinput third", "io input", "This represent a third input to your schematic. It is not needed unless you are building a merger module.", "150511" },
    { "moduleinput fourth", "io input", "This represent a fourth input to your schematic. It is not needed unless you are building a merger module.", "150511" },
    { "moduleinput fifth", "io input", "This represent a fifth input to your schematic. It is not needed unless you are building a merger module.", "150511" },
    { "moduleinput chaininput", "io input", "This represent a sidechain input to your schematic. It is not needed unless you are building a merger module.", "150511" },
    { "moduleoutput", "io output", "This represent the output from your schematic. It is mandatory.", "140618" },
    { "moduleoutput secondary", "io output", "This represent a second output from your schematic. It is not needed unless you are building a splitter module.", "140618" },
};

TEST (CircuitRegistry, IoRecordsComeFirstWithTheirTexts)
{
    // Called by each test that reads the registry, so each can run alone. Repeated calls must
    // leave the IO records at the front.
    fillCircuitRegistry();
    // Stops the test here when records are lacking, as the loop would otherwise ask for indices
    // that do not exist.
    ASSERT_GE (circuitRegistry::size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& expected = ioRecords[i];
        const auto& record = circuitRegistry::get (i);
        SCOPED_TRACE (expected.type);
        EXPECT_EQ (record.typeName, expected.type);
        // The search text is the type name, one space and the keywords: "moduleinput io input" for
        // the first record.
        EXPECT_EQ (record.searchText, juce::String (expected.type) + " " + expected.keywords);
        EXPECT_EQ (record.description, expected.description);
        EXPECT_EQ (record.date, expected.date);
        EXPECT_EQ (record.categories, juce::StringArray ("IO circuits"));
        EXPECT_NE (record.floatCreator, nullptr);
        EXPECT_NE (record.doubleCreator, nullptr);
        // Goes by name instead of index, so it also shows that the lookup arrives at this same
        // record.
        EXPECT_EQ (getCircuitDate (expected.type), expected.date);
    }

    // Inputs share one pair of creators, outputs another.
    EXPECT_EQ (circuitRegistry::get (0).floatCreator, circuitRegistry::get (5).floatCreator);
    EXPECT_EQ (circuitRegistry::get (6).doubleCreator, circuitRegistry::get (7).doubleCreator);
    EXPECT_NE (circuitRegistry::get (0).floatCreator, circuitRegistry::get (6).floatCreator);
}

TEST (CircuitRegistry, LookupIsExactAndCaseSensitive)
{
    fillCircuitRegistry();
    // Comparing addresses shows that the lookup returns the registered record itself, not a copy.
    EXPECT_EQ (circuitRegistry::find ("moduleinput"), &circuitRegistry::get (0));
    EXPECT_EQ (circuitRegistry::find ("ModuleInput"), nullptr);
    EXPECT_EQ (circuitRegistry::find ("moduleinput "), nullptr);
    EXPECT_EQ (circuitRegistry::find ("moduleinpu"), nullptr);
    // An unknown name, here wrong only in its capital letter, yields a null circuit instead of an
    // exception.
    EXPECT_EQ (createFloatCircuit ("Moduleoutput", 1, juce::ValueTree ("circuit"), nullptr, nullptr), nullptr);
    // "000000" is the answer for names that are not registered, so callers get a date string
    // either way.
    EXPECT_EQ (getCircuitDate ("no such circuit"), "000000");
    EXPECT_EQ (getCircuitDate ("MODULEINPUT"), "000000");
}

void twoLineCategories (juce::String& k, juce::String& c, juce::String& d, juce::String& date)
{
    k = "two lines";
    // A carriage return plus line feed must count as one break; otherwise an empty category would
    // appear between the two.
    c = "Filters\r\nEqualizers";
    d = "A description.";
    date = "241211";
}

void lineFeedCategories (juce::String&, juce::String& c, juce::String&, juce::String&)
{
    // The final line feed must not add a third, empty category. Keywords, description and date
    // stay untouched.
    c = "Drive\nFuzz\n";
}

void noCategory (juce::String& k, juce::String&, juce::String&, juce::String&)
{
    // Leaves the categories unset, which makes the record fall back to "Test".
    k = "nothing";
}

TEST (CircuitRegistry, RecordsSplitCategoriesIntoLines)
{
    // The constructor runs the describer at once and accepts null creators, so the texts can be
    // checked without a real circuit.
    const circuitregistryentry two ("t2", nullptr, nullptr, &twoLineCategories);
    EXPECT_EQ (two.categories, juce::StringArray ({ "Filters", "Equalizers" }));
    EXPECT_EQ (two.searchText, "t2 two lines");
    EXPECT_EQ (two.description, "A description.");
    EXPECT_EQ (two.date, "241211");

    const circuitregistryentry lf ("t3", nullptr, nullptr, &lineFeedCategories);
    EXPECT_EQ (lf.categories, juce::StringArray ({ "Drive", "Fuzz" }));
    // The separating space is added even when there are no keywords.
    EXPECT_EQ (lf.searchText, "t3 ");

    const circuitregistryentry none ("t4", nullptr, nullptr, &noCategory);
    EXPECT_EQ (none.categories, juce::StringArray ("Test"));
}

// Records the order in which creation drives a new circuit.
juce::StringArray creationSteps;

// The least a circuit needs to be created in either precision. The two logging overrides append to
// creationSteps; the others are stubs, and the empty kernel is enough because no samples are
// processed.
template <typename T>
struct creationOrder final : public jcCircuit<T>
{
    using jcCircuit<T>::jcCircuit;
    void loadNetlist() override { creationSteps.add ("loadNetlist"); }
    void declareParameters() override
    {
        creationSteps.add ("declareParameters");
        // The numbers are defaults: they take effect only where the property tree holds no value
        // yet.
        this->addParameter ("fKept", 1.0, false);
        this->addParameter ("fNew", 2.0, false);
    }
    void analyseDc() override {}
    void updateModel() override {}
    void reset() override {}
    qv::SampleEntry getKernel (bool) override { return {}; }
};

void describeCreationOrder (juce::String&, juce::String&, juce::String&, juce::String& date)
{
    // Differs from the "000000" of unknown names, so the date check shows that this describer was
    // used.
    date = "990101";
}

TEST (CircuitRegistry, CreationRunsLoadNetlistThenDeclareParameters)
{
    fillCircuitRegistry();
    // The static initializer runs once per process, so repeating the test does not register the
    // pair again.
    static const bool added = [] {
        circuitRegistry::add (circuitregistryentry ("qvtest creation", &qv::createCircuit<creationOrder<float>>,
                                                    &qv::createCircuit<creationOrder<double>>, &describeCreationOrder));
        // A second record of the same name is never found.
        circuitRegistry::add (circuitregistryentry ("qvtest creation", nullptr, nullptr, nullptr));
        return true;
    }();
    ASSERT_TRUE (added);
    EXPECT_EQ (getCircuitDate ("qvtest creation"), "990101");

    juce::ValueTree tree ("circuit");
    // Set before creation, as a saved schematic would have it. fNew is left out to see its default
    // being stored.
    tree.setProperty ("fKept", 7.0, nullptr);

    creationSteps.clear();
    auto single = createFloatCircuit ("qvtest creation", 12, tree, nullptr, nullptr);
    ASSERT_NE (single, nullptr);
    EXPECT_EQ (creationSteps, juce::StringArray ({ "loadNetlist", "declareParameters" }));
    EXPECT_FALSE (single->bIs64bit);
    EXPECT_EQ (single->getName(), "qvtest creation");
    EXPECT_EQ (single->getSuid(), 12);
    // ValueTree equality means the same underlying data, so the circuit works on the caller's tree
    // and the default for fNew becomes readable through it.
    EXPECT_EQ (single->getProperties(), tree);
    EXPECT_EQ (static_cast<double> (tree["fKept"]), 7.0); // stored values survive the defaults
    EXPECT_EQ (static_cast<double> (tree["fNew"]), 2.0);

    auto twin = createDoubleCircuit ("qvtest creation", 13, juce::ValueTree ("circuit"), nullptr, nullptr);
    ASSERT_NE (twin, nullptr);
    EXPECT_TRUE (twin->bIs64bit);
    // Confirms the actual template instance; the flag above alone would not prove that the double
    // creator was used.
    EXPECT_NE (dynamic_cast<jcCircuit<double>*> (twin.get()), nullptr);
}

// A worker looking a type up while another thread is still registering: an
// append that grows the registry's index must not pull it from under the
// walk (the sanitizer builds see it; the threaded run takes this test too).
TEST (CircuitRegistryThreads, LookupsWhileTheRegistryGrows)
{
    // Must precede the thread, which expects to find "moduleoutput" from its first lookup on.
    fillCircuitRegistry();
    std::atomic<bool> done { false };
    std::thread lookups ([&] {
        while (! done.load())
        {
            // One hit and one miss per turn: growth must neither hide an existing record nor make
            // up a new one.
            EXPECT_NE (circuitRegistry::find ("moduleoutput"), nullptr);
            EXPECT_EQ (circuitRegistry::find ("qvtest no such type"), nullptr);
        }
    });
    const int before = circuitRegistry::size();
    // This constructor takes the texts directly, with the category as the second one after the
    // name. Thousands of appends make the index grow repeatedly while lookups run.
    for (int i = 0; i < 4000; ++i)
        circuitRegistry::add (circuitregistryentry ("qvtest grown " + juce::String (i), "", "Test", "", "", nullptr, nullptr));
    done = true;
    // The thread refers to done on this stack frame, and destroying a joinable std::thread ends
    // the process, so the join has to come before the test returns.
    lookups.join();
    EXPECT_EQ (circuitRegistry::size(), before + 4000);
    EXPECT_EQ (circuitRegistry::find ("qvtest grown 3999")->categories, juce::StringArray ("Test"));
}
} // namespace
} // namespace
} // namespace registry_tests
