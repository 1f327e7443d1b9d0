#include "circuits/convolution/ratereducer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace ratereducer_tests
{
namespace
{

namespace
{
template <typename T, int N>
struct Config
{
    using sample = T;
    static constexpr int factor = N;
};

template <class C>
class RateReducerTest : public testing::Test
{
protected:
    using T = typename C::sample;
    static constexpr int N = C::factor;
    // Float runs keep the ramp in float and the filter's output in float.
    static constexpr double tolerance = std::is_same_v<T, float> ? 2e-6 : 1e-12;

    static std::vector<T> noise (int count, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> d (-1.0, 1.0);
        std::vector<T> x (static_cast<size_t> (count));
        for (auto& v : x)
            v = T (d (rng));
        return x;
    }
};

using Configs = testing::Types<Config<float, 2>, Config<float, 3>, Config<float, 4>, Config<float, 5>,
                               Config<float, 6>, Config<float, 7>, Config<float, 8>, Config<double, 2>,
                               Config<double, 3>, Config<double, 4>, Config<double, 5>, Config<double, 6>,
                               Config<double, 7>, Config<double, 8>>;
TYPED_TEST_SUITE (RateReducerTest, Configs);

TYPED_TEST (RateReducerTest, OperationRunsOnceOnEveryNthSampleWithTheGroupMean)
{
    using T = typename TestFixture::T;
    constexpr int N = TestFixture::N;
    const auto x = TestFixture::noise (20 * N, 7);

    ratereducer<T, N> r;
    r.reset();
    // Something left over from before the reset must not show.
    for (int n = 0; n < N + 1; ++n)
        r.processSample (T (0.5), [] (float v) { return v; });
    r.reset();

    std::vector<int> callAt;
    std::vector<float> arguments;
    int sample = 0;
    for (const T v : x)
    {
        ++sample;
        r.processSample (v, [&] (float a) {
            callAt.push_back (sample);
            arguments.push_back (a);
            return a;
        });
    }

    ASSERT_EQ (callAt.size(), 20u);
    for (size_t k = 0; k < callAt.size(); ++k)
    {
        EXPECT_EQ (callAt[k], int (k + 1) * N);
        double mean = 0.0;
        for (int i = 0; i < N; ++i)
            mean += double (x[k * N + size_t (i)]);
        mean /= N;
        EXPECT_NEAR (arguments[k], mean, 1e-6) << k;
    }
}

// The filter sees, on sample kN + j (1-based, j = 0 .. N-1), the ramp
// r[k-1] + j (r[k] - r[k-1]) / (N-1) between the results of groups k-1 and
// k (r[0] = 0), and nothing before sample N: a result computed on sample n
// reaches the filter on n + N - 1 and again on n + N. Compared through a
// filter of the same design.
TYPED_TEST (RateReducerTest, FilterSeesTheLinearRampBetweenResults)
{
    using T = typename TestFixture::T;
    constexpr int N = TestFixture::N;
    const int groups = 60;
    const auto x = TestFixture::noise (groups * N + N - 1, 11);
    const auto operation = [] (float v) { return 3.0f * v - 0.25f; };

    std::vector<T> results { T (0) };
    for (int k = 0; k < groups; ++k)
    {
        T sum = T (0);
        for (int i = 0; i < N; ++i)
            sum += x[size_t (k * N + i)];
        results.push_back (T (operation (float (sum * (T (1) / T (N))))));
    }

    qv::chebyshevfilter<8, 1> reference;
    reference.setupChebyshevLowPass (8, 1.0, 1.0 / (2.0 * N), 1.0);

    ratereducer<T, N> r;
    r.reset();
    for (size_t n = 1; n <= x.size(); ++n)
    {
        const size_t k = n / size_t (N);
        const size_t j = n % size_t (N);
        T in = T (0);
        if (k >= 1)
            in = T (double (results[k - 1]) + double (j) * double (results[k] - results[k - 1]) / (N - 1));
        if constexpr (std::is_same_v<T, float>)
            reference.processFloat (1, &in);
        else
            reference.processDouble (1, &in);

        const T out = r.processSample (x[n - 1], operation);
        ASSERT_NEAR (double (out), double (in), TestFixture::tolerance) << "sample " << n;
    }
}

TYPED_TEST (RateReducerTest, ConstantInputSettlesAtTheFiltersGainAtZeroHertz)
{
    using T = typename TestFixture::T;
    constexpr int N = TestFixture::N;
    const double c = 0.75; // exact in float, where the operation runs
    ratereducer<T, N> r;
    r.reset();
    T out = T (0);
    for (int n = 0; n < 20000; ++n)
        out = r.processSample (T (c), [] (float v) { return v; });
    const double tolerance = std::is_same_v<T, float> ? 1e-6 : 1e-9;
    EXPECT_NEAR (double (out), c * std::pow (10.0, -1.0 / 20.0), tolerance);
}
} // namespace
} // namespace
} // namespace ratereducer_tests
