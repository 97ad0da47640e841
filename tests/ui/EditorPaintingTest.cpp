/*
 * Checks the parts of the editor that are drawn or hit-tested by hand: the threshold handle, the
 * text readouts, the pitch history and the live pictures on each page. Mouse events are built here
 * and passed straight to the editor's handlers, and input reaches the displays either through
 * playAudio and the processor or by writing the processor's displayHz and inputPeak directly. A
 * hand-run timerCallback then carries those values into the editor. The last test counts
 * allocations during such ticks.
 */
#include "EditorTestSupport.h"

#include "../plugin/AllocationCounter.h"
#include "dsp/library/LibraryTable.h"

#include <cmath>

using uitest::EditorFixture;

namespace
{
// Counts the host gestures the processor reports, as a host would see them.
struct GestureCounter : juce::AudioProcessorListener
{
    int begun = 0, ended = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
};

juce::MouseEvent mouseAt (juce::Component& component, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    // The mouse-down position equals the current one in every event, so these events suit handlers
    // that work from the absolute position and not from the distance dragged.
    return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &component, now, { x, y }, now, 1, false };
}

// A second of audio through the processor: hits every 250 ms, or a melody of held tones.
void playAudio (TindralProcessor& processor, bool melodic)
{
    // 96 blocks of 512 samples are 49152 samples, or 1.024 s at 48 kHz, so prepare the processor
    // for that rate and at least this block size. t runs on across blocks but restarts with each
    // call: a call ends 1152 samples into its fifth hit, and the next one begins with a new hit.
    constexpr int block = 512;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int t = 0;
    for (int b = 0; b < 96; ++b)
    {
        for (int i = 0; i < block; ++i, ++t)
        {
            float x = 0.0f;
            if (melodic)
            {
                // The note changes every 12000 samples, 250 ms, between A3 and E4.
                const float hz = (t / 12000) % 2 == 0 ? 220.0f : 329.63f;
                x = 0.4f * std::sin (6.2831853f * hz * (float) t / 48000.0f);
            }
            else
            {
                const int phase = t % 12000;
                x = 0.8f * std::exp (-(float) phase / 900.0f) * std::sin (0.09f * (float) phase);
            }
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
    }
}
} // namespace

