#include "clones/cloneloading.h"

#include "clones/clonefilereader.h"
#include "clones/clonefilewriter.h"
#include "clones/clonepackage.h"
#include "clones/probesignals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace kvtTG
{
namespace
{
// How many bytes the stream holds after its position, and the last
// clonePackageTrailerSize of them (fewer when it holds fewer). A seekable
// stream is measured; any other is read to its end.
bool restOfStream (std::istream& in, uint64_t& length, std::vector<uint8_t>& last)
{
    length = 0;
    last.clear();
    auto* buf = in.rdbuf();
    if (buf == nullptr)
        return false;
    const auto here = buf->pubseekoff (0, std::ios_base::cur, std::ios_base::in);
    const auto end = here == std::streampos (-1) ? here : buf->pubseekoff (0, std::ios_base::end, std::ios_base::in);
    if (here != std::streampos (-1) && end != std::streampos (-1) && end >= here)
    {
        length = static_cast<uint64_t> (end - here);
        const auto keep = std::min<uint64_t> (length, clonePackageTrailerSize);
        last.resize (static_cast<size_t> (keep));
        const bool read = buf->pubseekpos (end - static_cast<std::streamoff> (keep), std::ios_base::in)
                              != std::streampos (-1)
                          && buf->sgetn (reinterpret_cast<char*> (last.data()), static_cast<std::streamsize> (keep))
                                 == static_cast<std::streamsize> (keep);
        buf->pubseekpos (here, std::ios_base::in);
        return read;
    }
    char chunk[65536];
    for (;;)
    {
        const auto n = buf->sgetn (chunk, sizeof chunk);
        if (n <= 0)
            return true;
        length += static_cast<uint64_t> (n);
        last.insert (last.end(), chunk, chunk + n);
        if (last.size() > clonePackageTrailerSize)
            last.erase (last.begin(), last.end() - clonePackageTrailerSize);
    }
}

// Why a read image leaves bytes of its file unread; empty when it fills the
// file's model data, up to its package or its end. The stream stands where
// the image ended.
std::string unreadBytesProblem (std::istream& in, uint64_t imageBytes, int32_t version)
{
    uint64_t rest = 0;
    std::vector<uint8_t> last;
    if (! restOfStream (in, rest, last) || rest == 0)
        return {};
    const uint64_t fileSize = imageBytes + rest;
    const uint64_t modelEnd = cloneModelDataEnd (static_cast<uint32_t> (version),
                                                 last.size() == clonePackageTrailerSize ? last.data() : nullptr, fileSize);
    if (modelEnd <= imageBytes)
        return {};
    const uint64_t unread = modelEnd - imageBytes;
    return "end of image at byte " + std::to_string (imageBytes) + ": " + std::to_string (unread)
           + (unread == 1 ? " byte" : " bytes") + " of model data follow what a version " + std::to_string (version) + " image holds, up to "
           + (modelEnd == fileSize ? std::string ("the end of the file") : "its package at byte " + std::to_string (modelEnd))
           + " (the file is damaged, or its version word is not the one it was written with)";
}
} // namespace

template <typename T>
bool loadCloneModel (WHModelA<T>& model, std::istream& in, std::string* problem)
{
    auto& p = model.params;
    model.resetMorph();
    model.morphEntries.clear();

    CloneModelState<T> state;
    state.fileVersion = model.fileVersion;
    state.fileExtraWord = model.fileExtraWord;
    state.modelRevision = model.modelRevision;
    const auto result = readCloneModelParameters (in, p, state, model.sampleRate);
    model.fileVersion = state.fileVersion;
    model.fileExtraWord = state.fileExtraWord;
    model.modelRevision = state.modelRevision;
    if (! result.ok)
    {
        if (problem != nullptr)
            *problem = result.error.element + " at byte " + std::to_string (result.error.offset) + ": "
                       + result.error.message;
        model.ready = false;
        return false;
    }

    if (const auto why = unplayableMorphList (state); ! why.empty())
    {
        if (problem != nullptr)
            *problem = "morphEntries: " + why;
        model.ready = false;
        return false;
    }
    // Every element of a version is in its image: bytes the image leaves
    // unread are another version's (its version word lowered) or damage.
    if (const auto why = unreadBytesProblem (in, result.bytesRead, state.fileVersion); ! why.empty())
    {
        if (problem != nullptr)
            *problem = why;
        model.ready = false;
        return false;
    }
    model.morphEntries = std::move (state.morphEntries);
    for (auto& e : model.morphEntries)
        e.toneRange = toneRangeFromStored (e.params.levelsB[0]);
    model.setMorphingEnabled (state.morphEnabled);
    model.attach (&model.morphEntries, 4);
    model.selectPair (0, 1);

    // Kernels stored at the model's rate go in as they are; whatever the
    // image could not install stays pending (the reader's flags) and is
    // designed from its points at the next setup.
    if (result.install.preDist)
    {
        model.preDistFIR.setTargetResponse (p.preDistPoints, true, true);
        model.preDistFIR.setIRDirect (p.preDistTaps, {});
    }
    if (result.install.post)
    {
        model.postDistFIR.setIRDirect (p.postDistTaps, {});
        model.postDistFIR.setTargetResponse (p.postDistPoints, true, true);
        model.postDistMinusCabFIR.setIRDirect (p.postDistMinusCabTaps, {});
        model.postDistMinusCabFIR.setTargetResponse (p.postDistMinusCabPoints, true, true);
        model.postDistEQMatchFIR.setIRDirect (p.eqMatchIR, p.eqMatchIRMagnitude);
        model.lastCabFlag = state.appliedPostPathSelect;
    }
    return true;
}

namespace
{
// The FIRs a plain clone's load leaves, before anything plays through them.
// The same bytes at the same rate make the same FIRs, so the load of the
// model handed back takes them from the test's load rather than designing
// them a second time.
template <typename T>
struct LoadedFirs
{
    FreqMatchFIR<T> pre, post, minusCab, eqMatch, osCorrection;
    bool lastCabFlag = false;
    bool held = false;
    // A super clone's level correction, measured on the test's model.
    std::array<std::vector<T>, 3> morphCorrection;
};

template <typename T>
bool loadAndSetUp (WHModelA<T>& model, std::istream& in, T rate, std::string* problem, LoadedFirs<T>& firs)
{
    model.prepare (rate, false);
    model.reset();
    if (! loadCloneModel (model, in, problem))
        return false;
    if (model.isMorphing() && ! model.buildMorph (false))
    {
        if (problem != nullptr)
            *problem = "the super clone's morph could not be built";
        model.ready = false;
        return false;
    }
    // A super clone's filters play its morph table and are not designed.
    const bool plain = ! model.isMorphing();
    if (plain && firs.held)
    {
        model.preDistFIR = firs.pre;
        model.postDistFIR = firs.post;
        model.postDistMinusCabFIR = firs.minusCab;
        model.postDistEQMatchFIR = firs.eqMatch;
        model.osCorrectionFIR = firs.osCorrection;
        model.lastCabFlag = firs.lastCabFlag;
        model.params.preDistFIRDirty = false;
        model.params.postDistFIRDirty = false;
        // The copies name the test model's morph list: they are wired to
        // this model's own again, as its load wired them.
        model.attach (&model.morphEntries, 4);
        model.selectPair (0, 1);
    }
    if (! plain)
        model.morphLevelCorrection = firs.morphCorrection;
    model.setup (false);
    if (plain && ! firs.held)
    {
        firs.pre = model.preDistFIR;
        firs.post = model.postDistFIR;
        firs.minusCab = model.postDistMinusCabFIR;
        firs.eqMatch = model.postDistEQMatchFIR;
        firs.osCorrection = model.osCorrectionFIR;
        firs.lastCabFlag = model.lastCabFlag;
        firs.held = true;
    }
    model.ready = true;
    return true;
}

// The test tone: 440 Hz at -20 dBFS for 10 ms, long enough for the fitted
// kernels to have given their level, short enough that a super clone of ten
// clones is checked in a few milliseconds; its level is taken over the
// second half.
constexpr double testToneHz = 440.0;
constexpr double testToneAmplitude = 0.1;
constexpr double testToneSeconds = 0.01;
// Fits bring a clone's output near its capture's level: the factory clones
// play the tone 9 to 40 dB down. Past these a stored value has silenced the
// clone or turned it into a blast (above 40 dB up the tone alone plays at
// ten times full scale).
constexpr double silentBelowDb = -100.0;
constexpr double blastAboveDb = 40.0;
// Between two clones of a super clone its tables hold the level on the line
// from one clone's to the other's, measured on a guitar: on the tone a fit's
// morph stays within 5 dB of the two. A table value that a fit did not
// measure plays far past them.
constexpr double morphBeyondClonesDb = 8.0;
// A clone plays alike at every rate (its FIRs designed again at each from
// the points the kernels of its fit's 48 kHz were designed from): within
// 1 dB on a guitar, and its linear part within 0.6 dB on the tone from 8 to
// 384 kHz. A stored value that only one rate plays (a kernel at 48 kHz, a
// point or the EQ match's response elsewhere) plays it apart.
constexpr double ratesApartDb = 3.0;
constexpr double fitRate = 48000.0;
// Long enough for the longest FIR of a clone (2048 taps at 48 kHz) to have
// played its last tap into the tone's last quarter.
constexpr double ratesToneSeconds = 0.06;

std::string dbText (double db)
{
    return std::to_string (static_cast<int> (std::lround (db)));
}

// The test tone through the model from rest: its level against the tone's,
// in dB, or why it has none.
template <typename T>
std::string toneLevel (WHModelA<T>& model, double& gainDb, double seconds = testToneSeconds,
                       double amplitude = testToneAmplitude)
{
    const double rate = static_cast<double> (model.sampleRate);
    const int length = std::max (64, static_cast<int> (rate * seconds));
    const double step = 2.0 * 3.14159265358979323846 * testToneHz / rate;
    double in = 0.0, out = 0.0;
    model.reset();
    for (int i = 0; i < length; ++i)
    {
        const auto x = static_cast<T> (amplitude * std::sin (step * i));
        const T y = model.processSample (x);
        if (! std::isfinite (y))
            return "it plays samples that are not numbers on a test tone";
        if (i >= (seconds > testToneSeconds ? length - length / 4 : length / 2))
        {
            in += static_cast<double> (x) * static_cast<double> (x);
            out += static_cast<double> (y) * static_cast<double> (y);
        }
    }
    if (! std::isfinite (out))
        return "it plays samples that are not numbers on a test tone";
    if (! (out > 0.0))
        return "it plays silence on a test tone (no signal at all)";
    gainDb = 10.0 * std::log10 (out / in);
    if (! (gainDb >= silentBelowDb))
        return "it plays silence on a test tone (" + std::to_string (static_cast<int> (gainDb)) + " dB)";
    if (gainDb > blastAboveDb)
        return "it plays a test tone " + std::to_string (static_cast<int> (gainDb))
               + " dB up, far louder than any fit makes a clone";
    return {};
}

template <typename T>
std::string toneProblem (WHModelA<T>& model)
{
    double db = 0.0;
    return toneLevel (model, db);
}

// The gain the morph's level tables give the path that plays, as setup left
// it: the minus-cabinet FIR's while the cabinet is kept out of the post FIR,
// the post FIR's otherwise.
template <typename T>
double playedTableGainDb (const WHModelA<T>& model)
{
    const auto& p = model.params;
    const T g = ! p.keepCabInPostFIR && p.hasMinusCabFIR ? model.postMinusCabGain : model.postGain;
    return 20.0 * std::log10 (std::max (std::abs (static_cast<double> (g)), 1e-300));
}

// Calls visit (own, cab) with the model's keepCabInPostFIR set to each path
// the player's cabinet switch can take, the model's own first (own true),
// until visit answers false; the switch is put back.
template <typename T, typename Visit>
void forEachCabinetPath (WHModelA<T>& model, Visit&& visit)
{
    auto& p = model.params;
    const bool keepCab = p.keepCabInPostFIR;
    for (const bool cab : { keepCab, ! keepCab })
    {
        if (cab != keepCab && ! p.hasMinusCabFIR)
            break;
        p.keepCabInPostFIR = cab;
        if (! visit (cab == keepCab, cab))
            break;
    }
    p.keepCabInPostFIR = keepCab;
}

std::string percent (double x)
{
    return std::to_string (static_cast<int> (std::lround (100 * x))) + "%";
}

// Whether the level of every step of the morph's tables lies between its
// pair of clones' levels (within morphBeyondClonesDb). The test tone plays
// at each clone and at the quarters between two; there the morph's level
// without its table's gain is known, and it changes smoothly between them
// (a blend of the two clones' parts), so with the gain each hundredth of
// the table gives, the level there follows. Empty when it does; `path`
// names the cabinet switch for the reason.
template <typename T>
std::string morphRangeProblem (WHModelA<T>& model, const std::string& path)
{
    const auto count = model.morphEntries.size();
    const auto spans = static_cast<double> (count - 1);
    struct Measured
    {
        double x, level, unlevelled;
    };
    std::vector<Measured> measured;
    for (size_t i = 0; i + 1 < count; ++i)
        for (int q = 0; q < (i + 2 == count ? 5 : 4); ++q)
        {
            const double x = (static_cast<double> (i) + q / 4.0) / spans;
            model.params.morph = static_cast<T> (x);
            model.setup (false);
            double level = 0.0;
            if (const auto why = toneLevel (model, level); ! why.empty())
                return path + "at morph position " + percent (x) + ": " + why;
            measured.push_back ({ x, level, level - playedTableGainDb (model) });
        }
    // The pair of clones a position plays, as the model's position picks it.
    const auto pairOf = [&] (double x) { return std::min (static_cast<size_t> (x * spans), count - 2); };
    const auto cloneLevel = [&] (size_t clone) { return measured[std::min (4 * clone, measured.size() - 1)].level; };
    for (int k = 0; k <= 100; ++k)
    {
        const double x = k / 100.0;
        model.params.morph = static_cast<T> (x);
        model.setup (true);
        auto after = std::lower_bound (measured.begin(), measured.end(), x,
                                       [] (const Measured& m, double v) { return m.x < v; });
        if (after == measured.end())
            after = measured.end() - 1;
        const auto before = after == measured.begin() ? after : after - 1;
        const double w = after->x > before->x ? (x - before->x) / (after->x - before->x) : 0.0;
        const double level = before->unlevelled + w * (after->unlevelled - before->unlevelled) + playedTableGainDb (model);
        const auto pair = pairOf (x);
        const double a = cloneLevel (pair), b = cloneLevel (pair + 1);
        const double above = level - std::max (a, b), below = std::min (a, b) - level;
        if (above <= morphBeyondClonesDb && below <= morphBeyondClonesDb)
            continue;
        return path + "at morph position " + percent (x) + ", between clones " + std::to_string (pair + 1) + " and "
               + std::to_string (pair + 2) + ", its level table plays the test tone " + dbText (above > 0 ? above : below)
               + " dB " + (above > 0 ? "above the louder" : "below the quieter")
               + " of them, where a fit's morph stays within " + dbText (morphBeyondClonesDb) + " dB";
    }
    return {};
}
} // namespace

template <typename T>
std::string cloneSoundProblem (WHModelA<T>& model)
{
    if (! model.isMorphing())
        return toneProblem (model);
    const auto count = model.morphEntries.size();
    auto& p = model.params;
    // The player's cabinet switch picks the post FIR's path and with it the
    // table that levels it: each path the player can switch to is checked.
    std::string problem;
    forEachCabinetPath (model, [&] (bool own, bool cab) {
        const std::string path = own ? "" : (cab ? "with the cabinet on, " : "with the cabinet off, ");
        for (size_t i = 0; i < count; ++i)
        {
            p.morph = static_cast<T> (i) / static_cast<T> (count - 1);
            model.setup (false);
            if (const auto why = toneProblem (model); ! why.empty())
            {
                problem = path + "morphEntries[" + std::to_string (i) + "], the super clone's clone "
                          + std::to_string (i + 1) + " of " + std::to_string (count) + ": " + why;
                return false;
            }
        }
        // A morph without a table for the path (a file before the tables)
        // plays its clones' blend as it comes: no stored value to judge.
        const auto& table = ! cab && p.hasMinusCabFIR ? p.postMinusCabGainTable
                                                      : (model.cabPathActive ? p.postGainCabTable : p.postGainTable);
        if (table.size() == 101)
            problem = morphRangeProblem (model, path);
        return problem.empty();
    });
    return problem;
}

namespace
{
// The tone's level through the linear part of a model's chain: its
// nonlinear stage (and the sag that follows the level) left out, as they
// store nothing that one rate plays and another does not, while how they
// settle on a steady tone differs from rate to rate (a high-gain clone's
// lies 12 dB apart at 384 and 48 kHz). NaN when nothing plays.
template <typename T>
double linearToneDb (WHModelA<T>& model)
{
    auto& p = model.params;
    const bool distortion = p.distortionEnabled;
    const T sag = p.sagAmount;
    p.distortionEnabled = false;
    p.sagAmount = T (0);
    model.setup (false);
    double db = std::numeric_limits<double>::quiet_NaN();
    toneLevel (model, db, ratesToneSeconds);
    p.distortionEnabled = distortion;
    p.sagAmount = sag;
    model.setup (false);
    return db;
}

// Why a plain clone read at `rate` plays apart from its fit: the tone's level
// through its linear part there against at the fit's rate (44.1 kHz for a
// clone played at that rate itself). Empty when they agree within
// ratesApartDb, and when the other rate's load fails (its own check says
// why there).
template <typename T>
std::string ratesProblem (WHModelA<T>& played, std::istream& source, std::streampos start, T rate)
{
    if (played.isMorphing())
        return {};
    const T other = static_cast<double> (rate) == fitRate ? T (44100) : static_cast<T> (fitRate);
    LoadedFirs<T> unused;
    struct referenceModel final : WHModelA<T>
    {
    };
    auto reference = std::make_unique<referenceModel>();
    source.clear();
    source.seekg (start);
    if (! loadAndSetUp (*reference, source, other, nullptr, unused))
        return {};
    const double here = linearToneDb (played), there = linearToneDb (*reference);
    const double apart = here - there;
    if (! std::isfinite (here) || ! std::isfinite (there) || std::abs (apart) <= ratesApartDb)
        return {};
    const auto hz = [] (T r) { return std::to_string (static_cast<long> (std::lround (static_cast<double> (r)))) + " Hz"; };
    return "it plays a test tone " + dbText (std::abs (apart)) + " dB " + (apart > 0 ? "louder" : "quieter") + " at "
           + hz (rate) + " than at " + hz (other) + ", where a fit plays alike within " + dbText (ratesApartDb) + " dB";
}

// The probes a super clone's load plays its morph on: a picked chord, what
// the level tables were measured on, and white noise, as bright as a signal
// gets; each at a guitar DI's level (-20 dBFS RMS), long enough for the
// chord's second string to sound.
constexpr double probeRms = 0.1;
constexpr double probeSeconds = 0.15;
// How far past its neighbours' levels a probe may play before the
// correction moves it: the probes stand in for every signal a player plays,
// and a guitar or noise of its own lies within a few tenths of a decibel of
// them.
constexpr double probeBeyondDb = 0.3;

template <typename T>
std::vector<std::vector<T>> morphProbes (double rate)
{
    const auto length = static_cast<size_t> (std::max (64.0, rate * probeSeconds));
    auto chord = pluckedChord (rate);
    chord.resize (std::min (chord.size(), length));
    double power = 0.0;
    for (const float v : chord)
        power += static_cast<double> (v) * v;
    const double scale = power > 0.0 ? probeRms / std::sqrt (power / static_cast<double> (chord.size())) : 0.0;
    std::vector<std::vector<T>> probes (2);
    for (const float v : chord)
        probes[0].push_back (static_cast<T> (scale * v));
    for (const float v : whiteNoise (length, probeRms))
        probes[1].push_back (static_cast<T> (v));
    return probes;
}

// The probe's level in dB through the model from rest at morph position x,
// NaN when nothing plays.
template <typename T>
double probeLevelDb (WHModelA<T>& model, const std::vector<T>& probe, double x)
{
    model.params.morph = static_cast<T> (x);
    model.setup (false);
    model.reset();
    double power = 0.0;
    for (const T v : probe)
    {
        const auto y = static_cast<double> (model.processSample (v));
        power += y * y;
    }
    const double db = 10.0 * std::log10 (power / static_cast<double> (probe.size()));
    return std::isfinite (db) ? db : std::numeric_limits<double>::quiet_NaN();
}

// One path's correction (WHModelA::morphLevelCorrection): each probe is
// played at every clone and at the quarters between two, a quartic through
// those five levels gives its level at each step between them, and the gain
// at a step is the one nearest 1 that keeps both probes within
// probeBeyondDb of the two clones' levels (the middle of what the two
// allow where no gain keeps both). Empty when a probe plays nothing.
template <typename T>
std::vector<T> pathCorrection (WHModelA<T>& model, const std::vector<std::vector<T>>& probes)
{
    const auto count = model.morphEntries.size();
    const auto spans = static_cast<double> (count - 1);
    const int steps = WHModelA<T>::morphCorrectionSteps;
    std::vector<T> gains;
    gains.reserve ((count - 1) * static_cast<size_t> (steps) + 1);
    gains.push_back (T (1));
    std::vector<std::array<double, 2>> clones (count);
    for (size_t i = 0; i < count; ++i)
        for (size_t s = 0; s < 2; ++s)
            if (! std::isfinite (clones[i][s] = probeLevelDb (model, probes[s], static_cast<double> (i) / spans)))
                return {};
    for (size_t i = 0; i + 1 < count; ++i)
    {
        double level[2][5];
        for (size_t s = 0; s < 2; ++s)
        {
            level[s][0] = clones[i][s];
            level[s][4] = clones[i + 1][s];
            for (int q = 1; q < 4; ++q)
                if (! std::isfinite (level[s][q] = probeLevelDb (model, probes[s], (static_cast<double> (i) + q / 4.0) / spans)))
                    return {};
        }
        for (int k = 1; k < steps; ++k)
        {
            const double w = static_cast<double> (k) / steps;
            double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
            for (size_t s = 0; s < 2; ++s)
            {
                double at = 0.0;
                for (int a = 0; a < 5; ++a)
                {
                    double basis = 1.0;
                    for (int b = 0; b < 5; ++b)
                        if (b != a)
                            basis *= (4.0 * w - b) / (a - b);
                    at += basis * level[s][a];
                }
                const auto [quieter, louder] = std::minmax (level[s][0], level[s][4]);
                low = std::max (low, quieter - probeBeyondDb - at);
                high = std::min (high, louder + probeBeyondDb - at);
            }
            const double db = low <= high ? std::clamp (0.0, low, high) : 0.5 * (low + high);
            gains.push_back (static_cast<T> (std::pow (10.0, db / 20.0)));
        }
        gains.push_back (T (1));
    }
    return gains;
}

// A super clone's level correction for each path the player's cabinet
// switch can take, measured on a model that holds it, set up at its rate
// and played without one; the model is left at its first clone's position
// on the path it had.
template <typename T>
std::array<std::vector<T>, 3> measureMorphCorrection (WHModelA<T>& model)
{
    std::array<std::vector<T>, 3> corrections;
    if (model.morphEntries.size() < 2)
        return corrections;
    const auto probes = morphProbes<T> (static_cast<double> (model.sampleRate));
    auto& p = model.params;
    forEachCabinetPath (model, [&] (bool, bool cab) {
        model.setup (false);
        const size_t table = ! cab && p.hasMinusCabFIR ? 2 : (model.cabPathActive ? 1 : 0);
        corrections[table] = pathCorrection (model, probes);
        return true;
    });
    p.morph = T (0);
    model.setup (false);
    model.reset();
    return corrections;
}

} // namespace

template <typename T>
bool loadCloneForPlaying (WHModelA<T>& model, std::istream& in, T rate, std::string* problem)
{
    // The test tone plays a model of its own from the same bytes, so the
    // model handed back is exactly what a load leaves, at rest; it is freed
    // before the model is loaded, so a load never holds two clones at once.
    std::string copied;
    std::istringstream copy;
    std::istream* source = &in;
    auto start = in.tellg();
    if (start == std::istream::pos_type (-1))
    {
        copied.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        copy.str (copied);
        source = &copy;
        start = 0;
    }
    std::string why;
    auto firs = std::make_unique<LoadedFirs<T>>();
    {
        // Deleted as what it is (the model's destructor is not virtual).
        struct testModel final : WHModelA<T>
        {
        };
        auto tester = std::make_unique<testModel>();
        // A clone the reader refuses is refused by the load below, with its
        // reason.
        if (loadAndSetUp (*tester, *source, rate, nullptr, *firs))
        {
            why = cloneSoundProblem (*tester);
            if (why.empty())
                why = ratesProblem (*tester, *source, start, rate);
            if (why.empty() && tester->isMorphing())
                firs->morphCorrection = measureMorphCorrection (*tester);
        }
    }
    // A refused clone still leaves the model as a failed load does: it
    // holds no morph pair of the clone it played before.
    source->clear();
    source->seekg (start);
    const bool loaded = loadAndSetUp (model, *source, rate, problem, *firs);
    if (! loaded || why.empty())
        return loaded;
    if (problem != nullptr)
        *problem = "the clone cannot be played: " + why;
    model.ready = false;
    return false;
}

template <typename T>
std::string writeCloneModel (const WHModelA<T>& model, const std::function<std::string (const std::string&)>& storedPath)
{
    CloneModelState<T> state;
    state.fileExtraWord = model.fileExtraWord;
    state.modelRevision = model.modelRevision;
    state.morphEnabled = model.isMorphing();
    state.morphEntries = model.morphEntries;
    if (storedPath)
        for (auto& entry : state.morphEntries)
            entry.filePath = storedPath (entry.filePath);
    return cloneimage::writeCloneImage (cloneimage::cloneImageOf (model.params, state));
}

template std::string writeCloneModel<float> (const WHModelA<float>&, const std::function<std::string (const std::string&)>&);
template std::string writeCloneModel<double> (const WHModelA<double>&, const std::function<std::string (const std::string&)>&);
template bool loadCloneModel<float> (WHModelA<float>&, std::istream&, std::string*);
template bool loadCloneModel<double> (WHModelA<double>&, std::istream&, std::string*);
template bool loadCloneForPlaying<float> (WHModelA<float>&, std::istream&, float, std::string*);
template bool loadCloneForPlaying<double> (WHModelA<double>&, std::istream&, double, std::string*);
template std::string cloneSoundProblem<float> (WHModelA<float>&);
template std::string cloneSoundProblem<double> (WHModelA<double>&);
} // namespace kvtTG
