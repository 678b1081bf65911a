#include "engine/TransientShaper.h"

#include "dsp/DoublePair.h"
#include "dsp/MacroMappings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

//==============================================================================
double TransientShaper::followerCoefficient (double milliseconds, double sampleRate) noexcept
{
    const auto samples = milliseconds * sampleRate * 0.001;

    // A zero or non-finite time follows the input at once rather than producing NaN.
    if (! (std::isfinite (samples) && samples > 0.0))
        return 1.0;

    return 1.0 - std::exp (-1.0 / samples);
}

bool TransientShaper::isNeutral (float attackParam, float sustainParam) noexcept
{
    const auto a = 2.0f * (attackParam - 0.5f);
    const auto s = 2.0f * (sustainParam - 0.5f);
    return ! (std::abs (a) > 0.01f) && ! (std::abs (s) > 0.01f);
}

void TransientShaper::prepare (double sampleRate, const Limits& limits) noexcept
{
    attackBoostMaxDB.store (limits.attackBoostMaxDB);
    sustainBoostMaxDB.store (limits.sustainBoostMaxDB);
    fastAttackMs.store (limits.fastAttackMs);
    fastReleaseMs.store (limits.fastReleaseMs);
    slowAttackMs.store (limits.slowAttackMs);
    slowReleaseMs.store (limits.slowReleaseMs);

    fast.sampleRate = sampleRate;
    slow.sampleRate = sampleRate;

    appliedFastAttackMs = fastAttackMs.load();
    appliedFastReleaseMs = fastReleaseMs.load();
    appliedSlowAttackMs = slowAttackMs.load();
    appliedSlowReleaseMs = slowReleaseMs.load();
    fast.attack = followerCoefficient (appliedFastAttackMs, sampleRate);
    fast.release = followerCoefficient (appliedFastReleaseMs, sampleRate);
    slow.attack = followerCoefficient (appliedSlowAttackMs, sampleRate);
    slow.release = followerCoefficient (appliedSlowReleaseMs, sampleRate);

    gainSmoothing = (float) std::exp (-1.0 / (0.002 * sampleRate));
    sustainFalling = (float) std::exp (-1.0 / (0.003 * sampleRate));
    sustainRising = (float) std::exp (-1.0 / (0.03 * sampleRate));

    staticSampleRate = sampleRate;
    appliedHoldMs = -1.0f; // the hold and decay are worked out again for the new rate
    appliedDecayMs = -1.0f;
}

void TransientShaper::release() noexcept
{
    fast.envelope = 0.0;
    slow.envelope = 0.0;
    outputGain = 1.0f;
    sustainValue = 1.0f;
    counter = counterAtRest;
    clearHits();
}

void TransientShaper::clearHits() noexcept
{
    if (triggerOffset >= 0)
        hitMarks.reset();

    triggerOffset = -1;
}

void TransientShaper::updateFollowerCoefficients() noexcept
{
    const auto update = [] (const std::atomic<float>& source, float& applied, double& coefficient, double rate) {
        const auto ms = source.load (std::memory_order_relaxed);

        if (! approximatelyEqual (ms, applied))
        {
            coefficient = followerCoefficient (ms, rate);
            applied = ms;
        }
    };

    update (fastAttackMs, appliedFastAttackMs, fast.attack, fast.sampleRate);
    update (fastReleaseMs, appliedFastReleaseMs, fast.release, fast.sampleRate);
    update (slowAttackMs, appliedSlowAttackMs, slow.attack, slow.sampleRate);
    update (slowReleaseMs, appliedSlowReleaseMs, slow.release, slow.sampleRate);
}

