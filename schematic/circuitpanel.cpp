/*
 * Turns a circuit's text drawing into a panel that shows the parts with their current values and
 * opens an editor for the part that is clicked. The constructor runs the steps in a fixed order:
 * readDrawing builds the element list, layOut moves it into panel coordinates, computes the hit
 * boxes and sets the size, and loadPanelPicture fits the background to that size. From then on
 * paint, the mouse handlers and findPinAnchor work from the same list, while say and
 * refreshTextReports renew its texts from the circuit. The circuit may go away before the panel
 * does, so its pointer is fetched again and tested for null wherever it is used. Drawables and
 * pictures are loaded once and kept, the drawables in a cache that the caller may share between
 * panels.
 */
#include "schematic/circuitpanel.h"

#include "presets/boundedsvg.h"
#include "engine/modulepresets.h"
#include "presets/imageeffects.h"
#include "presets/imageresample.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "schematic/editordispatch.h"
#include "schematic/editors/exposedvalueeditor.h"
#include "schematic/schematicworkarea.h"
#include "schematic/valuetexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Kind = SchematicElement::Kind;

// LTspice tokens: every space, tab, CR or LF ends one, so two separators in a
// row give an empty token.
juce::StringArray tokenise (const juce::String& line)
{
    // An empty line gives no tokens, but a line of one blank gives two empty ones. Keeping the
    // empty tokens lets readDrawing join the words of a text again with their runs of blanks
    // intact.
    juce::StringArray tokens;
    if (line.isEmpty())
        return tokens;
    juce::String current;
    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            tokens.add (current);
            current.clear();
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }
    tokens.add (current);
    return tokens;
}

// Gives an empty string for a missing token, so a line that is cut short reads as zeros and empty
// names rather than running past the array.
juce::String token (const juce::StringArray& tokens, int index)
{
    return juce::isPositiveAndBelow (index, tokens.size()) ? tokens[index] : juce::String();
}

// The leading optional sign and digits of a token as a whole number, clamped
// to the drawing range (a token without digits reads 0).
float number (const juce::StringArray& tokens, int index)
{
    // Reading stops at the first character that is not a digit, so "12.7" gives 12 and "-x" gives
    // 0.
    const auto text = token (tokens, index);
    auto p = text.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        // Tested after each digit, which keeps the 64-bit value from overflowing however long the
        // token is. The sign is applied after the clamp, so the range is the same on both sides of
        // zero.
        if (value > circuitpanel::maxCoordinate)
        {
            value = circuitpanel::maxCoordinate;
            // The rest of the digits cannot bring it back into range.
            while (*p >= '0' && *p <= '9')
                ++p;
            break;
        }
    }
    return static_cast<float> (negative ? -value : value);
}

// The names stand in the order of the enumeration from r0 to m270, since the index is added to r0.
// Any other text gives unknown, for which layOut makes no hit box.
int orientationOf (const juce::String& text)
{
    static const char* const names[] = { "R0", "R90", "R180", "R270", "M0", "M90", "M180", "M270" };
    for (int i = 0; i < 8; ++i)
        if (text == names[i])
            return SchematicElement::r0 + i;
    return SchematicElement::unknown;
}

// One row links a symbol name in the drawing to its kind and tells where its picture comes from.
struct SymbolRow
{
    const char* symbol;
    int kind;
    bool fixedR0;         // the orientation is always R0 (token 4 is not read)
    const char* picture;  // null for the symbols drawn from an .svg
    bool circuitArchive;  // the picture comes from the circuit's own archive
};

// Several names may share a kind, as both opamp names do. Lookup by kind returns the first such
// row, so rows sharing a kind should agree on their picture.
const SymbolRow symbolRows[] = {
    { "res", Kind::res, false, nullptr, false },
    { "ind", Kind::inductor, false, "inductance.png", false },
    { "r_adjustable", Kind::rAdjustable, false, nullptr, false },
    { "r_pot", Kind::rPot, false, nullptr, false },
    { "cap", Kind::cap, false, nullptr, false },
    { "diode", Kind::diode, false, nullptr, false },
    { "tweak_sourcecode", Kind::tweakSourceCode, true, "tweak_sourcecode.png", false },
    { "triode", Kind::triode, false, nullptr, false },
    { "tetrode", Kind::tetrode, false, nullptr, false },
    { "npn", Kind::npn, false, "npn.png", false },
    { "pnp", Kind::pnp, false, "pnp.png", false },
    { "njf", Kind::njf, false, "njf.png", false },
    { "ideal_opamp", Kind::opamp, false, nullptr, false },
    { "opamp", Kind::opamp, false, nullptr, false },
    { "diodebridge", Kind::diodeBridge, false, "diodebridge.png", false },
    { "fixed_voltage", Kind::fixedVoltage, false, "fixed_voltage.png", false },
    { "sine", Kind::sine, false, "sine.png", false },
    { "rectifier", Kind::rectifier, false, "rectifier.png", false },
    { "transformer", Kind::transformer, false, "transformer.png", false },
    { "exposed_memoryblock", Kind::exposedMemoryBlock, true, "exposed_value.png", true },
    { "exposed_integer", Kind::exposedInteger, true, "exposed_value.png", true },
    { "exposed_float", Kind::exposedFloat, true, "exposed_value.png", true },
    { "exposed_string", Kind::exposedString, true, "exposed_value.png", true },
    { "exposed_textreport", Kind::exposedTextReport, true, "exposed_textreport.png", true },
    { "tweak_parameter_transform", Kind::tweakParameterTransform, true, "tweak_parameter_transform.png", false },
    { "tweak_genfilter_2nd", Kind::tweakGenfilter2nd, true, "tweak_filter_2nd_icon.png", false },
    { "tweak_genfilter_1st", Kind::tweakGenfilter1st, true, "tweak_filter_1st_icon.png", false },
};

