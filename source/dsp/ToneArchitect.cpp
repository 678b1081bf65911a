#include "dsp/ToneArchitect.h"

#include "dsp/CpuFeatures.h"
#include "dsp/DoublePair.h"
#include "dsp/PairPower.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
    #include <immintrin.h>
#endif

namespace
{
constexpr double pi = 3.14159265358979323846;
using TptFilters::butterworthDamping;

// Weights of the Chebyshev harmonics T1..T25 of the type-1 shaper.
constexpr double harmonicTable[25] = {
    1.0, 0.1734, 0.1902786, 0.0391854, 0.0507535, 0.02466557, 0.0140175, 0.007885, 0.007885,
    0.0035746, 0.0041152, 0.0041152, 0.0005419, 0.0026635, 0.0015205, 0.001396, 0.0019485, 0.0008086,
    0.001396, 0.000438, 0.0007338, 0.0000966, 0.0001475, 0.000438, 0.0001286
};

// The type-1 harmonic sum for silent input; the DC blocker starts here so silence stays silent.
constexpr double harmonicSumAtSilence = -0.15175;

// Type-2 equaliser.
constexpr double tapeShelf195Gain = -0.8422;
constexpr double tapeShelf26Gain = -0.9683772233983162;   // 10^(-30/20) - 1
constexpr double tapeBell40Gain = -0.3065741939834309;    // -3.18 dB
constexpr double tapeBell2203Gain = -0.3453638259327251;  // -3.68 dB
constexpr double tapeBell4400Gain = -0.20108605833259574; // -1.95 dB
constexpr double tapeFeedbackDamping = 2.6377995;
constexpr double noiseScale = 0.005623413251903491; // -45 dB

double pow10 (double x) noexcept { return std::pow (10.0, x); }

/** Rewrites sum h[n-1] T_n(t), n = 1..25, in powers of t: the Chebyshev polynomials' own
    coefficients are whole numbers, built by T(n+1) = 2 t T(n) - T(n-1) in extended precision so
    that each folded coefficient is the double nearest its exact value. */
void foldHarmonics (const std::array<double, 25>& weights, std::array<double, 26>& powers) noexcept
{
    std::array<long double, 26> previous {}, current {}, sum {};
    previous[0] = 1.0L; // T0
    current[1] = 1.0L;  // T1

    for (size_t n = 1; n <= weights.size(); ++n)
    {
        for (size_t k = 0; k <= n; ++k)
            sum[k] += (long double) weights[n - 1] * current[k];

        std::array<long double, 26> next {};

        for (size_t k = 0; k + 1 < next.size(); ++k)
            next[k + 1] = 2.0L * current[k];

        for (size_t k = 0; k < next.size(); ++k)
            next[k] -= previous[k];

        previous = current;
        current = next;
    }

    for (size_t k = 0; k < powers.size(); ++k)
        powers[k] = (double) sum[k];
}

bool sameBits (float a, float b) noexcept
{
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

bool sameBits (const ToneArchitect::Params& a, const ToneArchitect::Params& b) noexcept
{
    const auto floats = [] (const ToneArchitect::Params& p) {
        return std::array<float, 18> { p.inputGain, p.outputGain, p.satInputGain, p.satOutputGain, p.saturation,
                                       p.low, p.mid, p.high, p.lowCrossover, p.highCrossover, p.lowPassFilter,
                                       p.highPassFilter, p.threshold, p.attack, p.release, p.compress,
                                       p.compressorRatio, p.mix };
    };
    const auto fa = floats (a), fb = floats (b);

    for (size_t i = 0; i < fa.size(); ++i)
        if (! sameBits (fa[i], fb[i]))
            return false;

    return a.saturationType == b.saturationType && a.gainMatch == b.gainMatch && a.enableSaturation == b.enableSaturation
           && a.enableToneShaper == b.enableToneShaper && a.enableCompressor == b.enableCompressor;
}

//==============================================================================
/** The type-1 shaper's state, as the kernels below see it. */
struct HarmonicStage
{
    ToneArchitect::SmoothedValue &drive, &postGainA, &postGainB;
    ToneArchitect::OnePole &dcBlock, &presence;
    const std::array<double, 26>& powers;
};

/** True when SmoothedValue::next() would leave the value exactly as it is, as it does once the
    value has come as close to its target as the glide's rounding lets it. */
bool holdsStill (const ToneArchitect::SmoothedValue& v) noexcept
{
    auto copy = v;
    const auto next = copy.next();
    return std::memcmp (&next, &v.current, sizeof next) == 0;
}

/** Wide vectors of stereo frames: a pair holds one frame, a quad two. */
template <typename Wide>
struct Frames;

template <>
struct Frames<DoublePair>
{
    static constexpr size_t perVector = 1;
    static ZORV_PAIR_INLINE DoublePair join (const DoublePair* frames) noexcept { return frames[0]; }
    static ZORV_PAIR_INLINE void split (const DoublePair& x, DoublePair* frames) noexcept { frames[0] = x; }
};

#if ZORV_DOUBLE_QUAD && defined(__x86_64__)
    #define ZORV_TONE_HAS_AVX2_KERNEL 1

template <>
struct Frames<DoubleQuad>
{
    static constexpr size_t perVector = 2;
    static ZORV_PAIR_INLINE DoubleQuad join (const DoublePair* frames) noexcept { return { frames[0], frames[1] }; }

    static ZORV_PAIR_INLINE void split (const DoubleQuad& x, DoublePair* frames) noexcept
    {
        frames[0] = x.pair<0>();
        frames[1] = x.pair<1>();
    }
};
#else
    #define ZORV_TONE_HAS_AVX2_KERNEL 0
#endif

/** The type-1 shaper over a block, groupSize frames at a time: the tanh curves and the harmonic
    sum (the fixed polynomial folded in setupSections, one multiply and one add per power) of a
    group are worked in step, in vectors of Wide, so that their long dependency chains overlap; the
    one-pole sections run frame by frame with the arithmetic of OnePole::lowPass on the pair, with
    the next group's sum worked in between. Every
    element sees the same operations in the same order whatever Wide is, so all widths give the
    same bits. */
template <typename Wide, size_t groupSize>
ZORV_PAIR_INLINE void harmonicSeries (HarmonicStage& stage, float* left, float* right, int numSamples) noexcept
{
    constexpr auto perVector = Frames<Wide>::perVector;
    constexpr auto vectors = groupSize / perVector;
    constexpr auto group = (int) groupSize;
    constexpr auto degree = std::size (harmonicTable); // powers 0 .. degree
    static_assert (vectors * perVector == groupSize);

    const auto& powers = stage.powers;
    const auto dcG = DoublePair (stage.dcBlock.g);
    const auto dcDenominator = DoublePair (1.0 + stage.dcBlock.g);
    const auto presenceG = DoublePair (stage.presence.g);
    const auto presenceDenominator = DoublePair (1.0 + stage.presence.g);
    const auto presenceGain = DoublePair (stage.presence.gain);
    auto dcState = DoublePair (stage.dcBlock.s[0], stage.dcBlock.s[1]);
    auto presenceState = DoublePair (stage.presence.s[0], stage.presence.s[1]);
    const auto two = DoublePair (2.0);

    // A smoothed value that has arrived stays put for the whole block: its glide need not run.
    const auto driveMoves = ! holdsStill (stage.drive);
    const auto postMoves = ! (holdsStill (stage.postGainA) && holdsStill (stage.postGainB));
    const auto heldPost = stage.postGainA.current * stage.postGainB.current;

    // Outside the loop, so that they are not cleared for every group. A short last group leaves
    // values of the group before in the unused frames; they are worked but not used.
    DoublePair scaled[groupSize], frames[groupSize], y3[groupSize], curve[groupSize];
    Wide t[vectors], sum[vectors];

    // The tanh curves of the group starting at `start`, with the sum's highest power in place.
    const auto beginGroup = [&] (int start) ZORV_PAIR_INLINE_LAMBDA {
        const auto count = std::min (group, numSamples - start);

        for (int j = 0; j < group; ++j)
        {
            const auto i = start + std::min (j, count - 1); // a short last group repeats its last frame
            const auto halfDrive = 0.5 * (j < count && driveMoves ? stage.drive.next() : stage.drive.current);
            scaled[j] = DoublePair (halfDrive) * DoublePair ((double) left[i], (double) right[i]);
        }

        ZORV_PAIR_UNROLL
        for (size_t v = 0; v < vectors; ++v)
            t[v] = Frames<Wide>::join (scaled + v * perVector);

        Wide::tanh (t);

        ZORV_PAIR_UNROLL
        for (size_t v = 0; v < vectors; ++v)
            sum[v] = Wide (powers.back());
    };

    // Horner steps first .. last - 1 of the sum: the step s multiplies by t and adds power degree - s.
    const auto hornerSteps = [&] (size_t first, size_t last) ZORV_PAIR_INLINE_LAMBDA {
        ZORV_PAIR_UNROLL
        for (size_t step = first; step < last; ++step)
            ZORV_PAIR_UNROLL
        for (size_t v = 0; v < vectors; ++v)
            sum[v] = sum[v] * t[v] + Wide (powers[degree - step]);
    };

    const auto oneFrame = [&] (int j) ZORV_PAIR_INLINE_LAMBDA {
        const auto dcLow = (dcG * frames[j] + dcState) / dcDenominator;
        dcState = two * dcLow - dcState;
        const auto y1 = frames[j] - dcLow;

        const auto presenceLow = (presenceG * y1 + presenceState) / presenceDenominator;
        presenceState = two * presenceLow - presenceState;
        const auto shaped = y1 + presenceGain * (y1 - presenceLow);

        const auto post = postMoves ? stage.postGainA.next() * stage.postGainB.next() : heldPost;
        y3[j] = DoublePair (post) * shaped;
        curve[j] = DoublePair (10000.0) * y3[j];
    };

    if (numSamples > 0)
    {
        beginGroup (0);
        hornerSteps (1, degree + 1);
    }

    for (int start = 0; start < numSamples; start += group)
    {
        const auto count = std::min (group, numSamples - start);
        const auto next = start + group;

        ZORV_PAIR_UNROLL
        for (size_t v = 0; v < vectors; ++v)
            Frames<Wide>::split (sum[v], frames + v * perVector);

        // The one-pole sections go frame by frame, each waiting for the one before; the next
        // group's harmonic sum is worked in between, so that the two overlap.
        if (next < numSamples)
        {
            beginGroup (next);

            ZORV_PAIR_UNROLL
            for (int j = 0; j < group; ++j)
            {
                oneFrame (j);
                hornerSteps (1 + (size_t) j * degree / groupSize, 1 + (size_t) (j + 1) * degree / groupSize);
            }
        }
        else
        {
            for (int j = 0; j < count; ++j)
                oneFrame (j);
        }

        // From |x| = 20 on, tanh gives exactly +-1: most frames that sound at all are there.
        bool saturated = true;

        for (int j = 0; j < count; ++j)
            saturated = saturated && std::abs (curve[j].first()) >= 20.0 && std::abs (curve[j].second()) >= 20.0;

        if (saturated)
        {
            for (int j = 0; j < count; ++j)
                curve[j] = copySign (DoublePair (1.0), curve[j]);
        }
        else
        {
            Wide c[vectors];

            ZORV_PAIR_UNROLL
            for (size_t v = 0; v < vectors; ++v)
                c[v] = Frames<Wide>::join (curve + v * perVector);

            Wide::tanh (c);

            ZORV_PAIR_UNROLL
            for (size_t v = 0; v < vectors; ++v)
                Frames<Wide>::split (c[v], curve + v * perVector);
        }

        for (int j = 0; j < count; ++j)
        {
            const auto out = y3[j] + DoublePair (0.0001) * curve[j];
            left[start + j] = (float) out.first();
            right[start + j] = (float) out.second();
        }
    }

    stage.dcBlock.s = { dcState.first(), dcState.second() };
    stage.presence.s = { presenceState.first(), presenceState.second() };
}

#if ZORV_TONE_HAS_AVX2_KERNEL
/** Only called where the processor has AVX2. No FMA: the results stay those of the pairs. */
__attribute__ ((target ("avx2"))) void harmonicSeriesAvx2 (HarmonicStage& stage, float* left, float* right,
                                                           int numSamples) noexcept
{
    harmonicSeries<DoubleQuad, 8> (stage, left, right, numSamples);
}
#endif

bool processorHasAvx2() noexcept
{
    return ZORV_TONE_HAS_AVX2_KERNEL && CpuFeatures::avx2;
}
/** The soft-knee target gains of a follower, (1 + (D v)^10)^((r - 1) / 10), for N pairs of levels
    v in place, worked in step; exactly 1 where the base is 1 or the exponent 0. */
template <typename Pair, size_t N>
ZORV_PAIR_INLINE void followerTargets (const ToneArchitect::GainFollower& follower, Pair (&v)[N]) noexcept
{
    const auto exponent = (follower.ratio - 1.0) * 0.1;

    if (exponent == 0.0)
    {
        for (auto& x : v)
            x = Pair (1.0);

        return;
    }

    Pair base[N];
    auto allOne = true;

    ZORV_PAIR_UNROLL
    for (size_t j = 0; j < N; ++j)
    {
        const auto x = Pair (follower.level) * v[j];
        const auto x2 = x * x;
        const auto x4 = x2 * x2;
        base[j] = Pair (1.0) + x4 * x4 * x2;
        v[j] = base[j];
        allOne = allOne && PairPower::bothWithin (base[j], 1.0, 1.0);
    }

    // Levels well below the knee, as in quiet passages, need no power at all.
    if (allOne)
        return;

    PairPower::powerOfAtLeastOne (v, exponent);

    ZORV_PAIR_UNROLL
    for (size_t j = 0; j < N; ++j)
        v[j] = PairPower::chooseWhereEqual (base[j], Pair (1.0), Pair (1.0), abs (v[j]));
}

template <typename Pair>
ZORV_PAIR_INLINE Pair followerTargets (const ToneArchitect::GainFollower& follower, Pair v) noexcept
{
    Pair one[1] = { v };
    followerTargets (follower, one);
    return one[0];
}

/** The compressor works its gain curve for this many frames at a time. */
constexpr size_t curveGroup = 8;

/** The compressor's gain curve for a group of frames from their mean squares, in place: the
    follower's targets for their square roots. */
ZORV_PAIR_INLINE void compressorTargets (const ToneArchitect::GainFollower& follower,
                                         DoublePair (&meanSquares)[curveGroup]) noexcept
{
    ZORV_PAIR_UNROLL
    for (auto& m : meanSquares)
        m = PairPower::sqrt (m);

    followerTargets (follower, meanSquares);
}

#if ZORV_TONE_HAS_AVX2_KERNEL
/** compressorTargets in quads, two frames to a quad. Only called where the processor has AVX2.
    No FMA: the results stay those of the pairs. */
__attribute__ ((target ("avx2"))) void compressorTargetsAvx2 (const ToneArchitect::GainFollower& follower,
                                                              DoublePair (&meanSquares)[curveGroup]) noexcept
{
    DoubleQuad quads[curveGroup / 2];

    ZORV_PAIR_UNROLL
    for (size_t q = 0; q < curveGroup / 2; ++q)
    {
        const DoubleQuad squares (meanSquares[2 * q], meanSquares[2 * q + 1]);
        quads[q] = DoubleQuad ((DoubleQuad::Doubles) _mm256_sqrt_pd ((__m256d) squares.v));
    }

    followerTargets (follower, quads);

    ZORV_PAIR_UNROLL
    for (size_t q = 0; q < curveGroup / 2; ++q)
    {
        meanSquares[2 * q] = quads[q].pair<0>();
        meanSquares[2 * q + 1] = quads[q].pair<1>();
    }
}
#endif

} // namespace

//==============================================================================
double ToneArchitect::timeCoefficient (double rate, double milliseconds) noexcept
{
    return 1.0 - std::exp (-1.0 / (rate * milliseconds * 0.001));
}

double ToneArchitect::decibelsToGain (double dB) noexcept
{
    return dB > -100.0 ? pow10 (dB / 20.0) : 0.0;
}

//==============================================================================
ToneArchitect::ToneArchitect()
{
    setKernel (Kernel::quads);

    // Usable coefficients even before the first initialize.
    setupSections();
}

ToneArchitect::~ToneArchitect() = default;

void ToneArchitect::initialize (double newSampleRate, int newMaxBlockSize, bool oversampling)
{
    sampleRate = newSampleRate;
    maxBlockSize = std::max (1, newMaxBlockSize);
    useOversampling = oversampling;

    setupSections();

    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        2, oversampling ? 2 : 0, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler->initProcessing ((size_t) maxBlockSize);

    dryBuffer.resize ((size_t) maxBlockSize);

    harmonicDcBlock.s.fill (harmonicSumAtSilence);
}

void ToneArchitect::setupSections() noexcept
{
    const auto fs = sampleRate;
    const auto fsOS = sampleRate * (useOversampling ? 4.0 : 1.0);

    // Saturation stage, at the oversampled rate: the sections that depend only on the rate.
    tapeNoise600.setup (fsOS, 600.0, butterworthDamping);
    tapeShelf26.setup (fsOS, 26.56, tapeShelf26Gain);
    tapeBell40.setup (fsOS, 40.0, 1.0 / 0.5486, tapeBell40Gain);
    tapeBell2203.setup (fsOS, 2203.0, 1.0 / 0.5665, tapeBell2203Gain);
    tapeBell4400.setup (fsOS, 4400.0, 1.0 / 0.4755, tapeBell4400Gain);
    tapeLowPass15635.setup (fsOS, 15635.0, 1.0 / 0.5065);
    oscRate = fsOS;
    oscFrequency = 900.0;

    blendLowShelf8.setup (fsOS, 8.0, 0.24);
    blendHighShelf10k.setup (fsOS, 10000.0);
    harmonicDcBlock.setup (fsOS, 2.6);
    harmonicPresence.setup (fsOS, 3000.0, 0.175);

    for (size_t i = 0; i < harmonicWeights.size(); ++i)
        harmonicWeights[i] = harmonicTable[i];

    foldHarmonics (harmonicWeights, harmonicPowers);

    // The rest of the saturation stage is rate-dependent too; set it up at the new rate now and
    // again (with the same values) whenever a parameter set arrives.
    tapeHighPass5.setup (fsOS, 5.0, butterworthDamping);
    tapeFeedback1100.setup (fsOS, 1100.0, tapeFeedbackDamping);
    tapeShelf195.setup (fsOS, 195.0, tapeShelf195Gain);

    // Tone stage and compressor, at the sample rate.
    for (auto& f : bandFollowers)
    {
        f.a = timeCoefficient (fs, 1.6);
        f.b = timeCoefficient (fs, 9.0);
        f.ratio = 0.5;
    }

    rumbleHighPass.setup (fs, 20.0, butterworthDamping);
    rmsRate = fs;
    rmsCoefficient = timeCoefficient (fs, 2.0);

    for (auto& x : crossovers)
        x.setup (fs, 1000.0);

    for (auto& p : allPasses)
        p.setup (fs, 1000.0, butterworthDamping);

    toneLowPass.setup (fs, 20000.0, butterworthDamping);
    toneHighPass.setup (fs, 20.0, butterworthDamping);

    // Recompute the parameter-dependent coefficients for the new rate.
    paramsApplied = false;
    setParams (params);
}

//==============================================================================
void ToneArchitect::setParams (const Params& newParams) noexcept
{
    // The owner hands over a set in every block, mostly the one it gave last time. Everything
    // below depends only on the set and the rates, so an identical set (bit for bit: -0 and +0
    // give different time coefficients) would recompute the same values.
    if (paramsApplied && sameBits (newParams, params))
        return;

    paramsApplied = true;
    params = newParams;
    const auto& p = params;

    inputGain.target = decibelsToGain (p.inputGain);
    outputGain.target = decibelsToGain (p.outputGain);
    satInputGain.target = decibelsToGain (p.satInputGain);
    satOutputGain.target = decibelsToGain (p.satOutputGain);

    // Saturation stage.
    const auto fsOS = oscRate;
    const double m = p.saturation;
    saturationAmount.target = m;

    tapeHighPass5.setup (fsOS, 5.0, butterworthDamping);
    tapeFeedback1100.setup (fsOS, 1100.0, tapeFeedbackDamping);
    tapeShelf195.setup (fsOS, 195.0, tapeShelf195Gain);
    modDepth = 3.2e-4;
    modScale = 6.0;
    modInput = 1.0;
    feedbackAmount = 2.905;

    const auto driveBase = (100.0 + 9.0 * m) * 0.1;
    harmonicDrive.target = 0.160875 * driveBase + 0.1625;
    postGainA.target = 0.591 / std::tanh (0.4 * harmonicDrive.target);
    postGainB.target = 1.0 + 1.139 * std::exp (-driveBase / 13.0);
    tapeDrive.target = 2.567 + 0.069556 * m;
    tapeGain.target = 2.2 * (1.0 + 0.735 * (std::exp (-0.03 * m) - 1.0));

    // Tone stage.
    const double lowX = p.lowCrossover;
    const double highX = p.highCrossover;
    crossovers[0].setFrequency (lowX);
    crossovers[1].setFrequency (2.5 * lowX);
    crossovers[2].setFrequency (0.4 * highX);
    crossovers[3].setFrequency (highX);
    allPasses[0].setFrequency (2.5 * lowX);
    allPasses[1].setFrequency (0.4 * highX);
    allPasses[2].setFrequency (highX);
    allPasses[3].setFrequency (0.4 * highX);
    allPasses[4].setFrequency (highX);
    allPasses[5].setFrequency (highX);
    toneLowPass.setFrequency (p.lowPassFilter);
    toneHighPass.setFrequency (p.highPassFilter);

    bandWeights[0].target = pow10 (-0.00425 * p.low);
    bandWeights[1].target = pow10 (0.00425 * p.low);
    bandWeights[2].target = pow10 (0.00425 * p.mid);
    bandWeights[3].target = pow10 (-0.00425 * p.high);
    bandWeights[4].target = pow10 (0.00425 * p.high);

    const auto level = pow10 (0.03 * p.threshold);

    for (auto& f : bandFollowers)
        f.level = level;

    // Compressor. A ratio below 1 would expand without bound; it is treated as 1.
    const auto fs = rmsRate;
    const auto ratio = p.compressorRatio >= 1.0f ? (double) p.compressorRatio : 1.0;
    compressorFollower.a = timeCoefficient (fs, p.attack);
    compressorFollower.b = timeCoefficient (fs, 0.4 * p.release);
    compressorFollower.level = pow10 (0.021 * p.compress);
    compressorFollower.ratio = 1.0 / ratio;
    mixFactor = p.mix * 0.01;

    if (p.gainMatch)
    {
        const auto makeupDb = 0.5 * (1.0 - 1.0 / ratio) * 0.42 * p.compress;
        makeupGain.target = decibelsToGain (makeupDb);
    }
    else
    {
        makeupGain.target = 1.0;
    }
}

void ToneArchitect::snapToTargets() noexcept
{
    for (auto* v : { &inputGain, &outputGain, &satInputGain, &satOutputGain, &saturationAmount,
                     &harmonicDrive, &postGainA, &postGainB, &tapeDrive, &tapeGain, &makeupGain })
        v->snap();

    for (auto& w : bandWeights)
        w.snap();
}

void ToneArchitect::reset() noexcept
{
    for (auto* s : { &tapeHighPass5, &tapeFeedback1100, &tapeNoise600, &tapeBell40, &tapeBell2203,
                     &tapeBell4400, &tapeLowPass15635, &toneLowPass, &toneHighPass, &rumbleHighPass })
        s->clear();

    for (auto* s : { &tapeShelf195, &tapeShelf26, &blendLowShelf8, &blendHighShelf10k,
                     &harmonicDcBlock, &harmonicPresence })
        s->clear();

    for (auto& x : crossovers)
        x.clear();
    for (auto& p : allPasses)
        p.clear();
    for (auto& f : bandFollowers)
        f.clear();

    compressorFollower.clear();
    meanSquare = {};
    oscPhase = -0.5;

    // Keeps its capacity, so growing back to the prepared size does not allocate.
    dryBuffer.clear();

    if (oversampler != nullptr)
        oversampler->reset();
}

bool ToneArchitect::hasKernel (Kernel kernel) noexcept
{
    return kernel == Kernel::pairs || (kernel == Kernel::quads && processorHasAvx2());
}

void ToneArchitect::setKernel (Kernel newKernel) noexcept
{
    if (hasKernel (newKernel))
        harmonicKernel = newKernel;
}

int ToneArchitect::getOversamplerLatency() const noexcept
{
    return oversampler != nullptr ? (int) oversampler->getLatencyInSamples() : 0;
}

//==============================================================================
void ToneArchitect::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();

