/*
 * Reads a parameter folder of XML files into one Parameters object and throws ParameterError at
 * the first thing that does not fit. Cabinets and microphones are read first, named after their
 * files, because each impulse refers to them by name and is checked against them at once. The
 * element readers share small helpers that refuse unknown attributes, malformed numbers and values
 * out of range, so an object that comes back has passed those checks. Messages carry the path
 * inside the folder and mostly the element concerned.
 */
#include "tools/qv-irgen/irparams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace irgen
{
namespace
{
// Does not return, so the code after a failed check can rely on the condition it tested.
[[noreturn]] void fail (const juce::String& where, const juce::String& text)
{
    throw ParameterError ((where + ": " + text).toStdString());
}

// Gives the place for messages, such as "cabs/a.xml, <peak>".
juce::String describe (const juce::XmlElement& e, const juce::String& file)
{
    return file + ", <" + e.getTagName() + ">";
}

// Without this a misspelt optional attribute would go unnoticed and its default would be used. It
// looks at attributes only; child elements are up to the caller.
void allowOnly (const juce::XmlElement& e, const juce::String& where, std::initializer_list<const char*> names)
{
    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        const auto name = e.getAttributeName (i);
        if (std::none_of (names.begin(), names.end(), [&] (const char* n) { return name == n; }))
            fail (where, "unknown attribute \"" + name + "\"");
    }
}

// The whole trimmed text must be a number: " 12 " passes, "12 Hz" does not.
double parseNumber (const juce::String& text, const juce::String& where, const char* name)
{
    const auto trimmed = text.trim();
    const std::string s = trimmed.toStdString();
    char* end = nullptr;
    const double v = std::strtod (s.c_str(), &end);
    // The empty text needs its own test, since there strtod stops at the start, which is also the
    // end. isfinite refuses "inf", "nan" and overflowing values such as 1e999.
    if (s.empty() || end != s.c_str() + s.size() || ! std::isfinite (v))
        fail (where, juce::String ("\"") + name + "\" is not a number: \"" + text + "\"");
    return v;
}

double number (const juce::XmlElement& e, const juce::String& where, const char* name)
{
    if (! e.hasAttribute (name))
        fail (where, juce::String ("missing \"") + name + "\"");
    return parseNumber (e.getStringAttribute (name), where, name);
}

// The fallback stands in for an absent attribute only; one that is present but empty or malformed
// still fails.
double number (const juce::XmlElement& e, const juce::String& where, const char* name, double fallback)
{
    return e.hasAttribute (name) ? parseNumber (e.getStringAttribute (name), where, name) : fallback;
}

double positive (const juce::XmlElement& e, const juce::String& where, const char* name)
{
    const double v = number (e, where, name);
    if (v <= 0.0)
        fail (where, juce::String ("\"") + name + "\" must be above 0");
    return v;
}

// The fallback passes through the same test, so it must be above 0 as well.
double positive (const juce::XmlElement& e, const juce::String& where, const char* name, double fallback)
{
    const double v = number (e, where, name, fallback);
    if (v <= 0.0)
        fail (where, juce::String ("\"") + name + "\" must be above 0");
    return v;
}

int integer (const juce::XmlElement& e, const juce::String& where, const char* name, int fallback, int lowest,
             int highest)
{
    // Read as a double first, so "4096.0" and "4e3" are accepted and 4096.5 is refused.
    const double v = number (e, where, name, fallback);
    if (v != std::floor (v) || v < lowest || v > highest)
        fail (where, juce::String ("\"") + name + "\" must be a whole number from " + juce::String (lowest) + " to "
                         + juce::String (highest));
    // The range test has already run, so the value fits an int and the cast loses nothing.
    return static_cast<int> (v);
}

// Fields that a tag does not set keep the defaults of Section; sectionMagnitude does not read them
// for that kind. Frequencies, q and delay must be above 0, because the magnitude formulas divide
// by most of them.
Section readSection (const juce::XmlElement& e, const juce::String& where)
{
    Section s;
    const auto tag = e.getTagName();
    if (tag == "highpass" || tag == "lowpass")
    {
        allowOnly (e, where, { "f", "q" });
        s.kind = tag == "highpass" ? Section::Kind::highpass : Section::Kind::lowpass;
        s.frequency = positive (e, where, "f");
        s.q = positive (e, where, "q");
    }
    else if (tag == "peak")
    {
        allowOnly (e, where, { "f", "q", "db", "breakup" });
        s.kind = Section::Kind::peak;
        s.frequency = positive (e, where, "f");
        s.q = positive (e, where, "q");
        // Negative gains are allowed and make a notch.
        s.gainDb = number (e, where, "db");
        s.breakup = integer (e, where, "breakup", 0, 0, 1) == 1;
    }
    else if (tag == "lowshelf" || tag == "highshelf")
    {
        allowOnly (e, where, { "f", "db" });
        s.kind = tag == "lowshelf" ? Section::Kind::lowshelf : Section::Kind::highshelf;
        s.frequency = positive (e, where, "f");
        s.gainDb = number (e, where, "db");
    }
    else if (tag == "rearwave")
    {
        allowOnly (e, where, { "delay", "gain", "fade" });
        s.kind = Section::Kind::rearwave;
        s.delayMs = positive (e, where, "delay");
        s.rearGain = number (e, where, "gain");
        s.fadeHz = positive (e, where, "fade");
        // Below 1 the rear wave cannot cancel the front wave completely: the factor stays at 1 -
        // gain or more, for example 0.2 for a gain of 0.8.
        if (s.rearGain < 0.0 || s.rearGain >= 1.0)
            fail (where, "\"gain\" must be from 0 to below 1");
    }
    else
        fail (where, "not a section (highpass, lowpass, peak, lowshelf, highshelf, rearwave)");
    // Checked once for all kinds; those without "db" still have 0 here. Exactly 40 passes.
    if (std::abs (s.gainDb) > 40.0)
        fail (where, "\"db\" beyond +-40");
    return s;
}

// Every child of e is a section.
Sections readSections (const juce::XmlElement& e, const juce::String& file)
{
    // No children give an empty list, which curveMagnitude turns into a flat curve of 1.
    Sections sections;
    for (auto* child : e.getChildIterator())
        sections.push_back (readSection (*child, describe (*child, file)));
    return sections;
}

// The one <response> child of a layer element, nothing else.
Sections readResponseOnly (const juce::XmlElement& e, const juce::String& file, bool allowImpedance,
                           HornBranch* impedance)
{
    // Also marks whether a <response> was seen: a second one matches neither branch and ends in
    // the error below. Its sections are read after the loop, so the order of the children does not
    // matter.
    const juce::XmlElement* response = nullptr;
    for (auto* child : e.getChildIterator())
    {
        const auto where = describe (*child, file);
        if (child->hasTagName ("response") && response == nullptr)
            response = child;
        else if (allowImpedance && impedance != nullptr && child->hasTagName ("impedance"))
        {
            allowOnly (*child, where, { "re", "le", "exponent", "fs", "qms", "qes", "c" });
            // The values follow the field order of Impedance and must change along with it. "le"
            // may be 0, which leaves a coil without inductance.
            impedance->driver = { positive (*child, where, "re"), number (*child, where, "le"),
                                  number (*child, where, "exponent", 0.7), positive (*child, where, "fs"),
                                  positive (*child, where, "qms"), positive (*child, where, "qes") };
            // An absent <impedance> is not reported here. The capacitance then keeps its default
            // of 0, which the caller can test, since a value read here is above 0.
            impedance->capacitanceUf = positive (*child, where, "c");
        }
        else
            fail (where, "not expected here");
    }
    if (response == nullptr)
        fail (describe (e, file), "missing <response>");
    return readSections (*response, file);
}

// Takes no "c", unlike the horn's impedance: the woofer has no series capacitor.
Impedance readImpedance (const juce::XmlElement& e, const juce::String& where)
{
    allowOnly (e, where, { "re", "le", "exponent", "fs", "qms", "qes" });
    return { positive (e, where, "re"), number (e, where, "le"), number (e, where, "exponent", 0.7),
             positive (e, where, "fs"), positive (e, where, "qms"), positive (e, where, "qes") };
}

// A file that cannot be opened and one with broken XML both end in this error. The caller owns the
// returned tree and must keep it while it uses pointers to its elements.
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& f, const juce::String& shown)
{
    juce::XmlDocument doc (f);
    auto xml = doc.getDocumentElement();
    if (xml == nullptr)
        fail (shown, "not readable XML: " + doc.getLastParseError());
    return xml;
}

