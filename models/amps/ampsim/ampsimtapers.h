#pragma once

#include <cstdint>

// The knob laws of the amp simulation: each curve is a short list of
// (position, value) points in ascending position, read piecewise-linearly
// and held at its end values. Curves are known by number (0 to 137; a few
// numbers are unused) because the model records and the stage designs name
// them that way. The points are built once per process from argument
// objects that list them from the high knob end down, through a converter
// (decibels or plain values) and optionally through another curve that maps
// the knob position onto that curve's output units.
namespace ampsim
{
struct TaperPoint
{
    double x;
    double y;
};

// Points a curve reads; they belong to the argument object that built them.
struct TaperCurve
{
    const TaperPoint* points = nullptr;
    std::int32_t count = 0;
};

inline constexpr int taperCurveCount = 138;

// Every curve by number, empty until buildAllTaperCurves has run and
// read-only afterwards. Records may hold the addresses from start-up on.
extern TaperCurve taperCurves[taperCurveCount];

// A curve by number; numbers that name no curve (and out-of-range ones)
// give an empty curve, which reads as 0.
const TaperCurve& taperCurve (int number) noexcept;

double identityValue (double x) noexcept;
// 0 for -200 dB and anything below -199.9 dB, so a curve's silent end is
// exact silence.
double decibelsToGain (double dB) noexcept;

namespace SPU
{
using TaperConverter = double (*) (double);

class MakeTaperArgs
{
public:
    virtual ~MakeTaperArgs() = default;
    virtual std::int32_t getNumPoints() const = 0;
    virtual double getX (std::int32_t i) const = 0;
    virtual double getY (std::int32_t i) const = 0;
    virtual TaperPoint* getPoint (std::int32_t i) = 0;
};

// Eleven values for the knob positions 1.0, 0.9, ... 0.0.
class MakeTaperArgs_Std11Pt final : public MakeTaperArgs
{
public:
    MakeTaperArgs_Std11Pt (const double* yValues, TaperConverter converter) noexcept
        : yValues (yValues), converter (converter)
    {
    }

    std::int32_t getNumPoints() const override { return 11; }
    double getX (std::int32_t i) const override;
    double getY (std::int32_t i) const override { return converter (yValues[i]); }
    TaperPoint* getPoint (std::int32_t i) override { return &points[i]; }

private:
    TaperPoint points[11] {};
    const double* yValues;
    TaperConverter converter;
};

// N (x, y) pairs in descending x; with an x map each x is first replaced by
// that curve's value at the position (the step lookup, exact on its grid).
template <int N>
class MakeTaperArgs_NotStd11Pt final : public MakeTaperArgs
{
public:
    MakeTaperArgs_NotStd11Pt (const TaperPoint* sourcePoints, const TaperCurve* xMap, TaperConverter converter) noexcept
        : sourcePoints (sourcePoints), xMap (xMap), converter (converter)
    {
    }

    std::int32_t getNumPoints() const override { return N; }
    double getX (std::int32_t i) const override;
    double getY (std::int32_t i) const override { return converter (sourcePoints[i].y); }
    TaperPoint* getPoint (std::int32_t i) override { return &points[i]; }

private:
    TaperPoint points[N] {};
    const TaperPoint* sourcePoints;
    const TaperCurve* xMap;
    TaperConverter converter;
};
} // namespace SPU

// Stores the argument object's points in ascending x and points the curve
// at them.
void buildTaperCurve (TaperCurve& curve, SPU::MakeTaperArgs& args);

// Builds every curve once per process; later and concurrent callers return
// when the build is complete.
void buildAllTaperCurves();

// Piecewise-linear value at x; the first point's y below the curve, the last
// point's y at or beyond its end (and for NaN); 0 for an empty curve.
double interpolateTaper (const TaperCurve& curve, double x) noexcept;

// The y of the first point at or above x, the last point's y past the end.
double stepTaper (const TaperCurve& curve, double x) noexcept;

// Shorthand for a numbered curve: interpolateTaper (taperCurve (n), x).
inline double taper (int number, double x) noexcept
{
    return interpolateTaper (taperCurve (number), x);
}

template <int N>
double SPU::MakeTaperArgs_NotStd11Pt<N>::getX (std::int32_t i) const
{
    return xMap != nullptr ? stepTaper (*xMap, sourcePoints[i].x) : sourcePoints[i].x;
}
} // namespace ampsim
