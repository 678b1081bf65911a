#include "engine/PluginProcessor.h"

#include "common/RealtimeThread.h"
#include "engine/ParameterIds.h"

#include <BinaryData.h>

const StepData PluginProcessor::emptyStep {};

//==============================================================================
PluginProcessor::BusesProperties PluginProcessor::createBusesProperties()
{
    static const char* const busNames[NUM_OUTPUT_BUSES] = {
        "Main", "3/4", "5/6", "7/8", "9/10", "11/12", "13/14", "15/16", "17/18", "19/20"
    };

    BusesProperties props;
    for (int i = 0; i < NUM_OUTPUT_BUSES; ++i)
        props = props.withOutput (busNames[i], juce::AudioChannelSet::stereo(), i == 0);
    return props;
}

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (createBusesProperties()),
      parameters (*this, nullptr, juce::Identifier ("ZORV_PARAMS"), createParameterLayout())
{
    // Members hold their starting values from their declarations; the display names come first
    // so that variation lists sort from the start.
    sampleManager.loadDisplayNames (BinaryData::sample_names_tsv, (size_t) BinaryData::sample_names_tsvSize);

    for (auto& route : outputRouting)
        route.store (0);

    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        pattern[bar].reset();
    barClipboard.reset();

    // Two passes per block at most, each of every substep of every lane.
    sequencerEvents.reserve ((size_t) (2 * DrumConstants::NUM_LANES * DrumConstants::MAX_STEPS * DrumConstants::MAX_SUBSTEPS));

    // The impulse list exists before the reverb sets, the impulse timer (running from its member's
    // construction, on the message thread, so it cannot fire before this returns) and prepareToPlay
    // look impulses up by index.
    irList = discoverIRs();

    // Started here so the audio thread never has to start it.
    streamingManager.startThread();

    // Developer settings before anything chooses a beat or copies a macro mapping.
    devSettings.initialize (getSettingsDirectory());

    // User settings, then the mapping they name, then the keyboard drawer.
    userSettings.file = getSettingsDirectory().getChildFile ("user_settings.xml");
    if (userSettings.file.existsAsFile())
        userSettings.read();

    if (userSettings.midiMappingName.isNotEmpty())
        loadMapping (userSettings.midiMappingName);

    keyboardVisible.store (userSettings.keyboardVisible);

    // Inside a plug-in host the sequencer follows the host's tempo and transport by default.
    syncMode.store (wrapperType != wrapperType_Standalone);
    soundDesignLocked.store (false);
    kitLocked.store (false);

    // The default beat records the lanes' variation names before the pack load starts, so the
    // pack load selects them.
    const auto defaultBeat = devSettings.getDefaultBeat();

    if (defaultBeat.isNotEmpty() && loadBeat (defaultBeat))
    {
        // A beat carries no master settings.
        for (const auto* id : { "masterVolume", "masterTune", "masterPan" })
            if (auto* param = parameters.getParameter (id))
                param->setValueNotifyingHost (param->getDefaultValue());
    }
    else
    {
        applyStartupDefaults();
    }

    // The pack load preloads every sound from the start offset it reads through these; the audio
    // thread calls the threshold look-ups on every hit, and they allocate nothing.
    sampleManager.getSampleStartOffsetMs = [this] { return devSettings.sampleStartOffsetMs.load(); };
    sampleManager.getVelocityThresholds = [this] (const juce::String& laneFolder, const juce::String& variation,
                                                  const juce::String& articulation) {
        return devSettings.getVelocityThresholds (laneFolder, variation, articulation);
    };
    sampleManager.hasVelocityOverride = [this] (const juce::String& laneFolder, const juce::String& variation,
                                                const juce::String& articulation) {
        return devSettings.hasVelocityOverride (laneFolder, variation, articulation);
    };

    cacheParameterPointers();

    // The effects follow the mappings parsed above; later reloads of the settings leave them.
    masterChain.setMappings (devSettings.distressMapping, devSettings.saturationMapping, devSettings.flangerMapping);

    // Last: the sample pack loads on the loader thread while the host opens its devices.
    startInitialPackLoad();
}

void PluginProcessor::applyStartupDefaults()
{
    presetLoadInProgress.store (true);

    clearAllSteps();

    for (const auto* id : ParameterIds::soundDesignAndMaster)
        if (auto* param = parameters.getParameter (id))
            param->setValueNotifyingHost (param->getDefaultValue());

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        resetDrumDetailDefaults (lane);

    if (auto* swing = parameters.getParameter ("swing"))
        swing->setValueNotifyingHost (0.0f);

    swingDivision = 2;
    playbackSpeed = 1.0f;

    currentBeatName = juce::String();
    currentBeatFile = juce::File();
    currentKitName = juce::String();
    currentKitFile = juce::File();

    currentBar = 0;
    playingBar = 0;
    kitModified.store (false);
    beatModified.store (false);

    captureKitReference();
    captureBeatReference();

    presetLoadInProgress.store (false);
    notifyStateListeners (StateChangeType::everything);
}

