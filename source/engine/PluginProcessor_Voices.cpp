// Starting hits and rendering the voices into the lane buffers.

#include "engine/PluginProcessor.h"

#include <cmath>

//==============================================================================
float PluginProcessor::laneValue (int lane, LaneParam which, float fallback) const noexcept
{
    // A lane parameter whose pointer is null reads as the caller's fallback. The load is relaxed
    // because each value is used on its own and orders no other data.
    const auto* value = laneParams[(size_t) lane][(size_t) which];
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// Remembers the last level and its gain, so std::pow runs only when the level has changed. A level
// of 0.5 gives 0.5^1.2, about 0.435.
float PluginProcessor::LevelCurve::operator() (float newLevel) noexcept
{
    // Levels act as gain^1.2 on both the kit and the lane knob; a level of 0 or below is silent.
    if (newLevel != level)
    {
        level = newLevel;
        gain = newLevel > 0.0f ? std::pow (newLevel, 1.2f) : 0.0f;
    }

    return gain;
}

// kitCurves must point to three curves, in the order punch, grit, bloom. A missing parameter
// counts as a level of 0.5.
std::array<float, 3> PluginProcessor::kitMicGains (LevelCurve* kitCurves) const noexcept
{
    auto kit = [] (LevelCurve& curve, const std::atomic<float>* p) {
        return curve (p != nullptr ? p->load (std::memory_order_relaxed) : 0.5f);
    };

    return { kit (kitCurves[0], punchParam), kit (kitCurves[1], gritParam), kit (kitCurves[2], bloomParam) };
}

// Kit and lane gains multiply after their curves: with both knobs at 0.5 a mic gets about 0.435 x
// 0.435 = 0.19. laneCurves points to this lane's own three curves, in the same order as kitGains.
VoicePool::LaneTargets PluginProcessor::laneTargets (int lane, const std::array<float, 3>& kitGains,
                                                     LevelCurve* laneCurves) const noexcept
{
    VoicePool::LaneTargets t;
    t.punch = laneCurves[0](laneValue (lane, lanePunch, 0.5f)) * kitGains[0];
    t.grit = laneCurves[1](laneValue (lane, laneGrit, 0.5f)) * kitGains[1];
    t.bloom = laneCurves[2](laneValue (lane, laneBloom, 0.5f)) * kitGains[2];
    t.volume = laneValue (lane, laneVolume, 0.8f);
    t.pan = laneValue (lane, lanePan, 0.0f);
    return t;
}

VoicePool::LaneTargets PluginProcessor::currentLaneTargets (int lane) const noexcept
{
    // Local curves keep this call away from levelCurves, the cache that renderVoices() carries
    // from block to block.
    LevelCurve kitCurves[3], laneCurves[3];
    return laneTargets (lane, kitMicGains (kitCurves), laneCurves);
}

//==============================================================================
void PluginProcessor::triggerVoiceWithArticulation (int lane, int articulation, int velocity, bool fromMidi,
                                                    float spread, float tune, int sampleOffset)
{
    juce::ignoreUnused (fromMidi);

    if (isLoading.load())
        return;

    if (! DrumConstants::isValidLane (lane))
        return;

    // Choking comes before the sample lookup, so it is applied even when the lookup then finds no
    // sound.
    voicePool.chokeLane (lane, articulation, sampleOffset);
    auto& voice = voicePool.allocate();

    auto sample = sampleManager.getSample (lane, articulation, velocity);

    if (sample.sound == nullptr)
        return; // busy library or nothing to play: the taken voice stays free

    VoicePool::HitSettings hit;
    hit.lane = lane;
    hit.articulation = articulation;
    hit.velocity = velocity;
    hit.spread = spread;
    // Both tunings are in octaves and add up in the exponent: 0.5 from the lane and 0.5 from the
    // hit give 2^1, a ratio of 2.
    hit.pitchRatio = std::pow (2.0, (double) laneValue (lane, laneTune, 0.0f) + (double) tune);
    hit.sampleOffset = sampleOffset;
    hit.velocitySensitivity = devSettings.velocitySensitivity.load();
    hit.sampleStartOffsetMs = devSettings.sampleStartOffsetMs.load();
    hit.tightenBypassed = devSettings.dspBypass.tighten.load();
    hit.tighten = laneValue (lane, laneTighten, 0.0f);
    hit.outputSampleRate = sampleRate;

    // The sample is handed over by move, so nothing below may rely on it.
    voicePool.start (voice, std::move (sample), hit);
    laneChains[(size_t) lane].markHit (voice.startOffset); // every hit, not just the block's last
    VoicePool::requestStartChunks (voice);
}

//==============================================================================
void PluginProcessor::applyVoiceRequests() noexcept
{
    // The exchange reads and clears the flag in one step: several requests made before this call
    // act once, and one made after it stays for the next call. With both flags set, the cut runs
    // before the fade.
    if (voiceCutRequest.exchange (false))
        voicePool.cutAll();

    if (voiceFadeRequest.exchange (false))
        voicePool.fadeOutAll (VoicePool::LOAD_FADE_SAMPLES);
}

void PluginProcessor::applyEngineReset() noexcept
{
    if (! engineResetRequest.exchange (false))
        return;

    // Read before the flag is cleared, so that listeners hear of a transport change only if it was
    // running. They are told last, when the voices, position and fired hits are already reset.
    const bool wasPlaying = isPlaying.load();
    isPlaying.store (false);
    pendingStart = false;
    latchedMeasureKeyCount = 0;
    voicePool.cutAll();
    positionInBar = 0.0;
    clearFiredHits();

    if (wasPlaying)
        notifyStateListeners (StateChangeType::transport);
}

void PluginProcessor::renderVoices (int numSamples, bool offline)
{
    // The same levels block after block: the curves keep their last gains.
    const auto kitGains = kitMicGains (levelCurves.data());

    // levelCurves holds the kit's three curves first, then three for each lane: lane 0 uses
    // entries 3 to 5, lane 1 entries 6 to 8.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        voicePool.setLaneTargets (lane, laneTargets (lane, kitGains, levelCurves.data() + 3 * (lane + 1)));

    VoicePool::RenderSettings settings;
    settings.numSamples = numSamples;
    settings.outputSampleRate = sampleRate;
    settings.offline = offline;

    const float wheel = pitchwheel.get();
    const float masterTune = masterTuneParam != nullptr ? masterTuneParam->load (std::memory_order_relaxed) : 0.0f;
    // Full wheel travel of 1.0 bends by seven semitones, 2^(7/12) or about 1.498. Within 0.01 of
    // the centre the factor is exactly 1.
    const double bend = std::abs (wheel) > 0.01f ? std::pow (2.0, (double) wheel * 7.0 / 12.0) : 1.0;
    // Master tune is in octaves, so 1.0 doubles the pitch; multiplying it by the bend adds the two
    // shifts.
    const double tune = std::abs (masterTune) > 0.001f ? std::pow (2.0, (double) masterTune) : 1.0;
    settings.blockPitchFactor = bend * tune;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        settings.laneCalibrationGain[(size_t) lane] = devSettings.laneCalibrationGain[(size_t) lane].load (std::memory_order_relaxed);

    voicePool.render (settings, laneBuffers, laneOutput);
}
