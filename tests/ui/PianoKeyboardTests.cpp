#include "ui/widgets/PianoKeyboard.h"

#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace WidgetHarness;

// 660 x 100: white keys are 30 pixels wide, black keys 18 wide and 60 high.
struct RecordedKeyboard
{
    RecordedKeyboard()
    {
        keyboard.setSize (660, 100);
        keyboard.onNoteOn = [this] (int note, int velocity) { log.push_back ("on " + std::to_string (note) + " " + std::to_string (velocity)); };
        keyboard.onNoteOff = [this] (int note) { log.push_back ("off " + std::to_string (note)); };
    }

    PianoKeyboard keyboard;
    std::vector<std::string> log;
};

TEST (PianoKeyboardGeometry, WhiteKeysThenBlackKeysCentredOnTheirLine)
{
    RecordedKeyboard r;
    r.keyboard.rebuildKeyRects();
    const auto& keys = r.keyboard.keyRects;
    ASSERT_EQ (keys.size(), 37u);

    std::vector<int> whites, blacks;
    for (size_t i = 0; i < keys.size(); ++i)
        (keys[i].isBlack ? blacks : whites).push_back (keys[i].note);
    EXPECT_EQ (whites.size(), 22u);
    EXPECT_EQ (blacks, (std::vector<int> { 37, 39, 42, 44, 46, 49, 51, 54, 56, 58, 61, 63, 66, 68, 70 }));
    EXPECT_FALSE (keys[21].isBlack);
    EXPECT_TRUE (keys[22].isBlack) << "the black keys follow the white ones";

    EXPECT_FLOAT_EQ (keys[0].w, 30.0f);
    EXPECT_FLOAT_EQ (keys[21].x, 630.0f);
    EXPECT_EQ (keys[21].note, 72);
    const auto& first = keys[22];
    EXPECT_EQ (first.note, 37);
    EXPECT_FLOAT_EQ (first.x, 21.0f);
    EXPECT_FLOAT_EQ (first.w, 18.0f);
    EXPECT_FLOAT_EQ (first.h, 60.0f);
    EXPECT_FLOAT_EQ (keys.back().x, 20 * 30.0f - 9.0f) << "note 70 sits between the 20th and 21st white keys";

    r.keyboard.setSize (220, 50); // rebuilt from the size at every press and paint
    Mouse (r.keyboard).click (15, 45);
    EXPECT_EQ (r.log.front(), "on 38 116");
}

TEST (PianoKeyboardGestures, PressesPlayTheKeyUnderThePointerWithVelocityByDepth)
{
    struct Case
    {
        float x, y;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { 25, 30, { "on 37 74", "off 37" } },    // black key wins over the white below: 20 + 107 x 0.5 = 73.5 -> 74
        { 25, 80, { "on 36 106", "off 36" } },   // below the black key: the white one, 20 + 107 x 0.8
        { 0, 0, { "on 36 20", "off 36" } },      // top edge plays 20
        { 5, 99.9f, { "on 36 127", "off 36" } }, // last row nearly 127
        { 30, 0, { "on 37 20", "off 37" } },
        { 39.5f, 30, { "on 38 52", "off 38" } }, // just right of the black key 21..39: 20 + 107 x 0.3 = 52.1
        { 51, 59.5f, { "on 39 126", "off 39" } },
        { 659, 50, { "on 72 74", "off 72" } },
        { 660, 50, {} }, // past the last key
        { -1, 50, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.x) + ", " + std::to_string (c.y));
        RecordedKeyboard r;
        Mouse (r.keyboard).click (c.x, c.y);
        EXPECT_EQ (r.log, c.expected);
        EXPECT_EQ (r.keyboard.pressedNote, -1);
        EXPECT_TRUE (r.keyboard.litNotes.empty());
    }
}

TEST (PianoKeyboardGestures, DraggingPlaysNothingNewAndTheReleaseEndsTheFirstKey)
{
    RecordedKeyboard r;
    Mouse mouse (r.keyboard);
    mouse.down (15, 80);
    EXPECT_EQ (r.keyboard.pressedNote, 36);
    EXPECT_EQ (r.keyboard.litNotes, (std::set<int> { 36 }));
    mouse.drag (200, 80);
    mouse.drag (400, 20);
    mouse.up (400, 20);
    EXPECT_EQ (r.log, (std::vector<std::string> { "on 36 106", "off 36" }));

    mouse.up (100, 50); // a second release without a press
    EXPECT_EQ (r.log.size(), 2u);
}

