#pragma once

#include "common/EngineConfig.h"
#include "engine/DrumConstants.h"
#include "samples/SampleManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

//==============================================================================
/** One hit being played: a streamed multi-microphone sample with its pitch, gains and envelopes.
    Known to the processor as PluginProcessor::Voice. Audio thread only. */
struct DrumVoice
{
    int lane = -1;
    int articulation = 0;
    SampleManager::SampleRef sample; // keeps the sound alive while the voice plays
    double position = 0.0;           // read position in frames of the sample
    double pitchRatio = 1.0;
    float velocityGain = 0.0f;
    bool active = false;
    bool choking = false;
    int chokeRemaining = 0;
    int chokeLength = 64;
    int chokeDelay = 0; // sample of the current block where the choke fade begins
    int shortenAt = -1; // sample of the current block where a shorter fade takes over
    int shortenLength = 0;
    bool fadeInActive = false;
    int fadeInRemaining = 0;
    int fadeInLength = 220;
    float spread = 0.0f;
    int startOffset = 0;
    float tightenEnvelope = 1.0f;
    float tightenStep = 0.0f;
    bool tightenActive = false;
    double lastPosition = 0.0;
    int stallCount = 0;
    std::int64_t startSample = 0; // when the hit starts, on the pool's sample clock
    std::uint64_t serial = 0;     // order of triggering, for hits starting on the same sample

    bool isInUse() const noexcept { return active || choking; }

    /** Back to idle. Dropping the sound here is never its last reference: the streaming manager's
        release pool keeps every sound until it is emptied off the audio thread. */
    void reset() noexcept { *this = DrumVoice(); }
};

//==============================================================================
/** The processor's fixed pool of voices and the render that mixes them into the lane buffers.

    Everything here runs on the audio thread, except prepare() (before audio runs) and the
    processor's own stop paths that the framework never runs beside the audio callback. Nothing
    allocates after construction. */
class VoicePool final
{
public:
    static constexpr int NUM_VOICES = 200;
    static constexpr int MAX_RENDER_SAMPLES = EngineConfig::maxSubBlockSamples;
    static constexpr int NUM_LANES = DrumConstants::NUM_LANES;
    /** Fade applied to every sounding voice when a kit or beat is about to be applied. */
    static constexpr int LOAD_FADE_SAMPLES = 128;

    /** Choke fade length in samples for a new hit of `newArticulation` in `lane`, given the
        articulation of the voice it closes (only the hi-hat's "Side" looks at that). */
    static int chokeLengthFor (int lane, int newArticulation, int soundingArticulation) noexcept;

    /** What a new hit needs besides its sample. */
    struct HitSettings
    {
        int lane = 0;
        int articulation = 0;
        int velocity = 0;
        float spread = 0.0f;
        double pitchRatio = 1.0; // 2^(lane tune + step tune)
        int sampleOffset = 0;
        float velocitySensitivity = 0.76f;
        int sampleStartOffsetMs = 0;
        bool tightenBypassed = false;
        float tighten = 0.0f; // the lane's tighten_ value
        double outputSampleRate = 44100.0;
    };

    /** Targets of one lane's smoothed values, set once per block. */
    struct LaneTargets
    {
        float punch = 0.0f, grit = 0.0f, bloom = 0.0f; // microphone weights
        float volume = 0.8f;
        float pan = 0.0f;
    };

    /** Settings of one render pass. */
    struct RenderSettings
    {
        int numSamples = 0; // at most MAX_RENDER_SAMPLES
        double outputSampleRate = 44100.0;
        double blockPitchFactor = 1.0; // pitch wheel times master tune
        bool offline = false;
        std::array<float, NUM_LANES> laneCalibrationGain {};
    };

    /** Which lanes received voice output in a render, and how far. */
    struct LaneOutput
    {
        std::array<bool, NUM_LANES> active {};
        std::array<int, NUM_LANES> extent {};
    };

    VoicePool();