void TransientShaper::updateStaticEnvelope (const StaticEnvelope& settings) noexcept
{
    if (! (staticSampleRate > 0.0))
        return;

    if (! approximatelyEqual (settings.holdMs, appliedHoldMs) && std::isfinite (settings.holdMs))
    {
        const auto samples = (double) settings.holdMs * staticSampleRate * 0.001;
        holdSamples = (int) juce::jlimit (0.0, (double) INT_MAX / 2, samples);
        appliedHoldMs = settings.holdMs;
    }

    if (! approximatelyEqual (settings.decayMs, appliedDecayMs) && std::isfinite (settings.decayMs))
    {
        const auto samples = staticSampleRate * (double) settings.decayMs * 0.001;
        decayRate = samples > 0.0 ? (float) (-1.0 / samples) : -1.0f;
        appliedDecayMs = settings.decayMs;
    }
}

double TransientShaper::staticTransient() const noexcept
{
    if (counter < holdSamples)
        return 1.0;

    const auto exponent = (double) (counter - holdSamples) * (double) decayRate;
    return exponent < negligibleDecayExponent ? 0.0 : std::min (1.0, FastExp::exp (exponent));
}

bool TransientShaper::isSettled (bool staticMode, double attackDb, double sustainDb, double limit) const noexcept
{
    if (staticMode)
    {
        if (triggerOffset >= 0)
            return false;

        // The counter only grows in silence, so once past the hold with the decay read as 0 the
        // measure stays 0; the counter itself is advanced by the caller.
        if (counter < holdSamples || staticTransient() != 0.0)
            return false;
    }
    else
    {
        // Below 1e-10 both envelopes read as 1e-10, so t is 0; they must also have stopped moving.
        for (const auto* f : { &fast, &slow })
            if (! (f->envelope <= 1.0e-10) || f->envelope + f->release * (0.0 - f->envelope) != f->envelope)
                return false;
    }

    auto sustain = sustainValue;
    auto gain = outputGain;
    stepGain (0.0, sustain, gain, sustainFalling, sustainRising, gainSmoothing, attackDb, sustainDb, limit);
    return sustain == sustainValue && gain == outputGain;
}

bool TransientShaper::beginBlock (int numSamples, float attackParam, float sustainParam,
                                  const StaticEnvelope& staticEnvelope, bool inputSilent, BlockLevels& levels) noexcept
{
    // Hits belong to the current block: none may wait to restart the counter in a later one.
    if (numSamples <= 0 || isNeutral (attackParam, sustainParam))
    {
        clearHits();
        return false;
    }

    updateFollowerCoefficients();

    const auto attackMax = (double) attackBoostMaxDB.load (std::memory_order_relaxed);
    const auto sustainMax = (double) sustainBoostMaxDB.load (std::memory_order_relaxed);
    levels.limit = std::max (attackMax, sustainMax);
    levels.attackDb = (double) (2.0f * (attackParam - 0.5f)) * attackMax;
    levels.sustainDb = (double) (2.0f * (sustainParam - 0.5f)) * sustainMax;
    levels.staticMode = staticEnvelope.enabled;

    if (staticEnvelope.enabled)
        updateStaticEnvelope (staticEnvelope);

    // Zeros times any gain stay zeros, and the state would not move: skip, counting the samples.
    if (inputSilent && isSettled (staticEnvelope.enabled, levels.attackDb, levels.sustainDb, levels.limit))
    {
        if (staticEnvelope.enabled)
            counter = (int) std::min<int64_t> (INT_MAX, (int64_t) counter + numSamples);

        clearHits();
        return false;
    }

    return true;
}

