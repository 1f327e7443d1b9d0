// SVG drawings as a panel's background or decoration reach the player:
// through the archive's picture reader, as a module's panel reads them.
#include "presets/boundedsvg.h"
#include "presets/imagebounds.h"
#include "presets/simplearchive.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/xmltrees.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace boundedsvg_tests
{
namespace
{
juce::MemoryBlock png (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::uint32 crc32 (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A 1 x 1 PNG whose header states another size, its checksum made right:
// the decoder believes it.
juce::MemoryBlock statingPng (juce::uint32 width, juce::uint32 height)
{
    auto bytes = png (1, 1, juce::Colours::red);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    for (int i = 0; i < 4; ++i)
    {
        b[16 + i] = (juce::uint8) (width >> (24 - 8 * i));
        b[20 + i] = (juce::uint8) (height >> (24 - 8 * i));
    }
    const auto crc = crc32 (b + 12, 17);
    for (int i = 0; i < 4; ++i)
        b[29 + i] = (juce::uint8) (crc >> (24 - 8 * i));
    return bytes;
}

juce::String dataLink (const juce::MemoryBlock& bytes)
{
    return "data:image/png;base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}

juce::String svg (const juce::String& body, int size = 40)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\""
           + juce::String (size) + "\" height=\"" + juce::String (size) + "\">" + body + "</svg>";
}

juce::Image render (const juce::Drawable& drawable, int size = 40)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    drawable.draw (g, 1.0f);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The bounded reader's drawing of an SVG text, pixel for pixel as JUCE's
// parser draws it unbounded, with nothing refused; at the drawing's own size
// (within 8 to 512 pixels) or at the usual 40.
void expectDrawnAsJuceDrawsIt (const juce::String& text, bool atItsOwnSize)
{
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    juce::String why;
    const auto ours = qv::createBoundedSvgDrawable (*xml, nullptr, {}, &why);
    ASSERT_NE (ours, nullptr) << why;
    EXPECT_TRUE (why.isEmpty()) << why;
    const auto juces = juce::Drawable::createFromSVG (*xml);
    ASSERT_NE (juces, nullptr);
    int size = 40;
    if (atItsOwnSize)
    {
        const auto corner = juces->getDrawableBounds().getSmallestIntegerContainer().getBottomRight();
        size = juce::jlimit (8, 512, juce::jmax (corner.x, corner.y));
    }
    EXPECT_TRUE (samePixels (render (*ours, size), render (*juces, size)));
}

// A module's folder holding the drawing, read as a panel reads a picture.
struct ModuleFolder
{
    qvtest::TempFolder root;
    juce::File folder = root.file ("module");
    jSimpleArchiveDirectory archive;

    ModuleFolder()
    {
        folder.createDirectory();
        archive.open (folder.getFullPathName());
    }

    // The picture the archive's reader makes of the drawing, on a thread of
    // its own: a reader that recurses without end or waits on a pipe fails
    // the test rather than holding the run.
    std::shared_ptr<juce::Image> read (const juce::String& text, const juce::String& name = "panel.svg")
    {
        folder.getChildFile (name).replaceWithText (text);
        auto image = std::make_shared<juce::Image>();
        auto* a = &archive;
        const bool done = qvtest::finishesWithin (20000, [a, image, name] { *image = a->getImage (name, true); });
        EXPECT_TRUE (done) << "the picture reader did not return in 20 s";
        return done ? image : nullptr;
    }
};
} // namespace

// A drawing whose references loop or multiply: a <use> naming itself
// crashed the editor (30,832 frames of JUCE's parser), and clip paths whose
// content is clipped by the one before, twice over, double the parser's
// work per level. Each is refused and named; the picture is left out.
TEST (BoundedSvg, ReferencesThatLoopOrMultiplyAreRefused)
{
    juce::MemoryOutputStream doubling, chained, uses;
    doubling << "<defs><clipPath id=\"c0\"><rect width=\"9\" height=\"9\"/></clipPath>";
    for (int k = 1; k <= 40; ++k)
        doubling << "<clipPath id=\"c" << k << "\"><g><rect width=\"9\" height=\"9\" clip-path=\"url(#c" << (k - 1)
                 << ")\"/><rect width=\"8\" height=\"8\" clip-path=\"url(#c" << (k - 1) << ")\"/></g></clipPath>";
    doubling << "</defs><rect width=\"9\" height=\"9\" clip-path=\"url(#c40)\"/>";
    for (int k = 0; k < 3000; ++k)
        chained << "<use id=\"u" << k << "\" xlink:href=\"#u" << (k + 1) << "\"/>";
    chained << "<rect id=\"u3000\" width=\"9\" height=\"9\"/>";
    for (int k = 0; k < 20000; ++k)
        uses << "<use xlink:href=\"#far\"/>";
    for (int k = 0; k < 20000; ++k)
        uses << "<g/>";
    uses << "<rect id=\"far\" width=\"1\" height=\"1\"/>";

    struct Case
    {
        const char* what;
        juce::String body, why;
    };
    const std::vector<Case> cases = {
        { "a <use> naming itself", "<g><g><use id=\"a\" xlink:href=\"#a\"/></g></g>", "its references loop" },
        { "two naming each other", "<use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#a\"/>",
          "its references loop" },
        { "a clip path clipping its own content",
          "<g clip-path=\"url(#c)\"><clipPath id=\"c\"><g><rect width=\"5\" height=\"5\"/></g></clipPath>"
          "<rect width=\"9\" height=\"9\"/></g>",
          "its references loop" },
        { "a clip path named by a style", "<clipPath id=\"c\"><g style=\"clip-path: url(#c)\"><rect/></g></clipPath>"
                                          "<rect width=\"9\" height=\"9\" style=\"clip-path:url(#c)\"/>",
          "its references loop" },
        { "clip paths doubling for 40 levels", doubling.toString(), "resolving its references would take more than" },
        { "a chain of 3000 <use>s", chained.toString(), "its references nest deeper than the parser may follow" },
        { "20000 <use>s of an element far down", uses.toString(), "resolving its references would take more than" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ModuleFolder module;
        const qvtest::AlertRecorder alerts;
        const auto image = module.read (svg (c.body));
        ASSERT_NE (image, nullptr);
        EXPECT_FALSE (image->isValid());
        ASSERT_EQ (alerts.texts().size(), 1u);
        EXPECT_TRUE (alerts.texts()[0].startsWith ("Error loading module: panel.svg: " + c.why)) << alerts.texts()[0];
    }
}

// JUCE's parser takes a shape's bounds in whole pixels by casting floats to
// int, which is undefined past 2^31 (the sanitizers stop there; x86 gives
// INT_MIN), and works on in int after: a drawing whose numbers, scaled by
// its transforms and view box, reach that far is refused.
TEST (BoundedSvg, CoordinatesBeyondWhatThePixelBoundsHoldAreRefused)
{
    const char* const bodies[] = {
        "<rect x=\"3e9\" width=\"1\" height=\"1\"/>",
        "<path d=\"M0 0 l2e9 0 l2e9 0\" stroke=\"black\"/>",
        "<g transform=\"scale(1e5)\"><g transform=\"matrix(1e5 0 0 1 0 0)\"><rect width=\"1e3\" height=\"1\"/></g></g>",
        "<g transform=\"skewX(89.99999)\"><rect width=\"1e4\" height=\"1e4\"/></g>",
        "<svg viewBox=\"0 0 1e-6 1e-6\" preserveAspectRatio=\"none\" width=\"40\" height=\"40\"><rect width=\"1e3\" height=\"1\"/></svg>",
        "<defs><rect id=\"r\" width=\"1e5\" height=\"1\"/></defs><g transform=\"scale(1e5)\"><use xlink:href=\"#r\"/></g>",
    };
    for (const auto* body : bodies)
    {
        SCOPED_TRACE (body);
        juce::String why;
        EXPECT_EQ (qv::parseBoundedSvg (svg (body), nullptr, {}, &why), nullptr);
        EXPECT_TRUE (why.startsWith ("its coordinates, as its transforms scale and move them, reach beyond")) << why;
    }
    EXPECT_NE (qv::parseBoundedSvg (svg ("<g transform=\"scale(100)\"><rect width=\"1e5\" height=\"1\"/></g>"), nullptr, {}),
               nullptr);
}

// What a drawing may reference within the bounds draws as JUCE's parser
// drew it, pixel for pixel.
TEST (BoundedSvg, ReferencesWithinTheBoundsDrawAsBefore)
{
    const char* const bodies[] = {
        "<defs><rect id=\"r\" width=\"10\" height=\"6\"/></defs><use xlink:href=\"#r\" fill=\"red\"/>"
        "<use xlink:href=\"#u\" transform=\"translate(0,20)\"/><use id=\"u\" xlink:href=\"#r\" fill=\"blue\"/>",
        "<defs><linearGradient id=\"g0\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\"/>"
        "</linearGradient><linearGradient id=\"g1\" xlink:href=\"#g0\" x1=\"0\" x2=\"1\"/></defs>"
        "<rect width=\"40\" height=\"20\" fill=\"url(#g1)\"/><circle cx=\"20\" cy=\"30\" r=\"8\" stroke=\"url(#g0)\"/>",
        "<clipPath id=\"c\"><circle cx=\"20\" cy=\"20\" r=\"15\"/></clipPath>"
        "<g clip-path=\"url(#c)\"><rect width=\"40\" height=\"40\" fill=\"green\"/><rect width=\"20\" height=\"40\"/></g>",
        "<style>.a { fill: #123456 } .b { stroke: red; stroke-width: 3 }</style>"
        "<rect class=\"a\" width=\"30\" height=\"30\"/><line class=\"b\" x1=\"0\" y1=\"0\" x2=\"40\" y2=\"40\"/>",
        "<text id=\"t\" x=\"2\" y=\"20\" font-size=\"12\">Hi</text><use xlink:href=\"#t\" x=\"10\" y=\"10\"/>",
        "<line x1=\"0\" y1=\"5\" x2=\"40\" y2=\"5\" stroke=\"black\" stroke-width=\"2\" stroke-dasharray=\"4,2\"/>"
        "<g stroke-dasharray=\"1 0 3\"><circle cx=\"20\" cy=\"20\" r=\"9\" stroke=\"red\"/></g>"
        "<path d=\"M0 30 H40\" style=\"stroke: blue; stroke-dasharray: 5%, 1mm\"/>"
        "<style>.d { stroke: green; stroke-dasharray: 2 }</style><rect class=\"d\" x=\"2\" y=\"34\" width=\"30\" height=\"4\"/>",
        "<path d=\"M2 2 h30 v10 H2 z m5 20 l10 5 10 -5\" stroke=\"red\" fill=\"none\"/>"
        "<path d=\"M4 30 c5 -5 10 5 15 0 s10 5 15 0 Q30 38 20 38 T4 30 A8 4 0 0 1 20 34\"/>",
    };
    for (const auto* body : bodies)
    {
        SCOPED_TRACE (body);
        expectDrawnAsJuceDrawsIt (svg (body), false);
    }
}

// JUCE's parser lays a line's dashes out as it reads them, one by one in
// single precision: short dashes on a long line (as an attribute, in a
// style, in a style sheet, from a group) take time and memory beyond any
// drawing's, and those shorter than its precision never end. Such a line
// is drawn solid, and named.
TEST (BoundedSvg, DashesTooManyForTheirLineAreDrawnSolid)
{
    const char* const bodies[] = {
        "<path d=\"M0 20 L200000 20\" stroke=\"black\" stroke-dasharray=\"0.5\"/>",
        "<path d=\"M0 20 L200000 20\" style=\"stroke: black; stroke-dasharray: 0.5 0.5\"/>",
        "<style>.d { stroke: black; stroke-dasharray: 1 }</style><path class=\"d\" d=\"M0 20 L200000 20\"/>",
        "<g stroke-dasharray=\"0\" stroke=\"black\"><path d=\"M0 20 L2000 20\" stroke-dasharray=\"0, 0\"/></g>",
    };
    const auto solidLine = juce::Drawable::createFromSVG (
        *juce::parseXML (svg ("<path d=\"M0 20 L200000 20\" stroke=\"black\"/>")));
    const auto solid = render (*solidLine);
    for (const auto* body : bodies)
    {
        SCOPED_TRACE (body);
        auto outcome = std::make_shared<std::pair<bool, juce::String>>();
        const auto text = svg (body);
        ASSERT_TRUE (qvtest::finishesWithin (20000, [text, outcome, solid] {
            juce::String why;
            const auto drawable = qv::parseBoundedSvg (text, nullptr, {}, &why);
            outcome->first = drawable != nullptr && samePixels (render (*drawable), solid);
            outcome->second = why;
        })) << "the parser did not return in 20 s";
        EXPECT_TRUE (outcome->first) << "drawn solid";
        EXPECT_EQ (outcome->second, "a dashed line whose dashes are too many or too short for its length is drawn solid");
    }
}

// Every SVG the program ships (schematic symbols, and the icons and art of
// the built interface archives) draws as JUCE's parser drew it.
TEST (BoundedSvg, EveryBundledDrawingDrawsAsBefore)
{
    int drawings = 0;
    auto compare = [&] (const juce::String& text, const juce::String& what) {
        SCOPED_TRACE (what);
        expectDrawnAsJuceDrawsIt (text, true);
        ++drawings;
    };
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (qvtest::sourcePath()).getChildFile ("data"), true,
                                                            "*.svg", juce::File::findFiles))
        compare (entry.getFile().loadFileAsString(), entry.getFile().getFullPathName());
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (qvtest::binaryPath()).getChildFile ("shared/gui"),
                                                            false, "*.sa", juce::File::findFiles))
    {
        jSimpleArchive archive (entry.getFile().getFullPathName());
        for (const auto& e : archive.getEntries())
            if (e.name.endsWithIgnoreCase (".svg"))
                compare (archive.readEntryAsString (e.name), entry.getFile().getFileName() + ": " + e.name);
    }
    EXPECT_GT (drawings, 40) << "data/ and the interface archives hold some 60";
}

