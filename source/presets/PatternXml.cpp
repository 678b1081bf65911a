/*
 * Turns a set of drum bars into an XML tree of nested bar, lane, step and substep elements, and
 * back. Saving is sparse: bars and lanes are all written, but steps and substeps at their default
 * values are left out. Loading stores only what it finds and clears nothing, so a full load needs
 * resetForLoad() on the bars first, then read(). Elements are matched by their index attribute
 * rather than by their order, and numbers are brought into range on the way in, so edited or
 * damaged text cannot index outside the arrays.
 */
#include "presets/PatternXml.h"

#include "common/TextNumbers.h"

namespace PatternXml
{
namespace
{
const juce::Identifier barTag ("Bar"), laneTag ("Lane"), stepTag ("Step"), substepTag ("Substep");
const juce::Identifier indexAttr ("index"), numStepsAttr ("numSteps"), numSubstepsAttr ("numSubsteps"),
    articulationAttr ("articulation"), velocityAttr ("velocity"), feelAttr ("feel"), spreadAttr ("spread"),
    tuneAttr ("tune");

/** Tags compare exactly: the framework's tag look-ups (hasTagName and the iterators built on it)
        ignore letter case. */
bool hasTagExactly (const juce::XmlElement& e, const juce::Identifier& tag)
{
    return e.getTagName() == tag.toString();
}

/** The element's "index" when present and within 0..limit-1, else -1. */
int indexOf (const juce::XmlElement& e, int limit)
{
    // An element without an index is skipped by the callers, not taken for the first bar, lane,
    // step or substep.
    if (! e.hasAttribute (indexAttr))
        return -1;

    const int index = TextNumbers::parseLeadingInt (e.getStringAttribute (indexAttr));
    return index >= 0 && index < limit ? index : -1;
}

// The fallback covers only a missing attribute. Nothing is limited here, so callers clamp the
// result before they store it.
int intOr (const juce::XmlElement& e, const juce::Identifier& name, int fallback)
{
    return e.hasAttribute (name) ? TextNumbers::parseLeadingInt (e.getStringAttribute (name)) : fallback;
}

float floatOr0 (const juce::XmlElement& e, const juce::Identifier& name, float lo, float hi)
{
    // Narrowed to float before the clamp, so rounding cannot push the stored value back past a
    // limit.
    return clampFinite ((float) TextNumbers::parseLeadingDouble (e.getStringAttribute (name)), lo, hi);
}
} // namespace

// A silent substep still counts as set when its feel, spread or tune is off zero, so those
// settings survive a save even with velocity 0.
bool isSubstepSet (const StepData& s) noexcept
{
    return s.velocity.get() > 0.0f || s.feel.get() != 0.0f || s.spread.get() != 0.0f || s.tune.get() != 0.0f;
}

// Appends to parent without removing anything, so a second call on the same element leaves two
// sets of bars in it.
void write (juce::XmlElement& parent, const Bars& bars)
{
    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
    {
        auto* barXml = parent.createNewChildElement (barTag);
        barXml->setAttribute (indexAttr, bar);

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            const auto& lp = bars[bar].lanes[lane];
            auto* laneXml = barXml->createNewChildElement (laneTag);
            laneXml->setAttribute (indexAttr, lane);
            laneXml->setAttribute (numStepsAttr, lp.numSteps.get());

            // Runs over all the steps the lane can hold, not just numSteps, so hits beyond the
            // current length are kept too.
            for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            {
                const int numSubsteps = lp.numSubsteps[step].get();
                const int articulation = lp.articulation[step].get();

                bool anySet = false;
                for (const auto& sub : lp.steps[step])
                    anySet = anySet || isSubstepSet (sub);

                // These are the values resetForLoad() puts back, so the two must change together.
                // A silent step split into 3 substeps is still written, for its count.
                if (numSubsteps == 1 && articulation == 0 && ! anySet)
                    continue;

                auto* stepXml = laneXml->createNewChildElement (stepTag);
                stepXml->setAttribute (indexAttr, step);
                stepXml->setAttribute (numSubstepsAttr, numSubsteps);
                // Left out at 0, which read() takes as the fallback.
                if (articulation != 0)
                    stepXml->setAttribute (articulationAttr, articulation);

                for (int s = 0; s < DrumConstants::MAX_SUBSTEPS; ++s)
                {
                    const auto& sub = lp.steps[step][s];
                    if (! isSubstepSet (sub))
                        continue;

                    auto* subXml = stepXml->createNewChildElement (substepTag);
                    subXml->setAttribute (indexAttr, s);
                    subXml->setAttribute (velocityAttr, (double) sub.velocity.get());
                    subXml->setAttribute (feelAttr, (double) sub.feel.get());
                    subXml->setAttribute (spreadAttr, (double) sub.spread.get());
                    subXml->setAttribute (tuneAttr, (double) sub.tune.get());
                }
            }
        }
    }
}

