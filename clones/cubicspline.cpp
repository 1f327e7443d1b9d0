/*
 * Fits a curve through knots as one polynomial per piece and evaluates it at a point. setPoints
 * checks and copies the knots, then fills b, c and d by one of three routes: straight lines, a
 * cubic whose c come from a BandMatrix solve, or slopes estimated knot by knot and turned into c
 * and d. The fits read the boundary kinds and values, so setBoundary has to come before setPoints.
 * evaluate works from the stored knots and coefficients alone.
 */
#include "clones/cubicspline.h"

#include <algorithm>
#include <cmath>

namespace kvtTG {

template <typename T>
BandMatrix<T>::BandMatrix(std::size_t n) : lower(n, T(0)), diag(n, T(0)), upper(n, T(0)) {}

template <typename T>
void BandMatrix<T>::set(std::size_t row, std::size_t col, T value) {
    const std::size_t n = diag.size();
    if (row >= n || col >= n) return;
    decomposed = false;
    // The neighbour tests add to an index instead of subtracting, since an unsigned 0 - 1 would
    // wrap. lower[0] and upper[n - 1] lie outside the matrix and keep their 0.
    if (col == row)
        diag[row] = value;
    else if (col + 1 == row)
        lower[row] = value;
    else if (col == row + 1)
        upper[row] = value;
}

template <typename T>
bool BandMatrix<T>::decompose() {
    // Doolittle form: L has a unit diagonal and keeps the multipliers in
    // `lower`; U keeps its diagonal in `diag` and `upper` unchanged.
    const std::size_t n = diag.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Row i needs the finished pivot of row i - 1, so rows go top down, in place. With
        // diagonal 2, 2 and both neighbours 1, lower[1] becomes 0.5 and diag[1] becomes 2 - 0.5 *
        // 1 = 1.5.
        if (i > 0) {
            if (diag[i - 1] == T(0)) return false;
            lower[i] /= diag[i - 1];
            diag[i] -= lower[i] * upper[i - 1];
        }
    }
    if (n > 0 && diag[n - 1] == T(0)) return false;
    decomposed = true;
    return true;
}

template <typename T>
bool BandMatrix<T>::solve(const std::vector<T>& rhs, std::vector<T>& z) {
    z.clear();
    const std::size_t n = diag.size();
    if (rhs.size() != n) return false;
    if (!decomposed && !decompose()) return false;
    z = rhs;
    // The forward pass needs no division because L has a unit diagonal; the backward pass divides
    // by the pivots.
    for (std::size_t i = 1; i < n; ++i) z[i] -= lower[i] * z[i - 1];
    for (std::size_t i = n; i-- > 0;) {
        if (i + 1 < n) z[i] -= upper[i] * z[i + 1];
        z[i] /= diag[i];
    }
    return true;
}

template <typename T>
void CubicSpline<T>::setBoundary(int left, T leftDerivative, int right, T rightDerivative) {
    leftKind = left;
    leftValue = leftDerivative;
    rightKind = right;
    rightValue = rightDerivative;
}

template <typename T>
bool CubicSpline<T>::setPoints(const std::vector<T>& xs, const std::vector<T>& ys, int splineType) {
    type = splineType;
    x.clear();
    y.clear();
    b.clear();
    c.clear();
    d.clear();
    c0 = 0;
    const std::size_t n = xs.size();
    const std::size_t needed = splineType == linear ? 2 : 3;
    if (ys.size() != n || n < needed) return false;
    if (splineType != linear && splineType != cubic && splineType != hermite) return false;
    // The negated test refuses NaN as well as equal or falling positions; an equal pair would give
    // a zero step, which the fits divide by.
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!(xs[i] < xs[i + 1])) return false;
    x = xs;
    y = ys;

    if (type == linear) {
        b.assign(n, T(0));
        c.assign(n, T(0));
        d.assign(n, T(0));
        for (std::size_t i = 0; i + 1 < n; ++i) b[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
        // No piece starts at the last knot; repeating the slope before it lets the last line run
        // on to the right.
        b[n - 1] = b[n - 2];
    } else if (type == cubic) {
        if (!fitCubic()) {
            x.clear();
            y.clear();
            b.clear();
            c.clear();
            d.clear();
            return false;
        }
    } else {
        fitHermite();
    }
    c0 = leftKind == firstDerivative ? T(0) : c[0];
    return true;
}

