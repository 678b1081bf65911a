#include "dsp/Convolution.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

/*  Two measurements of the reverb's convolution engine, each reported as ratios taken in the run:

    ConvolutionWorstBlockCall: the processed() call that completes a block is where all the work
    happens (two transforms and up to 128 spectral products). With a full 128-partition impulse and
    every slot holding sound, the left and right calls of one block are timed together; the worst
    and mean pair are given as a fraction of the period of a 64- and a 128-sample host block at
    48 kHz (a fraction above 1 would mean a host block that cannot finish in time).

    ConvolutionStretches: the average cost per stereo sample of feeding the engines a host block at
    a time through process() (as the master chain does), against one processed() call per sample,
    for 64- and 512-sample host blocks, each with a full 128-partition impulse and every slot sounding.

    ConvolutionAverageVsJuce: the average cost per stereo sample of our engine against
    juce::dsp::Convolution running the same stereo impulse response with the same 2048-sample
    partitions (latency 2048), in 512-sample host blocks.
*/
namespace
{
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 2048;
constexpr int irLength = ReverbConvolution::maxImpulseLength; // 128 partitions

std::vector<float> makeNoise (int length, unsigned seed, bool decaying)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> v ((size_t) length);

    for (size_t i = 0; i < v.size(); ++i)
        v[i] = distribution (generator) * (decaying ? std::exp (-4.0f * (float) i / (float) length) : 1.0f);

    return v;
}

struct StereoReverb
{
    StereoReverb()
        : irLeft (makeNoise (irLength, 1, true)), irRight (makeNoise (irLength, 2, true)),
          inputLeft (makeNoise (16 * blockSize, 3, false)), inputRight (makeNoise (16 * blockSize, 4, false))
    {
        left->loadImpulseResponse (irLeft.data(), irLength);
        right->loadImpulseResponse (irRight.data(), irLength);
    }

    float next() noexcept
    {
        const auto i = (size_t) cursor;
        cursor = (cursor + 1) % (int) inputLeft.size();
        return left->processed (inputLeft[i]) + right->processed (inputRight[i]);
    }

    std::unique_ptr<ReverbConvolution> left = std::make_unique<ReverbConvolution>(),
                                       right = std::make_unique<ReverbConvolution>();
    std::vector<float> irLeft, irRight, inputLeft, inputRight;
    int cursor = 0;
};

double seconds (Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double> (end - start).count();
}
} // namespace

//==============================================================================
static void ConvolutionWorstBlockCall (benchmark::State& state)
{
    StereoReverb reverb;
    float sink = 0.0f;

    // Fill all 128 slots of the frequency-domain delay line with sound, and end on a block edge.
    for (int i = 0; i < 130 * blockSize; ++i)
        sink += reverb.next();

    std::vector<double> times;
    times.reserve ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize - 1; ++i)
            sink += reverb.next();

        const auto start = Clock::now();
        sink += reverb.next();
        const auto elapsed = seconds (start, Clock::now());

        if (reverb.left->getLastMultiplyCount() != 128 || reverb.right->getLastMultiplyCount() != 128)
        {
            state.SkipWithError ("a block skipped partitions; the measurement needs all 128");
            break;
        }

        state.SetIterationTime (elapsed);
        times.push_back (elapsed);
    }

    benchmark::DoNotOptimize (sink);

    if (times.empty())
        return;

    // The maximum includes whatever the operating system did to the thread meanwhile; the 99th
    // percentile shows the engine's own worst case on a busy machine.
    std::sort (times.begin(), times.end());
    const auto worst = times.back();
    const auto p99 = times[(size_t) ((double) (times.size() - 1) * 0.99)];
    const auto median = times[times.size() / 2];
    const auto period64 = 64.0 / sampleRate, period128 = 128.0 / sampleRate;

    state.counters["worstPairUs"] = worst * 1.0e6;
    state.counters["p99PairUs"] = p99 * 1.0e6;
    state.counters["medianPairUs"] = median * 1.0e6;
    state.counters["worstOf64Block"] = worst / period64;
    state.counters["worstOf128Block"] = worst / period128;
    state.counters["p99Of64Block"] = p99 / period64;
    state.counters["p99Of128Block"] = p99 / period128;
}
BENCHMARK (ConvolutionWorstBlockCall)->UseManualTime()->Iterations (400)->Unit (benchmark::kMicrosecond);

