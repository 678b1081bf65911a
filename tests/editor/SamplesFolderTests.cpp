/*
 * Checks what the editor does with a picked samples folder, through three things a pick can
 * change: the pointer file, the processor's samplesMissing flag and the recorded message boxes.
 * The fixture starts with stale text in the pointer file, so a rewrite and an untouched file can
 * be told apart byte for byte. Several tests hand a folder straight to samplesFolderChosen; later
 * ones go through the prompt, its answer and the chooser's callback, and two of them close the
 * editor in between to see that late answers have no effect.
 */
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedNativeDialogs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
/** A processor that found no sample pack, its editor, and the native dialogs recorded. The presets
    root holds "Packs/Samples" with a pack file and an "Extra" folder inside it. */
class SamplesFolder : public ::testing::Test
{
protected:
    // The pack file is created empty, so these tests depend on its being there and not on its
    // content. The stale text ends in a line break, which the exact byte comparison would catch if
    // any of it survived.
    SamplesFolder()
    {
        samples.getChildFile ("Extra").createDirectory();
        samples.getChildFile ("samples.kpak").create();
        pointer().replaceWithText ("earlier content that must go\n");
    }

    // A good pick starts a loader thread. The wait runs in the destructor body, before the members
    // and so the processor are destroyed.
    ~SamplesFolder() override { fixture.waitForPackLoad(); }

    PluginProcessor& processor() { return fixture.processor(); }
    PluginEditor& editor() { return fixture.editor(); }
    EditorTestAccess access() { return { editor() }; }
    juce::File settings() const { return fixture.presetsRoot().getChildFile ("Settings"); }
    juce::File pointer() const { return settings().getChildFile ("samples_path.txt"); }

    /** The pointer file must hold exactly the folder's path: UTF-8, no byte-order mark, no line break. */
    void expectPointerNames (const juce::File& folder)
    {
        // Bytes are compared because loading the file as text would hide a byte-order mark.
        const auto path = folder.getFullPathName();
        const juce::MemoryBlock expected (path.toRawUTF8(), path.getNumBytesAsUTF8());
        EXPECT_EQ (bytesOf (pointer()), expected) << pointer().loadFileAsString();
        EXPECT_EQ (PluginProcessor::getSamplesDirectory(), folder);
    }

    // A loader thread that exists shows that loading was started; nothing here waits for its
    // result.
    void expectReloaded()
    {
        EXPECT_FALSE (processor().samplesMissing.load());
        EXPECT_NE (processor().loaderThread, nullptr);
        EXPECT_TRUE (dialogs.boxes.empty()) << dialogs.boxTitles().joinIntoString (", ");
    }

    EditorFixture fixture { EditorFixture::Content::none };
    ScopedNativeDialogs dialogs; // after the fixture: the editor's own prompt went to the test main's
    // Must stay below the fixture: members are initialised in declaration order and this one asks
    // the fixture for its root.
    juce::File samples = fixture.presetsRoot().getChildFile ("Packs").getChildFile ("Samples");
};

TEST_F (SamplesFolder, TheFolderHoldingThePackIsWrittenAsThePointerAndReloaded)
{
    // The flag has to start out set, or finding it cleared afterwards would prove nothing about
    // the pick.
    ASSERT_TRUE (processor().samplesMissing.load());

    access().samplesFolderChosen (samples);

    expectPointerNames (samples);
    expectReloaded();
}

TEST_F (SamplesFolder, AFolderInsideThePackFolderStoresThePackFolder)
{
    // "Extra" has no pack file of its own, so the folder above it is the one stored.
    access().samplesFolderChosen (samples.getChildFile ("Extra"));

    expectPointerNames (samples);
    expectReloaded();
}

TEST_F (SamplesFolder, AMissingSettingsFolderIsCreated)
{
    // This deletes the pointer file too, so the pick has to create the folder before it can write.
    ASSERT_TRUE (settings().deleteRecursively());

    access().samplesFolderChosen (samples);

    expectPointerNames (samples);
    expectReloaded();
}

TEST_F (SamplesFolder, AFolderWithoutThePackChangesNothingAndSaysSo)
{
    const auto before = bytesOf (pointer());

    // Both picks lie above the pack folder, "Packs" and then the root, so the pack is not searched
    // for downwards. Clearing the boxes on each pass lets the count of one stand for that pick
    // alone.
    for (const auto& picked : { samples.getParentDirectory(), fixture.presetsRoot() })
    {
        SCOPED_TRACE (picked.getFullPathName());
        dialogs.boxes.clear();

        access().samplesFolderChosen (picked);

        ASSERT_EQ (dialogs.boxes.size(), 1u);
        EXPECT_EQ (dialogs.boxes[0].title, "Invalid Samples Folder");
        EXPECT_FALSE (dialogs.boxes[0].withCancel);
        EXPECT_EQ (bytesOf (pointer()), before);
        EXPECT_TRUE (processor().samplesMissing.load());
    }
}

