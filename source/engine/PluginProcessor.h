#pragma once

#include "common/Guarded.h"
#include "engine/AuditionQueue.h"
#include "engine/DrumConstants.h"
#include "engine/LaneChain.h"
#include "engine/MasterChain.h"
#include "engine/ParameterIds.h"
#include "engine/Pattern.h"
#include "engine/ReverbSets.h"
#include "engine/StateListenerList.h"
#include "engine/VoicePool.h"
#include "presets/UserSettings.h"
#include "samples/DevSettings.h"
#include "samples/MidiMapping.h"
#include "samples/SampleManager.h"
#include "samples/StreamingManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** The drum instrument's processor: parameters, pattern and the audio callback, and the hub the
    editor and the preset code talk to.

    The class reads top to bottom as: its types and tables, the host interface, the services the
    editor and the preset code call, the model it shares with the editor, and then, private, the
    audio thread's own state and the loader and impulse-timer plumbing. Its implementation is split
    by concern: engine/PluginProcessor*.cpp (construction, parameters, transport, sequencer, voices,
    chains, folders, change tracking) and presets/PluginProcessor*.cpp (preset lists, kit and beat
    files, background loads, mappings, the state block). */
class PluginProcessor final : public juce::AudioProcessor
{
public:
    //==============================================================================
    // Types and tables

    /** Default MIDI note per lane, used when the MIDI mapping has no slot for a lane's hit. */
    static constexpr int DRUM_NOTES[DrumConstants::NUM_LANES] = { 36, 38, 42, 45, 47, 51, 49, 52, 53, 55 };

    static constexpr int NUM_OUTPUT_BUSES = 10;

    /** What changed, for state listeners. */
    enum class StateChangeType
    {
        everything = 0,
        transport = 1,
        pattern = 2,
        kit = 3
    };

    /** Receives the processor's change notifications, on whichever thread sends them (the audio
        thread included): an implementation must return quickly and never block. */
    class StateListener
    {
    public:
        virtual ~StateListener() = default;
        virtual void stateChanged (StateChangeType type) = 0;
    };

    /** One reverb impulse response the processor can load. */
    struct IREntry
    {
        juce::String resourceName; // name in the embedded resource table, e.g. "Flutter_wav"
        juce::String displayName;  // e.g. "Flutter"
        juce::String filePath;     // a WAV file to read instead of the resource; empty for embedded ones
    };

    /** Indices into each lane's entry of laneParams. */
    enum LaneParam
    {
        laneVolume,
        lanePan,
        laneTune,
        lanePunch,
        laneGrit,
        laneBloom,
        laneEqLow,
        laneEqMid,
        laneEqHi,
        laneEqLowFreq,
        laneEqMidFreq,
        laneEqHiFreq,
        laneAttack,
        laneSustain,
        laneTighten,
        laneReverb,
        laneMute,
        numLaneParams
    };

    /** The fifteen per-lane parameters that make a lane's drum details in kit and beat files and
        in the beat reference, and the attribute each is stored under in those files. */
    static constexpr int NUM_DRUM_DETAILS = ParameterIds::numDrumDetails;
    static constexpr const char* DRUM_PARAM_PREFIXES[NUM_DRUM_DETAILS] = {
        "punch_", "grit_", "bloom_", "pan_", "tune_", "eqLow_", "eqMid_", "eqHi_", "eqLowFreq_",
        "eqMidFreq_", "eqHiFreq_", "attack_", "sustain_", "tighten_", "reverbLane_"
    };
    static constexpr const auto& DRUM_DETAIL_ATTRIBUTES = ParameterIds::drumDetailAttributes;

    /** The beat as it was last loaded, saved or restored. */
    struct BeatReference
    {
        float drumDetails[DrumConstants::NUM_LANES][NUM_DRUM_DETAILS] {};
        float punch = 0, grit = 0, bloom = 0, distress = 0, saturation = 0, flanger = 0, reverb = 0;
        float reverbType = 0;
        juce::String variations[DrumConstants::NUM_LANES];
        float swing = 0;
        int swingDivision = 2;
        float playbackSpeed = 1.0f;
        juce::String kitName;
        BarPattern pattern[DrumConstants::NUM_BARS];
    };

