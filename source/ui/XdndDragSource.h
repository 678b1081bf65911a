#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** External file drags out of the window on X11, with a drag source of our own.

    The framework's X11 source only drops on targets that answer with the copy or private action,
    and sends XdndLeave to one that accepts with move or link, so nothing lands there. This source
    follows the XDND protocol (version 5, Xdnd::Session): it owns the XdndSelection, offers the file
    as text/uri-list and its path as text/plain, proposes the copy action, follows the pointer with
    a grab of its own, and drops whenever the target's last status accepted, whatever action it
    names. It talks to the X server over a connection of its own, driven by the message loop, so the
    message thread never waits on the target: every wait has a time limit (Xdnd::Session), and a
    target that goes away mid-drag only ends the drag. Escape cancels. */
namespace XdndDragSource
{
/** Message thread, while the button that started the gesture on `source` is held. Starts dragging
    the file out of the source's window. True when the drag is ours: it started, a drag of ours is
    still following the pointer (this call joins it), or the gesture is already over; onEnded then
    runs on the message thread once the drag is over, unless the drag did not start. False when it
    could not start (not on X11, no display connection, the pointer or the selection could not be
    taken) and nothing is under way: the caller may use the framework's drag. */
bool startFileDrag (const juce::File& file, juce::Component& source, std::function<void()> onEnded);
} // namespace XdndDragSource
