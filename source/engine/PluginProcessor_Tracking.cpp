/*
 * Tells whether the current beat and kit still match the ones last captured. The capture methods
 * take a snapshot of names, parameter values and pattern; the check methods compare the live state
 * with it and store the answer in beatModified or kitModified. Parameters are read through a table
 * of pointers built on first use. referenceLock guards the beat snapshot, so names and the table
 * are fetched before it is taken. captureBeatReferenceFromXml overwrites just the locked groups of
 * the snapshot and leaves the rest as it was.
 */
#include "engine/PluginProcessor.h"

#include "common/TextNumbers.h"
#include "engine/ParameterIds.h"
#include "presets/PresetXml.h"

#include <cmath>
#include <iterator>

namespace
{
/** The tracking's float rule: values differ when they are more than 1e-6 apart; NaN never
    differs, so a NaN can never keep a beat marked as modified. */
bool floatsDiffer (float a, float b) noexcept
{
    // 0.5 and 0.5000005 count as equal, 0.5 and 0.50001 do not.
    return std::abs ((double) a - (double) b) > 1.0e-6;
}

float readValue (const std::atomic<float>* value) noexcept
{
    // A missing parameter is captured as 0; checkBeatModified skips such entries, so that 0 is not
    // compared.
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

/** A file value for the locked-load correction: the kept value when the file's is within 0.01 of
    it, else the file's. */
float keptOrFileValue (float current, float fromFile) noexcept
{
    // Against a live 0.704, a file's 0.70 yields 0.704, so the later 1e-6 comparison finds no
    // change; 0.72 yields 0.72 and counts as modified.
    return std::abs (current - fromFile) < 0.01f ? current : fromFile;
}

} // namespace

//==============================================================================
const PluginProcessor::TrackedParams& PluginProcessor::getTrackedParams()
{
    // call_once lets several threads make the first call: one builds the table and the others wait
    // for it. Later calls do no lookup by text.
    std::call_once (trackedParamsOnce, [this] {
        auto lookUp = [this] (const juce::String& id) {
            TrackedParam p;
            p.parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (id));
            p.value = parameters.getRawParameterValue (id);

            // Either both pointers are set or neither, so callers may test whichever one they use.
            if (p.parameter == nullptr || p.value == nullptr)
                p = {};

            return p;
        };

        // Checks the count, not the order. The ids must also follow the order of the field lists
        // in the capture and check methods, ending with reverbType at index 7, or values would be
        // compared with the wrong field.
        static_assert (ParameterIds::soundDesign.size() == TrackedParams::numGlobal);

        for (int i = 0; i < TrackedParams::numGlobal; ++i)
            trackedParams.global[i] = lookUp (ParameterIds::soundDesign[(size_t) i]);

        trackedParams.swing = lookUp ("swing");

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            for (int i = 0; i < NUM_DRUM_DETAILS; ++i)
                trackedParams.drum[lane][i] = lookUp (juce::String (DRUM_PARAM_PREFIXES[i]) + DrumConstants::laneDigit (lane));
    });

    return trackedParams;
}

//==============================================================================
void PluginProcessor::captureKitReference()
{
    kitReferenceVariations = sampleManager.getCurrentVariationNames();
}

void PluginProcessor::checkKitModified()
{
    // The names the library publishes for readers like this one: the library's own lock, which the
    // audio thread tries for every hit, is never taken here.
    const auto reference = kitReferenceVariations.get();
    const auto current = sampleManager.getCurrentVariationNames();
    bool modified = false;

    // Only variation names count for the kit flag; drum details belong to the beat check. The loop
    // ends at the first lane that differs.
    for (int lane = 0; lane < DrumConstants::NUM_LANES && ! modified; ++lane)
        modified = current[(size_t) lane] != reference[(size_t) lane];

    kitModified.store (modified);
}

//==============================================================================
void PluginProcessor::captureBeatReference()
{
    const auto& params = getTrackedParams();

    // Names first, under their own lock, so that no two locks are ever held together.
    auto variations = sampleManager.getCurrentVariationNames();

    auto kitName = currentKitName.get();

    const juce::ScopedLock sl (referenceLock);
    auto& ref = beatReference;

    float* globals[TrackedParams::numGlobal] = { &ref.punch, &ref.grit, &ref.bloom, &ref.distress,
                                                 &ref.saturation, &ref.flanger, &ref.reverb, &ref.reverbType };

    for (int i = 0; i < TrackedParams::numGlobal; ++i)
        *globals[i] = readValue (params.global[i].value);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        for (int i = 0; i < NUM_DRUM_DETAILS; ++i)
            ref.drumDetails[lane][i] = readValue (params.drum[lane][i].value);

        ref.variations[lane] = std::move (variations[(size_t) lane]);
    }

    ref.swing = readValue (params.swing.value);
    ref.swingDivision = swingDivision.get();
    ref.playbackSpeed = playbackSpeed.get();
    ref.kitName = std::move (kitName);

    // Bars are copied whole, including steps beyond numSteps, because checkBeatModified compares
    // those too.
    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        ref.pattern[bar] = pattern[bar];
}

