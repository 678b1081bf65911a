/*
 * Runs known signals through a tone strip and checks the samples it writes back in place, against
 * stored reference output, closed-form values or the output of a second strip. The helpers build
 * seeded noise, bring a strip to a settled state, cut a buffer into blocks, and parse the
 * reference cases from text. A strip carries filter, follower and glide state from one call to the
 * next, so tests comparing two runs use two strips given the same order of calls: initialize, set
 * parameters, snap, set the wet amount, then process. Kernel and block-length comparisons demand
 * equal bits, while comparisons with calculated values allow a small tolerance.
 */
#include "support/AllocationCounter.h"
#include "dsp/ToneArchitect.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace
{
using Params = ToneArchitect::Params;

// The same seed gives the same samples on each run, uniformly spread between -level and +level.
// Channels are filled one after the other from one generator, so left and right differ and a
// mix-up of channels would show.
juce::AudioBuffer<float> noiseBuffer (int channels, int samples, float level, int seed = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (seed);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

/** A strip prepared, at its targets and fully wet: the state the engine leaves it in when it
    prepares with the macro engaged. */
void prepare (ToneArchitect& strip, const Params& p, double rate = 48000.0, int maxBlock = 512,
              bool oversampling = false)
{
    // The order matters: snapping has to follow setParams, or the gains would be snapped to the
    // old targets and then glide during the test. The wet amount is not part of Params, so it is
    // set separately.
    strip.initialize (rate, maxBlock, oversampling);
    strip.setParams (p);
    strip.snapToTargets();
    strip.wetAmount.setBoth (1.0);
}

void processInBlocks (ToneArchitect& strip, juce::AudioBuffer<float>& buffer, int blockSize)
{
    // blockSize must be above 0 or the loop never advances. The last block is shortened to what is
    // left: 1000 samples in blocks of 300 give 300, 300, 300 and 100.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, buffer.getNumSamples() - start);
        // The piece refers to the caller's sample memory and owns none, so processing it changes
        // the caller's buffer directly.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        strip.process (piece);
    }
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
{
    // The length is taken from a, so b must have at least as many samples and both at least the
    // given number of channels.
    float worst = 0.0f;

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    // Compares raw bits rather than values, so 0.0 and -0.0 count as different. The length again
    // comes from a.
    return std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                        sizeof (float) * (size_t) a.getNumSamples())
           == 0;
}

/** The input through a strip on the pair kernels and one on the quad kernels, in blocks of odd
    lengths (short groups at block ends), `vary (params, block)` changing the settings before each
    block so that the gains keep gliding. Returns both outputs. */
template <typename Vary>
std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>
    throughBothKernels (const juce::AudioBuffer<float>& input, Params p, double rate, bool oversampling, Vary vary)
{
    using Kernel = ToneArchitect::Kernel;

    ToneArchitect pairs, quads;
    pairs.setKernel (Kernel::pairs);
    quads.setKernel (Kernel::quads);
    prepare (pairs, p, rate, 512, oversampling);
    prepare (quads, p, rate, 512, oversampling);

    // Both outputs start as separate copies, so neither kernel sees samples the other has already
    // changed and the input stays available for comparison.
    auto a = input, b = input;
    // One round adds up to 1049 samples, and no length exceeds the 512 prepared for. An input of
    // 6000 takes five rounds plus six more blocks, the last cut from 512 to 347.
    const int lengths[] = { 1, 7, 64, 3, 333, 512, 129 };

    for (int start = 0, block = 0; start < input.getNumSamples(); ++block)
    {
        const auto n = std::min (lengths[block % 7], input.getNumSamples() - start);
        // Called once per block and before either strip is updated, so both strips receive the
        // same settings. p lives across blocks, so a change stays until vary overwrites it.
        vary (p, block);

        for (auto* strip : { &pairs, &quads })
            strip->setParams (p);

        // These views have two channels, so the input needs at least two.
        juce::AudioBuffer<float> pieceA (a.getArrayOfWritePointers(), 2, start, n);
        juce::AudioBuffer<float> pieceB (b.getArrayOfWritePointers(), 2, start, n);
        pairs.process (pieceA);
        quads.process (pieceB);
        start += n;
    }

    return { a, b };
}

// No stage sits at a neutral setting here. The filter corners lie inside the limits of 20.01 Hz
// and 20000 Hz at which the user filters drop out, and a mix of 70 blends compressed with
// uncompressed signal. With gain match on, compress 60 at ratio 10 gives a makeup of 0.5 x 0.9 x
// 0.42 x 60 = 11.34 dB.
Params allStagesOn()
{
    Params p;
    p.enableSaturation = p.enableToneShaper = p.enableCompressor = true;
    p.saturationType = 1;
    p.saturation = 120.0f;
    p.inputGain = 2.0f;
    p.satInputGain = 6.0f;
    p.satOutputGain = -4.0f;
    p.outputGain = -3.0f;
    p.high = 30.0f;
    p.low = 20.0f;
    p.threshold = -10.0f;
    p.lowPassFilter = 15000.0f;
    p.highPassFilter = 30.0f;
    p.compress = 60.0f;
    p.compressorRatio = 10.0f;
    p.gainMatch = true;
    p.attack = 0.03f;
    p.release = 100.0f;
    p.mix = 70.0f;
    return p;
}

//==============================================================================
// Golden output of the Python reference model (tests/reference/make_tone_golden.py).

juce::File goldenFolder()
{
    return juce::File (ZORV_TEST_DATA_DIR).getChildFile ("tone_golden");
}

// Reads a headerless file of 32-bit little-endian floats. A file that cannot be read gives an
// empty vector and not an error here; the length checks in the golden test then fail. Bytes after
// the last whole group of four are ignored.
std::vector<float> readFloats (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    std::vector<float> values (data.getSize() / sizeof (float));

    for (size_t i = 0; i < values.size(); ++i)
    {
        // Assembling the integer from its bytes makes the result independent of the host's byte
        // order, and memcpy then reuses the bits as a float without breaking aliasing rules. Bytes
        // 00 00 80 3F become 0x3F800000, which is 1.0.
        const auto bits = juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + i * 4);
        std::memcpy (&values[i], &bits, sizeof (float));
    }

    return values;
}

