#pragma once

#include <cstddef>
#include <vector>

namespace kvtTG {

// Square matrix with one band above and one below the diagonal. Factorised
// once into lower and upper triangular parts (no pivoting: the systems the
// spline builds are diagonally dominant), then solved by substitution.
template <typename T>
class BandMatrix {
public:
    explicit BandMatrix(std::size_t n = 0);

    std::size_t size() const { return diag.size(); }
    // Entries outside the three bands are ignored.
    void set(std::size_t row, std::size_t col, T value);
    // Solves A z = rhs; false (z left empty) when a pivot is zero or the sizes differ.
    bool solve(const std::vector<T>& rhs, std::vector<T>& z);

private:
    bool decompose();
    std::vector<T> lower, diag, upper;
    bool decomposed = false;
};

enum SplineType : int { linear = 10, cubic = 30, hermite = 31 };
enum SplineBoundary : int { firstDerivative = 1, secondDerivative = 2 };

// Interpolating curve through knots (x, y). Per knot the coefficients of
// the piece that starts there; left of the first knot the curve continues
// with c0 as its quadratic term, right of the last as a quadratic.
template <typename T>
class CubicSpline {
public:
    std::vector<T> x, y;
    std::vector<T> b, c, d;
    T c0 = 0;
    int type = cubic;
    int leftKind = secondDerivative, rightKind = secondDerivative;
    T leftValue = 0, rightValue = 0;

    void setBoundary(int left, T leftDerivative, int right, T rightDerivative);
    // Copies the knots and fits the curve. Needs x strictly increasing, x and
    // y of equal length, two knots for `linear` and three for the others;
    // otherwise answers false and holds no knots (the curve is then 0).
    bool setPoints(const std::vector<T>& xs, const std::vector<T>& ys, int splineType);
    // c and d from the values and the slopes b (keeps c and d of the last knot).
    void setCoefficientsFromSlopes();
    T evaluate(T at) const;
    T operator()(T at) const { return evaluate(at); }

private:
    bool fitCubic();
    void fitHermite();
};

// The FIR design's response interpolator: the spline with natural ends in
// its linear (10) or cubic Hermite (31) form.
template <typename T>
class MagnitudeSpline : public CubicSpline<T> {
public:
    bool setPoints(const std::vector<T>& xs, const std::vector<T>& ys, int mode);
};

}  // namespace kvtTG
