/*
 * Defines the plugin's parameters, the texts that show their values, and the lookups that find
 * them again. The string IDs tie it together: createParameterLayout registers them, while
 * cacheParameterPointers and resetDrumDetailDefaults rebuild them from the same bases and lane
 * digits, so an ID changed in one place must change in all. The text functions are handed to the
 * parameters as plain function pointers and hold no state. The number of embedded impulses found
 * by discoverIRs sets the range of the reverb type.
 */
#include "engine/PluginProcessor.h"

#include <BinaryData.h>

#include <cmath>
#include <locale>
#include <sstream>

namespace
{
// Nearest integer, halfway cases to the even neighbour.
int roundHalfEven (float v) { return (int) std::nearbyint (v); }

// Fixed notation with one digit after the point, as the classic locale prints it; -0.04 stays "-0.0".
juce::String oneDecimal (double v)
{
    std::ostringstream out;
    // A new stream takes the global locale, which might print a decimal comma.
    out.imbue (std::locale::classic());
    out.setf (std::ios::fixed);
    out.precision (1);
    out << v;
    return out.str();
}

juce::String signedOneDecimal (float v)
{
    // Negative numbers bring their own minus. The test sees the unrounded value, so 0.04 would
    // give "+0.0"; callers that want a plain zero catch small values first.
    return (v > 0.0f ? "+" : "") + oneDecimal ((double) v);
}

// The 1 is JUCE's version hint, kept alongside the ID.
juce::ParameterID pid (const juce::String& id) { return juce::ParameterID (id, 1); }

juce::String laneId (const char* base, int lane) { return juce::String (base) + DrumConstants::laneDigit (lane); }

using TextFunction = juce::String (*) (float, int);

// An interval of 0 makes the range continuous and a skew of 1 makes it linear. The text function's
// int is JUCE's maximum length, which the functions here ignore.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                      float start, float end, float defaultValue, TextFunction text)
{
    return std::make_unique<juce::AudioParameterFloat> (
        pid (id), name, juce::NormalisableRange<float> (start, end, 0.0f, 1.0f), defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (text));
}

// Whole-number parameter that the host is told not to automate.
std::unique_ptr<juce::AudioParameterInt> makeInt (const juce::String& id, const juce::String& name,
                                                  int start, int end, int defaultValue)
{
    return std::make_unique<juce::AudioParameterInt> (pid (id), name, start, end, defaultValue,
                                                      juce::AudioParameterIntAttributes().withAutomatable (false));
}

// The per-lane parameters of one lane, in host order.
struct LaneFloat
{
    // The base becomes the ID once the lane digit is added; the suffix starts with a space because
    // it is joined to the drum's name.
    const char* base;
    const char* suffix;
    float start, end, defaultValue;
    TextFunction text;
};
} // namespace

//==============================================================================
juce::String PluginProcessor::percentText (float v, int)
{
    // Halves go to the even number: 0.125 is 12.5 and shows "12%", 0.375 is 37.5 and shows "38%".
    return juce::String (roundHalfEven (v * 100.0f)) + "%";
}

juce::String PluginProcessor::masterVolumeText (float v, int)
{
    // Also keeps zero away from the logarithm below.
    if (v <= 0.001f)
        return "-inf dB";

    float level;
    if (v <= 0.5f)
    {
        // The lower half squares the doubled value: 0.25 gives g = 0.5, a gain of 0.25 and "-12.0
        // dB". At 0.5 it reaches 0 dB, where the upper half takes over.
        const float g = 2.0f * v;
        level = 20.0f * std::log10 (g * g);
    }
    else
    {
        // Linear in dB from 0 at the middle to +12 at the top.
        level = (v - 0.5f) * 24.0f;
    }

    // Avoids "+0.0" and "-0.0" around the middle: 0.501 is 0.024 dB and shows "0.0 dB".
    if (std::abs (level) < 0.05f)
        return "0.0 dB";
    return signedOneDecimal (level) + " dB";
}

juce::String PluginProcessor::micLevelText (float v, int)
{
    if (v <= 0.001f)
        return "-inf dB";
    // Full scale is 0 dB, and the default of 0.5 shows "-7.2 dB".
    return signedOneDecimal (24.0f * std::log10 (v)) + " dB";
}

juce::String PluginProcessor::semitoneText (float v, int)
{
    // The range of -1 to 1 spans an octave each way, so 0.5 shows "+6.0 st".
    const float x = v * 12.0f;
    if (std::abs (x) < 0.05f)
        return "0 st";
    return signedOneDecimal (x) + " st";
}

