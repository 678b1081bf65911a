#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::content
{
/** SplitMix64. Small and defined bit for bit on every platform and compiler, so a fixed seed makes
    the same files on every checkout (the framework's generator is not promised to stay the same). */
class Random final
{
public:
    explicit Random (std::uint64_t seed) noexcept : state (seed) {}

    std::uint64_t next() noexcept
    {
        auto z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    /** Uniform in [0, 1). */
    double nextDouble() noexcept { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }

    /** Uniform in 0..bound-1; 0 for a bound below 2. */
    int nextInt (int bound) noexcept { return bound < 2 ? 0 : (int) (next() % (std::uint64_t) bound); }

    bool chance (double probability) noexcept { return nextDouble() < probability; }

    double range (double lo, double hi) noexcept { return lo + (hi - lo) * nextDouble(); }

    template <typename Container>
    const auto& pick (const Container& items) noexcept
    {
        return items[(std::size_t) nextInt ((int) items.size())];
    }

private:
    std::uint64_t state;
};

/** FNV-1a over bytes: seeds derived from names, and the manifest's file hashes. */
inline std::uint64_t fnv1a64 (const void* data, std::size_t size, std::uint64_t hash = 0xCBF29CE484222325ull) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}
} // namespace zorv::content