    /** A parameter the change tracking and the kit and beat files read and write, looked up once. */
    struct TrackedParam
    {
        juce::RangedAudioParameter* parameter = nullptr; // null when the identifier does not exist
        std::atomic<float>* value = nullptr;             // the raw value in the parameter's own range
    };

    /** The global sound-design parameters in file order (punch, grit, bloom, distress, saturation,
        flanger, reverb, reverbType), swing, and every lane's drum details. */
    struct TrackedParams
    {
        static constexpr int numGlobal = 8;
        TrackedParam global[numGlobal];
        TrackedParam swing;
        TrackedParam drum[DrumConstants::NUM_LANES][NUM_DRUM_DETAILS];
    };

    /** One hit scheduled by the step sequencer for the current block. */
    struct SequencerEvent
    {
        int sampleOffset = 0; // sample index in the block, 0 or more
        int lane = 0;
        int articulation = 0;
        int velocity = 0; // 0..127
        float spread = 0.0f;
        float tune = 0.0f;
    };

    static constexpr int MAX_MEASURE_KEYS = 8;

    using Voice = DrumVoice;
    static constexpr int MAX_RENDER_SAMPLES = VoicePool::MAX_RENDER_SAMPLES;

    using ReverbSet = ::ReverbSet;

    /** What follows a kit name whose file was not found or could not be read. */
    static const juce::String missingKitSuffix;

    static const StepData emptyStep;

    /** The one background loader: runs its job once. */
    class BackgroundLoadThread final : public juce::Thread
    {
    public:
        BackgroundLoadThread() : juce::Thread ("ZORV Load") {}
        ~BackgroundLoadThread() override { stopThread (-1); }
        void run() override
        {
            if (job)
                job();
        }

        std::function<void()> job;
    };

    //==============================================================================
    // Host interface

    PluginProcessor();
    ~PluginProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;

    /** Defined with the editor, so the engine does not depend on it. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Services: state listeners

    /** Message thread. Appends the listener unless it is already registered. */
    void addStateListener (StateListener* listener);

    /** Message thread. After this returns the listener is never called again. */
    void removeStateListener (StateListener* listener);

    /** Any thread. Calls every registered listener synchronously, in the order they were added,
        without waiting or allocating (the audio thread included). */
    void notifyStateListeners (StateChangeType type);

    //==============================================================================
    // Services: parameters

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The reverb impulse responses embedded in the program, sorted by display name. */
    static std::vector<IREntry> discoverIRs();

    /** Index of the first impulse whose display name is exactly this, or -1 (also for ""). */
    int findIRIndex (const juce::String& displayName) const;

    /** Message thread. Puts one lane's drum details back to their defaults; other lanes ignored. */
    void resetDrumDetailDefaults (int lane);

    /** Any thread but the audio thread. The parameters the change tracking and the preset files
        read and write, looked up by identifier on first use. */
    const TrackedParams& getTrackedParams();

    // Display texts of the float parameters; the maximum length is ignored.
    static juce::String percentText (float value, int maximumLength);
    static juce::String masterVolumeText (float value, int maximumLength);
    static juce::String micLevelText (float value, int maximumLength);
    static juce::String semitoneText (float value, int maximumLength);
    static juce::String panText (float value, int maximumLength);
    static juce::String eqGainText (float value, int maximumLength);
    static juce::String eqFrequencyText (float value, int maximumLength);
    static juce::String bipolarPercentText (float value, int maximumLength);

    //==============================================================================
    // Services: pattern

    /** Any thread. One substep, or the all-zero emptyStep for indices out of range. */
    const StepData& getStepData (int bar, int lane, int step, int substep) const;

    /** Message or loader thread. Resets all eight bars, then notifies `pattern`. */
    void clearAllSteps();

    /** Message thread. Resets one bar (0..7; anything else does nothing), then notifies `pattern`. */
    void clearBar (int bar);

