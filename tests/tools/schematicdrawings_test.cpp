/*
 * Turns each .asc drawing into plain lists of wires, flags and symbols, works out from the
 * symbols' SVGs where each lead lands on the sheet, and compares the result with the netlist and
 * stored values of the live circuit of the same name. Text goes through readDrawing, while shapes
 * go through shapeFile, readShape and leadEnds, so that wires, flags and leads meet in one integer
 * coordinate system and can be matched exactly. The circuits are built on first use by
 * netlistTypes and shared by the tests that need them. Other tests compare the committed files
 * with a fresh generator run, check the symbol files themselves and render pictures to look at.
 */
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/spicecircuit.h"
#include "engine/circuitregistryfill.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <set>

// The schematic drawings of the netlist circuits are made by qv-ascgen and
// committed under data/gui/circuits/ beside the symbols they are drawn with.
// Each drawing is read here as the circuit panel reads it (LTspice lines,
// symbols placed by their anchor and orientation) and held to its circuit:
// every element of the circuit's netlist drawn once, every wire ending on a
// lead, a pin or another wire, every part named after what the circuit
// stores.
namespace
{
// These are initialised in the order written, and the two folders below are derived from this one,
// so it has to stay first.
const juce::File sourceDir (qvtest::sourcePath());
const juce::File circuitsDir = sourceDir.getChildFile ("data/gui/circuits");
const juce::File picturesDir = sourceDir.getChildFile ("tools/qv-ascgen/pictures");
const juce::File generator = juce::File (qvtest::binaryPath()).getChildFile ("tools/qv-ascgen/qv-ascgen");

using point = juce::Point<int>;
using spot = std::pair<int, int>;

// Sets and multisets need an ordering, which std::pair has and juce::Point lacks; every position
// used as a key goes through here.
spot spotOf (point p)
{
    return { p.x, p.y };
}

// One SYMBOL line together with the SYMATTR lines after it. deckNames holds the netlist elements
// the part stands for, which may be several or none, while instName is the name shown beside it.
// info is the text required of parts that no stored value sets.
struct drawnsymbol
{
    juce::String symbol, orientation, instName, value;
    juce::StringArray deckNames;
    juce::String info;
    point anchor;
};

// All positions are sheet coordinates as written in the file, with y growing downwards. The
// direction in a flag stays empty unless an IOPIN line follows it, which is how a circuit pin is
// told from ground or a plain net label.
struct drawing
{
    std::vector<std::pair<point, point>> wires;
    std::vector<std::tuple<point, juce::String, juce::String>> flags; // point, net, direction
    std::vector<drawnsymbol> symbols;
    juce::Rectangle<int> frame;
    bool hasFrame = false;
};

// Works line by line and depends on their order: an IOPIN belongs to the last FLAG and a SYMATTR
// to the last SYMBOL, and either is dropped if nothing came before it. Line kinds not named here
// are ignored.
drawing readDrawing (const juce::String& text)
{
    drawing d;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        // Single blanks only: the panel reads tokens by position.
        const auto t = juce::StringArray::fromTokens (line, " ", "");
        // An index past the end of a StringArray yields an empty string, and that reads as 0, so a
        // line cut short gives zero coordinates rather than a crash.
        const auto n = [&] (int i) { return t[i].getIntValue(); };
        if (t[0] == "WIRE")
            d.wires.push_back ({ { n (1), n (2) }, { n (3), n (4) } });
        else if (t[0] == "FLAG")
            d.flags.push_back ({ { n (1), n (2) }, t[3], {} });
        else if (t[0] == "IOPIN" && ! d.flags.empty())
            std::get<2> (d.flags.back()) = t[3];
        else if (t[0] == "SYMBOL")
            d.symbols.push_back ({ t[1], t[4], {}, {}, {}, {}, { n (2), n (3) } });
        else if (t[0] == "SYMATTR" && ! d.symbols.empty())
        {
            // What follows the attribute's name may contain blanks, so the first two tokens go and
            // the rest is joined again: "SYMATTR Value2 set by tone" leaves "set by tone".
            auto rest = t;
            rest.removeRange (0, 2);
            if (t[1] == "InstName")
                d.symbols.back().instName = t[2];
            else if (t[1] == "Value")
                d.symbols.back().value = rest.joinIntoString (" ");
            else if (t[1] == "SpiceLine")
                d.symbols.back().deckNames = rest;
            else if (t[1] == "Value2")
                d.symbols.back().info = rest.joinIntoString (" ");
        }
        else if (t[0] == "RECTANGLE" && ! d.hasFrame)
        {
            // The coordinates start at token 2 because token 1 is the line style. The first
            // rectangle counts as the frame; later ones are passed over.
            d.frame = juce::Rectangle<int>::leftTopRightBottom (n (2), n (3), n (4), n (5));
            d.hasFrame = true;
        }
    }
    return d;
}

