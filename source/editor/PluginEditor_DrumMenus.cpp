// The short choice lists: the selected drum's variation (arrows and menu) and output bus on the kit
// page, each lane's step type, the swing division and the reverb impulse on the beatmaker page.
// A variation loads every round robin on this thread before the handler returns; the library holds
// its lock only for short stores meanwhile, so the audio thread drops at most a few hits.
#include "editor/PluginEditor.h"

#include "common/ListStep.h"
#include "editor/EditorTables.h"

namespace
{
constexpr int variationMenuMaxHeight = 400;
constexpr int offeredOutputBuses = 8;
constexpr const char* allLanesLabel = "ALL LANES";

/** The step-type menus of the two lowest lanes open above their element. */
bool stepTypeMenuOpensUpwards (int lane) { return lane >= 8; }

DropdownMenu::Item choice (const juce::String& text, int id, bool ticked)
{
    DropdownMenu::Item item;
    item.text = text;
    item.id = id;
    item.ticked = ticked;
    return item;
}

void showLabel (FigmaElement* element, const juce::String& text)
{
    if (element == nullptr || element->textContent == text)
        return;

    element->textContent = text;
    element->repaint();
}

/** The menu text of an output bus: the main pair in mixed case, the others as their labels. */
juce::String outputMenuText (int bus) { return bus == 0 ? juce::String ("Main") : EditorTables::outputLabel (bus); }
} // namespace

//==============================================================================
void PluginEditor::variationChangedFollowUp()
{
    processor.checkKitModified();
    processor.checkBeatModified();
    processor.notifyStateListeners (PluginProcessor::StateChangeType::kit);
    notifyHostOfStateChange();
}

void PluginEditor::stepVariation (bool next)
{
    auto& library = processor.sampleManager;
    const int lane = selectedDrum;
    const auto list = library.getAvailableVariations (lane);
    const int n = list.size();

    if (n == 0)
        return;

    // Not in the list (-1): next gives the first entry, previous the last.
    const int j = ListStep::neighbour (library.getCurrentVariationIndex (lane), n, next);

    if (library.loadVariation (lane, list[j], false))
        variationChangedFollowUp();
}

void PluginEditor::showVariationMenu (FigmaElement& element)
{
    auto& library = processor.sampleManager;
    const int lane = selectedDrum;
    const auto list = library.getAvailableVariations (lane);

    if (list.isEmpty())
        return;

    const auto current = library.getCurrentVariationName (lane);
    std::vector<DropdownMenu::Item> items;
    items.reserve ((size_t) list.size());

    for (int i = 0; i < list.size(); ++i)
    {
        const auto found = library.displayNames.find (list[i]);
        items.push_back (choice (found != library.displayNames.end() ? found->second : list[i], i + 1, list[i] == current));
    }

    auto* menu = new DropdownMenu();
    menu->minWidth = element.width;
    menu->maxHeight = variationMenuMaxHeight;

    menu->onSelect = [editor = juce::Component::SafePointer<PluginEditor> (this), list] (int id, bool) {
        // Every id the menu offers names an entry; any other would empty the lane.
        if (editor == nullptr || id < 1 || id > list.size())
            return;

        // The drum selected now, which a key may have changed while the menu was open.
        editor->processor.sampleManager.loadVariation (editor->selectedDrum, list[id - 1], false);
        editor->variationChangedFollowUp();
    };

    showMenu (menu, element, items, false);
}

//==============================================================================
void PluginEditor::showStepTypeMenu (int lane, FigmaElement& element, bool allLanes)
{
    const int current = juce::isPositiveAndBelow (lane, DrumConstants::NUM_LANES) ? processor.laneStepType[lane].get() : 0;
    std::vector<DropdownMenu::Item> items;

    for (int type = 0; type < 4; ++type)
        items.push_back (choice (EditorTables::stepTypeLabels[type], type, type == current));

    auto* menu = new DropdownMenu();
    menu->allModeLabel = allLanesLabel;
    menu->openUpwards = stepTypeMenuOpensUpwards (lane);

    menu->onSelect = [editor = juce::Component::SafePointer<PluginEditor> (this), lane] (int id, bool allMode) {
        if (editor != nullptr)
            editor->stepTypeChosen (lane, id, allMode);
    };

    showMenu (menu, element, items, allLanes);
}

