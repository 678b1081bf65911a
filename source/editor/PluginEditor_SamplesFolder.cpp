#include "editor/PluginEditor.h"

#include "common/AtomicFile.h"
#include "ui/NativeDialogs.h"

// When the processor found no sample pack, each editor that opens asks for the samples folder: an
// OK/Cancel box, then a folder chooser. A folder that holds the pack (or whose parent does) is
// written as the whole text of the pointer file the processor reads, and the pack is loaded again.

namespace
{
NativeDialogs::MessageBox warningBox (const char* title, const char* message)
{
    NativeDialogs::MessageBox box;
    box.icon = juce::MessageBoxIconType::WarningIcon;
    box.title = title;
    box.message = message;
    return box;
}

/** Writes the samples folder's path as the pointer file's entire content (UTF-8, no byte-order
    mark, no line break), creating the settings folder first when there is none. */
bool writeSamplesPointer (const juce::File& samplesFolder)
{
    const auto pointer = PluginProcessor::getSettingsDirectory().getChildFile ("samples_path.txt");
    const auto settings = pointer.getParentDirectory();

    if (settings.getFullPathName().isEmpty())
        return false;

    if (! settings.isDirectory() && settings.createDirectory().failed())
        return false;

    return AtomicFile::writeText (pointer, samplesFolder.getFullPathName());
}
} // namespace

void PluginEditor::checkForMissingSamples()
{
    auto box = warningBox ("Samples Not Found", "ZORV could not find its sample files.\n\n"
                                                "If you moved the samples folder, click OK to select the new location.");
    box.withCancel = true;

    // The box may outlive the editor: an OK after it closed opens nothing.
    box.onClose = [editor = juce::Component::SafePointer<PluginEditor> (this)] (int result) {
        if (result == 1 && editor != nullptr)
            editor->showSamplesFolderPicker();
    };

    NativeDialogs::showAsync (std::move (box));
}

void PluginEditor::showSamplesFolderPicker()
{
    // A new chooser replaces (and so closes) an earlier one.
    samplesFolderChooser = std::make_unique<juce::FileChooser> ("Select Samples Folder", PluginProcessor::getSamplesDirectory(),
                                                                juce::String(), true, false, nullptr);

    NativeDialogs::launchAsync (*samplesFolderChooser,
                                juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [editor = juce::Component::SafePointer<PluginEditor> (this)] (const juce::File& result) {
                                    if (editor != nullptr)
                                        editor->samplesFolderChosen (result);
                                });
}

void PluginEditor::samplesFolderChosen (const juce::File& result)
{
    // A cancelled chooser gives no path.
    if (result.getFullPathName().isEmpty() || ! result.isDirectory())
        return;

    // A pick one level inside the samples folder is taken as the folder itself; one above it is not.
    auto chosen = result;
    bool valid = PluginProcessor::validateSamplesDirectory (result);

    if (! valid && PluginProcessor::validateSamplesDirectory (result.getParentDirectory()))
    {
        chosen = result.getParentDirectory();
        valid = true;
    }

    if (! valid)
    {
        NativeDialogs::showAsync (warningBox ("Invalid Samples Folder",
                                              "The selected folder doesn't contain a valid Samples folder with .kpak files.\n\n"
                                              "Please select the folder containing your ZORV samples."));
        return;
    }

    if (! writeSamplesPointer (chosen))
    {
        NativeDialogs::showAsync (warningBox ("Error", "Failed to save the content folder path. Check file permissions."));
        return;
    }

    processor.reloadSamples();
}
