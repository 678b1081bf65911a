// MIDI files dropped on the window: which bar takes the file, which of the dropped paths is read,
// what the lanes show afterwards, and the files that change nothing (with a warning where the user
// needs to know why).
#include "presets/MidiBar.h"
#include "presets/PatternXml.h"
#include "support/EditorFixture.h"
#include "support/MidiFileBytes.h"
#include "support/ScopedNativeDialogs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using Content = EditorFixture::Content;
using Type = PluginProcessor::StateChangeType;

struct Notices final : PluginProcessor::StateListener
{
    void stateChanged (Type type) override { types.push_back (type); }
    std::vector<Type> types;
};

/** Four kicks on the quarter notes: the kick lane of the bar that takes it gets four steps. */
juce::MemoryBlock quarterKicks() { return MidiFileBytes::hitsAt ({ 0.0, 960.0, 1920.0, 2880.0 }); }

/** While it lives, opens the named pipe for writing and closes it again, over and over, without ever
    blocking: a reader stuck in opening the pipe is let go and reads an empty file. A drop that
    wrongly opens a pipe then fails the test with the wrong outcome instead of hanging it. */
class PipeReleaser
{
public:
    explicit PipeReleaser (const juce::File& pipe)
        : path (pipe.getFullPathName().toStdString()),
          thread ([this] {
              while (! stop.load())
              {
                  if (const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                      ::close (fd);

                  std::this_thread::sleep_for (std::chrono::milliseconds (20));
              }
          })
    {
    }

    ~PipeReleaser()
    {
        stop = true;
        thread.join();
    }

private:
    const std::string path;
    std::atomic<bool> stop { false };
    std::thread thread;
};

class MidiDrop : public ::testing::Test
{
protected:
    MidiDrop()
    {
        folder.createDirectory();
        p().addStateListener (&notices);
    }

    ~MidiDrop() override
    {
        p().removeStateListener (&notices);
        folder.deleteRecursively();
    }

    PluginProcessor& p() { return f.processor(); }

    juce::String write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        // (Writing no bytes would delete the file.)
        EXPECT_TRUE (bytes.isEmpty() ? file.deleteFile() && file.create().wasOk()
                                     : file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file.getFullPathName();
    }

    void showPage (const char* page) { f.design().navigateTo (page); }

    /** The centre of an element in the editor's coordinates. */
    juce::Point<int> centreOf (const juce::String& name)
    {
        auto& element = f.element (name);
        return f.editor().getLocalArea (&element, element.getLocalBounds()).getCentre();
    }

    void drop (const juce::StringArray& files, juce::Point<int> at) { f.editor().filesDropped (files, at.x, at.y); }

    /** The whole pattern as text. */
    juce::String patternText()
    {
        juce::XmlElement xml ("Pattern");
        PatternXml::write (xml, p().pattern);
        return xml.toString();
    }

    /** Every bar empty: the kick lane's step count then tells which bar took a file. */
    void clearAllBars()
    {
        for (auto& bar : p().pattern)
            bar.reset();
    }

    int kickSteps (int bar) { return p().pattern[bar].lanes[DrumConstants::kick].numSteps.get(); }

    EditorFixture f { Content::presets };
    ScopedNativeDialogs dialogs;
    Notices notices;
    juce::File folder = uniqueTempFolder ("zorv_midi_drop");
};

TEST_F (MidiDrop, AcceptsDragsThatCarryAMidiFile)
{
    const std::pair<juce::StringArray, bool> cases[] = {
        { { "/a/beat.mid" }, true },
        { { "/a/BEAT.MIDI" }, true },
        { { "/a/notes.txt", "/a/groove.Mid" }, true },
        { { "/a/beat.mid.txt" }, false },
        { { "/a/mid" }, false },
        { {}, false },
    };

    for (const auto& [files, wanted] : cases)
        EXPECT_EQ (f.editor().isInterestedInFileDrag (files), wanted) << files.joinIntoString (", ");
}

TEST_F (MidiDrop, ABarButtonTakesTheFileElseTheBarOnShow)
{
    clearAllBars();
    showPage ("beatmaker");
    p().currentBar = 0;
    const auto file = write ("kicks.mid", quarterKicks());
    p().beatModified.store (false);

    // Onto the third bar's button: bar index 2, while the first bar stays on show as it was.
    drop ({ file }, centreOf ("btn_bar3"));
    EXPECT_EQ (kickSteps (2), 4);
    EXPECT_EQ (kickSteps (0), 8);
    EXPECT_EQ (p().currentBar.get(), 0);
    EXPECT_EQ (f.editor().getStepLane (DrumConstants::kick)->numSteps, 8);
    EXPECT_TRUE (p().beatModified.load()) << "the modified check ran";
    EXPECT_EQ (notices.types, std::vector<Type> { Type::pattern });

    // Anywhere else on the page: the bar on show, and its lanes show the file at once.
    p().currentBar = 5;
    drop ({ file }, centreOf ("lane4_steps"));
    EXPECT_EQ (kickSteps (5), 4);
    const auto* lane = f.editor().getStepLane (DrumConstants::kick);
    EXPECT_EQ (lane->numSteps, 4);
    for (int step = 0; step < 4; ++step)
        EXPECT_GT (lane->steps[(size_t) step].velocity[0], 0.0f) << step;

    // Over the place of a bar button while the kit page is in view: the button is not under the
    // pointer, so the bar on show takes it.
    showPage ("home");
    p().currentBar = 6;
    drop ({ file }, centreOf ("btn_bar2"));
    EXPECT_EQ (kickSteps (6), 4);
    EXPECT_EQ (kickSteps (1), 8);

    EXPECT_TRUE (dialogs.boxes.empty());
}

TEST_F (MidiDrop, TheFirstMidiFileThatExistsIsRead)
{
    clearAllBars();
    folder.getChildFile ("folder.mid").createDirectory();
    const auto first = write ("first.mid", quarterKicks());
    const auto second = write ("second.midi", MidiFileBytes::hitsAt ({ 0.0 }, 38));
    const auto text = write ("notes.txt", quarterKicks());

    drop ({ folder.getChildFile ("missing.mid").getFullPathName(), folder.getChildFile ("folder.mid").getFullPathName(),
            text, first, second },
          { 1, 1 });

    EXPECT_EQ (kickSteps (0), 4);
    EXPECT_FLOAT_EQ (p().pattern[0].lanes[DrumConstants::snare].steps[0][0].velocity.get(), 0.0f) << "later files are left alone";

    // Nothing to read: nothing happens.
    const auto before = patternText();
    drop ({ text, folder.getChildFile ("missing.mid").getFullPathName() }, { 1, 1 });
    EXPECT_EQ (patternText(), before);
    EXPECT_TRUE (dialogs.boxes.empty());
}

TEST_F (MidiDrop, AFileThatCannotBeImportedChangesNothing)
{
    const auto kicks = quarterKicks();
    const char riff[] = "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0";

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* warning; // the box's title, or null for none
    };

