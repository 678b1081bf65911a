/*
 * Runs the master bus in place: saturation, flanger, reverb return, distress, volume, pan,
 * calibration gain, limiter, then the meters. Each effect has an on/off ramp that crossfades it in
 * and out, or scales the reverb return, so that switching does not click. One scratch buffer,
 * dryBuffer, serves in turn as the dry copy of a fading stage, the reverb output and the limiter's
 * envelope, so no two of these uses may overlap. The macro mappings have to be set before prepare,
 * which reads their oversampling, and prepare has to come before process, since it sets ramp
 * lengths and decay factors.
 */
#include "engine/MasterChain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    // Selects the four-sample loops in the stereo limiter and the meters. Each is followed by a
    // scalar loop for the leftover samples, which does the whole block when this is 0.
    #define ZORV_METER_SSE2 1
    #include <emmintrin.h>
#else
    #define ZORV_METER_SSE2 0
#endif

//==============================================================================
MasterChain::MasterChain()
{
    // Allocated here at the largest size process accepts, so the audio code never has to grow it.
    dryBuffer.setSize (2, maxBlockSize);
    dryBuffer.clear();
}

float MasterChain::masterVolumeGainFor (float v) noexcept
{
    // Written as a negated comparison so that a NaN knob also gives silence.
    if (! (v > 0.0f))
        return 0.0f;

    // Square law up to the middle: 0.25 gives 0.25 and 0.5 gives exactly 1, where the upper branch
    // takes over without a jump.
    if (v <= 0.5f)
        return (2.0f * v) * (2.0f * v);

    // Linear in decibels above the middle, reaching +12 dB: 0.75 gives 10^0.3, about 2, and 1
    // gives 10^0.6, about 3.98.
    return std::pow (10.0f, (v - 0.5f) * 24.0f * 0.05f);
}

void MasterChain::panGains (float p, float& leftGain, float& rightGain) noexcept
{
    // A non-finite position counts as centre, since a NaN would otherwise spread through both
    // gains into the audio.
    p = juce::jlimit (-1.0f, 1.0f, std::isfinite (p) ? p : 0.0f);

    // sqrt 2 x the constant-power law, limited to unity: 1 and 1 at the centre, (1, 0) and (0, 1)
    // at the ends, like the plain law there.
    const auto theta = (p + 1.0f) * 0.5f * 1.5707964f;
    // The limit keeps the nearer side at unity while only the far side drops: at p = 0.5 the left
    // gain is about 0.54, and the right would be about 1.31 but is held at 1.
    leftGain = juce::jlimit (0.0f, 1.0f, 1.4142135f * std::cos (theta));
    rightGain = juce::jlimit (0.0f, 1.0f, 1.4142135f * std::sin (theta));

    // Rounding in the cosine and sine can miss 1 slightly. Exact unity makes a ramp ending at the
    // centre meet the steady path in applyGains, which skips the multiplication there.
    if (p == 0.0f)
        leftGain = rightGain = 1.0f;
}

float MasterChain::onOffTarget (bool bypassed, float macro) noexcept
{
    // A NaN macro fails the comparison and so counts as off.
    return (! bypassed && macro >= effectThreshold) ? 1.0f : 0.0f;
}

void MasterChain::setTarget (Smoothed& value, float target) noexcept
{
    // process passes the targets in on every block, so a ramp under way must go on undisturbed
    // while its target is unchanged.
    if (! approximatelyEqual (target, value.getTargetValue()))
        value.setTargetValue (target);
}

void MasterChain::setMappings (const FXMacroMapping& distress, const FXMacroMapping& saturation,
                               const FlangerMacroMapping& flangerMap)
{
    distressMapping = distress;
    saturationMapping = saturation;
    flangerMapping = flangerMap;
}

