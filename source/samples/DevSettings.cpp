/*
 * Turns two XML texts into tuning values that several threads read. initialize hands the embedded
 * texts to initializeFromTexts, which writes the first into the fields element by element and
 * builds the second into a new map, swapped in under a spin lock. Decimal texts pass through
 * readLeadingNumber and parseFloat, so floats are finite before they are clamped or turned into
 * gains. Threshold look-ups compare the caller's strings with the map's keys through views, first
 * with the given variant and then with an empty one.
 */
#include "samples/DevSettings.h"
#include "common/SafeXml.h"
#include "common/TextNumbers.h"

#include <BinaryData.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace
{
//==============================================================================
// Reading rules shared by both texts: element tags ignore case, attribute names are exact.

bool hasTag (const juce::XmlElement& e, juce::StringRef tag) noexcept
{
    return e.getTagName().equalsIgnoreCase (tag);
}

// Takes the first match in document order; later siblings with the same tag are ignored. Null when
// there is none.
const juce::XmlElement* firstChild (const juce::XmlElement& parent, juce::StringRef tag) noexcept
{
    for (auto* child : parent.getChildIterator())
        if (hasTag (*child, tag))
            return child;

    return nullptr;
}

template <typename Fn>
void forEachChild (const juce::XmlElement& parent, juce::StringRef tag, Fn&& fn)
{
    for (auto* child : parent.getChildIterator())
        if (hasTag (*child, tag))
            fn (*child);
}

using TextNumbers::parseLeadingInt;

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

/** For a decimal text too large or too small for a double: true when too large. The power of ten
    of its first significant digit, written exponent included (saturated), tells the two apart:
    doubles end near 10^308 and 10^-324. */
bool exceedsDouble (const char* p, const char* end) noexcept
{
    // Only one of these counts matters: integer digits from the first non-zero one on or, when
    // there are none, the zeros between the point and the first significant digit.
    long long integerDigits = 0, leadingFractionZeros = 0;

    for (; p != end && isDigit (*p); ++p)
        if (*p != '0' || integerDigits > 0)
            ++integerDigits;

    if (p != end && *p == '.')
    {
        // Zeros after the point shift the magnitude only while no integer digit was significant:
        // they count in "0.001" but not in "5.001".
        for (++p; p != end && *p == '0' && integerDigits == 0; ++p)
            ++leadingFractionZeros;

        while (p != end && isDigit (*p))
            ++p;
    }

    long long exponent = 0;

    if (p != end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negative = p != end && *p == '-';

        if (p != end && (*p == '-' || *p == '+'))
            ++p;

        // The cap keeps the next multiplication by ten far inside a long long, however many digits
        // the exponent has.
        for (; p != end && isDigit (*p); ++p)
            exponent = std::min (exponent * 10 + (*p - '0'), 1000000LL);

        exponent = negative ? -exponent : exponent;
    }

    // "1e400" has one integer digit, so 0 + 400 = 400 and it is too large. "0.001e-400" has two
    // leading fraction zeros, so -3 - 400 = -403 and it is too small. The sign is enough, because
    // the caller asks only about numbers already known not to fit.
    const auto magnitude = (integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1)) + exponent;
    return magnitude > 0;
}

/** The leading decimal number of a text: white space, a sign, digits with at most one point and an
    exponent, or "inf" and "nan"; no number gives 0. Read without the framework's parser, whose
    integer exponent overflows on long exponents: a magnitude beyond a double gives infinity, one
    below the smallest gives 0. */
double readLeadingNumber (const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    const char* begin = utf8.data();
    const char* const end = begin + utf8.size();
    bool negative = false;

    // std::from_chars does not accept a plus sign, so the sign is consumed here and applied at the
    // end.
    if (begin != end && (*begin == '-' || *begin == '+'))
        negative = *begin++ == '-';

    double value = 0.0;
    const auto result = std::from_chars (begin, end, value, std::chars_format::general);

    if (result.ec == std::errc::invalid_argument)
        return 0.0;

    // On a range error from_chars leaves value unchanged, but its pointer still marks the end of
    // the number. exceedsDouble therefore scans only the number and not any text behind it.
    if (result.ec == std::errc::result_out_of_range)
        value = exceedsDouble (begin, result.ptr) ? std::numeric_limits<double>::infinity() : 0.0;

    return negative ? -value : value;
}

