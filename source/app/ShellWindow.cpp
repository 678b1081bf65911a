/*
 * Gives the standalone window its own title bar, buttons, outline and quit handling. The
 * look-and-feel paints the frame and creates the close and minimise buttons, while the window
 * applies it to itself but keeps the default look on its content. The constructor also registers
 * the real-time audio callback with the device manager, and the destructor takes both back. The
 * close button and the quit key both end in the callback handed to the constructor.
 */
#include "app/ShellWindow.h"

#include "ui/ResourceTables.h"

namespace
{
/** A title bar button: a thin glyph that lights up under the pointer. */
class ShellTitleButton final : public juce::Button
{
public:
    enum class Glyph
    {
        close,
        minimise
    };

    ShellTitleButton (const juce::String& name, Glyph glyphToDraw, juce::Colour hoverToUse)
        : juce::Button (name), glyph (glyphToDraw), hover (hoverToUse)
    {
        // Clicking the button leaves keyboard focus where it was.
        setWantsKeyboardFocus (false);
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto bounds = getLocalBounds().toFloat();

        if (highlighted || down)
        {
            g.setColour (down ? hover.darker (0.25f) : hover);
            g.fillRect (bounds);
        }

        // Outside a resizable window the glyph is drawn as if active; inside one it dims when the
        // window loses activation.
        auto* window = findParentComponentOfClass<juce::ResizableWindow>();
        const bool active = window == nullptr || window->isActiveWindow();
        g.setColour (highlighted || down ? juce::Colours::white
                                         : juce::Colour (active ? ShellColours::buttonGlyph : ShellColours::titleTextInactive));

        // The glyph's square is 34 % of the shorter side, rounded down to whole pixels: a 30 by 28
        // button gives 9.52, so 9.
        const auto side = std::floor (juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.34f);
        const auto box = juce::Rectangle<float> (side, side).withCentre (bounds.getCentre());
        constexpr float thickness = 1.4f;

        if (glyph == Glyph::close)
        {
            g.drawLine ({ box.getTopLeft(), box.getBottomRight() }, thickness);
            g.drawLine ({ box.getTopRight(), box.getBottomLeft() }, thickness);
        }
        else
        {
            g.drawLine ({ box.getX(), box.getCentreY(), box.getRight(), box.getCentreY() }, thickness);
        }
    }

private:
    Glyph glyph;
    juce::Colour hover;
};

// Recognises the button by its type and caption, so a different caption would leave it on the
// title bar.
bool isOptionsButton (juce::Component* child)
{
    auto* button = dynamic_cast<juce::TextButton*> (child);
    return button != nullptr && button->getButtonText() == "Options";
}
} // namespace

//==============================================================================
ShellLookAndFeel::ShellLookAndFeel()
{
    const auto bold = ResourceTables::findUIResource ("HelveticaNeueLTCom-Bd.ttf");

    // If the font resource is absent, titleTypeface stays null and titleFont falls back to the
    // default bold font.
    if (bold.isValid() && bold.size > 0)
        titleTypeface = juce::Typeface::createSystemTypefaceFor (bold.data, (size_t) bold.size);
}

juce::Font ShellLookAndFeel::titleFont (float height) const
{
    auto font = titleTypeface != nullptr ? juce::Font (titleTypeface) : juce::Font (height, juce::Font::bold);
    // The height is set here for both cases, since a font made from a typeface alone does not
    // carry the requested one. The kerning is a proportion of the height, so the letter spacing
    // scales with the bar.
    return font.withHeight (height).withExtraKerningFactor (0.18f);
}

void ShellLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                   int titleSpaceX, int titleSpaceW, const juce::Image*,
                                                   bool drawTitleTextOnLeft)
{
    if (w <= 0 || h <= 0)
        return;

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (ShellColours::titleTop), 0.0f,
                                                       juce::Colour (ShellColours::titleBottom), (float) h));
    g.fillAll();
    g.setColour (juce::Colour (ShellColours::titleRule));
    // The rule takes the bottom pixel row; the title is laid out in the h - 1 rows above it.
    g.fillRect (0, h - 1, w, 1);

    const auto font = titleFont ((float) h * 0.46f);
    g.setFont (font);
    g.setColour (juce::Colour (window.isActiveWindow() ? ShellColours::titleText : ShellColours::titleTextInactive));

    const auto textW = juce::jmin (titleSpaceW, font.getStringWidth (window.getName()) + 4);
    // Centres on the whole window, then keeps the text inside the space between the buttons. With
    // w 300, a space of 220 from x 10 and text 200 wide, the centre gives 50, but the limit of 10
    // + 220 - 200 moves it to 30.
    auto textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);
    textX = juce::jmin (textX, titleSpaceX + titleSpaceW - textW);
    g.drawText (window.getName(), textX, 0, textW, h - 1, juce::Justification::centred, true);
}

// The window that asks for the button takes ownership of it. Other types, such as maximise, get
// the stock button.
juce::Button* ShellLookAndFeel::createDocumentWindowButton (int buttonType)
{
    if (buttonType == juce::DocumentWindow::closeButton)
        return new ShellTitleButton ("close", ShellTitleButton::Glyph::close, juce::Colour (ShellColours::closeHover));

    if (buttonType == juce::DocumentWindow::minimiseButton)
        return new ShellTitleButton ("minimise", ShellTitleButton::Glyph::minimise, juce::Colour (ShellColours::buttonHover));

    return juce::LookAndFeel_V4::createDocumentWindowButton (buttonType);
}

void ShellLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                                  juce::ResizableWindow&)
{
    g.setColour (juce::Colour (ShellColours::outline));
    // Draws one pixel whatever border size is passed in.
    g.drawRect (0, 0, w, h, 1);
}

//==============================================================================
ShellWindow::ShellWindow (const juce::String& title, juce::PropertySet* settings, std::function<void()> onQuitToUse)
    : juce::StandaloneFilterWindow (title, juce::Colour (ShellColours::frame), settings, false),
      onQuit (std::move (onQuitToUse))
{
    // The framework's window puts an options button of its own on the title bar; the instrument's
    // options menu has the entry that button is for (Audio/MIDI Settings...).
    for (auto* child : getChildren())
    {
        if (isOptionsButton (child))
        {
            // Detaches the button without deleting it. The loop must stop here, as the removal
            // changes the child list being iterated.
            removeChildComponent (child);
            break;
        }
    }

    // The editor keeps the framework's default look; only the frame and title bar are the shell's.
    if (auto* content = getContentComponent())
        content->setLookAndFeel (&juce::LookAndFeel::getDefaultLookAndFeel());

    // Children without a look of their own inherit this one, which is why the content was given
    // the default explicitly above. Setting it also makes the window recreate its title bar
    // buttons through createDocumentWindowButton.
    setLookAndFeel (&lookAndFeel);
    setTitleBarTextCentred (true);

    getDeviceManager().addAudioCallback (&realtimeAudio);
}

ShellWindow::~ShellWindow()
{
    // Both are undone while the base window still exists, so neither the device manager nor the
    // window keeps a pointer to an object about to go.
    getDeviceManager().removeAudioCallback (&realtimeAudio);
    setLookAndFeel (nullptr);
}

void ShellWindow::closeButtonPressed()
{
    // The window does not close itself; with an empty onQuit the press has no effect.
    if (onQuit != nullptr)
        onQuit();
}

bool ShellWindow::isQuitKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // The command modifier is Ctrl on Linux and Windows and Cmd on macOS. Lowercasing accepts the
    // key code as 'Q' or 'q', while Shift or Alt held as well rules the key out.
    return mods.isCommandDown() && ! mods.isShiftDown() && ! mods.isAltDown()
           && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == 'q';
}

bool ShellWindow::keyPressed (const juce::KeyPress& key)
{
    if (isQuitKey (key))
    {
        closeButtonPressed();
        return true;
    }

    return juce::StandaloneFilterWindow::keyPressed (key);
}