//==============================================================================
void MasterChain::prepare (double sampleRate, int samplesPerBlock, const Settings& current)
{
    // Decay per sample; updateMeters raises it to the block length. At 48 kHz it is about 0.9922.
    meterDecay = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 60.0 / sampleRate);

    // Ramp lengths in whole samples: at 48 kHz, 960 for volume and pan and 1440 for the effect
    // switches.
    const auto laneRamp = (int) std::floor (0.02 * sampleRate);
    const auto effectRamp = (int) std::floor (0.03 * sampleRate);

    masterVolumeGain.reset (laneRamp);
    // Current value and target are set together, so playback starts at the set volume instead of
    // gliding to it.
    masterVolumeGain.setCurrentAndTargetValue (masterVolumeGainFor (current.masterVolume));
    masterPanValue.reset (laneRamp);
    masterPanValue.setCurrentAndTargetValue (current.masterPan);

    const auto blockSize = juce::jmax (1, samplesPerBlock);
    // Oversampling is taken from the mapping only here, so a mapping with another factor needs a
    // new prepare.
    distressBlock.initialize (sampleRate, blockSize, distressMapping.oversampling);
    saturationBlock.initialize (sampleRate, blockSize, saturationMapping.oversampling);

    flanger.prepare (sampleRate);

    // Release with a time constant of 0.1 s: with no new peak the envelope falls to about 37% in
    // 4800 samples at 48 kHz.
    limiterRelease = (float) std::exp (-1.0 / (0.1 * sampleRate));
    limiterEnvelope = 0.0f;
    limiterBlockGain = 1.0f;

    // These must follow the same rules as the targets in process, or the first block would start a
    // fade although no setting had changed.
    const std::pair<Smoothed*, float> onOffs[] = {
        { &saturationOnOff, onOffTarget (current.bypassSaturation, current.saturation) },
        { &flangerOnOff, onOffTarget (current.bypassFlanger, current.flanger) },
        { &distressOnOff, onOffTarget (current.bypassDistress, current.distress) },
        { &reverbOnOff, current.bypassReverb ? 0.0f : 1.0f },
    };

    for (const auto& [value, target] : onOffs)
    {
        value->reset (effectRamp);
        value->setCurrentAndTargetValue (target);
    }

    if (current.saturation >= effectThreshold)
    {
        saturationBlock.setParams (interpolateMacro (saturationMapping, current.saturation));
        saturationBlock.snapToTargets();
    }

    if (current.distress >= effectThreshold)
    {
        distressBlock.setParams (interpolateMacro (distressMapping, current.distress));
        distressBlock.snapToTargets();
    }

    // Sub-blocks never exceed maxBlockSize samples, so this size serves every block.
    dryBuffer.setSize (2, juce::jmax (blockSize, maxBlockSize));
    dryBuffer.clear();
}

void MasterChain::release() noexcept
{
    // Only the three effect processors are reset; the ramps, limiter envelope, meter levels and
    // reverb silence count keep their values.
    distressBlock.reset();
    saturationBlock.reset();
    flanger.reset();
}

//==============================================================================
template <typename ProcessFn>
void MasterChain::runFadedStage (Smoothed& onOff, bool live, float* left, float* right, int numSamples,
                                 ProcessFn&& processWet) noexcept
{
    if (! (live && (onOff.isSmoothing() || onOff.getCurrentValue() > 0.0001f)))
    {
        // The ramp moves on even though nothing is rendered, so a fade takes the same time over
        // silence as over sound.
        onOff.skip (numSamples);
        return;
    }

    // Read once before the ramp advances: it may end inside this block, yet the mix below must run
    // exactly when the dry copy was made.
    const bool ramping = onOff.isSmoothing();

    if (ramping)
    {
        // The stage overwrites its input, so the dry signal has to be saved first. Without a ramp
        // the switch rests at 1 and the output is wholly wet.
        dryBuffer.copyFrom (0, 0, left, numSamples);
        dryBuffer.copyFrom (1, 0, right, numSamples);
    }

    processWet();

    if (ramping)
    {
        const auto* dryLeft = dryBuffer.getReadPointer (0);
        const auto* dryRight = dryBuffer.getReadPointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            // One weight per sample serves both channels; 0.25 mixes a quarter wet with three
            // quarters dry. If the ramp ends early, the remaining samples get its target.
            const auto w = onOff.getNextValue();
            left[i] = w * left[i] + (1.0f - w) * dryLeft[i];
            right[i] = w * right[i] + (1.0f - w) * dryRight[i];
        }
    }
}

