/*
 * Turns an XML description of effect-model modules into the files of their folders and one panels
 * file for them all. parseModels reads and checks the description into Model values; the layout
 * functions place each model's controls on a pedal and a rack face; the Xml functions print
 * network, preset and panels as text. runModuleGen collects the results in memory and at the end
 * writes those that differ from the disk. A broken rule throws Problem from whatever depth, which
 * ends the run before the first write. The layouts point into their Model, which therefore has to
 * outlive them.
 */
#include "tools/qv-modulegen/modulegen.h"

#include "engine/audioprocessor.h"
#include "tools/qv-netrun/netrun.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace qv
{
namespace
{
const char* const usage =
    "usage: qv-modulegen --models FILE --modules DIR --faces FILE\n"
    "  --models FILE   the description of the effect-model modules (XML)\n"
    "  --modules DIR   the modules folder: one folder per described model is written below it\n"
    "                  (meta.xml, circuitnetwork.xml, gui_pedal.xml, gui_rack.xml,\n"
    "                  [nopack]default_preset.xml, default_preset.vt); other folders are left alone\n"
    "  --faces FILE    the panels file qv-artgen draws the models' faces from\n"
    "Exit codes: 0 done, 1 a problem (nothing is written), 2 bad arguments.\n";

// Thrown for a broken rule of the description or a layout that does not fit. pedalLayout catches
// it to try another layout; otherwise runModuleGen turns it into a message and exit code 1.
// Exceptions of other types pass through both.
struct Problem : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail (const juce::String& text)
{
    throw Problem (text.toStdString());
}

// Numbers as the files print them: nine significant digits, and a point in
// every value that has to be read back as a double.
juce::String number (double v)
{
    // Minus zero compares equal to zero and is replaced, so that "-0" is not printed. 0.1 gives
    // "0.1", 20000 gives "20000" and 0.00001 gives "1e-05".
    char text[64];
    std::snprintf (text, sizeof (text), "%.9g", v == 0.0 ? 0.0 : v);
    return juce::String (text);
}

juce::String real (double v)
{
    // 5 becomes "5.0", while "0.5" and "1e-05" already read as doubles. The n in the set leaves
    // "nan" and "inf" as they are.
    auto s = number (v);
    if (! s.containsAnyOf (".eEn"))
        s << ".0";
    return s;
}

juce::String escaped (const juce::String& text)
{
    // The ampersand goes first, or it would be replaced again inside the entities the later steps
    // put in. A line break is written as a character reference, because an XML reader turns a bare
    // one in an attribute into a space.
    return text.replace ("&", "&amp;").replace ("\"", "&quot;").replace ("<", "&lt;").replace (">", "&gt;")
        .replace ("\n", "&#10;");
}

juce::String attribute (const juce::String& name, const juce::String& value)
{
    return name + "=\"" + escaped (value) + "\"";
}

// "SEMITONES" -> "Semitones"
juce::String titleCase (const juce::String& label)
{
    auto lower = label.toLowerCase();
    return lower.substring (0, 1).toUpperCase() + lower.substring (1);
}

// A comment of the generated files: its paragraphs wrapped at 78 columns,
// indented under the text of the first line.
juce::String comment (const juce::StringArray& paragraphs)
{
    juce::StringArray lines;
    for (const auto& paragraph : paragraphs)
    {
        if (! lines.isEmpty())
            lines.add ({});
        juce::StringArray words;
        words.addTokens (paragraph, " ", "");
        words.removeEmptyStrings();
        juce::String line;
        for (const auto& w : words)
        {
            // The limit is 73 because the five columns of the comment's opening, or of the indent
            // under it, come on top: 73 + 5 = 78. A single longer word gets a line to itself,
            // since the test needs a line already begun.
            if (line.isNotEmpty() && line.length() + 1 + w.length() > 73)
            {
                lines.add (line);
                line.clear();
            }
            line << (line.isEmpty() ? "" : " ") << w;
        }
        lines.add (line);
    }
    juce::String out = "<!-- " + lines[0];
    for (int i = 1; i < lines.size(); ++i)
        out << "\n" << (lines[i].isEmpty() ? juce::String() : "     " + lines[i]);
    return out + " -->\n";
}

// The description -----------------------------------------------------------------------

struct Knob
{
    // map is the module parameter that the faces and the preset's maps turn, param the model's own
    // setting that networkXml ties to it through knobFormula. tip is the number format of the
    // knob's tip, and note goes into the generated prose.
    juce::String map, label, param, tip, note, curve = "linear";
    bool onOutput = false;
    // The knob also sets the output trim to make up what a linear
    // crossfade of two uncorrelated signals loses in its middle.
    bool crossfadeMakeup = false;
    // The output trim (dB) the knob holds, for a model whose own level
    // sits above the guitar's at every setting.
    std::optional<double> trim;
    // from, mid and to are values of the model at the knob positions 0, 5 and 10; initial is a
    // knob position and not a model value. from may be above to, which makes the knob run
    // downwards.
    double from = 0.0, to = 1.0, initial = 5.0;
    std::optional<double> mid;
    // Further model parameters the knob sets as it sets param: one knob
    // for a control the model keeps per channel.
    juce::StringArray also;
};

// A control of fixed positions. parseSwitch keeps positions, kinds and tips the same length, and
// words either empty or that length too, so one index serves them all. The number of positions
// decides the form: two or three make a lever, more make a stepped knob; button and footswitch are
// special two-way forms.
struct Switch
{
    juce::String map, label, param;
    juce::StringArray positions, tips;
    // What the face prints at each position, where it is not the position's
    // name: a stepped knob of many steps keeps the words apart.
    juce::StringArray words;
    // The model's value at each position: with kinds 2, 0, 1 the first position sets the model to
    // 2. Without a kinds attribute they are 0, 1, 2 and so on.
    std::vector<int> kinds;
    int initial = 0; // a position
    // A two-way switch the player steps on: on the pedal a second
    // footswitch beside the bypass.
    bool footswitch = false;
    // A latching push button (up 0, down 1) that shows what the model holds:
    // a model whose buttons release one another writes their states back,
    // and the button follows the stored value.
    bool button = false;
    // A push button that holds its second position only while it is pressed
    // (a model action such as a learn, not a setting: no preset stores it).
    bool momentary = false;
    // The model's text a momentary button's action changes, shown under the
    // button as the model answers it, read back through the module
    // parameter c<Map> (the map without its leading i).
    juce::String shows;
    // The model's texts that name the positions as it runs (its answers
    // change with its state): the pedal shows what the model answers for
    // them under the footswitch, read back through the module parameters
    // c<Map>_0, c<Map>_1, ... (the map without its leading i)
    juce::StringArray texts;
    // Further model parameters set as param is, as on a knob.
    juce::StringArray also;
    bool rotary() const { return positions.size() > 3; }
    juce::String textMap (int i) const { return "c" + map.substring (1) + "_" + juce::String (i); }
    juce::String showMap() const { return "c" + map.substring (1); }
};

// A knob or a switch under one type. isSwitch says which of the two members is filled, and the
// other keeps its defaults, so readers go through the accessors or test isSwitch first. automation
// and cc are -1 when the control has none.
struct Control
{
    bool isSwitch = false;
    Knob knob;
    Switch sw;
    int automation = -1, cc = -1;
    // On the rack face only: the pedal keeps to the controls a foot
    // reaches.
    bool rackOnly = false;

    const juce::String& map() const { return isSwitch ? sw.map : knob.map; }
    const juce::String& param() const { return isSwitch ? sw.param : knob.param; }
    const juce::StringArray& also() const { return isSwitch ? sw.also : knob.also; }
    const juce::String& label() const { return isSwitch ? sw.label : knob.label; }
};

// A model parameter held at one value. It has no module parameter: presetXml stores the value and
// networkXml mentions it in its prose.
struct Fixed
{
    juce::String param, value;
};

// One described module. The two faces are copies owned here, because the parsed document is gone
// when parseModels returns; they also make the type movable but not copyable. Layouts keep
// pointers into controls, so that list must not change once a layout is made.
struct Model
{
    juce::String folder, circuit, uuid, name, description, categories, type;
    // An amplifier's cabinet and microphone, which the editor puts behind it.
    juce::String cabinet, microphone;
    // Starts on both channels rather than mono, for a model whose two sides differ.
    bool stereo = false;
    int enable = 27;
    std::vector<Control> controls;
    std::vector<Fixed> fixed;
    std::unique_ptr<juce::XmlElement> pedalFace, rackFace;
};

// Blanks round a value do not count, so an attribute of blanks fails like a missing one. where
// names the model in the message.
juce::String required (const juce::XmlElement& e, const char* name, const juce::String& where)
{
    const auto v = e.getStringAttribute (name).trim();
    if (v.isEmpty())
        fail (where + ": <" + e.getTagName() + "> needs " + name);
    return v;
}

// The characters are checked before the conversion, because getDoubleValue answers 0 for text that
// is no number, and a word typed by mistake would pass as 0.
double requiredNumber (const juce::XmlElement& e, const char* name, const juce::String& where)
{
    const auto text = required (e, name, where);
    if (! text.containsOnly ("+-.0123456789eE"))
        fail (where + ": " + name + " must be a number, not \"" + text + "\"");
    return text.getDoubleValue();
}

// Returns -1 for an absent attribute, which callers read as not assigned. One that is present has
// to be a whole number from lo to hi, both included, and in digits alone, so a minus sign cannot
// bring in the -1 by hand.
int automationIndex (const juce::XmlElement& e, const char* name, const juce::String& where, int lo, int hi)
{
    if (! e.hasAttribute (name))
        return -1;
    const auto text = e.getStringAttribute (name).trim();
    const int v = text.getIntValue();
    if (! text.containsOnly ("0123456789") || text.isEmpty() || v < lo || v > hi)
        fail (where + ": " + name + " must be a whole number from " + juce::String (lo) + " to " + juce::String (hi));
    return v;
}

// Reads one knob. Attributes with a narrow set of values are compared first, and then fail if the
// attribute is there but did not match, so a misspelt value is an error and does not quietly
// become the default.
Control parseKnob (const juce::XmlElement& e, const juce::String& where)
{
    Control c;
    auto& k = c.knob;
    k.map = required (e, "map", where);
    k.label = required (e, "label", where);
    k.onOutput = e.getStringAttribute ("circuit") == "output";
    if (e.hasAttribute ("circuit") && ! k.onOutput)
        fail (where + " " + k.map + ": circuit is \"output\" (the module's output trim) or left out (the model)");
    // An output knob has no param of its own: it turns the trim of the module's output circuit,
    // and networkXml and presetXml route it there by onOutput.
    k.param = k.onOutput ? juce::String ("fCircuitGainAdjustDB") : required (e, "param", where);
    k.crossfadeMakeup = e.getStringAttribute ("makeup") == "crossfade";
    if (e.hasAttribute ("makeup") && (! k.crossfadeMakeup || k.onOutput))
        fail (where + " " + k.map + ": makeup is \"crossfade\", on a knob of the model");
    if (e.hasAttribute ("trim"))
    {
        k.trim = requiredNumber (e, "trim", where);
        if (k.onOutput || k.crossfadeMakeup)
            fail (where + " " + k.map + ": trim is on a knob of the model without makeup");
    }
    k.curve = e.getStringAttribute ("curve", "linear");
    if (k.curve != "linear" && k.curve != "exp")
        fail (where + " " + k.map + ": curve is linear or exp, not \"" + k.curve + "\"");
    k.from = e.hasAttribute ("from") ? requiredNumber (e, "from", where) : 0.0;
    k.to = requiredNumber (e, "to", where);
    if (e.hasAttribute ("mid"))
        k.mid = requiredNumber (e, "mid", where);
    // knobFormula takes logarithms of these values, so zero and negative ones are ruled out here.
    if (k.curve == "exp" && (k.from <= 0.0 || k.to <= 0.0 || (k.mid && *k.mid <= 0.0)))
        fail (where + " " + k.map + ": an exp curve needs positive values");
    k.initial = e.hasAttribute ("default") ? requiredNumber (e, "default", where) : 5.0;
    if (k.initial < 0.0 || k.initial > 10.0)
        fail (where + " " + k.map + ": default is a knob position, 0 to 10");
    k.tip = e.getStringAttribute ("tip", titleCase (k.label) + " %.1f");
    // The tip prints a number through this format, so one without a percent sign would show none.
    // The default for a label GAIN is "Gain %.1f".
    if (! k.tip.contains ("%"))
        fail (where + " " + k.map + ": the tip needs a number format");
    k.note = e.getStringAttribute ("note").trim();
    c.automation = automationIndex (e, "automation", where, 0, getAutomationTypeCount() - 1);
    c.cc = automationIndex (e, "cc", where, 0, 127);
    if (! k.map.startsWith ("f"))
        fail (where + " " + k.map + ": a knob's name starts with f");
    return c;
}

// Reads one switch. The lists are separated by vertical bars and trimmed piece by piece, and their
// lengths are held against positions, which is therefore read first. The special forms build on
// one another in the order below: momentary needs button, shows needs momentary, texts needs
// footswitch.
Control parseSwitch (const juce::XmlElement& e, const juce::String& where)
{
    Control c;
    c.isSwitch = true;
    auto& s = c.sw;
    s.map = required (e, "map", where);
    s.label = required (e, "label", where);
    s.param = required (e, "param", where);
    s.positions.addTokens (required (e, "positions", where), "|", "");
    s.positions.trim();
    if (s.positions.size() < 2 || s.positions.contains (""))
        fail (where + " " + s.map + ": a switch has two positions or more, none of them empty");
    if (e.hasAttribute ("kinds"))
    {
        juce::StringArray kinds;
        kinds.addTokens (e.getStringAttribute ("kinds"), "|", "");
        kinds.trim();
        if (kinds.size() != s.positions.size())
            fail (where + " " + s.map + ": one kind per position");
        for (const auto& k : kinds)
        {
            if (k.isEmpty() || ! k.containsOnly ("-0123456789"))
                fail (where + " " + s.map + ": the kinds are whole numbers");
            s.kinds.push_back (k.getIntValue());
        }
    }
    else
    {
        for (int i = 0; i < s.positions.size(); ++i)
            s.kinds.push_back (i);
    }
    // The default is given as a value of the model and turned into a position here. With kinds 2,
    // 0, 1 and default 0, initial becomes 1. Where a kind stands at two positions the first is
    // taken; a default at no position leaves -1 and fails.
    const int modelDefault = (int) requiredNumber (e, "default", where);
    s.initial = -1;
    for (size_t i = 0; i < s.kinds.size(); ++i)
        if (s.kinds[i] == modelDefault && s.initial < 0)
            s.initial = (int) i;
    if (s.initial < 0)
        fail (where + " " + s.map + ": the default kind " + juce::String (modelDefault) + " is at no position");
    if (e.hasAttribute ("words"))
    {
        s.words.addTokens (e.getStringAttribute ("words"), "|", "");
        s.words.trim();
        // faceLines prints the words in place of the position names. They are held to stepped
        // knobs: the room beside a lever is measured from positions in middleWordRoom, which knows
        // nothing of words.
        if (s.words.size() != s.positions.size() || ! s.rotary())
            fail (where + " " + s.map + ": words are one per position of a stepped knob");
    }
    if (e.hasAttribute ("tips"))
    {
        s.tips.addTokens (e.getStringAttribute ("tips"), "|", "");
        s.tips.trim();
        if (s.tips.size() != s.positions.size())
            fail (where + " " + s.map + ": one tip per position");
    }
    else
    {
        for (const auto& p : s.positions)
            s.tips.add (titleCase (s.label) + " " + p);
    }
    if (e.hasAttribute ("footswitch"))
    {
        s.footswitch = e.getStringAttribute ("footswitch") == "1";
        if (! s.footswitch || s.positions.size() != 2)
            fail (where + " " + s.map + ": footswitch is \"1\", on a switch of two positions");
    }
    if (e.hasAttribute ("button"))
    {
        s.button = e.getStringAttribute ("button") == "1";
        if (! s.button || s.positions.size() != 2 || s.footswitch)
            fail (where + " " + s.map + ": button is \"1\", on a switch of two positions that is no footswitch");
    }
    if (e.hasAttribute ("momentary"))
    {
        s.momentary = e.getStringAttribute ("momentary") == "1";
        if (! s.momentary || ! s.button)
            fail (where + " " + s.map + ": momentary is \"1\", on a button");
    }
    if (e.hasAttribute ("shows"))
    {
        s.shows = e.getStringAttribute ("shows").trim();
        if (s.shows.isEmpty() || ! s.momentary)
            fail (where + " " + s.map + ": shows is one model parameter, under a momentary button");
    }
    if (e.hasAttribute ("texts"))
    {
        s.texts.addTokens (e.getStringAttribute ("texts"), "|", "");
        s.texts.trim();
        if (s.texts.size() != s.positions.size() || s.texts.contains ("") || ! s.footswitch)
            fail (where + " " + s.map + ": texts are one model parameter per position of a footswitch");
    }
    c.automation = automationIndex (e, "automation", where, 0, getAutomationTypeCount() - 1);
    c.cc = automationIndex (e, "cc", where, 0, 127);
    // The first letter is relied on later: textMap and showMap replace it with c.
    if (! s.map.startsWith ("i"))
        fail (where + " " + s.map + ": a switch's name starts with i");
    return c;
}

// Reads the whole description or throws; a partly read list is not returned. Beside checking
// single elements it keeps the rules that span several: folders and uuids are unique over the
// file, module parameters and driven model parameters within one model.
std::vector<Model> parseModels (const juce::File& file)
{
    const auto xml = juce::parseXML (file);
    if (xml == nullptr || ! xml->hasTagName ("models"))
        fail ("cannot read the description " + file.getFullPathName() + " (a <models> list)");
    std::vector<Model> models;
    std::set<juce::String> folders, uuids;
    for (auto* m : xml->getChildIterator())
    {
        if (! m->hasTagName ("model"))
            fail (file.getFileName() + ": unknown element <" + m->getTagName() + ">");
        Model model;
        model.folder = required (*m, "folder", "a model");
        const auto where = "model " + model.folder;
        if (! model.folder.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789"))
            fail (where + ": the folder name is lower-case letters and digits");
        model.circuit = required (*m, "circuit", where);
        model.uuid = required (*m, "uuid", where);
        // Four hyphens leave 32 of 36 characters, and the four positions tested pin them to the
        // 8-4-4-4-12 pattern. Capital hexadecimal digits are refused.
        const auto plain = model.uuid.removeCharacters ("-");
        if (model.uuid.length() != 36 || plain.length() != 32 || ! plain.containsOnly ("0123456789abcdef")
            || model.uuid[8] != '-' || model.uuid[13] != '-' || model.uuid[18] != '-' || model.uuid[23] != '-')
            fail (where + ": the uuid is written 8-4-4-4-12 in lower-case hexadecimal digits");
        // Two models with one folder would replace each other's files in runModuleGen's map.
        if (! folders.insert (model.folder).second || ! uuids.insert (model.uuid).second)
            fail (where + ": its folder or uuid is used twice");
        model.name = required (*m, "name", where);
        model.description = required (*m, "description", where);
        model.categories = required (*m, "categories", where);
        model.type = required (*m, "type", where);
        model.cabinet = m->getStringAttribute ("cabinet").trim();
        model.microphone = m->getStringAttribute ("mike").trim();
        if (m->hasAttribute ("stereo"))
        {
            if (m->getStringAttribute ("stereo") != "1" && m->getStringAttribute ("stereo") != "0")
                fail (where + ": stereo is 1 (both channels) or 0");
            model.stereo = m->getStringAttribute ("stereo") == "1";
        }
        if (model.microphone.isNotEmpty() && model.cabinet.isEmpty())
            fail (where + ": a microphone is named for a cabinet (cabinet)");
        // An absent attribute gives -1, which the next check turns into an error, so the 27 in
        // Model is replaced for every model that gets through.
        model.enable = automationIndex (*m, "enable", where, 26, 30);
        if (model.enable < 0)
            fail (where + ": enable names the automation type that switches the module (26 to 30)");
        // maps holds this model's module parameters, params the model parameters that a control or
        // a fixed value already drives. Additions are tested by insert(), whose second is false
        // for a name that is there.
        std::set<juce::String> maps, params;
        for (auto* c : m->getChildIterator())
        {
            if (c->hasTagName ("knob") || c->hasTagName ("switch"))
            {
                auto control = c->hasTagName ("knob") ? parseKnob (*c, where) : parseSwitch (*c, where);
                const auto view = c->getStringAttribute ("view");
                if (c->hasAttribute ("view") && view != "rack")
                    fail (where + " " + control.map() + ": view is \"rack\" or left out (both faces)");
                control.rackOnly = view == "rack";
                if (c->hasAttribute ("also"))
                {
                    auto& also = control.isSwitch ? control.sw.also : control.knob.also;
                    also.addTokens (c->getStringAttribute ("also"), "|", "");
                    also.trim();
                    if (also.isEmpty() || also.contains ("") || (! control.isSwitch && control.knob.onOutput))
                        fail (where + " " + control.map() + ": also names model parameters, none of them empty");
                }
                // The pedal skips rack-only controls, and the rack draws a footswitch as a plain
                // lever, so the combination would leave no footswitch at all.
                if (control.rackOnly && control.isSwitch && control.sw.footswitch)
                    fail (where + " " + control.map() + ": a footswitch is the pedal's");
                if (! maps.insert (control.map()).second)
                    fail (where + ": the control " + control.map() + " is there twice");
                const auto param = control.isSwitch ? control.sw.param : control.knob.param;
                bool alsoTwice = false;
                // The insert stands left of the "or", so it runs for every name even after a
                // duplicate was found.
                for (const auto& a : control.also())
                    alsoTwice = ! params.insert (a).second || alsoTwice;
                // A knob with makeup or trim also claims fCircuitGainAdjustDB. So a model with an
                // output knob and a crossfade knob fails here, whichever comes first, and so does
                // one with two knobs that hold a trim.
                if (! params.insert (param).second || alsoTwice
                    || (! control.isSwitch && (control.knob.crossfadeMakeup || control.knob.trim)
                        && ! params.insert ("fCircuitGainAdjustDB").second))
                    fail (where + ": two controls turn " + param + " or the output trim");
                if (control.isSwitch && control.sw.footswitch)
                    for (const auto& other : model.controls)
                        if (other.isSwitch && other.sw.footswitch)
                            fail (where + ": the pedal takes one footswitch besides the bypass");
                model.controls.push_back (std::move (control));
            }
            else if (c->hasTagName ("fixed"))
            {
                Fixed f { required (*c, "param", where), required (*c, "value", where) };
                if (! params.insert (f.param).second)
                    fail (where + ": " + f.param + " is fixed and turned");
                model.fixed.push_back (f);
            }
            else if (c->hasTagName ("pedal") && model.pedalFace == nullptr)
                model.pedalFace = std::make_unique<juce::XmlElement> (*c);
            else if (c->hasTagName ("rack") && model.rackFace == nullptr)
                model.rackFace = std::make_unique<juce::XmlElement> (*c);
            else
                fail (where + ": unknown or repeated element <" + c->getTagName() + ">");
        }
        if (model.controls.empty())
            fail (where + ": a module needs a control");
        if (std::all_of (model.controls.begin(), model.controls.end(), [] (const Control& c) { return c.rackOnly; }))
            fail (where + ": the pedal needs a control");
        if (model.pedalFace == nullptr || model.rackFace == nullptr)
            fail (where + ": a model needs its <pedal> and its <rack> face");
        models.push_back (std::move (model));
    }
    if (models.empty())
        fail (file.getFileName() + ": no model is described");
    return models;
}

// The parameter transformations -------------------------------------------------------------

const char* const clampedKnob = "max(0, min(x, 10))";

juce::String knobFormula (const Knob& k)
{
    const juce::String c (clampedKnob);
    if (k.curve == "exp")
    {
        // The curve runs between the logarithms and is raised again by exp, so the given values
        // come out at 0, 5 and 10 and both halves are exponential.
        if (k.mid)
            return "exp(flut(" + c + ", 0, " + number (std::log (k.from)) + ", 5, " + number (std::log (*k.mid))
                   + ", 10, " + number (std::log (k.to)) + "))";
        // From 20 to 20000 this gives 20 * exp(0.690775528 * x), since ln(1000) / 10 is
        // 0.690775528. Position 0 gives 20, position 5 about 632 and position 10 gives 20000.
        return number (k.from) + " * exp(" + number (std::log (k.to / k.from) / 10.0) + " * " + c + ")";
    }
    if (k.mid)
        return "flut(" + c + ", 0, " + number (k.from) + ", 5, " + number (*k.mid) + ", 10, " + number (k.to) + ")";
    // From -12 to 12 the slope is 2.4, and "* 2.4 - 12" follows the clamped x. A slope of 1 and an
    // offset of 0 are left out, so a knob from 0 to 10 keeps the bare clamp. The sign is written
    // as an operator, which avoids "+ -12".
    const double slope = (k.to - k.from) / 10.0;
    juce::String f = c;
    if (slope != 1.0)
        f << " * " << number (slope);
    if (k.from > 0.0)
        f << " + " << number (k.from);
    else if (k.from < 0.0)
        f << " - " << number (-k.from);
    return f;
}

// 10 log10 (1 / ((1 - m)^2 + m^2)) dB for the crossfade m = knob / 10: 0 at
// the ends, +3 dB in the middle.
juce::String crossfadeMakeupFormula()
{
    // -4.34294482 is -10 / ln(10), which turns the natural logarithm into decibels. At knob
    // position 5, m is 0.5 and the sum of squares 0.25 + 0.25 = 0.5, giving about 3.01 dB; at 0
    // and 10 the sum is 1 and the result 0.
    const juce::String m = juce::String ("0.1 * ") + clampedKnob;
    return "-4.34294482 * log((1 - " + m + ") * (1 - " + m + ") + " + m + " * " + m + ")";
}

// Writes the expression that turns position x into the model's value. Kinds 0, 1, 2 need no table
// and give "max(0, min(x, 2))"; kinds 2, 0, 1 give "lut(max(0, min(x, 2)), 2, 0, 1)". The clamp
// keeps x inside the table.
juce::String switchFormula (const Switch& s)
{
    const auto clamped = "max(0, min(x, " + juce::String (s.positions.size() - 1) + "))";
    bool identity = true;
    for (size_t i = 0; i < s.kinds.size(); ++i)
        identity = identity && s.kinds[i] == (int) i;
    if (identity)
        return clamped;
    juce::String f = "lut(" + clamped;
    for (int k : s.kinds)
        f << ", " << k;
    return f + ")";
}

// " (and fGain1_ch1, fGain1_ch2 alike)" for the parameters set beside the first.
juce::String alsoProse (const juce::StringArray& also)
{
    return also.isEmpty() ? juce::String() : " (and " + also.joinIntoString (", ") + " alike)";
}

// What a knob does, in words, for the network's comment.
juce::String knobProse (const Knob& k)
{
    // Built from the same fields as knobFormula, so the prose follows when the description
    // changes. A knob GAIN on fGain from 0 to 1 reads "Gain turns fGain from 0 at 0 to 1 at 10."
    juce::String t = titleCase (k.label) + " turns "
                     + (k.onOutput ? juce::String ("the output trim (dB)") : k.param + alsoProse (k.also))
                     + " from " + number (k.from) + " at 0";
    if (k.mid)
        t << " through " << number (*k.mid) << " at 5";
    t << " to " << number (k.to) << " at 10";
    if (k.curve == "exp")
        t << (k.mid ? ", each half on a log scale" : ", on a log scale");
    else if (k.mid)
        t << ", each half linear";
    if (k.note.isNotEmpty())
        t << " (" << k.note << ")";
    if (k.crossfadeMakeup)
        t << "; the output trim makes up what the crossfade loses in its middle, 10 log10 (1 / ((1 - m)^2 + m^2)) dB"
             " for m = " << titleCase (k.label).toLowerCase() << " / 10 (+3 dB at 5)";
    if (k.trim)
        t << "; the output trim stays at " << number (*k.trim) << " dB, where the model's own level sits above the guitar's";
    return t + ".";
}

// The kinds are listed in the order of the positions, as in "Mode (A, B) sets iMode to 0, 1."
// Momentary is tested before button, because a momentary switch has both flags set.
juce::String switchProse (const Switch& s)
{
    juce::String t = titleCase (s.label)
                     + (s.momentary ? " (a momentary button: " : s.button ? " (a latching button: " : " (")
                     + s.positions.joinIntoString (", ")
                     + ") sets " + s.param + alsoProse (s.also) + " to ";
    juce::StringArray kinds;
    for (int k : s.kinds)
        kinds.add (juce::String (k));
    return t + kinds.joinIntoString (", ") + ".";
}

// Layout ------------------------------------------------------------------------------------

constexpr int knobS = 41, knobM = 53, knobL = 67, toggleW = 28, toggleH = 56, ledSize = 33, footswitchSize = 64,
              pushButtonSize = 36;

// A stepped knob with more steps than this is a large one: its words need
// the wider circle.
constexpr int mostStepsOfAMediumKnob = 12;

// True from thirteen positions on. Such a knob also decides the layout: a face that holds one goes
// to its grid of rows.
bool largeRotary (const Control& c)
{
    return c.isSwitch && c.sw.positions.size() > mostStepsOfAMediumKnob;
}

// A lever of three positions prints its end words above and below it and
// its middle word to its right, level with the pivot: the room that word
// takes beside the lever (the face's 7.5 px capitals are under 5 px a
// letter; a little more keeps it off its neighbour).
int middleWordRoom (const Control& c)
{
    // The middle word MID takes 4 + 5 * 3 = 19 pixels. Controls that print no such word answer 0.
    if (! c.isSwitch || c.sw.rotary() || c.sw.button || c.sw.positions.size() != 3)
        return 0;
    return 4 + 5 * c.sw.positions[1].length();
}

// What a lever's middle word adds to the width a lever takes in a row (its
// reach already keeps 14 on either side): the row's slot grows by it and the
// lever stays where it would stand in the slot without it.
int middleWordExtra (const Control& c)
{
    // MID adds 19 - 14 = 5, a word of two letters 14 - 14 = 0. Without the floor at 0, a control
    // with no middle word would give -14 and narrow its slot.
    return std::max (0, middleWordRoom (c) - 14);
}

// One thing on a face: a control, the LED or the bypass. control is not owned and is null for the
// last two, so code has to rule them out before reading it. place and scale tell reach() and
// faceLines on which side the legend stands and what is printed round a knob.
struct Placed
{
    const Control* control = nullptr; // null: the LED or the bypass
    juce::String strip;               // filmstrip_p
    int x = 0, y = 0, w = 0, h = 0;
    juce::String place, scale;
    bool led = false, bypass = false;

    juce::Rectangle<int> bounds() const { return { x, y, w, h }; }
    // What the face prints round it: its scale and words, its legend.
    juce::Rectangle<int> reach() const
    {
        if (control == nullptr)
            return bounds();
        // The strips are tested before isSwitch, since the model's footswitch and the push buttons
        // are switches too and would otherwise get a lever's margins.
        if (strip == "footswitch") // its name above, the texts of its positions under it
            return bounds().expanded (4, 0).withTop (y - 14).withBottom (y + h + 16);
        if (strip == "pushbutton") // its name above, what it shows under it
            return bounds().expanded (10, 4).withTop (y - 16).withBottom (y + h + (control->sw.shows.isNotEmpty() ? 18 : 4));
        if (control->isSwitch && ! control->sw.rotary())
        {
            // A lever reaches 14 to both sides, or further right if its middle word needs it: SLOW
            // takes 4 + 5 * 4 = 24, so the right edge lies 24 past the lever.
            const auto r = bounds().expanded (14, 6).withTop (y - 12);
            return r.withRight (std::max (r.getRight(), x + w + middleWordRoom (*control)));
        }
        // Room for the ring of words or marks: 24 round a large stepped knob, 16 round a medium
        // one, 14 for a knob with numbers, 5 for ticks. The legend adds 12 on its own side. A knob
        // of 53 with numbers and its legend below spans 53 + 28 = 81 across and 93 down.
        const int ring = control->isSwitch ? (w > knobM ? 24 : 16) : (scale == "numbers" ? 14 : 5);
        auto r = bounds().expanded (ring, ring);
        return place == "above" ? r.withTop (r.getY() - 12) : r.withBottom (r.getBottom() + 12);
    }
};

struct Layout
{
    int width = 0, height = 0;
    std::vector<Placed> items;
};

// A stepped knob is a chicken head, but on a black face, where its dark
// head would vanish, the round knob with its white pointer.
Placed placeControl (const Control& c, int centreX, int centreY, const juce::String& knobStrip, bool darkFace = false)
{
    // Picks the picture and its size and centres it on the given point. knobStrip matters for
    // knobs alone, and its ending _s decides between 41 and 53 pixels. place and scale are left
    // for the caller to set.
    Placed p;
    p.control = &c;
    if (c.isSwitch && c.sw.button)
    {
        p.strip = "pushbutton";
        p.w = p.h = pushButtonSize;
    }
    else if (c.isSwitch && ! c.sw.rotary())
    {
        p.strip = c.sw.positions.size() == 2 ? "toggle_2way" : "toggle_3way";
        p.w = toggleW;
        p.h = toggleH;
    }
    else if (c.isSwitch)
    {
        const bool large = largeRotary (c);
        p.strip = juce::String (darkFace ? "knob_round_" : "knob_chicken_") + (large ? "l" : "m");
        p.w = p.h = large ? knobL : knobM;
    }
    else
    {
        p.strip = knobStrip;
        p.w = p.h = knobStrip.endsWith ("_s") ? knobS : knobM;
    }
    // Odd sizes leave half a pixel, which lround rounds away from zero: a knob of 53 centred on 58
    // would start at 31.5 and is put at 32.
    p.x = (int) std::lround (centreX - p.w * 0.5);
    p.y = (int) std::lround (centreY - p.h * 0.5);
    return p;
}

// The last check of a layout: whatever is placed has to keep its reach 8 pixels off the edge of
// the face and clear of the other reaches. Reaches that merely touch are allowed. It throws rather
// than returning a result, and pedalLayout uses that to fall back on the grid.
void checkLayout (const Layout& layout, const juce::String& where)
{
    const juce::Rectangle<int> panel (0, 0, layout.width, layout.height);
    for (size_t i = 0; i < layout.items.size(); ++i)
    {
        const auto& a = layout.items[i];
        if (! panel.reduced (8).contains (a.reach()))
            fail (where + ": " + (a.control ? a.control->map() : juce::String ("MODULE_ENABLE"))
                  + " does not fit on the face: the layout takes at most three knobs on top and three controls below");
        for (size_t j = i + 1; j < layout.items.size(); ++j)
            if (a.reach().intersects (layout.items[j].reach()))
                fail (where + ": the controls crowd each other ("
                      + (a.control ? a.control->map() : juce::String ("MODULE_ENABLE")) + ", "
                      + (layout.items[j].control ? layout.items[j].control->map() : juce::String ("MODULE_ENABLE"))
                      + "): the layout takes at most three knobs on top and three controls below");
    }
}

// More controls than the two-row faces take: rows filled left to right,
// each centred, each as tall as its tallest control with the words round
// it. knobSlot and the other slots are the widths a control takes in its
// row; the legends go above or below as the face wants them.
struct GridStyle
{
    int room = 0, left = 0, firstTop = 0, gap = 0;
    int knobSlot = 0, toggleSlot = 0, rotarySlot = 0, largeRotarySlot = 0;
    juce::String knobStrip, knobPlace, rotaryPlace, scale;
    bool darkFace = false;
    bool pedal = false; // leaves out the rack's own controls
};

int gridSlot (const Control& c, const GridStyle& style)
{
    if (! c.isSwitch)
        return style.knobSlot;
    if (! c.sw.rotary())
        return style.toggleSlot + middleWordExtra (c);
    return largeRotary (c) ? style.largeRotarySlot : style.rotarySlot;
}

// The controls in rows of at most style.room, filled in their order.
std::vector<std::vector<const Control*>> fillRows (const Model& model, const GridStyle& style)
{
    // The list starts with one empty row. A control cannot open a new row while used is 0, because
    // one wider than room has failed before. With a room of 250 and knobs of 62, four fill 248 and
    // the fifth begins the next row.
    std::vector<std::vector<const Control*>> rows (1);
    int used = 0;
    for (const auto& c : model.controls)
    {
        if (style.pedal && c.rackOnly)
            continue;
        const int slot = gridSlot (c, style);
        if (slot > style.room)
            fail ("model " + model.folder + ": " + c.map() + " is wider than the face");
        if (used + slot > style.room)
        {
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back (&c);
        used += slot;
    }
    return rows;
}

// Places the rows, each centred, each as tall as its tallest control with
// its words; answers where the last one ends.
int gridRows (const Model& model, const GridStyle& style, Layout& layout)
{
    int top = style.firstTop;
    for (const auto& row : fillRows (model, style))
    {
        int width = 0;
        std::vector<Placed> placed;
        for (auto* c : row)
        {
            // Placed round the origin first, because the row's centre line is not known yet and
            // reach() is needed to find it. place and scale have to be set before reach() is
            // asked, as they change its answer.
            auto p = placeControl (*c, 0, 0, style.knobStrip, style.darkFace);
            p.place = c->isSwitch && ! c->sw.rotary() ? juce::String ("above")
                      : c->isSwitch                   ? style.rotaryPlace
                                                      : style.knobPlace;
            p.scale = style.scale;
            placed.push_back (p);
            width += gridSlot (*c, style);
        }
        // The reach above and below the control's centre, the tallest of the row.
        int above = 0, below = 0;
        // The controls of a row share one centre line, so the largest reach on either side counts.
        // A knob of 41 with ticks and its legend above needs 5 + 12 + 20 = 37 above the line and 5
        // + 21 = 26 below it.
        for (const auto& p : placed)
        {
            const auto r = p.reach();
            above = std::max (above, p.y - r.getY() + p.h / 2);
            below = std::max (below, r.getBottom() - p.y - p.h / 2);
        }
        const int centreY = top + above;
        int x = style.left + (style.room - width) / 2;
        for (size_t i = 0; i < row.size(); ++i)
        {
            const int slot = gridSlot (*row[i], style);
            auto& p = placed[i];
            // The extra for a middle word is taken off before centring, so it falls to the right
            // of the lever. With a slot of 61 for MID, 5 of it extra, the lever is centred in the
            // first 56.
            p.x = (int) std::lround (x + (slot - middleWordExtra (*row[i])) * 0.5 - p.w * 0.5);
            p.y = (int) std::lround (centreY - p.h * 0.5);
            layout.items.push_back (p);
            x += slot;
        }
        top = centreY + below + style.gap;
    }
    return top;
}

// The pedal when the two rows above do not take the controls: two rows of
// small knobs as wide as they need (the board takes no taller pedal), the
// title under them, the status LED beside the footswitch.
// The module's LED, its top left corner at (x, y).
Placed ledAt (int x, int y)
{
    Placed led;
    led.led = true;
    led.w = led.h = ledSize;
    led.x = x;
    led.y = y;
    return led;
}

// The pedal's footswitch, centred across a face `width` wide, its top at y.
Placed footswitchAt (int width, int y)
{
    Placed bypass;
    bypass.bypass = true;
    bypass.strip = "footswitch";
    bypass.w = bypass.h = footswitchSize;
    bypass.x = width / 2 - footswitchSize / 2;
    bypass.y = y;
    return bypass;
}

// The rack's power section behind the divider: the LED level with the top
// row's middle, and the power toggle.
void addRackPowerSection (Layout& layout, int centreY)
{
    // The LED covers 614 to 647, clear of the controls, whose room ends at 600. The toggle's top
    // of 31 is the one rackLayout gives its levers.
    layout.items.push_back (ledAt (614, centreY - ledSize / 2));
    Placed power;
    power.bypass = true;
    power.strip = "toggle_2way";
    power.w = toggleW;
    power.h = toggleH;
    power.x = 686;
    power.y = 31;
    power.place = "above";
    layout.items.push_back (power);
}

// Tries face widths from 270 up to 600 by running the real row placement on a throwaway layout,
// then places the controls once more into the result. A footswitch control has no special place
// here, so pedalLayout does not come here with one.
Layout gridPedalLayout (const Model& model)
{
    constexpr int widest = 600, footswitchTop = 280;
    Layout layout;
    layout.height = 360;
    GridStyle style;
    style.left = 10;
    style.firstTop = 20;
    style.gap = 8;
    style.knobSlot = 62;
    style.toggleSlot = 56;
    style.rotarySlot = 100;
    style.largeRotarySlot = 140;
    style.knobStrip = "knob_round_s";
    style.knobPlace = style.rotaryPlace = "above";
    style.scale = "ticks";
    style.pedal = true;
    // The narrowest face whose controls fill two rows and leave the title
    // its room: where the narrowest two rows would both hold tall stepped
    // knobs, a wider face takes more of them into the first row.
    const auto rowsEndAt = [&model, &style]
    {
        Layout trial;
        return gridRows (model, style, trial);
    };
    const auto fits = [&] { return fillRows (model, style).size() <= 2 && footswitchTop - rowsEndAt() >= 40; };
    // Starts with a room of 250, a face 270 wide. Steps of 2 keep the width even, so the halves
    // taken below are exact.
    style.room = 270 - 2 * style.left;
    while (! fits() && style.room < widest - 2 * style.left)
        style.room += 2;
    if (fillRows (model, style).size() > 2)
        fail ("model " + model.folder + " pedal: the pedal takes its controls in two rows at most, "
              + juce::String (widest) + " wide");
    layout.width = style.room + 2 * style.left;
    const int rowsEnd = gridRows (model, style, layout);
    if (footswitchTop - rowsEnd < 40)
        fail ("model " + model.folder + " pedal: its rows leave no room for the title");
    layout.items.push_back (ledAt (layout.width / 2 - footswitchSize / 2 - 24 - ledSize,
                                   footswitchTop + footswitchSize / 2 - ledSize / 2));
    layout.items.push_back (footswitchAt (layout.width, footswitchTop));
    checkLayout (layout, "model " + model.folder + " pedal");
    return layout;
}

// The rack when one row does not take the controls: rows of small knobs in
// front of the power section, which stays on the top row.
Layout gridRackLayout (const Model& model)
{
    Layout layout;
    layout.width = 750;
    GridStyle style;
    style.left = 216;
    style.room = 600 - 216;
    style.firstTop = 12;
    style.gap = 6;
    style.knobSlot = 64;
    style.toggleSlot = 56;
    style.rotarySlot = 110;
    style.largeRotarySlot = 130;
    style.knobStrip = "knob_round_s";
    style.knobPlace = style.rotaryPlace = "below";
    style.scale = "ticks";
    style.darkFace = model.rackFace->getStringAttribute ("metal") == "black";
    const int rowsEnd = gridRows (model, style, layout);
    constexpr int centreY = 32 + knobM / 2;
    addRackPowerSection (layout, centreY);
    // rowsEnd already contains the last gap of 6, so with 4 more the lowest reach stays 10 off the
    // bottom edge, over the 8 checkLayout asks for. The number of rows is not limited: the face
    // grows downward from 124.
    layout.height = std::max (124, rowsEnd + 4);
    checkLayout (layout, "model " + model.folder + " rack");
    return layout;
}

// The pedal: the first knobs (up to three) on top, the other controls in a
// row below; with a rotary switch that row sits high and the title goes
// under it, else the title goes between the rows. The status LED sits in the
// first gap in the middle of a row, beside a lone stepped switch under three
// knobs, else above the footswitch.
Layout pedalLayout (const Model& model)
{
    // Sorts the controls in one pass: the first three knobs go to top even when switches stand
    // between them, a footswitch goes to stepOn and the rest to the lower row.
    std::vector<const Control*> top, rest;
    const Control* stepOn = nullptr;
    bool large = false;
    for (const auto& c : model.controls)
    {
        if (c.rackOnly)
            continue;
        if (c.isSwitch && c.sw.footswitch)
        {
            stepOn = &c;
            continue;
        }
        (! c.isSwitch && top.size() < 3 ? top : rest).push_back (&c);
        large = large || largeRotary (c);
    }
    // With a footswitch there is no way over to the grid, since the grid would draw it as a lever.
    // So the same condition is an error with one and a change of layout without.
    if ((rest.size() > 3 || large) && stepOn != nullptr)
        fail ("model " + model.folder + " pedal: a footswitch beside the bypass takes at most three knobs on top and "
              "three controls below");
    if (rest.size() > 3 || large)
        return gridPedalLayout (model);
    Layout layout;
    layout.width = top.size() == 3 ? 270 : 210;
    layout.height = 360;
    const int w = layout.width;
    const int topCentre = 40 + knobM / 2;
    const int xs3[] = { 22 + knobM / 2, w / 2, w - 22 - knobM / 2 };
    const int xs2[] = { 20 + knobM / 2, w - 20 - knobM / 2 };
    for (size_t i = 0; i < top.size(); ++i)
    {
        const int cx = top.size() == 3 ? xs3[i] : top.size() == 2 ? xs2[i] : w / 2;
        auto p = placeControl (*top[i], cx, topCentre, "knob_round_m");
        p.place = "above";
        p.scale = "ticks";
        layout.items.push_back (p);
    }
    bool rotary = false;
    for (auto* c : rest)
        rotary = rotary || (c->isSwitch && c->sw.rotary());
    const int rowCentre = rotary ? 122 + knobM / 2 : 196 + knobS / 2;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        // Divides the width into equal slots and takes their middles: three controls on 270 stand
        // at 45, 135 and 225, two on 210 at 53 and 158 (52.5 and 157.5 rounded).
        const int cx = (int) std::lround (w * (2.0 * (double) i + 1.0) / (2.0 * (double) rest.size()));
        auto p = placeControl (*rest[i], cx, rowCentre, "knob_round_s");
        p.place = rotary ? "below" : "above";
        p.scale = "ticks";
        layout.items.push_back (p);
    }
    // The branches below set the height, and their order decides: the gap between two knobs on top
    // is taken before the gap between two controls in the lower row.
    Placed led = ledAt (w / 2 - ledSize / 2, 0);
    if (top.size() == 2)
        led.y = topCentre - ledSize / 2;
    else if (top.size() == 3 && rest.size() == 1 && rotary)
    {
        // Under three knobs the LED's middle place would take the title's
        // band; it stands beside the stepped switch and its words.
        led.x = w / 2 + knobM / 2 + 40;
        led.y = rowCentre - ledSize / 2;
    }
    else if (rest.size() == 2)
        led.y = rowCentre - ledSize / 2;
    else
    {
        led.y = 228;
        if (stepOn != nullptr) // above the bypass, clear of the model's footswitch
            led.x = w / 2 - footswitchSize / 2 - 13 - ledSize / 2;
    }
    layout.items.push_back (led);
    if (stepOn == nullptr)
        layout.items.push_back (footswitchAt (w, 270));
    else
    {
        // The bypass on the left, the model's footswitch on the right.
        auto bypass = footswitchAt (w, 270);
        // Both footswitches keep 13 from the middle: the bypass ends at w / 2 - 13 and the model's
        // own begins at w / 2 + 13.
        bypass.x -= footswitchSize / 2 + 13;
        layout.items.push_back (bypass);
        Placed own;
        own.control = stepOn;
        own.strip = "footswitch";
        own.w = own.h = footswitchSize;
        own.x = w / 2 + 13;
        own.y = 270;
        own.place = "above";
        layout.items.push_back (own);
    }
    // A stepped switch beside two small knobs crowds the lower row: the
    // rows of small knobs take them.
    try
    {
        checkLayout (layout, "model " + model.folder + " pedal");
    }
    catch (const Problem&)
    {
        if (stepOn != nullptr)
            throw;
        return gridPedalLayout (model);
    }
    return layout;
}

// The rack: the controls left to right after the title, the LED and the
// power switch behind the divider at 650. Knobs get numbers where they fit,
// ticks where they have to stand closer.
Layout rackLayout (const Model& model)
{
    Layout layout;
    layout.width = 750;
    layout.height = 124;
    constexpr int start = 216, end = 600, centreY = 32 + knobM / 2;
    // knobSlot is a parameter here, while total() reads the variable by reference, so calling it
    // again after the change to 80 gives the new sum.
    auto slotOf = [] (const Control& c, int knobSlot) {
        return c.isSwitch ? (c.sw.rotary() ? 110 : 64 + middleWordExtra (c)) : knobSlot;
    };
    int knobSlot = 96;
    juce::String scale = "numbers";
    auto total = [&] {
        int sum = 0;
        for (const auto& c : model.controls)
            sum += slotOf (c, knobSlot);
        return sum;
    };
    // 600 - 216 leaves 384 pixels. Four knobs take 4 * 96 = 384 and keep their numbers; three
    // knobs and a stepped switch take 398 and come down to 350 with ticks; five knobs still need
    // 400 and go to the grid.
    if (total() > end - start)
    {
        knobSlot = 80;
        scale = "ticks";
    }
    bool large = false;
    for (const auto& c : model.controls)
        large = large || largeRotary (c);
    if (total() > end - start || large)
        return gridRackLayout (model);
    int x = start;
    for (const auto& c : model.controls)
    {
        const int slot = slotOf (c, knobSlot);
        auto p = placeControl (c, x + (slot - middleWordExtra (c)) / 2, centreY, "knob_round_m",
                               model.rackFace->getStringAttribute ("metal") == "black");
        p.place = c.isSwitch && ! c.sw.rotary() ? "above" : "below";
        p.scale = scale;
        // Centring would give 30; 31 is the top of the power toggle, so the levers line up with
        // it.
        if (c.isSwitch && ! c.sw.rotary() && ! c.sw.button)
            p.y = 31;
        layout.items.push_back (p);
        x += slot;
    }
    addRackPowerSection (layout, centreY);
    checkLayout (layout, "model " + model.folder + " rack");
    return layout;
}

// The files ---------------------------------------------------------------------------------

const juce::String xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

juce::String madeBy (const juce::String& descriptionName)
{
    return "Made by tools/qv-modulegen from data/modulegen/" + descriptionName
           + ": change the description there and make the modules again (see its head), not this file.";
}

// The attributes written as plain text are the same for every module; the rest comes from the
// description. Cabinet and microphone are left out when empty, and parseModels has ruled out a
// microphone without a cabinet.
juce::String metaXml (const Model& m)
{
    juce::String t = xmlHead;
    t << "<module " << attribute ("UUID", m.uuid) << "\n"
      << "        " << attribute ("name", m.name) << "\n"
      << "        " << attribute ("description", m.description) << "\n"
      << "        " << attribute ("categories", m.categories) << "\n"
      << "        " << attribute ("type", m.type) << "\n"
      << "        resample_preference=\"0\"\n"
      << "        bDisableWhenOutputVexil=\"0\"\n"
      << "        bAllowUserCustomizationOfGUI=\"0\"\n"
      << "        bVisibleInsideQ4=\"1\"\n"
      << "        bEnableSchematicView=\"1\"\n"
      << "        bEnableStereoProcessing=\"1\"";
    if (m.cabinet.isNotEmpty())
        t << "\n        " << attribute ("rir2cab", m.cabinet);
    if (m.microphone.isNotEmpty())
        t << "\n        " << attribute ("rir2mike", m.microphone);
    t << "/>\n";
    return t;
}

// Returns nothing for an empty list, so networkXml can call it for an output circuit without maps.
juce::String parameterLines (const juce::String& tag, const std::vector<std::pair<juce::String, juce::String>>& pairs)
{
    if (pairs.empty())
        return {};
    // On one line while it is short, else one attribute a line.
    juce::String line = "    <" + tag;
    for (const auto& [name, value] : pairs)
        line << " " << attribute (name, value);
    if (line.length() <= 100)
        return line + "/>\n";
    juce::String t = "    <" + tag;
    // Four blanks, the opening bracket, the tag and one blank make 6 plus the tag's length, which
    // sets the later attributes under the first.
    const juce::String indent = "\n" + juce::String::repeatedString (" ", 6 + tag.length());
    for (size_t i = 0; i < pairs.size(); ++i)
        t << (i == 0 ? " " : indent) << attribute (pairs[i].first, pairs[i].second);
    return t + "/>\n";
}

// Describes three circuits in a row, module input, model and module output, joined by the nodes
// guitar and output. A control adds its model parameter to two lists: one names the module
// parameter behind it, the other the formula applied to it. Fixed parameters are mentioned in the
// comment alone and get their value from the preset.
juce::String networkXml (const Model& m, const juce::String& descriptionName)
{
    juce::StringArray prose { madeBy (descriptionName),
                              "Knobs 0..10, switches by position. The guitar runs through " + m.circuit
                                  + " alone, whose own settings the knobs and switches turn:" };
    juce::String controls;
    for (const auto& c : m.controls)
    {
        controls << (c.isSwitch ? switchProse (c.sw) : knobProse (c.knob)) << " ";
        if (c.isSwitch && c.sw.shows.isNotEmpty())
            controls << "Under the button the panels show what the model answers for " << c.sw.shows << " (read through "
                     << c.sw.showMap() << "). ";
        if (c.isSwitch && c.sw.texts.size() > 0)
            controls << "The pedal shows under its footswitch what the model answers for "
                     << c.sw.texts.joinIntoString (" and ") << " (read through "
                     << c.sw.textMap (0) << " and " << c.sw.textMap (c.sw.texts.size() - 1) << "). ";
    }
    for (const auto& f : m.fixed)
        controls << f.param << " stays at " << f.value << ". ";
    prose.add (controls.trim());
    std::vector<std::pair<juce::String, juce::String>> map, transformation, outputMap, outputTransformation;
    for (const auto& c : m.controls)
    {
        const auto param = c.isSwitch ? c.sw.param : c.knob.param;
        const auto formula = c.isSwitch ? switchFormula (c.sw) : knobFormula (c.knob);
        auto& toMap = c.isSwitch || ! c.knob.onOutput ? map : outputMap;
        auto& toTransform = c.isSwitch || ! c.knob.onOutput ? transformation : outputTransformation;
        toMap.push_back ({ param, c.map() });
        toTransform.push_back ({ param, formula });
        for (const auto& a : c.also())
        {
            toMap.push_back ({ a, c.map() });
            toTransform.push_back ({ a, formula });
        }
        // Texts and shown values are read from the model, so they get a map entry and no formula.
        if (c.isSwitch)
            for (int i = 0; i < c.sw.texts.size(); ++i)
                map.push_back ({ c.sw.texts[i], c.sw.textMap (i) });
        if (c.isSwitch && c.sw.shows.isNotEmpty())
            map.push_back ({ c.sw.shows, c.sw.showMap() });
        // The same knob now drives two circuits: the model through knobFormula and the output trim
        // through the makeup.
        if (! c.isSwitch && c.knob.crossfadeMakeup)
        {
            outputMap.push_back ({ "fCircuitGainAdjustDB", c.map() });
            outputTransformation.push_back ({ "fCircuitGainAdjustDB", crossfadeMakeupFormula() });
        }
        // The formula is a bare number without x, so the trim stays the same wherever the knob
        // stands.
        if (! c.isSwitch && c.knob.trim)
        {
            outputMap.push_back ({ "fCircuitGainAdjustDB", c.map() });
            outputTransformation.push_back ({ "fCircuitGainAdjustDB", number (*c.knob.trim) });
        }
    }
    juce::String t = xmlHead + comment (prose);
    t << "<circuitnetwork>\n"
      << "  <circuit stockname=\"moduleinput\" SUID=\"1\" x=\"40\" y=\"120\">\n"
      << "    <nodemap MODULEINPUT=\"guitar\"/>\n"
      << "  </circuit>\n"
      << "  <circuit " << attribute ("stockname", m.circuit) << " SUID=\"2\" x=\"200\" y=\"120\">\n"
      << "    <nodemap In=\"guitar\" Out=\"output\"/>\n"
      << parameterLines ("parametermap", map) << parameterLines ("parametertransformation", transformation)
      << "  </circuit>\n"
      << "  <circuit stockname=\"moduleoutput\" SUID=\"3\" x=\"360\" y=\"120\">\n"
      << "    <nodemap MODULEOUTPUT=\"output\"/>\n"
      << parameterLines ("parametermap", outputMap) << parameterLines ("parametertransformation", outputTransformation)
      << "  </circuit>\n"
      << "</circuitnetwork>\n";
    return t;
}

// Shared by the automation and the MIDI entries of a preset, so both give a control the same
// range: 0 to the last position for a switch, 0 to 10 for a knob, whatever the model's own values
// are.
juce::String rangeAttributes (const Control& c)
{
    if (c.isSwitch)
        return "iTargetType=\"1\" iMin=\"0\" iMax=\"" + juce::String (c.sw.positions.size() - 1) + "\"";
    return "iTargetType=\"0\"\n         fMin=\"0.0\" fMax=\"10.0\" fTipMax=\"10.0\" fTipMin=\"0.0\" fLog=\"-1.0\"";
}

// Writes the state the module starts with. Controls are stored as positions, not model values: a
// knob on an exp curve from 20 to 20000 with default 5 is saved as "5.0" under the model's
// parameter name, and the network's formula makes about 632 of it.
juce::String presetXml (const Model& m, const juce::String& descriptionName)
{
    juce::StringArray parts;
    for (const auto& c : m.controls)
    {
        juce::String part = titleCase (c.label());
        juce::StringArray where;
        if (c.isSwitch)
            where.add ("positions 0.." + juce::String (c.sw.positions.size() - 1));
        if (c.automation >= 0)
            where.add ("\"" + getAutomationTypeName (c.automation) + "\" " + juce::String (c.automation));
        if (c.cc >= 0)
            where.add ("CC " + juce::String (c.cc));
        if (! where.isEmpty())
            part << " (" << where.joinIntoString (", ") << ")";
        parts.add (part);
    }
    juce::StringArray prose {
        madeBy (descriptionName),
        "The source of default_preset.vt (qv-vt make gives the same bytes). Knobs 0..10 and switch positions are "
        "stored as the controls send them; the network turns them into the model's settings: "
            + parts.joinIntoString (", ") + "; \"" + getAutomationTypeName (m.enable) + "\" (" + juce::String (m.enable)
            + ") switches the module."
    };

    // suid 2 here and 3 below have to match the SUIDs networkXml gives the model and the output
    // circuit.
    juce::String circuit = "  <circuit " + attribute ("circuitname", m.circuit) + " suid=\"2\"";
    juce::String output;
    for (const auto& c : m.controls)
    {
        if (c.isSwitch && c.sw.momentary)
            continue; // a press, not a setting
        const auto param = c.isSwitch ? c.sw.param : c.knob.param;
        const auto value = c.isSwitch ? juce::String (c.sw.initial) : real (c.knob.initial);
        if (! c.isSwitch && c.knob.onOutput)
            output << " " << attribute (param, value);
        else
            circuit << " " << attribute (param, value);
        for (const auto& a : c.also())
            circuit << " " << attribute (a, value);
        // The makeup and trim formulas are mapped to the same knob, so the output parameter also
        // stores the knob's position and not decibels.
        if (! c.isSwitch && (c.knob.crossfadeMakeup || c.knob.trim))
            output << " " << attribute ("fCircuitGainAdjustDB", value);
    }
    // Fixed parameters have no formula in the network, so their value is written as the model
    // takes it.
    for (const auto& f : m.fixed)
        circuit << " " << attribute (f.param, f.value);

    juce::String t = xmlHead + comment (prose);
    t << "<module " << attribute ("UUID", m.uuid) << " bEnabled=\"1\" ChannelsInUse=\"" << (m.stereo ? 2 : 1) << "\">\n" << circuit << "/>\n";
    if (output.isNotEmpty())
        t << "  <circuit circuitname=\"moduleoutput\" suid=\"3\"" << output << "/>\n";
    t << "  <automationmap>\n";
    for (const auto& c : m.controls)
        if (c.automation >= 0)
            t << "    <one automation_type=\"" << c.automation << "\" " << attribute ("param_map", c.map()) << " "
              << rangeAttributes (c) << "/>\n";
    t << "    <one automation_type=\"" << m.enable << "\" param_map=\"MODULE_ENABLE\" iTargetType=\"0\"\n"
      << "         fMin=\"0.0\" fMax=\"1.0\" fTipMax=\"1.0\" fTipMin=\"0.0\" fLog=\"0.0\"/>\n"
      << "  </automationmap>\n"
      << "  <midimap>\n";
    for (const auto& c : m.controls)
        if (c.cc >= 0)
            t << "    <one bIsCC=\"1\" bIsNote=\"0\" bIsPitchWheel=\"0\" iWhichNoteOrCC=\"" << c.cc << "\" "
              << attribute ("param_map", c.map()) << " " << rangeAttributes (c) << "/>\n";
    t << "  </midimap>\n"
      << "</module>\n";
    return t;
}

// Prints a layout as a control panel. The items are told apart in a fixed order: LED and bypass
// come first, as they have no control and p.control is read right after them. The pedal's bypass
// also shares its strip name with a model's footswitch and would be taken for one if tested later.
juce::String panelXml (const Model& m, const Layout& layout, const juce::String& view, const juce::String& descriptionName)
{
    juce::StringArray names;
    for (const auto& c : m.controls)
        if (view != "pedal" || ! c.rackOnly)
            names.add (c.label().toLowerCase());
    // For the names a, b, c this gives "a, b and c". The last argument of joinIntoString is a
    // count, so the final name is left out there and added after "and".
    const auto list = names.size() > 1 ? names.joinIntoString (", ", 0, names.size() - 1) + " and " + names[names.size() - 1]
                                       : names[0];
    juce::StringArray prose {
        madeBy (descriptionName),
        "The " + m.name + (view == "pedal" ? " as a pedal: " : " in the rack: ") + list
            + (view == "pedal" ? ", the status LED; the footswitch bypasses." : ", the status LED and the power switch.")
            + " Knobs 0..10 and switches by position as the module takes them. The face is drawn by tools/qv-artgen "
              "from this layout."
    };
    juce::String t = xmlHead + comment (prose);
    t << "<jControlPanel cx=\"" << layout.width << "\" cy=\"" << layout.height << "\" "
      << attribute ("background", m.folder + "_" + view + ".png") << ">\n";
    for (const auto& p : layout.items)
    {
        const juce::String pos = "x=\"" + juce::String (p.x) + "\" y=\"" + juce::String (p.y) + "\"";
        if (p.led)
        {
            t << "  <jControlLED " << pos << " bg=\"led_red.png\" MapName=\"MODULE_ENABLE\" iCondition1=\"1\"/>\n";
            continue;
        }
        if (p.bypass)
        {
            if (view == "pedal")
                t << "  <jControlButton " << pos << " filmstrip_p=\"footswitch\" MapName=\"MODULE_ENABLE\" iMin=\"0\" iMax=\"1\"\n"
                  << "                  bToggle=\"1\" tipformat=\"Bypassed&#10;On\"/>\n";
            else
                t << "  <jControlFilmstrip " << pos << " filmstrip_p=\"toggle_2way\" MapName=\"MODULE_ENABLE\" iMin=\"0\" iMax=\"1\"\n"
                  << "                     bClickToActivate=\"1\" tipformat=\"Bypassed&#10;On\"/>\n";
            continue;
        }
        const auto& c = *p.control;
        if (p.strip == "footswitch")
        {
            t << "  <jControlButton " << pos << " filmstrip_p=\"footswitch\" " << attribute ("MapName", c.map())
              << " iMin=\"0\" iMax=\"1\" iInitialValue=\"" << c.sw.initial << "\"\n                  bToggle=\"1\" "
              << attribute ("tipformat", c.sw.tips.joinIntoString ("\n")) << "/>\n";
            // The model's own words for the positions, first under the
            // left half, second under the right.
            for (int i = 0; i < c.sw.texts.size(); ++i)
                t << "  <jControlTextLabel x=\"" << (p.x + (i == 0 ? 2 : p.w / 2 + 6)) << "\" y=\"" << (p.y + p.h + 2)
                  << "\" cx=\"" << (p.w / 2 - 6) << "\" cy=\"12\" " << attribute ("MapName", c.sw.textMap (i))
                  << " iTimer=\"250\"\n                     " << attribute ("colLabel", m.pedalFace->getStringAttribute ("ink"))
                  << " fLabelSize=\"9\" bUseInfo1=\"1\"/>\n";
            continue;
        }
        // Momentary buttons are handled before the general push button, as both have the same
        // strip. They start at 0 whatever initial says; presetXml stores no value for them either.
        if (p.strip == "pushbutton" && c.sw.momentary)
        {
            // Down while it is held; what the model answers after it under it.
            const auto& face = view == "pedal" ? *m.pedalFace : *m.rackFace;
            t << "  <jControlButton " << pos << " filmstrip_p=\"pushbutton\" " << attribute ("MapName", c.map())
              << " iMin=\"0\" iMax=\"1\" iInitialValue=\"0\"\n                  bToggle=\"0\" iMomentaryButtonValue=\"1\" "
              << attribute ("tipformat", c.sw.tips.joinIntoString ("\n")) << "/>\n";
            // A label writes from its left edge: starting just left of the
            // button's middle, a word of one or two letters (a key's name)
            // sits under the button.
            if (c.sw.shows.isNotEmpty())
                t << "  <jControlTextLabel x=\"" << (p.x + p.w / 2 - 6) << "\" y=\"" << (p.y + p.h + 3) << "\" cx=\"" << (p.w / 2 + 14)
                  << "\" cy=\"12\" " << attribute ("MapName", c.sw.showMap()) << " iTimer=\"250\"\n                     "
                  << attribute ("colLabel", face.getStringAttribute ("ink")) << " fLabelSize=\"9\" bUseInfo1=\"1\"/>\n";
            continue;
        }
        if (p.strip == "pushbutton")
        {
            // It polls: the model may release it when another is pressed.
            t << "  <jControlButton " << pos << " filmstrip_p=\"pushbutton\" " << attribute ("MapName", c.map())
              << " iMin=\"0\" iMax=\"1\" iInitialValue=\"" << c.sw.initial << "\"\n                  bToggle=\"1\" iTimer=\"100\" "
              << attribute ("tipformat", c.sw.tips.joinIntoString ("\n")) << "/>\n";
            continue;
        }
        t << "  <jControlFilmstrip " << pos << " " << attribute ("filmstrip_p", p.strip) << " "
          << attribute ("MapName", c.map()) << "\n                     ";
        if (c.isSwitch)
        {
            t << "iMin=\"0\" iMax=\"" << (c.sw.positions.size() - 1) << "\" iInitialValue=\"" << c.sw.initial << "\""
              << (c.sw.rotary() ? "" : " bClickToActivate=\"1\"") << " "
              << attribute ("tipformat", c.sw.tips.joinIntoString ("\n")) << "/>\n";
        }
        else
        {
            t << "fMin=\"0.0\" fMax=\"10.0\" fInitialValue=\"" << real (c.knob.initial)
              << "\" fTipMin=\"0.0\" fTipMax=\"10.0\" " << attribute ("tipformat", c.knob.tip) << "/>\n";
        }
    }
    return t + "</jControlPanel>\n";
}

// Prints the same layout for the drawing tool: the style of the face and the words round the
// controls. Positions are not repeated; the map name ties a legend to its control in the panel
// file.
juce::String faceLines (const Model& m, const Layout& layout, const juce::String& view)
{
    const auto& face = view == "pedal" ? *m.pedalFace : *m.rackFace;
    juce::String t = "  <panel " + attribute ("module", m.folder) + " " + attribute ("view", view) + " "
                     + attribute ("face", view == "pedal" ? "pedal" : "rack");
    const juce::StringArray style = view == "pedal"
                                        ? juce::StringArray { "colour", "ink", "finish", "title", "subtitle", "titlestyle" }
                                        : juce::StringArray { "metal", "accent", "ink", "title", "subtitle" };
    // The title stands at index 3 in both lists, so the line break falls before it on both faces.
    // A missing attribute is an error, except for the subtitle, which is printed empty.
    for (int n = 0; n < style.size(); ++n)
    {
        const auto value = face.getStringAttribute (style[n]);
        if (value.isEmpty() && style[n] != "subtitle")
            fail ("model " + m.folder + ": its <" + view + "> face needs " + style[n]);
        t << (n == 3 ? "\n         " : " ") << attribute (style[n], value);
    }
    t << (view == "pedal" ? " brand=\"QUORVANE\"" : " dividers=\"650\"") << ">\n";
    for (const auto& p : layout.items)
    {
        // The LED has no legend, and neither has the pedal's bypass; on the rack the power toggle
        // gets one.
        if (p.led || (p.bypass && view == "pedal"))
            continue;
        if (p.bypass)
        {
            t << "    <legend map=\"MODULE_ENABLE\" tag=\"jControlFilmstrip\" text=\"POWER\" place=\"above\" positions=\"OFF|ON\"/>\n";
            continue;
        }
        const auto& c = *p.control;
        if (p.strip == "footswitch" || p.strip == "pushbutton")
        {
            t << "    <legend " << attribute ("map", c.map()) << " tag=\"jControlButton\" " << attribute ("text", c.label())
              << " place=\"above\"/>\n";
            continue;
        }
        t << "    <legend " << attribute ("map", c.map()) << " " << attribute ("text", c.label()) << " "
          << attribute ("place", p.place) << " ";
        if (c.isSwitch)
            t << attribute ("positions", (c.sw.words.isEmpty() ? c.sw.positions : c.sw.words).joinIntoString ("|")) << "/>\n";
        else
            t << attribute ("scale", p.scale) << "/>\n";
    }
    return t + "  </panel>\n";
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Parses the preset text made above, so default_preset.vt and the XML beside it come from one
// source. ValueTree::fromXml leaves the properties as strings, hence restoreNumericProperties
// before the tree is written.
juce::MemoryBlock valueTreeBytes (const juce::String& xmlText, const juce::String& where)
{
    const auto xml = juce::parseXML (xmlText);
    if (xml == nullptr)
        fail (where + ": the default preset does not parse");
    auto tree = juce::ValueTree::fromXml (*xml);
    restoreNumericProperties (tree);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Options come in pairs. The bound is tested before args[i + 1] is looked at, and the ++i in the
// assignment steps over the value. A repeated option replaces the earlier one.
bool parseOptions (const juce::StringArray& args, juce::File& models, juce::File& modules, juce::File& faces,
                   juce::String& problem)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if ((arg != "--models" && arg != "--modules" && arg != "--faces") || i + 1 >= args.size()
            || args[i + 1].trim().isEmpty())
        {
            problem = "unknown argument or missing value: " + arg;
            return false;
        }
        (arg == "--models" ? models : arg == "--modules" ? modules : faces) = cwd.getChildFile (args[++i]);
    }
    if (models == juce::File() || modules == juce::File() || faces == juce::File())
    {
        problem = "--models, --modules and --faces are required";
        return false;
    }
    return true;
}
} // namespace

// Returns the exit code and reports through the two streams it is given: usage on request and the
// list of files go to out, problems to err.
int runModuleGen (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        out << usage;
        return 0;
    }
    juce::File modelsFile, modulesFolder, facesFile;
    juce::String problem;
    if (! parseOptions (args, modelsFile, modulesFolder, facesFile, problem))
    {
        err << "qv-modulegen: " << problem << "\n" << usage;
        return 2;
    }

    // Everything is made in memory first: a problem anywhere writes nothing.
    std::map<juce::String, juce::MemoryBlock> files; // by full path
    try
    {
        const auto models = parseModels (modelsFile);
        const auto descriptionName = modelsFile.getFileName();
        juce::String faces = xmlHead
                             + comment ({ madeBy (descriptionName),
                                          "The faces of the effect-model modules' panels, read by tools/qv-artgen "
                                          "beside panels.xml (whose head describes the attributes)." })
                             + "<panels>\n";
        for (const auto& m : models)
        {
            const auto folder = modulesFolder.getChildFile (m.folder);
            const auto pedal = pedalLayout (m);
            const auto rack = rackLayout (m);
            const auto preset = presetXml (m, descriptionName);
            auto put = [&] (const juce::String& name, juce::MemoryBlock bytes) {
                files[folder.getChildFile (name).getFullPathName()] = std::move (bytes);
            };
            put ("meta.xml", bytesOf (metaXml (m)));
            put ("circuitnetwork.xml", bytesOf (networkXml (m, descriptionName)));
            put ("[nopack]default_preset.xml", bytesOf (preset));
            put ("default_preset.vt", valueTreeBytes (preset, "model " + m.folder));
            put ("gui_pedal.xml", bytesOf (panelXml (m, pedal, "pedal", descriptionName)));
            put ("gui_rack.xml", bytesOf (panelXml (m, rack, "rack", descriptionName)));
            faces << faceLines (m, pedal, "pedal") << faceLines (m, rack, "rack");
        }
        faces << "</panels>\n";
        files[facesFile.getFullPathName()] = bytesOf (faces);
    }
    catch (const Problem& p)
    {
        err << "qv-modulegen: " << p.what() << std::endl;
        return 1;
    }

    int written = 0;
    // The map is sorted by path, so files are written and listed in the same order on each run.
    for (const auto& [path, bytes] : files)
    {
        const juce::File file (path);
        juce::MemoryBlock old;
        // A file whose bytes already match is left alone, which keeps its modification time. A
        // second run with the same description and untouched files reports 0 written.
        if (file.existsAsFile() && file.loadFileAsData (old) && old == bytes)
            continue;
        if (! file.getParentDirectory().createDirectory().wasOk() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            err << "qv-modulegen: cannot write " << path << std::endl;
            return 1;
        }
        out << "wrote " << path << std::endl;
        ++written;
    }
    out << files.size() << " files, " << written << " written" << std::endl;
    return 0;
}
} // namespace qv