// A symbol's upright size and lead ends, from its SVG (the lines "pinN").
struct symbolshape
{
    // A width of 0 is how a missing or unparsable SVG shows up; the drawing test asserts on it.
    int w = 0, h = 0;
    std::vector<juce::Point<float>> pins;
};

symbolshape readShape (const juce::File& svg)
{
    symbolshape s;
    const auto xml = juce::XmlDocument::parse (svg);
    if (xml == nullptr)
        return s;
    s.w = xml->getIntAttribute ("width");
    s.h = xml->getIntAttribute ("height");
    // Keyed by the number after "pin", so the leads come out in numeric order, with pin10 after
    // pin2, wherever they stand in the SVG. The point x1, y1 of the line is taken as the lead's
    // outer end, the one wires must meet.
    std::map<int, juce::Point<float>> pins;
    // A std::function because the lambda calls itself, which lets it find pins nested in groups at
    // any depth. Transforms on those groups are not applied, so pin coordinates have to be given
    // in the symbol's own space.
    std::function<void (const juce::XmlElement&)> scan = [&] (const juce::XmlElement& e) {
        if (e.hasTagName ("line") && e.getStringAttribute ("id").startsWith ("pin"))
            pins[e.getStringAttribute ("id").substring (3).getIntValue()] = { (float) e.getDoubleAttribute ("x1"),
                                                                             (float) e.getDoubleAttribute ("y1") };
        for (auto* child : e.getChildIterator())
            scan (*child);
    };
    scan (*xml);
    for (const auto& [i, p] : pins)
        s.pins.push_back (p);
    return s;
}

// The SVG a drawn symbol's shape comes from: the drawn ones in the circuits
// folder, the picture ones beside their generator.
juce::File shapeFile (const juce::String& symbol)
{
    // Maps a symbol name to its picture source. Several names may share one source, as three of
    // the exposed kinds do. A name not listed here is looked up among the drawn symbols.
    static const std::map<juce::String, juce::String> pictures {
        { "ind", "inductance" }, { "npn", "npn" }, { "pnp", "pnp" }, { "njf", "njf" }, { "sine", "sine" },
        { "fixed_voltage", "fixed_voltage" }, { "transformer", "transformer" }, { "rectifier", "rectifier" },
        { "diodebridge", "diodebridge" }, { "exposed_float", "exposed_value" }, { "exposed_integer", "exposed_value" },
        { "exposed_string", "exposed_value" }, { "exposed_textreport", "exposed_textreport" }
    };
    if (const auto it = pictures.find (symbol); it != pictures.end())
        return picturesDir.getChildFile (it->second + ".svg");
    return circuitsDir.getChildFile (symbol + ".svg");
}

// The circuit panel's placement: the bounds by orientation, then scale,
// turn and shift inside them.
juce::Rectangle<float> boundsOf (const symbolshape& s, point a, const juce::String& o)
{
    // The anchor is where the upright symbol's top left corner goes, and the symbol turns about
    // it, so the box may lie to the left of or above the anchor. A 32 x 64 symbol at (100, 50)
    // with R180 covers (68, -14, 32, 64). Quarter turns swap width and height, and an orientation
    // not listed is treated as upright.
    const float x = (float) a.x, y = (float) a.y, w = (float) s.w, h = (float) s.h;
    if (o == "R90") return { x - h, y, h, w };
    if (o == "R180") return { x - w, y - h, w, h };
    if (o == "R270") return { x, y - w, h, w };
    if (o == "M0") return { x - w, y, w, h };
    if (o == "M90") return { x, y, h, w };
    if (o == "M180") return { x, y - h, w, h };
    if (o == "M270") return { x - h, y - w, h, w };
    return { x, y, w, h };
}

