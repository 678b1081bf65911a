#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

/*  Small building blocks for the impulse-response designs. Everything runs in double precision and draws
    its randomness from NoiseSource, a fixed-seed generator of our own, so a design renders the same
    samples on every machine and every run.
*/
namespace zorv::irgen::dsp
{
constexpr double sampleRate = 44100.0;
constexpr double pi = 3.14159265358979323846;

/** Frames for a time in seconds, rounded to the nearest frame. */
inline int framesFor (double seconds) { return (int) std::lround (seconds * sampleRate); }

/** Amplitude factor per frame for a decay of 60 dB in t60 seconds. */
inline double decayPerFrame (double t60) { return std::pow (10.0, -3.0 / (t60 * sampleRate)); }

//==============================================================================
/** splitmix64: tiny, well mixed and identical everywhere, unlike platform random sources. */
class NoiseSource final
{
public:
    explicit NoiseSource (std::uint64_t seed) : state (seed) {}

    std::uint64_t next()
    {
        auto z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    /** Uniform in [0, 1). */
    double uniform() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }

    /** Uniform in [-1, 1). */
    double bipolar() { return uniform() * 2.0 - 1.0; }

    /** Standard normal (Box-Muller); Gaussian noise sounds smoother than uniform noise in a dense tail. */
    double gaussian()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }
        const auto u1 = 1.0 - uniform(); // (0, 1]: keeps log away from zero
        const auto u2 = uniform();
        const auto radius = std::sqrt (-2.0 * std::log (u1));
        spare = radius * std::sin (2.0 * pi * u2);
        hasSpare = true;
        return radius * std::cos (2.0 * pi * u2);
    }

private:
    std::uint64_t state;
    double spare = 0.0;
    bool hasSpare = false;
};

//==============================================================================
/** One-pole lowpass (6 dB per octave). Its complement x - lowpass(x) is the matching highpass, which is
    how the band splits below stay perfectly reconstructing. */
class OnePole final
{
public:
    OnePole() = default;
    explicit OnePole (double cutoffHz) { setCutoff (cutoffHz); }

    void setCutoff (double cutoffHz) { coeff = std::exp (-2.0 * pi * cutoffHz / sampleRate); }
    double lowpass (double x) { return state = x + coeff * (state - x); }
    double highpass (double x) { return x - lowpass (x); }
    void reset() { state = 0.0; }

private:
    double coeff = 0.0, state = 0.0;
};

/** Two one-poles in series: a gentle 12 dB per octave slope without resonance. */
class TwoPole final
{
public:
    TwoPole() = default;
    explicit TwoPole (double cutoffHz) : a (cutoffHz), b (cutoffHz) {}

    double lowpass (double x) { return b.lowpass (a.lowpass (x)); }
    double highpass (double x) { return x - lowpass (x); }

private:
    OnePole a, b;
};

//==============================================================================
/** First-order allpass (a + z^-K) / (1 + a z^-K). With a negative coefficient low frequencies are
    delayed more than high ones, so a chain of them turns a click into a falling chirp; the stretch K
    repeats that group-delay curve K times across the band. */
class StretchedAllpass final
{
public:
    StretchedAllpass (double coefficient, int stretch)
        : a (coefficient), inputs ((size_t) stretch, 0.0), outputs ((size_t) stretch, 0.0)
    {
    }

    double process (double x)
    {
        const auto oldIn = inputs[pos];
        const auto oldOut = outputs[pos];
        const auto y = a * x + oldIn - a * oldOut;
        inputs[pos] = x;
        outputs[pos] = y;
        if (++pos == inputs.size())
            pos = 0;
        return y;
    }

    /** Group delay in frames at a frequency, for one stage. */
    static double groupDelay (double coefficient, int stretch, double hz)
    {
        const auto w = 2.0 * pi * hz / sampleRate * stretch;
        const auto a = coefficient;
        return stretch * (1.0 - a * a) / (1.0 + 2.0 * a * std::cos (w) + a * a);
    }

private:
    double a;
    std::vector<double> inputs, outputs;
    size_t pos = 0;
};

/** Schroeder allpass with a delay line: smears a click into a short burst without colouring its
    spectrum; used inside echo loops for diffusion. */
class DiffusionAllpass final
{
public:
    DiffusionAllpass (int delayFrames, double gain) : line ((size_t) delayFrames, 0.0), g (gain) {}

    double process (double x)
    {
        const auto delayed = line[pos];
        const auto v = x + g * delayed;
        line[pos] = v;
        if (++pos == line.size())
            pos = 0;
        return delayed - g * v;
    }

private:
    std::vector<double> line;
    double g;
    size_t pos = 0;
};

//==============================================================================
/** Decay times of a noise tail in three bands. Below lowSplitHz and above highSplitHz the tail dies with
    its own T60, which is what makes a room sound darker as it decays. */
struct BandDecay
{
    double lowT60, midT60, highT60;
    double lowSplitHz = 300.0, highSplitHz = 3500.0;
};

/** Adds a dense Gaussian-noise tail into out[start ..]: a raised-cosine fade-in over fadeInFrames, then
    every band decaying exponentially with its own T60. gain is the tail's initial RMS. */
inline void addNoiseTail (std::vector<double>& out, int start, int fadeInFrames, double gain, const BandDecay& decay,
                          NoiseSource& noise)
{
    TwoPole lowSplit (decay.lowSplitHz);
    TwoPole highSplit (decay.highSplitHz);
    const auto lowStep = decayPerFrame (decay.lowT60);
    const auto midStep = decayPerFrame (decay.midT60);
    const auto highStep = decayPerFrame (decay.highT60);
    double lowEnv = gain, midEnv = gain, highEnv = gain;

    for (size_t i = (size_t) start; i < out.size(); ++i)
    {
        const auto x = noise.gaussian();
        const auto low = lowSplit.lowpass (x);
        const auto rest = x - low;
        const auto mid = highSplit.lowpass (rest);
        const auto high = rest - mid;

        const auto n = (int) i - start;
        const auto fadeIn = n < fadeInFrames ? 0.5 - 0.5 * std::cos (pi * (n + 0.5) / fadeInFrames) : 1.0;
        out[i] += fadeIn * (lowEnv * low + midEnv * mid + highEnv * high);

        lowEnv *= lowStep;
        midEnv *= midStep;
        highEnv *= highStep;
    }
}

/** Adds a unit impulse at a fractional frame position (linear interpolation between two frames). */
inline void addImpulse (std::vector<double>& out, double position, double gain)
{
    const auto index = (int) std::floor (position);
    const auto frac = position - index;
    if (index >= 0 && index < (int) out.size())
        out[(size_t) index] += gain * (1.0 - frac);
    if (index + 1 >= 0 && index + 1 < (int) out.size())
        out[(size_t) index + 1] += gain * frac;
}

/** Energy (sum of squares) of out[begin .. end). */
inline double energy (const std::vector<double>& x, int begin, int end)
{
    double sum = 0.0;
    for (int i = std::max (0, begin); i < std::min ((int) x.size(), end); ++i)
        sum += x[(size_t) i] * x[(size_t) i];
    return sum;
}
} // namespace zorv::irgen::dsp
