// The top bar and the home page's state buttons: the tempo by drag, arrows and typed entry with
// their rounding and limits, host sync against typing, the locks, and both resets.
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

using WidgetHarness::clickCentre;
using WidgetHarness::doubleClickCentre;

namespace
{
using Content = EditorFixture::Content;

/** An editor whose free tempo rules (sync off) at a given tempo, with another tempo playing. */
struct FreeTempo
{
    // The tempos are set before the editor opens, so it comes up with them already in place. By
    // default the playing tempo differs from the free one, so a test can tell which of the two was
    // read.
    explicit FreeTempo (float freeBpm, double playingBpm = 133.0)
    {
        f.processor().syncMode.store (false);
        f.processor().freeBpm.set (freeBpm);
        f.processor().currentBpm.store (playingBpm);
        f.openEditor();
    }

    // Reads the processor's value and not the readout, which shows the playing tempo.
    float tempo() { return f.processor().freeBpm.get(); }
    FigmaElement& bpm() { return f.element ("bpm"); }
    EditorTestAccess access() { return { f.editor() }; }

    EditorFixture f { Content::none };
};
} // namespace

//==============================================================================
struct TempoDrag
{
    // Names the case in test output through PrintTo.
    const char* what;
    float start;
    // Negative means downwards. A pixel is worth half a bpm, or a tenth with shift held, so 40
    // pixels up from 120 give 140 or 124.
    int upwards; // pixels
    bool shift;
    float expected;
};

// GoogleTest finds this overload through the namespace of the type, so it has to stay beside
// TempoDrag. Without it a failing case would be printed as raw bytes.
void PrintTo (const TempoDrag& c, std::ostream* os) { *os << c.what; }

class EditorTempoDrag : public ::testing::TestWithParam<TempoDrag>
{
};

TEST_P (EditorTempoDrag, FollowsTheWholeMovementRoundedAndLimited)
{
    const auto& c = GetParam();
    FreeTempo t (c.start);
    WidgetHarness::Mouse mouse (t.bpm());
    const auto mods = c.shift ? WidgetHarness::shift : WidgetHarness::none;

    mouse.down (20.0f, 200.0f, mods);
    mouse.drag (20.0f, 200.0f - (float) c.upwards * 0.5f, mods); // half way first: only the total counts
    mouse.drag (20.0f, 200.0f - (float) c.upwards, mods);
    EXPECT_FLOAT_EQ (t.tempo(), c.expected);

    // Returning to the press point must give the start tempo even after a drag that was rounded or
    // ran into a limit. This holds only if the tempo is worked out from the press each time, and
    // not added up from one event to the next.
    mouse.drag (20.0f, 200.0f, mods);
    EXPECT_FLOAT_EQ (t.tempo(), c.start) << "back at the start gives the start tempo";
    mouse.up (20.0f, 200.0f, mods);
}

// Halves go to the even number: 1 pixel gives 120.5 and so 120, 3 pixels give 121.5 and so 122,
// and 5 fine pixels give 120.5 and so 120. The limits apply to the result: 950 + 20 is held at
// 960, and 15 - 10 at 10.
INSTANTIATE_TEST_SUITE_P (
    Drags, EditorTempoDrag,
    ::testing::Values (TempoDrag { "40 px up", 120.0f, 40, false, 140.0f }, TempoDrag { "40 px up fine", 120.0f, 40, true, 124.0f },
                       TempoDrag { "40 px down", 120.0f, -40, false, 100.0f },
                       TempoDrag { "half a bpm rounds to even, down", 120.0f, 1, false, 120.0f },
                       TempoDrag { "half a bpm rounds to even, up", 120.0f, 3, false, 122.0f },
                       TempoDrag { "fine half rounds to even", 120.0f, 5, true, 120.0f },
                       TempoDrag { "limited at 960", 950.0f, 40, false, 960.0f },
                       TempoDrag { "limited at 10", 15.0f, -20, false, 10.0f },
                       TempoDrag { "far beyond the top", 120.0f, 5000, false, 960.0f }));

//==============================================================================
struct TempoArrow
{
    float start;
    // The name of the element to click.
    const char* arrow;
    float expected;
};

void PrintTo (const TempoArrow& c, std::ostream* os) { *os << c.arrow << " from " << c.start; }

