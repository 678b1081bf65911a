#pragma once

#include <algorithm>
#include <array>
#include <cmath>

/** Topology-preserving (trapezoidal) filter sections in double precision, shared by the tone
    shaper and the lane EQ. A section keeps one set of memories per channel: channel 0 for mono
    use, 0 and 1 for stereo. Setup runs wherever the owner prepares; the per-sample calls are
    allocation-free and meant for the audio thread. */
namespace TptFilters
{
/** The damping of a Butterworth (Q = 1 / sqrt 2) section. */
constexpr double butterworthDamping = 1.4142135623730951;

/** The integrator gain of a section tuned to `frequency`: tan (pi f / rate). */
inline double integratorGain (double frequency, double rate) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    return std::tan (pi * frequency / rate);
}

/** The highest frequency a section is set to: 0.45 x its rate, below Nyquist; 0 for a frequency
    that is not positive. */
inline double limitFrequency (double freq, double rate) noexcept
{
    // tan (pi f / rate) turns negative or infinite at and above Nyquist.
    if (! (freq > 0.0))
        return 0.0;

    return std::min (freq, 0.45 * rate);
}

struct StateVariableOutputs
{
    double hp, bp, lp;
};

/** One sample through a state-variable section of integrator gain g and damping k whose two
    memories are s1 and s2. */
inline StateVariableOutputs stateVariableStep (double g, double k, double& s1, double& s2, double x) noexcept
{
    const auto hp = (x - (g + k) * s1 - s2) / (1.0 + g * (g + k));
    const auto t1 = g * hp;
    const auto bp = s1 + t1;
    s1 = bp + t1;
    const auto t2 = g * bp;
    const auto lp = s2 + t2;
    s2 = lp + t2;
    return { hp, bp, lp };
}

//==============================================================================
/** One-pole low-pass, with a gain factor for the shelf forms built around it. */
struct OnePole
{
    double rate = 44100.0, frequency = 1000.0, g = 0.0, gain = 0.0;
    std::array<double, 2> s {};

    void setup (double sampleRate, double freq, double gainFactor = 0.0) noexcept
    {
        rate = sampleRate;
        frequency = limitFrequency (freq, sampleRate);
        g = integratorGain (frequency, rate);
        gain = gainFactor;
    }

    double lowPass (int ch, double x) noexcept
    {
        auto& state = s[(size_t) ch];
        const auto lp = (g * x + state) / (1.0 + g);
        state = 2.0 * lp - state;
        return lp;
    }

    void clear() noexcept { s = {}; }
};

//==============================================================================
/** State-variable section with high-, band- and low-pass outputs, and the all-pass and bell
    (gain factor `gain`) formed from them. */
struct StateVariable
{
    using Outputs = StateVariableOutputs;

    double rate = 44100.0, frequency = 1000.0, g = 0.0, k = butterworthDamping, gain = 0.0;
    std::array<double, 2> s1 {}, s2 {};

    void setup (double sampleRate, double freq, double damping, double gainFactor = 0.0) noexcept
    {
        rate = sampleRate;
        k = damping;
        gain = gainFactor;
        setFrequency (freq);
    }

    void setFrequency (double freq) noexcept
    {
        frequency = limitFrequency (freq, rate);
        g = integratorGain (frequency, rate);
    }

    Outputs tick (int ch, double x) noexcept { return stateVariableStep (g, k, s1[(size_t) ch], s2[(size_t) ch], x); }
    double allPass (int ch, double x) noexcept { return x - 2.0 * k * tick (ch, x).bp; }
    double bell (int ch, double x) noexcept { return x + gain * k * tick (ch, x).bp; }
    void clear() noexcept
    {
        s1 = {};
        s2 = {};
    }
};

//==============================================================================
/** Fourth-order Linkwitz-Riley split whose two outputs sum to an all-pass. */
struct LinkwitzRiley
{
    StateVariable first, second;

    void setup (double sampleRate, double freq) noexcept
    {
        first.setup (sampleRate, freq, butterworthDamping);
        second.setup (sampleRate, freq, butterworthDamping);
    }

    void setFrequency (double freq) noexcept
    {
        first.setFrequency (freq);
        second.setFrequency (freq);
    }

    void split (int ch, double x, double& low, double& high) noexcept
    {
        const auto a = first.tick (ch, x);
        const auto b = second.tick (ch, a.lp);
        low = b.lp;
        high = x - 2.0 * first.k * a.bp - b.lp;
    }

    void clear() noexcept
    {
        first.clear();
        second.clear();
    }
};
} // namespace TptFilters
