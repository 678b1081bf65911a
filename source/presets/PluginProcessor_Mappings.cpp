#include "engine/PluginProcessor.h"

#include "presets/PresetNames.h"
#include "common/AtomicFile.h"
#include "common/SafeXml.h"

namespace
{
constexpr int mappingExtensionLength = 8; // ".mapping"
} // namespace

juce::StringArray PluginProcessor::getAvailableMappings() const
{
    const auto folder = getMappingsDirectory();
    juce::StringArray names;

    if (! folder.isDirectory())
    {
        folder.createDirectory();
        return names;
    }

    for (const auto& file : PresetNames::findFilesRecursively (folder, "*.mapping"))
        names.add (PresetNames::presetNameFor (file, folder, mappingExtensionLength));

    names.sort (true);
    return names;
}

void PluginProcessor::loadMapping (const juce::String& name)
{
    if (! PresetNames::isSafePresetName (name))
        return;

    // Only the exact file: a mapping is never looked for by its base name elsewhere.
    const auto file = PresetNames::childFile (getMappingsDirectory(), name + ".mapping");

    if (! file.existsAsFile())
        return;

    const auto xml = SafeXml::parseFile (file);

    if (xml == nullptr || ! midiMapping.fromXml (*xml))
        return;

    // The file's own "name" attribute may be stale (the file was renamed or moved): its path wins.
    midiMapping.name = name;
    notifyStateListeners (StateChangeType::everything);
}

bool PluginProcessor::saveMapping (const juce::String& name)
{
    if (! PresetNames::isSafePresetName (name))
        return false;

    const auto lastSlash = name.lastIndexOfChar ('/');
    const auto folderPart = name.substring (0, lastSlash + 1);
    const auto legalBase = juce::File::createLegalFileName (name.substring (lastSlash + 1));

    if (legalBase.isEmpty())
        return false;

    const auto newName = folderPart + legalBase;

    // The legal-name rule keeps dots, so the base alone may still be "." or "..".
    if (! PresetNames::isSafePresetName (newName))
        return false;

    const auto folder = getMappingsDirectory();
    folder.createDirectory();

    const auto target = PresetNames::childFile (folder, newName + ".mapping");

    // Factory mappings are never replaced: the user's version needs a name of its own.
    if (target.existsAsFile() && isMappingFactory (target))
        return false;

    target.getParentDirectory().createDirectory();

    auto xml = midiMapping.toXml();

    if (xml == nullptr)
        return false;

    xml->setAttribute ("name", newName);

    // A failed write leaves any previous file intact; the mapping takes its new name only once
    // the file holds it.
    if (! AtomicFile::writeXml (target, *xml))
        return false;

    midiMapping.name = newName;
    notifyStateListeners (StateChangeType::everything);
    return true;
}

bool PluginProcessor::isMappingFactory (const juce::File& file)
{
    const auto xml = SafeXml::parseFile (file);
    return xml != nullptr && xml->getBoolAttribute ("factory", false);
}
