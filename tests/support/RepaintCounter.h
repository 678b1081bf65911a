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
        image->owner = &component;
        component.setCachedComponentImage (image); // owned by the component
        image->count = 0;                          // installing it repainted once
        image->area = 0;
        image->region.clear();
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

    /** The pixels (in the component's own coordinates) its repaints asked for, overlaps counted. */
    juce::int64 areaOf (const juce::Component& component) const
    {
        for (const auto& entry : entries)
            if (entry.component.getComponent() == &component)
                return entry.image->area;
        return 0;
    }

    /** Where its repaints asked to paint, in its own coordinates. */
    juce::RectangleList<int> regionOf (const juce::Component& component) const
    {
        for (const auto& entry : entries)
            if (entry.component.getComponent() == &component)
                return entry.image->region;
        return {};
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
            {
                entry.image->count = 0;
                entry.image->area = 0;
                entry.image->region.clear();
            }
    }

private:
    struct Image final : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return invalidate (owner->getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& r) override
        {
            ++count;
            area += (juce::int64) r.getWidth() * r.getHeight();
            region.add (r);
            return false;
        }
        void releaseResources() override {}

        juce::Component* owner = nullptr;
        int count = 0;
        juce::int64 area = 0;
        juce::RectangleList<int> region;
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
