/*
 * Transforms real blocks of a fixed size to and from a packed spectrum with FFTW, and adds
 * bin-by-bin products of such spectra to a running sum. A spectrum is one array of size floats,
 * real parts in the first half and imaginary parts in the second, with the Nyquist value in bin
 * 0's imaginary slot. The transforms go through scratch buffers owned by each instance, so one
 * instance must not run two at once. The products use no instance state: they run on an AVX2
 * kernel or a portable one, chosen at start-up or named by the caller.
 */
#include "dsp/FFTAdapter.h"
#include "dsp/CpuFeatures.h"

#include <fftw3.h>

#include <algorithm>
#include <new>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #include <emmintrin.h>
    #define ZORV_FFT_USE_SSE 1
#else
    #define ZORV_FFT_USE_SSE 0
#endif

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    #include <immintrin.h>
    // This is also 1 on 32-bit x86, where the CpuFeatures flags are constant false: the kernel is
    // compiled there, but processorHasAvx2Fma() never selects it.
    #define ZORV_FFT_HAS_AVX2_KERNEL 1
#else
    #define ZORV_FFT_HAS_AVX2_KERNEL 0
#endif

#if defined(__GNUC__) || defined(__clang__)
    #define ZORV_FFT_NOINLINE __attribute__ ((noinline))
#else
    #define ZORV_FFT_NOINLINE
#endif

//==============================================================================
struct FFTAdapter::Plans
{
    // Both plans are bound to these two buffers, so the buffers must live as long as the plans and
    // every transform has to pass through them.
    float* realScratch = nullptr;
    fftwf_complex* complexScratch = nullptr;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;

    /** Call with the planner lock held. */
    void release() noexcept
    {
        // Null members are skipped and all are reset below, so this also cleans up a half-finished
        // construction and a second call does nothing.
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
    // One lock for all instances, because FFTW's planner keeps global state: making and destroying
    // plans must not overlap between threads, while executing a plan needs no lock.
    static std::mutex plannerMutex;
    return plannerMutex;
}

FFTAdapter::FFTAdapter (int fftSize)
    : size (fftSize), plans (std::make_unique<Plans>())
{
    // A power of two from 16 up makes half the size a multiple of 8, so for these sizes the AVX2
    // loops cover the whole spectrum with no bins left over.
    jassert (juce::isPowerOfTwo (size) && size >= 16);

    const std::lock_guard<std::mutex> lock (getPlannerMutex());

    plans->realScratch = fftwf_alloc_real ((size_t) size);
    // A real transform of size samples has size / 2 + 1 distinct bins, DC and Nyquist included: 9
    // for a size of 16.
    plans->complexScratch = fftwf_alloc_complex ((size_t) size / 2 + 1);

    // FFTW_ESTIMATE plans without running trial transforms: quick to make, the same plan on every
    // run, and the transforms are a small part of a convolution block next to the spectral products.
    plans->forwardPlan = fftwf_plan_dft_r2c_1d (size, plans->realScratch, plans->complexScratch, FFTW_ESTIMATE);
    // This plan may overwrite its input, which costs nothing here because inverse() refills every
    // bin before each run.
    plans->inversePlan = fftwf_plan_dft_c2r_1d (size, plans->complexScratch, plans->realScratch,
                                                FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

    if (plans->realScratch == nullptr || plans->complexScratch == nullptr
        || plans->forwardPlan == nullptr || plans->inversePlan == nullptr)
    {
        // The destructor does not run when a constructor throws, so whatever was created has to be
        // released here, while the lock is still held.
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

    // The plan reads only its own buffer. Since the input is copied out first and the spectrum is
    // written last, the two may be the same array, and neither needs special alignment.
    std::copy (input, input + size, real);
    fftwf_execute (plans->forwardPlan);

    // For real input the DC and Nyquist bins have no imaginary part, so Nyquist's real value can
    // take the slot that DC's imaginary part would fill. With size 16, index 8 holds Nyquist and
    // indices 9 to 15 hold the imaginary parts of bins 1 to 7.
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

    // Undoes the packing of forward(). The imaginary parts of DC and Nyquist are not stored, and
    // the scratch holds leftovers of the previous run, so both are set to zero.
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
    // Nothing is scaled here or in forward(), so a round trip returns the input multiplied by
    // size: with size 16, a sample of 1 comes back as 16.
    std::copy (real, real + size, output);
}

//==============================================================================
namespace
{
struct SplitSpectra
{
    // The restrict qualifiers promise that the accumulator overlaps neither input. The inputs are
    // only read, so a and b may be the same spectrum.
    const float* __restrict aRe;
    const float* __restrict aIm;
    const float* __restrict bRe;
    const float* __restrict bIm;
    float* __restrict accRe;
    float* __restrict accIm;
    int half;
};

SplitSpectra split (const float* a, const float* b, float* accumulator, int fftSize) noexcept
{
    const auto half = fftSize / 2;
    // Index 0 of each imaginary pointer is therefore the Nyquist value, which the kernels treat
    // like any other imaginary part and their callers correct afterwards.
    return { a, a + half, b, b + half, accumulator, accumulator + half, half };
}

/** The complex products of bins from..half - 1, one at a time. Kept out of line, so that it is
    never inlined into a kernel built for fused multiply-adds and contracted there. */
ZORV_FFT_NOINLINE void accumulateScalar (const SplitSpectra& s, int from) noexcept
{
    for (int k = from; k < s.half; ++k)
    {
        const auto re = s.aRe[k] * s.bRe[k] - s.aIm[k] * s.bIm[k];
        const auto im = s.aRe[k] * s.bIm[k] + s.aIm[k] * s.bRe[k];
        s.accRe[k] += re;
        s.accIm[k] += im;
    }
}

void accumulatePortable (const SplitSpectra& s) noexcept
{
#if ZORV_FFT_USE_SSE
    // The spectra's two halves come from one array, which keeps the compiler from vectorising this
    // loop by itself at our optimisation level; it is most of a convolution block's work.
    int k = 0;

    for (; k + 4 <= s.half; k += 4)
    {
        const auto ar = _mm_loadu_ps (s.aRe + k);
        const auto ai = _mm_loadu_ps (s.aIm + k);
        const auto br = _mm_loadu_ps (s.bRe + k);
        const auto bi = _mm_loadu_ps (s.bIm + k);
        const auto re = _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi));
        const auto im = _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br));
        _mm_storeu_ps (s.accRe + k, _mm_add_ps (_mm_loadu_ps (s.accRe + k), re));
        _mm_storeu_ps (s.accIm + k, _mm_add_ps (_mm_loadu_ps (s.accIm + k), im));
    }

