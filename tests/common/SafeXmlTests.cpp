/*
 * Runs an XML reader and a number reader over hostile, ordinary and real input. For ordinary input
 * the framework is the yardstick: the same text goes through both and the trees or the doubles
 * must match. Tables with written-out results cover input that must be refused or read
 * differently. The helpers build large documents and turn a refusal into text, and the last test
 * of each group follows such input into the settings, the pattern reader and the processor state.
 */
#include <gtest/gtest.h>

#include "support/OfflineRender.h"
#include "support/TempFolder.h"
#include "common/SafeXml.h"
#include "common/TextNumbers.h"
#include "presets/PatternXml.h"
#include "presets/UserSettings.h"
#include "samples/DevSettings.h"

#include <BinaryData.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if JUCE_LINUX || JUCE_MAC
    #include <sys/stat.h>
#endif

namespace
{
juce::String repeated (const char* piece, int times)
{
    return juce::String::repeatedString (piece, times);
}

/** Elements nested `depth` deep: <a><a>...</a></a>. */
juce::String nested (int depth)
{
    return repeated ("<a>", depth) + repeated ("</a>", depth);
}

// Goes down by the first child alone, so the count holds for a single chain such as nested()
// builds; siblings are not looked at. A root without children is 1 deep.
int depthOf (const juce::XmlElement& root)
{
    int depth = 1;
    for (auto* e = root.getFirstChildElement(); e != nullptr; e = e->getFirstChildElement())
        ++depth;
    return depth;
}

// The names are all different, so only their count can get the document refused. A count of 2
// gives n0 and n1 with the values 0 and 1.
juce::String withAttributes (int count)
{
    juce::String s ("<a");
    for (int i = 0; i < count; ++i)
        s << " n" << i << "=\"" << i << "\"";
    return s + "/>";
}

// An empty result means that the document was accepted. A refusal that gives no reason gets a
// substitute text, since an empty one would pass for acceptance here.
juce::String parseRefusal (const juce::String& text)
{
    juce::String why;
    const auto xml = SafeXml::parse (text, &why);
    return xml == nullptr ? (why.isEmpty() ? juce::String ("refused without a reason") : why) : juce::String();
}

juce::File referenceFolder()
{
    return juce::File (ZORV_TEST_DATA_DIR).getSiblingFile ("reference");
}

/** The framework's reader and ours give the same tree: tags, attributes in order, text elements. */
void expectReadsAsFramework (const juce::String& text, const juce::String& what)
{
    const auto ours = SafeXml::parse (text);
    const auto theirs = juce::parseXML (text);

    // A failed ASSERT leaves only this helper, so null pointers are not dereferenced below and the
    // calling test goes on with its next document.
    ASSERT_NE (theirs, nullptr) << what;
    ASSERT_NE (ours, nullptr) << what;
    EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false))
        << what << "\nours:\n"
        << ours->toString() << "\nframework:\n"
        << theirs->toString();
}
} // namespace