// Despite the parameter's name the samples are not interleaved: the first half is channel 0 and
// the second half channel 1. With 4096 values, channel 1 starts at index 2048.
juce::AudioBuffer<float> toBuffer (const std::vector<float>& interleavedByChannel)
{
    const auto n = (int) interleavedByChannel.size() / 2;
    juce::AudioBuffer<float> buffer (2, n);

    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, interleavedByChannel.data() + ch * n, n);

    return buffer;
}

struct GoldenCase
{
    // Also the stem of the file holding the expected output, so it must match the name on disk.
    juce::String name;
    // Starts from the defaults of Params, so a case line lists only the settings that differ.
    Params params;
};

// Each case is one line: a name, then key=value pairs separated by single spaces. A doubled or
// trailing space produces an empty token, which is reported as an unknown setting.
std::vector<GoldenCase> readGoldenCases()
{
    std::vector<GoldenCase> cases;
    juce::StringArray lines;
    lines.addLines (goldenFolder().getChildFile ("cases.txt").loadFileAsString());

    for (auto& line : lines)
    {
        // The # has to be the first character; an indented one would be read as a case name.
        if (line.trim().isEmpty() || line.startsWith ("#"))
            continue;

        auto tokens = juce::StringArray::fromTokens (line, " ", "");
        GoldenCase c { tokens[0], {} };
        auto& p = c.params;

        // The maps hold pointers into this line's c, so they are rebuilt for each line and must be
        // written through before c is copied into the list.
        std::map<juce::String, float*> floats {
            { "inputGain", &p.inputGain },
            { "outputGain", &p.outputGain },
            { "satInputGain", &p.satInputGain },
            { "satOutputGain", &p.satOutputGain },
            { "saturation", &p.saturation },
            { "low", &p.low },
            { "mid", &p.mid },
            { "high", &p.high },
            { "lowCrossover", &p.lowCrossover },
            { "highCrossover", &p.highCrossover },
            { "lowPassFilter", &p.lowPassFilter },
            { "highPassFilter", &p.highPassFilter },
            { "threshold", &p.threshold },
            { "attack", &p.attack },
            { "release", &p.release },
            { "compress", &p.compress },
            { "compressorRatio", &p.compressorRatio },
            { "mix", &p.mix }
        };
        // Flags are parsed as integers, so they must be written as 0 or 1; the word true would
        // read as 0 and switch the flag off.
        std::map<juce::String, bool*> flags {
            { "gainMatch", &p.gainMatch },
            { "enableSaturation", &p.enableSaturation },
            { "enableToneShaper", &p.enableToneShaper },
            { "enableCompressor", &p.enableCompressor }
        };

        // Token 0 is the case name, so the settings start at 1.
        for (int i = 1; i < tokens.size(); ++i)
        {
            const auto key = tokens[i].upToFirstOccurrenceOf ("=", false, false);
            const auto value = tokens[i].fromFirstOccurrenceOf ("=", false, false);

            // saturationType is the one integer setting and has its own branch. An unknown key
            // fails the test but does not stop parsing, so one run reports each misspelt key.
            if (auto f = floats.find (key); f != floats.end())
                *f->second = value.getFloatValue();
            else if (auto b = flags.find (key); b != flags.end())
                *b->second = value.getIntValue() != 0;
            else if (key == "saturationType")
                p.saturationType = value.getIntValue();
            else
                ADD_FAILURE() << "unknown setting " << key << " in " << c.name;
        }

        cases.push_back (c);
    }

    return cases;
}
} // namespace

