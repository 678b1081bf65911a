#include "engine/LaneChain.h"

#include "dsp/CpuFeatures.h"
#include "dsp/DoublePair.h"
#include "dsp/MacroMappings.h"

#include <algorithm>
#include <cmath>

//==============================================================================
double LaneChain::bandFrequency (float knob) noexcept
{
    static constexpr double freqLogRange = 9.965784284662087; // log2 1000
    const auto v = std::isfinite (knob) ? juce::jlimit (0.0, 1.0, (double) knob) : 0.5;
    return 20.0 * std::exp2 (v * freqLogRange);
}

float LaneChain::bandGainFactor (float knob) noexcept
{
    const auto v = std::isfinite (knob) ? juce::jlimit (-1.0, 1.0, (double) knob) : 0.0;
    return (float) (std::pow (10.0, 12.0 * v * 0.05) - 1.0);
}

void LaneChain::prepare (double sampleRate, int rampLengthSamples, const TransientShaper::Limits& limits) noexcept
{
    for (auto& f : filters)
        f.prepare (sampleRate);

    shaper.prepare (sampleRate, limits);

    // Flat until the lane plays; the first blocks of output ramp to the knobs.
    for (auto& gain : eqGains)
    {
        gain.reset (juce::jmax (0, rampLengthSamples));
        gain.setCurrentAndTargetValue (0.0f);
    }
}

void LaneChain::release() noexcept
{
    for (auto& f : filters)
        f.clear();

    shaper.release();
}

void LaneChain::setEqGains (float lowKnob, float midKnob, float highKnob) noexcept
{
    const float knobs[numBands] = { lowKnob, midKnob, highKnob };

    for (int b = 0; b < numBands; ++b)
    {
        // The power is worked out again only when the knob moved.
        auto& cached = eqKnobCache[(size_t) b];

        if (! (cached.valid && cached.knob == knobs[b]))
            cached = { knobs[b], bandGainFactor (knobs[b]), true };

        if (! approximatelyEqual (cached.factor, eqGains[(size_t) b].getTargetValue()))
            eqGains[(size_t) b].setTargetValue (cached.factor);
    }
}

bool LaneChain::process (float* left, float* right, int numSamples, const Settings& settings, bool inputSilent) noexcept
{
    if (numSamples <= 0)
        return false;

    const auto eqWrote = processEq (left, right, numSamples, settings, inputSilent);
    return processShaper (left, right, numSamples, settings, inputSilent, eqWrote);
}

bool LaneChain::processShaper (float* left, float* right, int numSamples, const Settings& settings, bool inputSilent,
                               bool eqWrote) noexcept
{
    if (settings.shaperBypass)
    {
        shaper.clearHits();
        return eqWrote;
    }

    // The EQ may have rung on into the silent input, so the shaper can only count on silence if not.
    return shaper.process (left, right, numSamples, settings.attack, settings.sustain, settings.staticEnvelope,
                           inputSilent && ! eqWrote)
           || eqWrote;
}

void LaneChain::processShapers (const EqJob* jobs, int numJobs, int numSamples, bool* wrote) noexcept
{
    TransientShaper::Job shaperJobs[16];
    int indices[16];

    for (int first = 0; first < numJobs; first += 16)
    {
        const int count = std::min (16, numJobs - first);
        int shaped = 0;

        for (int j = first; j < first + count; ++j)
        {
            const auto& job = jobs[j];
            wrote[j] = job.wrote;

            if (job.settings->shaperBypass)
            {
                job.chain->shaper.clearHits();
                continue;
            }

            // The EQ may have rung on into the silent input, so the shaper can only count on silence if not.
            indices[shaped] = j;
            shaperJobs[shaped++] = { &job.chain->shaper, job.left, job.right, job.settings->attack,
                                     job.settings->sustain, &job.settings->staticEnvelope,
                                     job.inputSilent && ! job.wrote, false };
        }

        TransientShaper::processLanes (shaperJobs, shaped, numSamples);

        for (int s = 0; s < shaped; ++s)
            wrote[indices[s]] = shaperJobs[s].processed || jobs[indices[s]].wrote;
    }
}