void PluginEditor::stepTypeChosen (int lane, int stepType, bool allLanes)
{
    const int type = juce::jlimit (0, 3, stepType);
    const auto label = EditorTables::stepTypeLabel (type);

    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
    {
        if (! allLanes && l != lane)
            continue;

        processor.laneStepType[l].set (type);
        notifyHostOfStateChange();
        syncStepLaneData (l);
        showLabel (renderer != nullptr ? renderer->findElement (EditorTables::laneElement (l, "param_menu")) : nullptr, label);
    }
}

//==============================================================================
void PluginEditor::showOutputMenu (FigmaElement& element)
{
    const int current = juce::isPositiveAndBelow (selectedDrum, DrumConstants::NUM_LANES)
                            ? processor.outputRouting[(size_t) selectedDrum].load()
                            : 0;
    std::vector<DropdownMenu::Item> items;

    for (int bus = 0; bus < offeredOutputBuses; ++bus)
        items.push_back (choice (outputMenuText (bus), bus + 1, bus == current));

    auto* menu = new DropdownMenu();

    menu->onSelect = [editor = juce::Component::SafePointer<PluginEditor> (this)] (int id, bool) {
        if (editor == nullptr)
            return;

        const int bus = juce::jlimit (0, PluginProcessor::NUM_OUTPUT_BUSES - 1, id - 1);
        const int lane = editor->selectedDrum;

        if (juce::isPositiveAndBelow (lane, DrumConstants::NUM_LANES))
        {
            editor->processor.outputRouting[(size_t) lane].store (bus);
            editor->notifyHostOfStateChange();
        }

        if (editor->renderer != nullptr)
            showLabel (editor->renderer->findElement ("output"), EditorTables::outputLabel (bus));
    };

    showMenu (menu, element, items, false);
}

void PluginEditor::showSwingMenu (FigmaElement& element)
{
    const int current = processor.swingDivision.get();
    std::vector<DropdownMenu::Item> items;

    for (int division = 0; division < 4; ++division)
        items.push_back (choice (EditorTables::swingDivisionLabels[division], division + 1, division == current));

    auto* menu = new DropdownMenu();

    menu->onSelect = [editor = juce::Component::SafePointer<PluginEditor> (this),
                      label = juce::Component::SafePointer<FigmaElement> (&element)] (int id, bool) {
        if (editor == nullptr)
            return;

        const int division = juce::jlimit (0, 3, id - 1);
        editor->processor.swingDivision.set (division);
        editor->processor.checkBeatModified();
        editor->notifyHostOfStateChange();
        showLabel (label.getComponent(), EditorTables::swingDivisionLabel (division));
    };

    showMenu (menu, element, items, false);
}

void PluginEditor::showReverbMenu (FigmaElement& element)
{
    auto* parameter = processor.parameters.getParameter ("reverbType");
    const int current = parameter != nullptr ? (int) parameter->convertFrom0to1 (parameter->getValue()) : 0;
    std::vector<DropdownMenu::Item> items;

    for (size_t i = 0; i < processor.irList.size(); ++i)
        items.push_back (choice (processor.irList[i].displayName, (int) i + 1, (int) i == current));

    auto* menu = new DropdownMenu();

    menu->onSelect = [editor = juce::Component::SafePointer<PluginEditor> (this)] (int id, bool) {
        if (editor == nullptr)
            return;

        if (auto* reverbType = editor->processor.parameters.getParameter ("reverbType"))
        {
            // The engine switches to the chosen impulse when it reads the parameter.
            reverbType->beginChangeGesture();
            reverbType->setValueNotifyingHost (reverbType->convertTo0to1 ((float) (id - 1)));
            reverbType->endChangeGesture();
        }
    };

    showMenu (menu, element, items, false);
}
