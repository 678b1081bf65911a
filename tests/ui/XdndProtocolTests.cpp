// The drag source's side of XDND without a display: the session is fed the target's answers and
// the clock, and what it asks to send is checked message by message.
#include "ui/XdndProtocol.h"

#include <juce_graphics/juce_graphics.h>

#include <map>

#include <gtest/gtest.h>

namespace
{
using Xdnd::Message;
using Xdnd::Session;
using Xdnd::Target;
using Xdnd::XId;

// The ids are arbitrary but distinct, so a test can tell from a message's destination, window or
// data[0] which window it concerns.
constexpr XId sourceWindow = 0x1000;
constexpr XId targetWindow = 0x2000;
constexpr XId otherWindow = 0x3000;
constexpr XId proxyWindow = 0x4000;

// Action atoms a target may answer with; the session only ever proposes copy.
constexpr XId actionCopy = 301, actionMove = 302, actionLink = 303, actionPrivate = 304, actionAsk = 305;

// Fixed, distinct numbers take the place of the atoms a display would hand out, so a message's
// type and data can be compared directly.
Xdnd::Atoms testAtoms()
{
    Xdnd::Atoms atoms;
    atoms.enter = 101;
    atoms.position = 102;
    atoms.status = 103;
    atoms.leave = 104;
    atoms.drop = 105;
    atoms.finished = 106;
    atoms.actionCopy = actionCopy;
    atoms.uriList = 201;
    atoms.plainText = 202;
    atoms.targets = 203;
    atoms.atomType = 4;
    return atoms;
}

// The fields are the target window, the window its messages go to and the XDND version. The first
// two differ only where a proxy is involved.
const Target target5 { targetWindow, targetWindow, 5 };

// Puts x in the upper 16 bits and y in the lower ones, as XDND packs a point or a size into one
// word: (100, 50) gives 100 * 65536 + 50 = 6553650. y has to be within 0 to 65535, since it is
// ORed in without a mask.
long packed (int x, int y) { return ((long) x << 16) | y; }

/** An XdndStatus from `from`: accepted or not, with the action it names, wanting every position. */
std::array<long, 5> status (bool accepts, XId action, XId from = targetWindow)
{
    // Bit 0 of the flags is the acceptance and bit 1 asks for positions even inside the rectangle,
    // so the word is 3 for yes and 2 for no. The rectangle stays empty, and a refusal drops the
    // action it was given.
    return { (long) from, (accepts ? 1L : 0L) | 2L, 0, 0, accepts ? (long) action : 0L };
}

std::array<long, 5> finishedFrom (XId from, bool accepted = true, XId action = actionCopy)
{
    // Bit 0 of the second word says whether the drop was taken, and the third names the action
    // carried out. Both are zero for a drop that was not taken.
    return { (long) from, accepted ? 1L : 0L, accepted ? (long) action : 0L, 0, 0 };
}

/** A session with its clock and the names of what it sent. */
struct Drag
{
    // Has to stay above the session: members are initialised in the order they are declared, and
    // the session is built from these atoms.
    Xdnd::Atoms atoms = testAtoms();
    Session session { sourceWindow, atoms };
    // The session's clock is only a number handed to its calls. Nothing here advances it; a test
    // that needs time to pass hands in `now` plus some milliseconds, so no test has to wait.
    juce::uint32 now = 1000;

    // Taking the messages also empties the session's list, so each look shows only what was sent
    // since the one before. Several tests call this just to discard the enter and the first
    // position.
    std::vector<Message> sent() { return session.takeMessages(); }

    std::string name (XId type) const
    {
        // Only the four kinds a source sends are listed. Any other type becomes "other", which
        // makes a comparison of kinds fail visibly.
        const std::map<XId, std::string> names { { atoms.enter, "enter" }, { atoms.position, "position" }, { atoms.leave, "leave" },
                                                 { atoms.drop, "drop" } };
        const auto found = names.find (type);
        return found != names.end() ? found->second : "other";
    }

    /** The kinds of the messages sent since the last look, in order. */
    std::vector<std::string> kinds()
    {
        std::vector<std::string> result;
        // Goes through sent() and so uses the messages up: a test reads a batch either as kinds or
        // as whole messages, not both.
        for (const auto& message : sent())
            result.push_back (name (message.type));
        return result;
    }

