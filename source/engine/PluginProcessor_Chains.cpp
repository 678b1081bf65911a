/*
 * Turns one rendered sub-block of lane buffers into the plugin's output. Parameters and developer
 * settings are copied from atomics into plain settings structs, and each lane then goes through EQ
 * and transient shaper before it is added to its output bus and, on the main bus, to a shared
 * reverb send. The master chain comes last, because it needs the finished main mix and the
 * finished send. prepareChains looks up parameter pointers and loads the first impulse directly,
 * while serviceImpulseRequest handles later impulse changes through a claimed set.
 */
#include "engine/PluginProcessor.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #include <emmintrin.h>
#endif

namespace
{
/** Whether every sample is finite: x - x is 0 for a finite x and NaN otherwise, and a NaN in a sum
    stays there. Four lanes of sums, so the loop is not one long chain of adds. */
bool allFinite (const float* samples, int count) noexcept
{
    // Zeros here make a count of 0 come out as finite.
    float sums[4] = {};
    int i = 0;

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    auto sum = _mm_setzero_ps();

    // With a count of 10 this takes samples 0 to 7 and leaves two to the last loop. The load is
    // the unaligned one, so the buffer may start at any address.
    for (; i + 4 <= count; i += 4)
    {
        const auto x = _mm_loadu_ps (samples + i);
        sum = _mm_add_ps (sum, _mm_sub_ps (x, x));
    }

    _mm_storeu_ps (sums, sum);
#endif

    // Does the work where SSE2 is absent; after the SSE2 loop fewer than four samples remain and
    // it does not run.
    for (; i + 4 <= count; i += 4)
        for (int j = 0; j < 4; ++j)
            sums[j] += samples[i + j] - samples[i + j];

    for (; i < count; ++i)
        sums[0] += samples[i] - samples[i];

    // A NaN in one lane makes the total NaN, which compares unequal to 0. This relies on strict
    // floating-point rules: a fast-math build may fold x - x to 0 and report every buffer as
    // finite.
    return sums[0] + sums[1] + sums[2] + sums[3] == 0.0f;
}
} // namespace

//==============================================================================
float PluginProcessor::readParam (const std::atomic<float>* value, float fallback, float lo, float hi) noexcept
{
    // getRawParameterValue gives null for an unknown ID. The fallback is returned as it is,
    // without clamping.
    if (value == nullptr)
        return fallback;

    const auto v = value->load (std::memory_order_relaxed);
    // Clamping alone would let a NaN through, since each comparison with it is false. An infinity
    // also takes the fallback, not the nearer limit.
    return std::isfinite (v) ? juce::jlimit (lo, hi, v) : fallback;
}

// Each value comes from its own relaxed atomic, so two values changed together elsewhere may be
// picked up one sub-block apart.
MasterChain::Settings PluginProcessor::readMasterSettings() const noexcept
{
    const auto& bypass = devSettings.dspBypass;
    const auto calibration = devSettings.masterCalibrationGain.load (std::memory_order_relaxed);

    MasterChain::Settings s;
    s.saturation = readParam (saturationParam, 0.0f, 0.0f, 1.0f);
    s.flanger = readParam (flangerParam, 0.0f, 0.0f, 1.0f);
    s.distress = readParam (distressParam, 0.0f, 0.0f, 1.0f);
    // The parameter is a whole number held as a float, so the cast loses nothing. The limit of
    // 1000 only bounds the cast; loadIRIntoSet checks the index against the real list.
    s.reverbType = (int) readParam (reverbTypeParam, 0.0f, 0.0f, 1000.0f);
    s.masterVolume = readParam (masterVolumeParam, 0.5f, 0.0f, 1.0f);
    s.masterPan = readParam (masterPanParam, 0.0f, -1.0f, 1.0f);
    // Checked for being finite but not clamped to a range; otherwise the gain falls back to 1,
    // which changes nothing.
    s.calibrationGain = std::isfinite (calibration) ? calibration : 1.0f;
    s.bypassSaturation = bypass.saturation.load (std::memory_order_relaxed);
    s.bypassFlanger = bypass.flanger.load (std::memory_order_relaxed);
    s.bypassReverb = bypass.reverb.load (std::memory_order_relaxed);
    s.bypassDistress = bypass.distress.load (std::memory_order_relaxed);
    s.bypassLimiter = bypass.limiter.load (std::memory_order_relaxed);
    return s;
}

