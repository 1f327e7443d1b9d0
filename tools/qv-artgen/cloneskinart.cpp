/*
 * Draws the clone player's amplifier and pedal faces from two tables of skins. Each row is turned
 * into a small XML style, which is drawn over the player's rack panel for an amplifier or its
 * pedal panel for a pedal; the skins of one kind differ only in that style. Every finished face
 * then goes into its archive folder as three entries: the face at both scales, a thumbnail at one
 * size and a text with its label colour. The file name in the table ties these together, as it
 * names the entries, chooses the image format and seeds the texture.
 */
#include "tools/qv-artgen/cloneskinart.h"
#include "tools/qv-artgen/faces.h"

namespace artgen
{
namespace
{
// An amplifier's faceplate: cabinet covering, grille cloth, control plate.
struct AmpSkin
{
    // Also goes into the style's module attribute, so renaming a skin changes its grain as well as
    // its entries.
    const char* file;
    const char* title;
    // Colours are written 0xAARRGGBB. The ink serves twice: for the lettering on the face and as
    // the label colour in the skin's text entry.
    juce::uint32 tolex, grille, thread, piping, ink;
    const char* plate;         // "gold", "silver", or "painted" with plateColour
    // Read only when the plate is "painted"; the gold and silver rows carry 0 here.
    juce::uint32 plateColour;
    const char* badge;         // "brass" or "chrome"
};

// A pedal's face: the enclosure's paint and finish, the lettering.
struct PedalSkin
{
    // The extension matters: .jpg stores the face and its thumbnail as JPEG, anything else as PNG.
    const char* file;
    const char* title;
    const char* subtitle;
    const char* titleStyle;    // "block" or "script"
    juce::uint32 colour, ink;
    const char* finish;        // "gloss", "hammer", "flake"
    // Printed round the first row's knobs; nullptr: plain ticks (the
    // pedal's knobs stand too close for numbers).
    const char* marks;
    // Applies to gain, sag, chug and level, as do the marks; the other five knobs always have
    // their legends below, with plain ticks.
    const char* topPlace;      // where the first row's legends go: "above" or "below"
};

const AmpSkin ampSkins[] = {
    { "Default V2.jpg", "Clone", 0xff17191c, 0xff2e3338, 0xff9aa3ab, 0xffc9d2d9, 0xff15191d, "silver", 0, "chrome" },
    { "Tweed.png", "Tweed", 0xffb99a62, 0xff5a3a26, 0xffd9bd83, 0xff3a2616, 0xff1b1510, "silver", 0, "brass" },
    { "Black Panel.png", "Reverb", 0xff131313, 0xffa9aaa6, 0xffe7e6df, 0xffe8e8e8, 0xfff1f1f1, "painted", 0xff141416,
      "chrome" },
    { "British Gold.png", "Plexi", 0xff121110, 0xff5a2f22, 0xffc9a868, 0xffe8dcc0, 0xff1b1510, "gold", 0, "brass" },
    { "Boutique Cream.png", "Velvet", 0xffe5dcc4, 0xff3d2b26, 0xffa8876a, 0xff8a6a48, 0xff2a2018, "painted", 0xffeee4cc,
      "brass" },
    { "Modern Black Metal.png", "Hellfire", 0xff0b0b0c, 0xff1a1a1c, 0xff4a4d52, 0xff7b8088, 0xffd43a2a, "painted",
      0xff0d0d0f, "chrome" },
    { "Bass Head.png", "Bass 400", 0xff1d2a3a, 0xff222a33, 0xff6f8093, 0xffb7c3cf, 0xff101419, "silver", 0, "chrome" },
};

const PedalSkin pedalSkins[] = {
    { "Generic Style Silver [2].png", "Clone", "PEDAL CLONE", "block", 0xffb9bec4, 0xff1d2228, "hammer", nullptr, "above" },
    { "Green Drive.png", "Tube Drive", "OVERDRIVE", "script", 0xff3f8f4a, 0xfff4f1e0, "gloss", nullptr, "above" },
    { "Orange Fuzz.png", "Fuzz", "SILICON FUZZ", "block", 0xffe0702a, 0xff1c130c, "gloss", "0,5,10", "above" },
    { "Yellow Distortion.png", "Distortion", "HARD CLIPPING", "block", 0xffe8c230, 0xff15120a, "gloss", "MIN,MAX", "below" },
    { "Blue Compressor.png", "Squeeze", "OPTICAL COMPRESSOR", "script", 0xff2f5f9e, 0xffeef2f8, "hammer", nullptr, "above" },
    { "Red Boost.png", "Boost", "CLEAN BOOST", "block", 0xffb4262a, 0xfff6efe6, "flake", nullptr, "below" },
    { "Purple Flake.png", "Sustainer", "VIOLET FUZZ", "script", 0xff5b3a86, 0xfff1eaf8, "flake", nullptr, "above" },
};

// Always eight lower-case digits with the alpha first: 0xff17191c becomes "ff17191c". The padding
// keeps leading zeros, which a colour with a low alpha would otherwise lose.
juce::String hex (juce::uint32 argb) { return juce::String::toHexString ((juce::int64) argb).paddedLeft ('0', 8); }

// Adds one knob's legend to the style, which owns the new element. Scale and marks belong
// together: "marks" comes with a comma-separated list, "ticks" with nullptr, and then no marks
// attribute is written.
void addLegend (juce::XmlElement& style, const char* map, const char* text, const juce::String& place,
                const juce::String& scale, const char* marks = nullptr)
{
    auto* l = style.createNewChildElement ("legend");
    l->setAttribute ("map", map);
    l->setAttribute ("text", text);
    l->setAttribute ("place", place);
    l->setAttribute ("scale", scale);
    if (marks != nullptr)
        l->setAttribute ("marks", marks);
}

juce::XmlElement ampStyle (const AmpSkin& s)
{
    juce::XmlElement style ("panel");
    // The module names the texture seed: each skin has its own grain.
    style.setAttribute ("module", juce::String ("skin ") + s.file);
    style.setAttribute ("view", "rack");
    style.setAttribute ("face", "amp");
    style.setAttribute ("tolex", hex (s.tolex));
    style.setAttribute ("grille", hex (s.grille));
    style.setAttribute ("thread", hex (s.thread));
    style.setAttribute ("piping", hex (s.piping));
    style.setAttribute ("ink", hex (s.ink));
    style.setAttribute ("plate", s.plate);
    // Wrapped in a String because comparing two char pointers would compare addresses, not the
    // text.
    if (juce::String (s.plate) == "painted")
        style.setAttribute ("platecolour", hex (s.plateColour));
    style.setAttribute ("badge", s.badge);
    style.setAttribute ("title", s.title);
    style.setAttribute ("jacks", 0);
    // The rack panel's knobs stand close: ticks, with the ends of the two
    // level knobs marked.
    addLegend (style, "fGain", "GAIN", "below", "marks", "-15,0,+15");
    for (const auto& [map, text] : { std::pair { "fSag", "SAG" }, std::pair { "fChug", "CHUG" },
                                     std::pair { "fBass", "BASS" }, std::pair { "fMid", "MIDDLE" },
                                     std::pair { "fTreble", "TREBLE" }, std::pair { "fPresence", "PRESENCE" } })
        addLegend (style, map, text, "below", "ticks");
    addLegend (style, "fMaster", "MASTER", "below", "marks", "-40,+10");
    addLegend (style, "fMorph", "MORPH", "below", "ticks");
    // Built by hand because the switch needs a tag and named positions, separated by a bar, in
    // place of a knob's scale and marks.
    auto* power = style.createNewChildElement ("legend");
    power->setAttribute ("map", "MODULE_ENABLE");
    power->setAttribute ("tag", "jControlFilmstrip");
    power->setAttribute ("text", "POWER");
    power->setAttribute ("place", "below");
    power->setAttribute ("positions", "STANDBY|ON");
    return style;
}

juce::XmlElement pedalStyle (const PedalSkin& s)
{
    juce::XmlElement style ("panel");
    style.setAttribute ("module", juce::String ("skin ") + s.file);
    style.setAttribute ("view", "pedal");
    style.setAttribute ("face", "pedal");
    style.setAttribute ("colour", hex (s.colour));
    style.setAttribute ("ink", hex (s.ink));
    style.setAttribute ("finish", s.finish);
    style.setAttribute ("title", s.title);
    style.setAttribute ("subtitle", s.subtitle);
    style.setAttribute ("titlestyle", s.titleStyle);
    style.setAttribute ("brand", "QUORVANE");
    // The scale follows from the table: "0,5,10" gives "marks" and nullptr gives "ticks", so a row
    // cannot ask for marks without a list.
    const juce::String top (s.topPlace), scale (s.marks != nullptr ? "marks" : "ticks");
    addLegend (style, "fGain", "GAIN", top, scale, s.marks);
    addLegend (style, "fSag", "SAG", top, scale, s.marks);
    addLegend (style, "fChug", "CHUG", top, scale, s.marks);
    addLegend (style, "fMaster", "LEVEL", top, scale, s.marks);
    for (const auto& [map, text] : { std::pair { "fBass", "BASS" }, std::pair { "fMid", "MID" },
                                     std::pair { "fTreble", "TREBLE" }, std::pair { "fPresence", "PRES" },
                                     std::pair { "fMorph", "MORPH" } })
        addLegend (style, map, text, "below", "ticks");
    return style;
}

// The pickers show a skin at most this wide (the amp grid's cell at GUI
// scale 2) or this high (a pedal cell).
constexpr int ampThumbnailWidth = 460;
// Handed to addSkin as the width; the height then follows from the face's proportions.
constexpr int pedalThumbnailSize = 200;

// Takes the face by value, because it sets the format and finally moves the picture into the
// folder. Its double-size image must not be empty, since the thumbnail's height is divided by its
// width.
void addSkin (Folder& folder, Picture face, int thumbnailWidth, juce::uint32 labelColour)
{
    face.jpeg = face.name.endsWithIgnoreCase (".jpg");
    const auto& large = face.images[1];
    Picture thumbnail;
    thumbnail.name = "thumbnail " + face.name;
    thumbnail.jpeg = face.jpeg;
    // Reduced from the double-size image for more detail. A large face of 1840 x 600 would give
    // 460 x 150; the cast to double keeps the fraction until the rounding. Only the first image is
    // filled, which is why the thumbnail goes into singles.
    thumbnail.images[0] = large.rescaled (
        thumbnailWidth, juce::roundToInt ((double) large.getHeight() * thumbnailWidth / large.getWidth()),
        juce::Graphics::highResamplingQuality);
    folder.singles.push_back (thumbnail);
    // "load skin" reads the skin's name with ".txt" added.
    folder.texts.push_back ({ face.name + ".txt", "colour = " + hex (labelColour) + "\n" });
    // Must stay last: the name and the large image used above belong to the face, and the move
    // empties it.
    folder.pictures.push_back (std::move (face));
}
} // namespace

// Both panels are checked before anything is drawn, so a missing one throws while the catalogue is
// still unchanged.
void makeCloneSkinArt (Catalogue& catalogue, const juce::File& modulesFolder)
{
    const auto player = modulesFolder.getChildFile ("cloneplayer");
    const auto rack = player.getChildFile ("gui_rack.xml"), pedal = player.getChildFile ("gui_pedal.xml");
    if (! rack.existsAsFile() || ! pedal.existsAsFile())
        throw Failure ("no Clone Player panels in " + player.getFullPathName().toStdString());

    // Creates the folder on first use, or adds to it if it exists. The reference stays valid even
    // if other folders are added, because a std::map does not move its elements.
    auto& amps = catalogue.folders["presets/customizations/tg_amps"];
    for (const auto& s : ampSkins)
        addSkin (amps, drawStyledFace (catalogue, rack, ampStyle (s), s.file), ampThumbnailWidth, s.ink);
    auto& stomps = catalogue.folders["presets/customizations/tg_stomps"];
    for (const auto& s : pedalSkins)
        addSkin (stomps, drawStyledFace (catalogue, pedal, pedalStyle (s), s.file), pedalThumbnailSize, s.ink);
}
} // namespace artgen
