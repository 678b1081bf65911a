#pragma once

#include "common/EngineConfig.h"
#include "engine/DrumConstants.h"
#include "dsp/MacroMappings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <map>

/** The engine's fixed tuning, read from two texts embedded in the program: the sample start offset,
    the start-up beat, calibration gains, stage bypass switches, velocity sensitivity, the limits of
    the lane transient shapers, the macro mappings of the master effects and per-drum velocity-layer
    thresholds. Nothing is read from disk and nothing is written.

    The scalar fields are atomics read by the audio, loader and message threads without a lock. The
    velocity mappings have their own short lock: a reload parses into a fresh map and only swaps it
    in under the lock, so a look-up from the audio thread never waits for a parse. The effect
    mappings are written only by initialize and copied once by the processor. */
class DevSettings final
{
public:
    using Thresholds = std::array<int, 5>;

    /** Upper velocity bound (inclusive) of layers 1 to 5 where no mapping applies. */
    static constexpr Thresholds DEFAULT_THRESHOLDS { 25, 51, 76, 101, 127 };

    /** Key of the velocity mappings: lane folder (such as "5 Ride"), variation folder name (empty
        for the lane's default) and articulation name. Ordered by lane, variant, then articulation,
        each compared case-sensitively by code point. */
    struct MappingKey
    {
        juce::String lane, variant, articulation;

        bool operator<(const MappingKey& other) const noexcept;
    };

    /** Any order of keys; lets a look-up compare against the caller's strings without copying. */
    struct MappingKeyLess
    {
        using is_transparent = void;

        struct View
        {
            const juce::String& lane;
            const juce::String& variant;
            const juce::String& articulation;
        };

        bool operator() (const MappingKey& a, const MappingKey& b) const noexcept { return a < b; }
        bool operator() (const MappingKey& a, const View& b) const noexcept;
        bool operator() (const View& a, const MappingKey& b) const noexcept;
    };

    using VelocityMappings = std::map<MappingKey, Thresholds, MappingKeyLess>;

    DevSettings();

    //==============================================================================
    /** Message thread. Remembers the settings folder (no file in it is read) and parses the embedded
        dev_settings.xml and velocity_mappings.xml into the fields. */
    void initialize (const juce::File& settingsFolder);

    /** Message thread. The parse behind initialize, for given texts. A text that does not parse, or
        has the wrong root tag, leaves its fields as they are; for the velocity mappings that means
        an empty map. */
    void initializeFromTexts (const juce::String& devSettingsXml, const juce::String& velocityMappingsXml);

    /** The folder given to the last initialize. */
    juce::File getSettingsFolder() const { return settingsFolder; }

    //==============================================================================
    /** Any thread. A copy of the start-up beat's name, taken under its lock. */
    juce::String getDefaultBeat() const;

    //==============================================================================
    /** Any thread, audio thread included: holds the map lock only for the look-ups and allocates
        nothing. The thresholds of (lane, variant, articulation), else of (lane, "", articulation),
        else DEFAULT_THRESHOLDS. */
    Thresholds getVelocityThresholds (const juce::String& lane, const juce::String& variant,
                                      const juce::String& articulation) const noexcept;

    /** Any thread, as above. True when thresholds exist for (lane, variant, articulation) or for
        (lane, "", articulation). */
    bool hasVelocityOverride (const juce::String& lane, const juce::String& variant,
                              const juce::String& articulation) const noexcept;

    /** Message thread, not while audio runs: a copy of the whole map, made under the map lock (for
        inspection and tests). */
    VelocityMappings getVelocityMappings() const;

    //==============================================================================
    std::atomic<int> sampleStartOffsetMs { EngineConfig::defaultSampleStartOffsetMs };

    std::atomic<float> masterCalibrationGainDb { 0.0f };
    std::atomic<float> masterCalibrationGain { 1.0f };

    /** Switches that make the engine skip a stage. */
    struct DspBypass
    {
        std::atomic<bool> tighten { false };
        std::atomic<bool> eq { false };
        std::atomic<bool> transientShaper { false };
        std::atomic<bool> distress { false };
        std::atomic<bool> saturation { false };
        std::atomic<bool> flanger { false };
        std::atomic<bool> reverb { false };
        std::atomic<bool> limiter { false };
    };

    DspBypass dspBypass;

    /** Weight of the hit velocity in a voice's gain, 0..1. */
    std::atomic<float> velocitySensitivity { 0.76f };

    /** Limits of the lane transient shapers. */
    struct TransientShaperLimits
    {
        std::atomic<float> attackBoostMaxDB { 15.0f };
        std::atomic<float> sustainBoostMaxDB { 14.0f };
        std::atomic<float> fastAttackMs { 0.5f };
        std::atomic<float> fastReleaseMs { 5.0f };
        std::atomic<float> slowAttackMs { 20.0f };
        std::atomic<float> slowReleaseMs { 150.0f };
        std::atomic<bool> staticEnvelope { false };
        std::atomic<float> staticHoldMs { 5.0f };
        std::atomic<float> staticDecayMs { 20.0f };
    };

    TransientShaperLimits transientShaper;

    /** Written only by initialize; the processor copies them once into its effect blocks. */
    FXMacroMapping distressMapping;
    FXMacroMapping saturationMapping;
    FlangerMacroMapping flangerMapping;

    /** Per-lane calibration, dB, and its linear gain; lane order. */
    std::array<std::atomic<float>, DrumConstants::NUM_LANES> laneCalibrationDb;
    std::array<std::atomic<float>, DrumConstants::NUM_LANES> laneCalibrationGain;

private:
    //==============================================================================
    void applyDevSettings (const juce::XmlElement& root);
    void applyFxMappings (const juce::XmlElement& fxMappings);
    void applyDrumCalibration (const juce::XmlElement& calibration);
    static VelocityMappings parseVelocityMappings (const juce::String& text);

    juce::File settingsFolder;

    juce::String defaultBeat;
    mutable juce::SpinLock defaultBeatLock;

    VelocityMappings velocityMappings;
    mutable juce::SpinLock velocityMappingsLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevSettings)
};