    // Takes the bins after the last full group of four; there are none when half is a multiple of
    // 4, as multiplyAccumulate() asserts through its fftSize check.
    accumulateScalar (s, k);
#else
    accumulateScalar (s, 0);
#endif
}

#if ZORV_FFT_HAS_AVX2_KERNEL
/** Eight bins a step with fused multiply-adds. Only called where the processor has AVX2 and FMA. */
__attribute__ ((target ("avx2,fma"))) void accumulateAvx2Fma (const SplitSpectra& s) noexcept
{
    int k = 0;

    // With an fftSize of 24, half is 12: one step handles bins 0 to 7 and the scalar loop bins 8
    // to 11.
    for (; k + 8 <= s.half; k += 8)
    {
        const auto ar = _mm256_loadu_ps (s.aRe + k);
        const auto ai = _mm256_loadu_ps (s.aIm + k);
        const auto br = _mm256_loadu_ps (s.bRe + k);
        const auto bi = _mm256_loadu_ps (s.bIm + k);
        auto re = _mm256_loadu_ps (s.accRe + k);
        auto im = _mm256_loadu_ps (s.accIm + k);
        // The inner call adds ar * br to the sum and the outer one subtracts ai * bi. For (1 +
        // 2i)(3 + 4i) on an empty sum, re goes 3, then -5, and im goes 4, then 10. Each fused step
        // rounds once, so the last bits can differ from the portable kernel's.
        re = _mm256_fnmadd_ps (ai, bi, _mm256_fmadd_ps (ar, br, re));
        im = _mm256_fmadd_ps (ai, br, _mm256_fmadd_ps (ar, bi, im));
        _mm256_storeu_ps (s.accRe + k, re);
        _mm256_storeu_ps (s.accIm + k, im);
    }

    accumulateScalar (s, k);
}
#endif

/** The second product's spectra, for the passes that take two products at a time. */
struct SecondPair
{
    const float* __restrict aRe;
    const float* __restrict aIm;
    const float* __restrict bRe;
    const float* __restrict bIm;
};

/** Bins from..half - 1 of two products, the first one's sum completed before the second is added
    (the same roundings as two passes). */
