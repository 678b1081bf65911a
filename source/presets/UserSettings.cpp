/*
 * Loads and stores three values in one small XML file, with `file` shared by both directions. The
 * owner sets `file` before calling read; save writes the current values, and the destructor saves
 * them once more.
 */
#include "presets/UserSettings.h"

#include "common/AtomicFile.h"
#include "common/SafeXml.h"
#include "common/TextNumbers.h"
#include "presets/PresetXml.h"

using PresetXml::findChildIgnoringCase; // child tags ignore case (files edited by hand); attributes do not

UserSettings::~UserSettings()
{
    save();
}

void UserSettings::read()
{
    // Defaults go in first, so each early return below still leaves a complete set of values.
    windowWidth = 1000;
    keyboardVisible = true;
    midiMappingName = {};

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    const auto xml = SafeXml::parseFile (file);

    if (xml == nullptr || xml->getTagName() != "UserSettings")
        return;

    if (auto* size = findChildIgnoringCase (*xml, "WindowSize"))
        if (size->hasAttribute ("width"))
            windowWidth = TextNumbers::parseLeadingInt (size->getStringAttribute ("width"));

    if (auto* topBar = findChildIgnoringCase (*xml, "TopBar"))
        keyboardVisible = topBar->getBoolAttribute ("keyboardVisible", true);

    if (auto* mapping = findChildIgnoringCase (*xml, "MidiMapping"))
        midiMappingName = mapping->getStringAttribute ("name");
}

bool UserSettings::save()
{
    if (file.getFullPathName().isEmpty())
        return false;

    // createDirectory also succeeds when the folder already exists.
    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;

    juce::XmlElement root ("UserSettings");
    root.createNewChildElement ("WindowSize")->setAttribute ("width", windowWidth);
    root.createNewChildElement ("TopBar")->setAttribute ("keyboardVisible", keyboardVisible ? 1 : 0);

    // An empty name gets no element; read then leaves the name empty, so the value survives the
    // round trip.
    if (midiMappingName.isNotEmpty())
        root.createNewChildElement ("MidiMapping")->setAttribute ("name", midiMappingName);

    return AtomicFile::writeXml (file, root);
}
