#include "circuits/netlist/deckbuilder.h"

#include "circuits/netlist/diodemodels.h"
#include "circuits/netlist/spicenumber.h"
#include "circuits/netlist/stockmodels.h"
#include "circuits/netlist/variablescope.h"

#include <cmath>
#include <functional>

namespace qv
{
namespace
{
// Keeps empty tokens, so two spaces in a row survive a split and a later join with single spaces.
juce::StringArray splitAtSpaces(const juce::String& line)
{
    juce::StringArray tokens;
    tokens.addTokens(line, " ", "");
    return tokens;
}

// Drops empty tokens, so a token's index is its field number however the line is spaced.
juce::StringArray splitAtWhitespace(const juce::String& line)
{
    juce::StringArray tokens;
    tokens.addTokens(line, " \n\r\t", "");
    tokens.removeEmptyStrings();
    return tokens;
}

juce::String firstToken(const juce::String& line)
{
    const int space = line.indexOfChar(' ');
    return space < 0 ? line : line.substring(0, space);
}

// Only the cards the builder itself passes on reach the simulator; anything
// else that begins with "." (.control, .include, .lib, .end ...) could make
// it run more than the analysis.
bool isAllowedCard(const juce::String& line)
{
    // The whole first token is compared, in lower case: ".AC" passes, ".acx" does not. A blank
    // line gives an empty token and is refused.
    const juce::String card = splitAtWhitespace(line)[0].toLowerCase();
    static const char* const allowed[] = { ".model", ".func", ".subckt", ".ends", ".global",
                                           ".ac", ".dc", ".op", ".pz" };
    for (auto* a : allowed)
        if (card == a)
            return true;
    return false;
}

// The "{" ... "}" of a line pair up, none opens without closing.
bool bracesBalanced(const juce::String& line)
{
    // Depth is checked at each closing brace, so "}{" fails although its counts match.
    int depth = 0;
    for (auto c : line)
    {
        if (c == '{')
            ++depth;
        else if (c == '}' && --depth < 0)
            return false;
    }
    return depth == 0;
}

// Each switch position lists the elements that it takes out. A name with X or U stands for a whole
// subcircuit and is matched against the dotted end of an element name: "U1" removes "R5.XU1".
// Other names must match in full. The positions are those buildDeck stored just before.
bool removedBySwitch(const spicedefinition& definition, const juce::String& element)
{
    for (const auto& sw : definition.switches)
    {
        // There are lists for positions 0 to 3; any other position removes nothing.
        if (sw.currentPosition < 0 || sw.currentPosition > 3)
            continue;
        for (const auto& name : sw.positions[sw.currentPosition])
        {
            // An empty name would equal the empty first token of a blank line.
            if (name.isEmpty())
                continue;
            if (name.startsWithIgnoreCase("X"))
            {
                if (element.endsWithIgnoreCase("." + name))
                    return true;
            }
            else if (name.startsWithIgnoreCase("U"))
            {
                if (element.endsWithIgnoreCase(".X" + name))
                    return true;
            }
            else if (element.equalsIgnoreCase(name))
                return true;
        }
    }
    return false;
}

// Names a netlist may give a diode when no built-in row defines the model: a
// diode card of its own text, matched as the simulator matches names. A card
// of another device ("NPN") names no diode.
bool textDefinesModel(const juce::StringArray& sourceLines, const juce::String& modelName)
{
    if (modelName.isEmpty())
        return false;
    for (const auto& l : sourceLines)
    {
        if (!l.startsWithIgnoreCase(".model"))
            continue;
        // A bracket may follow the type directly: "D(Is=1n)" has to give the token "D" by itself.
        const auto tokens = splitAtWhitespace(l.replaceCharacter('(', ' '));
        if (tokens.size() >= 3 && tokens[1].equalsIgnoreCase(modelName) && tokens[2].equalsIgnoreCase("D"))
            return true;
    }
    return false;
}

// A stored model name may only stand on a deck line as one printable token.
bool isCleanModelName(const juce::String& name)
{
    if (name.isEmpty())
        return false;
    // A space would split the name into two fields, and a brace would send the finished diode line
    // into the expression step of buildDeck.
    for (auto c : name)
        if (c <= ' ' || c > '~' || c == '{' || c == '}' || c == ';')
            return false;
    return true;
}

// Either variant is enough here. The variant a deck needs may still be absent, which
// expandSubcircuit finds out with its own lookup.
bool stockTableHolds(const juce::String& name)
{
    return findStockModel(name, "dc") != nullptr || findStockModel(name, "pz") != nullptr;
}

// The model a device row (a subcircuit reference or a diode) plays. The
// stored value is the circuit's parameter, restored from a preset or a
// module's defaults without passing the circuit's parameter handling; every
// deck line that names a device model is written from here. A value that is
// not one clean name of the model tables (or, for a diode, of the text's own
// cards) is refused in favour of the row's declared model, and the circuit
// says so; an empty one too, since it would leave the device out. A value
// equal to the declared one goes on as it stands (faults of the definition
// itself keep their own messages), and so does one of a row that declares
// no model.
juce::String deviceModelName(netlisthost& circuit, const spicedefinition& definition, const juce::String& rowName,
                             const std::function<bool(const juce::String&)>& known)
{
    const juce::var value = circuit.getStoredValue(rowName);
    const juce::String stored = value.toString();
    const spicecomponent* row = definition.findComponent(rowName);
    if (row == nullptr || row->text.isEmpty() || stored == row->text)
        return stored;
    // Nothing stored yet: the declared model, quietly.
    if (value.isVoid())
        return row->text;
    // The caller decides what counts as known: the stock tables for a subcircuit, the diode table
    // or the text's own cards for a diode.
    if (isCleanModelName(stored) && known(stored))
        return stored;
    // This is reported without marking the deck invalid, since the declared model still gives a
    // deck that can run.
    circuit.reportNetlistError(refusedModelMessage(circuit.getCircuitName(), rowName, stored, row->text));
    return row->text;
}

// Formats a value for a deck line. Infinity or NaN puts "0" in its place, which keeps the line
// well formed, and invalidates the deck so that the zero is not taken for a result.
juce::String numberText(netlisthost& circuit, double value, spicedeck& deck, const juce::String& expression)
{
    if (!std::isfinite(value))
    {
        const juce::String message = "Spice netlist evaluation error: the expression " + expression
                                   + " gives no finite number";
        circuit.reportNetlistError(message);
        deck.invalidate(message);
        return "0";
    }
    return formatDeckNumber(value);
}

// Translates a node name of a stock model into one of the circuit. Ground stays "0", pin k becomes
// the instance's node k, and any other name is internal and gets the instance suffix. With pins
// "in out", nodes "N1 N2" and suffix "U1", "OUT" becomes "N2" and "7" becomes "7.U1".
juce::String mapNode(const juce::String& node, const stockmodel& model, const juce::StringArray& nodes,
                     const juce::String& suffix)
{
    if (node == "0")
        return node;
    for (int k = 0; k < model.pins.size(); ++k)
        if (node.equalsIgnoreCase(model.pins[k]) && k < nodes.size())
            return nodes[k];
    return node + "." + suffix;
}

// Rewrites the node names of V(x) and V(x,y) references of a behavioural line.
juce::String mapVoltageReferences(const juce::String& line, const stockmodel& model,
                                  const juce::StringArray& nodes, const juce::String& suffix)
{
    juce::String s = line;
    for (int k = 1; k + 1 < s.length() - 3; ++k)
    {
        if ((s[k] != 'V' && s[k] != 'v') || s[k + 1] != '(')
            continue;

        const int open = k + 1;
        const int close = s.indexOfChar(open, ')');
        if (close < 0)
            break;

        // The search may find a comma that belongs to a later reference, so it counts only when it
        // lies before this closing bracket.
        const int comma = s.indexOfChar(open, ',');
        juce::String inside;
        if (comma > open && comma < close)
            inside = mapNode(s.substring(open + 1, comma), model, nodes, suffix) + ","
                   + mapNode(s.substring(comma + 1, close), model, nodes, suffix);
        else
            inside = mapNode(s.substring(open + 1, close), model, nodes, suffix);

        // This changes the length of the string, so 'close' and 'comma' are stale from here on.
        s = s.substring(0, open + 1) + inside + s.substring(close);
        k = open + inside.length(); // continue behind the rewritten reference
    }
    return s;
}

// Each side takes its own rate, or the common one where it has none. Whatever is not a
// floating-point number is passed as -1.
void readSlewRates(netlisthost& circuit)
{
    const juce::var common = circuit.getParameterValue("SLEW_RATE");
    juce::var a = circuit.getParameterValue("SLEW_RATE_A");
    juce::var b = circuit.getParameterValue("SLEW_RATE_B");
    if (a.isVoid())
        a = common;
    if (b.isVoid())
        b = common;
    circuit.setupSlewStage(0, circuit.getSampleRate(), a.isDouble() ? (double) a : -1.0, true);
    circuit.setupSlewStage(1, circuit.getSampleRate(), b.isDouble() ? (double) b : -1.0, true);
}
} // namespace

// Decides by the row's first letter: D rows are looked up as diodes, all others in the stock
// tables. For a diode a card in any of the definition's netlists is enough, while buildDeck looks
// at the netlist it is building from.
bool isAcceptedModelName(const spicedefinition& definition, const juce::String& rowName, const juce::String& name)
{
    if (!isCleanModelName(name))
        return false;
    if (!rowName.startsWithIgnoreCase("D"))
        return stockTableHolds(name);
    if (findDiodeModelByName(name) != nullptr)
        return true;
    for (const auto& lines : definition.netlistLines)
        if (textDefinesModel(lines, name))
            return true;
    return false;
}

juce::String refusedModelMessage(const juce::String& circuitName, const juce::String& row,
                                 const juce::String& stored, const juce::String& declared)
{
    // The refused text as one short line: control characters spelled out,
    // a long text cut.
    constexpr int shown = 80;
    juce::String text;
    int count = 0;
    for (auto c : stored)
    {
        // Counts characters of the stored text, so the result can be longer than 80 when some are
        // spelled out: a character 1 takes the four places of "\x01".
        if (++count > shown)
        {
            text << "...";
            break;
        }
        if (c == '\n')
            text << "\\n";
        else if (c == '\r')
            text << "\\r";
        else if (c == '\t')
            text << "\\t";
        else if (c < ' ' || c == 0x7f)
            text << "\\x" << juce::String::toHexString((int) c).paddedLeft('0', 2);
        else
            text << juce::String::charToString(c);
    }
    return "In circuit " + circuitName + ", the model name \"" + text + "\" of " + row
         + " is not a model of the tables; the declared model " + declared + " is used.";
}

juce::String missingModelMessage(const juce::String& modelName)
{
    return "Could not find Spice source code for subcircuit: " + modelName
         + ". The preset will be in an undetermined state.";
}

// The order of the tests is the priority when several flags are set: output impedance together
// with AC goes to the impedance deck. Pole-zero alone shares slot 0 with the side-A AC deck, so
// building one replaces the other. With none of these flags the result is null and the source is
// -1.
spicedeck* selectDeckSlot(spicemodelbase& model, int flags, int* sourceNetlist)
{
    int source = -1;
    spicedeck* slot = nullptr;
    if ((flags & deckDCSweep) != 0)
    {
        source = spicedefinition::dcNetlist;
        slot = &model.dcDeck;
    }
    else if ((flags & deckOutputImpedance) != 0)
    {
        source = spicedefinition::acNetlist;
        slot = &model.outzDeck;
    }
    else if ((flags & deckAC) != 0)
    {
        source = spicedefinition::acNetlist;
        slot = &model.acDeck[(flags & deckSideB) != 0 ? 1 : 0];
    }
    else if ((flags & deckOperatingPoint) != 0)
    {
        source = spicedefinition::opNetlist;
        slot = &model.opDeck;
    }
    else if ((flags & deckPoleZero) != 0)
    {
        source = spicedefinition::acNetlist;
        slot = &model.acDeck[0];
    }
    if (sourceNetlist != nullptr)
        *sourceNetlist = source;
    return slot;
}

// Works out the first brace expression of an op-amp's body line, using the properties of the stock
// models as named values. With a property RO of 50, "{RO*2}" becomes the number 100. Lines of
// other kinds of model, or without braces, come back unchanged.
juce::String applyModelProperties(netlisthost& circuit, const juce::String& line,
                                  const spicemodelbase& modelA, const juce::String& modelName, spicedeck* deck)
{
    const stockmodel* first = findStockModelByAlias(modelName);
    if (first == nullptr || !first->kind.equalsIgnoreCase("opamp"))
        return line;

    const int open = line.indexOfChar('{');
    const int close = line.indexOfChar('}');
    if (open < 0 || close < 0 || close < open)
        return line;

    // Several stock rows can share an alias. Their properties are merged in table order, and a
    // later row overrides an earlier one with the same key.
    std::vector<std::pair<juce::String, juce::String>> merged;
    for (int i = 0; i < getStockModelCount(); ++i)
    {
        const stockmodel* m = getStockModel(i);
        if (!m->alias.equalsIgnoreCase(modelName))
            continue;
        for (const auto& [key, value] : m->properties)
        {
            bool replaced = false;
            for (auto& entry : merged)
                if (entry.first.equalsIgnoreCase(key))
                {
                    entry.second = value;
                    replaced = true;
                    break;
                }
            if (!replaced)
                merged.emplace_back(key, value);
        }
    }

    // The keys are replaced as plain text, case-sensitively and one after another, so a key also
    // matches inside a longer name, and inside a value put in before it.
    juce::String expression = line.substring(open + 1, close);
    for (const auto& [key, value] : merged)
        expression = expression.replace(key, value);

    // Without a deck the marks go to a throwaway one, so the code below needs no null checks.
    spicedeck scratch;
    spicedeck& marks = deck != nullptr ? *deck : scratch;
    expressionstatus status = expressionstatus::ok;
    const double v = evaluateNetlistExpression(circuit, expression, modelA.definition.components, nullptr, nullptr, &status);
    if (status == expressionstatus::parseError)
        marks.invalidate("Spice netlist parse error in " + line);
    return line.substring(0, open) + numberText(circuit, v, marks, expression) + line.substring(close + 1);
}

// Replaces one instance line by the lines of its stock model. For "XU1 N1 N2 amp" the nodes are N1
// and N2 and the suffix is "U1", which names the definition row, the switch parameter and the
// copies of the model's elements. Rows come from modelA's definition, even when the deck belongs
// to another model.
void expandSubcircuit(netlisthost& circuit, const spicemodelbase& modelA, juce::StringArray& outputLines,
                      const juce::String& line, const juce::String& variant, bool isAC, spicedeck& deck)
{
    const auto tokens = splitAtWhitespace(line);
    if (tokens.size() < 2)
    {
        const juce::String message = "Spice netlist parse error: malformed instance line " + line;
        circuit.reportNetlistError(message);
        deck.invalidate(message);
        return;
    }

    juce::StringArray nodes;
    for (int i = 1; i < tokens.size() - 1; ++i)
        nodes.add(tokens[i]);

    const juce::String suffix = tokens[0].substring(1);
    // Looked at for the relay alone; any other instance plays the model stored or declared for its
    // row.
    const juce::String namedModel = tokens[tokens.size() - 1];

    // A relay needs no stock model: it becomes a resistor of one milliohm from the third node to
    // the first (position 0) or to the second (position 1). In any other position nothing is
    // connected.
    if (namedModel.equalsIgnoreCase("relay2"))
    {
        if (nodes.size() < 3)
            return;
        const int position = (int) circuit.getParameterValue(suffix + "_SWITCH");
        if (position == 0)
            outputLines.add("R." + suffix + " " + nodes[0] + " " + nodes[2] + " 0.001");
        else if (position == 1)
            outputLines.add("R." + suffix + " " + nodes[1] + " " + nodes[2] + " 0.001");
        return;
    }

    const juce::String modelName = deviceModelName(circuit, modelA.definition, suffix, stockTableHolds);
    // Neither a stored nor a declared name: the device is left out without a message.
    if (modelName.isEmpty())
        return;

    const stockmodel* model = findStockModel(modelName, variant);
    if (model == nullptr)
    {
        circuit.showNetlistAlert(missingModelMessage(modelName));
        deck.invalidate(missingModelMessage(modelName));
        return;
    }

    // An op-amp that drives an output, directly or through a "SlewRate" node, sets the slew stage
    // of that side. This comes after readSlewRates, so a positive rate from the model is handed
    // over later than the one from the parameters.
    if (isAC)
    {
        for (int side = 0; side < 2; ++side)
        {
            const juce::String out = side == 0 ? "OutA" : "OutB";
            if (!nodes.contains(out) && !nodes.contains("SlewRate" + out))
                continue;
            for (int i = 0; i < getStockModelCount(); ++i)
            {
                const stockmodel* m = getStockModel(i);
                // The first row of the alias that has the property decides; if its rate is
                // unreadable or not positive, the stage stays as it was.
                if (!m->alias.equalsIgnoreCase(modelName) || !m->hasProperty("slewrate"))
                    continue;
                double rate = -1.0;
                if (!readDecimal(m->getProperty("slewrate"), rate))
                    rate = -1.0;
                if (rate > 0.0)
                    circuit.setupSlewStage(side, circuit.getSampleRate(), rate, false);
                break;
            }
        }
    }

    for (const auto& bodyLine : model->lines)
    {
        auto t = splitAtWhitespace(bodyLine);
        if (t.isEmpty())
            continue;

        // Makes the element names unique for each instance: "R1" becomes "R1.U1". Cards keep their
        // first token, and model names stay as they are, so an element still finds its card.
        if (!t[0].startsWithChar('.'))
            t.set(0, t[0] + "." + suffix);

        const juce::juce_wchar letter = juce::CharacterFunctions::toLowerCase(t[0][0]);
        auto mapToken = [&](int i) {
            if (i < t.size())
                t.set(i, mapNode(t[i], *model, nodes, suffix));
        };

        // The letter tells which fields are nodes. These elements have two, and what follows is a
        // value, a model or an expression.
        if (letter == 'r' || letter == 'c' || letter == 'l' || letter == 'd' || letter == 'b')
        {
            mapToken(1);
            mapToken(2);
        }
        else if (letter == 'g' || letter == 'e')
        {
            mapToken(1);
            mapToken(2);
            // The plain form of a controlled source names its two controlling nodes next. In the
            // "value" form they stand inside V(...) and are rewritten further down.
            if (!t[3].startsWithIgnoreCase("value"))
            {
                mapToken(3);
                mapToken(4);
            }
        }

        juce::String out = t.joinIntoString(" ");
        if ((letter == 'b' || letter == 'e' || letter == 'g') && out.length() > 4)
            out = mapVoltageReferences(out, *model, nodes, suffix);

        if (out.startsWithChar('.') && !isAllowedCard(out))
        {
            const juce::String message = "Spice netlist parse error: the card " + firstToken(out)
                                       + " is not passed to the simulator";
            circuit.reportNetlistError(message);
            deck.invalidate(message);
            continue;
        }

        outputLines.add(applyModelProperties(circuit, out, modelA, modelName, &deck));
    }
}

// Builds the deck for 'flags' and returns whether its text differs from the one behind
// 'previousHash'. False also means that no slot fits the flags. Errors do not show in the result:
// they are marked on the deck, which is joined and hashed all the same.
bool buildDeck(netlisthost& circuit, spicemodelbase& model, const spicemodelbase& modelA, int flags,
               std::uint64_t previousHash, double supplyFactor)
{
    int source = -1;
    spicedeck* slot = selectDeckSlot(model, flags, &source);
    if (slot == nullptr)
        return false;

    spicedeck& deck = *slot;
    // The slot is reused from build to build, and the lines below are appended to it.
    deck.clear();
    spicedefinition& definition = model.definition;
    const juce::StringArray& sourceLines = definition.netlistLines[source];

    const bool sideB = (flags & deckSideB) != 0;
    const bool isAC = (flags & deckAC) != 0;
    const bool acSelectsSource = isAC && (flags & (deckDCSweep | deckOutputImpedance)) == 0;
    // AC and pole-zero decks take the "pz" variant of a stock model. A DC sweep, output impedance
    // or operating point flag selects "dc", even with AC set as well.
    const juce::String variant = (flags & (deckDCSweep | deckOutputImpedance | deckOperatingPoint)) == 0 ? "pz" : "dc";

    if (acSelectsSource)
        readSlewRates(circuit);

    // Must come before the line loop, because removedBySwitch reads these positions. A parameter
    // with no value converts to position 0.
    for (auto& sw : definition.switches)
        sw.currentPosition = (int) circuit.getParameterValue(sw.name);

    // Counts the AC sources of the text before any line is dropped. The flag follows the last one
    // seen, so it holds only together with a count of exactly one.
    int acSources = 0;
    bool onlySourceIsVA = false;
    for (const auto& l : sourceLines)
    {
        if (!l.startsWithIgnoreCase("V"))
            continue;
        const auto t = splitAtSpaces(l);
        if (t.contains("AC", true))
        {
            ++acSources;
            onlySourceIsVA = t[0].equalsIgnoreCase("VA");
        }
    }
    onlySourceIsVA = onlySourceIsVA && acSources == 1;

    juce::StringArray& out = deck.lines;

    // A copy, because diode and source lines are rewritten below and the definition must keep its
    // text.
    for (juce::String line : sourceLines)
    {
        if (line.startsWithChar(';'))
            continue;

        // Tested before the checks below, so a faulty line that a switch takes out raises no
        // error.
        if (removedBySwitch(definition, firstToken(line)))
            continue;

        // The expression step below pairs the first "{" with the first "}", so the braces have to
        // match by then.
        if (!bracesBalanced(line))
        {
            const juce::String message = "Spice netlist parse error: unbalanced braces in " + line;
            circuit.reportNetlistError(message);
            deck.invalidate(message);
            continue;
        }

        if (line.startsWithChar('.') && !isAllowedCard(line))
        {
            const juce::String message = "Spice netlist parse error: the card " + firstToken(line)
                                       + " is not passed to the simulator";
            circuit.reportNetlistError(message);
            deck.invalidate(message);
            continue;
        }

        // The expanded lines go straight into the deck and skip the diode, expression and source
        // steps below.
        if (line.startsWithIgnoreCase("x"))
        {
            expandSubcircuit(circuit, modelA, out, line, variant, isAC, deck);
            continue;
        }

        if (line.startsWithIgnoreCase("d"))
        {
            const auto t = splitAtSpaces(line);
            if (t.size() < 3)
            {
                const juce::String message = "Spice netlist parse error: malformed diode line " + line;
                circuit.reportNetlistError(message);
                deck.invalidate(message);
                continue;
            }

            // The row of a diode is its full name with the D, unlike an instance, whose X is cut
            // off.
            const juce::String stored = deviceModelName(circuit, definition, t[0], [&](const juce::String& name) {
                return findDiodeModelByName(name) != nullptr || textDefinesModel(sourceLines, name);
            });
            juce::String modelName;

            if (const diodemodel* row = findDiodeModelByName(stored))
            {
                // A diode of the table brings its own card. The line then uses the name from that
                // row, since the stored name was just the key of the lookup.
                out.add(row->simulatorCard);
                modelName = row->modelName;
            }
            else if (textDefinesModel(sourceLines, stored))
                modelName = stored;

            if (modelName.isEmpty())
            {
                // Only a model of the table or of the text's own cards may
                // stand on the line: a stored text goes nowhere else.
                circuit.showNetlistAlert(missingModelMessage(stored));
                deck.invalidate(missingModelMessage(stored));
                continue;
            }

            // Keeps the two nodes and puts the settled name in place of whatever followed them.
            line = t[0] + " " + t[1] + " " + t[2] + " " + modelName;
        }

        const int open = line.indexOfChar('{');
        const int close = line.indexOfChar('}');
        // Lines starting with "e" and function cards keep their braces. In an AC deck the derived
        // values below can still fill these in.
        if (open >= 0 && close >= 0 && !line.startsWithIgnoreCase("e") && !line.startsWithIgnoreCase(".func"))
        {
            const juce::String expression = line.substring(open + 1, close);
            expressionstatus status = expressionstatus::ok;
            double value = evaluateNetlistExpression(circuit, expression, definition.components, nullptr, nullptr, &status);
            if (status == expressionstatus::parseError)
                deck.invalidate("Spice netlist parse error in " + line);
            // Lowers the supplies: an expression starting with V that gives 15 becomes 7.5 at a
            // factor of 0.5. Factors from 0.99 up change nothing.
            if (expression.startsWithIgnoreCase("V") && supplyFactor < 0.99)
                value *= supplyFactor;
            out.add(line.substring(0, open) + numberText(circuit, value, deck, expression) + line.substring(close + 1));
            continue;
        }

        if (line.startsWithIgnoreCase("V"))
        {
            auto t = splitAtSpaces(line);
            int ac = -1;
            for (int i = 0; i < t.size(); ++i)
                if (t[i].equalsIgnoreCase("AC"))
                {
                    ac = i;
                    break;
                }

            if (ac >= 0)
            {
                // One source drives at a time: VA for side A, VB for side B, and VA for both when
                // it is the only one. Any other source with an AC field is dropped, while sources
                // without one pass through unchanged.
                int magnitude = 0;
                if (t[0].equalsIgnoreCase("VA"))
                    magnitude = (sideB && !onlySourceIsVA) ? 0 : 1;
                else if (t[0].equalsIgnoreCase("VB"))
                    magnitude = sideB ? 1 : 0;

                if (magnitude == 0)
                    continue;

                // With an amplitude of 1 the computed output voltage is the gain itself: "VA InA 0
                // AC 0.5" becomes "VA InA 0 AC 1".
                if (ac + 1 < t.size())
                    t.set(ac + 1, "1");
                else
                    t.add("1");
                line = t.joinIntoString(" ");
            }
        }

        if (line.isNotEmpty())
            out.add(line);
    }

    // The input that does not drive is grounded. A side-B deck whose only
    // source is VA (a one-input stage asked about its second output) keeps
    // InA: grounding it would short VA and no analysis could run.
    const juce::String grounded = sideB ? " InA " : " InB ";
    // The spaces around the name keep longer names such as "InB2" from matching.
    if (!(sideB && onlySourceIsVA))
        for (int i = 0; i < out.size(); ++i)
            if (out[i].containsIgnoreCase(grounded))
                out.set(i, out[i].replace(grounded, " 0 ", true));

    if (isAC)
    {
        // Fills placeholders that survived the expression step. A plain name is replaced on all
        // lines. "GAIN.U1" replaces "{GAIN}" only on lines containing ".U1 ", where the closing
        // space keeps out ".U10". A value that is not finite invalidates the deck even if no line
        // uses it.
        for (const auto& [name, value] : definition.derivedValues)
        {
            const int dot = name.indexOfChar('.');
            const juce::String pattern = "{" + (dot < 0 ? name : name.substring(0, dot)) + "}";
            const juce::String scope = dot < 0 ? juce::String() : name.substring(dot) + " ";
            const juce::String number = numberText(circuit, value, deck, name);
            for (int i = 0; i < out.size(); ++i)
                if (scope.isEmpty() || out[i].containsIgnoreCase(scope))
                    out.set(i, out[i].replace(pattern, number, true));
        }
        // Three evenly spaced points: 250, 500 and 750 Hz.
        out.add(".ac lin 3 250 750");
    }

    // Unlike in selectDeckSlot these flags do not exclude each other, so a deck can carry more
    // than one analysis card.
    if ((flags & deckPoleZero) != 0)
        out.add(".pz 0 0 0 0 vol pz");
    if ((flags & deckOperatingPoint) != 0)
        out.add(".op");

    if ((flags & deckOutputImpedance) != 0)
    {
        juce::String node;
        if (sideB)
            node = definition.bOutputE ? "OutE" : definition.bOutputD ? "OutD" : "OutB";
        else
            node = definition.bOutputE ? "OutE" : definition.bOutputC ? "OutC" : "OutA";

        // The output may go by another name in the netlist. The pairs work in both directions, and
        // the first one that holds the node decides.
        for (const auto& [first, second] : definition.nodeAliases)
        {
            if (first.equalsIgnoreCase(node))
            {
                node = second;
                break;
            }
            if (second.equalsIgnoreCase(node))
            {
                node = first;
                break;
            }
        }
        // 100 megohms from ground to the output, large enough to load it hardly at all.
        out.add("Rout_OUTZ 0 " + node + " 100meg");
    }

    deck.text = out.joinIntoString("\n");
    // Shared by all slots of the model: it holds the hash of whichever deck was built last.
    model.lastDeckHash = deckHash(deck.text);
    return model.lastDeckHash != previousHash;
}
} // namespace qv
