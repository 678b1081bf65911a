/*
 * Works out, without touching X, what the source side of a drag says to the windows under the
 * pointer. findTarget turns a root position into a Target; pointerMoved takes it and queues enter,
 * position and leave messages; replies, the release and the clock then move the phase on from
 * tracking, by way of releasedWaiting if an answer is still due, to dropped and over. Messages
 * only pile up in the session, so the caller has to collect them with takeMessages after an event,
 * including the one that ends the drag. selectionFor needs no session: it answers data requests
 * from the atoms and the path alone.
 */
#include "ui/XdndProtocol.h"

namespace Xdnd
{
namespace
{
/** Windows nest far less deeply than this; a loop in what X answers ends here. */
constexpr int deepestWindow = 64;

// The result has three meanings: nullopt makes no claim, so the search goes on; an empty Target is
// a claim at too old a version, which ends the search; a filled one can be talked to.
std::optional<Target> targetAt (WindowQuery& query, XId window)
{
    const auto make = [window] (XId destination, int version) {
        if (version < oldestVersion)
            return Target {};
        // A window announcing version 6 is spoken to as 5, while one announcing 3 stays at 3.
        return Target { window, destination, juce::jmin (version, ourVersion) };
    };

    // A proxy counts only when it names itself as its own proxy; a stale one is passed over.
    if (const auto proxy = query.proxyOf (window); proxy != 0 && query.proxyOf (proxy) == proxy)
        if (const auto version = query.awareVersion (proxy); version >= 0)
            return make (proxy, version);

    // Also reached when a valid proxy has no version of its own to offer.
    if (const auto version = query.awareVersion (window); version >= 0)
        return make (window, version);

    return std::nullopt;
}

// x goes in the upper 16 bits and y in the lower: (300, 200) gives 300 * 65536 + 200 = 19661000.
// Without the clamp, a y of -1 would set the bits of x as well.
long packPoint (int x, int y) noexcept
{
    return ((long) juce::jlimit (0, 0xffff, x) << 16) | (long) juce::jlimit (0, 0xffff, y);
}

bool isUnreserved (unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}
} // namespace

Target findTarget (WindowQuery& query, XId root, int x, int y)
{
    // The windows that hold the point, top-level first; the root's own claim (a desktop that
    // proxies it) counts only when none of them takes drops.
    auto window = query.childAt (root, x, y);

    for (int depth = 0; depth < deepestWindow && window != 0 && window != root; ++depth)
    {
        // The outermost claim wins, even an empty one: the windows inside it are not asked.
        if (const auto found = targetAt (query, window))
            return *found;

        window = query.childAt (window, x, y);
    }

    return targetAt (query, root).value_or (Target {});
}

juce::String fileUriLine (const juce::String& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    juce::String line ("file://");

    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        // Where char is signed, bytes from 0x80 up would be negative and index before the start of
        // hex. Bytes are escaped singly, so é becomes %C3%A9.
        const auto c = (unsigned char) *p;

        if (isUnreserved (c) || c == '/')
        {
            line += (char) c;
        }
        else
        {
            const char escaped[] = { '%', hex[c >> 4], hex[c & 15], 0 };
            line += escaped;
        }
    }

    return line + "\r\n";
}

std::optional<SelectionData> selectionFor (XId target, const Atoms& atoms, const juce::String& path)
{
    // An atom left at its default 0 would otherwise match a request for 0.
    if (target == 0)
        return std::nullopt;

    const auto textOf = [target] (const juce::String& text) {
        SelectionData data;
        data.type = target;
        data.format = 8;
        const auto* utf8 = text.toRawUTF8();
        // The byte count leaves out the terminating null, so the requestor gets the text alone.
        data.bytes.assign (utf8, utf8 + text.getNumBytesAsUTF8());
        return data;
    };

    if (target == atoms.uriList)
        return textOf (fileUriLine (path));

    if (target == atoms.plainText)
        return textOf (path);

    if (target == atoms.targets)
    {
        SelectionData data;
        data.type = atoms.atomType;
        data.format = 32;
        // Xlib takes format 32 data as an array of long, even where long has 64 bits.
        data.items = { (long) atoms.targets, (long) atoms.uriList, (long) atoms.plainText };
        return data;
    }

    return std::nullopt;
}

