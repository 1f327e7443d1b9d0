#include "clones/clonefilereader.h"
#include "clones/cloneloading.h"
#include "clones/whmodela.h"
#include "tests/clones/clonefileedits.h"
#include "tests/support/buildpaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

// Numbers a clone file stores that no fit produces: damaged copies of a
// bundled clone, each refused at the field that holds the number rather than
// played as silence, an infinity or hundreds of dB.
namespace clonefile_numbers_test
{
using namespace clonefileedits;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Damage
{
    const char* what;
    const char* element;       // as the trace and the refusal name it
    int width;                 // 8 double, 4 single, 0 word
    int index;                 // which value of the element
    double value;
    const char* refusal;       // the end of the reason
    const char* named = nullptr; // the field the refusal names, when not the element
};

TEST (CloneFileNumbers, NumbersNoFitProducesAreRefusedAtTheirField)
{
    const auto good = bundled ("default.tg");
    const auto steps = elementsOf (good);
    const Damage cases[] = {
        { "masterDb NaN (every sample NaN)", "masterDb", 4, 0, nan, "is not a finite number" },
        { "masterDb infinite", "masterDb", 4, 0, inf, "is not a finite number" },
        { "masterDb +1000 dB", "masterDb", 4, 0, 1000, "outside the usable range -100 to 40" },
        { "chugAmount 1e30 (+8.1 dBFS)", "chugAmount", 4, 0, 1e30, "outside the usable range 0 to 1" },
        { "sagAmount negative", "sagAmount", 4, 0, -0.5, "outside the usable range 0 to 1" },
        { "an EQ-match tap of 1e30 (+600 dBFS)", "MorphingParameters.postDistEQMatchTaps", 8, 100, 1e30,
          "outside the usable range -64 to 64" },
        { "a pre-distortion tap NaN", "MorphingParameters.preDistTaps", 8, 3, nan, "is not a finite number" },
        { "a level gain infinite", "MorphingParameters.levels", 8, 5, inf, "is not a finite number" },
        { "a bias table value NaN", "biasSettings.biasTable", 8, 40, nan, "is not a finite number" },
        { "the distortion's bias NaN", "distortionSettings.bias", 8, 0, nan, "is not a finite number" },
        { "the clip mix 50", "distortionSettings.shapeB..shapeE", 8, 3, 50, "outside the usable range 0 to 1",
          "distortionSettings.hardClipMix" },
        { "a stage gain of 1e300 dB", "preGainDb driveDb levelDb2 levelDb3 levelDb4", 8, 0, 1e300,
          "outside the usable range -120 to 120" },
        { "the bass knob at 1e6", "toneSettings.bass..presence", 8, 0, 1e6, "outside the usable range 0 to 10" },
        { "a response point's level NaN", "ResponsePoint.gainDb", 8, 0, nan, "is not a finite number" },
        { "the EQ-match gains' largest 1e-30", "MorphingParameters.eqMatchMagnitude", 8, 0, 0, "its largest gain is below" },
        { "preDistFIRLength 0 (silence)", "preDistFIRLength", 0, 0, 0, "a FIR needs at least one tap, not 0" },
        { "postDistFIRLength 0", "postDistFIRLength", 0, 0, 0, "a FIR needs at least one tap, not 0" },
        // The Gain knob a fit is refined with, and the player's, goes from -15 to +15 dB.
        { "the gain +100 dB (+11 dB played)", "gain", 8, 0, 100, "outside the usable range -15 to 15" },
        { "the gain -100 dB (-42 dB played)", "gain", 8, 0, -100, "outside the usable range -15 to 15" },
        { "the clone's own gain 16 dB", "MorphingParameters.gainDb", 4, 0, 16, "outside the usable range -15 to 15" },
        // The EQ match's taps and the gains that scale them come from one
        // measurement: one changed apart from the other plays the FIR tens
        // of dB off (at every rate but 48 kHz, where the stored kernel plays).
        { "an EQ-match tap 0.00028 to 18.4 (byte 7957 0x40)", "eqMatchIR", 8, 636, 18.415416717529297,
          "the FIR of eqMatchIR plays its loudest band 26.7", "eqMatchIRMagnitude" },
        { "the first EQ-match gain 1000 (45 to 60 dB down)", "eqMatchIRMagnitude", 8, 0, 1000,
          "the FIR of eqMatchIR plays its loudest band -60.8" },
        { "a stored EQ-match kernel's tap 30", "MorphingParameters.postDistEQMatchTaps", 8, 636, 30,
          "the FIR of MorphingParameters.postDistEQMatchTaps plays its loudest band 30.", "MorphingParameters.eqMatchMagnitude" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bytes = good;
        const auto at = offsetOf (steps, c.element, c.width == 0 ? 4 : c.width, c.index);
        if (c.width == 8)
            putDouble (bytes, at, c.value);
        else if (c.width == 4)
            putFloat (bytes, at, static_cast<float> (c.value));
        else
            putWord (bytes, at, static_cast<uint32_t> (c.value));
        if (std::string (c.element) == "MorphingParameters.eqMatchMagnitude")
        {
            // Every gain tiny: the FIR would play at one over the largest.
            const auto first = offsetOf (steps, c.element, 8, 0);
            for (int i = 0; i < 512; ++i)
                putDouble (bytes, first + static_cast<uint64_t> (8 * i), 1e-30);
        }
        for (const bool wide : { false, true })
        {
            const auto r = wide ? readAt<double> (bytes, 44100.0).error : readAt<float> (bytes, 48000.0f).error;
            EXPECT_EQ (r.element, c.named != nullptr ? c.named : c.element) << r.message;
            EXPECT_NE (r.message.find (c.refusal), std::string::npos) << r.message;
        }
    }

    // The damaged file of the report: one bit of one FIR tap, NaN from the
    // 64th sample on.
    auto flipped = good;
    ASSERT_EQ (static_cast<unsigned char> (flipped[48602]), 0x3f);
    flipped[48602] = 0x7f;
    const auto r = readAt<float> (flipped, 48000.0f);
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error.element, "MorphingParameters.postDistEQMatchTaps");
}

// The player's load refuses a damaged copy with the field named, and leaves
// the model unplayable rather than playing it.
TEST (CloneFileNumbers, ThePlayersLoadNamesTheFieldOfARefusedClone)
{
    auto bytes = bundled ("default.tg");
    const auto steps = elementsOf (bytes);
    putFloat (bytes, offsetOf (steps, "masterDb", 4, 0), static_cast<float> (nan));
    auto model = std::make_unique<kvtTG::WHModelA<float>>();
    std::istringstream in (bytes);
    std::string problem;
    EXPECT_FALSE (kvtTG::loadCloneForPlaying (*model, in, 48000.0f, &problem));
    EXPECT_EQ (problem, "masterDb at byte " + std::to_string (offsetOf (steps, "masterDb", 4, 0))
                            + ": value nan is not a finite number");
    EXPECT_FALSE (model->ready);
}
} // namespace clonefile_numbers_test