void MasterChain::process (float* left, float* right, int numSamples, const Settings& settings,
                           ReverbSets& reverb, const float* sendLeft, const float* sendRight) noexcept
{
    // Keeps all writes within dryBuffer and turns a negative count into an empty block.
    numSamples = juce::jlimit (0, maxBlockSize, numSamples);

    // The effects need both channels; with one missing, the bus goes straight to the gains,
    // limiter and meters, and the on/off ramps stand still.
    if (left != nullptr && right != nullptr && numSamples > 0)
    {
        setTarget (saturationOnOff, onOffTarget (settings.bypassSaturation, settings.saturation));
        setTarget (flangerOnOff, onOffTarget (settings.bypassFlanger, settings.flanger));
        setTarget (distressOnOff, onOffTarget (settings.bypassDistress, settings.distress));
        setTarget (reverbOnOff, settings.bypassReverb ? 0.0f : 1.0f);

        // Once the reverb tail is over, a silent bus skips the effects altogether.
        bool live = reverbSilentSamples < liveSilenceSpan;

        // Decided once, from the incoming bus and the reverb count left by the previous block,
        // then used for both saturation and distress.
        for (int i = 0; i < numSamples && ! live; ++i)
            live = left[i] != 0.0f || right[i] != 0.0f;

        float* channels[] = { left, right };
        // Refers to the caller's channels without copying, so the processors write straight into
        // left and right.
        juce::AudioBuffer<float> bus (channels, 2, numSamples);

        runFadedStage (saturationOnOff, live, left, right, numSamples, [&] {
            // When the macro drops below the threshold, the stage still runs until its fade ends.
            // It then keeps its last parameters instead of being retuned from a value that means
            // off.
            if (settings.saturation >= effectThreshold)
            {
                saturationBlock.setParams (interpolateMacro (saturationMapping, settings.saturation));
                saturationBlock.wetAmount.setBoth (1.0);
            }
            saturationBlock.process (bus);
        });

        // The flanger runs while it is on even over silence: its LFO and glides move every
        // sample, so skipping silent blocks would make the sweep depend on the block size. On
        // silence its delay line empties (denormals are off), after which it puts out exact zeros.
        runFadedStage (flangerOnOff, true, left, right, numSamples, [&] {
            // The mapping is evaluated only when the macro has moved since its last use; a
            // fade-out below the threshold leaves both the parameters and the remembered value
            // alone.
            if (settings.flanger >= effectThreshold && ! approximatelyEqual (settings.flanger, lastFlangerMacro))
            {
                flanger.setParams (interpolateMacro (flangerMapping, settings.flanger));
                lastFlangerMacro = settings.flanger;
            }
            flanger.process (bus, 0, numSamples);
        });

        // Placed here, the reverb return passes through distress but not through saturation or the
        // flanger.
        processReverb (left, right, numSamples, settings, reverb, sendLeft, sendRight);

        runFadedStage (distressOnOff, live, left, right, numSamples, [&] {
            if (settings.distress >= effectThreshold)
            {
                distressBlock.setParams (interpolateMacro (distressMapping, settings.distress));
                distressBlock.wetAmount.setBoth (1.0);
            }
            distressBlock.process (bus);
        });
    }

    applyGains (left, right, numSamples, settings);

    // Comes after every gain, so volume and calibration cannot lift the bus past the ceiling.
    // While bypassed, the envelope and the reported gain stay as they were.
    if (! settings.bypassLimiter)
    {
        applyLimiter (left, right, numSamples);
        limiterGain = limiterBlockGain;
    }

    updateMeters (left, right, numSamples);
}

