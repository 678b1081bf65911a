#pragma once

/** Stepping through a list with the next and previous buttons of the browsers (kits, beats, drum
    variations, MIDI mappings). */
namespace ListStep
{
/** The index of the entry after (next) or before index `current` in a list of `count` entries,
    wrapping round at both ends. A current index that is not in the list (-1 when nothing of the
    list is chosen) steps to the first entry forwards and to the last backwards. An empty list has
    no entry to step to: -1. */
constexpr int neighbour (int current, int count, bool next) noexcept
{
    if (count <= 0)
        return -1;

    if (current < 0 || current >= count)
        return next ? 0 : count - 1;

    return next ? (current + 1) % count : (current < 1 ? count - 1 : current - 1);
}
} // namespace ListStep