    /** Message or loader thread. Stores a lane's step count (clamped to 1..16) and mirrors it in
        the lane's numSteps_ parameter. Out-of-range bars and lanes do nothing. */
    void setNumSteps (int bar, int lane, int numSteps);

    /** Sets the swing parameter to amount clamped to 0..1. */
    void setSwingAmount (float amount);

    //==============================================================================
    // Services: transport and voices

    /** Audio thread. Starts one hit: chokes the lane's sounding voices, takes a voice, picks the
        sample. velocity 0..127; sampleOffset is the hit's sample index in the current block. */
    void triggerVoiceWithArticulation (int lane, int articulation, int velocity, bool fromMidi,
                                       float spread, float tune, int sampleOffset);

    /** Message thread, never beside the audio callback (reset and releaseResources). When the
        sequencer plays or a measure key is held or latched: stops it, clears the keys, pedal and
        wheels, cuts every voice and notifies `transport`. Otherwise does nothing. */
    void stopTransport();

    /** Any thread. Asks the audio callback to start a short fade on every sounding voice (kit and
        beat loads) at its next block. */
    void requestVoiceFadeOut() noexcept { voiceFadeRequest.store (true); }

    /** Any thread. Asks the audio callback to cut every voice at its next block (sample reloads). */
    void requestVoiceCut() noexcept { voiceCutRequest.store (true); }

    /** Any thread. Asks the audio callback to reset the engine at the start of its next block:
        the sequencer stops, every voice falls silent at once (no fade), the bar position goes back
        to 0 and no hit of the bar counts as fired. Nothing the audio thread owns is written here. */
    void requestEngineReset() noexcept { engineResetRequest.store (true); }

    //==============================================================================
    // Services: folders and the sample pack

    /** Any thread. The presets root, its "Settings" child, and the samples folder in use: the
        folder named by "samples_path.txt" in the settings folder when that names an existing
        folder, else the presets root's "Samples". These build paths only; nothing is created.
        Static: the editor and tools ask without a processor. */
    static juce::File getPresetsDirectory();
    static juce::File getSettingsDirectory();
    static juce::File getSamplesDirectory();
    juce::File getKitsDirectory() const { return getPresetsDirectory().getChildFile ("Kits"); }
    juce::File getBeatsDirectory() const { return getPresetsDirectory().getChildFile ("Beats"); }
    juce::File getMappingsDirectory() const { return getPresetsDirectory().getChildFile ("Mappings"); }

    /** True when the folder directly holds a pack a load would use ("samples.kpak" or
        "samples_0.kpak"). */
    static bool validateSamplesDirectory (const juce::File& folder);

    /** Message thread. Re-reads the developer settings, looks for the pack again and, when it is
        there and nothing is loading, reloads it in the background. */
    void reloadSamples();

    /** Loader thread. Opens the pack set of the given file (its numbered parts when "<stem>_0"
        exists) and rebuilds the sample library from it. Does nothing while shutting down. */
    void loadSamplesFromPack (const juce::File& packFile);

    /** Any thread; takes no lock. Publishes the preloaded sample memory in loadedMemoryMB. */
    void updateLoadedMemory();

    //==============================================================================
    // Services: preset lists, kit and beat files, change tracking

    /** Message thread. Sorted preset names of every kit / beat; the folder is created when missing. */
    juce::StringArray getAvailableKits() const;
    juce::StringArray getAvailableBeats() const;

    /** The file for a kit / beat name in the folder, or an empty File (also for unsafe names). */
    static juce::File findKitFile (const juce::File& folder, const juce::String& name);
    static juce::File findBeatFile (const juce::File& folder, const juce::String& name);

    /** Message thread. Saves the lanes' variations and details as a kit; true when written. On
        false, whyNot (when given) gets a sentence for the user. */
    bool saveKit (const juce::String& name, juce::String* whyNot = nullptr);

    /** Message thread. Saves the whole beat; true when written (whyNot as saveKit). */
    bool saveBeat (const juce::String& name, juce::String* whyNot = nullptr);

