/*
 * Checks what jSimpleArchive hands back for text, value trees, XML, images and filmstrips, plus
 * the image resampling functions used for scaling. A test builds its entries in memory with the
 * small helpers, has the fixture pack them into an archive file in a temporary folder, then opens
 * that file by path and compares results. Scale and fallback are set on the opened archive
 * objects, so the order of setScale calls within a test decides which sizes the later lookups
 * expect. Flat colours identify which stored entry was picked, while widths and heights show how
 * it was resized.
 */
#include "presets/hostservices.h"
#include "presets/imageresample.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

namespace archive_readers_tests
{
namespace
{

namespace
{
juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    img.clear (img.getBounds(), c);
    return img;
}

// Returns the encoded file bytes, not pixels. The PNG default is lossless, so exact colour
// comparisons hold after a round trip.
juce::MemoryBlock encode (const juce::Image& img, bool jpeg = false)
{
    juce::MemoryOutputStream out;
    if (jpeg)
        juce::JPEGImageFormat().writeImageToStream (img, out);
    else
        juce::PNGImageFormat().writeImageToStream (img, out);
    return out.getMemoryBlock();
}

// Builds a filmstrip entry: three header bytes (frame width, frame height, frame count) followed
// directly by the PNG data. Each header value is cast to one byte, so it must stay within 0 to
// 255; a width of 300 would be stored as 44. The image size is not checked against the header,
// which lets tests store strips taller than height times count.
juce::MemoryBlock filmstrip (int fw, int fh, int count, const juce::Image& png)
{
    juce::MemoryBlock b;
    const uint8_t head[3] = { (uint8_t) fw, (uint8_t) fh, (uint8_t) count };
    b.append (head, 3);
    const auto p = encode (png);
    b.append (p.getData(), p.getSize());
    return b;
}

// The byte count leaves out the terminating null, so the entry holds just the characters.
juce::MemoryBlock text (const juce::String& s)
{
    return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8());
}

struct ReadersTest : ::testing::Test
{
    // A fixture member outlives the locals of a test body, so archives opened there are destroyed
    // before the folder object is.
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;

    // Packs name/bytes pairs into an archive file and returns its path.
    juce::String pack (const juce::String& file, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& items)
    {
        // Files packed by one test share the folder, so each call needs its own file name.
        const auto path = tmp.file (file).getFullPathName();
        // The writer is local and is destroyed before the caller receives the path, so a test can
        // open the file straight away.
        jSimpleArchiveCreate w (path);
        // Queues the items from last to first, the reverse of the order in the test's list.
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            w.getQueue().push_back ({ it->first, it->second });
        return path;
    }
};
}