//==============================================================================
TEST (ToneArchitectGolden, MatchesReferenceModelForEveryStageAndAmount)
{
    const auto input = toBuffer (readFloats (goldenFolder().getChildFile ("input.f32")));
    const auto cases = readGoldenCases();
    // Without this check a missing or empty case list would leave the loop below with nothing to
    // do, and the test would pass.
    ASSERT_GE (cases.size(), 10u);
    ASSERT_EQ (input.getNumSamples(), 2048);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = toBuffer (readFloats (goldenFolder().getChildFile (c.name + ".f32")));
        ASSERT_EQ (expected.getNumSamples(), input.getNumSamples());

        // Once in host-sized blocks, once in one block four times the prepared size.
        for (auto blockSize : { 512, 2048 })
        {
            // A new strip for each block size, because filter and glide state left by the first
            // pass would change the second.
            ToneArchitect strip;
            prepare (strip, c.params);
            auto buffer = input;
            processInBlocks (strip, buffer, blockSize);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto want = expected.getSample (ch, i);
                    // The tolerance is absolute up to a magnitude of 1 and relative above it: a
                    // wanted sample of 3.0 may be off by 3e-6.
                    ASSERT_NEAR (buffer.getSample (ch, i), want, 1.0e-6f * std::max (1.0f, std::abs (want)))
                        << "channel " << ch << " sample " << i << " block " << blockSize;
                }
        }
    }
}

//==============================================================================
TEST (ToneArchitect, LeavesBuffersItDoesNotProcessUntouched)
{
    ToneArchitect strip;
    prepare (strip, allStagesOn());

    auto mono = noiseBuffer (1, 256, 0.5f);
    const auto monoCopy = mono;
    strip.process (mono);
    EXPECT_TRUE (identical (mono, monoCopy, 0));

    // There is nothing to compare for a block of no samples; the call only has to return normally.
    juce::AudioBuffer<float> empty (2, 0);
    strip.process (empty);

    // Channels beyond the second are never touched, whatever the stages do.
    auto quad = noiseBuffer (4, 700, 0.5f);
    const auto quadCopy = quad;
    strip.process (quad);
    EXPECT_TRUE (identical (quad, quadCopy, 2));
    EXPECT_TRUE (identical (quad, quadCopy, 3));
    // Shows that the strip did process this buffer, so the untouched outer channels are not just
    // the result of an early return.
    EXPECT_FALSE (identical (quad, quadCopy, 0));
}

