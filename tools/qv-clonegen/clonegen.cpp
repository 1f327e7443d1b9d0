/*
 * Turns a hand-written XML list of clones into finished clone files. makeClones parses and checks
 * the whole list through parseClone before it writes anything, then has makeCloneFile pack each
 * design and puts the bytes on disk. A CloneDesign carries everything between those two steps: the
 * model image, the text entries and the colours of the face. The small readers at the top report
 * failure by returning false with a text in problem, and each caller stops at the first one, so
 * problem names the earliest fault met.
 */
#include "clonegen.h"

#include "clones/clonepackage.h"

#include <cmath>

namespace qvclonegen
{
namespace
{
using kvtTG::cloneimage::Point;

// Reads one attribute as a number and accepts it only from lo to hi, both ends included. A null
// element counts as a missing attribute, so callers may pass the result of getChildByName
// unchecked. The value lands in out before it is tested, so out means something only when the
// function returns true.
bool number (const juce::XmlElement* e, const char* attribute, double lo, double hi, double& out,
             const juce::String& where, juce::String& problem)
{
    if (e == nullptr || ! e->hasAttribute (attribute))
    {
        problem = where + ": " + attribute + " is missing";
        return false;
    }
    const auto text = e->getStringAttribute (attribute).trim();
    out = text.getDoubleValue();
    // getDoubleValue reads as far as it can and ignores the rest, so "12abc" would pass as 12; the
    // character test refuses such text.
    if (! text.containsOnly ("0123456789.-+eE") || ! std::isfinite (out) || out < lo || out > hi)
    {
        problem = where + ": " + attribute + " \"" + text + "\" is not a number from " + juce::String (lo) + " to "
                  + juce::String (hi);
        return false;
    }
    return true;
}

// "hz:dB hz:dB ...", frequencies rising inside the audio band.
bool responsePoints (const juce::XmlElement* e, std::vector<Point>& out, const juce::String& where,
                     juce::String& problem)
{
    out.clear();
    if (e == nullptr)
    {
        problem = where + " is missing";
        return false;
    }
    juce::StringArray pairs;
    pairs.addTokens (e->getAllSubText(), " \t\r\n", "");
    pairs.removeEmptyStrings();
    double last = 0.0;
    for (const auto& pair : pairs)
    {
        const double hz = pair.upToFirstOccurrenceOf (":", false, false).getDoubleValue();
        const double db = pair.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
        // With last starting at 0, the first frequency must be above zero, and text that is no
        // number reads as 0 and fails there too. Equal frequencies are refused: after 100:0 the
        // point 100:3 fails because 100 is not greater than 100. The negated comparisons also turn
        // away a NaN, which would slip through a plain "less than" test.
        if (! pair.containsChar (':') || ! (hz > last) || hz >= 20000.0 || ! (db >= -80.0 && db <= 40.0))
        {
            problem = where + ": the point \"" + pair + "\" is not hz:dB with rising hz below 20000 and dB from -80 to 40";
            return false;
        }
        Point p;
        p.frequency = hz;
        p.gainDb = db;
        // Amplitude ratio, not power: -20 dB gives 0.1 and 6 dB about 1.995.
        p.gain = std::pow (10.0, db / 20.0);
        out.push_back (p);
        last = hz;
    }
    // The design extends the last two points to half the rate.
    if (out.size() < 2)
    {
        problem = where + " needs at least two points";
        return false;
    }
    return true;
}

bool colour (const juce::XmlElement* e, const char* attribute, juce::Colour& out, const juce::String& where,
             juce::String& problem)
{
    // A missing element becomes empty text, which fails the length test below, so a missing
    // element, a missing attribute and a malformed value share one message.
    const auto text = e == nullptr ? juce::String() : e->getStringAttribute (attribute).trim();
    if (text.length() != 6 || ! text.containsOnly ("0123456789abcdefABCDEF"))
    {
        problem = where + ": " + attribute + " wants six hex digits (rrggbb), not \"" + text + "\"";
        return false;
    }
    // The six digits carry no alpha, so full opacity is put in front: "1a2b3c" becomes 0xff1a2b3c.
    // Without it the colour would be fully transparent.
    out = juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) text.getHexValue32()));
    return true;
}
} // namespace

