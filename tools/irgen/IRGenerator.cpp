#include "IRGenerator.h"
#include "IRDsp.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace zorv::irgen
{
const ImpulseSpec IMPULSES[9] = {
    { "Flutter.wav", 99352 },
    { "Gated (Long).wav", 20677 },
    { "Gated (Short).wav", 14322 },
    { "Plate.wav", 219825 },
    { "Room.wav", 16574 },
    { "Slap.wav", 49180 },
    { "Spring (Coil).wav", 64687 },
    { "Spring (Tank).wav", 112457 },
    { "Spring (Vintage).wav", 70644 },
};

namespace
{
using namespace dsp;

/*  Every design returns a wet-only response. The dry sound is already in the mix, and the convolution
    engine adds its own fixed latency of 2047 frames (about 46 ms) in front of whatever is drawn here, so
    the designs start their first reflections within a few milliseconds instead of adding pre-delay.

    The two channels are rendered independently (other seeds, other delays or other receiver positions):
    the reverb convolves the left send with the left channel and the right send with the right one, so
    decorrelated channels are what give a centred drum a wide return.
*/
struct Stereo
{
    explicit Stereo (int numFrames) : left ((size_t) numFrames, 0.0), right ((size_t) numFrames, 0.0) {}

    std::vector<double>& channel (int ch) { return ch == 0 ? left : right; }

    std::vector<double> left, right;
};

std::uint64_t seedFor (int impulse, int channel, int purpose)
{
    return 0x5A0B'1D00'0000'0000ull + (std::uint64_t) impulse * 0x10000 + (std::uint64_t) channel * 0x100
           + (std::uint64_t) purpose;
}

/** Scales a tail so that its energy in [begin, end) becomes `ratio` times `referenceEnergy`. */
void matchEnergy (std::vector<double>& tail, int begin, int end, double referenceEnergy, double ratio)
{
    const auto tailEnergy = energy (tail, begin, end);
    if (tailEnergy <= 0.0)
        return;
    const auto gain = std::sqrt (ratio * referenceEnergy / tailEnergy);
    for (auto& s : tail)
        s *= gain;
}

void addInto (std::vector<double>& out, const std::vector<double>& in)
{
    for (size_t i = 0; i < out.size(); ++i)
        out[i] += in[i];
}

//==============================================================================
/*  Room: a small, fairly live drum room. Early reflections come from an image-source model of a
    4.6 x 3.7 x 2.8 m shoebox heard by two microphones a metre apart; reflections of higher order are
    progressively darker. From about 20 ms a diffuse noise tail, darker as it decays, takes over from the
    image sources, whose late part is too regular to sound natural.
*/
struct Vec3
{
    double x, y, z;
};

void renderRoom (Stereo& out, int impulse)
{
    constexpr double speedOfSound = 343.0;
    constexpr double reflectivity = 0.82; // amplitude per bounce; consistent with the tail's ~0.25 s T60
    const Vec3 room { 4.6, 3.7, 2.8 };
    const Vec3 source { 1.25, 1.55, 1.05 };
    const Vec3 receivers[2] { { 3.20, 1.60, 1.70 }, { 3.00, 2.60, 1.70 } };

    auto distance = [] (Vec3 a, Vec3 b) { return std::sqrt ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)
                                                            + (a.z - b.z) * (a.z - b.z)); };
    const auto reference = std::min (distance (source, receivers[0]), distance (source, receivers[1]));

    const auto numFrames = (int) out.left.size();
    const auto imagesEnd = 0.12; // seconds after the direct sound
    const auto fadeStart = 0.05;
    const auto maxDistance = reference + imagesEnd * speedOfSound;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto rx = receivers[ch];
        NoiseSource jitter (seedFor (impulse, ch, 1));

        // Three groups by reflection order, each with its own wall and air absorption.
        std::vector<double> groups[3] { std::vector<double> ((size_t) numFrames, 0.0),
                                        std::vector<double> ((size_t) numFrames, 0.0),
                                        std::vector<double> ((size_t) numFrames, 0.0) };

        const int nx = (int) std::ceil (maxDistance / (2.0 * room.x)) + 1;
        const int ny = (int) std::ceil (maxDistance / (2.0 * room.y)) + 1;
        const int nz = (int) std::ceil (maxDistance / (2.0 * room.z)) + 1;

        for (int u = 0; u < 2; ++u)
            for (int v = 0; v < 2; ++v)
                for (int w = 0; w < 2; ++w)
                    for (int l = -nx; l <= nx; ++l)
                        for (int m = -ny; m <= ny; ++m)
                            for (int n = -nz; n <= nz; ++n)
                            {
                                const auto order = std::abs (l - u) + std::abs (l) + std::abs (m - v) + std::abs (m)
                                                   + std::abs (n - w) + std::abs (n);
                                if (order == 0)
                                    continue; // the direct sound is the dry signal

                                const Vec3 image { (1 - 2 * u) * source.x + 2 * l * room.x,
                                                   (1 - 2 * v) * source.y + 2 * m * room.y,
                                                   (1 - 2 * w) * source.z + 2 * n * room.z };
                                const auto d = distance (image, rx);
                                if (d > maxDistance)
                                    continue;

                                const auto t = (d - reference) / speedOfSound;
                                const auto fade = t < fadeStart ? 1.0
                                                                : 0.5 + 0.5 * std::cos (pi * (t - fadeStart) / (imagesEnd - fadeStart));
                                // Real walls are not perfect mirrors: a little gain scatter breaks up the
                                // shoebox's regular pattern.
                                const auto gain = std::pow (reflectivity, order) * reference / d * fade
                                                  * (1.0 + 0.25 * jitter.bipolar());
                                const auto group = order <= 2 ? 0 : (order <= 5 ? 1 : 2);
                                addImpulse (groups[group], t * sampleRate + 2.0, gain);
                            }

        auto& dest = out.channel (ch);
        const double cutoffs[3] { 14000.0, 7000.0, 3500.0 };
        for (int g = 0; g < 3; ++g)
        {
            TwoPole tone (cutoffs[g]);
            for (int i = 0; i < numFrames; ++i)
                dest[(size_t) i] += tone.lowpass (groups[g][(size_t) i]);
        }

        std::vector<double> tail ((size_t) numFrames, 0.0);
        NoiseSource noise (seedFor (impulse, ch, 2));
        addNoiseTail (tail, framesFor (0.003), framesFor (0.035), 1.0, { 0.30, 0.25, 0.14, 300.0, 3000.0 }, noise);
        matchEnergy (tail, framesFor (0.020), framesFor (0.050), energy (dest, framesFor (0.020), framesFor (0.050)), 0.8);
        addInto (dest, tail);

        OnePole rumbleCut (60.0);
        for (auto& s : dest)
            s = rumbleCut.highpass (s);
    }
}

