#pragma once

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

/** Sets a parameter to a value in its own range, as the host would (notifying). */
inline void setParam (PluginProcessor& p, const juce::String& id, float value)
{
    auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (id));
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** A parameter's current value in its own range. */
inline float rawParam (PluginProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}
