/*
 * Compares a packed real FFT and its spectral multiply-accumulate with slow reference sums worked
 * out in double. A spectrum takes as many floats as the signal, so the tests pass plain vectors of
 * the transform size between forward, multiplyAccumulate and inverse. The first two tests cover
 * the transform and its use for convolution; the last two run each available kernel directly and
 * then the call that picks a kernel itself. Inputs are seeded noise, and products are added to
 * whatever the accumulator already holds.
 */
#include "dsp/FFTAdapter.h"
#include "support/DspFixtures.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

//==============================================================================
TEST (FFTAdapter, RoundTripIsUnnormalisedAndBinsArePackedAsDocumented)
{
    // Half is both the Nyquist index and the offset of the imaginary parts. With 4096 samples, bin
    // 1 sits at 1 and 2049 and bin 2047 at 2047 and 4095, which leaves slots 0 and 2048 for the
    // two real bins.
    constexpr int size = 4096, half = size / 2;
    FFTAdapter fft (size);

    const auto x = noise (size, 1);
    std::vector<float> spectrum ((size_t) size), back ((size_t) size);
    fft.forward (x.data(), spectrum.data());

    // DC and Nyquist are the two real bins; bin k keeps its real part at k, its imaginary part at
    // half + k. Checked against a direct DFT.
    const auto bin = [&x] (int k) {
        // Starts at zero and sums in double. The minus sign in the exponent below fixes the sign
        // of the imaginary parts: a transform with the opposite sign would pass the real checks
        // and fail the imaginary ones.
        std::complex<double> sum;

        for (int n = 0; n < size; ++n)
            sum += (double) x[(size_t) n] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * k * n / size);

        return sum;
    };

    EXPECT_NEAR (spectrum[0], bin (0).real(), 2.0e-3);
    EXPECT_NEAR (spectrum[half], bin (half).real(), 2.0e-3);

    for (const auto k : { 1, 7, 1000, half - 1 })
    {
        EXPECT_NEAR (spectrum[(size_t) k], bin (k).real(), 2.0e-3) << "bin " << k;
        EXPECT_NEAR (spectrum[(size_t) (half + k)], bin (k).imag(), 2.0e-3) << "bin " << k;
    }

    // No scaling happens on the way back, so a round trip multiplies each sample by 4096; a caller
    // that wants the signal itself must divide by the size.
    fft.inverse (spectrum.data(), back.data());

    for (int n = 0; n < size; ++n)
        ASSERT_NEAR (back[(size_t) n], (float) size * x[(size_t) n], 2.0e-3f) << "sample " << n;

    // In place gives the same.
    auto inPlace = x;
    fft.forward (inPlace.data(), inPlace.data());
    // Vector equality has no tolerance, so sharing one buffer may not change even the rounding.
    EXPECT_EQ (inPlace, spectrum);
}

TEST (FFTAdapter, MultiplyAccumulateOfSpectraIsLinearConvolution)
{
    // Two signals of 2048 samples convolve to 2048 + 2048 - 1 = 4095 samples, which fits in 4096.
    // Longer signals would wrap round and add their tail to the start.
    constexpr int size = 4096, half = size / 2;
    FFTAdapter fft (size);

    // Two products summed: a * b + a * c, each signal zero-padded to the transform size.
    auto a = noise (half, 2), b = noise (half, 3), c = noise (half, 4);

    for (auto* v : { &a, &b, &c })
        v->resize ((size_t) size, 0.0f);

    std::vector<float> sa ((size_t) size), sb ((size_t) size), sc ((size_t) size), acc ((size_t) size, 0.0f);
    fft.forward (a.data(), sa.data());
    fft.forward (b.data(), sb.data());
    fft.forward (c.data(), sc.data());

    // acc has to start at zero because both calls add to it. The transform is linear, so the two
    // products can be summed as spectra and share a single inverse.
    FFTAdapter::multiplyAccumulate (sa.data(), sb.data(), acc.data(), size);
    FFTAdapter::multiplyAccumulate (sa.data(), sc.data(), acc.data(), size);
    fft.inverse (acc.data(), acc.data());

    for (int n = 0; n < size; ++n)
    {
        double expected = 0.0;

        // Direct convolution: m stops at n, so n - m stays within 0..n and no index leaves the
        // vectors.
        for (int m = 0; m <= n; ++m)
            expected += (double) a[(size_t) m] * ((double) b[(size_t) (n - m)] + (double) c[(size_t) (n - m)]);

        ASSERT_NEAR (acc[(size_t) n] / (float) size, expected, 1.0e-3) << "sample " << n;
    }
}

