/*
 * Draws and edits one lane of steps, each divided into substeps, in up to three bands: substep
 * counts on top, an optional row of articulation glyphs, and the value bars. The setters only
 * change the lane's own copy and repaint, whereas user edits also go out through the callbacks. A
 * press chooses the band and arms a gesture through flags, drags continue whichever gesture is
 * armed, and the release finishes it and clears the flags. Painted values are reported as they are
 * written, but a shift-drag reports only on release, by comparing against a snapshot taken at the
 * press.
 */
#include "ui/widgets/StepLane.h"

#include <cmath>
#include <map>

namespace
{
// Rows, in lane pixels.
constexpr float countRowBottom = 14.0f;
constexpr float articulationRowBottom = 28.0f;

// One substep more for every this many pixels of a count drag upwards.
constexpr float countDragPixelsPerSubstep = 30.0f;

// Values closer to 0 than this count as empty (no bar, no hit, no change).
constexpr float valueEpsilon = 0.001f;

const juce::Colour ruleColour { 0x52ff69b4 };
const juce::Colour majorColour { 0xffff69b4 };
const juce::Colour countTextColour { 0xabffffff };
const juce::Colour glyphColour { 0xabffffff };
const juce::Colour glyphHoverColour { 0xffffffff };
const juce::Colour hoverFillColour { 0x18ffffff };
const juce::Colour hitFillColour { 0x26000000 };
const juce::Colour centreLineColour { 0x4dffffff };

constexpr float textHeight = 10.0f;
constexpr float textBoxHeight = 11.0f; // the count and glyph boxes at the top of their rows

/** Steps whose left edge gets the major separator, by step count. */
const std::map<int, std::vector<int>> majorBeatsMap {
    { 2, { 1 } },
    { 4, { 2 } },
    { 6, { 3 } },
    { 8, { 2, 4, 6 } },
    { 9, { 3, 6 } },
    { 10, { 5 } },
    { 12, { 4, 8 } },
    { 14, { 7 } },
    { 15, { 5, 10 } },
    { 16, { 4, 8, 12 } },
};

/** Order of the articulation indices in a lane's articulation menu; other lanes use index order.
    With the drums' names this reads Single, Drag, Sidestick for the snare, Tip, Side, Open, Stomp
    for the hi-hat, Normal before Bell and Choke for the cymbals. */
const std::map<int, std::vector<int>> articDisplayOrder {
    { 1, { 2, 0, 1 } },
    { 2, { 3, 1, 0, 2 } },
    { 3, { 1, 0 } },
    { 4, { 1, 0 } },
    { 5, { 2, 0, 1 } },
    { 6, { 1, 0 } },
};

// Accepts both keys, so on macOS Control and Command work alike; on other platforms JUCE treats
// them as one.
bool isCtrl (const juce::ModifierKeys& mods) noexcept
{
    return mods.isCtrlDown() || mods.isCommandDown();
}
} // namespace

//==============================================================================
StepLane::StepLane (int lane, const juce::StringArray& names)
    : laneIndex (lane)
{
    // An empty list still counts as one articulation, but the loop then copies no name.
    const int count = juce::jlimit (1, maxArticulations, names.size());
    for (int i = 0; i < count && i < names.size(); ++i)
        articulationNames[(size_t) i] = names[i];
    articulationCount = count;

    setInterceptsMouseClicks (true, false);
    setOpaque (false); // the element behind the lane shows through
}

StepLane::~StepLane() = default;

//==============================================================================
void StepLane::setNumSteps (int count)
{
    // Only the upper end is limited here; stepsInUse() treats a negative count as an empty lane.
    numSteps = juce::jmin (count, maxSteps);
    repaint();
}

void StepLane::setParamMode (int mode)
{
    // Mode 0 makes writeValue() store each value as the velocity too, and mode 1 stops clicks from
    // auditioning.
    paramMode = mode;
    repaint();
}

void StepLane::setBipolar (bool isBipolar)
{
    // Stored values are not converted; only their drawing and the mapping from pointer height to
    // value change.
    bipolar = isBipolar;
    repaint();
}

