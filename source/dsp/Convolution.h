#pragma once

#include "dsp/FFTAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

/** A one-channel convolver for long impulse responses, processing one sample per call.

    Uniformly partitioned overlap-add: the impulse response is cut into partitions of blockSize
    samples (up to maxPartitions of them), each kept as the spectrum of a 2 x blockSize real
    transform. The spectra of the last maxPartitions input blocks sit in a frequency-domain delay
    line; when an input block completes, each partition is multiplied with the input block of as
    many blocks ago and the products are summed, then transformed back and overlap-added. Input
    blocks without a non-zero sample are marked silent and skipped in the sum.

    The latency is blockSize - 1 samples: the call that completes a block already returns the first
    sample of that block's result. Everything is allocated at construction; processed() neither
    allocates nor locks.

    Only partition 0 needs the block being filled; the products of the other partitions use input
    blocks already transformed. They are summed a few at a time while the block fills, spread evenly
    over its samples, so the call that completes a block does one product and the two transforms
    instead of every product at once: a host's short callbacks see an even cost, not a burst every
    blockSize samples. process() takes a stretch of samples at once; where two products fall due in
    it, they are summed in one pass over the accumulator.

    The reverb instantiates it as Convolution<float, 2048, 128>: impulse responses of up to 262144
    samples, about 4.2 MB per engine.
*/
template <typename SampleType, int blockSize, int maxPartitions>
class Convolution final
{
public:
    static_assert (std::is_same_v<SampleType, float>, "the FFT runs in single precision");
    static_assert (blockSize >= 8 && (blockSize & (blockSize - 1)) == 0, "blockSize must be a power of two");
    static_assert (maxPartitions >= 1, "at least one partition");

    static constexpr int fftSize = 2 * blockSize;
    static constexpr int latencySamples = blockSize - 1;
    static constexpr int maxImpulseLength = blockSize * maxPartitions;

    /** Allocates every buffer and the FFT; the engine starts empty (all spectra zero, so the output
        is silence). Not on the audio thread. */
    Convolution()
        : fft (fftSize),
          outputBlock ((size_t) blockSize, 0.0f),
          overlapTail ((size_t) blockSize, 0.0f),
          inputBlock ((size_t) fftSize, 0.0f),
          irSpectra ((size_t) maxPartitions * fftSize, irSpectraPageOffset),
          frequencyDelayLine ((size_t) maxPartitions * fftSize, delayLinePageOffset),
          blockNonSilent ((size_t) maxPartitions, 0),
          accumulator ((size_t) fftSize, accumulatorPageOffset)
    {
    }

    //==============================================================================
    /** Takes one input sample and returns one output sample. Allocation-free and lock-free; audio
        thread (one thread at a time per engine). */
    SampleType processed (SampleType x) noexcept
    {
        inputBlock[(size_t) position] = x;

        if (position < blockSize - 1)
        {
            multiplyPartitionsDueBy (position);
            ++position;
            return outputBlock[(size_t) position];
        }

        processCompleteBlock();
        position = 0;
        return outputBlock[0];
    }

    /** output[i] = processed (input[i]) for i = 0 .. numSamples - 1, with the same arithmetic in the
        same order (the results are bit for bit those of the single calls), but the samples are
        copied in and out a stretch at a time. input and output may be the same array.
        Allocation-free and lock-free; audio thread. */
    void process (const SampleType* input, SampleType* output, int numSamples) noexcept
    {
        int i = 0;

        while (i < numSamples)
        {
            // The calls before the one that completes the block.
            const auto count = (int) std::min<int64_t> (blockSize - 1 - position, numSamples - i);

            if (count > 0)
            {
                const auto from = (size_t) position;
                std::copy (input + i, input + i + count, inputBlock.begin() + (std::ptrdiff_t) from);
                multiplyPartitionsDueBy (position + count - 1);
                std::copy (outputBlock.begin() + (std::ptrdiff_t) from + 1,
                           outputBlock.begin() + (std::ptrdiff_t) from + 1 + count, output + i);
                position += count;
                i += count;
            }

            if (i < numSamples)
            {
                inputBlock[(size_t) position] = input[i];
                processCompleteBlock();
                position = 0;
                output[i++] = outputBlock[0];
            }
        }
    }

    /** Clears every buffer, the impulse spectra included, and the positions; the engine then holds
        no impulse response (its output is silence) and counts maxPartitions partitions. Call only
        while no thread is in processed(). */
    void reset() noexcept
    {
        std::fill (outputBlock.begin(), outputBlock.end(), 0.0f);
        std::fill (overlapTail.begin(), overlapTail.end(), 0.0f);
        std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);
        std::fill (irSpectra.begin(), irSpectra.end(), 0.0f);
        std::fill (frequencyDelayLine.begin(), frequencyDelayLine.end(), 0.0f);
        std::fill (blockNonSilent.begin(), blockNonSilent.end(), (char) 0);
        std::fill (accumulator.begin(), accumulator.end(), 0.0f);