TEST (ToneArchitect, IsTransparentWithStagesOffOrFullyDry)
{
    const auto input = noiseBuffer (2, 1500, 0.8f);

    {
        // Stages off, gains 0 dB, wet 1: only float rounding through double precision.
        ToneArchitect strip;
        prepare (strip, Params {}, 48000.0, 512, true);
        auto buffer = input;
        strip.process (buffer);
        EXPECT_LE (maxDifference (buffer, input, 2), 1.0e-7f);
    }

    {
        // Wet 0: the dry input comes back exactly, even through every stage and oversampling.
        ToneArchitect strip;
        prepare (strip, allStagesOn(), 48000.0, 512, true);
        // Sets current and target together. Moving only the target would let processed signal
        // through while the wet amount glides down.
        strip.wetAmount.setBoth (0.0);
        auto buffer = input;
        strip.process (buffer);
        EXPECT_TRUE (identical (buffer, input, 0));
        EXPECT_TRUE (identical (buffer, input, 1));
    }
}

// The input is a constant 1.0, so each output sample is the gain itself. The gain moves before it
// is applied: the first sample is already 0.1 + 0.9 x 0.99 = 0.991, not 1.0.
TEST (ToneArchitect, GainsGlideOneHundredthPerSample)
{
    ToneArchitect strip;
    prepare (strip, Params {});

    Params p;
    p.outputGain = -20.0f; // linear 0.1
    strip.setParams (p);

    juce::AudioBuffer<float> buffer (2, 300);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 300);

    strip.process (buffer);

    // After n samples the remaining distance is 0.99^n of the step: about half after 69.
    for (int n : { 1, 10, 69, 200, 300 })
    {
        const auto expected = 0.1 + 0.9 * std::pow (0.99, n);
        EXPECT_NEAR (buffer.getSample (0, n - 1), expected, 1.0e-6) << n;
        EXPECT_NEAR (buffer.getSample (1, n - 1), expected, 1.0e-6) << n;
    }

    // Index 68 holds the 69th sample; 0.99^69 is about 0.4998.
    const auto remainingAt69 = (buffer.getSample (0, 68) - 0.1) / 0.9;
    EXPECT_NEAR (remainingAt69, 0.5, 0.002);
}

TEST (ToneArchitect, MinusOneHundredDecibelsIsExactlySilent)
{
    // A plain conversion of -100 dB would give 0.00001, so exact zero shows that the bottom of the
    // range is treated as off. At -99.9 dB the gain is about 0.0000101 and must survive.
    EXPECT_EQ (ToneArchitect::decibelsToGain (-100.0), 0.0);
    EXPECT_EQ (ToneArchitect::decibelsToGain (-250.0), 0.0);
    EXPECT_GT (ToneArchitect::decibelsToGain (-99.9), 0.0);
    EXPECT_NEAR (ToneArchitect::decibelsToGain (-6.0), 0.501187, 1.0e-6);

    for (auto [dB, silent] : { std::pair { -100.0f, true }, { -99.9f, false } })
    {
        ToneArchitect strip;
        Params p;
        p.outputGain = dB;
        // Preparing snaps the gain, which the exact test for silence depends on: a gain gliding
        // down from 1 would still be audible in these 64 samples.
        prepare (strip, p);
        auto buffer = noiseBuffer (2, 64, 1.0f);
        strip.process (buffer);
        EXPECT_EQ (buffer.getMagnitude (0, 64) == 0.0f, silent) << dB;
    }
}