bool parseClone (const juce::XmlElement& e, CloneDesign& d, juce::String& problem)
{
    // Starting from a fresh design matters because the bias points further down are appended; a
    // reused design would otherwise keep those of its previous clone. After a failure the design
    // is left half filled and must not be used.
    d = CloneDesign();
    d.fileName = e.getStringAttribute ("file");
    const juce::String where = "clone \"" + d.fileName + "\"";
    // The name is later resolved against the output folder, so separators are refused to keep the
    // file directly inside it. The suffix alone is three characters long, hence the minimum of
    // four, and the ending has to be in lower case.
    if (! d.fileName.endsWith (".tg") || d.fileName.length() < 4
        || d.fileName.containsAnyOf ("/\\:*?\"<>|") || d.fileName != d.fileName.trim())
    {
        problem = where + ": file wants a plain name ending in .tg";
        return false;
    }
    const auto name = e.getStringAttribute ("name").trim();
    if (name.isEmpty() || name.containsAnyOf ("\r\n="))
    {
        problem = where + ": name wants one line of text without \"=\"";
        return false;
    }
    d.meta.set ("name", name);
    for (const char* key : { "amp", "cab", "type" })
        d.meta.set (key, e.getStringAttribute (key).trim());
    d.meta.set ("device", "0");
    d.meta.set ("caboptions", "0");

    auto& c = d.image;
    c.version = 15;
    c.algorithmVersion = 15;
    // The order of the three calls decides which faulty element is named, since the first failure
    // skips the rest.
    if (! responsePoints (e.getChildByName ("pre"), c.prePoints, where + " <pre>", problem)
        || ! responsePoints (e.getChildByName ("post"), c.postPoints, where + " <post>", problem)
        || ! responsePoints (e.getChildByName ("minuscab"), c.minusCabPoints, where + " <minuscab>", problem))
        return false;
    // No stored kernels: the model designs every FIR from its points.
    c.preMode = c.postMode = c.minusCabMode = 1;
    c.preLength = c.postLength = c.minusCabLength = 1024;
    c.prePending = c.postPending = true;
    // The model always plays its EQ-match FIR, so a clone without a matched
    // room response carries the identity: a unit impulse and a flat magnitude.
    c.eqMatchIR.assign (64, 0.0);
    c.eqMatchIR[0] = 1.0;
    c.eqMatchRef.assign (32, 1.0);

    const auto* gains = e.getChildByName ("gains");
    double pre = 0, drive = 0, master = 0, post = 0, postCab = 0, minusCab = 0;
    // pre, drive and master may be negative, while post, postcab and minuscab are stored as given
    // below and start at 0.001, so none of those three can be zero.
    if (! number (gains, "pre", -40, 40, pre, where + " <gains>", problem)
        || ! number (gains, "drive", -20, 60, drive, where + " <gains>", problem)
        || ! number (gains, "master", -40, 20, master, where + " <gains>", problem)
        || ! number (gains, "post", 0.001, 10, post, where + " <gains>", problem)
        || ! number (gains, "postcab", 0.001, 10, postCab, where + " <gains>", problem)
        || ! number (gains, "minuscab", 0.001, 10, minusCab, where + " <gains>", problem))
        return false;
    c.stageGains[0] = pre;
    c.stageGains[1] = drive;
    c.driveGain = 0;
    c.morphPosition = 0;
    c.outDb = static_cast<float> (master);
    c.postPathSelect = true;
    c.cloneHasCab = true;

    auto& m = c.head;
    // The same setting is kept in two forms: stageGains holds the decibels and this level the
    // linear factor. A pre of -20 is stored as -20 there and as 0.1 here, so both have to change
    // together.
    m.levels[0] = std::pow (10.0, pre / 20.0);
    m.levels[5] = post;
    m.levels[7] = postCab;
    m.levels[8] = minusCab;

    const auto* dist = e.getChildByName ("distortion");
    double curveDrive = 0, clipMix = 0, offset = 0;
    if (! number (dist, "drive", 0.05, 20, curveDrive, where + " <distortion>", problem)
        || ! number (dist, "clipmix", 0, 1, clipMix, where + " <distortion>", problem)
        || ! number (dist, "bias", -0.5, 0.5, offset, where + " <distortion>", problem))
        return false;
    m.distortion.curveType = 2;
    m.distortion.v[1] = offset;
    m.distortion.v[4] = curveDrive;
    m.distortion.v[5] = clipMix;
    m.distortion.antiAliased = true;

    // The bias the tubes shift to as the level rises: square x² + linear x
    // over the levels 0..1, stored as the 101-value table and three of its
    // points.
    const auto* bias = e.getChildByName ("bias");
    double depth = 0, square = 0, linear = 0;
    if (! number (bias, "depth", 0, 20, depth, where + " <bias>", problem)
        || ! number (bias, "square", -1, 1, square, where + " <bias>", problem)
        || ! number (bias, "linear", -1, 1, linear, where + " <bias>", problem))
        return false;
    // There is no constant term, so the curve is 0 at level 0 whatever the description says. With
    // square 0.4 and linear -0.2 it returns to 0 at level 0.5 and reaches 0.2 at level 1.
    const auto curve = [&] (double x) { return square * x * x + linear * x; };
    m.bias.depth = depth;
    // 101 entries make steps of 0.01 with both ends included: index 25 is level 0.25 and index 100
    // is level 1.
    m.bias.table.resize (101);
    for (size_t i = 0; i <= 100; ++i)
        m.bias.table[i] = curve (static_cast<double> (i) / 100.0);
    // These levels fall exactly on table entries 25, 50 and 100. Taking both from the same curve
    // keeps the points and the table in agreement.
    for (const double level : { 0.25, 0.5, 1.0 })
    {
        kvtTG::cloneimage::BiasPt p;
        p.level = level;
        p.value = curve (level);
        m.bias.points.push_back (p);
    }

    const auto* tone = e.getChildByName ("tone");
    double mode = 0, voicing = 0, bassRange = 0;
    if (! number (tone, "mode", 0, 3, mode, where + " <tone>", problem)
        || ! number (tone, "voicing", 0, 2, voicing, where + " <tone>", problem)
        || ! number (tone, "bassrange", 0, 1, bassRange, where + " <tone>", problem))
        return false;
    // The casts cut off fractions, so a mode of 2.7 selects 2, and 3 is reached only by exactly 3.
    c.tone.mode = static_cast<int32_t> (mode);
    c.tone.voicing = static_cast<int32_t> (voicing);
    c.tone.bassRange = bassRange != 0;
    // The order of the names is the order of the slots in the image's knobs array, bass at 0 to
    // presence at 3.
    const char* knobs[4] = { "bass", "mid", "treble", "presence" };
    for (int i = 0; i < 4; ++i)
        if (! number (tone, knobs[i], 0, 10, c.tone.knobs[i], where + " <tone>", problem))
            return false;
    c.toneStackOn = true;

    const auto* dyn = e.getChildByName ("dynamics");
    double sag = 0, chug = 0;
    if (! number (dyn, "sag", 0, 1, sag, where + " <dynamics>", problem)
        || ! number (dyn, "chug", 0, 1, chug, where + " <dynamics>", problem))
        return false;
    c.sag = static_cast<float> (sag);
    c.chug = static_cast<float> (chug);

    const auto* face = e.getChildByName ("face");
    // Evaluation stops at the first bad colour, so the colours after it keep their defaults.
    return colour (face, "body", d.body, where + " <face>", problem)
           && colour (face, "panel", d.panel, where + " <face>", problem)
           && colour (face, "grille", d.grille, where + " <face>", problem)
           && colour (face, "knob", d.knob, where + " <face>", problem)
           && colour (face, "trim", d.trim, where + " <face>", problem);
}