// A picture inside a drawing is measured as every picture is, and read only
// from its data or from beside the drawing in the module's own folder: a
// picture stating 40000 x 40000 crashed the editor, one naming a file
// elsewhere on the machine was drawn as the panel's face, and one naming a
// pipe held the editor for ever. Each is left out and named; the rest of
// the drawing is drawn.
TEST (BoundedSvg, PicturesAreMeasuredAndReadFromTheModuleAlone)
{
    ModuleFolder module;
    const auto red = png (4, 4, juce::Colours::red);
    ASSERT_TRUE (module.folder.getChildFile ("pics").createDirectory().wasOk());
    ASSERT_TRUE (module.folder.getChildFile ("pics/red.png").replaceWithData (red.getData(), red.getSize()));
    const auto outside = module.root.file ("outside.png");
    ASSERT_TRUE (outside.replaceWithData (red.getData(), red.getSize()));
    ASSERT_TRUE (outside.createSymbolicLink (module.folder.getChildFile ("pics/link.png"), true));
    ASSERT_EQ (::mkfifo (module.folder.getChildFile ("pics/pipe.png").getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        const char* what;
        juce::String link, attributes;
        bool drawn;
        const char* why;
    };
    const std::vector<Case> cases = {
        { "beside the drawing", "pics/red.png", "", true, "" },
        { "in its data", dataLink (red), "", true, "" },
        { "drawn larger", "pics/red.png", " width=\"8\" height=\"8\"", true, "" },
        { "stating 40000 x 40000", dataLink (statingPng (40000, 40000)), "", false,
          "the picture in its data was left out: the image is 40000 x 40000 pixels" },
        { "drawn at 40000 x 40000", "pics/red.png", " width=\"40000\" height=\"40000\"", false,
          "the \"pics/red.png\" was left out: it is drawn at 40000 x 40000" },
        { "outside by ..", "../outside.png", "", false, "the \"../outside.png\" was left out: it names a file outside" },
        { "outside by its path", outside.getFullPathName(), "", false, "was left out: it names a file outside" },
        { "outside as a URL", "file://" + outside.getFullPathName(), "", false, "was left out: it names a file outside" },
        { "outside through a link", "pics/link.png", "", false,
          "the \"pics/link.png\" was left out: the archive or folder of the drawing holds no such file" },
        { "a pipe", "pics/pipe.png", "", false, "the \"pics/pipe.png\" was left out: the archive or folder" },
        { "a pipe by its path", module.folder.getChildFile ("pics/pipe.png").getFullPathName(), "", false,
          "was left out: it names a file outside" },
        { "a device", "/dev/zero", "", false, "the \"/dev/zero\" was left out: it names a file outside" },
        { "no picture", "pics", "", false, "the \"pics\" was left out: the archive or folder of the drawing" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const qvtest::AlertRecorder alerts;
        const auto image = module.read (svg ("<rect width=\"40\" height=\"40\" fill=\"white\"/>"
                                             "<rect x=\"30\" y=\"30\" width=\"10\" height=\"10\" fill=\"blue\"/>"
                                             "<image x=\"0\" y=\"0\" xlink:href=\"" + c.link + "\"" + c.attributes + "/>"));
        ASSERT_NE (image, nullptr);
        ASSERT_TRUE (image->isValid()) << "the rest of the drawing is drawn";
        EXPECT_EQ (image->getPixelAt (35, 35), juce::Colours::blue);
        EXPECT_EQ (image->getPixelAt (2, 2), c.drawn ? juce::Colours::red : juce::Colours::white);
        if (c.drawn)
        {
            EXPECT_TRUE (alerts.texts().empty()) << alerts.texts().front();
            continue;
        }
        EXPECT_EQ (alerts.texts().size(), 1u);
        if (! alerts.texts().empty())
        {
            EXPECT_TRUE (alerts.texts()[0].contains (c.why)) << alerts.texts()[0];
        }
    }

    // A picture drawn once more for each <use> of it counts each time.
    juce::String many ("<image id=\"p\" xlink:href=\"pics/red.png\" width=\"4000\" height=\"4000\"/>");
    for (int k = 0; k < 3; ++k)
        many << "<use xlink:href=\"#p\"/>";
    const qvtest::AlertRecorder alerts;
    const auto image = module.read (svg (many));
    ASSERT_NE (image, nullptr);
    EXPECT_FALSE (image->isValid());
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].contains ("its pictures, as often as it draws them, take more than")) << alerts.texts()[0];
}
} // namespace boundedsvg_tests
