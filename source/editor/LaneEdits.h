#pragma once

#include "engine/Pattern.h"
#include "ui/DropdownMenu.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Whole-lane edits of the lane tools, apart from the editor so they can be tested on a bare
    LanePattern: copy, paste, reset, the dice pick from a pool of beats, and lanes read from beat XML.

    Every write into a LanePattern of the processor stores each field once with a single 32-bit
    store (the audio thread reads the pattern meanwhile without a lock): new content is built in a
    plain LaneContent first, so the audio thread never sees a half-cleared lane. Message thread. */
namespace LaneEdits
{
/** The four values of one substep, as plain numbers. */
struct Values
{
    float velocity = 0.0f, feel = 0.0f, spread = 0.0f, tune = 0.0f;
};

/** One lane as plain numbers: an empty lane is 8 steps of one substep, articulation 0, all zero. */
struct LaneContent
{
    LaneContent();

    int numSteps = DrumConstants::DEFAULT_NUM_STEPS;
    int numSubsteps[DrumConstants::MAX_STEPS];
    int articulation[DrumConstants::MAX_STEPS];
    Values values[DrumConstants::MAX_STEPS][DrumConstants::MAX_SUBSTEPS];
};

/** What the lane copy button holds: the lane's content with the lane and the field it showed. */
struct LaneClipboard
{
    int sourceLane = -1;
    int stepType = 0; // 0 velocity, 1 feel, 2 spread, 3 tune
    LaneContent content;
};

/** Copies of a lane: the step count, and for each step below it the substep count, articulation
    and the values of the substeps in use. Everything else keeps the empty lane's values. */
LaneClipboard copyLane (const LanePattern& lane, int sourceLane, int stepType);

/** True when a lane copied from one drum may carry its articulations into the other: the same
    number of articulations with the same names. */
bool articulationsCompatible (int fromLane, int toLane);

/** The paste of a clipboard into a lane, all sixteen steps (the step count is the caller's): substep
    counts, the articulations when compatible, and of the copied substeps only the field the
    clipboard's lane showed; substeps past the copied count become all zero. */
void pasteLane (LanePattern& lane, int laneIndex, const LaneClipboard& clipboard);

/** Clears the field a lane shows in its steps below the step count; a velocity reset also makes each
    step one substep of the drum's default articulation. */
void resetLane (LanePattern& lane, int laneIndex, int stepType);

/** Stores content into a lane, each field once; with withStepCount false the step count stays. The
    values are expected in range already. */
void storeLane (LanePattern& lane, const LaneContent& content, bool withStepCount);

//==============================================================================
/** True when an attribute text is a finite number different from zero: "0", "0.0", "-0", an empty
    text and anything that is not a number are no hit. */
bool isHitValue (const juce::String& text);

/** A lane element of beat XML as lane content, from an empty lane: the step count (default 8,
    limited to 1..16), and for each step indexed 0..15 its substep count (1..4), articulation and the
    substeps indexed 0..3. Values are kept in their ranges (velocity 0..1, the others -1..1; what is
    not a finite number reads 0) and the articulation within the drum's articulations. Step and
    Substep tags match exactly, or ignoring case when asked. */
LaneContent readLane (const juce::XmlElement& laneXml, int laneIndex, bool ignoreCase);

/** A pool lane chosen by the dice, with the name of its beat; lane null when the pool has none. */
struct DicePick
{
    const juce::XmlElement* lane = nullptr;
    juce::String beatName;
};

/** Picks the lane for one lane index from a dice pool (root DicePool): among the lanes of that index
    with at least one hit, uniformly from the beats other than lastBeat, and from lastBeat only when
    no other beat has one. Walks the pool once and keeps two picks, not a list. */
DicePick pickDiceLane (const juce::XmlElement& pool, int laneIndex, const juce::String& lastBeat, juce::Random& random);

/** The dice without a pool: a random velocity (0..1) or spread (-1..1) for every substep in use of
    the steps below the step count, by the field the lane shows; feel and tune lanes stay as they are. */
void randomiseLane (LanePattern& lane, int stepType, juce::Random& random);

//==============================================================================
/** The items of the step-fill menu: the named bars of the fill beat's first pattern, numbered from 1
    in document order (unnamed bars count too). */
std::vector<DropdownMenu::Item> stepfillItems (const juce::XmlElement& fillBeat);

/** Bar number id (from 1) of the fill beat's first pattern, or null. */
const juce::XmlElement* stepfillBar (const juce::XmlElement& fillBeat, int id);

/** The first lane element of that index in a bar of beat XML, or null. */
const juce::XmlElement* laneOfBar (const juce::XmlElement& bar, int laneIndex);
} // namespace LaneEdits
