// The X layer of the drag source: the display connection, the grab, the events and the selection.
// The protocol itself is Xdnd::Session (ui/XdndProtocol.h), which sends nothing on its own.
#if defined(__linux__)
  // The framework's display connection, to hand the button's implicit grab over to ours.
  #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "ui/XdndDragSource.h"

#include "ui/XdndProtocol.h"

#if JUCE_LINUX

namespace XdndDragSource
{
namespace
{
/** The X event type of a key press: the framework's headers take X's name for it back. */
constexpr int keyPressEvent = 2;

/** The pointer is checked this often, and the waits of the session run on this clock. */
constexpr int tickMilliseconds = 20;

/** A grab the server has not yet seen released by the framework's connection is tried again. */
constexpr int grabAttempts = 20;

constexpr unsigned int dragButtons = Button1Mask | Button2Mask | Button3Mask;

class Drag;
Drag* current = nullptr;
XErrorHandler previousErrorHandler = nullptr;

int onXError (Display* display, XErrorEvent* event);

/** The window lookups of Xdnd::findTarget, on one display connection. */
class WindowTree final : public Xdnd::WindowQuery
{
public:
    WindowTree (Display* d, Atom aware, Atom proxy) : display (d), xdndAware (aware), xdndProxy (proxy) {}

    Xdnd::XId childAt (Xdnd::XId window, int x, int y) override
    {
        ::Window child = None;
        int localX = 0, localY = 0;

        if (! XTranslateCoordinates (display, DefaultRootWindow (display), (::Window) window, x, y, &localX, &localY, &child))
            return 0;

        return child;
    }

    int awareVersion (Xdnd::XId window) override
    {
        long value = 0;
        return readLong (window, xdndAware, XA_ATOM, value) ? (int) juce::jlimit (0L, 255L, value) : -1;
    }

    Xdnd::XId proxyOf (Xdnd::XId window) override
    {
        long value = 0;
        return readLong (window, xdndProxy, XA_WINDOW, value) ? (Xdnd::XId) value : 0;
    }

private:
    bool readLong (Xdnd::XId window, Atom property, Atom type, long& value)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;

        const auto status = XGetWindowProperty (display, (::Window) window, property, 0, 1, False, type, &actualType, &format,
                                                &count, &left, &data);
        const bool found = status == Success && data != nullptr && actualType == type && format == 32 && count >= 1;

        if (found)
            value = reinterpret_cast<const long*> (data)[0]; // format 32 comes as longs

        if (data != nullptr)
            XFree (data);

        return found;
    }

    Display* display;
    Atom xdndAware, xdndProxy;
};

//==============================================================================
class Drag final : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    Drag (const juce::File& fileToDrag, juce::Component& sourceComponent, std::function<void()> whenEnded)
        : file (fileToDrag), source (&sourceComponent), onEnded (std::move (whenEnded))
    {
    }

    ~Drag() override
    {
        teardown();

        if (current == this)
            current = nullptr;
    }

    /** Opens the connection and takes the pointer and the selection; false (and nothing left
        over) when that fails. `gestureOver` tells the caller that there was nothing left to drag. */
    bool begin (bool& gestureOver)
    {
        gestureOver = false;
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        previousErrorHandler = XSetErrorHandler (onXError);
        internAtoms();
        root = DefaultRootWindow (display);

        XSetWindowAttributes attributes {};
        window = XCreateWindow (display, root, -10, -10, 1, 1, 0, 0, InputOnly, static_cast<Visual*> (nullptr) /* CopyFromParent */, 0,
                               &attributes);
        const Atom types[] = { uriList, plainText };
        XChangeProperty (display, window, xdndTypeList, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (types), 2);

        int x = 0, y = 0;
        unsigned int buttons = 0;

        if (! queryPointer (x, y, buttons) || (buttons & dragButtons) == 0)
        {
            gestureOver = true;
            teardown();
            return false;
        }

        if (! takePointer())
        {
            teardown();
            return false;
        }

        // Escape cancels: the keyboard too, when it can be had.
        XGrabKeyboard (display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);

        XSetSelectionOwner (display, xdndSelection, window, CurrentTime);

        if (XGetSelectionOwner (display, xdndSelection) != window)
        {
            teardown();
            return false;
        }

        session = std::make_unique<Xdnd::Session> (window, protocolAtoms());
        lastX = x;
        lastY = y;

        juce::WeakReference<Drag> self (this);
        connection = ConnectionNumber (display);
        juce::LinuxEventLoop::registerFdCallback (connection, [self] (int) {
            if (auto* drag = self.get())
                drag->pump();
        });
        startTimer (tickMilliseconds);

        moveTo (x, y, CurrentTime);
        flush();
        return true;
    }