TEST (ToneArchitect, SnapToTargetsSkipsTheGlideButNotTheWetAmount)
{
    ToneArchitect strip;
    // The prepare helper is not used because it would set the wet amount to 1, and this test needs
    // it to start from 0.
    strip.initialize (48000.0, 512, false);
    Params p;
    p.inputGain = 6.0f;
    p.satInputGain = -12.0f;
    p.satOutputGain = 3.0f;
    p.outputGain = -1.0f;
    strip.setParams (p);
    strip.snapToTargets();

    juce::AudioBuffer<float> buffer (2, 4);
    buffer.clear();
    // With the stages off each sample is only scaled, so two single samples are enough: one sees
    // the wet amount after one step, the other after four.
    buffer.setSample (0, 0, 0.5f);
    buffer.setSample (1, 3, 0.5f);

    strip.wetAmount.current = 0.0;
    strip.wetAmount.target = 1.0;
    strip.process (buffer);

    // The gains sit at their targets from the first sample; the wet amount still glides (1/100).
    const auto gain = std::pow (10.0, (6.0 - 12.0 + 3.0 - 1.0) / 20.0);
    // The four gains add up to -4 dB, a factor of about 0.631. One glide step takes the output 1%
    // of the way from 0.5 to 0.3155, giving about 0.49815.
    EXPECT_NEAR (buffer.getSample (0, 0), 0.5 + (gain * 0.5 - 0.5) * 0.01, 1.0e-6);

    // After four steps the wet amount is about 0.0394, so the output is about 0.4927.
    const auto wet4 = 1.0 - std::pow (0.99, 4);
    EXPECT_NEAR (buffer.getSample (1, 3), 0.5 + (gain * 0.5 - 0.5) * wet4, 1.0e-6);
}

TEST (ToneArchitect, LongBlocksMatchShortBlocks)
{
    // Prepared for 64 samples with the oversampler on; a host block of 1000 must be split so the
    // oversampler and the dry copy are never overrun (AddressSanitizer watches this).
    const auto input = noiseBuffer (2, 1000, 0.7f, 7);

    ToneArchitect whole, pieces;
    prepare (whole, allStagesOn(), 44100.0, 64, true);
    prepare (pieces, allStagesOn(), 44100.0, 64, true);

    auto a = input;
    whole.process (a);

    auto b = input;
    // Blocks of 50 fall at other boundaries than any split of the 1000 samples at the prepared
    // size of 64, so equal bits also show that the result does not depend on where a block ends.
    processInBlocks (pieces, b, 50);

    EXPECT_TRUE (identical (a, b, 0));
    EXPECT_TRUE (identical (a, b, 1));
}

TEST (ToneArchitect, ProcessingAndNewSettingsDoNotAllocateAfterPreparation)
{
    ToneArchitect strip;
    prepare (strip, allStagesOn(), 48000.0, 256, true);
    auto buffer = noiseBuffer (2, 1024, 0.5f);

    auto p = allStagesOn();

    {
        AllocationCounter::Scope scope;

        // The saturation type cycles through 0, 1 and 2 while the amount climbs to 140. Block
        // lengths run from 100 to 800, passing the prepared 256 from the third block on, so the
        // splitting of long blocks is counted too.
        for (int block = 0; block < 8; ++block)
        {
            p.saturation = 20.0f * (float) block;
            p.saturationType = block % 3;
            strip.setParams (p);
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), 2, 0, 100 + 100 * block);
            strip.process (piece);
        }

        EXPECT_EQ (scope.count(), 0u);
    }

    // After a reset the dry copy is empty but keeps its memory.
    strip.reset();

    {
        AllocationCounter::Scope scope;
        strip.process (buffer);
        EXPECT_EQ (scope.count(), 0u);
    }
}

