/*
 * Reads impulse responses into a pair of convolution sets and swaps them under a running audio
 * thread without locks. A request posted by requestImpulse() is taken by claimRequest(), which
 * names the inactive set; that set is filled through getSet() and loadImpulse(), and
 * completeRequest() makes it active. beginBlock() hands the active set to the audio side. The two
 * sides share only atomics for this: the active index, the set in use, the pending request and the
 * loading and ready flags.
 */
#include "engine/ReverbSets.h"

#include "BinaryData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

//==============================================================================
ReverbSet& ReverbSets::getSet (int index)
{
    // The mask maps any index onto the two slots: 2 gives 0 and 3 gives 1.
    auto& set = sets[(size_t) (index & 1)];

    if (set == nullptr)
    {
        // Reset before it is stored, so a slot holds either null or a set that has been cleared.
        auto made = std::make_unique<ReverbSet>();
        made->reset();
        set = std::move (made);
    }

    return *set;
}

int ReverbSets::partitionsFor (int usedLength) noexcept
{
    if (usedLength <= 0)
        return 1;

    // Rounds up to whole blocks: 2048 frames need 1 partition, 2049 need 2.
    return juce::jmin (maxPartitions, (usedLength + blockSize - 1) / blockSize);
}

bool ReverbSets::loadImpulse (ReverbSet& set, const Source& source, double engineRate)
{
    set.reset();

    std::unique_ptr<juce::InputStream> stream;
    // An empty or relative path becomes an empty File, which does not exist, so the embedded
    // resource is used instead.
    const juce::File file (source.filePath.isNotEmpty() && juce::File::isAbsolutePath (source.filePath)
                               ? juce::File (source.filePath)
                               : juce::File());

    if (file.existsAsFile())
    {
        auto fileStream = std::make_unique<juce::FileInputStream> (file);
        // A file that exists but cannot be opened fails the load; it does not fall back to the
        // resource.
        if (! fileStream->openedOk())
            return false;
        stream = std::move (fileStream);
    }
    else
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (source.resourceName.toRawUTF8(), size);
        if (data == nullptr || size <= 0)
            return false;
        // The false means no copy: the stream reads the embedded bytes in place.
        stream = std::make_unique<juce::MemoryInputStream> (data, (size_t) size, false);
    }

    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream; the true has the stream deleted when no reader can
    // be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples <= 0
        || ! (reader->sampleRate > 0.0) || ! std::isfinite (reader->sampleRate))
        return false;

    const auto fileRate = reader->sampleRate;
    const auto totalFrames = reader->lengthInSamples;
    // Rates within 1 Hz count as equal, and without a usable engine rate the file is loaded
    // unconverted.
    const bool convert = engineRate > 0.0 && std::isfinite (engineRate) && std::abs (fileRate - engineRate) > 1.0;
    const auto ratio = convert ? fileRate / engineRate : 1.0;

    // Frames past the last partition are dropped anyway; reading only what can reach it keeps an
    // oversized file from costing its whole length in memory.
    const auto maxOutput = (juce::int64) maxPartitions * blockSize;
    // At a ratio of 2 this is 262144 x 2 + 2 = 524290 frames; the spare two leave room for the
    // right-hand neighbour in the interpolation.
    const auto framesNeeded = (juce::int64) std::ceil ((double) maxOutput * ratio) + 2;
    const auto framesToRead = (int) juce::jmin (totalFrames, framesNeeded);

    juce::AudioBuffer<float> input (2, framesToRead);
    input.clear();

    if (! reader->read (&input, 0, framesToRead, 0, true, true))
        return false;

    // A mono file drives both engines with the same response.
    if (reader->numChannels == 1)
        input.copyFrom (1, 0, input, 0, 0, framesToRead);

    reader.reset();

    juce::AudioBuffer<float> converted;
    const juce::AudioBuffer<float>* audio = &input;
    int length = framesToRead;

    if (convert)
    {
        // Length from the whole file (ties to even), limited to what the engines can hold.
        const auto wholeLength = (juce::int64) std::nearbyint ((double) totalFrames / ratio);
        length = (int) juce::jlimit ((juce::int64) 0, maxOutput, wholeLength);
        // A very short file can round to a length of 0: one frame at a ratio of 4 does. The buffer
        // still gets one frame, and the load then ends with nothing used and returns false.
        converted.setSize (2, juce::jmax (1, length));
        converted.clear();

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* in = input.getReadPointer (ch);
            auto* out = converted.getWritePointer (ch);

            for (int i = 0; i < length; ++i)
            {
                // Worked out from i each time, so rounding errors do not add up. With a ratio of
                // 1.5, output frame 3 reads position 4.5, halfway between input frames 4 and 5.
                const auto pos = (double) i * ratio;
                const auto j = (int) pos;
                const auto t = pos - (double) j;
                const auto a = j < framesToRead ? (double) in[j] : 0.0;
                const auto b = j + 1 < framesToRead ? (double) in[j + 1] : 0.0;
                // The ratio also scales the level, keeping the reverb's energy per second.
                out[i] = (float) ((a + (b - a) * t) * ratio);
            }
        }

        audio = &converted;
    }

    // Matters for the unconverted path, where up to two spare frames were read.
    length = juce::jmin (length, (int) maxOutput);

    // Tail trim: up to the last frame where either channel is audible.
    int usedLength = 0;

    for (int i = length; --i >= 0;)
    {
        if (std::abs (audio->getSample (0, i)) > silenceThreshold || std::abs (audio->getSample (1, i)) > silenceThreshold)
        {
            usedLength = i + 1;
            break;
        }
    }

    // Both sides get the same length, so the left engine's partition count also stands for the
    // right.
    set.left.loadImpulseResponse (audio->getReadPointer (0), usedLength);
    set.right.loadImpulseResponse (audio->getReadPointer (1), usedLength);
    return usedLength > 0;
}