template <typename T>
bool CubicSpline<T>::fitCubic() {
    const std::size_t n = x.size();
    BandMatrix<T> a(n);
    std::vector<T> r(n, T(0));
    // Each interior row makes the slopes of the two pieces meeting at knot i agree. For x = 0, 1,
    // 2 and y = 0, 1, 0 the row is 1/3, 4/3, 1/3 with right side -2; zero second derivatives at
    // the ends then give c[1] = -1.5.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const T hl = x[i] - x[i - 1], h = x[i + 1] - x[i];
        a.set(i, i - 1, hl / T(3));
        a.set(i, i, T(2) * (x[i + 1] - x[i - 1]) / T(3));
        a.set(i, i + 1, h / T(3));
        r[i] = (y[i + 1] - y[i]) / h - (y[i] - y[i - 1]) / hl;
    }
    const T h0 = x[1] - x[0], s0 = (y[1] - y[0]) / h0;
    const T hn = x[n - 1] - x[n - 2], sn = (y[n - 1] - y[n - 2]) / hn;
    // The second derivative at a knot is 2c, hence the 2 on the diagonal. The other branch is the
    // formula for b[0] below, set equal to leftValue and solved for c.
    if (leftKind == secondDerivative) {
        a.set(0, 0, T(2));
        a.set(0, 1, T(0));
        r[0] = leftValue;
    } else {
        a.set(0, 0, T(2) * h0);
        a.set(0, 1, h0);
        r[0] = T(3) * (s0 - leftValue);
    }
    if (rightKind == secondDerivative) {
        a.set(n - 1, n - 1, T(2));
        a.set(n - 1, n - 2, T(0));
        r[n - 1] = rightValue;
    } else {
        a.set(n - 1, n - 1, T(2) * hn);
        a.set(n - 1, n - 2, hn);
        r[n - 1] = T(3) * (rightValue - sn);
    }
    if (!a.solve(r, c)) return false;
    b.assign(n, T(0));
    d.assign(n, T(0));
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const T h = x[i + 1] - x[i];
        d[i] = (c[i + 1] - c[i]) / (T(3) * h);
        b[i] = (y[i + 1] - y[i]) / h - (T(2) * c[i] + c[i + 1]) * h / T(3);
    }
    const T h = hn;
    // The last knot stores how the curve continues: b is the end slope of the last piece. c[n - 1]
    // may be cleared only now, because the loop above needs the solved value; clearing it makes
    // the continuation a straight line.
    d[n - 1] = 0;
    b[n - 1] = T(3) * d[n - 2] * h * h + T(2) * c[n - 2] * h + b[n - 2];
    if (rightKind == firstDerivative) c[n - 1] = 0;
    return true;
}

template <typename T>
void CubicSpline<T>::fitHermite() {
    const std::size_t n = x.size();
    b.assign(n, T(0));
    c.assign(n, T(0));
    d.assign(n, T(0));
    // The slope at knot i is that of the parabola through it and its two neighbours. For y = x * x
    // at 0, 1, 3 it gives 0 + 0.5 * 1 + 9 / 6 = 2, the exact slope at 1.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const T h = x[i + 1] - x[i], hl = x[i] - x[i - 1];
        b[i] = -h / (hl * (hl + h)) * y[i - 1] + (h - hl) / (hl * h) * y[i] +
               hl / (h * (hl + h)) * y[i + 1];
    }
    const T h0 = x[1] - x[0], s0 = (y[1] - y[0]) / h0;
    const T hn = x[n - 1] - x[n - 2], sn = (y[n - 1] - y[n - 2]) / hn;
    // A second-derivative end solves 2 * c[0] = leftValue for the slope, so it needs b[1] from the
    // loop above.
    if (leftKind == firstDerivative)
        b[0] = leftValue;
    else
        b[0] = T(0.5) * (-b[1] - T(0.5) * leftValue * h0 + T(3) * s0);
    if (rightKind == firstDerivative) {
        b[n - 1] = rightValue;
        c[n - 1] = 0;
    } else {
        b[n - 1] = T(0.5) * (-b[n - 2] + T(0.5) * rightValue * hn + T(3) * sn);
        c[n - 1] = T(0.5) * rightValue;
    }
    d[n - 1] = 0;
    setCoefficientsFromSlopes();
}

template <typename T>
void CubicSpline<T>::setCoefficientsFromSlopes() {
    const std::size_t n = x.size();
    if (n < 2 || b.size() != n || y.size() != n) return;
    c.resize(n, T(0));
    d.resize(n, T(0));
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const T h = x[i + 1] - x[i];
        const T s = (y[i + 1] - y[i]) / h;
        // c and d follow from two demands on the piece: it reaches y[i + 1] at its end, and
        // arrives there with slope b[i + 1].
        c[i] = (T(3) * s - (T(2) * b[i] + b[i + 1])) / h;
        d[i] = ((b[i + 1] - b[i]) / (T(3) * h) - T(2) / T(3) * c[i]) / h;
    }
    c0 = leftKind == firstDerivative ? T(0) : c[0];
}

template <typename T>
T CubicSpline<T>::evaluate(T at) const {
    const std::size_t n = x.size();
    if (n == 0 || y.size() != n || b.size() != n || c.size() != n || d.size() != n) return T(0);
    // The last knot at or left of `at`; 0 when `at` lies left of the first.
    const auto it = std::upper_bound(x.begin(), x.end(), at);
    // A position exactly on a knot takes the piece starting there: with knots 0, 1, 3 and at = 1,
    // upper_bound points to index 2, so i is 1.
    const std::size_t i = it == x.begin() ? 0 : static_cast<std::size_t>(it - x.begin()) - 1;
    const T h = at - x[i];
    if (at < x[0]) return (c0 * h + b[0]) * h + y[0];
    if (at > x[n - 1]) return (c[n - 1] * h + b[n - 1]) * h + y[n - 1];
    return ((d[i] * h + c[i]) * h + b[i]) * h + y[i];
}

template <typename T>
bool MagnitudeSpline<T>::setPoints(const std::vector<T>& xs, const std::vector<T>& ys, int mode) {
    // Natural ends are imposed on every call, replacing any boundary set earlier.
    this->setBoundary(secondDerivative, T(0), secondDerivative, T(0));
    if (mode != linear && mode != hermite) {
        // Fitting empty lists fails on purpose: it drops the knots of an earlier fit, so a refused
        // mode leaves a curve of 0.
        CubicSpline<T>::setPoints({}, {}, mode);
        return false;
    }
    return CubicSpline<T>::setPoints(xs, ys, mode);
}

template class BandMatrix<float>;
template class BandMatrix<double>;
template class CubicSpline<float>;
template class CubicSpline<double>;
template class MagnitudeSpline<float>;
template class MagnitudeSpline<double>;

}  // namespace kvtTG
