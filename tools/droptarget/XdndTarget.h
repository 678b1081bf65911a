#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** A bare XDND drop target window (version 5) in plain Xlib, for answering a drag with an action
    the framework's own target never picks: it accepts every position of a drag that offers
    text/uri-list with the action it was made with (XdndActionMove, XdndActionLink, ...), whatever
    the source proposed, and on the drop reads the files from the XdndSelection. What it sees goes to
    standard output, one line per message. */
class XdndTarget
{
public:
    virtual ~XdndTarget() = default;

    /** Opens the window at (x, y) with that title. `actionName` is the last word of the action's
        atom ("move" answers XdndActionMove). onDropped gets the dropped files' paths, or an empty
        list with the reason when the drop brought none; the window then says it has finished.
        Null when there is no display. Runs on the message thread (a timer reads the events). */
    static std::unique_ptr<XdndTarget> open (const juce::String& title, int x, int y, const juce::String& actionName,
                                             std::function<void (const juce::StringArray& files, const juce::String& problem)> onDropped);
};