void MasterChain::processReverb (float* left, float* right, int numSamples, const Settings& settings,
                                 ReverbSets& reverb, const float* sendLeft, const float* sendRight) noexcept
{
    // Requested even while the reverb is off, so a change of type does not wait for it to be
    // switched on.
    reverb.requestImpulse (settings.reverbType);

    const bool runs = reverbOnOff.isSmoothing() || reverbOnOff.getCurrentValue() > 0.0001f;
    auto* set = runs ? reverb.beginBlock() : nullptr;

    // Every way out of this method calls endBlock, including this one, where beginBlock may not
    // have been called.
    if (set == nullptr || sendLeft == nullptr || sendRight == nullptr)
    {
        reverbOnOff.skip (numSamples);
        reverb.endBlock();
        return;
    }

    bool sending = false;

    for (int i = 0; i < numSamples && ! sending; ++i)
        sending = sendLeft[i] != 0.0f || sendRight[i] != 0.0f;

    // One non-zero sample restarts the count for the whole block, so silence is never
    // overestimated. The sum is made in 64 bits and capped, as a wrapped negative count would look
    // like recent sound.
    if (sending)
        reverbSilentSamples = 0;
    else
        reverbSilentSamples = (int32_t) std::min<int64_t> (std::numeric_limits<int32_t>::max(),
                                                           (int64_t) reverbSilentSamples + numSamples);

    // Counted without this block: every sample of it would come out of the engines as silence,
    // and their state is all zero, so a later send carries on exactly as if they had run.
    if ((int64_t) reverbSilentSamples - numSamples >= tailSpan (set->getNumPartitions()))
    {
        // With a tail span of 1000 and blocks of 256, the engines run for four silent blocks (0,
        // 256, 512 and 768 counted before them) and rest from the fifth, at 1024.
        reverbOnOff.skip (numSamples);
    }
    else
    {
        // The faded stages are not running now, so their dry copy holds the engines' output.
        auto* wetLeft = dryBuffer.getWritePointer (0);
        auto* wetRight = dryBuffer.getWritePointer (1);
        set->left.process (sendLeft, wetLeft, numSamples);
        set->right.process (sendRight, wetRight, numSamples);

        // The weight scales only the wet signal, which is added to the bus; unlike in
        // runFadedStage, the dry signal stays at full level.
        if (reverbOnOff.isSmoothing())
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto w = reverbOnOff.getNextValue();
                left[i] += w * wetLeft[i];
                right[i] += w * wetRight[i];
            }
        }
        else
        {
            const auto w = reverbOnOff.getCurrentValue();

            for (int i = 0; i < numSamples; ++i)
            {
                left[i] += w * wetLeft[i];
                right[i] += w * wetRight[i];
            }
        }
    }

    reverb.endBlock();
}

void MasterChain::applyGains (float* left, float* right, int numSamples, const Settings& settings) noexcept
{
    // Master volume.
    setTarget (masterVolumeGain, masterVolumeGainFor (settings.masterVolume));

    if (masterVolumeGain.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Drawn once per sample, outside the channel checks, so the ramp runs at the same
            // speed with one channel or two.
            const auto g = masterVolumeGain.getNextValue();
            if (left != nullptr)
                left[i] *= g;
            if (right != nullptr)
                right[i] *= g;
        }
    }
    else
    {
        const auto g = masterVolumeGain.getTargetValue();

        // At unity the samples are left untouched, bit for bit.
        if (g != 1.0f)
        {
            if (left != nullptr)
                juce::FloatVectorOperations::multiply (left, g, numSamples);
            if (right != nullptr)
                juce::FloatVectorOperations::multiply (right, g, numSamples);
        }
    }

    // Master pan (stereo only).
    setTarget (masterPanValue, settings.masterPan);

    if (left != nullptr && right != nullptr)
    {
        if (masterPanValue.isSmoothing())
        {
            // The ramp glides the position, not the gains, so each sample needs its own sine and
            // cosine; a steady pan computes them once per block.
            for (int i = 0; i < numSamples; ++i)
            {
                float gl, gr;
                panGains (masterPanValue.getNextValue(), gl, gr);
                left[i] *= gl;
                right[i] *= gr;
            }
        }
        else if (masterPanValue.getTargetValue() != 0.0f)
        {
            float gl, gr;
            panGains (masterPanValue.getTargetValue(), gl, gr);
            juce::FloatVectorOperations::multiply (left, gl, numSamples);
            juce::FloatVectorOperations::multiply (right, gr, numSamples);
        }
    }
    else
    {
        // Keeps the pan ramp in time although no pan can be applied to a single channel.
        masterPanValue.skip (numSamples);
    }

    // Calibration.
    if (settings.calibrationGain != 1.0f)
    {
        // Applied at once, without a ramp, so a change of this gain takes effect as a step at the
        // block boundary.
        if (left != nullptr)
            juce::FloatVectorOperations::multiply (left, settings.calibrationGain, numSamples);
        if (right != nullptr)
            juce::FloatVectorOperations::multiply (right, settings.calibrationGain, numSamples);
    }
}

void MasterChain::applyLimiter (float* left, float* right, int numSamples) noexcept
{
    if (left != nullptr && right != nullptr)
    {
        applyStereoLimiter (left, right, numSamples);
        return;
    }

    // Collects the smallest gain of the block, which process publishes as limiterGain.
    limiterBlockGain = 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto peak = std::max (left != nullptr ? std::abs (left[i]) : 0.0f,
                                    right != nullptr ? std::abs (right[i]) : 0.0f);
        // Rises at once to a new peak and decays exponentially after it. A NaN peak loses the
        // comparison as the second argument, so it does not stick in the envelope.
        limiterEnvelope = std::max (limiterEnvelope * limiterRelease, peak);

        // The envelope is at least the current peak, so dividing by it brings that sample down to
        // the ceiling or below without look-ahead: an envelope of twice the ceiling gives a gain
        // of 0.5.
        const auto gain = limiterEnvelope > limiterCeiling ? limiterCeiling / limiterEnvelope : 1.0f;
        limiterBlockGain = std::min (limiterBlockGain, gain);

        if (left != nullptr)
            left[i] *= gain;
        if (right != nullptr)
            right[i] *= gain;
    }
}

