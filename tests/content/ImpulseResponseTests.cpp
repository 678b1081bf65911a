#include <gtest/gtest.h>

#include <BinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

/*  The nine reverb impulse responses as the program embeds them: read back from the resource table
    with the same WAV reader the reverb uses, then measured. The character checks are properties of
    the sound each name promises, loose enough to survive retuning a design and tight enough to catch
    a swapped, silent, clipped or truncated one.
*/
namespace
{
constexpr double sampleRate = 44100.0;
constexpr float minus96dB = 1.5848932e-5f;

struct ImpulseFile
{
    const char* resourceName;
    int numFrames;
};

const ImpulseFile impulseFiles[] = {
    { "Flutter_wav", 99352 },
    { "Gated_Long_wav", 20677 },
    { "Gated_Short_wav", 14322 },
    { "Plate_wav", 219825 },
    { "Room_wav", 16574 },
    { "Slap_wav", 49180 },
    { "Spring_Coil_wav", 64687 },
    { "Spring_Tank_wav", 112457 },
    { "Spring_Vintage_wav", 70644 },
};

struct Impulse
{
    int numChannels = 0;
    int bitsPerSample = 0;
    bool isFloat = true;
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    juce::AudioBuffer<float> audio;
};

Impulse readImpulse (const char* resourceName)
{
    Impulse result;
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    if (data == nullptr || size <= 0)
        return result;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (data, (size_t) size, false), true));
    if (reader == nullptr)
        return result;

    result.numChannels = (int) reader->numChannels;
    result.bitsPerSample = (int) reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    result.sampleRate = reader->sampleRate;
    result.lengthInSamples = reader->lengthInSamples;
    result.audio.setSize (2, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

int frames (double seconds) { return (int) std::lround (seconds * sampleRate); }

double energy (const float* x, int begin, int end)
{
    double sum = 0.0;
    for (int i = begin; i < end; ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

/** Schroeder decay: the first time (s) at which the energy still to come, both channels together, has
    fallen `dB` below the total. */
double decayTime (const juce::AudioBuffer<float>& audio, double dB)
{
    const auto n = audio.getNumSamples();
    std::vector<double> remaining ((size_t) n + 1, 0.0);
    for (int i = n - 1; i >= 0; --i)
    {
        const double l = audio.getSample (0, i), r = audio.getSample (1, i);
        remaining[(size_t) i] = remaining[(size_t) i + 1] + l * l + r * r;
    }
    const auto threshold = remaining[0] * std::pow (10.0, dB / 10.0);
    for (int i = 0; i < n; ++i)
        if (remaining[(size_t) i] < threshold)
            return i / sampleRate;
    return n / sampleRate;
}

/** The largest share of a channel's energy that falls in one window of `windowFrames`, and where that
    window starts. */
std::pair<double, int> strongestWindow (const float* x, int n, int windowFrames)
{
    const auto total = energy (x, 0, n);
    double window = energy (x, 0, windowFrames), best = window;
    int bestStart = 0;
    for (int start = 1; start + windowFrames <= n; ++start)
    {
        window += (double) x[start + windowFrames - 1] * x[start + windowFrames - 1]
                  - (double) x[start - 1] * x[start - 1];
        if (window > best)
        {
            best = window;
            bestStart = start;
        }
    }
    return { best / total, bestStart };
}

/** Normalised autocorrelation, highest over lags in [minLag, maxLag], over the first `n` frames. */
double strongestRepeat (const float* x, int n, int minLag, int maxLag)
{
    const auto total = energy (x, 0, n);
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < n; ++i)
            sum += (double) x[i] * x[i + lag];
        best = std::max (best, sum / total);
    }
    return best;
}

std::vector<float> lowpass (const std::vector<float>& x, double cutoffHz)
{
    const auto coeff = std::exp (-2.0 * juce::MathConstants<double>::pi * cutoffHz / sampleRate);
    std::vector<float> y (x.size());
    double state = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = (float) (state = x[i] + coeff * (state - x[i]));
    return y;
}

/** Time (s) at which a band first reaches a tenth of its own peak: the arrival of that band. */
double arrival (const std::vector<float>& band)
{
    float peak = 0.0f;
    for (auto s : band)
        peak = std::max (peak, std::abs (s));
    for (size_t i = 0; i < band.size(); ++i)
        if (std::abs (band[i]) > 0.1f * peak)
            return (double) i / sampleRate;
    return 0.0;
}

/** How much later the low band (below ~400 Hz) of the first arrivals comes than the 2-4 kHz band. */
double lowBandLag (const float* x, int n)
{
    std::vector<float> signal (x, x + std::min (n, frames (0.5)));
    const auto low = lowpass (lowpass (signal, 400.0), 400.0);
    auto high = lowpass (signal, 2000.0);
    for (size_t i = 0; i < high.size(); ++i)
        high[i] = signal[i] - high[i];
    high = lowpass (lowpass (high, 4000.0), 4000.0);
    return arrival (low) - arrival (high);
}
} // namespace

