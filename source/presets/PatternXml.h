#pragma once

#include "engine/DrumConstants.h"
#include "engine/Pattern.h"

#include <juce_core/juce_core.h>

/** The eight-bar pattern as XML, shared by beat files ("Pattern") and the plug-in state
    ("Patterns"):

        <Bar index="0..7">
          <Lane index="0..9" numSteps="1..16">
            <Step index="0..15" numSubsteps="1..4" [articulation="n" when not 0]>
              <Substep index="0..3" velocity=".." feel=".." spread=".." tune=".."/>

    Every bar and lane is written; a step only when it differs from an empty step (one substep,
    articulation 0, no substep set); a substep only when it is set. */
namespace PatternXml
{
using Bars = BarPattern[DrumConstants::NUM_BARS];

/** A substep is set when its velocity is above 0 or any of feel, spread and tune is not 0 (NaN
    counts as not 0). */
bool isSubstepSet (const StepData& s) noexcept;

/** Appends the eight "Bar" elements to parent. */
void write (juce::XmlElement& parent, const Bars& bars);

/** Every lane of every bar back to 8 steps of one substep, articulation 0 and no hits (the state a
    load reads into; not the lanes' default articulations). */
void resetForLoad (Bars& bars) noexcept;

/** Reads the "Bar" children of parent into bars, over what is there. Element and attribute names
    are exact; elements without an index or with one out of range are skipped with everything in
    them; later elements win. Counts are clamped (steps 1..16, substeps 1..4), articulations to the
    lane's articulations, velocity to 0..1 and feel, spread and tune to -1..1 (non-finite as 0). */
void read (const juce::XmlElement& parent, Bars& bars);
} // namespace PatternXml