    if (n == 0 || buffer.getNumChannels() < 2)
        return;

    // The oversampler and the dry copy are prepared for maxBlockSize samples; longer blocks run
    // in pieces, which gives the same output since every state carries across.
    for (int start = 0; start < n; start += maxBlockSize)
        processPiece (buffer, start, std::min (maxBlockSize, n - start));
}

void ToneArchitect::processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);

    if (dryBuffer.size() < (size_t) n)
        dryBuffer.resize ((size_t) n);

    // Gains whose glide has arrived stay put for the block (see holdsStill).
    const auto inputMoves = ! (holdsStill (inputGain) && holdsStill (satInputGain));
    const auto heldInput = inputGain.current * satInputGain.current;

    for (int i = 0; i < n; ++i)
    {
        dryBuffer[(size_t) i] = { (double) left[i], (double) right[i] };
        const auto gain = inputMoves ? inputGain.next() * satInputGain.next() : heldInput;
        left[i] = (float) ((double) left[i] * gain);
        right[i] = (float) ((double) right[i] * gain);
    }

    if (params.enableSaturation && oversampler != nullptr)
    {
        float* channels[] = { left, right };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
        auto up = oversampler->processSamplesUp (block);
        saturate (up.getChannelPointer (0), up.getChannelPointer (1), (int) up.getNumSamples());
        oversampler->processSamplesDown (block);
    }

    const auto satOutputMoves = ! holdsStill (satOutputGain);
    const auto outputMoves = ! holdsStill (outputGain);
    const auto wetMoves = ! holdsStill (wetAmount);
    const auto makeupMoves = ! holdsStill (makeupGain);

    // The compressor's detector and follower states stay in registers for the block.
    auto meanSquares = DoublePair (meanSquare[0], meanSquare[1]);
    auto gains = DoublePair (compressorFollower.s[0], compressorFollower.s[1]);
    const auto attack = DoublePair (compressorFollower.a), release = DoublePair (compressorFollower.b);
    const auto keep = DoublePair (1.0 - rmsCoefficient), take = DoublePair (rmsCoefficient);
    const auto mix = DoublePair (mixFactor);

    // Left and right go side by side, each with the arithmetic of one channel alone. The
    // compressor's gain curve does not depend on its follower, so it is worked for a group of
    // frames in step (its long chain would otherwise hold up every frame); the rest runs frame by
    // frame, each smoothed value advanced once per frame in order, as before.
    constexpr auto group = (int) curveGroup;
    [[maybe_unused]] const auto inQuads = harmonicKernel == Kernel::quads;

    const auto run = [&] (auto withTone, auto withCompressor) {
        constexpr bool compress = decltype (withCompressor)::value;

        // Two sets, one for the group being finished and one for the group being prepared.
        // Outside the loop, so that they are not cleared for every group.
        DoublePair x[2][group], targets[2][group];

        // First half of a frame: saturation output gain, tone stage, RMS detector.
        const auto prepareFrame = [&] (DoublePair* xs, DoublePair* levels, int i, int j) ZORV_PAIR_INLINE_LAMBDA {
            const auto satGain = satOutputMoves ? satOutputGain.next() : satOutputGain.current;
            xs[j] = DoublePair ((double) left[i], (double) right[i]) * DoublePair (satGain);

            if constexpr (decltype (withTone)::value)
            {
                auto l = xs[j].first(), r = xs[j].second();
                toneStage (l, r);
                xs[j] = DoublePair (l, r);
            }

            if constexpr (compress)
            {
                meanSquares = keep * meanSquares + take * xs[j] * xs[j];
                levels[j] = meanSquares;
            }
        };

        // The gain curve of a group, from its mean squares. A short group repeats its last mean
        // square in the unused frames.
        const auto gainCurve = [&] (DoublePair (&levels)[group], int count) ZORV_PAIR_INLINE_LAMBDA {
            for (int j = count; j < group; ++j)
                levels[j] = levels[count - 1];

#if ZORV_TONE_HAS_AVX2_KERNEL
            if (inQuads)
            {
                compressorTargetsAvx2 (compressorFollower, levels);
                return;
            }
#endif
            compressorTargets (compressorFollower, levels);
        };

        // Second half: the compressor's follower and mix, the output gain and the dry/wet mix.
        const auto finishFrame = [&] (DoublePair* xs, const DoublePair* curve, int i, int j) ZORV_PAIR_INLINE_LAMBDA {
            if constexpr (compress)
            {
                const auto makeup = makeupMoves ? makeupGain.next() : makeupGain.current;
                gains += (curve[j] - gains) * PairPower::chooseWhereLess (gains, curve[j], attack, release);
                xs[j] = xs[j] + mix * (DoublePair (makeup) * gains * xs[j] - xs[j]);
            }

            const auto outGain = outputMoves ? outputGain.next() : outputGain.current;
            const auto wet = wetMoves ? wetAmount.next() : wetAmount.current;
            const auto& dry = dryBuffer[(size_t) i];
            const auto dryPair = DoublePair (dry.first, dry.second);
            const auto out = dryPair + (DoublePair (outGain) * xs[j] - dryPair) * DoublePair (wet);
            left[i] = (float) out.first();
            right[i] = (float) out.second();
        };

        // A group is finished while the next is prepared: the follower's chain and the
        // detector's run side by side, and the next gain curve overlaps the next finish.
        const auto firstCount = std::min (group, n);

        for (int j = 0; j < firstCount; ++j)
            prepareFrame (x[0], targets[0], j, j);

        if constexpr (compress)
            gainCurve (targets[0], firstCount);

        for (int first = 0, set = 0; first < n; first += group, set ^= 1)
        {
            const auto count = std::min (group, n - first);
            const auto next = first + group;
            const auto nextCount = next < n ? std::min (group, n - next) : 0;

            for (int j = 0; j < count; ++j)
            {
                finishFrame (x[set], targets[set], first + j, j);

                if (j < nextCount)
                    prepareFrame (x[set ^ 1], targets[set ^ 1], next + j, j);
            }

            // count is group whenever a next group exists, so every frame of it is prepared.
            if constexpr (compress)
                if (nextCount > 0)
                    gainCurve (targets[set ^ 1], nextCount);
        }
    };

    using On = std::true_type;
    using Off = std::false_type;

    if (params.enableToneShaper)
    {
        if (params.enableCompressor)
            run (On {}, On {});
        else
            run (On {}, Off {});
    }
    else
    {
        if (params.enableCompressor)
            run (Off {}, On {});
        else
            run (Off {}, Off {});
    }

    meanSquare = { meanSquares.first(), meanSquares.second() };
    compressorFollower.s = { gains.first(), gains.second() };
}