Cabinet readCabinet (const juce::File& f, const juce::String& shown)
{
    const auto xml = parseFile (f, shown);
    if (! xml->hasTagName ("cabinet"))
        fail (shown, "the root element must be <cabinet>");
    const auto rootWhere = describe (*xml, shown);
    allowOnly (*xml, rootWhere, { "sort", "description", "length", "postfilters" });

    Cabinet cab;
    // The file name without extension is the key by which impulses find the cabinet, so renaming
    // the file breaks their references.
    cab.name = f.getFileNameWithoutExtension();
    // The text attributes are optional; an absent one gives an empty string.
    cab.sort = xml->getStringAttribute ("sort");
    cab.description = xml->getStringAttribute ("description");
    cab.postfilters = xml->getStringAttribute ("postfilters");
    cab.length = integer (*xml, rootWhere, "length", 4096, 64, 65536);

    // These flags record that the elements were seen, which the values alone would not show. They
    // also send a second <impedance> or <response> on to the final error.
    bool hasImpedance = false, hasResponse = false;
    for (auto* child : xml->getChildIterator())
    {
        const auto where = describe (*child, shown);
        if (child->hasTagName ("impedance") && ! hasImpedance)
        {
            cab.impedance = readImpedance (*child, where);
            hasImpedance = true;
        }
        else if (child->hasTagName ("response") && ! hasResponse)
        {
            allowOnly (*child, where, {});
            cab.response = readSections (*child, shown);
            hasResponse = true;
        }
        else if (child->hasTagName ("offaxis"))
        {
            // This element may occur several times; the sections add up in file order.
            allowOnly (*child, where, {});
            const auto more = readSections (*child, shown);
            cab.offaxis.insert (cab.offaxis.end(), more.begin(), more.end());
        }
        else if (child->hasTagName ("recording"))
        {
            allowOnly (*child, where, { "number", "pos", "distance", "lowpass", "breakup" });
            Recording r;
            // integer() would quietly fall back to 0, so the required number is tested for here.
            if (! child->hasAttribute ("number"))
                fail (where, "missing \"number\"");
            r.number = integer (*child, where, "number", 0, 0, 999);
            r.pos = child->getStringAttribute ("pos");
            // The distance is kept twice, added into inches as a number and stored in distanceText
            // as written, with "0" when absent.
            const double extra = number (*child, where, "distance", 0.0);
            r.distanceText = child->getStringAttribute ("distance", "0");
            // An absent "pos" is an empty string and is refused here too.
            if (! recordingDistanceInches (r.pos.toStdString(), extra, r.inches))
                fail (where, "\"pos\" must be \"x, y\", got \"" + r.pos + "\"");
            // A negative "distance" can cause this: "77.5, 50" gives 2.0 inches, and with -2.5 the
            // sum is -0.5. proximityBoost divides by the distance.
            if (r.inches <= 0.0)
                fail (where, "the recording distance is not above 0");
            // The scale multiplies low-pass corners that sectionMagnitude divides by, so it must
            // be above 0. The break-up scale has no such limit; 0 flattens those peaks.
            r.bend.lowpassScale = positive (*child, where, "lowpass", 1.0);
            r.bend.breakupScale = number (*child, where, "breakup", 1.0);
            r.extra = readSections (*child, shown);
            for (const auto& other : cab.recordings)
                if (other.number == r.number)
                    fail (where, "recording number " + juce::String (r.number) + " given twice");
            cab.recordings.push_back (std::move (r));
        }
        else if (child->hasTagName ("horn") && ! cab.hasHorn)
        {
            allowOnly (*child, where, {});
            cab.horn = readResponseOnly (*child, shown, true, &cab.hornImpedance);
            // readResponseOnly leaves the capacitance at 0 when the horn has no <impedance>.
            if (cab.hornImpedance.capacitanceUf <= 0.0)
                fail (where, "missing <impedance> of the horn branch");
            cab.hasHorn = true;
        }
        else if (child->hasTagName ("port") && ! cab.hasPort)
        {
            allowOnly (*child, where, {});
            cab.port = readResponseOnly (*child, shown, false, nullptr);
            cab.hasPort = true;
        }
        else
            fail (where, "unknown or repeated element");
    }
    // Tested after the loop, because the elements may come in any order.
    if (! hasImpedance)
        fail (shown, "missing <impedance>");
    if (! hasResponse)
        fail (shown, "missing <response>");
    if (cab.recordings.empty())
        fail (shown, "no <recording>");
    // Numbers are unique by now, so the result does not depend on the order in the file.
    std::sort (cab.recordings.begin(), cab.recordings.end(),
               [] (const Recording& a, const Recording& b) { return a.number < b.number; });
    return cab;
}