/** The leading decimal number of a text as a float: a magnitude beyond a float (infinity
    included) saturates at the largest float of its sign, so a field's clamp then takes its own
    limit; no number, and "nan", give 0. */
float parseFloat (const juce::String& text)
{
    const auto value = readLeadingNumber (text);

    // NaN has to go before the clamp: its comparisons are all false, so jlimit would pass it
    // through.
    if (std::isnan (value))
        return 0.0f;

    // Clamping while still a double keeps the conversion in range: "1e39" fits a double but not a
    // float, and becomes FLT_MAX.
    return (float) juce::jlimit (-(double) FLT_MAX, (double) FLT_MAX, value);
}

// The fallback is for a missing attribute only. One that is present but holds no number gives 0,
// not the fallback.
float floatAttribute (const juce::XmlElement& e, juce::StringRef name, float absent)
{
    return e.hasAttribute (name) ? parseFloat (e.getStringAttribute (name)) : absent;
}

/** True when the first non-blank character is 1, t, T, y or Y; false when absent. */
bool flagAttribute (const juce::XmlElement& e, juce::StringRef name) noexcept
{
    return e.getBoolAttribute (name, false);
}

/** True when present and its integer value is not 0. */
bool switchAttribute (const juce::XmlElement& e, juce::StringRef name) noexcept
{
    return e.hasAttribute (name) && parseLeadingInt (e.getStringAttribute (name)) != 0;
}

/** 10^(dB / 20) in single precision; a gain too large for a float is stored as 0, so it never
    reaches the signal. */
float decibelsToGain (float dB) noexcept
{
    // Multiplying by 0.05 is the division by 20: -20 dB gives 10^-1 = 0.1 and 0 dB gives 1. A text
    // that parseFloat saturated at FLT_MAX overflows here and ends as gain 0, while a hugely
    // negative one underflows to 0 by itself.
    const auto gain = std::pow (10.0f, dB * 0.05f);
    return std::isfinite (gain) ? gain : 0.0f;
}

// The value must not be NaN, which jlimit would let through; values from parseFloat meet this.
void storeClamped (std::atomic<float>& field, float value, float low, float high) noexcept
{
    field.store (juce::jlimit (low, high, value));
}

//==============================================================================
/** A Param element: "value" fixes both ends with curve 1; otherwise min, max (0 when absent) and
    curve (1 when absent). */
MacroRange readParam (const juce::XmlElement& param)
{
    MacroRange range;

    // When "value" is present, min, max and curve on the same element are ignored.
    if (param.hasAttribute ("value"))
    {
        range.min = range.max = floatAttribute (param, "value", 0.0f);
        range.curve = 1.0f;
    }
    else
    {
        range.min = floatAttribute (param, "min", 0.0f);
        range.max = floatAttribute (param, "max", 0.0f);
        range.curve = floatAttribute (param, "curve", 1.0f);
    }

    return range;
}

int compareCodePoints (const juce::String& a, const juce::String& b) noexcept
{
    return a.compare (b);
}

// Compares field by field, the first difference deciding, so keys are equal only when all three
// strings are. The stored keys and the views both go through this function: a look-up with a view
// finds an entry only if both are ordered in exactly the same way.
int compareKeys (const juce::String& l1, const juce::String& v1, const juce::String& a1,
                 const juce::String& l2, const juce::String& v2, const juce::String& a2) noexcept
{
    if (auto c = compareCodePoints (l1, l2))
        return c;

    if (auto c = compareCodePoints (v1, v2))
        return c;

    return compareCodePoints (a1, a2);
}
} // namespace

//==============================================================================
bool DevSettings::MappingKey::operator<(const MappingKey& other) const noexcept
{
    return compareKeys (lane, variant, articulation, other.lane, other.variant, other.articulation) < 0;
}