bool LaneChain::filtersSilent() const noexcept
{
    return std::all_of (filters.begin(), filters.end(), [] (const BellFilter& f) { return f.isSilent(); });
}

void LaneChain::advanceEqGains (int numSamples) noexcept
{
    // Sample by sample: SmoothedValue::skip adds step x n at once, which rounds differently from n
    // single steps and would make the ramp depend on the block size.
    for (auto& gain : eqGains)
        for (int i = 0; i < numSamples && gain.isSmoothing(); ++i)
            gain.getNextValue();
}

//==============================================================================
#if ZORV_DOUBLE_PAIR_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    #define ZORV_LANE_EQ_AVX 1
    #include <immintrin.h>
    #define ZORV_AVX_INLINE inline __attribute__ ((target ("avx"), always_inline))
#else
    #define ZORV_LANE_EQ_AVX 0
#endif

namespace
{
// Left and right of a band side by side. The state-variable step is rearranged so that the
// division by 1 + g (g + k) becomes a factor worked out once per block:
//   bp = (s1 + g (x - s2)) / (1 + g (g + k)),  s1 <- 2 bp - s1,  s2 <- s2 + 2 g bp,
// which is the same section (hp is not needed: the bell uses bp alone).
struct BandPair
{
    DoublePair g, twoG, scale, k, s1, s2;
};

using Bands = std::array<BandPair, LaneChain::numBands>;

ZORV_PAIR_INLINE DoublePair step (BandPair& band, DoublePair x, DoublePair gk) noexcept
{
    const auto bp = band.scale * (band.s1 + band.g * (x - band.s2));
    band.s1 = (bp + bp) - band.s1;
    band.s2 = band.s2 + band.twoG * bp;
    return x + gk * bp;
}

// A ringing tail that has decayed far below anything audible is let go at the first silent input
// sample, so a lane that stopped sounding goes quiet (and is skipped) within a fraction of a second
// instead of after the seconds the memories take to underflow. The rule looks only at the samples,
// so it acts at the same sample whatever the block borders.
ZORV_PAIR_INLINE void settleSilent (Bands& bands, DoublePair x) noexcept
{
    if (x.first() != 0.0 || x.second() != 0.0)
        return;

    auto largest = DoublePair (0.0);

    ZORV_PAIR_UNROLL
    for (auto& band : bands)
        largest = max (largest, max (abs (band.s1), abs (band.s2)));

    if (std::max (largest.first(), largest.second()) < BellFilter::negligibleMemory)
    {
        ZORV_PAIR_UNROLL
        for (auto& band : bands)
            band.s1 = band.s2 = DoublePair (0.0);
    }
}

bool bandsSilent (const Bands& bands) noexcept
{
    for (auto& band : bands)
        if (band.s1.first() != 0.0 || band.s1.second() != 0.0 || band.s2.first() != 0.0 || band.s2.second() != 0.0)
            return false;

    return true;
}

/** One lane's bands with steady gains, and the products G k of its three bands. */
struct SteadyLane
{
    Bands bands;
    DoublePair gk[LaneChain::numBands];
    float* left;
    float* right;
};

/** The bands of M lanes with steady gains over the same samples. Each lane's chain depends on its
    own last sample, so with two lanes one lane's arithmetic fills the other's wait. */
template <size_t M>
void runPairs (SteadyLane (&lanes)[M], int numSamples) noexcept
{
    Bands bands[M];
    DoublePair gk[M][LaneChain::numBands];

    ZORV_PAIR_UNROLL
    for (size_t m = 0; m < M; ++m)
    {
        bands[m] = lanes[m].bands;

        ZORV_PAIR_UNROLL
        for (size_t b = 0; b < LaneChain::numBands; ++b)
            gk[m][b] = lanes[m].gk[b];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        DoublePair x[M];

        ZORV_PAIR_UNROLL
        for (size_t m = 0; m < M; ++m)
        {
            x[m] = DoublePair ((double) lanes[m].left[i], (double) lanes[m].right[i]);
            settleSilent (bands[m], x[m]);
        }

        ZORV_PAIR_UNROLL
        for (size_t b = 0; b < LaneChain::numBands; ++b)
        {
            ZORV_PAIR_UNROLL
            for (size_t m = 0; m < M; ++m)
                x[m] = step (bands[m][b], x[m], gk[m][b]);
        }

        ZORV_PAIR_UNROLL
        for (size_t m = 0; m < M; ++m)
        {
            lanes[m].left[i] = (float) x[m].first();
            lanes[m].right[i] = (float) x[m].second();
        }
    }

    ZORV_PAIR_UNROLL
    for (size_t m = 0; m < M; ++m)
        lanes[m].bands = bands[m];
}

#if ZORV_LANE_EQ_AVX
/** Two lanes' left and right in one AVX register: the same operations in the same order as the
    pairs (and no fused multiply-add), so the same bits. */
struct QuadBand
{
    __m256d g, twoG, scale, s1, s2;
};

using QuadBands = std::array<QuadBand, LaneChain::numBands>;

ZORV_AVX_INLINE __m256d join (DoublePair a, DoublePair b) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (a.v), b.v, 1);
}