    //==============================================================================
    /** Before audio runs. Gives the lane values their ramp length and jumps them to the targets. */
    void prepare (int rampLengthSamples, const std::array<LaneTargets, NUM_LANES>& targets);

    /** Sets one lane's targets; they are reached over the ramp length. */
    void setLaneTargets (int lane, const LaneTargets& targets) noexcept;

    //==============================================================================
    /** Starts or shortens the choke fade of every active voice of the lane, for a new hit at
        sampleOffset in the current block. A new fade begins at the hit's sample. */
    void chokeLane (int lane, int newArticulation, int sampleOffset = 0) noexcept;

    /** The voice a new hit takes, already reset: the first free one, else the choking voice with
        the least fade left, else voice 0. */
    DrumVoice& allocate() noexcept;

    /** Fills a voice taken by allocate() for a hit of the picked sample. */
    void start (DrumVoice& voice, SampleManager::SampleRef&& sample, const HitSettings& hit) noexcept;

    /** Asks the streaming thread for the chunks a voice starting at its position needs first. */
    static void requestStartChunks (const DrumVoice& voice) noexcept;

    /** Renders every voice in use into the lane buffers (channels 2 x lane and 2 x lane + 1) for
        the first numSamples samples, which are cleared first. Advances the lane values.

        Only what was written since the last render is cleared: the render's own voices, and what
        its owner reports through noteLaneWritten. A buffer other than the last one is cleared whole. */
    void render (const RenderSettings& settings, juce::AudioBuffer<float>& laneBuffers, LaneOutput& output) noexcept;

    /** The owner of the lane buffers wrote a lane's first numSamples samples after a render (in
        place, as its lane chain does): the next render clears them. */
    void noteLaneWritten (int lane, int numSamples) noexcept;

    //==============================================================================
    /** Starts a fade of the given length on every sounding voice that is not choking yet. */
    void fadeOutAll (int lengthSamples) noexcept;

    /** Stops every voice at once, without a fade. */
    void cutAll() noexcept;

    int countInUse() const noexcept;

    /** The tighten envelope over `count` samples: a float sum that starts at `sum` and grows by
        `step` each sample, added one step at a time. Writes (1 - min (1, sum))^2 of each sample to
        `gains` (when given) and returns the sum after the last step, unclamped. Gives the same bits
        as the one-step-at-a-time loop, without its chain of dependent additions where it can. */
    static float runTightenEnvelope (float* gains, int count, float sum, float step) noexcept;

    /** The voices still in use when the last render() finished: countInUse() as it was then,
        without a second pass over the pool. */
    int countInUseAfterRender() const noexcept { return inUseAfterRender; }

    std::array<DrumVoice, NUM_VOICES> voices;

private:
    //==============================================================================
    /** One lane value over the current block: a straight line from start to end. */
    struct BlockRamp
    {
        float start = 0.0f, end = 0.0f;
        bool ramping = false;

        float at (int index, float inverseLength) const noexcept
        {
            return ramping ? start + (end - start) * (float) index * inverseLength : end;
        }
    };

    struct LaneState
    {
        juce::LinearSmoothedValue<float> punch, grit, bloom, volume, pan;
        BlockRamp punchRamp, gritRamp, bloomRamp, volumeRamp, panRamp;
        // No value moving and every ramp a flat line: the next block's ramps are these again.
        bool settled = false;
    };

    static BlockRamp advance (juce::LinearSmoothedValue<float>& value, int numSamples) noexcept;

    void renderVoice (DrumVoice& voice, const RenderSettings& settings, juce::AudioBuffer<float>& laneBuffers,
                      LaneOutput& output) noexcept;

    /** Reads n output samples into the scratch buffers; returns how many it could read.
        missingChunk tells whether it stopped because a chunk has not been streamed yet. */
    int readVoice (DrumVoice& voice, StreamingManager::ChunkPtr& chunk, int n, double rate, int blockOffset,
                   const LaneState& laneState, float inverseLength, bool offline, bool& missingChunk) noexcept;