bool DevSettings::MappingKeyLess::operator() (const MappingKey& a, const View& b) const noexcept
{
    return compareKeys (a.lane, a.variant, a.articulation, b.lane, b.variant, b.articulation) < 0;
}

bool DevSettings::MappingKeyLess::operator() (const View& a, const MappingKey& b) const noexcept
{
    return compareKeys (a.lane, a.variant, a.articulation, b.lane, b.variant, b.articulation) < 0;
}

//==============================================================================
DevSettings::DevSettings()
{
    // The two arrays have no initial values in the class, so they are filled here with a matching
    // pair: 0 dB and its linear gain 1.
    for (auto& dB : laneCalibrationDb)
        dB.store (0.0f);

    for (auto& gain : laneCalibrationGain)
        gain.store (1.0f);
}

void DevSettings::initialize (const juce::File& folder)
{
    settingsFolder = folder;
    initializeFromTexts (juce::String::fromUTF8 (BinaryData::dev_settings_xml, BinaryData::dev_settings_xmlSize),
                         juce::String::fromUTF8 (BinaryData::velocity_mappings_xml, BinaryData::velocity_mappings_xmlSize));
}

void DevSettings::initializeFromTexts (const juce::String& devSettingsXml, const juce::String& velocityMappingsXml)
{
    // The exact root tag is checked before any field is touched, so a text of the wrong kind
    // changes nothing.
    if (auto root = SafeXml::parse (devSettingsXml); root != nullptr && root->getTagName() == "DevSettings")
        applyDevSettings (*root);

    // Parse outside the lock; the audio thread only ever waits for the swap. The old map is
    // released after the lock, here on the message thread.
    auto fresh = parseVelocityMappings (velocityMappingsXml);

    {
        const juce::SpinLock::ScopedLockType lock (velocityMappingsLock);
        velocityMappings.swap (fresh);
    }
}

//==============================================================================
void DevSettings::applyDevSettings (const juce::XmlElement& root)
{
    // An absent element leaves its field as it was, here and for the elements below. Applying a
    // second text therefore keeps earlier values that it does not mention.
    if (auto* e = firstChild (root, "SampleStartOffsetMs"))
        sampleStartOffsetMs.store (std::max (0, parseLeadingInt (e->getAllSubText()))); // no negative start offsets

    if (auto* e = firstChild (root, "DefaultBeat"))
    {
        // The text is prepared before the lock is taken and only swapped under it. As name is
        // declared before the lock, the old string is released after the lock is.
        auto name = e->getAllSubText().trim();
        const juce::SpinLock::ScopedLockType lock (defaultBeatLock);
        defaultBeat.swapWith (name);
    }

    if (auto* e = firstChild (root, "MasterCalibrationGainDb"))
    {
        const auto dB = parseFloat (e->getAllSubText());
        // The decibel value and the gain are separate atomics, so a reader between the two stores
        // can see the new one beside the old.
        masterCalibrationGainDb.store (dB);
        masterCalibrationGain.store (decibelsToGain (dB));
    }

    if (auto* e = firstChild (root, "DSPBypass"))
    {
        // Once the element is present all eight switches are rewritten, and an attribute left out
        // turns its switch back to false.
        dspBypass.tighten.store (flagAttribute (*e, "tighten"));
        dspBypass.eq.store (flagAttribute (*e, "eq"));
        dspBypass.transientShaper.store (flagAttribute (*e, "transientShaper"));
        dspBypass.distress.store (flagAttribute (*e, "distress"));
        dspBypass.saturation.store (flagAttribute (*e, "saturation"));
        dspBypass.flanger.store (flagAttribute (*e, "flanger"));
        dspBypass.reverb.store (flagAttribute (*e, "reverb"));
        dspBypass.limiter.store (flagAttribute (*e, "limiter"));
    }

    // Text without a number reads as 0, which is stored as a valid sensitivity.
    if (auto* e = firstChild (root, "VelocitySensitivity"))
        storeClamped (velocitySensitivity, parseFloat (e->getAllSubText()), 0.0f, 1.0f);

    if (auto* e = firstChild (root, "TransientShaper"))
    {
        auto& ts = transientShaper;
        // For these limits a missing attribute gives the fallback, and a present one is clamped:
        // fastAttackMs "0" becomes 0.05, "200" becomes 10, and without the attribute it is 0.5.
        storeClamped (ts.attackBoostMaxDB, floatAttribute (*e, "attackBoostMaxDB", 15.0f), 0.0f, 30.0f);
        storeClamped (ts.sustainBoostMaxDB, floatAttribute (*e, "sustainBoostMaxDB", 14.0f), 0.0f, 30.0f);
        storeClamped (ts.fastAttackMs, floatAttribute (*e, "fastAttackMs", 0.5f), 0.05f, 10.0f);
        storeClamped (ts.fastReleaseMs, floatAttribute (*e, "fastReleaseMs", 5.0f), 0.5f, 50.0f);
        storeClamped (ts.slowAttackMs, floatAttribute (*e, "slowAttackMs", 20.0f), 1.0f, 100.0f);
        storeClamped (ts.slowReleaseMs, floatAttribute (*e, "slowReleaseMs", 150.0f), 10.0f, 500.0f);
        ts.staticEnvelope.store (flagAttribute (*e, "staticEnvelope"));
        storeClamped (ts.staticHoldMs, floatAttribute (*e, "staticHoldMs", 5.0f), 0.0f, 100.0f);
        storeClamped (ts.staticDecayMs, floatAttribute (*e, "staticDecayMs", 20.0f), 1.0f, 200.0f);
    }

    if (auto* e = firstChild (root, "FXMappings"))
        applyFxMappings (*e);

    if (auto* e = firstChild (root, "DrumCalibration"))
        applyDrumCalibration (*e);
}

