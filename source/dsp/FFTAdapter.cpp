#include "dsp/FFTAdapter.h"

#include <fftw3.h>

#include <algorithm>
#include <new>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #include <emmintrin.h>
    #define ZORV_FFT_USE_SSE 1
#else
    #define ZORV_FFT_USE_SSE 0
#endif

//==============================================================================
struct FFTAdapter::Plans
{
    float* realScratch = nullptr;
    fftwf_complex* complexScratch = nullptr;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;

    /** Call with the planner lock held. */
    void release() noexcept
    {
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (forwardPlan);
        if (inversePlan != nullptr)
            fftwf_destroy_plan (inversePlan);
        if (realScratch != nullptr)
            fftwf_free (realScratch);
        if (complexScratch != nullptr)
            fftwf_free (complexScratch);

        forwardPlan = inversePlan = nullptr;
        realScratch = nullptr;
        complexScratch = nullptr;
    }
};

std::mutex& FFTAdapter::getPlannerMutex() noexcept
{
    static std::mutex plannerMutex;
    return plannerMutex;
}

FFTAdapter::FFTAdapter (int fftSize)
    : size (fftSize), plans (std::make_unique<Plans>())
{
    jassert (juce::isPowerOfTwo (size) && size >= 16);

    const std::lock_guard<std::mutex> lock (getPlannerMutex());

    plans->realScratch = fftwf_alloc_real ((size_t) size);
    plans->complexScratch = fftwf_alloc_complex ((size_t) size / 2 + 1);

    // FFTW_ESTIMATE plans without running trial transforms: quick to make, the same plan on every
    // run, and the transforms are a small part of a convolution block next to the spectral products.
    plans->forwardPlan = fftwf_plan_dft_r2c_1d (size, plans->realScratch, plans->complexScratch, FFTW_ESTIMATE);
    plans->inversePlan = fftwf_plan_dft_c2r_1d (size, plans->complexScratch, plans->realScratch,
                                                FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

    if (plans->realScratch == nullptr || plans->complexScratch == nullptr
        || plans->forwardPlan == nullptr || plans->inversePlan == nullptr)
    {
        plans->release();
        throw std::bad_alloc();
    }
}

FFTAdapter::~FFTAdapter()
{
    const std::lock_guard<std::mutex> lock (getPlannerMutex());
    plans->release();
}

void FFTAdapter::forward (const float* input, float* spectrum) noexcept
{
    const auto half = size / 2;
    auto* real = plans->realScratch;
    auto* bins = plans->complexScratch;

    std::copy (input, input + size, real);
    fftwf_execute (plans->forwardPlan);

    spectrum[0] = bins[0][0];
    spectrum[half] = bins[half][0];

    for (int k = 1; k < half; ++k)
    {
        spectrum[k] = bins[k][0];
        spectrum[half + k] = bins[k][1];
    }
}

void FFTAdapter::inverse (const float* spectrum, float* output) noexcept
{
    const auto half = size / 2;
    auto* real = plans->realScratch;
    auto* bins = plans->complexScratch;

    bins[0][0] = spectrum[0];
    bins[0][1] = 0.0f;
    bins[half][0] = spectrum[half];
    bins[half][1] = 0.0f;

    for (int k = 1; k < half; ++k)
    {
        bins[k][0] = spectrum[k];
        bins[k][1] = spectrum[half + k];
    }

    fftwf_execute (plans->inversePlan);
    std::copy (real, real + size, output);
}

void FFTAdapter::multiplyAccumulate (const float* a, const float* b, float* accumulator, int fftSize) noexcept
{
    jassert (fftSize % 8 == 0);

    const auto half = fftSize / 2;
    const float* __restrict aRe = a;
    const float* __restrict aIm = a + half;
    const float* __restrict bRe = b;
    const float* __restrict bIm = b + half;
    float* __restrict accRe = accumulator;
    float* __restrict accIm = accumulator + half;

    // Bin 0 holds two real values (DC and Nyquist); remember their products, run the complex loop
    // over every bin, then put the real products in place of the complex one computed for bin 0.
    const auto dc = accRe[0] + aRe[0] * bRe[0];
    const auto nyquist = accIm[0] + aIm[0] * bIm[0];

#if ZORV_FFT_USE_SSE
    // The spectra's two halves come from one array, which keeps the compiler from vectorising this
    // loop by itself at our optimisation level; it is most of a convolution block's work.
    for (int k = 0; k < half; k += 4)
    {
        const auto ar = _mm_loadu_ps (aRe + k);
        const auto ai = _mm_loadu_ps (aIm + k);
        const auto br = _mm_loadu_ps (bRe + k);
        const auto bi = _mm_loadu_ps (bIm + k);
        const auto re = _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi));
        const auto im = _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br));
        _mm_storeu_ps (accRe + k, _mm_add_ps (_mm_loadu_ps (accRe + k), re));
        _mm_storeu_ps (accIm + k, _mm_add_ps (_mm_loadu_ps (accIm + k), im));
    }
#else
    for (int k = 0; k < half; ++k)
    {
        const auto re = aRe[k] * bRe[k] - aIm[k] * bIm[k];
        const auto im = aRe[k] * bIm[k] + aIm[k] * bRe[k];
        accRe[k] += re;
        accIm[k] += im;
    }
#endif

    accRe[0] = dc;
    accIm[0] = nyquist;
}
