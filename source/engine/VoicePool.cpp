#include "engine/VoicePool.h"
#include "engine/VoiceKernels.h"
#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #include <emmintrin.h>
    #define ZORV_VOICES_USE_SSE 1
#else
    #define ZORV_VOICES_USE_SSE 0
#endif

// Eight-sample loops where the processor has AVX, chosen at run time.
#if ZORV_VOICES_USE_SSE && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    #include <immintrin.h>
    #define ZORV_VOICES_USE_AVX 1
#else
    #define ZORV_VOICES_USE_AVX 0
#endif

namespace
{
constexpr int NUM_MIC_CHANNELS = 6; // punch, grit and bloom stereo pairs

bool isUsable (const StreamingManager::ChunkPtr& chunk) noexcept
{
    return chunk != nullptr && chunk->loaded && chunk->buffer.getNumChannels() >= NUM_MIC_CHANNELS;
}

bool holds (const StreamingManager::ChunkPtr& chunk, std::int64_t frame) noexcept
{
    return frame >= chunk->startFrame && frame < chunk->endFrame;
}

/** The chunk holding the frame; offline renders read a missing one from disk at once. */
StreamingManager::ChunkPtr fetchChunk (StreamingManager::StreamingSound& sound, std::int64_t frame,
                                       std::int64_t numFrames, bool offline)
{
    auto chunk = sound.getChunkContaining (frame);

    if (chunk == nullptr && offline && frame < numFrames)
        chunk = sound.loadAndGetChunk (frame);

    return chunk;
}

/** Makes `chunk` a usable chunk holding the frame, fetching one when it is not; false when none is
    there yet. missingChunk tells whether the last fetch found nothing at all. */
bool holdChunkFor (StreamingManager::ChunkPtr& chunk, StreamingManager::StreamingSound& sound, std::int64_t frame,
                   std::int64_t numFrames, bool offline, bool& missingChunk)
{
    if (isUsable (chunk) && holds (chunk, frame))
        return true;

    chunk = fetchChunk (sound, frame, numFrames, offline);
    missingChunk = chunk == nullptr;
    return isUsable (chunk) && holds (chunk, frame);
}

/** One cache line asked for. A loop of nothing but prefetch hints counts as having no effect for
    the optimiser, which then drops it whole: the asm statement keeps it. */
inline void prefetchLine (const float* address) noexcept
{
#if ZORV_VOICES_USE_SSE && (defined(__GNUC__) || defined(__clang__))
    asm volatile("prefetcht0 %0"
                 :
                 : "m"(*reinterpret_cast<const char*> (address)));
#elif ZORV_VOICES_USE_SSE
    _mm_prefetch (reinterpret_cast<const char*> (address), _MM_HINT_T0);
#else
    juce::ignoreUnused (address);
#endif
}

/** Asks for the cache lines of the frames a voice reads next (from `frame` on, up to `frames` of
    them, within the chunk) for the pairs it uses, so the next block does not wait for memory: at
    short blocks a voice reads too little at a time for the hardware to see the stream. */
void prefetchAhead (const StreamingManager::ChunkPtr& chunk, std::int64_t frame, int frames, const bool* pairUsed) noexcept
{
#if ZORV_VOICES_USE_SSE
    if (! isUsable (chunk) || ! holds (chunk, frame))
        return;

    const int offset = (int) (frame - chunk->startFrame);
    const int count = (int) juce::jmin ((std::int64_t) frames, chunk->endFrame - frame);
    constexpr int floatsPerLine = 16;

    for (int p = 0; p < 3; ++p)
    {
        if (! pairUsed[p])
            continue;

        for (int ch = 2 * p; ch < 2 * p + 2; ++ch)
        {
            const auto* data = chunk->buffer.getReadPointer (ch, offset);

            for (int i = 0; i < count; i += floatsPerLine)
                prefetchLine (data + i);
        }
    }
#else
    juce::ignoreUnused (chunk, frame, frames, pairUsed);
#endif
}

/** A raised-cosine gain for x in 0..1. */
inline float raisedCosine (double x) noexcept
{
    return (float) ((1.0 - std::cos (juce::MathConstants<double>::pi * x)) * 0.5);
}

/** Whether the eight-sample (AVX) loops can run here. */
const bool hasAvxLoops = ZORV_VOICES_USE_AVX && CpuFeatures::avx;

/** Whether the eight-sample loops run: where the processor has them, unless a test turned them off. */
std::atomic<bool> wideLoops { hasAvxLoops };

#if ZORV_VOICES_USE_AVX
/** The four-sample steps of raisedCosineRun with its four rotations in one register: the same
    operations as the SSE2 and scalar loops, no fused multiply-add. Moves c and s on; returns how many
    samples it did. */
__attribute__ ((target ("avx"))) int raisedCosineStepsAvx (float* out, int count, double* c, double* s, double cosStep4,
                                                           double sinStep4, bool multiply) noexcept
{
    auto cosines = _mm256_loadu_pd (c), sines = _mm256_loadu_pd (s);
    const auto cos4 = _mm256_set1_pd (cosStep4), sin4 = _mm256_set1_pd (sinStep4);
    const auto one = _mm256_set1_pd (1.0), half = _mm256_set1_pd (0.5);
    int k = 0;

    for (; k + 4 <= count; k += 4)
    {
        auto g = _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_sub_pd (one, cosines), half));

        if (multiply)
            g = _mm_mul_ps (_mm_loadu_ps (out + k), g);

        _mm_storeu_ps (out + k, g);

        const auto rotated = _mm256_sub_pd (_mm256_mul_pd (cosines, cos4), _mm256_mul_pd (sines, sin4));
        sines = _mm256_add_pd (_mm256_mul_pd (sines, cos4), _mm256_mul_pd (cosines, sin4));
        cosines = rotated;
    }

    _mm256_storeu_pd (c, cosines);
    _mm256_storeu_pd (s, sines);
    _mm256_zeroupper();
    return k;
}
#endif

/** out[k] (times out[k] when `multiply`) = raisedCosine ((first + k * direction) / length) for k in
    0..count-1, given the cosine and sine of pi / length and of four times that. The cosine comes
    from four interleaved rotations in double, started from exact values at the first sample, so a
    run costs one sine and cosine however long it is; over the longest run (2048 samples) its error
    stays near 1e-13. */
