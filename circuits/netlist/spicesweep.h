#pragma once

#include "circuits/framework/alut.h"
#include "circuits/framework/polefilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The swept all-pass chain of a phase-shift stage: a low-frequency
// oscillator moves a position over the analysed travel of the stage's
// variable resistor, the position picks (and interpolates) one first-order
// all-pass section from a precomputed table, and up to sixteen such sections
// run in series per channel, with feedback from the chain's output into the
// input of one section.
template <typename T>
class spicesweep
{
public:
    static constexpr int kPositions = 1000;
    static constexpr int kMaxStages = 16;

    // One all-pass section: y = w + c * x1 + d * y1. Elements 1 and 3 stay
    // unused (they keep the layout of the designer's section coefficients).
    struct allpassrecord
    {
        T c = T(0);
        T c2 = T(0);
        T d = T(0);
        T d2 = T(0);
    };

    // The state of one section of one channel.
    struct stageblock
    {
        T x2 = T(0);
        T x1 = T(0);
        T y2 = T(0);
        T y1 = T(0);
    };

    allpassrecord coefficients[kPositions];
    double phase = 0.0;
    double phaseStep = 0.0;
    float triangleValue = 0.5f;
    float triangleStep = 0.0f; // its sign is the direction; a new sweep starts rising
    std::int32_t stageCount = 1;
    stageblock stageState[2][kMaxStages];
    alut<double, 42> positionToFrequency; // travel 0..1 to the section's angular frequency
    alut<double, 42> frequencyToPosition;
    polefilter<T, 2> designFilter;        // designs the coefficient table
    T depth = T(0);
    T centre = T(0);
    std::int32_t feedbackStage = 0;
    T feedbackAmount = T(0);
    T feedback[2][kMaxStages] = {};

    // Runs the first value (and with two channels the second) through the
    // chain in place, advancing the sine or the triangle oscillator.
    void process(T* first, T* second, bool sine, std::int32_t channels) noexcept
    {
        if (sine)
            channels == 2 ? run<true, 2>(first, second) : run<true, 1>(first, second);
        else
            channels == 2 ? run<false, 2>(first, second) : run<false, 1>(first, second);
    }

    // The same with the oscillator shape and channel count fixed at compile
    // time (what the kernels call).
    template <bool Sine, int Channels>
    void run(T* first, T* second) noexcept
    {
        static_assert(Channels == 1 || Channels == 2, "one or two channels");

        float c1000;
        if constexpr (Sine)
        {
            const double o = std::sin(phase);
            phase = phase + phaseStep;
            const double q = o * static_cast<double>(depth) + static_cast<double>(centre);
            c1000 = static_cast<float>(q) * 1000.0f;
        }
        else
        {
            const float v = triangleValue + triangleStep;
            triangleValue = v;
            float o = v;
            if (triangleStep > 0.0f && v >= 1.0f)
            {
                triangleValue = 1.0f;
                triangleStep = -triangleStep;
                o = 1.0f;
            }
            else if (!(triangleStep >= 0.0f) && !(v > -1.0f))
            {
                triangleValue = -1.0f;
                triangleStep = -triangleStep;
                o = -1.0f;
            }
            const T q = static_cast<T>(o) * depth + centre;
            c1000 = static_cast<float>(q) * 1000.0f;
        }

        // The configured range keeps the position well inside the table; the
        // clamp only keeps a broken configuration (or NaN) from reading past it.
        c1000 = std::min(std::max(0.0f, c1000), 998.9999f);
        const float whole = std::floor(c1000);
        const int n = static_cast<int>(whole);
        const T f = static_cast<T>(c1000 - whole);
        const T g = T(1) - f;

        const allpassrecord& lo = coefficients[n];
        const allpassrecord& hi = coefficients[n + 1];
        const T a = f * hi.c + g * lo.c;
        const T b = g * lo.d + f * hi.d;

        *first = settle(0, runChain(0, *first, a, b));
        feedback[0][feedbackStage] = *first * feedbackAmount;
        if constexpr (Channels == 2)
        {
            *second = settle(1, runChain(1, *second, a, b));
            feedback[1][feedbackStage] = *second * feedbackAmount;
        }
    }

