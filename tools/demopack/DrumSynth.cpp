#include "DrumSynth.h"
#include "DemoDsp.h"

namespace zorv::demopack
{
namespace
{
using namespace dsp;

/*  How long each sample may ring and how loud its loudest layer peaks.

    The pack has to stay under 200 MB (it is about 191 MB for 645 six-channel samples, of which 34 MB
    are the silent lead-in the engine skips), so lengths are budgeted: the drums are trimmed a little
    after their ring has died away, and softer layers are shorter, as a softer stroke has less energy
    to spend. The open hat and the ride and crash strokes keep their
    loudest layer for about three seconds, long enough to stream across several disk chunks; their
    softer layers fall away much faster, like a lightly struck cymbal does. The ride's bell keeps the
    gentle drum spread: a bell rings on even when played softly.
*/
struct Design
{
    double seconds;    // loudest layer, from the attack to the end of the fade
    bool cymbalLayers; // layer lengths fall steeply (cymbals) or gently (drums)
    double levelDb;    // the loudest layer's peak relative to PEAK_CEILING_DB
};

constexpr double DRUM_LAYER_LENGTHS[NUM_LAYERS] { 0.55, 0.65, 0.75, 0.88, 1.0 };
constexpr double CYMBAL_LAYER_LENGTHS[NUM_LAYERS] { 0.13, 0.19, 0.29, 0.46, 1.0 };

/** Peak level of each layer relative to the loudest, in dB. */
constexpr double LAYER_LEVELS_DB[NUM_LAYERS] { -20.0, -14.5, -9.5, -4.8, 0.0 };

/** Stroke strength of each layer, 0..1: what drives timbre (brightness, noise, pitch glide). */
constexpr double LAYER_STRENGTH[NUM_LAYERS] { 0.2, 0.38, 0.57, 0.78, 1.0 };

Design getDesign (Instrument instrument, const juce::String& articulation)
{
    switch (instrument)
    {
        case Instrument::kick:
            return { 0.55, false, 0.0 };
        case Instrument::snare:
            if (articulation == "Sidestick")
                return { 0.18, false, -6.0 };
            if (articulation == "Drag")
                return { 0.48, false, -0.5 };
            return { 0.42, false, 0.0 };
        case Instrument::hat:
            if (articulation == "Open")
                return { 3.12, true, -1.0 };
            if (articulation == "Side")
                return { 0.26, false, -1.5 };
            if (articulation == "Stomp")
                return { 0.12, false, -6.0 };
            return { 0.14, false, -3.0 };
        case Instrument::tom:
            if (articulation == "Drag")
                return { 0.68, false, -0.5 };
            return { 0.62, false, 0.0 };
        case Instrument::ride:
            if (articulation == "Bell")
                return { 0.85, false, -1.0 };
            if (articulation == "Choke")
                return { 0.22, false, -2.0 };
            return { 3.05, true, -2.0 };
        case Instrument::crash:
            if (articulation == "Choke")
                return { 0.24, false, 0.0 };
            return { 3.05, true, 0.0 };
        case Instrument::clap:
            return { 0.28, false, -1.0 };
        case Instrument::cowbell:
            return { 0.35, false, -3.0 };
        case Instrument::tambourine:
            return { 0.40, false, -2.0 };
    }

    return { 0.3, false, 0.0 };
}

bool isCymbal (Instrument instrument)
{
    return instrument == Instrument::hat || instrument == Instrument::ride || instrument == Instrument::crash
           || instrument == Instrument::tambourine;
}

//==============================================================================
/** What changes from stroke to stroke: the layer's strength and a round robin's small deviations. */
struct Stroke
{
    double strength = 1.0; // 0..1
    double pitch = 1.0;    // frequency factor
    double decay = 1.0;    // ring-time factor
    double noise = 1.0;    // noise-level factor
    double position = 0.0; // -1..1: nearer the edge is brighter
};

/** Partial weight for a struck metal or skin: soft strokes and dark drums lose their highs. */
double tilt (double hz, const Stroke& s, double brightness)
{
    const auto exponent = -1.0 + 0.55 * s.strength + 0.4 * brightness + 0.08 * s.position;
    return std::pow (std::max (hz, 50.0) / 1000.0, exponent);
}

/** A stick (or beater) meeting the head: a short burst whose top end grows with the strength. */
void addStickClick (Signal& out, int start, const Stroke& s, double centreHz, double amplitude, NoiseSource& noise)
{
    NoiseBurst click;
    click.amplitude = amplitude * (0.15 + 0.85 * std::pow (s.strength, 1.5));
    click.attackSeconds = 0.0002;
    click.t60 = 0.004 + 0.006 * (1.0 - s.strength);
    click.bandpassHz = centreHz * (0.6 + 0.6 * s.strength);
    click.bandpassQ = 0.7;
    addNoise (out, start, click, noise);
}

//==============================================================================
// Drums with heads

/** Ratios of a struck circular membrane's first modes, and how strongly a centre stroke excites them. */
constexpr double MEMBRANE_RATIOS[] { 1.0, 1.594, 2.136, 2.296, 2.653, 2.918, 3.156, 3.501 };
constexpr double MEMBRANE_WEIGHTS[] { 1.0, 0.62, 0.42, 0.30, 0.24, 0.16, 0.12, 0.08 };

void addMembrane (Signal& out, int start, double f0, double ringT60, double glide, double brightness,
                  const Stroke& s, double gain, NoiseSource& drum)
{
    for (size_t k = 0; k < std::size (MEMBRANE_RATIOS); ++k)
    {
        Mode m;
        m.hz = f0 * MEMBRANE_RATIOS[k] * s.pitch * (1.0 + 0.008 * drum.bipolar());
        m.amplitude = gain * MEMBRANE_WEIGHTS[k] * std::pow (0.3 + 0.7 * s.strength, 0.5 * (double) k)
                      * std::pow (0.6 + 0.6 * brightness, (double) k * 0.5);
        m.t60 = ringT60 * s.decay / (1.0 + 0.5 * (double) k);
        m.glide = glide * (1.0 + 0.15 * (double) k);
        m.glideSeconds = 0.05;
        addMode (out, start, m);
    }
}

void renderKick (Signal& out, const Variation& drum, const Stroke& s, NoiseSource& noise, NoiseSource& drumRng)
{
    const auto f0 = drum.pitchHz * s.pitch;

    Mode body;
    body.hz = f0;
    body.t60 = 0.42 * drum.decayScale * s.decay;
    body.glide = 0.3 + 1.1 * s.strength; // a harder stroke starts higher and falls further
    body.glideSeconds = 0.02;
    addMode (out, 0, body);

    // The two heads and the shell: weaker, shorter modes above the fundamental.
    const double ratios[] { 1.52, 2.11, 3.7 };
    const double weights[] { 0.22, 0.10, 0.05 };
    for (int k = 0; k < 3; ++k)
    {
        Mode m;
        m.hz = f0 * ratios[k] * (1.0 + 0.01 * drumRng.bipolar());
        m.amplitude = weights[k] * (0.4 + 0.6 * s.strength) * (0.7 + 0.6 * drum.brightness);
        m.t60 = 0.16 * drum.decayScale * s.decay;
        m.glide = 0.2 * s.strength;
        m.glideSeconds = 0.015;
        addMode (out, 0, m);
    }

    // Beater: felt on the head, a dull thump when soft and a click when hard.
    NoiseBurst thump;
    thump.amplitude = 0.35 * (0.4 + 0.6 * s.strength) * s.noise;
    thump.attackSeconds = 0.0003;
    thump.t60 = 0.012;
    thump.lowpassHz = 700.0 + 900.0 * s.strength;
    addNoise (out, 0, thump, noise);

    addStickClick (out, 0, s, 2800.0 + 2400.0 * drum.brightness, 0.5 * s.noise, noise);
}

void renderSnareStroke (Signal& out, int start, const Variation& drum, const Stroke& s, NoiseSource& noise,
                        NoiseSource drumRng)
{
    const auto f0 = drum.pitchHz;
    addMembrane (out, start, f0, 0.24 * drum.decayScale, 0.02 + 0.06 * s.strength, drum.brightness, s, 1.0, drumRng);

    // Metal shells ring a little above the head.
    for (int k = 0; k < 3; ++k)
    {
        Mode m;
        m.hz = f0 * (4.3 + 2.2 * k) * (1.0 + 0.01 * drumRng.bipolar()) * s.pitch;
        m.amplitude = 0.05 * drum.brightness * s.strength;
        m.t60 = 0.3 * drum.decayScale;
        addMode (out, start, m);
    }

    // Snare wires: bright rattle that lasts longer and reaches higher on a hard stroke.
    NoiseBurst wires;
    wires.amplitude = (0.35 + 0.55 * s.strength) * s.noise;
    wires.attackSeconds = 0.0015;
    wires.t60 = (0.16 + 0.12 * s.strength) * drum.decayScale * s.decay;
    wires.highpassHz = 1600.0;
    wires.lowpassHz = 3500.0 + 9000.0 * s.strength * (0.5 + 0.5 * drum.brightness);
    addNoise (out, start, wires, noise);

    NoiseBurst buzz;
    buzz.amplitude = 0.22 * s.noise;
    buzz.attackSeconds = 0.002;
    buzz.t60 = 0.1 * drum.decayScale;
    buzz.bandpassHz = 2600.0;
    buzz.bandpassQ = 0.8;
    addNoise (out, start, buzz, noise);

    addStickClick (out, start, s, 4200.0, 0.6 * s.noise, noise);
}

void renderSidestick (Signal& out, const Variation& drum, const Stroke& s, NoiseSource& noise, NoiseSource drumRng)
{
    // The stick lies across the rim: a hard woody click with the head and wires barely sounding.
    const double rim[] { 510.0, 1260.0, 1975.0, 2840.0, 3930.0 };
    const double weights[] { 1.0, 0.7, 0.5, 0.35, 0.22 };
    const double rings[] { 0.09, 0.06, 0.05, 0.04, 0.03 };
    const auto tune = drum.pitchHz / 200.0;

    for (int k = 0; k < 5; ++k)
    {
        Mode m;
        m.hz = rim[k] * tune * s.pitch * (1.0 + 0.01 * drumRng.bipolar());
        m.amplitude = weights[k] * tilt (m.hz, s, drum.brightness) * 1.5;
        m.t60 = rings[k] * s.decay;
        addMode (out, 0, m);
    }

    NoiseBurst click;
    click.amplitude = 0.8 * s.noise * (0.5 + 0.5 * s.strength);
    click.attackSeconds = 0.0002;
    click.t60 = 0.012;
    click.bandpassHz = 2400.0;
    click.bandpassQ = 1.4;
    addNoise (out, 0, click, noise);

    addMembrane (out, 0, drum.pitchHz, 0.12, 0.0, drum.brightness, s, 0.18, drumRng);

    NoiseBurst wires;
    wires.amplitude = 0.08 * s.noise;
    wires.attackSeconds = 0.002;
    wires.t60 = 0.08;
    wires.highpassHz = 2000.0;
    addNoise (out, 0, wires, noise);
}

/** A drag: two soft grace notes, then the full stroke. */
template <typename StrokeFn>
void renderDrag (const Stroke& s, NoiseSource& noise, StrokeFn&& strokeAt)
{
    Stroke grace = s;
    grace.strength = s.strength * 0.38;
    strokeAt (0, grace);

    grace.strength = s.strength * 0.5;
    strokeAt (framesFor (0.031 + 0.002 * noise.bipolar()), grace);

    strokeAt (framesFor (0.063 + 0.003 * noise.bipolar()), s);
}

void renderTomStroke (Signal& out, int start, const Variation& drum, const Stroke& s, NoiseSource& noise,
                      NoiseSource drumRng)
{
    addMembrane (out, start, drum.pitchHz, 0.5 * drum.decayScale, 0.05 + 0.14 * s.strength, drum.brightness, s,
                 1.0, drumRng);
    addStickClick (out, start, s, 3600.0, 0.45 * s.noise, noise);

    NoiseBurst skin;
    skin.amplitude = 0.15 * s.noise * s.strength;
    skin.attackSeconds = 0.001;
    skin.t60 = 0.05;
    skin.bandpassHz = drum.pitchHz * 4.0;
    skin.bandpassQ = 1.0;
    addNoise (out, start, skin, noise);
}

//==============================================================================
// Metal

/** The partials of one cymbal: fixed by the physical cymbal (its seed), shared by every stroke. */
struct Partial
{
    double hz, weight, phase;
};

std::vector<Partial> makePartials (NoiseSource& drumRng, int count, double lowHz, double highHz)
{
    std::vector<Partial> partials ((size_t) count);

    for (auto& p : partials)
    {
        p.hz = lowHz * std::pow (highHz / lowHz, drumRng.uniform());
        p.weight = 0.3 + 0.7 * drumRng.uniform();
        p.phase = 2.0 * pi * drumRng.uniform();
    }

    return partials;
}

void addPartials (Signal& out, int start, const std::vector<Partial>& partials, const Stroke& s, double brightness,
                  double gain, double t60AtKHz, double t60Slope, double maxT60)
{
    for (const auto& p : partials)
    {
        Mode m;
        m.hz = p.hz * s.pitch;
        m.amplitude = gain * p.weight * tilt (m.hz, s, brightness);
        m.t60 = std::min (maxT60, t60AtKHz * s.decay * std::pow (1000.0 / m.hz, t60Slope));
        m.phase = p.phase;
        addMode (out, start, m);
    }
}

/** A hand grabs the cymbal: from `atSeconds` everything dies within a tenth of a second. */
void applyGrab (Signal& out, double atSeconds, NoiseSource& noise)
{
    const auto at = framesFor (atSeconds);
    const auto fall = decayPerFrame (0.09);
    double gain = 1.0;

    for (size_t i = (size_t) std::max (0, at); i < out.size(); ++i)
    {
        gain *= fall;
        out[i] *= gain;
    }

    NoiseBurst hand;
    hand.amplitude = 0.05;
    hand.attackSeconds = 0.003;
    hand.t60 = 0.03;
    hand.lowpassHz = 400.0;
    addNoise (out, at, hand, noise);
}

void renderHat (Signal& out, const Variation& drum, const juce::String& articulation, const Stroke& s,
                NoiseSource& noise, NoiseSource drumRng)
{
    const auto plates = makePartials (drumRng, 22, drum.pitchHz, 15500.0);
    const auto shoulder = makePartials (drumRng, 8, 500.0, 2000.0);
    const auto b = drum.brightness;

    if (articulation == "Stomp")
    {
        // The pedal closes the plates: a short "chick" in the upper mids, two contacts close together.
        for (const auto [delaySeconds, level] : { std::pair { 0.0, 1.0 }, std::pair { 0.0035, 0.6 } })
        {
            NoiseBurst chick;
            chick.amplitude = level * s.noise * (0.5 + 0.5 * s.strength);
            chick.attackSeconds = 0.002;
            chick.t60 = 0.045 * s.decay;
            chick.bandpassHz = 1300.0 + 900.0 * s.strength + 600.0 * b; // a firmer close sounds brighter
            chick.bandpassQ = 0.9;
            addNoise (out, framesFor (delaySeconds), chick, noise);
        }

        NoiseBurst edge;
        edge.amplitude = 0.3 * s.strength * s.strength * s.noise;
        edge.attackSeconds = 0.001;
        edge.t60 = 0.04 * s.decay;
        edge.highpassHz = 6000.0;
        addNoise (out, 0, edge, noise);

        addPartials (out, 0, plates, s, b, 0.04, 0.05, 0.3, 0.08);
        return;
    }

    const bool open = articulation == "Open";
    const bool side = articulation == "Side";

    if (open)
    {
        // Loose plates shimmer; their wobble slowly modulates the wash.
        Signal ring (out.size(), 0.0);
        addPartials (ring, 0, plates, s, b, 0.11, (2.6 + 1.2 * s.strength) * drum.decayScale, 0.3, 4.5);
        addPartials (ring, 0, shoulder, s, b, 0.05, 1.1, 0.3, 2.0);

        NoiseBurst sizzle;
        sizzle.amplitude = (0.25 + 0.3 * s.strength) * s.noise;
        sizzle.attackSeconds = 0.004;
        sizzle.t60 = (2.2 + 0.8 * s.strength) * drum.decayScale * s.decay;
        sizzle.highpassHz = 4500.0;
        sizzle.lowpassHz = 9000.0 + 6000.0 * s.strength * (0.5 + 0.5 * b);
        addNoise (ring, 0, sizzle, noise);

        const auto wobbleHz = 5.0 + 1.5 * drumRng.uniform();
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += ring[i] * (1.0 + 0.12 * std::sin (2.0 * pi * wobbleHz * (double) i / sampleRate));
    }
    else
    {
        const auto ring = side ? 0.16 : 0.07 + 0.04 * s.strength;
        addPartials (out, 0, plates, s, b, 0.1, ring * drum.decayScale, 0.3, 0.3);

        if (side)
            addPartials (out, 0, shoulder, s, b, 0.08, 0.1, 0.2, 0.2);

        NoiseBurst closed;
        closed.amplitude = (0.3 + 0.4 * s.strength) * s.noise;
        closed.attackSeconds = 0.0005;
        closed.t60 = (side ? 0.12 : 0.05) * drum.decayScale * s.decay;
        closed.highpassHz = side ? 4000.0 : 6500.0;
        closed.lowpassHz = 9000.0 + 7000.0 * s.strength * (0.5 + 0.5 * b);
        addNoise (out, 0, closed, noise);
    }

    addStickClick (out, 0, s, side ? 4500.0 : 7000.0, 0.45 * s.noise, noise);
}

void renderRide (Signal& out, const Variation& drum, const juce::String& articulation, const Stroke& s,
                 NoiseSource& noise, NoiseSource drumRng)
{
    const auto body = makePartials (drumRng, 72, drum.pitchHz, 14500.0);
    const auto ping = makePartials (drumRng, 6, 2200.0, 4800.0);
    const auto b = drum.brightness;

    if (articulation == "Bell")
    {
        // The cup: a few strong, nearly harmonic partials that ring on.
        const double ratios[] { 1.0, 1.98, 2.63, 3.51, 4.47, 5.53, 6.62 };
        const double weights[] { 1.0, 0.55, 0.6, 0.35, 0.28, 0.18, 0.12 };
        const double rings[] { 3.2, 2.6, 2.2, 1.8, 1.5, 1.2, 1.0 };
        const auto cup = drum.pitchHz * 2.4;

        for (int k = 0; k < 7; ++k)
        {
            Mode m;
            m.hz = cup * ratios[k] * s.pitch * (1.0 + 0.004 * drumRng.bipolar());
            m.amplitude = 0.5 * weights[k] * tilt (m.hz, s, b);
            m.t60 = rings[k] * drum.decayScale * s.decay;
            m.phase = 2.0 * pi * drumRng.uniform();
            addMode (out, 0, m);
        }

        addPartials (out, 0, body, s, b, 0.03, 4.0 * drum.decayScale, 0.45, 6.0);
        addStickClick (out, 0, s, 3000.0, 0.5 * s.noise, noise);
        return;
    }

    // A stroke on the bow: the wash of the whole cymbal under a defined stick ping.
    addPartials (out, 0, body, s, b, 0.05, 5.5 * drum.decayScale, 0.45, 8.0);
    addPartials (out, 0, ping, s, b, 0.12 * (0.5 + 0.5 * s.strength), 0.45 * drum.decayScale, 0.0, 0.45);

    NoiseBurst wash;
    wash.amplitude = (0.08 + 0.1 * s.strength) * s.noise;
    wash.attackSeconds = 0.01;
    wash.t60 = 2.2 * drum.decayScale * s.decay;
    wash.highpassHz = 2500.0;
    wash.lowpassHz = 7000.0 + 5000.0 * s.strength * (0.5 + 0.5 * b);
    addNoise (out, 0, wash, noise);

    addStickClick (out, 0, s, 5000.0, 0.4 * s.noise, noise);

    if (articulation == "Choke")
        applyGrab (out, 0.085 + 0.02 * noise.uniform(), noise);
}

void renderCrash (Signal& out, const Variation& drum, const juce::String& articulation, const Stroke& s,
                  NoiseSource& noise, NoiseSource drumRng)
{
    const auto body = makePartials (drumRng, 120, drum.pitchHz, 15500.0);
    const auto b = drum.brightness;

    addPartials (out, 0, body, s, b, 0.045, 3.6 * drum.decayScale, 0.4, 6.0);

    // The crash blooms: its noisy wash swells for a moment after the stroke.
    NoiseBurst wash;
    wash.amplitude = (0.25 + 0.2 * s.strength) * s.noise;
    wash.attackSeconds = 0.02;
    wash.t60 = 2.0 * drum.decayScale * s.decay;
    wash.highpassHz = 1800.0;
    wash.lowpassHz = 6000.0 + 9000.0 * s.strength * (0.5 + 0.5 * b);
    addNoise (out, 0, wash, noise);

    addStickClick (out, 0, s, 4000.0, 0.4 * s.noise, noise);

    if (articulation == "Choke")
        applyGrab (out, 0.11 + 0.02 * noise.uniform(), noise);
}

//==============================================================================
// Percussion

void renderClap (Signal& out, const Variation& drum, const Stroke& s, NoiseSource& noise)
{
    // Several hands, a few milliseconds apart; the last one carries the tail.
    const double times[] { 0.0, 0.0085, 0.0175, 0.029 };
    const double levels[] { 0.7, 0.85, 0.75, 1.0 };

    for (int k = 0; k < 4; ++k)
    {
        NoiseBurst hand;
        hand.amplitude = levels[k] * s.noise;
        hand.attackSeconds = 0.0005;
        hand.t60 = k == 3 ? 0.2 * drum.decayScale * s.decay : 0.03;
        hand.bandpassHz = drum.pitchHz * (0.8 + 0.35 * s.strength) * s.pitch;
        hand.bandpassQ = 1.4;
        addNoise (out, framesFor (times[k] * (1.0 + 0.1 * noise.bipolar())), hand, noise);

        NoiseBurst slap;
        slap.amplitude = 0.25 * levels[k] * s.strength;
        slap.attackSeconds = 0.0003;
        slap.t60 = 0.02;
        slap.highpassHz = 3000.0;
        addNoise (out, framesFor (times[k]), slap, noise);
    }
}

void renderCowbell (Signal& out, const Variation& drum, const Stroke& s, NoiseSource& noise)
{
    // Two square-ish tones in a fifth-and-a-bit, through the bell's own band.
    Signal tone (out.size(), 0.0);
    const double tones[] { drum.pitchHz, drum.pitchHz * 1.504 };

    for (const auto f : tones)
    {
        for (int h = 1; h <= 7; h += 2)
        {
            for (const auto [level, ring] : { std::pair { 0.6, 0.07 }, std::pair { 0.4, 0.55 } })
            {
                Mode m;
                m.hz = f * h * s.pitch;
                m.amplitude = level / h * tilt (m.hz, s, drum.brightness);
                m.t60 = ring * drum.decayScale * s.decay / (1.0 + 0.2 * h);
                addMode (tone, 0, m);
            }
        }
    }

    Biquad band (Biquad::Type::bandpass, 900.0, 1.0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] += 0.4 * tone[i] + band.process (tone[i]);

    addStickClick (out, 0, s, 3000.0, 0.5 * s.noise, noise);
}

void renderTambourine (Signal& out, const Variation& drum, const Stroke& s, NoiseSource& noise, NoiseSource drumRng)
{
    // The jingles hit each other a few times within the first milliseconds.
    const auto jingles = makePartials (drumRng, 26, drum.pitchHz * 0.8, 14000.0);
    const int impacts = 3 + (int) (noise.uniform() * 2.0);

    for (int k = 0; k < impacts; ++k)
    {
        const auto at = k == 0 ? 0 : framesFor (0.022 * noise.uniform());
        addPartials (out, at, jingles, s, drum.brightness, 0.08 * (0.4 + 0.6 * noise.uniform()),
                     0.22 * drum.decayScale, 0.2, 0.3);
    }

    NoiseBurst shimmer;
    shimmer.amplitude = (0.2 + 0.4 * s.strength) * s.noise;
    shimmer.attackSeconds = 0.001;
    shimmer.t60 = 0.15 * drum.decayScale * s.decay;
    shimmer.highpassHz = 6000.0;
    shimmer.lowpassHz = 8000.0 + 9000.0 * s.strength;
    addNoise (out, 0, shimmer, noise);

    // The hand on the head: a dull thump that matters most when the jingles are quiet.
    Mode head;
    head.hz = 210.0 * s.pitch;
    head.amplitude = 0.12 + 0.06 * s.strength;
    head.t60 = 0.06;
    addMode (out, 0, head);
}

//==============================================================================
/** The grit pair: the close signal brightened, squeezed by a fast compressor and driven into soft
    clipping. Louder strokes hit the compressor and the drive harder, so the grit of a loud layer is
    denser and brighter, not just louder. */
Signal makeGrit (const Signal& close)
{
    Signal out (close.size(), 0.0);
    OnePole presence (2200.0);
    const auto attack = std::exp (-1.0 / (0.0005 * sampleRate));
    const auto release = std::exp (-1.0 / (0.07 * sampleRate));
    constexpr double threshold = 0.12, ratio = 4.0, drive = 2.5, makeup = 2.0;
    double envelope = 0.0;

    for (size_t i = 0; i < close.size(); ++i)
    {
        const auto x = close[i] + 1.2 * presence.highpass (close[i]);
        const auto level = std::abs (x);
        envelope = level > envelope ? level + attack * (envelope - level) : level + release * (envelope - level);
        const auto gain = envelope > threshold ? std::pow (threshold / envelope, 1.0 - 1.0 / ratio) : 1.0;
        out[i] = std::tanh (drive * makeup * x * gain) / drive;
    }

    return out;
}

void scaleTo (Signal& s, double peak, double targetPeak)
{
    if (peak <= 0.0)
        return;

    const auto g = targetPeak / peak;
    for (auto& x : s)
        x *= g;
}

Signal delayed (const Signal& s, int frames)
{
    Signal out (s.size(), 0.0);
    for (size_t i = (size_t) frames; i < s.size(); ++i)
        out[i] = s[i - (size_t) frames];
    return out;
}
} // namespace

//==============================================================================
Room makeRoom (const LaneFolder& folder)
{
    // A small, lively drum room heard by a spaced pair: a damped direct arrival, a handful of early
    // reflections, then a diffuse tail that darkens as it dies. Each lane folder's drum stands at
    // its own place, so the reflections differ between folders and between the two microphones.
    constexpr int length = 22050;
    Room room;

    for (int side = 0; side < 2; ++side)
    {
        NoiseSource rng (hashSeed (folder.folder, (std::uint64_t) side + 1));
        Signal ir ((size_t) length, 0.0);

        const auto direct = 0.0055 + 0.002 * rng.uniform();
        irgen::dsp::addImpulse (ir, direct * sampleRate, 0.6);

        for (int k = 0; k < 10; ++k)
        {
            const auto at = direct + 0.003 + 0.025 * rng.uniform();
            irgen::dsp::addImpulse (ir, at * sampleRate, (rng.uniform() < 0.5 ? -1.0 : 1.0) * (0.2 + 0.3 * rng.uniform()));
        }

        // Walls take the top off every arrival.
        TwoPole air (6500.0);
        for (auto& x : ir)
            x = air.lowpass (x);

        irgen::dsp::addNoiseTail (ir, dsp::framesFor (direct + 0.008), dsp::framesFor (0.012), 0.05,
                                  { 0.5, 0.42, 0.22 }, rng);

        // A short fade keeps the end of the response from clicking.
        for (int i = 0; i < 2000; ++i)
            ir[(size_t) (length - 1 - i)] *= (double) i / 2000.0;

        (side == 0 ? room.left : room.right) = std::move (ir);
    }

    return room;
}

int getDesignedFrames (const EntryJob& job)
{
    const auto design = getDesign (job.variation->instrument, job.articulation);
    const auto* lengths = design.cymbalLayers ? CYMBAL_LAYER_LENGTHS : DRUM_LAYER_LENGTHS;
    return ATTACK_FRAME + framesFor (design.seconds * lengths[job.layer]);
}

RenderedEntry renderEntry (const EntryJob& job, const Room& room)
{
    const auto& drum = *job.variation;
    const auto design = getDesign (drum.instrument, job.articulation);
    const auto numFrames = getDesignedFrames (job) - ATTACK_FRAME;

    NoiseSource strokeRng (hashSeed (job.name.toRawUTF8(), 0x5eed));
    NoiseSource drumRng (drum.seed);

    // A round robin is the same stroke played again: slightly different pitch, ring, noise and spot.
    Stroke s;
    s.strength = std::clamp (LAYER_STRENGTH[job.layer] + 0.025 * strokeRng.bipolar(), 0.05, 1.0);
    s.pitch = 1.0 + 0.006 * strokeRng.bipolar();
    s.decay = 1.0 + 0.05 * strokeRng.bipolar();
    s.noise = 1.0 + 0.12 * strokeRng.bipolar();
    s.position = strokeRng.bipolar();
    const auto levelJitterDb = -0.4 * strokeRng.uniform(); // never above the layer's ceiling

    Signal dry ((size_t) numFrames, 0.0);

    switch (drum.instrument)
    {
        case Instrument::kick:
            renderKick (dry, drum, s, strokeRng, drumRng);
            break;
        case Instrument::snare:
            if (job.articulation == "Sidestick")
                renderSidestick (dry, drum, s, strokeRng, drumRng);
            else if (job.articulation == "Drag")
                renderDrag (s, strokeRng, [&] (int at, const Stroke& st) { renderSnareStroke (dry, at, drum, st, strokeRng, drumRng); });
            else
                renderSnareStroke (dry, 0, drum, s, strokeRng, drumRng);
            break;
        case Instrument::tom:
            if (job.articulation == "Drag")
                renderDrag (s, strokeRng, [&] (int at, const Stroke& st) { renderTomStroke (dry, at, drum, st, strokeRng, drumRng); });
            else
                renderTomStroke (dry, 0, drum, s, strokeRng, drumRng);
            break;
        case Instrument::hat:
            renderHat (dry, drum, job.articulation, s, strokeRng, drumRng);
            break;
        case Instrument::ride:
            renderRide (dry, drum, job.articulation, s, strokeRng, drumRng);
            break;
        case Instrument::crash:
            renderCrash (dry, drum, job.articulation, s, strokeRng, drumRng);
            break;
        case Instrument::clap:
            renderClap (dry, drum, s, strokeRng);
            break;
        case Instrument::cowbell:
            renderCowbell (dry, drum, s, strokeRng);
            break;
        case Instrument::tambourine:
            renderTambourine (dry, drum, s, strokeRng, drumRng);
            break;
    }

    // The close signal at its physical level, so the grit's compressor and drive see a soft stroke as
    // soft and a hard one as hard.
    const auto layerGain = dbToGain (LAYER_LEVELS_DB[job.layer] + design.levelDb);
    scaleTo (dry, peakOf (dry), layerGain);

    // Cymbal close pairs are a little wider than the single close microphone of a drum.
    const auto width = isCymbal (drum.instrument) ? 3 + (int) (drumRng.uniform() * 3.0) : 0;
    std::array<Signal, NUM_CHANNELS> channels;
    channels[0] = dry;
    channels[1] = width > 0 ? delayed (dry, width) : dry;
    channels[2] = makeGrit (channels[0]);
    channels[3] = makeGrit (channels[1]);
    convolveStereo (dry, room.left, room.right, channels[4], channels[5]);

    const auto closePeak = std::max (peakOf (channels[0]), peakOf (channels[1]));
    const auto gritPeak = std::max (peakOf (channels[2]), peakOf (channels[3]));
    const auto bloomPeak = std::max (peakOf (channels[4]), peakOf (channels[5]));
    const auto bloomRatio = isCymbal (drum.instrument) ? 0.55 : 0.45;

    for (int c = 2; c < 4; ++c)
        scaleTo (channels[(size_t) c], gritPeak, 0.85 * closePeak);
    for (int c = 4; c < 6; ++c)
        scaleTo (channels[(size_t) c], bloomPeak, bloomRatio * closePeak);

    // The whole stroke to its layer's level (with a round robin's fraction of a dB).
    const auto target = dbToGain (PEAK_CEILING_DB + design.levelDb + LAYER_LEVELS_DB[job.layer] + levelJitterDb);
    double peak = 0.0;
    for (const auto& c : channels)
        peak = std::max (peak, peakOf (c));
    for (auto& c : channels)
        scaleTo (c, peak, target);

    // Fade the end, as an editor trims a recording: nothing stops with a step.
    const auto fadeFrames = std::max (framesFor (0.02), (int) (numFrames * (design.cymbalLayers ? 0.2 : 0.35)));
    for (auto& c : channels)
    {
        for (int i = 0; i < fadeFrames; ++i)
        {
            const auto x = (double) (i + 1) / (double) fadeFrames; // 1 at the last frame
            const auto g = std::cos (0.5 * pi * x);
            c[(size_t) (numFrames - fadeFrames + i)] *= g * g;
        }
    }

    // Quantise; the tail ends at the last frame where any channel still reaches -80 dBFS.
    std::vector<std::int16_t> body ((size_t) numFrames * NUM_CHANNELS);
    int lastAudible = 0;

    for (int i = 0; i < numFrames; ++i)
    {
        for (int c = 0; c < NUM_CHANNELS; ++c)
        {
            const auto q = (int) std::lround (std::clamp (channels[(size_t) c][(size_t) i], -1.0, 1.0) * 32767.0);
            body[(size_t) (i * NUM_CHANNELS + c)] = (std::int16_t) q;

            if (std::abs (q) >= TAIL_THRESHOLD)
                lastAudible = i;
        }
    }

    RenderedEntry result;
    result.numFrames = ATTACK_FRAME + lastAudible + 1;
    result.interleaved.assign ((size_t) result.numFrames * NUM_CHANNELS, 0);
    std::copy (body.begin(), body.begin() + (std::ptrdiff_t) (lastAudible + 1) * NUM_CHANNELS,
               result.interleaved.begin() + (std::ptrdiff_t) ATTACK_FRAME * NUM_CHANNELS);
    return result;
}
} // namespace zorv::demopack