//==============================================================================
TEST (SafeXml, HostileDocumentsAreRefusedWithAReason)
{
    struct Case
    {
        const char* what;
        juce::String text;
        const char* reason; // a part of the reason given; empty: any reason
    };

    // The counts lie just past a limit, such as 257 levels against 256, or far past it. The 50,000
    // levels without end tags must still be refused for their depth, so the reader has to count on
    // the way down and not wait for the missing ends. A document type is refused as such, even in
    // the row that declares no entity.
    const Case cases[] = {
        { "nested 257 deep", nested (257), "nested deeper than 256" },
        { "nested 50,000 deep", nested (50000), "nested deeper than 256" },
        { "nested 50,000 deep, never closed", repeated ("<a>", 50000), "nested deeper than 256" },
        { "recursive entity", "<!DOCTYPE a [<!ENTITY x \"&&x;\">]><a>&x;</a>", "document type" },
        { "entity doubling itself", "<!DOCTYPE a [<!ENTITY x \"&x;&x;\">]><a>&x;</a>", "document type" },
        { "entity expanding to markup", "<!DOCTYPE a [<!ENTITY x \"<b>\">]><a>&x;</a>", "document type" },
        { "entity in an attribute", "<!DOCTYPE a [<!ENTITY e \"v\">]><a b=\"&e;\"/>", "document type" },
        { "external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>", "document type" },
        { "document type without entities", "<!DOCTYPE a><a/>", "document type" },
        { "trailing &#x in text", "<a>&#x", "" },
        { "trailing &# in text", "<a>&#", "" },
        { "trailing &#x in an attribute", "<a b=\"&#x", "" },
        { "trailing &", "<a>&", "" },
        { "undeclared entity", "<a>&nbsp;</a>", "" },
        { "reference to character 0", "<a>&#0;</a>", "" },
        { "reference to a control character", "<a b=\"&#1;\"/>", "" },
        { "reference beyond Unicode", "<a>&#x110000;</a>", "" },
        { "257 attributes", withAttributes (257), "more than 256 attributes" },
        { "repeated attribute", "<a b=\"1\" b=\"2\"/>", "" },
        { "mismatched end tag", "<a><b></a></b>", "" },
        { "unclosed root", "<a><b/>", "" },
        { "no element", "<?xml version=\"1.0\"?><!-- only a comment -->", "" },
        { "blank", " \r\n\t", "no text" },
        { "empty", "", "no text" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto why = parseRefusal (c.text);
        ASSERT_TRUE (why.isNotEmpty()) << "accepted";
        EXPECT_TRUE (why.contains (c.reason)) << why;
    }
}

// A document at exactly a limit is read in full; for the node total, one more is tried as well and
// must be refused.
TEST (SafeXml, LimitsAreInclusive)
{
    const auto deep = SafeXml::parse (nested (SafeXml::maxDepth));
    ASSERT_NE (deep, nullptr);
    EXPECT_EQ (depthOf (*deep), SafeXml::maxDepth);

    const auto wide = SafeXml::parse (withAttributes (SafeXml::maxAttributesPerElement));
    ASSERT_NE (wide, nullptr);
    EXPECT_EQ (wide->getNumAttributes(), SafeXml::maxAttributesPerElement);
    EXPECT_EQ (wide->getStringAttribute ("n255"), "255");

    // Elements and attributes count together: the root and its attribute leave room for exactly
    // maxNodes - 2 children.
    const auto children = [] (int count) { return "<r a=\"1\">" + repeated ("<b/>", count) + "</r>"; };
    const auto full = SafeXml::parse (children (SafeXml::maxNodes - 2));
    ASSERT_NE (full, nullptr);
    EXPECT_EQ (full->getNumChildElements(), SafeXml::maxNodes - 2);
    // One child more makes the total maxNodes + 1: the root, its attribute and maxNodes - 1
    // children.
    EXPECT_TRUE (parseRefusal (children (SafeXml::maxNodes - 1)).contains ("elements, texts and attributes"));
}

TEST (SafeXml, TreesAreTheFrameworkReadersForOrdinaryDocuments)
{
    // Between them the texts cover declarations, comments, processing instructions outside the
    // root, character references, CDATA, line ends and blank text between elements. Whether blank
    // text is kept or dropped is not written down here; the framework's tree decides it.
    const char* texts[] = {
        "<a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<a b=\"1\" c='x &amp; &lt;&gt;&quot;&apos;'/>",
        "  \n<?xml version=\"1.0\"?>\n<a/>",                                  // white space before the declaration
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xc3\xa9\"/>", // the declared encoding is ignored
        "<!-- before --><?pi x?>\n<a>\n  <b/>\n  <c> t </c>\n</a>\n<!-- after -->",
        "<a>x &#233; &#xE9; &#x1F941; y</a>",
        "<a>x<!-- comment -->y<b/>  <!-- only blank --> <c/>z</a>",
        "<a>  lead and trail  <b/>  </a>",
        "<a>line\r\nends\rhere</a>",
        "<a>&#32;&#9;<b/></a>", // blank through references
        "<a>p<![CDATA[ q <not markup> ]]>r<![CDATA[]]></a>",
        "<a>\xe6\xbc\xa2\xe5\xad\x97 <b c=\"\xf0\x9f\xa5\x81\"/></a>",
        "<a b=\"tab &#9; line feed &#10; return &#13;\"/>",
        "<ns:a xmlns:ns=\"urn:x\" ns:b=\"1\"/>",
        "<a/>\n",
        "<Beat name=\"x\"><Lane index=\"1\"/>\r\n<Lane index=\"2\">text</Lane></Beat>",
    };

    for (const auto* text : texts)
        expectReadsAsFramework (juce::String::fromUTF8 (text), text);
}

// The framework's reader is not asked here: the expected trees are written out, which fixes our
// result for input that the two may read differently.
TEST (SafeXml, DocumentsReadAsTheXmlRulesSay)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* expected; // the tree written on one line
    };

    const Case cases[] = {
        // The framework's reader never returns from a processing instruction between texts.
        { "processing instruction inside text", "<a>x<?p?>y</a>", "<a>xy</a>" },
        // A raw tab or line break in an attribute value reads as a space (references keep them).
        { "raw line break in an attribute", "<a b=\"1\n2\"/>", "<a b=\"1 2\"/>" },
        // What follows the root's end is not read.
        { "a second root", "<a/><b/>", "<a/>" },
        { "junk after the root", "<a>1</a> not xml &#x", "<a>1</a>" },
    };

    const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();

    for (const auto& c : cases)
    {
        const auto xml = SafeXml::parse (c.text);
        ASSERT_NE (xml, nullptr) << c.what;
        EXPECT_EQ (xml->toString (oneLine), c.expected) << c.what;
    }
}

