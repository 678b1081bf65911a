// Browsing kits and beats: the arrows beside the two name fields step through the sorted lists,
// and a press on a name opens a menu of the whole list. Every choice ends in an asynchronous load
// by name, which the processor refuses while another load runs. The lists are read afresh for
// every gesture; a menu keeps its own copy, so its ids stay valid whatever happens on disk.
#include "editor/PluginEditor.h"

#include "common/ListStep.h"
#include "presets/PresetNames.h"

#include <algorithm>

namespace
{
struct PresetSide
{
    const char* folder;
    int extensionLength;
};

constexpr PresetSide kitSide { "Kits", 4 };
constexpr PresetSide beatSide { "Beats", 5 };

constexpr int kitMenuMaxHeight = 500;
constexpr int beatMenuMinWidth = 175;
constexpr int beatMenuMaxHeight = 500;

DropdownMenu::Item leafItem (const juce::String& text, int position, bool ticked)
{
    DropdownMenu::Item item;
    item.text = text;
    item.id = position + 1;
    item.ticked = ticked;
    return item;
}
} // namespace

//==============================================================================
void PluginEditor::showMenu (DropdownMenu* menu, FigmaElement& element, const std::vector<DropdownMenu::Item>& items,
                             bool startInAllMode)
{
    // A menu opens over the dialogs and takes the keyboard; they would come back holding it.
    hideAllSaveDialogs();

    const auto bounds = element.getScreenBounds();
    const auto position = menu->openUpwards ? bounds.getTopLeft() : bounds.getBottomLeft();
    const float scale = renderer != nullptr ? renderer->uiScale : 1.0f;

    menu->showAt (position, items, scale, startInAllMode, this);
}

//==============================================================================
std::vector<DropdownMenu::Item> PluginEditor::buildHierarchicalItems (const juce::StringArray& names,
                                                                      const juce::String& current)
{
    struct Entry
    {
        juce::String leaf;
        int position;
        bool ticked;
    };

    struct Group
    {
        juce::String folder;
        std::vector<Entry> entries;
    };

    std::vector<Group> groups;
    std::vector<Entry> loose;

    for (int p = 0; p < names.size(); ++p)
    {
        const auto& name = names[p];
        const int slash = name.indexOfChar ('/');
        const Entry entry { slash < 0 ? name : name.substring (slash + 1), p, name == current };

        if (slash < 0)
        {
            loose.push_back (entry);
            continue;
        }

        const auto folder = name.substring (0, slash);
        auto group = std::find_if (groups.begin(), groups.end(), [&] (const Group& g) { return g.folder == folder; });

        if (group == groups.end())
            group = groups.insert (groups.end(), Group { folder, {} });

        group->entries.push_back (entry);
    }

    std::sort (groups.begin(), groups.end(),
               [] (const Group& a, const Group& b) { return PresetNames::folderBefore (a.folder, b.folder); });

    std::vector<DropdownMenu::Item> items;
    items.reserve (groups.size() + loose.size());

    for (const auto& group : groups)
    {
        DropdownMenu::Item folderItem;
        folderItem.text = group.folder;

        for (const auto& entry : group.entries)
            folderItem.subItems.push_back (leafItem (entry.leaf, entry.position, entry.ticked));

        items.push_back (std::move (folderItem));
    }

    for (const auto& entry : loose)
        items.push_back (leafItem (entry.leaf, entry.position, entry.ticked));

    return items;
}

//==============================================================================
void PluginEditor::stepPreset (PresetList which, bool next)
{
    const bool kits = which == PresetList::kits;
    const auto list = kits ? processor.getAvailableKits() : processor.getAvailableBeats();
    const int size = list.size();

    if (size == 0)
        return;

    const auto& side = kits ? kitSide : beatSide;
    const auto currentFile = kits ? processor.currentKitFile.get() : processor.currentBeatFile.get();
    const int i = PresetNames::findIndexByFile (list, currentFile, PluginProcessor::getPresetsDirectory().getChildFile (side.folder),
                                                side.extensionLength);

    // Not found (-1): next gives the first entry, previous the last.
    const int n = ListStep::neighbour (i, size, next);

    if (kits)
        processor.loadKitAsync (list[n]);
    else
        processor.loadBeatAsync (list[n]);
}

void PluginEditor::showPresetMenu (PresetList which, FigmaElement& element)
{
    const bool kits = which == PresetList::kits;
    const auto list = kits ? processor.getAvailableKits() : processor.getAvailableBeats();

    if (list.isEmpty())
        return;

    const auto items = buildHierarchicalItems (list, kits ? processor.currentKitName.get() : processor.currentBeatName.get());

    auto* menu = new DropdownMenu();
    menu->minWidth = kits ? element.width : beatMenuMinWidth;
    menu->maxHeight = kits ? kitMenuMaxHeight : beatMenuMaxHeight;

    menu->onSelect = [editor = juce::Component::SafePointer<PluginEditor> (this), list, kits] (int id, bool) {
        if (editor == nullptr || id < 1 || id > list.size())
            return;

        auto& p = editor->processor;

        if (kits)
        {
            // The beat's modified flag is taken before the kit changes under it.
            p.checkBeatModified();
            p.loadKitAsync (list[id - 1]);
        }
        else
        {
            p.loadBeatAsync (list[id - 1]);
        }
    };

    showMenu (menu, element, items, false);
}
