/*
 * Draws the interface's controls, icons and page backgrounds from code and writes them as PNG
 * strips or SVG frame sets. writePictures first gathers each picture's size and frame count from
 * the layout's elements and checks them against two fixed name lists. It then calls Painter::paint
 * once per frame, which turns the frame number into a button state or a knob value and picks the
 * drawing by file name. The helpers issue fills and strokes to a Canvas, so one set of shapes
 * serves both formats. Coordinates are design units; only the PNG branch doubles them.
 */
#include "Art.h"
#include "Canvas.h"
#include "Palette.h"

#include <functional>

namespace zorv::design
{
namespace
{
using namespace palette;
using juce::Colour;
using juce::Path;

constexpr float pi = juce::MathConstants<float>::pi;
// Measured from twelve o'clock, so -travel points to the lower left (-135 degrees) and travel to
// the lower right (135 degrees), with the open quarter at the bottom.
constexpr float travel = 0.75f * pi; // half of the knobs' 270 degrees

/** State of frame f of a frame set: 2 off/on; 3 normal/pressed/hover; 6 off/on x normal/pressed/hover. */
struct FrameState
{
    bool on = false, pressed = false, hover = false;
};

// The frame order is a contract with whatever displays the strips. In a set of six, odd frames are
// on and the pairs are normal, pressed and hover: frame 3 is on and pressed, frame 4 off and
// hovered. A count other than 2, 3 or 6 leaves all three flags false, so single pictures are drawn
// in their normal state.
FrameState stateOf (int frame, int frames)
{
    FrameState s;
    if (frames == 2)
        s.on = frame == 1;
    else if (frames == 3)
    {
        s.pressed = frame == 1;
        s.hover = frame == 2;
    }
    else if (frames == 6)
    {
        s.on = (frame % 2) == 1;
        s.pressed = frame == 2 || frame == 3;
        s.hover = frame == 4 || frame == 5;
    }
    return s;
}

/** Value drawn by frame i of an N-frame knob; bipolar knobs are centred on frame 64. */
float knobValue (int i, int frames, bool bipolar)
{
    // Unipolar frames are spread evenly from 0 to 1: of 128 frames, frame 0 gives 0 and frame 127
    // gives 127 / 127 = 1.
    if (! bipolar)
        return (float) i / (float) (frames - 1);
    const int centre = 64;
    // The two sides have different divisors because 64 is not the exact middle of an even count.
    // With 128 frames, frame 0 gives -64 / 64 = -1, frame 64 gives 0 and frame 127 gives 63 / 63 =
    // 1, so both ends and the centre are reached exactly.
    return i >= centre ? (float) (i - centre) / (float) (frames - 1 - centre) : (float) (i - centre) / (float) centre;
}

// The corner radius comes last; callers pass 0 for square-cornered backgrounds and hairlines.
Path roundedRect (float x, float y, float w, float h, float r)
{
    Path p;
    p.addRoundedRectangle (x, y, w, h, r);
    return p;
}

// Makes circles only, as one radius serves both axes. Ovals are added to a Path directly where
// they are needed.
Path ellipse (float cx, float cy, float r)
{
    Path p;
    p.addEllipse (cx - r, cy - r, 2 * r, 2 * r);
    return p;
}

// Angles are in radians, clockwise from twelve o'clock, which is JUCE's convention for centred
// arcs. Code that places something on such an arc therefore uses sin for x and minus cos for y,
// since y grows downwards. The result is an open path meant for stroking.
Path arc (float cx, float cy, float r, float from, float to)
{
    Path p;
    p.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
    return p;
}

Path line (float x0, float y0, float x1, float y1)
{
    Path p;
    p.startNewSubPath (x0, y0);
    p.lineTo (x1, y1);
    return p;
}

Path triangle (float x0, float y0, float x1, float y1, float x2, float y2)
{
    Path p;
    p.addTriangle (x0, y0, x1, y1, x2, y2);
    return p;
}

//==============================================================================
// Buttons: a raised rounded body with a 1 px highlight; pressed sinks, hover lifts, on takes the accent.
void buttonBody (Canvas& c, float w, float h, const FrameState& s, Colour accent, float radius = 5.0f)
{
    // The half-unit inset keeps the 1 px border inside the picture: a stroke centred on 0.5 covers
    // 0 to 1. On the outer edge itself, half of it would be cut off.
    const auto body = roundedRect (0.5f, 0.5f, w - 1.0f, h - 1.0f, radius);
    if (s.pressed)
        c.fill (body, buttonPressed);
    else if (s.hover)
        c.fillVertical (body, buttonHoverTop, buttonHoverBottom, 0, h);
    else
        c.fillVertical (body, buttonTop, buttonBottom, 0, h);
    // On: a faint wash of the accent (stronger tints turn muddy over the navy body), the accent outline.
    if (s.on)
        c.fill (body, accent.withAlpha (s.pressed ? 0.12f : 0.08f));
    // Stroked after the fills, which would otherwise cover the inner half of the border.
    c.stroke (roundedRect (0.5f, 0.5f, w - 1.0f, h - 1.0f, radius), s.on ? accent.withAlpha (0.85f) : buttonBorder, 1.0f);
    // The highlight stays clear of the rounded corners: with a radius of 5 and a width of 24 it
    // runs from x 3 to x 21. Leaving it out while pressed is part of the sunken look.
    if (! s.pressed)
        c.fill (roundedRect (radius * 0.6f, 1.0f, w - radius * 1.2f, 1.0f, 0.5f), panelHighlight.withAlpha (0.10f));
}

/** The red body of the primary and selected buttons: lighter under the pointer, darker and flat while pressed. */
void primaryBody (Canvas& c, float w, float h, const FrameState& s, float radius)
{
    // s.on has no effect here. The numbered bar buttons and the learn buttons switch to this body
    // for their on frames, while the save buttons use it in all their states.
    const auto body = roundedRect (0.5f, 0.5f, w - 1.0f, h - 1.0f, radius);
    // Hover changes only the top colour; pressed changes both ends and is tested first, so it wins
    // if both flags are set.
    c.fillVertical (body, s.pressed ? Colour (0xffa81c1c) : s.hover ? Colour (0xffe63a3a)
                                                                    : primaryButton,
                    s.pressed ? Colour (0xff9a1a1a) : Colour (0xffb81f1f), 0, h);
    if (! s.pressed)
        c.fill (roundedRect (radius, 1, w - 2.0f * radius, 1, 0.5f), Colour (0x40ffffff));
}

// On takes precedence, so a lit button keeps its accent while it is pressed or hovered. Pressed
// without on has no colour of its own and gets the normal icon colour.
Colour iconColour (const FrameState& s, Colour accent)
{
    if (s.on)
        return accent;
    return s.hover ? iconHover : icon;
}

// size is half the width, and the height equals size: a size of 3 gives a mark 6 wide and 3 high,
// centred on the point. The path is left open, so it has to be stroked rather than filled.
Path chevronDown (float cx, float cy, float size)
{
    Path p;
    p.startNewSubPath (cx - size, cy - size * 0.5f);
    p.lineTo (cx, cy + size * 0.5f);
    p.lineTo (cx + size, cy - size * 0.5f);
    return p;
}

//==============================================================================
// Icons, drawn in a box at (x, y) of the given size.
void iconCopy (Canvas& c, float x, float y, float s, Colour col)
{
    // The front sheet whole; of the sheet behind only what shows, stopping short of the front one.
    const float r = s * 0.1f, gap = s * 0.09f;
    const float x0 = x + s * 0.32f, y0 = y + s * 0.1f, x1 = x + s * 0.88f, y1 = y + s * 0.7f;
    // These repeat the front sheet's edges as drawn at the end of the function: its top at 0.3 and
    // its right side at 0.12 + 0.56 = 0.68. If the front sheet moves and these do not, the gap
    // between the sheets becomes uneven or closes.
    const float frontTop = y + s * 0.3f, frontRight = x + s * 0.68f;
    Path back;
    // Runs clockwise from just above the front sheet, around the three visible corners, to just
    // right of it. The path stays open, so no line is drawn where the front sheet hides the rear
    // one.
    back.startNewSubPath (x0, frontTop - gap);
    back.lineTo (x0, y0 + r);
    back.quadraticTo (x0, y0, x0 + r, y0);
    back.lineTo (x1 - r, y0);
    back.quadraticTo (x1, y0, x1, y0 + r);
    back.lineTo (x1, y1 - r);
    back.quadraticTo (x1, y1, x1 - r, y1);
    back.lineTo (frontRight + gap, y1);
    c.stroke (back, col, 1.4f);
    c.stroke (roundedRect (x + s * 0.12f, frontTop, s * 0.56f, s * 0.6f, r), col, 1.4f);
}

void iconPaste (Canvas& c, float x, float y, float s, Colour col)
{
    c.stroke (roundedRect (x + s * 0.18f, y + s * 0.16f, s * 0.64f, s * 0.76f, s * 0.1f), col, 1.4f);
    c.fill (roundedRect (x + s * 0.34f, y + s * 0.06f, s * 0.32f, s * 0.2f, s * 0.06f), col);
    c.stroke (line (x + s * 0.34f, y + s * 0.52f, x + s * 0.66f, y + s * 0.52f), col, 1.4f);
    c.stroke (line (x + s * 0.34f, y + s * 0.7f, x + s * 0.58f, y + s * 0.7f), col, 1.4f);
}

void iconReset (Canvas& c, float x, float y, float s, Colour col)
{
    const float cx = x + s * 0.5f, cy = y + s * 0.54f, r = s * 0.32f;
    // The arc runs from -27 to 243 degrees, three quarters of a turn, leaving its gap on the left.
    // The arrow head is computed from the same start angle, so the two have to change together or
    // the head comes off the line.
    c.stroke (arc (cx, cy, r, -0.15f * pi, 1.35f * pi), col, 1.5f);
    // arrow head at the open end (top, pointing right)
    const float ax = cx + r * std::sin (-0.15f * pi), ay = cy - r * std::cos (-0.15f * pi);
    // The tip lies 0.2 of the box to the right of the arc's start and the two other corners sit
    // nearly above each other at it, which makes the head point along the direction of the stroke
    // there.
    c.fill (triangle (ax - s * 0.02f, ay - s * 0.17f, ax + s * 0.2f, ay + s * 0.02f, ax - s * 0.04f, ay + s * 0.15f), col);
}

void iconDice (Canvas& c, float x, float y, float s, Colour col)
{
    c.stroke (roundedRect (x + s * 0.14f, y + s * 0.14f, s * 0.72f, s * 0.72f, s * 0.16f), col, 1.4f);
    const float pip = s * 0.075f;
    const float a = x + s * 0.34f, b = x + s * 0.5f, d = x + s * 0.66f;
    const float ya = y + s * 0.34f, yb = y + s * 0.5f, yd = y + s * 0.66f;
    // The five face of a die: four corner pips at 0.34 and 0.66 of the box, which mirror each
    // other about the centre pip at 0.5.
    for (auto p : { std::pair (a, ya), std::pair (d, ya), std::pair (b, yb), std::pair (a, yd), std::pair (d, yd) })
        c.fill (ellipse (p.first, p.second, pip), col);
}

void iconStepFill (Canvas& c, float x, float y, float s, Colour col)
{
    // A row of four step cells, every other one filled: a pattern laid over the steps. It sits high
    // in the box, leaving room under it for the menu chevron.
    const float cw = 3.0f, gap = 1.5f, ch = std::round (s * 0.4f);
    // The row is centred, then snapped to half units so that its edges fall on whole pixels at 2x.
    // For s = 18 the row is 12 + 4.5 = 16.5 wide; half of the spare 1.5 is 0.75, which snaps to 1.
    // The cells are 7 high and start 2 below the top of the box.
    const float left = x + std::round ((s - 4 * cw - 3 * gap) * 0.5f * 2.0f) * 0.5f, top = y + std::round (s * 0.12f);
    // The weaker cells take a fraction of the given colour's alpha instead of a fixed colour, so
    // they follow the icon through its hover and on colours.
    for (int i = 0; i < 4; ++i)
        c.fill (roundedRect (left + (float) i * (cw + gap), top, cw, ch, 1.0f), i % 2 == 0 ? col : col.withMultipliedAlpha (0.32f));
}

/** A stop sign with an exclamation mark: the engine reset, which stops every sound. */
void iconPanic (Canvas& c, float x, float y, float s, Colour sign, Colour mark)
{
    const float cx = x + s * 0.5f, cy = y + s * 0.5f, r = s * 0.46f;
    Path octagon;
    for (int i = 0; i < 8; ++i)
    {
        // The half step puts the first corner at 22.5 degrees, so a flat side faces up as on a
        // road sign. Starting at 0 would stand the octagon on a corner.
        const float angle = ((float) i + 0.5f) * pi * 0.25f;
        const float px = cx + r * std::sin (angle), py = cy - r * std::cos (angle);
        if (i == 0)
            octagon.startNewSubPath (px, py);
        else
            octagon.lineTo (px, py);
    }
    octagon.closeSubPath();
    c.stroke (octagon, sign, 1.5f);
    // The mark's width of 2 and its dot's radius of 1.25 do not scale with the box, which keeps
    // them legible at small sizes; only their positions and the bar's length scale.
    c.fill (roundedRect (cx - 1.0f, cy - s * 0.26f, 2.0f, s * 0.32f, 1.0f), mark);
    c.fill (ellipse (cx, cy + s * 0.2f, 1.25f), mark);
}

void iconLock (Canvas& c, float x, float y, float s, Colour col, bool closed)
{
    c.fill (roundedRect (x + s * 0.24f, y + s * 0.46f, s * 0.52f, s * 0.4f, s * 0.08f), col);
    Path shackle;
    const float left = x + s * 0.34f, right = x + s * 0.66f, top = y + s * 0.16f, bottom = y + s * 0.48f;
    // An open lock raises the shackle and shortens its left leg. For s = 18 the body starts at y
    // 8.28; the left leg ends at 8.64 when closed, inside the body, but at 6.48 when open, which
    // leaves a visible gap. The right leg reaches into the body in both cases.
    const float lift = closed ? 0.0f : s * 0.1f;
    shackle.startNewSubPath (left, bottom - (closed ? 0.0f : s * 0.12f));
    shackle.lineTo (left, top + s * 0.14f - lift);
    // The final false continues the current sub-path, joining the bow to the left leg, so the
    // whole shackle is stroked as one line without a break at the shoulders.
    shackle.addCentredArc ((left + right) * 0.5f, top + s * 0.14f - lift, (right - left) * 0.5f, s * 0.14f, 0.0f, -0.5f * pi, 0.5f * pi, false);
    shackle.lineTo (right, bottom);
    c.stroke (shackle, col, 1.6f);
}

void iconLink (Canvas& c, float x, float y, float s, Colour col)
{
    Path a, b;
    // Both links are built around the origin, so the rotation turns each about its own place and
    // the translation then moves it into the box. Their rectangles are offset in opposite
    // directions by 0.03 of the box, which pushes them apart along the diagonal until they overlap
    // by only about 0.02.
    a.addRoundedRectangle (-s * 0.24f, -s * 0.11f, s * 0.42f, s * 0.22f, s * 0.11f);
    b.addRoundedRectangle (-s * 0.18f, -s * 0.11f, s * 0.42f, s * 0.22f, s * 0.11f);
    const auto rot = juce::AffineTransform::rotation (-0.25f * pi);
    a.applyTransform (rot.translated (x + s * 0.38f, y + s * 0.62f));
    b.applyTransform (rot.translated (x + s * 0.62f, y + s * 0.38f));
    c.stroke (a, col, 1.6f);
    c.stroke (b, col, 1.6f);
}

void iconPlay (Canvas& c, float x, float y, float s, Colour col)
{
    // The corners average to 0.49 across and 0.5 down, so the triangle looks centred although its
    // bounding box, 0.36 to 0.76, lies to the right.
    c.fill (triangle (x + s * 0.36f, y + s * 0.26f, x + s * 0.36f, y + s * 0.74f, x + s * 0.76f, y + s * 0.5f), col);
}

void iconStop (Canvas& c, float x, float y, float s, Colour col)
{
    c.fill (roundedRect (x + s * 0.32f, y + s * 0.32f, s * 0.36f, s * 0.36f, s * 0.05f), col);
}

void iconSync (Canvas& c, float x, float y, float s, Colour col)
{
    const float cx = x + s * 0.5f, cy = y + s * 0.5f, r = s * 0.28f;
    // The arcs cover 18 to 153 and 198 to 333 degrees. The second is the first turned by half a
    // circle, and the 45 degrees between them leave room for the arrow heads.
    c.stroke (arc (cx, cy, r, 0.1f * pi, 0.85f * pi), col, 1.5f);
    c.stroke (arc (cx, cy, r, 1.1f * pi, 1.85f * pi), col, 1.5f);
    // Places a head on the circle at the given angle. The tangent (cos, sin) points clockwise when
    // dir is 1; a dir of -1 would turn the head round.
    auto head = [&] (float angle, float dir) {
        const float px = cx + r * std::sin (angle), py = cy - r * std::cos (angle);
        const float tx = std::cos (angle) * dir, ty = std::sin (angle) * dir; // tangent
        const float nx = std::sin (angle), ny = -std::cos (angle);
        const float k = s * 0.13f;
        // The tip lies k ahead of the arc's end along the tangent, and the base spans 0.8 k to
        // either side of the end across the stroke. The calls pass the angles at which the two
        // arcs stop, so those values must match.
        c.fill (triangle (px + tx * k, py + ty * k, px + nx * k * 0.8f, py + ny * k * 0.8f, px - nx * k * 0.8f, py - ny * k * 0.8f), col);
    };
    head (0.85f * pi, 1.0f);
    head (1.85f * pi, 1.0f);
}

void iconKeys (Canvas& c, float x, float y, float s, Colour col)
{
    const float w = s * 0.84f, h = s * 0.56f, x0 = x + s * 0.08f, y0 = y + s * 0.22f;
    c.stroke (roundedRect (x0, y0, w, h, 1.5f), col, 1.3f);
    // The separators start at 55 percent of the height and the black keys reach 58 percent, so the
    // keys, filled afterwards on the same three positions, cover the upper ends of the lines.
    for (int i = 1; i < 4; ++i)
        c.stroke (line (x0 + w * (float) i / 4.0f, y0 + h * 0.55f, x0 + w * (float) i / 4.0f, y0 + h), col, 1.1f, false);
    for (float k : { 0.25f, 0.5f, 0.75f })
        c.fill (juce::Path (roundedRect (x0 + w * k - w * 0.06f, y0, w * 0.12f, h * 0.58f, 0.8f)), col);
}

void iconMenu (Canvas& c, float x, float y, float s, Colour col)
{
    for (int i = 0; i < 3; ++i)
        c.fill (roundedRect (x + s * 0.2f, y + s * (0.28f + 0.2f * (float) i), s * 0.6f, s * 0.08f, s * 0.04f), col);
}

void iconMidi (Canvas& c, float x, float y, float s, Colour col)
{
    const float cx = x + s * 0.5f, cy = y + s * 0.5f;
    c.stroke (ellipse (cx, cy, s * 0.4f), col, 1.4f);
    for (int i = 0; i < 5; ++i)
    {
        // The five pins stand at -90, -45, 0, 45 and 90 degrees, the upper half of a ring. They
        // are shifted down a little when drawn, and the notch takes the free space below them.
        const float a = (-0.5f + 0.25f * (float) i) * pi;
        c.fill (ellipse (cx + s * 0.24f * std::sin (a), cy - s * 0.24f * std::cos (a) + s * 0.04f, s * 0.055f), col);
    }
    c.fill (roundedRect (cx - s * 0.08f, cy + s * 0.26f, s * 0.16f, s * 0.08f, 0.5f), col);
}

void iconImpulse (Canvas& c, float x, float y, float s, Colour col)
{
    // A decaying impulse: five 2 px bars on a 4 px pitch, whole pixels at 1x, 1.5x and 2x.
    const float base = std::round (y + s), left = std::round (x);
    for (int i = 0; i < 5; ++i)
    {
        // Each bar is 0.7 of the one before, rounded to half units so that its top is sharp at 2x.
        // A box of 18 gives heights of 18, 12.5, 9, 6 and 4.5, and the five bars are 4 * 4 + 2 =
        // 18 wide.
        const float h = std::round (s * std::pow (0.7f, (float) i) * 2.0f) * 0.5f;
        c.fill (roundedRect (left + 4.0f * (float) i, base - h, 2.0f, h, 1.0f), col);
    }
}

void iconClose (Canvas& c, float x, float y, float s, Colour col, float width)
{
    c.stroke (line (x + s * 0.3f, y + s * 0.3f, x + s * 0.7f, y + s * 0.7f), col, width);
    c.stroke (line (x + s * 0.7f, y + s * 0.3f, x + s * 0.3f, y + s * 0.7f), col, width);
}

void iconAccount (Canvas& c, float x, float y, float s, Colour col)
{
    c.stroke (ellipse (x + s * 0.5f, y + s * 0.36f, s * 0.17f), col, 1.4f);
    Path shoulders;
    // The upper half of an oval centred near the bottom of the box. Its top is at 0.92 - 0.3 =
    // 0.62, which leaves a gap under the head, whose circle ends at 0.53.
    shoulders.addCentredArc (x + s * 0.5f, y + s * 0.92f, s * 0.32f, s * 0.3f, 0.0f, -0.5f * pi, 0.5f * pi, true);
    c.stroke (shoulders, col, 1.4f);
}

void iconCheck (Canvas& c, float x, float y, float s, Colour col)
{
    Path p;
    p.startNewSubPath (x + s * 0.22f, y + s * 0.52f);
    p.lineTo (x + s * 0.42f, y + s * 0.72f);
    p.lineTo (x + s * 0.8f, y + s * 0.3f);
    c.stroke (p, col, 2.0f);
}

/** Small pictograms of the ten drums, in a 22 px box: outlines of one weight; cymbals as thin
    profiles with a bell, the same weight as the outlines. */
void drumIcon (Canvas& c, int lane, float x, float y, Colour col)
{
    const float s = 22.0f, weight = 1.4f;
    // A drum shell: the body is stroked first, then an oval rim 4 high, centred on the body's top
    // edge. The rim therefore reaches 2 units above the given top, which callers have to leave
    // free.
    auto cyl = [&] (float left, float top, float w, float h) {
        c.stroke (juce::Path (roundedRect (x + left, y + top, w, h, 2.0f)), col, weight);
        Path rim;
        rim.addEllipse (x + left, y + top - 2.0f, w, 4.0f);
        c.stroke (rim, col, 1.2f);
    };
    auto stand = [&] (float cx, float top) { c.stroke (line (x + cx, y + top, x + cx, y + s - 1.0f), col, 1.2f); };
    // Builds the cymbal around the origin and transforms it into place at the end, so tilt and
    // flip act about its own centre.
    auto cymbal = [&] (float cx, float cy, float w, float tilt, bool flipped = false) {
        Path p;
        p.startNewSubPath (-w * 0.5f, 0.0f);
        // A quadratic curve reaches half the height of its control point, so the upper edge rises
        // 1.7 at the middle and the lower edge 0.45. The filled sliver between them comes close to
        // the stroke weight of the other icons.
        p.quadraticTo (0.0f, -3.4f, w * 0.5f, 0.0f);
        p.quadraticTo (0.0f, -0.9f, -w * 0.5f, 0.0f);
        p.closeSubPath();
        p.addEllipse (-2.2f, -3.4f, 4.4f, 3.0f);
        auto t = juce::AffineTransform::rotation (tilt);
        // The mirror has to come before the tilt and the translation. Applied last, it would
        // mirror the cymbal's position as well and throw it out of the box.
        if (flipped)
            t = juce::AffineTransform::scale (1.0f, -1.0f).followedBy (t);
        p.applyTransform (t.translated (x + cx, y + cy));
        c.fill (p, col);
    };
    // The lane numbers match the order of the drums list in Painter::paint, whose index arrives
    // here through tab. Reordering one without the other puts the wrong drum on a tab. Every lane
    // without a case of its own gets the tambourine.
    switch (lane)
    {
        case 0: // kick, front view
            c.stroke (ellipse (x + 11, y + 11, 9.0f), col, weight);
            c.stroke (ellipse (x + 11, y + 11, 4.5f), col, 1.2f);
            break;
        case 1: // snare with a pair of sticks
            cyl (2, 11, 18, 7);
            c.stroke (line (x + 3.5f, y + 2.0f, x + 12.5f, y + 8.0f), col, 1.3f);
            c.stroke (line (x + 18.5f, y + 2.0f, x + 9.5f, y + 8.0f), col, 1.3f);
            break;
        case 2: // hi-hat: a closed pair on its stand
            cymbal (11, 7.5f, 18, 0.0f);
            // The lower cymbal is the same shape mirrored, 1.5 further down, so the pair meets at
            // its rims with a bell on each outer side.
            cymbal (11, 9.0f, 18, 0.0f, true);
            stand (11, 11);
            break;
        case 3: // rack tom
            cyl (4, 6, 14, 11);
            break;
        case 4: // floor tom
            cyl (2, 5, 18, 13);
            c.stroke (line (x + 4, y + 18, x + 3, y + 21), col, 1.2f);
            c.stroke (line (x + 18, y + 18, x + 19, y + 21), col, 1.2f);
            break;
        case 5: // ride: wide and flat
            cymbal (11, 9, 21, 0.0f);
            stand (11, 9.5f);
            break;
        case 6: // crash: tilted
            // The negative angle, about 17 degrees, raises the right-hand edge, because positive
            // rotation is clockwise with y pointing down.
            cymbal (11, 8, 18, -0.3f);
            stand (11, 9.5f);
            break;
        case 7: // cowbell
        {
            Path p;
            p.startNewSubPath (x + 8, y + 4);
            p.lineTo (x + 14, y + 4);
            p.lineTo (x + 17, y + 18);
            p.lineTo (x + 5, y + 18);
            p.closeSubPath();
            c.stroke (p, col, weight);
            c.stroke (line (x + 11, y + 4, x + 11, y + 1), col, weight);
            break;
        }
        case 8: // shaker
        {
            Path p;
            p.addRoundedRectangle (-3.5f, -8.5f, 7.0f, 17.0f, 3.5f);
            // The capsule is drawn around the origin, so it leans about its own middle, by some 34
            // degrees, before it is moved to the centre of the box.
            p.applyTransform (juce::AffineTransform::rotation (0.6f).translated (x + 11, y + 11));
            c.stroke (p, col, weight);
            break;
        }
        default: // tambourine
            c.stroke (ellipse (x + 11, y + 11, 8.0f), col, weight);
            for (int i = 0; i < 6; ++i)
            {
                // Six jingles at 60 degree steps, the first at the top. They are centred on the
                // ring's own radius of 8, so half of each stands outside it.
                const float a = (float) i * pi / 3.0f;
                c.fill (ellipse (x + 11 + 8.0f * std::sin (a), y + 11 - 8.0f * std::cos (a), 1.8f), col);
            }
            break;
    }
}

//==============================================================================
// Knobs: a 270 degree value arc around a shaded body with a light indicator.
void knob (Canvas& c, float size, float value, bool bipolar, Colour colour)
{
    const float cx = size * 0.5f, cy = size * 0.5f;
    // The arc's thickness is 7 percent of the knob but at least 2, so small knobs keep a readable
    // ring: size 64 gives 4.48, size 24 would give 1.68 and gets 2.
    const float t = std::max (2.0f, size * 0.07f);
    // Subtracting half the thickness keeps the outer edge of the ring exactly 1 unit inside the
    // picture, whatever the knob's size.
    const float r = size * 0.5f - 1.0f - t * 0.5f;

    c.stroke (arc (cx, cy, r, -travel, travel), Colour (0xff2a2a44), t);
    const float from = bipolar ? 0.0f : -travel;
    // A bipolar arc grows from the top towards either side: a value of -0.5 ends at -67.5 degrees.
    // A unipolar arc grows from the lower left, so 0.5 ends at the top. min and max below put the
    // ends in ascending order for negative values.
    const float to = bipolar ? value * travel : -travel + 2.0f * travel * value;
    // No arc is stroked for a practically empty range, so a knob at its resting value shows the
    // bare track.
    if (std::abs (to - from) > 0.002f)
        c.stroke (arc (cx, cy, r, std::min (from, to), std::max (from, to)), colour, t);
    // A bipolar knob marks its centre with a dot at the top. At value 0 there is no arc to see, so
    // the dot takes the knob's colour instead; at other values it stays grey.
    if (bipolar)
        c.fill (ellipse (cx, cy - r, t * 0.42f), std::abs (value) < 0.001f ? colour : Colour (0xff6a6a8c));

    const float rb = r - t * 0.5f - size * 0.075f;
    // The shadow is 1.2 lower and 1.2 larger than the body. The two offsets cancel at the top,
    // where the circles touch, and add up at the bottom, where 2.4 units of shadow show.
    c.fill (ellipse (cx, cy + 1.2f, rb + 1.2f), Colour (0x73000000));
    c.fillVertical (ellipse (cx, cy, rb), Colour (0xff40405e), Colour (0xff1e1e34), cy - rb, cy + rb);
    // The cap's gradient runs from dark to light, against the body's light to dark, so the middle
    // looks slightly dished. It spans the height of the body, not of the cap, so only its middle
    // part is seen.
    c.fillVertical (ellipse (cx, cy, rb * 0.7f), Colour (0xff252540), Colour (0xff34344f), cy - rb, cy + rb);
    c.stroke (arc (cx, cy, rb - 0.5f, -0.38f * pi, 0.38f * pi), Colour (0x30ffffff), 1.0f);

    // The same expression as the end of the value arc, so the indicator points at the arc's tip.
    // For a bipolar knob at 0 it points straight up.
    const float angle = bipolar ? value * travel : -travel + 2.0f * travel * value;
    const float sx = std::sin (angle), sy = -std::cos (angle);
    c.stroke (line (cx + sx * rb * 0.32f, cy + sy * rb * 0.32f, cx + sx * rb * 0.88f, cy + sy * rb * 0.88f), textPrimary,
              std::max (1.8f, size * 0.045f));
}

/** The lane's step-count control: sixteen segments, the count in the middle. */
void stepKnob (Canvas& c, const Fonts& fonts, float size, int count)
{
    // paint passes the frame number plus 1 as count, so the first frame shows 1. The lit segments
    // fill clockwise from the lower left.
    const float cx = size * 0.5f, cy = size * 0.5f, r = size * 0.5f - 2.5f;
    const float segment = 2.0f * travel / 16.0f;
    for (int i = 0; i < 16; ++i)
    {
        // A segment is 270 / 16 = 16.9 degrees, or about 0.29 radians. Taking 0.05 off each end
        // leaves gaps of 0.1 radians, without which the lit segments would merge into one arc.
        const float a0 = -travel + segment * (float) i + 0.05f, a1 = a0 + segment - 0.1f;
        c.stroke (arc (cx, cy, r, a0, a1), i < count ? stepBar : Colour (0xff2c2c48), 3.0f, false);
    }
    const float rb = r - 4.5f;
    c.fillVertical (ellipse (cx, cy, rb), Colour (0xff34344f), Colour (0xff1c1c30), cy - rb, cy + rb);
    c.stroke (arc (cx, cy, rb - 0.5f, -0.38f * pi, 0.38f * pi), Colour (0x30ffffff), 1.0f);
    auto outline = textOutline (fonts.font (700, 13.0f), juce::String (count), 0.0f, 0.0f);
    // Centred by the outline's actual bounds instead of the font's metrics, so one digit and two
    // digits both sit exactly in the middle.
    const auto bounds = outline.getBounds();
    outline.applyTransform (juce::AffineTransform::translation (cx - bounds.getCentreX(), cy - bounds.getCentreY()));
    c.fill (outline, textPrimary);
}

/** A vertical wheel in its well: the marker and the ridges travel with the value. */
void wheel (Canvas& c, float w, float h, float value, bool bipolar, Colour colour)
{
    c.fill (roundedRect (0, 0, w, h, 5.0f), Colour (0xff08080f));
    c.stroke (roundedRect (0.5f, 0.5f, w - 1, h - 1, 5.0f), insetBorder, 1.0f);
    const float inset = 3.0f, top = inset, bottom = h - inset, height = bottom - top;
    const auto body = roundedRect (inset, top, w - 2 * inset, height, 3.0f);
    // cylinder shading: dark at the ends, lit in the middle
    c.fillVertical (roundedRect (inset, top, w - 2 * inset, height * 0.5f, 3.0f), Colour (0xff16162a), Colour (0xff3a3a58), top, top + height * 0.5f);
    // The lower half repeats the colours in reverse, so both halves meet in the same light tone
    // and no seam shows at the middle.
    c.fillVertical (roundedRect (inset, top + height * 0.5f, w - 2 * inset, height * 0.5f, 3.0f), Colour (0xff3a3a58), Colour (0xff16162a),
                    top + height * 0.5f, bottom);
    const float position = bipolar ? 0.5f + 0.5f * value : value; // 0 bottom .. 1 top
    // The marker stays 6 units away from each end of the wheel. In a picture 100 high the wheel
    // runs from 3 to 97, so the marker moves from 91 at value 0 up to 9 at value 1.
    const float markerY = bottom - 6.0f - (height - 12.0f) * position;
    // The ridges hang on the marker's position at a pitch of 7, which makes the whole surface seem
    // to turn from frame to frame. Twelve on each side reach 84 units from the marker, which
    // limits how tall a wheel they can cover.
    for (int i = -12; i <= 12; ++i)
    {
        const float y = markerY + (float) i * 7.0f;
        // Ridges that would touch or leave the ends are dropped, and number 0 is skipped because
        // the coloured marker takes its place.
        if (y < top + 3.0f || y > bottom - 3.0f || i == 0)
            continue;
        // fade is 1 at the middle and 0 at the ends, so a ridge's alpha goes from 0.55 down to
        // 0.35. The contrast is strongest where the cylinder is lit.
        const float fade = 1.0f - std::abs ((y - (top + height * 0.5f)) / (height * 0.5f));
        c.fill (roundedRect (inset + 2.0f, y - 0.5f, w - 2 * inset - 4.0f, 1.0f, 0.5f), Colour (0xff000000).withAlpha (0.35f + 0.2f * fade));
    }
    c.fill (roundedRect (inset + 1.0f, markerY - 1.5f, w - 2 * inset - 2.0f, 3.0f, 1.5f), colour);
    c.stroke (body, Colour (0x40000000), 1.0f);
}

//==============================================================================
void tab (Canvas& c, float w, float h, const FrameState& s, int drum)
{
    // On is tested first, so the selected tab looks the same whether or not it is hovered or
    // pressed.
    if (s.on)
    {
        const auto body = roundedRect (0.5f, 0.5f, w - 1, h - 1, 5.0f);
        c.fillVertical (body, Colour (0xff30304e), Colour (0xff25253e), 0, h);
        c.stroke (body, Colour (0xff44446a), 1.0f);
        c.fill (roundedRect (8.0f, h - 3.0f, w - 16.0f, 2.0f, 1.0f), drumField);
    }
    else if (s.hover || s.pressed)
    {
        const auto body = roundedRect (0.5f, 0.5f, w - 1, h - 1, 5.0f);
        c.fill (body, Colour (s.pressed ? 0xff1a1a2e : 0xff25253c));
        c.stroke (body, Colour (0xff34345a), 1.0f);
    }
    else
    {
        c.stroke (roundedRect (0.5f, 0.5f, w - 1, h - 1, 5.0f), Colour (0xff26263f), 1.0f);
    }
    // The two page tabs pass -1 and get no icon. For a drum, the 22-unit icon stands 8 units from
    // the left edge and is centred vertically.
    if (drum >= 0)
        drumIcon (c, drum, 8.0f, (h - 22.0f) * 0.5f, s.on ? drumField : (s.hover ? iconHover : icon));
}
} // namespace

//==============================================================================
const juce::StringArray& pictureFileNames()
{
    // writePictures walks this list, so a picture has to be named here to be written. It also
    // needs a branch in Painter::paint; a name that reaches none hits the assertion at the end in
    // debug builds.
    static const juce::StringArray names {
        "Knob_DrumDetail_Lemon.png", "Knob_DrumDetail_LtBlue.png", "Knob_DrumDetail_Orange.png", "Knob_DrumDetail_Purple.png",
        "Knob_DrumDetail_Red.png", "Knob_Large_Lemon.png", "Knob_Large_Marigold.png", "Knob_Large_Purple.png", "Knob_Large_Red.png",
        "Knob_LtBlue.png", "Knob_Marigold.png", "Knob_Orange.png", "Knob_Purple.png", "Knob_Red.png", "about.png", "about_window.png",
        "background.png", "beatmaker.png", "beatmaker_page.png", "close.png", "crash_tab.png", "done.png", "hat_tab.png", "home.png",
        "home_page.png", "zorv_seq_dice.png", "zorv_seq_stepfill.png", "keyboard_drawer.png", "kick_learn.png", "kick_tab.png",
        "knob_steps.png", "link.png", "lock.png", "midi_drag.png", "midi_mapping.png", "modwheel.png", "perc1_tab.png", "perc2_tab.png",
        "perc3_tab.png", "pitchwheel.png", "play.png", "radio.png", "reset.png", "reverb_menu.png", "ride_tab.png",
        "save_beat_as_dialog.png", "save_kit_as_dialog.png", "save_mapping.png", "save_mapping_as_dialog.png", "snare_tab.png",
        "swing_menu.png", "sync.png", "tom1_tab.png", "tom2_tab.png", "top_bar_knob_bipolar.png", "top_bar_knob_unipolar.png",
        "topbar_knob_bip.png", "topbar_knob_uni.png",
        "bpm_arrow_down.svg", "bpm_arrow_up.svg", "btn_bar1.svg", "btn_bar2.svg", "btn_bar3.svg", "btn_bar4.svg", "btn_bar5.svg",
        "btn_bar6.svg", "btn_bar7.svg", "btn_bar8.svg", "cancel.svg", "close_light.svg", "copy.svg", "drum_details_reset.svg",
        "drum_key.svg", "hambuger.svg", "keyboard_drawer_btn.svg", "learn.svg", "logo.svg", "measure_button.svg", "midi_indicator.svg",
        "my_kestrune.svg", "output.svg", "param_menu.svg", "paste.svg", "play.svg", "reset_all.svg", "save.svg", "sync.svg",
        "topbar.svg", "topbar_knob_bip.svg", "topbar_knob_uni.svg", "triangle_down.svg", "triangle_down_black.svg", "triangle_up.svg",
        "triangle_up_black.svg"
    };
    return names;
}

const juce::StringArray& unreferencedPictureNames()
{
    // This list must agree exactly with the layout. writePictures stops if an element uses one of
    // these pictures, and also if a picture outside this list is used by no element. These files
    // get their size from placeholderUse.
    static const juce::StringArray names {
        "Knob_Large_Marigold.png", "Knob_LtBlue.png", "Knob_Marigold.png", "Knob_Orange.png", "Knob_Purple.png", "Knob_Red.png",
        "done.png", "drum_key.svg", "kick_learn.png", "play.png", "reset_all.svg", "save_mapping.png", "sync.png",
        "top_bar_knob_bipolar.png", "top_bar_knob_unipolar.png", "topbar_knob_bip.png", "topbar_knob_uni.png"
    };
    return names;
}

namespace
{
//==============================================================================
// Page and panel pictures from the layout's shapes.
void panels (Canvas& c, const std::vector<Panel>& list)
{
    // Shapes are painted in list order, later ones over earlier ones, so a well or a rule has to
    // come after the panel it lies on.
    for (const auto& p : list)
    {
        const auto r = p.area;
        switch (p.kind)
        {
            case Panel::Kind::raised:
            {
                // soft contact shadow, body, border, 1 px highlight along the top
                c.fill (roundedRect (r.getX() - 1, r.getY(), r.getWidth() + 2, r.getHeight() + 2, p.radius + 1), Colour (0x38000000));
                const auto body = roundedRect (r.getX(), r.getY(), r.getWidth(), r.getHeight(), p.radius);
                c.fillVertical (body, panelTop, panelBottom, r.getY(), r.getBottom());
                c.stroke (roundedRect (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1, r.getHeight() - 1, p.radius), panelBorder, 1.0f);
                c.fill (roundedRect (r.getX() + p.radius, r.getY() + 1, r.getWidth() - 2 * p.radius, 1, 0.5f), panelHighlight);
                break;
            }
            case Panel::Kind::inset:
            {
                const auto body = roundedRect (r.getX(), r.getY(), r.getWidth(), r.getHeight(), p.radius);
                c.fill (body, insetFill);
                c.stroke (roundedRect (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1, r.getHeight() - 1, p.radius), insetBorder, 1.0f);
                // The faint light line runs along the bottom edge, where a raised panel has it
                // along the top. That reversal is what makes the area look recessed.
                c.fill (roundedRect (r.getX() + p.radius, r.getBottom() - 1, r.getWidth() - 2 * p.radius, 1, 0.5f), Colour (0x0effffff));
                break;
            }
            case Panel::Kind::drumField:
            {
                const auto body = roundedRect (r.getX(), r.getY(), r.getWidth(), r.getHeight(), p.radius);
                c.fill (body, drumField);
                break;
            }
            case Panel::Kind::rule:
                // A transparent colour, in a rule as in a header, means that none was given; the
                // rule then takes the standard divider colour.
                c.fill (roundedRect (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 0.0f), p.colour.isTransparent() ? divider : p.colour);
                break;
            case Panel::Kind::header:
            {
                // A faint band under the panel's top edge, closed by a rule with a 1 px highlight under it;
                // a coloured strip marks a well's family.
                Path band;
                // The band lies 1 unit inside the panel's border, and its radius is 1 smaller to
                // follow the inner curve. Only the two top corners are rounded, as the bottom edge
                // meets a straight rule.
                band.addRoundedRectangle (r.getX() + 1, r.getY() + 1, r.getWidth() - 2, r.getHeight() - 1, p.radius - 1, p.radius - 1, true, true,
                                          false, false);
                c.fill (band, Colour (0x08ffffff));
                c.fill (roundedRect (r.getX() + 1, r.getBottom() - 1, r.getWidth() - 2, 1, 0), p.colour.isTransparent() ? panelBorder : insetBorder);
                c.fill (roundedRect (r.getX() + 1, r.getBottom(), r.getWidth() - 2, 1, 0), Colour (0x0affffff));
                // The strip starts radius + 6 in from each side to clear the rounded corners: with
                // a radius of 6 in a panel 200 wide, it runs from 12 to 188.
                if (! p.colour.isTransparent())
                    c.fill (roundedRect (r.getX() + p.radius + 6, r.getY() + 1, r.getWidth() - 2 * (p.radius + 6), 2, 1), p.colour.withAlpha (0.55f));
                break;
            }
            case Panel::Kind::whiteField:
                c.fill (roundedRect (r.getX(), r.getY(), r.getWidth(), r.getHeight(), p.radius), juce::Colours::white);
                c.stroke (roundedRect (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1, r.getHeight() - 1, p.radius), Colour (0xff5a5a80), 1.0f);
                break;
        }
    }
}

void card (Canvas& c, float w, float h, float radius)
{
    // A dark hairline, then a light 2 px edge: the card stands off whatever page is under it.
    c.fill (roundedRect (0, 0, w, h, radius), Colour (0xff05050b));
    // The face is 1 unit inside the dark shape and its radius is 1 smaller, so the hairline keeps
    // an even width around the corners.
    c.fillVertical (roundedRect (1, 1, w - 2, h - 2, radius - 1), Colour (0xff25254a), Colour (0xff1a1a32), 0, h);
    // A stroke 2 wide, centred 2 units in, covers 1 to 3, so it begins just where the hairline
    // ends.
    c.stroke (roundedRect (2.0f, 2.0f, w - 4, h - 4, radius - 1.5f), Colour (0xff7a7ab4), 2.0f);
    c.fill (roundedRect (radius, 4, w - 2 * radius, 1, 0.5f), Colour (0x1cffffff));
}

void wordmark (Canvas& c, const Fonts& fonts, float x, float baseline, float height, Colour colour, Colour accent)
{
    const auto font = fonts.font (710, height, 0.04f);
    c.fill (textOutline (font, "ZORV", x, baseline), colour);
    const float width = font.getStringWidthFloat ("ZORV");
    // The accent mark begins 0.08 of the height after the text and is 0.16 wide, 0.24 together.
    // The about window adds the same 0.24 to centre the wordmark, so the two have to be changed
    // together.
    c.fill (roundedRect (x + width + height * 0.08f, baseline - height * 0.13f, height * 0.16f, height * 0.13f, height * 0.03f), accent);
}

/** Bounds of a named element within its parent, as the layout gives them. */
juce::Rectangle<float> boundsOf (const DesignLayout& layout, const juce::String& name)
{
    // An unknown name gives an empty rectangle. If several elements share a name, the last one
    // visited wins, because the walk does not stop at a match.
    juce::Rectangle<float> found;
    forEachElement (layout.description.elements, [&] (const Element& e, const juce::String&) {
        if (e.name == name)
            found = { (float) e.x, (float) e.y, (float) e.width, (float) e.height };
    });
    return found;
}

// Holds references only, so the fonts and the layout must outlive it. paint keeps nothing between
// calls, which makes each frame independent of the one before.
struct Painter
{
    const Fonts& fonts;
    const DesignLayout& layout;

