/*
 * Lays out the keys from the component's size, finds the one under the pointer, and turns presses
 * and releases into note callbacks. Press and paint both rebuild the rectangles first, so hit
 * testing and drawing use the same geometry even after a resize. A key's role follows from the
 * mapped notes and the measure keys and picks its colours, while one shared set of lit notes,
 * written by the mouse and by the owner, picks the resting or the lit fill. A release refers to
 * the note remembered at the press.
 */
#include "ui/widgets/PianoKeyboard.h"

namespace
{
constexpr float blackKeyWidth = 0.6f;  // of a white key's width
constexpr float blackKeyHeight = 0.6f; // of the keyboard's height
constexpr float blackKeyCorner = 2.0f;
constexpr float labelHeight = 9.0f;
constexpr int lowestVelocity = 20, highestVelocity = 127;

enum class Role
{
    manual,
    bar,
    inactive
};

// Works out the role on demand from the two maps, so fill and label colour agree and nothing needs
// updating when a mapping changes.
Role roleOf (const PianoKeyboard& keyboard, int note)
{
    if (keyboard.mappedNotes.count (note) != 0)
        return Role::manual; // a mapped note that is also a measure key plays its drum
    if (keyboard.barKeys.count (note) != 0)
        return Role::bar;
    return Role::inactive;
}

juce::Colour labelColour (Role role)
{
    switch (role)
    {
        case Role::manual:
            return juce::Colour (0x99ffffff);
        case Role::bar:
            return juce::Colour (0xccffffff);
        case Role::inactive:
            break;
    }
    return juce::Colour (0xff444444);
}
} // namespace

const PianoKeyboard::Palette PianoKeyboard::whiteManual { juce::Colour (0xffb67172), juce::Colour (0xffd98a8b), juce::Colour (0xff9e5c5d) };
const PianoKeyboard::Palette PianoKeyboard::blackManual { juce::Colour (0xff4d292a), juce::Colour (0xffff4d4d), juce::Colour (0xff3a1e1f) };
// Lit measure keys turn darker, whereas lit keys of the other two roles turn lighter.
const PianoKeyboard::Palette PianoKeyboard::whiteBar { juce::Colour (0xff727db0), juce::Colour (0xff5a68a0), juce::Colour (0xff5f6a9a) };
const PianoKeyboard::Palette PianoKeyboard::blackBar { juce::Colour (0xff3d4470), juce::Colour (0xff2e3560), juce::Colour (0xff2e3460) };
const PianoKeyboard::Palette PianoKeyboard::whiteInactive { juce::Colour (0xff909090), juce::Colour (0xffb0b0b0), juce::Colour (0xff777777) };
const PianoKeyboard::Palette PianoKeyboard::blackInactive { juce::Colour (0xff323232), juce::Colour (0xff525252), juce::Colour (0xff222222) };

PianoKeyboard::PianoKeyboard()
{
    setInterceptsMouseClicks (true, false);
    keyRects.reserve ((size_t) (highestNote - lowestNote + 1));
}

PianoKeyboard::~PianoKeyboard() = default;

//==============================================================================
void PianoKeyboard::setKeyActive (int note, bool on)
{
    // The mouse handlers write the same set. It does not count who lit a key, so the last write
    // decides.
    if (on)
        litNotes.insert (note);
    else
        litNotes.erase (note);
    repaint();
}

void PianoKeyboard::setMappedNotes (std::set<int> notes)
{
    mappedNotes = std::move (notes);
    repaint();
}

void PianoKeyboard::setBarKeys (std::map<int, int> keys)
{
    barKeys = std::move (keys);
    repaint();
}

void PianoKeyboard::setArticulationInfo (std::map<int, ArticulationInfo> info)
{
    articulationInfo = std::move (info);
}

bool PianoKeyboard::isBlackNote (int note) noexcept
{
    // The second modulo keeps the remainder in 0 to 11 for negative notes too: -2 gives -2, then
    // 10, a black key.
    switch (((note % 12) + 12) % 12)
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

const PianoKeyboard::Palette& PianoKeyboard::paletteFor (int note) const noexcept
{
    const bool black = isBlackNote (note);
    switch (roleOf (*this, note))
    {
        case Role::manual:
            return black ? blackManual : whiteManual;
        case Role::bar:
            return black ? blackBar : whiteBar;
        case Role::inactive:
            break;
    }
    return black ? blackInactive : whiteInactive;
}

//==============================================================================
void PianoKeyboard::rebuildKeyRects()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float whiteWidth = W / (float) numWhiteKeys;

    keyRects.clear();
    int whiteIndex = 0;
    for (int note = lowestNote; note <= highestNote; ++note)
        if (! isBlackNote (note))
            keyRects.push_back ({ note, false, (float) whiteIndex++ * whiteWidth, 0.0f, whiteWidth, H });

    // A black key is centred on the line between its two white neighbours.
    whiteIndex = 0;
    // whiteIndex now counts the white keys already passed, which is also the index of the line to
    // their right.
    for (int note = lowestNote; note <= highestNote; ++note)
    {
        if (! isBlackNote (note))
        {
            ++whiteIndex;
            continue;
        }
        // With white keys 20 px wide, note 37 follows one white key: its line is at 20, its width
        // is 12, so it spans 14 to 26.
        const float x = (float) whiteIndex * whiteWidth - 0.5f * blackKeyWidth * whiteWidth;
        keyRects.push_back ({ note, true, x, 0.0f, blackKeyWidth * whiteWidth, blackKeyHeight * H });
    }
}