TEST_F (SamplesFolder, ACancelledOrVanishedPickDoesNothing)
{
    const auto before = bytesOf (pointer());

    // An empty File is what a cancelled JUCE chooser returns. The next two picks are a path that
    // was never created and a path that exists but is a file; these stay silent, unlike a real
    // folder without the pack.
    access().samplesFolderChosen (juce::File());
    access().samplesFolderChosen (samples.getChildFile ("gone"));
    access().samplesFolderChosen (samples.getChildFile ("samples.kpak"));

    EXPECT_TRUE (dialogs.boxes.empty());
    EXPECT_EQ (bytesOf (pointer()), before);
    EXPECT_TRUE (processor().samplesMissing.load());
}

TEST_F (SamplesFolder, APointerThatCannotBeWrittenShowsTheErrorAndReloadsNothing)
{
    const auto before = bytesOf (pointer());

    {
        // The file-size limit fails the write as a full disk would.
        const ScopedFileSizeLimit limit (0);
        // The limit ends with this block, because the replaceWithText further down has to succeed.
        access().samplesFolderChosen (samples);
    }

    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Error");
    EXPECT_EQ (bytesOf (pointer()), before) << "the old pointer stands";
    EXPECT_TRUE (processor().samplesMissing.load());
    EXPECT_EQ (processor().loaderThread, nullptr);

    // A settings "folder" that is a file cannot be created.
    ASSERT_TRUE (settings().deleteRecursively());
    ASSERT_TRUE (settings().replaceWithText ("not a folder"));
    access().samplesFolderChosen (samples);

    // The list was not cleared, so the second failure is at index 1.
    ASSERT_EQ (dialogs.boxes.size(), 2u);
    EXPECT_EQ (dialogs.boxes[1].title, "Error");
    EXPECT_TRUE (processor().samplesMissing.load());
}

//==============================================================================
TEST_F (SamplesFolder, ThePromptLeadsThroughTheChooserToThePointer)
{
    // The recorder is in place by now, so the prompt of this newly opened editor is the first box
    // it holds.
    fixture.openEditor();

    ASSERT_EQ (dialogs.boxes.size(), 1u) << "the new editor asks at once";
    EXPECT_EQ (dialogs.boxes[0].title, "Samples Not Found");
    EXPECT_TRUE (dialogs.boxes[0].withCancel);
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);

    // The first argument is the index of the box and the second the answer: 0 is Cancel, 1 is OK.
    dialogs.close (0, 0);
    EXPECT_TRUE (dialogs.choosers.empty()) << "Cancel opens nothing";

    // Cancelling left samplesMissing set, so a further check asks again.
    access().checkForMissingSamples();
    ASSERT_EQ (dialogs.boxes.size(), 2u);
    dialogs.close (1, 1);
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers[0].chooser, access().samplesFolderChooser());
    EXPECT_EQ (dialogs.choosers[0].flags,
               juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories);

    dialogs.choosers[0].onResult (samples);
    expectPointerNames (samples);
    EXPECT_FALSE (processor().samplesMissing.load());
}

TEST_F (SamplesFolder, AnOkAfterTheEditorClosedOpensNoChooser)
{
    access().checkForMissingSamples();
    ASSERT_EQ (dialogs.boxes.size(), 1u);

    fixture.closeEditor();
    dialogs.close (0, 1);

    EXPECT_TRUE (dialogs.choosers.empty());
}

TEST_F (SamplesFolder, AResultAfterTheEditorClosedWritesNothing)
{
    access().checkForMissingSamples();
    dialogs.close (0, 1);
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    const auto before = bytesOf (pointer());

    // The callback is copied out first, so calling it does not depend on the recorder's entry once
    // the editor is gone.
    auto onResult = dialogs.choosers[0].onResult;
    fixture.closeEditor();
    onResult (samples);

    EXPECT_EQ (bytesOf (pointer()), before);
    EXPECT_TRUE (processor().samplesMissing.load());
}

TEST_F (SamplesFolder, AnEditorWithTheSamplesFoundAsksNothing)
{
    // The flag is cleared by hand with no pack loaded, which is enough to keep the prompt away.
    processor().samplesMissing = false;
    fixture.openEditor();

    EXPECT_TRUE (dialogs.boxes.empty());
}
} // namespace