void TransientShaper::measureStaticBySegments (int start, int n, double* measure, int stride) noexcept
{
    // Between two hits the counter just counts: a segment is the hold (t = 1), then the decay,
    // whose exponent (counter - hold) x rate only falls, so that the samples that still decay are
    // one stretch and the rest read as 0. The same values as the sample-by-sample rule, without
    // the per-sample tests; the caller makes sure the counter cannot saturate within the run.
    double exponent[runLength];
    int i = 0;

    while (i < n)
    {
        // The segment ends at the next hit after its first sample.
        int end = n;

        if (triggerOffset >= 0)
        {
            const auto isHit = [this, start] (int j) {
                const auto sample = start + j;
                return sample >= triggerOffset && sample < maxHitOffset && hitMarks.test ((size_t) sample);
            };

            if (isHit (i))
                counter = 0;

            for (int j = i + 1; j < n; ++j)
            {
                if (isHit (j))
                {
                    end = j;
                    break;
                }
            }
        }

        const auto c0 = counter;
        const int length = end - i;
        const int held = juce::jlimit (0, length, holdSamples - c0);

        for (int q = 0; q < held; ++q)
            measure[(i + q) * stride] = 1.0;

        // The decaying stretch: from the end of the hold while the exponent stays at or above the
        // negligible one.
        const int firstDecaying = i + held;
        int endDecaying = firstDecaying;

        for (; endDecaying < end; ++endDecaying)
        {
            const auto e = (double) (c0 + (endDecaying - i) - holdSamples) * (double) decayRate;

            if (! (e >= negligibleDecayExponent))
                break;

            exponent[endDecaying] = e;
        }

        if (endDecaying > firstDecaying)
        {
            FastExp::expArray (exponent + firstDecaying, exponent + firstDecaying, endDecaying - firstDecaying);

            for (int q = firstDecaying; q < endDecaying; ++q)
                measure[q * stride] = std::min (1.0, exponent[q]);
        }

        for (int q = endDecaying; q < end; ++q)
            measure[q * stride] = 0.0;

        counter = c0 + length;
        i = end;
    }
}

void TransientShaper::measureRun (bool staticMode, const float* l, const float* r, int start, int n, double* measure,
                                  int stride, bool bySegments) noexcept
{
    if (! staticMode)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = std::abs (0.5 * ((double) l[i] + (double) r[i]));
            const auto f = fast.tick (x);
            const auto s = slow.tick (x);
            const auto ratio = juce::jlimit (0.05, 20.0, std::max (f, 1.0e-10) / std::max (s, 1.0e-10));

            // log (ratio) x 0.66486 is at most 0 up to a ratio of 1 and at least 1 from 4.5005
            // on, where the limits decide without it.
            measure[i * stride] = ratio <= 1.0      ? 0.0
                                  : ratio >= 4.5005 ? 1.0
                                                    : juce::jlimit (0.0, 1.0, std::log (ratio) * 0.6648594029425111);
        }

        return;
    }

    if (bySegments && (int64_t) counter + n <= INT_MAX)
    {
        measureStaticBySegments (start, n, measure, stride);
        return;
    }

    // As staticTransient(): 1 through the hold, then e^((counter - hold) x decay rate) until that
    // reads as 0; the counter first, the exponentials after.
    double exponent[runLength];
    bool decaying[runLength];
    bool anyDecaying = false;

    for (int i = 0; i < n; ++i)
    {
        const auto sample = start + i;

        if (triggerOffset >= 0 && sample >= triggerOffset && sample < maxHitOffset && hitMarks.test ((size_t) sample))
            counter = 0;

        const auto e = counter < holdSamples ? 0.0 : (double) (counter - holdSamples) * (double) decayRate;
        decaying[i] = counter >= holdSamples && e >= negligibleDecayExponent;
        anyDecaying = anyDecaying || decaying[i];
        exponent[i] = decaying[i] ? e : 0.0; // the others' exponentials are not used
        measure[i * stride] = counter < holdSamples ? 1.0 : 0.0;

        // Saturates: hours of silence must not wrap the counter back into the hold.
        if (counter < INT_MAX)
            ++counter;
    }

    if (anyDecaying)
    {
        FastExp::expArray (exponent, exponent, n);

        for (int i = 0; i < n; ++i)
            if (decaying[i])
                measure[i * stride] = std::min (1.0, exponent[i]);
    }
}