ZORV_FFT_NOINLINE void accumulateTwoScalar (const SplitSpectra& s, const SecondPair& t, int from) noexcept
{
    for (int k = from; k < s.half; ++k)
    {
        const auto re1 = s.aRe[k] * s.bRe[k] - s.aIm[k] * s.bIm[k];
        const auto im1 = s.aRe[k] * s.bIm[k] + s.aIm[k] * s.bRe[k];
        const auto re2 = t.aRe[k] * t.bRe[k] - t.aIm[k] * t.bIm[k];
        const auto im2 = t.aRe[k] * t.bIm[k] + t.aIm[k] * t.bRe[k];
        // Adding re1 + re2 as one term would round differently. With a sum of 1e8, re1 = -1e8 and
        // re2 = 1, this order gives 1, while re1 + re2 rounds to -1e8 in float and the result
        // would be 0.
        const auto accRe = s.accRe[k] + re1;
        const auto accIm = s.accIm[k] + im1;
        s.accRe[k] = accRe + re2;
        s.accIm[k] = accIm + im2;
    }
}

void accumulateTwoPortable (const SplitSpectra& s, const SecondPair& t) noexcept
{
#if ZORV_FFT_USE_SSE
    int k = 0;

    for (; k + 4 <= s.half; k += 4)
    {
        // The sum is loaded and stored once per step for both products, which saves the store and
        // reload that two separate passes would make.
        auto accRe = _mm_loadu_ps (s.accRe + k);
        auto accIm = _mm_loadu_ps (s.accIm + k);

        {
            const auto ar = _mm_loadu_ps (s.aRe + k);
            const auto ai = _mm_loadu_ps (s.aIm + k);
            const auto br = _mm_loadu_ps (s.bRe + k);
            const auto bi = _mm_loadu_ps (s.bIm + k);
            accRe = _mm_add_ps (accRe, _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi)));
            accIm = _mm_add_ps (accIm, _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br)));
        }

        {
            const auto ar = _mm_loadu_ps (t.aRe + k);
            const auto ai = _mm_loadu_ps (t.aIm + k);
            const auto br = _mm_loadu_ps (t.bRe + k);
            const auto bi = _mm_loadu_ps (t.bIm + k);
            accRe = _mm_add_ps (accRe, _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi)));
            accIm = _mm_add_ps (accIm, _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br)));
        }

        _mm_storeu_ps (s.accRe + k, accRe);
        _mm_storeu_ps (s.accIm + k, accIm);
    }

    accumulateTwoScalar (s, t, k);
#else
    accumulateTwoScalar (s, t, 0);
#endif
}

#if ZORV_FFT_HAS_AVX2_KERNEL
/** accumulateAvx2Fma() for two products, the accumulator kept in registers between them. */
__attribute__ ((target ("avx2,fma"))) void accumulateTwoAvx2Fma (const SplitSpectra& s, const SecondPair& t) noexcept
{
    int k = 0;

    for (; k + 8 <= s.half; k += 8)
    {
        auto re = _mm256_loadu_ps (s.accRe + k);
        auto im = _mm256_loadu_ps (s.accIm + k);

        {
            const auto ar = _mm256_loadu_ps (s.aRe + k);
            const auto ai = _mm256_loadu_ps (s.aIm + k);
            const auto br = _mm256_loadu_ps (s.bRe + k);
            const auto bi = _mm256_loadu_ps (s.bIm + k);
            re = _mm256_fnmadd_ps (ai, bi, _mm256_fmadd_ps (ar, br, re));
            im = _mm256_fmadd_ps (ai, br, _mm256_fmadd_ps (ar, bi, im));
        }

        {
            const auto ar = _mm256_loadu_ps (t.aRe + k);
            const auto ai = _mm256_loadu_ps (t.aIm + k);
            const auto br = _mm256_loadu_ps (t.bRe + k);
            const auto bi = _mm256_loadu_ps (t.bIm + k);
            re = _mm256_fnmadd_ps (ai, bi, _mm256_fmadd_ps (ar, br, re));
            im = _mm256_fmadd_ps (ai, br, _mm256_fmadd_ps (ar, bi, im));
        }

        _mm256_storeu_ps (s.accRe + k, re);
        _mm256_storeu_ps (s.accIm + k, im);
    }

    // The remaining bins one product at a time, as accumulateAvx2Fma() leaves them.
    accumulateScalar (s, k);
    // Must follow the call above, since it adds to the sums that call has just stored.
    accumulateScalar ({ t.aRe, t.aIm, t.bRe, t.bIm, s.accRe, s.accIm, s.half }, k);
}
#endif