//==============================================================================
TEST (ImpulseResponseFiles, FormatAndLengthAreExact)
{
    for (const auto& file : impulseFiles)
    {
        SCOPED_TRACE (file.resourceName);
        const auto ir = readImpulse (file.resourceName);
        EXPECT_EQ (ir.numChannels, 2);
        EXPECT_EQ (ir.bitsPerSample, 24);
        EXPECT_FALSE (ir.isFloat);
        EXPECT_EQ (ir.sampleRate, 44100.0);
        EXPECT_EQ (ir.lengthInSamples, file.numFrames);
    }
}

TEST (ImpulseResponseFiles, LevelStereoAndTail)
{
    for (const auto& file : impulseFiles)
    {
        SCOPED_TRACE (file.resourceName);
        const auto ir = readImpulse (file.resourceName);
        const auto n = ir.audio.getNumSamples();
        ASSERT_EQ (n, file.numFrames);
        const auto* left = ir.audio.getReadPointer (0);
        const auto* right = ir.audio.getReadPointer (1);

        for (int ch = 0; ch < 2; ++ch)
        {
            // No clipping: at most -1 dBFS.
            EXPECT_LE (ir.audio.getMagnitude (ch, 0, n), 0.8913f);

            // The reverb does not normalise what it loads, so every file carries one loudness: unit energy
            // per channel, the gain it gives white noise.
            EXPECT_NEAR (std::sqrt (energy (ir.audio.getReadPointer (ch), 0, n)), 1.0, 0.05);

            // The tail has died below -96 dBFS before the end, and the file is not mostly padding.
            EXPECT_LT (ir.audio.getMagnitude (ch, n - 1000, 1000), minus96dB);
            int used = 0;
            for (int i = n - 1; i >= 0 && used == 0; --i)
                if (std::abs (ir.audio.getSample (ch, i)) > 1.6e-5f)
                    used = i + 1;
            EXPECT_GT (used, n / 2);
        }

        // Decorrelated channels: a centred drum comes back wide.
        double cross = 0.0;
        for (int i = 0; i < n; ++i)
            cross += (double) left[i] * right[i];
        EXPECT_LT (std::abs (cross) / std::sqrt (energy (left, 0, n) * energy (right, 0, n)), 0.3);
    }
}

//==============================================================================
TEST (ImpulseResponseCharacter, SlapIsOneStrongDiscreteEcho)
{
    const auto ir = readImpulse ("Slap_wav");
    const auto n = ir.audio.getNumSamples();
    ASSERT_GT (n, 0);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* x = ir.audio.getReadPointer (ch);
        const auto [share, start] = strongestWindow (x, n, frames (0.005));
        EXPECT_GT (share, 0.6) << "channel " << ch;
        EXPECT_GT (start, frames (0.060)) << "channel " << ch;
        EXPECT_LT (start, frames (0.140)) << "channel " << ch;
        EXPECT_LT (energy (x, 0, start), 0.01 * energy (x, 0, n)) << "nothing before the echo";
    }
}

TEST (ImpulseResponseCharacter, DenseReverbsHaveNoDiscreteEcho)
{
    for (const auto* name : { "Plate_wav", "Gated_Short_wav", "Gated_Long_wav" })
    {
        SCOPED_TRACE (name);
        const auto ir = readImpulse (name);
        ASSERT_GT (ir.audio.getNumSamples(), 0);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (strongestWindow (ir.audio.getReadPointer (ch), ir.audio.getNumSamples(), frames (0.001)).first,
                       0.03);
    }
}