//==============================================================================
TEST (Saturation, TargetsAtAmountsZeroAndMaximum)
{
    ToneArchitect strip;
    strip.initialize (44100.0, 512, true);
    Params p;

    p.saturation = 0.0f;
    strip.setParams (p);
    // The targets are read straight after setParams, with no snapping or processing needed first.
    auto t = strip.getSaturationTargets();
    EXPECT_DOUBLE_EQ (t.amount, 0.0);
    // The expected values fit an inner amount of 10 + 0.9 x saturation: 10 here and 217 at the
    // maximum of 230. The drive is then 0.160875 x 10 + 0.1625 = 1.77125, and the 0.7085 below is
    // 0.4 times that drive.
    EXPECT_NEAR (t.harmonicDrive, 1.77125, 1.0e-12);
    EXPECT_NEAR (t.postGainA, 0.591 / std::tanh (0.7085), 1.0e-12);
    EXPECT_NEAR (t.postGainB, 1.0 + 1.139 * std::exp (-10.0 / 13.0), 1.0e-12);
    EXPECT_NEAR (t.tapeDrive, 2.567, 1.0e-12);
    EXPECT_NEAR (t.tapeGain, 2.2, 1.0e-12);

    p.saturation = 230.0f;
    strip.setParams (p);
    t = strip.getSaturationTargets();
    EXPECT_DOUBLE_EQ (t.amount, 230.0);
    EXPECT_NEAR (t.harmonicDrive, 0.160875 * 217.0 + 0.1625, 1.0e-12);
    EXPECT_NEAR (t.postGainB, 1.0 + 1.139 * std::exp (-217.0 / 13.0), 1.0e-12);
    // The wider tolerance matches the expected number, which is written to four decimals: 5e-5 is
    // half a unit in the last one.
    EXPECT_NEAR (t.tapeDrive, 18.5649, 5.0e-5);
    EXPECT_NEAR (t.tapeGain, 2.2 * (1.0 - 0.735 * (1.0 - std::exp (-6.9))), 1.0e-12);
}

TEST (Saturation, HarmonicTypeIsSilentOnSilenceAfterInitializeButSettlesAfterReset)
{
    Params p;
    p.enableSaturation = true;
    p.saturationType = 1;

    ToneArchitect strip;
    prepare (strip, p, 44100.0, 512, false);

    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    strip.process (silence);
    EXPECT_LT (silence.getMagnitude (0, 512), 1.0e-5f);

    // After a reset the DC blocker starts from 0 and the harmonic sum's offset leaks through
    // until it settles.
    strip.reset();
    // Processing works in place, so the buffer holds the previous output and has to be cleared to
    // be silence again.
    silence.clear();
    strip.process (silence);
    EXPECT_GT (std::abs (silence.getSample (0, 0)), 0.05f);
    EXPECT_LT (std::abs (silence.getSample (0, 511)), std::abs (silence.getSample (0, 0)));
}

TEST (Saturation, HarmonicKernelsGiveTheSameBits)
{
    using Kernel = ToneArchitect::Kernel;

    // Checked before any strip is asked for the quad kernel, which needs a processor that supports
    // it.
    if (! ToneArchitect::hasKernel (Kernel::quads))
        GTEST_SKIP() << "this processor has no AVX2";

    // Noise sweeping from far below the output curve's knee to full scale, then silence: groups of
    // frames where the curve saturates, where it does not, and where both happen.
    juce::AudioBuffer<float> input (2, 6000);
    juce::Random random (17);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            // The level rises evenly in decades: 1e-7 at the start, about 3.2e-4 at sample 2500
            // and close to 1 at sample 4999. The last 1000 samples are zero.
            const auto level = i < 5000 ? std::pow (10.0f, -7.0f + 7.0f * (float) i / 5000.0f) : 0.0f;
            input.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
        }

    for (const bool oversampling : { false, true })
    {
        Params p;
        p.enableSaturation = true;
        p.saturationType = 1;

        // A new amount per block keeps the drive and the post gains gliding.
        const auto [a, b] = throughBothKernels (input, p, 44100.0, oversampling, [] (Params& q, int block) {
            // Gives 0, 37, 74 and so on, wrapping from 222 to 28, so the amount jumps but stays
            // within 0 to 230.
            q.saturation = (float) ((block * 37) % 231);
        });

        // Guards against two strips that agree only because neither changed the signal.
        EXPECT_FALSE (identical (a, input, 0)) << oversampling;
        EXPECT_TRUE (identical (a, b, 0)) << oversampling;
        EXPECT_TRUE (identical (a, b, 1)) << oversampling;
    }
}

