// Reading sound files into sample buffers: from disk or from an archive that
// stands for a folder, at another rate, mixed, cut, and the three problems it
// reports; names from presets kept inside the shared data folder.

#include "circuits/convolution/audiofileloading.h"
#include "engine/engine.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchivecreate.h"
#include "tests/engine/modulefixture.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace audiofileloading_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
using Generator = std::function<float (int channel, int frame)>;

// Renders `g` into a complete WAV file held in memory, so tests can write it to disk or queue it
// in an archive. Samples stay near full precision at 32 bits, where JUCE's writer stores floats;
// 16 and 24 bits round to integer steps.
juce::MemoryBlock wavBytes (double rate, int channels, int frames, int bits, const Generator& g)
{
    juce::MemoryBlock bytes;
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, g (c, i));
    juce::WavAudioFormat wav;
    // The writer takes over the raw stream pointer when it is created. The `false` makes the
    // stream start at the beginning of `bytes` instead of appending.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, unsigned (channels), bits, {}, 0));
    // An EXPECT, since gtest's ASSERT macros need a function returning void. The test runs on
    // after a failure here, hence the null check before writing.
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return bytes;
}

// The channel is ignored, so each channel of a file gets the same samples. Phase is zero at frame
// 0, which lets the resampling test rebuild the expected wave at another rate.
Generator sine (double amplitude, double hz, double rate)
{
    return [=] (int, int i) { return float (amplitude * std::sin (2.0 * kPi * hz * i / rate)); };
}

// Level over the half-open range from `from` up to but not including `to`. The divisor is held to
// at least 1, so an empty range gives 0 instead of dividing by zero.
double rms (const jbuffer<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double (b[i]) * double (b[i]);
    return std::sqrt (sum / std::max (1, to - from));
}