//==============================================================================
void PluginProcessor::processLaneAndMasterChains (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    startSample = juce::jmax (0, startSample);
    // Limits the work to the render buffers and to what is left of the output: with 512 output
    // samples and a start of 500, a request for 64 becomes 12, if MAX_RENDER_SAMPLES allows that
    // many.
    const auto n = juce::jlimit (0, juce::jmin ((int) MAX_RENDER_SAMPLES, output.getNumSamples() - startSample), numSamples);

    // The lanes add into the sends, so without clearing, the previous sub-block's reverb input
    // would be heard again.
    std::fill (reverbSendLeft.begin(), reverbSendLeft.begin() + n, 0.0f);
    std::fill (reverbSendRight.begin(), reverbSendRight.begin() + n, 0.0f);

    int routing[DrumConstants::NUM_LANES];
    float reverbLevels[DrumConstants::NUM_LANES];
    const auto reverbAmount = readParam (reverbParam, 0.0f, 0.0f, 1.0f);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto& p = laneParams[(size_t) lane];
        routing[lane] = outputRouting[(size_t) lane].load (std::memory_order_relaxed);
        // The global amount scales each lane's own level, and processLane squares the product: 0.5
        // times 0.8 is 0.4, a send gain of 0.16.
        reverbLevels[lane] = readParam (p[laneReverb], 0.3f, 0.0f, 1.0f) * reverbAmount;

        // Targets move at every block, even where the lane stays silent.
        laneChains[(size_t) lane].setEqGains (readParam (p[laneEqLow], 0.0f, -1.0f, 1.0f),
                                              readParam (p[laneEqMid], 0.0f, -1.0f, 1.0f),
                                              readParam (p[laneEqHi], 0.0f, -1.0f, 1.0f));
    }

    // Every lane runs over the whole sub-block, not just its voices' extent: a ringing EQ or a
    // moving shaper envelope must see the same samples wherever the block borders fall. A lane
    // without voices has a cleared buffer; its chain skips what silence would not change. The EQs
    // of all lanes go first, so that they can be filtered side by side.
    LaneChain::Settings settings[DrumConstants::NUM_LANES];
    // Each job holds pointers into settings and laneChains, so settings must stay in place until
    // processLane has run for the last lane.
    LaneChain::EqJob eqJobs[DrumConstants::NUM_LANES];

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto silent = ! laneOutput.active[(size_t) lane];
        auto* left = laneBuffers.getWritePointer (2 * lane);
        auto* right = laneBuffers.getWritePointer (2 * lane + 1);

        // A non-finite sample would lock the filters and the reverb up for good.
        if (n > 0 && ! silent && ! (allFinite (left, n) && allFinite (right, n)))
        {
            // The quick test only tells that some sample is bad. This slower pass runs just then
            // and zeroes the bad ones, keeping their neighbours.
            for (int i = 0; i < n; ++i)
            {
                if (! std::isfinite (left[i]))
                    left[i] = 0.0f;
                if (! std::isfinite (right[i]))
                    right[i] = 0.0f;
            }
        }

        settings[lane] = readLaneSettings (lane);
        eqJobs[lane] = { &laneChains[(size_t) lane], left, right, &settings[lane], silent, false };
    }

    LaneChain::processEqs (eqJobs, DrumConstants::NUM_LANES, n);

    // Then the transient shapers, side by side as well.
    bool wrote[DrumConstants::NUM_LANES];
    // The array wrote has no initial values; it is an output of this call, and processLane uses it
    // to decide whether a lane can be skipped.
    LaneChain::processShapers (eqJobs, DrumConstants::NUM_LANES, n, wrote);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        processLane (lane, n, eqJobs[lane], wrote[lane], reverbLevels, routing, output, startSample);

    // The main bus: channels 0 and 1 while it is enabled.
    const auto mainChannels = juce::jmin (getChannelCountOfBus (false, 0), output.getNumChannels());
    // A disabled main bus has no channels, which leaves both pointers null; a mono one leaves only
    // the right null. Asking the buffer for a channel it lacks would be invalid.
    auto* left = mainChannels > 0 ? output.getWritePointer (0, startSample) : nullptr;
    auto* right = mainChannels > 1 ? output.getWritePointer (1, startSample) : nullptr;

    // Has to follow the lane loop, which fills both the main bus and the sends. Lanes on other
    // buses do not pass through here.
    masterChain.process (left, right, n, readMasterSettings(), reverbSets,
                         reverbSendLeft.data(), reverbSendRight.data());

    // Copies plain members of the chain into atomics, so that another thread can read them without
    // touching the chain while it runs.
    meterLevelLeft.store (masterChain.meterLevelLeft, std::memory_order_relaxed);
    meterLevelRight.store (masterChain.meterLevelRight, std::memory_order_relaxed);
    limiterGain.store (masterChain.limiterGain, std::memory_order_relaxed);
}