juce::AffineTransform placementOf (const symbolshape& s, point a, const juce::String& o)
{
    const float w = (float) s.w, h = (float) s.h;
    // Mirroring comes first, then the turn, then the shift. Scaling and turning happen about the
    // origin and can push the symbol to negative coordinates; dx and dy bring it back so that its
    // box starts at (0, 0), before the box's own position is added. R90 maps (x, y) to (h - x',
    // y') with x' = y and y' = x, hence dx = h. M90 just swaps x and y and needs no shift.
    float sx = 1, sy = 1, turn = 0, dx = 0, dy = 0;
    if (o == "R90") turn = 0.25f, dx = h;
    else if (o == "R180") turn = 0.5f, dx = w, dy = h;
    else if (o == "R270") turn = 0.75f, dy = w;
    else if (o == "M0") sx = -1, dx = w;
    else if (o == "M90") sy = -1, turn = 0.25f;
    else if (o == "M180") sy = -1, dy = h;
    else if (o == "M270") sx = -1, turn = 0.25f, dx = h, dy = w;
    const auto b = boundsOf (s, a, o);
    return juce::AffineTransform::scale (sx, sy)
        .rotated (turn * juce::MathConstants<float>::twoPi)
        .translated (dx + b.getX(), dy + b.getY());
}

// The ends keep the order of the pin numbers. Turning by a multiple of pi in floats leaves tiny
// errors, so the ends are rounded; without that they would not compare equal to the integer ends
// of the wires.
std::vector<point> leadEnds (const symbolshape& s, const drawnsymbol& d)
{
    std::vector<point> ends;
    const auto t = placementOf (s, d.anchor, d.orientation);
    for (auto p : s.pins)
        ends.push_back (p.transformedBy (t).roundToInt());
    return ends;
}

// The netlist circuits, created once.
struct netlisttype
{
    juce::String name;
    std::unique_ptr<II_circuit> circuit;
    const spicedefinition* definition = nullptr;
};

const std::vector<netlisttype>& netlistTypes()
{
    // A function-local static, so the work is done at the first call and the circuits last until
    // the program ends. The registry has to be filled before its size is read.
    static const auto types = [] {
        fillCircuitRegistry();
        std::vector<netlisttype> out;
        for (int i = 0; i < circuitRegistry::size(); ++i)
        {
            netlisttype t;
            t.name = circuitRegistry::get (i).typeName;
            t.circuit = createFloatCircuit (t.name, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
            // Registered circuits that are not netlist circuits fail this cast and are dropped
            // again at the end of the round.
            if (auto* spice = dynamic_cast<spicecircuit<float>*> (t.circuit.get()))
            {
                t.definition = &spice->modelA.definition;
                out.push_back (std::move (t));
            }
        }
        return out;
    }();
    return types;
}

// The element lines of a netlist text: name, then nodes, as written.
std::vector<juce::StringArray> elementLines (const juce::StringArray& lines)
{
    std::vector<juce::StringArray> out;
    for (const auto& line : lines)
    {
        // Runs of blanks and tabs leave empty tokens, which are removed so that e[1] and e[2] are
        // really the first two nodes. Comments, directives and continuation lines are told by
        // their first character and skipped; a continuation is not joined to the element above it.
        auto t = juce::StringArray::fromTokens (line.trim(), " \t", "");
        t.removeEmptyStrings();
        if (t.size() >= 2 && ! juce::String ("*;.+").containsChar (t[0][0]))
            out.push_back (t);
    }
    return out;
}

// File contents by name, leaving subfolders out. The SVG symbols are not collected because they
// are the generator's input, not its output.
std::map<juce::String, juce::MemoryBlock> madeFiles (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.asc;*.png"))
        f.loadFileAsData (files[f.getFileName()]);
    return files;
}

void paintDrawing (juce::Graphics& g, const drawing& d)
{
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    for (const auto& [a, b] : d.wires)
        g.drawLine ((float) a.x, (float) a.y, (float) b.x, (float) b.y, 2.0f);
    const auto drawShape = [&] (const juce::String& name, const drawnsymbol& s) {
        const auto file = shapeFile (name);
        if (auto drawable = juce::Drawable::createFromSVGFile (file))
            drawable->draw (g, 1.0f, placementOf (readShape (file), s.anchor, s.orientation));
    };
    for (const auto& s : d.symbols)
    {
        // The label goes 2 units right of the turned box, not the upright one, so it clears the
        // part in each orientation.
        drawShape (s.symbol, s);
        g.setFont (11.0f);
        const auto b = boundsOf (readShape (shapeFile (s.symbol)), s.anchor, s.orientation);
        g.drawText (s.instName, b.translated (b.getWidth() + 2, 0).withWidth (120).toNearestInt(),
                    juce::Justification::topLeft, false);
    }
    for (const auto& [at, net, direction] : d.flags)
    {
        // Ground is a flag on net "0", not a SYMBOL line. The symbol is anchored 16 to the left of
        // the flag: for a flag at (100, 50) its corner goes to (84, 50).
        if (net == "0")
            drawShape ("gnd", { "gnd", "R0", {}, {}, {}, {}, { at.x - 16, at.y } });
        else
        {
            g.setFont (12.0f);
            const bool in = direction == "In";
            // An input's name is set to the left of its pin and right-justified, other names start
            // just right of theirs. For a pin at x = 100 the input box runs from 44 to 104, the
            // other from 104 to 164.
            g.drawText (net, juce::Rectangle<int> (in ? at.x - 4 : at.x + 4, at.y - 14, 60, 14).translated (in ? -52 : 0, 0),
                        in ? juce::Justification::right : juce::Justification::left, false);
            g.fillEllipse ((float) at.x - 3, (float) at.y - 3, 6, 6);
        }
    }
}
} // namespace

