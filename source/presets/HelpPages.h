#pragma once

#include "presets/PresetPaths.h"

/** The pages the window opens in the web browser. There is no online service behind the program:
    both are places in the user manual, one HTML page that the build makes from docs/manual and the
    first-run installer (tools/install) puts under the presets root. This is the one table of them. */
namespace HelpPages
{
struct Address
{
    const char* file;   // relative to the presets root, "/" between folders
    const char* anchor; // a place in the page; empty: its top
};

struct Addresses
{
    Address manual;  // the options menu's "User Manual"
    Address account; // the about page's account entry: the manual's page about the product
};

inline constexpr Addresses addresses {
    { "Manual/ZORV Manual.html", "" },
    { "Manual/ZORV Manual.html", "about" },
};

/** Any thread. The installed file the address names. */
inline juce::File fileOf (const Address& address)
{
    return PresetPaths::getPresetsRoot().getChildFile (address.file);
}

/** Any thread. The file:// address of the page, with its anchor. */
inline juce::URL urlOf (const Address& address)
{
    const juce::URL url (fileOf (address));
    return address.anchor[0] != 0 ? url.withAnchor (address.anchor) : url;
}
} // namespace HelpPages
