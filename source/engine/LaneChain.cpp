#include "engine/LaneChain.h"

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

/** Q quads (two lanes each) and P pairs of lanes with steady gains in one pass. */
template <size_t Q, size_t P>
__attribute__ ((target ("avx"))) void runQuads (SteadyLane* lanes, int numSamples) noexcept
{
    QuadBands quads[Q > 0 ? Q : 1];
    __m256d quadGk[Q > 0 ? Q : 1][LaneChain::numBands];
    Bands pairs[P > 0 ? P : 1];
    DoublePair pairGk[P > 0 ? P : 1][LaneChain::numBands];

    ZORV_PAIR_UNROLL
    for (size_t q = 0; q < Q; ++q)
    {
        const auto& a = lanes[2 * q];
        const auto& c = lanes[2 * q + 1];

        ZORV_PAIR_UNROLL
        for (size_t b = 0; b < LaneChain::numBands; ++b)
        {
            quads[q][b] = { join (a.bands[b].g, c.bands[b].g), join (a.bands[b].twoG, c.bands[b].twoG),
                            join (a.bands[b].scale, c.bands[b].scale), join (a.bands[b].s1, c.bands[b].s1),
                            join (a.bands[b].s2, c.bands[b].s2) };
            quadGk[q][b] = join (a.gk[b], c.gk[b]);
        }
    }

    ZORV_PAIR_UNROLL
    for (size_t p = 0; p < P; ++p)
    {
        pairs[p] = lanes[2 * Q + p].bands;

        ZORV_PAIR_UNROLL
        for (size_t b = 0; b < LaneChain::numBands; ++b)
            pairGk[p][b] = lanes[2 * Q + p].gk[b];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        __m256d x[Q > 0 ? Q : 1];
        DoublePair y[P > 0 ? P : 1];

        ZORV_PAIR_UNROLL
        for (size_t q = 0; q < Q; ++q)
        {
            const auto& a = lanes[2 * q];
            const auto& c = lanes[2 * q + 1];
            x[q] = _mm256_cvtps_pd (_mm_setr_ps (a.left[i], a.right[i], c.left[i], c.right[i]));
            settleSilentQuad (quads[q], x[q]);
        }

        ZORV_PAIR_UNROLL
        for (size_t p = 0; p < P; ++p)
        {
            const auto& lane = lanes[2 * Q + p];
            y[p] = DoublePair ((double) lane.left[i], (double) lane.right[i]);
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
        {
            alignas (16) float out[4];
            _mm_store_ps (out, _mm256_cvtpd_ps (x[q]));
            lanes[2 * q].left[i] = out[0];
            lanes[2 * q].right[i] = out[1];
            lanes[2 * q + 1].left[i] = out[2];
            lanes[2 * q + 1].right[i] = out[3];
        }

        ZORV_PAIR_UNROLL
        for (size_t p = 0; p < P; ++p)
        {
            lanes[2 * Q + p].left[i] = (float) y[p].first();
            lanes[2 * Q + p].right[i] = (float) y[p].second();
        }
    }

    ZORV_PAIR_UNROLL
    for (size_t q = 0; q < Q; ++q)
    {
        ZORV_PAIR_UNROLL
        for (size_t b = 0; b < LaneChain::numBands; ++b)
        {
            lanes[2 * q].bands[b].s1 = half (quads[q][b].s1, false);
            lanes[2 * q].bands[b].s2 = half (quads[q][b].s2, false);
            lanes[2 * q + 1].bands[b].s1 = half (quads[q][b].s1, true);
            lanes[2 * q + 1].bands[b].s2 = half (quads[q][b].s2, true);
        }
    }

    ZORV_PAIR_UNROLL
    for (size_t p = 0; p < P; ++p)
        lanes[2 * Q + p].bands = pairs[p];
}

bool processorHasAvx() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
}
#else
bool processorHasAvx() noexcept
{
    return false;
}
#endif

// Decided once at start-up, before any audio runs.
const bool useAvx = processorHasAvx();
} // namespace

