// libFuzzer target: reading a beat file. The input is parsed as XML and applied by the reading rules
// that the synchronous and background beat loads share (sound design, drum details, pattern), then
// the beat reference is taken and corrected as after a load, with the locks taken from the input's
// length. Whatever the file says, the pattern counts, articulations and step values, swing division,
// speed and every parameter must stay inside the model's ranges, and the pattern must survive a
// write and a read unchanged.

#include "fuzz/FuzzChecks.h"
#include "presets/PatternXml.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetApplier.h"
#include "presets/PresetXml.h"
#include "presets/PresetPaths.h"
#include "common/SafeXml.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
/** One processor for the whole run, in a presets root of its own. */
struct Harness
{
    Harness()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("zorv_fuzz_beat_" + juce::String::toHexString (juce::Random().nextInt64())))
    {
        root.createDirectory();
        PresetPaths::setRootOverrideForTests (root);
        processor = std::make_unique<PluginProcessor>();
    }

    ~Harness()
    {
        processor.reset();
        root.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File root;
    std::unique_ptr<PluginProcessor> processor;
};
} // namespace

using namespace FuzzChecks;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    auto& p = *harness.processor;

    const auto text = juce::String::createStringFromData (data, (int) size);
    auto beat = SafeXml::parse (text);

    if (beat == nullptr)
        return 0;

    p.soundDesignLocked.store ((size & 1) != 0);
    p.kitLocked.store ((size & 2) != 0);

    if (! p.soundDesignLocked.load())
        if (const auto* soundDesign = PresetXml::findChildIgnoringCase (*beat, "SoundDesign"))
            PresetApplier (p).applySoundDesign (*soundDesign);

    if (! p.kitLocked.load())
    {
        if (const auto* drumDetails = PresetXml::findChildIgnoringCase (*beat, "DrumDetails"))
        {
            // Both ways the loads use: variations loaded at once, or collected for later.
            std::array<juce::String, DrumConstants::NUM_LANES> variations;
            PresetApplier (p).applyDrumDetails (*drumDetails, (size & 4) != 0 ? &variations : nullptr);
        }
    }

    PresetApplier (p).applyBeatPattern (*beat);
    p.captureBeatReference();
    p.captureBeatReferenceFromXml (*beat);
    p.checkBeatModified();

    checkPattern (p.pattern);
    check (p.swingDivision.get() >= 0 && p.swingDivision.get() <= 3);
    check (within (p.playbackSpeed.get(), 0.5f, 2.0f));

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            const auto& range = ranged->getNormalisableRange();
            check (within (ranged->convertFrom0to1 (ranged->getValue()), range.start, range.end));
        }

    {
        const juce::ScopedLock sl (p.referenceLock);
        const auto& ref = p.beatReference;
        for (const auto& lane : ref.drumDetails)
            for (float v : lane)
                check (std::isfinite (v));
        for (float v : { ref.punch, ref.grit, ref.bloom, ref.distress, ref.saturation, ref.flanger, ref.reverb, ref.reverbType })
            check (std::isfinite (v));
    }

    for (const auto& [lane, variation] : PresetXml::readKitLanes (*beat))
        check (DrumConstants::isValidLane (lane));

    // What was read writes and reads back to the same pattern.
    juce::XmlElement written ("Pattern");
    PatternXml::write (written, p.pattern);
    static PatternXml::Bars again;
    PatternXml::resetForLoad (again);
    PatternXml::read (written, again);

    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            const auto& a = p.pattern[bar].lanes[lane];
            const auto& b = again[bar].lanes[lane];
            check (a.numSteps.get() == b.numSteps.get());
            for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            {
                check (a.numSubsteps[step].get() == b.numSubsteps[step].get());
                check (a.articulation[step].get() == b.articulation[step].get());
                for (int s = 0; s < DrumConstants::MAX_SUBSTEPS; ++s)
                    check (a.steps[step][s] == b.steps[step][s]);
            }
        }

    return 0;
}
