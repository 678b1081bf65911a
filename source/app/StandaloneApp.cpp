// The desktop application: the framework's standalone holder in a window of our own (ShellWindow),
// with one quit path for the close button, Ctrl+Q, the window manager and the end-of-session
// signals, each of which saves the plug-in state, the window position and the device setup.
#include "app/QuitSignals.h"
#include "app/ShellWindow.h"
#include "editor/PluginEditor.h"

namespace
{
class ZorvApplication final : public juce::JUCEApplication
{
public:
    ZorvApplication()
    {
        // The same file as the framework's own standalone app writes (~/.config/ZORV.settings on
        // Linux), so settings carry over between the two.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#else
        options.folderName = "";
#endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Before the window, so a signal that comes while the instrument loads still quits cleanly
        // once the message loop runs.
        quitSignals = std::make_unique<QuitSignals> ([this] (int) { systemRequestedQuit(); });

        mainWindow = std::make_unique<ShellWindow> (getApplicationName(), appProperties.getUserSettings(),
                                                    [this] { systemRequestedQuit(); });
        mainWindow->setVisible (true);

        // The size and place it was left at may not fit this screen (another monitor, a zoom that
        // fitted a larger one): the window then comes back fitted to it.
        if (auto* editor = dynamic_cast<PluginEditor*> (mainWindow->pluginHolder->processor->getActiveEditor()))
            editor->keepWindowOnItsScreen();
    }

    void shutdown() override
    {
        // The window writes its position, the holder the device setup, the editor and the
        // processor the user settings; then the shell's settings go to disk.
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
        quitSignals = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // Open dialogs and menus close first; the quit comes once they have gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<ShellWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new ZorvApplication();
}