    /** Message thread. Writes the whole beat to a file as saveBeat does, and nothing else: the
        current beat's name and file, the references, the modified flags stay as they were and no
        listener hears of it. True when written (whyNot as saveKit). */
    bool saveBeatCopy (const juce::String& name, juce::String* whyNot = nullptr);

    /** Message thread (start-up). Loads a beat synchronously; true when found, parsed and applied. */
    bool loadBeat (const juce::String& name);

    /** Message thread. Loads a kit / beat on the loader thread; refused while anything loads. */
    void loadKitAsync (const juce::String& name);
    void loadBeatAsync (const juce::String& name);

    // Message or loader thread. None of them notifies state listeners; callers do.
    void captureKitReference();
    void checkKitModified();
    void captureBeatReference();
    void captureBeatReferenceFromXml (const juce::XmlElement& beat);
    void checkBeatModified();

    //==============================================================================
    // Services: MIDI mapping presets

    /** Message thread. Names of every mapping file, sorted ignoring case. */
    juce::StringArray getAvailableMappings() const;

    /** Message thread. Loads the named mapping file (exact path, no search). */
    void loadMapping (const juce::String& name);

    /** Message thread. Saves the active mapping under the name; true when written (the mapping
        takes the name only then). A factory mapping's file is never replaced. */
    bool saveMapping (const juce::String& name);

    /** True when the file's root carries a true "factory" attribute. */
    static bool isMappingFactory (const juce::File& file);

    //==============================================================================
    // Services: reverb impulses

    /** Message thread (or while no audio runs). Loads entry irIndex of irList into set setIndex;
        an index out of range, an unreadable file or resource leaves the set silent. */
    void loadIRIntoSet (int irIndex, int setIndex);

    /** Message thread. One tick of the impulse loader: loads a pending request into the set the
        audio thread is not using, then makes it active. */
    void serviceImpulseRequest();

    //==============================================================================
    // Model shared with the editor and the preset code. Fields the audio thread also touches are
    // atomics (or Relaxed / BoundedInt); names and files the loader thread writes are Guarded.

    UserSettings userSettings;

    juce::AudioProcessorValueTreeState parameters;

    std::vector<IREntry> irList;

    // Raw parameter values for the audio thread; null when the parameter does not exist.
    std::atomic<float>* punchParam = nullptr;
    std::atomic<float>* gritParam = nullptr;
    std::atomic<float>* bloomParam = nullptr;
    std::atomic<float>* reverbParam = nullptr;
    std::atomic<float>* masterTuneParam = nullptr;
    std::atomic<float>* masterPanParam = nullptr;
    std::atomic<float>* swingParam = nullptr;
    std::array<std::array<std::atomic<float>*, numLaneParams>, DrumConstants::NUM_LANES> laneParams {};

    // Pattern: eight bars, written on the message and loader threads, read by the audio thread.
    BarPattern pattern[DrumConstants::NUM_BARS];
    BarPattern barClipboard;
    bool barClipboardValid = false;

    /** Message thread. The parsed pool of beats the lane dice draws from (null until the first
        dice), and the name of the pool beat the last dice took a lane from. */
    std::unique_ptr<juce::XmlElement> dicePool;
    juce::String lastDicedBeat;

    BoundedInt<0, DrumConstants::NUM_BARS - 1> currentBar { 0 };
    BoundedInt<0, DrumConstants::NUM_BARS - 1> playingBar { 0 };
    std::atomic<bool> isPlaying { false };
    BoundedInt<0, 3> swingDivision { 2 };
    Relaxed<float> playbackSpeed { 1.0f };
    BoundedInt<0, 3> laneStepType[DrumConstants::NUM_LANES] {};

    /** Output bus per lane: 0 main, 1..9 the further stereo buses. */
    std::array<std::atomic<int>, DrumConstants::NUM_LANES> outputRouting {};

    std::atomic<bool> processorReady { true };
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> keyboardVisible { true };

