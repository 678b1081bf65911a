#pragma once

#include "engine/TransientShaper.h"

#include <random>
#include <vector>

/** Uniform noise in -level..level, the same for the same seed. */
inline std::vector<float> noise (int length, unsigned seed, float level = 1.0f)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-level, level);
    std::vector<float> v ((size_t) length);

    for (auto& s : v)
        s = distribution (generator);

    return v;
}

/** The transient shaper limits the embedded developer settings give. */
inline TransientShaper::Limits embeddedLimits()
{
    TransientShaper::Limits limits;
    limits.attackBoostMaxDB = 8.9f;
    limits.sustainBoostMaxDB = 23.3f;
    limits.fastAttackMs = 10.0f;
    limits.fastReleaseMs = 50.0f;
    limits.slowAttackMs = 71.0f;
    limits.slowReleaseMs = 500.0f;
    return limits;
}
