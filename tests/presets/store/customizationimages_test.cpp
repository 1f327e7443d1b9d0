/*
 * Runs the store's customization image and screenshot functions against real files in a fixture
 * folder. Images are kept in one folder under the MD5 of their bytes, and a name starting with
 * "GUIx2 " marks a larger variant of the same image. The tests follow such an image from storing,
 * through loading at a requested size, to collecting it into a bank and installing it out of a
 * folder bank or a packed one. The helpers on top encode small images in memory and hash them, so
 * that a test can place a file under the name the store expects. Failure is checked from both
 * sides: the returned value, and the exact list of files left on disk.
 */
#include "tests/presets/store/storetestsupport.h"

#include <gtest/gtest.h>

#include <juce_cryptography/juce_cryptography.h>

namespace customizationimages_tests
{
namespace
{

namespace
{
using qvtest::fixedUuid;

using qvtest::list;


// Paints one flat colour, so a test can tell two images apart by a single pixel, and returns a
// copy of the stream's bytes that outlives the stream.
juce::MemoryBlock encoded (juce::ImageFileFormat& format, int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// The same arguments give the same bytes, and tests rely on this: they hash one png (5, 5) for the
// name and encode a second one for the file's content.
juce::MemoryBlock png (int width, int height, juce::Colour colour = juce::Colours::blue)
{
    juce::PNGImageFormat format;
    return encoded (format, width, height, colour);
}

// JPEG is lossy, so the screenshot tests compare width and height and leave pixels alone.
juce::MemoryBlock jpeg (int width, int height)
{
    juce::JPEGImageFormat format;
    return encoded (format, width, height, juce::Colours::green);
}

// The byte count leaves out the terminating zero, so "abd" gives three bytes and its MD5 equals
// that of a file holding just this text.
juce::MemoryBlock textBytes (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Gives 32 lower-case hex digits, the form in which the store names its images.
juce::String md5Of (const juce::MemoryBlock& bytes)
{
    return juce::MD5 (bytes.getData(), bytes.getSize()).toHexString();
}

// Every file below a folder, relative paths.
juce::StringArray filesBelow (const juce::File& folder)
{
    // Folders are not reported, so an empty folder and a missing one both give an empty list; a
    // test that cares has to ask isDirectory() as well.
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
        names.add (f.getRelativePathFrom (folder));
    // The order of a directory scan is not fixed. Both this list and the expected one, through
    // sorted(), use the same case-sensitive sort so that they can be compared directly.
    names.sort (false);
    return names;
}

juce::StringArray sorted (juce::StringArray names)
{
    names.sort (false);
    return names;
}

class CustomizationImages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fx.install (qvtest::moduleId (1));
        store = fx.makeStore();
    }

    juce::File images() const { return fx.presets().getChildFile ("customizations"); }

    // Copies the record while the store's lock is held, because the pointer from findBank() refers
    // to the store's own data. An unknown id gives a default record, so callers first assert on a
    // field such as packed.
    bankinfo bankRecord (const juce::String& id)
    {
        const juce::ScopedLock sl (store->lock);
        auto* bank = store->findBank (id);
        return bank != nullptr ? *bank : bankinfo();
    }

    // Members are destroyed in reverse order, so the store goes before the fixture whose folders
    // it works on.
    const juce::StringArray modules { qvtest::moduleId (1) };
    qvtest::StoreFixture fx;
    std::unique_ptr<jPresetManager> store;
};

//==============================================================================
TEST_F (CustomizationImages, StoringNamesByContentAndStoresOnce)
{
    // MD5 ("abc") from RFC 1321's test suite.
    const auto first = qvtest::writeFileText (fx.temp.file ("pick/a.png"), "abc");
    // Same bytes under another file name: the digest must come out the same and no second file may
    // appear.
    const auto twin = qvtest::writeFileText (fx.temp.file ("pick/twin.png"), "abc");
    // Differs from the first file in one letter, which is enough for a different name.
    const auto other = qvtest::writeFileText (fx.temp.file ("pick/b.png"), "abd");

    EXPECT_EQ (store->storeCustomizationImage (first), "900150983cd24fb0d6963f7d28e17f72");
    // Taken right after the first store and compared after two more stores of the same content, to
    // show that the existing file was not written again.
    const auto storedTime = images().getChildFile ("900150983cd24fb0d6963f7d28e17f72").getLastModificationTime();
    EXPECT_EQ (store->storeCustomizationImage (first), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ (store->storeCustomizationImage (twin), "900150983cd24fb0d6963f7d28e17f72");
    const auto otherName = store->storeCustomizationImage (other);
    EXPECT_EQ (otherName, md5Of (textBytes ("abd")));

    // Comparing the whole listing also catches leftovers such as temporary files. Three sources
    // with two distinct contents leave exactly two files, without an extension.
    EXPECT_EQ (filesBelow (images()), sorted (list ({ "900150983cd24fb0d6963f7d28e17f72", otherName })));
    EXPECT_EQ (images().getChildFile ("900150983cd24fb0d6963f7d28e17f72").loadFileAsString(), "abc");
    EXPECT_EQ (images().getChildFile ("900150983cd24fb0d6963f7d28e17f72").getLastModificationTime(), storedTime)
        << "stored once, never rewritten";
}

// Failure is reported by an empty name. A missing source, a folder as source and an images folder
// that cannot be created must look alike to the caller.
TEST_F (CustomizationImages, StoringFailsWithEmptyText)
{
    EXPECT_EQ (store->storeCustomizationImage (fx.temp.file ("missing.png")), "");
    EXPECT_EQ (store->storeCustomizationImage (fx.temp.folder()), "") << "a folder is no image file";

    // The images folder cannot be made: a file stands where it belongs.
    qvtest::writeFileText (images(), "in the way");
    const auto source = qvtest::writeFileText (fx.temp.file ("pick/a.png"), "abc");
    EXPECT_EQ (store->storeCustomizationImage (source), "");
    // The file blocking the folder must survive; making room by deleting it would destroy
    // something the store did not create.
    EXPECT_EQ (images().loadFileAsString(), "in the way");
}

//==============================================================================
TEST_F (CustomizationImages, SizesFollowTheGivenSide)
{
    struct Case
    {
        // A side of -1 is not given and is worked out from the image's proportions. When both are
        // given the width wins: 1500x1000 asked as 750x300 gives a height of 1000 * 750 / 1500 =
        // 500.
        int imageWidth, imageHeight, width, height, expectedWidth, expectedHeight;
    };
    const Case cases[] {
        { 1500, 1000, 750, 300, 750, 500 },   // a given width replaces the height
        { 1000, 300, -1, 200, 666, 200 },     // 666.67 truncated
        { 1000, 300, 500, -1, 500, 150 },
        { 300, 1000, -1, 100, 30, 100 },
        { 120, 80, -1, -1, 120, 80 },         // nothing given: the image as it is
    };
    const juce::String name = "0123456789abcdef0123456789abcdef";
    for (const auto& c : cases)
    {
        // Each case reuses one name with another image. A result kept from the round before would
        // show: the first image at height 200 would be 300 wide, not the 666 expected in the
        // second case.
        qvtest::writeFile (images().getChildFile (name), png (c.imageWidth, c.imageHeight));
        // Both are passed in as the wish and come back as the real size, so the case's constants
        // are copied into variables first.
        int width = c.width, height = c.height;
        const auto image = store->getCustomizationImage (name, width, height);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (juce::Point<int> (image.getWidth(), image.getHeight()), juce::Point<int> (c.expectedWidth, c.expectedHeight))
            << c.imageWidth << "x" << c.imageHeight << " asked " << c.width << "x" << c.height;
        EXPECT_EQ (juce::Point<int> (width, height), juce::Point<int> (c.expectedWidth, c.expectedHeight));
        // The format is part of the contract: callers get ARGB whatever the scaling did.
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    }
}

TEST_F (CustomizationImages, TheDoubleResolutionVariantIsPreferred)
{
    const juce::String name = "00000000000000000000000000000abc";
    qvtest::writeFile (images().getChildFile (name), png (100, 50, juce::Colours::blue));
    // The variant has twice the side lengths and another colour, so size and pixel checks both
    // reveal which file was read.
    qvtest::writeFile (images().getChildFile ("GUIx2 " + name), png (200, 100, juce::Colours::red));

    int width = -1, height = -1;
    auto image = store->getCustomizationImage (name, width, height);
    EXPECT_EQ (juce::Point<int> (width, height), juce::Point<int> (200, 100)) << "the variant reports its own size";

    // Width 100 out of the 200x100 variant gives a height of 100 * 100 / 200 = 50. That is also
    // the size of the plain image, so only the red pixel below proves that the variant was scaled
    // down.
    width = 100;
    height = -1;
    image = store->getCustomizationImage (name, width, height);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (juce::Point<int> (image.getWidth(), image.getHeight()), juce::Point<int> (100, 50));
    EXPECT_EQ (image.getPixelAt (50, 25), juce::Colours::red);
}

TEST_F (CustomizationImages, OnlyDigestNamesOfExistingImagesGiveAnImage)
{
    // Images a hostile name would reach if it were used as a path.
    qvtest::writeFile (fx.presets().getChildFile ("evil.png"), png (10, 10));
    qvtest::writeFile (fx.temp.file ("evil.png"), png (10, 10));
    // A real PNG under a digest in upper case: it must be refused because of its name, since just
    // the lower-case form counts as an image name.
    qvtest::writeFile (images().getChildFile ("ABCDEF0123456789ABCDEF0123456789"), png (10, 10));
    // Here the name is well formed and the file exists, but its content does not decode as an
    // image.
    qvtest::writeFileText (images().getChildFile ("11111111111111111111111111111111"), "no image");

    for (const auto& name : list ({ "../evil.png", "../../evil.png", "GUIx2 ../evil.png", "evil.png",
                                     fx.temp.file ("evil.png").getFullPathName(), "ABCDEF0123456789ABCDEF0123456789",
                                     "22222222222222222222222222222222", "11111111111111111111111111111111", "",
                                     "guix2 22222222222222222222222222222222" }))
    {
        // Arbitrary start values that no image here has. They must come back unchanged, because a
        // caller may go on using its own size when there is no image.
        int width = 7, height = 9;
        EXPECT_FALSE (store->getCustomizationImage (name, width, height).isValid()) << name;
        EXPECT_EQ (juce::Point<int> (width, height), juce::Point<int> (7, 9)) << name;
    }
}

// The proportions turn a moderate request into a huge one: a 10x1000 image asked for width 100000
// would be 1000 * 100000 / 10 = 10,000,000 high. The call must give up and leave both arguments as
// they were, including the -1.
TEST_F (CustomizationImages, AbsurdSizesAreRefused)
{
    const juce::String name = "0123456789abcdef0123456789abcdef";
    qvtest::writeFile (images().getChildFile (name), png (10, 1000));
    int width = 100000, height = -1;
    EXPECT_FALSE (store->getCustomizationImage (name, width, height).isValid());
    EXPECT_EQ (width, 100000);
    EXPECT_EQ (height, -1);
}

//==============================================================================
TEST_F (CustomizationImages, CollectCopiesListedImagesIntoTheBank)
{
    const auto bank = fx.makeBank (fixedUuid (1), "User", &modules);
    const auto present = png (4, 4);
    const auto presentName = md5Of (present);
    qvtest::writeFile (images().getChildFile (presentName), present);
    qvtest::writeFile (images().getChildFile ("GUIx2 " + presentName), png (8, 8));
    // Already in the bank with other bytes: left alone.
    const auto kept = md5Of (png (5, 5));
    qvtest::writeFile (images().getChildFile (kept), png (5, 5));
    // The bytes differ from those in the store's folder under the same name, so the later text
    // check shows whether the bank's copy was overwritten.
    qvtest::writeFileText (bank.getChildFile ("customizations/" + kept), "the bank's own");
    // Names that would copy files of the store around.
    qvtest::writeFileText (fx.presets().getChildFile ("Q5_sort.txt"), "order");

    // The list mixes an image, its variant, one the bank already has, a digest without a file
    // behind it, and two relative paths. Entries that cannot be copied must be skipped without
    // stopping the rest.
    qvtest::writeFileText (bank.getChildFile ("customization_images.txt"),
                           presentName + "\r\nGUIx2 " + presentName + "\r\n" + kept + "\r\n"
                               + "33333333333333333333333333333333\r\n../Q5_sort.txt\r\n../../presets/Q5_sort.txt\r\n");

    // The id is given in upper case to show that the bank is found regardless of case.
    store->collectBankCustomizationImages (fixedUuid (1).toUpperCase());

    // Exactly three files: the digest without a source leaves no empty placeholder, and the paths
    // leave nothing.
    EXPECT_EQ (filesBelow (bank.getChildFile ("customizations")),
               sorted (list ({ presentName, "GUIx2 " + presentName, kept })));
    juce::MemoryBlock copied;
    bank.getChildFile ("customizations/" + presentName).loadFileAsData (copied);
    EXPECT_EQ (copied, present);
    EXPECT_EQ (bank.getChildFile ("customizations/" + kept).loadFileAsString(), "the bank's own");
    // Joined to both folders as a path, "../Q5_sort.txt" would read the store's sort file and
    // write it one level above the bank's images, which is here.
    EXPECT_FALSE (bank.getChildFile ("Q5_sort.txt").exists());
}

TEST_F (CustomizationImages, CollectMakesAnEmptyImagesFolderAndIgnoresOtherBanks)
{
    const auto bank = fx.makeBank (fixedUuid (1), "User", &modules);
    store->collectBankCustomizationImages (fixedUuid (1));
    // Checked apart from the listing, since filesBelow() cannot tell an empty folder from a
    // missing one.
    EXPECT_TRUE (bank.getChildFile ("customizations").isDirectory());
    EXPECT_TRUE (filesBelow (bank.getChildFile ("customizations")).isEmpty());

    store->collectBankCustomizationImages (fixedUuid (2));   // no such bank
    // Used as a folder name, ".." would lead out of the presets folder, and a customizations
    // folder would then turn up one level higher. An id that matches no bank must create nothing.
    store->collectBankCustomizationImages ("..");
    EXPECT_FALSE (fx.presets().getChildFile (fixedUuid (2)).exists());
    EXPECT_FALSE (fx.shared().getChildFile ("customizations").exists());
}

TEST_F (CustomizationImages, InstallTakesOnlyImagesTrueToTheirNames)
{
    const auto good = png (3, 3);
    const auto goodName = md5Of (good);
    const auto liar = png (6, 6);
    // The digest of a 7x7 image over the bytes of a 6x6 one, so recomputing the MD5 on install
    // exposes the mismatch.
    const juce::String liarName = md5Of (png (7, 7));   // names other bytes
    // A variant carries the digest of the plain image, not of its own bytes. It is therefore
    // expected to be installed although its MD5 does not match its name.
    const auto variant = png (6, 6, juce::Colours::red);
    const auto presentName = md5Of (png (9, 9));
    const juce::String missingName = "44444444444444444444444444444444";

    const auto bank = fx.makeBank (fixedUuid (1), "Imported", &modules);
    // Besides the good image, the list names one with wrong bytes, two variants, a file the bank
    // lacks, and three entries that are no image names at all.
    qvtest::writeFileText (bank.getChildFile ("customization_images.txt"),
                           list ({ goodName, liarName, "GUIx2 " + goodName, "GUIx2 " + presentName,
                                                missingName, "../escape", "GUIx2 ../../escape", "Q5_sort.txt" })
                               .joinIntoString ("\r\n"));
    qvtest::writeFile (bank.getChildFile ("customizations/" + goodName), good);
    qvtest::writeFile (bank.getChildFile ("customizations/" + liarName), liar);
    qvtest::writeFile (bank.getChildFile ("customizations/GUIx2 " + goodName), variant);
    qvtest::writeFile (bank.getChildFile ("customizations/GUIx2 " + presentName), variant);
    qvtest::writeFileText (bank.getChildFile ("customizations/Q5_sort.txt"), "hostile");
    // "../escape", seen from the bank's images folder, is this file. The source does exist, so the
    // entry has to be refused for its name and not for want of a file.
    qvtest::writeFileText (bank.getChildFile ("escape"), "hostile");
    // Already installed under the variant's name with other bytes: never overwritten.
    qvtest::writeFileText (images().getChildFile ("GUIx2 " + presentName), "already here");

    store->installBankCustomizationImages (fixedUuid (1));

    // Three files remain: the good image, its variant, and the one that was there before. The
    // image with the wrong bytes is left out entirely.
    EXPECT_EQ (filesBelow (images()),
               sorted (list ({ goodName, "GUIx2 " + goodName, "GUIx2 " + presentName })));
    juce::MemoryBlock installedGood, installedVariant;
    images().getChildFile (goodName).loadFileAsData (installedGood);
    EXPECT_EQ (installedGood, good);
    images().getChildFile ("GUIx2 " + goodName).loadFileAsData (installedVariant);
    EXPECT_EQ (installedVariant, variant);
    EXPECT_EQ (images().getChildFile ("GUIx2 " + presentName).loadFileAsString(), "already here");
    EXPECT_FALSE (fx.presets().getChildFile ("Q5_sort.txt").exists());
    EXPECT_FALSE (fx.presets().getChildFile ("escape").exists());
    EXPECT_FALSE (fx.shared().getChildFile ("escape").exists());
}

TEST_F (CustomizationImages, InstallReadsAPackedBankWhenNoFolderHasTheId)
{
    const auto image = png (2, 2);
    const auto name = md5Of (image);
    auto entries = qvtest::StoreFixture::packedBankEntries ("Factory", modules, { fixedUuid (21) });
    // The list is a single name without a line end, so the last line must count even when nothing
    // terminates it.
    entries.push_back ({ "customization_images.txt", textBytes (name) });
    entries.push_back ({ "customizations/" + name, image });
    fx.packBank ("Factory.sa", entries);

    store->installBankCustomizationImages ("Factory.sa");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (images().getChildFile (name).loadFileAsData (bytes));
    EXPECT_EQ (bytes, image);

    // Points at the same packed file by path; banks are addressed by their identifier alone.
    store->installBankCustomizationImages ("../presets_packed/Factory.sa");   // not a bank identifier
    store->installBankCustomizationImages (fixedUuid (9));                    // nothing opens: nothing happens
    EXPECT_EQ (filesBelow (images()), juce::StringArray (name));
}

//==============================================================================
TEST_F (CustomizationImages, ScreenshotsOfFolderAndPackedBanks)
{
    const auto user = fx.makeBank (fixedUuid (1), "User", &modules);
    fx.makePreset (user, fixedUuid (11), "With", &modules);
    fx.makePreset (user, fixedUuid (12), "Without", &modules);
    qvtest::writeFile (user.getChildFile (fixedUuid (11) + "/screenshot.jpg"), jpeg (40, 30));

    auto entries = qvtest::StoreFixture::packedBankEntries ("Factory", modules, { fixedUuid (21), fixedUuid (22) });
    entries.push_back ({ fixedUuid (21) + "/screenshot.jpg", jpeg (24, 16) });
    fx.packBank ("Factory.sa", entries);

    const auto userBank = bankRecord (fixedUuid (1));
    const auto packedBank = bankRecord ("Factory.sa");
    // bankRecord() gives a default record for an unknown id, and the "no image" cases would then
    // pass for the wrong reason.
    ASSERT_TRUE (userBank.file.isDirectory());
    ASSERT_TRUE (packedBank.packed);

    struct Case
    {
        // Points to the two local records above, which outlive the table.
        const bankinfo* bank;
        juce::String preset;
        int width, height;   // 0: no image
    };
    // The path case leads back to preset 11, which does have a screenshot, so an empty result
    // shows that the form of the name is refused. The upper-case id, in contrast, must find the
    // same 40x30 picture.
    const Case cases[] {
        { &userBank, fixedUuid (11), 40, 30 },
        { &userBank, fixedUuid (11).toUpperCase(), 40, 30 },
        { &userBank, fixedUuid (12), 0, 0 },
        { &userBank, fixedUuid (19), 0, 0 },
        { &userBank, "../" + fixedUuid (1) + "/" + fixedUuid (11), 0, 0 },
        { &packedBank, fixedUuid (21), 24, 16 },
        { &packedBank, fixedUuid (22), 0, 0 },
        { &packedBank, "", 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto image = store->getPresetScreenshot (*c.bank, c.preset);
        EXPECT_EQ (image.isValid(), c.width > 0) << c.preset;
        if (image.isValid())
        {
            EXPECT_EQ (juce::Point<int> (image.getWidth(), image.getHeight()), juce::Point<int> (c.width, c.height));
        }
    }
    // The file reader is also called directly, for a folder bank. Preset 12 had no screenshot
    // above; now it gets one that cannot be decoded, and both situations must end in an invalid
    // image.
    EXPECT_EQ (store->readScreenshotFile (userBank, fixedUuid (11)).getWidth(), 40);
    qvtest::writeFileText (user.getChildFile (fixedUuid (12) + "/screenshot.jpg"), "not a jpeg");
    EXPECT_FALSE (store->readScreenshotFile (userBank, fixedUuid (12)).isValid());
}
} // namespace
} // namespace
} // namespace customizationimages_tests