void raisedCosineRun (float* out, int count, int first, int direction, int length, double cosStep, double sinStep,
                      double cosStep4, double sinStep4, bool multiply) noexcept
{
    if (count <= 0)
        return;

    if (count < 8)
    {
        for (int k = 0; k < count; ++k)
        {
            const float g = raisedCosine ((double) (first + k * direction) / (double) length);
            out[k] = multiply ? out[k] * g : g;
        }
        return;
    }

    // Stepping backwards turns the other way.
    if (direction < 0)
    {
        sinStep = -sinStep;
        sinStep4 = -sinStep4;
    }

    const double angle = juce::MathConstants<double>::pi * ((double) first / (double) length);
    double c[4], s[4];
    c[0] = std::cos (angle);
    s[0] = std::sin (angle);

    for (int j = 1; j < 4; ++j)
    {
        c[j] = c[j - 1] * cosStep - s[j - 1] * sinStep;
        s[j] = s[j - 1] * cosStep + c[j - 1] * sinStep;
    }

    int k = 0;

#if ZORV_VOICES_USE_AVX
    if (wideLoops.load (std::memory_order_relaxed))
        k = raisedCosineStepsAvx (out, count, c, s, cosStep4, sinStep4, multiply);
#endif

#if ZORV_VOICES_USE_SSE
    // The same steps as the loop below, two rotations to a register.
    {
        auto c01 = _mm_loadu_pd (c), c23 = _mm_loadu_pd (c + 2);
        auto s01 = _mm_loadu_pd (s), s23 = _mm_loadu_pd (s + 2);
        const auto cos4 = _mm_set1_pd (cosStep4), sin4 = _mm_set1_pd (sinStep4);
        const auto one = _mm_set1_pd (1.0), half = _mm_set1_pd (0.5);

        for (; k + 4 <= count; k += 4)
        {
            const auto g01 = _mm_cvtpd_ps (_mm_mul_pd (_mm_sub_pd (one, c01), half));
            const auto g23 = _mm_cvtpd_ps (_mm_mul_pd (_mm_sub_pd (one, c23), half));
            auto g = _mm_movelh_ps (g01, g23);

            if (multiply)
                g = _mm_mul_ps (_mm_loadu_ps (out + k), g);

            _mm_storeu_ps (out + k, g);

            const auto rotated01 = _mm_sub_pd (_mm_mul_pd (c01, cos4), _mm_mul_pd (s01, sin4));
            const auto rotated23 = _mm_sub_pd (_mm_mul_pd (c23, cos4), _mm_mul_pd (s23, sin4));
            s01 = _mm_add_pd (_mm_mul_pd (s01, cos4), _mm_mul_pd (c01, sin4));
            s23 = _mm_add_pd (_mm_mul_pd (s23, cos4), _mm_mul_pd (c23, sin4));
            c01 = rotated01;
            c23 = rotated23;
        }

        _mm_storeu_pd (c, c01);
        _mm_storeu_pd (c + 2, c23);
    }
#endif

    for (; k + 4 <= count; k += 4)
    {
        for (int j = 0; j < 4; ++j)
        {
            const auto g = (float) ((1.0 - c[j]) * 0.5);
            out[k + j] = multiply ? out[k + j] * g : g;

            const double rotatedCos = c[j] * cosStep4 - s[j] * sinStep4;
            s[j] = s[j] * cosStep4 + c[j] * sinStep4;
            c[j] = rotatedCos;
        }
    }

    for (int j = 0; k < count; ++k, ++j)
    {
        const auto g = (float) ((1.0 - c[j]) * 0.5);
        out[k] = multiply ? out[k] * g : g;
    }
}

//==============================================================================
/*  The voice's inner loops, four samples a step where the target has SSE2 (the compiler does not
    vectorise them by itself at our optimisation level), eight where the processor has AVX. Each
    computes exactly what its scalar tail does, in the same order and with no fused multiply-add,
    so the sums do not depend on where a run starts or which loop ran. */

#if ZORV_VOICES_USE_AVX
/** The eight-sample part of mixPairsOf; returns how many samples it did. */
template <int numPairs>
__attribute__ ((target ("avx"))) int mixPairsAvx (float* __restrict outLeft, float* __restrict outRight,
                                                  const float* const* inLeft, const float* const* inRight,
                                                  const float* weights, int count) noexcept
{
    __m256 w[(size_t) numPairs];

    for (int p = 0; p < numPairs; ++p)
        w[p] = _mm256_set1_ps (weights[p]);

    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        auto l = _mm256_mul_ps (w[0], _mm256_loadu_ps (inLeft[0] + i));
        auto r = _mm256_mul_ps (w[0], _mm256_loadu_ps (inRight[0] + i));

        for (int p = 1; p < numPairs; ++p)
        {
            l = _mm256_add_ps (l, _mm256_mul_ps (w[p], _mm256_loadu_ps (inLeft[p] + i)));
            r = _mm256_add_ps (r, _mm256_mul_ps (w[p], _mm256_loadu_ps (inRight[p] + i)));
        }

        _mm256_storeu_ps (outLeft + i, l);
        _mm256_storeu_ps (outRight + i, r);
    }

    _mm256_zeroupper();
    return i;
}

/** The eight-sample part of mixIntoLaneWith; returns how many samples it did. */
template <bool withTighten, bool withFades>
__attribute__ ((target ("avx"))) int mixIntoLaneAvx (float* __restrict left, float* __restrict right,
                                                     const float* __restrict voiceLeft,
                                                     const float* __restrict voiceRight,
                                                     const float* __restrict tighten, const float* __restrict fades,
                                                     float gainLeft, float gainRight, int count) noexcept
{
    const auto gl = _mm256_set1_ps (gainLeft), gr = _mm256_set1_ps (gainRight);
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        auto l = _mm256_loadu_ps (voiceLeft + i);
        auto r = _mm256_loadu_ps (voiceRight + i);

        if constexpr (withTighten)
        {
            const auto t = _mm256_loadu_ps (tighten + i);
            l = _mm256_mul_ps (l, t);
            r = _mm256_mul_ps (r, t);
        }

        if constexpr (withFades)
        {
            const auto e = _mm256_loadu_ps (fades + i);
            l = _mm256_mul_ps (e, l);
            r = _mm256_mul_ps (e, r);
        }

        _mm256_storeu_ps (left + i, _mm256_add_ps (_mm256_loadu_ps (left + i), _mm256_mul_ps (l, gl)));
        _mm256_storeu_ps (right + i, _mm256_add_ps (_mm256_loadu_ps (right + i), _mm256_mul_ps (r, gr)));
    }

    _mm256_zeroupper();
    return i;
}
#endif

#if ZORV_VOICES_USE_AVX
/** The eight-sample part of the tighten gains of one run: gains[j] = (1 - min (1, sum + j x
    increment))^2, as the four-sample and scalar loops work it out. Returns how many it did. */
__attribute__ ((target ("avx"))) int tightenGainsAvx (float* gains, int count, float sum, float increment) noexcept
{
    const auto start = _mm256_set1_ps (sum), delta = _mm256_set1_ps (increment), unity = _mm256_set1_ps (1.0f);
    const auto eight = _mm256_set1_ps (8.0f);
    auto index = _mm256_set_ps (7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f);
    int j = 0;

    for (; j + 8 <= count; j += 8)
    {
        const auto value = _mm256_add_ps (start, _mm256_mul_ps (index, delta));
        const auto closing = _mm256_sub_ps (unity, _mm256_min_ps (value, unity));
        _mm256_storeu_ps (gains + j, _mm256_mul_ps (closing, closing));
        index = _mm256_add_ps (index, eight);
    }

    _mm256_zeroupper();
    return j;
}
#endif