// A round trip: a value goes into a tree, the framework writes the tree as text, and our reader
// has to give the value back. Otherwise saved names with quotes, tabs or line breaks could change
// when loaded.
TEST (SafeXml, WhatTheFrameworkWritesReadsBackUnchanged)
{
    const char* values[] = {
        "plain",
        "  spaces at both ends  ",
        "tab\there",
        "two\nlines\r\nand a return\r",
        "quotes \" and ' and <&> and ]]>",
        "\xc3\xa9 \xc3\xbc \xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\xa5\x81",
        "",
    };

    for (const auto* raw : values)
    {
        const auto value = juce::String::fromUTF8 (raw);
        juce::XmlElement root ("Root");
        root.setAttribute ("value", value);
        auto* child = root.createNewChildElement ("Text");
        // The returns are taken out of the text element only. The attribute keeps them, so a lone
        // return and a CR LF pair both have to survive there.
        child->addTextElement (value.replace ("\r", ""));

        const auto text = root.toString();
        const auto back = SafeXml::parse (text);
        ASSERT_NE (back, nullptr) << text;
        EXPECT_EQ (back->getStringAttribute ("value"), value) << text;
        expectReadsAsFramework (text, text);
    }
}

// Gathers real documents from the reference folder, the resource table, the generated presets and
// the program's own writers, then compares both readers on each. The first part of a pair is just
// a label for failures.
TEST (SafeXml, OurFilesReadAsTheFrameworkReadThem)
{
    std::vector<std::pair<juce::String, juce::String>> texts; // what, text

    for (auto name : { "golden.kit", "golden.beat" })
        texts.emplace_back (name, referenceFolder().getChildFile (name).loadFileAsString());

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // The two name tables run in parallel: the original file name still has its extension to
        // filter by, while getNamedResource looks up the identifier at the same index.
        const juce::String file (BinaryData::originalFilenames[i]);

        if (file.endsWith (".xml") || file.endsWith (".beat") || file.endsWith (".kit") || file.endsWith (".mapping"))
        {
            int size = 0;
            const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
            texts.emplace_back (file, juce::String::fromUTF8 (data, size));
        }
    }

    const juce::File presets (ZORV_GENERATED_DIR "/content/presets");
    for (const auto& entry : juce::RangedDirectoryIterator (presets, true, "*.kit;*.beat;*.mapping", juce::File::findFiles))
        texts.emplace_back (entry.getFile().getFileName(), entry.getFile().loadFileAsString());

    // A state block of a processor holding a pattern, and the settings and mapping writers.
    {
        OfflineRenderer renderer { juce::AudioProcessor::wrapperType_VST3 };
        auto& p = renderer.getProcessor();
        // A substep and the kit name get values of their own, so that the block holds a changed
        // pattern and a name whose ampersand, quotes and angle brackets have to be escaped.
        p.pattern[1].lanes[2].steps[3][1].velocity = 0.3f;
        p.pattern[1].lanes[2].steps[3][1].feel = -0.25f;
        p.currentKitName = "Kit & \"Name\" <1>";
        juce::MemoryBlock block;
        p.getStateInformation (block);
        // The text starts 8 bytes into the block, and one closing byte after it is left out too,
        // hence 9 in all: a block of 109 bytes gives 100 bytes of text.
        texts.emplace_back ("state block", juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                                   (int) block.getSize() - 9));
        texts.emplace_back ("mapping", p.midiMapping.toXml()->toString());
    }

    const auto folder = uniqueTempFolder ("zorv-safexml");
    folder.createDirectory();
    {
        UserSettings settings;
        settings.file = folder.getChildFile ("user_settings.xml");
        settings.midiMappingName = "Pads/Live";
        ASSERT_TRUE (settings.save());
        texts.emplace_back ("user settings", settings.file.loadFileAsString());
        settings.file = juce::File();
    }
    folder.deleteRecursively();

    // A source that yields nothing would leave less to compare and no failure. The minimum and the
    // folder check below guard against that, since iterating over a missing folder simply finds no
    // files.
    EXPECT_GE (texts.size(), 10u);
    ASSERT_TRUE (presets.isDirectory());

    for (const auto& [what, text] : texts)
    {
        ASSERT_TRUE (text.isNotEmpty()) << what;
        expectReadsAsFramework (text, what);
    }
}