ZORV_AVX_INLINE DoublePair half (__m256d x, bool upper) noexcept
{
    return DoublePair (upper ? _mm256_extractf128_pd (x, 1) : _mm256_castpd256_pd128 (x));
}

ZORV_AVX_INLINE __m256d stepQuad (QuadBand& band, __m256d x, __m256d gk) noexcept
{
    const auto bp = _mm256_mul_pd (band.scale, _mm256_add_pd (band.s1, _mm256_mul_pd (band.g, _mm256_sub_pd (x, band.s2))));
    band.s1 = _mm256_sub_pd (_mm256_add_pd (bp, bp), band.s1);
    band.s2 = _mm256_add_pd (band.s2, _mm256_mul_pd (band.twoG, bp));
    return _mm256_add_pd (x, _mm256_mul_pd (gk, bp));
}

/** settleSilent for one lane of a quad: the lower or the upper half. */
ZORV_AVX_INLINE void settleSilentHalf (QuadBands& quad, __m256d x, bool upper) noexcept
{
    Bands bands;

    ZORV_PAIR_UNROLL
    for (size_t b = 0; b < LaneChain::numBands; ++b)
    {
        bands[b].s1 = half (quad[b].s1, upper);
        bands[b].s2 = half (quad[b].s2, upper);
    }

    settleSilent (bands, half (x, upper));

    ZORV_PAIR_UNROLL
    for (size_t b = 0; b < LaneChain::numBands; ++b)
    {
        quad[b].s1 = upper ? join (half (quad[b].s1, false), bands[b].s1) : join (bands[b].s1, half (quad[b].s1, true));
        quad[b].s2 = upper ? join (half (quad[b].s2, false), bands[b].s2) : join (bands[b].s2, half (quad[b].s2, true));
    }
}

/** settleSilent for both lanes of a quad; only looks further when a lane's input is zero. */
ZORV_AVX_INLINE void settleSilentQuad (QuadBands& quad, __m256d x) noexcept
{
    const auto zero = _mm256_movemask_pd (_mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_EQ_OQ));

    if ((zero & 3) == 3)
        settleSilentHalf (quad, x, false);

    if ((zero & 12) == 12)
        settleSilentHalf (quad, x, true);
}

/** Band b's field of the four filters of two lanes: left and right of a, then of c. */
ZORV_AVX_INLINE __m256d quadOf (const LaneChain& a, const LaneChain& c, size_t b, double BellFilter::*field) noexcept
{
    return _mm256_setr_pd (a.filters[2 * b].*field, a.filters[2 * b + 1].*field, c.filters[2 * b].*field,
                           c.filters[2 * b + 1].*field);
}

/** Band b's field of a lane's two filters. */
ZORV_AVX_INLINE DoublePair pairOf (const LaneChain& a, size_t b, double BellFilter::*field) noexcept
{
    return { a.filters[2 * b].*field, a.filters[2 * b + 1].*field };
}