    // Preset identity and change tracking. " (missing)" follows a kit name whose file was not found.
    Guarded<juce::String> currentKitName, currentBeatName;
    Guarded<juce::File> currentKitFile, currentBeatFile;
    Guarded<std::array<juce::String, DrumConstants::NUM_LANES>> kitReferenceVariations;
    std::atomic<bool> kitModified { false };
    std::atomic<bool> beatModified { false };

    /** Read and written only under referenceLock (captures run on the loader thread while the
        message thread checks). */
    BeatReference beatReference;
    juce::CriticalSection referenceLock;

    /** Set while a beat, kit or state block is being applied. */
    std::atomic<bool> presetLoadInProgress { false };
    std::atomic<bool> soundDesignLocked { false };
    std::atomic<bool> kitLocked { false };
    std::atomic<bool> micLinkEnabled { false };

    // Editor state kept with the plug-in state.
    std::atomic<int> selectedDrumLane { 0 };
    Guarded<juce::String> currentPage { juce::String ("home") };
    std::atomic<int> windowWidth { -1 };

    // Sample library and settings (created by the constructor, owned for the processor's life;
    // declared before the voices so that no voice outlives the streaming manager).
    StreamingManager streamingManager;
    SampleManager sampleManager { streamingManager };
    DevSettings devSettings;
    MidiMapping midiMapping;

    /** Set while a pack, kit or beat load runs: no hit starts meanwhile. */
    std::atomic<bool> isLoading { false };
    std::atomic<bool> samplesMissing { false };
    std::atomic<float> loadedMemoryMB { 0.0f };

    /** The loader thread of the last pack, kit or beat load (null before the first). */
    std::unique_ptr<BackgroundLoadThread> loaderThread;

    // Tempo and position. The audio thread writes them; the editor reads them for display.
    double sampleRate = 44100.0; // set by prepareToPlay
    Relaxed<double> samplesPerBar { 0.0 };
    Relaxed<double> positionInBar { 0.0 }; // samples from the playing bar's start
    Relaxed<int> timeSigNumerator { 4 };
    Relaxed<int> timeSigDenominator { 4 };
    Relaxed<bool> hostPlaying { false };

    // Pedal (audio thread; sustainActive mirrors it for the editor).
    bool sustainPedalDown = false;
    std::atomic<bool> sustainActive { false };

    // Wheels: written by MIDI input and by the editor's on-screen wheels.
    Relaxed<float> modwheel { 0.0f };
    Relaxed<float> pitchwheel { 0.0f };
    Relaxed<bool> midiPitchBendActive { false };

    // Published for the editor.
    std::atomic<double> currentBpm { 120.0 };
    std::atomic<juce::uint32> lastMidiActivityMs { 0 };
    std::atomic<std::uint64_t> noteOnMask[2] {}; // notes 0-63, 64-127; the editor exchanges with 0
    std::atomic<std::uint64_t> noteOffMask[2] {};

    // Requests from the editor.
    std::atomic<int> playRequestBar { -1 };
    std::atomic<bool> stopRequest { false };
    AuditionQueue auditionQueue;

    // Settings saved with the state.
    std::atomic<bool> syncMode { true };
    Relaxed<float> freeBpm { 120.0f };

    /** Hits fired in the current pass of the bar, per lane: bit step x 4 + substep. */
    std::array<std::uint64_t, DrumConstants::NUM_LANES> firedHits {};

    /** A lane's step and substep lengths for the bar length and step count they were divided
        from (audio thread): worked out again only when either changes. */
    struct StepLengths
    {
        double barLength = -1.0;
        int numSteps = 0;
        double substep[DrumConstants::MAX_SUBSTEPS + 1] {}; // [0] the step, [k] a step over k
    };

    std::array<StepLengths, DrumConstants::NUM_LANES> stepLengths {};

    /** The pool of 200 voices (voicePool.voices) and their render. */
    VoicePool voicePool;

    /** Voices in use after the last block, for the editor. */
    std::atomic<int> activeVoiceCount { 0 };