TEST (SafeXml, FilesAreReadUpToTheirLimit)
{
    const auto folder = uniqueTempFolder ("zorv-safexml-files");
    folder.createDirectory();

    const auto good = folder.getChildFile ("good.xml");
    {
        // Not UTF-8: read as code page 1252.
        juce::MemoryOutputStream bytes;
        bytes << "<a b=\"";
        // A lone 0xE9 followed by a quote is not valid UTF-8. In code page 1252 the byte is the
        // character U+00E9, which the check below expects.
        bytes.writeByte ((char) 0xe9);
        bytes << "\"/>";
        ASSERT_TRUE (good.replaceWithData (bytes.getData(), bytes.getDataSize()));
    }

    juce::String why;
    const auto xml = SafeXml::parseFile (good, &why);
    ASSERT_NE (xml, nullptr) << why;
    EXPECT_EQ (xml->getStringAttribute ("b"), juce::String::charToString ((juce::juce_wchar) 0xe9));
    EXPECT_TRUE (why.isEmpty());

    EXPECT_EQ (SafeXml::parseFile (folder.getChildFile ("missing.xml"), &why), nullptr);
    EXPECT_EQ (SafeXml::parseFile (folder, &why), nullptr);

    // One byte over the limit: refused before it is read.
    const auto big = folder.getChildFile ("big.xml");
    {
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        // Seeking to the limit and writing one byte makes the file maxFileBytes + 1 long without
        // writing the bytes between. The stream closes at the end of this block, so the full size
        // is there when parseFile runs.
        ASSERT_TRUE (out.setPosition (SafeXml::maxFileBytes));
        out.writeByte (' ');
    }
    EXPECT_EQ (SafeXml::parseFile (big, &why), nullptr);
    EXPECT_TRUE (why.contains ("larger than")) << why;

#if JUCE_LINUX || JUCE_MAC
    // A named pipe would block the open until someone writes to it.
    const auto pipe = folder.getChildFile ("pipe.kit");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (SafeXml::parseFile (pipe, &why), nullptr);
    EXPECT_TRUE (why.contains ("not a regular file")) << why;
#endif

    folder.deleteRecursively();
}