//==============================================================================
static void ConvolutionAverageVsJuce (benchmark::State& state)
{
    constexpr int hostBlock = 512;

    StereoReverb reverb;

    juce::dsp::Convolution reference { juce::dsp::Convolution::Latency { blockSize } };
    reference.prepare ({ sampleRate, (juce::uint32) hostBlock, 2 });

    juce::AudioBuffer<float> ir (2, irLength);
    std::copy (reverb.irLeft.begin(), reverb.irLeft.end(), ir.getWritePointer (0));
    std::copy (reverb.irRight.begin(), reverb.irRight.end(), ir.getWritePointer (1));
    reference.loadImpulseResponse (std::move (ir), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                   juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

    juce::AudioBuffer<float> block (2, hostBlock);
    int cursor = 0;

    const auto fillBlock = [&] {
        for (int i = 0; i < hostBlock; ++i)
        {
            block.setSample (0, i, reverb.inputLeft[(size_t) (cursor + i)]);
            block.setSample (1, i, reverb.inputRight[(size_t) (cursor + i)]);
        }

        cursor = (cursor + hostBlock) % (int) reverb.inputLeft.size();
    };

    const auto runReference = [&] {
        fillBlock();
        juce::dsp::AudioBlock<float> audioBlock (block);
        reference.process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
    };

    // The reference installs its impulse response from a background thread; wait until it has,
    // then let its crossfade from the empty response finish.
    const auto deadline = Clock::now() + std::chrono::seconds (10);

    while (reference.getCurrentIRSize() != irLength && Clock::now() < deadline)
    {
        runReference();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    if (reference.getCurrentIRSize() != irLength)
    {
        state.SkipWithError ("juce::dsp::Convolution did not load the impulse response");
        return;
    }

    float sink = 0.0f;

    for (int i = 0; i < 130 * blockSize; ++i)
        sink += reverb.next();

    for (int i = 0; i < 130 * blockSize / hostBlock; ++i)
        runReference();

    double ours = 0.0, theirs = 0.0;
    int64_t blocks = 0;

    for (auto _ : state)
    {
        const auto start = Clock::now();

        for (int i = 0; i < hostBlock; ++i)
            sink += reverb.next();

        const auto middle = Clock::now();
        runReference();
        const auto end = Clock::now();

        sink += block.getSample (0, 0);
        state.SetIterationTime (seconds (start, middle));
        ours += seconds (start, middle);
        theirs += seconds (middle, end);
        ++blocks;
    }

    benchmark::DoNotOptimize (sink);

    const auto samples = (double) std::max<int64_t> (1, blocks) * hostBlock;
    state.counters["oursNsPerStereoSample"] = ours / samples * 1.0e9;
    state.counters["juceNsPerStereoSample"] = theirs / samples * 1.0e9;
    state.counters["oursOverJuce"] = ours / std::max (theirs, 1.0e-12);
    state.counters["oursShareOfRealTime"] = (ours / samples) * sampleRate;
}
BENCHMARK (ConvolutionAverageVsJuce)->UseManualTime()->Iterations (2048)->Unit (benchmark::kMicrosecond);

//==============================================================================
static void ConvolutionStretches (benchmark::State& state)
{
    const int hostBlock = (int) state.range (0);

    StereoReverb stretches, singles;
    std::vector<float> outLeft ((size_t) hostBlock), outRight ((size_t) hostBlock);
    float sink = 0.0f;

    for (int i = 0; i < 130 * blockSize; ++i)
        sink += stretches.next() + singles.next();

    double stretchSeconds = 0.0, singleSeconds = 0.0;
    int64_t blocks = 0;
    int cursor = 0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        stretches.left->process (stretches.inputLeft.data() + cursor, outLeft.data(), hostBlock);
        stretches.right->process (stretches.inputRight.data() + cursor, outRight.data(), hostBlock);
        const auto middle = Clock::now();

        for (int i = 0; i < hostBlock; ++i)
            sink += singles.next();

        const auto end = Clock::now();

        sink += outLeft[0] + outRight[(size_t) hostBlock - 1];
        cursor = (cursor + hostBlock) % (int) stretches.inputLeft.size();
        state.SetIterationTime (seconds (start, middle));
        stretchSeconds += seconds (start, middle);
        singleSeconds += seconds (middle, end);
        ++blocks;
    }

    benchmark::DoNotOptimize (sink);

    const auto samples = (double) std::max<int64_t> (1, blocks) * hostBlock;
    state.counters["stretchNsPerStereoSample"] = stretchSeconds / samples * 1.0e9;
    state.counters["singleCallsNsPerStereoSample"] = singleSeconds / samples * 1.0e9;
    state.counters["stretchOverSingleCalls"] = stretchSeconds / std::max (singleSeconds, 1.0e-12);
}
BENCHMARK (ConvolutionStretches)->Arg (64)->Arg (512)->UseManualTime()->Iterations (8192)->Unit (benchmark::kMicrosecond);