//==============================================================================
/*  Plate: dense from the first milliseconds, bright, smooth, no discrete echoes; long, with the top end
    dying a little faster than the middle and a thin low end, as a steel plate does.
*/
void renderPlate (Stereo& out, int impulse)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& dest = out.channel (ch);
        NoiseSource noise (seedFor (impulse, ch, 1));
        addNoiseTail (dest, framesFor (0.0005), framesFor (0.004), 1.0, { 3.0, 3.4, 2.6, 400.0, 4500.0 }, noise);

        TwoPole air (12000.0);
        OnePole lowCut (140.0);
        for (auto& s : dest)
            s = air.lowpass (lowCut.highpass (s));
    }
}

//==============================================================================
/*  Gated: a dense, bright burst that holds its level (it would decay over seconds) and is cut by a gate
    after gateSeconds, with a short cosine release so the cut does not click. Silence follows.
*/
void renderGated (Stereo& out, int impulse, double gateSeconds, double releaseSeconds, const BandDecay& decay,
                  double lowCutHz)
{
    const auto gateStart = framesFor (gateSeconds);
    const auto releaseFrames = framesFor (releaseSeconds);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& dest = out.channel (ch);
        NoiseSource noise (seedFor (impulse, ch, 1));
        addNoiseTail (dest, framesFor (0.001), framesFor (0.010), 1.0, decay, noise);

        OnePole lowCut (lowCutHz);
        TwoPole air (10000.0);
        for (size_t i = 0; i < dest.size(); ++i)
        {
            const auto n = (int) i - gateStart;
            const auto gate = n < 0 ? 1.0 : (n < releaseFrames ? 0.5 + 0.5 * std::cos (pi * n / releaseFrames) : 0.0);
            dest[i] = gate * air.lowpass (lowCut.highpass (dest[i]));
        }
    }
}

