#pragma once

#include "ui/FigmaElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Counts the repaints components ask for, without a window. Each counted component gets a cached
    image that records every request (whole or part) and swallows it, so a request is counted once,
    at the component that made it, and not again by its parents. Components that are not visible
    repaint nothing and are never counted. */
class RepaintCounter
{
public:
    ~RepaintCounter()
    {
        for (auto& entry : entries)
            if (auto* c = entry.component.getComponent())
                c->setCachedComponentImage (nullptr);
    }

    /** Counts this component. */
    void add (juce::Component& component)
    {
        auto* image = new Image();
        component.setCachedComponentImage (image); // owned by the component
        image->count = 0;                          // installing it repainted once
        entries.push_back ({ &component, image });
    }

    /** Counts this component and every descendant it has now. */
    void addTree (juce::Component& root)
    {
        add (root);

        for (auto* child : root.getChildren())
            addTree (*child);
    }

    int total() const
    {
        int sum = 0;
        for (const auto& entry : entries)
            if (entry.component != nullptr)
                sum += entry.image->count;
        return sum;
    }

    /** The count of one component (0 when it is not counted). */
    int of (const juce::Component& component) const
    {
        for (const auto& entry : entries)
            if (entry.component.getComponent() == &component)
                return entry.image->count;
        return 0;
    }

    /** Who repainted and how often, for failure messages. */
    juce::String report() const
    {
        juce::StringArray lines;
        for (const auto& entry : entries)
            if (entry.component != nullptr && entry.image->count > 0)
                lines.add (describe (*entry.component) + " x" + juce::String (entry.image->count));
        return lines.joinIntoString (", ");
    }

    void reset()
    {
        for (auto& entry : entries)
            if (entry.component != nullptr)
                entry.image->count = 0;
    }

private:
    struct Image final : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            ++count;
            return false;
        }
        bool invalidate (const juce::Rectangle<int>&) override
        {
            ++count;
            return false;
        }
        void releaseResources() override {}

        int count = 0;
    };

    struct Entry
    {
        juce::Component::SafePointer<juce::Component> component;
        Image* image;
    };

    static juce::String describe (const juce::Component& c)
    {
        if (auto* element = dynamic_cast<const FigmaElement*> (&c))
            return element->name;

        const auto name = c.getName();
        return name.isNotEmpty() ? name : juce::String (typeid (c).name());
    }

    std::vector<Entry> entries;
};
