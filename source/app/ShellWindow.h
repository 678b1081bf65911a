#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The framework's standalone window and holder (the header is not self-contained: the device
// classes come first).
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "app/RealtimeAudio.h"

#include <functional>

/** The instrument's colours around the editor: a slim title bar that runs into the top bar's
    navy gradient, the editor's own background in the frame, and the top bar's separator colour
    for outlines. */
namespace ShellColours
{
constexpr juce::uint32 frame = 0xff0d0d1a;   // the editor's background
constexpr juce::uint32 outline = 0xff2e2e4c; // the top bar's separators
constexpr juce::uint32 titleTop = 0xff11111f;
constexpr juce::uint32 titleBottom = 0xff17172c; // the top bar's darker end
constexpr juce::uint32 titleRule = 0xff05050c;   // the top bar's bottom rule
constexpr juce::uint32 titleText = 0xffb9b9d3;
constexpr juce::uint32 titleTextInactive = 0xff6c6c88;
constexpr juce::uint32 buttonGlyph = 0xff9d9db8;
constexpr juce::uint32 buttonHover = 0xff2e2e4c;
constexpr juce::uint32 closeHover = 0xffd63a3a;
} // namespace ShellColours

/** Draws the shell's title bar, its two buttons and the window's outline in the instrument's
    colours; everything else is the framework's default look. */
class ShellLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    ShellLookAndFeel();

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX, int titleSpaceW,
                                     const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>&, juce::ResizableWindow&) override;

private:
    juce::Font titleFont (float height) const;

    juce::Typeface::Ptr titleTypeface;
};

//==============================================================================
/** The app's main window: the framework's standalone window (device handling, the settings file's
    keys, the window position, the editor's constrainer, the holder the options menu reaches) in the
    instrument's colours, without the framework's own options button, and with one way to quit:
    the close button, Ctrl+Q (Cmd+Q on a Mac) and the window manager's close all call `onQuit`. It
    also adds the audio thread's real-time request to the device.

    Message thread. */
class ShellWindow final : public juce::StandaloneFilterWindow
{
public:
    ShellWindow (const juce::String& title, juce::PropertySet* settings, std::function<void()> onQuit);
    ~ShellWindow() override;

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** The key that quits: Ctrl+Q (Cmd+Q on a Mac). */
    static bool isQuitKey (const juce::KeyPress&);

private:
    ShellLookAndFeel lookAndFeel;
    std::function<void()> onQuit;
    RealtimeAudioThread realtimeAudio;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShellWindow)
};