/** Q quads (two lanes each) and P pairs of lanes with steady gains in one pass, read from and
    written back to the lanes' filters (whose scales are up to date). */
template <size_t Q, size_t P>
__attribute__ ((target ("avx"))) void runQuads (LaneChain::EqJob* const* jobs, int numSamples) noexcept
{
    QuadBands quads[Q > 0 ? Q : 1];
    __m256d quadGk[Q > 0 ? Q : 1][LaneChain::numBands];
    Bands pairs[P > 0 ? P : 1];
    DoublePair pairGk[P > 0 ? P : 1][LaneChain::numBands];
    float* lefts[2 * Q + P];
    float* rights[2 * Q + P];

    for (size_t j = 0; j < 2 * Q + P; ++j)
    {
        lefts[j] = jobs[j]->left;
        rights[j] = jobs[j]->right;
    }

    ZORV_PAIR_UNROLL
    for (size_t q = 0; q < Q; ++q)
    {
        const auto& a = *jobs[2 * q]->chain;
        const auto& c = *jobs[2 * q + 1]->chain;

        ZORV_PAIR_UNROLL
        for (size_t b = 0; b < LaneChain::numBands; ++b)
        {
            const auto g = quadOf (a, c, b, &BellFilter::g);
            quads[q][b] = { g, _mm256_mul_pd (_mm256_set1_pd (2.0), g), quadOf (a, c, b, &BellFilter::scale),
                            quadOf (a, c, b, &BellFilter::s1), quadOf (a, c, b, &BellFilter::s2) };
            const auto gainA = (double) a.eqGains[b].getCurrentValue();
            const auto gainC = (double) c.eqGains[b].getCurrentValue();
            quadGk[q][b] = _mm256_mul_pd (_mm256_setr_pd (gainA, gainA, gainC, gainC), quadOf (a, c, b, &BellFilter::k));
        }
    }

    ZORV_PAIR_UNROLL
    for (size_t p = 0; p < P; ++p)
    {
        const auto& a = *jobs[2 * Q + p]->chain;

        ZORV_PAIR_UNROLL
        for (size_t b = 0; b < LaneChain::numBands; ++b)
        {
            const auto g = pairOf (a, b, &BellFilter::g);
            pairs[p][b] = { g, DoublePair (2.0) * g, pairOf (a, b, &BellFilter::scale), pairOf (a, b, &BellFilter::k),
                            pairOf (a, b, &BellFilter::s1), pairOf (a, b, &BellFilter::s2) };
            pairGk[p][b] = DoublePair ((double) a.eqGains[b].getCurrentValue()) * pairs[p][b].k;
        }
    }

    // The quads' samples go through a small interleaved buffer: four samples of a quad's four
    // channels are turned into four samples of the quad in registers, and back after filtering.
    constexpr int chunk = 64;
    alignas (16) float interleaved[Q > 0 ? Q : 1][4 * chunk];

    for (int from = 0; from < numSamples; from += chunk)
    {
        const int n = std::min (chunk, numSamples - from);

        ZORV_PAIR_UNROLL
        for (size_t q = 0; q < Q; ++q)
        {
            const float* channels[4] = { lefts[2 * q] + from, rights[2 * q] + from, lefts[2 * q + 1] + from,
                                         rights[2 * q + 1] + from };
            int i = 0;

            for (; i + 4 <= n; i += 4)
            {
                auto a = _mm_loadu_ps (channels[0] + i), b = _mm_loadu_ps (channels[1] + i);
                auto c = _mm_loadu_ps (channels[2] + i), d = _mm_loadu_ps (channels[3] + i);
                _MM_TRANSPOSE4_PS (a, b, c, d);
                _mm_store_ps (interleaved[q] + 4 * i, a);
                _mm_store_ps (interleaved[q] + 4 * i + 4, b);
                _mm_store_ps (interleaved[q] + 4 * i + 8, c);
                _mm_store_ps (interleaved[q] + 4 * i + 12, d);
            }

            for (; i < n; ++i)
                for (int ch = 0; ch < 4; ++ch)
                    interleaved[q][4 * i + ch] = channels[ch][i];
        }

        for (int i = 0; i < n; ++i)
        {
            __m256d x[Q > 0 ? Q : 1];
            DoublePair y[P > 0 ? P : 1];

            ZORV_PAIR_UNROLL
            for (size_t q = 0; q < Q; ++q)
            {
                x[q] = _mm256_cvtps_pd (_mm_load_ps (interleaved[q] + 4 * i));
                settleSilentQuad (quads[q], x[q]);
            }

            ZORV_PAIR_UNROLL
            for (size_t p = 0; p < P; ++p)
            {
                y[p] = DoublePair ((double) lefts[2 * Q + p][from + i], (double) rights[2 * Q + p][from + i]);
                settleSilent (pairs[p], y[p]);
            }

            ZORV_PAIR_UNROLL
            for (size_t b = 0; b < LaneChain::numBands; ++b)
            {
                ZORV_PAIR_UNROLL
                for (size_t q = 0; q < Q; ++q)
                    x[q] = stepQuad (quads[q][b], x[q], quadGk[q][b]);

                ZORV_PAIR_UNROLL
                for (size_t p = 0; p < P; ++p)
                    y[p] = step (pairs[p][b], y[p], pairGk[p][b]);
            }

            ZORV_PAIR_UNROLL
            for (size_t q = 0; q < Q; ++q)
                _mm_store_ps (interleaved[q] + 4 * i, _mm256_cvtpd_ps (x[q]));

            ZORV_PAIR_UNROLL
            for (size_t p = 0; p < P; ++p)
            {
                lefts[2 * Q + p][from + i] = (float) y[p].first();
                rights[2 * Q + p][from + i] = (float) y[p].second();
            }
        }

        ZORV_PAIR_UNROLL
        for (size_t q = 0; q < Q; ++q)
        {
            float* channels[4] = { lefts[2 * q] + from, rights[2 * q] + from, lefts[2 * q + 1] + from,
                                   rights[2 * q + 1] + from };
            int i = 0;

            for (; i + 4 <= n; i += 4)
            {
                auto a = _mm_load_ps (interleaved[q] + 4 * i), b = _mm_load_ps (interleaved[q] + 4 * i + 4);
                auto c = _mm_load_ps (interleaved[q] + 4 * i + 8), d = _mm_load_ps (interleaved[q] + 4 * i + 12);
                _MM_TRANSPOSE4_PS (a, b, c, d);
                _mm_storeu_ps (channels[0] + i, a);
                _mm_storeu_ps (channels[1] + i, b);
                _mm_storeu_ps (channels[2] + i, c);
                _mm_storeu_ps (channels[3] + i, d);
            }

            for (; i < n; ++i)
                for (int ch = 0; ch < 4; ++ch)
                    channels[ch][i] = interleaved[q][4 * i + ch];
        }
    }

    ZORV_PAIR_UNROLL
    for (size_t q = 0; q < Q; ++q)
    {
        alignas (32) double s1[LaneChain::numBands][4], s2[LaneChain::numBands][4];

        ZORV_PAIR_UNROLL
        for (size_t b = 0; b < LaneChain::numBands; ++b)
        {
            _mm256_store_pd (s1[b], quads[q][b].s1);
            _mm256_store_pd (s2[b], quads[q][b].s2);
        }

        for (size_t half = 0; half < 2; ++half)
        {
            auto& chain = *jobs[2 * q + half]->chain;

            for (size_t b = 0; b < LaneChain::numBands; ++b)
            {
                for (size_t side = 0; side < 2; ++side)
                {
                    chain.filters[2 * b + side].s1 = s1[b][2 * half + side];
                    chain.filters[2 * b + side].s2 = s2[b][2 * half + side];
                }
            }
        }
    }

    ZORV_PAIR_UNROLL
    for (size_t p = 0; p < P; ++p)
    {
        auto& chain = *jobs[2 * Q + p]->chain;

        for (size_t b = 0; b < LaneChain::numBands; ++b)
        {
            chain.filters[2 * b].s1 = pairs[p][b].s1.first();
            chain.filters[2 * b + 1].s1 = pairs[p][b].s1.second();
            chain.filters[2 * b].s2 = pairs[p][b].s2.first();
            chain.filters[2 * b + 1].s2 = pairs[p][b].s2.second();
        }
    }
}