/** out = w[0] x in[0] + w[1] x in[1] + ... over numPairs stereo microphone pairs, summed in that
    order; silence without pairs. */
template <int numPairs>
void mixPairsOf (float* __restrict outLeft, float* __restrict outRight, const float* const* inLeft,
                 const float* const* inRight, const float* weights, int count) noexcept
{
    int i = 0;

#if ZORV_VOICES_USE_AVX
    if (count >= 8 && wideLoops.load (std::memory_order_relaxed))
        i = mixPairsAvx<numPairs> (outLeft, outRight, inLeft, inRight, weights, count);
#endif

#if ZORV_VOICES_USE_SSE
    __m128 w[(size_t) numPairs];

    for (int p = 0; p < numPairs; ++p)
        w[p] = _mm_set1_ps (weights[p]);

    for (; i + 4 <= count; i += 4)
    {
        auto l = _mm_mul_ps (w[0], _mm_loadu_ps (inLeft[0] + i));
        auto r = _mm_mul_ps (w[0], _mm_loadu_ps (inRight[0] + i));

        for (int p = 1; p < numPairs; ++p)
        {
            l = _mm_add_ps (l, _mm_mul_ps (w[p], _mm_loadu_ps (inLeft[p] + i)));
            r = _mm_add_ps (r, _mm_mul_ps (w[p], _mm_loadu_ps (inRight[p] + i)));
        }

        _mm_storeu_ps (outLeft + i, l);
        _mm_storeu_ps (outRight + i, r);
    }
#endif

    for (; i < count; ++i)
    {
        float l = weights[0] * inLeft[0][i];
        float r = weights[0] * inRight[0][i];

        for (int p = 1; p < numPairs; ++p)
        {
            l += weights[p] * inLeft[p][i];
            r += weights[p] * inRight[p][i];
        }

        outLeft[i] = l;
        outRight[i] = r;
    }
}

void mixPairs (float* outLeft, float* outRight, const float* const* inLeft, const float* const* inRight,
               const float* weights, int numPairs, int count) noexcept
{
    switch (numPairs)
    {
        case 1:
            mixPairsOf<1> (outLeft, outRight, inLeft, inRight, weights, count);
            break;
        case 2:
            mixPairsOf<2> (outLeft, outRight, inLeft, inRight, weights, count);
            break;
        case 3:
            mixPairsOf<3> (outLeft, outRight, inLeft, inRight, weights, count);
            break;
        default:
            std::fill (outLeft, outLeft + count, 0.0f);
            std::fill (outRight, outRight + count, 0.0f);
            break;
    }
}

/** lane += fades x (voice x tighten) x gain, each factor only where given. */
template <bool withTighten, bool withFades>
void mixIntoLaneWith (float* __restrict left, float* __restrict right, const float* __restrict voiceLeft,
                      const float* __restrict voiceRight, const float* __restrict tighten,
                      const float* __restrict fades, float gainLeft, float gainRight, int count) noexcept
{
    int i = 0;

#if ZORV_VOICES_USE_AVX
    if (count >= 8 && wideLoops.load (std::memory_order_relaxed))
        i = mixIntoLaneAvx<withTighten, withFades> (left, right, voiceLeft, voiceRight, tighten, fades, gainLeft,
                                                    gainRight, count);
#endif

#if ZORV_VOICES_USE_SSE
    const auto gl = _mm_set1_ps (gainLeft), gr = _mm_set1_ps (gainRight);

    for (; i + 4 <= count; i += 4)
    {
        auto l = _mm_loadu_ps (voiceLeft + i);
        auto r = _mm_loadu_ps (voiceRight + i);

        if constexpr (withTighten)
        {
            const auto t = _mm_loadu_ps (tighten + i);
            l = _mm_mul_ps (l, t);
            r = _mm_mul_ps (r, t);
        }

        if constexpr (withFades)
        {
            const auto e = _mm_loadu_ps (fades + i);
            l = _mm_mul_ps (e, l);
            r = _mm_mul_ps (e, r);
        }

        _mm_storeu_ps (left + i, _mm_add_ps (_mm_loadu_ps (left + i), _mm_mul_ps (l, gl)));
        _mm_storeu_ps (right + i, _mm_add_ps (_mm_loadu_ps (right + i), _mm_mul_ps (r, gr)));
    }
#endif

    for (; i < count; ++i)
    {
        float l = voiceLeft[i], r = voiceRight[i];

        if constexpr (withTighten)
        {
            l *= tighten[i];
            r *= tighten[i];
        }

        if constexpr (withFades)
        {
            l = fades[i] * l;
            r = fades[i] * r;
        }

        left[i] += l * gainLeft;
        right[i] += r * gainRight;
    }
}

void mixIntoLane (float* left, float* right, const float* voiceLeft, const float* voiceRight, const float* tighten,
                  const float* fades, float gainLeft, float gainRight, int count) noexcept
{
    if (tighten != nullptr && fades != nullptr)
        mixIntoLaneWith<true, true> (left, right, voiceLeft, voiceRight, tighten, fades, gainLeft, gainRight, count);
    else if (tighten != nullptr)
        mixIntoLaneWith<true, false> (left, right, voiceLeft, voiceRight, tighten, fades, gainLeft, gainRight, count);
    else if (fades != nullptr)
        mixIntoLaneWith<false, true> (left, right, voiceLeft, voiceRight, tighten, fades, gainLeft, gainRight, count);
    else
        mixIntoLaneWith<false, false> (left, right, voiceLeft, voiceRight, tighten, fades, gainLeft, gainRight, count);
}