    /** Over the target, which has answered the first position. */
    void overTarget (bool accepts, XId action, const Target& target = target5)
    {
        // The move sends an enter and a position, and the status settles that position, so no
        // answer is due when the test goes on. Discarding the messages at the end leaves later
        // looks with only what the test itself causes.
        session.pointerMoved (target, 100, 50, 7000, now);
        session.statusReceived (status (accepts, action, target.window), now);
        sent();
    }
};

using Kinds = std::vector<std::string>;
} // namespace

//==============================================================================
TEST (XdndSession, AReleaseDropsWheneverTheLastStatusAcceptedWhateverTheAction)
{
    // 999 matches none of the action constants. The accept bit alone has to decide, even when the
    // target names an action other than the proposed copy.
    for (const auto action : { actionCopy, actionMove, actionLink, actionPrivate, actionAsk, XId (999) })
    {
        SCOPED_TRACE (action);
        Drag drag;
        drag.overTarget (true, action);
        EXPECT_TRUE (drag.session.isAccepted());
        EXPECT_EQ (drag.session.getAcceptedAction(), action);

        drag.session.buttonReleased (8000, drag.now);
        const auto messages = drag.sent();
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (drag.name (messages[0].type), "drop");
        EXPECT_EQ (messages[0].destination, targetWindow);
        EXPECT_EQ (messages[0].data[0], (long) sourceWindow);
        EXPECT_EQ (messages[0].data[2], 8000); // the release's time, for the target's selection request
        // The drop does not end the drag: the session stays in this phase until a finished
        // message, the time limit or the loss of the window settles the outcome.
        EXPECT_EQ (drag.session.getPhase(), Session::Phase::dropped);

        drag.session.finishedReceived (finishedFrom (targetWindow, true, action));
        EXPECT_TRUE (drag.session.isOver());
        EXPECT_EQ (drag.session.getOutcome(), Session::Outcome::delivered);
    }
}