TEST (PianoKeyboardGestures, LightsFollowSetKeyActiveAndPresses)
{
    RecordedKeyboard r;
    r.keyboard.setKeyActive (60, true);
    r.keyboard.setKeyActive (60, true);
    r.keyboard.setKeyActive (64, true);
    EXPECT_EQ (r.keyboard.litNotes, (std::set<int> { 60, 64 }));
    r.keyboard.setKeyActive (64, false);
    EXPECT_EQ (r.keyboard.litNotes, (std::set<int> { 60 }));

    // C3 is the 15th white key: x 420..450. Its release unlights it whoever lit it.
    Mouse (r.keyboard).click (435, 90);
    EXPECT_EQ (r.log, (std::vector<std::string> { "on 60 116", "off 60" }));
    EXPECT_TRUE (r.keyboard.litNotes.empty());
}

//==============================================================================
#define EXPECT_PIXEL(image, x, y, colour) \
    EXPECT_LE (channelDistance ((image).getPixelAt ((x), (y)), (colour)), 2) << "pixel (" << (x) << ", " << (y) << ") is " << (image).getPixelAt ((x), (y)).toDisplayString (true) << ", expected " << (colour).toDisplayString (true)

TEST (PianoKeyboardDrawing, KeysTakeTheirRolesPalette)
{
    RecordedKeyboard r;
    auto& kb = r.keyboard;
    // 36 (C1, white) and 37 (black) play drums; 38 and 39 start bars; 40 is both; 41 and 42 are neither.
    kb.setMappedNotes ({ 36, 37, 40 });
    kb.setBarKeys ({ { 38, 0 }, { 39, 1 }, { 40, 2 } });
    kb.setArticulationInfo ({ { 36, { 0, 0 } } });

    struct Case
    {
        int note;
        int x, y; // a pixel inside the key, clear of labels and outlines
        const PianoKeyboard::Palette& palette;
    };
    const Case cases[] = {
        { 36, 10, 70, PianoKeyboard::whiteManual },
        { 37, 30, 30, PianoKeyboard::blackManual },
        { 38, 45, 70, PianoKeyboard::whiteBar },
        { 39, 60, 30, PianoKeyboard::blackBar },
        { 40, 75, 70, PianoKeyboard::whiteManual }, // mapped and a measure key: drawn as mapped
        { 41, 105, 70, PianoKeyboard::whiteInactive },
        { 42, 120, 30, PianoKeyboard::blackInactive },
    };

    auto image = render (kb);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        EXPECT_EQ (&kb.paletteFor (c.note), &c.palette);
        EXPECT_PIXEL (image, c.x, c.y, c.palette.fill);
    }
    // Outlines: the white keys' borders lie inside their own rectangles, side by side.
    EXPECT_PIXEL (image, 59, 90, PianoKeyboard::whiteBar.border);
    EXPECT_PIXEL (image, 60, 90, PianoKeyboard::whiteManual.border);
    EXPECT_PIXEL (image, 45, 0, PianoKeyboard::whiteBar.border);

    for (const auto& c : cases)
        kb.setKeyActive (c.note, true);
    image = render (kb);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        EXPECT_PIXEL (image, c.x, c.y, c.palette.active);
    }
}

/** Pixels in the label box of a white key that differ clearly from its fill: the lighter and the
    darker ones. */
std::pair<int, int> labelInk (const juce::Image& image, int whiteIndex, juce::Colour fill)
{
    int lighter = 0, darker = 0;
    for (int y = 80; y < 96; ++y)
        for (int x = whiteIndex * 30 + 3; x < whiteIndex * 30 + 29; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const int d = (int) p.getGreen() - (int) fill.getGreen();
            lighter += d > 30 ? 1 : 0;
            darker += d < -30 ? 1 : 0;
        }
    return { lighter, darker };
}

TEST (PianoKeyboardDrawing, OctaveLabelsOnTheCsInTheRolesLabelColour)
{
    RecordedKeyboard r;
    auto& kb = r.keyboard;
    kb.setMappedNotes ({ 36 });
    kb.setBarKeys ({ { 48, 0 } });
    const auto image = render (kb);

    const auto manual = labelInk (image, 0, PianoKeyboard::whiteManual.fill); // C1, 99ffffff on the fill
    EXPECT_GT (manual.first, 5);
    EXPECT_EQ (manual.second, 0);
    const auto bar = labelInk (image, 7, PianoKeyboard::whiteBar.fill); // C2
    EXPECT_GT (bar.first, 5);
    const auto inactive = labelInk (image, 14, PianoKeyboard::whiteInactive.fill); // C3, ff444444
    EXPECT_GT (inactive.second, 5);
    EXPECT_EQ (inactive.first, 0);
    const auto noLabel = labelInk (image, 1, PianoKeyboard::whiteInactive.fill); // D1
    EXPECT_EQ (noLabel.first + noLabel.second, 0);
}
} // namespace