// Covers decoding, line splitting and tree loading, including damaged trees that must give an
// invalid result instead of a crash or a huge allocation.
TEST_F (ReadersTest, TextLinesAndValueTrees)
{
    juce::MemoryOutputStream utf16;
    // The two true arguments ask for UTF-16 with a byte order mark, which the reader can use to
    // tell it from UTF-8.
    utf16.writeText (juce::CharPointer_UTF8 ("h\xc3\xa9llo"), true, true, nullptr);
    juce::ValueTree tree ("preset");
    tree.setProperty ("name", "Lead", nullptr);
    tree.appendChild (juce::ValueTree ("child"), nullptr);
    juce::MemoryOutputStream treeBytes;
    tree.writeToStream (treeBytes);

    // Counts a stream cannot hold: a property count, a child count and an
    // array length far past the data.
    const char hugeProps[] = { 'p', 0, 4, (char) 0xff, (char) 0xff, (char) 0xff, 0x7f };
    const char hugeChildren[] = { 'p', 0, 0, 4, (char) 0xff, (char) 0xff, (char) 0xff, 0x7f };
    const char hugeArray[] = { 'p', 0, 1, 'a', 0, 1, 6, 7, 4, (char) 0xff, (char) 0xff, (char) 0xff, 0x7f, 0 };
    // An invalid grandchild ends its parent's children only; the root then
    // reads a sibling with a huge property count.
    const char sibling[] = { 'r', 0, 0, 1, 2, 'c', 0, 0, 1, 1, 0, 'd', 0, 4, (char) 0xff, (char) 0xff, (char) 0xff, 0x7f };
    // 20000 levels of 5 bytes make 100000 bytes in which each node announces one child, and the
    // last one's child is absent. A reader that recursed without a depth limit would nest 20000
    // calls here.
    juce::MemoryBlock deep;
    for (int i = 0; i < 20000; ++i)
    {
        const char level[] = { 'd', 0, 0, 1, 1 };   // type, no properties, one child
        deep.append (level, 5);
    }

    // Holds a good tree under the same name as the damaged entry below. It is declared before the
    // archive that points to it, so it is destroyed after it.
    jSimpleArchive fallbackArchive (pack ("fb.sa", { { "bad.vt", juce::MemoryBlock (treeBytes.getData(), treeBytes.getDataSize()) } }));
    jSimpleArchive a (pack ("t.sa", {
        { "utf8.txt", text (juce::CharPointer_UTF8 ("\xef\xbb\xbfplain \xc3\xa9")) },
        { "utf16.txt", utf16.getMemoryBlock() },
        { "lines.txt", text ("a\nb\r\nc\rd\n") },
        { "one.txt", text ("single") },
        { "empty.txt", {} },
        { "tree.vt", juce::MemoryBlock (treeBytes.getData(), treeBytes.getDataSize()) },
        { "bad.vt", text ("not a tree") },
        { "props.vt", juce::MemoryBlock (hugeProps, sizeof (hugeProps)) },
        { "children.vt", juce::MemoryBlock (hugeChildren, sizeof (hugeChildren)) },
        { "array.vt", juce::MemoryBlock (hugeArray, sizeof (hugeArray)) },
        { "deep.vt", deep },
        { "sibling.vt", juce::MemoryBlock (sibling, sizeof (sibling)) },
    }));
    a.setFallback (&fallbackArchive, false);

    // The name differs in case from the stored one, so lookup ignores case. The byte order mark
    // must not appear in the text.
    EXPECT_EQ (a.readEntryAsString ("UTF8.txt"), juce::String (juce::CharPointer_UTF8 ("plain \xc3\xa9")));
    EXPECT_EQ (a.readEntryAsString ("utf16.txt"), juce::String (juce::CharPointer_UTF8 ("h\xc3\xa9llo")));
    EXPECT_EQ (a.readEntryAsString ("none.txt"), "");
    // A line feed, a carriage return and the pair of both each end one line. The final break
    // leaves an empty fifth line.
    EXPECT_EQ (a.readEntryAsLines ("lines.txt"), juce::StringArray ({ "a", "b", "c", "d", "" }));
    EXPECT_EQ (a.readEntryAsLines ("one.txt"), juce::StringArray ("single"));
    // An entry with no bytes gives no lines at all, not one empty line, and so looks the same as a
    // missing entry.
    EXPECT_TRUE (a.readEntryAsLines ("empty.txt").isEmpty());
    EXPECT_TRUE (a.readEntryAsLines ("none.txt").isEmpty());

    const auto back = a.readEntryAsValueTree ("tree.vt");
    EXPECT_TRUE (back.isEquivalentTo (tree));
    // An unreadable tree here is replaced by the fallback's.
    EXPECT_TRUE (a.readEntryAsValueTree ("bad.vt").isEquivalentTo (tree));
    // The fallback holds none of these names, so nothing can stand in for the unreadable trees.
    for (const char* name : { "props.vt", "children.vt", "array.vt", "deep.vt", "sibling.vt", "none.vt" })
        EXPECT_FALSE (a.readEntryAsValueTree (name).isValid()) << name;

    // readEntry appends to the block instead of replacing its content: "pre" plus "single" gives
    // "presingle". Callers that reuse a block must clear it themselves.
    juce::MemoryBlock block ("pre", 3);
    EXPECT_TRUE (a.readEntry ("one.txt", block));
    EXPECT_EQ (block.toString(), "presingle");
    EXPECT_FALSE (a.readEntry ("none", block));
}