void StepLane::setSubstepCount (int step, int count)
{
    // A step outside the array is ignored. Lowering the count keeps the values of the hidden
    // substeps, so they reappear when it is raised again.
    if (juce::isPositiveAndBelow (step, maxSteps))
        steps[(size_t) step].substepCount = juce::jlimit (1, maxSubsteps, count);
    repaint();
}

void StepLane::setArticulation (int step, int articulation)
{
    // The index is stored unchecked: one without a matching name draws no glyph and ticks no menu
    // item.
    if (juce::isPositiveAndBelow (step, maxSteps))
        steps[(size_t) step].articulation = articulation;
    repaint();
}

void StepLane::setStepValue (int step, int substep, float value)
{
    // The substep is checked against the array and not against the step's current count, so values
    // can be set before the count is raised.
    if (juce::isPositiveAndBelow (step, maxSteps) && juce::isPositiveAndBelow (substep, maxSubsteps))
        steps[(size_t) step].value[substep] = value;
    repaint();
}

void StepLane::setStepVelocity (int step, int substep, float velocity)
{
    if (juce::isPositiveAndBelow (step, maxSteps) && juce::isPositiveAndBelow (substep, maxSubsteps))
        steps[(size_t) step].velocity[substep] = velocity;
    repaint();
}

void StepLane::setPlayhead (int step, int substep)
{
    if (step == playingStep && substep == playingSubstep)
        return;

    // Only the value bars of the step that played and of the one that plays change colour.
    repaintStepValues (playingStep);
    // Within one step the first call has already marked the whole area; a second would add
    // nothing.
    if (step != playingStep)
        repaintStepValues (step);
    // repaint() only marks the area for later, so the coming paint sees the new position although
    // the fields are set last.
    playingStep = step;
    playingSubstep = substep;
}

void StepLane::repaintStepValues (int step)
{
    // Negative steps, which stand for no playhead, end here, as do steps beyond the current count.
    if (step < 0 || step >= stepsInUse())
        return;

    const float width = stepWidth();
    const int left = (int) std::floor ((float) step * width);
    // In a lane 100 px wide with 3 steps, step 1 runs from 33.3 to 66.7. The area becomes 33 to
    // 68, which includes the separator drawn from 66.7 to 67.7.
    const int right = (int) std::ceil ((float) (step + 1) * width) + 1; // the next separator's pixel too
    const int top = (int) std::floor (valueTop());
    repaint (left, top, right - left, getHeight() - top);
}

//==============================================================================
const std::vector<int>& StepLane::getMajorBeats (int count)
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::vector<int> none;
    const auto it = majorBeatsMap.find (count);
    return it != majorBeatsMap.end() ? it->second : none;
}

juce::String StepLane::getArticSymbol (const juce::String& name)
{
    // The bytes are UTF-8, so they go through CharPointer_UTF8; juce::String's plain char
    // constructor expects ASCII.
    static const juce::String twoDots (juce::CharPointer_UTF8 ("\xc2\xb7\xc2\xb7"));
    static const juce::String oneDot (juce::CharPointer_UTF8 ("\xc2\xb7"));

    // Names are compared exactly, including case, and any name not listed falls through to the
    // single dot. Renaming an articulation can therefore change its glyph.
    if (name == "Drag" || name == "Bell" || name == "Side")
        return twoDots;
    if (name == "Choke" || name == "Sidestick" || name == "Stomp")
        return "=";
    if (name == "Open")
        return "<";
    return oneDot;
}

//==============================================================================
// Geometry. The public fields may be written directly, so every read is kept inside the arrays.

int StepLane::stepsInUse() const noexcept
{
    return juce::jlimit (0, maxSteps, numSteps);
}

// The step itself is not checked, so callers must pass an index inside the array.
int StepLane::substepsOf (int step) const noexcept
{
    return juce::jlimit (1, maxSubsteps, steps[(size_t) step].substepCount);
}

float StepLane::stepWidth() const noexcept
{
    // Dividing by at least 1 keeps the width finite when the lane is empty.
    return (float) getWidth() / (float) juce::jmax (stepsInUse(), 1);
}

float StepLane::valueTop() const noexcept
{
    return hasArticulationRow() ? articulationRowBottom : countRowBottom;
}