    // Far above any signal a pedal's chain carries; the loop has run away.
    static constexpr T kRunaway = T(1e6);

    // The feedback amount, and the section whose input receives it (clamped
    // to 0..15). Moving the feedback to another section clears what was
    // waiting at every section of both channels.
    void setFeedback(std::int32_t stage, T amount) noexcept
    {
        feedbackAmount = amount;
        if (stage != feedbackStage)
        {
            feedbackStage = std::clamp<std::int32_t>(stage, 0, kMaxStages - 1);
            for (auto& channel : feedback)
                std::fill(std::begin(channel), std::end(channel), T(0));
        }
    }

    // Number of sections in use, clamped to 1..16.
    void setStageCount(std::int32_t count) noexcept { stageCount = std::clamp<std::int32_t>(count, 1, kMaxStages); }

    // The oscillator rate in Hz at a sample rate: the sine's phase step
    // (2 pi taken as 6.28) and the triangle's step, which keeps its direction.
    void setOscillatorRate(double hz, double sampleRate) noexcept
    {
        phaseStep = hz * 6.28 / sampleRate;
        const float s = static_cast<float>(4.0 * hz / sampleRate);
        triangleStep = triangleStep < 0.0f ? -s : s;
    }

    // Starts the sine at phase 0 and the triangle at 0.5.
    void restartOscillator() noexcept
    {
        phase = 0.0;
        triangleValue = 0.5f;
    }

    // Fills the coefficient table from positionToFrequency: record k is the
    // first-order section with its pole at -w and its zero at +w, w the
    // table's angular frequency at travel k / 999, designed at the sample
    // rate with designFilter (gain 1). A design without a section (w too
    // small to keep its roots apart) leaves a pass-through record.
    void buildCoefficientTable(double sampleRate)
    {
        for (int k = 0; k < kPositions; ++k)
        {
            const float travel = static_cast<float>(k) * 0.001001001f;
            const float w = std::fabs(static_cast<float>(positionToFrequency.evaluate(static_cast<double>(travel))));
            polezeroset analysis;
            analysis.poles.push_back({ -static_cast<double>(w), 0.0 });
            analysis.zeros.push_back({ static_cast<double>(w), 0.0 });
            designFilter.setFromAnalysis(sampleRate, analysis, {}, {}, 0);

            allpassrecord r;
            if (designFilter.designValid && designFilter.designed.sectionCount > 0)
            {
                const T* s = designFilter.designed.coefficients;
                r.c = s[0];
                r.c2 = s[1];
                r.d = s[2];
                r.d2 = s[3];
            }
            coefficients[k] = r;
        }
    }

private:
    // The sections have unity gain only at the table's lower frequencies, so
    // a range swept high with strong feedback can pass unity loop gain and
    // grow without bound, and a non-finite value would then stay in the
    // histories for good. A channel that runs away restarts from silence.
    T settle(int channel, T y) noexcept
    {
        if (std::abs(y) < kRunaway)
            return y;
        for (auto& st : stageState[channel])
            st = stageblock{};
        std::fill(std::begin(feedback[channel]), std::end(feedback[channel]), T(0));
        return T(0);
    }

    T runChain(int channel, T m, T a, T b) noexcept
    {
        stageblock* s = stageState[channel];
        const T* fb = feedback[channel];
        for (int i = 0; i < stageCount; ++i)
        {
            const T w = m + fb[i];
            s[i].x2 = s[i].x1;
            s[i].y2 = s[i].y1;
            const T y = a * s[i].x1 + w + b * s[i].y1;
            s[i].x1 = w;
            s[i].y1 = y;
            m = y;
        }
        return m;
    }
};