bool processorHasAvx2Fma() noexcept
{
    // useAvx2Fma reads these flags during static initialisation. That works because CpuFeatures.h,
    // included above, defines them earlier in this translation unit, so they are initialised
    // first.
    return ZORV_FFT_HAS_AVX2_KERNEL && CpuFeatures::avx2 && CpuFeatures::fma;
}

// Decided once at start-up, before any audio runs.
const bool useAvx2Fma = processorHasAvx2Fma();
} // namespace

bool FFTAdapter::hasKernel (Kernel kernel) noexcept
{
    return kernel == Kernel::portable || (kernel == Kernel::avx2Fma && processorHasAvx2Fma());
}

void FFTAdapter::multiplyAccumulate (const float* a, const float* b, float* accumulator, int fftSize) noexcept
{
    multiplyAccumulate (useAvx2Fma ? Kernel::avx2Fma : Kernel::portable, a, b, accumulator, fftSize);
}

void FFTAdapter::multiplyAccumulate (Kernel kernel, const float* a, const float* b, float* accumulator,
                                     int fftSize) noexcept
{
    // A multiple of 8 makes half a multiple of 4, the SSE2 step.
    jassert (fftSize % 8 == 0);
    const auto s = split (a, b, accumulator, fftSize);

    // Bin 0 holds two real values (DC and Nyquist); remember their products, run the complex loop
    // over every bin, then put the real products in place of the complex one computed for bin 0.
    const auto dc = s.accRe[0] + s.aRe[0] * s.bRe[0];
    // Both products must be taken before the kernel overwrites the sums. With DC and Nyquist of 2
    // and 3 in a, and 5 and 7 in b, the right additions are 10 and 21, but the complex loop would
    // add 10 - 21 = -11 and 14 + 15 = 29.
    const auto nyquist = s.accIm[0] + s.aIm[0] * s.bIm[0];

#if ZORV_FFT_HAS_AVX2_KERNEL
    if (kernel == Kernel::avx2Fma)
    {
        // The check exists only in debug builds. A caller naming this kernel has to ask
        // hasKernel() first, as a processor without these instructions faults on them.
        jassert (hasKernel (Kernel::avx2Fma));
        accumulateAvx2Fma (s);
    }
    else
#endif
    {
        juce::ignoreUnused (kernel);
        accumulatePortable (s);
    }

    s.accRe[0] = dc;
    s.accIm[0] = nyquist;
}

void FFTAdapter::multiplyAccumulateTwo (const float* a1, const float* b1, const float* a2, const float* b2,
                                        float* accumulator, int fftSize) noexcept
{
    multiplyAccumulateTwo (useAvx2Fma ? Kernel::avx2Fma : Kernel::portable, a1, b1, a2, b2, accumulator, fftSize);
}

void FFTAdapter::multiplyAccumulateTwo (Kernel kernel, const float* a1, const float* b1, const float* a2,
                                        const float* b2, float* accumulator, int fftSize) noexcept
{
    jassert (fftSize % 8 == 0);
    const auto s = split (a1, b1, accumulator, fftSize);
    // The accumulator is passed only because split() wants one; t keeps just the four input
    // pointers, and both products go into the sum held by s.
    const auto second = split (a2, b2, accumulator, fftSize);
    const SecondPair t { second.aRe, second.aIm, second.bRe, second.bIm };

    // DC and Nyquist as multiplyAccumulate() takes them, the first product's sum before the second.
    const auto dc1 = s.accRe[0] + s.aRe[0] * s.bRe[0];
    const auto nyquist1 = s.accIm[0] + s.aIm[0] * s.bIm[0];
    // Built on dc1 rather than on a separate sum of products, so bin 0 rounds as it would in two
    // multiplyAccumulate() calls.
    const auto dc = dc1 + t.aRe[0] * t.bRe[0];
    const auto nyquist = nyquist1 + t.aIm[0] * t.bIm[0];

#if ZORV_FFT_HAS_AVX2_KERNEL
    if (kernel == Kernel::avx2Fma)
    {
        jassert (hasKernel (Kernel::avx2Fma));
        accumulateTwoAvx2Fma (s, t);
    }
    else
#endif
    {
        juce::ignoreUnused (kernel);
        accumulateTwoPortable (s, t);
    }

    // Replaces what the kernel wrote to bin 0, so this has to come after it.
    s.accRe[0] = dc;
    s.accIm[0] = nyquist;
}
