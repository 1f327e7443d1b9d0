// Profile files byte by byte, what a damaged one is refused for, the outdated
// profile notice, and the matcher's tuning file with its fallbacks, limits
// and chunk-size rules (including the file we ship).

#include "profiling/profilefiles.h"
#include "tests/support/buildpaths.h"

#include "circuits/framework/dbgain.h"
#include "circuits/framework/qualitymode.h"
#include "gui/controls/base/notificationdialog.h"
#include "presets/sharedfolder.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace profilefiles_tests
{
namespace
{

namespace
{
// The shifts fix the byte order as little-endian whatever the host, so 0x59264485 goes out as 85
// 44 26 59. The layout tests compare whole blocks, which makes this order part of the expected
// format.
void putWord (juce::MemoryBlock& out, juce::uint32 v)
{
    const char b[4] = { char (v & 0xff), char ((v >> 8) & 0xff), char ((v >> 16) & 0xff), char ((v >> 24) & 0xff) };
    out.append (b, 4);
}

void putFloat (juce::MemoryBlock& out, float f)
{
    // The bit pattern is copied rather than the value converted, so 1.0f becomes the word
    // 0x3f800000 and NaN and the infinities pass through unchanged.
    juce::uint32 w;
    std::memcpy (&w, &f, 4);
    putWord (out, w);
}

juce::MemoryBlock descriptionBlock (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// A void method leaves the property out altogether, which is a different case from a stored 0. The
// order of the two properties, and the type each var carries, end up in the serialised bytes, so
// both matter where a written file is compared with this one.
juce::ValueTree description (const juce::var& rate, const juce::var& method)
{
    juce::ValueTree tree ("vexilprofile");
    tree.setProperty ("samplerate", rate, nullptr);
    if (! method.isVoid())
        tree.setProperty ("creationmethod", method, nullptr);
    return tree;
}

// A profile file put together from the layout table.
juce::MemoryBlock profileBytes (const juce::MemoryBlock& desc, const std::vector<float>& values)
{
    // The layout is tag, description length, description, tag, response length, floats. Nothing is
    // checked on the way, so a test can pass an empty or senseless description and still get
    // correct lengths around it.
    juce::MemoryBlock out;
    putWord (out, 0x59264485u);
    putWord (out, juce::uint32 (desc.getSize()));
    out.append (desc.getData(), desc.getSize());
    putWord (out, 0x15583726u);
    // The length counts bytes and not values: two floats give 8.
    putWord (out, juce::uint32 (4 * values.size()));
    for (float v : values)
        putFloat (out, v);
    return out;
}

// The default method is an integer 1, which counts as current, so files built without naming a
// method raise no outdated notice.
juce::MemoryBlock profileBytes (double rate, const std::vector<float>& values, const juce::var& method = 1)
{
    return profileBytes (descriptionBlock (description (rate, method)), values);
}

// A stream that cannot tell its length, like a socket or a pipe.
class unsizedstream final : public juce::InputStream
{
public:
    // The inner stream keeps no copy of the block, so the block has to outlive this object. The
    // tests hold it in a named local for that reason.
    explicit unsizedstream (const juce::MemoryBlock& b) : inner (b, false) {}
    // In JUCE, -1 means that the length is not known. A reader can then not compare a declared
    // length with the bytes that are left and has to rely on fixed caps.
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return inner.isExhausted(); }
    int read (void* dest, int n) override { return inner.read (dest, n); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition (juce::int64 p) override { return inner.setPosition (p); }

private:
    juce::MemoryInputStream inner;
};

// The path is process-wide, so the old value is taken before the new one is set and put back on
// scope exit, also when an ASSERT leaves a test early.
struct sharedfolderscope
{
    explicit sharedfolderscope (const juce::String& path) : saved (sharedFolderPath) { sharedFolderPath = path; }
    ~sharedfolderscope() { sharedFolderPath = saved; }
    juce::String saved;
};

// The order of the members matters. The folder is made before the scope that points the shared
// path at it, and because destruction runs backwards, the path is restored before the folder
// object goes away.
class ProfileFiles : public ::testing::Test
{
protected:
    qvtest::TempFolder temp;
    sharedfolderscope shared { temp.folder().getFullPathName() };
    qvtest::AlertRecorder alerts;

    void writeSettings (const juce::String& body)
    {
        temp.writeText ("Q5_vexil.xml", "<?xml version=\"1.0\"?>\n" + body);
    }
};
} // namespace

// The engine uses 8.656 dB for each factor of e, not the exact 20 / ln 10 of about 8.686. For -36
// dB that means exp (-36 / 8.656) = 0.015624, where the exact factor would give 0.015849, so
// swapping in the textbook formula fails here.
TEST (ProfileDecibels, UseTheEngineFactorAndAFloorForSilence)
{
    EXPECT_DOUBLE_EQ (qv::gainToDb (1.0), 0.0);
    EXPECT_DOUBLE_EQ (qv::gainToDb (std::exp (1.0)), 8.656);
    EXPECT_NEAR (qv::dbToGain (-36.0), 0.015623721982074816, 1e-17);
    EXPECT_DOUBLE_EQ (qv::dbToGain (8.656), std::exp (1.0));
    // A plain logarithm would give minus infinity for 0 and NaN for the other two. All three have
    // to land on the one floor value instead.
    for (double silent : { 0.0, -1.0, std::nan ("") })
        EXPECT_EQ (qv::gainToDb (silent), qv::kMinusInfinityDB) << silent;
    // The result has to be exactly zero, not just tiny, so that silence survives the round trip
    // through decibels checked below.
    for (double floor : { qv::kMinusInfinityDB, -1e39, -std::numeric_limits<double>::infinity() })
        EXPECT_EQ (qv::dbToGain (floor), 0.0) << floor;
    EXPECT_EQ (qv::dbToGain (qv::gainToDb (0.0)), 0.0);
}

TEST_F (ProfileFiles, HandMadeFileReadsFromTheCurrentPosition)
{
    // Three foreign bytes come first, so a reader that jumps to the start of the stream, or
    // measures offsets from there, fails on the first tag.
    juce::MemoryBlock bytes ("xyz", 3);
    // Pointer and size come from two separate temporaries. This works because both live until the
    // end of the statement and the same arguments give the same bytes.
    bytes.append (profileBytes (48000.0, { 0.5f, 1.0f, 0.25f, 2.0f }).getData(),
                  profileBytes (48000.0, { 0.5f, 1.0f, 0.25f, 2.0f }).getSize());
    juce::MemoryInputStream in (bytes, false);
    in.setPosition (3);

    double rate = 0.0;
    jbuffer<double> values;
    ASSERT_TRUE (readProfileData (in, rate, values, nullptr, "hand"));
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (values.getSize(), 4);
    EXPECT_EQ (values[0], 0.5);
    EXPECT_EQ (values[3], 2.0);
    EXPECT_TRUE (in.isExhausted());
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (ProfileFiles, WrittenFileIsTheLayoutAndReadsBackInSinglePrecision)
{
    jbuffer<double> response (3);
    response[0] = 0.1;
    response[1] = 1.0 / 3.0;
    response[2] = 7.0;
    juce::MemoryOutputStream out;
    ASSERT_TRUE (writeProfileData (out, 44100.0, response));

    // The comparison covers the description too, so the writer has to store the rate as a double,
    // followed by creationmethod as an integer 1. Its own output therefore never counts as
    // outdated.
    const auto expected = profileBytes (44100.0, { 0.1f, float (1.0 / 3.0), 7.0f });
    ASSERT_EQ (out.getMemoryBlock(), expected);

    // Here the stream has to keep its own copy, since getMemoryBlock returns a temporary that is
    // gone after this line.
    juce::MemoryInputStream in (out.getMemoryBlock(), true);
    double rate = 0.0;
    jbuffer<double> values;
    ASSERT_TRUE (readProfileData (in, rate, values, nullptr, {}));
    EXPECT_EQ (rate, 44100.0);
    ASSERT_EQ (values.getSize(), 3);
    // The file holds floats, so 0.1 comes back as about 0.1000000015. A comparison with the double
    // 0.1 would fail.
    EXPECT_EQ (values[0], double (0.1f));
    EXPECT_EQ (values[1], double (float (1.0 / 3.0)));
    EXPECT_EQ (values[2], 7.0);
}

TEST_F (ProfileFiles, NonFiniteMagnitudesReadAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Bad magnitudes do not make a file damaged: the read succeeds, the count stays at four, and
    // only the values concerned are replaced by zero.
    juce::MemoryInputStream in (profileBytes (44100.0, { 1.0f, std::nanf (""), inf, -inf }), true);
    double rate = 0.0;
    jbuffer<double> values;
    ASSERT_TRUE (readProfileData (in, rate, values, nullptr, {}));
    ASSERT_EQ (values.getSize(), 4);
    EXPECT_EQ (values[0], 1.0);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (values[i], 0.0) << i;
}

// A refusal moves the stream back to the start of the header whose block failed. Faults in the
// description, a bad rate included, return to the first header, and faults in the response return
// to the second.
TEST_F (ProfileFiles, DamagedFilesAreRefusedAtTheHeaderThatFailed)
{
    const auto desc = descriptionBlock (description (48000.0, 1));
    // Two words of 4 bytes stand before the description, hence the 8.
    const juce::int64 second = 8 + juce::int64 (desc.getSize()); // where the response header starts
    // The two floats make a response of 8 bytes. The lengths patched in below are chosen against
    // that: 7 is not a multiple of 4, while 12 is one but asks for more than the file holds.
    const auto good = profileBytes (desc, { 1.0f, 2.0f });

    // Each call works on a fresh copy, so cases do not add up. The useful offsets are 0 and second
    // for the tags, and 4 bytes after each for the lengths.
    auto patched = [&] (size_t offset, juce::uint32 word) {
        auto b = good;
        b.copyFrom (&word, int (offset), 4); // little-endian host
        return b;
    };
    auto truncated = [&] (size_t size) {
        auto b = good;
        b.setSize (size);
        return b;
    };
    // A description whose child count would make the reader reserve gigabytes.
    juce::MemoryBlock hugeChildren;
    {
        // The stream trims the block to the bytes written only when it is destroyed, so the inner
        // scope has to end before the block is used.
        juce::MemoryOutputStream out (hugeChildren, false);
        // A serialised ValueTree starts with its type name, the number of properties and the
        // number of children. This one has no properties and promises 2147483647 children, with no
        // bytes behind them.
        out.writeString ("vexilprofile");
        out.writeCompressedInt (0);
        out.writeCompressedInt (0x7fffffff);
    }
    // Children nested far deeper than any real description.
    juce::MemoryBlock deep;
    {
        juce::MemoryOutputStream out (deep, false);
        // Each round writes a node with no properties and one child, which is the next round. A
        // level takes 5 bytes, so the block is about 500000 bytes and stays under the cap of 1 <<
        // 20. It therefore has to be refused for its depth, which a reader that recurses without a
        // limit would pay for in stack.
        for (int i = 0; i < 100000; ++i)
        {
            out.writeString ("t");
            out.writeCompressedInt (0);
            out.writeCompressedInt (1);
        }
    }
    juce::MemoryBlock garbage ("\x01\x02\x03\x04", 4);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        // Counted from the start of the profile, not of the stream. The loop adds the two bytes it
        // puts in front.
        juce::int64 failedAt;
    };
    // Every row breaks one thing in an otherwise well-formed file. In the third row the length
    // equals the whole file's size, which together with the 8 header bytes is more than there is.
    // The response above the cap is also longer than the file, so the cap by itself is tested
    // further down with a stream of unknown length.
    const Case cases[] = {
        { "wrong first tag", patched (0, 0x59264486u), 0 },
        { "short header", truncated (6), 0 },
        { "description longer than the file", patched (4, juce::uint32 (good.getSize())), 0 },
        { "description cut short", truncated (8 + desc.getSize() - 2), 0 },
        { "empty description", profileBytes (juce::MemoryBlock(), { 1.0f }), 0 },
        { "description that is no tree", profileBytes (garbage, { 1.0f }), 0 },
        { "child count beyond the block", profileBytes (hugeChildren, { 1.0f }), 0 },
        { "nesting without end", profileBytes (deep, { 1.0f }), 0 },
        { "negative rate", profileBytes (-44100.0, { 1.0f }), 0 },
        { "rate not a number", profileBytes (std::nan (""), { 1.0f }), 0 },
        { "infinite rate", profileBytes (std::numeric_limits<double>::infinity(), { 1.0f }), 0 },
        { "wrong second tag", patched (size_t (second), 0x15583727u), second },
        { "no response header", truncated (size_t (second) + 4), second },
        { "empty response", profileBytes (desc, {}), second },
        { "response not whole floats", patched (size_t (second) + 4, 7u), second },
        { "response longer than the file", patched (size_t (second) + 4, 12u), second },
        { "response above the cap", patched (size_t (second) + 4, 4u * ((1u << 20) + 1u)), second },
        { "response cut short", truncated (good.getSize() - 1), second },
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock bytes ("ab", 2);
        bytes.append (c.bytes.getData(), c.bytes.getSize());
        juce::MemoryInputStream in (bytes, false);
        in.setPosition (2);
        // The starting values are markers. After a refusal the rate must still be -7, while the
        // buffer must have gone from 5 values to none, so a caller can tell failure from the size
        // as well.
        double rate = -7.0;
        jbuffer<double> values (5);
        EXPECT_FALSE (readProfileData (in, rate, values, nullptr, {})) << c.name;
        EXPECT_EQ (in.getPosition(), 2 + c.failedAt) << c.name;
        EXPECT_EQ (values.getSize(), 0) << c.name;
        EXPECT_EQ (rate, -7.0) << c.name;
    }

    // Where the length is unknown the caps still hold.
    for (juce::uint32 len1 : { (1u << 20) + 1u, 0xffffffffu })
    {
        auto bytes = patched (4, len1);
        unsizedstream in (bytes);
        double rate = 0.0;
        jbuffer<double> values;
        EXPECT_FALSE (readProfileData (in, rate, values, nullptr, {})) << len1;
        EXPECT_EQ (in.getPosition(), 0);
    }
    {
        // 0xfffffffc is a multiple of 4, so the whole-floats rule does not catch it. Taken as a
        // signed 32-bit number it would be -4 and slip under an upper limit, so the cap has to be
        // applied to the unsigned value. The description is intact, which is why the stream ends
        // at the second header.
        auto bytes = patched (size_t (second) + 4, 0xfffffffcu);
        unsizedstream in (bytes);
        double rate = 0.0;
        jbuffer<double> values;
        EXPECT_FALSE (readProfileData (in, rate, values, nullptr, {}));
        EXPECT_EQ (in.getPosition(), second);
    }
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (ProfileFiles, WriterRefusesWhatNoReaderWouldTake)
{
    // One value above the 1 << 20 that the reader accepts. The size has to be checked before the
    // first tag goes out, because the output must stay empty.
    jbuffer<double> tooLong ((1 << 20) + 1);
    juce::MemoryOutputStream out;
    EXPECT_FALSE (writeProfileData (out, 44100.0, tooLong));
    EXPECT_EQ (out.getDataSize(), 0u);
}

namespace
{
// The tests compare the whole text, so any change to the notice's wording has to be made here as
// well.
const juce::String outdatedText (const juce::String& path)
{
    return "The Vexil profile being loaded, " + path
           + ", was originally created using an outdated method. Although it will still function perfectly, it's "
             "recomended that you recreate this profile using the same input to achieve a higher level of "
             "clarity.\n\nThis message can be turned off in the Options UI.";
}

struct ignoreoptionscope
{
    // The member is initialised before the body runs, so it holds the option as it was before the
    // change.
    explicit ignoreoptionscope (bool on) : saved (getIgnoreOldVexilProfiles()) { setIgnoreOldVexilProfiles (on); }
    ~ignoreoptionscope() { setIgnoreOldVexilProfiles (saved); }
    bool saved;
};
} // namespace

// Off the message thread the notice joins the editor's queue, which shows
// exactly what would be shown.
TEST_F (ProfileFiles, OutdatedProfilesLoadAndAreAnnounced)
{
    struct Case
    {
        const char* name;
        juce::var method;
        juce::String path;
        bool parent, ignore, notice;
    };
    // Only an integer, 32 or 64 bits wide, of 1 or more is seen here to count as current. The text
    // "1" and the double 1.0 are announced although they compare equal to one, so the check has to
    // look at the var's type and not just convert it. In every row the profile itself still loads.
    const Case cases[] = {
        { "method 0", 0, "/p/a.vexilprofile", true, false, true },
        { "no method", juce::var(), "/p/a.vexilprofile", true, false, true },
        { "method as text", "1", "/p/a.vexilprofile", true, false, true },
        { "method as a double", 1.0, "/p/a.vexilprofile", true, false, true },
        { "method 1", 1, "/p/a.vexilprofile", true, false, false },
        { "method 2 (64-bit)", juce::int64 (2), "/p/a.vexilprofile", true, false, false },
        { "inside an archive", 0, "/p/pack.sa/a.vexilprofile", true, false, false },
        { "option turned off", 0, "/p/a.vexilprofile", true, true, false },
        { "no parent", 0, "/p/a.vexilprofile", false, false, false },
    };
    juce::Component editor;
    for (const auto& c : cases)
    {
        // Without this a notice left by an earlier case would be counted for the next one.
        qv::clearNotifications();
        const ignoreoptionscope option (c.ignore);
        bool ok = false;
        double rate = 0.0;
        jbuffer<double> values;
        // Reading on another thread is what sends the notice to the queue instead of opening a
        // dialog. The lambda writes to locals by reference, so they may be looked at only after
        // the join.
        std::thread reader ([&] {
            juce::MemoryInputStream in (profileBytes (96000.0, { 3.0f }, c.method), true);
            ok = readProfileData (in, rate, values, c.parent ? &editor : nullptr, c.path);
        });
        reader.join();
        EXPECT_TRUE (ok) << c.name;
        EXPECT_EQ (rate, 96000.0) << c.name;
        EXPECT_EQ (values.getSize(), 1) << c.name;
        if (c.notice)
        {
            ASSERT_EQ (qv::pendingNotificationCount(), 1) << c.name;
            EXPECT_EQ (qv::takeNotification(), outdatedText (c.path)) << c.name;
        }
        else
        {
            EXPECT_EQ (qv::pendingNotificationCount(), 0) << c.name;
        }
    }
    qv::clearNotifications();
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (ProfileFiles, OutdatedNoticeOverTheEditorHasItsTitle)
{
    ASSERT_TRUE (qvtest::ensureGui());
    const ignoreoptionscope option (false);
    juce::Component editor;
    editor.setSize (800, 500);
    qvtest::TestWindow window (editor);

    juce::MemoryInputStream in (profileBytes (48000.0, { 1.0f }, 0), true);
    double rate = 0.0;
    jbuffer<double> values;
    ASSERT_TRUE (readProfileData (in, rate, values, &editor, "/home/p/old.vexilprofile"));

    mindlessMessageDialog* shown = nullptr;
    // A std::function is used because the lambda has to call itself by name. It searches the full
    // depth, so the test does not depend on which child of the editor holds the dialog.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* d = dynamic_cast<mindlessMessageDialog*> (child))
                shown = d;
            find (*child);
        }
    };
    find (editor);
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getTitleBar()->getTitle(), "Vexil profile load");
    EXPECT_EQ (shown->getMessage(), outdatedText ("/home/p/old.vexilprofile"));
    qvtest::pump (30);
    qvtest::savePng (qvtest::snapshot (editor), qvtest::screenshotFile ("outdated_profile_notice"));
    // The SafePointer turns null when the component is deleted, which lets the last check see that
    // closing also destroyed the dialog. The raw pointer must not be used once the messages have
    // been pumped.
    juce::Component::SafePointer<mindlessMessageDialog> dialog (shown);
    shown->closeWithDone();
    qvtest::pump (30);
    EXPECT_EQ (dialog.getComponent(), nullptr);
}

// Settings -----------------------------------------------------------------------------

TEST_F (ProfileFiles, ChunkSizeFollowsTheRateAndStaysAPowerOfTwo)
{
    struct Case
    {
        int requested;
        double rate;
        int expected;
    };
    // The rows pin down an order: scale by the rate, then limit to 128..131072, then replace
    // anything that is no power of two by 16384. The size doubles above 97000 Hz and again above
    // 193000 Hz. So 48 at 192000 becomes 96 and is raised to 128, where limiting first would give
    // 256. And 1 << 30 at 200000 would be 1 << 32, too big for an int, yet must end at the upper
    // limit.
    const Case cases[] = {
        { 1000, 44100.0, 16384 },   { 100, 44100.0, 128 },       { 200000, 44100.0, 131072 },
        { 8192, 192000.0, 16384 },  { 65536, 200000.0, 131072 }, { 4096, 48000.0, 4096 },
        { 16384, 97000.0, 16384 },  { 16384, 97001.0, 32768 },   { 16384, 193001.0, 65536 },
        { -5, 44100.0, 128 },       { 0, 44100.0, 128 },         { 1 << 30, 200000.0, 131072 },
        { 3000, 96000.0, 16384 },   { 48, 192000.0, 128 },
    };
    for (const auto& c : cases)
    {
        writeSettings ("<vexil><s AnalyzisChunkSize=\"" + juce::String (c.requested) + "\"/></vexil>");
        spectrumanalysissettings s;
        readAnalysisSettings ("s", c.rate, s);
        EXPECT_EQ (s.AnalyzisChunkSize, c.expected) << c.requested << " at " << c.rate;
        // The corner bin follows the size finally chosen, not the one requested: 1000 at 44100 Hz
        // gives 2000 * 16384 / 44100, about 743.04. The 2000 is the default of LowerSmoothingHz.
        EXPECT_NEAR (s.lowerCornerBin, 2000.0 * c.expected / c.rate, 1e-9);
    }
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (ProfileFiles, AnalysisSettingsAreLimitedAndDefaulted)
{
    struct Case
    {
        const char* attributes;
        int sp, spu, dc, lower, upper;
        double s5, s100, s5k;
        bool perChunk;
    };
    // A missing SmoothingParameterUpper takes the already limited SmoothingParameter, so '1'
    // yields 2 for both. Numbers are read as far as they make sense and then limited: '1000.7'
    // becomes 1000, and '12abc' becomes 12 and is raised to 100. The m_fSmoothing values are held
    // at 0 from below, and text that is no number gives 0.
    const Case cases[] = {
        { "", 20, 20, 30, 2000, 5000, 0, 0, 0, false },
        { "SmoothingParameter='1' SmoothingDcHz='-4'", 2, 2, 2, 2000, 5000, 0, 0, 0, false },
        { "SmoothingParameter='500' SmoothingParameterUpper='7'", 200, 7, 30, 2000, 5000, 0, 0, 0, false },
        { "SmoothingParameterUpper='201' SmoothingDcHz='2'", 20, 200, 2, 2000, 5000, 0, 0, 0, false },
        { "LowerSmoothingHz='99' upperSmoothingHz='15001'", 20, 20, 30, 100, 15000, 0, 0, 0, false },
        { "LowerSmoothingHz='1000.7' upperSmoothingHz='12abc'", 20, 20, 30, 1000, 100, 0, 0, 0, false },
        { "m_fSmoothing5Hz='-1' m_fSmoothing100Hz='nonsense' m_fSmoothing5kHz='10000'", 20, 20, 30, 2000, 5000, 0,
          0, 10000, false },
        { "m_fSmoothing5Hz='0.5' m_fSmoothing100Hz='9999.5' m_fSmoothing5kHz='3'", 20, 20, 30, 2000, 5000, 0.5,
          9999.5, 3, false },
        { "PerChunkSmoothing='yes'", 20, 20, 30, 2000, 5000, 0, 0, 0, true },
        { "PerChunkSmoothing='True'", 20, 20, 30, 2000, 5000, 0, 0, 0, true },
        { "PerChunkSmoothing='no'", 20, 20, 30, 2000, 5000, 0, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        // The sections around the wanted one are decoys. A 90 would show that the name was
        // ignored, and a 91 that the last match was taken instead of the first.
        writeSettings (juce::String ("<vexil><other SmoothingParameter='90'/><s ") + c.attributes
                       + "/><s SmoothingParameter='91'/></vexil>");
        spectrumanalysissettings s;
        readAnalysisSettings ("s", 44100.0, s);
        EXPECT_TRUE (s.fromFile) << c.attributes;
        EXPECT_EQ (s.SmoothingParameter, c.sp) << c.attributes;
        EXPECT_EQ (s.SmoothingParameterUpper, c.spu) << c.attributes;
        EXPECT_EQ (s.SmoothingDcHz, c.dc) << c.attributes;
        EXPECT_EQ (s.LowerSmoothingHz, c.lower) << c.attributes;
        EXPECT_EQ (s.upperSmoothingHz, c.upper) << c.attributes;
        EXPECT_EQ (s.m_fSmoothing5Hz, c.s5) << c.attributes;
        EXPECT_EQ (s.m_fSmoothing100Hz, c.s100) << c.attributes;
        EXPECT_EQ (s.m_fSmoothing5kHz, c.s5k) << c.attributes;
        EXPECT_EQ (s.PerChunkSmoothing, c.perChunk) << c.attributes;
        EXPECT_EQ (s.lowerDivisor, double (c.sp));
        EXPECT_EQ (s.upperDivisor, double (c.spu));
        // No row gives a chunk size, so the default of 16384 applies; an upper corner of 5000 Hz
        // then lies at bin 1857.6.
        EXPECT_NEAR (s.upperCornerBin, c.upper * 16384.0 / 44100.0, 1e-9);
    }
    EXPECT_TRUE (alerts.texts().empty());

    writeSettings ("<vexil><s m_cWindowingFunction='flat_top'/></vexil>");
    spectrumanalysissettings s;
    s.m_cWindowingFunction = "kept";
    readAnalysisSettings ("s", 44100.0, s);
    EXPECT_EQ (s.m_cWindowingFunction, "flat_top");
    writeSettings ("<vexil><s/></vexil>");
    // The struct still holds "flat_top" from the previous read. A section without the attribute
    // has to clear it, unlike the fallback, which leaves the name alone.
    readAnalysisSettings ("s", 44100.0, s);
    EXPECT_EQ (s.m_cWindowingFunction, "");
}

TEST_F (ProfileFiles, UnavailableSettingsFallBackWithOneAlertEach)
{
    const char* text = "Error opening settings file for Vexil engine. Using default entered when very tired.";
    const juce::String bodies[] = {
        {},                                                      // no file
        "<vexil><s",                                             // does not parse
        "<Vexil><s SmoothingParameter='3'/></Vexil>",            // root compared exactly
        "<vexil><S SmoothingParameter='3'/></vexil>",            // section compared exactly
        "<vexil><x><s SmoothingParameter='3'/></x></vexil>",     // only the root's own children
    };
    for (const auto& body : bodies)
    {
        // Each case starts without a file, and the empty body writes none, which makes it the case
        // of the missing file.
        temp.file ("Q5_vexil.xml").deleteFile();
        if (body.isNotEmpty())
            writeSettings (body);
        alerts.clear();
        spectrumanalysissettings s;
        // These values differ from the fallback's, so the checks tell what gets overwritten: 77
        // becomes 40 and 512 becomes 16384, but the window name stays.
        s.m_cWindowingFunction = "flat_top";
        s.SmoothingParameter = 77;
        s.AnalyzisChunkSize = 512;
        readAnalysisSettings ("s", 192000.0, s);
        // This has to be an ASSERT, because the next line takes the first element and an empty
        // list has none.
        ASSERT_EQ (alerts.texts().size(), 1u) << body;
        EXPECT_EQ (alerts.texts()[0], text);
        EXPECT_FALSE (s.fromFile);
        // The fallback has its own default of 40, not the 20 that a section without the attribute
        // gets.
        EXPECT_EQ (s.SmoothingParameter, 40) << body;
        EXPECT_EQ (s.SmoothingParameterUpper, 40);
        EXPECT_EQ (s.SmoothingDcHz, 30);
        EXPECT_EQ (s.LowerSmoothingHz, 2000);
        EXPECT_EQ (s.upperSmoothingHz, 5000);
        EXPECT_EQ (s.m_fSmoothing5kHz, 0.0);
        EXPECT_EQ (s.AnalyzisChunkSize, 16384) << "no doubling on the fallback";
        EXPECT_EQ (s.m_cWindowingFunction, "flat_top");
        EXPECT_NEAR (s.lowerCornerBin, 2000.0 * 16384.0 / 192000.0, 1e-9);
    }

    // With no shared folder at all.
    const sharedfolderscope none ({});
    alerts.clear();
    spectrumanalysissettings s;
    readAnalysisSettings ("s", 44100.0, s);
    EXPECT_EQ (alerts.texts().size(), 1u);
}

TEST_F (ProfileFiles, PlayerSettingsReadAsTheyStandAndFallBackSilently)
{
    // Nothing is limited here, in contrast to the analysis settings: -40 and 99999 are kept, and
    // 1000 need not be a power of two. extremeDamping is true for this section, which gives a
    // threshold, and false for "r" below, which gives none.
    writeSettings ("<vexil><p m_bNormalizeIR='1' m_bPerceptualNormalization='0' m_iLowerPowerClipHz='-40'"
                   " m_iUpperPowerClipHz='99999' m_fExtremePowerDampingThresholdDb='-3.5'"
                   " m_iPlayerFFTChunkSize='1000.7'/>"
                   "<q m_iPlayerFFTChunkSize='1e12'/><r/></vexil>");
    profileplayersettings p;
    readPlayerSettings ("p", p);
    EXPECT_EQ (p.settingsName, "p");
    EXPECT_TRUE (p.m_bNormalizeIR);
    EXPECT_FALSE (p.m_bPerceptualNormalization);
    EXPECT_EQ (p.m_iLowerPowerClipHz, -40);
    EXPECT_EQ (p.m_iUpperPowerClipHz, 99999);
    EXPECT_TRUE (p.extremeDamping);
    EXPECT_EQ (p.m_fExtremePowerDampingThresholdDb, -3.5);
    EXPECT_EQ (p.m_iPlayerFFTChunkSize, 1000);

    // The struct is reused on purpose. It still holds true and 1000 from "p", so the checks show
    // that a read starts again from the defaults rather than merging.
    readPlayerSettings ("q", p);
    EXPECT_EQ (p.m_iPlayerFFTChunkSize, 512) << "a size no int holds keeps the default";
    EXPECT_FALSE (p.m_bNormalizeIR);

    for (const juce::String name : { "r", "missing", "" })
    {
        profileplayersettings d;
        // Both values are the opposite of, or far from, the defaults, so a fallback that simply
        // returned early would be noticed.
        d.m_bNormalizeIR = true;
        d.m_iPlayerFFTChunkSize = 3;
        readPlayerSettings (name, d);
        EXPECT_EQ (d.settingsName, name);
        EXPECT_FALSE (d.m_bNormalizeIR) << name;
        EXPECT_TRUE (d.m_bPerceptualNormalization);
        EXPECT_EQ (d.m_iLowerPowerClipHz, 0);
        EXPECT_EQ (d.m_iUpperPowerClipHz, 0);
        EXPECT_FALSE (d.extremeDamping);
        EXPECT_EQ (d.m_fExtremePowerDampingThresholdDb, 20.0);
        EXPECT_EQ (d.m_iPlayerFFTChunkSize, 512) << name;
    }

    temp.file ("Q5_vexil.xml").deleteFile();
    readPlayerSettings ("p", p);
    EXPECT_FALSE (p.m_bNormalizeIR);
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (ProfileFiles, ShippedSettingsParseAndStayInsideTheLimits)
{
    const juce::File shipped (qvtest::sourcePath() + "/data/Q5_vexil.xml");
    ASSERT_TRUE (shipped.existsAsFile());
    ASSERT_TRUE (shipped.copyFileTo (temp.file ("Q5_vexil.xml")));
    // The test parses the file a second time by itself, to have the raw attributes to hold against
    // what the reader makes of them.
    const auto xml = juce::XmlDocument::parse (shipped);
    ASSERT_NE (xml, nullptr);

    for (const char* name : { "input_options", "output_options", "amp_profiler", "revexil_rack" })
    {
        const auto* section = xml->getChildByName (name);
        ASSERT_NE (section, nullptr) << name;
        for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            spectrumanalysissettings s;
            readAnalysisSettings (name, rate, s);
            EXPECT_TRUE (s.fromFile);
            // Nothing the file says is bent by the limits.
            EXPECT_EQ (s.SmoothingParameter, section->getIntAttribute ("SmoothingParameter")) << name;
            // A missing attribute fails as well, since getIntAttribute answers 0 and the reader
            // never returns less than 2 here.
            EXPECT_EQ (s.SmoothingParameterUpper, section->getIntAttribute ("SmoothingParameterUpper")) << name;
            EXPECT_EQ (s.SmoothingDcHz, section->getIntAttribute ("SmoothingDcHz")) << name;
            EXPECT_EQ (s.LowerSmoothingHz, section->getIntAttribute ("LowerSmoothingHz")) << name;
            EXPECT_EQ (s.upperSmoothingHz, section->getIntAttribute ("upperSmoothingHz")) << name;
            EXPECT_LT (s.LowerSmoothingHz, s.upperSmoothingHz) << name;
            EXPECT_EQ (s.m_fSmoothing5Hz, section->getDoubleAttribute ("m_fSmoothing5Hz")) << name;
            EXPECT_EQ (s.m_fSmoothing5kHz, section->getDoubleAttribute ("m_fSmoothing5kHz")) << name;
            EXPECT_GT (s.m_fSmoothing5Hz, 0.0) << name;
            EXPECT_GT (s.m_fSmoothing100Hz, 0.0) << name;
            EXPECT_GT (s.m_fSmoothing5kHz, 0.0) << name;
            EXPECT_EQ (s.m_cWindowingFunction, "Hann") << name;
            const int base = section->getIntAttribute ("AnalyzisChunkSize");
            // Of the four rates only 192000 lies above 97000, and it is below the next step at
            // 193000, so a single doubling is all that can occur.
            EXPECT_EQ (s.AnalyzisChunkSize, rate > 97000.0 ? 2 * base : base) << name << " " << rate;
        }

        profileplayersettings p;
        readPlayerSettings (name, p);
        EXPECT_TRUE (p.m_bPerceptualNormalization) << name;
        EXPECT_EQ (p.m_iPlayerFFTChunkSize, 512) << name;
        EXPECT_TRUE (p.extremeDamping) << name;
        EXPECT_GT (p.m_fExtremePowerDampingThresholdDb, 0.0) << name;
        EXPECT_GT (p.m_iLowerPowerClipHz, 0) << name;
        EXPECT_LT (3 * p.m_iLowerPowerClipHz, 1000) << name;
        EXPECT_GT (p.m_iUpperPowerClipHz, 5000) << name;
        // 22050 is half of 44100, so the upper clip stays below the Nyquist frequency at the
        // lowest rate in the loop above.
        EXPECT_LT (p.m_iUpperPowerClipHz, 22050) << name;
    }

    // The guitar side is smoothed more than the rig side.
    spectrumanalysissettings in, out;
    readAnalysisSettings ("input_options", 48000.0, in);
    readAnalysisSettings ("output_options", 48000.0, out);
    EXPECT_GT (in.m_fSmoothing5kHz, out.m_fSmoothing5kHz);
    EXPECT_TRUE (alerts.texts().empty());
}
} // namespace
} // namespace profilefiles_tests