// A change to a netlist, a parameter table, a symbol or the generator shows
// here.
TEST (SchematicDrawings, TheCommittedDrawingsAreWhatTheGeneratorMakes)
{
    if (! generator.existsAsFile())
        GTEST_SKIP() << "qv-ascgen is not built";
    qvtest::TempFolder folder;
    const auto out = folder.file ("circuits");
    const auto run = qvtest::runProgram (generator, { "--symbols", circuitsDir.getFullPathName(), "--pictures",
                                                      picturesDir.getFullPathName(), "--out", out.getFullPathName() });
    // Without a clean exit the output folder may be empty or half filled, and each comparison
    // below would only add noise.
    ASSERT_EQ (run.code, 0) << run.printed;
    const auto made = madeFiles (out);
    const auto kept = madeFiles (circuitsDir);
    // At least, not exactly: the made files include the pictures as well as one drawing per
    // circuit.
    EXPECT_GE (made.size(), netlistTypes().size());
    for (const auto& [name, bytes] : made)
        EXPECT_TRUE (kept.count (name) == 1 && kept.at (name) == bytes)
            << name << " is stale: make the drawings again with the command in tools/qv-ascgen/main.cpp";
    // The other direction finds leftovers, such as the drawing of a circuit that has since been
    // renamed or removed.
    for (const auto& [name, bytes] : kept)
        EXPECT_EQ (made.count (name), 1u) << name << " is not made by the generator";
}