#endif

// Decided once at start-up, before any audio runs.
const bool useAvx = ZORV_LANE_EQ_AVX && CpuFeatures::avx;
} // namespace

struct LaneChain::EqRun
{
    Bands bands;
    DoublePair gk[numBands]; // G k of each band at the gains' current values
};

bool LaneChain::beginEq (int numSamples, const Settings& settings, bool inputSilent, bool& ramping) noexcept
{
    bool flat = true;

    for (auto& gain : eqGains)
        flat = flat && ! gain.isSmoothing() && std::abs (gain.getTargetValue()) <= 0.001f;

    if (settings.eqBypass || flat)
    {
        advanceEqGains (numSamples);
        return false;
    }

    // Zero memories fed zeros stay zero and put out zeros, so such a sample is skipped exactly.
    // The band gains hold still over it too: they rise from flat over the lane's first sounding
    // samples, and a rule kept per sample gives the same ramp whatever the block borders.
    if (inputSilent && filtersSilent())
        return false;

    ramping = false;

    for (auto& gain : eqGains)
        ramping = ramping || gain.isSmoothing();

    const float freqKnobs[numBands] = { settings.eqLowFreq, settings.eqMidFreq, settings.eqHiFreq };

    for (size_t b = 0; b < numBands; ++b)
    {
        // The power of two is worked out again only when the knob moved.
        auto& cached = freqKnobCache[b];

        if (! (cached.valid && cached.knob == freqKnobs[b]))
            cached = { freqKnobs[b], bandFrequency (freqKnobs[b]), true };

        filters[2 * b].setFrequency (cached.frequency);
        filters[2 * b + 1].setFrequency (cached.frequency);
    }

    return true;
}