TEST_F (EditorFixture, ThresholdHandleFollowsThePointerAsOneGesture)
{
    auto& e = openEditor();
    GestureCounter gestures;
    processor->addListener (&gestures);
    processor->commitParameterChanges();
    const int before = undoSteps();

    // From x 800 the track covers 60 dB in 290 pixels, so 945 gives -60 + 145 / 290 * 60 = -30 dB.
    // The value stops at -6 dB, which lies at 1061, so 1093 still reads -6. The press alone
    // already sets the value, before any drag.
    e.mouseDown (mouseAt (e, 800.0f, 216.0f));
    EXPECT_TRUE (e.thresholdDragging);
    EXPECT_NEAR (raw ("threshold"), -60.0f, 1e-3f);
    e.mouseDrag (mouseAt (e, 1093.0f, 216.0f));
    EXPECT_NEAR (raw ("threshold"), -6.0f, 1e-3f);
    e.mouseDrag (mouseAt (e, 945.0f, 400.0f));  // the drag goes on outside the hit area
    EXPECT_NEAR (raw ("threshold"), -30.0f, 1e-3f);
    e.mouseUp (mouseAt (e, 945.0f, 400.0f));
    EXPECT_FALSE (e.thresholdDragging);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_EQ (undoSteps(), before + 1);

    // The mapping, and presses that miss: beside the handle, or on another page.
    e.setThresholdFromX (1061.0f);
    EXPECT_NEAR (raw ("threshold"), -6.0f, 0.02f);
    e.setThresholdFromX (800.0f);
    EXPECT_EQ (TindralEditor::thresholdHandleX (-60.0f), 800.0f);
    EXPECT_NEAR (TindralEditor::thresholdHandleX (-6.0f), 1061.0f, 1e-3f);

    e.mouseDown (mouseAt (e, 795.0f, 216.0f));
    EXPECT_FALSE (e.thresholdDragging);
    e.showPage (TindralEditor::fxPage);
    // The same point shows the resize cursor on LAYERS further down, so this press misses because
    // of the page alone.
    e.mouseDown (mouseAt (e, 900.0f, 216.0f));
    EXPECT_FALSE (e.thresholdDragging);
    e.mouseMove (mouseAt (e, 900.0f, 216.0f));
    EXPECT_EQ (e.surface().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    e.showPage (TindralEditor::layersPage);
    e.mouseMove (mouseAt (e, 900.0f, 216.0f));
    EXPECT_EQ (e.surface().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    EXPECT_NEAR (raw ("threshold"), -60.0f, 1e-3f);
    // The counter is a local and the processor outlives it, so it must be removed before the test
    // returns. An ASSERT that left the test early would skip this line.
    processor->removeListener (&gestures);
}

TEST_F (EditorFixture, ReadoutsNameLevelsNotesAndThePlayedPitch)
{
    auto& e = openEditor();
    EXPECT_EQ (TindralEditor::peakText (0.0f), "-inf");
    EXPECT_EQ (TindralEditor::peakText (1.0f), "0.0 dB");
    EXPECT_EQ (TindralEditor::noteName (440.0f), "A4");
    EXPECT_EQ (TindralEditor::noteName (261.6f), "C4");
    EXPECT_EQ (e.statusLine(), "Green = ON   /   Red = OFF");

    // Sound 24 without tracking sounds an octave under its root of C4.
    processor->setParameterValue ("l1tex", 24.0f);
    // Clears each setting that could shift the pitch, so the value comes from the sound alone.
    for (const auto* id : { "l1track", "l1user", "l1transpose", "l1fine", "l1oct" })
        processor->setParameterValue (id, 0.0f);
    e.selectLayer (0);
    EXPECT_NEAR (e.playedPitch (0), 130.8f, 0.05f);
    EXPECT_EQ (TindralEditor::noteName (e.playedPitch (0)), "C3");

    // Tracking follows the input: 220 Hz is A3.
    int pitched = 44;
    // Looks for a sound that is a recording with a known root. The search has no end check and
    // relies on the table holding one from 44 on.
    while (tdr::textures[(size_t) pitched].synth || tdr::textures[(size_t) pitched].root < 0)
        ++pitched;
    processor->setParameterValue ("l1tex", (float) pitched);
    processor->setParameterValue ("l1track", 1.0f);
    processor->displayHz = 220.0f;
    EXPECT_NEAR (e.playedPitch (0), 220.0f, 1e-3f);
    EXPECT_EQ (TindralEditor::noteName (e.playedPitch (0)), "A3");
}

TEST_F (EditorFixture, PitchHistoryRecordsOnlyAboveTheThreshold)
{
    auto& e = openEditor();
    processor->setParameterValue ("threshold", -40.0f);
    processor->displayHz = 440.0f;

    processor->inputPeak = 0.005f;  // -46 dB
    // The slot is noted before the tick, because the tick writes there and then moves the index
    // on.
    int index = e.historyIndex;
    e.timerCallback();
    EXPECT_EQ (e.pitchHistory[(size_t) index], 0.0f);

    processor->inputPeak = 0.02f;  // -34 dB
    index = e.historyIndex;
    e.timerCallback();
    // 440 Hz is note 69. A slot of 0 means that no pitch was recorded, as in the quiet case above.
    EXPECT_NEAR (e.pitchHistory[(size_t) index], 69.0f, 1e-4f);

    // An empty history centres the roll on A3.
    e.pitchHistory.fill (0.0f);
    EXPECT_EQ (e.historyCentreNote(), 57.0f);
}

TEST_F (EditorFixture, PagesWithLiveAudioRenderToSnapshots)
{
    const juce::File snapshots (TINDRAL_SNAPSHOT_DIR);
    snapshots.createDirectory();
    processor->prepareToPlay (48000.0, 512);
    auto& e = openEditor();

    struct Shot
    {
        int page;
        const char* name;
        bool melodic;
    };
    for (const auto& shot : { Shot { 0, "layers-live", false }, Shot { 1, "fx-live", false }, Shot { 2, "settings-live", true } })
    {
        // The four effects stay on for the settings picture that follows; the layers picture is
        // taken before they are switched on.
        if (shot.page == 1)
            for (auto* id : { "satOn", "compOn", "clipOn", "limitOn" })
                processor->setParameterValue (id, 1.0f);
        e.showPage (shot.page);
        for (int tick = 0; tick < 30; ++tick)
        {
            playAudio (*processor, shot.melodic);
            e.timerCallback();
        }

        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        const auto file = snapshots.getChildFile (juce::String (shot.name) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    EXPECT_GT (processor->outputPeak.load(), 0.0f);
}

TEST_F (EditorFixture, RefreshTicksDoNotAllocate)
{
    processor->prepareToPlay (48000.0, 512);
    playAudio (*processor, false);
    auto& e = openEditor();
    for (const int page : { 0, 1, 2 })
    {
        e.showPage (page);
        e.createComponentSnapshot (e.getLocalBounds());  // the page's live pictures drawn once, as on screen
        e.timerCallback();  // the first tick on a page may settle texts
        e.timerCallback();
        // Neither audio nor painting runs between begin and end, so the count covers the ticks
        // alone. 120 ticks hold 60 full updates on FX.
        realtime::begin();
        for (int tick = 0; tick < 120; ++tick)
            e.timerCallback();
        const auto counts = realtime::end();
        EXPECT_EQ (counts.allocations, 0) << page;
    }
}