// Names must match exactly, including case. For an unknown symbol readDrawing sets no kind, and
// commit stores nothing without one.
const SymbolRow* findSymbol (const juce::String& name)
{
    for (const auto& row : symbolRows)
        if (name == row.symbol)
            return &row;
    return nullptr;
}

const SymbolRow* symbolOfKind (int kind)
{
    for (const auto& row : symbolRows)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// The drawables whose bounds size the kinds drawn from an .svg.
const char* drawableOfKind (int kind)
{
    // The names double as .svg file names and cache keys. Paint builds its symbol name straight
    // from this result for resistors, capacitors and opamps, so those kinds must keep a case here.
    switch (kind)
    {
        case Kind::opamp: return "opamp";
        case Kind::res: return "res";
        case Kind::rAdjustable: return "r_adjustable";
        case Kind::rPot: return "r_pot";
        case Kind::cap: return "cap";
        case Kind::diode: return "diode";
        case Kind::triode: return "triode";
        case Kind::tetrode: return "tetrode";
        default: return nullptr;
    }
}

// The second picture sets: the hidden inductor and diode.
constexpr int inductorHiddenSet = 1000 + Kind::inductor;
// These keys live in the same collection as the plain kinds. The offset keeps them apart as long
// as the kind values stay below 1000.
constexpr int diodeHiddenSet = 1000 + Kind::diode;

// A range test, so it depends on the order of the enumeration: a kind inserted between these two
// ends counts as an exposed value too.
bool isExposedValueKind (int kind)
{
    return kind >= Kind::exposedInteger && kind <= Kind::exposedTextReport;
}

struct HelpRow
{
    int kind;
    const char* name; // null: any name; ending in '*': a prefix
    const char* text;
};

// The first matching row wins, so a general row must come after the specific ones of its kind. The
// texts begin with '^' because updateHover appends them directly to the name, whereas it puts that
// sign before an infoText itself.
const HelpRow helpRows[] = {
    { Kind::exposedInteger, "iAllowRadixChange", "^In case the circuit is resampled, also change the FFT radix to match.\n0=No\n1=Yes" },
    { Kind::exposedInteger, "iConvolutionChunkSize", "^The real time FIR head will be this many samples (or shorter) and the FFT tail will use this nominal length. Please be aware that the length can be adjusted internally if needed (see iAllowRadixChange).\nSuggested values are: 32, 64, 128, 256, 512, 1024, 2048, 4096" },
    { Kind::exposedInteger, "iUsesHead", "^A convolution \"head\" imply real time usage which is great for cab modeling or filtering but it incur a CPU penalty which depends on the FFT size. By not using a Head there will be a delay that depends on the FFT size but less CPU. Great for reverbs.\n0=No head\n1=Real Time head" },
    { Kind::exposedFloat, "fFeedbackGain", "^Nominally the feedback between the transformer and back into the poweramp is exactly 1.0, but depending on the turn ratio etc... this can be lower, usually 0.5 or 0.25. If the presence knob misbehaves, try reducing the value." },
    { Kind::exposedFloat, "filter_*", "^The frequency for a filter." },
    { Kind::exposedFloat, "fTransformerSaturation", "^Nominally the core saturation is about 1.0, but try raising the value to emulate a more easily saturated core." },
    { Kind::exposedFloat, "fTransformerLeakage", "^Nominal value is 1.0. Raising the value will lead to loss of low end." },
    { Kind::exposedFloat, "fSpeakerInteraction", "^Nominal value is 1.0. This will define the amount of interaction between speakers and power amp." },
    { Kind::exposedInteger, "iImpedanceAlgorithm", "^Ranging from 0 to 3, this will select the algorithm describing the interaction between speakers and power amp. Algorithm 2 is mathematically correct, but for example, 0 & 3 is best suited for mix." },
    { Kind::exposedTextReport, "textStats", nullptr }, // "General info: ^" + value text, replacing the text
    { Kind::exposedFloat, "BIAS_VOLT", "^Normally a negative value describing the bias voltage. Best value depends on many factors." },
    { Kind::tweakGenfilter1st, nullptr, "^A first order filter with adjustable type, frequency and gain." },
    { Kind::tweakParameterTransform, nullptr, "^An internal parameter transform." },
    { Kind::tweakGenfilter2nd, nullptr, "^A second order filter with adjustable type, frequency, Q and gain." },
};

const HelpRow* findHelp (const SchematicElement& element)
{
    for (const auto& row : helpRows)
    {
        if (row.kind != element.kind)
            continue;
        if (row.name == nullptr)
            return &row;
        // With the star removed the rest is compared as a prefix: "filter_*" matches "Filter_low".
        // Without a star the whole name has to match. Case is ignored in both.
        const juce::String name (row.name);
        if (name.endsWithChar ('*') ? element.name.startsWithIgnoreCase (name.dropLastCharacters (1))
                                    : element.name.equalsIgnoreCase (name))
            return &row;
    }
    return nullptr;
}

const char* const hiddenText =
    "Component not editable.^On the request of either the module developer, program developer or the owner of the "
    "Intellectual Property (IP) the type & value of this component may be hidden and is not editable.";

// A missing value arrives as a void var, whose text is empty, so it takes the fallback as well.
juce::String modelTextOr (const juce::var& stored, const char* fallback)
{
    const auto text = stored.toString();
    return text.isEmpty() ? juce::String (fallback) : text;
}
} // namespace

