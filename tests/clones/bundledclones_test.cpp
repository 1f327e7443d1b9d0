#include "clones/clonefilereader.h"
#include "clones/clonefilewriter.h"
#include "clones/cloneloading.h"
#include "clones/clonepackage.h"
#include "clones/whmodela.h"
#include "tests/clones/clonefilewriter.h"
#include "tests/clones/clonemodelfixture.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <fftw3.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

// The bundled clones are captured from our own amps by qv-clone factory
// (tests/tools/factoryclones_test.cpp holds them to their generator) and
// committed under data/clones/: each must carry a name and a thumbnail and
// play a guitar at a level a player can use, sounding unlike the others.
namespace
{
const juce::File sourceDir (qvtest::sourcePath());
const juce::File committed = sourceDir.getChildFile ("data/clones");

std::map<juce::String, juce::MemoryBlock> clonesIn (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.tg"))
        f.loadFileAsData (files[f.getFileName()]);
    return files;
}

struct Played
{
    double rmsDb = -400, peak = 0;
    bool finite = true;
    std::vector<double> bandsDb; // energy per octave band from 100 Hz, relative to the 800 Hz band
};

Played play (const juce::MemoryBlock& bytes, double rate)
{
    auto model = std::make_unique<kvtTG::WHModelA<float>>();
    model->prepare (static_cast<float> (rate), true);
    std::istringstream in (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
    EXPECT_TRUE (kvtTG::loadCloneModel (*model, in));
    // The FIR designs report themselves on standard output.
    ::testing::internal::CaptureStdout();
    model->setup (false);
    ::testing::internal::GetCapturedStdout();
    model->ready = true;

    const auto x = clonefixture::guitarSignal (rate, 2.0);
    std::vector<double> y (x.size());
    // The player's output compensation with the clone's own cabinet.
    for (size_t n = 0; n < x.size(); ++n)
        y[n] = 2.5 * model->processSample (x[n]);

    Played p;
    // Past the FIRs' settling.
    const size_t from = static_cast<size_t> (rate * 0.2), count = 65536;
    double sum = 0;
    for (size_t n = from; n < y.size(); ++n)
    {
        p.finite = p.finite && std::isfinite (y[n]);
        sum += y[n] * y[n];
        p.peak = std::max (p.peak, std::abs (y[n]));
    }
    p.rmsDb = 10.0 * std::log10 (sum / static_cast<double> (y.size() - from) + 1e-30);

    std::vector<double> frame (count);
    for (size_t n = 0; n < count; ++n)
        frame[n] = y[from + n] * (0.5 - 0.5 * std::cos (2.0 * M_PI * static_cast<double> (n) / count));
    std::vector<fftw_complex> spectrum (count / 2 + 1);
    auto plan = fftw_plan_dft_r2c_1d (static_cast<int> (count), frame.data(), spectrum.data(), FFTW_ESTIMATE);
    fftw_execute (plan);
    fftw_destroy_plan (plan);
    std::vector<double> bands;
    for (double lo = 100; lo < 12800; lo *= 2)
    {
        double e = 1e-30;
        for (size_t k = 0; k < spectrum.size(); ++k)
        {
            const double hz = static_cast<double> (k) * rate / count;
            if (hz >= lo && hz < 2 * lo)
                e += spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        }
        bands.push_back (10.0 * std::log10 (e));
    }
    for (double b : bands)
        p.bandsDb.push_back (b - bands[3]);
    return p;
}
} // namespace

// The writer lays out the same bytes as the tests' own, written from the
// format's table, for a clone that sets every element.
TEST (BundledClones, TheImageWriterMatchesTheHandLaidFormat)
{
    const auto fixture = clonefixture::ampCloneImage();
    kvtTG::cloneimage::Clone c;
    c.prePoints.clear();
    const auto copyPoints = [] (const std::vector<clonefixture::Point>& from) {
        std::vector<kvtTG::cloneimage::Point> to;
        for (const auto& p : from)
            to.push_back ({ p.word, p.frequency, p.gainDb, p.gain, p.normDb, p.norm });
        return to;
    };
    c.prePoints = copyPoints (fixture.prePoints);
    c.postPoints = copyPoints (fixture.postPoints);
    c.minusCabPoints = copyPoints (fixture.minusCabPoints);
    c.preMode = c.postMode = c.minusCabMode = 1;
    c.prePending = c.postPending = true;
    c.eqMatchIR = fixture.eqMatchIR;
    c.eqMatchRef = fixture.eqMatchRef;
    std::copy (fixture.stageGains, fixture.stageGains + 5, c.stageGains);
    std::copy (fixture.head.levels, fixture.head.levels + 10, c.head.levels);
    std::copy (fixture.head.distortion.v, fixture.head.distortion.v + 13, c.head.distortion.v);
    for (const auto& b : fixture.head.bias.points)
        c.head.bias.points.push_back ({ b.version, b.value, b.slope, b.level });
    c.head.bias.table = fixture.head.bias.table;
    c.head.bias.depth = fixture.head.bias.depth;
    // The fixture keeps its own oddities where the model's start values are
    // not those of a fitted clone.
    c.head.leadValue = fixture.head.leadValue;
    c.head.extraVersion = fixture.head.extraVersion;
    std::copy (fixture.head.extra, fixture.head.extra + 4, c.head.extra);
    c.head.kernelLength = fixture.head.kernelLength;
    c.tail[0] = fixture.tail[0];
    c.tail[1] = fixture.tail[1];
    c.tail[2] = fixture.tail[2];
    std::copy (fixture.tone.knobs, fixture.tone.knobs + 4, c.tone.knobs);
    c.cloneHasCab = true;
    c.flagV2 = fixture.flagV2;
    c.cloneType = fixture.cloneType;
    c.flagV5 = fixture.flagV5;
    c.wordV6 = fixture.wordV6;
    c.outDb = fixture.outDb;
    c.settingsVersion = fixture.settingsVersion;
    std::copy (fixture.settings, fixture.settings + 5, c.settings);
    c.reportVersion = fixture.reportVersion;
    std::copy (fixture.report, fixture.report + 9, c.report);
    std::copy (fixture.warnings, fixture.warnings + 4, c.warnings);
    c.v9a = fixture.v9a;
    c.v9b = fixture.v9b;
    c.v10 = fixture.v10;
    c.baseSelector = fixture.baseSelector;
    c.flagV13 = fixture.flagV13;
    c.outputFilterHz = fixture.outputFilterHz;
    c.outputFilterGain = fixture.outputFilterGain;
    c.v14a = fixture.v14a;
    c.v14b = fixture.v14b;
    c.flagV14 = fixture.flagV14;
    c.eq.lead = fixture.eq.lead;
    std::copy (fixture.eq.eight, fixture.eq.eight + 8, c.eq.eight);
    std::copy (fixture.eq.bandHz, fixture.eq.bandHz + 4, c.eq.bandHz);
    std::copy (fixture.eq.bandQ, fixture.eq.bandQ + 4, c.eq.bandQ);
    std::copy (fixture.eq.bandDb, fixture.eq.bandDb + 4, c.eq.bandDb);
    std::copy (fixture.eq.bandKind, fixture.eq.bandKind + 4, c.eq.bandKind);
    std::copy (fixture.eq.bandOn, fixture.eq.bandOn + 4, c.eq.bandOn);
    std::copy (fixture.eq.tail, fixture.eq.tail + 5, c.eq.tail);
    c.outDb = fixture.outDb;
    EXPECT_TRUE (kvtTG::cloneimage::writeCloneImage (c) == clonefixture::write (fixture));
}

// Every bundled clone names itself and carries a thumbnail, loads, and
// plays the test guitar neither silent nor past full scale, at 44.1 and
// 96 kHz.
TEST (BundledClones, EachCloneLoadsAndPlaysAtAUsableLevel)
{
    const auto clones = clonesIn (committed);
    ASSERT_GE (clones.size(), 5u);
    std::map<juce::String, Played> played;
    for (const auto& [name, bytes] : clones)
    {
        SCOPED_TRACE (name.toStdString());
        std::istringstream in (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
        std::vector<uint8_t> png, meta;
        ASSERT_TRUE (kvtTG::extractCloneThumbnailAndMeta (in, static_cast<uint32_t> (bytes.getSize()), png, meta));
        const auto image = juce::ImageFileFormat::loadFrom (png.data(), png.size());
        EXPECT_EQ (image.getWidth(), 128);
        EXPECT_EQ (image.getHeight(), 96);
        const juce::String text (reinterpret_cast<const char*> (meta.data()), meta.size());
        EXPECT_TRUE (text.contains ("name = ")) << text;

        for (const double rate : { 44100.0, 96000.0 })
        {
            const auto p = play (bytes, rate);
            // The level a player hears is held in the Clone Player itself
            // (tests/tools/factoryclones_test.cpp); the model alone only has
            // to sound, below full scale, at both rates.
            EXPECT_TRUE (p.finite);
            EXPECT_GT (p.rmsDb, -60.0) << rate;
            EXPECT_LT (p.peak, 1.0) << rate;
            if (rate == 44100.0)
                played[name] = p;
        }
    }
    // Distinct voicings: every two clones differ by at least 3 dB in some
    // octave band's share of the sound.
    for (auto a = played.begin(); a != played.end(); ++a)
        for (auto b = std::next (a); b != played.end(); ++b)
        {
            double most = 0;
            for (size_t k = 0; k < a->second.bandsDb.size(); ++k)
                most = std::max (most, std::abs (a->second.bandsDb[k] - b->second.bandsDb[k]));
            EXPECT_GT (most, 3.0) << a->first << " and " << b->first << " sound alike";
        }
    for (const auto& [name, p] : played)
    {
        juce::String bands;
        for (double d : p.bandsDb)
            bands << juce::String (d, 1) << " ";
        std::cout << name << ": rms " << p.rmsDb << " dB, peak " << p.peak << ", bands " << bands << "\n";
    }
}