juce::String PluginProcessor::panText (float v, int)
{
    // Rounded before the side is chosen, so 0.004 counts as centre; -0.3 shows "L 30", the letter
    // replacing the minus.
    const int n = roundHalfEven (v * 100.0f);
    if (n == 0)
        return "C";
    if (n > 0)
        return "R " + juce::String (n);
    return "L " + juce::String (-n);
}

juce::String PluginProcessor::eqGainText (float v, int)
{
    // Full travel is 12 dB each way, so -0.25 shows "-3.0 dB".
    const float x = v * 12.0f;
    if (std::abs (x) < 0.05f)
        return "0.0 dB";
    return signedOneDecimal (x) + " dB";
}

juce::String PluginProcessor::eqFrequencyText (float v, int)
{
    // Equals 20 Hz times 1000 to the power v, so equal steps are equal musical intervals from 20
    // Hz to 20 kHz. The high band's default of 0.9484 shows "14.0 kHz".
    const float f = 20.0f * std::pow (2.0f, v * std::log2 (1000.0f));
    if (f >= 1000.0f)
        return oneDecimal ((double) (f * 0.001f)) + " kHz";
    return juce::String (roundHalfEven (f)) + " Hz";
}

juce::String PluginProcessor::bipolarPercentText (float v, int)
{
    // The middle is neutral: 0.5 shows "0%", 0.75 "+50%" and 0 "-100%". The sign follows the
    // rounded number, so "+0%" cannot appear.
    const int n = roundHalfEven ((v - 0.5f) * 200.0f);
    if (n == 0)
        return "0%";
    return (n > 0 ? "+" : "") + juce::String (n) + "%";
}