class EditorTempoArrows : public ::testing::TestWithParam<TempoArrow>
{
};

TEST_P (EditorTempoArrows, StepByOneWithinTheLimits)
{
    const auto& c = GetParam();
    FreeTempo t (c.start);
    clickCentre (t.f.element (c.arrow));
    EXPECT_FLOAT_EQ (t.tempo(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Arrows, EditorTempoArrows,
                          ::testing::Values (TempoArrow { 120.0f, "bpm_arrow_up", 121.0f }, TempoArrow { 120.0f, "bpm_arrow_down", 119.0f },
                                             TempoArrow { 960.0f, "bpm_arrow_up", 960.0f }, TempoArrow { 10.0f, "bpm_arrow_down", 10.0f },
                                             TempoArrow { 120.4f, "bpm_arrow_up", 121.0f }, TempoArrow { 10.6f, "bpm_arrow_down", 10.0f }));

//==============================================================================
enum class Close
{
    // The ways typing can end. Return and losing focus take the text, Escape drops it: "140" gives
    // 140 for the first two and leaves 120 for the last.
    returnKey,
    escapeKey,
    focusLoss
};

struct TypedTempo
{
    const char* typed;
    Close close;
    float expected; // the free tempo starts at 120
};

void PrintTo (const TypedTempo& c, std::ostream* os)
{
    *os << '"' << c.typed << "\" then " << (c.close == Close::returnKey ? "Return" : c.close == Close::escapeKey ? "Escape"
                                                                                                                 : "focus loss");
}

class EditorTypedTempo : public ::testing::TestWithParam<TypedTempo>
{
};

TEST_P (EditorTypedTempo, TakesWholeNumbersOnlyAndRestoresTheReadout)
{
    const auto& c = GetParam();
    // A playing tempo of 133.4 reads as 133 in the editor and the readout, and cannot be mistaken
    // for the free 120.
    FreeTempo t (120.0f, 133.4);
    doubleClickCentre (t.bpm());

    // The raw pointer is used again after the entry has closed. That works because the editor is
    // then hidden, not deleted.
    auto* editor = t.access().bpmEditor().get();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isVisible());
    EXPECT_EQ (editor->getParentComponent(), &t.bpm());
    EXPECT_EQ (editor->getText(), "133") << "the tempo in use, not the free one";
    // The editor is a child of the readout and covers it, so the readout's own text is blanked
    // meanwhile.
    EXPECT_EQ (t.bpm().textContent, "");

    // Passing false sends no change message, so just the closing action can take the text. setText
    // also skips the filter that typing goes through, which lets entries such as "-90" and "1 2"
    // reach the conversion.
    editor->setText (c.typed, false);

    switch (c.close)
    {
        case Close::returnKey:
            editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            break;
        case Close::escapeKey:
            editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            break;
        case Close::focusLoss:
            editor->focusLost (juce::Component::focusChangedDirectly);
            break;
    }

    // JUCE's text editor posts Return, Escape and focus loss as messages, so its listeners hear of
    // them only once the message loop has run.
    EditorFixture::runMessages (20);

    EXPECT_FLOAT_EQ (t.tempo(), c.expected);
    EXPECT_FALSE (editor->isVisible());
    // The readout follows the playing tempo, which no audio block has changed here, so it says 133
    // even when 140 was taken as the free tempo.
    EXPECT_EQ (t.bpm().textContent, "133 bpm");
}

// Numbers outside 10 to 960 are held to the nearer limit, and the fourteen nines, too large for a
// 32-bit integer, must give 960 and not wrap round. Outer spaces and leading zeros are ignored.
// Empty text, an inner space or a minus sign leaves the tempo at 120.
INSTANTIATE_TEST_SUITE_P (Entries, EditorTypedTempo,
                          ::testing::Values (TypedTempo { "140", Close::returnKey, 140.0f }, TypedTempo { "5", Close::returnKey, 10.0f },
                                             TypedTempo { "999", Close::returnKey, 960.0f }, TypedTempo { "0", Close::returnKey, 10.0f },
                                             TypedTempo { "", Close::returnKey, 120.0f }, TypedTempo { " 77 ", Close::returnKey, 77.0f },
                                             TypedTempo { "1 2", Close::returnKey, 120.0f }, TypedTempo { "-90", Close::returnKey, 120.0f },
                                             TypedTempo { "0000000000090", Close::returnKey, 90.0f },
                                             TypedTempo { "99999999999999", Close::returnKey, 960.0f },
                                             TypedTempo { "140", Close::escapeKey, 120.0f }, TypedTempo { "140", Close::focusLoss, 140.0f }));

TEST (EditorTopBar, TypingKeepsToThreeDigits)
{
    FreeTempo t (120.0f);
    doubleClickCentre (t.bpm());
    auto* editor = t.access().bpmEditor().get();
    ASSERT_NE (editor, nullptr);

    // The whole text is selected, so typing replaces it.
    editor->insertTextAtCaret ("1a2.45");
    // The letter and the point are dropped before the length is cut: "1a2.45" becomes 1245 and
    // then 124. Cutting first would leave just 12.
    EXPECT_EQ (editor->getText(), "124");
}

struct EditorBounds
{
    int elementHeight;
    juce::Rectangle<int> expected; // x and width are the element's: checked apart
};

class EditorTempoEditorBounds : public ::testing::TestWithParam<EditorBounds>
{
};

TEST_P (EditorTempoEditorBounds, AtLeastAboutTwentyTwoHighAndCentred)
{
    const auto& c = GetParam();
    FreeTempo t (120.0f);
    auto& bpm = t.bpm();
    // The height is changed before the double-click that brings the editor up, so its bounds are
    // worked out from the new size.
    bpm.setSize (bpm.getWidth(), c.elementHeight);
    doubleClickCentre (bpm);

    auto* editor = t.access().bpmEditor().get();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, c.expected.getY(), bpm.getWidth(), c.expected.getHeight()));
}

