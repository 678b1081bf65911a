/*
 * Speaks the receiving side of the XDND protocol over its own X connection. A timer drains the
 * event queue and passes client messages and selection replies to two handlers, so all the work
 * happens on the message thread. An enter message records which window is dragging and whether it
 * offers text/uri-list; later position, leave and drop messages count only if they come from that
 * window. A drop only requests the data, which arrives afterwards as a separate event, is turned
 * into paths, answered with a finished message and handed to the callback.
 */
#include "XdndTarget.h"

#include <juce_events/juce_events.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace
{
void say (const juce::String& line)
{
    // Flushed per line because stdout is block-buffered on a pipe, where a waiting reader would
    // otherwise see nothing until much later.
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

/** The path of a file:// URI (an empty host or "localhost"), percent-decoded; empty for anything else. */
juce::String pathOfUri (const juce::String& uri)
{
    auto rest = uri.trim();

    if (! rest.startsWithIgnoreCase ("file://"))
        return {};

    rest = rest.substring (7);

    // Cuts nine characters, not ten, to keep the slash: "localhost/tmp/a.mid" becomes
    // "/tmp/a.mid". Any other host, as in "nas/a.mid", fails the slash test below and gives an
    // empty path.
    if (rest.startsWithIgnoreCase ("localhost/"))
        rest = rest.substring (9);

    if (! rest.startsWithChar ('/'))
        return {};

    // Collects raw bytes and decodes UTF-8 only at the end, since one character can span several
    // escapes: "%C3%A9" is two bytes but a single é.
    juce::MemoryOutputStream bytes;
    const auto* p = rest.toRawUTF8();

    for (; *p != 0; ++p)
    {
        // The order of the tests matters: if the text ends right after '%', p[1] is the
        // terminating zero, which is no hex digit, so p[2] is not read. A '%' without two hex
        // digits is copied literally.
        if (*p == '%' && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[1]) >= 0
            && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[2]) >= 0)
        {
            bytes.writeByte ((char) (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[1]) * 16
                                     + juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[2])));
            // Skips the two digits, and the loop's own step completes the escape: "%20" writes 2 *
            // 16 + 0 = 32, a space.
            p += 2;
        }
        else
        {
            bytes.writeByte (*p);
        }
    }

    return bytes.toUTF8();
}

juce::String nameOf (Display* display, Atom atom)
{
    if (atom == None)
        return "nothing";

    // Xlib allocates the name, so it is copied into a juce::String before being released with
    // XFree.
    auto* name = XGetAtomName (display, atom);
    const juce::String text (name != nullptr ? name : "?");

    if (name != nullptr)
        XFree (name);

    return text;
}

/** A source that has gone away (its window destroyed while answers were on their way) is reported
    and passed over, not fatal. */
int reportXError (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    say ("X error " + juce::String (text) + " on request " + juce::String ((int) event->request_code));
    return 0;
}

// Owns the display connection and the window. One drag is tracked at a time through source and
// offersUris, which a new enter message overwrites.
class RawTarget final : public XdndTarget, private juce::Timer
{
public:
    using Callback = std::function<void (const juce::StringArray&, const juce::String&)>;

    RawTarget (Display* d, const juce::String& title, int x, int y, const juce::String& actionName, Callback callback)
        : display (d), onDropped (std::move (callback))
    {
        // Xlib's default handler ends the process on an error. The handler is process-wide rather
        // than tied to this connection.
        XSetErrorHandler (reportXError);
        const auto atom = [this] (const char* name) { return XInternAtom (display, name, False); };
        xdndAware = atom ("XdndAware");
        xdndSelection = atom ("XdndSelection");
        xdndTypeList = atom ("XdndTypeList");
        enter = atom ("XdndEnter");
        position = atom ("XdndPosition");
        status = atom ("XdndStatus");
        leave = atom ("XdndLeave");
        drop = atom ("XdndDrop");
        finished = atom ("XdndFinished");
        uriList = atom ("text/uri-list");
        property = atom ("ZORV_DROPPED");
        // Rebuilds the case-sensitive atom name from any casing: "move" gives "XdndAction" + "M" +
        // "ove".
        answer = atom (("XdndAction" + actionName.substring (0, 1).toUpperCase() + actionName.substring (1).toLowerCase()).toRawUTF8());

        const auto screen = DefaultScreen (display);
        window = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, 320, 240, 0, BlackPixel (display, screen),
                                      0x2f4f4f);
        XStoreName (display, window, title.toRawUTF8());
        XSizeHints hints {};
        hints.flags = USPosition | PPosition;
        hints.x = x;
        hints.y = y;
        XSetWMNormalHints (display, window, &hints);
        // Client messages and selection replies arrive whatever the mask says, so neither needs
        // selecting here.
        XSelectInput (display, window, ExposureMask);

        // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so
        // this must not become an int.
        const long version = 5;
        XChangeProperty (display, window, xdndAware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&version), 1);
        XMapWindow (display, window);
        XFlush (display);
        say ("target " + juce::String ((juce::int64) window) + " answers " + nameOf (display, answer));

        startTimer (5);
    }

    ~RawTarget() override
    {
        // Stopped first, so that no tick can touch the connection once it is closed.
        stopTimer();
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

private:
    void timerCallback() override
    {
        // XNextEvent blocks on an empty queue, which would freeze the message thread; XPending
        // guards each call.
        while (XPending (display) > 0)
        {
            XEvent event {};
            XNextEvent (display, &event);

            if (event.type == ClientMessage)
                handleMessage (event.xclient);
            else if (event.type == SelectionNotify)
                handleSelection (event.xselection);
        }
    }

    void handleMessage (const XClientMessageEvent& message)
    {
        const auto type = message.message_type;

        if (type == enter)
        {
            source = (::Window) message.data.l[0];
            offersUris = false;
            // The top byte holds the version and bit 0 says that more than three types are
            // offered: 0x05000001 means version 5 with the full list in a property on the source
            // window. Otherwise the types sit in l[2] to l[4].
            const auto version = (int) ((unsigned long) message.data.l[1] >> 24);

            if ((message.data.l[1] & 1) != 0)
                readTypeList();
            else
                for (int i = 2; i < 5; ++i)
                    offersUris = offersUris || (Atom) message.data.l[i] == uriList;

            say ("enter version " + juce::String (version) + (offersUris ? " with text/uri-list" : " without text/uri-list"));
        }
        else if (type == position && (::Window) message.data.l[0] == source)
        {
            say ("position proposing " + nameOf (display, (Atom) message.data.l[4]));
            // Bit 0 accepts the drop and bit 1 asks for further position messages, so the value is
            // 3 with text/uri-list and 2 without. The zeros are an empty rectangle, and a refusal
            // carries no action.
            send (status, (offersUris ? 1 : 0) | 2, 0, 0, offersUris ? (long) answer : 0);
        }
        else if (type == leave && (::Window) message.data.l[0] == source)
        {
            say ("leave");
            source = None;
        }
        else if (type == drop && (::Window) message.data.l[0] == source)
        {
            say ("drop");

            if (! offersUris)
            {
                done ({}, "dropped without text/uri-list");
                return;
            }

            // Returns before any data exists; the reply comes as a SelectionNotify event. source
            // stays set meanwhile because done() still has to answer it. The time is the one given
            // in the drop message.
            XConvertSelection (display, xdndSelection, uriList, property, window, (Time) message.data.l[2]);
            XFlush (display);
        }
    }

    void handleSelection (const XSelectionEvent& event)
    {
        if (event.property == None)
        {
            done ({}, "the drag source refused its text/uri-list");
            return;
        }

        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        juce::String text;

        // The length counts 32-bit units, so 1 << 20 allows up to 4 MiB. True has the server
        // delete the property once it is read to its end.
        if (XGetWindowProperty (display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &left, &data) == Success
            && data != nullptr && format == 8)
            text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);

        if (data != nullptr)
            XFree (data);

        say ("text/uri-list: " + text.replace ("\r", "\\r").replace ("\n", "\\n"));
        juce::StringArray files;

        // Lines starting with '#' are comments in this format. URIs that are not files turn into
        // empty strings, removed after the loop, and a repeated path is kept once.
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.isNotEmpty() && ! line.startsWithChar ('#'))
                files.addIfNotAlreadyThere (pathOfUri (line));

        files.removeEmptyStrings();
        done (files, files.isEmpty() ? "no file:// URI in the text/uri-list" : juce::String());
    }

    void done (const juce::StringArray& files, const juce::String& problem)
    {
        const bool accepted = ! files.isEmpty();
        // Sent before source is cleared, since send() addresses that window, and before the
        // callback, which may end the application.
        send (finished, accepted ? 1 : 0, accepted ? (long) answer : 0, 0, 0);
        source = None;

        if (onDropped)
            onDropped (files, problem);
    }

    void readTypeList()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;

        // Reads at most 64 atoms and leaves the property in place, as it belongs to the source.
        // Format 32 items come back as longs, hence the cast.
        if (XGetWindowProperty (display, source, xdndTypeList, 0, 64, False, XA_ATOM, &type, &format, &count, &left, &data) == Success
            && data != nullptr && format == 32)
            for (unsigned long i = 0; i < count; ++i)
                offersUris = offersUris || (Atom) reinterpret_cast<const long*> (data)[i] == uriList;

        if (data != nullptr)
            XFree (data);
    }

    void send (Atom type, long l1, long l2, long l3, long l4)
    {
        // Without a current drag there is nobody to answer, for instance when the data arrives
        // after a leave.
        if (source == None)
            return;

        XClientMessageEvent message {};
        message.type = ClientMessage;
        message.display = display;
        message.window = source;
        message.message_type = type;
        message.format = 32;
        message.data.l[0] = (long) window;
        message.data.l[1] = l1;
        message.data.l[2] = l2;
        message.data.l[3] = l3;
        message.data.l[4] = l4;
        // With an empty mask the event goes to the client that created the window, whatever events
        // it selected.
        XSendEvent (display, source, False, NoEventMask, reinterpret_cast<XEvent*> (&message));
        XFlush (display);
    }

    Display* display;
    Callback onDropped;
    ::Window window = None, source = None;
    bool offersUris = false;
    Atom xdndAware = None, xdndSelection = None, xdndTypeList = None, enter = None, position = None, status = None;
    Atom leave = None, drop = None, finished = None, uriList = None, property = None, answer = None;
};
} // namespace

std::unique_ptr<XdndTarget> XdndTarget::open (const juce::String& title, int x, int y, const juce::String& actionName,
                                              std::function<void (const juce::StringArray&, const juce::String&)> onDropped)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return nullptr;

    // The new object takes over the connection and closes it in its destructor.
    return std::make_unique<RawTarget> (display, title, x, y, actionName, std::move (onDropped));
}