PluginProcessor::~PluginProcessor()
{
    processorReady.store (false);
    voicePool.cutAll();
    isPlaying.store (false);
    irLoaderTimer.stopTimer();

    // A pack load polls this between sounds; the loader thread is waited for, never abandoned.
    shuttingDown.store (true);
    stopLoaderForShutdown();

    sampleManager.stopRoundRobinLoader();
    streamingManager.shutdown();
    masterReference.clear();
    // userSettings saves itself as it is destroyed.
}

//==============================================================================
const juce::String PluginProcessor::getName() const { return "ZORV"; }

void PluginProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // Every coefficient derives from the rate; an unusable one must not reach the filters.
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0))
        newSampleRate = 44100.0;

    maximumExpectedSamplesPerBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    prepareTransportAndVoices (newSampleRate, maximumExpectedSamplesPerBlock);
    prepareChains (newSampleRate, maximumExpectedSamplesPerBlock);
    setLatencySamples (0);
}

void PluginProcessor::releaseResources()
{
    stopTransport();
    releaseChains();
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const RealtimeThread::Scope realtime;
    juce::ScopedNoDenormals noDenormals;

    if (! processorReady.load())
    {
        buffer.clear();
        midi.clear();
        return;
    }

    const bool offline = isNonRealtime();

    // Offline renders wait for every round robin, so they play exactly what a finished load plays.
    if (offline && sampleManager.isLoadingRoundRobins())
        sampleManager.waitForRoundRobinLoader (10000);

    buffer.clear();
    applyGapRule (offline);

    if (! midi.isEmpty())
        lastMidiActivityMs.store (juce::Time::getMillisecondCounter());

    applyEngineReset();
    applyVoiceRequests();
    const auto host = readHostInfo();

    // Voices render into lane buffers of MAX_RENDER_SAMPLES, so longer blocks run as several
    // sub-blocks through the whole pipeline: hits and MIDI land in the sub-block that holds them.
    const int totalSamples = buffer.getNumSamples();
    callbackSamples = totalSamples;

    for (int start = 0; start < totalSamples; start += MAX_RENDER_SAMPLES)
        processSubBlock (buffer, midi, host, start, juce::jmin (MAX_RENDER_SAMPLES, totalSamples - start), offline);

    // The last sub-block's render has just counted the voices it left playing.
    activeVoiceCount.store (totalSamples > 0 ? voicePool.countInUseAfterRender() : voicePool.countInUse());
}

void PluginProcessor::processSubBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                       const HostInfo& host, int startSample, int numSamples, bool offline)
{
    // Hits belong to the sub-block that starts them.
    for (auto& chain : laneChains)
        chain.shaper.clearHits();

    const double blockPpq = updateTempo (host, startSample);
    applyEditorRequests (blockPpq);

    const bool midiChangedTransport = handleMidiInput (midi, startSample, numSamples, blockPpq);
    applyPendingStart (numSamples, blockPpq);

    if (midiChangedTransport)
        notifyStateListeners (StateChangeType::transport);

    applyHostLock (numSamples, blockPpq);

    if (isPlaying.load())
        runSequencer (numSamples);

    triggerMidiNotes (midi, startSample, numSamples);
    triggerAuditions();

    renderVoices (numSamples, offline);
    processLaneAndMasterChains (buffer, startSample, numSamples);
}

double PluginProcessor::getTailLengthSeconds() const { return 0.5; }
bool PluginProcessor::acceptsMidi() const { return true; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::isMidiEffect() const { return false; }

void PluginProcessor::reset() { stopTransport(); }

bool PluginProcessor::hasEditor() const { return true; }

int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}
const juce::String PluginProcessor::getProgramName (int) { return {}; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;

    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    for (int i = 1; i < layouts.outputBuses.size(); ++i)
    {
        const auto& set = layouts.outputBuses.getReference (i);
        if (! set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

//==============================================================================
void PluginProcessor::addStateListener (StateListener* listener)
{
    const bool added = stateListeners.add (listener);
    jassertquiet (added);
}

void PluginProcessor::removeStateListener (StateListener* listener)
{
    stateListeners.remove (listener);
}

void PluginProcessor::notifyStateListeners (StateChangeType type)
{
    stateListeners.call ([type] (StateListener& l) { l.stateChanged (type); });
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