void PluginProcessor::captureBeatReferenceFromXml (const juce::XmlElement& beat)
{
    const auto& params = getTrackedParams();
    const juce::ScopedLock sl (referenceLock);
    auto& ref = beatReference;

    // For a locked group the reference takes the file's values, so live values that stayed
    // different from the file count as modified.
    if (soundDesignLocked.load())
    {
        if (const auto* soundDesign = PresetXml::findChildIgnoringCase (beat, "SoundDesign"))
        {
            float* fields[PresetXml::NUM_SOUND_DESIGN] = { &ref.punch, &ref.grit, &ref.bloom, &ref.distress,
                                                           &ref.saturation, &ref.flanger, &ref.reverb };

            for (int i = 0; i < PresetXml::NUM_SOUND_DESIGN; ++i)
            {
                const float x = PresetXml::readFloatAttribute (*soundDesign, PresetXml::SOUND_DESIGN_ATTRIBUTES[i],
                                                               PresetXml::SOUND_DESIGN_DEFAULTS[i]);
                *fields[i] = keptOrFileValue (readValue (params.global[i].value), x);
            }

            // The index found by name wins; the number is parsed only when the name gives none.
            int n = findIRIndex (soundDesign->getStringAttribute ("reverbIRName"));
            if (n < 0)
                n = TextNumbers::parseLeadingInt (soundDesign->getStringAttribute ("reverbType"));

            // Index 7 is reverbType in the global order. For whole numbers the 0.01 tolerance
            // means equality: a live 3 and a file 4 give 4.
            ref.reverbType = keptOrFileValue (readValue (params.global[7].value), (float) n);
        }
    }

    if (kitLocked.load())
    {
        if (const auto* drumDetails = PresetXml::findChildIgnoringCase (beat, "DrumDetails"))
        {
            for (const auto* laneXml : drumDetails->getChildIterator())
            {
                // Other elements, and lanes without a usable index, are skipped; lanes the file
                // leaves out keep their earlier reference.
                const int lane = laneXml->getTagName() == "Lane" ? PresetXml::laneIndexOf (*laneXml) : -1;
                if (lane < 0)
                    continue;

                for (int i = 0; i < NUM_DRUM_DETAILS; ++i)
                {
                    const auto& p = params.drum[lane][i];
                    if (p.parameter == nullptr)
                        continue;

                    // getDefaultValue is normalised while the file holds real units, so a missing
                    // attribute must fall back to the converted value: 0.5 on a linear range of
                    // -12 to 12 becomes 0.
                    const float d = p.parameter->convertFrom0to1 (p.parameter->getDefaultValue());
                    const float x = PresetXml::readFloatAttribute (*laneXml, DRUM_DETAIL_ATTRIBUTES[i], d);
                    ref.drumDetails[lane][i] = keptOrFileValue (readValue (p.value), x);
                }

                ref.variations[lane] = laneXml->getStringAttribute ("variation");
            }
        }

        // Outside the DrumDetails test, so the kit name is taken even from a file without that
        // element.
        ref.kitName = beat.getStringAttribute ("kit");
    }
}

void PluginProcessor::checkBeatModified()
{
    const auto& params = getTrackedParams();

    // The live names are read before the reference is locked, so no two locks are held together;
    // they are the library's published copy, so the library's own lock is never taken here.
    const auto variations = sampleManager.getCurrentVariationNames();

    const auto kitName = currentKitName.get();

    // A lambda run at once, so that any difference can return early and the lock is released
    // before the flag is stored.
    const auto differs = [&] {
        const juce::ScopedLock sl (referenceLock);
        const auto& ref = beatReference;

        if (kitName != ref.kitName)
            return true;

        const float globals[TrackedParams::numGlobal] = { ref.punch, ref.grit, ref.bloom, ref.distress,
                                                          ref.saturation, ref.flanger, ref.reverb, ref.reverbType };

        for (int i = 0; i < TrackedParams::numGlobal; ++i)
            if (params.global[i].value != nullptr && floatsDiffer (readValue (params.global[i].value), globals[i]))
                return true;

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            if (variations[(size_t) lane] != ref.variations[lane])
                return true;

            for (int i = 0; i < NUM_DRUM_DETAILS; ++i)
                if (params.drum[lane][i].value != nullptr
                    && floatsDiffer (readValue (params.drum[lane][i].value), ref.drumDetails[lane][i]))
                    return true;
        }

        if ((params.swing.value != nullptr && floatsDiffer (readValue (params.swing.value), ref.swing))
            || swingDivision.get() != ref.swingDivision
            || floatsDiffer (playbackSpeed.get(), ref.playbackSpeed))
            return true;

        for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        {
            for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            {
                const auto& live = pattern[bar].lanes[lane];
                const auto& kept = ref.pattern[bar].lanes[lane];

                if (live.numSteps.get() != kept.numSteps.get())
                    return true;

                // Compares steps and substeps up to their maximum, not just the active count, so
                // an edit in a step beyond numSteps still marks the beat as modified.
                for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
                {
                    if (live.numSubsteps[step].get() != kept.numSubsteps[step].get()
                        || live.articulation[step].get() != kept.articulation[step].get())
                        return true;

                    for (int s = 0; s < DrumConstants::MAX_SUBSTEPS; ++s)
                    {
                        const auto& a = live.steps[step][s];
                        const auto& b = kept.steps[step][s];

                        if (floatsDiffer (a.velocity.get(), b.velocity.get()) || floatsDiffer (a.feel.get(), b.feel.get())
                            || floatsDiffer (a.spread.get(), b.spread.get()) || floatsDiffer (a.tune.get(), b.tune.get()))
                            return true;
                    }
                }
            }
        }

        return false;
    }();

    beatModified.store (differs);
}
