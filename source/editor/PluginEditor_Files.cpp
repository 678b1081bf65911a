// Bars dragged out of the window as MIDI files.
#include "editor/PluginEditor.h"

#include "common/AtomicFile.h"
#include "ui/XdndDragSource.h"

#include <cmath>

namespace
{
constexpr int ticksPerQuarter = 960;

const PluginEditor::MidiDragHooks* dragHooks = nullptr;

/** The swing grid in ticks for each swing division (quarters .. thirty-seconds). */
double swingGridTicks (int division) noexcept
{
    switch (division)
    {
        case 0:
            return 960.0;
        case 1:
            return 480.0;
        case 2:
            return 240.0;
        case 3:
            return 120.0;
        default:
            return 240.0;
    }
}

/** Moves a hit at tick t by the swing: most on the off-beat of each pair of grid units, falling
    linearly to nothing a quarter of the pair before and after it. A negative t is never moved. */
double swung (double t, double amount, int division, double speed) noexcept
{
    const int unit = (int) (swingGridTicks (division) / speed);

    if (unit <= 0)
        return t;

    const int within = (int) t % (2 * unit);
    const int half = unit / 2;

    if (within < half || within >= unit + half)
        return t;

    const float shape = within < unit ? (float) (within - half) / (float) (unit - half)
                                      : (float) (unit + half - within) / (float) half;
    return t + (double) unit * (double) shape * amount * 0.48;
}
} // namespace

void PluginEditor::setMidiDragHooksForTests (const MidiDragHooks* hooks) { dragHooks = hooks; }

juce::MidiMessageSequence PluginEditor::shownBarAsMidi() const
{
    juce::MidiMessageSequence sequence;
    const int bar = processor.currentBar.get();
    const float speedSetting = processor.playbackSpeed.get();
    const double speed = std::isfinite (speedSetting) && speedSetting > 0.0f ? (double) speedSetting : 1.0;
    const double barTicks = (double) processor.timeSigNumerator.get() * 4.0 / (double) processor.timeSigDenominator.get()
                            * ticksPerQuarter / speed;

    if (juce::isPositiveAndBelow (bar, DrumConstants::NUM_BARS))
    {
        const double last = barTicks - 1.0;
        const double swing = processor.swingParam != nullptr ? (double) processor.swingParam->load() : 0.0;
        const int division = processor.swingDivision.get();

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            // A lane whose mute cannot be read counts as audible.
            if (auto* mute = getMuteParam (lane); mute != nullptr && mute->getValue() >= 0.5f)
                continue;

            const auto& pattern = processor.pattern[bar].lanes[lane];
            const int steps = pattern.numSteps.get();
            const double stepTicks = barTicks / steps;

            for (int step = 0; step < steps; ++step)
            {
                const int substeps = pattern.numSubsteps[step].get();
                const double subTicks = stepTicks / substeps;
                const int articulation = pattern.articulation[step].get();

                // The mapping's first drum slot of this lane and articulation gives the note.
                int note = PluginProcessor::DRUM_NOTES[lane];

                for (int slot = 0; slot < MidiMapping::FIRST_MEASURE_SLOT; ++slot)
                {
                    const auto& s = processor.midiMapping.slots[slot];

                    if (s.lane == lane && s.articulation == articulation)
                    {
                        if (const int mapped = s.note.load(); mapped >= 0)
                            note = mapped;
                        break;
                    }
                }

                for (int substep = 0; substep < substeps; ++substep)
                {
                    const auto& data = pattern.steps[step][substep];
                    const float velocity = data.velocity.get();

                    if (! (velocity > 0.0f))
                        continue;

                    // Positive feel plays early.
                    double t = step * stepTicks + substep * subTicks - 0.25 * (double) data.feel.get() * subTicks;

                    if (swing > 0.0)
                        t = swung (t, swing, division, speed);

                    const auto byte = (juce::uint8) juce::jlimit (1, 127, (int) (velocity * 127.0f));
                    const double on = juce::jlimit (0.0, last, t);
                    sequence.addEvent (juce::MidiMessage::noteOn (1, note % 128, byte), on);
                    sequence.addEvent (juce::MidiMessage::noteOff (1, note % 128), on + subTicks / 2.0);
                }
            }
        }
    }

    // Never an empty file: a silent bar exports one quiet middle C of a quarter bar.
    if (sequence.getNumEvents() == 0)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0.0);
        sequence.addEvent (juce::MidiMessage::noteOff (1, 60), barTicks / 4.0);
    }

    sequence.sort(); // stable: equal times keep their order
    sequence.updateMatchedPairs();
    return sequence;
}

void PluginEditor::exportShownBarForDrag()
{
    bool idle = false;

    if (! midiDragBusy.compare_exchange_strong (idle, true))
        return;

    // The user's own folder, not the shared temporary one, where anyone could plant a link under
    // the export's name; it is checked on every export and a folder that fails leaves no drag.
    const auto folder = dragHooks != nullptr ? dragHooks->folder : AtomicFile::privateFolder();
    const auto name = "ZORV Measure " + juce::String (processor.currentBar.get() + 1) + ".mid";

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (shownBarAsMidi());

    // A fresh file each time, checked and renamed into place: a failure leaves no drag, and an
    // older export under that name (which another program may still hold) is never dragged.
    juce::MemoryOutputStream bytes;

    if (! file.writeTo (bytes, 0) || ! AtomicFile::writePrivate (folder, name, bytes.getData(), bytes.getDataSize()))
    {
        midiDragBusy.store (false);
        return;
    }

    pendingMidiDragFile = folder.getChildFile (name).getFullPathName();
    performMidiDragDrop();
}

void PluginEditor::performMidiDragDrop()
{
    if (pendingMidiDragFile.isEmpty())
    {
        midiDragBusy.store (false);
        return;
    }

    const juce::File file (pendingMidiDragFile);

    if (! file.existsAsFile())
    {
        pendingMidiDragFile = {};
        midiDragBusy.store (false);
        return;
    }

    // Elsewhere the asynchronous update tries again.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;

    if (dragHooks != nullptr)
    {
        if (dragHooks->startDrag)
            dragHooks->startDrag (pendingMidiDragFile);
    }
    else
    {
        juce::Component::SafePointer<PluginEditor> editor (this);
        const auto bringBack = [editor] {
            // The drop target took the focus: the window comes back to the front.
            if (editor == nullptr)
                return;

            if (auto* window = editor->getTopLevelComponent(); window != nullptr && window->isOnDesktop())
                window->toFront (true);
        };

        // On X11 the framework's drag leaves targets that accept with move or link empty-handed: a
        // drag source of our own carries it there, and the framework's drag is what is left when
        // ours cannot start.
        if (! XdndDragSource::startFileDrag (file, *this, bringBack))
            juce::DragAndDropContainer::performExternalDragDropOfFiles ({ pendingMidiDragFile }, false, this, bringBack);
    }

    pendingMidiDragFile = {};
    midiDragBusy.store (false);
}