juce::Image drawThumbnail (const CloneDesign& d)
{
    // Begins fully transparent; the PNG made from this image keeps the cabinet's rounded corners
    // see-through.
    juce::Image image (juce::Image::ARGB, 128, 96, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> cabinet (4.0f, 8.0f, 120.0f, 84.0f);
    g.setColour (d.body);
    g.fillRoundedRectangle (cabinet, 8.0f);
    g.setColour (d.body.darker (0.6f));
    g.drawRoundedRectangle (cabinet.reduced (0.5f), 8.0f, 1.0f);
    // The handle on top.
    g.setColour (d.body.darker (0.4f));
    g.fillRoundedRectangle (44.0f, 2.0f, 40.0f, 8.0f, 3.0f);

    // Control panel with its knobs, the logo bar between.
    const juce::Rectangle<float> panel (10.0f, 14.0f, 108.0f, 22.0f);
    g.setColour (d.panel);
    g.fillRoundedRectangle (panel, 3.0f);
    for (int k = 0; k < 6; ++k)
    {
        const float cx = 20.0f + 17.6f * static_cast<float> (k), cy = 25.0f;
        g.setColour (d.knob);
        g.fillEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f);
        g.setColour (d.knob.contrasting (0.8f));
        const float a = -2.3f + 0.9f * static_cast<float> (k);
        g.drawLine (cx, cy, cx + 5.0f * std::sin (a), cy - 5.0f * std::cos (a), 1.4f);
    }

    // Speaker grille cloth with its weave.
    const juce::Rectangle<float> grille (10.0f, 40.0f, 108.0f, 46.0f);
    g.setColour (d.grille);
    g.fillRoundedRectangle (grille, 4.0f);
    // The diagonals run past both sides of the cloth, so they are clipped to it, and the saved
    // state lifts the clip again before the logo plate.
    g.saveState();
    g.reduceClipRegion (grille.toNearestInt());
    g.setColour (d.grille.darker (0.35f));
    for (float x = -50.0f; x < 130.0f; x += 5.0f)
    {
        g.drawLine (x, 86.0f, x + 46.0f, 40.0f, 0.8f);
        g.drawLine (x, 40.0f, x + 46.0f, 86.0f, 0.8f);
    }
    g.restoreState();
    // The logo plate.
    g.setColour (d.trim);
    g.fillRoundedRectangle (46.0f, 44.0f, 36.0f, 8.0f, 2.0f);
    g.setColour (d.trim.darker (0.5f));
    g.drawRoundedRectangle (46.0f, 44.0f, 36.0f, 8.0f, 2.0f, 0.8f);
    return image;
}