//==============================================================================
void ToneArchitect::saturate (float* left, float* right, int numSamples) noexcept
{
    const auto type = params.saturationType;

    if (type < 0 || type > 2)
        return;

    if (type == 1)
    {
        saturateType1 (left, right, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        double l = left[i], r = right[i];

        if (type == 0)
            saturateType0 (l, r);
        else
            saturateType2 (l, r);

        left[i] = (float) l;
        right[i] = (float) r;
    }
}

void ToneArchitect::saturateType0 (double& left, double& right) noexcept
{
    const auto m = saturationAmount.next();
    const auto a = 4.1e-6 * std::exp (0.115 * m);
    const auto d = 88.0 * std::exp (-0.0257 * m);
    const auto norm = 1.0 / std::tanh (d);
    blendHighShelf10k.gain = pow10 (-0.0025 * m) - 1.0;

    double* samples[] = { &left, &right };

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& x = *samples[ch];
        const auto y = (1.0 - a) * x + a * std::tanh (d * x) * norm;
        const auto y2 = y + blendLowShelf8.gain * blendLowShelf8.lowPass (ch, y);
        x = y2 + blendHighShelf10k.gain * (y2 - blendHighShelf10k.lowPass (ch, y2));
    }
}

void ToneArchitect::saturateType1 (float* left, float* right, int numSamples) noexcept
{
    HarmonicStage stage { harmonicDrive, postGainA, postGainB, harmonicDcBlock, harmonicPresence, harmonicPowers };

#if ZORV_TONE_HAS_AVX2_KERNEL
    if (harmonicKernel == Kernel::quads)
    {
        harmonicSeriesAvx2 (stage, left, right, numSamples);
        return;
    }
#endif

    harmonicSeries<DoublePair, 4> (stage, left, right, numSamples);
}