bool TransientShaper::process (float* left, float* right, int numSamples, float attackParam,
                               float sustainParam, const StaticEnvelope& staticEnvelope, bool inputSilent) noexcept
{
    BlockLevels levels;

    if (! beginBlock (numSamples, attackParam, sustainParam, staticEnvelope, inputSilent, levels))
        return false;

    const auto attackDb = levels.attackDb, sustainDb = levels.sustainDb, limit = levels.limit;

    // The sustain and the output gain each depend on their own last sample, but the exponentials
    // between them do not: the block is taken in runs, each in passes, so that the exponentials of
    // a run do not wait on one another. The state the passes carry is kept in locals: the buffers
    // are floats as well, so the compiler could not otherwise keep it in registers across the
    // stores to them.
    double measure[runLength];
    double exponent[runLength];
    float target[runLength];

    auto sustain = sustainValue;
    auto gain = outputGain;
    const auto falling = sustainFalling, rising = sustainRising, smoothing = gainSmoothing;

    for (int start = 0; start < numSamples; start += runLength)
    {
        const int n = std::min (runLength, numSamples - start);
        auto* l = left + start;
        auto* r = right + start;

        measureRun (levels.staticMode, l, r, start, n, measure, 1, false);

        // As stepGain(): the sustain, then the level in nepers for the target gain. Both ways the
        // sustain can move are worked out and one is taken, so that the comparison is not on the
        // path from one sample's sustain to the next.
        for (int i = 0; i < n; ++i)
        {
            const auto t = measure[i];
            const auto rest = (float) (1.0 - t);
            const auto ifFalling = sustain * falling + rest * (1.0f - falling);
            const auto ifRising = sustain * rising + rest * (1.0f - rising);
            sustain = rest < sustain ? ifFalling : ifRising;

            const auto levelDb = juce::jlimit (-limit, limit, t * attackDb + (double) sustain * sustainDb);
            exponent[i] = levelDb * 0.11512925464970229;
        }

        FastExp::expArray (exponent, exponent, n);

        for (int i = 0; i < n; ++i)
            target[i] = (float) exponent[i];

        for (int i = 0; i < n; ++i)
        {
            gain = gain * smoothing + target[i] * (1.0f - smoothing);
            l[i] *= gain;
            r[i] *= gain;
        }
    }

    sustainValue = sustain;
    outputGain = gain;
    clearHits();
    return true;
}

