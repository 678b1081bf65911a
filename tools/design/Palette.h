#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zorv::design::palette
{
// Ground and panels: a dark studio instrument on the editor's navy ground.
inline const juce::Colour editorGround { 0xff0d0d1a };
inline const juce::Colour groundTop { 0xff15152b };
inline const juce::Colour groundBottom { 0xff0c0c18 };
inline const juce::Colour panelTop { 0xff1d1d34 };
inline const juce::Colour panelBottom { 0xff17172b };
inline const juce::Colour panelBorder { 0xff2b2b48 };
inline const juce::Colour panelHighlight { 0x14ffffff }; // the 1 px top highlight
inline const juce::Colour insetFill { 0xff0b0b16 };      // wells: name fields, step fields, tempo
inline const juce::Colour insetBorder { 0xff2c2c4a };
inline const juce::Colour divider { 0xff24243e };

// Text
inline const juce::Colour textPrimary { 0xffececf4 };
inline const juce::Colour textSecondary { 0xffa3a3c2 };
inline const juce::Colour textOnLight { 0xff1d1d1f };

// Accents fixed by the instrument's widgets and fields
inline const juce::Colour drumField { 0xffff3939 };
inline const juce::Colour stepBar { 0xffff312f };
inline const juce::Colour separatorPink { 0xffff69b4 };
inline const juce::Colour menuBlue { 0xff007aff };
inline const juce::Colour primaryButton { 0xffd42a2a };
inline const juce::Colour playGreen { 0xff3ddc84 };
inline const juce::Colour syncBlue { 0xff4aa8ff };

// Knob families, by role
inline const juce::Colour lemon { 0xfff2dc4e };
inline const juce::Colour ltBlue { 0xff6cc8ff };
inline const juce::Colour orange { 0xffff9838 };
inline const juce::Colour purple { 0xffb47dff };
inline const juce::Colour red { 0xffff4a4a };
inline const juce::Colour marigold { 0xffffb81c };
inline const juce::Colour master { 0xffe6e6f2 };

// Controls
inline const juce::Colour buttonTop { 0xff2a2a44 };
inline const juce::Colour buttonBottom { 0xff212138 };
inline const juce::Colour buttonHoverTop { 0xff33335a };
inline const juce::Colour buttonHoverBottom { 0xff292946 };
inline const juce::Colour buttonPressed { 0xff17172a };
inline const juce::Colour buttonBorder { 0xff3a3a5e };
inline const juce::Colour icon { 0xffc9c9dd };
inline const juce::Colour iconHover { 0xffffffff };

/** "#rrggbb" for opaque colours, "#aarrggbb" otherwise: the element colour syntax. */
inline juce::String hex (juce::Colour c)
{
    return "#" + c.toDisplayString (c.getAlpha() != 255).toLowerCase();
}
} // namespace zorv::design::palette