//==============================================================================
/*  Flutter: a click bouncing between two parallel walls about 30 ms apart. Each round trip loses a
    little level and top end and is smeared a little more, which gives the familiar zippy, pitched
    repeat; a faint diffuse tail of the rest of the room sits underneath.
*/
void renderFlutter (Stereo& out, int impulse)
{
    const int periods[2] { 1323, 1389 }; // 30.0 ms and 31.5 ms
    const int firstArrival[2] { framesFor (0.003), framesFor (0.0045) };
    constexpr double loopGain = 0.88;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& dest = out.channel (ch);
        const auto numFrames = (int) dest.size();

        // The excitation: a click already softened by the first reflection.
        std::vector<double> excitation ((size_t) numFrames, 0.0);
        NoiseSource noise (seedFor (impulse, ch, 1));
        // The first arrival has met a wall too, so it gets the same smearing and damping as the loop.
        DiffusionAllpass firstBounce (7, 0.35);
        TwoPole firstDamping (9000.0);
        for (int i = 0; i < 64; ++i)
        {
            const auto click = i < 24 ? (i == 0 ? 1.0 : 0.35 * noise.gaussian()) * std::exp (-i / 6.0) : 0.0;
            excitation[(size_t) (firstArrival[ch] + i)] = firstDamping.lowpass (firstBounce.process (click));
        }

        std::vector<double> line ((size_t) periods[ch], 0.0);
        size_t pos = 0;
        DiffusionAllpass diffusion (7, 0.35);
        OnePole wallDamping (11000.0);
        for (int i = 0; i < numFrames; ++i)
        {
            const auto returned = loopGain * wallDamping.lowpass (diffusion.process (line[pos]));
            const auto y = excitation[(size_t) i] + returned;
            line[pos] = y;
            if (++pos == line.size())
                pos = 0;
            dest[(size_t) i] = y;
        }

        std::vector<double> tail ((size_t) numFrames, 0.0);
        NoiseSource tailNoise (seedFor (impulse, ch, 2));
        addNoiseTail (tail, framesFor (0.005), framesFor (0.040), 1.0, { 0.9, 0.8, 0.45, 300.0, 3000.0 }, tailNoise);
        matchEnergy (tail, 0, numFrames, energy (dest, 0, numFrames), 0.02);
        addInto (dest, tail);

        OnePole lowCut (90.0);
        for (auto& s : dest)
            s = lowCut.highpass (s);
    }
}

//==============================================================================
/*  Slap: one strong, slightly dull echo and a weaker second bounce, as off a hard wall or a tape
    machine, with a short quiet diffuse tail. The two sides use different delays for width. Heard through
    the reverb, the engine's 46 ms latency adds to these times, so the slap lands at about 125-140 ms.
*/
void renderSlap (Stereo& out, int impulse)
{
    struct Echo
    {
        double seconds, gain;
    };
    const Echo echoes[2][2] { { { 0.080, 1.0 }, { 0.160, 0.32 } }, { { 0.091, 0.92 }, { 0.182, 0.28 } } };

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& dest = out.channel (ch);
        const auto numFrames = (int) dest.size();
        for (const auto& echo : echoes[ch])
            addImpulse (dest, echo.seconds * sampleRate, echo.gain);

        TwoPole dull (7000.0);
        OnePole lowCut (90.0);
        for (auto& s : dest)
            s = dull.lowpass (lowCut.highpass (s));

        std::vector<double> tail ((size_t) numFrames, 0.0);
        NoiseSource noise (seedFor (impulse, ch, 1));
        addNoiseTail (tail, framesFor (echoes[ch][0].seconds - 0.002), framesFor (0.015), 1.0,
                      { 0.7, 0.6, 0.3, 300.0, 3000.0 }, noise);
        matchEnergy (tail, 0, numFrames, energy (dest, 0, numFrames), 0.12);
        addInto (dest, tail);
    }
}