TEST (XdndSession, AReleaseWhereTheLastStatusRefusedLeavesWithoutDropping)
{
    struct Case
    {
        // The answers are written out as raw words because status() clears the action of a
        // refusal. The first case needs the contradiction: the accept bit is clear (flags 2), yet
        // copy is named, and the bit has to win.
        const char* what;
        std::array<long, 5> answer;
    };

    const Case cases[] = {
        { "refused, naming copy", { (long) targetWindow, 2, 0, 0, (long) actionCopy } },
        { "refused, naming no action", { (long) targetWindow, 2, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Drag drag;
        drag.session.pointerMoved (target5, 100, 50, 7000, drag.now);
        drag.session.statusReceived (c.answer, drag.now);
        drag.sent();

        drag.session.buttonReleased (8000, drag.now);
        EXPECT_EQ (drag.kinds(), Kinds { "leave" });
        EXPECT_EQ (drag.session.getOutcome(), Session::Outcome::refused);
    }

    Drag overNothing;
    // An empty Target means that no XDND window is under the pointer. Nobody was entered, so the
    // release has nobody to send a leave to, but the drag still ends as refused.
    overNothing.session.pointerMoved ({}, 10, 10, 7000, overNothing.now);
    overNothing.session.buttonReleased (8000, overNothing.now);
    EXPECT_TRUE (overNothing.sent().empty());
    EXPECT_EQ (overNothing.session.getOutcome(), Session::Outcome::refused);
}

TEST (XdndSession, EnteringATargetAnnouncesBothFormsAndProposesCopyOnePositionAtATime)
{
    Drag drag;
    drag.session.pointerMoved (target5, 100, 50, 7000, drag.now);
    auto messages = drag.sent();
    // One move onto a new target sends the enter and the first position together; the enter is not
    // answered, so there is nothing to wait for between them.
    ASSERT_EQ (messages.size(), 2u);

    const auto& enter = messages[0];
    EXPECT_EQ (drag.name (enter.type), "enter");
    EXPECT_EQ (enter.data[0], (long) sourceWindow);
    // The version sits in the top byte: 5 << 24 is 83886080. Bit 0 would announce a longer type
    // list on the source window, needed only above three types; the two forms fit in the slots
    // that follow.
    EXPECT_EQ (enter.data[1], 5L << 24); // version 5, no type list needed
    EXPECT_EQ (enter.data[2], (long) drag.atoms.uriList);
    EXPECT_EQ (enter.data[3], (long) drag.atoms.plainText);
    EXPECT_EQ (enter.data[4], 0);

    const auto& position = messages[1];
    EXPECT_EQ (drag.name (position.type), "position");
    EXPECT_EQ (position.data[2], packed (100, 50));
    EXPECT_EQ (position.data[3], 7000);
    EXPECT_EQ (position.data[4], (long) actionCopy);

    // Moves while the answer is due are held back; the answer lets the latest one out.
    drag.session.pointerMoved (target5, 110, 55, 7010, drag.now);
    drag.session.pointerMoved (target5, 120, 60, 7020, drag.now);
    EXPECT_TRUE (drag.sent().empty());

    // This status asks for every position, so no rectangle holds the waiting one back. It also
    // names move although copy was proposed, which does not disturb the flow.
    drag.session.statusReceived (status (true, actionMove), drag.now);
    messages = drag.sent();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (drag.name (messages[0].type), "position");
    // The move to (110, 55) is never sent. Only the newest held position is kept, together with
    // its own time, 7020.
    EXPECT_EQ (messages[0].data[2], packed (120, 60));
    EXPECT_EQ (messages[0].data[3], 7020);
}

TEST (XdndSession, AReleaseWhileAnAnswerIsDueWaitsForItWithATimeLimit)
{
    // Accepted: the drop follows the answer.
    Drag accepted;
    accepted.session.pointerMoved (target5, 100, 50, 7000, accepted.now);
    accepted.sent();
    accepted.session.buttonReleased (8000, accepted.now);
    EXPECT_TRUE (accepted.sent().empty());
    // The release must neither drop nor leave yet, since the target has not said whether it
    // accepts.
    EXPECT_EQ (accepted.session.getPhase(), Session::Phase::releasedWaiting);
    accepted.session.statusReceived (status (true, actionLink), accepted.now + 10);
    EXPECT_EQ (accepted.kinds(), Kinds { "drop" });

    // A move held back before the release goes out first, and its answer decides.
    Drag moved;
    moved.session.pointerMoved (target5, 100, 50, 7000, moved.now);
    moved.session.pointerMoved (target5, 130, 70, 7005, moved.now);
    // Removes the enter and the position for (100, 50). The move to (130, 70) is still held inside
    // the session, as the first answer is due.
    moved.sent();
    moved.session.buttonReleased (8000, moved.now);
    // This yes is about (100, 50), not the place of the release, so it lets out the held position
    // instead of a drop. The refusal that follows is about (130, 70) and decides.
    moved.session.statusReceived (status (true, actionCopy), moved.now);
    EXPECT_EQ (moved.kinds(), Kinds { "position" });
    moved.session.statusReceived (status (false, 0), moved.now);
    EXPECT_EQ (moved.kinds(), Kinds { "leave" });
    EXPECT_EQ (moved.session.getOutcome(), Session::Outcome::refused);

    // No answer at all: the wait ends in a leave.
    Drag silent;
    silent.session.pointerMoved (target5, 100, 50, 7000, silent.now);
    silent.sent();
    silent.session.buttonReleased (8000, silent.now);
    // Checks both sides of the limit: one millisecond short the session still waits, at exactly
    // the limit it gives up. The position and the release carry the same time here, so the test
    // does not tell which of them the wait counts from.
    silent.session.tick (silent.now + Session::statusTimeoutMs - 1);
    EXPECT_FALSE (silent.session.isOver());
    silent.session.tick (silent.now + Session::statusTimeoutMs);
    EXPECT_EQ (silent.kinds(), Kinds { "leave" });
    EXPECT_EQ (silent.session.getOutcome(), Session::Outcome::refused);
}

TEST (XdndSession, ATargetThatNeverAnswersDoesNotStopThePositions)
{
    Drag drag;
    drag.session.pointerMoved (target5, 100, 50, 7000, drag.now);
    drag.sent();
    drag.session.pointerMoved (target5, 140, 50, 7100, drag.now + 50);
    // The wait counts from the first position, sent at `now`, and not from the held move 50 ms
    // later; otherwise this tick would come too early to let the move out.
    drag.session.tick (drag.now + Session::statusTimeoutMs);

    const auto messages = drag.sent();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (drag.name (messages[0].type), "position");
    EXPECT_EQ (messages[0].data[2], packed (140, 50));
    // Silence lets positions flow again but never counts as a yes.
    EXPECT_FALSE (drag.session.isAccepted());
}

TEST (XdndSession, MovingToAnotherTargetLeavesTheFirstAndIgnoresItsLateAnswers)
{
    Drag drag;
    drag.overTarget (true, actionCopy);

    const Target old3 { otherWindow, otherWindow, 3 };
    // A single move has to produce all three messages, the old target's leave first, so that no
    // two windows believe they hold the drag at once.
    drag.session.pointerMoved (old3, 400, 300, 7100, drag.now);
    const auto messages = drag.sent();
    ASSERT_EQ (messages.size(), 3u);
    EXPECT_EQ (drag.name (messages[0].type), "leave");
    EXPECT_EQ (messages[0].destination, targetWindow);
    EXPECT_EQ (drag.name (messages[1].type), "enter");
    EXPECT_EQ (messages[1].destination, otherWindow);
    // The version is that of the target entered now: 3 << 24 is 50331648.
    EXPECT_EQ (messages[1].data[1], 3L << 24); // the version both speak
    EXPECT_EQ (drag.name (messages[2].type), "position");
    // The first target's acceptance must not carry over, or a release here would drop on a window
    // that has not answered.
    EXPECT_FALSE (drag.session.isAccepted());

    // The first target's answer, late: it neither accepts for the new one nor lets a position out.
    drag.session.statusReceived (status (true, actionCopy, targetWindow), drag.now);
    EXPECT_FALSE (drag.session.isAccepted());
    drag.session.buttonReleased (8000, drag.now);
    // Shows that the new window's answer is still due. Had the late status counted as that answer,
    // the release would have dropped at once.
    EXPECT_EQ (drag.session.getPhase(), Session::Phase::releasedWaiting);
}

TEST (XdndSession, TheSilentRectangleHoldsPositionsBackOnlyInsideIt)
{
    Drag drag;
    drag.session.pointerMoved (target5, 100, 50, 7000, drag.now);
    drag.sent();
    // Accepted, no positions wanted inside (90, 40) 40 x 30.
    drag.session.statusReceived ({ (long) targetWindow, 1, packed (90, 40), packed (40, 30), (long) actionMove }, drag.now);

    // The rectangle spans x 90 to 130 and y 40 to 70, so (120, 60) is inside and stays unsent. The
    // flags were 1, with the bit that asks for every position clear, which is what makes the
    // rectangle count.
    drag.session.pointerMoved (target5, 120, 60, 7010, drag.now);
    EXPECT_TRUE (drag.sent().empty());
    // x = 200 is beyond the rectangle's right edge at 130. No answer is due, so the position goes
    // out at once.
    drag.session.pointerMoved (target5, 200, 60, 7020, drag.now);
    EXPECT_EQ (drag.kinds(), Kinds { "position" });
}

TEST (XdndSession, TheFinishedMessageAndItsWait)
{
    // A version 5 target that says it did not take the drop.
    Drag rejected;
    rejected.overTarget (true, actionMove);
    rejected.session.buttonReleased (8000, rejected.now);
    // The message reports success, so if its sender were not checked the drag would end here as
    // delivered.
    rejected.session.finishedReceived (finishedFrom (otherWindow)); // not the target's: ignored
    EXPECT_FALSE (rejected.session.isOver());
    rejected.session.finishedReceived (finishedFrom (targetWindow, false));
    // Rejected differs from refused: here the drop was sent and the target then declined it, while
    // a refused drag ends without a drop.
    EXPECT_EQ (rejected.session.getOutcome(), Session::Outcome::rejected);

    // Version 3 has no such flag: finished is finished.
    Drag older;
    older.overTarget (true, actionCopy, { targetWindow, targetWindow, 3 });
    older.session.buttonReleased (8000, older.now);
    // The same zero flag that means a rejection from a version 5 target must be ignored here,
    // since the accepted flag came with version 5.
    older.session.finishedReceived ({ (long) targetWindow, 0, 0, 0, 0 });
    EXPECT_EQ (older.session.getOutcome(), Session::Outcome::delivered);

    // No answer: the wait ends on its own.
    Drag waiting;
    waiting.overTarget (true, actionCopy);
    waiting.session.buttonReleased (8000, waiting.now);
    waiting.session.tick (waiting.now + Session::finishedTimeoutMs - 1);
    EXPECT_FALSE (waiting.session.isOver());
    waiting.session.tick (waiting.now + Session::finishedTimeoutMs);
    // The drop went out but its result is unknown, so the outcome claims neither delivery nor
    // rejection.
    EXPECT_EQ (waiting.session.getOutcome(), Session::Outcome::unconfirmed);
    // Giving up sends no leave, as a leave after a drop would contradict it.
    EXPECT_TRUE (waiting.sent().size() == 1u); // the drop only
}

TEST (XdndSession, EscapeAndATargetThatGoesAway)
{
    Drag escaped;
    escaped.overTarget (true, actionCopy);
    escaped.session.cancel();
    EXPECT_EQ (escaped.kinds(), Kinds { "leave" });
    EXPECT_EQ (escaped.session.getOutcome(), Session::Outcome::cancelled);
    // The button still comes up after Escape, and that release must not turn the cancelled drag
    // into a drop.
    escaped.session.buttonReleased (8000, escaped.now);
    EXPECT_TRUE (escaped.sent().empty());

    // Gone while the pointer is over it: nothing more is sent to it, the release drops nothing.
    Drag gone;
    gone.overTarget (true, actionCopy);
    gone.session.windowGone (targetWindow);
    // Moving off a living target would send it a leave. The session has to have forgotten the
    // window by now, or it would write to one that no longer exists.
    gone.session.pointerMoved ({}, 110, 50, 7010, gone.now);
    gone.session.buttonReleased (8000, gone.now);
    EXPECT_TRUE (gone.sent().empty());
    EXPECT_EQ (gone.session.getOutcome(), Session::Outcome::refused);

    // Gone while the release waits for its answer, or after the drop: the drag ends at once.
    Drag goneWaiting;
    goneWaiting.session.pointerMoved (target5, 100, 50, 7000, goneWaiting.now);
    goneWaiting.session.buttonReleased (8000, goneWaiting.now);
    goneWaiting.sent();
    goneWaiting.session.windowGone (targetWindow);
    EXPECT_TRUE (goneWaiting.sent().empty());
    // No drop had been sent, so the loss of the window counts as a refusal. After a drop, as in
    // the next case, the same event leaves the outcome unconfirmed.
    EXPECT_EQ (goneWaiting.session.getOutcome(), Session::Outcome::refused);

    Drag goneDropped;
    goneDropped.overTarget (true, actionCopy);
    goneDropped.session.buttonReleased (8000, goneDropped.now);
    goneDropped.sent();
    goneDropped.session.windowGone (otherWindow); // some other window: nothing changes
    EXPECT_FALSE (goneDropped.session.isOver());
    goneDropped.session.windowGone (targetWindow);
    EXPECT_EQ (goneDropped.session.getOutcome(), Session::Outcome::unconfirmed);
}

TEST (XdndSession, AProxiedTargetGetsItsMessagesThroughTheProxy)
{
    Drag drag;
    const Target proxied { targetWindow, proxyWindow, 5 };
    // overTarget() answers in the name of the target window, so the steps are written out here to
    // let the proxy answer instead.
    drag.session.pointerMoved (proxied, 100, 50, 7000, drag.now);

    for (const auto& message : drag.sent())
    {
        EXPECT_EQ (message.destination, proxyWindow);
        // The destination is where the message is delivered, while the window field keeps naming
        // the real target, so the proxy can tell for whom it is meant.
        EXPECT_EQ (message.window, targetWindow);
    }

    // The answer may be signed by either window.
    drag.session.statusReceived (status (true, actionMove, proxyWindow), drag.now);
    EXPECT_TRUE (drag.session.isAccepted());
    drag.session.buttonReleased (8000, drag.now);
    const auto messages = drag.sent();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (drag.name (messages[0].type), "drop");
    EXPECT_EQ (messages[0].destination, proxyWindow);
}

//==============================================================================
namespace
{
/** Windows as a tree of rectangles with their XDND properties. */
class FakeWindows final : public Xdnd::WindowQuery
{
public:
    struct Window
    {
        // In root coordinates at every level, not relative to the parent: childAt() tests the same
        // x and y against each window.
        juce::Rectangle<int> area;
        std::vector<XId> children; // bottom to top
        // -1 means that the window has no XdndAware property, and a proxy of 0 that it names none.
        // Windows start out with neither.
        int aware = -1;
        XId proxy = 0;
    };

    std::map<XId, Window> windows;

    XId childAt (XId window, int x, int y) override
    {
        const auto found = windows.find (window);
        if (found == windows.end())
            return 0;

        const auto& children = found->second.children;
        // Goes from the last child to the first, so where siblings overlap the topmost one wins.
        // The count check has to come before the lookup, because operator[] would add an empty
        // window for an unknown id.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            if (windows.count (*child) != 0 && windows[*child].area.contains (x, y))
                return *child;

        return 0;
    }

    // An id that is not in the map answers like a window without the property. The check also
    // keeps operator[] from adding an entry.
    int awareVersion (XId window) override { return windows.count (window) != 0 ? windows[window].aware : -1; }
    XId proxyOf (XId window) override { return windows.count (window) != 0 ? windows[window].proxy : 0; }
};

constexpr XId rootWindow = 1;
constexpr XId frame = 10, client = 11, inner = 12, otherFrame = 20;

/** A root, a window manager's frame holding a client holding an inner window, and another frame. */
FakeWindows desktop()
{
    FakeWindows w;
    // Only areas and children are given, so every window starts unaware and without a proxy, and
    // each test sets just what it needs. The client begins 20 below its frame's top, which leaves
    // the frame a strip of its own like a title bar.
    w.windows[rootWindow] = { { 0, 0, 1000, 800 }, { frame, otherFrame } };
    w.windows[frame] = { { 100, 100, 400, 300 }, { client } };
    w.windows[client] = { { 100, 120, 400, 280 }, { inner } };
    w.windows[inner] = { { 150, 150, 100, 100 }, {} };
    w.windows[otherFrame] = { { 600, 100, 300, 300 }, {} };
    return w;
}
} // namespace

TEST (XdndFindTarget, TheFirstWindowUnderThePointerThatTakesDropsAndTheVersionBothSpeak)
{
    struct Case
    {
        const char* what;
        int clientVersion;
        int innerVersion;
        juce::Point<int> at;
        Target expected;
    };

    // (200, 200) lies in the frame, the client and the inner window, (700, 200) only in the other
    // frame, and (50, 50) only in the root. The search goes down from the root and the first aware
    // window settles it, even when its version is too old: a client of version 2 gives no target
    // although the inner window speaks 5. A version above ours is lowered to ours.
    const Case cases[] = {
        { "the client, below the frame", 5, -1, { 200, 200 }, { client, client, 5 } },
        { "the client wins over an aware window inside it", 5, 4, { 200, 200 }, { client, client, 5 } },
        { "an aware window inside a client that is not", -1, 4, { 200, 200 }, { inner, inner, 4 } },
        { "a newer version is spoken as ours", 7, -1, { 200, 200 }, { client, client, Xdnd::ourVersion } },
        { "version 3 is still spoken", 3, -1, { 200, 200 }, { client, client, 3 } },
        { "a version too old takes no drops", 2, 5, { 200, 200 }, {} },
        { "nothing aware under the pointer", -1, -1, { 200, 200 }, {} },
        { "another window's area", 5, 5, { 700, 200 }, {} },
        { "the bare root", 5, 5, { 50, 50 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a fresh tree, so the versions set for one do not reach the next.
        auto windows = desktop();
        windows.windows[client].aware = c.clientVersion;
        windows.windows[inner].aware = c.innerVersion;
        EXPECT_EQ (Xdnd::findTarget (windows, rootWindow, c.at.x, c.at.y), c.expected);
    }
}

TEST (XdndFindTarget, ProxiesCountOnlyWhenTheyNameThemselvesAndTheRootComesLast)
{
    auto windows = desktop();
    constexpr XId proxy = 99;
    // The proxy names itself, the XDND sign that it is still alive. It is no window's child, so
    // the search can reach it only through another window's proxy property.
    windows.windows[proxy] = { {}, {}, 5, proxy };
    windows.windows[client].proxy = proxy;
    // The client itself is not aware; the version 5 is read from the proxy.
    EXPECT_EQ (Xdnd::findTarget (windows, rootWindow, 200, 200), (Target { client, proxy, 5 }));

    // A stale proxy (it does not name itself) is passed over for the window's own XdndAware.
    windows.windows[proxy].proxy = 0;
    windows.windows[client].aware = 4;
    EXPECT_EQ (Xdnd::findTarget (windows, rootWindow, 200, 200), (Target { client, client, 4 }));

    // A desktop that proxies the root takes what no window above it takes.
    windows.windows[proxy].proxy = proxy;
    windows.windows[client].proxy = 0;
    windows.windows[rootWindow].proxy = proxy;
    // The root's proxy is valid now, but the client lies under the pointer and is aware, so it has
    // to be preferred to the root.
    EXPECT_EQ (Xdnd::findTarget (windows, rootWindow, 200, 200), (Target { client, client, 4 }));
    // No child covers (50, 50), which leaves the root: it is the target, and its messages go to
    // the proxy.
    EXPECT_EQ (Xdnd::findTarget (windows, rootWindow, 50, 50), (Target { rootWindow, proxy, 5 }));
}

TEST (XdndFindTarget, AWindowThatHoldsItselfEndsTheSearch)
{
    auto windows = desktop();
    // childAt() now returns the inner window for itself again and again. The descent needs a bound
    // of its own, or this search would never return.
    windows.windows[inner].children = { inner };
    EXPECT_EQ (Xdnd::findTarget (windows, rootWindow, 200, 200), Target {});
}

//==============================================================================
TEST (XdndSelection, TheFileAsAUriLineItsPathAsTextAndTheListOfForms)
{
    struct Case
    {
        const char* path;
        const char* uri;
    };

    // Each byte outside letters, digits, the slash and - . _ ~ becomes % and two hex digits, so
    // the two UTF-8 bytes C3 9C turn into %C3%9C. The line ends in CR LF, as text/uri-list
    // requires. The last path's literal is split before "bung" because the b would otherwise be
    // read as part of the hex escape.
    const Case cases[] = {
        { "/run/user/1000/zorv/ZORV Measure 1.mid", "file:///run/user/1000/zorv/ZORV%20Measure%201.mid\r\n" },
        { "/tmp/a%b#c?d+e&f;g=h,i", "file:///tmp/a%25b%23c%3Fd%2Be%26f%3Bg%3Dh%2Ci" "\r\n" },
        { "/tmp/keep-these._~/A-z0-9", "file:///tmp/keep-these._~/A-z0-9\r\n" },
        { "/tmp/\xc3\x9c" "bung \xe2\x99\xa9.mid", "file:///tmp/%C3%9Cbung%20%E2%99%A9.mid\r\n" },
    };

    const auto atoms = testAtoms();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // The path holds UTF-8 bytes, which the plain juce::String constructor does not accept;
        // the expected URIs are pure ASCII and can use it.
        const auto path = juce::String::fromUTF8 (c.path);
        EXPECT_EQ (Xdnd::fileUriLine (path), juce::String (c.uri));

        const auto uri = Xdnd::selectionFor (atoms.uriList, atoms, path);
        ASSERT_TRUE (uri.has_value());
        EXPECT_EQ (uri->type, atoms.uriList);
        EXPECT_EQ (uri->format, 8);
        EXPECT_EQ (std::string (uri->bytes.begin(), uri->bytes.end()), std::string (c.uri));

        const auto text = Xdnd::selectionFor (atoms.plainText, atoms, path);
        ASSERT_TRUE (text.has_value());
        EXPECT_EQ (text->type, atoms.plainText);
        // The text form is the bare path in UTF-8, with no escapes and no line ending.
        EXPECT_EQ (std::string (text->bytes.begin(), text->bytes.end()), std::string (c.path));

        // What a reader of the URI gets back is the path.
        EXPECT_EQ (juce::URL::removeEscapeChars (juce::String (c.uri).trimEnd().fromFirstOccurrenceOf ("file://", false, false)
                                                     .replace ("+", "%2B")),
                   path);
    }

    const auto forms = Xdnd::selectionFor (atoms.targets, atoms, "/tmp/x.mid");
    ASSERT_TRUE (forms.has_value());
    EXPECT_EQ (forms->type, atoms.atomType);
    EXPECT_EQ (forms->format, 32);
    // The list of forms includes the request for the list itself. Items of format 32 are held as
    // longs because Xlib takes them that way, even where a long has 64 bits.
    EXPECT_EQ (forms->items, (std::vector<long> { (long) atoms.targets, (long) atoms.uriList, (long) atoms.plainText }));

    // A form that is not offered, or the atom 0, gives no value at all, which a caller can tell
    // apart from an empty answer.
    EXPECT_FALSE (Xdnd::selectionFor (999, atoms, "/tmp/x.mid").has_value());
    EXPECT_FALSE (Xdnd::selectionFor (0, atoms, "/tmp/x.mid").has_value());
}