Microphone readMicrophone (const juce::File& f, const juce::String& shown)
{
    const auto xml = parseFile (f, shown);
    if (! xml->hasTagName ("microphone"))
        fail (shown, "the root element must be <microphone>");
    const auto where = describe (*xml, shown);
    allowOnly (*xml, where, { "type", "sort", "description", "length" });

    Microphone mic;
    mic.name = f.getFileNameWithoutExtension();
    mic.type = xml->getStringAttribute ("type");
    // There is no default: a missing "type" is an empty string and fails as well.
    if (mic.type != "directional" && mic.type != "omni")
        fail (where, "\"type\" must be \"directional\" or \"omni\"");
    mic.sort = xml->getStringAttribute ("sort");
    mic.description = xml->getStringAttribute ("description");
    // Lengths down to 1 are allowed here, where cabinets and impulses need at least 64.
    mic.length = integer (*xml, where, "length", 2048, 1, 65536);
    // The root itself plays the part of the layer element: exactly one <response> and no
    // <impedance>.
    mic.response = readResponseOnly (*xml, shown, false, nullptr);
    return mic;
}

// Stores the names as written; readParameters checks that they exist.
Impulse readImpulse (const juce::File& f, const juce::String& shown, const juce::String& path)
{
    const auto xml = parseFile (f, shown);
    if (! xml->hasTagName ("impulse"))
        fail (shown, "the root element must be <impulse>");
    const auto where = describe (*xml, shown);
    allowOnly (*xml, where, { "cabinet", "recording", "microphone", "length" });
    if (xml->getNumChildElements() > 0)
        fail (where, "takes no child elements");

    Impulse imp;
    imp.path = path;
    imp.cabinet = xml->getStringAttribute ("cabinet");
    imp.microphone = xml->getStringAttribute ("microphone");
    // Without the attribute this means recording 0, which the cabinet must then really have.
    imp.recording = integer (*xml, where, "recording", 0, 0, 999);
    imp.length = integer (*xml, where, "length", 4096, 64, 65536);
    return imp;
}