// Needs at least one step, since the upper limit would otherwise be -1; the mouse handlers check
// this first. Positions outside the lane go to the nearest end: with 16 steps of 20 px, x = 50
// gives step 2, x = -5 gives 0 and x = 400 gives 15.
int StepLane::stepAt (float x) const noexcept
{
    const auto width = stepWidth();
    const int step = width > 0.0f ? (int) (x / width) : 0;
    return juce::jlimit (0, stepsInUse() - 1, step);
}

StepLane::Cell StepLane::cellAt (juce::Point<float> position) const noexcept
{
    const int step = stepAt (position.x);
    const int count = substepsOf (step);
    const auto width = stepWidth();
    // With steps 20 px wide and 4 substeps in step 2, x = 53 lies 13 px into the step: 4 * 13 / 20
    // = 2.6, so substep 2.
    const int substep = width > 0.0f ? (int) ((float) count * (position.x - (float) step * width) / width) : 0;
    return { step, juce::jlimit (0, count - 1, substep) };
}

float StepLane::valueFromY (float y) const noexcept
{
    const float top = valueTop();
    const float height = (float) getHeight() - top;
    if (height <= 0.0f)
        return 0.0f;
    // With the value area from 28 to 128, y = 53 gives 1 - 25 / 100 = 0.75, or 0.5 on the bipolar
    // scale. Pointers above or below the area give the end values.
    const float v = juce::jlimit (0.0f, 1.0f, 1.0f - (y - top) / height);
    return bipolar ? 2.0f * v - 1.0f : v;
}

//==============================================================================
// Edits of the lane's own copy.

void StepLane::writeValue (Cell cell, float value)
{
    auto& step = steps[(size_t) cell.step];
    step.value[cell.substep] = value;
    if (paramMode == 0) // in velocity mode the value shown is the hit velocity
        step.velocity[cell.substep] = value;
    // mouseUp() reads this to decide whether the gesture counts as an edit.
    valueChanged = true;
}

void StepLane::writeAndReport (Cell cell, float value)
{
    // Stored before the callback, so an owner that reads the lane from inside it finds the new
    // value.
    writeValue (cell, value);
    if (onValueChanged)
        onValueChanged (cell.step, cell.substep, value);
}

void StepLane::setCountAndReport (int step, int count)
{
    // Stored as given, so callers limit the count first. Count edits leave valueChanged alone, so
    // onEditFinished does not follow them.
    steps[(size_t) step].substepCount = count;
    if (onSubstepCountChanged)
        onSubstepCountChanged (step, count);
}

//==============================================================================
void StepLane::setHoverArticulationStep (int step)
{
    // Mouse moves arrive constantly; repainting only when the hovered step changes keeps them
    // cheap.
    if (step == hoverArticulationStep)
        return;
    hoverArticulationStep = step;
    repaint();
}

void StepLane::mouseMove (const juce::MouseEvent& e)
{
    const auto y = e.position.y;
    if (hasArticulationRow() && y >= countRowBottom && y < articulationRowBottom)
        setHoverArticulationStep (stepsInUse() > 0 ? stepAt (e.position.x) : -1);
    else
        setHoverArticulationStep (-1);
}

void StepLane::mouseExit (const juce::MouseEvent&)
{
    setHoverArticulationStep (-1);
}

void StepLane::mouseDown (const juce::MouseEvent& e)
{
    if (stepsInUse() < 1)
        return;

    // Each boundary belongs to the band below it: y = 14 is in the articulation row if there is
    // one, otherwise in the value area.
    const auto y = e.position.y;
    if (y < countRowBottom)
        pressCountRow (e);
    else if (hasArticulationRow() && y < articulationRowBottom)
        openArticulationMenu (stepAt (e.position.x), e.getScreenPosition(), e.mods.isShiftDown());
    else
        pressValueArea (e);
}

