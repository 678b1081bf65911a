/*
 * Gives the two generated tables one shape and searches either by file name: the matching index
 * yields the resource name, which the generated function turns into bytes and a size.
 * resourceNameHash stands apart from these look-ups.
 */
#include "ui/ResourceTables.h"

#include "BinaryData.h"
#include "UIBinaryData.h"

namespace ResourceTables
{
juce::String Resource::asText() const
{
    if (! isValid() || size <= 0 || ! juce::CharPointer_UTF8::isValidString (data, size))
        return {};
    return juce::String::fromUTF8 (data, size);
}

const Table& uiTable()
{
    // Built on the first call, which C++ makes thread-safe for a local static; it holds only
    // pointers and a count.
    static const Table table { UIBinaryData::namedResourceList, UIBinaryData::originalFilenames,
                               UIBinaryData::namedResourceListSize, &UIBinaryData::getNamedResource };
    return table;
}

const Table& engineTable()
{
    static const Table table { BinaryData::namedResourceList, BinaryData::originalFilenames,
                               BinaryData::namedResourceListSize, &BinaryData::getNamedResource };
    return table;
}

Resource findByFileName (const Table& table, const juce::String& fileName)
{
    if (fileName.isEmpty())
        return {};

    for (int i = 0; i < table.count; ++i)
    {
        if (fileName == juce::CharPointer_UTF8 (table.fileNames[i]))
        {
            Resource resource;
            resource.data = table.getNamedResource (table.resourceNames[i], resource.size);
            // Keeps an invalid resource from carrying a leftover size.
            if (resource.data == nullptr)
                resource.size = 0;
            return resource;
        }
    }
    return {};
}

Resource findUIResource (const juce::String& fileName)
{
    return findByFileName (uiTable(), fileName);
}

juce::uint32 resourceNameHash (const char* resourceName) noexcept
{
    juce::uint32 hash = 0;
    // Null and an empty name both give 0. "ab" gives 97, then 31 * 97 + 98 = 3105; unsigned
    // arithmetic makes longer names wrap.
    if (resourceName != nullptr)
        for (; *resourceName != 0; ++resourceName)
            hash = 31u * hash + (juce::uint32) (juce::int32) (signed char) *resourceName;
    return hash;
}
} // namespace ResourceTables
