#include "engine/TransientShaper.h"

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

bool TransientShaper::process (float* left, float* right, int numSamples, float attackParam,
                               float sustainParam, const StaticEnvelope& staticEnvelope, bool inputSilent) noexcept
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
    const auto limit = std::max (attackMax, sustainMax);
    const auto attackDb = (double) (2.0f * (attackParam - 0.5f)) * attackMax;
    const auto sustainDb = (double) (2.0f * (sustainParam - 0.5f)) * sustainMax;

    if (staticEnvelope.enabled)
        updateStaticEnvelope (staticEnvelope);

    // Zeros times any gain stay zeros, and the state would not move: skip, counting the samples.
    if (inputSilent && isSettled (staticEnvelope.enabled, attackDb, sustainDb, limit))
    {
        if (staticEnvelope.enabled)
            counter = (int) std::min<int64_t> (INT_MAX, (int64_t) counter + numSamples);

        clearHits();
        return false;
    }

    // The sustain and the output gain each depend on their own last sample, but the exponentials
    // between them do not: the block is taken in runs, each in passes, so that the exponentials of
    // a run do not wait on one another. The state the passes carry is kept in locals: the buffers
    // are floats as well, so the compiler could not otherwise keep it in registers across the
    // stores to them.
    constexpr int runLength = 64;
    double measure[runLength];
    double exponent[runLength];
    bool decaying[runLength];
    float target[runLength];

    auto sustain = sustainValue;
    auto gain = outputGain;
    const auto falling = sustainFalling, rising = sustainRising, smoothing = gainSmoothing;

    for (int start = 0; start < numSamples; start += runLength)
    {
        const int n = std::min (runLength, numSamples - start);
        auto* l = left + start;
        auto* r = right + start;

        if (! staticEnvelope.enabled)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto x = std::abs (0.5 * ((double) l[i] + (double) r[i]));
                const auto f = fast.tick (x);
                const auto s = slow.tick (x);
                const auto ratio = juce::jlimit (0.05, 20.0, std::max (f, 1.0e-10) / std::max (s, 1.0e-10));

                // log (ratio) x 0.66486 is at most 0 up to a ratio of 1 and at least 1 from 4.5005
                // on, where the limits decide without it.
                measure[i] = ratio <= 1.0      ? 0.0
                             : ratio >= 4.5005 ? 1.0
                                               : juce::jlimit (0.0, 1.0, std::log (ratio) * 0.6648594029425111);
            }
        }
        else
        {
            // As staticTransient(): 1 through the hold, then e^((counter - hold) x decay rate)
            // until that reads as 0; the counter first, the exponentials after.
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
                measure[i] = counter < holdSamples ? 1.0 : 0.0;

                // Saturates: hours of silence must not wrap the counter back into the hold.
                if (counter < INT_MAX)
                    ++counter;
            }

            if (anyDecaying)
            {
                FastExp::expArray (exponent, exponent, n);

                for (int i = 0; i < n; ++i)
                    measure[i] = decaying[i] ? std::min (1.0, exponent[i]) : measure[i];
            }
        }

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