void StepLane::pressCountRow (const juce::MouseEvent& e)
{
    const int step = stepAt (e.position.x);
    // A plain press only records where the drag starts; the count changes once the pointer moves.
    // A Ctrl press resets to 1 at once and arms no drag, so moving on afterwards does nothing.
    if (! isCtrl (e.mods))
    {
        countDragging = true;
        countDragStep = step;
        countDragStartY = e.position.y;
        countDragStartValue = substepsOf (step);
        return;
    }

    if (e.mods.isAltDown())
    {
        for (int i = 0; i < stepsInUse(); ++i)
            setCountAndReport (i, 1);
    }
    else
    {
        setCountAndReport (step, 1);
    }
    repaint();
}

void StepLane::pressValueArea (const juce::MouseEvent& e)
{
    const auto cell = cellAt (e.position);
    valueDragging = true;
    // Cleared for the new gesture, so that a shift-click without any drag ends without reporting
    // an edit.
    valueChanged = false;
    movedOffPress = false;
    pressStep = lastPaintedStep = cell.step;
    pressSubstep = lastPaintedSubstep = cell.substep;

    if (e.mods.isShiftDown())
    {
        shiftDragging = true;
        shiftStartY = e.position.y;
        shiftStep = cell.step;
        shiftSubstep = cell.substep;
        // Every drag event computes from these starting values and not from the last result, so
        // rounding and limits do not build up. The full arrays are copied, which keeps the
        // snapshot usable if step or substep counts change during the drag.
        for (int i = 0; i < maxSteps; ++i)
            for (int j = 0; j < maxSubsteps; ++j)
                shiftSnapshot[i][j] = steps[(size_t) i].value[j];
        return;
    }

    // The press already paints its cell, so a single click sets a value; with Ctrl it clears the
    // cell.
    writeAndReport (cell, isCtrl (e.mods) ? 0.0f : valueFromY (e.position.y));
    repaint();
}

void StepLane::mouseDrag (const juce::MouseEvent& e)
{
    if (stepsInUse() < 1) // the owner may have emptied the lane during the gesture
        return;
    if (countDragging)
        dragCount (e);
    else if (valueDragging && shiftDragging)
        dragRelative (e);
    else if (valueDragging)
        dragPainting (e);
}

void StepLane::dragCount (const juce::MouseEvent& e)
{
    // Measured from the press, so returning there restores the starting count. From 2 substeps, 40
    // px upwards gives round(1.33) = 1 more, so 3.
    const int n = juce::jlimit (1, maxSubsteps, juce::roundToInt ((countDragStartY - e.position.y) / countDragPixelsPerSubstep) + countDragStartValue);

    // The modifiers are read on every event: pressing Shift or Alt in mid-drag brings all steps to
    // the dragged count.
    if (e.mods.isShiftDown() || e.mods.isAltDown())
    {
        for (int i = 0; i < stepsInUse(); ++i)
            if (steps[(size_t) i].substepCount != n)
                setCountAndReport (i, n);
    }
    else if (juce::isPositiveAndBelow (countDragStep, maxSteps) && steps[(size_t) countDragStep].substepCount != n)
    {
        setCountAndReport (countDragStep, n);
    }
    repaint();
}

void StepLane::dragRelative (const juce::MouseEvent& e)
{
    const float height = (float) getHeight() - valueTop();
    float delta = height > 0.0f ? (shiftStartY - e.position.y) / height : 0.0f;
    // The bipolar scale spans 2 over the same height, so doubling keeps the bar moving with the
    // pointer.
    if (bipolar)
        delta *= 2.0f;

    // The value under the press decides which side of zero moves. If it is exactly 0, no value is
    // on the same side and none moves.
    const float anchor = shiftSnapshot[shiftStep][shiftSubstep];
    const float low = bipolar ? -1.0f : 0.0f;

    for (int i = 0; i < stepsInUse(); ++i)
    {
        for (int j = 0; j < substepsOf (i); ++j)
        {
            const float s = shiftSnapshot[i][j];
            const bool sameSide = (s > 0.0f && anchor > 0.0f) || (s < 0.0f && anchor < 0.0f);
            // Skipping empty substeps keeps a relative drag from creating hits where there were
            // none.
            if (! sameSide || std::abs (s) <= valueEpsilon)
                continue;

            float v = juce::jlimit (low, 1.0f, s + delta);
            // A start value of 0.3 with delta -0.5 gives -0.2 and is held at 0. Since the snapshot
            // still has 0.3, dragging back brings the value up again.
            if (bipolar && (v > 0.0f) != (s > 0.0f))
                v = 0.0f; // a value never crosses the centre line
            // Written without reporting; releaseValueGesture() sends the final values once.
            writeValue ({ i, j }, v);
        }
    }
    valueChanged = true;
    repaint();
}

