#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

/** The source side of the XDND drag-and-drop protocol (version 5), with no X call in it.

    The X layer (XdndDragSource) feeds a Session with what happens (pointer moves, the target's
    XdndStatus and XdndFinished, the button release, Escape, a target that went away, the clock) and
    sends the client messages the session asks for. Windows, atoms and times are the X numbers the
    X layer hands over. Everything here runs on the message thread. */
namespace Xdnd
{
/** An X window, atom or timestamp. */
using XId = unsigned long;

/** The protocol version this source speaks, and the oldest one it talks to. */
inline constexpr int ourVersion = 5;
inline constexpr int oldestVersion = 3;

/** The atoms the protocol uses, as the X layer interned them. */
struct Atoms
{
    XId enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0;
    XId actionCopy = 0;
    XId uriList = 0, plainText = 0, targets = 0, atomType = 0;
};

/** A client message to send: to `destination` (the target, or the window that stands in for it),
    with `window` in the event's window field and the five data words. */
struct Message
{
    XId destination = 0;
    XId window = 0;
    XId type = 0;
    std::array<long, 5> data {};
};

/** A window that takes drops: messages go to `destination` (its proxy, or the window itself) and
    follow `version`. A window of 0 stands for "nothing under the pointer takes drops". */
struct Target
{
    XId window = 0;
    XId destination = 0;
    int version = 0;

    bool operator== (const Target& other) const noexcept
    {
        return window == other.window && destination == other.destination && version == other.version;
    }
};

/** What the X layer can find out about windows, for finding the target under the pointer. */
class WindowQuery
{
public:
    virtual ~WindowQuery() = default;

    /** The child of `window` that holds the root position (x, y), or 0 when none does. */
    virtual XId childAt (XId window, int x, int y) = 0;

    /** The version in the window's XdndAware property, or -1 when it has none (or is gone). */
    virtual int awareVersion (XId window) = 0;

    /** The window named by the window's XdndProxy property, or 0 when it has none (or is gone). */
    virtual XId proxyOf (XId window) = 0;
};

/** The window that takes drops at root position (x, y): from the root down through the windows
    that hold the point, the first that has XdndAware, or whose XdndProxy names a window that names
    itself and has XdndAware (then messages go to that one). A window that speaks a version older
    than oldestVersion, or none found, gives the empty target. */
Target findTarget (WindowQuery& query, XId root, int x, int y);

/** A file path as one line of text/uri-list: "file://", the path's UTF-8 bytes with every byte
    but the unreserved ones and '/' percent-encoded, and CRLF. */
juce::String fileUriLine (const juce::String& path);

/** What goes into the requestor's property for a selection request. */
struct SelectionData
{
    XId type = 0;
    int format = 8;                   // 8: `bytes`; 32: `items`
    std::vector<unsigned char> bytes;
    std::vector<long> items;
};

/** The answer to a request for the drag's data in the form `target`: the file as text/uri-list,
    its path as text/plain, or the list of forms for TARGETS; nothing for any other form. */
std::optional<SelectionData> selectionFor (XId target, const Atoms& atoms, const juce::String& path);

/** One drag, from its start to the target's XdndFinished (or the end of waiting for it). */
class Session
{
public:
    /** A release while a status is due waits this long for it; an unanswered position is given
        up after it too, so that moving on to other windows goes on. */
    static constexpr juce::uint32 statusTimeoutMs = 2000;

    /** After the drop, the target has this long to say it has finished. */
    static constexpr juce::uint32 finishedTimeoutMs = 10000;

    enum class Phase
    {
        tracking,          // the button is held: the pointer is followed
        releasedWaiting,   // released while the target's answer to a position was due
        dropped,           // XdndDrop sent, waiting for XdndFinished
        over
    };

    enum class Outcome
    {
        none,        // not over yet
        delivered,   // the target said it has finished with the drop
        unconfirmed, // dropped, but no XdndFinished came (timed out or the target went away)
        rejected,    // a version 5 target finished but said it did not take the drop
        refused,     // released where nothing accepted the drop
        cancelled    // Escape, or the drag was given up
    };

    Session (XId sourceWindow, const Atoms& atoms);

    /** The pointer is at root (x, y) over `target` (empty when nothing there takes drops). */
    void pointerMoved (const Target& target, int x, int y, XId time, juce::uint32 nowMs);

    /** An XdndStatus arrived (its five data words). */
    void statusReceived (const std::array<long, 5>& data, juce::uint32 nowMs);

    /** An XdndFinished arrived (its five data words). */
    void finishedReceived (const std::array<long, 5>& data);

    /** The drag's button went up. */
    void buttonReleased (XId time, juce::uint32 nowMs);

    /** Escape, or the drag had to be given up: a target still under the pointer hears XdndLeave.
        After the drop there is nothing to tell: the wait for XdndFinished ends. */
    void cancel();

    /** The window went away (destroyed, or X said it is no window): nothing more is sent to it. */
    void windowGone (XId window);

    /** Ends the waits that ran out. */
    void tick (juce::uint32 nowMs);

    /** The messages asked for since the last call, in order. */
    std::vector<Message> takeMessages();

    Phase getPhase() const noexcept { return phase; }
    Outcome getOutcome() const noexcept { return outcome; }
    bool isOver() const noexcept { return phase == Phase::over; }

    /** The target under the pointer (empty when none). */
    const Target& getTarget() const noexcept { return target; }

    /** Whether the target's last XdndStatus accepted the drop, and the action it named. */
    bool isAccepted() const noexcept { return accepted; }
    XId getAcceptedAction() const noexcept { return action; }

private:
    void send (XId type, long l1, long l2, long l3, long l4);
    void sendPosition (juce::uint32 nowMs);
    void sendDrop (juce::uint32 nowMs);
    void finish (Outcome result);
    bool isFromTarget (long window) const noexcept;
    bool isInsideSilentArea (int x, int y) const noexcept;

    XId source;
    Atoms atoms;

    Phase phase = Phase::tracking;
    Outcome outcome = Outcome::none;
    Target target;

    int pointerX = 0, pointerY = 0;
    XId pointerTime = 0, releaseTime = 0;
    bool statusDue = false;      // a position was sent and its answer has not come
    bool positionWaiting = false; // the pointer moved while an answer was due
    juce::uint32 waitStartMs = 0;

    bool accepted = false;
    XId action = 0;

    /** Where the target wants no positions (root pixels); empty when it wants them all. */
    struct Area
    {
        int x = 0, y = 0, width = 0, height = 0;
    } silentArea;

    std::vector<Message> messages;
};
} // namespace Xdnd