// The .xml files directly in (or, with recursive, below) a folder, sorted by
// their path so that the output does not depend on the listing order.
juce::Array<juce::File> xmlFiles (const juce::File& folder, bool recursive)
{
    // Lists everything and filters by extension afterwards; hasFileExtension ignores case, so
    // ".XML" counts too.
    auto files = folder.findChildFiles (juce::File::findFiles, recursive, "*");
    juce::Array<juce::File> xml;
    for (const auto& f : files)
        if (f.hasFileExtension ("xml"))
            xml.add (f);
    std::sort (xml.begin(), xml.end(), [&] (const juce::File& a, const juce::File& b) {
        // Paths are compared relative to the folder, so the order stays the same wherever the
        // folder lies.
        return a.getRelativePathFrom (folder).compare (b.getRelativePathFrom (folder)) < 0;
    });
    return xml;
}
} // namespace

// Matches the exact name, case included, and returns null if there is none. The pointer leads into
// the cabinets vector and is valid only until that vector changes.
const Cabinet* Parameters::findCabinet (const juce::String& name) const
{
    for (const auto& c : cabinets)
        if (c.name == name)
            return &c;
    return nullptr;
}

// Same rules as findCabinet, for the microphones vector.
const Microphone* Parameters::findMicrophone (const juce::String& name) const
{
    for (const auto& m : microphones)
        if (m.name == name)
            return &m;
    return nullptr;
}