void StepLane::dragPainting (const juce::MouseEvent& e)
{
    const auto target = cellAt (e.position);
    const float v = isCtrl (e.mods) ? 0.0f : valueFromY (e.position.y);

    // Stays set even if the pointer returns to the first cell, so a stroke is never taken for a
    // click.
    if (target != Cell { pressStep, pressSubstep })
        movedOffPress = true;

    // Fill every cell between the last painted one and this one, in reading order, so that a quick
    // stroke leaves no gaps.
    const Cell last { lastPaintedStep, lastPaintedSubstep };
    if (last.step >= 0 && target != last)
    {
        // The order is by step, then by substep within the step.
        const bool forwards = target.step > last.step || (target.step == last.step && target.substep > last.substep);
        const int count = stepsInUse();
        auto cell = last;
        // The walk excludes both ends: the last cell is already painted and the target is written
        // below. From step 0's last substep to step 2's first, with 3 substeps in step 1, it
        // writes exactly those 3, all at the current height. The guard limits it to as many moves
        // as the arrays have cells.
        for (int guard = 0; guard < maxSteps * maxSubsteps; ++guard)
        {
            if (forwards)
            {
                if (++cell.substep >= substepsOf (cell.step))
                {
                    ++cell.step;
                    cell.substep = 0;
                }
            }
            else if (--cell.substep < 0)
            {
                // The step is tested before its substep count is read, since index -1 would lie
                // outside the array.
                if (--cell.step >= 0)
                    cell.substep = substepsOf (cell.step) - 1;
            }

            // Tested after moving and before writing, so a cell beyond either end is never
            // written.
            if (cell.step < 0 || cell.step >= count || cell == target)
                break;
            writeAndReport (cell, v);
        }
    }

    // Runs even when the pointer stayed in one cell, so moving up and down adjusts that cell's
    // value.
    writeAndReport (target, v);
    lastPaintedStep = target.step;
    lastPaintedSubstep = target.substep;
    repaint();
}

void StepLane::mouseUp (const juce::MouseEvent&)
{
    // The release logic reads the gesture flags, so they are cleared only after it.
    if (valueDragging && valueChanged)
        releaseValueGesture();
    clearGesture();
}

void StepLane::releaseValueGesture()
{
    const int count = stepsInUse();
    if (shiftDragging)
    {
        // Only values that ended up different from the snapshot are reported; one dragged away and
        // back is left out.
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < substepsOf (i); ++j)
                if (std::abs (steps[(size_t) i].value[j] - shiftSnapshot[i][j]) > valueEpsilon && onValueChanged)
                    onValueChanged (i, j, steps[(size_t) i].value[j]);
    }
    else if (! movedOffPress && paramMode != 1 && juce::isPositiveAndBelow (pressStep, count))
    {
        // A click on a substep that holds a hit auditions it; the feel lane never does.
        const int substep = juce::jlimit (0, substepsOf (pressStep) - 1, pressSubstep);
        const auto& step = steps[(size_t) pressStep];
        // In mode 0 the shown value is the velocity itself, so a click that has just cleared the
        // cell stays silent. In other modes the separate velocity tells whether there is a hit,
        // whatever value was set.
        const float level = paramMode == 0 ? step.value[substep] : step.velocity[substep];
        if (level > valueEpsilon && onPreview)
            onPreview (laneIndex, pressStep, substep);
    }

    // Comes once per gesture, after its value reports and any audition.
    if (onEditFinished)
        onEditFinished();
}

void StepLane::clearGesture() noexcept
{
    // The press and shift positions keep their old contents; they are read only while a flag is
    // set, and the next press overwrites them.
    valueDragging = shiftDragging = countDragging = valueChanged = movedOffPress = false;
    countDragStep = -1;
    lastPaintedStep = lastPaintedSubstep = -1;
}