    // Readings of the main output after each block, for the editor's meter.
    std::atomic<float> meterLevelLeft { 0.0f }, meterLevelRight { 0.0f }, limiterGain { 1.0f };

    /** The two reverb sets and the audio thread's hand-over with the impulse loader. */
    ReverbSets reverbSets;

private:
    friend struct ProcessorTestAccess; // tests reach the audio thread's state through it

    //==============================================================================
    // Beat files

    struct WrittenPreset
    {
        juce::String name; // folder part and legal base, as the lists name it
        juce::File file;
    };

    /** Message thread. Writes the beat as it is now under the name (the save rules of saveBeat);
        nothing else changes. The preset written, or nothing (whyNot as saveKit). */
    std::optional<WrittenPreset> writeBeatFile (const juce::String& name, juce::String* whyNot);

    //==============================================================================
    // Construction

    static BusesProperties createBusesProperties();

    /** Message thread. The start-up state when there is no default beat: empty pattern, every
        parameter of the beat at its default, no kit or beat, references taken from this state. */
    void applyStartupDefaults();
    void cacheParameterPointers();
    void resetBar (int bar);

    StateListenerList<StateListener> stateListeners;

    std::once_flag trackedParamsOnce;
    TrackedParams trackedParams;

    //==============================================================================
    // Audio thread only: host sync, measure keys, scheduler

    /** What the host reported for the whole callback. */
    struct HostInfo
    {
        bool hasPosition = false;
        bool playing = false;
        bool hasBpm = false;
        double bpm = 0.0;
        bool hasPpq = false;
        double ppq = 0.0;
        int numerator = 0, denominator = 0;
    };

    /** Message thread, from prepareToPlay before audio runs: stores the sample rate, rewinds the
        bar position, gives the voices' lane values their 20 ms ramps and jumps them to the current
        parameter values, and sizes the lane buffers. */
    void prepareTransportAndVoices (double newSampleRate, int maximumBlockSize);