    void paint (const juce::String& file, Canvas& c, int frame, const PictureUse& use) const
    {
        const float w = (float) use.width, h = (float) use.height;
        // The count is that of the picture's whole frame set, not of a single element, so it alone
        // decides whether frame 1 means on or pressed.
        const auto s = stateOf (frame, use.frames);

        // Turns the frame number into the knob's value and draws it at the size of the shorter
        // side, so the knob stays round in a picture that is not square.
        auto knobStrip = [&] (Colour colour, bool bipolar) { knob (c, std::min (w, h), knobValue (frame, use.frames, bipolar), bipolar, colour); };

        // The comparison is case-sensitive, so knob_steps.png does not match here and reaches its
        // own branch further down.
        if (file.startsWith ("Knob_"))
        {
            // Red has no test of its own: it is the fallback, so a new colour name without a test
            // here would come out red.
            const auto colour = file.contains ("Lemon") ? lemon : file.contains ("LtBlue") ? ltBlue
                                                              : file.contains ("Orange")   ? orange
                                                              : file.contains ("Purple")   ? purple
                                                              : file.contains ("Marigold") ? marigold
                                                                                           : red;
            // The blue, orange and red drum-detail strips serve the centred parameters.
            const bool bipolar = file == "Knob_DrumDetail_LtBlue.png" || file == "Knob_DrumDetail_Orange.png"
                                 || file == "Knob_DrumDetail_Red.png" || file == "Knob_LtBlue.png" || file == "Knob_Orange.png";
            knobStrip (colour, bipolar);
        }
        else if (file.startsWith ("topbar_knob_") || file.startsWith ("top_bar_knob_"))
            knobStrip (master, file.contains ("bip"));
        else if (file == "knob_steps.png")
            stepKnob (c, fonts, std::min (w, h), frame + 1);
        else if (file == "pitchwheel.png")
            wheel (c, w, h, knobValue (frame, use.frames, true), true, ltBlue);
        else if (file == "modwheel.png")
            wheel (c, w, h, knobValue (frame, use.frames, false), false, lemon);
        else if (file.endsWith ("_tab.png"))
        {
            // The part before _tab selects the drum: hat_tab.png gives 2 and tom2_tab.png gives 4.
            // A name that is not listed gives -1, and tab then draws no icon.
            static const juce::StringArray drums { "kick", "snare", "hat", "tom1", "tom2", "ride", "crash", "perc1", "perc2", "perc3" };
            tab (c, w, h, s, drums.indexOf (file.upToFirstOccurrenceOf ("_tab", false, false)));
        }
        else if (file == "home.png" || file == "beatmaker.png")
            tab (c, w, h, s, -1);
        else if (file == "background.png")
            c.fillVertical (roundedRect (0, 0, w, h, 0), groundTop, groundBottom, 0, h);
        else if (file == "home_page.png" || file == "beatmaker_page.png")
            panels (c, layout.pictures.at (file));
        else if (file == "midi_mapping.png")
        {
            // Opaque over the pages only: the top bar and the keyboard drawer stay in view.
            c.fillVertical (roundedRect (0, 48, w, 750, 0), groundTop, groundBottom, 48, 798);
            // The covered area is 750 high and starts at 48, so it ends at 798, the same limits
            // its gradient takes. The strip starts out cleared, so whatever lies above and below
            // remains transparent.
            c.fill (roundedRect (0, 48, w, 1, 0), Colour (0xff2b2b48));
            panels (c, layout.pictures.at (file));
        }
        else if (file == "keyboard_drawer.png")
        {
            c.fillVertical (roundedRect (0, 0, w, h, 0), Colour (0xff1b1b31), Colour (0xff121222), 0, h);
            c.fill (roundedRect (0, 0, w, 1, 0), Colour (0xff2e2e4e));
            c.fill (roundedRect (0, 1, w, 1, 0), Colour (0x12ffffff));
            // The dark bed covers x 84 to 988 and y 6 to 114. The translucent strip after it lies
            // near its lower edge, 4 units in from both sides.
            c.fill (roundedRect (84, 6, 904, 108, 4), Colour (0xff06060c));
            c.fill (roundedRect (88, 110, 896, 3, 1), Colour (0x50000000));
        }
        else if (file.endsWith ("_dialog.png"))
        {
            card (c, w, h, 10.0f);
            panels (c, layout.pictures.at (file));
        }
        else if (file == "about.png")
            c.fill (roundedRect (0, 0, w, h, 0), Colour (0xd8060610));
        else if (file == "about_window.png")
        {
            card (c, w, h, 12.0f);
            // A light rule reads the same on the card's whole gradient.
            const Colour cardRule (0x1cffffff);
            // Must use the same font arguments as wordmark, with its 0.24 share for the accent
            // mark; at a height of 64 the mark adds 15.36. Measuring another font would put the
            // wordmark off centre.
            const float markWidth = fonts.font (710, 64.0f, 0.04f).getStringWidthFloat ("ZORV") + 64.0f * 0.24f;
            wordmark (c, fonts, std::round ((w - markWidth) * 0.5f), aboutCard::wordmarkBaseline, 64.0f, textPrimary, drumField);
            const auto tagFont = fonts.font (300, 15.0f, 0.25f);
            const auto tagWidth = tagFont.getStringWidthFloat ("DRUM INSTRUMENT");
            // Centred, like the two lines further down, by halving the space its measured width
            // leaves. The measurement has to come from the very font used for the outline, because
            // weight and spacing change the width.
            c.fill (textOutline (tagFont, "DRUM INSTRUMENT", (w - tagWidth) * 0.5f, aboutCard::tagBaseline), textSecondary);
            c.fill (roundedRect (60, aboutCard::firstRule, w - 120, 1, 0), cardRule);
            const auto madeFont = fonts.font (400, 12.0f);
            const auto made = juce::String ("Made by Kestrune Audio");
            c.fill (textOutline (madeFont, made, (w - madeFont.getStringWidthFloat (made)) * 0.5f, aboutCard::madeBaseline), textSecondary);
            c.fill (roundedRect (60, aboutCard::secondRule, w - 120, 1, 0), cardRule);
            const auto small = fonts.font (400, 10.0f);
            const auto fontsNote = juce::String ("Typefaces: TeX Gyre Heros, Roboto Light");
            c.fill (textOutline (small, fontsNote, (w - small.getStringWidthFloat (fontsNote)) * 0.5f, aboutCard::creditsBaseline),
                    Colour (0xff8c8cae));
        }
        else if (file == "topbar.svg")
        {
            c.fillVertical (roundedRect (0, 0, w, h, 0), Colour (0xff20203a), Colour (0xff17172c), 0, h);
            c.fill (roundedRect (0, 0, w, 1, 0), Colour (0x16ffffff));
            c.fill (roundedRect (0, h - 1, w, 1, 0), Colour (0xff05050c));
            for (float x : topBar::dividers)
                c.fill (roundedRect (x, 10, 1, h - 20, 0), Colour (0xff2e2e4c));
            // The meter's scale: a tick on the last pixel column the bar lights at each marked level.
            const auto meter = boundsOf (layout, "master_level");
            for (float db : topBar::meterTicks)
            {
                // The proportion is rounded to whole columns, then 1 is taken off to reach the
                // last lit one: at a proportion of 0.5 on a meter 100 wide, columns 0 to 49 are
                // lit and the tick stands on 49.
                const float x = meter.getX() + std::round (topBar::meterProportion (db) * meter.getWidth()) - 1.0f;
                c.fill (roundedRect (x, meter.getBottom() + 1.0f, 1.0f, (float) topBar::meterTickLength, 0.0f), textSecondary);
            }
        }
        else if (file == "logo.svg")
        {
            const auto colour = s.pressed ? Colour (0xffb8b8cc) : s.hover ? juce::Colours::white
                                                                          : textPrimary;
            wordmark (c, fonts, 1.0f, 20.0f, 21.0f, colour, drumField);
        }
        else if (file == "hambuger.svg")
        {
            buttonBody (c, w, h, s, drumField);
            iconMenu (c, (w - 20) * 0.5f, (h - 20) * 0.5f, 20, iconColour (s, drumField));
        }
        else if (file.startsWith ("btn_bar"))
        {
            // The label is cut from the file name, so btn_bar3.svg shows a 3 and all eight buttons
            // share this branch.
            const auto number = file.fromFirstOccurrenceOf ("btn_bar", false, false).upToFirstOccurrenceOf (".", false, false);
            const auto body = roundedRect (0.5f, 0.5f, w - 1, h - 1, 5.0f);
            if (s.on)
                primaryBody (c, w, h, s, 5.0f);
            else
                buttonBody (c, w, h, s, drumField);
            auto digits = textOutline (fonts.font (700, 13.0f), number, 0, 0);
            const auto b = digits.getBounds();
            // The outline is built with its baseline at y 0, so a shift by whole units keeps the
            // baseline on a pixel edge. That costs up to half a unit of centring.
            digits.applyTransform (juce::AffineTransform::translation (std::round (w * 0.5f - b.getCentreX()), std::round (h * 0.5f - b.getCentreY())));
            c.fill (digits, s.on ? juce::Colours::white : s.hover ? iconHover
                                                                  : icon);
        }
        else if (file == "learn.svg" || file == "kick_learn.png")
        {
            const auto body = roundedRect (0.5f, 0.5f, w - 1, h - 1, 5.0f);
            // Only the body is painted; the picture contains no label.
            if (s.on)
                primaryBody (c, w, h, s, 5.0f);
            else
                buttonBody (c, w, h, s, drumField);
        }
        else if (file == "cancel.svg")
            buttonBody (c, w, h, s, drumField, 7.0f);
        else if (file == "save.svg" || file == "save_mapping.png")
            primaryBody (c, w, h, s, 7.0f);
        else if (file == "measure_button.svg")
            buttonBody (c, w, h, s, drumField);
        else if (file == "param_menu.svg" || file == "swing_menu.png" || file == "output.svg")
        {
            buttonBody (c, w, h, s, drumField);
            // The chevron keeps a distance of 10 from the right edge at any button width.
            c.stroke (chevronDown (w - 10.0f, h * 0.5f, 3.0f), s.hover ? iconHover : textSecondary, 1.4f);
        }
        else if (file == "reverb_menu.png")
        {
            buttonBody (c, w, h, s, purple);
            // Half of the 18-unit icon is 9, so the offset of 11 sets it 2 left of the centre, and
            // the chevron gets the lower right corner.
            iconImpulse (c, std::round (w * 0.5f) - 11.0f, std::round (h * 0.5f) - 9.0f, 18.0f, s.hover ? iconHover : purple);
            c.stroke (chevronDown (w - 8.0f, h - 8.5f, 2.5f), s.hover ? iconHover : textSecondary, 1.3f);
        }
        else if (file == "midi_drag.png")
        {
            buttonBody (c, w, h, s, drumField);
            iconMidi (c, 7.0f, (h - 18.0f) * 0.5f, 18.0f, s.hover ? iconHover : icon);
        }
        else if (file == "radio.png")
        {
            // Only the disc is drawn, at x 4 to 18 whatever the picture's width; the rest stays
            // transparent.
            const float r = 7.0f, cx = 4.0f + r, cy = h * 0.5f;
            c.fillVertical (ellipse (cx, cy, r), s.pressed ? buttonPressed : s.hover ? buttonHoverTop
                                                                                     : buttonTop,
                            buttonBottom, cy - r, cy + r);
            c.stroke (ellipse (cx, cy, r - 0.5f), s.on ? drumField : buttonBorder, 1.0f);
            if (s.on)
                c.fill (ellipse (cx, cy, 3.5f), drumField);
        }
        else if (file == "reset.png")
        {
            // The engine reset stops every sound and reloads the pack: a stop sign.
            buttonBody (c, w, h, s, red);
            // Unlike icons coloured by iconColour, the sign is red in every state and only
            // brightens when hovered or pressed. The mark inside changes on hover alone.
            iconPanic (c, 3.0f, 3.0f, std::min (w, h) - 6.0f, s.hover || s.pressed ? red.brighter (0.3f) : red, s.hover ? iconHover : icon);
        }
        else if (file == "drum_details_reset.svg")
        {
            // Shared by the lanes' resets, momentary buttons of six frames (normal 0, pressed 2, hover
            // 4), and the drum's reset of three, which uses the first three (normal, pressed, hover):
            // frame 1 is pressed, frame 2 pressed with the hover's icon, no frame is on.
            FrameState state;
            // Set here instead of taken from stateOf because one file serves two frame orders. In
            // a set of six, stateOf would make frame 1 on, and the three-frame button, which shows
            // that frame while pressed, would light up.
            state.pressed = frame >= 1 && frame <= 3;
            state.hover = frame == 2 || frame >= 4;
            buttonBody (c, w, h, state, drumField);
            const float is = std::min (w, h) - 6.0f;
            iconReset (c, (w - is) * 0.5f, (h - is) * 0.5f, is, iconColour (state, drumField));
        }
        else if (file == "copy.svg" || file == "paste.svg" || file == "zorv_seq_dice.png" || file == "zorv_seq_stepfill.png"
                 || file == "reset_all.svg")
        {
            buttonBody (c, w, h, s, drumField);
            // Leaves a margin of 3 around the icon on the shorter side and centres it on the
            // longer one: a button of 40 by 24 gets an 18-unit icon at (11, 3).
            const float is = std::min (w, h) - 6.0f, ix = (w - is) * 0.5f, iy = (h - is) * 0.5f;
            const auto col = iconColour (s, drumField);
            if (file == "copy.svg")
                iconCopy (c, ix, iy, is, col);
            else if (file == "paste.svg")
                iconPaste (c, ix, iy, is, col);
            else if (file == "zorv_seq_dice.png")
                iconDice (c, ix, iy, is, col);
            else if (file == "zorv_seq_stepfill.png")
            {
                // It opens a menu: the menu buttons' chevron under the pattern.
                iconStepFill (c, ix, iy, is, col);
                // In a button 24 high the step cells end at y 12 and the chevron spans 16 to 19,
                // so the two stay apart.
                c.stroke (chevronDown (w * 0.5f, h - 6.5f, 3.0f), s.hover ? iconHover : textSecondary, 1.4f);
            }
            else
                iconReset (c, ix, iy, is, col);
        }
        else if (file == "lock.png")
        {
            buttonBody (c, w, h, s, red);
            // The on state is shown twice, by the closed shackle and by the red colour, so it does
            // not depend on colour alone. The icon's size comes from the width only, which suits a
            // square button.
            iconLock (c, 3.0f, 3.0f, w - 6.0f, iconColour (s, red), s.on);
        }
        else if (file == "link.png")
        {
            buttonBody (c, w, h, s, lemon);
            iconLink (c, 5.0f, (h - 20.0f) * 0.5f, 20.0f, iconColour (s, lemon));
        }
        else if (file == "play.svg" || file == "play.png")
        {
            const float r = std::min (w, h) * 0.5f - 0.5f;
            const auto body = ellipse (w * 0.5f, h * 0.5f, r);
            c.fillVertical (body, s.pressed ? buttonPressed : s.hover ? buttonHoverTop
                                                                      : buttonTop,
                            buttonBottom, 0, h);
            if (s.on)
                c.fill (body, playGreen.withAlpha (0.16f));
            // The ring is 1 wide and centred half a unit inside the disc, so its outer edge
            // coincides with the disc's edge.
            c.stroke (ellipse (w * 0.5f, h * 0.5f, r - 0.5f), s.on ? playGreen : buttonBorder, 1.0f);
            // While playing the button says what a click does: stop.
            if (s.on)
                iconStop (c, 2.0f, 2.0f, w - 4.0f, iconColour (s, playGreen));
            else
                iconPlay (c, 2.0f, 2.0f, w - 4.0f, iconColour (s, playGreen));
        }
        else if (file == "sync.svg")
        {
            // The word rather than a pair of circling arrows, which read as "loop".
            buttonBody (c, w, h, s, syncBlue);
            auto word = textOutline (fonts.font (700, 11.0f), "SYNC", 0, 0);
            const auto b = word.getBounds();
            word.applyTransform (juce::AffineTransform::translation (std::round (w * 0.5f - b.getCentreX()), std::round (h * 0.5f - b.getCentreY())));
            c.fill (word, iconColour (s, syncBlue));
        }
        else if (file == "sync.png")
        {
            buttonBody (c, w, h, s, syncBlue);
            iconSync (c, 2.0f, 2.0f, w - 4.0f, iconColour (s, syncBlue));
        }
        else if (file == "keyboard_drawer_btn.svg")
        {
            buttonBody (c, w, h, s, drumField);
            iconKeys (c, (w - 20.0f) * 0.5f, (h - 20.0f) * 0.5f, 20.0f, iconColour (s, drumField));
        }
        else if (file == "bpm_arrow_up.svg" || file == "bpm_arrow_down.svg")
        {
            const auto col = s.pressed ? Colour (0xff8080a0) : s.hover ? iconHover
                                                                       : icon;
            if (file == "bpm_arrow_up.svg")
                c.fill (triangle (w * 0.5f - 4.5f, h - 3.0f, w * 0.5f + 4.5f, h - 3.0f, w * 0.5f, 2.0f), col);
            else
                c.fill (triangle (w * 0.5f - 4.5f, 3.0f, w * 0.5f + 4.5f, 3.0f, w * 0.5f, h - 2.0f), col);
        }
        else if (file.startsWith ("triangle_"))
        {
            // The black variants differ from the others in their colours only; shape and states
            // are shared.
            const bool black = file.contains ("black");
            const auto col = black ? (s.pressed ? Colour (0xff6a0c0c) : s.hover ? Colour (0xff000000)
                                                                                : Colour (0xff1d1d1f))
                                   : (s.pressed ? Colour (0xff8080a0) : s.hover ? iconHover
                                                                                : icon);
            if (file.contains ("up"))
                c.fill (triangle (w * 0.5f - 5.0f, h - 3.5f, w * 0.5f + 5.0f, h - 3.5f, w * 0.5f, 3.5f), col);
            else
                c.fill (triangle (w * 0.5f - 5.0f, 3.5f, w * 0.5f + 5.0f, 3.5f, w * 0.5f, h - 3.5f), col);
        }
        else if (file == "midi_indicator.svg")
        {
            const float cx = w * 0.5f, cy = h * 0.5f;
            if (s.on)
            {
                // The halo is painted first and the brighter core over it. The off state has the
                // same core radius, so the light does not seem to change size when it comes on.
                c.fill (ellipse (cx, cy, 5.0f), playGreen.withAlpha (0.3f));
                c.fill (ellipse (cx, cy, 3.6f), playGreen);
            }
            else
            {
                c.fill (ellipse (cx, cy, 3.6f), Colour (0xff16301f));
                c.stroke (ellipse (cx, cy, 3.6f), Colour (0xff2f4a3a), 1.0f);
            }
        }
        else if (file == "close.png" || file == "close_light.svg")
        {
            // Only close.png has a disc behind the cross; close_light.svg is the bare cross. The
            // cross itself is the same for both and spans 0.3 to 0.7 of the width.
            if (file == "close.png")
            {
                const auto body = ellipse (w * 0.5f, h * 0.5f, w * 0.5f - 0.5f);
                c.fill (body, s.pressed ? buttonPressed : s.hover ? buttonHoverTop
                                                                  : buttonTop);
                c.stroke (ellipse (w * 0.5f, h * 0.5f, w * 0.5f - 1.0f), buttonBorder, 1.0f);
            }
            iconClose (c, 0, 0, w, s.pressed ? Colour (0xff8080a0) : s.hover ? iconHover
                                                                             : icon,
                       1.8f);
        }
        else if (file == "my_kestrune.svg")
        {
            buttonBody (c, w, h, s, drumField);
            iconAccount (c, 9.0f, (h - 18.0f) * 0.5f, 18.0f, s.hover ? iconHover : icon);
        }
        else if (file == "done.png")
        {
            buttonBody (c, w, h, s, playGreen);
            iconCheck (c, 2, 2, w - 4, playGreen);
        }
        else if (file == "drum_key.svg")
        {
            c.fill (roundedRect (0, 0, w, h, 4.0f), Colour (0xffd4d4d4));
        }
        else
            jassertfalse;
    }
};

/** Sizes of the files no element names: small pictures of the same family. */
PictureUse placeholderUse (const juce::String& file)
{
    // Both spellings are tested because contains is case-sensitive: the first catches
    // Knob_Red.png, the second topbar_knob_bip.png.
    if (file.startsWith ("Knob_") || file.contains ("knob"))
        return { 32, 32, 1, false };
    if (file == "kick_learn.png" || file == "save_mapping.png")
        return { 80, 24, 1, false };
    if (file == "reset_all.svg" || file == "drum_key.svg")
        return { 24, 24, 1, false };
    return { 24, 24, 1, false };
}

std::map<juce::String, PictureUse> collectUses (const DesignLayout& layout, juce::String& error)
{
    // Keyed by file name, so each picture is drawn once however many elements show it. Elements
    // without an image file are passed over.
    std::map<juce::String, PictureUse> uses;
    forEachElement (layout.description.elements, [&] (const Element& e, const juce::String&) {
        if (e.imgFile.isEmpty())
            return;
        const PictureUse use { e.width, e.height, e.numFrames, e.isHorizontal };
        // emplace leaves an existing entry alone. On a repeated file, it refers to the entry
        // gathered so far and use to the new request, and the checks that follow reconcile the
        // two.
        auto [it, added] = uses.emplace (e.imgFile, use);
        // The two formats have opposite freedoms. A PNG may be shared at several sizes but needs
        // one frame count: uses of 32 by 32 and 48 by 48 give one picture of 48 by 48. An SVG
        // needs one size but may serve different frame counts: uses of 3 and 6 frames give 6.
        const bool svg = e.imgFile.endsWithIgnoreCase (".svg");
        // A picture shared by elements of different sizes is drawn for the largest of them.
        if (! added && ! svg && it->second.frames == use.frames && it->second.width * it->second.height < use.width * use.height)
            it->second = use;
        // An SVG frame set may serve elements of fewer frames, which use its first frames: it has the
        // most frames asked of it.
        if (! added && svg && it->second.frames < use.frames)
            it->second.frames = use.frames;
        // SVG frames draw at their own size: every element of one SVG file has its size.
        if (! added && ((! svg && it->second.frames != use.frames) || (svg && (it->second.width != use.width || it->second.height != use.height))))
            error << e.imgFile << " is used with different sizes or frame counts\n";
    });
    return uses;
}
} // namespace

bool writePictures (const DesignLayout& layout, const Fonts& fonts, const juce::File& folder, juce::String& error)
{
    // error has to be empty on entry, because any text in it counts as a failure here. Nothing has
    // been written at this point, so a conflict in the layout leaves the folder untouched.
    auto uses = collectUses (layout, error);
    if (error.isNotEmpty())
        return false;

    const Painter painter { fonts, layout };
    // Files are checked and written one at a time in list order, so a failure further on leaves
    // the earlier ones on disk.
    for (const auto& file : pictureFileNames())
    {
        const auto found = uses.find (file);
        const bool referenced = found != uses.end();
        // The two flags must differ. Both true means that a picture listed as unreferenced is in
        // use; both false means that a picture expected in the layout is missing from it. The
        // message tells which of the two happened.
        if (referenced == unreferencedPictureNames().contains (file))
        {
            error = file + (referenced ? " is named by an element but should not be" : " is named by no element");
            return false;
        }
        const auto use = referenced ? found->second : placeholderUse (file);
        const auto target = folder.getChildFile (file);

        if (file.endsWith (".svg"))
        {
            std::vector<SvgFrame> frames;
            for (int i = 0; i < use.frames; ++i)
            {
                // Each frame gets its own prefix, f0_, f1_ and so on. The canvas made from the new
                // frame lives for one pass only, so it is gone before the next emplace_back can
                // move the frames in memory.
                frames.emplace_back (use.width, use.height, "f" + juce::String (i) + "_");
                SvgCanvas canvas (frames.back());
                painter.paint (file, canvas, i, use);
            }
            // A lone frame is written as a plain SVG, several as a set. front() needs at least one
            // element, so the frame count must be 1 or more.
            const auto text = use.frames > 1 ? svgFrameSet (frames) : svgSingle (frames.front());
            // No Unicode conversion, no byte order mark and fixed line feeds: the text does not
            // vary with the platform's line endings.
            if (! target.replaceWithText (text, false, false, "\n"))
            {
                error = "cannot write " + target.getFullPathName();
                return false;
            }
            continue;
        }

        // Pictures at twice the design size; frames stacked top to bottom.
        const int fw = use.width * 2, fh = use.height * 2;
        // The image starts cleared, so unpainted parts stay transparent, and it uses JUCE's own
        // software image type instead of the platform's native one. Six frames of 24 by 24 units
        // make a strip of 48 by 288 pixels.
        juce::Image strip (juce::Image::ARGB, fw, fh * use.frames, true, juce::SoftwareImageType());
        {
            // The enclosing block destroys the graphics context before the strip is encoded, so
            // the drawing is complete by then.
            juce::Graphics g (strip);
            for (int i = 0; i < use.frames; ++i)
            {
                // Restores the clip and the transform after each frame. Without it they would add
                // up, and the second frame would be drawn at four times the size inside the first
                // one's clip.
                juce::Graphics::ScopedSaveState state (g);
                // Clips to the frame's own cell, so nothing spills into its neighbours. This comes
                // before the transform because the rectangle is given in strip pixels.
                g.reduceClipRegion (0, i * fh, fw, fh);
                // Scales first and then moves by whole strip pixels: with a design height of 24,
                // frame 2 starts at y 96. In the other order the offset would be doubled too.
                g.addTransform (juce::AffineTransform::scale (2.0f).translated (0.0f, (float) (i * fh)));
                GraphicsCanvas canvas (g);
                painter.paint (file, canvas, i, use);
            }
        }
        // A FileOutputStream opens an existing file at its end and appends, so the old picture has
        // to be removed first or the new data would follow it.
        target.deleteFile();
        juce::FileOutputStream out (target);
        // The image is encoded only if the stream opened, since the second test is not reached
        // otherwise.
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (strip, out))
        {
            error = "cannot write " + target.getFullPathName();
            return false;
        }
    }
    return true;
}
} // namespace zorv::design