bool positionsEqual (double a, double b) noexcept
{
    return std::abs (a - b) <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

//==============================================================================
bool VoiceKernels::hasWide() noexcept
{
    return hasAvxLoops;
}

void VoiceKernels::useWide (bool wide) noexcept
{
    wideLoops.store (wide && hasAvxLoops);
}

bool VoiceKernels::usingWide() noexcept
{
    return wideLoops.load();
}

//==============================================================================
int VoicePool::chokeLengthFor (int lane, int newArticulation, int soundingArticulation) noexcept
{
    constexpr int shortFade = 441;
    constexpr int normalFade = 4410;
    constexpr int longFade = 88200;

    switch (lane)
    {
        case DrumConstants::hiHat: // Open, Side, Stomp, Tip
            if (newArticulation == 0)
                return longFade;
            if (newArticulation == 1)
                return soundingArticulation == 0 ? shortFade : longFade;
            if (newArticulation == 2 || newArticulation == 3)
                return shortFade;
            return normalFade;

        case DrumConstants::ride: // Bell, Choke, Normal
            return newArticulation == 1 ? shortFade : longFade;

        case DrumConstants::crash: // Choke, Normal
            return newArticulation == 0 ? shortFade : longFade;

        default:
            return normalFade;
    }
}

//==============================================================================
VoicePool::VoicePool()
{
    for (auto& voice : voices)
        voice.reset();
}

void VoicePool::prepare (int rampLengthSamples, const std::array<LaneTargets, NUM_LANES>& targets)
{
    const int ramp = juce::jmax (0, rampLengthSamples);

    for (int lane = 0; lane < NUM_LANES; ++lane)
    {
        auto& state = lanes[(size_t) lane];
        const auto& t = targets[(size_t) lane];

        auto setUp = [ramp] (juce::LinearSmoothedValue<float>& value, float target, BlockRamp& blockRamp) {
            value.reset (ramp);
            value.setCurrentAndTargetValue (target);
            blockRamp = { target, target, false };
        };

        setUp (state.punch, t.punch, state.punchRamp);
        setUp (state.grit, t.grit, state.gritRamp);
        setUp (state.bloom, t.bloom, state.bloomRamp);
        setUp (state.volume, t.volume, state.volumeRamp);
        setUp (state.pan, t.pan, state.panRamp);
        state.settled = false;
    }
}

const VoicePool::FadeRotation& VoicePool::fadeRotationFor (int length) noexcept
{
    for (const auto& rotation : fadeRotations)
        if (rotation.length == length)
            return rotation;

    auto& rotation = fadeRotations[nextFadeRotation];
    nextFadeRotation = (nextFadeRotation + 1) % fadeRotations.size();

    const double step = juce::MathConstants<double>::pi / (double) length;
    rotation = { length, std::cos (step), std::sin (step), std::cos (4.0 * step), std::sin (4.0 * step) };
    return rotation;
}

void VoicePool::fillFadeIn (float* out, int count, int first, int length) noexcept
{
    // raisedCosine of (first + k) / length clamped to 0..1.
    int k = 0;

    for (; k < count && first + k <= 0; ++k)
        out[k] = raisedCosine (0.0);

    const int rising = juce::jlimit (0, count - k, length - (first + k));

    if (rising > 0)
    {
        const auto& r = fadeRotationFor (length);
        raisedCosineRun (out + k, rising, first + k, 1, length, r.cosStep, r.sinStep, r.cosStep4, r.sinStep4, false);
        k += rising;
    }

    for (; k < count; ++k)
        out[k] = raisedCosine (1.0);
}

void VoicePool::multiplyFadeOut (float* out, int count, int remaining, int length) noexcept
{
    // raisedCosine of max (0, (remaining - k) / length).
    const int falling = juce::jlimit (0, count, remaining);

    if (falling > 0)
    {
        const auto& r = fadeRotationFor (length);
        raisedCosineRun (out, falling, remaining, -1, length, r.cosStep, r.sinStep, r.cosStep4, r.sinStep4, true);
    }

    for (int k = falling; k < count; ++k)
        out[k] *= raisedCosine (0.0);
}

void VoicePool::setLaneTargets (int lane, const LaneTargets& targets) noexcept
{
    if (! DrumConstants::isValidLane (lane))
        return;

    auto& state = lanes[(size_t) lane];

    // Only a new target sets a value moving (as setTargetValue itself decides).
    const auto setTarget = [&state] (juce::LinearSmoothedValue<float>& value, float target) noexcept {
        if (target != value.getTargetValue())
        {
            value.setTargetValue (target);
            state.settled = false;
        }
    };

    setTarget (state.punch, targets.punch);
    setTarget (state.grit, targets.grit);
    setTarget (state.bloom, targets.bloom);
    setTarget (state.volume, targets.volume);
    setTarget (state.pan, targets.pan);
}

VoicePool::BlockRamp VoicePool::advance (juce::LinearSmoothedValue<float>& value, int numSamples) noexcept
{
    BlockRamp ramp;
    ramp.ramping = value.isSmoothing();
    ramp.start = value.getCurrentValue();
    value.skip (numSamples);
    ramp.end = value.getCurrentValue();
    return ramp;
}

//==============================================================================
void VoicePool::chokeLane (int lane, int newArticulation, int sampleOffset) noexcept
{
    for (auto& voice : voices)
    {
        if (! voice.active || voice.lane != lane)
            continue;

        const int length = chokeLengthFor (lane, newArticulation, voice.articulation);

        const int offset = juce::jmax (0, sampleOffset);

        if (! voice.choking)
        {
            voice.choking = true;
            voice.chokeRemaining = voice.chokeLength = length;
            voice.chokeDelay = offset; // the fade begins with the hit, not the block
            continue;
        }

        // A choke only ever shortens a fade already running, judged at the hit's sample.
        const int remainingAtHit = voice.chokeRemaining - juce::jmax (0, offset - voice.chokeDelay);

        if (remainingAtHit <= length)
            continue;

        if (offset <= voice.chokeDelay)
        {
            voice.chokeRemaining = voice.chokeLength = length;
        }
        else if (voice.shortenAt < 0 || offset + length < voice.shortenAt + voice.shortenLength)
        {
            voice.shortenAt = offset;
            voice.shortenLength = length;
        }
    }
}

DrumVoice& VoicePool::allocate() noexcept
{
    DrumVoice* taken = nullptr;

    for (auto& voice : voices)
    {
        if (! voice.isInUse())
        {
            taken = &voice;
            break;
        }
    }

    if (taken == nullptr)
    {
        for (auto& voice : voices)
            if (voice.choking && (taken == nullptr || voice.chokeRemaining < taken->chokeRemaining))
                taken = &voice;
    }

    if (taken == nullptr)
        taken = &voices[0];

    taken->reset();
    leaveRenderOrder ((int) (taken - voices.data()));
    return *taken;
}

void VoicePool::start (DrumVoice& voice, SampleManager::SampleRef&& sample, const HitSettings& hit) noexcept
{
    auto startFrame = (std::int64_t) ((double) hit.sampleStartOffsetMs * 0.001 * sample.sampleRate);

    if (startFrame >= sample.numFrames || startFrame < 0)
        startFrame = 0;

    const double m = (double) juce::jlimit (0.0f, 1.0f, hit.velocitySensitivity);
    const double level = 1.0 - m + m * (double) juce::jlimit (0, 127, hit.velocity) / 127.0;

    voice.lane = hit.lane;
    voice.articulation = hit.articulation;
    voice.startSample = sampleClock + juce::jmax (0, hit.sampleOffset);
    voice.serial = nextSerial++;
    voice.position = (double) startFrame;
    voice.pitchRatio = hit.pitchRatio;
    voice.velocityGain = (float) (level * level * level);
    voice.spread = hit.spread;
    voice.startOffset = juce::jmax (0, hit.sampleOffset);
    voice.active = true;
    voice.fadeInActive = true;
    voice.fadeInLength = juce::jmax (1, (int) (sample.sampleRate * 0.005));
    voice.fadeInRemaining = voice.fadeInLength;
    voice.sample = std::move (sample);

    if (const auto index = &voice - voices.data(); index >= 0 && index < NUM_VOICES)
        enterRenderOrder ((int) index);

    voice.tightenActive = ! hit.tightenBypassed;

    if (hit.tightenBypassed)
    {
        voice.tightenEnvelope = 1.0f;
        voice.tightenStep = 0.0f;
    }
    else
    {
        // The lanes whose articulation 0 is a drag (snare, toms) close three times slower.
        const bool isDrag = hit.articulation == 0
                            && (hit.lane == DrumConstants::snare || hit.lane == DrumConstants::tom1
                                || hit.lane == DrumConstants::tom2);
        const double factor = isDrag ? 3.0 : 1.0;
        const double tighten = (double) juce::jlimit (0.0f, 1.0f, hit.tighten);
        const double timeMs = (std::pow (2.0, (800000.0 - 600000.0 * tighten) * 1.36097005e-5 + 1.0) - 2.0) * factor;

        voice.tightenEnvelope = 0.0f;
        voice.tightenStep = (float) (1.0 / (hit.outputSampleRate * timeMs / 1000.0));
    }
}

void VoicePool::requestStartChunks (const DrumVoice& voice) noexcept
{
    auto* sound = voice.sample.sound.get();

    if (sound == nullptr || sound->isFullyLoaded())
        return;

    const auto frame = (std::int64_t) voice.position;
    sound->requestChunk (frame);

    const auto nextChunk = StreamingManager::chunkKeyFor (frame) + StreamingManager::chunkFrames;

    if (nextChunk < voice.sample.numFrames)
        sound->requestChunk (nextChunk);
}

//==============================================================================
void VoicePool::fadeOutAll (int lengthSamples) noexcept
{
    const int length = juce::jmax (1, lengthSamples);

    for (auto& voice : voices)
    {
        if (voice.active && ! voice.choking)
        {
            voice.choking = true;
            voice.chokeRemaining = voice.chokeLength = length;
        }
    }
}

void VoicePool::cutAll() noexcept
{
    for (auto& voice : voices)
        if (voice.isInUse())
            voice.reset();

    listed.fill (false);
    renderOrderSize = 0;
}

int VoicePool::countInUse() const noexcept
{
    int count = 0;

    for (const auto& voice : voices)
        if (voice.isInUse())
            ++count;

    return count;
}

float VoicePool::runTightenEnvelope (float* gains, int count, float sum, float step) noexcept
{
    int i = 0;

    const auto one = [&] {
        if (gains != nullptr)
        {
            const float closing = 1.0f - juce::jmin (1.0f, sum);
            gains[i] = closing * closing;
        }

        sum += step;
        ++i;
    };

    // Inside one binade [2^(e-1), 2^e) every float is a multiple of the same spacing u, so adding
    // `step` to any of them rounds to the same multiple of u (unless step / u ends in exactly one
    // half, where ties go to even and alternate): the sum moves by one exact increment d each step
    // and its j-th value there is sum + j d, a product and a sum that need no rounding. Runs that
    // leave the binade, zero, subnormal or non-finite values take the step-by-step path. Counted
    // in units of u, the binade holds 2^23 values and the bit patterns count them.
    constexpr float lowest = 1.0e-20f, highest = 1.0e20f;
    const bool usable = step >= lowest && step < highest;
    std::uint32_t stepBits = 0;
    std::memcpy (&stepBits, &step, sizeof (step));
    const auto stepExponent = (int) (stepBits >> 23);
    const auto stepMantissa = (stepBits & 0x7fffffu) | 0x800000u;

    while (i < count)
    {
        if (! usable || ! (sum >= lowest && sum < highest))
        {
            one();
            continue;
        }

        const float next = sum + step;
        std::uint32_t sumBits = 0, nextBits = 0;
        std::memcpy (&sumBits, &sum, sizeof (sum));
        std::memcpy (&nextBits, &next, sizeof (next));

        if ((nextBits >> 23) != (sumBits >> 23))
        {
            one();
            continue;
        }

        // step / (u / 2) = mantissa x 2^shift; a tie when that is an odd whole number.
        const int shift = stepExponent - (int) (sumBits >> 23) + 1;

        if (shift <= 0 && shift > -24 && (stepMantissa & ((1u << -shift) - 1u)) == 0
            && ((stepMantissa >> -shift) & 1u) != 0)
        {
            one();
            continue;
        }

        const float increment = next - sum;
        const auto roomUnits = (std::int64_t) (0x800000u - (sumBits & 0x7fffffu));
        const auto incrementUnits = (std::int64_t) (nextBits - sumBits);
        // Steps that stay below the binade's top, all of them when the increment is zero.
        const auto fits = incrementUnits > 0 ? (roomUnits - 1) / incrementUnits : (std::int64_t) count;
        const int run = (int) juce::jmin ((std::int64_t) (count - i), fits);

        if (gains != nullptr)
        {
            int j = 0;

#if ZORV_VOICES_USE_AVX
            if (run >= 8 && wideLoops.load (std::memory_order_relaxed))
                j = tightenGainsAvx (gains + i, run, sum, increment);
#endif

#if ZORV_VOICES_USE_SSE
            const auto start = _mm_set1_ps (sum), delta = _mm_set1_ps (increment), unity = _mm_set1_ps (1.0f);
            const auto first = (float) j;
            auto index = _mm_set_ps (first + 3.0f, first + 2.0f, first + 1.0f, first);
            const auto four = _mm_set1_ps (4.0f);

            for (; j + 4 <= run; j += 4)
            {
                const auto value = _mm_add_ps (start, _mm_mul_ps (index, delta));
                const auto closing = _mm_sub_ps (unity, _mm_min_ps (value, unity));
                _mm_storeu_ps (gains + i + j, _mm_mul_ps (closing, closing));
                index = _mm_add_ps (index, four);
            }
#endif

            for (; j < run; ++j)
            {
                const float closing = 1.0f - juce::jmin (1.0f, sum + (float) j * increment);
                gains[i + j] = closing * closing;
            }
        }

        sum += (float) run * increment;
        i += run;
    }

    return sum;
}

//==============================================================================
void VoicePool::render (const RenderSettings& settings, juce::AudioBuffer<float>& laneBuffers, LaneOutput& output) noexcept
{
    const int numSamples = juce::jlimit (0, juce::jmin (MAX_RENDER_SAMPLES, laneBuffers.getNumSamples()),
                                         settings.numSamples);
    const int numLaneChannels = juce::jmin (laneBuffers.getNumChannels(), NUM_LANES * 2);
    const auto* data = numLaneChannels > 0 ? laneBuffers.getReadPointer (0) : nullptr;

    if (numLaneChannels < NUM_LANES * 2 || data != writtenBuffer || laneBuffers.getNumSamples() != writtenBufferSamples)
    {
        // Not the buffer written last: nothing is known about it, so all of it is cleared once.
        for (int ch = 0; ch < numLaneChannels; ++ch)
            juce::FloatVectorOperations::clear (laneBuffers.getWritePointer (ch), laneBuffers.getNumSamples());

        writtenBuffer = numLaneChannels >= NUM_LANES * 2 ? data : nullptr;
        writtenBufferSamples = laneBuffers.getNumSamples();
    }
    else
    {
        // Lanes that stayed silent since the last render hold zeros already.
        for (int lane = 0; lane < NUM_LANES; ++lane)
        {
            const int written = juce::jmin (laneWritten[(size_t) lane], laneBuffers.getNumSamples());

            if (written > 0)
            {
                juce::FloatVectorOperations::clear (laneBuffers.getWritePointer (2 * lane), written);
                juce::FloatVectorOperations::clear (laneBuffers.getWritePointer (2 * lane + 1), written);
            }
        }
    }

    laneWritten.fill (0);

    output.active.fill (false);
    output.extent.fill (0);

    for (auto& state : lanes)
    {
        if (state.settled)
            continue;

        state.punchRamp = advance (state.punch, numSamples);
        state.gritRamp = advance (state.grit, numSamples);
        state.bloomRamp = advance (state.bloom, numSamples);
        state.volumeRamp = advance (state.volume, numSamples);
        state.panRamp = advance (state.pan, numSamples);

        const auto flat = [] (const BlockRamp& ramp) noexcept { return ! ramp.ramping && ramp.start == ramp.end; };
        state.settled = flat (state.punchRamp) && flat (state.gritRamp) && flat (state.bloomRamp)
                        && flat (state.volumeRamp) && flat (state.panRamp);
    }

    if (numSamples <= 0 || numLaneChannels < NUM_LANES * 2)
    {
        inUseAfterRender = countInUse();
        return;
    }

    auto blockSettings = settings;
    blockSettings.numSamples = numSamples;

    updateRenderOrder();
    int stillInUse = 0;

    // Voices that end here leave the order; those still playing keep their places.
    for (int k = 0; k < renderOrderSize; ++k)
    {
        const int index = renderOrder[(size_t) k];
        auto& voice = voices[(size_t) index];
        renderVoice (voice, blockSettings, laneBuffers, output);

        if (voice.isInUse())
            renderOrder[(size_t) stillInUse++] = index;
        else
            listed[(size_t) index] = false;
    }

    renderOrderSize = stillInUse;
    inUseAfterRender = stillInUse;

    sampleClock += numSamples;
}

void VoicePool::noteLaneWritten (int lane, int numSamples) noexcept
{
    if (DrumConstants::isValidLane (lane))
        laneWritten[(size_t) lane] = juce::jmax (laneWritten[(size_t) lane], numSamples);
}

void VoicePool::enterRenderOrder (int index) noexcept
{
    leaveRenderOrder (index);

    // Usually the last: a new hit starts at or after the voices already sounding. Voices no longer
    // in use (not yet dropped) are passed over, so they never hold a voice back.
    const auto& v = voices[(size_t) index];
    int j = renderOrderSize;

    while (j > 0)
    {
        const auto& u = voices[(size_t) renderOrder[(size_t) (j - 1)]];

        if (u.isInUse() && mixesBefore (u, v))
            break;

        renderOrder[(size_t) j] = renderOrder[(size_t) (j - 1)];
        --j;
    }

    renderOrder[(size_t) j] = index;
    ++renderOrderSize;
    listed[(size_t) index] = true;
}

void VoicePool::leaveRenderOrder (int index) noexcept
{
    if (! listed[(size_t) index])
        return;

    listed[(size_t) index] = false;
    const auto end = renderOrder.begin() + renderOrderSize;
    const auto at = std::find (renderOrder.begin(), end, index);

    if (at != end)
    {
        std::copy (at + 1, end, at);
        --renderOrderSize;
    }
}

void VoicePool::updateRenderOrder() noexcept
{
    int kept = 0;

    for (int k = 0; k < renderOrderSize; ++k)
    {
        const int index = renderOrder[(size_t) k];

        if (voices[(size_t) index].isInUse())
            renderOrder[(size_t) kept++] = index;
        else
            listed[(size_t) index] = false;
    }

    renderOrderSize = kept;

    // Only a voice put in use from outside makes the counts differ. (The flags are or-ed, not
    // tested one after the other: no branch in this loop over the whole pool.)
    const auto inUseFlag = [this] (int i) noexcept {
        return (unsigned) voices[(size_t) i].active | (unsigned) voices[(size_t) i].choking;
    };

    static_assert (NUM_VOICES % 4 == 0);
    unsigned inUse = 0;

    for (int i = 0; i < NUM_VOICES; i += 4)
        inUse += (inUseFlag (i) + inUseFlag (i + 1)) + (inUseFlag (i + 2) + inUseFlag (i + 3));

    if ((int) inUse == renderOrderSize)
        return;

    for (int i = 0; i < NUM_VOICES; ++i)
    {
        if (voices[(size_t) i].isInUse() && ! listed[(size_t) i])
        {
            renderOrder[(size_t) renderOrderSize++] = i;
            listed[(size_t) i] = true;
        }
    }

    // Insertion sort: only the voices taken in are out of place.
    for (int i = 1; i < renderOrderSize; ++i)
    {
        const int index = renderOrder[(size_t) i];
        const auto& v = voices[(size_t) index];
        int j = i - 1;

        while (j >= 0 && ! mixesBefore (voices[(size_t) renderOrder[(size_t) j]], v))
        {
            renderOrder[(size_t) (j + 1)] = renderOrder[(size_t) j];
            --j;
        }

        renderOrder[(size_t) (j + 1)] = index;
    }
}

void VoicePool::renderVoice (DrumVoice& voice, const RenderSettings& settings, juce::AudioBuffer<float>& laneBuffers,
                             LaneOutput& output) noexcept
{
    auto* sound = voice.sample.sound.get();

    if (sound == nullptr || ! DrumConstants::isValidLane (voice.lane))
    {
        voice.reset();
        return;
    }

    // A voice whose position stops moving (unreadable audio) is freed after 100 blocks.
    if (positionsEqual (voice.position, voice.lastPosition))
    {
        if (voice.stallCount++ >= 100)
        {
            voice.reset();
            return;
        }
    }
    else
    {
        voice.lastPosition = voice.position;
        voice.stallCount = 0;
    }

    const int numSamples = settings.numSamples;
    const int blockOffset = voice.startOffset;
    voice.startOffset = 0;
    const int available = numSamples - blockOffset;

    if (available <= 0)
    {
        // Starts further on: carry the offset into the next block.
        voice.startOffset = -available;
        return;
    }

    const auto numFrames = voice.sample.numFrames;
    const double rateRatio = settings.outputSampleRate > 0.0 ? voice.sample.sampleRate / settings.outputSampleRate : 1.0;
    const double rate = rateRatio * voice.pitchRatio * settings.blockPitchFactor;
    const bool resampled = std::abs (rate - 1.0) > 0.001;
    const auto framePosition = (std::int64_t) voice.position;

    std::int64_t n = resampled ? (std::int64_t) ((double) (numFrames - framePosition) / rate)
                               : numFrames - framePosition;
    n = juce::jmin ((std::int64_t) available, n);

    // The choke fade starts at its hit's sample; before it the voice plays on untouched.
    const auto choke = ChokeSpan::of (voice, blockOffset);

    if (voice.choking)
        n = juce::jmin (n, (std::int64_t) choke.end);

    if (n <= 0)
    {
        voice.reset();
        return;
    }

    auto chunk = fetchChunk (*sound, framePosition, numFrames, settings.offline);

    // Choking voices keep asking too, so a long choke fade never runs into a missing chunk. A whole
    // chunk in hand needs no asking for (the request would find it and return).
    if (! settings.offline && ! sound->isFullyLoaded())
    {
        const bool wholeChunkInHand = chunk != nullptr && chunk->startFrame == StreamingManager::chunkKeyFor (framePosition)
                                      && chunk->endFrame - chunk->startFrame >= StreamingManager::chunkFrames;

        if (! wholeChunkInHand)
            sound->requestChunk (framePosition);

        sound->requestChunk (framePosition + StreamingManager::chunkFrames);
    }

    if (chunk == nullptr)
    {
        // Not streamed yet: silence for this block, but the voice keeps its place in time.
        skipSilently (voice, (int) n, resampled ? rate : 1.0);
        advanceOverBlock (voice, choke, (int) n);
        return;
    }

    const auto& laneState = lanes[(size_t) voice.lane];
    const float inverseLength = 1.0f / (float) numSamples;
    const int count = (int) n;

    bool missingChunk = false;
    const int rendered = readVoice (voice, chunk, count, rate, blockOffset, laneState, inverseLength, settings.offline,
                                    missingChunk);

    // Fade-in and choke gains.
    const bool hasEnvelope = voice.fadeInActive || voice.choking;

    if (hasEnvelope)
    {
        if (voice.fadeInActive)
            fillFadeIn (envelope.data(), rendered, voice.fadeInLength - voice.fadeInRemaining, voice.fadeInLength);
        else
            std::fill (envelope.begin(), envelope.begin() + rendered, 1.0f);

        if (voice.choking)
            choke.applyTo (voice, envelope.data(), rendered, *this);
    }

    // The tighten gains. The envelope is a running float sum, kept step for step so it lands where
    // it always has; the sum runs unclamped, since min (1, x + step) summed step by step equals
    // min (1, the unclamped sum) for a step of 0 or more, which keeps the clamp off the chain.
    if (voice.tightenActive)
        voice.tightenEnvelope = juce::jmin (1.0f, runTightenEnvelope (tightenGain.data(), rendered, voice.tightenEnvelope,
                                                                      voice.tightenStep));

    const int lane = voice.lane;
    output.active[(size_t) lane] = true;
    output.extent[(size_t) lane] = juce::jmax (output.extent[(size_t) lane], blockOffset + rendered);
    laneWritten[(size_t) lane] = juce::jmax (laneWritten[(size_t) lane], blockOffset + rendered);

    auto* left = laneBuffers.getWritePointer (lane * 2) + blockOffset;
    auto* right = laneBuffers.getWritePointer (lane * 2 + 1) + blockOffset;
    const float gainScale = voice.velocityGain * settings.laneCalibrationGain[(size_t) lane];
    const float* tighten = voice.tightenActive ? tightenGain.data() : nullptr;
    const float* fades = hasEnvelope ? envelope.data() : nullptr;

    if (laneState.volumeRamp.ramping || laneState.panRamp.ramping)
    {
        for (int i = 0; i < rendered; ++i)
        {
            const int index = blockOffset + i;
            const float p = juce::jlimit (-1.0f, 1.0f, laneState.panRamp.at (index, inverseLength) + voice.spread);
            const float g = laneState.volumeRamp.at (index, inverseLength) * gainScale;
            const float gl = p > 0.0f ? g * (1.0f - p) : g;
            const float gr = p < 0.0f ? g * (1.0f + p) : g;
            const float t = tighten != nullptr ? tighten[i] : 1.0f;
            const float e = fades != nullptr ? fades[i] : 1.0f;
            left[i] += e * (scratchLeft[(size_t) i] * t) * gl;
            right[i] += e * (scratchRight[(size_t) i] * t) * gr;
        }
    }
    else
    {
        const float p = juce::jlimit (-1.0f, 1.0f, laneState.panRamp.end + voice.spread);
        const float g = laneState.volumeRamp.end * gainScale;
        const float gl = p > 0.0f ? g * (1.0f - p) : g;
        const float gr = p < 0.0f ? g * (1.0f + p) : g;
        mixIntoLane (left, right, scratchLeft.data(), scratchRight.data(), tighten, fades, gl, gr, rendered);
    }

    // A chunk that has not arrived cuts this block short; the voice still moves on over the rest.
    const int elapsed = missingChunk ? count : rendered;

    if (missingChunk)
        skipSilently (voice, count - rendered, resampled ? rate : 1.0);

    advanceOverBlock (voice, choke, elapsed);
}

void VoicePool::advanceOverBlock (DrumVoice& voice, const ChokeSpan& choke, int elapsed) noexcept
{
    if (voice.fadeInActive)
    {
        voice.fadeInRemaining -= elapsed;
        voice.fadeInActive = voice.fadeInRemaining > 0;
    }

    const bool chokeEnded = voice.choking && ! choke.advance (voice, elapsed);

    if (chokeEnded || (std::int64_t) voice.position >= voice.sample.numFrames)
        voice.reset();
}

VoicePool::ChokeSpan VoicePool::ChokeSpan::of (const DrumVoice& voice, int blockOffset) noexcept
{
    ChokeSpan span;

    if (! voice.choking)
        return span;

    span.start = juce::jmax (0, voice.chokeDelay - blockOffset);
    span.end = span.start + voice.chokeRemaining;

    if (voice.shortenAt >= 0)
    {
        span.shortenStart = juce::jmax (0, voice.shortenAt - blockOffset);
        span.end = juce::jmin (span.end, span.shortenStart + voice.shortenLength);
    }

    return span;
}

void VoicePool::ChokeSpan::applyTo (const DrumVoice& voice, float* gains, int count, VoicePool& pool) const noexcept
{
    // Untouched before the fade starts; the running fade up to a shorter one; the shorter one on.
    const int shortenFrom = shortenStart >= 0 ? juce::jmin (shortenStart, count) : count;
    const int from = juce::jmin (start, shortenFrom);

    pool.multiplyFadeOut (gains + from, shortenFrom - from, voice.chokeRemaining - (from - start), voice.chokeLength);

    if (shortenFrom < count)
        pool.multiplyFadeOut (gains + shortenFrom, count - shortenFrom, voice.shortenLength - (shortenFrom - shortenStart),
                              voice.shortenLength);
}

bool VoicePool::ChokeSpan::advance (DrumVoice& voice, int elapsed) const noexcept
{
    if (shortenStart >= 0 && elapsed > shortenStart)
    {
        voice.chokeLength = voice.shortenLength;
        voice.chokeRemaining = voice.shortenLength - (elapsed - shortenStart);
    }
    else
    {
        voice.chokeRemaining -= juce::jmax (0, elapsed - start);
    }

    voice.chokeDelay = 0;
    voice.shortenAt = -1;
    voice.shortenLength = 0;
    return voice.chokeRemaining > 0;
}

void VoicePool::skipSilently (DrumVoice& voice, int numSamples, double rate) noexcept
{
    if (numSamples <= 0)
        return;

    voice.position += (double) numSamples * rate;

    // As rendering would have moved it: with a step of 0 or more, the clamped sum is the unclamped
    // one clamped once.
    if (voice.tightenActive && voice.tightenEnvelope < 1.0f)
    {
        if (voice.tightenStep >= 0.0f)
            voice.tightenEnvelope = juce::jmin (1.0f, runTightenEnvelope (nullptr, numSamples, voice.tightenEnvelope,
                                                                          voice.tightenStep));
        else
            for (int i = 0; i < numSamples && voice.tightenEnvelope < 1.0f; ++i)
                voice.tightenEnvelope = juce::jmin (1.0f, voice.tightenEnvelope + voice.tightenStep);
    }
}

int VoicePool::readVoice (DrumVoice& voice, StreamingManager::ChunkPtr& chunk, int n, double rate, int blockOffset,
                          const LaneState& laneState, float inverseLength, bool offline, bool& missingChunk) noexcept
{
    auto& sound = *voice.sample.sound;
    const auto numFrames = voice.sample.numFrames;

    const BlockRamp* ramps[3] = { &laneState.punchRamp, &laneState.gritRamp, &laneState.bloomRamp };
    bool pairUsed[3];
    bool weightsRamp = false;
    float weights[3];

    for (int p = 0; p < 3; ++p)
    {
        weights[p] = ramps[p]->end;
        weightsRamp = weightsRamp || ramps[p]->ramping;
        pairUsed[p] = ramps[p]->ramping ? (ramps[p]->start > 0.0f || ramps[p]->end > 0.0f) : weights[p] > 0.0f;
    }

    auto weightAt = [&] (int p, int index) noexcept {
        return juce::jmax (0.0f, ramps[p]->at (index, inverseLength));
    };

    if (std::abs (rate - 1.0) <= 0.001)
    {
        // Whole frames, one chunk segment at a time.
        auto frame = (std::int64_t) voice.position;
        int rendered = 0;

        while (rendered < n)
        {
            if (! holdChunkFor (chunk, sound, frame, numFrames, offline, missingChunk))
                break;

            const int segment = (int) juce::jmin ((std::int64_t) (n - rendered), chunk->endFrame - frame);
            const int offset = (int) (frame - chunk->startFrame);
            auto* outLeft = scratchLeft.data() + rendered;
            auto* outRight = scratchRight.data() + rendered;

            const float* srcLeft[3];
            const float* srcRight[3];
            float usedWeights[3];
            const BlockRamp* usedRamps[3];
            int numUsed = 0;

            for (int p = 0; p < 3; ++p)
            {
                if (! pairUsed[p])
                    continue;

                srcLeft[numUsed] = chunk->buffer.getReadPointer (p * 2, offset);
                srcRight[numUsed] = chunk->buffer.getReadPointer (p * 2 + 1, offset);
                usedWeights[numUsed] = weights[p];
                usedRamps[numUsed] = ramps[p];
                ++numUsed;
            }

            if (! weightsRamp)
            {
                mixPairs (outLeft, outRight, srcLeft, srcRight, usedWeights, numUsed, segment);
            }
            else
            {
                for (int i = 0; i < segment; ++i)
                {
                    float l = 0.0f, r = 0.0f;

                    for (int u = 0; u < numUsed; ++u)
                    {
                        const float w = juce::jmax (0.0f, usedRamps[u]->at (blockOffset + rendered + i, inverseLength));
                        l += w * srcLeft[u][i];
                        r += w * srcRight[u][i];
                    }

                    outLeft[i] = l;
                    outRight[i] = r;
                }
            }

            rendered += segment;
            frame += segment;
        }

        voice.position += (double) rendered;

        if (rendered == n)
            prefetchAhead (chunk, frame, juce::jmin (n, 128), pairUsed);

        return rendered;
    }

    // Resampled: linear interpolation between a frame and the next, which may sit in the next chunk.
    StreamingManager::ChunkPtr nextChunk;
    const float* cur[NUM_MIC_CHANNELS] {};
    const float* nxt[NUM_MIC_CHANNELS] {};
    std::int64_t curStart = 0, nxtStart = 0;
    const StreamingManager::SampleChunk* curSource = nullptr;
    const StreamingManager::SampleChunk* nxtSource = nullptr;

    auto pointTo = [] (const StreamingManager::ChunkPtr& c, const float** channels, std::int64_t& start) {
        for (int ch = 0; ch < NUM_MIC_CHANNELS; ++ch)
            channels[ch] = c->buffer.getReadPointer (ch);
        start = c->startFrame;
    };

    // One output sample from frame a of `first` and frame b of `second`.
    auto interpolate = [&] (const float* const* first, const float* const* second, size_t a, size_t b, float fraction,
                            int index) noexcept {
        float sumLeft = 0.0f, sumRight = 0.0f;

        for (int p = 0; p < 3; ++p)
        {
            if (! pairUsed[p])
                continue;

            const float w = weightsRamp ? weightAt (p, blockOffset + index) : weights[p];
            const float l0 = first[p * 2][a], l1 = second[p * 2][b];
            const float r0 = first[p * 2 + 1][a], r1 = second[p * 2 + 1][b];
            sumLeft += w * (l0 + (l1 - l0) * fraction);
            sumRight += w * (r0 + (r1 - r0) * fraction);
        }

        scratchLeft[(size_t) index] = sumLeft;
        scratchRight[(size_t) index] = sumRight;
    };

    int rendered = 0;

    while (rendered < n)
    {
        const auto frame = (std::int64_t) voice.position;

        if (frame + 1 >= numFrames)
            break;

        if (! holdChunkFor (chunk, sound, frame, numFrames, offline, missingChunk))
            break;

        if (curSource != chunk.get())
        {
            pointTo (chunk, cur, curStart);
            curSource = chunk.get();
        }

        if (holds (chunk, frame + 1))
        {
            // Both frames in this chunk: run on without looking chunks up, up to the frame whose
            // successor lies past the chunk or the sample.
            const auto limit = juce::jmin (chunk->endFrame, numFrames) - 1;

            for (auto f = frame; f < limit && rendered < n; f = (std::int64_t) voice.position)
            {
                const auto a = (size_t) (f - curStart);
                interpolate (cur, cur, a, a + 1, (float) (voice.position - (double) f), rendered);
                voice.position += rate;
                ++rendered;
            }

            continue;
        }

        // The next frame opens the next chunk.
        if (! holdChunkFor (nextChunk, sound, frame + 1, numFrames, offline, missingChunk))
            break;

        if (nxtSource != nextChunk.get())
        {
            pointTo (nextChunk, nxt, nxtStart);
            nxtSource = nextChunk.get();
        }

        interpolate (cur, nxt, (size_t) (frame - curStart), (size_t) (frame + 1 - nxtStart),
                     (float) (voice.position - (double) frame), rendered);
        voice.position += rate;
        ++rendered;
    }

    if (rendered == n)
        prefetchAhead (chunk, (std::int64_t) voice.position, (int) juce::jmin (128.0, (double) n * rate + 2.0), pairUsed);

    return rendered;
}