//==============================================================================
#if ZORV_DOUBLE_PAIR_SSE2
template <int G>
void TransientShaper::shapeGroups (Job* const* lanes, const BlockLevels* levels, int count, int numSamples) noexcept
{
    // G groups of four lanes, each group's steps per sample in the operations and order of
    // process(): floats four to a register, doubles two. The groups' steps go side by side, so
    // that one group's sustain and gain fill another's wait. Lanes past count take the values of
    // the first lane; their results are not used.
    constexpr int width = 4 * G;
    constexpr auto lanesWide = (size_t) width, groups = (size_t) G;
    alignas (16) double measure[runLength * lanesWide];
    alignas (16) double exponent[runLength * lanesWide];
    alignas (16) float laneGains[lanesWide][runLength];
    alignas (16) float sustainLanes[lanesWide], gainLanes[lanesWide], falling[lanesWide], rising[lanesWide],
        smoothing[lanesWide];
    alignas (16) double attackDb[lanesWide], sustainDb[lanesWide], limit[lanesWide], negLimit[lanesWide];

    for (int k = 0; k < width; ++k)
    {
        const auto& shaper = *lanes[k < count ? k : 0]->shaper;
        const auto& level = levels[k < count ? k : 0];
        sustainLanes[k] = shaper.sustainValue;
        gainLanes[k] = shaper.outputGain;
        falling[k] = shaper.sustainFalling;
        rising[k] = shaper.sustainRising;
        smoothing[k] = shaper.gainSmoothing;
        attackDb[k] = level.attackDb;
        sustainDb[k] = level.sustainDb;
        limit[k] = level.limit;
        negLimit[k] = -level.limit;
    }

    __m128 sustain[groups], gain[groups], restFalling[groups], restRising[groups], restSmoothing[groups];

    ZORV_PAIR_UNROLL
    for (int g = 0; g < G; ++g)
    {
        sustain[g] = _mm_load_ps (sustainLanes + 4 * g);
        gain[g] = _mm_load_ps (gainLanes + 4 * g);
        restFalling[g] = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_load_ps (falling + 4 * g));
        restRising[g] = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_load_ps (rising + 4 * g));
        restSmoothing[g] = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_load_ps (smoothing + 4 * g));
    }

    const auto one = _mm_set1_pd (1.0);
    const auto toNepers = _mm_set1_pd (0.11512925464970229);

    for (int start = 0; start < numSamples; start += runLength)
    {
        const int n = std::min (runLength, numSamples - start);

        for (int k = 0; k < width; ++k)
        {
            if (k < count)
                lanes[k]->shaper->measureRun (levels[k].staticMode, lanes[k]->left + start, lanes[k]->right + start,
                                              start, n, measure + k, width, true);
            else
                for (int i = 0; i < n; ++i)
                    measure[i * width + k] = 0.0;
        }

        for (int i = 0; i < n; ++i)
        {
            ZORV_PAIR_UNROLL
            for (int g = 0; g < G; ++g)
            {
                const auto* t = measure + i * width + 4 * g;
                const __m128d measures[2] = { _mm_load_pd (t), _mm_load_pd (t + 2) };
                const auto rest = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (one, measures[0])),
                                                 _mm_cvtpd_ps (_mm_sub_pd (one, measures[1])));
                const auto ifFalling = _mm_add_ps (_mm_mul_ps (sustain[g], _mm_load_ps (falling + 4 * g)),
                                                   _mm_mul_ps (rest, restFalling[g]));
                const auto ifRising = _mm_add_ps (_mm_mul_ps (sustain[g], _mm_load_ps (rising + 4 * g)),
                                                  _mm_mul_ps (rest, restRising[g]));
                const auto isFalling = _mm_cmplt_ps (rest, sustain[g]);
                sustain[g] = _mm_or_ps (_mm_and_ps (isFalling, ifFalling), _mm_andnot_ps (isFalling, ifRising));

                const __m128d sustains[2] = { _mm_cvtps_pd (sustain[g]), _mm_cvtps_pd (_mm_movehl_ps (sustain[g], sustain[g])) };

                ZORV_PAIR_UNROLL
                for (int h = 0; h < 2; ++h)
                {
                    const int lane = 4 * g + 2 * h;
                    const auto v = _mm_add_pd (_mm_mul_pd (measures[h], _mm_load_pd (attackDb + lane)),
                                               _mm_mul_pd (sustains[h], _mm_load_pd (sustainDb + lane)));

                    // jlimit (-limit, limit, v), NaN included: min (a, b) is a < b ? a : b and
                    // max (a, b) is a > b ? a : b.
                    const auto level = _mm_max_pd (_mm_load_pd (negLimit + lane), _mm_min_pd (_mm_load_pd (limit + lane), v));
                    _mm_store_pd (exponent + i * width + lane, _mm_mul_pd (level, toNepers));
                }
            }
        }

        FastExp::expArray (exponent, exponent, n * width);

        // The gains four samples at a time, turned lane by lane into laneGains; then each lane's
        // buffers are multiplied, one lane after another, four samples to a register.
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            ZORV_PAIR_UNROLL
            for (int g = 0; g < G; ++g)
            {
                __m128 gains[4];

                ZORV_PAIR_UNROLL
                for (int j = 0; j < 4; ++j)
                {
                    const auto* e = exponent + (i + j) * width + 4 * g;
                    const auto target = _mm_movelh_ps (_mm_cvtpd_ps (_mm_load_pd (e)), _mm_cvtpd_ps (_mm_load_pd (e + 2)));
                    gain[g] = _mm_add_ps (_mm_mul_ps (gain[g], _mm_load_ps (smoothing + 4 * g)),
                                          _mm_mul_ps (target, restSmoothing[g]));
                    gains[j] = gain[g];
                }

                _MM_TRANSPOSE4_PS (gains[0], gains[1], gains[2], gains[3]);

                ZORV_PAIR_UNROLL
                for (int j = 0; j < 4; ++j)
                    _mm_store_ps (laneGains[4 * g + j] + i, gains[j]);
            }
        }

        for (int j = i; j < n; ++j)
        {
            ZORV_PAIR_UNROLL
            for (int g = 0; g < G; ++g)
            {
                const auto* e = exponent + j * width + 4 * g;
                const auto target = _mm_movelh_ps (_mm_cvtpd_ps (_mm_load_pd (e)), _mm_cvtpd_ps (_mm_load_pd (e + 2)));
                gain[g] = _mm_add_ps (_mm_mul_ps (gain[g], _mm_load_ps (smoothing + 4 * g)), _mm_mul_ps (target, restSmoothing[g]));

                alignas (16) float gains[4];
                _mm_store_ps (gains, gain[g]);

                for (int k = 0; k < 4; ++k)
                    laneGains[4 * g + k][j] = gains[k];
            }
        }

        for (int k = 0; k < count; ++k)
        {
            auto* l = lanes[k]->left + start;
            auto* r = lanes[k]->right + start;
            const auto* laneGain = laneGains[k];
            int j = 0;

            for (; j + 4 <= n; j += 4)
            {
                const auto g = _mm_load_ps (laneGain + j);
                _mm_storeu_ps (l + j, _mm_mul_ps (_mm_loadu_ps (l + j), g));
                _mm_storeu_ps (r + j, _mm_mul_ps (_mm_loadu_ps (r + j), g));
            }

            for (; j < n; ++j)
            {
                l[j] *= laneGain[j];
                r[j] *= laneGain[j];
            }
        }
    }

    ZORV_PAIR_UNROLL
    for (int g = 0; g < G; ++g)
    {
        _mm_store_ps (sustainLanes + 4 * g, sustain[g]);
        _mm_store_ps (gainLanes + 4 * g, gain[g]);
    }

    for (int k = 0; k < count; ++k)
    {
        auto& shaper = *lanes[k]->shaper;
        shaper.sustainValue = sustainLanes[k];
        shaper.outputGain = gainLanes[k];
        shaper.clearHits();
    }
}
#endif