void LaneChain::loadEq (EqRun& run) const noexcept
{
    for (size_t b = 0; b < numBands; ++b)
    {
        auto& l = filters[2 * b];
        auto& r = filters[2 * b + 1];
        auto& band = run.bands[b];
        band.g = { l.g, r.g };
        band.twoG = { 2.0 * l.g, 2.0 * r.g };
        band.scale = { l.scale, r.scale };
        band.k = { l.k, r.k };
        band.s1 = { l.s1, r.s1 };
        band.s2 = { l.s2, r.s2 };
        run.gk[b] = DoublePair ((double) eqGains[b].getCurrentValue()) * band.k;
    }
}

void LaneChain::storeEq (const EqRun& run) noexcept
{
    for (size_t b = 0; b < numBands; ++b)
    {
        auto& l = filters[2 * b];
        auto& r = filters[2 * b + 1];
        l.s1 = run.bands[b].s1.first();
        r.s1 = run.bands[b].s1.second();
        l.s2 = run.bands[b].s2.first();
        r.s2 = run.bands[b].s2.second();
    }
}

void LaneChain::runRamping (float* left, float* right, int numSamples) noexcept
{
    EqRun run;
    loadEq (run);
    auto& bands = run.bands;

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = DoublePair ((double) left[i], (double) right[i]);
        settleSilent (bands, x);

        if (left[i] == 0.0f && right[i] == 0.0f && bandsSilent (bands))
            continue;

        const auto gLow = (double) eqGains[low].getNextValue();
        const auto gMid = (double) eqGains[mid].getNextValue();
        const auto gHigh = (double) eqGains[high].getNextValue();

        x = step (bands[low], x, DoublePair (gLow) * bands[low].k);
        x = step (bands[mid], x, DoublePair (gMid) * bands[mid].k);
        x = step (bands[high], x, DoublePair (gHigh) * bands[high].k);
        left[i] = (float) x.first();
        right[i] = (float) x.second();
    }

    storeEq (run);
}