    HostInfo readHostInfo() const;
    void processSubBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const HostInfo& host,
                          int startSample, int numSamples, bool offline);
    bool applyGapRule (bool offline);
    double updateTempo (const HostInfo& host, int startSample);
    void applyEditorRequests (double blockPpq);
    bool handleMidiInput (const juce::MidiBuffer& midi, int startSample, int numSamples, double blockPpq);
    void handleMeasureKey (int bar, bool pressed, int eventOffset, double blockPpq, bool& transportChanged);

    /** The bar a note starts as a measure key, or -1 when no measure slot holds it. */
    int measureForNote (int note) const noexcept;

    void applyPendingStart (int numSamples, double blockPpq);
    void applyHostLock (int numSamples, double blockPpq);
    void runSequencer (int numSamples);
    void triggerMidiNotes (const juce::MidiBuffer& midi, int startSample, int numSamples);
    void triggerAuditions();
    void startSynced (double startPpq, int bar, double blockPpq);

    /** Starts `bar` playing from the host's position: the bar began at barStartPpq; blockPpq is
        where this block starts. */
    void placeSyncedStart (double barStartPpq, int bar, double blockPpq);

    void startFree (int bar, double position);
    void stopEverything();
    double quartersPerBar() const noexcept;
    double samplesPerQuarter() const noexcept;
    void clearFiredHits() noexcept { firedHits.fill (0); }
    int scheduleBar (int bar, double windowStart, double windowEnd, double position, int baseOffset);

    /** Fills sequencerEvents with the playing bar's hits that fall in the next numSamples samples
        from positionInBar (and in the catch-up span before it). */
    void scheduleEventsForBuffer (int numSamples);

    // Host lock and synced start.
    bool hostLocked = false;
    double hostBarOriginPpq = 0.0;
    double lastHostPpq = -1.0;
    double expectedHostPosition = -1.0;
    double catchUpSamples = 0.0;
    bool pendingStart = false;
    double pendingStartPpq = 0.0;
    int pendingStartBar = -1;
    juce::uint32 lastBlockTimeMs = 0;
    double lastBpm = 120.0;  // the tempo of the previous block
    int callbackSamples = 0; // length of the whole callback being processed

    // Measure keys held and latched by the pedal.
    int heldMeasureKeys[MAX_MEASURE_KEYS] {};
    int heldMeasureKeyCount = 0;
    int latchedMeasureKeys[MAX_MEASURE_KEYS] {};
    int latchedMeasureKeyCount = 0;

    std::vector<SequencerEvent> sequencerEvents; // reserved at construction

    //==============================================================================
    // Audio thread only: voices, lane and master chains

    void applyVoiceRequests() noexcept;

    /** Audio thread, at the start of a block: carries out a requested engine reset. */
    void applyEngineReset() noexcept;
    void renderVoices (int numSamples, bool offline);
    VoicePool::LaneTargets currentLaneTargets (int lane) const noexcept;

    /** A microphone level's gain, level ^ 1.2 (0 at or below 0), worked out again only when the
        level changes. */
    struct LevelCurve
    {
        float level = 0.0f, gain = 0.0f;
        float operator() (float newLevel) noexcept;
    };

    /** The gains of the kit's three microphone levels, from their curves. */
    std::array<float, 3> kitMicGains (LevelCurve* kitCurves) const noexcept;

    /** The lane's targets, its microphone gains the kit's gains times the lane's three curves. */
    VoicePool::LaneTargets laneTargets (int lane, const std::array<float, 3>& kitGains, LevelCurve* laneCurves) const noexcept;

    /** Audio thread: the curves of the kit's microphone levels, then three for every lane. */
    std::array<LevelCurve, 3 * (1 + DrumConstants::NUM_LANES)> levelCurves {};
    float laneValue (int lane, LaneParam which, float fallback) const noexcept;

    void prepareChains (double newSampleRate, int samplesPerBlock);
    void releaseChains();

    /** Once per sub-block of at most 2048 samples, after the voices have rendered into laneBuffers
        and laneOutput: runs every lane's EQ and transient shaper over the whole sub-block (silent
        lanes whose chains have settled are skipped), forms the reverb send, adds each lane into
        its output bus, then runs the master chain on the main bus and publishes the meters.
        Processes samples startSample .. startSample + numSamples - 1 of output, which holds the
        channels of every bus. */
    void processLaneAndMasterChains (juce::AudioBuffer<float>& output, int startSample, int numSamples);
    LaneChain::Settings readLaneSettings (int lane) const noexcept;
    void processLane (int lane, int numSamples, const LaneChain::EqJob& eq, bool wrote, const float* reverbLevels,
                      const int* routing, juce::AudioBuffer<float>& output, int startSample);
    MasterChain::Settings readMasterSettings() const noexcept;

    /** A raw parameter value, or the fallback when the parameter is missing or not finite,
        limited to lo..hi. */
    static float readParam (const std::atomic<float>* value, float fallback, float lo, float hi) noexcept;

    std::atomic<bool> voiceFadeRequest { false };
    std::atomic<bool> voiceCutRequest { false };
    std::atomic<bool> engineResetRequest { false };

    /** The memory behind laneBuffers. Its channels lie a cache line further apart than their
        length: at exactly 8 KB apart, the twenty channels the lane passes touch together would all
        fall into the same cache sets and evict one another. */
    struct LaneStorage
    {
        static constexpr int stride = MAX_RENDER_SAMPLES + 16;

        LaneStorage()
        {
            for (size_t ch = 0; ch < channels.size(); ++ch)
                channels[ch] = samples.data() + ch * (size_t) stride;
        }

        std::vector<float> samples = std::vector<float> ((size_t) (DrumConstants::NUM_LANES * 2 * stride), 0.0f);
        std::array<float*, DrumConstants::NUM_LANES * 2> channels {};
    };

    LaneStorage laneStorage;

    /** Voice output per lane for the current sub-block: channels 2 x lane (left) and
        2 x lane + 1 (right), MAX_RENDER_SAMPLES long. The lane chain processes them in place. */
    juce::AudioBuffer<float> laneBuffers { laneStorage.channels.data(), DrumConstants::NUM_LANES * 2, MAX_RENDER_SAMPLES };

    /** Which lanes received voice output in the current sub-block, and up to which sample. */
    VoicePool::LaneOutput laneOutput;

    /** Each lane's EQ, band gains and transient shaper. */
    std::array<LaneChain, DrumConstants::NUM_LANES> laneChains;

    /** The sub-block's stereo reverb send, filled by the lane chain, read by the reverb. */
    std::array<float, MAX_RENDER_SAMPLES> reverbSendLeft {}, reverbSendRight {};

    /** Saturation, flanger, reverb return, distress, volume, pan, calibration and limiter. */
    MasterChain masterChain;

    // Cached once in prepareToPlay, so that no block looks a parameter up by name.
    std::atomic<float>* saturationParam = nullptr;
    std::atomic<float>* flangerParam = nullptr;
    std::atomic<float>* distressParam = nullptr;
    std::atomic<float>* masterVolumeParam = nullptr;
    std::atomic<float>* reverbTypeParam = nullptr;

    //==============================================================================
    // Loader and impulse-timer plumbing

    /** Any thread. Claims isLoading in one step; false when a load (pack, kit, beat or state
        restore) already holds it, so two threads never both believe they own it. The load
        progress is reset to 0 before the flag is set, so whoever sees the flag never reads the
        last load's full progress. */
    bool claimLoading() noexcept;

    /** Loader thread: true once a load should give up between sounds or lanes (shutting down,
        or its thread asked to stop). */
    bool loadShouldStop() const;

    /** Message thread. Replaces the loader thread with one running the job: stops a running one
        (5000 ms at most) and starts the new one at normal priority. The caller has set isLoading. */
    void startLoaderThread (std::function<void()> job);

    /** Loader thread: a job threw. Clears the loading flags so that later loads run, and keeps the
        pack list in step with the library. */
    void abandonLoad (const char* what) noexcept;

    /** Message thread. Replaces the loader thread object, never while its thread runs: asks it to
        stop and waits (5000 ms, then on until it has ended, since a job stops between sounds). */
    void stopLoaderThread();

    /** Message thread, the constructor's last step: when the samples folder holds the pack, sets
        isLoading and starts its load on the loader thread; otherwise sets samplesMissing. */
    void startInitialPackLoad();

    /** Message thread, from the destructor once shuttingDown is set: a running pack load stops at
        its next sound; waits for the loader thread to end (it is never destroyed while running). */
    void stopLoaderForShutdown();

    // Loader thread: the pack, kit and beat jobs, and the steps every kit and beat job ends with
    // (progress full, the flag cleared, the host told, the remaining round robins loading).
    void runSamplePackLoad (const juce::File& packFile);
    void runKitLoad (const juce::String& name, const juce::WeakReference<PluginProcessor>& notice);
    void runBeatLoad (const juce::XmlElement& beat, const juce::WeakReference<PluginProcessor>& notice);
    void finishPresetLoad (const juce::WeakReference<PluginProcessor>& notice);

    /** Message thread. Posts loadFinishedNotice, as every kit and beat load does when it ends: it
        tells the host that the plug-in state changed, and does nothing when it runs after the
        processor is gone. */
    void postLoadFinishedNotice();

    /** The open pack set, in the order the files were opened: the set the library was last built
        from. Written by the loader thread only; a load that opens nothing keeps the previous set.
        Sounds and the library share ownership of their packs, so dropping one here closes nothing
        still in use. */
    std::vector<SamplePack::Ptr> samplePacks;

    /** Serves impulse requests every 50 ms on the message thread; runs from construction until
        the processor is destroyed. */
    class IRLoaderTimer final : public juce::Timer
    {
    public:
        explicit IRLoaderTimer (PluginProcessor& p) : processor (p) { startTimer (50); }
        ~IRLoaderTimer() override { stopTimer(); }
        void timerCallback() override { processor.serviceImpulseRequest(); }

    private:
        PluginProcessor& processor;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IRLoaderTimer)
    };

    IRLoaderTimer irLoaderTimer { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