        position = 0;
        currentSlot = maxPartitions - 1;
        numPartitions = maxPartitions;
        nextPartition = 1;
        multiplyCount = 0;
        lastMultiplyCount = 0;
    }

    /** Stores the spectra of an impulse response of numSamples samples: ceil (numSamples /
        blockSize) partitions, at most maxPartitions (samples beyond are dropped) and at least one
        (an empty response gives one partition of zeros). Non-finite samples are taken as 0. Only
        the partitions and their count change, so call it after reset() on an engine no thread is
        processing. Allocation-free; not on an engine the audio thread is using. */
    void loadImpulseResponse (const SampleType* samples, int numSamples) noexcept
    {
        if (samples == nullptr || numSamples < 0)
            numSamples = 0;

        const auto used = std::min (numSamples, maxImpulseLength);
        const auto partitions = std::max (1, (used + blockSize - 1) / blockSize);

        // After reset() the accumulator holds no sum (and it is cleared again below), so it can hold
        // the padded partition.
        auto* padded = accumulator.data();

        for (int p = 0; p < partitions; ++p)
        {
            std::fill (padded, padded + fftSize, 0.0f);

            const auto start = p * blockSize;
            const auto count = std::min (blockSize, used - start);

            for (int i = 0; i < count; ++i)
            {
                const auto s = samples[start + i];
                padded[i] = std::isfinite (s) ? s : 0.0f;
            }

            fft.forward (padded, irSpectrum (p));
        }

        std::fill (padded, padded + fftSize, 0.0f);
        numPartitions = partitions;
    }

    //==============================================================================
    /** The partitions in use, 1..maxPartitions. */
    int getNumPartitions() const noexcept { return (int) numPartitions; }

    /** How many partition products the last completed block summed (silent input blocks are
        skipped). For tests and measurements. */
    int getLastMultiplyCount() const noexcept { return lastMultiplyCount; }

    /** How many partition products the block being filled has summed so far. For tests and
        measurements. */
    int getPendingMultiplyCount() const noexcept { return multiplyCount; }

    /** The slot of the frequency-domain delay line that the next complete block goes to. */
    int getCurrentSlot() const noexcept { return (int) currentSlot; }

