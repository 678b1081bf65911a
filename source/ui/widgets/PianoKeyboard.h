#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

/** The on-screen keyboard of the keyboard drawer: MIDI notes 36 to 72, 22 white and 15 black keys.

    Each key is coloured by its role in the active MIDI mapping (a note that plays a drum, a measure
    key that starts a bar, or neither) and lights while it sounds. A press reports the note with a
    velocity from how far down the key was hit (top edge 20, bottom edge 127); its release reports
    the note off, wherever the pointer is by then. Dragging across keys plays nothing new.

    The keyboard keeps its own copy of the note roles and lights; the owner writes them through the
    setters. Message thread only. */
class PianoKeyboard final : public juce::Component
{
public:
    static constexpr int lowestNote = 36;
    static constexpr int highestNote = 72;
    static constexpr int numWhiteKeys = 22;

    struct KeyRect
    {
        int note = -1;
        bool isBlack = false;
        float x = 0, y = 0, w = 0, h = 0;
    };

    /** Which drum articulation a note plays; kept for the owner, not used for drawing. */
    struct ArticulationInfo
    {
        int lane = 0;
        int articulation = 0;
    };

    /** Key colours of one role: the fill, the fill while lit, and the outline. */
    struct Palette
    {
        juce::Colour fill, active, border;
    };

    static const Palette whiteManual, blackManual, whiteBar, blackBar, whiteInactive, blackInactive;

    PianoKeyboard();
    ~PianoKeyboard() override;

    //==============================================================================
    /** A key was pressed: (note, velocity 20..127). */
    std::function<void (int note, int velocity)> onNoteOn;
    /** The key pressed by the mouse was released. */
    std::function<void (int note)> onNoteOff;

    std::vector<KeyRect> keyRects; // rebuilt from the size before every press and paint
    std::set<int> mappedNotes;     // notes that play a drum articulation
    std::map<int, int> barKeys;    // measure-key note -> bar 0..7
    std::map<int, ArticulationInfo> articulationInfo;
    std::set<int> litNotes;
    int pressedNote = -1;
    juce::Typeface::Ptr labelTypeface; // octave labels; null means the default typeface

    /** Lights or darkens a key; repaints in any case. */
    void setKeyActive (int note, bool on);
    void setMappedNotes (std::set<int> notes);
    void setBarKeys (std::map<int, int> keys);
    /** Replaces the articulation map; nothing is drawn from it, so nothing repaints. */
    void setArticulationInfo (std::map<int, ArticulationInfo> info);

    /** Recomputes keyRects from the current size: the white keys in note order, then the black. */
    void rebuildKeyRects();

    static bool isBlackNote (int note) noexcept;

    /** The palette a note is drawn with: Manual when mapped, else Bar when a measure key, else
        Inactive; white or black by the note. */
    const Palette& paletteFor (int note) const noexcept;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    const KeyRect* keyAt (juce::Point<float> position) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoKeyboard)
};
