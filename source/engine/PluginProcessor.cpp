#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "RealtimeThread.h"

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
    for (auto& route : outputRouting)
        route.store (0);

    irList = discoverIRs();
    cacheParameterPointers();

    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        pattern[bar].reset();
    barClipboard.reset();
}

PluginProcessor::~PluginProcessor()
{
    processorReady.store (false);
    isPlaying.store (false);
    shuttingDown.store (true);
    masterReference.clear();
}

//==============================================================================
const juce::String PluginProcessor::getName() const { return "ZORV"; }

void PluginProcessor::prepareToPlay (double, int) {}

void PluginProcessor::releaseResources() {}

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

    buffer.clear();
}

double PluginProcessor::getTailLengthSeconds() const { return 0.5; }
bool PluginProcessor::acceptsMidi() const { return true; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::isMidiEffect() const { return false; }

void PluginProcessor::reset() {}

juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginEditor (*this); }
bool PluginProcessor::hasEditor() const { return true; }

int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}
const juce::String PluginProcessor::getProgramName (int) { return {}; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

void PluginProcessor::getStateInformation (juce::MemoryBlock&) {}
void PluginProcessor::setStateInformation (const void*, int) {}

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
    stateListeners.call ([type] (StateListener& l) { l.stateChanged (type); }, RealtimeThread::isCurrent());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
