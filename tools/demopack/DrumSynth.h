#pragma once

#include "DemoKit.h"

#include <cstdint>
#include <vector>

namespace zorv::demopack
{
/** One sample of the pack: a drum, an articulation, a velocity layer and a round robin. */
struct EntryJob
{
    const LaneFolder* folder = nullptr;
    const Variation* variation = nullptr;
    juce::String articulation; // empty for a drum with a single articulation
    int layer = 0;             // 0..4, softest first
    int roundRobin = 0;        // 0..2
    juce::String name;         // the pack entry name
};

/** A rendered sample: interleaved 16-bit frames, six channels, silent up to ATTACK_FRAME. */
struct RenderedEntry
{
    std::vector<std::int16_t> interleaved;
    int numFrames = 0;
};

/** The synthetic room every drum of a lane folder is heard in by the bloom pair. */
struct Room
{
    std::vector<double> left, right;
};

/** Deterministic: the same folder always gives the same room. */
Room makeRoom (const LaneFolder& folder);

/** The longest the sample can be, in frames, before its tail is trimmed (the pre-roll included). */
int getDesignedFrames (const EntryJob& job);

/** Renders one sample. Deterministic: the same job gives the same samples on any thread. */
RenderedEntry renderEntry (const EntryJob& job, const Room& room);
} // namespace zorv::demopack