void LaneChain::endEq() noexcept
{
    // A non-finite sample must not lock the lane up: drop the memories and start clean.
    for (auto& f : filters)
        if (! f.isStateFinite())
            f.clear();
}

void LaneChain::runSteady (EqKernel kernel, EqJob* const* jobs, int count, int numSamples) noexcept
{
#if ZORV_LANE_EQ_AVX
    if (kernel == EqKernel::avx)
    {
        jassert (hasEqKernel (EqKernel::avx));

        switch (count)
        {
            case 6:
                runQuads<3, 0> (jobs, numSamples);
                break;
            case 5:
                runQuads<2, 1> (jobs, numSamples);
                break;
            case 4:
                runQuads<2, 0> (jobs, numSamples);
                break;
            case 3:
                runQuads<1, 1> (jobs, numSamples);
                break;
            case 2:
                runQuads<1, 0> (jobs, numSamples);
                break;
            default:
                runQuads<0, 1> (jobs, numSamples);
                break;
        }
    }
    else
#endif
    {
        juce::ignoreUnused (kernel);
        jassert (count <= 2);
        EqRun runs[2];

        for (int j = 0; j < count; ++j)
            jobs[j]->chain->loadEq (runs[j]);

        const auto toLane = [&] (int j) {
            SteadyLane lane;
            lane.bands = runs[j].bands;
            std::copy (std::begin (runs[j].gk), std::end (runs[j].gk), lane.gk);
            lane.left = jobs[j]->left;
            lane.right = jobs[j]->right;
            return lane;
        };

        if (count == 2)
        {
            SteadyLane two[2] = { toLane (0), toLane (1) };
            runPairs (two, numSamples);
            runs[0].bands = two[0].bands;
            runs[1].bands = two[1].bands;
        }
        else
        {
            SteadyLane one[1] = { toLane (0) };
            runPairs (one, numSamples);
            runs[0].bands = one[0].bands;
        }

        for (int j = 0; j < count; ++j)
            jobs[j]->chain->storeEq (runs[j]);
    }

    for (int j = 0; j < count; ++j)
        jobs[j]->chain->endEq();
}

bool LaneChain::hasEqKernel (EqKernel kernel) noexcept
{
    return kernel == EqKernel::portable || (kernel == EqKernel::avx && useAvx);
}

bool LaneChain::processEq (float* left, float* right, int numSamples, const Settings& settings, bool inputSilent) noexcept
{
    if (numSamples <= 0)
        return false;

    EqJob job { this, left, right, &settings, inputSilent, false };
    processEqs (&job, 1, numSamples, EqKernel::portable);
    return job.wrote;
}

void LaneChain::processEqs (EqJob* jobs, int numJobs, int numSamples) noexcept
{
    processEqs (jobs, numJobs, numSamples, useAvx ? EqKernel::avx : EqKernel::portable);
}

void LaneChain::processEqs (EqJob* jobs, int numJobs, int numSamples, EqKernel kernel) noexcept
{
    if (numSamples <= 0)
        return;

    // Lanes whose gains hold still wait until there are enough of them to go together.
    constexpr int maxGroup = 6;
    const int groupSize = kernel == EqKernel::avx ? maxGroup : 2;
    EqJob* group[maxGroup] = {};
    int grouped = 0;

    for (int j = 0; j < numJobs; ++j)
    {
        auto& job = jobs[j];
        auto& chain = *job.chain;
        bool ramping = false;
        job.wrote = chain.beginEq (numSamples, *job.settings, job.inputSilent, ramping);

        if (! job.wrote)
            continue;

        if (ramping)
        {
            chain.runRamping (job.left, job.right, numSamples);
            chain.endEq();
            continue;
        }

        group[grouped++] = &job;

        if (grouped == groupSize)
        {
            runSteady (kernel, group, grouped, numSamples);
            grouped = 0;
        }
    }

    if (grouped > 0)
        runSteady (kernel, group, grouped, numSamples);
}
