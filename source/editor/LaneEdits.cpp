#include "editor/LaneEdits.h"

#include <cmath>

namespace LaneEdits
{
namespace
{
constexpr int maxSteps = DrumConstants::MAX_STEPS;
constexpr int maxSubsteps = DrumConstants::MAX_SUBSTEPS;

bool tagIs (const juce::XmlElement& element, const char* name, bool ignoreCase)
{
    return ignoreCase ? element.getTagName().equalsIgnoreCase (name) : element.getTagName() == name;
}

/** The articulations a drum has (at least one). */
int articulationCount (int lane)
{
    if (! DrumConstants::isValidLane (lane))
        return 1;

    return juce::jlimit (1, DrumConstants::MAX_ARTICULATIONS, DrumConstants::NUM_LANE_ARTICULATIONS[lane]);
}

Values read (const StepData& data)
{
    return { data.velocity.get(), data.feel.get(), data.spread.get(), data.tune.get() };
}

float field (const Values& values, int stepType)
{
    switch (stepType)
    {
        case 0:
            return values.velocity;
        case 1:
            return values.feel;
        case 2:
            return values.spread;
        case 3:
            return values.tune;
        default:
            return 0.0f;
    }
}

/** Relaxed stores with the field of that step type; an unknown type writes nothing. */
void storeField (StepData& data, int stepType, float value)
{
    switch (stepType)
    {
        case 0:
            data.velocity = value;
            break;
        case 1:
            data.feel = value;
            break;
        case 2:
            data.spread = value;
            break;
        case 3:
            data.tune = value;
            break;
        default:
            break;
    }
}

void store (StepData& data, const Values& values)
{
    data.velocity = values.velocity;
    data.feel = values.feel;
    data.spread = values.spread;
    data.tune = values.tune;
}

/** Whether any substep of a pool lane has a hit (step and substep indices do not matter here). */
bool laneHasHit (const juce::XmlElement& lane)
{
    for (const auto* step : lane.getChildIterator())
    {
        if (! tagIs (*step, "Step", true))
            continue;

        for (const auto* substep : step->getChildIterator())
            if (tagIs (*substep, "Substep", true) && isHitValue (substep->getStringAttribute ("velocity")))
                return true;
    }

    return false;
}

const juce::XmlElement* firstChild (const juce::XmlElement& parent, const char* tag, bool ignoreCase)
{
    for (const auto* child : parent.getChildIterator())
        if (tagIs (*child, tag, ignoreCase))
            return child;

    return nullptr;
}
} // namespace

//==============================================================================
LaneContent::LaneContent()
{
    for (int step = 0; step < maxSteps; ++step)
    {
        numSubsteps[step] = 1;
        articulation[step] = 0;
    }
}

LaneClipboard copyLane (const LanePattern& lane, int sourceLane, int stepType)
{
    LaneClipboard clipboard;
    clipboard.sourceLane = sourceLane;
    clipboard.stepType = stepType;

    auto& content = clipboard.content;
    content.numSteps = lane.numSteps.get();

    for (int step = 0; step < content.numSteps; ++step)
    {
        content.numSubsteps[step] = lane.numSubsteps[step].get();
        content.articulation[step] = lane.articulation[step].get();

        for (int substep = 0; substep < content.numSubsteps[step]; ++substep)
            content.values[step][substep] = read (lane.steps[step][substep]);
    }

    return clipboard;
}

bool articulationsCompatible (int fromLane, int toLane)
{
    if (! DrumConstants::isValidLane (fromLane) || ! DrumConstants::isValidLane (toLane))
        return false;

    const int count = DrumConstants::NUM_LANE_ARTICULATIONS[fromLane];

    if (count != DrumConstants::NUM_LANE_ARTICULATIONS[toLane])
        return false;

    for (int a = 0; a < juce::jlimit (1, DrumConstants::MAX_ARTICULATIONS, count); ++a)
    {
        const char* from = DrumConstants::LANE_ARTICULATION_NAMES[fromLane][a];
        const char* to = DrumConstants::LANE_ARTICULATION_NAMES[toLane][a];

        if (from == nullptr || to == nullptr || juce::String (from) != juce::String (to))
            return false;
    }

    return true;
}

void pasteLane (LanePattern& lane, int laneIndex, const LaneClipboard& clipboard)
{
    const bool takeArticulations = articulationsCompatible (clipboard.sourceLane, laneIndex);
    const int stepType = juce::jlimit (0, 3, clipboard.stepType);
    const auto& content = clipboard.content;

    for (int step = 0; step < maxSteps; ++step)
    {
        const int count = juce::jlimit (1, maxSubsteps, content.numSubsteps[step]);
        lane.numSubsteps[step] = count;

        if (takeArticulations)
            lane.articulation[step] = juce::jmax (0, content.articulation[step]);

        for (int substep = 0; substep < maxSubsteps; ++substep)
        {
            if (substep < count)
                storeField (lane.steps[step][substep], stepType, field (content.values[step][substep], stepType));
            else
                store (lane.steps[step][substep], {});
        }
    }
}

void resetLane (LanePattern& lane, int laneIndex, int stepType)
{
    const int count = lane.numSteps.get();
    const int defaultArticulation = DrumConstants::isValidLane (laneIndex) ? DrumConstants::DEFAULT_ARTICULATIONS[laneIndex] : 0;

    for (int step = 0; step < count; ++step)
    {
        for (auto& substep : lane.steps[step])
            storeField (substep, stepType, 0.0f);

        if (stepType == 0)
        {
            if (lane.numSubsteps[step].get() > 1)
                lane.numSubsteps[step] = 1;

            lane.articulation[step] = defaultArticulation;
        }
    }
}

void storeLane (LanePattern& lane, const LaneContent& content, bool withStepCount)
{
    if (withStepCount)
        lane.numSteps = content.numSteps;

    for (int step = 0; step < maxSteps; ++step)
    {
        lane.numSubsteps[step] = content.numSubsteps[step];
        lane.articulation[step] = content.articulation[step];

        for (int substep = 0; substep < maxSubsteps; ++substep)
            store (lane.steps[step][substep], content.values[step][substep]);
    }
}

//==============================================================================
bool isHitValue (const juce::String& text)
{
    const auto trimmed = text.trim();

    // Digits with one optional sign, point and exponent; anything else is not a number here.
    if (! trimmed.containsAnyOf ("0123456789") || ! trimmed.containsOnly ("0123456789+-.eE"))
        return false;

    auto cursor = trimmed.getCharPointer();
    const double value = juce::CharacterFunctions::readDoubleValue (cursor);

    return cursor.isEmpty() && std::isfinite (value) && value != 0.0;
}

LaneContent readLane (const juce::XmlElement& laneXml, int laneIndex, bool ignoreCase)
{
    LaneContent content;
    content.numSteps = juce::jlimit (1, maxSteps, laneXml.getIntAttribute ("numSteps", DrumConstants::DEFAULT_NUM_STEPS));

    const int lastArticulation = articulationCount (laneIndex) - 1;

    for (const auto* stepXml : laneXml.getChildIterator())
    {
        if (! tagIs (*stepXml, "Step", ignoreCase))
            continue;

        const int step = stepXml->getIntAttribute ("index", -1);

        if (! juce::isPositiveAndBelow (step, maxSteps))
            continue;

        content.numSubsteps[step] = juce::jlimit (1, maxSubsteps, stepXml->getIntAttribute ("numSubsteps", 1));
        content.articulation[step] = juce::jlimit (0, lastArticulation, stepXml->getIntAttribute ("articulation", 0));

        for (const auto* substepXml : stepXml->getChildIterator())
        {
            if (! tagIs (*substepXml, "Substep", ignoreCase))
                continue;

            const int substep = substepXml->getIntAttribute ("index", -1);

            if (! juce::isPositiveAndBelow (substep, maxSubsteps))
                continue;

            const auto decimal = [substepXml] (const char* name) {
                return (float) substepXml->getDoubleAttribute (name, 0.0);
            };

            auto& values = content.values[step][substep];
            values.velocity = clampFinite (decimal ("velocity"), 0.0f, 1.0f);
            values.feel = clampFinite (decimal ("feel"), -1.0f, 1.0f);
            values.spread = clampFinite (decimal ("spread"), -1.0f, 1.0f);
            values.tune = clampFinite (decimal ("tune"), -1.0f, 1.0f);
        }
    }

    return content;
}

DicePick pickDiceLane (const juce::XmlElement& pool, int laneIndex, const juce::String& lastBeat, juce::Random& random)
{
    DicePick other, same;
    int otherCount = 0, sameCount = 0;

    if (pool.getTagName() != "DicePool")
        return {};

    for (const auto* beat : pool.getChildIterator())
    {
        if (! tagIs (*beat, "Beat", true))
            continue;

        const auto* pattern = firstChild (*beat, "Pattern", true);

        if (pattern == nullptr)
            continue;

        const auto name = beat->getStringAttribute ("name");
        const bool isLast = name == lastBeat;

        for (const auto* bar : pattern->getChildIterator())
        {
            if (! tagIs (*bar, "Bar", true))
                continue;

            for (const auto* lane : bar->getChildIterator())
            {
                if (! tagIs (*lane, "Lane", true) || lane->getIntAttribute ("index", -1) != laneIndex || ! laneHasHit (*lane))
                    continue;

                // One-slot reservoirs: the k-th candidate replaces the kept one with chance 1/k.
                auto& slot = isLast ? same : other;
                auto& count = isLast ? sameCount : otherCount;

                if (random.nextInt (++count) == 0)
                    slot = { lane, name };
            }
        }
    }

    return other.lane != nullptr ? other : same;
}

void randomiseLane (LanePattern& lane, int stepType, juce::Random& random)
{
    if (stepType != 0 && stepType != 2)
        return;

    const int count = lane.numSteps.get();

    for (int step = 0; step < count; ++step)
    {
        const int substeps = lane.numSubsteps[step].get();

        for (int substep = 0; substep < substeps; ++substep)
        {
            const float value = random.nextFloat();

            if (stepType == 0)
                lane.steps[step][substep].velocity = value;
            else
                lane.steps[step][substep].spread = 2.0f * value - 1.0f;
        }
    }
}

//==============================================================================
std::vector<DropdownMenu::Item> stepfillItems (const juce::XmlElement& fillBeat)
{
    std::vector<DropdownMenu::Item> items;
    const auto* pattern = firstChild (fillBeat, "Pattern", true);

    if (pattern == nullptr)
        return items;

    int number = 0;

    for (const auto* bar : pattern->getChildIterator())
    {
        if (! tagIs (*bar, "Bar", false))
            continue;

        ++number;
        const auto name = bar->getStringAttribute ("name");

        if (name.isNotEmpty())
        {
            DropdownMenu::Item item;
            item.text = name;
            item.id = number;
            items.push_back (std::move (item));
        }
    }

    return items;
}

const juce::XmlElement* stepfillBar (const juce::XmlElement& fillBeat, int id)
{
    const auto* pattern = firstChild (fillBeat, "Pattern", true);

    if (pattern == nullptr)
        return nullptr;

    int number = 0;

    for (const auto* bar : pattern->getChildIterator())
        if (tagIs (*bar, "Bar", false) && ++number == id)
            return bar;

    return nullptr;
}

const juce::XmlElement* laneOfBar (const juce::XmlElement& bar, int laneIndex)
{
    for (const auto* lane : bar.getChildIterator())
        if (tagIs (*lane, "Lane", false) && lane->getIntAttribute ("index", -1) == laneIndex)
            return lane;

    return nullptr;
}
} // namespace LaneEdits