TEST (SafeXml, EmbeddedTextReadersRefuseWhatItRefuses)
{
    DevSettings s;
    // A first, valid text sets 7. Both refused texts below carry 9, so a value still at 7 proves
    // that they changed nothing.
    s.initializeFromTexts ("<DevSettings><SampleStartOffsetMs>7</SampleStartOffsetMs></DevSettings>", {});
    ASSERT_EQ (s.sampleStartOffsetMs.load(), 7);

    // In the second text the root adds one level to the maxDepth levels inside it, which puts it
    // one past the limit.
    const juce::String refused[] = {
        "<!DOCTYPE DevSettings [<!ENTITY o \"9\">]><DevSettings><SampleStartOffsetMs>&o;</SampleStartOffsetMs></DevSettings>",
        "<DevSettings>" + nested (SafeXml::maxDepth) + "<SampleStartOffsetMs>9</SampleStartOffsetMs></DevSettings>",
    };

    for (const auto& text : refused)
    {
        s.initializeFromTexts (text, {});
        EXPECT_EQ (s.sampleStartOffsetMs.load(), 7) << text.substring (0, 60);
    }

    // Velocity mappings that are refused leave none, as any text that does not parse.
    s.initializeFromTexts ({}, "<!DOCTYPE VelocityMappings [<!ENTITY l \"5 Ride\">]><VelocityMappings><Drum lane=\"&l;\">"
                               "<Default><Articulation name=\"Bow\"><VelocityLayers v1=\"9\"/></Articulation></Default>"
                               "</Drum></VelocityMappings>");
    EXPECT_TRUE (s.getVelocityMappings().empty());
}

//==============================================================================
TEST (TextNumbers, DoublesReadAsTheFrameworkReadsThem)
{
    // The texts probe where number readers tend to differ: exponents that break off, more digits
    // than a double holds, the edges of its range near 1e308 and 4.9e-324, names such as nan and
    // inf along with their first letters, and texts that hold no number or go on after it.
    const char* texts[] = {
        "0",
        "0.5",
        "-0.25",
        "+3",
        "  7.5abc",
        ".5",
        "-.5e-2",
        "1e3",
        "1E+3",
        "2.5e-3",
        "1e",
        "1e+",
        "0.699999988079071",
        "123456789012345678901234",
        "1.0000000000000000001",
        "0.000000000000000000001",
        "1e308",
        "1.7976931348623157e308",
        "1e309",
        "1e310",
        "-1e310",
        "1e-307",
        "1e-308",
        "1e-309",
        "4.9e-324",
        "nan",
        "NaN",
        "-inf",
        "Inf",
        "infinity",
        "in",
        "na",
        "",
        "-",
        "abc",
        "- 1",
        "1 2",
        "00000000000000000000000000012.5",
        "12345678901234567890123456789e-20",
        "0e400",
        "0e-400",
    };

    for (const auto* text : texts)
    {
        const double expected = juce::String (text).getDoubleValue();
        const double actual = TextNumbers::parseLeadingDouble (text);

        // NaN is unequal to itself, so it gets its own check. Everything else is compared by its
        // bytes, which also tells -0.0 from 0.0; == would take them as equal.
        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (actual)) << text;
        else
            EXPECT_EQ (std::memcmp (&expected, &actual, sizeof (double)), 0) << text << ": " << actual << " vs " << expected;
    }
}

TEST (TextNumbers, HugeExponentsAndDigitRunsSaturate)
{
    constexpr double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        juce::String text;
        double expected;
    };
    // 4294967297 is 2^32 + 1, so 32 bits would keep only the 1. In the last row the 5000 nines
    // alone are past the range, as the row above it shows, yet with e-4990 the value is about
    // 10^10 and has to be read as such. The digits and the exponent therefore have to be combined
    // before the range is judged.
    const Case cases[] = {
        // An exponent that wraps round an int would read as 10 and 0.1.
        { "1e4294967297", inf },
        { "1e-4294967297", 0.0 },
        { "-5e99999999999999999999999999", -inf },
        { "5e-99999999999999999999999999", 0.0 },
        { "0.5e+2147483647", inf },
        { "0.5e-2147483648", 0.0 },
        { repeated ("9", 5000), inf },
        { repeated ("9", 5000) + "e-4990", 1e10 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TextNumbers::parseLeadingDouble (c.text), c.expected) << c.text.substring (0, 40);
}

