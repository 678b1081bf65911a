#pragma once

#include "ui/DropdownMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <vector>

/** One sequencer lane of the bar on show: its steps, each step's substeps, the value of every
    substep in the field the lane shows, each step's articulation and the playhead.

    The lane keeps its own copy of what it draws and edits that copy at once; every edit is
    reported through the callback members, and the owner writes the lane back through the
    setters. It never reads the pattern itself. Lengths are the lane's own (design) pixels.

    Rows: the count row (y 0..14), the articulation row (y 14..28, only for a drum with two or
    more articulations) and the value area below.

    Message thread only. */
class StepLane final : public juce::Component
{
public:
    static constexpr int maxSteps = 16;
    static constexpr int maxSubsteps = 4;
    static constexpr int maxArticulations = 4;

    /** One step of the lane. `value` is the field shown (see paramMode); `velocity` is the
        substep's hit velocity whatever the field shown: above 0 means the substep holds a hit. */
    struct StepState
    {
        int substepCount = 1;
        int articulation = 0;
        float value[maxSubsteps] {};
        float velocity[maxSubsteps] {};
    };

    /** @param laneIndex          the lane's number (0..9), passed back by onPreview and used to
                                  order the articulation menu.
        @param articulationNames  the names of the drum's articulations in index order (the first
                                  four are used; an empty list means one unnamed articulation). */
    explicit StepLane (int laneIndex, const juce::StringArray& articulationNames = {});
    ~StepLane() override;

    //==============================================================================
    // Callbacks, called on the message thread and only when set.

    /** A substep's value changed: (step, substep, value in 0..1, or -1..1 when bipolar). */
    std::function<void (int step, int substep, float value)> onValueChanged;
    /** A step's substep count changed. */
    std::function<void (int step, int count)> onSubstepCountChanged;
    /** A step's articulation changed through the articulation menu. */
    std::function<void (int step, int articulation)> onArticulationChanged;
    /** A value gesture that changed something has ended (mouse up). */
    std::function<void()> onEditFinished;
    /** The user clicked a substep that holds a hit: (laneIndex, step, substep). */
    std::function<void (int lane, int step, int substep)> onPreview;
    /** The articulation menu is about to open. */
    std::function<void()> onMenuOpening;

    //==============================================================================
    // What the lane draws. The owner writes it through the setters, each of which stores the value
    // and repaints the whole lane.

    int laneIndex;
    int numSteps = 8;
    bool bipolar = false;
    int paramMode = 0; // 0 velocity, 1 feel, 2 spread, 3 tune
    juce::Colour laneColour { 0xffff312f };
    std::array<StepState, maxSteps> steps {};
    int playingStep = -1, playingSubstep = -1; // -1 none; a step with substep -1 lights the whole step
    std::array<juce::String, maxArticulations> articulationNames;
    int articulationCount = 1;
    int hoverArticulationStep = -1;
    float uiScale = 1.0f; // window scale; only the articulation menu uses it, written directly on resize

    void setNumSteps (int count);
    void setParamMode (int mode);
    void setBipolar (bool isBipolar);
    void setSubstepCount (int step, int count);
    void setArticulation (int step, int articulation);
    void setStepValue (int step, int substep, float value);
    void setStepVelocity (int step, int substep, float velocity);
    void setPlayhead (int step, int substep);

    //==============================================================================
    /** Steps whose left edge gets the major separator for a lane of `count` steps. */
    static const std::vector<int>& getMajorBeats (int count);

    /** The glyph drawn for an articulation name in the articulation row and the menu. */
    static juce::String getArticSymbol (const juce::String& articulationName);

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    friend struct StepLaneTestAccess;

    struct Cell
    {
        int step = -1, substep = -1;
        bool operator== (const Cell& o) const noexcept { return step == o.step && substep == o.substep; }
        bool operator!= (const Cell& o) const noexcept { return ! operator== (o); }
    };

    int stepsInUse() const noexcept;
    int substepsOf (int step) const noexcept;
    void repaintStepValues (int step);
    float stepWidth() const noexcept;
    float valueTop() const noexcept;
    bool hasArticulationRow() const noexcept { return articulationCount >= 2; }
    int stepAt (float x) const noexcept;
    Cell cellAt (juce::Point<float> position) const noexcept;
    float valueFromY (float y) const noexcept;

    void writeValue (Cell cell, float value);
    void writeAndReport (Cell cell, float value);
    void setCountAndReport (int step, int count);

    void pressCountRow (const juce::MouseEvent&);
    void pressValueArea (const juce::MouseEvent&);
    void dragCount (const juce::MouseEvent&);
    void dragRelative (const juce::MouseEvent&);
    void dragPainting (const juce::MouseEvent&);
    void releaseValueGesture();
    void setHoverArticulationStep (int step);
    void clearGesture() noexcept;

    /** Articulation indices in the order the menu lists them. */
    std::vector<int> articulationMenuOrder() const;
    /** The articulation menu of a step: its drum's articulations, the step's own ticked. */
    std::vector<DropdownMenu::Item> articulationMenuItems (int step) const;
    void openArticulationMenu (int step, juce::Point<int> screenPosition, bool shiftDown);
    void applyArticulationChoice (int step, int articulation, bool allSteps);

    void drawCellText (juce::Graphics&, const juce::String& text, float x, float y, juce::Justification);

    // Laid-out count and glyph texts, by justification and text, for the current step width.
    std::map<juce::String, juce::GlyphArrangement> textCache;
    float textCacheWidth = -1.0f;

    // The press being handled.
    bool valueDragging = false, shiftDragging = false, countDragging = false, valueChanged = false, movedOffPress = false;
    int pressStep = -1, pressSubstep = -1;
    int countDragStep = -1;
    float countDragStartY = 0.0f;
    int countDragStartValue = 1;
    float shiftStartY = 0.0f;
    int shiftStep = -1, shiftSubstep = -1;
    float shiftSnapshot[maxSteps][maxSubsteps] {};
    int lastPaintedStep = -1, lastPaintedSubstep = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepLane)
};