// For each circuit this first collects leads and flags, then checks elements, wires and names
// against them, so the order of the blocks matters. An EXPECT lets the loop go on to further
// circuits, while a failed ASSERT ends the whole test at the circuit named by the trace.
TEST (SchematicDrawings, EveryNetlistCircuitIsDrawnPartForPartAndWireForWire)
{
    // A floor on the count, since a registry left empty would let the loop below pass without
    // checking anything.
    ASSERT_GT (netlistTypes().size(), 150u);
    std::map<juce::String, symbolshape> shapes;
    // Reads each SVG once for all circuits. The returned reference stays valid while more shapes
    // are added, because a std::map does not move its elements.
    const auto shape = [&] (const juce::String& name) -> const symbolshape& {
        if (! shapes.count (name))
            shapes[name] = readShape (shapeFile (name));
        return shapes[name];
    };
    const juce::StringArray known { "res", "r_adjustable", "r_pot", "cap", "diode", "triode", "tetrode", "opamp",
                                    "ind", "npn", "pnp", "njf", "sine", "fixed_voltage", "exposed_float",
                                    "exposed_integer", "exposed_string", "exposed_textreport" };

    for (const auto& type : netlistTypes())
    {
        SCOPED_TRACE (type.name.toStdString());
        const auto file = circuitsDir.getChildFile (type.name + ".asc");
        ASSERT_TRUE (file.existsAsFile());
        const auto d = readDrawing (file.loadFileAsString());
        auto& circuit = *type.circuit;

        // Every element once: as a part, or a source feeding an input pin as
        // that pin.
        std::map<juce::String, int> drawn;
        // Every place where a wire may properly stop: the leads of the parts, and the flags,
        // ground and net labels among them.
        std::multiset<spot> ends;
        for (const auto& s : d.symbols)
        {
            ASSERT_TRUE (known.contains (s.symbol)) << s.symbol;
            for (const auto& name : s.deckNames)
                ++drawn[name];
            const auto& sh = shape (s.symbol);
            // Exposed parts are controls on the sheet and may have no leads; any other symbol
            // without leads would slip through the wire checks unnoticed.
            ASSERT_TRUE (sh.w > 0 && (s.symbol.startsWith ("exposed_") || ! sh.pins.empty())) << s.symbol;
            for (auto p : leadEnds (sh, s))
                ends.insert (spotOf (p));
        }
        std::set<juce::String> inputFlags;
        for (const auto& [at, net, direction] : d.flags)
        {
            ends.insert (spotOf (at));
            if (direction == "In")
                inputFlags.insert (net);
            // Plain labels and ground have no direction and are not looked up. Any direction other
            // than "In" is checked against the output pins.
            if (direction.isNotEmpty())
            {
                EXPECT_TRUE ((direction == "In" ? type.definition->inputPins : type.definition->outputPins).contains (net))
                    << net << " is drawn as a pin the circuit does not have";
            }
        }
        const auto elements = elementLines (type.definition->netlistLines[spicedefinition::acNetlist]);
        std::map<juce::String, juce::String> valueOf;
        for (const auto& e : elements)
        {
            const juce::String name = e[0];
            juce::StringArray rest = e;
            rest.removeRange (0, 3);
            // What the element is set to. "R1 a b {tone}" gives "{tone}", while a subcircuit call
            // has any number of nodes and so gives its last token: "X1 a g k tube" gives "tube".
            valueOf[name] = name.startsWithIgnoreCase ("X") ? e[e.size() - 1] : rest.joinIntoString (" ");
            if (drawn[name] == 0 && name.startsWithIgnoreCase ("V") && e.size() >= 3)
            {
                // The node that is not ground. "V1 in 0" gives "in", and a flag of that name must
                // be drawn as an input, standing in for the source.
                const juce::String live = e[2] == "0" ? e[1] : e[2];
                EXPECT_TRUE ((e[1] == "0" || e[2] == "0") && inputFlags.count (live) == 1)
                    << name << " is neither drawn nor a source of an input pin";
            }
            else
            {
                EXPECT_EQ (drawn[name], 1) << name;
            }
            // Names are struck off as they are matched, so whatever is left in the map afterwards
            // was drawn without being in the netlist. It also makes a name that occurs twice in
            // the netlist fail the second time.
            drawn.erase (name);
        }
        for (const auto& [name, count] : drawn)
            EXPECT_EQ (count, 0) << name << " is drawn but not in the netlist";

        // Wires: each end on a lead, a pin or another wire's end; and every
        // lead reached.
        std::multiset<spot> wireEnds;
        for (const auto& [a, b] : d.wires)
        {
            // A wire of no length would put the same spot into wireEnds twice and so pass the open
            // end check below by meeting itself.
            EXPECT_NE (a, b);
            EXPECT_TRUE (a.x == b.x || a.y == b.y) << "a slanted wire";
            wireEnds.insert (spotOf (a));
            wireEnds.insert (spotOf (b));
        }
        for (const auto& p : wireEnds)
            EXPECT_TRUE (ends.count (p) > 0 || wireEnds.count (p) > 1)
                << "a wire ends in the open at " << p.first << " " << p.second;
        // No wire runs through another's end, a pin or a lead, nor along
        // another: read as LTspice reads it, either would join two nets.
        std::set<std::pair<spot, spot>> distinct;
        // minmax puts the two ends in a fixed order, so a wire drawn from the other end counts as
        // the same wire. It returns references to temporaries, which last until the insert is
        // done; storing its result in an auto variable would leave them dangling.
        for (const auto& [a, b] : d.wires)
            distinct.insert (std::minmax (spotOf (a), spotOf (b)));
        EXPECT_EQ (distinct.size(), d.wires.size()) << "a wire is drawn twice";
        for (const auto& [a, b] : d.wires)
        {
            // Strictly between the ends, so touching at an end is allowed: on a wire from (0, 0)
            // to (0, 64), (0, 32) is inside and (0, 64) is not. Two wires that overlap without
            // being equal always leave an end of one inside the other, which is how overlaps are
            // found. Plain crossings have no end there and pass.
            const auto inside = [&] (spot p) {
                return (a.x == b.x && p.first == a.x && p.second > std::min (a.y, b.y) && p.second < std::max (a.y, b.y))
                    || (a.y == b.y && p.second == a.y && p.first > std::min (a.x, b.x) && p.first < std::max (a.x, b.x));
            };
            for (const auto& p : ends)
                EXPECT_FALSE (inside (p)) << "a wire runs through " << p.first << " " << p.second;
            for (const auto& p : wireEnds)
                EXPECT_FALSE (inside (p)) << "a wire runs through " << p.first << " " << p.second;
        }
        // Nor across a part's body.
        for (const auto& s : d.symbols)
        {
            // Shrunk by 4 on each side, so a wire may reach a lead on the edge of the box. A 32 x
            // 64 symbol is guarded over its inner 24 x 56.
            const auto body = boundsOf (shape (s.symbol), s.anchor, s.orientation).reduced (4.0f);
            for (const auto& [a, b] : d.wires)
                EXPECT_FALSE (body.intersects (juce::Line<float> (a.toFloat(), b.toFloat())))
                    << "a wire crosses " << s.instName;
        }
        // A lead may also sit directly on a flag, with no wire between them.
        for (const auto& s : d.symbols)
            for (auto p : leadEnds (shape (s.symbol), s))
                EXPECT_TRUE (wireEnds.count (spotOf (p)) > 0 || std::any_of (d.flags.begin(), d.flags.end(), [&] (auto& f) {
                                 return std::get<0> (f) == p;
                             }))
                    << s.instName << " has a lead in the open at " << p.toString();

        // Names: what the circuit stores, spelt as it stores it, with the
        // value kind the part's editor works on; a part that stands for no
        // parameter keeps its netlist name.
        std::set<juce::String> names;
        for (const auto& s : d.symbols)
        {
            // Void means that the circuit stores nothing under this name. Which of the two cases
            // holds decides below whether the part must keep its netlist name and carry an info
            // text.
            const juce::var stored = circuit.getStoredValue (s.instName);
            // Twice only for one value that sets two parts (ganged pots,
            // parallel capacitors).
            if (! names.insert (s.instName).second)
            {
                EXPECT_FALSE (stored.isVoid()) << s.instName << " is drawn twice";
            }
            // juce::var tells int from int64, and the checks use this as the kind of the value: a
            // resistor's is an int64, a capacitor's an int.
            const bool resistor = s.symbol == "res" || s.symbol == "r_pot" || s.symbol == "r_adjustable";
            if (resistor && ! stored.isVoid())
            {
                EXPECT_TRUE (stored.isInt64()) << s.instName;
            }
            else if (s.symbol == "cap" && ! stored.isVoid())
            {
                EXPECT_TRUE (stored.isInt()) << s.instName;
            }
            else if (s.symbol == "exposed_float")
            {
                EXPECT_TRUE (stored.isDouble()) << s.instName;
            }
            else if (s.symbol == "exposed_integer")
            {
                EXPECT_TRUE (stored.isInt() || stored.isInt64()) << s.instName;
            }
            else if (s.symbol == "exposed_textreport")
            {
                EXPECT_EQ (s.instName, "textStats");
            }
            else if (s.symbol == "triode" || s.symbol == "tetrode" || s.symbol == "opamp")
            {
                // The stored string has to be the very model the netlist calls, which valueOf
                // holds as the last token of the X line.
                EXPECT_TRUE (stored.isString() && stored.toString() == valueOf[s.deckNames[0]]) << s.instName;
            }
            // A part no value sets keeps its netlist name, and its hover says
            // what sets it.
            if (stored.isVoid())
            {
                // An element inside a subcircuit has a dotted name, of which the last piece is
                // enough: "X1.R3" may be drawn as "R3".
                EXPECT_TRUE (s.deckNames.contains (s.instName) || s.deckNames[0].endsWith ("." + s.instName))
                    << s.instName;
                EXPECT_TRUE (s.info.isNotEmpty()) << s.instName;
            }
            else
            {
                EXPECT_TRUE (s.info.isEmpty()) << s.instName;
            }
            // A resistor or capacitor set by a code of the circuit is drawn
            // under that code's name.
            if (s.symbol == "res" || s.symbol == "cap")
            {
                const juce::String v = valueOf[s.deckNames[0]];
                if (v.startsWith ("{") && v.endsWith ("}"))
                {
                    // "{tone}" is looked up as "tone". If that is not stored with the kind that
                    // suits the symbol, for instance because the braces hold a formula, no name is
                    // demanded here.
                    const juce::var code = circuit.getStoredValue (v.substring (1, v.length() - 1));
                    if (s.symbol == "res" ? code.isInt64() : code.isInt())
                    {
                        EXPECT_EQ (s.instName, v.substring (1, v.length() - 1));
                    }
                }
            }
        }

        // The frame holds everything, the panel's size stays reasonable.
        ASSERT_TRUE (d.hasFrame);
        // Rectangle::contains leaves out the right and bottom edges, so a wire end lying exactly
        // on either of them fails.
        for (const auto& [x, y] : wireEnds)
            EXPECT_TRUE (d.frame.contains (point (x, y)));
        EXPECT_LT (d.frame.getWidth(), 16384);
        EXPECT_LT (d.frame.getHeight(), 16384);
    }
}

