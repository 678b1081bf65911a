#include "common/SafeXml.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    #include <sys/stat.h>
#endif

namespace SafeXml
{
namespace
{
juce::String fromUtf8 (const XML_Char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** Builds the element tree from expat's events. The open elements wait on a stack of their own,
    each with the children it has so far, and are joined to their parent when they end: nothing
    recurses per level, and whatever is left when parsing stops is freed with the builder. */
class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, onStart, onEnd);
        XML_SetCharacterDataHandler (parser, onText);
        XML_SetCdataSectionHandler (parser, onCdataStart, onCdataEnd);
        XML_SetStartDoctypeDeclHandler (parser, onDoctype);
        XML_SetEntityDeclHandler (parser, onEntity);
    }

    /** The root element, once its end tag has been read. */
    std::unique_ptr<juce::XmlElement> root;

    /** Why the builder stopped the parser; empty while nothing was refused. */
    juce::String refusal;

    /** Set when an allocation failed while building. */
    bool outOfMemory = false;

private:
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    /** Runs a handler; no exception may unwind through the parser's C code, so a failed
        allocation stops the parse instead. */
    template <typename Handler>
    static void call (void* user, Handler&& handler) noexcept
    {
        auto& builder = *static_cast<TreeBuilder*> (user);

        try
        {
            handler (builder);
        }
        catch (...)
        {
            builder.outOfMemory = true;
            XML_StopParser (builder.parser, XML_FALSE);
        }
    }

    static void XMLCALL onStart (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        call (user, [&] (TreeBuilder& b) { b.start (name, attributes); });
    }

    static void XMLCALL onEnd (void* user, const XML_Char*)
    {
        call (user, [] (TreeBuilder& b) { b.end(); });
    }

    static void XMLCALL onText (void* user, const XML_Char* s, int length)
    {
        call (user, [&] (TreeBuilder& b) { b.addText (s, length); });
    }

    static void XMLCALL onCdataStart (void* user)
    {
        call (user, [] (TreeBuilder& b) { b.startCdata(); });
    }

    static void XMLCALL onCdataEnd (void* user)
    {
        call (user, [] (TreeBuilder& b) { b.endCdata(); });
    }

    static void XMLCALL onDoctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        call (user, [] (TreeBuilder& b) { b.refuse ("a document type declaration is not accepted"); });
    }

    static void XMLCALL onEntity (void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*)
    {
        call (user, [] (TreeBuilder& b) { b.refuse ("an entity declaration is not accepted"); });
    }

    void refuse (const juce::String& reason)
    {
        if (refusal.isEmpty())
            refusal = reason;

        XML_StopParser (parser, XML_FALSE);
    }

    /** Expat may still report an event or two after being stopped; they are ignored. */
    bool stopped() const noexcept { return outOfMemory || refusal.isNotEmpty() || root != nullptr; }

    bool countNodes (int n)
    {
        nodes += n;

        if (nodes <= maxNodes)
            return true;

        refuse ("more than " + juce::String (maxNodes) + " elements, texts and attributes");
        return false;
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if (stopped())
            return;

        flushText();

        if ((int) open.size() >= maxDepth)
        {
            refuse ("elements nested deeper than " + juce::String (maxDepth) + " levels");
            return;
        }

        int numAttributes = 0;
        while (attributes[2 * numAttributes] != nullptr)
            ++numAttributes;

        if (numAttributes > maxAttributesPerElement)
        {
            refuse ("more than " + juce::String (maxAttributesPerElement) + " attributes on one element");
            return;
        }

        if (! countNodes (1 + numAttributes))
            return;

        auto element = std::make_unique<juce::XmlElement> (identifier (name));

        // Expat has refused repeated names already, so each of these appends.
        for (int i = 0; i < numAttributes; ++i)
            element->setAttribute (identifier (attributes[2 * i]), fromUtf8 (attributes[2 * i + 1]));

        open.push_back ({ std::move (element), {} });
    }

    void end()
    {
        if (stopped() || open.empty())
            return;

        flushText();

        auto finished = std::move (open.back());
        open.pop_back();

        // Prepending from the last keeps the order without walking the list for each child.
        for (auto child = finished.children.rbegin(); child != finished.children.rend(); ++child)
            finished.element->prependChildElement (child->release());

        if (! open.empty())
        {
            open.back().children.push_back (std::move (finished.element));
            return;
        }

        // What follows the root element is not read, as the framework's reader does not read it.
        root = std::move (finished.element);
        XML_StopParser (parser, XML_FALSE);
    }

    void addText (const XML_Char* s, int length)
    {
        if (! stopped() && ! open.empty())
            text.append (s, (size_t) length);
    }

    void startCdata()
    {
        if (stopped())
            return;

        flushText();
    }

    /** A CDATA section is a text element of its own, even when empty or blank. */
    void endCdata()
    {
        if (stopped() || open.empty() || ! countNodes (1))
            return;

        addTextElement (takeText());
    }

    /** The text since the last tag becomes a text element unless it is only white space. */
    void flushText()
    {
        if (text.empty() || open.empty())
            return;

        const auto content = takeText();

        if (content.containsNonWhitespaceChars() && countNodes (1))
            addTextElement (content);
    }

    void addTextElement (const juce::String& content)
    {
        std::unique_ptr<juce::XmlElement> element (juce::XmlElement::createTextElement (content));
        open.back().children.push_back (std::move (element));
    }

    /** Tag and attribute names repeat: each distinct one goes through the framework's global
        string pool once per document, up to a number of names that bounds the memory. */
    juce::Identifier identifier (const XML_Char* name)
    {
        if (const auto known = names.find (std::string_view (name)); known != names.end())
            return known->second;

        juce::Identifier id (fromUtf8 (name));

        // The key views the pooled text the identifier keeps alive.
        if (names.size() < maxRememberedNames)
            names.emplace (std::string_view (id.getCharPointer().getAddress()), id);

        return id;
    }

    juce::String takeText()
    {
        auto content = juce::String::fromUTF8 (text.data(), (int) text.size());
        text.clear();
        return content;
    }

    static constexpr size_t maxRememberedNames = 4096;

    XML_Parser parser;
    std::vector<OpenElement> open;
    std::string text;
    std::unordered_map<std::string_view, juce::Identifier> names;
    int nodes = 0;
};