//==============================================================================
circuitpanel::circuitpanel (const juce::String& name, II_circuit* target, juce::Component* hostComponent,
                            SchematicWorkarea* area, genericlistener* opener, int sectionNumber, int* counters,
                            bool live, qv::SymbolDrawableCache* cache)
    : circuit (target),
      host (hostComponent),
      workArea (area),
      openListener (opener),
      section (sectionNumber),
      designatorCounters (counters),
      liveView (live),
      symbolCache (cache != nullptr ? cache : &ownSymbolCache),
      circuitName (name)
{
    isSection = circuitName.startsWith ("section_");
    isDigital = target != nullptr && target->isStandardDigital();
    obfuscated = target != nullptr && target->bObfuscatedUI;

    // Without an absolute shared folder path no archive is opened. The drawing is then empty, and
    // layOut gives the panel its smallest size, 6 by 6.
    if (juce::File::isAbsolutePath (sharedFolderPath))
        circuitsFolder = openModuleArchive (sharedFolderPath + "/gui/circuits", nullptr);
    if (circuitsFolder != nullptr)
        readDrawing (juce::StringArray::fromLines (circuitsFolder->readEntryAsString (circuitName + ".asc")));

    // Must follow readDrawing, whose elements it measures, and precede the next lines, which test
    // the two icons it loads.
    layOut();
    isModuleIo = moduleInputIcon.isValid() || moduleOutputIcon.isValid();
    // A module input or output panel is never painted as a digital one, even when its circuit is
    // digital.
    if (isModuleIo)
        isDigital = false;
    // Last, because the picture is scaled to the width and height that layOut has just set.
    loadPanelPicture();
}

circuitpanel::~circuitpanel() = default;

// With the circuit gone this returns a void var, which valueTextFor and the model texts turn into
// an empty or fallback text.
juce::var circuitpanel::readStored (const juce::String& name) const
{
    auto* target = circuit.get();
    return target != nullptr ? target->getStoredValue (name) : juce::var();
}

// The circuit's flag, read once in the constructor, has an effect in a live view only. Elsewhere
// the parts stay visible and can be hovered over.
bool circuitpanel::isObfuscatedView() const
{
    return obfuscated && liveView;
}

//==============================================================================
// Reading the drawing

void circuitpanel::readDrawing (const juce::StringArray& lines)
{
    // An element is spread over several lines, so the one in progress is held here. A line that
    // starts a new element commits the one before it, and the commit after the loop stores the
    // last.
    SchematicElement current;
    for (const auto& line : lines)
    {
        const auto t = tokenise (line);
        if (t.isEmpty())
            continue;
        const auto& keyword = t[0];

        if (keyword == "RECTANGLE" || keyword == "WIRE" || keyword == "LINE")
        {
            commit (current);
            // RECTANGLE and LINE carry a style word before their coordinates, WIRE does not. "WIRE
            // 16 32 48 32" is read from token 1 and "LINE Normal 16 32 48 32" from token 2, both
            // giving (16, 32) to (48, 32).
            const int first = keyword == "WIRE" ? 1 : 2;
            current.kind = keyword == "RECTANGLE" ? Kind::frameRectangle : Kind::wireLine;
            current.x1 = number (t, first);
            current.y1 = number (t, first + 1);
            current.x2 = number (t, first + 2);
            current.y2 = number (t, first + 3);
        }
        else if (keyword == "FLAG")
        {
            commit (current);
            current.x1 = number (t, 1);
            current.y1 = number (t, 2);
            // A net called "0" is ground and is complete with this line. Any other net becomes a
            // pin that waits for its direction from a following IOPIN line; without one its
            // orientation stays unknown and it gets no hit box.
            const auto net = token (t, 3);
            if (net == "0")
            {
                current.kind = Kind::ground;
                current.orientation = SchematicElement::groundPin;
                current.name = "Gnd";
            }
            else
            {
                current.kind = Kind::pin;
                current.orientation = SchematicElement::unknown;
                current.name = net;
            }
        }
        else if (keyword == "IOPIN")
        {
            // Changes the element still in progress instead of starting one, so this line has to
            // come directly after its FLAG. An unlisted direction changes nothing.
            const auto direction = token (t, 3);
            if (direction == "In")
                current.orientation = SchematicElement::pinIn;
            else if (direction == "Out")
                current.orientation = SchematicElement::pinOut;
            else if (direction == "0")
                current.orientation = SchematicElement::groundPin;
        }
        else if (keyword == "SYMBOL")
        {
            commit (current);
            if (const auto* row = findSymbol (token (t, 1)))
            {
                current.kind = row->kind;
                current.x1 = number (t, 2);
                current.y1 = number (t, 3);
                current.orientation = row->fixedR0 ? static_cast<int> (SchematicElement::r0) : orientationOf (token (t, 4));
                // The picture must be loaded before layOut runs, because its pixel size becomes
                // the size of the element.
                if (row->picture != nullptr)
                    ensurePictureLoaded (row->kind, row->picture, row->circuitArchive);
                // The substitute pictures for the hidden view are fetched here whichever view is
                // shown; paint picks one of the two sets.
                if (row->kind == Kind::inductor)
                    ensurePictureLoaded (inductorHiddenSet, "inductance_X.png", false);
                if (row->kind == Kind::diode)
                    ensurePictureLoaded (diodeHiddenSet, "diode_x.png", false);
            }
        }
        else if (keyword == "SYMATTR")
        {
            const auto attribute = token (t, 1);
            if (attribute == "InstName")
            {
                current.name = token (t, 2);
                // The instance name is also the name under which the circuit stores the value. The
                // kind must already be known from the SYMBOL line, since it decides how the value
                // is worded.
                const auto stored = readStored (current.name);
                if (isExposedValueKind (current.kind))
                {
                    if (auto* target = circuit.get())
                        current.globalName = target->findParameterMapEntry (current.name);
                }
                current.valueText = valueTextFor (current.kind, stored);
            }
            else if (attribute == "SpiceModel" || attribute == "Value2")
            {
                // The tokens are joined again from the third on. SpiceModel and Value2 share one
                // field, so when a symbol has both, the later line replaces the earlier.
                juce::StringArray rest;
                for (int i = 2; i < t.size(); ++i)
                    rest.add (t[i]);
                auto text = rest.joinIntoString (" ");
                // Only SpiceModel texts have line breaks written into them, either as a backslash
                // followed by n or as a bar.
                if (attribute == "SpiceModel")
                    text = text.replace ("\\n", "\n").replace ("|", "\n");
                current.infoText = text;
            }
        }
    }
    commit (current);
}

