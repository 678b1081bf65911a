#include "editor/PluginEditor.h"

#include "common/RealtimeThread.h"
#include "editor/EditorTables.h"
#include "engine/ParameterIds.h"
#include "ui/DropdownMenu.h"

#include <cstdlib>

namespace
{
/** The 12 global parameters whose change makes the beat's modified check run. */
constexpr const auto& soundDesignParams = ParameterIds::global;

/** The lane a per-lane parameter belongs to (the number after its last "_"), or -1. Reads the
    identifier in place: it runs on whatever thread changes a parameter, so it allocates nothing. */
int laneOfParameter (const juce::String& parameterID) noexcept
{
    const int underscore = parameterID.lastIndexOfChar ('_');

    if (underscore < 0)
        return -1;

    // Leading digits only; text without digits reads as 0, as the identifiers are ours.
    auto tail = parameterID.getCharPointer() + (underscore + 1);
    int lane = 0, digits = 0;

    for (; ! tail.isEmpty(); ++tail)
    {
        const auto c = *tail;

        if (c < '0' || c > '9' || digits >= 9)
            break;
        lane = lane * 10 + (int) (c - '0');
        ++digits;
    }

    return lane <= 9 ? lane : -1;
}

bool heldOverrideActive = false;
const juce::Component* heldOverride = nullptr;
const ResourceTables::Finder* designFinderOverride = nullptr;
bool artPreparedAsOnScreen = true;
} // namespace

void PluginEditor::setDesignFinderForTests (const ResourceTables::Finder* finder) { designFinderOverride = finder; }

void PluginEditor::setArtPreparedAsOnScreenForTests (bool asOnScreen) { artPreparedAsOnScreen = asOnScreen; }

bool PluginEditor::isHeldByMouse (const juce::Component& component)
{
    if (heldOverrideActive)
        return &component == heldOverride;

    return component.isMouseButtonDown (false);
}

void PluginEditor::setHeldComponentForTests (const juce::Component* component, bool active)
{
    heldOverrideActive = active;
    heldOverride = active ? component : nullptr;
}

//==============================================================================
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    startTimer (33);

    const bool drawerOpen = processor.keyboardVisible.load();
    constrainer.setSizeLimits (minWidth, 688, maxWidth, 1377);
    constrainer.setFixedAspectRatio (aspectRatioFor (true));

    // An Audio Unit host sizes the window itself; everywhere else the corner resizes it.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_AudioUnit)
    {
        setResizable (false, false);
    }
    else
    {
        setResizable (true, true);
        setConstrainer (&constrainer);

        if (resizableCorner != nullptr)
            resizableCorner->addMouseListener (&settingsSaver, false);
    }

    if (! drawerOpen)
        updateWindowForKeyboardDrawer (false);

    {
        const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
        const int stored = processor.windowWidth.load();
        const int width = usableWindowWidth (standalone || stored < 1 ? processor.userSettings.windowWidth : stored);
        setSize (width, juce::roundToInt (width / constrainer.getFixedAspectRatio()));
    }

    processor.addStateListener (this);

    for (auto* parameter : processor.getParameters())
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            processor.parameters.addParameterListener (withID->paramID, this);

    if (processor.samplesMissing.load())
        checkForMissingSamples();

    renderer = std::make_unique<FigmaRenderer> (designFinderOverride != nullptr ? *designFinderOverride : ResourceTables::Finder());
    // A zoom or a resize never waits for the pictures at the new size: they are decoded in the
    // background, the art at the old size standing in.
    renderer->getArtCache().setDecodeInBackground (artPreparedAsOnScreen);
    registerNumstepsFactories();

    if (renderer->loadFromBinaryData())
    {
        renderer->root.setVisible (true);
        addAndMakeVisible (renderer->root);
        wireControls();
        resized();

        // The page on show is drawn once before the window opens, so that its first paint finds
        // every picture decoded at the size shown and the window never opens empty.
        if (artPreparedAsOnScreen)
            renderer->root.createComponentSnapshot (renderer->root.getLocalBounds(), true, renderer->uiScale);
    }
    else
    {
        renderer.reset();
    }

    editorReady = true;
}

PluginEditor::~PluginEditor()
{
    stopTimer();
    cancelPendingUpdate();

    // A popup menu still open (or dismissed, its deletion not yet run) lives in the editor but is
    // owned by the modal manager: end it with the window, so nothing it holds outlives the editor.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* menu = dynamic_cast<DropdownMenu*> (getChildComponent (i)))
            delete menu;

    // This write also stands for one a resize still had waiting.
    settingsSaver.cancel();
    processor.userSettings.save();

    if (resizableCorner != nullptr)
        resizableCorner->removeMouseListener (&settingsSaver);

    if (renderer != nullptr)
        renderer->root.setLookAndFeel (nullptr);

    for (auto* parameter : processor.getParameters())
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            processor.parameters.removeParameterListener (withID->paramID, this);

    processor.removeStateListener (this);
}

//==============================================================================
void PluginEditor::timerCallback()
{
    // Parameters the audio thread changed: their checks run as any other thread's would.
    if (parameterNoticePending.exchange (false))
        triggerAsyncUpdate();

    if (renderer == nullptr)
        return;

    takeAudioThreadNotices();

    // A window no one can see is not refreshed. Hidden, it is asked every tick, so that it shows the
    // present again as soon as it is back; shown, every half second.
    if (hiddenFromUser || ++ticksSinceShownCheck >= 15)
    {
        ticksSinceShownCheck = 0;
        hiddenFromUser = getPeer() != nullptr && ! isShowing();
    }

    if (! hiddenFromUser)
        updateDisplays();

    if (timerTicks++ >= 29)
    {
        timerTicks = 0;

        if (! processor.isLoading.load() && ! processor.sampleManager.isLoadingRoundRobins())
            processor.updateLoadedMemory();
    }
}