//==============================================================================
Session::Session (XId sourceWindow, const Atoms& atomsToUse) : source (sourceWindow), atoms (atomsToUse) {}

void Session::pointerMoved (const Target& now, int x, int y, XId time, juce::uint32 nowMs)
{
    if (phase != Phase::tracking)
        return;

    // Stored even when no position goes out now, because a delayed one is sent from these fields
    // and so carries the newest point.
    pointerX = x;
    pointerY = y;
    pointerTime = time;

    if (now.window != target.window || now.destination != target.destination)
    {
        // Has to come before target is replaced, since send addresses whatever target holds.
        if (target.window != 0)
            send (atoms.leave, 0, 0, 0, 0);

        // The old window's answer must not count for the new one, so acceptance, the pending flags
        // and the silent area all start afresh.
        target = now;
        statusDue = false;
        positionWaiting = false;
        accepted = false;
        action = 0;
        silentArea = {};

        if (target.window == 0)
            return;

        // Two forms fit in the message itself, so no type list has to be read (bit 0 stays clear).
        send (atoms.enter, (long) target.version << 24, (long) atoms.uriList, (long) atoms.plainText, 0);
    }

    if (target.window == 0)
        return;

    // One position at a time: the next goes out when the target has answered this one.
    if (statusDue)
        positionWaiting = true;
    else if (! isInsideSilentArea (x, y))
        sendPosition (nowMs);
}

void Session::statusReceived (const std::array<long, 5>& data, juce::uint32 nowMs)
{
    // A late status from a window the pointer has left fails isFromTarget. One that comes after
    // tick gave up waiting still counts while its window is the target.
    if ((phase != Phase::tracking && phase != Phase::releasedWaiting) || ! isFromTarget (data[0]))
        return;

    statusDue = false;
    accepted = (data[1] & 1) != 0;
    // Whatever action the target names (copy, move, link, private, ask), bit 0 is its yes.
    action = accepted ? (XId) data[4] : 0;

    // Bit 1 clear: no more positions while the pointer stays inside the rectangle.
    silentArea = {};

    // Position and size are packed like packPoint: 19661000 and 3276820 give x 300, y 200, width
    // 50, height 20.
    if ((data[1] & 2) == 0)
        silentArea = { (int) ((data[2] >> 16) & 0xffff), (int) (data[2] & 0xffff), (int) ((data[3] >> 16) & 0xffff),
                       (int) (data[3] & 0xffff) };

    if (positionWaiting)
    {
        positionWaiting = false;

        if (! isInsideSilentArea (pointerX, pointerY))
        {
            // After a release, returning here leaves the phase at releasedWaiting, so the answer
            // for the final point decides the drop, with a fresh time limit.
            sendPosition (nowMs);
            return;
        }
    }

    if (phase == Phase::releasedWaiting)
    {
        if (accepted)
        {
            sendDrop (nowMs);
        }
        else
        {
            send (atoms.leave, 0, 0, 0, 0);
            finish (Outcome::refused);
        }
    }
}

void Session::finishedReceived (const std::array<long, 5>& data)
{
    if (phase != Phase::dropped || ! isFromTarget (data[0]))
        return;

    // Version 5 says whether the drop was taken; older targets only say they are done.
    finish (target.version >= 5 && (data[1] & 1) == 0 ? Outcome::rejected : Outcome::delivered);
}

void Session::buttonReleased (XId time, juce::uint32 nowMs)
{
    if (phase != Phase::tracking)
        return;

    // Kept because the drop may go out later, from statusReceived, and still has to carry the time
    // of the release.
    releaseTime = time;

    if (target.window == 0)
    {
        finish (Outcome::refused);
    }
    else if (statusDue)
    {
        // The answer to the last position decides.
        phase = Phase::releasedWaiting;
        waitStartMs = nowMs;
    }
    else if (accepted)
    {
        sendDrop (nowMs);
    }
    else
    {
        send (atoms.leave, 0, 0, 0, 0);
        finish (Outcome::refused);
    }
}