//==============================================================================
std::optional<ReverbSets::Claim> ReverbSets::claimRequest() noexcept
{
    const auto r = requestedIR.load();

    if (r < 0 || irLoading.load())
        return std::nullopt;

    const auto target = 1 - activeReverbSet.load();

    // A block that took the target set before the last switch may still be playing it.
    if (setInUse.load() == target)
        return std::nullopt;

    // From here further claims and posts are refused until completeRequest() clears the flag.
    irLoading.store (true);
    requestedIR.store (-1);
    return Claim { r, target };
}

void ReverbSets::completeRequest (const Claim& claim) noexcept
{
    // The switch comes before the ready flag, so the first block that sees it finds the filled
    // set. The loading flag drops last: a thread that then reads it as false finds the new index
    // already recorded.
    activeReverbSet.store (claim.setIndex);
    irReady.store (true);
    loadedIR.store (claim.irIndex);
    irLoading.store (false);
}

void ReverbSets::release() noexcept
{
    // The sets are emptied but stay allocated. Clearing loadedIR below lets the same index be
    // requested again.
    for (auto& set : sets)
        if (set != nullptr)
            set->reset();

    irReady.store (false);
    loadedIR.store (-1);
}

//==============================================================================
void ReverbSets::requestImpulse (int index) noexcept
{
    // A newer post replaces one not yet claimed, so the latest choice wins.
    if (index != loadedIR.load() && ! irLoading.load())
        requestedIR.store (index);
}

ReverbSet* ReverbSets::beginBlock() noexcept
{
    // Publish, then check the active set did not change meanwhile: either this thread sees the
    // loader's switch, or the loader sees the set published here (both are sequentially consistent).
    auto index = activeReverbSet.load();

    // The retry limit bounds the time spent on the audio thread; if the index keeps changing, this
    // block goes without a set.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        setInUse.store (index);
        const auto now = activeReverbSet.load();

        // The set stays published even when null is returned here, so endBlock() is needed in that
        // case too.
        if (now == index)
            return irReady.load() ? sets[(size_t) (index & 1)].get() : nullptr;

        index = now;
    }

    setInUse.store (-1);
    return nullptr;
}