// Covers what the EQ and shaper jobs need; the EQ gains are not in here, as they go to the chains
// through setEqGains.
LaneChain::Settings PluginProcessor::readLaneSettings (int lane) const noexcept
{
    const auto& p = laneParams[(size_t) lane];
    const auto& shaperLimits = devSettings.transientShaper;

    LaneChain::Settings settings;
    settings.eqLowFreq = readParam (p[laneEqLowFreq], 0.5f, 0.0f, 1.0f);
    settings.eqMidFreq = readParam (p[laneEqMidFreq], 0.5f, 0.0f, 1.0f);
    settings.eqHiFreq = readParam (p[laneEqHiFreq], 0.5f, 0.0f, 1.0f);
    settings.attack = readParam (p[laneAttack], 0.5f, 0.0f, 1.0f);
    settings.sustain = readParam (p[laneSustain], 0.5f, 0.0f, 1.0f);
    settings.eqBypass = devSettings.dspBypass.eq.load (std::memory_order_relaxed);
    settings.shaperBypass = devSettings.dspBypass.transientShaper.load (std::memory_order_relaxed);
    // These three are read for every sub-block, unlike the shaper limits, which are read only in
    // prepareChains.
    settings.staticEnvelope.enabled = shaperLimits.staticEnvelope.load (std::memory_order_relaxed);
    settings.staticEnvelope.holdMs = shaperLimits.staticHoldMs.load (std::memory_order_relaxed);
    settings.staticEnvelope.decayMs = shaperLimits.staticDecayMs.load (std::memory_order_relaxed);
    return settings;
}

// Mixes one processed lane into the reverb send and its output bus. The lane buffers are read from
// sample 0; startSample applies to the output alone.
void PluginProcessor::processLane (int lane, int numSamples, const LaneChain::EqJob& eq, bool wrote,
                                   const float* reverbLevels, const int* routing, juce::AudioBuffer<float>& output,
                                   int startSample)
{
    if (numSamples <= 0)
        return;

    auto* left = eq.left;
    auto* right = eq.right;

    // Zeros in, zeros out: nothing to send or add, and nothing for the next render to clear.
    if (! wrote && eq.inputSilent)
        return;

    // Must come before the returns below: the lane buffer holds samples to clear later even when
    // its bus is missing and nobody hears it.
    voicePool.noteLaneWritten (lane, numSamples);

    const auto bus = routing[lane];
    const auto level = reverbLevels[lane];

    // Only lanes on the main bus feed the reverb. At the threshold of 0.001 the squared gain is
    // one millionth, or -120 dB, so nothing audible is dropped.
    if (bus == 0 && level > 0.001f)
    {
        const auto send = level * level;
        juce::FloatVectorOperations::addWithMultiply (reverbSendLeft.data(), left, send, numSamples);
        juce::FloatVectorOperations::addWithMultiply (reverbSendRight.data(), right, send, numSamples);
    }

    // A bus that does not exist, is disabled or is not stereo loses the lane for this block.
    if (bus < 0 || bus >= getBusCount (false) || getChannelCountOfBus (false, bus) < 2)
        return;

    // Enabled buses before this one shift the index: after a stereo main bus, bus 1 starts at
    // channel 2.
    const auto firstChannel = getChannelIndexInProcessBlockBuffer (false, bus, 0);

    // The buffer may have fewer channels than the bus layout promises; a first channel of 2 needs
    // at least four.
    if (firstChannel + 1 >= output.getNumChannels())
        return;

    // Added, not copied, so that lanes sharing a bus are summed.
    output.addFrom (firstChannel, startSample, left, numSamples);
    output.addFrom (firstChannel + 1, startSample, right, numSamples);
}

