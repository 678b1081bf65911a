// Look-ups in the generated resource tables: by exact file name, by resource name through the hash,
// and the hash rule every generated table must keep collision-free.

#include "ui/ResourceTables.h"

#include <UIBinaryData.h>

#include <gtest/gtest.h>

#include <set>

TEST (ResourceTables, FileNamesFindTheirBytesExactly)
{
    const auto theme = ResourceTables::findUIResource ("theme.json");
    ASSERT_TRUE (theme.isValid());
    EXPECT_EQ (theme.data, UIBinaryData::theme_json);
    EXPECT_EQ (theme.size, UIBinaryData::theme_jsonSize);
    EXPECT_EQ (theme.data[theme.size], 0); // a zero byte after the last one
    EXPECT_TRUE (theme.asText().trimStart().startsWith ("{"));

    // Exact names only: letter case, folders and missing extensions find nothing.
    for (auto name : { "Theme.json", "design/theme.json", "theme", "theme.json ", "" })
    {
        const auto missing = ResourceTables::findUIResource (name);
        EXPECT_FALSE (missing.isValid()) << name;
        EXPECT_EQ (missing.size, 0) << name;
    }

    int size = 7;
    EXPECT_EQ (UIBinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    size = 7;
    EXPECT_EQ (UIBinaryData::getNamedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (ResourceTables, EveryResourceIsReachedThroughItsHashAndHashesAreUnique)
{
    for (const auto* table : { &ResourceTables::uiTable(), &ResourceTables::engineTable() })
    {
        ASSERT_GT (table->count, 0);
        std::set<juce::uint32> hashes;
        for (int i = 0; i < table->count; ++i)
        {
            SCOPED_TRACE (table->fileNames[i]);
            EXPECT_TRUE (hashes.insert (ResourceTables::resourceNameHash (table->resourceNames[i])).second);
            int size = 0;
            const auto* data = table->getNamedResource (table->resourceNames[i], size);
            ASSERT_NE (data, nullptr);
            const auto byFile = ResourceTables::findByFileName (*table, table->fileNames[i]);
            EXPECT_EQ (byFile.data, data);
            EXPECT_EQ (byFile.size, size);
        }
    }

    // The hash reads bytes as signed: 0x80 and above count as negative.
    EXPECT_EQ (ResourceTables::resourceNameHash ("ab"), 31u * 97u + 98u);
    EXPECT_EQ (ResourceTables::resourceNameHash ("\xc3\xa9"), (juce::uint32) (31 * -61 + -87));
    EXPECT_EQ (ResourceTables::resourceNameHash (nullptr), 0u);

    // The generated look-up selects by this hash alone: a different name with the same hash ("o" one
    // up, "n" 31 down) reaches the same file.
    ASSERT_EQ (ResourceTables::resourceNameHash ("theme_jspO"), ResourceTables::resourceNameHash ("theme_json"));
    int size = 0;
    EXPECT_EQ (UIBinaryData::getNamedResource ("theme_jspO", size), UIBinaryData::theme_json);
}

TEST (ResourceTables, TextIsReadOnlyFromValidUtf8)
{
    const std::pair<std::string, juce::String> cases[] = {
        { "{\"a\":\"\xc3\xa9\"}", juce::String::fromUTF8 ("{\"a\":\"\xc3\xa9\"}") },
        { "[1]\xe0", {} },     // a sequence cut off at the end
        { "\x80[1]", {} },     // a continuation byte with no lead
        { "[\"\xc3(\"]", {} }, // a lead byte without its continuation
        { "", {} },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ ((ResourceTables::Resource { bytes.data(), (int) bytes.size() }.asText()), text) << juce::String::toHexString (bytes.data(), (int) bytes.size());
}