// Geometry attributes become (value + offset) * scale for positions and value * scale for sizes.
// Other attributes keep their text.
TEST_F (ReadersTest, XmlGeometryIsOffsetThenScaled)
{
    const juce::String xml = "<panel x=\"5\" y=\"3\" cx=\"20\" other=\"7\">"
                             "<knob x=\"1\" y=\"2\" cy=\"4\"/>"
                             "<label MapName=\"clonename\" x=\"5\" y=\"3\"><inner x=\"1\"/></label>"
                             "<bad x=\"abc\"/>"
                             "</panel>";
    jSimpleArchive a (pack ("x.sa", { { "gui/panel.xml", text (xml) }, { "broken.xml", text ("<a><b></a>") } }));
    a.setScale (2.0);

    // The backslash finds an entry stored with a forward slash. The offsets are 10 for x and 0 for
    // y.
    auto e = a.readXml ("gui\\panel.xml", false, 10.0, 0.0);
    ASSERT_NE (e, nullptr);
    // x is (5 + 10) * 2 = 30 and y is (3 + 0) * 2 = 6, while the size cx takes no offset: 20 * 2 =
    // 40.
    EXPECT_DOUBLE_EQ (e->getDoubleAttribute ("x"), 30.0);
    EXPECT_DOUBLE_EQ (e->getDoubleAttribute ("y"), 6.0);
    EXPECT_DOUBLE_EQ (e->getDoubleAttribute ("cx"), 40.0);
    EXPECT_EQ (e->getStringAttribute ("other"), "7");
    // An absent attribute must stay absent, not be written as zero.
    EXPECT_FALSE (e->hasAttribute ("cy"));
    auto* knob = e->getChildByName ("knob");
    // Children get the same offset as the root: (1 + 10) * 2 = 22.
    EXPECT_DOUBLE_EQ (knob->getDoubleAttribute ("x"), 22.0);
    EXPECT_DOUBLE_EQ (knob->getDoubleAttribute ("cy"), 8.0);
    auto* label = e->getChildByName ("label");
    // An element whose MapName is "clonename" is scaled but not offset, 5 * 2 = 10. The exemption
    // reaches its children too: inner gives 1 * 2 = 2.
    EXPECT_DOUBLE_EQ (label->getDoubleAttribute ("x"), 10.0);
    EXPECT_DOUBLE_EQ (label->getChildByName ("inner")->getDoubleAttribute ("x"), 2.0);
    // Text that is not a number counts as 0, so the result is (0 + 10) * 2 = 20.
    EXPECT_DOUBLE_EQ (e->getChildByName ("bad")->getDoubleAttribute ("x"), 20.0);

    // With the second argument true, both the scale and the given offset are ignored.
    auto raw = a.readXml ("gui/panel.xml", true, 10.0, 0.0);
    EXPECT_EQ (raw->getStringAttribute ("x"), "5");
    EXPECT_EQ (a.readXml ("broken.xml"), nullptr);
    EXPECT_EQ (a.readXml ("none.xml"), nullptr);

    // At scale 1 without offsets nothing is touched.
    jSimpleArchive b (a.getPath());
    // The scale belongs to the archive object, not the file: this second reader of the same path
    // still has scale 1. Comparing text shows that "5" was not rewritten as another number format.
    EXPECT_EQ (b.readXml ("gui/panel.xml")->getStringAttribute ("x"), "5");
}

// An archive without a scale of its own asks its fallback at the time of the call, so a later
// change of the base shows through. Its own value, once set, wins.
TEST_F (ReadersTest, ScaleIsInheritedAlongTheChain)
{
    jSimpleArchive base (pack ("b.sa", { { "a", text ("a") } }));
    jSimpleArchive top (pack ("t.sa", { { "b", text ("b") } }));
    top.setFallback (&base, false);
    EXPECT_DOUBLE_EQ (top.getScale(), 1.0);
    base.setScale (1.5);
    EXPECT_DOUBLE_EQ (top.getScale(), 1.5);
    top.setScale (0.8);
    EXPECT_DOUBLE_EQ (top.getScale(), 0.8);
}

