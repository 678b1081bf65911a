#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Look-ups in the two generated resource tables (BinaryData for the engine, UIBinaryData for the
    window). The tables are constant for the life of the process; everything here is safe on any
    thread and hands out pointers into them. */
namespace ResourceTables
{
/** The bytes of one embedded file; null data and size 0 when the file is not embedded. The byte after
    the last one is always 0, so a text resource can be read as a zero-terminated UTF-8 string. */
struct Resource
{
    const char* data = nullptr;
    int size = 0;

    bool isValid() const noexcept { return data != nullptr; }

    /** The bytes as UTF-8 text; empty when there are none or they are not valid UTF-8 (the framework's
        strings step over malformed sequences past their end, so such bytes never become a string). */
    juce::String asText() const;
};

/** The shape both generated tables share: the two parallel name arrays and the hash look-up. */
struct Table
{
    const char* const* resourceNames;
    const char* const* fileNames;
    int count;
    const char* (*getNamedResource) (const char* resourceName, int& size);
};

const Table& uiTable();
const Table& engineTable();

/** The file of that exact name (letter case, extension, no folder) in the table, or an invalid
    resource. The first equal entry of the file-name array wins. */
Resource findByFileName (const Table& table, const juce::String& fileName);

/** findByFileName in the UI table: how every reader of the window's design finds its files. */
Resource findUIResource (const juce::String& fileName);

/** The 32-bit hash the generated look-up selects by: 31 * hash + byte over the name, each byte read
    as a signed 8-bit value. */
juce::uint32 resourceNameHash (const char* resourceName) noexcept;

/** Where the design's readers get a file by name; the UI table in the program, a fixture in tests. */
using Finder = std::function<Resource (const juce::String& fileName)>;
} // namespace ResourceTables
