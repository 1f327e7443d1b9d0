#pragma once

// Coefficient step of the lookup-table fit: given n knots x[0] < ... < x[n-1]
// with values y[i], every segment i (0 <= i <= n-2) gets the cubic
//     p_i(t) = y[i] + b[i] t + c[i] t^2 + d[i] t^3,   t = x - x[i].
// All work is done in double, whatever the sample type of the table that
// asks. The kernels write b, c and d for segments 0 ... n-2 only and never
// touch entries beyond that.

// Solves the symmetric tridiagonal system in m unknowns whose diagonal is
// diag[0 ... m-1] and whose entry coupling unknowns j and j+1 (above and below
// the diagonal) is off[j]; the solution goes to out[0 ... m-1]. LU without
// pivoting (Thomas), which is safe for the diagonally dominant matrices of
// the natural spline. The inputs are left unchanged.
void solveTridiagonal(const double* diag, const double* off, const double* rhs, double* out, int m);

namespace qv
{
// Straight segments: b = chord slope, c = d = 0.
void fitLinearSegments(const double* x, const double* y, int n, double* b, double* c, double* d);

// Natural cubic spline (zero second derivative at both outer knots). Two
// knots give the straight line through them; fewer give nothing.
void fitNaturalCubic(const double* x, const double* y, int n, double* b, double* c, double* d);

// Akima's spline with the end extension m[-1] = 2 m0 - m1, m[-2] = 3 m0 - 2 m1
// (and the mirror at the right end). slopes must hold n + 3 entries: chord
// slope k is kept at slopes[k + 2]. With fewer than three knots there are not
// enough chords to extend, so the fit falls back to straight segments.
void fitAkima(const double* x, const double* y, int n, double* slopes, double* b, double* c, double* d);
} // namespace qv