void Session::cancel()
{
    if (phase == Phase::tracking || phase == Phase::releasedWaiting)
    {
        if (target.window != 0)
            send (atoms.leave, 0, 0, 0, 0);

        finish (Outcome::cancelled);
    }
    else if (phase == Phase::dropped)
    {
        finish (Outcome::unconfirmed);
    }
}

void Session::windowGone (XId window)
{
    // With no target both fields are 0, so an id of 0 would match them.
    if (window == 0 || (window != target.window && window != target.destination))
        return;

    // Cleared without a leave message. While tracking, the drag goes on and the next pointerMoved
    // can enter another window.
    target = {};
    statusDue = false;
    positionWaiting = false;
    accepted = false;
    action = 0;
    silentArea = {};

    if (phase == Phase::releasedWaiting)
        finish (Outcome::refused);
    else if (phase == Phase::dropped)
        finish (Outcome::unconfirmed);
}

void Session::tick (juce::uint32 nowMs)
{
    // Unsigned subtraction survives the counter's wrap: from 0xffffff00 to 0x00000100 is 512 ms.
    const auto waited = nowMs - waitStartMs;

    switch (phase)
    {
        case Phase::tracking:
            // A target that does not answer is taken as not accepting; positions go on.
            if (statusDue && waited >= statusTimeoutMs)
            {
                statusDue = false;
                accepted = false;
                action = 0;

                if (positionWaiting)
                {
                    positionWaiting = false;
                    // Starts a new wait, so a silent target gets at most one position per
                    // statusTimeoutMs.
                    sendPosition (nowMs);
                }
            }
            break;

        case Phase::releasedWaiting:
            if (waited >= statusTimeoutMs)
            {
                send (atoms.leave, 0, 0, 0, 0);
                finish (Outcome::refused);
            }
            break;

        case Phase::dropped:
            if (waited >= finishedTimeoutMs)
                finish (Outcome::unconfirmed);
            break;

        case Phase::over:
            break;
    }
}

std::vector<Message> Session::takeMessages()
{
    std::vector<Message> taken;
    // The swap empties the queue, so each message is handed out once.
    taken.swap (messages);
    return taken;
}

void Session::send (XId type, long l1, long l2, long l3, long l4)
{
    Message message;
    message.destination = target.destination;
    message.window = target.window;
    message.type = type;
    message.data = { (long) source, l1, l2, l3, l4 };
    messages.push_back (message);
}

void Session::sendPosition (juce::uint32 nowMs)
{
    send (atoms.position, 0, packPoint (pointerX, pointerY), (long) pointerTime, (long) atoms.actionCopy);
    statusDue = true;
    // One clock serves both waits: sendDrop restarts it, and by then no status is awaited.
    waitStartMs = nowMs;
}

void Session::sendDrop (juce::uint32 nowMs)
{
    send (atoms.drop, 0, (long) releaseTime, 0, 0);
    phase = Phase::dropped;
    waitStartMs = nowMs;
}

// Callers check the phase first, so the first outcome stands. Queued messages are kept, which lets
// a final leave still go out.
void Session::finish (Outcome result)
{
    phase = Phase::over;
    outcome = result;
}

bool Session::isFromTarget (long window) const noexcept
{
    // A target behind a proxy may sign with either window.
    return target.window != 0 && ((XId) window == target.window || (XId) window == target.destination);
}

bool Session::isInsideSilentArea (int x, int y) const noexcept
{
    // The right and bottom edges are outside: x 300 with width 50 covers 300 to 349. An empty area
    // holds no point, so positions keep flowing.
    return silentArea.width > 0 && silentArea.height > 0 && x >= silentArea.x && y >= silentArea.y
           && x < silentArea.x + silentArea.width && y < silentArea.y + silentArea.height;
}
} // namespace Xdnd