//==============================================================================
std::vector<int> StepLane::articulationMenuOrder() const
{
    std::vector<int> order;
    const auto it = articDisplayOrder.find (laneIndex);
    if (it != articDisplayOrder.end())
    {
        // Indices the lane has no name for are dropped: with two names, the order 2, 0, 1 becomes
        // 0, 1. An index missing from a fixed list is not offered, so a new articulation in such a
        // lane needs an entry there.
        for (int a : it->second)
            if (a < articulationCount)
                order.push_back (a);
    }
    else
    {
        for (int a = 0; a < articulationCount; ++a)
            order.push_back (a);
    }
    return order;
}

std::vector<DropdownMenu::Item> StepLane::articulationMenuItems (int step) const
{
    const int current = juce::isPositiveAndBelow (step, maxSteps) ? steps[(size_t) step].articulation : -1;
    std::vector<DropdownMenu::Item> items;
    for (int a : articulationMenuOrder())
    {
        DropdownMenu::Item item;
        item.text = articulationNames[(size_t) a];
        item.symbol = getArticSymbol (item.text);
        // The id is the articulation index and not the row in the menu, because the display order
        // differs; the selection callback stores it directly.
        item.id = a;
        item.ticked = a == current;
        item.enabled = true;
        items.push_back (std::move (item));
    }
    return items;
}

void StepLane::openArticulationMenu (int step, juce::Point<int> screenPosition, bool shiftDown)
{
    if (onMenuOpening)
        onMenuOpening();

    // The modal manager owns the menu once it is shown; the lane may be gone by the time it answers.
    auto* menu = new DropdownMenu();
    menu->allModeLabel = "ALL STEPS";
    // The step is captured by value, since the pointer may be over another step when the choice
    // arrives. The SafePointer turns null when the lane is deleted, and the choice is then
    // dropped.
    menu->onSelect = [lane = juce::Component::SafePointer<StepLane> (this), step] (int id, bool allMode) {
        if (lane != nullptr)
            lane->applyArticulationChoice (step, id, allMode);
    };
    menu->showAt (screenPosition, articulationMenuItems (step), uiScale, shiftDown, getTopLevelComponent());
}

void StepLane::applyArticulationChoice (int step, int articulation, bool allSteps)
{
    if (allSteps)
    {
        // Every step in use is reported separately, including those that already had this
        // articulation.
        for (int i = 0; i < stepsInUse(); ++i)
        {
            steps[(size_t) i].articulation = articulation;
            if (onArticulationChanged)
                onArticulationChanged (i, articulation);
        }
    }
    else if (juce::isPositiveAndBelow (step, maxSteps))
    {
        steps[(size_t) step].articulation = articulation;
        if (onArticulationChanged)
            onArticulationChanged (step, articulation);
    }
    repaint();
}

//==============================================================================
void StepLane::drawCellText (juce::Graphics& g, const juce::String& text, float x, float y, juce::Justification justification)
{
    // Laying text out costs more than drawing it, and a lane only ever shows a few different
    // strings per row: each is laid out once per step width, at the cell's origin, and drawn moved.
    const float width = stepWidth();
    // Texts are curtailed and aligned to the step width, so every cached layout is stale once it
    // changes.
    if (width != textCacheWidth)
    {
        textCache.clear();
        textCacheWidth = width;
    }

    // The two rows align their text differently, so the justification is part of the key. Colour
    // is not: it is taken from the graphics context when drawing, which lets hovered and normal
    // glyphs share a layout.
    const auto key = juce::String (justification.getFlags()) + ":" + text;
    auto it = textCache.find (key);
    if (it == textCache.end())
    {
        juce::GlyphArrangement glyphs;
        glyphs.addCurtailedLineOfText (juce::Font (textHeight), text, 0.0f, 0.0f, width, false);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), 0.0f, 0.0f, width, textBoxHeight, justification);
        it = textCache.emplace (key, std::move (glyphs)).first;
    }
    it->second.draw (g, juce::AffineTransform::translation (x, y));
}