// The wanted factor h is the archive scale times the optional factor argument. It decides whether
// a GUIx2 entry replaces the plain one and how much resizing remains.
TEST_F (ReadersTest, ImagesChooseVariantsAndScale)
{
    // Each size has its own colour, since a resized variant can match another's dimensions.
    const auto red = solid (10, 4, juce::Colours::red);
    const auto blue = solid (20, 8, juce::Colours::blue);
    const auto green = solid (30, 12, juce::Colours::green);
    const juce::String svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"21\" height=\"10\" viewBox=\"0 0 21 10\">"
                             "<rect x=\"0\" y=\"0\" width=\"21\" height=\"10\" fill=\"#ff0000\"/></svg>";

    // The variant prefix goes before the whole path, as in "GUIx2 pics/plain.png", not before the
    // file name.
    jSimpleArchive a (pack ("img.sa", {
        { "knob.jpg", encode (solid (10, 4, juce::Colours::white), true) },
        { "knob.png", encode (red) },
        { "GUIx2 knob.png", encode (blue) },
        { "GUIx3 knob.png", encode (green) },
        { "pics/plain.png", encode (red) },
        { "GUIx2 pics/plain.png", encode (blue) },
        { "vector.svg", text (svg) },
        { "notsvg.svg", text ("<html/>") },
        { "junk.png", text ("not an image") },
    }));

    // Probing: .jpg before .png; a name with an ending is used as it stands.
    EXPECT_EQ (a.getImage ("knob").getPixelAt (1, 1), juce::Colours::white);
    // The ending matches regardless of case, and naming it skips the .jpg that a bare name would
    // find first.
    EXPECT_EQ (a.getImage ("knob.PNG").getPixelAt (1, 1), juce::Colours::red);
    EXPECT_FALSE (a.getImage ("").isValid());
    EXPECT_FALSE (a.getImage ("missing.png").isValid());
    EXPECT_FALSE (a.getImage ("junk.png").isValid());
    EXPECT_EQ (a.getImage ("knob.png").getFormat(), juce::Image::ARGB);

    a.setScale (2.0);
    auto v2 = a.getImage ("knob.png");   // GUIx2 at h = 2: used as stored
    EXPECT_EQ (v2.getWidth(), 20);
    EXPECT_EQ (v2.getPixelAt (3, 3), juce::Colours::blue);
    // The raw flag returns the plain entry at its stored size, though the scale is 2.
    auto raw = a.getImage ("knob.png", true);
    EXPECT_EQ (raw.getWidth(), 10);
    EXPECT_EQ (raw.getPixelAt (3, 3), juce::Colours::red);
    auto half = a.getImage ("knob.png", false, 0.5f);   // h = 1: no variant, no scaling
    EXPECT_EQ (half.getWidth(), 10);

    a.setScale (3.0);
    auto v3 = a.getImage ("knob.png");   // GUIx2 still first, enlarged by 1.5
    EXPECT_EQ (v3.getWidth(), 30);
    EXPECT_EQ (v3.getHeight(), 12);
    // The stored GUIx3 image is also 30 x 12, so only the blue pixel proves that GUIx2 was chosen.
    EXPECT_EQ (v3.getPixelAt (15, 6), juce::Colours::blue);

    a.setScale (1.5);
    // A leading slash and a backslash are both accepted. The width is 20 * 0.75 = 15.
    auto lead = a.getImage ("/pics\\plain.png");   // GUIx2 shrunk by 0.75
    EXPECT_EQ (lead.getWidth(), 15);
    EXPECT_EQ (lead.getPixelAt (7, 3), juce::Colours::blue);

    auto vec = a.getImage ("vector");
    // Vector sizes are cut down, not rounded: 21 * 1.5 = 31.5 gives 31, and 10 * 1.5 gives 15.
    EXPECT_EQ (vec.getWidth(), 31);
    EXPECT_EQ (vec.getHeight(), 15);
    EXPECT_EQ (vec.getPixelAt (15, 7).getRed(), 255);
    EXPECT_FALSE (a.getImage ("notsvg.svg").isValid());

    a.setScale (1.0);
    auto plain = a.getImage ("vector.svg", false, 1.0f);
    EXPECT_EQ (plain.getWidth(), 21);
}