void PluginEditor::parameterChanged (const juce::String& parameterID, float)
{
    // Any thread: flags and one coalesced update, nothing else. Nothing here allocates.
    bool global = false;

    for (auto* id : soundDesignParams)
        if (parameterID == id)
            global = true;

    if (global)
        soundDesignDirty.store (true);
    else if (parameterID.containsChar ('_') && laneOfParameter (parameterID) >= 0)
        laneParamsDirty.store (true);

    // Posting a message takes the message queue's lock and may grow it: the audio thread leaves
    // the update to the next tick instead.
    if (RealtimeThread::isCurrent())
        parameterNoticePending.store (true);
    else
        triggerAsyncUpdate();
}

void PluginEditor::handleAsyncUpdate()
{
    const bool loading = processor.presetLoadInProgress.load();
    const bool global = soundDesignDirty.exchange (false);
    const bool lane = laneParamsDirty.exchange (false);

    // While a load applies its values the flags are only consumed: the load's own references
    // decide what counts as modified.
    if ((global || lane) && ! loading)
    {
        ++modifiedChecks;

        if (global)
            processor.checkBeatModified();

        if (lane)
        {
            processor.checkKitModified();
            processor.checkBeatModified();
        }
    }

    if (pendingMidiDragFile.isNotEmpty())
        performMidiDragDrop();
}

void PluginEditor::stateChanged (PluginProcessor::StateChangeType type)
{
    // The audio thread must neither allocate nor post: it leaves a flag for the next tick.
    if (RealtimeThread::isCurrent())
    {
        switch (type)
        {
            case PluginProcessor::StateChangeType::everything:
                everythingNoticePending.store (true);
                break;
            case PluginProcessor::StateChangeType::pattern:
                patternNoticePending.store (true);
                break;
            case PluginProcessor::StateChangeType::transport: // the refresh shows the transport anyway
            case PluginProcessor::StateChangeType::kit:
                break;
        }
        return;
    }

    juce::Component::SafePointer<PluginEditor> editor (this);
    juce::MessageManager::callAsync ([editor, type] {
        if (editor != nullptr)
            editor->refreshForStateChange (type);
    });
}

void PluginEditor::takeAudioThreadNotices()
{
    if (everythingNoticePending.exchange (false))
    {
        patternNoticePending.store (false);
        refreshForStateChange (PluginProcessor::StateChangeType::everything);
    }

    if (patternNoticePending.exchange (false))
        refreshForStateChange (PluginProcessor::StateChangeType::pattern);
}

void PluginEditor::refreshForStateChange (PluginProcessor::StateChangeType type)
{
    using Type = PluginProcessor::StateChangeType;

    if (type == Type::pattern)
    {
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            syncStepLaneData (lane);
        return;
    }

    if (type != Type::everything)
        return;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        syncStepLaneData (lane);

        if (renderer == nullptr)
            continue;

        if (auto* menu = renderer->findElement ("lane" + juce::String (lane) + "_param_menu"))
        {
            menu->textContent = EditorTables::stepTypeLabel (processor.laneStepType[lane].get());
            menu->repaint();
        }
    }

    if (renderer != nullptr)
    {
        if (auto* lock = renderer->findElement ("sd_lock"))
        {
            lock->toggled = processor.soundDesignLocked.load();
            lock->updateFrameFromState();
        }

        if (auto* lock = renderer->findElement ("kit_lock"))
        {
            lock->toggled = processor.kitLocked.load();
            lock->updateFrameFromState();
        }

        if (auto* output = renderer->findElement ("output"))
        {
            output->textContent = EditorTables::outputLabelForLane (processor, selectedDrum);
            output->repaint();
        }
    }

    // A loaded state may carry another width: take it (limited to what the window allows).
    const int stored = processor.windowWidth.load();

    if (stored >= 1 && constrainer.getFixedAspectRatio() > 0.0)
    {
        const int width = usableWindowWidth (stored);

        if (std::abs (width - getWidth()) >= 3)
            setBounds (getX(), getY(), width, juce::roundToInt (width / constrainer.getFixedAspectRatio()));
    }
}

//==============================================================================
void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0d0d1a));
}

void PluginEditor::parentHierarchyChanged()
{
    const auto tag = juce::SystemStats::getEnvironmentVariable ("ZORV_WORKTREE", {});

    if (tag.isEmpty() || getParentComponent() == nullptr)
        return;

    auto* top = getTopLevelComponent();

    if (top != nullptr && top != this && ! top->getName().containsChar ('['))
        top->setName (top->getName() + " [" + tag + "]");
}

int PluginEditor::getControlParameterIndex (juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        const auto found = componentToParamIndex.find (c);

        if (found != componentToParamIndex.end())
            return found->second;
    }

    return -1;
}

StepLane* PluginEditor::getStepLane (int lane) const noexcept
{
    return juce::isPositiveAndBelow (lane, DrumConstants::NUM_LANES) ? stepLanes[(size_t) lane].get() : nullptr;
}

//==============================================================================
// The processor's editor factory lives with the editor, so the engine never includes it.
juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginEditor (*this); }