// The panel draws these with JUCE's SVG reader and places them by their
// drawable bounds, which must be the symbol's own size; the pictures are
// loaded as images of their source's size.
TEST (SchematicDrawings, TheSymbolsReadAsDrawablesOfTheirOwnSize)
{
    const juce::StringArray drawn { "gnd", "res", "r_adjustable", "r_pot", "cap", "diode", "triode", "tetrode",
                                    "opamp", "res_x", "r_adjustable_x", "r_pot_x", "cap_x", "opamp_x" };
    for (const auto& name : drawn)
    {
        SCOPED_TRACE (name.toStdString());
        const auto file = circuitsDir.getChildFile (name + ".svg");
        const auto xml = juce::XmlDocument::parse (file);
        ASSERT_NE (xml, nullptr);
        const auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr);
        const auto s = readShape (file);
        // The left side is what JUCE makes of the drawing, the right side the width and height
        // that boundsOf and placementOf calculate with. They are compared exactly, without
        // rounding.
        EXPECT_EQ (drawable->getDrawableBounds(), juce::Rectangle<float> (0, 0, (float) s.w, (float) s.h));
        EXPECT_GE (s.pins.size(), name == "gnd" ? 1u : 2u);
    }
    // The hidden forms keep their symbol's size and leads.
    for (const auto& name : { "res", "r_adjustable", "r_pot", "cap", "opamp" })
    {
        // Showing one form in place of the other must not move a lead off its wire, so the pins
        // have to agree in position and in order.
        const auto open = readShape (circuitsDir.getChildFile (juce::String (name) + ".svg"));
        const auto hidden = readShape (circuitsDir.getChildFile (juce::String (name) + "_x.svg"));
        EXPECT_EQ (open.w, hidden.w) << name;
        EXPECT_EQ (open.h, hidden.h) << name;
        EXPECT_EQ (open.pins, hidden.pins) << name;
    }
    for (const auto& source : picturesDir.findChildFiles (juce::File::findFiles, false, "*.svg"))
    {
        SCOPED_TRACE (source.getFileName().toStdString());
        // The lead positions come from the SVG but the PNG is what gets shown, so a difference in
        // size would put the picture out of step with its leads.
        const auto image = juce::ImageFileFormat::loadFrom (circuitsDir.getChildFile (source.getFileNameWithoutExtension() + ".png"));
        const auto s = readShape (source);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, s.w, s.h));
    }
}

