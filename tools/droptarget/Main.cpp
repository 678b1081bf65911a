// A small window that takes one dropped file, reads it as a Standard MIDI File and writes what it
// found to a result file, then quits: the other end of a file drag out of the app, for the window test.
//   zorv_droptarget <result file> [x y] [--answer copy|move|link|private]
// The result is one line: "ok <tracks> <notes>" for a MIDI file with at least one note, else
// "bad <reason>". Without --answer the window is the framework's own drop target (which answers a
// drag with the action the source proposed); with it, a bare XDND target that accepts with that
// action whatever the source proposed, as some programs do.

#include "XdndTarget.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
juce::String readMidi (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "bad cannot open " + file.getFullPathName();

    juce::MidiFile midi;
    if (! midi.readFrom (in))
        return "bad not a MIDI file: " + file.getFullPathName();

    int notes = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn())
                ++notes;

    if (notes == 0)
        return "bad no notes in " + file.getFullPathName();

    return "ok " + juce::String (midi.getNumTracks()) + " " + juce::String (notes);
}

/** Writes the result line for what was dropped and quits. */
void reportDrop (const juce::File& result, const juce::StringArray& files, const juce::String& problem = {})
{
    const auto line = files.isEmpty() ? "bad nothing dropped" + (problem.isEmpty() ? juce::String() : ": " + problem)
                                      : readMidi (juce::File (files[0]));
    // Written beside and renamed, so a reader never sees half a line.
    const auto partial = result.getSiblingFile (result.getFileName() + ".partial");
    if (partial.replaceWithText (line + "\n"))
        partial.moveFileTo (result);
    juce::JUCEApplicationBase::quit();
}

class DropArea final : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    explicit DropArea (juce::File resultFile) : result (std::move (resultFile)) { setSize (320, 240); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (hovering ? juce::Colours::darkgreen : juce::Colours::darkslategrey);
        g.setColour (juce::Colours::white);
        g.drawText ("Drop a MIDI file here", getLocalBounds(), juce::Justification::centred);
    }

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override { setHovering (true); }
    void fileDragExit (const juce::StringArray&) override { setHovering (false); }

    void filesDropped (const juce::StringArray& files, int, int) override { reportDrop (result, files); }

private:
    void setHovering (bool now)
    {
        hovering = now;
        repaint();
    }

    juce::File result;
    bool hovering = false;
};

class DropWindow final : public juce::DocumentWindow
{
public:
    DropWindow (const juce::String& title, juce::File result, juce::Point<int> position)
        : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (false);
        setContentOwned (new DropArea (std::move (result)), true);
        setTopLeftPosition (position);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplicationBase::quit(); }
};

class DropTargetApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "ZORV Drop Target"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        auto args = getCommandLineParameterArray();
        juce::String answer;

        if (const auto index = args.indexOf ("--answer"); index >= 0)
        {
            answer = args[index + 1];
            args.removeRange (index, 2);
        }

        if (args.isEmpty() || (answer.isNotEmpty() && ! juce::StringArray { "copy", "move", "link", "private" }.contains (answer)))
        {
            std::fputs ("usage: zorv_droptarget <result file> [x y] [--answer copy|move|link|private]\n", stderr);
            setApplicationReturnValue (2);
            quit();
            return;
        }

        const juce::File result = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
        const juce::Point<int> position (args.size() >= 3 ? args[1].getIntValue() : 100,
                                         args.size() >= 3 ? args[2].getIntValue() : 100);

        if (answer.isEmpty())
        {
            window = std::make_unique<DropWindow> (getApplicationName(), result, position);
            return;
        }

        target = XdndTarget::open (getApplicationName(), position.x, position.y, answer,
                                   [result] (const juce::StringArray& files, const juce::String& problem) {
                                       reportDrop (result, files, problem);
                                   });

        if (target == nullptr)
        {
            std::fputs ("zorv_droptarget: no display\n", stderr);
            setApplicationReturnValue (1);
            quit();
        }
    }

    void shutdown() override
    {
        window = nullptr;
        target = nullptr;
    }

private:
    std::unique_ptr<DropWindow> window;
    std::unique_ptr<XdndTarget> target;
};
} // namespace

START_JUCE_APPLICATION (DropTargetApp)