// Words the stored value for its kind. The result is more than display text: when it is empty,
// updateHover leaves out the brackets and dimmingOpacity never fades the part.
juce::String circuitpanel::valueTextFor (int kind, const juce::var& stored)
{
    switch (kind)
    {
        case Kind::exposedInteger:
        case Kind::exposedFloat:
        case Kind::exposedString:
        case Kind::exposedTextReport: return stored.toString();
        case Kind::exposedMemoryBlock: return qv::schematic::globalNameMapHint;
        case Kind::tweakParameterTransform: return "Click to edit internal parameter transformations...";
        case Kind::tweakGenfilter2nd:
        case Kind::tweakGenfilter1st: return "Click to edit...";
        case Kind::res:
        case Kind::rAdjustable:
        // The var's type is tested as well as its value: resistances are stored as 64-bit
        // integers, capacitances as plain integers and inductances as doubles. A value of another
        // type, or none, gives an empty text.
        case Kind::rPot: return stored.isInt64() ? schematic::formatResistance (componentcode::fromVar (stored)) : juce::String();
        case Kind::cap: return stored.isInt() ? schematic::formatCapacitance (schematic::capacitorCodeFromVar (stored)) : juce::String();
        case Kind::inductor: return stored.isDouble() ? juce::String ("Inductance") : juce::String();
        case Kind::diode:
        {
            // The stored name is looked up in the model table to get the display name, so a name
            // the table lacks reads the same as a missing one.
            const auto* model = schematic::findDiodeModelByName (stored.toString());
            return model != nullptr ? juce::String (model->displayName) : juce::String ("Unknown diode");
        }
        case Kind::triode: return modelTextOr (stored, "Unknown triode");
        case Kind::tetrode: return modelTextOr (stored, "Unknown tetrode/pentode");
        case Kind::opamp: return modelTextOr (stored, "Unknown opamp");
        case Kind::diodeBridge: return "Diode bridge";
        case Kind::fixedVoltage: return "Fixed voltage";
        case Kind::rectifier: return "Tube rectifier";
        case Kind::transformer: return "Transformer";
        case Kind::njf: return "NJFET";
        default: return "!?";
    }
}

// Stores the element in progress and clears it for the next. An element without a kind is not
// stored, so the first call, made before anything was read, has no effect.
void circuitpanel::commit (SchematicElement& element)
{
    if (element.kind == Kind::none)
        return;

    element.x1 = std::floor (element.x1);
    element.y1 = std::floor (element.y1);
    element.x2 = std::floor (element.x2);
    element.y2 = std::floor (element.y2);

    // The counters belong to the caller and run on between panels given the same array, which
    // needs at least six entries. Numbers are handed out in the order of the drawing.
    if (designatorCounters != nullptr && liveView)
    {
        const auto label = [&] (const char* prefix, int counter) {
            element.label = prefix + juce::String (++designatorCounters[counter]);
        };
        switch (element.kind)
        {
            case Kind::cap: label ("C", 0); break;
            case Kind::res:
            case Kind::rAdjustable:
            case Kind::rPot: label ("R", 1); break;
            // Both transistor types share a counter: from zero, an npn followed by a pnp gives
            // NPN1 and PNP2. Tubes and opamps share one in the same way.
            case Kind::npn: label ("NPN", 2); break;
            case Kind::pnp: label ("PNP", 2); break;
            case Kind::triode:
            case Kind::tetrode:
            case Kind::opamp: label ("V", 3); break;
            case Kind::inductor: label ("L", 4); break;
            case Kind::diode: label ("D", 5); break;
            default: break;
        }
    }

    elements.push_back (std::move (element));
    // The moved-from element has no dependable content, so it is replaced by a fresh one before
    // any further line writes into it.
    element = SchematicElement();
}

//==============================================================================
// Layout and pictures

juce::Image circuitpanel::loadPicture (const juce::String& file, bool fromCircuitArchive)
{
    // Two places can supply a picture: the shared circuits folder or the circuit's own archive.
    // When the chosen one is absent the image stays invalid.
    jSimpleArchive* source = circuitsFolder.get();
    if (fromCircuitArchive)
    {
        auto* target = circuit.get();
        source = target != nullptr ? target->getArchive() : nullptr;
    }
    const auto image = source != nullptr ? source->getImage (file, true) : juce::Image();
    return rescaleImage (image, 1.0f, false);
}

circuitpanel::PictureSet& circuitpanel::pictureSetFor (int key)
{
    return pictures[key];
}

void circuitpanel::ensurePictureLoaded (int key, const juce::String& file, bool fromCircuitArchive)
{
    auto& set = pictureSetFor (key);
    if (set.tried)
        return;
    // Marked before the attempt, so a picture that cannot be found is looked for once and not
    // again for each symbol of its kind.
    set.tried = true;
    set.loaded = loadPicture (file, fromCircuitArchive);
}