void DevSettings::applyFxMappings (const juce::XmlElement& fxMappings)
{
    forEachChild (fxMappings, "Effect", [this] (const juce::XmlElement& effect) {
        const auto& name = effect.getStringAttribute ("name");

        // Effect names are matched with their exact case, unlike the tags; other names are
        // skipped.
        if (name == "Distress" || name == "Saturation")
        {
            // Rebuilt from the mapping defaults every time: parameters not listed get those.
            FXMacroMapping working;
            working.oversampling = switchAttribute (effect, "oversampling");
            working.enableSaturation = switchAttribute (effect, "enableSaturation");
            working.enableToneShaper = switchAttribute (effect, "enableToneShaper");
            working.enableCompressor = switchAttribute (effect, "enableCompressor");

            forEachChild (effect, "Param", [&working] (const juce::XmlElement& param) {
                // An id for which findRange gives null is skipped, and the remaining parameters
                // are still read.
                if (auto* range = working.findRange (param.getStringAttribute ("id")))
                    *range = readParam (param);
            });

            (name == "Distress" ? distressMapping : saturationMapping) = working;
        }
        else if (name == "Flanger")
        {
            // Applied in place: entries not listed keep their values.
            forEachChild (effect, "Param", [this] (const juce::XmlElement& param) {
                if (auto* range = flangerMapping.findRange (param.getStringAttribute ("id")))
                    *range = readParam (param);
            });
        }
    });
}

void DevSettings::applyDrumCalibration (const juce::XmlElement& calibration)
{
    // Starts at zero for every lane, so a lane the element does not list goes back to 0 dB and
    // gain 1, even if an earlier text had calibrated it.
    std::array<float, DrumConstants::NUM_LANES> dB {};

    forEachChild (calibration, "Lane", [&dB] (const juce::XmlElement& lane) {
        const auto& name = lane.getStringAttribute ("name");

        // A name that matches no lane has no effect; when a lane is listed twice, the later entry
        // wins.
        for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
            if (name == DrumConstants::DRUM_NAMES[i])
                dB[(size_t) i] = floatAttribute (lane, "gainDb", 0.0f);
    });

    for (size_t i = 0; i < dB.size(); ++i)
    {
        laneCalibrationDb[i].store (dB[i]);
        laneCalibrationGain[i].store (decibelsToGain (dB[i]));
    }
}

