#pragma once

#include "dsp/TptFilters.h"

#include <cmath>

/** One band of one channel of the lane EQ: a state-variable peaking bell of Q = 1 / sqrt 2, in
    double precision. Its gain at the centre frequency is 1 + G for the band gain factor G passed to
    process(). Audio thread, except prepare (while no audio runs). */
struct BellFilter
{
    double sampleRate = 0.0;
    double g = 0.0; // tan (pi f / sampleRate)
    double frequency = 0.0;
    double k = TptFilters::butterworthDamping;
    double s1 = 0.0, s2 = 0.0;
    double requestedFrequency = -1.0, requestedRate = 0.0; // what the last setFrequency was given
    double scale = 1.0;                                    // 1 / (1 + g (g + k)), kept with g and k

    /** The highest centre frequency, as a fraction of the sample rate: keeps tan() finite and the
        bell below Nyquist at every rate. */
    static constexpr double maxFrequencyRatio = 0.45;

    /** Takes a sample rate and the damping; the memories stay as they are. */
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        k = TptFilters::butterworthDamping;
        updateScale();
    }

    /** Sets the centre frequency, kept between 1 Hz and 0.45 x the sample rate. Does nothing before
        the first prepare. */
    void setFrequency (double newFrequency) noexcept
    {
        if (! (sampleRate > 0.0))
            return;

        // The same request at the same rate gives the same tuning: no tan () again.
        if (newFrequency == requestedFrequency && sampleRate == requestedRate)
            return;

        requestedFrequency = newFrequency;
        requestedRate = sampleRate;

        if (! std::isfinite (newFrequency))
            newFrequency = 1000.0;

        frequency = newFrequency < 1.0 ? 1.0 : newFrequency;

        if (frequency > maxFrequencyRatio * sampleRate)
            frequency = maxFrequencyRatio * sampleRate;

        g = TptFilters::integratorGain (frequency, sampleRate);
        updateScale();
    }

    /** Works out scale, the factor the lane EQ's rearranged step multiplies by, for g and k as they
        stand: called wherever either changes. */
    void updateScale() noexcept { scale = 1.0 / (1.0 + g * (g + k)); }

    /** One sample through the bell with band gain factor G. */
    double process (double x, double G) noexcept
    {
        return x + G * k * TptFilters::stateVariableStep (g, k, s1, s2, x).bp;
    }

    void clear() noexcept { s1 = s2 = 0.0; }
    bool isStateFinite() const noexcept { return std::isfinite (s1) && std::isfinite (s2); }

    /** Memories below this, with silent input, are let go (set to zero) by the lane EQ: a bell
        ringing that quietly is some 240 dB down, and letting go then ends the tail within a
        fraction of a second rather than after the seconds an underflow takes. */
    static constexpr double negligibleMemory = 1.0e-12;

    /** True when both memories are exactly zero: silent input then gives silent output. */
    bool isSilent() const noexcept { return s1 == 0.0 && s2 == 0.0; }
};