double ToneArchitect::nextNoise() noexcept
{
    // xorshift-style generator on unsigned 64-bit words: wrap-around is defined, and the
    // right shift fills with the sign bit as the generator requires.
    noiseState ^= noiseState << 32;
    auto shifted = noiseState >> 32;

    if ((noiseState & 0x8000000000000000ull) != 0)
        shifted |= 0xffffffff00000000ull;

    noiseState += shifted;
    const auto u = (double) (uint32_t) (noiseState & 0xffffffffull);
    return (u / 8589934590.0 - 0.25) * noiseScale;
}

void ToneArchitect::saturateType2 (double& left, double& right) noexcept
{
    const auto s = std::sin (2.0 * pi * oscPhase);
    oscPhase += oscFrequency / oscRate;

    if (oscPhase > 0.5)
        oscPhase -= 1.0;

    const auto ts = std::tanh (modScale * s);
    const auto w = modScale * s + ts * ts;

    const auto gain = tapeGain.next();
    const auto drive = tapeDrive.next();

    const auto q = tapeNoise600.tick (0, nextNoise()).lp;

    double* samples[] = { &left, &right };

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& x = *samples[ch];
        const auto a = 0.45 * x;
        const auto c = a + modDepth * w * (modInput * a);
        const auto d = c + tapeShelf195.gain * (c - tapeShelf195.lowPass (ch, c));
        const auto f = gain * std::tanh (drive * d);

        auto& y = tapeFeedbackValue[(size_t) ch];
        y = f - feedbackAmount * tapeFeedback1100.tick (ch, y).lp;

        const auto h = tapeHighPass5.tick (ch, y).hp;
        const auto z = h * (1.0 + q);
        auto z2 = z + tapeShelf26.gain * tapeShelf26.lowPass (ch, z);
        z2 = tapeBell40.bell (ch, z2);
        z2 = tapeBell2203.bell (ch, z2);
        z2 = tapeBell4400.bell (ch, z2);
        x = 2.5 * tapeLowPass15635.tick (ch, z2).lp;
    }
}