void MasterChain::applyStereoLimiter (float* left, float* right, int numSamples) noexcept
{
    // The same arithmetic as the general loop, in two passes: the envelope, which carries from
    // sample to sample, into the dry copy (no faded stage runs now), then the gains, which do not.
    auto* envelopes = dryBuffer.getWritePointer (0);
    auto envelope = limiterEnvelope;
    const auto release = limiterRelease;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto peak = std::max (std::abs (left[i]), std::abs (right[i]));
        envelope = std::max (envelope * release, peak);
        envelopes[i] = envelope;
    }

    limiterEnvelope = envelope;

    const auto ceiling = limiterCeiling;
    auto blockGain = 1.0f;
    int i = 0;

#if ZORV_METER_SSE2
    // The gain is never NaN (a NaN envelope is not above the ceiling), so the smallest of four
    // running minima is the block's.
    const auto ceilings = _mm_set1_ps (ceiling);
    const auto ones = _mm_set1_ps (1.0f);
    auto minima = ones;

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto env = _mm_loadu_ps (envelopes + i);
        const auto above = _mm_cmpgt_ps (env, ceilings);
        // Picks the quotient where the envelope is above the ceiling and 1 elsewhere. The division
        // runs in all four lanes, but the mask discards its result for a zero envelope.
        const auto gain = _mm_or_ps (_mm_and_ps (above, _mm_div_ps (ceilings, env)), _mm_andnot_ps (above, ones));
        minima = _mm_min_ps (gain, minima);
        _mm_storeu_ps (left + i, _mm_mul_ps (_mm_loadu_ps (left + i), gain));
        _mm_storeu_ps (right + i, _mm_mul_ps (_mm_loadu_ps (right + i), gain));
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, minima);
    blockGain = std::min (std::min (lanes[0], lanes[1]), std::min (lanes[2], lanes[3]));
#endif

    // Finishes what the groups of four leave: of 10 samples, the last 2.
    for (; i < numSamples; ++i)
    {
        const auto gain = envelopes[i] > ceiling ? ceiling / envelopes[i] : 1.0f;
        blockGain = std::min (blockGain, gain);
        left[i] *= gain;
        right[i] *= gain;
    }

    limiterBlockGain = blockGain;
}

void MasterChain::updateMeters (const float* left, const float* right, int numSamples) noexcept
{
    // max (peak, x) drops a NaN x whichever order the samples are taken in, so four running
    // peaks side by side give the same reading as one.
    const auto peakOf = [numSamples] (const float* data) {
        float peak = 0.0f;

        // A missing channel reads as silence, so its meter just falls.
        if (data == nullptr)
            return peak;

        int i = 0;
#if ZORV_METER_SSE2
        // Clears the sign bit, which gives the absolute value.
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto peaks = _mm_setzero_ps();

        // The operand order matters: the SSE maximum returns its second operand when either is
        // NaN, so the running peaks must come second to survive a NaN sample.
        for (; i + 4 <= numSamples; i += 4)
            peaks = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (data + i), absMask), peaks);

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, peaks);
        peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif
        for (; i < numSamples; ++i)
            peak = std::max (peak, std::abs (data[i]));

        return peak;
    };

    // The power is recomputed only when the block length or the decay per sample changes, which
    // spares a pow call on most steady blocks.
    if (meterDecayLength != numSamples || meterDecayBase != meterDecay)
    {
        meterDecayLength = numSamples;
        meterDecayBase = meterDecay;
        meterDecayPower = std::pow (meterDecay, (float) numSamples);
    }

    const auto d = meterDecayPower;
    // The old level decays over the whole block, then the block's peak replaces it if higher. At
    // 48 kHz a level of 1 falls to about 0.023 after 480 silent samples.
    meterLevelLeft = std::max (meterLevelLeft * d, peakOf (left));
    meterLevelRight = std::max (meterLevelRight * d, peakOf (right));
}