// Ogg CRC-32 (polynomial 0x04c11db7, unreflected, initial 0) of a page whose
// checksum field is zero, stored little-endian at byte 22.
void appendPage (juce::MemoryBlock& out, uint8_t type, int64_t granule, uint32_t sequence,
                 const std::vector<uint8_t>& packet)
{
    std::vector<uint8_t> page { 'O', 'g', 'g', 'S', 0, type };
    for (int k = 0; k < 8; ++k)
        page.push_back (uint8_t (uint64_t (granule) >> (8 * k)));
    // Stream serial, page sequence and a zero placeholder for the checksum, each little-endian.
    // After 6 bytes of start and 8 of granule position, the two before it end at byte 22, which is
    // where the checksum is patched in below.
    for (uint32_t v : { 0x51565156u, sequence, 0u })
        for (int k = 0; k < 4; ++k)
            page.push_back (uint8_t (v >> (8 * k)));
    page.push_back (1); // one lacing value: packets here are below 255 bytes
    // The narrowing cast holds the whole length just because packets are short. At 255 or more a
    // single lacing value could not end the packet, and the page would need a longer table.
    page.push_back (uint8_t (packet.size()));
    page.insert (page.end(), packet.begin(), packet.end());
    // Runs once the page is complete, as the checksum covers header, lacing table and packet with
    // its own field still zero. Anything added to the page after this loop would make readers
    // reject it.
    uint32_t crc = 0;
    for (uint8_t byte : page)
    {
        // Each byte enters at the top of the register and is shifted out highest bit first, the
        // unreflected form Ogg uses.
        crc ^= uint32_t (byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int k = 0; k < 4; ++k)
        page[22 + size_t (k)] = uint8_t (crc >> (8 * k));
    out.append (page.data(), page.size());
}

// A mono Ogg Opus stream built from the format's tables: identification
// header, comment header, and one page with a single 20 ms packet whose
// padding runs past its end. It opens (960 samples long) and fails to decode.
juce::MemoryBlock opusWithBrokenPacket()
{
    std::vector<uint8_t> head { 'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0, 0, 0x80, 0xBB, 0, 0, 0, 0, 0 };
    std::vector<uint8_t> tags { 'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 2, 0, 0, 0, 'q', 'v', 0, 0, 0, 0 };
    // The 0xFF fill is what breaks the packet: as a padding length, each 255 means 254 bytes of
    // padding and another length byte to follow. The 18 bytes after the first two thus claim 18 *
    // 254 = 4572 bytes in a packet of 20.
    std::vector<uint8_t> packet (20, 0xFF);
    packet[0] = (31 << 3) | 3; // CELT full band 20 ms, mono, code 3
    packet[1] = 0x41;          // padding, one frame
    juce::MemoryBlock out;
    // The page types mark the first page (0x02) and the last (0x04), and the sequence numbers must
    // run 0, 1, 2 without a gap. The last granule position, 960, is 20 ms at 48 kHz and gives the
    // stream its length.
    appendPage (out, 0x02, 0, 0, head);
    appendPage (out, 0x00, 0, 1, tags);
    appendPage (out, 0x04, 960, 2, packet);
    return out;
}

// Gives each test its own folder, a recorder for the alerts the loader raises, and one pair of
// sample buffers that `load` refills.
class AudioFileLoading : public ::testing::Test
{
protected:
    juce::String write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        return temp.write (name, bytes).getFullPathName();
    }

    // Returns what the loader does: the number of frames at `rate`, or 0 on failure. A `maxMs` of
    // 0 sets no limit. `report` governs the message for a missing file; an unknown format is
    // reported even without it.
    int load (const juce::String& path, double rate, bool monoMix = false, int maxMs = 0, bool report = true,
              bool antiAlias = false)
    {
        // Both buffers are emptied first, so a size of 0 in `right` afterwards means this load
        // left it alone, not that an earlier one did.
        left.release();
        right.release();
        return loadAudioFileToBuffers (path, left, right, rate, monoMix, maxMs, nullptr, report, antiAlias);
    }

    qvtest::TempFolder temp;
    qvtest::AlertRecorder alerts;
    jbuffer<float> left, right;
};
} // namespace

TEST_F (AudioFileLoading, TwoChannelsFillBothBuffersOrLeftWithTheirAverage)
{
    const int frames = 3000;
    // The channels differ in shape, gain, sign and speed, so swapped channels or a wrong average
    // cannot pass by chance.
    const auto g = [] (int c, int i) { return c == 0 ? 0.5f * std::sin (0.01f * i) : -0.25f * std::cos (0.003f * i); };
    // Integer samples come back scaled by 2^-31, float samples as they are.
    for (const int bits : { 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        const auto path = write ("two_" + juce::String (bits) + ".wav", wavBytes (48000.0, 2, frames, bits, g));
        // One integer step of the format: 2^-15 (about 3.1e-5) for 16 bits and 2^-23 (about
        // 1.2e-7) for 24.
        const float tolerance = bits == 32 ? 1e-7f : std::ldexp (1.0f, 1 - bits);

        ASSERT_EQ (load (path, 48000.0), frames);
        ASSERT_EQ (left.getSize(), frames);
        ASSERT_EQ (right.getSize(), frames);
        for (int i = 0; i < frames; i += 7)
        {
            ASSERT_NEAR (left[i], g (0, i), tolerance) << i;
            ASSERT_NEAR (right[i], g (1, i), tolerance) << i;
        }

        ASSERT_EQ (load (path, 48000.0, true), frames);
        EXPECT_EQ (right.getSize(), 0);
        for (int i = 0; i < frames; i += 7)
            ASSERT_NEAR (left[i], 0.5f * (g (0, i) + g (1, i)), tolerance) << i;
    }
}

TEST_F (AudioFileLoading, OtherChannelCountsGiveTheFirstChannelOnly)
{
    // Each channel sits on its own level, so the source of a sample can be told from its value.
    // Frame 123 of the first channel is 0.1 + 0.0023 = 0.1023, while the average of three channels
    // would be 0.2023.
    const auto g = [] (int c, int i) { return 0.1f * float (c + 1) + 0.0001f * float (i % 100); };
    for (const int channels : { 1, 3 })
    {
        SCOPED_TRACE (channels);
        const auto path = write ("n" + juce::String (channels) + ".wav", wavBytes (48000.0, channels, 500, 32, g));
        // The mono mix must make no difference here: with three channels the result is still the
        // first one, not an average.
        for (const bool monoMix : { false, true })
        {
            ASSERT_EQ (load (path, 48000.0, monoMix), 500);
            EXPECT_EQ (right.getSize(), 0);
            EXPECT_FLOAT_EQ (left[123], g (0, 123));
        }
    }
}

TEST_F (AudioFileLoading, ResamplingKeepsLengthLevelAndPitch)
{
    struct Case
    {
        double from, to;
    };
    // One rate going up, one halved and one going down by an uneven ratio.
    for (const Case c : { Case { 44100.0, 48000.0 }, Case { 96000.0, 48000.0 }, Case { 48000.0, 44100.0 } })
    {
        for (const bool antiAlias : { false, true })
        {
            SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + (antiAlias ? " anti-aliased" : ""));
            const int frames = int (c.from); // one second
            const auto path = write ("r.wav", wavBytes (c.from, 1, frames, 32, sine (0.5, 1000.0, c.from)));
            const int got = load (path, c.to, false, 0, true, antiAlias);
            EXPECT_NEAR (got, frames * c.to / c.from, 1.0);
            ASSERT_EQ (left.getSize(), got);

            // The first and last tenth are left out, so what the resampler does at the ends of the
            // file does not count. For 48000 frames the range is 4800 to 43200.
            const int from = got / 10, to = got - got / 10;
            // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354; the level may
            // differ from that by 0.1 dB.
            EXPECT_NEAR (20.0 * std::log10 (rms (left, from, to) / (0.5 / std::sqrt (2.0))), 0.0, 0.1);
            if (! antiAlias)
            {
                // The same 1 kHz at the new rate, in phase: a wrong ratio
                // would drift away from it.
                double dot = 0.0;
                for (int i = from; i < to; ++i)
                    dot += left[i] * 0.5 * std::sin (2.0 * kPi * 1000.0 * i / c.to);
                // Two sines of amplitude 0.5 in phase have a mean product of 0.5 * 0.5 / 2 =
                // 0.125, so the quotient is 1 for a perfect match and falls as the phase slips.
                EXPECT_GT (dot / ((to - from) * 0.125), 0.99);
            }
        }
    }
}

TEST_F (AudioFileLoading, MaxMsCutsAtTheFileRateBeforeResampling)
{
    const auto path = write ("long.wav", wavBytes (48000.0, 2, 96000, 16, sine (0.5, 500.0, 48000.0)));
    EXPECT_EQ (load (path, 48000.0, false, 500), 24000);
    EXPECT_EQ (right.getSize(), 24000);
    // 500 ms is 24000 frames at the file's 48 kHz, which become 48000 at 96 kHz. A cut counted in
    // frames of the new rate but made before resampling would leave 96000.
    EXPECT_EQ (load (path, 96000.0, true, 500), 48000);
    // A limit beyond the end of the two-second file returns all of it, without padding.
    EXPECT_EQ (load (path, 48000.0, false, 5000), 96000);
    EXPECT_EQ (load (path, 48000.0, false, 1), 48);
}

TEST_F (AudioFileLoading, ReadsAnArchiveEntryInPlaceOfItsFolder)
{
    const auto g = sine (0.25, 1000.0, 48000.0);
    {
        // Entries are merely queued in this block and nothing asks for a write, so the archive
        // reaches the disk when the object is destroyed. The block has to close before the file is
        // looked for.
        jSimpleArchiveCreate archive (temp.file ("cabs.sa").getFullPathName());
        archive.getQueue().push_back ({ "ir.wav", wavBytes (48000.0, 1, 4800, 32, g) });
        archive.getQueue().push_back ({ "second.wav", wavBytes (48000.0, 2, 100, 16, g) });
    }
    ASSERT_TRUE (temp.file ("cabs.sa").existsAsFile());
    const auto root = temp.folder().getFullPathName();

    // The folder the archive stands for, the archive itself as a folder, and
    // entry names ignoring case.
    for (const auto& path : { root + "/cabs/ir.wav", root + "/cabs.sa/ir.wav", root + "/cabs/IR.WAV" })
    {
        SCOPED_TRACE (path);
        ASSERT_EQ (load (path, 48000.0), 4800);
        EXPECT_FLOAT_EQ (left[1000], g (0, 1000));
    }
    // The second entry checks that the lookup goes by name and reads from that entry's own
    // position in the archive.
    EXPECT_EQ (load (root + "/cabs/second.wav", 48000.0), 100);
    EXPECT_EQ (right.getSize(), 100);

    // An opener that keeps its stream deletes it; one that hands it on
    // leaves it to the caller.
    {
        archiveinputstream opener;
        ASSERT_TRUE (opener.open (root + "/cabs/ir.wav", true));
        EXPECT_NE (opener.getArchive(), nullptr);
        // 4800 float samples take 19200 bytes, and the WAV header comes on top, so the length is
        // strictly greater.
        EXPECT_GT (opener.getStream()->getTotalLength(), 4800 * 4);
    }
    std::unique_ptr<juce::InputStream> kept;
    {
        archiveinputstream opener;
        ASSERT_TRUE (opener.open (root + "/cabs/ir.wav", false));
        kept.reset (opener.getStream());
    }
    // Read after the opener is gone, which shows that the stream does not depend on it. The first
    // four bytes of the entry are the WAV file's own start, not the archive's.
    EXPECT_EQ (kept->readInt(), juce::ByteOrder::littleEndianInt ("RIFF"));

    alerts.clear();
    // A missing entry in an existing archive and a missing archive both count as a missing file,
    // with one alert each.
    EXPECT_EQ (load (root + "/cabs/none.wav", 48000.0), 0);
    EXPECT_EQ (load (root + "/nothing/ir.wav", 48000.0), 0);
    ASSERT_EQ (alerts.texts().size(), 2u);
    EXPECT_TRUE (alerts.texts()[0].startsWith ("Could not load file " + root + "/cabs/none.wav"));
}

TEST_F (AudioFileLoading, ReportsTheThreeProblems)
{
    const auto root = temp.folder().getFullPathName();
    const auto wav = wavBytes (48000.0, 1, 480, 16, sine (0.5, 1000.0, 48000.0));
    temp.folder().getChildFile ("folder.wav").createDirectory();
    const auto fifo = root + "/pipe.wav";
    // Opening a pipe that has no writer would block the test for good, so the loader has to turn
    // it down by its kind before opening it.
    ASSERT_EQ (mkfifo (fifo.toRawUTF8(), 0600), 0);

    const juce::String missing = "Could not load file %\n\nPlease check file permissions or path.";
    struct Case
    {
        juce::String path;
        bool reportMissing;
        int frames;
        juce::String message; // % stands for the path
    };
    // The `write` calls run while this table is being built, so those files exist before the loop
    // starts. Both junk files have `reportMissing` off and still expect their message.
    const Case cases[] = {
        { root + "/none.wav", true, 0, missing },
        { root + "/none.wav", false, 0, {} },
        { root + "/folder.wav", true, 0, missing },
        { fifo, true, 0, missing }, // never opened, so never waited on
        { "relative/ir.wav", true, 0, missing },
        { write ("junk.wav", juce::MemoryBlock ("not a wave file", 15)), false, 0, "Unknown file format %" },
        { write ("junk.bin", juce::MemoryBlock ("nothing at all", 14)), false, 0, "Unknown file format %" },
        { write ("ir.dat", wav), true, 480, {} }, // an unknown extension, recognised by its bytes
        { write ("ir.audition", wav), true, 480, {} },
        { write ("broken.opus", opusWithBrokenPacket()), true, 0, "Read error: %" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        alerts.clear();
        EXPECT_EQ (load (c.path, 48000.0, false, 0, c.reportMissing), c.frames);
        const auto texts = alerts.texts();
        if (c.message.isEmpty())
        {
            EXPECT_TRUE (texts.empty());
        }
        else
        {
            // An ASSERT, because the next line reads the first element.
            ASSERT_EQ (texts.size(), 1u);
            EXPECT_EQ (texts[0], c.message.replace ("%", c.path));
        }
    }
}

TEST_F (AudioFileLoading, LoadingOffTheMessageThreadAlertsOnIt)
{
    // Alerts are delivered on the message thread, so this thread takes that role. Pumping and
    // clearing next keeps messages left by earlier tests out of the counts.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    qvtest::pumpMessages();
    alerts.clear();
    const auto path = temp.file ("none.wav").getFullPathName();
    std::thread other ([&] { EXPECT_EQ (load (path, 48000.0), 0); });
    other.join();
    // Nothing has pumped messages since the load, so the alert must still be waiting. One shown
    // directly on the loading thread would already be recorded here.
    EXPECT_TRUE (alerts.texts().empty());
    qvtest::pumpMessages();
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].startsWith ("Could not load file " + path));

    // A scope on the loading thread takes its messages instead.
    std::vector<juce::String> taken;
    {
        const qv::AudioLoadReportScope scope ([&] (const juce::String& text, const juce::String& title) {
            taken.push_back (title + ": " + text);
        });
        load (path, 48000.0);
    }
    // Made after the scope has ended and with reporting off, so the count of one below belongs to
    // the load inside the scope.
    load (path, 48000.0, false, 0, false);
    ASSERT_EQ (taken.size(), 1u);
    EXPECT_TRUE (taken[0].startsWith ("Notification message: Could not load file "));
}