//==============================================================================
/*  Springs. A click enters a spring, travels to the far end and back, and every arrival is dispersed by
    a chain of allpasses that delays low frequencies more than high ones: each echo is a falling chirp,
    and each round trip spreads it further, which is the spring's "boing". Damping and a band limit sit
    in the loop. A tank of several springs sums them.
*/
struct SpringSpec
{
    double roundTripSeconds; // period of the echoes, measured at 1 kHz
    int stages;              // allpass stages per transit: more stages, more spread
    double coefficient;      // allpass coefficient (negative: low frequencies arrive last)
    int stretch;             // allpass stretch: larger values squeeze the chirp into a narrower band
    double t60;
    double loopLowpassHz;
    double gain;
};

struct SpringTone
{
    double lowpassHz, highpassHz;
};

void addSpring (std::vector<double>& dest, const SpringSpec& spec)
{
    std::vector<StretchedAllpass> chain;
    chain.reserve ((size_t) spec.stages);
    for (int i = 0; i < spec.stages; ++i)
        chain.emplace_back (spec.coefficient, spec.stretch);

    const auto chainDelay = spec.stages * StretchedAllpass::groupDelay (spec.coefficient, spec.stretch, 1000.0);
    const auto period = spec.roundTripSeconds * sampleRate;
    const auto lineFrames = std::max (1, (int) std::lround (period - chainDelay));
    const auto loopGain = std::pow (10.0, -3.0 * period / (spec.t60 * sampleRate));

    std::vector<double> line ((size_t) lineFrames, 0.0);
    size_t pos = 0;
    OnePole damping (spec.loopLowpassHz);
    OnePole rumbleCut (50.0);

    for (size_t i = 0; i < dest.size(); ++i)
    {
        auto v = (i == 0 ? 1.0 : 0.0) + loopGain * line[pos];
        for (auto& stage : chain)
            v = stage.process (v);
        const auto w = rumbleCut.highpass (damping.lowpass (v));
        line[pos] = w;
        if (++pos == line.size())
            pos = 0;
        dest[i] += spec.gain * w;
    }
}

void renderSprings (Stereo& out, const std::vector<SpringSpec> (&springs)[2], SpringTone tone)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& dest = out.channel (ch);
        for (const auto& spring : springs[ch])
            addSpring (dest, spring);

        TwoPole band (tone.lowpassHz);
        OnePole lowCut (tone.highpassHz);
        for (auto& s : dest)
            s = band.lowpass (lowCut.highpass (s));
    }
}

void renderSpringCoil (Stereo& out)
{
    // One short, bright spring per side: quick, tight repeats with a short chirp.
    const std::vector<SpringSpec> springs[2] { { { 0.029, 70, -0.70, 1, 1.1, 7000.0, 1.0 } },
                                               { { 0.0335, 76, -0.68, 1, 1.1, 7000.0, 1.0 } } };
    renderSprings (out, springs, { 6000.0, 120.0 });
}

void renderSpringTank (Stereo& out)
{
    // Two longer springs per side, summed: denser, longer and darker, the chirps squeezed lower.
    const std::vector<SpringSpec> springs[2] { { { 0.038, 110, -0.75, 2, 1.7, 5000.0, 1.0 },
                                                 { 0.045, 120, -0.72, 2, 1.7, 5000.0, -0.8 } },
                                               { { 0.041, 115, -0.74, 2, 1.7, 5000.0, 1.0 },
                                                 { 0.049, 125, -0.73, 2, 1.7, 5000.0, -0.8 } } };
    renderSprings (out, springs, { 4500.0, 90.0 });
}

void renderSpringVintage (Stereo& out)
{
    // An old single spring: slow round trip, strong dispersion, narrow and thin band.
    const std::vector<SpringSpec> springs[2] { { { 0.055, 170, -0.80, 1, 1.2, 3500.0, 1.0 } },
                                               { { 0.061, 175, -0.80, 1, 1.2, 3500.0, 1.0 } } };
    renderSprings (out, springs, { 3200.0, 250.0 });
}

//==============================================================================
/** The common finish: a cosine fade over the end of the file (a guard; the designs have decayed far
    below it by then), then each channel scaled to the target energy, so the return is balanced, and
    both lowered together when the peak would pass the ceiling. */