//==============================================================================
void PluginProcessor::prepareChains (double newSampleRate, int samplesPerBlock)
{
    // Looked up before readMasterSettings runs below, which would otherwise work with stale or
    // missing pointers. The pan and reverb amount pointers come from cacheParameterPointers.
    saturationParam = parameters.getRawParameterValue ("saturation");
    flangerParam = parameters.getRawParameterValue ("flanger");
    distressParam = parameters.getRawParameterValue ("distress");
    masterVolumeParam = parameters.getRawParameterValue ("masterVolume");
    reverbTypeParam = parameters.getRawParameterValue ("reverbType");

    const auto& limits = devSettings.transientShaper;
    TransientShaper::Limits laneLimits;
    laneLimits.attackBoostMaxDB = limits.attackBoostMaxDB.load();
    laneLimits.sustainBoostMaxDB = limits.sustainBoostMaxDB.load();
    laneLimits.fastAttackMs = limits.fastAttackMs.load();
    laneLimits.fastReleaseMs = limits.fastReleaseMs.load();
    laneLimits.slowAttackMs = limits.slowAttackMs.load();
    laneLimits.slowReleaseMs = limits.slowReleaseMs.load();

    // A ramp of 20 ms in whole samples: 960 at 48 kHz.
    const auto laneRamp = (int) std::floor (0.02 * newSampleRate);

    for (auto& chain : laneChains)
        chain.prepare (newSampleRate, laneRamp, laneLimits);

    const auto current = readMasterSettings();
    masterChain.prepare (newSampleRate, samplesPerBlock, current);

    // No audio runs now, so the active set is filled directly.
    reverbSets.loadedIR.store (-1);
    // The impulse is loaded for the member sampleRate, not for newSampleRate, so the caller must
    // have stored the new rate already.
    loadIRIntoSet (current.reverbType, reverbSets.activeReverbSet.load());
    // Ready flag and index follow the load, so that neither announces a set still being filled.
    reverbSets.irReady.store (true);
    reverbSets.loadedIR.store (current.reverbType);
}

void PluginProcessor::releaseChains()
{
    for (auto& chain : laneChains)
        chain.release();

    masterChain.release();
    reverbSets.release();
}

//==============================================================================
void PluginProcessor::loadIRIntoSet (int irIndex, int setIndex)
{
    auto& set = reverbSets.getSet (setIndex);

    // With an empty list even index 0 ends up here, and the set is reset instead of reading past
    // the end.
    if (irIndex < 0 || irIndex >= (int) irList.size())
    {
        set.reset();
        return;
    }

    const auto& entry = irList[(size_t) irIndex];
    ReverbSets::loadImpulse (set, { entry.resourceName, entry.filePath }, sampleRate);
}

// Handles at most one request per call and does nothing if none is waiting. The claim names both
// impulse and target set, and completion is reported only once that set is filled.
void PluginProcessor::serviceImpulseRequest()
{
    if (const auto claim = reverbSets.claimRequest())
    {
        loadIRIntoSet (claim->irIndex, claim->setIndex);
        reverbSets.completeRequest (*claim);
    }
}