// The missing height is halved in whole pixels and added above and below. An element 10 high lacks
// 12, so it gets 6 on each side and y is -6. One 17 high lacks 5, so it gets 2 on each side and
// ends at 21, not 22. At 30 nothing is added.
INSTANTIATE_TEST_SUITE_P (Heights, EditorTempoEditorBounds,
                          ::testing::Values (EditorBounds { 10, { 0, -6, 0, 22 } }, EditorBounds { 17, { 0, -2, 0, 21 } },
                                             EditorBounds { 30, { 0, 0, 0, 30 } }));

//==============================================================================
TEST (EditorTopBar, WithSyncOnTheReadoutIgnoresTheMouseButTheArrowsStillAct)
{
    EditorFixture f (Content::none);
    auto& p = f.processor();
    p.syncMode.store (true);
    p.freeBpm.set (120.0f);
    p.currentBpm.store (98.0);
    f.openEditor();

    auto& bpm = f.element ("bpm");
    WidgetHarness::Mouse mouse (bpm);
    mouse.down (10.0f, 100.0f);
    // With sync off these 80 pixels up would raise the tempo by 40.
    mouse.drag (10.0f, 20.0f);
    mouse.up (10.0f, 20.0f);
    doubleClickCentre (bpm);

    EXPECT_FLOAT_EQ (p.freeBpm.get(), 120.0f);
    // Null means that the ignored double-click did not even create the editor.
    EXPECT_EQ (EditorTestAccess { f.editor() }.bpmEditor().get(), nullptr);

    clickCentre (f.element ("bpm_arrow_up"));
    EXPECT_FLOAT_EQ (p.freeBpm.get(), 121.0f);

    // Switching sync off starts the free tempo at the one that was playing.
    clickCentre (f.element ("tempo_sync"));
    // The 121 set by the arrow is overwritten here, not kept for later.
    EXPECT_FLOAT_EQ (p.freeBpm.get(), 98.0f);
}

TEST (EditorTopBar, SwitchingSyncOnClosesTheTypingWithoutTakingIt)
{
    // Both tempos are 120, so a taken 200 would be the only way for the free tempo to change.
    FreeTempo t (120.0f, 120.0);
    doubleClickCentre (t.bpm());
    auto* editor = t.access().bpmEditor().get();
    ASSERT_NE (editor, nullptr);
    editor->setText ("200", false);

    clickCentre (t.f.element ("tempo_sync"));
    // Pending messages run before the checks, so a late attempt to take the typed text, as on
    // losing focus, would be seen.
    EditorFixture::runMessages (20);

    EXPECT_TRUE (t.f.processor().syncMode.load());
    EXPECT_FALSE (editor->isVisible());
    EXPECT_FLOAT_EQ (t.tempo(), 120.0f);
    EXPECT_EQ (t.bpm().textContent, "120 bpm");

    // The editor is made once and shown again on the next double-click.
    clickCentre (t.f.element ("tempo_sync"));
    // The second click has switched sync off again; with it on, the readout would ignore this
    // double-click.
    doubleClickCentre (t.bpm());
    EXPECT_EQ (t.access().bpmEditor().get(), editor);
    EXPECT_TRUE (editor->isVisible());
}