// A placed resistor lands as the panel's tables say: R90 at (100, 50) with
// a 32 x 64 symbol covers (36, 50, 64, 32) and turns its first lead to the
// right end; the drawings are then rendered for a look.
TEST (SchematicDrawings, DrawingsRenderAsTheyAreLaidOut)
{
    const auto res = readShape (circuitsDir.getChildFile ("res.svg"));
    ASSERT_EQ (res.w, 32);
    ASSERT_EQ (res.h, 64);
    EXPECT_EQ (boundsOf (res, { 100, 50 }, "R90"), juce::Rectangle<float> (36, 50, 64, 32));
    const drawnsymbol r { "res", "R90", "R1", {}, {}, {}, { 100, 50 } };
    // The first lead, at (16, 0) upright, turns to (64, 16) in the box and lands at (100, 66); the
    // second, at (16, 64), turns to (0, 16) and lands at (36, 66).
    EXPECT_EQ (leadEnds (res, r), (std::vector<point> { { 100, 66 }, { 36, 66 } }));

    // The checks above are plain arithmetic and have already run by now; drawing text and images
    // needs the GUI.
    ASSERT_TRUE (qvtest::ensureGui());
    for (const auto& name : { "amp_h1", "amp_h2", "marlow_tonestack", "ts_clipping", "ce2_input", "standard_powerstage_01" })
    {
        const auto file = circuitsDir.getChildFile (juce::String (name) + ".asc");
        if (! file.existsAsFile())
            continue;
        const auto d = readDrawing (file.loadFileAsString());
        juce::Image image (juce::Image::ARGB, d.frame.getWidth(), d.frame.getHeight(), true);
        {
            juce::Graphics g (image);
            // A frame may start anywhere, even at negative coordinates. One starting at (-96, 32)
            // is moved by (96, -32), so that its corner falls on the image's origin.
            g.addTransform (juce::AffineTransform::translation ((float) -d.frame.getX(), (float) -d.frame.getY()));
            paintDrawing (g, d);
        }
        EXPECT_TRUE (qvtest::savePng (image, qvtest::screenshotFile (juce::String ("schematic_") + name)));
    }

    // Every symbol and picture side by side at twice their size.
    auto files = circuitsDir.findChildFiles (juce::File::findFiles, false, "*.svg;*.png");
    // A folder search promises no order; sorting keeps each symbol in the same cell from run to
    // run.
    files.sort();
    // Eight cells to a row, with the rows rounded up: 17 files give (17 + 7) / 8 = 3 rows, a sheet
    // of 1152 x 504.
    juce::Image sheet (juce::Image::ARGB, 8 * 144, ((files.size() + 7) / 8) * 168, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::white);
        for (int i = 0; i < files.size(); ++i)
        {
            auto cell = juce::Rectangle<float> ((float) (i % 8) * 144, (float) (i / 8) * 168, 144, 168);
            // Scaled first and moved afterwards, so the margin of 8 is not doubled. A 32 x 64
            // symbol becomes 64 x 128, which leaves room for the name in the cell's last 16 rows.
            const auto place = juce::AffineTransform::scale (2.0f).translated (cell.getX() + 8, cell.getY() + 8);
            if (files[i].hasFileExtension ("svg"))
            {
                if (auto d = juce::Drawable::createFromSVGFile (files[i]))
                    d->draw (g, 1.0f, place);
            }
            else
                g.drawImageTransformed (juce::ImageFileFormat::loadFrom (files[i]), place);
            g.setColour (juce::Colours::darkgrey);
            g.setFont (11.0f);
            g.drawText (files[i].getFileName(), cell.removeFromBottom (16), juce::Justification::centred, true);
        }
    }
    EXPECT_TRUE (qvtest::savePng (sheet, qvtest::screenshotFile ("schematic_symbols")));
}
