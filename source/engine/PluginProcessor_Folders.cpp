#include "engine/PluginProcessor.h"

#include "presets/PresetPaths.h"

#include <limits>

namespace
{
const char* const packFileName = "samples.kpak";
const char* const pointerFileName = "samples_path.txt";

// The pointer file holds one folder path; a file this long is no such path and is not read whole.
constexpr juce::int64 maxPointerFileBytes = 64 * 1024;

constexpr int loaderStopTimeoutMs = 5000;

// An opened part keeps its file open while sounds made from it live (and the previous set stays open
// while a reload replaces it), so a set is held to this many parts, well inside the open-file limits.
constexpr int maxPackParts = 128;

/** Part n of a split pack: the pack's name without extension, "_", n, then its extension. */
juce::File partFile (const juce::File& packFile, int index)
{
    return packFile.getSiblingFile (packFile.getFileNameWithoutExtension() + "_" + juce::String (index)
                                    + packFile.getFileExtension());
}

/** The files a load actually opens: the pack itself or its first numbered part. */
bool folderHoldsPack (const juce::File& folder)
{
    const auto pack = folder.getChildFile (packFileName);
    return pack.existsAsFile() || partFile (pack, 0).existsAsFile();
}
} // namespace

//==============================================================================
juce::File PluginProcessor::getPresetsDirectory() { return PresetPaths::getPresetsRoot(); }
juce::File PluginProcessor::getSettingsDirectory() { return getPresetsDirectory().getChildFile ("Settings"); }

juce::File PluginProcessor::getSamplesDirectory()
{
    const auto pointer = getSettingsDirectory().getChildFile (pointerFileName);

    if (pointer.existsAsFile() && pointer.getSize() <= maxPointerFileBytes)
    {
        // The whole text is the path: a second line makes it name no folder.
        const auto path = pointer.loadFileAsString().trim();

        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
        {
            const juce::File folder (path);

            if (folder.isDirectory())
                return folder;
        }
    }

    return getPresetsDirectory().getChildFile ("Samples");
}

bool PluginProcessor::validateSamplesDirectory (const juce::File& folder)
{
    return folder.isDirectory() && folderHoldsPack (folder);
}

//==============================================================================
void PluginProcessor::startInitialPackLoad()
{
    const auto folder = getSamplesDirectory();

    if (! folderHoldsPack (folder))
    {
        samplesMissing = true;
        return;
    }

    if (! claimLoading())
        return;

    const auto packFile = folder.getChildFile (packFileName);
    startLoaderThread ([this, packFile] { runSamplePackLoad (packFile); });
}

void PluginProcessor::reloadSamples()
{
    devSettings.initialize (getSettingsDirectory());

    const auto folder = getSamplesDirectory();

    if (! folderHoldsPack (folder))
    {
        samplesMissing = true;
        return;
    }

    if (! claimLoading())
        return;

    samplesMissing = false;

    const auto packFile = folder.getChildFile (packFileName);
    startLoaderThread ([this, packFile] { runSamplePackLoad (packFile); });
}

void PluginProcessor::runSamplePackLoad (const juce::File& packFile)
{
    sampleManager.cancelRoundRobinLoad = true;
    sampleManager.stopRoundRobinLoader();

    loadSamplesFromPack (packFile);

    isLoading = false;
}

bool PluginProcessor::claimLoading() noexcept
{
    if (isLoading.load())
        return false;

    // Progress first: the editor reads the flag, then the progress.
    sampleManager.loadProgress = 0.0f;

    bool expected = false;
    return isLoading.compare_exchange_strong (expected, true);
}

bool PluginProcessor::loadShouldStop() const
{
    return shuttingDown.load() || juce::Thread::currentThreadShouldExit();
}

void PluginProcessor::loadSamplesFromPack (const juce::File& packFile)
{
    if (loadShouldStop())
        return;

    // The new set is gathered aside; the previous packs stay with the library (and with every
    // sound and voice made from them) until the library has been handed the new ones.
    std::vector<SamplePack::Ptr> opened;

    const auto openInto = [&opened] (const juce::File& file) {
        auto pack = std::make_shared<SamplePack>();
        const auto ok = pack->open (file);

        // A refused pack is left out of the set; its reason, like that of dropped entries, is logged.
        if (pack->problem.isNotEmpty())
            juce::Logger::writeToLog ("Sample pack " + file.getFullPathName() + (ok ? ": " : " refused: ")
                                      + pack->problem);

        if (ok)
            opened.push_back (std::move (pack));
    };

    if (partFile (packFile, 0).existsAsFile())
    {
        // A part that does not open is skipped; the first missing number ends the set.
        for (int n = 0; n < std::numeric_limits<int>::max(); ++n)
        {
            if (loadShouldStop())
                return;

            const auto part = partFile (packFile, n);

            if (! part.existsAsFile())
                break;

            if (n == maxPackParts)
            {
                juce::Logger::writeToLog ("Sample pack " + part.getFullPathName() + " and the parts after it"
                                                                                    " are not opened: a set has at most "
                                          + juce::String (maxPackParts)
                                          + " parts");
                break;
            }

            openInto (part);
        }
    }
    else if (packFile.existsAsFile())
    {
        openInto (packFile);
    }

    // Nothing opened: the library keeps playing the set it has, which stays valid through shared
    // ownership even when its files have gone.
    if (opened.empty() || shuttingDown.load())
        return;

    sampleManager.loadFromPacks (opened, [this] { return loadShouldStop(); });
    samplePacks = std::move (opened);
}

//==============================================================================
void PluginProcessor::updateLoadedMemory()
{
    // The library keeps the total as it changes its lanes, so this reads no lane and takes no lock
    // that the audio thread could find busy.
    const auto bytes = juce::jmax ((std::int64_t) 0, sampleManager.getPreloadedBytes());
    loadedMemoryMB = (float) bytes * (1.0f / 1048576.0f);
}

//==============================================================================
void PluginProcessor::stopLoaderThread()
{
    if (loaderThread == nullptr)
        return;

    // juce::Thread::stopThread kills a thread that outlives its time-out, which would leave the
    // library and its locks half-written: ask, wait the usual limit, then wait on. Jobs poll
    // between sounds, so the second wait is short.
    loaderThread->signalThreadShouldExit();

    if (! loaderThread->waitForThreadToExit (loaderStopTimeoutMs))
        loaderThread->waitForThreadToExit (-1);
}

void PluginProcessor::startLoaderThread (std::function<void()> job)
{
    stopLoaderThread();

    loaderThread = std::make_unique<BackgroundLoadThread>();
    loaderThread->job = [this, job = std::move (job)] {
        try
        {
            job();
        }
        catch (const std::exception& e)
        {
            abandonLoad (e.what());
        }
        catch (...)
        {
            abandonLoad ("unknown exception");
        }
    };
    loaderThread->startThread (juce::Thread::Priority::normal);
}

void PluginProcessor::abandonLoad (const char* what) noexcept
{
    // Whatever the job got to stays (the library keeps the sounds it made, which share their packs);
    // the flags that would block every later load are cleared first.
    presetLoadInProgress = false;
    sampleManager.loadProgress = 1.0f;
    isLoading = false;

    try
    {
        samplePacks = sampleManager.getPacks();
        juce::Logger::writeToLog (juce::String ("A background load stopped: ") + what);
    }
    catch (...)
    {
    }
}

void PluginProcessor::stopLoaderForShutdown()
{
    // shuttingDown is already set, so a pack load ends at its next sound.
    stopLoaderThread();
    loaderThread.reset();
}
