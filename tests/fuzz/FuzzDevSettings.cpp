// libFuzzer target: the embedded-text readers, the developer settings and the velocity mappings.
// The input up to its first zero byte is the developer settings text, the rest the velocity
// mappings text (one text with no zero byte is tried as both). Whatever the texts say, every
// setting must be finite and within its clamps, and every mapped threshold must come back from a
// look-up of its own key.

#include "fuzz/FuzzChecks.h"
#include "samples/DevSettings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace FuzzChecks;

namespace
{
void checkRange (const MacroRange& range)
{
    check (std::isfinite (range.min) && std::isfinite (range.max) && std::isfinite (range.curve));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, size));
    const auto firstSize = zero != nullptr ? (std::size_t) (zero - bytes) : size;

    // Decoded as the file readers decode (by a byte-order mark, else UTF-8 when valid, else code
    // page 1252), each from a buffer of its own as a file's would be: the framework reads UTF-16
    // in aligned pairs.
    const auto decode = [] (const char* start, std::size_t length) {
        const juce::MemoryBlock copy (start, length);
        return juce::String::createStringFromData (copy.getData(), (int) copy.getSize());
    };

    const auto first = decode (bytes, firstSize);
    const auto second = zero != nullptr ? decode (zero + 1, size - firstSize - 1) : first;

    DevSettings settings;
    settings.initializeFromTexts (first, second);

    check (settings.sampleStartOffsetMs.load() >= 0);
    check (std::isfinite (settings.masterCalibrationGainDb.load()) && std::isfinite (settings.masterCalibrationGain.load()));
    check (within (settings.velocitySensitivity.load(), 0.0f, 1.0f));

    const auto& ts = settings.transientShaper;
    check (within (ts.attackBoostMaxDB.load(), 0.0f, 30.0f) && within (ts.sustainBoostMaxDB.load(), 0.0f, 30.0f));
    check (within (ts.fastAttackMs.load(), 0.05f, 10.0f) && within (ts.fastReleaseMs.load(), 0.5f, 50.0f));
    check (within (ts.slowAttackMs.load(), 1.0f, 100.0f) && within (ts.slowReleaseMs.load(), 10.0f, 500.0f));
    check (within (ts.staticHoldMs.load(), 0.0f, 100.0f) && within (ts.staticDecayMs.load(), 1.0f, 200.0f));

    for (size_t lane = 0; lane < settings.laneCalibrationDb.size(); ++lane)
        check (std::isfinite (settings.laneCalibrationDb[lane].load()) && std::isfinite (settings.laneCalibrationGain[lane].load()));

    for (const auto* mapping : { &settings.distressMapping, &settings.saturationMapping })
        for (int i = 0; i < FXMacroMapping::numRanges; ++i)
            checkRange (*mapping->getRange (i));

    for (int i = 0; i < FlangerMacroMapping::numRanges; ++i)
        checkRange (*settings.flangerMapping.getRange (i));

    for (const auto& [key, thresholds] : settings.getVelocityMappings())
    {
        check (! key.lane.isEmpty());
        check (settings.hasVelocityOverride (key.lane, key.variant, key.articulation));
        check (settings.getVelocityThresholds (key.lane, key.variant, key.articulation) == thresholds);
    }

    return 0;
}