// Gives every field the value that write() leaves out. Without it, a step missing from the XML
// would keep its hit from the earlier pattern.
void resetForLoad (Bars& bars) noexcept
{
    for (auto& bar : bars)
        for (auto& lane : bar.lanes)
        {
            lane.numSteps = DrumConstants::DEFAULT_NUM_STEPS;
            for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            {
                lane.numSubsteps[step] = 1;
                lane.articulation[step] = 0;
                for (auto& sub : lane.steps[step])
                    sub.clear();
            }
        }
}

// Where two elements share an index, the later one overwrites the fields it stores, while steps
// found only in the earlier one remain. Fields are stored one by one, so a reader on another
// thread can see a half-loaded bar.
void read (const juce::XmlElement& parent, Bars& bars)
{
    for (auto* barXml : parent.getChildIterator())
    {
        if (! hasTagExactly (*barXml, barTag))
            continue;

        const int bar = indexOf (*barXml, DrumConstants::NUM_BARS);
        if (bar < 0)
            continue;

        for (auto* laneXml : barXml->getChildIterator())
        {
            if (! hasTagExactly (*laneXml, laneTag))
                continue;

            const int lane = indexOf (*laneXml, DrumConstants::NUM_LANES);
            if (lane < 0)
                continue;

            auto& lp = bars[bar].lanes[lane];
            // At least 1, because playing positions are found by dividing the bar by this count: a
            // stored 0 becomes 1, and a missing count becomes the default.
            lp.numSteps = juce::jlimit (1, DrumConstants::MAX_STEPS,
                                        intOr (*laneXml, numStepsAttr, DrumConstants::DEFAULT_NUM_STEPS));

            // The highest valid articulation: a lane with 3 allows 0 to 2. The outer maximum keeps
            // the range valid for a lane that has none.
            const int maxArticulation = juce::jmax (0, DrumConstants::NUM_LANE_ARTICULATIONS[lane] - 1);

            for (auto* stepXml : laneXml->getChildIterator())
            {
                if (! hasTagExactly (*stepXml, stepTag))
                    continue;

                const int step = indexOf (*stepXml, DrumConstants::MAX_STEPS);
                if (step < 0)
                    continue;

                // The lower limit of 1 matters here as well, since a step's length is divided by
                // its substep count.
                lp.numSubsteps[step] = juce::jlimit (1, DrumConstants::MAX_SUBSTEPS, intOr (*stepXml, numSubstepsAttr, 1));
                lp.articulation[step] = juce::jlimit (0, maxArticulation, intOr (*stepXml, articulationAttr, 0));

                for (auto* subXml : stepXml->getChildIterator())
                {
                    if (! hasTagExactly (*subXml, substepTag))
                        continue;

                    const int s = indexOf (*subXml, DrumConstants::MAX_SUBSTEPS);
                    if (s < 0)
                        continue;

                    auto& sub = lp.steps[step][s];
                    sub.velocity = floatOr0 (*subXml, velocityAttr, 0.0f, 1.0f);
                    sub.feel = floatOr0 (*subXml, feelAttr, -1.0f, 1.0f);
                    sub.spread = floatOr0 (*subXml, spreadAttr, -1.0f, 1.0f);
                    sub.tune = floatOr0 (*subXml, tuneAttr, -1.0f, 1.0f);
                }
            }
        }
    }
}
} // namespace PatternXml
