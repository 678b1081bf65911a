#pragma once

/** Which loops the voices mix with: eight samples a step (AVX) where the processor has them, else
    four (SSE2) or one. Every choice gives the same bits; the switch is there so that tests can
    check that. Any thread. */
namespace VoiceKernels
{
/** Whether the processor can run the eight-sample loops. */
bool hasWide() noexcept;

/** Turns the eight-sample loops off, or back on where the processor has them. */
void useWide (bool wide) noexcept;

bool usingWide() noexcept;
} // namespace VoiceKernels