Parameters readParameters (const juce::File& folder)
{
    if (! folder.isDirectory())
        throw ParameterError ("no parameter folder " + folder.getFullPathName().toStdString());
    for (const char* sub : { "cabs", "mikes" })
        if (! folder.getChildFile (sub).isDirectory())
            throw ParameterError ("no folder " + folder.getChildFile (sub).getFullPathName().toStdString());

    // Both lists must be complete before the impulses are read. That also keeps the pointer from
    // findCabinet valid in the loop below, which adds to p.impulses only.
    Parameters p;
    for (const auto& f : xmlFiles (folder.getChildFile ("cabs"), false))
        p.cabinets.push_back (readCabinet (f, "cabs/" + f.getFileName()));
    for (const auto& f : xmlFiles (folder.getChildFile ("mikes"), false))
        p.microphones.push_back (readMicrophone (f, "mikes/" + f.getFileName()));

    // This folder is optional; without it the impulse list stays empty.
    const auto impulses = folder.getChildFile ("impulses");
    if (impulses.isDirectory())
        for (const auto& f : xmlFiles (impulses, true))
        {
            // Forward slashes on every platform, so that paths and messages do not differ between
            // systems.
            const auto rel = f.getRelativePathFrom (impulses).replaceCharacter ('\\', '/');
            const auto shown = "impulses/" + rel;
            // Dropping four characters removes the extension: "clean/a.xml" becomes the path
            // "clean/a".
            auto imp = readImpulse (f, shown, rel.dropLastCharacters (4));
            const auto* cab = p.findCabinet (imp.cabinet);
            if (cab == nullptr)
                throw ParameterError ((shown + ": no cabinet \"" + imp.cabinet + "\"").toStdString());
            if (p.findMicrophone (imp.microphone) == nullptr)
                throw ParameterError ((shown + ": no microphone \"" + imp.microphone + "\"").toStdString());
            // cab is not null here, as the test above would have thrown.
            if (std::none_of (cab->recordings.begin(), cab->recordings.end(),
                              [&] (const Recording& r) { return r.number == imp.recording; }))
                throw ParameterError ((shown + ": the cabinet has no recording " + juce::String (imp.recording)).toStdString());
            p.impulses.push_back (std::move (imp));
        }

    // An impulse without its cabinet has already failed above, so this catches a "cabs" folder
    // with no XML files and no impulses either. An empty microphone list is accepted.
    if (p.cabinets.empty())
        throw ParameterError ("no cabinet parameter files in " + folder.getChildFile ("cabs").getFullPathName().toStdString());
    return p;
}
} // namespace irgen