// Probing for an ending also reaches the fallback. The scale of the archive that was asked
// applies: 8 x 4 at 1.5 becomes 12 x 6.
TEST_F (ReadersTest, ImagesFoundInTheFallbackAreScaledByTheFirstArchive)
{
    jSimpleArchive shared (pack ("shared.sa", { { "icons/ok.png", encode (solid (8, 4, juce::Colours::red)) } }));
    jSimpleArchive product (pack ("product.sa", { { "other.png", encode (solid (2, 2, juce::Colours::blue)) } }));
    product.setFallback (&shared, false);
    product.setScale (1.5);
    auto img = product.getImage ("icons/ok");
    EXPECT_EQ (img.getWidth(), 12);
    EXPECT_EQ (img.getHeight(), 6);
}

// loadFilmstrip returns the whole strip and reports frame count, width and height through its
// reference arguments, with the frame size after scaling.
TEST_F (ReadersTest, FilmstripsFollowTheScaleRules)
{
    // 10 frames of 60 x 40, stored twice (a second, lit set below the first).
    auto strip = solid (60, 800, juce::Colours::red);
    {
        juce::Graphics g (strip);
        g.setColour (juce::Colours::blue);
        g.fillRect (0, 400, 60, 400);
    }
    auto single = solid (60, 400, juce::Colours::green);
    auto variant = solid (120, 800, juce::Colours::yellow);

    jSimpleArchive a (pack ("fs.sa", {
        { "knob.filmstrip", filmstrip (60, 40, 10, strip) },
        { "single.filmstrip", filmstrip (60, 40, 10, single) },
        { "GUIx2 only.filmstrip", filmstrip (120, 80, 10, variant) },
        { "short.filmstrip", juce::MemoryBlock ("\x3c\x28\x0a", 3) },
        { "zero.filmstrip", filmstrip (0, 40, 10, single) },
    }));

    int count = -1, width = -1, height = -1;
    auto plain = a.loadFilmstrip ("knob.filmstrip", count, width, height);
    ASSERT_NE (plain, nullptr);
    // The full 800 rows are kept, though 10 frames of 40 account for only 400. Cropping to the
    // header would lose the second set.
    EXPECT_EQ (plain->getHeight(), 800);
    EXPECT_EQ (count, 10);
    EXPECT_EQ (width, 60);
    EXPECT_EQ (height, 40);

    a.setScale (1.5);
    auto big = a.loadFilmstrip ("knob.filmstrip", count, width, height);
    ASSERT_NE (big, nullptr);
    EXPECT_EQ (big->getWidth(), 90);
    EXPECT_EQ (big->getHeight(), 1200);
    EXPECT_EQ (width, 90);
    EXPECT_EQ (height, 60);
    EXPECT_EQ (count, 10);
    EXPECT_EQ (big->getPixelAt (45, 100), juce::Colours::red);
    // After scaling, the second set starts at row 600, so row 1000 must still be blue.
    EXPECT_EQ (big->getPixelAt (45, 1000), juce::Colours::blue);

    a.setScale (1.0);
    // The last argument is a target frame width: 30 / 60 gives a factor of 0.5, so frames are 30 x
    // 20 and the strip is 200 high.
    auto narrow = a.loadFilmstrip ("single.filmstrip", count, width, height, 1.0, 30);
    ASSERT_NE (narrow, nullptr);
    EXPECT_EQ (width, 30);
    EXPECT_EQ (height, 20);
    EXPECT_EQ (narrow->getWidth(), 30);
    EXPECT_EQ (narrow->getHeight(), 200);

    // Found at scale 1 though only its variant exists, at its plain size.
    auto only = a.loadFilmstrip ("only.filmstrip", count, width, height);
    ASSERT_NE (only, nullptr);
    // The variant's 120 x 80 frames are halved, and its 800 rows become 400.
    EXPECT_EQ (width, 60);
    EXPECT_EQ (height, 40);
    EXPECT_EQ (only->getHeight(), 400);

    for (const char* bad : { "short.filmstrip", "missing.filmstrip" })
    {
        // Starting from -1 shows that a failed load writes the outputs; left untouched, they would
        // add up to -3.
        count = width = height = -1;
        EXPECT_EQ (a.loadFilmstrip (bad, count, width, height), nullptr) << bad;
        EXPECT_EQ (count + width + height, 0);
    }
    // A zero frame width cannot be scaled to a target width.
    EXPECT_EQ (a.loadFilmstrip ("zero.filmstrip", count, width, height, 1.0, 30), nullptr);
    EXPECT_EQ (count + width + height, 0);
}