std::unique_ptr<juce::XmlElement> refused (juce::String* whyRefused, const juce::String& reason)
{
    if (whyRefused != nullptr)
        *whyRefused = reason;

    return nullptr;
}

bool isXmlSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String* whyRefused)
{
    const char* start = text.toRawUTF8();
    auto length = (juce::int64) std::strlen (start);

    // White space before the XML declaration is allowed, as the framework's reader allows it.
    while (length > 0 && isXmlSpace (*start))
    {
        ++start;
        --length;
    }

    if (length == 0)
        return refused (whyRefused, "no text");

    if (length > maxTextBytes)
        return refused (whyRefused, "text larger than " + juce::String (maxTextBytes) + " bytes");

    // The encoding given here overrides any declared in the text: the text is already decoded.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)>
        parser (XML_ParserCreate ("UTF-8"), &XML_ParserFree);

    if (parser == nullptr)
        return refused (whyRefused, "out of memory");

    TreeBuilder builder (parser.get());
    const auto status = XML_Parse (parser.get(), start, (int) length, XML_TRUE);

    if (builder.outOfMemory)
        return refused (whyRefused, "out of memory");

    if (builder.refusal.isNotEmpty())
        return refused (whyRefused, builder.refusal);

    if (builder.root != nullptr)
    {
        if (whyRefused != nullptr)
            whyRefused->clear();

        return std::move (builder.root);
    }

    if (status == XML_STATUS_ERROR)
        return refused (whyRefused, juce::String (XML_ErrorString (XML_GetErrorCode (parser.get())))
                                        + " at line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser.get()))
                                        + ", column " + juce::String ((juce::int64) XML_GetCurrentColumnNumber (parser.get())));

    return refused (whyRefused, "no element");
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::String* whyRefused)
{
    if (! file.existsAsFile())
        return refused (whyRefused, "not a file");

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // A pipe would block the open and a device could be endless.
    struct stat info = {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return refused (whyRefused, "not a regular file");
#endif

    if (file.getSize() > maxFileBytes)
        return refused (whyRefused, "file larger than " + juce::String (maxFileBytes) + " bytes");

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return refused (whyRefused, "cannot be opened");

    // At most one byte more than the limit, in case the file grew since its size was taken.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, maxFileBytes + 1);

    if ((juce::int64) bytes.getSize() > maxFileBytes)
        return refused (whyRefused, "file larger than " + juce::String (maxFileBytes) + " bytes");

    // Decoded as readEntireStreamAsString decodes: UTF-8 when valid, else code page 1252.
    return parse (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), whyRefused);
}
} // namespace SafeXml