//==============================================================================
void ToneArchitect::toneStage (double& left, double& right) noexcept
{
    double weights[5];

    for (size_t b = 0; b < 5; ++b)
        weights[b] = bandWeights[b].next();

    double* samples[] = { &left, &right };
    double bands[2][5];

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* band = bands[ch];
        double low, high;

        crossovers[0].split (ch, *samples[ch], low, high);
        band[0] = allPasses[2].allPass (ch, allPasses[1].allPass (ch, allPasses[0].allPass (ch, low)));

        crossovers[1].split (ch, high, low, high);
        band[1] = allPasses[4].allPass (ch, allPasses[3].allPass (ch, low));

        crossovers[2].split (ch, high, low, high);
        band[2] = allPasses[5].allPass (ch, low);

        crossovers[3].split (ch, high, band[3], band[4]);
    }

    // The five followers share their level and ratio (see setupSections and setParams), so their
    // gain curves go together, left and right side by side, with the bits of GainFollower::tick.
    DoublePair targets[5];

    for (size_t b = 0; b < 5; ++b)
        targets[b] = DoublePair (bands[0][b], bands[1][b]);

    followerTargets (bandFollowers[0], targets);

    for (int ch = 0; ch < 2; ++ch)
    {
        double y = 0.0;

        for (size_t b = 0; b < 5; ++b)
        {
            auto& follower = bandFollowers[b];
            const auto target = ch == 0 ? targets[b].first() : targets[b].second();
            auto& state = follower.s[(size_t) ch];
            state += (target - state) * (state < target ? follower.a : follower.b);
            y += weights[b] * state * bands[ch][b];
        }

        if (weights[0] < 1.0)
            y = rumbleHighPass.tick (ch, y).hp;

        if (params.lowPassFilter < 20000.0f)
            y = toneLowPass.tick (ch, y).lp;

        if (params.highPassFilter > 20.01f)
            y = toneHighPass.tick (ch, y).hp;

        *samples[ch] = y;
    }
}