struct LaneChain::EqRun
{
    Bands bands;
    DoublePair gk[numBands]; // with steady gains: G k of each band
    bool ramping = false;
};

bool LaneChain::beginEq (int numSamples, const Settings& settings, bool inputSilent, EqRun& run) noexcept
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

    run.ramping = false;

    for (auto& gain : eqGains)
        run.ramping = run.ramping || gain.isSmoothing();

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

    for (size_t b = 0; b < numBands; ++b)
    {
        auto& l = filters[2 * b];
        auto& r = filters[2 * b + 1];
        auto& band = run.bands[b];
        band.g = { l.g, r.g };
        band.twoG = { 2.0 * l.g, 2.0 * r.g };
        band.scale = { l.stepScale(), r.stepScale() };
        band.k = { l.k, r.k };
        band.s1 = { l.s1, r.s1 };
        band.s2 = { l.s2, r.s2 };
        run.gk[b] = DoublePair ((double) eqGains[b].getCurrentValue()) * band.k;
    }

    return true;
}

void LaneChain::runRamping (EqRun& run, float* left, float* right, int numSamples) noexcept
{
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
}

void LaneChain::endEq (const EqRun& run) noexcept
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

    // A non-finite sample must not lock the lane up: drop the memories and start clean.
    for (auto& f : filters)
        if (! f.isStateFinite())
            f.clear();
}

void LaneChain::runSteady (EqKernel kernel, EqRun* runs, EqJob* const* jobs, int count, int numSamples) noexcept
{
    SteadyLane lanes[4];

    for (int j = 0; j < count; ++j)
    {
        lanes[j].bands = runs[j].bands;
        std::copy (std::begin (runs[j].gk), std::end (runs[j].gk), lanes[j].gk);
        lanes[j].left = jobs[j]->left;
        lanes[j].right = jobs[j]->right;
    }

#if ZORV_LANE_EQ_AVX
    if (kernel == EqKernel::avx)
    {
        jassert (hasEqKernel (EqKernel::avx));

        switch (count)
        {
            case 4:
                runQuads<2, 0> (lanes, numSamples);
                break;
            case 3:
                runQuads<1, 1> (lanes, numSamples);
                break;
            case 2:
                runQuads<1, 0> (lanes, numSamples);
                break;
            default:
                runQuads<0, 1> (lanes, numSamples);
                break;
        }
    }
    else
#endif
    {
        juce::ignoreUnused (kernel);
        jassert (count <= 2);

        if (count == 2)
        {
            SteadyLane two[2] = { lanes[0], lanes[1] };
            runPairs (two, numSamples);
            lanes[0] = two[0];
            lanes[1] = two[1];
        }
        else
        {
            SteadyLane one[1] = { lanes[0] };
            runPairs (one, numSamples);
            lanes[0] = one[0];
        }
    }

    for (int j = 0; j < count; ++j)
        runs[j].bands = lanes[j].bands;
}

bool LaneChain::hasEqKernel (EqKernel kernel) noexcept
{
    return kernel == EqKernel::portable || (kernel == EqKernel::avx && processorHasAvx());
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
    const int groupSize = kernel == EqKernel::avx ? 4 : 2;
    EqRun runs[4];
    EqJob* group[4] = {};
    int grouped = 0;

    const auto flush = [&] {
        runSteady (kernel, runs, group, grouped, numSamples);

        for (int g = 0; g < grouped; ++g)
            group[g]->chain->endEq (runs[g]);

        grouped = 0;
    };

    for (int j = 0; j < numJobs; ++j)
    {
        auto& job = jobs[j];
        auto& chain = *job.chain;
        auto& run = runs[grouped];
        job.wrote = chain.beginEq (numSamples, *job.settings, job.inputSilent, run);

        if (! job.wrote)
            continue;

        if (run.ramping)
        {
            chain.runRamping (run, job.left, job.right, numSamples);
            chain.endEq (run);
            continue;
        }

        group[grouped++] = &job;

        if (grouped == groupSize)
            flush();
    }

    if (grouped > 0)
        flush();
}
