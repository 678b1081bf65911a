#pragma once

/** Sizes and defaults that several parts of the engine must agree on, kept in one place so they
    cannot drift apart. */
namespace EngineConfig
{
/** The longest stretch of audio the engine processes in one pass. The voices' scratch buffers,
    the lane buffers, the transient shapers' hit marks and the master chain's dry copy all hold this
    many samples, and the processor splits longer host blocks into passes of at most this length. */
constexpr int maxSubBlockSamples = 2048;

/** Milliseconds skipped at the start of every sample until the developer settings say otherwise. */
constexpr int defaultSampleStartOffsetMs = 95;
} // namespace EngineConfig