    bool isFollowingPointer() const noexcept { return display != nullptr && ! pointerPhaseOver; }
    bool isRunning() const noexcept { return display != nullptr; }

    /** Ends the drag now: the target is told when the pointer is still over it. */
    void abandon()
    {
        if (session != nullptr && ! session->isOver())
        {
            session->cancel();
            sendMessages();
        }

        teardown();
        runOnEnded();
    }

    Display* getDisplay() const noexcept { return display; }

    void noteError (const XErrorEvent& error)
    {
        if (error.error_code == BadWindow)
            goneWindows.push_back ((Xdnd::XId) error.resourceid);
    }

private:
    void internAtoms()
    {
        const char* names[] = { "XdndAware", "XdndProxy", "XdndSelection", "XdndTypeList", "XdndEnter", "XdndPosition",
                                "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished", "XdndActionCopy", "text/uri-list",
                                "text/plain", "TARGETS" };
        Atom found[std::size (names)] {};
        XInternAtoms (display, const_cast<char**> (names), (int) std::size (names), False, found);

        xdndAware = found[0];
        xdndProxy = found[1];
        xdndSelection = found[2];
        xdndTypeList = found[3];
        enter = found[4];
        position = found[5];
        status = found[6];
        leave = found[7];
        drop = found[8];
        finished = found[9];
        actionCopy = found[10];
        uriList = found[11];
        plainText = found[12];
        targets = found[13];
    }

    Xdnd::Atoms protocolAtoms() const
    {
        Xdnd::Atoms atoms;
        atoms.enter = enter;
        atoms.position = position;
        atoms.status = status;
        atoms.leave = leave;
        atoms.drop = drop;
        atoms.finished = finished;
        atoms.actionCopy = actionCopy;
        atoms.uriList = uriList;
        atoms.plainText = plainText;
        atoms.targets = targets;
        atoms.atomType = XA_ATOM;
        return atoms;
    }

    bool queryPointer (int& x, int& y, unsigned int& buttons)
    {
        ::Window rootReturn = None, child = None;
        int localX = 0, localY = 0;
        return XQueryPointer (display, root, &rootReturn, &child, &x, &y, &localX, &localY, &buttons) != 0;
    }

