#include "common/SafeXml.h"

namespace SafeXml
{
bool hasProcessingInstructionAfterProlog (const juce::String& text)
{
    auto p = text.getCharPointer();

    for (int i = 0; ! p.isEmpty(); ++i, ++p)
        if (*p == '<' && p[1] != '?' && p[1] != '!')
            return text.indexOf (i, "<?") >= 0;

    return false;
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    if (text.isEmpty() || hasProcessingInstructionAfterProlog (text))
        return nullptr;

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxFileBytes)
        return nullptr;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return nullptr;

    return parse (in.readEntireStreamAsString());
}
} // namespace SafeXml