//==============================================================================
DevSettings::VelocityMappings DevSettings::parseVelocityMappings (const juce::String& text)
{
    VelocityMappings result;
    auto root = SafeXml::parse (text);

    if (root == nullptr || root->getTagName() != "VelocityMappings")
        return result;

    // Shared by the lane default and the named variants, which differ only in the variant part of
    // the key.
    auto addArticulations = [&result] (const juce::XmlElement& parent, const juce::String& lane,
                                       const juce::String& variant) {
        forEachChild (parent, "Articulation", [&] (const juce::XmlElement& articulation) {
            auto* layers = firstChild (articulation, "VelocityLayers");

            // Without layers no entry is made, so a look-up for this articulation can still fall
            // through to the lane default or DEFAULT_THRESHOLDS.
            if (layers == nullptr)
                return;

            // Starting from the defaults lets a text give only some bounds: v3="80" alone results
            // in 25, 51, 80, 101, 127.
            Thresholds thresholds = DEFAULT_THRESHOLDS;

            for (size_t i = 0; i < thresholds.size(); ++i)
            {
                const auto attribute = "v" + juce::String ((int) i + 1);

                if (layers->hasAttribute (attribute))
                    thresholds[i] = parseLeadingInt (layers->getStringAttribute (attribute));
            }

            // An articulation without a name attribute is filed under "Default". A repeated key
            // overwrites the earlier entry.
            result[{ lane, variant, articulation.getStringAttribute ("name", "Default") }] = thresholds;
        });
    };

    forEachChild (*root, "Drum", [&] (const juce::XmlElement& drum) {
        const auto& lane = drum.getStringAttribute ("lane");

        if (lane.isEmpty())
            return;

        // The empty variant is the key that the look-ups fall back to.
        if (auto* defaults = firstChild (drum, "Default"))
            addArticulations (*defaults, lane, {});

        forEachChild (drum, "Variant", [&] (const juce::XmlElement& variant) {
            const auto& name = variant.getStringAttribute ("name");

            // An unnamed variant is dropped, since its empty name would overwrite the lane's
            // default entries.
            if (name.isNotEmpty())
                addArticulations (variant, lane, name);
        });
    });

    return result;
}

//==============================================================================
juce::String DevSettings::getDefaultBeat() const
{
    const juce::SpinLock::ScopedLockType lock (defaultBeatLock);
    return defaultBeat;
}

DevSettings::Thresholds DevSettings::getVelocityThresholds (const juce::String& lane, const juce::String& variant,
                                                            const juce::String& articulation) const noexcept
{
    // A view holds references, so the empty variant needs a string object to refer to. An empty
    // juce::String allocates nothing.
    const juce::String noVariant;
    const juce::SpinLock::ScopedLockType lock (velocityMappingsLock);

    // An entry for the variant is returned whole; its thresholds are not merged with those of the
    // lane default.
    if (auto it = velocityMappings.find (MappingKeyLess::View { lane, variant, articulation }); it != velocityMappings.end())
        return it->second;

    if (auto it = velocityMappings.find (MappingKeyLess::View { lane, noVariant, articulation }); it != velocityMappings.end())
        return it->second;

    return DEFAULT_THRESHOLDS;
}

bool DevSettings::hasVelocityOverride (const juce::String& lane, const juce::String& variant,
                                       const juce::String& articulation) const noexcept
{
    const juce::String noVariant;
    const juce::SpinLock::ScopedLockType lock (velocityMappingsLock);

    // Follows the same two steps as getVelocityThresholds. It tells whether an entry exists, not
    // whether its values differ from DEFAULT_THRESHOLDS.
    return velocityMappings.find (MappingKeyLess::View { lane, variant, articulation }) != velocityMappings.end()
           || velocityMappings.find (MappingKeyLess::View { lane, noVariant, articulation }) != velocityMappings.end();
}

DevSettings::VelocityMappings DevSettings::getVelocityMappings() const
{
    const juce::SpinLock::ScopedLockType lock (velocityMappingsLock);
    // The copy is complete before the lock's destructor runs, so a swap cannot change the map
    // halfway through.
    return velocityMappings;
}
