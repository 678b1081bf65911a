// The front half of the audio callback: tempo and host sync, editor requests and MIDI input.

#include "engine/PluginProcessor.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int GAP_STOP_MS = 201;              // a callback pause this long stops playback
constexpr double SIXTEENTH = 0.25;            // quarters
constexpr double HOST_POSITION_SNAP = 1.0e-4; // samples

/** x modulo m, in [0, m). */
double positiveModulo (double x, double m) noexcept
{
    if (! (m > 0.0))
        return 0.0;

    auto r = std::fmod (x, m);
    if (r < 0.0)
        r += m;
    return r >= m ? 0.0 : r;
}

/** A host position on a sample, seen through quarter-note arithmetic, can land a hair past it;
    truncating hit offsets from there would play hits one sample early. */
double snapToSample (double position, double barLength) noexcept
{
    const double nearest = std::round (position);

    if (std::abs (position - nearest) < HOST_POSITION_SNAP)
        return nearest < barLength ? nearest : 0.0;

    return position;
}

bool isUsableTempo (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm > 0.0;
}

bool differsRelative (double a, double b) noexcept
{
    return std::abs (a - b) > std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** The MIDI event's sample index inside the sub-block [start, start + length) of a callback of
    `total` samples, or -1 when it belongs to another sub-block. Events outside the callback are
    moved to its first or last sample. */
int offsetInSubBlock (int samplePosition, int start, int length, int total) noexcept
{
    const int position = juce::jlimit (0, juce::jmax (0, total - 1), samplePosition);
    return (position >= start && position < start + length) ? position - start : -1;
}
} // namespace

//==============================================================================
double PluginProcessor::quartersPerBar() const noexcept
{
    const double speed = playbackSpeed.get() > 0.0f ? (double) playbackSpeed.get() : 1.0;
    return (double) timeSigNumerator.get() * 4.0 / (double) timeSigDenominator.get() / speed;
}

double PluginProcessor::samplesPerQuarter() const noexcept
{
    return sampleRate * 60.0 / lastBpm;
}

//==============================================================================
bool PluginProcessor::applyGapRule (bool offline)
{
    const auto now = juce::Time::getMillisecondCounter();
    bool stopped = false;

    if (! offline && lastBlockTimeMs != 0 && now - lastBlockTimeMs >= (juce::uint32) GAP_STOP_MS
        && (isPlaying.load() || heldMeasureKeyCount > 0 || latchedMeasureKeyCount > 0))
    {
        // The host stopped calling for a while: do not resume mid-bar as if nothing happened.
        stopEverything();
        notifyStateListeners (StateChangeType::transport);
        stopped = true;
    }

    lastBlockTimeMs = now;
    return stopped;
}

void PluginProcessor::stopEverything()
{
    isPlaying.store (false);
    heldMeasureKeyCount = 0;
    latchedMeasureKeyCount = 0;
    sustainPedalDown = false;
    sustainActive.store (false);
    pitchwheel = 0.0f;
    midiPitchBendActive = false;
    modwheel = 0.0f;
    voicePool.cutAll();
}

void PluginProcessor::stopTransport()
{
    if (! isPlaying.load() && heldMeasureKeyCount == 0 && latchedMeasureKeyCount == 0)
        return;

    stopEverything();
    notifyStateListeners (StateChangeType::transport);
}

