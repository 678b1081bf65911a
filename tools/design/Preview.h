#pragma once

#include "Fonts.h"

namespace zorv::design
{
/** Composites the pages, dialogs and an open menu from the written description, theme and pictures,
    the way the instrument's renderer draws them, at scales 1.0 and 1.5. */
bool writePreviews (const juce::File& designFolder, const Fonts& fonts, const juce::File& previewFolder, juce::String& error);

/** The preview file names, without folder. */
juce::StringArray previewFileNames();
} // namespace zorv::design
