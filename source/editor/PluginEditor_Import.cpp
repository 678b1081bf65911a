// A MIDI file dropped on the window becomes one bar of the pattern: the bar whose button it was
// dropped on, else the bar on show. A file that cannot be imported changes nothing; when it is too
// large, not a regular file, or not a MIDI file that can be read, a warning box says so.
#include "editor/PluginEditor.h"

#include "presets/MidiBar.h"
#include "ui/NativeDialogs.h"

#include <algorithm>

namespace
{
bool isMidiPath (const juce::String& path)
{
    return path.endsWithIgnoreCase (".mid") || path.endsWithIgnoreCase (".midi");
}

/** Whether the component and every parent up to `top` are visible: a button on a hidden page is not
    under the pointer, wherever its area lies. */
bool visibleWithin (const juce::Component& component, const juce::Component& top)
{
    for (auto* c = &component; c != nullptr && c != &top; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    return true;
}
} // namespace

bool PluginEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(), isMidiPath);
}

void PluginEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (renderer == nullptr)
        return;

    const int bar = dropTargetBar ({ x, y });

    // The first MIDI file of the drop; later ones are left alone. A folder named like one is taken
    // only when the drop holds no such file, to say why nothing was imported.
    juce::File file, folder;

    for (const auto& path : files)
        if (isMidiPath (path) && juce::File::isAbsolutePath (path))
        {
            const juce::File candidate (path);

            if (candidate.existsAsFile())
            {
                file = candidate;
                break;
            }

            if (folder == juce::File() && candidate.isDirectory())
                folder = candidate;
        }

    if (file == juce::File())
        file = folder;

    if (file == juce::File())
        return;

    importMidiFileToBar (file, bar);
}

int PluginEditor::dropTargetBar (juce::Point<int> position) const
{
    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        if (auto* button = renderer->findElement ("btn_bar" + juce::String (bar + 1)))
            if (visibleWithin (*button, *this) && getLocalArea (button, button->getLocalBounds()).contains (position))
                return bar;

    return processor.currentBar.get();
}

void PluginEditor::importMidiFileToBar (const juce::File& file, int bar)
{
    if (! juce::isPositiveAndBelow (bar, DrumConstants::NUM_BARS))
        return;

    const auto name = "\"" + file.getFileName() + "\"";
    const auto tooLarge = [&] {
        NativeDialogs::showWarning ("MIDI File Too Large", name + " is larger than 16 MB, so nothing was imported.\n\n"
                                                                  "A bar of drums is a MIDI file of a few kilobytes.");
    };

    // Only a regular file is read, and never more of it than the import takes.
    juce::MemoryBlock bytes;

    switch (MidiBar::readFile (file, bytes))
    {
        case MidiBar::FileRead::read:
            break;

        case MidiBar::FileRead::tooLarge:
            tooLarge();
            return;

        case MidiBar::FileRead::notAFile:
            NativeDialogs::showWarning ("MIDI File Not Read", name + " is a folder, a pipe or a device, not a MIDI file, so nothing was imported.");
            return;

        case MidiBar::FileRead::unreadable:
            NativeDialogs::showWarning ("MIDI File Not Read", name + " could not be read, so nothing was imported.");
            return;
    }

    const MidiBar::Timing timing { processor.timeSigNumerator.get(), processor.timeSigDenominator.get(),
                                         processor.playbackSpeed.get() };

    switch (MidiBar::importBar (bytes.getData(), bytes.getSize(), processor.midiMapping, timing, processor.pattern[bar]))
    {
        case MidiBar::Outcome::imported:
            processor.checkBeatModified();
            processor.notifyStateListeners (PluginProcessor::StateChangeType::pattern);

            for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
                syncStepLaneData (lane);

            notifyHostOfStateChange();
            return;

        case MidiBar::Outcome::tooLarge:
            tooLarge();
            return;

        case MidiBar::Outcome::notMidi:
            NativeDialogs::showWarning ("Not a MIDI File", name + " is not a Standard MIDI File that ZORV can read, so nothing was imported.");
            return;

        case MidiBar::Outcome::timecode:
            NativeDialogs::showWarning ("Not a MIDI File", name + " counts its time in SMPTE frames, so nothing was imported.\n\n"
                                                                  "ZORV imports MIDI files timed in beats (ticks per quarter note).");
            return;

        case MidiBar::Outcome::noMappedNotes:
            // A file of other instruments' notes: nothing to take, as with an empty first bar.
            return;
    }
}