    const Case cases[] = {
        { "a well-formed file over 16 MB", MidiFileBytes::paddedTo (kicks, MidiBar::maxFileBytes + 1), "MIDI File Too Large" },
        { "a wave file named .mid", { riff, sizeof (riff) }, "Not a MIDI File" },
        { "an empty file", {}, "Not a MIDI File" },
        { "a file timed in SMPTE frames", MidiFileBytes::write ({ { { { 0.0, 36 } }, {} } }, -1), "Not a MIDI File" },
        { "notes the mapping does not know", MidiFileBytes::hitsAt ({ 0.0, 960.0 }, 22), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dialogs.boxes.clear();
        notices.types.clear();
        const auto before = patternText();

        drop ({ write ("dropped.mid", c.bytes) }, { 1, 1 });

        EXPECT_EQ (patternText(), before);
        EXPECT_TRUE (notices.types.empty());

        if (c.warning == nullptr)
        {
            EXPECT_TRUE (dialogs.boxes.empty());
            continue;
        }

        ASSERT_EQ (dialogs.boxes.size(), 1u);
        EXPECT_EQ (dialogs.boxes[0].title, c.warning);
        EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_TRUE (dialogs.boxes[0].message.contains ("dropped.mid")) << dialogs.boxes[0].message;
    }

    // A file of exactly 16 MB is taken.
    dialogs.boxes.clear();
    clearAllBars();
    drop ({ write ("dropped.mid", MidiFileBytes::paddedTo (kicks, MidiBar::maxFileBytes)) }, { 1, 1 });
    EXPECT_EQ (kickSteps (p().currentBar.get()), 4);
    EXPECT_TRUE (dialogs.boxes.empty());
}

TEST_F (MidiDrop, OnlyARegularFileIsRead)
{
    // Each named .mid: a named pipe no one writes to (opening it to read would wait for a writer), a
    // folder, a link to an endless device, and a link to a regular file of /proc that reports a size
    // of 0 but reads on and on (the page table of this process's address space).
    const auto pipe = folder.getChildFile ("pipe.mid");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto zero = folder.getChildFile ("zero.mid");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    const auto subfolder = folder.getChildFile ("x.mid");
    ASSERT_TRUE (subfolder.createDirectory());
    const auto endless = folder.getChildFile ("endless.mid");
    ASSERT_TRUE (juce::File ("/proc/self/pagemap").createSymbolicLink (endless, true));

    const PipeReleaser releaser (pipe);

    const std::pair<juce::File, const char*> cases[] = {
        { pipe, "MIDI File Not Read" },
        { subfolder, "MIDI File Not Read" },
        { zero, "MIDI File Not Read" },
        { endless, "MIDI File Too Large" },
    };

    for (const auto& [file, warning] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        dialogs.boxes.clear();
        notices.types.clear();
        const auto before = patternText();

        drop ({ file.getFullPathName() }, { 1, 1 });

        EXPECT_EQ (patternText(), before);
        EXPECT_TRUE (notices.types.empty());
        ASSERT_EQ (dialogs.boxes.size(), 1u);
        EXPECT_EQ (dialogs.boxes[0].title, warning);
        EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_TRUE (dialogs.boxes[0].message.contains (file.getFileName())) << dialogs.boxes[0].message;
    }
}
} // namespace