void finish (Stereo& out)
{
    const auto numFrames = (int) out.left.size();
    const auto fadeStart = (int) (numFrames * 0.86);
    const auto fadeEnd = (int) (numFrames * 0.98);
    double peak = 0.0;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& dest = out.channel (ch);
        for (int i = fadeStart; i < numFrames; ++i)
            dest[(size_t) i] *= i < fadeEnd ? 0.5 + 0.5 * std::cos (pi * (i - fadeStart) / (fadeEnd - fadeStart)) : 0.0;

        const auto channelEnergy = energy (dest, 0, numFrames);
        if (channelEnergy <= 0.0)
            continue;
        const auto gain = TARGET_ENERGY_NORM / std::sqrt (channelEnergy);
        for (auto& s : dest)
        {
            s *= gain;
            peak = std::max (peak, std::abs (s));
        }
    }

    if (peak > PEAK_CEILING)
        for (int ch = 0; ch < 2; ++ch)
            for (auto& s : out.channel (ch))
                s *= PEAK_CEILING / peak;
}
} // namespace

juce::AudioBuffer<float> renderImpulse (int index)
{
    jassert (index >= 0 && index < 9);
    const auto numFrames = IMPULSES[index].numFrames;
    Stereo out (numFrames);

    switch (index)
    {
        case 0:
            renderFlutter (out, index);
            break;
        case 1:
            renderGated (out, index, 0.420, 0.008, { 5.5, 6.5, 4.0, 250.0, 3000.0 }, 120.0);
            break;
        case 2:
            renderGated (out, index, 0.275, 0.006, { 5.0, 6.0, 2.5, 250.0, 3500.0 }, 160.0);
            break;
        case 3:
            renderPlate (out, index);
            break;
        case 4:
            renderRoom (out, index);
            break;
        case 5:
            renderSlap (out, index);
            break;
        case 6:
            renderSpringCoil (out);
            break;
        case 7:
            renderSpringTank (out);
            break;
        case 8:
            renderSpringVintage (out);
            break;
        default:
            break;
    }

    finish (out);

    juce::AudioBuffer<float> buffer (2, numFrames);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        const auto& src = out.channel (ch);
        for (int i = 0; i < numFrames; ++i)
            data[i] = (float) src[(size_t) i];
    }
    return buffer;
}

namespace
{
/** Checks the rules every file must meet; a design change that breaks them fails the build here rather
    than shipping a clipped file or one whose tail is cut off. */
bool checkImpulse (const juce::AudioBuffer<float>& buffer, const char* name, juce::String& error)
{
    const auto numFrames = buffer.getNumSamples();
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto range = buffer.findMinMax (ch, 0, numFrames);
        if (juce::jmax (-range.getStart(), range.getEnd()) > (float) PEAK_CEILING + 1.0e-6f)
        {
            error = juce::String (name) + ": peak above the ceiling";
            return false;
        }
        const auto tail = buffer.findMinMax (ch, numFrames - TAIL_FRAMES, TAIL_FRAMES);
        if (juce::jmax (-tail.getStart(), tail.getEnd()) >= (float) TAIL_CEILING)
        {
            error = juce::String (name) + ": tail does not decay below -96 dBFS";
            return false;
        }
    }
    return true;
}
} // namespace

bool writeAllImpulses (const juce::File& folder, juce::String& error)
{
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    for (int i = 0; i < 9; ++i)
    {
        const auto buffer = renderImpulse (i);
        if (! checkImpulse (buffer, IMPULSES[i].fileName, error))
            return false;

        const auto file = folder.getChildFile (IMPULSES[i].fileName);
        juce::TemporaryFile temp (file);
        {
            std::unique_ptr<juce::OutputStream> stream (temp.getFile().createOutputStream().release());
            if (stream == nullptr)
            {
                error = "cannot write " + temp.getFile().getFullPathName();
                return false;
            }
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), IMPULSE_SAMPLE_RATE, 2, 24, {}, 0));
            if (writer == nullptr)
            {
                error = "no WAV writer";
                return false;
            }
            stream.release(); // the writer owns the stream now
            if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            {
                error = "write failed for " + file.getFullPathName();
                return false;
            }
        }
        if (! temp.overwriteTargetFileWithTemporary())
        {
            error = "cannot replace " + file.getFullPathName();
            return false;
        }
    }
    return true;
}
} // namespace zorv::irgen