// Gives the unrotated size. Zero, whether for a missing picture or for wires and frames, makes
// layOut leave the bounds empty, so the mouse cannot hit the element. A hidden part is measured by
// its normal picture, so hiding it does not alter the layout.
juce::Point<float> circuitpanel::symbolSize (const SchematicElement& element)
{
    if (element.kind == Kind::ground)
    {
        auto d = getSymbolDrawable ("gnd");
        return d != nullptr ? d->getDrawableBounds().getBottomRight() - d->getDrawableBounds().getTopLeft()
                            : juce::Point<float>();
    }
    if (const char* drawable = drawableOfKind (element.kind))
    {
        auto d = getSymbolDrawable (drawable);
        return d != nullptr ? juce::Point<float> (d->getDrawableBounds().getWidth(), d->getDrawableBounds().getHeight())
                            : juce::Point<float>();
    }
    if (element.kind == Kind::pin)
        return { 32.0f, 32.0f };
    if (const auto* row = symbolOfKind (element.kind); row != nullptr && row->picture != nullptr)
    {
        const auto& image = pictureSetFor (element.kind).loaded;
        return { static_cast<float> (image.getWidth()), static_cast<float> (image.getHeight()) };
    }
    return {};
}

// Works in three passes that cannot be swapped: find the extent in drawing coordinates, shift
// every element, then derive the bounds from the shifted points. Afterwards x1 and y1 are panel
// coordinates, which paint and findPinAnchor rely on.
void circuitpanel::layOut()
{
    auto* target = circuit.get();
    auto* archive = target != nullptr ? target->getArchive() : nullptr;
    const auto icon = [archive] (const char* file) {
        return archive != nullptr ? archive->getImage (file, true) : juce::Image();
    };
    if (circuitName.contains ("moduleinput"))
        moduleInputIcon = icon ("module_input_puzzle.png");
    if (circuitName.contains ("moduleoutput"))
        moduleOutputIcon = icon ("module_output_puzzle.png");
    exposedValueIcon = rescaleImage (icon ("exposed_value.png"), 0.5f, false);

    // The extent: the first frame rectangle, else everything and the origin.
    juce::Rectangle<float> extent;
    // The first frame alone decides the extent, even when elements lie outside it. Its corners may
    // be given in any order, hence the minimum and maximum.
    const auto frame = std::find_if (elements.begin(), elements.end(),
                                     [] (const auto& e) { return e.kind == Kind::frameRectangle; });
    if (frame != elements.end())
    {
        extent = juce::Rectangle<float>::leftTopRightBottom (std::min (frame->x1, frame->x2), std::min (frame->y1, frame->y2),
                                                             std::max (frame->x1, frame->x2), std::max (frame->y1, frame->y2));
    }
    else
    {
        // Starting from zero keeps the origin inside. Only the stored points count here, not the
        // size of the symbols drawn at them.
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        for (const auto& e : elements)
        {
            left = std::min ({ left, e.x1, e.x2 });
            top = std::min ({ top, e.y1, e.y2 });
            right = std::max ({ right, e.x1, e.x2 });
            bottom = std::max ({ bottom, e.y1, e.y2 });
        }
        extent = juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom);
    }

    // Puts the extent's corner at (3, 3), and the size below adds 6, which leaves a margin of 3 on
    // each side. A frame from (-48, -32) to (352, 268) gives shifts of 51 and 35 and, unless
    // maxPanelSize is lower, a panel of 406 by 306.
    const float dx = 3.0f - extent.getX();
    const float dy = 3.0f - extent.getY();
    for (auto& e : elements)
    {
        e.x1 += dx;
        e.x2 += dx;
        e.y1 += dy;
        e.y2 += dy;
    }

    for (auto& e : elements)
    {
        const auto size = symbolSize (e);
        const float w = size.x, h = size.y;
        // Written as a negated test so that a size that is not a number is skipped too.
        if (! (w > 0.0f && h > 0.0f))
            continue;
        switch (e.orientation)
        {
            case SchematicElement::pinIn:
            case SchematicElement::pinOut:
                // An IOPIN line can follow something other than a pin, so the kind is tested. A
                // pin's box is centred on its point.
                if (e.kind == Kind::pin)
                    e.bounds = { e.x1 - 16.0f, e.y1 - 16.0f, 32.0f, 32.0f };
                break;
            // The point is the middle of the upper edge, so the ground symbol hangs from its wire.
            case SchematicElement::groundPin: e.bounds = { e.x1 - w / 2.0f, e.y1, w, h }; break;
            case SchematicElement::r0: e.bounds = { e.x1, e.y1, w, h }; break;
            // The element's point is the pivot of the turn, and quarter turns swap width and
            // height. A symbol 20 wide and 40 high at (100, 50) covers x 60 to 100 and y 50 to 70
            // here. drawSymbol and drawPicture fill this box, so a change here must be matched in
            // both.
            case SchematicElement::r90: e.bounds = { e.x1 - h, e.y1, h, w }; break;
            case SchematicElement::r180: e.bounds = { e.x1 - w, e.y1 - h, w, h }; break;
            case SchematicElement::r270: e.bounds = { e.x1, e.y1 - w, h, w }; break;
            case SchematicElement::m0: e.bounds = { e.x1 - w, e.y1, w, h }; break;
            case SchematicElement::m90: e.bounds = { e.x1, e.y1, h, w }; break;
            case SchematicElement::m180: e.bounds = { e.x1, e.y1 - h, w, h }; break;
            case SchematicElement::m270: e.bounds = { e.x1 - h, e.y1 - w, h, w }; break;
            default: break;
        }
    }

    // The extent is clamped already, but its width may still be twice the
    // coordinate range: no panel grows past the largest image size.
    const auto side = [] (float extentSide) {
        return static_cast<int> (std::min (static_cast<double> (maxPanelSize), std::floor (static_cast<double> (extentSide) + 6.0)));
    };
    setSize (side (extent.getWidth()), side (extent.getHeight()));
}

