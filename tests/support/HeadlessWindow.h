#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A desktop window for headless tests: it holds a component on the desktop through a window peer
    of its own that no display backs. Inside it components are showing, so they take the keyboard
    focus as they would on screen, and typed keys reach them the way the platform delivers them:
    through the peer, to the component with the focus (or to the modal one). Message thread only. */
class HeadlessWindow final : public juce::Component
{
public:
    explicit HeadlessWindow (juce::Component& content)
    {
        setBounds (content.getBounds().withZeroOrigin());
        content.setTopLeftPosition (0, 0);
        addAndMakeVisible (content);
        setVisible (true);
        addToDesktop (0);
    }

    ~HeadlessWindow() override
    {
        removeAllChildren();
        removeFromDesktop();
    }

    /** A key as the platform delivers it. */
    void type (const juce::KeyPress& key)
    {
        if (auto* peer = getPeer())
            peer->handleKeyPress (key);
    }

    /** Each character as a key press. */
    void type (const juce::String& text)
    {
        for (auto c : text)
            type (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
    }

    /** The component holding the keyboard focus, or null. */
    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

protected:
    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new Peer (*this, styleFlags); }

private:
    /** Holds the bounds and the minimised state, is always focused; draws nothing. */
    class Peer final : public juce::ComponentPeer
    {
    public:
        Peer (juce::Component& c, int styleFlags) : juce::ComponentPeer (c, styleFlags) {}

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        void setMinimised (bool shouldBeMinimised) override { minimised = shouldBeMinimised; }
        bool isMinimised() const override { return minimised; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        bool isFocused() const override { return true; }
        void grabFocus() override {}
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
        void repaint (const juce::Rectangle<int>&) override {}
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

    private:
        juce::Rectangle<int> bounds;
        bool minimised = false;
    };
};