TEST (FFTAdapter, EveryKernelOfMultiplyAccumulateMatchesTheComplexProductsInDouble)
{
    using Kernel = FFTAdapter::Kernel;
    ASSERT_TRUE (FFTAdapter::hasKernel (Kernel::portable));

    // 16 and 40 leave bins past the last full vector step; 4096 is the reverb's transform.
    for (const int size : { 16, 40, 4096 })
    {
        const int half = size / 2;
        const auto a = noise (size, 5), b = noise (size, 6), start = noise (size, 7);

        // The expected sum in double: complex products for bins 1..half-1, real ones for DC and Nyquist.
        std::vector<double> expected (start.begin(), start.end());
        // The two real bins are multiplied separately. Treated as one complex pair, slot 0 would
        // wrongly receive a[0] * b[0] - a[half] * b[half].
        expected[0] += (double) a[0] * b[0];
        expected[(size_t) half] += (double) a[(size_t) half] * b[(size_t) half];

        for (int k = 1; k < half; ++k)
        {
            const std::complex<double> x (a[(size_t) k], a[(size_t) (half + k)]), y (b[(size_t) k], b[(size_t) (half + k)]);
            const auto p = x * y;
            expected[(size_t) k] += p.real();
            expected[(size_t) (half + k)] += p.imag();
        }

        std::vector<float> portable;

        // The portable kernel must come first, since its result is kept as the reference for the
        // other one.
        for (const auto kernel : { Kernel::portable, Kernel::avx2Fma })
        {
            if (! FFTAdapter::hasKernel (kernel))
                continue;

            // Starting from noise rather than zeros exposes a kernel that overwrites the
            // accumulator instead of adding to it.
            auto acc = start;
            FFTAdapter::multiplyAccumulate (kernel, a.data(), b.data(), acc.data(), size);

            for (int i = 0; i < size; ++i)
                ASSERT_NEAR (acc[(size_t) i], expected[(size_t) i], 1.0e-6) << "size " << size << ", index " << i;

            if (kernel == Kernel::portable)
                portable = acc;
            else
                for (int i = 0; i < size; ++i)
                    ASSERT_NEAR (acc[(size_t) i], portable[(size_t) i], 1.0e-6) << "size " << size << ", index " << i;
        }

        // The plain call takes one of them.
        auto acc = start;
        FFTAdapter::multiplyAccumulate (a.data(), b.data(), acc.data(), size);

        for (int i = 0; i < size; ++i)
            ASSERT_NEAR (acc[(size_t) i], expected[(size_t) i], 1.0e-6) << "size " << size << ", index " << i;
    }
}

TEST (FFTAdapter, TwoProductsInOnePassEqualTwoSingleProductsBitForBit)
{
    using Kernel = FFTAdapter::Kernel;

    // 40 leaves bins past the last full vector step of either kernel.
    for (const int size : { 16, 40, 4096 })
    {
        const auto a1 = noise (size, 8), b1 = noise (size, 9), a2 = noise (size, 10), b2 = noise (size, 11);
        const auto start = noise (size, 12);

        for (const auto kernel : { Kernel::portable, Kernel::avx2Fma })
        {
            if (! FFTAdapter::hasKernel (kernel))
                continue;

            auto expected = start;
            // The order of these two calls matters for exact equality, because float addition is
            // not associative. With 1e8 in the accumulator and products -1e8 and 1, adding one
            // after the other gives 1, while summing the products first gives 0.
            FFTAdapter::multiplyAccumulate (kernel, a1.data(), b1.data(), expected.data(), size);
            FFTAdapter::multiplyAccumulate (kernel, a2.data(), b2.data(), expected.data(), size);

            auto acc = start;
            FFTAdapter::multiplyAccumulateTwo (kernel, a1.data(), b1.data(), a2.data(), b2.data(), acc.data(), size);

            for (int i = 0; i < size; ++i)
                ASSERT_EQ (acc[(size_t) i], expected[(size_t) i]) << "size " << size << ", index " << i
                                                                  << (kernel == Kernel::portable ? ", portable" : ", AVX2");
        }

        // The plain calls take the same kernel.
        auto expected = start;
        FFTAdapter::multiplyAccumulate (a1.data(), b1.data(), expected.data(), size);
        FFTAdapter::multiplyAccumulate (a2.data(), b2.data(), expected.data(), size);
        auto acc = start;
        FFTAdapter::multiplyAccumulateTwo (a1.data(), b1.data(), a2.data(), b2.data(), acc.data(), size);
        EXPECT_EQ (acc, expected) << "size " << size;
    }
}