// Source pixels are weighted in units of 1/256. Going from 3 to 2 pixels, each output spans 3 *
// 256 / 2 = 384 units, or one and a half source pixels.
TEST_F (ReadersTest, AreaAveragingWeighsPartialPixels)
{
    juce::Image src (juce::Image::ARGB, 3, 1, true);
    src.setPixelAt (0, 0, juce::Colour::fromRGBA (255, 0, 0, 255));
    src.setPixelAt (1, 0, juce::Colour::fromRGBA (0, 0, 0, 255));
    src.setPixelAt (2, 0, juce::Colour::fromRGBA (0, 0, 255, 255));
    const auto out = resizeImageAreaAverage (src, 2, 1);
    ASSERT_EQ (out.getWidth(), 2);
    // Pixel 0 at weight 256 and pixel 1 at weight 128: 255 * 256 / 384 = 170.
    EXPECT_EQ (out.getPixelAt (0, 0).getRed(), 170);
    EXPECT_EQ (out.getPixelAt (0, 0).getAlpha(), 255);
    // The last span ends at w * 256 - 1: pixel 1 at weight 128, pixel 2 at 255.
    EXPECT_EQ (out.getPixelAt (1, 0).getBlue(), 169);

    const auto wide = solid (100, 40, juce::Colours::red);
    EXPECT_EQ (rescaleImage (wide, 0.5f, true).getBounds(), juce::Rectangle<int> (50, 20));
    EXPECT_EQ (rescaleImage (wide, 1.5f, true).getBounds(), juce::Rectangle<int> (150, 60));
    // For a null image, the last argument decides the outcome: true gives a null image back, false
    // gives a 1 x 1 image.
    EXPECT_FALSE (rescaleImage ({}, 2.0f, true).isValid());
    EXPECT_EQ (rescaleImage ({}, 2.0f, false).getBounds(), juce::Rectangle<int> (1, 1));

    // A large reduction ratio needs the precision shift; the colour survives it.
    const auto huge = solid (2000, 2000, juce::Colour::fromRGBA (40, 80, 120, 255));
    // One output pixel spans about 170666 units per axis. The product of both axes, about 29
    // billion, would not fit in 32 bits.
    const auto tiny = resizeImageAreaAverage (huge, 3, 3);
    EXPECT_EQ (tiny.getPixelAt (1, 1), juce::Colour::fromRGBA (40, 80, 120, 255));

    // Zero dimensions are raised to 1, so the caller still gets a valid image, here a single
    // transparent pixel.
    const auto empty = createSoftwareImage (0, 0, true);
    EXPECT_EQ (empty.getBounds(), juce::Rectangle<int> (1, 1));
    EXPECT_EQ (empty.getPixelAt (0, 0).getAlpha(), 0);
}
} // namespace
} // namespace archive_readers_tests