void PluginProcessor::prepareTransportAndVoices (double newSampleRate, int maximumBlockSize)
{
    juce::ignoreUnused (maximumBlockSize);

    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    clearFiredHits();
    positionInBar = 0.0;
    samplesPerBar = 0.0;

    std::array<VoicePool::LaneTargets, DrumConstants::NUM_LANES> targets;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        targets[(size_t) lane] = currentLaneTargets (lane);

    voicePool.prepare ((int) std::floor (0.02 * sampleRate), targets);

    if (laneBuffers.getNumChannels() < DrumConstants::NUM_LANES * 2 || laneBuffers.getNumSamples() < MAX_RENDER_SAMPLES)
        laneBuffers.setSize (DrumConstants::NUM_LANES * 2, MAX_RENDER_SAMPLES);

    // Written here rather than first by the audio thread: fresh memory faults on its first touch.
    for (int ch = 0; ch < laneBuffers.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clear (laneBuffers.getWritePointer (ch), laneBuffers.getNumSamples());
}

//==============================================================================
PluginProcessor::HostInfo PluginProcessor::readHostInfo() const
{
    HostInfo info;
    auto* head = getPlayHead();

    if (head == nullptr)
        return info;

    const auto position = head->getPosition();

    if (! position.hasValue())
        return info;

    info.hasPosition = true;
    info.playing = position->getIsPlaying() || position->getIsRecording();

    if (const auto bpm = position->getBpm())
    {
        info.hasBpm = true;
        info.bpm = *bpm;
    }

    if (const auto ppq = position->getPpqPosition())
    {
        if (std::isfinite (*ppq))
        {
            info.hasPpq = true;
            info.ppq = *ppq;
        }
    }

    if (const auto sig = position->getTimeSignature())
    {
        info.numerator = sig->numerator;
        info.denominator = sig->denominator;
    }

    return info;
}

double PluginProcessor::updateTempo (const HostInfo& host, int startSample)
{
    double bpm = (double) freeBpm.get();
    double ppq = 0.0;
    bool playing = false;

    if (host.hasPosition)
    {
        playing = host.playing;

        if (syncMode.load())
        {
            if (host.hasBpm)
                bpm = host.bpm;
            if (host.hasPpq)
                ppq = host.ppq;
            if (host.numerator > 0 && host.denominator > 0)
            {
                timeSigNumerator = host.numerator;
                timeSigDenominator = host.denominator;
            }
        }
        else
        {
            timeSigNumerator = 4;
            timeSigDenominator = 4;
        }
    }

    // A tempo of zero, below or not a number would make the bar length unusable: keep the last one.
    if (! isUsableTempo (bpm))
        bpm = lastBpm;

    lastBpm = bpm;
    hostPlaying = playing;
    currentBpm.store (bpm);

    // Later sub-blocks of one callback start where the host's position has moved to by then.
    if (startSample > 0 && playing)
        ppq += (double) startSample / samplesPerQuarter();

    const double previous = samplesPerBar.get();
    const double speed = playbackSpeed.get() > 0.0f ? (double) playbackSpeed.get() : 1.0;
    const double bar = sampleRate / (bpm / 60.0)
                       * ((double) timeSigNumerator.get() * 4.0 / (double) timeSigDenominator.get()) / speed;
    samplesPerBar = bar;

    // Free-running tempo change: the play position keeps its fraction of the bar.
    if (isPlaying.load() && ! hostLocked && previous > 0.0 && bar > 0.0 && differsRelative (bar, previous))
    {
        double position = positionInBar.get() * bar / previous;

        if (position >= bar)
            position = std::fmod (position, bar);

        positionInBar = position;
    }

    return ppq;
}

//==============================================================================
void PluginProcessor::startFree (int bar, double position)
{
    isPlaying.store (true);
    playingBar = bar;
    currentBar = bar;
    positionInBar = position;
    clearFiredHits();
}

void PluginProcessor::startSynced (double startPpq, int bar, double blockPpq)
{
    const double r = positiveModulo (startPpq, SIXTEENTH);

    if (r > SIXTEENTH * 0.5)
    {
        // Past the middle of a sixteenth: wait for the next sixteenth line.
        pendingStart = true;
        pendingStartPpq = startPpq - r + SIXTEENTH;
        pendingStartBar = bar;
        return;
    }

    placeSyncedStart (startPpq - r, bar, blockPpq);
}

void PluginProcessor::placeSyncedStart (double barStartPpq, int bar, double blockPpq)
{
    const double q = quartersPerBar();
    const double barLength = samplesPerBar.get();

    isPlaying.store (true);
    playingBar = bar;
    currentBar = bar;
    hostBarOriginPpq = positiveModulo (barStartPpq, q);

    // A start inside this block puts the position just before the bar end, and the scheduler's
    // wrap places the first hits at the sample where the start falls. Hits between the sixteenth
    // line and the block start still play.
    const double position = snapToSample (positiveModulo (blockPpq - hostBarOriginPpq + q, q) / q * barLength, barLength);
    positionInBar = position;
    catchUpSamples = position <= barLength / 16.0 ? position : 0.0;
    clearFiredHits();
}

void PluginProcessor::applyEditorRequests (double blockPpq)
{
    const int bar = playRequestBar.exchange (-1);

    if (bar >= 0)
    {
        if (isPlaying.load())
        {
            // Switches the bar without restarting the position.
            playingBar = bar;
            currentBar = bar;
        }
        else if (syncMode.load() && hostPlaying.get() && samplesPerBar.get() > 0.0)
        {
            startSynced (blockPpq, bar, blockPpq);
        }
        else
        {
            startFree (bar, 0.0);
        }
    }

    if (stopRequest.exchange (false))
    {
        isPlaying.store (false);
        latchedMeasureKeyCount = 0;
        pendingStart = false;
    }
}

void PluginProcessor::applyPendingStart (int numSamples, double blockPpq)
{
    if (! pendingStart)
        return;

    if (! hostPlaying.get() || ! syncMode.load() || samplesPerBar.get() <= 0.0)
    {
        pendingStart = false;
        return;
    }

    if (blockPpq + (double) numSamples / samplesPerQuarter() <= pendingStartPpq)
        return;

    placeSyncedStart (pendingStartPpq, pendingStartBar, blockPpq);
    pendingStart = false;
    notifyStateListeners (StateChangeType::transport);
}

void PluginProcessor::applyHostLock (int numSamples, double blockPpq)
{
    if (! isPlaying.load())
    {
        hostLocked = false;
        expectedHostPosition = -1.0;
        lastHostPpq = -1.0;
        return;
    }

    const double bar = samplesPerBar.get();

    if (! (syncMode.load() && hostPlaying.get() && bar > 0.0))
    {
        hostLocked = false;
        expectedHostPosition = -1.0;
        lastHostPpq = -1.0;
        return;
    }

    const double q = quartersPerBar();
    const double ppq = blockPpq;

    if (lastHostPpq >= 0.0 && ppq < lastHostPpq - 0.5)
    {
        // The host jumped back (a loop): the nearest sixteenth line becomes the bar start.
        const double r = positiveModulo (ppq, SIXTEENTH);
        const double barStart = r > SIXTEENTH * 0.5 ? ppq - r + SIXTEENTH : ppq - r;
        hostBarOriginPpq = positiveModulo (barStart, q);
        clearFiredHits();
        expectedHostPosition = -1.0;
    }

    lastHostPpq = ppq;
    const double hostPosition = snapToSample (positiveModulo (ppq - hostBarOriginPpq, q) / q * bar, bar);
    const double blockLength = (double) numSamples;

    if (positionInBar.get() > 0.75 * bar && hostPosition < 0.25 * bar)
    {
        // The host crossed into the next bar. When the previous block already reached past the bar
        // end, its wrap started this pass and its marks must stay, or a jittery host position would
        // fire the bar's first hits twice; otherwise a new pass starts here.
        if (expectedHostPosition < 0.0 || expectedHostPosition <= bar)
            clearFiredHits();

        // A host position a little past the bar line still plays the hits between the line and it.
        if (expectedHostPosition >= 0.0)
        {
            const double d = hostPosition - (expectedHostPosition - bar);

            if (d > 0.0 && d < 3.0 * blockLength)
                catchUpSamples = juce::jmax (catchUpSamples, d);
        }
    }
    else if (expectedHostPosition >= 0.0)
    {
        const double d = hostPosition - expectedHostPosition;

        // The host moved on a little further than expected (a dropped block): the skipped hits still play.
        if (d > 0.0 && d < 3.0 * blockLength)
            catchUpSamples = juce::jmax (catchUpSamples, d);
    }

    positionInBar = hostPosition;
    expectedHostPosition = hostPosition + blockLength;
    hostLocked = true;
}

//==============================================================================
bool PluginProcessor::handleMidiInput (const juce::MidiBuffer& midi, int startSample, int numSamples, double blockPpq)
{
    bool transportChanged = false;

    for (const auto meta : midi)
    {
        const int offset = offsetInSubBlock (meta.samplePosition, startSample, numSamples, callbackSamples);

        if (offset < 0 || meta.numBytes < 2)
            continue;

        const int status = meta.data[0] & 0xf0;
        const int d1 = meta.data[1] & 0x7f;
        const int d2 = meta.numBytes >= 3 ? (meta.data[2] & 0x7f) : 0;

        if (status == 0xb0)
        {
            if (d1 == 1)
                modwheel = juce::jmin (1.0f, (float) d2 / 127.0f);

            if (d1 == 64)
            {
                if (d2 >= 64)
                {
                    if (! sustainPedalDown)
                    {
                        sustainPedalDown = true;
                        sustainActive.store (true);
                    }
                }
                else if (sustainPedalDown)
                {
                    sustainPedalDown = false;
                    sustainActive.store (false);

                    if (heldMeasureKeyCount > 0)
                    {
                        playingBar = heldMeasureKeys[heldMeasureKeyCount - 1];
                        currentBar = heldMeasureKeys[heldMeasureKeyCount - 1];
                        transportChanged = true;
                    }
                    else if (isPlaying.load())
                    {
                        isPlaying.store (false);
                        transportChanged = true;
                    }

                    latchedMeasureKeyCount = 0;
                }
            }

            continue;
        }

        if (status == 0xe0)
        {
            const float wheel = (float) ((d2 * 128 + d1) - 8192) / 8192.0f;
            pitchwheel = wheel;
            midiPitchBendActive = std::abs (wheel) > 0.01f;
            continue;
        }

        const bool noteOn = status == 0x90 && d2 > 0;
        const bool noteOff = status == 0x80 || (status == 0x90 && d2 == 0);

        if (! noteOn && ! noteOff)
            continue;

        const auto bit = (std::uint64_t) 1 << (d1 & 63);
        (noteOn ? noteOnMask : noteOffMask)[d1 >> 6].fetch_or (bit);

        if (noteOn && midiMapping.learnSlot.load() >= 0)
        {
            // A learned note is not also a measure key in this pass.
            if (midiMapping.learnNote (d1))
                continue;
        }

        const int measure = measureForNote (d1);

        if (measure >= 0 && measure < DrumConstants::NUM_BARS)
            handleMeasureKey (measure, noteOn, offset, blockPpq, transportChanged);
    }

    return transportChanged;
}

int PluginProcessor::measureForNote (int note) const noexcept
{
    // The first measure slot holding the note decides.
    for (int slot = MidiMapping::FIRST_MEASURE_SLOT; slot < MidiMapping::NUM_SLOTS; ++slot)
        if (midiMapping.slots[slot].note.load() == note)
            return midiMapping.slots[slot].measure;

    return -1;
}

void PluginProcessor::handleMeasureKey (int bar, bool pressed, int eventOffset, double blockPpq, bool& transportChanged)
{
    if (pressed)
    {
        if (heldMeasureKeyCount < MAX_MEASURE_KEYS)
            heldMeasureKeys[heldMeasureKeyCount++] = bar;

        latchedMeasureKeyCount = 0;

        if (isPlaying.load())
        {
            playingBar = bar;
            currentBar = bar;
        }
        else if (syncMode.load() && hostPlaying.get() && samplesPerBar.get() > 0.0)
        {
            startSynced (blockPpq + (double) eventOffset / samplesPerQuarter(), bar, blockPpq);
        }
        else
        {
            // The bar begins exactly at the key press.
            startFree (bar, -(double) eventOffset);
        }

        transportChanged = true;
        return;
    }

    for (int i = 0; i < heldMeasureKeyCount; ++i)
    {
        if (heldMeasureKeys[i] == bar)
        {
            for (int j = i + 1; j < heldMeasureKeyCount; ++j)
                heldMeasureKeys[j - 1] = heldMeasureKeys[j];
            --heldMeasureKeyCount;
            break;
        }
    }

    if (sustainPedalDown)
    {
        bool latched = false;

        for (int i = 0; i < latchedMeasureKeyCount; ++i)
            latched = latched || latchedMeasureKeys[i] == bar;

        if (! latched && latchedMeasureKeyCount < MAX_MEASURE_KEYS)
            latchedMeasureKeys[latchedMeasureKeyCount++] = bar;

        return;
    }

    if (heldMeasureKeyCount > 0)
    {
        const int previous = heldMeasureKeys[heldMeasureKeyCount - 1];

        if (pendingStart)
            pendingStartBar = previous;
        else
        {
            playingBar = previous;
            currentBar = previous;
        }

        transportChanged = true;
    }
    else
    {
        isPlaying.store (false);
        pendingStart = false;
    }
}

void PluginProcessor::triggerMidiNotes (const juce::MidiBuffer& midi, int startSample, int numSamples)
{
    for (const auto meta : midi)
    {
        const int offset = offsetInSubBlock (meta.samplePosition, startSample, numSamples, callbackSamples);

        if (offset < 0 || meta.numBytes < 3)
            continue;

        const int status = meta.data[0] & 0xf0;
        const int note = meta.data[1] & 0x7f;
        const int velocity = meta.data[2] & 0x7f;

        if (status != 0x90 || velocity == 0)
            continue;

        if (measureForNote (note) >= 0)
            continue;

        MidiMapping::ArticulationResult result;

        if (midiMapping.getArticulationForNote (note, result))
            triggerVoiceWithArticulation (result.lane, result.articulation, velocity, true, 0.0f, 0.0f, offset);
    }
}

void PluginProcessor::triggerAuditions()
{
    auditionQueue.popAll ([this] (const AuditionQueue::Hit& hit) {
        if (hit.lane >= 0 && hit.velocity >= 1)
            triggerVoiceWithArticulation (hit.lane, hit.articulation, hit.velocity, false, hit.spread, hit.tune, 0);
    });
}
