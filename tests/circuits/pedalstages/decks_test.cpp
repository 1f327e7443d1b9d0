#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/stockmodels.h"
#include "tests/circuits/pedalstages/pedalstagecases.h"
#include "tests/circuits/pedalstages/stagefixture.h"
#include "tests/support/expressionsymbols.h"

#include <functional>
#include <map>
#include <set>

namespace decks_tests
{
namespace
{

namespace
{
using qvtest::symbolsOf;
// The flag words the analyses build decks with: pole-zero, AC with
// pole-zero (from A and from B), DC sweep, output impedance (A and B) and
// operating point.
const int analysisFlags[] = { 8, 12, 14, 16, 36, 38, 64 };

template <class Circuit>
void expectAllDecksBuild(Circuit& c)
{
    for (int flags : analysisFlags)
    {
        SCOPED_TRACE(flags);
        const qv::spicedeck& deck = buildDeck(c, flags);
        EXPECT_TRUE(deck.valid) << deck.problems.joinIntoString("\n");
        EXPECT_FALSE(deck.text.containsAnyOf("{}")) << deck.text;
        for (const auto& line : deck.lines)
            EXPECT_FALSE(line.startsWith(";")) << line;
        EXPECT_TRUE(deck.lines[0].startsWith("* Circuit name: " + c.getName()));
    }
}

TEST(PedalStageDecks, EveryAnalysisBuildsAValidDeck)
{
    alertcollector alerts;
    auto ts = makeStage<ts_clipping>("ts_clipping");
    auto clip = makeStage<passive_diode_clipper>("passive_diode_clipper");
    auto gate = makeStage<diodenoisegate_a>("diodenoisegate_a");
    auto phase = makeStage<phaseshift>("phaseshift");
    auto tsDouble = makeStage<ts_clipping, double>("ts_clipping");
    expectAllDecksBuild(*ts);
    expectAllDecksBuild(*clip);
    expectAllDecksBuild(*gate);
    expectAllDecksBuild(*phase);
    expectAllDecksBuild(*tsDouble);
    EXPECT_TRUE(alerts.alerts.isEmpty()) << alerts.alerts.joinIntoString("\n");

    // Both precisions build the same text.
    for (int flags : analysisFlags)
        EXPECT_EQ(buildDeck(*ts, flags).text, buildDeck(*tsDouble, flags).text) << flags;
}

// The AC and pole-zero deck of the op-amp clipper, worked out from its text:
// the comment gone, values from the rows (the pot as its E24 code, 510 k, at
// taper 15's full travel), each diode preceded by its model card and the
// op-amp expanded with its inverting input on dcinput.
TEST(PedalStageDecks, TsClippingGoldenDeck)
{
    auto ts = makeStage<ts_clipping>("ts_clipping");
    const juce::String card = ".model 1N914 D(Is=2.52n Rs=.568 N=1.752 Cjo=4p Vj=0.75 M=.4 tt=20n BV=100 IBV=100u)";
    const juce::StringArray expected {
        "* Circuit name: ts_clipping",
        "C3 dcinput InA 1e-06",
        "R7 0 dcinput 10000",
        "C6 N002 N003 4.7e-08",
        "R8 N003 0 4700",
        "R9 N001 N002 51000",
        "VA InA 0 0 AC 1",
        card,
        "D2 N002 OutA 1N914",
        card,
        "D1 OutA N002 1N914",
        "C5 OutA N002 5.1e-11",
        ".model D D",
        "R1.XU2 OutA N001 510001",
        "G1.U1 0 OutA dcinput N002 100000",
        ".ac lin 3 250 750",
        ".pz 0 0 0 0 vol pz",
    };
    EXPECT_EQ(buildDeck(*ts, 12).text, expected.joinIntoString("\n"));

    // At the other end of its travel taper 15 leaves 0.0025 of the pot.
    ts->addParameter("POSITION_RPOT", 0.0, true);
    EXPECT_TRUE(buildDeck(*ts, 12).lines.contains("R1.XU2 OutA N001 1276"));
}

bool deckHasElement(const qv::spicedeck& deck, const juce::String& name)
{
    for (const auto& line : deck.lines)
        if (line.upToFirstOccurrenceOf(" ", false, false).equalsIgnoreCase(name))
            return true;
    return false;
}

TEST(PedalStageDecks, DiodeGateSwitchesTakeOutTheirElements)
{
    auto gate = makeStage<diodenoisegate_a>("diodenoisegate_a");
    struct position
    {
        int diodeSwitch, preResistor;
        bool diodes, shunt, r28;
    };
    const position cases[] = {
        { 1, 1, false, true, true },  // the default: diodes closed by the shunt
        { 0, 1, false, false, true }, // diodes open: only R32 bridges them
        { 2, 1, true, false, true },  // diodes in, as the DC transfer wants them
        { 3, 1, true, true, true },
        { 2, 0, true, false, false },
    };
    for (const auto& p : cases)
    {
        gate->addParameter("SWITCH_DIODE_OPENED_CLOSED", p.diodeSwitch, true);
        gate->addParameter("SWITCH_USE_PRE_DIODE_RESISTOR", p.preResistor, true);
        const qv::spicedeck& deck = buildDeck(*gate, 12);
        SCOPED_TRACE(deck.text);
        EXPECT_TRUE(deck.valid);
        EXPECT_EQ(deckHasElement(deck, "D1"), p.diodes);
        EXPECT_EQ(deckHasElement(deck, "D2"), p.diodes);
        EXPECT_EQ(deckHasElement(deck, "Rdiodeshunt"), p.shunt);
        EXPECT_EQ(deckHasElement(deck, "R28"), p.r28);
        EXPECT_TRUE(deckHasElement(deck, "R32"));
    }
}

// Every type, every deck ------------------------------------------------------

juce::StringArray tokensOf(const juce::String& line)
{
    return juce::StringArray::fromTokens(line, " \t", "");
}

bool isElementLine(const juce::String& line)
{
    return line.isNotEmpty() && !line.startsWithChar('*') && !line.startsWithChar(';') && !line.startsWithChar('.');
}

juce::juce_wchar letterOf(const juce::String& line)
{
    return juce::CharacterFunctions::toLowerCase(line[0]);
}

// The node tokens of an element line: two for two-terminal elements, all
// but the model name for transistors and subcircuit instances.
juce::StringArray nodesOf(const juce::String& line)
{
    const auto t = tokensOf(line);
    juce::StringArray nodes;
    const auto l = letterOf(line);
    const int last = (l == 'q' || l == 'j' || l == 'x') ? t.size() - 2 : 2;
    for (int i = 1; i <= last && i < t.size(); ++i)
        nodes.add(t[i]);
    return nodes;
}


juce::String braceOf(const juce::String& line)
{
    const int open = line.indexOfChar('{');
    const int close = line.indexOfChar('}');
    return open >= 0 && close > open ? line.substring(open + 1, close) : juce::String();
}

// Whether a switch entry takes out the line of an element, as the deck
// builder matches it.
bool entryRemoves(const juce::String& entry, const juce::String& element)
{
    if (entry.startsWithIgnoreCase("X"))
        return element.endsWithIgnoreCase("." + entry);
    if (entry.startsWithIgnoreCase("U"))
        return element.endsWithIgnoreCase(".X" + entry);
    return element.equalsIgnoreCase(entry);
}

// The nodes with no DC path once the capacitors are open: a node must carry
// current through some element (a node seen only by capacitors or by an
// op-amp's inputs leaves the simulator's matrix singular) and reach ground
// through conducting elements, an op-amp's output counting as tied to the
// inputs it follows.
juce::StringArray floatingNodes(const juce::StringArray& lines, const juce::StringArray& removed)
{
    std::map<juce::String, juce::String> parent;
    std::function<juce::String(const juce::String&)> root = [&](const juce::String& raw) {
        juce::String n = raw.toLowerCase();
        if (!parent.count(n))
            parent[n] = n;
        while (parent[n] != n)
            n = parent[n] = parent[parent[n]];
        return n;
    };
    auto join = [&](const juce::String& a, const juce::String& b) { parent[root(a)] = root(b); };
    std::set<juce::String> nodes, carrying;
    auto carries = [&](const juce::String& n) { carrying.insert(n.toLowerCase()); };

    for (const auto& line : lines)
    {
        if (!isElementLine(line))
            continue;
        const juce::String element = tokensOf(line)[0];
        bool gone = false;
        for (const auto& entry : removed)
            gone = gone || entryRemoves(entry, element);
        if (gone)
            continue;
        const auto n = nodesOf(line);
        for (const auto& node : n)
            nodes.insert(root(node));
        switch (letterOf(line))
        {
            case 'c': break;
            case 'x':
            {
                const stockmodel* m = qv::findStockModel(tokensOf(line).strings.getLast(), "dc");
                if (m == nullptr)
                    break;
                auto pinNode = [&](const juce::String& body) -> juce::String {
                    if (body == "0")
                        return "0";
                    const int k = m->pins.indexOf(body, true);
                    return k >= 0 && k < n.size() ? n[k] : juce::String();
                };
                for (const auto& body : m->lines)
                {
                    const auto bt = tokensOf(body);
                    if (bt.size() < 4)
                        continue;
                    const auto l = juce::CharacterFunctions::toLowerCase(bt[0][0]);
                    const juce::String a = pinNode(bt[1]), b = pinNode(bt[2]);
                    if (a.isEmpty() || b.isEmpty())
                        continue;
                    if (l == 'r' || l == 'l' || l == 'v' || l == 'g')
                    {
                        carries(a);
                        carries(b);
                        join(a, b);
                    }
                    if (l == 'g' && !bt[3].startsWithIgnoreCase("value"))
                        for (int k = 3; k <= 4 && k < bt.size(); ++k)
                            if (pinNode(bt[k]).isNotEmpty())
                                join(a == "0" ? b : a, pinNode(bt[k]));
                }
                break;
            }
            default:
                for (int k = 0; k < n.size(); ++k)
                {
                    carries(n[k]);
                    if (k > 0)
                        join(n[0], n[k]);
                }
                break;
        }
    }
    juce::StringArray floating;
    for (const auto& node : nodes)
        if (node != "0" && (root(node) != root("0") || carrying.count(node) == 0))
            floating.add(node);
    floating.sort(true);
    return floating;
}

// The element lists that the switch positions of a definition can take out,
// one set per combination of positions.
std::vector<juce::StringArray> switchSettings(const spicedefinition& d, const std::function<bool(int, int)>& used)
{
    std::vector<juce::StringArray> settings { juce::StringArray() };
    for (int s = 0; s < (int) d.switches.size(); ++s)
    {
        std::vector<juce::StringArray> next;
        for (const auto& taken : settings)
            for (int p = 0; p < 4; ++p)
                if (used(s, p))
                {
                    juce::StringArray more = taken;
                    more.addArray(d.switches[(size_t) s].positions[p]);
                    next.push_back(more);
                }
        settings = next;
    }
    return settings;
}

bool kindSweepsDc(int kind)
{
    return kind == 2 || kind == 3 || kind == 4 || kind == 10 || kind == 12;
}

bool kindRunsOperatingPoint(int kind)
{
    return kind == 2 || kind == 12;
}

// The stage's texts obey the rules every analysis relies on.
juce::StringArray ruleFailures(const spicedefinition& d)
{
    juce::StringArray failures;
    const auto& ac = d.netlistLines[spicedefinition::acNetlist];
    const auto& dc = d.netlistLines[spicedefinition::dcNetlist];
    const auto& free = d.netlistLines[spicedefinition::opNetlist];

    std::set<juce::String> acNodes, dcNodes, freeNodes, dcElements, freeElements, elements;
    auto collect = [](const juce::StringArray& lines, std::set<juce::String>& nodes, std::set<juce::String>* names) {
        for (const auto& line : lines)
            if (isElementLine(line))
            {
                for (const auto& n : nodesOf(line))
                    nodes.insert(n.toLowerCase());
                if (names != nullptr)
                    names->insert(tokensOf(line)[0].toLowerCase());
            }
    };
    collect(ac, acNodes, &elements);
    collect(dc, dcNodes, &dcElements);
    collect(free, freeNodes, &freeElements);
    elements.insert(dcElements.begin(), dcElements.end());

    // Every braced name is a row, a pin's source impedance or a constant.
    bool followsSource = false;
    for (const auto& row : d.components)
        followsSource = followsSource || row.name.startsWithIgnoreCase("META_OUTZ_R");
    std::set<juce::String> read;
    for (int slot = 0; slot < 3; ++slot)
        for (const auto& line : d.netlistLines[slot])
        {
            if (!isElementLine(line))
                continue;
            for (const auto& symbol : symbolsOf(braceOf(line)))
            {
                read.insert(symbol.toLowerCase());
                if (symbol.equalsIgnoreCase("PI"))
                    continue;
                if (symbol.startsWithIgnoreCase("META_OUTZ_R"))
                {
                    if (!followsSource || !d.inputPins.contains(symbol.substring(11), true))
                        failures.addIfNotAlreadyThere(symbol + " names no followed input pin");
                    continue;
                }
                if (d.findComponent(symbol) == nullptr)
                    failures.addIfNotAlreadyThere("the name " + symbol + " of \"" + line + "\" is no row");
            }
        }

    // Every row is read: by a braced name, by its element (device rows), or
    // by the analyses themselves (source impedance, slew rate, derived rows).
    for (const auto& row : d.components)
    {
        const juce::String name = row.name.toLowerCase();
        if (row.name.startsWith("<"))
        {
            for (const auto& symbol : symbolsOf(braceOf(row.text)))
            {
                const juce::String s = symbol.toLowerCase();
                const bool ok = (s.startsWith("dv") && dcNodes.count(s.substring(2)))
                                || (s.startsWith("di") && dcElements.count(s.substring(2)))
                                || (s.startsWith("v") && freeNodes.count(s.substring(1)))
                                || (s.startsWith("i") && freeElements.count(s.substring(1)));
                if (!ok)
                    failures.add("derived row " + row.name + " reads " + symbol + ", which no text holds");
            }
            continue;
        }
        const bool byElement = row.text.isNotEmpty() && (elements.count(name) || elements.count("x" + name));
        if (!(read.count(name) || byElement || name.startsWith("meta_outz_r") || name.startsWith("slew_rate")))
            failures.add("row " + row.name + " is read by no text");
    }

    // Every switch entry takes out at least one line.
    for (const auto& sw : d.switches)
        for (int p = 0; p < 4; ++p)
            for (const auto& entry : sw.positions[p])
            {
                bool removes = false;
                for (int slot = 0; slot < 3; ++slot)
                    for (const auto& line : d.netlistLines[slot])
                        removes = removes || (isElementLine(line) && entryRemoves(entry, tokensOf(line)[0]));
                if (!removes)
                    failures.add(sw.name + " position " + juce::String(p) + ": " + entry + " takes out no line");
            }

    // The DC text ends with its sweep and holds no AC source.
    if (dc.size() < 3 || dc[dc.size() - 1] != ".dc VDCINPUT 0 1 0.1"
        || !(dc[dc.size() - 2] == "VDCINPUT dcinput 0 0" || dc[dc.size() - 2] == "VDCINPUT InA 0 0"))
        failures.add("the DC text does not end with its sweep source and card");
    for (const auto& line : dc)
        if (isElementLine(line) && (tokensOf(line)[0].equalsIgnoreCase("VA") || tokensOf(line)[0].equalsIgnoreCase("VB")))
            failures.add("the DC text holds the AC source " + line);

    // The AC text drives each analysed input from its own source.
    bool va = false, vb = false;
    for (const auto& line : ac)
    {
        va = va || (isElementLine(line) && tokensOf(line)[0] == "VA" && tokensOf(line).contains("AC"));
        vb = vb || (isElementLine(line) && tokensOf(line)[0] == "VB" && tokensOf(line).contains("AC"));
    }
    if (!va || vb != (d.bInputB != 0))
        failures.add("the AC sources do not match the analysed inputs");

    // The capacitor-free text: no capacitor, every AC source kept.
    for (const auto& line : free)
        if (isElementLine(line) && letterOf(line) == 'c')
            failures.add("the capacitor-free text holds " + line);
    for (const auto& line : ac)
        if (isElementLine(line) && letterOf(line) == 'v' && tokensOf(line).contains("AC") && !free.contains(line))
            failures.add("the capacitor-free text lost the source " + line);

    // No floating node in a deck the analyses solve, in any switch position
    // the engine puts it in.
    const bool gate = d.kind == 10;
    auto check = [&](const char* deck, const juce::StringArray& lines, const std::function<bool(int, int)>& used) {
        for (const auto& removed : switchSettings(d, used))
        {
            const auto floating = floatingNodes(lines, removed);
            if (!floating.isEmpty())
                failures.addIfNotAlreadyThere(juce::String(deck) + " text"
                                              + (removed.isEmpty() ? "" : " without " + removed.joinIntoString(" "))
                                              + ": floating " + floating.joinIntoString(" "));
        }
    };
    check("signal", ac, [&](int s, int p) { return !gate || s != 0 || p <= 1; });
    if (kindSweepsDc(d.kind))
        check("DC", dc, [&](int s, int p) { return !gate || s != 0 || p == 2; });
    if (kindRunsOperatingPoint(d.kind))
        check("capacitor-free", free, [](int, int) { return true; });
    return failures;
}

TEST(PedalStageDecks, EveryTypeFollowsTheRulesOfItsTexts)
{
    buildStockModels();
    for (const auto& e : pedalcases::stages())
    {
        SCOPED_TRACE(e.type);
        auto made = e.make(e.type, juce::ValueTree("circuit"));
        const auto failures = ruleFailures(made.f->modelA.definition);
        // The one text with a floating node, kept as written: its signal
        // text joins OutB to the rest of the circuit only through C7, which
        // the simulator driver's shunt bridges at analysis time.
        if (juce::String(e.type) == "samsara_output")
        {
            EXPECT_EQ(failures, juce::StringArray("signal text: floating n009 outb"));
            continue;
        }
        EXPECT_TRUE(e.registered);
        EXPECT_TRUE(failures.isEmpty()) << failures.joinIntoString("\n");
    }
}

// Every deck of a stage is valid and fully evaluated: what stays in braces
// is a behavioural model line's own expression or a derived row's value,
// which waits for the operating point.
template <class Circuit>
void expectEvaluatedDecks(Circuit& c)
{
    juce::StringArray waiting;
    for (const auto& row : c.modelA.definition.components)
        if (row.name.startsWith("<"))
            waiting.add("{" + row.name.substring(1).upToFirstOccurrenceOf(".", false, false) + "}");
    for (int flags : analysisFlags)
    {
        SCOPED_TRACE(flags);
        const qv::spicedeck& deck = buildDeck(c, flags);
        EXPECT_TRUE(deck.valid) << deck.problems.joinIntoString("\n");
        EXPECT_TRUE(deck.lines[0].startsWith("* Circuit name: " + c.getName()));
        for (const auto& line : deck.lines)
        {
            EXPECT_FALSE(line.startsWith(";")) << line;
            bool known = line.containsIgnoreCase("VALUE=");
            for (const auto& w : waiting)
                known = known || line.endsWith(" " + w);
            EXPECT_TRUE(known || !line.containsAnyOf("{}")) << line;
        }
    }
}

// Each type builds a valid deck for every analysis, in both precisions alike,
// at every position of each of its switches.
TEST(PedalStageDecks, EveryTypeBuildsEveryDeck)
{
    alertcollector alerts;
    for (const auto& e : pedalcases::stages())
    {
        SCOPED_TRACE(e.type);
        auto made = e.make(e.type, juce::ValueTree("circuit"));
        auto& f = *made.f;
        auto& d = *made.d;
        expectEvaluatedDecks(f);
        for (int flags : analysisFlags)
            EXPECT_EQ(buildDeck(f, flags).text, buildDeck(d, flags).text) << flags;
        for (const auto& sw : e.switches)
            for (int p = 0; p < 4; ++p)
            {
                SCOPED_TRACE(juce::String(sw.name) + " " + juce::String(p));
                f.addParameter(sw.name, p, true);
                expectEvaluatedDecks(f);
                f.addParameter(sw.name, sw.defaultPosition, true);
            }
    }
    EXPECT_TRUE(alerts.alerts.isEmpty()) << alerts.alerts.joinIntoString("\n");
}

// The library holds each text exactly as the stage's definition carries it,
// and a comment line never reaches a deck.
TEST(PedalStageDecks, LibraryTextsAreTheDefinitionsTexts)
{
    const auto& lib = qv::netlistlibrary::get();
    for (const auto& e : pedalcases::stages())
    {
        SCOPED_TRACE(e.type);
        const qv::netlisttexts* texts = lib.find(e.type);
        ASSERT_NE(texts, nullptr);
        auto made = e.make(e.type, juce::ValueTree("circuit"));
        const auto& d = made.f->modelA.definition;
        EXPECT_EQ(d.netlistText[0], texts->full);
        EXPECT_EQ(d.netlistText[1], texts->dc);
        EXPECT_EQ(d.netlistText[2], texts->capacitorFree);
        for (const auto* text : { &texts->full, &texts->dc, &texts->capacitorFree })
        {
            EXPECT_TRUE(text->startsWith("* Circuit name: " + juce::String(e.type) + "\n"));
            EXPECT_TRUE(text->endsWithChar('\n'));
            EXPECT_FALSE(text->endsWith("\n\n"));
        }
    }
}
} // namespace
} // namespace
} // namespace decks_tests