const PianoKeyboard::KeyRect* PianoKeyboard::keyAt (juce::Point<float> p) const noexcept
{
    auto contains = [p] (const KeyRect& k) {
        // Left and top edges belong to the key, right and bottom edges do not, so a point on the
        // line between two white keys hits only the right one.
        return p.x >= k.x && p.y >= k.y && p.x < k.x + k.w && p.y < k.y + k.h;
    };

    // Black keys lie over the white ones: they are tried first.
    for (auto it = keyRects.rbegin(); it != keyRects.rend(); ++it)
        if (it->isBlack && contains (*it))
            return &*it;
    for (const auto& k : keyRects)
        if (! k.isBlack && contains (k))
            return &k;
    return nullptr;
}

void PianoKeyboard::mouseDown (const juce::MouseEvent& e)
{
    // A press may come before the first paint at this size, so the rectangles can't be assumed
    // current.
    rebuildKeyRects();
    const auto* key = keyAt (e.position);
    if (key == nullptr || key->note < 0)
        return;

    // The note is copied out because `key` points into keyRects, which a rebuild during the
    // callback below would invalidate.
    const int note = key->note;
    // The depth is relative to the key that was hit, so a black key reaches full velocity at its
    // own, higher bottom edge. A quarter of the way down gives 20 + 107 * 0.25 = 46.75, rounded to
    // 47.
    const float f = key->h > 0.0f ? (e.position.y - key->y) / key->h : 0.0f;
    const int velocity = f < 0.0f ? lowestVelocity
                                  : juce::roundToInt ((float) lowestVelocity + (float) (highestVelocity - lowestVelocity) * juce::jmin (f, 1.0f));

    pressedNote = note;
    litNotes.insert (note);
    repaint();

    if (onNoteOn)
        onNoteOn (note, velocity);
}

void PianoKeyboard::mouseDrag (const juce::MouseEvent&)
{
    // Dragging across the keys plays nothing: the release belongs to the key first pressed.
}

void PianoKeyboard::mouseUp (const juce::MouseEvent&)
{
    // Without a press that hit a key there is no note to release, for instance when the press
    // missed them all.
    if (pressedNote < 0)
        return;

    const int note = pressedNote;
    litNotes.erase (note);
    repaint();
    if (onNoteOff)
        onNoteOff (note);
    // Cleared only after the callback, so during onNoteOff the field still names the note being
    // released.
    pressedNote = -1;
}

//==============================================================================
void PianoKeyboard::paint (juce::Graphics& g)
{
    rebuildKeyRects();

    const auto labelFont = (labelTypeface != nullptr ? juce::Font (labelTypeface) : juce::Font()).withHeight (labelHeight);

    // White keys are painted completely before the black ones, which overlap them.
    for (const auto& k : keyRects)
    {
        if (k.isBlack)
            continue;
        const auto& palette = paletteFor (k.note);
        g.setColour (litNotes.count (k.note) != 0 ? palette.active : palette.fill);
        g.fillRect (k.x + 0.5f, k.y + 0.5f, juce::jmax (0.0f, k.w - 1.0f), juce::jmax (0.0f, k.h - 1.0f));
        g.setColour (palette.border);
        g.drawRect (juce::Rectangle<float> (k.x, k.y, k.w, k.h), 1.0f);

        if (k.note % 12 == 0)
        {
            g.setColour (labelColour (roleOf (*this, k.note)));
            g.setFont (labelFont);
            // Note 36 is labelled C1 and note 72 is labelled C4.
            g.drawText ("C" + juce::String (k.note / 12 - 2), juce::Rectangle<float> (k.x + 3.0f, k.y + k.h - 20.0f, k.w - 3.0f, 16.0f), juce::Justification::bottomLeft, false);
        }
    }

    for (const auto& k : keyRects)
    {
        if (! k.isBlack)
            continue;
        const auto& palette = paletteFor (k.note);
        g.setColour (litNotes.count (k.note) != 0 ? palette.active : palette.fill);
        g.fillRoundedRectangle (k.x, k.y, k.w, k.h, blackKeyCorner);
        g.setColour (palette.border);
        // The half-pixel inset keeps the one-pixel outline inside the key's rectangle.
        g.drawRoundedRectangle (k.x + 0.5f, k.y + 0.5f, juce::jmax (0.0f, k.w - 1.0f), juce::jmax (0.0f, k.h - 1.0f), blackKeyCorner, 1.0f);
    }
}
