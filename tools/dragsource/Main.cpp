// A small window that offers one file for dragging: press in it and drag, and the file goes out as an
// external file drag (XDND on X11), as a file manager would offer it. The other end of a drop into the
// app, for the window test.
//   zorv_dragsource <file> [x y]
// It prints "drag started" when the drag begins and "drag ended" when it is over, then quits.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
class DragArea final : public juce::Component
{
public:
    explicit DragArea (juce::File fileToOffer) : file (std::move (fileToOffer)) { setSize (320, 240); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (dragging ? juce::Colours::darkorange : juce::Colours::darkslateblue);
        g.setColour (juce::Colours::white);
        g.drawFittedText ("Drag " + file.getFileName() + " from here", getLocalBounds().reduced (10),
                          juce::Justification::centred, 3);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (dragging || e.getDistanceFromDragStart() < 4)
            return;

        dragging = true;
        repaint();
        std::puts ("drag started");
        std::fflush (stdout);

        const bool started = juce::DragAndDropContainer::performExternalDragDropOfFiles (
            { file.getFullPathName() }, false, this, [] {
                std::puts ("drag ended");
                std::fflush (stdout);
                // Quit once the drop has been delivered.
                juce::Timer::callAfterDelay (500, [] { juce::JUCEApplicationBase::quit(); });
            });

        if (! started)
        {
            std::puts ("drag refused");
            std::fflush (stdout);
            dragging = false;
            repaint();
        }
    }

private:
    juce::File file;
    bool dragging = false;
};

class DragWindow final : public juce::DocumentWindow
{
public:
    DragWindow (const juce::String& title, juce::File file, juce::Point<int> position)
        : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (false);
        setContentOwned (new DragArea (std::move (file)), true);
        setTopLeftPosition (position);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplicationBase::quit(); }
};

class DragSourceApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "ZORV Drag Source"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        const juce::File file = args.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);

        if (! file.existsAsFile())
        {
            std::fputs ("usage: zorv_dragsource <file> [x y]\n", stderr);
            setApplicationReturnValue (2);
            quit();
            return;
        }

        const juce::Point<int> position (args.size() >= 3 ? args[1].getIntValue() : 100,
                                         args.size() >= 3 ? args[2].getIntValue() : 100);
        window = std::make_unique<DragWindow> (getApplicationName(), file, position);
    }

    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<DragWindow> window;
};
} // namespace

START_JUCE_APPLICATION (DragSourceApp)