TEST (Compressor, GainCurveKernelsGiveTheSameBits)
{
    using Kernel = ToneArchitect::Kernel;

    if (! ToneArchitect::hasKernel (Kernel::quads))
        GTEST_SKIP() << "this processor has no AVX2";

    // Noise rising from silence through the knee to far above it and falling back: bases of
    // exactly 1, near 1 and huge, with the follower both attacking and releasing.
    juce::AudioBuffer<float> input (2, 6000);
    juce::Random random (23);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            // A triangle: 0 at sample 0, 1 at sample 3000 and back towards 0 at the end. The level
            // therefore peaks at 10^0.5, about 3.16, and is about 5.6e-5 halfway up.
            const auto rise = 1.0f - std::abs ((float) i / 3000.0f - 1.0f);
            const auto level = i < 200 ? 0.0f : std::pow (10.0f, -9.0f + 9.5f * rise);
            input.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
        }

    Params p;
    p.enableCompressor = true;
    // Ratio 10 makes the exponent of the gain curve (1/10 - 1) / 10 = -0.09.
    p.compressorRatio = 10.0f;
    p.attack = 0.5f;
    p.release = 20.0f;
    p.gainMatch = true;

    // A new amount per block keeps the makeup gliding.
    const auto [a, b] = throughBothKernels (input, p, 48000.0, false, [] (Params& q, int block) {
        // Steps through 0, 13, 26 and on, wrapping at 101, so compress stays within 0 to 100 and
        // differs from one block to the next.
        q.compress = (float) ((block * 13) % 101);
    });

    EXPECT_FALSE (identical (a, input, 0));
    EXPECT_TRUE (identical (a, b, 0));
    EXPECT_TRUE (identical (a, b, 1));
}

TEST (Saturation, UnknownTypesPassThrough)
{
    const auto input = noiseBuffer (2, 600, 0.9f);

    // One value just past the known types 0 to 2, one negative and one far outside. The high
    // amount would be plainly visible if any of them ran a saturator, and the output must match
    // bit for bit.
    for (int type : { 3, -1, 1000 })
    {
        Params p;
        p.enableSaturation = true;
        p.saturationType = type;
        p.saturation = 200.0f;

        ToneArchitect strip;
        prepare (strip, p);
        auto buffer = input;
        strip.process (buffer);
        EXPECT_TRUE (identical (buffer, input, 0)) << type;
        EXPECT_TRUE (identical (buffer, input, 1)) << type;
    }
}

TEST (Saturation, TapeChainStaysFiniteAndBoundedAtLowRates)
{
    // At 22.05 kHz the 15635 Hz section would sit above Nyquist unless it is held below it. A
    // long run also exercises the noise generator's wrap-around (UndefinedBehaviorSanitizer
    // watches for signed overflow).
    Params p;
    p.enableSaturation = true;
    p.saturationType = 2;
    p.saturation = 230.0f;

    ToneArchitect strip;
    // Half of this rate is 11025 Hz, well below the section's corner. The whole second of noise
    // goes in as one block.
    prepare (strip, p, 22050.0, 512, false);
    auto buffer = noiseBuffer (2, 22050, 0.5f);
    strip.process (buffer);

    // Tested sample by sample, since a peak value need not reveal a NaN.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

    EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 4.0f);
}
