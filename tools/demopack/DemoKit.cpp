/*
 * The static table of drums lives here, and everything else in this code is derived from it by
 * walking folders, then variations, then articulations. Sample names, the display-name table and
 * the velocity XML all take their folder names from the same table fields, so a renamed drum
 * changes in all of them together. The functions keep no state besides that table, and equal
 * tables give equal text.
 */
#include "DemoKit.h"

#include "engine/DrumConstants.h"

namespace zorv::demopack
{
// The table is a function-local static, built on the first call and kept until the program ends.
// Callers may therefore hold pointers to its folders and variations, as the render jobs do. The
// third value in each row is the lane, which is not the row index: Ride is row 4 but lane 5.
const std::vector<LaneFolder>& getLaneFolders()
{
    using I = Instrument;

    // Folder names are fixed: the factory kits and beats refer to them.
    static const std::vector<LaneFolder> folders {
        { "1 Kick", "Kick", 0, false, { { "Oak22", "Oak 22", I::kick, 49.0, 0.35, 1.00, 0x4b31c0de0001ull }, { "Birch20", "Birch 20", I::kick, 57.0, 0.65, 0.85, 0x4b31c0de0002ull } } },
        { "2 Snare", "Snare", 1, false, { { "Brass14", "Brass 14", I::snare, 207.0, 0.85, 1.10, 0x5a4ec0de0001ull }, { "Birch14", "Birch 14", I::snare, 189.0, 0.45, 0.90, 0x5a4ec0de0002ull }, { "Copper13", "Copper 13", I::snare, 224.0, 0.65, 1.00, 0x5a4ec0de0003ull } } },
        { "3 Hat", "Hi-hat", 2, false, { { "Ember14", "Ember 14", I::hat, 3100.0, 0.45, 1.00, 0x4a77c0de0001ull }, { "Frost15", "Frost 15", I::hat, 3700.0, 0.85, 1.10, 0x4a77c0de0002ull }, { "Dusk13", "Dusk 13", I::hat, 2600.0, 0.25, 0.85, 0x4a77c0de0003ull } } },
        { "4 Tom", "Tom", 3, false, { { "Oak12", "Oak 12", I::tom, 138.0, 0.55, 1.00, 0x70f1c0de0001ull }, { "Oak16", "Oak 16", I::tom, 86.0, 0.45, 1.25, 0x70f1c0de0002ull } } },
        { "5 Ride", "Ride", 5, true, { { "Ember20", "Ember 20", I::ride, 330.0, 0.50, 1.00, 0x41dec0de0001ull }, { "Frost21", "Frost 21", I::ride, 390.0, 0.85, 0.90, 0x41dec0de0002ull }, { "Dusk22", "Dusk 22", I::ride, 280.0, 0.30, 1.15, 0x41dec0de0003ull } } },
        { "6 Crash", "Crash", 6, false, { { "Ember16", "Ember 16", I::crash, 300.0, 0.55, 1.00, 0xc4a5c0de0001ull }, { "Frost17", "Frost 17", I::crash, 340.0, 0.85, 0.90, 0xc4a5c0de0002ull } } },
        { "7 Percussion", "Percussion", 7, false, { { "Clap", "Hand Clap", I::clap, 1150.0, 0.60, 1.00, 0x9e4cc0de0001ull }, { "Cowbell", "Cowbell", I::cowbell, 562.0, 0.60, 1.00, 0x9e4cc0de0002ull }, { "Tambourine", "Tambourine", I::tambourine, 5200.0, 0.70, 1.00, 0x9e4cc0de0003ull } } },
    };

    return folders;
}

// The lane is used directly as an index into the engine's articulation tables, so it has to be a
// valid lane number there.
juce::StringArray getArticulations (const LaneFolder& folder)
{
    const int count = DrumConstants::NUM_LANE_ARTICULATIONS[folder.lane];

    // One empty name is returned rather than an empty list, so loops over articulations still run
    // once and the drum gets its samples.
    if (count <= 1)
        return { juce::String() };

    juce::StringArray names;

    for (int i = 0; i < count; ++i)
        names.add (DrumConstants::LANE_ARTICULATION_NAMES[folder.lane][i]);

    return names;
}

// Most lanes hold one kind of drum and share a fixed word, whatever the variation is called.
juce::String getDrumWord (const Variation& variation)
{
    switch (variation.instrument)
    {
        case Instrument::kick:
            return "Kick";
        case Instrument::snare:
            return "Snare";
        case Instrument::hat:
            return "Hat";
        case Instrument::tom:
            return "Tom";
        case Instrument::ride:
            return "Ride";
        case Instrument::crash:
            return "Crash";
        case Instrument::clap:
        case Instrument::cowbell:
        case Instrument::tambourine:
            break;
    }

    // Percussion instruments share a lane, so the variation's folder name tells their leaves
    // apart: "Cowbell" gives leaves starting with "Cowbell".
    return variation.folder;
}

// For example, folder "1 Kick", variation "Oak22", an empty articulation, layer 1 and round robin
// 2 give "1 Kick/Oak22/Kick_V1_RR2". The renderer also seeds each stroke's random deviations from
// this name, so changing the format changes the audio as well.
juce::String makeEntryName (const LaneFolder& folder, const Variation& variation,
                            const juce::String& articulation, int layer, int roundRobin)
{
    auto leaf = getDrumWord (variation);

    if (articulation.isNotEmpty())
        leaf << "_" << articulation;

    leaf << "_V" << layer << "_RR" << roundRobin;
    return juce::String (folder.folder) + "/" + variation.folder + "/" + leaf;
}

//==============================================================================
juce::String makeSampleNamesText()
{
    juce::String text;
    text << "# ZORV variation display names.\n"
         << "# One line per variation: display name, TAB, folder name of the variation in the sample pack.\n"
         << "# Lines are kept in display order; folders without a line are shown under their own name, after these.\n";

    for (const auto& folder : getLaneFolders())
    {
        text << "\n# " << folder.heading << " (" << folder.folder << ")\n";

        // The display name comes first and the tab separates it from the key, so neither may
        // contain a tab. The first kick row reads "Oak 22", tab, "Oak22".
        for (const auto& variation : folder.variations)
            text << variation.displayName << "\t" << variation.folder << "\n";
    }

    return text;
}

// Names go into the XML attributes without escaping, so table names have to stay free of quotes,
// ampersands and angle brackets.
juce::String makeVelocityMappingsText()
{
    juce::String thresholds;

    // Builds one attribute list shared by every ride articulation: v1="36" v2="73" v3="111"
    // v4="121" v5="127". The first item gets no leading space because the element text below
    // already ends in one.
    for (size_t i = 0; i < RIDE_THRESHOLDS.size(); ++i)
        thresholds << (i == 0 ? "" : " ") << "v" << (int) (i + 1) << "=\"" << RIDE_THRESHOLDS[i] << "\"";

    juce::String text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<!--\n"
         << "  ZORV velocity-layer thresholds per drum. For a lane folder, a variation (its folder name) and an\n"
         << "  articulation, VelocityLayers gives the highest velocity (inclusive) of layers 1 to 5. A drum\n"
         << "  without thresholds spreads its layers evenly over the velocity range.\n"
         << "-->\n"
         << "<VelocityMappings version=\"1\">\n";

    for (const auto& folder : getLaneFolders())
    {
        text << "  <Drum lane=\"" << folder.folder << "\">\n";

        for (const auto& variation : folder.variations)
        {
            // A self-closing element still lists the variation, but without thresholds, which
            // selects the even spread described in the XML header.
            if (! folder.hasRideThresholds)
            {
                text << "    <Variant name=\"" << variation.folder << "\"/>\n";
                continue;
            }

            text << "    <Variant name=\"" << variation.folder << "\">\n";

            for (const auto& articulation : getArticulations (folder))
                text << "      <Articulation name=\"" << articulation << "\"><VelocityLayers " << thresholds
                     << "/></Articulation>\n";

            text << "    </Variant>\n";
        }

        text << "  </Drum>\n";
    }

    text << "</VelocityMappings>\n";
    return text;
}
} // namespace zorv::demopack