//==============================================================================
std::vector<PluginProcessor::IREntry> PluginProcessor::discoverIRs()
{
    std::vector<IREntry> list;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String fileName (BinaryData::originalFilenames[i]);
        if (! fileName.endsWithIgnoreCase (".wav"))
            continue;

        // The resource name is kept for fetching the data. Only the last extension is cut from the
        // display name, and the path stays empty because the data is embedded.
        list.push_back ({ juce::String (BinaryData::namedResourceList[i]),
                          fileName.upToLastOccurrenceOf (".", false, false),
                          {} });
    }

    // Code-point order, case-sensitive.
    std::stable_sort (list.begin(), list.end(), [] (const IREntry& a, const IREntry& b) { return a.displayName.compare (b.displayName) < 0; });
    // Sorting gives a fixed order whatever order the resources were embedded in, which matters to
    // code that picks an impulse by index.
    return list;
}

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat ("swing", "Swing", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("masterVolume", "Master Volume", 0.0f, 1.0f, 0.5f, masterVolumeText));
    layout.add (makeFloat ("masterTune", "Master Tune", -1.0f, 1.0f, 0.0f, semitoneText));
    layout.add (makeFloat ("masterPan", "Master Pan", -1.0f, 1.0f, 0.0f, panText));
    layout.add (makeFloat ("distress", "Glue", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("saturation", "Saturation", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("flanger", "Flanger", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("reverb", "Reverb", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("punch", "Punch Mics", 0.0f, 1.0f, 0.5f, micLevelText));
    layout.add (makeFloat ("grit", "Grit Mics", 0.0f, 1.0f, 0.5f, micLevelText));
    layout.add (makeFloat ("bloom", "Bloom Mics", 0.0f, 1.0f, 0.5f, micLevelText));

    const int numIRs = (int) discoverIRs().size();
    // Five impulses give 0 to 4. An empty list still gives 0 to 0, where the plain size minus one
    // would end at -1.
    layout.add (makeInt ("reverbType", "Reverb Type", 0, juce::jmax (1, numIRs) - 1, 0));

    // Row order is the order within each lane's parameters, and ranges and defaults are real
    // values, not normalised ones.
    static const LaneFloat laneFloats[] = {
        { "volume_", " Volume", 0.0f, 1.0f, 0.8f, percentText },
        { "punch_", " Punch", 0.0f, 1.0f, 0.5f, micLevelText },
        { "grit_", " Grit", 0.0f, 1.0f, 0.5f, micLevelText },
        { "bloom_", " Bloom", 0.0f, 1.0f, 0.5f, micLevelText },
        { "pan_", " Pan", -1.0f, 1.0f, 0.0f, panText },
        { "tune_", " Tune", -1.0f, 1.0f, 0.0f, semitoneText },
        { "eqLow_", " EQ Low", -1.0f, 1.0f, 0.0f, eqGainText },
        { "eqMid_", " EQ Mid", -1.0f, 1.0f, 0.0f, eqGainText },
        { "eqHi_", " EQ High", -1.0f, 1.0f, 0.0f, eqGainText },
        { "eqLowFreq_", " EQ Low Freq", 0.0f, 1.0f, 0.1464f, eqFrequencyText },
        { "eqMidFreq_", " EQ Mid Freq", 0.0f, 1.0f, 0.5073f, eqFrequencyText },
        { "eqHiFreq_", " EQ High Freq", 0.0f, 1.0f, 0.9484f, eqFrequencyText },
        { "attack_", " Attack", 0.0f, 1.0f, 0.5f, bipolarPercentText },
        { "sustain_", " Sustain", 0.0f, 1.0f, 0.5f, bipolarPercentText },
        { "tighten_", " Tighten", 0.0f, 1.0f, 0.0f, percentText },
        { "reverbLane_", " Reverb", 0.0f, 1.0f, 0.0f, percentText },
    };

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const juce::String drum (DrumConstants::DRUM_NAMES[lane]);

        for (const auto& p : laneFloats)
            layout.add (makeFloat (laneId (p.base, lane), drum + p.suffix, p.start, p.end, p.defaultValue, p.text));

        // Mute and step count are not floats, so they cannot be rows of the table.
        layout.add (std::make_unique<juce::AudioParameterBool> (pid (laneId ("mute_", lane)), drum + " Mute", false));
        layout.add (makeInt (laneId ("numSteps_", lane), drum + " Steps", 1, DrumConstants::MAX_STEPS,
                             DrumConstants::DEFAULT_NUM_STEPS));
    }

    return layout;
}

void PluginProcessor::cacheParameterPointers()
{
    // The pointers belong to the parameter tree and stay valid as long as it does; reading through
    // them spares the audio code a lookup by string.
    punchParam = parameters.getRawParameterValue ("punch");
    gritParam = parameters.getRawParameterValue ("grit");
    bloomParam = parameters.getRawParameterValue ("bloom");
    reverbParam = parameters.getRawParameterValue ("reverb");
    masterTuneParam = parameters.getRawParameterValue ("masterTune");
    masterPanParam = parameters.getRawParameterValue ("masterPan");
    swingParam = parameters.getRawParameterValue ("swing");

    // Position here is the index into laneParams, so it must match the lane parameter constants,
    // not the layout: "pan_" is second here but fifth in laneFloats.
    static const char* const bases[numLaneParams] = {
        "volume_", "pan_", "tune_", "punch_", "grit_", "bloom_", "eqLow_", "eqMid_", "eqHi_",
        "eqLowFreq_", "eqMidFreq_", "eqHiFreq_", "attack_", "sustain_", "tighten_", "reverbLane_", "mute_"
    };

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        for (int p = 0; p < numLaneParams; ++p)
            laneParams[(size_t) lane][(size_t) p] = parameters.getRawParameterValue (laneId (bases[p], lane));
}

void PluginProcessor::resetDrumDetailDefaults (int lane)
{
    // An invalid lane changes nothing; past this point it indexes DEFAULT_PAN and outputRouting.
    if (! DrumConstants::isValidLane (lane))
        return;

    // Pan is left out because its reset value differs from the layout's default of 0. The step
    // count is not reset at all.
    static const char* const bases[] = {
        "volume_", "punch_", "grit_", "bloom_", "tune_", "eqLow_", "eqMid_", "eqHi_", "eqLowFreq_",
        "eqMidFreq_", "eqHiFreq_", "attack_", "sustain_", "tighten_", "reverbLane_", "mute_"
    };

    // getDefaultValue is already normalised to 0 to 1, as setValueNotifyingHost expects. A base
    // without a parameter is skipped.
    for (const auto* base : bases)
        if (auto* param = parameters.getParameter (laneId (base, lane)))
            param->setValueNotifyingHost (param->getDefaultValue());

    // The lane's own pan is a real value from -1 to 1 and must be normalised first: -0.5 becomes
    // 0.25.
    if (auto* pan = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (laneId ("pan_", lane))))
        pan->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, pan->convertTo0to1 (DrumConstants::DEFAULT_PAN[lane])));

    // Back to bus 0, the main bus, which is also the one that feeds the reverb. Routing is a plain
    // atomic here, so the host is not notified.
    outputRouting[(size_t) lane].store (0);
}