TEST (TextNumbers, FlagsReadAsTheFrameworksVarReadsThem)
{
    struct Case
    {
        const char* text;
        bool expected;
        bool asVar;
    };
    const Case cases[] = {
        { "1", true, true },
        { "0", false, true },
        { "00", false, true },
        { "-3", true, true },
        { " 12abc", true, true },
        { "+1", true, true },
        { "- 1", false, true },
        { "true", true, true },
        { " TRUE ", true, true },
        { "yes", true, true },
        { "Yes", true, true },
        { "no", false, true },
        { "t", false, true },
        { "", false, true },
        { "-2147483648", true, true },
        { "99999999999999999999", true, true },
        { "4294967296", true, false }, // the var's int wraps round to 0
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (TextNumbers::parseFlag (c.text), c.expected) << c.text;
        // Checks that the two agree or, where asVar is false, that they still differ. For
        // 4294967296, which is 2^32, the low 32 bits are 0, so the var says false while parseFlag
        // says true.
        EXPECT_EQ ((bool) juce::var (juce::String (c.text)) == c.expected, c.asVar) << c.text;
    }
}

TEST (TextNumbers, ReadersClampNumbersWithHugeExponents)
{
    // Step values: velocity 0..1, feel -1..1, non-finite 0. An exponent wrapped round an int would
    // read 5e-4294967297 as 0.5 and 3e4294967297 as 30.
    const auto pattern = SafeXml::parse (
        "<Pattern><Bar index=\"0\"><Lane index=\"0\" numSteps=\"16\"><Step index=\"0\" numSubsteps=\"4\">"
        "<Substep index=\"0\" velocity=\"5e-4294967297\" feel=\"-3e4294967297\"/>"
        "<Substep index=\"1\" velocity=\"1e4294967297\" feel=\"1e-99999999999999999999\"/>"
        "<Substep index=\"2\" velocity=\"0.5e0\" feel=\"-2.5e-1\"/>"
        "</Step></Lane></Bar></Pattern>");
    ASSERT_NE (pattern, nullptr);

    PatternXml::Bars bars;
    PatternXml::resetForLoad (bars);
    PatternXml::read (*pattern, bars);
    const auto& steps = bars[0].lanes[0].steps[0];
    // 5e-4294967297 is too small for a double and reads as 0; the feel of -3e4294967297 reads as
    // minus infinity and becomes 0 as well.
    EXPECT_EQ (steps[0].velocity.get(), 0.0f);
    EXPECT_EQ (steps[0].feel.get(), 0.0f);
    // An infinite velocity ends as 0 and not at the upper bound of 1, so the rule for non-finite
    // values comes before the clamping.
    EXPECT_EQ (steps[1].velocity.get(), 0.0f);
    EXPECT_EQ (steps[1].feel.get(), 0.0f);
    EXPECT_EQ (steps[2].velocity.get(), 0.5f);
    EXPECT_EQ (steps[2].feel.get(), -0.25f);

    // State block: a parameter value too small for a double is 0, one too large is dropped (the
    // parameter takes its default); a tempo too large takes the fallback, as any non-finite one.
    OfflineRenderer renderer { juce::AudioProcessor::wrapperType_VST3 };
    auto& p = renderer.getProcessor();
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto root = SafeXml::parse (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9));
    ASSERT_NE (root, nullptr);

    auto* params = root->getChildByName ("ZORV_PARAMS");
    ASSERT_NE (params, nullptr);
    for (auto* param : params->getChildIterator())
    {
        if (param->getStringAttribute ("id") == "punch")
            param->setAttribute ("value", "5e-4294967297");
        if (param->getStringAttribute ("id") == "grit")
            param->setAttribute ("value", "7e4294967297");
    }
    // 4294967298 is 2^32 + 2, so a wrapped exponent would give a tempo of 500.
    root->getChildByName ("UIState")->setAttribute ("freeBpm", "5e4294967298");

    auto* punch = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter ("punch"));
    auto* grit = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter ("grit"));
    ASSERT_NE (punch, nullptr);
    ASSERT_NE (grit, nullptr);
    // Both are set to 0.9 first, so a state that is not applied shows up below.
    punch->setValueNotifyingHost (0.9f);
    grit->setValueNotifyingHost (0.9f);

    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*root, changed);
    p.setStateInformation (changed.getData(), (int) changed.getSize());

    EXPECT_EQ (p.parameters.getRawParameterValue ("punch")->load(), 0.0f);
    EXPECT_EQ (grit->getValue(), grit->getDefaultValue());
    EXPECT_EQ (p.freeBpm.get(), 120.0f);
}
