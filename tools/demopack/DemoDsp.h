#pragma once

#include "irgen/IRDsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

/*  Building blocks of the drum synthesis, on top of the impulse generator's noise source and one-pole
    filters. Everything is double precision and draws its randomness from seeded NoiseSource objects,
    so a drum renders the same samples on every run and on every thread.
*/
namespace zorv::demopack::dsp
{
using irgen::dsp::decayPerFrame;
using irgen::dsp::NoiseSource;
using irgen::dsp::OnePole;
using irgen::dsp::pi;
using irgen::dsp::sampleRate;
using irgen::dsp::TwoPole;

using Signal = std::vector<double>;

inline int framesFor (double seconds) { return (int) std::lround (seconds * sampleRate); }

inline double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

/** FNV-1a over a text, then mixed with a number: a stable seed for a named thing. */
inline std::uint64_t hashSeed (const char* text, std::uint64_t mix)
{
    std::uint64_t h = 0xcbf29ce484222325ull;

    for (auto* p = text; *p != 0; ++p)
        h = (h ^ (std::uint8_t) *p) * 0x100000001b3ull;

    h ^= mix + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

//==============================================================================
/** RBJ biquad, transposed direct form II. Frequencies are kept below 0.45 x the sample rate. */
class Biquad final
{
public:
    enum class Type
    {
        lowpass,
        highpass,
        bandpass
    };

    Biquad() = default;
    Biquad (Type type, double hz, double q) { set (type, hz, q); }

    void set (Type type, double hz, double q)
    {
        const auto w = 2.0 * pi * std::clamp (hz, 10.0, 0.45 * sampleRate) / sampleRate;
        const auto alpha = std::sin (w) / (2.0 * q);
        const auto c = std::cos (w);
        const auto a0 = 1.0 + alpha;
        double b0 = 0, b1 = 0, b2 = 0;

        switch (type)
        {
            case Type::lowpass:
                b0 = (1.0 - c) * 0.5;
                b1 = 1.0 - c;
                b2 = b0;
                break;
            case Type::highpass:
                b0 = (1.0 + c) * 0.5;
                b1 = -(1.0 + c);
                b2 = b0;
                break;
            case Type::bandpass:
                b0 = alpha;
                b1 = 0.0;
                b2 = -alpha;
                break;
        }

        nb0 = b0 / a0;
        nb1 = b1 / a0;
        nb2 = b2 / a0;
        na1 = -2.0 * c / a0;
        na2 = (1.0 - alpha) / a0;
    }

    double process (double x)
    {
        const auto y = nb0 * x + z1;
        z1 = nb1 * x - na1 * y + z2;
        z2 = nb2 * x - na2 * y;
        return y;
    }

private:
    double nb0 = 1, nb1 = 0, nb2 = 0, na1 = 0, na2 = 0, z1 = 0, z2 = 0;
};

//==============================================================================
/** One resonant mode: a damped sinusoid from `start`. Without a pitch glide it runs as a rotating
    phasor (two multiplies per frame, no sine calls), which keeps the long cymbals cheap. */
struct Mode
{
    double hz = 100.0;
    double amplitude = 1.0;
    double t60 = 1.0;           // seconds to fall 60 dB
    double phase = 0.0;         // radians at the start; 0 starts from rest (no click)
    double glide = 0.0;         // start pitch is hz x (1 + glide), falling back to hz
    double glideSeconds = 0.05; // time constant of that fall
};

inline void addMode (Signal& out, int start, const Mode& m)
{
    if (m.hz >= 0.45 * sampleRate || m.amplitude == 0.0 || start >= (int) out.size())
        return;

    const auto decay = decayPerFrame (m.t60);
    // Stop once the mode is 120 dB down: nothing of it survives 16 bits.
    const auto lastFrame = std::min ((int) out.size(), start + framesFor (m.t60 * 2.0) + 1);

    if (m.glide == 0.0)
    {
        const auto w = 2.0 * pi * m.hz / sampleRate;
        const auto c = std::cos (w), s = std::sin (w);
        double x = m.amplitude * std::cos (m.phase), y = m.amplitude * std::sin (m.phase);

        for (int i = start; i < lastFrame; ++i)
        {
            out[(size_t) i] += y;
            const auto nx = (x * c - y * s) * decay;
            y = (x * s + y * c) * decay;
            x = nx;
        }
        return;
    }

    const auto glideStep = std::exp (-1.0 / (m.glideSeconds * sampleRate));
    double glide = m.glide, phase = m.phase, env = m.amplitude;

    for (int i = start; i < lastFrame; ++i)
    {
        out[(size_t) i] += env * std::sin (phase);
        phase += 2.0 * pi * std::min (m.hz * (1.0 + glide), 0.45 * sampleRate) / sampleRate;
        glide *= glideStep;
        env *= decay;
    }
}

//==============================================================================
/** Shaped noise: white noise through up to a highpass and a lowpass (or one bandpass), with an attack
    ramp and an exponential decay. */
struct NoiseBurst
{
    double amplitude = 1.0;
    double attackSeconds = 0.0005;
    double t60 = 0.1;
    double highpassHz = 0.0; // 0: none
    double lowpassHz = 0.0;  // 0: none
    double bandpassHz = 0.0; // 0: none
    double bandpassQ = 1.0;
};

inline void addNoise (Signal& out, int start, const NoiseBurst& b, NoiseSource& noise)
{
    Biquad hp (Biquad::Type::highpass, b.highpassHz > 0.0 ? b.highpassHz : 20.0, 0.707);
    Biquad lp (Biquad::Type::lowpass, b.lowpassHz > 0.0 ? b.lowpassHz : 19000.0, 0.707);
    Biquad bp (Biquad::Type::bandpass, b.bandpassHz > 0.0 ? b.bandpassHz : 1000.0, b.bandpassQ);
    const auto decay = decayPerFrame (b.t60);
    const auto attack = std::max (1, framesFor (b.attackSeconds));
    const auto lastFrame = std::min ((int) out.size(), start + framesFor (b.t60 * 2.0) + attack);
    double env = b.amplitude;

    for (int i = start; i < lastFrame; ++i)
    {
        auto x = noise.bipolar();

        if (b.highpassHz > 0.0)
            x = hp.process (x);
        if (b.lowpassHz > 0.0)
            x = lp.process (x);
        if (b.bandpassHz > 0.0)
            x = bp.process (x);

        const auto n = i - start;
        const auto ramp = n < attack ? (double) n / attack : 1.0;
        out[(size_t) i] += x * env * ramp;

        if (n >= attack)
            env *= decay;
    }
}

//==============================================================================
/** In-place radix-2 complex FFT; `inverse` gives the unscaled inverse. Size must be a power of two. */
inline void fft (std::vector<std::complex<double>>& a, bool inverse)
{
    const auto n = a.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto angle = 2.0 * pi / (double) len * (inverse ? 1.0 : -1.0);
        const std::complex<double> step (std::cos (angle), std::sin (angle));

        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0, 0.0);

            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

/** Convolves a mono signal with a stereo response in one transform: the left response is the real
    part and the right the imaginary part, and a real input keeps them apart. Outputs are cut to the
    input's length. */
inline void convolveStereo (const Signal& in, const Signal& irLeft, const Signal& irRight, Signal& left, Signal& right)
{
    size_t size = 1;
    while (size < in.size() + irLeft.size())
        size <<= 1;

    std::vector<std::complex<double>> x (size), h (size);

    for (size_t i = 0; i < in.size(); ++i)
        x[i] = in[i];
    for (size_t i = 0; i < irLeft.size(); ++i)
        h[i] = { irLeft[i], irRight[i] };

    fft (x, false);
    fft (h, false);

    for (size_t i = 0; i < size; ++i)
        x[i] *= h[i];

    fft (x, true);
    left.assign (in.size(), 0.0);
    right.assign (in.size(), 0.0);

    for (size_t i = 0; i < in.size(); ++i)
    {
        left[i] = x[i].real() / (double) size;
        right[i] = x[i].imag() / (double) size;
    }
}

inline double peakOf (const Signal& s)
{
    double p = 0.0;
    for (auto x : s)
        p = std::max (p, std::abs (x));
    return p;
}
} // namespace zorv::demopack::dsp
