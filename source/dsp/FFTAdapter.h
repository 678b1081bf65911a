#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** A real FFT of one fixed power-of-two size, on FFTW3 in single precision.

    Spectra are exactly `size` floats in this adapter's own packed layout, with half = size / 2:

        spectrum[0]              DC (real)
        spectrum[k], 0 < k < half       real part of bin k
        spectrum[half]           Nyquist (real)
        spectrum[half + k], 0 < k < half   imaginary part of bin k

    so the first half holds the real parts and the second the imaginary parts, with the two purely
    real bins sharing the place of the imaginary part of DC. Transforms are unnormalised: inverse
    (forward (x)) gives size * x.

    Every adapter owns its plans and its aligned scratch, so engines never share working memory.
    Plans are made in the constructor and destroyed in the destructor, under the one lock that
    serialises every FFTW planner call in the program.
*/
class FFTAdapter final
{
public:
    /** Creates the plans and scratch for a transform of `size` points, a power of two from 16.
        Throws std::bad_alloc when FFTW cannot allocate or plan.
        Allocates and plans; never call on the audio thread. */
    explicit FFTAdapter (int size);
    ~FFTAdapter();

    int getSize() const noexcept { return size; }

    /** Transforms `size` real samples into a packed spectrum. input and spectrum may be the same
        array. Allocation-free; any thread, but one call at a time per adapter. */
    void forward (const float* input, float* spectrum) noexcept;

    /** Transforms a packed spectrum back into `size` real samples, unnormalised. spectrum and
        output may be the same array. Allocation-free; any thread, but one call at a time per
        adapter. */
    void inverse (const float* spectrum, float* output) noexcept;

    /** accumulator += a x b, bin by bin, on packed spectra of `size` floats (the DC and Nyquist
        bins multiplied as reals). size must be a multiple of 8, and the accumulator must not
        overlap a or b. Allocation-free; any thread. */
    static void multiplyAccumulate (const float* a, const float* b, float* accumulator, int size) noexcept;

    /** The ways multiplyAccumulate() can run: the portable one (SSE2 where the target has it), and
        one with AVX2 and fused multiply-adds, which multiplyAccumulate() takes wherever the
        processor has both. The two agree to rounding. */
    enum class Kernel
    {
        portable,
        avx2Fma
    };

    /** Whether this processor can run the kernel. */
    static bool hasKernel (Kernel kernel) noexcept;

    /** multiplyAccumulate() on the given kernel, which must be one hasKernel() allows. */
    static void multiplyAccumulate (Kernel kernel, const float* a, const float* b, float* accumulator, int size) noexcept;

    /** Two products in one pass over the accumulator: accumulator += a1 x b1, then accumulator +=
        a2 x b2, bit for bit what two multiplyAccumulate() calls in that order give, on the same
        kernel. The accumulator must not overlap the inputs. Allocation-free; any thread. */
    static void multiplyAccumulateTwo (const float* a1, const float* b1, const float* a2, const float* b2,
                                       float* accumulator, int size) noexcept;

    /** multiplyAccumulateTwo() on the given kernel, which must be one hasKernel() allows. */
    static void multiplyAccumulateTwo (Kernel kernel, const float* a1, const float* b1, const float* a2,
                                       const float* b2, float* accumulator, int size) noexcept;

    /** The lock every FFTW planner call (plan creation and destruction, FFTW's own allocation) must
        hold; FFTW's planner is not thread-safe, only plan execution is. */
    static std::mutex& getPlannerMutex() noexcept;

private:
    struct Plans;

    const int size;
    std::unique_ptr<Plans> plans;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTAdapter)
};