//==============================================================================
struct LockCase
{
    const char* element;
    // A pointer to member, so that one test body serves both flags; it is bound to the fixture's
    // processor where the test reads it.
    std::atomic<bool> PluginProcessor::*flag;
};

void PrintTo (const LockCase& c, std::ostream* os) { *os << c.element; }

class EditorLocks : public ::testing::TestWithParam<LockCase>
{
};

TEST_P (EditorLocks, TheProcessorsFlagIsTheState)
{
    const auto& c = GetParam();
    EditorFixture f (Content::none);
    auto& flag = f.processor().*c.flag;
    auto& button = f.element (c.element);
    ASSERT_FALSE (flag.load());

    clickCentre (button);
    EXPECT_TRUE (flag.load());
    EXPECT_TRUE (button.toggled);

    // A button showing the wrong state still flips the flag and then shows it.
    button.toggled = false;
    clickCentre (button);
    // The flag was true and must be the thing inverted. If the click inverted the button's false
    // state instead, the flag would stay set.
    EXPECT_FALSE (flag.load());
    EXPECT_FALSE (button.toggled);
}

INSTANTIATE_TEST_SUITE_P (Locks, EditorLocks,
                          ::testing::Values (LockCase { "sd_lock", &PluginProcessor::soundDesignLocked },
                                             LockCase { "kit_lock", &PluginProcessor::kitLocked }));

//==============================================================================
TEST (EditorTopBar, EngineResetIsCarriedOutByTheAudioCallback)
{
    EditorFixture f (Content::none);
    auto& p = f.processor();
    // This is a request as well: playback starts in the block rendered next, which also moves the
    // position off 0 so that a later 0 can be put down to the reset.
    p.playRequestBar.store (0);
    f.offline().renderBlock (512);
    ASSERT_TRUE (p.isPlaying.load());
    const double position = p.positionInBar.get();
    ASSERT_GT (position, 0.0);
    // Cleared by hand, so that finding it set after the click shows a new search took place.
    p.samplesMissing.store (false);

    clickCentre (f.element ("reset"));

    // Only requests so far: what the audio thread owns is untouched until its next block.
    EXPECT_TRUE (p.isPlaying.load());
    EXPECT_DOUBLE_EQ (p.positionInBar.get(), position);
    EXPECT_TRUE (p.samplesMissing.load()) << "the pack was looked for again (there is none)";

    f.offline().renderBlock (512);
    EXPECT_FALSE (p.isPlaying.load());
    EXPECT_DOUBLE_EQ (p.positionInBar.get(), 0.0);
    // The block that stopped playback has also used up the request, so it cannot stop a later
    // start.
    EXPECT_FALSE (p.stopRequest.load());
}

TEST (EditorTopBar, DrumDetailsResetShowsTheMainOutput)
{
    EditorFixture f (Content::none);
    auto& p = f.processor();
    // Routing 3 reads as "7/8" and 0 as "MAIN". The selected lane is also 3, since the reset acts
    // on the lane whose details are shown.
    p.outputRouting[3].store (3);
    p.selectedDrumLane.store (3);
    f.openEditor();
    ASSERT_EQ (f.element ("output").textContent, "7/8");

    auto* tune = p.parameters.getParameter ("tune_3");
    // The value is normalised, from 0 to 1, as are both sides of the last comparison, so no
    // conversion to the parameter's own range is needed.
    tune->setValueNotifyingHost (0.9f);

    clickCentre (f.element ("drum_details_reset"));
    EXPECT_EQ (p.outputRouting[3].load(), 0);
    EXPECT_EQ (f.element ("output").textContent, "MAIN");
    EXPECT_FLOAT_EQ (tune->getValue(), tune->getDefaultValue());
}