void StepLane::paint (juce::Graphics& g)
{
    const int count = stepsInUse();
    if (count <= 0)
        return;

    const float width = stepWidth();
    const float H = (float) getHeight();
    const auto& majors = getMajorBeats (count);
    // Index i stands for the separator on the left edge of step i; step 0 draws none.
    auto separatorColour = [&majors] (int i) {
        return std::find (majors.begin(), majors.end(), i) != majors.end() ? majorColour : ruleColour;
    };

    // Count row.
    for (int i = 0; i < count; ++i)
    {
        const float x = (float) i * width;
        g.setColour (ruleColour);
        g.fillRect (x, countRowBottom - 1.0f, width, 1.0f);
        if (i >= 1)
        {
            g.setColour (separatorColour (i));
            g.fillRect (x, 0.0f, 1.0f, countRowBottom);
        }
        g.setColour (countTextColour);
        drawCellText (g, juce::String (steps[(size_t) i].substepCount), x, 0.0f, juce::Justification::centredBottom);
    }

    // Articulation row.
    if (hasArticulationRow())
    {
        for (int i = 0; i < count; ++i)
        {
            const float x = (float) i * width;
            g.setColour (ruleColour);
            g.fillRect (x, articulationRowBottom - 1.0f, width, 1.0f);
            if (i >= 1)
            {
                g.setColour (separatorColour (i));
                g.fillRect (x, countRowBottom, 1.0f, articulationRowBottom - countRowBottom);
            }
            const bool hovered = i == hoverArticulationStep;
            if (hovered)
            {
                g.setColour (hoverFillColour);
                g.fillRect (x, countRowBottom, width, articulationRowBottom - countRowBottom);
            }
            const int articulation = steps[(size_t) i].articulation;
            if (juce::isPositiveAndBelow (articulation, articulationCount))
            {
                g.setColour (hovered ? glyphHoverColour : glyphColour);
                drawCellText (g, getArticSymbol (articulationNames[(size_t) articulation]), x, countRowBottom, juce::Justification::centred);
            }
        }
    }

    // Value area.
    const float T = valueTop();
    const float Hv = H - T;
    const float middle = T + Hv / 2.0f;
    const auto playingColour = laneColour.brighter (0.9f);

    for (int i = 0; i < count; ++i)
    {
        const float x = (float) i * width;
        const auto& step = steps[(size_t) i];
        if (step.substepCount >= 1)
        {
            const int c = juce::jmin (step.substepCount, maxSubsteps);
            const float sw = width / (float) c;
            for (int j = 0; j < c; ++j)
            {
                const float xj = x + (float) j * sw;
                // The shading follows the velocity in every mode, so hits remain visible while the
                // bars show another parameter.
                if (step.velocity[j] > 0.0f)
                {
                    g.setColour (hitFillColour);
                    g.fillRect (xj, T, sw, Hv);
                }

                // A negative playingSubstep highlights all substeps of the playing step.
                const bool playing = i == playingStep && (playingSubstep < 0 || playingSubstep == j);
                g.setColour (playing ? playingColour : laneColour);
                const float v = step.value[j];
                if (! bipolar)
                {
                    if (v > valueEpsilon)
                        g.fillRect (xj, H - v * Hv, sw, v * Hv);
                }
                else
                {
                    if (std::abs (v) > valueEpsilon)
                    {
                        // Each sign has half the height: with the middle at 78 and Hv = 100, 0.5
                        // fills 53 to 78 and -0.5 fills 78 to 103.
                        if (v >= 0.0f)
                            g.fillRect (xj, middle - v * Hv / 2.0f, sw, v * Hv / 2.0f);
                        else
                            g.fillRect (xj, middle, sw, -v * Hv / 2.0f);
                    }
                    g.setColour (centreLineColour);
                    g.fillRect (xj + 1.0f, middle, sw - 2.0f, 1.0f);
                }

                if (j >= 1)
                {
                    g.setColour (ruleColour);
                    g.fillRect (xj, T, 1.0f, Hv);
                }
            }
        }
        // Drawn after the step's own bars, so the separator stays visible on top of them.
        if (i >= 1)
        {
            g.setColour (separatorColour (i));
            g.fillRect (x, T, 1.0f, Hv);
        }
    }
}