    /** Moves a voice on over samples it could not play, so it resumes where it would have been. */
    static void skipSilently (DrumVoice& voice, int numSamples, double rate) noexcept;

    /** The choke fade of one voice over one block, with the hits' sample offsets applied. */
    struct ChokeSpan
    {
        int start = 0;         // voice sample where the running fade counts from
        int shortenStart = -1; // voice sample where a shorter fade takes over, -1 none
        int end = 0;           // voice samples until the fade ends

        static ChokeSpan of (const DrumVoice& voice, int blockOffset) noexcept;
        /** Multiplies the gains of the voice's first `count` samples by the fade. */
        void applyTo (const DrumVoice& voice, float* gains, int count, VoicePool& pool) const noexcept;
        /** Moves the voice's fade on by `elapsed` samples; false when it has ended. */
        bool advance (DrumVoice& voice, int elapsed) const noexcept;
    };

    /** The end of a voice's block, whether it played or waited for a chunk: moves its fade-in and
        choke fade on by `elapsed` samples, and frees it once the fade or the sample has ended. */
    static void advanceOverBlock (DrumVoice& voice, const ChokeSpan& choke, int elapsed) noexcept;

    /** Whether voice u is mixed before voice v: earliest start first, then order of triggering.
        Voices are mixed in that order, so the sums do not depend on where block borders fell. */
    static bool mixesBefore (const DrumVoice& u, const DrumVoice& v) noexcept
    {
        return u.startSample < v.startSample || (u.startSample == v.startSample && u.serial < v.serial);
    }

    /** Puts a started voice into the render order at its place. */
    void enterRenderOrder (int index) noexcept;

    /** Takes a voice out of the render order, if it is there. */
    void leaveRenderOrder (int index) noexcept;

    /** Makes the render order hold exactly the voices in use: drops those that stopped outside a
        render, and takes in any put in use without start() (as a loader or a test may). */
    void updateRenderOrder() noexcept;

    /** The rotation by pi / length (and by four times that) that steps a raised-cosine fade of that
        length from one sample to the next. */
    struct FadeRotation
    {
        int length = 0;
        double cosStep = 1.0, sinStep = 0.0, cosStep4 = 1.0, sinStep4 = 0.0;
    };

    /** The rotation of a fade length, from a handful kept for the lengths last used (fade-ins of
        the samples' rates, the choke table's lengths). */
    const FadeRotation& fadeRotationFor (int length) noexcept;

    /** envelope[0..count) = fade-in gains; times a closing fade's gains. */
    void fillFadeIn (float* out, int count, int first, int length) noexcept;
    void multiplyFadeOut (float* out, int count, int remaining, int length) noexcept;

    std::array<FadeRotation, 8> fadeRotations {};
    size_t nextFadeRotation = 0;

    std::array<LaneState, NUM_LANES> lanes;

    // Per lane, how many leading samples of its buffers may not be zero; the buffers they are in.
    std::array<int, NUM_LANES> laneWritten {};
    const float* writtenBuffer = nullptr;
    int writtenBufferSamples = 0;

    std::int64_t sampleClock = 0; // samples rendered so far
    int inUseAfterRender = 0;
    std::uint64_t nextSerial = 0;
    // The voices started and not yet seen to stop, in mixing order: the per-block passes touch
    // only these. listed[i] tells whether voice i is among them.
    std::array<int, NUM_VOICES> renderOrder {};
    int renderOrderSize = 0;
    std::array<bool, NUM_VOICES> listed {};

    std::array<float, MAX_RENDER_SAMPLES> scratchLeft {};
    std::array<float, MAX_RENDER_SAMPLES> scratchRight {};
    std::array<float, MAX_RENDER_SAMPLES> envelope {};
    std::array<float, MAX_RENDER_SAMPLES> tightenGain {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoicePool)
};