    /** The framework's window holds the pointer while the button that started the drag is down
        (X's implicit grab): it lets go, and this connection grabs the pointer at the root. */
    bool takePointer()
    {
        if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating(); system != nullptr && system->getDisplay() != nullptr)
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xUngrabPointer (system->getDisplay(), CurrentTime);
            juce::X11Symbols::getInstance()->xSync (system->getDisplay(), False);
        }

        cursor = XCreateFontCursor (display, XC_hand2);
        const auto mask = (unsigned int) (ButtonPressMask | ButtonReleaseMask | PointerMotionMask);

        for (int attempt = 0; attempt < grabAttempts; ++attempt)
        {
            const auto result = XGrabPointer (display, root, False, mask, GrabModeAsync, GrabModeAsync, None, cursor, CurrentTime);

            if (result == GrabSuccess)
                return true;

            if (result != AlreadyGrabbed && result != GrabFrozen)
                return false;

            juce::Thread::sleep (2);
        }

        return false;
    }

    //==============================================================================
    void timerCallback() override
    {
        if (display == nullptr)
        {
            stopTimer();
            return;
        }

        readEvents();

        if (display == nullptr)
            return;

        session->tick (juce::Time::getMillisecondCounter());

        // A release this connection never heard of (the button went up before the grab was
        // taken) ends the drag as a release would.
        if (! pointerPhaseOver && session->getPhase() == Xdnd::Session::Phase::tracking)
        {
            int x = 0, y = 0;
            unsigned int buttons = 0;

            if (queryPointer (x, y, buttons) && (buttons & dragButtons) == 0)
            {
                moveTo (x, y, CurrentTime);
                session->buttonReleased (CurrentTime, juce::Time::getMillisecondCounter());
                endPointerPhase (x, y);
            }
        }

        flush();
    }

    void pump()
    {
        if (display == nullptr)
            return;

        readEvents();

        if (display != nullptr)
            flush();
    }

    void readEvents()
    {
        while (display != nullptr && XPending (display) > 0)
        {
            XEvent event {};
            XNextEvent (display, &event);
            handle (event);
        }

        if (display != nullptr)
        {
            applyMotion();
            applyGoneWindows();
        }
    }

    void handle (XEvent& event)
    {
        const auto now = juce::Time::getMillisecondCounter();

        switch (event.type)
        {
            case MotionNotify:
                // Only the latest position counts: the moves of one read are taken together.
                motionWaiting = true;
                motionX = event.xmotion.x_root;
                motionY = event.xmotion.y_root;
                motionTime = event.xmotion.time;
                break;

            case ButtonRelease:
                if (pointerPhaseOver || event.xbutton.button > Button3)
                    break;

                applyMotion();
                moveTo (event.xbutton.x_root, event.xbutton.y_root, event.xbutton.time);
                session->buttonReleased (event.xbutton.time, now);
                endPointerPhase (event.xbutton.x_root, event.xbutton.y_root);
                break;

            case keyPressEvent:
                if (! pointerPhaseOver && XLookupKeysym (&event.xkey, 0) == XK_Escape)
                {
                    session->cancel();
                    endPointerPhase (lastX, lastY);
                }
                break;

            case ClientMessage:
            {
                std::array<long, 5> data {};

                for (size_t i = 0; i < data.size(); ++i)
                    data[i] = event.xclient.data.l[i];

                if (event.xclient.message_type == status)
                    session->statusReceived (data, now);
                else if (event.xclient.message_type == finished)
                    session->finishedReceived (data);
                break;
            }

            case SelectionRequest:
                answer (event.xselectionrequest);
                break;

            case SelectionClear:
                // Another program took the selection: the drag cannot go on.
                if (event.xselectionclear.selection == xdndSelection)
                {
                    session->cancel();
                    endPointerPhase (lastX, lastY);
                }
                break;

            case DestroyNotify:
                session->windowGone (event.xdestroywindow.window);
                break;

            default:
                break;
        }

        applyGoneWindows();
    }

    /** Windows X said are no windows (a target closed mid-drag): nothing more goes to them. */
    void applyGoneWindows()
    {
        for (auto gone : std::exchange (goneWindows, {}))
            session->windowGone (gone);
    }

    void applyMotion()
    {
        if (! motionWaiting || display == nullptr)
            return;

        motionWaiting = false;

        if (! pointerPhaseOver)
            moveTo (motionX, motionY, motionTime);
    }

    void moveTo (int x, int y, Time time)
    {
        lastX = x;
        lastY = y;
        WindowTree tree (display, xdndAware, xdndProxy);
        const auto target = Xdnd::findTarget (tree, root, x, y);
        session->pointerMoved (target, x, y, time, juce::Time::getMillisecondCounter());
        watch (session->getTarget());
    }

    /** Hears of the target's window going away. */
    void watch (const Xdnd::Target& target)
    {
        if (target.destination == watched)
            return;

        if (watched != None)
            XSelectInput (display, watched, NoEventMask);

        watched = (::Window) target.destination;

        if (watched != None)
            XSelectInput (display, watched, StructureNotifyMask);
    }

    void answer (const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply {};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.property = None;
        reply.time = request.time;

        // The request's time is not checked: some targets send something else there.
        if (request.selection == xdndSelection)
        {
            // Old requestors name no property: the target's name is used.
            const auto property = request.property != None ? request.property : request.target;

            if (const auto data = Xdnd::selectionFor (request.target, protocolAtoms(), file.getFullPathName()))
            {
                if (data->format == 32)
                    XChangeProperty (display, request.requestor, property, data->type, 32, PropModeReplace,
                                     reinterpret_cast<const unsigned char*> (data->items.data()), (int) data->items.size());
                else
                    XChangeProperty (display, request.requestor, property, data->type, 8, PropModeReplace,
                                     data->bytes.data(), (int) data->bytes.size());

                reply.property = property;
            }
        }

        XSendEvent (display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*> (&reply));
    }

    void sendMessages()
    {
        for (const auto& message : session->takeMessages())
        {
            if (message.destination == 0)
                continue;

            XClientMessageEvent event {};
            event.type = ClientMessage;
            event.display = display;
            event.window = (::Window) message.window;
            event.message_type = (Atom) message.type;
            event.format = 32;

            for (size_t i = 0; i < message.data.size(); ++i)
                event.data.l[i] = message.data[i];

            XSendEvent (display, (::Window) message.destination, False, NoEventMask, reinterpret_cast<XEvent*> (&event));
        }

        XFlush (display);
    }

    void flush()
    {
        if (display == nullptr)
            return;

        sendMessages();

        if (! session->isOver())
            return;

        teardown();
        runOnEnded();
    }

    /** The button is up (or the drag was cancelled): the pointer and keyboard go back, and the
        framework hears the release it missed while this connection held the pointer. */
    void endPointerPhase (int x, int y)
    {
        if (pointerPhaseOver)
            return;

        pointerPhaseOver = true;

        if (display != nullptr)
        {
            XUngrabPointer (display, CurrentTime);
            XUngrabKeyboard (display, CurrentTime);
            XFlush (display);
        }

        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();

        if (auto* component = source.getComponent())
        {
            if (auto* peer = component->getPeer())
            {
                const auto screen = juce::Desktop::getInstance().getDisplays().physicalToLogical (juce::Point<int> (x, y));
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen.toFloat()),
                                        juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
            }
        }
    }

    void teardown()
    {
        stopTimer();

        if (display == nullptr)
            return;

        if (connection >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (connection);

        connection = -1;

        if (! pointerPhaseOver)
        {
            XUngrabPointer (display, CurrentTime);
            XUngrabKeyboard (display, CurrentTime);
        }

        if (watched != None)
            XSelectInput (display, watched, NoEventMask);

        if (window != None)
            XDestroyWindow (display, window);

        if (cursor != None)
            XFreeCursor (display, cursor);

        XSync (display, False);
        XCloseDisplay (display);
        display = nullptr;

        // Put back the handler that was there, unless another has been set since.
        const auto replaced = XSetErrorHandler (previousErrorHandler);

        if (replaced != onXError)
            XSetErrorHandler (replaced);
    }

    void runOnEnded()
    {
        if (auto callback = std::exchange (onEnded, nullptr))
            callback();
    }

    juce::File file;
    juce::Component::SafePointer<juce::Component> source;
    std::function<void()> onEnded;

    Display* display = nullptr;
    ::Window root = None, window = None, watched = None;
    Cursor cursor = None;
    int connection = -1;

    Atom xdndAware = None, xdndProxy = None, xdndSelection = None, xdndTypeList = None;
    Atom enter = None, position = None, status = None, leave = None, drop = None, finished = None;
    Atom actionCopy = None, uriList = None, plainText = None, targets = None;

    std::unique_ptr<Xdnd::Session> session;
    std::vector<Xdnd::XId> goneWindows;

    bool pointerPhaseOver = false;
    bool motionWaiting = false;
    int motionX = 0, motionY = 0, lastX = 0, lastY = 0;
    Time motionTime = CurrentTime;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Drag)
    JUCE_DECLARE_NON_COPYABLE (Drag)
};