private:
    //==============================================================================
    /** Zeroed floats that start at a given byte offset into a 4096-byte page.

        Every spectrum is a whole number of pages long and keeps its real and imaginary halves a
        whole number of pages apart, so the streams the spectral product reads and writes would all
        share their page offsets if the arrays happened to start at equal ones. Loads that share a
        page offset with stores still in flight, or too many streams on one cache set, slow that
        loop down by a third or more; placing the three arrays at different offsets keeps them
        apart whatever the allocator returns. */
    class PagePlacedFloats
    {
    public:
        PagePlacedFloats (size_t size, size_t pageOffsetBytes)
            : storage (size + (pageSize + pageOffsetBytes) / sizeof (float), 0.0f), count (size)
        {
            const auto address = reinterpret_cast<std::uintptr_t> (storage.data());
            const auto pageStart = (address + pageSize - 1) & ~(std::uintptr_t) (pageSize - 1);
            start = reinterpret_cast<float*> (pageStart + pageOffsetBytes);
        }

        float* data() noexcept { return start; }
        const float* data() const noexcept { return start; }
        float* begin() noexcept { return start; }
        float* end() noexcept { return start + count; }
        float& operator[] (size_t i) noexcept { return start[i]; }

    private:
        static constexpr size_t pageSize = 4096;
        std::vector<float> storage;
        float* start = nullptr;
        size_t count = 0;
    };

    // Page offsets apart from one another by a quarter page or more.
    static constexpr size_t delayLinePageOffset = 0, irSpectraPageOffset = 1024, accumulatorPageOffset = 2048;

    float* irSpectrum (int partition) noexcept { return irSpectra.data() + (size_t) partition * fftSize; }
    float* delayLineSlot (int64_t slot) noexcept { return frequencyDelayLine.data() + (size_t) slot * fftSize; }

    /** Partitions 1.. are due in proportion to the samples of the block taken so far, all of them
        by the call before the one that completes the block: sums those due by the call that takes
        the sample at position `at` (below blockSize - 1). */
    void multiplyPartitionsDueBy (int64_t at) noexcept
    {
        multiplyPartitionsBelow (1 + ((at + 2) * (numPartitions - 1)) / blockSize);
    }

    /** Sums the products of partitions nextPartition .. end - 1 in that order, two in one pass over
        the accumulator where both are due and have sound (the sums are bit for bit the same). */
    void multiplyPartitionsBelow (int64_t end) noexcept
    {
        while (nextPartition < end)
        {
            if (nextPartition + 1 < end && multiplyTwoPartitions (nextPartition))
                nextPartition += 2;
            else
                multiplyPartition (nextPartition++);
        }
    }

    int64_t slotFor (int64_t partition) const noexcept
    {
        const auto slot = currentSlot + partition;
        return slot >= maxPartitions ? slot - maxPartitions : slot;
    }

    /** Adds the products of partitions j and j + 1 when both their input blocks had sound; false
        (and nothing added) otherwise. */
    bool multiplyTwoPartitions (int64_t j) noexcept
    {
        const auto first = slotFor (j), second = slotFor (j + 1);

        if (blockNonSilent[(size_t) first] == 0 || blockNonSilent[(size_t) second] == 0)
            return false;

        FFTAdapter::multiplyAccumulateTwo (delayLineSlot (first), irSpectrum ((int) j), delayLineSlot (second),
                                           irSpectrum ((int) j + 1), accumulator.data(), fftSize);
        multiplyCount += 2;
        return true;
    }

    /** Adds partition j's product to the sum of the block being filled. Slot currentSlot + j holds
        the input block of j blocks before it: partition j's partner. */
    void multiplyPartition (int64_t j) noexcept
    {
        const auto slot = slotFor (j);

        if (blockNonSilent[(size_t) slot] != 0)
        {
            FFTAdapter::multiplyAccumulate (delayLineSlot (slot), irSpectrum ((int) j), accumulator.data(), fftSize);
            ++multiplyCount;
        }
    }

    void processCompleteBlock() noexcept
    {
        // A NaN compares unequal to 0, so a block holding one is processed (and carries it on).
        const auto nonSilent = std::any_of (inputBlock.begin(), inputBlock.begin() + blockSize,
                                            [] (float s) { return s != 0.0f; });

        // The second half of inputBlock is always zero: the adapter leaves its input untouched.
        fft.forward (inputBlock.data(), delayLineSlot (currentSlot));
        blockNonSilent[(size_t) currentSlot] = nonSilent ? 1 : 0;

        // The accumulator already holds partitions 1 to nextPartition - 1 (summed while the block
        // filled); the rest of them, then partition 0 with this block.
        multiplyPartitionsBelow (numPartitions);

        multiplyPartition (0);

        lastMultiplyCount = multiplyCount;
        currentSlot = currentSlot == 0 ? maxPartitions - 1 : currentSlot - 1;

        fft.inverse (accumulator.data(), accumulator.data());

        for (int k = 0; k < blockSize; ++k)
        {
            const auto head = accumulator[(size_t) k] * outputScale;
            const auto tail = accumulator[(size_t) (blockSize + k)] * outputScale;
            outputBlock[(size_t) k] = head + overlapTail[(size_t) k];
            overlapTail[(size_t) k] = tail;
        }

        // The next block's sum starts empty.
        std::fill (accumulator.begin(), accumulator.end(), 0.0f);
        nextPartition = 1;
        multiplyCount = 0;
    }

    //==============================================================================
    int64_t position = 0;
    int64_t currentSlot = maxPartitions - 1;
    int64_t numPartitions = maxPartitions;

    // For the block being filled: the next partition whose product it needs, and the products
    // summed so far.
    int64_t nextPartition = 1;
    int multiplyCount = 0;

    const float outputScale = 1.0f / (float) fftSize; // the inverse transform is unnormalised

    FFTAdapter fft;

    std::vector<float> outputBlock;      // result of the last completed block, read one per call
    std::vector<float> overlapTail;      // second half of the last inverse transform
    std::vector<float> inputBlock;       // the block being filled, then blockSize zeros
    PagePlacedFloats irSpectra;          // maxPartitions packed spectra
    PagePlacedFloats frequencyDelayLine; // spectra of the last maxPartitions input blocks
    std::vector<char> blockNonSilent;    // per slot: that input block had a non-zero sample
    PagePlacedFloats accumulator;        // sum of products for the block being filled (its inverse
                                         // transform in the call that completes it)

    int lastMultiplyCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Convolution)
};

/** The reverb's engine: blocks of 2048 samples, impulse responses of up to 128 partitions. */
using ReverbConvolution = Convolution<float, 2048, 128>;