TEST (ImpulseResponseCharacter, DecayShapesMatchTheKind)
{
    // t20 and t40: times at which the energy still to come is 20 dB and 40 dB below the total. An
    // exponential tail takes twice as long for 40 dB as for 20 dB; a gate cuts both at once.
    struct Case
    {
        const char* name;
        double minT20, maxT20;
        bool gated;
    };
    const Case cases[] = {
        { "Room_wav", 0.03, 0.15, false },
        { "Plate_wav", 0.6, 1.6, false },
        { "Gated_Short_wav", 0.2, 0.3, true },
        { "Gated_Long_wav", 0.33, 0.45, true },
        { "Spring_Tank_wav", 0.3, 1.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ir = readImpulse (c.name);
        ASSERT_GT (ir.audio.getNumSamples(), 0);
        const auto t20 = decayTime (ir.audio, -20.0);
        const auto t40 = decayTime (ir.audio, -40.0);
        EXPECT_GE (t20, c.minT20);
        EXPECT_LE (t20, c.maxT20);
        if (c.gated)
            EXPECT_LT (t40 / t20, 1.2);
        else
            EXPECT_GT (t40 / t20, 1.6);
    }
}

TEST (ImpulseResponseCharacter, GatedBurstsHoldTheirLevelThenStop)
{
    struct Case
    {
        const char* name;
        double holdUntil, silentFrom;
    };
    const Case cases[] = { { "Gated_Short_wav", 0.26, 0.30 }, { "Gated_Long_wav", 0.40, 0.45 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ir = readImpulse (c.name);
        const auto n = ir.audio.getNumSamples();
        ASSERT_GT (n, frames (c.silentFrom));
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* x = ir.audio.getReadPointer (ch);
            const auto early = energy (x, frames (0.02), frames (0.07));
            const auto late = energy (x, frames (c.holdUntil - 0.05), frames (c.holdUntil));
            EXPECT_GT (late, early * 0.25) << "within 6 dB until the gate, channel " << ch;
            EXPECT_LT (ir.audio.getMagnitude (ch, frames (c.silentFrom), n - frames (c.silentFrom)), minus96dB);
        }
    }
}

TEST (ImpulseResponseCharacter, FlutterRepeatsAtTheWallSpacing)
{
    // Echoes 20 to 45 ms apart make the flutter strongly self-similar at that lag; dense tails are not.
    struct Case
    {
        const char* name;
        bool repeats;
    };
    for (const auto& c : { Case { "Flutter_wav", true }, Case { "Plate_wav", false }, Case { "Room_wav", false } })
    {
        SCOPED_TRACE (c.name);
        const auto ir = readImpulse (c.name);
        const auto n = std::min (ir.audio.getNumSamples(), frames (0.5));
        ASSERT_GT (n, frames (0.1));
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto repeat = strongestRepeat (ir.audio.getReadPointer (ch), n, frames (0.020), frames (0.045));
            if (c.repeats)
                EXPECT_GT (repeat, 0.4);
            else
                EXPECT_LT (repeat, 0.15);
        }
    }
}

TEST (ImpulseResponseCharacter, SpringArrivalsAreDispersiveChirps)
{
    // In a spring the highs of each arrival come first and the lows follow several milliseconds later;
    // a wall reflection brings all frequencies at once.
    struct Case
    {
        const char* name;
        bool dispersive;
    };
    const Case cases[] = { { "Spring_Coil_wav", true }, { "Spring_Tank_wav", true }, { "Spring_Vintage_wav", true }, { "Flutter_wav", false }, { "Slap_wav", false }, { "Room_wav", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ir = readImpulse (c.name);
        ASSERT_GT (ir.audio.getNumSamples(), 0);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto lag = lowBandLag (ir.audio.getReadPointer (ch), ir.audio.getNumSamples());
            if (c.dispersive)
                EXPECT_GT (lag, 0.004);
            else
                EXPECT_LT (std::abs (lag), 0.001);
        }
    }
}