int onXError (Display* display, XErrorEvent* event)
{
    // Errors on this connection are expected (a target that went away) and never fatal; the
    // rest go where they went before.
    if (current != nullptr && display == current->getDisplay())
    {
        current->noteError (*event);
        return 0;
    }

    return previousErrorHandler != nullptr ? previousErrorHandler (display, event) : 0;
}
} // namespace

bool startFileDrag (const juce::File& file, juce::Component& source, std::function<void()> onEnded)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (current != nullptr)
    {
        // Still following the pointer: this gesture is the drag already under way.
        if (current->isFollowingPointer())
            return true;

        // A drop still waiting for its target's answer gives way to the new drag.
        if (current->isRunning())
            current->abandon();

        delete current;
        current = nullptr;
    }

    auto drag = std::make_unique<Drag> (file, source, std::move (onEnded));
    current = drag.get();
    bool gestureOver = false;

    if (! drag->begin (gestureOver))
    {
        current = nullptr;
        return gestureOver;
    }

    drag.release(); // the current drag: deleted by the next one, or at shutdown
    return true;
}
} // namespace XdndDragSource

#else

namespace XdndDragSource
{
bool startFileDrag (const juce::File&, juce::Component&, std::function<void()>) { return false; }
} // namespace XdndDragSource

#endif