bool makeCloneFile (const CloneDesign& d, juce::MemoryBlock& bytes, juce::String& problem)
{
    // The model image has to come first, because replaceAll discards whatever bytes held before;
    // the embedded files and the trailer are then appended behind it.
    const std::string image = kvtTG::cloneimage::writeCloneImage (d.image);
    bytes.replaceAll (image.data(), image.size());

    kvtTG::CloneMetadata meta;
    for (const auto& key : d.meta.getAllKeys())
        meta[key] = d.meta[key];
    kvtTG::PackageFile metaFile { "meta.txt", kvtTG::makeCloneMetaText (meta) };

    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (drawThumbnail (d), png))
    {
        problem = d.fileName + ": the thumbnail could not be made";
        return false;
    }
    kvtTG::PackageFile thumbnail { "thumbnail.png", png.getMemoryBlock() };

    kvtTG::ClonePackageTrailer trailer;
    // The return value is compared with the number of files handed over, so a package with only
    // one of them counts as a failure. The same trailer object passes through both calls, files
    // first and trailer last. A failure here can leave bytes partly built, so the caller must not
    // write them.
    if (kvtTG::appendPackageFiles (bytes, trailer, { metaFile, thumbnail }) != 2
        || ! kvtTG::appendClonePackageTrailer (bytes, trailer))
    {
        problem = d.fileName + ": the package could not be made";
        return false;
    }
    return true;
}

int makeClones (const juce::File& description, const juce::File& folder, juce::String& problem)
{
    // Nothing touches the disk until each clone has parsed and the names are settled, so a faulty
    // description leaves the folder as it was.
    const auto xml = juce::XmlDocument::parse (description);
    if (xml == nullptr || ! xml->hasTagName ("clones"))
    {
        problem = description.getFullPathName() + " is not a <clones> description";
        return -1;
    }
    std::vector<CloneDesign> designs;
    juce::StringArray names;
    for (const auto* e : xml->getChildWithTagNameIterator ("clone"))
    {
        CloneDesign d;
        if (! parseClone (*e, d, problem))
            return -1;
        // Case is ignored here because "Lead.tg" and "lead.tg" are one file on some file systems,
        // where the second would replace the first.
        if (names.contains (d.fileName, true))
        {
            problem = "the file name " + d.fileName + " is used twice";
            return -1;
        }
        names.add (d.fileName);
        designs.push_back (std::move (d));
    }
    // This comparison does respect case, so "Default.tg" does not satisfy it. It also means that a
    // successful run returns at least 1.
    if (! names.contains ("default.tg"))
    {
        problem = "the description has no default.tg, the clone a new player starts with";
        return -1;
    }
    if (! folder.createDirectory())
    {
        problem = "cannot make " + folder.getFullPathName();
        return -1;
    }
    // Each file is built and written before the next one is started, so when one fails, the files
    // before it stay in the folder although the result is -1.
    for (const auto& d : designs)
    {
        juce::MemoryBlock bytes;
        if (! makeCloneFile (d, bytes, problem))
            return -1;
        const auto file = folder.getChildFile (d.fileName);
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            problem = "cannot write " + file.getFullPathName();
            return -1;
        }
    }
    return static_cast<int> (designs.size());
}
} // namespace qvclonegen