void TransientShaper::processLanes (Job* jobs, int numJobs, int numSamples) noexcept
{
#if ZORV_DOUBLE_PAIR_SSE2
    // Up to twelve lanes at once, in as few groups of four as they fill.
    constexpr int maxLanes = 12;
    Job* lanes[maxLanes] = {};
    BlockLevels levels[maxLanes];
    int gathered = 0;

    const auto run = [&] {
        if (gathered > 8)
            shapeGroups<3> (lanes, levels, gathered, numSamples);
        else if (gathered > 4)
            shapeGroups<2> (lanes, levels, gathered, numSamples);
        else if (gathered > 0)
            shapeGroups<1> (lanes, levels, gathered, numSamples);

        gathered = 0;
    };

    for (int j = 0; j < numJobs; ++j)
    {
        auto& job = jobs[j];
        job.processed = job.shaper->beginBlock (numSamples, job.attackParam, job.sustainParam, *job.staticEnvelope,
                                                job.inputSilent, levels[gathered]);

        if (! job.processed)
            continue;

        lanes[gathered++] = &job;

        if (gathered == maxLanes)
            run();
    }

    run();
#else
    for (int j = 0; j < numJobs; ++j)
    {
        auto& job = jobs[j];
        job.processed = job.shaper->process (job.left, job.right, numSamples, job.attackParam, job.sustainParam,
                                             *job.staticEnvelope, job.inputSilent);
    }
#endif
}
