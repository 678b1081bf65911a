/*
 * Works out the presets root on each call, giving a non-empty override precedence over the
 * platform's documents folder.
 */
#include "presets/PresetPaths.h"

namespace PresetPaths
{
namespace
{
// Guards rootOverride, because getPresetsRoot may copy it on one thread while another replaces it.
juce::CriticalSection overrideLock;
juce::File rootOverride;
} // namespace

juce::File getPresetsRoot()
{
    {
        const juce::ScopedLock sl (overrideLock);
        if (rootOverride != juce::File())
            return rootOverride;
    }

#if JUCE_LINUX || JUCE_BSD
    const auto base = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
#else
    const auto base = juce::File::getSpecialLocation (juce::File::commonDocumentsDirectory);
#endif
    return base.getChildFile ("Kestrune Audio").getChildFile ("ZORV");
}

juce::File setRootOverrideForTests (const juce::File& root)
{
    // Held across both steps, so the returned value is exactly the one replaced.
    const juce::ScopedLock sl (overrideLock);
    auto previous = rootOverride;
    rootOverride = root;
    return previous;
}
} // namespace PresetPaths