void circuitpanel::loadPanelPicture()
{
    if (circuitsFolder == nullptr)
        return;
    const auto image = circuitsFolder->getImage (circuitName + ".png", true);
    if (! image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return;
    // Compares the scale each side would need. For a panel of 400 by 300, a picture of 800 by 600
    // needs 0.5 twice and is fitted exactly. One of 800 by 500 needs 0.5 and 0.6, a ratio of 1.2,
    // so it is scaled evenly by 0.5 to keep its proportions, and paint centres it.
    const double sx = getWidth() / static_cast<double> (image.getWidth());
    const double sy = getHeight() / static_cast<double> (image.getHeight());
    if (std::max (sx, sy) / std::min (sx, sy) >= 1.1)
        picture = rescaleImage (image, static_cast<float> (std::min (sx, sy)), false);
    else
        picture = resizeImageAreaAverage (image, getWidth(), getHeight());
}

//==============================================================================
// Drawing operations

std::shared_ptr<juce::Drawable> circuitpanel::getSymbolDrawable (const juce::String& name)
{
    // The result is shared with the cache, so it stays valid for the caller whatever happens
    // there. A drawable that cannot be read is not cached and is looked for again on the next
    // call.
    if (auto cached = symbolCache->find (name))
        return cached;
    if (circuitsFolder == nullptr)
        return {};
    std::shared_ptr<juce::Drawable> drawable = qv::readBoundedSvg (*circuitsFolder, name + ".svg");
    if (drawable != nullptr)
        symbolCache->add (name, drawable);
    return drawable;
}

void circuitpanel::drawSymbol (juce::Graphics& g, const juce::String& name, const SchematicElement& element, float opacity)
{
    auto drawable = getSymbolDrawable (name);
    if (drawable == nullptr)
        return;
    const auto db = drawable->getDrawableBounds();
    const float w = db.getWidth(), h = db.getHeight();
    float sx = 1.0f, sy = 1.0f, turn = 0.0f, dx = 0.0f, dy = 0.0f;
    // Mirroring and turning happen about the origin and can move the drawing to negative
    // coordinates; dx and dy bring it back into the box. For r90 with w 20 and h 40, the corner
    // (20, 40) turns to (-40, 20) and lands on (0, 20) once h is added. Unturned and ground
    // symbols need no correction.
    switch (element.orientation)
    {
        case SchematicElement::r90: turn = 0.25f; dx = h; break;
        case SchematicElement::r180: turn = 0.5f; dx = w; dy = h; break;
        case SchematicElement::r270: turn = 0.75f; dy = w; break;
        case SchematicElement::m0: sx = -1.0f; dx = w; break;
        case SchematicElement::m90: sy = -1.0f; turn = 0.25f; break;
        case SchematicElement::m180: sy = -1.0f; dy = h; break;
        case SchematicElement::m270: sx = -1.0f; turn = 0.25f; dx = h; dy = w; break;
        default: break;
    }
    // The drawable's own origin may sit away from (0, 0): its bounds corner
    // is what lands on the element's corner.
    const auto transform = juce::AffineTransform::translation (-db.getX(), -db.getY())
                               .scaled (sx, sy)
                               .rotated (turn * juce::MathConstants<float>::twoPi)
                               .translated (dx + element.bounds.getX(), dy + element.bounds.getY());
    drawable->draw (g, opacity, transform);
}

void circuitpanel::drawPicture (juce::Graphics& g, PictureSet& set, const SchematicElement& element)
{
    const int o = element.orientation;
    const juce::Image* image = nullptr;
    if (o == SchematicElement::groundPin || o == SchematicElement::r0)
    {
        image = &set.loaded;
    }
    else if (o >= SchematicElement::r90 && o <= SchematicElement::m270)
    {
        // Turned copies are made the first time an orientation is painted and then kept in the
        // set, so later repaints only copy pixels. The index relies on r0 to m270 being
        // consecutive.
        auto& variant = set.variants[o - SchematicElement::r0];
        if (! variant.isValid() && set.loaded.isValid())
        {
            switch (o)
            {
                case SchematicElement::r90: variant = rotateImage90Clockwise (set.loaded); break;
                case SchematicElement::r180: variant = rotateImage180 (set.loaded); break;
                case SchematicElement::r270: variant = rotateImage90Anticlockwise (set.loaded); break;
                case SchematicElement::m0: variant = mirrorImageHorizontally (set.loaded); break;
                // (x, y) to (y, x): turned to (y, W-1-x), then flipped upside down.
                case SchematicElement::m90: variant = mirrorImageVertically (rotateImage90Anticlockwise (set.loaded)); break;
                case SchematicElement::m180: variant = mirrorImageVertically (set.loaded); break;
                case SchematicElement::m270: variant = mirrorImageDiagonalA (set.loaded); break;
                default: break;
            }
        }
        image = &variant;
    }
    // Covers both a picture that could not be loaded and an orientation that has no image, such as
    // unknown.
    if (image == nullptr || ! image->isValid())
        return;
    g.drawImageAt (*image, static_cast<int> (element.bounds.getX()), static_cast<int> (element.bounds.getY()));
}

//==============================================================================
// Pin anchors

PinAnchor circuitpanel::pinAnchorAt (juce::Point<float> panelPoint) const
{
    // The point is cut to whole pixels and then given in screen coordinates. The stub leads away
    // from the panel's middle: in a panel 400 wide, x 201 gives 25 to the right, while 200, the
    // exact middle, gives 25 to the left.
    const juce::Point<int> local (static_cast<int> (panelPoint.x), static_cast<int> (panelPoint.y));
    PinAnchor anchor;
    anchor.point = localPointToGlobal (local);
    anchor.stub = { local.x > getWidth() / 2 ? 25 : -25, 0 };
    return anchor;
}

// The first element with the name is taken, whatever its kind. When there is none, the anchor is
// reset, so the caller does not keep an old position.
bool circuitpanel::findPinAnchor (const juce::String& pinName, PinAnchor& anchor) const
{
    for (const auto& e : elements)
    {
        if (e.name == pinName)
        {
            anchor = pinAnchorAt ({ e.x1, e.y1 });
            return true;
        }
    }
    anchor = {};
    return false;
}

//==============================================================================
// Interaction

void circuitpanel::updateHover (juce::Point<float> position, bool altDown)
{
    // Goes through the elements in drawing order and overwrites the text at each hit, so where
    // boxes overlap the last one supplies it.
    hoverText.clear();
    for (auto& e : elements)
    {
        if (! e.bounds.contains (position))
        {
            e.hovered = false;
            continue;
        }
        e.hovered = false;
        // A ground or pin shows neither frame nor text of its own and ends the walk. Text from an
        // element before it stays.
        if (e.kind == Kind::ground || e.kind == Kind::pin)
            break;
        e.hovered = true;
        // In the hidden view one fixed text stands for every part, so neither names nor values
        // reach the display.
        if (isObfuscatedView())
        {
            hoverText = hiddenText;
            continue;
        }
        // The running label takes the place of the instance name when commit gave one. An inductor
        // labelled L1 with a stored value reads "L1 (Inductance)".
        hoverText = e.label.isNotEmpty() ? e.label : e.name;
        if (e.valueText.isNotEmpty())
            hoverText << " (" << e.valueText << ")";
        // A text from the drawing takes precedence over the built-in help.
        if (e.infoText.isNotEmpty())
        {
            hoverText << "^" << e.infoText;
            continue;
        }
        if (const auto* help = findHelp (e))
        {
            // The report's own text replaces the line built so far, because it is the help as well
            // as the value.
            if (help->text == nullptr)
                hoverText = "General info: ^" + e.valueText;
            else
                hoverText << help->text;
        }
    }
    repaint();
    // Setting this after repaint is soon enough: repaint only marks the area, and paint runs later
    // on this same thread.
    altHeld = altDown;
}

void circuitpanel::mouseMove (const juce::MouseEvent& event)
{
    mouseInside = true;
    updateHover (event.position, event.mods.isAltDown());
}

void circuitpanel::mouseExit (const juce::MouseEvent&)
{
    mouseInside = false;
    repaint();
}

// Returns true only when an editor was opened. Where boxes overlap the first element in drawing
// order is taken, unlike in updateHover, where the last one supplies the text.
bool circuitpanel::openEditorAt (juce::Point<float> position)
{
    downPosition = position;
    const auto hit = std::find_if (elements.begin(), elements.end(),
                                   [&] (const auto& e) { return e.bounds.contains (position); });
    if (hit == elements.end() || isObfuscatedView() || circuit.get() == nullptr)
        return false;
    auto opener = schematic::getEditorOpener (hit->kind);
    if (! opener)
        return false;
    hit->hovered = false;
    // Keeps mouseDrag from scrolling the work area while the button that opened the editor is
    // still down; mouseUp clears it.
    editorOpening = true;
    // A copy: the editor may report (and the panel refresh its texts) while
    // it is built.
    const auto element = *hit;
    opener (*this, element);
    return true;
}

void circuitpanel::mouseDown (const juce::MouseEvent& event)
{
    lastScreenPosition = event.getScreenPosition().toFloat();
    openEditorAt (event.position);
}

void circuitpanel::mouseDrag (const juce::MouseEvent& event)
{
    if (editorOpening)
        return;
    // Screen coordinates are needed because scrolling moves the panel under the pointer, which
    // would change a local position without any mouse movement.
    const auto screen = event.getScreenPosition().toFloat();
    if (screen == lastScreenPosition)
        return;
    if (workArea != nullptr)
    {
        // The view moves against the pointer, so the drawing follows the hand: dragging from
        // screen x 500 to 480 adds 20 to the view's x.
        const auto delta = lastScreenPosition - screen;
        const auto view = workArea->getViewPosition();
        workArea->setViewPosition (view.x + static_cast<int> (delta.x), view.y + static_cast<int> (delta.y));
    }
    lastScreenPosition = screen;
}

void circuitpanel::mouseUp (const juce::MouseEvent&)
{
    if (editorOpening)
        editorOpening = false;
}

void circuitpanel::mouseDoubleClick (const juce::MouseEvent&)
{
    // Only panels that stand for a section react, and only when someone listens; the listener is
    // told the section's number.
    if (circuitName.startsWithIgnoreCase ("section_") && openListener != nullptr)
        openListener->say ("open", section, {}, {});
}

// Reports are written by the circuit rather than by an editor, so no message names them when they
// change and they are all read again.
void circuitpanel::refreshTextReports()
{
    for (auto& e : elements)
        if (e.kind == Kind::exposedTextReport)
            e.valueText = readStored (e.name).toString();
}

// Receives the editors' reports: value1 names the component, and for an exposed value value2
// carries its global name. The new value itself is read back from the circuit, so the panel shows
// what was stored and not what the editor sent.
void circuitpanel::say (const juce::String& message, const juce::var& value1, const juce::var& value2, const juce::var&)
{
    static const char* const prepared[] = { "tweak_exposed_value", "tweak_resistor", "tweak_capacitor", "tweak_diode",
                                            "tweak_triode", "tweak_tetrode", "tweak_opamp" };
    // Only messages in this list lead to a prepare request below. Any other message just renews
    // texts.
    const bool named = std::any_of (std::begin (prepared), std::end (prepared),
                                    [&] (const char* m) { return message == m; });
    const auto component = value1.toString();

    for (auto& e : elements)
    {
        // Elements without a name are passed over, otherwise a message with an empty component
        // would match all of them. Several elements of the same name are all updated.
        if (e.name.isEmpty() || e.name != component)
            continue;
        const auto stored = readStored (e.name);
        if (message == "tweak_exposed_value")
        {
            // A memory block keeps its fixed hint, since its content is not meant to be read as
            // text.
            if (e.kind != Kind::exposedMemoryBlock)
                e.valueText = stored.toString();
            e.globalName = value2.toString();
        }
        else if (message == "tweak_resistor")
            e.valueText = schematic::formatResistance (componentcode::fromVar (stored));
        else if (message == "tweak_capacitor")
            e.valueText = schematic::formatCapacitance (schematic::capacitorCodeFromVar (stored));
        else if (message == "tweak_diode")
            e.valueText = valueTextFor (Kind::diode, stored);
        else if (message == "tweak_triode")
            e.valueText = valueTextFor (Kind::triode, stored);
        else if (message == "tweak_tetrode")
            e.valueText = valueTextFor (Kind::tetrode, stored);
        else if (message == "tweak_opamp")
            e.valueText = valueTextFor (Kind::opamp, stored);
        else
            e.valueText = stored.toString();
    }

    repaint();
    // Asked for once per message, after the loop, however many elements carried the name.
    if (named)
        if (auto* target = circuit.get())
            target->requestModulePrepare();
    refreshTextReports();
}

//==============================================================================
// Painting

float circuitpanel::dimmingOpacity (const SchematicElement& element) const
{
    // While Alt is held, a part whose parameter the circuit does not use is drawn at an eighth of
    // its opacity. Parts without a name or value text cannot be judged and stay opaque, as does
    // everything once the circuit is gone.
    if (! altHeld || element.name.isEmpty() || element.valueText.isEmpty())
        return 1.0f;
    auto* target = circuit.get();
    return target != nullptr && ! target->usesParameter (element.name) ? 0.125f : 1.0f;
}

// Draws from back to front: tinted ground, background picture, outline, elements in drawing order,
// then the module icons, so a later element covers an earlier one.
void circuitpanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Rectangle<int> inner (3, 3, std::max (0, w - 6), std::max (0, h - 6));

    // The first two digits are the opacity: about a third for digital and module panels, about an
    // eighth for the rest, so what lies behind shows through.
    g.setColour (juce::Colour (isDigital ? 0x55C7FC6Au : isModuleIo ? 0x55FEFF55u : 0x22FFFFFFu));
    g.fillRect (inner);

    // Centring matters when the picture was scaled evenly and is smaller than the panel in one
    // direction.
    if (picture.isValid())
        g.drawImageAt (picture, w / 2 - picture.getWidth() / 2, h / 2 - picture.getHeight() / 2);

    if (isDigital || isModuleIo)
    {
        g.setColour (juce::Colour (0x22000000u));
        g.drawRect (inner, 1);
    }

    const bool hidden = isObfuscatedView();
    for (auto& e : elements)
    {
        g.setColour (juce::Colours::black);
        const auto frameBounds = [&] {
            g.setColour (juce::Colours::black);
            g.drawRect (e.bounds, 1.0f);
        };
        switch (e.kind)
        {
            case Kind::ground: drawSymbol (g, "gnd", e, 1.0f); break;
            case Kind::wireLine: g.drawLine (e.x1, e.y1, e.x2, e.y2, 2.0f); break;
            case Kind::res:
            case Kind::rAdjustable:
            case Kind::rPot:
            case Kind::cap:
            case Kind::opamp:
            {
                const juce::String symbol (drawableOfKind (e.kind));
                // The hidden view draws a separate "_x" drawable of the same part. It is placed at
                // the same corner, since the bounds come from the normal one.
                drawSymbol (g, hidden ? symbol + "_x" : symbol, e, dimmingOpacity (e));
                break;
            }
            case Kind::diode:
                if (hidden)
                    drawPicture (g, pictureSetFor (diodeHiddenSet), e);
                else
                    drawSymbol (g, "diode", e, dimmingOpacity (e));
                break;
            case Kind::triode: drawSymbol (g, "triode", e, 1.0f); break;
            case Kind::tetrode: drawSymbol (g, "tetrode", e, 1.0f); break;
            case Kind::inductor: drawPicture (g, pictureSetFor (hidden ? inductorHiddenSet : Kind::inductor), e); break;
            // These pictures always get a frame, whether or not the pointer is over them.
            case Kind::diodeBridge:
            case Kind::fixedVoltage:
            case Kind::sine:
            case Kind::rectifier:
            case Kind::transformer:
                drawPicture (g, pictureSetFor (e.kind), e);
                frameBounds();
                break;
            case Kind::npn:
            case Kind::pnp:
            case Kind::njf:
            case Kind::exposedMemoryBlock:
            case Kind::exposedInteger:
            case Kind::exposedFloat:
            case Kind::exposedString:
            case Kind::exposedTextReport:
            case Kind::tweakParameterTransform:
            case Kind::tweakGenfilter2nd:
            case Kind::tweakGenfilter1st:
            case Kind::tweakSourceCode: drawPicture (g, pictureSetFor (e.kind), e); break;
            // Pins and the frame rectangle draw nothing: the frame serves only to set the extent,
            // and a pin marks a place for findPinAnchor.
            default: break;
        }
        // The frame shows which part a click would reach. It is left out in the hidden view, where
        // openEditorAt refuses to open anything.
        if (e.hovered && ! hidden)
            frameBounds();
    }

    // Drawn after the elements so that nothing covers the icons: the input at the left edge, the
    // output at the right, both 4 pixels in and centred vertically.
    if (moduleInputIcon.isValid())
        g.drawImageAt (moduleInputIcon, 4, h / 2 - moduleInputIcon.getHeight() / 2);
    if (moduleOutputIcon.isValid())
        g.drawImageAt (moduleOutputIcon, w - moduleOutputIcon.getWidth() - 4, h / 2 - moduleOutputIcon.getHeight() / 2);
}