TEST_F (AudioFileLoading, RefusesFilesAndEntriesAboveTheSizeCap)
{
    // A sparse file just above the cap: refused without reading it.
    const auto big = temp.file ("big.wav");
    // The file starts as a valid WAV and is then stretched, so its size is the reason left for
    // refusing it. Extending it writes no data, which keeps the test quick.
    std::filesystem::resize_file (std::filesystem::path (write ("big.wav", wavBytes (48000.0, 1, 48, 16, sine (0.5, 1.0, 48000.0))).toStdString()),
                                  std::uintmax_t (archiveinputstream::maxBytes + 1));
    archiveinputstream opener;
    EXPECT_FALSE (opener.open (big.getFullPathName(), true));

    // An archive whose directory claims a huge entry (version 4: records of
    // 72 bytes after a 156-byte header; size at byte 64 of a record).
    const auto sa = temp.file ("huge.sa");
    {
        jSimpleArchiveCreate archive (sa.getFullPathName());
        archive.getQueue().push_back ({ "ir.wav", wavBytes (48000.0, 1, 48, 16, sine (0.5, 1.0, 48000.0)) });
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE (sa.loadFileAsData (bytes));
    // The offsets patched below hold for this version of the layout; another version stops the
    // test here instead of overwriting some other field.
    ASSERT_EQ (static_cast<const uint8_t*> (bytes.getData())[0], 4);
    // Opened once before the change, so the refusal at the end can be put down to the claimed size
    // alone.
    EXPECT_TRUE (opener.open (temp.file ("huge/ir.wav").getFullPathName(), true));
    const int32_t claimed = int32_t (archiveinputstream::maxBytes + 1);
    // Overwrites the size in the first record, at byte 8 + 156 + 64 = 228. The entry's real data
    // stays small, so the refusal has to come from the claim in the directory.
    std::memcpy (static_cast<uint8_t*> (bytes.getData()) + 8 + 156 + 64, &claimed, 4);
    sa.replaceWithData (bytes.getData(), bytes.getSize());
    EXPECT_FALSE (opener.open (temp.file ("huge/ir.wav").getFullPathName(), true));
}

TEST (SharedDataPath, NamesStayInsideTheFolder)
{
    qvtest::TempFolder temp;
    temp.writeText ("Sounds/Tone.wav", "x");
    const auto root = temp.folder().getFullPathName();

    struct Case
    {
        const char* name;
        const char* expected; // below the folder; null: refused
    };
    // Names that do not exist yet still resolve, as `new/ir.wav` does. Any `..` part is refused,
    // even in `a\..\x.wav`, which would end up inside the folder; backslashes count as separators
    // on every platform.
    const Case cases[] = {
        { "sounds/tone.wav", "Sounds/Tone.wav" }, // existing spelling found ignoring case
        { "Sounds\\Tone.wav", "Sounds/Tone.wav" },
        { "new/ir.wav", "new/ir.wav" },
        { "./a.wav", "a.wav" },
        { "", nullptr },
        { ".", nullptr },
        { "..", nullptr },
        { "../x.wav", nullptr },
        { "a/../../x.wav", nullptr },
        { "a\\..\\x.wav", nullptr },
        { "/etc/passwd", nullptr },
        { "\\x.wav", nullptr },
        { "C:x.wav", nullptr },
        { "~", nullptr },
        { "~/x.wav", nullptr },
        { "a/~b/x.wav", nullptr },
        { "x\ny.wav", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = qv::resolveSharedDataPath (c.name, root);
        if (c.expected == nullptr)
            EXPECT_EQ (file, juce::File());
        else
            EXPECT_EQ (file.getFullPathName(), root + "/" + c.expected);
    }

    // Without a folder of its own, the shared data folder; none set, nothing.
    const juce::String saved = sharedFolderPath;
    // The shared folder is a global that other tests in the process use too, so its value is put
    // back at the end.
    sharedFolderPath = root;
    EXPECT_EQ (qv::resolveSharedDataPath ("sounds/tone.wav").getFullPathName(), root + "/Sounds/Tone.wav");
    sharedFolderPath = {};
    EXPECT_EQ (qv::resolveSharedDataPath ("sounds/tone.wav"), juce::File());
    sharedFolderPath = saved;
}

TEST (AuditionFiles, NamesCannotLeaveTheSharedFolder)
{
    qvtest::TempFolder temp;
    const auto wav = wavBytes (48000.0, 2, 4800, 16, sine (0.5, 441.0, 48000.0));
    temp.write ("shared/sounds/tone.wav", wav);
    // A readable copy of the same sound, so a refusal below comes from where the file lies and not
    // from a missing or bad file.
    const auto outside = temp.write ("outside.wav", wav);
    // The process's module library is the engine tests' one, whichever
    // test builds the first engine.
    moduletest::ensureModuleLibrary();
    jcOfflineEngineHost host;
    jcEngine engine (&host);
    const juce::String saved = sharedFolderPath;
    sharedFolderPath = temp.file ("shared").getFullPathName();
    {
        engine.setSampleRate (48000.0f);
        (void) engine.takeNotifications();

        // Three ways out of the folder: climbing with `..`, an absolute path and the home
        // directory. Each must leave the setting false and raise exactly one notification, which
        // is taken here so that the next round starts with none.
        for (const auto& name : { juce::String ("../outside.wav"), outside.getFullPathName(), juce::String ("~/outside.wav") })
        {
            SCOPED_TRACE (name);
            engine.setGlobalSetting ("audition", name, true, true);
            EXPECT_FALSE (static_cast<bool> (engine.getGlobalSetting ("audition")));
            const auto notes = engine.takeNotifications();
            ASSERT_EQ (notes.size(), 1u);
            EXPECT_TRUE (notes[0].message.startsWith ("Could not load file "));
        }

        engine.setGlobalSetting ("audition", "sounds/tone.wav", true, true);
        EXPECT_TRUE (static_cast<bool> (engine.getGlobalSetting ("audition")));
        EXPECT_TRUE (engine.takeNotifications().empty());
        engine.setGlobalSetting ("audition", "", true, true);
        // The player's own choice of file is taken as it stands.
        engine.setGlobalSetting ("audition_absolute_path", outside.getFullPathName(), true, true);
        EXPECT_TRUE (static_cast<bool> (engine.getGlobalSetting ("audition")));
    }
    sharedFolderPath = saved;
}
} // namespace
} // namespace audiofileloading_tests
